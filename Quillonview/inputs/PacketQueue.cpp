/*
 * Keeps packets in a ring of reusable slots: m_head is the oldest, m_count the number queued and
 * m_bytes their total size. Append and PushSwap check Fits before BackSlot hands out a slot, then
 * raise the counts. PopSwap takes the slot at m_head and leaves it a buffer fit for the next
 * packet.
 */
#include "Quillonview/inputs/PacketQueue.h"

#include <algorithm>

PacketQueue::PacketQueue(std::size_t maxPackets, std::size_t maxBytes) : m_maxPackets(maxPackets), m_maxBytes(maxBytes) {}

bool PacketQueue::Fits(std::size_t size) const noexcept
{
    // Subtracting avoids an overflowing sum, and m_bytes never passes m_maxBytes: with 90 of 100
    // bytes queued, 10 more fit and 11 do not.
    return m_count < m_maxPackets && size <= m_maxBytes - m_bytes;
}

PacketQueue::Slot& PacketQueue::BackSlot()
{
    if (m_count == m_slots.size()) {
        // Unwrap the ring so that the packets stand in order from slot 0, then grow it. Rare:
        // only a deeper backlog than ever before gets here.
        std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head), m_slots.end());
        m_head = 0;
        const std::size_t old = m_slots.size();
        // Grows 0, 64, 128 and so on up to m_maxPackets; Fits has passed, so at least one slot is
        // added.
        m_slots.resize(std::min(m_maxPackets, std::max<std::size_t>(64, old * 2)));
        for (std::size_t i = old; i < m_slots.size(); ++i)
            m_slots[i].bytes.reserve(kSlotReserve);
    }
    // With 64 slots, head 62 and 3 packets queued, this is slot 1.
    return m_slots[(m_head + m_count) % m_slots.size()];
}

std::uint8_t* PacketQueue::Append(std::size_t size, std::int64_t time)
{
    if (!Fits(size))
        return nullptr;
    Slot& slot = BackSlot();
    slot.bytes.resize(size);
    slot.time = time;
    ++m_count;
    m_bytes += size;
    return slot.bytes.data();
}

bool PacketQueue::PushSwap(std::vector<std::uint8_t>& packet, std::int64_t time)
{
    if (!Fits(packet.size()))
        return false;
    Slot& slot = BackSlot();
    slot.bytes.swap(packet);
    slot.time = time;
    packet.clear();
    ++m_count;
    m_bytes += slot.bytes.size();
    return true;
}

bool PacketQueue::PopSwap(std::vector<std::uint8_t>& out, std::int64_t* time)
{
    if (m_count == 0)
        return false;
    Slot& slot = m_slots[m_head];
    slot.bytes.swap(out);
    if (time)
        *time = slot.time;
    // After the swap, out holds the packet and the slot holds the caller's old buffer.
    m_bytes -= out.size();
    if (slot.bytes.capacity() > kKeptCapacity)
        std::vector<std::uint8_t>().swap(slot.bytes);
    slot.bytes.clear();
    if (slot.bytes.capacity() < kSlotReserve)
        slot.bytes.reserve(kSlotReserve);  // once per buffer that came in smaller
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return true;
}

void PacketQueue::Clear() noexcept
{
    for (Slot& slot : m_slots)
        slot.bytes.clear();
    m_head = 0;
    m_count = 0;
    m_bytes = 0;
}
