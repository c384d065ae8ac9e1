#include "Quillonview/inputs/CaptureInputChannel.h"

#include "Quillonview/inputs/IpHeaders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CapturedIpOffset(uint32_t linkType, const std::vector<uint8_t>& frame, size_t& offset)
{
    try {
        ByteReader reader(frame.data(), frame.size());
        if (linkType == CaptureInputChannel::kLinkEthernet) {
            if (frame.size() < 14)
                return false;
            // The EtherType is not checked: the key match rejects what is not IPv4.
            EthernetHeader ethernet;
            ParseEthernetHeader(reader, ethernet);
            offset = reader.Position();
        } else if (linkType == CaptureInputChannel::kLinkLinuxCooked) {
            if (frame.size() < 64)
                return false;
            LinuxSllHeader sll;
            ParseLinuxSllHeader(reader, sll);
            offset = reader.Position();
        } else if (linkType == CaptureInputChannel::kLinkAtsc3Alp) {
            // An ATSC 3.0 link-layer packet: only an IPv4 packet without additional header holds
            // a datagram, right after its two-byte base header.
            if (frame.size() < 2 || (frame[0] & 0xF8) != 0)
                return false;
            offset = 2;
        } else {
            offset = 0;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

CaptureInputChannel::CaptureInputChannel(NanosecondClock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = SteadyNanoseconds;
}

// ---- keys ----------------------------------------------------------------------------------

bool CaptureInputChannel::AddSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    return m_keys.insert(key).second;
}

void CaptureInputChannel::RemoveSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    m_keys.erase(key);
}

// ---- look-ahead, pacing, loop ----------------------------------------------------------------

void CaptureInputChannel::Prime()
{
    std::lock_guard lock(m_mutex);
    if (ReaderIsOpen())
        AdvanceLocked();
}

void CaptureInputChannel::StartPass(const CapturedPacket& first)
{
    m_timeBase = TimeBase(first);
    m_startTime = m_clock();
    ++m_passes;
}

void CaptureInputChannel::AdvanceLocked()
{
    m_hasLookAhead = false;
    if (!ReaderIsOpen())
        return;
    // Read on; when the file ends (or is damaged) start over from its first packet. Packets
    // without data are passed over, so that an empty record can never stall the replay; at most
    // one whole pass is read per take.
    bool rewound = m_passes == 0;
    for (;;) {
        while (ReaderCanRead()) {
            if (ReaderNext(m_lookAhead) && !m_lookAhead.bytes.empty()) {
                if (rewound)
                    StartPass(m_lookAhead);
                m_lookAheadPass = m_passes;
                m_hasLookAhead = true;
                return;
            }
        }
        const std::string damage = ReaderDamage();
        if (!damage.empty() && damage != m_damage) {
            // Said once: the replay goes on with the part of the file before the damage.
            std::printf("Capture replay: %s; replaying the packets before it\n", damage.c_str());
            std::fflush(stdout);
        }
        m_damage = damage;
        if (rewound)
            return;  // a whole pass without a packet
        ReaderRewind();
        rewound = true;
    }
}

int64_t CaptureInputChannel::DueInLocked() const
{
    // Unsigned differences keep hostile time stamps from overflowing; an earlier packet is due.
    const int64_t offset = static_cast<int64_t>(m_lookAhead.timeNs - m_timeBase);
    const int64_t elapsed = m_clock() - m_startTime;
    return offset - elapsed;
}

bool CaptureInputChannel::IsDataAvailable()
{
    std::lock_guard lock(m_mutex);
    return m_hasLookAhead && DueInLocked() <= 0;
}

bool CaptureInputChannel::WaitForData(uint32_t timeoutMs)
{
    int64_t waitNs = static_cast<int64_t>(timeoutMs) * 1000000;
    {
        std::lock_guard lock(m_mutex);
        if (m_hasLookAhead) {
            const int64_t dueIn = DueInLocked();
            if (dueIn <= 0)
                return true;
            waitNs = std::min(waitNs, dueIn);
        }
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
    return IsDataAvailable();
}

bool CaptureInputChannel::ReadPacket(std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_mutex);
    out.clear();
    if (m_hasLookAhead) {
        if (m_readPass != 0 && m_lookAheadPass != m_readPass)
            m_loopStarted.store(true, std::memory_order_relaxed);
        m_readPass = m_lookAheadPass;
    }
    bool matched = false;
    size_t offset = 0;
    if (m_hasLookAhead && CapturedIpOffset(m_lookAhead.linkType, m_lookAhead.bytes, offset) &&
        offset < m_lookAhead.bytes.size()) {
        const uint8_t* ip = m_lookAhead.bytes.data() + offset;
        const size_t size = m_lookAhead.bytes.size() - offset;
        for (const IpSourceKey& key : m_keys) {
            if (key.Match(ip, size, out)) {
                matched = true;
                break;
            }
        }
        if (!matched)
            out.clear();
    }
    AdvanceLocked();
    return matched;
}

bool CaptureInputChannel::ReadPacketView(const uint8_t*& data, size_t& size)
{
    // This channel is read by one thread: the look-ahead stays due between the look and the read.
    if (!IsDataAvailable())
        return false;
    return InputChannel::ReadPacketView(data, size);
}

bool CaptureInputChannel::TakeLoopStart()
{
    if (!m_loopStarted.load(std::memory_order_relaxed))
        return false;
    m_loopStarted.store(false, std::memory_order_relaxed);
    return true;
}

// ---- status --------------------------------------------------------------------------------

double CaptureInputChannel::ProgressLocked() const
{
    const uint64_t size = ReaderSize();
    if (!ReaderIsOpen() || size == 0)
        return 0.0;
    return static_cast<double>(ReaderPosition()) / static_cast<double>(size);
}

InputStatusMsg CaptureInputChannel::GetStatus()
{
    std::lock_guard lock(m_mutex);
    InputStatusMsg status;
    status.position = ProgressLocked();
    status.flags = InputStatusMsg::kPositionChanged;
    if (ReportsReceiverValues())
        status.flags |= InputStatusMsg::kReceiverValuesChanged;
    return status;
}

double CaptureInputChannel::GetProgress()
{
    std::lock_guard lock(m_mutex);
    return ProgressLocked();
}

uint64_t CaptureInputChannel::GetPassCount()
{
    std::lock_guard lock(m_mutex);
    return m_passes;
}

std::string CaptureInputChannel::GetDamageText()
{
    std::lock_guard lock(m_mutex);
    return m_damage;
}
