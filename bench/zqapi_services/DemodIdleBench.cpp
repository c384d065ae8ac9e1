// What open demodulation-service clients cost while nothing happens: eight clients, each attached
// to a port of the simulated service and holding its event pipe, left idle. Their event threads
// wait on the pipe and a cancel, so they should not run at all; the aim is under 0.1% of one core
// for the eight together. Reported: the event threads' run time from the kernel's per-thread
// accounting and how often they were switched in, the whole process's CPU time (the simulated
// service's idle threads included), and for comparison what eight threads cost that only wake
// every 5 ms, as event reads polling with a 5-ms time-out would.

#include "Zqapi/os/services/DemodSvcClient.h"
#include "platform/devices/SimDeviceService.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 8;
constexpr int kSettleMs = 1000;
constexpr int kMeasuredSeconds = 5;

// The threads of this process with the name, by thread id.
std::vector<pid_t> ThreadsNamed(const std::string& name)
{
    std::vector<pid_t> out;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            std::getline(comm, line);
            if (line == name) out.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
        ::closedir(dir);
    }
    return out;
}

// The thread's run time on a processor (ns) and the number of times it was switched in.
struct ThreadRun {
    std::uint64_t ns = 0;
    std::uint64_t slices = 0;
};

ThreadRun RunOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    ThreadRun r;
    std::uint64_t waited = 0;
    in >> r.ns >> waited >> r.slices;
    return r;
}

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Eight threads that only wake every 5 ms for the given seconds: their run time in percent of a
// core.
double EightFiveMsPollsPercent(int seconds)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::vector<std::atomic<pid_t>> tids(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            tids[static_cast<std::size_t>(i)] = static_cast<pid_t>(::syscall(SYS_gettid));
            std::unique_lock lock(mutex);
            while (!stop) wake.wait_for(lock, std::chrono::milliseconds(5));
        });
    }
    for (auto& t : tids)
        while (t == 0) std::this_thread::yield();
    std::uint64_t before = 0;
    for (auto& t : tids) before += RunOf(t).ns;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::uint64_t after = 0;
    for (auto& t : tids) after += RunOf(t).ns;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    return static_cast<double>(after - before) / 1e9 / elapsed * 100.0;
}

void BM_EightIdleDemodClients(benchmark::State& state)
{
    char base[] = "/tmp/zqapi-bench-XXXXXX";
    if (::mkdtemp(base) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = std::string(base) + "/rt";
    ::setenv("ZQAPI_PIPE_DIR", dir.c_str(), 1);
    for (auto _ : state) {
        Platform::Devices::SimDeviceService service(Zqapi::SVC_DEMOD_PIPE, {});
        if (!service.Start()) {
            state.SkipWithError("the simulated service cannot listen");
            break;
        }
        std::vector<std::unique_ptr<Zqapi::DemodSvcClient>> clients;
        bool opened = true;
        for (int i = 0; i < kClients && opened; ++i) {
            clients.push_back(std::make_unique<Zqapi::DemodSvcClient>());
            opened = clients.back()->Open(1000 + i, i, 0) == Zqapi::ZQAPI_OK;
        }
        if (!opened) {
            state.SkipWithError("a client did not open");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        const std::vector<pid_t> threads = ThreadsNamed("zqdemod-events");
        std::map<pid_t, ThreadRun> start;
        for (pid_t tid : threads) start[tid] = RunOf(tid);
        const double cpuBefore = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasuredSeconds));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double processCpu = ProcessCpuSeconds() - cpuBefore;
        double runNs = 0, slices = 0;
        for (pid_t tid : threads) {
            const ThreadRun now = RunOf(tid);
            runNs += static_cast<double>(now.ns - start[tid].ns);
            slices += static_cast<double>(now.slices - start[tid].slices);
        }
        clients.clear();
        service.Stop();

        state.SetIterationTime(seconds);
        state.counters["event_threads"] = static_cast<double>(threads.size());
        state.counters["event_threads_pct_core"] = runNs / 1e9 / seconds * 100.0;
        state.counters["event_threads_wakes_per_s"] = slices / seconds;
        state.counters["process_pct_core"] = processCpu / seconds * 100.0;
        state.counters["limit_pct_core"] = 0.1;
        state.counters["eight_5ms_polls_pct_core"] = EightFiveMsPollsPercent(2);
    }
    ::unsetenv("ZQAPI_PIPE_DIR");
    std::system((std::string("rm -rf '") + base + "'").c_str());
}
BENCHMARK(BM_EightIdleDemodClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
