/*
 * Answers a client's demodulator requests for a simulated port: each framed message carries a
 * numeric code, and the reply is built from the port's script and its last tuning. The port object
 * keeps frequency, parameters, tune time and log behind a mutex, and works out its lock from the
 * time since the last tune instead of storing it. Each connection has a session with its stored
 * forms, its streams and an optional second socket for events. A session has to attach to a port
 * with code 1 before requests other than the version are served. Scans run on spawned threads that
 * share the session and report over the event socket.
 */
#include "platform/devices/SimDemod.h"

#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Devices {

namespace {

constexpr std::int32_t kDemodErrNotSupported = 4119;
constexpr std::int32_t kDemodErrNotFound = 4118;
constexpr std::int32_t kDemodErrInvalidArg = 4140;
constexpr std::int32_t kDemodErrNotAttached = 4117;
constexpr std::int32_t kDemodStatLock = 512;

// Little-endian; a body too short for the field reads as 0, so callers cannot tell a missing field
// from a zero one.
std::int64_t DemodGet64(const std::vector<std::uint8_t>& b, std::size_t at)
{
    if (b.size() < at + 8) return 0;
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[at + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(u);
}

// A request's UTF-16LE text from offset 4 up to its zero, as narrow text (the forms are ASCII).
std::string DemodRequestText(const std::vector<std::uint8_t>& body)
{
    // The step of two drops an odd last byte, and a text without its zero simply ends with the
    // body.
    std::string text;
    for (std::size_t i = 4; i + 1 < body.size(); i += 2) {
        const unsigned c = body[i] | (body[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

std::u16string DemodWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string DemodNarrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Appends at the end of b, so the caller must first bring the header to its full size: 8 bytes for
// a reply, 24 for an event.
void DemodPutText(std::vector<std::uint8_t>& b, const std::string& text)
{
    for (char c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

// The decimal value of <Name>value</Name>; false when it is missing.
bool DemodElementValue(const std::string& text, const std::string& name, std::int64_t& value)
{
    const std::size_t open = text.find("<" + name + ">");
    if (open == std::string::npos) return false;
    const std::size_t begin = open + name.size() + 2;
    const std::size_t end = text.find("</" + name + ">", begin);
    if (end == std::string::npos) return false;
    const std::string digits = text.substr(begin, end - begin);
    char* stop = nullptr;
    // A missing element leaves value alone, so callers that ignore the result rely on the value
    // they set before. Malformed digits do write: "950x" returns false with value at 950.
    value = std::strtoll(digits.c_str(), &stop, 10);
    return stop != digits.c_str() && *stop == 0;
}

// The first element `name` of the text, from its "<name" to the end of its closing tag (or of
// the tag itself when it closes itself); empty when there is none.
std::string DemodElement(const std::string& text, const std::string& name)
{
    std::size_t at = 0;
    for (;;) {
        at = text.find("<" + name, at);
        if (at == std::string::npos) return {};
        // The character after the name has to end it, otherwise a search for "FreqHz" would stop
        // at "<FreqHzSteps>".
        const char next = at + 1 + name.size() < text.size() ? text[at + 1 + name.size()] : 0;
        if (next == ' ' || next == '>' || next == '/') break;
        ++at;
    }
    const std::size_t gt = text.find('>', at);
    if (gt == std::string::npos) return {};
    // A '/' before the first '>' marks a tag that closes itself. Otherwise the element runs to the
    // first closing tag of that name, and the 3 counts the "</" and ">" around it.
    if (text[gt - 1] == '/') return text.substr(at, gt + 1 - at);
    const std::size_t close = text.find("</" + name + ">", gt);
    if (close == std::string::npos) return {};
    return text.substr(at, close + name.size() + 3 - at);
}

// Every tag of an element with its attributes, as {tag name, [name="value" ...]}.
std::vector<std::pair<std::string, std::vector<std::string>>> DemodTags(const std::string& text)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> tags;
    std::size_t at = 0;
    // Closing tags are skipped and nested elements become entries of their own, in text order. The
    // scan takes the first '>' as the tag's end, so attribute values must not contain one.
    while ((at = text.find('<', at)) != std::string::npos) {
        const std::size_t gt = text.find('>', at);
        if (gt == std::string::npos) break;
        if (text[at + 1] != '/') {
            std::string tag = text.substr(at + 1, gt - at - 1);
            if (!tag.empty() && tag.back() == '/') tag.pop_back();
            std::vector<std::string> attrs;
            std::size_t sp = tag.find(' ');
            const std::string name = tag.substr(0, sp);
            while (sp != std::string::npos) {
                const std::size_t eq = tag.find("=\"", sp);
                if (eq == std::string::npos) break;
                const std::size_t end = tag.find('"', eq + 2);
                if (end == std::string::npos) break;
                // Keeps name and quoted value together: in P id="3" x="1" the first round yields
                // id="3", and the search for the next space starts at its closing quote, so spaces
                // inside a value do not split it.
                std::string attr = tag.substr(sp + 1, end + 1 - sp - 1);
                attr.erase(0, attr.find_first_not_of(' '));
                attrs.push_back(attr);
                sp = tag.find(' ', end);
            }
            tags.emplace_back(name, attrs);
        }
        at = gt + 1;
    }
    return tags;
}

// Whether every attribute of every tag of `wanted` is found in the tag of that name in `given`.
bool DemodAttributesCarried(const std::string& wanted, const std::string& given)
{
    // Attributes compare as text, so "1" and "01" differ. Extra attributes in `given` do not
    // matter, and where a tag name repeats there, the first one is compared.
    const auto have = DemodTags(given);
    for (const auto& tag : DemodTags(wanted)) {
        const std::string& name = tag.first;
        const auto it = std::find_if(have.begin(), have.end(), [&](const auto& t) { return t.first == name; });
        if (it == have.end()) return false;
        for (const auto& a : tag.second)
            if (std::find(it->second.begin(), it->second.end(), a) == it->second.end()) return false;
    }
    return true;
}

// The legacy four values of a "ZqDemodPars" form; -1 where there is no such form.
void DemodLegacy(const std::string& form, std::int32_t v[4])
{
    // Preset because an empty or unparsable form returns early, and callers put all four values
    // into a reply or event regardless.
    v[0] = v[1] = v[2] = v[3] = -1;
    Zqapi::ZqDemodPars pars;
    if (form.empty() || pars.FromXml(DemodWide(form)) != 0) return;
    pars.ToLegacyDemodControl(v[0], v[1], v[2], v[3]);
}

// An empty or unparsable form gives -1, which MatchesLocked compares with the script's type like
// any other value.
std::int32_t DemodModType(const std::string& form)
{
    Zqapi::ZqDemodPars pars;
    if (form.empty() || pars.FromXml(DemodWide(form)) != 0) return -1;
    return pars.GetModType();
}

}  // namespace

// ---- The port's state ---------------------------------------------------------------------------

SimDemodStat SimDefaultAtsc3L1(std::int32_t plp)
{
    // The form holds one subframe with one PLP; a negative plp stands for PLP 0.
    Zqapi::ZqAtsc3L1Data l1;
    Zqapi::ZqAtsc3L1Subframe subframe;
    Zqapi::ZqAtsc3L1Plp p;
    p.m_Id = plp < 0 ? 0 : plp;
    p.m_LlsFlag = true;
    subframe.m_Plps.push_back(p);
    l1.m_L1Detail.m_Subframes.push_back(subframe);
    Zqapi::ZqStatistic st(781);
    st.SetValueAtsc3L1(l1);
    st.m_Result = 0;
    std::u16string form;
    st.ToXml(form);
    return SimDemodStat{0, DemodNarrow(form)};
}

SimDemodPort::SimDemodPort(SimPortDemod script) : m_script(std::move(script)) {}

// The caller must hold m_mutex. A tuned port without a script matches everything; with one,
// frequency, modulation type and any scripted parameters all have to fit. Both ends of the
// tolerance count: for 1550 MHz with 600 MHz tolerance, a tune to 950 MHz gives an offset of -600
// MHz and still matches.
bool SimDemodPort::MatchesLocked() const
{
    if (!m_tuned) return false;
    if (!m_script.m_Present) return true;
    const std::int64_t off = m_freqHz - m_script.m_FreqHz;
    if (off > m_script.m_ToleranceHz || -off > m_script.m_ToleranceHz) return false;
    if (DemodModType(m_pars) != m_script.m_ModType) return false;
    return m_script.m_Pars.empty() || DemodAttributesCarried(m_script.m_Pars, m_pars);
}

// Negative means not locked, either because the tuning does not match (-1) or because the lock
// time is still running: with m_LockMs at 200, a call 50 ms after the tune gives -150. The first
// locked moment is 0.
std::int64_t SimDemodPort::SinceLockMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!MatchesLocked()) return -1;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tunedAt);
    return since.count() - m_script.m_LockMs;
}

// Takes no mutex itself, since SinceLockMs does and std::mutex cannot be locked twice by one
// thread. The end is exclusive: with m_UnlockMs at 500 the port is locked from 0 to 499 ms, and a
// negative value keeps the lock.
bool SimDemodPort::Locked() const
{
    const std::int64_t since = SinceLockMs();
    return since >= 0 && (m_script.m_UnlockMs < 0 || since < m_script.m_UnlockMs);
}

// A negative frequency or empty parameters keep the old value. The tune time restarts even when
// nothing changes, so the lock time has to pass again after each call.
void SimDemodPort::Tune(std::int64_t freqHz, const std::string& pars)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (freqHz >= 0) m_freqHz = freqHz;
    if (!pars.empty()) m_pars = pars;
    m_tunedAt = std::chrono::steady_clock::now();
    m_tuned = true;
}

void SimDemodPort::SetFrontEndRate(std::int64_t hz)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_feRate = hz;
}

std::int64_t SimDemodPort::FrontEndRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_feRate;
}

std::int64_t SimDemodPort::FreqHz() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freqHz;
}

std::string SimDemodPort::Pars() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pars;
}

void SimDemodPort::Log(std::string line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A full log drops new lines and keeps the earliest ones, which bounds its memory.
    if (m_log.size() < 100000) m_log.push_back(std::move(line));
}

std::vector<std::string> SimDemodPort::LogLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// ---- The service ---------------------------------------------------------------------------------

struct SimDemodService::Session {
    int m_Fd = -1;
    std::shared_ptr<SimDemodPort> m_Port;
    // Guards m_EventFd and is held while sending, so that frames from scan threads and from the
    // request path do not mix on the socket.
    std::mutex m_EventMutex;
    int m_EventFd = -1;
    // The flags are atomic because requests and scan threads both use them. The port pointer,
    // stored forms and streams have no lock, so scan threads must stay away from them.
    std::atomic<bool> m_CancelScan{false};
    std::atomic<bool> m_Scanning{false};
    std::atomic<bool> m_CancelSpectrum{false};
    std::vector<std::pair<std::int32_t, std::string>> m_Stored;  // get code, form
    std::vector<std::string> m_Streams;
};

SimDemodService::SimDemodService(SimDemodLookup lookup) : m_lookup(lookup) {}

SimDemodService::~SimDemodService() { Stop(); }

bool SimDemodService::Start() { return StartServer("DemodRecvPipe", 16); }

void SimDemodService::Stop() { StopServer(); }

void SimDemodService::Serve(int fd)
{
    // Shared, because a scan thread keeps its own reference and may still run after the connection
    // has ended.
    auto session = std::make_shared<Session>();
    session->m_Fd = fd;
    ServeFrames(fd, [this, &session](const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>& body,
                                     std::vector<std::uint8_t>& reply, bool&) { return Answer(session, body, reply); });
    // The client is gone: the flags make running scans stop at their next check, and the shutdown
    // ends the event socket for the peer. A scan may still try to send after that; MSG_NOSIGNAL in
    // SendEvent keeps this from raising SIGPIPE.
    session->m_CancelScan = true;
    session->m_CancelSpectrum = true;
    std::lock_guard<std::mutex> lock(session->m_EventMutex);
    if (session->m_EventFd >= 0) shutdown(session->m_EventFd, SHUT_RDWR);
}

void SimDemodService::ConnectBack(Session& s, const std::string& name)
{
    // Connects before taking the mutex, so a slow connect does not hold up SendEvent. On failure
    // the session goes on without events.
    const int fd = ConnectTo(name);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(s.m_EventMutex);
    s.m_EventFd = fd;
}

void SimDemodService::SendEvent(Session& s, const std::vector<std::uint8_t>& event)
{
    // Two length bytes, low byte first, precede the event: 72 bytes give 0x48 0x00. An event must
    // therefore stay below 65536 bytes. Without an event socket it is dropped silently.
    std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(event.size()), static_cast<std::uint8_t>(event.size() >> 8)};
    framed.insert(framed.end(), event.begin(), event.end());
    std::lock_guard<std::mutex> lock(s.m_EventMutex);
    if (s.m_EventFd >= 0) send(s.m_EventFd, framed.data(), framed.size(), MSG_NOSIGNAL);
}

// Picks the carriers while handling the request and leaves the sending to a thread, so the reply
// does not wait for the scan. A limit missing from the request counts as 0.
void SimDemodService::BlindScan(const std::shared_ptr<Session>& sp, const std::string& request)
{
    Session& s = *sp;
    std::int64_t start = 0, end = 0;
    DemodElementValue(request, "StartFreqHz", start);
    DemodElementValue(request, "EndFreqHz", end);
    const std::string pars = DemodElement(request, "ZqDemodPars");
    std::vector<std::string> events;
    for (const auto& carrier : s.m_Port->Script().m_Carriers) {
        std::int64_t f = 0;
        const auto tags = DemodTags(carrier);
        // Only the carrier's outermost tag is searched. The 5 skips frq=" and strtoll stops at the
        // closing quote; a carrier without the attribute counts as 0 Hz.
        for (const auto& a : tags.empty() ? std::vector<std::string>{} : tags.front().second)
            if (a.rfind("frq=\"", 0) == 0) f = std::strtoll(a.c_str() + 5, nullptr, 10);
        if (f >= start && f <= end) events.push_back(carrier);
    }
    // Set before the thread starts: if the thread cleared the cancel flag itself, it could wipe
    // out a cancel that arrives right after the reply.
    s.m_CancelScan = false;
    s.m_Scanning = true;
    const int stallAfter = s.m_Port->Script().m_ScanStallAfter;
    std::shared_ptr<Session> session = sp;
    Spawn([this, session, events, pars, end, stallAfter] {
        auto send = [&](const std::string& text) {
            std::vector<std::uint8_t> event;
            SimPipePut32(event, 0, 2);
            event.resize(24, 0);
            DemodPutText(event, text);
            SendEvent(*session, event);
        };
        int sent = 0;
        for (const auto& e : events) {
            // The wait on the stop descriptor is also the 5 ms pause between two events; a result
            // other than 0 ends the scan early.
            pollfd p{StopFd(), POLLIN, 0};
            if (poll(&p, 1, 5) != 0 || session->m_CancelScan) break;
            // Gone silent: the session still takes requests, the scan reports nothing more.
            if (sent == stallAfter) return;
            send(e);
            ++sent;
        }
        // Covers a stall that falls on the last carrier: with three carriers and a stall after 3,
        // the loop ends by itself and the end event must still stay away. m_Scanning remains true,
        // so code 51 does not answer 4129 for a stalled scan. A negative stall value never equals
        // the count.
        if (sent == stallAfter && !session->m_CancelScan) return;
        // Cleared before the end event goes out, so a client that cancels on seeing that event
        // gets 4129. A cancelled scan also sends its end event, a stopping service does not.
        session->m_Scanning = false;
        if (Stopping()) return;
        send("<BSprog evnt=\"1\" chf=\"0\" res=\"0\" frq=\"" + std::to_string(end) + "\">" + pars + "</BSprog>");
    });
}

bool SimDemodService::SpectrumScan(const std::shared_ptr<Session>& sp, const std::string& request)
{
    std::int64_t start = 0, step = 0, end = 0;
    // All checks come before the thread starts, so the caller can still answer with an error.
    // Testing step first keeps the division from dividing by zero, and the last test keeps f +=
    // step in the loop from overflowing. 950 to 951 MHz in steps of 250 kHz gives a quotient of 4
    // and thus five points.
    if (!DemodElementValue(request, "StartFreqHz", start) || !DemodElementValue(request, "FreqHzSteps", step) ||
        !DemodElementValue(request, "EndFreqHz", end) || start < 0 || step <= 0 || end < start ||
        (end - start) / step >= kSpectrumMaxSteps || end > INT64_MAX - step)
        return false;
    const std::int64_t signal = sp->m_Port->Script().m_FreqHz;
    sp->m_CancelSpectrum = false;
    std::shared_ptr<Session> session = sp;
    Spawn([this, session, start, step, end, signal] {
        auto send = [&](std::int32_t kind, std::int64_t freq, std::int32_t level) {
            std::vector<std::uint8_t> event;
            SimPipePut32(event, 0, 3);
            event.resize(24, 0);
            DemodPutText(event, "<SPSprog evnt=\"" + std::to_string(kind) + "\" res=\"0\" frq=\"" + std::to_string(freq) +
                                    "\" lvl=\"" + std::to_string(level) + "\"/>");
            SendEvent(*session, event);
        };
        std::int64_t f = start;
        for (; f <= end; f += step) {
            pollfd p{StopFd(), POLLIN, 0};
            if (poll(&p, 1, 1) != 0 || session->m_CancelSpectrum) break;
            const bool onSignal = signal > 0 && f >= signal - kSpectrumSignalHalfWidthHz &&
                                  f <= signal + kSpectrumSignalHalfWidthHz;
            send(0, f, onSignal ? kSpectrumSignalLevel : kSpectrumNoiseLevel);
        }
        if (Stopping()) return;
        // After a full sweep f lies past the end, so 951.25 MHz is reported as 951 MHz. After a
        // cancel it is the first frequency that was not measured.
        send(1, std::min(f, end), 0);
    });
    return true;
}

// Returns false for code -1 alone, which gets no reply. Otherwise the reply has its result at
// offset 4 and its data from offset 8. It starts as zeros, so a case that just breaks reports
// success.
bool SimDemodService::Answer(const std::shared_ptr<Session>& sp, const std::vector<std::uint8_t>& body,
                             std::vector<std::uint8_t>& reply)
{
    Session& s = *sp;
    const std::int32_t code = SimPipeGet32(body, 0);
    if (code == -1) return false;
    reply.assign(8, 0);
    auto result = [&](std::int32_t r) { SimPipePut32(reply, 4, r); };
    auto text = [&](const std::string& t) {
        reply.resize(8);
        DemodPutText(reply, t);
    };
    if (code == 0) {
        // Before a port is named the service is 3.2; a port's script may say otherwise.
        reply.assign(24, 0);
        const std::array<std::int32_t, 4> version =
            s.m_Port ? s.m_Port->Script().m_ServiceVersion : std::array<std::int32_t, 4>{3, 2, 0, 0};
        for (int i = 0; i < 4; ++i) SimPipePut32(reply, 8 + 4 * i, version[static_cast<std::size_t>(i)]);
        return true;
    }
    if (code == 1) {
        // Requests count ports from 1, the lookup from 0. A failed lookup also drops the port
        // attached before, so later requests get the not-attached error.
        s.m_Port = m_lookup(DemodGet64(body, 8), SimPipeGet32(body, 16) - 1);
        if (s.m_Port)
            s.m_Port->Log("1 " + std::to_string(DemodGet64(body, 8)) + " " + std::to_string(SimPipeGet32(body, 16)) + " " +
                          std::to_string(SimPipeGet32(body, 20)));
        result(s.m_Port ? 0 : kDemodErrNotFound);
        return true;
    }
    if (!s.m_Port) {
        result(kDemodErrNotAttached);
        return true;
    }
    SimDemodPort& port = *s.m_Port;

    // The log: text requests as their text, the others as their fields.
    static const std::int32_t kTextCodes[] = {36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 49, 50, 52, 54, 55, 56, 57, 58, 61, 62, 63};
    // A code whose request is text must be in this list: for the others `request` stays empty, and
    // the element searches below would find nothing.
    const bool isText = std::find(std::begin(kTextCodes), std::end(kTextCodes), code) != std::end(kTextCodes);
    const std::string request = isText ? DemodRequestText(body) : std::string();
    {
        std::string line = std::to_string(code);
        if (isText) {
            line += " " + request;
        } else if (code == 27) {
            line += " " + std::to_string(DemodGet64(body, 8));
            for (std::size_t at = 16; at + 4 <= body.size(); at += 4) line += " " + std::to_string(SimPipeGet32(body, at));
        } else if (code != 26) {
            for (std::size_t at = 4; at + 4 <= body.size(); at += 4) line += " " + std::to_string(SimPipeGet32(body, at));
        }
        // Line breaks become spaces so that each request stays one log line.
        for (auto& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        port.Log(line);
    }

    // A change of frequency or parameters is reported on the event pipe: the old values, the new.
    auto tuned = [&](std::int64_t freq, const std::string& pars) {
        // Compares what the port holds before and after, not the arguments, because -1 and an
        // empty text mean "keep". An unchanged tune still restarts the lock time but sends no
        // event.
        const std::int64_t oldFreq = port.FreqHz();
        const std::string oldPars = port.Pars();
        port.Tune(freq, pars);
        const std::int64_t newFreq = port.FreqHz();
        const std::string newPars = port.Pars();
        if (oldFreq == newFreq && oldPars == newPars) return;
        std::int32_t o[4], n[4];
        DemodLegacy(oldPars, o);
        DemodLegacy(newPars, n);
        std::vector<std::uint8_t> event;
        // Kind 1, zeros up to offset 24, then two blocks of 24 bytes, each a 64-bit frequency and
        // four legacy values: the old one at 24, the new one at 48.
        SimPipePut32(event, 0, 1);
        event.resize(24, 0);
        SimPipePut64(event, 24, oldFreq);
        SimPipePut32(event, 32, o[0]);
        for (int i = 0; i < 3; ++i) SimPipePut32(event, 36 + 4 * static_cast<std::size_t>(i), o[i + 1]);
        SimPipePut64(event, 48, newFreq);
        SimPipePut32(event, 56, n[0]);
        for (int i = 0; i < 3; ++i) SimPipePut32(event, 60 + 4 * static_cast<std::size_t>(i), n[i + 1]);
        SendEvent(s, event);
    };
    // Turns four legacy values from offset `at` into a form, so that the port stores its
    // parameters in one notation whichever request set them.
    auto legacyForm = [&](std::size_t at, std::string& form) {
        Zqapi::ZqDemodPars pars;
        if (pars.FromLegacyDemodControl(SimPipeGet32(body, at), SimPipeGet32(body, at + 4), SimPipeGet32(body, at + 8),
                                        SimPipeGet32(body, at + 12)) != 0)
            return false;
        std::u16string w;
        if (pars.ToXml(w) != 0) return false;
        form = DemodNarrow(w);
        return true;
    };
    auto checkedForm = [&](const std::string& form) {
        Zqapi::ZqDemodPars pars;
        if (pars.FromXml(DemodWide(form)) != 0) return false;
        return pars.CheckValidity() == 0;
    };

    // The first group of codes is accepted without effect: the request is logged and the result
    // stays 0.
    switch (code) {
    case 2:
    case 3:
    case 16:
    case 17:
    case 18:
    case 19:
    case 25:
    case 32:
    case 34:
    case 43:
    case 47:
    case 49: break;
    case 53: s.m_CancelSpectrum = true; break;
    case 51:
        // Nothing to cancel once the scan's end was sent.
        if (!s.m_Scanning) result(4129);
        // Setting the flag without a running scan does no harm, since BlindScan clears it before
        // it starts the next one.
        s.m_CancelScan = true;
        break;
    case 26: {
        std::string name;
        for (std::size_t i = 0; i < 64 && 5 + 2 * i < body.size(); ++i) {
            const char16_t c = static_cast<char16_t>(body[4 + 2 * i] | (body[5 + 2 * i] << 8));
            if (c == 0) break;
            name.push_back(static_cast<char>(c));
        }
        bool connected = false;
        {
            std::lock_guard<std::mutex> lock(s.m_EventMutex);
            connected = s.m_EventFd >= 0;
        }
        // A session keeps its first event connection. A repeated request, an empty name or one
        // with a slash connects nothing, and the result is 0 all the same.
        if (!connected && !name.empty() && name.find('/') == std::string::npos) ConnectBack(s, name);
        break;
    }
    case 6: {
        std::int32_t v[4];
        DemodLegacy(port.Pars(), v);
        reply.resize(24);
        for (int i = 0; i < 4; ++i) SimPipePut32(reply, 8 + 4 * static_cast<std::size_t>(i), v[i]);
        break;
    }
    case 15:
    case 27: {
        std::string form;
        // Code 15 carries its four values from offset 4 and no frequency, hence the -1 that keeps
        // the current one; code 27 has the frequency at 8 and the values at 16.
        if (!legacyForm(code == 15 ? 4 : 16, form)) {
            result(kDemodErrInvalidArg);
            break;
        }
        tuned(code == 15 ? -1 : DemodGet64(body, 8), form);
        break;
    }
    case 35: {
        const std::string pars = port.Pars();
        if (pars.empty()) result(kDemodErrNotFound);
        else text(pars);
        break;
    }
    case 36:
    case 37: {
        const std::string form = DemodElement(request, "ZqDemodPars");
        std::int64_t freq = -1;
        // Code 36 changes the parameters alone, so freq stays -1; code 37 fails without a readable
        // frequency.
        if (form.empty() || !checkedForm(form) || (code == 37 && !DemodElementValue(request, "FreqHz", freq))) {
            result(kDemodErrInvalidArg);
            break;
        }
        tuned(freq, form);
        break;
    }
    case 46: {
        std::int64_t freq = -1;
        if (!DemodElementValue(request, "FreqHz", freq) || freq < 0) {
            result(kDemodErrInvalidArg);
            break;
        }
        tuned(freq, std::string());
        break;
    }
    case 45: {
        const std::int64_t freq = port.FreqHz();
        if (freq < 0) result(kDemodErrNotFound);
        else text("<FreqHz>" + std::to_string(freq) + "</FreqHz>\r\n");
        break;
    }
    case 38: {
        const std::u16string wide = DemodWide(request);
        Zqapi::ZqStatistic* array = nullptr;
        int count = 0;
        if (Zqapi::StatisticsFromXml(wide, &array, count) != 0) {
            result(kDemodErrInvalidArg);
            break;
        }
        // Taken once before the loop, so that all statistics in one reply are judged by the same
        // lock state and time.
        const bool locked = port.Locked();
        const std::int64_t since = port.SinceLockMs();
        const bool tuned = port.FreqHz() >= 0;
        for (int i = 0; i < count; ++i) {
            Zqapi::ZqStatistic& st = array[i];
            if (st.m_StatId == kDemodStatLock) {
                st.SetValueBool(locked);
                st.m_Result = 0;
                continue;
            }
            // The script's latest value of the statistic that is due by now.
            const SimDemodStat* due = nullptr;
            for (const auto& scripted : port.Script().m_Stats) {
                Zqapi::ZqStatistic probe;
                if (probe.FromXml(DemodWide(scripted.m_Form)) != 0 || probe.m_StatId != st.m_StatId) continue;
                // A value scripted for one stream (an ISI, a PLP in extra id 0) answers only for it.
                if (probe.m_XtraId[0] != -1 && probe.m_XtraId[0] != st.m_XtraId[0]) continue;
                // A negative time makes a value due once the port is tuned, locked or not.
                // Otherwise the latest due entry wins: with entries at 0, 500 and 1000 ms, a port
                // locked for 700 ms answers the one at 500. On equal times the later entry in the
                // script wins.
                const bool isDue = scripted.m_AtMs < 0 ? tuned : (locked && since >= scripted.m_AtMs);
                if (isDue && (due == nullptr || scripted.m_AtMs >= due->m_AtMs)) due = &scripted;
            }
            if (due == nullptr) {
                const std::int32_t id = st.m_StatId;
                st.SetId(id);
                st.m_Result = kDemodErrNotSupported;
                continue;
            }
            st.FromXml(DemodWide(due->m_Form));
        }
        std::u16string out;
        Zqapi::StatisticsToXml(array, count, out);
        // StatisticsFromXml handed the array over, so it is released here, after it has been
        // written out.
        delete[] array;
        text(DemodNarrow(out));
        break;
    }
    case 54: {
        // The lock statistic comes first even without a script, because code 38 answers it from
        // the port itself. Each scripted id is listed once, however many values it has.
        std::vector<std::int32_t> ids = {kDemodStatLock};
        for (const auto& scripted : port.Script().m_Stats) {
            Zqapi::ZqStatistic probe;
            if (probe.FromXml(DemodWide(scripted.m_Form)) == 0 &&
                std::find(ids.begin(), ids.end(), probe.m_StatId) == ids.end())
                ids.push_back(probe.m_StatId);
        }
        std::vector<Zqapi::ZqStatistic> list;
        for (std::int32_t id : ids) list.emplace_back(id);
        std::u16string out;
        Zqapi::StatisticsToXml(list.data(), static_cast<int>(list.size()), out);
        text(DemodNarrow(out));
        break;
    }
    case 11:
    case 12: {
        // The front end: {kind, value, rate, ...}; the simulated one runs at the rate it is given.
        std::vector<std::uint8_t> record(body.begin() + 4, body.end());
        // Brings the record to exactly 36 bytes; fields the request left out read as -1. For code
        // 12 the value at offset 4 is then copied to offset 8 as the rate.
        record.resize(36, 0xFF);
        if (code == 12) SimPipePut32(record, 8, SimPipeGet32(record, 4));
        reply.resize(8);
        reply.insert(reply.end(), record.begin(), record.end());
        break;
    }
    case 20: {
        // A DiSEqC message; one whose framing byte asks for a reply (0xE2, 0xE3) gets the slave's
        // "OK, no errors" (0xE4), whatever room the caller has for it.
        const bool wantsReply = body.size() > 12 && (body[12] == 0xE2 || body[12] == 0xE3);
        // Without a reply the answer is 12 bytes with 0 at offset 8; with one it has 1 there and
        // 0xE4 as a thirteenth byte.
        reply.resize(12, 0);
        if (wantsReply) {
            SimPipePut32(reply, 8, 1);
            reply.push_back(0xE4);
        }
        break;
    }
    case 40:
    case 42:
    case 61: {
        // Stored under the code that reads it back: 40 under 39, 42 under 41, 61 under 60. The old
        // form is removed first, so a get returns the latest text, exactly as received. The forms
        // end with the session.
        const std::int32_t get = code == 40 ? 39 : code == 42 ? 41 : 60;
        s.m_Stored.erase(std::remove_if(s.m_Stored.begin(), s.m_Stored.end(), [&](const auto& e) { return e.first == get; }),
                         s.m_Stored.end());
        s.m_Stored.emplace_back(get, request);
        break;
    }
    case 39:
    case 41:
    case 60: {
        const auto it = std::find_if(s.m_Stored.begin(), s.m_Stored.end(), [&](const auto& e) { return e.first == code; });
        if (it == s.m_Stored.end()) result(kDemodErrNotFound);
        else text(it->second);
        break;
    }
    case 55: {
        std::int64_t id = -1;
        DemodElementValue(request, "AttributeId", id);
        const auto& given = port.Script().m_Attributes;
        // The script is searched first, so it can override the built-in values for ids 4 to 7. A
        // request without an id looks for -1.
        const auto it = std::find_if(given.begin(), given.end(), [&](const auto& a) { return a.first == id; });
        std::int64_t value = 0;
        if (it != given.end())
            value = it->second;
        else if (id == 4 || id == 6)
            value = 2150;
        else if (id == 5 || id == 7)
            value = 42;
        else {
            result(kDemodErrNotSupported);
            break;
        }
        text("<Value>" + std::to_string(value) + "</Value>\r\n");
        break;
    }
    case 62:
    case 63: {  // an SDR tune: the front end answers the IQ sample rate it is asked for
        std::int64_t freq = -1, rate = 0;
        DemodElementValue(request, "FreqHz", freq);
        DemodElementValue(request, "IqSr", rate);
        // Without a FreqHz element the -1 keeps the frequency, and the empty text keeps the
        // parameters. A missing IqSr sets and answers a rate of 0.
        tuned(freq, "");
        port.SetFrontEndRate(rate);
        text("<FeRate>" + std::to_string(rate) + "</FeRate>\r\n");
        break;
    }
    case 50: BlindScan(sp, request); break;
    case 52:
        if (!SpectrumScan(sp, request)) result(kDemodErrInvalidArg);
        break;
    case 56: {
        // A constellation: the asked number of points on the four corners of QPSK.
        std::int64_t n = 0;
        DemodElementValue(request, "NumPoints", n);
        if (n < 0 || n > 65536) {
            result(kDemodErrNotSupported);
            break;
        }
        // The two lowest bits of i pick the signs: 0 gives (-1000, -1000), 1 gives (1000, -1000),
        // 2 gives (-1000, 1000), 3 gives (1000, 1000), then it repeats. A missing count gives an
        // empty text.
        std::string all;
        for (std::int64_t i = 0; i < n; ++i)
            all += "<ZqConstPoint X=\"" + std::to_string((i & 1) != 0 ? 1000 : -1000) + "\" Y=\"" +
                   std::to_string((i & 2) != 0 ? 1000 : -1000) + "\"/>";
        text(all);
        break;
    }
    case 57: s.m_Streams.push_back(request); break;
    case 58: {
        std::int64_t id = 0;
        DemodElementValue(request, "StreamId", id);
        // The leading space and closing quote make the match exact: id 1 matches neither id="12"
        // nor pid="1". Every stream form containing the key is removed, and finding none is still
        // a success.
        const std::string key = " id=\"" + std::to_string(id) + "\"";
        s.m_Streams.erase(std::remove_if(s.m_Streams.begin(), s.m_Streams.end(),
                                         [&](const std::string& f) { return f.find(key) != std::string::npos; }),
                          s.m_Streams.end());
        break;
    }
    case 59: {
        std::string all;
        for (const auto& f : s.m_Streams) all += f;
        text(all);
        break;
    }
    // An unknown code gets an error result, but the connection stays open because Answer still
    // returns true.
    default: result(kDemodErrNotSupported); break;
    }
    return true;
}

}  // namespace Platform::Devices
