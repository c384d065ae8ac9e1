/*
 * Reads picture format, timing and caption presence from an HEVC byte stream. ParseFrame walks the
 * NAL units through ReadNextNalUnit, which leaves the current unit's type and payload in members
 * for ParseSps and ParseSei to pick up. ParseSps goes through the parameter set strictly in bit
 * order, because the VUI with aspect ratio, colour and frame rate sits behind many fields of
 * variable length. Results gather in m_info, where a flag marks each group of values as present,
 * and the caption trackers carry their state from one message to the next.
 */
#include "Quillonview/esparsers/HevcParser.h"

#include "Quillonview/esparsers/EsBitReader.h"
#include "Quillonview/esparsers/NalUnit.h"

#include <algorithm>

namespace Ves {

namespace {

// Indexed directly by aspect_ratio_idc; entry 0 keeps the indices aligned and is not looked up.
constexpr std::int32_t kHevcSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11},
                                      {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};

constexpr std::int32_t kHevcNalSps = 33;
constexpr std::int32_t kNalPrefixSei = 39;

// Bounds of the loops whose counts come from the stream (the standard's own limits).
constexpr std::int32_t kMaxDeltaPocs = 32;
constexpr std::int32_t kMaxLongTermPics = 32;

}  // namespace

using namespace EsBits;

HevcParser::HevcParser() : VideoBsParser(EsStreamKind::kHevc)
{
    // ReadCcData picks the tracker by caption type, 0 or 1, so the second one has to follow field
    // 2.
    m_trackers[1].m_fieldIndex = 1;
}

// Steps to the next unit, using m_unitStart as the position of the walk: null means that no unit
// has been found yet. A nonzero result ends the walk in ParseFrame.
std::int32_t HevcParser::ReadNextNalUnit()
{
    // Cleared before anything can return, so a unit that is not copied never shows the payload of
    // an earlier one.
    m_nal.clear();
    const std::int32_t result = m_unitStart == nullptr ? FindFirstPrefix() : FindNextPrefix();
    if (result != 0) {
        return result;
    }
    // The three prefix bytes and both header bytes must lie inside the buffer before the type is
    // read.
    if (m_unitStart + 4 >= m_data + m_length) {
        return EsResult::kNotFound;
    }
    // The type sits in bits 1 to 6 of the first header byte: 0x42 >> 1 gives 33, a sequence
    // parameter set.
    m_nalUnitType = (m_unitStart[3] >> 1) & 0x3F;
    if (m_unitEnd == nullptr) {
        FindUnitEnd();
    }
    const std::ptrdiff_t size = m_unitEnd - m_unitStart;
    if (size < 5) {
        return EsResult::kNotFound;
    }
    // Only the units read below are copied; the others are passed over in place.
    if (m_nalUnitType == kHevcNalSps || m_nalUnitType == kNalPrefixSei) {
        // Offset 5 passes the 3-byte prefix and the 2-byte NAL header.
        CopyNalPayload(m_unitStart + 5, m_unitEnd, m_nal, 2);
    }
    return 0;
}

// Walks the units until no further one is found. The first sequence parameter set that parses is
// kept and later ones are ignored, while each prefix SEI unit is parsed, since captions can come
// with any picture. One success of either kind is enough for a result of 0; a unit that fails does
// not stop the walk.
std::int32_t HevcParser::ParseFrame()
{
    std::int32_t result = ReadNextNalUnit();
    if (result != 0) {
        return result;
    }
    bool spsDone = false;
    bool seiDone = false;
    do {
        if (m_nalUnitType == kNalPrefixSei) {
            if (ParseSei() == 0) {
                seiDone = true;
            }
        } else if (m_nalUnitType == kHevcNalSps && !spsDone) {
            if (ParseSps() == 0) {
                spsDone = true;
            }
        }
        result = ReadNextNalUnit();
    } while (result == 0);
    return (spsDone || seiDone) ? 0 : EsResult::kNotFound;
}

// ---- Sequence parameter set ----------------------------------------------------------------------

std::int32_t HevcParser::ParseProfileTierLevel(BitReader& r, std::int32_t maxSubLayersMinus1)
{
    r.ReadBits(2);  // general_profile_space
    r.ReadBits(1);  // general_tier_flag
    const std::int32_t profileIdc = r.ReadBits(5);
    // The 32 profile compatibility flags.
    Skip(r, 32);
    const std::int32_t progressive = r.ReadBits(1);
    const std::int32_t interlaced = r.ReadBits(1);
    // Scan type is taken only when exactly one of the two flags is set; otherwise the earlier
    // value and flag stay.
    if (progressive == 1 && interlaced != 1) {
        m_info.scanType = VideoEsInfo::kProgressive;
        m_info.flags |= VideoEsInfo::kScanType;
    } else if (interlaced == 1 && progressive != 1) {
        m_info.scanType = VideoEsInfo::kInterlaced;
        m_info.flags |= VideoEsInfo::kScanType;
    }
    r.ReadBits(1);
    r.ReadBits(1);
    Skip(r, 32 + 12);
    const std::int32_t levelIdc = r.ReadBits(8);
    m_info.profile = profileIdc;
    m_info.level = levelIdc;
    m_info.flags |= VideoEsInfo::kProfileLevel;
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::int32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.ReadBits(1) == 1;
        levelPresent[i] = r.ReadBits(1) == 1;
    }
    if (maxSubLayersMinus1 > 0) {
        // The flag pairs are padded to eight when there are sub-layers: with a count of 2, two
        // pairs are read above and six are skipped here.
        for (std::int32_t i = maxSubLayersMinus1; i < 8; ++i) {
            r.ReadBits(2);
        }
    }
    for (std::int32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            // A sub-layer profile takes 88 bits and its level 8, each present only if its own flag
            // was set.
            Skip(r, 88);
        }
        if (levelPresent[i]) {
            Skip(r, 8);
        }
    }
    return 0;
}

// Passes over one short-term reference picture set. Nothing of it is kept but the entry count in
// numDeltaPocs, which a later predicted set needs to know how many flags it has to read.
std::int32_t HevcParser::SkipStRefPicSet(BitReader& r, std::int32_t idx, std::int32_t count, std::int32_t* numDeltaPocs)
{
    // Keeps idx inside the numDeltaPocs array of the caller, as the set count comes from the
    // stream.
    if (idx >= kMaxRefPicSets) {
        return EsResult::kLimitPassed;
    }
    std::int32_t predict = 0;
    // The first set has no earlier one to be predicted from, so the flag is absent there.
    if (idx != 0) {
        predict = r.ReadBits(1);
    }
    if (predict == 1) {
        std::int32_t deltaIdxMinus1 = 0;
        // ParseSps passes idx below count, so for its calls the reference is simply the preceding
        // set.
        if (idx == count) {
            deltaIdxMinus1 = ReadUe(r);
        }
        r.ReadBits(1);
        ReadUe(r);
        const std::int32_t ref = idx - (deltaIdxMinus1 + 1);
        if (ref < 0 || deltaIdxMinus1 < 0) {
            return EsResult::kLimitPassed;
        }
        for (std::int32_t j = 0; j <= numDeltaPocs[ref]; ++j) {
            // The second flag is in the stream only when the first one is 0.
            if (r.ReadBits(1) == 0) {
                r.ReadBits(1);
            }
        }
        numDeltaPocs[idx] = 0;
        return 0;
    }
    const std::int32_t negative = ReadUe(r);
    const std::int32_t positive = ReadUe(r);
    if (negative < 0 || positive < 0) {
        return 0;
    }
    // Bounds the loop below, whose length comes from the stream.
    const std::int32_t total = std::min(negative + positive, kMaxDeltaPocs);
    numDeltaPocs[idx] = total;
    for (std::int32_t i = 0; i < total; ++i) {
        ReadUe(r);
        r.ReadBits(1);
    }
    return 0;
}

// Parses the copied parameter set into m_info and continues into the VUI if there is one. Size,
// chroma format and bit depth are stored early, so running out of data in the later, skipped parts
// still returns 0 and keeps them.
std::int32_t HevcParser::ParseSps()
{
    if (m_nalUnitType != kHevcNalSps) {
        return EsResult::kNotFound;
    }
    if (m_unitStart == nullptr || m_nal.empty()) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kPictureRatio | VideoEsInfo::kChroma | VideoEsInfo::kBitDepth |
                    VideoEsInfo::kProfileLevel);
    BitReader r(m_nal.data(), m_nal.size());
    r.ReadBits(4);
    std::int32_t maxSubLayersMinus1 = r.ReadBits(3);
    if (maxSubLayersMinus1 < 0) {
        maxSubLayersMinus1 = 0;
    }
    r.ReadBits(1);
    const std::int32_t ptl = ParseProfileTierLevel(r, maxSubLayersMinus1);
    if (ptl != 0) {
        return ptl;
    }
    ReadUe(r);
    const std::int32_t chromaFormatIdc = ReadUe(r);
    // separate_colour_plane_flag exists only for 4:4:4.
    if (chromaFormatIdc == 3) {
        r.ReadBits(1);
    }
    // Cropping offsets count chroma samples, so these factors turn them into luma samples. An
    // unknown chroma format leaves both at 0 and the coded size uncropped.
    std::int32_t subWidthC = 0;
    std::int32_t subHeightC = 0;
    switch (chromaFormatIdc) {
    case 0: info.chromaFormat = VideoEsInfo::kMonochrome; subWidthC = subHeightC = 1; break;
    case 1: info.chromaFormat = 1; subWidthC = subHeightC = 2; break;
    case 2: info.chromaFormat = 2; subWidthC = 2; subHeightC = 1; break;
    case 3: info.chromaFormat = VideoEsInfo::kChroma444; subWidthC = subHeightC = 1; break;
    default: break;
    }
    if (chromaFormatIdc >= 0 && chromaFormatIdc <= 3) {
        info.flags |= VideoEsInfo::kChroma;
    }
    std::int32_t width = ReadUe(r);
    std::int32_t height = ReadUe(r);
    info.flags |= VideoEsInfo::kSize | VideoEsInfo::kPictureRatio;
    if (r.ReadBits(1) == 1) {
        const std::int32_t left = ReadUe(r);
        const std::int32_t right = ReadUe(r);
        const std::int32_t top = ReadUe(r);
        const std::int32_t bottom = ReadUe(r);
        // For 4:2:0 with a coded height of 1088 and a bottom offset of 4, the height becomes 1088
        // - 2 * 4 = 1080.
        width -= subWidthC * (left + right);
        height -= subHeightC * (top + bottom);
    }
    info.width = width;
    info.height = height;
    // 1920x1080 has the divisor 120 and reduces to 16:9; the check below avoids dividing by zero.
    const std::int64_t g = EsGcd(width, height);
    if (g > 0) {
        info.pictureRatioWidth = static_cast<double>(width / g);
        info.pictureRatioHeight = static_cast<double>(height / g);
    }
    info.flags |= VideoEsInfo::kBitDepth;
    // Coded as the excess over 8, so a value of 2 means 10 bits.
    info.bitDepthLuma = static_cast<std::uint32_t>(ReadUe(r) + 8);
    info.bitDepthChroma = static_cast<std::uint32_t>(ReadUe(r) + 8);
    // Kept because it sets the width of the long-term picture entries further down.
    const std::int32_t log2MaxPocLsbMinus4 = ReadUe(r);
    const std::int32_t orderingPresent = r.ReadBits(1);
    // Without the flag the stream holds a single triple, for the highest sub-layer.
    for (std::int32_t i = orderingPresent == 1 ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
    }
    for (int i = 0; i < 6; ++i) {
        ReadUe(r);
    }
    // The second flag follows only if the first is 1, which the short-circuit respects.
    if (r.ReadBits(1) == 1 && r.ReadBits(1) == 1) {
        // scaling_list_data()
        for (int sizeId = 0; sizeId < 4; ++sizeId) {
            // The largest size has two matrices, 0 and 3, where the others have six.
            for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
                const std::int32_t mode = r.ReadBits(1);
                if (mode < 0) {
                    return 0;
                }
                if (mode == 0) {
                    ReadUe(r);
                } else {
                    bool ok = true;
                    // The two larger sizes send a separate DC coefficient ahead of the list.
                    if (sizeId > 1) {
                        ReadSe(r, ok);
                    }
                    // Gives 16 coefficients for sizeId 0 and 64 for the rest, since larger
                    // matrices are sent subsampled.
                    const int coefs = std::min(64, 1 << (4 + 2 * sizeId));
                    // ok turns false at the first unreadable code and ends the loop.
                    for (int k = 0; k < coefs && ok; ++k) {
                        ReadSe(r, ok);
                    }
                }
            }
        }
    }
    r.ReadBits(1);
    r.ReadBits(1);
    // The PCM fields are present only behind their flag.
    if (r.ReadBits(1) == 1) {
        r.ReadBits(4);
        r.ReadBits(4);
        ReadUe(r);
        ReadUe(r);
        r.ReadBits(1);
    }
    const std::int32_t numSets = ReadUe(r);
    if (numSets < 0) {
        return 0;
    }
    std::int32_t numDeltaPocs[kMaxRefPicSets] = {};
    // The sets are read in ascending order, because a predicted one looks up the count of an
    // earlier one.
    for (std::int32_t i = 0; i < numSets; ++i) {
        const std::int32_t result = SkipStRefPicSet(r, i, numSets, numDeltaPocs);
        if (result != 0) {
            return result;
        }
        if (BitsLeft(r) == 0) {
            return 0;
        }
    }
    const std::int32_t longTerm = r.ReadBits(1);
    if (longTerm < 0) {
        return 0;
    }
    if (longTerm == 1) {
        const std::int32_t count = ReadUe(r);
        // A coded value of 4 makes each picture order count field 8 bits wide.
        const std::int32_t bits = log2MaxPocLsbMinus4 + 4;
        for (std::int32_t i = 0; i < count && i <= kMaxLongTermPics; ++i) {
            if (!Skip(r, bits) || r.ReadBits(1) < 0) {
                return 0;
            }
        }
    }
    r.ReadBits(1);
    r.ReadBits(1);
    if (r.ReadBits(1) == 1) {
        return ParseVui(r);
    }
    return 0;
}

// Multiplies the picture ratio by the sample ratio and reduces the result. A 5:4 picture with
// 16:11 samples gives 80:44, which is 20:11. Both ratios must be set beforehand; if both products
// are 0 nothing is changed.
void HevcParser::ComputeDisplayRatio()
{
    const std::int64_t w = static_cast<std::int64_t>(m_info.pictureRatioWidth) * static_cast<std::int64_t>(m_info.sarWidth);
    const std::int64_t h = static_cast<std::int64_t>(m_info.pictureRatioHeight) * static_cast<std::int64_t>(m_info.sarHeight);
    const std::int64_t g = EsGcd(w, h);
    if (g == 0) {
        return;
    }
    m_info.darWidth = static_cast<double>(w / g);
    m_info.darHeight = static_cast<double>(h / g);
    m_info.flags |= VideoEsInfo::kDisplayRatio;
}

// Reads the VUI from where ParseSps stopped. It relies on the size and picture ratio already
// stored there, and it may correct both when the stream is coded as fields.
std::int32_t HevcParser::ParseVui(BitReader& r)
{
    VideoEsInfo& info = m_info;
    if (r.ReadBits(1) == 1) {
        // Stands for an unknown ratio until one of the branches below replaces it.
        info.sarWidth = -1;
        info.sarHeight = -1;
        m_sampleRatioValid = false;
        const std::int32_t idc = r.ReadBits(8);
        if (idc >= 1 && idc <= 13) {
            info.sarWidth = kHevcSar[idc][0];
            info.sarHeight = kHevcSar[idc][1];
            m_sampleRatioValid = true;
        } else if (idc == 255) {
            const std::int32_t w = r.ReadBits(16);
            const std::int32_t h = r.ReadBits(16);
            // A zero width is stored as 0:1.
            if (w == 0) {
                info.sarWidth = 0;
                info.sarHeight = 1;
            } else {
                const std::int64_t g = EsGcd(w, h);
                info.sarWidth = g > 0 ? static_cast<double>(w / g) : w;
                info.sarHeight = g > 0 ? static_cast<double>(h / g) : h;
            }
            m_sampleRatioValid = true;
        }
        if (m_sampleRatioValid) {
            info.flags |= VideoEsInfo::kSampleRatio;
            if (info.flags & VideoEsInfo::kPictureRatio) {
                ComputeDisplayRatio();
            }
        }
    }
    if (r.ReadBits(1) == 1) {
        r.ReadBits(1);
    }
    if (r.ReadBits(1) == 1) {
        r.ReadBits(3);
        r.ReadBits(1);
        if (r.ReadBits(1) == 1) {
            info.colour_primaries = static_cast<std::uint32_t>(r.ReadBits(8));
            info.transfer_characteristics = static_cast<std::uint32_t>(r.ReadBits(8));
            info.matrix_coefficients = static_cast<std::uint32_t>(r.ReadBits(8));
            info.flags |= VideoEsInfo::kColour;
        }
    }
    if (r.ReadBits(1) == 1) {
        ReadUe(r);
        ReadUe(r);
    }
    r.ReadBits(1);  // neutral_chroma_indication_flag
    if (r.ReadBits(1) == 1) {
        // field_seq_flag: each picture is one field.
        info.height *= 2;
        const std::int64_t g = EsGcd(info.width, info.height);
        if (g > 0) {
            info.pictureRatioWidth = static_cast<double>(info.width / g);
            info.pictureRatioHeight = static_cast<double>(info.height / g);
        }
        if (m_sampleRatioValid) {
            info.flags |= VideoEsInfo::kSampleRatio;
            if (info.flags & VideoEsInfo::kPictureRatio) {
                ComputeDisplayRatio();
            }
        }
    }
    r.ReadBits(1);
    // The default display window is skipped; its four offsets do not change the reported size.
    if (r.ReadBits(1) == 1) {
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
        ReadUe(r);
    }
    if (r.ReadBits(1) == 1) {
        const std::int32_t unitsInTick = Read32(r);
        const std::int32_t timeScale = Read32(r);
        r.ReadBits(1);
        // Also rejects the -1 of a failed read. 1001 units at a time scale of 60000 give about
        // 59.94.
        if (unitsInTick > 0) {
            info.frameRate = static_cast<double>(timeScale) / unitsInTick;
            info.flags |= VideoEsInfo::kFrameRate;
        }
    }
    return 0;
}

// ---- SEI ----------------------------------------------------------------------------------------

std::int32_t HevcParser::ParseSei()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    const std::uint8_t* p = m_nal.data();
    const std::uint8_t* end = p + m_nal.size();
    while (p < end) {
        std::int32_t values[2] = {0, 0};
        // Type and size are each a sum of bytes that goes on while a byte is 0xFF: FF 05 gives
        // 260.
        for (std::int32_t& v : values) {
            for (;;) {
                if (p >= end) {
                    return EsResult::kInvalid;
                }
                const std::uint8_t b = *p++;
                v += b;
                if (b != 0xFF) {
                    break;
                }
            }
        }
        const std::int32_t type = values[0];
        const std::int32_t size = values[1];
        // Keeps both the reader and the step to the next message inside the payload.
        if (size <= 0 || size > end - p) {
            return EsResult::kInvalid;
        }
        if (type == 4) {
            BitReader r(p, static_cast<std::size_t>(size));
            // The comparisons run left to right and consume the header, ending with "GA94", so the
            // reader then stands at the point where ReadCcData expects it.
            if (r.ReadBits(8) != 0xB5 || r.ReadBits(16) != 0x0031 || Read32(r) != 0x47413934) {
                return EsResult::kInvalid;
            }
            // ReadCcData sets the flag again only when the message really holds caption data.
            m_info.flags &= ~VideoEsInfo::kCaptions;
            const std::int32_t result = ReadCcData(m_trackers, r, m_info);
            if (result != 0) {
                return result;
            }
        }
        p += size;
    }
    return 0;
}

}  // namespace Ves
