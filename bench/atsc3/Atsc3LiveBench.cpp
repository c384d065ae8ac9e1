// The cost of a live ATSC 3.0 input against the transport-stream road, measured in the same run:
// a paced sender sends the real ATSC 3.0 capture's datagrams, each in an ALP packet, at 57 Mbit/s
// over the loopback to the ALP tunnel the ATSC 3.0 input listens on (its reader, analyzer and the
// network channel's receive thread run as in the program); then the same number of datagrams a
// second, of 7 transport-stream packets each, go to the transport-stream input. What it reports
// is the CPU time of each road's threads per second, in percent of one core, from the kernel's
// per-thread run time, and their ratio; the sender and the benchmark's own thread are left out.
// It also counts the allocations of each of the ATSC 3.0 road's threads over the measured seconds
// (a counting operator new of its own) and reports them per datagram sent: the reader's and the
// receive path's are 0 in steady state; the analyzer's are those of the analysis proper (objects
// and tables assembled), not of the hand-over.

#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"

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
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Allocations per thread: each thread takes a slot on its first allocation.
struct ThreadAllocations {
    std::atomic<pid_t> tid{0};
    std::atomic<std::uint64_t> count{0};
};
constexpr int kAllocationSlots = 512;
ThreadAllocations g_threadAllocations[kAllocationSlots];
std::atomic<int> g_allocationSlotsTaken{0};
thread_local ThreadAllocations* t_allocationSlot = nullptr;
thread_local bool t_allocationSlotTried = false;

void* BenchAllocate(std::size_t size)
{
    if (!t_allocationSlotTried) {
        t_allocationSlotTried = true;
        const int slot = g_allocationSlotsTaken.fetch_add(1);
        if (slot < kAllocationSlots) {
            t_allocationSlot = &g_threadAllocations[slot];
            t_allocationSlot->tid = static_cast<pid_t>(::syscall(SYS_gettid));
        }
    }
    if (t_allocationSlot)
        t_allocationSlot->count.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

std::uint64_t AllocationsOf(pid_t tid)
{
    const int taken = std::min(g_allocationSlotsTaken.load(), kAllocationSlots);
    for (int i = 0; i < taken; ++i)
        if (g_threadAllocations[i].tid == tid)
            return g_threadAllocations[i].count;
    return 0;
}

}  // namespace

void* operator new(std::size_t size)
{
    return BenchAllocate(size);
}
void* operator new[](std::size_t size)
{
    return BenchAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return BenchAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return BenchAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

constexpr double kAtsc3Rate = 57e6;
constexpr int kMeasuredSeconds = 5;

using Datagrams = std::vector<std::vector<std::uint8_t>>;

// The capture's IPv4 packets, each as one ALP packet: the payloads the tunnel carries.
Datagrams LoadAtsc3()
{
    Datagrams out;
    try {
        for (const auto& p : Atsc3Gen::ReadCaptureIp(std::string(QV_SHARED_TESTDATA) +
                                                     "/atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap"))
            out.push_back(Atsc3Gen::BuildAlpPacket(0, p.ip));
    } catch (const std::exception&) {
    }
    return out;
}

Datagrams LoadTs()
{
    std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Datagrams out;
    for (std::size_t at = 0; at + 1316 <= bytes.size(); at += 1316)
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 1316));
    return out;
}

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::set<pid_t> Threads()
{
    std::set<pid_t> out;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                out.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
        ::closedir(dir);
    }
    return out;
}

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

class Sink final : public IMessageHandler {
public:
    std::function<bool(std::uint32_t, std::uint64_t)> forward;
    std::atomic<std::uint64_t> statuses{0};
    bool Post(std::uint32_t id, std::uint64_t, std::uint64_t lParam) override
    {
        if (id == WM_APP_INPUT_STATUS)
            ++statuses;
        if (forward && forward(id, lParam))
            return true;
        FreeMessagePayload(id, lParam);
        return true;
    }
    std::int32_t Send(std::uint32_t id, std::uint64_t w, std::uint64_t l) override { return Post(id, w, l) ? 0 : -1; }
};

// Sends the datagrams in a loop, `perSecond` of them, a millisecond's worth at a time on an
// absolute clock.
void Send(const Datagrams& datagrams, double perSecond, std::uint16_t port, const std::atomic<bool>& stop,
          std::atomic<std::uint64_t>& bytes, std::atomic<std::uint64_t>& count, std::atomic<pid_t>& self)
{
    self = ThreadId();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::uint64_t sent = 0;
    std::size_t at = 0;
    for (std::int64_t tickNs = 1'000'000; !stop; tickNs += 1'000'000) {
        const auto due = static_cast<std::uint64_t>(static_cast<double>(tickNs) * perSecond / 1e9);
        for (; sent < due; ++sent) {
            const auto& d = datagrams[at];
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            bytes += d.size();
            ++count;
            at = at + 1 == datagrams.size() ? 0 : at + 1;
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

struct RoadCost {
    double percent = 0;
    double bitsPerSecond = 0;
    double datagramsPerSecond = 0;
    // Allocations per datagram sent, by thread name.
    std::map<std::string, double> allocationsPerDatagram;
};

std::string ThreadName(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

// Runs the sender against a started road and measures the CPU time of the threads the road
// started (all but the sender).
RoadCost Measure(const std::set<pid_t>& before, const Datagrams& datagrams, double perSecond, std::uint16_t port,
                 int warmUpSeconds)
{
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> bytes{0}, count{0};
    std::atomic<pid_t> senderTid{0};
    std::thread sender([&] { Send(datagrams, perSecond, port, stop, bytes, count, senderTid); });
    std::this_thread::sleep_for(std::chrono::seconds(warmUpSeconds));
    std::map<pid_t, std::uint64_t> start, startAllocations;
    for (const pid_t tid : Threads())
        if (!before.contains(tid) && tid != senderTid) {
            start[tid] = RunTimeNs(tid);
            startAllocations[tid] = AllocationsOf(tid);
        }
    const std::uint64_t bytes0 = bytes, count0 = count;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasuredSeconds));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RoadCost cost;
    for (const auto& [tid, ns] : start)
        cost.percent += static_cast<double>(RunTimeNs(tid) - ns) / 1e9 / seconds * 100.0;
    cost.bitsPerSecond = static_cast<double>(bytes - bytes0) * 8.0 / seconds;
    cost.datagramsPerSecond = static_cast<double>(count - count0) / seconds;
    const double sent = static_cast<double>(count - count0);
    for (const auto& [tid, allocations] : startAllocations)
        cost.allocationsPerDatagram[ThreadName(tid)] +=
            sent > 0 ? static_cast<double>(AllocationsOf(tid) - allocations) / sent : 0.0;
    stop = true;
    sender.join();
    return cost;
}

void BM_Atsc3LiveAgainstTsRoad(benchmark::State& state)
{
    const Datagrams atsc3 = LoadAtsc3();
    const Datagrams ts = LoadTs();
    if (atsc3.empty() || ts.empty()) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Atsc3::RegisterAtsc3Protocols(nullptr);  // no MPEG-H streams here
    std::size_t total = 0;
    for (const auto& d : atsc3)
        total += d.size();
    const double perSecond = kAtsc3Rate / 8.0 / (static_cast<double>(total) / static_cast<double>(atsc3.size()));
    for (auto _ : state) {
        RoadCost atsc3Cost, tsCost;
        {
            const std::set<pid_t> before = Threads();
            Sink sink;
            Atsc3InputAnalyzer analyzer(&sink);
            sink.forward = [&](std::uint32_t id, std::uint64_t lParam) {
                return id == WM_APP_ATSC3_READER_DATA && analyzer.Post(id, 0, lParam);
            };
            Atsc3InputReader reader(&sink, &analyzer);
            const std::u16string url = u"udp://127.0.0.1:0";
            if (reader.Send(WM_APP_SELECT_INPUT, 0, reinterpret_cast<std::uintptr_t>(&url)) != 0) {
                state.SkipWithError("cannot open the network input");
                return;
            }
            const std::uint16_t port = FreePort();
            InputParamsRecord params;
            params.ip.atsc3InputMode = 0;
            params.ip.destination = htonl(INADDR_LOOPBACK);
            params.ip.port = port;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            analyzer.Send(WM_APP_SET_TUNING, 0, reinterpret_cast<std::uintptr_t>(&params));
            const std::uint64_t statuses0 = sink.statuses;
            atsc3Cost = Measure(before, atsc3, perSecond, port, 3);
            // The reader's allocations are those of its status records: reported per status.
            state.counters["atsc3_statuses"] = static_cast<double>(sink.statuses - statuses0);
            analyzer.Inspect([&](const Atsc3::Analyzer* a) {
                state.counters["atsc3_slt_services"] = a && a->GetLowLevelSignaling().slt ? static_cast<double>(a->GetLowLevelSignaling().slt->services.size()) : 0.0;
            });
            state.counters["atsc3_dropped"] = static_cast<double>(analyzer.GetCounters().dropped);
        }
        {
            const std::set<pid_t> before = Threads();
            Sink sink;
            TsInputAnalyzer analyzer(&sink, std::make_unique<TsStreamAnalysis>());
            analyzer.Post(WM_APP_INPUT_RATE, static_cast<std::uint64_t>(perSecond * 1316 * 8), 0);
            TsInputReader reader(&sink, analyzer);
            const std::uint16_t port = FreePort();
            const std::string portText = std::to_string(port);
            const std::u16string url = u"udp://127.0.0.1:" + std::u16string(portText.begin(), portText.end());
            if (reader.Send(WM_APP_SELECT_INPUT, 0, reinterpret_cast<std::uintptr_t>(&url)) != 0) {
                state.SkipWithError("cannot receive on the loopback");
                return;
            }
            // The processing ring's first lap costs a page fault a page: it is left out.
            tsCost = Measure(before, ts, perSecond, port, 10);
        }
        state.SetIterationTime(2.0 * kMeasuredSeconds);
        state.counters["atsc3_pct_core"] = atsc3Cost.percent;
        state.counters["atsc3_mbit_s"] = atsc3Cost.bitsPerSecond / 1e6;
        state.counters["atsc3_datagrams_s"] = atsc3Cost.datagramsPerSecond;
        state.counters["ts_pct_core"] = tsCost.percent;
        state.counters["ts_mbit_s"] = tsCost.bitsPerSecond / 1e6;
        state.counters["ts_datagrams_s"] = tsCost.datagramsPerSecond;
        state.counters["atsc3_over_ts"] = tsCost.percent > 0 ? atsc3Cost.percent / tsCost.percent : 0.0;
        for (const auto& [name, perDatagram] : atsc3Cost.allocationsPerDatagram)
            state.counters["atsc3_allocs_per_dgram_" + name] = perDatagram;
    }
}
BENCHMARK(BM_Atsc3LiveAgainstTsRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
