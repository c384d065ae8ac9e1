/*
 * Runs the plain pixel-line kernels on small inputs and compares their output bytes with values
 * worked out by hand or rebuilt symbol by symbol. Each test packs 10-bit symbols or writes raw
 * bytes, passes planes to a kernel as pointer and symbol count, and reads the result back from a
 * guarded buffer. Some tests feed one kernel's output to its inverse, so the order of their calls
 * matters. The blanking and V210 piece kernels also take a start position and return the next one,
 * which lets a line be processed in parts. The blanking tests run the reference level as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "PxCnvTestUtil.h"

namespace PxCnvPlainKernelTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

// Non-zero, so a stray zero byte written past a line shows up as well as stray pixel data.
constexpr std::uint8_t kCanary = 0xA5;

// A line buffer with canary bytes after its expected size.
struct Line {
    // The fill covers the 16 guard bytes too, so any fill other than kCanary makes TailIntact
    // false from the start. Inside the initialisers, size is the parameter, not the member.
    explicit Line(std::size_t size, std::uint8_t fill = kCanary) : bytes(size + 16, fill), size(size) {}
    std::uint8_t* data() { return bytes.data(); }
    // Leaves the guard bytes out, so a comparison with the expected bytes also checks the length.
    Bytes Used() const { return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)); }
    // Sees overruns of up to 16 bytes; a write further out lies outside the vector.
    bool TailIntact() const
    {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kCanary)
                return false;
        return true;
    }
    Bytes bytes;
    std::size_t size;
};

TEST(PxCnvPlain, ByteFixturesOfOnePixelPair)
{
    // Symbols are packed from the lowest bit up, four to five bytes. The last Y starts at bit 30:
    // 940 & 3 = 0 goes in the top of byte 3, and 940 >> 2 = 0xEB fills byte 4.
    Bytes uyvy = {0x00, 0x02, 0x01, 0x20, 0xEB};  // U 512, Y 64, V 512, Y 940
    ASSERT_EQ(Unpack10(uyvy.data(), 4), (std::vector<std::uint32_t>{512, 64, 512, 940}));

    // Two symbols are 20 bits and need 3 bytes; one symbol is 10 bits and needs 2.
    Line y(3), u(2), v(2);
    Call(Plain(PxCnvId::Uyvy10_Yuv422P10), {{uyvy.data(), 4}}, {{y.data(), 2}, {u.data(), 1}, {v.data(), 1}});
    // 64 | 940 << 10 is 0xEB040, stored low byte first; the top four bits of the last byte stay
    // zero.
    EXPECT_EQ(y.Used(), (Bytes{0x40, 0xB0, 0x0E}));
    EXPECT_EQ(u.Used(), (Bytes{0x00, 0x02}));
    EXPECT_EQ(v.Used(), (Bytes{0x00, 0x02}));
    EXPECT_TRUE(y.TailIntact() && u.TailIntact() && v.TailIntact());

    Line y2(3), c(3);
    Call(Plain(PxCnvId::Uyvy10_Yuv422P2_10), {{uyvy.data(), 4}}, {{y2.data(), 2}, {c.data(), 2}});
    EXPECT_EQ(y2.Used(), (Bytes{0x40, 0xB0, 0x0E}));
    EXPECT_EQ(c.Used(), (Bytes{0x00, 0x02, 0x08}));

    Line yuyv(5);
    Call(Plain(PxCnvId::Uyvy10_Yuyv10), {{uyvy.data(), 4}}, {{yuyv.data(), 4}});
    // Luma now leads each pair: 64, 512, 940, 512.
    EXPECT_EQ(yuyv.Used(), (Bytes{0x40, 0x00, 0xC8, 0x3A, 0x80}));

    // And back to the same line from each layout.
    Line back(5);
    // These inputs are the outputs of the calls above, so a wrong split can fail here too.
    Call(Plain(PxCnvId::Yuv422P10_Uyvy10), {{y.data(), 2}, {u.data(), 1}, {v.data(), 1}}, {{back.data(), 4}});
    EXPECT_EQ(back.Used(), uyvy);
    Line back2(5);
    Call(Plain(PxCnvId::Yuv422P2_10_Uyvy10), {{y2.data(), 2}, {c.data(), 2}}, {{back2.data(), 4}});
    EXPECT_EQ(back2.Used(), uyvy);
    Line back3(5);
    Call(Plain(PxCnvId::Yuyv10_Uyvy10), {{yuyv.data(), 4}}, {{back3.data(), 4}});
    EXPECT_EQ(back3.Used(), uyvy);
    EXPECT_TRUE(back.TailIntact() && back2.TailIntact() && back3.TailIntact());
}

TEST(PxCnvPlain, WidthConvertersKnownValues)
{
    Bytes in10 = Pack10({1023, 514, 3});
    Line out8(3);
    Call(Plain(PxCnvId::Cnv10_8), {{in10.data(), 3}}, {{out8.data(), 3}});
    // The low two bits are dropped without rounding: 514 >> 2 = 128 and 3 >> 2 = 0. Rounding would
    // take 1023 to 256, which does not fit a byte.
    EXPECT_EQ(out8.Used(), (Bytes{255, 128, 0}));
    EXPECT_TRUE(out8.TailIntact());

    Bytes in8 = {255, 128, 1};
    Line out10(4);
    Call(Plain(PxCnvId::Cnv8_10), {{in8.data(), 3}}, {{out10.data(), 3}});
    // Widening shifts left by two and leaves the new bits zero, so 255 becomes 1020, not 1023.
    EXPECT_EQ(Unpack10(out10.data(), 3), (std::vector<std::uint32_t>{1020, 512, 4}));
    EXPECT_EQ(out10.bytes[3] & 0xC0, 0);  // above the third symbol
    EXPECT_TRUE(out10.TailIntact());

    Line out16(2);
    Call(Plain(PxCnvId::Cnv10_16), {{in10.data(), 1}}, {{out16.data(), 1}});
    // The value is not scaled up to 16 bits: 1023 stays 0x03FF, low byte first.
    EXPECT_EQ(out16.Used(), (Bytes{0xFF, 0x03}));

    // Five symbols are 50 bits: the 7th byte holds bits 48 and 49 only.
    Bytes words;
    for (int k = 0; k < 5; ++k) {
        words.push_back(0xFF);
        words.push_back(0x03);
    }
    Line packed(7);
    Call(Plain(PxCnvId::Cnv16_10), {{words.data(), 5}}, {{packed.data(), 5}});
    EXPECT_EQ(packed.bytes[6], 0x03);
    EXPECT_TRUE(packed.TailIntact());
}

TEST(PxCnvPlain, EveryTenBitValueThroughTheWidthConverters)
{
    std::vector<std::uint32_t> all(1024);
    for (std::uint32_t v = 0; v < 1024; ++v)
        all[v] = v;
    // 1024 symbols are 10240 bits, exactly 1280 bytes, so there are no spare bits to upset the
    // whole-buffer comparison below.
    Bytes packed = Pack10(all);
    Bytes words(2048), bytes8(1024);
    Line back16(packed.size()), back8(packed.size());
    Call(Plain(PxCnvId::Cnv10_16), {{packed.data(), 1024}}, {{words.data(), 1024}});
    // Reads the words made by the call before it; the 8-bit pair below depends on its order in the
    // same way.
    Call(Plain(PxCnvId::Cnv16_10), {{words.data(), 1024}}, {{back16.data(), 1024}});
    Call(Plain(PxCnvId::Cnv10_8), {{packed.data(), 1024}}, {{bytes8.data(), 1024}});
    Call(Plain(PxCnvId::Cnv8_10), {{bytes8.data(), 1024}}, {{back8.data(), 1024}});
    for (std::uint32_t v = 0; v < 1024; ++v) {
        ASSERT_EQ(words[2 * v] | (words[2 * v + 1] << 8), v);
        ASSERT_EQ(bytes8[v], v >> 2);
    }
    EXPECT_EQ(back16.Used(), packed);
    EXPECT_EQ(Unpack10(back8.data(), 1024)[1023], 1020u);
    // The trip through 8 bits loses the low two bits: 1021, 1022 and 1023 all come back as 1020.
    for (std::uint32_t v = 0; v < 1024; ++v)
        ASSERT_EQ(Get10(back8.data(), v), v & ~3u);
}

TEST(PxCnvPlain, WidthConvertersConvertEachInputPlane)
{
    Bytes a = Pack10({1, 2, 3, 4}), b = Pack10({1000, 999});
    Line wa(8), wb(4);
    // The output counts are 0 on purpose: each plane's length comes from its own input count, here
    // 4 and 2.
    Call(Plain(PxCnvId::Cnv10_16), {{a.data(), 4}, {b.data(), 2}}, {{wa.data(), 0}, {wb.data(), 0}});
    EXPECT_EQ(wa.Used(), (Bytes{1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(wb.Used(), (Bytes{0xE8, 0x03, 0xE7, 0x03}));
    EXPECT_TRUE(wa.TailIntact() && wb.TailIntact());
    // No input plane: nothing written.
    Line none(0);
    Call(Plain(PxCnvId::Cnv10_16), {}, {{none.data(), 4}});
    EXPECT_TRUE(none.TailIntact());
}

TEST(PxCnvPlain, Copy10CopiesTheBytesOfItsSymbols)
{
    // Three symbols are 30 bits, so four bytes are copied and the fifth must stay behind.
    Bytes in = {1, 2, 3, 0xFF, 5};
    Line out(4);
    Call(Plain(PxCnvId::Copy10), {{in.data(), 3}}, {{out.data(), 3}});
    EXPECT_EQ(out.Used(), (Bytes{1, 2, 3, 0xFF}));  // the bits above the last symbol come along
    EXPECT_TRUE(out.TailIntact());
}

TEST(PxCnvPlain, BlankByPhaseTable)
{
    // The phase is the start position within a group of four symbols, so the range begins at bit 2
    // * phase of the first byte. Only whole pairs are written, and ret is the phase after them:
    // phase 1 with n = 3 writes one pair and returns 3.
    struct Case {
        int phase, n;
        Bytes expected;  // bytes from p, 0xA5 where nothing may be written
        int ret;
    };
    // From phase 1 on, the first byte keeps its canary: the low bits of 512 that would land there
    // are all zero, so the kernel leaves the byte alone. At phase 1, 512 << 2 = 0x800 puts 0x08 in
    // the second byte.
    const Case cases[] = {
        {0, 4, {0x00, 0x02, 0x01, 0x20, 0x10, kCanary}, 0},
        {2, 2, {kCanary, 0x20, 0x10, kCanary}, 0},
        {1, 3, {kCanary, 0x08, 0x04, kCanary}, 3},
        {3, 2, {kCanary, 0x80, 0x40, 0x00, kCanary}, 1},
        {1, 1, {kCanary, kCanary, kCanary}, 1},
        {0, 0, {kCanary, kCanary}, 0},
    };
    // Every level writes the same bytes.
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference})
        for (const Case& c : cases) {
            // With size 0 the whole buffer is canary, and its 16 bytes hold even the longest
            // expected row.
            Line out(0);
            const std::int32_t ret =
                Call(FindKernel(PxCnvGetConverter(PxCnvId::Blank_Uyvy10), level), {}, {{out.data(), c.n}}, c.phase);
            EXPECT_EQ(ret, c.ret) << c.phase << "/" << c.n;
            EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + std::ptrdiff_t(c.expected.size())), c.expected)
                << "level " << int(level) << " " << c.phase << "/" << c.n;
        }
}

TEST(PxCnvPlain, BlankFillsARangeAndLeavesItsNeighbours)
{
    std::mt19937 rng(7);
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference})
    for (int start = 0; start < 8; ++start)
        for (int n : {2, 3, 6, 9, 40, 41}) {
            const int total = start + n + 6;
            std::vector<std::uint32_t> symbols(static_cast<std::size_t>(total));
            for (auto& s : symbols)
                s = rng() & 0x3FF;
            Bytes line = Pack10(symbols);
            // The writer of the symbols before the range leaves the bits above them zero.
            std::uint8_t* p = line.data() + start * 10 / 8;
            // Needed because the kernel does not clear a first byte it shares with earlier
            // symbols. For start 3 the range begins at bit 30, so the mask 0x3F keeps the six bits
            // of symbol 2; for start 4 the mask is 0.
            p[0] = std::uint8_t(p[0] & ((1u << (start * 10 % 8)) - 1));
            const std::int32_t ret =
                Call(FindKernel(PxCnvGetConverter(PxCnvId::Blank_Uyvy10), level), {}, {{p, n}}, start % 4);
            // An odd last symbol is not blanked: n = 41 gives 20 pairs, 40 symbols.
            const int pairs = n / 2;
            EXPECT_EQ(ret, (start + 2 * pairs) % 4);
            const auto got = Unpack10(line.data(), std::size_t(total));
            for (int i = 0; i < start; ++i) {
                ASSERT_EQ(got[std::size_t(i)], symbols[std::size_t(i)]) << start << "/" << n;
            }
            for (int i = 0; i < 2 * pairs; ++i) {
                ASSERT_EQ(got[std::size_t(start + i)], i % 2 ? 64u : 512u) << start << "/" << n << " " << i;
            }
            // The byte holding the end of the last pair is written whole (the symbol after it
            // starts from zero bits; callers OR it in); symbols starting after that byte stay.
            const int lastByte = ((start + 2 * pairs) * 10 - 1) / 8;
            for (int i = start + 2 * pairs; i < total; ++i) {
                // With start 1 and n = 2 the pair ends at bit 29, in byte 3. Symbol 3 starts at
                // bit 30 in that byte and is skipped; symbol 4 starts in byte 5 and must be
                // unchanged.
                if (i * 10 / 8 > lastByte) {
                    ASSERT_EQ(got[std::size_t(i)], symbols[std::size_t(i)]) << start << "/" << n << " " << i;
                }
            }
        }
}

// Every plain 4:2:2 kernel over lines of 0 to 40 symbols: the expected symbols, written from the
// first byte, zero bits above the last symbol, and nothing past the line.
TEST(PxCnvPlain, LayoutKernelsOverEveryShortLength)
{
    std::mt19937 rng(53);
    for (int n = 0; n <= 40; ++n) {
        std::vector<std::uint32_t> s(static_cast<std::size_t>(n));
        for (auto& v : s)
            v = rng() & 0x3FF;
        Bytes in = Pack10(s);
        auto packedSize = [](std::size_t k) { return (k * 10 + 7) / 8; };
        // A failed ASSERT here leaves only the lambda, so the test goes on with the next check.
        auto checkPacked = [&](Line& l, const std::vector<std::uint32_t>& want, const char* what) {
            ASSERT_EQ(l.size, packedSize(want.size())) << what << " n=" << n;
            EXPECT_EQ(Unpack10(l.data(), want.size()), want) << what << " n=" << n;
            // Whole groups of four end on a byte boundary and have no spare bits. The guard also
            // keeps l.size - 1 from wrapping on an empty line. Five symbols are 50 bits, so the
            // last byte shifted right by 2 must be zero.
            if (want.size() % 4) {
                EXPECT_EQ(l.bytes[l.size - 1] >> (want.size() * 10 % 8), 0) << what << " n=" << n;
            }
            EXPECT_TRUE(l.TailIntact()) << what << " n=" << n;
        };

        {  // three planes: whole groups of four
            std::vector<std::uint32_t> y, u, v;
            // A partial group is dropped: n = 7 gives two Y, one U and one V.
            for (int k = 0; k + 4 <= n; k += 4) {
                u.push_back(s[std::size_t(k)]);
                y.push_back(s[std::size_t(k + 1)]);
                v.push_back(s[std::size_t(k + 2)]);
                y.push_back(s[std::size_t(k + 3)]);
            }
            Line ly(packedSize(y.size())), lu(packedSize(u.size())), lv(packedSize(v.size()));
            Call(Plain(PxCnvId::Uyvy10_Yuv422P10), {{in.data(), n}}, {{ly.data(), 0}, {lu.data(), 0}, {lv.data(), 0}});
            checkPacked(ly, y, "P10 y");
            checkPacked(lu, u, "P10 u");
            checkPacked(lv, v, "P10 v");
            Line back(packedSize(y.size() * 2));
            // The luma count alone drives the merge; the chroma and output counts are left at 0.
            Call(Plain(PxCnvId::Yuv422P10_Uyvy10), {{ly.data(), std::int32_t(y.size())}, {lu.data(), 0}, {lv.data(), 0}},
                 {{back.data(), 0}});
            checkPacked(back, std::vector<std::uint32_t>(s.begin(), s.begin() + std::ptrdiff_t(y.size() * 2)), "P10 back");
        }
        {  // two planes: whole pairs
            std::vector<std::uint32_t> y, c;
            // Here a trailing pair does count: n = 7 gives three Y and three C, where the
            // three-plane split stops after four symbols.
            for (int k = 0; k + 2 <= n; k += 2) {
                c.push_back(s[std::size_t(k)]);
                y.push_back(s[std::size_t(k + 1)]);
            }
            Line ly(packedSize(y.size())), lc(packedSize(c.size()));
            Call(Plain(PxCnvId::Uyvy10_Yuv422P2_10), {{in.data(), n}}, {{ly.data(), 0}, {lc.data(), 0}});
            checkPacked(ly, y, "P2 y");
            checkPacked(lc, c, "P2 c");
            Line back(packedSize(y.size() * 2));
            Call(Plain(PxCnvId::Yuv422P2_10_Uyvy10), {{ly.data(), std::int32_t(y.size())}, {lc.data(), 0}},
                 {{back.data(), 0}});
            checkPacked(back, std::vector<std::uint32_t>(s.begin(), s.begin() + std::ptrdiff_t(y.size() * 2)), "P2 back");
        }
        {  // pair swap
            std::vector<std::uint32_t> w;
            for (int k = 0; k + 2 <= n; k += 2) {
                w.push_back(s[std::size_t(k + 1)]);
                w.push_back(s[std::size_t(k)]);
            }
            Line l(packedSize(w.size()));
            Call(Plain(PxCnvId::Uyvy10_Yuyv10), {{in.data(), n}}, {{l.data(), 0}});
            checkPacked(l, w, "swap");
        }
    }
}

TEST(PxCnvPlain, V210WordsAndBack)
{
    std::mt19937 rng(210);
    for (int n : {0, 1, 2, 3, 4, 5, 7, 12, 13, 25, 2560, 3840}) {
        std::vector<std::uint32_t> s(static_cast<std::size_t>(n));
        for (auto& v : s)
            v = rng() & 0x3FF;
        Bytes in = Pack10(s);
        // 1920 pixels fill 1280 words exactly; 1280 pixels take 854, the last with one symbol.
        const std::size_t words = n == 3840 ? 1280 : n == 2560 ? 854 : std::size_t(n + 2) / 3;
        Line v210(words * 4);
        Call(Plain(PxCnvId::Uyvy10_V210), {{in.data(), n}}, {{v210.data(), n}});
        EXPECT_TRUE(v210.TailIntact()) << n;
        // Walks every slot, including those past the last symbol, which must be zero. Symbol 7 is
        // in word 2, at byte 8, shifted by 10.
        for (std::size_t i = 0; i < words * 3; ++i) {
            std::uint32_t w;
            std::memcpy(&w, v210.data() + i / 3 * 4, 4);
            ASSERT_EQ(w >> 30, 0u) << n;
            ASSERT_EQ((w >> (10 * (i % 3))) & 0x3FF, i < s.size() ? s[i] : 0u) << n << " symbol " << i;
        }
        // Bits 30-31 of the input words are ignored on the way back.
        for (std::size_t w = 0; w < words; ++w)
            v210.bytes[w * 4 + 3] |= 0xC0;
        Line back(in.size());
        Call(Plain(PxCnvId::V210_Uyvy10), {{v210.data(), n}}, {{back.data(), n}});
        EXPECT_EQ(back.Used(), in) << n;
        EXPECT_TRUE(back.TailIntact()) << n;
    }
}

// Writes each word low byte first, whatever the byte order of the host.
Bytes Words(std::initializer_list<std::uint32_t> w)
{
    Bytes b;
    for (std::uint32_t x : w)
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(x >> (8 * i)));
    return b;
}

// The first argument takes the lowest ten bits: W(1, 2, 3) is 0x300801.
std::uint32_t W(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a | b << 10 | c << 20; }

TEST(PxCnvPlain, UnpackV210FromAnySlot)
{
    Bytes in = Words({W(1, 2, 3), W(4, 5, 6), W(7, 8, 9)});
    Line out(8);
    // The last argument is the slot of the first symbol to read, and the output count sets the
    // length. Four symbols from slot 1 are 2 to 5, and the next slot is (1 + 4) % 3 = 2.
    EXPECT_EQ(Call(Plain(PxCnvId::Unpack_V210), {{in.data(), 0}}, {{out.data(), 4}}, 1), 2);
    EXPECT_EQ(out.Used(), Words({W(2, 3, 4), W(5, 0, 0)}));
    EXPECT_TRUE(out.TailIntact());

    Line out2(12);
    EXPECT_EQ(Call(Plain(PxCnvId::Unpack_V210), {{in.data(), 0}}, {{out2.data(), 7}}, 2), 0);
    EXPECT_EQ(out2.Used(), Words({W(3, 4, 5), W(6, 7, 8), W(9, 0, 0)}));

    Line out3(8);
    EXPECT_EQ(Call(Plain(PxCnvId::Unpack_V210), {{in.data(), 0}}, {{out3.data(), 5}}, 0), 2);
    EXPECT_EQ(out3.Used(), Words({W(1, 2, 3), W(4, 5, 0)}));

    Line none(0);
    // An empty piece hands its slot back unchanged, so it can sit between others without losing
    // the position.
    EXPECT_EQ(Call(Plain(PxCnvId::Unpack_V210), {{in.data(), 0}}, {{none.data(), 0}}, 2), 2);
    EXPECT_TRUE(none.TailIntact());
}

TEST(PxCnvPlain, PackV210PiecesReadAsOneRun)
{
    Bytes first = Words({W(1, 2, 3), W(4, 0, 0)});
    Bytes second = Words({W(5, 6, 7), W(8, 9, 0)});
    Line out(12);
    EXPECT_EQ(Call(Plain(PxCnvId::Pack_V210), {{first.data(), 0}}, {{out.data(), 4}}, 0), 1);
    // Goes on at the second word, whose slot 0 already holds 4. The 4 must survive while 5 and 6
    // fill the other slots, and (1 + 5) % 3 = 0 says the run ends on a word boundary. The first
    // piece has to be packed before this one.
    EXPECT_EQ(Call(Plain(PxCnvId::Pack_V210), {{second.data(), 0}}, {{out.data() + 4, 5}}, 1), 0);
    EXPECT_EQ(out.Used(), Words({W(1, 2, 3), W(4, 5, 6), W(7, 8, 9)}));
    EXPECT_TRUE(out.TailIntact());

    Line none(0);
    EXPECT_EQ(Call(Plain(PxCnvId::Pack_V210), {{first.data(), 0}}, {{none.data(), 0}}, 1), 1);
    EXPECT_TRUE(none.TailIntact());
}

}  // namespace

}  // namespace PxCnvPlainKernelTestLocal
