// qv-zqapi adapters, join and svc, each against an independent view: the ip tool, the kernel's
// membership lists and a Python service.

#include "Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ZqapiNetToolTestLocal {
namespace {

using namespace std::chrono_literals;

using ZqapiNetTest::Capture;
using ZqapiNetTest::Shell;

// The veth pair qta/qtb in a network namespace of the body's own.
std::string InNamespace(const std::function<void()>& body)
{
    return ZqapiNetTest::InNamespace(body, "qta", "qtb");
}

const std::string kTool = QV_ZQAPI_TOOL;

TEST(ZqapiNetTool, AdaptersEqualTheIpTool)
{
    std::string ours, theirs;
    const std::string skip = InNamespace([&] {
        Shell("ip addr add 10.88.0.1/24 dev qta");
        Shell("ip addr add 10.88.1.1/16 dev qta");
        Shell("ip -6 addr add fd33::1/64 dev qta nodad");
        Shell("ip link set qtb down");
        // The same fields from ip's JSON, in the tool's order and format.
        const std::string script =
            "import json,subprocess,sys\n"
            "for l in json.loads(subprocess.check_output(['ip','-j','addr','show'])):\n"
            "    if l.get('link_type')!='ether': continue\n"
            "    a=l.get('addr_info',[])\n"
            "    v4=sorted(x['local']+'/'+str(x['prefixlen']) for x in a if x['family']=='inet')\n"
            "    v6=sorted(x['local']+'/'+str(x['prefixlen']) for x in a if x['family']=='inet6')\n"
            "    print(l['ifindex'],l['ifname'],l['address'],'UP' in l['flags'],v4,v6)\n";
        theirs = Capture("python3 -c \"" + script + "\"");
        const std::string mine =
            "import json,sys\n"
            "for line in sys.stdin:\n"
            "    o=json.loads(line)\n"
            "    print(o['index'],o['name'],o['mac'],o['up'],sorted(o['ipv4']),sorted(o['ipv6']))\n";
        ours = Capture("'" + kTool + "' adapters | python3 -c \"" + mine + "\"");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
}

TEST(ZqapiNetTool, JoinHoldsTheMembershipUntilInputCloses)
{
    std::string joined, during, after;
    const std::string skip = InNamespace([&] {
        Shell("ip addr add 10.88.0.1/24 dev qta");
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_t child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(kTool.c_str(), kTool.c_str(), "join", "10.88.0.1", "232.7.7.7:6000", "10.88.0.9", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        char buf[256] = {};
        const ssize_t n = read(out[0], buf, sizeof buf - 1);
        joined = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
        during = Capture("cat /proc/net/mcfilter");
        close(in[1]);
        waitpid(child, nullptr, 0);
        close(out[0]);
        after = Capture("cat /proc/net/mcfilter");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(joined, "joined 232.7.7.7 on qta\n");
    EXPECT_NE(during.find("qta 0xe8070707 0x0a580009"), std::string::npos) << during;
    EXPECT_EQ(after.find("0xe8070707"), std::string::npos) << after;
}

TEST(ZqapiNetTool, OneRequestToTheGlobalService)
{
    if (std::system("python3 -c 'import socket' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
    char base[] = "/tmp/zqapi-tool-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string dir = std::string(base) + "/rt";
    const std::string log = std::string(base) + "/log";
    setenv("ZQAPI_PIPE_DIR", dir.c_str(), 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t service = fork();
    if (service == 0) {
        dup2(out[1], 1);
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/services/fake_service.py";
        execlp("python3", "python3", script.c_str(), "--pipe", "ZqGlobalRecvPipe", "--log", log.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char ready[8];
    ASSERT_GT(read(out[0], ready, sizeof ready), 0);
    const std::string result = Capture("'" + kTool + "' svc global set-device-state /dev/zqsim/zqa/0 1");
    const std::string version = Capture("'" + kTool + "' svc global version");
    kill(service, SIGKILL);
    waitpid(service, nullptr, 0);
    close(out[0]);
    const std::string requests = Capture("cat '" + log + "'");
    unsetenv("ZQAPI_PIPE_DIR");
    std::system((std::string("rm -rf '") + base + "'").c_str());
    EXPECT_EQ(result, "ZQAPI_OK\n");
    EXPECT_EQ(version, "version 3.2.0.0\nZQAPI_OK\n");
    // The request: code 1, the path with its zero, the flag 1 at offset 264.
    EXPECT_NE(requests.find("ZqGlobalRecvPipe 0c01 01000000" +
                            std::string("2f6465762f7a7173696d2f7a71612f3000")),
              std::string::npos)
        << requests;
}

}  // namespace
}  // namespace ZqapiNetToolTestLocal
