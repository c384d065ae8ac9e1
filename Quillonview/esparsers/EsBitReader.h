#pragma once
// The reads the video parsers build on the plain MSB-first bit reader: Exp-Golomb codes, flags,
// and fields of 32 bits, which the reader refuses in one piece and so are read as two halves.
// Every read gives -1 once the data has ended, as the reader does.

#include "Quillonview/foundation/BitReader.h"

#include <cstdint>

namespace EsBits {

// A 32-bit field, read as two 16-bit halves; -1 when either half is missing. The value is the
// field's bit pattern taken as a signed 32-bit number (so all ones also reads as -1).
inline std::int32_t Read32(BitReader& r)
{
    const std::int32_t hi = r.ReadBits(16);
    const std::int32_t lo = r.ReadBits(16);
    if (hi < 0 || lo < 0) {
        return -1;
    }
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(hi) << 16) | static_cast<std::uint32_t>(lo));
}

// ue(v): n leading zero bits, a 1, then n bits. More than 31 leading zeros (only corrupt data has
// them) and running out of data both give -1, so that no loop count can come from such a value.
inline std::int32_t ReadUe(BitReader& r)
{
    std::int32_t zeros = 0;
    for (;;) {
        const std::int32_t bit = r.ReadBits(1);
        if (bit < 0) {
            return -1;
        }
        if (bit == 1) {
            break;
        }
        if (++zeros > 30) {
            return -1;
        }
    }
    if (zeros == 0) {
        return 0;
    }
    const std::int32_t rest = r.ReadBits(zeros);
    if (rest < 0) {
        return -1;
    }
    return static_cast<std::int32_t>((1u << zeros) - 1u + static_cast<std::uint32_t>(rest));
}

// se(v), mapped from the ue(v) code number k: (-1)^(k+1) * ceil(k / 2). -1 code gives 0 and ok false.
inline std::int32_t ReadSe(BitReader& r, bool& ok)
{
    const std::int32_t k = ReadUe(r);
    ok = k >= 0;
    if (k <= 0) {
        return 0;
    }
    const std::int32_t magnitude = (k + 1) / 2;
    return (k & 1) ? magnitude : -magnitude;
}

// Skips n bits (n may exceed the widest single read); false when the data ends first.
inline bool Skip(BitReader& r, std::int64_t n)
{
    while (n > 0) {
        const std::int32_t step = n > 24 ? 24 : static_cast<std::int32_t>(n);
        if (r.ReadBits(step) < 0) {
            return false;
        }
        n -= step;
    }
    return true;
}

// Bits not yet read.
inline std::int64_t BitsLeft(const BitReader& r)
{
    if (r.m_current >= r.m_end) {
        return 0;
    }
    return (r.m_end - r.m_current - 1) * 8 + r.m_bitsLeft;
}

// Moves to the next byte boundary.
inline void Align(BitReader& r)
{
    if (r.m_bitsLeft != 8 && r.m_current < r.m_end) {
        ++r.m_current;
        r.m_bitsLeft = 8;
    }
}

}  // namespace EsBits
