// qv-zqapi anc mx-embed STD FRAME MASK < PCM > HANC
//     the matrix builder's HANC of link 0 of frame FRAME (its audio frame in the rate's cadence) of
//     code STD, with the channels of MASK (bit n: channel n of the link) embedded, each with a
//     professional 48 kHz status (24-bit in HD, 20-bit in SD) and no ST 352 packet (left to the
//     hardware, as the DMA output path leaves it). The input holds, sample time after
//     sample time, the MASK's channels in increasing order, each a 32-bit little-endian word with
//     the audio in bits 8 to 31, as many sample times as the frame's cadence entry. The output is
//     written as "anc embed" writes it: 16-bit little-endian words, line after line from the EAV
//     to the SAV, HD lines alternating C and Y words, C first; packet checksums are filled in as
//     the hardware fills them.
// qv-zqapi anc mx-deembed STD < HANC > PCM
//     the audio of such a HANC through the matrix parser: the channels that carry valid samples,
//     in increasing order, in the same layout.
// qv-zqapi vbi vitc write 525|625 HH:MM:SS:FF    (HH:MM:SS;FF: drop frame)
// qv-zqapi vbi vitc read 525|625
//     one SD VANC line (1,440 16-bit little-endian words, chroma first) with the time code drawn
//     as VITC, and the time code read from such a line, printed in the same form.
// qv-zqapi vbi teletext write|read LINE
//     42-byte teletext packets (after the clock run-in and framing code) drawn on 625-line VANC
//     lines numbered LINE, one line a packet, and the packets read from such lines.
// qv-zqapi vbi index write|read
//     the 90 bytes of a video-index line, drawn and read.
// qv-zqapi vbi line21 write B0 B1
// qv-zqapi vbi line21 read
//     a 720-sample 8-bit luma line with the caption pair B0 B1 drawn on it (bytes as transmitted,
//     parity bit included), and the pair read from such a line, printed "0x14 0x2c".
// qv-zqapi vbi wss write BITS COUNT
// qv-zqapi vbi wss read
//     the same with COUNT wide-screen-signalling bits (bit 0 sent first), read back and printed
//     "0x0008 0x4" (bits, count). A read that finds no signal prints "none" and ends with 1.

#include "tools/zqapi/ZqapiSdi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/sdi/MxAncBuilder.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxFrameData.h"

using namespace Zqapi;

namespace ZqapiTool {

namespace {

constexpr std::size_t kMxMaxInput = 64u << 20;
constexpr std::int32_t kMxChannelCapacity = 4096;

int MxUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi anc mx-embed STD FRAME MASK < PCM > HANC\n"
                         "       qv-zqapi anc mx-deembed STD < HANC > PCM\n"
                         "       qv-zqapi vbi vitc write 525|625 HH:MM:SS:FF (HH:MM:SS;FF drop frame)\n"
                         "       qv-zqapi vbi vitc read 525|625 < LINE\n"
                         "       qv-zqapi vbi teletext write|read LINE\n"
                         "       qv-zqapi vbi index write|read\n"
                         "       qv-zqapi vbi line21 write B0 B1 | line21 read < LINE\n"
                         "       qv-zqapi vbi wss write BITS COUNT | wss read < LINE\n");
    return 2;
}

bool MxReadStdin(std::vector<std::uint8_t>& data)
{
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (data.size() + n > kMxMaxInput)
            return false;
        data.insert(data.end(), buffer, buffer + n);
    }
    return true;
}

bool MxParseInt(const char* text, long long lo, long long hi, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0 && out >= lo && out <= hi;
}

bool MxStandardOf(const char* code, MxVidStdPropsSdi& vs)
{
    long long c = 0;
    if (!MxParseInt(code, 50, 89, c) || !vs.Init(ZqVideoStandard{std::int32_t(c), 0}, -1) || vs.Is4k()) {
        std::fprintf(stderr, "a video standard is a code 50 to 89 (not a 2160-line one)\n");
        return false;
    }
    return true;
}

void WriteWords(const std::vector<std::uint16_t>& words)
{
    std::vector<std::uint8_t> bytes(words.size() * 2);
    std::uint8_t* b = bytes.data();
    const std::uint16_t* w = words.data();
    for (std::size_t i = 0, n = words.size(); i < n; ++i, b += 2) {
        b[0] = std::uint8_t(w[i]);
        b[1] = std::uint8_t(w[i] >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::vector<std::uint16_t> MxToWords(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> words(bytes.size() / 2);
    const std::uint8_t* b = bytes.data();
    std::uint16_t* w = words.data();
    for (std::size_t i = 0, n = words.size(); i < n; ++i, b += 2)
        w[i] = std::uint16_t(b[0] | b[1] << 8);
    return words;
}

// The frame's HANC buffer of link 0 with memory of its own.
struct HancBuffer {
    MxDataBufAnc* m_Buf = new MxDataBufAnc();
    std::vector<std::uint8_t> m_Memory;
    ~HancBuffer() { m_Buf->Release(); }

    bool Init(const MxVidStdPropsSdi& vs)
    {
        const std::int32_t format = vs.m_FrameProps.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
        if (ZqFailed(m_Buf->InitHanc(vs.GetHancProps(format), 0)))
            return false;
        m_Memory.assign(std::size_t(m_Buf->m_RequiredSize), 0);
        return ZqSuccess(m_Buf->AttachMemory(m_Memory.data(), std::int64_t(m_Memory.size())));
    }
    std::uint16_t* Stream(int s) const { return reinterpret_cast<std::uint16_t*>(m_Buf->m_Planes[s].m_Data); }
    std::int32_t LineWords() const { return m_Buf->m_Planes[0].m_LineBytes / 2; }
};

// What the hardware does on output: every packet's checksum word.
void FillChecksums(std::uint16_t* line, std::int32_t words)
{
    for (std::int32_t i = 0; i + 7 <= words;) {
        if (MxAncIs000(line[i]) && MxAncIs3FF(line[i + 1]) && MxAncIs3FF(line[i + 2])) {
            const std::int32_t dc = line[i + 5] & 0xFF;
            if (i + 7 + dc > words)
                return;
            line[i + 6 + dc] = MxAncChecksum(line + i + 3, dc + 3);
            i += 7 + dc;
        } else {
            ++i;
        }
    }
}

int MxEmbed(char** a)
{
    MxVidStdPropsSdi vs;
    long long frameNumber = 0, mask = 0;
    if (!MxStandardOf(a[0], vs))
        return 2;
    const MxFramePropsSdi& props = vs.m_FrameProps;
    const long long allChannels = (1ll << props.m_MaxAudioChannels) - 1;
    if (!MxParseInt(a[1], 0, 1ll << 40, frameNumber) || !MxParseInt(a[2], 1, allChannels, mask))
        return MxUsage();
    std::vector<std::uint8_t> pcm;
    if (!MxReadStdin(pcm))
        return MxUsage();
    const auto& cadence = props.m_AudioCadence;
    const std::int32_t n = cadence[std::size_t(frameNumber % std::int64_t(cadence.size()))].m_NumSamples;
    std::vector<std::int32_t> channels;
    for (std::int32_t k = 0; k < props.m_MaxAudioChannels; ++k)
        if ((mask >> k) & 1)
            channels.push_back(k);
    const std::size_t timeBytes = 4 * channels.size();
    if (pcm.size() != timeBytes * std::size_t(n)) {
        std::fprintf(stderr, "frame %lld takes %d sample times of %zu bytes, not %zu bytes\n", frameNumber, n, timeBytes,
                     pcm.size());
        return 1;
    }

    MxRowConfig row;
    row.m_AudioEnable = true;
    MxFrameData frame;
    frame.m_RowConfig = &row;
    frame.m_VidStd = vs;
    frame.m_SeqNum = frameNumber;
    frame.AllocateAudio(1, kMxChannelCapacity);
    MxAudioServiceInfo service;
    service.m_Enabled = true;
    service.m_SampleRate = 48000;
    for (std::size_t ci = 0; ci < channels.size(); ++ci) {
        ZqMxAudioChannel& ch = frame.m_AudioChannels[std::size_t(channels[ci])];
        for (std::int32_t t = 0; t < n; ++t)
            std::memcpy(&ch.m_Buffer[t], pcm.data() + std::size_t(t) * timeBytes + 4 * ci, 4);
        ch.m_SampleCount = n;
        ch.m_Status.m_StatusBytes.fill(0);
        ch.m_Status.m_StatusBytes[0] = 0x80;
        MxAudioStatusWordParser status(&ch.m_Status);
        status.SetSampleRate(48000);
        ZqMxAudioChannelStatus::SetWordLength(ch.m_Status, props.IsSd() ? 20 : 24, 0);
        ch.m_Status.m_StatusBytes[23] = status.ComputeCrc();
        ch.m_Status.m_Valid = true;
        service.m_Channels.push_back(channels[ci]);
    }
    frame.m_AudioServices.push_back(service);

    HancBuffer hanc;
    if (!hanc.Init(vs)) {
        std::fprintf(stderr, "the HANC buffer could not be made\n");
        return 1;
    }
    const auto builder = MxAncBuilder::Create(props);
    // The identifier is left to the hardware, as the output of the DMA path leaves it.
    MxAncBuildContext context;
    ZQAPI_RESULT r = MxAncBuildContext::Init(context, vs, row, 0, true);
    if (ZqSuccess(r))
        r = MxAncBuildContext::BindToFrame(context, frame, *hanc.m_Buf);
    if (ZqSuccess(r))
        r = builder->Build(context);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "Build: %s\n", ZqResultToString(r));
        return 1;
    }
    if (context.m_NumSkipped > 0)
        std::fprintf(stderr, "%lld items did not fit their lines\n", static_cast<long long>(context.m_NumSkipped));

    const std::int32_t lineWords = hanc.LineWords();
    const std::int32_t lines = props.GetNumLines();
    std::vector<std::uint16_t> out;
    out.reserve(std::size_t(lineWords) * std::size_t(lines) * (props.IsSd() ? 1 : 2));
    for (std::int32_t i = 0; i < lines; ++i) {
        if (props.IsSd()) {
            std::uint16_t* line = hanc.Stream(0) + std::int64_t(i) * lineWords;
            FillChecksums(line, lineWords);
            out.insert(out.end(), line, line + lineWords);
            continue;
        }
        std::uint16_t* y = hanc.Stream(0) + std::int64_t(i) * lineWords;
        std::uint16_t* c = hanc.Stream(1) + std::int64_t(i) * lineWords;
        FillChecksums(y, lineWords);
        FillChecksums(c, lineWords);
        for (std::int32_t w = 0; w < lineWords; ++w) {
            out.push_back(c[w]);
            out.push_back(y[w]);
        }
    }
    WriteWords(out);
    return 0;
}

int MxDeembed(char** a)
{
    MxVidStdPropsSdi vs;
    if (!MxStandardOf(a[0], vs))
        return 2;
    const MxFramePropsSdi& props = vs.m_FrameProps;
    std::vector<std::uint8_t> input;
    if (!MxReadStdin(input))
        return MxUsage();
    const std::vector<std::uint16_t> words = MxToWords(input);
    HancBuffer hanc;
    if (!hanc.Init(vs)) {
        std::fprintf(stderr, "the HANC buffer could not be made\n");
        return 1;
    }
    const std::int32_t lineWords = hanc.LineWords();
    const std::int32_t lines = props.GetNumLines();
    const std::size_t need = std::size_t(lineWords) * std::size_t(lines) * (props.IsSd() ? 1 : 2);
    if (words.size() != need) {
        std::fprintf(stderr, "the input holds %zu words, not the frame's %zu\n", words.size(), need);
        return 1;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (props.IsSd())
            hanc.Stream(0)[i] = words[i];
        else
            hanc.Stream(i % 2 == 0 ? 1 : 0)[i / 2] = words[i];
    }
    MxRowConfig row;
    MxFrameData frame;
    frame.m_RowConfig = &row;
    frame.m_VidStd = vs;
    frame.AllocateAudio(1, kMxChannelCapacity);
    const auto parser = MxAncParser::Create(props);
    MxAncParseContext context;
    ZQAPI_RESULT r = MxAncParseContext::BindToFrame(context, frame, *hanc.m_Buf);
    if (ZqSuccess(r))
        r = parser->Parse(context);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "Parse: %s\n", ZqResultToString(r));
        return 1;
    }
    std::vector<const ZqMxAudioChannel*> carried;
    std::int32_t n = -1;
    for (const ZqMxAudioChannel& ch : frame.m_AudioChannels)
        if (ch.m_HasData && ch.m_SampleCount > 0) {
            carried.push_back(&ch);
            n = n < 0 ? ch.m_SampleCount : std::min(n, ch.m_SampleCount);
        }
    std::vector<std::uint8_t> out;
    for (std::int32_t t = 0; t < n; ++t)
        for (const ZqMxAudioChannel* ch : carried) {
            const std::uint32_t v = ((ch->m_Buffer[t] >> 4) & 0xFFFFFF) << 8;
            for (int b = 0; b < 4; ++b)
                out.push_back(std::uint8_t(v >> (8 * b)));
        }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// ---- VBI lines ----

bool Sd525(const char* text, bool& is525)
{
    is525 = std::strcmp(text, "525") == 0;
    return is525 || std::strcmp(text, "625") == 0;
}

bool ReadLine(std::vector<std::uint16_t>& line)
{
    std::vector<std::uint8_t> bytes;
    if (!MxReadStdin(bytes) || bytes.size() != 2880) {
        std::fprintf(stderr, "a VANC line is 1,440 16-bit words\n");
        return false;
    }
    line = MxToWords(bytes);
    return true;
}

int VitcWrite(bool is525, const char* text)
{
    int hh = 0, mm = 0, ss = 0, ff = 0;
    char sep = 0;
    int used = 0;
    if (std::sscanf(text, "%2d:%2d:%2d%c%2d%n", &hh, &mm, &ss, &sep, &ff, &used) != 5 || text[used] != 0 ||
        (sep != ':' && sep != ';'))
        return MxUsage();
    MxAncBuildContext context;
    context.m_FrameProps.Init(ZqVideoStandard{is525 ? 88 : 89, 0});
    ZqMxVitc vitc;
    vitc.m_Valid = true;
    vitc.m_Timecode.m_Hours = hh;
    vitc.m_Timecode.m_Minutes = mm;
    vitc.m_Timecode.m_Seconds = ss;
    vitc.m_Timecode.m_Frames = ff;
    vitc.m_Timecode.m_DropFrame = sep == ';' ? 1 : 0;
    vitc.m_Timecode.m_ColorFrame = 0;
    vitc.m_Timecode.m_FieldMark = 0;
    std::vector<std::uint16_t> line(1440);
    std::uint16_t* cur = line.data();
    const ZQAPI_RESULT r = MxSdAncBuilder::WriteVitcLine(context, &cur, line.data() + line.size(), vitc);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "WriteVitcLine: %s\n", ZqResultToString(r));
        return 1;
    }
    WriteWords(line);
    return 0;
}

int VitcRead(bool is525)
{
    std::vector<std::uint16_t> line;
    if (!ReadLine(line))
        return 1;
    MxAncParseContext context;
    context.m_VbiLines.resize(is525 ? 525 : 625);
    ZqMxVitc vitc;
    const ZQAPI_RESULT r = MxSdAncParser::ReadVitcLine(context, line.data(), vitc);
    if (ZqFailed(r) || !vitc.m_Valid) {
        std::fprintf(stderr, "no time code: %s\n", ZqResultToString(r));
        return 1;
    }
    const ZqMxTimecode& tc = vitc.m_Timecode;
    std::printf("%02d:%02d:%02d%c%02d\n", tc.m_Hours, tc.m_Minutes, tc.m_Seconds, tc.m_DropFrame ? ';' : ':',
                tc.m_Frames);
    return 0;
}

int TeletextWrite(std::int32_t lineNumber)
{
    std::vector<std::uint8_t> data;
    if (!MxReadStdin(data) || data.empty() || data.size() % 42 != 0) {
        std::fprintf(stderr, "teletext packets are 42 bytes each\n");
        return 1;
    }
    std::vector<MxTeletextLine> records(1);
    records[0].m_Line = lineNumber;
    MxAncBuildContext context;
    context.m_Line = lineNumber;
    context.m_TeletextIn = &records;
    std::vector<std::uint16_t> lines(data.size() / 42 * 1440);
    for (std::size_t k = 0; k < data.size() / 42; ++k) {
        std::memcpy(records[0].m_Data.data(), data.data() + 42 * k, 42);
        std::uint16_t* cur = lines.data() + 1440 * k;
        MxSdAncBuilder::WriteTeletextLine(&cur, lines.data() + 1440 * (k + 1), context);
    }
    WriteWords(lines);
    return 0;
}

int TeletextRead(std::int32_t lineNumber)
{
    std::vector<std::uint8_t> bytes;
    if (!MxReadStdin(bytes) || bytes.empty() || bytes.size() % 2880 != 0) {
        std::fprintf(stderr, "VANC lines are 1,440 16-bit words each\n");
        return 1;
    }
    const std::vector<std::uint16_t> words = MxToWords(bytes);
    std::vector<MxTeletextLine> records;
    MxAncParseContext context;
    context.m_Line = lineNumber;
    context.m_TeletextOut = &records;
    for (std::size_t k = 0; k < words.size() / 1440; ++k) {
        const std::size_t before = records.size();
        MxSdAncParser::ReadTeletextLine(context, words.data() + 1440 * k);
        if (records.size() == before) {
            std::fprintf(stderr, "no teletext packet on line %zu of the input\n", k + 1);
            return 1;
        }
        std::fwrite(records.back().m_Data.data(), 1, 42, stdout);
    }
    return 0;
}

int IndexWrite()
{
    std::vector<std::uint8_t> data;
    if (!MxReadStdin(data) || data.size() != 90) {
        std::fprintf(stderr, "a video index is 90 bytes\n");
        return 1;
    }
    ZqMxVideoIndex index;
    std::memcpy(index.m_Data.data(), data.data(), 90);
    MxAncBuildContext context;
    std::vector<std::uint16_t> line(1440);
    std::uint16_t* cur = line.data();
    MxSdAncBuilder::WriteVidIndexLine(&cur, line.data() + line.size(), index, context);
    WriteWords(line);
    return 0;
}

int IndexRead()
{
    std::vector<std::uint16_t> line;
    if (!ReadLine(line))
        return 1;
    MxAncParseContext context;
    ZqMxVideoIndex index;
    const ZQAPI_RESULT r = MxSdAncParser::ReadVidIndexLine(context, line.data(), index);
    if (ZqFailed(r) || !index.m_Valid) {
        std::fprintf(stderr, "no video index: %s\n", ZqFailed(r) ? ZqResultToString(r) : "all bits zero");
        return 1;
    }
    std::fwrite(index.m_Data.data(), 1, 90, stdout);
    return 0;
}

constexpr std::int32_t kVbiLineSamples = 720;

int VbiLineWrite(bool wss, const char* first, const char* second)
{
    long long a = 0;
    long long b = 0;
    std::vector<std::uint8_t> luma(kVbiLineSamples);
    std::vector<std::uint8_t> chroma(kVbiLineSamples);
    const MxVbiLineBuf line{luma.data(), chroma.data(), kVbiLineSamples};
    if (wss) {
        if (!MxParseInt(first, 0, 0x3FFF, a) || !MxParseInt(second, 1, 14, b)) {
            std::fprintf(stderr, "WSS: BITS 0 to 0x3fff, COUNT 1 to 14\n");
            return 1;
        }
        ZqMxWss code;
        code.m_State = 1;
        code.m_Bits = std::int32_t(a);
        code.m_NumBits = std::int32_t(b);
        WssEncode(code, line);
    } else {
        if (!MxParseInt(first, 0, 255, a) || !MxParseInt(second, 0, 255, b)) {
            std::fprintf(stderr, "a caption byte is 0 to 255\n");
            return 1;
        }
        ZqMxLine21 code;
        code.m_Bytes[0] = std::uint8_t(a);
        code.m_Bytes[1] = std::uint8_t(b);
        code.m_Valid = true;
        Line21Encode(code, line);
    }
    std::fwrite(luma.data(), 1, luma.size(), stdout);
    return 0;
}

int VbiLineRead(bool wss)
{
    std::vector<std::uint8_t> luma;
    if (!MxReadStdin(luma) || luma.size() != std::size_t(kVbiLineSamples)) {
        std::fprintf(stderr, "a line is %d bytes of luma\n", kVbiLineSamples);
        return 1;
    }
    const MxVbiLineBuf line{luma.data(), nullptr, kVbiLineSamples};
    if (wss) {
        ZqMxWss code;
        WssDecode(code, line);
        if (code.m_State != 1) {
            std::printf("none\n");
            return 1;
        }
        std::printf("0x%04x 0x%x\n", unsigned(code.m_Bits), unsigned(code.m_NumBits));
    } else {
        ZqMxLine21 code;
        Line21Decode(code, line);
        if (!code.m_Valid) {
            std::printf("none\n");
            return 1;
        }
        std::printf("0x%02x 0x%02x\n", code.m_Bytes[0], code.m_Bytes[1]);
    }
    return 0;
}

}  // namespace

int MxAnc(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[2], "mx-embed") == 0)
        return MxEmbed(argv + 3);
    if (argc == 4 && std::strcmp(argv[2], "mx-deembed") == 0)
        return MxDeembed(argv + 3);
    return MxUsage();
}

int Vbi(int argc, char** argv)
{
    const std::string what = argc >= 4 ? argv[2] : "", verb = argc >= 4 ? argv[3] : "";
    bool is525 = false;
    long long line = 0;
    if (what == "vitc" && verb == "write" && argc == 6 && Sd525(argv[4], is525))
        return VitcWrite(is525, argv[5]);
    if (what == "vitc" && verb == "read" && argc == 5 && Sd525(argv[4], is525))
        return VitcRead(is525);
    if (what == "teletext" && argc == 5 && MxParseInt(argv[4], 1, 625, line)) {
        if (verb == "write")
            return TeletextWrite(std::int32_t(line));
        if (verb == "read")
            return TeletextRead(std::int32_t(line));
    }
    if (what == "index" && argc == 4 && verb == "write")
        return IndexWrite();
    if (what == "index" && argc == 4 && verb == "read")
        return IndexRead();
    if ((what == "line21" || what == "wss") && verb == "write" && argc == 6)
        return VbiLineWrite(what == "wss", argv[4], argv[5]);
    if ((what == "line21" || what == "wss") && verb == "read" && argc == 4)
        return VbiLineRead(what == "wss");
    return MxUsage();
}

}  // namespace ZqapiTool
