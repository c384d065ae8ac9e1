// The IQ packet unpacker expands every sample an SDR port delivers: at 40 MHz of 16-bit IQ that is
// 160 MB/s of output, at 80 MHz of 10-bit 320 MB/s. It must expand well above that to leave the
// software demodulator its core.

#include "Zqapi/bb2/IqUnpacker.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Zqapi;

namespace {

// A DMA ring holding packets back to back; each pass hands the unpacker all of them once.
class BenchIqRing : public IIqPacketStream {
public:
    explicit BenchIqRing(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void Rewind() { m_read = 0; }
    const std::uint8_t* GetReadPointer(std::int32_t& available, std::int32_t& contiguous) override
    {
        available = contiguous = static_cast<std::int32_t>(m_bytes.size() - m_read);
        return m_bytes.data() + m_read;
    }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override
    {
        std::memcpy(dst, m_bytes.data() + m_read, static_cast<std::size_t>(n));
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Advance(std::int32_t n) override
    {
        m_read += static_cast<std::size_t>(n);
        return ZQAPI_OK;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_read = 0;
};

std::vector<std::uint8_t> BenchIqPackets(int w, int packets)
{
    const int n = 8192;
    std::vector<std::uint8_t> out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::uint32_t x = 12345;
    for (int p = 0; p < packets; ++p) {
        put32(IqUnpacker::kSync);
        put32(static_cast<std::uint32_t>(w) | static_cast<std::uint32_t>(n) << 16);
        put32(static_cast<std::uint32_t>(p));
        put32(0);
        for (int i = 0; i < (2 * n * w) / 32; ++i) put32(x = x * 1103515245u + 12345u);
    }
    return out;
}

void BM_IqUnpack(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int packets = 64;  // 2 MiB of output per pass
    BenchIqRing dma(BenchIqPackets(w, packets));
    RxRingBuffer host;
    host.Allocate(4 << 20);
    IqUnpacker unpacker;
    unpacker.Configure(&dma, &host, false, 8192, w);
    std::vector<std::uint8_t> drain(4 << 20);
    for (auto _ : state) {
        dma.Rewind();
        unpacker.Pump();
        host.Read(drain.data(), host.GetLoad());
        benchmark::DoNotOptimize(drain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * packets * 32768);
}
BENCHMARK(BM_IqUnpack)->Arg(16)->Arg(12)->Arg(10);

}  // namespace
