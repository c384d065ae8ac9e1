// The service clients against an independent peer: a Python service written from the message
// tables, which logs every request it gets byte for byte.

#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/os/services/ZqGlobalSvcClient.h"
#include "Zqapi/os/services/ZqeSvcClient.h"
#include "platform/devices/SimDeviceService.h"

#include <mutex>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ServiceClientsTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One logged request. The header and body are hex text, so the tests compare them as strings: a
// body begins with the request code as eight digits, low byte first.
struct Logged {
    std::string pipe;
    std::string header;
    std::string body;
};

// Two lowercase digits per byte, high half first, in memory order. Code 25 as a little-endian word
// therefore reads "19000000", which is the form the expected bodies below are written in.
std::string Hex(const SvcBytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

// Writes each UTF-16 unit low byte first whatever the host's own order, then a two-byte zero. "<"
// gives 3c 00 00 00. A caller that wants only a fragment of a longer text has to cut the last two
// bytes off again.
SvcBytes Wide(const std::u16string& text)
{
    SvcBytes b;
    for (char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Linux shows one entry per thread in /proc/self/task, so counting the names that do not start
// with a dot counts the threads. The result is 0 if the directory cannot be opened.
int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The threads of the process with the name (as /proc shows them).
int ThreadsNamed(const std::string& name)
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            // getline drops the newline that ends the kernel's comm text, so the names compare
            // exactly. The kernel keeps at most 15 characters of a thread's name; "zqdemod-events"
            // has 14 and fits. A thread that ends before its file is opened leaves the line empty
            // and is not counted.
            std::getline(comm, line);
            if (line == name) ++n;
        }
        closedir(d);
    }
    return n;
}

// Every case runs twice: against the Python service and against the simulated services of
// platform/devices.
class ServiceClients : public ::testing::TestWithParam<const char*> {
protected:
    bool Simulated() const { return std::string(GetParam()) == "simulated"; }
    void SetUp() override
    {
        // Naming the constant makes Python exit with an error where its socket module lacks
        // SOCK_SEQPACKET, so the skip covers that as well as a missing interpreter. The simulated
        // run never needs Python. The skip leaves SetUp at once, with m_base still empty.
        if (!Simulated() && std::system("python3 -c 'import socket; socket.SOCK_SEQPACKET' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 is not available";
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char base[] = "/tmp/zqapi-svc-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_base = base;
        // Pipes are looked up under this case's own directory. The variable must be set before any
        // client or service starts, which is why it is done here and not in StartService.
        setenv("ZQAPI_PIPE_DIR", (m_base + "/rt").c_str(), 1);
        m_log = m_base + "/requests.log";
    }
    void TearDown() override
    {
        // The service goes first because its pipes and its log live under m_base. The check for an
        // empty m_base below covers a SetUp that was skipped or failed before the directory
        // existed.
        StopService();
        unsetenv("ZQAPI_PIPE_DIR");
        if (!m_base.empty()) std::system(("rm -rf '" + m_base + "'").c_str());
    }

    // Starts the peer for the current parameter and returns once it is ready: after Start() in the
    // simulated case, after the child's first output in the Python case. The options are a flat
    // list in which a name may be followed by its value. A fatal assertion in here leaves only
    // this method, not the test that called it.
    void StartService(const std::string& pipe, std::vector<std::string> extra = {})
    {
        if (Simulated()) {
            // The same options as the Python service's, as a state.
            Platform::Devices::SimServiceState state;
            // An option with a value falls through to the ++i at the end, which steps over that
            // value; a plain flag uses continue to avoid it. {"--points", "3"} goes from index 0
            // to 2, while {"--no-connect-back"} goes from 0 to 1. A new flag without its continue
            // would swallow the option after it.
            for (std::size_t i = 0; i < extra.size(); ++i) {
                const std::string& o = extra[i];
                const std::string v = i + 1 < extra.size() ? extra[i + 1] : "";
                if (o == "--version") {
                    std::sscanf(v.c_str(), "%d.%d.%d.%d", &state.m_Version[0], &state.m_Version[1], &state.m_Version[2],
                                &state.m_Version[3]);
                } else if (o == "--reply-size") {
                    state.m_ReplySize = std::atoi(v.c_str());
                } else if (o == "--result") {
                    state.m_Result = std::atoi(v.c_str());
                } else if (o == "--points") {
                    state.m_Points = std::atoi(v.c_str());
                } else if (o == "--event-delay") {
                    // The option is in seconds and the state in milliseconds: "0.1" becomes 100.
                    state.m_EventDelayMs = static_cast<int>(std::atof(v.c_str()) * 1000);
                } else if (o == "--events") {
                    // A comma-separated list of type:size pairs, kept in order: "1:24,0:24" gives
                    // {1, 24} and then {0, 24}.
                    std::istringstream in(v);
                    for (std::string e; std::getline(in, e, ',');) {
                        int type = 0, size = 0;
                        std::sscanf(e.c_str(), "%d:%d", &type, &size);
                        state.m_Events.push_back({type, size});
                    }
                } else if (o == "--mute-code") {
                    state.m_MuteCode = std::atoi(v.c_str());
                } else if (o == "--drop-last-stat") {
                    state.m_DropLastStatistic = true;
                    continue;
                } else if (o == "--no-connect-back") {
                    state.m_ConnectBack = false;
                    continue;
                } else if (o == "--huge-length") {
                    state.m_HugeLength = true;
                    continue;
                } else if (o == "--refuse-repeat-scan") {
                    state.m_RefuseRepeatScan = true;
                    continue;
                }
                ++i;
            }
            m_sim = std::make_unique<Platform::Devices::SimDeviceService>(pipe, state);
            ASSERT_TRUE(m_sim->Start());
            return;
        }
        int out[2];
        // With O_CLOEXEC both original ends vanish from the child at exec. The copy that dup2 puts
        // on descriptor 1 does not inherit the flag, so standard output is the one write end the
        // service keeps.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/services/fake_service.py";
        std::vector<std::string> argv = {"python3", script, "--pipe", pipe, "--log", m_log};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_service = fork();
        ASSERT_GE(m_service, 0);
        if (m_service == 0) {
            dup2(out[1], 1);
            // execvp wants writable char pointers ended by a null. They point into the strings of
            // argv, which stay in place until the process image is replaced.
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            execvp("python3", a.data());
            // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers
            // that the child copied from the test process, so nothing of the parent's is run or
            // printed twice.
            _exit(127);
        }
        // The parent has to give up its write end before it reads. Otherwise a child that dies
        // early would never produce an end of file, and the read below would block for good.
        close(out[1]);
        char line[16] = {};
        // Kept open until the service stops, so that it never writes into a closed pipe.
        m_serviceOut = out[0];
        // Blocks until the service writes something to its standard output. A result of 0 means
        // the child ended without a word, and -1 a failed read; both fail the assertion.
        ASSERT_GT(read(out[0], line, sizeof line - 1), 0) << "the fake service did not start";
    }
    // May be called with nothing running and more than once, since TearDown calls it again after
    // tests that stop the service themselves. The simulated service keeps its log in memory, so
    // its lines are moved to m_simLog before the object goes; Requests() then still shows what
    // earlier services received.
    void StopService()
    {
        if (m_sim) {
            for (const auto& line : m_sim->Log()) m_simLog.push_back(line);
            m_sim.reset();
        }
        // This guard also protects the kill below: a pid of 0 would signal the whole process
        // group, and -1 every process the user may signal.
        if (m_service <= 0) return;
        // SIGKILL cannot be caught or delayed by the service. waitpid then reaps the child, so the
        // process is really gone before the next service starts on the same pipe name or the
        // directory is removed.
        kill(m_service, SIGKILL);
        waitpid(m_service, nullptr, 0);
        m_service = -1;
        close(m_serviceOut);
        m_serviceOut = -1;
    }
    // Builds a fresh snapshot on each call, oldest request first. Tests take its size before an
    // operation and index from there. In the simulated case the lines of stopped services come
    // first, then those of the running one.
    std::vector<Logged> Requests() const
    {
        std::vector<Logged> out;
        if (Simulated()) {
            std::vector<std::string> lines = m_simLog;
            if (m_sim)
                for (const auto& line : m_sim->Log()) lines.push_back(line);
            for (const auto& line : lines) {
                std::istringstream in(line);
                Logged l;
                in >> l.pipe >> l.header >> l.body;
                out.push_back(l);
            }
            return out;
        }
        std::ifstream in(m_log);
        Logged l;
        while (in >> l.pipe >> l.header >> l.body) out.push_back(l);
        return out;
    }

    std::string m_base;
    std::string m_log;
    // -1 stands for no child process; StopService relies on it and restores it.
    pid_t m_service = -1;
    int m_serviceOut = -1;
    std::unique_ptr<Platform::Devices::SimDeviceService> m_sim;
    std::vector<std::string> m_simLog;
};

INSTANTIATE_TEST_SUITE_P(Peers, ServiceClients, ::testing::Values("python", "simulated"));

TEST(ServiceVersion, OnlyFromThreePointTwo)
{
    struct Row {
        int v[4];
        ZQAPI_RESULT result;
    };
    // The rows fit an ordered comparison of the first three numbers with 3.2.0. 3.1.9 fails
    // however large its later parts are, 3.2.-1 fails on the third number, and 3.3.-1 passes
    // because the second has already decided. The fourth number does not count: -5 is accepted.
    const Row rows[] = {{{3, 1, 9, 99}, ZQAPI_E_SERVICE_INCOMP}, {{3, 2, 0, 0}, ZQAPI_OK},   {{3, 2, 0, -5}, ZQAPI_OK},
                        {{3, 3, -1, 0}, ZQAPI_OK},               {{4, 0, 0, 0}, ZQAPI_OK},   {{2, 9, 9, 9}, ZQAPI_E_SERVICE_INCOMP},
                        {{3, 2, -1, 0}, ZQAPI_E_SERVICE_INCOMP}};
    for (const Row& r : rows)
        EXPECT_EQ(PipeMessenger::CheckVersion(r.v[0], r.v[1], r.v[2], r.v[3]), r.result) << r.v[0] << "." << r.v[1] << "." << r.v[2];
}

TEST_P(ServiceClients, GlobalServiceSessionAndDeviceStates)
{
    ZqGlobalSvcClient client;
    // Before Open the call is turned away as not initialised. The failed Open that follows, with
    // no service there yet, must leave the client able to open later.
    EXPECT_EQ(client.SetDeviceState("/dev/zqsim/zqa/0", true), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(client.Open(), ZQAPI_E_CONNECT_TO_SERVICE);
    StartService("ZqGlobalRecvPipe");
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    EXPECT_TRUE(client.IsOpen());
    // Opening an open client succeeds and sends nothing, as the exact count of four log entries
    // below confirms.
    ASSERT_EQ(client.Open(), ZQAPI_OK);

    // The path field takes up bytes 4 to 263 of the request, 260 in all. 259 characters and the
    // closing zero just fill it, while 260 characters leave no room for the zero.
    const std::string path259(259, 'p'), path260(260, 'p');
    ASSERT_EQ(client.SetDeviceState("/dev/zqsim/zqa/0", true), ZQAPI_OK);
    ASSERT_EQ(client.SetDeviceState(path259.c_str(), false), ZQAPI_OK);
    EXPECT_EQ(client.SetDeviceState(path260.c_str(), false), ZQAPI_E_INVALID_ARG);
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    // Gives the goodbye sent by Close() time to show up in the service's log before it is read.
    std::this_thread::sleep_for(100ms);

    // The expected layout is the code at 0, the path at 4 and the state at 264, 268 bytes
    // together. That size is 0x010c, hence the frame header "0c01" below. The second request
    // leaves the state word zero for false.
    SvcBytes first(268, 0), second(268, 0);
    first[0] = 1;
    // 17 is the 16 characters of the path and its zero.
    std::memcpy(first.data() + 4, "/dev/zqsim/zqa/0", 17);
    first[264] = 1;
    second[0] = 1;
    std::memcpy(second.data() + 4, path259.c_str(), 260);
    const auto log = Requests();
    ASSERT_EQ(log.size(), 4u);  // one version request, two states, the goodbye; nothing for 260
    EXPECT_EQ(log[0].header + " " + log[0].body, "0400 00000000");
    EXPECT_EQ(log[1].header, "0c01");
    EXPECT_EQ(log[1].body, Hex(first));
    EXPECT_EQ(log[2].body, Hex(second));
    EXPECT_EQ(log[3].body, "ffffffff");
}

TEST_P(ServiceClients, VersionsAndReplySizes)
{
    struct Row {
        const char* version;
        ZQAPI_RESULT result;
    };
    for (const Row& row : {Row{"3.1.9.0", ZQAPI_E_SERVICE_INCOMP}, Row{"3.2.0.0", ZQAPI_OK}, Row{"4.0.0.7", ZQAPI_OK}}) {
        StartService("ZqGlobalRecvPipe", {"--version", row.version});
        // A new client for each row, so that no state of a refused session carries over into the
        // next.
        ZqGlobalSvcClient client;
        EXPECT_EQ(client.Open(), row.result) << row.version;
        EXPECT_EQ(client.IsOpen(), row.result == ZQAPI_OK) << row.version;
        StopService();
    }
    // Any reply size but the one an operation expects is refused.
    for (int size : {0, 7, 12}) {
        StartService("ZqGlobalRecvPipe", {"--reply-size", std::to_string(size)});
        ZqGlobalSvcClient client;
        // Open succeeds here and under --result below, so these options touch the replies to
        // operations and not the version exchange.
        ASSERT_EQ(client.Open(), ZQAPI_OK);
        EXPECT_EQ(client.SetDeviceState("/dev/x", true), ZQAPI_E_INTERNAL) << size;
        StopService();
    }
    // The service's own error passes through.
    StartService("ZqGlobalRecvPipe", {"--result", "4118"});
    ZqGlobalSvcClient client;
    // The service sends 4118 as its result, and the client hands the number back unchanged as
    // ZQAPI_E_NOT_FOUND.
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    EXPECT_EQ(client.SetDeviceState("/dev/x", true), ZQAPI_E_NOT_FOUND);
}

// A reply claiming 4 GiB is refused before anything is allocated for it; the client goes on.
TEST_P(ServiceClients, AHugeLengthIsRefused)
{
    StartService("ZqGlobalRecvPipe", {"--huge-length"});
    ZqGlobalSvcClient client;
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    EXPECT_EQ(client.SetDeviceState("/dev/x", true), ZQAPI_E_INTERNAL);
    std::int32_t major = 0;
    // A normal answer after the refused one shows that the client can still use the service. The
    // parts of the version that are not wanted may be null.
    EXPECT_EQ(client.GetVersion(&major, nullptr, nullptr, nullptr), ZQAPI_OK);
    EXPECT_EQ(major, 3);
}

// The context is an atomic because the callback counts while the test thread is polling the same
// variable.
void CountBlindScan(const ZqBlindScanProgress*, void* context) { ++*static_cast<std::atomic<int>*>(context); }

// Turns each event into a short text, so that a single vector comparison checks the type, the
// order and the number of deliveries. Events are added while the test thread polls Count(), so
// both go through the mutex.
class Sink : public IDemodSvcEventSink {
public:
    void OnEvent0(std::int64_t a, std::int64_t b) override { Add("0:" + std::to_string(a) + "," + std::to_string(b)); }
    void OnEvent1(std::int64_t a, std::int32_t, const std::uint8_t*, std::int64_t, std::int32_t, const std::uint8_t*) override
    {
        Add("1:" + std::to_string(a));
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    // Public and read without the lock, which is allowed only once no client can deliver events
    // any more. The test reads it after the client's scope has closed.
    std::vector<std::string> calls;

private:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
};

TEST_P(ServiceClients, DemodulationSessionAttachRegistrationAndEvents)
{
    // Besides the good ones: a type-0 event of the wrong size, an unknown type, a scan event whose
    // text is not closed inside it, and one announcing more than 1024 bytes (purged).
    StartService("DemodRecvPipe", {"--events", "0:40,0:48,1:72,5:24,2:30,0:40,0:1025"});
    // Declared outside the inner scope so that they outlive the client that calls into them. Of
    // the seven events, just the two 0:40 and the 1:72 may reach the sink, which is why the wait
    // below looks for three.
    Sink sink;
    std::atomic<int> blindCalls{0};
    std::string firstName;
    {
        DemodSvcClient client;
        // The device id is 72623859790382856 in decimal, the form it takes in the event pipe's
        // name. The port 2 is counted from one there and in the attach request, so it appears as
        // 3.
        ASSERT_EQ(client.Open(0x0102030405060708, 2, 77), ZQAPI_OK);
        ASSERT_EQ(client.RegisterCallback(&sink, 99), ZQAPI_OK);
        // The scan's own progress event arrives; the later one with an unclosed text does not.
        ASSERT_EQ(client.BlindScan(&CountBlindScan, &blindCalls, ZqDemodPars(), 1, 2, 3), ZQAPI_OK);
        firstName = client.EventPipeName();
        // A second client for the same device and port of the same process still needs an event
        // pipe of its own. The names share the prefix up to the process id, so it is the part
        // after it that tells them apart.
        DemodSvcClient second;
        ASSERT_EQ(second.Open(0x0102030405060708, 2, 77), ZQAPI_OK);
        EXPECT_NE(second.EventPipeName(), firstName);
        const std::string prefix = "ZqapiDemodSvc_EvPipe_72623859790382856_3_" + std::to_string(getpid()) + "_";
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(firstName.rfind(prefix, 0), 0u) << firstName;
        // Wait for the last good event however slow the machine, then give the oversized one
        // that follows it time to be purged.
        const auto deadline = Clock::now() + 20s;
        // The deadline only limits a failing run; a good one leaves the loop as soon as three
        // events and one scan progress have arrived.
        while ((sink.Count() < 3 || blindCalls.load() < 1) && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
    }
    // Sized events of their type only; others dropped.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"0:1000,2000", "1:1001", "0:1000,2000"}));
    EXPECT_EQ(blindCalls.load(), 1);

    const auto log = Requests();
    // At least five, since the second client's requests follow the first one's. The first three
    // entries come from Open, then come RegisterCallback and BlindScan.
    ASSERT_GE(log.size(), 5u);
    // The code is at 0, the device id at 8, the port plus one at 16 and the last argument of Open
    // at 20. Bytes 4 to 7 stay zero and align the 64-bit id. The 24 bytes give the header "1800".
    SvcBytes attach(24, 0);
    attach[0] = 1;
    SvcPut64(attach, 8, 0x0102030405060708);
    SvcPut32(attach, 16, 3);
    SvcPut32(attach, 20, 77);
    EXPECT_EQ(log[0].header + " " + log[0].body, "1800 " + Hex(attach));
    EXPECT_EQ(log[1].body, "03000000");
    // The name field has 64 UTF-16 units, 128 bytes from offset 4, and ends at 132. The 64-bit
    // context follows at the next multiple of eight, 136, which brings the request to 144 bytes or
    // "9000".
    SvcBytes registration(144, 0);
    registration[0] = 26;
    SvcPutWideName(registration, 4, firstName, 64);
    EXPECT_EQ(log[2].header, "9000");
    EXPECT_EQ(log[2].body, Hex(registration));
    // RegisterCallback names the same pipe with the sink's context.
    SvcPut64(registration, 136, 99);
    EXPECT_EQ(log[3].body, Hex(registration)) << "the sink's registration";
    EXPECT_EQ(log[4].body.substr(0, 8), "32000000") << "the blind scan";
}

TEST_P(ServiceClients, NoConnectBackIsATimeOutWithNoThreadLeft)
{
    StartService("DemodRecvPipe", {"--no-connect-back"});
    const auto t0 = Clock::now();
    {
        DemodSvcClient client;
        EXPECT_EQ(client.Open(1, 0, 0), ZQAPI_E_TIMEOUT);
        const auto took = Clock::now() - t0;
        // The lower limit shows that Open really waited for the connection back and did not fail
        // at once; the upper one is wide, for slow machines.
        EXPECT_GE(took, 990ms);
        EXPECT_LT(took, 10s) << "the wait for the connection back did not give up";
        // Checked while the failed client still exists, so the thread must have been ended by Open
        // itself and not by the destructor.
        EXPECT_EQ(ThreadsNamed("zqdemod-events"), 0);
        EXPECT_EQ(client.RegisterCallback(nullptr, 0), ZQAPI_E_INTERNAL);
        // An open client does have its event thread.
        StopService();
        StartService("DemodRecvPipe");
        DemodSvcClient open;
        // The counterpart to the zero above: it proves that the thread carries the name being
        // searched for. Without it a renamed thread would let both zero checks pass unnoticed.
        ASSERT_EQ(open.Open(1, 0, 0), ZQAPI_OK);
        EXPECT_EQ(ThreadsNamed("zqdemod-events"), 1);
    }
    EXPECT_EQ(ThreadsNamed("zqdemod-events"), 0);
}

TEST_P(ServiceClients, DemodulationRequestsByteForByte)
{
    StartService("DemodRecvPipe", {"--points", "3"});
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);
    // Open sends requests of its own. The expected entries are indexed from here, so their
    // positions do not depend on how many there were.
    const std::size_t base = Requests().size();

    EXPECT_EQ(client.SetAntPower(5), ZQAPI_OK);
    EXPECT_EQ(client.Tune(474000000, 1, 2, 3, 4), ZQAPI_OK);
    std::int32_t t = 0, p0 = 0, p1 = 0, p2 = 0;
    EXPECT_EQ(client.GetDemodControl(&t, &p0, &p1, &p2), ZQAPI_OK);
    // These are the service's answers; four different values would reveal fields read in the wrong
    // order.
    EXPECT_EQ(std::vector<int>({t, p0, p1, p2}), std::vector<int>({7, 8, 9, 10}));
    EXPECT_EQ(client.LnbEnable(true), ZQAPI_OK);
    std::int32_t value = 0;
    EXPECT_EQ(client.GetAttribute(4, &value), ZQAPI_OK);
    EXPECT_EQ(value, 77);
    std::int32_t feRate = 0;
    EXPECT_EQ(client.SetTunerIq(474000000, 8, 1, 6, 9142857, &feRate, false), ZQAPI_OK);
    EXPECT_EQ(feRate, 63000);
    ZqConstPoint points[4] = {};
    // The service was started with three points, so only a request for exactly three succeeds.
    // Asking for four or for two is refused because the number in the reply does not match.
    EXPECT_EQ(client.GetConstellationPoints(3, points, 2), ZQAPI_OK);
    EXPECT_EQ(points[2].m_X, 2);
    EXPECT_EQ(points[2].m_Y, -2);
    EXPECT_EQ(client.GetConstellationPoints(4, points, 2), ZQAPI_E_INTERNAL);
    EXPECT_EQ(client.GetConstellationPoints(2, points, 2), ZQAPI_E_INTERNAL);
    // More points than one reply can hold: refused before anything is asked (the array is never
    // written, whatever size the count claims for it).
    const std::size_t asked = Requests().size();
    EXPECT_EQ(client.GetConstellationPoints(DemodSvcClient::kMaxConstellationPoints + 1, points, 2), ZQAPI_E_INTERNAL);
    EXPECT_EQ(Requests().size(), asked);
    const std::uint8_t msg[4] = {1, 2, 3, 4};
    std::uint8_t answer[8] = {};
    // answerLength goes in as the room in the array and comes out as the length of the answer. The
    // service returns the message reversed: four bytes do not fit into three, but fit into eight,
    // and the first byte is then 4.
    int answerLength = 3;
    EXPECT_EQ(client.LnbSendDiseqcMsg(msg, 4, answer, &answerLength), ZQAPI_E_BUF_TOO_SMALL);
    answerLength = 8;
    EXPECT_EQ(client.LnbSendDiseqcMsg(msg, 4, answer, &answerLength), ZQAPI_OK);
    EXPECT_EQ(answerLength, 4);
    EXPECT_EQ(answer[0], 4);

    const auto log = Requests();
    ASSERT_GE(log.size(), base + 7);
    EXPECT_EQ(log[base].body, "1900000005000000");
    // The code is at 0, the 64-bit frequency at 8 and the four small arguments at 16, 20, 24 and
    // 28. Their values 1 to 4 would show any swap.
    SvcBytes tune(32, 0);
    tune[0] = 27;
    SvcPut64(tune, 8, 474000000);
    SvcPut32(tune, 16, 1);
    SvcPut32(tune, 20, 2);
    SvcPut32(tune, 24, 3);
    SvcPut32(tune, 28, 4);
    EXPECT_EQ(log[base + 1].body, Hex(tune));
    EXPECT_EQ(log[base + 2].body, "06000000");
    EXPECT_EQ(log[base + 3].body, "1000000001000000");
    // Text requests have no binary fields after the code; the arguments travel as tagged UTF-16
    // lines. The port is the one given to Open, 0, counted from one.
    SvcBytes attribute = {55, 0, 0, 0};
    const SvcBytes text = Wide(u"<Port>1</Port>\r\n<AttributeId>4</AttributeId>\r\n");
    attribute.insert(attribute.end(), text.begin(), text.end());
    EXPECT_EQ(log[base + 4].body, Hex(attribute));
    EXPECT_EQ(log[base + 5].body.substr(0, 8), "3f000000") << "code 63 for the flag false";
}

TEST_P(ServiceClients, FramingAroundTheLongForm)
{
    StartService("DemodRecvPipe");
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);
    const std::size_t base = Requests().size();
    // Requests of 65534 and 65535 bytes (12 bytes of head and the message).
    for (int length : {65522, 65523}) {
        std::vector<std::uint8_t> msg(static_cast<std::size_t>(length));
        // Byte i holds i modulo 256, so the two ends of the message differ: 0 at the front and
        // 0xf1 at the back for 65522 bytes. The service's reversal can then be checked on the
        // first and last byte.
        for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(i);
        std::vector<std::uint8_t> answer(msg.size());
        int answerLength = length;
        ASSERT_EQ(client.LnbSendDiseqcMsg(msg.data(), length, answer.data(), &answerLength), ZQAPI_OK) << length;
        ASSERT_EQ(answerLength, length);
        EXPECT_EQ(answer.front(), msg.back());
        EXPECT_EQ(answer.back(), msg.front());
    }
    const auto log = Requests();
    // An exact count: each message went out as one logged request, the long one too.
    ASSERT_EQ(log.size(), base + 2);
    EXPECT_EQ(log[base].header, "feff");
    EXPECT_EQ(log[base + 1].header, "ffff0000ffff0000");
}

TEST_P(ServiceClients, ARestartedServiceCostsOneFailedRequest)
{
    StartService("DemodRecvPipe");
    DemodSvcClient client;
    ASSERT_EQ(client.Open(9, 1, 0), ZQAPI_OK);
    ASSERT_EQ(client.SetAntPower(1), ZQAPI_OK);
    StopService();
    StartService("DemodRecvPipe");
    // The client learns that its old connection is dead only by using it, so this one request
    // fails and is not reported as done. The next call needs no new Open.
    EXPECT_EQ(client.SetAntPower(2), ZQAPI_E_INTERNAL);
    EXPECT_EQ(client.SetAntPower(3), ZQAPI_OK);
    const auto log = Requests();
    ASSERT_GE(log.size(), 2u);
    // The failed request reconnected and attached the device again before the next one.
    EXPECT_EQ(log[log.size() - 2].body.substr(0, 8), "01000000");
    EXPECT_EQ(log.back().body, "1900000003000000");
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

TEST_P(ServiceClients, NetworkDeviceServiceRequests)
{
    StartService("ZqeRecvPipe");
    ZqeSvcClient client;
    std::int32_t channel = 0, handle = 0;
    // The missing session is reported although the address is null as well.
    EXPECT_EQ(client.AttachRxChannel(nullptr, 1, 0, &channel, &handle), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    const std::size_t base = Requests().size();
    const std::uint8_t ip[4] = {10, 1, 2, 3};
    EXPECT_EQ(client.AttachRxChannel(ip, 0x0A0B0C0D0E0F, 1, &channel, &handle), ZQAPI_OK);
    EXPECT_EQ(channel, 11);
    EXPECT_EQ(handle, 12);
    EXPECT_EQ(client.ExclusiveAccess(0x0A0B0C0D0E0F, 1, 4, handle), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(client.ExclusiveAccess(0x0A0B0C0D0E0F, 1, 3, handle), ZQAPI_OK);
    char text[8] = {};
    // "hello" needs six bytes with its zero. Room for five is refused and the size left as it was;
    // six is enough.
    int size = 5;
    std::int32_t value = 0;
    EXPECT_EQ(client.GetPropertyText(1, 2, 3, "NAME", 0, text, &size, &value), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(size, 5);
    size = 6;
    EXPECT_EQ(client.GetPropertyText(1, 2, 3, "NAME", 0, text, &size, &value), ZQAPI_OK);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(value, 5);
    // The longest name accepted has 49 characters and its zero; this one has 50.
    EXPECT_EQ(client.GetPropertyValue(std::string(50, 'n').c_str(), 0, 0, 0, 0, nullptr, nullptr, nullptr),
              ZQAPI_E_BUF_TOO_SMALL);
    std::uint8_t item[256] = {};
    int length = 0;
    EXPECT_EQ(client.GetCachedVpdItem(7, 0, "PN", item, &length), ZQAPI_OK);
    EXPECT_EQ(length, 256);
    // The last byte is checked so that a copy cut short of the full 256 bytes would show.
    EXPECT_EQ(item[255], 255);
    char mutexName[100], memoryName[100];
    EXPECT_EQ(client.GetDeviceListNames(mutexName, memoryName), ZQAPI_OK);
    EXPECT_STREQ(mutexName, "Mutex_A");
    EXPECT_STREQ(memoryName, "Memory_B");

    const auto log = Requests();
    // The refused ExclusiveAccess left no entry, so base + 1 is already the accepted one. The
    // GetPropertyText with the short buffer did go out and is base + 2, since the lack of room
    // shows only when the answer is there.
    ASSERT_GE(log.size(), base + 6);
    SvcBytes attach(24, 0);
    attach[0] = 4;
    std::memcpy(attach.data() + 4, ip, 4);
    SvcPut64(attach, 8, 0x0A0B0C0D0E0F);
    SvcPut32(attach, 16, 2);
    EXPECT_EQ(log[base].body, Hex(attach));
    // The port and the command are both shifted: port 1 is sent as 2 at 16, and command 3 as 2 at
    // 24. The handle 12 from AttachRxChannel is at 20.
    SvcBytes exclusive(32, 0);
    exclusive[0] = 6;
    SvcPut64(exclusive, 8, 0x0A0B0C0D0E0F);
    SvcPut32(exclusive, 16, 2);
    SvcPut32(exclusive, 20, 12);
    SvcPut32(exclusive, 24, 2);
    EXPECT_EQ(log[base + 1].body, Hex(exclusive)) << "command 3 is sent as 2; command 4 sends nothing";
    // The three leading arguments 1, 2 and 3 end up at 56, 64 and 60: the second and third change
    // places compared with GetPropertyValue, where they go to 60 and 64 in order. The last
    // argument is sent plus one.
    SvcBytes text7(72, 0);
    text7[0] = 7;
    std::memcpy(text7.data() + 4, "NAME", 5);
    SvcPut32(text7, 56, 1);
    SvcPut32(text7, 60, 3);
    SvcPut32(text7, 64, 2);
    SvcPut32(text7, 68, 1);
    EXPECT_EQ(log[base + 2].body, Hex(text7));
}

TEST_P(ServiceClients, NetworkDeviceEventsOnTheCallersThread)
{
    StartService("ZqeRecvPipe", {"--events", "1:24,0:24", "--event-delay", "0.1"});
    ZqeSvcClient client;
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    ASSERT_EQ(client.EnableEvents(3), ZQAPI_OK);
    // Changing the mask while events are on keeps the event pipe in use; it costs one more
    // registration request, which the count at the end includes.
    ASSERT_EQ(client.EnableEvents(1), ZQAPI_OK);
    std::int32_t value = 0;
    ZqeSvcEventRecord record{};
    // The type-1 event is skipped.
    ASSERT_EQ(client.WaitForEvent(&value, &record), ZQAPI_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(record.m_Type, 3);
    EXPECT_EQ(record.m_Value, 4242);
    // Abort from another thread ends an idle wait at once.
    std::thread aborter([&] {
        std::this_thread::sleep_for(50ms);
        client.Abort();
    });
    // Both events of the service have been consumed by now, so nothing but Abort can end this
    // wait. The limit of 10 s only tells a cancelled wait from a hanging one.
    const auto t0 = Clock::now();
    EXPECT_EQ(client.WaitForEvent(&value, &record), ZQAPI_E_CANCELLED);
    EXPECT_LT(Clock::now() - t0, 10s) << "Abort did not end the wait";
    aborter.join();
    // Closed before the log is read, because closing sends the last registration, the one with
    // mask 0.
    client.Close();
    const auto log = Requests();
    int registrations = 0;
    for (const auto& l : log)
        if (l.body.rfind("03000000", 0) == 0) ++registrations;
    // Mask 3, then 1 (a re-registration only), then 0 when closing.
    EXPECT_EQ(registrations, 3);
}

TEST_P(ServiceClients, NetworkDeviceEventPipeWithoutConnectBackTimesOut)
{
    StartService("ZqeRecvPipe", {"--no-connect-back"});
    ZqeSvcClient client;
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    // Taken after Open, so that any thread belonging to the session itself is in both counts.
    const int before = ThreadCount();
    const auto t0 = Clock::now();
    EXPECT_EQ(client.EnableEvents(3), ZQAPI_E_TIMEOUT);
    EXPECT_LT(Clock::now() - t0, 10s) << "the wait for the connection back did not give up";
    // The accept's thread is gone (the service's own threads, when simulated here, may differ).
    if (!Simulated()) {
        EXPECT_EQ(ThreadCount(), before);
    }
    std::int32_t value = 0;
    // The failed EnableEvents must not leave a half-made event pipe behind: waiting is refused at
    // once instead of blocking.
    EXPECT_EQ(client.WaitForEvent(&value, nullptr), ZQAPI_E_NOT_INITIALIZED);
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

void OnBlindScan(const ZqBlindScanProgress* progress, void* context)
{
    // The frequency itself serves as the signal, with 0 meaning that no progress has arrived yet.
    auto* seen = static_cast<std::atomic<std::int64_t>*>(context);
    *seen = progress->m_FreqHz;
}

TEST_P(ServiceClients, RecordFormsTravelAsUtf16Texts)
{
    StartService("DemodRecvPipe", {"--drop-last-stat"});
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);

    // Demodulation parameters: what is set comes back equal through the service.
    ZqDemodPars pars;
    std::u16string form;
    ASSERT_EQ(pars.ToXml(form), ZQAPI_OK);
    ASSERT_EQ(client.SetDemodControl(pars), ZQAPI_OK);
    ZqDemodPars back;
    EXPECT_EQ(client.GetDemodControl(back), ZQAPI_OK);
    EXPECT_TRUE(back == pars);
    // The set and the get are the last two requests at this point, so the set is second from the
    // end. The index is taken now because the calls below add more.
    const std::size_t setAt = Requests().size() - 2;
    SvcBytes expected = {36, 0, 0, 0};
    const SvcBytes wide = Wide(form);
    expected.insert(expected.end(), wide.begin(), wide.end());
    EXPECT_EQ(Requests()[setAt].body, Hex(expected)) << "the form as UTF-16LE with its zero";

    // Selections.
    ZqDvbT2PlpSel t2{};
    t2.m_PlpId = 3;
    t2.m_CommonPlpId = 9;
    ASSERT_EQ(client.SetT2Selection(t2), ZQAPI_OK);
    ZqDvbT2PlpSel t2back{};
    EXPECT_EQ(client.GetT2Selection(t2back), ZQAPI_OK);
    EXPECT_TRUE(t2back == t2);
    ASSERT_EQ(client.SetS2Selection(0x1234), ZQAPI_OK);
    std::int32_t isi = 0;
    EXPECT_EQ(client.GetS2Selection(isi), ZQAPI_OK);
    EXPECT_EQ(isi, 0x1234);

    // Statistics: one short in the reply is a failure.
    ZqStatistic stats[3];
    for (int i = 0; i < 3; ++i) stats[i].m_StatId = 1 + i;
    // Three are asked for and the service, started with --drop-last-stat, answers with two. A
    // partial answer fails as a whole.
    EXPECT_EQ(client.GetStatistics(3, stats), ZQAPI_E_INTERNAL);

    // A blind scan's progress reaches its callback; a refused one stores none.
    std::atomic<std::int64_t> seen{0};
    EXPECT_EQ(client.BlindScan(&OnBlindScan, &seen, pars, 1000000, 470000000, 860000000), ZQAPI_OK);
    for (int i = 0; i < 500 && seen == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(seen.load(), 474000000);
    const std::string scan = Requests().back().body;
    const SvcBytes order = Wide(u"<StartFreqHz>470000000</StartFreqHz>\r\n<FreqHzSteps>1000000</FreqHzSteps>\r\n"
                                u"<EndFreqHz>860000000</EndFreqHz>\r\n");
    // The last two bytes of Wide, the closing zero, are cut off because more than this fragment
    // may follow in the request. BlindScan takes the step before the start frequency, but the
    // message carries the start first.
    EXPECT_NE(scan.find(Hex(SvcBytes(order.begin(), order.end() - 2))), std::string::npos) << "start before step";
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

// User and system time of all threads of this process together. The simulated service runs in the
// process and is counted; the Python one is a child and is not.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Open clients wait on their event pipes and a cancel, not on polls: while eight of them idle, no
// thread of the process wakes but the one that sleeps through the measurement, and no thread spins.
// (Processor time alone is counted in scheduler ticks, too coarse for "nothing" on a busy machine.)
TEST_P(ServiceClients, EightIdleClientsCostNothing)
{
    StartService("DemodRecvPipe");
    std::vector<std::unique_ptr<DemodSvcClient>> clients;
    for (int i = 0; i < 8; ++i) {
        // Each client gets its own device id and port, so there are eight separate sessions with
        // eight event pipes.
        clients.push_back(std::make_unique<DemodSvcClient>());
        ASSERT_EQ(clients.back()->Open(100 + i, i, 0), ZQAPI_OK);
    }
    std::this_thread::sleep_for(500ms);  // the service's events and connections settle
    const double before = CpuSeconds();
    rusage u0{};
    getrusage(RUSAGE_SELF, &u0);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(2s);
    rusage u1{};
    getrusage(RUSAGE_SELF, &u1);
    const double spent = CpuSeconds() - before;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // ru_nvcsw counts how often threads gave up the processor of their own accord, as a blocking
    // wait does. The sleep above accounts for one. Eight clients polling every 100 ms would add
    // about 160 in the two seconds, so even slow polling is caught.
    EXPECT_LE(u1.ru_nvcsw - u0.ru_nvcsw, 2) << "threads woke while the clients were idle";
    // Over two seconds, 0.05 allows about 100 ms of processor time; this check finds a thread that
    // spins without ever blocking.
    EXPECT_LT(spent / wall, 0.05) << spent * 1000 << " ms of CPU in " << wall << " s";
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

// A reply that never comes ends the request with a time-out, and the pipe is connected and the
// device attached again for the next one.
TEST_P(ServiceClients, AReplyThatNeverComesTimesOut)
{
    StartService("DemodRecvPipe", {"--mute-code", "25"});
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);
    // Shortened only after Open, so that connecting and attaching keep their normal time. The
    // muted code 25 is that of SetAntPower, and the voltage request below has another code, so it
    // is answered.
    client.SetReplyTimeout(200);
    const auto t0 = Clock::now();
    EXPECT_EQ(client.SetAntPower(1), ZQAPI_E_TIMEOUT);
    EXPECT_GE(Clock::now() - t0, 190ms);
    // The next request, with time for a loaded machine to connect and attach again.
    client.SetReplyTimeout(10000);
    EXPECT_EQ(client.LnbSetVoltage(13), ZQAPI_OK);
    const auto log = Requests();
    ASSERT_GE(log.size(), 3u);
    // The last entry is the voltage request; the attach must come directly before it.
    EXPECT_EQ(log[log.size() - 2].body.substr(0, 8), "01000000") << "attached again";
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

// The little-endian 32-bit words as the logged hex.
std::string Words(std::initializer_list<std::int32_t> words)
{
    // The cast to unsigned comes before the shift, so negative words give their two's complement
    // bytes: -1 becomes "ffffffff".
    SvcBytes b;
    for (std::int32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i)));
    return Hex(b);
}

// A text request: the code, the text as UTF-16LE and its zero.
std::string TextBody(std::int32_t code, const std::u16string& text) { return Words({code}) + Hex(Wide(text)); }

// The 2-byte frame header of a body given as hex.
std::string ShortHeader(const std::string& body)
{
    // Two digits make one byte, low byte of the length first: a body of 268 bytes gives "0c01".
    // Valid only for bodies below 65535 bytes, which holds for every request compared with it.
    const std::size_t n = body.size() / 2;
    return Hex(SvcBytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
}

// Atomics, because the fields are written by the callback while the test thread polls them.
struct SpectrumSeen {
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> freqHz{0};
    std::atomic<std::int32_t> level{0};
    std::atomic<std::int32_t> event{0};
};

void OnSpectrumScan(const ZqSpectrumScanProgress* progress, void* context)
{
    auto* seen = static_cast<SpectrumSeen*>(context);
    seen->freqHz = progress->m_FreqHz;
    seen->level = progress->m_Level;
    seen->event = progress->m_Event;
    // Raised last, so a test that sees a call counted also sees the three values stored before it.
    ++seen->calls;
}

ZqStreamSelPars Selection(std::int64_t id, std::int32_t type)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = type;
    return s;
}

// Every request of the demodulation service that carries fields or a text, one operation each:
// exactly one request goes out per call, with these bytes (the texts written from the message
// tables here, not taken from the client's writers), and the service's answer comes back.
TEST_P(ServiceClients, EveryDemodulationRequestByteForByte)
{
    StartService("DemodRecvPipe");
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);

    // An id of 2 to the power 32 would come back as 0 if it were cut to 32 bits on the way.
    ZqStreamSelPars t2 = Selection(4294967296, 16);
    t2.m_T2Plp = {3, 0};
    ZqStreamSelPars c2 = Selection(7, 7);
    c2.m_C2Plp = {1, 2, 3};
    const ZqStreamSelPars plain = Selection(9, 15);
    ZqDvbC2PlpSel c2sel{4, 5, 6};
    ZqDvbT2PlpSel t2sel{8, 9};
    ZqDemodPars pars;
    ASSERT_EQ(pars.SetModType(ZQ_MOD_DVBT), ZQAPI_OK);
    std::u16string parsForm;
    ASSERT_EQ(pars.ToXml(parsForm), ZQAPI_OK);
    SpectrumSeen spectrum;
    // The values 100 to 135 differ from the service's own 0 to 35, so the check at the end can
    // tell a record that was read back from one left untouched.
    std::uint8_t settings[36] = {};
    for (int i = 0; i < 36; ++i) settings[i] = static_cast<std::uint8_t>(100 + i);
    SvcBytes settingsRequest = {12, 0, 0, 0};
    settingsRequest.insert(settingsRequest.end(), settings, settings + 36);
    std::int64_t freqHz = 0;
    ZqStatistic stats[2] = {ZqStatistic(267), ZqStatistic(5)};
    ASSERT_EQ(stats[0].SetValueDouble(0.5), ZQAPI_OK);
    ASSERT_EQ(stats[1].SetValueInt(-12), ZQAPI_OK);

    struct Row {
        const char* name;
        std::function<ZQAPI_RESULT()> call;
        std::string body;
    };
    // The calls run later, in the order of the table, and capture the variables by reference, so
    // earlier rows prepare later ones. Three streams are opened before one is closed, and the C2
    // selection is set before it is read. Reordering the rows changes what the checks after the
    // loop find.
    const Row rows[] = {
        {"OpenStream t2", [&] { return client.OpenStream(t2); },
         TextBody(57, u"<strselpar id=\"4294967296\" tp=\"16\">\r\n<t2sel pid=\"3\" cid=\"0\"/>\r\n</strselpar>\r\n")},
        {"OpenStream c2", [&] { return client.OpenStream(c2); },
         TextBody(57, u"<strselpar id=\"7\" tp=\"7\">\r\n<c2sel did=\"1\" pid=\"2\" cid=\"3\"/>\r\n</strselpar>\r\n")},
        {"OpenStream without a selection", [&] { return client.OpenStream(plain); },
         TextBody(57, u"<strselpar id=\"9\" tp=\"15\"/>\r\n")},
        {"CloseStream", [&] { return client.CloseStream(7); }, TextBody(58, u"<StreamId>7</StreamId>\r\n")},
        {"GetStreamSelections",
         [&] {
             std::vector<ZqStreamSelPars> list;
             return client.GetStreamSelections(list);
         },
         Words({59})},
        {"SetC2Selection", [&] { return client.SetC2Selection(c2sel); },
         TextBody(40, u"<c2sel did=\"4\" pid=\"5\" cid=\"6\"/>\r\n")},
        {"GetC2Selection",
         [&] {
             ZqDvbC2PlpSel back{};
             return client.GetC2Selection(back);
         },
         Words({39})},
        {"SetT2Selection", [&] { return client.SetT2Selection(t2sel); },
         TextBody(42, u"<t2sel pid=\"8\" cid=\"9\"/>\r\n")},
        {"SetS2Selection", [&] { return client.SetS2Selection(-1); }, TextBody(61, u"<s2sel isi=\"-1\"/>\r\n")},
        {"SpectrumScan",
         [&] { return client.SpectrumScan(&OnSpectrumScan, &spectrum, 2, 250000, 950000000, 2150000000); },
         TextBody(52, u"<ScanType>2</ScanType>\r\n<StartFreqHz>950000000</StartFreqHz>\r\n"
                      u"<FreqHzSteps>250000</FreqHzSteps>\r\n<EndFreqHz>2150000000</EndFreqHz>\r\n")},
        {"CancelSpectrumScan", [&] { return client.CancelSpectrumScan(); }, Words({53})},
        {"CancelBlindScan", [&] { return client.CancelBlindScan(); }, Words({51})},
        {"GetSupportedStatistics",
         [&] {
             ZqStatistic stats[4];
             int count = 4;
             return client.GetSupportedStatistics(count, stats);
         },
         TextBody(54, u"<Count>4</Count>\r\n")},
        {"GetStatistics", [&] { return client.GetStatistics(2, stats); },
         TextBody(38, u"<zqstat res=\"0\" sid=\"267\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"2\" dbl=\"0.5\"/>\r\n"
                      u"<zqstat res=\"0\" sid=\"5\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"-12\"/>\r\n")},
        {"Tune with parameters", [&] { return client.Tune(5000000000, pars); },
         TextBody(37, u"<FreqHz>5000000000</FreqHz>\r\n" + parsForm)},
        {"LnbEnableTone on", [&] { return client.LnbEnableTone(true); }, Words({18, 1})},
        {"LnbEnableTone off", [&] { return client.LnbEnableTone(false); }, Words({18, 0})},
        {"LnbSendBurst", [&] { return client.LnbSendBurst(1); }, Words({19, 1})},
        {"LnbSetVoltage", [&] { return client.LnbSetVoltage(18); }, Words({17, 18})},
        {"SetEqualiserSetting", [&] { return client.SetEqualiserSetting(-3); },
         TextBody(43, u"<EqualiserSetting>-3</EqualiserSetting>\r\n")},
        {"SetEnable", [&] { return client.SetEnable(true); }, TextBody(49, u"<Enable>1</Enable>\r\n")},
        {"SetTunerFrequency", [&] { return client.SetTunerFrequency(4294967297, 2); },
         TextBody(46, u"<FreqHz>4294967297</FreqHz>\r\n<TunerId>2</TunerId>\r\n")},
        {"GetTunerFrequency", [&] { return client.GetTunerFrequency(&freqHz, 1); },
         TextBody(45, u"<TunerId>1</TunerId>\r\n")},
        {"SetTunerIq flag true",
         [&] {
             std::int32_t rate = 0;
             return client.SetTunerIq(474000000, 8000000, 3, 7600000, 9142857, &rate, true);
         },
         TextBody(62, u"<FreqHz>474000000</FreqHz>\r\n<TunBw>8000000</TunBw>\r\n<TunStd>3</TunStd>\r\n"
                      u"<IqBw>7600000</IqBw>\r\n<IqSr>9142857</IqSr>\r\n")},
        {"SetDemodControl with four values", [&] { return client.SetDemodControl(9, -1, 2, 3); },
         Words({15, 9, -1, 2, 3})},
        {"SetMode47", [&] { return client.SetMode47(6); }, Words({47, 6})},
        {"SetValue34", [&] { return client.SetValue34(-7); }, Words({34, -7})},
        {"SetErrorStatMode", [&] { return client.SetErrorStatMode(1, 2); }, Words({32, 1, 2})},
        {"SetSettings36", [&] { return client.SetSettings36(settings); }, Hex(settingsRequest)},
        {"GetSettings36", [&] { return client.GetSettings36(settings); }, Words({11})},
    };
    for (const Row& row : rows) {
        const std::size_t before = Requests().size();
        EXPECT_EQ(row.call(), ZQAPI_OK) << row.name;
        const auto log = Requests();
        // Fatal, unlike the other checks, because log.back() is this row's request only if exactly
        // one was added.
        ASSERT_EQ(log.size(), before + 1) << row.name << ": one request";
        EXPECT_EQ(log.back().header, ShortHeader(row.body)) << row.name;
        EXPECT_EQ(log.back().body, row.body) << row.name;
    }

    // What came back: the selections still open, in the order opened.
    std::vector<ZqStreamSelPars> list = {Selection(1, 0)};
    ASSERT_EQ(client.GetStreamSelections(list), ZQAPI_OK);
    ASSERT_EQ(list.size(), 2u) << "the stale entry is gone, the closed stream too";
    EXPECT_TRUE(list[0] == t2);
    EXPECT_TRUE(list[1] == plain);
    ZqDvbC2PlpSel c2back{};
    ASSERT_EQ(client.GetC2Selection(c2back), ZQAPI_OK);
    EXPECT_TRUE(c2back == c2sel);
    // The value is the service's answer to GetTunerFrequency, not the 4294967297 set one row
    // earlier.
    EXPECT_EQ(freqHz, 474000000);
    // The spectrum scan's progress reached its callback as a spectrum record.
    for (int i = 0; i < 500 && spectrum.calls == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(spectrum.calls.load(), 1);
    EXPECT_EQ(spectrum.freqHz.load(), 474000000);
    EXPECT_EQ(spectrum.level.load(), -42);
    EXPECT_EQ(spectrum.event.load(), 1);
    // The statistics were read back into the caller's array (the services answer with what they got).
    std::int32_t intValue = 0;
    EXPECT_EQ(stats[1].GetValueInt(intValue), ZQAPI_OK);
    EXPECT_EQ(intValue, -12);
    EXPECT_EQ(stats[0].m_StatId, 267);
    // The 36-byte record came back from the service.
    EXPECT_EQ(settings[0], 0);
    EXPECT_EQ(settings[35], 35);
}

// The supported statistics are read into the caller's array, whose size the request names; an
// array too short for the answer is refused and its count left alone.
TEST_P(ServiceClients, SupportedStatisticsFillTheCallersArray)
{
    StartService("DemodRecvPipe");
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);
    // Room for four while the service knows three: count goes in as the room and comes out as the
    // number filled.
    ZqStatistic stats[4];
    int count = 4;
    ASSERT_EQ(client.GetSupportedStatistics(count, stats), ZQAPI_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int>({stats[0].m_StatId, stats[1].m_StatId, stats[2].m_StatId}),
              std::vector<int>({262, 263, 781}));
    EXPECT_EQ(std::vector<int>({stats[0].m_ValueType, stats[1].m_ValueType, stats[2].m_ValueType}),
              std::vector<int>({3, 2, 17}));
    count = 2;
    EXPECT_EQ(client.GetSupportedStatistics(count, stats), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 2);
    // No array at all is an array of none: nothing is made behind the caller's back.
    count = 0;
    // Refused for the same reason as the array of two: the service has three entries to give and
    // there is no room. Asking for the values of zero statistics, below, is a valid empty request.
    EXPECT_EQ(client.GetSupportedStatistics(count, nullptr), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(client.GetStatistics(0, nullptr), ZQAPI_OK);
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

// A request body of `size` zero bytes with fields written into it, as the logged hex.
class Body {
public:
    // The size is fixed here and everything not written stays zero, padding included. The setters
    // return the object so that a layout can be written as one chain; the offsets given must lie
    // within the size.
    explicit Body(std::size_t size) : m_bytes(size, 0) {}
    Body& U32(std::size_t at, std::int32_t v)
    {
        SvcPut32(m_bytes, at, v);
        return *this;
    }
    Body& U64(std::size_t at, std::int64_t v)
    {
        SvcPut64(m_bytes, at, v);
        return *this;
    }
    Body& Text(std::size_t at, const std::string& text)
    {
        // Copies the closing zero too, so a text needs one byte more than its length.
        std::memcpy(m_bytes.data() + at, text.c_str(), text.size() + 1);
        return *this;
    }
    Body& Byte(std::size_t at, std::uint8_t v)
    {
        m_bytes[at] = v;
        return *this;
    }
    // Qualified because inside the class the plain name would find this member and not the free
    // function.
    std::string Hex() const { return ServiceClientsTestLocal::Hex(m_bytes); }

private:
    SvcBytes m_bytes;
};

// The requests of the network-device service, each laid out from its table here: one request per
// call, or none where the arguments do not fit their fields.
TEST_P(ServiceClients, EveryNetworkDeviceRequestByteForByte)
{
    StartService("ZqeRecvPipe");
    ZqeSvcClient client;
    ASSERT_EQ(client.Open(), ZQAPI_OK);
    const std::int64_t device = 0x0A0B0C0D0E0F;
    std::int64_t value = 0;
    std::int32_t extra1 = 0, extra2 = 0;
    const std::uint8_t item[3] = {0xA1, 0xB2, 0xC3};
    SvcBytes registration(136, 0);
    SvcPut32(registration, 0, 3);
    SvcPutWideName(registration, 4, "ZqapiZqeSvc_EvPipe_" + std::to_string(getpid()), 64);
    // Copied before the mask is written at 132, so this one keeps mask 0, the request expected
    // when events are switched off.
    SvcBytes registrationOff = registration;
    SvcPut32(registration, 132, 3);

    struct Row {
        const char* name;
        std::function<ZQAPI_RESULT()> call;
        ZQAPI_RESULT result;
        std::string body;  // "" for no request at all
    };
    // The rows run in this order on one client, so events are on before they are switched off.
    // Ports and the last argument of GetPropertyValue are sent plus one, which is why a 1 in a
    // call stands as 2 in its body.
    const Row rows[] = {
        {"GetPropertyValue",
         [&] { return client.GetPropertyValue("TSRATE", 1, 2, 3, 0, &value, &extra1, &extra2); }, ZQAPI_OK,
         Body(72).U32(0, 1).Text(4, "TSRATE").U32(56, 1).U32(60, 2).U32(64, 3).U32(68, 1).Hex()},
        {"GetPropertyValue with a name of 49 characters",
         [&] { return client.GetPropertyValue(std::string(49, 'p').c_str(), 0, 0, 0, 2, nullptr, nullptr, nullptr); },
         ZQAPI_OK, Body(72).U32(0, 1).Text(4, std::string(49, 'p')).U32(68, 3).Hex()},
        {"GetDeviceListNames",
         [&] {
             char m[100], s[100];
             return client.GetDeviceListNames(m, s);
         },
         ZQAPI_OK, Body(4).U32(0, 2).Hex()},
        {"DetachRxChannel", [&] { return client.DetachRxChannel(device, 1, 12); }, ZQAPI_OK,
         Body(24).U32(0, 5).U64(8, device).U32(16, 2).U32(20, 12).Hex()},
        {"ExclusiveAccess take", [&] { return client.ExclusiveAccess(device, 0, 1, 12); }, ZQAPI_OK,
         Body(32).U32(0, 6).U64(8, device).U32(16, 1).U32(20, 12).U32(24, 0).Hex()},
        {"ExclusiveAccess release", [&] { return client.ExclusiveAccess(device, 0, 2, 12); }, ZQAPI_OK,
         Body(32).U32(0, 6).U64(8, device).U32(16, 1).U32(20, 12).U32(24, 1).Hex()},
        {"ExclusiveAccess command 0", [&] { return client.ExclusiveAccess(device, 0, 0, 12); }, ZQAPI_E_NOT_SUPPORTED,
         ""},
        {"ClearVpdCache", [&] { return client.ClearVpdCache(device); }, ZQAPI_OK, Body(16).U32(0, 8).U64(8, device).Hex()},
        {"GetCachedVpdItem",
         [&] {
             std::uint8_t data[256];
             int length = 0;
             // 15 characters and the zero fill the keyword field, bytes 16 to 31, exactly; the
             // next field starts at 32. The row after this one has one character too many and must
             // send nothing.
             return client.GetCachedVpdItem(device, 5, std::string(15, 'k').c_str(), data, &length);
         },
         ZQAPI_OK, Body(40).U32(0, 9).U64(8, device).Text(16, std::string(15, 'k')).U32(32, 5).Hex()},
        {"GetCachedVpdItem with a keyword of 16 characters",
         [&] {
             std::uint8_t data[256];
             int length = 0;
             return client.GetCachedVpdItem(device, 5, std::string(16, 'k').c_str(), data, &length);
         },
         ZQAPI_E_BUF_TOO_SMALL, ""},
        {"PutCachedVpdItem", [&] { return client.PutCachedVpdItem(device, 5, true, "SN", item, 3); }, ZQAPI_OK,
         Body(304).U32(0, 10).U64(8, device).Text(16, "SN").U32(32, 5).U32(36, 3).Byte(40, 0xA1).Byte(41, 0xB2)
             .Byte(42, 0xC3).Byte(296, 1).Hex()},
        {"PutCachedVpdItem of a missing item", [&] { return client.PutCachedVpdItem(device, 0, false, "SN", nullptr, 0); },
         ZQAPI_OK, Body(304).U32(0, 10).U64(8, device).Text(16, "SN").Hex()},
        {"PutCachedVpdItem of 257 bytes",
         [&] {
             // The data field holds 256 bytes, from 40 to 295, with the flag for a present item
             // right behind it at 296. One byte more is refused before anything is sent.
             const std::vector<std::uint8_t> big(257, 1);
             return client.PutCachedVpdItem(device, 0, true, "SN", big.data(), 257);
         },
         ZQAPI_E_BUF_TOO_SMALL, ""},
        {"RefreshDeviceList", [&] { return client.RefreshDeviceList(); }, ZQAPI_OK, Body(4).U32(0, 11).Hex()},
        {"EnableEvents", [&] { return client.EnableEvents(3); }, ZQAPI_OK, Hex(registration)},
        {"EnableEvents off", [&] { return client.EnableEvents(0); }, ZQAPI_OK, Hex(registrationOff)},
    };
    for (const Row& row : rows) {
        const std::size_t before = Requests().size();
        EXPECT_EQ(row.call(), row.result) << row.name;
        const auto log = Requests();
        // The log must not have grown. The continue matters, because log.back() would be the
        // request of an earlier row.
        if (row.body.empty()) {
            EXPECT_EQ(log.size(), before) << row.name << ": nothing sent";
            continue;
        }
        ASSERT_EQ(log.size(), before + 1) << row.name << ": one request";
        EXPECT_EQ(log.back().header, ShortHeader(row.body)) << row.name;
        EXPECT_EQ(log.back().body, row.body) << row.name;
    }
    // The property's reply fields.
    EXPECT_EQ(value, std::int64_t{1} << 40);
    EXPECT_EQ(extra1, 2);
    EXPECT_EQ(extra2, 3);
}

}  // namespace
}  // namespace ServiceClientsTestLocal

namespace ServiceClientsTestLocal {
namespace {

// One context for both kinds of scan with a counter each, so progress handed to the wrong callback
// would show up as well.
struct ScanCalls {
    std::atomic<int> blind{0};
    std::atomic<int> spectrum{0};
};

void CountBlind(const ZqBlindScanProgress*, void* context) { ++static_cast<ScanCalls*>(context)->blind; }
void CountSpectrum(const ZqSpectrumScanProgress*, void* context) { ++static_cast<ScanCalls*>(context)->spectrum; }

// A scan the service refuses returns its code and leaves no callback behind: the late progress of
// the scan before is no longer delivered.
TEST_P(ServiceClients, ARefusedScanKeepsNoCallback)
{
    StartService("DemodRecvPipe", {"--refuse-repeat-scan"});
    DemodSvcClient client;
    ASSERT_EQ(client.Open(5, 0, 1), ZQAPI_OK);
    ZqDemodPars pars;
    ScanCalls calls;
    ASSERT_EQ(client.BlindScan(&CountBlind, &calls, pars, 1000000, 470000000, 860000000), ZQAPI_OK);
    ASSERT_EQ(client.SpectrumScan(&CountSpectrum, &calls, 0, 1000000, 470000000, 860000000), ZQAPI_OK);
    // Both first scans must have reported before they are repeated; otherwise their regular
    // progress could be taken for the late one. The loop gives up after about five seconds, and
    // the assertions below then fail.
    for (int i = 0; i < 500 && (calls.blind == 0 || calls.spectrum == 0); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(calls.blind.load(), 1);
    ASSERT_EQ(calls.spectrum.load(), 1);

    // The same callback and context are passed again, so a callback wrongly kept from either scan
    // would raise its counter to 2.
    EXPECT_EQ(client.BlindScan(&CountBlind, &calls, pars, 1000000, 470000000, 860000000), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(client.SpectrumScan(&CountSpectrum, &calls, 0, 1000000, 470000000, 860000000), ZQAPI_E_NOT_SUPPORTED);
    // The late events come 200 ms after the refusals.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(calls.blind.load(), 1);
    EXPECT_EQ(calls.spectrum.load(), 1);
}

}  // namespace
}  // namespace ServiceClientsTestLocal
