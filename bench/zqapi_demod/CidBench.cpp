// The carrier search's work (1,638,400 samples: a 4096-point FFT per sample and sub-chip phase)
// on 1, 2 and 8 threads, the tracking step of a demodulator (one code period, 32768 samples), and
// the whole acquisition over ten minutes of a two-signal recording.
#include "Zqapi/demod/CidAcqImpl.h"
#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidDemodulator.h"
#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidSampleBuffer.h"

#include "tests/Zqapi/demod/CidTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace Zqapi;

namespace {

std::vector<float> Noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.05f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// The search's detector work for all 204,800 chip steps of the eight sub-chip phases, with the
// eight detectors shared out over `threads` threads; the filtering and the peak check are small
// beside it.
void BM_CidWholeSearch(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    constexpr int kDetectors = CidCarrierSearch::kDetectors;
    constexpr int kBatch = CidCarrierSearch::kBatch;
    constexpr int kSteps = CidCarrierSearch::kSearchSamples / kCidSamplesPerChip + kCidCodeChips;  // with the warm-up
    const std::vector<float> input = Noise(2 * kBatch, 1);
    for (auto _ : state) {
        std::vector<std::unique_ptr<DetectCidFreqPeaks>> detectors;
        for (int k = 0; k < kDetectors; ++k) {
            detectors.push_back(std::make_unique<DetectCidFreqPeaks>());
            detectors.back()->Init(CidInterleavedCode(), kCidCodeChips, false);
        }
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int k = t; k < kDetectors; k += threads)
                    for (int done = 0; done < kSteps; done += kBatch) {
                        int count = 0;
                        detectors[static_cast<std::size_t>(k)]->Submit(input.data(), std::min(kBatch, kSteps - done));
                        benchmark::DoNotOptimize(detectors[static_cast<std::size_t>(k)]->Collect(count).data());
                    }
            });
        for (auto& th : pool)
            th.join();
    }
    state.counters["ffts"] = benchmark::Counter(8.0 * (kSteps - kCidCodeChips), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CidWholeSearch)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Tracking steps per second on three code periods of a signal at 1 kHz: a signal needs 54.7.
void BM_CidTrackingStep(benchmark::State& state)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    CidDemodulator demod(1, &queue, &buffer);
    std::vector<float> periods = Noise(3 * kCidPeriodFloats, 2);
    const float* code = CidPlainCode();
    for (int n = 0; n < 3 * kCidPeriodSamples; ++n) {
        const double chip = code[(n / kCidSamplesPerChip) % kCidCodeChips] * 0.02;
        const double angle = 2.0 * M_PI * 1000.0 * n / kCidSampleRate;
        periods[static_cast<std::size_t>(2 * n)] += static_cast<float>(chip * std::cos(angle));
        periods[static_cast<std::size_t>(2 * n + 1)] += static_cast<float>(chip * std::sin(angle));
    }
    demod.LoadWindowForTest(periods.data(), 1000.0);
    for (auto _ : state) {
        int bit = 0;
        benchmark::DoNotOptimize(demod.TrackStepForTest(bit));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CidTrackingStep)->Unit(benchmark::kMillisecond);

// The process's resident memory in MiB.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Two signals with the standard's frame structure (each frame four times with one sync word, the
// word complemented from one frame to the next, root-raised-cosine chips) in a recording that
// loops without a seam every 35.7 s (each signal's one frame goes out twice a loop, once with
// each sync word).
const char* const kTwoSignals = R"({"cyclic": true, "noise": 0.02, "seed": 3, "signals": [
{"freq": -40000, "amp": 0.02, "delay": 3000, "standard": true, "frames": [
 {"id": "7D19FFFE0C4A2A00", "type1": 1, "content1": "5A5A5A", "type2": 2, "content2": "123456"}]},
{"freq": 52000, "amp": 0.012, "delay": 17000, "start_bit": 100, "standard": true, "frames": [
 {"id": "0A0B0C0D01020304", "type1": 3, "content1": "00ABCD", "type2": 4, "content2": "0000EF"}]}]})";

// The whole acquisition over ten minutes of that recording, as fast as it goes: the search runs to
// its end and nobody stops it, both signals are demodulated from when it reports them. The
// recording plays while the buffer holds less than 64 blocks beyond its oldest sample (so the
// figure is the acquisition's own speed); `x_realtime` is signal time over wall time, `frames_*`
// the frames each signal decoded, `blocks_max` the most blocks the sample buffer held, and
// `rss_1min_MiB` and `rss_end_MiB` the process's resident memory after the first minute of signal
// and at the end: constant memory shows as the two being the same.
void BM_CidTenMinutesTwoSignals(benchmark::State& state)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty()) {
        state.SkipWithError("python3 with numpy is not installed");
        return;
    }
    const std::string iq = CidTestSupport::IqFile(python, "bench-two-signals", kTwoSignals);
    if (iq.empty()) {
        state.SkipWithError("the recording could not be generated");
        return;
    }
    constexpr std::int64_t kBytesPerSecond = 1792000LL * 4;
    constexpr int kSeconds = 600;
    const double expectedHz[2] = {-40000.0, 52000.0};
    for (auto _ : state) {
        ZqCidEventQueue queue;
        auto file = std::make_unique<CidIqFileSource>();
        CidIqFileSource* source = file.get();
        file->Open(iq.c_str(), true, false);
        file->SetPlayLimit(kSeconds * kBytesPerSecond);
        CidAcqImpl acq;
        acq.Init(std::move(file), &queue, 0);
        const auto start = std::chrono::steady_clock::now();
        acq.StartSearch(1000000000);
        int ids[2] = {0, 0};
        int frames[2] = {0, 0};
        int blocks = 0;
        double rssMinute = 0.0;
        auto lastMove = start;
        int lastTotal = -1;
        for (;;) {
            while (!queue.IsEmpty()) {
                auto e = queue.Front();
                queue.Pop();
                if (e->m_Kind == kCidEventNewSignal) {
                    const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                    for (int k = 0; k < 2; ++k)
                        if (ids[k] == 0 && std::fabs(s.m_FrequencyHz - expectedHz[k]) <= 55.0) {
                            ids[k] = s.m_SignalId;
                            acq.StartDemod(ids[k]);
                        }
                } else if (e->m_Kind == kCidEventNewFrame) {
                    const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                    for (int k = 0; k < 2; ++k)
                        frames[k] += f.m_SignalId == ids[k] && f.m_Frame.m_Valid ? 1 : 0;
                }
            }
            blocks = std::max(blocks, acq.Buffer().BlockCount());
            const std::int64_t bytes = source->BytesRead();
            if (rssMinute == 0.0 && bytes >= 60 * kBytesPerSecond)
                rssMinute = ResidentMiB();
            // The end: the whole recording read and its last frames decoded (a frame every 4.46 s;
            // each signal's first one began before its demodulator started).
            if (bytes == kSeconds * kBytesPerSecond && frames[0] >= 133 && frames[1] >= 133)
                break;
            const int total = frames[0] + frames[1] + static_cast<int>(bytes / kBytesPerSecond);
            const auto now = std::chrono::steady_clock::now();
            if (total != lastTotal) {
                lastTotal = total;
                lastMove = now;
            } else if (now - lastMove > std::chrono::seconds(30)) {
                state.SkipWithError("the reception stalled");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["x_realtime"] = kSeconds / wall;
        state.counters["frames_1"] = frames[0];
        state.counters["frames_2"] = frames[1];
        state.counters["blocks_max"] = blocks;
        state.counters["rss_1min_MiB"] = rssMinute;
        state.counters["rss_end_MiB"] = ResidentMiB();
        acq.StopAll();
    }
}
BENCHMARK(BM_CidTenMinutesTwoSignals)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
