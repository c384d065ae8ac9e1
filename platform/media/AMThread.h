#pragma once
// A worker thread that takes one command at a time from its owner: the owner calls CallWorker and
// waits for the worker's Reply; the worker waits with GetRequest or looks with CheckRequest
// between pieces of work. A request stays pending (CheckRequest sees it again) until it is
// answered.

#include "platform/os/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CAMThread {
public:
    CAMThread() = default;
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;
    // Waits for a thread that still runs.
    virtual ~CAMThread();

    // Starts ThreadProc on a new thread; false when one runs already or none can be made.
    bool Create(const char* name = "AMThread");
    // Sends a request and waits for the reply; E_FAIL-like -1 when no thread runs.
    std::uint32_t CallWorker(std::uint32_t request);
    // Waits for the thread to end.
    void Close();
    bool ThreadExists() const;

protected:
    // The thread's body; its return ends the thread.
    virtual std::uint32_t ThreadProc() = 0;
    // Waits for a request.
    std::uint32_t GetRequest();
    // True when a request waits (its value in *request), without taking it.
    bool CheckRequest(std::uint32_t* request);
    // Answers the pending request.
    void Reply(std::uint32_t result);

private:
    Platform::Thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::mutex m_callMutex;  // one caller at a time
    bool m_pending = false;
    bool m_replied = false;
    bool m_exited = true;
    std::uint32_t m_request = 0;
    std::uint32_t m_result = 0;
};
