// The output side's conversion context from one frame to the next: a frame left before its last
// line hands none of its lines to the next, and a frame the context cannot take leaves it with no
// frame at all, so that no line is built from the frame before.

#include <gtest/gtest.h>

#include "Zqapi/matrix/convert/MxPostProcContext.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace MxPostProcContextTestLocal {

using namespace Zqapi;

constexpr std::uint8_t kUnwritten = 0xA5;

// 1080i50 with audio, no picture: every line goes through a HANC task, the blanking interval's
// lines through VANC tasks as well.
struct Output {
    const MxVidStdPropsSdi vs{ZqVideoStandard{67, 0}, -1};
    MxThreadPool pool;
    MxRowConfig* row = nullptr;
    MxFrameCollCache cache;
    MxFrameCollection* first = nullptr;
    MxFrameCollection* second = nullptr;
    MxPostProcContext context;

    Output()
    {
        ZqMxRowConfig config;
        config.m_Enable = true;
        config.m_AudioEnable = true;
        row = new MxRowConfig(config);
        cache.AddRow(row, 0);
        cache.m_VidStd = vs;
    }
    ~Output()
    {
        context.StopAll();
        for (MxFrameCollection* c : {first, second})
            if (c != nullptr)
                c->Release();
        row->Release();
    }
    void Build()
    {
        ASSERT_EQ(pool.Start(2, "MxPostProc Worker", {}), ZQAPI_OK);
        ASSERT_EQ(cache.Init(2, 0), ZQAPI_OK);
        first = cache.Get(0, 0, 0);
        second = cache.Get(0, 1, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(context.Build(&pool, vs, *row, First()), ZQAPI_OK);
        ASSERT_EQ(context.Lines().size(), 1125u);
    }
    IMxFrame* First() const { return first->m_Frames[0]; }
    IMxFrame* Second() const { return second->m_Frames[0]; }
};

// A frame's place in the transmit ring: each line its HANC, then the room its VANC or picture
// goes into, 10-bit symbols packed.
struct Ring {
    std::int32_t hancSymbols;
    std::int32_t activeSymbols;
    std::size_t hancBytes;
    std::size_t lineBytes;
    std::vector<std::uint8_t> bytes;

    explicit Ring(const MxVidStdPropsSdi& vs)
        : hancSymbols(vs.m_FrameProps.GetNumHancSyms(true)),
          activeSymbols(vs.m_FrameProps.GetNumVideoSyms()),
          hancBytes((std::size_t(hancSymbols) * 10 + 7) / 8 + 8),
          lineBytes(hancBytes + (std::size_t(activeSymbols) * 10 + 7) / 8 + 8),
          bytes(lineBytes * std::size_t(vs.m_FrameProps.GetNumLines()), kUnwritten)
    {
    }
    MxSdiLineDesc Line(std::int32_t i)
    {
        std::uint8_t* line = bytes.data() + std::size_t(i - 1) * lineBytes;
        MxSdiLineDesc d;
        d.m_Hanc[0] = {hancSymbols, line};
        d.m_Vanc[0] = {activeSymbols, line + hancBytes};
        d.m_Active = {activeSymbols, line + hancBytes};
        return d;
    }
    // The lines whose HANC is still as the ring was before: nothing was built into them.
    std::vector<std::int32_t> LinesUnbuilt() const
    {
        std::vector<std::int32_t> out;
        for (std::size_t i = 0; i * lineBytes < bytes.size(); ++i) {
            const auto start = bytes.begin() + std::ptrdiff_t(i * lineBytes);
            if (std::all_of(start, start + 16, [](std::uint8_t b) { return b == kUnwritten; }))
                out.push_back(std::int32_t(i + 1));
        }
        return out;
    }
};

void FeedWholeFrame(MxPostProcContext& context, Ring& ring, std::int32_t& completed)
{
    for (std::int32_t i = 1; i <= 1125; ++i) {
        const MxSdiLineDesc d = ring.Line(i);
        ASSERT_EQ(context.FeedLine(i, d, completed), ZQAPI_OK) << i;
    }
}

// What a row asks for decides the tasks made: a raw row gets raw tasks only; any other row HANC
// (eight per link) and VANC (four per link) tasks, and with a picture eight video tasks as well;
// on a 2160-line standard over four links each link has its own HANC and VANC groups.
TEST(MxPostProcContext, TheRowDecidesTheTasksBuilt)
{
    struct Case {
        const char* what;
        ZqVideoStandard standard;
        std::int32_t linkStd;
        bool raw, video, audio;
        std::size_t links, raws, videos;
    };
    const Case cases[] = {
        {"raw 1080i", {67, 0}, -1, true, false, false, 0, 8, 0},
        {"audio 1080i", {67, 0}, -1, false, false, true, 1, 0, 0},
        {"picture 1080i", {67, 0}, -1, false, true, false, 1, 0, 8},
        {"picture 2160p over four links", {50, 0}, 1, false, true, true, 4, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MxVidStdPropsSdi vs(c.standard, c.linkStd);
        ASSERT_TRUE(vs.IsValid());
        ZqMxRowConfig config;
        config.m_Enable = true;
        config.m_RawEnable = c.raw;
        config.m_AudioEnable = c.audio;
        config.m_VideoEnable = c.video;
        if (c.video)
            config.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
        MxRowConfig* row = new MxRowConfig(config);
        MxThreadPool pool;
        MxPostProcContext context;
        const ZQAPI_RESULT built = context.Build(&pool, vs, *row, nullptr);
        row->Release();
        ASSERT_EQ(built, ZQAPI_OK);
        ASSERT_EQ(context.HancGroups().size(), c.links);
        ASSERT_EQ(context.VancGroups().size(), c.links);
        for (std::size_t g = 0; g < c.links; ++g) {
            EXPECT_EQ(context.HancGroups()[g].m_Tasks.size(), 8u) << g;
            EXPECT_EQ(context.VancGroups()[g].m_Tasks.size(), 4u) << g;
            EXPECT_EQ(context.HancGroups()[g].m_Idle.size(), 8u) << "all idle";
        }
        EXPECT_EQ(context.RawSet().m_Tasks.size(), c.raws);
        EXPECT_EQ(context.VideoSet().m_Tasks.size(), c.videos);
        // Each coded line goes to two of the four groups on the 2160-line standard, else to one.
        const auto& lines = context.Lines();
        ASSERT_GE(lines.size(), 2u);
        if (c.links == 4) {
            EXPECT_EQ(lines[0].Groups, (std::vector<std::int32_t>{0, 1}));
            EXPECT_EQ(lines[1].Groups, (std::vector<std::int32_t>{2, 3}));
        } else {
            EXPECT_EQ(lines[0].Groups, std::vector<std::int32_t>{0});
        }
        EXPECT_EQ(lines[0].IsRaw, c.raw);
        EXPECT_EQ(lines[0].HasHanc, !c.raw);
    }
}

// The raw VBI lines of the row's list are marked for the raw-VBI mode 0 of an aux row whose value
// in front of its ANC service is 0; either otherwise, or without aux, none is.
TEST(MxPostProcContext, RawVbiLinesFollowTheRowsAuxSettings)
{
    const MxVidStdPropsSdi vs(ZqVideoStandard{67, 0}, -1);
    const auto marked = [&](bool aux, std::int32_t mode, std::uint32_t before) {
        ZqMxRowConfig config;
        config.m_Enable = true;
        config.m_AncEnable = aux;
        config.m_AncReserved = before;
        config.m_RawVbi = {true, mode};
        config.m_RawVbiLines = {9, 10};
        MxRowConfig* row = new MxRowConfig(config);
        MxThreadPool pool;
        MxPostProcContext context;
        const ZQAPI_RESULT built = context.Build(&pool, vs, *row, nullptr);
        row->Release();
        EXPECT_EQ(built, ZQAPI_OK);
        std::vector<std::int32_t> lines;
        for (const CnvLine& l : context.Lines())
            if (l.IsRawVbi)
                lines.push_back(l.SourceLine);
        return lines;
    };
    EXPECT_EQ(marked(true, 0, 0), (std::vector<std::int32_t>{9, 10}));
    EXPECT_EQ(marked(true, 1, 0), std::vector<std::int32_t>{});
    EXPECT_EQ(marked(true, 0, 1), std::vector<std::int32_t>{});
    EXPECT_EQ(marked(false, 0, 0), std::vector<std::int32_t>{});
}

// A frame given up before its last line takes the lines it was fed with it: the next frame's
// tasks carry its own lines only and write nothing into the left frame's place, which the ring
// has taken back (another frame's lines are there now).
TEST(MxPostProcContext, AFrameLeftBeforeItsLastLineGivesTheNextNoneOfItsLines)
{
    Output out;
    ASSERT_NO_FATAL_FAILURE(out.Build());
    Ring left(out.vs), next(out.vs);
    std::int32_t completed = 0;
    // Left at line 1100, in the middle of a HANC task of field 2 (lines 1076 on).
    ASSERT_EQ(out.context.StartFrame(out.First()), ZQAPI_OK);
    for (std::int32_t i = 1; i <= 1100; ++i) {
        const MxSdiLineDesc d = left.Line(i);
        ASSERT_EQ(out.context.FeedLine(i, d, completed), ZQAPI_OK) << i;
    }
    ASSERT_EQ(out.context.StartFrame(out.Second()), ZQAPI_OK);
    // The tasks handed on have come back; the ring reuses the left frame's place.
    std::fill(left.bytes.begin(), left.bytes.end(), kUnwritten);
    ASSERT_NO_FATAL_FAILURE(FeedWholeFrame(out.context, next, completed));
    EXPECT_EQ(completed, 1125);
    EXPECT_EQ(out.context.StopAll(), ZQAPI_OK);
    EXPECT_EQ(left.LinesUnbuilt().size(), 1125u) << "lines of the left frame built after it was left";
    EXPECT_EQ(next.LinesUnbuilt(), std::vector<std::int32_t>{});
}

// After a whole frame, a frame the context cannot take fails to start and leaves no frame behind:
// every line fails until a frame is started (the stage then restarts the output), none is built
// from the frame before, and the next frame that can be taken goes through whole.
TEST(MxPostProcContext, AFrameItCannotTakeLeavesItWithoutAFrame)
{
    struct Case {
        const char* name;
        bool noFrame;
        bool noEncodeData;
        bool noHancBuffer;
    };
    for (const Case& c : {Case{"no frame", true, false, false}, Case{"no encode data", false, true, false},
                          Case{"no HANC buffer", false, false, true}}) {
        SCOPED_TRACE(c.name);
        Output out;
        ASSERT_NO_FATAL_FAILURE(out.Build());
        Ring ring(out.vs);
        std::int32_t completed = 0;
        ASSERT_EQ(out.context.StartFrame(out.First()), ZQAPI_OK);
        ASSERT_NO_FATAL_FAILURE(FeedWholeFrame(out.context, ring, completed));
        ASSERT_EQ(completed, 1125);

        IMxFrame* bad = out.Second();
        MxEncData* enc = bad->m_EncData;
        MxDataBufAnc* hanc = enc->m_Hanc[0];
        if (c.noEncodeData)
            bad->m_EncData = nullptr;
        if (c.noHancBuffer)
            enc->m_Hanc[0] = nullptr;
        EXPECT_NE(out.context.StartFrame(c.noFrame ? nullptr : bad), ZQAPI_OK);
        bad->m_EncData = enc;
        enc->m_Hanc[0] = hanc;
        Ring after(out.vs);
        const MxSdiLineDesc d = after.Line(1);
        EXPECT_EQ(out.context.FeedLine(1, d, completed), ZQAPI_E_NOT_STARTED);
        EXPECT_EQ(completed, 0) << "lines counted ready of a frame not started";
        EXPECT_EQ(out.context.Collect(-1), ZQAPI_OK);
        EXPECT_EQ(after.LinesUnbuilt().size(), 1125u);

        ASSERT_EQ(out.context.StartFrame(out.Second()), ZQAPI_OK);
        ASSERT_NO_FATAL_FAILURE(FeedWholeFrame(out.context, after, completed));
        EXPECT_EQ(completed, 1125);
        EXPECT_EQ(after.LinesUnbuilt(), std::vector<std::int32_t>{});
    }
}

}  // namespace MxPostProcContextTestLocal
