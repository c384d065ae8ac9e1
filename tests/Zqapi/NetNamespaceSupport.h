#pragma once
// Test support for the network tests: shell commands, and a body run in a network namespace of
// its own with a veth pair.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace ZqapiNetTest {

inline bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string Capture(const std::string& command)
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

// Waits up to ten seconds until the interface `name` of this thread's namespace is up with its
// carrier (`running`) or without it, as a link check sees it: the kernel reports a veth end's
// carrier a moment after the command that changed either end returned, later on a busy machine.
inline bool WaitCarrier(const std::string& name, bool running = true)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool now = false;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs* a = list; a != nullptr; a = a->ifa_next)
                if (a->ifa_name != nullptr && name == a->ifa_name)
                    now = now || ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0);
            freeifaddrs(list);
        }
        if (now == running) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs `body` on a thread of its own in a new network namespace, where the veth pair `a`/`b`
// exists and is up with its carrier (`a` with the MAC address `macA` when one is given). Returns a reason to
// skip, or "".
inline std::string InNamespace(const std::function<void()>& body, const std::string& a, const std::string& b,
                               const std::string& macA = "")
{
    std::string skip;
    std::thread t([&] {
        if (geteuid() != 0) {
            skip = "needs root to make a network namespace and a veth pair";
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            skip = "the kernel refused a new network namespace";
            return;
        }
        const std::string address = macA.empty() ? "" : " address " + macA;
        if (!Shell("ip link add " + a + address + " type veth peer name " + b) || !Shell("ip link set " + a + " up") ||
            !Shell("ip link set " + b + " up")) {
            skip = "no veth pair in this namespace";
            return;
        }
        WaitCarrier(a);
        WaitCarrier(b);
        body();
    });
    t.join();
    return skip;
}

// Runs `body` on a thread of its own in a new network namespace whose loopback interface is up
// and has nothing else: what the body sends and captures there is its own traffic, whatever
// other copies of the suite do on the host's loopback. Returns a reason to skip, or "".
inline std::string InLoopbackNamespace(const std::function<void()>& body)
{
    std::string skip;
    std::thread t([&] {
        if (geteuid() != 0) {
            skip = "needs root to make a network namespace";
            return;
        }
        if (unshare(CLONE_NEWNET) != 0) {
            skip = "the kernel refused a new network namespace";
            return;
        }
        if (!Shell("ip link set lo up")) {
            skip = "no loopback interface in this namespace";
            return;
        }
        body();
    });
    t.join();
    return skip;
}

}  // namespace ZqapiNetTest
