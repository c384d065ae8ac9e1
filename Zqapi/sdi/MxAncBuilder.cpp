// The matrix ANC builder: build contexts and line flags, HD and SD frames and lines, timing
// references, the ST 352 packet, table-of-contents packets, and audio embedding (preparation,
// scheduling against the video clock, ST 299-1 and ST 272 packets).

#include "Zqapi/sdi/MxAncBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Zqapi/sdi/SdiTiming.h"

namespace Zqapi {

namespace {

// Returned by reference for lines outside the flag table, so FlagsOf has an object with static
// lifetime to refer to.
const MxAncBuildLineFlags kNoFlags{};

// The difference is signed, so a cursor already past `end` also counts as having no room. Writers
// test for a whole packet before its first word, which keeps half-written packets out of a line.
inline bool WordsLeft(const std::uint16_t* p, const std::uint16_t* end, std::ptrdiff_t n) noexcept
{
    return end - p >= n;
}

// Only the low byte of `v` counts, so callers can pass a shifted value such as `id >> 8` without
// trimming it first.
inline std::uint16_t MxWord10(std::uint32_t v) noexcept { return g_MxAncWord10[v & 0xFF]; }

// The default VBI lines of a standard: video index, then VITC, for fields 1 and 2.
std::int32_t DefaultVidIndexLine(std::int32_t code, int field) noexcept
{
    if (code == 88)
        return field == 1 ? 11 : 274;
    if (code == 89)
        return field == 1 ? 19 : 332;
    // Lines are counted from 1, so -1 never matches: a standard without a default gets such a line
    // only by configuration.
    return -1;
}

std::int32_t DefaultVitcLine(std::int32_t code, int field) noexcept
{
    if (code == 88)
        return field == 1 ? 11 : 274;
    if (code == 89)
        return field == 1 ? 9 : 322;
    return -1;
}

bool LineMatches(std::int32_t line, std::int32_t configured, std::int32_t fallback) noexcept
{
    return line == (configured > 0 ? configured : fallback);
}

}  // namespace

// ---- Build context ----

ZQAPI_RESULT MxAncBuildContext::Init(MxAncBuildContext& c, const MxVidStdPropsSdi& vs, const MxRowConfig& row,
                                     std::int32_t linkIndex, bool payloadIdOff)
{
    // Derives everything that stays the same from frame to frame: audio groups, line flags and
    // payload identifiers. The validity test comes before any change, so a failing call leaves the
    // context as it was.
    const MxFramePropsSdi& p = vs.m_FrameProps;
    if (!vs.IsValid() || !p.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    c.m_Initialised = false;
    c.m_LinkIndex = std::max(linkIndex, 0);
    c.m_Is3gLevelB = p.Is3gLevelB();
    // Only a starting value for level B: Bind replaces it with the order of each frame.
    c.m_LinkOrder = c.m_Is3gLevelB ? 2 : 0;
    const bool sd = p.IsSd();
    const std::int32_t code = p.m_VidStd.m_VidStd;

    // Audio groups: link B of level B reuses the DIDs of link A's groups.
    const auto& groupDids = sd ? MxAudioGroupsSd() : MxAudioGroupsHd();
    const auto& controlDids = sd ? MxAudioControlsSd() : MxAudioControlsHd();
    // Fresh group states restart the data block numbers and the channel-status block positions.
    // Both must run on from one frame to the next, so Init is not to be repeated for every frame.
    c.m_AudioGroups.assign(std::size_t(p.m_MaxAudioGroups), MxAudioGroupEmbedState{});
    const std::int32_t lines = p.GetNumLines();
    const double period = p.GetVideoSamplesPerAudioSample().ToDouble();
    for (std::size_t g = 0; g < c.m_AudioGroups.size(); ++g) {
        MxAudioGroupEmbedState& s = c.m_AudioGroups[g];
        s.m_Channels.resize(4);
        const std::size_t t = c.m_Is3gLevelB && g > 3 ? g - 4 : g;
        if (t < groupDids.size()) {
            s.m_GroupDid = groupDids[t];
            s.m_ControlDid = controlDids[t];
        }
        s.m_NextSamplePos = 0;
        s.m_SamplePeriod = period;
        s.m_SamplesPerLine = p.GetNumSymsPerLine() / 2;
        // Places the last sample of the first cadence frame one video sample before the frame's
        // end. With 2640 samples per line, 1125 lines and 1920 audio samples, the period is
        // 1546.875, x is 2970000 - 1919 * 1546.875 = 1546.875 and the offset 1545.875, so sample
        // 1919 falls at 2969999. Level B ends a line earlier.
        double x = double(s.m_SamplesPerLine) * lines - double(p.m_AudioCadence[0].m_NumSamples - 1) * period;
        if (c.m_Is3gLevelB)
            x -= s.m_SamplesPerLine;
        s.m_StartOffset = x > 1 ? x - 1 : 0;
    }

    // Line flags.
    c.m_LineFlags.assign(std::size_t(lines), MxAncBuildLineFlags{});
    const bool aux = row.m_AncEnable;
    for (std::int32_t line = 1; line <= lines; ++line) {
        MxAncBuildLineFlags& f = c.m_LineFlags[std::size_t(line - 1)];
        f.m_PayloadId = p.IsSwitchingLine(line - 3) && !payloadIdOff && !(aux && row.m_PayloadIdFlag);
        if (row.m_AudioEnable) {
            f.m_AudioData = !p.IsSwitchingLine(line - 1);
            f.m_AudioControl = p.IsSwitchingLine(line - 2);
        }
        // Modes 0 and 1 insert, 2 and above do not; the same test guards the VITC and teletext
        // flags below and the writing of VANC lines.
        if (aux && row.m_VideoIndex.m_Mode < 2) {
            f.m_VidIndex1 = LineMatches(line, row.m_VideoIndexLines[0], DefaultVidIndexLine(code, 1));
            f.m_VidIndex2 = LineMatches(line, row.m_VideoIndexLines[1], DefaultVidIndexLine(code, 2));
        }
        if (aux && row.m_Vitc.m_Mode < 2) {
            f.m_Vitc1 = LineMatches(line, row.m_VitcLines[0], DefaultVitcLine(code, 1));
            f.m_Vitc2 = LineMatches(line, row.m_VitcLines[1], DefaultVitcLine(code, 2));
        }
        f.m_Teletext = aux && row.m_Teletext.m_Mode < 2 && code == 89 &&
                       ((line >= 6 && line <= 22) || (line >= 318 && line <= 335));
    }
    if (c.m_Is3gLevelB) {
        // Both links' lines onto the numbers the level-B lookup uses.
        std::vector<MxAncBuildLineFlags> folded(c.m_LineFlags.size());
        // Flags are combined with OR because two neighbouring lines can land on one entry, and
        // neither may erase what the other needs. Targets outside the table are dropped.
        auto orInto = [&](std::int32_t target, const MxAncBuildLineFlags& s) {
            if (target < 1 || target > lines)
                return;
            MxAncBuildLineFlags& d = folded[std::size_t(target - 1)];
            d.m_AudioData |= s.m_AudioData;
            d.m_AudioControl |= s.m_AudioControl;
            d.m_VidIndex1 |= s.m_VidIndex1;
            d.m_VidIndex2 |= s.m_VidIndex2;
            d.m_PayloadId |= s.m_PayloadId;
            d.m_Teletext |= s.m_Teletext;
            d.m_Vitc1 |= s.m_Vitc1;
            d.m_Vitc2 |= s.m_Vitc2;
        };
        for (std::int32_t i = 1; i <= lines; ++i) {
            const MxAncBuildLineFlags& s = c.m_LineFlags[std::size_t(i - 1)];
            orInto(i == 1 ? 1125 : i / 2, s);
            orInto((i & 1) + i / 2 + 562, s);
        }
        // Swapped in only after the loop, since every step still reads the unfolded flags.
        c.m_LineFlags.swap(folded);
    }

    // Payload identifiers.
    c.m_PayloadIdA = GetSmpte352PayloadId(vs.m_VidStd, vs.m_LinkStd, c.m_LinkIndex, 0);
    c.m_PayloadIdB = GetSmpte352PayloadId(vs.m_VidStd, vs.m_LinkStd, c.m_LinkIndex, 1);
    c.m_PayloadIdOutA = c.m_PayloadIdA;
    c.m_PayloadIdOutB = c.m_PayloadIdB;
    // Configured identifiers replace only the outgoing pair, and only if the list reaches this
    // link; m_PayloadIdA and m_PayloadIdB keep the values derived from the standard.
    if (aux && !row.m_PayloadIds.empty() && std::size_t(c.m_LinkIndex) < row.m_PayloadIds.size()) {
        const std::uint64_t ids = row.m_PayloadIds[std::size_t(c.m_LinkIndex)];
        c.m_PayloadIdOutA = ZqMxRowConfig::PayloadIdOfLinkA(ids);
        c.m_PayloadIdOutB = ZqMxRowConfig::PayloadIdOfLinkB(ids);
    }

    // With ancillary insertion off, the mode is stored as 2, so later code needs to test the mode
    // alone.
    c.m_VidIndexMode = aux ? row.m_VideoIndex.m_Mode : 2;
    c.m_VidIndexLines[0] = row.m_VideoIndexLines[0];
    c.m_VidIndexLines[1] = row.m_VideoIndexLines[1];
    c.m_VitcMode = aux ? row.m_Vitc.m_Mode : 2;
    c.m_VitcLines[0] = row.m_VitcLines[0];
    c.m_VitcLines[1] = row.m_VitcLines[1];
    c.m_FrameProps = p;
    c.m_Initialised = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxAncBuildContext::Bind(MxAncBuildContext& c, MxFrameData& frame, MxDataBufAnc& buf, MxAncToc& toc,
                                     std::vector<MxAudioChannelEntry>& channels,
                                     std::vector<MxAudioServiceInfo>& services, std::vector<MxTeletextLine>& teletext)
{
    // The context keeps plain pointers and owns none of these objects: frame, buffer, table of
    // contents and lists have to stay alive until the build is over.
    c.m_Frame = &frame;
    c.m_DataBuf = &buf;
    c.m_Toc = &toc;
    c.m_AudioChannels = &channels;
    c.m_AudioServices = &services;
    // The frame's teletext goes out as the configuration asks for it: mode 0 on a 625-line
    // standard; otherwise the list stays empty.
    static std::vector<MxTeletextLine> noTeletext;
    // The configuration pointer is tested first because a frame may come without one, and an
    // initialised context can still be bound to it.
    const bool teletextOn = frame.m_RowConfig != nullptr && frame.m_RowConfig->m_Teletext.m_Mode == 0 &&
                            frame.m_VidStd.m_FrameProps.m_VidStd.m_VidStd == 89;
    c.m_TeletextIn = teletextOn ? &teletext : &noTeletext;
    // Runs for the first frame only. A context that is already initialised keeps its flags,
    // identifiers and audio group states, which is what lets block positions and packet numbers
    // continue across frames.
    if (!c.m_Initialised) {
        // The encode path leaves the identifier to the hardware.
        const auto* row = dynamic_cast<const MxRowConfig*>(frame.m_RowConfig);
        // The cast gives null both for a missing configuration and for one of another type.
        if (row == nullptr)
            return ZQAPI_E_INTERNAL;
        const ZQAPI_RESULT r = Init(c, frame.m_VidStd, *row, buf.m_LinkIndex, true);
        if (ZqFailed(r))
            return r;
    }
    // The order may differ from frame to frame, and the folded flag table serves both orders, so
    // no new Init is needed.
    if (c.m_Is3gLevelB)
        c.m_LinkOrder = frame.m_LevelBOrder;
    // The packet walk only moves forward, so its cursors must return to the start for each new
    // frame.
    std::fill(std::begin(c.m_TocCursor), std::end(c.m_TocCursor), 0);
    c.m_Line = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxAncBuildContext::BindToFrame(MxAncBuildContext& c, MxFrameData& frame, MxDataBufAnc& buf)
{
    // Initialising here, before Bind, decides that the payload identifier is written: Bind would
    // otherwise run Init itself with the identifier switched off.
    if (!c.m_Initialised) {
        const auto* row = dynamic_cast<const MxRowConfig*>(frame.m_RowConfig);
        if (row == nullptr)
            return ZQAPI_E_INTERNAL;
        const ZQAPI_RESULT r = Init(c, frame.m_VidStd, *row, buf.m_LinkIndex, false);
        if (ZqFailed(r))
            return r;
    }
    // The frame's tables of contents are picked by link, so the index is held within 0 to 3; a
    // negative link index counts as link 0.
    const std::int32_t link = std::clamp(buf.m_LinkIndex, 0, 3);
    const ZQAPI_RESULT r =
        Bind(c, frame, buf, frame.m_Toc[link], frame.m_AudioEntries, frame.m_AudioServices, frame.m_TeletextTx);
    // Bound to a frame of its own, the context takes the frame's teletext whatever the mode.
    c.m_TeletextIn = &frame.m_TeletextTx;
    return r;
}

// ---- Builder ----

std::unique_ptr<MxAncBuilder> MxAncBuilder::Create(const MxFramePropsSdi& props)
{
    // Callers have to test for null, which is the answer to invalid properties.
    if (!props.IsValid())
        return nullptr;
    if (props.IsSd())
        return std::make_unique<MxSdAncBuilder>(props);
    return std::make_unique<MxHdAncBuilder>(props);
}

MxAncBuilder::MxAncBuilder(std::int32_t isHd, const MxFramePropsSdi& props) : m_FrameProps(props), m_IsHd(isHd)
{
    const std::int32_t lines = props.GetNumLinesChecked();
    // Indexed by the line number itself, so element 0 stays unused. In each pair, the first word
    // closes an SAV and the second an EAV.
    m_Xyz.resize(std::size_t(lines) + 1);
    for (std::int32_t line = 1; line <= lines; ++line)
        m_Xyz[std::size_t(line)] = {props.GetTrsXyzWord(line, 0), props.GetTrsXyzWord(line, 1)};
}

const MxAncBuildLineFlags& MxAncBuilder::FlagsOf(const MxAncBuildContext& c, std::int32_t line) const noexcept
{
    std::int32_t at = line;
    if (c.m_Is3gLevelB) {
        if (c.m_LinkOrder == 2)
            at = line / 2 + (line & 1) + 562;
        else if (c.m_LinkOrder == 1)
            at = line == 1 ? 1125 : line / 2;
    }
    if (at < 1 || std::size_t(at) > c.m_LineFlags.size())
        return kNoFlags;
    return c.m_LineFlags[std::size_t(at - 1)];
}

std::int32_t MxAncBuilder::StreamOfLine(const MxAncBuildContext& c, std::int32_t line, bool luma) noexcept
{
    // The codes are single bits: 1 and 2 for chroma and luma of link A, 4 and 8 for those of link
    // B. Tests such as `m_Stream & 0xA` for luma depend on that.
    if (!c.m_Is3gLevelB)
        return luma ? 2 : 1;
    // The links alternate line by line. In link order 2 the odd lines belong to link A, otherwise
    // the even ones.
    const bool linkA = (c.m_LinkOrder == 2) == ((line & 1) == 1);
    return linkA ? (luma ? 2 : 1) : (luma ? 8 : 4);
}

ZQAPI_RESULT MxAncBuilder::Build(MxAncBuildContext& c)
{
    if (!m_FrameProps.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (!c.m_Initialised)
        return ZQAPI_E_NOT_INITIALIZED;
    if (c.m_DataBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const MxDataBufAnc& b = *c.m_DataBuf;
    if (b.m_PxFmt != MX_PXFMT_UYVY16 && b.m_PxFmt != MX_PXFMT_YUV422P2_16)
        return ZQAPI_E_INVALID_FORMAT;
    // A compact buffer drops the fill, so the SAV follows directly after the last packet. In the
    // other case BuildHanc fills and writes the SAV whatever m_WriteSav says.
    c.m_NoFill = c.m_WriteSav = b.m_Compact != 0;
    std::fill(std::begin(c.m_TocCursor), std::end(c.m_TocCursor), 0);
    // Audio travels in the horizontal blanking only. Preparation has to come before BuildFrame,
    // because it sets the sample schedule the lines draw from.
    if (b.m_AncKind == 2)
        PrepareAudio(c);
    const ZQAPI_RESULT r = BuildFrame(c);
    // Any other success code is turned into ZQAPI_OK.
    return ZqFailed(r) ? r : ZQAPI_OK;
}

ZQAPI_RESULT MxAncBuilder::BuildLine(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1,
                                     std::int32_t& words, bool compact)
{
    // Works on the context's current m_Line and, unlike Build, neither prepares audio nor resets
    // the packet cursors. Lines must be requested in ascending order, since packets of a line that
    // was passed are not revisited and each HANC line moves the audio schedule on.
    return BuildLineImpl(c, stream0, stream1, words, compact);
}

void MxAncBuilder::WriteTrsPreamble(std::uint16_t** cur) noexcept
{
    // No room is tested here; the callers check for these three words together with those that
    // follow.
    std::uint16_t* p = *cur;
    p[0] = 0x3FF;
    p[1] = 0x000;
    p[2] = 0x000;
    *cur = p + 3;
}

ZQAPI_RESULT MxAncBuilder::WriteSav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line)
{
    // The test precedes the preamble so that a failure leaves the cursor where it was. A line
    // number outside the table gives the same error as missing room.
    if (!WordsLeft(*cur, end, 4) || line < 1 || std::size_t(line) >= m_Xyz.size())
        return ZQAPI_E_BUF_TOO_SMALL;
    WriteTrsPreamble(cur);
    *(*cur)++ = m_Xyz[std::size_t(line)][0];
    return ZQAPI_OK;
}

void MxAncBuilder::WritePayloadIdPacket(std::uint16_t** cur, std::uint16_t* end, std::uint32_t id,
                                        MxAncBuildContext& c)
{
    // Missing room is not an error: the packet is counted as skipped and the rest of the line is
    // still built.
    if (!WordsLeft(*cur, end, 11)) {
        ++c.m_NumSkipped;
        return;
    }
    std::uint16_t* p = *cur;
    p[0] = 0x000;
    p[1] = 0x3FF;
    p[2] = 0x3FF;
    // After the three flag words come DID 0x41, SDID 0x01 and a data count of 4, each with its
    // parity bits.
    p[3] = 0x241;
    p[4] = 0x101;
    p[5] = 0x104;
    // The identifier goes out lowest byte first: 0x01020304 gives the data bytes 04, 03, 02, 01.
    for (int i = 0; i < 4; ++i)
        p[6 + i] = MxWord10(id >> (8 * i));
    p[10] = 0x0CC;
    *cur = p + 11;
}

ZQAPI_RESULT MxAncBuilder::BuildHanc(std::uint16_t** cur, std::uint16_t* lineEnd, MxAncBuildContext& c)
{
    // Room for the SAV is set aside before anything is written: packets and fill stop at `end`,
    // and only the SAV may run up to `lineEnd`. For HD the symbol count covers both streams, so 8
    // symbols mean 4 words in each.
    const std::int32_t a = m_FrameProps.m_NumSavSyms / (m_IsHd ? 2 : 1);
    std::uint16_t* const end = lineEnd - a;
    const MxAncBuildLineFlags& f = FlagsOf(c, c.m_Line);
    ZQAPI_RESULT r = WriteEav(cur, end, c.m_Line);
    if (ZqFailed(r))
        return r;
    // Stream -1 is the single SD stream and takes both kinds of audio packet. In HD, control
    // packets go with luma and data packets with chroma.
    const bool luma = c.m_Stream == 2 || c.m_Stream == 8;
    const bool chroma = c.m_Stream == 1 || c.m_Stream == 4;
    if (f.m_PayloadId) {
        r = InsertPayloadId(cur, end, c);
        if (ZqFailed(r))
            return r;
    }
    if ((c.m_Stream == -1 || luma) && f.m_AudioControl) {
        r = InsertAudioControl(cur, end, c);
        if (ZqFailed(r))
            return r;
    }
    if (c.m_Stream == -1 || chroma) {
        if (f.m_AudioData) {
            r = InsertAudioData(cur, end, c);
            if (ZqFailed(r))
                return r;
        }
        // m_LinePos is the end of the current line on the sample clock, so it moves on after the
        // insertion. It also moves on lines that may not carry audio data; their samples then
        // become due on the next line that may.
        for (MxAudioGroupEmbedState& g : c.m_AudioGroups)
            if (g.m_Enabled)
                g.m_LinePos += g.m_SamplesPerLine;
    }
    // Table packets follow the audio and take the room that is left.
    CopyTocPackets(cur, end, c);
    if (!c.m_NoFill) {
        FillToEnd(cur, end, c);
        return WriteSav(cur, lineEnd, c.m_Line);
    }
    // Without fill and without this flag the line ends here with no SAV; BuildLineImpl of the HD
    // builder uses that to lengthen the shorter stream first.
    if (c.m_WriteSav)
        return WriteSav(cur, lineEnd, c.m_Line);
    return ZQAPI_OK;
}

void MxAncBuilder::CopyTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    if (c.m_Toc == nullptr || c.m_DataBuf == nullptr)
        return;
    const bool hanc = c.m_DataBuf->m_AncKind == 2;
    const std::vector<MxAncTocEntry>& list = hanc ? c.m_Toc->m_HancPackets : c.m_Toc->m_VancPackets;
    // There are four cursors, one per stream for each ancillary space, because each stream walks
    // the whole list for itself: the second HANC stream uses number 3.
    std::int32_t& index = c.m_TocCursor[std::clamp(c.m_StreamIdx, 0, 1) + (hanc ? 2 : 0)];
    while (index >= 0 && std::size_t(index) < list.size()) {
        const MxAncTocEntry& e = list[std::size_t(index)];
        // Relies on a list sorted by line. An entry of a later line stops the walk and stays for a
        // later call, while entries of earlier lines are passed over.
        if (e.m_Line > c.m_Line)
            break;
        // Seven words are the smallest packet: three flag words, DID, SDID or block number, data
        // count and checksum.
        if (e.m_Line == c.m_Line && e.m_Stream == c.m_Stream && !e.m_Deleted && e.m_Data != nullptr &&
            e.m_NumWords >= 7) {
            if (!WordsLeft(*cur, end, e.m_NumWords)) {
                // The walk would stop here and every later packet of the line would be lost
                // with this one, without a word. The packet is left out and counted instead, and
                // the walk goes on: a smaller packet behind it may still fit.
                ++c.m_NumSkipped;
                ++index;
                continue;
            }
            std::memcpy(*cur, e.m_Data, std::size_t(e.m_NumWords) * sizeof(std::uint16_t));
            // 0x180 is the DID of a packet marked for deletion. It is set in the output only, so
            // the table's own packet keeps its DID.
            if (e.m_MarkedForDeletion)
                (*cur)[3] = 0x180;
            *cur += e.m_NumWords;
        }
        ++index;
    }
}

ZQAPI_RESULT MxAncBuilder::InsertTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    CopyTocPackets(cur, end, c);
    // Without fill the line is as long as its packets and may be empty.
    if (!c.m_NoFill)
        FillToEnd(cur, end, c);
    return ZQAPI_OK;
}

// ---- Audio: preparation ----

std::int32_t MxAncBuilder::CadenceMaxPerLine(const MxAudioGroupEmbedState& g) const noexcept
{
    const std::int32_t n = std::int32_t(m_FrameProps.m_AudioCadence.size());
    if (n == 0)
        return 0;
    // Frame numbers start at 1 and wrap over the table; adding n again keeps the index positive
    // for an unset frame. With 5 entries, frame 6 gives index 0 and frame -1 index 3.
    const std::int32_t i = ((g.m_AudioFrame - 1) % n + n) % n;
    return m_FrameProps.m_AudioCadence[std::size_t(i)].m_MaxSamplesPerLine;
}

std::int32_t MxAncBuilder::SamplesDue(MxAudioGroupEmbedState& g) const noexcept
{
    if (g.m_NextSamplePos >= double(g.m_LinePos) || g.m_SamplePeriod <= 0)
        return 0;
    // Counts the sample positions before the end of the line. The small subtraction keeps out a
    // sample lying exactly on that end: with period 1000, next position 0 and line end 2000, two
    // samples are due, not three.
    const std::int32_t due =
        std::int32_t(std::floor((double(g.m_LinePos) - g.m_NextSamplePos - 1e-12) / g.m_SamplePeriod)) + 1;
    // What exceeds the cadence's limit per line stays due and goes out on later lines; the frame's
    // remaining count ends the series.
    return std::min({g.m_Remaining, CadenceMaxPerLine(g), due});
}

void MxAncBuilder::FormatSamples(ZqMxAudioChannel& frameChannel, MxAudioChannelEmbedState& state, bool notPcm,
                                 bool pairFirst, std::int32_t frameSamples)
{
    const std::int32_t capacity = std::max(frameChannel.m_Capacity, 0);
    // Never more than the channel holds, nor than the frame carries.
    std::int32_t held = frameChannel.m_Buffer == nullptr ? 0 : std::clamp(frameChannel.m_SampleCount, 0, capacity);
    if (frameSamples >= 0)
        held = std::min(held, frameSamples);
    // The channel's own count of samples would be formatted and sent. The frame sends its count
    // of samples whatever the channel holds: those it lacks go out silent and not valid, those
    // beyond the frame's count are not sent, and the channel-status block goes on over exactly
    // the samples sent, so that the blocks of the frames after start where they should.
    const std::int32_t count = frameSamples >= 0 ? frameSamples : held;
    state.m_Channel = frameChannel;
    // The buffer only grows, and this must happen before its address is taken below, as a resize
    // can move the data.
    if (state.m_Buffer.size() < std::size_t(std::max(capacity, count)))
        state.m_Buffer.resize(std::size_t(std::max(capacity, count)));
    // The copied channel description still pointed to the frame's samples; from here on it refers
    // to the context's formatted copy.
    state.m_Channel.m_Buffer = state.m_Buffer.data();
    state.m_Next = state.m_Buffer.data();
    state.m_Available = count;
    state.m_Channel.m_SampleCount = 0;
    m_StatusWordParser.Attach(&frameChannel.m_Status);
    for (std::int32_t i = 0; i < count; ++i) {
        // Starting value for a sample the channel lacks: zero audio with the validity bit (28)
        // set, meaning not valid.
        std::uint32_t w = 0x10000000u;
        if (i < held)
            w = ((frameChannel.m_Buffer[i] >> 8) << 4) | (notPcm ? 0x10000000u : 0u);
        w |= std::uint32_t(m_StatusWordParser.GetBit(state.m_BlockPos)) << 30;
        if (__builtin_popcount(w) & 1)
            w |= 0x80000000u;
        // The block-start mark is added after the parity, which therefore does not cover it. Only
        // the first channel of a pair carries it.
        if (state.m_BlockPos == 0 && pairFirst)
            w |= 0x8;
        state.m_Buffer[std::size_t(i)] = w;
        // The position is kept in the state between frames: after 1602 samples from position 0,
        // the next frame starts at 66 of the 192-sample block.
        state.m_BlockPos = (state.m_BlockPos + 1) % 192;
    }
    state.m_Channel.m_SampleCount = count;
    // The parser is a member and outlives the call, so it is detached from the frame's channel
    // status.
    m_StatusWordParser.Attach(nullptr);
}

ZQAPI_RESULT MxAncBuilder::PrepareAudio(MxAncBuildContext& c)
{
    for (MxAudioGroupEmbedState& g : c.m_AudioGroups) {
        g.m_Enabled = false;
        // -1 marks a group whose schedule is not set yet; the first channel accepted below sets
        // it. Block numbers and status positions are deliberately left alone here.
        g.m_AudioFrame = -1;
        g.m_SampleRate = 48000;
        g.m_ActiveChannels = 0;
        for (MxAudioChannelEmbedState& s : g.m_Channels) {
            s.m_Next = nullptr;
            s.m_Available = 0;
            s.m_Channel.m_SampleCount = 0;
        }
    }
    // A frame without audio lists is valid: all groups stay disabled and no audio packet is
    // written.
    if (c.m_AudioChannels == nullptr || c.m_AudioServices == nullptr)
        return ZQAPI_OK;
    std::vector<MxAudioChannelEntry>& entries = *c.m_AudioChannels;
    const std::int32_t link = c.m_DataBuf != nullptr ? std::max(c.m_DataBuf->m_LinkIndex, 0) : 0;
    const std::int32_t perLink = m_FrameProps.m_MaxAudioChannels;
    const std::int32_t base = link * perLink;
    const std::int32_t n = std::int32_t(m_FrameProps.m_AudioCadence.size());
    const std::int64_t seq = c.m_Frame != nullptr ? c.m_Frame->m_SeqNum : 0;
    const std::int32_t lines = m_FrameProps.GetNumLines();

    for (const MxAudioServiceInfo& service : *c.m_AudioServices) {
        if (!service.m_Enabled)
            continue;
        for (const std::int32_t ch : service.m_Channels) {
            // Channel numbers run across the links. With 16 channels per link, link 1 owns 16 to
            // 31, and channel 21 becomes group 1, position 1 within the group. The position is
            // taken from `ch` directly, which needs a base divisible by 4.
            if (ch < base || ch >= base + perLink || std::size_t(ch) >= entries.size())
                continue;
            const std::size_t gi = std::size_t((ch - base) / 4);
            if (gi >= c.m_AudioGroups.size())
                continue;
            const int k = ch % 4;
            MxAudioChannelEntry& entry = entries[std::size_t(ch)];
            ZqMxAudioChannel* frameChannel = entry.m_Channel;
            // Format 1 is exempt from the status test because its words are sent as they are and
            // need no channel status to be built from.
            if (entry.m_PassThrough == 1 || frameChannel == nullptr || frameChannel->m_SampleCount <= 0 ||
                (!frameChannel->m_Status.m_Valid && entry.m_SampleFormat != 1))
                continue;
            MxAudioGroupEmbedState& g = c.m_AudioGroups[gi];
            g.m_Enabled = true;
            g.m_ActiveChannels |= 1 << k;
            MxAudioChannelEmbedState& s = g.m_Channels[std::size_t(k)];
            s.m_Next = nullptr;
            s.m_Available = 0;
            g.m_SampleRate = service.m_SampleRate;
            // Done once per group, so its four channels share one schedule. A service without a
            // usable cadence frame gets one from the sequence number: number 7 with 5 entries
            // gives 7 % 5 + 1 = 3.
            if (g.m_AudioFrame == -1 && n > 0) {
                const std::int32_t a = service.m_AudioFrame >= 1 && service.m_AudioFrame <= n
                                           ? service.m_AudioFrame
                                           : std::int32_t(std::llabs(seq) % n) + 1;
                g.m_AudioFrame = a;
                g.m_Remaining = m_FrameProps.m_AudioCadence[std::size_t(a - 1)].m_NumSamples;
                std::int64_t before = 0;
                for (std::int32_t i = 0; i < a - 1; ++i)
                    before += m_FrameProps.m_AudioCadence[std::size_t(i)].m_NumSamples;
                g.m_NextSamplePos = double(before) * g.m_SamplePeriod + g.m_StartOffset;
                g.m_LinePos = (std::int64_t(a - 1) * lines + 1) * g.m_SamplesPerLine;
                g.m_LineCount = 0;
            }
            if (entry.m_SampleFormat == 1) {
                // Swapping with an empty vector releases the memory of an earlier formatted copy.
                // These samples are read straight from the frame's buffer, which has to stay valid
                // until the build ends.
                std::vector<std::uint32_t>().swap(s.m_Buffer);
                s.m_Channel = *frameChannel;
                s.m_Next = frameChannel->m_Buffer;
                s.m_Available = frameChannel->m_Buffer == nullptr
                                    ? 0
                                    : std::clamp(frameChannel->m_SampleCount, 0, std::max(frameChannel->m_Capacity, 0));
            } else {
                // The negative count, used when there is no cadence, makes FormatSamples go by
                // what the channel itself holds.
                FormatSamples(*frameChannel, s, entry.m_SampleFormat == 2, k == 0 || k == 2, n > 0 ? g.m_Remaining : -1);
            }
        }
    }

    // Silence, with a default professional status, for the group's missing channels.
    for (std::size_t gi = 0; gi < c.m_AudioGroups.size(); ++gi) {
        MxAudioGroupEmbedState& g = c.m_AudioGroups[gi];
        // A group with all four channels present needs no silence, and a group with none is not
        // sent.
        if (!g.m_Enabled || g.m_ActiveChannels == 15)
            continue;
        for (int k = 0; k < 4; ++k) {
            MxAudioChannelEmbedState& s = g.m_Channels[std::size_t(k)];
            if (s.m_Available != 0)
                continue;
            const std::size_t abs = std::size_t(base + 4 * std::int32_t(gi) + k);
            if (abs >= entries.size() || entries[abs].m_Channel == nullptr)
                continue;
            ZqMxAudioChannel& ch = *entries[abs].m_Channel;
            if (ch.m_Buffer == nullptr || ch.m_Capacity <= 0)
                continue;  // nothing to hold the silence: the packets carry not-valid words
            // Its count would be the group's remaining samples; never more than its buffer holds.
            std::fill_n(ch.m_Buffer, ch.m_Capacity, 0u);
            ch.m_SampleCount = std::min(g.m_Remaining, ch.m_Capacity);
            // A status the frame already supplies is kept. Otherwise one is built here and marked
            // valid.
            if (!ch.m_Status.m_Valid) {
                ch.m_Status.m_StatusBytes.fill(0);
                ch.m_Status.m_StatusBytes[0] = 0x80;
                MxAudioStatusWordParser status(&ch.m_Status);
                status.SetSampleRate(g.m_SampleRate);
                ch.m_Status.m_StatusBytes[0] &= std::uint8_t(~0x40);
                ZqMxAudioChannelStatus::SetWordLength(ch.m_Status, 16, 0);
                // The CRC covers the bytes set above, so it has to be computed last.
                ch.m_Status.m_StatusBytes[23] = status.ComputeCrc();
                ch.m_Status.m_Valid = true;
            }
            // Passing true as the not-PCM argument sets the validity bit on the silent samples as
            // well.
            FormatSamples(ch, s, true, k == 0 || k == 2, g.m_Remaining);
        }
    }
    return ZQAPI_OK;
}

// ---- HD ----

std::uint16_t MxHdAncBuilder::FillValue(std::int32_t stream) noexcept
{
    // Blanking level: 0x040 for luma, 0x200 for chroma.
    return stream == 2 || stream == 8 || stream == 0 ? 0x040 : 0x200;
}

void MxHdAncBuilder::FillToEnd(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    if (*cur < end) {
        std::fill(*cur, end, FillValue(c.m_Stream));
        *cur = end;
    }
}

void MxHdAncBuilder::WriteEndMarker(std::uint16_t** cur, std::uint16_t* end) noexcept
{
    // Without room the marker is left out silently; BuildFrame reserves four words per stream, so
    // there it fits.
    if (!WordsLeft(*cur, end, 4))
        return;
    std::fill_n(*cur, 4, std::uint16_t(0x3FF));
    *cur += 4;
}

ZQAPI_RESULT MxHdAncBuilder::WriteEav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line)
{
    // Eight words: three of preamble, the XYZ word, two for the line number and two in the place
    // of the CRC.
    if (!WordsLeft(*cur, end, 8) || line < 1 || std::size_t(line) >= m_Xyz.size())
        return ZQAPI_E_BUF_TOO_SMALL;
    WriteTrsPreamble(cur);
    std::uint16_t* p = *cur;
    p[0] = m_Xyz[std::size_t(line)][1];
    const std::uint16_t ln0 = std::uint16_t((line & 0x7F) << 2);
    p[1] = std::uint16_t(ln0 | ((ln0 & 0x100) ? 0 : 0x200));
    p[2] = std::uint16_t((((line >> 7) & 0xF) << 2) | 0x200);
    p[3] = 0x200;
    p[4] = 0x200;
    *cur = p + 5;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncBuilder::InsertPayloadId(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    // The identifier belongs in luma, so chroma returns at once, with success.
    if ((c.m_Stream & 0xA) == 0)
        return ZQAPI_OK;  // chroma
    const bool linkB = c.m_Is3gLevelB && (c.m_Stream == 4 || c.m_Stream == 8);
    WritePayloadIdPacket(cur, end, linkB ? c.m_PayloadIdOutB : c.m_PayloadIdOutA, c);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncBuilder::InsertAudioControl(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    for (std::size_t gi = 0; gi < c.m_AudioGroups.size(); ++gi) {
        const MxAudioGroupEmbedState& g = c.m_AudioGroups[gi];
        if (!g.m_Enabled)
            continue;
        // Level B sends groups 0 to 3 on link A and 4 to 7 on link B, each in its own luma stream.
        if (c.m_Is3gLevelB && c.m_Stream != (gi < 4 ? 2 : 8))
            continue;
        // 18 words: six of header, 11 of data as the 0x10B data count says, and the closing word.
        if (!WordsLeft(*cur, end, 18))
            break;
        std::uint16_t* p = *cur;
        p[0] = 0x000;
        p[1] = 0x3FF;
        p[2] = 0x3FF;
        p[3] = MxWord10(std::uint32_t(g.m_ControlDid.m_Did));
        p[4] = 0x200;
        p[5] = 0x10B;
        p[6] = MxAncWord9(std::uint32_t(g.m_AudioFrame));
        switch (g.m_SampleRate) {
        case 32000: p[7] = 0x204; break;
        case 44100: p[7] = 0x202; break;
        case 96000: p[7] = 0x208; break;
        default: p[7] = 0x200; break;  // 48 kHz, and the rates without a code
        }
        // A bit mask: channels 0 and 1 of the group give 3. Channels filled with silence are not
        // in it.
        p[8] = MxWord10(std::uint32_t(g.m_ActiveChannels));
        std::fill_n(p + 9, 8, std::uint16_t(0x200));
        p[17] = 0x0CC;
        *cur = p + 18;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncBuilder::InsertAudioData(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    const std::int64_t seq = c.m_Frame != nullptr ? c.m_Frame->m_SeqNum : 0;
    // The counts of all groups are fixed before the first packet, so the interleaving below works
    // on a settled number for the line.
    for (MxAudioGroupEmbedState& g : c.m_AudioGroups) {
        g.m_LastInsertFrame = seq;
        g.m_LastInsertLine = c.m_Line;
        g.m_LineCount = g.m_Enabled ? SamplesDue(g) : 0;
    }
    // Sample by sample, the groups interleaved.
    for (bool wrote = true; wrote;) {
        wrote = false;
        for (std::size_t gi = 0; gi < c.m_AudioGroups.size(); ++gi) {
            MxAudioGroupEmbedState& g = c.m_AudioGroups[gi];
            // The packet carries the rounded position, so a sample that rounds up to the line end
            // belongs to the next line: 2199.6 becomes 2200 and waits when the line ends at 2200.
            if (g.m_LineCount <= 0 || std::llround(g.m_NextSamplePos) >= g.m_LinePos)
                continue;
            if (c.m_Is3gLevelB && c.m_Stream != (gi < 4 ? 1 : 4))
                continue;
            // 31 words: six of header, two of clock phase, 16 of samples, six of error correction
            // and the closing word.
            if (!WordsLeft(*cur, end, 31)) {
                ++c.m_NumSkipped;  // stays due for the next line
                g.m_LineCount = 0;
                continue;
            }
            // The packet encodes m_NextSamplePos, so it must be written before the position moves
            // on.
            WriteAudioPacket(cur, g);
            --g.m_LineCount;
            --g.m_Remaining;
            g.m_NextSamplePos += g.m_SamplePeriod;
            wrote = true;
        }
    }
    return ZQAPI_OK;
}

void MxHdAncBuilder::WriteAudioPacket(std::uint16_t** cur, MxAudioGroupEmbedState& g)
{
    std::uint16_t* p = *cur;
    std::uint64_t r = 0;
    // Every word sent through `put` also enters the error-correction remainder, so their order
    // matters. The first flag word can bypass it: a zero word leaves a zero remainder unchanged.
    // Each step shifts out one byte and feeds `f` back into bytes 0, 2, 3, 4 and 5; the products
    // cannot overlap.
    auto put = [&](std::uint16_t w) {
        *p++ = w;
        const std::uint64_t f = (w ^ r) & 0xFF;
        r = (r >> 8) ^ (f * 0x10101010001ull);
    };
    *p++ = 0x000;
    put(0x3FF);
    put(0x3FF);
    put(MxWord10(std::uint32_t(g.m_GroupDid.m_Did)));
    put(MxWord10(g.m_Dbn));
    // Block numbers run to 255 and then go on with 1, leaving out 0.
    g.m_Dbn = g.m_Dbn == 255 ? 1 : std::uint8_t(g.m_Dbn + 1);
    put(0x218);
    // Clock phase: the sample's position within its line. With 2640 samples per line, position
    // 5000 gives 2360 or 0x938, sent as 0x38 and 9. If the packet goes out a line late, `mpf` adds
    // 16 and the second value is 25. Bit 12 of the position moves to bit 5.
    const std::int64_t o = std::llround(g.m_NextSamplePos);
    const std::int64_t q = g.m_SamplesPerLine > 0 ? o % g.m_SamplesPerLine : 0;
    const std::uint32_t mpf = o < g.m_LinePos - g.m_SamplesPerLine ? 1 : 0;
    put(MxWord10(std::uint32_t(q & 0xFF)));
    put(MxWord10(std::uint32_t((q >> 8) & 0xF) + 16 * mpf + 32 * std::uint32_t((q >> 12) & 1)));
    for (MxAudioChannelEmbedState& s : g.m_Channels) {
        // Used when a channel is absent or has run out: zero audio, marked not valid, with the
        // parity bit that makes the ones even.
        std::uint32_t w = 0x90000000u;
        if (s.m_Available > 0 && s.m_Next != nullptr) {
            w = *s.m_Next++;
            --s.m_Available;
        }
        for (int b = 0; b < 4; ++b)
            put(MxWord10(w >> (8 * b)));
    }
    // The remainder is complete here; the six words made from it are not fed back into it.
    m_Ecc = r;
    for (int b = 0; b < 6; ++b)
        *p++ = MxWord10(std::uint32_t(r >> (8 * b)));
    *p++ = 0x0CC;
    *cur = p;
}

ZQAPI_RESULT MxHdAncBuilder::BuildFrame(MxAncBuildContext& c)
{
    MxDataBufAnc& b = *c.m_DataBuf;
    if (b.m_NumPlanes < 2 || b.m_Planes[0].m_Data == nullptr || b.m_Planes[1].m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    std::uint16_t* const start[2] = {reinterpret_cast<std::uint16_t*>(b.m_Planes[0].m_Data),
                                     reinterpret_cast<std::uint16_t*>(b.m_Planes[1].m_Data)};
    // The compact end marker needs four words at the end of each stream.
    std::uint16_t* const limit[2] = {start[0] + b.m_Planes[0].m_Size / 2 - (c.m_NoFill ? 4 : 0),
                                     start[1] + b.m_Planes[1].m_Size / 2 - (c.m_NoFill ? 4 : 0)};
    // Without a line pitch, the symbols of a line are split evenly between the two streams.
    const std::int32_t lineWords = b.m_Planes[0].m_LineBytes > 0 ? b.m_Planes[0].m_LineBytes / 2 : b.m_SymsPerLine / 2;
    const bool hanc = b.m_AncKind == 2;
    const std::int32_t savWords = m_FrameProps.m_NumSavSyms / 2;
    std::uint16_t* cur[2] = {start[0], start[1]};
    for (std::int32_t line = b.m_StartLine; line < b.m_StartLine + b.m_NumLines; ++line) {
        c.m_Line = line;
        std::uint16_t* const lineStart[2] = {cur[0], cur[1]};
        std::uint16_t* lineEnd[2];
        for (int s = 0; s < 2; ++s) {
            // Tested for a full line even in compact mode, where the line may turn out shorter, so
            // no write below can pass the buffer's end.
            if (lineStart[s] + lineWords > limit[s])
                return ZQAPI_E_BUF_TOO_SMALL;
            lineEnd[s] = lineStart[s] + lineWords;
        }
        for (int s = 0; s < 2; ++s) {
            c.m_StreamIdx = s;
            // Plane 0 takes luma and plane 1 chroma; in level B the link changes with the line.
            c.m_Stream = StreamOfLine(c, line, s == 0);
            const ZQAPI_RESULT r = hanc ? BuildHanc(&cur[s], lineEnd[s], c) : InsertTocPackets(&cur[s], lineEnd[s], c);
            if (ZqFailed(r))
                return r;
        }
        if (c.m_NoFill && hanc) {
            // Both streams as long as the longer: fill before the shorter one's SAV.
            const std::ptrdiff_t w0 = cur[0] - lineStart[0], w1 = cur[1] - lineStart[1];
            if (w0 != w1) {
                const int s = w0 < w1 ? 0 : 1;
                const std::ptrdiff_t v = std::abs(w0 - w1);
                // The SAV is already written, so the cursor steps back over it, fills the
                // difference and writes it again. With 40 and 71 words, stream 0 steps back 4,
                // fills 31 and adds 4, ending at 71.
                if (c.m_WriteSav)
                    cur[s] -= savWords;
                std::fill_n(cur[s], v, s == 0 ? std::uint16_t(0x040) : std::uint16_t(0x200));
                cur[s] += v;
                if (c.m_WriteSav) {
                    const ZQAPI_RESULT r = WriteSav(&cur[s], lineEnd[s], line);
                    if (ZqFailed(r))
                        return r;
                }
            }
        } else if (!c.m_NoFill) {
            // Without compaction each line starts at a fixed distance from the last.
            cur[0] = lineEnd[0];
            cur[1] = lineEnd[1];
        }
    }
    if (c.m_NoFill) {
        // Adding 4 gives back the words that were held in reserve when the limit was set.
        WriteEndMarker(&cur[0], limit[0] + 4);
        WriteEndMarker(&cur[1], limit[1] + 4);
    }
    b.SetValidSize(std::int32_t((cur[0] - start[0]) + (cur[1] - start[1])));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncBuilder::BuildLineImpl(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1,
                                           std::int32_t& words, bool compact)
{
    if (!m_FrameProps.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (!c.m_Initialised || c.m_DataBuf == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    c.m_NoFill = compact;
    const bool hanc = c.m_DataBuf->m_AncKind == 2;
    // On entry `words` is the room of both streams together; on return it is twice the length of
    // the first stream.
    const std::int32_t half = words / 2;
    std::uint16_t* const start[2] = {stream0, stream1};
    std::uint16_t* cur[2] = {stream0, stream1};
    for (int s = 0; s < 2; ++s) {
        c.m_StreamIdx = s;
        c.m_Stream = StreamOfLine(c, c.m_Line, s == 0);
        // In a compact line the SAV comes after the streams are made equal.
        const bool writeSav = c.m_WriteSav;
        c.m_WriteSav = !compact && writeSav;
        const ZQAPI_RESULT r = hanc ? BuildHanc(&cur[s], start[s] + half, c) : InsertTocPackets(&cur[s], start[s] + half, c);
        // Restored before the result is tested, so a failing line does not leave the flag changed.
        c.m_WriteSav = writeSav;
        if (ZqFailed(r))
            return r;
    }
    if (compact) {
        // BuildHanc kept room for the SAV, so filling up to the longer stream still leaves space
        // for it in both.
        const std::ptrdiff_t longer = std::max(cur[0] - start[0], cur[1] - start[1]);
        for (int s = 0; s < 2; ++s) {
            const std::ptrdiff_t v = longer - (cur[s] - start[s]);
            std::fill_n(cur[s], v, s == 0 ? std::uint16_t(0x040) : std::uint16_t(0x200));
            cur[s] += v;
            if (hanc) {
                const ZQAPI_RESULT r = WriteSav(&cur[s], start[s] + half, c.m_Line);
                if (ZqFailed(r))
                    return r;
            }
        }
    }
    words = std::int32_t(cur[0] - start[0]) * 2;
    return ZQAPI_OK;
}

// ---- SD ----

void MxSdAncBuilder::FillToEnd(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext&)
{
    std::uint16_t* p = *cur;
    if (p >= end)
        return;
    // An odd remainder starts with a luma value so that the pairs after it finish exactly at
    // `end`: five words become 040, 200, 040, 200, 040.
    if ((end - p) & 1)
        *p++ = 0x040;
    while (p < end) {
        p[0] = 0x200;
        p[1] = 0x040;
        p += 2;
    }
    *cur = end;
}

ZQAPI_RESULT MxSdAncBuilder::WriteEav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line)
{
    // The SD form has only four words; no line number or CRC places follow.
    if (!WordsLeft(*cur, end, 4) || line < 1 || std::size_t(line) >= m_Xyz.size())
        return ZQAPI_E_BUF_TOO_SMALL;
    WriteTrsPreamble(cur);
    *(*cur)++ = m_Xyz[std::size_t(line)][1];
    return ZQAPI_OK;
}

ZQAPI_RESULT MxSdAncBuilder::InsertPayloadId(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    WritePayloadIdPacket(cur, end, c.m_PayloadIdOutA, c);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxSdAncBuilder::InsertTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    CopyTocPackets(cur, end, c);
    // Teletext comes after the table's packets, and the fill then runs in compact mode too, unlike
    // in the base version.
    if (FlagsOf(c, c.m_Line).m_Teletext)
        WriteTeletextLine(cur, end, c);
    FillToEnd(cur, end, c);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxSdAncBuilder::InsertAudioData(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    for (MxAudioGroupEmbedState& g : c.m_AudioGroups) {
        if (!g.m_Enabled)
            continue;
        std::int32_t count = SamplesDue(g);
        if (count == 0)
            break;
        while (count > 0) {
            // A packet holds up to four sample sets of 12 words, three for each of four channels,
            // plus seven others. Ten due samples go out as 4, 4 and 2 sets in 55, 55 and 31 words.
            const std::int32_t sets = std::min(count, 4);
            if (!WordsLeft(*cur, end, 7 + 12 * sets)) {
                ++c.m_NumSkipped;  // stays due for the next line
                break;
            }
            WriteAudioPacket(cur, sets, g);
            count -= sets;
            g.m_Remaining -= sets;
            g.m_NextSamplePos += sets * g.m_SamplePeriod;
        }
    }
    return ZQAPI_OK;
}

void MxSdAncBuilder::WriteAudioPacket(std::uint16_t** cur, std::int32_t sets, MxAudioGroupEmbedState& g)
{
    // One word per channel position for missing audio: the validity bit (23), the channel number
    // in bits 1 and 2, and bit 26 where it is needed for even parity.
    static constexpr std::uint32_t kSilent[4] = {0x4800000, 0x800002, 0x800004, 0x4800006};
    std::uint16_t* p = *cur;
    *p++ = 0x000;
    *p++ = 0x3FF;
    *p++ = 0x3FF;
    *p++ = MxWord10(std::uint32_t(g.m_GroupDid.m_Did));
    *p++ = MxWord10(g.m_Dbn);
    g.m_Dbn = g.m_Dbn == 255 ? 1 : std::uint8_t(g.m_Dbn + 1);
    *p++ = MxWord10(std::uint32_t(12 * sets));
    for (std::int32_t t = 0; t < sets; ++t) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            MxAudioChannelEmbedState& s = g.m_Channels[k];
            std::uint32_t v = kSilent[k];
            if (s.m_Available > 0 && s.m_Next != nullptr) {
                // Z as AES3 marks the block start: on the first channel of each pair only, as
                // its sample word carries it.
                const std::uint32_t w = *s.m_Next++;
                --s.m_Available;
                // Repacks the 32-bit word into 27 bits: the block mark, the channel number, the
                // upper 20 sample bits and the three flag bits. Parity is made anew because bits
                // were dropped and others added. For channel 1, 0x81234560 gives 0x91A2A.
                v = ((w >> 3) & 1) | k << 1 | ((w >> 8) & 0xFFFFF) << 3 | ((w >> 28) & 7) << 23;
                if (__builtin_popcount(v) & 1)
                    v |= 1u << 26;
            }
            for (int part = 0; part < 3; ++part) {
                // Nine bits go into each word, lowest first, with bit 9 the inverse of bit 8:
                // 0x91A2A is sent as 0x22A, 0x28D, 0x202.
                const std::uint16_t nine = std::uint16_t((v >> (9 * part)) & 0x1FF);
                *p++ = std::uint16_t(nine | ((nine & 0x100) ? 0 : 0x200));
            }
        }
    }
    *p++ = 0x0CC;
    *cur = p;
}

ZQAPI_RESULT MxSdAncBuilder::WriteVancLine(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c,
                                           bool fromRecords)
{
    MxFrameData* frame = c.m_Frame;
    const std::int32_t line = c.m_Line;
    // The first match takes the whole line, in the order video index, VITC, table packets. Frame
    // builds compare line numbers, from the configuration in mode 0 and from the frame's record in
    // mode 1; single lines use the flags made by Init. A record that is not valid lets the line
    // fall through to the next kind.
    if (frame != nullptr && c.m_VidIndexMode < 2) {
        for (int i = 0; i < 2; ++i) {
            const std::int32_t at = fromRecords ? (c.m_VidIndexMode == 0 ? c.m_VidIndexLines[i] : frame->m_VidIndex[i].m_Line)
                                                : -1;
            const bool flagged = fromRecords ? line == at
                                             : (i == 0 ? FlagsOf(c, line).m_VidIndex1 : FlagsOf(c, line).m_VidIndex2);
            if (flagged && frame->m_VidIndex[i].m_Valid) {
                WriteVidIndexLine(cur, end, frame->m_VidIndex[i], c);
                FillToEnd(cur, end, c);
                return ZQAPI_OK;
            }
        }
    }
    if (frame != nullptr && c.m_VitcMode < 2) {
        for (int i = 0; i < 2; ++i) {
            const std::int32_t at = fromRecords ? (c.m_VitcMode == 0 ? c.m_VitcLines[i] : frame->m_Vitc[i].m_Line) : -1;
            const bool flagged = fromRecords ? line == at : (i == 0 ? FlagsOf(c, line).m_Vitc1 : FlagsOf(c, line).m_Vitc2);
            if (flagged && frame->m_Vitc[i].m_Valid) {
                const ZQAPI_RESULT r = WriteVitcLine(c, cur, end, frame->m_Vitc[i]);
                if (ZqFailed(r))
                    return r;
                FillToEnd(cur, end, c);
                return ZQAPI_OK;
            }
        }
    }
    return InsertTocPackets(cur, end, c);
}

ZQAPI_RESULT MxSdAncBuilder::BuildFrame(MxAncBuildContext& c)
{
    MxDataBufAnc& b = *c.m_DataBuf;
    if (b.m_NumPlanes < 1 || b.m_Planes[0].m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    std::uint16_t* const start = reinterpret_cast<std::uint16_t*>(b.m_Planes[0].m_Data);
    std::uint16_t* const limit = start + b.m_Planes[0].m_Size / 2;
    // SD has one multiplexed stream, so a line holds all its symbols rather than half of them.
    const std::int32_t lineWords = b.m_Planes[0].m_LineBytes > 0 ? b.m_Planes[0].m_LineBytes / 2 : b.m_SymsPerLine;
    std::uint16_t* cur = start;
    for (std::int32_t line = b.m_StartLine; line < b.m_StartLine + b.m_NumLines; ++line) {
        c.m_Line = line;
        c.m_Stream = -1;
        c.m_StreamIdx = 0;
        std::uint16_t* const lineStart = cur;
        if (lineStart + lineWords > limit)
            return ZQAPI_E_BUF_TOO_SMALL;
        std::uint16_t* const lineEnd = lineStart + lineWords;
        const ZQAPI_RESULT r = b.m_AncKind == 2 ? BuildHanc(&cur, lineEnd, c) : WriteVancLine(&cur, lineEnd, c, true);
        if (ZqFailed(r))
            return r;
        // A compact HANC line ends after its SAV and the next one begins there, so lines can
        // differ in length.
        if (!c.m_NoFill)
            cur = lineEnd;
    }
    b.SetValidSize(std::int32_t(cur - start));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxSdAncBuilder::BuildLineImpl(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t*,
                                           std::int32_t& words, bool compact)
{
    if (!m_FrameProps.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (!c.m_Initialised || c.m_DataBuf == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    c.m_NoFill = compact;
    c.m_Stream = -1;
    c.m_StreamIdx = 0;
    std::uint16_t* cur = stream0;
    ZQAPI_RESULT r = ZQAPI_OK;
    // A buffer of any other kind writes nothing and reports zero words with success.
    if (c.m_DataBuf->m_AncKind == 2)
        r = BuildHanc(&cur, stream0 + words, c);
    else if (c.m_DataBuf->m_AncKind == 4)
        r = WriteVancLine(&cur, stream0 + words, c, false);
    if (ZqFailed(r))
        return r;
    // Replaces the room passed in by the number of words written.
    words = std::int32_t(cur - stream0);
    return ZQAPI_OK;
}

}  // namespace Zqapi
