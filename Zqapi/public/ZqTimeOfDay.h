#pragma once
// ZqTimeOfDay: receive and time-of-day stamps as seconds and nanoseconds. Arithmetic saturates at
// zero and at 4294967295.999999999 s instead of wrapping.

#include <cstdint>

namespace Zqapi {

struct ZqTimeOfDay {
    std::uint32_t m_Seconds = 0;
    std::uint32_t m_Nanoseconds = 0;

    static constexpr std::uint64_t kNsPerSecond = 1000000000ULL;
    static constexpr std::uint64_t kMaxNanoseconds = 0xFFFFFFFFULL * kNsPerSecond + (kNsPerSecond - 1);

    static ZqTimeOfDay FromNanoseconds(std::int64_t ns) noexcept;
    static ZqTimeOfDay FromNanosecondsU(std::uint64_t ns) noexcept;
    std::uint64_t ToNanoseconds() const noexcept { return m_Seconds * kNsPerSecond + m_Nanoseconds; }
    static std::int64_t DiffNanoseconds(const ZqTimeOfDay& a, const ZqTimeOfDay& b) noexcept;

    ZqTimeOfDay Plus(std::int64_t ns) const noexcept;
    ZqTimeOfDay Minus(std::int64_t ns) const noexcept;
    ZqTimeOfDay operator+(std::int32_t ns) const noexcept { return Plus(ns); }
    void AddNanoseconds(std::int64_t ns) noexcept { *this = Plus(ns); }
};

}  // namespace Zqapi
