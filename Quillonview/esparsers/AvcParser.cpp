/*
 * Describes an H.264 stream from its parameter sets and SEI messages without decoding pictures.
 * WalkNalUnits steps through the block with ReadNextNalUnit, which copies SEI and SPS payloads
 * into m_nal, and hands them to ParseSei and ParseSps. The VUI and HRD readers keep flags and
 * field lengths in members, because ParsePicTiming needs them to find its way through later SEI
 * messages. ReadExtent takes the same walk without parsing. Results go into m_info, where flags
 * mark the groups of values that can be used.
 */
#include "Quillonview/esparsers/AvcParser.h"

#include "Quillonview/esparsers/EsBitReader.h"
#include "Quillonview/esparsers/NalUnit.h"

#include <cstdint>

namespace Ves {

namespace {

// Table E-1: sample aspect ratios by aspect_ratio_idc 1 to 16.
constexpr std::int32_t kSar[17][2] = {{0, 0},    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11},  {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33},  {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// The standard bounds of the loops whose counts come from the stream.
constexpr std::int32_t kMaxPocCycle = 255;
constexpr std::int32_t kMaxCpbCount = 32;

constexpr std::int32_t kNalSei = 6;
// What the walk without parsing gives when it reached a slice (no EsResult code).
constexpr std::int32_t kAtSlice = 1;
constexpr std::int32_t kNalSps = 7;

// The 0xFF bytes appended to a copied unit (CopyNalPayload): bits read from them lie beyond the
// parameter set.
constexpr int kNalPadding = 1;

}  // namespace

using namespace EsBits;

AvcParser::AvcParser() : VideoBsParser(EsStreamKind::kAvc)
{
    m_trackers[1].m_fieldIndex = 1;
}

// ---- NAL units ----------------------------------------------------------------------------------

std::int32_t AvcParser::ReadNextNalUnit(bool copy)
{
    // An empty m_nal tells ParseSps that the current unit was not copied, so old bytes must not
    // remain.
    m_nal.clear();
    const std::int32_t result = m_unitStart == nullptr ? FindFirstPrefix() : FindNextPrefix();
    if (result != 0) {
        return result;
    }
    // m_unitStart points at the three prefix bytes; the header byte is at 3 and a payload byte is
    // required at 4.
    if (m_unitStart + 4 >= m_data + m_length) {
        return EsResult::kNotFound;
    }
    m_nalUnitType = m_unitStart[3] & 0x1F;
    if (!copy && m_nalUnitType >= 1 && m_nalUnitType <= 5) {
        // A slice, where the walk without parsing stops: its end is not looked for.
        return 0;
    }
    if (m_unitEnd == nullptr) {
        FindUnitEnd();
    }
    const std::ptrdiff_t size = m_unitEnd - m_unitStart;
    if (size < 5) {
        return EsResult::kNotFound;
    }
    // Only the units read below are copied; the others are passed over in place.
    if (copy && (m_nalUnitType == kNalSei || m_nalUnitType == kNalSps)) {
        CopyNalPayload(m_unitStart + 4, m_unitEnd, m_nal, kNalPadding);
    }
    return 0;
}

std::int32_t AvcParser::ParseFrame()
{
    return WalkNalUnits(true);
}

// Runs the walk with parsing off and turns its stopping point into a byte count. It overwrites
// m_data, m_length and the unit pointers, so any position from an earlier search is lost.
std::size_t AvcParser::ReadExtent(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length == 0 || length > static_cast<std::size_t>(INT32_MAX)) {
        return length;
    }
    m_unitStart = nullptr;
    m_unitEnd = nullptr;
    m_code = 0;
    m_data = data;
    m_length = static_cast<std::int32_t>(length);
    // A slice prefix at offset 100 has its header at 103 and needs the byte at 104, so the extent
    // is 105.
    const bool atSlice = WalkNalUnits(false) == kAtSlice;
    // A slice unit is taken once the byte after its header byte is in the buffer.
    return atSlice ? static_cast<std::size_t>(m_unitStart - m_data) + 5 : length;
}

// Visits the units in stream order and returns 0 when at least one parameter set or SEI unit was
// parsed. The result that ends the loop is dropped, since running out of units is the normal end.
std::int32_t AvcParser::WalkNalUnits(bool parse)
{
    std::int32_t result = ReadNextNalUnit(parse);
    if (result != 0) {
        return result;
    }
    bool spsDone = false;
    bool seiDone = false;
    do {
        if (!parse && m_nalUnitType >= 1 && m_nalUnitType <= 5) {
            // A slice: within an access unit nothing this parser reads comes after it.
            return kAtSlice;
        }
        if (parse && m_nalUnitType == kNalSei) {
            if (ParseSei() == 0) {
                seiDone = true;
            }
        } else if (parse && m_nalUnitType == kNalSps && !spsDone) {
            // The first set that parses wins and later ones are passed over, while every SEI unit
            // reached is read.
            if (ParseSps() == 0) {
                spsDone = true;
            }
        }
        result = ReadNextNalUnit(parse);
    } while (result == 0);
    return (spsDone || seiDone) ? 0 : EsResult::kNotFound;
}

// ---- Sequence parameter set ----------------------------------------------------------------------

void AvcParser::SkipScalingList(BitReader& r, int size)
{
    // Both start at 8, as the standard's list syntax demands. The list is walked only to move the
    // reader past it.
    std::int32_t lastScale = 8;
    std::int32_t nextScale = 8;
    for (int j = 0; j < size && nextScale != 0; ++j) {
        bool ok = true;
        const std::int32_t delta = ReadSe(r, ok);
        if (!ok) {
            return;
        }
        // In C++ % keeps the sign, hence the second wrap: 8 - 10 gives -2 and then 254. A result
        // of 0, as from 8 - 8, means the stream holds no further deltas for this list.
        nextScale = ((lastScale + delta) % 256 + 256) % 256;
        if (nextScale != 0) {
            lastScale = nextScale;
        }
    }
}

// Reads the fields in stream order and consumes even those of no interest, since each position
// depends on the lengths before it. A set cut short can still return 0, so callers go by the
// flags.
std::int32_t AvcParser::ParseSps()
{
    if (m_nalUnitType != kNalSps) {
        return EsResult::kNotFound;
    }
    if (m_unitStart == nullptr || m_nal.empty()) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kChroma | VideoEsInfo::kBitDepth | VideoEsInfo::kProfileLevel);
    BitReader r(m_nal.data(), m_nal.size());
    const std::int32_t profileIdc = r.ReadBits(8);
    r.ReadBits(8);  // constraint flags
    const std::int32_t levelIdc = r.ReadBits(8);
    info.profile = profileIdc;
    info.level = levelIdc;
    info.flags |= VideoEsInfo::kProfileLevel;
    ReadUe(r);  // seq_parameter_set_id

    info.flags |= VideoEsInfo::kBitDepth;
    info.bitDepthLuma = 8;
    info.bitDepthChroma = 8;
    std::int32_t chromaFormatIdc = 1;
    switch (profileIdc) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 244: {
        chromaFormatIdc = ReadUe(r);
        if (chromaFormatIdc == 3) {
            r.ReadBits(1);  // separate_colour_plane_flag
        }
        info.bitDepthLuma = static_cast<std::uint32_t>(ReadUe(r) + 8);
        info.bitDepthChroma = static_cast<std::uint32_t>(ReadUe(r) + 8);
        r.ReadBits(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.ReadBits(1) == 1) {
            // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64; 4:4:4 has six of
            // the latter instead of two.
            const int lists = chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (r.ReadBits(1) == 1) {
                    SkipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
        break;
    }
    default: break;
    }

    std::int32_t subWidthC = 1;
    std::int32_t subHeightC = 1;
    switch (chromaFormatIdc) {
    case 0: info.chromaFormat = VideoEsInfo::kMonochrome; break;
    case 1: info.chromaFormat = 1; subWidthC = 2; subHeightC = 2; break;
    case 2: info.chromaFormat = 2; subWidthC = 2; subHeightC = 1; break;
    case 3: info.chromaFormat = VideoEsInfo::kChroma444; break;
    default: break;
    }
    // A parameter set cut before the end of these fields leaves them unread (what the padding
    // gives is no value of the stream).
    const auto withinUnit = [&r] { return BitsLeft(r) >= 8 * kNalPadding; };
    if (!withinUnit()) {
        info.flags &= ~VideoEsInfo::kBitDepth;
    } else if (chromaFormatIdc >= 0 && chromaFormatIdc <= 3) {
        info.flags |= VideoEsInfo::kChroma;
    }

    ReadUe(r);  // log2_max_frame_num_minus4
    const std::int32_t pocType = ReadUe(r);
    if (pocType == 0) {
        ReadUe(r);
    } else if (pocType == 1) {
        // Some of these fields are signed, but signed and unsigned Exp-Golomb codes have the same
        // length, and here only the position matters.
        r.ReadBits(1);
        ReadUe(r);
        ReadUe(r);
        const std::int32_t cycle = ReadUe(r);
        for (std::int32_t i = 0; i < cycle && i < kMaxPocCycle; ++i) {
            if (ReadUe(r) < 0) {
                break;
            }
        }
    }
    ReadUe(r);      // max_num_ref_frames
    r.ReadBits(1);  // gaps_in_frame_num_value_allowed_flag
    // Both are sent minus 1. A failed read is negative and ends up at 0 or below, which the size
    // test refuses.
    const std::int32_t widthMbs = ReadUe(r) + 1;
    const std::int32_t heightMapUnits = ReadUe(r) + 1;
    const std::int32_t frameMbsOnly = r.ReadBits(1);
    info.width = widthMbs * 16;
    // Without frame-only coding a map unit covers a macroblock pair, 32 rows: 34 units give 1088.
    info.height = heightMapUnits * (frameMbsOnly == 1 ? 16 : 32);
    if (frameMbsOnly == 0) {
        r.ReadBits(1);  // mb_adaptive_frame_field_flag
    }
    r.ReadBits(1);  // direct_8x8_inference_flag
    bool cropsRead = true;
    if (r.ReadBits(1) == 1) {
        const std::int32_t left = ReadUe(r);
        const std::int32_t right = ReadUe(r);
        const std::int32_t top = ReadUe(r);
        const std::int32_t bottom = ReadUe(r);
        // Cropping counts chroma samples, and in field-capable streams rows of one field. For
        // 4:2:0 with frameMbsOnly 0, cropY is 4, so a bottom offset of 2 cuts 1088 to 1080.
        const std::int32_t fieldFactor = 2 - (frameMbsOnly == 1 ? 1 : 0);
        const std::int32_t cropX = chromaFormatIdc == 0 ? 1 : subWidthC;
        const std::int32_t cropY = chromaFormatIdc == 0 ? fieldFactor : subHeightC * fieldFactor;
        cropsRead = left >= 0 && right >= 0 && top >= 0 && bottom >= 0;
        info.width -= cropX * (left + right);
        info.height -= cropY * (top + bottom);
    }
    // A size is shown only when every field it is made of lies within the unit.
    if (widthMbs > 0 && heightMapUnits > 0 && frameMbsOnly >= 0 && cropsRead && withinUnit() && info.width > 0 &&
        info.height > 0) {
        info.flags |= VideoEsInfo::kSize;
    }
    if (r.ReadBits(1) == 1) {
        ParseVui(r);
    }
    return 0;
}

// Each optional group sits behind a one-bit presence flag. Unused groups are still read, because
// the HRD and picture structure flags come after them.
std::int32_t AvcParser::ParseVui(BitReader& r)
{
    VideoEsInfo& info = m_info;
    if (r.ReadBits(1) == 1) {
        info.sarWidth = -1;
        info.sarHeight = -1;
        const std::int32_t idc = r.ReadBits(8);
        if (idc >= 1 && idc <= 13) {
            info.sarWidth = kSar[idc][0];
            info.sarHeight = kSar[idc][1];
            info.flags |= VideoEsInfo::kSampleRatio;
        } else if (idc == 255) {
            info.sarWidth = r.ReadBits(16);
            info.sarHeight = r.ReadBits(16);
            info.flags |= VideoEsInfo::kSampleRatio;
        }
    }
    if (r.ReadBits(1) == 1) {
        r.ReadBits(1);  // overscan_appropriate_flag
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
    if (r.ReadBits(1) == 1) {
        const std::int32_t unitsInTick = Read32(r);
        const std::int32_t timeScale = Read32(r);
        const std::int32_t fixed = r.ReadBits(1);
        // Only a fixed rate is reported. A tick is one field, hence the 2: 60000 over 2 x 1001
        // gives about 29.97. A positive unitsInTick also rules out a division by zero.
        if (fixed == 1 && unitsInTick > 0) {
            info.frameRate = static_cast<double>(timeScale) / (2.0 * unitsInTick);
            info.flags |= VideoEsInfo::kFrameRate;
        }
    }
    m_nalHrd = r.ReadBits(1) == 1 ? 1 : 0;
    if (m_nalHrd) {
        ParseHrdParameters(r);
    }
    m_vclHrd = r.ReadBits(1) == 1 ? 1 : 0;
    if (m_vclHrd) {
        ParseHrdParameters(r);
    }
    if (m_nalHrd || m_vclHrd) {
        r.ReadBits(1);  // low_delay_hrd_flag
    }
    m_picStructPresent = r.ReadBits(1) == 1 ? 1 : 0;
    return 0;
}

// Keeps three field lengths and passes over the rest. With both NAL and VCL parameters, the second
// call overwrites the first.
std::int32_t AvcParser::ParseHrdParameters(BitReader& r)
{
    const std::int32_t cpbCount = ReadUe(r) + 1;
    r.ReadBits(4);
    r.ReadBits(4);
    for (std::int32_t i = 0; i < cpbCount && i < kMaxCpbCount; ++i) {
        ReadUe(r);
        ReadUe(r);
        r.ReadBits(1);
    }
    r.ReadBits(5);
    // The delay lengths are sent minus 1, so a coded 23 means 24 bits; the time offset length is
    // sent as it is, and 0 means no such field.
    m_cpbRemovalDelayLength = static_cast<std::uint32_t>(r.ReadBits(5) + 1);
    m_dpbOutputDelayLength = static_cast<std::uint32_t>(r.ReadBits(5) + 1);
    m_timeOffsetLength = static_cast<std::uint32_t>(r.ReadBits(5));
    return 0;
}

// ---- SEI ----------------------------------------------------------------------------------------

std::int32_t AvcParser::ParseSei()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    const std::uint8_t* p = m_nal.data();
    const std::uint8_t* end = p + m_nal.size();
    while (p < end) {
        // Type first, then size, each a sum of bytes that goes on while a byte is 0xFF: FF 05
        // gives 260.
        std::int32_t values[2] = {0, 0};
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
        if (size <= 0 || size > end - p) {
            return EsResult::kInvalid;
        }
        BitReader r(p, static_cast<std::size_t>(size));
        if (type == 1) {
            ParsePicTiming(r);
        } else if (type == 4) {
            if (r.ReadBits(8) != 0xB5 || r.ReadBits(16) != 0x0031 || Read32(r) != 0x47413934) {
                return EsResult::kInvalid;
            }
            // Cleared once the leading values have matched, so other user data leaves the caption
            // state alone.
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

// Depends on the flags and lengths ParseVui left behind, so the parameter set has to come first. A
// wrong length would shift every later field.
std::int32_t AvcParser::ParsePicTiming(BitReader& r)
{
    if (m_nalHrd || m_vclHrd) {
        // These lengths reach 32 bits, more than one read takes.
        Skip(r, m_cpbRemovalDelayLength);
        Skip(r, m_dpbOutputDelayLength);
    }
    if (!m_picStructPresent) {
        return 0;
    }
    // Timestamp slots per picture structure: 3 has two, 5 has three.
    static constexpr std::int32_t kClockTs[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
    const std::int32_t picStruct = r.ReadBits(4);
    if (picStruct < 0 || picStruct > 8) {
        return EsResult::kInvalid;
    }
    bool clockTimestamp = false;
    for (std::int32_t i = 0; i < kClockTs[picStruct]; ++i) {
        if (r.ReadBits(1) != 1) {
            continue;
        }
        clockTimestamp = true;
        const std::int32_t ctType = r.ReadBits(2);
        if (ctType < 0 || ctType > 3) {
            return EsResult::kInvalid;
        }
        // Type 0 is progressive, 1 interlaced, others unknown. The last timestamp present decides
        // when there are several.
        m_info.scanType = ctType == 0 ? 1u : ctType == 1 ? 2u : 0u;
        m_info.flags |= VideoEsInfo::kScanType;
        r.ReadBits(1);
        r.ReadBits(5);
        const std::int32_t full = r.ReadBits(1);
        r.ReadBits(1);
        r.ReadBits(1);
        r.ReadBits(8);
        // A full timestamp has seconds, minutes and hours; otherwise each is behind its own flag
        // and is sent only when the one before it was.
        if (full == 1) {
            r.ReadBits(6);
            r.ReadBits(6);
            r.ReadBits(5);
        } else {
            if (r.ReadBits(1) == 1) {
                r.ReadBits(6);
                if (r.ReadBits(1) == 1) {
                    r.ReadBits(6);
                    if (r.ReadBits(1) == 1) {
                        r.ReadBits(5);
                    }
                }
            }
        }
        // Ends each timestamp that is present; the next slot's flag lies behind it.
        Skip(r, m_timeOffsetLength);
    }
    if (!clockTimestamp) {
        // Broadcast encoders often send no clock timestamp; the picture structure still tells a
        // frame (shown once, doubled or tripled) from fields. Taken from clock timestamps alone,
        // the scan type of such a 1080i stream would go unreported, where an independent reader
        // (ffprobe) gives its field order.
        m_info.scanType = (picStruct == 0 || picStruct == 7 || picStruct == 8) ? 1u : 2u;
        m_info.flags |= VideoEsInfo::kScanType;
    }
    return 0;
}

}  // namespace Ves
