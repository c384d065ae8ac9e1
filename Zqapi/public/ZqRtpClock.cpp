#include "Zqapi/public/ZqRtpClock.h"

#include <bit>
#include <stdexcept>

namespace Zqapi {

const UInt128 UInt128::kZero{0, 0};
const UInt128 UInt128::kOne{0, 1};

// ---- 128-bit arithmetic ----

UInt128 UInt128::operator*(const UInt128& o) const noexcept
{
    // 32-bit limbs, lowest first; only the partial products of weight below 2^128 count.
    const std::uint32_t a[4] = {static_cast<std::uint32_t>(m_Low), static_cast<std::uint32_t>(m_Low >> 32),
                                static_cast<std::uint32_t>(m_High), static_cast<std::uint32_t>(m_High >> 32)};
    const std::uint32_t b[4] = {static_cast<std::uint32_t>(o.m_Low), static_cast<std::uint32_t>(o.m_Low >> 32),
                                static_cast<std::uint32_t>(o.m_High), static_cast<std::uint32_t>(o.m_High >> 32)};
    std::uint32_t r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; i + j < 4; ++j) {
            const std::uint64_t t = std::uint64_t{a[i]} * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    return {std::uint64_t{r[3]} << 32 | r[2], std::uint64_t{r[1]} << 32 | r[0]};
}

UInt128 UInt128::operator+(const UInt128& o) const noexcept
{
    const std::uint64_t low = m_Low + o.m_Low;
    return {m_High + o.m_High + (low < m_Low ? 1 : 0), low};
}

UInt128 UInt128::operator-(const UInt128& o) const noexcept
{
    return {m_High - o.m_High - (m_Low < o.m_Low ? 1 : 0), m_Low - o.m_Low};
}

UInt128 UInt128::operator<<(unsigned bits) const noexcept
{
    if (bits == 0) return *this;
    if (bits >= 128) return kZero;
    if (bits >= 64) return {m_Low << (bits - 64), 0};
    return {m_High << bits | m_Low >> (64 - bits), m_Low << bits};
}

void UInt128::DivMod(const UInt128& a, const UInt128& b, UInt128& quotient, UInt128& remainder)
{
    if (b == kZero) throw std::domain_error("Error: division or modulus by 0");
    if (b == kOne) {
        quotient = a;
        remainder = kZero;
        return;
    }
    if (a == b) {
        quotient = kOne;
        remainder = kZero;
        return;
    }
    if (a == kZero || a < b) {
        quotient = kZero;
        remainder = a;
        return;
    }
    // Long division, one bit of the dividend at a time from its highest set bit.
    const int top = a.m_High != 0 ? 127 - std::countl_zero(a.m_High) : 63 - std::countl_zero(a.m_Low);
    UInt128 q, r;
    for (int bit = top; bit >= 0; --bit) {
        q = q << 1;
        r = r << 1;
        const std::uint64_t word = bit >= 64 ? a.m_High : a.m_Low;
        r.m_Low |= (word >> (bit & 63)) & 1;
        if (r >= b) {
            r = r - b;
            q.m_Low |= 1;
        }
    }
    quotient = q;
    remainder = r;
}

UInt128 UInt128::operator/(const UInt128& o) const
{
    UInt128 q, r;
    DivMod(*this, o, q, r);
    return q;
}

UInt128 UInt128::operator%(const UInt128& o) const
{
    UInt128 q, r;
    DivMod(*this, o, q, r);
    return r;
}

// ---- The media clock ----

namespace {

constexpr std::uint64_t kRtpNsPerSecond = 1000000000ULL;

UInt128 RtpNanoseconds(const ZqTimeOfDay& t)
{
    return UInt128::FromUnsigned(std::uint64_t{t.m_Seconds} * kRtpNsPerSecond + t.m_Nanoseconds);
}

// The rounding of the clock: to the nearest tick, at 90 kHz from an eighth of a tick before it.
UInt128 RtpBias(std::int32_t clockRate)
{
    return UInt128::FromUnsigned(clockRate == 90000 ? kRtpNsPerSecond / 8 : kRtpNsPerSecond / 2);
}

}  // namespace

std::uint32_t RtpTimestampAt(std::int32_t clockRate, const ZqTimeOfDay& time)
{
    const UInt128 ticks = (RtpNanoseconds(time) * UInt128::FromSigned(clockRate) + RtpBias(clockRate)) /
                          UInt128::FromUnsigned(kRtpNsPerSecond);
    return static_cast<std::uint32_t>(ticks.ToUInt64());
}

ZqTimeOfDay RtpTimestampToTime(std::uint32_t rtp, const ZqTimeOfDay& received, std::int32_t clockRate)
{
    const UInt128 rate = UInt128::FromSigned(clockRate);
    if (rate == UInt128::kZero) throw std::domain_error("Error: division or modulus by 0");
    const UInt128 wrapNs = UInt128::FromUnsigned(kRtpNsPerSecond) << 32;
    // The wraps counted with the clock's own rounding: just before a wrap the clock may already
    // show the next one's first tick.
    UInt128 wraps = (RtpNanoseconds(received) * rate + RtpBias(clockRate)) / wrapNs;
    const std::int64_t d = static_cast<std::int64_t>(rtp) - static_cast<std::int64_t>(RtpTimestampAt(clockRate, received));
    if (d <= -(std::int64_t{1} << 31)) {
        wraps += UInt128::kOne;  // far behind the clock: taken after the next wrap
    } else if (d >= (std::int64_t{1} << 31) && !(wraps == UInt128::kZero)) {
        wraps = wraps - UInt128::kOne;  // far ahead: taken before the last wrap
    }
    const std::uint64_t baseNs = ((wraps << 32) * UInt128::FromUnsigned(kRtpNsPerSecond) / rate).ToUInt64();
    const ZqTimeOfDay base = ZqTimeOfDay::FromNanosecondsU(baseNs);
    const std::uint64_t sinceWrap = std::uint64_t{rtp} * kRtpNsPerSecond / static_cast<std::uint64_t>(clockRate);
    return base.Plus(static_cast<std::int64_t>(sinceWrap));
}

void RtpTimestampToTime(ZqTimeOfDay& out, std::uint32_t rtp, const ZqTimeOfDay& received, std::int32_t clockRate)
{
    out = RtpTimestampToTime(rtp, received, clockRate);
}

void RtpTimestampToTime(ZqTimeOfDay& out, std::int32_t clockRate, std::uint32_t rtp, const ZqTimeOfDay& received)
{
    out = RtpTimestampToTime(rtp, received, clockRate);
}

}  // namespace Zqapi
