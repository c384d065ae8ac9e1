#pragma once
// Copies the payload of a NAL unit without its emulation-prevention bytes (the 03 of each
// 00 00 03 in the unit as it stands in the stream) into a buffer that is kept and reused, so
// that only the units a parser reads are copied and the copy allocates only when a unit is
// larger than any before it.

#include <cstdint>
#include <vector>

namespace Ves {

// Appends the unescaped bytes of [begin, end) to `out` (cleared first), then `padding` bytes 0xFF.
inline void CopyNalPayload(const std::uint8_t* begin, const std::uint8_t* end, std::vector<std::uint8_t>& out,
                           int padding)
{
    out.clear();
    int zeros = 0;
    std::size_t copied = 0;
    for (const std::uint8_t* p = begin; p < end; ++p) {
        const std::uint8_t b = *p;
        if (b == 0x03 && zeros >= 2 && copied >= 2) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
        ++copied;
    }
    out.insert(out.end(), static_cast<std::size_t>(padding), 0xFF);
}

}  // namespace Ves
