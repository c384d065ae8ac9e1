// The memoryless engine's frames, frame collections and the per-row cache of collections.

#include "Zqapi/matrix/frame/MxFrameCache.h"

#include "Zqapi/os/XpCritSecLock.h"

#include <algorithm>
#include <new>

#include "Zqapi/os/Xp.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

namespace {

// A channel listed in the row takes its own entry, and an unlisted one takes the row's template.
// With audio disabled the row's lists are not looked at and the fixed defaults go back.
MxAudioBufSettings ChannelSetting(const MxRowConfig& row, std::int32_t channel)
{
    MxAudioBufSettings s{0, false, false, 1, 0};
    if (!row.m_AudioEnable)
        return s;
    const ZqMxAudioChannelConfig* c = &row.m_AudioTemplate;
    // The search stops at the first match, so if a channel is listed twice the earlier entry wins.
    for (const ZqMxAudioChannelConfig& e : row.m_AudioChannels)
        if (e.m_Channel == channel) {
            c = &e;
            break;
        }
    // From the template this is the template's own channel number, not the one asked for.
    // InitAudio therefore passes the real number to the buffer separately.
    s.m_Channel = c->m_Channel;
    s.m_Flag1 = c->m_Enable;
    s.m_Flag2 = c->m_Reserved != 0;
    s.m_Value1 = c->m_Mode;
    s.m_Value2 = c->m_Format;
    return s;
}

MxVideoBufSettings VideoSettings(const MxRowConfig& row, std::int32_t pixelFormat)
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
    s.m_PxFmt = pixelFormat;
    return s;
}

// A buffer made, initialised and given memory, or the first failure.
template <class Buf, class InitFn>
ZQAPI_RESULT MakeBuf(Buf*& slot, Buf* made, InitFn init, IMxFrame& frame, bool reset = false)
{
    // The slot takes the buffer before anything can fail, so after a failed init or allocation the
    // frame data still holds it and the caller has nothing to clean up.
    slot = made;
    ZQAPI_RESULT r = init(*made);
    if (ZqFailed(r))
        return r;
    return reset ? made->AllocateReset(frame) : made->Allocate(frame);
}

// The video buffers of a frame: one for a progressive standard, two linked fields otherwise.
ZQAPI_RESULT MakeVideo(MxFrameBuffers& data, IMxFrame& frame, const MxRowConfig& row)
{
    // The format is read once and used for both the standard's properties and the buffer settings,
    // so the two cannot disagree.
    const std::int32_t format = std::int32_t(row.m_Video.m_PixelFormat);
    const ZqMxVideoProps props = frame.m_VidStd.GetVideoProps(format);
    const MxVideoBufSettings s = VideoSettings(row, format);
    if (!props.IsInterlaced()) {
        frame.m_FrameViewEnabled = false;
        return MakeBuf(data.m_Video[0], new MxDataBufVideo(1, &frame.m_Video[0], -1),
                       [&](MxDataBufVideo& b) { return b.Init(s, props); }, frame, true);
    }
    // Both fields go into their slots before either Init, so a failure of the first leaves both
    // reachable through the frame data.
    data.m_Video[0] = new MxDataBufVideo(1, &frame.m_Video[0], -1);
    data.m_Video[1] = new MxDataBufVideo(2, &frame.m_Video[1], -1);
    ZQAPI_RESULT r = data.m_Video[0]->Init(s, props);
    if (ZqSuccess(r))
        r = data.m_Video[1]->Init(s, props);
    // Linking needs both fields initialised. This path makes no Allocate call of its own:
    // LinkFields gets the frame and the weave choice instead.
    if (ZqSuccess(r))
        r = data.m_Video[0]->LinkFields(frame, *data.m_Video[1], row.m_Video.m_Weave);
    if (ZqFailed(r))
        return r;
    data.m_Video[0]->GetFrameDesc(frame.m_FrameView, *data.m_Video[1]);
    // A pixel format of -1 in the frame view means that the two fields gave no usable whole-frame
    // description.
    if (frame.m_FrameView.m_PxFmt == -1)
        return ZQAPI_E_INIT_ERROR;
    // The frame view is described for every interlaced frame but enabled only when the row weaves
    // its fields.
    frame.m_FrameViewEnabled = row.m_Video.m_Weave;
    return ZQAPI_OK;
}

// Makes one HANC buffer per port, all from the same piece description. A failure part way leaves
// the buffers of the earlier ports in the frame data.
ZQAPI_RESULT MakeHanc(MxFrameBuffers& data, IMxFrame& frame, bool encode)
{
    const MxVidStdPropsSdi& vs = frame.m_VidStd;
    const std::int32_t format = vs.m_FrameProps.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
    ZqMxHancProps piece = vs.GetHancProps(format);
    if (piece.pixelFormat == MX_PXFMT_NONE)
        return ZQAPI_E_INVALID_VIDSTD;
    // Encode cuts the piece down to a single line with no fixed line number (-1), while decode
    // keeps the full piece that the standard reports.
    if (encode && !piece.Init(format, piece.width, 1, -1))
        return ZQAPI_E_INVALID_VIDSTD;
    for (int i = 0; i < vs.GetNumPorts(); ++i) {
        const ZQAPI_RESULT r = MakeBuf(data.m_Hanc[i], new MxDataBufAnc(),
                                       [&](MxDataBufAnc& b) { return b.InitHanc(piece, i); }, frame);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

// Makes one VANC buffer per port, sized from the standard's list of VANC pieces. Must run before
// MapRawVbi, which maps lines into the buffer of port 0.
ZQAPI_RESULT MakeVanc(MxFrameBuffers& data, IMxFrame& frame, bool encode, bool rawVbi)
{
    const MxVidStdPropsSdi& vs = frame.m_VidStd;
    const std::int32_t format = vs.m_FrameProps.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
    const std::vector<ZqMxVancProps> pieces = vs.GetVancProps(format);
    std::int32_t lines = 0;
    // The pieces are laid into one buffer, so their lines add up: pieces of 10 and 12 lines need
    // 22. One piece without a pixel format rejects the whole standard.
    for (const ZqMxVancProps& p : pieces) {
        if (p.pixelFormat == MX_PXFMT_NONE)
            return ZQAPI_E_INVALID_VIDSTD;
        lines += p.numLines;
    }
    // The width below comes from pieces[0], so an empty list has to be turned away first.
    if (pieces.empty())
        return ZQAPI_E_INVALID_VIDSTD;
    ZqMxVancProps piece;
    // Encode gets by with one line unless raw VBI is wanted, since the raw VBI map then points at
    // individual lines in the buffer and all of them must exist. Decode takes the full number in
    // either case.
    if (!piece.Init(format, pieces[0].width, encode && !rawVbi ? 1 : lines, -1))
        return ZQAPI_E_INVALID_VIDSTD;
    for (int i = 0; i < vs.GetNumPorts(); ++i) {
        const ZQAPI_RESULT r = MakeBuf(data.m_Vanc[i], new MxDataBufAnc(),
                                       [&](MxDataBufAnc& b) { return b.InitVanc(piece, i); }, frame);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

// Two one-line buffers of pixel format 11, one per field, at the field's line `first`. Asked:
// the buffers marked as line-21 or WSS buffers; they are known by their places in the frame
// data, which is how every reader finds them, so no mark is kept.
ZQAPI_RESULT MakeLineBufs(MxDataBufVideo*& field1, MxDataBufVideo*& field2, IMxFrame& frame, std::int32_t first)
{
    const ZqMxVideoProps props = frame.m_VidStd.GetVideoProps(MX_PXFMT_YUV422P2_8);
    MxVideoBufSettings s;
    // Both fields get the same line settings. The field number given to each buffer's constructor,
    // 1 or 2, tells them apart.
    s.m_StartLine1 = s.m_StartLine2 = first;
    s.m_NumLines1 = s.m_NumLines2 = 1;
    s.m_PxFmt = MX_PXFMT_YUV422P2_8;
    ZQAPI_RESULT r = MakeBuf(field1, new MxDataBufVideo(1, nullptr, -1),
                             [&](MxDataBufVideo& b) { return b.Init(s, props); }, frame);
    if (ZqSuccess(r))
        r = MakeBuf(field2, new MxDataBufVideo(2, nullptr, -1), [&](MxDataBufVideo& b) { return b.Init(s, props); },
                    frame);
    return r;
}

// Raw VBI needs an SD standard, ancillary data enabled and at least one configured line. Beyond
// that, encode goes by the mode being 0 and decode by the enable flag, so one direction can want
// it without the other.
bool RawVbiWanted(const IMxFrame& frame, const MxRowConfig& row, bool encode)
{
    if (!frame.m_VidStd.m_FrameProps.IsSd() || !row.m_AncEnable || row.m_RawVbiLines.empty())
        return false;
    return encode ? row.m_RawVbi.m_Mode == 0 : row.m_RawVbi.m_Enable;
}

// Entries into the common map, a line already there taking the new entry; kept sorted by line.
void MergeRawVbi(MxCommonData& common, const std::vector<MxAncLineEntry>& entries)
{
    for (const MxAncLineEntry& e : entries) {
        auto it = std::lower_bound(common.m_RawVbiMap.begin(), common.m_RawVbiMap.end(), e.m_Line,
                                   [](const auto& m, std::int32_t l) { return m.first < l; });
        if (it != common.m_RawVbiMap.end() && it->first == e.m_Line)
            it->second = e;
        else
            common.m_RawVbiMap.insert(it, {e.m_Line, e});
    }
}

// The map of the row's raw VBI lines: those of the vertical blanking in VANC buffer 0, those on
// video lines in a raw-VBI buffer of their own (shared by the encode data with the decode data).
ZQAPI_RESULT MapRawVbi(MxFrameBuffers& data, IMxFrame& frame, const MxRowConfig& row, bool encode)
{
    // The frame must already carry its common data, and MakeVanc must have filled VANC slot 0.
    // InitBuffers keeps that order, and raw VBI is wanted only with ancillary data on, which also
    // makes the VANC buffers.
    MxCommonData* common = frame.m_CommonData;
    if (common == nullptr || data.m_Vanc[0] == nullptr)
        return ZQAPI_E_INIT_ERROR;
    const std::vector<ZqMxVancProps> pieces = frame.m_VidStd.GetVancProps(MX_PXFMT_UYVY16);
    if (pieces.empty())
        return ZQAPI_E_INIT_ERROR;
    // When decode and encode both want raw VBI this runs twice on the same common data. The encode
    // pass comes second and replaces the decode map rather than adding to it.
    common->m_RawVbiMap.clear();
    MergeRawVbi(*common, data.m_Vanc[0]->GetLineMap(pieces, row.m_RawVbiLines));
    std::vector<std::int32_t> video;
    for (std::int32_t line : row.m_RawVbiLines)
        if (frame.m_VidStd.m_FrameProps.IsVideoLine(line))
            video.push_back(line);
    // The grouping into runs below compares neighbours, so the lines must be in order and free of
    // repeats.
    std::sort(video.begin(), video.end());
    video.erase(std::unique(video.begin(), video.end()), video.end());
    if (!video.empty()) {
        const std::int32_t width = pieces[0].width;
        std::vector<ZqMxVancProps> runs;
        for (std::size_t i = 0; i < video.size();) {
            std::size_t j = i + 1;
            while (j < video.size() && video[j] == video[j - 1] + 1)
                ++j;
            ZqMxVancProps run;
            if (!run.Init(MX_PXFMT_UYVY16, width, std::int32_t(j - i), video[i]))
                return ZQAPI_E_INIT_ERROR;
            runs.push_back(run);
            i = j;
        }
        const MxDecData* dec = frame.m_DecData;
        // Encode shares the decode buffer if there is one. It takes a reference of its own,
        // because each of the two frame data objects holds the pointer in its own right.
        if (encode && dec != nullptr && dec->m_RawVbi != nullptr) {
            dec->m_RawVbi->AddRef();
            data.m_RawVbi = dec->m_RawVbi;
        } else {
            // One buffer holds the lines of all runs back to back, so it has no single first line
            // and gets -1. The real line numbers come from the runs when the line map is made.
            ZqMxVancProps all;
            if (!all.Init(MX_PXFMT_UYVY16, width, std::int32_t(video.size()), -1))
                return ZQAPI_E_INIT_ERROR;
            const ZQAPI_RESULT r = MakeBuf(data.m_RawVbi, new MxDataBufAnc(),
                                           [&](MxDataBufAnc& b) { return b.InitVanc(all, 0); }, frame);
            if (ZqFailed(r))
                return r;
        }
        MergeRawVbi(*common, data.m_RawVbi->GetLineMap(runs, video));
    }
    // One flag per map entry, at the same index. It has to be sized again whenever the map is
    // rebuilt.
    common->m_RawVbiPresent.assign(common->m_RawVbiMap.size(), false);
    if (common->m_RawVbiMap.size() != row.m_RawVbiLines.size())
        return ZQAPI_E_INIT_ERROR;
    return ZQAPI_OK;
}

// Builds the buffers for one direction as the row asks and stops at the first failure, leaving
// what was made in the frame data. The encode call looks at the frame's decode data to share
// buffers, so decode has to be set up first.
ZQAPI_RESULT InitBuffers(MxFrameBuffers& data, IMxFrame& frame, MxRowConfig& row, bool encode)
{
    ZQAPI_RESULT r = ZQAPI_OK;
    const MxVidStdPropsSdi& vs = frame.m_VidStd;
    if (row.m_RawEnable) {
        const MxRawSdiSettings s{row.m_Raw.m_Format, row.m_Raw.m_FirstLine, row.m_Raw.m_NumLines,
                                 row.m_Raw.m_LineAlignment};
        r = MakeBuf(data.m_RawSdi, new MxDataBufRawSdi(&frame.m_Raw, -1),
                    [&](MxDataBufRawSdi& b) { return b.Init(s, vs.m_FrameProps, 1); }, frame);
        if (ZqFailed(r))
            return r;
    }
    if (row.m_VideoEnable) {
        const MxDecData* dec = frame.m_DecData;
        const bool interlaced = vs.m_FrameProps.IsInterlaced();
        // Encode reuses the decode video buffers only if the set is complete: field 1 for a
        // progressive standard, both fields for an interlaced one. Otherwise it makes its own.
        if (encode && dec != nullptr && dec->m_Video[0] != nullptr && (!interlaced || dec->m_Video[1] != nullptr)) {
            for (int i = 0; i < 2; ++i)
                if (dec->m_Video[i] != nullptr) {
                    dec->m_Video[i]->AddRef();
                    data.m_Video[i] = dec->m_Video[i];
                }
            // MakeVideo would have turned the frame view off for a progressive standard, so the
            // sharing path does the same. For an interlaced one the view set up by the decode pass
            // stays.
            if (!interlaced)
                frame.m_FrameViewEnabled = false;
        } else {
            r = MakeVideo(data, frame, row);
            if (ZqFailed(r))
                return r;
        }
    }
    // Encode makes HANC and VANC buffers whatever the row enables. Decode makes HANC for audio or
    // ancillary data, and VANC for ancillary data alone.
    if (encode || row.m_AudioEnable || row.m_AncEnable) {
        r = MakeHanc(data, frame, encode);
        if (ZqFailed(r))
            return r;
    }
    // Worked out before MakeVanc because it decides how many lines the encode VANC buffer gets.
    const bool rawVbi = RawVbiWanted(frame, row, encode);
    if (encode || row.m_AncEnable) {
        r = MakeVanc(data, frame, encode, rawVbi);
        if (ZqFailed(r))
            return r;
    }
    if (rawVbi) {
        r = MapRawVbi(data, frame, row, encode);
        if (ZqFailed(r))
            return r;
    }
    // Decode: WSS then line 21; encode: line 21 then WSS.
    MxDataBufVideo** line21 = encode ? &data.m_LineBufs[0] : &data.m_LineBufs[2];
    MxDataBufVideo** wss = encode ? &data.m_LineBufs[2] : &data.m_LineBufs[0];
    if (vs.IsVidStd(88) && row.m_AncEnable &&
        (encode ? row.m_Line21.m_Mode == 0 : (row.m_AncAll || row.m_Line21.m_Enable))) {
        r = MakeLineBufs(line21[0], line21[1], frame, 2);
        if (ZqFailed(r))
            return r;
    }
    if (vs.IsVidStd(89) && row.m_AncEnable && (encode ? row.m_Wss.m_Mode == 0 : (row.m_AncAll || row.m_Wss.m_Enable))) {
        r = MakeLineBufs(wss[0], wss[1], frame, 1);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

}  // namespace

// ---- Frame data ----

ZQAPI_RESULT MxFrame::CommonData::InitAudio(IMxFrame& frame, MxRowConfig& row)
{
    const MxFramePropsSdi& props = frame.m_VidStd.m_FrameProps;
    // Channels are numbered across the ports: 2 ports of up to 16 channels give 32. A negative
    // product is treated as no channels.
    const std::int32_t count = frame.m_VidStd.GetNumPorts() * props.m_MaxAudioChannels;
    // The audio buffers and the entries below keep pointers to these elements, so the vector gets
    // its full size first and must not be resized while they exist.
    frame.m_AudioChannels.assign(std::size_t(std::max(count, 0)), ZqMxAudioChannel{});
    m_AudioBufs.reserve(std::size_t(std::max(count, 0)));
    m_Anc.m_AudioEntries.assign(std::size_t(std::max(count, 0)), MxAudioChannelEntry{});
    for (std::int32_t c = 0; c < count; ++c) {
        ZqMxAudioChannel& ch = frame.m_AudioChannels[std::size_t(c)];
        ch.m_Index = c;
        const MxAudioBufSettings s = ChannelSetting(row, c);
        MxDataBufAudio* buf = new MxDataBufAudio(&ch);
        // Stored before Init, so a buffer that fails to initialise still belongs to the common
        // data.
        m_AudioBufs.push_back(buf);
        ZQAPI_RESULT r = buf->Init(c, s, props);
        if (ZqFailed(r))
            return r;
        // Memory is given only to channels that are enabled or whose mode is 0. The others keep a
        // buffer object without memory, so that the index in m_AudioBufs still equals the channel
        // number.
        if (s.m_Flag1 || s.m_Value1 == 0) {
            r = buf->Allocate(frame);
            if (ZqFailed(r))
                return r;
        }
        MxAudioChannelEntry& e = m_Anc.m_AudioEntries[std::size_t(c)];
        e.m_Channel = &ch;
        e.m_Enabled = s.m_Flag1;
        e.m_SampleFormat = s.m_Value2;
    }
    frame.m_AudioServices.assign(std::size_t(std::max(count, 0)), ZqMxAudioService{});
    // Room for eight channels up front. ResetForPeriod clears these lists, which keeps their
    // capacity, so refilling up to eight allocates nothing.
    for (ZqMxAudioService& s : frame.m_AudioServices)
        s.m_Channels.reserve(8);
    return ZQAPI_OK;
}

// Sets up audio for every enabled row, and the word store and packet lists only when ancillary
// data is enabled with mode 0. Without them the store has no memory, and that still counts as
// success.
ZQAPI_RESULT MxFrame::CommonData::Init(IMxFrame& frame, MxRowConfig& row)
{
    m_Frame = &frame;
    m_Anc.m_RowConfig = &row;
    m_Anc.m_VidStd = frame.m_VidStd;
    const ZQAPI_RESULT r = InitAudio(frame, row);
    if (ZqFailed(r))
        return r;
    if (!row.m_AncEnable || row.m_Anc.m_Mode != 0)
        return ZQAPI_OK;
    const MxFramePropsSdi& p = frame.m_VidStd.m_FrameProps;
    // Room for the HANC of every line plus the picture width of every VBI line, on each port. With
    // 10 lines of 4 HANC symbols, 2 VBI lines of 20 symbols and 2 ports that is (40 + 40) * 2 =
    // 160 words, or 320 bytes. The products are taken in 64 bits.
    const std::int64_t words = (std::int64_t(p.GetNumLines()) * p.GetNumHancSyms(true) +
                                std::int64_t(p.GetNumVbiLines(3)) * p.GetNumVideoSyms()) *
                               frame.m_VidStd.GetNumPorts();
    void* block = frame.AllocFromCollection(2 * words, 32);
    if (block == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    m_Anc.m_WordStore.m_Base = static_cast<std::uint16_t*>(block);
    m_Anc.m_WordStore.m_Capacity = words;
    m_Anc.m_WordStore.m_Cursor = m_Anc.m_WordStore.m_Base;
    // The lists grow to their working size once, not per period.
    for (MxAncToc& toc : m_Anc.m_Toc) {
        toc.m_HancPackets.reserve(64);
        toc.m_VancPackets.reserve(64);
    }
    return ZQAPI_OK;
}

// Brings the shared data back to an empty period without giving up memory. The frame number must
// be set beforehand, because it is copied into m_SeqNum here.
void MxFrame::CommonData::ResetForPeriod()
{
    IMxFrame& f = *m_Frame;
    const std::uint32_t phase = f.GetCadencePhase();
    const std::vector<MxAudioFrameCadence>& cadence = f.m_VidStd.m_FrameProps.m_AudioCadence;
    const MxRowConfig* row = f.m_RowConfig;
    for (std::size_t c = 0; c < m_AudioBufs.size(); ++c) {
        ZqMxAudioChannel* ch = m_AudioBufs[c]->m_Channel;
        ch->m_HasData = false;
        ch->m_SampleCount = 0;
        ch->m_Status.m_Valid = false;
        // The phase counts from 1 and the table from 0. With a cadence of 5 entries, phase 1 reads
        // entry 0, phase 5 entry 4 and phase 6 entry 0 again. The empty test keeps the remainder
        // from dividing by zero.
        ch->m_Reserved2 = cadence.empty() ? 0 : cadence[(phase - 1) % cadence.size()].m_NumSamples;
        ch->m_Reserved3 = row != nullptr && row->m_AudioEnable ? ChannelSetting(*row, std::int32_t(c)).m_Value2 : 1;
    }
    for (ZqMxAudioService& s : f.m_AudioServices) {
        s.m_Valid = false;
        s.m_NumSamples = 0;
        s.m_Channels.clear();
        s.m_CadencePhase = std::int32_t(phase);
    }
    for (MxAncToc& toc : m_Anc.m_Toc)
        toc.Clear();
    // Moving the cursor back to the base reuses the whole store, so pointers into it from the last
    // period will see new words.
    m_Anc.m_WordStore.m_Cursor = m_Anc.m_WordStore.m_Base;
    m_Anc.m_SeqNum = f.m_FrameNumber;
    std::fill(m_RawVbiPresent.begin(), m_RawVbiPresent.end(), false);
}

ZQAPI_RESULT MxFrame::DecData::Init(IMxFrame& frame, MxRowConfig& row)
{
    m_Frame = &frame;
    return InitBuffers(*this, frame, row, false);
}

// Reads the frame's decode data to share video and raw VBI buffers, so DecData::Init must have
// finished for the same frame.
ZQAPI_RESULT MxFrame::EncData::Init(IMxFrame& frame, MxRowConfig& row)
{
    m_Frame = &frame;
    return InitBuffers(*this, frame, row, true);
}

// ---- MxFrame ----

ZQAPI_RESULT MxFrame::MarkAncPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                     std::int32_t numLines, std::int32_t area, std::int32_t stream,
                                     std::int32_t mode, std::int32_t link)
{
    return MarkInCommonData(did, sdid, firstLine, numLines, area, stream, mode, link);
}

// Marks the given lines as present for this period; the marks are wiped at the next
// ResetForPeriod. Needs a ready frame of an SD standard with encode data and raw VBI mode 0.
ZQAPI_RESULT MxFrame::SelectRawVbiLines(const std::vector<std::int32_t>& lines)
{
    if (!m_CollectionReady)
        return ZQAPI_E_NOT_INITIALIZED;
    if (!m_VidStd.m_FrameProps.IsSd() || m_EncData == nullptr || m_CommonData == nullptr)
        return ZQAPI_E_NOT_SUPPORTED;
    if (m_RowConfig == nullptr || !m_RowConfig->m_AncEnable || m_RowConfig->m_RawVbi.m_Mode != 0)
        return ZQAPI_E_CONFIG;
    MxCommonData& c = *m_CommonData;
    ZQAPI_RESULT result = ZQAPI_OK;
    for (std::int32_t line : lines) {
        auto it = std::lower_bound(c.m_RawVbiMap.begin(), c.m_RawVbiMap.end(), line,
                                   [](const auto& e, std::int32_t l) { return e.first < l; });
        // An unknown line does not stop the loop. With 10 and 12 mapped, asking for 10, 11 and 12
        // marks 10 and 12 and returns ZQAPI_E_NOT_FOUND.
        if (it == c.m_RawVbiMap.end() || it->first != line)
            result = ZQAPI_E_NOT_FOUND;
        else
            c.m_RawVbiPresent[std::size_t(it - c.m_RawVbiMap.begin())] = true;
    }
    return result;
}

// Appends the entries of those lines that are marked present. It does not clear the output first,
// and lines that are unmapped or not present are left out without an error.
ZQAPI_RESULT MxFrame::GetRawVbiLines(const std::vector<std::int32_t>& lines, std::vector<MxAncLineEntry>& out)
{
    if (!m_CollectionReady)
        return ZQAPI_E_NOT_INITIALIZED;
    if (!m_VidStd.m_FrameProps.IsSd())
        return ZQAPI_E_NOT_SUPPORTED;
    if (m_RowConfig == nullptr || !m_RowConfig->m_AncEnable)
        return ZQAPI_E_CONFIG_AUX;
    // Either direction is enough: decode enabled, or encode mode 0.
    if (!m_RowConfig->m_RawVbi.m_Enable && m_RowConfig->m_RawVbi.m_Mode != 0)
        return ZQAPI_E_CONFIG_AUX_RAWVBI;
    if (m_CommonData == nullptr)
        return ZQAPI_OK;
    const MxCommonData& c = *m_CommonData;
    for (std::int32_t line : lines) {
        auto it = std::lower_bound(c.m_RawVbiMap.begin(), c.m_RawVbiMap.end(), line,
                                   [](const auto& e, std::int32_t l) { return e.first < l; });
        // The end and line tests must come before the flag lookup, since a failed search gives a
        // position that is past the end or belongs to another line.
        if (it != c.m_RawVbiMap.end() && it->first == line && c.m_RawVbiPresent[std::size_t(it - c.m_RawVbiMap.begin())])
            out.push_back(it->second);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxFrame::GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>& out)
{
    // Without a row there are no lines to ask for, but the call still goes through so that the
    // caller gets the proper error code.
    if (m_RowConfig == nullptr)
        return GetRawVbiLines({}, out);
    return GetRawVbiLines(m_RowConfig->m_RawVbiLines, out);
}

// Readies the frame for a new period: the attached data objects first, then the frame's own
// fields. Activate calls it once the new frame number is in place.
void MxFrame::ResetForPeriod()
{
    for (MxFrameDataObject* d : m_DataRefs)
        d->ResetForPeriod();
    SectionsFromRow();
    m_RxTimeValid = false;
    m_ScheduledTimeValid = false;
    m_BlackInserted = false;
    m_ProfileTimes = ZqMxProfileTimes{};
    for (int f = 0; f < 2; ++f) {
        // The line number is carried over the reset, while the rest of the entry returns to its
        // defaults.
        const std::int32_t line = m_VbiBitLine[f].m_Line;
        m_VbiBitLine[f] = ZqMxVbiBitLine{};
        m_VbiBitLine[f].m_Line = line;
        m_Wss[f] = ZqMxWss{};
        m_Line21[f] = ZqMxLine21{};
    }
    m_AuxPackets.clear();
    m_Flag2 = 0;
    m_RawMode = m_RowConfig != nullptr ? m_RowConfig->m_RawMode : 0;
}

// ---- MxFrameCollection ----

MxFrameCollection::~MxFrameCollection()
{
    // The frames go before the blocks, so no frame outlives the memory that its buffers were given
    // from the collection.
    for (IMxFrame*& f : m_Frames) {
        delete f;
        f = nullptr;
    }
    for (void* b : m_Blocks)
        AlignedFree(b);
}

// The block is recorded in the caller's list, whose owner must free it with AlignedFree. A size or
// alignment of zero or less gives null, as does a failed allocation.
void* MxAllocCommittedBlock(std::vector<void*>& blocks, std::int64_t size, std::int32_t alignment)
{
    if (size <= 0 || alignment <= 0)
        return nullptr;
    void* block = AlignedMalloc(std::size_t(alignment), std::size_t(size));
    if (block == nullptr)
        return nullptr;
    blocks.push_back(block);
    // Commit the pages now, not in the first frame period that writes them. Asked: one byte of
    // each page read; a page only read stays unmapped (the system lends it its zero page), so
    // each is written.
    volatile std::uint8_t* p = static_cast<std::uint8_t*>(block);
    // A block of 10000 bytes is written at 0, 4096 and 8192. This does not clear the memory, as
    // the bytes between are not touched. The volatile pointer keeps the writes from being
    // optimised away.
    for (std::int64_t at = 0; at < size; at += 4096)
        p[at] = 0;
    return block;
}

void* MxFrameCollection::AllocMemory(std::int64_t size, std::int32_t alignment)
{
    return MxAllocCommittedBlock(m_Blocks, size, alignment);
}

void MxFrameCollection::Activate(std::int64_t frameNumber, std::int32_t status)
{
    // One reference per frame: a collection of three frames goes back to the cache on the third
    // release.
    m_RefCount.exchange(std::int32_t(m_Frames.size()));
    m_InUse = true;
    for (IMxFrame* f : m_Frames) {
        if (status != 0)
            f->ClearSections(status);
        else
            f->EnableSections(0);
        // Has to precede the reset, which copies the number into the common data.
        f->m_FrameNumber = frameNumber;
        f->ResetForPeriod();
    }
}

// Drops one frame's reference and returns true for the call that drops the last. The caller must
// then leave the collection alone, as another thread may already have taken it.
bool MxFrameCollection::Release()
{
    // fetch_sub gives the count before the subtraction, so taking 1 off again yields the new
    // count. Only one caller can see it reach zero.
    if (m_RefCount.fetch_sub(1) - 1 != 0)
        return false;
    // Cleared before the hand-back: once in the free list, the collection may be activated by
    // another thread, and a later write here would undo its mark.
    m_InUse = false;
    m_Cache->PutBack(this);
    return true;
}

ZQAPI_RESULT MxFrameCollection::CreateFrameData()
{
    // Defaults are settled for all rows before any buffer is sized from them. Collections share
    // the row configs, so the test keeps a later collection from applying them again.
    for (IMxFrame* f : m_Frames) {
        MxRowConfig* row = const_cast<MxRowConfig*>(f->m_RowConfig);
        if (row != nullptr && !row->DefaultsApplied())
            row->ApplyDefaults(f->m_VidStd);
    }
    for (IMxFrame* f : m_Frames) {
        MxRowConfig* row = const_cast<MxRowConfig*>(f->m_RowConfig);
        if (row == nullptr || !row->m_Enable)
            continue;
        f->m_RxTimeValid = f->m_ScheduledTimeValid = false;
        auto* common = new MxFrame::CommonData(f);
        // The frame gets each pointer before Init, because the steps after it read them: raw VBI
        // mapping needs the common data, and encode looks for the decode data. On failure the
        // pointer is taken back and the object released.
        f->m_CommonData = common;
        ZQAPI_RESULT r = common->Init(*f, *row);
        if (ZqFailed(r)) {
            f->m_CommonData = nullptr;
            common->Release();
            return r;
        }
        f->AddDataRef(common);
        auto* dec = new MxFrame::DecData(f);
        f->m_DecData = dec;
        r = dec->Init(*f, *row);
        if (ZqFailed(r)) {
            f->m_DecData = nullptr;
            dec->Release();
            return r;
        }
        f->AddDataRef(dec);
        auto* enc = new MxFrame::EncData(f);
        f->m_EncData = enc;
        r = enc->Init(*f, *row);
        if (ZqFailed(r)) {
            f->m_EncData = nullptr;
            enc->Release();
            return r;
        }
        f->AddDataRef(enc);
    }
    // Reached only when every enabled row has its data. An earlier failure leaves all frames not
    // ready, and the raw VBI calls then answer ZQAPI_E_NOT_INITIALIZED.
    for (IMxFrame* f : m_Frames)
        f->m_CollectionReady = true;
    return ZQAPI_OK;
}

// ---- MxFrameCollCache ----

MxFrameCollCache::MxFrameCollCache() : m_Lock(CreateInitialisedCritSec()) {}

MxFrameCollCache::~MxFrameCollCache()
{
    // ClearRows takes the lock on its way through Clear, so the lock must be deleted after it.
    ClearRows();
    m_Lock->Delete();
    delete m_Lock;
}

void MxFrameCollCache::AddRow(MxRowConfig* config, std::uint32_t rowIndex)
{
    // The row list holds a reference of its own, given back in ClearRows. A null config is allowed
    // and keeps its place in the list.
    if (config != nullptr)
        config->AddRef();
    m_Rows.push_back({config, rowIndex});
}

// The caller must hold m_Lock. Only collections in the free list are deleted.
void MxFrameCollCache::ClearLocked()
{
    for (MxFrameCollection*& c : m_Free) {
        delete c;
        c = nullptr;
    }
    m_Free.clear();
}

void MxFrameCollCache::Clear()
{
    CritSecAutoLock lock(m_Lock);
    ClearLocked();
}

void MxFrameCollCache::ClearRows()
{
    for (Row& r : m_Rows)
        if (r.m_Config != nullptr)
            r.m_Config->Release();
    m_Rows.clear();
    Clear();
    m_NumCollections = 0;
}

std::size_t MxFrameCollCache::GetNumFree()
{
    CritSecAutoLock lock(m_Lock);
    return m_Free.size();
}

void MxFrameCollCache::PutBack(MxFrameCollection* c)
{
    CritSecAutoLock lock(m_Lock);
    // Adding at the end while Get searches from the front means that the collection free for
    // longest goes out first.
    m_Free.push_back(c);
}

// Makes one frame per row, in list order, and returns the collection active, with a reference held
// by each frame. Init releases these to move it into the free list.
MxFrameCollection* MxFrameCollCache::CreateCollection(std::int64_t frameNumber, std::int32_t status)
{
    auto* c = new MxFrameCollection(this);
    c->m_Frames.reserve(m_Rows.size());
    for (std::size_t i = 0; i < m_Rows.size(); ++i) {
        auto* f = new MxFrame(c, std::uint32_t(i), m_VidStd);
        // Each frame takes its own reference to the config, apart from the one held by the row
        // list.
        if (m_Rows[i].m_Config != nullptr)
            m_Rows[i].m_Config->AddRef();
        f->m_RowConfig = m_Rows[i].m_Config;
        c->m_Frames.push_back(f);
    }
    (void)c->CreateFrameData();
    c->Activate(frameNumber, status);
    return c;
}

ZQAPI_RESULT MxFrameCollCache::Init(std::int32_t ordinary, std::int32_t extra)
{
    // The lock is held for the whole fill, and the last frame release below comes back through
    // PutBack, which takes it again. It must therefore allow the same thread to enter twice.
    CritSecAutoLock lock(m_Lock);
    ClearLocked();
    m_NumCollections = std::max(ordinary, 0) + std::max(extra, 0);
    m_Free.reserve(std::size_t(m_NumCollections));
    for (std::int32_t i = 0; i < m_NumCollections; ++i) {
        MxFrameCollection* c = nullptr;
        try {
            c = CreateCollection(0, 0);
        } catch (const std::bad_alloc&) {
            return ZQAPI_E_OUT_OF_MEM;
        }
        // Ordinary collections come first: with 4 ordinary and 2 extra, the indices 4 and 5 are
        // extra.
        const bool isExtra = i >= ordinary;
        for (IMxFrame* f : c->m_Frames)
            static_cast<MxFrame*>(f)->m_ExtraFrame = isExtra ? 1 : 0;
        // Copy: the last release moves the collection into the free list.
        const std::vector<IMxFrame*> frames = c->m_Frames;
        for (IMxFrame* f : frames) {
            MxEncData* enc = f->m_EncData;
            // Extra collections are painted black once, before release puts them in the free list.
            // Raw SDI is filled if the frame has it, otherwise the video fields are.
            if (isExtra && enc != nullptr) {
                if (enc->m_RawSdi != nullptr) {
                    const bool valid = f->m_VidStd.IsValid();
                    f->m_Raw.FillBlack(MX_COLOUR_BLACK, valid ? f->m_VidStd.m_VidStd : ZqVideoStandard{},
                                       valid ? f->m_VidStd.m_LinkStd : -1);
                } else {
                    for (int k = 0; k < 2; ++k)
                        if (enc->m_Video[k] != nullptr)
                            static_cast<ZqMxVideoBufDesc*>(enc->m_Video[k]->m_Desc)->Fill(MX_COLOUR_BLACK);
                }
            }
            f->Release();
        }
    }
    return ZQAPI_OK;
}

// Takes the first free collection of the wanted kind, ordinary (0) or extra (1), and activates it.
// It makes no new one, so the caller must expect null when none is free.
MxFrameCollection* MxFrameCollCache::Get(std::int64_t frameNumber, std::int32_t status, std::int32_t extra)
{
    CritSecAutoLock lock(m_Lock);
    for (auto it = m_Free.begin(); it != m_Free.end(); ++it) {
        MxFrameCollection* c = *it;
        // Init puts the same mark on every frame of a collection, so the first one speaks for all.
        // A collection without frames counts as ordinary.
        const std::int32_t marker = c->m_Frames.empty() ? 0 : static_cast<MxFrame*>(c->m_Frames[0])->m_ExtraFrame;
        if (marker != extra)
            continue;
        // Erasing invalidates the iterator, so the pointer was copied out before and the loop ends
        // here.
        m_Free.erase(it);
        c->Activate(frameNumber, status);
        return c;
    }
    return nullptr;
}

}  // namespace Zqapi
