// The links of a 2160-line picture.

#include "platform/devices/SimSdiLinks.h"

#include "platform/devices/SimTenBit.h"

#include <cstring>

namespace Platform::Devices {

namespace {

constexpr std::size_t kBigLine = 10240;   // v210 bytes of 3840 pixels
constexpr std::size_t kLinkLine = 5120;   // of 1920 pixels
constexpr std::size_t kLinkRows = 1080;  // of a link (half the picture's 2160)
constexpr std::size_t kBigSamples = 7680, kLinkSamples = 3840;  // Cb Y Cr Y ... of a line

// The samples of a v210 line (`samples` of them, a multiple of 6).
void V210Unpack(const std::uint8_t* line, std::size_t samples, std::uint16_t* out)
{
    // Four words (twelve samples) at a time, two 8-byte loads and three stores.
    const std::size_t words = samples / 3;
    std::size_t w = 0;
    for (; w + 4 <= words; w += 4) {
        const std::uint64_t a = SimLoad64(line + 4 * w), b = SimLoad64(line + 4 * w + 8);
        const std::uint64_t m = 0x3FF;
        std::uint16_t* o = out + 3 * w;
        SimStore4Words(o, a & m, a >> 10 & m, a >> 20 & m, a >> 32 & m);
        SimStore4Words(o + 4, a >> 42 & m, a >> 52 & m, b & m, b >> 10 & m);
        SimStore4Words(o + 8, b >> 20 & m, b >> 32 & m, b >> 42 & m, b >> 52 & m);
    }
    // At most three words are left.
    for (std::size_t left = words % 4; left > 0; --left, ++w) {
        std::uint32_t v = 0;
        std::memcpy(&v, line + 4 * w, 4);
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
        out[3 * w] = std::uint16_t(v & 0x3FF);
        out[3 * w + 1] = std::uint16_t((v >> 10) & 0x3FF);
        out[3 * w + 2] = std::uint16_t((v >> 20) & 0x3FF);
    }
}

void V210Pack(const std::uint16_t* samples, std::size_t n, std::uint8_t* line)
{
    const std::size_t words = n / 3;
    std::size_t w = 0;
    for (; w + 4 <= words; w += 4) {
        const std::uint16_t* s = samples + 3 * w;
        const std::uint64_t p0 = SimLoadPiece(s), p1 = SimLoadPiece(s + 4), p2 = SimLoadPiece(s + 8);
        const auto at = [&](int i) {
            return SimWordOf(i < 4 ? p0 : i < 8 ? p1 : p2, i % 4) & 0x3FF;
        };
        SimStore64(line + 4 * w, at(0) | at(1) << 10 | at(2) << 20 | at(3) << 32 | at(4) << 42 | at(5) << 52);
        SimStore64(line + 4 * w + 8, at(6) | at(7) << 10 | at(8) << 20 | at(9) << 32 | at(10) << 42 | at(11) << 52);
    }
    // At most three words are left.
    for (std::size_t left = words % 4; left > 0; --left, ++w) {
        const std::uint32_t v = std::uint32_t(samples[3 * w] & 0x3FF) | std::uint32_t(samples[3 * w + 1] & 0x3FF) << 10 |
                                std::uint32_t(samples[3 * w + 2] & 0x3FF) << 20;
        std::memcpy(line + 4 * w, &v, 4);
    }
}

// Black: Cb and Cr 512, Y 64.
void BlackSamples(std::uint16_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = i % 2 == 0 ? 512 : 64;
}

}  // namespace

std::int32_t SimSdiLinkCodeOf(std::int32_t code)
{
    switch (code) {
    case 50: case 51: return 56;  // 50 Hz
    case 52: case 53: return 58;  // 59.94 Hz
    case 54: case 55: return 60;  // 60 Hz
    case 62: return 70;           // 23.98 Hz
    case 63: return 71;           // 24 Hz
    case 64: return 72;           // 25 Hz
    case 65: return 73;           // 29.97 Hz
    case 66: return 74;           // 30 Hz
    default: return -1;
    }
}

bool SimSdiIs2160(std::int32_t code) { return (code >= 50 && code <= 55) || (code >= 62 && code <= 66); }

std::int32_t SimSdiDefaultLinkStd(std::int32_t code)
{
    if (!SimSdiIs2160(code))
        return -1;
    return code <= 55 ? 3 : 2;
}

bool SimSdiParseLinkStd(std::int32_t code, const std::string* linkStd, std::int32_t& out, std::string& error)
{
    out = SimSdiDefaultLinkStd(code);
    if (linkStd == nullptr)
        return true;
    if (!SimSdiIs2160(code)) {
        error = "only a 2160-line <sdi> names a link standard";
        return false;
    }
    const bool upTo30 = code >= 62;
    if (*linkStd == "0" || *linkStd == "1" || (*linkStd == "2" && upTo30) || (*linkStd == "3" && !upTo30)) {
        out = (*linkStd)[0] - '0';
        return true;
    }
    error = "a 2160-line <sdi> comes in link standard 0 (four links, two-sample interleave), 1 (four links, square "
            "division), 2 (one 6G link, up to 30 Hz) or 3 (one 12G link, 50 to 60 Hz)";
    return false;
}

bool SimSdiLinkPicture(const std::vector<std::uint8_t>& picture, std::int32_t linkStd, std::int32_t link,
                       std::vector<std::uint8_t>& out)
{
    if (linkStd == 2 || linkStd == 3)
        linkStd = 0;
    if ((linkStd != 0 && linkStd != 1) || link < 0 || link > 3)
        return false;
    out.assign(kLinkLine * kLinkRows, 0);
    std::vector<std::uint16_t> big(kBigSamples), small(kLinkSamples);
    const auto row = [&](std::size_t r) {
        if ((r + 1) * kBigLine <= picture.size())
            V210Unpack(picture.data() + r * kBigLine, kBigSamples, big.data());
        else
            BlackSamples(big.data(), kBigSamples);
    };
    for (std::size_t m = 0; m < kLinkRows; ++m) {
        if (linkStd == 1) {
            // A quarter: rows of the upper or lower half, samples of the left or right half.
            row(m + (link >= 2 ? kLinkRows : 0));
            std::memcpy(small.data(), big.data() + (link % 2) * kLinkSamples, kLinkSamples * 2);
        } else {
            // Every other sample pair of one picture line.
            row(2 * m + (link >= 2 ? 1 : 0));
            const std::size_t first = std::size_t(link % 2);
            for (std::size_t pair = 0; pair < kLinkSamples / 4; ++pair)
                std::memcpy(small.data() + 4 * pair, big.data() + 4 * (2 * pair + first), 8);
        }
        V210Pack(small.data(), kLinkSamples, out.data() + m * kLinkLine);
    }
    return true;
}

}  // namespace Platform::Devices
