// The cost of what the GUI thread does with an ATSC 3.0 analysis on every refresh: the real
// capture of four MMT services and a ROUTE ESG service is analysed once, then each iteration
// takes a snapshot (with the stream descriptions read fresh) and builds the four document trees
// from it, as the document does; the two halves are also measured alone. Run with
// --benchmark_repetitions=N to read the median.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"

#include "bench/Atsc3CaptureAnalysis.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

// The analysis of the whole capture, made once.
Atsc3::Analyzer* Analysed()
{
    static const Atsc3CaptureAnalysis analysis = AnalyseAtsc3Capture(kCapture);
    return analysis.analyzer.get();
}

Atsc3::Snapshot TakeSnapshot(const Atsc3::Analyzer& analyzer)
{
    Atsc3::Snapshot snapshot = analyzer.TakeSnapshot();
    Atsc3Trees::RefreshStreamDescriptions(analyzer, snapshot);
    return snapshot;
}

void BuildTrees(const Atsc3::Snapshot& snapshot, Atsc3Trees::Atsc3DocumentTrees& trees)
{
    Atsc3Trees::StreamDescriptions descriptions;
    descriptions.database = &snapshot.streamDatabase;
    Atsc3Trees::BuildAtsc3DocumentTrees(trees, snapshot, nullptr, descriptions, u"Streams");
}

void BM_Atsc3SnapshotAndTrees(benchmark::State& state)
{
    const Atsc3::Analyzer* analyzer = Analysed();
    if (!analyzer) {
        state.SkipWithError("no shared test data, or its analysis found no services");
        return;
    }
    Atsc3Trees::Atsc3DocumentTrees trees;
    for (auto _ : state) {
        const Atsc3::Snapshot snapshot = TakeSnapshot(*analyzer);
        BuildTrees(snapshot, trees);
        benchmark::DoNotOptimize(trees.signaling.GetRoot());
    }
}

void BM_Atsc3Snapshot(benchmark::State& state)
{
    const Atsc3::Analyzer* analyzer = Analysed();
    if (!analyzer) {
        state.SkipWithError("no shared test data, or its analysis found no services");
        return;
    }
    for (auto _ : state) {
        Atsc3::Snapshot snapshot = TakeSnapshot(*analyzer);
        benchmark::DoNotOptimize(snapshot.services.size());
    }
}

void BM_Atsc3FourTrees(benchmark::State& state)
{
    const Atsc3::Analyzer* analyzer = Analysed();
    if (!analyzer) {
        state.SkipWithError("no shared test data, or its analysis found no services");
        return;
    }
    const Atsc3::Snapshot snapshot = TakeSnapshot(*analyzer);
    Atsc3Trees::Atsc3DocumentTrees trees;
    for (auto _ : state) {
        BuildTrees(snapshot, trees);
        benchmark::DoNotOptimize(trees.signaling.GetRoot());
    }
}

}  // namespace

BENCHMARK(BM_Atsc3SnapshotAndTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Atsc3Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Atsc3FourTrees)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
