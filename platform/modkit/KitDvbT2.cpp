// DVB-T2 on the modulator side of the kit stand-in: the frame-structure check of EN 302 755 and
// the T2-MI rate estimate of TS 102 773 timestamps.

#include "platform/modkit/KitModulator.h"

#include <algorithm>
#include <cmath>

namespace Modkit {

namespace {

// Elementary period T in microseconds by bandwidth code (1.7, 5, 6, 7, 8, 10 MHz).
double ElementaryPeriodUs(int bandwidthCode)
{
    static constexpr double kT[6] = {71.0 / 131.0, 7.0 / 40.0, 7.0 / 48.0, 1.0 / 8.0, 7.0 / 64.0, 7.0 / 80.0};
    return bandwidthCode >= 0 && bandwidthCode <= 5 ? kT[bandwidthCode] : 0.0;
}

// Guard-interval fractions in ascending order.
constexpr double kGuard[7] = {1.0 / 128, 1.0 / 32, 1.0 / 16, 19.0 / 256, 1.0 / 8, 19.0 / 128, 1.0 / 4};

// Guard intervals allowed per FFT mode (bit g for guard g), EN 302 755 table of FFT size and
// guard interval combinations: 1K lacks 1/128, 1/32 and the 19/x fractions, 2K and 4K lack
// 1/128 and the 19/x fractions, 32K lacks 1/4.
constexpr unsigned kGuardsOfFft[6] = {0x54, 0x56, 0x56, 0x7F, 0x7F, 0x3F};

// Pilot patterns allowed (bit p for PP p) by guard interval and FFT mode, SISO and MISO.
constexpr unsigned P(std::initializer_list<int> pps)
{
    unsigned m = 0;
    for (int p : pps)
        m |= 1u << p;
    return m;
}
//                                   1K            2K            4K            8K             16K               32K
constexpr unsigned kSiso[7][6] = {
    /* 1/128  */ {0, 0, 0, P({7}), P({7}), P({7})},
    /* 1/32   */ {0, P({7, 4}), P({7, 4}), P({7, 4}), P({7, 4, 6}), P({4, 6})},
    /* 1/16   */ {P({4, 5}), P({4, 5}), P({4, 5}), P({8, 4, 5}), P({2, 8, 4, 5}), P({2, 8, 4})},
    /* 19/256 */ {0, 0, 0, P({8, 4, 5}), P({2, 8, 4, 5}), P({2, 8, 4})},
    /* 1/8    */ {P({2, 3}), P({2, 3}), P({2, 3}), P({2, 3, 8}), P({2, 3, 8}), P({2, 8})},
    /* 19/128 */ {0, 0, 0, P({2, 3, 8}), P({2, 3, 8}), P({2, 8})},
    /* 1/4    */ {P({1}), P({1}), P({1}), P({1, 8}), P({1, 8}), 0},
};
constexpr unsigned kMiso[7][6] = {
    /* 1/128  */ {0, 0, 0, P({8, 4, 5}), P({8, 4, 5}), P({8, 4, 6})},
    /* 1/32   */ {0, P({4, 5}), P({4, 5}), P({8, 4, 5}), P({8, 4, 5}), P({8, 4})},
    /* 1/16   */ {P({2, 3}), P({2, 3}), P({2, 3}), P({2, 3, 8}), P({2, 3, 8}), P({2, 8})},
    /* 19/256 */ {0, 0, 0, P({2, 3, 8}), P({2, 3, 8}), P({2, 8})},
    /* 1/8    */ {P({1}), P({1}), P({1}), P({1, 8}), P({1, 8}), 0},
    /* 19/128 */ {0, 0, 0, P({1, 8}), P({1, 8}), 0},
    /* 1/4    */ {P({1}), P({1}), P({1}), P({1, 8}), P({1, 8}), 0},
};

constexpr int kP2Symbols[6] = {16, 8, 4, 2, 1, 1};

// K_bch by PLP_COD, 16200- and 64800-bit frames; 0 where the frame has no such rate.
int T2Kbch(int codeRate, int fecType)
{
    static constexpr int kShort[8] = {7032, 9552, 10632, 11712, 12432, 13152, 5232, 6312};
    static constexpr int kNormal[8] = {32208, 38688, 43040, 48408, 51648, 53840, 0, 0};
    if (codeRate < 0 || codeRate > 7)
        return 0;
    return fecType == 1 ? kNormal[codeRate] : kShort[codeRate];
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

int CheckComponent(const KitT2Component& c, KitT2Frame* out)
{
    if (!In(c.version, 0, 2) || !In(c.profile, 0, 1) || !In(c.bandwidthCode, 0, 5) || !In(c.fftMode, 0, 5) ||
        !In(c.miso, 0, 1) || !In(c.papr, 0, 3) || !In(c.l1Modulation, 0, 3) || !In(c.numT2Frames, 1, 255))
        return -1;
    if (c.profile == 1 && (c.version != 2 || !In(c.fftMode, 1, 4)))
        return -20;
    if (!In(c.guard, 0, 6) || (kGuardsOfFft[c.fftMode] & (1u << c.guard)) == 0)
        return -3;
    const int fft = 1 << (c.fftMode + 10);
    const int p2 = kP2Symbols[c.fftMode];
    const double t = ElementaryPeriodUs(c.bandwidthCode) * 1e-6;
    const double symbol = fft * (1.0 + kGuard[c.guard]) * t;
    const double frame = (p2 + c.numDataSymbols) * symbol + 2048 * t;
    if (c.numDataSymbols < 1 || frame > 0.250 + 1e-12)
        return -4;
    if (c.plps.empty() || c.plps.size() > 255)
        return -7;
    if (c.bandwidthExtension != 0 && c.fftMode < 3)
        return -9;
    if (!In(c.numSubslices, 1, 32767))
        return -10;
    const unsigned patterns = (c.miso ? kMiso : kSiso)[c.guard][c.fftMode];
    if (!In(c.pilotPattern, 1, 8) || (patterns & (1u << c.pilotPattern)) == 0)
        return -11;
    if (c.fef) {
        const int maxLength = c.profile == 1 ? (1 << 24) : (1 << 22);
        if (!In(c.fefType, 0, 15) || !In(c.fefLength, 1, maxLength - 1) || c.fefInterval < 1 ||
            c.numT2Frames % c.fefInterval != 0)
            return -13;
    }
    const int memory = c.profile == 1 ? (1 << 18) + (1 << 14) : (1 << 19) + (1 << 15);
    if (out) {
        out->frameSeconds = frame;
        out->fftSize = fft;
        out->p2Symbols = p2;
        out->symbols = p2 + c.numDataSymbols;
        out->plpValues.clear();
    }
    for (std::size_t i = 0; i < c.plps.size(); ++i) {
        const KitT2Plp& p = c.plps[i];
        if (!In(p.codeRate, 0, 7) || !In(p.modulation, 1, 4) || !In(p.fecType, 0, 1) || !In(p.type, 0, 2) ||
            !In(p.id, 0, 255))
            return -1;
        for (std::size_t j = 0; j < i; ++j)
            if (c.plps[j].id == p.id)
                return -17;
        // 1/3 and 2/5 exist in the lite profile only, which uses the 16200-bit frame alone.
        if (c.profile == 1 ? (p.fecType != 0 || p.codeRate == 4 || p.codeRate == 5) : p.codeRate >= 6)
            return -20;
        if (!In(p.frameInterval, 1, 255) || p.firstFrameIndex >= p.frameInterval || p.firstFrameIndex < 0)
            return -5;
        if (!In(p.tiType, 0, 1) || !In(p.tiLength, 0, 255) || (p.tiType == 1 && p.tiLength < 1))
            return -6;
        if (!In(p.numBlocksMax, 1, 1023))
            return -8;
        const int cellsPerBlock = (p.fecType == 1 ? 64800 : 16200) / (2 * p.modulation);
        if (p.tiLength > 0) {
            const std::int64_t blocksPerTiBlock =
                p.tiType == 0 ? (p.numBlocksMax + p.tiLength - 1) / p.tiLength : p.numBlocksMax;
            if (blocksPerTiBlock * cellsPerBlock > memory)
                return -12;
        }
        if (p.inbandA || p.inbandB)
            for (std::int32_t other : p.inbandIds) {
                const bool exists =
                    std::any_of(c.plps.begin(), c.plps.end(), [other](const KitT2Plp& q) { return q.id == other; });
                if (!exists || other == p.id)
                    return -14;
            }
        if (out) {
            const double interleavingFrame = frame * p.frameInterval * (p.tiType == 1 ? p.tiLength : 1);
            double rate = p.numBlocksMax * double(T2Kbch(p.codeRate, p.fecType) - 80) / interleavingFrame;
            if (p.highEfficiency)
                rate *= 188.0 / 187.0;  // the sync byte is not sent
            out->plpValues.emplace_back(cellsPerBlock, static_cast<std::int32_t>(std::min(rate, 2147483647.0)));
        }
    }
    return 0;
}

}  // namespace

int KitDvbT2Check(const KitDvbT2Fields& t2, KitT2Frame* main, KitT2Frame* further)
{
    if (t2.secondComponent < 0 || t2.secondComponent > 1)
        return -22;
    KitT2Frame first;
    int r = CheckComponent(t2.components[0], &first);
    if (r != 0)
        return r;
    if (main)
        *main = first;
    if (t2.secondComponent == 1) {
        KitT2Frame second;
        r = CheckComponent(t2.components[1], &second);
        if (r != 0)
            return r;
        // The second component is sent in the future-extension frames of the first: they must be
        // there and hold one of its frames (FEF_LENGTH counts elementary periods).
        const KitT2Component& base = t2.components[0];
        const double t = ElementaryPeriodUs(base.bandwidthCode) * 1e-6;
        if (!base.fef || base.fefLength * t + 1e-12 < second.frameSeconds)
            return -21;
        if (further)
            *further = second;
    }
    return 0;
}

// ---- T2-MI rate estimate ----

int KitT2MiRateEstimate(const std::uint8_t* data, std::size_t length, int pid, int bandwidth, std::int64_t& bytes,
                        double& seconds)
{
    bytes = 0;
    seconds = 0.0;
    const double t = ElementaryPeriodUs(bandwidth) * 1e-6;
    if (t <= 0.0)
        return -1;
    // Reassemble the PID's T2-MI packets far enough to read each timestamp packet's header and
    // its first 12 payload bytes, noting the stream offset of the TS packet where it starts.
    std::uint8_t head[6 + 12];
    bool collecting = false;
    std::size_t got = 0, total = 0, startOffset = 0;
    bool haveFirst = false;
    std::size_t firstOffset = 0, lastOffset = 0;
    double firstTime = 0.0, lastTime = 0.0;
    auto timeOf = [t](const std::uint8_t* p) {
        std::uint64_t secs = 0;
        for (int i = 1; i <= 5; ++i)
            secs = secs << 8 | p[i];
        const std::uint32_t sub = (std::uint32_t(p[6]) << 19 | std::uint32_t(p[7]) << 11 | std::uint32_t(p[8]) << 3 |
                                   std::uint32_t(p[9]) >> 5) & 0x7FFFFFF;
        return double(secs) + sub * t;
    };
    auto consume = [&](const std::uint8_t* p, std::size_t n, std::size_t offset) {
        while (n > 0 && collecting) {
            if (got == 0)
                startOffset = offset;
            const std::size_t take = std::min(n, total == 0 ? 6 - got : total - got);
            for (std::size_t i = 0; i < take && got + i < sizeof head; ++i)
                head[got + i] = p[i];
            const bool hadHead = got >= sizeof head;
            got += take;
            p += take;
            n -= take;
            if (total == 0 && got == 6)
                total = 6 + ((std::size_t(head[4]) << 8 | head[5]) + 7) / 8 + 4;
            if (!hadHead && got >= sizeof head && head[0] == 0x20) {
                const double time = timeOf(head + 6);
                if (!haveFirst) {
                    haveFirst = true;
                    firstOffset = startOffset;
                    firstTime = time;
                } else {
                    lastOffset = startOffset;
                    lastTime = time;
                }
            }
            if (total != 0 && got == total)
                got = total = 0;
        }
    };
    for (std::size_t at = 0; at + 188 <= length; at += 188) {
        const std::uint8_t* ts = data + at;
        if (ts[0] != 0x47 || (((ts[1] & 0x1F) << 8) | ts[2]) != pid || (ts[3] & 0x10) == 0)
            continue;
        std::size_t pos = 4;
        if (ts[3] & 0x20)
            pos += 1 + ts[4];
        if (pos >= 188)
            continue;
        if (ts[1] & 0x40) {
            const std::size_t pointer = ts[pos];
            ++pos;
            if (collecting && pos + pointer <= 188)
                consume(ts + pos, pointer, at);
            pos += pointer;
            if (pos >= 188)
                continue;
            collecting = true;
            got = total = 0;
        }
        consume(ts + pos, 188 - pos, at);
    }
    if (!haveFirst || lastOffset <= firstOffset || lastTime <= firstTime)
        return -1;
    bytes = static_cast<std::int64_t>(lastOffset - firstOffset);
    seconds = lastTime - firstTime;
    return 0;
}

}  // namespace Modkit
