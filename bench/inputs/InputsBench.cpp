// The input road's per-byte work: the ring buffer between the threads, the processing thread's
// read step into the recorder, and the probe of a file. Real streams, held in memory.

#include "Quillonview/inputs/AdapterDescription.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/Recorder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> LoadStream()
{
    std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The writer copies a block in, both read points take it out: the ring's cost per byte.
void BM_RingBufferWriteTwoReaders(benchmark::State& state)
{
    const std::vector<uint8_t> stream = LoadStream();
    if (stream.empty()) {
        state.SkipWithError("test-072.ts not found");
        return;
    }
    RawByteBuffer ring(0x4000000);
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> out(block);
    // Touch every page once: the first pass through a fresh ring pays the page faults, the
    // steady state does not.
    for (uint32_t done = 0; done + block < ring.GetSize(); done += block) {
        ring.Write(stream.data(), block);
        ring.AdvanceRead1(block);
        ring.AdvanceRead2(block);
    }
    size_t at = 0;
    for (auto _ : state) {
        if (at + block > stream.size())
            at = 0;
        ring.Write(stream.data() + at, block);
        ring.Peek1(out.data(), block);
        ring.AdvanceRead1(block);
        ring.AdvanceRead2(block);
        benchmark::DoNotOptimize(out.data());
        at += block;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_RingBufferWriteTwoReaders)->Arg(2048)->Arg(0x80000);

// Read point 2 into a recording (the file is /dev/null: the recorder's own cost).
void BM_RecorderWholePackets(benchmark::State& state)
{
    const std::vector<uint8_t> stream = LoadStream();
    if (stream.empty()) {
        state.SkipWithError("test-072.ts not found");
        return;
    }
    Recorder recorder;
    recorder.Start(u"/dev/null");
    const size_t block = 0x80000 < stream.size() ? 0x80000 : stream.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(recorder.Write(stream.data(), block));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block));
}
BENCHMARK(BM_RecorderWholePackets);

// The file probe: sync search and the PCR walk over the first bytes of a file.
void BM_ProbeFile(benchmark::State& state)
{
    const std::vector<uint8_t> stream = LoadStream();
    if (stream.empty()) {
        state.SkipWithError("test-072.ts not found");
        return;
    }
    for (auto _ : state) {
        Adapter::DescriptionFile d;
        d.ProbeBytes(stream.data(), stream.size(), stream.size());
        benchmark::DoNotOptimize(d.m_rate);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ProbeFile);

}  // namespace
BENCHMARK_MAIN();
