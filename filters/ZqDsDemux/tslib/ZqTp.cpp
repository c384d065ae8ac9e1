/*
 * Answers questions about one transport packet straight from its bytes, and reads the time stamps
 * of a collected PES header. The throwing accessors go through Check first, so header bytes are
 * read only from a buffer of at least 188 bytes; the two noexcept range finders report an unusable
 * packet as null with length 0 instead. Nothing is cached, so each call decodes the bytes again.
 */
#include "filters/ZqDsDemux/tslib/ZqTp.h"

namespace ZqapiTs {

std::int32_t ZqTp::Pid() const
{
    Check();
    return ((m_data[1] & 0x1F) << 8) | m_data[2];
}

std::int32_t ZqTp::PayloadUnitStart() const
{
    Check();
    return (m_data[1] >> 6) & 1;
}

std::int32_t ZqTp::ContinuityCounter() const
{
    Check();
    return m_data[3] & 0x0F;
}

bool ZqTp::PayloadPresent() const
{
    Check();
    return (Afc() & 1) != 0;
}

bool ZqTp::PcrFlag() const
{
    Check();
    // A zero length byte means that no flags byte follows, so byte 5 would already be payload and
    // must not be tested for the PCR bit.
    return (Afc() & 2) != 0 && m_data[4] != 0 && (m_data[5] & 0x10) != 0;
}

bool ZqTp::Discontinuity() const
{
    Check();
    std::int32_t length = 0;
    const std::uint8_t* af = AdaptationField(length);
    return af != nullptr && length > 1 && (af[1] & 0x80) != 0;
}

std::int64_t ZqTp::Pcr() const
{
    if (!PcrFlag()) {
        return NoTime;
    }
    std::int32_t length = 0;
    const std::uint8_t* a = AdaptationField(length);
    // Eight bytes are the length byte, the flags byte and the six PCR bytes.
    if (a == nullptr || length < 8) {
        return NoTime;
    }
    const std::int64_t base = (static_cast<std::int64_t>(a[2]) << 25) | (static_cast<std::int64_t>(a[3]) << 17) |
                              (static_cast<std::int64_t>(a[4]) << 9) | (static_cast<std::int64_t>(a[5]) << 1) |
                              (a[6] >> 7);
    const std::int64_t extension = ((a[6] & 1) << 8) + a[7];
    // The 33-bit base counts at 90 kHz and the 9-bit extension at 27 MHz: base 2 with extension 5
    // gives 605.
    return base * 300 + extension;
}

const std::uint8_t* ZqTp::AdaptationField(std::int32_t& length) const noexcept
{
    length = 0;
    if (!IsValid() || (Afc() & 2) == 0) {
        return nullptr;
    }
    const std::int32_t l = m_data[4] + 1;
    if (l > m_size - 4) {
        return nullptr;
    }
    length = l;
    return m_data + 4;
}

const std::uint8_t* ZqTp::Payload(std::int32_t& length) const noexcept
{
    length = 0;
    if (!IsValid()) {
        return nullptr;
    }
    std::int32_t skipped = 0;
    if ((Afc() & 2) != 0 && m_data[4] + 1 <= m_size - 4) {
        skipped = m_data[4] + 1;
    }
    // The cap at 188 keeps trailing bytes out: a 204-byte packet with an adaptation length byte of
    // 7 gives 188 - 8 - 4 = 176.
    const std::int32_t l = (m_size < 188 ? m_size : 188) - skipped - 4;
    if (l <= 0) {
        return nullptr;
    }
    length = l;
    return m_data + 4 + skipped;
}

bool PesHasHeaderFields(std::int32_t streamId) noexcept
{
    switch (streamId) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
        return false;
    default:
        return true;
    }
}

namespace {

std::int64_t ReadTimeStamp(const std::uint8_t* p) noexcept
{
    // Joins 3, 15 and 15 bits into 33; the masks and shifts drop the marker bits between them.
    return (static_cast<std::int64_t>(p[0] & 0x0E) << 29) | (static_cast<std::int64_t>(p[1]) << 22) |
           (static_cast<std::int64_t>(p[2] >> 1) << 15) | (static_cast<std::int64_t>(p[3]) << 7) | (p[4] >> 1);
}

}  // namespace

std::pair<std::int64_t, std::int64_t> PesTimeStamps(const std::uint8_t* b, std::int32_t count) noexcept
{
    std::int64_t dts = NoTime;
    std::int64_t pts = NoTime;
    if (b == nullptr || count <= 8 || !PesHasHeaderFields(b[3])) {
        return {dts, pts};
    }
    const std::int32_t headerLength = 9 + b[8];
    // The PTS fills bytes 9 to 13, so a header must be at least 14 bytes long.
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || count < headerLength || headerLength <= 13) {
        return {dts, pts};
    }
    if ((b[7] & 0x80) != 0) {
        pts = ReadTimeStamp(b + 9);
    }
    // From 0xC0 up both flag bits are set; the DTS ends at byte 18, hence 19 header bytes.
    if (b[7] >= 0xC0 && headerLength > 18) {
        dts = ReadTimeStamp(b + 14);
    }
    return {dts, pts};
}

}  // namespace ZqapiTs
