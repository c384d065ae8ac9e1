// T2-MI decoding as the software demodulator runs it: the shared T2-MI capture, repeated in
// memory, goes through the kit stand-in's DVB-T2 demodulator in 1 MiB blocks with PLP 0 open,
// and through the whole engine (IQ ring, demodulation thread, routing) from a read call-back.
// A 50 Mbit/s stream must cost a small fraction of one core: the counter "cores_at_50Mbps" is
// 50 Mbit/s over the rate measured.

#include "Zqapi/swdemod/SoftDemodulation.h"
#include "platform/modkit/KitDemod.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Input(std::size_t bytes)
{
    std::ifstream f(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-109.ts", std::ios::binary);
    const std::vector<std::uint8_t> one((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> all;
    if (one.empty())
        return all;
    all.reserve(bytes + one.size());
    std::uint8_t cc = 0;
    while (all.size() < bytes) {
        const std::size_t start = all.size();
        all.insert(all.end(), one.begin(), one.end());
        // Continuity counters run on across the copies, so that every copy decodes.
        for (std::size_t at = start; at + 188 <= all.size(); at += 188)
            if (all[at + 3] & 0x10) {
                all[at + 3] = static_cast<std::uint8_t>((all[at + 3] & 0xF0) | cc);
                cc = (cc + 1) & 0xF;
            }
    }
    return all;
}

std::atomic<std::uint64_t> g_Bytes{0};

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The share of one core that a 50 Mbit/s stream would cost at the CPU time measured.
double CoresAt50Mbps(double cpuSeconds, double bytes)
{
    return bytes > 0 ? cpuSeconds / (bytes / (50e6 / 8)) : 0.0;
}

void OnKitData(void*, std::int64_t, const std::uint8_t*, std::int32_t length, std::int32_t, const Modkit::KitTimeStamp*)
{
    g_Bytes.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
}

void BM_KitT2MiDemodulator(benchmark::State& state)
{
    const auto input = Input(32u << 20);
    if (input.empty()) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Modkit::KitConfig config;
    Modkit::KitFillDefaults(Modkit::kKitDvbT2, config);
    config.t2miPid = 4096;
    config.callbacks.data = &OnKitData;
    std::unique_ptr<Modkit::KitDemodulator> kit;
    Modkit::KitCreateDemodulator(config, kit);
    kit->OpenStreamOutput(1, 0, 0);
    const std::size_t block = 0x100000;
    std::size_t processed = 0;
    g_Bytes = 0;
    const double cpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        for (std::size_t at = 0; at + block <= input.size(); at += block)
            kit->Process(input.data() + at, block);
        processed += input.size() / block * block;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(processed));
    state.counters["plp_bytes"] = static_cast<double>(g_Bytes.load());
    state.counters["cores_at_50Mbps"] = CoresAt50Mbps(ThreadCpuSeconds() - cpu0, static_cast<double>(processed));
}
BENCHMARK(BM_KitT2MiDemodulator)->Unit(benchmark::kMillisecond);

struct Source {
    const std::vector<std::uint8_t>* data = nullptr;
    std::size_t pos = 0;
    static void Read(void* user, std::uint8_t* dst, std::int32_t max, std::int32_t* got)
    {
        auto* s = static_cast<Source*>(user);
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), s->data->size() - s->pos);
        std::memcpy(dst, s->data->data() + s->pos, n);
        s->pos += n;
        if (s->pos == s->data->size())
            s->pos = 0;
        *got = static_cast<std::int32_t>(n);
    }
};

std::int32_t OnData(void*, const Zqapi::ZqStreamSelPars&, const std::uint8_t*, std::int32_t length,
                    const Zqapi::SwDemodTimeStamp&)
{
    g_Bytes.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
    return 0;
}

void BM_EngineT2MiThroughTheRing(benchmark::State& state)
{
    const auto input = Input(16u << 20);
    if (input.empty()) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Source src{&input, 0};
    Zqapi::SoftDemodulation sd(-1, &Source::Read, &src, &OnData, nullptr, nullptr, nullptr, nullptr, nullptr);
    Zqapi::ZqDemodPars pars;
    pars.SetModType(Zqapi::ZQ_MOD_T2MI);
    pars.GetModType51Pars()->m_Pid = 4096;
    Zqapi::ZqStreamSelPars sel;
    sel.m_Id = 1;
    sel.m_StreamType = 16;
    sel.m_T2Plp = {0, -1};
    sd.SetDemodControl(pars, false, 0.0, 9142857.0);
    sd.OpenStream(sel);
    sd.SetRxControl(1);
    std::uint64_t bytes = 0;
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        // The engine runs on its own threads: each iteration waits for 16 MiB more of them.
        const std::uint64_t target = sd.GetIqSampleCount() * 4 + (16u << 20);
        while (sd.GetIqSampleCount() * 4 < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bytes += 16u << 20;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Both engine threads and the waiting main thread count: an upper bound of the engine's cost.
    state.counters["cores_at_50Mbps"] = CoresAt50Mbps(ProcessCpuSeconds() - cpu0, static_cast<double>(bytes));
    sd.SetRxControl(0);
    sd.Stop();
}
// Real time: the work happens on the engine's threads (pump and demodulation).
BENCHMARK(BM_EngineT2MiThroughTheRing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
