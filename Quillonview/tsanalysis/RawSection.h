#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// What an append left a section in.
enum class SectionState : std::int32_t {
    Empty = 0,
    WrongTableId = 1,
    TooLong = 2,
    Complete = 3,
    Incomplete = 4,
};

// The bytes of one PSI/SI section: first while it is collected from successive packet payloads,
// later as a stored section of a raw table. It learns its length from the section header, refuses
// to grow past 4096 bytes or to carry another table_id than the one it is bound to, and checks the
// MPEG-2 CRC.
class RawSection {
public:
    static constexpr std::int32_t kMaxLength = 4096;
    static constexpr std::int32_t kInitialCapacity = 192;
    // The table id a MIP is bound to: outside the 8-bit table_id range.
    static constexpr std::int32_t kMipTableId = 256;

    // Unbound and without a buffer: only the target of a copy.
    RawSection();
    // Bound to a table id, with a 192-byte buffer.
    explicit RawSection(std::int32_t tableId);
    RawSection(const RawSection& other);
    RawSection& operator=(const RawSection& other);
    virtual ~RawSection() = default;

    // Empty again, bound to the same table id. The buffer is kept (and made at least 192 bytes),
    // so that a section reused for the next one on its PID allocates nothing.
    virtual void Reset();
    // Rebinds to another table id and empties.
    void Rebind(std::int32_t tableId)
    {
        m_tableId = tableId;
        Reset();
    }
    // Appends bytes and returns the state they leave.
    virtual SectionState Append(const std::uint8_t* bytes, std::int32_t count);
    // A pointer to the held bytes (valid until the next change) and their count.
    std::uint32_t GetData(const std::uint8_t*& data) const
    {
        data = m_data.get();
        return static_cast<std::uint32_t>(m_length);
    }
    const std::uint8_t* Data() const { return m_data.get(); }
    std::int32_t GetLength() const { return m_length; }
    // The section's total length once known (section_length + 3), else 0.
    std::int32_t GetExpectedLength() const { return m_expectedLength; }
    // True only for a complete section whose CRC_32 matches its bytes.
    bool IsCrcValid() const;
    // -1 unless complete; 0 for short-syntax sections; section_number otherwise.
    std::int32_t GetSectionNumber() const;
    // Memory held: the buffer and the object.
    std::int64_t GetMemorySize() const { return m_capacity + static_cast<std::int64_t>(sizeof(*this)); }
    SectionState GetState() const { return m_state; }
    std::int32_t GetTableId() const { return m_tableId; }
    std::int32_t GetCapacity() const { return m_capacity; }

protected:
    // Grows the buffer for count more bytes; the expected length, once known, sizes it in one step.
    void Reserve(std::int32_t count, std::int32_t headerBytes);

    std::int32_t m_tableId = -1;
    std::unique_ptr<std::uint8_t[]> m_data;
    std::int32_t m_capacity = 0;
    std::int32_t m_length = 0;
    std::int32_t m_expectedLength = 0;
    SectionState m_state = SectionState::Empty;
};

// A megaframe initialisation packet (ETSI TS 101 191) taken as a section: the whole TS packet,
// whose length comes from the MIP's own length byte. Any first byte is accepted.
class RawMipSection final : public RawSection {
public:
    RawMipSection() : RawSection(kMipTableId) {}
    SectionState Append(const std::uint8_t* bytes, std::int32_t count) override;
};

// Mirrors the bit order of each of 42 bytes in place, as teletext data units carry them.
void ReverseTeletextBits(std::uint8_t* bytes);
