#pragma once
// A first-in first-out queue of byte packets, bounded by count and by bytes, whose slots keep
// their memory: packets are exchanged in and out by swapping buffers, so that once the queue has
// held its deepest backlog and its largest packets, pushing and popping allocate nothing. The
// queue takes no lock; its owner guards it.
//
// Every buffer a slot holds has room for kSlotReserve bytes, so that packets up to that size
// never grow one; a buffer of more than kKeptCapacity bytes is not kept when it comes back into a
// slot, so that a few large packets cannot leave every slot holding a large buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

class PacketQueue {
public:
    static constexpr std::size_t kSlotReserve = 2048;
    static constexpr std::size_t kKeptCapacity = 70000;

    PacketQueue(std::size_t maxPackets, std::size_t maxBytes);

    // Room for a packet of `size` bytes at the back, for the caller to fill at once; null (nothing
    // queued) when it would pass either bound.
    std::uint8_t* Append(std::size_t size, std::int64_t time = 0);
    // Puts `packet` at the back by exchanging it with the slot's buffer: the caller gets that
    // buffer back empty. False, `packet` left as it was, when it would pass either bound.
    bool PushSwap(std::vector<std::uint8_t>& packet, std::int64_t time = 0);
    // The oldest packet into `out` by exchange (out's old buffer goes into the free slot); false
    // and `out` untouched when the queue is empty.
    bool PopSwap(std::vector<std::uint8_t>& out, std::int64_t* time = nullptr);
    // Empties the queue; the slots keep their memory.
    void Clear() noexcept;

    std::size_t Size() const noexcept { return m_count; }
    std::size_t Bytes() const noexcept { return m_bytes; }
    bool Empty() const noexcept { return m_count == 0; }

private:
    struct Slot {
        std::int64_t time = 0;
        std::vector<std::uint8_t> bytes;
    };
    bool Fits(std::size_t size) const noexcept;
    // The slot after the last packet, growing the ring when all slots are taken.
    Slot& BackSlot();

    const std::size_t m_maxPackets;
    const std::size_t m_maxBytes;
    std::vector<Slot> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};
