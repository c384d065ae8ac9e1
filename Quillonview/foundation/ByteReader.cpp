#include "Quillonview/foundation/ByteReader.h"

#include <stdexcept>

ByteReader ByteReader::CreateReader(std::int32_t n) const
{
    // Compare counts, not pointers: a pointer formed past the end of the range is already undefined.
    if (n < 0 || static_cast<std::size_t>(n) > Remaining()) {
        throw std::invalid_argument("ByteReader::CreateReader not enough bytes left");
    }
    return ByteReader(m_current, m_current + n);
}

void ByteReader::ThrowOutOfBounds()
{
    throw OutOfBoundsException();
}
