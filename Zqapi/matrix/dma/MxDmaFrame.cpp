// The DMA-based engine's frames, their data objects with the decode and encode graphs, the
// frame collections and the cache record they return to.

#include "Zqapi/matrix/dma/MxDmaFrame.h"

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxRaw4kSplit.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"
#include "Zqapi/matrix/actions/MxVbiActions.h"
#include "Zqapi/matrix/dma/MxAncActionSource.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <algorithm>
#include <new>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int32_t kFrameCode525 = 88;
constexpr std::int32_t kFrameCode625 = 89;

// Copies the row's window as it stands, so the row's defaults must have been applied before;
// InitDecode and InitEncode see to that.
MxVideoBufSettings FrameVideoSettings(const MxRowConfig& row)
{
    MxVideoBufSettings s;
    s.m_StartLine1 = row.m_Video.m_FirstLine1;
    s.m_NumLines1 = row.m_Video.m_NumLines1;
    s.m_StartLine2 = row.m_Video.m_FirstLine2;
    s.m_NumLines2 = row.m_Video.m_NumLines2;
    s.m_Scaling = std::int32_t(row.m_Video.m_Scaling);
    s.m_LineAlignment = row.m_Video.m_LineAlignment;
    // A negative buffer alignment counts as 0.
    s.m_MinAlignment = std::max(row.m_Video.m_BufferAlignment, 0);
    s.m_PxFmt = std::int32_t(row.m_Video.m_PixelFormat);
    return s;
}

// The row's video buffers over the public descriptors, with memory when `allocate`.
ZQAPI_RESULT FrameVideoBufs(MxFrameBuffers& data, MxFrameImpl& frame, const MxRowConfig& row, bool allocate)
{
    const ZqMxVideoProps piece = frame.m_VidStd.GetVideoProps(std::int32_t(row.m_Video.m_PixelFormat));
    const MxVideoBufSettings s = FrameVideoSettings(row);
    // A field without lines, and field 2 of a progressive picture, gets no buffer. Its slot is
    // left as it was, so users of m_Video test for null before they plan anything on it.
    for (std::int32_t field = 1; field <= 2; ++field) {
        const std::int32_t lines = field == 1 ? s.m_NumLines1 : s.m_NumLines2;
        if (lines == 0 || (field == 2 && !piece.IsInterlaced()))
            continue;
        auto* buf = new (std::nothrow) MxDataBufVideo(field, &frame.m_Video[field - 1], -1);
        if (buf == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        // The slot takes the buffer before Init, so the early returns below do not lose the
        // pointer.
        data.m_Video[field - 1] = buf;
        ZQAPI_RESULT r = buf->Init(s, piece);
        // The decode side passes false, because its plan decides later whether the buffer points
        // into the transfer or gets memory of its own. The encode side without input passes true,
        // since no decode plan runs to supply memory.
        if (ZqSuccess(r) && allocate)
            r = buf->AllocateReset(frame);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

// Two one-line buffers (fields 1 and 2) at a field's line `first` in a pixel format, with memory.
ZQAPI_RESULT FrameLineBufs(MxDataBufVideo*& field1, MxDataBufVideo*& field2, MxFrameImpl& frame, std::int32_t first,
                          std::int32_t format)
{
    const ZqMxVideoProps piece = frame.m_VidStd.GetVideoProps(format);
    MxVideoBufSettings s;
    s.m_StartLine1 = s.m_StartLine2 = first;
    s.m_NumLines1 = s.m_NumLines2 = 1;
    s.m_PxFmt = format;
    MxDataBufVideo** slots[2] = {&field1, &field2};
    for (std::int32_t field = 1; field <= 2; ++field) {
        // With a null descriptor the buffer is not tied to one of the frame's public video
        // descriptors, unlike the buffers of FrameVideoBufs.
        auto* buf = new (std::nothrow) MxDataBufVideo(field, nullptr, -1);
        if (buf == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        *slots[field - 1] = buf;
        ZQAPI_RESULT r = buf->Init(s, piece);
        if (ZqSuccess(r))
            r = buf->AllocateReset(frame);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

// Each list entry holds one reference to its action, given up here. Prerequisite vectors hold bare
// pointers into the same lists, so both must go out of use together.
void ReleaseActionLists(MxActionLists& lists)
{
    for (std::vector<MxAction*>& list : lists)
        for (MxAction*& a : list) {
            MxReleaseAction(a);
            a = nullptr;
        }
    lists.clear();
}

// The graph is built once per frame and run again each period. Clearing the done marks is what
// lets the same actions run for the next frame.
void ResetActionLists(MxActionLists& lists)
{
    for (std::vector<MxAction*>& list : lists)
        for (MxAction* a : list)
            a->ResetDone();
}

// Shares the source's memory when allowed (or when `copyShares` and the copy flag is set),
// otherwise memory of its own.
void EncShareOrAllocate(IMxFrame& frame, MxActionTf& tf, bool copyShares = false)
{
    // No use is registered here, unlike in the decode plan. A caller that loops a received buffer
    // through calls AddUse on it first.
    if (tf.CanShare() || (copyShares && (tf.m_Flags & MxActionTf::kCopy) != 0)) {
        tf.m_Shared = true;
        tf.ShareSrcMemory();
    } else {
        tf.m_Shared = false;
        (void)tf.AllocateBuf(frame);
    }
}

// Null means out of memory only. The result of CheckBuffers is dropped, so a pair that cannot be
// converted still enters the graph, and no prerequisite is set here.
MxActionTf* EncTransform(IMxFrame& frame, MxDataBuf* from, MxDataBuf* to)
{
    auto* tf = new (std::nothrow) MxActionTf;
    if (tf == nullptr)
        return nullptr;
    tf->SetSrcBuf(from);
    tf->SetBuf(to);
    (void)tf->CheckBuffers(frame);
    return tf;
}

// Stands in as the producer of a buffer that has neither a row source nor a received transfer to
// take its data from. Its memory is requested at once, so the callers do not pass it to
// EncShareOrAllocate.
MxActionInit* EncInit(IMxFrame& frame, MxDataBuf* buf)
{
    auto* init = new (std::nothrow) MxActionInit;
    if (init == nullptr)
        return nullptr;
    init->SetBuf(buf);
    (void)init->AllocateBuf(frame);
    return init;
}

// The first received transfer of the same channel whose buffer is of the type and passes `fits`.
template <class Fits>
MxActionDma* FindInputTransfer(const std::vector<MxActionDma*>& input, std::int32_t channel, std::int32_t type, Fits fits)
{
    // The first match in plan order wins. Without an input the list is empty, the result is null
    // and the callers fall back to an init action.
    for (MxActionDma* a : input)
        if (a->m_ChannelIndex == channel && a->m_Buf != nullptr && a->m_Buf->m_BufType == type && fits(*a->m_Buf))
            return a;
    return nullptr;
}

}  // namespace

// ---- Decode data ----

MxFrameImpl::DecData::~DecData() { ReleaseActionLists(m_ActionLists); }

void MxFrameImpl::DecData::ResetForPeriod() { ResetActionLists(m_ActionLists); }

// This signature brings no input stage to plan with, so BuildFrameData calls InitDecode instead.
ZQAPI_RESULT MxFrameImpl::DecData::Init(IMxFrame&, MxRowConfig&) { return ZQAPI_E_NOT_IMPLEMENTED; }

// Makes the row's buffers first and then has the input stage plan the actions that fill them. The
// frame's m_DecData must already point at this object, because PlanDecode finds the buffers
// through the frame and skips raw lines and video when that pointer is null.
ZQAPI_RESULT MxFrameImpl::DecData::InitDecode(MxFrameImpl& frame, MxRowConfig& row, MxPreProcess& input)
{
    m_Frame = &frame;
    if (!row.DefaultsApplied())
        row.ApplyDefaults(frame.m_VidStd);
    // At least one list exists even with no decode threads. The plan uses the first and the last:
    // with one thread they are the same list, with three the middle one stays empty.
    m_ActionLists.resize(std::size_t(std::max(input.NumDecodeThreads(), 1)));
    ZQAPI_RESULT r = ZQAPI_OK;
    // The buffers get a layout but no memory here; the transforms of the plan share the transfer's
    // memory or allocate.
    if (row.m_VideoEnable && ZqFailed(r = FrameVideoBufs(*this, frame, row, false)))
        return r;
    if (row.m_RawEnable) {
        m_RawSdi = new (std::nothrow) MxDataBufRawSdi(&frame.m_Raw, -1);
        if (m_RawSdi == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        const MxRawSdiSettings s{row.m_Raw.m_Format, row.m_Raw.m_FirstLine, row.m_Raw.m_NumLines,
                                 row.m_Raw.m_LineAlignment};
        if (ZqFailed(r = m_RawSdi->Init(s, frame.m_VidStd.m_FrameProps, frame.m_VidStd.GetNumPorts())))
            return r;
    }
    if (row.m_AncEnable) {
        const bool sd = frame.m_VidStd.m_FrameProps.IsSd();
        const bool wss = row.m_AncAll ? sd : row.m_Wss.m_Enable && sd;
        const bool line21 = row.m_AncAll ? frame.m_VidStd.IsVidStd(kFrameCode525)
                                         : row.m_Line21.m_Enable && frame.m_VidStd.IsVidStd(kFrameCode525);
        if (wss && ZqFailed(r = FrameLineBufs(m_LineBufs[0], m_LineBufs[1], frame, 1, MX_PXFMT_Y8)))
            return r;
        if (line21 && ZqFailed(r = FrameLineBufs(m_LineBufs[2], m_LineBufs[3], frame, 2, MX_PXFMT_Y8)))
            return r;
    }
    // Planning comes last because it takes the buffers made above from their slots and leaves out
    // whatever is null.
    return input.PlanDecode(frame, row, m_ActionLists);
}

// ---- Encode data ----

MxFrameImpl::EncData::~EncData() { ReleaseActionLists(m_ActionLists); }

void MxFrameImpl::EncData::ResetForPeriod() { ResetActionLists(m_ActionLists); }

ZQAPI_RESULT MxFrameImpl::EncData::Init(IMxFrame&, MxRowConfig&) { return ZQAPI_E_NOT_IMPLEMENTED; }

// Without an input the encode data owns fresh buffers with memory. Otherwise it encodes from the
// very buffers the decode graph fills, so the decode data has to be set up before the encode data.
ZQAPI_RESULT MxFrameImpl::EncData::InitVideoBufs(MxFrameImpl& frame, const MxRowConfig& row, std::int32_t kind)
{
    if (kind == MxFrameCollection::kKindNoInput)
        return FrameVideoBufs(*this, frame, row, true);
    const MxDecData* dec = frame.m_DecData;
    for (int i = 0; i < 2; ++i) {
        // Two data objects now hold the same buffer, so the encode side takes a reference of its
        // own. A slot the decode side left empty stays empty here.
        m_Video[i] = dec != nullptr ? dec->m_Video[i] : nullptr;
        if (m_Video[i] != nullptr)
            m_Video[i]->AddRef();
    }
    return ZQAPI_OK;
}

// Makes line buffers only for a service whose mode is 0 and whose standard matches. For the rest
// the slots stay null, and InitEncode then treats the line as ordinary picture.
ZQAPI_RESULT MxFrameImpl::EncData::InitLineBufs(MxFrameImpl& frame, const MxRowConfig& row)
{
    ZQAPI_RESULT r = ZQAPI_OK;
    if (row.m_Wss.m_Mode == 0 && frame.m_VidStd.IsVidStd(kFrameCode625) &&
        ZqFailed(r = FrameLineBufs(m_LineBufs[2], m_LineBufs[3], frame, 1, MX_PXFMT_YUV422P2_8)))
        return r;
    if (row.m_Line21.m_Mode == 0 && frame.m_VidStd.IsVidStd(kFrameCode525) &&
        ZqFailed(r = FrameLineBufs(m_LineBufs[0], m_LineBufs[1], frame, 2, MX_PXFMT_YUV422P2_8)))
        return r;
    return ZQAPI_OK;
}

// Gives the output transfers their producers, so the transfers must already be planned. Each one
// takes its data from the row's own buffer if it lies inside it, else from a matching received
// transfer, else from an init action. A piece that fails is skipped and planning goes on with the
// next.
ZQAPI_RESULT MxFrameImpl::EncData::InitEncode(MxFrameImpl& frame, MxRowConfig& row, MxEncoder& encoder,
                                              const std::vector<MxDmaData*>& outputs, std::int32_t kind)
{
    m_Frame = &frame;
    if (!row.DefaultsApplied())
        row.ApplyDefaults(frame.m_VidStd);
    // Raw and ancillary producers go on the first list and video producers on the last. With a
    // single thread both names mean one list, so the order in which actions are pushed matters.
    const std::int32_t n = std::max(encoder.NumEncodeThreads(), 1);
    m_ActionLists.resize(std::size_t(n));
    std::vector<MxAction*>& first = m_ActionLists.front();
    std::vector<MxAction*>& last = m_ActionLists.back();

    ZQAPI_RESULT r = ZQAPI_OK;
    if (row.m_VideoEnable && ZqFailed(r = InitVideoBufs(frame, row, kind)))
        return r;
    // Only a frame without input has raw lines of its own, with memory allocated here. With an
    // input the decode data's raw buffer is the source, chosen below.
    if (row.m_RawEnable && kind == MxFrameCollection::kKindNoInput) {
        m_RawSdi = new (std::nothrow) MxDataBufRawSdi(&frame.m_Raw, -1);
        if (m_RawSdi == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        const MxRawSdiSettings s{row.m_Raw.m_Format, row.m_Raw.m_FirstLine, row.m_Raw.m_NumLines,
                                 row.m_Raw.m_LineAlignment};
        if (ZqFailed(r = m_RawSdi->Init(s, frame.m_VidStd.m_FrameProps, frame.m_VidStd.GetNumPorts())) ||
            ZqFailed(r = m_RawSdi->Allocate(frame)))
            return r;
    }
    if (row.m_AncEnable && ZqFailed(r = InitLineBufs(frame, row)))
        return r;

    static const std::vector<MxActionDma*> kNone;
    const std::vector<MxActionDma*>& input = frame.m_InputDma != nullptr ? frame.m_InputDma->m_Actions : kNone;
    const bool k4 = frame.m_VidStd.Is4k();
    const bool sd = frame.m_VidStd.m_FrameProps.IsSd();
    // True selects the layout in which links 2 and 3 carry the lower half of the picture;
    // otherwise the lines are interleaved over the links.
    const bool square = frame.m_VidStd.IsValid() && frame.m_VidStd.m_LinkStd == 1;
    MxDataBufRawSdi* rawSource = !row.m_RawEnable ? nullptr
                                 : kind == MxFrameCollection::kKindNoInput
                                     ? m_RawSdi
                                     : (frame.m_DecData != nullptr ? frame.m_DecData->m_RawSdi : nullptr);
    IMxAncActionSource* ancSource = encoder.AncActionSource();
    ZQAPI_RESULT result = ZQAPI_OK;
    // Keeps the first error: a later failure does not replace the code already stored, and
    // planning continues.
    auto fail = [&result](ZQAPI_RESULT e = ZQAPI_E_OUT_OF_MEM) {
        if (!ZqFailed(result))
            result = e;
    };
    // The producer becomes a prerequisite of the transfer and goes on the list (its reference).
    auto produce = [](MxActionDma& a, MxAction* producer, std::vector<MxAction*>& list) {
        // The prerequisite is a bare pointer while the list owns the action. The transfer must
        // therefore not use it after the lists have been released.
        a.m_Prerequisites.push_back(producer);
        list.push_back(producer);
    };

    for (MxDmaData* out : outputs) {
        if (out == nullptr)
            continue;
        // Collected anew for each output, since the transfers of one output are fed together by
        // the 4K splits made after the loop.
        std::vector<MxActionDma*> rawKept, videoKept;
        for (MxActionDma* a : out->m_Actions) {
            MxDataBuf* b = a->m_Buf;
            if (b == nullptr)
                continue;
            if (b->m_BufType == MX_DATABUF_RAWSDI) {
                auto* rb = static_cast<MxDataBufRawSdi*>(b);
                if (k4) {
                    // Not given a producer of its own: one split action after the loop feeds the
                    // collected raw transfers.
                    if (rawSource != nullptr && rb->IsInside(*rawSource))
                        rawKept.push_back(a);
                    continue;
                }
                MxAction* producer = nullptr;
                if (rawSource != nullptr && rb->IsInside(*rawSource)) {
                    producer = EncTransform(frame, rawSource, b);
                } else if (MxActionDma* in = FindInputTransfer(input, a->m_ChannelIndex, MX_DATABUF_RAWSDI, [&](MxDataBuf& x) {
                               return rb->IsInside(static_cast<MxDataBufRawSdi&>(x));
                           })) {
                    // The output's lines are registered on the received buffer before
                    // EncShareOrAllocate may point the output at that same memory.
                    in->m_Buf->AddUse(1, rb->m_Desc->m_StartLine, rb->m_Desc->m_NumLines);
                    producer = EncTransform(frame, in->m_Buf, b);
                } else {
                    producer = EncInit(frame, b);
                }
                if (producer == nullptr) {
                    fail();
                    continue;
                }
                // An init action already has its memory from EncInit; only a transform still has
                // to choose between sharing and allocating.
                if (producer->m_Type == MxAction::kTf)
                    EncShareOrAllocate(frame, *static_cast<MxActionTf*>(producer));
                produce(*a, producer, first);
            } else if (b->m_BufType == MX_DATABUF_VIDEO) {
                auto* vb = static_cast<MxDataBufVideo*>(b);
                // Any selector other than 2 counts as field 1, which also covers progressive
                // pictures.
                const std::int32_t field = vb->m_FieldSelector == 2 ? 2 : 1;
                // Line 21 and WSS transfers are one 8-bit line of an SD field (line 2 and line 1).
                // Asked: a mark on the transfer's buffer; the shape stands for it. Another piece
                // of that shape (the part of the picture above a region from line 2 or 3) writes
                // the same line, which the line's own transfer, planned after it, writes again
                // with the same data, so the frame sent is the same.
                const bool lineData = vb->m_Desc->m_NumLines == 1 && vb->m_Desc->m_PxFmt == MX_PXFMT_UYVY8;
                const std::int32_t at = vb->m_Desc->m_Planes[0].m_StartLine;
                MxDataBufVideo* s = nullptr;
                bool isLine21 = false, isWss = false;
                if (lineData && sd && at == 2 && m_LineBufs[field - 1] != nullptr) {
                    s = m_LineBufs[field - 1];
                    isLine21 = true;
                } else if (lineData && sd && at == 1 && m_LineBufs[2 + field - 1] != nullptr) {
                    s = m_LineBufs[2 + field - 1];
                    isWss = true;
                } else {
                    s = m_Video[field - 1];
                }
                if (k4 && s != nullptr) {
                    // The picture line of the transfer's first line: quadrants below the
                    // middle for links 2 and 3, the even lines on them when interleaved.
                    const std::int32_t line = square ? at + (a->m_ChannelIndex >= 2
                                                                 ? frame.m_VidStd.m_FrameProps.GetNumVideoLines(1)
                                                                 : 0)
                                                     : MxInterleavePictureLine(a->m_ChannelIndex, at);
                    const std::int32_t sFirst = s->m_Desc->m_Planes[0].m_StartLine;
                    if (line >= sFirst && line <= sFirst + s->m_Desc->m_NumLines - 1) {
                        videoKept.push_back(a);
                        continue;
                    }
                }
                MxAction* producer = nullptr;
                // In 4K the row's buffer is never a direct source, because a link carries only
                // part of the picture and needs the split to pick out its lines.
                if (!k4 && s != nullptr && vb->IsInside(*s)) {
                    producer = EncTransform(frame, s, b);
                } else if (MxActionDma* in = FindInputTransfer(input, a->m_ChannelIndex, MX_DATABUF_VIDEO, [&](MxDataBuf& x) {
                               return vb->IsInside(static_cast<MxDataBufVideo&>(x));
                           })) {
                    in->m_Buf->AddUse(1, at, vb->m_Desc->m_NumLines);
                    producer = EncTransform(frame, in->m_Buf, b);
                    s = nullptr;  // looped through: no record to draw
                } else {
                    producer = EncInit(frame, b);
                    s = nullptr;
                }
                if (producer == nullptr) {
                    fail();
                    continue;
                }
                if (producer->m_Type == MxAction::kTf) {
                    auto* tf = static_cast<MxActionTf*>(producer);
                    EncShareOrAllocate(frame, *tf);
                    // For a service line the data passes through two steps: the draw action writes
                    // the frame's record into the line buffer, and the transform converts that
                    // buffer into the transfer's format.
                    MxAction* draw = nullptr;
                    if (isLine21 && s != nullptr)
                        draw = new (std::nothrow) MxActionLine21Enc(&frame.m_Line21[field - 1]);
                    else if (isWss && s != nullptr)
                        draw = new (std::nothrow) MxActionWssEnc(&frame.m_Wss[field - 1]);
                    // Asked again apart from the null test below, so that a failed allocation is
                    // told from a line that needs no drawing.
                    if ((isLine21 || isWss) && s != nullptr) {
                        if (draw == nullptr) {
                            fail();
                        } else {
                            draw->SetBuf(s);
                            (void)draw->AllocateBuf(frame);
                            // The draw action is pushed before the transform, which produce
                            // appends to the same list below. In the opposite order the list would
                            // reach the transform while its prerequisite was still behind it.
                            tf->m_Prerequisites.push_back(draw);
                            last.push_back(draw);
                        }
                    }
                }
                produce(*a, producer, last);
            } else if (b->m_BufType == MX_DATABUF_ANC) {
                auto* ab = static_cast<MxDataBufAnc*>(b);
                MxDataBufAnc* x = nullptr;
                // With audio or ancillary data enabled the words are built anew by the encoder's
                // action source. Otherwise a received transfer of the same area is passed on, and
                // failing that an init action supplies the words.
                if (row.m_AudioEnable || row.m_AncEnable) {
                    x = new (std::nothrow) MxDataBufAnc;
                    if (x == nullptr) {
                        fail();
                        continue;
                    }
                    (void)x->InitLike(*ab, sd ? 2 : 12, ab->m_Compact != 0);
                    // A negative channel index is taken as link 0.
                    MxAction* build = ancSource != nullptr
                                          ? ancSource->NewAncEnc(frame, a->m_ChannelIndex < 0 ? 0 : a->m_ChannelIndex)
                                          : nullptr;
                    if (build == nullptr) {
                        fail(ancSource == nullptr ? ZQAPI_E_NOT_INITIALIZED : ZQAPI_E_OUT_OF_MEM);
                        // Nothing else holds the buffer yet, so the creating reference is given up
                        // here before moving on.
                        x->Release();
                        continue;
                    }
                    build->SetBuf(x);
                    (void)build->AllocateBuf(frame);
                    // The transform made below gets no prerequisite on this action. It reads
                    // finished words only because both go on the first list in this order.
                    produce(*a, build, first);
                } else if (MxActionDma* in = FindInputTransfer(input, a->m_ChannelIndex, MX_DATABUF_ANC,
                                                       [&](MxDataBuf& y) { return ab->IsSameArea(y); })) {
                    in->m_Buf->AddUse(1, 1, -1);
                    x = static_cast<MxDataBufAnc*>(in->m_Buf);
                    // The buffer belongs to the received transfer. The extra reference balances
                    // the Release after the transform is made, which runs whichever way x was
                    // obtained.
                    x->AddRef();
                } else {
                    x = new (std::nothrow) MxDataBufAnc;
                    if (x == nullptr) {
                        fail();
                        continue;
                    }
                    (void)x->InitLike(*ab, 2, ab->m_Compact != 0);
                    MxActionInit* init = EncInit(frame, x);
                    if (init == nullptr) {
                        fail();
                        x->Release();
                        continue;
                    }
                    produce(*a, init, first);
                }
                MxActionTf* tf = EncTransform(frame, x, b);
                x->Release();  // the producers and the transform hold it
                if (tf == nullptr) {
                    fail();
                    continue;
                }
                // With the last argument true even a pair marked for copying shares the source
                // memory, as the decode plan also does for ancillary data when a use can be added.
                EncShareOrAllocate(frame, *tf, true);
                produce(*a, tf, first);
            }
        }

        if (!rawKept.empty() && m_RawSdi != nullptr) {
            auto* split = new (std::nothrow) MxActionSplit4kRaw(m_RawSdi);
            if (split == nullptr) {
                fail();
            } else {
                // One action serves every link, so it goes on the list once and each raw transfer
                // waits for it. Prepare runs after the links have been added.
                first.push_back(split);
                for (MxActionDma* a : rawKept) {
                    split->AddLink(a->m_Buf);
                    a->m_Prerequisites.push_back(split);
                }
                (void)split->Prepare(frame);
            }
        }
        if (!videoKept.empty() && m_Video[0] != nullptr) {
            MxDataBufVideo* s0 = m_Video[0];
            // The window is divided among all lists but the first, which is left to raw and
            // ancillary work when there is more than one thread. For 2160 lines and n = 5 the
            // share is 540, rounded up to a chunk of 544.
            const std::int32_t total = s0->m_Desc->m_NumLines;
            const std::int32_t from = s0->m_Desc->m_Planes[0].m_StartLine;
            // Whole groups of 8 lines, at least one: a window of fewer lines than there are
            // threads to share it is one chunk, not none.
            const std::int32_t chunk = std::max((total / std::max(1, n - 1) + 7) / 8 * 8, 8);
            // The last picture line of the upper quadrants, 1080 for a picture of 2160 lines.
            const std::int32_t half =
                frame.m_VidStd.GetVideoProps(std::int32_t(row.m_Video.m_PixelFormat)).GetNumLines(1) / 2;
            for (std::int32_t k = 0; chunk > 0 && k * chunk < total; ++k) {
                const std::int32_t start = from + k * chunk;
                const std::int32_t lines = std::min(chunk, total - k * chunk);
                auto* split = new (std::nothrow) MxActionSplit4k(s0, start, lines);
                // Chunks already planned stay on their lists; the error is kept in the result and
                // the remaining chunks are dropped.
                if (split == nullptr) {
                    fail();
                    break;
                }
                // Asked: chunk k on list k + 1. A window whose share a thread is not a multiple
                // of 8 lines can make more chunks than lists 1 to n - 1 (25 lines on four
                // threads: four chunks of 8): the chunks past the last list go on it.
                m_ActionLists[std::size_t(n > 1 ? std::min(k + 1, n - 1) : 0)].push_back(split);
                std::vector<MxActionDma*> chosen;
                if (square) {
                    for (MxActionDma* a : videoKept) {
                        const std::int32_t pos = static_cast<MxDataBufVideo*>(a->m_Buf)->m_Reserved;
                        if (((pos == 0 || pos == 1) && start <= half) ||
                            ((pos == 2 || pos == 3) && half < start + lines - 1))
                            chosen.push_back(a);
                    }
                } else {
                    // The pair that carries the chunk's first line first (links 2 and 3 for an
                    // even line), then the other pair when the chunk reaches a second line: the
                    // split takes the first line from the first pair. Asked: every link in order
                    // for a chunk of one line or from an odd line, else links 2, 3, 0, 1; each
                    // pair transfers its own lines of the window (see the output transfer plan),
                    // so a one-line chunk has only the pair that carries its line.
                    const bool evenFirst = start % 2 == 0;
                    for (std::int32_t pass = 0; pass < (lines < 2 ? 1 : 2); ++pass) {
                        // From an even line the first pass takes links 2 and 3 and the second
                        // links 0 and 1; from an odd line the passes swap. A one-line chunk stops
                        // after the first pass.
                        const bool upper = evenFirst == (pass == 0);  // links 2 and 3
                        for (MxActionDma* a : videoKept)
                            if ((a->m_ChannelIndex >= 2) == upper)
                                chosen.push_back(a);
                    }
                }
                // Links are added in the chosen order, on which the interleaved split depends. A
                // transfer spanning several chunks collects one prerequisite for each, so it waits
                // until every chunk that writes into it is done.
                for (MxActionDma* a : chosen) {
                    split->AddLink(a->m_Buf);
                    a->m_Prerequisites.push_back(split);
                }
                (void)split->Prepare(frame);
            }
        }
    }
    // The first error met while planning, or success. On an error the graph still holds whatever
    // could be planned.
    return result;
}

// ---- The frame ----

MxFrameImpl::MxFrameImpl(MxFrameCollection* collection, IMxDmaFrameHost* process, std::uint32_t rowIndex,
                         const MxVidStdPropsSdi& standard)
    : IMxFrame(collection, rowIndex, standard), m_Process(process)
{
}

MxFrameImpl::~MxFrameImpl()
{
    // The graphs go first: their actions point at the transfers as prerequisites.
    for (MxFrameDataObject*& d : m_DataRefs)
        if (d != nullptr) {
            // m_CommonData, m_DecData and m_EncData point at objects registered in this list, so
            // the destructor releases them here and not a second time through those pointers.
            d->Release();
            d = nullptr;
        }
    m_DataRefs.clear();
    // Rows of one collection share the input transfers, each with a reference, so the transfers
    // outlive this frame while another row still holds them.
    if (m_InputDma != nullptr)
        m_InputDma->Release();
    m_InputDma = nullptr;
    for (MxDmaData*& d : m_OutputDma)
        if (d != nullptr) {
            d->Release();
            d = nullptr;
        }
}

ZQAPI_RESULT MxFrameImpl::MarkAncPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                         std::int32_t numLines, std::int32_t area, std::int32_t stream,
                                         std::int32_t mode, std::int32_t link)
{
    return MarkInCommonData(did, sdid, firstLine, numLines, area, stream, mode, link);
}

// The raw VBI line calls of this frame type answer not supported, whatever they are given, and
// leave their output vectors untouched.
ZQAPI_RESULT MxFrameImpl::SelectRawVbiLines(const std::vector<std::int32_t>&) { return ZQAPI_E_NOT_SUPPORTED; }

ZQAPI_RESULT MxFrameImpl::GetRawVbiLines(const std::vector<std::int32_t>&, std::vector<MxAncLineEntry>&)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT MxFrameImpl::GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>&) { return ZQAPI_E_NOT_SUPPORTED; }

// Runs from Activate before a collection is used for another period. It clears what the last
// period left behind but keeps the buffers and the planned graphs, which are costly to build and
// stay valid for the row.
void MxFrameImpl::ResetForPeriod()
{
    if (m_CommonData != nullptr)
        m_CommonData->ResetForPeriod();
    if (m_InputDma != nullptr)
        m_InputDma->Reset();
    if (m_DecData != nullptr)
        m_DecData->ResetForPeriod();
    if (m_EncData != nullptr)
        m_EncData->ResetForPeriod();
    for (MxDmaData* d : m_OutputDma)
        if (d != nullptr)
            d->Reset();
    m_DmaDataValid = false;
    m_BufferIndex = -1;
    m_Skip = 0;
    m_Phase = 0.0;
    m_PhaseValid = false;
    m_OutputsInSync = true;
    m_Skipped = false;
    if (m_LinkedFrame != nullptr) {
        // A frame still linked from the last period gives back its use here, and the cleared
        // pointer keeps MxFrameCollection::Release from giving it back again.
        static_cast<IMxFrame*>(m_LinkedFrame)->Release();
        m_LinkedFrame = nullptr;
    }
    // Saved around SectionsFromRow, so that rebuilding the sections from the row cannot change
    // whether the frame view is enabled.
    const bool frameView = m_FrameViewEnabled;
    SectionsFromRow();
    m_FrameViewEnabled = frameView;
    m_RawMode = m_RowConfig != nullptr ? m_RowConfig->m_RawMode : 0;
    for (int f = 0; f < 2; ++f) {
        m_VbiBitLine[f].m_Bits.fill(0);
        m_VbiBitLine[f].m_Present = false;
        m_VbiSliced[f].m_Present = false;
        m_Wss[f] = ZqMxWss{};
        m_Line21[f] = ZqMxLine21{};
    }
    m_AuxPackets.clear();
    m_Flag2 = 0;
}

// ---- The collection ----

MxFrameCollection::MxFrameCollection(IMxDmaFrameHost* process, std::int32_t kind, const std::vector<Row>& rows,
                                     MxFrameCollCacheRecord* owner, std::uint32_t generation,
                                     const ZqVideoStandard& vs, std::int32_t linkStd)
    : m_CacheOwner(owner), m_Generation(generation), m_Kind(kind)
{
    const MxVidStdPropsSdi standard(vs, linkStd);
    m_Frames.reserve(rows.size());
    for (const Row& row : rows) {
        auto* frame = new MxFrameImpl(this, process, row.m_RowIndex, standard);
        // The frame keeps the configuration for its whole life and therefore takes a reference of
        // its own. A row without a configuration stores null, and the build steps check for that.
        if (row.m_Config != nullptr)
            row.m_Config->AddRef();
        frame->m_RowConfig = row.m_Config;
        m_Frames.push_back(frame);
    }
    // Needs the complete frame list, because one input plan is made from the configurations of all
    // rows together.
    BuildFrameData(process, kind);
}

MxFrameCollection::~MxFrameCollection()
{
    for (MxFrameImpl*& f : m_Frames) {
        delete f;
        f = nullptr;
    }
    // The blocks go after the frames, whose buffers may lie in memory handed out by AllocMemory.
    for (void* b : m_Blocks)
        AlignedFree(b);
}

// Builds in the order the data flows: common data, input transfers, decode graphs, output
// transfers, encode graphs. Each stage looks up the results of earlier ones through the frame.
// Failures are not reported: a part that could not be made stays null or incomplete, and the
// frames are marked ready all the same.
void MxFrameCollection::BuildFrameData(IMxDmaFrameHost* process, std::int32_t kind)
{
    std::vector<MxRowConfig*> configs;
    for (MxFrameImpl* f : m_Frames)
        configs.push_back(const_cast<MxRowConfig*>(f->m_RowConfig));
    // The row's defaults first: every plan below reads the completed configuration.
    for (MxFrameImpl* f : m_Frames) {
        auto* row = const_cast<MxRowConfig*>(f->m_RowConfig);
        if (row != nullptr && !row->DefaultsApplied())
            row->ApplyDefaults(f->m_VidStd);
    }

    for (MxFrameImpl* f : m_Frames) {
        auto* common = new (std::nothrow) MxFrameImpl::CommonData(f);
        if (common == nullptr)
            continue;
        f->m_CommonData = common;
        if (f->m_RowConfig != nullptr)
            (void)common->Init(*f, *const_cast<MxRowConfig*>(f->m_RowConfig));
        f->AddDataRef(common);
    }

    // The first frame's row decides the input stage for the whole collection, since its rows are
    // fed by the same received transfers.
    MxPreProcess* input = process != nullptr && !m_Frames.empty() ? process->GetRowPreProcess(m_Frames[0]->m_RowIndex)
                                                                  : nullptr;
    // Without an input m_InputDma and m_DecData stay null, which makes the encode plan use buffers
    // of its own and find nothing to loop through.
    if (input != nullptr && kind != kKindNoInput) {
        MxDmaData* shared = nullptr;
        for (MxFrameImpl* f : m_Frames) {
            if (f->m_RowConfig == nullptr || !f->m_RowConfig->m_Enable)
                continue;
            // The first enabled row creates the transfers, planned for the configurations of every
            // row; each further enabled row only adds a reference.
            if (shared == nullptr) {
                shared = new (std::nothrow) MxDmaData(f);
                if (shared == nullptr)
                    break;
                (void)input->PlanInputDma(f->m_VidStd, configs, shared->m_Actions, kind == kKindLoop);
                (void)shared->AllocateBuffers();
            } else {
                shared->AddRef();
            }
            f->m_InputDma = shared;
        }
        // A separate pass, because the decode transforms may point into the transfer buffers and
        // so need them planned and allocated first.
        for (MxFrameImpl* f : m_Frames) {
            if (f->m_RowConfig == nullptr || !f->m_RowConfig->m_Enable)
                continue;
            auto* dec = new (std::nothrow) MxFrameImpl::DecData(f);
            if (dec == nullptr)
                continue;
            // Set before InitDecode, whose plan reaches the new buffers through frame.m_DecData.
            f->m_DecData = dec;
            (void)dec->InitDecode(*f, *const_cast<MxRowConfig*>(f->m_RowConfig), *input);
            f->AddDataRef(dec);
        }
    }

    for (MxFrameImpl* f : m_Frames) {
        MxEncoder* encoder = process != nullptr ? process->GetRowEncoder(f->m_RowIndex) : nullptr;
        if (encoder == nullptr || f->m_RowConfig == nullptr || !f->m_RowConfig->m_Enable)
            continue;
        auto* row = const_cast<MxRowConfig*>(f->m_RowConfig);
        static const std::vector<MxActionDma*> kNone;
        const std::vector<MxActionDma*> inputActions = f->m_InputDma != nullptr ? f->m_InputDma->m_Actions : kNone;
        for (MxOutpDma* stage : process->GetRowOutpDmas(f->m_RowIndex)) {
            auto* out = new (std::nothrow) MxDmaData(f);
            if (out == nullptr)
                break;
            // Added even when the stage is null, as an empty set, so that the sets keep the order
            // of the output stages.
            f->m_OutputDma.push_back(out);
            if (stage != nullptr)
                (void)stage->PlanOutputDma(f->m_VidStd, *row, out->m_Actions, kind == kKindLoop || kind == kKindNoInput,
                                           inputActions);
        }
        auto* enc = new (std::nothrow) MxFrameImpl::EncData(f);
        if (enc != nullptr) {
            f->m_EncData = enc;
            (void)enc->InitEncode(*f, *row, *encoder, f->m_OutputDma, kind);
            f->AddDataRef(enc);
        }
        // The transfers are allocated after the encode plan, because its transforms may already
        // have pointed these buffers at their source's memory.
        for (MxDmaData* out : f->m_OutputDma)
            for (MxActionDma* a : out->m_Actions) {
                // A failure ends the work on this output only; the loop goes on with the next one.
                if (ZqFailed(a->AllocateBuf(*f)))
                    break;
                (void)a->SetFrame(0);
            }
    }

    for (MxFrameImpl* f : m_Frames)
        f->m_CollectionReady = true;
}

// The block is recorded in m_Blocks and lives as long as the collection. Callers do not free it.
void* MxFrameCollection::AllocMemory(std::int64_t size, std::int32_t alignment)
{
    return MxAllocCommittedBlock(m_Blocks, size, alignment);
}

// Starts a new period: the use count becomes the number of frames, so a collection of three rows
// needs three calls of Release before it goes idle. The collection must not be in use when this is
// called.
void MxFrameCollection::Activate(std::int64_t frameNumber, std::int32_t status)
{
    m_UseCount.exchange(std::int32_t(m_Frames.size()));
    m_InUse = true;
    for (MxFrameImpl* f : m_Frames) {
        f->m_Status = status;
        f->m_FrameNumber = frameNumber;
        f->ResetForPeriod();
    }
}

// Runs the init actions that wait for nothing ahead of the regular encode work. Those with
// prerequisites are left to the threads, since their inputs may not be ready.
void MxFrameCollection::PrepareOnce()
{
    for (MxFrameImpl* f : m_Frames) {
        const MxThreadActionLists* lists = MxEncodeActionLists(*f);
        if (lists == nullptr)
            continue;
        for (const std::vector<MxAction*>& list : lists->m_ActionLists)
            for (MxAction* a : list)
                if (a != nullptr && a->m_Type == MxAction::kInit && a->m_Prerequisites.empty())
                    (void)a->Execute(*f, true);
    }
}

// Returns true for the call that gives up the last use. By then the collection may be deleted or
// handed out again, so the caller must not touch it after true.
bool MxFrameCollection::Release()
{
    // fetch_sub yields the old value, hence the - 1: of two uses the first call sees 2 and returns
    // false, the second sees 1 and goes on.
    if (m_UseCount.fetch_sub(1) - 1 != 0)
        return false;
    m_InUse = false;
    // A frame passed over before the callback travels with the next one: it goes with it, so
    // that no idle or destroyed collection keeps another in use.
    for (MxFrameImpl* f : m_Frames)
        if (f->m_LinkedFrame != nullptr) {
            auto* linked = static_cast<IMxFrame*>(f->m_LinkedFrame);
            // Cleared before the release, so that the next ResetForPeriod does not release the
            // linked frame a second time.
            f->m_LinkedFrame = nullptr;
            linked->Release();
        }
    // Must be the last use of the members: once returned, another thread may take the collection,
    // and the other branch destroys it.
    if (m_CacheOwner != nullptr)
        m_CacheOwner->ReturnFrameCollection(this);
    else
        delete this;
    return true;
}

// ---- The cache record ----

MxFrameCollCacheRecord::~MxFrameCollCacheRecord()
{
    // Destroys the idle collections only. One in use is in no slot and still points at this record
    // as its owner, so the record has to outlive it.
    for (auto& kind : m_Slots)
        for (MxFrameCollection*& c : kind) {
            delete c;
            c = nullptr;
        }
}

// Takes over the collection: it is parked in a free slot of its kind, or deleted when it stems
// from an earlier generation, has a kind out of range or finds no free slot.
void MxFrameCollCacheRecord::ReturnFrameCollection(MxFrameCollection* collection)
{
    if (collection == nullptr)
        return;
    {
        // The inner scope ends the lock before the delete below, so tearing down a large
        // collection does not hold up other threads.
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::int32_t kind = collection->m_Kind;
        if (collection->m_Generation == m_Generation && kind >= 0 && kind < kKinds)
            for (MxFrameCollection*& slot : m_Slots[kind])
                if (slot == nullptr) {
                    slot = collection;
                    return;
                }
    }
    m_Destroyed.fetch_add(1, std::memory_order_relaxed);
    delete collection;
}

// Makes room in advance for the return of a newly built collection, so that ReturnFrameCollection
// never has to allocate. False means that no slot was secured and the collection may be deleted
// when it comes back.
bool MxFrameCollCacheRecord::NoteBuilt(std::int32_t kind)
{
    m_Built.fetch_add(1, std::memory_order_relaxed);
    if (kind < 0 || kind >= kKinds)
        return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    // With two slots the first two builds find room; the third raises the count to 3 and adds a
    // slot.
    if (++m_BuiltOfKind[kind] <= m_Slots[kind].size())
        return true;
    try {
        m_Slots[kind].push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Slots are only ever added. Lowering the limit leaves them and their collections in place, but
// Full then answers by the new limit.
void MxFrameCollCacheRecord::SetLimit(std::size_t perKind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Limit = perKind;
    for (auto& kind : m_Slots)
        if (kind.size() < perKind)
            kind.resize(perKind, nullptr);
}

// Counts the collections built in this generation, whether idle or in use. An unknown kind counts
// as full, and so does a limit of 0.
bool MxFrameCollCacheRecord::Full(std::int32_t kind)
{
    if (kind < 0 || kind >= kKinds)
        return true;
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_BuiltOfKind[kind] >= m_Limit;
}

// Hands the first idle collection to the caller and empties its slot, so no two callers get the
// same one. Null means that none is idle or the kind is out of range.
MxFrameCollection* MxFrameCollCacheRecord::TakeIdle(std::int32_t kind)
{
    if (kind < 0 || kind >= kKinds)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Lock);
    for (MxFrameCollection*& slot : m_Slots[kind])
        if (slot != nullptr) {
            MxFrameCollection* c = slot;
            slot = nullptr;
            return c;
        }
    return nullptr;
}

// Retires every collection built so far. Idle ones are deleted now; those in use carry the old
// number and are deleted by ReturnFrameCollection. The counts restart at 0, so a full set can be
// built for the new generation.
void MxFrameCollCacheRecord::NextGeneration()
{
    // Filled under the lock and deleted after it, which keeps the destructors outside the locked
    // region.
    std::vector<MxFrameCollection*> gone;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Generation;
        for (std::size_t& built : m_BuiltOfKind)
            built = 0;
        for (auto& kind : m_Slots)
            for (MxFrameCollection*& c : kind)
                if (c != nullptr) {
                    gone.push_back(c);
                    c = nullptr;
                }
    }
    for (MxFrameCollection* c : gone)
        delete c;
}

std::uint32_t MxFrameCollCacheRecord::Generation()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Generation;
}

// A snapshot: the number can change as soon as the lock is released, so TakeIdle may still return
// null after a nonzero answer.
std::int32_t MxFrameCollCacheRecord::NumIdle(std::int32_t kind)
{
    if (kind < 0 || kind >= kKinds)
        return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    return std::int32_t(std::count_if(std::begin(m_Slots[kind]), std::end(m_Slots[kind]),
                                      [](const MxFrameCollection* c) { return c != nullptr; }));
}

}  // namespace Dez1_0

}  // namespace Zqapi
