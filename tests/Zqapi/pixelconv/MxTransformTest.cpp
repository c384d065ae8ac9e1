// The transform object: the implementation picked per processor profile, the operations' known
// values, their line walking with and without strides, and the 4K and field operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <typeinfo>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/MxTransform.h"
#include "tests/FileBytes.h"

namespace MxTransformTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using Zqapi::PxCnvTest::Bytes;
using Zqapi::PxCnvTest::Pack10;
using Zqapi::PxCnvTest::Unpack10;

namespace {

CpuFeatures Profile(bool ssse3, bool sse41, bool avx2)
{
    CpuFeatures f;
    f.m_HasSse2 = f.m_HasSse3 = true;
    f.m_HasSsse3 = ssse3;
    f.m_HasSse41 = f.m_HasSse42 = sse41;
    f.m_HasAvx = f.m_HasAvx2 = avx2;
    return f;
}

MxPlaneDesc Plane(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t stride = -1)
{
    MxPlaneDesc d;
    d.Data = data;
    d.Width = width;
    d.Height = height;
    d.Stride = stride;
    return d;
}

std::vector<std::uint16_t> Words(const Bytes& b, std::size_t n)
{
    std::vector<std::uint16_t> w(n);
    std::memcpy(w.data(), b.data(), 2 * n);
    return w;
}

std::uint16_t Load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(MxTransform, ImplementationPerProfile)
{
    struct Case {
        CpuFeatures cpu;
        const std::type_info& type;
    };
    const Case cases[] = {
        {Profile(true, true, true), typeid(MxTransformAvx2)},
        {Profile(false, false, true), typeid(MxTransformAvx2)},  // AVX2 wins whatever else is reported
        {Profile(true, true, false), typeid(MxTransformSse41)},
        {Profile(true, false, false), typeid(MxTransformSsse3)},
        {Profile(false, false, false), typeid(MxTransform)},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<MxTransform> t = MxTransform::Create(c.cpu);
        const MxTransform& transform = *t;
        EXPECT_EQ(typeid(transform), c.type) << c.type.name();
    }
    EXPECT_EQ(&MxTransform::Get(), &MxTransform::Get());
}

TEST(MxTransform, PackedKnownValues)
{
    MxTransform base;
    Bytes in = Pack10({0x3FF, 0x001, 0x2AA, 0x155, 0x200, 0x100, 0x080, 0x040});
    MxPlaneDesc src = Plane(in.data(), 8, 1);
    Bytes out(16, 0xEE);
    MxPlaneDesc dst = Plane(out.data(), 8, 1);
    base.Uyvy10ToUyvy16(&src, &dst);
    EXPECT_EQ(Words(out, 8), (std::vector<std::uint16_t>{0x3FF, 0x001, 0x2AA, 0x155, 0x200, 0x100, 0x080, 0x040}));
    base.Uyvy10ToYuyv16(&src, &dst);
    EXPECT_EQ(Words(out, 8), (std::vector<std::uint16_t>{0x001, 0x3FF, 0x155, 0x2AA, 0x100, 0x200, 0x040, 0x080}));
    Bytes out8(8, 0xEE);
    MxPlaneDesc dst8 = Plane(out8.data(), 8, 1);
    base.Uyvy10ToYuyv8(&src, &dst8);
    EXPECT_EQ(out8, (Bytes{0x00, 0xFF, 0x55, 0xAA, 0x40, 0x80, 0x10, 0x20}));

    // Most significant bit first.
    for (const auto& [group, bytes] : {std::pair<std::vector<std::uint32_t>, Bytes>{{1, 2, 4, 8}, {0x00, 0x40, 0x20, 0x10, 0x08}},
                                       {{0x155, 0x0F0, 0x1E1, 0x2C3}, {0x55, 0x4F, 0x07, 0x86, 0xC3}}}) {
        Bytes g = Pack10(group), m(5, 0xEE);
        MxPlaneDesc s = Plane(g.data(), 4, 1), d = Plane(m.data(), 4, 1);
        base.Uyvy10ToUyvy10Msb(&s, &d);
        EXPECT_EQ(m, bytes);
    }

    // 16-bit to packed: 5, 6 and 7 samples write 7, 8 and 9 bytes.
    for (int n : {5, 6, 7}) {
        std::vector<std::uint16_t> words(std::size_t(n), 0x3FF);
        Bytes w(2 * std::size_t(n)), p(12, 0xEE);
        std::memcpy(w.data(), words.data(), w.size());
        MxPlaneDesc s = Plane(w.data(), n, 1), d = Plane(p.data(), n, 1);
        base.Uyvy16ToUyvy10(&s, &d);
        const std::size_t written = std::size_t((10 * n + 7) / 8);
        for (std::size_t k = written; k < p.size(); ++k)
            EXPECT_EQ(p[k], 0xEE) << n;
        EXPECT_EQ(Unpack10(p.data(), std::size_t(n)), std::vector<std::uint32_t>(std::size_t(n), 0x3FF)) << n;
    }
}

// The SSSE3 replacements give the base operation's words on lines of any length and stride.
TEST(MxTransform, Ssse3ReplacementsEqualTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(5);
    for (int width : {2, 8, 26, 100, 3840}) {
        const std::int32_t srcStride = std::int32_t((10 * width + 7) / 8);
        Bytes in;
        for (int line = 0; line < 3; ++line) {
            std::vector<std::uint32_t> s(static_cast<std::size_t>(width), 0u);
            for (auto& v : s)
                v = rng() % 1024;
            const Bytes packed = Pack10(s);
            in.insert(in.end(), packed.begin(), packed.end());
        }
        MxPlaneDesc src = Plane(in.data(), width, 3, srcStride);
        Bytes a(std::size_t(2 * width + 32) * 3, 0xEE), b = a;
        MxPlaneDesc da = Plane(a.data(), width, 3, 2 * width + 32), db = Plane(b.data(), width, 3, 2 * width + 32);
        base.Uyvy10ToUyvy16(&src, &da);
        fast.Uyvy10ToUyvy16(&src, &db);
        EXPECT_EQ(a, b) << width;
        base.Uyvy10ToYuyv16(&src, &da);
        fast.Uyvy10ToYuyv16(&src, &db);
        EXPECT_EQ(a, b) << width;
    }
}

// The SSSE3 byte- and word-shuffle replacements against the base on a table of widths, source and
// destination alignments and strides (back to back and padded): the destination buffers, 32 canary
// bytes around them included, must come out identical.
TEST(MxTransform, Ssse3ShuffleReplacementsEqualTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    using Op = std::function<void(MxTransform&, MxPlaneDesc*, MxPlaneList*)>;
    struct Case {
        const char* name;
        int sampleBytes;                                 // 1 (8-bit) or 2 (16-bit)
        std::vector<std::pair<int, int>> planes;         // per plane: samples per line = W * num / den
        Op run;
    };
    auto one = [](void (MxTransform::*op)(const MxPlaneDesc*, MxPlaneDesc*)) {
        return [op](MxTransform& t, MxPlaneDesc* s, MxPlaneList* d) { (t.*op)(s, &(*d)[0]); };
    };
    auto list = [](void (MxTransform::*op)(const MxPlaneDesc*, MxPlaneList*)) {
        return [op](MxTransform& t, MxPlaneDesc* s, MxPlaneList* d) { (t.*op)(s, d); };
    };
    const Case cases[] = {
        {"SwapUyvy8", 1, {{1, 1}}, one(&MxTransform::SwapUyvy8)},
        {"SwapUyvy16", 2, {{1, 1}}, one(&MxTransform::SwapUyvy16)},
        {"Uyvy8ToY8", 1, {{1, 2}}, one(&MxTransform::Uyvy8ToY8)},
        {"Uyvy16ToY16", 2, {{1, 2}}, one(&MxTransform::Uyvy16ToY16)},
        {"Uyvy8ToYuv422P8", 1, {{1, 2}, {1, 4}, {1, 4}}, list(&MxTransform::Uyvy8ToYuv422P8)},
        {"Uyvy16ToYuv422P16", 2, {{1, 2}, {1, 4}, {1, 4}}, list(&MxTransform::Uyvy16ToYuv422P16)},
        {"Uyvy8ToYuv422P2_8", 1, {{1, 2}, {1, 2}}, list(&MxTransform::Uyvy8ToYuv422P2_8)},
        {"Uyvy16ToYuv422P2_16", 2, {{1, 2}, {1, 2}}, list(&MxTransform::Uyvy16ToYuv422P2_16)},
    };
    constexpr int kLines = 3;
    constexpr std::size_t kGuard = 32;
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(77);
    std::vector<std::array<int, 3>> runs;  // width, alignment, padded stride
    for (int w = 0; w <= 80; ++w)
        runs.push_back({w, w % 16, w % 3 == 0});
    for (int align = 0; align < 16; ++align)
        for (int padded : {0, 1})
            runs.push_back({68, align, padded});
    runs.push_back({7680, 4, 0});
    for (const Case& c : cases) {
        for (const std::array<int, 3>& run : runs) {
            const int w = run[0], align = run[1], padded = run[2];
            // Lines of a plane: bytes per line, and the stride (-1, or the line plus 16 + align bytes).
            auto lineBytes = [&](int num, int den) { return std::int32_t(w * num / den * c.sampleBytes); };
            const std::int32_t srcLine = lineBytes(1, 1);
            const std::int32_t srcStride = padded ? srcLine + 16 + align : -1;
            Bytes in(std::size_t(align) + std::size_t(srcStride > 0 ? srcStride : srcLine) * kLines + 16);
            for (auto& b : in)
                b = std::uint8_t(rng());
            MxPlaneDesc src = Plane(in.data() + (15 - align), w, kLines, srcStride);
            std::vector<Bytes> outA, outB;
            MxPlaneList da, db;
            for (const auto& [num, den] : c.planes) {
                const std::int32_t bytes = lineBytes(num, den);
                const std::int32_t stride = padded ? bytes + 16 + align : -1;
                Bytes buf(2 * kGuard + std::size_t(align) + std::size_t(stride > 0 ? stride : bytes) * kLines);
                for (auto& b : buf)
                    b = std::uint8_t(rng());
                outA.push_back(buf);
                outB.push_back(buf);
            }
            for (std::size_t p = 0; p < c.planes.size(); ++p) {
                const std::int32_t width = w * c.planes[p].first / c.planes[p].second;
                const std::int32_t bytes = lineBytes(c.planes[p].first, c.planes[p].second);
                const std::int32_t stride = padded ? bytes + 16 + align : -1;
                da.push_back(Plane(outA[p].data() + kGuard + align, width, kLines, stride));
                db.push_back(Plane(outB[p].data() + kGuard + align, width, kLines, stride));
            }
            c.run(base, &src, &da);
            c.run(fast, &src, &db);
            for (std::size_t p = 0; p < c.planes.size(); ++p)
                ASSERT_EQ(outA[p], outB[p]) << c.name << " width " << w << " align " << align << " padded " << padded
                                            << " plane " << p;
        }
    }
}

// The SSSE3 halving of 8- and 16-bit pictures against the base: output widths through several
// blocks and tails, aligned and unaligned destinations, strides given or not; 16-bit samples use
// all sixteen bits, so the block sums must not wrap.
TEST(MxTransform, Ssse3HalvingEqualsTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(31);
    constexpr int kOutLines = 3;
    for (int bytesPerSample : {1, 2}) {
        for (int w = 0; w <= 72; w += 4) {        // destination samples per line
            for (int align : {0, 4, 9}) {
                for (bool strides : {false, true}) {
                    const std::int32_t srcLine = 2 * w * bytesPerSample, dstLine = w * bytesPerSample;
                    const std::int32_t srcStride = strides ? srcLine + 24 : -1, dstStride = strides ? dstLine + 16 + align : -1;
                    Bytes in(std::size_t(strides ? srcStride : srcLine) * 2 * kOutLines);
                    for (auto& b : in)
                        b = std::uint8_t(rng());
                    Bytes a(64 + std::size_t(strides ? dstStride : dstLine) * kOutLines);
                    for (auto& b : a)
                        b = std::uint8_t(rng());
                    Bytes b = a;
                    MxPlaneDesc src = Plane(in.data(), 2 * w, 2 * kOutLines, srcStride);
                    MxPlaneDesc da = Plane(a.data() + 32 + align, w, kOutLines, dstStride);
                    MxPlaneDesc db = Plane(b.data() + 32 + align, w, kOutLines, dstStride);
                    if (bytesPerSample == 1) {
                        base.HalveUyvy8(&src, &da);
                        fast.HalveUyvy8(&src, &db);
                    } else {
                        base.HalveUyvy16(&src, &da);
                        fast.HalveUyvy16(&src, &db);
                    }
                    ASSERT_EQ(a, b) << bytesPerSample << "-byte samples, width " << w << " align " << align
                                    << " strides " << strides;
                }
            }
        }
    }
}

TEST(MxTransform, LineWalking)
{
    MxTransform t;
    // Height 0 writes nothing; width 0 skips every line.
    Bytes in = Pack10(std::vector<std::uint32_t>(16, 0x3FF)), out(64, 0xEE);
    MxPlaneDesc src = Plane(in.data(), 8, 2), none = Plane(out.data(), 8, 0);
    t.Uyvy10ToUyvy16(&src, &none);
    MxPlaneDesc empty = Plane(in.data(), 0, 2), dst = Plane(out.data(), 0, 2);
    t.Uyvy10ToUyvy16(&empty, &dst);
    EXPECT_EQ(out, Bytes(64, 0xEE));
    // A stride leaves the bytes between lines alone.
    MxPlaneDesc strided = Plane(out.data(), 8, 2, 24);
    t.Uyvy10ToUyvy16(&src, &strided);
    for (int k = 0; k < 64; ++k) {
        const bool written = (k < 16) || (k >= 24 && k < 40);
        if (!written) {
            EXPECT_EQ(out[std::size_t(k)], 0xEE) << k;
        }
    }
    EXPECT_EQ(out[24], 0xFF);
    EXPECT_EQ(out[25], 0x03);
}

// A line that ends with half a group (Cb, Y) ends with those two samples, reordered where the
// operation reorders, and nothing after them.
TEST(MxTransform, PackedLinesEndingWithHalfAGroup)
{
    MxTransform base;
    const std::vector<std::uint32_t> s = {0x3FF, 0x001, 0x2AA, 0x155, 0x200, 0x100, 0x080, 0x040, 0x123, 0x3C5};
    Bytes in = Pack10(s);
    MxPlaneDesc src = Plane(in.data(), 10, 1);

    Bytes w(24, 0xEE);
    MxPlaneDesc d16 = Plane(w.data(), 10, 1);
    base.Uyvy10ToUyvy16(&src, &d16);
    EXPECT_EQ(Words(w, 10), (std::vector<std::uint16_t>{0x3FF, 0x001, 0x2AA, 0x155, 0x200, 0x100, 0x080, 0x040, 0x123, 0x3C5}));
    EXPECT_EQ(w[20], 0xEE);
    base.Uyvy10ToYuyv16(&src, &d16);
    EXPECT_EQ(Words(w, 10), (std::vector<std::uint16_t>{0x001, 0x3FF, 0x155, 0x2AA, 0x100, 0x200, 0x040, 0x080, 0x3C5, 0x123}));
    EXPECT_EQ(w[20], 0xEE);

    Bytes b(12, 0xEE);
    MxPlaneDesc d8 = Plane(b.data(), 10, 1);
    base.Uyvy10ToYuyv8(&src, &d8);
    EXPECT_EQ(b, (Bytes{0x00, 0xFF, 0x55, 0xAA, 0x40, 0x80, 0x10, 0x20, 0xF1, 0x48, 0xEE, 0xEE}));

    // Swapped in place of their packing: three bytes, the upper four bits of the third zero.
    Bytes p(16, 0xEE);
    MxPlaneDesc dp = Plane(p.data(), 10, 1);
    base.SwapUyvy10(&src, &dp);
    EXPECT_EQ(Unpack10(p.data(), 10),
              (std::vector<std::uint32_t>{0x001, 0x3FF, 0x155, 0x2AA, 0x100, 0x200, 0x040, 0x080, 0x3C5, 0x123}));
    EXPECT_EQ(p[12] >> 4, 0);
    EXPECT_EQ(p[13], 0xEE);
}

// The four links of a square-division combine share link 0's geometry: its stride serves all
// four, whatever the others' descriptors say.
TEST(MxTransform, SquareDivisionCombineWalksEveryLinkByLinkZerosStride)
{
    MxTransform t;
    constexpr int kStride = 8, kLinkBytes = 4, kLines = 2;
    std::vector<Bytes> link(4, Bytes(kStride * kLines, 0xEE));
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < kLines; ++y)
            for (int b = 0; b < kLinkBytes; ++b)
                link[std::size_t(k)][std::size_t(y * kStride + b)] = std::uint8_t(16 * k + 4 * y + b);
    MxPlaneList links;
    for (int k = 0; k < 4; ++k)
        links.push_back(Plane(link[std::size_t(k)].data(), kLinkBytes, kLines, k == 0 ? kStride : -1));
    Bytes out(2 * kLinkBytes * 2 * kLines, 0xEE);
    MxPlaneDesc dst = Plane(out.data(), 2 * kLinkBytes, 2 * kLines);
    t.CombineSquareUyvy8(&links, &dst);
    Bytes want;
    for (int y = 0; y < 2 * kLines; ++y)
        for (int half = 0; half < 2; ++half)
            for (int b = 0; b < kLinkBytes; ++b)
                want.push_back(std::uint8_t(16 * ((y < kLines ? 0 : 2) + half) + 4 * (y % kLines) + b));
    EXPECT_EQ(out, want);

    // And back: the split writes every link at link 0's stride, leaving the padding alone.
    std::vector<Bytes> back(4, Bytes(kStride * kLines, 0xEE));
    MxPlaneList backLinks;
    for (int k = 0; k < 4; ++k)
        backLinks.push_back(Plane(back[std::size_t(k)].data(), kLinkBytes, kLines, k == 0 ? kStride : -1));
    t.SplitSquareUyvy8(&dst, &backLinks);
    EXPECT_EQ(back, link);
}

// Planar to interleaved counts the lines of the source's luma plane, 8-bit and 16-bit alike.
TEST(MxTransform, PlanarToInterleavedCountsTheLumaLines)
{
    MxTransform t;
    for (int bytes : {1, 2}) {
        Bytes y(4 * std::size_t(bytes), 0x10), u(2 * std::size_t(bytes), 0x20), v(2 * std::size_t(bytes), 0x30);
        MxPlaneList src = {Plane(y.data(), 2, 2), Plane(u.data(), 1, 2), Plane(v.data(), 1, 2)};
        src[0].Height = 1;
        Bytes out(8 * std::size_t(bytes), 0xEE);
        MxPlaneDesc dst = Plane(out.data(), 4, 2);
        if (bytes == 1)
            t.Yuv422P8ToUyvy8(&src, &dst);
        else
            t.Yuv422P16ToUyvy16(&src, &dst);
        const std::size_t line = 4 * std::size_t(bytes);
        EXPECT_EQ(out[0], 0x20) << bytes;
        EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(line), out.end()), Bytes(line, 0xEE)) << bytes;
    }
}

// Interleaved lines of 4m + 2 samples end with half a pixel pair (Cb, Y0): the three-plane splits
// and joins move its Y0 and, where the Cb plane's Width holds sample m, its Cb; planes without a
// stride have lines of the samples moved. The planes are buffers of exactly their lines, 8- and
// 16-bit, at the base and the SSSE3 level, m large enough for the vector steps.
TEST(MxTransform, ThreePlaneLinesEndingInHalfAPixelPair)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::pair<const char*, std::unique_ptr<MxTransform>>> levels;
    levels.emplace_back("base", std::make_unique<MxTransform>());
    if (f.m_HasSsse3)
        levels.emplace_back("SSSE3", std::make_unique<MxTransformSsse3>());
    constexpr std::int64_t m = 21, width = 4 * m + 2, lines = 3;
    std::mt19937 rng(42);
    for (const auto& [name, t] : levels) {
        for (int bytes : {1, 2}) {
            for (bool cbRoom : {true, false}) {
                const std::string what = std::string(name) + (bytes == 1 ? " 8-bit" : " 16-bit") +
                                         (cbRoom ? ", Cb plane of m + 1" : ", Cb plane of m");
                auto get = [&](const Bytes& b, std::int64_t i) -> std::uint32_t {
                    return bytes == 1 ? b[std::size_t(i)] : Load16(b.data() + 2 * i);
                };
                const std::int64_t lumaN = 2 * m + 1, cbN = cbRoom ? m + 1 : m, crN = m;
                Bytes uyvy(std::size_t(width * lines * bytes));
                for (std::size_t i = 0; i < uyvy.size(); ++i)
                    uyvy[i] = std::uint8_t(bytes == 2 && i % 2 == 1 ? rng() & 3 : rng());
                Bytes y(std::size_t(lumaN * lines * bytes), 0xEE), u(std::size_t(cbN * lines * bytes), 0xEE),
                    v(std::size_t(crN * lines * bytes), 0xEE);
                MxPlaneDesc src = Plane(uyvy.data(), std::int32_t(width), std::int32_t(lines));
                MxPlaneList planes = {Plane(y.data(), std::int32_t(lumaN), std::int32_t(lines)),
                                      Plane(u.data(), std::int32_t(cbN), std::int32_t(lines)),
                                      Plane(v.data(), std::int32_t(crN), std::int32_t(lines))};
                if (bytes == 1)
                    t->Uyvy8ToYuv422P8(&src, &planes);
                else
                    t->Uyvy16ToYuv422P16(&src, &planes);
                for (std::int64_t i = 0; i < lines; ++i) {
                    const std::int64_t in = i * width;
                    for (std::int64_t k = 0; k < lumaN; ++k)
                        ASSERT_EQ(get(y, i * lumaN + k), get(uyvy, in + 2 * k + 1)) << what << " luma " << i << " " << k;
                    for (std::int64_t k = 0; k < cbN; ++k)
                        ASSERT_EQ(get(u, i * cbN + k), get(uyvy, in + 4 * k)) << what << " Cb " << i << " " << k;
                    for (std::int64_t k = 0; k < crN; ++k)
                        ASSERT_EQ(get(v, i * crN + k), get(uyvy, in + 4 * k + 2)) << what << " Cr " << i << " " << k;
                }
                // And back: the half pair's Y0 always, its Cb where the plane has it.
                Bytes back(uyvy.size(), 0xEE);
                MxPlaneDesc dst = Plane(back.data(), std::int32_t(width), std::int32_t(lines));
                if (bytes == 1)
                    t->Yuv422P8ToUyvy8(&planes, &dst);
                else
                    t->Yuv422P16ToUyvy16(&planes, &dst);
                Bytes want = uyvy;
                if (!cbRoom)
                    for (std::int64_t i = 0; i < lines; ++i)
                        for (int b = 0; b < bytes; ++b)
                            want[std::size_t((i * width + 4 * m) * bytes + b)] = 0xEE;
                EXPECT_EQ(back, want) << what;
            }
        }
    }
}

TEST(MxTransform, Yuv420FromPackedLines)
{
    MxTransform t;
    // Two lines, one pixel pair each: chroma is the truncated mean reduced to 8 bits.
    Bytes in = Pack10({100, 400, 200, 404, 103, 800, 207, 808});
    Bytes luma(4, 0xEE), chroma(2, 0xEE);
    MxPlaneDesc src = Plane(in.data(), 4, 2);
    MxPlaneList dst = {Plane(luma.data(), 2, 2), Plane(chroma.data(), 2, 1)};
    t.Uyvy10ToYuv420P2_8(&src, &dst);
    EXPECT_EQ(luma, (Bytes{100, 101, 200, 202}));
    EXPECT_EQ(chroma, (Bytes{(100 + 103) / 8, (200 + 207) / 8}));
    // Height 1: one luma line and no chroma.
    luma.assign(4, 0xEE);
    chroma.assign(2, 0xEE);
    dst[0].Height = 1;
    t.Uyvy10ToYuv420P2_8(&src, &dst);
    EXPECT_EQ(luma, (Bytes{100, 101, 0xEE, 0xEE}));
    EXPECT_EQ(chroma, (Bytes{0xEE, 0xEE}));
}

TEST(MxTransform, PlanarAndBack)
{
    MxTransform t;
    std::mt19937 rng(9);
    // Twenty pixels a line: one sixteen-pixel step and a tail.
    Bytes uyvy(40 * 4);
    for (auto& b : uyvy)
        b = std::uint8_t(rng());
    Bytes y(20 * 4), u(10 * 4), v(10 * 4), back(uyvy.size(), 0);
    MxPlaneDesc src = Plane(uyvy.data(), 40, 4);
    MxPlaneList planes = {Plane(y.data(), 20, 4), Plane(u.data(), 10, 4), Plane(v.data(), 10, 4)};
    t.Uyvy8ToYuv422P8(&src, &planes);
    for (int line = 0; line < 4; ++line)
        for (int k = 0; k < 10; ++k) {
            const std::size_t in = std::size_t(40 * line + 4 * k);
            EXPECT_EQ(u[std::size_t(10 * line + k)], uyvy[in]);
            EXPECT_EQ(y[std::size_t(20 * line + 2 * k)], uyvy[in + 1]);
            EXPECT_EQ(v[std::size_t(10 * line + k)], uyvy[in + 2]);
            EXPECT_EQ(y[std::size_t(20 * line + 2 * k + 1)], uyvy[in + 3]);
        }
    MxPlaneDesc dst = Plane(back.data(), 40, 4);
    t.Yuv422P8ToUyvy8(&planes, &dst);
    EXPECT_EQ(back, uyvy);
    Bytes swapped(uyvy.size()), again(uyvy.size());
    MxPlaneDesc s1 = Plane(swapped.data(), 40, 4), s2 = Plane(again.data(), 40, 4);
    t.SwapUyvy8(&src, &s1);
    EXPECT_EQ(swapped[0], uyvy[1]);
    t.SwapUyvy8(&s1, &s2);
    EXPECT_EQ(again, uyvy);
}

// Square division of a packed 10-bit picture: each link holds its quadrant, and combining the
// links restores the picture; link lines may have their own strides.
TEST(MxTransform, SquareDivisionSplitAndCombine)
{
    MxTransform t;
    constexpr int pw = 16, ph = 6;  // pixels and lines of the 4K stand-in
    std::vector<std::uint32_t> samples(std::size_t(2 * pw * ph));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint32_t(i % 1024);
    Bytes picture = Pack10(samples);
    const std::int32_t lineBytes = 2 * pw * 10 / 8, linkBytes = lineBytes / 2, linkStride = linkBytes + 3;
    std::vector<Bytes> links(4, Bytes(std::size_t(linkStride * ph / 2), 0xEE));
    MxPlaneDesc src = Plane(picture.data(), 2 * pw, ph);
    MxPlaneList list;
    for (auto& l : links)
        list.push_back(Plane(l.data(), pw, ph / 2, linkStride));
    t.SplitSquareUyvy10(&src, &list);
    for (int q = 0; q < 4; ++q)
        for (int y = 0; y < ph / 2; ++y) {
            const int row = y + (q >= 2 ? ph / 2 : 0), col = q % 2 ? pw : 0;
            const auto got = Unpack10(links[std::size_t(q)].data() + y * linkStride, std::size_t(pw));
            const std::vector<std::uint32_t> want(samples.begin() + 2 * pw * row + col,
                                                  samples.begin() + 2 * pw * row + col + pw);
            EXPECT_EQ(got, want) << q << " " << y;
            EXPECT_EQ(links[std::size_t(q)][std::size_t(y * linkStride + linkBytes)], 0xEE);
        }
    Bytes whole(picture.size(), 0);
    MxPlaneDesc dst = Plane(whole.data(), 2 * pw, ph);
    t.CombineSquareUyvy10(&list, &dst);
    EXPECT_EQ(whole, picture);

    // Two links: the top half only.
    MxPlaneList top = {list[0], list[1]};
    for (auto& l : links)
        std::fill(l.begin(), l.end(), 0xEE);
    t.SplitSquareUyvy10(&src, &top);
    EXPECT_EQ(links[2], Bytes(links[2].size(), 0xEE));
    EXPECT_NE(links[0], Bytes(links[0].size(), 0xEE));
}

TEST(MxTransform, FieldsAndFrames)
{
    MxTransform t;
    constexpr int w = 8, h = 6;  // Uyvy8 samples and lines
    Bytes frame(w * h);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i);
    Bytes f1(w * h / 2, 0), f2(w * h / 2, 0);
    MxPlaneDesc fr = Plane(frame.data(), w, h);
    MxPlaneList fields = {Plane(f1.data(), w, h / 2), Plane(f2.data(), w, h / 2)};
    t.FrameToFieldsUyvy8(&fr, &fields);
    EXPECT_EQ(f1[0], 0);
    EXPECT_EQ(f2[0], w);       // line 1
    EXPECT_EQ(f1[w], 2 * w);   // line 2
    Bytes woven(frame.size(), 0);
    MxPlaneDesc out = Plane(woven.data(), w, h);
    t.FieldsToFrameUyvy8(&fields, &out);
    EXPECT_EQ(woven, frame);
    t.LineDoubleUyvy8(&fields, &out);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(woven[std::size_t(y * w)], f1[std::size_t(y / 2 * w)]) << y;
}


TEST(MxTransform, LumaAndTwoPlaneLayouts)
{
    MxTransform t;
    Bytes uyvy = {10, 1, 20, 2, 11, 3, 21, 4};
    Bytes y(4, 0xEE);
    MxPlaneDesc src = Plane(uyvy.data(), 8, 1), dst = Plane(y.data(), 4, 1);
    t.Uyvy8ToY8(&src, &dst);
    EXPECT_EQ(y, (Bytes{1, 2, 3, 4}));
    t.Yuyv8ToY8(&src, &dst);
    EXPECT_EQ(y, (Bytes{10, 20, 11, 21}));
    // 16-bit to 8-bit luma: the upper eight of ten bits.
    const std::uint16_t words[8] = {0, 1023, 0, 4, 0, 515, 0, 3};
    Bytes w16(16);
    std::memcpy(w16.data(), words, 16);
    MxPlaneDesc s16 = Plane(w16.data(), 8, 1);
    t.Uyvy16ToY8(&s16, &dst);
    EXPECT_EQ(y, (Bytes{255, 1, 128, 0}));

    // Two-plane 4:2:2 and back, 8 and 16 bits.
    Bytes luma(4), chroma(4), back(8, 0);
    MxPlaneList p2 = {Plane(luma.data(), 4, 1), Plane(chroma.data(), 4, 1)};
    t.Uyvy8ToYuv422P2_8(&src, &p2);
    EXPECT_EQ(luma, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(chroma, (Bytes{10, 20, 11, 21}));
    MxPlaneDesc out = Plane(back.data(), 8, 1);
    t.Yuv422P2_8ToUyvy8(&p2, &out);
    EXPECT_EQ(back, uyvy);
    Bytes l16(8), c16(8), b16(16, 0);
    MxPlaneList q2 = {Plane(l16.data(), 4, 1), Plane(c16.data(), 4, 1)};
    t.Uyvy16ToYuv422P2_16(&s16, &q2);
    MxPlaneDesc o16 = Plane(b16.data(), 8, 1);
    t.Yuv422P2_16ToUyvy16(&q2, &o16);
    EXPECT_EQ(b16, w16);
    Bytes y3(8), u3(4), v3(4);
    MxPlaneList p3 = {Plane(y3.data(), 4, 1), Plane(u3.data(), 2, 1), Plane(v3.data(), 2, 1)};
    t.Uyvy16ToYuv422P16(&s16, &p3);
    EXPECT_EQ(Load16(y3.data() + 2), 4);
    std::fill(b16.begin(), b16.end(), 0);
    t.Yuv422P16ToUyvy16(&p3, &o16);
    EXPECT_EQ(b16, w16);
}

TEST(MxTransform, FourTwoZeroEightBit)
{
    MxTransform t;
    // Two lines of one pixel pair; an odd third line gives luma only.
    Bytes uyvy = {10, 1, 20, 2, 13, 3, 27, 4, 99, 5, 99, 6};
    Bytes luma(6, 0xEE), chroma(4, 0xEE), back(12, 0);
    MxPlaneDesc src = Plane(uyvy.data(), 4, 3);
    MxPlaneList p = {Plane(luma.data(), 2, 3), Plane(chroma.data(), 2, 2)};
    t.Uyvy8ToYuv420P2_8(&src, &p);
    EXPECT_EQ(luma, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(chroma, (Bytes{11, 23, 0xEE, 0xEE}));
    // Back: each chroma line serves two output lines.
    MxPlaneDesc out = Plane(back.data(), 4, 2);
    t.Yuv420P2_8ToUyvy8(&p, &out);
    EXPECT_EQ(back, (Bytes{11, 1, 23, 2, 11, 3, 23, 4, 0, 0, 0, 0}));
}

// One output pair from a block of two lines of two pixel pairs: chroma of the block's last line's
// first pair, luma the truncated means of each half.
TEST(MxTransform, HalvingKnownValues)
{
    MxTransform t;
    const std::vector<std::uint32_t> lines[2] = {{10, 1, 20, 2, 11, 3, 21, 4}, {30, 5, 40, 6, 31, 7, 41, 8}};
    const std::vector<std::uint32_t> want = {30, 3, 40, 5};
    // 8-bit, packed 10-bit and 16-bit pictures of the same samples.
    Bytes b8;
    for (const auto& l : lines)
        for (std::uint32_t v : l)
            b8.push_back(std::uint8_t(v));
    Bytes o8(4, 0xEE);
    MxPlaneDesc s8 = Plane(b8.data(), 8, 2), d8 = Plane(o8.data(), 4, 1);
    t.HalveUyvy8(&s8, &d8);
    EXPECT_EQ(o8, (Bytes{30, 3, 40, 5}));

    Bytes b10 = Pack10(lines[0]);
    const Bytes second = Pack10(lines[1]);
    b10.insert(b10.end(), second.begin(), second.end());
    Bytes o10(5, 0xEE);
    MxPlaneDesc s10 = Plane(b10.data(), 8, 2), d10 = Plane(o10.data(), 4, 1);
    t.HalveUyvy10(&s10, &d10);
    EXPECT_EQ(Unpack10(o10.data(), 4), want);

    Bytes b16;
    for (const auto& l : lines)
        for (std::uint32_t v : l) {
            b16.push_back(std::uint8_t(v));
            b16.push_back(0);
        }
    Bytes o16(8, 0xEE);
    MxPlaneDesc s16 = Plane(b16.data(), 8, 2), d16 = Plane(o16.data(), 4, 1);
    t.HalveUyvy16(&s16, &d16);
    EXPECT_EQ(Words(o16, 4), (std::vector<std::uint16_t>{30, 3, 40, 5}));

    // A quarter: a flat picture stays flat, its luma ten bits wide.
    std::vector<std::uint32_t> flat;
    for (int k = 0; k < 16 * 4; ++k)
        flat.push_back(k % 2 ? 1023 : 512);
    Bytes q10;
    for (int l = 0; l < 4; ++l) {
        const Bytes line = Pack10({flat.begin() + 16 * l, flat.begin() + 16 * (l + 1)});
        q10.insert(q10.end(), line.begin(), line.end());
    }
    Bytes oq(5, 0);
    MxPlaneDesc sq = Plane(q10.data(), 16, 4), dq = Plane(oq.data(), 4, 1);
    t.QuarterUyvy10(&sq, &dq);
    EXPECT_EQ(Unpack10(oq.data(), 4), (std::vector<std::uint32_t>{512, 1023, 512, 1023}));
}

TEST(MxTransform, V210Words)
{
    MxTransform t;
    std::vector<std::uint32_t> samples;
    for (std::uint32_t k = 0; k < 13; ++k)
        samples.push_back(100 + 50 * k);
    Bytes in = Pack10(samples);
    // Twelve samples: four words; thirteen: five, the last holding one sample in bits 0-9.
    Bytes words(20, 0xEE);
    MxPlaneDesc s12 = Plane(in.data(), 12, 1), d = Plane(words.data(), 12, 1);
    t.Uyvy10ToV210(&s12, &d);
    std::uint32_t w[5];
    std::memcpy(w, words.data(), 20);
    EXPECT_EQ(w[0], 100u | 150u << 10 | 200u << 20);
    EXPECT_EQ(w[4], 0xEEEEEEEEu);
    MxPlaneDesc s13 = Plane(in.data(), 13, 1);
    t.Uyvy10ToV210(&s13, &d);
    std::memcpy(w, words.data(), 20);
    EXPECT_EQ(w[4], 700u);
    // Back: only each sample's ten bits change.
    Bytes back(17, 0xFF);
    MxPlaneDesc v = Plane(words.data(), 13, 1), o = Plane(back.data(), 13, 1);
    t.V210ToUyvy10(&v, &o);
    EXPECT_EQ(Unpack10(back.data(), 13), samples);
    // Thirteen samples end at bit 130, inside byte 16: its upper six bits keep their value.
    EXPECT_EQ(back[16] & 0xFC, 0xFC);
    // Without strides two-sample lines run on: line 1's first sample lands in bits 20-29 of word 0.
    Bytes two = Pack10({1, 2, 3, 4});
    Bytes ww(8, 0);
    MxPlaneDesc s2 = Plane(two.data(), 2, 2), d2 = Plane(ww.data(), 2, 2);
    t.Uyvy10ToV210(&s2, &d2);
    std::memcpy(w, ww.data(), 8);
    EXPECT_EQ(w[0], 1u | 2u << 10 | 3u << 20);
    EXPECT_EQ(w[1], 4u);
}

// Lines of every width to and from V210, strided (each line on its own: the words after a line's
// last one and the packed bits after its last sample keep what they held) and back to back (the
// lines run on as one line of all their samples): whole groups of twelve samples and the samples
// around them alike, against the layouts themselves (V210: three samples a little-endian word,
// bits 0, 10 and 20; packed: sample i in bits 10i to 10i + 9), at every level this processor has.
TEST(MxTransform, V210LinesOfEveryWidthAgreeWithTheLayouts)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::pair<const char*, std::unique_ptr<MxTransform>>> levels;
    levels.emplace_back("base", std::make_unique<MxTransform>());
    if (f.m_HasSsse3)
        levels.emplace_back("SSSE3", std::make_unique<MxTransformSsse3>());
    for (const auto& [level, transform] : levels) {
        SCOPED_TRACE(level);
        MxTransform& t = *transform;
        std::uint32_t x = 210;
        const auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return x >> 8;
        };
        for (const std::int32_t width : {1, 2, 3, 4, 5, 11, 12, 13, 23, 24, 25, 35, 36, 37, 47, 100, 1440, 3840}) {
            for (const bool strided : {true, false}) {
                SCOPED_TRACE(testing::Message() << width << (strided ? " strided" : " back to back"));
                constexpr std::int32_t kLines = 3;
                const std::size_t wordsPerLine = (std::size_t(width) + 2) / 3;
                const std::size_t packedPerLine = (std::size_t(width) * 10 + 7) / 8;
                // Strided: room and a gap after each line; back to back: one run of all the samples.
                const std::size_t v210Stride = strided ? 4 * wordsPerLine + 12 : 0;
                const std::size_t packedStride = strided ? packedPerLine + 7 : 0;
                const std::size_t all = std::size_t(width) * kLines;
                std::vector<std::uint32_t> samples(all);
                for (std::uint32_t& v : samples)
                    v = next() & 0x3FF;
                const auto lineSamples = [&](std::int32_t line) {
                    return std::vector<std::uint32_t>(samples.begin() + std::ptrdiff_t(line) * width,
                                                      samples.begin() + std::ptrdiff_t(line + 1) * width);
                };
                const std::size_t packedBytes = strided ? packedStride * kLines : (all * 10 + 7) / 8;
                const std::size_t v210Bytes = strided ? v210Stride * kLines : 4 * ((all + 2) / 3);
                Bytes packed(packedBytes + 8);
                for (std::uint8_t& b : packed)
                    b = std::uint8_t(next());
                const Bytes packedBefore = packed;
                // The bytes `make` gives each line, at the line's place in `into` (one every `stride`
                // bytes), or the whole picture's back to back.
                const auto place = [&](Bytes& into, std::size_t stride, const auto& make) {
                    if (strided) {
                        for (std::int32_t line = 0; line < kLines; ++line) {
                            const Bytes b = make(lineSamples(line));
                            std::copy(b.begin(), b.end(), into.begin() + std::ptrdiff_t(line * stride));
                        }
                    } else {
                        const Bytes b = make(samples);
                        std::copy(b.begin(), b.end(), into.begin());
                    }
                };
                place(packed, packedStride, Pack10);
                Bytes v210(v210Bytes + 8);
                for (std::uint8_t& b : v210)
                    b = std::uint8_t(next());
                const Bytes v210Before = v210;

                MxPlaneDesc from = Plane(packed.data(), width, kLines, strided ? std::int32_t(packedStride) : -1);
                MxPlaneDesc to = Plane(v210.data(), width, kLines, strided ? std::int32_t(v210Stride) : -1);
                t.Uyvy10ToV210(&from, &to);
                // The words: each holds its three samples (fewer in a line's last), bits 30 and 31 clear.
                const auto wantWords = [](const std::vector<std::uint32_t>& v) {
                    Bytes out;
                    for (std::size_t i = 0; i < v.size(); i += 3) {
                        std::uint32_t w = 0;
                        for (std::size_t q = 0; q < 3 && i + q < v.size(); ++q)
                            w |= v[i + q] << (10 * q);
                        for (int b = 0; b < 4; ++b)
                            out.push_back(std::uint8_t(w >> (8 * b)));
                    }
                    return out;
                };
                Bytes want = v210Before;
                place(want, v210Stride, wantWords);
                EXPECT_EQ(v210, want) << "to V210";

                // Back into the packed lines' bytes as they were before: each sample's ten bits change
                // and nothing else.
                Bytes back = packedBefore;
                MxPlaneDesc words = Plane(v210.data(), width, kLines, strided ? std::int32_t(v210Stride) : -1);
                MxPlaneDesc out = Plane(back.data(), width, kLines, strided ? std::int32_t(packedStride) : -1);
                t.V210ToUyvy10(&words, &out);
                for (std::int32_t line = 0; line < (strided ? kLines : 1); ++line) {
                    const std::uint8_t* at = back.data() + (strided ? std::size_t(line) * packedStride : 0);
                    const std::size_t n = strided ? std::size_t(width) : all;
                    EXPECT_EQ(Unpack10(at, n), strided ? lineSamples(line) : samples) << "line " << line;
                    // The bits after the line's last sample up to the next line (or the end) as they were.
                    const std::size_t endBit = n * 10;
                    const std::size_t base = strided ? std::size_t(line) * packedStride : 0;
                    const std::size_t limit = strided ? packedStride : packedBytes + 8;
                    for (std::size_t bit = endBit; bit < 8 * limit; ++bit) {
                        const std::size_t byte = base + bit / 8;
                        if (((back[byte] ^ packedBefore[byte]) >> (bit % 8)) & 1) {
                            ADD_FAILURE() << "line " << line << ": bit " << bit << " after the samples changed";
                            break;
                        }
                    }
                }
            }
        }
    }
}

TEST(MxTransform, InterpolatedFields)
{
    MxTransform t;
    // Fields of one pixel pair a line; field A lines all luma 255 (or 1023), field B luma 0, so an
    // odd line's luma is (4 A + 4 A + 2 B - B - B + 4) >> 3 of the values.
    for (int format : {0, 1}) {
        const std::uint32_t top = format == 0 ? 255 : 1023;
        std::vector<std::uint32_t> la, lb;
        for (int k = 0; k < 3; ++k) {
            la.insert(la.end(), {100, top, 101, top});
            lb.insert(lb.end(), {200, 0, 201, 0});
        }
        Bytes a, b;
        if (format == 0) {
            for (auto v : la)
                a.push_back(std::uint8_t(v));
            for (auto v : lb)
                b.push_back(std::uint8_t(v));
        } else {
            for (int k = 0; k < 3; ++k) {
                const Bytes x = Pack10({la.begin() + 4 * k, la.begin() + 4 * k + 4});
                const Bytes y = Pack10({lb.begin() + 4 * k, lb.begin() + 4 * k + 4});
                a.insert(a.end(), x.begin(), x.end());
                b.insert(b.end(), y.begin(), y.end());
            }
        }
        const std::size_t lineBytes = format == 0 ? 4 : 5;
        Bytes frame(lineBytes * 6, 0xEE);
        MxPlaneList fields = {Plane(a.data(), 4, 3), Plane(b.data(), 4, 3)};
        MxPlaneDesc out = Plane(frame.data(), 4, 6);
        if (format == 0)
            t.InterpolateFieldUyvy8(&fields, &out);
        else
            t.InterpolateFieldUyvy10(&fields, &out);
        auto line = [&](int i) {
            return format == 0 ? std::vector<std::uint32_t>(frame.begin() + std::ptrdiff_t(4 * i), frame.begin() + std::ptrdiff_t(4 * i + 4))
                               : Unpack10(frame.data() + 5 * i, 4);
        };
        EXPECT_EQ(line(0), (std::vector<std::uint32_t>{100, top, 101, top})) << format;
        // Taps 0, top, 0, top, 0: (8 top + 4) >> 3 = top; chroma from the second field.
        EXPECT_EQ(line(1), (std::vector<std::uint32_t>{200, top, 201, top})) << format;
        EXPECT_EQ(line(5), (std::vector<std::uint32_t>{200, top, 201, top})) << format;
    }
}

// ---- RGB against swscale (BT.601 and BT.709, studio-range input, accurate rounding) ----

TEST(MxTransform, RgbWithinOneOfSwscaleOnFlatChroma)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    MxTransform t;
    constexpr int w = 64, h = 4;
    const std::string base = std::string(QV_BINARY_DIR) + "/rgbcheck";
    std::mt19937 rng(19);
    struct Chroma {
        std::uint8_t cb, cr;
    };
    for (const Chroma c : {Chroma{128, 128}, Chroma{100, 170}, Chroma{200, 60}, Chroma{16, 240}}) {
        // One chroma for the whole picture, so that chroma interpolation cannot differ.
        Bytes uyvy;
        for (int k = 0; k < w * h / 2; ++k)
            uyvy.insert(uyvy.end(), {c.cb, std::uint8_t(16 + rng() % 220), c.cr, std::uint8_t(16 + rng() % 220)});
        std::ofstream(base + ".uyvy", std::ios::binary).write(reinterpret_cast<const char*>(uyvy.data()), std::streamsize(uyvy.size()));
        for (const auto& [matrix, name] : {std::pair<int, const char*>{1, "bt601"}, {2, "bt709"}}) {
            const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt uyvy422 -s " +
                                    std::to_string(w) + "x" + std::to_string(h) + " -i '" + base + ".uyvy' -vf scale=in_color_matrix=" +
                                    name + ":in_range=tv:flags=accurate_rnd+full_chroma_int+bitexact -pix_fmt bgr24 -f rawvideo '" +
                                    base + ".bgr'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            Bytes want;
            {
                want = QvTest::ReadFileBytes<std::remove_cvref_t<decltype(want)>>(base + ".bgr");
            }
            ASSERT_EQ(want.size(), std::size_t(w * h * 3));
            Bytes got(want.size(), 0);
            MxPlaneDesc src = Plane(uyvy.data(), 2 * w, h), dst = Plane(got.data(), 3 * w, h);
            dst.ColorMatrix = matrix;
            t.Uyvy8ToRgb8(&src, &dst);
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_LE(std::abs(int(got[k]) - int(want[k])), 1) << name << " byte " << k << " cb " << int(c.cb);
        }
    }
    std::remove((base + ".uyvy").c_str());
    std::remove((base + ".bgr").c_str());
}

TEST(MxTransform, RgbLayoutsAndLineOrder)
{
    MxTransform t;
    // Black and white pixels at BT.2020: 16 and 235 give 0 and 255, chroma neutral.
    Bytes uyvy = {128, 16, 128, 235, 128, 235, 128, 16};
    Bytes rgb(12, 0), quad(16, 0);
    MxPlaneDesc src = Plane(uyvy.data(), 4, 2), d3 = Plane(rgb.data(), 6, 2), d4 = Plane(quad.data(), 8, 2);
    t.Uyvy8ToRgb8(&src, &d3);
    EXPECT_EQ(rgb, (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
    t.Uyvy8ToQuad8(&src, &d4);
    EXPECT_EQ(quad, (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
    // Different line orders: the source is read bottom up.
    d3.TopDown = 0;
    t.Uyvy8ToRgb8(&src, &d3);
    EXPECT_EQ(rgb, (Bytes{255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
    // 10-bit input gives the same bytes.
    Bytes u10 = Pack10({512, 64, 512, 940});
    Bytes r10(6, 0);
    MxPlaneDesc s10 = Plane(u10.data(), 4, 1), d10 = Plane(r10.data(), 6, 1);
    t.Uyvy10ToRgb8(&s10, &d10);
    EXPECT_EQ(r10, (Bytes{0, 0, 0, 255, 255, 255}));
    // And back: white and black pixels to studio range, chroma from the first pixel.
    Bytes back(4, 0);
    MxPlaneDesc rs = Plane(r10.data(), 6, 1), ys = Plane(back.data(), 4, 1);
    t.Rgb8ToUyvy8(&rs, &ys);
    EXPECT_EQ(back, (Bytes{128, 16, 128, 235}));
}

// ---- Two-sample interleave against a Python reference (tools/pixelconvfixtures/twosample.py) ----

Bytes RunTwoSample(const std::string& mode, int bits, int w, int h, const Bytes& input)
{
    const std::string base = std::string(QV_BINARY_DIR) + "/twosample_" + mode + std::to_string(bits);
    std::ofstream(base + ".in", std::ios::binary).write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    const std::string cmd = "python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' " + mode + " " +
                            std::to_string(bits) + " " + std::to_string(w) + " " + std::to_string(h) + " '" + base +
                            ".in' '" + base + ".out'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    Bytes out;
    {
        out = QvTest::ReadFileBytes<std::remove_cvref_t<decltype(out)>>(base + ".out");
    }
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    return out;
}

TEST(MxTransform, TwoSampleInterleaveEqualsThePythonReference)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    MxTransform t;
    constexpr int w = 32, h = 6;  // pixels and lines; links of 16 x 3
    std::mt19937 rng(11);
    for (int bits : {8, 10}) {
        const std::int32_t format = bits == 8 ? 0 : 1;
        const std::size_t lineBytes = std::size_t(MxLineNumBytes(format, 0, w)), linkBytes = lineBytes / 2;
        Bytes picture(lineBytes * h);
        for (auto& b : picture)
            b = std::uint8_t(rng());
        const Bytes reference = RunTwoSample("split", bits, w, h, picture);
        ASSERT_EQ(reference.size(), picture.size()) << bits;

        Bytes links(picture.size(), 0xEE);
        MxPlaneList list;
        for (int k = 0; k < 4; ++k)
            list.push_back(Plane(links.data() + std::size_t(k) * linkBytes * (h / 2), w, h / 2, std::int32_t(linkBytes)));
        MxPlaneDesc src = Plane(picture.data(), 2 * w, h);
        if (bits == 8)
            t.Split2siUyvy8(&src, &list);
        else
            t.Split2siUyvy10(&src, &list);
        EXPECT_EQ(links, reference) << bits;

        const Bytes back = RunTwoSample("combine", bits, w, h, reference);
        EXPECT_EQ(back, picture) << bits;
        Bytes combined(picture.size(), 0xEE);
        MxPlaneDesc dst = Plane(combined.data(), 2 * w, h);
        if (bits == 8)
            t.Combine2siUyvy8(&list, &dst);
        else
            t.Combine2siUyvy10(&list, &dst);
        EXPECT_EQ(combined, picture) << bits;
    }
}

TEST(MxTransform, TwoSampleInterleaveUnitsAndBackToBackLinks)
{
    MxTransform t;
    // One-line links of two Uyvy8 units each: the lines a0 b0 a1 b1 and c0 d0 c1 d1.
    Bytes a = {1, 1, 1, 1, 2, 2, 2, 2}, b = {3, 3, 3, 3, 4, 4, 4, 4}, c = {5, 5, 5, 5, 6, 6, 6, 6},
          d = {7, 7, 7, 7, 8, 8, 8, 8};
    MxPlaneList links = {Plane(a.data(), 4, 1), Plane(b.data(), 4, 1), Plane(c.data(), 4, 1), Plane(d.data(), 4, 1)};
    Bytes out(32, 0);
    MxPlaneDesc dst = Plane(out.data(), 16, 2);
    t.Combine2siUyvy8(&links, &dst);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4, 5, 5, 5, 5, 7, 7, 7, 7, 6, 6, 6, 6, 8, 8, 8, 8}));
    EXPECT_EQ(links[0].Data, a.data());  // the caller's list is left as it was
    // Links without a stride, two lines each: picture line 2 continues right after line 0's bytes.
    Bytes la(16), lb(16), lc(16, 0), ld(16, 0);
    for (int k = 0; k < 16; ++k) {
        la[std::size_t(k)] = std::uint8_t(k);
        lb[std::size_t(k)] = std::uint8_t(100 + k);
    }
    MxPlaneList two = {Plane(la.data(), 8, 2), Plane(lb.data(), 8, 2), Plane(lc.data(), 8, 2), Plane(ld.data(), 8, 2)};
    Bytes pic(64, 0xEE);
    MxPlaneDesc p4 = Plane(pic.data(), 16, 4);
    t.Combine2siUyvy8(&two, &p4);
    EXPECT_EQ(pic[32], 8);    // line 2 starts with link 0's ninth byte
    EXPECT_EQ(pic[36], 108);  // then link 1's
}

// ---- 4K links in other formats, against the same-format operations ----

// A picture in a format, planes back to back in one block; `stride` > 0 sets plane 0's stride.
struct Pic {
    Bytes mem;
    MxPlaneList planes;
};

Pic MakePic(std::int32_t format, int pixels, int lines, std::int32_t stride = -1)
{
    Pic p;
    const bool planar = format == 9 || format == 10;
    const int count = planar ? 3 : 1;
    std::size_t sizes[3];
    for (int k = 0; k < count; ++k)
        sizes[k] = std::size_t(k == 0 && stride > 0 ? stride : MxLineNumBytes(format, k, pixels)) * std::size_t(lines);
    std::size_t total = 0;
    for (int k = 0; k < count; ++k)
        total += sizes[k];
    p.mem.assign(total, 0);
    std::size_t at = 0;
    for (int k = 0; k < count; ++k) {
        const std::int32_t width = planar ? (k == 0 ? pixels : pixels / 2) : 2 * pixels;
        p.planes.push_back(Plane(p.mem.data() + at, width, lines, k == 0 ? stride : -1));
        at += sizes[k];
    }
    return p;
}

std::vector<Pic> MakeLinks(std::int32_t format, int pixels, int lines)
{
    std::vector<Pic> links;
    for (int k = 0; k < 4; ++k)
        links.push_back(MakePic(format, pixels, lines));
    return links;
}

MxPlaneList ListOf(std::vector<Pic>& links)
{
    MxPlaneList l;
    for (auto& p : links)
        l.push_back(p.planes[0]);
    return l;
}

std::vector<Bytes> MemOf(const std::vector<Pic>& links)
{
    std::vector<Bytes> m;
    for (const auto& p : links)
        m.push_back(p.mem);
    return m;
}

TEST(MxTransform, LinkFormatsAgreeWithTheSameFormatOperations)
{
    MxTransform t;
    // The 4K stand-in and its links, in pixels: whole V210 blocks and whole steps of the
    // two-sample-interleave planar splits.
    constexpr int w = 96, h = 4, lw = w / 2, lh = h / 2;
    constexpr std::int32_t v210Stride = (2 * w + 2) / 3 * 4;
    std::mt19937 rng(17);
    Pic u10 = MakePic(1, w, h);
    std::vector<std::uint32_t> samples(std::size_t(2 * w * h));
    for (auto& v : samples)
        v = rng() % 1024;
    u10.mem = Pack10(samples);
    u10.planes[0].Data = u10.mem.data();
    Pic u16 = MakePic(2, w, h), u8 = MakePic(0, w, h), p16 = MakePic(10, w, h), p8 = MakePic(9, w, h);
    Pic v = MakePic(16, w, h, v210Stride);
    t.Uyvy10ToUyvy16(&u10.planes[0], &u16.planes[0]);
    t.Uyvy16ToUyvy8(&u16.planes[0], &u8.planes[0]);
    t.Uyvy16ToYuv422P16(&u16.planes[0], &p16.planes);
    t.Uyvy8ToYuv422P8(&u8.planes[0], &p8.planes);
    t.Uyvy10ToV210(&u10.planes[0], &v.planes[0]);

    for (bool square : {true, false}) {
        SCOPED_TRACE(square ? "square division" : "two-sample interleave");
        auto split = [&](Pic& pic, std::int32_t format) {
            std::vector<Pic> links = MakeLinks(format, lw, lh);
            MxPlaneList list = ListOf(links);
            MxPlaneDesc* src = &pic.planes[0];
            if (format == 0)
                square ? t.SplitSquareUyvy8(src, &list) : t.Split2siUyvy8(src, &list);
            else if (format == 1)
                square ? t.SplitSquareUyvy10(src, &list) : t.Split2siUyvy10(src, &list);
            else
                square ? t.SplitSquareUyvy16(src, &list) : t.Split2siUyvy16(src, &list);
            return links;
        };
        std::vector<Pic> links10 = split(u10, 1), links8 = split(u8, 0), links16 = split(u16, 2);
        MxPlaneList l10 = ListOf(links10), l8 = ListOf(links8), l16 = ListOf(links16);
        const auto want10 = MemOf(links10), want8 = MemOf(links8), want16 = MemOf(links16);

        // Splits of the other 4K formats.
        struct SplitCase {
            const char* what;
            std::int32_t linkFormat;
            std::function<void(MxPlaneList&)> run;
            const std::vector<Bytes>* want;
        };
        const SplitCase splits[] = {
            {"V210", 1, [&](MxPlaneList& l) { square ? t.SplitSquareV210ToUyvy10(&v.planes[0], &l) : t.Split2siV210ToUyvy10(&v.planes[0], &l); }, &want10},
            {"P16 to Uyvy10", 1, [&](MxPlaneList& l) { square ? t.SplitSquareYuv422P16ToUyvy10(&p16.planes, &l) : t.Split2siYuv422P16ToUyvy10(&p16.planes, &l); }, &want10},
            {"P16 to Uyvy16", 2, [&](MxPlaneList& l) { square ? t.SplitSquareYuv422P16ToUyvy16(&p16.planes, &l) : t.Split2siYuv422P16ToUyvy16(&p16.planes, &l); }, &want16},
            {"P8 to Uyvy8", 0, [&](MxPlaneList& l) { square ? t.SplitSquareYuv422P8ToUyvy8(&p8.planes, &l) : t.Split2siYuv422P8ToUyvy8(&p8.planes, &l); }, &want8},
        };
        for (const SplitCase& c : splits) {
            std::vector<Pic> links = MakeLinks(c.linkFormat, lw, lh);
            MxPlaneList list = ListOf(links);
            c.run(list);
            EXPECT_EQ(MemOf(links), *c.want) << c.what;
        }
        if (square) {
            std::vector<Pic> links = MakeLinks(1, lw, lh);
            MxPlaneList list = ListOf(links);
            t.SplitSquareUyvy16ToUyvy10(&u16.planes[0], &list);
            EXPECT_EQ(MemOf(links), want10) << "Uyvy16 to Uyvy10";
        }

        // Combines into the other 4K formats.
        Pic gotV = MakePic(16, w, h, v210Stride), gotP16 = MakePic(10, w, h);
        square ? t.CombineSquareUyvy10ToV210(&l10, &gotV.planes[0]) : t.Combine2siUyvy10ToV210(&l10, &gotV.planes[0]);
        EXPECT_EQ(gotV.mem, v.mem) << "to V210";
        square ? t.CombineSquareUyvy10ToYuv422P16(&l10, &gotP16.planes) : t.Combine2siUyvy10ToYuv422P16(&l10, &gotP16.planes);
        EXPECT_EQ(gotP16.mem, p16.mem) << "Uyvy10 to P16";
        if (!square) {
            Pic got16 = MakePic(2, w, h), gotP8 = MakePic(9, w, h), gotQ16 = MakePic(10, w, h);
            t.Combine2siUyvy10ToUyvy16(&l10, &got16.planes[0]);
            EXPECT_EQ(got16.mem, u16.mem) << "Uyvy10 to Uyvy16";
            t.Combine2siUyvy8ToYuv422P8(&l8, &gotP8.planes);
            EXPECT_EQ(gotP8.mem, p8.mem) << "Uyvy8 to P8";
            t.Combine2siUyvy16ToYuv422P16(&l16, &gotQ16.planes);
            EXPECT_EQ(gotQ16.mem, p16.mem) << "Uyvy16 to P16";
        }
    }
}

// Square division in other formats with links narrower than half the picture: the right links
// take (and give) the pixels from the middle of each picture line on, not from where the left
// link's pixels end. A 48-pixel picture, 18-pixel links: link 1 holds pixels 24 to 41.
TEST(MxTransform, SquareDivisionRightHalfStartsAtTheMiddleOfTheLine)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::pair<const char*, std::unique_ptr<MxTransform>>> levels;
    levels.emplace_back("base", std::make_unique<MxTransform>());
    if (f.m_HasSsse3)
        levels.emplace_back("SSSE3", std::make_unique<MxTransformSsse3>());
    constexpr int w = 48, h = 4, lw = 18, lh = h / 2;
    std::mt19937 rng(48);
    std::vector<std::uint32_t> samples(std::size_t(2 * w * h));
    for (auto& v : samples)
        v = rng() % 1024;
    auto at = [&](int line, int pixelPair, int k) { return samples[std::size_t(line * 2 * w + 4 * pixelPair + k)]; };
    // Link k's samples: its quadrant's lines, 9 pixel pairs from pair 0 or 12.
    auto linkSamples = [&](int k) {
        std::vector<std::uint32_t> v;
        for (int r = 0; r < lh; ++r)
            for (int m = 0; m < lw / 2; ++m)
                for (int j = 0; j < 4; ++j)
                    v.push_back(at((k < 2 ? 0 : lh) + r, (k % 2 == 1 ? w / 4 : 0) + m, j));
        return v;
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.first);
        MxTransform* t = level.second.get();
        Pic u10 = MakePic(1, w, h);
        u10.mem = Pack10(samples);
        u10.planes[0].Data = u10.mem.data();
        Pic u16 = MakePic(2, w, h), u8 = MakePic(0, w, h), p16 = MakePic(10, w, h), p8 = MakePic(9, w, h);
        Pic v = MakePic(16, w, h);
        t->Uyvy10ToUyvy16(&u10.planes[0], &u16.planes[0]);
        t->Uyvy16ToUyvy8(&u16.planes[0], &u8.planes[0]);
        t->Uyvy16ToYuv422P16(&u16.planes[0], &p16.planes);
        t->Uyvy8ToYuv422P8(&u8.planes[0], &p8.planes);
        t->Uyvy10ToV210(&u10.planes[0], &v.planes[0]);

        struct SplitCase {
            const char* what;
            std::int32_t linkFormat;
            std::function<void(MxPlaneList&)> run;
        };
        const SplitCase splits[] = {
            {"Uyvy16 to Uyvy10", 1, [&](MxPlaneList& l) { t->SplitSquareUyvy16ToUyvy10(&u16.planes[0], &l); }},
            {"V210 to Uyvy10", 1, [&](MxPlaneList& l) { t->SplitSquareV210ToUyvy10(&v.planes[0], &l); }},
            {"P16 to Uyvy10", 1, [&](MxPlaneList& l) { t->SplitSquareYuv422P16ToUyvy10(&p16.planes, &l); }},
            {"P16 to Uyvy16", 2, [&](MxPlaneList& l) { t->SplitSquareYuv422P16ToUyvy16(&p16.planes, &l); }},
            {"P8 to Uyvy8", 0, [&](MxPlaneList& l) { t->SplitSquareYuv422P8ToUyvy8(&p8.planes, &l); }},
        };
        for (const SplitCase& c : splits) {
            std::vector<Pic> links = MakeLinks(c.linkFormat, lw, lh);
            MxPlaneList list = ListOf(links);
            c.run(list);
            for (int k = 0; k < 4; ++k) {
                const auto want = linkSamples(k);
                Bytes expected;
                if (c.linkFormat == 1) {
                    expected = Pack10(want);
                } else {
                    for (std::uint32_t x : want) {
                        if (c.linkFormat == 0) {
                            expected.push_back(std::uint8_t(x >> 2));
                        } else {
                            expected.push_back(std::uint8_t(x));
                            expected.push_back(std::uint8_t(x >> 8));
                        }
                    }
                }
                EXPECT_EQ(links[std::size_t(k)].mem, expected) << c.what << " link " << k;
            }
        }

        // Combined back from Uyvy10 links into V210 and three 16-bit planes: the pixels between
        // the halves and after the right one stay as they were (zero).
        std::vector<Pic> links = MakeLinks(1, lw, lh);
        for (int k = 0; k < 4; ++k) {
            links[std::size_t(k)].mem = Pack10(linkSamples(k));
            links[std::size_t(k)].planes[0].Data = links[std::size_t(k)].mem.data();
        }
        MxPlaneList list = ListOf(links);
        auto covered = [&](int pair) { return pair < lw / 2 || (pair >= w / 4 && pair < w / 4 + lw / 2); };
        Pic gotV = MakePic(16, w, h), gotP = MakePic(10, w, h);
        t->CombineSquareUyvy10ToV210(&list, &gotV.planes[0]);
        t->CombineSquareUyvy10ToYuv422P16(&list, &gotP.planes);
        Pic back = MakePic(1, w, h);
        t->V210ToUyvy10(&gotV.planes[0], &back.planes[0]);
        const auto got = Unpack10(back.mem.data(), samples.size());
        for (int y = 0; y < h; ++y)
            for (int pair = 0; pair < w / 2; ++pair)
                for (int j = 0; j < 4; ++j) {
                    const std::uint32_t want = covered(pair) ? at(y, pair, j) : 0;
                    ASSERT_EQ(got[std::size_t(y * 2 * w + 4 * pair + j)], want) << "V210 line " << y << " pair " << pair;
                    const int plane = j == 0 ? 1 : j == 2 ? 2 : 0;
                    const std::int64_t index = plane == 0 ? 2 * pair + (j == 3 ? 1 : 0) : pair;
                    const std::int64_t lineBytes = MxLineNumBytes(10, plane, w);
                    ASSERT_EQ(Load16(gotP.planes[std::size_t(plane)].Data + y * lineBytes + 2 * index), want)
                        << "planar line " << y << " pair " << pair << " sample " << j;
                }
    }
}

// Square division in other formats where only some link entries carry the links' common stride:
// V210 both ways reads entry 0's for all four links, the planar splits each pair's left entry's.
// The result equals that of a list whose every entry gives the stride.
TEST(MxTransform, SquareDivisionLinkStridesFromTheGeometryEntries)
{
    MxTransform t;
    constexpr int w = 48, h = 4, lw = w / 2, lh = h / 2;
    std::mt19937 rng(71);
    Pic v = MakePic(16, w, h), p8 = MakePic(9, w, h), p16 = MakePic(10, w, h);
    for (Pic* pic : {&v, &p8, &p16})
        for (std::size_t i = 0; i < pic->mem.size(); ++i)
            pic->mem[i] = std::uint8_t(pic == &p8 ? rng() : i % 2 == 1 ? rng() & 3 : rng());
    for (std::size_t i = 0; i + 3 < v.mem.size(); i += 4)
        v.mem[i + 3] &= 0x3F;  // bits 30-31 of each V210 word zero
    struct Case {
        const char* what;
        std::int32_t linkFormat;
        bool leftEntries;  // entries 0 and 2 give the stride, else entry 0 alone
        std::function<void(MxPlaneList&)> run;
    };
    const Case cases[] = {
        {"V210 to Uyvy10", 1, false, [&](MxPlaneList& l) { t.SplitSquareV210ToUyvy10(&v.planes[0], &l); }},
        {"P8 to Uyvy8", 0, true, [&](MxPlaneList& l) { t.SplitSquareYuv422P8ToUyvy8(&p8.planes, &l); }},
        {"P16 to Uyvy16", 2, true, [&](MxPlaneList& l) { t.SplitSquareYuv422P16ToUyvy16(&p16.planes, &l); }},
        {"P16 to Uyvy10", 1, true, [&](MxPlaneList& l) { t.SplitSquareYuv422P16ToUyvy10(&p16.planes, &l); }},
    };
    for (const Case& c : cases) {
        const std::int32_t stride = std::int32_t(MxLineNumBytes(c.linkFormat, 0, lw) + 11);
        std::vector<Pic> all, some;
        for (int k = 0; k < 4; ++k) {
            all.push_back(MakePic(c.linkFormat, lw, lh, stride));
            some.push_back(MakePic(c.linkFormat, lw, lh, stride));
        }
        MxPlaneList la = ListOf(all), ls = ListOf(some);
        for (int k = 0; k < 4; ++k)
            if (k != 0 && !(c.leftEntries && k == 2))
                ls[std::size_t(k)].Stride = -1;
        c.run(la);
        c.run(ls);
        EXPECT_EQ(MemOf(some), MemOf(all)) << c.what;
        if (c.linkFormat == 1 && !c.leftEntries) {
            // And back into V210 from the Uyvy10 links.
            Pic a = MakePic(16, w, h), b = MakePic(16, w, h);
            t.CombineSquareUyvy10ToV210(&la, &a.planes[0]);
            t.CombineSquareUyvy10ToV210(&ls, &b.planes[0]);
            EXPECT_EQ(b.mem, a.mem) << "Uyvy10 to V210";
            EXPECT_EQ(a.mem, v.mem) << "Uyvy10 to V210";
        }
    }
}

// Links declared wider than half the picture: a 3840-pixel planar picture still gives 1920 pixels
// to each link line, the rest of a 2048-pixel link line is left as it was.
TEST(MxTransform, SquareDivisionPlanarSplitIntoWiderLinks)
{
    MxTransform t;
    Pic pic = MakePic(9, 3840, 2);
    for (std::size_t i = 0; i < pic.mem.size(); ++i)
        pic.mem[i] = std::uint8_t(i * 5 + 3);
    std::vector<Pic> links = MakeLinks(0, 2048, 1);
    for (Pic& l : links)
        std::fill(l.mem.begin(), l.mem.end(), std::uint8_t(0xEE));
    MxPlaneList list = ListOf(links);
    t.SplitSquareYuv422P8ToUyvy8(&pic.planes, &list);
    for (int k = 0; k < 4; ++k) {
        const Bytes& l = links[std::size_t(k)].mem;
        const std::uint8_t* luma = pic.planes[0].Data + (k < 2 ? 0 : 3840) + (k % 2 == 1 ? 1920 : 0);
        EXPECT_EQ(l[3838], pic.planes[2].Data[(k < 2 ? 0 : 1920) + (k % 2 == 1 ? 960 : 0) + 959]) << k;  // the last Cr
        EXPECT_EQ(l[3839], luma[1919]) << k;
        EXPECT_TRUE(std::all_of(l.begin() + 3840, l.end(), [](std::uint8_t b) { return b == 0xEE; })) << k;
    }
}

// The two-sample-interleave splits of planar pictures: the pixel pair p of picture line y goes to
// pair p / 2 of link line y / 2 of link 0/1 (even y, even/odd p) or 2/3 (odd y). Into 8- and 16-bit
// links the line is taken in steps of 32 and 16 pixels, the rest left as the links held it; into
// packed links every whole four-pixel step is taken. A 3850-pixel line over links with room for it.
TEST(MxTransform, TwoSampleInterleavePlanarSplitsTakeWholeSteps)
{
    MxTransform t;
    constexpr int w = 3850, h = 2, lw = w / 2;
    std::mt19937 rng(29);
    struct Case {
        const char* name;
        std::int32_t source, link;
        std::int64_t converted;  // pixels of a picture line
    };
    const Case cases[] = {
        {"P8 to Uyvy8", 9, 0, 3840},
        {"P16 to Uyvy16", 10, 2, 3840},
        {"P16 to Uyvy10", 10, 1, 3848},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pic pic = MakePic(c.source, w, h);
        const bool wide = c.source == 10;
        for (std::size_t i = 0; i < pic.mem.size(); ++i)
            pic.mem[i] = std::uint8_t(wide && i % 2 == 1 ? rng() & 3 : rng());
        auto sample = [&](int plane, std::int64_t line, std::int64_t i) -> std::uint32_t {
            const MxPlaneDesc& d = pic.planes[std::size_t(plane)];
            const std::int64_t bytes = MxLineNumBytes(c.source, plane, w);
            const std::uint8_t* at = d.Data + line * bytes;
            return wide ? Load16(at + 2 * i) : at[i];
        };
        std::vector<Pic> links = MakeLinks(c.link, lw, 1);
        for (Pic& l : links)
            std::fill(l.mem.begin(), l.mem.end(), std::uint8_t(0xEE));
        MxPlaneList list = ListOf(links);
        if (c.source == 9)
            t.Split2siYuv422P8ToUyvy8(&pic.planes, &list);
        else if (c.link == 2)
            t.Split2siYuv422P16ToUyvy16(&pic.planes, &list);
        else
            t.Split2siYuv422P16ToUyvy10(&pic.planes, &list);
        const int unit = c.link == 0 ? 4 : c.link == 1 ? 5 : 8;
        for (int y = 0; y < h; ++y) {
            for (std::int64_t p = 0; p < 2 * (lw / 2); ++p) {  // the pairs the links have room for
                const Bytes& link = links[std::size_t(2 * y + p % 2)].mem;
                const std::int64_t m = p / 2;
                if (2 * p >= c.converted) {
                    for (int b = 0; b < unit; ++b)
                        ASSERT_EQ(link[std::size_t(m * unit + b)], 0xEE) << "line " << y << " pair " << p;
                    continue;
                }
                const std::uint32_t want[4] = {sample(1, y, p), sample(0, y, 2 * p), sample(2, y, p), sample(0, y, 2 * p + 1)};
                for (int k = 0; k < 4; ++k) {
                    const std::uint32_t got = c.link == 0   ? link[std::size_t(4 * m + k)]
                                              : c.link == 2 ? Load16(link.data() + 8 * m + 2 * k)
                                                            : Zqapi::PxCnvTest::Get10(link.data(), std::size_t(4 * m + k));
                    ASSERT_EQ(got, want[k]) << "line " << y << " pair " << p << " sample " << k;
                }
            }
        }
    }
}

// Links without a stride take their lines one after the other: an 8-bit link line its entry's
// Width bytes (here more than the picture gives it), a packed one right after its last pair (a
// 10-pixel picture line gives each link two pairs, ten bytes; the link's own line would be 13).
TEST(MxTransform, TwoSampleInterleavePlanarSplitsIntoLinksWithoutStride)
{
    MxTransform t;
    {
        Pic pic = MakePic(9, 64, 4);
        for (std::size_t i = 0; i < pic.mem.size(); ++i)
            pic.mem[i] = std::uint8_t(i * 7 + 1);
        std::vector<Bytes> mem(4, Bytes(2 * 72, 0xEE));
        MxPlaneList list;
        for (auto& m : mem)
            list.push_back(Plane(m.data(), 72, 2));
        t.Split2siYuv422P8ToUyvy8(&pic.planes, &list);
        for (int b = 64; b < 72; ++b)
            EXPECT_EQ(mem[0][std::size_t(b)], 0xEE) << b;
        // Link 0's line 1 is picture line 2's first pair: U0, Y0, V0, Y1.
        const std::uint8_t* luma = pic.planes[0].Data + 2 * 64;
        EXPECT_EQ(mem[0][72], pic.planes[1].Data[2 * 32]);
        EXPECT_EQ(mem[0][73], luma[0]);
        EXPECT_EQ(mem[0][75], luma[1]);
    }
    {
        Pic pic = MakePic(10, 10, 4);
        for (std::size_t i = 0; i < pic.mem.size(); i += 2)
        {
            const std::uint16_t v = std::uint16_t((i * 37 + 5) % 1024);
            std::memcpy(pic.mem.data() + i, &v, 2);
        }
        std::vector<Bytes> mem(4, Bytes(26, 0xEE));
        MxPlaneList list;
        for (auto& m : mem)
            list.push_back(Plane(m.data(), 10, 2));
        t.Split2siYuv422P16ToUyvy10(&pic.planes, &list);
        const auto got = Unpack10(mem[0].data(), 16);
        const std::uint8_t* luma = pic.planes[0].Data + 2 * 2 * 10;  // picture line 2
        EXPECT_EQ(got[8], Load16(pic.planes[1].Data + 2 * 2 * 5));
        EXPECT_EQ(got[9], Load16(luma));
        EXPECT_EQ(got[11], Load16(luma + 2));
        EXPECT_EQ(got[12], Load16(pic.planes[1].Data + 2 * 2 * 5 + 4));  // its second pair, U2
        for (int b = 20; b < 26; ++b)
            EXPECT_EQ(mem[0][std::size_t(b)], 0xEE) << b;
    }
}

// The SSSE3 link routes (two-sample-interleave combines into Uyvy10, Uyvy16, planar 8- and 16-bit
// pictures, the square-division combine into planar 16-bit, the two-sample-interleave Uyvy10 split)
// against the base on random links: widths with and without whole vector steps, strides given or
// not; the caller's list is left as it was.
TEST(MxTransform, Ssse3LinkRoutesEqualTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(41);
    auto fill = [&](Pic& p) {
        for (auto& b : p.mem)
            b = std::uint8_t(rng());
    };
    struct Case {
        const char* name;
        std::int32_t linkFormat, pictureFormat;
        std::function<void(MxTransform&, MxPlaneList&, MxPlaneList&)> run;  // (links, picture)
        bool split;
    };
    const Case cases[] = {
        {"Combine2siUyvy10", 1, 1, [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.Combine2siUyvy10(&l, &p[0]); }, false},
        {"Combine2siUyvy10ToUyvy16", 1, 2,
         [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.Combine2siUyvy10ToUyvy16(&l, &p[0]); }, false},
        {"Combine2siUyvy8ToYuv422P8", 0, 9,
         [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.Combine2siUyvy8ToYuv422P8(&l, &p); }, false},
        {"Combine2siUyvy16ToYuv422P16", 2, 10,
         [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.Combine2siUyvy16ToYuv422P16(&l, &p); }, false},
        {"CombineSquareUyvy10ToYuv422P16", 1, 10,
         [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.CombineSquareUyvy10ToYuv422P16(&l, &p); }, false},
        {"Split2siUyvy10", 1, 1, [](MxTransform& t, MxPlaneList& l, MxPlaneList& p) { t.Split2siUyvy10(&p[0], &l); }, true},
    };
    for (const Case& c : cases) {
        for (int w : {4, 12, 24, 52, 200, 3840}) {  // 4K picture pixels; links of half the width
            for (bool strides : {false, true}) {
                constexpr int h = 6;
                const std::int32_t linkStride = strides ? std::int32_t(MxLineNumBytes(c.linkFormat, 0, w / 2) + 9) : -1;
                const std::int32_t picStride = strides ? std::int32_t(MxLineNumBytes(c.pictureFormat, 0, w) + 7) : -1;
                std::vector<Pic> linksA, linksB;
                for (int k = 0; k < 4; ++k) {
                    linksA.push_back(MakePic(c.linkFormat, w / 2, h / 2, linkStride));
                    fill(linksA.back());
                }
                Pic picA = MakePic(c.pictureFormat, w, h, picStride);
                fill(picA);
                linksB = linksA;
                Pic picB = picA;
                // Copies point into their own memory.
                for (int k = 0; k < 4; ++k)
                    linksB[std::size_t(k)].planes[0].Data = linksB[std::size_t(k)].mem.data();
                for (std::size_t k = 0; k < picB.planes.size(); ++k)
                    picB.planes[k].Data = picB.mem.data() + (picA.planes[k].Data - picA.mem.data());
                MxPlaneList la = ListOf(linksA), lb = ListOf(linksB);
                const MxPlaneList before = lb;
                c.run(base, la, picA.planes);
                c.run(fast, lb, picB.planes);
                const std::string what = std::string(c.name) + " width " + std::to_string(w) + (strides ? " strided" : "");
                if (c.split)
                    ASSERT_EQ(MemOf(linksA), MemOf(linksB)) << what;
                else
                    ASSERT_EQ(picA.mem, picB.mem) << what;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(lb[std::size_t(k)].Data, before[std::size_t(k)].Data) << what;
            }
        }
    }
}

// The SSSE3 8-bit 4:2:0 operations: luma as the base; chroma of whole 16-pixel blocks (from each
// line start, or each half line of the square-division links) is the rounded-up mean of the two
// lines, the pixels after the last block keep the base's truncated mean.
TEST(MxTransform, Ssse3FourTwoZeroRoundsUpInBlocksOnly)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(43);
    for (int units : {2, 16, 30, 48, 1920}) {  // (chroma, luma) byte pairs a line
        for (int h : {4, 5}) {
            Bytes in(std::size_t(2 * units * h));
            for (auto& b : in)
                b = std::uint8_t(rng());
            const std::size_t lumaBytes = std::size_t(units) * std::size_t(h), chromaBytes = std::size_t(units) * std::size_t(h / 2);
            Bytes a(lumaBytes + chromaBytes + units, 0xEE), b = a;
            MxPlaneDesc src = Plane(in.data(), 2 * units, h);
            MxPlaneList da = {Plane(a.data(), units, h), Plane(a.data() + lumaBytes, units, h / 2)};
            MxPlaneList db = {Plane(b.data(), units, h), Plane(b.data() + lumaBytes, units, h / 2)};
            base.Uyvy8ToYuv420P2_8(&src, &da);
            fast.Uyvy8ToYuv420P2_8(&src, &db);
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + std::ptrdiff_t(lumaBytes), b.begin())) << units;
            for (int k = 0; k < h / 2; ++k)
                for (int j = 0; j < units; ++j) {
                    const int top = in[std::size_t((2 * k) * 2 * units + 2 * j)], bottom = in[std::size_t((2 * k + 1) * 2 * units + 2 * j)];
                    const int want = j < units / 16 * 16 ? (top + bottom + 1) / 2 : (top + bottom) / 2;
                    ASSERT_EQ(b[lumaBytes + std::size_t(k * units + j)], want) << units << " line " << k << " unit " << j;
                }
            ASSERT_TRUE(std::equal(a.begin() + std::ptrdiff_t(lumaBytes + chromaBytes), a.end(),
                                   b.begin() + std::ptrdiff_t(lumaBytes + chromaBytes)));
        }
    }
    // Cb 10 above 13: 11 after the blocks, 12 inside one.
    Bytes lines(2 * 2 * 18);
    for (int j = 0; j < 18; ++j)
        lines[std::size_t(2 * j)] = 10, lines[std::size_t(36 + 2 * j)] = 13;
    Bytes luma(36), chroma(18);
    MxPlaneDesc src = Plane(lines.data(), 36, 2);
    MxPlaneList dst = {Plane(luma.data(), 18, 2), Plane(chroma.data(), 18, 1)};
    fast.Uyvy8ToYuv420P2_8(&src, &dst);
    EXPECT_EQ(chroma[0], 12);
    EXPECT_EQ(chroma[17], 11);

    // Square division: four links of `units` pairs and two lines; each half line is blocked alone.
    for (int units : {16, 24, 40}) {
        std::vector<Bytes> links(4, Bytes(std::size_t(2 * units * 2)));
        MxPlaneList list;
        for (auto& l : links) {
            for (auto& x : l)
                x = std::uint8_t(rng());
            list.push_back(Plane(l.data(), 2 * units, 2));
        }
        const std::size_t lumaBytes = std::size_t(2 * units) * 4;
        Bytes a(lumaBytes + std::size_t(2 * units) * 2, 0xEE), b = a;
        MxPlaneList da = {Plane(a.data(), 2 * units, 4), Plane(a.data() + lumaBytes, 2 * units, 2)};
        MxPlaneList db = {Plane(b.data(), 2 * units, 4), Plane(b.data() + lumaBytes, 2 * units, 2)};
        base.CombineSquareUyvy8ToYuv420P2_8(&list, &da);
        fast.CombineSquareUyvy8ToYuv420P2_8(&list, &db);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + std::ptrdiff_t(lumaBytes), b.begin())) << units;
        for (int k = 0; k < 2; ++k)          // chroma line: link lines 0 and 1 of links 0/1 or 2/3
            for (int half = 0; half < 2; ++half)
                for (int j = 0; j < units; ++j) {
                    const Bytes& link = links[std::size_t(2 * k + half)];
                    const int top = link[std::size_t(2 * j)], bottom = link[std::size_t(2 * units + 2 * j)];
                    const int want = j < units / 16 * 16 ? (top + bottom + 1) / 2 : (top + bottom) / 2;
                    ASSERT_EQ(b[lumaBytes + std::size_t(k * 2 * units + half * units + j)], want) << units;
                }
    }
}

// The SSSE3 RGB blocks against the base for every colour matrix, line length and line order: every
// byte within one, the fourth byte of quad pixels 255, and the pairs after the blocks exact. Known
// black and white pixels come out exact in the blocks too.
TEST(MxTransform, Ssse3RgbWithinOneOfTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "this processor has no SSSE3";
    MxTransform base;
    MxTransformSsse3 fast;
    std::mt19937 rng(47);
    constexpr int kLines = 3;
    for (std::int32_t matrix : {1, 2, 0}) {
        for (int pixels : {2, 6, 10, 12, 14, 16, 30, 100}) {
            for (std::uint8_t topDown : {std::uint8_t(1), std::uint8_t(0)}) {
                const std::string what = "matrix " + std::to_string(matrix) + " pixels " + std::to_string(pixels);
                // YCbCr to B G R (quad: and 255): blocks while 24 source bytes remain.
                Bytes yuv(std::size_t(2 * pixels * kLines));
                for (auto& b : yuv)
                    b = std::uint8_t(rng());
                const std::int64_t blockPairs = pixels * 2 >= 24 ? (2 * pixels - 24) / 16 * 4 + 4 : 0;
                for (int pixelBytes : {3, 4}) {
                    Bytes a(std::size_t(pixelBytes * pixels * kLines), 0xEE), b = a;
                    MxPlaneDesc s = Plane(yuv.data(), 2 * pixels, kLines);
                    MxPlaneDesc da = Plane(a.data(), pixelBytes * pixels, kLines), db = da;
                    db.Data = b.data();
                    da.ColorMatrix = db.ColorMatrix = matrix;
                    da.TopDown = db.TopDown = topDown;
                    if (pixelBytes == 3) {
                        base.Uyvy8ToRgb8(&s, &da);
                        fast.Uyvy8ToRgb8(&s, &db);
                    } else {
                        base.Uyvy8ToQuad8(&s, &da);
                        fast.Uyvy8ToQuad8(&s, &db);
                    }
                    const std::size_t line = std::size_t(pixelBytes * pixels);
                    for (std::size_t k = 0; k < a.size(); ++k) {
                        ASSERT_LE(std::abs(int(a[k]) - int(b[k])), 1) << what << " byte " << k;
                        if (std::int64_t(k % line) >= 2 * blockPairs * pixelBytes || (pixelBytes == 4 && k % 4 == 3)) {
                            ASSERT_EQ(a[k], b[k]) << what << " byte " << k << " outside the blocks";
                        }
                    }
                }
                // B G R to YCbCr: blocks while 32 source bytes remain.
                Bytes rgb(std::size_t(3 * pixels * kLines));
                for (auto& x : rgb)
                    x = std::uint8_t(rng());
                const std::int64_t rgbBlockPairs = 3 * pixels >= 32 ? (3 * pixels - 32) / 24 * 4 + 4 : 0;
                Bytes a(std::size_t(2 * pixels * kLines), 0xEE), b = a;
                MxPlaneDesc s = Plane(rgb.data(), 3 * pixels, kLines);
                s.TopDown = topDown;
                MxPlaneDesc da = Plane(a.data(), 2 * pixels, kLines), db = Plane(b.data(), 2 * pixels, kLines);
                da.ColorMatrix = db.ColorMatrix = matrix;
                base.Rgb8ToUyvy8(&s, &da);
                fast.Rgb8ToUyvy8(&s, &db);
                for (std::size_t k = 0; k < a.size(); ++k) {
                    ASSERT_LE(std::abs(int(a[k]) - int(b[k])), 1) << what << " byte " << k;
                    if (std::int64_t(k % std::size_t(2 * pixels)) >= 4 * rgbBlockPairs) {
                        ASSERT_EQ(a[k], b[k]) << what << " byte " << k << " outside the blocks";
                    }
                }
            }
        }
    }
    // Black and white pairs through the blocks (BT.601): exact both ways.
    Bytes yuv, rgb;
    for (int k = 0; k < 8; ++k) {
        yuv.insert(yuv.end(), {128, 16, 128, 235});
        rgb.insert(rgb.end(), {0, 0, 0, 255, 255, 255});
    }
    Bytes out(48, 0), back(32, 0);
    MxPlaneDesc s = Plane(yuv.data(), 32, 1), d = Plane(out.data(), 48, 1);
    d.ColorMatrix = 1;
    fast.Uyvy8ToRgb8(&s, &d);
    EXPECT_EQ(out, rgb);
    MxPlaneDesc rs = Plane(rgb.data(), 48, 1), ys = Plane(back.data(), 32, 1);
    ys.ColorMatrix = 1;
    fast.Rgb8ToUyvy8(&rs, &ys);
    EXPECT_EQ(back, yuv);
}

TEST(MxTransform, SquareDivisionTo420)
{
    MxTransform t;
    // Links of one pixel pair and one line: the destination's two lines, chroma their mean.
    Bytes l0 = {10, 1, 20, 2}, l1 = {30, 3, 40, 4}, l2 = {13, 5, 23, 6}, l3 = {35, 7, 47, 8};
    MxPlaneList links = {Plane(l0.data(), 4, 1), Plane(l1.data(), 4, 1), Plane(l2.data(), 4, 1), Plane(l3.data(), 4, 1)};
    Bytes luma(8, 0xEE), chroma(4, 0xEE);
    MxPlaneList dst = {Plane(luma.data(), 4, 2), Plane(chroma.data(), 4, 1)};
    t.CombineSquareUyvy8ToYuv420P2_8(&links, &dst);
    EXPECT_EQ(luma, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(chroma, (Bytes{11, 21, 32, 43}));
}

// ---- Raw multiplex ----

TEST(MxTransform, RawMultiplexOrderAndRoundTrip)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::unique_ptr<MxTransform>> variants;
    variants.push_back(std::make_unique<MxTransform>());
    if (f.m_HasSse41)
        variants.push_back(std::make_unique<MxTransformSse41>());
    constexpr int samples = 128, lines = 3;  // raw samples per line
    std::mt19937 rng(13);
    for (const auto& t : variants) {
        // Packed 10-bit: link k line y holds samples 1000 * k + ... so the order is visible.
        std::vector<Bytes> link(4);
        std::vector<std::vector<std::uint32_t>> values(4);
        for (int k = 0; k < 4; ++k) {
            for (int y = 0; y < lines; ++y)
                for (int n = 0; n < samples / 4; ++n)
                    values[std::size_t(k)].push_back(std::uint32_t(rng() % 1024));
            for (int y = 0; y < lines; ++y) {
                const std::vector<std::uint32_t> row(values[std::size_t(k)].begin() + y * samples / 4,
                                                     values[std::size_t(k)].begin() + (y + 1) * samples / 4);
                const Bytes packed = Pack10(row);
                link[std::size_t(k)].insert(link[std::size_t(k)].end(), packed.begin(), packed.end());
            }
        }
        MxPlaneList list;
        for (auto& l : link)
            list.push_back(Plane(l.data(), samples / 4, lines));
        Bytes raw(std::size_t(samples * 10 / 8 * lines), 0xEE);
        MxPlaneDesc r = Plane(raw.data(), samples, lines);
        t->CombineRawPacked10(&list, &r);
        const auto got = Unpack10(raw.data() + samples * 10 / 8, samples);  // line 1
        static constexpr int kLinkAt[4] = {3, 1, 2, 0};
        for (int n = 0; n < samples / 4; ++n)
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(got[std::size_t(4 * n + j)], values[std::size_t(kLinkAt[j])][std::size_t(samples / 4 + n)]);
        std::vector<Bytes> back(4, Bytes(link[0].size(), 0));
        MxPlaneList out;
        for (auto& l : back)
            out.push_back(Plane(l.data(), samples / 4, lines));
        t->SplitRawPacked10(&r, &out);
        EXPECT_EQ(back, link);

        // 16-bit words.
        std::vector<Bytes> words(4, Bytes(std::size_t(samples / 4 * 2 * lines)));
        for (auto& l : words)
            for (auto& b : l)
                b = std::uint8_t(rng());
        MxPlaneList wl;
        for (auto& l : words)
            wl.push_back(Plane(l.data(), samples / 4, lines));
        Bytes raw16(std::size_t(samples * 2 * lines));
        MxPlaneDesc r16 = Plane(raw16.data(), samples, lines);
        t->CombineRaw16(&wl, &r16);
        EXPECT_EQ(0, std::memcmp(raw16.data(), words[3].data(), 2));
        EXPECT_EQ(0, std::memcmp(raw16.data() + 6, words[0].data(), 2));
        std::vector<Bytes> wback(4, Bytes(words[0].size(), 0));
        MxPlaneList wo;
        for (auto& l : wback)
            wo.push_back(Plane(l.data(), samples / 4, lines));
        t->SplitRaw16(&r16, &wo);
        EXPECT_EQ(wback, words);
    }
}

// The SSE4.1 and AVX2 raw multiplex operations against the base: raw widths of whole and partial
// 64-sample blocks (4 x 4400 is a 2160p line), strides given or not, guard bytes around every buffer.
TEST(MxTransform, SimdRawMultiplexEqualsTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::unique_ptr<MxTransform>> variants;
    if (f.m_HasSse41)
        variants.push_back(std::make_unique<MxTransformSse41>());
    if (f.m_HasAvx2)
        variants.push_back(std::make_unique<MxTransformAvx2>());
    if (variants.empty())
        GTEST_SKIP() << "this processor has neither SSE4.1 nor AVX2";
    MxTransform base;
    std::mt19937 rng(17);
    constexpr int kLines = 3;
    constexpr std::size_t kGuard = 32;
    auto noise = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = std::uint8_t(rng());
        return b;
    };
    for (const auto& t : variants) {
        for (int bits : {10, 16}) {
            for (std::int32_t w : {64, 128, 192, 4 * 4400, 100}) {
                for (bool strides : {false, true}) {
                    const std::int64_t rawLine = bits == 10 ? w * 10 / 8 : 2 * w;
                    const std::int64_t linkLine = bits == 10 ? w / 4 * 10 / 8 : w / 4 * 2;
                    const std::int32_t rawStride = strides ? std::int32_t(rawLine + 20) : -1;
                    const std::int32_t linkStride = strides ? std::int32_t(linkLine + 12) : -1;
                    const std::size_t rawBytes = std::size_t(strides ? rawStride : rawLine) * kLines + 2 * kGuard;
                    const std::size_t linkBytes = std::size_t(strides ? linkStride : linkLine) * kLines + 2 * kGuard;
                    const std::string what = std::to_string(bits) + "-bit width " + std::to_string(w) +
                                             (strides ? " strided" : "");
                    // Combine: the same links into two raw buffers with the same guard bytes.
                    std::vector<Bytes> links;
                    MxPlaneList list;
                    for (int k = 0; k < 4; ++k) {
                        links.push_back(noise(linkBytes));
                        list.push_back(Plane(links.back().data() + kGuard, w / 4, kLines, linkStride));
                    }
                    Bytes rawA = noise(rawBytes), rawB = rawA;
                    MxPlaneDesc ra = Plane(rawA.data() + kGuard, w, kLines, rawStride);
                    MxPlaneDesc rb = Plane(rawB.data() + kGuard, w, kLines, rawStride);
                    if (bits == 10) {
                        base.CombineRawPacked10(&list, &ra);
                        t->CombineRawPacked10(&list, &rb);
                    } else {
                        base.CombineRaw16(&list, &ra);
                        t->CombineRaw16(&list, &rb);
                    }
                    ASSERT_EQ(rawA, rawB) << "combine " << what;
                    // Split: one raw buffer into two sets of links.
                    std::vector<Bytes> outA, outB;
                    MxPlaneList la, lb;
                    for (int k = 0; k < 4; ++k) {
                        outA.push_back(noise(linkBytes));
                        outB.push_back(outA.back());
                    }
                    for (int k = 0; k < 4; ++k) {
                        la.push_back(Plane(outA[std::size_t(k)].data() + kGuard, w / 4, kLines, linkStride));
                        lb.push_back(Plane(outB[std::size_t(k)].data() + kGuard, w / 4, kLines, linkStride));
                    }
                    if (bits == 10) {
                        base.SplitRawPacked10(&ra, &la);
                        t->SplitRawPacked10(&ra, &lb);
                    } else {
                        base.SplitRaw16(&ra, &la);
                        t->SplitRaw16(&ra, &lb);
                    }
                    ASSERT_EQ(outA, outB) << "split " << what;
                }
            }
        }
    }
}

// The packed raw multiplex of every line length a 4K standard has (4 x 4400, 4 x 5280 and 4 x 5500
// samples, 2160p23.98 and 24 being the last) and of one with a last group of a single sample per
// link, at every level this processor has, against the 16-bit multiplex of the same samples: every
// sample moves, and nothing past a line (stride padding, guard bytes) is written.
TEST(MxTransform, RawPacked10MovesEverySampleOfEvery4kLine)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    std::vector<std::pair<const char*, std::unique_ptr<MxTransform>>> levels;
    levels.emplace_back("base", std::make_unique<MxTransform>());
    if (f.m_HasSsse3)
        levels.emplace_back("SSSE3", std::make_unique<MxTransformSsse3>());
    if (f.m_HasSse41)
        levels.emplace_back("SSE4.1", std::make_unique<MxTransformSse41>());
    if (f.m_HasAvx2)
        levels.emplace_back("AVX2", std::make_unique<MxTransformAvx2>());
    MxTransform words;  // the 16-bit multiplex: one word copied at a time
    std::mt19937 rng(4400);
    constexpr int kLines = 2;
    constexpr std::uint8_t kFill = 0xA5;
    struct Case {
        std::int32_t w;
        bool strides;
    };
    // Link lines of an odd sample count are not whole pixels: only given strides lay them out.
    const Case cases[] = {{4 * 4400, false}, {4 * 4400, true}, {4 * 5280, false}, {4 * 5280, true},
                          {4 * 5500, false}, {4 * 5500, true}, {4 * 4401, true}};
    for (const auto& [w, strides] : cases) {
        {
            const std::int32_t n = w / 4;  // samples of a link line
            const std::int64_t rawLine = std::int64_t(w) * 10 / 8, linkLine = (std::int64_t(n) * 10 + 7) / 8;
            const std::int64_t rawStride = strides ? rawLine + 7 : rawLine, linkStride = strides ? linkLine + 5 : linkLine;
            const std::string what = "width " + std::to_string(w) + (strides ? " strided" : "");
            // The links' samples, as 16-bit words and as packed lines.
            std::vector<Bytes> links16(4, Bytes(std::size_t(2 * n * kLines))), links10(4, Bytes(std::size_t(linkStride * kLines), kFill));
            for (int k = 0; k < 4; ++k)
                for (int y = 0; y < kLines; ++y) {
                    std::vector<std::uint32_t> v(static_cast<std::size_t>(n));
                    for (auto& x : v)
                        x = std::uint32_t(rng() % 1024);
                    for (int i = 0; i < n; ++i) {
                        links16[std::size_t(k)][std::size_t(2 * (y * n + i))] = std::uint8_t(v[std::size_t(i)]);
                        links16[std::size_t(k)][std::size_t(2 * (y * n + i) + 1)] = std::uint8_t(v[std::size_t(i)] >> 8);
                    }
                    const Bytes packed = Pack10(v);
                    std::copy(packed.begin(), packed.end(), links10[std::size_t(k)].begin() + y * linkStride);
                }
            MxPlaneList list16, list10;
            for (int k = 0; k < 4; ++k) {
                list16.push_back(Plane(links16[std::size_t(k)].data(), n, kLines));
                list10.push_back(Plane(links10[std::size_t(k)].data(), n, kLines,
                                       strides ? std::int32_t(linkStride) : -1));
            }
            Bytes raw16(std::size_t(2 * w * kLines));
            MxPlaneDesc r16 = Plane(raw16.data(), w, kLines);
            words.CombineRaw16(&list16, &r16);
            // The raw multiplex the words give, packed line by line.
            Bytes expected(std::size_t(rawStride * kLines), kFill);
            for (int y = 0; y < kLines; ++y) {
                std::vector<std::uint32_t> v(static_cast<std::size_t>(w));
                for (int i = 0; i < w; ++i)
                    v[std::size_t(i)] = Load16(raw16.data() + 2 * (std::int64_t(y) * w + i));
                const Bytes packed = Pack10(v);
                std::copy(packed.begin(), packed.end(), expected.begin() + y * rawStride);
            }
            for (const auto& [name, t] : levels) {
                Bytes raw(expected.size() + 32, kFill);
                MxPlaneDesc r = Plane(raw.data(), w, kLines, strides ? std::int32_t(rawStride) : -1);
                t->CombineRawPacked10(&list10, &r);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), raw.begin())) << name << " combine " << what;
                EXPECT_TRUE(std::all_of(raw.begin() + std::ptrdiff_t(expected.size()), raw.end(),
                                        [](std::uint8_t b) { return b == kFill; }))
                    << name << " combine wrote past the raw buffer, " << what;
                std::vector<Bytes> back(4, Bytes(links10[0].size() + 32, kFill));
                MxPlaneList out;
                for (auto& b : back)
                    out.push_back(Plane(b.data(), n, kLines, strides ? std::int32_t(linkStride) : -1));
                MxPlaneDesc source = Plane(expected.data(), w, kLines, strides ? std::int32_t(rawStride) : -1);
                t->SplitRawPacked10(&source, &out);
                for (int k = 0; k < 4; ++k) {
                    const Bytes& got = back[std::size_t(k)];
                    const Bytes& want = links10[std::size_t(k)];
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                        << name << " split link " << k << ", " << what;
                    EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(),
                                            [](std::uint8_t b) { return b == kFill; }))
                        << name << " split wrote past link " << k << ", " << what;
                }
            }
        }
    }
}

// The AVX2 two-sample-interleave 8-bit combine against the base: widths through blocks and single
// units, destinations 32-byte aligned (streamed) and not, links with and without strides; the
// caller's list is left as it was.
TEST(MxTransform, Avx2Combine2siUyvy8EqualsTheBase)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasAvx2)
        GTEST_SKIP() << "this processor has no AVX2";
    MxTransform base;
    MxTransformAvx2 fast;
    std::mt19937 rng(23);
    constexpr int kLines = 4;  // destination lines: two of each link pair
    for (std::int32_t w : {0, 8, 56, 64, 72, 136, 7680}) {
        for (int align : {0, 32, 7}) {
            for (bool strides : {false, true}) {
                const std::int32_t linkLine = w / 8 * 4, linkStride = strides ? linkLine + 12 : -1;
                std::vector<Bytes> links;
                MxPlaneList list;
                for (int k = 0; k < 4; ++k) {
                    links.emplace_back(std::size_t(strides ? linkStride : linkLine) * (kLines / 2) + 16);
                    for (auto& b : links.back())
                        b = std::uint8_t(rng());
                    list.push_back(Plane(links.back().data(), w / 2, kLines / 2, linkStride));
                }
                const MxPlaneList before = list;
                const std::int32_t dstStride = strides ? w + 64 : -1;
                const std::size_t bytes = std::size_t(strides ? dstStride : w) * kLines + 128;
                // 64-byte aligned storage, so that `align` 0 and 32 give streamed lines.
                std::vector<std::uint64_t> sa(bytes / 8 + 8), sb(bytes / 8 + 8);
                auto* pa = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(sa.data()) + 63) & ~std::uintptr_t(63));
                auto* pb = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(sb.data()) + 63) & ~std::uintptr_t(63));
                for (std::size_t k = 0; k < bytes; ++k)
                    pa[k] = pb[k] = std::uint8_t(rng());
                MxPlaneDesc da = Plane(pa + align, w, kLines, dstStride), db = Plane(pb + align, w, kLines, dstStride);
                base.Combine2siUyvy8(&list, &da);
                fast.Combine2siUyvy8(&list, &db);
                ASSERT_EQ(0, std::memcmp(pa, pb, bytes)) << "width " << w << " align " << align << " strides " << strides;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(list[std::size_t(k)].Data, before[std::size_t(k)].Data);
            }
        }
    }
}

}  // namespace

}  // namespace MxTransformTestLocal
