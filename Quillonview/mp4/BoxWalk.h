#pragma once
// The child walk of the containers that read their children on their own reader.

#include "Quillonview/mp4/Box.h"

namespace Mp4 {

// The walk shared by the containers: the children are read on the container's own reader for
// as long as the container is not used up and a header fits; `read` returns false for a child
// it does not take, which is then passed over by its size.
template <class ReadChild>
inline void WalkChildren(Box& box, ByteReader& reader, ReadChild read)
{
    const std::int64_t noted = static_cast<std::int64_t>(reader.Remaining());
    box.Box::Parse(reader);
    while (static_cast<std::int64_t>(reader.Remaining()) > noted - static_cast<std::int64_t>(box.m_size) &&
           reader.Remaining() >= 8) {
        const Box child(reader);
        if (!read(child)) {
            SkipBox(reader, child.m_size);
        }
    }
}

}  // namespace Mp4
