// The carrier search's work (1,638,400 samples: a 4096-point FFT per sample and sub-chip phase)
// on 1, 2 and 8 threads, and the tracking step of a demodulator (one code period, 32768 samples).
#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidDemodulator.h"
#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidSampleBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

}  // namespace

BENCHMARK_MAIN();
