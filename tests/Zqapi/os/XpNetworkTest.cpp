// Adapter queries and network notifications on real interfaces: a veth pair in a network
// namespace of the test's own, compared with what the ip tool reports.

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/posix/XpNetworkPosix.h"
#include "Zqapi/public/ZqUtilities.h"
#include "platform/os/DebugOutput.h"

#include "Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace XpNetworkTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ZqapiNetTest::Capture;
using ZqapiNetTest::Shell;

// The veth pair qva/qvb in a network namespace of the body's own.
std::string InNamespace(const std::function<void()>& body)
{
    return ZqapiNetTest::InNamespace(body, "qva", "qvb");
}

// Text that is not six hex numbers joined by colons gives six zero bytes, not an error.
std::vector<std::uint8_t> Mac(const std::string& text)
{
    std::vector<std::uint8_t> mac(6);
    unsigned v[6] = {};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
        for (int i = 0; i < 6; ++i) mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
    return mac;
}

// Gives the short standard spelling, so that addresses can be compared with the ip tool's output
// as plain strings. Reads 16 bytes for v6 and 4 otherwise.
std::string Text(const std::uint8_t* address, bool v6)
{
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, address, buf, sizeof buf);
    return buf;
}

// What `ip -j` reports: per link "L index name mac", per address "A name family address prefix".
struct IpView {
    struct Link {
        std::uint32_t index;
        std::string name;
        std::string mac;
    };
    std::vector<Link> links;
    std::map<std::string, std::vector<std::pair<std::string, int>>> v4, v6;
};

// Lets Python parse the JSON and print plain words, which the stream below can split at blanks.
// The links are filtered by type, which leaves out the loopback; the address lines are not
// filtered.
IpView ReadIpView()
{
    const std::string script =
        "import json,subprocess\n"
        "for l in json.loads(subprocess.check_output(['ip','-j','link','show'])):\n"
        "    if l.get('link_type')=='ether': print('L',l['ifindex'],l['ifname'],l['address'])\n"
        "for l in json.loads(subprocess.check_output(['ip','-j','addr','show'])):\n"
        "    for a in l.get('addr_info',[]): print('A',l['ifname'],a['family'],a['local'],a['prefixlen'])\n";
    std::istringstream in(Capture("python3 -c \"" + script + "\""));
    IpView view;
    std::string kind;
    while (in >> kind) {
        if (kind == "L") {
            IpView::Link l;
            in >> l.index >> l.name >> l.mac;
            view.links.push_back(l);
        } else {
            std::string name, family, address;
            int prefix = 0;
            in >> name >> family >> address >> prefix;
            (family == "inet" ? view.v4 : view.v6)[name].push_back({address, prefix});
        }
    }
    return view;
}

TEST(XpNetwork, AdapterQueriesEqualTheIpTool)
{
    std::vector<std::string> failures;
    std::mutex failuresMutex;
    // Failures are collected here and turned into test failures after InNamespace has returned, so
    // a failed check does not stop the ones after it. The mutex lets check be called from more
    // than one thread.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::lock_guard<std::mutex> lock(failuresMutex);
            failures.push_back(what);
        }
    };
    const std::string skip = InNamespace([&] {
        const bool configured = Shell("ip addr add 10.77.0.1/24 dev qva") && Shell("ip addr add 10.78.0.1/24 dev qvb") &&
                                Shell("ip -6 addr add fd12::1/64 dev qva nodad") &&
                                Shell("ip -6 addr add 2001:db8:5::1/64 dev qva nodad") &&
                                Shell("ip route add default via 10.77.0.254 dev qva") &&
                                Shell("ip -6 route add default via fd12::fe dev qva");
        check(configured, "configuring the pair");
        const IpView ip = ReadIpView();
        check(ip.links.size() == 2, "ip shows two Ethernet links");
        if (ip.links.size() != 2) return;
        const auto& qva = ip.links[0].name == "qva" ? ip.links[0] : ip.links[1];
        const auto& qvb = ip.links[0].name == "qva" ? ip.links[1] : ip.links[0];
        const auto mac = Mac(qva.mac);
        Xp& xp = Xp::Instance();

        // Each address type against ip's list for the link.
        std::uint8_t a[16] = {}, mask[16] = {}, gateway[16] = {};
        std::uint32_t index = 0;
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV4, a, nullptr, nullptr, &index) == ZQAPI_OK, "type 0");
        check(Text(a, false) == ip.v4.at("qva").at(0).first, "type 0 is ip's first IPv4 address");
        check(index == qva.index, "interface index");
        std::string linkLocal, ula, global;
        // The test configured the fd12 and 2001 addresses itself but not the link-local one, so
        // the expected texts come from ip's list. The first characters sort them: fe80 is
        // link-local, fd is unique-local and the rest is global.
        for (const auto& [address, prefix] : ip.v6.at("qva")) {
            if (address.rfind("fe80", 0) == 0) linkLocal = address;
            else if (address.rfind("fd", 0) == 0) ula = address;
            else global = address;
        }
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV6_LINK_LOCAL, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_OK && Text(a, true) == linkLocal, "type 1 is the link-local address " + linkLocal);
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV6_UNIQUE_LOCAL, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_OK && Text(a, true) == ula, "type 2 is the unique-local address");
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_NONE, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_E_NO_ADAPTER_IP_ADDR, "type 3 finds nothing");
        // For the match type the address buffer is input as well as output, and it may still hold
        // bytes of an earlier answer. Zeros mean that no prefix is asked for, which yields the
        // 2001 address.
        std::memset(a, 0, sizeof a);
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV6_MATCH, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_OK && Text(a, true) == global, "type 4 with nothing given is the global address");
        inet_pton(AF_INET6, "fd12::", a);
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV6_MATCH, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_OK && Text(a, true) == ula, "type 4 by its first two bytes");
        // Mask and gateway.
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV4, a, mask, gateway, nullptr) == ZQAPI_OK &&
                  Text(mask, false) == "255.255.255.0" && Text(gateway, false) == "10.77.0.254", "IPv4 mask and gateway");
        inet_pton(AF_INET6, "fd12::1", a);
        check(xp.NetGetAdapterAddress(mac.data(), nullptr, XP_ADDR_IPV6_MATCH, a, mask, gateway, nullptr) == ZQAPI_OK &&
                  Text(mask, true) == "ffff:ffff:ffff:ffff::" && Text(gateway, true) == "fd12::fe",
              "IPv6 mask and gateway");
        // A null VLAN pointer and a pointer to 0 both mean the adapter itself; 5 asks for a real
        // VLAN and fails without the driver.
        const std::int32_t vlan = 5, noVlan = 0;
        check(xp.NetGetAdapterAddress(mac.data(), &vlan, XP_ADDR_IPV4, a, nullptr, nullptr, nullptr) ==
                  ZQAPI_E_NWAP_DRIVER, "a VLAN needs the adapter driver");
        check(xp.NetGetAdapterAddress(mac.data(), &noVlan, XP_ADDR_IPV4, a, nullptr, nullptr, nullptr) == ZQAPI_OK,
              "VLAN 0 is the adapter itself");
        const std::uint8_t nobody[6] = {0x02, 0, 0, 0, 0, 0x99};
        check(xp.NetGetAdapterAddress(nobody, nullptr, XP_ADDR_IPV4, a, nullptr, nullptr, nullptr) == ZQAPI_E_NW_DRIVER,
              "an unknown MAC");
        int major = 0;
        check(xp.NetGetNwApDriverVersion(&major, &major, &major, &major) == ZQAPI_E_NO_DEVICE, "no adapter driver");

        // The list: both Ethernet links, in index order, the loopback left out.
        XpAdapterRecord records[4];
        int count = -1;
        check(xp.NetGetAdapterList(4, &count, records) == ZQAPI_OK && count == 2, "two adapters listed");
        // A failed check does not end the body, so the second bound keeps i within the two links
        // when the count is wrong.
        for (int i = 0; i < count && i < 2; ++i) {
            // Record i is held against link i, which relies on ip listing its links by index too.
            // The name is compared through the djb2 hash that the record carries.
            const auto& link = ip.links[static_cast<std::size_t>(i)];
            check(records[i].m_InterfaceIndex == link.index && records[i].m_HwAddressLength == 6 &&
                      std::memcmp(records[i].m_HwAddress, Mac(link.mac).data(), 6) == 0 &&
                      records[i].m_NameHash == HashStringDjb2(link.name.c_str()) &&
                      Text(records[i].m_Ipv4, false) == ip.v4.at(link.name).at(0).first,
                  "record of " + link.name);
        }
        // The count tells how many records were filled in, 1, and not how many adapters exist; the
        // result code alone says that there are more.
        check(xp.NetGetAdapterList(1, &count, records) == ZQAPI_E_BUF_TOO_SMALL && count == 1, "a list of one");

        // Interface index: a stale cached index is corrected.
        int up = -1;
        // The index goes in as a guess and comes out corrected. The other end's index belongs to a
        // real interface, so that case shows the guess is checked against the MAC and not only for
        // existence.
        for (std::uint32_t cached : {0u, 9999u, qvb.index, qva.index}) {
            index = cached;
            check(xp.NetGetInterfaceIndex(mac.data(), nullptr, nullptr, &up, &index) == ZQAPI_OK && index == qva.index &&
                      up == 1, "index from cache " + std::to_string(cached));
        }
        // Link status reports the carrier, while NetGetInterfaceIndex reports whether the
        // interface is switched on. The steps below pull the two apart.
        check(xp.NetGetLinkStatus(mac.data(), nullptr, nullptr, &up) == ZQAPI_OK && up == 1, "link up");
        // The peer down takes the carrier; this end down switches it off too.
        Shell("ip link set qvb down");
        // The kernel passes carrier changes on with a delay of its own (up to a second under load).
        bool carrierGone = false;
        // 300 rounds of 10 ms give about 3 seconds, well over the second the kernel may take. The
        // loop ends at the first reading of 0.
        for (int i = 0; i < 300 && !carrierGone; ++i) {
            carrierGone = xp.NetGetLinkStatus(mac.data(), nullptr, nullptr, &up) == ZQAPI_OK && up == 0;
            if (!carrierGone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        check(carrierGone, "no carrier");
        check(xp.NetGetInterfaceIndex(mac.data(), nullptr, nullptr, &up, &index) == ZQAPI_OK && up == 1,
              "still switched on");
        std::uint8_t own[4], other[4], hop[4];
        inet_pton(AF_INET, "10.77.0.1", own);
        inet_pton(AF_INET, "10.78.0.1", other);
        Shell("ip link set qva down");
        check(xp.NetGetInterfaceIndex(mac.data(), nullptr, nullptr, &up, &index) == ZQAPI_OK && up == 0, "switched off");
        // The address is still configured on the switched-off adapter, but it does not count as
        // local until the link is up again; the same query succeeds further down.
        check(xp.NetIsLocalAddress(false, mac.data(), nullptr, own) == ZQAPI_E_INVALID_IP_ADDR, "a down adapter");
        Shell("ip link set qva up");
        Shell("ip link set qvb up");
        // Taking qva down makes the kernel drop the routes through it, so the default route has to
        // be put back before the route queries. With replace the command works whether or not a
        // route is left.
        Shell("ip route replace default via 10.77.0.254 dev qva");
        check(xp.NetGetInterfaceIndex(nobody, nullptr, nullptr, &up, &index) == ZQAPI_E_INTERNAL, "no such adapter");

        check(xp.NetIsLocalAddress(false, mac.data(), nullptr, own) == ZQAPI_OK, "own address is local");
        check(xp.NetIsLocalAddress(false, mac.data(), nullptr, other) == ZQAPI_E_INVALID_IP_ADDR,
              "the other adapter's address is not this one's");
        std::uint8_t onLink[4], far[4];
        inet_pton(AF_INET, "10.77.0.9", onLink);
        inet_pton(AF_INET, "192.0.2.7", far);
        check(xp.Network()->GetBestRoute(0, false, nullptr, nullptr, onLink, hop) == ZQAPI_OK &&
                  Text(hop, false) == "0.0.0.0", "on the link");
        check(xp.Network()->GetBestRoute(0, false, nullptr, nullptr, far, hop) == ZQAPI_OK &&
                  Text(hop, false) == "10.77.0.254", "through the gateway");
        check(xp.NetIsIpVersionSupported(false), "IPv4 is always supported");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const auto& f : failures) ADD_FAILURE() << f;
}

TEST(XpNetwork, AddressAndLinkNotifications)
{
    struct Got {
        std::uint32_t type;
        XpEventRecord record;
        Clock::time_point at;
    };
    std::vector<Got> got;
    // The watcher thread appends to got while the body reads and clears it, so each access takes
    // this lock.
    std::mutex mutex;
    std::vector<std::string> failures;
    Clock::duration stopTook{};
    const std::string skip = InNamespace([&] {
        const auto mac = Mac(Capture("ip -br link show qva | awk '{print $3}'"));
        std::unique_ptr<IXpNetworkEvents> events(Xp::Instance().CreateNetworkEvents());
        std::uint32_t type = 0;
        XpEventRecord record{};
        // Before Start a wait must return at once with an error; blocking here would hang the
        // test, as no other thread is there to end it.
        if (events->WaitEvent(&type, &record) != ZQAPI_E_NOT_INITIALIZED) failures.push_back("wait before Start");
        if (events->Start() != ZQAPI_OK) {
            failures.push_back("Start");
            return;
        }
        events->AddPort(7, mac.data(), 1);
        std::atomic<bool> done{false};
        // Written by the watcher and read only after the join, so it needs no lock.
        ZQAPI_RESULT end = ZQAPI_OK;
        // From here until the join the body must not return, because destroying a std::thread that
        // is still joinable ends the program.
        std::thread watcher([&] {
            for (;;) {
                std::uint32_t t = 0;
                XpEventRecord r{};
                // The wait happens outside the lock; held across it, the lock would keep the body
                // from counting events.
                const ZQAPI_RESULT res = events->WaitEvent(&t, &r);
                if (res != ZQAPI_OK) {
                    end = res;
                    break;
                }
                std::lock_guard<std::mutex> lock(mutex);
                got.push_back({t, r, Clock::now()});
            }
            done = true;
        });
        auto countOf = [&](std::uint32_t t) {
            std::lock_guard<std::mutex> lock(mutex);
            std::size_t n = 0;
            for (const auto& g : got) n += g.type == t;
            return n;
        };
        auto waitCount = [&](std::uint32_t t, std::size_t n, Clock::duration limit) {
            const auto deadline = Clock::now() + limit;
            while (countOf(t) < n && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
            return countOf(t) >= n;
        };
        // Events from setting up the pair may still be on their way. They get 300 ms to arrive and
        // are then thrown away, so the counts below start from zero.
        std::this_thread::sleep_for(300ms);
        {
            std::lock_guard<std::mutex> lock(mutex);
            got.clear();
        }
        Shell("ip addr add 10.66.0.1/24 dev qva");
        if (!waitCount(XP_EVENT_ADDRESS_CHANGE, 1, 2s)) failures.push_back("no address event");
        Shell("ip addr add 10.66.1.1/24 dev qva");
        if (!waitCount(XP_EVENT_ADDRESS_CHANGE, 2, 2s)) failures.push_back("no event for the next change");
        std::this_thread::sleep_for(300ms);
        if (countOf(XP_EVENT_ADDRESS_CHANGE) != 2) failures.push_back("one event per change");
        if (countOf(XP_EVENT_LINK_CHANGE) != 0) failures.push_back("an address is no link change");

        const auto downAt = Clock::now();
        Shell("ip link set qva down");
        // The wait is longer than the 2 s allowed below, so an event after 2.2 s is reported as
        // late and not as missing.
        if (!waitCount(XP_EVENT_LINK_CHANGE, 1, 2500ms)) failures.push_back("no event for the link going down");
        Shell("ip link set qva up");
        if (!waitCount(XP_EVENT_LINK_CHANGE, 2, 2500ms)) failures.push_back("no event for the link coming up");
        std::this_thread::sleep_for(2200ms);  // one periodic check later: nothing new
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Pointers into got stay valid only while the lock keeps the watcher from appending,
            // as growth may move the elements.
            std::vector<const Got*> links;
            for (const auto& g : got)
                if (g.type == XP_EVENT_LINK_CHANGE) links.push_back(&g);
            if (links.size() != 2) {
                failures.push_back("two link events, got " + std::to_string(links.size()));
            } else {
                if (links[0]->record.m_Up != 0 || links[1]->record.m_Up != 1) failures.push_back("down, then up");
                for (const auto* l : links)
                    if (l->record.m_Port != 7 || l->record.m_Category != 2) failures.push_back("port 7, category 2");
                if (links[0]->at - downAt > 2s) failures.push_back("link event within 2 s");
            }
        }
        const auto t0 = Clock::now();
        // Stop has to come before the join: the watcher leaves its loop only when WaitEvent
        // returns something other than ZQAPI_OK.
        events->Stop();
        watcher.join();
        stopTook = Clock::now() - t0;
        if (end != ZQAPI_E_CANCELLED) failures.push_back("the wait ends cancelled");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const auto& f : failures) ADD_FAILURE() << f;
    // The stop wakes the wait at once (a second leaves room for two busy cores under the
    // sanitizers; a stop that did not wake it would hang the join).
    EXPECT_LT(stopTook, 1s);
}

TEST(XpLog, LinesAndEventSources)
{
    std::string captured;
    auto previous = Platform::SetDebugOutputSink([&](std::string_view text) { captured += text; });
    IXpLog* log = Xp::Instance().Log();
    ASSERT_NE(log, nullptr);
    // Packs its arguments into a va_list, which is what Log takes. The fixed file name and line
    // number make up the prefix seen in the captured text.
    auto write = [&](int level, int minimum, const char* format, ...) {
        va_list args;
        va_start(args, format);
        log->Log(level, minimum, "Device.cpp", 42, format, args);
        va_end(args);
    };
    write(1, 2, "hidden %d", 1);
    EXPECT_EQ(captured, "");
    write(2, 2, "port %d of %s", 3, "card");
    EXPECT_EQ(captured, "Device.cpp(42): port 3 of card\n");
    // A long line is cut, its newline kept.
    captured.clear();
    const std::string longText(3000, 'x');
    write(5, 0, "%s", longText.c_str());
    // The prefix "Device.cpp(42): " takes 16 characters and the newline one, so 982 of the 3000
    // x's remain.
    EXPECT_EQ(captured.size(), 999u);
    EXPECT_EQ(captured.back(), '\n');
    // The sink refers to the local string, so it has to be replaced before that string goes away.
    Platform::SetDebugOutputSink(previous);

    EXPECT_EQ(log->SetEventSource(std::string(99, 's').c_str(), nullptr), ZQAPI_OK);
    EXPECT_EQ(log->SetEventSource(std::string(100, 's').c_str(), nullptr), ZQAPI_E_BUF_TOO_SMALL);
    int reserved = 0;
    EXPECT_EQ(log->SetEventSource("Zqapi", &reserved), ZQAPI_E_INVALID_ARG);
}

// A stand-in for the system log: a datagram socket of the test's own, which ReportEvent is
// pointed at, so that no log daemon of the machine is needed or written to.
class SystemLogSocket {
public:
    SystemLogSocket()
    {
        char base[] = "/tmp/zqapi-syslog-XXXXXX";
        if (mkdtemp(base) == nullptr) return;
        m_dir = base;
        m_path = m_dir + "/log";
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        // Without this timeout Next would wait forever for an entry that was never sent.
        timeval wait{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        XpSetSystemLogSocket(m_path.c_str());
    }
    ~SystemLogSocket()
    {
        XpSetSystemLogSocket(nullptr);
        if (m_fd >= 0) close(m_fd);
        // The socket file goes before the directory, since rmdir removes only an empty one.
        if (!m_path.empty()) unlink(m_path.c_str());
        if (!m_dir.empty()) rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }
    // The next entry, or "" when none came within a second.
    std::string Next()
    {
        // Larger than the longest entry expected, 8192 bytes, because recv cuts a datagram to the
        // buffer and drops the rest, which would hide an entry that is too long.
        char buf[16384];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::string m_dir, m_path;
    int m_fd = -1;
};

TEST(XpLog, ReportEventWritesASystemLogEntryOfItsType)
{
    SystemLogSocket syslogSocket;
    ASSERT_FALSE(syslogSocket.Path().empty());
    IXpLog* log = Xp::Instance().Log();
    ASSERT_EQ(log->SetEventSource("QvDevices", nullptr), ZQAPI_OK);
    // The two top bits of the id give the entry's type: success, information, warning, error;
    // the entries are the user facility's (8) at notice (5), info (6), warning (4) and error (3).
    struct Row {
        std::uint32_t id;
        int pri;
    };
    const Row rows[] = {{0x00000101, 13}, {0x40000102, 14}, {0x80000103, 12}, {0xC0000104, 11}};
    const char* texts[] = {"card 3", "port 1"};
    // The three groups are the priority, the process id and the message. A day below ten is padded
    // with a blank, hence the blank allowed in its first place.
    const std::regex shape(R"(<(\d+)>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] QvDevices\[(\d+)\]: (.*))");
    for (const Row& row : rows) {
        EXPECT_NE(log->ReportEvent(row.id, 2, texts), 0) << row.id;
        const std::string entry = syslogSocket.Next();
        std::smatch m;
        // The match results point into entry, so it has to be a named string that outlives them.
        ASSERT_TRUE(std::regex_match(entry, m, shape)) << entry;
        EXPECT_EQ(std::stoi(m[1]), row.pri) << entry;
        EXPECT_EQ(std::stoi(m[2]), static_cast<int>(getpid()));
        // Only the low 16 bits of the id are printed: 0x80000103 gives 259, so the text is "259
        // card 3 port 1".
        EXPECT_EQ(m[3], std::to_string(row.id & 0xFFFF) + " card 3 port 1");
    }
    // An entry of no texts, and a missing text, are the id alone and an empty place.
    const char* withHole[] = {nullptr, "after"};
    EXPECT_NE(log->ReportEvent(7, 2, withHole), 0);
    EXPECT_NE(syslogSocket.Next().find("QvDevices[" + std::to_string(getpid()) + "]: 7  after"), std::string::npos);
    EXPECT_NE(log->ReportEvent(8, 0, nullptr), 0);
    const std::string bare = syslogSocket.Next();
    EXPECT_EQ(bare.substr(bare.size() - 3), ": 8") << bare;
    // An entry longer than the log takes is cut, not refused.
    const std::string huge(20000, 'z');
    const char* hugeText[] = {huge.c_str()};
    EXPECT_NE(log->ReportEvent(9, 1, hugeText), 0);
    EXPECT_EQ(syslogSocket.Next().size(), 8192u);

    // No log to write to: nothing is written, and the result says so.
    XpSetSystemLogSocket((syslogSocket.Path() + ".missing").c_str());
    EXPECT_EQ(log->ReportEvent(0x80000001, 2, texts), 0);

    // A log that listens on a stream socket gets the entry with its terminating zero.
    const std::string streamPath = syslogSocket.Path() + ".stream";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, streamPath.c_str(), streamPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    XpSetSystemLogSocket(streamPath.c_str());
    EXPECT_NE(log->ReportEvent(0xC0000005, 1, texts), 0);
    // The connection waits in the listener's backlog and the kernel holds the bytes sent, so
    // ReportEvent can finish before accept is called and no second thread is needed.
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string received;
    char buf[512];
    // The loop ends when read returns 0, which needs the sending side to have closed its
    // connection; otherwise it would block here.
    for (ssize_t n; (n = read(peer, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    close(peer);
    close(listener);
    // Left behind, this file would keep the rmdir in the SystemLogSocket destructor from removing
    // the directory.
    unlink(streamPath.c_str());
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.substr(0, 4), "<11>");
    // The tail is ten characters and a zero byte, 11 in all. Only "card 3" appears because the
    // count passed is 1. The zero is added as a string of length one, since a literal would end
    // before it.
    EXPECT_EQ(received.substr(received.size() - 11), ": 5 card 3" + std::string(1, '\0')) << received;
}

}  // namespace
}  // namespace XpNetworkTestLocal
