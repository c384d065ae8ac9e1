// The host adapters of simulated function-block cards: which ports of a catalogue get one and
// with what address, what the adapter queries answer for them, that they come and go with their
// card, and that nothing of theirs reaches the kernel: a socket bound to one sends nothing, a
// membership on one is recorded and never joined.

#include "Zqapi/os/posix/XpNetworkPosix.h"
#include "Zqapi/os/posix/XpSimAdapters.h"
#include "Zqapi/os/posix/XpSocketPosix.h"
#include "Zqapi/public/ZqUtilities.h"
#include "platform/devices/SimCatalogue.h"

#include "Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace XpSimAdaptersTestLocal {
namespace {

using namespace Zqapi;
using Platform::Devices::SimDevices;

const std::string kCapture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";

// Card A: a playing port with the default address, a playing port with its own address and its
// link down, a port without a capture, a playing port without a MAC. Card B (absent) and C each
// with one playing port; D is a classic card.
std::string Catalogue()
{
    const std::string pcap = "<input pcap=\"" + kCapture + "\" loop=\"1\"/>";
    return R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
      <device family="pcie" type="2191" serial="2191000001" blocks="1">
        <port caps="52 63 77 94" mac="02:00:5e:aa:00:01">)" + pcap + R"(</port>
        <port caps="52 63 77 94" mac="02:00:5e:aa:00:02">)" + pcap +
           R"(<network link="down" address="192.168.77.5/26"/></port>
        <port caps="52 63 77 94" mac="02:00:5e:aa:00:03"/>
        <port caps="52 63 77 94">)" + pcap + R"(</port>
      </device>
      <device family="pcie" type="2191" serial="2191000002" blocks="1" present="false">
        <port caps="52 63 77 94" mac="02:00:5e:aa:00:05">)" + pcap + R"(</port>
      </device>
      <device family="pcie" type="2191" serial="2191000003" blocks="1">
        <port caps="52 63 77 94" mac="02:00:5e:aa:00:06">)" + pcap + R"(</port>
      </device>
      <device family="pcie" type="2160" serial="2160000004">
        <port caps="52 94" mac="02:00:5e:aa:00:07">)" + pcap + R"(</port>
      </device></catalogue>)";
}

void Install(const std::string& text)
{
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, c, error)) << error;
    SimDevices::Instance().Install(c);
}

std::vector<std::uint8_t> Mac(std::uint8_t last) { return {0x02, 0x00, 0x5e, 0xaa, 0x00, last}; }

std::string Text(const std::uint8_t* v4)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, v4, buf, sizeof buf);
    return buf;
}

std::vector<std::uint8_t> V4(const char* text)
{
    std::vector<std::uint8_t> out(4);
    inet_pton(AF_INET, text, out.data());
    return out;
}

TEST(XpSimAdapters, OneForEachPlayingPortWithAMac)
{
    Install(Catalogue());
    XpNetworkPosix net;
    struct Case {
        std::uint8_t mac;
        ZQAPI_RESULT result;
        const char* address;
        const char* mask;
        int up;  // GetLinkStatus
    };
    const Case cases[] = {
        {1, ZQAPI_OK, "10.211.1.1", "255.255.255.0", 1},
        {2, ZQAPI_OK, "192.168.77.5", "255.255.255.192", 0},
        {3, ZQAPI_E_NW_DRIVER, "", "", -1},  // no capture
        {5, ZQAPI_E_NW_DRIVER, "", "", -1},  // its card is absent
        {6, ZQAPI_OK, "10.211.4.1", "255.255.255.0", 1},  // the fourth such port of the catalogue
        {7, ZQAPI_E_NW_DRIVER, "", "", -1},  // a classic card's port has its host interface or none
    };
    std::vector<std::uint32_t> indexes;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mac));
        const std::vector<std::uint8_t> mac = Mac(c.mac);
        std::uint8_t address[16] = {}, mask[16] = {}, gateway[16] = {1};
        std::uint32_t index = 0;
        ASSERT_EQ(net.GetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV4, address, mask, gateway, &index), c.result);
        int up = -1;
        std::uint32_t found = 0;
        if (c.result != ZQAPI_OK) {
            EXPECT_EQ(net.GetLinkStatus(mac.data(), nullptr, nullptr, &up), ZQAPI_E_INTERNAL);
            EXPECT_EQ(net.GetInterfaceIndex(mac.data(), nullptr, nullptr, &up, &found), ZQAPI_E_INTERNAL);
            continue;
        }
        EXPECT_EQ(Text(address), c.address);
        EXPECT_EQ(Text(mask), c.mask);
        EXPECT_EQ(Text(gateway), "0.0.0.0");
        EXPECT_GT(index, kXpSimAdapterIndexBase);
        indexes.push_back(index);
        EXPECT_EQ(net.GetLinkStatus(mac.data(), nullptr, nullptr, &up), ZQAPI_OK);
        EXPECT_EQ(up, c.up);
        // Switched on whatever its link.
        EXPECT_EQ(net.GetInterfaceIndex(mac.data(), nullptr, nullptr, &up, &found), ZQAPI_OK);
        EXPECT_EQ(found, index);
        EXPECT_EQ(up, 1);
        EXPECT_EQ(net.IsLocalAddress(false, mac.data(), nullptr, address), ZQAPI_OK);
        EXPECT_EQ(net.IsLocalAddress(false, mac.data(), nullptr, V4("10.211.9.9").data()), ZQAPI_E_INVALID_IP_ADDR);
        // No IPv6 address, no VLAN, no route, no neighbour.
        for (int kind : {XP_ADDR_IPV6_LINK_LOCAL, XP_ADDR_IPV6_UNIQUE_LOCAL})
            EXPECT_EQ(net.GetAdapterAddress(mac.data(), nullptr, kind, address, nullptr, nullptr, &found),
                      ZQAPI_E_NO_ADAPTER_IP_ADDR);
        const std::int32_t vlan = 7;
        EXPECT_EQ(net.GetAdapterAddress(mac.data(), &vlan, XP_ADDR_IPV4, address, nullptr, nullptr, &found),
                  ZQAPI_E_NWAP_DRIVER);
        std::uint8_t hop[16] = {};
        EXPECT_EQ(net.GetBestRoute(index, false, nullptr, nullptr, V4("10.211.1.2").data(), hop), ZQAPI_E_NOT_FOUND);
        std::uint8_t neighbour[6] = {};
        EXPECT_EQ(net.ResolveMacAddress(address, V4("10.211.1.2").data(), false, index, neighbour),
                  ZQAPI_E_DST_MAC_ADDR);
    }
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_NE(indexes[0], indexes[1]);
    EXPECT_NE(indexes[1], indexes[2]);

    // Listed among the adapters (each its own subnet), not among the addresses that look for
    // network devices or make local network-card ports.
    XpAdapterRecord records[64];
    int count = 0;
    ASSERT_EQ(net.GetAdapterList(64, &count, records), ZQAPI_OK);
    int listed = 0;
    for (int i = 0; i < count; ++i)
        if (std::memcmp(records[i].m_HwAddress, Mac(1).data(), 6) == 0) {
            ++listed;
            EXPECT_EQ(Text(records[i].m_Ipv4), "10.211.1.1");
            EXPECT_EQ(records[i].m_InterfaceIndex, indexes[0]);
            EXPECT_EQ(records[i].m_NameHash, HashStringDjb2("zqsim0"));
        }
    EXPECT_EQ(listed, 1);
    XpIpv4Address addresses[256];
    ASSERT_EQ(net.GetIpv4Addresses(256, &count, addresses), ZQAPI_OK);
    for (int i = 0; i < count; ++i) EXPECT_NE(std::memcmp(addresses[i].m_Mac, Mac(1).data(), 5), 0) << i;

    // The adapters come and go with their card.
    std::uint8_t address[4] = {};
    std::uint32_t index = 0;
    ASSERT_TRUE(SimDevices::Instance().Remove(2191000001));
    EXPECT_EQ(net.GetAdapterAddress(Mac(1).data(), nullptr, XP_ADDR_IPV4, address, nullptr, nullptr, &index),
              ZQAPI_E_NW_DRIVER);
    EXPECT_EQ(net.GetAdapterAddress(Mac(6).data(), nullptr, XP_ADDR_IPV4, address, nullptr, nullptr, &index), ZQAPI_OK);
    EXPECT_EQ(Text(address), "10.211.4.1");
    ASSERT_TRUE(SimDevices::Instance().Arrive(2191000002));
    EXPECT_EQ(net.GetAdapterAddress(Mac(5).data(), nullptr, XP_ADDR_IPV4, address, nullptr, nullptr, &index), ZQAPI_OK);
    EXPECT_EQ(Text(address), "10.211.3.1");
    SimDevices::Instance().Clear();
    EXPECT_EQ(net.GetAdapterAddress(Mac(6).data(), nullptr, XP_ADDR_IPV4, address, nullptr, nullptr, &index),
              ZQAPI_E_NW_DRIVER);
    EXPECT_FALSE(XpIsSimulatedAddress(V4("10.211.4.1").data()));
}

TEST(XpSimAdapters, HostAddressesTheCatalogueRefuses)
{
    for (const char* address : {"300.1.1.1", "10.1.1.1/33", "10.1.1.1/0", "0.0.0.0/8", "card", "10.1.1.1/x"}) {
        SCOPED_TRACE(address);
        Platform::Devices::SimCatalogue c;
        std::string error;
        EXPECT_FALSE(Platform::Devices::ParseSimCatalogue(
            std::string(R"(<catalogue><device family="pcie" type="2191" serial="1" blocks="1">
                <port caps="94" mac="02:00:5e:aa:00:01"><network address=")") + address +
                R"("/></port></device></catalogue>)",
            c, error));
        EXPECT_EQ(error, "device 1: port 1: a host address is A.B.C.D or A.B.C.D/N, N 1 to 32");
    }
}

// Whether a datagram waits on the socket within 300 ms.
bool Arrives(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 300) == 1;
}

TEST(XpSimAdapters, SocketsSendNothingAndJoinNothingInTheKernel)
{
    Install(Catalogue());
    // A receiver on loopback that a datagram sent from the adapter's address would reach.
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t length = sizeof to;
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length), 0);

    {
        XpSocketPosix s;
        ASSERT_EQ(s.Create(AF_INET, SOCK_DGRAM, 0), ZQAPI_OK);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "10.211.1.1", &local.sin_addr);
        ASSERT_EQ(s.Bind(reinterpret_cast<sockaddr*>(&local), sizeof local), ZQAPI_OK);
        EXPECT_EQ(s.SendTo("x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(s.SendToTimeout("x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to, 100), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(s.Connect(reinterpret_cast<sockaddr*>(&to), sizeof to), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(s.Send("x", 1, 0), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_FALSE(Arrives(receiver));
        // As a multicast interface it is refused: nothing could leave through it.
        in_addr outgoing = local.sin_addr;
        EXPECT_NE(s.SetSockOpt(IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing), ZQAPI_OK);
    }
    // An address no adapter has stays refused, as before.
    {
        XpSocketPosix s;
        ASSERT_EQ(s.Create(AF_INET, SOCK_DGRAM, 0), ZQAPI_OK);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "10.211.2.1", &local.sin_addr);
        EXPECT_EQ(s.Bind(reinterpret_cast<sockaddr*>(&local), sizeof local), ZQAPI_E_INVALID_ARG);
    }

    // Memberships on the adapter, by its address and by its index: recorded on the socket, never
    // in the kernel's table; a second join or a drop of none fails, closing drops them.
    const std::uint32_t index = XpSimulatedAdapterOf(V4("10.211.1.1").data(), 0);
    ASSERT_GT(index, kXpSimAdapterIndexBase);
    {
        XpSocketPosix s;
        ASSERT_EQ(s.Create(AF_INET, SOCK_DGRAM, 0), ZQAPI_OK);
        ip_mreq any{};
        inet_pton(AF_INET, "239.31.114.5", &any.imr_multiaddr);
        inet_pton(AF_INET, "10.211.1.1", &any.imr_interface);
        ASSERT_EQ(s.SetSockOpt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &any, sizeof any), ZQAPI_OK);
        EXPECT_NE(s.SetSockOpt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &any, sizeof any), ZQAPI_OK);
        ip_mreq_source one{};
        inet_pton(AF_INET, "239.31.114.6", &one.imr_multiaddr);
        inet_pton(AF_INET, "10.211.1.1", &one.imr_interface);
        inet_pton(AF_INET, "192.168.61.114", &one.imr_sourceaddr);
        ASSERT_EQ(s.SetSockOpt(IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &one, sizeof one), ZQAPI_OK);
        ip_mreqn byIndex{};
        inet_pton(AF_INET, "239.31.114.7", &byIndex.imr_multiaddr);
        byIndex.imr_ifindex = static_cast<int>(index);
        ASSERT_EQ(s.SetSockOpt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &byIndex, sizeof byIndex), ZQAPI_OK);
        const std::vector<XpSimMembership> held = XpSimMemberships();
        ASSERT_EQ(held.size(), 3u);
        EXPECT_EQ(held[0], (XpSimMembership{&s, index, {239, 31, 114, 5}, {0, 0, 0, 0}}));
        EXPECT_EQ(held[1], (XpSimMembership{&s, index, {239, 31, 114, 6}, {192, 168, 61, 114}}));
        EXPECT_EQ(held[2], (XpSimMembership{&s, index, {239, 31, 114, 7}, {0, 0, 0, 0}}));
        const std::string igmp = ZqapiNetTest::Capture("cat /proc/net/igmp");
        for (const char* group : {"05721FEF", "06721FEF", "07721FEF"}) EXPECT_EQ(igmp.find(group), std::string::npos);
        ASSERT_EQ(s.SetSockOpt(IPPROTO_IP, IP_DROP_MEMBERSHIP, &any, sizeof any), ZQAPI_OK);
        EXPECT_NE(s.SetSockOpt(IPPROTO_IP, IP_DROP_MEMBERSHIP, &any, sizeof any), ZQAPI_OK);
        ASSERT_EQ(s.SetSockOpt(IPPROTO_IP, IP_DROP_SOURCE_MEMBERSHIP, &one, sizeof one), ZQAPI_OK);
        EXPECT_EQ(XpSimMemberships().size(), 1u);
        // Another adapter's address names no simulated one: the kernel's answer stands.
        inet_pton(AF_INET, "10.211.2.1", &any.imr_interface);
        EXPECT_EQ(s.SetSockOpt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &any, sizeof any), ZQAPI_E_INVALID_IP_ADDR);
    }
    EXPECT_TRUE(XpSimMemberships().empty());
    close(receiver);
    SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace XpSimAdaptersTestLocal
