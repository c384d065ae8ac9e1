#pragma once
// Millisecond ticks of a steady clock, behind a function so that tests can drive time.

#include <chrono>
#include <cstdint>
#include <functional>

using TickSource = std::function<uint64_t()>;

inline uint64_t SteadyTickMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
