/*
 * Polls the channel's own IsDataAvailable against a steady-clock deadline, which system time
 * changes cannot move.
 */
#include "Quillonview/inputs/InputChannel.h"

#include <chrono>
#include <thread>

bool InputChannel::WaitForData(uint32_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Asked before the deadline test, so a timeout of 0 still looks once.
        if (IsDataAvailable())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
