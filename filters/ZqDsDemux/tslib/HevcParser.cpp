/*
 * Extracts picture size, chroma format, bit depth, frame rate, aspect and scan type from H.265
 * parameter sets in a PES payload. ParseHevcPes walks the start codes, collects a VPS if there is
 * one and hands its VideoStreamInfo on to the SPS parser, which adds to it and ends the walk.
 * Fields have no offsets of their own, so even unwanted ones must be read in exact order and
 * width. A read past the data throws, and the VPS and SPS parsers turn that into a null result.
 */
#include "filters/ZqDsDemux/tslib/PidInfo.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

#include <algorithm>
#include <array>
#include <climits>

namespace ZqapiTs {

namespace {

void SetFrameRate(VideoStreamInfo& info, std::uint32_t unitsInTick, std::uint32_t timeScale)
{
    // Asked: both values as signed 32-bit numbers. They are taken unsigned, so that a value with
    // its top bit set gives no negative rate; a tick of 0 gives no frame rate rather than an
    // infinite one.
    if (unitsInTick == 0) {
        return;
    }
    // A tick of 1001 units at a time scale of 60000 gives about 59.94.
    info.frameRate = static_cast<double>(timeScale) / static_cast<double>(unitsInTick);
    info.flags |= VideoStreamInfo::kFrameRate;
}

// Consumes the profile, tier and level block that VPS and SPS share; m is the number of sub-layers
// minus one. Its 3-bit source keeps it at 7 or less, within the 8-entry arrays.
void ParseProfileTierLevel(VideoStreamInfo& info, BitReader& r, std::int32_t m)
{
    r.ReadBits(8);
    r.ReadBits(32);
    const std::uint32_t progressive = r.ReadBits(1);
    const std::uint32_t interlaced = r.ReadBits(1);
    // Equal flags, both set or both clear, do not settle the scan type, so the info keeps what it
    // had.
    if (progressive != interlaced) {
        info.interlaced = interlaced != 0;
        info.flags |= VideoStreamInfo::kInterlaced;
    }
    r.ReadBits(2);
    r.ReadBits(32);
    r.ReadBits(12);
    r.ReadBits(8);
    std::array<bool, 8> profilePresent{};
    std::array<bool, 8> levelPresent{};
    for (std::int32_t i = 0; i < m; ++i) {
        profilePresent[i] = r.ReadBits(1) != 0;
        levelPresent[i] = r.ReadBits(1) != 0;
    }
    // With sub-layers present, the flag pairs are padded to eight: m = 2 reads 2 pairs above and 6
    // here, always 16 bits.
    if (m > 0) {
        for (std::int32_t i = m; i < 8; ++i) {
            r.ReadBits(2);
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (profilePresent[i]) {
            // A sub-layer profile takes 88 bits, read in three parts because ReadBits accepts at
            // most 32 at a time.
            r.ReadBits(32);
            r.ReadBits(32);
            r.ReadBits(24);
        }
        if (levelPresent[i]) {
            r.ReadBits(8);
        }
    }
}

void SkipSubLayerOrdering(BitReader& r, std::int32_t m)
{
    const bool present = r.ReadBits(1) != 0;
    // Without the flag only the highest sub-layer is coded. For m = 2 that is one round of three
    // codes instead of three rounds.
    for (std::int32_t i = present ? 0 : m; i <= m; ++i) {
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
    }
}

void SkipScalingListData(BitReader& r)
{
    for (std::int32_t sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has lists only for matrixId 0 and 3, hence the step of 3.
        for (std::int32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (r.ReadBits(1) == 0) {
                ReadUe(r);
            } else {
                if (sizeId > 1) {
                    ReadSe(r);
                }
                // Gives 16 coefficients for sizeId 0 and 64 for the others; sizes above 1 carry an
                // extra DC value, read just before.
                const std::int32_t count = std::min(64, 1 << (4 + 2 * sizeId));
                for (std::int32_t i = 0; i < count; ++i) {
                    ReadSe(r);
                }
            }
        }
    }
}

// Skips one short-term reference picture set; deltaPocCounts keeps the picture count of each set
// so that a later predicted set reads the right number of flags. The count of a predicted set is
// derived as H.265 does (its pictures are those with use_delta_flag set).
void SkipShortTermRefPicSet(BitReader& r, std::int32_t idx, std::int32_t count, std::array<std::int32_t, 128>& deltaPocCounts)
{
    const bool predicted = idx > 0 && r.ReadBits(1) != 0;
    if (!predicted) {
        const std::uint32_t negative = static_cast<std::uint32_t>(ReadUe(r));
        const std::uint32_t positive = static_cast<std::uint32_t>(ReadUe(r));
        const std::uint64_t pictures = std::uint64_t{negative} + positive;
        if (idx < 128) {
            deltaPocCounts[idx] = static_cast<std::int32_t>(std::min<std::uint64_t>(pictures, INT32_MAX));
        }
        // Each picture reads at least two bits: an absurd count runs the reader out of data.
        for (std::uint64_t i = 0; i < pictures; ++i) {
            ReadUe(r);
            r.ReadBits(1);
        }
        return;
    }
    // The distance is coded only when idx equals count. For sets read from the SPS loop idx stays
    // below count, so the reference is the set just before.
    const std::int32_t deltaIdx = idx == count ? ReadUe(r) + 1 : 1;
    r.ReadBits(1);
    ReadUe(r);
    const std::int32_t ref = idx - deltaIdx;
    // The table of counts has 128 entries; a reference outside it (a set index of 128 or more)
    // would be read beyond the table, so it fails the reading like a read past the data.
    if (ref < 0 || ref >= 128) {
        throw InvalidBitIdxExc();
    }
    std::int32_t pictures = 0;
    // One entry more than the reference set has pictures: a count of 3 reads 4 entries. The 64-bit
    // index keeps the loop finite even when the stored count is INT32_MAX.
    for (std::int64_t j = 0; j <= deltaPocCounts[ref]; ++j) {
        const bool used = r.ReadBits(1) != 0;
        // The second flag is present only when the first is 0; a used picture counts without it.
        const bool useDelta = used || r.ReadBits(1) != 0;
        if (useDelta) {
            ++pictures;
        }
    }
    if (idx < 128) {
        deltaPocCounts[idx] = pictures;
    }
}

void ParseVui(VideoStreamInfo& info, BitReader& r)
{
    if (r.ReadBits(1) != 0) {
        // Clears any aspect from an earlier parameter set, so an idc that is not handled below
        // leaves -1 and does not set the flag.
        info.aspectX = -1;
        info.aspectY = -1;
        const std::uint32_t idc = r.ReadBits(8);
        if (idc >= 1 && idc <= 13) {
            info.aspectX = kSampleAspect[idc][0];
            info.aspectY = kSampleAspect[idc][1];
        } else if (idc == 255) {
            info.aspectX = r.ReadBits(16);
            info.aspectY = r.ReadBits(16);
        }
        // An explicit ratio may hold zeros, which would be no usable aspect, so both parts must be
        // positive.
        if (info.aspectX > 0 && info.aspectY > 0) {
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
    // Three single-bit flags are skipped together; the next bit tells whether the four display
    // window offsets follow.
    r.ReadBits(3);
    if (r.ReadBits(1) != 0) {
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
    }
    if (r.ReadBits(1) != 0) {
        const std::uint32_t unitsInTick = r.ReadBits(32);
        const std::uint32_t timeScale = r.ReadBits(32);
        r.ReadBits(1);
        // Runs after the VPS has been handled, so timing found here replaces the VPS frame rate.
        // The rest of the VUI is not needed and stays unread.
        SetFrameRate(info, unitsInTick, timeScale);
    }
}

}  // namespace

// Reads a VPS for its scan type and frame rate. The unit must begin at its 00 00 01; truncated
// data yields null, not a partly filled info.
std::unique_ptr<VideoStreamInfo> ParseHevcVps(const std::uint8_t* unit, std::int32_t length)
{
    const std::vector<std::uint8_t> rbsp = RemoveEmulationPrevention(unit, length);
    try {
        BitReader r(rbsp.data(), static_cast<std::int32_t>(rbsp.size()));
        // Skips 40 bits: the 3-byte start code and the 2-byte unit header.
        r.ReadBits(32);
        r.ReadBits(8);
        auto info = std::make_unique<VideoStreamInfo>();
        r.ReadBits(12);
        const std::int32_t m = static_cast<std::int32_t>(r.ReadBits(3));
        r.ReadBits(17);
        ParseProfileTierLevel(*info, r, m);
        SkipSubLayerOrdering(r, m);
        const std::uint32_t maxLayerId = r.ReadBits(6);
        const std::uint32_t layerSets = static_cast<std::uint32_t>(ReadUe(r));
        // The 64-bit index lets the loop end even for the largest 32-bit count; a count beyond the
        // data ends earlier, when ReadBits throws.
        for (std::uint64_t i = 1; i <= layerSets; ++i) {
            for (std::uint32_t j = 0; j <= maxLayerId; ++j) {
                r.ReadBits(1);
            }
        }
        if (r.ReadBits(1) != 0) {
            const std::uint32_t unitsInTick = r.ReadBits(32);
            const std::uint32_t timeScale = r.ReadBits(32);
            r.ReadBits(1);
            SetFrameRate(*info, unitsInTick, timeScale);
        }
        return info;
    } catch (...) {
        return nullptr;
    }
}

// Takes ownership of info and fills it further, or starts a new one when it is null. On failure
// the info passed in is destroyed too, and the caller gets null.
std::unique_ptr<VideoStreamInfo> ParseHevcSps(std::unique_ptr<VideoStreamInfo> info, const std::uint8_t* unit, std::int32_t length)
{
    const std::vector<std::uint8_t> rbsp = RemoveEmulationPrevention(unit, length);
    try {
        BitReader r(rbsp.data(), static_cast<std::int32_t>(rbsp.size()));
        if (!info) {
            info = std::make_unique<VideoStreamInfo>();
        }
        r.ReadBits(32);
        r.ReadBits(8);
        r.ReadBits(4);
        const std::int32_t m = static_cast<std::int32_t>(r.ReadBits(3));
        r.ReadBits(1);
        ParseProfileTierLevel(*info, r, m);
        ReadUe(r);
        const std::int32_t chromaIdc = ReadUe(r);
        if (chromaIdc == 3) {
            r.ReadBits(1);
        }
        // Cropping offsets are counted in chroma units, so these factors convert them to luma
        // samples. An unknown chroma idc leaves them 0, and the size is then not cropped.
        std::int64_t subWidth = 0;
        std::int64_t subHeight = 0;
        switch (chromaIdc) {
        case 0: info->chromaFormat = 5; subWidth = 1; subHeight = 1; break;
        case 1: info->chromaFormat = 1; subWidth = 2; subHeight = 2; break;
        case 2: info->chromaFormat = 2; subWidth = 2; subHeight = 1; break;
        case 3: info->chromaFormat = 3; subWidth = 1; subHeight = 1; break;
        default: break;
        }
        if (chromaIdc >= 0 && chromaIdc <= 3) {
            info->flags |= VideoStreamInfo::kChroma;
        }
        std::int64_t width = static_cast<std::uint32_t>(ReadUe(r));
        std::int64_t height = static_cast<std::uint32_t>(ReadUe(r));
        if (r.ReadBits(1) != 0) {
            const std::int64_t left = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t right = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t top = static_cast<std::uint32_t>(ReadUe(r));
            const std::int64_t bottom = static_cast<std::uint32_t>(ReadUe(r));
            // For 4:2:0 video coded as 1920x1088, a bottom offset of 4 removes 2 * 4 = 8 lines and
            // gives 1080.
            width -= subWidth * (left + right);
            height -= subHeight * (top + bottom);
        }
        info->width = static_cast<std::int32_t>(width);
        info->height = static_cast<std::int32_t>(height);
        info->flags |= VideoStreamInfo::kSize;
        info->lumaBitDepth = ReadUe(r) + 8;
        info->chromaBitDepth = ReadUe(r) + 8;
        info->flags |= VideoStreamInfo::kBitDepth;
        const std::int32_t log2PocLsb = ReadUe(r) + 4;
        SkipSubLayerOrdering(r, m);
        for (int i = 0; i < 6; ++i) {
            ReadUe(r);
        }
        // The second flag exists only when the first is set, which the short-circuit respects; the
        // lists follow only when both are 1.
        if (r.ReadBits(1) != 0 && r.ReadBits(1) != 0) {
            SkipScalingListData(r);
        }
        r.ReadBits(2);
        if (r.ReadBits(1) != 0) {
            r.ReadBits(8);
            ReadUe(r);
            ReadUe(r);
            r.ReadBits(1);
        }
        const std::uint32_t sets = static_cast<std::uint32_t>(ReadUe(r));
        // Shared by all calls in the loop, since a predicted set needs the picture count of an
        // earlier one. The sets must therefore be read in index order.
        std::array<std::int32_t, 128> deltaPocCounts{};
        for (std::uint32_t i = 0; i < sets; ++i) {
            SkipShortTermRefPicSet(r, static_cast<std::int32_t>(std::min<std::uint32_t>(i, INT32_MAX)),
                                   static_cast<std::int32_t>(std::min<std::uint32_t>(sets, INT32_MAX)), deltaPocCounts);
        }
        if (r.ReadBits(1) != 0) {
            const std::uint32_t count = static_cast<std::uint32_t>(ReadUe(r));
            for (std::uint64_t i = 0; i < count; ++i) {
                // The width comes from the stream; a value outside 0 to 32 makes ReadBits throw,
                // and the whole SPS is rejected.
                r.ReadBits(log2PocLsb);
                r.ReadBits(1);
            }
        }
        r.ReadBits(2);
        if (r.ReadBits(1) != 0) {
            ParseVui(*info, r);
        }
        return info;
    } catch (...) {
        return nullptr;
    }
}

// Returns the info of the first SPS in the payload, or that of the last VPS when no complete SPS
// is found. The result is null when neither was read.
std::unique_ptr<VideoStreamInfo> ParseHevcPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length)
{
    if (payload == nullptr) {
        return nullptr;
    }
    std::unique_ptr<VideoStreamInfo> vps;
    std::int32_t s = FindStartCode(payload, 0, length);
    while (s >= 0) {
        const std::int32_t n = FindStartCode(payload, s + 1, length);
        // A unit is parsed only when another start code marks its end. The last unit may continue
        // in later data, so it is left alone.
        if (n < 0) {
            return vps;
        }
        // The type is the middle six bits of the first header byte: 0x40 gives 32, a VPS, and 0x42
        // gives 33, an SPS.
        const std::int32_t type = (payload[s + 3] & 0x7E) >> 1;
        if (type == 32) {
            vps = ParseHevcVps(payload + s, n - s);
        } else if (type == 33) {
            if (vps) {
                return ParseHevcSps(std::move(vps), payload + s, n - s);
            }
            std::unique_ptr<VideoStreamInfo> kept;
            if (pid != nullptr) {
                // Without a VPS in this payload the SPS builds on what the PID already knew. The
                // move leaves pid->videoInfo empty, and ownership passes to the return value.
                kept = std::move(pid->videoInfo);
            }
            return ParseHevcSps(std::move(kept), payload + s, n - s);
        }
        s = n;
    }
    return vps;
}

}  // namespace ZqapiTs
