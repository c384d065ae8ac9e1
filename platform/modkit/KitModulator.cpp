#include "platform/modkit/KitModulator.h"

#include <numeric>

namespace Modkit {

// ---- classes and defaults ----

const char* KitModClassName(KitModClass cls) noexcept
{
    switch (cls) {
    case KitModClass::None: return "none";
    case KitModClass::Gb20600: return "GB 20600";
    case KitModClass::Atsc: return "ATSC";
    case KitModClass::Atsc3: return "ATSC 3.0";
    case KitModClass::Atsc3Stl: return "ATSC 3.0 STL";
    case KitModClass::Cmmb: return "CMMB";
    case KitModClass::Dab: return "DAB";
    case KitModClass::Drm: return "DRM";
    case KitModClass::QamAC: return "QAM annex A/C";
    case KitModClass::DvbC2: return "DVB-C2";
    case KitModClass::DvbS: return "DVB-S";
    case KitModClass::DvbS2: return "DVB-S2";
    case KitModClass::DvbS2Multi: return "DVB-S2 multi-stream";
    case KitModClass::DvbT: return "DVB-T";
    case KitModClass::DvbT2: return "DVB-T2";
    case KitModClass::Iq: return "IQ";
    case KitModClass::IsdbS: return "ISDB-S";
    case KitModClass::IsdbS3: return "ISDB-S3";
    case KitModClass::IsdbT: return "ISDB-T";
    case KitModClass::QamB: return "QAM annex B";
    }
    return "none";
}

void KitModDefaults(KitModClass cls, KitModParams& params)
{
    params = KitModParams{};
    // The IQ modulator takes samples; the classes without a TS input frame their own data.
    switch (cls) {
    case KitModClass::Iq: params.header.outputFormat = 1; break;
    case KitModClass::Dab:
    case KitModClass::Drm:
    case KitModClass::Atsc3:
    case KitModClass::Atsc3Stl: params.header.outputFormat = 7; break;
    default: break;
    }
}

// ---- rates ----

namespace {

struct Frac {
    std::int64_t n, d;
};

KitRate Reduce(std::int64_t num, std::int64_t den)
{
    const std::int64_t g = std::gcd(num, den);
    return g ? KitRate{num / g, den / g} : KitRate{num, den};
}

// Code-rate index 0..4 of DVB-S and DVB-T.
constexpr Frac kConvRates[5] = {{1, 2}, {2, 3}, {3, 4}, {5, 6}, {7, 8}};

// EN 302 307-1: the MODCODs 1 to 28 as (bits per symbol, code rate).
struct S2Modcod {
    int bits;
    Frac rate;
};
constexpr S2Modcod kS2Modcods[29] = {
    {0, {0, 1}},  // MODCOD 0: dummy frame
    {2, {1, 4}}, {2, {1, 3}}, {2, {2, 5}}, {2, {1, 2}}, {2, {3, 5}}, {2, {2, 3}}, {2, {3, 4}}, {2, {4, 5}},
    {2, {5, 6}}, {2, {8, 9}}, {2, {9, 10}},
    {3, {3, 5}}, {3, {2, 3}}, {3, {3, 4}}, {3, {5, 6}}, {3, {8, 9}}, {3, {9, 10}},
    {4, {2, 3}}, {4, {3, 4}}, {4, {4, 5}}, {4, {5, 6}}, {4, {8, 9}}, {4, {9, 10}},
    {5, {3, 4}}, {5, {4, 5}}, {5, {5, 6}}, {5, {8, 9}}, {5, {9, 10}},
};

// K_bch of the normal (64800) and short (16200) FEC frames (EN 302 307-1 tables 5a and 5b); 0
// where the frame has no such rate.
int S2Kbch(Frac rate, bool shortFrame)
{
    struct Row {
        Frac rate;
        int normal, shortK;
    };
    static constexpr Row kRows[] = {
        {{1, 4}, 16008, 3072},  {{1, 3}, 21408, 5232},  {{2, 5}, 25728, 6312},  {{1, 2}, 32208, 7032},
        {{3, 5}, 38688, 9552},  {{2, 3}, 43040, 10632}, {{3, 4}, 48408, 11712}, {{4, 5}, 51648, 12432},
        {{5, 6}, 53840, 13152}, {{8, 9}, 57472, 14232}, {{9, 10}, 58192, 0},
    };
    for (const Row& r : kRows)
        if (r.rate.n == rate.n && r.rate.d == rate.d)
            return shortFrame ? r.shortK : r.normal;
    return 0;
}

int RateDvbS(const KitModParams& p, KitRate& rate)
{
    const int cr = p.dvbs.codeRate;
    if (cr < 0 || cr > 4 || p.dvbs.symbolRate <= 0)
        return -2;
    rate = Reduce(std::int64_t{p.dvbs.symbolRate} * 2 * kConvRates[cr].n * 188, std::int64_t{kConvRates[cr].d} * 204);
    return 0;
}

int RateDvbS2(const KitModParams& p, KitRate& rate)
{
    const int row = p.dvbs2.modcod;
    if (row < 0 || p.dvbs2.symbolRate <= 0)
        return -2;
    if (row >= 58)
        return -1;  // DVB-S2X MODCODs: no rate in this stand-in
    const int modcod = row / 2;
    const bool shortFrame = (row & 1) != 0;
    if (modcod < 1 || modcod > 28)
        return -2;
    const S2Modcod& m = kS2Modcods[modcod];
    const int kbch = S2Kbch(m.rate, shortFrame);
    if (kbch == 0)
        return -2;
    const int slots = (shortFrame ? 16200 : 64800) / (m.bits * 90);
    std::int64_t symbols = 90 * (slots + 1);
    if (p.dvbs2.pilots == 1)
        symbols += 36 * ((slots - 1) / 16);
    rate = Reduce(std::int64_t{p.dvbs2.symbolRate} * (kbch - 80), symbols);
    return 0;
}

int RateDvbT(const KitModParams& p, int stream, KitRate& rate)
{
    const KitDvbTFields& t = p.dvbt;
    static constexpr int kBits[3] = {2, 4, 6};
    static constexpr Frac kGuard[4] = {{1, 32}, {1, 16}, {1, 8}, {1, 4}};
    if (t.constellation < 0 || t.constellation > 2 || t.guard < 0 || t.guard > 3 || t.bandwidth < 5 ||
        t.bandwidth > 8 || t.hierarchy < 0 || t.hierarchy > 3 || t.transmissionMode < 0 || t.transmissionMode > 2)
        return -2;
    int bits = kBits[t.constellation];
    int cr = t.codeRateHp;
    if (t.hierarchy != 0) {
        if (t.constellation == 0)
            return -2;  // hierarchy needs 16- or 64-QAM
        if (stream == 0) {
            bits = 2;
        } else {
            bits -= 2;
            cr = t.codeRateLp;
        }
    } else if (stream != 0) {
        return -2;
    }
    if (cr < 0 || cr > 4)
        return -2;
    // 1512 data carriers of 2048 (the ratio is the same in the 4k and 8k modes); elementary period
    // T = 7 / (8 B) us.
    const Frac g = kGuard[t.guard];
    const std::int64_t num =
        std::int64_t{1512} * bits * kConvRates[cr].n * 188 * 8 * t.bandwidth * 1000000 * g.d;
    const std::int64_t den = std::int64_t{kConvRates[cr].d} * 204 * 2048 * 7 * (g.d + g.n);
    rate = Reduce(num, den);
    return 0;
}

int RateQamAC(const KitModParams& p, KitRate& rate)
{
    if (p.qamAC.constellation < 0 || p.qamAC.constellation > 4 || p.qamAC.symbolRate <= 0)
        return -2;
    rate = Reduce(std::int64_t{p.qamAC.symbolRate} * (4 + p.qamAC.constellation) * 188, 204);
    return 0;
}

int RateQamB(const KitModParams& p, KitRate& rate)
{
    const std::int64_t rs = p.qamB.symbolRate;
    if (rs <= 0)
        return -2;
    // A FEC frame of RS blocks of 128 seven-bit symbols (122 of data) and its sync trailer,
    // behind the trellis code.
    switch (p.qamB.constellation) {
    case 0: rate = Reduce(rs * 6 * 14 * (60 * 122 * 7), 15 * (60 * 128 * 7 + 42)); return 0;
    case 1: rate = Reduce(rs * 8 * 19 * (88 * 122 * 7), 20 * (88 * 128 * 7 + 40)); return 0;
    default: return -2;
    }
}

int RateAtsc(const KitModParams& p, KitRate& rate)
{
    const std::int64_t rs = 10762238;  // the 8-VSB symbol rate the kit runs at
    int packets;
    switch (p.atsc.vsbMode) {
    case 0: packets = 1; break;
    case 4: packets = 2; break;
    default: return -1;
    }
    rate = Reduce(rs * 188 * 8 * packets * 312, std::int64_t{832} * 313);
    return 0;
}

}  // namespace

int KitModTsRate(KitModClass cls, const KitModParams& params, int stream, KitRate& rate)
{
    rate = KitRate{};
    if (stream < 0)
        return -2;
    if (stream > 0 && cls != KitModClass::DvbT)
        return -2;
    switch (cls) {
    case KitModClass::DvbS: return RateDvbS(params, rate);
    case KitModClass::DvbS2: return RateDvbS2(params, rate);
    case KitModClass::DvbT: return RateDvbT(params, stream, rate);
    case KitModClass::QamAC: return RateQamAC(params, rate);
    case KitModClass::QamB: return RateQamB(params, rate);
    case KitModClass::Atsc: return RateAtsc(params, rate);
    default: return -1;
    }
}

}  // namespace Modkit

namespace Modkit {

int KitAtsc3Check(const KitModParams& params, const char*& field, int where[3])
{
    field = "";
    where[0] = where[1] = where[2] = -1;
    const auto& subframes = params.atsc3.subframes;
    for (std::size_t s = 0; s < subframes.size(); ++s) {
        const auto& plps = subframes[s].plps;
        for (std::size_t i = 0; i < plps.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (plps[i].id == plps[j].id) {
                    field = "plp_id";
                    where[0] = static_cast<int>(s);
                    where[1] = static_cast<int>(i);
                    where[2] = static_cast<int>(j);
                    return -2;
                }
    }
    return 0;
}

}  // namespace Modkit
