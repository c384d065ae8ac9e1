// A network address opened as an input: the control thread selects "udp://" or "rtp://" address
// URLs like file URLs, the input thread receives the datagrams a local sender sends there, and the
// transport stream reaches the analysis in order.

#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/InputsTestSupport.h"
#include "Quillonview/inputs/ThreadRoadTestSupport.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetworkRoadTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// A port of the loopback interface that nothing is bound to right now.
uint16_t FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// Sends datagrams to 127.0.0.1:port; with rtp each payload gets a version-2 RTP header with a
// running sequence number.
class LocalSender {
public:
    LocalSender(uint16_t port, bool rtp) : m_rtp(rtp)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LocalSender() { ::close(m_socket); }
    // Seven packets per datagram, as senders of TS over IP do.
    void Send(const std::vector<uint8_t>& ts)
    {
        for (size_t at = 0; at < ts.size(); at += 7 * 188) {
            std::vector<uint8_t> d;
            if (m_rtp) {
                d = {0x80, 33};
                NetTest::Put16(d, m_sequence++);
                NetTest::Put32(d, m_sequence * 90u);
                NetTest::Put32(d, 0x1234);
            }
            const size_t n = std::min<size_t>(7 * 188, ts.size() - at);
            d.insert(d.end(), ts.begin() + std::ptrdiff_t(at), ts.begin() + std::ptrdiff_t(at + n));
            ::sendto(m_socket, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
            // Paced a little, so the loopback receive buffer never overflows.
            std::this_thread::sleep_for(200us);
        }
    }

private:
    int m_socket = -1;
    sockaddr_in m_to{};
    bool m_rtp;
    uint16_t m_sequence = 100;
};

class NetworkRoad : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        live = MessageRecord::LiveCount();
        ts = ReadFile(FixturePath("cbr-1m.ts"));
        ASSERT_GE(ts.size(), 188u * 700);
        ts.resize(188 * 700);
        control = std::make_unique<ControlThread>(&window, [this](int32_t kind) -> std::unique_ptr<InputFactory> {
            if (kind != 0)
                return nullptr;
            return std::make_unique<TsInputFactory>([this] { return std::make_unique<CapturingAnalysis>(captured); });
        });
        ASSERT_TRUE(control->Start(kThreadPriorityNormal, kInfinite));
    }
    void TearDown() override
    {
        control->Stop();
        control.reset();
        EXPECT_EQ(MessageRecord::LiveCount(), live);
    }
    int32_t Select(const std::u16string& url) { return control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)); }

    // The input reports lock after the first datagrams; what comes after that is analysed whole.
    // True when `part` arrived in one piece, in order, before the time-out.
    bool Delivers(LocalSender& sender, const std::vector<uint8_t>& part)
    {
        const std::vector<uint8_t> priming(ts.begin(), ts.begin() + 188 * 70);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!window.Locked([&] { return window.lastLock; })) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            sender.Send(priming);
            std::this_thread::sleep_for(50ms);
        }
        sender.Send(part);
        // The input thread takes at least 2 KiB a step: a tail pushes the last bytes through.
        sender.Send(priming);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(captured.mutex);
                if (std::search(captured.bytes.begin(), captured.bytes.end(), part.begin(), part.end()) !=
                    captured.bytes.end())
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    int64_t live = 0;
    std::vector<uint8_t> ts;
    FakeWindow window;
    CapturedStream captured;
    std::unique_ptr<ControlThread> control;
};

TEST_P(NetworkRoad, TheStreamSentToTheAddressReachesTheAnalysisInOrder)
{
    const std::string scheme = GetParam();
    const uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(Select(Wide(scheme + "://127.0.0.1:" + std::to_string(port))), 0);
    LocalSender sender(port, scheme == "rtp");
    const std::vector<uint8_t> part(ts.begin() + 188 * 100, ts.end());
    EXPECT_TRUE(Delivers(sender, part)) << scheme << ": " << captured.Size() << " bytes analysed";
    // The rate comes with a later status (the stream may be in before the first rate is posted),
    // measured over a stream that goes on: the lock is told at once, before a rate is known.
    const std::vector<uint8_t> more(ts.begin(), ts.begin() + 188 * 70);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!window.WaitFor([&] { return window.lastRate > 0u; }, 50ms) && std::chrono::steady_clock::now() < end)
        sender.Send(more);
    EXPECT_GT(window.Locked([&] { return window.lastRate; }), 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NetworkRoad, ::testing::Values("udp", "rtp"));

// The times the threads of this process named `name` were switched out so far.
uint64_t SwitchesOf(const std::string& name)
{
    uint64_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return count;
}

// A network input tells the input thread when datagrams came, so the thread does not poll it
// every few milliseconds: while nothing comes it wakes a few times a second for the input's
// state (polling would wake it 200 times), and a stream that comes later still reaches the
// analysis.
TEST_F(NetworkRoad, TheInputThreadSleepsWhileNoDatagramComes)
{
    const uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(Select(u"udp://127.0.0.1:" + Wide(std::to_string(port))), 0);
    LocalSender sender(port, false);
    const std::vector<uint8_t> first(ts.begin(), ts.begin() + 188 * 350);
    ASSERT_TRUE(Delivers(sender, first));
    std::this_thread::sleep_for(200ms);
    const uint64_t before = SwitchesOf("I-Thread");
    std::this_thread::sleep_for(1s);
    const uint64_t wakes = SwitchesOf("I-Thread") - before;
    EXPECT_LE(wakes, 40u);
    const std::vector<uint8_t> part(ts.begin() + 188 * 400, ts.end());
    EXPECT_TRUE(Delivers(sender, part));
}

TEST_F(NetworkRoad, ATuningRecordMovesTheInputToAnotherPort)
{
    const uint16_t first = FreeLoopbackPort();
    ASSERT_EQ(Select(u"udp://127.0.0.1:" + Wide(std::to_string(first))), 0);
    uint16_t second = FreeLoopbackPort();
    while (second == first)
        second = FreeLoopbackPort();
    InputParamsRecord record;
    record.kind = InputParamsRecord::kIp;
    record.ip.protocol = IpProtocolUdp;
    record.ip.destination = htonl(INADDR_LOOPBACK);
    record.ip.port = second;
    ASSERT_EQ(control->Send(WM_APP_SET_TUNING, 0, AsParam(&record)), 0);
    LocalSender sender(second, false);
    const std::vector<uint8_t> part(ts.begin() + 188 * 300, ts.end());
    EXPECT_TRUE(Delivers(sender, part));
}

TEST_F(NetworkRoad, AddressesThatNameNoStreamDoNotOpen)
{
    for (const char16_t* url : {u"udp://", u"udp://127.0.0.1", u"http://127.0.0.1:1234",
                                u"udp://127.0.0.1:99999"}) {
        SCOPED_TRACE(std::string(url, url + std::char_traits<char16_t>::length(url)));
        EXPECT_NE(Select(url), 0);
    }
}

TEST(AdapterNetwork, NetworkSchemesInAnyLetterCase)
{
    struct Case {
        const char16_t* url;
        bool network;
    };
    for (const Case& c : {Case{u"udp://239.1.1.1:1234", true}, Case{u"RTP://239.1.1.1:1234", true},
                          Case{u"depi://10.0.0.3", true}, Case{u"file:///a.ts", false}, Case{u"hw://1:1", false},
                          Case{u"https://host/x.mpd", false}, Case{u"239.1.1.1:1234", false}})
        EXPECT_EQ(AdapterNetwork::IsNetworkUrl(c.url), c.network);
}

}  // namespace

}  // namespace NetworkRoadTestLocal
