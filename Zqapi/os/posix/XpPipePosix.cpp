#include "Zqapi/os/posix/XpPipePosix.h"
#include "Zqapi/os/posix/XpNamedObjectFile.h"
#include "Zqapi/os/posix/XpOwnedLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Zqapi {

namespace {

// A message longer than this is not taken from a peer.
constexpr std::size_t kXpPipeMaxMessage = 16u * 1024u * 1024u + 64u;
// The longest names the pipe namespace takes, counted with its "\\.\pipe\" prefix.
constexpr std::size_t kXpPipePrefixLength = 9;
constexpr std::size_t kXpPipeMaxClientName = 260;
constexpr std::size_t kXpPipeMaxServerName = 100;
// At most this many messages are dropped by one Purge, so that a flooding peer cannot hold it.
constexpr int kXpPipePurgeLimit = 4096;

int XpPipeWaitMs(const std::chrono::steady_clock::time_point& deadline, bool limited)
{
    if (!limited) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left > INT_MAX ? INT_MAX : left);
}

bool XpPipeUnlimited(XpTimeoutMs timeoutMs) { return timeoutMs < 0 || timeoutMs == XP_PIPE_NO_TIMEOUT; }

}  // namespace

bool XpPipeSocketPath(const char* name, std::string& path)
{
    if (name == nullptr || name[0] == '\0') return false;
    const std::string directory = XpRuntimeDirectory();
    const std::string key = XpObjectFileKey(name);
    path = directory + "/" + key;
    if (path.size() < sizeof(sockaddr_un::sun_path)) return true;
    // A deep runtime directory leaves too little room for the name: both ends then meet at a
    // socket named by a 64-bit FNV-1a hash of it (the "~" keeps it apart from plain keys).
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : key) hash = (hash ^ c) * 0x100000001B3ull;
    static constexpr char kHex[] = "0123456789abcdef";
    path = directory + "/~";
    for (int shift = 60; shift >= 0; shift -= 4) path += kHex[(hash >> shift) & 0xF];
    return path.size() < sizeof(sockaddr_un::sun_path);
}

bool XpPipePeerAllowed(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    if (cred.uid == getuid()) return true;
    if (const char* service = std::getenv("ZQAPI_SERVICE_UID"); service != nullptr && service[0] != '\0') {
        char* end = nullptr;
        const unsigned long uid = std::strtoul(service, &end, 10);
        if (end != nullptr && *end == '\0' && uid == cred.uid) return true;
    }
    return false;
}

ZQAPI_RESULT XpPipeConnectionPosix::Init()
{
    if (!m_cancel.IsOpen() && !m_cancel.Create(true)) return ZQAPI_E_INTERNAL;
    m_cancel.Reset();
    m_cancelled = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeConnectionPosix::Connect(const char* name)
{
    if (m_fd >= 0) return ZQAPI_E_IN_USE;
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    std::string path;
    if (std::strlen(name) + kXpPipePrefixLength >= kXpPipeMaxClientName || !XpPipeSocketPath(name, path))
        return ZQAPI_E_BUF_TOO_SMALL;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A listener whose queue is full is busy: try again a few times, as for a pipe whose
    // instances are all taken.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) return ZQAPI_E_INTERNAL;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            if (!XpPipePeerAllowed(fd)) {
                close(fd);
                return ZQAPI_E_NO_PERMISSION;
            }
            m_fd = fd;
            m_serverEnd = false;
            m_message.clear();
            m_messagePos = 0;
            return ZQAPI_OK;
        }
        const int err = errno;
        close(fd);
        if (err != EAGAIN) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ZQAPI_E_NOT_FOUND;
}

int XpPipeConnectionPosix::WaitFor(short events, XpTimeoutMs timeoutMs)
{
    bool limited = !XpPipeUnlimited(timeoutMs);
    auto deadline = limited ? XpDeadline(timeoutMs, limited) : std::chrono::steady_clock::time_point{};
    for (;;) {
        pollfd fds[2] = {{m_fd, events, 0}, {m_cancel.Fd(), POLLIN, 0}};
        const nfds_t n = m_cancel.IsOpen() ? 2 : 1;
        const int waitMs = XpPipeWaitMs(deadline, limited);
        const int got = poll(fds, n, waitMs);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 3;
        }
        if (n == 2 && (fds[1].revents & POLLIN) != 0) return 2;
        if (fds[0].revents != 0) return 0;
        if (got == 0 && waitMs == 0) return 1;
    }
}

ZQAPI_RESULT XpPipeConnectionPosix::Read(void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs)
{
    if (m_fd < 0) return ZQAPI_E_NOT_INITIALIZED;
    if (m_cancelled) return ZQAPI_E_CANCELLED;
    if (buffer == nullptr && length > 0) return ZQAPI_E_INVALID_ARG;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (m_messagePos < m_message.size()) {
        // The rest of a message that an earlier read did not take.
        const std::size_t n = std::min<std::size_t>(length, m_message.size() - m_messagePos);
        std::memcpy(out, m_message.data() + m_messagePos, n);
        m_messagePos += n;
        if (m_messagePos == m_message.size()) {
            m_message.clear();
            m_messagePos = 0;
        }
        return n == length ? ZQAPI_OK : ZQAPI_E_COMMUNICATION;
    }
    const bool limited = !XpPipeUnlimited(timeoutMs);
    switch (WaitFor(POLLIN, timeoutMs)) {
    case 0: break;
    case 1: return ZQAPI_E_TIMEOUT;
    case 2: return limited ? ZQAPI_E_CANCELLED : ZQAPI_E_INTERNAL;
    default: return ZQAPI_E_INTERNAL;
    }
    ssize_t size;
    do {
        size = recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    // No message and the peer gone, or the socket broken.
    if (size <= 0) return ZQAPI_E_INTERNAL;
    if (static_cast<std::size_t>(size) <= length) {
        ssize_t got = recv(m_fd, out, length, MSG_DONTWAIT);
        if (got < 0) return ZQAPI_E_INTERNAL;
        return static_cast<std::uint32_t>(got) == length ? ZQAPI_OK : ZQAPI_E_COMMUNICATION;
    }
    if (static_cast<std::size_t>(size) > kXpPipeMaxMessage) {
        // Not kept: dropped whole, and the read fails.
        recv(m_fd, nullptr, 0, MSG_TRUNC | MSG_DONTWAIT);
        return ZQAPI_E_INTERNAL;
    }
    try {
        m_message.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        recv(m_fd, nullptr, 0, MSG_TRUNC | MSG_DONTWAIT);
        return ZQAPI_E_OUT_OF_MEM;
    }
    ssize_t got = recv(m_fd, m_message.data(), m_message.size(), MSG_DONTWAIT);
    if (got != size) {
        m_message.clear();
        return ZQAPI_E_INTERNAL;
    }
    std::memcpy(out, m_message.data(), length);
    m_messagePos = length;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeConnectionPosix::Write(const void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs)
{
    if (m_fd < 0) return ZQAPI_E_NOT_INITIALIZED;
    if (m_cancelled) return ZQAPI_E_CANCELLED;
    if (buffer == nullptr && length > 0) return ZQAPI_E_INVALID_ARG;
    bool limited = !XpPipeUnlimited(timeoutMs);
    auto deadline = limited ? XpDeadline(timeoutMs, limited) : std::chrono::steady_clock::time_point{};
    for (;;) {
        XpTimeoutMs left = XP_PIPE_NO_TIMEOUT;
        if (limited) left = std::max<XpTimeoutMs>(0, XpPipeWaitMs(deadline, true));
        switch (WaitFor(POLLOUT, left)) {
        case 0: break;
        case 1: return ZQAPI_E_TIMEOUT;
        default: return ZQAPI_E_INTERNAL;
        }
        ssize_t n = send(m_fd, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::uint32_t>(n) == length ? ZQAPI_OK : ZQAPI_E_COMMUNICATION;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return ZQAPI_E_INTERNAL;
        // Writable but not for a message this long yet: the peer has to read first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ZQAPI_RESULT XpPipeConnectionPosix::Purge()
{
    if (m_fd < 0) return ZQAPI_E_NOT_INITIALIZED;
    m_message.clear();
    m_messagePos = 0;
    for (int i = 0; i < kXpPipePurgeLimit; ++i) {
        ssize_t n = recv(m_fd, nullptr, 0, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Nothing more waits, the peer has gone, or the socket is broken.
        if (n <= 0) break;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeConnectionPosix::Cancel()
{
    m_cancelled = true;
    if (m_cancel.IsOpen()) m_cancel.Set();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeConnectionPosix::ClearCancel()
{
    if (m_fd < 0) return ZQAPI_E_NOT_INITIALIZED;
    if (m_cancel.IsOpen() && !m_cancel.Reset()) return ZQAPI_E_INTERNAL;
    m_cancelled = false;
    return ZQAPI_OK;
}

void XpPipeConnectionPosix::Close()
{
    if (m_fd >= 0) {
        // A server end disconnects its client before it lets the socket go.
        if (m_serverEnd) shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
    }
    m_fd = -1;
    m_message.clear();
    m_messagePos = 0;
}

XpPipeListenerPosix::~XpPipeListenerPosix()
{
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_path.c_str());
    }
}

ZQAPI_RESULT XpPipeListenerPosix::Create(const char* name)
{
    if (m_created) return ZQAPI_E_IN_USE;
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    if (std::strlen(name) + kXpPipePrefixLength >= kXpPipeMaxServerName || !XpPipeSocketPath(name, m_path))
        return ZQAPI_E_BUF_TOO_SMALL;
    if (!m_cancel.Create(false) || !m_listening.Create(true)) {
        m_cancel.Close();
        m_listening.Close();
        return ZQAPI_E_INTERNAL;
    }
    m_created = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeListenerPosix::StartListening()
{
    std::string directory;
    if (XpPreparePrivateDirectory(directory) != ZQAPI_OK) return ZQAPI_E_INTERNAL;
    // A socket left by a listener of ours that died is replaced; anything else at the path is not
    // touched.
    struct stat st{};
    if (lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return ZQAPI_E_INTERNAL;
        unlink(m_path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return ZQAPI_E_INTERNAL;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return ZQAPI_E_INTERNAL;
    }
    if (chmod(m_path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        close(fd);
        unlink(m_path.c_str());
        return ZQAPI_E_INTERNAL;
    }
    m_fd = fd;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpPipeListenerPosix::Accept(IXpPipeConnection** connection)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (connection == nullptr) return ZQAPI_E_INVALID_ARG;
    *connection = nullptr;
    if (m_fd < 0) {
        // The pipe exists from the first Accept on, as a pipe instance does.
        if (ZQAPI_RESULT r = StartListening(); r != ZQAPI_OK) return r;
    }
    m_listening.Set();
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_cancel.Fd(), POLLIN, 0}};
        int got = poll(fds, 2, -1);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ZQAPI_E_INTERNAL;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            m_cancel.Reset();
            return ZQAPI_E_CANCELLED;
        }
        if (fds[0].revents == 0) continue;
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return ZQAPI_E_INTERNAL;
        }
        // A client of another user is turned away; the wait goes on.
        if (!XpPipePeerAllowed(fd)) {
            close(fd);
            continue;
        }
        auto* made = new (std::nothrow) XpPipeConnectionPosix(fd);
        if (made == nullptr) {
            close(fd);
            return ZQAPI_E_OUT_OF_MEM;
        }
        if (ZQAPI_RESULT r = made->Init(); r != ZQAPI_OK) {
            delete made;
            return r;
        }
        *connection = made;
        return ZQAPI_OK;
    }
}

ZQAPI_RESULT XpPipeListenerPosix::WaitListening()
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    return m_listening.Wait(XP_INFINITE) == ZQAPI_OK ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpPipeListenerPosix::Cancel()
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    return m_cancel.Set() ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

}  // namespace Zqapi
