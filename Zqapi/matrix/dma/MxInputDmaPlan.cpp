// The transfers that fetch a received frame from the on-board frame buffer: what every row using
// the input asks for, merged, adjusted to what the device's channel can deliver, and cut into
// one DMA action per raw, video and ancillary part. The conversions to the rows' own formats are
// planned from these transfers afterwards.

#include "Zqapi/matrix/dma/MxDmaPlanActions.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "Zqapi/sdi/frame/HdChannel.h"
#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <algorithm>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int32_t kCode525 = 88;
constexpr std::int32_t kCode625 = 89;

bool IsSdCode(const MxVidStdPropsSdi& s) { return s.IsVidStd(kCode525) || s.IsVidStd(kCode625); }
// The matrix USB channel: its reads stand in for the DMA of a card.
bool IsUsbChannel(const HdChannel* channel) { return dynamic_cast<const HdChannelUsbMx*>(channel) != nullptr; }

// A count of -1 runs to the last of `available` lines from `first`.
std::int32_t Resolve(std::int32_t first, std::int32_t count, std::int32_t available)
{
    return count == -1 ? std::max(available - first + 1, 0) : count;
}

ZQAPI_RESULT Append(std::vector<MxActionDma*>& actions, MxActionDma* action)
{
    if (action == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    actions.push_back(action);
    return ZQAPI_OK;
}

}  // namespace

MxActionDma* MxDmaProcess::NewVideoDmaLink(std::int32_t link, const MxVidStdPropsSdi& standard, std::int32_t firstLine,
                                           std::int32_t numLines, std::int32_t dataFormat, std::int32_t option) const
{
    MxVideoDmaSpec spec;
    spec.m_ChannelIndex = link;
    spec.m_Field = 1;
    spec.m_Link = link;
    spec.m_Option = option;
    // The transfer format back from its data format: 32 the 8-bit formats, 64 10-bit, 128 16-bit.
    spec.m_PixelFormat = dataFormat == 64 ? 1 : dataFormat == 128 ? 2 : dataFormat == 256 ? 3 : 0;
    spec.m_FirstLine = firstLine + standard.m_FrameProps.GetFirstVideoLine(1) - 1;
    spec.m_NumLines = numLines;
    return MxNewVideoDma(Channel(0), standard, spec);
}

MxActionDma* MxDmaProcess::NewRawDma(const MxFramePropsSdi& props, bool multiLink, std::int32_t link,
                                     std::int32_t firstLine, std::int32_t numLines, std::int32_t dataFormat,
                                     std::int32_t option, std::int32_t stride) const
{
    return MxNewRawDma(Channel(0), props, multiLink ? link : 0, link, firstLine, numLines, dataFormat, option, stride);
}

ZQAPI_RESULT MxPreProcess::PlanInputDma(const MxVidStdPropsSdi& standard, const std::vector<MxRowConfig*>& rows,
                                        std::vector<MxActionDma*>& actions, bool force)
{
    MxDmaRegion video;
    ZqMxRawRegion raw;
    bool noneEnabled = true, hasVideo = false, hasRaw = false, ancNeeded = false, wss = false, line21 = false;
    const bool sd = standard.m_FrameProps.IsSd();
    for (MxRowConfig* row : rows) {
        if (row == nullptr || !row->m_Enable)
            continue;
        if (!row->DefaultsApplied())
            row->ApplyDefaults(standard);
        noneEnabled = false;
        ancNeeded |= row->m_AudioEnable;
        if (row->m_AncEnable) {
            if (row->m_AncAll) {
                wss |= sd;
                line21 |= standard.IsVidStd(kCode525);
                ancNeeded = true;
            } else {
                ancNeeded |= row->m_Anc.m_Enable || (row->m_VideoIndex.m_Enable && sd);
                wss |= row->m_Wss.m_Enable && sd;
                line21 |= row->m_Line21.m_Enable && standard.IsVidStd(kCode525);
                ancNeeded |= row->m_Teletext.m_Enable && standard.IsVidStd(kCode625);
                ancNeeded |= row->m_Vitc.m_Enable && sd;
            }
        }
        if (row->m_VideoEnable) {
            video = hasVideo ? MergeVideoRegion(video, row->m_Video, 1) : row->m_Video;
            hasVideo = true;
        }
        if (row->m_RawEnable) {
            raw = hasRaw ? MergeRawRegion(raw, row->m_Raw) : row->m_Raw;
            hasRaw = true;
        }
    }
    if (noneEnabled)
        return ZQAPI_OK;
    if (hasRaw) {
        // The raw stream carries everything else a row or the transmit side needs.
        if (ancNeeded || hasVideo || force || wss || line21) {
            raw.m_Format = 1;
            raw.m_FirstLine = 1;
            raw.m_NumLines = standard.m_FrameProps.GetNumLines();
        }
        return PlanRawDma(standard, actions, raw);
    }
    if (standard.Is4k())
        return PlanVideoDma4k(standard, actions, force, hasVideo, video, ancNeeded);
    ZQAPI_RESULT result = ZQAPI_OK;
    if ((hasVideo || force || wss || line21) &&
        ZqFailed(result = PlanVideoDma(standard, actions, video, force, hasVideo, wss, line21)))
        return result;
    if (ancNeeded || force)
        return PlanAncDma(standard, 0, actions);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::PlanRawDma(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions,
                                      const ZqMxRawRegion& raw)
{
    const std::int32_t type = FirstTypeNumber();
    const bool kestrel = type == kMxTypeKestrel;
    const bool sd = IsSdCode(standard);
    HdChannel* first = Channel(0);
    // Asked: the table below and the aligned stride for every channel. A USB channel reads raw
    // frames only as they came, 10-bit packed, line after line, so it gets format 1 unaligned.
    const bool usb = IsUsbChannel(first);
    std::int32_t f = usb ? 1 : raw.m_Format, option = 0;
    switch (f) {
    case 2:
        if (kestrel)
            f = 1;
        break;
    case 3:
        if (first == nullptr || !first->PortCaps().Has(kMxCapSdi10bNbo))
            f = 1;
        break;
    case 5:
        if (kestrel || sd)
            f = 1;
        else
            option = 3;
        break;
    case 6:
        if (kestrel)
            f = 1;
        else if (sd)
            f = 2;
        else
            option = 3;
        break;
    default:
        break;
    }
    const MxFramePropsSdi& props = standard.m_FrameProps;
    std::int32_t stride = -1;
    if (raw.m_LineAlignment != -1 && !kestrel && !usb)
        stride = static_cast<std::int32_t>(
            MxUtility::GetLineNumBytes(f, false, props.GetNumSymsPerLine() / 2, raw.m_LineAlignment));
    const std::int32_t numLines = Resolve(raw.m_FirstLine, raw.m_NumLines, props.GetNumLines());
    const std::int32_t dataFormat = MxUtility::GetTrDataFormat(f);
    const bool multi = standard.IsMultiLink4k();
    ZQAPI_RESULT result = ZQAPI_OK;
    for (std::int32_t link = multi ? 0 : -1; link < (multi ? 4 : 0); ++link)
        if (ZqFailed(result = Append(actions, NewRawDma(props, multi, link, raw.m_FirstLine, numLines, dataFormat,
                                                        option, stride))))
            return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::PlanVideoDma(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions,
                                        MxDmaRegion& region, bool force, bool hasVideo, bool wss, bool line21)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const bool interlaced = props.IsInterlaced();
    const std::int32_t lines1 = props.GetNumVideoLines(1);
    const std::int32_t lines2 = props.GetNumVideoLines(2);
    region.m_NumLines1 = Resolve(region.m_FirstLine1, region.m_NumLines1, lines1);
    region.m_NumLines2 = Resolve(region.m_FirstLine2, region.m_NumLines2, lines2);
    if (force) {
        if (hasVideo) {
            const bool whole = region.m_FirstLine1 == 1 && region.m_NumLines1 == lines1 &&
                               (!interlaced || (region.m_FirstLine2 == 1 && region.m_NumLines2 == lines2));
            if (!whole) {
                // The rest of the picture is passed on: a format that keeps the 10-bit samples.
                switch (region.m_PixelFormat) {
                case 0: case 7: case 9: case 11: case 13: case 14: region.m_PixelFormat = 1; break;
                case 4: region.m_PixelFormat = 5; break;
                default: break;
                }
            }
        } else {
            region.m_PixelFormat = 1;
            region.m_LineAlignment = -1;
        }
        region.m_Scaling = 1;
        region.m_FirstLine1 = 1;
        region.m_NumLines1 = lines1;
        if (interlaced) {
            region.m_FirstLine2 = 1;
            region.m_NumLines2 = lines2;
        }
    } else if (wss || line21) {
        // Both are read from the first active lines of each field.
        if (hasVideo) {
            region.m_NumLines1 = std::max(region.m_NumLines1 + region.m_FirstLine1 - 1, 2);
            region.m_FirstLine1 = 1;
            region.m_NumLines2 = std::max(region.m_NumLines2 + region.m_FirstLine2 - 1, 2);
            region.m_FirstLine2 = 1;
        } else {
            region.m_PixelFormat = 7;
            region.m_FirstLine1 = region.m_FirstLine2 = 1;
            region.m_NumLines1 = region.m_NumLines2 = 2;
            region.m_LineAlignment = -1;
        }
        region.m_Scaling = 1;
    }
    const std::int32_t type = FirstTypeNumber();
    const bool kestrel = type == kMxTypeKestrel;
    HdChannel* first = Channel(0);
    if (region.m_Scaling != 1 &&
        ((type == kMxTypeMerlin && first != nullptr && first->DeviceValue() <= 1) || kestrel))
        region.m_Scaling = 1;

    const bool sd = IsSdCode(standard);
    // Asked: the table's options and the aligned stride for every channel but a Kestrel. A USB
    // channel's reads give the samples in their own order and lines packed, and scale only into
    // 8 bits, so it is planned as a Kestrel is, and scaled transfers as format 0; the rows'
    // conversions do the rest.
    const bool usb = IsUsbChannel(first);
    const bool plain = kestrel || usb;
    const auto p = static_cast<std::int32_t>(region.m_PixelFormat);
    std::int32_t t = 1, option = 0;
    switch (p) {
    case 0: case 1: case 2: t = p; break;
    case 16: t = 1; break;
    case 4: case 5: case 6:
        if (plain || sd)
            t = p - 4;
        else {
            t = p;
            option = 3;
        }
        break;
    case 7: case 8:
        if (region.m_Scaling == 1 && !plain) {
            t = p;
            option = 1;
        } else {
            t = p == 7 ? 0 : 2;
        }
        break;
    case 9: case 11: case 13: case 14: t = 0; break;
    case 10: case 12: t = 2; break;
    default: t = 1; break;  // refused by the row check
    }
    if (usb && region.m_Scaling != 1)
        t = 0;
    std::int32_t stride = -1;
    if (region.m_LineAlignment != -1 && !plain) {
        const std::int32_t d = region.m_Scaling == 2 ? 4 : region.m_Scaling == 3 ? 8 : 2;
        stride = static_cast<std::int32_t>(
            MxUtility::GetLineNumBytes(t, false, props.GetNumVideoSyms() / d, region.m_LineAlignment));
    }
    ZQAPI_RESULT result = ZQAPI_OK;
    for (std::int32_t field = 1; field <= (interlaced ? 2 : 1); ++field) {
        const std::int32_t start = field == 1 ? region.m_FirstLine1 : region.m_FirstLine2;
        const std::int32_t count = field == 1 ? region.m_NumLines1 : region.m_NumLines2;
        if (count == 0)
            continue;
        MxVideoDmaSpec spec;
        spec.m_Field = field;
        spec.m_Scaling = static_cast<std::int32_t>(region.m_Scaling);
        spec.m_Stride = stride;
        spec.m_Option = option;
        spec.m_PixelFormat = t;
        spec.m_FirstLine = start + props.GetFirstVideoLine(field) - 1;
        spec.m_NumLines = count;
        if (ZqFailed(result = Append(actions, MxNewVideoDma(first, standard, spec))))
            return result;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::PlanVideoDma4k(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions,
                                          bool force, bool hasVideo, MxDmaRegion& region, bool ancNeeded)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const std::int32_t perLink = props.GetNumVideoLines(1);
    std::int32_t s = 1, c = 0;
    if (hasVideo) {
        s = region.m_FirstLine1;
        c = region.m_NumLines1;
    } else {
        region.m_PixelFormat = 1;
        region.m_Scaling = 1;
    }
    const std::int32_t picture = standard.GetVideoProps(static_cast<std::int32_t>(region.m_PixelFormat)).GetNumLines(1);
    c = Resolve(s, c, picture);
    if (force) {
        if (s != 1 || c != picture) {
            switch (region.m_PixelFormat) {
            case 0: case 4: case 7: case 9: case 11: case 13: case 14: region.m_PixelFormat = 1; break;
            default: break;
            }
        }
        s = 1;
        c = picture;
    }
    ZQAPI_RESULT result = ZQAPI_OK;
    // A row without video still needs the links' ancillary data.
    if (c > 0) {
        const bool is3g = props.Is3g();
        std::int32_t t = 1;
        switch (region.m_PixelFormat) {
        case 0: t = 0; break;
        case 1: case 5: case 16: t = 1; break;
        case 2: t = is3g ? 1 : 2; break;
        case 4: case 7: case 9: case 11: case 13: case 14: t = 0; break;
        case 6: case 8: case 10: case 12: t = is3g ? 1 : 2; break;
        default: t = 1; break;
        }
        region.m_PixelFormat = static_cast<std::uint32_t>(t);
        const std::int32_t dataFormat = MxUtility::GetTrDataFormat(t);
        if (standard.m_LinkStd == 1) {
            // Links 0 and 1 carry the top half, 2 and 3 the bottom half.
            if (s <= perLink)
                for (std::int32_t link : {0, 1})
                    if (ZqFailed(result = Append(actions, NewVideoDmaLink(link, standard, s,
                                                                          std::min(perLink - s + 1, c), dataFormat, 0))))
                        return result;
            const std::int32_t last = s + c - 1;
            if (last > perLink) {
                const std::int32_t from = std::max(s - perLink, 1);
                for (std::int32_t link : {2, 3})
                    if (ZqFailed(result = Append(actions, NewVideoDmaLink(link, standard, from,
                                                                          (last - perLink) - from + 1, dataFormat, 0))))
                        return result;
            }
        } else {
            // Asked: all four links from line (s + 1) / 2 for c / 2 lines. That loses the last
            // line of a region of an odd count or an even first line (lines 2 to 4 would fetch
            // one link line, picture lines 1 and 2). Links 0 and 1 carry the odd lines of the
            // picture, 2 and 3 the even ones, so each pair transfers its own lines of the
            // region, and a pair that carries none of it (a region of one line) nothing.
            for (std::int32_t link = 0; link < 4; ++link) {
                const MxInterleaveRange r = MxInterleaveLinkLines(link / 2, s, s + c - 1);
                if (r.m_Count > 0 &&
                    ZqFailed(result = Append(actions, NewVideoDmaLink(link, standard, r.m_First, r.m_Count, dataFormat, 0))))
                    return result;
            }
        }
    }
    if (ancNeeded || force)
        for (std::int32_t link = 0; link < 4; ++link)
            if (ZqFailed(result = PlanAncDma(standard, link, actions)))
                return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::PlanAncDma(const MxVidStdPropsSdi& standard, std::int32_t link,
                                      std::vector<MxActionDma*>& actions)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    HdChannel* first = Channel(0);
    const std::int32_t split = IsUsbChannel(first) && !IsSdCode(standard) ? 1 : 0;
    ZQAPI_RESULT result = ZQAPI_OK;
    // A blanking part of no lines (no standard has one) would be a transfer of nothing: it is
    // left out.
    for (std::int32_t field = 1; field <= (props.IsInterlaced() ? 2 : 1); ++field) {
        const std::int32_t before = props.GetFirstVideoLine(field) - props.GetFirstLine(field);
        const std::int32_t after = props.GetLastLine(field) - props.GetLastVideoLine(field);
        if (before > 0 &&
            ZqFailed(result = Append(actions, MxNewAncDma(first, props, link, 4, 0, split, 128,
                                                          props.GetFirstLine(field), before))))
            return result;
        if (after > 0 &&
            ZqFailed(result = Append(actions, MxNewAncDma(first, props, link, 4, 0, split, 128,
                                                          props.GetLastVideoLine(field) + 1, after))))
            return result;
    }
    return Append(actions, MxNewAncDma(first, props, link, 2, 1, split, props.Is3g() ? 64 : 128, 1, props.GetNumLines()));
}

}  // namespace Dez1_0

}  // namespace Zqapi
