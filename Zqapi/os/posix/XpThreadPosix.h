#pragma once
// Threads on pthreads. Priorities become the thread's nice value (-15 idle .. 15 time critical map
// onto 19 .. -20); a raise above normal needs a privilege the program usually lacks, so
// SetPriorityValue then reports ZQAPI_E_INTERNAL and SetPriority quietly keeps the old one. An
// object over a foreign thread can set the priority of the calling thread only: for any other it
// succeeds without effect, as the system gives no way from a pthread to its kernel id.

#include "Zqapi/os/IXpThread.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

namespace Zqapi {

class XpThreadPosix final : public IXpThread {
public:
    XpThreadPosix() = default;
    // Over a thread this object does not own (XpSetThreadPriority).
    explicit XpThreadPosix(pthread_t foreign);
    ~XpThreadPosix() override;

    ZQAPI_RESULT Start(XpThreadFunction function, void* argument) override;
    ZQAPI_RESULT SetAffinity(const std::int32_t* cpus, std::size_t count) override;
    ZQAPI_RESULT SetName(const char* name) override;
    ZQAPI_RESULT SetPriorityValue(std::int32_t priority) override;
    ZQAPI_RESULT SetPriority(std::int32_t level) override;
    ZQAPI_RESULT WaitForExit() override;
    void Close() override;

    // The nice value a priority value maps to; false for a value that is not one of the levels.
    static bool NiceOf(std::int32_t priority, int& nice);

private:
    static void* Entry(void* self);
    // Applies a nice value to the thread while it runs; true when the system accepted it (or
    // the thread is gone or out of reach).
    bool ApplyNice(int nice);

    bool m_attached = false;
    bool m_started = false;    // running or ended, not yet joined
    bool m_hasHandle = false;  // until Close
    pthread_t m_thread{};
    XpThreadFunction m_function = nullptr;
    void* m_argument = nullptr;

    std::mutex m_mutex;  // guards the two below against the thread's own start and end
    bool m_running = false;
    pid_t m_tid = 0;
};

}  // namespace Zqapi
