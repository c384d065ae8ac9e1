#pragma once
// A unit of work that a WorkerThread runs. Concrete tasks are copied by value when queued, so
// they carry everything they need; the worker records in m_state how the run ended.

#include <cstdint>

class Task {
public:
    // Values of m_state.
    static constexpr std::int32_t kStateQueued = 0;
    static constexpr std::int32_t kStateRunning = 1;    // set just before Run
    static constexpr std::int32_t kStateFinished = 2;   // Run returned, no cancel was asked meanwhile
    static constexpr std::int32_t kStateCancelled = 3;  // Run returned after a cancel was asked

    Task() = default;
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
    virtual ~Task() = default;

    // Does the work, on the worker thread.
    virtual void Run() = 0;

    std::int32_t m_state = kStateQueued;
};
