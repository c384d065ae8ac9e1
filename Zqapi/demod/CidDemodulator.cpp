/*
 * Runs one demodulator on its own thread as a state machine: samples read from the shared buffer
 * are gathered, used for a frequency estimate or a timing search, and then tracked one code period
 * per step. Pull moves a cursor over buffer chunks or over the gathered copy, and TrackStep turns
 * the despread periods into bits whose frame handling returns the next state. Timing and frequency
 * corrections found in one step act on the samples and mixing of the next. Measured values reach
 * other threads through atomics, while the spectrum and the carrier log have a lock each. The
 * reader must be registered before the thread starts and may be released only by the worker or
 * after it was joined.
 */
#include "Zqapi/demod/CidDemodulator.h"

#include "Zqapi/demod/CidSampleBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Zqapi {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
// 5120 interleaved complex samples. They are copied in one piece, so a spectrum waits until the
// current chunk still holds that many.
constexpr int kSpectrumFloats = 10240;
// Floats to consume between two published spectra, that is 20480 complex samples.
constexpr int kSpectrumReload = 40960;

}  // namespace

// The tracking buffers get their full size here, so that the steps can copy and filter into them
// without resizing.
CidDemodulator::CidDemodulator(int id, ZqCidEventQueue* queue, CidSampleBuffer* buffer)
    : m_Id(id), m_pQueue(queue), m_pBuffer(buffer), m_Frames(id, queue)
{
    m_FilterI.Init(kCidFilterTaps, CidChannelTaps());
    m_FilterQ.Init(kCidFilterTaps, CidChannelTaps());
    // 21 trial corrections from -10 to 10 Hz in steps of 1 Hz, added to the current frequency by
    // SearchFrequency.
    for (int g = -10; g <= 10; ++g)
        m_Grid.push_back(g);
    // The local oscillator of every grid frequency over three periods of chips, starting at phase 0
    // for every step: the same values each step, so computed once.
    m_LoSin.resize(m_Grid.size());
    m_LoCos.resize(m_Grid.size());
    for (std::size_t g = 0; g < m_Grid.size(); ++g) {
        // The zero entry keeps empty tables. SearchFrequency must therefore treat it apart and sum
        // the chips unmixed.
        if (m_Grid[g] == 0.0)
            continue;
        // The oscillator runs at the chip rate, not the sample rate, because the tables are
        // applied to despread chips.
        CidNco lo(kCidChipRate);
        const double step = lo.Step(m_Grid[g]);
        m_LoSin[g].resize(3 * kCidCodeChips);
        m_LoCos[g].resize(3 * kCidCodeChips);
        for (int k = 0; k < 3 * kCidCodeChips; ++k) {
            // Mixing (1, 0) gives (sin, cos) of the oscillator's angle.
            float s = 0.0f, c = 0.0f;
            lo.MixStep(1.0f, 0.0f, step, s, c);
            m_LoSin[g][static_cast<std::size_t>(k)] = s;
            m_LoCos[g][static_cast<std::size_t>(k)] = c;
        }
    }
    for (auto& p : m_Periods)
        p.assign(kCidPeriodFloats, 0.0f);
    m_Assembly.assign(kCidPeriodFloats, 0.0f);
    for (auto* v : {&m_FilteredI, &m_FilteredQ})
        for (auto& slot : *v)
            slot.assign(3 * kCidCodeChips, 0.0f);
    // Room for the filter history in front of a period, so that the window of the period's first
    // sample lies in the same array.
    m_PlanarI.assign(kCidFilterTaps - 1 + kCidPeriodSamples, 0.0f);
    m_PlanarQ.assign(kCidFilterTaps - 1 + kCidPeriodSamples, 0.0f);
    m_OnFirst.assign(3 * kCidCodeChips, 0.0f);
    m_OnSecond.assign(3 * kCidCodeChips, 0.0f);
    m_CodedA.assign(3 * kCidCodeChips, 0.0f);
    m_CodedB.assign(3 * kCidCodeChips, 0.0f);
    for (auto* v : {&m_EarlyFirst, &m_EarlySecond, &m_LateFirst, &m_LateSecond})
        v->assign(kCidCodeChips, 0.0f);
    m_SpectrumAcc.assign(512, 0.0f);
    m_SpectrumIn.assign(kSpectrumFloats, 0.0f);
    m_SpectrumComputed.assign(512, 0.0f);
    m_SpectrumPublished.assign(512, 0.0f);
}

CidDemodulator::~CidDemodulator()
{
    StopThread();
}

// Folds the internal states into four public values. States 1 to 4 read as 0 and an unknown state
// reads as 3, like state 0.
int CidDemodulator::PublicState(int state) noexcept
{
    switch (state) {
    case 0:
        return 3;
    case 1:
    case 2:
    case 3:
    case 4:
        return 0;
    case 5:
    case 6:
        return 1;
    case 7:
        return 2;
    default:
        return 3;
    }
}

// Takes no lock. Each value is whole in itself, but values loaded while the worker stores new ones
// may belong to different steps.
CidSignalInfo CidDemodulator::GetInfo() const noexcept
{
    CidSignalInfo info;
    info.m_State = PublicState(m_State.load());
    info.m_FrequencyOffset = m_FrequencyHz.load();
    info.m_ChipRate = kCidChipRate;
    info.m_Drift = m_Drift.load();
    info.m_LnbStatus = m_LnbStatus.load();
    info.m_Snr = m_Snr.load();
    info.m_LinkMargin = m_LinkMargin.load();
    return info;
}

// Returns false and leaves `out` untouched until the first spectrum is published. While the copy
// is made the worker skips publishing instead of waiting.
bool CidDemodulator::CopySpectrum(std::vector<float>& out)
{
    std::lock_guard<std::mutex> lock(m_SpectrumLock);
    if (!m_SpectrumPublishedFlag)
        return false;
    out = m_SpectrumPublished;
    return true;
}

// The entry is copied out under the lock, since the worker may erase it from the log right
// afterwards.
bool CidDemodulator::FindLogEntry(int period, LogEntry& entry)
{
    std::lock_guard<XpCritSecLock> lock(m_LogLock);
    auto it = m_Log.find(period);
    if (it == m_Log.end())
        return false;
    entry = it->second;
    return true;
}

// Called once per tracking step with the timing correction in complex samples. m_Offset stays
// between 0 and kCidPeriodSamples, both included, and crossing either end moves m_Period by one.
void CidDemodulator::UpdateCarrierLog(int c, double hz)
{
    if (c != 0) {
        m_Offset += c;
        if (m_Offset > kCidPeriodSamples) {
            ++m_Period;
            m_Offset = 0;
        } else if (m_Offset < 0) {
            --m_Period;
            m_Offset = kCidPeriodSamples;
        }
    }
    std::lock_guard<XpCritSecLock> lock(m_LogLock);
    // emplace keeps an entry that already exists. If the offset wrapped below zero, the period
    // number is one that was logged the step before, and that earlier entry stays.
    m_Log.emplace(m_Period, LogEntry{m_Offset, hz});
    // The map is ordered by period, so the lowest period numbers go first once the limit is
    // passed.
    while (m_Log.size() > static_cast<std::size_t>(kLogLimit))
        m_Log.erase(m_Log.begin());
    ++m_Period;
}

// ---- thread ------------------------------------------------------------------------------------

ZQAPI_RESULT CidDemodulator::StartThread(std::int64_t x, double hz)
{
    // While a thread exists a further call changes nothing and reports success, whatever its
    // arguments.
    if (m_Thread.joinable())
        return ZQAPI_OK;
    if (!m_pBuffer || x < 0)
        return ZQAPI_E_INVALID_ARG;
    // The caller counts complex samples and the buffer counts floats, two for each sample.
    std::int64_t position = 2 * x;
    const ZQAPI_RESULT r = m_pBuffer->AddReaderAbsolute(m_ReaderId, position, kCidPeriodFloats);
    if (r != ZQAPI_OK)
        return r;
    // Gaps up to the start position are taken as seen, so that only later ones make the
    // demodulator start over.
    m_GapSeen = position;
    // The caller's position is trusted as a period start, which sends the first gathered block to
    // CoarseEstimate instead of AcquireTiming.
    m_TimingKnown = true;
    m_SkipFloats = 0;
    x = position / 2;
    // Period and offset follow from the position as it stands after the reader was added. With
    // 32768 samples per period, x = 100000 gives period 3 and offset 1696.
    m_Period = static_cast<int>(x / kCidPeriodSamples);
    m_Offset = static_cast<int>(x % kCidPeriodSamples);
    m_FrequencyHz.store(hz);
    m_Cursor = Cursor{};
    m_State.store(kStarting);
    m_Stop.exchange(false);
    // Everything the worker reads without a lock must be set before this line; creating the thread
    // makes those writes visible to it.
    m_Thread = std::thread([this] { Run(); });
    return ZQAPI_OK;
}

ZQAPI_RESULT CidDemodulator::StopThread()
{
    if (!m_Thread.joinable())
        return ZQAPI_E_INVALID_ARG;
    m_Stop.exchange(true);
    m_Thread.join();
    // Only after the join: until then the worker may still read through the chunk pointer or the
    // gathered copy.
    ReleaseReader();
    return ZQAPI_OK;
}

// Can run twice, first in the worker when it gives up and again in StopThread, because the reader
// id is -1 after the first time.
void CidDemodulator::ReleaseReader()
{
    if (m_ReaderId >= 0)
        m_pBuffer->RemoveReader(m_ReaderId);
    m_ReaderId = -1;
    // The cursor may point into the buffer's chunk or into m_Gather, and neither is valid for it
    // after this method.
    m_Cursor = Cursor{};
    m_Gather.clear();
    m_Gather.shrink_to_fit();
}

// Does one state's work per turn and looks at the stop flag in between. The usual path goes from
// gathering to estimating to the tracking states, and a gap or a loss leads back to gathering.
void CidDemodulator::Run()
{
    using namespace std::chrono_literals;
    // The result can be ignored, as Pull asks again whenever the cursor is empty.
    Refill();
    while (!m_Stop.load()) {
        const int state = m_State.load();
        switch (state) {
        // No step in this loop leaves the idle state; the thread just sleeps until StopThread sets
        // the flag.
        case kIdle:
            std::this_thread::sleep_for(20ms);
            break;
        case kStarting:
            m_State.store(kGathering);
            break;
        case kGathering:
            if (Pull()) {
                FeedSpectrum();
                Gather();
            }
            break;
        case kEstimating:
            // Timing is known from the caller's position or from an earlier search. It is unknown
            // after a gap, and then the period start must be found before tracking makes sense.
            if (m_TimingKnown)
                CoarseEstimate();
            else
                AcquireTiming();
            break;
        default: {
            // False also when Refill started over at a gap. Leaving the turn here keeps the state
            // set by StartOver from being overwritten below.
            if (!Pull())
                break;
            FeedSpectrum();
            bool lost = false;
            int bit = 0;
            // False means that the samples do not yet fill the window; the part already copied is
            // kept for the next turn.
            if (!TrackStep(lost, bit))
                break;
            if (lost) {
                m_Tracker.Reset();
                m_PreviousDecision = true;
                m_Frames.Reset();
                m_GatherCount = 0;
                CountLoss();
                break;
            }
            // The frame decoder picks the next tracking state from the bit and the state in which
            // the bit was received.
            m_State.store(m_Frames.PushBit(bit, state));
            break;
        }
        }
    }
    m_State.store(kStopped);
}

// The first three losses return to gathering; the fourth releases the reader and goes idle.
void CidDemodulator::CountLoss()
{
    if (++m_Losses >= 4) {
        // Given up: the reader goes, so that the buffer can recycle what this demodulator will
        // never read and the other readers go on.
        ReleaseReader();
        m_State.store(kIdle);
    } else {
        m_State.store(kGathering);
    }
}

// Moves the reader past the chunk that was used and takes the next one. Returns true only when the
// cursor holds samples that follow on without a gap.
bool CidDemodulator::Refill()
{
    using namespace std::chrono_literals;
    if (m_Cursor.m_OnGather) {
        m_Cursor.m_OnGather = false;
        m_Gather.clear();
        m_Gather.shrink_to_fit();
    }
    // The reader moves on only now, not while the chunk is consumed, so the samples behind the
    // cursor stay available for a step back in Pull.
    if (m_Cursor.m_Advance > 0)
        m_pBuffer->Advance(m_ReaderId, m_Cursor.m_Advance);
    m_Cursor.m_Advance = 0;
    m_Cursor.m_Remaining = 0;
    int count = 0;
    const float* p = nullptr;
    if (m_pBuffer->GetReadPointer(m_ReaderId, count, p) != ZQAPI_OK || count <= 0) {
        // Nothing to read yet. The short sleep keeps the loop from spinning and still lets it
        // notice a stop soon.
        std::this_thread::sleep_for(10ms);
        return false;
    }
    m_Cursor.m_Ptr = p;
    m_Cursor.m_Remaining = count;
    m_Cursor.m_Advance = count;
    if (CrossedGap()) {
        // The new chunk stays in the cursor, so gathering begins with its samples.
        StartOver();
        return false;  // no step this turn: the state has changed under it
    }
    return true;
}

bool CidDemodulator::CrossedGap()
{
    const std::int64_t at = m_pBuffer->ReaderPosition(m_ReaderId);
    bool crossed = false;
    std::int64_t gap = 0;
    // Walks past every gap up to the reader's position, so several gaps crossed at once cause one
    // restart. A gap further ahead stays for a later call.
    while (m_pBuffer->NextGap(m_GapSeen, gap) && gap <= at) {
        m_GapSeen = gap;
        crossed = true;
    }
    return crossed;
}

// Forgets what depends on an unbroken stream: window, filter history, timing, decisions and
// partial statistics. The frequency is kept, because AcquireTiming mixes with it, and the restart
// does not count as a loss.
void CidDemodulator::StartOver()
{
    m_Tracker.Reset();
    m_LockCheck = CidLockCheck{};
    m_PreviousDecision = true;
    m_Frames.Reset();
    m_GatherCount = 0;
    m_Primed = false;
    m_PrimeCount = 0;
    m_AssemblyCount = 0;
    m_PendingTiming = 0;
    m_SkipFloats = 0;
    ClearFilters();
    m_StatSteps = 0;
    m_CorrectionSum = m_MagnitudeSum = 0.0;
    m_TimingKnown = false;
    ++m_Resyncs;
    m_State.store(kGathering);
}

// Applies the timing changes still due and returns true only with samples left in the cursor. The
// corrections count complex samples, the cursor floats, hence the factors of two.
bool CidDemodulator::Pull()
{
    if (m_PendingTiming < 0) {
        // Read again what was just read, as far as the current chunk reaches back.
        const int size = m_Cursor.m_OnGather ? kGatherFloats : m_Cursor.m_Advance;
        // Limited to what the cursor has already passed. A correction of -3 asks for 6 floats, but
        // with 996 of 1000 floats remaining only 4 can be read again.
        const int back = std::min(-2 * m_PendingTiming, size - m_Cursor.m_Remaining);
        m_Cursor.m_Ptr -= back;
        m_Cursor.m_Remaining += back;
        m_PendingTiming = 0;
    }
    // Comes after the step back on purpose: a fully read chunk can still give samples back, but
    // not once Refill has moved on.
    if (m_Cursor.m_Remaining == 0 && !Refill())
        return false;
    // The distance to the period start found by AcquireTiming. It can be longer than a chunk, so
    // what is left of it is carried into the next calls.
    if (m_SkipFloats > 0) {
        // Across as many chunks as it takes.
        const int skip = std::min(m_SkipFloats, m_Cursor.m_Remaining);
        m_Cursor.m_Ptr += skip;
        m_Cursor.m_Remaining -= skip;
        m_SkipFloats -= skip;
        if (m_Cursor.m_Remaining == 0)
            return false;
    }
    if (m_PendingTiming > 0) {
        const int skip = std::min(2 * m_PendingTiming, m_Cursor.m_Remaining);
        m_Cursor.m_Ptr += skip;
        m_Cursor.m_Remaining -= skip;
        m_PendingTiming = 0;
        if (m_Cursor.m_Remaining == 0)
            return false;
    }
    return true;
}

void CidDemodulator::FeedSpectrum()
{
    // Consumption is inferred from the remaining count. A fall from 50000 to 40000 means 10000
    // floats; a rise from 3000 to 50000 means a new chunk, and the old 3000 count as used.
    const int remaining = m_Cursor.m_Remaining;
    const int consumed =
        remaining > m_SpectrumPrevRemaining ? m_SpectrumPrevRemaining : m_SpectrumPrevRemaining - remaining;
    m_SpectrumPrevRemaining = remaining;
    m_SpectrumCountdown -= consumed;
    if (m_SpectrumCountdown > 0 || remaining < kSpectrumFloats)
        return;
    // A spectrum that was computed but could not be published is still waiting here, and then only
    // the publishing is tried again.
    if (!m_SpectrumReady) {
        if (m_SpectrumFft.Size() == 0 && m_SpectrumFft.Init(512, 0) != ZQAPI_OK)
            return;
        std::copy(m_Cursor.m_Ptr, m_Cursor.m_Ptr + kSpectrumFloats, m_SpectrumIn.begin());
        CidComputeSpectrum(m_SpectrumIn.data(), m_SpectrumFft, m_SpectrumAcc.data(), m_SpectrumComputed.data());
        m_SpectrumReady = true;
    }
    // The worker must not wait for a caller that is copying the spectrum, or tracking would fall
    // behind.
    std::unique_lock<std::mutex> lock(m_SpectrumLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_SpectrumPublished = m_SpectrumComputed;
    m_SpectrumPublishedFlag = true;
    // Reloaded only after publishing, so a failed attempt is repeated on a following turn.
    m_SpectrumCountdown = kSpectrumReload;
    m_SpectrumReady = false;
}

void CidDemodulator::Gather()
{
    if (m_GatherCount == 0)
        m_Gather.resize(kGatherFloats);
    const int n = std::min(m_Cursor.m_Remaining, kGatherFloats - m_GatherCount);
    std::memmove(m_Gather.data() + m_GatherCount, m_Cursor.m_Ptr, static_cast<std::size_t>(n) * sizeof(float));
    m_Cursor.m_Ptr += n;
    m_Cursor.m_Remaining -= n;
    m_GatherCount += n;
    if (m_GatherCount < kGatherFloats)
        return;
    // Only the gathered part of the chunk may be skipped by the next Refill. If 400 of 1000 floats
    // completed the block, the advance becomes 400 and the other 600 are delivered again.
    if (!m_Cursor.m_OnGather)
        m_Cursor.m_Advance -= m_Cursor.m_Remaining;
    // The estimate and the first tracking steps work on the gathered copy, so no samples are lost
    // to the estimation.
    m_Cursor.m_Ptr = m_Gather.data();
    m_Cursor.m_Remaining = kGatherFloats;
    m_Cursor.m_OnGather = true;
    m_State.store(kEstimating);
}

// ---- coarse frequency estimate -----------------------------------------------------------------

void CidDemodulator::CoarseEstimate()
{
    // For each gathered period the samples are mixed, filtered and sorted by sub-chip phase, and
    // the phase with the highest despread peak adds its magnitude spectrum to a sum. Magnitudes
    // are added because a data bit may turn the carrier's sign between periods and complex values
    // would cancel. The strongest bin of the sum corrects the frequency.
    constexpr int kSize = 65536;
    FftEngine fft;
    std::vector<float> acc(kSize, 0.0f);
    std::vector<float> best(kSize, 0.0f);
    std::array<std::vector<float>, 8> work;
    for (auto& w : work)
        w.assign(2 * kCidCodeChips, 0.0f);
    const double hz = m_FrequencyHz.load();
    // If the transform cannot be set up the frequency stays as it was, and tracking is tried with
    // it.
    if (fft.Init(kSize, 0) == ZQAPI_OK) {
        const float* code = CidPlainCode();
        const double step = m_Nco.Step(hz);
        for (int period = 0; period < 10; ++period) {
            if (m_Stop.load(std::memory_order_relaxed))
                return;  // the state stays: the thread ends
            const float* in = m_Gather.data() + static_cast<std::size_t>(period) * kCidPeriodFloats;
            for (int n = 0; n < kCidPeriodSamples; ++n) {
                float a = in[2 * n], b = in[2 * n + 1];
                if (hz != 0.0)
                    m_Nco.MixStep(in[2 * n], in[2 * n + 1], step, a, b);
                m_FilterI.Push(a);
                m_FilterQ.Push(b);
                // Splits the samples by sub-chip phase. Sample 19 goes to phase 3 as chip 2, which
                // is floats 4 and 5 of work[3].
                float* w = work[static_cast<std::size_t>(n & 7)].data() + 2 * (n >> 3);
                w[0] = m_FilterI.Output();
                w[1] = m_FilterQ.Output();
            }
            // Below any magnitude, so the first phase tried fills `best` even for silent input and
            // nothing is left over from the period before.
            float bestMagnitude = -1.0f;
            for (int k = 0; k < 8 && !m_Stop.load(std::memory_order_relaxed); ++k) {
                float* fin = fft.Input();
                const float* w = work[static_cast<std::size_t>(k)].data();
                for (int j = 0; j < kCidCodeChips; ++j) {
                    fin[2 * j] = code[j] * w[2 * j];
                    fin[2 * j + 1] = code[j] * w[2 * j + 1];
                }
                fft.Run();
                float magnitude = 0.0f;
                int bin = 0;
                CidFindPeakBin(fft.Output(), kSize, magnitude, bin);
                if (magnitude > bestMagnitude) {
                    bestMagnitude = magnitude;
                    const float* o = fft.Output();
                    for (int i = 0; i < kSize; ++i)
                        best[static_cast<std::size_t>(i)] = std::sqrt(o[2 * i] * o[2 * i] + o[2 * i + 1] * o[2 * i + 1]);
                }
            }
            for (int i = 0; i < kSize; ++i)
                acc[static_cast<std::size_t>(i)] += best[static_cast<std::size_t>(i)];
        }
        const int bin = static_cast<int>(std::max_element(acc.begin(), acc.end()) - acc.begin());
        // The bin is measured on samples already mixed with hz, so it is an offset from hz and not
        // a frequency of its own.
        m_FrequencyHz.store(hz + CidCoarseBinToHz(bin));
    }
    // Back to the first gathered sample, so that tracking runs over the same periods the estimate
    // used.
    m_Cursor.m_Ptr = m_Gather.data();
    m_Cursor.m_Remaining = kGatherFloats;
    m_Cursor.m_OnGather = true;
    m_GatherCount = 0;
    // The filters still hold the end of the gathered block, while tracking starts again at its
    // beginning.
    ClearFilters();
    m_State.store(kSearchingSync);
}

// ---- timing after a gap --------------------------------------------------------------------------

void CidDemodulator::AcquireTiming()
{
    // Correlates the gathered periods with the code at every lag and all eight sub-chip phases.
    // The powers are added over the periods, so a data bit's sign does not matter, and the
    // strongest cell gives the period start.
    constexpr int kN = kCidCodeChips;
    constexpr int kPeriods = kGatherFloats / kCidPeriodFloats;
    // A peak this many times the mean power over every phase and lag is the code; noise alone
    // stays below about three times the mean after ten periods.
    constexpr double kDetection = 6.0;
    bool ready = m_TimingFft.Size() == kN || m_TimingFft.Init(kN, 0) == ZQAPI_OK;
    // The code's spectrum is the same for every search, so it is computed at the first one and
    // kept.
    if (ready && m_CodeSpectrum.empty()) {
        const float* code = CidPlainCode();
        float* in = m_TimingFft.Input();
        for (int j = 0; j < kN; ++j) {
            in[2 * j] = code[j];
            in[2 * j + 1] = 0.0f;
        }
        m_TimingFft.Run();
        m_CodeSpectrum.assign(m_TimingFft.Output(), m_TimingFft.Output() + 2 * kN);
    }
    if (ready) {
        // Filtered and mixed as the tracking does, sample n to sub-chip phase n mod 8.
        std::vector<float> chips(static_cast<std::size_t>(8 * 2 * kN * kPeriods));
        const double hz = m_FrequencyHz.load();
        const double step = m_Nco.Step(hz);
        for (int n = 0; n < kGatherFloats / 2; ++n) {
            m_FilterI.Push(m_Gather[static_cast<std::size_t>(2 * n)]);
            m_FilterQ.Push(m_Gather[static_cast<std::size_t>(2 * n + 1)]);
            float a = m_FilterI.Output(), b = m_FilterQ.Output();
            if (hz != 0.0)
                m_Nco.MixStep(a, b, step, a, b);
            // Laid out by phase, then period, then chip, so that each transform below reads one
            // unbroken run of kN chips.
            float* w = chips.data() + static_cast<std::size_t>((n & 7) * 2 * kN * kPeriods + 2 * (n >> 3));
            w[0] = a;
            w[1] = b;
        }
        // One cell for each phase and lag: phase k with lag t is cell k * kN + t.
        std::vector<float> power(static_cast<std::size_t>(8 * kN), 0.0f);
        for (int k = 0; k < 8 && !m_Stop.load(std::memory_order_relaxed); ++k)
            for (int m = 0; m < kPeriods; ++m) {
                const float* w = chips.data() + static_cast<std::size_t>(k * 2 * kN * kPeriods + m * 2 * kN);
                std::copy(w, w + 2 * kN, m_TimingFft.Input());
                m_TimingFft.Run();
                // Times the code's conjugate spectrum, conjugated again: the forward transform
                // of that is the correlation's conjugate (times N), whose power is the same.
                const float* x = m_TimingFft.Output();
                float* in = m_TimingFft.Input();
                for (int i = 0; i < kN; ++i) {
                    const float xr = x[2 * i], xi = x[2 * i + 1];
                    const float cr = m_CodeSpectrum[static_cast<std::size_t>(2 * i)];
                    const float ci = m_CodeSpectrum[static_cast<std::size_t>(2 * i + 1)];
                    in[2 * i] = xr * cr + xi * ci;
                    in[2 * i + 1] = -(xi * cr - xr * ci);
                }
                m_TimingFft.Run();
                const float* r = m_TimingFft.Output();
                float* acc = power.data() + static_cast<std::size_t>(k * kN);
                for (int t = 0; t < kN; ++t)
                    acc[t] += r[2 * t] * r[2 * t] + r[2 * t + 1] * r[2 * t + 1];
            }
        const auto best = std::max_element(power.begin(), power.end());
        double mean = 0.0;
        for (float v : power)
            mean += v;
        mean /= static_cast<double>(power.size());
        // The test for a mean above zero matters for silent input, where a best of 0 would
        // otherwise pass 6 times a mean of 0.
        if (!m_Stop.load(std::memory_order_relaxed) && mean > 0.0 && *best >= kDetection * mean) {
            const int cell = static_cast<int>(best - power.begin());
            const int k = cell / kN, lag = cell % kN;
            // Chip 0's on-time sample is gathered sample 8 lag + k; the tracking takes sample 1
            // of each period (phase 1) as on time, so a period begins one sample before it.
            const int start = ((8 * lag + k - 1) % kCidPeriodSamples + kCidPeriodSamples) % kCidPeriodSamples;
            // With k = 3 and lag = 5, start is 42 and 84 floats are skipped. With both 0 the start
            // would be -1 and wraps to the last sample of a period, as a skip can only go forward.
            m_SkipFloats = 2 * start;
            m_TimingKnown = true;
            ++m_TimingFinds;
            // The gathered periods are whole, so the live samples that follow them begin where
            // the gathered ones did within a period.
            const std::int64_t live = m_pBuffer->ReaderPosition(m_ReaderId) + m_Cursor.m_Advance;
            // `live` adds the advance the reader has not been given yet, so it is the first float
            // after the gathered block. Halved it counts complex samples, and the period number
            // and offset follow from the new start.
            const std::int64_t first = live / 2 + start;
            m_Period = static_cast<int>(first / kCidPeriodSamples);
            m_Offset = static_cast<int>(first % kCidPeriodSamples);
        }
    }
    // The gathered samples are given up either way: gathering starts again on live samples.
    m_Cursor.m_Remaining = 0;
    // Keeps the dropped samples out of the next consumption count in FeedSpectrum.
    m_SpectrumPrevRemaining = 0;
    m_GatherCount = 0;
    ClearFilters();
    if (m_TimingKnown || m_Stop.load(std::memory_order_relaxed))
        m_State.store(kGathering);
    else
        CountLoss();  // ten periods without the code: the signal is lost as the tracking loses it
}

// ---- tracking ----------------------------------------------------------------------------------

bool CidDemodulator::TrackStep(bool& lost, int& bit)
{
    // Returns false until a step could be made. After that it returns true, with either `lost` set
    // or a valid bit.
    lost = false;
    // The first step needs three whole periods. They may arrive over many calls, and m_PrimeCount
    // says which period and which place in it comes next.
    if (!m_Primed) {
        while (m_PrimeCount < 3 * kCidPeriodFloats && m_Cursor.m_Remaining > 0) {
            const int period = m_PrimeCount / kCidPeriodFloats;
            const int at = m_PrimeCount % kCidPeriodFloats;
            const int n = std::min(m_Cursor.m_Remaining, kCidPeriodFloats - at);
            std::copy(m_Cursor.m_Ptr, m_Cursor.m_Ptr + n, m_Periods[static_cast<std::size_t>(period)].begin() + at);
            m_Cursor.m_Ptr += n;
            m_Cursor.m_Remaining -= n;
            m_PrimeCount += n;
        }
        if (m_PrimeCount < 3 * kCidPeriodFloats)
            return false;
        m_Primed = true;
        m_FilteredValid = false;
    } else {
        // Once primed, a single new period completes the window, so each period of samples gives
        // one step.
        const int n = std::min(m_Cursor.m_Remaining, kCidPeriodFloats - m_AssemblyCount);
        std::copy(m_Cursor.m_Ptr, m_Cursor.m_Ptr + n, m_Assembly.begin() + m_AssemblyCount);
        m_Cursor.m_Ptr += n;
        m_Cursor.m_Remaining -= n;
        m_AssemblyCount += n;
        if (m_AssemblyCount < kCidPeriodFloats)
            return false;
        ShiftPeriods();
    }
    // Despite its name this is the live tracking step; false from it means that the lock was lost.
    return TrackStepForTest(bit) ? (lost = false, true) : (lost = true, true);
}

// Moves the window on by one period by swapping buffers, without copying samples. From A, B, C
// with D assembled it becomes B, C, D, and A's storage takes the next period. The flag tells
// ExtractChips that its filtered outputs can move along.
void CidDemodulator::ShiftPeriods() noexcept
{
    std::swap(m_Periods[0], m_Periods[1]);
    std::swap(m_Periods[1], m_Periods[2]);
    std::swap(m_Periods[2], m_Assembly);
    m_AssemblyCount = 0;
    m_PeriodsShifted = true;
}

void CidDemodulator::PushPeriodForTest(const float* floats)
{
    std::copy(floats, floats + kCidPeriodFloats, m_Assembly.begin());
    ShiftPeriods();
}

std::vector<float> CidDemodulator::ChipsForTest() const
{
    std::vector<float> out;
    for (const auto* v : {&m_OnFirst, &m_OnSecond, &m_EarlyFirst, &m_EarlySecond, &m_LateFirst, &m_LateSecond})
        out.insert(out.end(), v->begin(), v->end());
    return out;
}

// Replaces the whole window, so filtered outputs kept from earlier periods must not be reused.
void CidDemodulator::LoadWindowForTest(const float* floats, double hz)
{
    for (int i = 0; i < 3; ++i)
        std::copy(floats + i * kCidPeriodFloats, floats + (i + 1) * kCidPeriodFloats, m_Periods[static_cast<std::size_t>(i)].begin());
    m_Primed = true;
    m_FilteredValid = false;
    m_FrequencyHz.store(hz);
}

// The timing error comes from the middle period's early and late chips, the bit from the phase of
// its on-time chips and of the three periods combined. SearchFrequency must run before the lock
// check and the decision, since it sets the sums they read.
bool CidDemodulator::TrackStepForTest(int& bit)
{
    ExtractChips();
    const float* code = CidPlainCode();
    const double ex = DotProductF32(code, kCidCodeChips, m_EarlyFirst.data());
    const double ey = DotProductF32(code, kCidCodeChips, m_EarlySecond.data());
    const double lx = DotProductF32(code, kCidCodeChips, m_LateFirst.data());
    const double ly = DotProductF32(code, kCidCodeChips, m_LateSecond.data());
    // The lengths of the early and late correlations are compared, so the carrier's phase has no
    // part in the timing error.
    const int c = CidTimingCorrection(CidTimingError(std::hypot(ex, ey), std::hypot(lx, ly)));
    // Carried out by the next Pull, which steps back for a negative value and skips ahead for a
    // positive one.
    m_PendingTiming += c;
    m_TotalTiming += c;
    SearchFrequency();
    UpdateCarrierLog(m_PendingTiming, m_FrequencyHz.load());
    const double middle = std::hypot(m_MiddleX, m_MiddleY);
    // On a loss the tracker, the statistics and the previous decision are left alone, but the
    // timing and frequency corrections above have already been stored.
    if (m_LockCheck.Lost(middle))
        return false;
    const double a = std::atan2(m_CombinedY, m_CombinedX) * kRadToDeg;
    const double negated = std::atan2(-m_CombinedY, -m_CombinedX) * kRadToDeg;
    const bool d = m_Tracker.Decide(a, std::atan2(m_MiddleY, m_MiddleX) * kRadToDeg, negated);
    Statistics(middle);
    // The bit lies in the change between decisions, so a carrier phase that is off by half a turn
    // gives the same bits. After a previous true, the decisions true, false, false, true give 0,
    // 1, 0, 1.
    bit = (d != m_PreviousDecision) ? 1 : 0;
    m_PreviousDecision = d;
    return true;
}

// Filters one period into early, on-time and late chips. The history must be the samples directly
// before the period, or its first outputs would be wrong.
void CidDemodulator::FilterPeriod(int slot, const float* historyI, const float* historyQ)
{
    constexpr int kHistory = kCidFilterTaps - 1;
    const float* in = m_Periods[static_cast<std::size_t>(slot)].data();
    std::copy(historyI, historyI + kHistory, m_PlanarI.begin());
    std::copy(historyQ, historyQ + kHistory, m_PlanarQ.begin());
    float* i = m_PlanarI.data() + kHistory;
    float* q = m_PlanarQ.data() + kHistory;
    for (int n = 0; n < kCidPeriodSamples; ++n) {
        i[n] = in[2 * n];
        q[n] = in[2 * n + 1];
    }
    // The output at sample n is the window of the 41 values that end with it.
    float* outI = m_FilteredI[static_cast<std::size_t>(slot)].data();
    float* outQ = m_FilteredQ[static_cast<std::size_t>(slot)].data();
    // Only three of the eight sub-chip phases are needed, so only those outputs are computed.
    // Output k of a phase belongs to sample kCidSamplesPerChip * k + phase.
    for (int phase = 0; phase < 3; ++phase) {
        CidFirDecimate(m_PlanarI.data() + phase, kCidCodeChips, kCidSamplesPerChip, CidChannelTaps(), kCidFilterTaps,
                       outI + phase * kCidCodeChips);
        CidFirDecimate(m_PlanarQ.data() + phase, kCidCodeChips, kCidSamplesPerChip, CidChannelTaps(), kCidFilterTaps,
                       outQ + phase * kCidCodeChips);
    }
}

void CidDemodulator::ClearFilters() noexcept
{
    m_FilterI.Clear();
    m_FilterQ.Clear();
    // Outputs filtered with the old history may not be carried into the next window.
    m_FilteredValid = false;
}

void CidDemodulator::ExtractChips()
{
    // The three periods are one stream through the filters, which go on from the step before
    // with the first period's samples (the window moves on by a period per step): the filters
    // hold the history before the first period, and each period's tail is the next one's.
    constexpr int kHistory = kCidFilterTaps - 1;
    // Copies the last `count` complex samples of a period, split into the two channels and oldest
    // first.
    const auto tail = [this](int slot, float* i, float* q, int count) {
        const float* p = m_Periods[static_cast<std::size_t>(slot)].data() + kCidPeriodFloats - 2 * count;
        for (int k = 0; k < count; ++k) {
            i[k] = p[2 * k];
            q[k] = p[2 * k + 1];
        }
    };
    float historyI[kCidFilterTaps], historyQ[kCidFilterTaps];
    // Reuse needs outputs from the step before and a window that has moved since; otherwise all
    // three periods are filtered afresh.
    const bool filteredMoved = m_FilteredValid && m_PeriodsShifted;
    if (filteredMoved) {
        // The outputs of the old middle and last periods become the first and middle ones. Slot 2
        // then holds stale values until FilterPeriod overwrites them.
        std::rotate(m_FilteredI.begin(), m_FilteredI.begin() + 1, m_FilteredI.end());
        std::rotate(m_FilteredQ.begin(), m_FilteredQ.begin() + 1, m_FilteredQ.end());
        tail(1, historyI, historyQ, kHistory);
        FilterPeriod(2, historyI, historyQ);
    } else {
        m_FilterI.SaveWindow(historyI);
        m_FilterQ.SaveWindow(historyQ);
        // A saved window has one value more than the history needs; the + 1 leaves out the oldest.
        FilterPeriod(0, historyI + 1, historyQ + 1);
        for (int slot = 1; slot < 3; ++slot) {
            tail(slot - 1, historyI, historyQ, kHistory);
            FilterPeriod(slot, historyI, historyQ);
        }
    }
    m_FilteredValid = true;
    m_PeriodsShifted = false;
    // The next step goes on from here: the filters as if the first period had been pushed.
    tail(0, historyI, historyQ, kCidFilterTaps);
    m_FilterI.RestoreWindow(historyI);
    m_FilterQ.RestoreWindow(historyQ);

    // The oscillator turns on every sample; the on-time (sub-chip phase 1) chips of the three
    // periods and the early (0) and late (2) ones of the middle period are mixed with it. With
    // the frequency of the step before, the window moved on by a period and the oscillator going
    // on from where that step left it, the first two periods' on-time chips are those the step
    // before mixed for its last two, from the same filter outputs and phases.
    const double hz = m_FrequencyHz.load();
    const double step = m_Nco.Step(hz);
    const auto mixPeriod = [this, step](int i, bool onTime, bool earlyLate) {
        CidNco::ChipOutputs out;
        if (earlyLate) {
            out.m_First[0] = m_EarlyFirst.data(), out.m_Second[0] = m_EarlySecond.data();
            out.m_First[2] = m_LateFirst.data(), out.m_Second[2] = m_LateSecond.data();
        }
        if (onTime)
            out.m_First[1] = m_OnFirst.data() + i * kCidCodeChips, out.m_Second[1] = m_OnSecond.data() + i * kCidCodeChips;
        m_Nco.MixChips(m_FilteredI[static_cast<std::size_t>(i)].data(), m_FilteredQ[static_cast<std::size_t>(i)].data(),
                       kCidCodeChips, step, out);
    };
    if (hz == 0.0) {
        for (int i = 0; i < 3; ++i) {
            const float* fi = m_FilteredI[static_cast<std::size_t>(i)].data();
            const float* fq = m_FilteredQ[static_cast<std::size_t>(i)].data();
            std::copy(fi + kCidCodeChips, fi + 2 * kCidCodeChips, m_OnFirst.begin() + i * kCidCodeChips);
            std::copy(fq + kCidCodeChips, fq + 2 * kCidCodeChips, m_OnSecond.begin() + i * kCidCodeChips);
            if (i == 1) {
                std::copy(fi, fi + kCidCodeChips, m_EarlyFirst.begin());
                std::copy(fq, fq + kCidCodeChips, m_EarlySecond.begin());
                std::copy(fi + 2 * kCidCodeChips, fi + 3 * kCidCodeChips, m_LateFirst.begin());
                std::copy(fq + 2 * kCidCodeChips, fq + 3 * kCidCodeChips, m_LateSecond.begin());
            }
        }
        // Nothing was mixed here and no phase was recorded, so the next step at another frequency
        // has to mix all three periods.
        m_MixedValid = false;
    } else if (filteredMoved && m_MixedValid && step == m_MixedStep) {
        // Moves the on-time chips of the last two periods to the front. Only the new last period
        // and the middle period's early and late chips are left to mix.
        for (auto* v : {&m_OnFirst, &m_OnSecond})
            std::copy(v->begin() + kCidCodeChips, v->end(), v->begin());
        const double next = m_MixedLastPhase;  // where the middle period begins: the next step's start
        m_Nco.SetPhase(next);
        mixPeriod(1, false, true);
        // The last period's starting phase, which the next step needs as the start of its middle
        // period.
        m_MixedLastPhase = m_Nco.Phase();
        mixPeriod(2, true, false);
        // Set back because the windows overlap: this middle period is the first period of the next
        // window.
        m_Nco.SetPhase(next);
    } else {
        mixPeriod(0, true, false);
        const double next = m_Nco.Phase();
        mixPeriod(1, true, true);
        m_MixedLastPhase = m_Nco.Phase();
        mixPeriod(2, true, false);
        m_Nco.SetPhase(next);
        m_MixedValid = true;
        // Reuse asks for exactly this step, so a frequency correction other than zero leads back
        // to the full mix.
        m_MixedStep = step;
    }
    // The code is multiplied in once here, so that the trial frequencies in SearchFrequency need
    // only sums over the same products.
    const float* code = CidPlainCode();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < kCidCodeChips; ++k) {
            const std::size_t j = static_cast<std::size_t>(i * kCidCodeChips + k);
            m_CodedA[j] = code[k] * m_OnFirst[j];
            m_CodedB[j] = code[k] * m_OnSecond[j];
        }
}

// Tries each grid offset on the three despread periods, turns their signs to agree and adds them.
// The right offset keeps the chips in phase and so gives the longest sum.
void CidDemodulator::SearchFrequency()
{
    double bestMetric = -1.0;
    double bestDelta = 0.0;
    for (std::size_t g = 0; g < m_Grid.size(); ++g) {
        const bool zero = m_Grid[g] == 0.0;
        double sx = 0.0, sy = 0.0, reference = 0.0;
        for (int i = 0; i < 3; ++i) {
            const float* a = m_CodedA.data() + i * kCidCodeChips;
            const float* b = m_CodedB.data() + i * kCidCodeChips;
            double x = 0.0, y = 0.0;
            if (zero) {
                for (int k = 0; k < kCidCodeChips; ++k) {
                    x += a[k];
                    y += b[k];
                }
            } else {
                const float* s = m_LoSin[g].data() + i * kCidCodeChips;
                const float* c = m_LoCos[g].data() + i * kCidCodeChips;
                // The product of (a + ib) and (s + ic), summed over the period: sa - cb is the
                // real part and ca + sb the imaginary part.
                x = double{DotProductF32(s, kCidCodeChips, a)} - DotProductF32(c, kCidCodeChips, b);
                y = double{DotProductF32(c, kCidCodeChips, a)} + DotProductF32(s, kCidCodeChips, b);
            }
            // The middle period at the unchanged frequency, kept for the lock check and the bit
            // decision.
            if (zero && i == 1) {
                m_MiddleX = x;
                m_MiddleY = y;
            }
            const double angle = std::atan2(y, x);
            if (i > 0) {
                double diff = angle - reference;
                while (diff > M_PI)
                    diff -= 2 * M_PI;
                while (diff <= -M_PI)
                    diff += 2 * M_PI;
                // More than a quarter turn from the period before is read as a change of data sign
                // and undone. With a reference of 10° and an angle of 170° the vector is flipped
                // to -10°.
                if (std::fabs(diff) > M_PI / 2) {
                    x = -x;
                    y = -y;
                }
            }
            // Taken after the flip, so the next period is compared with the aligned vector.
            reference = std::atan2(y, x);
            sx += x;
            sy += y;
        }
        const double metric = std::hypot(sx, sy);
        if (zero) {
            m_CombinedX = sx;
            m_CombinedY = sy;
        }
        if (metric > bestMetric) {
            bestMetric = metric;
            bestDelta = m_Grid[g];
        }
    }
    m_LastCorrection = bestDelta;
    // Takes effect at the next step. The middle and combined sums of this step still belong to the
    // frequency before it.
    m_FrequencyHz.store(m_FrequencyHz.load() + bestDelta);
}

// Averages over 55 tracked steps before publishing, so the public values stay at their last result
// in between.
void CidDemodulator::Statistics(double magnitude)
{
    m_MagnitudeSum += magnitude;
    // The size of the correction counts, not its sign: +1 and -1 Hz average to a drift of 1, not
    // 0.
    m_CorrectionSum += std::fabs(m_LastCorrection);
    if (++m_StatSteps < 55)
        return;
    const double snr = CidSnrFromMagnitude(m_MagnitudeSum / 55.0);
    const double drift = m_CorrectionSum / 55.0;
    m_Snr.store(snr);
    m_Drift.store(drift);
    m_LinkMargin.store(snr + 24.0);
    // Status 2 covers an SNR of exactly 0, one of -24 or less, and a NaN, for which the negated
    // comparison is true. Otherwise a mean correction above 2 Hz gives 1: an SNR of -20 with a
    // drift of 2.5 has a margin of 4 and status 1.
    m_LnbStatus.store((snr == 0.0 || !(snr > -24.0)) ? 2 : (drift > 2.0 ? 1 : 0));
    m_StatSteps = 0;
    m_MagnitudeSum = m_CorrectionSum = 0.0;
}

}  // namespace Zqapi
