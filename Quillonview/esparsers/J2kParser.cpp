/*
 * Reads one JPEG 2000 access unit from its first byte and turns it into frame rate, scan type,
 * picture size and display ratio in m_info. ParseFrame runs the box header reader and then the SIZ
 * reader over one shared position, so their order is fixed by the layout. Both collect into locals
 * and write the members once their part has been accepted whole. A unit without a readable SIZ
 * therefore reports the last size seen.
 */
#include "Quillonview/esparsers/J2kParser.h"

namespace Ves {

namespace {

// Packs the letters first byte highest, to match a 4-byte ReadBe: "elsm" becomes 0x656C736D. Going
// through unsigned char keeps a negative char from spreading its sign bits.
constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// A big-endian read of `count` bytes at pos; false when the buffer ends first.
bool ReadBe(const std::uint8_t* data, std::int32_t length, std::int32_t& pos, int count, std::uint32_t& value)
{
    // Subtracting from length avoids overflow in pos + count. On failure pos and value stay
    // untouched.
    if (pos < 0 || count > length - pos) {
        return false;
    }
    value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | data[pos + i];
    }
    pos += count;
    return true;
}

}  // namespace

std::int32_t J2kParser::ParseElsmHeader(std::int32_t& pos)
{
    std::uint32_t v = 0;
    auto read = [&](int count) { return ReadBe(m_data, m_length, pos, count, v); };
    if (!read(4) || v != FourCc("elsm") || !read(4) || v != FourCc("frat")) {
        return EsResult::kNotFound;
    }
    if (!read(2)) {
        return EsResult::kNotFound;
    }
    // The denominator comes first in the stream: bytes 03 E9 75 30 give 1001 and then 30000, a
    // rate of 29.97.
    const std::int32_t denominator = static_cast<std::int32_t>(v);
    if (!read(2)) {
        return EsResult::kNotFound;
    }
    const std::int32_t numerator = static_cast<std::int32_t>(v);
    if (!read(4) || v != FourCc("brat") || !read(4) || !read(4)) {
        return EsResult::kNotFound;
    }
    if (!read(4)) {
        return EsResult::kNotFound;
    }
    // Working copies, so a header that breaks off further on leaves the members as they were.
    std::int32_t fic = m_fic;
    std::int32_t fio = m_fio;
    bool field = m_fieldCodingPresent;
    // v already holds the next box tag here. The fiel box is optional, so this is either tcod or
    // fiel followed by tcod.
    if (v != FourCc("tcod")) {
        if (!read(4) || v != FourCc("fiel") || !read(1)) {
            return EsResult::kNotFound;
        }
        fic = static_cast<std::int32_t>(v);
        if (!read(1)) {
            return EsResult::kNotFound;
        }
        fio = static_cast<std::int32_t>(v);
        field = true;
        if (!read(4) || v != FourCc("tcod")) {
            return EsResult::kNotFound;
        }
    }
    // The first read passes over the time code, the second fetches the colour box tag. After its 2
    // bytes pos stands on the codestream.
    if (!read(4) || !read(4) || (v != FourCc("bcol") && v != FourCc("bchl")) || !read(2)) {
        return EsResult::kNotFound;
    }
    m_frameRateDenominator = denominator;
    m_frameRateNumerator = numerator;
    m_fic = fic;
    m_fio = fio;
    m_fieldCodingPresent = field;
    return 0;
}

std::int32_t J2kParser::ParseSiz(std::int32_t& pos)
{
    const std::int32_t marker = pos;
    std::uint32_t v = 0;
    if (!ReadBe(m_data, m_length, pos, 2, v) || v != 0xFF51) {
        return EsResult::kNotFound;
    }
    std::uint32_t lsiz = 0;
    std::uint32_t xsiz = 0;
    std::uint32_t ysiz = 0;
    if (!ReadBe(m_data, m_length, pos, 2, lsiz) || !ReadBe(m_data, m_length, pos, 2, v) ||
        !ReadBe(m_data, m_length, pos, 4, xsiz) || !ReadBe(m_data, m_length, pos, 4, ysiz)) {
        return EsResult::kNotFound;
    }
    // The sizes are stored signed, so a set top bit would turn negative.
    if ((xsiz & 0x80000000u) || (ysiz & 0x80000000u)) {
        return EsResult::kNotFound;
    }
    // The segment runs Lsiz bytes after the marker.
    if (lsiz < 12 || static_cast<std::int64_t>(marker) + 2 + lsiz > m_length) {
        return EsResult::kNotFound;
    }
    // Lsiz counts its own 2 bytes but not the marker: a marker at 40 with Lsiz 47 moves pos to 89.
    // The minimum of 12 covers the fields read above.
    pos = marker + 2 + static_cast<std::int32_t>(lsiz);
    m_xsiz = static_cast<std::int32_t>(xsiz);
    m_ysiz = static_cast<std::int32_t>(ysiz);
    return 0;
}

std::int32_t J2kParser::ParseFrame()
{
    if (m_data == nullptr) {
        return EsResult::kNotFound;
    }
    std::int32_t pos = 0;
    const std::int32_t result = ParseElsmHeader(pos);
    if (result != 0) {
        return result;
    }
    std::uint32_t marker = 0;
    if (!ReadBe(m_data, m_length, pos, 2, marker)) {
        return EsResult::kNotFound;
    }
    if (marker == 0xFF4F) {
        // The result is dropped on purpose of the fallback below: on failure m_xsiz and m_ysiz
        // keep their previous values.
        ParseSiz(pos);
    }
    VideoEsInfo& info = m_info;
    info.scanType = m_fieldCodingPresent ? VideoEsInfo::kInterlaced : VideoEsInfo::kProgressive;
    if (m_frameRateDenominator > 0) {
        info.frameRate = static_cast<double>(m_frameRateNumerator) / m_frameRateDenominator;
        info.flags |= VideoEsInfo::kFrameRate;
    } else {
        info.flags &= ~VideoEsInfo::kFrameRate;  // a zero denominator gives no rate
    }
    info.flags |= VideoEsInfo::kScanType;
    info.width = m_xsiz;
    info.height = m_ysiz;
    if (m_xsiz > 0 && m_ysiz > 0) {
        info.flags |= VideoEsInfo::kSize;
        // The ratio is the reduced picture size, which takes samples as square: 1920x1080 divides
        // by 120 to 16 and 9.
        const std::int64_t g = EsGcd(m_xsiz, m_ysiz);
        info.darWidth = static_cast<double>(m_xsiz / g);
        info.darHeight = static_cast<double>(m_ysiz / g);
        info.flags |= VideoEsInfo::kDisplayRatio;
    } else {
        // Before the first SIZ segment (or with an empty one) the size is unknown: no size and
        // no ratio.
        info.flags &= ~(VideoEsInfo::kSize | VideoEsInfo::kDisplayRatio);
    }
    return 0;
}

}  // namespace Ves
