// The decode graphs of received frames as tables of hand-computed graphs: for each row and
// standard, which actions each decode thread's list holds in order, what each converts, whether
// it points into the transfer's memory or has its own, and what it waits for.

#include <gtest/gtest.h>

#include <functional>

#include "tests/Zqapi/matrix/dma/DmaFrameFakes.h"

namespace MxDecodePlanTestLocal {

using namespace DmaFrameFakes;
using Zqapi::Dez1_0::MxFrameCollection;
using Zqapi::Dez1_0::MxFrameImpl;

struct DecodeCase {
    const char* m_Name;
    std::int32_t m_Code;
    std::int32_t m_LinkStd;
    std::int32_t m_Threads;
    std::int32_t m_Kind;
    std::function<void(MxRowConfig&)> m_Set;
    std::vector<std::string> m_Expected;
};

void Video(MxRowConfig& c, std::uint32_t format)
{
    c.m_VideoEnable = true;
    c.m_Video.m_PixelFormat = format;
}

// Transfers as the input plan makes them (see the input plan's tests): 1080i50 (67) one video
// transfer per field, then for the ancillary part per field the blanking above and below the
// picture and the whole HANC; 625i50 (89) and 525i59.94 (88) alike; 2160p50 (50) one video
// transfer per link (links 0, 1 the top half in square division), then per link its blanking.
const DecodeCase kCases[] = {
    {"HD video in the transfer's format points into it", 67, -1, 2, 0, [](MxRowConfig& c) { Video(c, 1); },
     {"L1: tf video f1 fmt 1 -> video f1 fmt 1 shared <- in0", "L1: tf video f2 fmt 1 -> video f2 fmt 1 shared <- in1"}},
    {"HD video converted gets memory of its own", 67, -1, 2, 0, [](MxRowConfig& c) { Video(c, 16); },
     {"L1: tf video f1 fmt 1 -> video f1 fmt 16 own <- in0", "L1: tf video f2 fmt 1 -> video f2 fmt 16 own <- in1"}},
    {"HD half-size 8-bit scaled by the card", 67, -1, 3, 0,
     [](MxRowConfig& c) {
         Video(c, 0);
         c.m_Video.m_Scaling = 2;
     },
     {"L2: tf video f1 fmt 0 -> video f1 fmt 0 shared <- in0", "L2: tf video f2 fmt 0 -> video f2 fmt 0 shared <- in1"}},
    {"HD region of a transmitting input: whole fields fetched, the row's lines shared", 67, -1, 1, 1,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_FirstLine1 = c.m_Video.m_FirstLine2 = 101;
         c.m_Video.m_NumLines1 = c.m_Video.m_NumLines2 = 200;
         c.m_RowTransmits = true;
     },
     // the transmitted frame needs the ancillary data too: parsed into nothing, converted only
     // when the row asks (it does not)
     {"L0: tf video f1 fmt 1 -> video f1 fmt 1 shared <- in0", "L0: tf video f2 fmt 1 -> video f2 fmt 1 shared <- in1"}},
    {"1080i with no lines of field 2 gets field 1 only", 67, -1, 2, 1,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_NumLines2 = 0;
     },
     {"L1: tf video f1 fmt 1 -> video f1 fmt 1 shared <- in0"}},
    {"HD raw lines", 67, -1, 2, 0, [](MxRowConfig& c) { c.m_RawEnable = true; },
     {"L0: tf raw fmt 1 -> raw fmt 1 shared <- in0"}},
    {"HD raw in 16-bit words converted", 67, -1, 1, 0,
     [](MxRowConfig& c) {
         c.m_RawEnable = true;
         c.m_Raw.m_Format = 2;
         c.m_AncEnable = true;  // the raw stream carries the ancillary data too: fetched as 10-bit
         c.m_Anc.m_Enable = true;
     },
     {"L0: tf raw fmt 1 -> raw fmt 2 own <- in0"}},
    {"625 lines with WSS and a picture from line 1", 89, -1, 1, 0,
     [](MxRowConfig& c) {
         Video(c, 0);
         c.m_AncEnable = true;
         c.m_Wss.m_Enable = true;
     },
     {"L0: tf video f1 fmt 0 -> line0 own <- in0", "L0: wssdec line0 <- L0.0",
      "L0: tf video f1 fmt 0 -> video f1 fmt 0 shared <- in0", "L0: tf video f2 fmt 0 -> line1 own <- in1",
      "L0: wssdec line1 <- L0.3", "L0: tf video f2 fmt 0 -> video f2 fmt 0 shared <- in1"}},
    {"625 lines with WSS and a picture from line 5: the transfer reaches up to line 1", 89, -1, 2, 0,
     [](MxRowConfig& c) {
         Video(c, 0);
         c.m_Video.m_FirstLine1 = c.m_Video.m_FirstLine2 = 5;
         c.m_AncEnable = true;
         c.m_Wss.m_Enable = true;
     },
     {"L1: tf video f1 fmt 0 -> line0 own <- in0", "L1: wssdec line0 <- L1.0",
      "L1: tf video f1 fmt 0 -> video f1 fmt 0 shared <- in0", "L1: tf video f2 fmt 0 -> line1 own <- in1",
      "L1: wssdec line1 <- L1.3", "L1: tf video f2 fmt 0 -> video f2 fmt 0 shared <- in1"}},
    {"525 lines with Line 21 and no picture", 88, -1, 2, 0,
     [](MxRowConfig& c) {
         c.m_AncEnable = true;
         c.m_Line21.m_Enable = true;
     },
     {"L1: tf video f1 fmt 7 -> line2 own <- in0", "L1: line21dec line2 <- L1.0",
      "L1: tf video f2 fmt 7 -> line3 own <- in1", "L1: line21dec line3 <- L1.2"}},
    {"625 lines with audio: per ancillary transfer a conversion to 16-bit words and its parse", 89, -1, 1, 0,
     [](MxRowConfig& c) { c.m_AudioEnable = true; },
     // SD ancillary data arrives as 16-bit words already: the parse reads the transfer's memory
     {"L0: tf anc fmt 2 -> anc fmt 2 shared <- in0", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in1", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in2", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in3", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in4", "L0: ancdec anc fmt 2", "L0: audio <- L0.1 L0.3 L0.5 L0.7 L0.9"}},
    {"one decode thread: video with its line decoders, then ancillary data and audio", 89, -1, 1, 0,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_AudioEnable = true;
         c.m_AncEnable = true;
         c.m_AncAll = true;
     },
     {"L0: tf video f1 fmt 1 -> line0 own <- in0", "L0: wssdec line0 <- L0.0",
      "L0: tf video f1 fmt 1 -> video f1 fmt 1 shared <- in0", "L0: tf video f2 fmt 1 -> line1 own <- in1",
      "L0: wssdec line1 <- L0.3", "L0: tf video f2 fmt 1 -> video f2 fmt 1 shared <- in1",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in2", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in3", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in4", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in5", "L0: ancdec anc fmt 2",
      "L0: tf anc fmt 2 -> anc fmt 2 shared <- in6", "L0: ancdec anc fmt 2",
      "L0: audio <- L0.7 L0.9 L0.11 L0.13 L0.15"}},
    {"HD ancillary packets: two 16-bit planes of their own, on the first list", 67, -1, 2, 0,
     [](MxRowConfig& c) {
         c.m_AncEnable = true;
         c.m_Anc.m_Enable = true;
     },
     {"L0: tf anc fmt 2 -> anc fmt 12 own <- in0", "L0: ancdec anc fmt 12", "L0: tf anc fmt 2 -> anc fmt 12 own <- in1",
      "L0: ancdec anc fmt 12", "L0: tf anc fmt 2 -> anc fmt 12 own <- in2", "L0: ancdec anc fmt 12",
      "L0: tf anc fmt 2 -> anc fmt 12 own <- in3", "L0: ancdec anc fmt 12", "L0: tf anc fmt 2 -> anc fmt 12 own <- in4",
      "L0: ancdec anc fmt 12"}},
    {"2160p square division combined from four links", 50, 1, 3, 0, [](MxRowConfig& c) { Video(c, 1); },
     {"L2: combine4k 4 links <- in0 in1 in2 in3"}},
    {"2160p two-sample interleave combined from four links", 50, 0, 2, 0, [](MxRowConfig& c) { Video(c, 16); },
     {"L1: combine4k 4 links <- in0 in1 in2 in3"}},
    {"2160p square division: a window in the lower half takes links 2 and 3", 50, 1, 2, 0,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_FirstLine1 = 1201;
         c.m_Video.m_NumLines1 = 100;
     },
     {"L1: combine4k 2 links <- in0 in1"}},
    {"2160p raw lines multiplexed from four links", 50, 0, 2, 0, [](MxRowConfig& c) { c.m_RawEnable = true; },
     {"L1: combine4kraw 4 links <- in0 in1 in2 in3"}},
};

class DecodePlan : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePlan, GraphAsTheRowAsks)
{
    const DecodeCase& c = GetParam();
    Process process(c.m_Code, c.m_LinkStd, c.m_Threads);
    MxRowConfig* row = NewRow(c.m_Set);
    MxFrameCollection* col = NewCollection(process, row, c.m_Code, c.m_LinkStd, c.m_Kind);
    ASSERT_EQ(col->m_Frames.size(), 1u);
    MxFrameImpl& f = *col->m_Frames[0];
    ASSERT_NE(f.Dec(), nullptr);
    EXPECT_EQ(f.Dec()->m_ActionLists.size(), std::size_t(c.m_Threads));
    const std::vector<std::string> got = Describe(f.Dec()->m_ActionLists, f.m_DecData, InputActions(f));
    EXPECT_EQ(got, c.m_Expected);
    delete col;
}

INSTANTIATE_TEST_SUITE_P(Rows, DecodePlan, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecodeCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace MxDecodePlanTestLocal

namespace MxDecodePlanTestLocal {

// Without a source of ancillary decoders the conversions are planned and the plan says what is
// missing; with it the parses wait for nothing but their list order.
TEST(DecodePlan, AncillaryDecodersNeedTheirSource)
{
    Process process(89, -1, 1);
    process.m_Input.SetAncActionSource(nullptr);
    MxRowConfig* row = NewRow([](MxRowConfig& c) { c.m_AudioEnable = true; });
    MxFrameCollection* col = NewCollection(process, row, 89, -1, 0);
    MxFrameImpl& f = *col->m_Frames[0];
    const std::vector<std::string> got = Describe(f.Dec()->m_ActionLists, f.m_DecData, InputActions(f));
    ASSERT_EQ(got.size(), 5u);
    for (const std::string& s : got)
        EXPECT_EQ(s.rfind("L0: tf anc fmt 2 -> anc fmt 2", 0), 0u) << s;
    MxActionLists more(1);
    EXPECT_EQ(process.m_Input.PlanDecode(f, *row, more), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(more[0].size(), 5u);
    for (MxAction* a : more[0])
        MxReleaseAction(a);
    delete col;
}

// A 2160-line row without a picture buffer of its own: no combiner and no video actions.
TEST(DecodePlan, NoPictureBufferNoCombiner)
{
    Process process(50, 1, 2);
    MxRowConfig* row = NewRow([](MxRowConfig& c) { Video(c, 1); });
    MxFrameCollection* col = NewCollection(process, row, 50, 1, 0);
    MxFrameImpl& f = *col->m_Frames[0];
    ASSERT_EQ(InputActions(f).size(), 4u);
    MxDataBufVideo* picture = f.m_DecData->m_Video[0];
    f.m_DecData->m_Video[0] = nullptr;
    MxActionLists lists(2);
    EXPECT_EQ(process.m_Input.PlanDecode(f, *row, lists), ZQAPI_OK);
    EXPECT_TRUE(lists[0].empty());
    EXPECT_TRUE(lists[1].empty());
    f.m_DecData->m_Video[0] = picture;
    // A row that is not enabled gets nothing.
    row->m_Enable = false;
    EXPECT_EQ(process.m_Input.PlanDecode(f, *row, lists), ZQAPI_OK);
    EXPECT_TRUE(lists[1].empty());
    delete col;
}

}  // namespace MxDecodePlanTestLocal
