/*
 * Decides whether a row configuration can run on the row's video standard, as an input or an
 * output, and answers with the code of the first failure. CheckRowConfig is the way in: it settles
 * the row as a whole, then hands each enabled part to its own check. Those checks share two things
 * only, the standard and the direction, and change neither, so one object can check several
 * configurations. The standard is held by reference and must outlive the object. Throughout, a
 * line count of -1 stands for all lines and line numbers start at 1.
 */
#include "Zqapi/matrix/process/MxRowChecks.h"

#include "Zqapi/sdi/ZqMxVideoProps.h"

#include <vector>

namespace Zqapi {

namespace {

// The lower bound matters: 0 has no bits set and would pass the mask test. Of the rest, 8 & 7 is 0
// and passes, while 12 & 11 is 8 and fails.
bool PowerOfTwoUpTo(std::int32_t value, std::int32_t limit)
{
    return value >= 1 && value <= limit && (value & (value - 1)) == 0;
}

// -1 passes as the value for no explicit alignment; 0 is refused.
bool AlignmentOk(std::int32_t value, std::int32_t limit)
{
    return value == -1 || PowerOfTwoUpTo(value, limit);
}

bool WholeOrAll(std::int32_t count, std::int32_t fieldLines)
{
    return count == -1 || count == fieldLines;
}

}  // namespace

// The order decides which code a configuration with several faults gets. A disabled row is a
// failure here, not a row to skip, so a caller asks about enabled rows only.
ZQAPI_RESULT MxRowChecks::CheckRowConfig(const ZqMxRowConfig& config) const
{
    if (!config.m_Enable)
        return ZQAPI_E_NOT_SUPPORTED;
    if (config.m_RawEnable && (config.m_AudioEnable || config.m_AncEnable || config.m_VideoEnable))
        return ZQAPI_E_CONFIG_RAW;
    // Has to come before the parts: they take line counts, fields and port counts from the
    // standard.
    if (!m_Std.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (config.m_RawEnable && ZqFailed(result = CheckRawConfig(config)))
        return result;
    if (config.m_VideoEnable && ZqFailed(result = CheckVideoConfig(config.m_Video, config.m_VideoZeroCopy)))
        return result;
    if (config.m_AudioEnable && ZqFailed(result = CheckAudioConfig(config.m_AudioTemplate, config.m_AudioChannels)))
        return result;
    if (config.m_AncEnable && ZqFailed(result = CheckAuxPart(config)))
        return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxRowChecks::CheckRawConfig(const ZqMxRowConfig& config) const
{
    if (config.m_RawMode != 0)
        return ZQAPI_E_CONFIG_RAW;
    return CheckRawSdiConfig(config.m_Raw);
}

ZQAPI_RESULT MxRowChecks::CheckRawSdiConfig(const ZqMxRawRegion& raw) const
{
    if (m_Std.Is4k() || m_Std.GetNumPorts() != 1)
        return ZQAPI_E_CONFIG_RAW_SDI;
    // A count of 0 asks for no lines, so the first line is not looked at either.
    if (raw.m_NumLines != 0) {
        const std::int32_t n = m_Std.m_FrameProps.GetNumLines();
        if (raw.m_FirstLine < 1 || raw.m_FirstLine > n)
            return ZQAPI_E_CONFIG_RAW_SDI;
        // A count below -1 names no range at all.
        if (raw.m_NumLines < -1)
            return ZQAPI_E_CONFIG_RAW_SDI;
        if (raw.m_NumLines != -1 && static_cast<std::int64_t>(raw.m_FirstLine) + raw.m_NumLines - 1 > n)
            return ZQAPI_E_CONFIG_RAW_SDI;
    }
    if (!AlignmentOk(raw.m_LineAlignment, 512))
        return ZQAPI_E_CONFIG_RAW_SDI;
    if (raw.m_Format != 1 && raw.m_Format != 2)
        return ZQAPI_E_CONFIG_RAW_SDI;
    return ZQAPI_OK;
}

// An empty region passes before anything else is tested, whatever its first line and even with
// scaling. With fieldLines 0 it is the only region that passes, since no first line lies between 1
// and 0.
bool MxRowChecks::FieldFits(std::int32_t first, std::int32_t count, std::int32_t fieldLines, bool scaled)
{
    if (count == 0)
        return true;
    // A count below -1 names no range at all, as for the raw lines.
    if (first < 1 || first > fieldLines || count < -1)
        return false;
    if (count != -1 && static_cast<std::int64_t>(first) + count - 1 > fieldLines)
        return false;
    if (scaled && (first != 1 || !WholeOrAll(count, fieldLines)))
        return false;
    return true;
}

// Checks run from the scaling through the field regions, alignments and pixel format to weave and
// zero copy. The later ones lean on the earlier: weave and zero copy only narrow alignments that
// have already passed.
ZQAPI_RESULT MxRowChecks::CheckVideoConfig(const MxDmaRegion& video, bool zeroCopy) const
{
    const auto format = static_cast<std::int32_t>(video.m_PixelFormat);
    // An input may scale with 1 to 3; an output takes 1 alone, the unscaled value.
    if (m_Input ? (video.m_Scaling < 1 || video.m_Scaling > 3) : video.m_Scaling != 1)
        return ZQAPI_E_CONFIG_VIDEO;
    const ZqMxVideoProps props = m_Std.GetVideoProps(format);
    const bool interlaced = props.IsInterlaced();
    // A field the standard lacks counts as 0 lines, which keeps the index within the list and lets
    // only an empty region through.
    const std::int32_t lines1 = props.m_VideoFields.empty() ? 0 : props.m_VideoFields[0].m_NumLines;
    const std::int32_t lines2 = props.m_VideoFields.size() < 2 ? 0 : props.m_VideoFields[1].m_NumLines;
    const bool scaled = video.m_Scaling != 1;
    if (!FieldFits(video.m_FirstLine1, video.m_NumLines1, lines1, scaled))
        return ZQAPI_E_CONFIG_VIDEO;
    // On a progressive standard the second field's values are ignored, so leftovers there do no
    // harm.
    if (interlaced && !FieldFits(video.m_FirstLine2, video.m_NumLines2, lines2, scaled))
        return ZQAPI_E_CONFIG_VIDEO;
    if (!AlignmentOk(video.m_LineAlignment, 512) || !AlignmentOk(video.m_BufferAlignment, 4096))
        return ZQAPI_E_CONFIG_VIDEO;
    if (!m_Input && (format > 16 || format == 3 || format == 7 || format == 8 || format == 15))
        return ZQAPI_E_CONFIG_VIDEO;
    // Weaving needs two fields, a count for each that is -1 or the field's full number of lines,
    // and an explicit line alignment: the -1 that AlignmentOk lets through is refused here.
    if (video.m_Weave && (!interlaced || !WholeOrAll(video.m_NumLines1, lines1) ||
                          !WholeOrAll(video.m_NumLines2, lines2) || video.m_LineAlignment < 1))
        return ZQAPI_E_CONFIG_VIDEO_WEAVE;
    // Of the alignments that got this far, only -1 and 1 are left for zero copy.
    if (zeroCopy && (format != 1 || video.m_LineAlignment > 1 || video.m_BufferAlignment > 1 || video.m_Scaling != 1))
        return ZQAPI_E_CONFIG_VIDEO_ZEROCOPY;
    if (m_Input && !MxPxFmtInfo(format).IsValid())
        return ZQAPI_E_CONFIG_VIDEO;
    if (video.m_Reserved != 0)
        return ZQAPI_E_CONFIG_VIDEO;
    return ZQAPI_OK;
}

// Builds the full channel table first, the defaults overlaid with the named entries, and then
// checks the table. A bad default therefore fails only if some channel still uses it.
ZQAPI_RESULT MxRowChecks::CheckAudioConfig(const ZqMxAudioChannelConfig& defaults,
                                          const std::vector<ZqMxAudioChannelConfig>& list) const
{
    const std::int32_t count = m_Std.GetNumPorts() * m_Std.m_FrameProps.m_MaxAudioChannels;
    // A count that is not positive gives an empty table; cast directly, a negative one would
    // become a huge size. Any named entry then fails the range test below.
    std::vector<ZqMxAudioChannelConfig> channels(static_cast<std::size_t>(count > 0 ? count : 0), defaults);
    std::vector<bool> named(channels.size(), false);
    for (const ZqMxAudioChannelConfig& entry : list) {
        if (entry.m_Channel < 0 || entry.m_Channel >= count)
            return ZQAPI_E_CONFIG_AUDIO;
        const auto index = static_cast<std::size_t>(entry.m_Channel);
        // A second entry for a channel would silently replace the first, so it is refused.
        if (named[index])
            return ZQAPI_E_CONFIG_AUDIO;
        named[index] = true;
        // The entry replaces the default whole; nothing is merged field by field.
        channels[index] = entry;
    }
    for (const ZqMxAudioChannelConfig& channel : channels) {
        if (channel.m_Mode < 0 || channel.m_Mode > 2)
            return ZQAPI_E_CONFIG_AUDIO;
        // The format of a channel that is neither enabled nor in mode 0 is not looked at.
        if ((channel.m_Enable || channel.m_Mode == 0) && (channel.m_Format < 0 || channel.m_Format > 2))
            return ZQAPI_E_CONFIG_AUDIO;
    }
    // Mode 1 holds for a whole group of four or for none of it: with channels 4 to 6 in mode 1 and
    // 7 in mode 0 the sum is 3 and the group fails. Enabled or not makes no difference here.
    for (std::size_t group = 0; group + 4 <= channels.size(); group += 4) {
        int ones = 0;
        for (std::size_t i = group; i < group + 4; ++i)
            ones += channels[i].m_Mode == 1 ? 1 : 0;
        if (ones != 0 && ones != 4)
            return ZQAPI_E_CONFIG_AUDIO;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxRowChecks::CheckAuxPart(const ZqMxRowConfig& config) const
{
    if (config.m_AncReserved != 0)
        return ZQAPI_E_CONFIG_AUX;
    return CheckAuxConfig(config);
}

// Lines are counted over the whole frame, not per field; an empty list passes.
bool MxRowChecks::RawVbiLinesFit(const std::vector<std::int32_t>& lines) const
{
    const std::int32_t n = m_Std.m_FrameProps.GetNumLines();
    for (std::int32_t line : lines)
        if (line < 1 || line > n)
            return false;
    return true;
}

// Entry 0 belongs to field 1 and entry 1 to field 2, each numbered by frame line. -1 leaves a
// field out; a VBI line of the other field is refused, so swapped entries fail.
bool MxRowChecks::VbiLinesFit(const std::int32_t lines[2]) const
{
    const MxFramePropsSdi& f = m_Std.m_FrameProps;
    for (int field = 1; field <= 2; ++field) {
        const std::int32_t line = lines[field - 1];
        if (line != -1 && (!f.IsVbiLine(line) || f.GetFieldOfLine(line) != field))
            return false;
    }
    return true;
}

// An input is judged by the enable flags, an output by the modes; the other set is not read. Both
// first ask whether the standard carries each service and only then look at line numbers, so an
// unsupported service is reported ahead of a bad line.
ZQAPI_RESULT MxRowChecks::CheckAuxConfig(const ZqMxRowConfig& c) const
{
    const bool sd = m_Std.m_FrameProps.IsSd();
    const bool teletextStd = m_Std.IsVidStd(89);
    if (m_Input) {
        if (!sd && c.m_Line21.m_Enable)
            return ZQAPI_E_CONFIG_AUX_LINE21;
        if (!sd && c.m_RawVbi.m_Enable)
            return ZQAPI_E_CONFIG_AUX_RAWVBI;
        if (!teletextStd && c.m_Teletext.m_Enable)
            return ZQAPI_E_CONFIG_AUX_TELETEXT;
        if (!sd && c.m_VideoIndex.m_Enable)
            return ZQAPI_E_CONFIG_AUX_VIDINDEX;
        if (!sd && c.m_Vitc.m_Enable)
            return ZQAPI_E_CONFIG_AUX_VITC;
        if (!sd && c.m_Wss.m_Enable)
            return ZQAPI_E_CONFIG_AUX_WSS;
        // Lines are checked only for a service that is switched on, so stale numbers under a
        // disabled one pass.
        if (c.m_RawVbi.m_Enable && !RawVbiLinesFit(c.m_RawVbiLines))
            return ZQAPI_E_CONFIG_AUX_RAWVBI;
        if (c.m_VideoIndex.m_Enable && !VbiLinesFit(c.m_VideoIndexLines))
            return ZQAPI_E_CONFIG_AUX_VIDINDEX;
        if (c.m_Vitc.m_Enable && !VbiLinesFit(c.m_VitcLines))
            return ZQAPI_E_CONFIG_AUX_VITC;
        return ZQAPI_OK;
    }
    // A mode 0 to 2; a service the standard does not carry can only be mode 2.
    const auto modeOk = [](const ZqMxAncService& s, bool carried) {
        return s.m_Mode >= 0 && s.m_Mode <= 2 && (carried || s.m_Mode == 2);
    };
    if (!modeOk(c.m_Anc, true))
        return ZQAPI_E_CONFIG_AUX_ANC;
    if (!modeOk(c.m_Line21, sd))
        return ZQAPI_E_CONFIG_AUX_LINE21;
    if (!modeOk(c.m_RawVbi, sd))
        return ZQAPI_E_CONFIG_AUX_RAWVBI;
    if (!modeOk(c.m_Teletext, teletextStd))
        return ZQAPI_E_CONFIG_AUX_TELETEXT;
    if (!modeOk(c.m_VideoIndex, sd))
        return ZQAPI_E_CONFIG_AUX_VIDINDEX;
    if (!modeOk(c.m_Vitc, sd))
        return ZQAPI_E_CONFIG_AUX_VITC;
    if (!modeOk(c.m_Wss, sd))
        return ZQAPI_E_CONFIG_AUX_WSS;
    // For an output the line numbers count in mode 0 only; in modes 1 and 2 they are left
    // unchecked.
    if (c.m_RawVbi.m_Mode == 0 && !RawVbiLinesFit(c.m_RawVbiLines))
        return ZQAPI_E_CONFIG_AUX_RAWVBI;
    // Either no payload ids or exactly one for each port: a four-port standard takes 0 or 4.
    if (!c.m_PayloadIds.empty() && static_cast<std::int32_t>(c.m_PayloadIds.size()) != m_Std.GetNumPorts())
        return ZQAPI_E_CONFIG_AUX_VPID;
    if (c.m_VideoIndex.m_Mode == 0 && !VbiLinesFit(c.m_VideoIndexLines))
        return ZQAPI_E_CONFIG_AUX_VIDINDEX;
    if (c.m_Vitc.m_Mode == 0 && !VbiLinesFit(c.m_VitcLines))
        return ZQAPI_E_CONFIG_AUX_VITC;
    return ZQAPI_OK;
}

}  // namespace Zqapi
