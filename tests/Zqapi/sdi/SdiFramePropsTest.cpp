// The SDI line and field timing of every standard in the ports' flat form, the link standards a
// standard takes, and the frame rates, against the timing tables of the SDI standards written
// out here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zqapi/sdi/SdiFrameProps.h"

namespace SdiFramePropsTestLocal {

using namespace Zqapi;

namespace {

// Every number of a flat timing record, in order, for comparison.
std::vector<std::int32_t> Numbers(const SdiFrameProps& p)
{
    return {p.numLines,
            p.field1FirstLine,
            p.field1LastLine,
            p.field1FirstActiveLine,
            p.field1LastActiveLine,
            p.field2FirstLine,
            p.field2LastLine,
            p.field2FirstActiveLine,
            p.field2LastActiveLine,
            p.numActiveSyms,
            p.numVideoSyms,
            p.numHancSyms,
            p.numSavSyms,
            p.numEavSyms,
            p.isInterlaced,
            p.isFractional,
            p.field1SwitchingLine,
            p.field2SwitchingLine};
}

// The timing of a code by its frame structure, with the horizontal blanking and rate given.
std::vector<std::int32_t> Expected(std::int32_t code, std::int32_t hanc, bool fractional)
{
    const std::int32_t f = fractional ? 1 : 0;
    if (code == 88)
        return {525, 1, 262, 17, 260, 263, 525, 280, 522, 1440, 1440, 268, 4, 4, 1, f, 7, 270};
    if (code == 89)
        return {625, 1, 312, 23, 310, 313, 625, 336, 623, 1440, 1440, 280, 4, 4, 1, f, 6, 319};
    if (code >= 80)
        return {750, 1, 750, 26, 745, -1, -1, -1, -1, 2560, 2560, hanc, 8, 16, 0, f, 7, -1};
    if ((code >= 67 && code <= 69) || code >= 75)
        return {1125, 1, 563, 21, 560, 564, 1125, 584, 1123, 3840, 3840, hanc, 8, 16, 1, f, 7, 569};
    return {1125, 1, 1125, 42, 1121, -1, -1, -1, -1, 3840, 3840, hanc, 8, 16, 0, f, 7, -1};
}

const std::vector<std::int32_t> kUnset(18, -1);

TEST(SdiFrameProps, EveryStandard)
{
    struct Row {
        std::int32_t code, hanc;
        bool fractional;
    };
    const Row rows[] = {
        {50, 1416, false}, {51, 1416, false}, {52, 536, true},   {53, 536, true},   {54, 536, false},
        {55, 536, false},  {56, 1416, false}, {57, 1416, false}, {58, 536, true},   {59, 536, true},
        {60, 536, false},  {61, 536, false},  {62, 1636, true},  {63, 1636, false}, {64, 1416, false},
        {65, 536, true},   {66, 536, false},  {67, 1416, false}, {68, 536, true},   {69, 536, false},
        {70, 1636, true},  {71, 1636, false}, {72, 1416, false}, {73, 536, true},   {74, 536, false},
        {75, 1636, true},  {76, 1636, false}, {77, 1416, false}, {78, 536, true},   {79, 536, false},
        {80, 5666, true},  {81, 5666, false}, {82, 5336, false}, {83, 4016, true},  {84, 4016, false},
        {85, 1376, false}, {86, 716, true},   {87, 716, false},  {88, 268, true},   {89, 280, false},
    };
    for (const Row& r : rows) {
        SdiFrameProps p;
        EXPECT_EQ(Numbers(p), kUnset);
        ASSERT_TRUE(p.Init({r.code, 0})) << r.code;
        EXPECT_EQ(p.videoStandard.m_VidStd, r.code);
        EXPECT_EQ(Numbers(p), Expected(r.code, r.hanc, r.fractional)) << r.code;
        p.Reset();
        EXPECT_EQ(Numbers(p), kUnset) << r.code;
        EXPECT_EQ(p.videoStandard.m_VidStd, -1) << r.code;
    }
}

TEST(SdiFrameProps, VariantsAndUnknownCodes)
{
    struct Case {
        const char* what;
        ZqVideoStandard vs;
        bool ok;
        std::int32_t firstActive1, firstActive2;
    };
    const Case cases[] = {
        {"525 lines, variant 1 widens both fields", {88, 1}, true, 5, 267},
        {"625 lines, variant 2 widens both fields", {89, 2}, true, 7, 320},
        {"625 lines, variant 0", {89, 0}, true, 23, 336},
        // Only the code is checked; a variant that widens nothing leaves the timing as it is.
        {"525 lines, variant 2", {88, 2}, true, 17, 280},
        {"1080i50, variant 1", {67, 1}, true, 21, 584},
        {"no standard", {-1, 0}, false, -1, -1},
        {"below the codes", {49, 0}, false, -1, -1},
        {"past the codes", {90, 0}, false, -1, -1},
    };
    for (const Case& c : cases) {
        SdiFrameProps p;
        ASSERT_TRUE(p.Init({67, 0}));  // a failed Init leaves nothing of the one before
        EXPECT_EQ(p.Init(c.vs), c.ok) << c.what;
        EXPECT_EQ(p.field1FirstActiveLine, c.firstActive1) << c.what;
        EXPECT_EQ(p.field2FirstActiveLine, c.firstActive2) << c.what;
        if (!c.ok)
            EXPECT_EQ(Numbers(p), kUnset) << c.what;
        else
            EXPECT_EQ(p.videoStandard.m_Variant, c.vs.m_Variant) << c.what;
    }
}

TEST(SdiVideoProps, LinkStandards)
{
    struct Case {
        const char* what;
        std::int32_t code, link;
        bool ok;
        std::int32_t timingCode, hanc, lines;
    };
    const Case cases[] = {
        {"2160p50 without a link standard", 50, -1, false, -1, -1, -1},
        {"2160p50 on four links, two-sample interleave", 50, 0, true, 56, 1416, 1125},
        {"2160p50 on four links, square division", 50, 1, true, 56, 1416, 1125},
        {"2160p59.94 on 6G", 52, 2, true, 58, 536, 1125},
        {"2160p60B on 12G", 55, 3, true, 61, 536, 1125},
        {"2160p23.98 on four links", 62, 0, true, 70, 1636, 1125},
        {"2160p30 on 12G", 66, 3, true, 74, 536, 1125},
        {"2160p50 on link standard 4", 50, 4, false, -1, -1, -1},
        {"1080i50 with a link standard", 67, 0, false, -1, -1, -1},
        {"720p60 with a link standard", 87, 3, false, -1, -1, -1},
        {"1080i50", 67, -1, true, 67, 1416, 1125},
        {"625i50", 89, -1, true, 89, 280, 625},
        {"no standard", -1, -1, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SdiVideoProps v;
        ASSERT_TRUE(v.Init({50, 0}, 2));  // a failed Init leaves nothing of the one before
        EXPECT_EQ(v.Init({c.code, 0}, c.link), c.ok) << c.what;
        EXPECT_EQ(v.videoStandard.m_VidStd, c.ok ? c.code : -1) << c.what;
        EXPECT_EQ(v.linkStandard, c.ok ? c.link : -1) << c.what;
        EXPECT_EQ(v.frameProps.videoStandard.m_VidStd, c.timingCode) << c.what;
        EXPECT_EQ(v.frameProps.numHancSyms, c.hanc) << c.what;
        EXPECT_EQ(v.frameProps.numLines, c.lines) << c.what;
    }
}

TEST(SdiFrameProps, FrameRates)
{
    struct Case {
        std::vector<std::int32_t> codes;
        std::int64_t num, den;
    };
    const Case cases[] = {
        {{50, 51, 56, 57, 85}, 50, 1},
        {{52, 53, 58, 59, 86}, 60000, 1001},
        {{54, 55, 60, 61, 87}, 60, 1},
        {{62, 70, 75, 80}, 24000, 1001},
        {{63, 71, 76, 81}, 24, 1},
        {{64, 67, 72, 77, 82, 89}, 25, 1},
        {{66, 69, 74, 79, 84}, 30, 1},
        {{65, 68, 73, 78, 83, 88}, 30000, 1001},
        {{-1, 0, 49, 90, 1000}, -1, 1},
    };
    int seen = 0;
    for (const Case& c : cases)
        for (std::int32_t code : c.codes) {
            const ZqFraction rate = GetFrameRate({code, 0});
            EXPECT_EQ(rate.m_Num, c.num) << code;
            EXPECT_EQ(rate.m_Den, c.den) << code;
            seen += code >= 50 && code <= 89;
        }
    EXPECT_EQ(seen, 40) << "every code has its rate in the table";
}

}  // namespace

}  // namespace SdiFramePropsTestLocal
