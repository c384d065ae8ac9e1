/*
 * Pins the contents of the converter registry and the rule that picks a kernel for a processor.
 * The first tests compare names, step masks, format maps, line shapes and registered levels with
 * literal values, so a change to the registry has to be matched here. The selection tests fill in
 * CpuFeatures by hand, which makes their results independent of the machine. Only the last test
 * detects the real processor and checks that the registry's own choice equals the one made from
 * those features.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "Zqapi/pixelconv/PxCnv.h"

namespace PxCnvRegistryTestLocal {

using namespace Zqapi;

namespace {

const PxCnvConverter& C(PxCnvId id) { return PxCnvGetConverter(id); }

TEST(PxCnvRegistry, FortySixConvertersWithDistinctNamesAndStepSets)
{
    // A set drops repeats, so its final size equals the converter count only if no two entries
    // share a name; the step masks are checked the same way.
    std::set<std::wstring> names;
    std::set<std::uint64_t> stepSets;
    for (int i = 0; i < PxCnvConverterCount; ++i) {
        const PxCnvConverter& c = C(PxCnvId(i));
        names.insert(c.name);
        stepSets.insert(GetStepMask(c));
        EXPECT_FALSE(c.steps.empty()) << i;
        EXPECT_FALSE(c.formatMap.empty()) << i;
        std::set<PxCnvCpuLevel> levels;
        for (const auto& k : c.kernels) {
            EXPECT_TRUE(levels.insert(k.level).second) << "level registered twice in converter " << i;
            EXPECT_NE(k.kernel, nullptr);
        }
    }
    // The literal 46 also pins the count: a converter added or removed fails here even if its name
    // is unique.
    EXPECT_EQ(names.size(), 46u);
    EXPECT_EQ(stepSets.size(), 46u);
}

TEST(PxCnvRegistry, ListHoldsFortyFiveInTheGeneratorsOrder)
{
    const wchar_t* expected[] = {
        L"Cnv8_10", L"Cnv10_8", L"Cnv10_16", L"Cnv16_10", L"CnvFull_Q2si", L"CnvQ2si_Full", L"Demux4k_Uyvy10",
        L"Demux4k2si_Uyvy10", L"Mux4k_Uyvy10", L"Mux4k2si_Uyvy10", L"Rgb10_Uyvy10", L"Uyvy10_Rgb10",
        L"Uyvy10_Scale2", L"Uyvy10_Scale4", L"Uyvy10_Y10", L"Y10_Uyvy10", L"Uyvy10_Yuv420P2_10",
        L"Yuv420P2_10_Uyvy10", L"Uyvy10_Yuv422P10", L"Yuv422P10_Uyvy10", L"Uyvy10_Yuv422P2_10",
        L"Yuv422P2_10_Uyvy10", L"Uyvy10_Yuyv10", L"Yuyv10_Uyvy10", L"Uyvy10_V210", L"V210_Uyvy10", L"Copy10",
        L"Pack_V210", L"Unpack_V210", L"Demux4k_Uyvy16_Uyvy10", L"Demux4k2si_Uyvy16_Uyvy10",
        L"Mux4k_Uyvy10_Uyvy16", L"Mux4k2si_Uyvy10_Uyvy16", L"Uyvy10_Yuv420P2_8", L"Uyvy10_Yuv422P16",
        L"Uyvy10_Yuv422P8", L"Uyvy10_Yuv422P2_16", L"Uyvy10_Yuv422P2_8", L"Uyvy10_Yuyv8", L"Uyvy10_Yuyv16",
        L"Yuv420P2_8_Uyvy10", L"Yuv422P8_Uyvy10", L"Yuv422P16_Uyvy10", L"Yuv422P2_8_Uyvy10",
        L"Yuv422P2_16_Uyvy10"};
    const auto& list = PxCnvConverterList();
    // Must stop the test on a mismatch, because the loop below indexes expected by the list's
    // length and would read past its end if the list were longer.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(std::wstring(list[i]->name), expected[i]) << i;
    // Blank_Uyvy10 is the one id of the 46 that the list leaves out, although PxCnvGetConverter
    // still returns it.
    for (const PxCnvConverter* c : list)
        EXPECT_NE(c, &C(PxCnvId::Blank_Uyvy10));
}

TEST(PxCnvRegistry, Lookups)
{
    // This is the 32-bit value 0x80000008 sign-extended to 64 bits: bit 3 and bits 31 to 63 are
    // set. A mask zero-extended on the way would be 0x80000008 and fail.
    EXPECT_EQ(GetStepMask(C(PxCnvId::Demux4k2si_Uyvy16_Uyvy10)), 0xFFFFFFFF80000008ull);
    EXPECT_EQ(GetStepMask(C(PxCnvId::Uyvy10_Yuv420P2_8)), 0x402u);
    EXPECT_EQ(GetStepMask(C(PxCnvId::Yuv422P8_Uyvy10)), 0x20001u);

    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Cnv10_16), MX_PXFMT_UYVY10), MX_PXFMT_UYVY16);
    // -1 is the answer for a source format missing from the converter's map.
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Cnv10_16), MX_PXFMT_V210), -1);
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Cnv16_10), MX_PXFMT_YUV422P16), MX_PXFMT_YUV422P10);
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Cnv10_8), MX_PXFMT_YUYV10), MX_PXFMT_YUYV8);
    // Here -1 is a key, not a failure: the converter reads no input lines, so its map is looked up
    // with no source format.
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Blank_Uyvy10), -1), MX_PXFMT_UYVY10);
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Copy10), MX_PXFMT_YUV420P2_10), MX_PXFMT_YUV420P2_10);
    EXPECT_EQ(MapPixelFormat(C(PxCnvId::Copy10), MX_PXFMT_UYVY8), -1);

    struct Shape { PxCnvId id; int in, out; unsigned mult; };
    for (const Shape& s : {Shape{PxCnvId::Blank_Uyvy10, 0, 1, 4}, Shape{PxCnvId::Pack_V210, 1, 1, 3},
                           Shape{PxCnvId::Unpack_V210, 1, 1, 3}, Shape{PxCnvId::Demux4k_Uyvy10, 1, 4, 1},
                           Shape{PxCnvId::Mux4k2si_Uyvy10_Uyvy16, 2, 1, 1},
                           Shape{PxCnvId::Uyvy10_Yuv420P2_10, 2, 2, 1}, Shape{PxCnvId::Uyvy10_Scale4, 4, 1, 1}}) {
        EXPECT_EQ(C(s.id).linesIn, s.in) << int(s.id);
        EXPECT_EQ(C(s.id).linesOut, s.out) << int(s.id);
        EXPECT_EQ(C(s.id).unitMultiplier, s.mult) << int(s.id);
    }

    for (int i = 0; i < PxCnvConverterCount; ++i)
        EXPECT_EQ(FindKernel(C(PxCnvId(i)), PxCnvCpuLevel::Reserved), nullptr) << i;
    // A level that is not registered gives null; the lookup does not fall back to a slower one as
    // the selection does.
    EXPECT_EQ(FindKernel(C(PxCnvId::Copy10), PxCnvCpuLevel::Avx2), nullptr);
    // The pair swap is one kernel for both directions.
    EXPECT_EQ(FindKernel(C(PxCnvId::Uyvy10_Yuyv10), PxCnvCpuLevel::Plain),
              FindKernel(C(PxCnvId::Yuyv10_Uyvy10), PxCnvCpuLevel::Plain));
}

// Distinct stand-in kernels, so that the choice can be told apart.
std::int32_t KAvx2(PxCnvKernelArgs*) { return 10; }
// The selection test compares addresses and never calls these. Different return values keep the
// bodies different, so a linker that merges identical functions cannot give two of them one
// address.
std::int32_t KPlain(PxCnvKernelArgs*) { return 12; }
std::int32_t KReference(PxCnvKernelArgs*) { return 13; }
std::int32_t KSsse3(PxCnvKernelArgs*) { return 14; }
std::int32_t KSse41(PxCnvKernelArgs*) { return 15; }

// SSE4.2 follows the sse41 argument and AVX follows avx2. The arguments are not checked against
// each other, so callers pass nested sets: avx2 only with sse41 and ssse3.
CpuFeatures Profile(bool ssse3, bool sse41, bool avx2)
{
    CpuFeatures f;
    f.m_HasSse2 = f.m_HasSse3 = true;
    f.m_HasSsse3 = ssse3;
    f.m_HasSse41 = f.m_HasSse42 = sse41;
    f.m_HasAvx = f.m_HasAvx2 = avx2;
    return f;
}

TEST(PxCnvRegistry, SelectionFollowsTheProcessorProfile)
{
    using L = PxCnvCpuLevel;
    PxCnvConverter all;
    // Levels are listed out of speed order, with Avx2 fourth and Ssse3 last, so a selection that
    // took the first or last usable entry would fail the cases below.
    all.kernels = {{L::Reference, KReference}, {L::Plain, KPlain}, {L::Sse41, KSse41}, {L::Avx2, KAvx2},
                   {L::Ssse3, KSsse3}};
    PxCnvConverter ssse3Only;
    ssse3Only.kernels = {{L::Ssse3, KSsse3}};
    PxCnvConverter referenceOnly;
    referenceOnly.kernels = {{L::Reference, KReference}};
    PxCnvConverter noAvx2;  // as Copy10: reference, plain, SSSE3
    noAvx2.kernels = {{L::Reference, KReference}, {L::Plain, KPlain}, {L::Ssse3, KSsse3}};

    struct Case {
        const char* what;
        CpuFeatures cpu;
        const PxCnvConverter* conv;
        L level;
        PxCnvKernel kernel;
    };
    // Together the rows fix the preference Avx2, Sse41, Ssse3, Plain, each taken only if the
    // processor has it and the converter registers it. noAvx2 on the full profile lacks the first
    // two, so Ssse3 wins.
    const Case cases[] = {
        {"avx2 machine", Profile(true, true, true), &all, L::Avx2, KAvx2},
        {"sse4.1 without avx2", Profile(true, true, false), &all, L::Sse41, KSse41},
        {"ssse3 only", Profile(true, false, false), &all, L::Ssse3, KSsse3},
        {"no ssse3", Profile(false, false, false), &all, L::Plain, KPlain},
        {"avx2 machine, no level-0 kernel", Profile(true, true, true), &noAvx2, L::Ssse3, KSsse3},
        {"no ssse3, ssse3-only converter", Profile(false, false, false), &ssse3Only, L::Reserved, nullptr},
        {"reference never selected", Profile(true, true, true), &referenceOnly, L::Reserved, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PxCnvSelectLevel(*c.conv, c.cpu), c.level) << c.what;
        EXPECT_EQ(PxCnvSelectKernel(*c.conv, c.cpu), c.kernel) << c.what;
    }
}

// The levels each converter registers, in registration order (3 reference, 2 plain, 4 SSSE3,
// 5 SSE4.1, 0 AVX2).
TEST(PxCnvRegistry, LevelsInRegistrationOrder)
{
    using I = PxCnvId;
    // Each digit is the numeric value of a PxCnvCpuLevel, so "3250" reads Reference, Plain, Sse41,
    // Avx2. Renumbering the enum or reordering a converter's kernels changes the strings.
    const std::pair<I, const char*> table[] = {
        {I::Blank_Uyvy10, "324"}, {I::Cnv8_10, "3240"}, {I::Cnv10_8, "3240"}, {I::Cnv10_16, "3240"},
        {I::Cnv16_10, "3240"}, {I::CnvFull_Q2si, "32"}, {I::CnvQ2si_Full, "32"}, {I::Copy10, "324"},
        {I::Demux4k2si_Uyvy10, "34"}, {I::Demux4k2si_Uyvy16_Uyvy10, "4"}, {I::Demux4k_Uyvy10, "34"},
        {I::Demux4k_Uyvy16_Uyvy10, "4"}, {I::Mux4k2si_Uyvy10, "34"}, {I::Mux4k2si_Uyvy10_Uyvy16, "4"},
        {I::Mux4k_Uyvy10, "34"}, {I::Mux4k_Uyvy10_Uyvy16, "4"}, {I::Pack_V210, "32"}, {I::Rgb10_Uyvy10, "324"},
        {I::Unpack_V210, "32"}, {I::Uyvy10_Rgb10, "3240"}, {I::Uyvy10_Scale2, "324"}, {I::Uyvy10_Scale4, "324"},
        {I::Uyvy10_V210, "3250"}, {I::Uyvy10_Y10, "324"}, {I::Uyvy10_Yuv420P2_10, "3240"},
        {I::Uyvy10_Yuv420P2_8, "4"}, {I::Uyvy10_Yuv422P10, "3240"}, {I::Uyvy10_Yuv422P16, "4"},
        {I::Uyvy10_Yuv422P2_10, "3240"}, {I::Uyvy10_Yuv422P2_16, "40"}, {I::Uyvy10_Yuv422P2_8, "4"},
        {I::Uyvy10_Yuv422P8, "4"}, {I::Uyvy10_Yuyv10, "3240"}, {I::Uyvy10_Yuyv16, "4"}, {I::Uyvy10_Yuyv8, "4"},
        {I::V210_Uyvy10, "325"}, {I::Y10_Uyvy10, "324"}, {I::Yuv420P2_10_Uyvy10, "324"},
        {I::Yuv420P2_8_Uyvy10, "4"}, {I::Yuv422P10_Uyvy10, "324"}, {I::Yuv422P16_Uyvy10, "4"},
        {I::Yuv422P2_10_Uyvy10, "324"}, {I::Yuv422P2_16_Uyvy10, "4"}, {I::Yuv422P2_8_Uyvy10, "4"},
        {I::Yuv422P8_Uyvy10, "4"}, {I::Yuyv10_Uyvy10, "3240"}};
    ASSERT_EQ(std::size(table), std::size_t(PxCnvConverterCount));
    for (const auto& [id, levels] : table) {
        std::string got;
        // Adding the level to '0' gives one character per kernel, which holds while level values
        // stay below 10. For Copy10 the levels 3, 2 and 4 give "324".
        for (const auto& k : C(id).kernels)
            got += char('0' + int(k.level));
        EXPECT_EQ(got, levels) << int(id);
    }
    // Both directions of the pair swap share every level's kernel.
    for (PxCnvCpuLevel l : {PxCnvCpuLevel::Ssse3, PxCnvCpuLevel::Avx2})
        EXPECT_EQ(FindKernel(C(I::Uyvy10_Yuyv10), l), FindKernel(C(I::Yuyv10_Uyvy10), l));
}

// The registry's own converters under injected processor profiles.
TEST(PxCnvRegistry, RegistrySelectionUnderProfiles)
{
    using I = PxCnvId;
    using L = PxCnvCpuLevel;
    struct Case {
        const char* what;
        CpuFeatures cpu;
        I id;
        L level;
    };
    // The levels follow from the previous test's table. V210_Uyvy10 is "325", so even the full
    // profile ends at Sse41; Cnv10_16 is "3240", so SSE4.1 without AVX2 gives Ssse3. Mux4k_Uyvy10
    // is "34": without SSSE3 only Reference remains, which is not selected, hence Reserved.
    const Case cases[] = {
        {"avx2", Profile(true, true, true), I::Uyvy10_V210, L::Avx2},
        {"avx2", Profile(true, true, true), I::V210_Uyvy10, L::Sse41},
        {"avx2", Profile(true, true, true), I::Copy10, L::Ssse3},
        {"avx2", Profile(true, true, true), I::CnvFull_Q2si, L::Plain},
        {"avx2", Profile(true, true, true), I::Demux4k2si_Uyvy16_Uyvy10, L::Ssse3},
        {"sse4.1 only", Profile(true, true, false), I::Uyvy10_V210, L::Sse41},
        {"sse4.1 only", Profile(true, true, false), I::Cnv10_16, L::Ssse3},
        {"no ssse3", Profile(false, false, false), I::Uyvy10_Yuyv8, L::Reserved},
        {"no ssse3", Profile(false, false, false), I::Uyvy10_Yuv422P2_16, L::Reserved},
        {"no ssse3", Profile(false, false, false), I::Mux4k_Uyvy10, L::Reserved},
        {"no ssse3", Profile(false, false, false), I::Copy10, L::Plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PxCnvSelectLevel(C(c.id), c.cpu), c.level) << c.what << " " << int(c.id);
        EXPECT_EQ(PxCnvSelectKernel(C(c.id), c.cpu), c.level == L::Reserved ? nullptr : FindKernel(C(c.id), c.level));
    }
}

TEST(PxCnvRegistry, SelectedKernelsAgreeWithThisProcessor)
{
    // Detected features are needed here because PxCnvSelectedKernel takes only an id. Both sides
    // may be null where the processor can run none of a converter's kernels, and the check still
    // holds.
    CpuFeatures cpu;
    DetectCpuFeatures(cpu);
    for (int i = 0; i < PxCnvConverterCount; ++i)
        EXPECT_EQ(PxCnvSelectedKernel(PxCnvId(i)), PxCnvSelectKernel(C(PxCnvId(i)), cpu)) << i;
    // Converters with a plain kernel are available on every processor.
    for (PxCnvId id : {PxCnvId::Cnv10_16, PxCnvId::Cnv16_10, PxCnvId::Cnv8_10, PxCnvId::Cnv10_8, PxCnvId::Copy10,
                       PxCnvId::Uyvy10_V210, PxCnvId::V210_Uyvy10, PxCnvId::Blank_Uyvy10})
        EXPECT_NE(PxCnvSelectKernel(C(id), Profile(false, false, false)), nullptr) << int(id);
}

}  // namespace

}  // namespace PxCnvRegistryTestLocal
