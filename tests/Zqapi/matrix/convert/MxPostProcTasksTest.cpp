// The output side's raw and video tasks: chunks counted in destination lines, raw lines unpacked
// from the frame with the 8-bit timing references widened to 0x3FF, and a video line converted
// from the frame's picture with its WSS drawn over it.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MxPostProcTasksTestLocal {

using namespace Zqapi;
using namespace Zqapi::MxPostProcTasks;
using Zqapi::PixelConversions::PxCnvScript;

class DescribedScript : public PxCnvScript {
public:
    DescribedScript(std::int32_t srcLines, std::int32_t dstLines, std::int32_t multiple)
    {
        m_Info.sourceProps.Init(MX_PXFMT_UYVY8, 1920, 1080, -1);
        m_Info.destProps.Init(MX_PXFMT_UYVY10, 1920, 1080, -1);
        m_Info.numSourceLines = srcLines;
        m_Info.sourceDivisors = {1};
        m_Info.numDestLines = dstLines;
        m_Info.destDivisors = {1};
        m_Info.unitProduct = multiple;
    }
    Info Describe() const override { return m_Info; }
    Info m_Info;
};

TEST(MxPostProcTasks, ChunksCountDestinationLines)
{
    struct Case {
        std::int32_t srcLines, dstLines, multiple;
        std::size_t chunks;
    };
    // 256 - 256 mod (2 x 3) = 252 destination lines in 84 chunks of 3, whatever the source.
    const Case cases[] = {{1, 3, 2, 84}, {2, 3, 1, 85}, {2, 2, 1, 128}, {1, 1, 1, 256}};
    for (const Case& c : cases) {
        PxCnvTaskVideo task(std::make_unique<DescribedScript>(c.srcLines, c.dstLines, c.multiple));
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        EXPECT_EQ(task.m_Chunks.size(), c.chunks);
        EXPECT_EQ(task.m_Chunks[0].m_Lines.size(), std::size_t(c.dstLines));
        EXPECT_EQ(task.m_SrcLineAddrs.size(), std::size_t(c.srcLines));
    }
    PxCnvTaskVideo empty(std::make_unique<PxCnvScript>());
    EXPECT_EQ(empty.Init(256, false), ZQAPI_E_INTERNAL);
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
    TestFrame(TestCollection& c, std::int32_t standard) : IMxFrame(&c, 0, MxVidStdPropsSdi(ZqVideoStandard{standard, 0}, -1)) {}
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

std::uint16_t Symbol10(const std::vector<std::uint8_t>& line, std::size_t i)
{
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 10; ++b)
        if ((line[(i * 10 + b) / 8] >> ((i * 10 + b) % 8)) & 1)
            v |= 1u << b;
    return std::uint16_t(v);
}

TEST(MxPostProcTasks, EightBitRawLinesGetFullTimingReferenceWords)
{
    for (std::int32_t standard : {89, 67}) {
        SCOPED_TRACE(standard);
        TestCollection collection;
        TestFrame frame(collection, standard);
        const MxFramePropsSdi& t = frame.m_VidStd.m_FrameProps;
        const std::int32_t symbols = t.GetNumSymsPerLine();
        // Two blank lines of the standard in 8-bit symbols.
        std::vector<std::uint8_t> raw(std::size_t(symbols) * 2);
        ZqSdiSymbolWriter writer(raw.data(), 0, 8);
        writer.WriteBlankLine(1, t);
        writer.WriteBlankLine(2, t);
        frame.m_Raw.m_Data = raw.data();
        frame.m_Raw.m_Size = std::int32_t(raw.size());
        frame.m_Raw.m_StartLine = 1;
        frame.m_Raw.m_NumLines = 2;
        PxCnvTaskRaw task(0, t.IsSd());
        const std::int32_t blanking = t.GetNumHancSyms(true);
        task.InitRaw(256, t.m_NumEavSyms, t.m_NumHancSyms, t.m_NumSavSyms, t.m_NumVideoSyms);
        task.SetFrame(&frame);
        std::vector<std::uint8_t> run0(std::size_t(blanking) * 10 / 8 + 16, 0), run1(std::size_t(t.m_NumVideoSyms) * 10 / 8 + 16, 0);
        CnvLine line;
        line.SourceLine = 2;
        line.IsRaw = 1;
        PxCnvChunk& chunk = task.m_Chunks[0];
        chunk.m_Lines[0] = &line;
        chunk.m_Run.outputs[0].lines[0] = run0.data();
        chunk.m_Run.outputs[0].numLines = 1;
        chunk.m_Run.outputs[1].lines[0] = run1.data();
        chunk.m_Run.outputs[1].numLines = 1;
        task.m_ChunksInUse = 1;
        const PxCnvTaskResult r = task.Run();
        EXPECT_EQ(r.first.sourceLines, 1);
        const std::size_t words = t.IsSd() ? 1 : 2;
        for (std::size_t k = 0; k < words; ++k) {
            EXPECT_EQ(Symbol10(run0, k), 0x3FF) << k;
            EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms + t.m_NumHancSyms) + k), 0x3FF) << k;
        }
        // The zero words and the blanking keep their 8-bit values widened.
        EXPECT_EQ(Symbol10(run0, words), 0x000);
        EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms)), 0x200);
        EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms) + 1), 0x040);
        EXPECT_EQ(Symbol10(run1, 0), 0x200);
        EXPECT_EQ(Symbol10(run1, 1), 0x040);
    }
}

class Memory : public MxFrameMemorySource {
public:
    void* Allocate(std::int64_t bytes, std::int32_t alignment) override
    {
        m_Blocks.emplace_back(std::size_t(bytes + alignment), 0xEE);
        auto p = reinterpret_cast<std::uintptr_t>(m_Blocks.back().data());
        return reinterpret_cast<void*>((p + std::uintptr_t(alignment) - 1) / std::uintptr_t(alignment) * std::uintptr_t(alignment));
    }
    std::vector<std::vector<std::uint8_t>> m_Blocks;
};

TEST(MxPostProcTasks, AVideoLineIsConvertedFromThePictureAndItsWssDrawnOverIt)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    Memory memory;
    PixelConversions::PxCnvRequest request;
    request.source.Init(MX_PXFMT_UYVY8, 720, 288, -1);
    request.destination.Init(MX_PXFMT_UYVY10, 720, 288, -1);
    auto script = std::make_unique<PxCnvScript>();
    PixelConversions::PxCnvScriptGen generator;
    ASSERT_EQ(generator.Generate(request, *script), ZQAPI_OK);
    PxCnvTaskVideo task(std::move(script));
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);

    auto* enc = new MxFrame::EncData(&frame);
    frame.m_EncData = enc;
    auto* video = new MxDataBufVideo(1, nullptr, 0);
    MxVideoBufSettings settings;
    settings.m_PxFmt = MX_PXFMT_UYVY8;
    settings.m_NumLines1 = 2;
    ASSERT_EQ(video->Init(settings, frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY8)), ZQAPI_OK);
    ASSERT_EQ(video->Allocate(memory), ZQAPI_OK);
    enc->m_Video[0] = video;
    MxLineSegments picture;
    for (std::int32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(enc->GetVideoLine(0, l, picture), ZQAPI_OK);
        for (std::size_t i = 0; i < 1440; ++i)
            picture[0].m_Data[i] = std::uint8_t(i % 2 == 0 ? 0x80 : 0x20 + l);
    }
    std::vector<std::uint8_t> wssLuma(720, 0), wssChroma(720, 0);
    auto* wssBuf = new MxDataBufVideo(1, nullptr, 0);
    wssBuf->m_Desc->m_PxFmt = MX_PXFMT_YUV422P2_8;
    wssBuf->m_Desc->m_NumPlanes = 2;
    wssBuf->m_Desc->m_Width = 720;
    wssBuf->m_Desc->m_Planes[0].m_Data = wssLuma.data();
    wssBuf->m_Desc->m_Planes[0].m_Size = 720;
    wssBuf->m_Desc->m_Planes[1].m_Data = wssChroma.data();
    wssBuf->m_Desc->m_Planes[1].m_Size = 720;
    enc->m_LineBufs[2] = wssBuf;  // field 1's WSS line
    frame.m_AuxEnabled = true;
    frame.m_Wss[0] = ZqMxWss{1, 0x1A5, 14};

    std::vector<std::uint8_t> tx(2 * 1800 + 16, 0);
    CnvLine lines[2];
    lines[0].IsVideo = 1;
    lines[0].IsWss = 1;
    lines[0].VideoIndexInField = 0;
    lines[1].IsVideo = 1;
    lines[1].VideoIndexInField = 1;
    lines[1].LastVideo[0] = 1;
    task.SetFrame(&frame);
    task.AddLine(lines[0], tx.data(), 1440);
    EXPECT_TRUE(task.AddLine(lines[1], tx.data() + 1800, 1440));
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 2);
    EXPECT_EQ(r.first.destLines, 2);
    // The second line: the picture widened to 10 bits.
    std::vector<std::uint8_t> second(tx.begin() + 1800, tx.end());
    for (std::size_t i = 0; i < 1440; ++i)
        ASSERT_EQ(Symbol10(second, i), (i % 2 == 0 ? 0x80 : 0x21) << 2) << i;
    // The first: the WSS line, which reads back as the record's bits.
    std::vector<std::uint8_t> readLuma(720);
    for (std::size_t i = 0; i < 720; ++i)
        readLuma[i] = std::uint8_t(Symbol10(tx, 2 * i + 1) >> 2);
    ZqMxWss read;
    WssDecode(read, MxVbiLineBuf{readLuma.data(), nullptr, 720});
    EXPECT_EQ(read.m_State, 1);
    EXPECT_EQ(read.m_Bits, 0x1A5);
    EXPECT_EQ(read.m_NumBits, 14);
    frame.m_EncData = nullptr;
    enc->Release();
}

}  // namespace MxPostProcTasksTestLocal
