// The cost of what the GUI thread does with an ATSC 3.0 analysis on every refresh: the real
// capture of four MMT services and a ROUTE ESG service is analysed once, then each iteration
// takes a snapshot (with the stream descriptions read fresh) and builds the four document trees
// from it, as the document does; the two halves are also measured alone. Run with
// --benchmark_repetitions=N to read the median.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"
#include "Quillonview/inputs/Atsc3ChannelFlows.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/IpSourceManager.h"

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
    static std::unique_ptr<InputChannel> channel;
    static std::unique_ptr<Atsc3ChannelFlows> flows;
    static std::unique_ptr<Atsc3::Analyzer> analyzer = []() -> std::unique_ptr<Atsc3::Analyzer> {
        if (!fs::exists(kCapture))
            return nullptr;
        Atsc3::RegisterAtsc3Protocols();
        const std::string path = kCapture.string();
        channel = OpenAtsc3Capture(std::u16string(path.begin(), path.end()));
        flows = std::make_unique<Atsc3ChannelFlows>(*channel);
        auto a = std::make_unique<Atsc3::Analyzer>(flows.get());
        a->SetEncapsulation(Atsc3::kEncapsulationIp, Ipv4Address{}, 0);
        auto* capture = dynamic_cast<CaptureInputChannel*>(channel.get());
        std::int64_t time = 0;
        std::vector<std::uint8_t> packet;
        while (capture && capture->GetPassCount() == 1) {
            if (channel->ReadPacket(packet))
                a->HandleDatagram(packet.data(), packet.size(), time += 1000);
        }
        for (const auto& [id, serviceAnalyzer] : a->GetServiceAnalyzers())
            if (auto* mmt = dynamic_cast<Atsc3::MmtServiceAnalyzer*>(serviceAnalyzer.get()))
                mmt->Flush(time);
        if (a->GetServices().empty())
            return nullptr;
        return a;
    }();
    return analyzer.get();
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
