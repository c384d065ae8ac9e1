// The transform object: the implementation picked per processor profile, the operations' known
// values, their line walking with and without strides, and the 4K and field operations.

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/MxTransform.h"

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
        EXPECT_EQ(typeid(*t), c.type) << c.type.name();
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

}  // namespace

}  // namespace MxTransformTestLocal
