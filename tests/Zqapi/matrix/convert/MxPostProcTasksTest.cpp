// The output side's raw and video tasks: chunks counted in destination lines, raw lines unpacked
// from the frame with the 8-bit timing references widened to 0x3FF, and a video line converted
// from the frame's picture with its WSS drawn over it, HANC and VANC lines built by the link's ANC
// builder with the rest of the line blanked.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/sdi/MxAncBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MxPostProcTasksTestLocal {

using namespace Zqapi;
using namespace Zqapi::MxPostProcTasks;
using Zqapi::PixelConversions::PxCnvScript;

// A script that holds no conversion, only a description: Describe() returns the Info the
// constructor filled in. Formats and divisors are the same in each test and only the line counts
// and the multiple vary, so a task's chunk layout can be checked without generating a script.
// Tests that use it must stop before Run.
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
        // Worked for the other rows: 3 destination lines with multiple 1 give 256 - 256 mod 3 =
        // 255 lines in 85 chunks, 2 lines give 128 chunks and 1 line gives 256. The first two
        // cases differ in source lines too (1 and 2), but it is the multiple that moves 84 to 85.
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        EXPECT_EQ(task.m_Chunks.size(), c.chunks);
        // A chunk has one line slot for each destination line of the script. The source addresses
        // are sized by source lines instead and sit in the task, not in the chunk.
        EXPECT_EQ(task.m_Chunks[0].m_Lines.size(), std::size_t(c.dstLines));
        EXPECT_EQ(task.m_SrcLineAddrs.size(), std::size_t(c.srcLines));
    }
    // A script left as constructed, never generated, must make Init fail, so a caller has to check
    // the result before it adds lines.
    PxCnvTaskVideo empty(std::make_unique<PxCnvScript>());
    EXPECT_EQ(empty.Init(256, false), ZQAPI_E_INTERNAL);
}

// With the pair remap a video task puts the second line of each coded pair into the chunk after
// the current one: the current chunk moves on by two once a pair's second line fills its chunk,
// or at the end of the field's picture, never on a first line.
TEST(MxPostProcTasks, PairedVideoLinesGoToTwoChunksAndMoveOnByTwo)
{
    // Two destination lines make a chunk, so with the remap a full pair of chunks takes two coded
    // pairs, that is four lines.
    PxCnvTaskVideo task(std::make_unique<DescribedScript>(2, 2, 1));
    ASSERT_EQ(task.Init(256, true), ZQAPI_OK);
    std::vector<CnvLine> lines(7);
    // Odd indices are the second lines of their pairs: (0,1), (2,3), (4,5).
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].PairEnd = i % 2 == 1;
    lines[5].LastVideo[0] = 1;  // the field's picture ends on a pair's second line
    // One byte per line is enough although AddLine is told 3840 symbols: the task only records the
    // addresses here and Run is not called. Each line has its own byte so that a wrong placement
    // shows up in the output pointers.
    std::uint8_t room[7] = {};
    for (std::size_t i = 0; i < 6; ++i)
        task.AddLine(lines[i], &room[i], 3840);
    // Lines 0 and 2 (first of their pairs) in chunk 0, 1 and 3 in chunk 1; then 4 in chunk 2 and
    // 5 in chunk 3, the end of the picture closing both.
    ASSERT_EQ(task.m_ChunksInUse, 4);
    const auto lineAt = [&](std::size_t chunk, std::size_t k) { return task.m_Chunks[chunk].m_Lines[k]; };
    EXPECT_EQ(lineAt(0, 0), &lines[0]);
    EXPECT_EQ(lineAt(0, 1), &lines[2]);
    EXPECT_EQ(lineAt(1, 0), &lines[1]);
    EXPECT_EQ(lineAt(1, 1), &lines[3]);
    EXPECT_EQ(lineAt(2, 0), &lines[4]);
    EXPECT_EQ(lineAt(3, 0), &lines[5]);
    EXPECT_EQ(task.m_Chunks[1].m_Run.outputs[0].lines[1], &room[3]);
    // The picture's end closes this chunk with one line in a room for two, and numLines must say
    // so, or a run would take an output address that was not set for this picture.
    EXPECT_EQ(task.m_Chunks[2].m_Run.outputs[0].numLines, 1);
    // Without the remap the same lines fill the chunks in order, one after the other.
    PxCnvTaskVideo plain(std::make_unique<DescribedScript>(2, 2, 1));
    ASSERT_EQ(plain.Init(256, false), ZQAPI_OK);
    for (std::size_t i = 0; i < 6; ++i)
        plain.AddLine(lines[i], &room[i], 3840);
    // Here the chunks hold lines (0,1), (2,3) and (4,5): six lines at two a chunk. The PairEnd
    // marks are the same as above but have no effect without the remap.
    EXPECT_EQ(plain.m_ChunksInUse, 3);
    EXPECT_EQ(plain.m_Chunks[0].m_Lines[1], &lines[1]);
    EXPECT_EQ(plain.m_Chunks[2].m_Lines[1], &lines[5]);
}

// An owner for frames that live on the test's stack. Counting references does nothing, so no
// release through it can destroy anything, and AllocMemory hands out nothing, so each test has to
// attach the memory its frame needs itself.
class TestCollection : public IMxFrameCollection {
public:
    void* AllocMemory(std::int64_t, std::int32_t) override { return nullptr; }
    void AddRef() override {}
    bool Release() override { return false; }
    std::int32_t GetRefCount() const override { return 1; }
};

// The smallest concrete frame: the overrides accept their arguments and do nothing. Tests write
// straight into the base's fields (raw data, encode data, common data, WSS) and must keep what
// those point to alive until the task has run.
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

// Reads symbol i from 10-bit symbols packed without gaps, lowest bit first: bit b of symbol i is
// bit i * 10 + b of the line. Symbol 1, for example, is the upper six bits of byte 1 followed by
// the lower four bits of byte 2. It goes bit by bit, so it shares no packing shortcuts with the
// scripts whose output it checks.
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
    // One SD and one HD standard, because the number of 0x3FF words that open a timing reference
    // differs between them.
    for (std::int32_t standard : {89, 67}) {
        SCOPED_TRACE(standard);
        TestCollection collection;
        TestFrame frame(collection, standard);
        const MxFramePropsSdi& t = frame.m_VidStd.m_FrameProps;
        const std::int32_t symbols = t.GetNumSymsPerLine();
        // Two blank lines of the standard in 8-bit symbols.
        std::vector<std::uint8_t> raw(std::size_t(symbols) * 2);
        // The writer works in 8-bit symbols, one byte each, so a timing reference starts with
        // 0xFF. A plain widening by two bits would make that 0x3FC, not 0x3FF, which is the
        // difference this test is after.
        ZqSdiSymbolWriter writer(raw.data(), 0, 8);
        writer.WriteBlankLine(1, t);
        writer.WriteBlankLine(2, t);
        frame.m_Raw.m_Data = raw.data();
        frame.m_Raw.m_Size = std::int32_t(raw.size());
        frame.m_Raw.m_StartLine = 1;
        frame.m_Raw.m_NumLines = 2;
        PxCnvTaskRaw task(0, t.IsSd());
        const std::int32_t blanking = t.GetNumHancSyms(true);
        // The four lengths split a raw line into EAV, HANC, SAV and picture. The first three go to
        // the chunk's output 0 and the picture to output 1, which is why two destination buffers
        // are made below.
        task.InitRaw(256, t.m_NumEavSyms, t.m_NumHancSyms, t.m_NumSavSyms, t.m_NumVideoSyms);
        task.SetFrame(&frame);
        std::vector<std::uint8_t> run0(std::size_t(blanking) * 10 / 8 + 16, 0), run1(std::size_t(t.m_NumVideoSyms) * 10 / 8 + 16, 0);
        CnvLine line;
        line.SourceLine = 2;
        line.IsRaw = 1;
        // The chunk is filled by hand instead of through AddLine, since the two parts of the line
        // go to separate buffers. Line pointer, both addresses, both line counts and the number of
        // chunks in use have to agree.
        PxCnvChunk& chunk = task.m_Chunks[0];
        chunk.m_Lines[0] = &line;
        chunk.m_Run.outputs[0].lines[0] = run0.data();
        chunk.m_Run.outputs[0].numLines = 1;
        chunk.m_Run.outputs[1].lines[0] = run1.data();
        chunk.m_Run.outputs[1].numLines = 1;
        task.m_ChunksInUse = 1;
        const PxCnvTaskResult r = task.Run();
        EXPECT_EQ(r.first.sourceLines, 1);
        // An HD line interleaves two streams, each with its own timing reference, so 0x3FF appears
        // twice in a row there and once in SD. The SAV is looked up behind the EAV and HANC
        // symbols.
        const std::size_t words = t.IsSd() ? 1 : 2;
        for (std::size_t k = 0; k < words; ++k) {
            EXPECT_EQ(Symbol10(run0, k), 0x3FF) << k;
            EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms + t.m_NumHancSyms) + k), 0x3FF) << k;
        }
        // The zero words and the blanking keep their 8-bit values widened.
        EXPECT_EQ(Symbol10(run0, words), 0x000);
        // Blanking is 0x80 for chroma and 0x10 for luma in 8 bits; shifted left by two these
        // become 0x200 and 0x040. Only the 0xFF words are treated specially, so these values must
        // come out of the plain shift.
        EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms)), 0x200);
        EXPECT_EQ(Symbol10(run0, std::size_t(t.m_NumEavSyms) + 1), 0x040);
        EXPECT_EQ(Symbol10(run1, 0), 0x200);
        EXPECT_EQ(Symbol10(run1, 1), 0x040);
    }
}

// Memory for frame buffers that lives as long as this object, so it must be declared before, and
// outlive, what is allocated from it. The 0xEE fill makes bytes that were never written stand out.
class Memory : public MxFrameMemorySource {
public:
    void* Allocate(std::int64_t bytes, std::int32_t alignment) override
    {
        // The block is longer by the alignment so that the start can be rounded up inside it: with
        // alignment 64 an address ending at 100 moves to (100 + 63) / 64 * 64 = 128. Growing the
        // outer vector moves the inner vectors but not their bytes, so addresses given out earlier
        // stay valid.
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
    // Chroma is 0x80 on both lines, while luma is 0x20 on the first and 0x21 on the second, so a
    // line taken from the wrong place in the picture is noticed. A line is 720 pixels of two
    // bytes, 1440 in all.
    for (std::int32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(enc->GetVideoLine(0, l, picture), ZQAPI_OK);
        for (std::size_t i = 0; i < 1440; ++i)
            picture[0].m_Data[i] = std::uint8_t(i % 2 == 0 ? 0x80 : 0x20 + l);
    }
    // The WSS line has two planes, luma and interleaved chroma, each 720 bytes for 720 pixels. The
    // buffer's descriptor points at these vectors, so they must stay in place until the run is
    // over.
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
    // State 1, bits 0x1A5, 14 bits: the same three values are read back from the transmitted line
    // at the end.
    frame.m_Wss[0] = ZqMxWss{1, 0x1A5, 14};

    // 1440 symbols of 10 bits take 1440 * 10 / 8 = 1800 bytes, so the second line begins at byte
    // 1800. The 16 bytes at the end are slack.
    std::vector<std::uint8_t> tx(2 * 1800 + 16, 0);
    CnvLine lines[2];
    lines[0].IsVideo = 1;
    // Only the first line is marked as WSS; the second stays plain, which shows that the drawing
    // is confined to the marked line.
    lines[0].IsWss = 1;
    lines[0].VideoIndexInField = 0;
    lines[1].IsVideo = 1;
    lines[1].VideoIndexInField = 1;
    lines[1].LastVideo[0] = 1;
    task.SetFrame(&frame);
    task.AddLine(lines[0], tx.data(), 1440);
    // The mark for the last picture line completes the task after two lines, long before its 256
    // chunks are full; a true result means the task is ready to run.
    EXPECT_TRUE(task.AddLine(lines[1], tx.data() + 1800, 1440));
    const PxCnvTaskResult r = task.Run();
    EXPECT_EQ(r.first.sourceLines, 2);
    EXPECT_EQ(r.first.destLines, 2);
    // The second line: the picture widened to 10 bits.
    std::vector<std::uint8_t> second(tx.begin() + 1800, tx.end());
    // Widening is a shift by two: chroma 0x80 becomes 0x200 and the second line's luma 0x21
    // becomes 0x84.
    for (std::size_t i = 0; i < 1440; ++i)
        ASSERT_EQ(Symbol10(second, i), (i % 2 == 0 ? 0x80 : 0x21) << 2) << i;
    // The first: the WSS line, which reads back as the record's bits.
    std::vector<std::uint8_t> readLuma(720);
    // In UYVY order luma is at the odd symbols, so pixel i is symbol 2 * i + 1. Dropping the two
    // low bits gives the 8-bit samples that WssDecode reads.
    for (std::size_t i = 0; i < 720; ++i)
        readLuma[i] = std::uint8_t(Symbol10(tx, 2 * i + 1) >> 2);
    ZqMxWss read;
    WssDecode(read, MxVbiLineBuf{readLuma.data(), nullptr, 720});
    EXPECT_EQ(read.m_State, 1);
    EXPECT_EQ(read.m_Bits, 0x1A5);
    EXPECT_EQ(read.m_NumBits, 14);
    // The frame is detached first, as it is destroyed after this and must not be left with a
    // pointer to data already released.
    frame.m_EncData = nullptr;
    enc->Release();
}

// ---- HANC and VANC ----

std::int32_t AncFormat(const MxFramePropsSdi& t) { return t.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16; }

// The task's script: the ancillary piece's 16-bit words into 10-bit transmit symbols.
std::unique_ptr<PxCnvScript> AncScript(const MxFramePropsSdi& t, bool hanc)
{
    PixelConversions::PxCnvRequest request;
    request.source = ZqMxFramePieceProps(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    request.destination = ZqMxFramePieceProps(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    // The width is in pixels and a 4:2:2 pixel carries two symbols, hence the half. The SD source
    // is one packed run of words, the HD source has luma and chroma in separate planes; the
    // destination is packed UYVY10 for both, so an HD line is interleaved on the way with chroma
    // first.
    const std::int32_t width = (hanc ? t.GetNumHancSyms(true) : t.GetNumVideoSyms()) / 2;
    request.source.Init(AncFormat(t), width, 1, -1);
    request.destination.Init(MX_PXFMT_UYVY10, width, 1, -1);
    auto script = std::make_unique<PxCnvScript>();
    PixelConversions::PxCnvScriptGen generator;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
    // the script cannot do.
    EXPECT_EQ(generator.Generate(request, *script), ZQAPI_OK);
    return script;
}

// A link's HANC buffer with memory of its own.
struct HancBuf {
    // The one reference held here is given back in the destructor. Copying is deleted because two
    // copies would release the same buffer twice, and the destructor's body runs before the vector
    // goes, so the buffer is released while its memory still exists.
    MxDataBufAnc* b = new MxDataBufAnc();
    std::vector<std::uint8_t> memory;
    explicit HancBuf(const MxVidStdPropsSdi& vs)
    {
        // The order matters: InitHanc works out m_RequiredSize, the vector is sized from it, and
        // only then can the memory be attached.
        EXPECT_EQ(b->InitHanc(vs.GetHancProps(AncFormat(vs.m_FrameProps)), 0), ZQAPI_OK);
        memory.assign(std::size_t(b->m_RequiredSize), 0);
        EXPECT_EQ(b->AttachMemory(memory.data(), std::int64_t(memory.size())), ZQAPI_OK);
    }
    HancBuf(const HancBuf&) = delete;
    ~HancBuf() { b->Release(); }
};

// The word a test builder writes at position i of stream s.
std::uint16_t Word(int s, std::int32_t i) { return std::uint16_t(((s == 0 ? 0x0AA : 0x155) + i) & 0x3FF); }

// Writes `end` words (both streams together) of a known pattern, or fails.
template <class Base>
class EndingBuilder : public Base {
public:
    EndingBuilder(const MxFramePropsSdi& props, std::int32_t end, ZQAPI_RESULT result)
        : Base(props), m_End(end), m_Result(result)
    {
    }
    std::int32_t m_End;
    ZQAPI_RESULT m_Result;
    std::int32_t m_Calls = 0;

protected:
    // The second stream is null for SD. The configured end counts both streams together, so 22 in
    // HD means 11 words in each. On the way in `words` is the room on the line, on the way out the
    // number written, never more than the room; a configured failure returns before it touches
    // either stream or the count.
    ZQAPI_RESULT BuildLineImpl(MxAncBuildContext&, std::uint16_t* stream0, std::uint16_t* stream1, std::int32_t& words,
                               bool) override
    {
        ++m_Calls;
        if (ZqFailed(m_Result))
            return m_Result;
        const std::int32_t streams = stream1 != nullptr ? 2 : 1;
        for (std::int32_t i = 0; i < m_End / streams; ++i) {
            stream0[i] = Word(0, i);
            if (stream1 != nullptr)
                stream1[i] = Word(1, i);
        }
        words = std::min(words, m_End);
        return ZQAPI_OK;
    }
};

// The transmit symbol j of a line built from two streams (chroma interleaved in front of luma)
// or one.
std::uint16_t Expected(bool hd, std::int32_t j)
{
    // Even symbols come from stream 1 (chroma) and odd ones from stream 0 (luma). Symbol 2 is thus
    // Word(1, 1) = 0x156 and symbol 3 is Word(0, 1) = 0x0AB.
    return hd ? Word(j % 2 == 0 ? 1 : 0, j / 2) : Word(0, j);
}

TEST(MxPostProcTasks, AncLinesKeepWhatTheBuilderWroteAndBlankTheRest)
{
    struct Case {
        const char* name;
        std::int32_t standard;
        std::int32_t end;  // -1: the whole line
        ZQAPI_RESULT build;
        bool smallBuffer;
        ZQAPI_RESULT expected;
    };
    // The ends are chosen to fall off the packing's boundaries, where four symbols fill five
    // bytes: 13 symbols end at bit 130, 6 at bit 60 and 22 at bit 220, each inside a byte.
    // Blanking that follows must then share a byte with the last symbol kept.
    const Case cases[] = {
        {"SD whole line", 89, -1, ZQAPI_OK, false, ZQAPI_OK},
        {"SD ends at an odd symbol", 89, 13, ZQAPI_OK, false, ZQAPI_OK},
        {"SD ends inside a 10-bit group", 89, 6, ZQAPI_OK, false, ZQAPI_OK},
        {"HD whole line", 67, -1, ZQAPI_OK, false, ZQAPI_OK},
        {"HD ends inside a group", 67, 22, ZQAPI_OK, false, ZQAPI_OK},
        {"HD builds nothing", 67, 0, ZQAPI_OK, false, ZQAPI_OK},
        {"builder fails", 67, -1, ZQAPI_E_NO_VIDSTD, false, ZQAPI_E_NO_VIDSTD},
        {"buffer shorter than the line", 89, -1, ZQAPI_OK, true, ZQAPI_E_BUF_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MxVidStdPropsSdi vs(ZqVideoStandard{c.standard, 0}, -1);
        const MxFramePropsSdi& t = vs.m_FrameProps;
        const bool hd = !t.IsSd();
        const std::int32_t symbols = t.GetNumHancSyms(true);
        const std::int32_t end = c.end < 0 ? symbols : c.end;
        HancBuf buf(vs);
        if (c.smallBuffer)
            buf.b->m_Planes[0].m_Size = symbols;  // half the words the line needs
        std::unique_ptr<MxAncBuilder> builder;
        if (hd)
            builder = std::make_unique<EndingBuilder<MxHdAncBuilder>>(t, end, c.build);
        else
            builder = std::make_unique<EndingBuilder<MxSdAncBuilder>>(t, end, c.build);
        // The state is set up by hand instead of by BindToFrame, since the test builder needs no
        // frame: the task only has to find it initialised and with a buffer.
        MxAncBuildContext state;
        state.m_Initialised = true;
        state.m_DataBuf = buf.b;
        // The task gets plain pointers to builder and state, so both are declared before it and
        // outlive it.
        PxCnvTaskHanc task(AncScript(t, true), 0, builder.get(), &state);
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        ASSERT_EQ(task.m_Chunks.size(), 256u);

        // What was in the transmit line before must not survive anywhere.
        std::vector<std::uint8_t> tx(std::size_t(symbols) * 10 / 8 + 16, 0x5A);
        // A byte eight past the line's end. Writing may spill a little into the slack behind the
        // last symbol, but it must not reach this far, where the next line of a real ring could
        // lie.
        const std::uint8_t guard = tx[std::size_t(symbols) * 10 / 8 + 8];
        CnvLine line;
        line.SourceLine = 7;
        line.HasHanc = 1;
        // No end mark is set and 255 chunks are still free, so the task is not complete; running
        // it anyway must build the line it has.
        EXPECT_FALSE(task.AddLine(line, tx.data(), symbols));
        const PxCnvTaskResult r = task.Run();
        EXPECT_EQ(task.m_LastBuild, c.expected);
        // The builder is told the source line through the state, also when it then fails. For the
        // short buffer the field is compared with itself, so nothing is demanded of it in that
        // case.
        EXPECT_EQ(state.m_Line, ZqSuccess(c.expected) || c.build != ZQAPI_OK ? 7 : state.m_Line);
        // A line that could not be built still counts as delivered, because it goes out as
        // blanking.
        EXPECT_EQ(r.first.destLines, 1);
        const std::int32_t kept = ZqSuccess(c.expected) ? end : 0;
        for (std::int32_t j = 0; j < symbols; ++j) {
            // Blanking keeps its place in the line whatever the end: after 13 symbols it goes on
            // with 0x040 at symbol 13, not with a fresh 0x200. After a failure the whole line is
            // blanking, including its timing references.
            const std::uint16_t want = j < kept ? Expected(hd, j) : (j % 2 == 0 ? 0x200 : 0x040);
            ASSERT_EQ(Symbol10(tx, std::size_t(j)), want) << j;
        }
        EXPECT_EQ(tx[std::size_t(symbols) * 10 / 8 + 8], guard);
        // The script is given only what the builder wrote.
        const auto& in = task.m_Chunks[0].m_Run.inputs[0];
        // The count is per stream in HD, so 22 symbols kept are 11 in the input. With nothing to
        // keep, the input has no lines at all and the script has nothing to convert.
        if (kept > 0)
            EXPECT_EQ(in.numSymbols, hd ? kept / 2 : kept);
        else
            EXPECT_EQ(in.numLines, 0);
    }
}

TEST(MxPostProcTasks, AHancLineIsTheLinkBuildersLine)
{
    // A line with audio packets, built by the task into a transmit line and by the same builder
    // into plain words: the same symbols, the EAV in front and the SAV at the end.
    for (const std::int32_t code : {67, 89}) {
        SCOPED_TRACE(code);
        MxRowConfig row;
        row.m_AudioEnable = true;
        MxFrameData data;
        data.m_VidStd.Init(ZqVideoStandard{code, 0}, -1);
        data.m_RowConfig = &row;
        data.AllocateAudio(1, 4096);
        data.AllocateWordStore(1 << 16);
        MxAudioServiceInfo service;
        service.m_Enabled = true;
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            ZqMxAudioChannel& channel = data.m_AudioChannels[std::size_t(ch)];
            // Each channel gets its own sequence. The largest value, 1919 * 7919 + 104729 =
            // 15301290, is below 2^24, so the shift by eight loses no bits.
            for (std::int32_t i = 0; i < 1920; ++i)
                channel.m_Buffer[i] = std::uint32_t(i * 7919 + ch * 104729) << 8;
            channel.m_SampleCount = 1920;
            channel.m_Status.m_StatusBytes.fill(0);
            channel.m_Status.m_StatusBytes[0] = 0x81;
            channel.m_Status.m_StatusBytes[2] = 0x34;
            // The last status byte is the CRC over the 23 before it, so it has to be computed
            // after those are set.
            channel.m_Status.m_StatusBytes[23] = MxCrc8(channel.m_Status.m_StatusBytes.data(), 23);
            channel.m_Status.m_Valid = true;
            service.m_Channels.push_back(ch);
        }
        data.m_AudioServices.push_back(service);
        const MxFramePropsSdi& t = data.m_VidStd.m_FrameProps;
        const bool hd = !t.IsSd();
        const std::int32_t symbols = t.GetNumHancSyms(true);
        // Task and reference each have their own buffer, builder and state. Sharing a state would
        // let one build affect the other and the comparison would prove nothing.
        HancBuf buf(data.m_VidStd), refBuf(data.m_VidStd);
        const auto builder = MxAncBuilder::Create(t);
        const auto refBuilder = MxAncBuilder::Create(t);
        MxAncBuildContext state, ref;
        ASSERT_EQ(MxAncBuildContext::BindToFrame(state, data, *buf.b), ZQAPI_OK);
        ASSERT_EQ(MxAncBuildContext::BindToFrame(ref, data, *refBuf.b), ZQAPI_OK);
        ASSERT_EQ(builder->PrepareAudio(state), ZQAPI_OK);
        ASSERT_EQ(refBuilder->PrepareAudio(ref), ZQAPI_OK);

        PxCnvTaskHanc task(AncScript(t, true), 0, builder.get(), &state);
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        const std::int32_t perStream = hd ? symbols / 2 : symbols;
        std::vector<std::uint16_t> y(static_cast<std::size_t>(perStream)), c(static_cast<std::size_t>(perStream));
        std::vector<std::vector<std::uint8_t>> tx(3, std::vector<std::uint8_t>(std::size_t(symbols) * 10 / 8 + 16, 0));
        CnvLine lines[3];
        std::size_t packets = 0;
        // Three lines in a row go into one task, and the reference below builds the same numbers
        // in the same order, so anything the state carries from line to line develops alike on
        // both sides.
        for (std::int32_t k = 0; k < 3; ++k) {
            lines[k].SourceLine = 30 + k;
            task.AddLine(lines[k], tx[std::size_t(k)].data(), symbols);
        }
        task.Run();
        EXPECT_EQ(task.m_LastBuild, ZQAPI_OK);
        for (std::int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            ref.m_Line = 30 + k;
            // Set again for each line because BuildLine overwrites it with the number of words
            // written. It counts both streams together.
            std::int32_t words = symbols;
            ASSERT_EQ(refBuilder->BuildLine(ref, y.data(), hd ? c.data() : nullptr, words, false), ZQAPI_OK);
            ASSERT_EQ(words, symbols);
            for (std::int32_t j = 0; j < symbols; ++j) {
                const std::uint16_t want = hd ? (j % 2 == 0 ? c : y)[std::size_t(j / 2)] : y[std::size_t(j)];
                ASSERT_EQ(Symbol10(tx[std::size_t(k)], std::size_t(j)), want) << j;
            }
            EXPECT_EQ(Symbol10(tx[std::size_t(k)], 0), 0x3FF);
            EXPECT_EQ(Symbol10(tx[std::size_t(k)], std::size_t(symbols - 1)), t.GetTrsXyzWord(30 + k, 0));
            const std::vector<std::uint16_t>& audio = hd ? c : y;
            // Counts the ancillary headers 0x000, 0x3FF, 0x3FF in the stream that carries the
            // audio: chroma in HD, the single stream in SD. Without this the comparison could pass
            // on lines that hold no packets at all.
            for (std::int32_t i = 0; i + 2 < perStream; ++i)
                packets += audio[std::size_t(i)] == 0 && audio[std::size_t(i) + 1] == 0x3FF && audio[std::size_t(i) + 2] == 0x3FF;
        }
        EXPECT_GT(packets, 0u);  // the lines carry audio
    }
}

TEST(MxPostProcTasks, AncTasksCompleteAtTheirEnds)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        std::uint8_t lastOfField0, lastOfField1, lastOfFrame1, lastVbi1;
        bool complete;
    };
    const Case cases[] = {
        {"HANC mid field", kHanc, 0, 0, 0, 0, false},
        {"HANC field end of the pair", kHanc, 0, 1, 0, 0, true},
        {"HANC first line of a pair at a field end", kHanc, 1, 0, 0, 0, false},
        {"HANC frame end", kHanc, 0, 0, 1, 0, true},
        {"HANC ignores the blanking end", kHanc, 0, 0, 0, 1, false},
        {"VANC blanking end", kVanc, 0, 0, 0, 1, true},
        {"VANC frame end", kVanc, 0, 0, 1, 0, true},
        {"VANC ignores a field end", kVanc, 0, 1, 0, 0, false},
    };
    const MxVidStdPropsSdi vs(ZqVideoStandard{89, 0}, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No builder and no state are needed, as only AddLine is called. It decides from the
        // line's marks whether the task is complete; for the field end it is the mark at index 1
        // that counts, the one at index 0 alone does not complete a HANC task.
        PxCnvTaskAnc task(c.kind, AncScript(vs.m_FrameProps, c.kind == kHanc), 0, nullptr, nullptr);
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        CnvLine line;
        line.LastOfField[0] = c.lastOfField0;
        line.LastOfField[1] = c.lastOfField1;
        line.LastOfFrame[1] = c.lastOfFrame1;
        line.LastVbi[1] = c.lastVbi1;
        std::uint8_t tx[16];
        EXPECT_EQ(task.AddLine(line, tx, 8), c.complete);
        EXPECT_EQ(task.m_ChunksInUse, 1);
    }
    // Every chunk in use completes a task, and a full task takes no more lines.
    PxCnvTaskAnc task(kHanc, AncScript(vs.m_FrameProps, true), 0, nullptr, nullptr);
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
    CnvLine line;
    std::uint8_t tx[16];
    // With one line per chunk, 255 lines leave one chunk free and the 256th fills it and completes
    // the task. A further line is reported as complete too but not stored, so the count stays at
    // 256.
    for (int i = 0; i < 255; ++i)
        ASSERT_FALSE(task.AddLine(line, tx, 8)) << i;
    EXPECT_TRUE(task.AddLine(line, tx, 8));
    EXPECT_TRUE(task.AddLine(line, tx, 8));
    EXPECT_EQ(task.m_ChunksInUse, 256);
    // Reset makes the chunks usable again without another Init.
    task.Reset();
    EXPECT_EQ(task.m_ChunksInUse, 0);
}

TEST(MxPostProcTasks, ARawVbiVancLineComesFromTheFramesEntry)
{
    struct Case {
        const char* name;
        std::int32_t standard;
        bool listed, present;
        std::int32_t entryShortBy;
        bool fromEntry;
    };
    // The entry is used only if the line is marked, the entry is flagged as present, it is long
    // enough and the line has a single stream. The other rows each break one of these conditions
    // and must fall back to the builder.
    const Case cases[] = {
        {"listed and present", 89, true, true, 0, true},
        {"listed, not present", 89, true, false, 0, false},
        {"not listed", 89, false, true, 0, false},
        {"entry shorter than the line", 89, true, true, 2, false},
        // One run of words cannot stand in for a line of two streams.
        {"two-stream line", 67, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCollection collection;
        TestFrame frame(collection, c.standard);
        const MxFramePropsSdi& t = frame.m_VidStd.m_FrameProps;
        const bool hd = !t.IsSd();
        const std::int32_t symbols = t.GetNumVideoSyms();
        auto* commonData = new MxFrame::CommonData(&frame);
        MxCommonData& common = *commonData;
        frame.m_CommonData = commonData;
        std::vector<std::uint16_t> words(static_cast<std::size_t>(symbols));
        // A pattern unlike the builder's: it starts 0x005, 0x02A, 0x04F, while the builder's
        // streams start at 0x0AA and 0x155, so the source of a line can be told from its symbols.
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = std::uint16_t((i * 37 + 5) & 0x3FF);
        MxAncLineEntry entry;
        entry.m_Data = reinterpret_cast<const std::uint8_t*>(words.data());
        entry.m_PxFmt = MX_PXFMT_UYVY16;
        entry.m_Line = 20;
        entry.m_WordsPerLine = symbols - c.entryShortBy;
        entry.m_LineBytes = entry.m_WordsPerLine * 2;
        // The two lists run in parallel: the flag at an index tells whether the entry at the same
        // index of the map is there.
        common.m_RawVbiMap.push_back({20, entry});
        common.m_RawVbiPresent.push_back(c.present);

        HancBuf buf(frame.m_VidStd);  // room for a VANC line too (the task only needs its start)
        // A word takes two bytes. In HD the first plane holds just one of the two streams, so it
        // needs half the line's words.
        ASSERT_GE(buf.b->m_Planes[0].m_Size, symbols * 2 / (hd ? 2 : 1));
        std::unique_ptr<MxAncBuilder> built;
        std::int32_t* calls = nullptr;
        if (hd) {
            auto b = std::make_unique<EndingBuilder<MxHdAncBuilder>>(t, 40, ZQAPI_OK);
            // Taken before the builder is moved into the base pointer. The move hands over
            // ownership but leaves the object where it is, so the address stays good while `built`
            // lives.
            calls = &b->m_Calls;
            built = std::move(b);
        } else {
            auto b = std::make_unique<EndingBuilder<MxSdAncBuilder>>(t, 40, ZQAPI_OK);
            calls = &b->m_Calls;
            built = std::move(b);
        }
        MxAncBuildContext state;
        state.m_Initialised = true;
        state.m_DataBuf = buf.b;
        PxCnvTaskVanc task(AncScript(t, false), 0, built.get(), &state);
        ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
        task.SetFrame(&frame);
        std::vector<std::uint8_t> tx(std::size_t(symbols) * 10 / 8 + 16, 0x5A);
        CnvLine line;
        line.SourceLine = 20;
        line.IsVbi = 1;
        line.IsRawVbi = c.listed;
        task.AddLine(line, tx.data(), symbols);
        task.Run();
        // Detached and released before the symbol checks, because a failing ASSERT_EQ leaves the
        // test at once. The transmit line is already complete and does not need the frame's data
        // any more.
        frame.m_CommonData = nullptr;
        commonData->Release();
        EXPECT_EQ(*calls, c.fromEntry ? 0 : 1);
        for (std::int32_t j = 0; j < symbols; ++j) {
            const std::uint16_t want = c.fromEntry ? words[std::size_t(j)]
                                       : j < 40    ? Expected(hd, j)
                                                   : (j % 2 == 0 ? 0x200 : 0x040);
            ASSERT_EQ(Symbol10(tx, std::size_t(j)), want) << j;
        }
    }
}

TEST(MxPostProcTasks, AnHdVancLineCarriesItsPacketAndBlankingAfterIt)
{
    // The builder writes the line's packet and stops: the rest of the transmit line must be
    // blanking, not whatever the buffer and the line held before.
    MxRowConfig row;
    row.m_AncEnable = true;
    MxFrameData data;
    data.m_VidStd.Init(ZqVideoStandard{67, 0}, -1);
    data.m_RowConfig = &row;
    data.AllocateAudio(1, 4096);
    data.AllocateWordStore(1 << 16);
    // The lower eight bits are the data; bit 8 is even parity over them and bit 9 its inverse. So
    // 0x01 becomes 0x101, while 0x03, with two bits set, becomes 0x203.
    const std::uint16_t user[3] = {0x101, 0x102, 0x203};
    ZqMxAncPacket packet;
    packet.m_Did = 0x61;
    packet.m_Sdid = 0x02;
    packet.m_DataCount = 3;
    packet.m_UserWords = user;
    packet.m_LineNumber = 15;
    ASSERT_EQ(data.m_Toc[0].AddPacket(packet, 4, 2, data.m_WordStore), ZQAPI_OK);  // luma stream
    const MxFramePropsSdi& t = data.m_VidStd.m_FrameProps;
    const std::vector<ZqMxVancProps> pieces = data.m_VidStd.GetVancProps(MX_PXFMT_YUV422P2_16);
    ASSERT_FALSE(pieces.empty());
    MxDataBufAnc* vanc = new MxDataBufAnc();
    ASSERT_EQ(vanc->InitVanc(pieces[0], 0), ZQAPI_OK);
    std::vector<std::uint8_t> memory(std::size_t(vanc->m_RequiredSize), 0xA5);  // stale words
    ASSERT_EQ(vanc->AttachMemory(memory.data(), std::int64_t(memory.size())), ZQAPI_OK);
    const auto builder = MxAncBuilder::Create(t);
    MxAncBuildContext state;
    ASSERT_EQ(MxAncBuildContext::BindToFrame(state, data, *vanc), ZQAPI_OK);

    PxCnvTaskVanc task(AncScript(t, false), 0, builder.get(), &state);
    ASSERT_EQ(task.Init(256, false), ZQAPI_OK);
    const std::int32_t symbols = t.GetNumVideoSyms();
    std::vector<std::uint8_t> tx(std::size_t(symbols) * 10 / 8 + 16, 0x5A);
    CnvLine line;
    line.SourceLine = 15;
    line.IsVbi = 1;
    task.AddLine(line, tx.data(), symbols);
    task.Run();
    EXPECT_EQ(task.m_LastBuild, ZQAPI_OK);
    // Only the packet went through the script: 11 words a stream at most.
    EXPECT_LE(task.m_Chunks[0].m_Run.inputs[0].numSymbols, 11);
    // An upper bound alone would also be met by a script that was given nothing, so the packet
    // must have gone through.
    EXPECT_GT(task.m_Chunks[0].m_Run.inputs[0].numSymbols, 0);

    std::vector<std::uint16_t> y(static_cast<std::size_t>(symbols / 2)), c(static_cast<std::size_t>(symbols / 2));
    for (std::int32_t j = 0; j < symbols; ++j)
        (j % 2 == 0 ? c : y)[std::size_t(j / 2)] = Symbol10(tx, std::size_t(j));
    // Behind the one packet (7 + 3 words plus the checksum) each stream holds only blanking.
    std::int32_t blanking = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
        blanking += (y[i] == 0x040 && c[i] == 0x200) ? 1 : 0;
    EXPECT_GE(blanking, symbols / 2 - 11);
    // The count above does not say where the blanking is; this loop requires it at each position
    // from word 11 to the end of both streams.
    for (std::size_t i = 11; i < y.size(); ++i) {
        ASSERT_EQ(y[i], 0x040) << i;
        ASSERT_EQ(c[i], 0x200) << i;
    }

    // The packet's words (its checksum is the placeholder the hardware fills in).
    std::int32_t found = 0;
    // The packet may stand in either stream but has to start at its first word, and the count must
    // be exactly one, so a copy in the other stream fails too. The comparisons mask out the two
    // parity bits.
    for (const std::vector<std::uint16_t>* stream : {&y, &c}) {
        const std::vector<std::uint16_t>& w = *stream;
        if (w[0] != 0x000 || w[1] != 0x3FF || w[2] != 0x3FF)
            continue;
        ++found;
        EXPECT_EQ(w[3] & 0xFF, 0x61);
        EXPECT_EQ(w[4] & 0xFF, 0x02);
        EXPECT_EQ(w[5] & 0xFF, 3);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(w[6 + k] & 0xFF, user[k] & 0xFF) << k;
    }
    EXPECT_EQ(found, 1);
    vanc->Release();
}

}  // namespace MxPostProcTasksTestLocal
