#pragma once
// One IPv4 socket of the operating system: open a datagram or raw socket, set options, receive
// one datagram without blocking, close. Every failed call writes one line, the call's name and
// the error's text, to standard output; nothing reaches the user interface. Errors keep the
// socket-library numbers (WSAE...) the logs have always shown; errno values are mapped to them.
//
// The owner serialises all calls; the class has no lock.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

class IpSocket {
public:
    static constexpr int kTypeDatagram = 2;  // SOCK_DGRAM
    static constexpr int kTypeRaw = 3;       // SOCK_RAW

    IpSocket() = default;
    ~IpSocket() { Close(); }
    IpSocket(const IpSocket&) = delete;
    IpSocket& operator=(const IpSocket&) = delete;

    // False, with nothing logged, when already open.
    bool Open(int type, int protocol);
    bool SetOption(int level, int option, const void* value, socklen_t length);
    // size: capacity in, bytes received out. Never waits: nothing queued is success with size 0.
    bool ReceiveFrom(void* buffer, std::size_t& size, sockaddr* sender, socklen_t* senderLength);
    // Takes up to `count` waiting datagrams with one call, without waiting: the number taken
    // (their lengths in the messages), 0 when none waits, -1 on an error (logged).
    int ReceiveBatch(mmsghdr* messages, unsigned count);
    void Close();
    // How full the socket's receive queue is: the memory its waiting datagrams take against the
    // limit above which the system drops them, from 0 to 1; negative when the system does not tell.
    double ReceiveQueueFill() const;

    bool IsOpen() const { return m_open; }
    int Type() const { return m_type; }
    int Handle() const { return m_handle; }

private:
    void LogLastError(const char* operation, int err) const;

    int m_handle = -1;
    bool m_open = false;
    int m_type = 0;
};

// "(NAME) description" for the socket-library error numbers; other numbers as decimal text.
std::string WsaErrorText(int code);
// operation + ": " + WsaErrorText(code).
std::string SocketErrorText(const char* operation, int code);
// The socket-library number of an errno value of a socket call; unmapped values are returned as they are.
int WsaErrorFromErrno(int err);
