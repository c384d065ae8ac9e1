#pragma once
// The SDI signal a simulated SDI port receives, generated frame by frame from a picture and a tone:
// the serial interface's words as the interface standards define them (BT.656 and ST 125 for 525
// and 625 lines, ST 274 and ST 296 rasters on the ST 292 interface), written here from those
// standards alone. A frame holds every word of every line in line order, one 10-bit word per
// 16-bit element; HD lines interleave the C and Y streams, C first. Each line starts with its EAV
// (HD: with the line number and the CRC of each stream), carries the horizontal ancillary data and
// ends with the active samples after the SAV.
//
// Ancillary data: embedded audio (ST 299-1 data and control packets in HD, ST 272 data packets in
// SD) of the tone's next samples, 48 kHz samples spread evenly over the lines of a frame that may
// carry them (not the line after a switching line), a frame's count following the rate's cadence;
// the ST 352 payload identifier; and VANC packets listed by line.
//
// 1080-line progressive frames of 50 to 60 Hz are the ST 425 level-A mapping of the same raster
// (the words of one link as ST 292 orders them).
//
// 3G level B (57, 59, 61): the two HD links of a 1080p picture (ST 372 dual link carried as
// ST 425 level B) as a receiver that takes the two word-multiplexed streams apart hands them
// over, one link's line after the other's, 1125 lines a frame: line n of a frame carries the
// picture's line n, on link A when n is odd in even frames and when n is even in odd frames (a
// frame has an odd number of lines, so the next one starts on the other link). A line's words
// are those of the level-A raster but for what belongs to its link: the embedded audio travels
// on link A's lines only, each link carries its own ST 352 identifier (type 0x8A, byte 4 bit 6
// the link: 0 A, 1 B) on its first line from line 10 on, the audio control packets go on link
// A's first line from two lines after the switching line, and each line's CRC continues that of
// its link's previous line (two lines back).
//
// What it cannot do: dual-link and 2160-line signals (SimSdiRing.h builds those of four
// 1080-line links), audio on link B of level B, level-B line numbers other than the picture's
// line (each link's own interlaced numbering), audio groups beyond four, audio clock
// phase beyond the sample's position in its line, the extended (ST 299-2) audio packets; SD data
// block numbers count from 1 in every frame. The HD line CRCs follow ST 292 but no independent
// reader has checked them here.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Devices {

// A packet to send in the vertical blanking: line, DID, SDID and 8-bit user words.
struct SimSdiVancPacket {
    std::int32_t m_Line = 0;
    std::uint8_t m_Did = 0;
    std::uint8_t m_Sdid = 0;
    std::vector<std::uint8_t> m_Data;
};

// The VANC list of an <sdi> (the text of its vanc= file): "LINE DID SDID BYTE..." a line, the
// line decimal, the rest hexadecimal; lines that do not start so are skipped.
std::vector<SimSdiVancPacket> SimSdiParseVancList(const std::vector<std::uint8_t>& text);

// The raster of a standard, as this simulator knows it.
struct SimSdiRaster {
    std::int32_t m_Code = -1;
    std::int32_t m_Lines = 0;
    std::int32_t m_Streams = 1;         // 2 for HD
    std::int32_t m_TotalSamples = 0;    // luma samples a line (SD: words / 2)
    std::int32_t m_ActiveSamples = 0;
    bool m_Interlaced = false;          // two fields (interlaced and segmented frames)
    std::int32_t m_RateNum = 0, m_RateDen = 1;
    std::int32_t m_FirstSdiLine = 1;    // the SDI line number a frame begins with (525 lines: 4)
    std::int32_t m_Field2First = 0;     // SDI lines: the first of field 2 (interlaced)
    std::int32_t m_Active[2][2] = {};   // SDI lines: first and last active line of each field
    std::int32_t m_Switching[2] = {0, 0};
    std::int32_t m_PayloadLine[2] = {0, 0};
    std::uint8_t m_PayloadId[4] = {};
    bool m_LevelB = false;              // 3G level B: the lines alternate between links A and B

    std::int32_t WordsPerLine() const { return 2 * m_TotalSamples; }
    std::int32_t BlankingWords() const { return 2 * (m_TotalSamples - m_ActiveSamples); }
};

// False for a code this simulator cannot generate.
bool SimSdiRasterOf(std::int32_t code, SimSdiRaster& raster);

// 3G level B: whether SDI line `line` of frame `frame` belongs to link A.
bool SimSdiLevelBLinkA(std::int64_t frame, std::int32_t line);

// The SDI line number of row `row` (0-based) of a frame, whether an SDI line carries picture, and
// its field (1 or 2).
std::int32_t SimSdiRasterLine(const SimSdiRaster& raster, std::int32_t row);
bool SimSdiRasterActive(const SimSdiRaster& raster, std::int32_t line);
int SimSdiRasterField(const SimSdiRaster& raster, std::int32_t line);

// What an SDI transmitter adds to a frame of 16-bit words (one a word, HD streams interleaved C
// first) before it goes out: every line's EAV and SAV, in HD the line numbers and the line CRCs
// (the first line's EAV covers the frame's own last line; in level B each line's covers the line
// two before it, the first two lines' the frame's last two), and the checksum of every ANC packet
// found in a line's horizontal blanking or in the active part of a blanking line (a packet whose
// count runs past its part is left alone). The frame is first sized to the raster; its rows are
// then finished all at once, as below.
void SimSdiFinishFrame(const SimSdiRaster& raster, std::vector<std::uint16_t>& frame);
// The same for `count` rows of a whole frame from row `first` (wrapping past the last row), in
// two passes: first the packets' checksums of every row, then (with `references`) the timing
// references, line numbers and CRCs, so that each CRC covers the active words as they go out.
void SimSdiFinishRows(const SimSdiRaster& raster, std::vector<std::uint16_t>& frame, std::int32_t first,
                      std::int32_t count, bool references);
// A frame of blanking: timing references as above, blanking values everywhere else.
void SimSdiBlankFrame(const SimSdiRaster& raster, std::vector<std::uint16_t>& frame);

// The AES3 channel-status block this signal embeds on every channel (professional, PCM, 48 kHz,
// 24-bit words in HD and 20-bit in SD, its CRC in byte 23), bit 0 of the block in bit 0 of byte 0.
void SimSdiChannelStatusBytes(bool hd, std::uint8_t out[24]);

class SimSdiSignal {
public:
    // The picture: v210 frames of the active size (lines beyond the file's are black); the tone:
    // interleaved 32-bit PCM of `channels` channels (a multiple of four up to 16), the sample in
    // the upper 24 bits; both looped. False with an error for what cannot be generated.
    bool Init(std::int32_t code, std::vector<std::uint8_t> picture, std::vector<std::int32_t> tone,
              std::int32_t channels, std::vector<SimSdiVancPacket> vanc, std::string& error);

    const SimSdiRaster& Raster() const { return m_Raster; }
    std::int64_t FrameWords() const { return std::int64_t(m_Raster.WordsPerLine()) * m_Raster.m_Lines; }
    // Samples of a channel frame k carries, and the tone sample index it starts at.
    std::int32_t AudioSamples(std::int64_t k) const;
    std::int64_t AudioStart(std::int64_t k) const;
    // What making a frame needs besides the frame: kept by a caller that makes frame after
    // frame, so that, once grown, it allocates nothing.
    struct Scratch {
        std::vector<std::int32_t> m_Eligible;  // the rows that may carry audio
        std::vector<std::uint16_t> m_C, m_Y;   // a line's packets, stream by stream
        std::vector<std::uint16_t> m_Words;    // an SD audio packet's user words
    };
    // Frame k of the signal into `out` (FrameWords() words). Safe to call from several threads
    // (each with a scratch of its own).
    void Frame(std::int64_t k, std::vector<std::uint16_t>& out) const;
    void Frame(std::int64_t k, std::vector<std::uint16_t>& out, Scratch& scratch) const;

private:
    std::int64_t PictureFrames() const;
    void Build(std::int64_t k, std::vector<std::uint16_t>& out, bool base, Scratch& scratch) const;
    std::uint16_t Xyz(std::int32_t sdiLine, bool eav) const;
    bool IsActive(std::int32_t sdiLine) const;
    void ActiveWords(std::int64_t k, std::int32_t sdiLine, std::uint16_t* out) const;

    SimSdiRaster m_Raster;
    std::vector<std::uint8_t> m_Picture;
    std::vector<std::int32_t> m_Tone;
    std::int32_t m_Channels = 0;
    std::vector<SimSdiVancPacket> m_Vanc;

    // The last base frame made (a copy of the signal starts without one), made again in its
    // own words when the key changes.
    struct BaseCache {
        BaseCache() = default;
        BaseCache(const BaseCache&) {}
        BaseCache& operator=(const BaseCache&)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Key = m_KeyBefore = -1;
            m_Words.clear();
            return *this;
        }
        std::mutex m_Mutex;
        std::int64_t m_Key = -1, m_KeyBefore = -1;
        std::vector<std::uint16_t> m_Words;
    };
    mutable BaseCache m_Base;
};

}  // namespace Platform::Devices
