#include "Zqapi/bb2/Bb2DescReader.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace Zqapi {

std::int64_t Bb2DescReader::ReadInt()
{
    if (m_pos < 0 || m_pos >= Size()) Fail();
    const std::uint8_t b = m_chunk[static_cast<std::size_t>(m_pos)];
    if (b == 0xFF) {
        ++m_pos;
        return 0;
    }
    if (b == 0xF8) {
        if (Remaining() < 9) Fail();
        std::uint64_t v = 0;
        for (int i = 1; i <= 8; ++i) v = (v << 8) | m_chunk[static_cast<std::size_t>(m_pos + i)];
        m_pos += 9;
        return static_cast<std::int64_t>(v);
    }
    int length;
    if (b < 0x80)
        length = 1;
    else if (b < 0xC0)
        length = 2;
    else if (b < 0xE0)
        length = 3;
    else if (b < 0xF0)
        length = 4;
    else if (b < 0xF8)
        length = 5;
    else
        Fail();  // 0xF9 to 0xFE
    if (Remaining() < length) Fail();
    std::uint64_t v = 0;
    for (int i = 0; i < length; ++i) v = (v << 8) | m_chunk[static_cast<std::size_t>(m_pos + i)];
    m_pos += length;
    // Sign-extend from bit 7n-1: the length prefix falls away.
    const int bits = 7 * length;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    v &= mask;
    if ((v >> (bits - 1)) & 1) v |= ~mask;
    return static_cast<std::int64_t>(v);
}

std::int32_t Bb2DescReader::ReadInt32()
{
    const std::int64_t v = ReadInt();
    if (v < INT32_MIN || v > INT32_MAX) Fail();
    return static_cast<std::int32_t>(v);
}

std::uint32_t Bb2DescReader::ReadUInt32()
{
    const std::int64_t v = ReadInt();
    if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX)) Fail();
    return static_cast<std::uint32_t>(v);
}

std::int32_t Bb2DescReader::ReadCount(std::int32_t minBytesEach)
{
    const std::int32_t n = ReadInt32();
    if (n < 0) Fail();
    if (minBytesEach > 0 && n > Remaining() / minBytesEach) Fail();
    return n;
}

std::string Bb2DescReader::ReadString()
{
    if (m_pos < 0 || m_pos >= Size()) Fail();
    const auto* start = m_chunk.data() + m_pos;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, static_cast<std::size_t>(Remaining())));
    if (nul == nullptr) Fail();
    std::string text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
    m_pos += static_cast<std::int32_t>(text.size()) + 1;
    return text;
}

std::uint8_t Bb2DescReader::ReadByte()
{
    if (m_pos < 0 || m_pos >= Size()) Fail();
    return m_chunk[static_cast<std::size_t>(m_pos++)];
}

std::int32_t Bb2DescReader::ReadRecordHeader(std::uint8_t tag)
{
    const std::uint8_t t = ReadByte();
    const std::int32_t length = ReadInt32();
    if (t != tag || length < 0 || length > Remaining()) Fail();
    return m_pos + length;
}

void Bb2DescReader::EndRecord(std::int32_t end)
{
    if (m_pos > end) Fail();
    m_pos = end;
}

namespace {

// One part of a date-time text: its characters read as a decimal number, with leading blanks and
// a sign allowed; false when no digit follows them.
bool Bb2DatePart(const std::string& text, std::size_t from, std::size_t length, std::int32_t& out)
{
    std::size_t i = from;
    const std::size_t end = from + length;
    while (i < end && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= end || std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    std::int32_t v = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i])) != 0) v = v * 10 + (text[i++] - '0');
    out = negative ? -v : v;
    return true;
}

}  // namespace

void Bb2DescReader::ReadDateTime(std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                                 std::int32_t& minute)
{
    const std::string text = ReadString();
    if (text.size() < 16) Fail();
    if (!Bb2DatePart(text, 0, 4, year) || !Bb2DatePart(text, 5, 2, month) || !Bb2DatePart(text, 8, 2, day) ||
        !Bb2DatePart(text, 11, 2, hour) || !Bb2DatePart(text, 14, 2, minute))
        Fail();
}

void Bb2DescReader::ExtractSection(std::uint8_t id, std::vector<std::uint8_t>& out)
{
    if (Size() <= 4) Fail();
    m_pos = 4;
    while (m_pos < Size()) {
        const std::uint8_t section = ReadByte();
        const std::int32_t length = ReadInt32();
        if (length < 0 || length > Remaining()) Fail();
        if (section == id) {
            out.assign(m_chunk.begin() + m_pos, m_chunk.begin() + m_pos + length);
            return;
        }
        m_pos += length;
    }
    Fail();
}

}  // namespace Zqapi
