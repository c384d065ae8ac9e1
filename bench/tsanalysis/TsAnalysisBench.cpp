// Cost of the TS analysis per byte on a real capture held in memory, against a baseline that only
// walks the packets and reads their headers (counted in packets: it reads a few bytes of each): the
// per-packet road with section reassembly and table processing, and the whole analysis with its
// timed work as the processing thread runs it, without and with the TR 101 290 checker.
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t>& Capture()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_PacketHeaderWalk(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = Capture();
    if (bytes.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    std::vector<std::uint32_t> packets(8192);
    std::vector<std::uint8_t> lastCc(8192);
    for (auto _ : state) {
        std::uint32_t starts = 0;
        for (std::size_t i = 0; i + Tp::kSize <= bytes.size(); i += Tp::kSize) {
            const Tp tp(bytes.data() + i);
            if (!tp.HasValidSync()) {
                continue;
            }
            const std::uint16_t pid = tp.GetPid();
            ++packets[pid];
            lastCc[pid] = tp.GetCc();
            starts += tp.GetPusi() ? 1u : 0u;
            starts += static_cast<std::uint32_t>(tp.GetHeaderSize() & 1);
        }
        benchmark::DoNotOptimize(starts);
        benchmark::DoNotOptimize(packets.data());
        benchmark::DoNotOptimize(lastCc.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size() / Tp::kSize));
}
BENCHMARK(BM_PacketHeaderWalk);

void BM_TsAnalyser(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = Capture();
    if (bytes.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    auto analyser = std::make_unique<TsAnalyser>();
    analyser->Reset();
    // The elementary streams as the PMT declares them, so that PES reassembly is part of the cost.
    analyser->GetPidDatabase()[0x64].kind = Pid::kKindElementaryStream;
    analyser->GetPidDatabase()[0x64].streamType = 0x03;
    analyser->GetPidDatabase()[0x65].kind = Pid::kKindElementaryStream;
    analyser->GetPidDatabase()[0x65].streamType = 0x1B | Pid::kPcrMarker;
    for (auto _ : state) {
        std::size_t position = 0;
        while (position + Tp::kSize <= bytes.size()) {
            const std::size_t length = std::min<std::size_t>(TsAnalyser::kMaxBuffer, bytes.size() - position);
            const std::uint32_t consumed =
                analyser->ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
            if (consumed == 0) {
                break;
            }
            position += consumed;
        }
        analyser->RunBitrateSlice();
        benchmark::DoNotOptimize(analyser->GetPacketIndex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TsAnalyser);

// The same with a factory that makes no elementary-stream parser: the difference to BM_TsAnalyser
// is what the parsers cost.
class NoParsers final : public IEsParserFactory {
public:
    std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int) override { return nullptr; }
    std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int) override { return nullptr; }
};

void BM_TsAnalyserWithoutEsParsers(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = Capture();
    if (bytes.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    NoParsers none;
    TsAnalyserBinding binding;
    binding.esParsers = &none;
    auto analyser = std::make_unique<TsAnalyser>();
    analyser->Bind(binding);
    analyser->Reset();
    analyser->GetPidDatabase()[0x64].kind = Pid::kKindElementaryStream;
    analyser->GetPidDatabase()[0x64].streamType = 0x03;
    analyser->GetPidDatabase()[0x65].kind = Pid::kKindElementaryStream;
    analyser->GetPidDatabase()[0x65].streamType = 0x1B | Pid::kPcrMarker;
    for (auto _ : state) {
        std::size_t position = 0;
        while (position + Tp::kSize <= bytes.size()) {
            const std::size_t length = std::min<std::size_t>(TsAnalyser::kMaxBuffer, bytes.size() - position);
            const std::uint32_t consumed =
                analyser->ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
            if (consumed == 0) {
                break;
            }
            position += consumed;
        }
        analyser->RunBitrateSlice();
        benchmark::DoNotOptimize(analyser->GetPacketIndex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TsAnalyserWithoutEsParsers);

// The analyser's clocks follow the stream, so the timed passes come as often as they would live.
const TsAnalyser* g_analyser = nullptr;
std::uint32_t StreamTicks()
{
    return static_cast<std::uint32_t>(g_analyser->GetCurrentTime().GetNs() / 1'000'000);
}
std::time_t StreamSeconds()
{
    return static_cast<std::time_t>(g_analyser->GetCurrentTime().GetNs() / 1'000'000'000);
}

// The whole analysis as the processing thread runs it, with a checker bound where one is given.
void RunTimedAnalysis(benchmark::State& state, Tr101290::ICompliancyChecker* checker)
{
    const std::vector<std::uint8_t>& bytes = Capture();
    if (bytes.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    auto analyser = std::make_unique<TsAnalyser>();
    g_analyser = analyser.get();
    TsAnalyserBinding binding;
    binding.tickCount = &StreamTicks;
    binding.wallClock = &StreamSeconds;
    binding.checker = checker;
    analyser->Bind(binding);
    analyser->Reset();
    // The capture's rate from its PCRs, read about 10 ms of stream at a time.
    analyser->SetTsRate(1'213'134);
    const std::size_t readSize = 8 * Tp::kSize;
    for (auto _ : state) {
        std::size_t position = 0;
        while (position + Tp::kSize <= bytes.size()) {
            const std::size_t length = std::min<std::size_t>(readSize, bytes.size() - position);
            const std::uint32_t consumed =
                analyser->ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
            analyser->OnTimer();
            if (consumed == 0) {
                break;
            }
            position += consumed;
        }
        benchmark::DoNotOptimize(analyser->GetPacketIndex());
    }
    g_analyser = nullptr;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_TsAnalysisWithTimedWork(benchmark::State& state)
{
    RunTimedAnalysis(state, nullptr);
}
BENCHMARK(BM_TsAnalysisWithTimedWork);

// The same with the TR 101 290 checker of the DVB profile counting the errors, as qv-tsdump runs
// it (texts not formatted); the capture's errors are PCR accuracy, PCR and table repetition.
void BM_TsAnalysisWithChecker(benchmark::State& state)
{
    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database database;
    if (!checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &database)) {
        state.SkipWithError("the built-in DVB profile did not load");
        return;
    }
    checker.SetCountsOnly(true);
    RunTimedAnalysis(state, &checker);
    std::uint64_t errors = 0;
    for (int n = 0; n < Tr101290::kIndicatorCount; ++n)
        errors += database.GetCount(n);
    state.counters["errors_per_pass"] = state.iterations() == 0 ? 0.0 : static_cast<double>(errors) / state.iterations();
}
BENCHMARK(BM_TsAnalysisWithChecker);

} // namespace

BENCHMARK_MAIN();
