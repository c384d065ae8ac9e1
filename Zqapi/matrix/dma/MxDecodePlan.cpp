// The decode graph of a received frame: what the input DMA brought into memory, in the formats
// the hardware delivers, turned into the row's raw lines, video, 2160-line picture, WSS and
// Line 21 records, ancillary data and audio. Actions of one list run in order on one decode
// thread; actions on other lists wait through their prerequisites. The raw transforms of
// one-link standards and the whole ancillary chain go on the first list, the 4K combiners, the
// video transforms and the line decoders on the last.

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"
#include "Zqapi/matrix/actions/MxVbiActions.h"
#include "Zqapi/matrix/dma/MxAncActionSource.h"
#include "Zqapi/matrix/dma/MxDmaFrame.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"

#include "Zqapi/sdi/MxRowConfig.h"

#include <new>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int32_t kDecCode525 = 88;

// A transform from the DMA action's buffer into `dst`, with its differences recorded and the
// DMA action as its prerequisite; null when it cannot be made.
MxActionTf* DecTransform(IMxFrame& frame, MxActionDma& dma, MxDataBuf* dst)
{
    auto* tf = new (std::nothrow) MxActionTf;
    if (tf == nullptr)
        return nullptr;
    tf->SetSrcBuf(dma.m_Buf);
    tf->SetBuf(dst);
    // A pair that cannot be converted fails in its runs; the plan goes on.
    (void)tf->CheckBuffers(frame);
    tf->m_Prerequisites.push_back(&dma);
    return tf;
}

// Shares the source's memory when nothing but the line range differs and the source takes one
// more use; otherwise the destination gets memory of its own.
void DecShareOrAllocate(IMxFrame& frame, MxActionTf& tf, std::int32_t useKind)
{
    if (tf.CanShare() && tf.RegisterUse(useKind)) {
        tf.m_Shared = true;
        tf.ShareSrcMemory();
    } else {
        tf.m_Shared = false;
        (void)tf.AllocateBuf(frame);
    }
}

// A copy into a one-line buffer of its own, never pointing into the transfer.
void DecForceCopy(IMxFrame& frame, MxActionTf& tf)
{
    if (tf.CanShare())
        tf.m_Flags |= MxActionTf::kCopy;
    tf.m_Shared = false;
    (void)tf.AllocateBuf(frame);
}

std::int32_t DecScaleFactor(std::int32_t scaling) { return scaling == 2 ? 2 : scaling == 3 ? 4 : 1; }

}  // namespace

ZQAPI_RESULT MxPreProcess::PlanDecode(MxFrameImpl& frame, const MxRowConfig& row, MxActionLists& lists)
{
    if (!row.m_Enable)
        return ZQAPI_OK;
    if (lists.empty())
        lists.resize(1);
    std::vector<MxAction*>& first = lists.front();
    std::vector<MxAction*>& last = lists.back();
    const bool k4 = frame.m_VidStd.Is4k();
    const bool sd = frame.m_VidStd.m_FrameProps.IsSd();
    const std::int32_t useKind = row.m_RowTransmits ? 2 : 1;
    MxDecData* dec = frame.m_DecData;
    static const std::vector<MxActionDma*> kNone;
    const std::vector<MxActionDma*>& input = frame.m_InputDma != nullptr ? frame.m_InputDma->m_Actions : kNone;
    ZQAPI_RESULT result = ZQAPI_OK;
    auto fail = [&result]() { result = ZQAPI_E_OUT_OF_MEM; };

    // Raw lines: one transform per transfer, or the four links multiplexed into the frame's.
    if (row.m_RawEnable && dec != nullptr) {
        MxActionCombine4kRaw* combine = nullptr;
        for (MxActionDma* dma : input) {
            if (dma->m_Buf == nullptr || dma->m_Buf->m_BufType != MX_DATABUF_RAWSDI)
                continue;
            if (!k4) {
                if (dec->m_RawSdi == nullptr)
                    continue;
                MxActionTf* tf = DecTransform(frame, *dma, dec->m_RawSdi);
                if (tf == nullptr) {
                    fail();
                    continue;
                }
                DecShareOrAllocate(frame, *tf, useKind);
                first.push_back(tf);
                continue;
            }
            if (combine == nullptr) {
                if (dec->m_RawSdi == nullptr)
                    break;
                combine = new (std::nothrow) MxActionCombine4kRaw(dec->m_RawSdi);
                if (combine == nullptr) {
                    fail();
                    break;
                }
                last.push_back(combine);
            }
            combine->AddLink(dma->m_Buf);
            combine->m_Prerequisites.push_back(dma);
        }
        if (combine != nullptr)
            (void)combine->Prepare(frame);
    }

    // WSS and Line 21 come from the first active lines of SD fields.
    bool wss = false, line21 = false;
    if (row.m_AncEnable) {
        if (row.m_AncAll) {
            wss = sd;
            line21 = frame.m_VidStd.IsVidStd(kDecCode525);
        } else {
            wss = row.m_Wss.m_Enable && sd;
            line21 = row.m_Line21.m_Enable && frame.m_VidStd.IsVidStd(kDecCode525);
        }
    }

    if ((row.m_VideoEnable || wss || line21) && dec != nullptr) {
        MxActionCombine4k* combine = nullptr;
        bool noPicture = false;
        for (MxActionDma* dma : input) {
            if (dma->m_Buf == nullptr || dma->m_Buf->m_BufType != MX_DATABUF_VIDEO)
                continue;
            auto* buf = static_cast<MxDataBufVideo*>(dma->m_Buf);
            if (k4) {
                if (noPicture)
                    break;
                if (combine == nullptr) {
                    if (dec->m_Video[0] == nullptr) {
                        noPicture = true;
                        break;
                    }
                    combine = new (std::nothrow) MxActionCombine4k(dec->m_Video[0]);
                    if (combine == nullptr) {
                        fail();
                        break;
                    }
                    last.push_back(combine);
                }
                combine->AddLink(buf);
                combine->m_Prerequisites.push_back(dma);
                continue;
            }
            const std::int32_t field = buf->m_FieldSelector == 2 ? 2 : 1;
            const MxVideoBufDesc& d = *buf->m_Desc;
            const std::int32_t s = d.m_Planes[0].m_StartLine;
            const std::int32_t c = d.m_NumLines * DecScaleFactor(d.m_Scaling);
            // The line decoders, each behind a copy of its line.
            const auto lineDecoder = [&](MxDataBufVideo* lineBuf, MxAction* decoder) {
                if (decoder == nullptr) {
                    fail();
                    return;
                }
                MxActionTf* tf = DecTransform(frame, *dma, lineBuf);
                if (tf == nullptr) {
                    MxReleaseAction(decoder);
                    fail();
                    return;
                }
                DecForceCopy(frame, *tf);
                last.push_back(tf);
                decoder->SetBuf(tf->m_Buf);
                decoder->m_Prerequisites.push_back(tf);
                last.push_back(decoder);
            };
            if (wss && s == 1 && dec->m_LineBufs[field - 1] != nullptr)
                lineDecoder(dec->m_LineBufs[field - 1], new (std::nothrow) MxActionWssDec(&frame.m_Wss[field - 1]));
            if (line21 && s < 3 && s + c > 2 && dec->m_LineBufs[2 + field - 1] != nullptr)
                lineDecoder(dec->m_LineBufs[2 + field - 1],
                            new (std::nothrow) MxActionLine21Dec(&frame.m_Line21[field - 1]));
            if (row.m_VideoEnable && dec->m_Video[field - 1] != nullptr) {
                MxActionTf* tf = DecTransform(frame, *dma, dec->m_Video[field - 1]);
                if (tf == nullptr) {
                    fail();
                    continue;
                }
                DecShareOrAllocate(frame, *tf, useKind);
                last.push_back(tf);
            }
        }
        if (combine != nullptr)
            (void)combine->Prepare(frame);
    }

    // Ancillary data and audio: per ancillary transfer a conversion to 16-bit words and its
    // parse, and the audio post-processing after all of them.
    if (row.m_AudioEnable || row.m_AncEnable) {
        IMxAncActionSource* source = m_AncSource;
        MxAction* audio = nullptr;
        if (row.m_AudioEnable && source != nullptr) {
            audio = source->NewAudioPostProc(frame);
            if (audio == nullptr)
                fail();
        }
        bool decodersMissing = false;
        for (MxActionDma* dma : input) {
            if (dma->m_Buf == nullptr || dma->m_Buf->m_BufType != MX_DATABUF_ANC)
                continue;
            auto* from = static_cast<MxDataBufAnc*>(dma->m_Buf);
            auto* words = new (std::nothrow) MxDataBufAnc;
            if (words == nullptr) {
                fail();
                continue;
            }
            (void)words->InitLike(*from, sd ? 2 : 12, from->m_Compact != 0);
            MxActionTf* tf = DecTransform(frame, *dma, words);
            words->Release();  // the transform holds it
            if (tf == nullptr) {
                fail();
                continue;
            }
            if ((tf->m_Flags & MxActionTf::kCopy) != 0 && from->AddUse(1, 1, -1)) {
                tf->m_Shared = true;
                tf->ShareSrcMemory();
            } else {
                tf->m_Shared = false;
                (void)tf->AllocateBuf(frame);
            }
            first.push_back(tf);
            if (source == nullptr) {
                decodersMissing = true;
                continue;
            }
            MxAction* parse = source->NewAncDec(frame, dma->m_ChannelIndex < 0 ? 0 : dma->m_ChannelIndex);
            if (parse == nullptr) {
                fail();
                continue;
            }
            parse->SetBufAndUse(tf->m_Buf);
            first.push_back(parse);
            if (audio != nullptr)
                audio->m_Prerequisites.push_back(parse);
        }
        if (audio != nullptr)
            first.push_back(audio);
        if ((decodersMissing || (row.m_AudioEnable && source == nullptr)) && !ZqFailed(result))
            result = ZQAPI_E_NOT_INITIALIZED;
    }
    return result;
}

}  // namespace Dez1_0

}  // namespace Zqapi
