// The ATSC 3.0 L1 record is polled every 50 ms from the receiver: one poll writes the statistic's
// form and reads it back. A record of 4 subframes of 64 PLPs each is the largest the signalling
// carries in practice; a poll of it must stay well under a millisecond.

#include "Zqapi/values/ZqStatistic.h"

#include <benchmark/benchmark.h>

using namespace Zqapi;

namespace {

ZqAtsc3L1Data LargeRecord()
{
    ZqAtsc3L1Data d;
    d.m_L1Basic.m_NumSubframes = 3;
    for (int s = 0; s < 4; ++s) {
        ZqAtsc3L1Subframe sf;
        sf.m_FftSize = 2;
        for (int p = 0; p < 64; ++p) {
            ZqAtsc3L1Plp plp;
            plp.m_Id = p;
            plp.m_Modulation = p % 6;
            plp.m_CodeRate = p % 12;
            plp.m_PlpStart = p * 1000;
            plp.m_PlpSize = 1000;
            sf.m_Plps.push_back(plp);
        }
        d.m_L1Detail.m_Subframes.push_back(sf);
    }
    return d;
}

void BM_Atsc3L1StatisticWriteAndRead(benchmark::State& state)
{
    ZqStatistic stat(781);
    stat.SetValueAtsc3L1(LargeRecord());
    std::u16string text;
    ZqStatistic back;
    for (auto _ : state) {
        stat.ToXml(text);
        back.FromXml(text);
        benchmark::DoNotOptimize(back.m_pValue);
    }
    state.counters["form_chars"] = static_cast<double>(text.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Atsc3L1StatisticWriteAndRead)->Unit(benchmark::kMicrosecond);

void BM_Atsc3L1StatisticWrite(benchmark::State& state)
{
    ZqStatistic stat(781);
    stat.SetValueAtsc3L1(LargeRecord());
    std::u16string text;
    for (auto _ : state) {
        stat.ToXml(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Atsc3L1StatisticWrite)->Unit(benchmark::kMicrosecond);

void BM_Atsc3L1StatisticRead(benchmark::State& state)
{
    ZqStatistic stat(781);
    stat.SetValueAtsc3L1(LargeRecord());
    std::u16string text;
    stat.ToXml(text);
    ZqStatistic back;
    for (auto _ : state) {
        back.FromXml(text);
        benchmark::DoNotOptimize(back.m_pValue);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Atsc3L1StatisticRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
