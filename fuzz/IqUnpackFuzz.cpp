// The IQ packets of a second-generation SDR receiver as the unpacker takes them out of the DMA
// ring: sync word, sample width and pairs per packet checked, packets that wrap around the ring's
// end gathered, garbage skipped a word at a time, 10-, 12- and 16-bit values expanded into the
// host ring (or the bytes copied unchanged in raw mode). The first byte picks the width, raw mode
// and the DMA ring's size, the second the pairs per packet; each record of the rest
// (FuzzInput.h) is what the device wrote before the next pump. A full host ring is drained after
// each pump, as the demodulator reads it.

#include "fuzz/FuzzInput.h"

#include "Zqapi/bb2/IqUnpacker.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A DMA ring in memory; it keeps 4 bytes free, like the device's.
class FuzzDmaRing final : public Zqapi::IIqPacketStream {
public:
    explicit FuzzDmaRing(std::size_t size) : m_bytes(size) {}
    std::size_t Load() const { return (m_write + m_bytes.size() - m_read) % m_bytes.size(); }
    std::size_t Push(const std::uint8_t* src, std::size_t n)
    {
        const std::size_t size = m_bytes.size();
        n = std::min(n, size - Load() - 4);
        const std::size_t first = std::min(n, size - m_write);
        std::memcpy(m_bytes.data() + m_write, src, first);
        std::memcpy(m_bytes.data(), src + first, n - first);
        m_write = (m_write + n) % size;
        return n;
    }
    const std::uint8_t* GetReadPointer(std::int32_t& available, std::int32_t& contiguous) override
    {
        available = static_cast<std::int32_t>(Load());
        contiguous = std::min(available, static_cast<std::int32_t>(m_bytes.size() - m_read));
        if (available == 0) {
            contiguous = 0;
            return nullptr;
        }
        return m_bytes.data() + m_read;
    }
    Zqapi::ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override
    {
        if (n < 0 || static_cast<std::size_t>(n) > Load()) return Zqapi::ZQAPI_E_INVALID_SIZE;
        const std::size_t first = std::min(static_cast<std::size_t>(n), m_bytes.size() - m_read);
        std::memcpy(dst, m_bytes.data() + m_read, first);
        std::memcpy(dst + first, m_bytes.data(), static_cast<std::size_t>(n) - first);
        return Zqapi::ZQAPI_OK;
    }
    Zqapi::ZQAPI_RESULT Advance(std::int32_t n) override
    {
        if (n < 0 || static_cast<std::size_t>(n) > Load()) return Zqapi::ZQAPI_E_INVALID_SIZE;
        m_read = (m_read + static_cast<std::size_t>(n)) % m_bytes.size();
        return Zqapi::ZQAPI_OK;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_read = 0;
    std::size_t m_write = 0;
};

}  // namespace

int QvFuzz_IqUnpack(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static const std::int32_t kWidths[] = {10, 12, 16, 16};
    const std::int32_t w = kWidths[data[0] & 3];
    const bool raw = (data[0] & 4) != 0;
    // Pairs per packet: a multiple that makes 2 n w a multiple of 32 (any value is tried too).
    const std::int32_t group = w == 16 ? 1 : 8;
    const std::int32_t n = (data[0] & 0x80) != 0 ? data[1] : group * (1 + data[1] % 32);
    FuzzDmaRing dma(64 + 16 * static_cast<std::size_t>((data[0] >> 3) & 0xF) * 64);
    Zqapi::RxRingBuffer host;
    if (!host.Allocate(4096)) return 0;
    Zqapi::IqUnpacker unpacker;
    std::uint32_t sum = 0;
    if (unpacker.Configure(&dma, &host, raw, n, w) != Zqapi::ZQAPI_OK) {
        QvFuzz::Keep(sum);
        return 0;
    }
    std::vector<std::uint8_t> out(4096);
    const auto drain = [&] {
        const std::int32_t load = host.GetLoad();
        const std::int32_t got = host.Read(out.data(), load);
        for (std::int32_t i = 0; i < got; ++i) sum += out[static_cast<std::size_t>(i)];
    };
    QvFuzz::Records records(data + 2, size - 2);
    const std::uint8_t* r = nullptr;
    std::size_t length = 0;
    while (records.Next(r, length)) {
        std::size_t at = 0;
        while (at < length) {
            const std::size_t pushed = dma.Push(r + at, length - at);
            at += pushed;
            const std::size_t before = dma.Load();
            sum += static_cast<std::uint32_t>(unpacker.Pump());
            drain();
            if (pushed == 0 && dma.Load() == before) break;  // a packet larger than the ring: the rest is lost
        }
        sum += static_cast<std::uint32_t>(unpacker.Pump());
        drain();
    }
    // The expansion on its own, of the whole input as one payload.
    const std::int32_t values = static_cast<std::int32_t>(std::min<std::size_t>(size * 8 / static_cast<std::size_t>(w), 4096)) & ~15;
    if (values > 0) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(values));
        Zqapi::IqUnpacker::Expand(data, values, w, samples.data());
        for (std::int16_t s : samples) sum += static_cast<std::uint16_t>(s);
    }
    QvFuzz::Keep(sum);
    return 0;
}
