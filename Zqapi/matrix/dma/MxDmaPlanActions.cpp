#include "Zqapi/matrix/dma/MxDmaPlanActions.h"

#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/frame/HdChannel.h"

#include <algorithm>
#include <new>

namespace Zqapi {

namespace Dez1_0 {

namespace {

// The action takes the buffer's only reference.
MxActionDma* NewAction(std::int32_t channelIndex, MxDataBuf* buf)
{
    if (buf == nullptr)
        return nullptr;
    auto* action = new (std::nothrow) MxActionDma;
    if (action == nullptr) {
        buf->Release();
        return nullptr;
    }
    action->m_ChannelIndex = channelIndex;
    action->SetBuf(buf);
    buf->Release();
    return action;
}

}  // namespace

MxActionDma* MxNewVideoDma(HdChannel* first, const MxVidStdPropsSdi& standard, const MxVideoDmaSpec& spec)
{
    auto* buf = new (std::nothrow) MxDataBufVideo(spec.m_Field, nullptr, spec.m_Link);
    MxActionDma* action = NewAction(spec.m_ChannelIndex, buf);
    auto* tr = action != nullptr ? new (std::nothrow) ZqFrameBufTrParsVideo(
                                       0, nullptr, 0, MxUtility::GetTrDataFormat(spec.m_PixelFormat), spec.m_FirstLine,
                                       spec.m_NumLines, spec.m_Field, spec.m_Scaling, spec.m_Stride, spec.m_Option)
                                 : nullptr;
    if (tr == nullptr) {
        MxReleaseAction(action);
        return nullptr;
    }
    std::int32_t size = 0;
    if (first != nullptr && !ZqFailed(first->GetVideoTrSize(*tr, size)))
        tr->m_BufSize = size;
    // The transfer decides the buffer's layout: the lines as the channel delivers them, in the
    // transfer's format and stride, counted within the field's active video (a link's own for a
    // link of a 2160-line picture) as the row's buffers count them, so that the conversions
    // compare the two; the buffer needs the transfer's bytes, or more when its lines need more.
    const MxFramePropsSdi& props = standard.m_FrameProps;
    ZqMxVideoProps piece;
    if (spec.m_Link >= 0)
        piece.InitGeometry(spec.m_PixelFormat, 1, props.GetNumVideoSyms() / 2, props.GetNumVideoLines(1),
                           standard.GetFrameRate());
    else
        piece = standard.GetVideoProps(spec.m_PixelFormat);
    MxVideoBufSettings settings;
    settings.m_StartLine1 = settings.m_StartLine2 = spec.m_FirstLine - props.GetFirstVideoLine(spec.m_Field) + 1;
    settings.m_NumLines1 = settings.m_NumLines2 = spec.m_NumLines;
    settings.m_Scaling = spec.m_Scaling;
    settings.m_PxFmt = spec.m_PixelFormat;
    MxVideoBufDesc& d = *buf->m_Desc;
    if (ZqFailed(buf->Init(settings, piece))) {
        // A format without a picture layout: only what the transfer says.
        d.m_PxFmt = spec.m_PixelFormat;
        d.m_Scaling = spec.m_Scaling;
        d.m_NumLines = spec.m_NumLines;
        buf->m_BufState = 1;
        buf->m_RequiredSize = 0;
    } else if (spec.m_Stride > 0) {
        for (std::int32_t i = 0; i < std::min(d.m_NumPlanes, 3); ++i)
            d.m_Planes[i].m_Stride = spec.m_Stride;
        buf->m_RequiredSize = std::int32_t(buf->ComputeRequiredSize());
    }
    buf->m_RequiredSize = std::max(buf->m_RequiredSize, tr->m_BufSize > 0 ? tr->m_BufSize : 0);
    action->SetTrPars(tr);
    return action;
}

MxActionDma* MxNewRawDma(HdChannel* first, const MxFramePropsSdi& props, std::int32_t channelIndex, std::int32_t link,
                         std::int32_t firstLine, std::int32_t numLines, std::int32_t dataFormat, std::int32_t option,
                         std::int32_t stride)
{
    auto* buf = new (std::nothrow) MxDataBufRawSdi(nullptr, link);
    MxActionDma* action = NewAction(channelIndex, buf);
    auto* tr = action != nullptr
                   ? new (std::nothrow) ZqFrameBufTrParsRaw(0, nullptr, 0, dataFormat, firstLine, numLines, option, stride)
                   : nullptr;
    if (tr == nullptr) {
        MxReleaseAction(action);
        return nullptr;
    }
    std::int32_t size = 0;
    if (first != nullptr && !ZqFailed(first->GetRawTrSize(*tr, size)))
        tr->m_BufSize = size;
    MxRawSdiTrSettings settings;
    settings.m_WordBits = dataFormat;
    settings.m_StartLine = firstLine;
    settings.m_NumLines = numLines;
    settings.m_LineBytes = stride;
    settings.m_TransferSize = tr->m_BufSize > 0 ? tr->m_BufSize : 0;
    buf->InitFromTrPars(settings, props, 1);
    action->SetTrPars(tr);
    return action;
}

MxActionDma* MxNewAncDma(HdChannel* first, const MxFramePropsSdi& props, std::int32_t link, std::int32_t space,
                         std::int32_t timingRef, std::int32_t split, std::int32_t dataFormat, std::int32_t firstLine,
                         std::int32_t numLines)
{
    auto* buf = new (std::nothrow) MxDataBufAnc;
    MxActionDma* action = NewAction(link < 0 ? 0 : link, buf);
    auto* tr = action != nullptr ? new (std::nothrow) ZqFrameBufTrParsAnc2(0, nullptr, 0, dataFormat, firstLine,
                                                                            numLines, space, timingRef, split)
                                 : nullptr;
    if (tr == nullptr) {
        MxReleaseAction(action);
        return nullptr;
    }
    std::int32_t size = 0;
    if (first != nullptr && !ZqFailed(first->GetAncTrSize(*tr, size)))
        tr->m_BufSize = size;
    buf->InitFromTrPars(*tr, props, link);
    // The card counts the transfer's bytes alone; the buffer's layout keeps a few words more
    // after a compact area, and memory for the smaller of the two could not hold it.
    if (buf->m_BufState == 1)
        buf->m_RequiredSize = std::int32_t(std::max<std::int64_t>(buf->m_RequiredSize, buf->ComputeRequiredSize()));
    action->SetTrPars(tr);
    return action;
}

}  // namespace Dez1_0

}  // namespace Zqapi
