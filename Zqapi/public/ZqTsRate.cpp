// Transport-stream rate from the clocks a block of packets carries.

#include "Zqapi/public/ZqTsRate.h"

#include <vector>

namespace Zqapi {

namespace {

constexpr std::int64_t kTsRatePcrWrap = (std::int64_t{1} << 33) * 300;
constexpr std::int64_t kTsRatePtsWrap = std::int64_t{1} << 33;

// The first and last clock value of one PID with the packet indexes they came in.
struct TsRateSpan {
    std::int64_t firstIndex = 0, firstValue = 0, lastIndex = 0, lastValue = 0, count = 0;
    void Add(std::int64_t index, std::int64_t value)
    {
        if (count++ == 0)
            firstIndex = index, firstValue = value;
        lastIndex = index, lastValue = value;
    }
};

bool TsRateSyncAt(const std::uint8_t* d, std::int64_t size, std::int64_t i, int step)
{
    return i + 3 * step < size && d[i] == 0x47 && d[i + step] == 0x47 && d[i + 2 * step] == 0x47 &&
           d[i + 3 * step] == 0x47;
}

std::int64_t TsRatePesTime(const std::uint8_t* p)
{
    return (std::int64_t(p[0] >> 1) & 7) << 30 | std::int64_t(p[1]) << 22 | std::int64_t(p[2] >> 1) << 15 |
           std::int64_t(p[3]) << 7 | (p[4] >> 1);
}

// Bits of 188-byte packets between the two ends of a span, over their clock difference.
std::int64_t TsRateOfSpan(const TsRateSpan& s, std::int64_t wrap, std::int64_t clockHz)
{
    const std::int64_t ticks = ((s.lastValue - s.firstValue) % wrap + wrap) % wrap;
    if (s.count < 2 || ticks == 0 || s.lastIndex <= s.firstIndex)
        return 0;
    const double rate = double(s.lastIndex - s.firstIndex) * 188.0 * 8.0 * double(clockHz) / double(ticks);
    return rate >= 1.0 && rate < 1e12 ? std::int64_t(rate + 0.5) : 0;
}

}  // namespace

std::int64_t ZqEstimateTsRate(const std::uint8_t* data, std::int64_t size)
{
    if (data == nullptr || size < 4 * 188)
        return 0;
    std::int64_t start = -1;
    int packetSize = 188;
    for (std::int64_t i = 0; i < 204 && start < 0; ++i) {
        if (TsRateSyncAt(data, size, i, 188))
            start = i, packetSize = 188;
        else if (TsRateSyncAt(data, size, i, 204))
            start = i, packetSize = 204;
    }
    if (start < 0)
        return 0;

    std::vector<TsRateSpan> pcr(8192), pes(8192);
    const std::int64_t packets = (size - start) / packetSize;
    for (std::int64_t index = 0; index < packets; ++index) {
        const std::uint8_t* p = data + start + index * packetSize;
        if (p[0] != 0x47)
            continue;
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        const int afc = (p[3] >> 4) & 3;
        int payload = 4;
        if (afc & 2) {
            const int afLength = p[4];
            if (afLength > 183)
                continue;
            // Flags, then six PCR bytes.
            if (afLength >= 7 && (p[5] & 0x10)) {
                const std::int64_t base = std::int64_t(p[6]) << 25 | std::int64_t(p[7]) << 17 |
                                          std::int64_t(p[8]) << 9 | std::int64_t(p[9]) << 1 | (p[10] >> 7);
                const std::int64_t ext = (p[10] & 1) << 8 | p[11];
                pcr[pid].Add(index, base * 300 + ext);
            }
            payload = 5 + afLength;
        }
        // A PES header starting in this packet, with a time stamp inside the packet.
        if (!(afc & 1) || !(p[1] & 0x40) || payload + 14 > 188)
            continue;
        const std::uint8_t* h = p + payload;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1)
            continue;
        const int streamId = h[3];
        const bool hasHeader = streamId != 0xBC && streamId != 0xBE && streamId != 0xBF && streamId != 0xF0 &&
                               streamId != 0xF1 && streamId != 0xFF && streamId != 0xF2 && streamId != 0xF8;
        if (!hasHeader || (h[6] & 0xC0) != 0x80)
            continue;
        const int ptsDts = h[7] >> 6;
        if (ptsDts == 3 && payload + 19 <= 188)
            pes[pid].Add(index, TsRatePesTime(h + 14));  // the decoding time runs in order
        else if (ptsDts == 2)
            pes[pid].Add(index, TsRatePesTime(h + 9));
    }

    const TsRateSpan* best = nullptr;
    for (const TsRateSpan& s : pcr)
        if (s.count >= 2 && (best == nullptr || s.lastIndex - s.firstIndex > best->lastIndex - best->firstIndex))
            best = &s;
    if (best != nullptr)
        if (const std::int64_t rate = TsRateOfSpan(*best, kTsRatePcrWrap, 27000000); rate > 0)
            return rate;
    best = nullptr;
    for (const TsRateSpan& s : pes)
        if (s.count >= 2 && (best == nullptr || s.count > best->count))
            best = &s;
    return best != nullptr ? TsRateOfSpan(*best, kTsRatePtsWrap, 90000) : 0;
}

}  // namespace Zqapi
