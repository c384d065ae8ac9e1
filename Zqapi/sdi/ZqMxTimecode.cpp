// Time codes as VITC bytes, and the fields of AES3 channel-status blocks.

#include "Zqapi/sdi/ZqMxTimecode.h"

namespace Zqapi {

namespace {

// The positions of the field mark and binary-group flags: {byte, bit} for the field mark and flags
// 0, 1, 2.
struct VitcFlagBits {
    int m_Byte[4];
    int m_Bit[4];
};

// The 525- and 625-line layouts share byte 7 bit 2 for flag 1 and exchange the other three places.
// These bits lie above the tens digits of seconds, minutes and hours and below the binary groups,
// so they can be ORed in without disturbing either.
VitcFlagBits FlagBitsFor(bool is525) noexcept
{
    if (is525)
        return {{3, 5, 7, 7}, {3, 3, 2, 3}};
    return {{7, 3, 7, 5}, {3, 3, 2, 3}};
}

// One bit into the check register, least significant end first.
std::uint8_t VitcShift(std::uint8_t acc, unsigned bit) noexcept
{
    // The bit leaving at the low end is combined with the input and re-enters at bit 7, so with
    // zero input the register simply rotates: 0x01 becomes 0x80.
    return std::uint8_t((acc >> 1) | (((acc ^ bit) & 1u) << 7));
}

}  // namespace

std::uint8_t GetVitcCheckByte(const std::vector<std::uint8_t>& bytes) noexcept
{
    // Bytes after the eighth are ignored, which lets callers pass the nine-byte vector with its
    // check byte still in place.
    if (bytes.size() < 8)
        return 0;
    std::uint8_t acc = 0;
    for (int k = 0; k < 8; ++k) {
        // Ten bits in sending order from bit 0: synchronisation bits 1 and 0, then the byte.
        const unsigned w = unsigned(bytes[std::size_t(k)]) * 4 + 1;
        // Eight single steps turn the register once round, so they equal one XOR with eight input
        // bits; just the remaining two bits need VitcShift.
        acc = std::uint8_t(acc ^ (w & 0xFF));
        acc = VitcShift(acc, (w >> 8) & 1);
        acc = VitcShift(acc, (w >> 9) & 1);
    }
    // The synchronisation pair ahead of the check byte completes the 82 bits. Because of these
    // pairs, eight zero bytes give 0x40, not 0.
    acc = VitcShift(acc, 1);
    acc = VitcShift(acc, 0);
    return acc;
}

ZQAPI_RESULT ZqMxTimecode::Check() const noexcept
{
    // The unsigned casts turn negative values into large ones, so one comparison tests both ends
    // and the -1 defaults fail. Frames are limited to 29 whatever the frame rate.
    if (std::uint32_t(m_Frames) > 29 || std::uint32_t(m_Seconds) > 59 || std::uint32_t(m_Minutes) > 59 ||
        std::uint32_t(m_Hours) > 23 || std::uint32_t(m_DropFrame) > 1 || std::uint32_t(m_ColorFrame) > 1 ||
        std::uint32_t(m_FieldMark) > 1 || std::uint32_t(m_BinaryGroupFlags) > 7)
        return ZQAPI_E_INVALID_ARG;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxTimecode::FromVitcBytes(ZqMxTimecode& out, const std::vector<std::uint8_t>& b, bool is525)
{
    if (b.size() != 9)
        return ZQAPI_E_INVALID_ARG;
    // `out` is still untouched on both error returns.
    if (b[8] != GetVitcCheckByte(b))
        return ZQAPI_E_INVALID;
    // The masks remove flags and binary groups but allow digits above 9: units 15 and tens 3 give
    // frame 45, so a caller that needs valid values must call Check.
    out.m_Frames = (b[0] & 0xF) + 10 * (b[1] & 3);
    out.m_Seconds = (b[2] & 0xF) + 10 * (b[3] & 7);
    out.m_Minutes = (b[4] & 0xF) + 10 * (b[5] & 7);
    out.m_Hours = (b[6] & 0xF) + 10 * (b[7] & 3);
    out.m_DropFrame = is525 ? (b[1] >> 2) & 1 : 0;
    out.m_ColorFrame = (b[1] >> 3) & 1;
    const VitcFlagBits f = FlagBitsFor(is525);
    const auto bit = [&](int i) { return (b[std::size_t(f.m_Byte[i])] >> f.m_Bit[i]) & 1; };
    out.m_FieldMark = bit(0);
    out.m_BinaryGroupFlags = bit(1) | bit(2) << 1 | bit(3) << 2;
    out.m_UserBits = 0;
    for (int k = 0; k < 8; ++k)
        out.m_UserBits |= std::uint32_t(b[std::size_t(k)] >> 4) << (4 * k);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxTimecode::ToVitcBytes(const ZqMxTimecode& tc, std::vector<std::uint8_t>& out, bool is525)
{
    out.resize(9, 0);
    const ZQAPI_RESULT checked = tc.Check();
    if (ZqFailed(checked))
        return checked;
    const std::int32_t digits[4] = {tc.m_Frames, tc.m_Seconds, tc.m_Minutes, tc.m_Hours};
    // Units go to the even byte and tens to the odd one, so 23 is stored as 3, 2. Plain assignment
    // also clears whatever the vector held before, which the ORs below depend on.
    for (int k = 0; k < 4; ++k) {
        out[std::size_t(2 * k)] = std::uint8_t(digits[k] % 10);
        out[std::size_t(2 * k + 1)] = std::uint8_t(digits[k] / 10);
    }
    if (is525 && tc.m_DropFrame)
        out[1] |= 0x04;
    if (tc.m_ColorFrame)
        out[1] |= 0x08;
    const VitcFlagBits f = FlagBitsFor(is525);
    const int values[4] = {tc.m_FieldMark, tc.m_BinaryGroupFlags & 1, (tc.m_BinaryGroupFlags >> 1) & 1,
                           (tc.m_BinaryGroupFlags >> 2) & 1};
    for (int i = 0; i < 4; ++i)
        if (values[i])
            out[std::size_t(f.m_Byte[i])] |= std::uint8_t(1 << f.m_Bit[i]);
    for (int k = 0; k < 8; ++k)
        out[std::size_t(k)] |= std::uint8_t(((tc.m_UserBits >> (4 * k)) & 0xF) << 4);
    // The check byte covers flags and binary groups too, so it has to be computed after they are
    // written.
    out[8] = GetVitcCheckByte(out);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxVitc::GetTimecode(ZqMxTimecode& out) const noexcept
{
    if (!m_Valid)
        return ZQAPI_E_INVALID;
    out = m_Timecode;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxVitc::SetTimecode(const ZqMxTimecode& tc) noexcept
{
    // Cleared before the check, so a rejected value also invalidates an earlier time code. The
    // line is reset on success as well; set m_Line after this call.
    m_Line = -1;
    m_Valid = false;
    const ZQAPI_RESULT checked = tc.Check();
    if (ZqFailed(checked))
        return checked;
    m_Timecode = tc;
    m_Valid = true;
    return ZQAPI_OK;
}

// ---- Channel status ----

ZQAPI_RESULT ZqMxAudioChannelStatus::IsLinearPcm(const ZqMxAudioChannelStatus& s, bool& linear) noexcept
{
    if (!s.m_Valid)
        return ZQAPI_E_NOT_INITIALIZED;
    linear = (s.m_StatusBytes[0] & 0x40) == 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxAudioChannelStatus::GetWordLength(const ZqMxAudioChannelStatus& s, std::int32_t& bits,
                                                   std::int32_t& aux) noexcept
{
    if (!s.m_Valid)
        return ZQAPI_E_NOT_INITIALIZED;
    const std::uint8_t v = s.m_StatusBytes[2];
    const std::int32_t max = (v >> 5) == 1 ? 24 : 20;
    const std::int32_t code = (v >> 2) & 7;
    // Codes 1 to 4 count down from the maximum, 5 means the maximum, and the rest read as 20. Byte
    // value 0x2C has maximum 24 and code 3, giving 21 bits.
    bits = code >= 1 && code <= 4 ? max - code : code == 5 ? max : 20;
    aux = bits <= 20 ? max - 20 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxAudioChannelStatus::GetSampleRate(const ZqMxAudioChannelStatus& s, std::int32_t& rate) noexcept
{
    if (!s.m_Valid)
        return ZQAPI_E_NOT_INITIALIZED;
    // A nonzero rate code in byte 0 wins; byte 4 is consulted when these two bits are 0.
    switch (s.m_StatusBytes[0] & 3) {
    case 1: rate = 48000; return ZQAPI_OK;
    case 2: rate = 44100; return ZQAPI_OK;
    case 3: rate = 32000; return ZQAPI_OK;
    default: break;
    }
    switch ((s.m_StatusBytes[4] >> 1) & 0xF) {
    case 4: rate = 96000; break;
    case 5: rate = 88200; break;
    case 8: rate = 24000; break;
    case 9: rate = 22050; break;
    case 12: rate = 192000; break;
    case 13: rate = 176400; break;
    // This code yields -1 together with ZQAPI_OK, so callers must test the rate as well as the
    // result.
    case 15: rate = -1; break;
    default: rate = 48000; break;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxAudioChannelStatus::SetWordLength(ZqMxAudioChannelStatus& s, std::int32_t bits,
                                                   std::int32_t aux) noexcept
{
    if (bits < 16 || bits + aux > 24 || (aux != 0 && aux != 4))
        return ZQAPI_E_INVALID_ARG;
    std::uint8_t& b2 = s.m_StatusBytes[2];
    std::int32_t max = 20;
    b2 &= 0x1F;
    if (aux != 0 || bits > 20) {
        b2 |= 0x20;
        max = 24;
    }
    // 20 bits with 4 auxiliary bits give max 24, d = 4 and code 4, which GetWordLength reads back
    // as 20 and 4. The mask below keeps the two low bits of byte 2.
    const std::int32_t d = max - bits;
    const std::int32_t code = d == 0 ? 5 : d <= 3 ? d : 4;
    b2 = std::uint8_t((b2 & 0xE3) | (code << 2));
    return ZQAPI_OK;
}

// ---- Four-tap complex filter ----

double ComplexFir4(const std::uint8_t* x, std::int32_t n, double* out, const double h[8]) noexcept
{
    double x1 = 0, x2 = 0, x3 = 0;  // x[i-1], x[i-2], x[i-3]
    for (std::int32_t i = 0; i < n; ++i) {
        const double x0 = x[i];
        out[2 * i] = x0 * h[0] + x1 * h[2] + x2 * h[4] + x3 * h[6];
        out[2 * i + 1] = x0 * h[1] + x1 * h[3] + x2 * h[5] + x3 * h[7];
        // The history moves oldest first; the reverse order would copy x0 into every tap.
        x3 = x2;
        x2 = x1;
        x1 = x0;
    }
    return n < 3 ? 0.0 : double(x[n - 3]);
}

}  // namespace Zqapi
