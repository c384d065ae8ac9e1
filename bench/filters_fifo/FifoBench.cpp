// The FIFO push filter's per-byte work: the analyser's write into the ring and the streaming
// thread's read of whole aligned packets (with the sync check of each packet) into a 32 KiB
// sample. A real stream held in memory.

#include "filters/ZqFifoFilter/ZqFifoFilter.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> LoadStream()
{
    std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_FifoWriteAndReadPackets(benchmark::State& state)
{
    const std::vector<std::uint8_t> stream = LoadStream();
    if (stream.size() < (1u << 20)) {
        state.SkipWithError("test-072.ts not found");
        return;
    }
    HRESULT hr = S_OK;
    ComPtr<CZqFifoFilter> filter(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
    filter->SetFifoSize(0x3000000);
    const std::int32_t chunk = std::int32_t(state.range(0));
    std::vector<std::uint8_t> sample(CZqFifoFilter::kSampleBytes);
    bool resynced = false;
    // Touch every page of the ring once: a fresh ring pays its page faults, the steady state not.
    for (std::int32_t done = 0; done < 0x3000000; done += CZqFifoFilter::kSampleBytes) {
        std::int32_t written = 0;
        filter->WriteData(stream.data(), CZqFifoFilter::kSampleBytes, &written);
        filter->Fifo().Read(sample.data(), CZqFifoFilter::kSampleBytes);
    }
    std::size_t at = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (at + std::size_t(chunk) > stream.size())
            at = 0;
        std::int32_t written = 0;
        filter->WriteData(stream.data() + at, chunk, &written);
        at += std::size_t(chunk);
        while (filter->Fifo().GetCount() >= 512) {
            const std::int32_t n = filter->ReadPackets(sample.data(), std::int32_t(sample.size()), &resynced);
            if (n <= 0 && !resynced)
                break;
            bytes += n;
        }
        benchmark::DoNotOptimize(sample.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FifoWriteAndReadPackets)->Arg(188 * 7 * 100)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
