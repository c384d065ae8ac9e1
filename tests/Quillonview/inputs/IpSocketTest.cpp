/*
 * Checks the socket wrapper against real loopback UDP traffic, together with the error texts it
 * logs. System errno values are first turned into WSA numbers, which then select a text; a failed
 * call is reported as the call's name followed by that text. The socket never waits for data:
 * receiving on an empty queue succeeds with a size of 0.
 */
#include "Quillonview/inputs/IpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace IpSocketTestLocal {

namespace {

TEST(WsaErrorText, KnownRowsAndGaps)
{
    struct Case { int code; const char* text; };
    // A code with a row yields its name in brackets and a sentence; a code without one, negative
    // ones included, comes back as its decimal digits.
    const Case cases[] = {
        {10022, "(WSAEINVAL) An invalid argument was supplied."},
        {10035, "(WSAEWOULDBLOCK) A non-blocking socket operation could not be completed immediately."},
        {10040, "(WSAEMSGSIZE) A message sent on a datagram socket was larger than the internal message buffer or "
                "some other network limit, or the buffer used to receive a datagram into was smaller than the "
                "datagram itself."},
        {10054, "(WSAECONNRESET) An existing connection was forcibly closed by the remote host."},
        {10060, "(WSAETIMEDOUT) A connection attempt failed because the connected party did not properly respond "
                "after a period of time, or established connection failed because connected host has failed to "
                "respond."},
        {10093, "(WSANOTINITIALISED) Either the application has not called WSAStartup, or WSAStartup failed."},
        {11024, "(WSA_QOS_EUNKOWNPSOBJ) An unrecognized object was found in the QOS provider-specific buffer."},
        {10001, "10001"},
        {10005, "10005"},
        {-3, "-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WsaErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(SocketErrorText("bind", 10048),
              "bind: (WSAEADDRINUSE) Only one usage of each socket address (protocol/network address/port) is "
              "normally permitted.");
}

TEST(WsaErrorText, ErrnoKeepsTheSocketLibraryNumbers)
{
    EXPECT_EQ(WsaErrorFromErrno(EADDRINUSE), 10048);
    EXPECT_EQ(WsaErrorFromErrno(EWOULDBLOCK), 10035);
    EXPECT_EQ(WsaErrorFromErrno(ECONNREFUSED), 10061);
    // An errno value without a WSA counterpart passes through unchanged.
    EXPECT_EQ(WsaErrorFromErrno(ENOENT), ENOENT);
}

TEST(IpSocket, OpenReceiveClose)
{
    IpSocket s;
    std::uint8_t buf[64];
    // The size goes in as the buffer's capacity and comes out as the number of bytes received, so
    // it has to be set again before each call.
    std::size_t size = sizeof buf;
    EXPECT_FALSE(s.ReceiveFrom(buf, size, nullptr, nullptr));  // closed: false, nothing logged

    ASSERT_TRUE(s.Open(IpSocket::kTypeDatagram, IPPROTO_UDP));
    EXPECT_FALSE(s.Open(IpSocket::kTypeDatagram, IPPROTO_UDP));  // already open
    const int handle = s.Handle();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one; getsockname then writes it into addr,
    // where sendto needs it.
    ASSERT_EQ(::bind(s.Handle(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(s.Handle(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

    size = sizeof buf;
    EXPECT_TRUE(s.ReceiveFrom(buf, size, nullptr, nullptr));
    EXPECT_EQ(size, 0u);  // nothing queued: success, no wait

    const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(tx, 0);
    ASSERT_EQ(::sendto(tx, "hello", 5, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 5);
    ::close(tx);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    size = 0;
    // Receiving returns at once, so the test polls, pausing 1 ms after each empty try, for at most
    // 200 tries. A size of 0 means that nothing has arrived yet.
    for (int i = 0; i < 200 && size == 0; ++i) {
        size = sizeof buf;
        ASSERT_TRUE(s.ReceiveFrom(buf, size, reinterpret_cast<sockaddr*>(&from), &fromLen));
        if (size == 0)
            ::usleep(1000);
    }
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(s.Handle(), handle);

    s.Close();
    s.Close();  // harmless
    EXPECT_FALSE(s.IsOpen());
    // A closed socket refuses options; handle merely serves as some readable int to pass.
    EXPECT_FALSE(s.SetOption(SOL_SOCKET, SO_REUSEADDR, &handle, sizeof handle));
}

TEST(IpSocket, FailedOptionIsLoggedWithItsText)
{
    IpSocket s;
    ASSERT_TRUE(s.Open(IpSocket::kTypeDatagram, IPPROTO_UDP));
    // Capturing starts after Open, so the comparison below covers exactly what the failing
    // SetOption prints, including the newline.
    testing::internal::CaptureStdout();
    const int v = 1;
    // The system knows no socket-level option 0x7FFF and answers ENOPROTOOPT, which becomes the
    // WSAENOPROTOOPT text.
    EXPECT_FALSE(s.SetOption(SOL_SOCKET, 0x7FFF, &v, sizeof v));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "setsockopt: (WSAENOPROTOOPT) An unknown, invalid, or unsupported option or level was specified "
                   "in a getsockopt or setsockopt call.\n");
}

}  // namespace

}  // namespace IpSocketTestLocal
