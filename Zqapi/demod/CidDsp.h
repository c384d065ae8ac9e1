#pragma once
// The signal processing pieces of carrier-ID acquisition (DVB-CID): the spreading code, the
// channel filter, frequency bins, the SNR table, the CRC-8, the oscillator, the early-late timing
// error, the phase decision and the band spectrum, with the vector kernels of the search.

#include <cstdint>

namespace Zqapi {

class FftEngine;

inline constexpr int kCidSampleRate = 1792000;   // complex samples per second
inline constexpr int kCidChipRate = 224000;
inline constexpr int kCidSamplesPerChip = 8;
inline constexpr int kCidCodeChips = 4096;       // one data bit per code period
inline constexpr int kCidPeriodSamples = kCidCodeChips * kCidSamplesPerChip;  // 32768
inline constexpr int kCidPeriodFloats = 2 * kCidPeriodSamples;                // 65536
inline constexpr int kCidFilterTaps = 41;

// The code as +1.0 (register bit 0) and -1.0 (bit 1), 4096 values; and interleaved for I and Q
// (8192 values, each chip twice). Built on first use.
const float* CidPlainCode() noexcept;
const float* CidInterleavedCode() noexcept;
// Register bit n of the code generator (x^15 + x + 1 from its fixed start), any n >= 0.
int CidCodeRegisterBit(int n);
// The 41 taps of the channel low-pass filter.
const float* CidChannelTaps() noexcept;

// Bin of the search's 4096-point FFT (224000 / 4096 Hz apart) to Hz; and of the demodulator's
// 65536-point coarse estimate.
double CidSearchBinToHz(int bin) noexcept;
double CidCoarseBinToHz(int bin) noexcept;

// The SNR (dB) that a mean correlation magnitude over a code period stands for: linear between the
// table's points; above its first point the SNR rises 3 dB per doubling, below its last it stays
// at -27 dB.
double CidSnrFromMagnitude(double magnitude) noexcept;

// CRC-8 with polynomial x^8 + x^7 + x^6 + x^4 + x^2 + 1, start 0xFF, no final inversion, over the
// first `bits` bits (most significant first) of `data`. Over a correct half's 69 bits: 0.
std::uint8_t CidCrc8(const std::uint8_t* data, int bits) noexcept;

// out[i] = window[i] × code[i] for i < n (n a multiple of 8). Dispatched, plain and AVX2 forms.
void CidDespreadMultiply(const float* window, const float* code, float* out, int n) noexcept;
void CidDespreadMultiplyPlain(const float* window, const float* code, float* out, int n) noexcept;
void CidDespreadMultiplyAvx2(const float* window, const float* code, float* out, int n) noexcept;
// The same for a code of ±1 given as sign bits: out[i] is window[i] with its sign turned where bit
// i % 8 of signs[i / 8] is set (the code's -1s), which is window[i] × code[i] to the last bit; n a
// multiple of 8. Dispatched, plain and AVX2 forms. CidCodeSigns gives the bits of n code values,
// false (and no bits) when one of them is neither +1 nor -1.
void CidDespreadSigns(const float* window, const std::uint8_t* signs, float* out, int n) noexcept;
void CidDespreadSignsPlain(const float* window, const std::uint8_t* signs, float* out, int n) noexcept;
void CidDespreadSignsAvx2(const float* window, const std::uint8_t* signs, float* out, int n) noexcept;
bool CidCodeSigns(const float* code, int n, std::uint8_t* signs) noexcept;
// The largest magnitude among n complex values (n a multiple of 8) and its bin. For each residue
// of the bin modulo 8 the first bin reaching that residue's maximum is kept; between residues with
// the same maximum the highest residue wins.
void CidFindPeakBin(const float* complexValues, int n, float& magnitude, int& bin) noexcept;
void CidFindPeakBinPlain(const float* complexValues, int n, float& magnitude, int& bin) noexcept;
void CidFindPeakBinAvx2(const float* complexValues, int n, float& magnitude, int& bin) noexcept;

// A FIR filter's outputs at every stride-th sample: out[c] = Σ taps[t] × in[c × stride + t] for
// t < n and c < count, each the sum DotProductF32 gives for that window (to the last bit), so that
// filtering a stored stream gives what a delay line pushed with the same values gives. Dispatched,
// plain and AVX2 forms.
void CidFirDecimate(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept;
void CidFirDecimatePlain(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept;
void CidFirDecimateAvx2(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept;

// The oscillator that moves a signal by -f: a phase in degrees advanced per sample.
class CidNco {
public:
    explicit CidNco(double sampleRate = kCidSampleRate) noexcept : m_DegPerSampleHz(360.0 / sampleRate) {}
    // At f = 0 the pair passes unchanged and the phase stays.
    void Mix(float i, float q, double f, float& first, float& second) noexcept;
    // The per-sample phase step at f, for Advance.
    double Step(double f) const noexcept;
    // Mixes with a step from Step (non-zero frequency only): the same result as Mix at that f.
    void MixStep(float i, float q, double step, float& first, float& second) noexcept;
    // Chips of eight samples each, at a step from Step: the filter outputs at sub-chip phases 0, 1
    // and 2 of chip c are at c, chips + c and 2 × chips + c of `i` and `q`. Phase p's are mixed
    // into out[p] (first and second component, `chips` values each) where out[p] is given, and the
    // phase moves on by every sample, mixed or not: the results of MixStep and Advance sample
    // after sample.
    struct ChipOutputs {
        float* m_First[3] = {nullptr, nullptr, nullptr};
        float* m_Second[3] = {nullptr, nullptr, nullptr};
    };
    void MixChips(const float* i, const float* q, int chips, double step, const ChipOutputs& out) noexcept;
    // Moves the phase on by one sample at a step from Step, without mixing.
    void Advance(double step) noexcept
    {
        m_Phase += step;
        if (m_Phase >= 360.0)
            m_Phase -= 360.0;
    }
    double Phase() const noexcept { return m_Phase; }
    void SetPhase(double phase) noexcept { m_Phase = phase; }

private:
    double m_Phase = 0.0;
    double m_DegPerSampleHz;
};

// The early-late timing error e = (E − L) × 0.5 / (E + L) and the correction it asks for: +1 (skip
// a sample) below -0.05, -1 (read one again) above 0.05, else 0.
double CidTimingError(double early, double late) noexcept;
int CidTimingCorrection(double error) noexcept;

// The decision of a period's data phase against a reference angle that follows the signal.
class CidPhaseTracker {
public:
    // Degrees of the combined correlation (reference) and of the middle period; the decision.
    bool Decide(double referenceDeg, double middleDeg, double negatedReferenceDeg) noexcept;
    void Reset() noexcept { m_First = true; }
    // The intervals now set (open), for tests and traces.
    double Lo1() const noexcept { return m_Lo1; }
    double Hi1() const noexcept { return m_Hi1; }
    double Lo2() const noexcept { return m_Lo2; }
    double Hi2() const noexcept { return m_Hi2; }
    void SetAround(double a) noexcept;

private:
    bool Inside(double a) const noexcept { return (a > m_Lo1 && a < m_Hi1) || (a > m_Lo2 && a < m_Hi2); }
    bool m_First = true;
    double m_Lo1 = 0.0, m_Hi1 = 0.0, m_Lo2 = 0.0, m_Hi2 = 0.0;
};

// The loss watch: ten weak periods in a row keep the lock, the eleventh reports the loss.
class CidLockCheck {
public:
    // True when the signal is lost with this period's correlation magnitude.
    bool Lost(double magnitude) noexcept;

private:
    int m_Weak = 0;
};

// The band spectrum: ten segments of 512 complex samples (10240 floats) through the 512-point
// engine, magnitudes / 512 averaged per bin, centred (bin 0 at index 256), in dB with the receiver's
// offset of 11.2493875 dB. `accumulator` holds 512 floats and is left cleared.
void CidComputeSpectrum(const float* samples, FftEngine& fft, float* accumulator, float* out) noexcept;

}  // namespace Zqapi
