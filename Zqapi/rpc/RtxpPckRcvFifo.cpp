#include "Zqapi/rpc/RtxpPckRcvFifo.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

int RtxpPacketSize(std::int32_t mode)
{
    if ((mode & 0x7000) != 0) return -1;
    int size;
    switch (mode & 0x1F) {
    case 17: size = 188; break;
    case 18: size = 204; break;
    case 25: size = 208; break;
    default: return -1;
    }
    if ((mode & 0x1000000) != 0) size += 4;
    if ((mode & 0x2000000) != 0) size += 8;
    return size;
}

ZQAPI_RESULT RtxpPckRcvFifo::Init(int size, int maxGap, int holdTime, std::int32_t mode)
{
    // The block table could be sized by the size as given, the ring by the size capped at 8 MiB;
    // here every block is allocated at once (nothing per packet), so both take the capped size:
    // SetSize stays within 8 MiB as well (a larger table would be allocated for nothing, and an
    // int size near its limit would overflow the rounding).
    const int capped = std::clamp(size, 0, RTXP_FIFO_MAX);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_initialised) return ZQAPI_E_INTERNAL;
        m_maxBlocks = (capped + RTXP_BLOCK - 1) / RTXP_BLOCK + 2;
        m_numBlocks = 1;
        m_maxGap = maxGap;
        m_holdTime = holdTime;
        m_mode = mode;
        m_packetSize = RtxpPacketSize(mode);
        BuildTemplate();
        // Every block the largest size can use, allocated once: nothing is allocated per packet.
        m_blocks.assign(static_cast<std::size_t>(m_maxBlocks) * RTXP_BLOCK, 0);
        m_slots.assign(static_cast<std::size_t>(m_maxBlocks), Slot{});
        m_initialised = true;
    }
    const ZQAPI_RESULT r = SetSize(capped);
    return r != ZQAPI_OK ? r : Clear();
}

void RtxpPckRcvFifo::Free()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return;
    m_initialised = false;
    m_blocks = {};
    m_slots = {};
}

ZQAPI_RESULT RtxpPckRcvFifo::SetSize(int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    if ((m_numBlocks - 1) * RTXP_BLOCK == size) return ZQAPI_OK;
    if (size < 0 || size % RTXP_BLOCK != 0 || size / RTXP_BLOCK + 1 > m_maxBlocks) return ZQAPI_E_INVALID_SIZE;
    m_numBlocks = size / RTXP_BLOCK + 1;
    for (auto& slot : m_slots) slot = Slot{};
    // Resizing could keep the indices and the states of the blocks that stay; but the indices
    // count modulo the old ring (past a smaller one they would point outside it), so the new ring
    // starts empty, as after Clear.
    m_readOffset = m_readIndex = m_writeIndex = 0;
    m_releaseIndex = m_numBlocks - 1;
    m_phase = RTXP_BLOCK;
    m_resync = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT RtxpPckRcvFifo::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    m_readOffset = m_readIndex = m_writeIndex = 0;
    m_resync = true;
    m_expected = 1;
    m_releaseIndex = m_numBlocks - 1;
    m_phase = RTXP_BLOCK;
    m_flags = 0;
    for (auto& slot : m_slots) slot = Slot{};
    return ZQAPI_OK;
}

ZQAPI_RESULT RtxpPckRcvFifo::SetRxMode(std::int32_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised || m_readIndex != m_writeIndex) return ZQAPI_E_INTERNAL;
    m_mode = mode;
    m_packetSize = RtxpPacketSize(mode);
    BuildTemplate();
    return ZQAPI_OK;
}

void RtxpPckRcvFifo::BuildTemplate()
{
    if (m_packetSize < 0) return;
    std::memset(m_template, 0, static_cast<std::size_t>(m_packetSize));
    const int t = (m_mode & 0x2000000) != 0 ? 8 : (m_mode & 0x1000000) != 0 ? 4 : 0;
    m_template[t] = 0x47;
    m_template[t + 1] = 0x9F;  // transport error indicator, PID 0x1FFF
    m_template[t + 2] = 0xFF;
    m_template[t + 3] = 0x10;
    if ((m_mode & 0x1F) == 25) m_template[t + 204] = 0x58;
}

ZQAPI_RESULT RtxpPckRcvFifo::Push(std::uint16_t seq, std::int32_t arrival, const std::uint8_t* payload,
                                  std::uint16_t& firstMissing, int& missingCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    missingCount = 0;
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    const int n = m_numBlocks;
    int gap = static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - m_expected));
    if (gap != 0 && m_resync) {
        m_expected = seq;
        gap = 0;
    }
    m_resync = false;
    if (gap >= m_maxGap || gap <= -n) {
        m_flags |= RTXP_FIFO_DATA_LOST;
        gap = 0;
    }
    const int free = (m_readIndex - m_writeIndex - 1 + n) % n;
    if (free < gap + 1) {
        m_flags |= RTXP_FIFO_OVERFLOW;
        m_expected = static_cast<std::uint16_t>(seq + 1);
        return ZQAPI_OK;
    }
    const int slot = ((m_writeIndex + gap) % n + n) % n;
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    if (gap < 0) {
        // A late or resent block fills its gap only while that is still waiting.
        if (s.m_State == RTXP_SLOT_MISSING) {
            std::memcpy(Block(slot), payload, RTXP_BLOCK);
            s.m_State = RTXP_SLOT_DATA;
        }
        return ZQAPI_OK;
    }
    std::memcpy(Block(slot), payload, RTXP_BLOCK);
    if (gap > 0) {
        firstMissing = m_expected;
        missingCount = gap;
        const Slot& p = m_slots[static_cast<std::size_t>((m_writeIndex - 1 + n) % n)];
        std::int32_t base = arrival, step = 0;
        if (p.m_State != 0) {
            base = p.m_Time;
            step = static_cast<std::int32_t>(static_cast<std::uint32_t>(arrival) - static_cast<std::uint32_t>(p.m_Time)) /
                   (gap + 1);
        }
        for (int i = 0; i < gap; i++) {
            Slot& m = m_slots[static_cast<std::size_t>((m_writeIndex + i) % n)];
            m.m_State = RTXP_SLOT_MISSING;
            m.m_Time = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                                 static_cast<std::uint32_t>((i + 1) * step));
        }
    }
    s.m_State = RTXP_SLOT_DATA;
    s.m_Time = arrival;
    m_writeIndex = (slot + 1) % n;
    m_expected = static_cast<std::uint16_t>(seq + 1);
    return ZQAPI_OK;
}

void RtxpPckRcvFifo::FillMissing(int slot)
{
    std::uint8_t* block = Block(slot);
    const int p = m_packetSize;
    if (p < 0) {
        // A mode without packets could release the lost block as it stands and unflagged; its
        // slot then still holds bytes of an earlier turn of the ring, which would reach the reader
        // as received data. Here the lost bytes become zero and the release flags the loss
        // (0x80), as with packets.
        std::memset(block, 0, RTXP_BLOCK);
        return;
    }
    const int cut = RTXP_BLOCK - m_phase;  // bytes of the cut packet at the end of the block before
    const int m = (m_phase - RTXP_BLOCK + p) % p;
    // The bytes before the first packet boundary could keep their old content, but they are the
    // tail of the packet the block before started, and that old content is of an earlier turn of
    // the ring: a packet of sound header and stale tail would pass as good. So they become the
    // rest of a filler packet, and that packet's transport error indicator is set wherever its
    // second header byte lies (the cut packet is not readable yet, so the block before still
    // holds it).
    if (m > 0) std::memcpy(block, m_template + cut, static_cast<std::size_t>(m));
    if (cut > 0) {
        const int t = (m_mode & 0x2000000) != 0 ? 8 : (m_mode & 0x1000000) != 0 ? 4 : 0;
        const int tei = t + 1;
        const int n = m_numBlocks;
        if (tei < cut) Block((slot - 1 + n) % n)[RTXP_BLOCK - cut + tei] |= 0x80;
    }
    for (int offset = m; offset < RTXP_BLOCK; offset += p)
        std::memcpy(block + offset, m_template, static_cast<std::size_t>(std::min(p, RTXP_BLOCK - offset)));
}

ZQAPI_RESULT RtxpPckRcvFifo::Release(std::int32_t now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    const int n = m_numBlocks;
    const int pending = (m_writeIndex - m_releaseIndex - 1 + n) % n;
    const std::uint32_t limit = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(m_holdTime);
    for (int k = 0; k < pending; k++) {
        const int slot = (m_releaseIndex + 1) % n;
        Slot& s = m_slots[static_cast<std::size_t>(slot)];
        if (static_cast<std::int32_t>(limit - static_cast<std::uint32_t>(s.m_Time)) < 0) break;
        if ((s.m_State & RTXP_SLOT_MISSING) != 0) {
            FillMissing(slot);
            m_flags |= RTXP_FIFO_DATA_LOST;
        }
        if (m_packetSize > 0) m_phase = RTXP_BLOCK - ((2 * RTXP_BLOCK - m_phase) % m_packetSize);
        s.m_State |= RTXP_SLOT_RELEASED;
        m_releaseIndex = slot;
    }
    return ZQAPI_OK;
}

int RtxpPckRcvFifo::AvailableLocked() const
{
    const int n = m_numBlocks;
    return m_phase - RTXP_BLOCK + ((m_releaseIndex - m_readIndex + 1 + n) % n) * RTXP_BLOCK - m_readOffset;
}

int RtxpPckRcvFifo::Available()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised ? AvailableLocked() : 0;
}

ZQAPI_RESULT RtxpPckRcvFifo::Copy(std::uint8_t* destination, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    if (count < 0 || count > AvailableLocked()) return ZQAPI_E_INTERNAL;
    const int n = m_numBlocks;
    int left = RTXP_BLOCK - m_readOffset;
    if (count < left) {
        std::memcpy(destination, Block(m_readIndex) + m_readOffset, static_cast<std::size_t>(count));
        m_readOffset += count;
        m_slots[static_cast<std::size_t>(m_readIndex)].m_State |= RTXP_SLOT_PART_READ;
        return ZQAPI_OK;
    }
    std::memcpy(destination, Block(m_readIndex) + m_readOffset, static_cast<std::size_t>(left));
    destination += left;
    count -= left;
    m_slots[static_cast<std::size_t>(m_readIndex)].m_State = 0;
    m_readOffset = 0;
    m_readIndex = (m_readIndex + 1) % n;
    while (count >= RTXP_BLOCK) {
        std::memcpy(destination, Block(m_readIndex), RTXP_BLOCK);
        destination += RTXP_BLOCK;
        count -= RTXP_BLOCK;
        m_slots[static_cast<std::size_t>(m_readIndex)].m_State = 0;
        m_readIndex = (m_readIndex + 1) % n;
    }
    if (count > 0) {
        std::memcpy(destination, Block(m_readIndex), static_cast<std::size_t>(count));
        m_readOffset = count;
        m_slots[static_cast<std::size_t>(m_readIndex)].m_State |= RTXP_SLOT_PART_READ;
    }
    return ZQAPI_OK;
}

std::uint32_t RtxpPckRcvFifo::Flags()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flags;
}

void RtxpPckRcvFifo::ClearFlags(std::uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flags &= ~mask;
}

}  // namespace Zqapi
