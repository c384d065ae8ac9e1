#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

// Line21Encode copies this table as it stands and starts the data bits right behind it, so its
// length also fixes their position. The decoder does not compare samples with it but checks the
// widths of the runs it produces.
const std::uint8_t kLine21RunIn[kLine21RunInSamples] = {
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   3,   7,   15,  25,  36,  49,  63,  76,  89,
    99,  108, 114, 117, 116, 113, 107, 98,  87,  74,  60,  47,  34,  23,  13,  6,   2,   1,   3,   8,   16,  27,  39,
    52,  66,  79,  91,  101, 109, 115, 117, 116, 112, 105, 96,  84,  71,  58,  45,  32,  21,  12,  5,   2,   1,   4,
    10,  18,  29,  41,  55,  68,  81,  93,  103, 111, 115, 117, 116, 111, 104, 94,  82,  69,  55,  42,  30,  19,  10,
    4,   1,   2,   5,   11,  20,  31,  44,  57,  71,  83,  95,  105, 112, 116, 117, 115, 110, 102, 92,  80,  66,  53,
    40,  27,  17,  9,   3,   1,   2,   6,   13,  22,  33,  46,  60,  73,  86,  97,  106, 113, 116, 117, 114, 108, 100,
    89,  77,  64,  50,  37,  25,  15,  8,   3,   1,   2,   7,   14,  24,  36,  49,  62,  76,  88,  99,  108, 114, 117,
    117, 113, 107, 98,  87,  75,  61,  48,  35,  23,  14,  7,   2,   1,   3,   8,   16,  26,  38,  51,  65,  78,  90,
    101, 109, 114, 117, 116, 112, 106, 96,  85,  72,  59,  45,  33,  21,  12,  5,   2,   1,   1,   1,   1,   1,   1,
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1};

namespace {

// Bounds the decoders' run arrays: 720 samples that alternate from a high first one give an empty
// low run plus 720 runs, hence the one extra entry.
constexpr std::int32_t kMaxSamples = 720;

// Lengths of the runs of low and high samples from `start` to the end of the read span, the
// first run low (of length 0 when the first sample is high). Returns the number of runs.
std::int32_t RunLengths(const std::uint8_t* luma, std::int32_t start, std::int32_t end, std::int32_t lowBelow,
                        std::int32_t (&runs)[kMaxSamples + 1])
{
    std::int32_t count = 0;
    bool low = true;
    std::int32_t length = 0;
    for (std::int32_t i = start; i < end; ++i) {
        const bool sampleLow = luma[i] < lowBelow;
        if (sampleLow == low) {
            ++length;
            continue;
        }
        // Runs alternate strictly, so an even index is a low run and an odd index a high one. The
        // decoders rely on this parity to know a run's level.
        runs[count++] = length;
        low = sampleLow;
        length = 1;
    }
    runs[count++] = length;
    return count;
}

// Writes sample i of a line when it lies inside the line.
class LineWriter {
public:
    LineWriter(std::uint8_t* luma, std::int32_t width) : m_Luma(luma), m_Width(width) {}
    void Put(std::int32_t i, std::int32_t level) const
    {
        if (i >= 0 && i < m_Width)
            m_Luma[i] = std::uint8_t(level);
    }
    void Fill(std::int32_t from, std::int32_t to, std::int32_t level) const
    {
        for (std::int32_t i = std::max(from, 0); i < std::min(to, m_Width); ++i)
            m_Luma[i] = std::uint8_t(level);
    }

private:
    std::uint8_t* m_Luma;
    std::int32_t m_Width;
};

void FillChroma(const MxVbiLineBuf& line)
{
    if (line.m_Chroma != nullptr && line.m_Width > 0)
        std::memset(line.m_Chroma, 128, std::size_t(line.m_Width));
}

// The three samples that open a bit after a change of level from a to b.
void Line21Rise(const LineWriter& out, std::int32_t at, std::int32_t a, std::int32_t b)
{
    out.Put(at, (a >> 1) + (b >> 1));
    out.Put(at + 1, (a >> 2) + ((b * 3) >> 2));
    out.Put(at + 2, b * 935 / 1000 + a * 65 / 1000);
}

}  // namespace

ZQAPI_RESULT Line21Decode(ZqMxLine21& record, const MxVbiLineBuf& line)
{
    if (line.m_Luma == nullptr || line.m_Width <= 0)
        return ZQAPI_OK;
    const std::int32_t end = std::min(line.m_Width, kMaxSamples);
    std::int32_t start = 0;
    // High samples at the left edge are skipped, so that run 0 is a real low run whose width can
    // be checked.
    while (start < end && line.m_Luma[start] >= 64)
        ++start;
    if (start == end)
        return ZQAPI_OK;
    std::int32_t runs[kMaxSamples + 1];
    const std::int32_t count = RunLengths(line.m_Luma, start, end, 64, runs);
    // The count is tested first, since entries past it are not set. Run 14 is the long low stretch
    // that includes the 0 before the start bit, and run 15 opens with the start bit itself.
    if (count < 16 || runs[0] < 15 || runs[0] > 25 || runs[14] < 49 || runs[14] > 59 || runs[15] < 10)
        return ZQAPI_OK;
    for (std::int32_t r = 1; r <= 13; ++r)
        if (runs[r] < 10 || runs[r] > 16)
            return ZQAPI_OK;
    std::uint32_t word = 0;
    std::int32_t periods = 0;
    for (std::int32_t r = 15; r < count; ++r) {
        // The first high run begins with the start bit.
        const std::int32_t length = std::max(r == 15 ? runs[r] - 27 : runs[r], 0);
        const std::uint32_t bit = (r % 2 == 1) ? 1 : 0;
        // Rounds a run to whole bits of about 27 samples: 54 samples give (54 + 13) / 27 = 2 bits,
        // 13 samples give none. Periods beyond 16 are counted but not stored, which also keeps the
        // shift in range.
        for (std::int32_t k = (length + 13) / 27; k > 0; --k, ++periods)
            if (periods < 16)
                word |= bit << periods;
    }
    // The black after the signal belongs to the last low run and counts as zeros, so a pair that
    // ends in 0 bits still reaches 16 periods.
    if (periods < 16)
        return ZQAPI_OK;
    record.m_Bytes[0] = std::uint8_t(word & 0xFF);
    record.m_Bytes[1] = std::uint8_t(word >> 8);
    record.m_Valid = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT Line21Encode(const ZqMxLine21& record, const MxVbiLineBuf& line)
{
    if (line.m_Luma == nullptr || line.m_Width <= 0)
        return ZQAPI_OK;
    const LineWriter out(line.m_Luma, line.m_Width);
    out.Fill(0, line.m_Width, 1);
    // A line narrower than the table gets just its beginning.
    std::memcpy(line.m_Luma, kLine21RunIn, std::size_t(std::min(line.m_Width, kLine21RunInSamples)));
    FillChroma(line);
    if (!record.m_Valid)
        return ZQAPI_OK;
    // A 0, the start 1, then the 16 data bits, least significant first.
    const std::uint32_t word = ((std::uint32_t(record.m_Bytes[0]) | std::uint32_t(record.m_Bytes[1]) << 8) << 2) | 2;
    constexpr std::int32_t kPeriods = 18;
    std::int32_t starts[kPeriods];
    std::int32_t levels[kPeriods];
    std::int32_t position = kLine21RunInSamples;
    std::int32_t phase = -6;  // 26.8125 samples a bit: 858 / 32
    for (std::int32_t k = 0; k < kPeriods; ++k) {
        // The remainder is carried on, so rounding does not add up: the first bits are 26, 27 and
        // 27 samples long (852 / 32, 878 / 32, 872 / 32). The 18 bits take 482 samples and end at
        // sample 703 of the line.
        phase += 858;
        const std::int32_t length = phase / 32;
        phase -= length * 32;
        starts[k] = position;
        levels[k] = ((word >> k) & 1) != 0 ? 117 : 1;
        out.Fill(position, position + length, levels[k]);
        position += length;
    }
    // Edges are drawn in a second pass, since filling the next bit would overwrite the samples
    // behind its start. A rise from 1 to 117 becomes 7, 29, 58, 87, 109 around the boundary. Bit 0
    // needs no edge: it is a 0 that follows the low end of the run-in.
    for (std::int32_t k = 1; k < kPeriods; ++k) {
        const std::int32_t a = levels[k - 1];
        const std::int32_t b = levels[k];
        if (a == b)
            continue;
        out.Put(starts[k] - 2, a * 935 / 1000 + b * 65 / 1000);
        out.Put(starts[k] - 1, ((a * 3) >> 2) + (b >> 2));
        Line21Rise(out, starts[k], a, b);
    }
    // No further bit follows to draw the falling edge after a final 1, so it is added here, behind
    // the last bit only.
    if (levels[kPeriods - 1] == 117)
        Line21Rise(out, position, 117, 1);
    return ZQAPI_OK;
}

ZQAPI_RESULT WssDecode(ZqMxWss& record, const MxVbiLineBuf& line)
{
    record = ZqMxWss{};
    if (line.m_Luma == nullptr || line.m_Width <= 0)
        return ZQAPI_OK;
    const std::int32_t end = std::min(line.m_Width, kMaxSamples);
    std::int32_t runs[kMaxSamples + 1];
    const std::int32_t count = RunLengths(line.m_Luma, 0, end, 100, runs);
    // A line that starts high has a run 0 of length 0 and is rejected here.
    if (count < 16 || runs[0] < 10 || runs[0] > 20)
        return ZQAPI_OK;
    // Run-in and start code in elements of 2.7 samples.
    static constexpr std::int32_t kElements[14] = {5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 4, 5};
    // Rounds samples to the nearest element: 8 samples give 93 / 27 = 3, 11 give 4 and 14 give 5.
    const auto elements = [&runs](std::int32_t r) { return (10 * runs[r] + 13) / 27; };
    for (std::int32_t r = 1; r <= 14; ++r)
        if (elements(r) != kElements[r - 1])
            return ZQAPI_OK;
    const std::int32_t x = elements(15);
    if (x < 5)
        return ZQAPI_OK;
    // The start code's last high run goes on into a first bit of 1.
    std::int32_t bit = x > 5 ? 1 : 0;
    // A 1 is high then low, a 0 is low then high. From here on, r names the run that contains the
    // second half of the current bit: run 16 for a first bit of 1, run 17 for a first bit of 0,
    // whose low half is run 16.
    std::int32_t r = x > 5 ? 16 : 17;
    std::uint32_t bits = 0;
    std::int32_t found = 0;
    const auto emit = [&] {
        if (found < 32)
            bits |= std::uint32_t(bit) << found;
        ++found;
    };
    for (; r < count - 1; ) {
        const std::int32_t t = runs[r] * 10;
        // In tenths of a sample, 7 to 9 samples are one half bit and 15 to 17 are two. A single
        // half means that the next bit repeats this one, so its first half is skipped. A double
        // half has merged with the first half of the next bit, which therefore has the opposite
        // value.
        if (t >= 68 && t <= 94) {
            emit();
            r += 2;
        } else if (t >= 149 && t <= 175) {
            emit();
            bit ^= 1;
            r += 1;
        } else {
            break;
        }
    }
    // Asked: decoding ends before the last run. A last bit of 1 ends low, and its low half runs
    // on into the black after the signal, the last run: so read, 14 bits whose last is 1 would
    // come back as 11. The last run counts as that low half.
    if (r == count - 1 && r % 2 == 0 && bit == 1 && runs[r] * 10 >= 68)
        emit();
    if (found < 4)
        return ZQAPI_OK;
    // Rounds down to a complete group: 12 or 13 bits read give 11, and 5 to 7 give 4. The mask
    // below drops the surplus bits.
    const std::int32_t n = found >= 14 ? 14 : found >= 11 ? 11 : found >= 8 ? 8 : 4;
    record.m_State = 1;
    record.m_NumBits = n;
    record.m_Bits = std::int32_t(bits & ((1u << n) - 1));
    return ZQAPI_OK;
}

ZQAPI_RESULT WssEncode(const ZqMxWss& record, const MxVbiLineBuf& line)
{
    if (line.m_Luma == nullptr || line.m_Width <= 0)
        return ZQAPI_OK;
    constexpr std::int32_t kBlack = 16;
    constexpr std::int32_t kWhite = 169;
    const LineWriter out(line.m_Luma, line.m_Width);
    out.Fill(0, line.m_Width, kBlack);
    FillChroma(line);
    if (record.m_State != 1 || record.m_NumBits <= 0)
        return ZQAPI_OK;
    // The segment arrays have room for 32 bits of two halves each, and a larger shift of the
    // 32-bit word would be undefined.
    const std::int32_t numBits = std::min(record.m_NumBits, 32);
    // Run-in and start code, then two half bits of three elements per bit.
    static constexpr std::int32_t kFixed[15] = {5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 4, 5, 5};
    constexpr std::int32_t kMaxSegments = 15 + 2 * 32;
    std::int32_t lengths[kMaxSegments];
    std::int32_t levels[kMaxSegments];
    std::int32_t segments = 0;
    std::int32_t phase = 0;  // in 320ths of a sample: 864 / 320 = 2.7 samples an element
    const auto add = [&](std::int32_t numElements, std::int32_t level) {
        // The fraction goes into the next segment: 5 elements are 4320 / 320 = 13 samples with 160
        // left over, then 3 elements are 2752 / 320 = 8 with 192 left over.
        const std::int32_t total = numElements * 864 + phase;
        lengths[segments] = total / 320;
        phase = total % 320;
        levels[segments++] = level;
    };
    for (std::int32_t i = 0; i < 15; ++i)
        add(kFixed[i], i % 2 == 0 ? kWhite : kBlack);
    for (std::int32_t k = 0; k < numBits; ++k) {
        const bool one = ((std::uint32_t(record.m_Bits) >> k) & 1) != 0;
        add(3, one ? kWhite : kBlack);
        add(3, one ? kBlack : kWhite);
    }
    std::int32_t position = 15;
    for (std::int32_t s = 0; s < segments; ++s) {
        const std::int32_t level = levels[s];
        // End samples are weighted two to one towards their own level: white beside black gives
        // 118, black beside white 67. Both stay on their side of the decoder's threshold of 100,
        // so run lengths are unchanged, and between equal levels nothing changes.
        const std::int32_t previous = s == 0 ? kBlack : levels[s - 1];
        const std::int32_t next = s + 1 == segments ? kBlack : levels[s + 1];
        const std::int32_t length = lengths[s];
        out.Fill(position, position + length, level);
        out.Put(position, (previous + 2 * level) / 3);
        if (length >= 2)
            out.Put(position + length - 1, (next + 2 * level) / 3);
        position += length;
    }
    // The first sample after the signal softens a final white half to 67; after a final black half
    // it stays 16.
    out.Put(position, (levels[segments - 1] + 2 * kBlack) / 3);
    return ZQAPI_OK;
}

}  // namespace Zqapi
