#pragma once
// The reader of a second-generation device's serialised description: one chunk of bytes and a
// read position, with the encoding's primitives (variable-length big-endian integers, NUL-ended
// texts, bytes, tagged records, date-time texts, sections of a device blob). Every primitive
// checks that its bytes lie inside the chunk and throws ZqExc(ZQAPI_E_INVALID_FORMAT) when they
// do not, so the table readers above read straight down the syntax and catch once at their top.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

// A result code carried out of a deep read to the reader's top.
class ZqExc {
public:
    explicit ZqExc(ZQAPI_RESULT code) : m_Code(code) {}
    virtual ~ZqExc() = default;
    ZqExc(const ZqExc&) = default;
    ZqExc& operator=(const ZqExc&) = default;
    ZQAPI_RESULT m_Code;
};

class Bb2DescReader {
public:
    Bb2DescReader() = default;
    explicit Bb2DescReader(std::vector<std::uint8_t> chunk) : m_chunk(std::move(chunk)) {}

    void Reset(std::vector<std::uint8_t> chunk)
    {
        m_chunk = std::move(chunk);
        m_pos = 0;
    }
    std::int32_t Position() const { return m_pos; }
    void SetPosition(std::int32_t pos) { m_pos = pos; }
    std::int32_t Size() const { return static_cast<std::int32_t>(m_chunk.size()); }
    // Bytes left after the position (0 when it stands at or past the end).
    std::int32_t Remaining() const { return m_pos >= Size() ? 0 : Size() - m_pos; }

    // A variable-length integer as a signed 64-bit number (0xFF: absent, 0).
    std::int64_t ReadInt();
    // The same, refused outside the signed (or unsigned) 32-bit range.
    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    // A count or a length: 32-bit, not negative, and never more than the chunk has bytes left
    // (each element takes at least `minBytesEach` bytes), so nothing is sized from a lie.
    std::int32_t ReadCount(std::int32_t minBytesEach);
    std::string ReadString();
    std::uint8_t ReadByte();
    // A record's tag and body length; returns the body's end, which must lie inside the chunk.
    std::int32_t ReadRecordHeader(std::uint8_t tag);
    // Throws when the position has passed `end`, then stands at `end`.
    void EndRecord(std::int32_t end);
    // A date and time text read by fixed character positions.
    void ReadDateTime(std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                      std::int32_t& minute);
    // The bytes of section `id` of a device blob held as the chunk: 4 head bytes, then sections
    // {id byte, integer length, bytes}. Throws when the blob has 4 bytes or fewer, a section runs
    // past its end, or the id is not there.
    void ExtractSection(std::uint8_t id, std::vector<std::uint8_t>& out);

    [[noreturn]] static void Fail(ZQAPI_RESULT code = ZQAPI_E_INVALID_FORMAT) { throw ZqExc(code); }

private:
    std::vector<std::uint8_t> m_chunk;
    std::int32_t m_pos = 0;
};

}  // namespace Zqapi
