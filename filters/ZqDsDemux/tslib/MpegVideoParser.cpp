/*
 * Finds the start-code units of MPEG video and VC-1 payloads and gathers their header values in
 * one VideoStreamInfo. WalkUnits cuts the payload into units and hands those that `pick`
 * recognises to a unit parser, which receives the unit with its start code in front. The parsers
 * of a payload share the same record, whose flags tell which fields hold a value. Order matters
 * for MPEG: the extension adds high size bits only to a size that a sequence header has already
 * set.
 */
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

namespace ZqapiTs {

namespace {

using UnitParser = void (*)(VideoStreamInfo&, const std::uint8_t*, std::int32_t);

// Walks the units of a payload from start code to start code; `pick` chooses the parser of a unit
// by the byte after its start code.
template <typename Pick>
std::unique_ptr<VideoStreamInfo> WalkUnits(const std::uint8_t* payload, std::int32_t length, Pick pick)
{
    auto info = std::make_unique<VideoStreamInfo>();
    // No payload gives a default record; null is returned only when parsing threw.
    if (payload == nullptr) {
        return info;
    }
    std::int32_t s = FindStartCode(payload, 0, length);
    try {
        while (s >= 0) {
            // A unit ends where the next start code begins, so the last one of a payload, having
            // no successor, is not parsed. The byte at s + 3 is read only once a later start code
            // has been found.
            const std::int32_t n = FindStartCode(payload, s + 1, length);
            if (n < 0) {
                break;
            }
            if (UnitParser parser = pick(payload[s + 3])) {
                parser(*info, payload + s, n - s);
            }
            s = n;
        }
    } catch (...) {
        // An exception discards the whole record, including values from units already parsed.
        return nullptr;
    }
    return info;
}

}  // namespace

void ParseMpegSequenceHeader(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length)
{
    if (length < 12) {
        return;
    }
    BitReader r(unit, length);
    r.ReadBits(32);
    // The mask 0x3000 keeps the two high bits that an extension added earlier, for when the
    // sequence header repeats within a payload: with 0x1000 held, a read value of 904 gives 5000.
    info.width = static_cast<std::int32_t>((info.width & 0x3000) | r.ReadBits(12));
    info.height = static_cast<std::int32_t>((info.height & 0x3000) | r.ReadBits(12));
    info.flags |= VideoStreamInfo::kSize;
    static constexpr double kAspect[5][2] = {{0, 0}, {1.0, 1.0}, {4.0, 3.0}, {16.0, 9.0}, {2.21, 1.0}};
    const std::uint32_t aspect = r.ReadBits(4);
    // Codes outside 1 to 4 set neither value nor flag. This code and the rate code share byte 7 of
    // the unit, so 0x33 means 16:9 at 25 frames per second.
    if (aspect >= 1 && aspect <= 4) {
        info.aspectX = kAspect[aspect][0];
        info.aspectY = kAspect[aspect][1];
        info.flags |= VideoStreamInfo::kAspect;
    }
    static constexpr double kRates[9] = {0, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
    const std::uint32_t rate = r.ReadBits(4);
    if (rate >= 1 && rate <= 8) {
        info.frameRate = kRates[rate];
        info.flags |= VideoStreamInfo::kFrameRate;
    }
}

void ParseMpegExtension(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length)
{
    if (length <= 4) {
        return;
    }
    BitReader r(unit, length);
    r.ReadBits(32);
    // These four bits select the kind of extension; kinds other than 1 and 2 change nothing.
    const std::uint32_t id = r.ReadBits(4);
    if (id == 1) {
        if (length < 10) {
            return;
        }
        r.ReadBits(8);
        r.ReadBits(1);
        info.chromaFormat = static_cast<std::int32_t>(r.ReadBits(2));
        info.flags |= VideoStreamInfo::kChroma;
        // The two-bit fields are bits 12 and 13 of a size whose low 12 bits came from the sequence
        // header: a width of 904 with h = 1 becomes 5000. kSizeExtended marks the size as complete
        // for PidInfoImpl::SetVideoInfo, which won't compare a 12-bit size with a full one.
        if ((info.flags & VideoStreamInfo::kSize) != 0) {
            const std::uint32_t h = r.ReadBits(2);
            const std::uint32_t v = r.ReadBits(2);
            info.width = static_cast<std::int32_t>((info.width & 0xFFF) | (h << 12));
            info.height = static_cast<std::int32_t>((info.height & 0xFFF) | (v << 12));
            info.flags |= VideoStreamInfo::kSizeExtended;
        } else {
            r.ReadBits(4);
        }
    } else if (id == 2) {
        r.ReadBits(3);
        const std::uint32_t colour = r.ReadBits(1);
        if (colour == 1) {
            // With the colour values present the last field ends at bit 93 (32 + 4 + 3 + 1 + 24 +
            // 14 + 1 + 14), which takes 12 bytes.
            if (length < 12) {
                return;
            }
            r.ReadBits(24);
        } else if (length < 11) {
            return;
        }
        info.displayWidth = static_cast<std::int32_t>(r.ReadBits(14));
        r.ReadBits(1);
        info.displayHeight = static_cast<std::int32_t>(r.ReadBits(14));
        info.flags |= VideoStreamInfo::kDisplaySize;
    }
}

void ParseMpegUserData(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length)
{
    if (length < 9) {
        return;
    }
    BitReader r(unit, length);
    r.ReadBits(32);
    if (r.ReadBits(32) != 0x47413934u || r.ReadBits(8) != 3) {
        return;
    }
    r.ReadBits(3);
    const std::int32_t count = static_cast<std::int32_t>(r.ReadBits(5));
    r.ReadBits(8);
    // Eleven bytes precede the entries and each entry takes three, so a count of 20 needs 71
    // bytes. A unit too short for its count is ignored as a whole, and a count of 0 leaves
    // kCaptions unset.
    if (length < 11 + 3 * count) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        r.ReadBits(6);
        const std::uint32_t type = r.ReadBits(2);
        r.ReadBits(16);
        info.captionsCea708 = type >= 2 ? 1 : 0;
        info.flags |= VideoStreamInfo::kCaptions;
    }
}

void ParseVc1SequenceHeader(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length)
{
    BitReader r(unit, length);
    // Reading the code also moves the reader past it, so the fields below start at bit 32.
    if (r.ReadBits(32) != 0x0000010Fu) {
        return;
    }
    r.ReadBits(5);
    info.chromaFormat = static_cast<std::int32_t>(r.ReadBits(2));
    info.flags |= VideoStreamInfo::kChroma;
    r.ReadBits(9);
    // The stream holds half the size minus one: 959 gives 1920 and 539 gives 1080.
    info.width = static_cast<std::int32_t>(2 * r.ReadBits(12) + 2);
    info.height = static_cast<std::int32_t>(2 * r.ReadBits(12) + 2);
    info.flags |= VideoStreamInfo::kSize;
    r.ReadBits(1);
    info.interlaced = r.ReadBits(1) != 0;
    info.flags |= VideoStreamInfo::kInterlaced;
    r.ReadBits(4);
    // Without the display part there is no aspect and no frame rate either, but size, chroma
    // format and interlacing are already set.
    if (r.ReadBits(1) == 0) {
        return;
    }
    info.displayWidth = static_cast<std::int32_t>(r.ReadBits(14));
    info.displayHeight = static_cast<std::int32_t>(r.ReadBits(14));
    info.flags |= VideoStreamInfo::kDisplaySize;
    if (r.ReadBits(1) == 1) {
        static constexpr double kSar[14][2] = {{0, 0},    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                               {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};
        // Codes 1 to 13 index the table (2 gives 12:11), 15 carries the ratio itself in two bytes,
        // and 0 and 14 leave the aspect unset. Those two bytes must be consumed, or the frame rate
        // flag below would be read from the wrong bit.
        const std::uint32_t code = r.ReadBits(4);
        if (code >= 1 && code <= 13) {
            info.aspectX = kSar[code][0];
            info.aspectY = kSar[code][1];
            info.flags |= VideoStreamInfo::kAspect;
        } else if (code == 15) {
            info.aspectX = r.ReadBits(8);
            info.aspectY = r.ReadBits(8);
            info.flags |= VideoStreamInfo::kAspect;
        }
    }
    if (r.ReadBits(1) == 0) {
        return;
    }
    // The rate comes in two codings: a 16-bit value in steps of 1/32, where 799 gives 800 / 32 =
    // 25, or a pair of codes, where nr 3 with dr 2 gives 30000 / 1001, about 29.97.
    if (r.ReadBits(1) == 1) {
        info.frameRate = (r.ReadBits(16) + 1) / 32.0;
        info.flags |= VideoStreamInfo::kFrameRate;
        return;
    }
    static constexpr double kNr[8] = {0, 24000, 25000, 30000, 50000, 60000, 48000, 72000};
    const std::uint32_t nr = r.ReadBits(8);
    const std::uint32_t dr = r.ReadBits(4);
    // The upper bound on nr also guards the index into kNr.
    if (nr >= 1 && nr <= 7 && (dr == 1 || dr == 2)) {
        info.frameRate = kNr[nr] / (dr == 1 ? 1000.0 : 1001.0);
        info.flags |= VideoStreamInfo::kFrameRate;
    }
}

std::unique_ptr<VideoStreamInfo> ParseMpegVideoPes(PidInfoImpl*, const std::uint8_t* payload, std::int32_t length)
{
    return WalkUnits(payload, length, [](std::uint8_t code) -> UnitParser {
        switch (code) {
        case 0xB2: return &ParseMpegUserData;
        case 0xB3: return &ParseMpegSequenceHeader;
        case 0xB5: return &ParseMpegExtension;
        // A null parser makes WalkUnits pass over the unit, so picture data costs no more than the
        // start code search.
        default: return nullptr;
        }
    });
}

std::unique_ptr<VideoStreamInfo> ParseVc1Pes(PidInfoImpl*, const std::uint8_t* payload, std::int32_t length)
{
    return WalkUnits(payload, length, [](std::uint8_t code) -> UnitParser {
        return code == 0x0F ? &ParseVc1SequenceHeader : nullptr;
    });
}

}  // namespace ZqapiTs
