/*
 * Reads box headers and holds the size checks that the box parsers share. A child header is peeked
 * on a copy of the reader, after which the child parses from its first byte or is passed over with
 * SkipBox. The lengths here come from the 32-bit size field and are held against the bytes left
 * before the reader moves or a table is sized.
 */
#include "Quillonview/mp4/Box.h"

#include "Quillonview/mp4/TryParseBox.h"

namespace Mp4 {

Box::Box(const ByteReader& reader)
{
    ByteReader copy = reader;
    Box::Parse(copy);
}

void Box::Parse(ByteReader& reader)
{
    m_size = reader.ReadUInt32();
    if (m_size == 0) {
        throw BoxEmptyException();
    }
    m_type = reader.ReadUInt32();
    if (m_size == 1) {
        m_largesize = reader.ReadUInt64();
    }
    if (m_type == FourCc("uuid")) {
        for (std::uint8_t& byte : m_usertype) {
            byte = reader.ReadUInt8();
        }
    }
}

std::uint32_t Box::HeaderSize() const
{
    // A plain header takes 8 bytes; a "uuid" box with a 64-bit size takes 8 + 8 + 16 = 32.
    return 8u + (m_size == 1 ? 8u : 0u) + (m_type == FourCc("uuid") ? 16u : 0u);
}

void FullBox::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    m_version = reader.ReadUInt8();
    m_flags = static_cast<std::uint32_t>(reader.ReadUInt(3));
}

std::int64_t BytesLeftInBox(const Box& box, const ByteReader& reader, const std::uint8_t* start)
{
    return static_cast<std::int64_t>(box.m_size) - (reader.Current() - start);
}

void SkipBox(ByteReader& reader, std::uint32_t size)
{
    if (size > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    reader.Skip(static_cast<std::int32_t>(size));
}

void CheckCount(std::uint64_t count, std::uint64_t bytesEach, const ByteReader& reader)
{
    // Dividing what is left, not multiplying the count, keeps a huge count from overflowing: with
    // 100 bytes left and 8 each, 12 entries pass and 13 throw.
    if (bytesEach == 0) {
        if (count > kMaxEntriesWithoutBytes) {
            throw OutOfBoundsException();
        }
    } else if (count > reader.Remaining() / bytesEach) {
        throw OutOfBoundsException();
    }
}

std::string ReadFixedText(const Box& box, ByteReader& reader, const std::uint8_t* start)
{
    const std::int64_t n = BytesLeftInBox(box, reader, start);
    if (n <= 0) {
        return {};
    }
    if (static_cast<std::uint64_t>(n) > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    std::string text(reinterpret_cast<const char*>(reader.Current()), static_cast<std::size_t>(n - 1));
    reader.Skip(static_cast<std::int32_t>(n));
    return text;
}

bool NextBoxIs(const ByteReader& reader, std::uint32_t type)
{
    // Fewer than 8 bytes answer false, but a size of 0 still throws BoxEmptyException.
    return reader.Remaining() >= 8 && Box(reader).m_type == type;
}

}  // namespace Mp4
