// The transparent-packet converter sits on the receive worker's path for every unit of a port:
// at 270 Mbit/s an ASI port delivers about 180,000 units a second. The conversion into a receive
// ring (the channel's FIFO) must cost a small fraction of a core: the goal is 1 GB/s of units or
// more, which leaves it under 5% of a core at the highest ASI rate.

#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Zqapi;

namespace {

class RingOutput : public IConverterOutput {
public:
    explicit RingOutput(RxRingBuffer& ring) : m_ring(ring) {}
    int GetFreeSpace() override { return m_ring.GetFreeSpace(); }
    void Write(const ZqTimeOfDay*, std::uint32_t, const std::uint8_t* data, int length) override
    {
        m_ring.Write(data, length);
    }

private:
    RxRingBuffer& m_ring;
};

std::vector<std::uint8_t> Units(int count)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * TRP_UNIT_SIZE);
    for (int k = 0; k < count; ++k) {
        std::uint8_t* u = out.data() + static_cast<std::size_t>(k) * TRP_UNIT_SIZE;
        const std::uint32_t sec = 10, ns = static_cast<std::uint32_t>(k) * 5570;  // 180,000 units a second
        std::memcpy(u, &sec, 4);
        std::memcpy(u + 4, &ns, 4);
        u[8] = 0x47;
        u[212] = 0x58;
        u[213] = k % 4 == 0 ? 204 : 188;
        u[214] = static_cast<std::uint8_t>(k);
        u[215] = static_cast<std::uint8_t>(k >> 8);
    }
    return out;
}

void BM_ConvertUnits(benchmark::State& state)
{
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> units = Units(4096);
    RxRingBuffer ring;
    ring.Allocate(8 << 20);
    RingOutput output(ring);
    TrpFmtConverter conv(&output);
    conv.SetRxMode(mode);
    std::vector<std::uint8_t> drain(1 << 20);
    for (auto _ : state) {
        int consumed = 0;
        conv.Convert(units.data(), static_cast<int>(units.size()), consumed);
        benchmark::DoNotOptimize(consumed);
        while (ring.GetLoad() > 0) ring.Read(drain.data(), std::min<std::int32_t>(ring.GetLoad(), 1 << 20));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(units.size()));
}
BENCHMARK(BM_ConvertUnits)->Arg(17)->Arg(18)->Arg(25)->Arg(17 | 0x1000000);

}  // namespace


