#include "Zqapi/os/services/DemodSvcClient.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/XpHelpers.h"
#include "Zqapi/public/ZqDemodEvent.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Zqapi {

void DemodSvcTuningEvents::Set(IZqDemodEvent* handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = handler;
}

void DemodSvcTuningEvents::OnEvent1(std::int64_t oldFreq, std::int32_t oldType, const std::uint8_t* oldPars,
                                    std::int64_t newFreq, std::int32_t newType, const std::uint8_t* newPars)
{
    std::int32_t o[3], n[3];
    std::memcpy(o, oldPars, sizeof o);
    std::memcpy(n, newPars, sizeof n);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handler != nullptr) m_handler->DemodEvent(oldFreq, oldType, o[0], o[1], o[2], newFreq, newType, n[0], n[1], n[2]);
}

namespace {

std::atomic<int> g_demodSvcPipeCounter{0};

constexpr std::size_t kDemodSvcMaxEvent = 1024;
constexpr XpTimeoutMs kDemodSvcConnectBackMs = 1000;

std::u16string DemodSvcAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::u16string MakeValueElement(const char16_t* name, std::int64_t value)
{
    const std::u16string n(name);
    return u"<" + n + u">" + DemodSvcAscii(std::to_string(value)) + u"</" + n + u">\r\n";
}

ZQAPI_RESULT ReadValueElement(const std::u16string& text, const char16_t* name, std::int64_t& value)
{
    // The texts are flat sequences of <Name>value</Name>; only top-level elements count.
    const std::u16string open = u"<" + std::u16string(name) + u">";
    const std::u16string close = u"</" + std::u16string(name) + u">";
    std::size_t at = 0;
    int depth = 0;
    while ((at = text.find(u'<', at)) != std::u16string::npos) {
        if (depth == 0 && text.compare(at, open.size(), open) == 0) {
            const std::size_t begin = at + open.size();
            const std::size_t end = text.find(close, begin);
            if (end == std::u16string::npos || end == begin) return ZQAPI_E_INTERNAL;
            std::string digits;
            for (std::size_t i = begin; i < end; ++i) {
                const char16_t c = text[i];
                if (c > 0x7F) return ZQAPI_E_INTERNAL;
                digits.push_back(static_cast<char>(c));
            }
            char* stop = nullptr;
            errno = 0;
            const long long v = std::strtoll(digits.c_str(), &stop, 10);
            if (stop == digits.c_str() || errno == ERANGE) return ZQAPI_E_INTERNAL;
            value = v;
            return ZQAPI_OK;
        }
        const bool closing = at + 1 < text.size() && text[at + 1] == u'/';
        const std::size_t gt = text.find(u'>', at);
        if (gt == std::u16string::npos) break;
        const bool selfClosing = gt > 0 && text[gt - 1] == u'/';
        if (closing) --depth;
        else if (!selfClosing) ++depth;
        at = gt + 1;
    }
    return ZQAPI_E_INTERNAL;
}

DemodSvcClient::DemodSvcClient()
{
    m_pipeName = SVC_DEMOD_PIPE;
    m_connected.reset(Xp::Instance().CreateEvent());
    if (m_connected) m_connected->Create(0);
    m_stopEvent.reset(Xp::Instance().CreateEvent());
    if (m_stopEvent) m_stopEvent->Create(1);
}

DemodSvcClient::~DemodSvcClient()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_sink = nullptr;
    }
    if (HasEventConnection()) Register(0);
    if (m_connectMutex) m_connectMutex->Lock();
    SvcBytes detach(4, 0), reply;
    SvcPut32(detach, 0, 2);
    if (m_connection && m_connection->NativeHandle() >= 0 && WriteMessage(detach.data(), detach.size()))
        ReadMessage(reply, m_replyTimeoutMs);
    SvcBytes goodbye(4, 0);
    SvcPut32(goodbye, 0, -1);
    if (m_connection && m_connection->NativeHandle() >= 0) WriteMessage(goodbye.data(), goodbye.size());
    ClosePipe();
    if (m_connectMutex) {
        m_connectMutex->Unlock();
        m_connectMutex->Close();
        m_connectMutex.reset();
    }
    StopEventThread();
    m_eventConnection.reset();
    m_listener.reset();
}

bool DemodSvcClient::HasEventConnection()
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    return m_eventConnection != nullptr;
}

void DemodSvcClient::StopEventThread()
{
    m_stop = true;
    if (m_stopEvent) m_stopEvent->Set();
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_eventConnection) m_eventConnection->Cancel();
    }
    if (m_listener) m_listener->Cancel();
    if (m_eventThread) {
        m_eventThread->WaitForExit();
        m_eventThread->Close();
        m_eventThread.reset();
    }
}

ZQAPI_RESULT DemodSvcClient::Attach()
{
    SvcBytes request(24, 0), reply;
    SvcPut32(request, 0, 1);
    SvcPut64(request, 8, m_serial);
    SvcPut32(request, 16, m_portNumber);
    SvcPut32(request, 20, m_deviceValue);
    if (!WriteMessage(request.data(), request.size())) return ZQAPI_E_CONNECT_TO_SERVICE;
    if (ReadMessage(reply, m_replyTimeoutMs) != ZQAPI_OK || reply.size() != 8) return ZQAPI_E_CONNECT_TO_SERVICE;
    return static_cast<ZQAPI_RESULT>(SvcGet32(reply, 4));
}

ZQAPI_RESULT DemodSvcClient::Open(std::int64_t serial, int portIndex, int deviceValue)
{
    if (!Init()) return ZQAPI_E_CONNECT_TO_SERVICE;
    ZQAPI_RESULT failure = ZQAPI_OK;
    if (!CreateConnectMutex(failure)) return failure;
    m_connectMutex->Lock();
    const bool connected = Connect(SVC_DEMOD_PIPE);
    m_connectMutex->Unlock();
    if (!connected) return ZQAPI_E_CONNECT_TO_SERVICE;
    m_portNumber = portIndex + 1;
    m_serial = serial;
    m_deviceValue = deviceValue;
    m_connectMutex->Lock();
    const ZQAPI_RESULT attached = Attach();
    m_connectMutex->Unlock();
    if (attached != ZQAPI_OK) return attached;
    SvcBytes start(4, 0), reply;
    SvcPut32(start, 0, 3);
    if (Transact(start, reply) != ZQAPI_OK || reply.size() != 8) return ZQAPI_E_CONNECT_TO_SERVICE;
    if (const auto r = static_cast<ZQAPI_RESULT>(SvcGet32(reply, 4)); r != ZQAPI_OK) return r;
    return StartEventPipe();
}

ZQAPI_RESULT DemodSvcClient::Register(std::int64_t context)
{
    SvcBytes request(144, 0), reply;
    SvcPut32(request, 0, 26);
    SvcPutWideName(request, 4, m_eventPipeName, 64);
    SvcPut64(request, 136, context);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::StartEventPipe()
{
    char serial[24] = {};
    XpI64ToA(m_serial, serial, 21);
    char name[64] = {};
    XpSprintf(name, sizeof name, "ZqapiDemodSvc_EvPipe_%s_%d_%d_%d", serial, m_portNumber, static_cast<int>(getpid()),
              g_demodSvcPipeCounter.fetch_add(1));
    m_eventPipeName = name;
    m_listener.reset(Xp::Instance().CreatePipeListener());
    if (!m_listener) return ZQAPI_E_OUT_OF_MEM;
    if (ZQAPI_RESULT r = m_listener->Create(name); r != ZQAPI_OK) return r;
    m_stop = false;
    if (m_stopEvent) m_stopEvent->Reset();
    m_eventThread.reset(Xp::Instance().CreateThread());
    if (!m_eventThread) return ZQAPI_E_OUT_OF_MEM;
    if (ZQAPI_RESULT r = m_eventThread->Start(&DemodSvcClient::EventThread, this); r != ZQAPI_OK) {
        m_stop = true;
        m_eventThread.reset();
        return r;
    }
    m_eventThread->SetName("zqdemod-events");
    ZQAPI_RESULT r = m_listener->WaitListening();
    if (r == ZQAPI_OK) r = Register(0);
    // The service connects back within a second, or the event pipe is given up.
    if (r == ZQAPI_OK && m_connected && m_connected->WaitTimeout(kDemodSvcConnectBackMs) != ZQAPI_OK) r = ZQAPI_E_TIMEOUT;
    if (r != ZQAPI_OK) {
        StopEventThread();
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_eventConnection.reset();
        m_listener.reset();
    }
    return r;
}

void DemodSvcClient::EventThread(void* self) { static_cast<DemodSvcClient*>(self)->ReadEvents(); }

void DemodSvcClient::ReadEvents()
{
    IXpPipeConnection* accepted = nullptr;
    if (m_listener->Accept(&accepted) != ZQAPI_OK || accepted == nullptr) return;
    IXpPipeConnection* events = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_eventConnection.reset(accepted);
        events = accepted;
        // A stop that came while the accept completed still ends the reads below.
        if (m_stop) events->Cancel();
    }
    if (m_connected) m_connected->Set();
    SvcBytes event;
    while (!m_stop) {
        std::uint8_t head[2];
        // No time-out: a stop cancels the read.
        ZQAPI_RESULT r = events->Read(head, 2, XP_PIPE_NO_TIMEOUT);
        if (m_stop) break;
        if (r == ZQAPI_E_COMMUNICATION) continue;
        if (r != ZQAPI_OK) {
            // The service went away: nothing more comes on this pipe until the client is gone.
            if (m_stopEvent) m_stopEvent->Wait();
            break;
        }
        const std::size_t length = static_cast<std::size_t>(head[0] | (head[1] << 8));
        if (length > kDemodSvcMaxEvent) {
            events->Purge();
            continue;
        }
        event.assign(length, 0);
        if (length > 0 && events->Read(event.data(), static_cast<std::uint32_t>(length), 500) != ZQAPI_OK) {
            events->Purge();
            continue;
        }
        Dispatch(event);
    }
}

void DemodSvcClient::Dispatch(const SvcBytes& event)
{
    if (event.size() < 24) return;
    const std::int32_t type = SvcGet32(event, 0);
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    if (type == 0 && event.size() == 40 && m_sink != nullptr) {
        m_sink->OnEvent0(SvcGet64(event, 24), SvcGet64(event, 32));
    } else if (type == 1 && event.size() == 72 && m_sink != nullptr) {
        m_sink->OnEvent1(SvcGet64(event, 24), SvcGet32(event, 32), event.data() + 36, SvcGet64(event, 48),
                         SvcGet32(event, 56), event.data() + 60);
    } else if ((type == 2 && m_blind != nullptr) || (type == 3 && m_spectrum != nullptr)) {
        if (event.size() <= 24) return;
        // The text must be closed inside the event.
        std::u16string text;
        bool closed = false;
        for (std::size_t i = 24; i + 1 < event.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(event[i] | (event[i + 1] << 8));
            if (c == 0) {
                closed = true;
                break;
            }
            text.push_back(c);
        }
        if (!closed) return;
        if (type == 2) {
            ZqBlindScanProgress progress;
            progress.FromXml(text);
            m_blind(&progress, m_blindContext);
        } else {
            ZqSpectrumScanProgress progress;
            progress.FromXml(text);
            m_spectrum(&progress, m_spectrumContext);
        }
    }
}

ZQAPI_RESULT DemodSvcClient::RegisterCallback(IDemodSvcEventSink* sink, std::int64_t context)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_sink = nullptr;
    }
    if (!HasEventConnection()) return ZQAPI_E_INTERNAL;
    const ZQAPI_RESULT r = Register(sink != nullptr ? context : 0);
    if (r != ZQAPI_OK) return r;
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    m_sink = sink;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodSvcClient::Value32(std::int32_t code, std::int32_t value)
{
    SvcBytes request(8, 0), reply;
    SvcPut32(request, 0, code);
    SvcPut32(request, 4, value);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::Value8(std::int32_t code, bool value)
{
    SvcBytes request(8, 0), reply;
    SvcPut32(request, 0, code);
    request[4] = value ? 1 : 0;
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::AtLeast8(std::int32_t code)
{
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, code);
    const ZQAPI_RESULT r = Transact(request, reply);
    if (r != ZQAPI_OK) return r;
    if (reply.size() < 8) return ZQAPI_E_INTERNAL;
    return static_cast<ZQAPI_RESULT>(SvcGet32(reply, 4));
}

ZQAPI_RESULT DemodSvcClient::GetDemodControl(std::int32_t* type, std::int32_t* p0, std::int32_t* p1, std::int32_t* p2)
{
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, 6);
    const ZQAPI_RESULT r = TransactSized(request, reply, 24);
    if (reply.size() == 24) {
        if (type) *type = SvcGet32(reply, 8);
        if (p0) *p0 = SvcGet32(reply, 12);
        if (p1) *p1 = SvcGet32(reply, 16);
        if (p2) *p2 = SvcGet32(reply, 20);
    }
    return r;
}

ZQAPI_RESULT DemodSvcClient::SetDemodControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2)
{
    SvcBytes request(20, 0), reply;
    SvcPut32(request, 0, 15);
    SvcPut32(request, 4, type);
    SvcPut32(request, 8, p0);
    SvcPut32(request, 12, p1);
    SvcPut32(request, 16, p2);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::Tune(std::int64_t freqHz, std::int32_t type, std::int32_t p0, std::int32_t p1,
                                  std::int32_t p2)
{
    SvcBytes request(32, 0), reply;
    SvcPut32(request, 0, 27);
    SvcPut64(request, 8, freqHz);
    SvcPut32(request, 16, type);
    SvcPut32(request, 20, p0);
    SvcPut32(request, 24, p1);
    SvcPut32(request, 28, p2);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::GetSettings36(std::uint8_t (&record)[36])
{
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, 11);
    const ZQAPI_RESULT r = TransactSized(request, reply, 44);
    if (reply.size() == 44) std::memcpy(record, reply.data() + 8, 36);
    return r;
}

ZQAPI_RESULT DemodSvcClient::SetSettings36(std::uint8_t (&record)[36])
{
    SvcBytes request(40, 0), reply;
    SvcPut32(request, 0, 12);
    std::memcpy(request.data() + 4, record, 36);
    const ZQAPI_RESULT r = TransactSized(request, reply, 44);
    if (reply.size() == 44) std::memcpy(record, reply.data() + 8, 36);
    return r;
}

ZQAPI_RESULT DemodSvcClient::SetErrorStatMode(std::int32_t a, std::int32_t b)
{
    SvcBytes request(12, 0), reply;
    SvcPut32(request, 0, 32);
    SvcPut32(request, 4, a);
    SvcPut32(request, 8, b);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT DemodSvcClient::LnbSendDiseqcMsg(const std::uint8_t* message, int length, std::uint8_t* reply,
                                              int* replyLength)
{
    if (length < 0 || (message == nullptr && length > 0)) return ZQAPI_E_INVALID_ARG;
    const int capacity = replyLength != nullptr ? *replyLength : 0;
    SvcBytes request(12 + static_cast<std::size_t>(length), 0), answer;
    SvcPut32(request, 0, 20);
    SvcPut32(request, 4, capacity);
    SvcPut32(request, 8, length);
    if (length > 0) std::memcpy(request.data() + 12, message, static_cast<std::size_t>(length));
    const ZQAPI_RESULT r = Transact(request, answer);
    if (r != ZQAPI_OK) return r;
    if (answer.size() < 12) return ZQAPI_E_INTERNAL;
    const std::int32_t n = SvcGet32(answer, 8);
    if (n < 0 || answer.size() != static_cast<std::size_t>(n) + 12) return ZQAPI_E_INTERNAL;
    if (n != 0 && capacity < n) return ZQAPI_E_BUF_TOO_SMALL;
    if (n > 0 && reply != nullptr) std::memcpy(reply, answer.data() + 12, static_cast<std::size_t>(n));
    if (replyLength != nullptr) *replyLength = n;
    return static_cast<ZQAPI_RESULT>(SvcGet32(answer, 4));
}

ZQAPI_RESULT DemodSvcClient::TextPlain(std::int32_t code, const std::u16string& text)
{
    SvcBytes reply;
    return TransactSized(SvcTextRequest(code, text), reply, 8);
}

ZQAPI_RESULT DemodSvcClient::TextReply(const SvcBytes& request, std::u16string& text)
{
    SvcBytes reply;
    const ZQAPI_RESULT r = Transact(request, reply);
    if (r != ZQAPI_OK) return r;
    if (reply.size() < 8) return ZQAPI_E_INTERNAL;
    const auto result = static_cast<ZQAPI_RESULT>(SvcGet32(reply, 4));
    if (ZqFailed(result)) return result;
    if (!SvcReplyText(reply, text)) return ZQAPI_E_INTERNAL;
    return result;
}

ZQAPI_RESULT DemodSvcClient::CloseStream(std::int32_t streamId)
{
    return TextPlain(58, MakeValueElement(u"StreamId", streamId));
}

ZQAPI_RESULT DemodSvcClient::SetEqualiserSetting(std::int32_t value)
{
    return TextPlain(43, MakeValueElement(u"EqualiserSetting", value));
}

ZQAPI_RESULT DemodSvcClient::SetEnable(bool on) { return TextPlain(49, MakeValueElement(u"Enable", on ? 1 : 0)); }

ZQAPI_RESULT DemodSvcClient::SetTunerFrequency(std::int64_t freqHz, std::int32_t tunerId)
{
    return TextPlain(46, MakeValueElement(u"FreqHz", freqHz) + MakeValueElement(u"TunerId", tunerId));
}

ZQAPI_RESULT DemodSvcClient::GetAttribute(std::int32_t attributeId, std::int32_t* value)
{
    std::u16string text;
    ZQAPI_RESULT r = TextReply(
        SvcTextRequest(55, MakeValueElement(u"Port", m_portNumber) + MakeValueElement(u"AttributeId", attributeId)), text);
    if (ZqFailed(r)) return r;
    std::int64_t v = 0;
    if (ReadValueElement(text, u"Value", v) != ZQAPI_OK || v < INT32_MIN || v > INT32_MAX) return ZQAPI_E_INTERNAL;
    if (value) *value = static_cast<std::int32_t>(v);
    return r;
}

ZQAPI_RESULT DemodSvcClient::GetTunerFrequency(std::int64_t* freqHz, std::int32_t tunerId)
{
    std::u16string text;
    ZQAPI_RESULT r = TextReply(SvcTextRequest(45, MakeValueElement(u"TunerId", tunerId)), text);
    if (ZqFailed(r)) return r;
    std::int64_t v = 0;
    if (ReadValueElement(text, u"FreqHz", v) != ZQAPI_OK) return ZQAPI_E_INTERNAL;
    if (freqHz) *freqHz = v;
    return r;
}

ZQAPI_RESULT DemodSvcClient::SetTunerIq(std::int64_t freqHz, std::int32_t tunBw, std::int32_t tunStd, std::int32_t iqBw,
                                        std::int32_t iqSr, std::int32_t* feRate, bool flag)
{
    const std::u16string body = MakeValueElement(u"FreqHz", freqHz) + MakeValueElement(u"TunBw", tunBw) +
                                MakeValueElement(u"TunStd", tunStd) + MakeValueElement(u"IqBw", iqBw) +
                                MakeValueElement(u"IqSr", iqSr);
    std::u16string text;
    ZQAPI_RESULT r = TextReply(SvcTextRequest(flag ? 62 : 63, body), text);
    if (ZqFailed(r)) return r;
    std::int64_t v = 0;
    if (ReadValueElement(text, u"FeRate", v) != ZQAPI_OK || v < INT32_MIN || v > INT32_MAX) return ZQAPI_E_INTERNAL;
    if (feRate) *feRate = static_cast<std::int32_t>(v);
    return r;
}

ZQAPI_RESULT DemodSvcClient::GetConstellationPoints(int numPoints, ZqConstPoint* points, std::int32_t streamId)
{
    if (numPoints > kMaxConstellationPoints) return ZQAPI_E_INTERNAL;
    std::u16string text;
    ZQAPI_RESULT r = TextReply(
        SvcTextRequest(56, MakeValueElement(u"NumPoints", numPoints) + MakeValueElement(u"StreamId", streamId)), text);
    if (ZqFailed(r)) return r;
    // <ZqConstPoint X="x" Y="y"/> elements, exactly numPoints of them.
    int i = 0;
    std::size_t at = 0;
    const std::u16string tag = u"<ZqConstPoint";
    while ((at = text.find(tag, at)) != std::u16string::npos) {
        const std::size_t end = text.find(u'>', at);
        if (end == std::u16string::npos) return ZQAPI_E_INTERNAL;
        if (i >= numPoints) return ZQAPI_E_INTERNAL;
        const std::u16string element = text.substr(at, end - at);
        std::int32_t xy[2] = {};
        for (int k = 0; k < 2; ++k) {
            const std::u16string attr = k == 0 ? u" X=\"" : u" Y=\"";
            const std::size_t p = element.find(attr);
            if (p == std::u16string::npos) return ZQAPI_E_INTERNAL;
            std::string digits;
            for (std::size_t q = p + attr.size(); q < element.size() && element[q] != u'"'; ++q)
                digits.push_back(static_cast<char>(element[q] & 0x7F));
            char* stop = nullptr;
            const long v = std::strtol(digits.c_str(), &stop, 10);
            if (digits.empty() || stop == digits.c_str() || v < INT32_MIN || v > INT32_MAX) return ZQAPI_E_INTERNAL;
            xy[k] = static_cast<std::int32_t>(v);
        }
        if (points != nullptr) points[i] = {xy[0], xy[1]};
        ++i;
        at = end + 1;
    }
    return i == numPoints ? r : ZQAPI_E_INTERNAL;
}

namespace {

std::u16string DemodSvcCount(const char16_t* name, std::int64_t v) { return MakeValueElement(name, v); }

}  // namespace

ZQAPI_RESULT DemodSvcClient::GetDemodControl(ZqDemodPars& pars)
{
    std::u16string text;
    SvcBytes request(4, 0);
    SvcPut32(request, 0, 35);
    const ZQAPI_RESULT r = TextReply(request, text);
    if (ZqFailed(r)) return r;
    return pars.FromXml(text);
}

ZQAPI_RESULT DemodSvcClient::SetDemodControl(const ZqDemodPars& pars)
{
    std::u16string form;
    if (ZQAPI_RESULT r = pars.ToXml(form); r != ZQAPI_OK) return r;
    return TextPlain(36, form);
}

ZQAPI_RESULT DemodSvcClient::Tune(std::int64_t freqHz, const ZqDemodPars& pars)
{
    std::u16string form;
    if (ZQAPI_RESULT r = pars.ToXml(form); r != ZQAPI_OK) return r;
    return TextPlain(37, DemodSvcCount(u"FreqHz", freqHz) + form);
}

ZQAPI_RESULT DemodSvcClient::GetStatistics(int count, ZqStatistic* statistics)
{
    if (count < 0 || (statistics == nullptr && count > 0)) return ZQAPI_E_INVALID_ARG;
    std::u16string forms, text;
    if (ZQAPI_RESULT r = StatisticsToXml(statistics, count, forms); r != ZQAPI_OK) return r;
    ZQAPI_RESULT r = TextReply(SvcTextRequest(38, forms), text);
    if (ZqFailed(r)) return r;
    int read = count;
    // The reader makes an array of its own for a null one; a caller without an array has room
    // for none.
    ZqStatistic none;
    ZqStatistic* array = statistics != nullptr ? statistics : &none;
    if (ZQAPI_RESULT rr = StatisticsFromXml(text, &array, read); rr != ZQAPI_OK) return rr;
    return read == count ? r : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT DemodSvcClient::GetSupportedStatistics(int& count, ZqStatistic* statistics)
{
    if (count < 0 || (statistics == nullptr && count > 0)) return ZQAPI_E_INVALID_ARG;
    std::u16string text;
    ZQAPI_RESULT r = TextReply(SvcTextRequest(54, DemodSvcCount(u"Count", count)), text);
    if (ZqFailed(r)) return r;
    ZqStatistic none;
    ZqStatistic* array = statistics != nullptr ? statistics : &none;
    if (ZQAPI_RESULT rr = StatisticsFromXml(text, &array, count); rr != ZQAPI_OK) return rr;
    return r;
}

ZQAPI_RESULT DemodSvcClient::OpenStream(const ZqStreamSelPars& selection)
{
    std::u16string form;
    if (ZQAPI_RESULT r = selection.ToXml(form); r != ZQAPI_OK) return r;
    return TextPlain(57, form);
}

ZQAPI_RESULT DemodSvcClient::GetStreamSelections(std::vector<ZqStreamSelPars>& list)
{
    list.clear();
    std::u16string text;
    SvcBytes request(4, 0);
    SvcPut32(request, 0, 59);
    const ZQAPI_RESULT r = TextReply(request, text);
    if (ZqFailed(r)) return r;
    return StreamSelParsFromXml(text, list);
}

ZQAPI_RESULT DemodSvcClient::GetS2Selection(std::int32_t& isi)
{
    std::u16string text;
    SvcBytes request(4, 0);
    SvcPut32(request, 0, 60);
    const ZQAPI_RESULT r = TextReply(request, text);
    if (ZqFailed(r)) return r;
    return S2IsiSelFromXml(isi, text);
}

ZQAPI_RESULT DemodSvcClient::SetS2Selection(std::int32_t isi)
{
    std::u16string form;
    if (ZQAPI_RESULT r = S2IsiSelToXml(isi, form); r != ZQAPI_OK) return r;
    return TextPlain(61, form);
}

ZQAPI_RESULT DemodSvcClient::GetT2Selection(ZqDvbT2PlpSel& selection)
{
    std::u16string text;
    SvcBytes request(4, 0);
    SvcPut32(request, 0, 41);
    const ZQAPI_RESULT r = TextReply(request, text);
    if (ZqFailed(r)) return r;
    return selection.FromXml(text);
}

ZQAPI_RESULT DemodSvcClient::SetT2Selection(const ZqDvbT2PlpSel& selection)
{
    std::u16string form;
    if (ZQAPI_RESULT r = selection.ToXml(form); r != ZQAPI_OK) return r;
    return TextPlain(42, form);
}

ZQAPI_RESULT DemodSvcClient::GetC2Selection(ZqDvbC2PlpSel& selection)
{
    std::u16string text;
    SvcBytes request(4, 0);
    SvcPut32(request, 0, 39);
    const ZQAPI_RESULT r = TextReply(request, text);
    if (ZqFailed(r)) return r;
    return selection.FromXml(text);
}

ZQAPI_RESULT DemodSvcClient::SetC2Selection(const ZqDvbC2PlpSel& selection)
{
    std::u16string form;
    if (ZQAPI_RESULT r = selection.ToXml(form); r != ZQAPI_OK) return r;
    return TextPlain(40, form);
}

ZQAPI_RESULT DemodSvcClient::BlindScan(DemodSvcBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                       std::int64_t freqHzSteps, std::int64_t startFreqHz, std::int64_t endFreqHz)
{
    if (!HasEventConnection()) return ZQAPI_E_INTERNAL;
    std::u16string form;
    if (ZQAPI_RESULT r = pars.ToXml(form); r != ZQAPI_OK) return r;
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_blind = callback;
        m_blindContext = context;
    }
    // The start comes before the step, whatever order the arguments have.
    const ZQAPI_RESULT r = TextPlain(50, form + DemodSvcCount(u"StartFreqHz", startFreqHz) +
                                             DemodSvcCount(u"FreqHzSteps", freqHzSteps) +
                                             DemodSvcCount(u"EndFreqHz", endFreqHz));
    if (r != ZQAPI_OK) {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_blind = nullptr;
        m_blindContext = nullptr;
    }
    return r;
}

void DemodSvcClient::ClearScanCallbacks()
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
    m_blind = nullptr;
    m_blindContext = nullptr;
    m_spectrum = nullptr;
    m_spectrumContext = nullptr;
}

ZQAPI_RESULT DemodSvcClient::SpectrumScan(DemodSvcSpectrumScanCallback callback, void* context, std::int32_t scanType,
                                          std::int64_t freqHzSteps, std::int64_t startFreqHz, std::int64_t endFreqHz)
{
    if (!HasEventConnection()) return ZQAPI_E_INTERNAL;
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_spectrum = callback;
        m_spectrumContext = context;
    }
    const ZQAPI_RESULT r = TextPlain(52, DemodSvcCount(u"ScanType", scanType) +
                                             DemodSvcCount(u"StartFreqHz", startFreqHz) +
                                             DemodSvcCount(u"FreqHzSteps", freqHzSteps) +
                                             DemodSvcCount(u"EndFreqHz", endFreqHz));
    if (r != ZQAPI_OK) {
        std::lock_guard<std::recursive_mutex> lock(m_callbackMutex);
        m_spectrum = nullptr;
        m_spectrumContext = nullptr;
    }
    return r;
}

}  // namespace Zqapi
