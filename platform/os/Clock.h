#pragma once
// Time as the system's logic reads it, behind an interface so that tests can drive it.
//
// Three readings: the wall clock (calendar time, which may jump when the user or NTP sets it),
// steady milliseconds (never jump, count from an arbitrary start) and the 32-bit GetTickCount
// form of the same steady milliseconds, which wraps to 0 every 2^32 ms (about 49.7 days); code
// that measures intervals with it subtracts in 32 bits, so the wrap does no harm.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace Platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Calendar time now.
    virtual std::chrono::system_clock::time_point WallNow() const = 0;
    // Milliseconds on a clock that never goes back.
    virtual std::uint64_t SteadyMilliseconds() const = 0;
    // SteadyMilliseconds cut to 32 bits, as GetTickCount gives it.
    std::uint32_t TickCount() const { return static_cast<std::uint32_t>(SteadyMilliseconds()); }
};

// The machine's clocks (system_clock and steady_clock). Stateless; one instance serves all.
class SystemClock final : public IClock {
public:
    std::chrono::system_clock::time_point WallNow() const override;
    std::uint64_t SteadyMilliseconds() const override;
    static SystemClock& Instance();
};

// A clock that moves only when told to. Safe to read from several threads while a test moves it.
class ManualClock final : public IClock {
public:
    // Starts at the given wall time and steady reading.
    explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{},
                         std::uint64_t steadyMs = 0);

    std::chrono::system_clock::time_point WallNow() const override;
    std::uint64_t SteadyMilliseconds() const override;

    // Moves both readings forward; a negative delta is ignored (steady time never goes back).
    void Advance(std::chrono::milliseconds delta);
    // Sets the wall time alone (as a user changing the system time would; steady time is kept).
    void SetWallTime(std::chrono::system_clock::time_point wall);
    // Sets the steady reading alone, for example just below a 32-bit wrap.
    void SetSteadyMilliseconds(std::uint64_t steadyMs);

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_wall;
    std::uint64_t m_steadyMs;
};

// GetTickCount on the machine's steady clock.
std::uint32_t GetTickCount();
// Milliseconds on the machine's steady clock (GetTickCount64).
std::uint64_t GetTickCount64();

// Milliseconds from `earlier` to `later` on 32-bit tick counts, right across a wrap.
constexpr std::uint32_t TickDifference(std::uint32_t later, std::uint32_t earlier)
{
    return later - earlier;
}

}  // namespace Platform
