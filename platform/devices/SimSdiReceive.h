#pragma once
// The SDI side of a simulated classic card's ASI/SDI port, kept apart from the transport-stream
// side: the port plays a file of raw SD-SDI frames when its I/O standard is SDI of the file's line
// standard. The file holds full frames as the port stores them in 10-bit mode: symbols of 10 bits
// packed least significant bit first, 1,350,000 bytes a 625-line frame and 1,126,128 a 525-line
// one (the packed 1,126,125 and 3 bytes of padding). From the first start of reception the signal
// runs on at the standard's frame rate (25 or 30000/1001 frames a second); a start of reception
// picks it up at the next frame. The port stores frames per the receive mode: 10-bit or 8-bit
// symbols (the top 8 bits), full frames or active video (the SAV and the samples of every line
// whose SAV says it is not vertical blanking), with 1 or 2 time-stamp words before each.
//
// Compressed frames are a stand-in of this simulator's own: a marker word (all ones), then the
// frame's 8-bit symbols four to a word (zero padded); valid SDI never holds the two 0xFF symbols in
// a row that would make a data word look like a marker.
//
// In place of a file the port can generate its signal (SimSdiSignal): the picture's lines, the
// tone embedded as ST 272 audio, the ST 352 identifier and listed VANC packets; the port then plays
// the first 10 frames of that signal over and over.
//
// What it cannot do: detect the line standard itself, genlock, 16-bit storage, frames that differ
// from the file's (except the one cut short on request); a generated signal's tone restarts where
// its 10 frames loop.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform::Devices {

// <input sdi="FILE" lines="625|525" short="FRAME:BYTES"/>: the frames, their line standard, and
// optionally one frame of the signal (counted from 0 at the first start of reception) that the
// port receives cut short by BYTES bytes, as after a break in the signal.
struct SimSdiInput {
    std::string m_File;  // empty: no SDI signal (unless generated)
    std::int32_t m_Lines = 625;
    std::int64_t m_ShortFrame = -1;
    std::int32_t m_ShortBytes = 0;
    // <input sdi-standard="88|89" picture="P.v210" tone="T.s32" channels="4" vanc="V.txt"/>: a
    // generated signal of the standard: v210 frames, interleaved 32-bit PCM (the sample in the
    // upper 24 bits) of 4 to 16 channels, and VANC packets, a line each: "LINE DID SDID BYTE..."
    // (the line decimal, the rest hexadecimal).
    std::int32_t m_Standard = -1;
    std::string m_Picture;
    std::string m_Tone;
    std::int32_t m_Channels = 4;
    std::string m_Vanc;
    bool Present() const { return !m_File.empty() || m_Standard != -1; }
    bool operator==(const SimSdiInput&) const = default;
};

bool SimParseSdiInput(const std::string* file, const std::string* lines, const std::string* cut, SimSdiInput& input,
                      std::string& error);
bool SimParseSdiSignal(const std::string* standard, const std::string* picture, const std::string* tone,
                       const std::string* channels, const std::string* vanc, SimSdiInput& input, std::string& error);

// The frames of an SDI input file.
class SimSdiFrames {
public:
    // False (no signal) for a file that is no whole number of frames of its line standard, or a
    // signal that cannot be generated.
    bool Load(const SimSdiInput& input);
    std::size_t Count() const { return m_count; }
    std::int32_t Lines() const { return m_lines; }
    // The signal's frames due `elapsedNs` after its first start.
    std::uint64_t FramesDue(std::int64_t elapsedNs) const;
    // Frame `k` of the file as the receive mode stores it (without time-stamp words).
    const std::vector<std::uint8_t>& Store(std::size_t k, std::int32_t mode) const;

    static std::int32_t FileFrameBytes(std::int32_t lines) { return lines == 625 ? 1350000 : 1126128; }

    static constexpr std::size_t kGeneratedFrames = 10;

private:
    bool Generate(const SimSdiInput& input);
    std::uint16_t Symbol(std::size_t frame, std::int64_t n) const;
    void Convert(std::size_t frame, std::int32_t mode, std::vector<std::uint8_t>& out) const;

    std::vector<std::uint8_t> m_file;
    std::int32_t m_lines = 0;
    std::size_t m_count = 0;
    // The frames in each storage form asked for so far, by the mode's bits 8-14.
    mutable std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> m_stored;
};

}  // namespace Platform::Devices
