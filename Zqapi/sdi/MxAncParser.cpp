// The matrix ANC parser: packet search, the HD and SD buffer layouts (fixed lines and compact
// runs), audio de-embedding and the audio cadence, and the level-B line order.

#include "Zqapi/sdi/MxAncParser.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"
#include "Zqapi/sdi/ZqSmpte352Id.h"

namespace Zqapi {

namespace {

inline bool IsAdfAt(const std::uint16_t* p) noexcept
{
    return MxAncIs000(p[0]) && MxAncIs3FF(p[1]) && MxAncIs3FF(p[2]);
}

inline bool IsTrsPrefixAt(const std::uint16_t* p) noexcept
{
    return MxAncIs3FF(p[0]) && MxAncIs000(p[1]) && MxAncIs000(p[2]);
}

inline bool IsEndMarkerAt(const std::uint16_t* p) noexcept
{
    return MxAncIs3FF(p[0]) && MxAncIs3FF(p[1]) && MxAncIs3FF(p[2]) && MxAncIs3FF(p[3]);
}

// Room for `n` words from p to end.
inline bool Room(const std::uint16_t* p, const std::uint16_t* end, std::ptrdiff_t n) noexcept
{
    return end - p >= n;
}

inline bool EndMarkerHere(const std::uint16_t* p, const std::uint16_t* end) noexcept
{
    return Room(p, end, 4) && IsEndMarkerAt(p);
}

// A timing reference whose XYZ word has its bit 9 set.
inline bool TrsHere(const std::uint16_t* p, const std::uint16_t* end) noexcept
{
    return Room(p, end, 4) && IsTrsPrefixAt(p) && (p[3] & 0x200) != 0;
}

inline bool EavHere(const std::uint16_t* p, const std::uint16_t* end) noexcept
{
    return Room(p, end, 4) && IsTrsPrefixAt(p) && (p[3] & 0x40) != 0;
}

// The HD line number of the two words after an EAV.
inline std::int32_t MxHdLineNumber(const std::uint16_t* eav) noexcept
{
    return ((eav[4] >> 2) & 0x7F) | (((eav[5] >> 2) & 0xF) << 7);
}

// The stream's words and, for fixed lines, the words of one stream line.
struct StreamView {
    std::uint16_t* m_Data = nullptr;
    std::uint16_t* m_End = nullptr;
    std::int32_t m_LineWords = 0;
};

bool ViewOf(const MxDataBufAnc& b, int s, StreamView& v) noexcept
{
    if (s >= std::min(b.m_NumPlanes, 2))
        return false;
    const MxAncBufPlane& plane = b.m_Planes[s];
    if (plane.m_Data == nullptr || plane.m_Size <= 0)
        return false;
    const std::int64_t valid = std::min<std::int64_t>(plane.m_ValidWords, plane.m_Size / 2);
    v.m_Data = reinterpret_cast<std::uint16_t*>(plane.m_Data);
    v.m_End = v.m_Data + std::max<std::int64_t>(valid, 0);
    v.m_LineWords = plane.m_LineBytes / 2;
    // A buffer without a line length holds its lines back to back (as its size counts them):
    // the symbols of a line, each stream of a two-stream buffer half of them.
    if (v.m_LineWords <= 0 && b.m_Compact == 0)
        v.m_LineWords = std::min(b.m_NumPlanes, 2) == 2 ? b.m_SymsPerLine / 2 : b.m_SymsPerLine;
    return true;
}

bool IsWordFormat(std::int32_t pixelFormat) noexcept
{
    return pixelFormat == MX_PXFMT_UYVY16 || pixelFormat == MX_PXFMT_YUV422P2_16 || pixelFormat == MX_PXFMT_Y16;
}

}  // namespace

// ---- Channel status ----

std::uint8_t MxCrc8(const std::uint8_t* data, std::int32_t n, std::uint8_t preset) noexcept
{
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint8_t r = std::uint8_t(i);
            for (int b = 0; b < 8; ++b)
                r = std::uint8_t((r & 0x80) ? (r << 1) ^ 0x1D : r << 1);
            t[std::size_t(i)] = r;
        }
        return t;
    }();
    std::uint8_t crc = preset;
    for (std::int32_t i = 0; i < n; ++i)
        crc = table[std::size_t(crc ^ data[i])];
    return crc;
}

std::int32_t MxAudioStatusWordParser::GetSampleRate() const noexcept
{
    if (m_Status == nullptr)
        return -1;
    const auto& b = m_Status->m_StatusBytes;
    switch (b[0] & 3) {
    case 1: return 48000;
    case 2: return 44100;
    case 3: return 32000;
    default: break;
    }
    switch ((b[4] >> 1) & 0xF) {
    case 4: return 96000;
    case 5: return 88200;
    case 8: return 24000;
    case 9: return 22050;
    case 12: return 192000;
    case 13: return 176400;
    case 15: return -1;
    default: return 48000;
    }
}

void MxAudioStatusWordParser::SetSampleRate(std::int32_t rate) noexcept
{
    if (m_Status == nullptr)
        return;
    auto& b = m_Status->m_StatusBytes;
    b[0] = std::uint8_t(b[0] & ~3);
    switch (rate) {
    case 32000: b[0] |= 3; return;
    case 44100: b[0] |= 2; return;
    case 48000: b[0] |= 1; return;
    default: break;
    }
    int w = 0;
    switch (rate) {
    case 22050: w = 9; break;
    case 24000: w = 8; break;
    case 88200: w = 5; break;
    case 96000: w = 4; break;
    case 176400: w = 13; break;
    case 192000: w = 12; break;
    case -1: w = 15; break;
    default: w = 0; break;
    }
    b[4] = std::uint8_t((b[4] & ~0x1E) | (w << 1));
}

std::uint8_t MxAudioStatusWordParser::ComputeCrc() const noexcept
{
    return m_Status != nullptr ? MxCrc8(m_Status->m_StatusBytes.data(), 23) : 0;
}

// ---- ADF search ----

bool MxAncFindAdfScalar(std::uint16_t** cursor, std::uint16_t* end) noexcept
{
    std::uint16_t* const start = *cursor;
    const std::ptrdiff_t n = end - start;
    // Every third word: a flag, a timing reference or the end marker has a word masking to 0 or
    // 0x3FC at one of any three consecutive places.
    for (std::ptrdiff_t q = 2; q < n; q += 3) {
        const std::uint16_t m = start[q] & 0x3FC;
        if (m != 0 && m != 0x3FC)
            continue;
        for (std::ptrdiff_t s = std::max<std::ptrdiff_t>(q - 2, 0); s <= q && s + 3 <= n; ++s) {
            std::uint16_t* p = start + s;
            if (IsAdfAt(p)) {
                *cursor = p;
                return true;
            }
            if (IsTrsPrefixAt(p) || (s + 4 <= n && IsEndMarkerAt(p))) {
                *cursor = p;
                return false;
            }
        }
    }
    *cursor = end;
    return false;
}

bool MxAncFindAdfSse2(std::uint16_t** cursor, std::uint16_t* end) noexcept
{
    std::uint16_t* p = *cursor;
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 10) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) & 0x5555u;
        while (hits != 0) {
            const int i = __builtin_ctz(hits) / 2;
            hits &= hits - 1;
            if (MxAncIs3FF(p[i + 1]) && MxAncIs3FF(p[i + 2])) {
                *cursor = p + i;
                return true;
            }
        }
        p += 8;
    }
    *cursor = p;
    return MxAncFindAdfScalar(cursor, end);
}

__attribute__((target("avx2"))) bool MxAncFindAdfAvx2(std::uint16_t** cursor, std::uint16_t* end) noexcept
{
    std::uint16_t* p = *cursor;
    const __m256i zero = _mm256_setzero_si256();
    while (end - p >= 18) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        unsigned hits = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, zero))) & 0x55555555u;
        while (hits != 0) {
            const int i = __builtin_ctz(hits) / 2;
            hits &= hits - 1;
            if (MxAncIs3FF(p[i + 1]) && MxAncIs3FF(p[i + 2])) {
                *cursor = p + i;
                return true;
            }
        }
        p += 16;
    }
    *cursor = p;
    return MxAncFindAdfSse2(cursor, end);
}

// ---- Parse context ----

ZQAPI_RESULT MxAncParseContext::Init(MxAncParseContext& c, const MxFramePropsSdi& props, const MxRowConfig& row,
                                     std::int32_t linkIndex)
{
    if (!props.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    const bool sd = props.IsSd();
    c.m_Groups.assign(std::size_t(props.m_MaxAudioGroups), MxAudioGroupParseState{});
    c.m_ChannelBase = linkIndex < 0 ? 0 : linkIndex * props.m_MaxAudioChannels;
    const auto& groupDids = sd ? MxAudioGroupsSd() : MxAudioGroupsHd();
    const auto& controlDids = sd ? MxAudioControlsSd() : MxAudioControlsHd();
    for (std::size_t g = 0; g < c.m_Groups.size(); ++g) {
        MxAudioGroupParseState& s = c.m_Groups[g];
        const std::int32_t first = c.m_ChannelBase + 4 * std::int32_t(g);
        s.m_Channels = {first, first + 1, first + 2, first + 3};
        s.m_GroupDid = g < groupDids.size() ? groupDids[g].m_Did : -1;
        s.m_ControlDid = g < controlDids.size() ? controlDids[g].m_Did : -1;
        s.m_KeepPackets = c.m_AudioChannels != nullptr && std::size_t(first) < c.m_AudioChannels->size() &&
                          (*c.m_AudioChannels)[std::size_t(first)].m_PassThrough == 1;
    }
    const std::int32_t lines = props.GetNumLines();
    c.m_VbiLines.assign(std::size_t(lines), MxAncVbiLineFlags{});
    if (row.m_AncEnable && sd) {
        const bool vidIndex = row.m_AncAll || row.m_VideoIndex.m_Enable;
        const bool vitc = row.m_AncAll || row.m_Vitc.m_Enable;
        const bool teletext = (row.m_AncAll || row.m_Teletext.m_Enable) && props.m_VidStd.m_VidStd == 89;
        for (std::int32_t line = 1; line <= lines; ++line) {
            MxAncVbiLineFlags& f = c.m_VbiLines[std::size_t(line - 1)];
            if (vidIndex) {
                f.m_VidIndex1 = line == row.m_VideoIndexLines[0];
                f.m_VidIndex2 = line == row.m_VideoIndexLines[1];
            }
            if (vitc) {
                f.m_Vitc1 = line == row.m_VitcLines[0];
                f.m_Vitc2 = line == row.m_VitcLines[1];
            }
            f.m_Teletext = teletext && ((line >= 6 && line <= 22) || (line >= 318 && line <= 335));
        }
    }
    c.m_Is3gLevelB = props.Is3gLevelB();
    c.m_LinkOrder = 2;
    c.m_DetectedLinkOrder = 2;
    c.m_AncEnabled = row.m_AncEnable && (row.m_Anc.m_Enable || row.m_AncAll || row.m_Anc.m_Mode == 1);
    c.m_AncMode = row.m_Anc.m_Mode;
    c.m_Initialised = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxAncParseContext::Bind(MxAncParseContext& c, MxFrameData& frame, MxDataBufAnc& buf, MxAncToc& toc,
                                     std::vector<MxAudioChannelEntry>& channels,
                                     std::vector<MxAudioServiceInfo>& services)
{
    c.m_Frame = &frame;
    c.m_DataBuf = &buf;
    c.m_Toc = &toc;
    c.m_AudioChannels = &channels;
    c.m_AudioServices = &services;
    c.m_TeletextOut = &frame.m_TeletextRx;
    c.m_Is3gLevelB = frame.m_VidStd.m_FrameProps.Is3gLevelB();
    if (!c.m_Initialised) {
        const auto* row = dynamic_cast<const MxRowConfig*>(frame.m_RowConfig);
        if (row == nullptr)
            return ZQAPI_E_INTERNAL;
        const ZQAPI_RESULT r = Init(c, frame.m_VidStd.m_FrameProps, *row, buf.m_LinkIndex);
        if (ZqFailed(r))
            return r;
    }
    // After the first initialisation too: the frame's order is the one in force.
    c.m_LinkOrder = frame.m_LevelBOrder;
    c.m_DetectedLinkOrder = frame.m_LevelBOrder;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxAncParseContext::BindToFrame(MxAncParseContext& c, MxFrameData& frame, MxDataBufAnc& buf)
{
    const std::int32_t link = std::clamp(buf.m_LinkIndex, 0, 3);
    return Bind(c, frame, buf, frame.m_Toc[link], frame.m_AudioEntries, frame.m_AudioServices);
}

// ---- Parser ----

std::unique_ptr<MxAncParser> MxAncParser::Create(const MxFramePropsSdi& props)
{
    if (props.IsSd())
        return std::make_unique<MxSdAncParser>(props);
    return std::make_unique<MxHdAncParser>(props);
}

MxAncParser::MxAncParser(const MxFramePropsSdi& props, std::int32_t isHd)
    : m_FrameProps(&props), m_IsHd(isHd), m_FindAdf(MxAncFindAdfSse2)
{
    CpuFeatures features;
    if (DetectCpuFeatures(features).m_HasAvx2)
        m_FindAdf = MxAncFindAdfAvx2;
}

ZQAPI_RESULT MxAncParser::EnsureInitialised(MxAncParseContext& c, const MxRowConfig& row, std::int32_t linkIndex)
{
    if (c.m_Initialised)
        return ZQAPI_OK;
    return MxAncParseContext::Init(c, *m_FrameProps, row, linkIndex);
}

ZQAPI_RESULT MxAncParser::Parse(MxAncParseContext& c)
{
    if (c.m_DataBuf == nullptr || c.m_Toc == nullptr || !c.m_Initialised)
        return ZQAPI_E_NOT_INITIALIZED;
    if (!IsWordFormat(c.m_DataBuf->m_PxFmt))
        return ZQAPI_E_INVALID_FORMAT;
    const ZQAPI_RESULT r = ParseFrame(c);
    if (ZqFailed(r))
        return r;
    return PostParse(c);
}

ZQAPI_RESULT MxAncParser::ParseLine(MxAncParseContext& c, std::uint16_t* stream1Line, std::uint16_t* stream0Line,
                                    std::int32_t wordsPerLine)
{
    // A context initialised but not bound to a frame has nowhere to record what it finds.
    if (c.m_DataBuf == nullptr || c.m_Toc == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    const ZQAPI_RESULT r = ParseLineImpl(c, stream1Line, stream0Line, wordsPerLine);
    return ZqFailed(r) ? r : ZQAPI_OK;
}

ZQAPI_RESULT MxAncParser::PostParse(MxAncParseContext& c)
{
    if (c.m_DataBuf == nullptr || c.m_DataBuf->m_AncKind != 2)
        return ZQAPI_OK;
    if (c.m_Is3gLevelB && c.m_Frame != nullptr && c.m_DetectedLinkOrder != c.m_Frame->m_LevelBOrder) {
        // The samples went to the channels of the wrong links.
        for (ZqMxAudioChannel& ch : c.m_Frame->m_AudioChannels) {
            ch.m_SampleCount = 0;
            ch.m_HasData = false;
        }
        c.m_Frame->m_LevelBOrder = c.m_DetectedLinkOrder;
    }
    return TrackAudioFrames(c);
}

ZQAPI_RESULT MxAncParser::TrackAudioFrames(MxAncParseContext& c)
{
    if (c.m_DataBuf == nullptr || c.m_DataBuf->m_AncKind != 2)
        return ZQAPI_OK;
    const std::vector<MxAudioFrameCadence>& cadence = m_FrameProps->m_AudioCadence;
    const std::int32_t n = std::int32_t(cadence.size());
    if (n == 0)
        return ZQAPI_OK;
    const std::int64_t seq = c.m_Frame != nullptr ? c.m_Frame->m_SeqNum : 0;
    for (MxAudioGroupParseState& g : c.m_Groups) {
        const ZqMxAudioChannel* first = nullptr;
        if (!g.m_Channels.empty() && c.m_AudioChannels != nullptr && g.m_Channels[0] >= 0 &&
            std::size_t(g.m_Channels[0]) < c.m_AudioChannels->size())
            first = (*c.m_AudioChannels)[std::size_t(g.m_Channels[0])].m_Channel;
        if (first != nullptr && first->m_HasData && first->m_SampleCount > 0) {
            const std::int32_t a = first->m_SampleCount;
            g.m_ExpectedFrame = g.m_ExpectedFrame >= n ? 1 : g.m_ExpectedFrame + 1;
            if (n > 1) {
                if (a != cadence[std::size_t(g.m_ExpectedFrame - 1)].m_NumSamples) {
                    g.m_ExpectedFrame = a == cadence[0].m_NumSamples ? 1 : 2;
                    g.m_InSequence = false;
                } else if (!g.m_InSequence && g.m_ExpectedFrame == n) {
                    g.m_InSequence = true;
                }
            } else {
                g.m_ExpectedFrame = 1;
                g.m_InSequence = true;
            }
        } else {
            g.m_ExpectedFrame = std::int32_t(std::llabs(seq) % n) + 1;
            g.m_InSequence = false;
        }
    }
    return ZQAPI_OK;
}

std::int32_t MxAncParser::StreamOfLine(const MxAncParseContext& c, std::int32_t line, bool luma) noexcept
{
    if (!c.m_Is3gLevelB)
        return luma ? 2 : 1;
    const bool linkA = (c.m_LinkOrder == 2) == ((line & 1) == 1);
    return linkA ? (luma ? 2 : 1) : (luma ? 8 : 4);
}

ZQAPI_RESULT MxAncParser::ScanPackets(MxAncParseContext& c, std::uint16_t** cursor, std::uint16_t* end,
                                      std::int32_t offset)
{
    std::uint16_t* const start = *cursor;
    if (start >= end)
        return ZQAPI_OK;
    const bool hanc = c.m_DataBuf->m_AncKind == 2;
    const std::int32_t hancShift = hanc ? (m_IsHd ? m_FrameProps->GetNumVideoSyms() / 2 : m_FrameProps->GetNumVideoSyms()) : 0;
    const bool linkB = c.m_Stream == 4 || c.m_Stream == 8;
    while (*cursor < end) {
        if (!m_FindAdf(cursor, end))
            return ZQAPI_OK;
        std::uint16_t* const p = *cursor;
        if (!Room(p, end, 7))
            return ZQAPI_E_OUT_OF_SYNC;
        std::uint16_t* const resume = p + 3;
        const std::int32_t did = p[3] & 0xFF, sdid = p[4] & 0xFF, dc = p[5] & 0xFF;
        if (!Room(p, end, 7 + dc))
            return ZQAPI_E_OUT_OF_SYNC;
        *cursor = p + 7 + dc;

        MxAncTocEntry e;
        e.m_Data = p;
        e.m_Did = did;
        e.m_Sdid = sdid;
        e.m_NumWords = dc + 7;
        e.m_Line = c.m_Line;
        std::int32_t position = offset + std::int32_t(p - start);
        e.m_HorPos = position < 0 ? -1 : position + hancShift;
        e.m_Stream = c.m_Stream;

        const MxAncDidInfo& info = MxAncDidTableEntry(std::uint8_t(did));
        std::int32_t kind = info.m_Kind;
        if (kind == 1) {
            e.m_Deleted = true;
            kind = 0;
        }
        ZQAPI_RESULT r = ZQAPI_OK;
        bool keep = false;
        auto groupKeeps = [&](std::int32_t group) {
            const std::size_t g = std::size_t(group + (linkB ? 4 : 0));
            return g < c.m_Groups.size() && c.m_Groups[g].m_KeepPackets;
        };
        if (kind == 3 || kind == 4) {
            r = ParseAudioData(c, e, info);
            keep = groupKeeps(static_cast<const MxAncDidInfoAudioGroup&>(info).m_Group);
        } else if (kind == 6 || kind == 7) {
            r = ParseAudioControl(c, e, info);
            keep = groupKeeps(static_cast<const MxAncDidInfoAudioControl&>(info).m_Group);
        } else {
            keep = c.m_AncEnabled;
            if (keep && c.m_AncMode >= 2)
                e.m_Deleted = true;
        }

        if (c.m_Is3gLevelB && hanc && did == 0x41 && sdid == 0x01) {
            ZqMxAncPacket packet;
            packet.m_Did = did;
            packet.m_Sdid = sdid;
            packet.m_DataCount = dc;
            packet.m_UserWords = p + 6;
            std::uint32_t id = 0;
            std::int32_t subIndex = -1;
            // Link A would be any identifier of an even link number. A level-B identifier names link
            // 0 for both of its streams and tells them apart by bit 30 (the sub-index): taken by the
            // link number alone, link B's identifier would set the order from link B's lines. Link A
            // is an even link number with a sub-index of 0 or none.
            if (GetSmpte352PayloadIdFromAnc(id, packet) == ZQAPI_OK && (GetSmpte352LinkInfo(id, subIndex) & 1) == 0 &&
                subIndex <= 0)
                c.m_DetectedLinkOrder = (c.m_Line & 1) + 1;
        }

        if (ZqFailed(r))
            *cursor = resume;  // the packet's body is searched again
        else if (keep)
            (hanc ? c.m_Toc->m_HancPackets : c.m_Toc->m_VancPackets).push_back(e);
    }
    return ZQAPI_OK;
}

// ---- HD ----

ZQAPI_RESULT MxHdAncParser::ParseFrame(MxAncParseContext& c)
{
    ZQAPI_RESULT r = ParseStream(c, true);
    if (ZqFailed(r))
        return r;
    return ParseStream(c, false);
}

ZQAPI_RESULT MxHdAncParser::ParseHancLine(MxAncParseContext& c, std::uint16_t* line, std::int32_t words, bool luma)
{
    std::uint16_t* const lineEnd = line + words;
    if (words < 12 || !EavHere(line, lineEnd))
        return ZQAPI_E_OUT_OF_SYNC;
    c.m_Line = MxHdLineNumber(line);
    c.m_Stream = StreamOfLine(c, c.m_Line, luma);
    std::uint16_t* cur = line + 8;
    std::uint16_t* const savAt = lineEnd - 4;
    const ZQAPI_RESULT r = ScanPackets(c, &cur, savAt, 8);
    if (ZqFailed(r))
        return r;
    return cur == savAt && IsTrsPrefixAt(savAt) ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
}

ZQAPI_RESULT MxHdAncParser::ParseStream(MxAncParseContext& c, bool luma)
{
    const MxDataBufAnc& b = *c.m_DataBuf;
    StreamView v;
    if (!ViewOf(b, luma ? 0 : 1, v))
        return ZQAPI_E_INVALID_BUF;
    c.m_Line = b.m_StartLine;
    c.m_Compact = b.m_Compact != 0;
    c.m_Stream = StreamOfLine(c, c.m_Line, luma);
    const bool hanc = b.m_AncKind == 2;

    if (!c.m_Compact) {
        if (v.m_LineWords <= 0)
            return ZQAPI_E_INVALID_BUF;
        const std::int64_t lines = std::min<std::int64_t>(b.m_NumLines, (v.m_End - v.m_Data) / v.m_LineWords);
        for (std::int64_t i = 0; i < lines; ++i) {
            std::uint16_t* const line = v.m_Data + i * v.m_LineWords;
            std::uint16_t* const lineEnd = line + v.m_LineWords;
            if (hanc) {
                const ZQAPI_RESULT r = ParseHancLine(c, line, v.m_LineWords, luma);
                if (ZqFailed(r))
                    return r;
            } else {
                std::uint16_t* cur = line;
                const ZQAPI_RESULT r = ScanPackets(c, &cur, lineEnd, 0);
                if (ZqFailed(r))
                    return r;
                if (cur != lineEnd)
                    return ZQAPI_E_OUT_OF_SYNC;
                ++c.m_Line;
                c.m_Stream = StreamOfLine(c, c.m_Line, luma);
            }
        }
        return ZQAPI_OK;
    }

    UseScalarSearch();
    std::uint16_t* cur = v.m_Data;
    std::uint16_t* const end = v.m_End;
    if (EndMarkerHere(cur, end))
        return ZQAPI_OK;
    if (!hanc) {
        if (!TrsHere(cur, end))
            return ZQAPI_E_OUT_OF_SYNC;
        cur += 4;
        for (;;) {
            const ZQAPI_RESULT r = ScanPackets(c, &cur, end, 0);
            if (ZqFailed(r))
                return r;
            if (EndMarkerHere(cur, end))
                return ZQAPI_OK;
            if (!TrsHere(cur, end))
                return ZQAPI_E_OUT_OF_SYNC;
            cur += 4;
            if (!TrsHere(cur, end))
                return ZQAPI_OK;
            cur += 4;
            ++c.m_Line;
            c.m_Stream = StreamOfLine(c, c.m_Line, luma);
        }
    }
    if (!Room(cur, end, 8) || !EavHere(cur, end))
        return ZQAPI_E_OUT_OF_SYNC;
    for (;;) {
        c.m_Line = MxHdLineNumber(cur);
        c.m_Stream = StreamOfLine(c, c.m_Line, luma);
        cur += 8;
        const ZQAPI_RESULT r = ScanPackets(c, &cur, end, 8);
        if (ZqFailed(r))
            return r;
        if (EndMarkerHere(cur, end))
            return ZQAPI_OK;
        if (!Room(cur, end, 4) || !IsTrsPrefixAt(cur))
            return ZQAPI_E_OUT_OF_SYNC;
        cur += 4;
        if (!Room(cur, end, 8) || !EavHere(cur, end))
            return ZQAPI_OK;
    }
}

ZQAPI_RESULT MxHdAncParser::ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* line0,
                                          std::int32_t wordsPerLine)
{
    const std::int32_t words = wordsPerLine / 2;
    const bool hanc = c.m_DataBuf != nullptr && c.m_DataBuf->m_AncKind == 2;
    std::uint16_t* const lines[2] = {line0, line1};
    for (int s = 0; s < 2; ++s) {
        const bool luma = s == 0;
        if (lines[s] == nullptr)
            return ZQAPI_E_INVALID_BUF;
        if (hanc) {
            const ZQAPI_RESULT r = ParseHancLine(c, lines[s], words, luma);
            if (ZqFailed(r))
                return r;
        } else {
            c.m_Stream = StreamOfLine(c, c.m_Line, luma);
            std::uint16_t* cur = lines[s];
            const ZQAPI_RESULT r = ScanPackets(c, &cur, lines[s] + words, 0);
            if (ZqFailed(r))
                return r;
            if (cur != lines[s] + words)
                return ZQAPI_E_OUT_OF_SYNC;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncParser::ParseAudioData(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Kind != 4)
        return ZQAPI_OK;
    const auto& group = static_cast<const MxAncDidInfoAudioGroup&>(info);
    const std::int32_t first = group.m_FirstChannel + ((c.m_Stream == 4 || c.m_Stream == 8) ? 16 : 0) + c.m_ChannelBase;
    if (c.m_AudioChannels == nullptr || first + 4 > std::int32_t(c.m_AudioChannels->size()))
        return ZQAPI_E_INVALID_CHANNEL;
    if ((e.m_Data[5] & 0xFF) != 24)
        return ZQAPI_E_INVALID_ANC;
    for (int k = 0; k < 4; ++k) {
        const std::uint16_t* w = e.m_Data + 8 + 4 * k;
        const MxAudioChannelEntry& entry = (*c.m_AudioChannels)[std::size_t(first + k)];
        if (!entry.m_Enabled || entry.m_Channel == nullptr)
            continue;
        const bool notValid = (w[3] & 0x10) != 0;
        if (notValid && entry.m_SampleFormat == 0 && !entry.m_KeepInvalid)
            continue;
        ZqMxAudioChannel& ch = *entry.m_Channel;
        if (ch.m_Buffer == nullptr || ch.m_SampleCount >= ch.m_Capacity)
            continue;
        ch.m_Buffer[ch.m_SampleCount++] = std::uint32_t(w[0] & 0xFF) | std::uint32_t(w[1] & 0xFF) << 8 |
                                          std::uint32_t(w[2] & 0xFF) << 16 | std::uint32_t(w[3] & 0xFF) << 24;
        ch.m_HasData = true;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxHdAncParser::ParseAudioControl(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Kind != 7)
        return ZQAPI_OK;
    if ((e.m_Data[3] & 0xFF) != std::uint32_t(info.m_Did) || (e.m_Data[4] & 0xFF) != 0 || (e.m_Data[5] & 0xFF) != 11)
        return ZQAPI_E_INVALID_ANC;
    const std::size_t g = std::size_t(static_cast<const MxAncDidInfoAudioControl&>(info).m_Group +
                                       ((c.m_Stream == 4 || c.m_Stream == 8) ? 4 : 0));
    if (g >= c.m_Groups.size())
        return ZQAPI_E_INVALID_ARG;
    MxAudioGroupParseState& s = c.m_Groups[g];
    s.m_AudioFrame = e.m_Data[6] & 0x1FF;
    const std::int32_t rate = e.m_Data[7] & 0xF;
    s.m_Synchronous = (rate & 1) == 0;
    switch ((rate >> 1) & 7) {
    case 0: s.m_SampleRate = 48000; break;
    case 1: s.m_SampleRate = 44100; break;
    case 2: s.m_SampleRate = 32000; break;
    case 4: s.m_SampleRate = 96000; break;
    default: s.m_SampleRate = -1; break;
    }
    s.m_ControlSeen = true;
    s.m_ActiveChannels = e.m_Data[8] & 0xF;
    return ZQAPI_OK;
}

// ---- SD ----

ZQAPI_RESULT MxSdAncParser::ParseFrame(MxAncParseContext& c)
{
    const MxDataBufAnc& b = *c.m_DataBuf;
    StreamView v;
    if (!ViewOf(b, 0, v))
        return ZQAPI_E_INVALID_BUF;
    c.m_Stream = -1;
    c.m_Line = b.m_StartLine;
    c.m_Compact = b.m_Compact != 0;
    const bool hanc = b.m_AncKind == 2;
    if (!c.m_Compact) {
        if (v.m_LineWords <= 0)
            return ZQAPI_E_INVALID_BUF;
        const std::int64_t lines = std::min<std::int64_t>(b.m_NumLines, (v.m_End - v.m_Data) / v.m_LineWords);
        for (std::int64_t i = 0; i < lines; ++i) {
            const ZQAPI_RESULT r = ParseLineImpl(c, v.m_Data + i * v.m_LineWords, nullptr, v.m_LineWords);
            if (ZqFailed(r))
                return r;
            ++c.m_Line;
        }
        return ZQAPI_OK;
    }

    UseScalarSearch();
    std::uint16_t* cur = v.m_Data;
    std::uint16_t* const end = v.m_End;
    if (EndMarkerHere(cur, end))
        return ZQAPI_OK;
    if (!Room(cur, end, 4) || !IsTrsPrefixAt(cur))
        return ZQAPI_E_OUT_OF_SYNC;
    cur += 4;
    for (;;) {
        const ZQAPI_RESULT r = ScanPackets(c, &cur, end, hanc ? 4 : 0);
        if (ZqFailed(r))
            return r;
        if (EndMarkerHere(cur, end))
            return ZQAPI_OK;
        if (hanc) {
            if (!Room(cur, end, 4) || !IsTrsPrefixAt(cur))
                return ZQAPI_E_OUT_OF_SYNC;
            cur += 4;
            if (!Room(cur, end, 4) || !IsTrsPrefixAt(cur))
                return ZQAPI_OK;
            cur += 4;
        } else {
            if (!TrsHere(cur, end))
                return ZQAPI_E_OUT_OF_SYNC;
            cur += 4;
        }
        ++c.m_Line;
    }
}

ZQAPI_RESULT MxSdAncParser::ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* /*line0*/,
                                          std::int32_t wordsPerLine)
{
    std::uint16_t* const line = line1;
    std::uint16_t* const lineEnd = line + wordsPerLine;
    if (c.m_DataBuf->m_AncKind != 2) {
        if (c.m_Line >= 1 && std::size_t(c.m_Line) <= c.m_VbiLines.size() && wordsPerLine >= 1440 && c.m_Frame != nullptr) {
            // The records stay empty when a line holds no data; parsing goes on.
            const MxAncVbiLineFlags f = c.m_VbiLines[std::size_t(c.m_Line - 1)];
            if (f.m_VidIndex1)
                ReadVidIndexLine(c, line, c.m_Frame->m_VidIndex[0]);
            if (f.m_VidIndex2)
                ReadVidIndexLine(c, line, c.m_Frame->m_VidIndex[1]);
            if (f.m_Teletext && c.m_TeletextOut != nullptr)
                ReadTeletextLine(c, line);
            if (f.m_Vitc1)
                ReadVitcLine(c, line, c.m_Frame->m_Vitc[0]);
            if (f.m_Vitc2)
                ReadVitcLine(c, line, c.m_Frame->m_Vitc[1]);
        }
        std::uint16_t* cur = line;
        const ZQAPI_RESULT r = ScanPackets(c, &cur, lineEnd, 0);
        if (ZqFailed(r))
            return r;
        return cur == lineEnd ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    }
    if (wordsPerLine < 8 || !IsTrsPrefixAt(line))
        return ZQAPI_E_OUT_OF_SYNC;
    std::uint16_t* cur = line + 4;
    std::uint16_t* const savAt = lineEnd - 4;
    const ZQAPI_RESULT r = ScanPackets(c, &cur, savAt, 4);
    if (ZqFailed(r))
        return r;
    return cur == savAt && IsTrsPrefixAt(savAt) ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
}

ZQAPI_RESULT MxSdAncParser::ParseAudioData(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Kind != 3)
        return ZQAPI_OK;
    const auto& group = static_cast<const MxAncDidInfoAudioGroup&>(info);
    const std::int32_t first = group.m_FirstChannel + ((c.m_Stream == 4 || c.m_Stream == 8) ? 16 : 0) + c.m_ChannelBase;
    if (c.m_AudioChannels == nullptr || first + 4 > std::int32_t(c.m_AudioChannels->size()))
        return ZQAPI_E_INVALID_CHANNEL;
    if (e.m_NumWords < 10)
        return ZQAPI_OK;
    const std::int32_t dc = e.m_NumWords - 7;
    for (std::int32_t t = 0; 3 * t < dc - 2; ++t) {
        const std::uint16_t* x = e.m_Data + 6 + 3 * t;
        const MxAudioChannelEntry& entry = (*c.m_AudioChannels)[std::size_t(first + ((x[0] >> 1) & 3))];
        if (!entry.m_Enabled || entry.m_Channel == nullptr)
            continue;
        const bool notValid = (x[2] & 0x20) != 0;
        if (notValid && entry.m_SampleFormat == 0 && !entry.m_KeepInvalid)
            continue;
        ZqMxAudioChannel& ch = *entry.m_Channel;
        if (ch.m_Buffer == nullptr || ch.m_SampleCount >= ch.m_Capacity)
            continue;
        ch.m_Buffer[ch.m_SampleCount++] = std::uint32_t(x[0] & 1) << 3 | std::uint32_t((x[0] >> 3) & 0x3F) << 8 |
                                          std::uint32_t(x[1] & 0x1FF) << 14 | std::uint32_t(x[2] & 0x1FF) << 23;
        ch.m_HasData = true;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
