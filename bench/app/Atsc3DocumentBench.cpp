// The cost of an ATSC 3.0 snapshot message on the GUI thread: the real capture of four MMT services
// and a ROUTE ESG service is analysed once; each iteration hands a fresh snapshot of it to the
// document's ATSC 3.0 part. "Move" times the snapshot's move into the document alone (the snapshot
// is made outside the timing); "Refresh" adds what the refresh of that message does with it: the
// four trees and the decode services. Run with --benchmark_repetitions=N to read the median.

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/tsanalysis/DecService.h"

#include "bench/Atsc3CaptureAnalysis.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

// One pass over the capture, then the end of the input, as the live input does when it loops.
const Atsc3::Analyzer* AnalysedCapture()
{
    static const Atsc3CaptureAnalysis analysis = AnalyseAtsc3Capture(kCapture);
    return analysis.analyzer.get();
}

void BM_Atsc3SnapshotMove(benchmark::State& state)
{
    const Atsc3::Analyzer* analyzer = AnalysedCapture();
    if (analyzer == nullptr) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Atsc3DocumentState document;
    for (auto _ : state) {
        state.PauseTiming();
        Atsc3::Snapshot snapshot = analyzer->TakeSnapshot();
        state.ResumeTiming();
        benchmark::DoNotOptimize(document.TakeSnapshot(std::move(snapshot)));
        state.PauseTiming();
        snapshot = Atsc3::Snapshot();  // the message's payload is freed outside the timing
        state.ResumeTiming();
    }
    state.counters["services"] = double(document.Results().services.size());
}
BENCHMARK(BM_Atsc3SnapshotMove)->Unit(benchmark::kMicrosecond);

void BM_Atsc3SnapshotRefresh(benchmark::State& state)
{
    const Atsc3::Analyzer* analyzer = AnalysedCapture();
    if (analyzer == nullptr) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Atsc3DocumentState document;
    std::size_t decodable = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Atsc3::Snapshot snapshot = analyzer->TakeSnapshot();
        state.ResumeTiming();
        document.RebuildTrees(document.TakeSnapshot(std::move(snapshot)));
        decodable = document.MakeDecodeServices().size();
    }
    state.counters["decodable"] = double(decodable);
}
BENCHMARK(BM_Atsc3SnapshotRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
