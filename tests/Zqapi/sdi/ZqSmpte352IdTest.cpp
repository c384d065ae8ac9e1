// Video-standard detection: every code's own geometry measured as a receiver would, with and
// without its ST 352 identifier, the tie-breaks between codes of one geometry, the rate tolerance,
// level B and the 2160-line link kinds; the identifier helpers; the interface rate class.

#include <gtest/gtest.h>

#include <cstdint>

#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/SdiFrameProps.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"
#include "Zqapi/sdi/ZqSmpte352Id.h"

namespace ZqSmpte352IdTestLocal {

using namespace Zqapi;

namespace {

struct Measured {
    std::int32_t f1, f2, blank, active;
    double rate;
};

// What a receiver measures of a signal of `code` (a 2160-line code: of one of its links).
Measured MeasureOf(std::int32_t code)
{
    const MxVidStdPropsSdi vs(ZqVideoStandard{code, 0}, IsVidStd4k({code, 0}) ? 0 : -1);
    const MxFramePropsSdi& p = vs.m_FrameProps;
    const std::int32_t f1 = p.m_Fields[0].m_LastLine - p.m_Fields[0].m_FirstLine + 1;
    return {f1, p.GetNumLines() - f1, p.GetNumHancSyms(true), p.GetNumVideoSyms(),
            double(p.m_FrameRateNum) / p.m_FrameRateDen};
}

bool IsLevelB(std::int32_t code) { return code == 57 || code == 59 || code == 61 || code == 51 || code == 53 || code == 55; }

std::int32_t Detect(std::int32_t code, std::uint32_t pid, std::int32_t linkKind)
{
    const Measured m = MeasureOf(code);
    const MxFramePropsSdi p(m.f1, m.f2, m.blank, m.active, m.rate, IsLevelB(code), pid, 0, linkKind);
    return p.IsValid() ? p.m_VidStd.m_VidStd : -1;
}

// The link standard a 2160-line code's identifier is made for in this table.
std::int32_t LinkStdFor(std::int32_t code)
{
    if (code >= 62 && code <= 66)
        return 2;
    if (code >= 50 && code <= 55)
        return code % 2 == 0 ? 3 : 0;
    return -1;
}

TEST(VideoStandardDetection, EveryCodeFromItsMeasuredGeometry)
{
    // Without an identifier a code whose geometry an earlier table entry shares is taken as that
    // entry: the 2160-line codes as their 1080-line links, segmented frames at 25 to 30 Hz as
    // interlaced ones.
    for (std::int32_t code = 50; code <= 89; ++code) {
        std::int32_t want = code;
        if (code >= 50 && code <= 55)
            want = code + 6;
        else if (code >= 62 && code <= 66)
            want = code + 8;
        else if (code >= 77 && code <= 79)
            want = code - 10;
        EXPECT_EQ(Detect(code, 0, 0), want) << "code " << code;
    }
}

TEST(VideoStandardDetection, LinkKindsThreeAndFourTakeOnlyThe2160LineCodes)
{
    const struct {
        std::int32_t code, want;
    } cases[] = {{50, 50}, {51, 50}, {52, 52}, {53, 52}, {54, 54}, {55, 54}, {62, 62},
                 {63, 63}, {64, 64}, {65, 65}, {66, 66}, {67, -1}, {85, -1}, {89, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(c.code, 0, 3), c.want) << "code " << c.code;
        EXPECT_EQ(Detect(c.code, 0, 4), c.want) << "code " << c.code;
    }
    const Measured m = MeasureOf(56);
    const MxVidStdPropsSdi k3(m.f1, m.f2, m.blank, m.active, m.rate, false, 0, 0, 3);
    EXPECT_EQ(k3.m_VidStd.m_VidStd, 50);
    EXPECT_EQ(k3.m_LinkStd, 2);
    const MxVidStdPropsSdi k4(m.f1, m.f2, m.blank, m.active, m.rate, false, 0, 0, 4);
    EXPECT_EQ(k4.m_LinkStd, 3);
    const MxVidStdPropsSdi k0(m.f1, m.f2, m.blank, m.active, m.rate, false, 0, 0, 0);
    EXPECT_EQ(k0.m_VidStd.m_VidStd, 56);
    EXPECT_EQ(k0.m_LinkStd, -1);
}

TEST(VideoStandardDetection, EveryCodeWithItsIdentifier)
{
    for (std::int32_t code = 50; code <= 89; ++code) {
        const std::int32_t link = LinkStdFor(code);
        const std::uint32_t pid = GetSmpte352PayloadId({code, 0}, link, 0, 0);
        // The identifier alone names code and link standard.
        const MxVidStdPropsSdi named{ZqSmpte352Id(pid)};
        EXPECT_EQ(named.m_VidStd.m_VidStd, code) << "code " << code << " pid " << std::hex << pid;
        EXPECT_EQ(named.m_LinkStd, link) << "code " << code;
        // With the measurement: the identifier decides where the geometry alone cannot.
        const Measured m = MeasureOf(code);
        const MxVidStdPropsSdi both(m.f1, m.f2, m.blank, m.active, m.rate, IsLevelB(code), pid, 0, 0);
        EXPECT_EQ(both.m_VidStd.m_VidStd, code) << "code " << code;
        EXPECT_EQ(both.m_LinkStd, link) << "code " << code;
    }
}

TEST(VideoStandardDetection, TieBreaksToleranceAndLevelB)
{
    // 1080i50 as measured; with a segmented-frame identifier (type 0x85, 25 Hz, progressive
    // picture) the segmented code through the identifier.
    EXPECT_EQ(MxFramePropsSdi(563, 562, 1440, 3840, 25.0, false, 0, 0, 0).m_VidStd.m_VidStd, 67);
    EXPECT_EQ(MxFramePropsSdi(563, 562, 1440, 3840, 25.0, false, 0x4585, 0, 0).m_VidStd.m_VidStd, 77);
    // An interlaced identifier keeps the interlaced code.
    EXPECT_EQ(MxFramePropsSdi(563, 562, 1440, 3840, 25.0, false, 0x0585, 0, 0).m_VidStd.m_VidStd, 67);
    EXPECT_EQ(MxFramePropsSdi(1125, 0, 1440, 3840, 50.0, false, 0, 0, 0).m_VidStd.m_VidStd, 56);
    EXPECT_EQ(MxFramePropsSdi(1125, 0, 1440, 3840, 50.0, true, 0, 0, 0).m_VidStd.m_VidStd, 57);
    EXPECT_EQ(MxFramePropsSdi(1125, 0, 1440, 3840, 50.0, false, 0, 0, 3).m_VidStd.m_VidStd, 50);
    // With an identifier its type must agree with the level: 0x8A for level B.
    EXPECT_EQ(MxFramePropsSdi(1125, 0, 1440, 3840, 50.0, false, 0xC9 << 8 | 0x89, 0, 0).m_VidStd.m_VidStd, 56);
    EXPECT_EQ(MxFramePropsSdi(1125, 0, 1440, 3840, 50.0, true, 0x49 << 8 | 0x8A, 0, 0).m_VidStd.m_VidStd, 57);
    // A tenth of a per mille: 25.002 is 25 Hz, 25.003 nothing.
    EXPECT_EQ(MxFramePropsSdi(563, 562, 1440, 3840, 25.002, false, 0, 0, 0).m_VidStd.m_VidStd, 67);
    EXPECT_EQ(MxFramePropsSdi(563, 562, 1440, 3840, 24.998, false, 0, 0, 0).m_VidStd.m_VidStd, 67);
    EXPECT_FALSE(MxFramePropsSdi(563, 562, 1440, 3840, 25.003, false, 0, 0, 0).IsValid());
    // 29.97 and 30 Hz apart; an interlaced 1125-line measurement without a second field matches nothing.
    EXPECT_EQ(MxFramePropsSdi(563, 562, 560, 3840, 30000.0 / 1001, false, 0, 0, 0).m_VidStd.m_VidStd, 68);
    EXPECT_EQ(MxFramePropsSdi(563, 562, 560, 3840, 30.0, false, 0, 0, 0).m_VidStd.m_VidStd, 69);
    EXPECT_FALSE(MxFramePropsSdi(563, 0, 1440, 3840, 25.0, false, 0, 0, 0).IsValid());
    // SD: the widened variants are not detected, the plain ones are.
    EXPECT_EQ(MxFramePropsSdi(312, 313, 288, 1440, 25.0, false, 0, 0, 0).m_VidStd.m_VidStd, 89);
    EXPECT_EQ(MxFramePropsSdi(262, 263, 276, 1440, 30000.0 / 1001, false, 0, 0, 0).m_VidStd.m_VidStd, 88);
    // An invalid measurement leaves an invalid object with the neutral rate.
    const MxFramePropsSdi none(100, 100, 10, 10, 25.0, false, 0, 0, 0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.m_FrameRateNum, 0);
    EXPECT_EQ(none.m_FrameRateDen, 1);
}

TEST(VideoStandardDetection, IdentifierTypes)
{
    const auto code = [](std::uint32_t id) {
        const MxVidStdPropsSdi p{ZqSmpte352Id(id)};
        return std::pair<std::int32_t, std::int32_t>(p.IsValid() ? p.m_VidStd.m_VidStd : -1, p.m_LinkStd);
    };
    using P = std::pair<std::int32_t, std::int32_t>;
    const struct {
        std::uint32_t id;
        P want;
    } cases[] = {
        {0x0581, P(89, -1)},  {0x0681, P(88, -1)},  {0x4681, P(88, -1)},   {0x0984, P(-1, -1)},
        {0x4984, P(85, -1)},  {0x4284, P(80, -1)},  {0x0585, P(67, -1)},   {0xC585, P(72, -1)},
        {0x4585, P(77, -1)},  {0x4285, P(75, -1)},  {0x8585, P(-1, -1)},   {0x4989, P(56, -1)},
        {0x4A8A, P(59, -1)},  {0x4B8A, P(61, -1)},  {0x4597, P(64, 0)},    {0x4A97, P(52, 0)},
        {0x4998, P(51, 0)},   {0x4298, P(-1, -1)},  {0x42C0, P(62, 2)},    {0x49C0, P(-1, -1)},
        {0x49CE, P(50, 3)},   {0x09CE, P(-1, -1)},  {0x4BCE, P(54, 3)},    {0x4489, P(-1, -1)},
        {0x4889, P(-1, -1)},  {0x4977, P(-1, -1)},  {0, P(-1, -1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code(c.id), c.want) << std::hex << c.id;
}

TEST(Smpte352Id, HelpersReadTheirBits)
{
    const struct {
        std::uint32_t nibble;
        std::int32_t num, den;
    } rates[] = {{0, 0, 0},       {1, 0, 0},  {2, 24000, 1001}, {3, 24, 1}, {4, 48000, 1001}, {5, 25, 1},
                 {6, 30000, 1001}, {7, 30, 1}, {8, 48, 1},       {9, 50, 1}, {10, 60000, 1001}, {11, 60, 1},
                 {12, 0, 0},       {15, 0, 0}};
    for (const auto& r : rates) {
        const ZqRational32 got = GetSmpte352PictureRate(r.nibble << 8 | 0x85);
        EXPECT_EQ(got.m_Num, r.num) << r.nibble;
        EXPECT_EQ(got.m_Den, r.den) << r.nibble;
    }
    EXPECT_EQ(ZqSmpte352Id(0x00800000).GetStreamMultiplier(), 2);
    EXPECT_EQ(ZqSmpte352Id(0x007FFFFF).GetStreamMultiplier(), 1);
    EXPECT_EQ(ZqSmpte352Id(0xC0000097).GetLinkIndex(), 3);
    EXPECT_EQ(ZqSmpte352Id(0xE00000C0).GetLinkIndex(), 7);
    EXPECT_EQ(ZqSmpte352Id(0xC0000089).GetLinkIndex(), 0);
    std::int32_t sub = 0;
    EXPECT_EQ(GetSmpte352LinkInfo(0xA0000098, sub), 2);  // r = 5
    EXPECT_EQ(sub, 5);
    EXPECT_EQ(GetSmpte352LinkInfo(0xA0000097, sub), 2);
    EXPECT_EQ(sub, -1);
    EXPECT_EQ(GetSmpte352LinkInfo(0xA00000CE, sub), 5);
    EXPECT_EQ(GetSmpte352LinkInfo(0x4000008A, sub), 0);
    EXPECT_EQ(sub, 1);

    const std::uint16_t words[4] = {0x285, 0x1C5, 0x200, 0x101};
    ZqMxAncPacket p;
    std::uint32_t id = 0;
    EXPECT_EQ(GetSmpte352PayloadIdFromAnc(id, p), ZQAPI_E_INVALID_BUF);
    p.m_Did = 0x41;
    p.m_Sdid = 0x01;
    p.m_UserWords = words;
    p.m_DataCount = 3;
    EXPECT_EQ(GetSmpte352PayloadIdFromAnc(id, p), ZQAPI_E_INVALID_ANC);
    p.m_DataCount = 4;
    p.m_Sdid = 0x02;
    EXPECT_EQ(GetSmpte352PayloadIdFromAnc(id, p), ZQAPI_E_INVALID_ANC);
    p.m_Sdid = 0x01;
    ASSERT_EQ(GetSmpte352PayloadIdFromAnc(id, p), ZQAPI_OK);
    EXPECT_EQ(id, 0x0100C585u);
}

TEST(SdiRateClass, ByCodeAndLinkStandard)
{
    const struct {
        std::int32_t code, link, want;
    } cases[] = {
        {54, 3, 4}, {54, 0, 2}, {54, 1, 2}, {54, 2, 2}, {54, -1, -1}, {50, 3, 4}, {55, 0, 2},
        {64, 2, 3}, {64, 1, 1}, {64, 0, 1}, {64, 3, 1}, {66, -1, -1}, {60, 0, -1}, {60, -1, 2},
        {56, -1, 2}, {61, -1, 2}, {67, -1, 1}, {74, -1, 1}, {79, -1, 1}, {80, -1, 1}, {87, -1, 1},
        {87, 0, -1}, {88, -1, 0}, {89, -1, 0}, {89, 4, -1}, {54, 4, -1}, {90, -1, -1}, {49, -1, -1},
        {-1, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSdiRateClass({c.code, 0}, c.link), c.want) << c.code << " on " << c.link;
}

TEST(SdiRateClass, FieldCount)
{
    SdiFrameProps p;
    EXPECT_EQ(p.GetNumFields(), -1);
    ASSERT_TRUE(p.Init({67, 0}));
    EXPECT_EQ(p.GetNumFields(), 2);
    ASSERT_TRUE(p.Init({72, 0}));
    EXPECT_EQ(p.GetNumFields(), 1);
    ASSERT_TRUE(p.Init({77, 0}));
    EXPECT_EQ(p.GetNumFields(), 2);
}

}  // namespace

}  // namespace ZqSmpte352IdTestLocal
