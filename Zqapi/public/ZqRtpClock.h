#pragma once
// The media clock of RTP streams whose timestamps count from the epoch (as SMPTE ST 2110 streams
// do): the timestamp the clock shows at a time of day, and the time of day at which a timestamp
// was taken, rebuilt from the time the packet arrived. UInt128 keeps the intermediate products
// (nanoseconds since the epoch times the clock rate) exact.

#include "Zqapi/public/ZqTimeOfDay.h"

#include <cstdint>

namespace Zqapi {

// An unsigned 128-bit integer; arithmetic wraps modulo 2^128.
class UInt128 {
public:
    constexpr UInt128() = default;
    constexpr UInt128(std::uint64_t high, std::uint64_t low) : m_High(high), m_Low(low) {}
    // Sign-extended into the high half.
    static UInt128 FromSigned(std::int64_t v) noexcept
    {
        return {v < 0 ? ~std::uint64_t{0} : 0, static_cast<std::uint64_t>(v)};
    }
    static UInt128 FromUnsigned(std::uint64_t v) noexcept { return {0, v}; }

    static const UInt128 kZero;
    static const UInt128 kOne;

    std::uint64_t High() const noexcept { return m_High; }
    std::uint64_t Low() const noexcept { return m_Low; }
    // The low 64 bits.
    std::uint64_t ToUInt64() const noexcept { return m_Low; }

    friend bool operator==(const UInt128&, const UInt128&) = default;
    bool operator<(const UInt128& o) const noexcept { return m_High != o.m_High ? m_High < o.m_High : m_Low < o.m_Low; }
    bool operator>=(const UInt128& o) const noexcept { return !(*this < o); }

    // The low 128 bits of the product.
    UInt128 operator*(const UInt128& o) const noexcept;
    UInt128 operator+(const UInt128& o) const noexcept;
    UInt128 operator-(const UInt128& o) const noexcept;
    UInt128& operator+=(const UInt128& o) noexcept { return *this = *this + o; }
    UInt128 operator<<(unsigned bits) const noexcept;
    // Quotient and remainder; std::domain_error "Error: division or modulus by 0" for b = 0.
    static void DivMod(const UInt128& a, const UInt128& b, UInt128& quotient, UInt128& remainder);
    UInt128 operator/(const UInt128& o) const;
    UInt128 operator%(const UInt128& o) const;

private:
    std::uint64_t m_High = 0;
    std::uint64_t m_Low = 0;
};

// The RTP timestamp the media clock of `clockRate` Hz shows at `time` (rounded to the nearest
// tick; at 90 kHz an eighth of a tick early already counts as the next tick).
std::uint32_t RtpTimestampAt(std::int32_t clockRate, const ZqTimeOfDay& time);

// The time of day at which `rtp` was taken, for a packet received at `received`: the wrap of the
// 32-bit media clock is the one nearest the receive time. std::domain_error for a rate of 0.
ZqTimeOfDay RtpTimestampToTime(std::uint32_t rtp, const ZqTimeOfDay& received, std::int32_t clockRate);
void RtpTimestampToTime(ZqTimeOfDay& out, std::uint32_t rtp, const ZqTimeOfDay& received, std::int32_t clockRate);
void RtpTimestampToTime(ZqTimeOfDay& out, std::int32_t clockRate, std::uint32_t rtp, const ZqTimeOfDay& received);

}  // namespace Zqapi
