// The classic ANC parser: packet search over HANC and VANC words, and ST 272 de-embedding.

#include "Zqapi/sdi/AncParser.h"

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/MxAncVocabulary.h"

namespace Zqapi {

// Finds packets in a frame's HANC or VANC words and unpacks SD audio. Create picks the SD or HD
// parser; Parse presents the buffer as one stream for SD, or C and then Y for HD, and ParseView
// walks a stream from timing reference to timing reference, adding a record per packet to the
// index. The cache later passes the words of SD audio packets to SdAncParser::GetAudio. SD and HD
// samples both end in this writer, which stores the low byte first: 0x123456 becomes 34 12, 56 34
// 12 or 00 56 34 12 for formats 0, 1 and 2.
void WriteAncAudioSample(std::uint8_t* out, std::uint32_t s24, std::int32_t format) noexcept
{
    if (format == 0) {
        out[0] = std::uint8_t(s24 >> 8);
        out[1] = std::uint8_t(s24 >> 16);
    } else if (format == 1) {
        out[0] = std::uint8_t(s24);
        out[1] = std::uint8_t(s24 >> 8);
        out[2] = std::uint8_t(s24 >> 16);
    } else {
        const std::uint32_t s32 = s24 << 8;
        out[0] = std::uint8_t(s32);
        out[1] = std::uint8_t(s32 >> 8);
        out[2] = std::uint8_t(s32 >> 16);
        out[3] = std::uint8_t(s32 >> 24);
    }
}

namespace {

// The words of one stream: SD buffers and each stream of an HD buffer.
struct AncStreamView {
    const std::uint16_t* m_Base;
    std::int32_t m_Step;
    std::int32_t m_Count;  // stream words
    // A read outside the stream yields 0x155, whose mixed bits resemble neither 0x000 nor 0x3FF,
    // so the search can look ahead past the end without touching foreign memory.
    std::uint16_t operator()(std::int32_t i) const noexcept
    {
        return i >= 0 && i < m_Count ? m_Base[std::int64_t(i) * m_Step] : std::uint16_t(0x155);
    }
    bool Is3FF(std::int32_t i) const noexcept { return MxAncIs3FF((*this)(i)); }
    bool Is000(std::int32_t i) const noexcept { return i < m_Count && MxAncIs000((*this)(i)); }
    bool IsTrs(std::int32_t i) const noexcept { return Is3FF(i) && Is000(i + 1) && Is000(i + 2); }
};

// The low seven bits of the number come from the first word after the EAV and the high four from
// the second, both from bit 2 up: 0x194 and 0x020 give 101 + 8 * 128 = 1125.
std::int32_t HdLineNumber(const AncStreamView& v, std::int32_t eav) noexcept
{
    return std::int32_t(((v(eav + 4) >> 2) & 0x7F) | (((v(eav + 5) >> 2) & 0xF) << 7));
}

// m_View sees one stream, while m_Buffer is the whole buffer. A record keeps m_Buffer with an
// offset in stream words, which AncCacheRecord::Word converts back through the interleaving flag.
struct AncParseJob {
    const std::uint16_t* m_Buffer;
    std::int32_t m_BufferWords;
    AncStreamView m_View;
    bool m_Hd;
    std::int32_t m_AncKind;
    std::int32_t m_Stream;
    std::int32_t m_LineWords;  // stream words from a line's timing reference to the end of its ANC space
};

ZQAPI_RESULT ParseView(const AncParseJob& job, AncCacheToc& toc, std::int32_t firstLine, std::int32_t start)
{
    const AncStreamView& v = job.m_View;
    const bool hanc = job.m_AncKind == 2;
    // The start must be a timing reference: the EAV in HANC, the SAV in VANC.
    if (!v.Is3FF(start))
        return ZQAPI_E_OUT_OF_SYNC;
    // Four 0x3FF words in a row count as a space without data and succeed with nothing indexed;
    // anything else that is no timing reference is a loss of sync.
    if (!(v.Is000(start + 1) && v.Is000(start + 2)))
        return v.Is3FF(start + 1) && v.Is3FF(start + 2) && v.Is3FF(start + 3) ? ZQAPI_OK : ZQAPI_E_OUT_OF_SYNC;
    std::int32_t line = firstLine;
    std::int32_t p = start + 4;
    if (job.m_Hd && hanc) {
        if ((v(start + 3) & 0x040) == 0)
            return ZQAPI_E_OUT_OF_SYNC;
        line = HdLineNumber(v, start);
        // The EAV takes four words, the line number two and the CRC two, so the ancillary space
        // starts eight words in.
        p = start + 8;
    } else if (job.m_Hd && (v(start + 3) & 0x200) == 0) {
        return ZQAPI_E_OUT_OF_SYNC;
    }
    std::int32_t lineEnd = start + job.m_LineWords;
    const std::int32_t end = v.m_Count;

    for (;;) {
        bool lineEnds = false;
        while (!lineEnds) {
            if (p + 2 >= end) {
                p = end;
                break;
            }
            // A packet flag (000 3FF 3FF) or timing reference (3FF 000 000) starting at p, p + 1
            // or p + 2 has a 000 or 3FF word at p + 2. With any other word there, none of the
            // three places can be a start and all are skipped after one read.
            const std::uint16_t ahead = v(p + 2);
            if (!MxAncIs000(ahead) && !MxAncIs3FF(ahead)) {
                p += 3;
                continue;
            }
            bool moved = false;
            for (std::int32_t q = p; q <= p + 2; ++q) {
                if (v.Is000(q) && v.Is3FF(q + 1) && v.Is3FF(q + 2)) {
                    // The data count excludes the three flag words, DID, SDID, the count itself
                    // and the checksum: an audio packet with a count of 24 is 31 words long.
                    const std::int32_t length = std::int32_t(v(q + 5) & 0xFF) + 7;
                    if (q + 5 >= end || q + length > lineEnd || q + length > end) {
                        // A flag whose data count runs past the line or the buffer would be indexed
                        // as a packet all the same, and every reader of the record would read past
                        // the buffer: it is not indexed, and the search goes on behind the flag.
                        p = q + 3;
                        moved = true;
                        break;
                    }
                    AncCacheRecord r;
                    r.m_Buffer = job.m_Buffer;
                    r.m_BufferWords = job.m_BufferWords;
                    r.m_Offset = q;
                    r.m_Did = v(q + 3) & 0xFF;
                    r.m_SdidOrDbn = v(q + 4) & 0xFF;
                    r.m_Length = length;
                    r.m_Line = line;
                    r.m_Stream = job.m_Stream;
                    r.m_AncKind = job.m_AncKind;
                    r.m_Interleaved = job.m_Hd;
                    const ZQAPI_RESULT added = toc.AddPacket(r);
                    if (ZqFailed(added))
                        return added;
                    // Continuing behind the whole packet keeps its user words from being searched
                    // for flags.
                    p = q + length;
                    moved = true;
                    break;
                }
                // Either a timing reference or a run of four 0x3FF words ends the line. The run
                // fails the IsTrs test below, which ends the whole search with success.
                if (v.Is3FF(q) && ((v.Is000(q + 1) && v.Is000(q + 2)) || (v.Is3FF(q + 1) && v.Is3FF(q + 2) && v.Is3FF(q + 3)))) {
                    p = q;
                    lineEnds = true;
                    moved = true;
                    break;
                }
            }
            if (!moved)
                p += 3;
        }
        // The end of a line's ancillary space.
        if (!v.IsTrs(p))
            return ZQAPI_OK;
        if (job.m_Hd && hanc) {
            // HANC lines follow each other directly, so the SAV at p is followed by the next
            // line's EAV at p + 4. With p = 100, the EAV is at 104, the line limit counts from
            // there, and the search resumes at 112, behind the line number and CRC.
            if (p + 8 > end || !v.IsTrs(p + 4) || (v(p + 7) & 0x040) == 0)
                return ZQAPI_OK;
            line = HdLineNumber(v, p + 4);
            lineEnd = p + 4 + job.m_LineWords;
            p += 12;
        } else if (job.m_Hd) {
            if ((v(p + 3) & 0x200) == 0)
                return ZQAPI_E_OUT_OF_SYNC;
            ++line;
            lineEnd = p + job.m_LineWords;
            p += 4;
        } else {
            // SD carries no line number in the data, so lines are counted up from firstLine.
            ++line;
            if (hanc) {
                if (!v.IsTrs(p + 4))
                    return ZQAPI_OK;
                lineEnd = p + 4 + job.m_LineWords;
                p += 8;
            } else {
                lineEnd = p + job.m_LineWords;
                p += 4;
            }
        }
    }
}

}  // namespace

std::unique_ptr<AncParser> AncParser::Create(const MxFramePropsSdi& props)
{
    const std::int32_t code = props.m_VidStd.m_VidStd;
    if (code == 88 || code == 89)
        return std::make_unique<SdAncParser>(props);
    return std::make_unique<HdAncParser>(props);
}

// The symbol counts cover both streams of an HD line, hence the division: 16 EAV and 536 HANC
// symbols in two streams give 276 words a line.
std::int32_t AncParser::LineWords(std::int32_t ancKind, int streams) const noexcept
{
    // HANC: EAV (with line number and CRC) and the ancillary space up to the SAV; VANC: the SAV
    // and the active words.
    if (ancKind == 2)
        return (m_Props.m_NumEavSyms + m_Props.m_NumHancSyms) / streams;
    return m_Props.m_NumSavSyms / streams + m_Props.m_NumVideoSyms / streams;
}

ZQAPI_RESULT SdAncParser::Parse(const std::uint16_t* words, std::int32_t numWords, std::int32_t /*dataFormat*/,
                                std::int32_t ancKind, AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset)
{
    if (words == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (numWords <= 4)
        return ZQAPI_E_INVALID_SIZE;
    const AncParseJob job{words, numWords, AncStreamView{words, 1, numWords}, false, ancKind, -1,
                          LineWords(ancKind, 1)};
    return ParseView(job, toc, firstLine, offset < 0 ? 0 : offset);
}

ZQAPI_RESULT HdAncParser::Parse(const std::uint16_t* words, std::int32_t numWords, std::int32_t /*dataFormat*/,
                                std::int32_t ancKind, AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset)
{
    // C is indexed before Y, so C packets come first in the record order. A failure in C skips Y,
    // and packets already indexed stay in the index.
    const ZQAPI_RESULT c = ParseStream(words, numWords, ancKind, toc, firstLine, offset, 1);
    if (ZqFailed(c))
        return c;
    return ParseStream(words, numWords, ancKind, toc, firstLine, offset, 2);
}

ZQAPI_RESULT HdAncParser::ParseStream(const std::uint16_t* words, std::int32_t numWords, std::int32_t ancKind,
                                      AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset,
                                      std::int32_t stream)
{
    if (words == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (numWords <= 8)
        return ZQAPI_E_INVALID_SIZE;
    const std::int32_t y = stream == 2 ? 1 : 0;
    // Y starts one symbol later, and the rounding gives an odd last symbol to C: 11 symbols make 6
    // words of C and 5 of Y.
    const AncStreamView view{words + y, 2, (numWords - y + 1) / 2};
    const AncParseJob job{words, numWords, view, true, ancKind, stream, LineWords(ancKind, 2)};
    return ParseView(job, toc, firstLine, offset < 0 ? 0 : offset / 2);
}

// Counts samples, not bytes, and writes them in packet order. When the room runs out, samples
// already written stay in dest, but the count and mask keep their input values.
ZQAPI_RESULT SdAncParser::GetAudio(std::uint8_t* dest, std::int32_t& inOutCount, std::int32_t& inOutMask,
                                   std::int32_t format, const std::uint16_t* packet, std::int32_t packetWords)
{
    if (dest == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (packet == nullptr || packetWords < 7 || !MxAncIs000(packet[0]) || !MxAncIs3FF(packet[1]) ||
        !MxAncIs3FF(packet[2]))
        return ZQAPI_E_INTERNAL;
    const std::int32_t dc = packet[5] & 0xFF;
    const std::int32_t room = inOutCount;
    const std::int32_t wanted = inOutMask;
    std::int32_t written = 0;
    std::int32_t found = 0;
    const int bytes = format == 0 ? 2 : format == 1 ? 3 : 4;
    // Whole triplets inside both the data count and the packet's words.
    for (std::int32_t u = 0; u + 3 <= dc && 6 + u + 2 < packetWords; u += 3) {
        const std::uint16_t x0 = packet[6 + u], x1 = packet[7 + u], x2 = packet[8 + u];
        if ((x2 & 0x20) != 0)
            continue;
        const int channel = (x0 >> 1) & 3;
        if ((wanted & (1 << channel)) == 0)
            continue;
        if (written >= room)
            return ZQAPI_E_BUF_TOO_SMALL;
        // The 20 audio bits are spread over the three words as 6, 9 and 5, lowest first, with the
        // channel in bits 1 and 2 of the first. Words 0x00A, 0x002 and 0x001 are channel 1 with
        // audio 0x08081, and the shift by four makes it the 24-bit value 0x080810.
        const std::uint32_t audio = ((x0 >> 3) & 0x3F) | std::uint32_t(x1 & 0x1FF) << 6 | std::uint32_t(x2 & 0x1F) << 15;
        const std::uint32_t s24 = audio << 4;
        WriteAncAudioSample(dest + std::int64_t(written) * bytes, s24, format);
        ++written;
        found |= 1 << channel;
    }
    inOutCount = written;
    inOutMask = found;
    return ZQAPI_OK;
}

}  // namespace Zqapi
