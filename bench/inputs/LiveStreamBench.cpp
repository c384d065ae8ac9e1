// The cost of a live stream: a 100 Mbit/s transport stream sent over UDP on the loopback by a
// paced sender, received by the network channel (its receive thread), moved into the ring by the
// input thread with the network adapter of a "udp://" source, and analysed by the processing
// thread with the real TS analysis. What it reports is the CPU time those threads spend per
// second of stream, in percent of one core, read from the kernel's per-thread run time, and how
// often each was switched out per second; the sender and the benchmark's own thread are left out.
// The stream is a real capture sent in a loop, seven packets a datagram.
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "platform/os/Thread.h"
#include "platform/os/Utf8.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 100e6;
constexpr std::size_t kDatagram = 7 * 188;
// Long enough for the writer to go once round the processing ring (64 MiB), so that nothing of the
// ring's start (it is touched once when it is made) is left in the measured seconds.
constexpr int kWarmUpSeconds = 7;
constexpr int kMeasuredSeconds = 5;

std::vector<std::uint8_t> LoadStream()
{
    std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() / kDatagram * kDatagram);
    return bytes;
}

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Every thread of this process.
std::set<pid_t> Threads()
{
    std::set<pid_t> out;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                out.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
            }
        }
        ::closedir(dir);
    }
    return out;
}

std::string ThreadName(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The time the thread has run on a processor, in nanoseconds.
std::uint64_t RunTimeNs(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

std::uint16_t FreePort()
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

// The control thread's part: takes the processing thread's posts and frees their payloads.
class Sink final : public IMessageHandler {
public:
    bool Post(std::uint32_t id, std::uint64_t, std::uint64_t lParam) override
    {
        FreeMessagePayload(id, lParam);
        return true;
    }
    std::int32_t Send(std::uint32_t, std::uint64_t, std::uint64_t) override { return -1; }
};

// Sends the stream in a loop at kRate until `stop`, a millisecond's datagrams at a time on an
// absolute clock, so that a late wake-up catches up instead of slowing the stream.
void Send(const std::vector<std::uint8_t>& stream, std::uint16_t port, const std::atomic<bool>& stop,
          std::atomic<std::uint64_t>& sent, std::atomic<pid_t>& self)
{
    self = ThreadId();
    Platform::SetCurrentThreadName("Sender");
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const double datagramsPerNs = kRate / 8.0 / kDatagram / 1e9;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::uint64_t count = 0;
    std::size_t at = 0;
    for (std::int64_t tickNs = 1'000'000; !stop; tickNs += 1'000'000) {
        const std::uint64_t due = static_cast<std::uint64_t>(static_cast<double>(tickNs) * datagramsPerNs);
        for (; count < due; ++count) {
            ::sendto(fd, stream.data() + at, kDatagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            at = at + kDatagram >= stream.size() ? 0 : at + kDatagram;
            sent += kDatagram;
        }
        timespec wake = start;
        wake.tv_sec += static_cast<time_t>(tickNs / 1'000'000'000);
        wake.tv_nsec += static_cast<long>(tickNs % 1'000'000'000);
        if (wake.tv_nsec >= 1'000'000'000) {
            wake.tv_nsec -= 1'000'000'000;
            ++wake.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    }
    ::close(fd);
}

// The times the thread was switched out: each wait it ended in, and each preemption.
std::uint64_t SwitchCount(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::uint64_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            count += std::stoull(line.substr(line.find(':') + 1));
    }
    return count;
}

// What a thread costs that does nothing but wake every `periodMs`, measured in the same run: the
// floor under a thread that wakes that often on this machine: a 5-ms tick is what the input
// thread's polling step would cost, a 1-ms tick what polling the ring every millisecond would.
double BareTickPercent(int periodMs, int seconds)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<pid_t> tid{0};
    std::thread ticker([&] {
        tid = ThreadId();
        std::unique_lock lock(mutex);
        while (!stop)
            wake.wait_for(lock, std::chrono::milliseconds(periodMs));
    });
    while (tid == 0)
        std::this_thread::yield();
    const std::uint64_t before = RunTimeNs(tid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::uint64_t after = RunTimeNs(tid);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    ticker.join();
    return static_cast<double>(after - before) / 1e9 / elapsed * 100.0;
}

void BM_LiveUdp100MbitThreadCpu(benchmark::State& state)
{
    const std::vector<std::uint8_t> stream = LoadStream();
    if (stream.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    for (auto _ : state) {
        const std::set<pid_t> before = Threads();
        Sink sink;
        TsInputAnalyzer analyzer(&sink, std::make_unique<TsStreamAnalysis>());
        // The control thread hands on the input's rate once it has measured it.
        analyzer.Post(WM_APP_INPUT_RATE, static_cast<std::uint64_t>(kRate), 0);
        TsInputReader reader(&sink, analyzer);
        const std::uint16_t port = FreePort();
        const std::u16string url = u"udp://127.0.0.1:" + Platform::Utf8ToUtf16(std::to_string(port));
        if (reader.Send(WM_APP_SELECT_INPUT, 0, reinterpret_cast<std::uintptr_t>(&url)) != 0) {
            state.SkipWithError("cannot receive on the loopback");
            return;
        }
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sent{0};
        std::atomic<pid_t> senderTid{0};
        const RawByteBuffer& ring = analyzer.GetRingBuffer();
        std::thread sender([&] { Send(stream, port, stop, sent, senderTid); });
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));

        // The threads this road started, but for the sender.
        std::map<pid_t, std::uint64_t> start;
        std::map<pid_t, std::uint64_t> switchesAtStart;
        for (const pid_t tid : Threads()) {
            if (before.count(tid) == 0) {
                start[tid] = RunTimeNs(tid);
                switchesAtStart[tid] = SwitchCount(tid);
            }
        }
        const std::uint64_t sentAtStart = sent;
        const std::uint64_t writtenAtStart = ring.GetWriteCount();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasuredSeconds));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The processing thread, the input step, and the channel's receive thread (with anything
        // else the road started).
        std::map<std::string, double> percent = {{"processing", 0.0}, {"input", 0.0}, {"receive", 0.0}};
        std::map<std::string, double> wakes = {{"processing", 0.0}, {"input", 0.0}, {"receive", 0.0}};
        for (const auto& [tid, ns] : start) {
            if (tid == senderTid) {
                continue;
            }
            const double share = static_cast<double>(RunTimeNs(tid) - ns) / 1e9 / seconds * 100.0;
            const double switches = static_cast<double>(SwitchCount(tid) - switchesAtStart[tid]) / seconds;
            const std::string name = ThreadName(tid);
            const std::string role = name == "P-Thread" ? "processing" : name == "I-Thread" ? "input" : "receive";
            percent[role] += share;
            wakes[role] += switches;
        }
        const double streamSeconds = static_cast<double>(sent - sentAtStart) * 8.0 / kRate;
        const std::uint64_t moved = ring.GetWriteCount() - writtenAtStart;
        const std::uint64_t sentMeasured = sent - sentAtStart;
        stop = true;
        sender.join();

        state.SetIterationTime(seconds);
        double total = 0;
        for (const auto& [name, share] : percent) {
            state.counters[name + "_pct_core"] = share;
            state.counters[name + "_switches_per_s"] = wakes[name];
            total += share;
        }
        state.counters["all_three_pct_core"] = total;
        state.counters["bare_1ms_tick_pct_core"] = BareTickPercent(1, 2);
        state.counters["bare_5ms_tick_pct_core"] = BareTickPercent(5, 2);
        state.counters["stream_s"] = streamSeconds;
        state.counters["moved_to_ring_fraction"] =
            sentMeasured == 0 ? 0.0 : static_cast<double>(moved) / static_cast<double>(sentMeasured);
    }
}
BENCHMARK(BM_LiveUdp100MbitThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
