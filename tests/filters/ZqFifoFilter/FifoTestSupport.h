#pragma once
// Transport streams for the FIFO filter's tests: the committed ffmpeg capture and the variants
// the tests derive from it.

#include "tests/FileBytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace FifoTest {

using Bytes = std::vector<std::uint8_t>;

// tests/fixtures/inputs/cbr-1m.ts: about two seconds of ffmpeg MPEG-2 video, 188-byte packets.
inline Bytes FfmpegTs()
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/inputs/cbr-1m.ts");
}

// The same packets as 204-byte packets whose 16 trailing bytes are not zero.
inline Bytes To204(const Bytes& ts)
{
    Bytes out;
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        out.insert(out.end(), ts.begin() + std::ptrdiff_t(at), ts.begin() + std::ptrdiff_t(at + 188));
        for (int i = 0; i < 16; ++i)
            out.push_back(std::uint8_t(0xA0 + i));
    }
    return out;
}

// Bytes that hold no sync byte.
inline Bytes Garbage(std::size_t n, std::uint32_t seed = 1)
{
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = std::uint8_t(seed >> 16);
        if (b == 0x47)
            b = 0x46;
    }
    return out;
}

}  // namespace FifoTest
