#pragma once
// The SDI frames of a device without frame memory as they lie in its DMA rings, written from the
// ring format alone.
//
// Receive ring (what the CHSDIRX block writes): per frame a 16-byte header {32-bit marker
// 0xFFEFFBFE; 32-bit word with the 4K flag in bits 4-7 and the 16-bit frame number in bits 16-31;
// 32-bit seconds and 32-bit nanoseconds of the frame's time of day}, zero-padded to a whole ring
// word, then the frame's lines. A line is its horizontal blanking (EAV, HANC and SAV words) and
// its active words, each part 10-bit words packed least significant bit first and zero-padded
// to a whole ring word. A 2160-line frame comes as 2250 coded lines from the four 1080-line links
// of the picture (SimSdiLinks.h: square division in link standard 1, two-sample interleave in
// 0, 2 and 3): coded line 2n-1 holds line n of links 0 and 1, coded line 2n line n of links 2 and
// 3, each as the blanking of the lower link, that of the higher link, then the active words of
// both with their sample pairs (Cb Y Cr Y) alternating, the lower link's first. In two-sample
// interleave a coded line is so one picture line in order (coded line 2n-1 of the active lines
// picture line 2(n - first active line), coded line 2n the next); in square division it holds the
// pairs of the upper (or lower) half's left and right quarter rows alternately. The links are
// those of the 2160-line signal whether it arrives on four 3G links (link standards 0 and 1) or
// on one 6G or 12G link (2, 3): the receiver presents them alike.
//
// Transmit ring (what the CDMAC channel reads): per frame a 20-byte header {marker; 32-bit word
// with the 4K flag in bits 4-7, bit 8 set, the SDI rate in bits 9-11; 16-bit frame number; 16-bit
// lines; 16-bit HANC words and symbols of HANC segment 0; 16-bit active words and symbols}, padded
// to a whole ring word, then the lines: on 2160-line standards a 4-byte prefix padded to a word,
// then the HANC segments and the active part as above.
//
// A 3G level-B frame (57, 59, 61) is the 1125 lines of SimSdiSignal's level-B signal as they
// follow each other: the lines of links A and B alternate, a frame's first line on link A in
// even frames and on link B in odd ones; its geometry is that of 1080p level A.
//
// What it cannot do: 2160-line rates the 1080-line links cannot carry (SimSdiSignal's
// rasters); the transmit ring's 2160-line frames are read as coded lines, not split into links.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/SimSdiSignal.h"

namespace Platform::Devices {

constexpr std::uint32_t kSimSdiFrameMarker = 0xFFEFFBFE;

// The frame rate of a code SimSdiSignal generates or of a 2160-line code its links can carry.
bool SimSdiFrameRate(std::int32_t code, std::int32_t& num, std::int32_t& den);

// Packs 10-bit words least significant bit first into `out` at its end, zero-padding to `word`
// bytes.
void SimSdiPack10(const std::uint16_t* words, std::int64_t n, std::int32_t word, std::vector<std::uint8_t>& out);
// The inverse: n words from packed bytes.
void SimSdiUnpack10(const std::uint8_t* bytes, std::int64_t n, std::uint16_t* out);

class SimSdiRxRing {
public:
    // A port's signal: `code` one SimSdiSignal generates, or a 2160-line code (50 to 55, 62 to
    // 66) whose picture is v210 of 3840 x 2160 and whose links are the 1080-line code of its rate;
    // `wordBytes` the ring word (4, 8, 16 or 32). A 2160-line code comes in link standard
    // `linkStd` (0 to 3; -1 for other codes), or without it in SimSdiDefaultLinkStd's.
    bool Init(std::int32_t code, std::int32_t linkStd, const std::vector<std::uint8_t>& picture,
              const std::vector<std::int32_t>& tone, std::int32_t channels, const std::vector<SimSdiVancPacket>& vanc,
              std::int32_t wordBytes, std::string& error);
    bool Init(std::int32_t code, const std::vector<std::uint8_t>& picture, const std::vector<std::int32_t>& tone,
              std::int32_t channels, const std::vector<SimSdiVancPacket>& vanc, std::int32_t wordBytes,
              std::string& error);

    std::int32_t HeaderBytes() const { return m_Header; }
    std::int32_t Lines() const { return m_Lines; }
    std::int32_t HancBytes() const { return m_HancBytes; }
    std::int32_t ActiveBytes() const { return m_ActiveBytes; }
    std::int32_t LineBytes() const { return m_HancBytes * m_Segments + m_ActiveBytes; }
    std::int64_t FrameBytes() const { return m_Header + std::int64_t(m_Lines) * LineBytes(); }
    bool Is4k() const { return m_Links.size() == 4; }
    std::int32_t LinkStd() const { return m_LinkStd; }
    const SimSdiRaster& LinkRaster() const { return m_Links.front().Raster(); }
    std::int32_t RateNum() const { return LinkRaster().m_RateNum; }
    std::int32_t RateDen() const { return LinkRaster().m_RateDen; }

    // Frame k of the signal with its header into `out` (FrameBytes() bytes).
    void Frame(std::int64_t k, std::uint16_t number, std::uint32_t seconds, std::uint32_t nanoseconds,
               std::vector<std::uint8_t>& out) const;
    // The frame's words as a receiver of each link hands them over: link i's frame.
    void LinkFrame(std::int32_t link, std::int64_t k, std::vector<std::uint16_t>& out) const;

private:
    std::vector<SimSdiSignal> m_Links;
    std::int32_t m_Word = 16;
    std::int32_t m_LinkStd = -1;
    std::int32_t m_Header = 16;
    std::int32_t m_Lines = 0;
    std::int32_t m_Segments = 1;
    std::int32_t m_HancBytes = 0;
    std::int32_t m_ActiveBytes = 0;
};

// One frame read from a transmit ring.
struct SimSdiTxFrame {
    bool m_Is4k = false;
    std::int32_t m_Rate = -1;
    std::uint16_t m_Number = 0;
    std::int32_t m_Lines = 0;
    std::int32_t m_HancWords = 0, m_HancSymbols = 0, m_ActiveWords = 0, m_ActiveSymbols = 0;
    // Per line: the HANC segments' symbols, then the active symbols (one symbol a word).
    std::vector<std::uint16_t> m_Words;
};

// Reads the frame at `bytes` (a whole frame of `size` bytes or more) of a transmit ring of
// `wordBytes`-byte words; the bytes it took, or 0 when there is no valid header or not a whole
// frame.
std::int64_t SimSdiReadTxFrame(const std::uint8_t* bytes, std::int64_t size, std::int32_t wordBytes,
                               SimSdiTxFrame& out);

}  // namespace Platform::Devices
