// The signal-processing pieces as tables: frequency bins, the oscillator, the timing error, the
// phase decision, the lock watch, the SNR table, the band spectrum, the FFT engine and every AVX2
// kernel against its plain form.
#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidDemodulator.h"
#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidSampleBuffer.h"
#include "Zqapi/device/FftEngine.h"
#include "Zqapi/hal/FloatDelayLine.h"
#include "Zqapi/hal/KernelChecks.h"
#include "Zqapi/public/CpuFeatures.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <random>

namespace CidDspTest {

using namespace Zqapi;

TEST(CidDsp, BinsToHertz)
{
    struct Case {
        int bin;
        double hz;
    };
    for (const Case& c : {Case{0, 0.0}, Case{1, 54.6875}, Case{2047, 111945.3125}, Case{2048, -112000.0},
                          Case{4095, -54.6875}})
        EXPECT_EQ(CidSearchBinToHz(c.bin), c.hz) << c.bin;
    for (const Case& c : {Case{1, 3.41796875}, Case{32767, 111996.58203125}, Case{32768, -112000.0},
                          Case{65535, -3.41796875}})
        EXPECT_EQ(CidCoarseBinToHz(c.bin), c.hz) << c.bin;
}

TEST(CidDsp, OscillatorPassesThroughAtZeroAndTurnsOtherwise)
{
    CidNco nco;
    float a = 0.0f, b = 0.0f;
    nco.Mix(0.25f, -0.75f, 0.0, a, b);
    EXPECT_EQ(a, 0.25f);
    EXPECT_EQ(b, -0.75f);
    EXPECT_EQ(nco.Phase(), 0.0);
    // A quarter of the sample rate turns by 90 degrees per sample: phase 90 gives (I, Q).
    nco.Mix(0.25f, -0.75f, 448000.0, a, b);
    EXPECT_DOUBLE_EQ(nco.Phase(), 90.0);
    EXPECT_NEAR(a, 0.25f, 1e-6);
    EXPECT_NEAR(b, -0.75f, 1e-6);
    // A negative frequency runs the phase backwards, kept within 0..360.
    nco.Mix(1.0f, 0.0f, -448000.0, a, b);
    EXPECT_DOUBLE_EQ(nco.Phase(), 0.0);
    EXPECT_NEAR(a, 0.0f, 1e-6);
    EXPECT_NEAR(b, 1.0f, 1e-6);
}

// Step after step the mix is the rotation by the sine and cosine of the oscillator's phase, as
// the C library's sin and cos give them, to the last bit.
TEST(CidDsp, OscillatorMixesWithTheSineAndCosineOfItsPhase)
{
    for (const double hz : {31000.0, -47000.0, 54.6875, 448000.0 / 3.0}) {
        SCOPED_TRACE(hz);
        CidNco nco;
        const double step = nco.Step(hz);
        for (int n = 0; n < 100000; ++n) {
            const float i = 0.001f * static_cast<float>(n % 997) - 0.5f, q = 0.25f - 0.0007f * static_cast<float>(n % 613);
            float first = 0.0f, second = 0.0f;
            nco.MixStep(i, q, step, first, second);
            const double angle = nco.Phase() * 3.14159265359 / 180.0;
            const double s = std::sin(angle), c = std::cos(angle);
            ASSERT_EQ(first, static_cast<float>(s * i - c * q)) << n;
            ASSERT_EQ(second, static_cast<float>(c * i + s * q)) << n;
        }
    }
}

TEST(CidDsp, TimingErrorThresholds)
{
    struct Case {
        double e;
        int correction;
    };
    for (const Case& c : {Case{-0.05, 0}, Case{-0.0500001, 1}, Case{0.05, 0}, Case{0.0500001, -1}, Case{0.0, 0},
                          Case{-0.5, 1}, Case{0.5, -1}})
        EXPECT_EQ(CidTimingCorrection(c.e), c.correction) << c.e;
    EXPECT_DOUBLE_EQ(CidTimingError(3.0, 1.0), 0.25);
    EXPECT_DOUBLE_EQ(CidTimingError(1.0, 3.0), -0.25);
    EXPECT_EQ(CidTimingError(0.0, 0.0), 0.0) << "no energy: no correction";
}

TEST(CidDsp, PhaseDecisionIntervals)
{
    struct Case {
        double reference, middle;
        bool decision;
    };
    const Case cases[] = {{30, 0, false}, {30, 1, true}, {30, 121, false}, {30, -59, true}, {30, -60, false},
                          {100, -175, true}, {100, 10, false}, {100, 11, true}, {-120, 151, true}, {-120, 150, false}, {-120, 60, false}};
    for (const Case& c : cases) {
        CidPhaseTracker t;
        const double negated = c.reference > 0 ? c.reference - 180 : c.reference + 180;
        EXPECT_EQ(t.Decide(c.reference, c.middle, negated), c.decision) << c.reference << " " << c.middle;
    }
    CidPhaseTracker t;
    t.SetAround(100);
    EXPECT_EQ(t.Lo1(), 10);
    EXPECT_EQ(t.Hi1(), 180);
    EXPECT_EQ(t.Lo2(), -180);
    EXPECT_EQ(t.Hi2(), -170);
    // A reference that jumps by half a turn (a data bit in the first period) is taken negated.
    t.Reset();
    t.Decide(30, 30, -150);
    EXPECT_TRUE(t.Decide(-150, 30, 30)) << "the intervals stay around 30 degrees";
    EXPECT_FALSE(t.Decide(-150, -150, 30));
}

TEST(CidDsp, TheEleventhWeakPeriodLosesTheSignal)
{
    CidLockCheck lock;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(lock.Lost(9.99)) << i;
    EXPECT_TRUE(lock.Lost(0.0));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(lock.Lost(1.0));
    EXPECT_FALSE(lock.Lost(10.0)) << "a good period restarts the count";
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(lock.Lost(1.0));
    EXPECT_TRUE(lock.Lost(1.0));
}

TEST(CidDsp, SnrTable)
{
    struct Case {
        double magnitude, snr;
    };
    for (const Case& c : {Case{60, -13.5}, Case{50, -15}, Case{270, 0}, Case{14, -27}, Case{14.5, -26.5},
                          Case{232.5, -1.5}, Case{10, -27}, Case{540, 3.0}})
        EXPECT_NEAR(CidSnrFromMagnitude(c.magnitude), c.snr, 1e-9) << c.magnitude;
}

TEST(CidDsp, ToneSpectrumReadsItsMeanMagnitudePlusTheReceiverOffset)
{
    FftEngine fft;
    ASSERT_EQ(fft.Init(512, 0), ZQAPI_OK);
    std::vector<float> samples(10240), acc(512, 0.0f), out(512);
    const int bin = 37;
    for (int n = 0; n < 5120; ++n) {
        const double angle = 2.0 * M_PI * bin * n / 512.0;
        samples[static_cast<std::size_t>(2 * n)] = static_cast<float>(std::cos(angle));
        samples[static_cast<std::size_t>(2 * n + 1)] = static_cast<float>(std::sin(angle));
    }
    CidComputeSpectrum(samples.data(), fft, acc.data(), out.data());
    EXPECT_NEAR(out[static_cast<std::size_t>(bin + 256)], 11.2493875, 1e-4) << "bin 0 is at index 256";
    EXPECT_LT(out[static_cast<std::size_t>(bin + 255)], -60.0);
    for (float a : acc)
        ASSERT_EQ(a, 0.0f) << "the accumulator is left cleared";
}

TEST(CidDsp, FftEngineResultsAndErrors)
{
    FftEngine none;
    EXPECT_EQ(none.Run(), ZQAPI_E_NOT_INITIALIZED);
    FftEngine bad;
    EXPECT_EQ(bad.Init(3000, 0), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(bad.Init(0, 0), ZQAPI_E_INVALID_SIZE);
    FftEngine fft;
    ASSERT_EQ(fft.Init(8, 0), ZQAPI_OK);
    EXPECT_EQ(fft.Init(8, 0), ZQAPI_E_INIT_ERROR);
    // A tone of bin 3 with amplitude 1: output bin 3 holds 8, the others 0; the sign of the
    // exponent is the forward one (bin 3 stands for +3 × rate / size).
    for (int n = 0; n < 8; ++n) {
        fft.Input()[2 * n] = static_cast<float>(std::cos(2 * M_PI * 3 * n / 8));
        fft.Input()[2 * n + 1] = static_cast<float>(std::sin(2 * M_PI * 3 * n / 8));
    }
    ASSERT_EQ(fft.Run(), ZQAPI_OK);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(std::hypot(fft.Output()[2 * k], fft.Output()[2 * k + 1]), k == 3 ? 8.0 : 0.0, 1e-5) << k;
}

// The engine's transforms are those of the library's own choice of transform for the processor,
// to the last bit, at every size the acquisition uses; and making them leaves the library's
// processor flags as they were.
TEST(CidDsp, FftEngineGivesTheLibrarysDefaultTransform)
{
    const int flags = av_get_cpu_flags();
    std::mt19937 rng(41);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (const int size : {8, 512, 4096, 65536}) {
        SCOPED_TRACE(size);
        FftEngine fft;
        ASSERT_EQ(fft.Init(size, 0), ZQAPI_OK);
        EXPECT_EQ(av_get_cpu_flags(), flags);
        AVTXContext* context = nullptr;
        av_tx_fn fn = nullptr;
        const float scale = 1.0f;
        ASSERT_GE(av_tx_init(&context, &fn, AV_TX_FLOAT_FFT, 0, size, &scale, 0), 0);
        const std::size_t floats = 2 * static_cast<std::size_t>(size);
        float* in = static_cast<float*>(av_malloc(floats * sizeof(float)));
        float* out = static_cast<float*>(av_malloc(floats * sizeof(float)));
        for (int round = 0; round < 4; ++round) {
            for (std::size_t i = 0; i < floats; ++i)
                fft.Input()[i] = in[i] = noise(rng) * static_cast<float>(1 + round * 100);
            ASSERT_EQ(fft.Run(), ZQAPI_OK);
            fn(context, out, in, static_cast<ptrdiff_t>(2 * sizeof(float)));
            EXPECT_EQ(std::memcmp(fft.Output(), out, floats * sizeof(float)), 0) << "round " << round;
        }
        av_free(in);
        av_free(out);
        av_tx_uninit(&context);
    }
}

TEST(CidDsp, DelayLineKeepsTheLastValuesOldestFirst)
{
    const float taps[3] = {1.0f, 10.0f, 100.0f};
    FloatDelayLine line;
    line.Init(3, taps);
    for (int v = 1; v <= 7; ++v)
        line.Push(static_cast<float>(v));
    EXPECT_EQ(line.Window()[0], 5.0f);
    EXPECT_EQ(line.Window()[2], 7.0f);
    EXPECT_EQ(line.Output(), 5.0f + 60.0f + 700.0f);
    float saved[3];
    line.SaveWindow(saved);
    line.Push(8.0f);
    line.RestoreWindow(saved);
    EXPECT_EQ(line.Output(), 765.0f);
    line.Clear();
    EXPECT_EQ(line.Output(), 0.0f);
}

class CidKernels : public testing::Test {
protected:
    void SetUp() override
    {
        CpuFeatures f;
        if (!DetectCpuFeatures(f).m_HasAvx2)
            GTEST_SKIP() << "the processor has no AVX2";
    }
    std::vector<float> Random(int n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        std::vector<float> v(static_cast<std::size_t>(n));
        for (float& x : v)
            x = d(rng);
        return v;
    }
};

TEST_F(CidKernels, DotProductEqualsPlainForm)
{
    for (int n : {1, 7, 8, 41, 4096, 8193}) {
        const auto a = Random(n, 1u + static_cast<unsigned>(n));
        const auto b = Random(n, 2u + static_cast<unsigned>(n));
        const float plain = DotProductF32Plain(a.data(), n, b.data());
        const float avx = DotProductF32Avx2(a.data(), n, b.data());
        EXPECT_NEAR(avx, plain, 1e-4f * std::sqrt(static_cast<float>(n))) << n;
    }
}

TEST_F(CidKernels, DespreadMultiplyEqualsPlainForm)
{
    const auto w = Random(8192, 3), c = Random(8192, 4);
    std::vector<float> p(8192), a(8192);
    CidDespreadMultiplyPlain(w.data(), c.data(), p.data(), 8192);
    CidDespreadMultiplyAvx2(w.data(), c.data(), a.data(), 8192);
    EXPECT_EQ(p, a);
}

// Despreading by sign bits is the multiply by the code of ±1 they stand for, to the last bit, for
// any values in the window (zeros of either sign, infinities, subnormals); a code with any other
// value has no sign bits.
TEST_F(CidKernels, DespreadSignsAreTheMultiplyByTheirCode)
{
    std::vector<float> window = Random(96 + 8192, 31);
    const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(), -1e-40f, 1.0f, -1.0f};
    for (int i = 0; i < 64; ++i)
        window[static_cast<std::size_t>(100 + i)] = special[i % 8];
    std::mt19937 rng(32);
    std::vector<float> randomCode(8192);
    for (float& c : randomCode)
        c = (rng() & 1) ? -1.0f : 1.0f;
    struct Case {
        const char* what;
        const float* code;
        int n;
    };
    for (const Case& c : {Case{"carrier-ID code", CidInterleavedCode(), 8192}, Case{"random code", randomCode.data(), 8192},
                          Case{"one group", randomCode.data(), 8}, Case{"three groups", randomCode.data() + 96, 24}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> signs(static_cast<std::size_t>(c.n / 8));
        ASSERT_TRUE(CidCodeSigns(c.code, c.n, signs.data()));
        const std::size_t n = static_cast<std::size_t>(c.n);
        std::vector<float> product(n), plain(n), avx(n);
        const float* w = window.data() + 96;
        CidDespreadMultiplyPlain(w, c.code, product.data(), c.n);
        CidDespreadSignsPlain(w, signs.data(), plain.data(), c.n);
        CidDespreadSignsAvx2(w, signs.data(), avx.data(), c.n);
        EXPECT_EQ(std::memcmp(plain.data(), product.data(), n * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(avx.data(), product.data(), n * sizeof(float)), 0);
    }
    for (const float odd : {0.5f, 0.0f, -0.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> code(randomCode.begin(), randomCode.begin() + 64);
        code[37] = odd;
        std::uint8_t signs[8] = {};
        EXPECT_FALSE(CidCodeSigns(code.data(), 64, signs)) << odd;
    }
}

// The filter outputs are those of a delay line over the same values, to the last bit: each output
// of either form is that form's dot product over the window at its place, whatever the count of
// taps (whole groups of eight, a tail, or less than eight) and the stride.
TEST_F(CidKernels, FilterOutputsAreTheDotProductsOfTheirWindows)
{
    struct Case {
        int count, stride, taps;
    };
    for (const Case& c : {Case{4096, 8, 41}, Case{100, 1, 41}, Case{50, 3, 16}, Case{20, 8, 7}, Case{33, 2, 17}}) {
        SCOPED_TRACE(testing::Message() << c.count << " outputs, stride " << c.stride << ", " << c.taps << " taps");
        const int span = (c.count - 1) * c.stride + c.taps;
        const auto in = Random(span, 11u + static_cast<unsigned>(span)), taps = Random(c.taps, 12u);
        std::vector<float> avx(static_cast<std::size_t>(c.count)), plain(static_cast<std::size_t>(c.count));
        CidFirDecimateAvx2(in.data(), c.count, c.stride, taps.data(), c.taps, avx.data());
        CidFirDecimatePlain(in.data(), c.count, c.stride, taps.data(), c.taps, plain.data());
        for (int k = 0; k < c.count; ++k) {
            const float* window = in.data() + k * c.stride;
            const float a = DotProductF32Avx2(window, c.taps, taps.data());
            const float p = DotProductF32Plain(window, c.taps, taps.data());
            ASSERT_EQ(std::memcmp(&avx[static_cast<std::size_t>(k)], &a, sizeof a), 0) << "output " << k;
            ASSERT_EQ(std::memcmp(&plain[static_cast<std::size_t>(k)], &p, sizeof p), 0) << "output " << k;
        }
    }
}

TEST_F(CidKernels, PeakSearchEqualsPlainFormWithTheResidueRule)
{
    for (unsigned seed = 0; seed < 20; ++seed) {
        auto v = Random(2 * 4096, 10 + seed);
        float pm = 0, am = 0;
        int pb = -1, ab = -1;
        CidFindPeakBinPlain(v.data(), 4096, pm, pb);
        CidFindPeakBinAvx2(v.data(), 4096, am, ab);
        EXPECT_EQ(pm, am);
        EXPECT_EQ(pb, ab);
    }
    // Ties: within a residue the first bin, between residues the highest residue.
    std::vector<float> v(2 * 64, 0.0f);
    for (int bin : {9, 17, 3, 11}) {
        v[static_cast<std::size_t>(2 * bin)] = 3.0f;
        v[static_cast<std::size_t>(2 * bin + 1)] = 4.0f;
    }
    float m = 0;
    int bin = -1;
    CidFindPeakBinPlain(v.data(), 64, m, bin);
    EXPECT_EQ(m, 5.0f);
    EXPECT_EQ(bin, 3) << "residue 3 (bins 3 and 11) beats residue 1 (9 and 17); its first bin";
    CidFindPeakBinAvx2(v.data(), 64, m, bin);
    EXPECT_EQ(bin, 3);
}

// The AVX2 peak search roots and compares only where a square could beat its lane's best: the
// same bin and magnitude as rooting every bin, where each bin is a new maximum, where squares
// differ but their roots do not (the first bin keeps the maximum), and with zeros, numbers too
// small or too large for their squares, infinities and NaN.
TEST_F(CidKernels, PeakSearchEqualsPlainFormWhereverTheMaximumMoves)
{
    constexpr int n = 4096;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(std::vector<float>&, std::mt19937&)> fill;
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int ties = 0;
    // A complex value whose square is the next float above that of (a, 0) while its root is a:
    // placed after (a, 0) in the same lane, it must not move the lane's maximum.
    const auto tiedAbove = [](float a, float& re, float& im) {
        const float square = a * a;
        for (float b = a * 0x1p-11f; b > a * 0x1p-14f; b *= 0.97f) {
            const float s = a * a + b * b;
            if (s > square && std::sqrt(s) == std::sqrt(square)) {
                re = a;
                im = b;
                return true;
            }
        }
        return false;
    };
    const Case cases[] = {
        {"rising", [&](std::vector<float>& v, std::mt19937&) {
             for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(2 * k)] = 0.001f * static_cast<float>(k + 1);
         }},
        {"equal roots of different squares", [&](std::vector<float>& v, std::mt19937& rng) {
             // Rising from turn to turn, so that every pair holds its lane's maximum.
             for (int k = 0; k + 8 < n; k += 16) {
                 const float a = 1.0f + 0.01f * static_cast<float>(k) + 0.001f * unit(rng);
                 float re = 0.0f, im = 0.0f;
                 if (!tiedAbove(a, re, im))
                     continue;
                 ++ties;
                 v[static_cast<std::size_t>(2 * k)] = a;
                 v[static_cast<std::size_t>(2 * (k + 8))] = re;
                 v[static_cast<std::size_t>(2 * (k + 8) + 1)] = im;
             }
         }},
        {"zeros and tiny values", [&](std::vector<float>& v, std::mt19937& rng) {
             for (float& x : v) x = unit(rng) < 0.5f ? 0.0f : 1e-30f * unit(rng);
         }},
        {"squares past the largest float", [&](std::vector<float>& v, std::mt19937& rng) {
             for (float& x : v) x = 1e19f + 1e18f * unit(rng);
         }},
        {"infinities and NaN", [&](std::vector<float>& v, std::mt19937& rng) {
             for (float& x : v) x = unit(rng);
             for (int i = 0; i < 64; ++i) {
                 v[static_cast<std::size_t>(rng() % v.size())] = nan;
                 v[static_cast<std::size_t>(rng() % v.size())] = i % 8 == 0 ? inf : 3.0f * unit(rng);
             }
         }},
        {"NaN only", [&](std::vector<float>& v, std::mt19937&) {
             for (float& x : v) x = nan;
         }},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
            std::mt19937 rng(seed);
            std::vector<float> v(2 * n, 0.0f);
            c.fill(v, rng);
            float pm = -1, am = -1;
            int pb = -1, ab = -1;
            CidFindPeakBinPlain(v.data(), n, pm, pb);
            CidFindPeakBinAvx2(v.data(), n, am, ab);
            EXPECT_EQ(std::memcmp(&pm, &am, sizeof pm), 0) << pm << " " << am;
            EXPECT_EQ(pb, ab);
        }
    }
    EXPECT_GT(ties, 100) << "pairs of equal roots made";
}

// A detector's peaks are those of the plain road, window by window: the despread window's
// transform, its strongest bin and magnitude, and the window's power as the floor. The samples
// come in batches of any size, the first smaller than a window: the results start with the
// sample after the first 4096, and a window may reach back over more than one batch. They are
// weak noise, whose peaks stay below the fixed magnitude, turning into strong noise, whose peaks
// lie above it.
TEST_F(CidKernels, TheDetectorsPeaksAreThoseOfThePlainRoad)
{
    constexpr int kSamples = 4096 + 3000;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> input(2 * kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const float sigma = i < 5000 ? 0.01f : 0.5f;
        input[static_cast<std::size_t>(2 * i)] = sigma * noise(rng);
        input[static_cast<std::size_t>(2 * i + 1)] = sigma * noise(rng);
    }
    DetectCidFreqPeaks detector;
    ASSERT_EQ(detector.Init(CidInterleavedCode(), kCidCodeChips, false), ZQAPI_OK);
    FftEngine fft;
    ASSERT_EQ(fft.Init(kCidCodeChips, 0), ZQAPI_OK);
    int weak = 0, strong = 0, submitted = 0, results = 0;
    for (const int batch : {3000, 2000, 1500, 10, 586}) {
        SCOPED_TRACE("batch of " + std::to_string(batch));
        detector.Submit(input.data() + 2 * submitted, batch);
        submitted += batch;
        int count = 0;
        const std::vector<DetectCidFreqPeaks::Peak>& peaks = detector.Collect(count);
        ASSERT_EQ(count, std::max(0, submitted - kCidCodeChips) - results);
        for (int r = 0; r < count; ++r) {
            // Result n (over all batches) is that of the window of samples n + 1 to n + 4096.
            const float* window = input.data() + 2 * (results + r + 1);
            CidDespreadMultiplyPlain(window, CidInterleavedCode(), fft.Input(), 2 * kCidCodeChips);
            fft.Run();
            float magnitude = 0.0f;
            int bin = -1;
            CidFindPeakBinPlain(fft.Output(), kCidCodeChips, magnitude, bin);
            const DetectCidFreqPeaks::Peak& p = peaks[static_cast<std::size_t>(r)];
            ASSERT_EQ(p.m_Magnitude, magnitude) << "result " << r;
            ASSERT_EQ(p.m_Bin, bin) << "result " << r;
            ASSERT_EQ(detector.WindowPower(r), DotProductF32(window, 2 * kCidCodeChips, window)) << "result " << r;
            ++(magnitude > DetectCidFreqPeaks::kMinPeak ? strong : weak);
        }
        results += count;
    }
    ASSERT_EQ(submitted, kSamples);
    EXPECT_GT(weak, 100);
    EXPECT_GT(strong, 100);
}

#ifdef QV_KERNEL_ASAN
// The AVX2 kernels check their ranges once per call instead of once per load: a range that runs
// one float past its buffer, in any argument, still stops the process with the sanitizer's report.
TEST_F(CidKernels, ARangePastItsBufferIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int n = 8192;
    const auto full = [] { return std::make_unique<float[]>(n); };
    const auto shortOne = [] { return std::make_unique<float[]>(n - 1); };
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"despread window", [&] { auto w = shortOne(); auto c = full(); auto o = full();
                                  CidDespreadMultiplyAvx2(w.get(), c.get(), o.get(), n); }},
        {"despread code", [&] { auto w = full(); auto c = shortOne(); auto o = full();
                                CidDespreadMultiplyAvx2(w.get(), c.get(), o.get(), n); }},
        {"despread output", [&] { auto w = full(); auto c = full(); auto o = shortOne();
                                  CidDespreadMultiplyAvx2(w.get(), c.get(), o.get(), n); }},
        {"signs window", [&] { auto w = shortOne(); auto o = full(); std::vector<std::uint8_t> s(n / 8);
                               CidDespreadSignsAvx2(w.get(), s.data(), o.get(), n); }},
        {"signs bits", [&] { auto w = full(); auto o = full(); auto s = std::make_unique<std::uint8_t[]>(n / 8 - 1);
                             CidDespreadSignsAvx2(w.get(), s.get(), o.get(), n); }},
        {"signs output", [&] { auto w = full(); auto o = shortOne(); std::vector<std::uint8_t> s(n / 8);
                               CidDespreadSignsAvx2(w.get(), s.data(), o.get(), n); }},
        {"peak values", [&] { auto v = shortOne(); float m = 0; int b = 0;
                              CidFindPeakBinAvx2(v.get(), n / 2, m, b); }},
        {"dot window", [&] { auto w = shortOne(); auto c = full(); (void)DotProductF32Avx2(w.get(), n, c.get()); }},
        {"dot coefficients", [&] { auto w = full(); auto c = shortOne(); (void)DotProductF32Avx2(w.get(), n, c.get()); }},
        // The tail after the last whole group of eight is in the range too.
        {"dot tail", [&] { auto w = std::make_unique<float[]>(44); auto c = std::make_unique<float[]>(45);
                           (void)DotProductF32Avx2(w.get(), 45, c.get()); }},
        // The last output's window ends (count - 1) × stride + taps floats in.
        {"filter input", [&] { auto in = std::make_unique<float[]>(4095 * 8 + 40); auto t = full(); auto o = full();
                               CidFirDecimateAvx2(in.get(), 4096, 8, t.get(), 41, o.get()); }},
        {"filter taps", [&] { auto in = full(); auto t = std::make_unique<float[]>(40); auto o = full();
                              CidFirDecimateAvx2(in.get(), 100, 8, t.get(), 41, o.get()); }},
        {"filter output", [&] { auto in = full(); auto t = full(); auto o = std::make_unique<float[]>(99);
                                CidFirDecimateAvx2(in.get(), 100, 8, t.get(), 41, o.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), "heap-buffer-overflow");
    }
    // In bounds, nothing is reported.
    auto w = full(), c = full(), o = full();
    CidDespreadMultiplyAvx2(w.get(), c.get(), o.get(), n);
    EXPECT_EQ(DotProductF32Avx2(w.get(), n, c.get()), 0.0f);
    std::vector<std::uint8_t> signs(n / 8);
    CidDespreadSignsAvx2(w.get(), signs.data(), o.get(), n);
    auto in = std::make_unique<float[]>(4095 * 8 + 41);
    CidFirDecimateAvx2(in.get(), 4096, 8, c.get(), 41, o.get());
}
#endif

TEST(CidDemodulator, PublicStates)
{
    struct Case {
        int state, pub;
    };
    for (const Case& c : {Case{0, 3}, Case{1, 0}, Case{2, 0}, Case{4, 0}, Case{5, 1}, Case{6, 1}, Case{7, 2},
                          Case{8, 3}, Case{42, 3}})
        EXPECT_EQ(CidDemodulator::PublicState(c.state), c.pub) << c.state;
}

TEST(CidDemodulator, CarrierLogFollowsTimingCorrectionsAcrossPeriods)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    CidDemodulator d(1, &queue, &buffer);
    struct Case {
        int period, offset, correction;
        int loggedPeriod, loggedOffset;
    };
    const Case cases[] = {{5, 32768, 1, 6, 0}, {5, 0, -1, 4, 32768}, {5, 100, 1, 5, 101}, {9, 100, 0, 9, 100}};
    for (const Case& c : cases) {
        d.SetPeriod(c.period, c.offset);
        d.UpdateCarrierLog(c.correction, 1000.0 + c.period);
        CidDemodulator::LogEntry e;
        ASSERT_TRUE(d.FindLogEntry(c.loggedPeriod, e)) << c.offset << " " << c.correction;
        EXPECT_EQ(e.m_Offset, c.loggedOffset);
        EXPECT_EQ(d.PeriodNumber(), c.loggedPeriod + 1) << "on to the next period";
    }
    // The log keeps a bounded window of the newest periods.
    d.SetPeriod(100, 0);
    for (int i = 0; i < CidDemodulator::kLogLimit + 10; ++i)
        d.UpdateCarrierLog(0, 5.0);
    CidDemodulator::LogEntry e;
    EXPECT_FALSE(d.FindLogEntry(100, e));
    EXPECT_TRUE(d.FindLogEntry(100 + CidDemodulator::kLogLimit + 9, e));
}

// The tracking filters each period once, as it comes in, and keeps its filter outputs while the
// window moves on, and while the frequency stays it keeps the mixed chips too: a step after the
// window moved by a period gives the chips, bits and frequency that the same window loaded
// afresh gives, from the same filter history, oscillator phase and frequency (the fresh load
// filters and mixes all three periods again). The frequency moves at the first step and stays
// after it.
TEST(CidDemodulator, AWindowMovedOnFiltersAsTheSameWindowLoadedAfresh)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    // Six periods of a code-modulated tone in noise: the step's mix and frequency search have
    // something to follow.
    constexpr int kPeriods = 6;
    std::vector<float> stream(static_cast<std::size_t>(kPeriods) * kCidPeriodFloats);
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const float* code = CidPlainCode();
    for (int n = 0; n < kPeriods * kCidPeriodSamples; ++n) {
        const double angle = 2.0 * 3.14159265358979 * 1234.0 * n / kCidSampleRate + 0.3;
        // The filter delays by 20 samples: chip c is on time (sample 1 of its eight) after it.
        const float chip = 0.1f * code[((n + 22) / kCidSamplesPerChip) % kCidCodeChips];
        stream[static_cast<std::size_t>(2 * n)] = chip * static_cast<float>(std::cos(angle)) + noise(rng);
        stream[static_cast<std::size_t>(2 * n + 1)] = chip * static_cast<float>(std::sin(angle)) + noise(rng);
    }
    const auto period = [&](int p) { return stream.data() + static_cast<std::size_t>(p) * kCidPeriodFloats; };
    CidDemodulator moved(1, &queue, &buffer), fresh(2, &queue, &buffer);
    moved.LoadWindowForTest(period(0), 1228.0);
    fresh.LoadWindowForTest(period(0), 1228.0);
    std::vector<double> frequencies{1228.0};
    for (int first = 0; first + 3 <= kPeriods; ++first) {
        SCOPED_TRACE("window from period " + std::to_string(first));
        if (first > 0) {
            moved.PushPeriodForTest(period(first + 2));
            fresh.LoadWindowForTest(period(first), fresh.GetInfo().m_FrequencyOffset);
        }
        int movedBit = -1, freshBit = -1;
        ASSERT_TRUE(moved.TrackStepForTest(movedBit));
        ASSERT_TRUE(fresh.TrackStepForTest(freshBit));
        const std::vector<float> a = moved.ChipsForTest(), b = fresh.ChipsForTest();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(movedBit, freshBit);
        EXPECT_EQ(moved.GetInfo().m_FrequencyOffset, fresh.GetInfo().m_FrequencyOffset);
        frequencies.push_back(moved.GetInfo().m_FrequencyOffset);
    }
    ASSERT_EQ(frequencies.size(), 5u);
    EXPECT_NE(frequencies[1], frequencies[0]) << "the first step moves the frequency";
    for (std::size_t k = 2; k < frequencies.size(); ++k)
        EXPECT_EQ(frequencies[k], frequencies[1]) << "it stays from step " << k;
}

// The chips of a step against a plain reference made sample by sample: every complex sample
// through a delay line per component and the oscillator mix at the step's frequency (filter
// first, then mix), the on-time chip at sub-chip phase 1 of all three periods, the early (0) and
// late (2) ones of the middle period. The next step continues the filters and the oscillator from
// the end of the first period, at the frequency the first step's search left.
TEST(CidDemodulator, ChipsAreTheFilteredMixedSamplesAtTheirSubChipPhases)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    constexpr int kPeriods = 4;
    std::vector<float> stream(static_cast<std::size_t>(kPeriods) * kCidPeriodFloats);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& v : stream)
        v = value(rng);

    FloatDelayLine fi, fq;
    fi.Init(kCidFilterTaps, CidChannelTaps());
    fq.Init(kCidFilterTaps, CidChannelTaps());
    CidNco nco;
    double savedPhase = 0.0;
    // Chips of periods [first, first + 3) at `hz`: on-time first/second of the three periods, then
    // early and late first/second of the middle one, in ChipsForTest's order.
    auto reference = [&](int first, double hz) {
        std::vector<float> on1(3 * kCidCodeChips), on2(3 * kCidCodeChips), e1(kCidCodeChips), e2(kCidCodeChips),
            l1(kCidCodeChips), l2(kCidCodeChips);
        for (int i = 0; i < 3; ++i) {
            const float* in = stream.data() + static_cast<std::size_t>(first + i) * kCidPeriodFloats;
            for (int n = 0; n < kCidPeriodSamples; ++n) {
                fi.Push(in[2 * n]);
                fq.Push(in[2 * n + 1]);
                float a = 0.0f, b = 0.0f;
                nco.Mix(fi.Output(), fq.Output(), hz, a, b);
                const int chip = n / kCidSamplesPerChip, phase = n % kCidSamplesPerChip;
                if (phase == 1) {
                    on1[static_cast<std::size_t>(i * kCidCodeChips + chip)] = a;
                    on2[static_cast<std::size_t>(i * kCidCodeChips + chip)] = b;
                } else if (i == 1 && phase == 0) {
                    e1[static_cast<std::size_t>(chip)] = a, e2[static_cast<std::size_t>(chip)] = b;
                } else if (i == 1 && phase == 2) {
                    l1[static_cast<std::size_t>(chip)] = a, l2[static_cast<std::size_t>(chip)] = b;
                }
            }
            if (i == 0)
                savedPhase = nco.Phase();
        }
        std::vector<float> out;
        for (const auto* v : {&on1, &on2, &e1, &e2, &l1, &l2})
            out.insert(out.end(), v->begin(), v->end());
        return out;
    };
    auto expectNear = [](const std::vector<float>& want, const std::vector<float>& got) {
        ASSERT_EQ(want.size(), got.size());
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t k = 0; k < want.size(); ++k)
            if (std::fabs(want[k] - got[k]) > worst)
                worst = std::fabs(want[k] - got[k]), at = k;
        EXPECT_LT(worst, 1e-5) << "at value " << at;
    };

    CidDemodulator d(1, &queue, &buffer);
    d.LoadWindowForTest(stream.data(), 1234.5);
    int bit = -1;
    d.TrackStepForTest(bit);
    const std::vector<float> first = reference(0, 1234.5);
    expectNear(first, d.ChipsForTest());

    // Second step: the window moved on by a period; filters and oscillator go on from the end of
    // period 0 of the first step.
    const double hz = d.GetInfo().m_FrequencyOffset;
    {
        // Rebuild the reference's filters and oscillator as they stood after period 0.
        fi.Clear(), fq.Clear();
        nco.SetPhase(0.0);
        for (int n = 0; n < kCidPeriodSamples; ++n) {
            fi.Push(stream[static_cast<std::size_t>(2 * n)]);
            fq.Push(stream[static_cast<std::size_t>(2 * n + 1)]);
        }
        nco.SetPhase(savedPhase);
    }
    d.PushPeriodForTest(stream.data() + 3 * static_cast<std::size_t>(kCidPeriodFloats));
    d.TrackStepForTest(bit);
    expectNear(reference(1, hz), d.ChipsForTest());
}

// With every grid frequency giving the same metric (a silent window) the first grid value wins.
TEST(CidDemodulator, EqualMetricsTakeTheFirstGridFrequency)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    std::vector<float> zeros(3 * static_cast<std::size_t>(kCidPeriodFloats), 0.0f);
    CidDemodulator d(1, &queue, &buffer);
    d.LoadWindowForTest(zeros.data(), 500.0);
    int bit = -1;
    EXPECT_TRUE(d.TrackStepForTest(bit)) << "one weak period keeps the lock";
    EXPECT_EQ(d.GetInfo().m_FrequencyOffset, 490.0);
}

TEST(CidDemodulator, StartsAtTheFoundPositionsPeriodAndOffset)
{
    ZqCidEventQueue queue;
    CidSampleBuffer buffer;
    std::vector<float> zeros(2 * 40000, 0.0f);
    buffer.WriteFloat(zeros.data(), static_cast<int>(zeros.size()));
    CidDemodulator d(1, &queue, &buffer);
    ASSERT_EQ(d.StartThread(40000, 100.0), ZQAPI_OK);
    EXPECT_EQ(d.PeriodNumber(), 1);
    EXPECT_EQ(d.PeriodOffset(), 7232);
    EXPECT_EQ(d.StopThread(), ZQAPI_OK);
    EXPECT_EQ(d.StopThread(), ZQAPI_E_INVALID_ARG) << "no thread left";
    CidDemodulator beyond(2, &queue, &buffer);
    EXPECT_EQ(beyond.StartThread(40001, 0.0), ZQAPI_E_INVALID_ARG) << "not yet received";
}

}  // namespace CidDspTest
