/*
 * Reports IPv4 address changes by polling a netlink socket together with an eventfd that Stop
 * signals. After a successful Open, Wait polls both, has Drain empty the socket and judge the
 * messages, and repeats until there is something to report. Open and Close replace the descriptors
 * without a lock, so they must not overlap a Wait or Stop on another thread.
 */
#include "platform/os/AddressChangeWatch.h"
#include "platform/os/NetlinkMessage.h"

#include <cerrno>
#include <cstdint>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

AddressChangeWatch::~AddressChangeWatch()
{
    Close();
}

bool AddressChangeWatch::Open(int& error)
{
    Close();
    error = 0;
    // Together with the new event below, this makes a stopped watch usable again.
    m_stopped = false;
    m_stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopEvent < 0) {
        error = errno;
        return false;
    }
    m_socket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0) {
        // Saved before Close, whose system calls may change errno.
        error = errno;
        Close();
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = errno;
        Close();
        return false;
    }
    return true;
}

void AddressChangeWatch::Close()
{
    if (m_socket >= 0)
        close(m_socket);
    if (m_stopEvent >= 0)
        close(m_stopEvent);
    m_socket = -1;
    m_stopEvent = -1;
}

void AddressChangeWatch::Stop()
{
    // Set before the event, so a waiter woken by the event finds the flag set. The event is never
    // read back and stays signalled for later waits.
    m_stopped = true;
    if (m_stopEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(m_stopEvent, &one, sizeof one);
    }
}

AddressChangeWatch::Result AddressChangeWatch::Wait(int timeoutMs)
{
    if (m_socket < 0 || m_stopEvent < 0)
        return Result::Failed;
    for (;;) {
        if (m_stopped)
            return Result::Stopped;
        pollfd fds[2] = {{m_stopEvent, POLLIN, 0}, {m_socket, POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Result::Failed;
        }
        // Tested before the socket, so a stop wins over an address change that is ready at the
        // same time.
        if (m_stopped || (fds[0].revents & POLLIN) != 0)
            return Result::Stopped;
        if (ready == 0)
            return Result::Timeout;
        // An error that comes with POLLIN goes on to Drain, which can read it as a lost
        // notification; an error without readable data ends the wait.
        if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0 && (fds[1].revents & POLLIN) == 0)
            return Result::Failed;
        if (Drain())
            return Result::Changed;
        // Only messages of no interest (or none at all): wait on. A timeout restarts here,
        // which at worst lengthens one wait; the callers only use it to look at their stop flag.
    }
}

// Reads until the socket is empty instead of stopping at the first match, since a leftover message
// would make the next Wait report the same burst again.
bool AddressChangeWatch::Drain()
{
    // Aligned for the netlink headers read out of it.
    alignas(nlmsghdr) char buffer[8192];
    bool changed = false;
    for (;;) {
        const ssize_t got = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Reading the overrun error clears it, so the loop goes on to the messages still
            // queued.
            if (errno == ENOBUFS) {  // notifications were dropped: something changed
                changed = true;
                continue;
            }
            return changed;  // EAGAIN: drained
        }
        if (got == 0)
            return changed;
        int length = static_cast<int>(got);
        for (const auto* h = reinterpret_cast<const nlmsghdr*>(buffer); NetlinkMessageFits(h, length);
             h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR)
                changed = true;
        }
    }
}

}  // namespace Platform
