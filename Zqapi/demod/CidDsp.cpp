#include "Zqapi/demod/CidDsp.h"

#include "Zqapi/device/FftEngine.h"
#include "Zqapi/hal/FloatDelayLine.h"
#include "Zqapi/os/CidLevelTable.h"
#include "Zqapi/public/CpuFeatures.h"

#include <array>
#include <cmath>

namespace Zqapi {

// ---- code and filter -------------------------------------------------------------------------

namespace {

struct CidCodeTables {
    std::array<float, kCidCodeChips> m_Plain{};
    std::array<float, 2 * kCidCodeChips> m_Interleaved{};
    CidCodeTables()
    {
        for (int n = 0; n < kCidCodeChips; ++n) {
            const float chip = CidCodeRegisterBit(n) ? -1.0f : 1.0f;
            m_Plain[static_cast<std::size_t>(n)] = chip;
            m_Interleaved[static_cast<std::size_t>(2 * n)] = chip;
            m_Interleaved[static_cast<std::size_t>(2 * n + 1)] = chip;
        }
    }
};

const CidCodeTables& CodeTables() noexcept
{
    static const CidCodeTables tables;
    return tables;
}

constexpr std::array<float, kCidFilterTaps> MakeTaps()
{
    constexpr float half[21] = {0.00183415774f, -0.000582565379f, -0.00285450509f, -0.00252655358f,
                                0.000503504998f, 0.00328851771f, 0.00236707437f, -0.00236487994f,
                                -0.00631254865f, -0.00366897043f, 0.00636817655f, 0.016262576f,
                                0.0142290341f, -0.00550312828f, -0.0337233953f, -0.047092706f,
                                -0.0211537257f, 0.0516919121f, 0.151909605f, 0.239268184f,
                                0.273908466f};
    std::array<float, kCidFilterTaps> taps{};
    for (int i = 0; i < 21; ++i) {
        taps[static_cast<std::size_t>(i)] = half[i];
        taps[static_cast<std::size_t>(40 - i)] = half[i];
    }
    return taps;
}

constexpr std::array<float, kCidFilterTaps> kTaps = MakeTaps();

}  // namespace

int CidCodeRegisterBit(int n)
{
    // s[n+15] = s[n] ^ s[n+1], from s[0..14] = 0 1 0 1 0 0 0 0 1 0 0 1 0 0 0; period 32767.
    static const std::array<std::uint8_t, 32767> bits = [] {
        std::array<std::uint8_t, 32767> s{};
        const std::uint8_t start[15] = {0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < 15; ++i)
            s[static_cast<std::size_t>(i)] = start[i];
        for (int i = 15; i < 32767; ++i)
            s[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i - 15)] ^ s[static_cast<std::size_t>(i - 14)];
        return s;
    }();
    return bits[static_cast<std::size_t>(n % 32767)];
}

const float* CidPlainCode() noexcept { return CodeTables().m_Plain.data(); }
const float* CidInterleavedCode() noexcept { return CodeTables().m_Interleaved.data(); }
const float* CidChannelTaps() noexcept { return kTaps.data(); }

double CidSearchBinToHz(int bin) noexcept
{
    return (bin < 2048 ? bin : bin - 4096) * (224000.0 / 4096.0);
}

double CidCoarseBinToHz(int bin) noexcept
{
    return (bin < 32768 ? bin : bin - 65536) * (224000.0 / 65536.0);
}

// ---- SNR ---------------------------------------------------------------------------------------

double CidSnrFromMagnitude(double m) noexcept
{
    const auto& table = CidLevelTable;
    constexpr int n = static_cast<int>(CidLevelTable.size());
    if (!(m > 0.0))
        return table[n - 1].m_LevelDb;
    if (m >= table[0].m_Magnitude)
        return 10.0 * std::log10(m / table[0].m_Magnitude) * (3.0 / (10.0 * std::log10(2.0)));
    if (m <= table[n - 1].m_Magnitude)
        return table[n - 1].m_LevelDb;
    for (int i = 1; i < n; ++i) {
        const CidLevelPoint& hi = table[i - 1];
        const CidLevelPoint& lo = table[i];
        if (m == lo.m_Magnitude)
            return lo.m_LevelDb;
        if (m > lo.m_Magnitude)
            return lo.m_LevelDb +
                   (m - lo.m_Magnitude) * (hi.m_LevelDb - lo.m_LevelDb) / (hi.m_Magnitude - lo.m_Magnitude);
    }
    return table[n - 1].m_LevelDb;
}

// ---- CRC-8 -------------------------------------------------------------------------------------

std::uint8_t CidCrc8(const std::uint8_t* data, int bits) noexcept
{
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint8_t c = static_cast<std::uint8_t>(i);
            for (int k = 0; k < 8; ++k)
                c = static_cast<std::uint8_t>((c & 0x80) ? (c << 1) ^ 0xD5 : (c << 1));
            t[static_cast<std::size_t>(i)] = c;
        }
        return t;
    }();
    std::uint8_t crc = 0xFF;
    int i = 0;
    for (; i + 8 <= bits; i += 8)
        crc = table[static_cast<std::uint8_t>(crc ^ data[i / 8])];
    for (; i < bits; ++i) {
        const int bit = (data[i / 8] >> (7 - i % 8)) & 1;
        const int top = (crc >> 7) & 1;
        crc = static_cast<std::uint8_t>(crc << 1);
        if (top ^ bit)
            crc ^= 0xD5;
    }
    return crc;
}

// ---- kernels -----------------------------------------------------------------------------------

void CidDespreadMultiplyPlain(const float* window, const float* code, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = window[i] * code[i];
}

void CidDespreadSignsPlain(const float* window, const std::uint8_t* signs, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (signs[i / 8] >> (i % 8)) & 1 ? -window[i] : window[i];
}

bool CidCodeSigns(const float* code, int n, std::uint8_t* signs) noexcept
{
    for (int i = 0; i < n; ++i)
        if (code[i] != 1.0f && code[i] != -1.0f)
            return false;
    for (int g = 0; g < n / 8; ++g) {
        std::uint8_t bits = 0;
        for (int j = 0; j < 8; ++j)
            if (code[8 * g + j] < 0.0f)
                bits = static_cast<std::uint8_t>(bits | (1u << j));
        signs[g] = bits;
    }
    return true;
}

void CidFindPeakBinPlain(const float* v, int n, float& magnitude, int& bin) noexcept
{
    float best[8];
    int where[8];
    for (int r = 0; r < 8; ++r) {
        best[r] = -1.0f;
        where[r] = r;
    }
    for (int k = 0; k < n; ++k) {
        const float re = v[2 * k];
        const float im = v[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        const int r = k & 7;
        if (m > best[r]) {
            best[r] = m;
            where[r] = k;
        }
    }
    int r = 0;
    for (int i = 1; i < 8; ++i)
        if (best[i] >= best[r])
            r = i;
    magnitude = best[r] < 0.0f ? 0.0f : best[r];
    bin = where[r];
}

void CidFirDecimatePlain(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept
{
    for (int c = 0; c < count; ++c)
        out[c] = DotProductF32Plain(in + static_cast<std::ptrdiff_t>(c) * stride, n, taps);
}

namespace {

using FirFn = void (*)(const float*, int, int, const float*, int, float*) noexcept;
using DespreadFn = void (*)(const float*, const float*, float*, int) noexcept;
using SignsFn = void (*)(const float*, const std::uint8_t*, float*, int) noexcept;
using PeakFn = void (*)(const float*, int, float&, int&) noexcept;

bool HasAvx2() noexcept
{
    CpuFeatures f;
    return DetectCpuFeatures(f).m_HasAvx2;
}

}  // namespace

void CidDespreadMultiply(const float* window, const float* code, float* out, int n) noexcept
{
    static const DespreadFn fn = HasAvx2() ? &CidDespreadMultiplyAvx2 : &CidDespreadMultiplyPlain;
    fn(window, code, out, n);
}

void CidDespreadSigns(const float* window, const std::uint8_t* signs, float* out, int n) noexcept
{
    static const SignsFn fn = HasAvx2() ? &CidDespreadSignsAvx2 : &CidDespreadSignsPlain;
    fn(window, signs, out, n);
}

void CidFirDecimate(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept
{
    static const FirFn fn = HasAvx2() ? &CidFirDecimateAvx2 : &CidFirDecimatePlain;
    fn(in, count, stride, taps, n, out);
}

void CidFindPeakBin(const float* v, int n, float& magnitude, int& bin) noexcept
{
    static const PeakFn fn = HasAvx2() ? &CidFindPeakBinAvx2 : &CidFindPeakBinPlain;
    fn(v, n, magnitude, bin);
}

// ---- oscillator, timing, phase, lock -----------------------------------------------------------

namespace {
constexpr double kPi = 3.14159265359;
}

double CidNco::Step(double f) const noexcept
{
    return std::fmod(f * m_DegPerSampleHz + 360.0, 360.0);
}

void CidNco::MixStep(float i, float q, double step, float& first, float& second) noexcept
{
    Advance(step);
    const double angle = m_Phase * kPi / 180.0;
    // Both from one call: the C library's sincos gives the values its sin and cos give.
    double s = 0.0, c = 0.0;
    ::sincos(angle, &s, &c);
    first = static_cast<float>(s * i - c * q);
    second = static_cast<float>(c * i + s * q);
}

void CidNco::MixChips(const float* i, const float* q, int chips, double step, const ChipOutputs& out) noexcept
{
    for (int c = 0; c < chips; ++c) {
        for (int p = 0; p < 3; ++p) {
            if (out.m_First[p])
                MixStep(i[p * chips + c], q[p * chips + c], step, out.m_First[p][c], out.m_Second[p][c]);
            else
                Advance(step);
        }
        for (int k = 3; k < kCidSamplesPerChip; ++k)
            Advance(step);
    }
}

void CidNco::Mix(float i, float q, double f, float& first, float& second) noexcept
{
    if (f == 0.0) {
        first = i;
        second = q;
        return;
    }
    MixStep(i, q, Step(f), first, second);
}

double CidTimingError(double early, double late) noexcept
{
    const double sum = early + late;
    return sum > 0.0 ? (early - late) * 0.5 / sum : 0.0;
}

int CidTimingCorrection(double e) noexcept
{
    if (e < -0.05)
        return 1;
    if (e > 0.05)
        return -1;
    return 0;
}

void CidPhaseTracker::SetAround(double a) noexcept
{
    if (a >= 90.0) {
        m_Lo1 = a - 90.0, m_Hi1 = 180.0, m_Lo2 = -180.0, m_Hi2 = a - 270.0;
    } else if (a >= -90.0) {
        m_Lo1 = 0.0, m_Hi1 = a + 90.0, m_Lo2 = a - 90.0, m_Hi2 = 0.0;
    } else {
        m_Lo1 = a + 270.0, m_Hi1 = 180.0, m_Lo2 = -180.0, m_Hi2 = a + 90.0;
    }
}

bool CidPhaseTracker::Decide(double a, double middle, double negated) noexcept
{
    if (m_First) {
        SetAround(a);
        m_First = false;
    }
    if (!Inside(a))
        a = negated;
    SetAround(a);
    return Inside(middle);
}

bool CidLockCheck::Lost(double magnitude) noexcept
{
    if (magnitude >= 10.0) {
        m_Weak = 0;
        return false;
    }
    if (++m_Weak >= 11) {
        m_Weak = 0;
        return true;
    }
    return false;
}

// ---- spectrum ----------------------------------------------------------------------------------

void CidComputeSpectrum(const float* samples, FftEngine& fft, float* acc, float* out) noexcept
{
    constexpr int kSize = 512;
    for (int seg = 0; seg < 10; ++seg) {
        float* in = fft.Input();
        for (int i = 0; i < 2 * kSize; ++i)
            in[i] = samples[seg * 2 * kSize + i];
        fft.Run();
        const float* o = fft.Output();
        for (int i = 0; i < kSize; ++i) {
            const int b = (i + 256) % kSize;
            acc[i] += std::sqrt(o[2 * b] * o[2 * b] + o[2 * b + 1] * o[2 * b + 1]) / kSize;
        }
    }
    const double offset = 10.0 * std::log10(13.333333656191826);
    for (int i = 0; i < kSize; ++i) {
        const double mean = acc[i] / 10.0;
        out[i] = static_cast<float>(10.0 * std::log10(mean * mean) + offset);
        acc[i] = 0.0f;
    }
}

}  // namespace Zqapi
