#pragma once
// Carrier-ID receiver ports of the simulated cards (ports with the RX_CID capability, 196). Their
// input, <input iq="FILE" loop="0|1" slowdown="N"/>, is interleaved signed 16-bit little-endian I
// and Q at 1,792,000 samples per second, played in real time from each start of reception like any
// recording the receive side plays. A slowdown (1 or more, 1 when left out) runs the port's sample
// clock N times slower: the samples are the same, they come N times less often, so that a test on
// a slow or loaded machine gives the host's reader and demodulators N times the time a real
// receiver gives them (the receive FIFO still overflows when the host falls behind that). What such a port leaves out of the catalogue is given what a
// carrier-ID receiver needs: the L-band tuner limits (950 to 2150 MHz), an IQ demodulator with a
// 1.7 MHz low-pass filter, and a demodulator that locks at once on IQ samples anywhere in the band.
//
// What it cannot do: receive anything but the file (no tuning moves the signal).

#include "platform/devices/SimCatalogue.h"

#include <cstdint>
#include <string>

namespace Platform::Devices {

inline constexpr int kSimCapRxCid = 196;
inline constexpr std::int64_t kSimCidIqRateBps = 1792000LL * 4 * 8;

// Reads the iq= form of an <input> (loop and slowdown may be null: not given); false with a reason.
bool SimParseIqInput(const std::string& file, const std::string* loop, const std::string* slowdown, SimPortInput& input,
                     std::string& error);
// A device's configuration with the defaults above on its carrier-ID ports.
SimDeviceConfig SimWithCidPortDefaults(SimDeviceConfig device);

}  // namespace Platform::Devices
