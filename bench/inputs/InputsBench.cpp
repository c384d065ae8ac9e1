// The input road's work: the ring buffer between the threads (bytes copied through it per
// second), the recorder's cost per write call, and the probe of a file's head per call. Real
// streams, held in memory.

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

// Read point 2 into a recording, per call of 512 KiB. The file is /dev/null, which takes the bytes
// without reading them: what is measured is the recorder's own cost per call, not a byte rate.
void BM_RecorderWriteCallToDevNull(benchmark::State& state)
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["bytes_per_call"] = static_cast<double>(block);
}
BENCHMARK(BM_RecorderWriteCallToDevNull);

// The file probe: sync search and the PCR walk over the head of a file, per probe. It stops once
// it has what it needs, so the size of the file says nothing about its cost.
void BM_ProbeFileHead(benchmark::State& state)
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ProbeFileHead);

}  // namespace
BENCHMARK_MAIN();
