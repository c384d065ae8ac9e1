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
// What it cannot do: detect the line standard itself, genlock, embedded audio or ancillary data,
// 16-bit storage, frames that differ from the file's (except the one cut short on request).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform::Devices {

// <input sdi="FILE" lines="625|525" short="FRAME:BYTES"/>: the frames, their line standard, and
// optionally one frame of the signal (counted from 0 at the first start of reception) that the
// port receives cut short by BYTES bytes, as after a break in the signal.
struct SimSdiInput {
    std::string m_File;  // empty: no SDI signal
    std::int32_t m_Lines = 625;
    std::int64_t m_ShortFrame = -1;
    std::int32_t m_ShortBytes = 0;
    bool operator==(const SimSdiInput&) const = default;
};

bool SimParseSdiInput(const std::string* file, const std::string* lines, const std::string* cut, SimSdiInput& input,
                      std::string& error);

// The frames of an SDI input file.
class SimSdiFrames {
public:
    // False (no signal) for a file that is no whole number of frames of its line standard.
    bool Load(const SimSdiInput& input);
    std::size_t Count() const { return m_count; }
    std::int32_t Lines() const { return m_lines; }
    // The signal's frames due `elapsedNs` after its first start.
    std::uint64_t FramesDue(std::int64_t elapsedNs) const;
    // Frame `k` of the file as the receive mode stores it (without time-stamp words).
    const std::vector<std::uint8_t>& Store(std::size_t k, std::int32_t mode) const;

    static std::int32_t FileFrameBytes(std::int32_t lines) { return lines == 625 ? 1350000 : 1126128; }

private:
    std::uint16_t Symbol(std::size_t frame, std::int64_t n) const;
    void Convert(std::size_t frame, std::int32_t mode, std::vector<std::uint8_t>& out) const;

    std::vector<std::uint8_t> m_file;
    std::int32_t m_lines = 0;
    std::size_t m_count = 0;
    // The frames in each storage form asked for so far, by the mode's bits 8-14.
    mutable std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> m_stored;
};

}  // namespace Platform::Devices
