/*
 * Walks the start-code units of one buffer and hands sequence headers, extensions and user data to
 * a reader each, which all write into m_info. A buffer counts as parsed only if it holds both a
 * sequence header and an extension. The header gives the low bits of the size and the extension
 * adds the high bits, so their order matters.
 */
#include "Quillonview/esparsers/MpvParser.h"

#include "Quillonview/esparsers/EsBitReader.h"

namespace Ves {

using namespace EsBits;

// Codes outside 1 to 8, negative ones included, give 0, which the sequence header reader takes as
// no rate; code 4 gives 29.97.
double MpegFrameRate(std::int32_t code)
{
    static constexpr double kRates[9] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    return code >= 1 && code <= 8 ? kRates[code] : 0;
}

MpvParser::MpvParser() : VideoBsParser(EsStreamKind::kMpv)
{
    // ReadCcData gets both trackers as one array; the field index tells the second one apart.
    m_trackers[1].m_fieldIndex = 1;
}

std::int32_t MpvParser::ParseFrame()
{
    if (FindFirstPrefix() != 0) {
        return EsResult::kNotFound;
    }
    bool header = false;
    bool extension = false;
    std::int32_t result = 0;
    do {
        // Once the end is known, FindNextPrefix can take it as the next unit's start instead of
        // scanning the same bytes again.
        if (m_unitEnd == nullptr) {
            FindUnitEnd();
        }
        switch (m_code) {
        case 0xB2: result = ParseUserData(); break;
        case 0xB3:
            // A repeated header is skipped: reading it would put the size back to its low 12 bits,
            // and the extension would not be added again.
            if (!header) {
                result = ParseSequenceHeader();
                header = result == 0;
            }
            break;
        case 0xB5:
            if (!extension) {
                result = ParseSequenceExtension();
                extension = result == 0;
            } else {
                // The result is ignored because other kinds of extension share the code B5 and
                // must not end the walk.
                ParseSequenceDisplayExtension();
            }
            break;
        default: break;
        }
        // A failure ends the walk but does not decide the return value: user data without captions
        // that follows both headers still leaves 0.
        if (result != 0) {
            break;
        }
    } while (FindNextPrefix() == 0);
    return (header && extension) ? 0 : EsResult::kNotFound;
}

std::int32_t MpvParser::ParseSequenceHeader()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    // Cleared before the start code is checked, so a failed read leaves none of these marked
    // valid.
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kDisplayRatio | VideoEsInfo::kFrameRate | VideoEsInfo::kBitDepth);
    BitReader r(m_unitStart, m_unitEnd);
    if (Read32(r) != 0x000001B3) {
        return EsResult::kNotFound;
    }
    info.width = r.ReadBits(12);
    info.height = r.ReadBits(12);
    info.flags |= VideoEsInfo::kSize;
    const std::int32_t aspect = r.ReadBits(4);
    // Codes 2, 3 and 4 are 4:3, 16:9 and 2.21:1; for other codes the display ratio stays unset.
    if (aspect == 2 || aspect == 3 || aspect == 4) {
        info.darWidth = aspect == 2 ? 4 : aspect == 3 ? 16 : 2.21;
        info.darHeight = aspect == 2 ? 3 : aspect == 3 ? 9 : 1;
        info.flags |= VideoEsInfo::kDisplayRatio;
    }
    const double rate = MpegFrameRate(r.ReadBits(4));
    if (rate > 0) {
        info.frameRate = rate;
        info.flags |= VideoEsInfo::kFrameRate;
    }
    info.bitDepthLuma = 8;
    info.bitDepthChroma = 8;
    info.flags |= VideoEsInfo::kBitDepth;
    return 0;
}

std::int32_t MpvParser::ParseSequenceExtension()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    VideoEsInfo& info = m_info;
    BitReader r(m_unitStart, m_unitEnd);
    if (Read32(r) != 0x000001B5) {
        info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kChroma);
        return EsResult::kNotFound;
    }
    if (r.ReadBits(4) != 1) {
        // Another extension counts as this buffer's extension, but says nothing of the size or
        // the chroma format: what the sequence header and the last sequence extension gave stays.
        return 0;
    }
    info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kChroma);
    const std::int32_t profileLevel = r.ReadBits(8);
    if (profileLevel >= 0) {
        // The mask drops the escape bit above the three profile bits: 0x48 gives profile 4 and
        // level 8.
        info.profile = (profileLevel >> 4) & 0x07;
        info.level = profileLevel & 0x0F;
        info.flags |= VideoEsInfo::kProfileLevel;
    }
    r.ReadBits(1);  // progressive_sequence
    info.chromaFormat = r.ReadBits(2);
    // Two high bits for each dimension, added to the header's 12: a width of 7680 is 3584 in the
    // header and 1 here, 3584 + 4096.
    const std::int32_t h = r.ReadBits(2);
    const std::int32_t v = r.ReadBits(2);
    // A cut-off extension keeps the header's size rather than subtracting 4096.
    if (h > 0) {
        info.width += h * 4096;
    }
    if (v > 0) {
        info.height += v * 4096;
    }
    info.flags |= VideoEsInfo::kSize | VideoEsInfo::kChroma;
    return 0;
}

std::int32_t MpvParser::ParseSequenceDisplayExtension()
{
    BitReader r(m_unitStart, m_unitEnd);
    if (Read32(r) != 0x000001B5 || r.ReadBits(4) != 2) {
        return EsResult::kNotFound;
    }
    r.ReadBits(3);  // video_format
    if (r.ReadBits(1) == 1) {
        const std::int32_t primaries = r.ReadBits(8);
        const std::int32_t transfer = r.ReadBits(8);
        const std::int32_t matrix = r.ReadBits(8);
        // The matrix is read last, so this one check also covers a cut-off in the two values
        // before it, and nothing has been stored yet.
        if (matrix < 0) {
            return EsResult::kNotFound;
        }
        m_info.colour_primaries = static_cast<std::uint32_t>(primaries);
        m_info.transfer_characteristics = static_cast<std::uint32_t>(transfer);
        m_info.matrix_coefficients = static_cast<std::uint32_t>(matrix);
        m_info.flags |= VideoEsInfo::kColour;
    }
    return 0;
}

std::int32_t MpvParser::ParseUserData()
{
    if (m_unitStart == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    BitReader r(m_unitStart, m_unitEnd);
    // The second word is the identifier GA94 of ATSC user data. Other user data returns before the
    // caption flag is touched.
    if (Read32(r) != 0x000001B2 || Read32(r) != 0x47413934) {
        return EsResult::kNotFound;
    }
    m_info.flags &= ~VideoEsInfo::kCaptions;
    return ReadCcData(m_trackers, r, m_info);
}

}  // namespace Ves
