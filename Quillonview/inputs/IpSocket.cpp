/*
 * Wraps one descriptor whose reads never block. Open creates the descriptor, and the option,
 * receive and fill calls refuse to run until it has. An empty queue is reported as success with
 * nothing received, so a reader can tell it from an error, which is logged once here. Close
 * returns the object to a state from which Open works again.
 */
#include "Quillonview/inputs/IpSocket.h"

#include <linux/sock_diag.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// There is no socket library to start or stop here, and no connection-reset reporting of ICMP
// port-unreachable to switch off on an unconnected datagram socket: Open and Close keep only the
// socket's own life.

bool IpSocket::Open(int type, int protocol)
{
    if (m_open)
        return false;
    if (m_handle < 0) {
        // Any type other than kTypeRaw gives a datagram socket. SOCK_CLOEXEC keeps the descriptor
        // out of programs the process starts.
        const int sockType = type == kTypeRaw ? SOCK_RAW : SOCK_DGRAM;
        m_handle = ::socket(AF_INET, sockType | SOCK_CLOEXEC, protocol);
        if (m_handle < 0) {
            LogLastError("socket", errno);
            return false;
        }
    }
    m_open = true;
    m_type = type;
    return true;
}

bool IpSocket::SetOption(int level, int option, const void* value, socklen_t length)
{
    if (!m_open)
        return false;
    if (::setsockopt(m_handle, level, option, value, length) != 0) {
        LogLastError("setsockopt", errno);
        return false;
    }
    return true;
}

bool IpSocket::ReceiveFrom(void* buffer, std::size_t& size, sockaddr* sender, socklen_t* senderLength)
{
    if (!m_open)
        return false;
    pollfd pfd{m_handle, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (ready < 0) {
        LogLastError("select", errno);
        return false;
    }
    // POLLERR goes on to recvfrom, which fetches and clears the pending socket error; returning
    // here would leave it pending.
    if (ready == 0 || (pfd.revents & (POLLIN | POLLERR)) == 0) {
        size = 0;
        return true;
    }
    const ssize_t got = ::recvfrom(m_handle, buffer, size, MSG_DONTWAIT, sender, senderLength);
    if (got < 0) {
        // Readiness can vanish after the poll, for instance when a datagram fails its checksum.
        // MSG_DONTWAIT then gives EAGAIN instead of waiting out the socket's receive time-out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            size = 0;
            return true;
        }
        LogLastError("recvfrom", errno);
        return false;
    }
    size = static_cast<std::size_t>(got);
    return true;
}

int IpSocket::ReceiveBatch(mmsghdr* messages, unsigned count)
{
    if (!m_open)
        return -1;
    // With 10 datagrams queued and a count of 64 this returns 10 at once.
    const int got = ::recvmmsg(m_handle, messages, count, MSG_DONTWAIT, nullptr);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        LogLastError("recvfrom", errno);
        return -1;
    }
    return got;
}

double IpSocket::ReceiveQueueFill() const
{
    if (!m_open)
        return -1.0;
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof memory;
    // The length check makes sure the system filled in the limit's entry, and the zero check
    // protects the division below. For example, 1 MiB held against a 4 MiB limit gives 0.25.
    if (::getsockopt(m_handle, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
        length < sizeof(uint32_t) * (SK_MEMINFO_RCVBUF + 1) || memory[SK_MEMINFO_RCVBUF] == 0)
        return -1.0;
    return static_cast<double>(memory[SK_MEMINFO_RMEM_ALLOC]) / memory[SK_MEMINFO_RCVBUF];
}

void IpSocket::Close()
{
    if (m_handle >= 0) {
        ::close(m_handle);
        // Resetting the handle lets the destructor follow an explicit Close without closing a
        // number that may by then belong to another descriptor.
        m_handle = -1;
    }
    m_open = false;
}

void IpSocket::LogLastError(const char* operation, int err) const
{
    std::printf("%s\n", SocketErrorText(operation, WsaErrorFromErrno(err)).c_str());
    std::fflush(stdout);
}
