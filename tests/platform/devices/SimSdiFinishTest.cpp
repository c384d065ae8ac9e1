// What a simulated SDI transmitter adds to a frame before it goes out, finished row by row (what
// the frame-memory card does after each write, in whatever pieces) and finished whole (what the
// ring transmitters do, a bit at a time): the same words. The frame's blanking carries a packet
// a stream with a wrong checksum on every row, its picture lines random samples, and its timing
// references, line numbers and CRC words garbage the finishing must replace.

#include <gtest/gtest.h>

#include "platform/devices/SimSdiSignal.h"

#include <cstdint>
#include <vector>

namespace SimSdiFinishTestLocal {

using namespace Platform::Devices;

std::vector<std::uint16_t> Unfinished(const SimSdiRaster& r, std::uint32_t seed)
{
    std::vector<std::uint16_t> f;
    SimSdiBlankFrame(r, f);
    const bool hd = r.m_Streams == 2;
    const std::int32_t perLine = r.WordsPerLine(), blanking = r.BlankingWords();
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (std::int32_t j = 0; j < r.m_Lines; ++j) {
        std::uint16_t* w = f.data() + std::int64_t(j) * perLine;
        // Timing references, line numbers and CRCs (HD: the first 16 words and the last 8 of the
        // blanking; SD: 4 and 4) all wrong.
        const std::int32_t head = hd ? 16 : 4, tail = hd ? 8 : 4;
        for (std::int32_t i = 0; i < head; ++i)
            w[i] = std::uint16_t(next() & 0x3FF);
        for (std::int32_t i = blanking - tail; i < blanking; ++i)
            w[i] = std::uint16_t(next() & 0x3FF);
        // A packet of three user words, its checksum wrong, in each stream of the blanking.
        const std::uint16_t packet[10] = {0x000, 0x3FF, 0x3FF, 0x161, 0x101, 0x203,
                                          std::uint16_t(0x100 | (next() & 0xFF)), 0x2AA, 0x155, 0x3FF};
        for (std::int32_t s = 0; s < (hd ? 2 : 1); ++s)
            for (std::int32_t k = 0; k < 10; ++k)
                w[hd ? head + 2 * k + s : head + k] = packet[k];
        if (SimSdiRasterActive(r, SimSdiRasterLine(r, j)))
            for (std::int32_t i = blanking; i < perLine; ++i)
                w[i] = std::uint16_t(4 + next() % 1016);
    }
    return f;
}

TEST(SimSdiFinish, RowsFinishedInAnyPiecesEqualTheWholeFrameFinished)
{
    struct Case {
        const char* name;
        std::int32_t code;
    };
    const Case cases[] = {{"1080i50", 67}, {"1080p50 level B", 57}, {"720p50", 85}, {"625i50", 89}, {"525i59", 88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSdiRaster r;
        ASSERT_TRUE(SimSdiRasterOf(c.code, r));
        const std::vector<std::uint16_t> unfinished = Unfinished(r, std::uint32_t(c.code));
        std::vector<std::uint16_t> want = unfinished;
        SimSdiFinishFrame(r, want);
        ASSERT_NE(want, unfinished);

        std::vector<std::uint16_t> whole = unfinished;
        SimSdiFinishRows(r, whole, 0, r.m_Lines, true);
        EXPECT_EQ(whole, want);

        // From a row near the end round to the rows before it, in three pieces of odd sizes.
        std::vector<std::uint16_t> pieces = unfinished;
        const std::int32_t a = r.m_Lines - 7, b = 13;
        SimSdiFinishRows(r, pieces, a, 7 + b, true);
        SimSdiFinishRows(r, pieces, b, 5, true);
        SimSdiFinishRows(r, pieces, b + 5, a - b - 5, true);
        EXPECT_EQ(pieces, want);
    }
}

}  // namespace SimSdiFinishTestLocal
