#pragma once
// Sockets on Linux: the errors of each call translated by its own table. A socket bound to a
// simulated card adapter's address is bound in name only and refuses to connect or send; an IPv4
// multicast membership on such an adapter is recorded, not joined (XpSimAdapters.h).

#include "Zqapi/os/IXpSocket.h"

namespace Zqapi {

enum class XpSocketCall { Create, Bind, Listen, Accept, Connect, GetSockName, GetSockOpt, IoCtl, Recv, Send, SetSockOpt };

// The result of a failed call from its errno value.
ZQAPI_RESULT XpSocketMapError(XpSocketCall call, int error) noexcept;

class XpSocketPosix final : public IXpSocket {
public:
    XpSocketPosix() = default;
    // An object over an accepted socket; CreateIpv4(0, 0) completes it.
    explicit XpSocketPosix(int fd) : m_fd(fd) {}
    ~XpSocketPosix() override { Close(); }

    ZQAPI_RESULT Create(int family, int type, int protocol) override;
    ZQAPI_RESULT CreateIpv4(int type, int protocol) override;
    void Close() override;
    ZQAPI_RESULT Bind(const sockaddr* address, int length) override;
    ZQAPI_RESULT Listen(int backlog) override;
    ZQAPI_RESULT Accept(IXpSocket** socketOut) override;
    ZQAPI_RESULT Connect(const sockaddr* address, int length) override;
    ZQAPI_RESULT GetSockName(sockaddr* address, int* length) override;
    ZQAPI_RESULT GetSockOpt(int level, int name, void* value, int* length) override;
    ZQAPI_RESULT IoCtl(unsigned long command, int* argument) override;
    ZQAPI_RESULT RecvTimeout(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT Recv(void* buffer, int* length, int flags) override;
    ZQAPI_RESULT RecvTimeoutFindTag(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs, std::uint32_t* reserved,
                                    std::uint64_t* valueA, std::uint64_t* valueB) override;
    ZQAPI_RESULT RecvFromTimeout(void* buffer, int* length, int flags, sockaddr* address, int* addressLength,
                                 XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT RecvFrom(void* buffer, int* length, int flags, sockaddr* address, int* addressLength) override;
    ZQAPI_RESULT SendTimeout(const void* data, int length, int flags, XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT Send(const void* data, int length, int flags) override;
    ZQAPI_RESULT SendToTimeout(const void* data, int length, int flags, const sockaddr* address, int addressLength,
                               XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT SendTo(const void* data, int length, int flags, const sockaddr* address, int addressLength) override;
    ZQAPI_RESULT SetBlocking(bool blocking) override;
    ZQAPI_RESULT SetSockOpt(int level, int name, const void* value, int length) override;
    int NativeHandle() const override { return m_fd; }

private:
    // 1 ready, 0 timed out, -1 failed (errno set).
    int WaitReady(short events, XpTimeoutMs timeoutMs);
    // With `timed`, waits for room up to timeoutMs (negative: no limit) and never blocks in the
    // send itself.
    ZQAPI_RESULT SendAll(const void* data, int length, int flags, const sockaddr* address, int addressLength,
                         bool timed, XpTimeoutMs timeoutMs);

    bool m_created = false;
    bool m_onSimulatedAdapter = false;  // bound to a simulated adapter's address
    int m_fd = -1;
};

}  // namespace Zqapi
