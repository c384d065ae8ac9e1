// The 4K actions of a 2160-line row allocate nothing from one frame to the next: once planned, the
// video combine and split (square division and two-sample interleave) and the raw combine and
// split run frame after frame on lists they keep. A counting global operator new watches the
// frames after the first.

#include <gtest/gtest.h>

#include "tests/CountingAllocator.h"

#include "MxActionTestFrame.h"
#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxRaw4kSplit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Mx4kAllocationTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Zqapi::MxActionTest;

constexpr std::int32_t k2160p25 = 64;
constexpr std::int32_t kWidth = 3840, kLinkWidth = 1920, kLinkLines = 1080;
// A window of a few picture lines keeps each frame's work short; the lists are the same.
constexpr std::int32_t kWindowLines = 8;
constexpr int kFrames = 3;

// Allocations made while `frame` runs kFrames times, after a first run it may allocate in.
template <class Run>
std::uint64_t AllocationsPerFrames(const Run& frame)
{
    EXPECT_EQ(frame(), ZQAPI_OK);
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(frame(), ZQAPI_OK) << "frame " << i;
    g_counting = false;
    return g_allocations.load();
}

struct VideoLinks {
    VideoLinks(IMxFrame& frame, std::int32_t format)
    {
        for (int k = 0; k < 4; ++k)
            bufs.push_back(NewVideo(frame, format, kLinkWidth, kLinkLines, 1, 1, k));
    }
    ~VideoLinks()
    {
        for (MxDataBufVideo* b : bufs)
            b->Release();
    }
    std::vector<MxDataBufVideo*> bufs;
};

struct RawLinks {
    RawLinks(IMxFrame& frame, std::int32_t format, std::int32_t lines)
    {
        MxRawSdiSettings s;
        s.m_Format = format;
        s.m_NumLines = lines;
        for (int k = 0; k < 4; ++k) {
            auto* b = new MxDataBufRawSdi(nullptr, k);
            EXPECT_EQ(b->Init(s, frame.m_VidStd.m_FrameProps, 1), ZQAPI_OK);
            EXPECT_EQ(b->Allocate(frame), ZQAPI_OK);
            bufs.push_back(b);
        }
    }
    ~RawLinks()
    {
        for (MxDataBufRawSdi* b : bufs)
            b->Release();
    }
    std::vector<MxDataBufRawSdi*> bufs;
};

TEST(Mx4kAllocation, VideoCombineAndSplitAllocateNothingPerFrame)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    struct Case {
        const char* name;
        std::int32_t linkStd;
        std::int32_t picture;  // the picture's format, V210 (16) or packed 10-bit UYVY (1)
    };
    for (const Case& c : {Case{"square division, packed 10-bit", 1, 1}, Case{"square division, V210", 1, 16},
                          Case{"two-sample interleave, packed 10-bit", 0, 1},
                          Case{"two-sample interleave, V210", 0, 16}}) {
        SCOPED_TRACE(c.name);
        Collection collection;
        Frame frame(collection, k2160p25, c.linkStd);
        VideoLinks links(frame, 1);
        Ref<MxDataBufVideo> picture(NewVideo(frame, c.picture, kWidth, kWindowLines));

        Ref<MxActionCombine4k> combine(new MxActionCombine4k(picture.get()));
        for (MxDataBufVideo* b : links.bufs)
            combine->AddLink(b);
        ASSERT_EQ(combine->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return combine->Execute(frame, true); }), 0u) << "combine";

        Ref<MxActionSplit4k> split(new MxActionSplit4k(picture.get(), 1, kWindowLines));
        for (MxDataBufVideo* b : links.bufs)
            split->AddLink(b);
        ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return split->Execute(frame, true); }), 0u) << "split";
    }
}

TEST(Mx4kAllocation, RawCombineAndSplitAllocateNothingPerFrame)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    for (std::int32_t format : {1, 2}) {
        SCOPED_TRACE(format == 1 ? "10-bit packed" : "16-bit symbols");
        Collection collection;
        Frame frame(collection, k2160p25, 0);
        RawLinks links(frame, format, 2);
        MxRawSdiSettings s;
        s.m_Format = format;
        s.m_NumLines = 2;
        Ref<MxDataBufRawSdi> raw(new MxDataBufRawSdi(nullptr, -1));
        ASSERT_EQ(raw->Init(s, frame.m_VidStd.m_FrameProps, 4), ZQAPI_OK);
        ASSERT_EQ(raw->Allocate(frame), ZQAPI_OK);

        Ref<MxActionCombine4kRaw> combine(new MxActionCombine4kRaw(raw.get()));
        for (MxDataBufRawSdi* b : links.bufs)
            combine->AddLink(b);
        ASSERT_EQ(combine->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return combine->Execute(frame, true); }), 0u) << "combine";

        Ref<MxActionSplit4kRaw> split(new MxActionSplit4kRaw(raw.get()));
        for (MxDataBufRawSdi* b : links.bufs)
            split->AddLink(b);
        ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return split->Execute(frame, true); }), 0u) << "split";
    }
}

}  // namespace Mx4kAllocationTestLocal
