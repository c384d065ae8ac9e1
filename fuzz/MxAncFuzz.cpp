// The ancillary data of one link of a received frame as the matrix framework's ANC parser reads it:
// the HANC or a VANC piece of a video standard (SD, HD, 3G level B), in full lines or as a compact
// run (timing references and packets, ending in four 0x3FF words). The parser records every ST 291
// packet in the link's table of contents, de-embeds ST 299-1 and ST 272 audio into the frame's
// channels, reads the audio control packets and the cadence, runs the SD VBI line readers
// (teletext, VITC, video index) on the lines the row configuration names and, in level B, learns
// the link order from the ST 352 identifier.
//
// The first byte picks the standard, HANC or VANC and the compact form; the second the row
// configuration (ANC mode, all services, audio, channels passed through as packets, the VITC and
// video-index lines). The buffer starts blank; each record of the rest (FuzzInput.h) writes
// 10-bit words (two bytes each, little-endian) at a place: two bytes of line (a word offset in a
// compact run), one of stream and one of word offset in the line.

#include "fuzz/FuzzInput.h"

#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t kStandards[] = {89, 88, 67, 72, 85, 57};
constexpr std::size_t kNumStandards = sizeof kStandards / sizeof kStandards[0];

// One standard's frame and parser, made once: the buffers of a frame are large.
struct StandardFrame {
    Zqapi::MxRowConfig row;
    Zqapi::MxFrameData data;
    std::unique_ptr<Zqapi::MxAncParser> parser;
    explicit StandardFrame(std::int32_t code)
    {
        data.m_VidStd.Init(Zqapi::ZqVideoStandard{code, 0}, -1);
        data.m_RowConfig = &row;
        data.AllocateAudio(2, 4096);
        data.AllocateWordStore(1 << 16);
        parser = Zqapi::MxAncParser::Create(data.m_VidStd.m_FrameProps);
    }
};

// An ancillary buffer with memory of its own.
struct AncBuffer {
    Zqapi::MxDataBufAnc* source = nullptr;
    Zqapi::MxDataBufAnc* b = nullptr;
    std::vector<std::uint8_t> memory;
    std::vector<std::uint8_t> blank;  // the memory of a blank buffer
    std::int32_t full[2] = {0, 0};  // the valid words of a whole buffer
    AncBuffer(const Zqapi::MxVidStdPropsSdi& vs, bool vanc, bool compact)
    {
        const std::int32_t format = vs.m_FrameProps.IsSd() ? Zqapi::MX_PXFMT_UYVY16 : Zqapi::MX_PXFMT_YUV422P2_16;
        source = new Zqapi::MxDataBufAnc();
        Zqapi::ZQAPI_RESULT r = Zqapi::ZQAPI_E_INVALID;
        if (vanc) {
            const std::vector<Zqapi::ZqMxVancProps> pieces = vs.GetVancProps(format);
            if (!pieces.empty()) r = source->InitVanc(pieces[0], 0);
        } else {
            r = source->InitHanc(vs.GetHancProps(format), 0);
        }
        if (r != Zqapi::ZQAPI_OK) return;
        if (compact) {
            b = new Zqapi::MxDataBufAnc();
            if (b->InitLike(*source, format, true) != Zqapi::ZQAPI_OK) {
                b->Release();
                b = nullptr;
                return;
            }
        } else {
            b = source;
            source = nullptr;
        }
        memory.assign(static_cast<std::size_t>(b->m_RequiredSize), 0);
        if (b->AttachMemory(memory.data(), static_cast<std::int64_t>(memory.size())) != Zqapi::ZQAPI_OK) {
            b->Release();
            b = nullptr;
            return;
        }
        for (int s = 0; s < 2; ++s) full[s] = b->m_Planes[s].m_ValidWords;
        // Blank words: chroma 0x200 and luma 0x040 in SD's one stream, each stream its own level
        // in HD.
        const bool sd = vs.m_FrameProps.IsSd();
        for (int s = 0; s < std::min(2, b->m_NumPlanes); ++s) {
            std::uint16_t* w = Stream(s);
            for (std::int32_t i = 0, n = StreamWords(s); i < n; ++i)
                w[i] = sd ? (i % 2 == 0 ? 0x200 : 0x040) : (s == 0 ? 0x200 : 0x040);
            for (std::int32_t i = 0; compact && i < 4 && i < StreamWords(s); ++i) w[i] = 0x3FF;
        }
        blank = memory;
    }
    ~AncBuffer()
    {
        if (b != nullptr) b->Release();
        if (source != nullptr) source->Release();
    }
    AncBuffer(const AncBuffer&) = delete;
    AncBuffer& operator=(const AncBuffer&) = delete;
    std::uint16_t* Stream(int s) const { return reinterpret_cast<std::uint16_t*>(b->m_Planes[s].m_Data); }
    std::int32_t StreamWords(int s) const { return b->m_Planes[s].m_Size / 2; }
    std::int32_t LineWords() const
    {
        return b->m_Planes[0].m_LineBytes > 0 ? b->m_Planes[0].m_LineBytes / 2 : b->m_SymsPerLine / std::max(1, b->m_NumPlanes);
    }
};

}  // namespace

int QvFuzz_MxAnc(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t which = (data[0] & 0x3F) % kNumStandards;
    const bool vanc = (data[0] & 0x80) != 0;
    const bool compact = (data[0] & 0x40) != 0;
    static std::array<std::unique_ptr<StandardFrame>, kNumStandards> frames;
    static std::array<std::unique_ptr<AncBuffer>, kNumStandards * 4> buffers;
    auto& frame = frames[which];
    if (!frame) frame = std::make_unique<StandardFrame>(kStandards[which]);
    if (!frame->parser) return 0;
    auto& buffer = buffers[which * 4 + (vanc ? 2 : 0) + (compact ? 1 : 0)];
    if (!buffer) buffer = std::make_unique<AncBuffer>(frame->data.m_VidStd, vanc, compact);
    if (buffer->b == nullptr) return 0;
    AncBuffer& buf = *buffer;

    const std::uint8_t option = data[1];
    Zqapi::MxRowConfig& row = frame->row;
    row.m_AncEnable = (option & 0x01) != 0;
    row.m_AncAll = (option & 0x02) != 0;
    row.m_Anc.m_Enable = (option & 0x04) != 0;
    row.m_Anc.m_Mode = (option >> 3) % 3;
    row.m_AudioEnable = (option & 0x20) != 0;
    row.m_VitcLines[0] = (option & 0x40) != 0 ? 14 : -1;
    row.m_VitcLines[1] = (option & 0x40) != 0 ? 277 : -1;
    row.m_VideoIndexLines[0] = (option & 0x80) != 0 ? 11 : -1;
    row.m_VideoIndexLines[1] = (option & 0x80) != 0 ? 324 : -1;
    frame->data.ResetForFrame();
    for (std::size_t ch = 0; ch < frame->data.m_AudioEntries.size(); ++ch)
        frame->data.m_AudioEntries[ch].m_PassThrough = (option & 0x80) != 0 && ch % 8 < 4 ? 1 : 0;

    // The buffer starts blank (and an empty compact run holds its end marker alone).
    std::memcpy(buf.memory.data(), buf.blank.data(), buf.memory.size());
    const int streams = std::max(1, std::min(2, buf.b->m_NumPlanes));
    std::int32_t valid[2] = {compact ? 4 : buf.full[0], compact ? 4 : buf.full[1]};

    QvFuzz::Records records(data + 2, size - 2);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    const std::int32_t lineWords = buf.LineWords();
    while (records.Next(r, n)) {
        if (n < 4) continue;
        const int s = (r[2] & 1) % streams;
        const std::int32_t place = r[0] << 8 | r[1];
        const std::int32_t at = compact ? place + (r[2] >> 1 << 16) : place * lineWords + (r[2] >> 1 << 8 | r[3]);
        const std::int32_t words = static_cast<std::int32_t>((n - 4) / 2);
        const std::int32_t room = buf.StreamWords(s);
        for (std::int32_t i = 0; i < words && at + i < room; ++i)
            if (at + i >= 0) buf.Stream(s)[at + i] = static_cast<std::uint16_t>((r[4 + 2 * i] | r[5 + 2 * i] << 8) & 0x3FF);
        if (compact) valid[s] = std::min(room, std::max(valid[s], at + words));
    }
    for (int s = 0; s < streams; ++s) buf.b->m_Planes[s].m_ValidWords = std::max(0, valid[s]);

    Zqapi::MxAncParseContext context;
    std::uint32_t sum = 0;
    if (Zqapi::MxAncParseContext::BindToFrame(context, frame->data, *buf.b) == Zqapi::ZQAPI_OK) {
        sum += static_cast<std::uint32_t>(frame->parser->Parse(context));
        for (const Zqapi::MxAncToc& toc : frame->data.m_Toc)
            sum += static_cast<std::uint32_t>(toc.m_HancPackets.size() + toc.m_VancPackets.size());
        for (const Zqapi::ZqMxAudioChannel& ch : frame->data.m_AudioChannels)
            for (std::int32_t i = 0; i < ch.m_SampleCount; ++i) sum += ch.m_Buffer[i];
        sum += static_cast<std::uint32_t>(frame->data.m_TeletextRx.size());
    }
    QvFuzz::Keep(sum);
    return 0;
}
