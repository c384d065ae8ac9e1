// The row checks of the DMA stages as tables: each refusal and its result, the transfer mode the
// input check leaves on the first channel, and the values the output refuses that the input
// takes.

#include <gtest/gtest.h>

#include <functional>

#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

namespace MxDmaRowChecksTestLocal {

using namespace DmaStageFakes;

// One row of the table. The same configuration goes to both stages, yet the results are stored
// apart because the two checks differ: pixel format 8 is ZQAPI_OK on input and ZQAPI_E_CONFIG on
// output.
struct CheckCase {
    const char* m_Name;
    std::int32_t m_Code;  // the port's standard
    // -1 where the case gives no link standard. A 2160-line code needs one: code 50 with -1 is
    // ZQAPI_E_INVALID_VIDSTD, with 1 its video is taken.
    std::int32_t m_LinkStd;
    // Edits a configuration that Enabled() has prepared, so a row states only what differs from
    // the defaults; an empty lambda checks the defaults themselves.
    std::function<void(ZqMxRowConfig&)> m_Set;
    ZQAPI_RESULT m_Input;
    // Does not simply follow m_Input. The video index rows expect a refusal with a mode already
    // set, and "nothing asked" expects ZQAPI_OK with 0.
    std::int32_t m_Mode;  // left on the first channel by the input check (0 none)
    ZQAPI_RESULT m_Output;
};

// Default row with only the enable flag on. Without the flag a case would end in
// ZQAPI_E_NOT_SUPPORTED, as the "disabled" row shows, and never reach the value it is about.
ZqMxRowConfig Enabled()
{
    ZqMxRowConfig c;
    c.m_Enable = true;
    return c;
}

// 1080i50 (67): 540 active lines a field; 625i50 (89): 288; 525i59.94 (88).
const CheckCase kCases[] = {
    {"disabled", 67, -1, [](ZqMxRowConfig& c) { c.m_Enable = false; }, ZQAPI_E_NOT_SUPPORTED, 0,
     ZQAPI_E_NOT_SUPPORTED},
    {"raw with video before the standard", -1, -1,
     [](ZqMxRowConfig& c) { c.m_RawEnable = c.m_VideoEnable = true; }, ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"no standard", -1, -1, [](ZqMxRowConfig&) {}, ZQAPI_E_INVALID_VIDSTD, 0, ZQAPI_E_INVALID_VIDSTD},
    {"2160 line without link standard", 50, -1, [](ZqMxRowConfig&) {}, ZQAPI_E_INVALID_VIDSTD, 0,
     ZQAPI_E_INVALID_VIDSTD},
    {"nothing asked", 67, -1, [](ZqMxRowConfig&) {}, ZQAPI_OK, 0, ZQAPI_OK},
    {"raw whole frame", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; }, ZQAPI_OK, kMxTrModeRaw, ZQAPI_OK},
    {"raw mode", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_RawMode = 1; }, ZQAPI_E_CONFIG, 0,
     ZQAPI_E_CONFIG},
    {"raw last line", 67, -1,
     [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_FirstLine = 1125; c.m_Raw.m_NumLines = 1; }, ZQAPI_OK,
     kMxTrModeRaw, ZQAPI_OK},
    {"raw past the frame", 67, -1,
     [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_FirstLine = 1125; c.m_Raw.m_NumLines = 2; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"raw line 0", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_FirstLine = 0; }, ZQAPI_E_CONFIG,
     0, ZQAPI_E_CONFIG},
    {"raw no lines at line 0", 67, -1,
     [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_FirstLine = 0; c.m_Raw.m_NumLines = 0; }, ZQAPI_OK,
     kMxTrModeRaw, ZQAPI_OK},
    {"raw alignment 512", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_LineAlignment = 512; },
     ZQAPI_OK, kMxTrModeRaw, ZQAPI_OK},
    {"raw alignment 768", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_LineAlignment = 768; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"raw symbol format 0", 67, -1, [](ZqMxRowConfig& c) { c.m_RawEnable = true; c.m_Raw.m_Format = 0; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"video 8-bit", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 0; }, ZQAPI_OK,
     kMxTrModeVideo8, ZQAPI_OK},
    {"video 8-bit with audio", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = c.m_AudioEnable = true; c.m_Video.m_PixelFormat = 9; }, ZQAPI_OK,
     kMxTrModeVideo8Anc, ZQAPI_OK},
    {"video 10-bit", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 16; }, ZQAPI_OK,
     kMxTrModeVideo10, ZQAPI_OK},
    {"video format 8 in, not out", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 8; },
     ZQAPI_OK, kMxTrModeVideo10, ZQAPI_E_CONFIG},
    {"video format 8 with ANC", 67, -1,
     [](ZqMxRowConfig& c) {
         // The ANC variant of the previous row: the input mode moves from kMxTrModeVideo10 to
         // kMxTrModeVideo10Anc, while the output refuses format 8 either way.
         c.m_VideoEnable = c.m_AncEnable = true;
         c.m_Anc.m_Enable = true;
         c.m_Video.m_PixelFormat = 8;
     },
     ZQAPI_OK, kMxTrModeVideo10Anc, ZQAPI_E_CONFIG},
    {"video format 7 in, not out", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 7; },
     ZQAPI_OK, kMxTrModeVideo8, ZQAPI_E_CONFIG},
    {"video format 3", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 3; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"video format 15", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 15; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"video format 17", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 17; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"half size whole field", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_PixelFormat = 1; c.m_Video.m_Scaling = 2; },
     ZQAPI_OK, kMxTrModeVideo10, ZQAPI_E_CONFIG},
    {"half size part of a field", 67, -1,
     [](ZqMxRowConfig& c) {
         // Same format and scaling as the row above, which the input takes; the line count is the
         // one difference and turns the result into a refusal.
         c.m_VideoEnable = true;
         c.m_Video.m_PixelFormat = 1;
         c.m_Video.m_Scaling = 2;
         // 100 lines would fit the 540 of a field, so it is the partial field together with half
         // size that is refused, not the range.
         c.m_Video.m_NumLines1 = 100;
     },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"scaling 4", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_Scaling = 4; }, ZQAPI_E_CONFIG,
     0, ZQAPI_E_CONFIG},
    {"field 1 to its last line", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_FirstLine1 = 540; c.m_Video.m_NumLines1 = 1; },
     ZQAPI_OK, kMxTrModeVideo8, ZQAPI_OK},
    {"field 1 past its lines", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_FirstLine1 = 540; c.m_Video.m_NumLines1 = 2; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"field 2 past its lines", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_FirstLine2 = 541; }, ZQAPI_E_CONFIG, 0,
     ZQAPI_E_CONFIG},
    {"field 2 ignored when progressive", 56, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_FirstLine2 = 2000; }, ZQAPI_OK, kMxTrModeVideo8,
     ZQAPI_OK},
    {"2160 lines of a quad-link picture", 50, 1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_FirstLine1 = 1000; c.m_Video.m_NumLines1 = 1161; },
     ZQAPI_OK, kMxTrModeVideo8, ZQAPI_OK},
    {"line alignment 768", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_LineAlignment = 768; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"stride alignment 4096", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_BufferAlignment = 4096; }, ZQAPI_OK, kMxTrModeVideo8,
     ZQAPI_OK},
    {"stride alignment 8192", 67, -1,
     [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_BufferAlignment = 8192; }, ZQAPI_E_CONFIG, 0,
     ZQAPI_E_CONFIG},
    {"video value that must be 0", 67, -1, [](ZqMxRowConfig& c) { c.m_VideoEnable = true; c.m_Video.m_Reserved = 1; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"audio alone", 67, -1, [](ZqMxRowConfig& c) { c.m_AudioEnable = true; }, ZQAPI_OK, kMxTrModeVideo8Anc, ZQAPI_OK},
    {"WSS alone needs no ancillary transfer", 89, -1,
     [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_Wss.m_Enable = true; }, ZQAPI_OK, 0, ZQAPI_OK},
    {"ancillary value that must be 0", 67, -1, [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_AncReserved = 1; },
     ZQAPI_E_CONFIG, 0, ZQAPI_E_CONFIG},
    {"ANC mode 3", 67, -1, [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_Anc.m_Mode = 3; }, ZQAPI_E_CONFIG,
     0, ZQAPI_E_CONFIG},
    {"raw VBI mode 3 checked only on input", 67, -1,
     [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_RawVbi.m_Mode = 3; }, ZQAPI_E_CONFIG, 0,
     ZQAPI_OK},
    // 625 lines: field 1 lines 1-312 with video from 23; field 2 from 313 with video from 336.
    {"video index in each field's blanking", 89, -1,
     [](ZqMxRowConfig& c) {
         c.m_AncEnable = true;
         c.m_VideoIndex = {true, 0};
         c.m_VideoIndexLines[0] = 11;
         c.m_VideoIndexLines[1] = 324;
     },
     ZQAPI_OK, kMxTrModeVideo8Anc, ZQAPI_OK},
    {"video index line of the other field", 89, -1,
     [](ZqMxRowConfig& c) {
         // The refusal still leaves kMxTrModeVideo8Anc on the first channel, so the input check
         // sets the mode before it looks at these lines.
         c.m_AncEnable = true;
         c.m_VideoIndex = {true, 0};
         // 324 is a good blanking line, but of field 2; in element 0 only 1 to 22 will do.
         c.m_VideoIndexLines[0] = 324;
     },
     ZQAPI_E_CONFIG, kMxTrModeVideo8Anc, ZQAPI_E_CONFIG},
    {"video index line in the picture", 89, -1,
     [](ZqMxRowConfig& c) {
         c.m_AncEnable = true;
         c.m_VideoIndex = {true, 0};
         c.m_VideoIndexLines[0] = 100;
     },
     ZQAPI_E_CONFIG, kMxTrModeVideo8Anc, ZQAPI_E_CONFIG},
    {"VITC line checked on output in mode 0 only", 89, -1,
     [](ZqMxRowConfig& c) {
         // The insertion is off here, so the input asks for no ancillary transfer and ignores the
         // line. The output looks at it all the same: 19 is outside field 2's blanking, 313 to
         // 335.
         c.m_AncEnable = true;
         c.m_Vitc = {false, 0};
         c.m_VitcLines[1] = 19;
     },
     ZQAPI_OK, 0, ZQAPI_E_CONFIG},
    {"VITC enabled in field 2 blanking", 89, -1,
     [](ZqMxRowConfig& c) {
         // Switched on, the same feature makes the input choose the ancillary mode; 332 is inside
         // 313 to 335, so neither side objects.
         c.m_AncEnable = true;
         c.m_Vitc = {true, 1};
         c.m_VitcLines[1] = 332;
     },
     ZQAPI_OK, kMxTrModeVideo8Anc, ZQAPI_OK},
    {"one payload identifier pair per port", 67, -1,
     [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_PayloadIds = {1}; }, ZQAPI_OK, 0, ZQAPI_OK},
    {"payload identifiers of four ports on one", 67, -1,
     [](ZqMxRowConfig& c) { c.m_AncEnable = true; c.m_PayloadIds = {1, 2, 3, 4}; }, ZQAPI_OK, 0, ZQAPI_E_CONFIG},
};

// Empty on purpose of the parameter alone: the stages are built in the test body, so no channel
// mode carries over from one case to the next.
class DmaRowCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DmaRowCheckTable, InputAndOutput)
{
    // Runs the input check and then the output check on one configuration. The expectations do not
    // stop the test, so a single run of a case shows every value that differs.
    const CheckCase& c = GetParam();
    ZqMxRowConfig config = Enabled();
    c.m_Set(config);

    OnFakes<MxPreProcess> input;
    // Set before the check because most results depend on it. Two refusals come earlier: raw
    // together with video gives ZQAPI_E_CONFIG even at standard -1, where an otherwise default row
    // gives ZQAPI_E_INVALID_VIDSTD.
    input.SetStandard(c.m_Code, c.m_LinkStd);
    FakeChannel& first = input.Add(false, 2172);
    // A second channel is there to show that the mode goes to the first one alone; it must stay 0
    // even when the row is accepted.
    FakeChannel& second = input.Add(false, 2172, 2);
    EXPECT_EQ(input.CheckRowConfig(config), c.m_Input) << c.m_Name;
    EXPECT_EQ(first.TransferMode(), c.m_Mode) << c.m_Name;
    EXPECT_EQ(second.TransferMode(), 0) << c.m_Name;

    OnFakes<MxOutpDma> output;
    output.SetStandard(c.m_Code, c.m_LinkStd);
    FakeChannel& out = output.Add(true, 2172);
    EXPECT_EQ(output.CheckRowConfig(config), c.m_Output) << c.m_Name;
    // The output check only judges the row. Its channel keeps mode 0 also in cases where the input
    // check sets one.
    EXPECT_EQ(out.TransferMode(), 0) << c.m_Name;
}

// GoogleTest numbers the cases by position, "disabled" being 0, so a row inserted in the middle
// renumbers those after it. That is why the expectations print m_Name.
INSTANTIATE_TEST_SUITE_P(Cases, DmaRowCheckTable, ::testing::ValuesIn(kCases));

// Holds a single result, unlike CheckCase, because input and output must agree on every audio row.
struct AudioCase {
    const char* m_Name;
    std::int32_t m_Code;
    std::int32_t m_LinkStd;
    // The second argument is the channel count of one link, so the boundary rows can say n - 1 and
    // n without fixing a number.
    std::function<void(ZqMxRowConfig&, std::int32_t channels)> m_Set;
    ZQAPI_RESULT m_Result;
};

// Defaults to an enabled channel in mode 1 with format 0, a combination both stages take; a row
// overrides just the value it tests.
ZqMxAudioChannelConfig Channel(std::int32_t n, std::int32_t mode = 1, bool enable = true, std::int32_t format = 0)
{
    ZqMxAudioChannelConfig c;
    c.m_Channel = n;
    c.m_Enable = enable;
    c.m_Mode = mode;
    c.m_Format = format;
    return c;
}

const AudioCase kAudioCases[] = {
    {"last channel", 67, -1, [](ZqMxRowConfig& c, std::int32_t n) { c.m_AudioChannels = {Channel(n - 1)}; }, ZQAPI_OK},
    {"channel N", 67, -1, [](ZqMxRowConfig& c, std::int32_t n) { c.m_AudioChannels = {Channel(n)}; }, ZQAPI_E_CONFIG},
    {"channel N on four ports", 50, 1, [](ZqMxRowConfig& c, std::int32_t n) { c.m_AudioChannels = {Channel(n)}; },
     ZQAPI_OK},
    {"channel -1", 67, -1, [](ZqMxRowConfig& c, std::int32_t) { c.m_AudioChannels = {Channel(-1)}; }, ZQAPI_E_CONFIG},
    {"channel named twice", 67, -1,
     [](ZqMxRowConfig& c, std::int32_t) { c.m_AudioChannels = {Channel(2), Channel(2)}; }, ZQAPI_E_CONFIG},
    {"mode 3", 67, -1, [](ZqMxRowConfig& c, std::int32_t) { c.m_AudioChannels = {Channel(0, 3)}; }, ZQAPI_E_CONFIG},
    {"format 3 enabled", 67, -1, [](ZqMxRowConfig& c, std::int32_t) { c.m_AudioChannels = {Channel(0, 1, true, 3)}; },
     ZQAPI_E_CONFIG},
    {"format 3 disabled in mode 2", 67, -1,
     [](ZqMxRowConfig& c, std::int32_t) {
         // The template is put in mode 2 as well, so that channel 0 does not differ in mode from
         // the rest of its group. What remains under test is format 3, refused in the row above on
         // an enabled channel.
         c.m_AudioTemplate = Channel(0, 2, false);
         c.m_AudioChannels = {Channel(0, 2, false, 3)};
     },
     ZQAPI_OK},
    {"a group split between modes", 67, -1,
     [](ZqMxRowConfig& c, std::int32_t) {
         // Channels not listed follow the template: 5 goes to mode 2 while 4, 6 and 7 stay in mode
         // 1, which splits their group.
         c.m_AudioTemplate = Channel(0, 1);
         c.m_AudioChannels = {Channel(5, 2)};
     },
     ZQAPI_E_CONFIG},
    {"a whole group in mode 2", 67, -1,
     [](ZqMxRowConfig& c, std::int32_t) {
         c.m_AudioTemplate = Channel(0, 1);
         // All four channels of the group, 4 to 7, are named, so none falls back to the template's
         // mode 1; other groups may keep it.
         c.m_AudioChannels = {Channel(4, 2), Channel(5, 2), Channel(6, 2), Channel(7, 2)};
     },
     ZQAPI_OK},
};

class DmaAudioCheckTable : public ::testing::TestWithParam<AudioCase> {};

TEST_P(DmaAudioCheckTable, BothSides)
{
    const AudioCase& c = GetParam();
    // The count comes from standard 67 for every case, also the one with code 50. There n is still
    // one link's count, and channel n is valid because four ports carry more channels.
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    const std::int32_t perLink = standard.m_FrameProps.m_MaxAudioChannels;
    // With a count of 0, "last channel" would ask for channel -1, which another row expects to be
    // refused, so the case stops here.
    ASSERT_GT(perLink, 0);
    ZqMxRowConfig config = Enabled();
    // Set before the row's own changes, which then need to touch only the channels and the
    // template.
    config.m_AudioEnable = true;
    c.m_Set(config, perLink);
    OnFakes<MxPreProcess> input;
    input.SetStandard(c.m_Code, c.m_LinkStd);
    // The input check leaves its mode on the first channel, so it gets one to write to. The output
    // check is run with no channel at all and must still reach the same result.
    input.Add(false, 2172);
    OnFakes<MxOutpDma> output;
    output.SetStandard(c.m_Code, c.m_LinkStd);
    EXPECT_EQ(input.CheckRowConfig(config), c.m_Result) << c.m_Name;
    EXPECT_EQ(output.CheckRowConfig(config), c.m_Result) << c.m_Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DmaAudioCheckTable, ::testing::ValuesIn(kAudioCases));

}  // namespace MxDmaRowChecksTestLocal
