#include "platform/os/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace Platform {

// ---------------------------------------------------------------------------------------------
// Calling-thread helpers

std::string TruncateThreadName(std::string_view name)
{
    if (name.size() <= kMaxThreadNameBytes) return std::string(name);
    std::size_t n = kMaxThreadNameBytes;
    // Step back over continuation bytes so that no character is cut in half.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return std::string(name.substr(0, n));
}

void SetCurrentThreadName(std::string_view name)
{
    pthread_setname_np(pthread_self(), TruncateThreadName(name).c_str());
}

std::string GetCurrentThreadName()
{
    char buffer[kMaxThreadNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
    return buffer;
}

std::uint32_t GetCurrentThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    // Linux keeps a nice value per thread; the Win32 levels map onto it in even steps.
    int nice = 0;
    switch (priority) {
        case ThreadPriority::Idle: nice = 19; break;
        case ThreadPriority::Lowest: nice = 10; break;
        case ThreadPriority::BelowNormal: nice = 5; break;
        case ThreadPriority::Normal: nice = 0; break;
        case ThreadPriority::AboveNormal: nice = -5; break;
        case ThreadPriority::Highest: nice = -10; break;
        case ThreadPriority::TimeCritical: nice = -20; break;
    }
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (current == nice) return true;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

void Sleep(std::uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------------------------
// Thread

// Shared with the running thread, so that a detached thread never touches a freed object.
struct Thread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<std::uint32_t> systemId{0};
    std::atomic<bool> running{false};
};

Thread::Thread() = default;

Thread::~Thread()
{
    if (!m_thread.joinable()) return;
    // An object destroyed by its own thread cannot wait for itself; the thread ends on its own.
    if (IsCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

bool Thread::Start(std::string_view name, std::function<void()> body, ThreadPriority priority)
{
    if (m_thread.joinable()) return false;
    auto state = std::make_shared<State>();
    state->running = true;
    try {
        m_thread = std::thread([state, name = TruncateThreadName(name), body = std::move(body), priority] {
            state->systemId = GetCurrentThreadId();
            SetCurrentThreadName(name);
            SetCurrentThreadPriority(priority);
            body();
            state->running = false;
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_state = std::move(state);
    // The id is published by the thread itself; wait the moment it takes so SystemId is valid
    // as soon as Start returns.
    while (m_state->systemId == 0 && m_state->running)
        std::this_thread::yield();
    return true;
}

bool Thread::Wait(std::uint32_t timeoutMs)
{
    if (!m_thread.joinable()) return true;
    if (IsCurrent()) return false;
    {
        std::unique_lock lock(m_state->mutex);
        if (!WaitFor(m_state->ended, lock, timeoutMs, [this] { return m_state->done; })) return false;
    }
    m_thread.join();
    return true;
}

void Thread::Detach()
{
    if (m_thread.joinable()) m_thread.detach();
}

bool Thread::IsRunning() const
{
    return m_state && m_state->running;
}

bool Thread::IsCurrent() const
{
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

std::uint32_t Thread::SystemId() const
{
    return m_state ? m_state->systemId.load() : 0;
}

}  // namespace Platform
