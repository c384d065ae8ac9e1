/*
 * Cuts incoming chunks into packets and gathers packet payloads into PES units. Push keeps bytes
 * in a staging buffer while FindSync looks for the packet grid, then passes whole packets through
 * ProcessPackets to the engine, straight from the caller's memory when nothing is staged. Sync
 * state and packet length live in the engine and are read again after each step, since processing
 * a packet may end sync. Both skipped and processed bytes advance the clock. ZqPes stands apart
 * from this path: it is fed packet by packet and moves from idle through collecting to complete.
 */
#include "filters/ZqDsDemux/tslib/TsPacketInput.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZqapiTs {

// ---- Packet input ---------------------------------------------------------------------------------

namespace {

// Five sync bytes 204 apart span 4 * 204 + 1 = 817 bytes, the most that one test in FindSync looks
// at.
constexpr std::int32_t kSyncWindow = 817;

}  // namespace

TsPacketInputImpl::TsPacketInputImpl(TsInfoImpl* engine, std::int32_t bitrate) noexcept
    : m_tsInfo(engine), m_bitrate(bitrate > 0 ? bitrate : 10000000)
{
}

std::unique_ptr<TsPacketInputImpl> CreateTsPacketInput(TsInfoImpl* engine, std::int32_t bitrate)
{
    return std::unique_ptr<TsPacketInputImpl>(new (std::nothrow) TsPacketInputImpl(engine, bitrate));
}

// Time reached so far becomes the new base and the bit count restarts, so bytes already counted
// are not timed again at the new rate. The fallback for zero or negative rates also protects the
// divisions in AdvanceTime.
std::int32_t TsPacketInputImpl::SetBitrate(std::int32_t r)
{
    m_baseTime = m_packetTime;
    m_bitCount = 0;
    m_bitrate = r > 0 ? r : 10000000;
    return m_bitrate;
}

// Time is computed from the running bit count, so rounding does not add up. At 10,000,000 bit/s
// one packet of 1504 bits gives 8121 ticks and two give 16243, not 16242. Whole seconds move into
// the base, which keeps the product within 64 bits.
void TsPacketInputImpl::AdvanceTime(std::int64_t bytes) noexcept
{
    m_bitCount += bytes * 8;
    if (m_bitCount > m_bitrate) {
        m_baseTime += (m_bitCount / m_bitrate) * 54000000;
        m_bitCount %= m_bitrate;
    }
    m_packetTime = m_baseTime + (m_bitCount > 0 ? m_bitCount * 54000000 / m_bitrate : 0);
}

// Returns the offset of the first packet, or the number of bytes ruled out when no grid is found.
// If both spacings fit, 188 wins. The clock advances by the returned count, so the caller must
// drop exactly that many bytes.
std::int32_t TsPacketInputImpl::FindSync(const std::uint8_t* b, std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + kSyncWindow < n; ++i) {
        if (b[i] != 0x47) {
            continue;
        }
        const bool is188 = b[i + 188] == 0x47 && b[i + 376] == 0x47 && b[i + 564] == 0x47 && b[i + 752] == 0x47;
        const bool is204 = b[i + 204] == 0x47 && b[i + 408] == 0x47 && b[i + 612] == 0x47 && b[i + 816] == 0x47;
        if (is188 || is204) {
            m_tsInfo->SetSyncState(true);
            m_tsInfo->m_packetLength = is188 ? 188 : 204;
            m_badSyncCount = 0;
            break;
        }
    }
    AdvanceTime(i);
    return i;
}

// Returns the bytes consumed, in whole packets. Two bad sync bytes in a row are tolerated and
// those packets still go to the engine; the third ends sync, and its packet is left unconsumed so
// that the new search begins there.
std::int32_t TsPacketInputImpl::ProcessPackets(const std::uint8_t* b, std::int32_t n)
{
    if (!m_tsInfo->m_sync) {
        return 0;
    }
    const std::int32_t size = m_tsInfo->m_packetLength;
    std::int32_t k = 0;
    for (; k + size <= n; k += size) {
        if (b[k] == 0x47) {
            m_badSyncCount = 0;
        } else if (m_badSyncCount < 2) {
            ++m_badSyncCount;
        } else {
            m_tsInfo->SetSyncState(false);
            return k;
        }
        // Taken before the clock moves on, so the stamp marks the start of the packet.
        const std::int64_t time = m_packetTime;
        m_tsInfo->ProcessPacket(b + k, size, &time);
        // A 204-byte packet also counts as 188 bytes, so in sync the bit rate refers to the stream
        // without the 16 extra bytes.
        AdvanceTime(188);
        if (!m_tsInfo->m_sync) {
            return k + size;
        }
    }
    return k;
}

void TsPacketInputImpl::Append(const std::uint8_t* bytes, std::int32_t n) noexcept
{
    std::memcpy(m_staging + m_staged, bytes, static_cast<std::size_t>(n));
    m_staged += n;
}

// The ranges can overlap, hence memmove. n must not exceed m_staged.
void TsPacketInputImpl::Drop(std::int32_t n) noexcept
{
    std::memmove(m_staging, m_staging + n, static_cast<std::size_t>(m_staged - n));
    m_staged -= n;
}

// Accepts chunks of any size under the engine's lock and alternates between searching and
// processing until too little is left. Null or empty input is ignored.
void TsPacketInputImpl::Push(const std::uint8_t* bytes, std::int32_t len)
{
    if (len <= 0 || bytes == nullptr) {
        return;
    }
    m_tsInfo->Lock();
    for (;;) {
        if (!m_tsInfo->m_sync) {
            // Searching waits for more than 1020 bytes, five packets of 204; the few bytes held so
            // far are staged at the end.
            if (m_staged + len <= 1020) {
                break;
            }
            const std::int32_t n = std::min(len, static_cast<std::int32_t>(sizeof(m_staging)) - m_staged);
            Append(bytes, n);
            bytes += n;
            len -= n;
            const std::int32_t skip = FindSync(m_staging, m_staged);
            if (m_tsInfo->m_sync) {
                Drop(skip);
            } else if (m_staged > kSyncWindow) {
                // Keeps the last 817 bytes, where a packet start may still be found. FindSync
                // stopped at the same point: with 2048 staged it ruled out 1231, and 1231 are
                // dropped.
                Drop(m_staged - kSyncWindow);
            }
            if (!m_tsInfo->m_sync && len == 0) {
                break;
            }
            continue;
        }
        const std::int32_t size = m_tsInfo->m_packetLength;
        while (m_tsInfo->m_sync && m_staged + len >= size) {
            // Tops the staging up to one packet first. With 100 bytes staged, 500 new ones and
            // size 188, 88 complete a packet, 376 are processed in place and 36 are staged. After
            // a search the staging may already hold several packets, hence the lower bound of 0.
            if (m_staged > 0) {
                const std::int32_t n = std::max(0, std::min(len, size - m_staged));
                Append(bytes, n);
                bytes += n;
                len -= n;
                const std::int32_t used = ProcessPackets(m_staging, m_staged);
                Drop(used);
                if (used == 0 && m_tsInfo->m_sync) {
                    break;  // cannot happen with a whole packet staged; guards the loop
                }
            } else {
                const std::int32_t used = ProcessPackets(bytes, len);
                bytes += used;
                len -= used;
                if (used == 0 && m_tsInfo->m_sync) {
                    break;
                }
            }
        }
        if (!m_tsInfo->m_sync) {
            continue;
        }
        break;
    }
    // What is left is less than a packet (in sync) or too little to search (out of sync).
    const std::int32_t room = static_cast<std::int32_t>(sizeof(m_staging)) - m_staged;
    Append(bytes, std::min(len, room));
    m_tsInfo->Unlock();
}

// ---- PES buffer ---------------------------------------------------------------------------------------

ZqPes::DataBuffer::~DataBuffer()
{
    if (m_owns) {
        delete[] m_data;
    }
}

// Sets the exact capacity, keeping as many old bytes as fit; 0 frees the buffer. The new block is
// allocated before the old one is freed, so a failed allocation leaves the contents intact.
std::int32_t ZqPes::DataBuffer::Resize(std::int32_t n)
{
    if (!m_owns) {
        return -1;
    }
    if (n != m_capacity) {
        std::uint8_t* bigger = n > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)] : nullptr;
        if (n > 0 && bigger == nullptr) {
            return -1;
        }
        if (m_data != nullptr && bigger != nullptr) {
            std::memcpy(bigger, m_data, static_cast<std::size_t>(std::min(m_capacity, n)));
        }
        delete[] m_data;
        m_data = bigger;
        m_capacity = n;
    }
    return n;
}

ZqPes::ZqPes(std::uint8_t* data, std::int32_t capacity, std::int32_t length) noexcept
    : m_buffer(data, capacity), m_length(length)
{
    if (length > 0) {
        m_state = kComplete;
    }
}

bool ZqPes::AddFirstPacket(const ZqTp& packet)
{
    bool startsNext = false;
    return AddPacket(packet, startsNext);
}

// Feeds one packet into the PES. When startsNext is set the payload has not been stored, so the
// caller must give the same packet to the next PES.
bool ZqPes::AddPacket(const ZqTp& packet, bool& startsNext)
{
    startsNext = false;
    const bool pusi = packet.PayloadUnitStart() != 0;
    if (m_state == kComplete) {
        startsNext = true;
        return true;
    }
    // A PES with declared length 0 has no known end, so the next unit start is what completes it.
    if (m_state == kCollecting && pusi) {
        m_state = kComplete;
        startsNext = true;
        return true;
    }
    if (m_state == kIdle && !pusi) {
        return false;
    }
    std::int32_t length = 0;
    const std::uint8_t* payload = packet.Payload(length);
    if (payload == nullptr) {
        return false;
    }
    if (static_cast<std::int64_t>(m_length) + length > m_buffer.m_capacity) {
        // Rounds up to a multiple of 8192: 32700 + 184 = 32884 becomes 40960. Above 8 MiB, or when
        // the buffer cannot grow, the partial PES is discarded and collecting waits for the next
        // unit start.
        const std::int64_t wanted = (static_cast<std::int64_t>(m_length) + length + 8191) / 8192 * 8192;
        if (wanted > 8388608 || m_buffer.Resize(static_cast<std::int32_t>(wanted)) < 0) {
            m_buffer.Resize(32768);
            m_length = 0;
            m_state = kIdle;
            return false;
        }
    }
    std::memcpy(m_buffer.m_data + m_length, payload, static_cast<std::size_t>(length));
    m_length += length;
    if (m_length >= 6) {
        // The length field counts the bytes after the first six, so a declared 178 is complete at
        // 184.
        const std::int32_t declared = (m_buffer.m_data[4] << 8) | m_buffer.m_data[5];
        if (declared != 0 && m_length == declared + 6) {
            m_state = kComplete;
            return true;
        }
    }
    m_state = kCollecting;
    return false;
}

void ZqPes::Reset()
{
    m_buffer.Resize(32768);
    m_length = 0;
    m_state = kIdle;
}

// Gives the start of the PES once its whole header is present, otherwise null. With optional
// fields the length is 9 plus byte 8, so 10 bytes of PTS and DTS make 19; without them it is 6.
// The pointer refers to the buffer and does not outlive a Resize.
const std::uint8_t* ZqPes::Header(std::int32_t& headerLength) const noexcept
{
    headerLength = 0;
    const std::uint8_t* b = m_buffer.m_data;
    if (b == nullptr || m_length < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1) {
        return nullptr;
    }
    std::int32_t h = 6;
    if (HasHeaderFields(b[3])) {
        if (m_length < 9) {
            return nullptr;
        }
        h = b[8] + 9;
    }
    if (m_length < h) {
        return nullptr;
    }
    headerLength = h;
    return b;
}

// A PES that has no bytes after its header yields null and length 0.
const std::uint8_t* ZqPes::Payload(std::int32_t& length) const noexcept
{
    length = 0;
    std::int32_t h = 0;
    const std::uint8_t* b = Header(h);
    if (b == nullptr || m_length - h <= 0) {
        return nullptr;
    }
    length = m_length - h;
    return b + h;
}

std::pair<std::int64_t, std::int64_t> ZqPes::GetTimeStamps() const noexcept
{
    std::int32_t h = 0;
    const std::uint8_t* b = Header(h);
    if (b == nullptr || !HasHeaderFields(b[3])) {
        return {NoTime, NoTime};
    }
    return PesTimeStamps(b, m_length);
}

}  // namespace ZqapiTs
