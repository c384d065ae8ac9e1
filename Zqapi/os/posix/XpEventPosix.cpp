#include "Zqapi/os/posix/XpEventPosix.h"
#include "Zqapi/os/posix/XpOwnedLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Zqapi {

bool XpEventFd::Create(bool manualReset)
{
    m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_manual = manualReset;
    return m_fd >= 0;
}

bool XpEventFd::Set()
{
    std::uint64_t one = 1;
    m_sets.fetch_add(1, std::memory_order_release);
    for (;;) {
        if (write(m_fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
        if (errno == EINTR) continue;
        // A full counter (EAGAIN) is as set as it can be.
        return errno == EAGAIN;
    }
}

bool XpEventFd::Reset()
{
    std::uint64_t value = 0;
    for (;;) {
        if (read(m_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN;
    }
}

ZQAPI_RESULT XpEventFd::Wait(XpTimeoutMs timeoutMs)
{
    bool limited = false;
    auto deadline = XpDeadline(timeoutMs, limited);
    for (;;) {
        int waitMs = -1;
        if (limited) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            waitMs = left <= 0 ? 0 : static_cast<int>(left > INT_MAX ? INT_MAX : left);
        }
        pollfd p{m_fd, POLLIN, 0};
        int n = poll(&p, 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ZQAPI_E_INTERNAL;
        }
        if (n > 0) {
            if ((p.revents & POLLIN) == 0) return ZQAPI_E_INTERNAL;
            if (m_manual) {
                m_sets.load(std::memory_order_acquire);
                return ZQAPI_OK;
            }
            std::uint64_t value = 0;
            if (read(m_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
                m_sets.load(std::memory_order_acquire);
                return ZQAPI_OK;
            }
            if (errno != EAGAIN && errno != EINTR) return ZQAPI_E_INTERNAL;
            // Another waiter took this Set: wait on for the next one.
        }
        if (waitMs == 0 && n == 0) return ZQAPI_E_TIMEOUT;
    }
}

void XpEventFd::Close()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

ZQAPI_RESULT XpEventPosix::Create(std::uint8_t manualReset)
{
    if (m_event.IsOpen()) return ZQAPI_E_IN_USE;
    return m_event.Create(manualReset != 0) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpEventPosix::Set()
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    return m_event.Set() ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpEventPosix::Reset()
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    return m_event.Reset() ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpEventPosix::Wait()
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    return m_event.Wait(XP_INFINITE);
}

ZQAPI_RESULT XpEventPosix::WaitTimeout(XpTimeoutMs timeoutMs)
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    return m_event.Wait(timeoutMs);
}

ZQAPI_RESULT XpTrigEvtDriverPosix::Create(std::int32_t triggerId)
{
    if (m_event.IsOpen()) return ZQAPI_E_IN_USE;
    if (!m_event.Create(false)) return ZQAPI_E_INTERNAL;
    m_triggerId = triggerId;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpTrigEvtDriverPosix::GetTrigger(XpDriverTrigger* record)
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    if (record == nullptr) return ZQAPI_E_INVALID_ARG;
    std::memset(record, 0, sizeof *record);
    record->m_TriggerId = m_triggerId;
    record->m_EventHandle = static_cast<std::uint64_t>(m_event.Fd());
    return ZQAPI_OK;
}

ZQAPI_RESULT XpTrigEvtDriverPosix::Wait(XpTimeoutMs timeoutMs)
{
    if (!m_event.IsOpen()) return ZQAPI_E_NOT_INITIALIZED;
    return m_event.Wait(timeoutMs);
}

}  // namespace Zqapi
