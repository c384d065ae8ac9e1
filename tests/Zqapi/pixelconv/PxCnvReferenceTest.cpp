#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/SymbolPtr.h"

namespace PxCnvReferenceTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;
using namespace Zqapi::PixelConversions;

namespace {

TEST(SymbolPtr, PackedTenBitAddressing)
{
    Bytes line(8, 0);
    SymbolPtr10 p(line.data(), 6);
    p.Set(3, 0x3FF);  // bit 30: bits 14-15 of unit 1 and bits 0-7 of unit 2
    EXPECT_EQ(line, (Bytes{0, 0, 0, 0xC0, 0xFF, 0, 0, 0}));
    EXPECT_EQ(p.Get(3), 0x3FFu);
    EXPECT_EQ(p.Read(3), 0x3FFu);
    EXPECT_EQ(p.Get(2), 0u);
    EXPECT_EQ(p.Get(4), 0u);
    EXPECT_EQ(p.TotalBits(), 60);

    // Set changes nothing but the symbol's bits, in both units it touches.
    Bytes ones(8, 0xFF);
    SymbolPtr10 q(ones.data(), 6);
    q.Set(3, 0);
    EXPECT_EQ(ones, (Bytes{0xFF, 0xFF, 0xFF, 0x3F, 0x00, 0xFF, 0xFF, 0xFF}));
    q.Set(3, 0x2AA);
    EXPECT_EQ(q.Get(3), 0x2AAu);
    EXPECT_EQ(q.Get(2), 0x3FFu);
    EXPECT_EQ(q.Get(4), 0x3FFu);
}

TEST(SymbolPtr, GroupingsWithSpareBits)
{
    Bytes words(12, 0);
    SymbolPtr10 v(words.data(), 9, {30, 32});
    EXPECT_EQ(v.BitAddress(2), 20);
    EXPECT_EQ(v.BitAddress(3), 32);  // never 30
    EXPECT_EQ(v.TotalBits(), 96);
    for (int i = 0; i < 9; ++i)
        v.Set(i, std::uint32_t(100 + i));
    std::uint32_t w1;
    std::memcpy(&w1, words.data() + 4, 4);
    EXPECT_EQ(w1, 103u | 104u << 10 | 105u << 20);

    Bytes w16 = {0x34, 0x12, 0xFF, 0xFF};
    SymbolPtr16 s(w16.data(), 2);
    EXPECT_EQ(s.Get(0), 0x1234u);
    Bytes b8 = {7, 9};
    SymbolPtr8 e(b8.data(), 2);
    e.Set(1, 0x1FF);
    EXPECT_EQ(b8, (Bytes{7, 0xFF}));
}

TEST(SymbolPtr, LastSymbolOfAnOddLengthLineStaysInside)
{
    // Five symbols are 7 bytes; the last symbol's 16-bit unit would reach an eighth.
    Bytes line(8, 0xA5);
    SymbolPtr10 p(line.data(), 5);
    p.Set(4, 0x3FF);
    EXPECT_EQ(p.Get(4), 0x3FFu);
    EXPECT_EQ(line[7], 0xA5);
}

// One converter as a test sees it: the byte length of each plane's line and the counts the kernel
// is given, both from the driving count n.
struct Shape {
    PxCnvId id;
    std::vector<std::function<std::size_t(int)>> inBytes;
    std::vector<std::function<std::size_t(int)>> outBytes;
    bool countOnOutput;  // Pack_V210 and Unpack_V210 count by output plane 0
};

std::size_t P10(int n) { return std::size_t(10 * n + 7) / 8; }
std::size_t Words(int n) { return std::size_t(n + 2) / 3 * 4; }

std::vector<Shape> Shapes()
{
    auto p10 = [](int n) { return P10(n); };
    auto half10 = [](int n) { return P10(n / 2); };
    auto quarter10 = [](int n) { return P10(n / 4); };
    auto twice10 = [](int n) { return P10(2 * n); };
    auto w16 = [](int n) { return std::size_t(2 * n); };
    auto b8 = [](int n) { return std::size_t(n); };
    auto v210 = [](int n) { return Words(n); };
    auto v210in = [](int n) { return Words(n + 2); };
    return {
        {PxCnvId::Cnv8_10, {b8}, {p10}, false},
        {PxCnvId::Cnv10_8, {p10}, {b8}, false},
        {PxCnvId::Cnv10_16, {p10}, {w16}, false},
        {PxCnvId::Cnv16_10, {w16}, {p10}, false},
        {PxCnvId::Copy10, {p10}, {p10}, false},
        {PxCnvId::Uyvy10_Yuyv10, {p10}, {p10}, false},
        {PxCnvId::Uyvy10_Yuv422P10, {p10}, {half10, quarter10, quarter10}, false},
        {PxCnvId::Uyvy10_Yuv422P2_10, {p10}, {half10, half10}, false},
        {PxCnvId::Yuv422P10_Uyvy10, {p10, half10, half10}, {twice10}, false},
        {PxCnvId::Yuv422P2_10_Uyvy10, {p10, p10}, {twice10}, false},
        {PxCnvId::Uyvy10_V210, {p10}, {v210}, false},
        {PxCnvId::V210_Uyvy10, {v210}, {p10}, false},
        {PxCnvId::Unpack_V210, {v210in}, {v210}, true},
        {PxCnvId::Pack_V210, {v210}, {v210in}, true},
    };
}

struct KernelRun {
    std::vector<Bytes> outs;
    std::int32_t ret;
};

KernelRun RunKernel(PxCnvKernel kernel, const Shape& s, int n, std::int32_t state, const std::vector<Bytes>& ins,
              std::uint8_t fill)
{
    KernelRun r;
    PxCnvKernelArgs a;
    a.numInputs = std::int64_t(ins.size());
    std::vector<Bytes> inCopies = ins;
    for (std::size_t k = 0; k < ins.size(); ++k) {
        a.inputs[k].numLines = 1;
        a.inputs[k].lines[0] = inCopies[k].data();
        a.inputs[k].numSymbols = s.countOnOutput ? 0 : n;
    }
    a.numOutputs = std::int64_t(s.outBytes.size());
    for (std::size_t k = 0; k < s.outBytes.size(); ++k)
        r.outs.emplace_back(s.outBytes[k](n) + 8, fill);
    for (std::size_t k = 0; k < r.outs.size(); ++k) {
        a.outputs[k].numLines = 1;
        a.outputs[k].lines[0] = r.outs[k].data();
        a.outputs[k].numSymbols = s.countOnOutput ? n : 0;
    }
    a.state = state;
    r.ret = kernel(&a);
    for (std::size_t k = 0; k < r.outs.size(); ++k)
        for (std::size_t i = s.outBytes[k](n); i < r.outs[k].size(); ++i)
            EXPECT_EQ(r.outs[k][i], fill) << "written past output " << k << " of converter " << int(s.id) << " n=" << n;
    return r;
}

// The reference and plain levels give the same bytes wherever they convert the same symbols, the
// bits above a line's last symbol included.
TEST(PxCnvReference, SameBytesAsPlain)
{
    std::mt19937 rng(3);
    for (const Shape& s : Shapes()) {
        const PxCnvConverter& c = PxCnvGetConverter(s.id);
        PxCnvKernel plain = FindKernel(c, PxCnvCpuLevel::Plain);
        PxCnvKernel reference = FindKernel(c, PxCnvCpuLevel::Reference);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(reference, nullptr);
        for (int n = 0; n <= 40; ++n)
            for (std::int32_t state = 0; state < (s.countOnOutput ? 3 : 1); ++state) {
                if (s.id == PxCnvId::Uyvy10_Yuv422P2_10 && n % 4 >= 2)
                    continue;  // the reference level leaves a trailing U, Y pair (checked below)
                std::vector<Bytes> ins;
                for (const auto& bytes : s.inBytes) {
                    Bytes b(bytes(n) + 8);
                    for (auto& x : b)
                        x = std::uint8_t(rng());
                    // 16-bit words and V210 words hold 10-bit values; spare bits are zero.
                    if (s.id == PxCnvId::Cnv16_10)
                        for (std::size_t i = 1; i < b.size(); i += 2)
                            b[i] &= 3;
                    if (s.id == PxCnvId::V210_Uyvy10 || s.id == PxCnvId::Unpack_V210 || s.id == PxCnvId::Pack_V210)
                        for (std::size_t i = 3; i < b.size(); i += 4)
                            b[i] &= 0x3F;
                    ins.push_back(b);
                }
                // The V210 pieces go on filling a word begun before them, whose free slots they
                // take as zero; every other output starts from bytes that are not.
                const std::uint8_t fill = s.countOnOutput ? 0 : 0x5A;
                const KernelRun p = RunKernel(plain, s, n, state, ins, fill);
                const KernelRun r = RunKernel(reference, s, n, state, ins, fill);
                EXPECT_EQ(p.ret, r.ret) << int(s.id) << " n=" << n;
                for (std::size_t k = 0; k < p.outs.size(); ++k)
                    ASSERT_EQ(p.outs[k], r.outs[k]) << "converter " << int(s.id) << " plane " << k << " n=" << n
                                                    << " state " << state;
            }
    }
}

// A line that ends inside a byte: every level that has a kernel writes the same last byte, its
// bits above the final symbol zero (Copy10: the input's), over an output that held 0xAA before.
TEST(PxCnvReference, EveryLevelEndsALineWithTheSameByte)
{
    struct Row {
        PxCnvId id;
        std::vector<Bytes> in;
        std::int32_t n;
        Bytes out;  // the whole output line
    };
    const Bytes words = {0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03};
    const std::vector<Row> rows = {
        // Chroma 63 and luma 35: the U, Y pair of the one pixel, 20 bits.
        {PxCnvId::Yuv422P2_10_Uyvy10, {Pack10({35}), Pack10({63})}, 1, {0x3F, 0x8C, 0x00}},
        // Five words of 1023: 50 bits, the seventh byte holds bits 48 and 49 only.
        {PxCnvId::Cnv16_10, {words}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}},
        {PxCnvId::Cnv8_10, {Bytes{0xFF}}, 1, {0xFC, 0x03}},
        // One pair swapped; the third symbol is not converted and its bits in byte 2 are zero.
        {PxCnvId::Uyvy10_Yuyv10, {Pack10({1, 2, 1023})}, 3, {0x02, 0x04, 0x00}},
        {PxCnvId::Yuyv10_Uyvy10, {Pack10({1, 2, 1023})}, 3, {0x02, 0x04, 0x00}},
        {PxCnvId::V210_Uyvy10, {Bytes{0xFF, 0x03, 0x00, 0x00}}, 1, {0xFF, 0x03}},
        // Copy10 copies whole bytes: the bits above the third symbol are the input's.
        {PxCnvId::Copy10, {Bytes{0x01, 0x08, 0x30, 0xF0}}, 3, {0x01, 0x08, 0x30, 0xF0}},
    };
    CpuFeatures cpu;
    DetectCpuFeatures(cpu);
    for (const Row& row : rows) {
        const PxCnvConverter& c = PxCnvGetConverter(row.id);
        int levels = 0;
        for (PxCnvCpuLevel level : {PxCnvCpuLevel::Reference, PxCnvCpuLevel::Plain, PxCnvCpuLevel::Ssse3,
                                    PxCnvCpuLevel::Sse41, PxCnvCpuLevel::Avx2}) {
            const PxCnvKernel kernel = FindKernel(c, level);
            if (!kernel || (level == PxCnvCpuLevel::Ssse3 && !cpu.m_HasSsse3) ||
                (level == PxCnvCpuLevel::Sse41 && !cpu.m_HasSse41) || (level == PxCnvCpuLevel::Avx2 && !cpu.m_HasAvx2))
                continue;
            ++levels;
            std::vector<Bytes> in = row.in;
            Bytes out(row.out.size() + 1, 0xAA);
            PxCnvKernelArgs a;
            InitColourCoefficients(a);
            a.numInputs = std::int64_t(in.size());
            for (std::size_t k = 0; k < in.size(); ++k)
                a.inputs[k] = {1, {in[k].data()}, row.n};
            a.numOutputs = 1;
            a.outputs[0] = {1, {out.data()}, row.n};
            kernel(&a);
            EXPECT_EQ(Bytes(out.begin(), out.end() - 1), row.out) << c.name << " level " << int(level);
            EXPECT_EQ(out.back(), 0xAA) << c.name << " level " << int(level) << " wrote past its line";
        }
        EXPECT_GE(levels, 2) << c.name;
    }
}

TEST(PxCnvReference, TwoPlaneSplitConvertsWholeGroupsOnly)
{
    Bytes in = Pack10({1, 2, 3, 4, 5, 6});
    Bytes y(4, 0), c(4, 0);
    Call(FindKernel(PxCnvGetConverter(PxCnvId::Uyvy10_Yuv422P2_10), PxCnvCpuLevel::Reference), {{in.data(), 6}},
         {{y.data(), 3}, {c.data(), 3}});
    EXPECT_EQ(Unpack10(y.data(), 3), (std::vector<std::uint32_t>{2, 4, 0}));
    EXPECT_EQ(Unpack10(c.data(), 3), (std::vector<std::uint32_t>{1, 3, 0}));
    Call(Plain(PxCnvId::Uyvy10_Yuv422P2_10), {{in.data(), 6}}, {{y.data(), 3}, {c.data(), 3}});
    EXPECT_EQ(Unpack10(y.data(), 3), (std::vector<std::uint32_t>{2, 4, 6}));
    EXPECT_EQ(Unpack10(c.data(), 3), (std::vector<std::uint32_t>{1, 3, 5}));
}

TEST(PxCnvReference, V210SlotCopiesDifferOnlyInSpareBits)
{
    // At slot 0 the plain level moves whole words, spare bits included; the reference writes them zero.
    Bytes in = {0x01, 0x00, 0x00, 0xC0, 0x02, 0x00, 0x00, 0xC0};
    Bytes plain(8, 0), reference(8, 0);
    Call(Plain(PxCnvId::Unpack_V210), {{in.data(), 0}}, {{plain.data(), 6}}, 0);
    Call(FindKernel(PxCnvGetConverter(PxCnvId::Unpack_V210), PxCnvCpuLevel::Reference), {{in.data(), 0}},
         {{reference.data(), 6}}, 0);
    EXPECT_EQ(plain, in);
    EXPECT_EQ(reference, (Bytes{0x01, 0, 0, 0, 0x02, 0, 0, 0}));
}

}  // namespace

}  // namespace PxCnvReferenceTestLocal
