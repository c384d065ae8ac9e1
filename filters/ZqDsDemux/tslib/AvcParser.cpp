/*
 * Extracts picture size, chroma format, aspect, frame rate and interlacing from the H.264 units of
 * one payload. ParseAvcPes walks the start codes and passes sequence parameter sets to ParseAvcSps
 * and SEI units to ParseAvcSei. A SEI can be decoded only with the flags and field lengths that
 * the VUI part of the parameter set left in the record, so it amends an existing record and never
 * creates one. Both unit parsers strip emulation prevention bytes first, then read in strict
 * order. A read error yields no record for a parameter set, while a SEI keeps what was already
 * stored.
 */
#include "filters/ZqDsDemux/tslib/PidInfo.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

namespace ZqapiTs {

namespace {

// The number of coded deltas depends on their values, so the list has to be run through to find
// its end. Once nextScale is 0 no more are coded: a first delta of -8 ends a list after one value.
void SkipScalingList(BitReader& r, std::int32_t size)
{
    std::int32_t lastScale = 8;
    std::int32_t nextScale = 8;
    for (std::int32_t j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const std::int32_t delta = ReadSe(r);
            // Adding in 64 bits avoids overflow on an extreme delta; the mask wraps modulo 256, so
            // 8 - 10 gives 254.
            nextScale = static_cast<std::int32_t>((static_cast<std::int64_t>(lastScale) + delta) & 0xFF);
        }
        if (nextScale != 0) {
            lastScale = nextScale;
        }
    }
}

void ReadHrd(BitReader& r, AvcStreamInfo& info)
{
    const std::uint32_t cpbCount = static_cast<std::uint32_t>(ReadUe(r)) + 1u;
    r.ReadBits(8);
    // Every schedule reads at least three bits, so an absurd count runs the reader out of data.
    for (std::uint32_t i = 0; i < cpbCount; ++i) {
        ReadUe(r);
        ReadUe(r);
        r.ReadBits(1);
    }
    r.ReadBits(5);
    // Both lengths are coded minus one, so 23 means 24 bits. ParseAvcSei needs them to step over
    // the delays. If NAL and VCL parameters are both present, the later call overwrites the
    // earlier one's lengths.
    info.cpbRemovalDelayLength = static_cast<std::int32_t>(r.ReadBits(5)) + 1;
    info.dpbOutputDelayLength = static_cast<std::int32_t>(r.ReadBits(5)) + 1;
    r.ReadBits(5);
}

}  // namespace

// Expects the reader right behind the flag that announces the VUI. It catches nothing, so running
// out of data here makes ParseAvcSps drop the whole record.
void ParseAvcVui(BitReader& r, AvcStreamInfo& info)
{
    if (r.ReadBits(1) != 0) {
        const std::uint32_t idc = r.ReadBits(8);
        if (idc >= 1 && idc <= 13) {
            info.aspectX = kSampleAspect[idc][0];
            info.aspectY = kSampleAspect[idc][1];
            info.flags |= VideoStreamInfo::kAspect;
        } else if (idc == 255) {
            info.aspectX = r.ReadBits(16);
            info.aspectY = r.ReadBits(16);
            info.flags |= VideoStreamInfo::kAspect;
        }
    }
    if (r.ReadBits(1) != 0) {
        r.ReadBits(1);
    }
    if (r.ReadBits(1) != 0) {
        r.ReadBits(4);
        if (r.ReadBits(1) != 0) {
            r.ReadBits(24);
        }
    }
    if (r.ReadBits(1) != 0) {
        ReadUe(r);
        ReadUe(r);
    }
    if (r.ReadBits(1) != 0) {
        const std::uint32_t unitsInTick = r.ReadBits(32);
        const std::uint32_t timeScale = r.ReadBits(32);
        // A frame lasts two ticks. Asked: both values as signed 32-bit numbers, the doubling in
        // 32 bits. They are taken unsigned and doubled wide instead, so that a value with its top
        // bit set gives no negative rate and the doubling never overflows; a tick of 0 gives no
        // frame rate rather than an infinite one.
        if (r.ReadBits(1) == 1 && unitsInTick != 0) {
            // Reached only when the stream declares a fixed frame rate; a time scale of 50 with 1
            // unit per tick gives 25 frames per second.
            info.frameRate = static_cast<double>(timeScale) / (2.0 * static_cast<double>(unitsInTick));
            info.flags |= VideoStreamInfo::kFrameRate;
        }
    }
    info.nalHrdPresent = r.ReadBits(1) != 0;
    if (info.nalHrdPresent) {
        ReadHrd(r, info);
    }
    info.vclHrdPresent = r.ReadBits(1) != 0;
    if (info.vclHrdPresent) {
        ReadHrd(r, info);
    }
    if (info.nalHrdPresent || info.vclHrdPresent) {
        r.ReadBits(1);
    }
    info.picStructPresent = r.ReadBits(1) != 0;
}

std::unique_ptr<AvcStreamInfo> ParseAvcSps(const std::uint8_t* unit, std::int32_t length)
{
    const std::vector<std::uint8_t> rbsp = RemoveEmulationPrevention(unit, length);
    try {
        BitReader r(rbsp.data(), static_cast<std::int32_t>(rbsp.size()));
        // Skips the 3-byte start code and the unit's header byte.
        r.ReadBits(32);
        auto info = std::make_unique<AvcStreamInfo>();
        const std::uint32_t profile = r.ReadBits(8);
        r.ReadBits(16);
        info->spsId = ReadUe(r);
        std::int32_t chromaIdc = 1;
        switch (profile) {
        // Only these profiles code the chroma format, bit depths and scaling lists; for the others
        // chromaIdc keeps 1, which is 4:2:0.
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: {
            chromaIdc = ReadUe(r);
            if (chromaIdc == 3) {
                r.ReadBits(1);
            }
            ReadUe(r);
            ReadUe(r);
            r.ReadBits(1);
            if (r.ReadBits(1) != 0) {
                const std::int32_t lists = chromaIdc == 3 ? 12 : 8;
                for (std::int32_t i = 0; i < lists; ++i) {
                    if (r.ReadBits(1) != 0) {
                        // The first six lists are for 4x4 blocks, the rest for 8x8.
                        SkipScalingList(r, i < 6 ? 16 : 64);
                    }
                }
            }
            break;
        }
        default:
            break;
        }
        std::int32_t subWidth = 1;
        std::int32_t subHeight = 1;
        switch (chromaIdc) {
        case 0: info->chromaFormat = 5; break;
        case 1: info->chromaFormat = 1; subWidth = 2; subHeight = 2; break;
        case 2: info->chromaFormat = 2; subWidth = 2; break;
        case 3: info->chromaFormat = 4; break;
        default: break;
        }
        if (chromaIdc >= 0 && chromaIdc <= 3) {
            info->flags |= VideoStreamInfo::kChroma;
        }
        ReadUe(r);
        const std::int32_t pocType = ReadUe(r);
        if (pocType == 0) {
            ReadUe(r);
        } else if (pocType == 1) {
            r.ReadBits(1);
            ReadSe(r);
            ReadSe(r);
            const std::uint32_t cycle = static_cast<std::uint32_t>(ReadUe(r));
            // Each entry takes at least one bit, so an absurd count ends by exhausting the data.
            for (std::uint32_t i = 0; i < cycle; ++i) {
                ReadSe(r);
            }
        }
        ReadUe(r);
        r.ReadBits(1);
        const std::int64_t w = static_cast<std::uint32_t>(ReadUe(r));
        const std::int64_t h = static_cast<std::uint32_t>(ReadUe(r));
        const std::uint32_t frameMbsOnly = r.ReadBits(1);
        std::int64_t width = (w + 1) * 16;
        // Without frame-only coding a height unit covers two macroblock rows: h = 33 gives 34 * 32
        // = 1088 lines, as does h = 67 with frame-only coding.
        std::int64_t height = (h + 1) * (frameMbsOnly != 0 ? 16 : 32);
        // Frame-only coding proves progressive content. Otherwise the question stays open, without
        // a flag, until a picture timing SEI answers it.
        if (frameMbsOnly != 0) {
            info->interlaced = false;
            info->flags |= VideoStreamInfo::kInterlaced;
        } else {
            r.ReadBits(1);
        }
        info->flags |= VideoStreamInfo::kSize;
        r.ReadBits(1);
        if (r.ReadBits(1) != 0) {
            const std::int64_t cropX = chromaIdc == 0 ? 1 : subWidth;
            // Crop offsets count chroma samples, doubled vertically when fields are allowed. For
            // 4:2:0 frames a bottom offset of 4 removes 8 lines, turning 1088 into 1080.
            const std::int64_t cropY = (chromaIdc == 0 ? 1 : subHeight) * (2 - static_cast<std::int64_t>(frameMbsOnly));
            const std::int64_t left = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t right = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t top = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t bottom = static_cast<std::uint32_t>(ReadUe(r));
            width -= cropX * (left + right);
            height -= cropY * (top + bottom);
        }
        info->width = static_cast<std::int32_t>(width);
        info->height = static_cast<std::int32_t>(height);
        if (r.ReadBits(1) != 0) {
            ParseAvcVui(r, *info);
        }
        return info;
    } catch (...) {
        return nullptr;
    }
}

void ParseAvcSei(const std::uint8_t* unit, std::int32_t length, AvcStreamInfo& info)
{
    const std::vector<std::uint8_t> rbsp = RemoveEmulationPrevention(unit, length);
    const std::uint8_t* const begin = rbsp.data();
    const std::uint8_t* const end = begin + rbsp.size();
    try {
        BitReader r(begin, static_cast<std::int32_t>(rbsp.size()));
        r.ReadBits(32);
        std::int32_t spsInForce = -1;
        // A message needs a type byte and a size byte; what is left at 16 bits or fewer is not
        // parsed.
        while (r.BitsLeft() > 16) {
            std::int64_t type = 0;
            std::uint32_t b;
            // Type and size are sums of bytes that continue while a byte is 0xFF: 0xFF 0x05 means
            // 260.
            do {
                b = r.ReadBits(8);
                type += b;
            } while (b == 0xFF);
            std::int64_t size = 0;
            do {
                b = r.ReadBits(8);
                size += b;
            } while (b == 0xFF);
            // Kept so that the next message is found from the coded size, however many bits of
            // this one are read.
            const std::uint8_t* const payloadStart = r.current;
            if (type == 0) {
                // A buffering period message names its parameter set; picture timing after it is
                // used only if that id matches the record's.
                spsInForce = ReadUe(r);
            } else if (type == 1 && (spsInForce == -1 || spsInForce == info.spsId)) {
                // The delays precede the picture structure and exist only with HRD parameters, so
                // they must be read past first.
                if (info.nalHrdPresent || info.vclHrdPresent) {
                    r.ReadBits(info.cpbRemovalDelayLength);
                    r.ReadBits(info.dpbOutputDelayLength);
                }
                if (info.picStructPresent) {
                    // Structure 0 is a plain progressive frame; any other value is recorded as
                    // interlaced.
                    info.interlaced = r.ReadBits(4) != 0;
                    info.flags |= VideoStreamInfo::kInterlaced;
                }
            }
            // Also stops when the coded size exceeds the data, as the difference is then negative,
            // before a reader is set up past the end.
            if (end - payloadStart - size < 2) {
                break;
            }
            r = BitReader(payloadStart + size, static_cast<std::int32_t>(end - payloadStart - size));
        }
    } catch (...) {
    }
}

std::unique_ptr<AvcStreamInfo> ParseAvcPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length)
{
    if (payload == nullptr) {
        return nullptr;
    }
    std::unique_ptr<AvcStreamInfo> record;
    std::int32_t s = FindStartCode(payload, 0, length);
    while (s >= 0) {
        const std::int32_t n = FindStartCode(payload, s + 1, length);
        // The last unit has no start code behind it to mark its end, so it is not parsed.
        if (n < 0) {
            break;
        }
        const std::int32_t type = payload[s + 3] & 0x1F;
        if (type == 7) {
            // A later parameter set replaces an earlier one, even with null if it fails to parse.
            record = ParseAvcSps(payload + s, n - s);
        } else if (type == 6) {
            AvcStreamInfo* target = record.get();
            if (target == nullptr && pid != nullptr) {
                // Without a record from this payload the SEI updates the PID's stored one in
                // place, and the function still returns null. The cast gives null if the stored
                // record is of another type.
                target = dynamic_cast<AvcStreamInfo*>(pid->videoInfo.get());
            }
            if (target != nullptr) {
                ParseAvcSei(payload + s, n - s, *target);
            }
        }
        s = n;
    }
    return record;
}

}  // namespace ZqapiTs
