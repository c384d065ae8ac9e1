// The input side's conversion tasks: chunk capacities from the script's lines a run and line
// multiple, a chunk closed early by the last line of a field (pad lines not counted), paired
// chunks, raw lines packed at their bit offset, and a script that was never generated refused.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/sdi/MxAncParser.h"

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
    // One plane on either side with divisor 1, so the capacity and padding checks depend on just
    // three numbers: source lines a run, destination lines a run and the line multiple. The rest
    // of the Info keeps its defaults.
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
    // Touches no memory and reports a full run whatever the arguments hold, pad lines included. A
    // lower count in a task's result is therefore the task's own subtraction.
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
    // The lines are first rounded down to a multiple of lines a run times the line multiple, then
    // divided by the lines a run. For {4, 3}: 256 - 256 mod 12 = 252, and 252 / 4 = 63 chunks. For
    // {2, 4}: 256 mod 8 is 0, so nothing is lost and 256 / 2 = 128 chunks.
    for (const Case& c : cases) {
        PxCnvTaskVideo task(std::make_unique<DescribedScript>(c.srcLines, c.srcLines, c.multiple));
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        EXPECT_EQ(task.m_Chunks.size(), c.chunks) << c.srcLines << "/" << c.multiple;
        EXPECT_EQ(task.m_Chunks[0].m_Lines.size(), std::size_t(c.srcLines));
        EXPECT_EQ(task.m_DstLineAddrs.size(), std::size_t(c.srcLines));
        // One pad line is enough for the single destination plane even when a run writes four
        // lines, since the pad lines of a run may share it.
        EXPECT_EQ(task.m_PadLines.size(), 1u);
    }
    // A script that was not generated runs no line: refused instead of a division by zero.
    PxCnvTaskVideo empty(std::make_unique<PxCnvScript>());
    // The lines a run are already known after construction, read from the script's description.
    // Zero there is what Init has to catch before it divides.
    EXPECT_EQ(empty.m_SrcLinesPerRun, 0);
    EXPECT_EQ(empty.Init(256, false), ZQAPI_E_INTERNAL);
    EXPECT_TRUE(empty.m_Chunks.empty());
}

// Builds an active line whose picture index and field index are equal, as in a first field. Tasks
// keep the address of the line, not a copy, so a CnvLine must stay in place until the task has run
// or been reset.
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
    // 4800 bytes hold one line: 1920 pixels are 3840 symbols, and 3840 x 10 / 8 = 4800.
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
    // The script reports 3 source lines for both runs, 6 in all. The second run's one pad line is
    // taken off, which leaves 5.
    EXPECT_EQ(r.first.sourceLines, 3 + 2);
    EXPECT_EQ(r.first.destLines, 0);
    EXPECT_EQ(task.m_Chunks[1].m_SrcPadCount, 1);
    // A missing source line repeats the address of the last real one, so a kernel that reads all
    // three lines finds valid data.
    EXPECT_EQ(task.m_Chunks[1].m_Run.inputs[0].lines[2], task.m_Chunks[1].m_Run.inputs[0].lines[1]);
    EXPECT_EQ(task.m_Chunks[1].m_DstPadCount, 3);
    // The run still needs somewhere to write, so lines without a place in a frame are sent to the
    // task's own pad buffer.
    EXPECT_EQ(task.m_Chunks[1].m_Run.outputs[0].lines[0], task.m_PadLines[0].data());
    // Reset must also clear the input line counts and the line pointers. Otherwise a reused task
    // would append behind the old lines or hold on to lines that are gone.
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
    // The return value says that the chunk is full, while m_ChunksInUse moves on when the pair
    // ends. The count therefore goes 0, 2 and later 4, and no half pair is ever counted as ready
    // to run.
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
    // Gives out no memory, so the tests supply buffers themselves, from their own vectors or from
    // Memory below.
    void* AllocMemory(std::int64_t, std::int32_t) override { return nullptr; }
    void AddRef() override {}
    // Answers false because the collection lives on the test's stack and must not be destroyed
    // through its reference count.
    bool Release() override { return false; }
    std::int32_t GetRefCount() const override { return 1; }
};

class TestFrame : public IMxFrame {
public:
    // Standard 67 is the 1125-line HD format and 89 the 625-line SD one. The tests that need a
    // 720-pixel picture ask for 89.
    explicit TestFrame(TestCollection& c, std::int32_t standard = 67)
        : IMxFrame(&c, 0, MxVidStdPropsSdi(ZqVideoStandard{standard, 0}, -1))
    {
    }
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
    // Six lines of 280 + 1920 = 2200 symbols, 2750 bytes a line at 10 bits. The 0xEE fill shows
    // which bytes the task leaves alone.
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
    // The chunk is filled by hand instead of through AddLine, so the symbol count, the line, both
    // inputs with their line counts and m_ChunksInUse must all be set before Run. Input 0 is the
    // blanking part and input 1 the active part.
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
    // The bytes on either side of the line stay as they were. Blanking takes bytes 5500 to 5849
    // and active video 5850 to 8249, so 5499 and 8250 are the neighbours.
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

// Memory for buffers, freed with the source.
class Memory : public MxFrameMemorySource {
public:
    void* Allocate(std::int64_t bytes, std::int32_t alignment) override
    {
        // The block is larger by one alignment because rounding the address up can skip as many as
        // alignment - 1 bytes. When m_Blocks grows, the inner vectors are moved and keep their
        // storage, so pointers handed out earlier stay valid.
        m_Blocks.emplace_back(std::size_t(bytes + alignment), 0xEE);
        auto p = reinterpret_cast<std::uintptr_t>(m_Blocks.back().data());
        // Rounds up to the next multiple: address 1003 with alignment 16 gives (1003 + 15) / 16 =
        // 63, and 63 x 16 = 1008. The alignment must be greater than zero.
        return reinterpret_cast<void*>((p + std::uintptr_t(alignment) - 1) / std::uintptr_t(alignment) * std::uintptr_t(alignment));
    }
    std::vector<std::vector<std::uint8_t>> m_Blocks;
};

// 10-bit symbols packed least significant bit first.
std::vector<std::uint8_t> Pack10(const std::vector<std::uint16_t>& symbols)
{
    // Eight zero bytes follow the packed symbols, which leaves room for reads that run past the
    // last one. The buffer has to start at zero because the loop below only sets bits: symbol 1
    // takes bits 10 to 19, the upper six of byte 1 and the lower four of byte 2.
    std::vector<std::uint8_t> out((symbols.size() * 10 + 7) / 8 + 8, 0);
    for (std::size_t i = 0; i < symbols.size(); ++i)
        for (int b = 0; b < 10; ++b)
            if ((symbols[i] >> b) & 1)
                out[(i * 10 + std::size_t(b)) / 8] |= std::uint8_t(1u << ((i * 10 + std::size_t(b)) % 8));
    return out;
}

TEST(MxPreProcTasks, AVideoLineIsConvertedIntoTheFrameAndItsWssRead)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    Memory memory;
    // The received line: a WSS waveform as Cb Y Cr Y, 10-bit packed.
    std::vector<std::uint8_t> luma(720);
    // State, bits and bit count, in the order the checks at the end read them back from the frame.
    const ZqMxWss sent{1, 0x2E5B & 0x3FFF, 14};
    WssEncode(sent, MxVbiLineBuf{luma.data(), nullptr, 720});
    std::vector<std::uint16_t> symbols(1440);
    for (std::size_t i = 0; i < 720; ++i) {
        // Chroma alternates between 0x204 and 0x1FC, and luma is shifted up by two. The two low
        // bits are zero in all symbols, so the 8-bit result is the same whether the conversion
        // cuts or rounds.
        symbols[2 * i] = std::uint16_t(0x200 + (i % 2 == 0 ? 4 : -4));
        symbols[2 * i + 1] = std::uint16_t(luma[i] << 2);
    }
    std::vector<std::uint8_t> received = Pack10(symbols);

    // A script from the field's active video in 10-bit packed form to 8-bit Cb Y Cr Y.
    const ZqMxVideoProps source = frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY10);
    const ZqMxVideoProps dest = frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY8);
    ASSERT_FALSE(source.m_VideoFields.empty());
    PixelConversions::PxCnvRequest request;
    request.source.Init(MX_PXFMT_UYVY10, 720, 288, -1);
    request.destination.Init(MX_PXFMT_UYVY8, 720, 288, -1);
    auto script = std::make_unique<PxCnvScript>();
    PixelConversions::PxCnvScriptGen generator;
    ASSERT_EQ(generator.Generate(request, *script), ZQAPI_OK);
    PxCnvTaskVideo task(std::move(script));
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);

    // The frame's decode data: field 1's picture of four lines and the WSS line buffer.
    auto* dec = new MxFrame::DecData(&frame);
    frame.m_DecData = dec;
    // Four lines are enough, as the test writes just the second one. The buffer takes its memory
    // from the local source, which outlives the release of the decode data below.
    auto* video = new MxDataBufVideo(1, nullptr, 0);
    MxVideoBufSettings settings;
    settings.m_PxFmt = MX_PXFMT_UYVY8;
    settings.m_NumLines1 = 4;
    ASSERT_EQ(video->Init(settings, dest), ZQAPI_OK);
    ASSERT_EQ(video->Allocate(memory), ZQAPI_OK);
    dec->m_Video[0] = video;
    std::vector<std::uint8_t> wssLuma(720, 0xEE), wssChroma(720, 0xEE);
    // The line buffer's descriptor is set by hand to point at the test's two vectors, one row of
    // 720 bytes a plane, so the copy made for the WSS reader can be compared directly.
    auto* wssBuf = new MxDataBufVideo(1, nullptr, 0);
    wssBuf->m_Desc->m_PxFmt = MX_PXFMT_YUV422P2_8;
    wssBuf->m_Desc->m_NumPlanes = 2;
    wssBuf->m_Desc->m_Width = 720;
    wssBuf->m_Desc->m_Planes[0].m_Data = wssLuma.data();
    wssBuf->m_Desc->m_Planes[0].m_Size = 720;
    wssBuf->m_Desc->m_Planes[1].m_Data = wssChroma.data();
    wssBuf->m_Desc->m_Planes[1].m_Size = 720;
    dec->m_LineBufs[0] = wssBuf;

    CnvLine line = Active(0, true);
    // The line is both picture and WSS: it is converted into the picture and also into the line
    // buffer, from which the bits are decoded. It still counts as one source and one destination
    // line.
    line.IsWss = 1;
    line.VideoIndexInField = 1;  // the picture's second line
    task.SetFrame(&frame);
    EXPECT_TRUE(task.AddLine(line, received.data(), 1440));
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 1);
    EXPECT_EQ(r.first.destLines, 1);
    MxLineSegments segments;
    ASSERT_EQ(dec->GetVideoLine(0, 1, segments), ZQAPI_OK);
    ASSERT_FALSE(segments.empty());
    for (std::size_t i = 0; i < 1440; ++i)
        ASSERT_EQ(segments[0].m_Data[i], std::uint8_t(symbols[i] >> 2)) << i;
    // Plane 0 of the line buffer returns the waveform unchanged, since the luma was shifted up by
    // two bits and comes back down by two.
    EXPECT_EQ(wssLuma, luma);
    EXPECT_EQ(frame.m_Wss[0].m_State, 1);
    EXPECT_EQ(frame.m_Wss[0].m_Bits, sent.m_Bits);
    EXPECT_EQ(frame.m_Wss[0].m_NumBits, 14);
    // The pointer is cleared before the reference is dropped, so the frame does not keep the
    // address of data that may be gone.
    frame.m_DecData = nullptr;
    dec->Release();
}

// A parser that records the lines it is given.
class RecordingParser : public MxAncParser {
public:
    explicit RecordingParser(const MxFramePropsSdi& props) : MxAncParser(props, 1) {}
    struct Call {
        std::uint16_t* first;
        std::uint16_t* second;
        std::int32_t words;
        std::int32_t line;
    };
    std::vector<Call> m_Calls;

protected:
    ZQAPI_RESULT ParseFrame(MxAncParseContext&) override { return ZQAPI_OK; }
    ZQAPI_RESULT ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* line0, std::int32_t n) override
    {
        // Keeps the addresses rather than the contents, so the test can check which plane and row
        // were passed. The line number is copied at once because the context is shared and may
        // change with the next line.
        m_Calls.push_back({line1, line0, n, c.m_Line});
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ParseAudioData(MxAncParseContext&, const MxAncTocEntry&, const MxAncDidInfo&) override { return ZQAPI_OK; }
    ZQAPI_RESULT ParseAudioControl(MxAncParseContext&, const MxAncTocEntry&, const MxAncDidInfo&) override
    {
        return ZQAPI_OK;
    }
};

TEST(MxPreProcTasks, HdHancLinesGoToTheirRowsAndTheSecondPlaneIsParsedFirst)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    // A pixel is two symbols, one chroma and one luma, so the width in pixels is half the number
    // of blanking symbols.
    const std::int32_t width = props.GetNumHancSyms(true) / 2;
    PixelConversions::PxCnvRequest request;
    request.source.Init(MX_PXFMT_UYVY10, width, 1125, -1);
    request.destination.Init(MX_PXFMT_YUV422P2_16, width, 1125, -1);
    auto script = std::make_unique<PxCnvScript>();
    PixelConversions::PxCnvScriptGen generator;
    ASSERT_EQ(generator.Generate(request, *script), ZQAPI_OK);

    // A two-plane 16-bit buffer of four rows.
    MxDataBufAnc buffer;
    std::vector<std::uint16_t> luma(std::size_t(width) * 4, 0xEEEE), chroma(std::size_t(width) * 4, 0xEEEE);
    buffer.m_NumPlanes = 2;
    buffer.m_Planes[0].m_Data = reinterpret_cast<std::uint8_t*>(luma.data());
    buffer.m_Planes[0].m_Size = std::int32_t(luma.size() * 2);
    buffer.m_Planes[1].m_Data = reinterpret_cast<std::uint8_t*>(chroma.data());
    buffer.m_Planes[1].m_Size = std::int32_t(chroma.size() * 2);
    RecordingParser parser(props);
    // The context is bound to the buffer and a table of contents, as a frame binds it.
    MxAncToc toc;
    MxAncParseContext state;
    state.m_DataBuf = &buffer;
    state.m_Toc = &toc;
    // The parser, context and buffer are locals declared before the task, so they are still alive
    // when it is destroyed.
    PxCnvTaskAnc task(kHanc, std::move(script), 0, &parser, &state, &buffer);
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
    ASSERT_EQ(task.m_Chunks[0].m_Run.numOutputs, 2);

    // Line 3 (row 2): Cb Y Cr Y symbols, 10-bit packed.
    std::vector<std::uint16_t> symbols(std::size_t(width) * 2);
    for (std::size_t i = 0; i < symbols.size(); ++i)
        symbols[i] = std::uint16_t((i * 5 + 3) & 0x3FF);
    const std::vector<std::uint8_t> packed = Pack10(symbols);
    CnvLine line;
    line.SourceLine = 3;
    // The two numbers have separate uses: LineIndex picks the row in the buffer, and SourceLine is
    // the number the parser is told.
    line.LineIndex = 2;
    PxCnvChunk& chunk = task.m_Chunks[0];
    chunk.m_Symbols = width * 2;
    chunk.m_Lines[0] = &line;
    chunk.m_Run.inputs[0].lines[0] = const_cast<std::uint8_t*>(packed.data());
    chunk.m_Run.inputs[0].numLines = 1;
    task.m_ChunksInUse = 1;
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 1);
    EXPECT_EQ(r.first.destLines, 1);
    ASSERT_EQ(parser.m_Calls.size(), 1u);
    // Offset in 16-bit words, not bytes: row 2 starts two plane widths into either vector.
    const std::size_t row = 2 * std::size_t(width);
    EXPECT_EQ(parser.m_Calls[0].first, chroma.data() + row);
    EXPECT_EQ(parser.m_Calls[0].second, luma.data() + row);
    EXPECT_EQ(parser.m_Calls[0].words, width * 2);
    EXPECT_EQ(parser.m_Calls[0].line, 3);
    // The row holds the line's symbols split into its two planes; the other rows are untouched.
    std::size_t c = 0, y = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i)
        EXPECT_EQ(i % 2 == 0 ? chroma[row + c++] : luma[row + y++], symbols[i]) << i;
    // Guards both ends of the row: the luma word just before it and the chroma word just after it
    // keep the fill value.
    EXPECT_EQ(luma[row - 1], 0xEEEE);
    EXPECT_EQ(chroma[row + std::size_t(width)], 0xEEEE);
}

TEST(MxPreProcTasks, ZeroCopyLinesPointTheFrameIntoTheReceivedData)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    Memory memory;
    PixelConversions::PxCnvRequest request;
    request.source.Init(MX_PXFMT_UYVY10, 720, 288, -1);
    // Source and destination share one format, so the received bytes can serve as the picture
    // without a conversion.
    request.destination.Init(MX_PXFMT_UYVY10, 720, 288, -1);
    auto script = std::make_unique<PxCnvScript>();
    PixelConversions::PxCnvScriptGen generator;
    ASSERT_EQ(generator.Generate(request, *script), ZQAPI_OK);
    PxCnvTaskVideo_ZeroCopy task(std::move(script));
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);

    auto* dec = new MxFrame::DecData(&frame);
    frame.m_DecData = dec;
    auto* video = new MxDataBufVideo(1, nullptr, 0);
    MxVideoBufSettings settings;
    settings.m_PxFmt = MX_PXFMT_UYVY10;
    settings.m_NumLines1 = 4;
    ASSERT_EQ(video->Init(settings, frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY10)), ZQAPI_OK);
    ASSERT_EQ(video->Allocate(memory), ZQAPI_OK);
    dec->m_Video[0] = video;
    ASSERT_GE(video->m_LineLists.size(), 4u);

    // A line takes 1440 x 10 / 8 = 1800 bytes, so line n of the picture is expected at offset n x
    // 1800.
    std::vector<std::uint8_t> received(4 * 1800, 0x5A);
    CnvLine lines[2] = {Active(2), Active(3, true)};
    lines[0].VideoIndexInField = 2;
    lines[1].VideoIndexInField = 3;
    task.SetFrame(&frame);
    EXPECT_TRUE(task.AddLine(lines[0], received.data() + 2 * 1800, 1440));
    EXPECT_TRUE(task.AddLine(lines[1], received.data() + 3 * 1800, 1440));
    EXPECT_EQ(task.m_ChunksInUse, 2);
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 2);
    EXPECT_EQ(r.first.destLines, 2);
    // The picture's line list now holds the received address itself, so the received data must
    // stay in place for as long as the frame's picture is read.
    EXPECT_EQ(video->m_LineLists[2][0].m_Data, received.data() + 2 * 1800);
    EXPECT_EQ(video->m_LineLists[3][0].m_Data, received.data() + 3 * 1800);
    EXPECT_NE(video->m_LineLists[1][0].m_Data, received.data() + 1800);
    frame.m_DecData = nullptr;
    dec->Release();
}

}  // namespace MxPreProcTasksTestLocal
