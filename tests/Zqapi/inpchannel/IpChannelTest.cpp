// The input channel of a card's IP port: the FIFO's sizing as a table, and, in a network
// namespace of the test's own with a veth pair whose one end carries the port's MAC, the checks of
// the IP parameters, the memberships the host shows, a Python sender's datagrams through the
// card's FIFO, and the local address following the interface.

#include "Zqapi/inpchannel/IpInpChannel.h"
#include "Zqapi/public/ZqCardInfo.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"
#include "tests/PollUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace IpChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using namespace std::chrono_literals;

TEST(IpFifoSize, SizesFromRateFecAndStandard)
{
    struct Case {
        const char* what;
        std::int32_t fecMode, cols, rows, vidStd, maxBitrate, profile, overrideSize;
        std::int32_t fifo, extra, packets;
    };
    // Extra bytes: truncate(FEC packets + o / 1000) x 1686, with o = rate / 8 / 7 x 40 / 188 for a
    // transport stream and rate / 10998 x 40 for 625-line SDI (270 Mbit/s unless a profile or the
    // maximum says otherwise), as computed by hand.
    const Case cases[] = {
        {"defaults", 0, 0, 0, 0, 0, 0, 0, 4194036, 1025 * 1686, 12},
        {"270 Mbit/s", 0, 0, 0, 0, 270000000, 0, 0, 1350000, 1025 * 1686, 12},
        {"FEC 10 x 10", 1, 10, 10, 0, 0, 0, 0, 4194036, 1265 * 1686, 240},
        {"FEC 375 x 4, 625-line SDI", 1, 375, 4, 89, 0, 0, 0, 4194036, 4739 * 1686, 3758},
        {"FEC of columns only", 1, 20, 0, 0, 0, 0, 0, 4194036, 1105 * 1686, 80},
        {"10 Mbit/s profile", 0, 0, 0, 0, 0, 2, 0, 4194036, 37 * 1686, 12},
        {"an override", 0, 0, 0, 0, 270000000, 0, 100000, 100000, 1025 * 1686, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqIpParsInt p;
        p.m_FecMode = c.fecMode;
        p.m_VideoPars[0] = c.profile;
        p.m_VideoPars[1] = c.maxBitrate;
        p.m_VideoPars[3] = c.vidStd;
        ZqIpFifoSizing s;
        IpFifoSize(p, c.cols, c.rows, c.overrideSize, s);
        EXPECT_EQ(s.m_FifoSize, c.fifo);
        EXPECT_EQ(s.m_Extra, c.extra);
        EXPECT_EQ(s.m_Fixed, 16384);
        EXPECT_EQ(s.m_Packets, c.packets);
        EXPECT_EQ(s.m_Packets2, c.packets);
    }
    // A standard that is none of 0, -1, 88 and 89 changes nothing.
    ZqIpParsInt p;
    p.m_VideoPars[3] = 5;
    ZqIpFifoSizing s;
    s.m_FifoSize = 7;
    IpFifoSize(p, 0, 0, 0, s);
    EXPECT_EQ(s.m_FifoSize, 7);
}

// A port whose MAC no host interface carries: its link is the card's, which the library's
// report of what the host saw changes; the channel and the card's network speed read the same.
TEST(IpChannel, LinkIsOneStateOfThePort)
{
    PlatformTest::ScratchFolder scratch;
    const std::string file = (scratch / "in.ts").string();
    WriteFile(file, MakeTs(10, 188));
    SimCatalogue c;
    c.m_Devices = {Card(file, file)};
    c.m_Devices[0].m_Ports[kPortIp - 1].m_Properties = {{"CAP_IPPAIR", 0}};
    SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kCardSerial), ZQAPI_OK);
    {
        IpInpChannel ch(kPortIp - 1);
        ASSERT_EQ(ch.Attach(card.GetDevice(), true), ZQAPI_OK);
        ZqIpParsInt p;
        inet_pton(AF_INET, "239.1.2.3", p.m_Ip);
        p.m_Port = 5000;
        p.m_Protocol = 2;
        std::int32_t enable = 0, speed = -1;
        ASSERT_EQ(card.GetDevice()->SetPortLinkState(kPortIp - 1, false), ZQAPI_OK);
        EXPECT_EQ(ch.SetIpPars(p), ZQAPI_E_NO_LINK);
        ASSERT_EQ(card.GetNwSpeed(kPortIp, enable, speed), ZQAPI_OK);
        EXPECT_EQ(speed, ZQAPI_NWSPEED_NOLINK);
        ASSERT_EQ(card.GetDevice()->SetPortLinkState(kPortIp - 1, true), ZQAPI_OK);
        ASSERT_EQ(card.GetNwSpeed(kPortIp, enable, speed), ZQAPI_OK);
        EXPECT_NE(speed, ZQAPI_NWSPEED_NOLINK);
        // Past the link: the host has no interface with the port's MAC to take an address from.
        const ZQAPI_RESULT r = ch.SetIpPars(p);
        EXPECT_NE(r, ZQAPI_E_NO_LINK);
        EXPECT_TRUE(ZqFailed(r));
    }
    card.Detach();
    SimDevices::Instance().Clear();
}

constexpr std::int64_t kIpCardSerial = 2180000888;
const std::array<std::uint8_t, 6> kIpMac = {0x02, 0x00, 0x5e, 0x10, 0x01, 0x01};
constexpr const char* kIpMacText = "02:00:5e:10:01:01";

SimDeviceConfig IpCard()
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2162;
    d.m_Serial = kIpCardSerial;
    SimPortConfig ip;
    ip.m_Caps = {kIp, kTs};
    ip.m_HasMac = true;
    ip.m_Mac = kIpMac;
    ip.m_Properties = {{"CAP_IPPAIR", 0}};
    d.m_Ports.push_back(ip);
    // An odd port index that could pair.
    ip.m_Properties = {{"CAP_IPPAIR", 1}};
    ip.m_Mac = {0x02, 0x00, 0x5e, 0x10, 0x01, 0x02};
    d.m_Ports.push_back(ip);
    return d;
}

ZqIpPars Pars(const char* address, std::uint16_t port)
{
    ZqIpPars p;
    inet_pton(AF_INET, address, p.m_Ip);
    p.m_Port = port;
    p.m_Protocol = 2;
    return p;
}

std::string ReadProc(const char* path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// The groups joined on the interface, in /proc/net/igmp's form: a line per device, then a line
// per group beginning with tabs (the address in host order).
bool IgmpHas(const std::string& device, const char* group)
{
    in_addr a{};
    inet_pton(AF_INET, group, &a);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", a.s_addr);
    std::istringstream in(ReadProc("/proc/thread-self/net/igmp"));
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != '\t') {
            std::istringstream words(line);
            std::string index;
            words >> index >> current;
        } else if (current == device && line.find(hex) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether a UDP socket is bound to the address and port, as /proc/net/udp lists its local
// address (the address in memory order, the port in host order, both in hex).
bool UdpBound(const char* address, std::uint16_t port)
{
    in_addr a{};
    inet_pton(AF_INET, address, &a);
    char key[32];
    std::snprintf(key, sizeof key, " %08X:%04X ", a.s_addr, port);
    return ReadProc("/proc/thread-self/net/udp").find(key) != std::string::npos;
}

// The source filters of a group, as many times as /proc/net/mcfilter lists them.
int McFilterCount(const char* group, const char* source)
{
    in_addr g{}, s{};
    inet_pton(AF_INET, group, &g);
    inet_pton(AF_INET, source, &s);
    char key[64];
    std::snprintf(key, sizeof key, "0x%08x 0x%08x", ntohl(g.s_addr), ntohl(s.s_addr));
    const std::string text = ReadProc("/proc/thread-self/net/mcfilter");
    int n = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
    return n;
}

TEST(IpChannelNamespace, ParametersMembershipsDataAndAddress)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string file = (scratch / "in.ts").string();
    WriteFile(file, MakeTs(210, 188));
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.9.0.1/24 dev qvip0") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.0.2/24 dev qvip1") &&
                        ZqapiNetTest::Shell("sysctl -w net.ipv4.conf.all.accept_local=1 net.ipv4.conf.qvip0.accept_local=1 "
                                            "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.qvip0.rp_filter=0"));
            SimCatalogue c;
            c.m_Devices = {IpCard()};
            SimDevices::Instance().Install(c);
            ZqDeviceInt card;
            ASSERT_EQ(card.AttachToSerial(kIpCardSerial), ZQAPI_OK);
            {
                ZqInpChannel ch;
                ASSERT_EQ(ch.AttachToPort(&card, 1, true, false), ZQAPI_OK);
                // The checks, in their order.
                struct Case {
                    const char* what;
                    ZqIpPars pars;
                    ZQAPI_RESULT expected;
                };
                std::vector<Case> cases;
                ZqIpPars p = Pars("239.1.2.3", 5000);
                p.m_VideoPars[3] = 5;
                cases.push_back({"video standard", p, ZQAPI_E_INVALID_VIDSTD});
                p = Pars("239.1.2.3", 5000);
                p.m_Mode = 2;
                p.m_Port2 = 5002;
                cases.push_back({"IP pair without the capability", p, ZQAPI_E_INVALID_MODE});
                p = Pars("239.1.2.3", 5000);
                p.m_Flags = 2;
                cases.push_back({"flags", p, ZQAPI_E_INVALID_FLAGS});
                p = Pars("239.1.2.3", 5000);
                p.m_FecMode = 2;
                cases.push_back({"FEC mode", p, ZQAPI_E_INVALID_FECMODE});
                p = Pars("239.1.2.3", 5000);
                p.m_FecNumCols = 5;
                cases.push_back({"FEC matrix without FEC", p, ZQAPI_E_INVALID_FEC_MATRIX});
                cases.push_back({"port 0", Pars("239.1.2.3", 0), ZQAPI_E_INVALID_PORT});
                p = Pars("239.1.2.3", 5000);
                p.m_Protocol = 1;
                cases.push_back({"protocol", p, ZQAPI_E_INVALID_PROTOCOL});
                p = Pars("10.9.0.1", 5000);
                inet_pton(AF_INET, "10.9.0.2", p.m_SrcFltIp);
                cases.push_back({"a source filter on unicast", p, ZQAPI_E_INVALID_SRCIP_ADDR});
                p = Pars("232.1.2.3", 5000);
                cases.push_back({"a source-specific group without source", p, ZQAPI_E_INVALID_SRCIP_ADDR});
                cases.push_back({"loopback", Pars("127.0.0.1", 5000), ZQAPI_E_INVALID_IP_ADDR});
                cases.push_back({"unicast to the port's address", Pars("10.9.0.1", 5000), ZQAPI_OK});
                for (const auto& tc : cases) {
                    SCOPED_TRACE(tc.what);
                    EXPECT_EQ(ch.SetIpPars(&tc.pars), tc.expected);
                }
                ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
                const ZqIpPars again = Pars("239.1.2.3", 5000);
                EXPECT_EQ(ch.SetIpPars(&again), ZQAPI_E_IN_USE);
                ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);

                // The previous group is left at the next parameters.
                ZqIpPars first = Pars("239.1.2.3", 5000);
                inet_pton(AF_INET, "10.9.0.2", first.m_SrcFltIp);
                ASSERT_EQ(ch.SetIpPars(&first), ZQAPI_OK);
                EXPECT_TRUE(IgmpHas("qvip0", "239.1.2.3"));
                EXPECT_EQ(McFilterCount("239.1.2.3", "10.9.0.2"), 1);
                const std::uint16_t port = 5004;
                const ZqIpPars group = Pars("239.1.2.4", port);
                ASSERT_EQ(ch.SetIpPars(&group), ZQAPI_OK);
                EXPECT_FALSE(IgmpHas("qvip0", "239.1.2.3"));
                EXPECT_EQ(McFilterCount("239.1.2.3", "10.9.0.2"), 0);
                EXPECT_TRUE(IgmpHas("qvip0", "239.1.2.4"));
                // The socket that holds the membership is bound to the interface's address, not
                // to the group.
                EXPECT_TRUE(UdpBound("10.9.0.1", port));
                EXPECT_FALSE(UdpBound("239.1.2.4", port));

                // A Python sender's RTP datagrams through the card's FIFO, byte for byte.
                ASSERT_EQ(ch.SetRxMode(19), ZQAPI_OK);
                ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
                const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) +
                                            "/tests/Zqapi/inpchannel/ts_sender.py' " + std::to_string(port) +
                                            " --source 10.9.0.2 --dest 239.1.2.4 --rate 5000000 file '" + file + "' 7 rtp";
                ASSERT_EQ(std::system(command.c_str()), 0);
                std::vector<std::uint32_t> words(210 * 188 / 4);
                ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 210 * 188), ZQAPI_OK);
                const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
                EXPECT_TRUE(std::vector<std::uint8_t>(got, got + 210 * 188) == MakeTs(210, 188));
                std::int32_t load = -1;
                EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
                EXPECT_EQ(load, 0);
                std::int32_t size = 0, second = 0, lock = 0, b0, b1, b2;
                EXPECT_EQ(ch.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
                EXPECT_EQ(size, 2);
                // Nothing more comes: a read ends with a time-out, not with stale bytes.
                EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188), ZQAPI_E_TIMEOUT);
                EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
            }
            {
                // Straight on the implementation: the FIFO's sizing and the local address.
                IpInpChannel ch(0);
                ASSERT_EQ(ch.Attach(card.GetDevice(), true), ZQAPI_OK);
                // A source named twice is joined once.
                ZqIpParsInt twice;
                inet_pton(AF_INET, "239.1.2.3", twice.m_Ip);
                twice.m_Port = 5000;
                twice.m_Protocol = 2;
                ZqIpSrcFlt src{};
                inet_pton(AF_INET, "10.9.0.2", src.m_SrcFltIp);
                ZqIpSrcFlt other{};
                inet_pton(AF_INET, "10.9.0.3", other.m_SrcFltIp);
                twice.m_SrcFlt = {src, other, src};
                ASSERT_EQ(ch.SetIpPars(twice), ZQAPI_OK);
                EXPECT_EQ(McFilterCount("239.1.2.3", "10.9.0.2"), 1);
                EXPECT_EQ(McFilterCount("239.1.2.3", "10.9.0.3"), 1);
                ZqIpParsInt p;
                inet_pton(AF_INET, "239.1.2.5", p.m_Ip);
                p.m_Port = 5006;
                p.m_Protocol = 2;
                p.m_FecMode = 1;
                ASSERT_EQ(ch.SetIpPars(p), ZQAPI_OK);
                EXPECT_EQ(McFilterCount("239.1.2.3", "10.9.0.2"), 0);
                EXPECT_TRUE(IgmpHas("qvip0", "239.1.2.5"));
                EXPECT_EQ(ch.FifoSizing().m_Packets, 240);  // 10 x 10 by default for a transport stream
                p.m_VideoPars[3] = 89;
                ASSERT_EQ(ch.SetIpPars(p), ZQAPI_OK);
                EXPECT_EQ(ch.FifoSizing().m_Packets, 3758);  // 375 x 4 for SDI
                // SDI frames of the parameters' standard: the 8-word header, the time stamp, 10-bit
                // frames of 625 lines.
                ASSERT_EQ(ch.SetRxMode(0x1100 | 0x20000 | 0x1000000), ZQAPI_OK);
                std::int32_t words = 8 + 337500;
                bool complete = true;
                EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_E_BUF_TOO_SMALL);
                words = 1 << 20;
                ASSERT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_OK);
                EXPECT_EQ(words, 8 + 337500 + 1);
                EXPECT_FALSE(complete);
                // A frame that begins with line 1 and ends with the last blanking line of field 2
                // (their EAVs and SAVs) passes the check; one out of step clears the FIFO and receives again.
                std::vector<std::uint32_t> frame(static_cast<std::size_t>(words));
                const auto trs = [&](std::size_t symbol, std::uint32_t xyz) {
                    const std::uint64_t group = 0x3FF | static_cast<std::uint64_t>(xyz) << 30;  // 3FF 000 000 XYZ
                    auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data() + 9) + symbol / 4 * 5;
                    for (int i = 0; i < 5; ++i) bytes[i] = static_cast<std::uint8_t>(group >> (8 * i));
                };
                trs(0, 0x2D8);
                trs(284, 0x2AC);  // line 1's SAV: field 1 blanking
                trs(624 * 1728, 0x3C4);
                trs(624 * 1728 + 284, 0x3B0);
                std::int32_t count = words;
                ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
                EXPECT_TRUE(complete);
                EXPECT_EQ(count, words);
                trs(0, 0x3C4);
                ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
                EXPECT_FALSE(complete);
                EXPECT_EQ(count, 0);
                std::int32_t rx = 0;
                EXPECT_EQ(ch.GetRxControl(rx), ZQAPI_OK);
                EXPECT_EQ(rx, 1);
                ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
                // A standard still to be found is asked of the driver; this one knows none.
                p.m_VideoPars[3] = -1;
                ASSERT_EQ(ch.SetIpPars(p), ZQAPI_OK);
                EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_E_NOT_SUPPORTED);
                p.m_VideoPars[3] = 88;
                ASSERT_EQ(ch.SetIpPars(p), ZQAPI_OK);
                ASSERT_EQ(ch.SetRxMode(0x1100), ZQAPI_OK);
                words = 1 << 20;
                ASSERT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_OK);
                EXPECT_EQ(words, 281532);  // 525 lines
                std::uint8_t local[4];
                ch.LocalAddress(local);
                EXPECT_EQ(local[3], 1);
                // Another subnet: deleting the first address takes its subnet's others with it.
                ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.10.0.7/24 dev qvip0") &&
                            ZqapiNetTest::Shell("ip addr del 10.9.0.1/24 dev qvip0"));
                const auto end = std::chrono::steady_clock::now() + 3s;
                while (std::chrono::steady_clock::now() < end) {
                    ch.LocalAddress(local);
                    if (local[1] == 10 && local[3] == 7) break;
                    std::this_thread::sleep_for(20ms);
                }
                EXPECT_EQ(local[1], 10);
                EXPECT_EQ(local[3], 7);
            }
            card.Detach();
            SimDevices::Instance().Clear();
        },
        "qvip0", "qvip1", kIpMacText);
    if (!skip.empty()) GTEST_SKIP() << skip;
}


// A card whose first port can pair with the second: each has a MAC of its own, carried by one end
// of a veth pair in the test's namespace.
constexpr std::int64_t kPairCardSerial = 2180000889;
constexpr const char* kPairMacA = "02:00:5e:10:02:01";
constexpr const char* kPairMacB = "02:00:5e:10:02:02";

SimDeviceConfig PairCard()
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2162;
    d.m_Serial = kPairCardSerial;
    SimPortConfig ip;
    ip.m_Caps = {kIp, kTs};
    ip.m_HasMac = true;
    ip.m_Mac = {0x02, 0x00, 0x5e, 0x10, 0x02, 0x01};
    ip.m_Properties = {{"CAP_IPPAIR", 1}};
    d.m_Ports.push_back(ip);
    ip.m_Mac = {0x02, 0x00, 0x5e, 0x10, 0x02, 0x02};
    d.m_Ports.push_back(ip);
    return d;
}

// The file's packets of the RTP datagrams in `seqs` (7 packets to a datagram), in that order.
std::vector<std::uint8_t> Datagrams(const std::vector<std::uint8_t>& ts, const std::vector<int>& seqs)
{
    std::vector<std::uint8_t> out;
    for (int k : seqs)
        out.insert(out.end(), ts.begin() + k * 7 * 188, ts.begin() + (k + 1) * 7 * 188);
    return out;
}

std::string Join(const std::vector<int>& v)
{
    std::string out;
    for (int k : v) out += (out.empty() ? "" : ",") + std::to_string(k);
    return out;
}

std::vector<int> AllBut(int count, std::initializer_list<int> gone)
{
    std::vector<int> out;
    for (int k = 0; k < count; ++k)
        if (std::find(gone.begin(), gone.end(), k) == gone.end()) out.push_back(k);
    return out;
}

// Reads what the channel should hold and checks that nothing more comes.
void ExpectStream(ZqInpChannel& ch, const std::vector<std::uint8_t>& expected)
{
    std::vector<std::uint32_t> words(expected.size() / 4 + 1);
    auto* got = reinterpret_cast<std::uint8_t*>(words.data());
    ASSERT_EQ(ch.Read(got, static_cast<std::int32_t>(expected.size())), ZQAPI_OK);
    EXPECT_TRUE(std::vector<std::uint8_t>(got, got + expected.size()) == expected);
    std::int32_t load = -1;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
}

// Lost, reordered and late datagrams: the card puts the stream back in order and counts what it
// lacks; an IP pair joins its second group on the second port's interface and fills the gaps of
// one path from the other.
TEST(IpChannelNamespace, StatisticsAndPairs)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string file = (scratch / "in.ts").string();
    const std::vector<std::uint8_t> ts = MakeTs(210, 188);  // 30 datagrams of 7 packets
    WriteFile(file, ts);
    const std::string sender = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/ts_sender.py' ";
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell(std::string("ip link add qvpr2 address ") + kPairMacB +
                                            " type veth peer name qvpr3") &&
                        ZqapiNetTest::Shell("ip link set qvpr2 up") && ZqapiNetTest::Shell("ip link set qvpr3 up") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.0.1/24 dev qvpr0") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.0.2/24 dev qvpr1") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.1.1/24 dev qvpr2") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.1.2/24 dev qvpr3") &&
                        ZqapiNetTest::Shell("sysctl -w net.ipv4.conf.all.accept_local=1 net.ipv4.conf.qvpr0.accept_local=1 "
                                            "net.ipv4.conf.qvpr2.accept_local=1 net.ipv4.conf.all.rp_filter=0 "
                                            "net.ipv4.conf.qvpr0.rp_filter=0 net.ipv4.conf.qvpr2.rp_filter=0"));
            ASSERT_TRUE(ZqapiNetTest::WaitCarrier("qvpr2") && ZqapiNetTest::WaitCarrier("qvpr3"));
            SimCatalogue c;
            c.m_Devices = {PairCard()};
            SimDevices::Instance().Install(c);
            ZqDeviceInt card;
            ASSERT_EQ(card.AttachToSerial(kPairCardSerial), ZQAPI_OK);
            {
                ZqInpChannel ch;
                ASSERT_EQ(ch.AttachToPort(&card, 1, true, false), ZQAPI_OK);
                const ZqIpPars single = Pars("239.2.0.1", 5010);
                ASSERT_EQ(ch.SetIpPars(&single), ZQAPI_OK);
                ASSERT_EQ(ch.SetRxMode(19), ZQAPI_OK);
                ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
                // 5 and 17 never come, 9 and 10 swap places, 2 comes again at the end (too late).
                std::vector<int> order = AllBut(30, {5, 17});
                std::swap(order[8], order[9]);
                ASSERT_EQ(order[8], 10);
                order.push_back(2);
                ASSERT_EQ(std::system((sender + "5010 --source 10.9.0.2 --dest 239.2.0.1 --rate 5000000 seqs '" + file +
                                       "' 7 " + Join(order))
                                          .c_str()),
                          0);
                ExpectStream(ch, Datagrams(ts, AllBut(30, {5, 17})));
                // Datagrams that come after the stream is whole (a late copy, the other path's
                // copies) are counted once the receive side has taken them, which a busy machine
                // makes later: the statistics once `total` came, or after a wait.
                IpRxStatistics stats{};
                const auto statsOnce = [&](std::uint64_t total) {
                    bool read = true;
                    QvTest::PollUntil([&] {
                        stats = IpRxStatistics{};
                        stats.m_Other[0] = 99;
                        read = ch.GetIpStat(stats) == ZQAPI_OK;
                        return !read || stats.m_Total >= total;
                    });
                    return read;
                };
                ASSERT_TRUE(statsOnce(29));
                EXPECT_EQ(stats.m_Total, 29u);
                EXPECT_EQ(stats.m_Missing, 2u);
                EXPECT_EQ(stats.m_Lost, 2u);
                EXPECT_EQ(stats.m_Other[0], 0u);  // zeroed, the driver leaves it

                // The pair: the first stream on this port's interface, the second on the next
                // port's, each joined on its own interface.
                ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
                ZqIpPars pair = Pars("239.2.0.2", 5012);
                pair.m_Mode = 2;
                inet_pton(AF_INET, "239.2.0.3", pair.m_Ip2);
                pair.m_Port2 = 5014;
                inet_pton(AF_INET, "10.9.1.2", pair.m_SrcFltIp2);
                ASSERT_EQ(ch.SetIpPars(&pair), ZQAPI_OK);
                EXPECT_FALSE(IgmpHas("qvpr0", "239.2.0.1"));
                EXPECT_TRUE(IgmpHas("qvpr0", "239.2.0.2"));
                EXPECT_TRUE(IgmpHas("qvpr2", "239.2.0.3"));
                EXPECT_FALSE(IgmpHas("qvpr2", "239.2.0.2"));
                EXPECT_EQ(McFilterCount("239.2.0.3", "10.9.1.2"), 1);
                ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
                // Each path lacks datagrams the other has; 20 is on neither.
                ASSERT_EQ(std::system((sender + "5012 --source 10.9.0.2 --dest 239.2.0.2 --source2 10.9.1.2 "
                                                "--dest2 239.2.0.3 --port2 5014 --rate 5000000 pair '" +
                                       file + "' 7 " + Join(AllBut(30, {3, 11, 20})) + " " + Join(AllBut(30, {0, 7, 20})))
                                          .c_str()),
                          0);
                ExpectStream(ch, Datagrams(ts, AllBut(30, {20})));
                ASSERT_TRUE(statsOnce(27 + 27));
                EXPECT_EQ(stats.m_Total, 27u + 27u);
                EXPECT_EQ(stats.m_Lost, 1u);
                ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);

                // The second path takes nothing from a source its filter does not name: the stream
                // is the first path's 0, 1 and 29 alone, the gap between them lost.
                ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.9.1.3/24 dev qvpr3"));
                ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
                ASSERT_EQ(std::system((sender + "5012 --source 10.9.0.2 --dest 239.2.0.2 --source2 10.9.1.3 "
                                                "--dest2 239.2.0.3 --port2 5014 pair '" + file + "' 7 0,1,29 all")
                                          .c_str()),
                          0);
                ExpectStream(ch, Datagrams(ts, {0, 1, 29}));
                ASSERT_TRUE(statsOnce(54 + 3));
                EXPECT_EQ(stats.m_Total, 54u + 3u);
                EXPECT_EQ(stats.m_Lost, 1u + 27u);
                EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
            }
            {
                // Pair checks on the implementation: the second port's link must be up.
                IpInpChannel ch(0);
                ASSERT_EQ(ch.Attach(card.GetDevice(), true), ZQAPI_OK);
                ZqIpParsInt p;
                inet_pton(AF_INET, "239.2.0.2", p.m_Ip);
                p.m_Port = 5012;
                inet_pton(AF_INET, "239.2.0.3", p.m_Ip2);
                p.m_Port2 = 5014;
                p.m_Protocol = 2;
                p.m_Mode = 2;
                // The second port's link is its interface's, for the channel and the card alike.
                std::int32_t enable = 0, speed = -1;
                ASSERT_TRUE(ZqapiNetTest::Shell("ip link set qvpr3 down"));
                ASSERT_TRUE(ZqapiNetTest::WaitCarrier("qvpr2", false));
                EXPECT_EQ(ch.SetIpPars(p), ZQAPI_E_NO_LINK);
                ASSERT_EQ(card.GetNwSpeed(2, enable, speed), ZQAPI_OK);
                EXPECT_EQ(speed, ZQAPI_NWSPEED_NOLINK);
                ASSERT_TRUE(ZqapiNetTest::Shell("ip link set qvpr3 up"));
                // The pair's carrier comes up a moment after the command returns.
                const auto linkDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                do {
                    ASSERT_EQ(card.GetNwSpeed(2, enable, speed), ZQAPI_OK);
                    if (speed != ZQAPI_NWSPEED_NOLINK) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } while (std::chrono::steady_clock::now() < linkDeadline);
                EXPECT_NE(speed, ZQAPI_NWSPEED_NOLINK);
                p.m_VlanId2 = 12;
                EXPECT_EQ(ch.SetIpPars(p), ZQAPI_E_INVALID_ARG);  // a VLAN on one path only
            }
            card.Detach();
            SimDevices::Instance().Clear();
        },
        "qvpr0", "qvpr1", kPairMacA);
    if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace IpChannelTestLocal
