// The plain and reference kernels against lines a Python model of the layouts computed
// (tools/pixelconvfixtures/reference.py), and the depth changes and 4:2:0 chroma of the transform
// object and of whole-frame conversion scripts against a second model run on random pictures
// (tools/pixelconvfixtures/depth420.py).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/MxTransform.h"
#include "Zqapi/pixelconv/PxCnvScript.h"
#include "Zqapi/public/ZqResult.h"
#include "tests/FileBytes.h"

namespace PxCnvPythonReferenceTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

std::map<std::string, Bytes> ReadReference()
{
    std::map<std::string, Bytes> rows;
    std::ifstream f(std::string(QV_SOURCE_DIR) + "/tests/fixtures/pixelconv/reference.txt");
    std::string name, hex;
    while (f >> name >> hex) {
        Bytes b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            b.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        rows[name] = b;
    }
    return rows;
}

constexpr int kN = 100;

TEST(PxCnvPythonReference, DepthChanges420AndV210)
{
    auto ref = ReadReference();
    ASSERT_EQ(ref.size(), 12u);
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference}) {
        auto k = [&](PxCnvId id) { return FindKernel(PxCnvGetConverter(id), level); };
        Bytes b8(kN), w16(2 * kN), p10(ref["uyvy10_a"].size(), 0), v(ref["v210_a"].size(), 0);
        Call(k(PxCnvId::Cnv10_8), {{ref["uyvy10_a"].data(), kN}}, {{b8.data(), kN}});
        EXPECT_EQ(b8, ref["cnv10_8_a"]);
        Call(k(PxCnvId::Cnv10_16), {{ref["uyvy10_a"].data(), kN}}, {{w16.data(), kN}});
        EXPECT_EQ(w16, ref["cnv10_16_a"]);
        Call(k(PxCnvId::Cnv8_10), {{ref["bytes8"].data(), kN}}, {{p10.data(), kN}});
        EXPECT_EQ(p10, ref["cnv8_10"]);
        Call(k(PxCnvId::Uyvy10_V210), {{ref["uyvy10_a"].data(), kN}}, {{v.data(), kN}});
        EXPECT_EQ(v, ref["v210_a"]);

        const std::size_t half = ref["yuv420_luma_a"].size();
        Bytes ya(half, 0), yb(half, 0), c(half, 0);
        PxCnvKernelArgs a;
        a.numInputs = 1;
        a.inputs[0] = {2, {ref["uyvy10_a"].data(), ref["uyvy10_b"].data()}, kN};
        a.numOutputs = 2;
        a.outputs[0] = {2, {ya.data(), yb.data()}, kN / 2};
        a.outputs[1] = {1, {c.data()}, kN / 2};
        k(PxCnvId::Uyvy10_Yuv420P2_10)(&a);
        EXPECT_EQ(ya, ref["yuv420_luma_a"]);
        EXPECT_EQ(yb, ref["yuv420_luma_b"]);
        EXPECT_EQ(c, ref["yuv420_chroma"]);

        Bytes oa(ref["yuv420_back_a"].size(), 0), ob(ref["yuv420_back_b"].size(), 0);
        PxCnvKernelArgs back;
        back.numInputs = 2;
        back.inputs[0] = {2, {ya.data(), yb.data()}, kN / 2};
        back.inputs[1] = {1, {c.data()}, kN / 2};
        back.numOutputs = 1;
        back.outputs[0] = {2, {oa.data(), ob.data()}, kN};
        k(PxCnvId::Yuv420P2_10_Uyvy10)(&back);
        EXPECT_EQ(oa, ref["yuv420_back_a"]);
        EXPECT_EQ(ob, ref["yuv420_back_b"]);
    }
}

// ---- Depth changes and 4:2:0 chroma of whole pictures ----

using Zqapi::Dez1_0::MxPlaneDesc;
using Zqapi::Dez1_0::MxPlaneList;
using Zqapi::Dez1_0::MxTransform;

// Runs the model once over a list of jobs (one process: starting one per picture is slow under the
// sanitizers); each job's result, or an empty one when the model failed.
struct Depth420Job {
    std::string mode;
    int w, h;
    Bytes input, output;
    std::string odd = "drop";  // what the model does with an odd last line (see depth420.py)
};

void RunDepth420(std::vector<Depth420Job>& jobs)
{
    const std::string base = std::string(QV_BINARY_DIR) + "/depth420_" + std::to_string(::getpid());
    std::ofstream list(base + ".jobs");
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const std::string in = base + "." + std::to_string(k) + ".in";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(jobs[k].input.data()), std::streamsize(jobs[k].input.size()));
        list << jobs[k].mode << " " << jobs[k].w << " " << jobs[k].h << " " << in << " " << base << "." << k << ".out "
             << jobs[k].odd << "\n";
    }
    list.close();
    const std::string cmd =
        "python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/depth420.py' --jobs '" + base + ".jobs'";
    const bool ran = std::system(cmd.c_str()) == 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const std::string out = base + "." + std::to_string(k) + ".out";
        if (ran) {
            jobs[k].output = QvTest::ReadFileBytes<std::remove_cvref_t<decltype(jobs[k].output)>>(out);
        }
        std::remove((base + "." + std::to_string(k) + ".in").c_str());
        std::remove(out.c_str());
    }
    std::remove((base + ".jobs").c_str());
}

MxPlaneDesc Desc(std::uint8_t* data, std::int32_t width, std::int32_t height)
{
    MxPlaneDesc d;
    d.Data = data;
    d.Width = width;
    d.Height = height;
    return d;
}

// A picture in a matrix format, planes back to back: random samples, 16-bit words within 0-1023.
Bytes RandomPicture(std::int32_t format, int w, int h, std::mt19937& rng)
{
    ZqMxFramePieceProps p;
    p.Init(format, w, h, -1);
    Bytes b(std::size_t(p.FrameBytes()));
    for (auto& x : b)
        x = std::uint8_t(rng());
    if (MxPixelFormatBits(format) == 16)
        for (std::size_t k = 1; k < b.size(); k += 2)
            b[k] &= 3;
    return b;
}

struct Depth420Case {
    const char* mode;
    std::int32_t from, to;
    // The transform operation for the pair, if there is one: (transform, source, destination, w, h).
    std::function<void(MxTransform&, std::uint8_t*, std::uint8_t*, int, int)> transform;
};

std::vector<Depth420Case> Depth420Cases()
{
    auto same = [](void (MxTransform::*op)(const MxPlaneDesc*, MxPlaneDesc*)) {
        return [op](MxTransform& t, std::uint8_t* in, std::uint8_t* out, int w, int h) {
            MxPlaneDesc s = Desc(in, 2 * w, h), d = Desc(out, 2 * w, h);
            (t.*op)(&s, &d);
        };
    };
    // 4:2:0 planes of a w x h picture: luma, then h / 2 chroma lines right after it.
    auto planes420 = [](std::uint8_t* data, int w, int h) {
        return MxPlaneList{Desc(data, w, h), Desc(data + std::size_t(w) * std::size_t(h), w, h / 2)};
    };
    return {
        {"10to8", MX_PXFMT_UYVY10, MX_PXFMT_UYVY8, same(&MxTransform::Uyvy10ToUyvy8)},
        {"10to16", MX_PXFMT_UYVY10, MX_PXFMT_UYVY16, same(&MxTransform::Uyvy10ToUyvy16)},
        {"16to10", MX_PXFMT_UYVY16, MX_PXFMT_UYVY10, same(&MxTransform::Uyvy16ToUyvy10)},
        {"16to8", MX_PXFMT_UYVY16, MX_PXFMT_UYVY8, same(&MxTransform::Uyvy16ToUyvy8)},
        {"8to10", MX_PXFMT_UYVY8, MX_PXFMT_UYVY10, nullptr},
        {"10to420_8", MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_8,
         [=](MxTransform& t, std::uint8_t* in, std::uint8_t* out, int w, int h) {
             MxPlaneDesc s = Desc(in, 2 * w, h);
             MxPlaneList d = planes420(out, w, h);
             t.Uyvy10ToYuv420P2_8(&s, &d);
         }},
        {"8to420_8", MX_PXFMT_UYVY8, MX_PXFMT_YUV420P2_8,
         [=](MxTransform& t, std::uint8_t* in, std::uint8_t* out, int w, int h) {
             MxPlaneDesc s = Desc(in, 2 * w, h);
             MxPlaneList d = planes420(out, w, h);
             t.Uyvy8ToYuv420P2_8(&s, &d);
         }},
        {"10to420_10", MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_10, nullptr},
        {"420_8to8", MX_PXFMT_YUV420P2_8, MX_PXFMT_UYVY8,
         [=](MxTransform& t, std::uint8_t* in, std::uint8_t* out, int w, int h) {
             MxPlaneList s = planes420(in, w, h);
             MxPlaneDesc d = Desc(out, 2 * w, h);
             t.Yuv420P2_8ToUyvy8(&s, &d);
         }},
        {"420_8to10", MX_PXFMT_YUV420P2_8, MX_PXFMT_UYVY10, nullptr},
        {"420_10to10", MX_PXFMT_YUV420P2_10, MX_PXFMT_UYVY10, nullptr},
    };
}

// Every depth change and 4:2:0 conversion against the model: the base transform operation and the
// one this processor uses (whose 8-bit 4:2:0 blocks round chroma up, so only the base is held to
// the truncated mean there), and the conversion script between the two formats planned for this
// processor and for one without SSSE3. Widths with and without whole vector blocks; an odd height
// for the transform operations, whose last line then has no chroma partner.
TEST(PxCnvPythonReference, DepthChangesAnd420OfWholePictures)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    CpuFeatures here, plain;
    DetectCpuFeatures(here);
    plain.m_HasSse2 = true;
    std::mt19937 rng(420);
    MxTransform base;
    const std::vector<Depth420Case> cases = Depth420Cases();
    std::vector<Depth420Job> jobs;
    for (const Depth420Case& c : cases)
        for (auto [w, h] : {std::pair<int, int>{38, 6}, {100, 4}, {64, 5}})
            // A 4:2:0 source of odd height would leave its last line without chroma.
            if (h % 2 == 0 || (c.from != MX_PXFMT_YUV420P2_8 && c.from != MX_PXFMT_YUV420P2_10))
                jobs.push_back({c.mode, w, h, RandomPicture(c.from, w, h, rng), {}});
    RunDepth420(jobs);
    std::size_t next = 0;
    for (const Depth420Case& c : cases) {
        for (; next < jobs.size() && jobs[next].mode == c.mode; ++next) {
            const auto& [mode, w, h, in, want, odd] = jobs[next];
            const std::string what = mode + " " + std::to_string(w) + "x" + std::to_string(h);
            ZqMxFramePieceProps from, to;
            ASSERT_TRUE(from.Init(c.from, w, h, -1));
            ASSERT_TRUE(to.Init(c.to, w, h, -1));
            // The model and the transforms write the chroma of line pairs only (h / 2 lines); a
            // piece of odd height gives its lone last line a chroma line of its own after those.
            std::int64_t pairedBytes = to.FrameBytes();
            if (to.IsYuv420P2() && h % 2 != 0)
                pairedBytes -= to.planes[1].lineBytes;
            ASSERT_EQ(want.size(), std::size_t(pairedBytes)) << what;
            if (c.transform) {
                Bytes got(want.size(), 0xEE);
                c.transform(base, const_cast<std::uint8_t*>(in.data()), got.data(), w, h);
                EXPECT_EQ(got, want) << "base transform " << what;
                if (mode != "8to420_8") {
                    Bytes fast(want.size(), 0xEE);
                    c.transform(MxTransform::Get(), const_cast<std::uint8_t*>(in.data()), fast.data(), w, h);
                    EXPECT_EQ(fast, want) << "this processor's transform " << what;
                }
            }
            // Scripts have Uyvy10 on one side, and 4:2:0 pieces convert line pairs.
            if (h % 2 != 0 || (c.from != MX_PXFMT_UYVY10 && c.to != MX_PXFMT_UYVY10))
                continue;
            for (const CpuFeatures* cpu : {&here, &plain}) {
                PixelConversions::PxCnvScriptGen gen;
                gen.SetCpuFeatures(*cpu);
                PixelConversions::PxCnvScript script;
                const ZQAPI_RESULT r = gen.Generate({from, to, 0, 0}, script);
                if (cpu == &plain && r == ZQAPI_E_NOT_SUPPORTED)
                    continue;  // the 8-bit 4:2:0 converters need SSSE3
                ASSERT_EQ(r, ZQAPI_OK) << what;
                Bytes got(want.size(), 0xEE);
                ASSERT_TRUE(PixelConversions::PxCnvConvertFrame(script, in.data(), got.data())) << what;
                EXPECT_EQ(got, want) << "script " << what << (cpu == &plain ? " without SSSE3" : "");
            }
        }
    }
    EXPECT_EQ(next, jobs.size());
}

// The active picture of 525-line SDI is 720 x 487: its 4:2:0 form has 244 chroma lines, the last
// serving the odd last line alone. Whole-frame scripts to and from 4:2:0 fill every line of that
// layout as the model does (the last line converted as a pair of itself), at this processor's
// levels and without SSSE3; a small odd picture as well.
TEST(PxCnvPythonReference, OddHeightPicturesToAndFrom420)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    CpuFeatures here, plain;
    DetectCpuFeatures(here);
    plain.m_HasSse2 = true;
    std::mt19937 rng(487);
    struct Case {
        const char* mode;
        std::int32_t from, to;
    };
    const Case cases[] = {
        {"10to420_10", MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_10},
        {"10to420_8", MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_8},
        {"420_10to10", MX_PXFMT_YUV420P2_10, MX_PXFMT_UYVY10},
        {"420_8to10", MX_PXFMT_YUV420P2_8, MX_PXFMT_UYVY10},
    };
    std::vector<Depth420Job> jobs;
    for (const Case& c : cases)
        for (auto [w, h] : {std::pair<int, int>{720, 487}, {38, 5}})
            jobs.push_back({c.mode, w, h, RandomPicture(c.from, w, h, rng), {}, "own"});
    RunDepth420(jobs);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const Case& c = cases[k / 2];
        const Depth420Job& job = jobs[k];
        const std::string what = job.mode + " " + std::to_string(job.w) + "x" + std::to_string(job.h);
        ZqMxFramePieceProps from, to;
        ASSERT_TRUE(from.Init(c.from, job.w, job.h, -1));
        ASSERT_TRUE(to.Init(c.to, job.w, job.h, -1));
        ASSERT_EQ(job.output.size(), std::size_t(to.FrameBytes())) << what;
        for (const CpuFeatures* cpu : {&here, &plain}) {
            PixelConversions::PxCnvScriptGen gen;
            gen.SetCpuFeatures(*cpu);
            PixelConversions::PxCnvScript script;
            const ZQAPI_RESULT r = gen.Generate({from, to, 0, 0}, script);
            if (cpu == &plain && r == ZQAPI_E_NOT_SUPPORTED)
                continue;  // the 8-bit 4:2:0 converters need SSSE3
            ASSERT_EQ(r, ZQAPI_OK) << what;
            Bytes got(job.output.size(), 0xEE);
            ASSERT_TRUE(PixelConversions::PxCnvConvertFrame(script, job.input.data(), got.data())) << what;
            EXPECT_EQ(got, job.output) << "script " << what << (cpu == &plain ? " without SSSE3" : "");
        }
    }
}

}  // namespace

}  // namespace PxCnvPythonReferenceTestLocal
