/*
 * Reads a VC-1 sequence header into m_info, then finds the entry-point header after it and joins
 * both units, start codes included, as extra data. ParseFrame drives the search, and
 * ParseSequenceHeader stores the first unit, to which the second is appended. Without an entry
 * point the parse fails, even though the sequence fields have been filled in.
 */
#include "Quillonview/esparsers/Vc1Parser.h"

#include "Quillonview/esparsers/EsBitReader.h"

#include <cstring>

namespace Ves {

using namespace EsBits;

std::int32_t Vc1Parser::ParseFrame()
{
    if (FindStartCode(0x0F) != 0) {
        return EsResult::kNotFound;
    }
    std::int32_t result = ParseSequenceHeader();
    if (result != 0) {
        return result;
    }
    // The search goes on from the sequence header, so an entry point that stands before it is not
    // found.
    result = FindStartCode(0x0E);
    if (result != 0) {
        return result;
    }
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    m_info.flags &= ~VideoEsInfo::kExtraData;
    if (m_info.extraData == nullptr || m_info.extraDataLength <= 0) {
        return EsResult::kNotFound;
    }
    const std::int32_t entry = static_cast<std::int32_t>(m_unitEnd - m_unitStart);
    const std::int32_t total = m_info.extraDataLength + entry;
    std::uint8_t* bytes = new std::uint8_t[static_cast<std::size_t>(total)];
    // The old bytes must be copied before FreeExtraData releases them; m_info then holds the new
    // array.
    std::memcpy(bytes, m_info.extraData, static_cast<std::size_t>(m_info.extraDataLength));
    std::memcpy(bytes + m_info.extraDataLength, m_unitStart, static_cast<std::size_t>(entry));
    m_info.FreeExtraData();
    m_info.extraData = bytes;
    m_info.extraDataLength = total;
    m_info.flags |= VideoEsInfo::kExtraData;
    return 0;
}

std::int32_t Vc1Parser::ParseSequenceHeader()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    // These fields are optional or may fail to be read, so their flags are cleared first and set
    // one by one as values arrive.
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kSampleRatio | VideoEsInfo::kFrameRate | VideoEsInfo::kScanType |
                    VideoEsInfo::kChroma | VideoEsInfo::kExtraData);
    BitReader r(m_unitStart, m_unitEnd);
    if (Read32(r) != 0x0000010F) {
        return EsResult::kNotFound;
    }
    const std::int32_t profile = r.ReadBits(2);
    const std::int32_t level = r.ReadBits(3);
    info.profile = profile;
    info.level = level;
    info.flags |= VideoEsInfo::kProfileLevel;
    info.chromaFormat = r.ReadBits(2);
    info.flags |= VideoEsInfo::kChroma;
    // Nine bits of post-processing hints are read only to bring the reader to the size fields.
    r.ReadBits(3);
    r.ReadBits(5);
    r.ReadBits(1);
    // The coded size is stored as half the size less one: 959 gives 959 * 2 + 2 = 1920.
    info.width = r.ReadBits(12) * 2 + 2;
    info.height = r.ReadBits(12) * 2 + 2;
    info.flags |= VideoEsInfo::kSize;
    r.ReadBits(1);  // PULLDOWN
    info.scanType = r.ReadBits(1) == 1 ? VideoEsInfo::kInterlaced : VideoEsInfo::kProgressive;
    info.flags |= VideoEsInfo::kScanType;
    // Four flags that are not kept, read to reach the display extension flag.
    r.ReadBits(1);
    r.ReadBits(1);
    r.ReadBits(1);
    r.ReadBits(1);
    if (r.ReadBits(1) == 1) {
        // The display size replaces the coded size and is stored less one, without halving: 1079
        // gives 1080, where the coded height may be 1088.
        info.width = r.ReadBits(14) + 1;
        info.height = r.ReadBits(14) + 1;
        if (r.ReadBits(1) == 1) {
            static constexpr std::int32_t kSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                                                         {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                                                         {18, 11}, {15, 11}, {64, 33}, {160, 99}};
            const std::int32_t ar = r.ReadBits(4);
            // Row 0 of the table is a filler. Index 15 means that the ratio follows as two bytes;
            // 0 and 14 leave the ratio unset.
            if (ar >= 1 && ar <= 13) {
                info.sarWidth = kSar[ar][0];
                info.sarHeight = kSar[ar][1];
                info.flags |= VideoEsInfo::kSampleRatio;
            } else if (ar == 15) {
                info.sarWidth = r.ReadBits(8);
                info.sarHeight = r.ReadBits(8);
                info.flags |= VideoEsInfo::kSampleRatio;
            }
        }
        if (r.ReadBits(1) == 1) {
            // A 0 here selects the table form: nr 3 with dr 2 gives 30000 / 1001, about 29.97.
            // Otherwise the rate is counted in 32nds of a frame, less one: 799 gives 800 / 32 =
            // 25.
            if (r.ReadBits(1) == 0) {
                static constexpr double kNr[8] = {0, 24000, 25000, 30000, 50000, 60000, 48000, 72000};
                const std::int32_t nr = r.ReadBits(8);
                const std::int32_t dr = r.ReadBits(4);
                if (nr >= 1 && nr <= 7 && (dr == 1 || dr == 2)) {
                    info.frameRate = kNr[nr] / (dr == 1 ? 1000.0 : 1001.0);
                    info.flags |= VideoEsInfo::kFrameRate;
                }
            } else {
                info.frameRate = (r.ReadBits(16) + 1) / 32.0;
                info.flags |= VideoEsInfo::kFrameRate;
            }
        }
    }
    // Stores this unit alone; ParseFrame adds the entry point and relies on this being present.
    info.SetExtraData(m_unitStart, static_cast<std::int32_t>(m_unitEnd - m_unitStart));
    info.flags |= VideoEsInfo::kExtraData;
    return 0;
}

}  // namespace Ves
