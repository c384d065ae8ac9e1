/*
 * Decodes one 32-bit MPEG audio header into m_info and works out the frame's length from it. The
 * sync bits are not tested here, since FindFrame searches for them. The flags are cleared first
 * and set last, so a rejected header leaves no field marked valid.
 */
#include "Quillonview/esparsers/MpaParser.h"

namespace EsParser {

namespace {

// kbit/s by bit-rate index: MPEG-1 layers I, II, III, then the MPEG-2 rows (layer I; II and III).
constexpr std::uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// MPEG-1 rates by index; version 2 halves them and version 3 (MPEG-2.5) quarters them, so 44100
// becomes 22050 or 11025.
constexpr std::uint32_t kMpaRates[3] = {44100, 48000, 32000};

}  // namespace

// Needs four readable bytes at frame. For FF FB 90 00 the fields are version 1, layer III,
// bit-rate index 9 (128 kbit/s) and 44100 Hz.
std::int32_t MpaParser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    const std::uint32_t h = (static_cast<std::uint32_t>(frame[0]) << 24) | (static_cast<std::uint32_t>(frame[1]) << 16) |
                            (static_cast<std::uint32_t>(frame[2]) << 8) | frame[3];
    const std::uint32_t versionId = (h >> 19) & 3;
    const std::uint32_t layerBits = (h >> 17) & 3;
    const std::uint32_t bitrateIndex = (h >> 12) & 15;
    const std::uint32_t rateIndex = (h >> 10) & 3;
    const std::uint32_t padding = (h >> 9) & 1;
    const std::uint32_t mode = (h >> 6) & 3;
    const bool copyright = ((h >> 3) & 1) != 0;
    const bool original = ((h >> 2) & 1) != 0;

    AudioEsInfo& info = m_info;
    info.flags = 0;
    if (versionId == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return EsResult::kNotFound;
    }
    info.mpegVersion = versionId == 3 ? 1 : versionId == 2 ? 2 : 3;
    info.mpegLayer = 4 - layerBits;
    const int row = info.mpegVersion == 1 ? static_cast<int>(info.mpegLayer) - 1 : (info.mpegLayer == 1 ? 3 : 4);
    const std::uint32_t kbps = kBitrates[row][bitrateIndex];
    info.bitrate = kbps * 1000;
    std::uint32_t rate = kMpaRates[rateIndex];
    if (info.mpegVersion == 2) {
        rate /= 2;
    } else if (info.mpegVersion == 3) {
        rate /= 4;
    }
    info.sampleRate = rate;
    info.audioMode = mode + 1;
    info.copyright = copyright;
    info.original = original;
    info.flags = 0x31F;

    std::uint32_t length = 0;
    if (info.mpegLayer == 1) {
        length = (12000 * kbps / rate + padding) * 4;
    } else if (info.mpegLayer == 2 || info.mpegVersion == 1) {
        length = 144000 * kbps / rate + padding;
    } else {
        length = 72000 * kbps / rate + padding;
    }
    if (frameSize != nullptr) {
        *frameSize = static_cast<std::int32_t>(length);
    }
    return 0;
}

}  // namespace EsParser
