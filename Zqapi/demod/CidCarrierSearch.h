#pragma once
// The carrier search: despreads the band with the carrier-ID code at every chip phase and eight
// sub-chip phases, and reports the spectral peaks that come back period after period as signals.

#include "Zqapi/device/FftEngine.h"
#include "Zqapi/hal/FloatDelayLine.h"
#include "Zqapi/public/ZqResult.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Zqapi {

class CidSampleBuffer;
class ZqCidEventQueue;

// What the search asks of the running demodulators: whether one of them already follows a carrier
// near `hz` at `chipPhase` (0-4095) in the code period that holds `samplePosition`; its id if so.
class ICidRunningSignals {
public:
    virtual ~ICidRunningSignals() = default;
    virtual bool FindRunning(double hz, int chipPhase, std::int64_t samplePosition, int& id) = 0;
};

struct CidFoundSignal {
    double m_FrequencyHz = 0.0;
    int m_ChipPhase = 0;
    std::int64_t m_SamplePosition = 0;  // complex samples since the buffer's last reset
    double m_Reserved = 0.0;
    double m_DetectionTime = 0.0;  // seconds of signal searched
};

// One sub-chip phase of the search: a worker that slides the code over its samples and gives the
// strongest bin of the despread spectrum for every sample.
class DetectCidFreqPeaks {
public:
    // A peak counts only above this magnitude (and well above its spectrum's mean power).
    static constexpr float kMinPeak = 25.0f;
    struct Peak {
        float m_Magnitude = 0.0f;
        int m_Bin = 0;
    };
    DetectCidFreqPeaks() = default;
    ~DetectCidFreqPeaks();
    DetectCidFreqPeaks(const DetectCidFreqPeaks&) = delete;
    DetectCidFreqPeaks& operator=(const DetectCidFreqPeaks&) = delete;

    // The interleaved code (8192 floats), the FFT size (4096) and whether to start the worker.
    ZQAPI_RESULT Init(const float* code, int fftSize, bool startThread);
    // A flag that ends a batch early when it is set (the search's stop flag).
    void SetAbortFlag(const std::atomic<bool>* abort) noexcept { m_pAbort = abort; }
    // Runs one batch of `count` complex samples: on the worker when it runs, else here.
    void Submit(const float* input, int count);
    // Waits for the batch and gives its results (one per sample after the window filled).
    const std::vector<Peak>& Collect(int& count);
    // The mean power of the bins of result `r`'s despread spectrum: the power of its window's
    // samples (the code's chips are ±1 and the transform is unscaled). Only a peak above the
    // search's fixed magnitude (kMinPeak) is ever held against it, and only the strongest of the
    // detectors' peaks: it is computed when asked, between Collect and the next Submit.
    float WindowPower(int r) const noexcept;
    void Stop();

private:
    void Worker();
    void Process();

    const float* m_pCode = nullptr;
    // The code's sign bits when its values are ±1 (the carrier-ID code's are): the despreading
    // turns signs instead of multiplying, reading a byte of the code for every 32 of the window.
    std::vector<std::uint8_t> m_Signs;
    const std::atomic<bool>* m_pAbort = nullptr;
    FftEngine m_Fft;
    // The batch's samples after the last 4095 of the batch before (fewer while the window
    // fills): every window of the batch lies whole in it.
    std::vector<float> m_Input;
    int m_Held = 0;         // complex samples before the batch's
    int m_InputCount = 0;   // the batch's
    std::int64_t m_Seen = 0;  // complex samples before the batch's since Init
    int m_FirstWindow = 0;  // the sample of m_Input where result 0's window begins
    std::vector<Peak> m_Results;
    int m_ResultCount = 0;
    bool m_Threaded = false;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_GoCv;
    std::condition_variable m_DoneCv;
    bool m_Go = false;
    bool m_Done = false;
    bool m_StopWorker = false;
};

// The batches (of `batch` complex samples per detector) a search takes: the first gives `warmUp`
// results fewer (the detectors' windows fill first), each result counts 8 samples, and the search
// ends once the count and one code period more pass `searchSamples`.
constexpr int CidSearchBatches(int batch, int searchSamples, int warmUp) noexcept
{
    int counter = 0, batches = 0;
    while (counter + 32768 <= searchSamples) {
        counter += 8 * (batch - warmUp);
        warmUp = 0;
        ++batches;
    }
    return batches;
}

class CidCarrierSearch {
public:
    static constexpr int kDetectors = 8;
    static constexpr int kBatch = 20480;            // complex samples per detector and batch
    static constexpr int kSearchSamples = 1638400;  // samples at 1792000/s searched in all
    // Batches until the search is complete. All of them are taken from the buffer before the
    // detection starts (8 × 11 × 20480 complex samples, 14.4 MB): the search then holds none of
    // the buffer's samples while it works, however slow the machine.
    static constexpr int kBatches = CidSearchBatches(kBatch, kSearchSamples, 4096);
    // A peak counts only this far above the mean power of its spectrum's bins (12 dB). The
    // strongest of 4096 bins of noise alone lies about 9 dB above their mean; without this rule a
    // fixed magnitude lets noise at a healthy input level pile up counted peaks in the same cell.
    static constexpr double kPeakToFloor = 16.0;

    CidCarrierSearch();
    ~CidCarrierSearch();
    // Batches until the search is complete: kBatches, or fewer (1 or more) for a test whose
    // property holds whatever the search's length. Set while no search runs.
    void SetBatches(int batches) noexcept { m_Batches = std::clamp(batches, 1, kBatches); }
    CidCarrierSearch(const CidCarrierSearch&) = delete;
    CidCarrierSearch& operator=(const CidCarrierSearch&) = delete;

    // ZQAPI_E_INIT_ERROR when any is null or it was done before.
    ZQAPI_RESULT Init(ZqCidEventQueue* queue, CidSampleBuffer* buffer, ICidRunningSignals* running);
    ZQAPI_RESULT Start();
    ZQAPI_RESULT Stop();
    // 0 idle, 1 running, 2 complete.
    int State() const noexcept { return m_State.load(); }
    // Samples searched so far.
    int Counter() const noexcept { return m_Counter.load(); }
    // The search's progress in percent for a sample counter: 1 + counter × 100 / 1638400, at most 100.
    static int Progress(int counter) noexcept;
    bool GetSignal(int id, CidFoundSignal& signal);

    // The peak check on one result of the detectors (search thread only; public for tests):
    // magnitude, FFT bin, chip phase, best detector, with the counter as it stands, and the mean
    // bin power of that spectrum (0: not known, only the fixed magnitude counts).
    void CheckPeak(float magnitude, int bin, int chipPhase, int detector, int counter, float floor = 0.0f);
    // Clears the hit and age matrices and the found-signal table.
    void ClearTables();
    std::map<int, CidFoundSignal> Signals();

private:
    void Run(int reader);

    ZqCidEventQueue* m_pQueue = nullptr;
    CidSampleBuffer* m_pBuffer = nullptr;
    ICidRunningSignals* m_pRunning = nullptr;
    int m_Batches = kBatches;
    std::atomic<int> m_Counter{0};
    std::atomic<int> m_State{0};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    std::vector<std::uint8_t> m_Hits;  // [chip phase][bin]
    std::vector<std::uint8_t> m_Ages;
    std::mutex m_SignalsLock;
    std::map<int, CidFoundSignal> m_Signals;
};

}  // namespace Zqapi
