#pragma once

#include "Quillonview/tsanalysis/Tp.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Collects the payloads of successive transport-stream packets of one PID into one PES packet.
// A PES opens with a packet that has payload_unit_start_indicator and a start code; the next such
// packet closes it. The buffer starts at 32 KiB and grows in 1 KiB steps up to 512 KiB; a PES that
// would grow beyond that stops growing. The memory is kept between PES packets. A holder that
// needs only the first bytes of the PES (KeepOnly) has the rest counted and not stored.
class PesBuffer {
public:
    enum class State { Empty, Collecting, Complete };

    static constexpr std::size_t kInitialCapacity = 32 * 1024;
    static constexpr std::size_t kGrowStep = 1024;
    static constexpr std::size_t kMaxCapacity = 512 * 1024;

    PesBuffer();
    PesBuffer(const PesBuffer&) = delete;
    PesBuffer& operator=(const PesBuffer&) = delete;
    virtual ~PesBuffer() = default;

    // The answers of Append besides 0 (the device library's numbering, as the parsers answer).
    static constexpr std::int32_t kLimitPassed = 4097;   // the PES would grow beyond kMaxCapacity
    static constexpr std::int32_t kNotTaken = 4126;      // a complete PES waits to be taken
    static constexpr std::int32_t kNoPesStart = 8449;    // no 00 00 01 at a start, or no start yet

    // Offers the payload of one packet; 0 when it was taken (or carries no payload at all).
    // notConsumed is set when a packet that opens the next PES arrived while collecting: the
    // buffer is then complete and the packet must be offered again after the PES was taken and
    // the buffer reset. A complete buffer takes nothing (kNotTaken) until it is reset.
    std::int32_t Append(const Tp& packet, bool& notConsumed);
    // Empties the buffer and gives back memory beyond the initial 32 KiB.
    void Reset();
    // Another capacity: the stored bytes that fit in it are kept (the PES is cut to them).
    void Resize(std::size_t capacity);

    // Stores no byte of this PES beyond its first `bytes` (those stored stay); Reset ends it.
    void KeepOnly(std::size_t bytes) { m_keep = bytes; }
    bool IsKeepingAll() const { return m_keep == kAll; }

    const std::uint8_t* GetData() const { return m_data.get(); }
    // The bytes stored: all that was taken unless KeepOnly cut it short.
    std::size_t GetLength() const { return m_stored; }
    // The bytes taken of this PES, stored or only counted.
    std::size_t GetCollectedLength() const { return m_length; }
    std::size_t GetCapacity() const { return m_capacity; }
    State GetState() const { return m_state; }

private:
    bool Store(const std::uint8_t* bytes, std::size_t count);

    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_capacity = 0;
    static constexpr std::size_t kAll = ~std::size_t{0};

    std::size_t m_length = 0;
    std::size_t m_stored = 0;
    std::size_t m_keep = kAll;
    State m_state = State::Empty;
};
