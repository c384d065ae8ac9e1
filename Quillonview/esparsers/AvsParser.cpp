/*
 * Decodes the sequence header of AVS-family video into the shared m_info, one bit field after
 * another. ParseFrame searches for the start code given at construction and then calls the virtual
 * ParseSequenceHeader, so the AVS2 class reuses the search and replaces just the field layout.
 * Both layouts first clear the flags of the values they are about to read and set a flag again
 * only together with its value.
 */
#include "Quillonview/esparsers/AvsParser.h"

#include "Quillonview/esparsers/EsBitReader.h"
#include "Quillonview/esparsers/MpvParser.h"

namespace Ves {

using namespace EsBits;

std::int32_t AvsParser::ParseFrame()
{
    if (FindStartCode(static_cast<std::int32_t>(m_sequenceStartCode)) != 0) {
        return EsResult::kNotFound;
    }
    return ParseSequenceHeader();
}

std::int32_t AvsParser::ParseSequenceHeader()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kFrameRate | VideoEsInfo::kChroma);
    BitReader r(m_unitStart, m_unitEnd);
    // The unit still begins with its 00 00 01 prefix, so a code of 0xB0 has to read back as
    // 0x000001B0.
    if (Read32(r) != static_cast<std::int32_t>(0x00000100u | m_sequenceStartCode)) {
        return EsResult::kNotFound;
    }
    // Fields that are not kept must still be read, because later ones are found by bit position
    // alone.
    r.ReadBits(8);
    r.ReadBits(8);
    r.ReadBits(1);
    info.width = r.ReadBits(14);
    info.height = r.ReadBits(14);
    info.flags |= VideoEsInfo::kSize;
    info.chromaFormat = r.ReadBits(2);
    info.flags |= VideoEsInfo::kChroma;
    r.ReadBits(3);
    r.ReadBits(4);
    const double rate = MpegFrameRate(r.ReadBits(4));
    // A code without a positive rate leaves kFrameRate cleared, so an older frameRate value is not
    // reported as current.
    if (rate > 0) {
        info.frameRate = rate;
        info.flags |= VideoEsInfo::kFrameRate;
    }
    return 0;
}

std::int32_t Avs2Parser::ParseSequenceHeader()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kDisplayRatio | VideoEsInfo::kFrameRate | VideoEsInfo::kScanType |
                    VideoEsInfo::kChroma | VideoEsInfo::kBitDepth);
    BitReader r(m_unitStart, m_unitEnd);
    // Fixed to 0xB0, whatever code the constructor was given for the search.
    if (Read32(r) != 0x000001B0) {
        return EsResult::kNotFound;
    }
    const std::int32_t profileId = r.ReadBits(8);
    r.ReadBits(8);
    info.scanType = r.ReadBits(1) == 1 ? VideoEsInfo::kProgressive : VideoEsInfo::kInterlaced;
    info.flags |= VideoEsInfo::kScanType;
    r.ReadBits(1);
    info.width = r.ReadBits(14);
    info.height = r.ReadBits(14);
    info.flags |= VideoEsInfo::kSize;
    const std::int32_t chroma = r.ReadBits(2);
    // Codes 1 and 2 are stored unchanged.
    info.chromaFormat = chroma == 0 ? VideoEsInfo::kMonochrome : chroma == 3 ? VideoEsInfo::kChroma444 : chroma;
    info.flags |= VideoEsInfo::kChroma;
    r.ReadBits(3);
    // The 10-bit main profile carries encoding_precision after sample_precision.
    std::uint32_t depth = 8;
    if (profileId == 0x22) {
        // A precision code of 2 gives 6 + 2 * 2 = 10 bits.
        depth = static_cast<std::uint32_t>(6 + 2 * r.ReadBits(3));
    }
    info.bitDepthLuma = depth;
    info.bitDepthChroma = depth;
    info.flags |= VideoEsInfo::kBitDepth;
    const std::int32_t aspect = r.ReadBits(4);
    if (aspect == 2 || aspect == 3) {
        info.darWidth = aspect == 2 ? 4 : 16;
        info.darHeight = aspect == 2 ? 3 : 9;
        info.flags |= VideoEsInfo::kDisplayRatio;
    }
    const double rate = MpegFrameRate(r.ReadBits(4));
    if (rate > 0) {
        info.frameRate = rate;
        info.flags |= VideoEsInfo::kFrameRate;
    }
    return 0;
}

}  // namespace Ves
