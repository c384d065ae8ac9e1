// Receive sockets and multicast membership on a veth pair whose far end lives in a second
// namespace, where a Python sender plays the network.

#include "Zqapi/os/Xp.h"
#include "Zqapi/public/net/ZqIpNet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZqIpNetTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Owned = std::unique_ptr<IXpSocket>;

// The command runs in a child process, which inherits the network namespace of the calling thread.
// Called from the thread in InPairNamespace, it therefore acts on the new namespace. True means
// exit status 0; the output is thrown away.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns standard output as it came, including the final newline. A command that can't be run
// gives an empty string, so callers can't tell that from a command that printed nothing.
std::string Capture(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The buffer is 16 bytes for both families, so one type serves all calls; an IPv4 address fills
// the first four bytes and the rest stay zero.
std::vector<std::uint8_t> Bytes(const char* text, bool v6)
{
    std::vector<std::uint8_t> b(16, 0);
    inet_pton(v6 ? AF_INET6 : AF_INET, text, b.data());
    return b;
}

ZqIpSrcFlt Source(const char* text, bool v6)
{
    ZqIpSrcFlt s{};
    inet_pton(v6 ? AF_INET6 : AF_INET, text, s.m_SrcFltIp);
    return s;
}

// The lines of a /proc/net file (of the caller's namespace) that mention the device.
std::vector<std::string> ProcLines(const char* file, const char* device)
{
    std::vector<std::string> lines;
    // Read through a child process on purpose: /proc/net follows the process's main thread, which
    // stays in the original namespace, while the child takes the namespace of the thread that
    // calls this.
    std::string text = Capture(std::string("cat /proc/net/") + file);
    std::size_t at = 0;
    std::string currentDevice;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // /proc/net/igmp names the device once and lists its groups on the lines below.
        if (std::string(file) == "igmp") {
            // An unindented line starts a new device and is only remembered; the tabbed lines
            // below it are returned while that device matches. For igmp the result therefore holds
            // group lines without the device name, and for the other files whole lines that
            // contain it.
            if (!line.empty() && line[0] != '\t') currentDevice = line;
            else if (currentDevice.find(device) != std::string::npos) lines.push_back(line);
        } else if (line.find(device) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A plain, case-sensitive substring search, so the expected text must use the file's own letter
// case: capitals for igmp, small letters for igmp6 and the mcfilter files.
bool Mentions(const std::vector<std::string>& lines, const std::string& what)
{
    for (const auto& l : lines)
        if (l.find(what) != std::string::npos) return true;
    return false;
}

// A veth pair: qva here with 10.77.0.1 and fd12::1, qvb in a second namespace (held by a
// sleeping child) with 10.77.0.2, 10.77.0.3 and fd12::2.
struct Pair {
    pid_t peer = -1;
    std::string skip;
    // The six bytes of qva's hardware address, by which the tested functions find the interface.
    std::vector<std::uint8_t> mac;

    // Switches only the network namespace, so the command still sees the same file system and the
    // same python3. The prefix covers one simple command, not a chain of them.
    std::string InPeer(const std::string& command) const
    {
        return "nsenter -t " + std::to_string(peer) + " -n " + command;
    }
    // Sends `count` datagrams "n:TEXT" to group:port from the peer's address `from`.
    bool Send(const char* group, int port, const char* from, const char* text, int count, bool v6 = false) const
    {
        const std::string family = v6 ? "AF_INET6" : "AF_INET";
        // A template whose capital-letter keys are filled in below. The %d belongs to Python and
        // is not a key, so it survives: text "asm" with count 3 sends 0:asm, 1:asm and 2:asm. The
        // strings use single quotes because the whole script is passed to the shell in double
        // quotes.
        const std::string script =
            "import socket,struct,time\n"
            "s=socket.socket(socket.%F,socket.SOCK_DGRAM)\n"
            "s.bind(('%S',0))\n"
            "%M\n"
            "for n in range(%C):\n"
            "    s.sendto(('%d:%T' % n).encode(),('%G',%P)); time.sleep(0.01)\n";
        std::string s = script;
        // Repeats until the key is gone, so a value that contained its own key would loop forever.
        // Later keys are also replaced inside values already inserted.
        auto replace = [&](const std::string& key, const std::string& value) {
            for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
        };
        replace("%F", family);
        replace("%S", from);
        // Names the outgoing interface explicitly, by index for IPv6 and by the sender's address
        // for IPv4.
        replace("%M", v6 ? "s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_MULTICAST_IF,"
                           "socket.if_nametoindex('qvb'))"
                         : "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('" +
                               std::string(from) + "'))");
        replace("%C", std::to_string(count));
        replace("%T", text);
        replace("%G", group);
        replace("%P", std::to_string(port));
        // Returns after the Python process has ended, so all datagrams have been sent by the time
        // the caller starts to receive.
        return Shell(InPeer("python3 -c \"" + s + "\""));
    }
};

// Runs the body on a thread of its own, because unshare(CLONE_NEWNET) moves only the calling
// thread; the test's thread keeps its original network. Returns an empty string if the body ran,
// otherwise the reason to skip. Bodies note their failures as text, and the test reports them
// after the join.
std::string InPairNamespace(const std::function<void(const Pair&)>& body)
{
    std::string skip;
    std::thread t([&] {
        if (geteuid() != 0) {
            skip = "needs root to make network namespaces and a veth pair";
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            skip = "the kernel refused a new network namespace";
            return;
        }
        Pair pair;
        // The child starts in the new namespace that will hold qva, and unshare then moves it into
        // another. The unshare tool replaces itself with sleep in the same process, so this id
        // stays right for nsenter and for the kill below.
        pair.peer = fork();
        if (pair.peer == 0) {
            // Killed when the body is done; it outlives a body that a loaded machine slows to
            // over a minute (its namespace, and the veth pair with it, would go with it).
            execlp("unshare", "unshare", "-n", "sleep", "900", static_cast<char*>(nullptr));
            // Reached only if the exec failed. It leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        // Wait until the child sits in a namespace of its own.
        const std::string self = Capture("readlink /proc/thread-self/ns/net");
        bool moved = false;
        for (int i = 0; i < 200 && !moved; ++i) {
            // An unreadable link gives an empty string, which also differs from our own, so the
            // second reading makes sure that there really is a namespace. Up to 200 tries with 10
            // ms between them give the child at least two seconds.
            moved = Capture("readlink /proc/" + std::to_string(pair.peer) + "/ns/net") != self &&
                    !Capture("readlink /proc/" + std::to_string(pair.peer) + "/ns/net").empty();
            if (!moved) std::this_thread::sleep_for(10ms);
        }
        // The chain stops at the first command that fails, and its order matters: qvb is moved to
        // the peer before it gets addresses, since a move between namespaces drops them. With
        // nodad the IPv6 addresses are usable at once instead of waiting for duplicate address
        // detection.
        const bool ready = moved && Shell("ip link add qva type veth peer name qvb") &&
                           Shell("ip link set qvb netns " + std::to_string(pair.peer)) && Shell("ip link set qva up") &&
                           Shell("ip addr add 10.77.0.1/24 dev qva") && Shell("ip -6 addr add fd12::1/64 dev qva nodad") &&
                           Shell(pair.InPeer("ip link set qvb up")) &&
                           Shell(pair.InPeer("ip addr add 10.77.0.2/24 dev qvb")) &&
                           Shell(pair.InPeer("ip addr add 10.77.0.3/24 dev qvb")) &&
                           Shell(pair.InPeer("ip -6 addr add fd12::2/64 dev qvb nodad")) &&
                           Shell(pair.InPeer("ip route add 224.0.0.0/4 dev qvb")) &&
                           Shell(pair.InPeer("ip -6 route add ff00::/8 dev qvb table local"));
        if (!ready) {
            skip = "no veth pair across two namespaces here (ip, nsenter or unshare missing)";
        } else {
            // The brief listing prints name, state and hardware address, so the third column is
            // the MAC, which is then read as six hexadecimal numbers.
            std::string macText = Capture("ip -br link show qva | awk '{print $3}'");
            unsigned v[6] = {};
            std::sscanf(macText.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            for (unsigned x : v) pair.mac.push_back(static_cast<std::uint8_t>(x));
            // Let the links settle before the first datagram.
            std::this_thread::sleep_for(200ms);
            body(pair);
        }
        // Also done when the setup failed. Ending the child removes its namespace with qvb in it,
        // and the other end of a veth pair goes with it; waitpid then reaps the child.
        kill(pair.peer, SIGKILL);
        waitpid(pair.peer, nullptr, 0);
    });
    t.join();
    return skip;
}

// The datagram texts that arrive within the time, up to `count` of them. The senders have
// finished before this is called, so whatever came first is already waiting.
std::vector<std::string> Receive(IXpSocket& s, std::size_t count, std::chrono::milliseconds within)
{
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Ends at the wanted count or at the deadline, whichever comes first. A short list is returned
    // as it is, and the caller's comparison then fails.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        char buf[256];
        // Set again on each pass because it carries the buffer size in and the datagram length
        // out.
        int n = sizeof buf;
        // An OK result with length 0 counts as nothing received and the loop goes on; any other
        // result ends it.
        if (s.RecvTimeout(buf, &n, 0, 50) != ZQAPI_OK) break;
        if (n > 0) got.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(ZqIpNet, MembershipsAppearInTheKernelAndDatagramsArrive)
{
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    const std::string skip = InPairNamespace([&](const Pair& pair) {
        // Any-source IPv4: the group shows on qva, the peer's datagrams arrive, and the leave
        // takes it away again.
        const auto group = Bytes("239.1.2.3", false);
        // Filled in by OpenIpRxSocket along with the index, and then handed to the join and leave
        // calls, so the open has to come first.
        std::uint8_t local[16] = {};
        IXpSocket* raw = nullptr;
        std::uint32_t index = 0;
        check(OpenIpRxSocket(false, pair.mac.data(), 0, local, group.data(), 5000, &raw, &index) == ZQAPI_OK,
              "open the IPv4 receive socket");
        // Takes ownership of the raw pointer, so the early returns below still free the socket.
        // Such a return leaves only the lambda, and InPairNamespace still cleans up.
        Owned rx(raw);
        check(rx != nullptr, "a socket for a group");
        if (!rx) return;
        check(std::memcmp(local, Bytes("10.77.0.1", false).data(), 4) == 0, "local address of qva");
        // An empty source list asks for an any-source join.
        check(JoinMulticastGroups(false, index, rx.get(), local, group.data(), {}) == ZQAPI_OK, "ASM join");
        check(Mentions(ProcLines("igmp", "qva"), "030201EF"), "239.1.2.3 in /proc/net/igmp");
        check(pair.Send("239.1.2.3", 5000, "10.77.0.2", "asm", 3), "the sender ran");
        const auto got = Receive(*rx, 3, 1500ms);
        check(got == (std::vector<std::string>{"0:asm", "1:asm", "2:asm"}), "the three datagrams arrive");
        LeaveMulticastGroups(false, index, rx.get(), local, group.data(), {});
        check(!Mentions(ProcLines("igmp", "qva"), "030201EF"), "left: not in /proc/net/igmp");

        // Source-specific IPv4: a repeated source joins once; only its datagrams arrive.
        const auto ssm = Bytes("232.1.1.1", false);
        // Cleared because the old pointer still belongs to rx. If the next open failed without
        // writing to it, rx2 would otherwise own the same socket and free it a second time.
        raw = nullptr;
        check(OpenIpRxSocket(false, pair.mac.data(), 0, local, ssm.data(), 5001, &raw, &index) == ZQAPI_OK,
              "open the SSM socket");
        Owned rx2(raw);
        if (!rx2) return;
        const std::vector<ZqIpSrcFlt> sources = {Source("10.77.0.2", false), Source("10.77.0.2", false)};
        check(JoinMulticastGroups(false, index, rx2.get(), local, ssm.data(), sources) == ZQAPI_OK, "SSM join");
        const auto filters = ProcLines("mcfilter", "qva");
        check(filters.size() == 1 && Mentions(filters, "0xe8010101 0x0a4d0002"), "one source filter in mcfilter");
        // The unwanted source sends first, so if its datagrams got through they would fill the two
        // places in the result before any "ssm" text.
        check(pair.Send("232.1.1.1", 5001, "10.77.0.3", "other", 2) && pair.Send("232.1.1.1", 5001, "10.77.0.2", "ssm", 2),
              "the senders ran");
        check(Receive(*rx2, 2, 1000ms) == (std::vector<std::string>{"0:ssm", "1:ssm"}), "only the joined source arrives");
        // Gets the same list as the join, repeated source included, and must still leave no
        // filter.
        LeaveMulticastGroups(false, index, rx2.get(), local, ssm.data(), sources);
        check(ProcLines("mcfilter", "qva").empty(), "left: no source filter");

        // IPv6, any source and source-specific.
        const auto group6 = Bytes("ff15::1234", true);
        raw = nullptr;
        check(OpenIpRxSocket(true, pair.mac.data(), 0, local, group6.data(), 5002, &raw, &index) == ZQAPI_OK,
              "open the IPv6 receive socket");
        Owned rx6(raw);
        if (!rx6) return;
        // qva also has fd12::1, so this checks which of its IPv6 addresses the open reports.
        check(IsIpV6LinkLocal(local), "the link-local address is the local one");
        check(JoinMulticastGroups(true, index, rx6.get(), local, group6.data(), {}) == ZQAPI_OK, "IPv6 ASM join");
        // igmp6 writes an address as 32 hexadecimal digits without colons, so the :: in ff15::1234
        // becomes a run of zeros.
        check(Mentions(ProcLines("igmp6", "qva"), "ff150000000000000000000000001234"), "ff15::1234 in igmp6");
        check(pair.Send("ff15::1234", 5002, "fd12::2", "six", 2, true), "the IPv6 sender ran");
        check(Receive(*rx6, 2, 1500ms) == (std::vector<std::string>{"0:six", "1:six"}), "IPv6 datagrams arrive");
        LeaveMulticastGroups(true, index, rx6.get(), local, group6.data(), {});
        check(!Mentions(ProcLines("igmp6", "qva"), "ff150000000000000000000000001234"), "left ff15::1234");

        const auto ssm6 = Bytes("ff35::1", true);
        const std::vector<ZqIpSrcFlt> sources6 = {Source("fd12::2", true)};
        // A second group on the same socket, after the first one was left. Only the kernel's
        // tables are checked for it; no datagram is sent.
        check(JoinMulticastGroups(true, index, rx6.get(), local, ssm6.data(), sources6) == ZQAPI_OK, "IPv6 SSM join");
        check(Mentions(ProcLines("mcfilter6", "qva"), "ff350000000000000000000000000001 fd120000000000000000000000000002"),
              "the IPv6 source filter in mcfilter6");
        LeaveMulticastGroups(true, index, rx6.get(), local, ssm6.data(), sources6);
        check(ProcLines("mcfilter6", "qva").empty(), "left the IPv6 source filter");

        // A unicast address opens no socket; the adapter's address and loopback checks.
        IXpSocket* none = nullptr;
        const auto unicast = Bytes("10.77.0.1", false);
        // The result is OK although no socket is made, so a caller has to test the pointer as well
        // as the result.
        check(OpenIpRxSocket(false, pair.mac.data(), 0, local, unicast.data(), 5003, &none, &index) == ZQAPI_OK &&
                  none == nullptr, "unicast: no socket");
        const auto loop = Bytes("127.0.0.1", false);
        // The last argument decides whether loopback passes: the same address is refused with
        // false and accepted with true.
        check(NetCheckAdapterAddress(false, pair.mac.data(), loop.data(), false) == ZQAPI_E_INVALID_IP_ADDR,
              "loopback not allowed");
        check(NetCheckAdapterAddress(false, pair.mac.data(), loop.data(), true) == ZQAPI_OK, "loopback allowed");
        check(NetCheckAdapterAddress(false, pair.mac.data(), unicast.data(), false) == ZQAPI_OK, "own address");
        // It lies in the same subnet as qva but is set on qvb, so a check of the network part
        // alone would wrongly accept it.
        const auto peer = Bytes("10.77.0.2", false);
        check(NetCheckAdapterAddress(false, pair.mac.data(), peer.data(), false) == ZQAPI_E_INVALID_IP_ADDR,
              "the peer's address is not ours");
        // The index found by MAC has to be the one that OpenIpRxSocket reported for the same
        // adapter.
        int up = 0;
        std::uint32_t cached = 0;
        check(NetGetInterfaceByMac(pair.mac.data(), &up, &cached) == ZQAPI_OK && cached == index && up == 1,
              "the interface by MAC");
    });
    // With a reason to skip the body did not run, so the failure list is empty and nothing is lost
    // by leaving here.
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const auto& f : failures) ADD_FAILURE() << f;
}

// A join that fails part-way leaves the socket as it was. The kernel refuses the any-source join
// of a group that the socket has already joined for two sources: those two joins are dropped
// again, and the socket can then join the group afresh.
TEST(ZqIpNet, AJoinThatFailsDropsTheJoinsMadeBeforeIt)
{
    // One row per address family, so that both run the same steps.
    struct Case {
        bool v6;
        const char* group;
        std::vector<const char*> sources;  // the last one fails
        const char* filters;               // the /proc/net files of the family
        const char* groups;
        const char* groupText;             // the group as those files write it
        std::uint16_t port;
    };
    const Case cases[] = {
        {false, "232.1.1.1", {"10.77.0.2", "10.77.0.3", "0.0.0.0"}, "mcfilter", "igmp", "010101E8", 5010},
        {true, "ff35::1", {"fd12::2", "fd12::3", "::"}, "mcfilter6", "igmp6", "ff350000000000000000000000000001",
         5011},
    };
    std::vector<std::string> failures;
    const std::string skip = InPairNamespace([&](const Pair& pair) {
        for (const Case& c : cases) {
            const std::string name = c.group;
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) failures.push_back(name + ": " + what);
            };
            const auto group = Bytes(c.group, c.v6);
            std::uint8_t local[16] = {};
            IXpSocket* raw = nullptr;
            std::uint32_t index = 0;
            check(OpenIpRxSocket(c.v6, pair.mac.data(), 0, local, group.data(), c.port, &raw, &index) == ZQAPI_OK,
                  "open the receive socket");
            Owned rx(raw);
            // Gives up on this family only; the other case still runs.
            if (!rx) continue;
            std::vector<ZqIpSrcFlt> sources;
            // Keeps the order of the table, so both good joins are made before the one that fails
            // and there is something to undo.
            for (const char* text : c.sources) sources.push_back(Source(text, c.v6));
            check(JoinMulticastGroups(c.v6, index, rx.get(), local, group.data(), sources) == ZQAPI_E_MULTICASTJOIN,
                  "the any-source join after two source joins fails");
            // Two filter lines would still be here if the failed call had not dropped its first
            // two joins.
            check(ProcLines(c.filters, "qva").empty(), "no source filter is left behind");
            check(!Mentions(ProcLines(c.groups, "qva"), c.groupText), "the group is not joined");
            // The socket is as it was: the first source alone joins.
            sources.resize(1);
            check(JoinMulticastGroups(c.v6, index, rx.get(), local, group.data(), sources) == ZQAPI_OK,
                  "a later join of one source");
            // Exactly one line: the new join alone, with nothing left over from the failed
            // attempt.
            check(ProcLines(c.filters, "qva").size() == 1, "one source filter");
            LeaveMulticastGroups(c.v6, index, rx.get(), local, group.data(), sources);
            check(ProcLines(c.filters, "qva").empty(), "left again");
        }
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const auto& f : failures) ADD_FAILURE() << f;
}

// Works on the machine's own addresses, so it needs neither root nor the veth pair.
TEST(ZqIpNet, AUdpSocketThatCannotBeBoundIsNotKept)
{
    // A made-up non-null pointer that is not dereferenced. It lets the null check below prove that
    // the failed open cleared the output, which a null start value could not show.
    IXpSocket* s = reinterpret_cast<IXpSocket*>(0x1);
    const auto foreign = Bytes("192.0.2.1", false);
    EXPECT_EQ(OpenUdpSocket(foreign.data(), 5004, false, &s, 0, 0), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(s, nullptr);
    const auto loop = Bytes("127.0.0.1", false);
    // Port 0 lets the system pick a free port, so the test can't collide with one in use.
    ASSERT_EQ(OpenUdpSocket(loop.data(), 0, false, &s, 0, 0), ZQAPI_OK);
    Owned kept(s);
    int reuse = 0, n = sizeof reuse;
    ASSERT_EQ(kept->GetSockOpt(SOL_SOCKET, SO_REUSEADDR, &reuse, &n), ZQAPI_OK);
    // The system's default for this option is 0, so a 1 here was set while the socket was being
    // opened.
    EXPECT_EQ(reuse, 1);
}

}  // namespace
}  // namespace ZqIpNetTestLocal
