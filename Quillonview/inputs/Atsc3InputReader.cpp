#include "Quillonview/inputs/Atsc3InputReader.h"

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/HardwareInputChannel.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/IpInputChannel.h"
#include "Quillonview/inputs/NetworkPortAddress.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/VirtualHwInputChannel.h"
#include "platform/os/Thread.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

template <typename T>
T* Atsc3ReaderParam(uint64_t lParam)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(lParam));
}

uint64_t Atsc3ReaderPointer(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

int64_t Atsc3ReaderNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<InputChannel> OpenCaptureChannel(const std::u16string& path)
{
    // The pcapng reader takes the extension in any letter case, where an exact ".pcapng" is
    // asked: a "x.PCAPNG" capture read with the classic reader fails its header check and
    // replays nothing, as the other capture inputs do not.
    if (IsPcapNgPath(path))
        return std::make_unique<PcapNgInputChannel>(path);
    return std::make_unique<PcapInputChannel>(path);
}

// The file path of a file URL, false for any other.
bool Atsc3FilePath(const std::u16string& url, std::u16string& path)
{
    std::u16string scheme, host, port;
    return SourceUrl::IsFile(url) && SourceUrl::Split(url, scheme, host, port, path) && scheme == u"file";
}

}  // namespace

Atsc3InputReader::Atsc3InputReader(IMessageHandler* control, Atsc3InputAnalyzer* analyzer)
    : m_control(control), m_analyzer(analyzer), m_lastStatus(Atsc3ReaderNowMs())
{
    m_worker = std::thread([this] { Run(); });
}

Atsc3InputReader::~Atsc3InputReader()
{
    // The analysis subscribes flows on our channel: it goes before the channel does.
    if (m_analyzer)
        m_analyzer->Send(WM_APP_ATSC3_READER_DATA, 0, 0);
    {
        std::lock_guard lock(m_mutex);
        m_accepting = false;
    }
    m_running.store(false, std::memory_order_release);
    if (m_worker.joinable())
        m_worker.join();
    for (const QueuedMessage& message : m_messages)
        if (message.reply)
            message.reply->Signal(-1);
    m_messages.clear();
    m_channel.reset();
}

bool Atsc3InputReader::Enqueue(const QueuedMessage& message)
{
    std::lock_guard lock(m_mutex);
    if (!m_accepting || !m_running.load(std::memory_order_acquire) || m_messages.size() >= kMaxMessages)
        return false;
    m_messages.push_back(message);
    m_messageCount.store(m_messages.size(), std::memory_order_release);
    return true;
}

bool Atsc3InputReader::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    return Enqueue(QueuedMessage{id, wParam, lParam, nullptr});
}

int32_t Atsc3InputReader::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    // The worker waiting for its own reply would never wake.
    if (std::this_thread::get_id() == m_worker.get_id())
        return -1;
    MessageReply reply;
    if (!Enqueue(QueuedMessage{id, wParam, lParam, &reply}))
        return -1;
    return reply.Wait();
}

bool Atsc3InputReader::MessageWaiting()
{
    // Asked once per datagram: read without the lock.
    return m_messageCount.load(std::memory_order_acquire) != 0;
}

void Atsc3InputReader::Run()
{
    Platform::SetCurrentThreadName("ATSC3 reader");
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::AboveNormal);
    while (m_running.load(std::memory_order_acquire)) {
        QueuedMessage message;
        bool taken = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_messages.empty()) {
                message = m_messages.front();
                m_messages.pop_front();
                m_messageCount.store(m_messages.size(), std::memory_order_release);
                taken = true;
            }
        }
        if (taken) {
            const int32_t result = Handle(message);
            if (message.reply)
                message.reply->Signal(result);
        }
        if (m_pumping) {
            Pump();
            PostStatus();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        std::this_thread::sleep_until(until);
    }
}

int32_t Atsc3InputReader::Handle(const QueuedMessage& m)
{
    switch (m.id) {
    case WM_APP_SELECT_INPUT:
        if (const auto* url = Atsc3ReaderParam<const std::u16string>(m.lParam))
            return SelectSource(*url);
        return -1;
    case WM_APP_SET_TUNING:
        if (auto* params = Atsc3ReaderParam<InputParamsRecord>(m.lParam))
            return ApplyParams(*params);
        return -1;
    case kAtsc3PumpMessage:
        m_pumping = m.wParam != 0;
        return 0;
    case WM_APP_ADAPTER_COMMAND:
        if (auto* params = Atsc3ReaderParam<InputParamsRecord>(m.lParam))
            return Probe(*params);
        return -1;
    default:
        return -1;
    }
}

int32_t Atsc3InputReader::SelectSource(const std::u16string& url)
{
    if (url == m_source)
        return 0;
    // An analysis of the present channel lets go of it first.
    if (m_channel && m_analyzer)
        m_analyzer->Send(WM_APP_ATSC3_READER_DATA, 0, 0);
    const int32_t result = Open(url);
    // A source that failed to open would become current all the same, and selecting it again
    // would answer 0 with nothing open: a failure told as success. Only a source that opened
    // becomes current, so that selecting a failed one again retries and reports its failure.
    if (result != kOpened) {
        m_source.clear();
        return result;
    }
    m_source = url;
    if (m_control && !m_control->Post(WM_APP_ATSC3_READER_DATA, 0, Atsc3ReaderPointer(m_channel.get())) && m_analyzer)
        m_analyzer->Send(WM_APP_ATSC3_READER_DATA, 0, Atsc3ReaderPointer(m_channel.get()));
    return result;
}

int32_t Atsc3InputReader::ApplyParams(InputParamsRecord& params)
{
    const int32_t mode = params.ip.atsc3InputMode;
    if (mode != m_mode && m_interfaceSource && (mode == 2 || m_mode == 2)) {
        if (m_analyzer)
            m_analyzer->Send(WM_APP_ATSC3_READER_DATA, 0, 0);
        m_mode = mode;
        const int32_t result = Open(m_source);
        if (result != kOpened)
            return result;
        if (m_analyzer) {
            m_analyzer->Send(WM_APP_ATSC3_READER_DATA, 0, Atsc3ReaderPointer(m_channel.get()));
            m_analyzer->Send(WM_APP_SET_TUNING, 0, Atsc3ReaderPointer(&params));
        }
    }
    if (m_channel) {
        // A receiver that cannot take the tuning fails the request instead of the reader; either
        // way the record goes back with what the receiver reports (its level and MER).
        auto* receiver = dynamic_cast<HardwareInputChannel*>(m_channel.get());
        try {
            m_channel->Tune(params);
        } catch (const std::runtime_error&) {
            if (receiver != nullptr)
                receiver->WriteAvailability(params.rf);
            return kOpenFailed;
        }
        if (receiver != nullptr)
            receiver->WriteAvailability(params.rf);
    }
    return 0;
}

int32_t Atsc3InputReader::Open(const std::u16string& url)
{
    try {
        m_channel.reset();
    } catch (...) {
        return kOpenCleanupFailed;
    }
    m_interfaceSource = false;
    std::u16string path;
    try {
        if (SourceUrl::IsHardware(url)) {
            uint64_t serial = 0;
            int32_t port = 0;
            if (!SourceUrl::ParseHardware(url, serial, port))
                return kOpenFailed;
            uint32_t interfaceAddress = 0;
            switch (Atsc3PortKindOf(static_cast<int64_t>(serial), port, interfaceAddress)) {
            case Atsc3PortKind::kNetwork:
                // The receiver's network port: its datagrams come through the host interface that
                // serves it.
                m_channel = std::make_unique<IpInputChannel>(interfaceAddress);
                break;
            case Atsc3PortKind::kReceiver:
                try {
                    m_channel = std::make_unique<HardwareInputChannel>(static_cast<int64_t>(serial), port);
                } catch (const std::runtime_error& e) {
                    return std::string(e.what()) == "Device in use" ? kOpenInUse : kOpenFailed;
                }
                return kOpened;
            default:
                return kOpenFailed;
            }
        } else if (Atsc3FilePath(url, path)) {
            m_channel = OpenCaptureChannel(path);
            m_passes = 0;
        } else if (AdapterNetwork::IsNetworkUrl(url)) {
            // A network URL would fail to open like any other scheme; it opens the local network
            // interface its host names (0.0.0.0 for any) in place of a receiver's network port,
            // so that a stream reaching this machine is analysed without the maker's hardware.
            // The analysis joins its groups on it.
            std::u16string scheme, host, port;
            SourceUrl::Split(url, scheme, host, port, path);
            const Ipv4Address address = ParseDottedNumbers(host);
            uint32_t interfaceAddress = 0;
            std::memcpy(&interfaceAddress, address.data(), 4);
            m_channel = std::make_unique<IpInputChannel>(interfaceAddress);
        } else {
            return kOpenFailed;
        }
    } catch (const std::exception&) {
        m_channel.reset();
        return kOpenFailed;
    }
    m_interfaceSource = true;
    // An STL stream is taken apart into the broadcast's link-layer packets, as a receiver would;
    // a virtual receiver that cannot start is a source that did not open.
    if (m_mode == 2) {
        try {
            m_channel = std::make_unique<VirtualHwInputChannel>(std::move(m_channel));
        } catch (const std::exception&) {
            m_channel.reset();
            return kOpenFailed;
        }
    }
    return kOpened;
}

int32_t Atsc3InputReader::Probe(InputParamsRecord& params)
{
    std::u16string path;
    if (Atsc3FilePath(m_source, path))
        ProbeAtsc3Capture(path, params);
    return 0;
}

Atsc3PortKind Atsc3PortKindOf(int64_t serial, int32_t port, uint32_t& interfaceAddress)
{
    interfaceAddress = 0;
    Zqapi::ZqDeviceInt device;
    if (device.AttachToSerial(serial) != Zqapi::ZQAPI_OK)
        return Atsc3PortKind::kNone;
    Atsc3PortKind kind = Atsc3PortKind::kNone;
    if (NetworkPortAddress(device, port, interfaceAddress)) {
        kind = Atsc3PortKind::kNetwork;
    } else if (device.HasCaps(port, Zqapi::ZqCapSet(Adapter::DescriptionHw::kCapRxAtsc3))) {
        kind = Atsc3PortKind::kReceiver;
    }
    device.Detach();
    return kind;
}

bool PortReceivesAtsc3(int64_t serial, int32_t port)
{
    uint32_t address = 0;
    return Atsc3PortKindOf(serial, port, address) == Atsc3PortKind::kReceiver;
}

bool ProbeAtsc3Capture(const std::u16string& path, InputParamsRecord& params)
{
    std::unique_ptr<InputChannel> channel = OpenCaptureChannel(path);
    IpSourceKey all;
    channel->AddSource(all);
    int alp = 0, stltp = 0, plain = 0;
    Ipv4Address alpAddress{}, stltpAddress{};
    uint16_t alpPort = 0, stltpPort = 0;
    std::vector<uint8_t> packet;
    for (int attempt = 0; attempt < 10; ++attempt) {
        channel->ReadPacket(packet);
        try {
            const Atsc3::UdpDatagramView d = Atsc3::ParseUdpDatagram(packet.data(), packet.size());
            if (Atsc3::IsAlpPacket(d.payload, d.payloadSize)) {
                ++alp;
                alpAddress = d.destination;
                alpPort = d.destinationPort;
            } else if (d.payloadSize >= 12 && (d.payload[0] == 0x80 || d.payload[0] == 0xA0) && (d.payload[1] & 0x7F) == 97) {
                ++stltp;
                stltpAddress = d.destination;
                stltpPort = d.destinationPort;
            } else {
                ++plain;
            }
        } catch (const std::exception&) {
            // A short or malformed datagram uses up its attempt.
        }
    }
    channel->RemoveSource(all);
    channel.reset();
    if (alp + stltp + plain == 0)
        return false;
    if (alp > stltp && alp > plain) {
        params.ip.atsc3InputMode = 0;
        std::memcpy(&params.ip.destination, alpAddress.data(), 4);
        params.ip.port = alpPort;
    } else if (stltp > alp && stltp > plain) {
        params.ip.atsc3InputMode = 2;
        std::memcpy(&params.ip.destination, stltpAddress.data(), 4);
        params.ip.port = stltpPort;
    } else {
        params.ip.atsc3InputMode = 1;
    }
    return true;
}

std::unique_ptr<InputChannel> OpenAtsc3Capture(const std::u16string& path)
{
    return OpenCaptureChannel(path);
}

void Atsc3InputReader::Pump()
{
    if (!m_channel || !m_analyzer)
        return;
    // The analyzer is woken once for what this pass hands it.
    bool pushed = false;
    auto* capture = dynamic_cast<CaptureInputChannel*>(m_channel.get());
    while (m_running.load(std::memory_order_acquire)) {
        if (!m_channel->IsDataAvailable())
            break;
        const int64_t time = SteadyNanoseconds();
        const bool read = m_channel->ReadPacket(m_datagram);
        // A capture that starts over ends a pass: what the analysis held back of the last one
        // (an MMT asset's last MPU) is processed before the first datagram of the next. The
        // marker is an empty datagram.
        if (capture != nullptr) {
            const uint64_t passes = capture->GetPassCount();
            if (passes > m_passes && m_passes != 0) {
                m_passEnd.clear();
                pushed = m_analyzer->PushDatagram(m_passEnd, time, false) || pushed;
            }
            m_passes = passes;
        }
        if (read) {
            m_analyzer->PushDatagram(m_datagram, time, false);
            pushed = true;
        }
        if (MessageWaiting())
            break;
    }
    if (pushed)
        m_analyzer->WakeWorker();
}

void Atsc3InputReader::PostStatus()
{
    const int64_t now = Atsc3ReaderNowMs();
    if (now - m_lastStatus <= kStatusPeriodMs)
        return;
    auto* status = new InputStatusMsg;
    if (m_channel) {
        InputStatusMsg channelStatus = m_channel->GetStatus();
        status->flags = channelStatus.flags;
        status->lock = channelStatus.lock;
        status->secondState = channelStatus.secondState;
        status->rate = channelStatus.rate;
        status->position = channelStatus.position;
        status->symbolRate = channelStatus.symbolRate;
        status->mer = channelStatus.mer;
        status->rfLevel = channelStatus.rfLevel;
        status->overflowKind = channelStatus.overflowKind;
        status->receiver = std::move(channelStatus.receiver);
        status->t2miLock = channelStatus.t2miLock;
        status->t2miOn = channelStatus.t2miOn;
    }
    if (!m_control || !m_control->Post(WM_APP_INPUT_STATUS, 0, Atsc3ReaderPointer(status)))
        delete status;
    m_lastStatus = now;
}

std::unique_ptr<InputReader> Atsc3InputFactory::CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer)
{
    return std::make_unique<Atsc3InputReader>(handler, static_cast<Atsc3InputAnalyzer*>(analyzer));
}

std::unique_ptr<InputAnalyzer> Atsc3InputFactory::CreateAnalyzer(IMessageHandler* handler)
{
    return std::make_unique<Atsc3InputAnalyzer>(handler);
}
