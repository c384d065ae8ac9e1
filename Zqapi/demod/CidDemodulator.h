#pragma once
// The demodulator of one carrier-ID signal: reads the sample buffer from where the search found
// the signal, estimates the carrier frequency, tracks chip timing, frequency and phase one code
// period at a time, decides the data bits and hands them to frame synchronisation. It also gives
// the signal's state, SNR and spectrum, and a log of where its carrier was.

#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidFrameDecoder.h"
#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/device/FftEngine.h"
#include "Zqapi/hal/FloatDelayLine.h"
#include "Zqapi/public/ZqResult.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Zqapi {

class CidSampleBuffer;

class CidDemodulator {
public:
    // Demodulator states.
    enum : int {
        kIdle = 0,
        kStarting = 1,
        kGathering = 2,
        kEstimating = 4,
        kSearchingSync = 5,
        kFramed = 6,
        kDecodedState = 7,
        kStopped = 8,
    };
    static constexpr int kGatherFloats = 10 * kCidPeriodFloats;
    static constexpr int kLogLimit = 8192;  // code periods kept in the carrier log (about 150 s)

    struct LogEntry {
        int m_Offset = 0;
        double m_FrequencyHz = 0.0;
    };

    CidDemodulator(int id, ZqCidEventQueue* queue, CidSampleBuffer* buffer);
    ~CidDemodulator();
    CidDemodulator(const CidDemodulator&) = delete;
    CidDemodulator& operator=(const CidDemodulator&) = delete;

    // Starts the thread at `samplePosition` (complex samples since the buffer's last reset) with
    // the search's frequency offset. ZQAPI_E_INVALID_ARG when the position is not in the buffer.
    ZQAPI_RESULT StartThread(std::int64_t samplePosition, double frequencyHz);
    // Sets the stop flag and joins; ZQAPI_E_INVALID_ARG without a thread.
    ZQAPI_RESULT StopThread();
    bool Running() const noexcept { return m_Thread.joinable(); }

    CidSignalInfo GetInfo() const noexcept;
    // The published spectrum (512 bins) when there is one.
    bool CopySpectrum(std::vector<float>& out);
    bool FindLogEntry(int period, LogEntry& entry);
    int State() const noexcept { return m_State.load(); }
    int Losses() const noexcept { return m_Losses.load(); }
    // Times the demodulator started over at a gap in the samples (a FIFO overflow), and times it
    // found the code's timing again after one.
    int Resyncs() const noexcept { return m_Resyncs.load(); }
    int TimingFinds() const noexcept { return m_TimingFinds.load(); }

    // Maps a demodulator state to the public one: 0 → 3; 1-4 → 0; 5, 6 → 1; 7 → 2; others → 3.
    static int PublicState(int state) noexcept;
    // The carrier log's bookkeeping after a frequency update (public for tests): applies a timing
    // correction to the offset within the period and logs the period.
    void UpdateCarrierLog(int correction, double frequencyHz);
    int PeriodNumber() const noexcept { return m_Period; }
    int PeriodOffset() const noexcept { return m_Offset; }
    void SetPeriod(int period, int offset) noexcept
    {
        m_Period = period;
        m_Offset = offset;
    }

    // For benchmarks: one tracking step over three code periods of samples already in the window,
    // and the window's fill from a plain array.
    void LoadWindowForTest(const float* floats3Periods, double frequencyHz);
    bool TrackStepForTest(int& bit);
    // For tests: moves the window on by one period (the oldest goes) as the tracking does, and the
    // chips of the last step: on time over the three periods, early and late of the middle one,
    // each component after the other.
    void PushPeriodForTest(const float* floats1Period);
    std::vector<float> ChipsForTest() const;

private:
    struct Cursor {
        const float* m_Ptr = nullptr;
        int m_Remaining = 0;
        int m_Advance = 0;  // floats of the buffer chunk to advance by once used up
        bool m_OnGather = false;
    };

    void Run();
    bool Pull();
    bool Refill();
    // True when the reader has reached a gap in the samples since it last looked.
    bool CrossedGap();
    // After a gap: what was tracked no longer lines up with the samples; everything but the
    // frequency starts again, and the code's timing is looked for anew.
    void StartOver();
    // The code's timing in the gathered samples (after a gap): a circular correlation with the
    // code at each of the eight sub-chip phases, ten code periods summed in power. Found, the
    // reader skips to where a code period begins and gathering starts again there.
    void AcquireTiming();
    // A loss of the signal: gathering again, or given up at the fourth.
    void CountLoss();
    // Gives the buffer reader back (the cursor and the gathered samples go with it).
    void ReleaseReader();
    void FeedSpectrum();
    void Gather();
    void CoarseEstimate();
    // One tracking step: false when no full period was at hand. `lost` when the signal went.
    bool TrackStep(bool& lost, int& bit);
    // The assembled period becomes the newest of the window; the oldest goes.
    void ShiftPeriods() noexcept;
    void ExtractChips();
    // The channel filter's outputs at sub-chip phases 0, 1 and 2 of every chip of period slot `slot`,
    // from the 40 values before the period (`history`, per component) on.
    void FilterPeriod(int slot, const float* historyI, const float* historyQ);
    // Clears the channel filters: what they filtered before is no longer the tracking's history.
    void ClearFilters() noexcept;
    void SearchFrequency();
    void Statistics(double magnitude);

    int m_Id;
    ZqCidEventQueue* m_pQueue;
    CidSampleBuffer* m_pBuffer;
    FloatDelayLine m_FilterI, m_FilterQ;
    CidNco m_Nco;
    CidPhaseTracker m_Tracker;
    CidLockCheck m_LockCheck;
    CidFrameDecoder m_Frames;
    bool m_PreviousDecision = true;

    int m_Period = 0;
    int m_Offset = 0;
    XpCritSecLock m_LogLock;
    std::map<int, LogEntry> m_Log;

    // Published to the caller's thread.
    std::atomic<int> m_State{kStarting};
    std::atomic<double> m_FrequencyHz{0.0};
    std::atomic<double> m_Drift{0.0};
    std::atomic<double> m_Snr{0.0};
    std::atomic<double> m_LinkMargin{0.0};
    std::atomic<int> m_LnbStatus{2};

    double m_LastCorrection = 0.0;
    int m_PendingTiming = 0;
    int m_TotalTiming = 0;
    int m_StatSteps = 0;
    double m_CorrectionSum = 0.0;
    double m_MagnitudeSum = 0.0;
    std::atomic<int> m_Losses{0};
    std::atomic<int> m_Resyncs{0};
    std::atomic<int> m_TimingFinds{0};
    std::int64_t m_GapSeen = 0;  // gaps up to here (floats since the buffer's reset) are behind
    bool m_TimingKnown = true;   // false from a gap until the code's timing is found again
    int m_SkipFloats = 0;        // still to skip before the next code period begins
    FftEngine m_TimingFft;
    std::vector<float> m_CodeSpectrum;

    std::vector<float> m_Gather;
    int m_GatherCount = 0;
    Cursor m_Cursor;
    int m_ReaderId = -1;

    // Tracking window: three code periods, oldest first, and the period being assembled.
    std::array<std::vector<float>, 3> m_Periods;
    // Each period's filter outputs at sub-chip phases 0, 1 and 2 (3 × 4096 per component, phase
    // after phase), moved with their periods: a period is filtered once, when it comes in, as long
    // as the filters go on from one step to the next (m_FilteredValid) and the window moved on by
    // one period (m_PeriodsShifted); otherwise all three are filtered again from the filters'
    // history.
    std::array<std::vector<float>, 3> m_FilteredI, m_FilteredQ;
    std::vector<float> m_PlanarI, m_PlanarQ;  // 40 values of history and a period, per component
    bool m_FilteredValid = false;
    bool m_PeriodsShifted = false;
    // The step at which the last step mixed (non-zero frequencies only), and the oscillator's
    // phase where its last period began: with the filter outputs moved on and the same step, the
    // on-time chips of its last two periods are this step's first two.
    bool m_MixedValid = false;
    double m_MixedStep = 0.0;
    double m_MixedLastPhase = 0.0;
    std::vector<float> m_Assembly;
    int m_AssemblyCount = 0;
    int m_PrimeCount = 0;
    bool m_Primed = false;
    std::vector<float> m_OnFirst, m_OnSecond;  // 3 × 4096
    std::vector<float> m_EarlyFirst, m_EarlySecond, m_LateFirst, m_LateSecond;
    std::vector<float> m_CodedA, m_CodedB;  // code × on-time chips, 3 × 4096 each
    // Per grid frequency: sine and cosine of the local oscillator over three periods of chips.
    std::vector<std::vector<float>> m_LoSin, m_LoCos;
    std::vector<double> m_Grid;
    double m_MiddleX = 0.0, m_MiddleY = 0.0, m_CombinedX = 0.0, m_CombinedY = 0.0;

    // Spectrum.
    FftEngine m_SpectrumFft;
    std::vector<float> m_SpectrumAcc, m_SpectrumIn, m_SpectrumComputed, m_SpectrumPublished;
    int m_SpectrumCountdown = 0;
    int m_SpectrumPrevRemaining = 0;
    bool m_SpectrumReady = false;
    bool m_SpectrumPublishedFlag = false;
    std::mutex m_SpectrumLock;

    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

}  // namespace Zqapi
