#pragma once
// Asks `ready` every few milliseconds until it holds or `limit` has passed; whether it held. For
// counts that another thread brings up to date a little after the event a case waits for.

#include <chrono>
#include <thread>

namespace QvTest {

template <class Ready>
bool PollUntil(Ready&& ready, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace QvTest
