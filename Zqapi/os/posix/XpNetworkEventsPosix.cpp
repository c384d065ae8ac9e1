/*
 * Turns kernel address and link messages into two kinds of event, one per WaitEvent call. Start
 * opens and subscribes the socket and has to succeed before WaitEvent; AddPort registers the
 * adapters whose up state is watched. WaitEvent sleeps on the socket and the stop event, Drain
 * reduces the waiting messages to two bits, and CheckPorts compares the registered ports with
 * their last known state. Stop sets the flag before the event, so a wait that the event wakes
 * finds the flag set.
 */
#include "Zqapi/os/posix/XpNetworkEventsPosix.h"
#include "platform/os/NetlinkMessage.h"

#include "Zqapi/os/Xp.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zqapi {

namespace {
constexpr auto kXpPortCheckInterval = std::chrono::milliseconds(2000);
}

XpNetworkEventsPosix::XpNetworkEventsPosix() { m_stopEvent.Create(true); }

XpNetworkEventsPosix::~XpNetworkEventsPosix()
{
    if (m_socket >= 0) close(m_socket);
}

ZQAPI_RESULT XpNetworkEventsPosix::Stop()
{
    m_stop = true;
    m_stopEvent.Set();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNetworkEventsPosix::Start()
{
    // A second Start keeps the open socket and its subscription and just clears the stop state, so
    // waiting can go on after a Stop.
    if (m_socket < 0) {
        int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return ZQAPI_E_OUT_OF_RESOURCES;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return ZQAPI_E_OUT_OF_RESOURCES;
        }
        m_socket = fd;
    }
    if (!m_stopEvent.IsOpen()) return ZQAPI_E_OUT_OF_RESOURCES;
    m_stop = false;
    m_stopEvent.Reset();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNetworkEventsPosix::AddPort(std::int32_t portNumber, const std::uint8_t* macAddress, std::int32_t upState)
{
    if (macAddress == nullptr) return ZQAPI_E_INVALID_ARG;
    Port p{portNumber, {}, upState, 0};
    std::memcpy(p.m_Mac.data(), macAddress, 6);
    try {
        m_ports.push_back(p);
    } catch (const std::bad_alloc&) {
        return ZQAPI_E_OUT_OF_MEM;
    }
    return ZQAPI_OK;
}

int XpNetworkEventsPosix::Drain()
{
    int what = 0;
    // Aligned because it is read through nlmsghdr pointers.
    alignas(nlmsghdr) std::uint8_t buffer[16384];
    for (;;) {
        ssize_t n = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An overrun lost messages: count it as both kinds of change.
            if (errno == ENOBUFS) what |= 3;
            break;
        }
        if (n == 0) break;
        int left = static_cast<int>(n);
        for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); Platform::NetlinkMessageFits(m, left); m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_type == RTM_NEWADDR || m->nlmsg_type == RTM_DELADDR) what |= 1;
            if (m->nlmsg_type == RTM_NEWLINK || m->nlmsg_type == RTM_DELLINK) what |= 2;
        }
    }
    return what;
}

bool XpNetworkEventsPosix::CheckPorts(std::uint32_t& type, XpEventRecord& record)
{
    // Stops at the first port that changed, after storing its new state, so one change is reported
    // once. Further changed ports keep their old state and turn up in later checks. A port whose
    // lookup fails keeps its state and is passed over.
    for (Port& p : m_ports) {
        int up = 0;
        if (Xp::Instance().NetGetInterfaceIndex(p.m_Mac.data(), nullptr, nullptr, &up, &p.m_Index) != ZQAPI_OK) continue;
        if (up == p.m_Up) continue;
        p.m_Up = up;
        record.m_Category = XP_EVENT_CATEGORY_NETWORK;
        record.m_Port = p.m_Number;
        record.m_Up = up != 0 ? 1 : 0;
        type = XP_EVENT_LINK_CHANGE;
        return true;
    }
    return false;
}

ZQAPI_RESULT XpNetworkEventsPosix::WaitEvent(std::uint32_t* type, XpEventRecord* record)
{
    if (type == nullptr || record == nullptr) return ZQAPI_E_INVALID_ARG;
    if (m_socket < 0) return ZQAPI_E_NOT_INITIALIZED;
    std::memset(record, 0, sizeof *record);
    for (;;) {
        const auto lastCheck = std::chrono::steady_clock::now();
        while (!m_linkPending) {
            if (m_stop) return ZQAPI_E_CANCELLED;
            const auto left = kXpPortCheckInterval - (std::chrono::steady_clock::now() - lastCheck);
            // Rounded up: 0.4 ms left becomes a 1 ms wait, where rounding down would give 0 and
            // end the interval early.
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            if (waitMs <= 0) break;
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopEvent.Fd(), POLLIN, 0}};
            const int got = poll(fds, 2, static_cast<int>(waitMs));
            if (got < 0 && errno != EINTR) return ZQAPI_E_INTERNAL;
            // The stop event ends up here too: the loop goes round and finds m_stop.
            if (got <= 0 || (fds[0].revents & POLLIN) == 0) continue;
            const int what = Drain();
            // An address change returns first; m_linkPending outlives the call, so the next
            // WaitEvent checks the ports without waiting.
            if ((what & 2) != 0) m_linkPending = true;
            if ((what & 1) != 0) {
                record->m_Category = XP_EVENT_CATEGORY_NETWORK;
                *type = XP_EVENT_ADDRESS_CHANGE;
                return ZQAPI_OK;
            }
        }
        m_linkPending = false;
        if (CheckPorts(*type, *record)) return ZQAPI_OK;
    }
}

}  // namespace Zqapi
