/*
 * Turns modulation parameters into transport-stream bit rates by formula, in floating point, and
 * splits an ISDB-T stream over its layers in 64-bit integers. ModParsToTsRate validates the
 * parameters of each type before it calculates and hands the result to Finish, which alone writes
 * the output. IsdbtPars::ComputeRates builds on it and depends on a parameter word that Normalise
 * has brought up to date.
 */
#include "filters/ZqDsDemux/tslib/ZqapiRates.h"

#include <cmath>

namespace Zqapi {

namespace {

// Code rate codes of the device library as fractions; {0, 0} for codes it does not know.
struct Ratio {
    std::int64_t num;
    std::int64_t den;
};

Ratio CodeRate(std::int32_t code)
{
    switch (code) {
    case 0: return {1, 2};
    case 1: return {2, 3};
    case 2: return {3, 4};
    case 3: return {4, 5};
    case 4: return {5, 6};
    case 6: return {7, 8};
    case 10: return {3, 5};
    case 11: return {8, 9};
    case 12: return {9, 10};
    default: return {0, 0};
    }
}

// K_bch of the normal DVB-S2 FECFRAME (64,800 bits) by code rate code.
std::int64_t S2Kbch(std::int32_t code)
{
    switch (code) {
    case 0: return 32208;
    case 1: return 43040;
    case 2: return 48408;
    case 3: return 51648;
    case 4: return 53840;
    case 10: return 38688;
    case 11: return 57472;
    case 12: return 58192;
    default: return 0;
    }
}

std::int32_t Finish(std::int32_t& rate, double value)
{
    // Written as a negated comparison so that NaN is refused too; values below 0.5 would round to
    // a rate of 0.
    if (!(value >= 0.5) || value > 2147483647.0) {
        return ZQAPI_E_INVALID_RATE;
    }
    rate = static_cast<std::int32_t>(std::llround(value));
    return ZQAPI_OK;
}

// ISDB-T TS packets per multiplex frame per segment in mode 1, by modulation and code rate.
constexpr std::int32_t kIsdbtTspPerSegment[4][5] = {
    {12, 16, 18, 20, 21}, {12, 16, 18, 20, 21}, {24, 32, 36, 40, 42}, {36, 48, 54, 60, 63}};
// ISDB-T TS packets per multiplex frame in mode 1, by guard code (1/32, 1/16, 1/8, 1/4).
constexpr std::int32_t kIsdbtFrameTsp[4] = {1056, 1088, 1152, 1280};
// The 6 MHz broadcast TS clock of 204-byte packets: four times the FFT sampling rate 512/63 MHz.
constexpr double kIsdbtTspRate = 4.0 * 512.0 / 63.0 * 1e6;

}  // namespace

std::int32_t ModParsToTsRate(std::int32_t& rate, std::int32_t type, std::int32_t par0, std::int32_t par1, std::int32_t,
                             std::int64_t symbolRate)
{
    const double rs = static_cast<double>(symbolRate);
    switch (type) {
    case kModDvbS: {
        const Ratio cr = CodeRate(par0);
        // Compares fractions without division: 7/8 gives 56 > 56 and passes, 8/9 gives 64 > 63 and
        // is refused.
        if (cr.den == 0 || cr.num * 8 > cr.den * 7) {
            return ZQAPI_E_INVALID_MODPARS;
        }
        if (symbolRate <= 0) {
            return ZQAPI_E_INVALID_SYMRATE;
        }
        // Two bits per QPSK symbol, less the inner code and Reed-Solomon share: 27,500,000
        // symbols/s at 3/4 give 38,014,706 bit/s.
        return Finish(rate, rs * 2.0 * cr.num / cr.den * 188.0 / 204.0);
    }
    case 4: case 5: case 6: case 7: case 8: {
        if (par0 != 2) {
            return ZQAPI_E_INVALID_MODPARS;  // only J.83 annex A
        }
        if (symbolRate <= 0) {
            return ZQAPI_E_INVALID_SYMRATE;
        }
        // The type number doubles as bits per symbol, so 6 means 64-QAM: 6,900,000 symbols/s give
        // 38,152,941 bit/s.
        return Finish(rate, rs * type * 188.0 / 204.0);
    }
    case kModDvbS2Qpsk: case kModDvbS2Psk8: {
        const std::int64_t kbch = S2Kbch(par0);
        if (kbch == 0 || (type == kModDvbS2Psk8 && (par0 == 0 || par0 == 3))) {
            return ZQAPI_E_INVALID_MODPARS;  // 8PSK has no 1/2 and 4/5
        }
        if (symbolRate <= 0) {
            return ZQAPI_E_INVALID_SYMRATE;
        }
        // A frame is its 64,800 bits as symbols plus a 90-symbol header: 32,490 for QPSK, 21,690
        // for 8PSK. The 80 bits taken off below are the baseband header.
        const double symbols = 64800.0 / (type == kModDvbS2Qpsk ? 2.0 : 3.0) + 90.0;
        return Finish(rate, rs * static_cast<double>(kbch - 80) / symbols);
    }
    case kModDvbT: {
        const Ratio cr = CodeRate(par0);
        const std::int32_t guardCode = (par1 >> 8) & 0xF;
        const std::int32_t constellation = (par1 >> 4) & 0xF;
        const std::int32_t bandwidth = par1 & 0xF;
        // These limits also protect the guard shift below, where codes 1 to 4 turn into 1/32 to
        // 1/4.
        if (cr.den == 0 || cr.num * 8 > cr.den * 7 || (cr.num == 4 && cr.den == 5) || guardCode < 1 || guardCode > 4 ||
            constellation < 1 || constellation > 3 || bandwidth < 1 || bandwidth > 4) {
            return ZQAPI_E_INVALID_MODPARS;
        }
        const double bits = 2.0 * constellation;
        const double guard = 1.0 + 1.0 / (32 >> (guardCode - 1));
        // 1,512 of every 2,048 carriers carry data in every mode; the elementary period is
        // 7 / (8 x bandwidth) microseconds.
        const double mhz = bandwidth + 4.0;
        // With 64-QAM, code rate 2/3, guard 1/32 and 8 MHz this comes to about 24.13 Mbit/s.
        return Finish(rate, 188.0 / 204.0 * bits * cr.num / cr.den * (1512.0 / 2048.0) * (8.0 * mhz / 7.0) * 1e6 / guard);
    }
    case kModIsdbT: {
        const std::int32_t segments = par0 & 0xF;
        if (segments < 1 || segments > 13) {
            return ZQAPI_E_INVALID_MODPARS;
        }
        // The multiplex rate is fixed, so the segment count is checked but does not change the
        // result.
        return Finish(rate, kIsdbtTspRate * 188.0 / 204.0);
    }
    default:
        return ZQAPI_E_INVALID_MODPARS;
    }
}

void IsdbtPars::Normalise() noexcept
{
    // The masks keep each field within its own bits: 13 segments, mode 3 and guard 2 give 0x23D.
    const std::int32_t segments = TotalSegments() & 0xF;
    parameterWord = segments | ((mode & 3) << 4) | ((guard & 3) << 8);
}

std::int32_t IsdbtPars::ComputeRates()
{
    std::int32_t base = 0;
    // Reads the parameter word, not the fields, so call Normalise after changing them; a word
    // whose low four bits are 0 ends here with ZQAPI_E_NO_TSRATE.
    if (ModParsToTsRate(base, kModIsdbT, parameterWord, -1, -1, 0) != ZQAPI_OK || base <= 0) {
        return ZQAPI_E_NO_TSRATE;
    }
    rate = static_cast<std::int32_t>(static_cast<std::int64_t>(base) * 204 / 188);
    if (!enabled || !valid) {
        return ZQAPI_OK;
    }
    if (mode < 1 || mode > 3 || guard < 0 || guard > 3) {
        return ZQAPI_E_INVALID_MODPARS;
    }
    // Modes 2 and 3 carry two and four times the packets of mode 1 per frame. The factor is in
    // both share and total, so it cancels out.
    const std::int64_t scale = std::int64_t{1} << (mode - 1);
    const std::int64_t total = kIsdbtFrameTsp[guard] * scale;
    for (IsdbtLayer& layer : layers) {
        layer.bitRate = 0;
        if (layer.segments <= 0) {
            continue;
        }
        if (layer.modulation < 0 || layer.modulation > 3 || layer.codingRate < 0 || layer.codingRate > 4) {
            return ZQAPI_E_INVALID_MODPARS;
        }
        const std::int64_t share = kIsdbtTspPerSegment[layer.modulation][layer.codingRate] * scale * layer.segments;
        // Twelve 64-QAM segments at 3/4 with guard 1/8 hold 648 of 1,152 packets: 32,507,936 bit/s
        // becomes 16,851,540 for the layer. The product needs 64 bits.
        layer.bitRate = static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * share * 188 / (total * 204));
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
