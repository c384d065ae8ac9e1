// Conversion scripts: the plans the generator makes under given processor profiles, the refusals,
// and whole frames through scripts against an independent encoder's frames.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/PxCnvScript.h"
#include "tests/FileBytes.h"

namespace PxCnvScriptTestLocal {

using namespace Zqapi;
using namespace Zqapi::PixelConversions;
using namespace Zqapi::PxCnvTest;
using L = PxCnvCpuLevel;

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

bool HasAll(const CpuFeatures& want)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    return (!want.m_HasSsse3 || f.m_HasSsse3) && (!want.m_HasSse41 || f.m_HasSse41) && (!want.m_HasAvx2 || f.m_HasAvx2);
}

ZqMxFramePieceProps Piece(std::int32_t format, std::int32_t width, std::int32_t lines)
{
    ZqMxFramePieceProps p;
    EXPECT_TRUE(p.Init(format, width, lines, -1));
    return p;
}

struct Plan {
    ZQAPI_RESULT result;
    std::vector<std::pair<std::wstring, L>> steps;
    PxCnvScript::Info info;
};

Plan MakePlan(const CpuFeatures& cpu, ZqMxFramePieceProps src, ZqMxFramePieceProps dst, std::uint64_t srcStep = 0,
              std::uint64_t dstStep = 0)
{
    PxCnvScriptGen gen;
    gen.SetCpuFeatures(cpu);
    PxCnvScript script;
    Plan plan;
    plan.result = gen.Generate({src, dst, srcStep, dstStep}, script);
    for (const auto& s : script.Steps())
        plan.steps.push_back({s.converter->name, PxCnvCpuLevel(s.level)});
    plan.info = script.Describe();
    return plan;
}

using Steps = std::vector<std::pair<std::wstring, L>>;

TEST(PxCnvScriptPlan, ChainsChosenPerProfile)
{
    const CpuFeatures avx2 = Profile(true, true, true), sse41 = Profile(true, true, false),
                      plain = Profile(false, false, false);
    struct Case {
        const char* what;
        CpuFeatures cpu;
        std::int32_t from, to;
        Steps expected;
    };
    const Case cases[] = {
        {"equal Uyvy10 pieces copy", avx2, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10, {{L"Copy10", L::Ssse3}}},
        {"one fused SSSE3 call beats two AVX2 calls", avx2, MX_PXFMT_UYVY10, MX_PXFMT_YUYV8,
         {{L"Uyvy10_Yuyv8", L::Ssse3}}},
        {"without SSSE3 the fused converter is out of reach", plain, MX_PXFMT_UYVY10, MX_PXFMT_YUYV8,
         {{L"Uyvy10_Yuyv10", L::Plain}, {L"Cnv10_8", L::Plain}}},
        {"V210 packing at the fastest level", avx2, MX_PXFMT_UYVY10, MX_PXFMT_V210, {{L"Uyvy10_V210", L::Avx2}}},
        {"V210 packing without AVX2", sse41, MX_PXFMT_UYVY10, MX_PXFMT_V210, {{L"Uyvy10_V210", L::Sse41}}},
        {"V210 unpacking", avx2, MX_PXFMT_V210, MX_PXFMT_UYVY10, {{L"V210_Uyvy10", L::Sse41}}},
        {"planar 16-bit in one call", avx2, MX_PXFMT_YUV422P16, MX_PXFMT_UYVY10, {{L"Yuv422P16_Uyvy10", L::Ssse3}}},
        {"planar 16-bit on a plain processor", plain, MX_PXFMT_YUV422P16, MX_PXFMT_UYVY10,
         {{L"Cnv16_10", L::Plain}, {L"Yuv422P10_Uyvy10", L::Plain}}},
        {"8-bit RGB", plain, MX_PXFMT_UYVY10, MX_PXFMT_RGB8, {{L"Uyvy10_Rgb10", L::Plain}, {L"Cnv10_8", L::Plain}}},
    };
    for (const Case& c : cases) {
        const Plan p = MakePlan(c.cpu, Piece(c.from, 96, 4), Piece(c.to, 96, 4));
        EXPECT_EQ(p.result, ZQAPI_OK) << c.what;
        EXPECT_EQ(p.steps, c.expected) << c.what;
    }
}

TEST(PxCnvScriptPlan, SourceAndDestinationSteps)
{
    const CpuFeatures avx2 = Profile(true, true, true);
    // Unpacking a V210 source runs before the format change.
    Plan p = MakePlan(avx2, Piece(MX_PXFMT_V210, 96, 2), Piece(MX_PXFMT_UYVY10, 96, 2), std::uint64_t(PxCnvStep::Unpack));
    ASSERT_EQ(p.result, ZQAPI_OK);
    EXPECT_EQ(p.steps, (Steps{{L"Unpack_V210", L::Plain}, {L"V210_Uyvy10", L::Sse41}}));
    EXPECT_EQ(p.info.unitProduct, 3);
    // A Q2si source is reordered before anything else.
    p = MakePlan(avx2, Piece(MX_PXFMT_UYVY10, 96, 2), Piece(MX_PXFMT_YUYV10, 96, 2), std::uint64_t(PxCnvStep::Q2siToFull));
    ASSERT_EQ(p.result, ZQAPI_OK);
    EXPECT_EQ(p.steps, (Steps{{L"CnvQ2si_Full", L::Plain}, {L"Uyvy10_Yuyv10", L::Avx2}}));
}

TEST(PxCnvScriptPlan, LineCountsAndDivisors)
{
    const CpuFeatures cpu = Profile(true, true, true);
    // Half size: one scaler call per two source lines.
    Plan p = MakePlan(cpu, Piece(MX_PXFMT_UYVY10, 96, 8), Piece(MX_PXFMT_UYVY10, 48, 4));
    ASSERT_EQ(p.result, ZQAPI_OK);
    EXPECT_EQ(p.steps, (Steps{{L"Uyvy10_Scale2", L::Ssse3}}));
    EXPECT_EQ(p.info.numSourceLines, 2);
    EXPECT_EQ(p.info.numDestLines, 1);
    // Quarter size.
    p = MakePlan(cpu, Piece(MX_PXFMT_UYVY10, 96, 8), Piece(MX_PXFMT_UYVY10, 24, 2));
    EXPECT_EQ(p.steps, (Steps{{L"Uyvy10_Scale4", L::Ssse3}}));
    EXPECT_EQ(p.info.numSourceLines, 4);
    // 4:2:0: two lines per cycle; the chroma plane's lines serve two picture lines.
    p = MakePlan(cpu, Piece(MX_PXFMT_YUV420P2_10, 96, 4), Piece(MX_PXFMT_UYVY10, 96, 4));
    ASSERT_EQ(p.result, ZQAPI_OK);
    EXPECT_EQ(p.info.numSourceLines, 2);
    EXPECT_EQ(p.info.sourceDivisors, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(p.info.destDivisors, (std::vector<std::int32_t>{1}));
}

TEST(PxCnvScriptPlan, Refusals)
{
    const CpuFeatures cpu = Profile(true, true, true);
    struct Case {
        const char* what;
        std::int32_t from, to;
        std::uint64_t srcStep, dstStep;
        ZQAPI_RESULT result;
    };
    const Case cases[] = {
        {"neither side Uyvy10", MX_PXFMT_YUYV10, MX_PXFMT_V210, 0, 0, ZQAPI_E_INVALID_FORMAT},
        {"a source step outside its set", MX_PXFMT_UYVY10, MX_PXFMT_YUYV10, std::uint64_t(PxCnvStep::Scale2), 0,
         ZQAPI_E_NOT_SUPPORTED},
        {"a destination step outside its set", MX_PXFMT_UYVY10, MX_PXFMT_YUYV10, 0, std::uint64_t(PxCnvStep::Unpack),
         ZQAPI_E_NOT_SUPPORTED},
        // No converter unpacks anything but V210: the step is refused, not dropped.
        {"unpack of a non-V210 source", MX_PXFMT_YUYV10, MX_PXFMT_UYVY10, std::uint64_t(PxCnvStep::Unpack), 0,
         ZQAPI_E_NOT_SUPPORTED},
        {"the only step is one no converter does", MX_PXFMT_UYVY10, MX_PXFMT_UYVY10, 0, std::uint64_t(PxCnvStep::Pack),
         ZQAPI_E_NOT_SUPPORTED},
        // Quad formats have no family: a YUYV chain would not end in them.
        {"to Quad10", MX_PXFMT_UYVY10, MX_PXFMT_QUAD10, 0, 0, ZQAPI_E_NOT_SUPPORTED},
        {"to Quad8", MX_PXFMT_UYVY10, MX_PXFMT_QUAD8, 0, 0, ZQAPI_E_NOT_SUPPORTED},
        {"from Quad16", MX_PXFMT_QUAD16, MX_PXFMT_UYVY10, 0, 0, ZQAPI_E_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        const Plan p = MakePlan(cpu, Piece(c.from, 96, 4), Piece(c.to, 96, 4), c.srcStep, c.dstStep);
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_TRUE(p.steps.empty()) << c.what;
    }
}

// The destination must be the picture the chain makes of the source: kernels write lines of the
// chain's width, so a narrower destination would be written past its lines and its end.
TEST(PxCnvScriptPlan, DestinationOfAnotherSizeIsRefused)
{
    const CpuFeatures cpu = Profile(true, true, true);
    struct Case {
        const char* what;
        std::int32_t from, fromWidth, fromLines, to, toWidth, toLines;
        ZQAPI_RESULT result;
    };
    const Case cases[] = {
        {"the same size in another format", MX_PXFMT_UYVY10, 96, 4, MX_PXFMT_UYVY8, 96, 4, ZQAPI_OK},
        {"a narrower destination", MX_PXFMT_UYVY10, 96, 4, MX_PXFMT_UYVY8, 48, 4, ZQAPI_E_NOT_SUPPORTED},
        {"a wider destination", MX_PXFMT_UYVY10, 96, 4, MX_PXFMT_V210, 192, 4, ZQAPI_E_NOT_SUPPORTED},
        {"more destination lines", MX_PXFMT_YUYV8, 96, 4, MX_PXFMT_UYVY10, 96, 8, ZQAPI_E_NOT_SUPPORTED},
        {"fewer destination lines", MX_PXFMT_UYVY10, 96, 4, MX_PXFMT_YUV420P2_10, 96, 2, ZQAPI_E_NOT_SUPPORTED},
        {"half the width only is a copy of another width", MX_PXFMT_UYVY10, 96, 8, MX_PXFMT_UYVY10, 48, 8,
         ZQAPI_E_NOT_SUPPORTED},
        {"half size", MX_PXFMT_UYVY10, 96, 8, MX_PXFMT_UYVY10, 48, 4, ZQAPI_OK},
        {"half size of an odd width and height", MX_PXFMT_UYVY10, 97, 9, MX_PXFMT_UYVY10, 48, 4, ZQAPI_OK},
        {"half size with lines to spare", MX_PXFMT_UYVY10, 96, 8, MX_PXFMT_UYVY10, 48, 3, ZQAPI_E_NOT_SUPPORTED},
        {"quarter size", MX_PXFMT_UYVY10, 96, 8, MX_PXFMT_UYVY10, 24, 2, ZQAPI_OK},
    };
    for (const Case& c : cases) {
        const Plan p =
            MakePlan(cpu, Piece(c.from, c.fromWidth, c.fromLines), Piece(c.to, c.toWidth, c.toLines));
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_EQ(p.steps.empty(), c.result != ZQAPI_OK) << c.what;
    }
}

// Runs one built script on a frame.
Bytes Convert(const CpuFeatures& cpu, const ZqMxFramePieceProps& src, const ZqMxFramePieceProps& dst, const Bytes& in,
              ZQAPI_RESULT* result = nullptr)
{
    PxCnvScriptGen gen;
    gen.SetCpuFeatures(cpu);
    PxCnvScript script;
    const ZQAPI_RESULT r = gen.Generate({src, dst, 0, 0}, script);
    if (result)
        *result = r;
    Bytes out(std::size_t(dst.FrameBytes()), 0xCD);
    if (r != ZQAPI_OK)
        return {};
    EXPECT_EQ(in.size(), std::size_t(src.FrameBytes()));
    EXPECT_TRUE(PxCnvConvertFrame(script, in.data(), out.data()));
    return out;
}

// A node that fills twice a cycle (8-bit YUYV widened and reordered line by line, then halved two
// lines at a time) must feed the scaler both of its lines.
TEST(PxCnvScriptRun, NodeFilledTwiceACycleFeedsEveryLine)
{
    const CpuFeatures plain = Profile(false, false, false);
    // Two lines of 4 pixels: line 0 all 400, line 1 all 800 (8-bit: 100 and 200).
    Bytes yuyv8;
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 8; ++k)
            yuyv8.push_back(std::uint8_t(l == 0 ? 100 : 200));
    ZQAPI_RESULT r;
    const Bytes out = Convert(plain, Piece(MX_PXFMT_YUYV8, 4, 2), Piece(MX_PXFMT_UYVY10, 2, 1), yuyv8, &r);
    ASSERT_EQ(r, ZQAPI_OK);
    EXPECT_EQ(Unpack10(out.data(), 4), (std::vector<std::uint32_t>{600, 600, 600, 600}));
}

TEST(PxCnvScriptRun, ExecuteWithTooFewLinesConvertsNothing)
{
    PxCnvScriptGen gen;
    PxCnvScript script;
    ASSERT_EQ(gen.Generate({Piece(MX_PXFMT_UYVY10, 16, 4), Piece(MX_PXFMT_UYVY10, 8, 2), 0, 0}, script), ZQAPI_OK);
    Bytes a(40, 1), b(40, 2), out(20, 0xCD);
    PxCnvKernelArgs lines;
    lines.numInputs = lines.numOutputs = 1;
    lines.inputs[0].numLines = 1;  // the scaler needs two
    lines.inputs[0].lines[0] = a.data();
    lines.outputs[0].numLines = 1;
    lines.outputs[0].lines[0] = out.data();
    const PxCnvScript::RunReport none = script.Execute(lines);
    EXPECT_EQ(none.sourceLines, 0);
    EXPECT_EQ(none.destLines, 0);
    EXPECT_EQ(out, Bytes(20, 0xCD));
    lines.inputs[0].numLines = 2;
    lines.inputs[0].lines[1] = b.data();
    const PxCnvScript::RunReport one = script.Execute(lines);
    EXPECT_EQ(one.sourceLines, 2);
    EXPECT_EQ(one.destLines, 1);
    EXPECT_NE(out, Bytes(20, 0xCD));
}

// Every format a script reaches, from a random Uyvy10 frame and back, at every profile this
// processor can run: lossless formats return the frame; the others lose what the format cannot
// hold and nothing more.
TEST(PxCnvScriptRun, EveryFormatAndBack)
{
    constexpr int w = 96, h = 4;
    std::mt19937 rng(7);
    std::vector<std::uint32_t> symbols(std::size_t(2 * w * h));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // 4:2:0 keeps the chroma of line pairs only when both lines carry it: equal chroma in each pair.
        const std::size_t line = i / (2 * w), x = i % (2 * w);
        symbols[i] = x % 2 == 0 && line % 2 == 1 ? symbols[i - 2 * w] : 64 + rng() % 877;
    }
    Bytes frame;
    for (int l = 0; l < h; ++l) {
        const Bytes line = Pack10({symbols.begin() + 2 * w * l, symbols.begin() + 2 * w * (l + 1)});
        frame.insert(frame.end(), line.begin(), line.end());
    }
    const auto expectedBack = [&](std::int32_t f) {
        std::vector<std::uint32_t> e = symbols;
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (MxPixelFormatBits(f) == 8)
                e[i] &= ~3u;
            if ((f == MX_PXFMT_Y8 || f == MX_PXFMT_Y10 || f == MX_PXFMT_Y16) && i % 2 == 0)
                e[i] = 512;
        }
        return e;
    };
    for (const CpuFeatures& cpu : {Profile(true, true, true), Profile(true, true, false), Profile(false, false, false)}) {
        if (!HasAll(cpu))
            continue;
        for (std::int32_t f = 0; f <= MX_PXFMT_QUAD16; ++f) {
            if (f == MX_PXFMT_UYVY10_MSB || f == MX_PXFMT_QUAD8 || f == MX_PXFMT_QUAD10 || f == MX_PXFMT_QUAD16 ||
                f == MX_PXFMT_RGB8 || f == MX_PXFMT_RGB10 || f == MX_PXFMT_RGB16)
                continue;
            ZQAPI_RESULT r;
            const Bytes there = Convert(cpu, Piece(MX_PXFMT_UYVY10, w, h), Piece(f, w, h), frame, &r);
            ASSERT_EQ(r, ZQAPI_OK) << MxPixelFormatName(f);
            const Bytes back = Convert(cpu, Piece(f, w, h), Piece(MX_PXFMT_UYVY10, w, h), there, &r);
            ASSERT_EQ(r, ZQAPI_OK) << MxPixelFormatName(f);
            EXPECT_EQ(Unpack10(back.data(), symbols.size()), expectedBack(f)) << MxPixelFormatName(f);
        }
    }
}

// RGB round trips move no sample by more than the two conversions' rounding.
TEST(PxCnvScriptRun, RgbAndBackStaysClose)
{
    constexpr int w = 48, h = 2;
    std::vector<std::uint32_t> symbols;
    std::mt19937 rng(3);
    for (int i = 0; i < w * h; ++i) {
        // Mid-range chroma and luma keep RGB inside 0..1020, where no clamping hides an error.
        symbols.push_back(412 + rng() % 200);
        symbols.push_back(300 + rng() % 400);
    }
    const Bytes frame = Pack10(symbols);
    for (std::int32_t f : {MX_PXFMT_RGB10, MX_PXFMT_RGB16}) {
        const CpuFeatures cpu = Profile(false, false, false);
        const Bytes there = Convert(cpu, Piece(MX_PXFMT_UYVY10, w, h), Piece(f, w, h), frame);
        const Bytes back = Convert(cpu, Piece(f, w, h), Piece(MX_PXFMT_UYVY10, w, h), there);
        const auto got = Unpack10(back.data(), symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            // Chroma comes back from the pair's first pixel only: compare luma exactly-ish, chroma loosely.
            const int tolerance = i % 2 == 1 ? 2 : 3;
            ASSERT_LE(std::abs(int(got[i]) - int(symbols[i])), tolerance) << MxPixelFormatName(f) << " " << i;
        }
    }
}

// ---- Against an independent encoder's frames (tools/pixelconvfixtures) ----

Bytes Fixture(const char* name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/pixelconv/" + name);
}

// FROM to TO through Uyvy10 when neither is it, as the tool converts.
Bytes Through(const CpuFeatures& cpu, std::int32_t from, std::int32_t to, const Bytes& in, int w, int h)
{
    if (from == MX_PXFMT_UYVY10 || to == MX_PXFMT_UYVY10)
        return Convert(cpu, Piece(from, w, h), Piece(to, w, h), in);
    const Bytes mid = Convert(cpu, Piece(from, w, h), Piece(MX_PXFMT_UYVY10, w, h), in);
    return Convert(cpu, Piece(MX_PXFMT_UYVY10, w, h), Piece(to, w, h), mid);
}

TEST(PxCnvScriptGolden, ScriptsEqualTheEncodersFrames)
{
    const Bytes p10 = Fixture("testsrc2_96x16.yuv422p10le"), v210 = Fixture("testsrc2_96x16.v210"),
                p8 = Fixture("testsrc2_96x16.yuv422p"), uyvy = Fixture("testsrc2_96x16.uyvy422"),
                yuyv = Fixture("testsrc2_96x16.yuyv422");
    ASSERT_FALSE(p10.empty());
    for (const CpuFeatures& cpu : {Profile(true, true, true), Profile(true, true, false), Profile(false, false, false)}) {
        if (!HasAll(cpu))
            continue;
        EXPECT_EQ(Through(cpu, MX_PXFMT_YUV422P16, MX_PXFMT_V210, p10, 96, 16), v210);
        EXPECT_EQ(Through(cpu, MX_PXFMT_V210, MX_PXFMT_YUV422P16, v210, 96, 16), p10);
        EXPECT_EQ(Through(cpu, MX_PXFMT_YUV422P8, MX_PXFMT_UYVY8, p8, 96, 16), uyvy);
        EXPECT_EQ(Through(cpu, MX_PXFMT_YUV422P8, MX_PXFMT_YUYV8, p8, 96, 16), yuyv);
        EXPECT_EQ(Through(cpu, MX_PXFMT_YUV422P8, MX_PXFMT_Y8, p8, 96, 16), Bytes(p8.begin(), p8.begin() + 96 * 16));
        // Through Uyvy10 and back changes nothing.
        const Bytes hub = Through(cpu, MX_PXFMT_YUV422P16, MX_PXFMT_UYVY10, p10, 96, 16);
        EXPECT_EQ(Through(cpu, MX_PXFMT_UYVY10, MX_PXFMT_YUV422P16, hub, 96, 16), p10);
    }
}

}  // namespace

}  // namespace PxCnvScriptTestLocal
