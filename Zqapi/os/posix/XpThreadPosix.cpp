#include "Zqapi/os/posix/XpThreadPosix.h"
#include "platform/os/Thread.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Zqapi {

XpThreadPosix::XpThreadPosix(pthread_t foreign) : m_attached(true), m_hasHandle(true), m_thread(foreign) {}

XpThreadPosix::~XpThreadPosix()
{
    Close();
}

void* XpThreadPosix::Entry(void* self)
{
    auto* t = static_cast<XpThreadPosix*>(self);
    {
        std::lock_guard lock(t->m_mutex);
        t->m_tid = gettid();
        t->m_running = true;
    }
    t->m_function(t->m_argument);
    std::lock_guard lock(t->m_mutex);
    t->m_running = false;
    return nullptr;
}

ZQAPI_RESULT XpThreadPosix::Start(XpThreadFunction function, void* argument)
{
    if (m_attached) return ZQAPI_E_INVALID_MODE;
    if (function == nullptr) return ZQAPI_E_INVALID_ARG;
    if (m_hasHandle) return ZQAPI_E_IN_USE;
    m_function = function;
    m_argument = argument;
    m_started = false;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_tid = 0;
    }
    if (pthread_create(&m_thread, nullptr, &XpThreadPosix::Entry, this) != 0) return ZQAPI_E_INTERNAL;
    m_hasHandle = true;
    m_started = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpThreadPosix::SetAffinity(const std::int32_t* cpus, std::size_t count)
{
    if (count != 0 && cpus == nullptr) return ZQAPI_E_INVALID_ARG;
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (cpus[i] < 0 || cpus[i] > 63) return ZQAPI_E_INVALID_ARG;
        mask |= std::uint64_t{1} << cpus[i];
    }
    // Only a thread not yet joined can be reached; the system's answer is not looked at.
    if (m_hasHandle && (m_started || m_attached)) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < 64; ++cpu)
            if ((mask >> cpu) & 1) CPU_SET(cpu, &set);
        pthread_setaffinity_np(m_thread, sizeof set, &set);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpThreadPosix::SetName(const char* name)
{
    if (!m_hasHandle) return ZQAPI_E_NOT_INITIALIZED;
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    if (m_started || m_attached) {
        std::string cut = Platform::TruncateThreadName(name);
        pthread_setname_np(m_thread, cut.c_str());
    }
    return ZQAPI_OK;
}

bool XpThreadPosix::NiceOf(std::int32_t priority, int& nice)
{
    switch (priority) {
        case -15: nice = 19; return true;
        case XP_PRIORITY_LOWEST: nice = 10; return true;
        case XP_PRIORITY_BELOW_NORMAL: nice = 5; return true;
        case XP_PRIORITY_NORMAL: nice = 0; return true;
        case XP_PRIORITY_ABOVE_NORMAL: nice = -5; return true;
        case XP_PRIORITY_HIGHEST: nice = -10; return true;
        case XP_PRIORITY_TIME_CRITICAL: nice = -20; return true;
        default: return false;
    }
}

bool XpThreadPosix::ApplyNice(int nice)
{
    if (m_attached) {
        if (!pthread_equal(m_thread, pthread_self())) return true;
        return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
    }
    if (!m_started) return true;
    // The thread may not have reached its entry yet: its kernel id comes with it.
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_tid != 0) {
                if (!m_running) return true;
                return setpriority(PRIO_PROCESS, static_cast<id_t>(m_tid), nice) == 0;
            }
        }
        sched_yield();
    }
}

ZQAPI_RESULT XpThreadPosix::SetPriorityValue(std::int32_t priority)
{
    if (!m_hasHandle) return ZQAPI_E_NOT_INITIALIZED;
    int nice = 0;
    if (!NiceOf(priority, nice)) return ZQAPI_E_INTERNAL;
    return ApplyNice(nice) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpThreadPosix::SetPriority(std::int32_t level)
{
    if (!m_hasHandle) return ZQAPI_E_NOT_INITIALIZED;
    static constexpr std::int32_t kLevels[] = {XP_PRIORITY_LOWEST, XP_PRIORITY_BELOW_NORMAL, XP_PRIORITY_NORMAL,
                                               XP_PRIORITY_ABOVE_NORMAL, XP_PRIORITY_HIGHEST,
                                               XP_PRIORITY_TIME_CRITICAL};
    if (level < 0 || level > 5) return ZQAPI_E_INVALID_ARG;
    int nice = 0;
    NiceOf(kLevels[level], nice);
    ApplyNice(nice);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpThreadPosix::WaitForExit()
{
    if (!m_hasHandle) return ZQAPI_E_NOT_INITIALIZED;
    if (m_started) {
        pthread_join(m_thread, nullptr);
        m_started = false;
    }
    return ZQAPI_OK;
}

void XpThreadPosix::Close()
{
    if (m_attached) {
        m_hasHandle = false;
        m_attached = false;
        return;
    }
    if (m_hasHandle) WaitForExit();
    m_hasHandle = false;
}

}  // namespace Zqapi
