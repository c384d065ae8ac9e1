// The DAB analysis on the shared recording held in memory: a snapshot of the whole ensemble (the
// copy of the FIG state, the model, the presentation of every record and both trees), and the
// decoding of DAB+ audio (super frames of the HE-AAC and the AAC-LC service, the Reed-Solomon
// parity the recording keeps after each super frame left out), reported as seconds of sound per
// second of CPU. The peer decoder's own figure for the same file: `time dablin -p -s SID FILE`.

#include "Quillonview/dab/Analyzer.h"
#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/input/DabAudioSlot.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void DabSnapshotAndTrees(benchmark::State& state)
{
    const std::vector<std::uint8_t> fibs = ReadAll(std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_fic_fibs.bin");
    if (fibs.empty()) {
        state.SkipWithError("no DAB recording");
        return;
    }
    Dab::FicDefinition::Instance().Load();
    std::int64_t now = 0;
    Dab::Analyzer analyzer(Dab::FicDefinition::Instance(), [&now] { return now; });
    for (std::size_t at = 0; at + 32 <= fibs.size(); at += 32)
        analyzer.ProcessFicBlock(&fibs[at], 30);
    std::size_t lines = 0;
    for (auto _ : state) {
        Dab::FicSnapshot snapshot = analyzer.Snapshot();
        Dab::Ensemble ensemble;
        ensemble.Build(snapshot);
        GenTree fic = Dab::BuildFicTree(snapshot, ensemble);
        GenTree services = Dab::BuildEnsembleTree(ensemble);
        benchmark::DoNotOptimize(fic.GetRoot());
        benchmark::DoNotOptimize(services.GetRoot());
        ++lines;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(DabSnapshotAndTrees)->Unit(benchmark::kMillisecond);

// One service's super frames: the file holds 110 data bytes and 10 parity bytes per 8 kbit/s.
void DabPlusDecoding(benchmark::State& state, const char* file, std::int32_t bitRate)
{
    const std::vector<std::uint8_t> stream = ReadAll(std::string(QV_SHARED_TESTDATA) + "/dab/" + file);
    const std::size_t withParity = 120 * static_cast<std::size_t>(bitRate / 8);
    const std::size_t data = 110 * static_cast<std::size_t>(bitRate / 8);
    if (stream.size() < withParity) {
        state.SkipWithError("no DAB+ stream");
        return;
    }
    const std::size_t frames = stream.size() / withParity;
    Dab::Component component;
    component.transport = Dab::AudioTransport{63, {}};
    Dab::SubChannel sub;
    sub.kind = 0;
    sub.audio = true;
    sub.bitRate = bitRate;
    sub.components = {&component};
    for (auto _ : state) {
        Dab::DabAudioSlot slot;
        slot.Setup(sub);
        for (std::size_t f = 0; f < frames; ++f)
            slot.OnData(&stream[f * withParity], data);
        if (slot.DroppedSuperFrames() != 0)
            state.SkipWithError("super frames dropped");
        benchmark::DoNotOptimize(slot.DecodedFrames());
    }
    // A super frame carries 120 ms of sound.
    state.counters["sound_s_per_cpu_s"] =
        benchmark::Counter(0.12 * static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(DabPlusDecoding, HeAac64k, "svc1_64k_heaac.dabp", 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DabPlusDecoding, AacLc96k, "svc2_96k_aaclc.dabp", 96)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
