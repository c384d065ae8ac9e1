// The transfers that write a frame into an output's on-board buffer: the raw stream, or the row's
// video region with the rest of the picture around it and the ancillary data, and on SD standards
// the single lines of Line 21 captions and wide-screen signalling. Where the frame was received,
// the pieces around the region take the format and stride of the input's buffer, so that the
// received picture passes on unconverted.

#include "Zqapi/matrix/dma/MxDmaPlanActions.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "Zqapi/sdi/frame/HdChannel.h"

#include <algorithm>

namespace Zqapi {

namespace Dez1_0 {

namespace {

// Turns a builder's null result into the out-of-memory error and leaves the list as it was, so a
// builder call can stand directly in the argument and one result check covers both steps.
ZQAPI_RESULT AppendOut(std::vector<MxActionDma*>& actions, MxActionDma* action)
{
    if (action == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    actions.push_back(action);
    return ZQAPI_OK;
}

// A count of -1 means from the first line to the end: first 21 of 1080 available gives 1080 - 21 +
// 1 = 1060. A first line past the end gives 0 rather than a negative count. Any other count is
// returned as given, without being cut to the available lines.
std::int32_t ResolveOut(std::int32_t first, std::int32_t count, std::int32_t available)
{
    return count == -1 ? std::max(available - first + 1, 0) : count;
}

// Maps the row's pixel format to one of the transfer formats 0 to 3, which depends on the standard
// as well. Format 2 stays 2 on 4K without 3G and becomes 1 elsewhere; format 3 stays 3 on 4K and
// becomes 1 elsewhere; format 6 becomes 2, or 1 on 3G.
std::int32_t OutputTransferFormat(std::int32_t p, bool is4k, bool is3g)
{
    switch (p) {
    case 0: case 4: case 9: case 11: case 13: case 14: return 0;
    case 1: case 5: case 16: return 1;
    case 2: return is4k && !is3g ? 2 : 1;
    case 3: return is4k ? 3 : 1;
    case 6: case 10: case 12: return is3g ? 1 : 2;
    default: return p;  // 7, 8 and 15: refused by the row check
    }
}

}  // namespace

// Takes an inclusive line range counted from 1 within the field's video region. Used for pieces
// that have no received counterpart, so the format is fixed at 0 and the stride stays at the
// spec's default.
MxActionDma* MxOutpDma::NewVideoDmaOut(const MxVidStdPropsSdi& standard, std::int32_t field, std::int32_t link,
                                       std::int32_t firstLine, std::int32_t lastLine) const
{
    MxVideoDmaSpec spec;
    spec.m_ChannelIndex = link;
    spec.m_Field = field;
    spec.m_PixelFormat = 0;
    spec.m_FirstLine = firstLine + standard.m_FrameProps.GetFirstVideoLine(field) - 1;
    spec.m_NumLines = lastLine - firstLine + 1;
    return MxNewVideoDma(Channel(0), standard, spec);
}

// Builds the piece with the stride and pixel format of the first input transfer in the list that
// has the same link and field and overlaps the range. Returns null when none matches, and also
// when the builder returns null; AddSurround then falls back to the plain piece.
MxActionDma* MxOutpDma::NewVideoDmaLike(const MxVidStdPropsSdi& standard,
                                        const std::vector<MxActionDma*>& inputActions, std::int32_t field,
                                        std::int32_t link, std::int32_t firstLine, std::int32_t lastLine) const
{
    const std::int32_t base = standard.m_FrameProps.GetFirstVideoLine(field) - 1;
    for (const MxActionDma* in : inputActions) {
        // The type test must come before the cast below, which is valid for video transfer
        // parameters alone.
        if (in == nullptr || in->m_ChannelIndex != link || !in->m_TrPars || in->m_TrPars->m_TrType != ZQAPI_FBTR_VIDEO)
            continue;
        const auto& tr = static_cast<const ZqFrameBufTrParsVideo&>(*in->m_TrPars);
        if (tr.Field() != field)
            continue;
        const std::int32_t inFirst = tr.m_StartLine - base;
        const std::int32_t inLast = inFirst + tr.m_NumLines - 1;
        if (inFirst > lastLine || inLast < firstLine)
            continue;
        MxVideoDmaSpec spec;
        spec.m_ChannelIndex = link;
        spec.m_Field = field;
        spec.m_Stride = tr.Stride();
        // Turns the transfer's data format back into the pixel format number a spec takes: 64 to
        // 1, 128 to 2, 256 to 3, and anything else to 0.
        spec.m_PixelFormat = tr.m_DataFormat == 64 ? 1 : tr.m_DataFormat == 128 ? 2 : tr.m_DataFormat == 256 ? 3 : 0;
        // The new transfer covers the whole range asked for, not just the overlap, so a partial
        // overlap settles the format of the entire piece.
        spec.m_FirstLine = firstLine + base;
        spec.m_NumLines = lastLine - firstLine + 1;
        return MxNewVideoDma(Channel(0), standard, spec);
    }
    return nullptr;
}

// Writes one inclusive range of region lines beside the row's own region, in the input's format if
// a matching input transfer exists. False means that no action could be made, which the callers
// report as out of memory.
bool MxOutpDma::AddSurround(const MxVidStdPropsSdi& standard, const std::vector<MxActionDma*>& inputActions,
                            std::vector<MxActionDma*>& actions, std::int32_t field, std::int32_t link,
                            std::int32_t first, std::int32_t last) const
{
    MxActionDma* action = NewVideoDmaLike(standard, inputActions, field, link, first, last);
    if (action == nullptr)
        action = NewVideoDmaOut(standard, field, link, first, last);
    return !ZqFailed(AppendOut(actions, action));
}

// Chooses the plan by precedence: a disabled row adds nothing, a raw row gets the raw plan alone,
// and a 4K standard has its own plan. The remaining standards get video first, then the caption or
// signalling lines, then at most one set of ancillary transfers.
ZQAPI_RESULT MxOutpDma::PlanOutputDma(const MxVidStdPropsSdi& standard, MxRowConfig& row,
                                      std::vector<MxActionDma*>& actions, bool fullFrame,
                                      const std::vector<MxActionDma*>& inputActions)
{
    if (!row.m_Enable)
        return ZQAPI_OK;
    // The plans below read the row's resolved values, so the defaults have to be in place first.
    // The row is changed here, and the test keeps them from being applied again for later frames.
    if (!row.DefaultsApplied())
        row.ApplyDefaults(standard);
    if (row.m_RawEnable)
        return PlanRawDmaOut(standard, row, actions, fullFrame);
    if (standard.Is4k())
        return PlanVideoDma4kOut(standard, row, actions, fullFrame, inputActions);
    ZQAPI_RESULT result = ZQAPI_OK;
    if ((row.m_VideoEnable || fullFrame) &&
        ZqFailed(result = PlanVideoDmaOut(standard, row, actions, fullFrame, inputActions)))
        return result;
    // Audio travels in the ancillary data, so it alone is enough to need those transfers. The
    // tests below gather further reasons for the same single plan.
    bool anc = row.m_AudioEnable;
    if (row.m_AncEnable) {
        if (ZqFailed(result = PlanLineDataOut(standard, row, actions)))
            return result;
        if (!(row.m_VideoIndex.m_Mode == 2 && row.m_Anc.m_Mode == 2))
            anc = true;
        if (row.m_Teletext.m_Mode == 0 && standard.IsVidStd(89))
            anc = true;
        // Returns with the same plan the end of the method would make, so the ancillary transfers
        // are not added twice.
        if (row.m_Vitc.m_Mode != 2)
            return PlanAncDmaOut(standard, 0, actions);
    }
    if (anc || fullFrame)
        return PlanAncDmaOut(standard, 0, actions);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::PlanRawDmaOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                      std::vector<MxActionDma*>& actions, bool fullFrame)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const std::int32_t total = props.GetNumLines();
    const std::int32_t s = row.m_Raw.m_FirstLine;
    const std::int32_t n = ResolveOut(s, row.m_Raw.m_NumLines, total);
    if (n == 0)
        return ZQAPI_OK;
    const std::int32_t format = row.m_Raw.m_Format;
    // Stays at -1 unless the row asks for a line alignment; the stride is then the byte length of
    // a whole line, blanking included, at that alignment.
    std::int32_t stride = -1;
    if (row.m_Raw.m_LineAlignment != -1)
        stride = static_cast<std::int32_t>(
            MxUtility::GetLineNumBytes(format, false, props.GetNumSymsPerLine() / 2, row.m_Raw.m_LineAlignment));
    const std::int32_t dataFormat = MxUtility::GetTrDataFormat(format);
    const bool multi = standard.IsMultiLink4k();
    // Four passes on multi-link 4K, where each link has its own buffer link number; any other
    // standard takes one pass with buffer link -1.
    const std::int32_t links = multi ? 4 : 1;
    for (std::int32_t link = 0; link < links; ++link) {
        const std::int32_t channel = standard.Is4k() ? link : 0;
        const std::int32_t bufLink = multi ? link : -1;
        const auto add = [&](std::int32_t first, std::int32_t count) {
            return AppendOut(actions,
                          MxNewRawDma(Channel(0), props, channel, bufLink, first, count, dataFormat, 0, stride));
        };
        ZQAPI_RESULT result = ZQAPI_OK;
        if (fullFrame && s > 1 && ZqFailed(result = add(1, s - 1)))
            return result;
        if (fullFrame && s + n - 1 < total && ZqFailed(result = add(s + n, total - s - n + 1)))
            return result;
        if (ZqFailed(result = add(s, n)))
            return result;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::PlanVideoDmaOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                        std::vector<MxActionDma*>& actions, bool fullFrame,
                                        const std::vector<MxActionDma*>& inputActions)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const bool interlaced = props.IsInterlaced();
    const std::int32_t fields = interlaced ? 2 : 1;
    for (std::int32_t field = 1; field <= fields; ++field) {
        const std::int32_t lines = props.GetNumVideoLines(field);
        std::int32_t s = 1, c = 0;
        if (row.m_VideoEnable) {
            s = field == 1 ? row.m_Video.m_FirstLine1 : row.m_Video.m_FirstLine2;
            c = ResolveOut(s, field == 1 ? row.m_Video.m_NumLines1 : row.m_Video.m_NumLines2, lines);
        }
        if (!fullFrame)
            continue;
        if (s > 1 && !AddSurround(standard, inputActions, actions, field, 0, 1, s - 1))
            return ZQAPI_E_OUT_OF_MEM;
        if (s + c - 1 < lines && !AddSurround(standard, inputActions, actions, field, 0, s + c, lines))
            return ZQAPI_E_OUT_OF_MEM;
    }
    if (!row.m_VideoEnable)
        return ZQAPI_OK;
    const std::int32_t t =
        OutputTransferFormat(static_cast<std::int32_t>(row.m_Video.m_PixelFormat), false, props.Is3g());
    std::int32_t stride = -1;
    if (row.m_Video.m_LineAlignment != -1)
        stride = static_cast<std::int32_t>(
            MxUtility::GetLineNumBytes(t, false, props.GetNumVideoSyms() / 2, row.m_Video.m_LineAlignment));
    for (std::int32_t field = 1; field <= fields; ++field) {
        const std::int32_t s = field == 1 ? row.m_Video.m_FirstLine1 : row.m_Video.m_FirstLine2;
        const std::int32_t c =
            ResolveOut(s, field == 1 ? row.m_Video.m_NumLines1 : row.m_Video.m_NumLines2, props.GetNumVideoLines(field));
        // An empty region in one field does not stop the other field from being planned.
        if (c == 0)
            continue;
        MxVideoDmaSpec spec;
        spec.m_Field = field;
        spec.m_Scaling = static_cast<std::int32_t>(row.m_Video.m_Scaling);
        spec.m_Stride = stride;
        spec.m_PixelFormat = t;
        spec.m_FirstLine = s + props.GetFirstVideoLine(field) - 1;
        spec.m_NumLines = c;
        const ZQAPI_RESULT result = AppendOut(actions, MxNewVideoDma(Channel(0), standard, spec));
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::PlanVideoDma4kOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                          std::vector<MxActionDma*>& actions, bool fullFrame,
                                          const std::vector<MxActionDma*>& inputActions)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    // F is the number of video lines on one link, while H is the line count that the row's region
    // is measured against, for example 1080 and 2160.
    const std::int32_t F = props.GetNumVideoLines(1);
    const auto format = static_cast<std::int32_t>(row.m_Video.m_PixelFormat);
    const std::int32_t H = standard.GetVideoProps(row.m_VideoEnable ? format : 1).GetNumLines(1);
    std::int32_t s = 1, c = 0;
    if (row.m_VideoEnable) {
        s = row.m_Video.m_FirstLine1;
        c = ResolveOut(s, row.m_Video.m_NumLines1, H);
    }
    // Writes the same link lines on both links of a pair and stops at the first piece that cannot
    // be made.
    const auto around = [&](std::initializer_list<std::int32_t> links, std::int32_t first, std::int32_t last) {
        for (std::int32_t link : links)
            if (!AddSurround(standard, inputActions, actions, 1, link, first, last))
                return false;
        return true;
    };
    if (fullFrame) {
        bool ok = true;
        if (standard.m_LinkStd == 1) {
            const std::int32_t h = s + c;
            if (s > 1)
                ok = ok && around({0, 1}, 1, std::min(F, s - 1));
            if (s > F + 1)
                ok = ok && around({2, 3}, 1, s - F - 1);
            if (h - 1 < F)
                ok = ok && around({0, 1}, h, F);
            if (h - 1 < H)
                ok = ok && around({2, 3}, std::max(h - F, 1), F);
        } else {
            // Asked: all four links lines 1 to s / 2 and (s + c + 1) / 2 to F. Each pair
            // carries its own lines of the region (the plan below, which departs from the
            // halved line numbers for the reason given in the input plan), so each pair is
            // written around its own lines; the halved numbers would leave a link line
            // unwritten or written twice.
            for (std::int32_t pair = 0; pair < 2; ++pair) {
                const MxInterleaveRange r = MxInterleaveLinkLines(pair, s, s + c - 1);
                const std::int32_t after = r.m_First + r.m_Count;
                if (r.m_First > 1)
                    ok = ok && around({2 * pair, 2 * pair + 1}, 1, r.m_First - 1);
                if (after <= F)
                    ok = ok && around({2 * pair, 2 * pair + 1}, after, F);
            }
        }
        if (!ok)
            return ZQAPI_E_OUT_OF_MEM;
    }
    ZQAPI_RESULT result = ZQAPI_OK;
    if (row.m_VideoEnable && c > 0) {
        const std::int32_t dataFormat = MxUtility::GetTrDataFormat(OutputTransferFormat(format, true, props.Is3g()));
        if (standard.m_LinkStd == 1) {
            if (s <= F)
                for (std::int32_t link : {0, 1})
                    if (ZqFailed(result = AppendOut(actions,
                                                 NewVideoDmaLink(link, standard, s, std::min(F - s + 1, c), dataFormat, 0))))
                        return result;
            if (s + c - 1 > F) {
                const std::int32_t from = std::max(s - F, 1);
                for (std::int32_t link : {2, 3})
                    if (ZqFailed(result = AppendOut(actions, NewVideoDmaLink(link, standard, from,
                                                                          (s + c - 1 - F) - from + 1, dataFormat, 0))))
                        return result;
            }
        } else {
            for (std::int32_t link = 0; link < 4; ++link) {
                const MxInterleaveRange r = MxInterleaveLinkLines(link / 2, s, s + c - 1);
                // Links 0 and 1 form pair 0, links 2 and 3 pair 1. A pair with no share of the
                // region gets no transfer.
                if (r.m_Count > 0 &&
                    ZqFailed(result = AppendOut(actions, NewVideoDmaLink(link, standard, r.m_First, r.m_Count, dataFormat, 0))))
                    return result;
            }
        }
    }
    bool anc = row.m_AudioEnable;
    if (row.m_AncEnable && (row.m_Anc.m_Mode != 2 || row.m_VideoIndex.m_Mode != 2))
        anc = true;
    if ((row.m_AncEnable && row.m_Vitc.m_Mode != 2) || anc || fullFrame)
        for (std::int32_t link = 0; link < 4; ++link)
            if (ZqFailed(result = PlanAncDmaOut(standard, link, actions)))
                return result;
    return ZQAPI_OK;
}

// Adds one transfer of a single line per field, for captions on standard 88 or signalling on
// standard 89. As the two are tied to different standards, line21 alone can pick the line further
// down.
ZQAPI_RESULT MxOutpDma::PlanLineDataOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                        std::vector<MxActionDma*>& actions)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const bool line21 = row.m_Line21.m_Mode == 0 && standard.IsVidStd(88);
    const bool wss = row.m_Wss.m_Mode == 0 && standard.IsVidStd(89);
    if (!line21 && !wss)
        return ZQAPI_OK;
    const auto stride =
        static_cast<std::int32_t>(MxUtility::GetLineNumBytes(0, false, props.GetNumVideoSyms() / 2, 32));
    for (std::int32_t field = 1; field <= (props.IsInterlaced() ? 2 : 1); ++field) {
        MxVideoDmaSpec spec;
        spec.m_Field = field;
        spec.m_Stride = stride;
        spec.m_PixelFormat = 0;
        // Captions on the second active line of each field, signalling on the first.
        spec.m_FirstLine = props.GetFirstVideoLine(field) + (line21 ? 1 : 0);
        spec.m_NumLines = 1;
        const ZQAPI_RESULT result = AppendOut(actions, MxNewVideoDma(Channel(0), standard, spec));
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::PlanAncDmaOut(const MxVidStdPropsSdi& standard, std::int32_t link,
                                      std::vector<MxActionDma*>& actions)
{
    const MxFramePropsSdi& props = standard.m_FrameProps;
    HdChannel* first = Channel(0);
    ZQAPI_RESULT result = ZQAPI_OK;
    // A blanking part of no lines (no standard has one) would be a transfer of nothing: it is
    // left out.
    for (std::int32_t field = 1; field <= (props.IsInterlaced() ? 2 : 1); ++field) {
        const std::int32_t before = props.GetFirstVideoLine(field) - props.GetFirstLine(field);
        const std::int32_t after = props.GetLastLine(field) - props.GetLastVideoLine(field);
        if (before > 0 && ZqFailed(result = AppendOut(actions, MxNewAncDma(first, props, link, 4, 0, 0, 128,
                                                                         props.GetFirstLine(field), before))))
            return result;
        if (after > 0 && ZqFailed(result = AppendOut(actions, MxNewAncDma(first, props, link, 4, 0, 0, 128,
                                                                        props.GetLastVideoLine(field) + 1, after))))
            return result;
    }
    const bool is3g = props.Is3g();
    // This transfer is added whatever the blanking parts were, and its result is the method's
    // result; a null action here is reported like the others.
    return AppendOut(actions, MxNewAncDma(first, props, link, 2, is3g ? 0 : 1, 0, is3g ? 64 : 128, 1, props.GetNumLines()));
}

}  // namespace Dez1_0

}  // namespace Zqapi
