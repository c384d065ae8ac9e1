// The ancillary actions of the DMA-based engine on frames of a row: the parse of a frame of the
// simulated port's signal (whose encoder shares no code with the parser) gives its VANC packets
// and, after the audio post-processing, its tone with a complete channel status and channel
// pairs as services; the build of a frame's packets and audio is read back by the independent
// ST 291 / ST 299-1 reader (anc_reader.py) and by the parse action; the post-processing's
// block starts, modes, control-packet values and channel-mode codes; failures switch the
// frame's sections off and still signal.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxAncActions.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/matrix/actions/ActionTestFrames.h"
#include "tests/platform/os/ScratchFolder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace MxAncActionsTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using ActionTestFrames::TestCollection;
using ActionTestFrames::TestFrame;
using Platform::Devices::SimSdiSignal;
using Platform::Devices::SimSdiVancPacket;

namespace {

struct ActionRef {
    explicit ActionRef(MxAction* a) : action(a) {}
    ~ActionRef() { MxReleaseAction(action); }
    ActionRef(const ActionRef&) = delete;
    MxAction* action;
};

// A frame of a row with audio (every channel transferred in `mode`) and ANC, with the row's
// common data as the engines make it.
struct RowFrame {
    explicit RowFrame(std::int32_t standard, std::int32_t mode = 0, std::int64_t number = 0)
        : frame(collection, standard)
    {
        row.m_AudioEnable = true;
        row.m_AudioTemplate.m_Enable = true;
        row.m_AudioTemplate.m_Mode = mode;
        row.m_AncEnable = true;
        row.m_Anc = {true, 0};
        row.AddRef();  // the frame's reference, released by the frame
        frame.m_RowConfig = &row;
        data = new MxFrame::CommonData(&frame);
        frame.m_CommonData = data;
        EXPECT_EQ(data->Init(frame, row), ZQAPI_OK);
        frame.m_FrameNumber = number;
        data->ResetForPeriod();
        frame.m_AudioEnabled = true;
        frame.m_AuxEnabled = true;
    }
    ~RowFrame()
    {
        frame.m_CommonData = nullptr;
        data->Release();
    }
    ZqMxAudioChannel& Channel(std::int32_t c) { return frame.m_AudioChannels[std::size_t(c)]; }
    const MxFramePropsSdi& Props() const { return frame.m_VidStd.m_FrameProps; }

    MxRowConfig row;
    TestCollection collection;
    TestFrame frame;
    MxFrame::CommonData* data = nullptr;
};

// An ANC buffer of the frame's 16-bit format (two planes, C and Y, in HD) over the frame's memory.
MxDataBufAnc* NewAncBuffer(RowFrame& f, bool hanc, std::size_t vancPiece = 0)
{
    auto* buf = new MxDataBufAnc();
    const MxVidStdPropsSdi& vs = f.frame.m_VidStd;
    const std::int32_t format = f.Props().IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
    ZQAPI_RESULT r = ZQAPI_E_INTERNAL;
    if (hanc) {
        r = buf->InitHanc(vs.GetHancProps(format), 0);
    } else {
        const std::vector<ZqMxVancProps> pieces = vs.GetVancProps(format);
        if (vancPiece < pieces.size())
            r = buf->InitVanc(pieces[vancPiece], 0);
    }
    EXPECT_EQ(r, ZQAPI_OK);
    EXPECT_EQ(buf->Allocate(f.frame), ZQAPI_OK);
    return buf;
}

// Word i of stream s (HD: 0 Y, 1 C) of the buffer's line index l.
std::uint16_t& Word(MxDataBufAnc& b, int s, std::int32_t l, std::int32_t i)
{
    return reinterpret_cast<std::uint16_t*>(b.m_Planes[s].m_Data)[std::int64_t(l) * (b.m_Planes[s].m_LineBytes / 2) + i];
}

// Copies the HD frame's words of the buffer's lines into its two streams: the horizontal
// blanking of every line, or the active part of the VANC lines.
void FillFromFrame(MxDataBufAnc& b, const std::vector<std::uint16_t>& frame, const MxFramePropsSdi& p, bool hanc)
{
    const std::int32_t perLine = p.GetNumSymsPerLine(), blank = p.GetNumHancSyms(true);
    const std::int32_t words = b.m_Planes[0].m_LineBytes / 2;
    for (std::int32_t l = 0; l < b.m_NumLines; ++l) {
        const std::size_t at = std::size_t(b.m_StartLine - 1 + l) * perLine + (hanc ? 0 : blank);
        for (int s = 0; s < 2; ++s)
            for (std::int32_t i = 0; i < words; ++i)
                Word(b, s, l, i) = frame[at + 2 * std::size_t(i) + std::size_t(1 - s)];
    }
}

// Status byte b of the encoder's block as this tree keeps it (the first bit of a byte in bit 7).
std::array<std::uint8_t, 24> SignalStatus(bool hd)
{
    std::uint8_t lsbFirst[24];
    Platform::Devices::SimSdiChannelStatusBytes(hd, lsbFirst);
    std::array<std::uint8_t, 24> out{};
    for (int i = 0; i < 24; ++i)
        for (int k = 0; k < 8; ++k)
            if ((lsbFirst[i] >> k) & 1)
                out[std::size_t(i)] |= std::uint8_t(0x80 >> k);
    return out;
}

// Four channels of pseudo-random samples, audio in bits 8-31.
std::vector<std::int32_t> Tone(std::size_t times)
{
    std::vector<std::int32_t> t(times * 4);
    std::uint32_t x = 12345;
    for (auto& v : t) {
        x = x * 1664525u + 1013904223u;
        v = std::int32_t(x & 0xFFFFFF00u);
    }
    return t;
}

ZqMxAncPacket Packet(std::int32_t did, std::int32_t sdid, const std::vector<std::uint16_t>& user, std::int32_t line)
{
    ZqMxAncPacket p;
    p.m_Did = did;
    p.m_Sdid = sdid;
    p.m_DataCount = std::int32_t(user.size());
    p.m_UserWords = user.data();
    p.m_LineNumber = line;
    return p;
}

std::vector<SimSdiVancPacket> VancPackets()
{
    return {{13, 0x61, 0x01, {1, 2, 3, 250}}, {13, 0x45, 0x04, {9, 8}}, {575, 0x62, 0x02, {0x55, 0xAA, 0, 7, 7}}};
}

// What the port does on output: the checksum of every packet of a line of C and Y words
// interleaved (each packet lies in one stream).
void FillChecksums(std::uint16_t* line, std::int32_t words)
{
    for (int s = 0; s < 2; ++s)
        for (std::int32_t i = s; i + 12 < words;) {
            const auto at = [&](std::int32_t k) { return line[i + 2 * k]; };
            if ((at(0) & 0x3FC) == 0 && (at(1) & 0x3FC) == 0x3FC && (at(2) & 0x3FC) == 0x3FC) {
                const std::int32_t dc = at(5) & 0xFF;
                if (i + 2 * (6 + dc) >= words)
                    break;
                std::uint32_t sum = 0;
                for (std::int32_t k = 3; k < 6 + dc; ++k)
                    sum += at(k) & 0x1FF;
                sum &= 0x1FF;
                line[i + 2 * (6 + dc)] = std::uint16_t(sum | ((~sum >> 8) & 1) << 9);
                i += 2 * (7 + dc);
            } else {
                i += 2;
            }
        }
}

struct Found {
    std::int32_t line, did, sdid;
    std::vector<std::uint16_t> user;
    bool operator==(const Found&) const = default;
};

std::vector<Found> Listed(const std::vector<MxAncTocEntry>& list, std::int32_t did)
{
    std::vector<Found> out;
    for (const MxAncTocEntry& e : list)
        if (did < 0 || e.m_Did == did) {
            std::vector<std::uint16_t> user;
            for (std::int32_t i = 6; i < e.m_NumWords - 1; ++i)
                user.push_back(std::uint16_t(e.m_Data[i] & 0xFF));
            out.push_back({e.m_Line, e.m_Did, e.m_Sdid, user});
        }
    return out;
}

}  // namespace

// Frame 3 of a 1080i50 signal with a four-channel tone and three VANC packets: the HANC and VANC
// parse actions list the packets (and the ST 352 identifier on lines 10 and 572); after the audio
// post-processing the channels hold the tone's samples of that frame in bits 8-31 with the
// encoder's complete channel status, and two channel pairs are the services.
TEST(MxAncActions, ParseAndAudioPostProcessingGiveTheSignalsPacketsAndTone)
{
    const std::vector<std::int32_t> tone = Tone(48000);
    SimSdiSignal signal;
    std::string error;
    ASSERT_TRUE(signal.Init(67, {}, tone, 4, VancPackets(), error)) << error;
    const std::int64_t k = 3;
    std::vector<std::uint16_t> words;
    signal.Frame(k, words);

    RowFrame f(67, 0, k);
    MxAncLinkContexts contexts;
    MxDataBufAnc* hanc = NewAncBuffer(f, true);
    MxDataBufAnc* vanc1 = NewAncBuffer(f, false, 0);
    MxDataBufAnc* vanc2 = NewAncBuffer(f, false, 2);
    FillFromFrame(*hanc, words, f.Props(), true);
    FillFromFrame(*vanc1, words, f.Props(), false);
    FillFromFrame(*vanc2, words, f.Props(), false);
    ASSERT_LE(vanc1->m_StartLine, 13);
    ASSERT_LE(vanc2->m_StartLine, 575);
    ActionRef hancDec(new MxActionAncDec(f.frame, &contexts));
    ActionRef vanc1Dec(new MxActionAncDec(f.frame, &contexts));
    ActionRef vanc2Dec(new MxActionAncDec(f.frame, &contexts));
    ActionRef audio(new MxActionAudioPostProc(&contexts));
    hancDec.action->SetBufAndUse(hanc);
    vanc1Dec.action->SetBufAndUse(vanc1);
    vanc2Dec.action->SetBufAndUse(vanc2);
    for (MxDataBufAnc* b : {hanc, vanc1, vanc2})
        b->Release();
    audio.action->m_Prerequisites = {hancDec.action, vanc1Dec.action, vanc2Dec.action};
    const std::vector<MxAction*> all{hancDec.action, vanc1Dec.action, vanc2Dec.action, audio.action};
    for (MxAction* a : all)
        EXPECT_EQ(a->RunAfterPrerequisites(f.frame), ZQAPI_OK);
    for (MxAction* a : all) {
        EXPECT_EQ(a->m_Result, ZQAPI_OK);
        EXPECT_EQ(a->WaitDone(0), ZQAPI_OK);
    }
    EXPECT_TRUE(f.frame.m_AudioEnabled);
    EXPECT_TRUE(f.frame.m_AuxEnabled);

    const MxAncToc& toc = f.data->m_Anc.m_Toc[0];
    std::vector<Found> want;
    for (const SimSdiVancPacket& p : VancPackets())
        want.push_back({p.m_Line, p.m_Did, p.m_Sdid, std::vector<std::uint16_t>(p.m_Data.begin(), p.m_Data.end())});
    EXPECT_EQ(Listed(toc.m_VancPackets, -1), want);
    std::vector<std::int32_t> idLines;
    for (const Found& p : Listed(toc.m_HancPackets, 0x41))
        idLines.push_back(p.line);
    EXPECT_EQ(idLines, (std::vector<std::int32_t>{10, 572}));

    const std::int32_t samples = signal.AudioSamples(k);
    const std::int64_t start = signal.AudioStart(k);
    ASSERT_EQ(samples, 1920);
    const std::array<std::uint8_t, 24> status = SignalStatus(true);
    for (std::int32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const ZqMxAudioChannel& ch = f.Channel(c);
        ASSERT_EQ(ch.m_SampleCount, samples);
        for (std::int32_t j = 0; j < samples; ++j)
            ASSERT_EQ(ch.m_Buffer[j], std::uint32_t(tone[std::size_t(start + j) % (tone.size() / 4) * 4 + std::size_t(c)]))
                << j;
        EXPECT_TRUE(ch.m_Status.m_Valid);
        EXPECT_EQ(ch.m_Status.m_StatusBytes, status);
        EXPECT_EQ(ch.m_Reserved1, c / 2);
    }
    for (std::int32_t s = 0; s < 2; ++s) {
        const ZqMxAudioService& service = f.frame.m_AudioServices[std::size_t(s)];
        EXPECT_TRUE(service.m_Valid);
        EXPECT_EQ(service.m_Channels, (std::vector<std::int32_t>{2 * s, 2 * s + 1}));
        EXPECT_EQ(service.m_ChannelMode, 2);
        EXPECT_EQ(service.m_SampleRate, 48000);
        EXPECT_EQ(service.m_WordLength, 24);
        EXPECT_FALSE(service.m_Data);
        EXPECT_EQ(service.m_NumSamples, 2 * samples);
        EXPECT_EQ(service.m_CadencePhase, 1);
    }
    // Channels the signal does not carry belong to no service.
    EXPECT_EQ(f.Channel(4).m_Reserved1, -1);
    EXPECT_EQ(f.Channel(15).m_Reserved1, -1);
}

// The build action's HANC, read by a reader written from the published rules alone, carries the
// frame's samples of both audio groups; its VANC parses back into the packets the frame was given,
// sorted by line.
TEST(MxAncActions, BuildIsReadBackByTheIndependentReaderAndTheParser)
{
    RowFrame f(67, 0, 0);
    MxAncLinkContexts contexts;
    const std::int32_t samples = 1920;
    const std::vector<std::int32_t> tone = Tone(samples * 2);  // two groups of four channels
    MxFrameData& data = f.data->m_Anc;
    for (std::int32_t c = 0; c < 8; ++c) {
        ZqMxAudioChannel& ch = f.Channel(c);
        ASSERT_GE(ch.m_Capacity, samples);
        for (std::int32_t j = 0; j < samples; ++j)
            ch.m_Buffer[j] = std::uint32_t(tone[std::size_t(j) * 8 + std::size_t(c)]);
        ch.m_SampleCount = samples;
        ch.m_HasData = true;
        // Professional, PCM, 48 kHz, 24-bit words, with its CRC.
        ch.m_Status.m_StatusBytes.fill(0);
        ch.m_Status.m_StatusBytes[0] = 0x81;
        ch.m_Status.m_StatusBytes[2] = 0x34;
        ch.m_Status.m_StatusBytes[23] = MxCrc8(ch.m_Status.m_StatusBytes.data(), 23);
        ch.m_Status.m_Valid = true;
    }
    data.m_AudioServices.clear();
    for (std::int32_t g = 0; g < 2; ++g) {
        MxAudioServiceInfo service;
        service.m_Enabled = true;
        service.m_Channels = {4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3};
        data.m_AudioServices.push_back(service);
    }
    // Added out of line order: the build sorts them.
    const std::vector<std::uint16_t> a{1, 2, 3}, b{0xAB}, c{7, 7, 7, 7};
    ASSERT_EQ(f.frame.AddAncPacket(Packet(0x61, 0x02, c, 16), 4, 2, 0),
              ZQAPI_OK);
    ASSERT_EQ(f.frame.AddAncPacket(Packet(0x61, 0x01, a, 12), 4, 2, 0),
              ZQAPI_OK);
    ASSERT_EQ(f.frame.AddAncPacket(Packet(0x45, 0x09, b, 12), 4, 2, 0),
              ZQAPI_OK);

    MxDataBufAnc* hanc = NewAncBuffer(f, true);
    MxDataBufAnc* vanc = NewAncBuffer(f, false);
    ActionRef hancEnc(new MxActionAncEnc(f.frame, &contexts));
    ActionRef vancEnc(new MxActionAncEnc(f.frame, &contexts));
    hancEnc.action->SetBuf(hanc);
    vancEnc.action->SetBuf(vanc);
    EXPECT_EQ(hancEnc.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
    EXPECT_EQ(vancEnc.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
    EXPECT_EQ(hancEnc.action->m_Result, ZQAPI_OK);
    EXPECT_EQ(vancEnc.action->m_Result, ZQAPI_OK);

    // The HANC as the reader takes it: line after line, C and Y interleaved.
    PlatformTest::ScratchFolder scratch;
    const std::string pcmPath = (scratch / "pcm").string(), hancPath = (scratch / "hanc").string();
    {
        std::ofstream pcm(pcmPath, std::ios::binary);
        pcm.write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 4));
        std::ofstream out(hancPath, std::ios::binary);
        const std::int32_t words = hanc->m_Planes[0].m_LineBytes / 2;
        ASSERT_EQ(words, 720);
        std::vector<std::uint16_t> line(std::size_t(words) * 2);
        for (std::int32_t l = 0; l < hanc->m_NumLines; ++l) {
            for (std::int32_t i = 0; i < words; ++i)
                for (int s = 0; s < 2; ++s)
                    line[2 * std::size_t(i) + std::size_t(1 - s)] = Word(*hanc, s, l, i);
            FillChecksums(line.data(), std::int32_t(line.size()));
            out.write(reinterpret_cast<const char*>(line.data()), std::streamsize(line.size() * 2));
        }
    }
    const std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 1080i50 0 2 15 '" +
                                pcmPath + "' '" + hancPath + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, p) != nullptr)
            output += chunk;
        status = ::pclose(p);
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.rfind("ok 1080i50", 0), 0u) << output;

    // The VANC through the parse action of a frame of its own.
    RowFrame g(67, 0, 0);
    MxAncLinkContexts parse;
    MxDataBufAnc* copy = NewAncBuffer(g, false);
    for (int s = 0; s < 2; ++s)
        std::memcpy(copy->m_Planes[s].m_Data, vanc->m_Planes[s].m_Data, std::size_t(vanc->GetPlaneSize(s)));
    MxDataBufAnc* copyHanc = NewAncBuffer(g, true);
    for (int s = 0; s < 2; ++s)
        std::memcpy(copyHanc->m_Planes[s].m_Data, hanc->m_Planes[s].m_Data, std::size_t(hanc->GetPlaneSize(s)));
    ActionRef dec(new MxActionAncDec(g.frame, &parse));
    ActionRef decHanc(new MxActionAncDec(g.frame, &parse));
    ActionRef audio(new MxActionAudioPostProc(&parse));
    dec.action->SetBufAndUse(copy);
    decHanc.action->SetBufAndUse(copyHanc);
    for (MxDataBufAnc* buf : {copy, copyHanc, hanc, vanc})
        buf->Release();
    for (MxAction* action : {dec.action, decHanc.action, audio.action}) {
        EXPECT_EQ(action->RunAfterPrerequisites(g.frame), ZQAPI_OK);
        EXPECT_EQ(action->m_Result, ZQAPI_OK);
    }
    const std::vector<Found> want{{12, 0x61, 0x01, a}, {12, 0x45, 0x09, b}, {16, 0x61, 0x02, c}};
    EXPECT_EQ(Listed(g.data->m_Anc.m_Toc[0].m_VancPackets, -1), want);
    // The identifiers are the port's to insert.
    EXPECT_TRUE(Listed(g.data->m_Anc.m_Toc[0].m_HancPackets, 0x41).empty());
    for (std::int32_t ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(g.Channel(ch).m_SampleCount, samples);
        for (std::int32_t j = 0; j < samples; ++j)
            ASSERT_EQ(g.Channel(ch).m_Buffer[j], std::uint32_t(tone[std::size_t(j) * 8 + std::size_t(ch)])) << j;
    }
    EXPECT_TRUE(g.frame.m_AudioServices[3].m_Valid);
    EXPECT_EQ(g.frame.m_AudioServices[3].m_Channels, (std::vector<std::int32_t>{6, 7}));
}

}  // namespace MxAncActionsTestLocal

namespace MxAncActionsTestLocal {

namespace {

// 192 sample words carrying a status block from sample `from` (block start there when `start`),
// audio value 0x1230 in bits 4-27.
std::vector<std::uint32_t> Block(const std::array<std::uint8_t, 24>& status, std::int32_t count, std::int32_t from,
                                 bool start)
{
    std::vector<std::uint32_t> w(std::size_t(count), 0x12300u);
    for (std::int32_t j = from; j < count && j - from < 192; ++j) {
        const std::int32_t k = j - from;
        if ((status[std::size_t(k / 8)] >> (7 - k % 8)) & 1)
            w[std::size_t(j)] |= 1u << 30;
    }
    if (start && from < count)
        w[std::size_t(from)] |= 8u;
    return w;
}

void Put(RowFrame& f, std::int32_t c, const std::vector<std::uint32_t>& words)
{
    ZqMxAudioChannel& ch = f.Channel(c);
    std::copy(words.begin(), words.end(), ch.m_Buffer);
    ch.m_SampleCount = std::int32_t(words.size());
    ch.m_HasData = true;
}

std::array<std::uint8_t, 24> Status(std::uint8_t byte0, std::uint8_t byte1)
{
    std::array<std::uint8_t, 24> s{};
    s[0] = byte0;
    s[1] = byte1;
    s[2] = 0x34;
    return s;
}

}  // namespace

// The channel-mode code of a complete status sets the service's mode and size; a data channel is
// emptied in mode 0 and kept (shifted) in mode 2, and its word length is -1.
TEST(MxAudioPostProc, ChannelModeCodesAndDataChannels)
{
    struct Case {
        std::uint8_t byte1;
        std::int32_t mode;
        std::vector<std::int32_t> first;
    };
    const Case cases[] = {{0x00, 2, {0, 1}}, {0x30, 2, {0, 1}}, {0x20, 1, {0}},
                          {0x70, 1, {0}},    {0x40, 3, {0, 1}}, {0x90, 3, {0, 1}},
                          {0x50, 0, {0}},    {0xF0, 0, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte1));
        RowFrame f(67);
        for (std::int32_t ch = 0; ch < 2; ++ch)
            Put(f, ch, Block(Status(0x81, c.byte1), 400, 10, true));
        ActionRef audio(new MxActionAudioPostProc());
        EXPECT_EQ(audio.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
        const ZqMxAudioService& s = f.frame.m_AudioServices[0];
        EXPECT_TRUE(s.m_Valid);
        EXPECT_EQ(s.m_ChannelMode, c.mode);
        EXPECT_EQ(s.m_Channels, c.first);
        EXPECT_EQ(s.m_WordLength, 24);
        EXPECT_EQ(f.Channel(0).m_Buffer[0], 0x123000u);
    }
    for (const std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        RowFrame f(67, mode);
        const std::vector<std::uint32_t> words = Block(Status(0xC1, 0x00), 400, 0, true);  // not PCM
        Put(f, 0, words);
        Put(f, 1, words);
        ActionRef audio(new MxActionAudioPostProc());
        EXPECT_EQ(audio.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
        EXPECT_EQ(f.Channel(0).m_SampleCount, mode == 0 ? 0 : 400);
        EXPECT_EQ(f.Channel(0).m_Buffer[1], mode == 2 ? 0x123000u : words[1]);
        EXPECT_TRUE(f.frame.m_AudioServices[0].m_Data);
        EXPECT_EQ(f.frame.m_AudioServices[0].m_WordLength, -1);
    }
}

// A block cut by the frame's end is not complete (the defaults stand: 48 kHz, 24 bits in HD, 20
// in SD); the odd channel without its own block start takes the even one's on HD timing only; a
// control packet seen gives its rate, its active channels and its audio frame as the phase.
TEST(MxAudioPostProc, BlockStartsDefaultsAndControlPackets)
{
    const std::array<std::uint8_t, 24> status = Status(0x81, 0x00);
    for (const std::int32_t standard : {67, 89}) {
        SCOPED_TRACE(standard);
        const bool hd = standard == 67;
        RowFrame f(standard);
        Put(f, 0, Block(status, 300, 5, true));
        Put(f, 1, Block(status, 300, 5, false));
        Put(f, 2, Block(status, 150, 100, true));  // 50 bits in this frame
        Put(f, 3, Block(status, 150, 100, true));
        ActionRef audio(new MxActionAudioPostProc());
        EXPECT_EQ(audio.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
        EXPECT_TRUE(f.Channel(0).m_Status.m_Valid);
        EXPECT_EQ(f.Channel(0).m_Status.m_StatusBytes, status);
        EXPECT_FALSE(f.Channel(2).m_Status.m_Valid);
        EXPECT_EQ(f.frame.m_AudioServices[1].m_SampleRate, 48000);
        EXPECT_EQ(f.frame.m_AudioServices[1].m_WordLength, hd ? 24 : 20);
        EXPECT_EQ(f.frame.m_AudioServices[1].m_Channels, (std::vector<std::int32_t>{2, 3}));
        // HD: the odd channel without a block start of its own takes its partner's; SD waits for its own.
        EXPECT_EQ(f.Channel(1).m_Status.m_Valid, hd);
    }
    // Control packet of group 1: 44.1 kHz, one active channel, audio frame 3 of five (525 lines).
    RowFrame f(88);
    MxAncLinkContexts contexts;
    MxAudioGroupParseState group;
    group.m_ControlSeen = true;
    group.m_SampleRate = 44100;
    group.m_ActiveChannels = 0x1;
    group.m_AudioFrame = 3;
    contexts.m_Parse[0].m_Groups = {group};
    Put(f, 0, std::vector<std::uint32_t>(100, 0x100u));
    Put(f, 1, std::vector<std::uint32_t>(100, 0x100u));
    ActionRef audio(new MxActionAudioPostProc(&contexts));
    EXPECT_EQ(audio.action->RunAfterPrerequisites(f.frame), ZQAPI_OK);
    for (std::int32_t s = 0; s < 2; ++s) {
        const ZqMxAudioService& service = f.frame.m_AudioServices[std::size_t(s)];
        EXPECT_TRUE(service.m_Valid);
        EXPECT_EQ(service.m_Channels, std::vector<std::int32_t>{s});
        EXPECT_EQ(service.m_ChannelMode, 1);
        EXPECT_EQ(service.m_SampleRate, 44100);
        EXPECT_EQ(service.m_CadencePhase, 3);
    }
}

// Failed prerequisites: the sections go off, the failure is stored, every action signals and
// nothing is parsed or built; a frame whose row configuration is not a row's own copy is an
// internal error; a buffer in a format the parser does not read is a logged parse error.
TEST(MxAncActions, FailuresSwitchSectionsOffAndSignal)
{
    RowFrame f(67);
    MxAncLinkContexts contexts;
    MxDataBufAnc* hanc = NewAncBuffer(f, true);
    ActionRef dec(new MxActionAncDec(f.frame, &contexts));
    ActionRef enc(new MxActionAncEnc(f.frame, &contexts));
    ActionRef audio(new MxActionAudioPostProc(&contexts));
    dec.action->SetBufAndUse(hanc);
    enc.action->SetBuf(hanc);
    hanc->Release();

    EXPECT_EQ(dec.action->Execute(f.frame, false), ZQAPI_OK);
    EXPECT_EQ(dec.action->m_Result, ZQAPI_E_INVALID_BUF);
    EXPECT_FALSE(f.frame.m_AudioEnabled);
    EXPECT_FALSE(f.frame.m_AuxEnabled);
    f.frame.m_AudioEnabled = f.frame.m_AuxEnabled = true;
    EXPECT_EQ(audio.action->Execute(f.frame, false), ZQAPI_OK);
    EXPECT_EQ(audio.action->m_Result, ZQAPI_E_INVALID_BUF);
    EXPECT_FALSE(f.frame.m_AudioEnabled);
    EXPECT_TRUE(f.frame.m_AuxEnabled);
    EXPECT_EQ(enc.action->Execute(f.frame, false), ZQAPI_OK);
    EXPECT_EQ(enc.action->m_Result, ZQAPI_E_INTERNAL);
    for (MxAction* a : {dec.action, enc.action, audio.action})
        EXPECT_EQ(a->WaitDone(0), ZQAPI_OK);
    EXPECT_TRUE(f.data->m_Anc.m_Toc[0].m_HancPackets.empty());

    // A plain configuration where the row's copy belongs.
    ZqMxRowConfig plain;
    const ZqMxRowConfig* own = f.data->m_Anc.m_RowConfig;
    f.data->m_Anc.m_RowConfig = &plain;
    f.frame.m_AudioEnabled = f.frame.m_AuxEnabled = true;
    dec.action->ResetDone();
    EXPECT_EQ(dec.action->Execute(f.frame, true), ZQAPI_OK);
    EXPECT_EQ(dec.action->m_Result, ZQAPI_E_INTERNAL);
    // No parse error: the sections stay as they were.
    EXPECT_TRUE(f.frame.m_AudioEnabled);
    EXPECT_TRUE(f.frame.m_AuxEnabled);
    EXPECT_EQ(dec.action->WaitDone(0), ZQAPI_OK);
    enc.action->ResetDone();
    EXPECT_EQ(enc.action->Execute(f.frame, true), ZQAPI_E_INTERNAL);
    EXPECT_EQ(enc.action->WaitDone(0), ZQAPI_OK);
    f.data->m_Anc.m_RowConfig = own;

    // A 10-bit packed area is not the parser's: a parse error.
    auto* packed = new MxDataBufAnc();
    ASSERT_EQ(packed->InitHanc(f.frame.m_VidStd.GetHancProps(MX_PXFMT_UYVY10), 0), ZQAPI_OK);
    ASSERT_EQ(packed->Allocate(f.frame), ZQAPI_OK);
    ActionRef bad(new MxActionAncDec(f.frame, &contexts));
    bad.action->SetBufAndUse(packed);
    packed->Release();
    f.frame.m_AudioEnabled = f.frame.m_AuxEnabled = true;
    EXPECT_EQ(bad.action->Execute(f.frame, true), ZQAPI_OK);
    EXPECT_TRUE(ZqFailed(bad.action->m_Result));
    EXPECT_FALSE(f.frame.m_AudioEnabled);
    EXPECT_FALSE(f.frame.m_AuxEnabled);
    EXPECT_EQ(bad.action->m_Type, MxAction::kAncDec);
    EXPECT_EQ(audio.action->m_Type, MxAction::kAudioPostProc);
    EXPECT_EQ(enc.action->m_Type, MxAction::kAncEnc);
}

}  // namespace MxAncActionsTestLocal
