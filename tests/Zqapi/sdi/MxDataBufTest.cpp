// The matrix data buffers: use records, the sizes of ancillary, audio and video buffers, where a
// packed line begins, two fields sharing one memory line by line, and the reference a field-2
// buffer holds on its partner.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/sdi/MxDataBuf.h"

namespace MxDataBufTestLocal {

using namespace Zqapi;

namespace {

// Hands out aligned blocks it owns; can be told to have nothing.
class TestMemory : public MxFrameMemorySource {
public:
    void* Allocate(std::int64_t bytes, std::int32_t alignment) override
    {
        m_LastBytes = bytes;
        if (m_Empty || bytes <= 0)
            return nullptr;
        m_Blocks.emplace_back(new std::uint8_t[std::size_t(bytes + alignment)]);
        auto at = reinterpret_cast<std::uintptr_t>(m_Blocks.back().get());
        at = (at + std::uintptr_t(alignment) - 1) / std::uintptr_t(alignment) * std::uintptr_t(alignment);
        return reinterpret_cast<void*>(at);
    }
    bool m_Empty = false;
    std::int64_t m_LastBytes = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_Blocks;
};

// Buffers are reference counted; the tests give them back the way a holder does.
template <class T>
struct Held {
    Held() : p(new T()) {}
    explicit Held(T* t) : p(t) {}
    ~Held()
    {
        if (p != nullptr)
            p->Release();
    }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    T* p;
};

ZqMxVancProps VancPiece(std::int32_t format, std::int32_t width, std::int32_t lines, std::int32_t first)
{
    ZqMxVancProps v;
    EXPECT_TRUE(v.Init(format, width, lines, first));
    return v;
}

MxDataBufVideo* NewVideo(std::int32_t field, const ZqMxVideoProps& props, std::int32_t format,
                         std::int32_t lineAlignment, std::int32_t fieldLines)
{
    auto* buf = new MxDataBufVideo(field, nullptr, -1);
    MxVideoBufSettings s;
    s.m_StartLine1 = 1;
    s.m_NumLines1 = fieldLines;
    s.m_StartLine2 = 1;
    s.m_NumLines2 = fieldLines;
    s.m_LineAlignment = lineAlignment;
    s.m_PxFmt = format;
    EXPECT_EQ(buf->Init(s, props), ZQAPI_OK);
    return buf;
}

}  // namespace

TEST(MxDataBuf, UseRecordsRefuseConflictingParts)
{
    struct Case {
        std::vector<MxDataBufUse> before;  // {value, sub-index, kind}
        std::int32_t kind, subIndex;
        bool accepted;
    };
    const Case cases[] = {
        {{}, 1, -1, true},
        {{}, 2, -1, true},
        {{{7, 3, 2}}, 1, -1, false},   // whole after a part: the new use names no part
        {{{7, 3, 2}}, 1, 5, true},
        {{{7, -1, 2}}, 1, 5, false},   // the recorded part names none
        {{{7, 3, 2}}, 2, -1, false},
        {{{7, 3, 1}}, 2, -1, false},
        {{{7, -1, 1}}, 2, 4, false},
        {{{7, 3, 1}}, 2, 4, true},
        {{{7, -1, 1}}, 0, -1, true},   // kind 0 records nothing
    };
    for (const Case& c : cases) {
        Held<MxDataBufAnc> buf;
        buf->m_Uses = c.before;
        EXPECT_EQ(buf->AddUse(c.kind, 9, c.subIndex), c.accepted) << c.kind << " " << c.subIndex;
        const std::size_t expected = c.before.size() + ((c.accepted && c.kind != 0) ? 1 : 0);
        EXPECT_EQ(buf->m_Uses.size(), expected);
    }
}

TEST(MxDataBuf, AncSizesAndInitialisation)
{
    const ZqMxVancProps vanc = VancPiece(MX_PXFMT_UYVY16, 720, 10, 7);
    Held<MxDataBufAnc> source;
    ASSERT_EQ(source->InitVanc(vanc, 0), ZQAPI_OK);
    EXPECT_EQ(source->m_AncKind, 4);
    EXPECT_EQ(source->m_SymsPerLine, 1440);
    EXPECT_EQ(source->m_Planes[0].m_LineBytes, 720 * 2 * 2);
    EXPECT_EQ(source->m_Planes[0].m_ValidWords, 1440 * 10);
    EXPECT_EQ(source->m_RequiredSize, 2880 * 10);

    // Initialised once only, and the refusal changes nothing.
    EXPECT_EQ(source->InitFromPiece(VancPiece(MX_PXFMT_Y8, 100, 2, 1), 3), ZQAPI_E_INIT_ERROR);
    EXPECT_EQ(source->InitHanc(ZqMxHancProps{}, 3), ZQAPI_E_INIT_ERROR);
    EXPECT_EQ(source->m_AncKind, 4);
    EXPECT_EQ(source->m_NumLines, 10);
    EXPECT_EQ(source->m_LinkIndex, 0);

    // A compact 16-bit copy holds the lines as one run and four end words.
    Held<MxDataBufAnc> compact;
    ASSERT_EQ(compact->InitLike(*source, MX_PXFMT_UYVY16, true), ZQAPI_OK);
    EXPECT_EQ(compact->GetPlaneSize(0), MxBufLayout::GetLineNumBytes(MX_PXFMT_UYVY16, 0, 720 * 10 + 4, 32));
    EXPECT_EQ(compact->m_RequiredSize, 28832);
    // 8-bit luma takes one symbol per word: half the symbols of a line.
    Held<MxDataBufAnc> luma;
    ASSERT_EQ(luma->InitLike(*source, MX_PXFMT_Y8, false), ZQAPI_OK);
    EXPECT_EQ(luma->m_SymsPerLine, 720);
    EXPECT_EQ(luma->m_RequiredSize, 7200);
    EXPECT_TRUE(luma->IsSameArea(*source));

    Held<MxDataBufAnc> fresh, copy;
    EXPECT_EQ(copy->InitLike(*fresh, MX_PXFMT_UYVY16, false), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(copy->m_BufState, 0);
    EXPECT_FALSE(fresh->IsSameArea(*source));

    // Valid words are spread over the streams and bounded by the area.
    Held<MxDataBufAnc> two;
    ASSERT_EQ(two->InitVanc(VancPiece(MX_PXFMT_YUV422P2_16, 720, 10, 7), 0), ZQAPI_OK);
    ASSERT_EQ(two->m_NumPlanes, 2);
    two->SetValidSize(1000);
    EXPECT_EQ(two->GetValidSize(), 1000);
    two->SetValidSize(1 << 30);
    EXPECT_EQ(two->m_Planes[0].m_ValidWords, 1440 * 10 / 2);
}

TEST(MxDataBuf, AncMemoryIsPlacedStreamAfterStreamAndMustSuffice)
{
    Held<MxDataBufAnc> buf;
    ASSERT_EQ(buf->AttachMemory(nullptr, 0), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(buf->InitVanc(VancPiece(MX_PXFMT_YUV422P2_16, 720, 10, 7), 1), ZQAPI_OK);
    const std::int64_t need = buf->ComputeRequiredSize();
    ASSERT_EQ(need, buf->GetPlaneSize(0) + buf->GetPlaneSize(1));
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(need));
    EXPECT_EQ(buf->AttachMemory(memory.data(), need - 1), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(buf->m_Planes[0].m_Data, nullptr);
    ASSERT_EQ(buf->AttachMemory(memory.data(), need), ZQAPI_OK);
    EXPECT_EQ(buf->m_Planes[0].m_Data, memory.data());
    EXPECT_EQ(buf->m_Planes[1].m_Data, memory.data() + buf->GetPlaneSize(0));
    EXPECT_EQ(buf->AttachMemory(nullptr, 0), ZQAPI_OK);
    EXPECT_EQ(buf->m_Planes[1].m_Data, nullptr);
    EXPECT_EQ(buf->m_Planes[1].m_Size, 0);

    TestMemory source;
    ASSERT_EQ(buf->Allocate(source), ZQAPI_OK);
    EXPECT_EQ(buf->m_BufState, 2);
    EXPECT_EQ(source.m_LastBytes, need);
}

TEST(MxDataBuf, AncLineMapNumbersThePiecesLines)
{
    // Two blanking areas of a 625-line frame, 3 and 2 lines, held one after the other.
    const std::vector<ZqMxVancProps> pieces = {VancPiece(MX_PXFMT_UYVY16, 720, 3, 320),
                                               VancPiece(MX_PXFMT_UYVY16, 720, 2, 7)};
    Held<MxDataBufAnc> buf;
    ASSERT_EQ(buf->InitVanc(VancPiece(MX_PXFMT_UYVY16, 720, 5, 7), 0), ZQAPI_OK);
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(buf->m_RequiredSize));
    ASSERT_EQ(buf->AttachMemory(memory.data(), std::int64_t(memory.size())), ZQAPI_OK);

    const std::vector<MxAncLineEntry> map = buf->GetLineMap(pieces, {8, 321, 400, 320});
    ASSERT_EQ(map.size(), 3u);
    const std::int32_t lineBytes = 2880;
    struct Want {
        std::int32_t line, number;
    };
    const Want wants[] = {{8, 4}, {320, 0}, {321, 1}};  // ascending lines, numbered in list order
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map[i].m_Line, wants[i].line);
        EXPECT_EQ(map[i].m_Data, memory.data() + wants[i].number * lineBytes);
        EXPECT_EQ(map[i].m_LineBytes, lineBytes);
        EXPECT_EQ(map[i].m_WordsPerLine, 1440);
    }
    // Pieces that do not cover the buffer's lines, and a buffer of another format, map nothing.
    EXPECT_TRUE(buf->GetLineMap({pieces[0]}, {320}).empty());
    Held<MxDataBufAnc> luma;
    ASSERT_EQ(luma->InitLike(*buf, MX_PXFMT_Y8, false), ZQAPI_OK);
    EXPECT_TRUE(luma->GetLineMap(pieces, {320}).empty());
}

TEST(MxDataBuf, AudioNeedsTheLargestFrameOfItsCadence)
{
    std::int32_t fractional = -1, fifty = -1;
    for (std::int32_t code = 50; code <= 87; ++code) {
        const MxFramePropsSdi p(ZqVideoStandard{code, 0});
        if (!p.IsValid() || p.Is4k())
            continue;
        if (fractional < 0 && p.m_FrameRateNum == 30000 && p.m_FrameRateDen == 1001)
            fractional = code;
        if (fifty < 0 && p.m_FrameRateNum == 50 && p.m_FrameRateDen == 1)
            fifty = code;
    }
    ASSERT_GT(fractional, 0);
    ASSERT_GT(fifty, 0);
    struct Case {
        std::int32_t code;
        bool flag1;
        std::int32_t value1;
        std::int32_t required;
    };
    const Case cases[] = {
        {fifty, true, 1, 7680},       // 960 samples a frame at 50 frames
        {fifty, false, 0, 7680},
        {fifty, false, 1, 0},         // samples go elsewhere: no memory of its own
        {67, true, 1, 15360},         // 1920 at 25 frames
        {fractional, true, 1, 12832}, // 1602 samples in the largest frame of five, aligned to 32
    };
    for (const Case& c : cases) {
        Held<MxDataBufAudio> buf;
        MxAudioBufSettings s;
        s.m_Flag1 = c.flag1;
        s.m_Value1 = c.value1;
        ASSERT_EQ(buf->Init(5, s, MxFramePropsSdi(ZqVideoStandard{c.code, 0})), ZQAPI_OK);
        EXPECT_EQ(buf->m_RequiredSize, c.required) << c.code;
        EXPECT_EQ(buf->m_Channel->m_Index, 5);
    }

    ZqMxAudioChannel own;
    Held<MxDataBufAudio> buf(new MxDataBufAudio(&own));
    MxAudioBufSettings s;
    s.m_Flag1 = true;
    EXPECT_EQ(buf->Init(1, s, MxFramePropsSdi()), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(buf->Init(1, s, MxFramePropsSdi(ZqVideoStandard{fifty, 0})), ZQAPI_OK);
    EXPECT_EQ(buf->Init(1, s, MxFramePropsSdi(ZqVideoStandard{fifty, 0})), ZQAPI_E_INIT_ERROR);
    std::vector<std::uint8_t> memory(7680);
    EXPECT_EQ(buf->AttachMemory(memory.data(), 16), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(own.m_Buffer, nullptr);
    ASSERT_EQ(buf->AttachMemory(memory.data(), 7680), ZQAPI_OK);
    EXPECT_EQ(own.m_Capacity, 1920);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(own.m_Buffer), memory.data());
}

TEST(MxDataBuf, PackedLinesStartInsideTheirGroup)
{
    ZqMxVideoProps props;
    ASSERT_TRUE(props.InitGeometry(MX_PXFMT_V210, 1, 1280, 720, ZqRational32{50, 1}));
    Held<MxDataBufVideo> buf(NewVideo(1, props, MX_PXFMT_V210, -1, 720));
    const MxVideoBufPlane& plane = buf->m_Desc->m_Planes[0];
    EXPECT_EQ(plane.m_NumSymbols, 2560);
    EXPECT_EQ(plane.m_Stride, -1);  // 3416 bytes a line would give back 2562 symbols
    EXPECT_EQ(buf->m_ResClass, 2);

    TestMemory source;
    MxLineSegments segments;
    EXPECT_EQ(buf->GetLineSegments(0, segments), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(buf->Allocate(source), ZQAPI_OK);
    const std::uint8_t* base = plane.m_Data;
    struct Want {
        std::int32_t line, byte, offset;
    };
    const Want wants[] = {{0, 0, 0}, {1, 3412, 1}, {2, 6824, 2}, {3, 10240, 0}, {6, 20480, 0}};
    for (const Want& w : wants) {
        ASSERT_EQ(buf->GetLineSegments(w.line, segments), ZQAPI_OK);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].m_Data - base, w.byte) << w.line;
        EXPECT_EQ(segments[0].m_SymbolOffset, w.offset) << w.line;
        EXPECT_EQ(segments[0].m_NumSymbols, 2560);
    }
    // The last line's symbols end inside the buffer.
    ASSERT_EQ(buf->GetLineSegments(719, segments), ZQAPI_OK);
    const std::int64_t lastBits = (segments[0].m_SymbolOffset + 2560 + 2) / 3 * 32;
    EXPECT_LE(segments[0].m_Data - base + lastBits / 8, plane.m_Size);
    EXPECT_EQ(buf->GetLineSegments(720, segments), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(buf->GetLineSegments(-1, segments), ZQAPI_E_NOT_FOUND);
}

TEST(MxDataBuf, ChromaOfFourTwoZeroServesTwoLines)
{
    ZqMxVideoProps props;
    ASSERT_TRUE(props.InitGeometry(MX_PXFMT_YUV420P2_8, 1, 64, 9, ZqRational32{25, 1}));
    Held<MxDataBufVideo> buf(NewVideo(1, props, MX_PXFMT_YUV420P2_8, 16, 9));
    const MxVideoBufDesc& d = *buf->m_Desc;
    ASSERT_EQ(d.m_NumPlanes, 2);
    EXPECT_EQ(d.m_Planes[1].m_NumLines, 5);  // the odd last line keeps a chroma line
    TestMemory source;
    ASSERT_EQ(buf->Allocate(source), ZQAPI_OK);
    EXPECT_EQ(d.m_Planes[1].m_Data, d.m_Planes[0].m_Data + buf->GetPlaneSize(0));
    for (std::int32_t j = 0; j < 9; ++j) {
        MxLineSegments s;
        ASSERT_EQ(buf->GetLineSegments(j, s), ZQAPI_OK);
        EXPECT_EQ(s[0].m_Data, d.m_Planes[0].m_Data + j * d.m_Planes[0].m_Stride);
        EXPECT_EQ(s[1].m_Data, d.m_Planes[1].m_Data + (j / 2) * d.m_Planes[1].m_Stride);
    }
    ASSERT_EQ(d.m_Lines.size(), 9u);
    EXPECT_EQ(d.m_Lines[4]->at(1).m_Data, d.m_Planes[1].m_Data + 2 * d.m_Planes[1].m_Stride);
}

TEST(MxDataBuf, InterleavedFieldsShareOneMemory)
{
    ZqMxVideoProps props;
    ASSERT_TRUE(props.InitGeometry(MX_PXFMT_UYVY16, 2, 1920, 1080, ZqRational32{25, 1}));
    auto* a = NewVideo(1, props, MX_PXFMT_UYVY16, 16, 540);
    Held<MxDataBufVideo> b(NewVideo(2, props, MX_PXFMT_UYVY16, 16, 540));
    const std::int32_t s = 1920 * 4;
    ASSERT_EQ(a->m_Desc->m_Planes[0].m_Stride, s);

    TestMemory source;
    ASSERT_EQ(a->LinkFields(source, *b, true), ZQAPI_OK);
    EXPECT_EQ(source.m_LastBytes, std::int64_t(2) * s * 540 + s);
    EXPECT_EQ(a->m_Desc->m_Planes[0].m_Stride, 2 * s);
    EXPECT_EQ(b->m_Desc->m_Planes[0].m_Stride, 2 * s);
    EXPECT_EQ(a->m_BufState, 2);
    EXPECT_EQ(b->m_BufState, 2);
    EXPECT_EQ(a->GetRefCount(), 2);  // the partner's reference

    const std::uint8_t* base = a->m_Desc->m_Planes[0].m_Data;
    MxLineSegments la, lb;
    for (std::int32_t j : {0, 1, 539}) {
        ASSERT_EQ(a->GetLineSegments(j, la), ZQAPI_OK);
        ASSERT_EQ(b->GetLineSegments(j, lb), ZQAPI_OK);
        EXPECT_EQ(la[0].m_Data - base, std::int64_t(2) * j * s);
        EXPECT_EQ(lb[0].m_Data - base, std::int64_t(2) * j * s + s);
    }
    // The last line of field 2 ends inside the memory.
    EXPECT_LE(lb[0].m_Data - base + s, source.m_LastBytes);

    MxVideoBufDesc frame;
    a->GetFrameDesc(frame, *b);
    EXPECT_EQ(frame.m_NumLines, 1080);
    EXPECT_EQ(frame.m_Planes[0].m_Stride, s);
    EXPECT_EQ(frame.m_Planes[0].m_NumLines, 1080);
    ASSERT_EQ(frame.m_Lines.size(), 1080u);
    for (std::size_t k = 0; k < 1080; ++k)
        EXPECT_EQ(frame.m_Lines[k]->at(0).m_Data - base, std::int64_t(k) * s) << k;

    // Unlinked fields give the default descriptor.
    Held<MxDataBufVideo> other(NewVideo(2, props, MX_PXFMT_UYVY16, 16, 540));
    a->GetFrameDesc(frame, *other);
    EXPECT_EQ(frame.m_PxFmt, -1);
    EXPECT_TRUE(frame.m_Lines.empty());

    // Field 1 lives as long as field 2 holds it.
    a->Release();
    EXPECT_EQ(a->GetRefCount(), 1);
    MxVideoBufDesc again;
    b->m_Partner->GetFrameDesc(again, *b);
    EXPECT_EQ(again.m_NumLines, 1080);
}

TEST(MxDataBuf, FieldsOneAfterTheOther)
{
    ZqMxVideoProps props;
    ASSERT_TRUE(props.InitGeometry(MX_PXFMT_UYVY8, 2, 720, 576, ZqRational32{25, 1}));
    Held<MxDataBufVideo> a(NewVideo(1, props, MX_PXFMT_UYVY8, 16, 288));
    Held<MxDataBufVideo> b(NewVideo(2, props, MX_PXFMT_UYVY8, 16, 288));
    EXPECT_EQ(a->m_ResClass, 1);
    TestMemory source;
    ASSERT_EQ(a->LinkFields(source, *b, false), ZQAPI_OK);
    EXPECT_EQ(source.m_LastBytes, std::int64_t(2) * 1440 * 288);
    EXPECT_EQ(b->m_Desc->m_Planes[0].m_Data, a->m_Desc->m_Planes[0].m_Data + a->m_RequiredSize);
    EXPECT_EQ(b->m_Desc->m_Planes[0].m_Stride, 1440);
    // A linked field 2 has its memory: a second link is refused and keeps the first partner.
    Held<MxDataBufVideo> c(NewVideo(1, props, MX_PXFMT_UYVY8, 16, 288));
    EXPECT_EQ(c->LinkFields(source, *b, false), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(b->m_Partner, a.p);
    EXPECT_EQ(c->GetRefCount(), 1);

    // Giving up the partner for memory of its own gives back the reference.
    ASSERT_EQ(a->GetRefCount(), 2);
    b->m_BufState = 1;
    ASSERT_EQ(b->AllocateReset(source), ZQAPI_OK);
    EXPECT_EQ(b->m_Partner, nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(MxDataBuf, FailedLinksLeaveTheFieldsAsTheyWere)
{
    ZqMxVideoProps props;
    ASSERT_TRUE(props.InitGeometry(MX_PXFMT_UYVY16, 2, 1920, 1080, ZqRational32{25, 1}));
    ZqMxVideoProps narrow;
    ASSERT_TRUE(narrow.InitGeometry(MX_PXFMT_UYVY16, 2, 1280, 1080, ZqRational32{25, 1}));
    struct Case {
        const char* what;
        std::int32_t fieldA, fieldB;
        const ZqMxVideoProps* propsB;
        std::int32_t formatB;
        bool initB, emptyMemory;
        ZQAPI_RESULT result;
    };
    const Case cases[] = {
        {"field 2 not initialised", 1, 2, &props, MX_PXFMT_UYVY16, false, false, ZQAPI_E_NOT_INITIALIZED},
        {"two first fields", 1, 1, &props, MX_PXFMT_UYVY16, true, false, ZQAPI_E_INVALID_FIELD},
        {"other format", 1, 2, &props, MX_PXFMT_UYVY8, true, false, ZQAPI_E_INVALID_BUF},
        {"other stride", 1, 2, &narrow, MX_PXFMT_UYVY16, true, false, ZQAPI_E_INVALID_BUF},
        {"no memory", 1, 2, &props, MX_PXFMT_UYVY16, true, true, ZQAPI_E_OUT_OF_MEM},
    };
    EXPECT_STREQ(ZqResultToString(ZQAPI_E_INVALID_FIELD), "ZQAPI_E_INVALID_FIELD");
    for (const Case& c : cases) {
        for (bool interleave : {false, true}) {
            Held<MxDataBufVideo> a(NewVideo(c.fieldA, props, MX_PXFMT_UYVY16, 16, 540));
            Held<MxDataBufVideo> b(new MxDataBufVideo(c.fieldB, nullptr, -1));
            if (c.initB) {
                ZqMxVideoProps p8;
                ASSERT_TRUE(p8.InitGeometry(c.formatB, 2, c.propsB->width, 1080, ZqRational32{25, 1}));
                MxVideoBufSettings s;
                s.m_NumLines1 = s.m_NumLines2 = 540;
                s.m_LineAlignment = 16;
                s.m_PxFmt = c.formatB;
                ASSERT_EQ(b->Init(s, c.formatB == MX_PXFMT_UYVY16 ? *c.propsB : p8), ZQAPI_OK);
            }
            const std::int32_t strideA = a->m_Desc->m_Planes[0].m_Stride;
            const std::int32_t strideB = b->m_Desc->m_Planes[0].m_Stride;
            const std::int32_t requiredA = a->m_RequiredSize;
            TestMemory source;
            source.m_Empty = c.emptyMemory;
            EXPECT_EQ(a->LinkFields(source, *b, interleave), c.result) << c.what;
            EXPECT_EQ(a->m_Desc->m_Planes[0].m_Stride, strideA) << c.what;
            EXPECT_EQ(b->m_Desc->m_Planes[0].m_Stride, strideB) << c.what;
            EXPECT_EQ(a->m_RequiredSize, requiredA) << c.what;
            EXPECT_EQ(b->m_Partner, nullptr) << c.what;
            EXPECT_EQ(a->GetRefCount(), 1) << c.what;
        }
    }
}

// Raw SDI buffers of a 1080-line frame (2640 samples of two symbols a line): the format code from
// the word bits and ordering, one run or aligned lines, the size a transfer gives taking precedence.
TEST(MxDataBuf, RawSdiSizesFromTheirSettings)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    ASSERT_EQ(props.GetNumSymsPerLine(), 5280);
    struct Case {
        std::int32_t format, alignment;
        std::int32_t descFormat, lineBytes, bufAlignment;
        std::int64_t size;
    };
    const Case cases[] = {
        {0, -1, 0, -1, 32, 2640 * 1125 * 2},                      // 8-bit words, one run
        {1, -1, 1, -1, 32, (2640LL * 1125 * 20 + 7) / 8 + 24},    // 10-bit packed, up to 32 bytes
        {2, 64, 2, 10560, 64, 10560LL * 1125},                    // 16-bit, lines of 64-byte multiples
        {5, -1, 5, -1, 32, (2640LL * 1125 * 20 + 7) / 8 + 24},    // the second ordering
        {4, -1, 4, -1, 32, 2640 * 1125 * 2},                      // 8-bit, the second ordering
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Held<MxDataBufRawSdi> raw(new MxDataBufRawSdi(nullptr, 0));
        ASSERT_EQ(raw->Init({c.format, 1, 1125, c.alignment}, props, 1), ZQAPI_OK);
        EXPECT_EQ(raw->m_Desc->m_Format, c.descFormat);
        EXPECT_EQ(raw->m_Desc->m_LineBytes, c.lineBytes);
        EXPECT_EQ(raw->m_Desc->m_SamplesPerLine, 2640);
        EXPECT_EQ(raw->m_Alignment, c.bufAlignment);
        EXPECT_EQ(raw->GetSize(), c.size);
        EXPECT_EQ(raw->m_RequiredSize, c.size);
        EXPECT_EQ(raw->Init({c.format, 1, 1125, c.alignment}, props, 1), ZQAPI_E_INIT_ERROR);
    }
    Held<MxDataBufRawSdi> none(new MxDataBufRawSdi(nullptr, 0));
    EXPECT_EQ(none->Init({0, 1, 10, -1}, MxFramePropsSdi(), 1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(none->m_BufState, 0);

    // A transfer's own size; attached memory is described to a raw transfer only.
    MxRawSdiBufDesc desc;
    Held<MxDataBufRawSdi> part(new MxDataBufRawSdi(&desc, 0));
    MxRawSdiTrSettings tr;
    tr.m_WordBits = 128;
    tr.m_StartLine = 21;
    tr.m_NumLines = 540;
    tr.m_TransferSize = 4096;
    ASSERT_EQ(part->InitFromTrPars(tr, props, 1), ZQAPI_OK);
    EXPECT_EQ(part->m_RequiredSize, 4096);
    EXPECT_EQ(desc.m_Format, 2);
    ZqFrameBufTrParsRaw raw(0, nullptr, 0, 128, 21, 540);
    EXPECT_EQ(part->DescribeMemory(raw, false), ZQAPI_E_NOT_INITIALIZED);
    TestMemory memory;
    ASSERT_EQ(part->Allocate(memory), ZQAPI_OK);
    EXPECT_EQ(part->m_BufState, 2);
    ASSERT_EQ(part->DescribeMemory(raw, false), ZQAPI_OK);
    EXPECT_EQ(raw.m_pBuf, desc.m_Data);
    EXPECT_EQ(raw.m_BufSize, 2640 * 540 * 4);
    ZqFrameBufTrParsVideo video(0, nullptr, 0, 128, 21, 540);
    EXPECT_EQ(part->DescribeMemory(video, false), ZQAPI_E_INVALID_TYPE);

    Held<MxDataBufRawSdi> whole(new MxDataBufRawSdi(nullptr, 0));
    ASSERT_EQ(whole->Init({2, 1, 1125, -1}, props, 1), ZQAPI_OK);
    EXPECT_TRUE(part->IsInside(*whole));
    EXPECT_FALSE(whole->IsInside(*part));
}

// An ancillary buffer made for a transfer: the space's symbols a line, the pixel format of its
// words and streams, its size, and what it tells a transfer of its memory.
TEST(MxDataBuf, AncFromTransferParameters)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    struct Case {
        std::int32_t space, compact, format, split;
        std::int32_t pxFmt, planes, symsPerLine;
    };
    const Case cases[] = {
        {2, 1, 128, 0, 2, 1, 1440},        // HANC with timing references: EAV, HANC and SAV
        {4, 0, 128, 1, 12, 2, 3840},       // VANC in two 16-bit streams
        {4, 1, 64, 0, 1, 1, 3840 + 8},     // compact VANC, 10-bit packed: with the SAV
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pxFmt);
        Held<MxDataBufAnc> anc;
        const ZqFrameBufTrParsAnc2 tr(0, nullptr, 0, c.format, 9, 12, c.space, c.compact, c.split);
        ASSERT_EQ(anc->InitFromTrPars(tr, props, 1), ZQAPI_OK);
        EXPECT_EQ(anc->m_PxFmt, c.pxFmt);
        EXPECT_EQ(anc->m_NumPlanes, c.planes);
        EXPECT_EQ(anc->m_SymsPerLine, c.symsPerLine);
        EXPECT_EQ(anc->m_StartLine, 9);
        EXPECT_EQ(anc->m_NumLines, 12);
        EXPECT_EQ(anc->m_LinkIndex, 1);
        EXPECT_EQ(anc->m_RequiredSize, anc->ComputeRequiredSize());
        EXPECT_EQ(anc->InitFromTrPars(tr, props, 1), ZQAPI_E_INIT_ERROR);
    }
    // The transfer's sizes, when it gives them, are the need (here each stream's 12 lines of 1920
    // words and 64 bytes more).
    Held<MxDataBufAnc> sized;
    ASSERT_EQ(sized->InitFromTrPars(ZqFrameBufTrParsAnc2(0, nullptr, 46144, 128, 9, 12, 4, 0, 1, nullptr, 46144), props, 0),
              ZQAPI_OK);
    EXPECT_EQ(sized->m_RequiredSize, 92288);

    // Described to an ANC2 transfer: both streams and their sizes, or the valid words only.
    TestMemory memory;
    ASSERT_EQ(sized->Allocate(memory), ZQAPI_OK);
    ZqFrameBufTrParsAnc2 out(0, nullptr, 0, 128, 9, 12, 4);
    ASSERT_EQ(sized->DescribeMemory(out, false), ZQAPI_OK);
    EXPECT_EQ(out.m_pBuf, sized->m_Planes[0].m_Data);
    EXPECT_EQ(out.m_pBuf2, sized->m_Planes[1].m_Data);
    EXPECT_EQ(out.Split(), 1);
    EXPECT_EQ(out.m_BufSize, 46080);
    EXPECT_EQ(out.m_BufSize2, 46080);
    sized->SetValidSize(100);  // 50 words a stream
    ASSERT_EQ(sized->DescribeMemory(out, true), ZQAPI_OK);
    EXPECT_EQ(out.m_BufSize, 128);  // 100 bytes, rounded up to 32
    EXPECT_EQ(out.m_BufSize2, 0);
    ZqFrameBufTrParsRaw raw(0, nullptr, 0, 128, 1, 1);
    EXPECT_EQ(sized->DescribeMemory(raw, false), ZQAPI_E_INVALID_TYPE);
}

// A video buffer made for a transfer: the pixel format from the transfer's colour layout and
// sample width, the scaled size, the lines counted within the field, the pitch and the memory
// the lines need, on SD, HD and a 2160-line link.
TEST(MxDataBuf, VideoFromTransferParameters)
{
    struct Case {
        const char* name;
        std::int32_t vidStd, linkStd, field;
        std::int32_t dataFormat, startLine, numLines, scaling, stride, videoFormat;
        std::int32_t pxFmt, width, lines, firstLine, symbols, bits, planeStride, resClass;
    };
    const Case cases[] = {
        // 1080i50 field 1 from its first active line (21): 10-bit packed lines of 4800 bytes.
        {"hd 10-bit", 67, -1, 1, 64, 21, 540, 1, -1, 0, 1, 1920, 540, 1, 3840, 10, 4800, 2},
        // Field 2 (first active line 584) from its eleventh line, Y Cb Y Cr in a 4096-byte pitch.
        {"field 2 yuyv", 67, -1, 2, 32, 594, 100, 1, 4096, 3, 4, 1920, 100, 11, 3840, 8, 4096, 2},
        // 625 lines, luma alone (the matrix transfers ask 1, the frame buffer 4).
        {"sd luma 8", 89, -1, 1, 32, 23, 288, 1, -1, 1, 7, 720, 288, 1, 720, 8, 720, 1},
        {"sd luma 16", 89, -1, 2, 128, 336, 288, 1, -1, 4, 8, 720, 288, 1, 720, 16, 1440, 1},
        // Half and quarter size: the width, lines and symbols shrink with the scaling.
        {"hd half", 67, -1, 1, 32, 21, 540, 2, -1, 0, 0, 960, 270, 1, 1920, 8, 1920, 2},
        {"sd quarter 16", 89, -1, 2, 128, 336, 288, 3, -1, 0, 2, 180, 72, 1, 360, 16, 720, 1},
        // A link of a 2160-line picture is a 1080-line picture of its own.
        {"2160 link", 50, 0, 1, 64, 42, 1080, 1, -1, 0, 1, 1920, 1080, 1, 3840, 10, 4800, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MxVidStdPropsSdi standard(ZqVideoStandard{c.vidStd, 0}, c.linkStd);
        ASSERT_TRUE(standard.IsValid());
        Held<MxDataBufVideo> buf(new MxDataBufVideo(c.field, nullptr, -1));
        const ZqFrameBufTrParsVideo tr(0, nullptr, 0, c.dataFormat, c.startLine, c.numLines, c.field, c.scaling,
                                       c.stride, c.videoFormat);
        ASSERT_EQ(buf->InitFromTrPars(tr, standard), ZQAPI_OK);
        const MxVideoBufDesc& d = *buf->m_Desc;
        EXPECT_EQ(buf->m_BufState, 1);
        EXPECT_EQ(d.m_PxFmt, c.pxFmt);
        EXPECT_EQ(d.m_Scaling, c.scaling);
        EXPECT_EQ(d.m_Width, c.width);
        EXPECT_EQ(d.m_NumLines, c.lines);
        ASSERT_EQ(d.m_NumPlanes, 1);
        const MxVideoBufPlane& p = d.m_Planes[0];
        EXPECT_EQ(p.m_StartLine, c.firstLine);
        EXPECT_EQ(p.m_NumLines, c.lines);
        EXPECT_EQ(p.m_NumSymbols, c.symbols);
        EXPECT_EQ(p.m_BitsPerSymbol, c.bits);
        EXPECT_EQ(p.m_PlaneKind, c.pxFmt == 7 || c.pxFmt == 8 ? 26 : c.pxFmt);
        EXPECT_EQ(p.m_Stride, c.planeStride);
        EXPECT_EQ(buf->m_ResClass, c.resClass);
        const std::int64_t need = (std::int64_t(c.planeStride) * c.lines + 31) / 32 * 32;
        EXPECT_EQ(buf->m_RequiredSize, need);
        EXPECT_EQ(buf->InitFromTrPars(tr, standard), ZQAPI_E_INIT_ERROR);
    }
}

// The transfer's size is the need when it is more than the lines need, never less; transfers the
// buffer cannot describe leave it new.
TEST(MxDataBuf, VideoFromTransferParametersSizesAndRefusals)
{
    const MxVidStdPropsSdi hd(ZqVideoStandard{67, 0}, -1);
    const std::int64_t lines = 3840LL * 540;
    for (const std::int32_t given : {0, 4096, std::int32_t(lines), std::int32_t(lines) + 64}) {
        SCOPED_TRACE(given);
        Held<MxDataBufVideo> buf(new MxDataBufVideo(1, nullptr, -1));
        ASSERT_EQ(buf->InitFromTrPars(ZqFrameBufTrParsVideo(0, nullptr, given, 32, 21, 540), hd), ZQAPI_OK);
        EXPECT_EQ(buf->m_RequiredSize, std::max<std::int64_t>(given, lines));
    }

    struct Refusal {
        const char* name;
        std::int32_t vidStd, bufField, trField, dataFormat;
    };
    const Refusal refusals[] = {
        {"no standard", -1, 1, 1, 32},
        {"field 2 of a progressive standard", 72, 2, 2, 32},
        {"another field than the buffer's", 67, 1, 2, 32},
        {"10-bit words in the other bit order", 67, 1, 1, 256},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const MxVidStdPropsSdi standard(ZqVideoStandard{r.vidStd, 0}, -1);
        Held<MxDataBufVideo> buf(new MxDataBufVideo(r.bufField, nullptr, -1));
        EXPECT_EQ(buf->InitFromTrPars(ZqFrameBufTrParsVideo(0, nullptr, 0, r.dataFormat, 21, 100, r.trField), standard),
                  ZQAPI_E_NOT_INITIALIZED);
        EXPECT_EQ(buf->m_BufState, 0);
        EXPECT_EQ(buf->m_Desc->m_PxFmt, -1);
    }
}

// Packed 10-bit lines of a transfer without a stride lie 4800 bytes apart (3840 symbols of 10
// bits), not one byte a symbol.
TEST(MxDataBuf, PackedTenBitTransferLinesLieTheirBytesApart)
{
    const MxVidStdPropsSdi hd(ZqVideoStandard{67, 0}, -1);
    Held<MxDataBufVideo> buf(new MxDataBufVideo(1, nullptr, -1));
    ASSERT_EQ(buf->InitFromTrPars(ZqFrameBufTrParsVideo(0, nullptr, 0, 64, 21, 540), hd), ZQAPI_OK);
    TestMemory memory;
    ASSERT_EQ(buf->Allocate(memory), ZQAPI_OK);
    const std::uint8_t* base = buf->m_Desc->m_Planes[0].m_Data;
    for (const std::int32_t line : {0, 1, 2, 539}) {
        MxLineSegments segments;
        ASSERT_EQ(buf->GetLineSegments(line, segments), ZQAPI_OK);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].m_Data - base, std::int64_t(line) * 4800) << line;
        EXPECT_EQ(segments[0].m_SymbolOffset, 0);
        EXPECT_EQ(segments[0].m_NumSymbols, 3840);
    }
}

// Every kind of buffer describes its memory to a transfer of its own kind through the common
// operation, refuses the other kinds and says so before it has memory; an audio channel's
// samples go to no transfer.
TEST(MxDataBuf, EachKindDescribesItsMemoryToItsOwnTransfer)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    Held<MxDataBufRawSdi> raw(new MxDataBufRawSdi(nullptr, 0));
    MxRawSdiTrSettings rs;
    rs.m_WordBits = 128;
    rs.m_NumLines = 10;
    ASSERT_EQ(raw->InitFromTrPars(rs, props, 1), ZQAPI_OK);
    Held<MxDataBufVideo> video(new MxDataBufVideo(1, nullptr, -1));
    ASSERT_EQ(video->InitFromTrPars(ZqFrameBufTrParsVideo(0, nullptr, 0, 32, 21, 10), standard), ZQAPI_OK);
    Held<MxDataBufAnc> anc;
    ASSERT_EQ(anc->InitFromTrPars(ZqFrameBufTrParsAnc2(0, nullptr, 0, 128, 1, 10, 2, 1), props, 0), ZQAPI_OK);
    Held<MxDataBufAudio> audio;
    ASSERT_EQ(audio->Init(0, MxAudioBufSettings{0, true, false, 1, 0}, props), ZQAPI_OK);

    ZqFrameBufTrParsRaw trRaw(0, nullptr, 0, 128, 1, 10);
    ZqFrameBufTrParsVideo trVideo(0, nullptr, 0, 32, 21, 10);
    ZqFrameBufTrParsAnc2 trAnc(0, nullptr, 0, 128, 1, 10, 2, 1);
    // A record of the ancillary type that is not the ancillary record has no second stream.
    ZqFrameBufTrPars notAnc(ZQAPI_FBTR_ANC2, 0, nullptr, 0, 128, 1, 10, 2, 1, 0, 0);
    struct Kind {
        MxDataBuf* buf;
        ZqFrameBufTrPars* own;
    };
    const Kind kinds[] = {{raw.p, &trRaw}, {video.p, &trVideo}, {anc.p, &trAnc}};
    ZqFrameBufTrPars* all[] = {&trRaw, &trVideo, &trAnc, &notAnc};
    TestMemory memory;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.buf->m_BufType);
        MxDataBuf& b = *k.buf;
        EXPECT_EQ(b.DescribeMemory(*k.own, false), ZQAPI_E_NOT_INITIALIZED);
        ASSERT_EQ(b.Allocate(memory), ZQAPI_OK);
        for (ZqFrameBufTrPars* tr : all) {
            if (tr != k.own) {
                EXPECT_EQ(b.DescribeMemory(*tr, false), ZQAPI_E_INVALID_TYPE) << tr->m_TrType;
            }
        }
        k.own->m_pBuf = nullptr;
        k.own->m_BufSize = 0;
        ASSERT_EQ(b.DescribeMemory(*k.own, false), ZQAPI_OK);
        EXPECT_NE(k.own->m_pBuf, nullptr);
        EXPECT_GT(k.own->m_BufSize, 0);
        EXPECT_LE(k.own->m_BufSize, b.m_RequiredSize);
    }
    EXPECT_EQ(trRaw.m_pBuf, raw->m_Desc->m_Data);
    EXPECT_EQ(trVideo.m_pBuf, video->m_Desc->m_Planes[0].m_Data);
    EXPECT_EQ(trVideo.m_BufSize, 3840 * 10);
    EXPECT_EQ(trAnc.m_pBuf, anc->m_Planes[0].m_Data);

    MxDataBuf& a = *audio.p;
    ASSERT_EQ(a.Allocate(memory), ZQAPI_OK);
    for (ZqFrameBufTrPars* tr : all)
        EXPECT_EQ(a.DescribeMemory(*tr, false), ZQAPI_E_NOT_SUPPORTED);
}

}  // namespace MxDataBufTestLocal
