// The input side's conversion context: the line table of SD, HD and 2160-line standards (groups
// per link, the pair ends, the remapped picture of link standard 1), lines counted without tasks
// when nothing is converted, raw frames through raw tasks on a pool, and builds that fail with the
// script generator's own error.

#include <gtest/gtest.h>

#include "Zqapi/matrix/convert/MxPreProcContext.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace MxPreProcContextTestLocal {

using namespace Zqapi;

class TestCollection : public IMxFrameCollection {
public:
    void* AllocMemory(std::int64_t, std::int32_t) override { return nullptr; }
    void AddRef() override {}
    bool Release() override { return false; }
    std::int32_t GetRefCount() const override { return 1; }
};

class TestFrame : public IMxFrame {
public:
    TestFrame(TestCollection& c, const MxVidStdPropsSdi& vs) : IMxFrame(&c, 0, vs) {}
    ZQAPI_RESULT MarkAncPackets(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t) override
    {
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>&, std::vector<MxAncLineEntry>&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>&) override { return ZQAPI_OK; }
    void ResetForPeriod() override {}
};

TEST(MxPreProcContext, HdLineTableWithAudio)
{
    MxThreadPool pool;
    MxPreProcContext context;
    ZqMxRowConfig row;
    row.m_AudioEnable = true;
    const MxVidStdPropsSdi vs(ZqVideoStandard{67, 0}, -1);
    ASSERT_EQ(context.Build(&pool, vs, row, nullptr), ZQAPI_OK);
    const auto& lines = context.Lines();
    ASSERT_EQ(lines.size(), 1125u);
    EXPECT_TRUE(context.HancActive());
    EXPECT_FALSE(context.VancActive());
    EXPECT_FALSE(context.VideoActive());
    EXPECT_EQ(context.HancGroups().size(), 1u);
    EXPECT_EQ(context.HancGroups()[0].m_Idle.size(), 8u);
    std::vector<int> fieldEnds;
    int video = 0;
    for (const CnvLine& l : lines) {
        EXPECT_EQ(l.Groups, std::vector<std::int32_t>{0});
        EXPECT_TRUE(l.HasHanc);
        EXPECT_EQ(l.LineIndex, l.SourceLine - 1);
        if (l.LastOfField[0])
            fieldEnds.push_back(l.SourceLine);
        video += l.IsVideo;
    }
    EXPECT_EQ(fieldEnds, (std::vector<int>{563, 1125}));
    EXPECT_TRUE(lines[1124].LastOfFrame[0]);
    EXPECT_EQ(video, 1080);
    // Field 2's first active line counts its field from 0; line 21 is field 1's first.
    EXPECT_EQ(lines[20].VideoIndexInField, 0);
    EXPECT_TRUE(lines[20].IsVideo);
    EXPECT_TRUE(lines[19].IsVbi);
    EXPECT_TRUE(lines[19].LastVbi[0]);
    EXPECT_TRUE(lines[559].LastVideo[0]);
}

TEST(MxPreProcContext, FourLinksShareTheCodedLinesAndLinkStandardOneRemapsThePicture)
{
    MxThreadPool pool;
    for (std::int32_t linkStd : {0, 1}) {
        SCOPED_TRACE(linkStd);
        MxPreProcContext context;
        ZqMxRowConfig row;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = MX_PXFMT_UYVY10;
        const MxVidStdPropsSdi vs(ZqVideoStandard{50, 0}, linkStd);
        ASSERT_TRUE(vs.IsValid());
        ASSERT_EQ(context.Build(&pool, vs, row, nullptr), ZQAPI_OK);
        const auto& lines = context.Lines();
        ASSERT_EQ(lines.size(), 2250u);
        EXPECT_EQ(context.HancGroups().size(), 4u);
        EXPECT_EQ(lines[0].Groups, (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(lines[1].Groups, (std::vector<std::int32_t>{2, 3}));
        EXPECT_EQ(lines[0].SourceLine, 1);
        EXPECT_EQ(lines[1].SourceLine, 1);
        EXPECT_FALSE(lines[0].PairEnd);
        EXPECT_TRUE(lines[1].PairEnd);
        // The frame's end marks the pair's first line in its byte [1].
        EXPECT_TRUE(lines[2249].LastOfFrame[0]);
        EXPECT_FALSE(lines[2248].LastOfFrame[0]);
        EXPECT_TRUE(lines[2248].LastOfFrame[1]);
        EXPECT_EQ(context.Remapped(), linkStd == 1);
        // Coded active lines b: even ones to b / 2, odd ones to b / 2 + n / 2 (n = 2160).
        std::vector<std::int32_t> indices;
        for (const CnvLine& l : lines)
            if (l.IsVideo)
                indices.push_back(l.VideoIndex);
        ASSERT_EQ(indices.size(), 2160u);
        if (linkStd == 1) {
            EXPECT_EQ(indices[0], 0);
            EXPECT_EQ(indices[1], 1080);
            EXPECT_EQ(indices[2], 1);
            EXPECT_EQ(indices[2159], 2159);
        } else {
            EXPECT_EQ(indices[1], 1);
        }
        EXPECT_EQ(context.VideoSet().m_Tasks.size(), 8u);
        // Paired chunks on link standard 1.
        EXPECT_EQ(static_cast<const MxPreProcTasks::PxCnvTask&>(*context.VideoSet().m_Tasks[0]).m_Paired, linkStd == 1);
    }
}

TEST(MxPreProcContext, WithNothingToConvertLinesAreCountedAndNoTaskIsTaken)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(1, "MxPreProc Worker", {}), ZQAPI_OK);
    MxPreProcContext context;
    ZqMxRowConfig row;  // neither raw nor video, no audio or ancillary data
    const MxVidStdPropsSdi vs(ZqVideoStandard{89, 0}, -1);
    ASSERT_EQ(context.Build(&pool, vs, row, nullptr), ZQAPI_OK);
    EXPECT_TRUE(context.VideoSet().m_Tasks.empty());
    TestCollection collection;
    TestFrame frame(collection, vs);
    ASSERT_EQ(context.StartFrame(&frame), ZQAPI_OK);
    MxSdiLineDesc d;
    for (std::int32_t i = 1; i <= 625; ++i) {
        std::int32_t completed = -1;
        ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
        ASSERT_EQ(completed, i) << i;
        ASSERT_EQ(context.Pending(), 0u);
    }
    EXPECT_EQ(context.HancCounters()[0].m_Src, 625);
    EXPECT_EQ(context.HancGroups()[0].m_Idle.size(), 8u);
    // Without a frame nothing is fed.
    MxPreProcContext idle;
    ASSERT_EQ(idle.Build(&pool, vs, row, nullptr), ZQAPI_OK);
    std::int32_t completed = -1;
    EXPECT_EQ(idle.FeedLine(1, d, completed), ZQAPI_OK);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(context.StartFrame(nullptr), ZQAPI_E_INVALID_FRAME);
}

TEST(MxPreProcContext, RawFramesGoThroughRawTasksAndTheirProgressReleasesLines)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(2, "MxPreProc Worker", {}), ZQAPI_OK);
    MxPreProcContext context;
    ZqMxRowConfig row;
    row.m_RawEnable = true;
    row.m_Raw.m_Format = 2;  // 16-bit symbols
    const MxVidStdPropsSdi vs(ZqVideoStandard{89, 0}, -1);
    ASSERT_EQ(context.Build(&pool, vs, row, nullptr), ZQAPI_OK);
    EXPECT_TRUE(context.HancGroups().empty());
    EXPECT_EQ(context.RawSet().m_Tasks.size(), 8u);
    const MxFramePropsSdi& t = vs.m_FrameProps;
    const std::int32_t blanking = t.GetNumHancSyms(true), active = t.GetNumVideoSyms();
    ASSERT_EQ(blanking + active, 1728);
    // Every received line: its symbol index in the blanking and active parts, 10-bit packed.
    std::vector<std::vector<std::uint8_t>> hanc(625), vanc(625);
    std::vector<std::uint16_t> expected(625 * 1728);
    for (int line = 0; line < 625; ++line) {
        std::vector<std::uint16_t> symbols(1728);
        for (int s = 0; s < 1728; ++s)
            symbols[std::size_t(s)] = std::uint16_t((line * 7 + s) & 0x3FF);
        auto pack = [](const std::uint16_t* v, int n) {
            std::vector<std::uint8_t> out(std::size_t((n * 10 + 7) / 8 + 8), 0);
            for (int i = 0; i < n; ++i)
                for (int b = 0; b < 10; ++b)
                    if ((v[i] >> b) & 1)
                        out[std::size_t((i * 10 + b) / 8)] |= std::uint8_t(1u << ((i * 10 + b) % 8));
            return out;
        };
        hanc[std::size_t(line)] = pack(symbols.data(), blanking);
        vanc[std::size_t(line)] = pack(symbols.data() + blanking, active);
        std::copy(symbols.begin(), symbols.end(), expected.begin() + std::ptrdiff_t(line) * 1728);
    }
    std::vector<std::uint16_t> raw(625 * 1728, 0xEEEE);
    TestCollection collection;
    TestFrame frame(collection, vs);
    frame.m_Raw.m_Data = reinterpret_cast<std::uint8_t*>(raw.data());
    frame.m_Raw.m_Size = std::int32_t(raw.size() * 2);
    frame.m_Raw.m_StartLine = 1;
    frame.m_Raw.m_NumLines = 625;
    for (int pass = 0; pass < 2; ++pass) {
        std::fill(raw.begin(), raw.end(), 0xEEEE);
        ASSERT_EQ(context.StartFrame(&frame), ZQAPI_OK);
        std::int32_t completed = 0;
        for (std::int32_t i = 1; i <= 625; ++i) {
            MxSdiLineDesc d;
            d.m_Hanc[0] = {blanking, hanc[std::size_t(i - 1)].data()};
            d.m_Vanc[0] = {active, vanc[std::size_t(i - 1)].data()};
            ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
            ASSERT_LE(completed, i);
            if (i == t.GetLastLine(1)) {  // the end of field 1: everything fed is back
                EXPECT_EQ(completed, i);
            }
        }
        EXPECT_EQ(completed, 625);
        EXPECT_EQ(context.Pending(), 0u);
        EXPECT_EQ(context.RawSet().m_Idle.size(), 8u);
        EXPECT_EQ(raw, expected);
    }
    EXPECT_EQ(context.StopAll(), ZQAPI_OK);
}

// 10-bit symbols packed least significant bit first.
std::vector<std::uint8_t> Pack10(const std::vector<std::uint16_t>& v)
{
    std::vector<std::uint8_t> out((v.size() * 10 + 7) / 8 + 8, 0);
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t b = 0; b < 10; ++b)
            if ((v[i] >> b) & 1)
                out[(i * 10 + b) / 8] |= std::uint8_t(1u << ((i * 10 + b) % 8));
    return out;
}

TEST(MxPreProcContext, HancLinesOfAFrameRunThroughTheLinksParserInOrder)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(2, "MxPreProc Worker", {}), ZQAPI_OK);
    ZqMxRowConfig config;
    config.m_Enable = true;
    config.m_AudioEnable = true;
    const MxVidStdPropsSdi vs(ZqVideoStandard{67, 0}, -1);
    MxFrameCollCache cache;
    MxRowConfig* rowConfig = new MxRowConfig(config);
    cache.AddRow(rowConfig, 0);
    rowConfig->Release();
    cache.m_VidStd = vs;
    ASSERT_EQ(cache.Init(1, 0), ZQAPI_OK);
    MxFrameCollection* collection = cache.Get(0, 0, 0);
    ASSERT_NE(collection, nullptr);
    IMxFrame* frame = collection->m_Frames[0];
    ASSERT_NE(frame->m_DecData, nullptr);
    ASSERT_NE(frame->m_DecData->m_Hanc[0], nullptr);

    MxPreProcContext context;
    ASSERT_EQ(context.Build(&pool, vs, config, frame), ZQAPI_OK);
    ASSERT_TRUE(context.HancActive());
    ASSERT_EQ(context.StartFrame(frame), ZQAPI_OK);
    // Blank horizontal blanking: the parser finds nothing, every line goes through a task.
    const std::int32_t blanking = vs.m_FrameProps.GetNumHancSyms(true);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(blanking), 0);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = i % 2 == 0 ? 0x200 : 0x040;
    std::vector<std::uint8_t> packed = Pack10(words);
    std::int32_t completed = 0;
    std::int32_t fieldEnd = -1;
    for (std::int32_t i = 1; i <= 1125; ++i) {
        MxSdiLineDesc d;
        d.m_Hanc[0] = {blanking, packed.data()};
        ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
        if (i == vs.m_FrameProps.GetLastLine(1))
            fieldEnd = completed;
    }
    EXPECT_EQ(fieldEnd, vs.m_FrameProps.GetLastLine(1));
    EXPECT_EQ(completed, 1125);
    EXPECT_EQ(context.Pending(), 0u);
    const auto& group = context.HancGroups()[0];
    EXPECT_EQ(group.m_Idle.size(), 8u);
    EXPECT_EQ(group.m_Running, 0);
    // 1125 lines in tasks of at most 256, each field closing its last: 3 + 3 tasks.
    EXPECT_EQ(group.m_Sequence, 6);
    EXPECT_EQ(context.HancCounters()[0].m_Src, 1125);
    EXPECT_EQ(context.StopAll(), ZQAPI_OK);
    collection->Release();
}

// A frame the stage leaves before its last line (it lost its place in the ring) takes the lines
// it was fed with it: the next frame parses its own lines only, whatever task the left frame
// had half filled, and never reads the left frame's lines again (the ring has taken them back:
// here their buffer is gone, which an instrumented build reports if a task still reads it).
TEST(MxPreProcContext, AFrameLeftBeforeItsLastLineGivesTheNextNoneOfItsLines)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(2, "MxPreProc Worker", {}), ZQAPI_OK);
    ZqMxRowConfig config;
    config.m_Enable = true;
    config.m_AudioEnable = true;
    const MxVidStdPropsSdi vs(ZqVideoStandard{67, 0}, -1);
    MxFrameCollCache cache;
    MxRowConfig* rowConfig = new MxRowConfig(config);
    cache.AddRow(rowConfig, 0);
    rowConfig->Release();
    cache.m_VidStd = vs;
    ASSERT_EQ(cache.Init(2, 0), ZQAPI_OK);
    MxFrameCollection* first = cache.Get(0, 0, 0);
    MxFrameCollection* second = cache.Get(0, 1, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    MxPreProcContext context;
    ASSERT_EQ(context.Build(&pool, vs, config, first->m_Frames[0]), ZQAPI_OK);
    const std::int32_t blanking = vs.m_FrameProps.GetNumHancSyms(true);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(blanking), 0);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = i % 2 == 0 ? 0x200 : 0x040;
    std::int32_t completed = 0;
    // Left at line 1100, in the middle of a task of field 2 (lines 1076 on).
    constexpr std::int32_t kLeftAt = 1100;
    auto ring = std::make_unique<std::vector<std::uint8_t>>(Pack10(words));
    ASSERT_EQ(context.StartFrame(first->m_Frames[0]), ZQAPI_OK);
    for (std::int32_t i = 1; i <= kLeftAt; ++i) {
        MxSdiLineDesc d;
        d.m_Hanc[0] = {blanking, ring->data()};
        ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
    }
    ASSERT_EQ(context.StartFrame(second->m_Frames[0]), ZQAPI_OK);
    // The tasks handed on have come back: the ring takes the left frame's lines back.
    ring.reset();
    EXPECT_LT(completed, kLeftAt) << "a task of the left frame was still being filled";
    std::vector<std::uint8_t> packed = Pack10(words);
    const std::int64_t sequence = context.HancGroups()[0].m_Sequence;
    for (std::int32_t i = 1; i <= 1125; ++i) {
        MxSdiLineDesc d;
        d.m_Hanc[0] = {blanking, packed.data()};
        ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
    }
    EXPECT_EQ(context.HancCounters()[0].m_Src, 1125) << "the lines parsed for the second frame";
    EXPECT_EQ(completed, 1125);
    const auto& group = context.HancGroups()[0];
    EXPECT_EQ(group.m_Sequence - sequence, 6) << "3 + 3 tasks of the second frame's own lines";
    EXPECT_EQ(group.m_Idle.size(), 8u);
    EXPECT_EQ(group.m_Filling, nullptr);
    EXPECT_EQ(context.StopAll(), ZQAPI_OK);
    first->Release();
    second->Release();
}

// A channel of the frame's common data with its own sample words.
struct Channel {
    Channel(MxFrame::CommonData& data, std::int32_t index, std::int32_t mode, std::vector<std::uint32_t> words)
        : samples(std::move(words))
    {
        auto* buf = new MxDataBufAudio();
        buf->m_Value1 = mode;
        buf->m_Channel->m_Index = index;
        buf->m_Channel->m_HasData = true;
        buf->m_Channel->m_Buffer = samples.data();
        buf->m_Channel->m_Capacity = std::int32_t(samples.size());
        buf->m_Channel->m_SampleCount = std::int32_t(samples.size());
        data.m_AudioBufs.push_back(buf);
        channel = buf->m_Channel;
    }
    std::vector<std::uint32_t> samples;
    ZqMxAudioChannel* channel;
};

// 192 samples carrying a status block in bit 30, the block start (bit 3) at sample 0 or nowhere.
std::vector<std::uint32_t> StatusSamples(const std::array<std::uint8_t, 24>& status, bool start)
{
    std::vector<std::uint32_t> w(192);
    for (std::size_t j = 0; j < 192; ++j) {
        const bool bit = (status[j / 8] >> (7 - j % 8)) & 1;
        w[j] = 0x5550u | (bit ? 1u << 30 : 0u) | (start && j == 0 ? 8u : 0u);
    }
    return w;
}

TEST(MxPreProcContext, FinishAudioReadsStatusBlocksAndGroupsChannelsIntoServices)
{
    std::array<std::uint8_t, 24> status{};
    status[0] = 0x81;  // professional, 48 kHz, PCM
    status[2] = 0x34;  // 24-bit words
    status[23] = 0x5A;
    for (std::int32_t standard : {67, 89}) {
        SCOPED_TRACE(standard);
        const bool hd = standard == 67;
        MxThreadPool pool;
        ZqMxRowConfig row;
        row.m_AudioEnable = true;
        const MxVidStdPropsSdi vs(ZqVideoStandard{standard, 0}, -1);
        MxPreProcContext context;
        ASSERT_EQ(context.Build(&pool, vs, row, nullptr), ZQAPI_OK);
        TestCollection collection;
        TestFrame frame(collection, vs);
        auto* data = new MxFrame::CommonData(&frame);
        frame.m_CommonData = data;
        const std::vector<std::uint32_t> first = StatusSamples(status, true);
        Channel c0(*data, 0, 0, first);
        Channel c1(*data, 1, 1, StatusSamples(status, false));  // no block start of its own
        Channel c2(*data, 2, 0, {0x1008, 0x2000});
        ASSERT_EQ(context.FinishAudio(frame), ZQAPI_OK);

        EXPECT_TRUE(c0.channel->m_Status.m_Valid);
        EXPECT_TRUE(std::equal(status.begin(), status.end(), c0.channel->m_Status.m_StatusBytes.begin()));
        // HD: the odd channel takes its partner's block start; SD waits for its own.
        EXPECT_EQ(c1.channel->m_Status.m_Valid, hd);
        if (hd) {
            EXPECT_TRUE(std::equal(status.begin(), status.end(), c1.channel->m_Status.m_StatusBytes.begin()));
        }
        // Mode 0 PCM: the low four bits go, the rest moves up by four; mode 1 keeps the samples.
        for (std::size_t j = 0; j < 192; ++j)
            ASSERT_EQ(c0.samples[j], (first[j] & 0xFFFFFFF0u) << 4) << j;
        EXPECT_EQ(c1.samples[0] & 0xFFFF, 0x5550u);
        EXPECT_EQ(c2.samples[0], 0x10000u);
        EXPECT_EQ(c2.samples[1], 0x20000u);

        ASSERT_GE(frame.m_AudioServices.size(), 2u);
        const ZqMxAudioService& pair = frame.m_AudioServices[0];
        EXPECT_TRUE(pair.m_Valid);
        EXPECT_EQ(pair.m_Channels, (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(pair.m_ChannelMode, 2);
        EXPECT_EQ(pair.m_SampleRate, 48000);
        EXPECT_EQ(pair.m_WordLength, 24);
        EXPECT_FALSE(pair.m_Data);
        EXPECT_EQ(pair.m_NumSamples, 384);
        EXPECT_EQ(c1.channel->m_Reserved1, 0);
        // The third channel opens the next service, which finds no partner.
        const ZqMxAudioService& alone = frame.m_AudioServices[1];
        EXPECT_FALSE(alone.m_Valid);
        EXPECT_EQ(alone.m_Channels, std::vector<std::int32_t>{2});
        EXPECT_EQ(alone.m_WordLength, hd ? 24 : 20);
        EXPECT_EQ(alone.m_SampleRate, 48000);
        EXPECT_EQ(c2.channel->m_Reserved1, 1);
        frame.m_CommonData = nullptr;
        data->Release();
    }
}

TEST(MxPreProcContext, ABuildFailsWithTheScriptGeneratorsError)
{
    MxThreadPool pool;
    const MxVidStdPropsSdi vs(ZqVideoStandard{89, 0}, -1);
    const ZqMxVideoProps active = vs.GetVideoProps(MX_PXFMT_UYVY10);
    int failures = 0;
    for (std::int32_t format = 0; format <= 23; ++format) {
        PixelConversions::PxCnvRequest request;
        request.source = active;
        if (!request.destination.Init(format, active.width, active.numLines, -1))
            continue;
        PixelConversions::PxCnvScript script;
        PixelConversions::PxCnvScriptGen generator;
        const ZQAPI_RESULT direct = generator.Generate(request, script);
        ZqMxRowConfig row;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = std::uint32_t(format);
        MxPreProcContext context;
        EXPECT_EQ(context.Build(&pool, vs, row, nullptr), direct) << format;
        failures += ZqFailed(direct) ? 1 : 0;
    }
    EXPECT_GT(failures, 0);
}

}  // namespace MxPreProcContextTestLocal
