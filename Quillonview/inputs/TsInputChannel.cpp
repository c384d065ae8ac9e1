#include "Quillonview/inputs/TsInputChannel.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/inputs/IpInputChannel.h"
#include "Quillonview/inputs/NetworkPortAddress.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/os/Thread.h"

#include <chrono>
#include <cmath>
#include <system_error>

namespace {
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the receive loop sleeps in the packet source when nothing is there; it also bounds
// how late the loop sees a stop.
constexpr uint32_t kReceiveWaitMs = 50;
// The most packets the receive loop takes before it looks at its state and waits again: far more
// than a socket's buffer holds, so that a wake-up empties it; the bound keeps a stop from waiting
// behind a flood.
constexpr int kDrainPerWake = 4096;
}  // namespace

TsInputChannel::TsInputChannel(NanosecondSource clock, NetworkSourceMaker network)
    : m_clock(clock ? std::move(clock) : NanosecondSource(SteadyNs)), m_network(std::move(network))
{
    if (!m_network)
        m_network = [](uint32_t localInterface) { return std::make_unique<IpInputChannel>(localInterface); };
    m_lastWindowEnd = Now();
    m_lastCounted.store(m_lastWindowEnd, std::memory_order_relaxed);
}

TsInputChannel::~TsInputChannel()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

// ---- state ----

int32_t TsInputChannel::SetSourceUrl(std::u16string_view url)
{
    Reset();
    m_url = url;
    std::u16string scheme, host, port;
    SourceUrl::Split(url, scheme, host, port, m_filePath);
    m_openKind = kOpenUrl;
    return 0;
}

uint32_t TsInputChannel::Reset()
{
    m_windowFirst = 0;
    m_windowCount = 0;
    m_windowSum = 0;
    m_currentBytes = 0;
    m_lastWindowEnd = Now();
    m_lastCounted.store(m_lastWindowEnd, std::memory_order_relaxed);
    m_address = 0;
    m_port = 0;
    m_ring.Reset();
    m_overflow.store(0);
    m_receiving.store(0);
    m_rate.store(0);
    return m_queued.exchange(0);
}

int32_t TsInputChannel::GetAvailable(uint32_t& bytes)
{
    bytes = m_queued.load(std::memory_order_acquire);
    return 0;
}

bool TsInputChannel::IsQuiet() const
{
    return Now() - m_lastCounted.load(std::memory_order_relaxed) > kRateQuietNs;
}

int32_t TsInputChannel::GetLockState(int32_t& state)
{
    // The receiving flag stays set from the first payload to the next reset, so on its own it
    // would show a stream that stopped as a locked input (status good, no "Lost input signal").
    // After as long a silence as zeroes the rate the lock state is 0; the next payload locks again.
    state = m_receiving.load(std::memory_order_relaxed) == 1 && !IsQuiet() ? 1 : 0;
    return 0;
}

int32_t TsInputChannel::GetRate(uint32_t& bitsPerSecond)
{
    // A stream that stopped has no rate, whatever the history held when its last payload came.
    bitsPerSecond = IsQuiet() ? 0 : m_rate.load(std::memory_order_relaxed);
    return 0;
}

// ---- opening ----

int32_t TsInputChannel::OpenNetwork(const IpParams& params, bool& changed)
{
    m_openKind = kOpenNetwork;
    if (!m_source) {
        Reset();
        // A hardware URL names a receiver's port: when it is a network port, its datagrams come
        // through the host interface that serves it. Otherwise the channel binds to no particular
        // interface.
        uint32_t localInterface = 0;
        uint64_t serial = 0;
        int32_t port = 0;
        if (SourceUrl::IsHardware(m_url) && SourceUrl::ParseHardware(m_url, serial, port))
            NetworkPortAddress(static_cast<int64_t>(serial), port, localInterface);
        m_source = m_network(localInterface);
        if (!m_source)
            return -1;
        m_manager = std::make_unique<IpSourceManager>(*m_source);
    }
    const bool same = params.destination == m_address && static_cast<uint16_t>(params.port) == m_port;
    changed = !same;
    return SetSource(params.destination, static_cast<uint16_t>(params.port)) ? 0 : -1;
}

int32_t TsInputChannel::OpenCapture(const PcapSelection& selection)
{
    m_openKind = kOpenCapture;
    if (!m_source) {
        Reset();
        if (IsPcapNgPath(m_filePath))
            m_source = std::make_unique<PcapNgInputChannel>(m_filePath);
        else
            m_source = std::make_unique<PcapInputChannel>(m_filePath);
        m_manager = std::make_unique<IpSourceManager>(*m_source);
    }
    return SetSource(Ipv4AddressValue(selection.endpoint.m_address), selection.endpoint.m_port) ? 0 : -1;
}

bool TsInputChannel::SetSource(uint32_t address, uint16_t port)
{
    if (address == m_address && port == m_port)
        return true;
    m_address = address;
    m_port = port;
    if (!m_manager)
        return false;
    m_manager->Clear();
    IpSourceKey key;
    key.kind = GetSourceKind();
    key.output = IpSourceKey::kPayload;
    key.destinationAddress = address;
    key.port = port;
    return m_manager->AddSource(key);
}

// ---- the receive thread ----

bool TsInputChannel::Start()
{
    if (!m_source)
        return false;
    int32_t expected = kStopped;
    if (!m_state.compare_exchange_strong(expected, kStarting))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_state.store(kRunning);
    m_thread = std::thread([this] { ReceiveLoop(); });
    return true;
}

bool TsInputChannel::Stop()
{
    int32_t expected = kRunning;
    if (!m_state.compare_exchange_strong(expected, kStopping))
        return false;
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_state.store(kStopped);
    if (m_manager)
        m_manager->Clear();
    m_manager.reset();
    m_source.reset();
    return true;
}

void TsInputChannel::ReceiveLoop()
{
    Platform::SetCurrentThreadName("I-Receive");
    while (m_state.load(std::memory_order_acquire) == kRunning) {
        // The packet source sleeps until data is there (or briefly), instead of a busy poll.
        if (!m_source->WaitForData(kReceiveWaitMs))
            continue;
        // Everything that is there now, without waiting again in between, each payload where
        // the packet source holds it. The bound keeps a stop from waiting behind a flood.
        m_roundTime = Now();
        int n = 0;
        const uint8_t* payload = nullptr;
        size_t size = 0;
        for (; n < kDrainPerWake && m_source->ReadPacketView(payload, size); ++n) {
            if (m_source->TakeLoopStart())
                OnLoopStart();
            OnDatagram(payload, size);
            if (m_state.load(std::memory_order_acquire) != kRunning)
                break;
        }
        m_roundTime = 0;
        if (n > 0)
            m_dataSignal.Fire();
    }
}

// ---- the ring ----

void TsInputChannel::CountForRate(size_t bytes)
{
    const int64_t now = m_roundTime != 0 ? m_roundTime : Now();
    if (now - m_lastCounted.load(std::memory_order_relaxed) > kRateQuietNs) {
        // After a silence the old windows say nothing of the stream that comes back.
        m_windowFirst = 0;
        m_windowCount = 0;
        m_windowSum = 0;
        m_currentBytes = 0;
        m_lastWindowEnd = now;
        m_rate.store(0, std::memory_order_relaxed);
    }
    m_lastCounted.store(now, std::memory_order_relaxed);
    m_currentBytes += bytes;
    if (now - m_lastWindowEnd < kRateWindowNs)
        return;
    if (m_windowCount == kRateWindows) {
        m_windowSum -= m_windows[m_windowFirst].bytes;
        m_windowFirst = (m_windowFirst + 1) % kRateWindows;
        --m_windowCount;
    }
    const size_t newest = (m_windowFirst + m_windowCount) % kRateWindows;
    m_windows[newest] = {m_lastWindowEnd, now, m_currentBytes};
    ++m_windowCount;
    m_windowSum += m_currentBytes;
    if (m_windowCount > 1) {
        const double span = static_cast<double>(m_windows[newest].end - m_windows[m_windowFirst].start) / 1e9;
        if (span > 0)
            m_rate.store(static_cast<uint32_t>(std::llround(static_cast<double>(m_windowSum) * 8.0 / span)));
    }
    m_lastWindowEnd = now;
    m_currentBytes = 0;
}

void TsInputChannel::OnLoopStart()
{
    m_ring.MarkSeam(m_ring.GetWriteCount());
}

bool TsInputChannel::TakeLoopSeam(uint64_t& bytesSince)
{
    uint64_t seam = 0;
    const uint64_t read = m_ring.GetReadCount1();
    if (!m_ring.PeekSeam(seam) || seam > read)
        return false;
    bytesSince = read - seam;
    m_ring.PopSeam();
    return true;
}

bool TsInputChannel::PushPayload(size_t offset, const std::vector<uint8_t>& datagram)
{
    if (offset > datagram.size())
        return false;
    return PushPayload(datagram.data() + offset, datagram.size() - offset);
}

bool TsInputChannel::PushPayload(const uint8_t* payload, size_t size)
{
    const uint32_t n = static_cast<uint32_t>(size);
    CountForRate(n);
    m_receiving.store(1, std::memory_order_relaxed);
    if (m_ring.GetFree() < n) {
        m_overflow.store(kOverflow, std::memory_order_relaxed);
        return false;
    }
    m_overflow.store(0, std::memory_order_relaxed);
    m_ring.Write(payload, n);
    m_queued.fetch_add(n, std::memory_order_release);
    return true;
}

bool TsInputChannel::Read(uint8_t* destination, uint32_t count)
{
    if (m_queued.load(std::memory_order_acquire) < count)
        return false;
    m_ring.Peek1(destination, count);
    m_ring.AdvanceRead1(count);
    m_ring.AdvanceRead2(count);
    m_queued.fetch_sub(count, std::memory_order_release);
    return true;
}
