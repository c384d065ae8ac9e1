// The matrix ANC builder and parser on the buffers of whole frames: line layouts and timing words,
// ST 352 placement, audio control and data packets with the cadence, compact buffers, round trips
// through the parser in HD, SD and 3G level B; the parser's edge cases, the audio de-embedding and
// channel-status helpers; the SD VBI line codecs; and the parser on the simulated port's signal,
// whose encoder shares no code with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/sdi/MxAncBuilder.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/FileBytes.h"

#include <unistd.h>

namespace MxAncTestLocal {

using namespace Zqapi;

namespace {

// An ANC buffer of one piece of a standard, with memory of its own.
struct AncBuf {
    MxDataBufAnc* b = new MxDataBufAnc();
    MxDataBufAnc* source = nullptr;
    std::vector<std::uint8_t> memory;
    AncBuf() = default;
    AncBuf(const AncBuf&) = delete;
    ~AncBuf()
    {
        b->Release();
        if (source != nullptr)
            source->Release();
    }
    std::uint16_t* Stream(int s) const { return reinterpret_cast<std::uint16_t*>(b->m_Planes[s].m_Data); }
    // A stream without a pitch holds lines of the buffer's symbols shared among its streams.
    std::int32_t LineWords() const
    {
        return b->m_Planes[0].m_LineBytes > 0 ? b->m_Planes[0].m_LineBytes / 2 : b->m_SymsPerLine / b->m_NumPlanes;
    }
    std::uint16_t* Line(int s, std::int32_t index) const { return Stream(s) + std::int64_t(index) * LineWords(); }
    std::int32_t Valid(int s) const { return b->m_Planes[s].m_ValidWords; }
};

std::int32_t FormatOf(const MxVidStdPropsSdi& vs) { return vs.m_FrameProps.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16; }

void Attach(AncBuf& a)
{
    a.memory.assign(std::size_t(a.b->m_RequiredSize), 0);
    ASSERT_EQ(a.b->AttachMemory(a.memory.data(), std::int64_t(a.memory.size())), ZQAPI_OK);
}

// The HANC of all lines (or a compact copy of it).
void MakeHanc(AncBuf& a, const MxVidStdPropsSdi& vs, std::int32_t link, bool compact)
{
    if (!compact) {
        ASSERT_EQ(a.b->InitHanc(vs.GetHancProps(FormatOf(vs)), link), ZQAPI_OK);
    } else {
        a.source = new MxDataBufAnc();
        ASSERT_EQ(a.source->InitHanc(vs.GetHancProps(FormatOf(vs)), link), ZQAPI_OK);
        ASSERT_EQ(a.b->InitLike(*a.source, FormatOf(vs), true), ZQAPI_OK);
    }
    Attach(a);
}

// The buffer made again as the matrix planners make theirs: like itself, its streams sized as one
// run with no line pitch of their own.
void AsOneRun(AncBuf& a)
{
    ASSERT_EQ(a.source, nullptr);
    a.source = a.b;
    a.b = new MxDataBufAnc();
    ASSERT_EQ(a.b->InitLike(*a.source, a.source->m_PxFmt, false), ZQAPI_OK);
    Attach(a);
    ASSERT_EQ(a.b->m_Planes[0].m_LineBytes, 0);
    a.b->SetValidSize(a.b->m_NumLines * a.b->m_SymsPerLine);
}

// VANC piece `piece` of the standard.
void MakeVanc(AncBuf& a, const MxVidStdPropsSdi& vs, std::size_t piece, std::int32_t link)
{
    const std::vector<ZqMxVancProps> pieces = vs.GetVancProps(FormatOf(vs));
    ASSERT_LT(piece, pieces.size());
    ASSERT_EQ(a.b->InitVanc(pieces[piece], link), ZQAPI_OK);
    Attach(a);
}

struct Frame {
    MxRowConfig row;
    MxFrameData data;
    explicit Frame(std::int32_t code, std::int32_t links = 1)
    {
        data.m_VidStd.Init(ZqVideoStandard{code, 0}, -1);
        data.m_RowConfig = &row;
        row.m_AudioEnable = true;
        data.AllocateAudio(links, 4096);
        data.AllocateWordStore(1 << 16);
    }
    const MxFramePropsSdi& Props() const { return data.m_VidStd.m_FrameProps; }
};

// Pseudo-random samples, audio in bits 8-31.
std::vector<std::uint32_t> Tone(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint32_t> t(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& v : t) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x & 0xFFFFFF00u;
    }
    return t;
}

void ProfessionalStatus(ZqMxAudioChannelStatus& s)
{
    s.m_StatusBytes.fill(0);
    s.m_StatusBytes[0] = 0x81;
    s.m_StatusBytes[2] = 0x34;
    s.m_StatusBytes[23] = MxCrc8(s.m_StatusBytes.data(), 23);
    s.m_Valid = true;
}

// Fills the channels with the tone and makes one service of them.
void AddAudio(Frame& f, const std::vector<std::int32_t>& channels, std::int32_t samples, std::uint32_t seed,
              std::int32_t audioFrame = -1)
{
    MxAudioServiceInfo service;
    service.m_Enabled = true;
    service.m_AudioFrame = audioFrame;
    for (const std::int32_t ch : channels) {
        ZqMxAudioChannel& c = f.data.m_AudioChannels[std::size_t(ch)];
        const std::vector<std::uint32_t> t = Tone(std::size_t(samples), seed + std::uint32_t(ch));
        std::copy(t.begin(), t.end(), c.m_Buffer);
        c.m_SampleCount = samples;
        ProfessionalStatus(c.m_Status);
        service.m_Channels.push_back(ch);
    }
    f.data.m_AudioServices.push_back(service);
}

struct FoundPacket {
    std::int32_t line, did, sdid, dc, at;
    std::vector<std::uint16_t> words;
};

// The packets of one stream line between `from` and `to`, found word by word (exact flag words).
std::vector<FoundPacket> PacketsOf(const std::uint16_t* line, std::int32_t from, std::int32_t to, std::int32_t number)
{
    std::vector<FoundPacket> out;
    for (std::int32_t i = from; i + 6 < to;) {
        if (line[i] == 0 && line[i + 1] == 0x3FF && line[i + 2] == 0x3FF) {
            const std::int32_t dc = line[i + 5] & 0xFF;
            out.push_back({number, line[i + 3] & 0xFF, line[i + 4] & 0xFF, dc, i,
                           std::vector<std::uint16_t>(line + i, line + std::min(i + 7 + dc, to))});
            i += 7 + dc;
        } else {
            ++i;
        }
    }
    return out;
}

ZQAPI_RESULT BuildInto(Frame& f, AncBuf& buf, MxAncBuildContext& context)
{
    const auto builder = MxAncBuilder::Create(f.Props());
    ZQAPI_RESULT r = MxAncBuildContext::BindToFrame(context, f.data, *buf.b);
    if (ZqSuccess(r))
        r = builder->Build(context);
    return r;
}

ZQAPI_RESULT ParseInto(Frame& f, AncBuf& buf, MxAncParseContext& context)
{
    const auto parser = MxAncParser::Create(f.Props());
    ZQAPI_RESULT r = MxAncParseContext::BindToFrame(context, f.data, *buf.b);
    if (ZqSuccess(r))
        r = parser->Parse(context);
    return r;
}

// The samples a parser hands over for the sample words of a formatted channel: bits 4-27.
std::vector<std::uint32_t> AudioBits(const ZqMxAudioChannel& c, int shift = 4, std::uint32_t mask = 0xFFFFFF)
{
    std::vector<std::uint32_t> v;
    for (std::int32_t i = 0; i < c.m_SampleCount; ++i)
        v.push_back((c.m_Buffer[i] >> shift) & mask);
    return v;
}

std::vector<std::uint32_t> ToneBits(std::int32_t samples, std::uint32_t seed, bool sd)
{
    std::vector<std::uint32_t> v;
    for (const std::uint32_t s : Tone(std::size_t(samples), seed))
        v.push_back(sd ? (s >> 12) & 0xFFFFF : (s >> 8) & 0xFFFFFF);
    return v;
}

// ---- HD builder ----

TEST(MxAncBuilder, Hd1080i50HancLinesTimingIdentifierAndAudio)
{
    Frame f(67);
    AddAudio(f, {0, 1, 2, 3, 4, 5}, 1920, 11);  // group 1 whole, group 2 only channels 1 and 2
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    EXPECT_EQ(context.m_NumSkipped, 0);
    const std::int32_t words = hanc.LineWords();
    ASSERT_EQ(words, 720);

    std::vector<std::int32_t> idLines, controlLines, dataLines;
    std::vector<std::int32_t> dbn[2];
    for (std::int32_t line = 1; line <= 1125; ++line) {
        for (int s = 0; s < 2; ++s) {
            const std::uint16_t* w = hanc.Line(s, line - 1);
            ASSERT_EQ(std::vector<std::uint16_t>(w, w + 3), (std::vector<std::uint16_t>{0x3FF, 0, 0})) << line;
            ASSERT_EQ(w[3], f.Props().GetTrsXyzWord(line, 1)) << line;
            ASSERT_EQ(((w[4] >> 2) & 0x7F) | (((w[5] >> 2) & 0xF) << 7), line);
            ASSERT_EQ(w[6], 0x200);
            ASSERT_EQ(w[7], 0x200);
            ASSERT_EQ(std::vector<std::uint16_t>(w + words - 4, w + words - 1), (std::vector<std::uint16_t>{0x3FF, 0, 0}));
            ASSERT_EQ(w[words - 1], f.Props().GetTrsXyzWord(line, 0));
            for (const FoundPacket& p : PacketsOf(w, 8, words - 4, line)) {
                EXPECT_EQ(p.words.back(), 0x0CC);
                if (p.did == 0x41) {
                    EXPECT_EQ(s, 0) << "identifier in chroma on line " << line;
                    idLines.push_back(line);
                    std::uint32_t id = 0;
                    for (int b = 0; b < 4; ++b)
                        id |= std::uint32_t(p.words[std::size_t(6 + b)] & 0xFF) << (8 * b);
                    EXPECT_EQ(id, GetSmpte352PayloadId({67, 0}, -1, 0, 0));
                    EXPECT_EQ(p.words[4], 0x101);
                } else if (p.did == 0xE3 || p.did == 0xE2) {
                    EXPECT_EQ(s, 0);
                    controlLines.push_back(line);
                    EXPECT_EQ(p.dc, 11);
                    EXPECT_EQ(p.words[6], 0x201);  // AF 1, bit 9 set below frame 256
                    EXPECT_EQ(p.words[7], 0x200);  // 48 kHz, synchronous
                    EXPECT_EQ(p.words[8] & 0xFF, p.did == 0xE3 ? 0xF : 0x3);
                } else if (p.did == 0xE7 || p.did == 0xE6) {
                    EXPECT_EQ(s, 1) << "audio data in luma on line " << line;
                    EXPECT_EQ(p.dc, 24);
                    dataLines.push_back(line);
                    dbn[p.did == 0xE7 ? 0 : 1].push_back(p.sdid);
                } else {
                    ADD_FAILURE() << "DID " << p.did << " on line " << line;
                }
            }
        }
    }
    // Line 564: field 2, vertical blanking, EAV.
    const std::uint16_t* l564 = hanc.Line(0, 563);
    EXPECT_EQ(l564[3], 0x3C4);
    EXPECT_EQ(l564[4], 0x2D0);
    EXPECT_EQ(l564[5], 0x210);
    EXPECT_EQ(idLines, (std::vector<std::int32_t>{10, 572}));
    EXPECT_EQ(controlLines, (std::vector<std::int32_t>{9, 9, 571, 571}));
    EXPECT_EQ(std::count(dataLines.begin(), dataLines.end(), 8), 0);
    EXPECT_EQ(std::count(dataLines.begin(), dataLines.end(), 570), 0);
    // Data block numbers 1..255, then 1 again, per group; one packet a sample.
    for (auto& seq : dbn) {
        ASSERT_EQ(seq.size(), 1920u);
        for (std::size_t i = 0; i < seq.size(); ++i)
            ASSERT_EQ(seq[i], std::int32_t(i % 255 + 1)) << i;
    }
    // The silent channels 3 and 4 of group 2 got samples with V, and a default status with a CRC.
    for (int ch : {6, 7}) {
        const ZqMxAudioChannel& c = f.data.m_AudioChannels[std::size_t(ch)];
        EXPECT_EQ(c.m_SampleCount, 1920);
        EXPECT_TRUE(c.m_Status.m_Valid);
        EXPECT_EQ(c.m_Status.m_StatusBytes[0] & 0xC3, 0x81);
        // The CRC bit by bit, x^8 + x^4 + x^3 + x^2 + 1, preset to ones.
        std::uint32_t r = 0xFF;
        for (int k = 0; k < 184; ++k) {
            const std::uint32_t bit = (c.m_Status.m_StatusBytes[std::size_t(k / 8)] >> (7 - k % 8)) & 1;
            const std::uint32_t fb = ((r >> 7) & 1) ^ bit;
            r = (r << 1) & 0xFF;
            if (fb)
                r ^= 0x1D;
        }
        EXPECT_EQ(c.m_Status.m_StatusBytes[23], r);
    }

    // Back through the parser: every sample in order, the silent channels dropped (V set).
    Frame g(67);
    MxAncParseContext parse;
    AncBuf copy;
    MakeHanc(copy, g.data.m_VidStd, 0, false);
    std::copy(hanc.memory.begin(), hanc.memory.end(), copy.memory.begin());
    ASSERT_EQ(ParseInto(g, copy, parse), ZQAPI_OK);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_EQ(AudioBits(g.data.m_AudioChannels[std::size_t(ch)]), ToneBits(1920, 11 + std::uint32_t(ch), false)) << ch;
    EXPECT_EQ(g.data.m_AudioChannels[6].m_SampleCount, 0);
    EXPECT_TRUE(parse.m_Groups[0].m_ControlSeen);
    EXPECT_EQ(parse.m_Groups[0].m_AudioFrame, 1);
    EXPECT_EQ(parse.m_Groups[1].m_ActiveChannels, 3);
    EXPECT_EQ(parse.m_Groups[0].m_SampleRate, 48000);

    // Without the identifier when payload-id off is given at initialisation.
    MxAncBuildContext off;
    ASSERT_EQ(MxAncBuildContext::Init(off, f.data.m_VidStd, f.row, 0, true), ZQAPI_OK);
    ASSERT_EQ(BuildInto(f, hanc, off), ZQAPI_OK);
    for (std::int32_t line : {10, 572})
        for (const FoundPacket& p : PacketsOf(hanc.Line(0, line - 1), 8, words - 4, line))
            EXPECT_NE(p.did, 0x41);
}

TEST(MxAncBuilder, CompactHancHasEqualStreamsAndEndMarkersAndParsesTheSame)
{
    Frame f(67);
    AddAudio(f, {0, 1, 2, 3, 8, 9}, 1920, 21);
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, true);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    const std::int32_t n = hanc.Valid(0);
    ASSERT_EQ(hanc.Valid(1), n);
    ASSERT_GT(n, 1125 * 12);
    EXPECT_LT(n, 1125 * 720);
    for (int s = 0; s < 2; ++s) {
        const std::uint16_t* w = hanc.Stream(s);
        EXPECT_EQ(std::vector<std::uint16_t>(w + n - 4, w + n), std::vector<std::uint16_t>(4, 0x3FF));
        EXPECT_EQ(w[n - 5], f.Props().GetTrsXyzWord(1125, 0));  // the last SAV
    }
    Frame g(67);
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
    for (int ch : {0, 1, 2, 3, 8, 9})
        EXPECT_EQ(AudioBits(g.data.m_AudioChannels[std::size_t(ch)]), ToneBits(1920, 21 + std::uint32_t(ch), false)) << ch;
}

// ---- SD builder ----

TEST(MxAncBuilder, SdRoundTripsOverTheAudioCadence)
{
    struct Case {
        std::int32_t code;
        int frames;
        std::int32_t samples[5];
    };
    for (const Case& c : {Case{89, 2, {1920, 1920}}, Case{88, 6, {1602, 1601, 1602, 1601, 1602}}}) {
        SCOPED_TRACE(c.code);
        MxAncBuildContext build;
        MxAncParseContext parse;
        Frame g(c.code);
        for (int k = 0; k < c.frames; ++k) {
            Frame f(c.code);
            f.data.m_SeqNum = k;
            const std::int32_t n = c.samples[k % (c.code == 88 ? 5 : 2)];
            AddAudio(f, {0, 1, 2, 3, 4, 5, 6, 7}, n, 31 + std::uint32_t(k));
            AncBuf hanc;
            MakeHanc(hanc, f.data.m_VidStd, 0, false);
            ASSERT_EQ(BuildInto(f, hanc, build), ZQAPI_OK);
            EXPECT_EQ(build.m_NumSkipped, 0);
            // No control packets in SD; DC a multiple of 12 of at most 48.
            for (std::int32_t i = 0; i < f.Props().GetNumLines(); ++i)
                for (const FoundPacket& p : PacketsOf(hanc.Line(0, i), 4, hanc.LineWords() - 4, i + 1)) {
                    if (p.did == 0x41)
                        continue;
                    EXPECT_TRUE(p.did == 0xFF || p.did == 0xFD) << p.did;
                    EXPECT_EQ(p.dc % 12, 0);
                    EXPECT_LE(p.dc, 48);
                }
            g.data.ResetForFrame();
            g.data.m_SeqNum = k;
            ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
            for (int ch = 0; ch < 8; ++ch)
                ASSERT_EQ(AudioBits(g.data.m_AudioChannels[std::size_t(ch)], 8, 0xFFFFF),
                          ToneBits(n, 31 + std::uint32_t(k) + std::uint32_t(ch), true))
                    << "frame " << k << " channel " << ch;
            if (c.code == 88) {
                // In sequence from the fifth frame of the cycle on.
                EXPECT_EQ(parse.m_Groups[0].m_InSequence, k >= 4) << k;
                EXPECT_EQ(parse.m_Groups[0].m_ExpectedFrame, k % 5 + 1);
            }
        }
    }
}

TEST(MxAncBuilder, TableOfContentsPacketsMarksAndFill)
{
    Frame f(89);
    f.row.m_AudioEnable = false;
    f.row.m_AncEnable = true;
    MxAncToc& toc = f.data.m_Toc[0];
    const std::uint16_t user[3] = {0x101, 0x102, 0x203};
    ZqMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 0x01;
    p.m_DataCount = 3;
    p.m_UserWords = user;
    for (std::int32_t line : {7, 7, 8, 20}) {
        p.m_LineNumber = line;
        ASSERT_EQ(toc.AddPacket(p, 2, -1, f.data.m_WordStore), ZQAPI_OK);
    }
    toc.m_HancPackets[1].m_MarkedForDeletion = true;
    toc.m_HancPackets[2].m_Deleted = true;
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    const std::vector<FoundPacket> l7 = PacketsOf(hanc.Line(0, 6), 4, hanc.LineWords() - 4, 7);
    ASSERT_EQ(l7.size(), 2u);
    EXPECT_EQ(l7[0].words[3], 0x161);
    EXPECT_EQ(l7[0].at, 4);  // right after the EAV
    EXPECT_EQ(l7[1].words[3], 0x180);
    EXPECT_EQ(std::vector<std::uint16_t>(l7[1].words.begin() + 6, l7[1].words.end() - 1),
              std::vector<std::uint16_t>(user, user + 3));
    EXPECT_TRUE(PacketsOf(hanc.Line(0, 7), 4, hanc.LineWords() - 4, 8).empty());
    // SD fill: 280 words between EAV and SAV on line 20 less one packet of 10: 270 words, even, 0x200 first.
    const std::uint16_t* l20 = hanc.Line(0, 19);
    EXPECT_EQ(l20[14], 0x200);
    EXPECT_EQ(l20[15], 0x040);
    // The parser finds them with the SD HANC position of the first word after the EAV: 4 + 1440.
    f.row.m_Anc.m_Enable = true;
    Frame g(89);
    g.row = f.row;
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
    const auto& found = g.data.m_Toc[0].m_HancPackets;
    std::vector<std::int32_t> lines;
    for (const MxAncTocEntry& e : found)
        if (e.m_Did != 0x41)
            lines.push_back(e.m_Line);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{7, 7, 20}));
    const auto first = std::find_if(found.begin(), found.end(), [](const MxAncTocEntry& e) { return e.m_Line == 7; });
    ASSERT_NE(first, found.end());
    EXPECT_EQ(first->m_HorPos, 1444);
    // The packet marked for deletion went out as DID 0x80, which comes back recorded as deleted.
    const auto marked = std::find_if(found.begin(), found.end(), [](const MxAncTocEntry& e) { return e.m_Did == 0x80; });
    ASSERT_NE(marked, found.end());
    EXPECT_TRUE(marked->m_Deleted);
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const MxAncTocEntry& e) { return e.m_Deleted; }), 1);
}

// A user packet with no room left on its line is left out and counted; the packets behind it
// that fit still go out.
TEST(MxAncBuilder, AUserPacketWithoutRoomIsCountedAndTheNextOnesGoOut)
{
    Frame f(89);
    f.row.m_AudioEnable = false;
    f.row.m_AncEnable = true;
    MxAncToc& toc = f.data.m_Toc[0];
    std::vector<std::uint16_t> user(200, 0x200);
    ZqMxAncPacket p;
    p.m_Sdid = 0x01;
    p.m_UserWords = user.data();
    p.m_LineNumber = 7;
    // 107, 207 and 10 words: the second does not fit beside the first in the line's HANC.
    for (const auto& [did, count] : {std::pair{0x61, 100}, std::pair{0x62, 200}, std::pair{0x63, 3}}) {
        p.m_Did = did;
        p.m_DataCount = count;
        ASSERT_EQ(toc.AddPacket(p, 2, -1, f.data.m_WordStore), ZQAPI_OK);
    }
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    const std::vector<FoundPacket> l7 = PacketsOf(hanc.Line(0, 6), 4, hanc.LineWords() - 4, 7);
    std::vector<std::uint16_t> dids;
    for (const FoundPacket& q : l7)
        dids.push_back(std::uint16_t(q.words[3] & 0xFF));
    EXPECT_EQ(dids, (std::vector<std::uint16_t>{0x61, 0x63}));
    EXPECT_EQ(context.m_NumSkipped, 1);
}

// ---- 3G level B ----

TEST(MxAncBuilder, LevelBLinksAlternateByLineAndRoundTrip)
{
    for (const std::int32_t order : {2, 1}) {
        SCOPED_TRACE("order " + std::to_string(order));
        Frame f(57);
        f.data.m_LevelBOrder = order;
        AddAudio(f, {0, 1, 2, 3, 16, 17, 18, 19}, 960, 41);
        AncBuf hanc;
        MakeHanc(hanc, f.data.m_VidStd, 0, false);
        MxAncBuildContext build;
        ASSERT_EQ(BuildInto(f, hanc, build), ZQAPI_OK);
        EXPECT_EQ(build.m_NumSkipped, 0);
        // The identifier in luma on one line of each link, link B's with its stream bit.
        std::vector<std::pair<std::int32_t, std::uint32_t>> ids;
        for (std::int32_t line = 1; line <= 1125; ++line)
            for (int s = 0; s < 2; ++s)
                for (const FoundPacket& p : PacketsOf(hanc.Line(s, line - 1), 8, hanc.LineWords() - 4, line)) {
                    const bool linkA = (order == 2) == (line % 2 == 1);
                    if (p.did == 0x41) {
                        EXPECT_EQ(s, 0);
                        std::uint32_t id = 0;
                        for (int b = 0; b < 4; ++b)
                            id |= std::uint32_t(p.words[std::size_t(6 + b)] & 0xFF) << (8 * b);
                        EXPECT_EQ(id, GetSmpte352PayloadId({57, 0}, -1, 0, linkA ? 0 : 1)) << line;
                        ids.emplace_back(line, id);
                    }
                    if (p.did == 0xE7) {
                        EXPECT_EQ(s, 1);
                    }
                }
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0].first, order == 2 ? 9 : 10);

        // A receiver that assumes link A on odd lines learns the order from the identifier.
        Frame g(57);
        MxAncParseContext parse;
        ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
        EXPECT_EQ(parse.m_DetectedLinkOrder, order);
        EXPECT_EQ(g.data.m_LevelBOrder, order);
        if (order == 1) {
            // Filled under the wrong order: emptied, and the next frame parses with the right one.
            for (const ZqMxAudioChannel& c : g.data.m_AudioChannels)
                EXPECT_EQ(c.m_SampleCount, 0);
            g.data.ResetForFrame();
            ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
        }
        for (int ch : {0, 1, 2, 3, 16, 17, 18, 19})
            EXPECT_EQ(AudioBits(g.data.m_AudioChannels[std::size_t(ch)]), ToneBits(960, 41 + std::uint32_t(ch), false)) << ch;
    }
}

// A level-B line's link follows the frame's line order whatever the frame's sequence number:
// frames of both parities put link A's identifier on the same lines, and a receiver that learned
// the order keeps the audio of each.
TEST(MxAncBuilder, LevelBLinksDoNotSwapWithTheFrameNumber)
{
    Frame g(57);
    MxAncParseContext parse;
    for (const std::int64_t seq : {0, 1, 2, 3}) {
        SCOPED_TRACE(seq);
        Frame f(57);
        f.data.m_LevelBOrder = 2;
        f.data.m_SeqNum = seq;
        AddAudio(f, {0, 1, 16, 17}, 960, 41);
        AncBuf hanc;
        MakeHanc(hanc, f.data.m_VidStd, 0, false);
        MxAncBuildContext build;
        ASSERT_EQ(BuildInto(f, hanc, build), ZQAPI_OK);
        g.data.ResetForFrame();
        ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
        EXPECT_EQ(parse.m_DetectedLinkOrder, 2);
        EXPECT_EQ(g.data.m_LevelBOrder, 2);
        for (int ch : {0, 1, 16, 17})
            EXPECT_EQ(AudioBits(g.data.m_AudioChannels[std::size_t(ch)]), ToneBits(960, 41 + std::uint32_t(ch), false))
                << ch;
    }
}

// ---- Parser edge cases ----

// Writes a packet at `at`: flag, DID, SDID, DC, user words as given, checksum placeholder.
std::int32_t Put(std::uint16_t* at, std::uint8_t did, std::uint8_t sdid, const std::vector<std::uint16_t>& user,
                 std::int32_t dcOverride = -1)
{
    at[0] = 0;
    at[1] = 0x3FF;
    at[2] = 0x3FF;
    at[3] = g_MxAncWord10[did];
    at[4] = g_MxAncWord10[sdid];
    at[5] = g_MxAncWord10[std::uint8_t(dcOverride >= 0 ? dcOverride : std::int32_t(user.size()))];
    std::copy(user.begin(), user.end(), at + 6);
    at[6 + user.size()] = 0x0CC;
    return std::int32_t(user.size()) + 7;
}

std::vector<std::uint16_t> Bytes(std::initializer_list<std::uint8_t> b)
{
    std::vector<std::uint16_t> w;
    for (const std::uint8_t v : b)
        w.push_back(g_MxAncWord10[v]);
    return w;
}

// An HD VANC piece (lines 1 to 20 of 1080i50) with fill words.
void BlankVanc(AncBuf& vanc)
{
    std::fill_n(vanc.Stream(0), vanc.LineWords() * vanc.b->m_NumLines, std::uint16_t(0x040));
    std::fill_n(vanc.Stream(1), vanc.LineWords() * vanc.b->m_NumLines, std::uint16_t(0x200));
}

TEST(MxAncParser, PacketsPastTheLineDeletedDidsAndModes)
{
    struct Case {
        const char* what;
        std::int32_t ancMode;
        ZQAPI_RESULT result;
        std::vector<std::pair<std::int32_t, bool>> recorded;  // DID, deleted
    };
    const Case cases[] = {
        {"normal", 0, ZQAPI_OK, {{0x61, false}, {0x80, true}}},
        {"recorded as deleted", 2, ZQAPI_OK, {{0x61, true}, {0x80, true}}},
        {"past the line", 0, ZQAPI_E_OUT_OF_SYNC, {{0x61, false}, {0x80, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f(67);
        f.row.m_AncEnable = true;
        f.row.m_Anc.m_Enable = true;
        f.row.m_Anc.m_Mode = c.ancMode;
        AncBuf vanc;
        MakeVanc(vanc, f.data.m_VidStd, 0, 0);
        BlankVanc(vanc);
        std::uint16_t* line = vanc.Line(0, 9);
        std::int32_t at = 100;
        at += Put(line + at, 0x61, 0x01, Bytes({1, 2, 3}));
        Put(line + at + 5, 0x80, 0x07, Bytes({9}));
        if (c.result == ZQAPI_E_OUT_OF_SYNC)  // DC 10, but the line ends 12 words after the flag
            Put(line + vanc.LineWords() - 12, 0x62, 0x01, Bytes({1, 2, 3, 4, 5}), 10);
        MxAncParseContext parse;
        EXPECT_EQ(ParseInto(f, vanc, parse), c.result);
        std::vector<std::pair<std::int32_t, bool>> got;
        for (const MxAncTocEntry& e : f.data.m_Toc[0].m_VancPackets) {
            got.emplace_back(e.m_Did, e.m_Deleted);
            EXPECT_EQ(e.m_Line, 10);
            EXPECT_EQ(e.m_Stream, 2);
        }
        EXPECT_EQ(got, c.recorded);
        EXPECT_EQ(f.data.m_Toc[0].m_VancPackets[0].m_HorPos, 100);
    }
}

// One line handed to the parser on its own: a context that is initialised but has no buffer or
// table of contents bound is refused and records nothing; bound, the line's packet is recorded.
TEST(MxAncParser, ParseLineNeedsABoundBufferAndTable)
{
    enum class Binding { None, NoTable, Bound };
    struct Case {
        const char* what;
        std::int32_t code;
        Binding binding;
        ZQAPI_RESULT result;
    };
    const Case cases[] = {
        {"SD, initialised only", 89, Binding::None, ZQAPI_E_NOT_INITIALIZED},
        {"SD, no table of contents", 89, Binding::NoTable, ZQAPI_E_NOT_INITIALIZED},
        {"SD, bound", 89, Binding::Bound, ZQAPI_OK},
        {"HD, initialised only", 67, Binding::None, ZQAPI_E_NOT_INITIALIZED},
        {"HD, no table of contents", 67, Binding::NoTable, ZQAPI_E_NOT_INITIALIZED},
        {"HD, bound", 67, Binding::Bound, ZQAPI_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f(c.code);
        f.row.m_AncEnable = true;
        f.row.m_Anc.m_Enable = true;
        AncBuf vanc;
        MakeVanc(vanc, f.data.m_VidStd, 0, 0);
        const bool sd = f.Props().IsSd();
        const std::int32_t words = vanc.LineWords();
        std::fill_n(vanc.Stream(0), words * vanc.b->m_NumLines, std::uint16_t(sd ? 0x200 : 0x040));
        if (!sd)
            std::fill_n(vanc.Stream(1), words * vanc.b->m_NumLines, std::uint16_t(0x200));
        Put(vanc.Line(0, 0) + 100, 0x61, 0x01, Bytes({1, 2, 3}));

        const auto parser = MxAncParser::Create(f.Props());
        MxAncParseContext context;
        ASSERT_EQ(MxAncParseContext::Init(context, f.Props(), f.row, 0), ZQAPI_OK);
        if (c.binding != Binding::None) {
            ASSERT_EQ(MxAncParseContext::BindToFrame(context, f.data, *vanc.b), ZQAPI_OK);
        }
        if (c.binding == Binding::NoTable)
            context.m_Toc = nullptr;
        context.m_Line = vanc.b->m_StartLine;
        const ZQAPI_RESULT r = sd ? parser->ParseLine(context, vanc.Line(0, 0), nullptr, words)
                                  : parser->ParseLine(context, vanc.Line(1, 0), vanc.Line(0, 0), 2 * words);
        EXPECT_EQ(r, c.result);
        const std::vector<MxAncTocEntry>& recorded = f.data.m_Toc[0].m_VancPackets;
        if (c.binding == Binding::Bound) {
            ASSERT_EQ(recorded.size(), 1u);
            EXPECT_EQ(recorded[0].m_Did, 0x61);
            EXPECT_EQ(recorded[0].m_HorPos, 100);
        } else {
            EXPECT_TRUE(recorded.empty());
        }
    }
}

TEST(MxAncParser, HdAudioPacketsValidityFormatsCorruptionAndControl)
{
    Frame f(67);
    f.row.m_AncEnable = true;
    f.row.m_Anc.m_Enable = true;
    f.data.m_AudioEntries[3].m_KeepInvalid = true;  // group 1 channel 4
    f.data.m_AudioEntries[5].m_SampleFormat = 2;    // group 2 channel 2: data, not PCM
    AncBuf vanc;
    MakeVanc(vanc, f.data.m_VidStd, 0, 0);
    BlankVanc(vanc);
    // An audio data packet's channel words: V is bit 4 of the fourth word's byte.
    auto audio = [](std::uint8_t did, std::uint32_t notValidMask) {
        std::vector<std::uint16_t> u = Bytes({0x10, 0x00});
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t w = 0x00ABCDE0u | (((notValidMask >> k) & 1) ? 0x10000000u : 0);
            for (int b = 0; b < 4; ++b)
                u.push_back(g_MxAncWord10[(w >> (8 * b)) & 0xFF]);
        }
        for (int e = 0; e < 6; ++e)
            u.push_back(0x200);
        (void)did;
        return u;
    };
    std::uint16_t* chroma = vanc.Line(1, 4);
    std::int32_t at = 0;
    at += Put(chroma + at, 0xE7, 1, audio(0xE7, 0xC));  // channels 3 and 4 not valid
    at += Put(chroma + at, 0xE6, 1, audio(0xE6, 0xF));  // all four not valid
    // A corrupt audio packet (DC 10) whose body holds a packet: the scan resumes inside it.
    std::vector<std::uint16_t> body(10, 0x200);
    Put(body.data() + 1, 0x45, 0x02, {});
    at += Put(chroma + at, 0xE5, 1, body);
    // Control packets: RATE 0x203 (44.1 kHz, asynchronous) and rate code 3.
    std::uint16_t* luma = vanc.Line(0, 4);
    std::int32_t lat = Put(luma, 0xE3, 0, {0x205, 0x203, 0x10F, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200});
    Put(luma + lat, 0xE2, 0, {0x105, 0x206, 0x203, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200});
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(f, vanc, parse), ZQAPI_OK);
    const auto count = [&](int ch) { return f.data.m_AudioChannels[std::size_t(ch)].m_SampleCount; };
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(2), 0);  // V set, PCM
    EXPECT_EQ(count(3), 1);  // V set, invalid samples kept
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(count(5), 1);  // V set, not PCM
    EXPECT_EQ(f.data.m_AudioChannels[0].m_Buffer[0], 0x00ABCDE0u);
    EXPECT_EQ(count(8), 0);  // the corrupt packet gave nothing
    std::vector<std::int32_t> dids;
    for (const MxAncTocEntry& e : f.data.m_Toc[0].m_VancPackets)
        dids.push_back(e.m_Did);
    EXPECT_EQ(dids, (std::vector<std::int32_t>{0x45}));  // audio not passed through: not recorded
    EXPECT_EQ(parse.m_Groups[0].m_SampleRate, 44100);
    EXPECT_FALSE(parse.m_Groups[0].m_Synchronous);
    EXPECT_EQ(parse.m_Groups[0].m_AudioFrame, 5);
    EXPECT_EQ(parse.m_Groups[0].m_ActiveChannels, 0xF);
    EXPECT_EQ(parse.m_Groups[1].m_SampleRate, -1);
    EXPECT_TRUE(parse.m_Groups[1].m_Synchronous);
}

TEST(MxAncParser, SdAudioSampleSetsAndCompactBuffers)
{
    Frame f(89);
    AncBuf vanc;
    MakeVanc(vanc, f.data.m_VidStd, 0, 0);
    std::uint16_t* line = vanc.Line(0, 2);
    for (std::int32_t i = 0; i < vanc.LineWords(); ++i)
        line[i] = i % 2 ? 0x040 : 0x200;
    // Three sample sets of four channels (DC 36), channel bits 1-2 of the first word.
    std::vector<std::uint16_t> u;
    for (int set = 0; set < 3; ++set)
        for (int ch = 0; ch < 4; ++ch) {
            const std::uint32_t v = std::uint32_t(ch) << 1 | std::uint32_t(set + 1) << 3;
            for (int part = 0; part < 3; ++part) {
                const std::uint16_t nine = std::uint16_t((v >> (9 * part)) & 0x1FF);
                u.push_back(std::uint16_t(nine | ((nine & 0x100) ? 0 : 0x200)));
            }
        }
    std::int32_t at = Put(line, 0xFF, 1, u);
    Put(line + at, 0xFD, 2, {});  // DC 0: nothing
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(f, vanc, parse), ZQAPI_OK);
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(f.data.m_AudioChannels[std::size_t(ch)].m_SampleCount, 3) << ch;
        EXPECT_EQ(f.data.m_AudioChannels[std::size_t(ch)].m_Buffer[2], 3u << 8);
        EXPECT_EQ(f.data.m_AudioChannels[std::size_t(4 + ch)].m_SampleCount, 0);
    }

    // Compact buffers: four 0x3FF words alone are an empty buffer; a VANC run of timing
    // references and packets; anything else out of sync.
    Frame g(67);
    g.row.m_AncEnable = true;
    g.row.m_Anc.m_Enable = true;
    AncBuf source;
    MakeVanc(source, g.data.m_VidStd, 0, 0);
    AncBuf compact;
    compact.source = source.b;
    source.b = new MxDataBufAnc();
    ASSERT_EQ(compact.b->InitLike(*compact.source, MX_PXFMT_YUV422P2_16, true), ZQAPI_OK);
    Attach(compact);
    for (int s = 0; s < 2; ++s)  // as the transfer leaves them: the words received
        compact.b->m_Planes[s].m_ValidWords = compact.b->m_Planes[s].m_Size / 2;
    std::uint16_t* w = compact.Stream(0);
    std::fill_n(w, 4, std::uint16_t(0x3FF));
    std::fill_n(compact.Stream(1), 4, std::uint16_t(0x3FF));
    MxAncParseContext c1;
    EXPECT_EQ(ParseInto(g, compact, c1), ZQAPI_OK);
    EXPECT_TRUE(g.data.m_Toc[0].m_VancPackets.empty());
    // TRS, packet, TRS TRS (next line), packet, TRS, end marker.
    std::int32_t k = 0;
    auto trs = [&](std::uint16_t xyz) {
        w[k++] = 0x3FF;
        w[k++] = 0;
        w[k++] = 0;
        w[k++] = xyz;
    };
    trs(0x2AC);
    k += Put(w + k, 0x61, 1, Bytes({1}));
    trs(0x2D8);
    trs(0x2AC);
    k += Put(w + k, 0x62, 2, Bytes({2, 3}));
    trs(0x2D8);
    std::fill_n(w + k, 4, std::uint16_t(0x3FF));
    MxAncParseContext c2;
    EXPECT_EQ(ParseInto(g, compact, c2), ZQAPI_OK);
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const MxAncTocEntry& e : g.data.m_Toc[0].m_VancPackets)
        got.emplace_back(e.m_Line, e.m_Did);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0x61}, {2, 0x62}}));
    // A line's packets not closed by a timing reference (nor the end marker).
    g.data.ResetForFrame();
    std::fill_n(w + k - 4, 8, std::uint16_t(0x200));
    MxAncParseContext c3;
    EXPECT_EQ(ParseInto(g, compact, c3), ZQAPI_E_OUT_OF_SYNC);
}

TEST(MxAncParser, AudioCadenceTrackingAndChannelStatusWords)
{
    // Frames of 1602, 1601, 1602, 1601, 1602 samples follow the 29.97 Hz cadence from the fifth.
    Frame f(88);
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    const auto parser = MxAncParser::Create(f.Props());
    MxAncParseContext c;
    ASSERT_EQ(MxAncParseContext::BindToFrame(c, f.data, *hanc.b), ZQAPI_OK);
    const std::int32_t counts[] = {1602, 1601, 1602, 1601, 1602, 1601};
    const bool inSequence[] = {false, false, false, false, true, false};
    const std::int32_t expected[] = {1, 2, 3, 4, 5, 2};
    for (int k = 0; k < 6; ++k) {
        f.data.m_AudioChannels[0].m_SampleCount = counts[k];
        f.data.m_AudioChannels[0].m_HasData = true;
        ASSERT_EQ(parser->TrackAudioFrames(c), ZQAPI_OK);
        EXPECT_EQ(c.m_Groups[0].m_InSequence, inSequence[k]) << k;
        EXPECT_EQ(c.m_Groups[0].m_ExpectedFrame, expected[k]) << k;
    }
    // Without audio, the frame number places the frame.
    f.data.m_AudioChannels[0].m_HasData = false;
    f.data.m_SeqNum = -7;
    ASSERT_EQ(parser->TrackAudioFrames(c), ZQAPI_OK);
    EXPECT_EQ(c.m_Groups[0].m_ExpectedFrame, 3);

    ZqMxAudioChannelStatus s;
    s.m_StatusBytes.fill(0);
    s.m_StatusBytes[0] = 0x81;
    MxAudioStatusWordParser w(&s);
    EXPECT_EQ(w.GetSampleRate(), 48000);
    w.SetSampleRate(96000);
    EXPECT_EQ(s.m_StatusBytes[0], 0x80);
    EXPECT_EQ((s.m_StatusBytes[4] >> 1) & 0xF, 4);
    EXPECT_EQ(w.GetSampleRate(), 96000);
    s.m_StatusBytes[4] = 0;
    EXPECT_EQ(w.GetSampleRate(), 48000);
    for (const std::int32_t rate : {32000, 44100, 22050, 24000, 88200, 176400, 192000, -1}) {
        w.SetSampleRate(rate);
        EXPECT_EQ(w.GetSampleRate(), rate);
    }
    // The CRC of AES3's example block: professional use only, all else zero.
    std::uint8_t block[23] = {0x80};
    std::uint32_t r = 0xFF;
    for (int k = 0; k < 184; ++k) {
        const std::uint32_t fb = ((r >> 7) & 1) ^ ((block[k / 8] >> (7 - k % 8)) & 1);
        r = (r << 1) & 0xFF;
        if (fb)
            r ^= 0x1D;
    }
    EXPECT_EQ(MxCrc8(block, 23), r);
}

// ---- SD VBI lines ----

std::vector<std::uint16_t> VbiLine() { return std::vector<std::uint16_t>(1440, 0); }

TEST(MxVbiLines, TeletextDrawnAndReadBack)
{
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::vector<MxTeletextLine> tx(1);
        tx[0].m_Line = 12;
        const std::vector<std::uint32_t> t = Tone(42, seed);
        for (int i = 0; i < 42; ++i)
            tx[0].m_Data[std::size_t(i)] = std::uint8_t(t[std::size_t(i)] >> 24);
        if (seed == 1)
            tx[0].m_Data.fill(0);  // zeros only: the framing code's last bits run into the data
        if (seed == 2)
            tx[0].m_Data.fill(0xFF);
        MxAncBuildContext build;
        build.m_Line = 12;
        build.m_TeletextIn = &tx;
        std::vector<std::uint16_t> line = VbiLine();
        std::uint16_t* cur = line.data();
        MxSdAncBuilder::WriteTeletextLine(&cur, line.data() + line.size(), build);
        ASSERT_EQ(cur, line.data() + 1440);
        EXPECT_EQ(line[1], 64);
        for (std::size_t i = 0; i < 1440; i += 2) {
            ASSERT_EQ(line[i], 512);
            ASSERT_LE(line[i + 1], 620);
            ASSERT_GE(line[i + 1], 64);
        }
        std::vector<MxTeletextLine> rx;
        MxAncParseContext parse;
        parse.m_Line = 12;
        parse.m_TeletextOut = &rx;
        MxSdAncParser::ReadTeletextLine(parse, line.data());
        ASSERT_EQ(rx.size(), 1u) << seed;
        EXPECT_EQ(rx[0].m_Line, 12);
        EXPECT_EQ(rx[0].m_Data, tx[0].m_Data) << seed;
    }
    // No record for another line, and nothing read from a black line.
    std::vector<MxTeletextLine> tx(1);
    tx[0].m_Line = 13;
    MxAncBuildContext build;
    build.m_Line = 12;
    build.m_TeletextIn = &tx;
    std::vector<std::uint16_t> line = VbiLine();
    std::uint16_t* cur = line.data();
    MxSdAncBuilder::WriteTeletextLine(&cur, line.data() + line.size(), build);
    EXPECT_EQ(cur, line.data());
    std::vector<MxTeletextLine> rx;
    MxAncParseContext parse;
    parse.m_TeletextOut = &rx;
    for (std::size_t i = 0; i < 1440; ++i)
        line[i] = i % 2 ? 64 : 512;
    MxSdAncParser::ReadTeletextLine(parse, line.data());
    EXPECT_TRUE(rx.empty());
}

std::int32_t VitcBitStart(int n)
{
    std::int32_t at = 26;
    for (int m = 0; m < n; ++m)
        at += m % 2 ? 7 : 8;
    return at;
}

TEST(MxVbiLines, VitcTimeCodesEveryByteAndTheCheckByte)
{
    struct Case {
        std::int32_t code;
        ZqMxTimecode tc;
    };
    auto tc = [](int h, int m, int s, int f, int drop, std::uint32_t user, int flags, int color, int field) {
        ZqMxTimecode t;
        t.m_Hours = h;
        t.m_Minutes = m;
        t.m_Seconds = s;
        t.m_Frames = f;
        t.m_DropFrame = drop;
        t.m_UserBits = user;
        t.m_BinaryGroupFlags = flags;
        t.m_ColorFrame = color;
        t.m_FieldMark = field;
        return t;
    };
    const Case cases[] = {
        {89, tc(10, 11, 12, 13, 0, 0, 0, 0, 0)},
        {89, tc(23, 59, 59, 24, 0, 0xFFFFFFFFu, 7, 1, 1)},  // every byte with its bit 7 set
        {89, tc(0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {88, tc(1, 2, 3, 4, 1, 0x12345678u, 5, 0, 1)},
        {88, tc(23, 59, 59, 29, 1, 0x80808080u, 2, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.tc.m_Hours) + ":" + std::to_string(c.tc.m_Frames));
        MxAncBuildContext build;
        build.m_FrameProps.Init(ZqVideoStandard{c.code, 0});
        ZqMxVitc vitc;
        vitc.m_Valid = true;
        vitc.m_Timecode = c.tc;
        std::vector<std::uint16_t> line = VbiLine();
        std::uint16_t* cur = line.data();
        ASSERT_EQ(MxSdAncBuilder::WriteVitcLine(build, &cur, line.data() + line.size(), vitc), ZQAPI_OK);
        ASSERT_EQ(cur, line.data() + 1440);
        // 25 samples of black and one of 168 before the first bit.
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(line[std::size_t(2 * i + 1)], 64);
        EXPECT_EQ(line[51], 168);

        MxAncParseContext parse;
        parse.m_Line = 19;
        parse.m_VbiLines.resize(c.code == 88 ? 525 : 625);
        ZqMxVitc back;
        ASSERT_EQ(MxSdAncParser::ReadVitcLine(parse, line.data(), back), ZQAPI_OK);
        ASSERT_TRUE(back.m_Valid);
        EXPECT_EQ(back.m_Line, 19);
        std::vector<std::uint8_t> want, got;
        ASSERT_EQ(ZqMxTimecode::ToVitcBytes(c.tc, want, c.code == 88), ZQAPI_OK);
        ASSERT_EQ(ZqMxTimecode::ToVitcBytes(back.m_Timecode, got, c.code == 88), ZQAPI_OK);
        EXPECT_EQ(got, want);

        // One data bit inverted: the check byte no longer fits, and no record.
        const std::int32_t at = VitcBitStart(2);
        const bool one = line[std::size_t(2 * (at + 3) + 1)] >= 416;
        for (std::int32_t i = at; i < at + 8; ++i)
            line[std::size_t(2 * i + 1)] = one ? 64 : 768;
        EXPECT_EQ(MxSdAncParser::ReadVitcLine(parse, line.data(), back), ZQAPI_E_INVALID);
        EXPECT_FALSE(back.m_Valid);
        EXPECT_EQ(back.m_Line, -1);
    }
    // A line without the leading black run is not VITC.
    std::vector<std::uint16_t> line = VbiLine();
    for (std::size_t i = 0; i < 1440; ++i)
        line[i] = i % 2 ? 768 : 512;
    MxAncParseContext parse;
    ZqMxVitc back;
    EXPECT_EQ(MxSdAncParser::ReadVitcLine(parse, line.data(), back), ZQAPI_OK);
    EXPECT_FALSE(back.m_Valid);
    // A time code out of range is refused by the writer.
    MxAncBuildContext build;
    build.m_FrameProps.Init(ZqVideoStandard{89, 0});
    ZqMxVitc bad;
    bad.m_Timecode = tc(24, 0, 0, 0, 0, 0, 0, 0, 0);
    std::uint16_t* cur = line.data();
    EXPECT_EQ(MxSdAncBuilder::WriteVitcLine(build, &cur, line.data() + line.size(), bad), ZQAPI_E_INVALID_ARG);
}

TEST(MxVbiLines, VideoIndexBitsInChroma)
{
    ZqMxVideoIndex index;
    const std::vector<std::uint32_t> t = Tone(90, 5);
    for (int i = 0; i < 90; ++i)
        index.m_Data[std::size_t(i)] = std::uint8_t(t[std::size_t(i)] >> 24);
    MxAncBuildContext build;
    std::vector<std::uint16_t> line = VbiLine();
    std::uint16_t* cur = line.data();
    MxSdAncBuilder::WriteVidIndexLine(&cur, line.data() + line.size(), index, build);
    ASSERT_EQ(cur, line.data() + 1440);
    MxAncParseContext parse;
    parse.m_Line = 11;
    ZqMxVideoIndex back;
    ASSERT_EQ(MxSdAncParser::ReadVidIndexLine(parse, line.data(), back), ZQAPI_OK);
    EXPECT_TRUE(back.m_Valid);
    EXPECT_EQ(back.m_Line, 11);
    EXPECT_EQ(back.m_Data, index.m_Data);
    // 513 is a zero (bits 2-9 compared), 520 is no video-index word.
    const std::size_t zeroBit = std::size_t(std::find(line.begin(), line.end(), std::uint16_t(512)) - line.begin());
    line[zeroBit] = 513;
    ASSERT_EQ(MxSdAncParser::ReadVidIndexLine(parse, line.data(), back), ZQAPI_OK);
    EXPECT_EQ(back.m_Data, index.m_Data);
    line[zeroBit] = 520;
    EXPECT_EQ(MxSdAncParser::ReadVidIndexLine(parse, line.data(), back), ZQAPI_E_INVALID_ANC);
    EXPECT_FALSE(back.m_Valid);
    // All zeros: not valid, no line.
    index.m_Data.fill(0);
    cur = line.data();
    MxSdAncBuilder::WriteVidIndexLine(&cur, line.data() + line.size(), index, build);
    ASSERT_EQ(MxSdAncParser::ReadVidIndexLine(parse, line.data(), back), ZQAPI_OK);
    EXPECT_FALSE(back.m_Valid);
    EXPECT_EQ(back.m_Line, -1);
}

// A 625-line frame's first VANC piece built from the frame's records and packets, parsed back by
// a receiver configured for the same lines.
TEST(MxVbiLines, SdVancFrameCarriesTheRecordsAndPackets)
{
    Frame f(89);
    f.row.m_AncEnable = true;
    f.row.m_Anc.m_Enable = true;
    f.row.m_VideoIndex = {true, 0};
    f.row.m_VideoIndexLines[0] = 11;
    f.row.m_VideoIndexLines[1] = 324;
    f.row.m_Vitc = {true, 0};
    f.row.m_VitcLines[0] = 19;
    f.row.m_VitcLines[1] = 332;
    f.row.m_Teletext = {true, 0};
    f.data.m_Vitc[0].m_Valid = true;
    f.data.m_Vitc[0].m_Timecode.m_Hours = 9;
    f.data.m_Vitc[0].m_Timecode.m_Minutes = 8;
    f.data.m_Vitc[0].m_Timecode.m_Seconds = 7;
    f.data.m_Vitc[0].m_Timecode.m_Frames = 6;
    f.data.m_VidIndex[0].m_Valid = true;
    f.data.m_VidIndex[0].m_Data[0] = 0x5A;
    f.data.m_VidIndex[0].m_Data[89] = 0x81;
    MxTeletextLine text;
    text.m_Line = 7;
    for (int i = 0; i < 42; ++i)
        text.m_Data[std::size_t(i)] = std::uint8_t(i * 7 + 1);
    f.data.m_TeletextTx.push_back(text);
    const std::uint16_t user[2] = {0x101, 0x102};
    ZqMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 0x02;
    p.m_DataCount = 2;
    p.m_UserWords = user;
    p.m_LineNumber = 15;
    ASSERT_EQ(f.data.m_Toc[0].AddPacket(p, 4, -1, f.data.m_WordStore), ZQAPI_OK);
    AncBuf vanc;
    MakeVanc(vanc, f.data.m_VidStd, 0, 0);
    ASSERT_EQ(vanc.b->m_StartLine, 1);
    MxAncBuildContext build;
    ASSERT_EQ(BuildInto(f, vanc, build), ZQAPI_OK);
    EXPECT_EQ(build.m_NumSkipped, 0);

    Frame g(89);
    g.row = f.row;
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(g, vanc, parse), ZQAPI_OK);
    EXPECT_TRUE(g.data.m_Vitc[0].m_Valid);
    EXPECT_EQ(g.data.m_Vitc[0].m_Line, 19);
    EXPECT_EQ(g.data.m_Vitc[0].m_Timecode.m_Frames, 6);
    EXPECT_EQ(g.data.m_Vitc[0].m_Timecode.m_Hours, 9);
    EXPECT_TRUE(g.data.m_VidIndex[0].m_Valid);
    EXPECT_EQ(g.data.m_VidIndex[0].m_Data, f.data.m_VidIndex[0].m_Data);
    ASSERT_EQ(g.data.m_TeletextRx.size(), 1u);
    EXPECT_EQ(g.data.m_TeletextRx[0].m_Line, 7);
    EXPECT_EQ(g.data.m_TeletextRx[0].m_Data, text.m_Data);
    ASSERT_EQ(g.data.m_Toc[0].m_VancPackets.size(), 1u);
    EXPECT_EQ(g.data.m_Toc[0].m_VancPackets[0].m_Line, 15);
    EXPECT_EQ(g.data.m_Toc[0].m_VancPackets[0].m_Did, 0x61);

    // Default lines when the configuration names none: 19 and 332 on 625 lines, 11 and 274 on 525.
    for (const auto& [code, first, second] : {std::tuple{89, 19, 332}, std::tuple{88, 11, 274}}) {
        Frame h(code);
        h.row.m_AncEnable = true;
        h.row.m_VideoIndex = {true, 0};
        h.row.m_VideoIndexLines[0] = 0;
        h.row.m_VideoIndexLines[1] = -1;
        MxAncBuildContext c;
        ASSERT_EQ(MxAncBuildContext::Init(c, h.data.m_VidStd, h.row, 0, false), ZQAPI_OK);
        std::vector<std::int32_t> lines[2];
        for (std::size_t i = 0; i < c.m_LineFlags.size(); ++i) {
            if (c.m_LineFlags[i].m_VidIndex1)
                lines[0].push_back(std::int32_t(i + 1));
            if (c.m_LineFlags[i].m_VidIndex2)
                lines[1].push_back(std::int32_t(i + 1));
        }
        EXPECT_EQ(lines[0], std::vector<std::int32_t>{first});
        EXPECT_EQ(lines[1], std::vector<std::int32_t>{second});
    }
}

// ---- What does not fit its line is skipped and counted ----

TEST(MxAncBuilder, ItemsWithoutRoomOnTheirLineAreSkippedAndCounted)
{
    // HD and SD lines shorter than the audio packets due on them: nothing written past the
    // line, the packets counted; the line still ends with its SAV.
    for (const std::int32_t code : {67, 89}) {
        SCOPED_TRACE(code);
        Frame f(code);
        AddAudio(f, {0, 1, 2, 3}, 1920, 51);
        AncBuf hanc;
        MakeHanc(hanc, f.data.m_VidStd, 0, false);
        const auto builder = MxAncBuilder::Create(f.Props());
        MxAncBuildContext context;
        ASSERT_EQ(MxAncBuildContext::BindToFrame(context, f.data, *hanc.b), ZQAPI_OK);
        ASSERT_EQ(builder->PrepareAudio(context), ZQAPI_OK);
        const bool hd = code == 67;
        const std::int32_t room = hd ? 8 + 30 + 4 : 4 + 18 + 4;  // one word short of one packet
        std::vector<std::uint16_t> y(std::size_t(room) + 1, 0xABC), c(std::size_t(room) + 1, 0xABC);
        context.m_Line = 3;
        std::int32_t words = hd ? 2 * room : room;
        ASSERT_EQ(builder->BuildLine(context, y.data(), c.data(), words, false), ZQAPI_OK);
        EXPECT_EQ(context.m_NumSkipped, 1);
        EXPECT_EQ(words, hd ? 2 * room : room);
        const std::vector<std::uint16_t>& audioStream = hd ? c : y;
        EXPECT_EQ(audioStream[std::size_t(room - 1)], f.Props().GetTrsXyzWord(3, 0));
        EXPECT_EQ(audioStream[std::size_t(room)], 0xABC);
        EXPECT_TRUE(PacketsOf(audioStream.data(), 0, room, 3).empty());
    }

    // HD line 10, the payload identifier's line, one word short of its packet: no identifier, the
    // packet counted, the line still closed by its SAV.
    {
        Frame f(67);
        AncBuf hanc;
        MakeHanc(hanc, f.data.m_VidStd, 0, false);
        const auto builder = MxAncBuilder::Create(f.Props());
        MxAncBuildContext context;
        ASSERT_EQ(MxAncBuildContext::BindToFrame(context, f.data, *hanc.b), ZQAPI_OK);
        ASSERT_EQ(builder->PrepareAudio(context), ZQAPI_OK);
        const std::int32_t room = 8 + 10 + 4;
        std::vector<std::uint16_t> y(std::size_t(room) + 1, 0xABC), c(std::size_t(room) + 1, 0xABC);
        context.m_Line = 10;
        std::int32_t words = 2 * room;
        ASSERT_EQ(builder->BuildLine(context, y.data(), c.data(), words, false), ZQAPI_OK);
        EXPECT_EQ(context.m_NumSkipped, 1);
        for (const std::vector<std::uint16_t>* stream : {&y, &c}) {
            EXPECT_EQ((*stream)[std::size_t(room - 1)], f.Props().GetTrsXyzWord(10, 0));
            EXPECT_EQ((*stream)[std::size_t(room)], 0xABC);
            EXPECT_TRUE(PacketsOf(stream->data(), 0, room, 10).empty());
        }
        // With the room, the same line carries it.
        std::vector<std::uint16_t> y2(std::size_t(room) + 2, 0xABC), c2(std::size_t(room) + 2, 0xABC);
        MxAncBuildContext enough;
        ASSERT_EQ(MxAncBuildContext::BindToFrame(enough, f.data, *hanc.b), ZQAPI_OK);
        ASSERT_EQ(builder->PrepareAudio(enough), ZQAPI_OK);
        enough.m_Line = 10;
        words = 2 * (room + 1);
        ASSERT_EQ(builder->BuildLine(enough, y2.data(), c2.data(), words, false), ZQAPI_OK);
        EXPECT_EQ(enough.m_NumSkipped, 0);
        std::size_t identifiers = 0;
        for (const std::vector<std::uint16_t>* stream : {&y2, &c2})
            for (const FoundPacket& p : PacketsOf(stream->data(), 0, room + 1, 10))
                identifiers += p.did == 0x41 ? 1 : 0;
        EXPECT_EQ(identifiers, 1u);
    }

    // SD VBI lines: VITC and video index on a line one word short write nothing and are counted.
    {
        std::vector<std::uint16_t> line(1440, 0xABC);
        MxAncBuildContext build;
        build.m_FrameProps.Init(ZqVideoStandard{89, 0});
        ZqMxVitc vitc;
        vitc.m_Valid = true;
        vitc.m_Timecode.m_Hours = 1;
        vitc.m_Timecode.m_Minutes = vitc.m_Timecode.m_Seconds = vitc.m_Timecode.m_Frames = 2;
        std::uint16_t* cur = line.data();
        ASSERT_EQ(MxSdAncBuilder::WriteVitcLine(build, &cur, line.data() + 1439, vitc), ZQAPI_OK);
        EXPECT_EQ(cur, line.data());
        EXPECT_EQ(build.m_NumSkipped, 1);
        ZqMxVideoIndex index;
        index.m_Data[0] = 0x5A;
        MxSdAncBuilder::WriteVidIndexLine(&cur, line.data() + 1439, index, build);
        EXPECT_EQ(cur, line.data());
        EXPECT_EQ(build.m_NumSkipped, 2);
        std::vector<MxTeletextLine> text(1);
        text[0].m_Line = 12;
        build.m_Line = 12;
        build.m_TeletextIn = &text;
        MxSdAncBuilder::WriteTeletextLine(&cur, line.data() + 1439, build);
        EXPECT_EQ(cur, line.data());
        EXPECT_EQ(build.m_NumSkipped, 3);
        EXPECT_EQ(std::count(line.begin(), line.end(), std::uint16_t(0xABC)), 1440);
    }

    // SD: a teletext line after a packet on the same line has no room and is not drawn.
    Frame g(89);
    g.row.m_AncEnable = true;
    g.row.m_Teletext = {true, 0};
    MxTeletextLine text;
    text.m_Line = 8;
    g.data.m_TeletextTx.push_back(text);
    const std::uint16_t one[1] = {0x101};
    ZqMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 0x01;
    p.m_UserWords = one;
    p.m_DataCount = 1;
    p.m_LineNumber = 8;
    ASSERT_EQ(g.data.m_Toc[0].AddPacket(p, 4, -1, g.data.m_WordStore), ZQAPI_OK);
    AncBuf vanc;
    MakeVanc(vanc, g.data.m_VidStd, 0, 0);
    MxAncBuildContext c2;
    ASSERT_EQ(BuildInto(g, vanc, c2), ZQAPI_OK);
    EXPECT_EQ(c2.m_NumSkipped, 1);
    const std::uint16_t* l8 = vanc.Line(0, 7);
    EXPECT_EQ(l8[3], 0x161);
    for (std::size_t i = 8; i < 1440; ++i)  // fill after the packet, no waveform
        ASSERT_EQ(l8[i], i % 2 ? 0x040 : 0x200) << i;
}

// The encode path sends the frame's teletext only in teletext mode 0 (of a 625-line standard);
// in mode 1 the line comes out as fill.
TEST(MxAncBuilder, TheEncodePathSendsTeletextInModeZeroOnly)
{
    for (const std::int32_t mode : {0, 1}) {
        Frame f(89);
        f.row.m_AncEnable = true;
        f.row.m_Teletext = {true, mode};
        MxTeletextLine text;
        text.m_Line = 7;
        text.m_Data.fill(0xFF);
        f.data.m_TeletextTx.push_back(text);
        AncBuf vanc;
        MakeVanc(vanc, f.data.m_VidStd, 0, 0);
        const auto builder = MxAncBuilder::Create(f.Props());
        MxAncBuildContext build;
        ASSERT_EQ(MxAncBuildContext::Bind(build, f.data, *vanc.b, f.data.m_Toc[0], f.data.m_AudioEntries,
                                          f.data.m_AudioServices, f.data.m_TeletextTx),
                  ZQAPI_OK);
        ASSERT_EQ(builder->Build(build), ZQAPI_OK);
        const std::uint16_t* l7 = vanc.Line(0, 6);
        std::uint16_t highest = 0;
        for (std::size_t i = 1; i < 1440; i += 2)
            highest = std::max(highest, l7[i]);
        if (mode == 0)
            EXPECT_EQ(highest, 620) << "the teletext waveform";
        else
            EXPECT_EQ(highest, 0x040) << "fill only";
    }
}

TEST(MxAncBuilder, SilenceStaysInsideTheChannelsBuffers)
{
    // Channel 2's buffer holds 1000 samples of the 1920 the group carries; channel 3 has none.
    Frame f(67);
    AddAudio(f, {0}, 1920, 61);
    std::vector<std::uint32_t> small(1000, 0xDEADBEEF);
    f.data.m_AudioChannels[1].m_Buffer = small.data();
    f.data.m_AudioChannels[1].m_Capacity = 1000;
    f.data.m_AudioChannels[2].m_Buffer = nullptr;
    f.data.m_AudioChannels[2].m_Capacity = 0;
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    EXPECT_EQ(f.data.m_AudioChannels[1].m_SampleCount, 1000);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0u), 1000);
    EXPECT_EQ(f.data.m_AudioChannels[2].m_SampleCount, 0);
    EXPECT_EQ(f.data.m_AudioChannels[3].m_SampleCount, 1920);
    // Channel 1 still carries all its samples.
    Frame g(67);
    MxAncParseContext parse;
    ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
    EXPECT_EQ(AudioBits(g.data.m_AudioChannels[0]), ToneBits(1920, 61, false));
}

// A 1080i50 frame whose channels hold `held` samples, then one of 1920, into the same build
// context: each frame sends the 1920 its place in the cadence carries (the first ones a channel
// holds, silent words not valid for those it lacks), and the channel-status block goes on over
// every sample sent, so that each frame's blocks start where they should (1920 samples: ten
// whole blocks, the first at sample 0) and every sample carries its place's status bit.
void ExpectStatusBlocksInPlaceAfterAFrameOf(std::int32_t held)
{
    Frame f(67);
    AddAudio(f, {0, 1, 2, 3}, held, 71);
    AncBuf hanc;
    MakeHanc(hanc, f.data.m_VidStd, 0, false);
    MxAncBuildContext context;
    ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
    ZqMxAudioChannelStatus professional;
    ProfessionalStatus(professional);
    const MxAudioStatusWordParser status(&professional);
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::int32_t sent = frame == 0 ? std::min(held, 1920) : 1920;
        if (frame == 1) {
            f.data.m_AudioServices.clear();
            AddAudio(f, {0, 1, 2, 3}, 1920, 81);
            ASSERT_EQ(BuildInto(f, hanc, context), ZQAPI_OK);
        }
        Frame g(67);
        // Every word sent, those not valid too.
        for (int ch = 0; ch < 4; ++ch)
            g.data.m_AudioEntries[std::size_t(ch)].m_KeepInvalid = true;
        MxAncParseContext parse;
        ASSERT_EQ(ParseInto(g, hanc, parse), ZQAPI_OK);
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch + 1));
            const ZqMxAudioChannel& c = g.data.m_AudioChannels[std::size_t(ch)];
            std::vector<std::uint32_t> want = ToneBits(sent, (frame == 0 ? 71 : 81) + std::uint32_t(ch), false);
            want.resize(1920, 0);
            EXPECT_EQ(AudioBits(c), want);
            // Z on the first channel of each pair at every block start, never elsewhere; V on
            // the words the channel lacked only; each word's status bit that of its place.
            std::vector<std::int32_t> z, notValid, wrongStatus;
            for (std::int32_t i = 0; i < c.m_SampleCount; ++i) {
                if ((c.m_Buffer[i] >> 3) & 1)
                    z.push_back(i);
                if ((c.m_Buffer[i] >> 28) & 1)
                    notValid.push_back(i);
                if (int((c.m_Buffer[i] >> 30) & 1) != status.GetBit(i % 192))
                    wrongStatus.push_back(i);
            }
            std::vector<std::int32_t> starts, missing;
            for (std::int32_t i = 0; ch % 2 == 0 && i < 1920; i += 192)
                starts.push_back(i);
            for (std::int32_t i = sent; i < 1920; ++i)
                missing.push_back(i);
            EXPECT_EQ(z, starts);
            EXPECT_EQ(notValid, missing);
            EXPECT_EQ(wrongStatus, std::vector<std::int32_t>{});
        }
    }
}

// Samples beyond the frame's count are not sent: the block goes on from the last one sent.
TEST(MxAncBuilder, SamplesBeyondTheFramesCountLeaveTheStatusBlocksInPlace)
{
    ExpectStatusBlocksInPlaceAfterAFrameOf(1920 + 84);
}

// A frame short of its count still sends the count: the block goes on over the missing samples.
TEST(MxAncBuilder, SamplesShortOfTheFramesCountLeaveTheStatusBlocksInPlace)
{
    ExpectStatusBlocksInPlaceAfterAFrameOf(1920 - 84);
}

// ---- The simulated port's signal ----

TEST(MxAncParser, ReadsTheSimulatedSignal)
{
    using Platform::Devices::SimSdiSignal;
    using Platform::Devices::SimSdiVancPacket;
    // Buffers with a line pitch, and buffers of one run of lines (the DMA engine's).
    for (const auto& [code, oneRun] : {std::pair{67, false}, std::pair{89, false}, std::pair{67, true}, std::pair{89, true}}) {
        SCOPED_TRACE(code);
        SCOPED_TRACE(oneRun ? "one run" : "line pitch");
        std::vector<std::int32_t> tone(48000 * 16);
        std::uint32_t x = 99;
        for (auto& v : tone) {
            x = x * 1103515245u + 12345u;
            v = std::int32_t(x & 0xFFFFFF00u);
        }
        std::vector<SimSdiVancPacket> vancPackets(1);
        vancPackets[0].m_Line = 12;
        vancPackets[0].m_Did = 0x61;
        vancPackets[0].m_Sdid = 0x02;
        vancPackets[0].m_Data = {1, 2, 3, 0xFF, 0x80};
        SimSdiSignal signal;
        std::string error;
        ASSERT_TRUE(signal.Init(code, {}, tone, 16, vancPackets, error)) << error;
        Frame f(code);
        f.row.m_AncEnable = true;
        f.row.m_Anc.m_Enable = true;
        const MxFramePropsSdi& props = f.Props();
        const bool hd = props.IsHd();
        const std::int32_t perLine = props.GetNumSymsPerLine();
        const std::int32_t blanking = props.GetNumHancSyms(true);
        MxAncParseContext hancContext, vancContext;
        const auto parser = MxAncParser::Create(props);
        for (std::int64_t k = 0; k < 2; ++k) {
            std::vector<std::uint16_t> frame;
            signal.Frame(k, frame);
            f.data.ResetForFrame();
            f.data.m_SeqNum = k;
            // The HANC (EAV to SAV) and the first VANC piece, HD words split into Y and C.
            AncBuf hanc, vanc;
            MakeHanc(hanc, f.data.m_VidStd, 0, false);
            MakeVanc(vanc, f.data.m_VidStd, 0, 0);
            if (oneRun) {
                AsOneRun(hanc);
                AsOneRun(vanc);
            }
            for (std::int32_t line = 0; line < props.GetNumLines(); ++line) {
                const std::uint16_t* w = frame.data() + std::int64_t(line) * perLine;
                for (std::int32_t i = 0; i < blanking; ++i) {
                    if (hd)
                        hanc.Line(i % 2 == 0 ? 1 : 0, line)[i / 2] = w[i];
                    else
                        hanc.Line(0, line)[i] = w[i];
                }
                if (line >= vanc.b->m_StartLine - 1 && line < vanc.b->m_StartLine - 1 + vanc.b->m_NumLines) {
                    const std::int32_t v = line - (vanc.b->m_StartLine - 1);
                    for (std::int32_t i = 0; i < props.GetNumVideoSyms(); ++i) {
                        if (hd)
                            vanc.Line(i % 2 == 0 ? 1 : 0, v)[i / 2] = w[blanking + i];
                        else
                            vanc.Line(0, v)[i] = w[blanking + i];
                    }
                }
            }
            ASSERT_EQ(MxAncParseContext::BindToFrame(hancContext, f.data, *hanc.b), ZQAPI_OK);
            ASSERT_EQ(parser->Parse(hancContext), ZQAPI_OK);
            ASSERT_EQ(MxAncParseContext::BindToFrame(vancContext, f.data, *vanc.b), ZQAPI_OK);
            ASSERT_EQ(parser->Parse(vancContext), ZQAPI_OK);
            const std::int64_t start = signal.AudioStart(k);
            for (int ch = 0; ch < 16; ++ch) {
                const ZqMxAudioChannel& c = f.data.m_AudioChannels[std::size_t(ch)];
                ASSERT_EQ(c.m_SampleCount, signal.AudioSamples(k)) << "channel " << ch;
                for (std::int32_t t = 0; t < c.m_SampleCount; ++t) {
                    const std::uint32_t in = std::uint32_t(tone[std::size_t((start + t) * 16 + ch)]);
                    const std::uint32_t got = hd ? (c.m_Buffer[t] >> 4) & 0xFFFFFF : (c.m_Buffer[t] >> 8) & 0xFFFFF;
                    ASSERT_EQ(got, hd ? in >> 8 : in >> 12) << "channel " << ch << " sample " << t;
                }
            }
            std::vector<std::int32_t> ids;
            for (const MxAncTocEntry& e : f.data.m_Toc[0].m_HancPackets)
                if (e.m_Did == 0x41)
                    ids.push_back(e.m_Line);
            EXPECT_EQ(ids.size(), 2u);
            const auto& found = f.data.m_Toc[0].m_VancPackets;
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].m_Line, 12);
            EXPECT_EQ(found[0].m_Did, 0x61);
            EXPECT_EQ(found[0].m_Sdid, 0x02);
            EXPECT_EQ(found[0].m_NumWords, 12);
            EXPECT_EQ(found[0].m_Data[6 + 3] & 0xFF, 0xFF);
            EXPECT_EQ(found[0].m_Stream, hd ? 2 : -1);
        }
    }
}

// ---- Buffers of an independent writer ----

using Entry = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

std::vector<Entry> Recorded(const std::vector<MxAncTocEntry>& list)
{
    std::vector<Entry> out;
    for (const MxAncTocEntry& e : list)
        out.emplace_back(e.m_Line, e.m_Stream, e.m_Did, e.m_Sdid, e.m_NumWords - 7, e.m_HorPos);
    return out;
}

TEST(MxAncParser, PacketsOfAnIndependentWriter)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QV_BINARY_DIR) / ("mxanc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/sdi/st291_writer.py' all 7 '" +
                                dir.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char* layouts[] = {"hd-hanc",         "hd-vanc",         "sd-hanc",         "sd-vanc", "hd-hanc-compact",
                             "hd-vanc-compact", "sd-hanc-compact", "sd-vanc-compact", "3gb-hanc"};
    for (const std::string layout : layouts) {
        {
            SCOPED_TRACE(layout);
            const std::string base = (dir / layout).string();
            std::vector<Entry> expected;
            std::ifstream listing(base + ".txt");
            int line, stream, did, sdid, dc, position;
            while (listing >> line >> stream >> did >> sdid >> dc >> position)
                expected.emplace_back(line, stream, did, sdid, dc, position);
            ASSERT_GT(expected.size(), 10u);

            const bool compact = layout.find("compact") != std::string::npos;
            const bool hanc = layout.find("hanc") != std::string::npos;
            const bool levelB = layout == "3gb-hanc";
            Frame f(levelB ? 57 : layout.rfind("hd", 0) == 0 ? 67 : 89);
            f.row.m_AncEnable = true;
            f.row.m_Anc.m_Enable = true;
            AncBuf buf;
            if (hanc) {
                MakeHanc(buf, f.data.m_VidStd, 0, compact);
            } else if (!compact) {
                MakeVanc(buf, f.data.m_VidStd, 0, 0);
            } else {
                AncBuf source;
                MakeVanc(source, f.data.m_VidStd, 0, 0);
                buf.source = source.b;
                source.b = new MxDataBufAnc();
                ASSERT_EQ(buf.b->InitLike(*buf.source, FormatOf(f.data.m_VidStd), true), ZQAPI_OK);
                Attach(buf);
            }
            for (int s = 0; s < buf.b->m_NumPlanes; ++s) {
                const std::string bytes = QvTest::ReadFileBytes<std::string>(base + "." + std::to_string(s));
                ASSERT_LE(std::int64_t(bytes.size()), std::int64_t(buf.b->m_Planes[s].m_Size));
                if (!compact) {
                    ASSERT_EQ(std::int64_t(bytes.size()), std::int64_t(buf.b->m_Planes[s].m_ValidWords) * 2);
                }
                std::memcpy(buf.Stream(s), bytes.data(), bytes.size());
                buf.b->m_Planes[s].m_ValidWords = std::int32_t(bytes.size() / 2);
            }
            MxAncParseContext parse;
            ASSERT_EQ(ParseInto(f, buf, parse), ZQAPI_OK);
            const auto& list = hanc ? f.data.m_Toc[0].m_HancPackets : f.data.m_Toc[0].m_VancPackets;
            EXPECT_EQ(Recorded(list), expected);
            if (levelB) {
                // Link A's identifier was on an even line: the order is learned and kept for the
                // next frame, which names the links the other way round.
                EXPECT_EQ(parse.m_DetectedLinkOrder, 1);
                EXPECT_EQ(f.data.m_LevelBOrder, 1);
                f.data.ResetForFrame();
                ASSERT_EQ(ParseInto(f, buf, parse), ZQAPI_OK);
                for (Entry& e : expected) {
                    std::int32_t& st = std::get<1>(e);
                    st = st == 2 ? 8 : st == 8 ? 2 : st == 1 ? 4 : 1;
                }
                EXPECT_EQ(Recorded(f.data.m_Toc[0].m_HancPackets), expected);
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// ---- The ADF searches ----

// Every search finds the same flags in words without timing references; the scalar one stops at
// a timing-reference prefix and at the end marker.
TEST(MxAncParser, AdfSearchesAgree)
{
    CpuFeatures features;
    const bool avx2 = DetectCpuFeatures(features).m_HasAvx2;
    std::uint32_t x = 12345;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint16_t> words(std::size_t(3 + round % 97));
        for (auto& w : words) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t r = (x >> 16) % 8;
            w = r == 0 ? 0 : r <= 2 ? 0x3FF : std::uint16_t(0x040 + (x >> 24));  // never 0x3FC-masked
        }
        auto all = [&](MxFindAdfFn find) {
            std::vector<std::ptrdiff_t> at;
            std::uint16_t* cursor = words.data();
            std::uint16_t* const end = words.data() + words.size();
            while (cursor < end) {
                std::uint16_t* before = cursor;
                if (!find(&cursor, end)) {
                    if (cursor == end || cursor == before)
                        break;
                    ++cursor;  // a stop at a prefix: step over its first word
                    continue;
                }
                at.push_back(cursor - words.data());
                cursor += 1;
            }
            return at;
        };
        // Without timing prefixes (no 0x3FF directly followed by 0x000 0x000) the scalar
        // search finds what the vector ones find.
        bool prefix = false;
        for (std::size_t i = 0; i + 2 < words.size(); ++i)
            prefix = prefix || (words[i] == 0x3FF && words[i + 1] == 0 && words[i + 2] == 0);
        for (std::size_t i = 0; i + 3 < words.size(); ++i)
            prefix = prefix || (words[i] == 0x3FF && words[i + 1] == 0x3FF && words[i + 2] == 0x3FF && words[i + 3] == 0x3FF);
        const auto sse2 = all(MxAncFindAdfSse2);
        if (avx2) {
            EXPECT_EQ(all(MxAncFindAdfAvx2), sse2) << round;
        }
        if (!prefix) {
            EXPECT_EQ(all(MxAncFindAdfScalar), sse2) << round;
        }
    }
    // A timing reference, then a flag further on.
    std::vector<std::uint16_t> trs(40, 0x040);
    trs[2] = 0x3FF;
    trs[3] = trs[4] = 0;
    trs[5] = 0x2AC;
    trs[20] = 0;
    trs[21] = trs[22] = 0x3FF;
    std::uint16_t* cursor = trs.data();
    EXPECT_FALSE(MxAncFindAdfScalar(&cursor, trs.data() + trs.size()));
    EXPECT_EQ(cursor, trs.data() + 2);
    cursor = trs.data();
    EXPECT_TRUE(MxAncFindAdfSse2(&cursor, trs.data() + trs.size()));
    EXPECT_EQ(cursor, trs.data() + 20);
    // Four 0x3FF words end a compact buffer.
    std::fill_n(trs.begin() + 2, 4, std::uint16_t(0x3FF));
    cursor = trs.data();
    EXPECT_FALSE(MxAncFindAdfScalar(&cursor, trs.data() + trs.size()));
    EXPECT_EQ(cursor, trs.data() + 2);
}

}  // namespace

}  // namespace MxAncTestLocal
