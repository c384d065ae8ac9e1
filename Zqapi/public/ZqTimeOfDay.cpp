#include "Zqapi/public/ZqTimeOfDay.h"

namespace Zqapi {

namespace {

// Magnitude of a signed count; -2^63 has one too, as an unsigned value.
std::uint64_t Magnitude(std::int64_t ns) noexcept
{
    return ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
}

ZqTimeOfDay AddMagnitude(std::uint64_t total, std::uint64_t amount) noexcept
{
    const std::uint64_t room = ZqTimeOfDay::kMaxNanoseconds - total;
    return ZqTimeOfDay::FromNanosecondsU(amount > room ? ZqTimeOfDay::kMaxNanoseconds : total + amount);
}

ZqTimeOfDay SubtractMagnitude(std::uint64_t total, std::uint64_t amount) noexcept
{
    return ZqTimeOfDay::FromNanosecondsU(total - (amount < total ? amount : total));
}

}  // namespace

ZqTimeOfDay ZqTimeOfDay::FromNanoseconds(std::int64_t ns) noexcept
{
    return FromNanosecondsU(ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

ZqTimeOfDay ZqTimeOfDay::FromNanosecondsU(std::uint64_t ns) noexcept
{
    if (ns > kMaxNanoseconds)
        ns = kMaxNanoseconds;
    return {static_cast<std::uint32_t>(ns / kNsPerSecond), static_cast<std::uint32_t>(ns % kNsPerSecond)};
}

std::int64_t ZqTimeOfDay::DiffNanoseconds(const ZqTimeOfDay& a, const ZqTimeOfDay& b) noexcept
{
    return (static_cast<std::int64_t>(a.m_Seconds) - static_cast<std::int64_t>(b.m_Seconds)) *
               static_cast<std::int64_t>(kNsPerSecond) +
           static_cast<std::int64_t>(a.m_Nanoseconds) - static_cast<std::int64_t>(b.m_Nanoseconds);
}

ZqTimeOfDay ZqTimeOfDay::Plus(std::int64_t ns) const noexcept
{
    return ns < 0 ? SubtractMagnitude(ToNanoseconds(), Magnitude(ns)) : AddMagnitude(ToNanoseconds(), Magnitude(ns));
}

ZqTimeOfDay ZqTimeOfDay::Minus(std::int64_t ns) const noexcept
{
    return ns < 0 ? AddMagnitude(ToNanoseconds(), Magnitude(ns)) : SubtractMagnitude(ToNanoseconds(), Magnitude(ns));
}

}  // namespace Zqapi
