/*
 * Stores messages in arrival order under a mutex, so a test can take them in batches while other
 * threads post; a batch taken is the taker's to free, and the rest goes with Clear or the
 * destructor.
 */
#pragma once
// A control handler that keeps what the DAB input posts to it.

#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace DabInputTest {

struct Posted {
    std::uint32_t id;
    std::uint64_t wParam;
    // For some ids the address of a payload: copying a Posted copies only the address, so free one
    // copy.
    std::uint64_t lParam;
};

class Recorder : public IMessageHandler {
public:
    ~Recorder() override { Clear(); }
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back({id, wParam, lParam});
        return true;
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }

    // Takes the records posted so far (the caller frees their payloads with Free).
    std::vector<Posted> Take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Posted> out;
        // Leaves the member empty, so no record is handed out twice.
        out.swap(m_posted);
        return out;
    }
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<Posted> m_posted;
};

inline bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look: counts a condition met during the final sleep, and tests once even with a zero
    // limit.
    return condition();
}

inline void Free(const Posted& p)
{
    FreeMessagePayload(p.id, p.lParam);
}

inline void Recorder::Clear()
{
    // Take has released the mutex before the first payload is freed.
    for (const Posted& p : Take())
        Free(p);
}

}  // namespace DabInputTest
