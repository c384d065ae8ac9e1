/*
 * Joins two locks into one mutex: m_threads settles which thread of this process owns it, and an
 * flock on the companion ".lock" file settles which process does. Take sets both up for the three
 * ways of opening, and m_lockFd stays -1 until it has succeeded. Lock takes the thread lock first
 * and the file lock second; Unlock gives them back in the opposite order.
 */
#include "Zqapi/os/posix/XpNamedMutexPosix.h"
#include "Zqapi/os/XpHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace Zqapi {

namespace {
constexpr int kNameBufferSize = 100;
}

ZQAPI_RESULT XpNamedMutexPosix::Take(const char* name, XpNamedObjectFile::Mode mode)
{
    // An object can be taken again: the earlier name and its locks go first, even when the new
    // name is then refused.
    Close();
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    char full[kNameBufferSize];
    // Open uses the name as passed, the other modes put "Global\" before it. The file key drops
    // one such prefix, so Create("x") and Open("x") meet at the same file, mutex.x.
    ZQAPI_RESULT r = mode == XpNamedObjectFile::Mode::Open ? XpSprintf(full, kNameBufferSize, "%s", name)
                                                           : XpSprintf(full, kNameBufferSize, "Global\\%s", name);
    if (ZqFailed(r)) return r;
    bool created = false;
    r = m_object.Acquire("mutex", full, mode, false, 0, created);
    if (ZqFailed(r)) return r;
    m_lockFd = m_object.OpenCompanion(".lock");
    if (m_lockFd < 0) {
        m_object.Release();
        return ZQAPI_E_NO_PERMISSION;
    }
    m_name = full;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNamedMutexPosix::Create(const char* name)
{
    return Take(name, XpNamedObjectFile::Mode::Create);
}

ZQAPI_RESULT XpNamedMutexPosix::CreateOrOpen(const char* name)
{
    return Take(name, XpNamedObjectFile::Mode::CreateOrOpen);
}

ZQAPI_RESULT XpNamedMutexPosix::Open(const char* name)
{
    return Take(name, XpNamedObjectFile::Mode::Open);
}

ZQAPI_RESULT XpNamedMutexPosix::GetName(char* buffer, int size)
{
    if (buffer == nullptr) return ZQAPI_E_INVALID_ARG;
    if (size < static_cast<int>(m_name.size()) + 1) return ZQAPI_E_BUF_TOO_SMALL;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNamedMutexPosix::Lock(XpTimeoutMs timeoutMs)
{
    if (m_lockFd < 0) return ZQAPI_E_NOT_INITIALIZED;
    // A nested lock by the owner just adds a level; the file lock is already held and needs no
    // second flock.
    if (m_threads.OwnedByCaller()) {
        m_threads.Lock();
        return ZQAPI_OK;
    }
    bool limited = false;
    // The deadline is fixed before the thread lock is awaited, so time spent there counts against
    // the wait for the file lock too.
    auto deadline = XpDeadline(timeoutMs, limited);
    if (!m_threads.Lock(timeoutMs)) return ZQAPI_E_TIMEOUT;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) return ZQAPI_OK;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_threads.Unlock();
            return ZQAPI_E_NO_PERMISSION;
        }
        auto now = std::chrono::steady_clock::now();
        if (limited && now >= deadline) {
            m_threads.Unlock();
            return ZQAPI_E_TIMEOUT;
        }
        // The pauses run 1, 2, 4, 8, 10, 10 ms, and a limited wait cuts them to the time left.
        auto step = limited ? std::min<std::chrono::steady_clock::duration>(pause, deadline - now) : pause;
        std::this_thread::sleep_for(step);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

ZQAPI_RESULT XpNamedMutexPosix::Unlock()
{
    if (m_lockFd < 0) return ZQAPI_E_NOT_INITIALIZED;
    std::uint32_t levels = m_threads.LevelsOfCaller();
    if (levels == 0) return ZQAPI_E_NOT_LOCKED;
    // The outermost unlock gives the file lock back before another thread of this process can
    // take the object (it shares the descriptor, so a later unlock would drop its lock).
    if (levels == 1) flock(m_lockFd, LOCK_UN);
    m_threads.Unlock();
    return ZQAPI_OK;
}

void XpNamedMutexPosix::Close()
{
    if (m_lockFd >= 0 && m_threads.LevelsOfCaller() > 0) flock(m_lockFd, LOCK_UN);
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
    m_object.Release();
    m_name.clear();
    // An owner that closes gives up its levels with the file lock.
    while (m_threads.Unlock()) {
    }
}

}  // namespace Zqapi
