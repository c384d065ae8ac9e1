#pragma once
// A bound on the steps of a window test that drives the real worker threads: a step that does not
// end within its limit ends the test program at once, with a line naming the step it waited for
// and the state of each thread of the process (its name, its state, the kernel call it sleeps in
// and the processor time it used), instead of a process that hangs until the test runner kills it
// without a word. Sends to a worker thread wait without a bound by design, so a thread that never
// answers would otherwise hang the test for good.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace HangGuardDetail {

inline std::string FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// One line per thread of this process: its name, its state, the kernel function it waits in and
// its processor time in clock ticks (a thread that spins is running and its time grows; one that
// waits for ever sleeps in a futex or a poll).
inline std::string ThreadStates()
{
    std::ostringstream out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string stat = FirstLine(task.path() / "stat");
        // "tid (name) state ppid ... utime stime ...": the fields after the name's closing bracket.
        const size_t close = stat.rfind(')');
        std::istringstream fields(close == std::string::npos ? std::string() : stat.substr(close + 1));
        std::string state, skip;
        unsigned long long utime = 0, stime = 0;
        fields >> state;
        for (int i = 0; i < 10 && fields; ++i)
            fields >> skip;
        fields >> utime >> stime;
        out << "  thread " << task.path().filename().string() << " \"" << FirstLine(task.path() / "comm") << "\" "
            << state << " in " << FirstLine(task.path() / "wchan") << ", cpu " << utime + stime << " ticks\n";
    }
    return out.str();
}

}  // namespace HangGuardDetail

class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { Watch(); }) {}
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // The step the test takes from now on ("what it waits for"); its limit starts now.
    void Step(std::string what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = std::move(what);
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_cv.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_done)
                return;
            if (m_step.empty()) {
                m_cv.wait(lock);
                continue;
            }
            const auto deadline = m_deadline;
            if (m_cv.wait_until(lock, deadline, [&] { return m_done || m_deadline != deadline; }))
                continue;
            std::fprintf(stderr, "Hang guard: the test waited more than %lld s for %s; the threads:\n%s",
                         static_cast<long long>(m_limit.count()), m_step.c_str(), HangGuardDetail::ThreadStates().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_step;
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_done = false;
    // Last: it starts once the members it watches exist.
    std::thread m_thread;
};
