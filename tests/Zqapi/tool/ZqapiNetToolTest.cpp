// qv-zqapi adapters, join and svc, each against an independent view: the ip tool, the kernel's
// membership lists and a Python service.

#include "Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The Python services of the client tests, one per pipe, in a folder of the test's own.
class FakeServices {
public:
    FakeServices()
    {
        char base[] = "/tmp/zqapi-tool-XXXXXX";
        if (mkdtemp(base) == nullptr) return;
        m_base = base;
        m_log = m_base + "/log";
        setenv("ZQAPI_PIPE_DIR", (m_base + "/rt").c_str(), 1);
    }
    ~FakeServices()
    {
        for (const auto& [pid, fd] : m_services) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(fd);
        }
        unsetenv("ZQAPI_PIPE_DIR");
        if (!m_base.empty()) std::system(("rm -rf '" + m_base + "'").c_str());
    }
    bool Start(std::vector<std::string> args)
    {
        int out[2];
        if (m_base.empty() || pipe(out) != 0) return false;
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/services/fake_service.py";
        args.insert(args.begin(), {"python3", script, "--log", m_log});
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        m_services.push_back({pid, out[0]});
        char ready[8];
        return read(out[0], ready, sizeof ready) > 0;
    }
    // The bodies of the requests logged so far, as hex, one a line.
    std::string Bodies() const
    {
        return Capture("cut -d' ' -f3 '" + m_log + "' 2>/dev/null");
    }
    const std::string& Base() const { return m_base; }

private:
    std::string m_base, m_log;
    std::vector<std::pair<pid_t, int>> m_services;
};

// Runs the tool with the arguments, its standard input a pipe that is closed once its output holds
// `until` (or 5 s have passed); returns the whole output.
std::string RunUntil(const std::string& args, const std::string& until)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl("/bin/sh", "sh", "-c", ("exec '" + kTool + "' svc " + args).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    char buf[512];
    while (output.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    close(in[1]);
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    return output;
}

// One request a command, against the Python services: what the tool prints, and the request that
// the service got.
struct SvcToolRow {
    std::string args;
    std::string out;
    std::string request;  // the body logged, as hex ("" when the row checks none)
};

class ZqapiSvcTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("python3 -c 'import socket' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
        m_services = std::make_unique<FakeServices>();
        ASSERT_TRUE(m_services->Start({"--pipe", "DemodRecvPipe"}));
        ASSERT_TRUE(m_services->Start({"--pipe", "ZqeRecvPipe", "--events", "0:24", "--event-delay", "0.1"}));
    }
    void Run(const std::vector<SvcToolRow>& rows)
    {
        for (const SvcToolRow& row : rows) {
            // Events are printed until standard input closes: here once the event expected is out.
            const bool events =
                row.args.find("scan") != std::string::npos || row.args.find("events") != std::string::npos;
            const std::string out = events ? RunUntil(row.args, row.out.substr(0, row.out.find('\n')))
                                           : Capture("'" + kTool + "' svc " + row.args + " </dev/null");
            EXPECT_EQ(out, row.out) << row.args;
            if (!row.request.empty()) {
                const std::string bodies = m_services->Bodies();
                EXPECT_NE(bodies.find("\n" + row.request + "\n"), std::string::npos) << row.args << "\n" << bodies;
            }
        }
    }
    std::unique_ptr<FakeServices> m_services;
};

TEST_F(ZqapiSvcTool, DemodulationRequestsACommandEach)
{
    {
        std::ofstream pars(m_services->Base() + "/stream.xml");
        pars << "<strselpar id=\"3\" tp=\"16\"><t2sel pid=\"1\" cid=\"2\"/></strselpar>";
    }
    Run({
        {"demod version 5 0", "version 3.2.0.0\nZQAPI_OK\n", "00000000"},
        {"demod lnb-tone 5 0 1", "ZQAPI_OK\n", "1200000001000000"},
        {"demod lnb-burst 5 0 0", "ZQAPI_OK\n", "1300000000000000"},
        {"demod tune 5 0 474000000 9 1 2 3", "ZQAPI_OK\n",
         "1b0000000000000080aa401c00000000090000000100000002000000" "03000000"},
        {"demod attribute 5 0 4", "value 77\nZQAPI_OK\n", ""},
        {"demod tuner-frequency 5 0 1", "frequency 474000000\nZQAPI_OK\n", ""},
        {"demod constellation 5 0 3 1", "0 0\n1 -1\n2 -2\nZQAPI_OK\n", ""},
        {"demod diseqc 5 0 e0103800 4", "reply 003810e0\nZQAPI_OK\n", "1400000004000000" "04000000e0103800"},
        {"demod set-c2-selection 5 0 1 2 3", "ZQAPI_OK\n", ""},
        {"demod c2-selection 5 0", "<c2sel did=\"1\" pid=\"2\" cid=\"3\"/>\r\nZQAPI_OK\n", "27000000"},
        {"demod open-stream 5 0 '" + m_services->Base() + "/stream.xml'", "ZQAPI_OK\n", ""},
        {"demod stream-selections 5 0",
         "<strselpar id=\"3\" tp=\"16\">\r\n<t2sel pid=\"1\" cid=\"2\"/>\r\n</strselpar>\r\nZQAPI_OK\n", "3b000000"},
        {"demod supported-statistics 5 0 2", "ZQAPI_E_BUF_TOO_SMALL\n", ""},
        {"demod spectrum-scan 5 0 2 250000 950000000 2150000000",
         "SPSprog evnt=1 res=0 frq=474000000 lvl=-42\nZQAPI_OK\n", ""},
    });
}

TEST_F(ZqapiSvcTool, NetworkDeviceRequestsACommandEach)
{
    Run({
        {"zqe device-list-names", "mutex Mutex_A\nmemory Memory_B\nZQAPI_OK\n", "02000000"},
        {"zqe property-text NAME 1", "text hello\nvalue 5\nZQAPI_OK\n", ""},
        {"zqe events 3", "event 7 value 4242\nZQAPI_OK\n", ""},
        {"zqe exclusive 1 0 4 0", "ZQAPI_E_NOT_SUPPORTED\n", ""},
    });
}

// Arguments that do not fit the request ask nothing of the service.
TEST_F(ZqapiSvcTool, ArgumentsThatDoNotFitAskNothing)
{
    for (const char* bad : {"demod tune 5 0 x 1 2 3 4", "demod lnb-tone 5 0", "demod nonsense 5 0", "zqe vpd x PN",
                            "global set-device-state", "demod diseqc 5 0 e01", "demod open-stream 5 0 /nonexistent",
                            "demod statistics 5 0", "demod statistics 5 0 262 x", "demod set-settings36 5 0 00ff",
                            "demod constellation 5 0 -1 0", "demod attribute 5 0 5000000000"}) {
        EXPECT_EQ(std::system(("'" + kTool + "' svc " + bad + " >/dev/null 2>&1").c_str()), 2 << 8) << bad;
    }
    EXPECT_EQ(m_services->Bodies(), "");
}

}  // namespace
}  // namespace ZqapiNetToolTestLocal
