/*
 * Runs the life cycle that the actions of a frame graph share and carries out the one-time filling
 * of transmit buffers. A stage thread enters through RunAfterPrerequisites, which turns the stored
 * results of earlier actions into the ok flag for Execute. The done event and the stored result
 * are the state shared between threads: the result is written first, then the event is set. An
 * action has to be reset before its frame runs again. The transfer actions of a frame are grouped
 * so that memory, frame index and reset are handled together, and memory must come before a
 * checked frame number.
 */
#include "Zqapi/matrix/actions/MxAction.h"

#include "Zqapi/matrix/actions/AncCacheEmpty.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/sdi/AncBuilder.h"

#include <cstring>

namespace Zqapi::Dez1_0 {

namespace {

void ReleaseBuf(MxDataBuf*& buf) noexcept
{
    if (buf != nullptr)
        buf->Release();  // the last release deletes it
    buf = nullptr;
}

}  // namespace

void MxReleaseAction(MxAction* action) noexcept
{
    if (action != nullptr)
        action->Release();
}

MxAction::MxAction(std::int32_t type) : m_Type(type)
{
    m_DoneEvent = Xp::Instance().CreateEvent();
    if (m_DoneEvent != nullptr)
        m_DoneEvent->Create(1);
}

MxAction::~MxAction()
{
    ReleaseBuf(m_Buf);
    if (m_DoneEvent != nullptr) {
        m_DoneEvent->Close();
        delete m_DoneEvent;
    }
}

void MxAction::ResetDone()
{
    if (m_DoneEvent != nullptr)
        m_DoneEvent->Reset();
}

// The order matters: a waiting thread reads m_Result as soon as the event lets it go, so setting
// the event first could hand it the result of the previous run.
ZQAPI_RESULT MxAction::Finish(ZQAPI_RESULT result)
{
    m_Result = result;
    if (m_DoneEvent != nullptr)
        m_DoneEvent->Set();
    return result;
}

void MxAction::SetBuf(MxDataBuf* buf)
{
    // The new reference is taken before the old one is given up. Setting the buffer that is
    // already held would otherwise drop its last reference and delete it before it is stored
    // again.
    if (buf != nullptr)
        buf->AddRef();
    ReleaseBuf(m_Buf);
    m_Buf = buf;
}

void MxAction::SetBufAndUse(MxDataBuf* buf)
{
    if (buf != nullptr)
        buf->AddUse(1, 1, -1);
    SetBuf(buf);
}

ZQAPI_RESULT MxAction::AllocateBuf(IMxFrame& frame)
{
    // State 2 means the memory is already there, so repeated calls do not allocate again. An
    // action without a buffer counts as success here.
    if (m_Buf == nullptr || m_Buf->m_BufState == 2)
        return ZQAPI_OK;
    const ZQAPI_RESULT result = m_Buf->Allocate(frame);
    return ZqFailed(result) ? result : ZQAPI_OK;
}

ZQAPI_RESULT MxAction::RunAfterPrerequisites(IMxFrame& frame)
{
    bool ok = true;
    for (MxAction* before : m_Prerequisites) {
        if (before->m_DoneEvent != nullptr)
            before->m_DoneEvent->Wait();
        if (ZqFailed(before->m_Result)) {
            ok = false;
            // Later prerequisites are not waited for, so they may still be running when Execute is
            // called with ok false.
            break;
        }
    }
    return Execute(frame, ok);
}

ZQAPI_RESULT MxAction::WaitDone(std::uint32_t timeoutMs) const
{
    return m_DoneEvent == nullptr ? ZQAPI_E_INTERNAL : m_DoneEvent->WaitTimeout(timeoutMs);
}

// ---- DMA ----

ZQAPI_RESULT MxActionDma::SetFrame(std::int64_t frameNumber)
{
    if (m_Buf == nullptr || m_Buf->m_BufState != 2)
        return ZQAPI_E_INVALID_BUF;
    if (m_TrPars != nullptr)
        m_TrPars->m_Frame = frameNumber;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionDma::SetFrameUnchecked(std::int64_t frameNumber)
{
    if (m_TrPars != nullptr)
        m_TrPars->m_Frame = frameNumber;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionDma::Execute(IMxFrame&, bool)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}

MxDmaData::~MxDmaData()
{
    for (MxActionDma* action : m_Actions)
        MxReleaseAction(action);
}

void MxDmaData::SetBufIdx(std::int64_t index)
{
    for (MxActionDma* action : m_Actions)
        action->SetFrameUnchecked(index);
}

void MxDmaData::Reset()
{
    for (MxActionDma* action : m_Actions)
        action->ResetDone();
}

ZQAPI_RESULT MxDmaData::AllocateBuffers()
{
    if (m_Frame == nullptr)
        return ZQAPI_E_INTERNAL;
    for (MxActionDma* action : m_Actions) {
        ZQAPI_RESULT result = action->AllocateBuf(*m_Frame);
        if (ZqFailed(result))
            return result;
        // SetFrame demands buffer state 2, hence the allocation first. An action without a buffer
        // passes the allocation but ends the loop here with ZQAPI_E_INVALID_BUF. Actions handled
        // before an error keep their memory.
        result = action->SetFrame(0);
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

// ---- Initialisation ----

void MxActionInit::ResetDone()
{
    // Resetting a prepared action would leave its dependants waiting, because Execute then returns
    // early without signalling again.
    if (!m_Done.load(std::memory_order_acquire))
        MxAction::ResetDone();
}

ZQAPI_RESULT MxActionInit::Execute(IMxFrame& frame, bool ok)
{
    if (m_Done.load(std::memory_order_acquire))
        return m_Result;  // written once, before the event that stays signalled
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    ZQAPI_RESULT result = ZQAPI_E_INTERNAL;
    switch (m_Buf == nullptr ? 0 : m_Buf->m_BufType) {
    case MX_DATABUF_RAWSDI:
        result = InitRaw(frame, static_cast<MxDataBufRawSdi&>(*m_Buf));
        break;
    case MX_DATABUF_VIDEO: {
        auto& video = static_cast<MxDataBufVideo&>(*m_Buf);
        if (video.m_Desc == nullptr) {
            result = ZQAPI_E_INVALID_BUF;
            break;
        }
        // The fill paints the planes the descriptor names; the buffer's memory is theirs.
        ZqMxVideoBufDesc picture;
        static_cast<MxVideoBufDesc&>(picture) = *video.m_Desc;
        result = picture.Fill(0);
        break;
    }
    case MX_DATABUF_ANC:
        result = InitAnc(frame, static_cast<MxDataBufAnc&>(*m_Buf));
        break;
    default:
        // Nothing to prepare in a buffer of another kind (or none): the error stays.
        break;
    }
    // Result before Done: a prepared action's Result is never written again.
    Finish(result);
    // Only success sets the flag, so a failed fill is tried again. The release store pairs with
    // the acquire loads in ResetDone and Execute.
    if (ZqSuccess(result))
        m_Done.store(true, std::memory_order_release);
    return result;
}

ZQAPI_RESULT MxActionInit::InitRaw(IMxFrame& frame, MxDataBufRawSdi& buf)
{
    const MxRawSdiBufDesc* desc = buf.m_Desc;
    const MxFramePropsSdi& timing = frame.m_VidStd.m_FrameProps;
    if (desc == nullptr || desc->m_Data == nullptr || !timing.IsValid())
        return ZQAPI_E_INVALID_BUF;
    int width = 16;
    bool msbFirst = false;
    switch (desc->m_Format) {
    case 0:
    case 4:
        width = 8;
        break;
    case 1:
    case 5:
        width = 10;
        break;
    case 3:
        width = 10;
        msbFirst = true;
        break;
    default:
        width = 16;
        break;
    }
    const std::int64_t symbols = timing.GetNumSymsPerLine();
    const std::int64_t lineBits = symbols * width;
    // A stride of 0 selects contiguous lines, packed bit after bit with no padding between them.
    const std::int64_t stride = desc->m_LineBytes > 0 ? desc->m_LineBytes : 0;
    // Every line must fit the buffer: a stride below a line would overlap, the size bounds all.
    const std::int64_t need = stride > 0 ? stride * (desc->m_NumLines - 1) + (lineBits + 7) / 8
                                         : (lineBits * desc->m_NumLines + 7) / 8;
    if (desc->m_NumLines <= 0 || (stride > 0 && stride * 8 < lineBits) || need > desc->m_Size)
        return ZQAPI_E_BUF_TOO_SMALL;
    // One writer serves all contiguous lines because a line may start inside a byte: after a
    // 50-bit line the next begins at bit 2 of byte 6. Strided lines start on a byte, so each gets
    // its own writer.
    ZqSdiSymbolWriter contiguous(desc->m_Data, 0, width, msbFirst);
    for (std::int32_t l = 0; l < desc->m_NumLines; ++l) {
        const std::int32_t line = desc->m_StartLine + l;
        if (stride > 0) {
            ZqSdiSymbolWriter writer(desc->m_Data + stride * l, 0, width, msbFirst);
            writer.WriteBlankLine(line, timing);
        } else {
            contiguous.WriteBlankLine(line, timing);
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionInit::InitAnc(IMxFrame& frame, MxDataBufAnc& buf)
{
    const MxFramePropsSdi& timing = frame.m_VidStd.m_FrameProps;
    AncCacheEmpty cache(&timing);
    cache.SetFrame(frame.m_FrameNumber);
    const std::unique_ptr<AncBuilder> builder = AncBuilder::Create(timing, buf.m_AncKind == 2 ? 2 : 4);
    if (builder == nullptr)
        return ZQAPI_E_NO_VIDSTD;
    ZQAPI_RESULT result = builder->SetDataFormat(0x80);
    if (ZqFailed(result))
        return result;
    // Kind 2 is built as a whole, while other kinds cover just the buffer's own line range.
    result = buf.m_AncKind == 2 ? builder->Build(cache, buf.m_Compact != 0, 0, ZqVideoStandard{}, 0)
                                : builder->BuildLines(cache, buf.m_StartLine, buf.m_NumLines);
    if (ZqFailed(result))
        return result;
    const std::uint8_t* data = nullptr;
    std::int64_t bytes = 0;
    result = builder->GetBuffer(data, bytes, 32);
    if (ZqFailed(result))
        return result;
    MxAncBufPlane& plane = buf.m_Planes[0];
    // The size is known only after building, so it is checked here, before the copy into the first
    // plane.
    if (plane.m_Data == nullptr || bytes > plane.m_Size)
        return ZQAPI_E_BUF_TOO_SMALL;
    std::memcpy(plane.m_Data, data, std::size_t(bytes));
    buf.SetValidSize(std::int32_t(bytes / 2));
    return ZQAPI_OK;
}

}  // namespace Zqapi::Dez1_0
