#pragma once
// The framing a DVB-S2 demodulator gives the baseband frames it delivers (its "L3 frames"):
// 0xB8, the PLS byte (the PLS code MODCOD << 2 | short << 1 | pilots, rotated left by one bit),
// a byte left 0, the frame counter (every physical-layer frame counts, dummy frames included,
// modulo 256), then the frame's BBHEADER (EN 302 307-1, 5.1.6) and its data field of DFL bits,
// without the padding. A classic device's port puts its 4-byte time stamp before each one.
//
// What it cannot do: short frames and the DVB-S2X MODCODs (the recording's frames are normal
// DVB-S2 frames of one MODCOD).

#include <cstddef>
#include <cstdint>

namespace Platform::Devices {

// Kbch / 8 of the normal frame of a DVB-S2 MODCOD (1 to 28, EN 302 307-1 table 5a); 0 for others.
std::size_t SimS2FrameBytes(std::int32_t modcod);
std::uint8_t SimS2PlsByte(std::int32_t modcod, bool pilots);
// A dummy frame in a recording: an all-zero BBHEADER.
bool SimS2DummyFrame(const std::uint8_t* bare, std::size_t size);
// The delivered form of a bare frame of `size` bytes into `out` (room for 4 + size bytes); the
// bytes written. The data field is DFL bits long, cut to what the frame holds.
std::size_t SimL3Frame(const std::uint8_t* bare, std::size_t size, std::uint8_t pls, std::uint8_t counter,
                       std::uint8_t* out);

}  // namespace Platform::Devices
