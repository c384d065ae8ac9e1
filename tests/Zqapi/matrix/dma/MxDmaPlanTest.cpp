// The input transfer plans as tables of hand-computed transfers: per raw, video and ancillary
// part the channel, lines, data format and the kind's four values, with sizes from the first
// channel.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

namespace MxDmaPlanTestLocal {

using namespace DmaStageFakes;

// One planned transfer reduced to the values these tests compare, so that a plan can be written as
// a table and checked with a single vector comparison.
struct Tr {
    std::int32_t m_Channel;
    std::int32_t m_Type;  // ZQAPI_FBTR_VIDEO, _RAW, _ANC2
    std::int32_t m_First;
    std::int32_t m_Lines;
    std::int32_t m_DataFormat;
    // Holds the first three of the transfer's kind-specific values; the fourth, the video option,
    // is left out and checked separately by the input table test.
    std::int32_t m_Int[3];  // video: field, scaling, stride; raw: selector, stride; ANC: space, timing ref, split
    // Compares member by member, including the three array values, which is what lets whole
    // vectors of transfers be compared with EXPECT_EQ.
    bool operator==(const Tr&) const = default;
};

// Lets googletest print a mismatch as readable transfers instead of raw bytes. It has to stay in
// the namespace of Tr, because it is found there by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Tr& t)
{
    return os << "{ch " << t.m_Channel << " type " << t.m_Type << " lines " << t.m_First << "+" << t.m_Lines << " df "
              << t.m_DataFormat << " (" << t.m_Int[0] << "," << t.m_Int[1] << "," << t.m_Int[2] << ")}";
}

constexpr std::int32_t V = ZQAPI_FBTR_VIDEO, R = ZQAPI_FBTR_RAW, A = ZQAPI_FBTR_ANC2;

// One row of the input table: a standard, a device type and a row configuration, with the
// transfers they must give. The video option stands last with a default, so that rows without a
// special option can leave it out.
struct PlanCase {
    const char* m_Name;
    std::int32_t m_Code;
    // -1 goes with the single-link cases; for the 2160-line standard 0 gives interleaved links and
    // 1 gives quadrants.
    std::int32_t m_LinkStd;
    std::int32_t m_Type;  // the first channel's device type
    // Passed as the last argument of PlanInputDma. When set, the plan covers the whole frame or
    // picture, whatever region the row asks for.
    bool m_Force;
    std::function<void(MxRowConfig&)> m_Set;
    // The order counts, since the vectors are compared element by element: video comes before
    // ancillary data, and within ancillary data the blanking lines come before the transfer over
    // the full frame.
    std::vector<Tr> m_Expected;
    std::int32_t m_VideoOption = 0;  // the option of every video transfer
};

// Builds a row that is enabled and otherwise has its defaults, then applies the case's changes.
// Enabling comes first so that a case can switch the row off again, as "nothing enabled" does.
MxRowConfig Row(const std::function<void(MxRowConfig&)>& set)
{
    MxRowConfig c;
    c.m_Enable = true;
    set(c);
    return c;
}

// Enables video in the given pixel format and leaves region and scaling at their defaults, which
// the cases below show to be the whole picture in full size.
void Video(MxRowConfig& c, std::uint32_t format)
{
    c.m_VideoEnable = true;
    c.m_Video.m_PixelFormat = format;
}

// Geometry used below: 1080i50 (67) fields 1-563 and 564-1125 with video 21-560 and 584-1123;
// 625i50 (89) video 23-310 and 336-623; 1080p50 (56) and each link of 2160p50 (50) lines 1-1125
// with video 42-1121.
const PlanCase kCases[] = {
    {"nothing enabled", 67, -1, 2172, true, [](MxRowConfig& c) { c.m_Enable = false; }, {}},
    {"raw of a transmitting input takes the whole frame", 67, -1, 2172, true,
     [](MxRowConfig& c) {
         c.m_RawEnable = true;
         c.m_Raw.m_FirstLine = 100;
         c.m_Raw.m_NumLines = 100;
     },
     {{0, R, 1, 1125, 64, {0, -1, 0}}}},
    {"raw region alone", 67, -1, 2172, false,
     [](MxRowConfig& c) {
         // Raw format 2 is fetched as data format 128 on this device; the next case asks for the
         // same on the USB device and gets 64.
         c.m_RawEnable = true;
         c.m_Raw.m_Format = 2;
         c.m_Raw.m_FirstLine = 100;
         c.m_Raw.m_NumLines = 100;
     },
     {{0, R, 100, 100, 128, {0, -1, 0}}}},
    {"raw 16-bit on the USB device that cannot", 67, -1, kMxTypeKestrel, false,
     [](MxRowConfig& c) {
         c.m_RawEnable = true;
         c.m_Raw.m_Format = 2;
         c.m_Raw.m_FirstLine = 100;
         c.m_Raw.m_NumLines = 100;
         // The alignment leaves the raw stride at -1.
         c.m_Raw.m_LineAlignment = 64;
     },
     {{0, R, 100, 100, 64, {0, -1, 0}}}},
    {"raw of four links", 50, 0, 2172, false,
     [](MxRowConfig& c) {
         c.m_RawEnable = true;
         c.m_Raw.m_NumLines = 10;
     },
     {{0, R, 1, 10, 64, {0, -1, 0}},
      {1, R, 1, 10, 64, {0, -1, 0}},
      {2, R, 1, 10, 64, {0, -1, 0}},
      {3, R, 1, 10, 64, {0, -1, 0}}}},
    {"WSS on 625 lines reaches up to the first line", 89, -1, 2172, false,
     [](MxRowConfig& c) {
         Video(c, 0);
         c.m_Video.m_FirstLine1 = 10;
         c.m_Video.m_NumLines1 = 11;
         c.m_AncEnable = true;
         c.m_Wss.m_Enable = true;
     },
     {{0, V, 23, 20, 32, {1, 1, -1}}, {0, V, 336, 288, 32, {2, 1, -1}}}},
    {"WSS on 1080 lines changes nothing", 67, -1, 2172, false,
     [](MxRowConfig& c) {
         // The same region as in the 625-line case: it starts at 21 + 9 = 30 and keeps its 11
         // lines, because WSS does not extend it here.
         Video(c, 0);
         c.m_Video.m_FirstLine1 = 10;
         c.m_Video.m_NumLines1 = 11;
         c.m_AncEnable = true;
         c.m_Wss.m_Enable = true;
     },
     {{0, V, 30, 11, 32, {1, 1, -1}}, {0, V, 584, 540, 32, {2, 1, -1}}}},
    {"WSS without video reads two 8-bit lines a field", 89, -1, 2172, false,
     [](MxRowConfig& c) {
         // With video off, the two lines start at the first picture line of each field, 23 and
         // 336. The 1 that ends this case is the option expected in both video transfers.
         c.m_AncEnable = true;
         c.m_Wss.m_Enable = true;
     },
     {{0, V, 23, 2, 32, {1, 1, -1}}, {0, V, 336, 2, 32, {2, 1, -1}}},
     1},
    {"three planes come as 8-bit", 67, -1, 2172, false, [](MxRowConfig& c) { Video(c, 9); },
     {{0, V, 21, 540, 32, {1, 1, -1}}, {0, V, 584, 540, 32, {2, 1, -1}}}},
    {"V210 comes as 10-bit packed with its stride", 67, -1, 2172, false,
     [](MxRowConfig& c) {
         // 1920 pixels at 20 bits each make 4800 bytes, already a multiple of the 64-byte
         // alignment, so no padding is added to the stride.
         Video(c, 16);
         c.m_Video.m_LineAlignment = 64;
     },
     {{0, V, 21, 540, 64, {1, 1, 4800}}, {0, V, 584, 540, 64, {2, 1, 4800}}}},
    {"half size", 67, -1, 2172, false,
     [](MxRowConfig& c) {
         // Scaling changes only the second value of the transfer; the line count remains the 540
         // unscaled lines of the field.
         Video(c, 1);
         c.m_Video.m_Scaling = 2;
     },
     {{0, V, 21, 540, 64, {1, 2, -1}}, {0, V, 584, 540, 64, {2, 2, -1}}}},
    {"half size refused by the USB device", 67, -1, kMxTypeKestrel, false,
     [](MxRowConfig& c) {
         // The same request as above falls back to scaling 1, and the plan still succeeds with
         // lines and format unchanged.
         Video(c, 1);
         c.m_Video.m_Scaling = 2;
     },
     {{0, V, 21, 540, 64, {1, 1, -1}}, {0, V, 584, 540, 64, {2, 1, -1}}}},
    {"a transmitting input fetches the whole picture and its ancillary data", 67, -1, 2172, true,
     [](MxRowConfig& c) {
         Video(c, 0);
         c.m_Video.m_FirstLine1 = 100;
         c.m_Video.m_NumLines1 = 200;
     },
     {{0, V, 21, 540, 64, {1, 1, -1}},
      {0, V, 584, 540, 64, {2, 1, -1}},
      {0, A, 1, 20, 128, {4, 0, 0}},
      {0, A, 561, 3, 128, {4, 0, 0}},
      {0, A, 564, 20, 128, {4, 0, 0}},
      {0, A, 1124, 2, 128, {4, 0, 0}},
      {0, A, 1, 1125, 128, {2, 1, 0}}}},
    {"audio on 3G: the blanking of the frame, 10-bit", 56, -1, 2172, false,
     [](MxRowConfig& c) { c.m_AudioEnable = true; },
     {{0, A, 1, 41, 128, {4, 0, 0}}, {0, A, 1122, 4, 128, {4, 0, 0}}, {0, A, 1, 1125, 64, {2, 1, 0}}}},
    {"quadrants of a region across the middle", 50, 1, 2172, false,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_FirstLine1 = 1000;
         c.m_Video.m_NumLines1 = 200;
     },
     {{0, V, 1041, 81, 64, {1, 1, -1}},
      {1, V, 1041, 81, 64, {1, 1, -1}},
      {2, V, 42, 119, 64, {1, 1, -1}},
      {3, V, 42, 119, 64, {1, 1, -1}}}},
    {"quadrants of the top half only", 50, 1, 2172, false,
     [](MxRowConfig& c) {
         // The region ends exactly at the middle, so links 2 and 3 get no transfer at all rather
         // than an empty one.
         Video(c, 0);
         c.m_Video.m_FirstLine1 = 1;
         c.m_Video.m_NumLines1 = 1080;
     },
     {{0, V, 42, 1080, 32, {1, 1, -1}}, {1, V, 42, 1080, 32, {1, 1, -1}}}},
    {"interleaved links each take every other line pair", 50, 0, 2172, false,
     [](MxRowConfig& c) {
         Video(c, 2);
         c.m_Video.m_FirstLine1 = 101;
         c.m_Video.m_NumLines1 = 200;
     },
     {{0, V, 92, 100, 64, {1, 1, -1}},
      {1, V, 92, 100, 64, {1, 1, -1}},
      {2, V, 92, 100, 64, {1, 1, -1}},
      {3, V, 92, 100, 64, {1, 1, -1}}}},
    // Links 0 and 1 carry the odd lines of the picture, 2 and 3 the even ones: a region from an
    // even line begins on links 2 and 3, and each pair carries its own count.
    {"interleaved region from an even line", 50, 0, 2172, false,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_FirstLine1 = 1000;
         c.m_Video.m_NumLines1 = 200;
     },
     {{0, V, 542, 100, 64, {1, 1, -1}},
      {1, V, 542, 100, 64, {1, 1, -1}},
      {2, V, 541, 100, 64, {1, 1, -1}},
      {3, V, 541, 100, 64, {1, 1, -1}}}},
    {"interleaved region of an odd count", 50, 0, 2172, false,
     [](MxRowConfig& c) {
         Video(c, 1);
         c.m_Video.m_FirstLine1 = 1001;
         c.m_Video.m_NumLines1 = 199;
     },
     {{0, V, 542, 100, 64, {1, 1, -1}},
      {1, V, 542, 100, 64, {1, 1, -1}},
      {2, V, 542, 99, 64, {1, 1, -1}},
      {3, V, 542, 99, 64, {1, 1, -1}}}},
    {"one interleaved line on the pair that carries it", 50, 0, 2172, false,
     [](MxRowConfig& c) {
         // An even line lies on links 2 and 3, so links 0 and 1 have nothing to fetch and must not
         // appear in the plan.
         Video(c, 1);
         c.m_Video.m_FirstLine1 = 1000;
         c.m_Video.m_NumLines1 = 1;
     },
     {{2, V, 541, 1, 64, {1, 1, -1}}, {3, V, 541, 1, 64, {1, 1, -1}}}},
    {"audio of a 2160-line picture without video on every link", 50, 1, 2172, false,
     [](MxRowConfig& c) { c.m_AudioEnable = true; },
     {{0, A, 1, 41, 128, {4, 0, 0}},
      {0, A, 1122, 4, 128, {4, 0, 0}},
      {0, A, 1, 1125, 64, {2, 1, 0}},
      {1, A, 1, 41, 128, {4, 0, 0}},
      {1, A, 1122, 4, 128, {4, 0, 0}},
      {1, A, 1, 1125, 64, {2, 1, 0}},
      {2, A, 1, 41, 128, {4, 0, 0}},
      {2, A, 1122, 4, 128, {4, 0, 0}},
      {2, A, 1, 1125, 64, {2, 1, 0}},
      {3, A, 1, 41, 128, {4, 0, 0}},
      {3, A, 1122, 4, 128, {4, 0, 0}},
      {3, A, 1, 1125, 64, {2, 1, 0}}}},
};

class InputPlanTable : public ::testing::TestWithParam<PlanCase> {};

// Plans one case on fake channels, flattens the resulting actions into Tr values and compares them
// with the table. Sizes, buffer types, video option and frame number are checked on the way, as Tr
// does not hold them.
TEST_P(InputPlanTable, Transfers)
{
    const PlanCase& c = GetParam();
    OnFakes<MxPreProcess> input;
    input.SetStandard(c.m_Code, c.m_LinkStd);
    input.Add(false, c.m_Type);
    const MxVidStdPropsSdi standard(ZqVideoStandard{c.m_Code, 0}, c.m_LinkStd);
    ASSERT_TRUE(standard.IsValid());
    // Allocated with new because the row is given up through Release at the end, not through
    // delete or scope.
    auto* row = new MxRowConfig(Row(c.m_Set));
    std::vector<MxActionDma*> actions;
    ASSERT_EQ(input.PlanInputDma(standard, {row}, actions, c.m_Force), ZQAPI_OK);
    std::vector<Tr> got;
    for (MxActionDma* a : actions) {
        // An ASSERT, since the parameters are dereferenced on the next line.
        ASSERT_TRUE(a->m_TrPars);
        const ZqFrameBufTrPars& t = *a->m_TrPars;
        got.push_back({a->m_ChannelIndex, t.m_TrType, t.m_StartLine, t.m_NumLines, t.m_DataFormat,
                       {t.m_Int[0], t.m_Int[1], t.m_Int[2]}});
        // The size is the first channel's, and the buffer asks for it.
        const std::int32_t perLine = t.m_TrType == V ? 1000 : t.m_TrType == R ? 2000 : 3000;
        EXPECT_EQ(t.m_BufSize, t.m_NumLines * perLine);
        ASSERT_NE(a->m_Buf, nullptr);
        EXPECT_EQ(a->m_Buf->m_BufType, t.m_TrType == V ? MX_DATABUF_VIDEO : t.m_TrType == R ? MX_DATABUF_RAWSDI
                                                                                              : MX_DATABUF_ANC);
        // For ancillary data only a non-zero request is demanded; video and raw buffers must ask
        // for at least the transfer's size.
        EXPECT_GE(a->m_Buf->m_RequiredSize, t.m_TrType == A ? 1 : t.m_BufSize);
        if (t.m_TrType == V) {
            EXPECT_EQ(t.m_Int[3], c.m_VideoOption) << c.m_Name;
        }
        EXPECT_EQ(t.m_Frame, 0);
    }
    // An EXPECT, so that a mismatch still reaches the releases below. For "nothing enabled" the
    // loop above does not run and both sides are empty.
    EXPECT_EQ(got, c.m_Expected) << c.m_Name;
    for (MxActionDma* a : actions)
        MxReleaseAction(a);
    row->Release();
}

// Names the tests by their index in kCases, which is why the checks above add the case's own name
// to their messages.
INSTANTIATE_TEST_SUITE_P(Cases, InputPlanTable, ::testing::ValuesIn(kCases));

TEST(InputPlan, RowsMerge)
{
    // Two rows of one input: the union of their regions, the common format or 10-bit.
    OnFakes<MxPreProcess> input;
    input.SetStandard(56, -1);
    input.Add(false, 2172);
    const MxVidStdPropsSdi standard(ZqVideoStandard{56, 0}, -1);
    auto* a = new MxRowConfig(Row([](MxRowConfig& c) {
        Video(c, 0);
        c.m_Video.m_FirstLine1 = 100;
        c.m_Video.m_NumLines1 = 10;
    }));
    // Formats 0 and 9 each come as 8-bit when alone, but they differ from each other, so the
    // merged transfer is expected in 10-bit.
    auto* b = new MxRowConfig(Row([](MxRowConfig& c) {
        Video(c, 9);
        c.m_Video.m_FirstLine1 = 200;
        c.m_Video.m_NumLines1 = 10;
    }));
    std::vector<MxActionDma*> actions;
    ASSERT_EQ(input.PlanInputDma(standard, {a, b}, actions, false), ZQAPI_OK);
    // One transfer serves both rows, as 1080p has a single field.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->m_TrPars->m_StartLine, 100 + 41);
    EXPECT_EQ(actions[0]->m_TrPars->m_NumLines, 110);
    EXPECT_EQ(actions[0]->m_TrPars->m_DataFormat, 64);
    for (MxActionDma* x : actions)
        MxReleaseAction(x);
    a->Release();
    b->Release();
}

// Flattens a plan in its own order for the output tests. Each action must already have its
// transfer parameters, as they are dereferenced unchecked.
std::vector<Tr> Describe(const std::vector<MxActionDma*>& actions)
{
    std::vector<Tr> got;
    for (MxActionDma* a : actions) {
        const ZqFrameBufTrPars& t = *a->m_TrPars;
        got.push_back({a->m_ChannelIndex, t.m_TrType, t.m_StartLine, t.m_NumLines, t.m_DataFormat,
                       {t.m_Int[0], t.m_Int[1], t.m_Int[2]}});
    }
    return got;
}

// A 1080i output row of lines 100 to 299 of each field: per field the piece above, the piece
// below and the region; plain 8-bit pieces without a received frame, the received buffer's
// format and stride with one.
TEST(OutputPlan, PiecesAroundTheRegion)
{
    OnFakes<MxOutpDma> output;
    output.SetStandard(67, -1);
    output.Add(true, 2172);
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    MxRowConfig row = Row([](MxRowConfig& c) {
        Video(c, 1);
        // The two fields have separate regions, so both are set.
        c.m_Video.m_FirstLine1 = c.m_Video.m_FirstLine2 = 100;
        c.m_Video.m_NumLines1 = c.m_Video.m_NumLines2 = 200;
    });
    // The same five ancillary transfers as for a transmitting 1080i input; they are expected after
    // the video.
    const std::vector<Tr> anc = {{0, A, 1, 20, 128, {4, 0, 0}},
                                 {0, A, 561, 3, 128, {4, 0, 0}},
                                 {0, A, 564, 20, 128, {4, 0, 0}},
                                 {0, A, 1124, 2, 128, {4, 0, 0}},
                                 {0, A, 1, 1125, 128, {2, 1, 0}}};
    std::vector<MxActionDma*> actions;
    ASSERT_EQ(output.PlanOutputDma(standard, row, actions, true, {}), ZQAPI_OK);
    // Field 1 begins at 21, so its region is 120 to 319, with 99 lines above and 241 below: 99 +
    // 200 + 241 = 540. Field 2 does the same from 584. The surrounding pieces of both fields come
    // before the regions.
    std::vector<Tr> expected = {{0, V, 21, 99, 32, {1, 1, -1}},  {0, V, 320, 241, 32, {1, 1, -1}},
                                {0, V, 584, 99, 32, {2, 1, -1}}, {0, V, 883, 241, 32, {2, 1, -1}},
                                {0, V, 120, 200, 64, {1, 1, -1}}, {0, V, 683, 200, 64, {2, 1, -1}}};
    expected.insert(expected.end(), anc.begin(), anc.end());
    EXPECT_EQ(Describe(actions), expected);

    // The same frame received whole in 10-bit with a stride.
    std::vector<MxActionDma*> input;
    for (std::int32_t field : {1, 2}) {
        auto* a = new MxActionDma;
        a->m_ChannelIndex = 0;
        // The parts that matter to the plan are data format 64 and stride 4800, which must
        // reappear in the surrounding pieces.
        a->SetTrPars(new ZqFrameBufTrParsVideo(0, nullptr, 0, 64, field == 1 ? 21 : 584, 540, field, 1, 4800, 0));
        input.push_back(a);
    }
    std::vector<MxActionDma*> like;
    ASSERT_EQ(output.PlanOutputDma(standard, row, like, true, input), ZQAPI_OK);
    const std::vector<Tr> got = Describe(like);
    // Guards the access to got[3] below.
    ASSERT_GE(got.size(), 4u);
    // The same lines as in the first plan, now with 64 and 4800 in place of 32 and -1. The entry
    // at index 3 is the piece below the region in field 2.
    EXPECT_EQ(got[0], (Tr{0, V, 21, 99, 64, {1, 1, 4800}}));
    EXPECT_EQ(got[3], (Tr{0, V, 883, 241, 64, {2, 1, 4800}}));
    for (std::vector<MxActionDma*>* list : {&actions, &input, &like})
        for (MxActionDma* a : *list)
            MxReleaseAction(a);
}

// A two-sample-interleave output row: each pair of links gets its own lines of the region and,
// around them, the rest of its lines; one line of the region goes on one pair only.
TEST(OutputPlan, InterleavedPairsAroundTheirOwnLines)
{
    struct Case {
        std::int32_t m_First, m_Lines;
        std::vector<Tr> m_Video;
    };
    const Case cases[] = {
        {1000, 200,
         {{0, V, 42, 500, 32, {1, 1, -1}}, {1, V, 42, 500, 32, {1, 1, -1}},
          {0, V, 642, 480, 32, {1, 1, -1}}, {1, V, 642, 480, 32, {1, 1, -1}},
          {2, V, 42, 499, 32, {1, 1, -1}}, {3, V, 42, 499, 32, {1, 1, -1}},
          {2, V, 641, 481, 32, {1, 1, -1}}, {3, V, 641, 481, 32, {1, 1, -1}},
          {0, V, 542, 100, 64, {1, 1, -1}}, {1, V, 542, 100, 64, {1, 1, -1}},
          {2, V, 541, 100, 64, {1, 1, -1}}, {3, V, 541, 100, 64, {1, 1, -1}}}},
        {1000, 1,
         {{0, V, 42, 500, 32, {1, 1, -1}}, {1, V, 42, 500, 32, {1, 1, -1}},
          {0, V, 542, 580, 32, {1, 1, -1}}, {1, V, 542, 580, 32, {1, 1, -1}},
          {2, V, 42, 499, 32, {1, 1, -1}}, {3, V, 42, 499, 32, {1, 1, -1}},
          {2, V, 542, 580, 32, {1, 1, -1}}, {3, V, 542, 580, 32, {1, 1, -1}},
          {2, V, 541, 1, 64, {1, 1, -1}}, {3, V, 541, 1, 64, {1, 1, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_First);
        SCOPED_TRACE(c.m_Lines);
        OnFakes<MxOutpDma> output;
        output.SetStandard(50, 0);
        output.Add(true, 2172);
        const MxVidStdPropsSdi standard(ZqVideoStandard{50, 0}, 0);
        MxRowConfig row = Row([&](MxRowConfig& r) {
            Video(r, 1);
            r.m_Video.m_FirstLine1 = c.m_First;
            r.m_Video.m_NumLines1 = c.m_Lines;
        });
        std::vector<MxActionDma*> actions;
        ASSERT_EQ(output.PlanOutputDma(standard, row, actions, true, {}), ZQAPI_OK);
        std::vector<Tr> video;
        // Keeps only the video transfers, so that ancillary ones in the plan do not enter the
        // comparison.
        for (const Tr& t : Describe(actions))
            if (t.m_Type == V)
                video.push_back(t);
        EXPECT_EQ(video, c.m_Video);
        for (MxActionDma* a : actions)
            MxReleaseAction(a);
    }
}

TEST(OutputPlan, TransferFormatsAndLineData)
{
    // Pixel format 2 goes out as 10-bit on 1080p, as 16-bit on a 2160p30 quad link.
    const auto firstVideoDf = [](std::int32_t code, std::int32_t linkStd) {
        // A new output for each call, so that the two standards do not share state.
        OnFakes<MxOutpDma> output;
        output.SetStandard(code, linkStd);
        output.Add(true, 2172);
        const MxVidStdPropsSdi standard(ZqVideoStandard{code, 0}, linkStd);
        MxRowConfig row = Row([](MxRowConfig& c) { Video(c, 2); });
        std::vector<MxActionDma*> actions;
        // An EXPECT because the lambda returns a value, and ASSERT macros can be used only where
        // the function returns void.
        EXPECT_EQ(output.PlanOutputDma(standard, row, actions, false, {}), ZQAPI_OK);
        // An empty plan gives -1 and so fails the comparison instead of reading past the end. The
        // format is read before the actions are released.
        const std::int32_t df = actions.empty() ? -1 : actions[0]->m_TrPars->m_DataFormat;
        for (MxActionDma* a : actions)
            MxReleaseAction(a);
        return df;
    };
    EXPECT_EQ(firstVideoDf(56, -1), 64);
    EXPECT_EQ(firstVideoDf(66, 0), 128);

    // A 525-line row with Line 21 in mode 0: one line per field at the second active line.
    OnFakes<MxOutpDma> output;
    output.SetStandard(88, 0);
    output.Add(true, 2172);
    const MxVidStdPropsSdi standard(ZqVideoStandard{88, 0}, -1);
    MxRowConfig row = Row([](MxRowConfig& c) {
        c.m_AncEnable = true;
        c.m_Line21.m_Mode = 0;
    });
    std::vector<MxActionDma*> actions;
    ASSERT_EQ(output.PlanOutputDma(standard, row, actions, false, {}), ZQAPI_OK);
    const MxFramePropsSdi& p = standard.m_FrameProps;
    std::vector<Tr> lines;
    for (const Tr& t : Describe(actions))
        if (t.m_Type == V)
            lines.push_back(t);
    // The first line of each field plus one is the second active line. The stride of 1440 is 720
    // pixels at two bytes each in 8-bit.
    EXPECT_EQ(lines, (std::vector<Tr>{{0, V, p.GetFirstVideoLine(1) + 1, 1, 32, {1, 1, 1440}},
                                      {0, V, p.GetFirstVideoLine(2) + 1, 1, 32, {2, 1, 1440}}}));
    for (MxActionDma* a : actions)
        MxReleaseAction(a);
}

TEST(OutputPlan, RawRegionOfTheWholeFrameHasNoPieces)
{
    OnFakes<MxOutpDma> output;
    output.SetStandard(67, -1);
    output.Add(true, 2172);
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    // No region is set, so the defaults stand for the whole frame. Nothing is left around it, and
    // the plan is a single transfer even with the fourth argument true.
    MxRowConfig whole = Row([](MxRowConfig& c) { c.m_RawEnable = true; });
    std::vector<MxActionDma*> actions;
    ASSERT_EQ(output.PlanOutputDma(standard, whole, actions, true, {}), ZQAPI_OK);
    EXPECT_EQ(Describe(actions), (std::vector<Tr>{{0, R, 1, 1125, 64, {0, -1, 0}}}));
    MxRowConfig part = Row([](MxRowConfig& c) {
        c.m_RawEnable = true;
        c.m_Raw.m_FirstLine = 10;
        c.m_Raw.m_NumLines = 100;
    });
    std::vector<MxActionDma*> pieces;
    ASSERT_EQ(output.PlanOutputDma(standard, part, pieces, true, {}), ZQAPI_OK);
    EXPECT_EQ(Describe(pieces), (std::vector<Tr>{{0, R, 1, 9, 64, {0, -1, 0}},
                                                 {0, R, 110, 1016, 64, {0, -1, 0}},
                                                 {0, R, 10, 100, 64, {0, -1, 0}}}));
    for (std::vector<MxActionDma*>* list : {&actions, &pieces})
        for (MxActionDma* a : *list)
            MxReleaseAction(a);
}

}  // namespace MxDmaPlanTestLocal
