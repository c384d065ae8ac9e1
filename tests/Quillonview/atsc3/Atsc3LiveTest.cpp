// The ATSC 3.0 input on the network: in a network namespace of the test's own, a paced sender
// replays a real capture's datagrams to their groups on the loopback; the input joins the LLS
// group, then each service's signalling group, by itself, and finds the services Python finds.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "tools/atsc3gen/builders/Capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace Atsc3LiveTestLocal {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

// Forwards the channel announcement to the analyzer, as the control thread does; drops the rest.
class Control : public IMessageHandler {
public:
    // Stays null until the test sets it: the analyzer takes this handler in its constructor, so
    // neither can be complete first. It must be set before the reader can post anything.
    Atsc3InputAnalyzer* analyzer = nullptr;
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_ATSC3_READER_DATA)
            return analyzer->Post(id, 0, lParam);
        // A message that is not forwarded ends here, so its payload is released here rather than
        // leaked.
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }
};

// The groups this thread's network namespace has joined on the loopback, dotted.
std::set<std::string> JoinedGroups()
{
    // Membership is read through thread-self because unshare moves a single thread: the
    // process-wide path would show the namespace of the main thread.
    std::ifstream igmp("/proc/thread-self/net/igmp");
    std::set<std::string> groups;
    std::string line;
    bool loopback = false;
    while (std::getline(igmp, line)) {
        // Device lines start in the first column and group lines with a tab, so the device seen
        // last decides whether the groups below it count.
        if (!line.empty() && line[0] != '\t') {
            loopback = line.find(" lo ") != std::string::npos || line.find("\tlo") != std::string::npos ||
                       line.find("lo  ") != std::string::npos || line.find(" lo:") != std::string::npos;
            continue;
        }
        std::istringstream fields(line);
        std::string hex;
        fields >> hex;
        if (!loopback || hex.size() != 8)
            continue;
        // The kernel prints the network-order word as a native integer, so parsing it gives the
        // in_addr value with no byte swap. On a little-endian machine the bytes E0 00 00 01 appear
        // as 010000E0.
        in_addr a{static_cast<in_addr_t>(std::stoul(hex, nullptr, 16))};
        groups.insert(inet_ntoa(a));
    }
    return groups;
}

struct Flow {
    in_addr_t group;
    std::uint16_t port;
    std::vector<std::uint8_t> payload;
};

// The UDP datagrams of the capture, payloads cut at the UDP length.
std::vector<Flow> Datagrams()
{
    std::vector<Flow> flows;
    for (const Atsc3Gen::CapturedIp& p : Atsc3Gen::ReadCaptureIp(kCapture.string())) {
        const auto& ip = p.ip;
        // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and IP
        // options make it longer.
        const std::size_t header = (ip[0] & 0x0Fu) * 4u;
        // Keeps UDP (protocol 17) to a multicast destination, whose first byte is 224 to 239, with
        // room for the 8-byte UDP header.
        if (ip.size() < header + 8 || ip[9] != 17 || ip[16] < 224 || ip[16] > 239)
            continue;
        const std::size_t udpLength = static_cast<std::size_t>(ip[header + 4] << 8 | ip[header + 5]);
        // The UDP length includes its own 8-byte header, so a smaller value would put the
        // payload's end before its start.
        if (udpLength < 8 || header + udpLength > ip.size())
            continue;
        in_addr_t group;
        std::memcpy(&group, ip.data() + 16, 4);
        // The group stays in network order, ready for s_addr, while the port is put into host
        // order, so the sender has to apply htons. With a 20-byte header and a UDP length of 1000,
        // the payload is bytes 28 to 1019, 992 in all.
        flows.push_back({group, static_cast<std::uint16_t>(ip[header + 2] << 8 | ip[header + 3]),
                         std::vector<std::uint8_t>(ip.begin() + static_cast<std::ptrdiff_t>(header + 8),
                                                   ip.begin() + static_cast<std::ptrdiff_t>(header + udpLength))});
    }
    return flows;
}

TEST(Atsc3Live, TheInputJoinsTheLlsGroupThenEachSignallingGroupAndFindsTheServices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace of its own";
    if (!fs::exists(kCapture))
        GTEST_SKIP() << "shared test data absent: " << kCapture;
    const std::vector<Flow> datagrams = Datagrams();
    ASSERT_GT(datagrams.size(), 100u);
    // The thread only records why it gave up. The test body reads the reason after the join, so no
    // lock is needed, and skips from there.
    std::string skip;
    std::thread inside([&] {
        // Moves only this thread; threads and sockets it creates afterwards belong to the new
        // namespace. The reader must therefore be built below this point.
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = "cannot make a network namespace here";
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        ::ioctl(fd, SIOCGIFFLAGS, &request);
        // The loopback of a new namespace starts down. The flags read just before are kept and
        // these two added.
        request.ifr_flags |= IFF_UP | IFF_MULTICAST;
        const bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
        if (!up) {
            skip = "cannot bring up the loopback of the namespace";
            return;
        }
        // The kernel may join groups of its own once the interface is up, so the later count is
        // compared with this baseline.
        const std::set<std::string> before = JoinedGroups();
        Control control;
        Atsc3InputAnalyzer analyzer(&control);
        control.analyzer = &analyzer;
        // Declared last, so destroyed first, while the analyzer and the handler it points to still
        // exist.
        Atsc3InputReader reader(&control, &analyzer);
        const std::u16string url = u"udp://127.0.0.1:4937";
        // The message carries the address of the local string, which lives until the thread ends.
        ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, reinterpret_cast<uintptr_t>(&url)), 0);
        const auto joinDeadline = std::chrono::steady_clock::now() + 10s;
        while (!JoinedGroups().contains("224.0.23.60") && std::chrono::steady_clock::now() < joinDeadline)
            std::this_thread::sleep_for(5ms);
        // Taken before the first datagram is sent, so no service list can yet have added a
        // signalling group.
        std::set<std::string> joined = JoinedGroups();
        EXPECT_TRUE(joined.contains("224.0.23.60"));
        EXPECT_EQ(joined.size(), before.size() + 1) << "only the LLS group before any SLT";

        // Paced: one datagram every 200 us, the capture looped until the services are found.
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Names the outgoing interface, since the new namespace has no route for multicast.
        in_addr loopback{htonl(INADDR_LOOPBACK)};
        ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        const int loop = 1;
        ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        std::size_t services = 0;
        std::size_t flows = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (std::size_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
            const Flow& d = datagrams[i % datagrams.size()];
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = d.group;
            to.sin_port = htons(d.port);
            ::sendto(sender, d.payload.data(), d.payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(200us);
            // Looks in about every 100 ms or slower (500 sends, 200 us apart), not after each
            // datagram.
            if (i % 500 == 0) {
                analyzer.Inspect([&](const Atsc3::Analyzer* a) {
                    if (a && a->GetLowLevelSignaling().slt) {
                        services = a->GetLowLevelSignaling().slt->services.size();
                        flows = a->GetSubscribedFlows().size();
                    }
                });
                // Stops only after at least one full pass, so that late tables count too. With
                // 1200 datagrams the first possible stop is i = 1500, the next multiple of 500.
                if (services > 0 && i >= datagrams.size())
                    break;
            }
        }
        ::close(sender);
        EXPECT_EQ(services, 5u);  // as Python decodes the capture (RealCapture.ServiceListMatchesPython)
        EXPECT_EQ(flows, 6u);     // the LLS flow and five signalling flows
        const char* const groups[] = {"224.0.23.60", "239.255.10.1", "239.255.10.2", "239.255.10.3", "239.255.10.4", "239.255.20.9"};
        const auto allJoined = [&] {
            // Refreshes the outer set on each call, so the checks after the wait see the latest
            // memberships.
            joined = JoinedGroups();
            return std::all_of(std::begin(groups), std::end(groups), [&](const char* g) { return joined.contains(g); });
        };
        // The analyzer can list a flow before the socket has joined its group, so the joins get a
        // deadline of their own.
        const auto joinsDeadline = std::chrono::steady_clock::now() + 10s;
        while (!allJoined() && std::chrono::steady_clock::now() < joinsDeadline)
            std::this_thread::sleep_for(5ms);
        for (const char* group : groups)
            EXPECT_TRUE(joined.contains(group)) << group;
        EXPECT_GT(analyzer.GetCounters().handled, 100u);
    });
    // The lambda captures locals of the test by reference, so the thread must end before they are
    // read or destroyed.
    inside.join();
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace Atsc3LiveTestLocal
