// What a simulated SDI transmitter adds to a frame before it goes out, finished row by row in
// whatever pieces (what the frame-memory card does after each write) and finished whole (what the
// ring transmitters do): the same words, with the HD line CRCs a bit-at-a-time CRC gives and the
// packets' checksums their words give. The frame's blanking carries a packet a stream with a
// wrong checksum on every row, its picture lines random samples, and its timing references, line
// numbers and CRC words garbage the finishing must replace.

#include <gtest/gtest.h>

#include "platform/devices/SimSdiSignal.h"
#include "tests/SdiLineCrc.h"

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

// Nine bits of a value as a word: bit 9 the complement of bit 8.
std::uint16_t NineBits(std::uint32_t value)
{
    value &= 0x1FF;
    return std::uint16_t(value | ((value & 0x100) != 0 ? 0 : 0x200));
}

// Each HD line's two CRCs, one a stream, cover the active words of the line before it on its
// link (two lines before in level B, the frame's last ones before its first), then its own EAV
// and line numbers; each comes as two words of nine bits, bit 9 the complement of bit 8.
void ExpectHdLineCrcs(const SimSdiRaster& r, const std::vector<std::uint16_t>& f)
{
    const std::int32_t perLine = r.WordsPerLine(), blanking = r.BlankingWords(), active = 2 * r.m_ActiveSamples;
    const std::int32_t chain = r.m_LevelB ? 2 : 1;
    std::int32_t wrong = 0;
    for (std::int32_t j = 0; j < r.m_Lines; ++j) {
        const std::uint16_t* w = f.data() + std::int64_t(j) * perLine;
        const std::uint16_t* before = f.data() + std::int64_t((j - chain + r.m_Lines) % r.m_Lines) * perLine;
        for (std::int32_t s = 0; s < 2; ++s) {
            std::uint32_t crc = 0;
            for (std::int32_t i = s; i < active; i += 2)
                crc = QvTest::SdiLineCrc(crc, before[blanking + i]);
            for (std::int32_t i = 0; i < 6; ++i)
                crc = QvTest::SdiLineCrc(crc, w[2 * i + s]);
            wrong += w[12 + s] != NineBits(crc) || w[14 + s] != NineBits(crc >> 9);
        }
    }
    EXPECT_EQ(wrong, 0) << "line CRCs of " << 2 * r.m_Lines << " wrong";
}

// Each row's packet (Unfinished) in each stream: its checksum the nine low bits of the sum of its
// words from the DID to the last user word, bit 9 the complement of bit 8.
void ExpectPacketChecksums(const SimSdiRaster& r, const std::vector<std::uint16_t>& f)
{
    const bool hd = r.m_Streams == 2;
    const std::int32_t perLine = r.WordsPerLine(), head = hd ? 16 : 4, streams = hd ? 2 : 1;
    std::int32_t wrong = 0;
    for (std::int32_t j = 0; j < r.m_Lines; ++j) {
        const std::uint16_t* w = f.data() + std::int64_t(j) * perLine;
        for (std::int32_t s = 0; s < streams; ++s) {
            const auto word = [&](std::int32_t k) { return w[head + streams * k + s]; };
            std::uint32_t sum = 0;
            for (std::int32_t k = 3; k < 9; ++k)
                sum += word(k) & 0x1FF;
            wrong += word(9) != NineBits(sum);
        }
    }
    EXPECT_EQ(wrong, 0) << "packet checksums wrong";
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
        ExpectPacketChecksums(r, want);
        if (r.m_Streams == 2)
            ExpectHdLineCrcs(r, want);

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
