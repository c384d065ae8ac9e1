// The SD VBI line codecs of the matrix ANC builder and parser: teletext (system B, 625 lines),
// VITC and the 90-byte video-index line, each drawn into or read from one VANC line of 1440
// words in the order chroma, luma, chroma, luma, ...

#include <algorithm>
#include <cmath>
#include <vector>

#include "Zqapi/sdi/MxAncBuilder.h"
#include "Zqapi/sdi/MxAncParser.h"

namespace Zqapi {

namespace {

constexpr std::int32_t kVbiLineWords = 1440;
constexpr std::int32_t kLumaSamples = 720;

// 10-bit luma levels.
constexpr std::int32_t kBlack = 64;
constexpr std::int32_t kTeletextOne = 620;
constexpr std::int32_t kVitcOne = 768;
constexpr std::uint16_t kChroma = 512;

// Run lengths of the sliced luma: run 0 counts the low samples at the start (0 when the line
// starts high), then the runs alternate.
template <typename T>
void RunsOf(const T* samples, std::int32_t n, T threshold, std::vector<std::int32_t>& runs)
{
    runs.clear();
    bool high = false;
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const bool h = samples[i] >= threshold;
        if (h != high) {
            runs.push_back(length);
            length = 0;
            high = h;
        }
        ++length;
    }
    runs.push_back(length);
}

bool Is525(const MxAncParseContext& c) noexcept
{
    if (c.m_Frame != nullptr && c.m_Frame->m_VidStd.m_FrameProps.IsValid())
        return c.m_Frame->m_VidStd.m_FrameProps.m_VidStd.m_VidStd == 88;
    return c.m_VbiLines.size() == 525;
}

}  // namespace

// ---- Teletext ----

void MxSdAncBuilder::WriteTeletextLine(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c)
{
    if (c.m_TeletextIn == nullptr)
        return;
    const auto found = std::find_if(c.m_TeletextIn->begin(), c.m_TeletextIn->end(),
                                    [&](const MxTeletextLine& t) { return t.m_Line == c.m_Line; });
    if (found == c.m_TeletextIn->end())
        return;
    // The waveform takes a whole line; written without a look at the room left (behind packets
    // of the line, say) it would run past the line and the buffer. A line without the room is
    // skipped and counted instead.
    if (end - *cur < kVbiLineWords) {
        ++c.m_NumSkipped;
        return;
    }
    // 444 bit cells: clock run-in, framing code 0x27 and 42 bytes, each least significant bit first.
    double x[444];
    for (int k = 0; k < 444; ++k) {
        int bit = 0;
        if (k < 16)
            bit = (k & 1) == 0;
        else if (k < 24)
            bit = (0x27 >> (k - 16)) & 1;
        else if (k < 360)
            bit = (found->m_Data[std::size_t((k - 24) / 8)] >> ((k - 24) % 8)) & 1;
        x[k] = bit ? kTeletextOne : kBlack;
    }
    // Interpolated by two with a short shaping filter.
    constexpr double c1 = 0.10061663171799783, c2 = 0.10577704488862091, c3 = 0.5449754973403936;
    double y[889];
    for (int k = 0; k < 444; ++k) {
        const double x1 = k >= 1 ? x[k - 1] : 0, x2 = k >= 2 ? x[k - 2] : 0;
        y[2 * k] = -c1 * x[k] + c3 * x1 + c2 * x2;
        y[2 * k + 1] = c2 * x[k] + c3 * x1 - c1 * x2;
    }
    y[888] = 0;
    // From the doubled bit clock to the 27 MHz words: 888 against 864.
    std::uint16_t* p = *cur;
    std::int32_t e = 0, i = 0;
    for (int s = 0; s < kLumaSamples; ++s) {
        *p++ = kChroma;
        const double v = 2 * std::round((double(864 - e) * y[i] + double(e) * y[i + 1]) / 864.0);
        *p++ = std::uint16_t(std::clamp<double>(v, kBlack, kTeletextOne));
        e += 888;
        while (e > 864) {
            e -= 864;
            ++i;
        }
    }
    *cur = p;
}

void MxSdAncParser::ReadTeletextLine(MxAncParseContext& c, const std::uint16_t* line)
{
    if (c.m_TeletextOut == nullptr)
        return;
    std::vector<double> x(kLumaSamples), y(2 * kLumaSamples), z(4 * kLumaSamples);
    for (int i = 0; i < kLumaSamples; ++i)
        x[std::size_t(i)] = double(line[2 * i + 1] >> 2);
    static constexpr double h[8] = {-0.059326171875,   0.035919189453125, 0.20819091796875, 0.365142822265625,
                                    0.365142822265625, 0.20819091796875,  0.035919189453125, -0.059326171875};
    auto at = [](const std::vector<double>& v, int i) { return i >= 0 ? v[std::size_t(i)] : 0.0; };
    for (int i = 0; i < kLumaSamples; ++i) {
        y[std::size_t(2 * i)] = h[0] * at(x, i) + h[2] * at(x, i - 1) + h[4] * at(x, i - 2) + h[6] * at(x, i - 3);
        y[std::size_t(2 * i + 1)] = h[1] * at(x, i) + h[3] * at(x, i - 1) + h[5] * at(x, i - 2) + h[7] * at(x, i - 3);
    }
    for (int i = 0; i < 2 * kLumaSamples; ++i) {
        z[std::size_t(2 * i)] = 0.121185302734375 * at(y, i) + 0.393585205078125 * at(y, i - 1);
        z[std::size_t(2 * i + 1)] = 0.393585205078125 * at(y, i) + 0.121185302734375 * at(y, i - 1);
    }
    std::vector<std::int32_t> runs;
    RunsOf(z.data(), std::int32_t(z.size()), 25.0, runs);
    constexpr double kSamplesPerBit = 7.783783783783784;
    std::vector<std::int32_t> bits(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        bits[i] = std::int32_t(std::lround(runs[i] / kSamplesPerBit));

    // The end of the clock run-in and the framing code: twelve single bits, then 3, 2 and 1.
    static constexpr std::int32_t kPattern[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 2, 1};
    std::size_t j = 1;
    std::int32_t before = bits.empty() ? 0 : bits[0];
    bool found = false;
    for (; j + 15 < bits.size() && before < 20; before += bits[j] + bits[j + 1], j += 2) {
        if (std::equal(kPattern, kPattern + 15, bits.begin() + std::ptrdiff_t(j)) && bits[j + 15] > 1) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    MxTeletextLine record;
    record.m_Line = c.m_Line;
    std::size_t r = j + 15;
    std::int32_t left = bits[r];
    bool one = false;
    if (left == 2) {
        ++r;
        left = r < bits.size() ? bits[r] : 0;
        one = true;
    } else {
        left -= 2;
    }
    std::int32_t d = 0;
    while (d < 336 && r < bits.size()) {
        for (; left > 0 && d < 336; --left, ++d)
            if (one)
                record.m_Data[std::size_t(d / 8)] |= std::uint8_t(1u << (d % 8));
        ++r;
        if (r < bits.size())
            left = bits[r];
        one = !one;
    }
    if (d == 336)
        c.m_TeletextOut->push_back(record);
}

// ---- VITC ----

namespace {

void PutPair(std::uint16_t*& p, std::int32_t luma)
{
    *p++ = kChroma;
    *p++ = std::uint16_t(luma);
}

// One bit cell of 7 (odd index) or 8 (even index) luma samples with shaped edges.
void DrawVitcBit(std::uint16_t*& p, std::int32_t n, std::int32_t prev, std::int32_t level, std::int32_t next)
{
    if (n & 1) {
        PutPair(p, (prev + 3 * level) * 176 / 704);
        for (int i = 0; i < 5; ++i)
            PutPair(p, level);
        PutPair(p, (600 * level + 104 * next) / 704);
    } else {
        PutPair(p, (prev + level) * 352 / 704);
        PutPair(p, (600 * level + 104 * prev) / 704);
        for (int i = 0; i < 5; ++i)
            PutPair(p, level);
        PutPair(p, (528 * level + 176 * next) / 704);
    }
}

}  // namespace

ZQAPI_RESULT MxSdAncBuilder::WriteVitcLine(MxAncBuildContext& c, std::uint16_t** cur, std::uint16_t* end,
                                           const ZqMxVitc& vitc)
{
    std::vector<std::uint8_t> bytes;
    const ZQAPI_RESULT r = ZqMxTimecode::ToVitcBytes(vitc.m_Timecode, bytes, c.m_FrameProps.m_VidStd.m_VidStd == 88);
    if (ZqFailed(r))
        return r;
    // Skipped and counted without the room for a whole line, as a teletext line is.
    if (end - *cur < kVbiLineWords) {
        ++c.m_NumSkipped;
        return ZQAPI_OK;
    }
    std::uint16_t* p = *cur;
    std::uint16_t* const lineEnd = p + kVbiLineWords;
    for (int i = 0; i < 25; ++i)
        PutPair(p, kBlack);
    PutPair(p, 168);
    // 90 bits: per byte the synchronisation pair 1, 0 and eight bits, least significant first.
    std::int32_t levels[90];
    for (int b = 0; b < 9; ++b) {
        levels[10 * b] = kVitcOne;
        levels[10 * b + 1] = kBlack;
        for (int k = 0; k < 8; ++k)
            levels[10 * b + 2 + k] = (bytes[std::size_t(b)] >> k) & 1 ? kVitcOne : kBlack;
    }
    for (int n = 0; n < 90; ++n)
        DrawVitcBit(p, n, n > 0 ? levels[n - 1] : kBlack, levels[n], n < 89 ? levels[n + 1] : kBlack);
    const bool lastOne = levels[89] == kVitcOne;
    PutPair(p, lastOne ? 416 : kBlack);
    PutPair(p, lastOne ? 168 : kBlack);
    while (p < lineEnd)
        PutPair(p, kBlack);
    *cur = p;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxSdAncParser::ReadVitcLine(MxAncParseContext& c, const std::uint16_t* line, ZqMxVitc& out)
{
    out.m_Valid = false;
    out.m_Line = -1;
    std::uint16_t luma[kLumaSamples];
    for (int i = 0; i < kLumaSamples; ++i)
        luma[i] = line[2 * i + 1];
    std::vector<std::int32_t> runs;
    RunsOf(luma, kLumaSamples, std::uint16_t(416), runs);
    if (runs.empty() || runs[0] < 20 || runs[0] > 32)
        return ZQAPI_OK;

    // Runs measured in ninetieths of a sample: a bit is 7.5 samples, 675 units. Bits a byte does
    // not use stay in their run for the next one.
    std::size_t ri = 1;
    std::int32_t leftover = -1;
    auto units = [&]() { return leftover >= 0 ? leftover * 675 : 90 * runs[ri]; };
    auto advance = [&]() {
        ++ri;
        leftover = -1;
    };
    std::vector<std::uint8_t> bytes(9, 0);
    for (int b = 0; b < 9; ++b) {
        // The synchronisation one.
        if (ri >= runs.size() || (ri & 1) == 0)
            return ZQAPI_OK;
        std::int32_t u = units();
        if (u < 338 || u >= 1013)
            return ZQAPI_OK;
        advance();
        // The synchronisation zero and the byte's first zeros.
        if (ri >= runs.size())
            return ZQAPI_OK;
        u = units();
        if (u + 337 < 675)
            return ZQAPI_OK;
        const std::int32_t zeros = (u + 337) / 675 - 1;
        std::int32_t taken = std::min(zeros, 8);
        if (zeros > taken)
            leftover = zeros - taken;
        else
            advance();
        while (taken < 8) {
            if (ri >= runs.size())
                return ZQAPI_OK;
            const std::int32_t n = (units() + 337) / 675;
            const std::int32_t take = std::min(n, 8 - taken);
            if (ri & 1)
                for (std::int32_t k = taken; k < taken + take; ++k)
                    bytes[std::size_t(b)] |= std::uint8_t(1u << k);
            taken += take;
            if (take < n)
                leftover = n - take;
            else
                advance();
        }
    }
    ZqMxTimecode tc;
    const ZQAPI_RESULT r = ZqMxTimecode::FromVitcBytes(tc, bytes, Is525(c));
    if (ZqFailed(r))
        return r;
    out.m_Timecode = tc;
    out.m_Valid = true;
    out.m_Line = c.m_Line;
    return ZQAPI_OK;
}

// ---- Video index ----

void MxSdAncBuilder::WriteVidIndexLine(std::uint16_t** cur, std::uint16_t* end, const ZqMxVideoIndex& index,
                                       MxAncBuildContext& c)
{
    // Skipped and counted without the room for a whole line, as a teletext line is.
    if (end - *cur < kVbiLineWords) {
        ++c.m_NumSkipped;
        return;
    }
    std::uint16_t* p = *cur;
    for (int i = 0; i < kLumaSamples; ++i) {
        *p++ = (index.m_Data[std::size_t(i / 8)] >> (i % 8)) & 1 ? 516 : 512;
        *p++ = kBlack;
    }
    *cur = p;
}

ZQAPI_RESULT MxSdAncParser::ReadVidIndexLine(MxAncParseContext& c, const std::uint16_t* line, ZqMxVideoIndex& out)
{
    out.m_Data.fill(0);
    out.m_Valid = false;
    out.m_Line = -1;
    bool any = false;
    for (int i = 0; i < kLumaSamples; ++i) {
        const std::uint16_t w = line[2 * i] & 0x3FC;
        if (w == 516) {
            out.m_Data[std::size_t(i / 8)] |= std::uint8_t(1u << (i % 8));
            any = true;
        } else if (w != 512) {
            out.m_Data.fill(0);
            return ZQAPI_E_INVALID_ANC;
        }
    }
    out.m_Valid = any;
    out.m_Line = any ? c.m_Line : -1;
    return ZQAPI_OK;
}

}  // namespace Zqapi
