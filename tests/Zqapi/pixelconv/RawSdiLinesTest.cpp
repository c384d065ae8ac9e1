/*
 * Checks the conversion between a raw SDI line and two separately packed 10-bit runs, in both
 * directions. Runs makes random symbols from a fixed seed, packs them and points the kernel
 * arguments at the result; the tests then compare the raw bytes with those symbols, bit by bit
 * where the line starts inside a byte. The phase is the bit of the first raw byte at which the
 * line begins. Raw planes are passed with a symbol count of 0, so the length of the line comes
 * from the two runs.
 */
#include <gtest/gtest.h>

#include <random>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/RawSdiLines.h"

namespace RawSdiLinesTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

// Two runs of random symbols, kept both as numbers and packed. The tests use run lengths that are
// multiples of 4, because 4 symbols fill exactly 5 bytes and a packed run then ends on a byte
// boundary.
struct Runs {
    Runs(int n0, int n1, unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int n : {n0, n1}) {
            std::vector<std::uint32_t> s(static_cast<std::size_t>(n));
            for (auto& v : s)
                v = rng() & 0x3FF;
            symbols.push_back(s);
            lines.push_back(Pack10(s));
        }
        // These pointers lead into the buffers held by lines, so a copy of a Runs object would
        // still point at the buffers of the original.
        for (int r = 0; r < 2; ++r)
            args[r] = {1, {lines[std::size_t(r)].data()}, std::int32_t(symbols[std::size_t(r)].size())};
    }
    std::vector<std::uint32_t> All() const
    {
        std::vector<std::uint32_t> all = symbols[0];
        all.insert(all.end(), symbols[1].begin(), symbols[1].end());
        return all;
    }
    std::vector<std::vector<std::uint32_t>> symbols;
    std::vector<Bytes> lines;
    PxCnvPlaneArgs args[2];
};

TEST(RawSdiLines, TenBitAtPhaseZeroIsAByteCopyOfEachRun)
{
    Runs runs(8, 12, 1);
    Bytes raw(25, 0xA5);
    PxCnvPlaneArgs out{1, {raw.data()}, 0};
    RawLineToSdi(RawSdiWidth::Bits10, 0, runs.args, out);
    // Joining the packed runs as bytes equals joining their symbols because the first run ends on
    // a byte: 8 symbols give 10 bytes, 12 give 15, together the 25 of raw.
    Bytes expected = runs.lines[0];
    expected.insert(expected.end(), runs.lines[1].begin(), runs.lines[1].end());
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 25), expected);
}

TEST(RawSdiLines, TenBitAtPhaseTwoKeepsTheBitsBelow)
{
    Runs runs(4, 4, 2);
    Bytes raw(11, 0);
    // Bits 0 and 1 lie below the phase and must survive, while the set bits above them must be
    // replaced by the first symbol.
    raw[0] = 0xFF;
    PxCnvPlaneArgs out{1, {raw.data()}, 0};
    RawLineToSdi(RawSdiWidth::Bits10, 2, runs.args, out);
    // The first symbol is split by the phase: its low 6 bits land in bits 2 to 7 of byte 0 and its
    // high 4 bits in bits 0 to 3 of byte 1.
    const std::uint32_t first = runs.symbols[0][0];
    EXPECT_EQ(raw[0] & 3, 3);
    EXPECT_EQ(raw[0] >> 2, int(first & 0x3F));
    EXPECT_EQ(raw[1] & 0x0F, int(first >> 6));
    // The whole line reads as one stream from bit 2.
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < 10; ++b) {
            const std::size_t bit = 2 + i * 10 + std::size_t(b);
            v |= std::uint32_t((raw[bit / 8] >> (bit % 8)) & 1) << b;
        }
        got.push_back(v);
    }
    EXPECT_EQ(got, runs.All());
    EXPECT_EQ(raw[10] >> 2, 0);  // above the last symbol
}

TEST(RawSdiLines, TenBitRoundTripsAtEveryPhaseAndReadsOnlyTheLine)
{
    for (int phase : {0, 2, 4, 6}) {
        Runs runs(16, 24, unsigned(phase) + 3);
        // 40 symbols make 400 bits: 50 bytes at phase 0, and 51 at the other phases, where the
        // line spills into one more byte.
        const std::size_t bytes = std::size_t(phase + 400 + 7) / 8;
        Bytes raw(bytes, 0);
        PxCnvPlaneArgs out{1, {raw.data()}, 0};
        RawLineToSdi(RawSdiWidth::Bits10, phase, runs.args, out);
        // The raw buffer holds exactly the line's bytes: a read past them is caught by the address
        // sanitizer.
        Bytes r0(20, 0), r1(30, 0);
        PxCnvPlaneArgs back[2] = {{1, {r0.data()}, 16}, {1, {r1.data()}, 24}};
        PxCnvPlaneArgs in{1, {raw.data()}, 0};
        RawLineFromSdi(RawSdiWidth::Bits10, phase, in, back);
        EXPECT_EQ(r0, runs.lines[0]) << phase;
        EXPECT_EQ(r1, runs.lines[1]) << phase;
    }
}

// Bit b of a byte buffer, LSB first.
int BitAt(const Bytes& b, std::size_t bit)
{
    return (b[bit / 8] >> (bit % 8)) & 1;
}

// Each direction against a bit-by-bit model of the raw stream, on buffers that hold exactly the
// line's bytes and start out with stale contents: short runs (no whole 64-bit word, one word) and an
// SD line's blanking and active runs.
TEST(RawSdiLines, TenBitLinesMatchTheBitStreamAtEveryPhase)
{
    const int sizes[][2] = {{4, 8}, {8, 4}, {28, 36}, {276, 1440}};
    for (int phase : {0, 2, 4, 6}) {
        for (const auto& sz : sizes) {
            SCOPED_TRACE(testing::Message() << "phase " << phase << " runs " << sz[0] << "+" << sz[1]);
            Runs runs(sz[0], sz[1], unsigned(phase * 100 + sz[0]));
            const auto all = runs.All();
            // At phase 6 with 4+8 symbols the line ends at bit 126, so it takes 16 bytes and
            // leaves 2 bits above it, which the writer must clear.
            const std::size_t endBit = std::size_t(phase) + 10 * all.size();
            const std::size_t lineBytes = (endBit + 7) / 8;

            Bytes raw(lineBytes, 0xA5);
            RawLineToSdi(RawSdiWidth::Bits10, phase, runs.args, {1, {raw.data()}, 0});
            for (int b = 0; b < phase; ++b)
                EXPECT_EQ(BitAt(raw, std::size_t(b)), (0xA5 >> b) & 1) << "kept bit " << b;
            bool same = true;
            for (std::size_t i = 0; i < all.size() && same; ++i)
                for (std::size_t b = 0; b < 10; ++b)
                    same = same && BitAt(raw, std::size_t(phase) + 10 * i + b) == int((all[i] >> b) & 1);
            EXPECT_TRUE(same) << "raw stream differs from the symbols";
            for (std::size_t bit = endBit; bit < 8 * lineBytes; ++bit)
                EXPECT_EQ(BitAt(raw, bit), 0) << "bit above the line " << bit;

            // The raw line as another writer left it: stale bits below the phase and above the end.
            Bytes stale(lineBytes, 0x5A);
            for (std::size_t i = 0; i < all.size(); ++i)
                for (std::size_t b = 0; b < 10; ++b) {
                    const std::size_t bit = std::size_t(phase) + 10 * i + b;
                    // Clears the one target bit before setting it, so the bits outside the line
                    // keep the 0x5A pattern and would show in the result if the reader let them
                    // in.
                    stale[bit / 8] = std::uint8_t((stale[bit / 8] & ~(1u << (bit % 8))) | (((all[i] >> b) & 1) << (bit % 8)));
                }
            Bytes r0(runs.lines[0].size(), 0xA5), r1(runs.lines[1].size(), 0xA5);
            PxCnvPlaneArgs back[2] = {{1, {r0.data()}, sz[0]}, {1, {r1.data()}, sz[1]}};
            RawLineFromSdi(RawSdiWidth::Bits10, phase, {1, {stale.data()}, 0}, back);
            EXPECT_EQ(r0, runs.lines[0]);
            EXPECT_EQ(r1, runs.lines[1]);
        }
    }
}

TEST(RawSdiLines, EightAndSixteenBitRawBuffers)
{
    Runs runs(4, 8, 9);
    Bytes raw8(12, 0xA5), raw16(24, 0xA5);
    RawLineToSdi(RawSdiWidth::Bits8, 0, runs.args, {1, {raw8.data()}, 0});
    RawLineToSdi(RawSdiWidth::Bits16, 0, runs.args, {1, {raw16.data()}, 0});
    const auto all = runs.All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // An 8-bit sample is the upper eight bits of the symbol: 0x3FF becomes 0xFF and 0x203
        // becomes 0x80.
        EXPECT_EQ(raw8[i], all[i] >> 2);
        // 16-bit samples hold the symbol unshifted, low byte first.
        EXPECT_EQ(std::uint32_t(raw16[2 * i] | raw16[2 * i + 1] << 8), all[i]);
    }
    Bytes a(5), b(10);
    PxCnvPlaneArgs back[2] = {{1, {a.data()}, 4}, {1, {b.data()}, 8}};
    RawLineFromSdi(RawSdiWidth::Bits16, 0, {1, {raw16.data()}, 0}, back);
    EXPECT_EQ(a, runs.lines[0]);
    EXPECT_EQ(b, runs.lines[1]);
    RawLineFromSdi(RawSdiWidth::Bits8, 0, {1, {raw8.data()}, 0}, back);
    // The two bits dropped by the 8-bit form come back as zero, so 0x3FF returns as 0x3FC. The
    // buffers still hold the exact symbols of the 16-bit pass, so those low bits must really be
    // overwritten.
    std::vector<std::uint32_t> narrowed;
    for (std::uint32_t v : runs.symbols[0])
        narrowed.push_back(v & ~3u);
    EXPECT_EQ(Unpack10(a.data(), 4), narrowed);
    EXPECT_EQ(RawSdiWidthOfFormat(0), RawSdiWidth::Bits8);
    EXPECT_EQ(RawSdiWidthOfFormat(1), RawSdiWidth::Bits10);
    EXPECT_EQ(RawSdiWidthOfFormat(2), RawSdiWidth::Bits16);
}

}  // namespace

}  // namespace RawSdiLinesTestLocal
