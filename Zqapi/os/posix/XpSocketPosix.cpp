#include "Zqapi/os/posix/XpSocketPosix.h"
#include "Zqapi/os/posix/XpOwnedLock.h"
#include "Zqapi/os/posix/XpSimAdapters.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zqapi {

namespace {

// The membership an IPv4 membership option asks for, when it names a simulated adapter (by the
// interface address, or by the index of an ip_mreqn): false otherwise.
bool XpSimulatedMembershipOf(const void* socket, int level, int name, const void* value, int length,
                             XpSimMembership& m, bool& join)
{
    if (level != IPPROTO_IP || value == nullptr) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    std::uint32_t index = 0;
    m = XpSimMembership{};
    m.m_Socket = socket;
    switch (name) {
    case IP_ADD_MEMBERSHIP:
    case IP_DROP_MEMBERSHIP:
        if (length < static_cast<int>(sizeof(ip_mreq))) return false;
        join = name == IP_ADD_MEMBERSHIP;
        if (length >= static_cast<int>(sizeof(ip_mreqn))) {
            ip_mreqn r{};
            std::memcpy(&r, value, sizeof r);
            index = static_cast<std::uint32_t>(r.imr_ifindex);
        }
        break;
    case IP_ADD_SOURCE_MEMBERSHIP:
    case IP_DROP_SOURCE_MEMBERSHIP:
        if (length < static_cast<int>(sizeof(ip_mreq_source))) return false;
        join = name == IP_ADD_SOURCE_MEMBERSHIP;
        std::memcpy(m.m_Source.data(), &static_cast<const ip_mreq_source*>(value)->imr_sourceaddr, 4);
        break;
    default: return false;
    }
    std::memcpy(m.m_Group.data(), bytes, 4);
    m.m_InterfaceIndex = index != 0 ? XpSimulatedAdapterOf(nullptr, index) : XpSimulatedAdapterOf(bytes + 4, 0);
    return m.m_InterfaceIndex != 0;
}

}  // namespace

ZQAPI_RESULT XpSocketMapError(XpSocketCall call, int error) noexcept
{
    switch (call) {
    case XpSocketCall::Create:
        if (error == EINVAL || error == EPROTOTYPE || error == ESOCKTNOSUPPORT) return ZQAPI_E_INVALID_ARG;
        // The system reports a shortage of buffer memory under either name. Running out of
        // descriptors, like an unknown family, is no entry of this table.
        if (error == ENOBUFS || error == ENOMEM) return ZQAPI_E_OUT_OF_RESOURCES;
        if (error == EPROTONOSUPPORT) return ZQAPI_E_NOT_SUPPORTED;
        break;
    case XpSocketCall::Bind:
        if (error == EACCES) return ZQAPI_E_INVALID_FLAGS;
        if (error == EFAULT || error == EADDRNOTAVAIL) return ZQAPI_E_INVALID_ARG;
        if (error == EINVAL || error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == ENOBUFS) return ZQAPI_E_OUT_OF_RESOURCES;
        break;
    case XpSocketCall::Listen:
        if (error == EINVAL) return ZQAPI_E_BIND;
        if (error == EINPROGRESS || error == EADDRINUSE || error == EISCONN) return ZQAPI_E_IN_USE;
        if (error == ENOBUFS || error == EMFILE) return ZQAPI_E_OUT_OF_RESOURCES;
        break;
    case XpSocketCall::Accept:
        if (error == EINVAL) return ZQAPI_E_LISTEN;
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        // The system splits running out of descriptors into the process's and its own limit.
        if (error == ENOBUFS || error == EMFILE || error == ENFILE) return ZQAPI_E_OUT_OF_RESOURCES;
        if (error == EOPNOTSUPP) return ZQAPI_E_NOT_SUPPORTED;
        break;
    case XpSocketCall::Connect:
        // A connect that would block (EINPROGRESS here) falls through to ZQAPI_E_INTERNAL.
        if (error == EALREADY || error == EADDRINUSE || error == EISCONN) return ZQAPI_E_IN_USE;
        if (error == EADDRNOTAVAIL) return ZQAPI_E_INVALID_ARG;
        if (error == EFAULT || error == EINVAL || error == EAFNOSUPPORT) return ZQAPI_E_NOT_SUPPORTED;
        if (error == ENOBUFS) return ZQAPI_E_OUT_OF_RESOURCES;
        if (error == EACCES) return ZQAPI_E_INVALID_FLAGS;
        if (error == ETIMEDOUT) return ZQAPI_E_TIMEOUT;
        break;
    case XpSocketCall::GetSockName:
        if (error == EFAULT) return ZQAPI_E_BUF_TOO_SMALL;
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == EINVAL) return ZQAPI_E_BIND;
        break;
    case XpSocketCall::GetSockOpt:
        if (error == EINVAL || error == ENOPROTOOPT) return ZQAPI_E_INVALID_ARG;
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == ENOTCONN) return ZQAPI_E_BUF_TOO_SMALL;
        break;
    case XpSocketCall::IoCtl:
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == EFAULT) return ZQAPI_E_INVALID_ARG;
        break;
    case XpSocketCall::Recv:
        if (error == EINVAL) return ZQAPI_E_BIND;
        if (error == ENOTCONN) return ZQAPI_E_NOT_ATTACHED;
        if (error == ETIMEDOUT) return ZQAPI_E_TIMEOUT;
        break;
    case XpSocketCall::Send:
        if (error == EACCES) return ZQAPI_E_INVALID_FLAGS;
        if (error == EINVAL) return ZQAPI_E_BIND;
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == EOPNOTSUPP) return ZQAPI_E_NOT_SUPPORTED;
        if (error == ENOBUFS) return ZQAPI_E_OUT_OF_RESOURCES;
        // A stream socket that was never connected answers a send with EPIPE here.
        if (error == ENOTCONN || error == EPIPE) return ZQAPI_E_NOT_ATTACHED;
        if (error == ETIMEDOUT) return ZQAPI_E_TIMEOUT;
        break;
    case XpSocketCall::SetSockOpt:
        if (error == EFAULT) return ZQAPI_E_BUF_TOO_SMALL;
        if (error == EINVAL) return ZQAPI_E_INVALID_ARG;
        if (error == EINPROGRESS) return ZQAPI_E_IN_USE;
        if (error == ENOPROTOOPT) return ZQAPI_E_NOT_SUPPORTED;
        // A membership on an interface address that is not local: the system says the address is
        // not available, or (for IPv4) that there is no such device.
        if (error == EADDRNOTAVAIL || error == ENODEV) return ZQAPI_E_INVALID_IP_ADDR;
        break;
    }
    return ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpSocketPosix::Create(int family, int type, int protocol)
{
    if (m_created) return ZQAPI_E_IN_USE;
    if (m_fd < 0) {
        int fd = socket(family, type | SOCK_CLOEXEC, protocol);
        if (fd < 0) return XpSocketMapError(XpSocketCall::Create, errno);
        m_fd = fd;
    }
    m_created = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::CreateIpv4(int type, int protocol) { return Create(AF_INET, type, protocol); }

void XpSocketPosix::Close()
{
    if (m_fd >= 0) close(m_fd);
    XpSimLeaveAll(this);
    m_fd = -1;
    m_created = false;
    m_onSimulatedAdapter = false;
}

ZQAPI_RESULT XpSocketPosix::Bind(const sockaddr* address, int length)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (bind(m_fd, address, static_cast<socklen_t>(length)) == 0) return ZQAPI_OK;
    const int error = errno;
    // The address of a simulated adapter is no address of the kernel's: the socket takes it in
    // name only.
    if (error == EADDRNOTAVAIL && address != nullptr && address->sa_family == AF_INET &&
        length >= static_cast<int>(sizeof(sockaddr_in)) &&
        XpIsSimulatedAddress(reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr))) {
        const int on = 1;
        if (setsockopt(m_fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on) == 0 &&
            bind(m_fd, address, static_cast<socklen_t>(length)) == 0) {
            m_onSimulatedAdapter = true;
            return ZQAPI_OK;
        }
    }
    return XpSocketMapError(XpSocketCall::Bind, error);
}

ZQAPI_RESULT XpSocketPosix::Listen(int backlog)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (listen(m_fd, backlog) == 0) return ZQAPI_OK;
    return XpSocketMapError(XpSocketCall::Listen, errno);
}

ZQAPI_RESULT XpSocketPosix::Accept(IXpSocket** socketOut)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (socketOut == nullptr) return ZQAPI_E_INVALID_ARG;
    *socketOut = nullptr;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int fd;
    do {
        fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return XpSocketMapError(XpSocketCall::Accept, errno);
    auto* made = new (std::nothrow) XpSocketPosix(fd);
    if (made == nullptr) {
        close(fd);
        return ZQAPI_E_OUT_OF_MEM;
    }
    if (ZQAPI_RESULT r = made->CreateIpv4(0, 0); r != ZQAPI_OK) {
        delete made;
        return r;
    }
    *socketOut = made;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::Connect(const sockaddr* address, int length)
{
    if (m_onSimulatedAdapter) return ZQAPI_E_NOT_SUPPORTED;
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (connect(m_fd, address, static_cast<socklen_t>(length)) == 0) return ZQAPI_OK;
    return XpSocketMapError(XpSocketCall::Connect, errno);
}

ZQAPI_RESULT XpSocketPosix::GetSockName(sockaddr* address, int* length)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (length == nullptr || *length < 0) return ZQAPI_E_INVALID_ARG;
    socklen_t n = static_cast<socklen_t>(*length);
    if (getsockname(m_fd, address, &n) != 0) return XpSocketMapError(XpSocketCall::GetSockName, errno);
    // An address cut to the buffer is no address.
    if (n > static_cast<socklen_t>(*length)) return ZQAPI_E_BUF_TOO_SMALL;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::GetSockOpt(int level, int name, void* value, int* length)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (length == nullptr || *length < 0) return ZQAPI_E_INVALID_ARG;
    socklen_t n = static_cast<socklen_t>(*length);
    if (getsockopt(m_fd, level, name, value, &n) != 0) return XpSocketMapError(XpSocketCall::GetSockOpt, errno);
    *length = static_cast<int>(n);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::IoCtl(unsigned long command, int* argument)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (ioctl(m_fd, command, argument) == 0) return ZQAPI_OK;
    return XpSocketMapError(XpSocketCall::IoCtl, errno);
}

int XpSocketPosix::WaitReady(short events, XpTimeoutMs timeoutMs)
{
    bool limited = false;
    const auto deadline = XpDeadline(timeoutMs, limited);
    for (;;) {
        int waitMs = -1;
        if (limited) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            waitMs = left <= 0 ? 0 : static_cast<int>(left > INT_MAX ? INT_MAX : left);
        }
        pollfd p{m_fd, events, 0};
        const int n = poll(&p, 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n > 0) return 1;
        if (waitMs == 0) return 0;
    }
}

ZQAPI_RESULT XpSocketPosix::Recv(void* buffer, int* length, int flags)
{
    return RecvFrom(buffer, length, flags, nullptr, nullptr);
}

ZQAPI_RESULT XpSocketPosix::RecvFrom(void* buffer, int* length, int flags, sockaddr* address, int* addressLength)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (length == nullptr || *length < 0) return ZQAPI_E_INVALID_ARG;
    socklen_t addrLen = addressLength != nullptr ? static_cast<socklen_t>(*addressLength) : 0;
    ssize_t n;
    do {
        n = recvfrom(m_fd, buffer, static_cast<std::size_t>(*length), flags, address,
                     address != nullptr ? &addrLen : nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return XpSocketMapError(XpSocketCall::Recv, errno);
    *length = static_cast<int>(n);
    if (addressLength != nullptr && address != nullptr) *addressLength = static_cast<int>(addrLen);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::RecvTimeout(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs)
{
    return RecvFromTimeout(buffer, length, flags, nullptr, nullptr, timeoutMs);
}

ZQAPI_RESULT XpSocketPosix::RecvFromTimeout(void* buffer, int* length, int flags, sockaddr* address, int* addressLength,
                                            XpTimeoutMs timeoutMs)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (length == nullptr) return ZQAPI_E_INVALID_ARG;
    const int ready = WaitReady(POLLIN, timeoutMs);
    if (ready < 0) return XpSocketMapError(XpSocketCall::Recv, errno);
    if (ready == 0) {
        *length = 0;
        return ZQAPI_OK;
    }
    return RecvFrom(buffer, length, flags, address, addressLength);
}

ZQAPI_RESULT XpSocketPosix::RecvTimeoutFindTag(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs,
                                               std::uint32_t* reserved, std::uint64_t* valueA, std::uint64_t* valueB)
{
    if (reserved != nullptr) *reserved = 0;
    if (valueA != nullptr) *valueA = 0;
    if (valueB != nullptr) *valueB = 0;
    const int capacity = length != nullptr ? *length : 0;
    ZQAPI_RESULT r = RecvTimeout(buffer, length, flags, timeoutMs);
    if (r != ZQAPI_OK) return r;
    // Only the bytes received, and never more than the buffer holds (a peek can report more).
    const int got = *length < capacity ? *length : capacity;
    std::uint64_t a = 0, b = 0;
    if (got > 0) XpFindTaggedItem(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got), a, b);
    if (valueA != nullptr) *valueA = a;
    if (valueB != nullptr) *valueB = b;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::SendAll(const void* data, int length, int flags, const sockaddr* address, int addressLength,
                                    bool timed, XpTimeoutMs timeoutMs)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (length < 0 || (data == nullptr && length > 0)) return ZQAPI_E_INVALID_ARG;
    // Nothing leaves through a simulated adapter.
    if (m_onSimulatedAdapter) return ZQAPI_E_NOT_SUPPORTED;
    int type = 0;
    socklen_t typeLength = sizeof type;
    getsockopt(m_fd, SOL_SOCKET, SO_TYPE, &type, &typeLength);
    const bool stream = type == SOCK_STREAM;
    bool limited = false;
    const auto deadline = XpDeadline(timeoutMs, limited);
    const auto* p = static_cast<const std::uint8_t*>(data);
    int sent = 0;
    do {
        if (timed) {
            XpTimeoutMs left = XP_INFINITE;
            if (limited) {
                left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left < 0) left = 0;
            }
            const int ready = WaitReady(POLLOUT, left);
            if (ready < 0) return XpSocketMapError(XpSocketCall::Send, errno);
            if (ready == 0) return ZQAPI_E_TIMEOUT;
        }
        const ssize_t n = sendto(m_fd, p + sent, static_cast<std::size_t>(length - sent),
                                 flags | MSG_NOSIGNAL | (timed ? MSG_DONTWAIT : 0), address,
                                 static_cast<socklen_t>(address != nullptr ? addressLength : 0));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (timed && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return XpSocketMapError(XpSocketCall::Send, errno);
        }
        // A datagram goes whole or not at all. Of a stream the system may take only a part; the
        // rest is sent too, since the caller is told only of success and would lose the bytes not
        // taken.
        if (!stream) return ZQAPI_OK;
        sent += static_cast<int>(n);
    } while (sent < length);
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSocketPosix::SendTimeout(const void* data, int length, int flags, XpTimeoutMs timeoutMs)
{
    return SendAll(data, length, flags, nullptr, 0, true, timeoutMs);
}

ZQAPI_RESULT XpSocketPosix::Send(const void* data, int length, int flags)
{
    return SendAll(data, length, flags, nullptr, 0, false, XP_INFINITE);
}

ZQAPI_RESULT XpSocketPosix::SendToTimeout(const void* data, int length, int flags, const sockaddr* address,
                                          int addressLength, XpTimeoutMs timeoutMs)
{
    return SendAll(data, length, flags, address, addressLength, true, timeoutMs);
}

ZQAPI_RESULT XpSocketPosix::SendTo(const void* data, int length, int flags, const sockaddr* address, int addressLength)
{
    return SendAll(data, length, flags, address, addressLength, false, XP_INFINITE);
}

ZQAPI_RESULT XpSocketPosix::SetBlocking(bool blocking)
{
    int nonBlocking = blocking ? 0 : 1;
    return IoCtl(FIONBIO, &nonBlocking);
}

ZQAPI_RESULT XpSocketPosix::SetSockOpt(int level, int name, const void* value, int length)
{
    if (!m_created) return ZQAPI_E_NOT_INITIALIZED;
    if (setsockopt(m_fd, level, name, value, static_cast<socklen_t>(length)) == 0) return ZQAPI_OK;
    const int error = errno;
    // A membership on a simulated adapter, which the kernel does not know: recorded only.
    XpSimMembership m;
    bool join = false;
    if ((error == ENODEV || error == EADDRNOTAVAIL || error == EINVAL) &&
        XpSimulatedMembershipOf(this, level, name, value, length, m, join)) {
        if (join) return XpSimJoin(m) ? ZQAPI_OK : XpSocketMapError(XpSocketCall::SetSockOpt, EADDRINUSE);
        return XpSimLeave(m) ? ZQAPI_OK : XpSocketMapError(XpSocketCall::SetSockOpt, EADDRNOTAVAIL);
    }
    return XpSocketMapError(XpSocketCall::SetSockOpt, error);
}

}  // namespace Zqapi
