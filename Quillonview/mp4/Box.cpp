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

bool NextBoxIs(const ByteReader& reader, std::uint32_t type)
{
    return reader.Remaining() >= 8 && Box(reader).m_type == type;
}

}  // namespace Mp4
