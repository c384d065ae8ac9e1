// Baseband frames framed as a DVB-S2 demodulator delivers them.

#include "platform/devices/SimL3Frames.h"

#include <algorithm>
#include <cstring>

namespace Platform::Devices {

std::size_t SimS2FrameBytes(std::int32_t modcod)
{
    // Kbch of the normal frame by code rate (EN 302 307-1, table 5a), in MODCOD order.
    static constexpr std::size_t kKbch[29] = {0,     16008, 21408, 25728, 32208, 38688, 43040, 48408, 51648, 53840,
                                              57472, 58192, 38688, 43040, 48408, 53840, 57472, 58192, 43040, 48408,
                                              51648, 53840, 57472, 58192, 48408, 51648, 53840, 57472, 58192};
    return modcod >= 1 && modcod <= 28 ? kKbch[modcod] / 8 : 0;
}

std::uint8_t SimS2PlsByte(std::int32_t modcod, bool pilots)
{
    const auto code = static_cast<std::uint8_t>((modcod << 2) | (pilots ? 1 : 0));
    return static_cast<std::uint8_t>((code << 1) | (code >> 7));
}

bool SimS2DummyFrame(const std::uint8_t* bare, std::size_t size)
{
    return size < 10 || std::all_of(bare, bare + 10, [](std::uint8_t b) { return b == 0; });
}

std::size_t SimL3Frame(const std::uint8_t* bare, std::size_t size, std::uint8_t pls, std::uint8_t counter,
                       std::uint8_t* out)
{
    if (size < 10) return 0;
    const std::size_t dfl = static_cast<std::size_t>(bare[4]) << 8 | bare[5];
    const std::size_t data = std::min((dfl + 7) / 8, size - 10);
    out[0] = 0xB8;
    out[1] = pls;
    out[2] = 0;
    out[3] = counter;
    std::memcpy(out + 4, bare, 10 + data);
    return 4 + 10 + data;
}

}  // namespace Platform::Devices
