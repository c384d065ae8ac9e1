// The network TS channels end to end: a stream sent over loopback arrives byte for byte in the
// channel's ring at the stream's rate (UDP and RTP, sent by ffmpeg or by the test itself), and
// the capture adapter replays the flows of real captures through the same channels.

#include "Quillonview/inputs/AdapterPcap.h"
#include "Quillonview/inputs/RtpTsInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/UdpTsInputChannel.h"
#include "Quillonview/inputs/net/NetTestSupport.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace NetworkTsChannelTestLocal {

using namespace NetTest;
using namespace std::chrono;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<uint8_t>>(path);
}

std::string Fixture()
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/inputs/net/live-600k.ts";
}

bool HaveFfmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

// Drains the channel as the input thread would, and samples its rate every 100 ms during the
// second second after the first byte, once the rate's window of a second has filled: the mean
// of those samples is what a display averaging the rate shows. (A single sample of an RTP
// input swings by a few percent, because its payloads are handed on ten at a time.)
struct Drain {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> rates;

    // Runs until done is set (and a little after, for the last datagrams) or the limit passes.
    void Run(TsInputChannel& channel, const std::atomic<bool>& done, steady_clock::time_point limit)
    {
        std::vector<uint8_t> chunk;
        steady_clock::time_point first{};
        steady_clock::time_point until = limit;
        int lastTenth = -1;
        while (steady_clock::now() < until) {
            if (done && until == limit)
                until = std::min(limit, steady_clock::now() + milliseconds(300));
            uint32_t available = 0;
            channel.GetAvailable(available);
            if (available > 0) {
                chunk.resize(available);
                ASSERT_TRUE(channel.Read(chunk.data(), available));
                bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                if (first == steady_clock::time_point{})
                    first = steady_clock::now();
            }
            if (first != steady_clock::time_point{}) {
                const int tenth = static_cast<int>(duration<double>(steady_clock::now() - first).count() * 10);
                if (tenth != lastTenth && tenth >= 20 && tenth < 30) {
                    uint32_t rate = 0;
                    channel.GetRate(rate);
                    rates.push_back(rate);
                }
                lastTenth = tenth;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    double MeanRate() const
    {
        double sum = 0;
        for (uint32_t r : rates)
            sum += r;
        return rates.empty() ? 0.0 : sum / static_cast<double>(rates.size());
    }
};

IpParams Loopback(uint16_t port)
{
    IpParams params;
    params.destination = Net(127, 0, 0, 1);
    params.port = port;
    return params;
}

// Where `got`, from its first sync byte on, lies in `expected`; npos when it does not.
size_t Locate(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got, size_t& sync)
{
    sync = std::find(got.begin(), got.end(), 0x47) - got.begin();
    if (got.size() < sync + 188)
        return std::string::npos;
    const auto at = std::search(expected.begin(), expected.end(), got.begin() + static_cast<long>(sync),
                                got.begin() + static_cast<long>(sync) + 188);
    return at == expected.end() ? std::string::npos : static_cast<size_t>(at - expected.begin());
}

// The stream's rate: its bytes over its span of 3 s.
double StreamRate(const std::vector<uint8_t>& stream)
{
    return static_cast<double>(stream.size()) * 8.0 / 3.0;
}

void CheckFfmpegCase(const char* format, std::unique_ptr<TsInputChannel> channel, const std::string& url, bool rtp)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder dir;
    // What ffmpeg sends is its own remux of the fixture, which is deterministic: make it once
    // into a file.
    const std::string expectedPath = dir.Path() + "/expected.ts";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" + Fixture() + "' -c copy -f mpegts '" +
                           expectedPath + "'")
                              .c_str()),
              0);
    const std::vector<uint8_t> expected = ReadAll(expectedPath);
    ASSERT_GT(expected.size(), 100000u);

    bool changed = false;
    const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    ASSERT_EQ(channel->OpenNetwork(Loopback(port), changed), 0);
    ASSERT_TRUE(channel->Start());
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::system(("ffmpeg -hide_banner -loglevel error -re -i '" + Fixture() + "' -c copy -f " + format + " '" +
                     url + "' >/dev/null 2>&1")
                        .c_str());
        done = true;
    });
    Drain drain;
    // The stream lasts 3 s; a loaded machine may take a while to start the sender.
    drain.Run(*channel, done, steady_clock::now() + seconds(20));
    sender.join();
    channel->Stop();

    size_t sync = 0;
    const size_t at = Locate(expected, drain.bytes, sync);
    ASSERT_NE(at, std::string::npos) << "received " << drain.bytes.size() << " bytes";
    const size_t n = drain.bytes.size() - sync;
    ASSERT_LE(at + n, expected.size());
    EXPECT_TRUE(std::equal(drain.bytes.begin() + static_cast<long>(sync), drain.bytes.end(), expected.begin() + static_cast<long>(at)));
    // All of it arrived (RTP keeps up to nine datagrams of 1316 bytes in its batch at the end).
    EXPECT_GE(n, expected.size() - (rtp ? 9 * 1316 : 0) - at);
    const double rate = StreamRate(expected);
    const auto [low, high] = std::minmax_element(drain.rates.begin(), drain.rates.end());
    ASSERT_GE(drain.rates.size(), 5u);
    std::printf("%s: %zu bytes equal from byte %zu; rate %.0f bit/s (samples %u to %u), stream %.0f bit/s\n", format,
                n, at, drain.MeanRate(), *low, *high, rate);
    // The sender keeps the stream's rate only as well as the machine lets it: a busy one has been
    // seen 2 % slow. A wrong measure (bytes for bits, 204 for 188) is off by far more.
    EXPECT_NEAR(drain.MeanRate(), rate, rate * 0.05);
}

}  // namespace

TEST(NetworkTsChannel, FfmpegUdpStreamArrivesByteIdenticalAtItsRate)
{
    const uint16_t port = FreePort();
    CheckFfmpegCase("mpegts", std::make_unique<UdpTsInputChannel>(),
                    "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316", false);
}

TEST(NetworkTsChannel, FfmpegRtpStreamArrivesByteIdenticalAtItsRate)
{
    const uint16_t port = FreePort() & 0xFFFE;  // the RTP sender wants an even port
    CheckFfmpegCase("rtp_mpegts", std::make_unique<RtpTsInputChannel>(), "rtp://127.0.0.1:" + std::to_string(port),
                    true);
}

// The reader sleeps until the receive thread's signal: it comes once after the datagrams of a
// round are in the ring, only when the reader armed it, and once per arming.
TEST(NetworkTsChannel, AnArmedDataSignalWakesTheReaderOnceAfterDatagramsCame)
{
    UdpTsInputChannel channel;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> availableAtCall{0};
    struct Context {
        UdpTsInputChannel* channel;
        std::atomic<int>* calls;
        std::atomic<uint32_t>* available;
    } context{&channel, &calls, &availableAtCall};
    channel.SetDataSignal(
        [](void* c) {
            auto* context = static_cast<Context*>(c);
            uint32_t available = 0;
            context->channel->GetAvailable(available);
            context->available->store(available);
            ++*context->calls;
        },
        &context);
    const uint16_t port = FreePort();
    bool changed = false;
    ASSERT_EQ(channel.OpenNetwork(Loopback(port), changed), 0);
    ASSERT_TRUE(channel.Start());

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const std::vector<uint8_t> datagram = TsPackets(7);
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i)
            ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    auto waitFor = [](auto done) {
        const auto deadline = steady_clock::now() + seconds(5);
        while (!done() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        return done();
    };
    auto available = [&] {
        uint32_t bytes = 0;
        channel.GetAvailable(bytes);
        return bytes;
    };

    send(3);
    ASSERT_TRUE(waitFor([&] { return available() == 3 * datagram.size(); }));
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(calls.load(), 0) << "not armed";

    channel.ArmDataSignal();
    send(3);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_GT(availableAtCall.load(), 3 * datagram.size()) << "the round's bytes are readable when it comes";
    send(3);
    ASSERT_TRUE(waitFor([&] { return available() == 9 * datagram.size(); }));
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(calls.load(), 1) << "once per arming";

    channel.ArmDataSignal();
    send(1);
    EXPECT_TRUE(waitFor([&] { return calls.load() == 2; }));
    ::close(fd);
    channel.Stop();
}

}  // namespace NetworkTsChannelTestLocal
