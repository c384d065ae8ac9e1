/*
 * Reads the brands of a file type or segment type box, taking the list's length from the box size.
 */
#include "Quillonview/mp4/FileType.h"

namespace Mp4 {

void FileType::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    Box::Parse(reader);
    m_majorBrand = reader.ReadUInt32();
    m_minorVersion = reader.ReadUInt32();
    const std::int64_t left = BytesLeftInBox(*this, reader, start);
    if (left < 4) {
        return;
    }
    // Rounds down: 10 bytes left give 2 brands, and the last 2 bytes stay unread.
    const std::int64_t count = left / 4;
    if (static_cast<std::uint64_t>(count) * 4 > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    reader.Read(m_compatibleBrands, static_cast<std::size_t>(count));
}

}  // namespace Mp4
