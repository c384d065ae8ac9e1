// Sockets: the result of each failing call, time-outs, complete stream sends and the tagged item
// of a received datagram.

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/posix/XpSocketPosix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace XpSocketTestLocal {
namespace {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;
using Owned = std::unique_ptr<IXpSocket>;

Owned NewSocket() { return Owned(Xp::Instance().CreateSocket()); }

sockaddr_in V4(const char* ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}
const sockaddr* Sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// A TCP listener on a free loopback port.
Owned Listener(std::uint16_t& port)
{
    Owned s = NewSocket();
    EXPECT_EQ(s->CreateIpv4(SOCK_STREAM, 0), ZQAPI_OK);
    auto any = V4("127.0.0.1", 0);
    EXPECT_EQ(s->Bind(Sa(any), sizeof any), ZQAPI_OK);
    EXPECT_EQ(s->Listen(4), ZQAPI_OK);
    sockaddr_in got{};
    int len = sizeof got;
    EXPECT_EQ(s->GetSockName(reinterpret_cast<sockaddr*>(&got), &len), ZQAPI_OK);
    port = ntohs(got.sin_port);
    return s;
}

TEST(XpSocket, LifecycleAndOperationsBeforeCreate)
{
    Owned s = NewSocket();
    char buf[4];
    int len = 4;
    sockaddr_in a = V4("127.0.0.1", 0);
    int alen = sizeof a;
    std::uint32_t reserved;
    std::uint64_t va, vb;
    IXpSocket* out = nullptr;
    int arg = 0;
    const std::function<ZQAPI_RESULT()> ops[] = {
        [&] { return s->Bind(Sa(a), sizeof a); },
        [&] { return s->Listen(1); },
        [&] { return s->Accept(&out); },
        [&] { return s->Connect(Sa(a), sizeof a); },
        [&] { return s->GetSockName(reinterpret_cast<sockaddr*>(&a), &alen); },
        [&] { return s->GetSockOpt(SOL_SOCKET, SO_TYPE, &arg, &len); },
        [&] { return s->IoCtl(FIONREAD, &arg); },
        [&] { return s->RecvTimeout(buf, &len, 0, 0); },
        [&] { return s->Recv(buf, &len, 0); },
        [&] { return s->RecvTimeoutFindTag(buf, &len, 0, 0, &reserved, &va, &vb); },
        [&] { return s->RecvFromTimeout(buf, &len, 0, nullptr, nullptr, 0); },
        [&] { return s->RecvFrom(buf, &len, 0, nullptr, nullptr); },
        [&] { return s->SendTimeout(buf, 1, 0, 0); },
        [&] { return s->Send(buf, 1, 0); },
        [&] { return s->SendToTimeout(buf, 1, 0, Sa(a), sizeof a, 0); },
        [&] { return s->SendTo(buf, 1, 0, Sa(a), sizeof a); },
        [&] { return s->SetBlocking(false); },
        [&] { return s->SetSockOpt(SOL_SOCKET, SO_REUSEADDR, &arg, sizeof arg); },
    };
    for (std::size_t i = 0; i < std::size(ops); ++i) EXPECT_EQ(ops[i](), ZQAPI_E_NOT_INITIALIZED) << "operation " << i;

    ASSERT_EQ(s->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_OK);
    EXPECT_EQ(s->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_E_IN_USE);
    s->Close();
    EXPECT_EQ(s->NativeHandle(), -1);
    // A new socket after Close, of another type.
    ASSERT_EQ(s->CreateIpv4(SOCK_STREAM, 0), ZQAPI_OK);
    int type = 0;
    len = sizeof type;
    ASSERT_EQ(s->GetSockOpt(SOL_SOCKET, SO_TYPE, &type, &len), ZQAPI_OK);
    EXPECT_EQ(type, SOCK_STREAM);
    EXPECT_EQ(len, static_cast<int>(sizeof type));
}

TEST(XpSocket, FailingCallsAsTheSystemReportsThem)
{
    std::uint16_t port = 0;
    Owned listener = Listener(port);
    const auto bound = V4("127.0.0.1", port);
    const auto foreign = V4("192.0.2.1", 0);

    struct Row {
        const char* what;
        std::function<ZQAPI_RESULT()> call;
        ZQAPI_RESULT expected;
    };
    std::vector<Row> rows = {
        {"socket of an unknown type", [] { return NewSocket()->Create(AF_INET, 99, 0); }, ZQAPI_E_INVALID_ARG},
        {"stream socket over UDP", [] { return NewSocket()->Create(AF_INET, SOCK_STREAM, IPPROTO_UDP); },
         ZQAPI_E_NOT_SUPPORTED},
        {"unknown family", [] { return NewSocket()->Create(4321, SOCK_DGRAM, 0); }, ZQAPI_E_INTERNAL},
        {"bind twice",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             auto a = V4("127.0.0.1", 0);
             s->Bind(Sa(a), sizeof a);
             return s->Bind(Sa(a), sizeof a);
         },
         ZQAPI_E_IN_USE},
        {"bind a foreign address",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             return s->Bind(Sa(foreign), sizeof foreign);
         },
         ZQAPI_E_INVALID_ARG},
        {"bind a port in use",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             return s->Bind(Sa(bound), sizeof bound);
         },
         ZQAPI_E_INTERNAL},
        {"listen on a datagram socket",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             return s->Listen(1);
         },
         ZQAPI_E_INTERNAL},
        {"accept without listening",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             IXpSocket* out = nullptr;
             return s->Accept(&out);
         },
         ZQAPI_E_LISTEN},
        {"accept on a datagram socket",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             IXpSocket* out = nullptr;
             return s->Accept(&out);
         },
         ZQAPI_E_NOT_SUPPORTED},
        {"connect twice",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             s->Connect(Sa(bound), sizeof bound);
             return s->Connect(Sa(bound), sizeof bound);
         },
         ZQAPI_E_IN_USE},
        {"connect with a cut address",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             return s->Connect(Sa(bound), 4);
         },
         ZQAPI_E_NOT_SUPPORTED},
        {"connect to nobody",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             auto closed = V4("127.0.0.1", 1);
             return s->Connect(Sa(closed), sizeof closed);
         },
         ZQAPI_E_INTERNAL},
        {"unknown option read",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             int v = 0, n = sizeof v;
             return s->GetSockOpt(SOL_SOCKET, 9999, &v, &n);
         },
         ZQAPI_E_INVALID_ARG},
        {"unknown option set",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             int v = 0;
             return s->SetSockOpt(SOL_SOCKET, 9999, &v, sizeof v);
         },
         ZQAPI_E_NOT_SUPPORTED},
        {"option value too short",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             int v = 0;
             return s->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &v, 1);
         },
         ZQAPI_E_INVALID_ARG},
        {"membership on a foreign interface address",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             ip_mreq m{};
             inet_pton(AF_INET, "239.1.2.3", &m.imr_multiaddr);
             m.imr_interface = foreign.sin_addr;
             return s->SetSockOpt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
         },
         ZQAPI_E_INVALID_IP_ADDR},
        {"receive unconnected",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             char b[4];
             int n = 4;
             return s->Recv(b, &n, 0);
         },
         ZQAPI_E_NOT_ATTACHED},
        {"send unconnected",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_STREAM, 0);
             return s->Send("x", 1, 0);
         },
         ZQAPI_E_NOT_ATTACHED},
        {"broadcast without permission",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             // Loopback's own broadcast address: refused the same on a machine with no other
             // interface, where the limited broadcast has no route at all.
             auto all = V4("127.255.255.255", 9);
             return s->SendTo("x", 1, 0, Sa(all), sizeof all);
         },
         ZQAPI_E_INVALID_FLAGS},
        {"out-of-band datagram",
         [&] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             auto to = V4("127.0.0.1", 9);
             return s->SendTo("x", 1, MSG_OOB, Sa(to), sizeof to);
         },
         ZQAPI_E_NOT_SUPPORTED},
        {"control request on a bad argument",
         [] {
             Owned s = NewSocket();
             s->CreateIpv4(SOCK_DGRAM, 0);
             return s->IoCtl(FIONREAD, reinterpret_cast<int*>(8));
         },
         ZQAPI_E_INVALID_ARG},
        {"name into a short buffer",
         [&] {
             char small[4];
             int n = sizeof small;
             return listener->GetSockName(reinterpret_cast<sockaddr*>(small), &n);
         },
         ZQAPI_E_BUF_TOO_SMALL},
    };
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.expected) << row.what;

    // A non-blocking connect that has to wait is a failure of its own.
    Owned s = NewSocket();
    ASSERT_EQ(s->CreateIpv4(SOCK_STREAM, 0), ZQAPI_OK);
    ASSERT_EQ(s->SetBlocking(false), ZQAPI_OK);
    auto unroutable = V4("192.0.2.1", 80);
    const ZQAPI_RESULT r = s->Connect(Sa(unroutable), sizeof unroutable);
    if (r == ZQAPI_E_NOT_SUPPORTED || r == ZQAPI_E_INVALID_ARG)
        std::printf("no route here: the non-blocking connect is not tried (%s)\n", ZqResultToString(r));
    else
        EXPECT_EQ(r, ZQAPI_E_INTERNAL);
}

TEST(XpSocket, EveryEntryOfTheErrorTables)
{
    struct Row {
        XpSocketCall call;
        int error;
        ZQAPI_RESULT result;
    };
    const Row rows[] = {
        {XpSocketCall::Create, EINVAL, ZQAPI_E_INVALID_ARG}, {XpSocketCall::Create, EPROTOTYPE, ZQAPI_E_INVALID_ARG},
        {XpSocketCall::Create, ESOCKTNOSUPPORT, ZQAPI_E_INVALID_ARG}, {XpSocketCall::Create, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES},
        {XpSocketCall::Create, EPROTONOSUPPORT, ZQAPI_E_NOT_SUPPORTED}, {XpSocketCall::Create, EIO, ZQAPI_E_INTERNAL},
        {XpSocketCall::Bind, EACCES, ZQAPI_E_INVALID_FLAGS}, {XpSocketCall::Bind, EFAULT, ZQAPI_E_INVALID_ARG},
        {XpSocketCall::Bind, EADDRNOTAVAIL, ZQAPI_E_INVALID_ARG}, {XpSocketCall::Bind, EINVAL, ZQAPI_E_IN_USE},
        {XpSocketCall::Bind, EINPROGRESS, ZQAPI_E_IN_USE}, {XpSocketCall::Bind, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES},
        {XpSocketCall::Bind, EADDRINUSE, ZQAPI_E_INTERNAL},
        {XpSocketCall::Listen, EINVAL, ZQAPI_E_BIND}, {XpSocketCall::Listen, EADDRINUSE, ZQAPI_E_IN_USE},
        {XpSocketCall::Listen, EISCONN, ZQAPI_E_IN_USE}, {XpSocketCall::Listen, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::Listen, EMFILE, ZQAPI_E_OUT_OF_RESOURCES}, {XpSocketCall::Listen, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES},
        {XpSocketCall::Accept, EINVAL, ZQAPI_E_LISTEN}, {XpSocketCall::Accept, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::Accept, EMFILE, ZQAPI_E_OUT_OF_RESOURCES}, {XpSocketCall::Accept, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES},
        {XpSocketCall::Accept, EOPNOTSUPP, ZQAPI_E_NOT_SUPPORTED}, {XpSocketCall::Accept, ECONNABORTED, ZQAPI_E_INTERNAL},
        {XpSocketCall::Connect, EALREADY, ZQAPI_E_IN_USE}, {XpSocketCall::Connect, EADDRINUSE, ZQAPI_E_IN_USE},
        {XpSocketCall::Connect, EISCONN, ZQAPI_E_IN_USE}, {XpSocketCall::Connect, EADDRNOTAVAIL, ZQAPI_E_INVALID_ARG},
        {XpSocketCall::Connect, EFAULT, ZQAPI_E_NOT_SUPPORTED}, {XpSocketCall::Connect, EAFNOSUPPORT, ZQAPI_E_NOT_SUPPORTED},
        {XpSocketCall::Connect, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES}, {XpSocketCall::Connect, EACCES, ZQAPI_E_INVALID_FLAGS},
        {XpSocketCall::Connect, ETIMEDOUT, ZQAPI_E_TIMEOUT}, {XpSocketCall::Connect, EINPROGRESS, ZQAPI_E_INTERNAL},
        {XpSocketCall::GetSockName, EFAULT, ZQAPI_E_BUF_TOO_SMALL}, {XpSocketCall::GetSockName, EINVAL, ZQAPI_E_BIND},
        {XpSocketCall::GetSockName, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::GetSockOpt, EINVAL, ZQAPI_E_INVALID_ARG}, {XpSocketCall::GetSockOpt, ENOTCONN, ZQAPI_E_BUF_TOO_SMALL},
        {XpSocketCall::GetSockOpt, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::IoCtl, EINPROGRESS, ZQAPI_E_IN_USE}, {XpSocketCall::IoCtl, ENOTTY, ZQAPI_E_INTERNAL},
        {XpSocketCall::Recv, EINVAL, ZQAPI_E_BIND}, {XpSocketCall::Recv, ETIMEDOUT, ZQAPI_E_TIMEOUT},
        {XpSocketCall::Recv, ECONNRESET, ZQAPI_E_INTERNAL},
        {XpSocketCall::Send, EINVAL, ZQAPI_E_BIND}, {XpSocketCall::Send, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::Send, ENOBUFS, ZQAPI_E_OUT_OF_RESOURCES}, {XpSocketCall::Send, ETIMEDOUT, ZQAPI_E_TIMEOUT},
        {XpSocketCall::Send, EMSGSIZE, ZQAPI_E_INTERNAL},
        {XpSocketCall::SetSockOpt, EFAULT, ZQAPI_E_BUF_TOO_SMALL}, {XpSocketCall::SetSockOpt, EINPROGRESS, ZQAPI_E_IN_USE},
        {XpSocketCall::SetSockOpt, EADDRNOTAVAIL, ZQAPI_E_INVALID_IP_ADDR}, {XpSocketCall::SetSockOpt, EPERM, ZQAPI_E_INTERNAL},
        {XpSocketCall::Create, ENOMEM, ZQAPI_E_OUT_OF_RESOURCES}, {XpSocketCall::Create, EMFILE, ZQAPI_E_INTERNAL},
        {XpSocketCall::Create, EAFNOSUPPORT, ZQAPI_E_INTERNAL},
        {XpSocketCall::GetSockOpt, ENOPROTOOPT, ZQAPI_E_INVALID_ARG}, {XpSocketCall::GetSockName, ENOBUFS, ZQAPI_E_INTERNAL},
        {XpSocketCall::IoCtl, EFAULT, ZQAPI_E_INVALID_ARG}, {XpSocketCall::Recv, ENOTCONN, ZQAPI_E_NOT_ATTACHED},
        {XpSocketCall::Send, EACCES, ZQAPI_E_INVALID_FLAGS}, {XpSocketCall::Send, EOPNOTSUPP, ZQAPI_E_NOT_SUPPORTED},
        {XpSocketCall::Send, ENOTCONN, ZQAPI_E_NOT_ATTACHED}, {XpSocketCall::Send, EPIPE, ZQAPI_E_NOT_ATTACHED},
        {XpSocketCall::SetSockOpt, EINVAL, ZQAPI_E_INVALID_ARG}, {XpSocketCall::SetSockOpt, ENOPROTOOPT, ZQAPI_E_NOT_SUPPORTED},
        {XpSocketCall::SetSockOpt, ENODEV, ZQAPI_E_INVALID_IP_ADDR},
    };
    for (const Row& row : rows)
        EXPECT_EQ(XpSocketMapError(row.call, row.error), row.result)
            << static_cast<int>(row.call) << " errno " << row.error;
}

TEST(XpSocket, ReceiveAndSendWithTimeOuts)
{
    Owned rx = NewSocket();
    ASSERT_EQ(rx->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_OK);
    auto any = V4("127.0.0.1", 0);
    ASSERT_EQ(rx->Bind(Sa(any), sizeof any), ZQAPI_OK);
    sockaddr_in at{};
    int alen = sizeof at;
    ASSERT_EQ(rx->GetSockName(reinterpret_cast<sockaddr*>(&at), &alen), ZQAPI_OK);
    // The length passed in stays as it was.
    EXPECT_EQ(alen, static_cast<int>(sizeof at));

    char buf[64];
    int len = sizeof buf;
    auto t0 = Clock::now();
    ASSERT_EQ(rx->RecvTimeout(buf, &len, 0, 50), ZQAPI_OK);
    EXPECT_EQ(len, 0);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(49));

    Owned tx = NewSocket();
    ASSERT_EQ(tx->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_OK);
    ASSERT_EQ(tx->SendToTimeout("hello", 5, 0, Sa(at), sizeof at, 100), ZQAPI_OK);
    sockaddr_in from{};
    int flen = sizeof from;
    len = sizeof buf;
    ASSERT_EQ(rx->RecvFromTimeout(buf, &len, 0, reinterpret_cast<sockaddr*>(&from), &flen, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(len)), "hello");
    EXPECT_EQ(flen, static_cast<int>(sizeof from));
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // A stream whose peer reads nothing fills up: the timed send gives up.
    std::uint16_t port = 0;
    Owned listener = Listener(port);
    Owned client = NewSocket();
    ASSERT_EQ(client->CreateIpv4(SOCK_STREAM, 0), ZQAPI_OK);
    int small = 4096;
    ASSERT_EQ(client->SetSockOpt(SOL_SOCKET, SO_SNDBUF, &small, sizeof small), ZQAPI_OK);
    auto to = V4("127.0.0.1", port);
    ASSERT_EQ(client->Connect(Sa(to), sizeof to), ZQAPI_OK);
    IXpSocket* acceptedRaw = nullptr;
    ASSERT_EQ(listener->Accept(&acceptedRaw), ZQAPI_OK);
    Owned accepted(acceptedRaw);
    std::vector<char> block(1 << 16, 'z');
    ZQAPI_RESULT r = ZQAPI_OK;
    for (int i = 0; i < 1000 && r == ZQAPI_OK; ++i) r = client->SendTimeout(block.data(), static_cast<int>(block.size()), 0, 20);
    EXPECT_EQ(r, ZQAPI_E_TIMEOUT);
}

// A stream send larger than the socket's buffer arrives whole: no send stops at what one call
// took.
TEST(XpSocket, AStreamSendIsCompleteOrAFailure)
{
    std::uint16_t port = 0;
    Owned listener = Listener(port);
    Owned client = NewSocket();
    ASSERT_EQ(client->CreateIpv4(SOCK_STREAM, 0), ZQAPI_OK);
    int small = 4096;
    ASSERT_EQ(client->SetSockOpt(SOL_SOCKET, SO_SNDBUF, &small, sizeof small), ZQAPI_OK);
    auto to = V4("127.0.0.1", port);
    ASSERT_EQ(client->Connect(Sa(to), sizeof to), ZQAPI_OK);
    IXpSocket* acceptedRaw = nullptr;
    ASSERT_EQ(listener->Accept(&acceptedRaw), ZQAPI_OK);
    Owned accepted(acceptedRaw);
    std::vector<std::uint8_t> data(1024 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 16));
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::vector<std::uint8_t> chunk(8192);
        while (got.size() < data.size()) {
            int n = static_cast<int>(chunk.size());
            if (accepted->RecvTimeout(chunk.data(), &n, 0, 2000) != ZQAPI_OK || n == 0) break;
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
    });
    const int half = static_cast<int>(data.size() / 2);
    EXPECT_EQ(client->Send(data.data(), half, 0), ZQAPI_OK);
    EXPECT_EQ(client->SendTimeout(data.data() + half, static_cast<int>(data.size()) - half, 0, 5000), ZQAPI_OK);
    reader.join();
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes arrived";
}

std::vector<std::uint8_t> TaggedDatagram(std::size_t headerLength, std::uint16_t type, bool withPrefix,
                                         std::uint16_t claimedLength = 0)
{
    std::vector<std::uint8_t> p(headerLength, 0);
    p[2] = static_cast<std::uint8_t>(headerLength >> 8);
    p[3] = static_cast<std::uint8_t>(headerLength);
    // A filler item first.
    const std::uint8_t filler[] = {0x00, 0x01, 0x00, 0x02, 0xAB, 0xCD};
    p.insert(p.end(), std::begin(filler), std::end(filler));
    std::vector<std::uint8_t> value(22);
    if (withPrefix) std::memcpy(value.data(), XP_TAG_PREFIX, 6);
    for (int i = 0; i < 16; ++i) value[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x10 + i);
    const std::uint16_t l = claimedLength != 0 ? claimedLength : static_cast<std::uint16_t>(value.size());
    const std::uint8_t head[] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                                 static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l)};
    p.insert(p.end(), std::begin(head), std::end(head));
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

TEST(XpSocket, TheTaggedItemOfADatagram)
{
    std::uint64_t expectedB = 0, expectedA = 0;
    const std::uint8_t b[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    const std::uint8_t a[8] = {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    std::memcpy(&expectedB, b, 8);
    std::memcpy(&expectedA, a, 8);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool found;
    };
    const Row rows[] = {
        {"after a header of 8 and a filler", TaggedDatagram(8, 3, true), true},
        {"after a header of 12", TaggedDatagram(12, 3, true), true},
        {"another type", TaggedDatagram(8, 4, true), false},
        {"another prefix", TaggedDatagram(8, 3, false), false},
        {"an item longer than the datagram", TaggedDatagram(8, 3, true, 400), false},
        {"a header longer than the datagram", TaggedDatagram(0x7FFF, 3, true), true},
    };
    for (const Row& row : rows) {
        // Exactly the datagram's bytes on the heap, so that a read past it is seen.
        std::vector<std::uint8_t> exact = row.packet;
        if (std::string(row.what).find("header longer") != std::string::npos) {
            exact.resize(40);
            exact[2] = 0x7F;
            exact[3] = 0xFF;
        }
        std::uint64_t va = 1, vb = 1;
        XpFindTaggedItem(exact.data(), exact.size(), va, vb);
        const bool expectFound = row.found && exact.size() == row.packet.size();
        EXPECT_EQ(va, expectFound ? expectedA : 0u) << row.what;
        EXPECT_EQ(vb, expectFound ? expectedB : 0u) << row.what;
    }

    // Through a socket, the buffer holding just the datagram.
    Owned rx = NewSocket();
    ASSERT_EQ(rx->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_OK);
    auto any = V4("127.0.0.1", 0);
    ASSERT_EQ(rx->Bind(Sa(any), sizeof any), ZQAPI_OK);
    sockaddr_in at{};
    int alen = sizeof at;
    ASSERT_EQ(rx->GetSockName(reinterpret_cast<sockaddr*>(&at), &alen), ZQAPI_OK);
    Owned tx = NewSocket();
    ASSERT_EQ(tx->CreateIpv4(SOCK_DGRAM, 0), ZQAPI_OK);
    for (bool withItem : {true, false}) {
        const auto packet = TaggedDatagram(8, withItem ? 3 : 5, true);
        ASSERT_EQ(tx->SendTo(packet.data(), static_cast<int>(packet.size()), 0, Sa(at), sizeof at), ZQAPI_OK);
        std::vector<std::uint8_t> buf(packet.size());
        int len = static_cast<int>(buf.size());
        std::uint32_t reserved = 7;
        std::uint64_t va = 7, vb = 7;
        ASSERT_EQ(rx->RecvTimeoutFindTag(buf.data(), &len, 0, 1000, &reserved, &va, &vb), ZQAPI_OK);
        EXPECT_EQ(len, static_cast<int>(packet.size()));
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(va, withItem ? expectedA : 0u);
        EXPECT_EQ(vb, withItem ? expectedB : 0u);
    }
}

}  // namespace
}  // namespace XpSocketTestLocal
