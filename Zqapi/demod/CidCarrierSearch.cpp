#include "Zqapi/demod/CidCarrierSearch.h"

#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidSampleBuffer.h"
#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/os/Xp.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Zqapi {

// ---- detector ----------------------------------------------------------------------------------

DetectCidFreqPeaks::~DetectCidFreqPeaks()
{
    Stop();
}

ZQAPI_RESULT DetectCidFreqPeaks::Init(const float* code, int fftSize, bool startThread)
{
    m_pCode = code;
    m_Signs.assign(static_cast<std::size_t>(kCidCodeChips) * 2 / 8, 0);
    if (!code || !CidCodeSigns(code, 2 * kCidCodeChips, m_Signs.data()))
        m_Signs.clear();
    const ZQAPI_RESULT r = m_Fft.Init(fftSize, 0);
    m_Input.clear();
    m_Held = m_InputCount = m_FirstWindow = 0;
    m_Seen = 0;
    m_Go = m_Done = m_StopWorker = false;
    m_Threaded = startThread;
    if (startThread)
        m_Thread = std::thread([this] { Worker(); });
    return r;
}

void DetectCidFreqPeaks::Process()
{
    if (m_Results.size() < static_cast<std::size_t>(m_InputCount))
        m_Results.resize(static_cast<std::size_t>(m_InputCount));
    m_ResultCount = 0;
    const bool fftOk = m_Fft.Size() == kCidCodeChips;
    // The window of 4096 samples that ends with each sample of the batch; the first result is
    // that of the sample after the first 4096 (the window fills with them).
    const std::int64_t warm = std::max<std::int64_t>(0, kCidCodeChips - (m_Seen - m_Held));
    const int first = static_cast<int>(std::max<std::int64_t>(m_Held, warm));
    m_FirstWindow = first - (kCidCodeChips - 1);
    for (int i = first; i < m_Held + m_InputCount; ++i) {
        if (((i - first) & 63) == 0 && m_pAbort && m_pAbort->load(std::memory_order_relaxed))
            break;
        Peak& p = m_Results[static_cast<std::size_t>(m_ResultCount++)];
        if (!fftOk) {
            p = Peak{};
            continue;
        }
        const float* window = m_Input.data() + 2 * static_cast<std::size_t>(i - (kCidCodeChips - 1));
        if (!m_Signs.empty())
            CidDespreadSigns(window, m_Signs.data(), m_Fft.Input(), 2 * kCidCodeChips);
        else
            CidDespreadMultiply(window, m_pCode, m_Fft.Input(), 2 * kCidCodeChips);
        m_Fft.Run();
        CidFindPeakBin(m_Fft.Output(), kCidCodeChips, p.m_Magnitude, p.m_Bin);
    }
}

float DetectCidFreqPeaks::WindowPower(int r) const noexcept
{
    const float* window = m_Input.data() + 2 * static_cast<std::size_t>(m_FirstWindow + r);
    return DotProductF32(window, 2 * kCidCodeChips, window);
}

void DetectCidFreqPeaks::Worker()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_GoCv.wait(lock, [this] { return m_Go || m_StopWorker; });
        if (m_StopWorker)
            return;
        m_Go = false;
        lock.unlock();
        Process();
        lock.lock();
        m_Done = true;
        m_DoneCv.notify_all();
    }
}

void DetectCidFreqPeaks::Submit(const float* input, int count)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Keeps the last 4095 samples that came in for the windows that reach back into them.
        const int held = std::min(m_Held + m_InputCount, kCidCodeChips - 1);
        const std::size_t keep = 2 * static_cast<std::size_t>(held);
        const std::size_t end = 2 * static_cast<std::size_t>(m_Held + m_InputCount);
        if (keep > 0)
            std::memmove(m_Input.data(), m_Input.data() + (end - keep), keep * sizeof(float));
        const std::size_t need = keep + 2 * static_cast<std::size_t>(std::max(count, 0));
        if (m_Input.size() < need)
            m_Input.resize(need);
        std::copy(input, input + 2 * std::max(count, 0), m_Input.begin() + static_cast<std::ptrdiff_t>(keep));
        m_Seen += m_InputCount;
        m_Held = held;
        m_InputCount = std::max(count, 0);
        m_Done = false;
        m_Go = true;
    }
    if (m_Threaded) {
        m_GoCv.notify_all();
    } else {
        m_Go = false;
        Process();
        m_Done = true;
    }
}

const std::vector<DetectCidFreqPeaks::Peak>& DetectCidFreqPeaks::Collect(int& count)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_DoneCv.wait(lock, [this] { return m_Done || m_StopWorker; });
    count = m_Done ? m_ResultCount : 0;
    return m_Results;
}

void DetectCidFreqPeaks::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_StopWorker = true;
    }
    m_GoCv.notify_all();
    m_DoneCv.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

// ---- search ------------------------------------------------------------------------------------

CidCarrierSearch::CidCarrierSearch() = default;

CidCarrierSearch::~CidCarrierSearch()
{
    m_Stop.exchange(true);
    if (m_Thread.joinable())
        m_Thread.join();
}

ZQAPI_RESULT CidCarrierSearch::Init(ZqCidEventQueue* queue, CidSampleBuffer* buffer, ICidRunningSignals* running)
{
    if (!queue || !buffer || !running || m_pQueue)
        return ZQAPI_E_INIT_ERROR;
    m_pQueue = queue;
    m_pBuffer = buffer;
    m_pRunning = running;
    return ZQAPI_OK;
}

ZQAPI_RESULT CidCarrierSearch::Start()
{
    if (!m_pQueue || !m_pBuffer || !m_pRunning)
        return ZQAPI_E_NOT_INITIALIZED;
    m_pBuffer->SetKeepMode(true);
    m_Stop.exchange(false);
    if (m_State.load() == 1)
        return ZQAPI_OK;
    if (m_Thread.joinable()) {
        m_Stop.exchange(true);
        m_Thread.join();
        m_Stop.exchange(false);
    }
    m_State.store(1);
    // The search's reader is placed here, not on its thread: what is written from now on is held
    // for it however late that thread first gets a core.
    int reader = -1;
    m_pBuffer->AddReader(reader, 0);
    m_Thread = std::thread([this, reader] { Run(reader); });
    return ZQAPI_OK;
}

ZQAPI_RESULT CidCarrierSearch::Stop()
{
    if (m_pBuffer)
        m_pBuffer->SetKeepMode(false);
    if (!m_Thread.joinable())
        return ZQAPI_E_INVALID_ARG;
    m_Stop.exchange(true);
    m_Thread.join();
    m_State.store(0);
    return ZQAPI_OK;
}

int CidCarrierSearch::Progress(int counter) noexcept
{
    const long long percent = 1 + static_cast<long long>(counter) * 100 / kSearchSamples;
    return static_cast<int>(std::min(percent, 100LL));
}

bool CidCarrierSearch::GetSignal(int id, CidFoundSignal& signal)
{
    std::lock_guard<std::mutex> lock(m_SignalsLock);
    auto it = m_Signals.find(id);
    if (it == m_Signals.end())
        return false;
    signal = it->second;
    return true;
}

std::map<int, CidFoundSignal> CidCarrierSearch::Signals()
{
    std::lock_guard<std::mutex> lock(m_SignalsLock);
    return m_Signals;
}

void CidCarrierSearch::ClearTables()
{
    m_Hits.assign(static_cast<std::size_t>(kCidCodeChips) * kCidCodeChips, 0);
    m_Ages.assign(static_cast<std::size_t>(kCidCodeChips) * kCidCodeChips, 0);
    std::lock_guard<std::mutex> lock(m_SignalsLock);
    m_Signals.clear();
}

void CidCarrierSearch::CheckPeak(float x, int b, int l, int k, int counter, float floor)
{
    if (m_Hits.empty())
        ClearTables();
    const std::size_t cell = static_cast<std::size_t>(l) * kCidCodeChips + static_cast<std::size_t>(b);
    std::uint8_t& hits = m_Hits[cell];
    std::uint8_t& age = m_Ages[cell];
    if (age != 0 && ++age > 24)
        age = hits = 0;
    if (!(x > DetectCidFreqPeaks::kMinPeak) || (floor > 0.0f && !(double{x} * x > kPeakToFloor * floor)))
        return;
    if (hits < 255)
        ++hits;
    if (age == 0)
        age = 1;
    if (hits < 3)
        return;
    const double f = CidSearchBinToHz(b);
    // Asked for: counter - 32776 + k. The window of the result that brought the counter here
    // starts at filtered sample counter + k; the filter's 20-sample delay and the chip centre put
    // the code's start 1 sample before that, one period back, so that the demodulator's on-time
    // sample (sub-chip phase 1) falls on each chip. 32776 back starts the demodulator 7 samples
    // early, about a chip off the code, and it never despreads the signal: 32769 back is used.
    const std::int64_t position = std::int64_t{counter} - 32769 + k;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_SignalsLock);
        for (const auto& [entryId, s] : m_Signals) {
            if (std::fabs(s.m_FrequencyHz - f) <= 55.0 && std::abs(l - s.m_ChipPhase) < 5) {
                if (s.m_FrequencyHz == f)
                    return;
                id = entryId;
            }
        }
    }
    int running = 0;
    if (m_pRunning && m_pRunning->FindRunning(f, l, position, running))
        id = running;
    if (id == 0) {
        std::lock_guard<std::mutex> lock(m_SignalsLock);
        id = m_Signals.empty() ? 1 : m_Signals.rbegin()->first + 1;
        CidFoundSignal s;
        s.m_FrequencyHz = f;
        s.m_ChipPhase = l;
        s.m_SamplePosition = position;
        s.m_DetectionTime = counter / 1792000.0;
        m_Signals[id] = s;
    }
    m_pQueue->Push(std::make_shared<ZqCidAcqNewSignal>(id, f));
}

void CidCarrierSearch::Run(int reader)
{
    using namespace std::chrono_literals;
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 1);  // below normal; the detectors run at normal priority
    m_pQueue->Push(std::make_shared<ZqCidAcqStateUpdate>(1));
    m_Counter.store(0);

    std::vector<std::vector<float>> vectors(kDetectors, std::vector<float>(static_cast<std::size_t>(2 * kBatch * m_Batches)));
    std::vector<std::unique_ptr<DetectCidFreqPeaks>> detectors;
    for (int k = 0; k < kDetectors; ++k) {
        detectors.push_back(std::make_unique<DetectCidFreqPeaks>());
        detectors.back()->SetAbortFlag(&m_Stop);
        detectors.back()->Init(CidInterleavedCode(), kCidCodeChips, true);
    }
    ClearTables();
    FloatDelayLine filterI, filterQ;
    filterI.Init(kCidFilterTaps, CidChannelTaps());
    filterQ.Init(kCidFilterTaps, CidChannelTaps());

    int phase = 0;
    int fill = 0;  // complex samples in each vector
    int batch = 0;  // the next batch to detect
    int chipPhase = 0;
    const float* chunk = nullptr;
    int usable = 0;  // floats of the chunk in whole groups of eight samples
    int used = 0;
    while (!m_Stop.load()) {
        std::this_thread::yield();
        if (phase == 0) {
            if (usable - used < 16) {
                if (used > 0 && reader >= 0)
                    m_pBuffer->Advance(reader, used);
                used = usable = 0;
                int count = 0;
                if (reader < 0 || m_pBuffer->GetReadPointer(reader, count, chunk) >= ZQAPI_E_ATTACHED)
                    count = 0;
                usable = count / 16 * 16;
                if (usable == 0) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
            }
            while (used + 16 <= usable && fill < kBatch * m_Batches) {
                for (int k = 0; k < kDetectors; ++k) {
                    filterI.Push(chunk[used + 2 * k]);
                    filterQ.Push(chunk[used + 2 * k + 1]);
                    float* v = vectors[static_cast<std::size_t>(k)].data() + 2 * static_cast<std::size_t>(fill);
                    v[0] = filterI.Output();
                    v[1] = filterQ.Output();
                }
                used += 16;
                ++fill;
            }
            if (fill == kBatch * m_Batches) {
                // Every sample the search needs is taken: the buffer owes it nothing more.
                m_pBuffer->Advance(reader, used);
                m_pBuffer->RemoveReader(reader);
                reader = -1;
                used = usable = 0;
                phase = 1;
            }
        } else if (phase == 1) {
            const std::size_t at = 2 * static_cast<std::size_t>(kBatch) * static_cast<std::size_t>(batch);
            for (int k = 0; k < kDetectors; ++k)
                detectors[static_cast<std::size_t>(k)]->Submit(vectors[static_cast<std::size_t>(k)].data() + at, kBatch);
            const std::vector<DetectCidFreqPeaks::Peak>* results[kDetectors];
            int count = kBatch;
            for (int k = 0; k < kDetectors; ++k) {
                int c = 0;
                results[k] = &detectors[static_cast<std::size_t>(k)]->Collect(c);
                count = std::min(count, c);
            }
            for (int j = 0; j < count && !m_Stop.load(); ++j) {
                DetectCidFreqPeaks::Peak best = (*results[0])[static_cast<std::size_t>(j)];
                int bestK = 0;
                if (!(best.m_Magnitude > 0.0f))
                    best = DetectCidFreqPeaks::Peak{};
                for (int k = 1; k < kDetectors; ++k) {
                    const auto& p = (*results[k])[static_cast<std::size_t>(j)];
                    if (p.m_Magnitude > best.m_Magnitude) {
                        best = p;
                        bestK = k;
                    }
                }
                const int counter = m_Counter.fetch_add(8) + 8;
                const float floor = best.m_Magnitude > DetectCidFreqPeaks::kMinPeak
                                        ? detectors[static_cast<std::size_t>(bestK)]->WindowPower(j)
                                        : 0.0f;
                CheckPeak(best.m_Magnitude, best.m_Bin, chipPhase, bestK, counter, floor);
                chipPhase = (chipPhase + 1) % kCidCodeChips;
            }
            ++batch;
            if (m_Stop.load())
                break;
            // The batches run out exactly when the count passes the end (SearchBatches).
            if (m_Counter.load() + 32768 > kSearchSamples || batch == m_Batches) {
                m_State.store(2);
                phase = 2;
                // Complete: nothing reads from the reset on any more, so the buffer recycles what
                // every demodulator has passed instead of growing until it starves them.
                m_pBuffer->SetKeepMode(false);
                m_pQueue->Push(std::make_shared<ZqCidAcqStateUpdate>(2));
            }
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    if (reader >= 0)
        m_pBuffer->RemoveReader(reader);
    m_Counter.store(0);
    for (auto& d : detectors)
        d->Stop();
}

}  // namespace Zqapi
