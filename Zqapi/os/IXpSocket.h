#pragma once
// ZQAPI's socket: the system's sockets with every error as a result code, and receives and sends
// with a time-out. Addresses are the system's socket addresses; lengths are in bytes.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/os/XpTimeout.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

struct sockaddr;

namespace Zqapi {

class IXpSocket : public IInterface {
public:
    // ZQAPI_E_IN_USE when created; ZQAPI_E_INVALID_ARG for a type or protocol the family does
    // not take, ZQAPI_E_NOT_SUPPORTED for a protocol or family the system lacks.
    virtual ZQAPI_RESULT Create(int family, int type, int protocol) = 0;
    virtual ZQAPI_RESULT CreateIpv4(int type, int protocol) = 0;
    virtual void Close() = 0;

    // Every operation below gives ZQAPI_E_NOT_INITIALIZED before Create.
    virtual ZQAPI_RESULT Bind(const sockaddr* address, int length) = 0;
    virtual ZQAPI_RESULT Listen(int backlog) = 0;
    // The accepted socket as a new object of the caller's.
    virtual ZQAPI_RESULT Accept(IXpSocket** socketOut) = 0;
    virtual ZQAPI_RESULT Connect(const sockaddr* address, int length) = 0;
    virtual ZQAPI_RESULT GetSockName(sockaddr* address, int* length) = 0;
    virtual ZQAPI_RESULT GetSockOpt(int level, int name, void* value, int* length) = 0;
    virtual ZQAPI_RESULT IoCtl(unsigned long command, int* argument) = 0;
    // Waits up to timeoutMs (negative: no limit) for something to read: ZQAPI_OK with *length 0
    // when nothing came, else as Recv.
    virtual ZQAPI_RESULT RecvTimeout(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs) = 0;
    // Receives at most *length bytes; *length receives the count.
    virtual ZQAPI_RESULT Recv(void* buffer, int* length, int flags) = 0;
    // As RecvTimeout, then looks in the datagram for the maker's tagged item and stores its two
    // values (0 when there is none; the result is ZQAPI_OK either way).
    virtual ZQAPI_RESULT RecvTimeoutFindTag(void* buffer, int* length, int flags, XpTimeoutMs timeoutMs,
                                            std::uint32_t* reserved, std::uint64_t* valueA, std::uint64_t* valueB) = 0;
    virtual ZQAPI_RESULT RecvFromTimeout(void* buffer, int* length, int flags, sockaddr* address, int* addressLength,
                                         XpTimeoutMs timeoutMs) = 0;
    virtual ZQAPI_RESULT RecvFrom(void* buffer, int* length, int flags, sockaddr* address, int* addressLength) = 0;
    // ZQAPI_E_TIMEOUT when the data could not all be sent in time.
    virtual ZQAPI_RESULT SendTimeout(const void* data, int length, int flags, XpTimeoutMs timeoutMs) = 0;
    // On a stream socket a send goes on until every byte is sent; one that stops early is a
    // failure, never a success.
    virtual ZQAPI_RESULT Send(const void* data, int length, int flags) = 0;
    virtual ZQAPI_RESULT SendToTimeout(const void* data, int length, int flags, const sockaddr* address,
                                       int addressLength, XpTimeoutMs timeoutMs) = 0;
    virtual ZQAPI_RESULT SendTo(const void* data, int length, int flags, const sockaddr* address, int addressLength) = 0;
    virtual ZQAPI_RESULT SetBlocking(bool blocking) = 0;
    // ZQAPI_E_INVALID_IP_ADDR for a multicast membership on an interface address that is not
    // local.
    virtual ZQAPI_RESULT SetSockOpt(int level, int name, const void* value, int length) = 0;
    // The descriptor (-1 when none), for waits that take sockets and events together.
    virtual int NativeHandle() const = 0;
};

// The first bytes of the value of the maker's tagged item in a received datagram: its
// organisationally unique identifier (a locally administered one of ours) and 02 00 00.
inline constexpr std::uint8_t XP_TAG_PREFIX[6] = {0x02, 0x5A, 0x51, 0x02, 0x00, 0x00};

// The tagged-item search of RecvTimeoutFindTag over a datagram already received; items that do
// not fit in the datagram end the search.
void XpFindTaggedItem(const std::uint8_t* packet, std::size_t length, std::uint64_t& valueA, std::uint64_t& valueB);

}  // namespace Zqapi
