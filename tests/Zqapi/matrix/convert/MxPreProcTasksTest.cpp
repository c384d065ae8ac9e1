// The input side's conversion tasks: chunk capacities from the script's lines a run and line
// multiple, a chunk closed early by the last line of a field (pad lines not counted), paired
// chunks, raw lines packed at their bit offset, and a script that was never generated refused.

#include <gtest/gtest.h>

#include "Zqapi/matrix/convert/MxPreProcTasks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace MxPreProcTasksTestLocal {

using namespace Zqapi;
using namespace Zqapi::MxPreProcTasks;
using Zqapi::PixelConversions::PxCnvScript;

// A script that only describes itself.
class DescribedScript : public PxCnvScript {
public:
    DescribedScript(std::int32_t srcLines, std::int32_t dstLines, std::int32_t multiple)
    {
        m_Info.sourceProps.Init(MX_PXFMT_UYVY10, 1920, 1080, -1);
        m_Info.destProps.Init(MX_PXFMT_UYVY8, 1920, 1080, -1);
        m_Info.numSourceLines = srcLines;
        m_Info.sourceDivisors = {1};
        m_Info.numDestLines = dstLines;
        m_Info.destDivisors = {1};
        m_Info.unitProduct = multiple;
    }
    Info Describe() const override { return m_Info; }
    RunReport Execute(const PxCnvKernelArgs&) noexcept override { return {m_Info.numSourceLines, m_Info.numDestLines}; }
    Info m_Info;
};

TEST(MxPreProcTasks, CapacityFollowsTheLinesARunAndTheLineMultiple)
{
    struct Case {
        std::int32_t srcLines;
        std::int32_t multiple;
        std::size_t chunks;
    };
    // 256 - 256 mod 6 = 252 lines in 84 chunks; without a multiple 256 / 3 = 85 chunks.
    const Case cases[] = {{3, 2, 84}, {3, 1, 85}, {1, 1, 256}, {2, 4, 128}, {4, 3, 63}};
    for (const Case& c : cases) {
        PxCnvTaskVideo task(std::make_unique<DescribedScript>(c.srcLines, c.srcLines, c.multiple));
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        EXPECT_EQ(task.m_Chunks.size(), c.chunks) << c.srcLines << "/" << c.multiple;
        EXPECT_EQ(task.m_Chunks[0].m_Lines.size(), std::size_t(c.srcLines));
        EXPECT_EQ(task.m_DstLineAddrs.size(), std::size_t(c.srcLines));
        EXPECT_EQ(task.m_PadLines.size(), 1u);
    }
    // A script that was not generated runs no line: refused instead of a division by zero.
    PxCnvTaskVideo empty(std::make_unique<PxCnvScript>());
    EXPECT_EQ(empty.m_SrcLinesPerRun, 0);
    EXPECT_EQ(empty.Init(256, false), ZQAPI_E_INTERNAL);
    EXPECT_TRUE(empty.m_Chunks.empty());
}

CnvLine Active(std::int32_t index, bool last = false, bool pairEnd = false)
{
    CnvLine line;
    line.SourceLine = 21 + index;
    line.IsVideo = 1;
    line.VideoIndex = index;
    line.VideoIndexInField = index;
    line.LastVideo[0] = last ? 1 : 0;
    line.PairEnd = pairEnd ? 1 : 0;
    return line;
}

TEST(MxPreProcTasks, TheLastLineOfAFieldClosesAChunkAndItsPadsAreNotCounted)
{
    PxCnvTaskVideo task(std::make_unique<DescribedScript>(3, 3, 1));
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
    std::vector<std::uint8_t> data(5 * 4800, 0);
    const CnvLine lines[] = {Active(0), Active(1), Active(2), Active(3), Active(4, true)};
    bool closed[5];
    for (int i = 0; i < 5; ++i)
        closed[i] = task.AddLine(lines[i], data.data() + 4800 * i, 3840);
    EXPECT_FALSE(closed[0]);
    EXPECT_FALSE(closed[1]);
    EXPECT_TRUE(closed[2]);  // full
    EXPECT_FALSE(closed[3]);
    EXPECT_TRUE(closed[4]);  // the field's last line
    EXPECT_EQ(task.m_ChunksInUse, 2);
    EXPECT_EQ(task.m_Chunks[1].m_Run.inputs[0].numLines, 2);
    // Without a frame every destination line is a pad line: nothing counts as written, while
    // the source lines count only the real ones.
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.second, &task);
    EXPECT_EQ(r.first.sourceLines, 3 + 2);
    EXPECT_EQ(r.first.destLines, 0);
    EXPECT_EQ(task.m_Chunks[1].m_SrcPadCount, 1);
    EXPECT_EQ(task.m_Chunks[1].m_Run.inputs[0].lines[2], task.m_Chunks[1].m_Run.inputs[0].lines[1]);
    EXPECT_EQ(task.m_Chunks[1].m_DstPadCount, 3);
    EXPECT_EQ(task.m_Chunks[1].m_Run.outputs[0].lines[0], task.m_PadLines[0].data());
    task.Reset();
    EXPECT_EQ(task.m_ChunksInUse, 0);
    EXPECT_EQ(task.m_Chunks[1].m_Run.inputs[0].numLines, 0);
    EXPECT_EQ(task.m_Chunks[1].m_Lines[0], nullptr);
}

TEST(MxPreProcTasks, PairedLinesEndingAPairGoToTheNextChunk)
{
    PxCnvTaskVideo task(std::make_unique<DescribedScript>(1, 1, 1));
    ASSERT_EQ(task.Init(256, true), ZQAPI_OK);
    std::vector<std::uint8_t> data(4 * 4800, 0);
    const CnvLine lines[] = {Active(0), Active(1, false, true), Active(2), Active(3, true, true)};
    EXPECT_TRUE(task.AddLine(lines[0], data.data(), 3840));  // full, but the pair is open
    EXPECT_EQ(task.m_ChunksInUse, 0);
    EXPECT_TRUE(task.AddLine(lines[1], data.data() + 4800, 3840));
    EXPECT_EQ(task.m_ChunksInUse, 2);
    EXPECT_EQ(task.m_Chunks[0].m_Lines[0], &lines[0]);
    EXPECT_EQ(task.m_Chunks[1].m_Lines[0], &lines[1]);
    task.AddLine(lines[2], data.data() + 9600, 3840);
    EXPECT_TRUE(task.AddLine(lines[3], data.data() + 14400, 3840));
    EXPECT_EQ(task.m_ChunksInUse, 4);
    EXPECT_EQ(task.m_Chunks[3].m_Lines[0], &lines[3]);
}

class TestCollection : public IMxFrameCollection {
public:
    void* AllocMemory(std::int64_t, std::int32_t) override { return nullptr; }
    void AddRef() override {}
    bool Release() override { return false; }
    std::int32_t GetRefCount() const override { return 1; }
};

class TestFrame : public IMxFrame {
public:
    explicit TestFrame(TestCollection& c) : IMxFrame(&c, 0, MxVidStdPropsSdi(ZqVideoStandard{67, 0}, -1)) {}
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

TEST(MxPreProcTasks, RawLinesArePackedAtTheirBitOffset)
{
    TestCollection collection;
    TestFrame frame(collection);
    std::vector<std::uint8_t> raw(6 * 2750, 0xEE);
    frame.m_Raw.m_Data = raw.data();
    frame.m_Raw.m_Size = std::int32_t(raw.size());
    frame.m_Raw.m_StartLine = 1;
    frame.m_Raw.m_NumLines = 6;
    PxCnvTaskRaw task(1, false);
    EXPECT_EQ(task.m_BitsPerSymbol, 10);
    task.InitRaw(256, 280, 1920);
    task.SetFrame(&frame);
    // Line 3 of 2200 symbols: from bit 10 x 2 x 2200 = 44000, byte 5500, bit offset 0.
    std::vector<std::uint8_t> blanking(350), active(2400);
    for (std::size_t i = 0; i < blanking.size(); ++i)
        blanking[i] = std::uint8_t(i * 7 + 1);
    for (std::size_t i = 0; i < active.size(); ++i)
        active[i] = std::uint8_t(i * 13 + 5);
    CnvLine line;
    line.SourceLine = 3;
    line.IsRaw = 1;
    PxCnvChunk& chunk = task.m_Chunks[0];
    chunk.m_Symbols = 2200;
    chunk.m_Lines[0] = &line;
    chunk.m_Run.inputs[0].lines[0] = blanking.data();
    chunk.m_Run.inputs[0].numLines = 1;
    chunk.m_Run.inputs[1].lines[0] = active.data();
    chunk.m_Run.inputs[1].numLines = 1;
    task.m_ChunksInUse = 1;
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 1);
    EXPECT_EQ(r.first.destLines, 1);
    EXPECT_EQ(raw[5499], 0xEE);
    EXPECT_TRUE(std::equal(blanking.begin(), blanking.end(), raw.begin() + 5500));
    EXPECT_TRUE(std::equal(active.begin(), active.end(), raw.begin() + 5850));
    EXPECT_EQ(raw[8250], 0xEE);
    // A line outside the raw buffer is not written.
    line.SourceLine = 7;
    std::fill(raw.begin(), raw.end(), 0xEE);
    EXPECT_EQ(task.Run().first.sourceLines, 0);
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 0xEE), std::ptrdiff_t(raw.size()));
}

}  // namespace MxPreProcTasksTestLocal
