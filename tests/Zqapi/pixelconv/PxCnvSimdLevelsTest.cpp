#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/pixelconv/PxCnvKernels.h"
#include "Zqapi/pixelconv/PxCnvTestUtil.h"

namespace PxCnvSimdLevelsTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;
namespace K = Zqapi::PixelConversions;
using L = PxCnvCpuLevel;

namespace {

// Line containers: bytes, packed 10-bit, 16-bit words, V210 words.
enum class W { B8, B10, B16, V210 };

std::size_t LineBytes(W w, std::int64_t n)
{
    switch (w) {
    case W::B8:
        return std::size_t(n);
    case W::B10:
        return std::size_t((10 * n + 7) / 8);
    case W::B16:
        return std::size_t(2 * n);
    default:
        return std::size_t((n + 2) / 3 * 4);
    }
}

struct PlaneSpec {
    W w;
    int lines;
    std::int32_t symbols;
};

struct Layout {
    std::vector<PlaneSpec> in, out;
};

bool HasLevel(L level)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (level == L::Reference || level == L::Plain)
        return true;
    return level == L::Ssse3 ? f.m_HasSsse3 : level == L::Sse41 ? f.m_HasSse41 : f.m_HasAvx2;
}

// An input line sits at the very end of a heap block of its own, `align` bytes into it, so that a
// read past it is a sanitizer fault. Output lines sit between 32 random canary bytes on each side,
// and both runs start from the same bytes, so a write outside a line or a difference in the bits
// above its last symbol shows in the comparison of the whole buffers.
struct Buffers {
    std::vector<std::unique_ptr<std::uint8_t[]>> inputs;
    std::vector<Bytes> outputs;
    PxCnvKernelArgs args;
};

constexpr std::size_t kCanary = 32;

void Build(const Layout& layout, int align, std::mt19937& rng, Buffers& b, const Buffers* inputsFrom)
{
    b.args = PxCnvKernelArgs();
    InitColourCoefficients(b.args);
    b.args.numInputs = std::int64_t(layout.in.size());
    b.args.numOutputs = std::int64_t(layout.out.size());
    std::size_t block = 0;
    for (std::size_t p = 0; p < layout.in.size(); ++p) {
        const PlaneSpec& s = layout.in[p];
        b.args.inputs[p].numLines = s.lines;
        b.args.inputs[p].numSymbols = s.symbols;
        for (int l = 0; l < s.lines; ++l, ++block) {
            const std::size_t bytes = LineBytes(s.w, s.symbols);
            std::unique_ptr<std::uint8_t[]> mem(new std::uint8_t[std::size_t(align) + bytes]);
            std::uint8_t* line = mem.get() + align;
            if (inputsFrom)
                std::memcpy(mem.get(), inputsFrom->inputs[block].get(), std::size_t(align) + bytes);
            else
                for (std::size_t k = 0; k < std::size_t(align) + bytes; ++k)
                    mem[k] = std::uint8_t(rng());
            // 16-bit inputs hold 10-bit values; the upper bits of the words stay random.
            b.args.inputs[p].lines[l] = line;
            b.inputs.push_back(std::move(mem));
        }
    }
    block = 0;
    for (std::size_t p = 0; p < layout.out.size(); ++p) {
        const PlaneSpec& s = layout.out[p];
        b.args.outputs[p].numLines = s.lines;
        b.args.outputs[p].numSymbols = s.symbols;
        for (int l = 0; l < s.lines; ++l, ++block) {
            if (inputsFrom) {
                b.outputs.push_back(inputsFrom->outputs[block]);
            } else {
                Bytes buf(2 * kCanary + std::size_t(align) + LineBytes(s.w, s.symbols));
                for (auto& c : buf)
                    c = std::uint8_t(rng());
                b.outputs.push_back(std::move(buf));
            }
            b.args.outputs[p].lines[l] = b.outputs.back().data() + kCanary + align;
        }
    }
}

// Runs `kernel` over a copy of the planes with the line pointers of one plane set replaced.
void CallOn(PxCnvKernel kernel, const PxCnvKernelArgs& a, std::initializer_list<PxCnvPlaneArgs> in,
            std::initializer_list<PxCnvPlaneArgs> out)
{
    PxCnvKernelArgs c = a;
    c.numInputs = std::int64_t(in.size());
    c.numOutputs = std::int64_t(out.size());
    int i = 0;
    for (const auto& p : in)
        c.inputs[i++] = p;
    i = 0;
    for (const auto& p : out)
        c.outputs[i++] = p;
    kernel(&c);
}

// Intermediate planes of the composed expectations.
struct Temp {
    std::vector<Bytes> mem;
    PxCnvPlaneArgs Plane(int lines, std::int32_t symbols)
    {
        PxCnvPlaneArgs p;
        p.numLines = lines;
        p.numSymbols = symbols;
        for (int l = 0; l < lines; ++l) {
            mem.emplace_back(std::size_t(2 * symbols + 16), 0);
            p.lines[l] = mem.back().data();
        }
        return p;
    }
};

PxCnvPlaneArgs OneLine(const PxCnvPlaneArgs& p, int line, std::int32_t symbols)
{
    PxCnvPlaneArgs r;
    r.numLines = 1;
    r.lines[0] = p.lines[line];
    r.numSymbols = symbols;
    return r;
}

// A width change applied line by line to the first `symbols` of each line of a plane.
void WidthEach(PxCnvKernel k, const PxCnvKernelArgs& a, const PxCnvPlaneArgs& in, const PxCnvPlaneArgs& out,
               std::int32_t symbols)
{
    for (int l = 0; l < in.numLines; ++l)
        CallOn(k, a, {OneLine(in, l, symbols)}, {OneLine(out, l, symbols)});
}

using Expect = std::function<void(PxCnvKernelArgs&)>;

struct Case {
    PxCnvId id;
    std::function<Layout(std::int32_t)> layout;
    Expect expect;  // the plain (or composed) result the level must equal
    bool rgb = false;
    Expect reference = nullptr;  // the reference level's, where it converts other symbols
};

Expect PlainOf(PxCnvId id)
{
    return [id](PxCnvKernelArgs& a) { Plain(id)(&a); };
}

// Planar outputs of the 4:2:2 fused converters: the 10-bit split, then the width change per plane.
Expect SplitThenWiden(PxCnvKernel split, PxCnvKernel widen, int planes, int unit)
{
    return [=](PxCnvKernelArgs& a) {
        Temp t;
        const std::int32_t n = a.inputs[0].numSymbols / unit * unit;
        PxCnvKernelArgs s = a;
        s.inputs[0].numSymbols = n;
        const std::int32_t counts[3] = {n / 2, planes == 3 ? n / 4 : n / 2, n / 4};
        for (int p = 0; p < planes; ++p)
            s.outputs[p] = t.Plane(a.outputs[p].numLines, counts[p]);
        split(&s);
        for (int p = 0; p < planes; ++p)
            WidthEach(widen, a, s.outputs[p], a.outputs[p], counts[p]);
    };
}

// Planar inputs of the fused converters: the width change per plane, then the 10-bit merge.
Expect NarrowThenMerge(PxCnvKernel narrow, PxCnvKernel merge)
{
    return [=](PxCnvKernelArgs& a) {
        Temp t;
        PxCnvKernelArgs s = a;
        for (int p = 0; p < a.numInputs; ++p) {
            s.inputs[p] = t.Plane(a.inputs[p].numLines, a.inputs[p].numSymbols);
            WidthEach(narrow, a, a.inputs[p], s.inputs[p], a.inputs[p].numSymbols);
        }
        merge(&s);
    };
}

// A 10-bit kernel on one line plane whose result is then widened or narrowed.
Expect ThenWiden(PxCnvKernel first, PxCnvKernel widen, std::function<std::int32_t(std::int32_t)> produced)
{
    return [=](PxCnvKernelArgs& a) {
        Temp t;
        PxCnvKernelArgs s = a;
        const std::int32_t m = produced(a.inputs[0].numSymbols);
        s.outputs[0] = t.Plane(a.outputs[0].numLines, m);
        first(&s);
        WidthEach(widen, a, s.outputs[0], a.outputs[0], m);
    };
}

Expect WidenThen(PxCnvKernel widen, PxCnvKernel then)
{
    return [=](PxCnvKernelArgs& a) {
        Temp t;
        PxCnvKernelArgs s = a;
        s.inputs[0] = t.Plane(a.inputs[0].numLines, a.inputs[0].numSymbols);
        WidthEach(widen, a, a.inputs[0], s.inputs[0], a.inputs[0].numSymbols);
        then(&s);
    };
}

Layout Planes(std::vector<PlaneSpec> in, std::vector<PlaneSpec> out) { return Layout{std::move(in), std::move(out)}; }

std::vector<Case> Cases()
{
    using I = PxCnvId;
    auto widthCase = [](I id, W from, W to) {
        return Case{id,
                    [=](std::int32_t n) { return Planes({{from, 1, n}, {from, 1, n / 3}}, {{to, 1, n}, {to, 1, n / 3}}); },
                    PlainOf(id)};
    };
    auto to3 = [](W w) {
        return [=](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{w, 1, n / 2}, {w, 1, n / 4}, {w, 1, n / 4}}); };
    };
    auto to2 = [](W w) { return [=](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{w, 1, n / 2}, {w, 1, n / 2}}); }; };
    auto from3 = [](W w) {
        return [=](std::int32_t n) { return Planes({{w, 1, n}, {w, 1, n / 2}, {w, 1, n / 2}}, {{W::B10, 1, 2 * n}}); };
    };
    auto from2 = [](W w) { return [=](std::int32_t n) { return Planes({{w, 1, n}, {w, 1, n}}, {{W::B10, 1, 2 * n}}); }; };
    auto to420 = [](W w) { return [=](std::int32_t n) { return Planes({{W::B10, 2, n}}, {{w, 2, n / 2}, {w, 1, n / 2}}); }; };
    auto from420 = [](W w) { return [=](std::int32_t n) { return Planes({{w, 2, n}, {w, 1, n}}, {{W::B10, 2, 2 * n}}); }; };
    auto same = [](W in, W out) { return [=](std::int32_t n) { return Planes({{in, 1, n}}, {{out, 1, n}}); }; };
    auto half = [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 1, n / 2}}); };

    return {
        widthCase(I::Cnv8_10, W::B8, W::B10),
        widthCase(I::Cnv10_8, W::B10, W::B8),
        widthCase(I::Cnv10_16, W::B10, W::B16),
        widthCase(I::Cnv16_10, W::B16, W::B10),
        widthCase(I::Copy10, W::B10, W::B10),
        {I::Blank_Uyvy10, [](std::int32_t n) { return Planes({}, {{W::B10, 1, n}}); }, PlainOf(I::Blank_Uyvy10)},
        {I::Uyvy10_Yuyv10, same(W::B10, W::B10), PlainOf(I::Uyvy10_Yuyv10)},
        {I::Yuyv10_Uyvy10, same(W::B10, W::B10), PlainOf(I::Yuyv10_Uyvy10)},
        {I::Uyvy10_Yuyv16, same(W::B10, W::B16),
         ThenWiden(K::PlainSwapPairs10, K::PlainCnv10To16, [](std::int32_t n) { return n / 2 * 2; })},
        {I::Uyvy10_Yuyv8, same(W::B10, W::B8),
         ThenWiden(K::PlainSwapPairs10, K::PlainCnv10To8, [](std::int32_t n) { return n / 2 * 2; })},
        {I::Uyvy10_Yuv422P10, to3(W::B10), PlainOf(I::Uyvy10_Yuv422P10)},
        {I::Uyvy10_Yuv422P16, to3(W::B16), SplitThenWiden(K::PlainUyvy10ToYuv422P10, K::PlainCnv10To16, 3, 4)},
        {I::Uyvy10_Yuv422P8, to3(W::B8), SplitThenWiden(K::PlainUyvy10ToYuv422P10, K::PlainCnv10To8, 3, 4)},
        // The reference level converts whole groups of four only: a trailing U, Y pair stays.
        {I::Uyvy10_Yuv422P2_10, to2(W::B10), PlainOf(I::Uyvy10_Yuv422P2_10), false,
         [](PxCnvKernelArgs& a) {
             PxCnvKernelArgs s = a;
             s.inputs[0].numSymbols = a.inputs[0].numSymbols / 4 * 4;
             Plain(I::Uyvy10_Yuv422P2_10)(&s);
         }},
        {I::Uyvy10_Yuv422P2_16, to2(W::B16), SplitThenWiden(K::PlainUyvy10ToYuv422P2_10, K::PlainCnv10To16, 2, 4)},
        {I::Uyvy10_Yuv422P2_8, to2(W::B8), SplitThenWiden(K::PlainUyvy10ToYuv422P2_10, K::PlainCnv10To8, 2, 4)},
        {I::Yuv422P10_Uyvy10, from3(W::B10), PlainOf(I::Yuv422P10_Uyvy10)},
        {I::Yuv422P16_Uyvy10, from3(W::B16), NarrowThenMerge(K::PlainCnv16To10, K::PlainYuv422P10ToUyvy10)},
        {I::Yuv422P8_Uyvy10, from3(W::B8), NarrowThenMerge(K::PlainCnv8To10, K::PlainYuv422P10ToUyvy10)},
        {I::Yuv422P2_10_Uyvy10, from2(W::B10), PlainOf(I::Yuv422P2_10_Uyvy10)},
        {I::Yuv422P2_16_Uyvy10, from2(W::B16), NarrowThenMerge(K::PlainCnv16To10, K::PlainYuv422P2_10ToUyvy10)},
        {I::Yuv422P2_8_Uyvy10, from2(W::B8), NarrowThenMerge(K::PlainCnv8To10, K::PlainYuv422P2_10ToUyvy10)},
        {I::Uyvy10_Yuv420P2_10, to420(W::B10), PlainOf(I::Uyvy10_Yuv420P2_10)},
        {I::Uyvy10_Yuv420P2_8, to420(W::B8), SplitThenWiden(K::PlainUyvy10ToYuv420P2_10, K::PlainCnv10To8, 2, 4)},
        {I::Yuv420P2_10_Uyvy10, from420(W::B10), PlainOf(I::Yuv420P2_10_Uyvy10)},
        {I::Yuv420P2_8_Uyvy10, from420(W::B8), NarrowThenMerge(K::PlainCnv8To10, K::PlainYuv420P2_10ToUyvy10)},
        {I::Uyvy10_V210, same(W::B10, W::V210), PlainOf(I::Uyvy10_V210)},
        {I::V210_Uyvy10, same(W::V210, W::B10), PlainOf(I::V210_Uyvy10)},
        {I::Uyvy10_Y10, half, PlainOf(I::Uyvy10_Y10)},
        {I::Y10_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 1, 2 * n}}); },
         PlainOf(I::Y10_Uyvy10)},
        {I::Rgb10_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 1, n / 6 * 4}}); },
         PlainOf(I::Rgb10_Uyvy10), true},
        {I::Uyvy10_Rgb10, [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 1, n / 4 * 6}}); },
         PlainOf(I::Uyvy10_Rgb10), true},
        {I::Uyvy10_Scale2, [](std::int32_t n) { return Planes({{W::B10, 2, n}}, {{W::B10, 1, n / 2}}); },
         PlainOf(I::Uyvy10_Scale2)},
        {I::Uyvy10_Scale4, [](std::int32_t n) { return Planes({{W::B10, 4, n}}, {{W::B10, 1, n / 4}}); },
         PlainOf(I::Uyvy10_Scale4)},
        {I::Demux4k_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 4, n / 4}}); },
         [](PxCnvKernelArgs& a) { K::ReferenceDemux4k(&a); }},
        {I::Demux4k_Uyvy16_Uyvy10, [](std::int32_t n) { return Planes({{W::B16, 1, n}}, {{W::B10, 4, n / 4}}); },
         WidenThen(K::PlainCnv16To10, K::ReferenceDemux4k)},
        {I::Mux4k_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 4, n / 4}}, {{W::B10, 1, n}}); },
         [](PxCnvKernelArgs& a) { K::ReferenceMux4k(&a); }},
        {I::Mux4k_Uyvy10_Uyvy16, [](std::int32_t n) { return Planes({{W::B10, 4, n / 4}}, {{W::B16, 1, n}}); },
         [](PxCnvKernelArgs& a) {
             Temp t;
             PxCnvKernelArgs s = a;
             s.outputs[0] = t.Plane(1, a.outputs[0].numSymbols);
             K::ReferenceMux4k(&s);
             WidthEach(K::PlainCnv10To16, a, s.outputs[0], a.outputs[0], a.outputs[0].numSymbols / 8 * 8);
         }},
        {I::Demux4k2si_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 1, n}}, {{W::B10, 2, n / 2}}); },
         [](PxCnvKernelArgs& a) { K::ReferenceDemux4k2si(&a); }},
        {I::Demux4k2si_Uyvy16_Uyvy10, [](std::int32_t n) { return Planes({{W::B16, 1, n}}, {{W::B10, 2, n / 2}}); },
         WidenThen(K::PlainCnv16To10, K::ReferenceDemux4k2si)},
        {I::Mux4k2si_Uyvy10, [](std::int32_t n) { return Planes({{W::B10, 2, n / 2}}, {{W::B10, 1, n}}); },
         [](PxCnvKernelArgs& a) { K::ReferenceMux4k2si(&a); }},
        {I::Mux4k2si_Uyvy10_Uyvy16, [](std::int32_t n) { return Planes({{W::B10, 2, n / 2}}, {{W::B16, 1, n}}); },
         [](PxCnvKernelArgs& a) {
             Temp t;
             PxCnvKernelArgs s = a;
             s.outputs[0] = t.Plane(1, a.outputs[0].numSymbols);
             K::ReferenceMux4k2si(&s);
             WidthEach(K::PlainCnv10To16, a, s.outputs[0], a.outputs[0], a.outputs[0].numSymbols / 16 * 16);
         }},
    };
}

// Symbols of an output plane line as 10-bit values (for the RGB tolerance).
std::vector<std::uint32_t> Symbols(const Bytes& buf, std::size_t align, std::int32_t n)
{
    return Unpack10(buf.data() + kCanary + align, std::size_t(n));
}

// The offset of the first byte in which two buffers differ, -1 when they are equal.
std::ptrdiff_t FirstDifference(const Bytes& a, const Bytes& b)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return at.first == a.end() && at.second == b.end() ? -1 : at.first - a.begin();
}

class PxCnvSimdLevels : public ::testing::TestWithParam<L> {};

// Every kernel of the level against the plain (or composed plain) result: every count 0 to 300 at
// alignment n mod 16, every alignment for a few counts, and one 4K line. The output buffers start
// from random bytes, so a level that leaves the bits above a line's last symbol as they were, or
// writes them otherwise than the plain level, fails on every count that ends inside a byte.
TEST_P(PxCnvSimdLevels, EveryKernelEqualsThePlainResult)
{
    const L level = GetParam();
    if (!HasLevel(level))
        GTEST_SKIP() << "this processor lacks the level; its kernels are not run";
    std::mt19937 rng(1234);
    int kernelsRun = 0;
    // One converter's runs; the first difference ends them and the next converter is run.
    const auto runConverter = [&](const Case& c, PxCnvKernel kernel) {
        std::vector<std::pair<std::int32_t, int>> runs;
        for (std::int32_t n = 0; n <= 300; ++n)
            runs.push_back({n, int(n % 16)});
        for (std::int32_t n : {37, 96, 250})
            for (int align = 0; align < 16; ++align)
                runs.push_back({n, align});
        runs.push_back({7680, 3});
        for (auto [n, align] : runs) {
            const Layout layout = c.layout(n);
            Buffers got, want;
            Build(layout, align, rng, got, nullptr);
            Build(layout, align, rng, want, &got);
            got.args.state = want.args.state = n % 4;  // read only by the blanking kernel
            const std::int32_t gotState = kernel(&got.args);
            const std::int32_t wantState = c.id == PxCnvId::Blank_Uyvy10 ? K::PlainBlankUyvy10(&want.args) : 0;
            if (c.id != PxCnvId::Blank_Uyvy10)
                (level == L::Reference && c.reference ? c.reference : c.expect)(want.args);
            ASSERT_EQ(gotState, wantState) << PxCnvGetConverter(c.id).name << " n=" << n;
            for (std::size_t b = 0; b < got.outputs.size(); ++b) {
                if (!c.rgb) {
                    const std::ptrdiff_t at = FirstDifference(got.outputs[b], want.outputs[b]);
                    ASSERT_EQ(at, -1) << PxCnvGetConverter(c.id).name << " n=" << n << " align=" << align
                                      << " output line " << b << ": byte " << at - std::ptrdiff_t(kCanary + align)
                                      << " of the line is " << int(got.outputs[b][std::size_t(at)]) << ", not "
                                      << int(want.outputs[b][std::size_t(at)]);
                    continue;
                }
                const std::int32_t m = layout.out[0].symbols;
                const auto gs = Symbols(got.outputs[b], std::size_t(align), m);
                const auto ws = Symbols(want.outputs[b], std::size_t(align), m);
                for (std::int32_t k = 0; k < m; ++k)
                    ASSERT_LE(std::abs(int(gs[std::size_t(k)]) - int(ws[std::size_t(k)])), 1)
                        << "converter " << int(c.id) << " n=" << n << " symbol " << k;
                // Outside the symbols the bytes are the plain kernel's.
                const std::size_t end = kCanary + std::size_t(align) + LineBytes(W::B10, m);
                ASSERT_TRUE(std::equal(got.outputs[b].begin() + std::ptrdiff_t(end), got.outputs[b].end(),
                                       want.outputs[b].begin() + std::ptrdiff_t(end)));
                ASSERT_TRUE(std::equal(got.outputs[b].begin(), got.outputs[b].begin() + std::ptrdiff_t(kCanary + align),
                                       want.outputs[b].begin()));
                // So are the bits of the last byte above the last symbol.
                const int used = int(10 * m % 8);
                if (used != 0) {
                    ASSERT_EQ(got.outputs[b][end - 1] >> used, want.outputs[b][end - 1] >> used)
                        << "converter " << int(c.id) << " n=" << n << " bits above the last symbol";
                }
            }
        }
    };
    for (const Case& c : Cases()) {
        const PxCnvKernel kernel = FindKernel(PxCnvGetConverter(c.id), level);
        if (!kernel)
            continue;
        ++kernelsRun;
        runConverter(c, kernel);
    }
    EXPECT_GT(kernelsRun, 0);
}

// The SIMD blocks of the YCbCr-to-RGB kernels work from the fixed-point colour fields and give
// full white for 940/512/512; the pairs after the last block keep the plain rule's 1020, 1019, 1019.
TEST_P(PxCnvSimdLevels, RgbBlocksAndTailKeepTheirOwnWhite)
{
    const L level = GetParam();
    if (level == L::Reference)
        GTEST_SKIP() << "the reference level has no SIMD blocks";
    if (!HasLevel(level))
        GTEST_SKIP() << "this processor lacks the level; its kernels are not run";
    const PxCnvKernel kernel = FindKernel(PxCnvGetConverter(PxCnvId::Uyvy10_Rgb10), level);
    if (!kernel)
        GTEST_SKIP() << "no Uyvy10_Rgb10 kernel at this level";
    std::vector<std::uint32_t> white;
    for (int m = 0; m < 10; ++m)
        white.insert(white.end(), {512, 940, 512, 940});
    Bytes in = Pack10(white);
    Bytes out(LineBytes(W::B10, 60), 0);
    PxCnvKernelArgs a;
    InitColourCoefficients(a);
    a.numInputs = a.numOutputs = 1;
    a.inputs[0] = {1, {in.data()}, 40};
    a.outputs[0] = {1, {out.data()}, 60};
    kernel(&a);
    const auto s = Unpack10(out.data(), 60);
    EXPECT_EQ((std::vector<std::uint32_t>(s.begin(), s.begin() + 6)),
              (std::vector<std::uint32_t>{1020, 1020, 1020, 1020, 1020, 1020}));
    EXPECT_EQ((std::vector<std::uint32_t>(s.end() - 3, s.end())), (std::vector<std::uint32_t>{1020, 1019, 1019}));
}

INSTANTIATE_TEST_SUITE_P(Levels, PxCnvSimdLevels, ::testing::Values(L::Ssse3, L::Sse41, L::Avx2, L::Reference),
                         [](const ::testing::TestParamInfo<L>& i) {
                             return std::string(i.param == L::Ssse3 ? "Ssse3" : i.param == L::Sse41 ? "Sse41" : i.param == L::Reference ? "Reference" : "Avx2");
                         });

// The direct planar-16-to-V210 kernel at every level, the plain one included, against the two plain
// kernels it replaces (planar to Uyvy10, then Uyvy10 to V210): every luma count 0 to 300, every
// alignment for a few counts, and one 4K line; odd counts drop the last luma sample.
TEST(PxCnvSimdDirect, PlanarSixteenBitToV210EqualsTheTwoStepResult)
{
    const Expect twoStep = [](PxCnvKernelArgs& a) {
        Temp t;
        PxCnvKernelArgs s = a;
        s.outputs[0] = t.Plane(1, a.inputs[0].numSymbols / 2 * 4);
        NarrowThenMerge(K::PlainCnv16To10, K::PlainYuv422P10ToUyvy10)(s);
        PxCnvKernelArgs v = a;
        v.numInputs = 1;
        v.inputs[0] = s.outputs[0];
        K::PlainUyvy10ToV210(&v);
    };
    std::mt19937 rng(99);
    for (L level : {L::Plain, L::Ssse3, L::Sse41, L::Avx2}) {
        if (level != L::Plain && !HasLevel(level))
            continue;
        const PxCnvKernel kernel = PxCnvFindDirectKernel(MX_PXFMT_YUV422P16, MX_PXFMT_V210, level);
        ASSERT_NE(kernel, nullptr);
        std::vector<std::pair<std::int32_t, int>> runs;
        for (std::int32_t n = 0; n <= 300; ++n)
            runs.push_back({n, int(n % 16)});
        for (std::int32_t n : {36, 37, 98, 250})
            for (int align = 0; align < 16; ++align)
                runs.push_back({n, align});
        runs.push_back({3840, 5});
        for (auto [n, align] : runs) {
            const Layout layout = Planes({{W::B16, 1, n}, {W::B16, 1, n / 2}, {W::B16, 1, n / 2}}, {{W::V210, 1, n / 2 * 4}});
            Buffers got, want;
            Build(layout, align, rng, got, nullptr);
            Build(layout, align, rng, want, &got);
            ASSERT_EQ(kernel(&got.args), 0);
            twoStep(want.args);
            ASSERT_EQ(got.outputs[0], want.outputs[0]) << "level " << int(level) << " n=" << n << " align=" << align;
        }
    }
}

// Copy10's SIMD kernel streams its blocks; lines that are not 16-byte aligned at the output take
// the byte path first and are copied exactly, the last byte's spare bits included.
TEST(PxCnvSimdCopy, UnalignedDestinationsAndSpareBits)
{
    if (!HasLevel(L::Ssse3))
        GTEST_SKIP() << "this processor has no SSSE3";
    const PxCnvKernel kernel = FindKernel(PxCnvGetConverter(PxCnvId::Copy10), L::Ssse3);
    ASSERT_NE(kernel, nullptr);
    for (int align = 0; align < 16; ++align) {
        alignas(16) std::uint8_t src[80], dst[96];
        for (int k = 0; k < 80; ++k)
            src[k] = std::uint8_t(0xA5 ^ k);
        std::memset(dst, 0xEE, sizeof dst);
        Call(kernel, {{src, 61}}, {{dst + align, 61}});  // 77 bytes, the last with 6 spare bits
        EXPECT_EQ(0, std::memcmp(dst + align, src, 77)) << align;
        for (int k = 0; k < 96; ++k) {
            if (k < align || k >= align + 77) {
                EXPECT_EQ(dst[k], 0xEE) << align << " " << k;
            }
        }
    }
}

}  // namespace

}  // namespace PxCnvSimdLevelsTestLocal
