#pragma once
// The child-box lookup: when the next box in the reader has one of the codes a box class
// accepts (its kCodes), the target is reset to a new object and parsed from the reader;
// otherwise nothing is read and the target stays as it was.

#include "Quillonview/mp4/Box.h"

#include <algorithm>

namespace Mp4 {

template <class T>
bool TryParseBox(ByteReader& reader, T& target)
{
    if (reader.Remaining() < 8) {
        return false;
    }
    const Box next(reader);
    if (std::find(T::kCodes.begin(), T::kCodes.end(), next.m_type) == T::kCodes.end()) {
        return false;
    }
    target = T();
    target.Parse(reader);
    return true;
}

// True when at least 8 bytes are left and the next box has the code `type`.
bool NextBoxIs(const ByteReader& reader, std::uint32_t type);

}  // namespace Mp4
