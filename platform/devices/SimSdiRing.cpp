// The SDI frames of the DMA rings of devices without frame memory.

#include "platform/devices/SimSdiRing.h"

#include "platform/devices/SimSdiLinks.h"
#include "platform/devices/SimTenBit.h"

#include <algorithm>
#include <cstring>

namespace Platform::Devices {

namespace {

// Builds received SDI frames as bytes of a DMA ring and parses transmit-ring frames back into
// 10-bit words. Init must succeed before Frame: it creates one signal, or four 1080-line links for
// a 2160-line code, and fixes the header, line and part sizes. Frame then writes a header and
// appends each line part through SimSdiPack10, whose padding matches those sizes.
// SimSdiReadTxFrame works without that state, taking the geometry from the header of the frame it
// reads.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    // The casts come before the shifts because p[3] << 24 on a promoted int could reach the sign
    // bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t Get16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// Rounds up twice, first to whole bytes, then to whole ring words: 1440 symbols take 1800 bytes,
// which become 1808 with 16-byte words. Init's sizes and SimSdiPack10 both rely on it, so they
// agree on where each part ends.
std::int32_t PaddedBytes(std::int64_t symbols, std::int32_t word)
{
    const std::int64_t bytes = (symbols * 10 + 7) / 8;
    return std::int32_t((bytes + word - 1) / word * word);
}

std::int32_t RoundUp(std::int32_t n, std::int32_t m)
{
    return (n + m - 1) / m * m;
}

}  // namespace

// A 2160-line code takes the rate of its link code; other codes are looked up directly. On false,
// num and den are left unchanged.
bool SimSdiFrameRate(std::int32_t code, std::int32_t& num, std::int32_t& den)
{
    const std::int32_t link = SimSdiLinkCodeOf(code);
    SimSdiRaster r;
    if (!SimSdiRasterOf(link >= 0 ? link : code, r))
        return false;
    num = r.m_RateNum;
    den = r.m_RateDen;
    return true;
}

void SimSdiPack10(const std::uint16_t* words, std::int64_t n, std::int32_t word, std::vector<std::uint8_t>& out)
{
    // The old size is kept as an offset, since the resize may move the buffer. The resize also
    // zeroes the new bytes, which gives the padding its value.
    const std::size_t start = out.size();
    out.resize(start + std::size_t(PaddedBytes(n, word)), 0);
    SimPackTenBit(words, n, out.data() + start);
}

void SimSdiUnpack10(const std::uint8_t* bytes, std::int64_t n, std::uint16_t* out)
{
    SimUnpackTenBit(bytes, n, out);
}

bool SimSdiRxRing::Init(std::int32_t code, const std::vector<std::uint8_t>& picture,
                        const std::vector<std::int32_t>& tone, std::int32_t channels,
                        const std::vector<SimSdiVancPacket>& vanc, std::int32_t wordBytes, std::string& error)
{
    return Init(code, SimSdiDefaultLinkStd(code), picture, tone, channels, vanc, wordBytes, error);
}

bool SimSdiRxRing::Init(std::int32_t code, std::int32_t linkStd, const std::vector<std::uint8_t>& picture,
                        const std::vector<std::int32_t>& tone, std::int32_t channels,
                        const std::vector<SimSdiVancPacket>& vanc, std::int32_t wordBytes, std::string& error)
{
    m_Links.clear();
    if (wordBytes != 4 && wordBytes != 8 && wordBytes != 16 && wordBytes != 32) {
        error = "a ring word has 4, 8, 16 or 32 bytes";
        return false;
    }
    m_Word = wordBytes;
    const bool is4k = SimSdiIs2160(code);
    if (!is4k) {
        // Other codes must come with -1, so the shorter Init depends on the default link standard
        // being -1 for them.
        if (linkStd != -1) {
            error = "only a 2160-line signal has a link standard";
            return false;
        }
        m_Links.resize(1);
        if (!m_Links[0].Init(code, picture, tone, channels, vanc, error))
            return false;
    } else {
        const std::int32_t link = SimSdiLinkCodeOf(code);
        SimSdiRaster raster;
        if (link < 0 || !SimSdiRasterOf(link, raster)) {
            error = "the simulated SDI port does not generate video standard " + std::to_string(code);
            return false;
        }
        if (linkStd < 0 || linkStd > 3) {
            error = "a 2160-line signal comes in link standard 0 to 3";
            return false;
        }
        // Is4k() tests for exactly four links, so this size also selects the 2160-line layout in
        // Frame.
        m_Links.resize(4);
        for (std::int32_t q = 0; q < 4; ++q) {
            std::vector<std::uint8_t> part;
            if (!SimSdiLinkPicture(picture, linkStd, q, part)) {
                error = "no link " + std::to_string(q) + " in link standard " + std::to_string(linkStd);
                return false;
            }
            // Each link carries the same tone, but the VANC packets go on link 0 alone.
            if (!m_Links[std::size_t(q)].Init(link, std::move(part), tone, channels,
                                              q == 0 ? vanc : std::vector<SimSdiVancPacket>{}, error))
                return false;
        }
    }
    m_LinkStd = linkStd;
    const SimSdiRaster& r = m_Links[0].Raster();
    // The 16 header bytes already fill whole words of 4, 8 or 16 bytes; only 32-byte words extend
    // the header to 32.
    m_Header = RoundUp(16, m_Word);
    m_Segments = is4k ? 2 : 1;
    m_Lines = r.m_Lines * (is4k ? 2 : 1);
    m_HancBytes = PaddedBytes(r.BlankingWords(), m_Word);
    // A 2160-line active part holds two links' words and is padded once, after both: 7680 symbols
    // make 9600 bytes. m_HancBytes is the size of one blanking segment, which LineBytes() counts
    // m_Segments times.
    m_ActiveBytes = PaddedBytes(std::int64_t(2 * r.m_ActiveSamples) * (is4k ? 2 : 1), m_Word);
    return true;
}

void SimSdiRxRing::LinkFrame(std::int32_t link, std::int64_t k, std::vector<std::uint16_t>& out) const
{
    m_Links[std::size_t(link)].Frame(k, out);
}

void SimSdiRxRing::Frame(std::int64_t k, std::uint16_t number, std::uint32_t seconds, std::uint32_t nanoseconds,
                         std::vector<std::uint8_t>& out) const
{
    // Clearing first makes the resize below zero the header's padding even when the caller reuses
    // a buffer.
    out.clear();
    out.reserve(std::size_t(FrameBytes()));
    out.resize(std::size_t(m_Header), 0);
    Put32(out.data(), kSimSdiFrameMarker);
    // Frame number 3 of a 2160-line signal gives 0x00030010.
    Put32(out.data() + 4, (Is4k() ? 1u : 0u) << 4 | std::uint32_t(number) << 16);
    Put32(out.data() + 8, seconds);
    Put32(out.data() + 12, nanoseconds);
    const SimSdiRaster& r = m_Links[0].Raster();
    const std::int32_t wpl = r.WordsPerLine(), blank = r.BlankingWords(), active = wpl - blank;
    std::vector<std::vector<std::uint16_t>> frames(m_Links.size());
    for (std::size_t i = 0; i < m_Links.size(); ++i)
        m_Links[i].Frame(k, frames[i]);
    std::vector<std::uint16_t> both(std::size_t(2 * active));
    for (std::int32_t line = 0; line < r.m_Lines; ++line) {
        // Each link line yields two coded lines on a 2160-line signal, links 0 and 1 first, then 2
        // and 3, so 1125 link lines become 2250.
        for (std::size_t pair = 0; pair < (Is4k() ? 2u : 1u); ++pair) {
            const std::size_t a = 2 * pair, b = 2 * pair + 1;
            const std::uint16_t* la = frames[a].data() + std::int64_t(line) * wpl;
            SimSdiPack10(la, blank, m_Word, out);
            if (!Is4k()) {
                SimSdiPack10(la + blank, active, m_Word, out);
                continue;
            }
            // Taken only after the single-link case has left the loop body, because frames[b] does
            // not exist there.
            const std::uint16_t* lb = frames[b].data() + std::int64_t(line) * wpl;
            SimSdiPack10(lb, blank, m_Word, out);
            // The two links' sample pairs (Cb Y Cr Y) alternate, the lower link's first.
            for (std::int32_t g = 0; g < active / 4; ++g) {
                // For g = 1, words 4 to 7 of each link land at 8 to 11 (lower link) and 12 to 15
                // (higher link).
                std::copy(la + blank + 4 * g, la + blank + 4 * g + 4, both.begin() + 8 * g);
                std::copy(lb + blank + 4 * g, lb + blank + 4 * g + 4, both.begin() + 8 * g + 4);
            }
            SimSdiPack10(both.data(), 2 * active, m_Word, out);
        }
    }
}

std::int64_t SimSdiReadTxFrame(const std::uint8_t* bytes, std::int64_t size, std::int32_t wordBytes,
                               SimSdiTxFrame& out)
{
    // The 20 bytes become 24 with 8-byte words and 32 with 16- or 32-byte words.
    const std::int32_t header = RoundUp(20, wordBytes);
    // The size is tested before the marker is read, so a short buffer is not read at all. This
    // return leaves `out` untouched.
    if (size < header || Get32(bytes) != kSimSdiFrameMarker)
        return 0;
    const std::uint32_t word = Get32(bytes + 4);
    // The fields one by one: the words keep their room from the frame read before.
    out.m_Is4k = ((word >> 4) & 0xF) != 0;
    // A word of 0xB10 has the 4K flag set, bit 8 set and rate 5.
    out.m_Rate = std::int32_t((word >> 9) & 7);
    out.m_Number = std::uint16_t(Get16(bytes + 8));
    out.m_Lines = std::int32_t(Get16(bytes + 10));
    out.m_HancWords = std::int32_t(Get16(bytes + 12));
    out.m_HancSymbols = std::int32_t(Get16(bytes + 14));
    out.m_ActiveWords = std::int32_t(Get16(bytes + 16));
    out.m_ActiveSymbols = std::int32_t(Get16(bytes + 18));
    // The symbols must fit in the ring words declared for them, or unpacking would run into the
    // next part: 1440 symbols need 14400 bits, which fit in 113 words of 16 bytes but not in 112.
    if ((word & 0x100) == 0 || out.m_Lines <= 0 ||
        std::int64_t(out.m_HancSymbols) * 10 > std::int64_t(out.m_HancWords) * wordBytes * 8 ||
        std::int64_t(out.m_ActiveSymbols) * 10 > std::int64_t(out.m_ActiveWords) * wordBytes * 8) {
        out.m_Words.clear();
        return 0;
    }
    const std::int32_t segments = out.m_Is4k ? 2 : 1;
    const std::int32_t prefix = out.m_Is4k ? RoundUp(4, wordBytes) : 0;
    // The HANC word count is per segment, while the active count covers both links together.
    const std::int64_t lineBytes =
        prefix + std::int64_t(segments) * out.m_HancWords * wordBytes + std::int64_t(out.m_ActiveWords) * wordBytes;
    const std::int64_t total = header + lineBytes * out.m_Lines;
    if (size < total) {
        out.m_Words.clear();
        return 0;
    }
    const std::int64_t perLine = std::int64_t(segments) * out.m_HancSymbols + out.m_ActiveSymbols;
    // Every word is unpacked below: no fill first.
    out.m_Words.resize(std::size_t(perLine * out.m_Lines));
    for (std::int32_t l = 0; l < out.m_Lines; ++l) {
        const std::uint8_t* p = bytes + header + lineBytes * l + prefix;
        std::uint16_t* w = out.m_Words.data() + perLine * l;
        for (std::int32_t s = 0; s < segments; ++s) {
            SimSdiUnpack10(p, out.m_HancSymbols, w);
            // The source steps over whole ring words, padding included, while the destination
            // advances by symbols alone, so m_Words has no gaps.
            p += std::int64_t(out.m_HancWords) * wordBytes;
            w += out.m_HancSymbols;
        }
        SimSdiUnpack10(p, out.m_ActiveSymbols, w);
    }
    // Header and padding are counted, so adding the result to `bytes` gives the position just
    // after this frame.
    return total;
}

}  // namespace Platform::Devices
