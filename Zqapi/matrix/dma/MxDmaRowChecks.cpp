// The checks of a row's configuration against the input and output stages of the DMA-based
// engine: the values the on-board transfer path cannot carry are refused before the process
// starts, and the input tells its first channel the transfer mode the row needs.

#include "Zqapi/matrix/dma/MxDmaStages.h"

#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannel.h"
#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <vector>

namespace Zqapi {

namespace Dez1_0 {

namespace {

// Accepts -1 or a power of two from 1 up to the limit.
bool AlignmentOk(std::int32_t value, std::int32_t limit)
{
    // value & (value - 1) clears the lowest set bit, so a power of two leaves 0: 64 & 63 is 0,
    // while 48 & 47 is 32 and is refused. The test for 1 or more is needed besides, because 0 & -1
    // is 0 as well.
    return value == -1 || (value >= 1 && value <= limit && (value & (value - 1)) == 0);
}

// The lines of a region within `available` lines (count 0: nothing asked).
bool LinesFit(std::int32_t first, std::int32_t count, std::int32_t available)
{
    // Tested before the first line is looked at, so a region that is not asked for may hold any
    // first line.
    if (count == 0)
        return true;
    // A count of -1 means all lines from the first one on; the first line must lie in range even
    // then.
    if (first < 1 || first > available || count < -1)
        return false;
    return count == -1 || static_cast<std::int64_t>(first) + count - 1 <= available;
}

// Raw lines are counted over the whole frame, not within a field's picture as CheckVideoRegion
// counts them.
ZQAPI_RESULT CheckRaw(const ZqMxRowConfig& config, const MxFramePropsSdi& props)
{
    if (config.m_RawMode != 0)
        return ZQAPI_E_CONFIG;
    if (!LinesFit(config.m_Raw.m_FirstLine, config.m_Raw.m_NumLines, props.GetNumLines()))
        return ZQAPI_E_CONFIG;
    if (!AlignmentOk(config.m_Raw.m_LineAlignment, 512))
        return ZQAPI_E_CONFIG;
    if (config.m_Raw.m_Format != 1 && config.m_Raw.m_Format != 2)
        return ZQAPI_E_CONFIG;
    return ZQAPI_OK;
}

// The region, scaling, alignments and the value that must be 0; the pixel formats apart.
ZQAPI_RESULT CheckVideoRegion(const MxDmaRegion& video, const MxFramePropsSdi& picture, bool input)
{
    // An input row may ask for scalings 1 to 3, an output row for 1 alone.
    if (input ? (video.m_Scaling < 1 || video.m_Scaling > 3) : video.m_Scaling != 1)
        return ZQAPI_E_CONFIG;
    const bool scaled = video.m_Scaling != 1;
    const auto fieldOk = [scaled](std::int32_t first, std::int32_t count, std::int32_t lines) {
        if (count == 0)
            return true;
        if (!LinesFit(first, count, lines))
            return false;
        return !scaled || (first == 1 && (count == -1 || count == lines));
    };
    if (!fieldOk(video.m_FirstLine1, video.m_NumLines1, picture.GetNumVideoLines(1)))
        return ZQAPI_E_CONFIG;
    // The second field's values are not looked at for a progressive picture, so leftovers there do
    // no harm.
    if (picture.IsInterlaced() && !fieldOk(video.m_FirstLine2, video.m_NumLines2, picture.GetNumVideoLines(2)))
        return ZQAPI_E_CONFIG;
    if (!AlignmentOk(video.m_LineAlignment, 512) || !AlignmentOk(video.m_BufferAlignment, 4096))
        return ZQAPI_E_CONFIG;
    if (video.m_Reserved != 0)
        return ZQAPI_E_CONFIG;
    return ZQAPI_OK;
}

bool ModeOk(const ZqMxAncService& service) { return service.m_Mode >= 0 && service.m_Mode <= 2; }

// Each line of the pair that is not -1 lies in the vertical blanking of its field (field 1 the
// first, field 2 the second); atLeastOne: a line must also be 1 or more.
bool VbiPairOk(const std::int32_t lines[2], const MxFramePropsSdi& props, bool atLeastOne)
{
    for (int field = 1; field <= 2; ++field) {
        const std::int32_t line = lines[field - 1];
        if (line == -1)
            continue;
        // The output checks ask for this test, the input checks do not; it runs before the line is
        // handed to the frame properties.
        if (atLeastOne && line < 1)
            return false;
        if (!props.IsVbiLine(line) || props.GetFieldOfLine(line) != field)
            return false;
    }
    return true;
}

// The frame properties give the channels of one port: 4 ports at 16 channels make 64.
std::int32_t NumAudioChannels(const MxVidStdPropsSdi& standard)
{
    return standard.GetNumPorts() * standard.m_FrameProps.m_MaxAudioChannels;
}

}  // namespace

// Works on the merged settings: the template fills all channels, explicit entries replace it, and
// the rules are then applied to the result. A bad template therefore matters only while some
// channel still uses it.
ZQAPI_RESULT MxDmaProcess::CheckAudioConfig(const ZqMxRowConfig& config, std::int32_t numChannels)
{
    // A negative channel count is taken as 0, and any explicit entry is then out of range.
    const auto count = static_cast<std::size_t>(numChannels > 0 ? numChannels : 0);
    std::vector<ZqMxAudioChannelConfig> channels(count, config.m_AudioTemplate);
    std::vector<bool> used(count, false);
    for (const ZqMxAudioChannelConfig& entry : config.m_AudioChannels) {
        // The sign is tested before the cast, which would turn a negative channel into a huge
        // index.
        if (entry.m_Channel < 0 || static_cast<std::size_t>(entry.m_Channel) >= count)
            return ZQAPI_E_CONFIG;
        const auto index = static_cast<std::size_t>(entry.m_Channel);
        // Two entries for the same channel are refused; the later one does not win.
        if (used[index])
            return ZQAPI_E_CONFIG;
        used[index] = true;
        channels[index] = entry;
    }
    for (const ZqMxAudioChannelConfig& channel : channels) {
        if (channel.m_Mode < 0 || channel.m_Mode > 2)
            return ZQAPI_E_CONFIG;
        // The format counts when the channel is enabled or in mode 0. A disabled channel in mode 1
        // or 2 may carry any format.
        if ((channel.m_Enable || channel.m_Mode == 0) && (channel.m_Format < 0 || channel.m_Format > 2))
            return ZQAPI_E_CONFIG;
    }
    // Mode 1 is taken by a whole group of four or by none of it: modes 1, 1, 0, 0 give a count of
    // 2 and are refused. Channels after the last full group are not held to this; with 6 channels,
    // 4 and 5 are free.
    for (std::size_t group = 0; group + 4 <= count; group += 4) {
        int inMode1 = 0;
        for (std::size_t i = group; i < group + 4; ++i)
            inMode1 += channels[i].m_Mode == 1 ? 1 : 0;
        if (inMode1 != 0 && inMode1 != 4)
            return ZQAPI_E_CONFIG;
    }
    return ZQAPI_OK;
}

// ---- Input ----

ZQAPI_RESULT MxPreProcess::CheckRowConfig(const ZqMxRowConfig& config)
{
    if (!config.m_Enable)
        return ZQAPI_E_NOT_SUPPORTED;
    if (config.m_RawEnable && (config.m_VideoEnable || config.m_AudioEnable || config.m_AncEnable))
        return ZQAPI_E_CONFIG;
    const MxVidStdPropsSdi standard(m_Ports.m_VideoStandard, m_Ports.m_LinkStandard);
    if (!standard.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    const MxFramePropsSdi& props = standard.m_FrameProps;
    // May be null; the checks still run then, and just the setting of the transfer mode is
    // skipped.
    HdChannel* first = Channel(0);
    ZQAPI_RESULT result = ZQAPI_OK;
    if (config.m_RawEnable) {
        if (ZqFailed(result = CheckRaw(config, props)))
            return result;
        // Raw excludes the other kinds, so ancNeeded is false further down and nothing overwrites
        // this mode.
        if (first != nullptr)
            first->SetTransferMode(kMxTrModeRaw);
    }
    // WSS and Line 21 are decoded from video lines.
    const bool anyKind = config.m_Anc.m_Enable || config.m_VideoIndex.m_Enable || config.m_Teletext.m_Enable ||
                         config.m_Vitc.m_Enable || config.m_RawVbi.m_Enable;
    // Audio alone is enough to need the ancillary data. An ancillary row with neither m_AncAll nor
    // one of the listed services does not need it.
    const bool ancNeeded =
        config.m_AudioEnable || (config.m_AncEnable && config.m_AncReserved == 0 && (config.m_AncAll || anyKind));
    if (config.m_VideoEnable) {
        if (ZqFailed(result = CheckVideoConfig(config, MxCodedFramePropsSdi(standard), ancNeeded)))
            return result;
    } else if (ancNeeded && first != nullptr) {
        // Without video there is no pixel format to choose the mode by, so the 8-bit mode with
        // ancillary data is taken.
        first->SetTransferMode(kMxTrModeVideo8Anc);
    }
    if (config.m_AudioEnable && ZqFailed(result = CheckAudioConfig(config, NumAudioChannels(standard))))
        return result;
    if (config.m_AncEnable) {
        if (config.m_AncReserved != 0)
            return ZQAPI_E_CONFIG;
        // The modes are checked for disabled services too.
        for (const ZqMxAncService* s : {&config.m_Anc, &config.m_VideoIndex, &config.m_Wss, &config.m_Line21,
                                        &config.m_Teletext, &config.m_Vitc, &config.m_RawVbi})
            if (!ModeOk(*s))
                return ZQAPI_E_CONFIG;
        // The input looks at the lines when the service is enabled; the output goes by mode 0
        // instead.
        if (config.m_VideoIndex.m_Enable && !VbiPairOk(config.m_VideoIndexLines, props, false))
            return ZQAPI_E_CONFIG;
        if (config.m_Vitc.m_Enable && !VbiPairOk(config.m_VitcLines, props, false))
            return ZQAPI_E_CONFIG;
    }
    return ZQAPI_OK;
}

// Checks region and format first and sets the channel's mode last, so a refusal here leaves the
// mode as it was.
ZQAPI_RESULT MxPreProcess::CheckVideoConfig(const ZqMxRowConfig& config, const MxFramePropsSdi& props, bool ancNeeded)
{
    const MxDmaRegion& video = config.m_Video;
    ZQAPI_RESULT result = CheckVideoRegion(video, props, true);
    if (ZqFailed(result))
        return result;
    const std::uint32_t format = video.m_PixelFormat;
    // The format is held unsigned, so -1 becomes a very large value and fails the upper bound.
    if (format > 16 || format == 3 || format == 15)
        return ZQAPI_E_CONFIG;
    // The formats converted from an 8-bit transfer.
    const bool eightBit = format == 0 || format == 4 || format == 7 || format == 9 || format == 11 ||
                          format == 13 || format == 14;
    std::int32_t mode = eightBit ? (ancNeeded ? kMxTrModeVideo8Anc : kMxTrModeVideo8)
                                 : (ancNeeded ? kMxTrModeVideo10Anc : kMxTrModeVideo10);
    // The table's mode is every device's; a USB device, though, hands reduced pictures out only
    // as it reduced them itself, into 8 bits, in the frame modes after the 8-bit ones (half, then
    // quarter size): a reduced row on a USB device takes those modes, and one of a wider format
    // cannot be made and is refused.
    if ((video.m_Scaling == 2 || video.m_Scaling == 3) && dynamic_cast<HdChannelUsbMx*>(Channel(0)) != nullptr) {
        if (!eightBit)
            return ZQAPI_E_CONFIG;
        // Scaling 2 adds 1 to the 8-bit mode and scaling 3 adds 2, which relies on the reduced
        // modes directly following each 8-bit mode in value.
        mode = (ancNeeded ? kMxTrModeVideo8Anc : kMxTrModeVideo8) + std::int32_t(video.m_Scaling) - 1;
    }
    if (HdChannel* first = Channel(0))
        first->SetTransferMode(mode);
    return ZQAPI_OK;
}

// ---- Output ----

ZQAPI_RESULT MxOutpDma::CheckRowConfig(const ZqMxRowConfig& config) const
{
    // Unlike the input's check, this one only judges the row and sets nothing on a channel.
    if (!config.m_Enable)
        return ZQAPI_E_NOT_SUPPORTED;
    if (config.m_RawEnable && (config.m_VideoEnable || config.m_AudioEnable || config.m_AncEnable))
        return ZQAPI_E_CONFIG;
    const MxVidStdPropsSdi standard(m_Ports.m_VideoStandard, m_Ports.m_LinkStandard);
    if (!standard.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (config.m_RawEnable && ZqFailed(result = CheckRaw(config, standard.m_FrameProps)))
        return result;
    if (config.m_VideoEnable && ZqFailed(result = CheckVideoConfig(config, standard)))
        return result;
    if (config.m_AudioEnable && ZqFailed(result = CheckAudioConfig(config, NumAudioChannels(standard))))
        return result;
    if (config.m_AncEnable && ZqFailed(result = CheckAncConfig(config, standard)))
        return result;
    return ZQAPI_OK;
}

// Narrower than the input: scaling must be 1, and formats 7 and 8 are refused as well.
ZQAPI_RESULT MxOutpDma::CheckVideoConfig(const ZqMxRowConfig& config, const MxVidStdPropsSdi& standard) const
{
    const ZQAPI_RESULT result = CheckVideoRegion(config.m_Video, MxCodedFramePropsSdi(standard), false);
    if (ZqFailed(result))
        return result;
    const std::uint32_t format = config.m_Video.m_PixelFormat;
    if (format > 16 || format == 3 || format == 7 || format == 8 || format == 15)
        return ZQAPI_E_CONFIG;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::CheckAncConfig(const ZqMxRowConfig& config, const MxVidStdPropsSdi& standard) const
{
    if (config.m_AncReserved != 0)
        return ZQAPI_E_CONFIG;
    // The raw-VBI mode is not the transmit path's concern.
    for (const ZqMxAncService* s :
         {&config.m_Anc, &config.m_VideoIndex, &config.m_Wss, &config.m_Line21, &config.m_Teletext, &config.m_Vitc})
        if (!ModeOk(*s))
            return ZQAPI_E_CONFIG;
    // An empty list is accepted; otherwise there must be one entry for each port.
    if (!config.m_PayloadIds.empty() && static_cast<std::int32_t>(config.m_PayloadIds.size()) != standard.GetNumPorts())
        return ZQAPI_E_CONFIG;
    const MxFramePropsSdi& props = standard.m_FrameProps;
    // Mode 0 decides whether the lines are checked, even when the service is not enabled. An entry
    // of -1 still passes.
    if (config.m_VideoIndex.m_Mode == 0 && !VbiPairOk(config.m_VideoIndexLines, props, true))
        return ZQAPI_E_CONFIG;
    if (config.m_Vitc.m_Mode == 0 && !VbiPairOk(config.m_VitcLines, props, true))
        return ZQAPI_E_CONFIG;
    return ZQAPI_OK;
}

}  // namespace Dez1_0

}  // namespace Zqapi
