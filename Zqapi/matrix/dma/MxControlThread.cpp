// The control thread of the DMA-based matrix process: the only thread that decides what happens
// to a frame. It keeps the process clock (HLM: one tick per output frame period, starting at
// -delay), numbers every received frame from the time of its input interrupt, runs the input DMA
// and decode of each input's frames in order, hands the frames of a period to a callback phase,
// encodes the results and transfers them into the outputs' on-board buffers, which play them at
// their frame's tick. Missing input is replaced by duplicates or empty frames; an input that
// falls behind drops what is in flight (pre-processing recovery); lateness after the input side
// stops the downstream stages until every row has a frame again (fast recovery).
//
// It also runs the frame-collection cache: the "MX cache" thread builds collections ahead, so
// that the schedule never builds frames itself.

#include "Zqapi/matrix/dma/MxProcessImpl.h"

#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int64_t kFirstClockTimeout = 5400000;  // 0.1 s in reference-clock ticks

// The control thread's lines for the matrix log: passed with threshold 0, as every matrix log
// call is, so none is formatted; level 1 error, 2 warning, 3 buffer state, 4 trace.
constexpr const char* kStem = "MxControlThread";
constexpr int kLogError = MxUtility::kLevelError;
constexpr int kLogWarning = MxUtility::kLevelWarning;
constexpr int kLogBufState = MxUtility::kLevelInfo;
constexpr int kLogTrace = MxUtility::kLevelTrace;

// The reference clock has 54000 ticks a millisecond, so 5400000 ticks give 100.0.
double TicksToMs(std::int64_t ticks) { return double(ticks) / 54000.0; }

// Field 1 is the first half; any other value reads as "bottom".
const char* HalfName(std::int32_t field) { return field == 1 ? "top" : "bottom"; }

// The frames of a collection (at most one per row), copied before they are released, as the
// last release may destroy the collection.
struct FrameSet {
    std::array<MxFrameImpl*, MxProcessImpl::kMaxRows> m_Frames{};
    std::size_t m_Count = 0;
    explicit FrameSet(const MxFrameCollection& c)
    {
        for (MxFrameImpl* f : c.m_Frames)
            if (m_Count < m_Frames.size())
                m_Frames[m_Count++] = f;
    }
};

// A collection is activated with one frame number, so its first frame speaks for all of them. Null
// or empty gives 0, which the lateness tests would take for an old frame.
std::int64_t FirstFrame(const MxFrameCollection* c)
{
    return c != nullptr && !c->m_Frames.empty() ? c->m_Frames.front()->m_FrameNumber : 0;
}

}  // namespace

// ---- Helpers ----

void MxProcessImpl::SetBufState(std::vector<std::int32_t>& states, std::int32_t index, std::int32_t state)
{
    // An index outside the table is ignored, so callers may pass -1 for "no buffer".
    if (index >= 0 && std::size_t(index) < states.size()) {
        MxUtility::Log(0, kLogBufState, kStem, __LINE__, "Set buf-idx-used (%d) state (%d=>%d)", int(index),
                       int(states[std::size_t(index)]), int(state));
        states[std::size_t(index)] = state;
    }
}

// Drops one reference of each frame and clears the caller's pointer before the first release, as
// the collection may be back in its cache record, ready for another frame number, once the last
// one is gone.
void MxProcessImpl::ReleaseList(MxFrameCollection*& list)
{
    if (list == nullptr)
        return;
    const FrameSet set(*list);
    list = nullptr;
    for (std::size_t i = 0; i < set.m_Count; ++i)
        set.m_Frames[i]->Release();
}

// Appends what was posted since the last swap to the batch, in posting order. An empty batch
// trades its storage with the queue, so both vectors keep their capacity and the lock is held only
// briefly.
void MxProcessImpl::SwapQueue(std::vector<MxCtrlMessage>& batch)
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (batch.empty())
        batch.swap(m_Queue);
    else
        batch.insert(batch.end(), m_Queue.begin(), m_Queue.end());
    m_Queue.clear();
    // Lowered under the same lock that empties the queue: a message posted later raises it again,
    // and the next wait returns at once.
    m_QueueSignalled = false;
}

// The stage's own clock, not yet on the master's time base; 0 when the stage sets no count.
std::int64_t MxProcessImpl::ReadRefClock(const MxDmaProcess& stage) const
{
    std::int64_t count = 0;
    stage.GetRefClockCount(count);
    return count;
}

ZQAPI_RESULT MxProcessImpl::ReadFrameTime(const MxDmaProcess& stage, std::int32_t buffer, std::int64_t& time) const
{
    return stage.GetFrameTime(buffer, time);
}

// Returns when a message was posted since the last SwapQueue or, for a non-negative ms, when the
// time is over. The caller holds the queue lock; the flag test also absorbs spurious wake-ups.
void MxProcessImpl::WaitForMessages(std::unique_lock<std::mutex>& lock, std::int64_t ms)
{
    if (ms < 0)
        m_QueueEvent.wait(lock, [this] { return m_QueueSignalled; });
    else
        m_QueueEvent.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_QueueSignalled; });
}

// Copies the schedule by value and takes no lock, so the copy is consistent only while the control
// thread is not changing its records. An output without a transfer under way shows frame -1.
MxProcessImpl::ScheduleView MxProcessImpl::ViewSchedule() const
{
    ScheduleView v;
    v.m_Hlm = m_Hlm;
    v.m_MaxFrame = m_MaxFrame;
    v.m_LastClock = m_LastClock;
    v.m_MissedClocks = m_MissedClocks;
    v.m_FastRecovery = m_FastRecovery;
    v.m_InputsPending = m_InputsPending;
    v.m_Counters = m_Counters;
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        const InputRec& in = m_InputRecs[std::size_t(i)];
        ScheduleView::Input& out = v.m_Inputs.emplace_back();
        out.m_BufState = in.m_BufState;
        out.m_CurBuf = in.m_CurBuf;
        out.m_NextBuf = in.m_NextBuf;
        out.m_NextFrame = in.m_NextFrame;
        out.m_Status = in.m_Status;
        out.m_Recovery = in.m_Recovery;
        out.m_DmaRunning = in.m_DmaRunning;
        out.m_DecodeRunning = in.m_DecodeRunning;
        out.m_DmaQueue = in.m_DmaQueue.size();
    }
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        const OutputRec& rec = m_OutputRecs[std::size_t(o)];
        ScheduleView::Output& out = v.m_Outputs.emplace_back();
        out.m_BufState = rec.m_BufState;
        out.m_Playing = rec.m_Playing;
        out.m_Programmed = rec.m_Programmed;
        out.m_DmaRunning = rec.m_DmaRunning;
        out.m_DmaBuf = rec.m_DmaBuf;
        out.m_DmaFrame = rec.m_DmaFrame != nullptr ? rec.m_DmaFrame->m_FrameNumber : -1;
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        std::vector<std::int64_t>& ready = v.m_Ready.emplace_back();
        for (const MxFrameImpl* f : m_Rows[std::size_t(r)].m_Ready)
            ready.push_back(f->m_FrameNumber);
    }
    return v;
}

// The time base of the whole schedule: the master output's clock if there is one, else the master
// input's, else 0. The other inputs' times are brought onto it through m_ClockOffset.
std::int64_t MxProcessImpl::GetRefClock() const
{
    if (m_MasterOutput >= 0)
        return ReadRefClock(m_OutputStages[std::size_t(m_MasterOutput)]);
    if (m_MasterInput >= 0)
        return ReadRefClock(m_InputStages[std::size_t(m_MasterInput)]);
    return 0;
}

// The offset is what must be added to an input's own time to get master time. With the master at
// 1000 and an input at 400 it is 600, so an interrupt the input dates 450 counts as 1050. The
// clocks may drift apart, so OnProcHlmClock measures again at every hundredth count.
void MxProcessImpl::UpdateClockOffsets()
{
    const std::int64_t ref = GetRefClock();
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_InputRecs[std::size_t(i)].m_ClockOffset = ref - ReadRefClock(m_InputStages[std::size_t(i)]);
}

std::int32_t MxProcessImpl::GetFreeInputBufIdx(std::int32_t input)
{
    // The interrupt handler relies on the fallback to 0: it recognises that index as a frame
    // without a buffer, and neither queues nor frees it.
    const std::int32_t index = MxTakeFreeInputBuffer(m_InputRecs[std::size_t(input)].m_BufState);
    // No free buffer: index 0, whose frame is never used.
    if (index < 0)
        MxUtility::Log(0, kLogError, kStem, __LINE__, "ERROR: No free input buffer, use buf idx 0");
    return index < 0 ? 0 : index;
}

// ---- The frame-collection cache ----

MxFrameCollection* MxProcessImpl::TakeFrameCollection(CacheRec& cache, std::int32_t kind, std::int64_t frame,
                                                      std::int32_t status)
{
    // Gives an activated collection whose frames the caller now holds, or null. Null is an
    // ordinary outcome that callers must handle: the period then goes on without these frames.
    MxFrameCollection* c = cache.m_Record->TakeIdle(kind);
    {
        std::lock_guard<std::mutex> lock(m_CacheLock);
        // Raised under the cache lock for every take, even one that found nothing idle, so that
        // the cache thread looks for work again.
        m_RefillRequest = true;
    }
    m_CacheEvent.notify_all();
    if (c != nullptr) {
        c->Activate(frame, status);
        return c;
    }
    // Every collection the bound allows is in use: the cache will build none.
    if (cache.m_Record->Full(kind)) {
        // Two different shortages are counted apart: here the bound is reached and only a release
        // can help, below the builder is merely behind.
        ++m_Counters.m_PoolExhausted;
        return nullptr;
    }
    // The cache has not built the next one yet. The schedule does not wait for it: a build takes
    // longer than a period on a slow machine, and every row's clock and completions would wait
    // with it. The frame goes without one, as a late frame goes.
    ++m_Counters.m_FailedTakes;
    return nullptr;
}

// Builds collections until a full pass over the caches creates none, then sleeps until the next
// take. A pass adds at most one collection for each call of fill, so the caches grow side by side
// instead of one filling up while the others stay empty.
void MxProcessImpl::CacheThreadMain()
{
    // Builds one collection of a kind if the cache is in use, has fewer than kSlots idle ones and
    // is below its bound. True tells the loop to make another pass.
    const auto fill = [this](CacheRec& cache, std::int32_t kind) {
        if (!cache.m_Active || cache.m_Record->NumIdle(kind) >= MxFrameCollCacheRecord::kSlots ||
            cache.m_Record->Full(kind))
            return false;
        MxFrameCollection* c = nullptr;
        try {
            c = new MxFrameCollection(this, kind, cache.m_Rows, cache.m_Record.get(), cache.m_Record->Generation(),
                                      cache.m_Std, cache.m_LinkStd);
        } catch (const std::bad_alloc&) {
            // Counts as nothing built. If the rest of the pass built nothing either, the thread
            // sleeps until the next take instead of trying again at once.
            return false;
        }
        (void)cache.m_Record->NoteBuilt(kind);
        // Released by all its frames, the collection goes into its record.
        c->Activate(0, 0);
        // Must come before the releases below: once the collection is in its record, the control
        // thread can take it at any moment.
        c->PrepareOnce();
        const FrameSet set(*c);
        for (std::size_t i = 0; i < set.m_Count; ++i)
            set.m_Frames[i]->Release();
        // Without frames there is no release that would hand the collection to its record, so it
        // is destroyed here.
        if (set.m_Count == 0)
            delete c;
        return true;
    };
    std::unique_lock<std::mutex> lock(m_CacheLock);
    while (!m_CacheStop) {
        // Lowered before the pass, not after it: a take during the pass raises it again and the
        // wait further down falls through, so no request is lost while the lock is released.
        m_RefillRequest = false;
        lock.unlock();
        bool created = false;
        for (std::int32_t i = 0; i < m_NumInputs; ++i) {
            CacheRec& cache = m_InputRecs[std::size_t(i)].m_Cache;
            created |= fill(cache, cache.m_DefaultKind);
            // Each input also needs empty frames, for missing signal, for recovery and for frames
            // overwritten on the card.
            created |= fill(cache, MxFrameCollection::kKindNoInput);
        }
        // Rows without an input are served from a cache of their own, which holds empty frames
        // only.
        for (std::int32_t r = 0; r < m_NumRows; ++r)
            if (m_Rows[std::size_t(r)].m_Input < 0)
                created |= fill(m_Rows[std::size_t(r)].m_Cache, MxFrameCollection::kKindNoInput);
        lock.lock();
        if (!created) {
            // Every kind has its idle collections (or its bound): the schedule may begin.
            m_CacheFilled = m_CacheWaiting = true;
            m_CacheEvent.notify_all();
            m_CacheEvent.wait(lock, [this] { return m_CacheStop || m_RefillRequest; });
            m_CacheWaiting = false;
        }
    }
}

// ---- Thread start and main loop ----

void MxProcessImpl::ControlThreadMain()
{
    // Resets the schedule, has the cache filled, waits for the first clock and then works through
    // messages until a quit arrives or an unknown message ends the run. Every way out goes through
    // Shutdown, which releases what is still held.
    m_MaxFrame = 0;
    // Inputs are numbered against m_Hlm + m_Delay, which so starts at 0: with a delay of 5 the
    // clock starts at -5 and input frame 0 is due at once.
    m_Hlm = -m_Delay;
    m_MissedClocks = 0;
    m_FastRecovery = false;
    m_InputsPending = false;
    m_EndRequested = false;

    {
        std::lock_guard<std::mutex> lock(m_CacheLock);
        m_CacheStop = m_RefillRequest = m_CacheFilled = m_CacheWaiting = false;
    }
    m_CacheThread = std::make_unique<BodyThread>("MX cache", [this] { CacheThreadMain(); });
    // The schedule takes collections and never waits for one: it begins once the cache has built
    // the idle ones of every kind, as it keeps them from then on.
    if (ZqSuccess(m_CacheThread->Start(m_Options.m_EventThreads))) {
        // Waited for only when the thread did start, as nothing else raises m_CacheFilled and the
        // wait has no time limit.
        std::unique_lock<std::mutex> lock(m_CacheLock);
        m_CacheEvent.wait(lock, [this] { return m_CacheFilled; });
    }
    UpdateClockOffsets();
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        in.m_NextFrame = 0;
        // True until the first frame arrives: that frame is then numbered as an irregular one, and
        // the lateness checks of the clock leave the input alone until then.
        in.m_FrameMissing = true;
        in.m_PrevIntTime = -1;
        in.m_DmaRunning = in.m_DecodeRunning = false;
        in.m_DmaList = in.m_DecodeList = nullptr;
        in.m_NextBuf = GetFreeInputBufIdx(i);
        // The first buffer is programmed before any interrupt; the interrupt handler then always
        // works with one buffer being written and one programmed after it.
        m_InputStages[std::size_t(i)].SetNextFrame(in.m_NextBuf);
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Initial in-frame (%lld:%d)", int(i),
                       static_cast<long long>(in.m_NextFrame), int(in.m_NextBuf));
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        m_Rows[std::size_t(r)].m_NextFrame = m_MaxFrame;

    std::vector<MxCtrlMessage> batch;
    batch.reserve(256);
    SwapQueue(batch);
    for (const MxCtrlMessage& m : batch) {
        // Of the messages posted before the start only two things count: the latest signal state
        // of each input and a quit. Clocks and interrupts among them are dropped, as the clock has
        // not begun.
        if (m.m_Type >= 0 && m.m_Type <= 2 && m.m_Index >= 0 && m.m_Index < m_NumInputs)
            m_InputRecs[std::size_t(m.m_Index)].m_Status = kMxInpSignal + m.m_Type;
        if (m.m_Type == kMxCtrlQuit)
            m_EndRequested = true;
    }
    batch.clear();
    m_InputsPending = false;

    std::size_t next = 0;
    if (!m_EndRequested)
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Wait for HLM clock event");
    // False means a quit was met while waiting: the loop is skipped and Shutdown begins with the
    // unread rest of the batch.
    if (!m_EndRequested && WaitFirstClock(batch, next)) {
        m_InputsPending = true;
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Start main message loop");
        for (;;) {
            // Only with the batch used up does the thread look at its deadlines and wait; messages
            // already fetched are handled first, in order.
            while (next >= batch.size()) {
                batch.clear();
                next = 0;
                // The input half of a tick is put off until m_10MsTicks after the clock, so that
                // an interrupt arriving slightly behind the clock can still fill its period before
                // a duplicate or an empty frame does.
                if (m_InputsPending && GetRefClock() >= m_LastClock + m_10MsTicks)
                    OnProcHlmClockInputs();
                SwapQueue(batch);
                if (!batch.empty())
                    break;
                // A message posted between the swap above and this lock has raised the signal
                // flag, so the wait returns immediately.
                std::unique_lock<std::mutex> lock(m_QueueLock);
                const auto wait = [&](std::int64_t ms) { WaitForMessages(lock, ms); };
                // No message announces the end of the delay, so it is polled every millisecond.
                if (m_InputsPending) {
                    wait(1);
                } else if (m_MasterOutput >= 0) {
                    // With a master output each tick comes as a message, so the thread can sleep
                    // without a limit.
                    wait(-1);
                } else if (GetRefClock() >= m_LastClock + 2 * m_Period) {
                    // Unlocked while the clock is handled, so that other threads can go on
                    // posting.
                    lock.unlock();
                    // The master input has been silent for two periods, but the outputs still need
                    // ticks. The made-up clock is dated exactly one period after the last one, so
                    // it is neither taken as too early nor counted as a gap with missed clocks.
                    MxCtrlMessage fake;
                    fake.m_Type = kMxCtrlHlmClock;
                    fake.m_Time = m_LastClock + m_Period;
                    fake.m_Count = 1;
                    fake.m_Field = 2;
                    ++m_Counters.m_FakeClocks;
                    MxUtility::Log(0, kLogWarning, kStem, __LINE__, "Insert fake HLM clock. RefClk=%lld",
                                   static_cast<long long>(fake.m_Time));
                    OnProcHlmClock(fake);
                    lock.lock();
                    wait(1);
                } else {
                    // Without a master output the silence has to be noticed here, so the wait is
                    // bounded.
                    wait(10);
                }
                lock.unlock();
                SwapQueue(batch);
            }
            const MxCtrlMessage message = batch[next++];
            if (message.m_Type == kMxCtrlQuit)
                break;
            Dispatch(message);
            if (m_EndRequested)
                break;
        }
    }
    Shutdown(batch, next);
}

// Waits for the event that starts the clock and stores its time in m_LastClock: a clock message,
// the master input's interrupt when no output is master, or the timeout. On return, next points
// behind the message used, and the main loop goes on with the rest of the batch.
bool MxProcessImpl::WaitFirstClock(std::vector<MxCtrlMessage>& batch, std::size_t& next)
{
    const std::int64_t t0 = GetRefClock();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_QueueLock);
            WaitForMessages(lock, 100);
        }
        SwapQueue(batch);
        while (next < batch.size()) {
            const MxCtrlMessage m = batch[next++];
            const bool forInput = m.m_Index >= 0 && m.m_Index < m_NumInputs;
            switch (m.m_Type) {
            case kMxCtrlInpInterrupt:
                if (forInput) {
                    m_InputRecs[std::size_t(m.m_Index)].m_Status = kMxInpSignal;
                    // This interrupt serves only as the start of the clock; the frame it announces
                    // is not queued.
                    if (m_MasterOutput < 0 && m.m_Index == m_MasterInput) {
                        m_LastClock = m.m_Time + m_InputRecs[std::size_t(m.m_Index)].m_ClockOffset;
                        return true;
                    }
                }
                break;
            case kMxCtrlInpNoSignal:
            case kMxCtrlInpWrongStd:
                if (forInput)
                    m_InputRecs[std::size_t(m.m_Index)].m_Status = kMxInpSignal + m.m_Type;
                break;
            case kMxCtrlHlmClock:
                m_LastClock = m.m_Time;
                return true;
            case kMxCtrlQuit:
                --next;  // the shutdown sees it
                return false;
            default:
                break;
            }
        }
        batch.clear();
        next = 0;
        const std::int64_t now = GetRefClock();
        // Tested only after the posted messages are used up, so a clock already in the queue goes
        // before the timeout. After more than 100 ms without one the clock starts from the present
        // time, and the process runs without a signal.
        if (now - t0 > kFirstClockTimeout) {
            m_LastClock = now;
            return true;
        }
    }
}

// Checks the index and the busy flag before it calls a handler, so a completion for work that is
// not under way is ignored and handlers may rely on their in-flight fields.
void MxProcessImpl::Dispatch(const MxCtrlMessage& message)
{
    const std::int32_t index = message.m_Index;
    const bool input = index >= 0 && index < m_NumInputs;
    switch (message.m_Type) {
    case kMxCtrlInpInterrupt:
        if (input) {
            // The handler gets both times: the copy's on the master time base, for numbering, and
            // the unchanged one on the input's own clock, to compare with the frame times read
            // from the card.
            MxCtrlMessage m = message;
            m.m_Time += m_InputRecs[std::size_t(index)].m_ClockOffset;
            // The clock goes first, so that the master input's own frame is numbered against the
            // tick it has just caused.
            if (m_MasterOutput < 0 && index == m_MasterInput)
                OnProcHlmClock(m);
            OnProcInputInterrupt(index, m, message.m_Time);
        }
        break;
    case kMxCtrlInpNoSignal:
    case kMxCtrlInpWrongStd:
        if (input)
            m_InputRecs[std::size_t(index)].m_Status = kMxInpSignal + message.m_Type;
        break;
    case kMxCtrlInpDmaDone:
        if (input && m_InputRecs[std::size_t(index)].m_DmaRunning)
            OnProcInputDmaDone(index);
        break;
    case kMxCtrlDecodeDone:
        if (input && m_InputRecs[std::size_t(index)].m_DecodeRunning)
            OnProcDecodeDone(index);
        break;
    case kMxCtrlUserCbDone:
        if (index >= 0 && index < PhasesForTables() && m_PhaseBusy[std::size_t(index)])
            OnProcUserCallbackDone(index);
        break;
    case kMxCtrlEncodeDone:
        if (index >= 0 && index < m_NumEncoders && m_EncoderRecs[std::size_t(index)].m_Busy)
            OnProcEncodeDone(index);
        break;
    case kMxCtrlOutpDmaDone:
        if (index >= 0 && index < m_NumOutputs && m_OutputRecs[std::size_t(index)].m_DmaRunning)
            OnProcOutputDmaDone(index, message);
        break;
    case kMxCtrlHlmClock:
        OnProcHlmClock(message);
        break;
    default:
        // Nothing posts such a message: the schedule can no longer be trusted. The thread ends,
        // releasing everything, and the process stops.
        MxUtility::Log(0, kLogError, kStem, __LINE__, "Unknown message type: %d", int(message.m_Type));
        std::fprintf(stderr, "MX Control thread: unknown message type %d; the matrix process stops\n",
                     int(message.m_Type));
        m_Counters.m_UnknownMessage = true;
        m_EndRequested = true;
        break;
    }
}

// ---- The clock ----

void MxProcessImpl::OnProcHlmClock(const MxCtrlMessage& message)
{
    if (m_MasterLevelB) {
        // A first half is accepted while the counter is odd, a second half while it is even.
        const bool top = message.m_Field == 1;
        // The counter is negative at the start; the lowest bit still tells odd from even, as -5 &
        // 1 is 1.
        const bool odd = (m_Hlm & 1) != 0;
        if (top != odd) {
            MxUtility::Log(0, kLogError, kStem, __LINE__, "Ignoring clock: RefFrame=%lld. %s",
                           static_cast<long long>(m_Hlm), HalfName(message.m_Field));
            ++m_Counters.m_IgnoredClocks;
            return;
        }
    }
    const std::int64_t d = message.m_Time - m_LastClock;
    // Less than half a period after the last clock cannot be a new tick. Returning before
    // m_LastClock changes keeps the next distance correct.
    if (d < m_Period / 2) {
        MxUtility::Log(0, kLogError, kStem, __LINE__, "Ignoring HLM clock. Too soon after previous one. Time=%.lf ms",
                       TicksToMs(d));
        ++m_Counters.m_IgnoredClocks;
        return;
    }
    // The input half of the previous tick must be done before m_Hlm moves on, because it fills the
    // inputs up to m_Hlm + m_Delay of that tick.
    if (m_InputsPending)
        OnProcHlmClockInputs();
    // Rounds the gap to whole periods and takes off the one counted below: with a period of 1000,
    // a distance of 3100 gives (3100 - 500) / 1000 = 2 missed clocks. They do not move m_Hlm; they
    // are added to the frame number the callbacks see.
    if (d > 3 * m_Period / 2) {
        const std::int64_t missed = (d - m_Period / 2) / m_Period;
        m_MissedClocks += missed;
        m_Counters.m_MissedClocks += missed;
    }
    ++m_Hlm;
    ++m_Counters.m_Clocks;
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "HLM clock event (frame=%lld, time=%.1lf ms)",
                   static_cast<long long>(m_Hlm), TicksToMs(d));
    // An early clock moves the reference by at least 95 percent of a period, so jitter cannot pull
    // it forward quickly. With a period of 1000 and the last clock at 10000, one at 10700 is
    // stored as 10950; one at 11020 is stored as it is.
    m_LastClock = std::max(message.m_Time, m_LastClock + m_Period * 95 / 100);
    if (m_Hlm % 100 == 0)
        UpdateClockOffsets();
    if (m_MasterOutput >= 0)
        m_OutputRecs[std::size_t(m_MasterOutput)].m_PortsInSync = message.m_PortsInSync;

    // Looks for inputs that have fallen behind: a transfer or decode still running for a frame at
    // or before m_Hlm + m_Lead would finish too late. The second test asks for m_Recovery again,
    // as the first may have just begun one.
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        if (in.m_Recovery || in.m_FrameMissing)
            continue;
        if (in.m_DmaRunning && FirstFrame(in.m_DmaList) <= m_Hlm + m_Lead)
            StartPreProcRecovery(i);
        if (!in.m_Recovery && in.m_DecodeRunning && FirstFrame(in.m_DecodeList) <= m_Hlm + m_Lead)
            StartPreProcRecovery(i);
    }

    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        OutputRec& out = m_OutputRecs[std::size_t(o)];
        bool started = false;
        // The card switched to the programmed buffer at this tick, so that one now plays and only
        // now may the one played before be reused.
        if (out.m_Programmed >= 0) {
            if (out.m_Playing >= 0)
                SetBufState(out.m_BufState, out.m_Playing, kBufFree);
            out.m_Playing = out.m_Programmed;
            out.m_Programmed = -1;
            started = true;
        }
        // A frame whose tick has passed can no longer play: its buffer goes back.
        while (!out.m_Ready.empty() && out.m_Ready.front().second <= m_Hlm) {
            SetBufState(out.m_BufState, out.m_Ready.front().first, kBufFree);
            out.m_Ready.pop_front();
        }
        // Only the frame of the next tick may be programmed. With m_Hlm at 41 that is frame 42,
        // which is counted as playing when the clock reaches 42; later frames stay queued.
        if (!out.m_Ready.empty() && out.m_Ready.front().second == m_Hlm + 1) {
            m_OutputStages[std::size_t(o)].SetNextFrame(out.m_Ready.front().first);
            MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] SetNextOutputFrame from HLM clk(%lld:%d)", int(o),
                           static_cast<long long>(out.m_Ready.front().second), int(out.m_Ready.front().first));
            out.m_Programmed = out.m_Ready.front().first;
            out.m_Ready.pop_front();
        }
        // Nothing new began to play although the clock has reached m_MaxFrame, the first frame
        // due, and no transfer for a later frame is running to make up for it. During fast
        // recovery such gaps are expected and not reported.
        if (!started && m_Hlm >= m_MaxFrame && !m_FastRecovery &&
            (!out.m_DmaRunning || out.m_DmaFrame->m_FrameNumber <= m_Hlm)) {
            MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] Output DMA too slow (Ref=%lld, cur=%lld)", int(o),
                           static_cast<long long>(m_Hlm),
                           static_cast<long long>(out.m_DmaRunning ? out.m_DmaFrame->m_FrameNumber : -1));
            EnterFastRecovery();
        }
    }
    // Leaves the input half of this tick to the main loop, or to the next clock if that comes
    // first.
    m_InputsPending = true;
    // Buffers freed above may be what a waiting transfer needs.
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        StartOutputDma(o);
}

// ---- The input side ----

void MxProcessImpl::QueueEmptyFrames(std::int32_t input, std::int64_t frame, std::int32_t status)
{
    // Puts empty frames for one period straight into the rows' ready lists, past the transfer and
    // decode queues. Callers must therefore keep the frame order themselves.
    MxFrameCollection* c =
        TakeFrameCollection(m_InputRecs[std::size_t(input)].m_Cache, MxFrameCollection::kKindNoInput, frame, status);
    if (c == nullptr)
        return;
    // No transfer will fill these frames, so they are marked valid here.
    for (MxFrameImpl* f : c->m_Frames)
        f->m_DmaDataValid = true;
    ++m_Counters.m_EmptyFrames;
    QueueForCallback(c);
}

void MxProcessImpl::OnProcHlmClockInputs()
{
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Handle HLM clock for inputs (Ref=%lld)", static_cast<long long>(m_Hlm));
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        // At tick 10 with a delay of 5, an input is up to date when its next number is 15 or
        // higher, which means frame 14 is accounted for.
        if (in.m_NextFrame >= m_Hlm + m_Delay)
            continue;
        // In recovery the transfer and decode queues are out of use, so the empty frame goes
        // directly to the callbacks.
        if (in.m_Recovery) {
            MxUtility::Log(0, kLogTrace, kStem, __LINE__,
                           "[%d] Generate empty frame for inp, Recovery in OnProcHlmClockInputs, frame=%lld", int(i),
                           static_cast<long long>(in.m_NextFrame));
            QueueEmptyFrames(i, in.m_NextFrame, kMxInpSignal);
            ++in.m_NextFrame;
            continue;
        }
        // The last received frame is repeated from its buffer, which is why finished buffers are
        // kept for a while. Only a received entry can be repeated, so one gap gives one duplicate;
        // if the input stays silent, the periods after it get empty frames.
        if (!in.m_DmaQueue.empty() && in.m_DmaQueue.back().m_Type == kMxEntryReceived) {
            DmaEntry e;
            e.m_BufIdx = in.m_DmaQueue.back().m_BufIdx;
            e.m_DeviceTime = in.m_DmaQueue.back().m_DeviceTime;
            e.m_Frame = in.m_NextFrame++;
            e.m_Type = kMxEntryDuplicate;
            in.m_DmaQueue.push_back(e);
            in.m_LastSkipDup = true;
            ++m_Counters.m_Duplicates;
            StartInputDma(i);
        } else {
            in.m_FrameMissing = true;
        }
        if (in.m_FrameMissing) {
            // An entry without a buffer whose type is the input's status: it becomes an empty
            // frame that carries this status, and it stays in line behind the frames still being
            // transferred.
            DmaEntry e;
            e.m_Frame = in.m_NextFrame++;
            e.m_Type = in.m_Status;
            in.m_DmaQueue.push_back(e);
            in.m_LastSkipDup = true;
            StartInputDma(i);
        }
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        Row& row = m_Rows[std::size_t(r)];
        if (row.m_Input >= 0)
            continue;
        if (MxFrameCollection* c =
                TakeFrameCollection(row.m_Cache, MxFrameCollection::kKindNoInput, row.m_NextFrame, 0)) {
            for (MxFrameImpl* f : c->m_Frames)
                f->m_DmaDataValid = true;
            QueueForCallback(c);
        }
        // Counts on even when no collection was to be had, so that the row's numbers stay level
        // with the clock.
        ++row.m_NextFrame;
    }
    m_InputsPending = false;
    StartUserCallbackPhase();
}

void MxProcessImpl::OnProcInputInterrupt(std::int32_t input, const MxCtrlMessage& message, std::int64_t deviceTime)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    // Buffers move through three stages. With 3 being written, 4 programmed and 5 free, this
    // interrupt says that 3 is complete; 4 is now being written and 5 gets programmed for the time
    // after.
    const std::int32_t k = in.m_CurBuf;
    // Found out at the previous interrupt, when this buffer became the current one; the flag is
    // set anew for the next buffer below.
    const bool rewritten = in.m_CurRewritten;
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Input interrupt, frame-index=%d (=%d). NextFrame=%lld",
                   int(input), int(message.m_FrameIndex), int(k), static_cast<long long>(in.m_NextFrame));
    if (in.m_PrevIntTime >= 0)
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Input frame time=%.1lf ms",
                       TicksToMs(message.m_Time - in.m_PrevIntTime));
    in.m_PrevIntTime = message.m_Time;
    in.m_CurBuf = in.m_NextBuf;
    in.m_NextBuf = GetFreeInputBufIdx(input);
    MxPreProcess& stage = m_InputStages[std::size_t(input)];
    stage.SetNextFrame(in.m_NextBuf);
    // The card writes the buffer programmed before this interrupt and then takes the one
    // programmed now. When that buffer already shows an interrupt after this one (read after the
    // programming), its frame ended first: the card took the same buffer again and writes its
    // next frame over the one that buffer's interrupt names.
    std::int64_t latest = -1;
    in.m_CurRewritten = in.m_CurBuf != 0 && ZqSuccess(ReadFrameTime(stage, in.m_CurBuf, latest)) && latest > deviceTime;

    // Gives up the frame that has just ended. Its buffer is freed unless it is the placeholder 0,
    // and no number is used up, so the clock's input half finds the period open and fills it.
    const auto drop = [&] {
        MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] Clear buf idx %d", int(input), int(k));
        if (k != 0)
            SetBufState(in.m_BufState, k, kBufFree);
        ++m_Counters.m_DroppedFrames;
        ReleaseDmaQueueFront(input);
    };
    // One message stands for several interrupts, so the ended frame cannot be matched to its
    // period. It is given up together with everything in flight.
    if (message.m_Count > 1) {
        MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] Missed %d interrupts", int(input),
                       int(message.m_Count - 1));
        if (k != 0)
            SetBufState(in.m_BufState, k, kBufFree);
        ReleaseDmaQueueFront(input);
        StartPreProcRecovery(input);
        return;
    }
    // The frame was written to the placeholder because no buffer was free: there is nothing to
    // transfer and nothing to free.
    if (k == 0) {
        ReleaseDmaQueueFront(input);
        return;
    }
    // Remembered because the first frame after a recovery is numbered as irregular, and because a
    // gap before it is filled in another way.
    const bool wasRecovering = in.m_Recovery;
    if (in.m_Recovery) {
        // Jobs already handed to the stage cannot be called back, and their completions still use
        // the in-flight fields. Frames are dropped until both have reported; the first one after
        // that ends the recovery.
        if (in.m_DmaRunning || in.m_DecodeRunning) {
            drop();
            return;
        }
        MxUtility::Log(0, kLogWarning, kStem, __LINE__, "[%d] Stop PreProcRecovery", int(input));
        in.m_Recovery = false;
    }
    if (std::int32_t(message.m_FrameIndex) != k || (in.m_LevelB && message.m_Field == 2)) {
        drop();
        return;
    }
    if (rewritten) {
        ++m_Counters.m_RewrittenFrames;
        drop();
        return;
    }

    // The frame's distance from the last clock in periods, less one: -1 for a frame that ends with
    // the clock, -0.5 for one half a period later, 0 for one a whole period later.
    const double phase = double(message.m_Time - m_LastClock - m_Period) / double(m_Period);
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "%lld / %lld.  Phase=%lf. Hlm clock=%lld. refclk=%lld",
                   static_cast<long long>(m_Hlm + m_Delay), static_cast<long long>(in.m_NextFrame), phase,
                   static_cast<long long>(m_LastClock), static_cast<long long>(message.m_Time));
    // A skipped frame leaves its period to a duplicate, which would make the next frame irregular
    // in turn: an input whose frames steadily end just before the clock and are answered after it
    // (a USB device's frame times lie before their frames arrive) would have every frame skipped
    // and one frame repeated for good. After a skip only a recovery makes a frame irregular.
    const bool irregular = wasRecovering || (!in.m_LastSkipped && (in.m_LastSkipDup || in.m_FrameMissing));
    const MxFrameNumbering n = MxNumberInputFrame(m_Hlm + m_Delay, in.m_NextFrame, phase, irregular, in.m_LevelB,
                                                  message.m_Time < m_LastClock + m_20LineTicks);
    // g is the number given to this frame. m runs along the numbers still to be filled, so that
    // m_NextFrame can be set to the one after it.
    std::int64_t g = n.m_Frame;
    std::int64_t m = n.m_Next;
    double ph = n.m_Phase;
    bool skip = n.m_Skip;
    if (n.m_Missing) {
        if (in.m_DmaQueue.empty() || in.m_DmaQueue.back().m_Type != kMxEntryReceived) {
            // The recovery left the transfer and decode queues empty, so an empty frame sent
            // directly cannot overtake an older one. Otherwise it has to wait its turn in the
            // queue.
            if (wasRecovering) {
                QueueEmptyFrames(input, m, kMxInpSignal);
            } else {
                DmaEntry e;
                e.m_Frame = m;
                e.m_Type = in.m_Status;
                in.m_DmaQueue.push_back(e);
            }
            in.m_LastSkipDup = false;
        } else {
            MxUtility::Log(0, kLogWarning, kStem, __LINE__, "Insert duplicate: Frame=%lld", static_cast<long long>(m));
            DmaEntry e;
            // The duplicate names the same buffer as the received entry before it, so that buffer
            // must not be freed until the duplicate has been transferred too.
            e.m_BufIdx = in.m_DmaQueue.back().m_BufIdx;
            e.m_DeviceTime = in.m_DmaQueue.back().m_DeviceTime;
            e.m_Frame = m;
            e.m_Type = kMxEntryDuplicate;
            in.m_DmaQueue.push_back(e);
            in.m_LastSkipDup = true;
            ++m_Counters.m_Duplicates;
        }
        m = m + 1;
    }
    in.m_FrameMissing = false;
    in.m_NextFrame = m + 1;
    in.m_Status = kMxInpSignal;

    // On a level B input, even numbers belong to first halves. A frame that does not fit either
    // moves up by one, with an empty frame in its old place, or is skipped: number 7 with phase
    // -0.3 becomes 8 with phase -1.3, while with phase -1.2 it is skipped and the next number is
    // taken back by one.
    if (in.m_LevelB && !skip && (((g & 1) == 0) != (message.m_Field == 1))) {
        MxUtility::Log(0, kLogError, kStem, __LINE__, "Frame=%lld. %s. Phase=%lf", static_cast<long long>(g),
                       HalfName(message.m_Field), ph);
        if (ph >= -1.0) {
            DmaEntry e;
            e.m_Frame = g;
            e.m_Type = kMxInpSignal;
            e.m_PhaseValid = true;
            e.m_Phase = ph;
            in.m_DmaQueue.push_back(e);
            g += 1;
            ph -= 1;
            in.m_NextFrame += 1;
        } else {
            in.m_NextFrame -= 1;
            skip = true;
        }
    }
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Frame=%lld. Phase=%lf. Skip=%d", static_cast<long long>(g), ph,
                   int(skip));
    DmaEntry e;
    e.m_BufIdx = k;
    e.m_RxTime = message.m_Time;
    e.m_DeviceTime = deviceTime;
    e.m_Frame = g;
    e.m_Type = kMxEntryReceived;
    e.m_PhaseValid = true;
    e.m_Phase = ph;
    // A skipped frame is still transferred and decoded; the callback phase later hangs it on the
    // frame that follows.
    e.m_Skip = skip;
    in.m_DmaQueue.push_back(e);
    in.m_LastSkipDup = skip;
    in.m_LastSkipped = skip;
    // Only now, with the new entry in the queue, is it known whether a duplicate follows the
    // front. If none does, the buffer kept for one can go before the next transfer starts.
    ReleaseDmaQueueFront(input);
    StartInputDma(input);
}

// Frees the buffer of a front entry that was transferred and kept in case it had to be repeated.
// Does nothing while the entry waits or is being transferred, and nothing when a duplicate is next
// in line, as that one still reads the buffer.
void MxProcessImpl::ReleaseDmaQueueFront(std::int32_t input)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    if (in.m_DmaQueue.empty())
        return;
    const DmaEntry& front = in.m_DmaQueue.front();
    if (!front.m_Started || front.m_BufIdx < 0 || std::size_t(front.m_BufIdx) >= in.m_BufState.size() ||
        in.m_BufState[std::size_t(front.m_BufIdx)] != kBufInpDmaDone)
        return;
    if (in.m_DmaQueue.size() > 1 && in.m_DmaQueue[1].m_Type == kMxEntryDuplicate)
        return;
    SetBufState(in.m_BufState, front.m_BufIdx, kBufFree);
    in.m_DmaQueue.pop_front();
}

// Hands the stage the next transfer and the next decode, at most one of each at a time. It may be
// called after any change to the queues: what is busy or empty is left alone, and in recovery
// nothing starts.
void MxProcessImpl::StartInputDma(std::int32_t input)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    if (in.m_Recovery)
        return;
    MxPreProcess& stage = m_InputStages[std::size_t(input)];
    // The front entry is finished and was kept only as the source of a duplicate. Its buffer state
    // is left unchanged, as the duplicate next in line may be about to use it.
    if (in.m_DmaQueue.size() > 1 && in.m_DmaQueue.front().m_Started && !in.m_DmaRunning)
        in.m_DmaQueue.pop_front();
    // Entries without a buffer pass through to the decode queue one after another; the loop ends
    // with the first real transfer, or when no unstarted entry is at the front.
    while (!in.m_DmaRunning && !in.m_DmaQueue.empty() && !in.m_DmaQueue.front().m_Started) {
        DmaEntry& e = in.m_DmaQueue.front();
        e.m_Started = true;
        // A duplicate is transferred a second time, from the same buffer into a collection of its
        // own, so its frames do not share data with the original.
        const bool received = e.m_Type == kMxEntryReceived || e.m_Type == kMxEntryDuplicate;
        const std::int32_t kind = received ? in.m_Cache.m_DefaultKind : MxFrameCollection::kKindNoInput;
        MxFrameCollection* c = TakeFrameCollection(in.m_Cache, kind, e.m_Frame, e.m_Type);
        if (c == nullptr) {
            // The frame fails: its buffer is kept as a transfer would leave it, for a duplicate
            // that may follow, and the period goes without a frame of this input.
            if (received && e.m_BufIdx >= 0)
                SetBufState(in.m_BufState, e.m_BufIdx, kBufInpDmaDone);
            if (in.m_DmaQueue.size() > 1 || !received) {
                in.m_DmaQueue.pop_front();
                ReleaseDmaQueueFront(input);
            }
            continue;
        }
        for (MxFrameImpl* f : c->m_Frames) {
            f->m_Phase = e.m_Phase;
            f->m_PhaseValid = e.m_PhaseValid;
            f->m_Skip = e.m_Skip ? 1 : 0;
            f->m_RxTimeValid = e.m_RxTime != -1;
            f->m_RxTime54 = e.m_RxTime;
            f->m_BufferIndex = -1;
        }
        // Empty frames skip the transfer but not the decode queue, which keeps them in order with
        // the received frames around them.
        if (kind == MxFrameCollection::kKindNoInput) {
            for (MxFrameImpl* f : c->m_Frames)
                f->m_DmaDataValid = true;
            ++m_Counters.m_EmptyFrames;
            in.m_DmaQueue.pop_front();
            in.m_DecodeQueue.push_back(c);
            continue;
        }
        in.m_DmaDuplicate = e.m_Type == kMxEntryDuplicate;
        SetBufState(in.m_BufState, e.m_BufIdx, kBufInpDma);
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Start Input DMA (buf idx %d)", int(e.m_BufIdx));
        in.m_DmaBuf = e.m_BufIdx;
        in.m_DmaDeviceTime = e.m_DeviceTime;
        in.m_DmaList = c;
        in.m_InDma.Begin(MxGetTimeUs());
        in.m_DmaRunning = true;
        // Copied first, because e refers to the queue's front entry and that may be removed next.
        const std::int32_t buf = e.m_BufIdx;
        // The only entry of a received frame stays at the front during its transfer: if the next
        // frame fails to come, the clock finds it there and can queue a duplicate of it. A
        // duplicate itself is never repeated, so it leaves at once.
        if (in.m_DmaQueue.size() > 1 || e.m_Type == kMxEntryDuplicate)
            in.m_DmaQueue.pop_front();
        stage.StartDma(buf, c->m_Frames.empty() ? nullptr : c->m_Frames.front()->m_InputDma);
    }
    // Decoding runs independently of the transfers, one collection at a time and in queue order.
    if (!in.m_DecodeRunning && !in.m_DecodeQueue.empty()) {
        in.m_DecodeList = in.m_DecodeQueue.front();
        in.m_DecodeQueue.pop_front();
        in.m_Decode.Begin(MxGetTimeUs());
        for (MxFrameImpl* f : in.m_DecodeList->m_Frames)
            f->m_LevelBPhase = std::uint32_t(in.m_Half);
        in.m_DecodeRunning = true;
        stage.StartDecode(in.m_DecodeList->m_Frames.empty() ? nullptr : in.m_DecodeList->m_Frames.front());
    }
}

// Decides what becomes of the buffer, checks that the copied words belong to the frame, and passes
// the frames on to the decoder unless they are late or the input is recovering.
void MxProcessImpl::OnProcInputDmaDone(std::int32_t input)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    const std::int32_t buf = in.m_DmaBuf;
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Input DMA done (frame=%lld)", int(input),
                   static_cast<long long>(FirstFrame(in.m_DmaList)));
    // The buffer's latest interrupt, read now that its words are in host memory: a later one than
    // the frame's own means the card wrote the buffer again before or while it was copied, and
    // the words are (partly) a later frame's.
    std::int64_t latest = -1;
    const bool rewritten = in.m_DmaList != nullptr && in.m_DmaDeviceTime != -1 &&
                           ZqSuccess(ReadFrameTime(m_InputStages[std::size_t(input)], buf, latest)) &&
                           latest != in.m_DmaDeviceTime;
    SetBufState(in.m_BufState, buf, kBufInpDmaDone);
    MxRing<DmaEntry>& q = in.m_DmaQueue;
    // Whether a duplicate could still need the buffer: none has been ruled out as long as nothing
    // else is queued, or one is already next. With only this entry queued the buffer is kept; with
    // another received frame behind it the buffer is freed at once.
    const bool mayFollow = q.empty() || (q.front().m_Started && q.size() == 1) ||
                           (q.front().m_Type == kMxEntryDuplicate && !q.front().m_Started) ||
                           (q.size() > 1 && q[1].m_Type == kMxEntryDuplicate);
    // A duplicate's buffer has served its purpose, a rewritten one holds the wrong picture, and in
    // recovery nothing is repeated.
    const bool keep = !in.m_Recovery && !in.m_DmaDuplicate && !rewritten && mayFollow;
    if (!keep)
        SetBufState(in.m_BufState, buf, kBufFree);
    // The finished entry stays only while it is alone and its buffer is kept, as it is then what a
    // duplicate would be made from.
    if (!q.empty() && q.front().m_Started && (q.size() > 1 || !keep))
        q.pop_front();
    MxFrameCollection* list = in.m_DmaList;
    in.m_DmaList = nullptr;
    in.m_DmaRunning = false;
    if (list == nullptr)
        return;
    if (rewritten) {
        // The period's frame goes on as an empty one, in the place of the one copied.
        ++m_Counters.m_RewrittenFrames;
        const std::int64_t frame = FirstFrame(list);
        ReleaseList(list);
        list = TakeFrameCollection(in.m_Cache, MxFrameCollection::kKindNoInput, frame, kMxInpSignal);
        if (list == nullptr) {
            StartInputDma(input);
            return;
        }
        ++m_Counters.m_EmptyFrames;
    }
    // Marks the data as present, for the transferred frames as well as for the empty ones that
    // replaced a rewritten collection.
    for (MxFrameImpl* f : list->m_Frames)
        f->m_DmaDataValid = true;
    if (FirstFrame(list) <= m_Hlm + m_Lead)
        StartPreProcRecovery(input);
    if (!in.m_Recovery) {
        in.m_DecodeQueue.push_back(list);
        // Starts the decode just queued if the decoder is idle, and the next transfer as well.
        StartInputDma(input);
    } else {
        ReleaseList(list);
    }
}

void MxProcessImpl::OnProcDecodeDone(std::int32_t input)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Decode done", int(input));
    in.m_Decode.End(MxGetTimeUs());
    MxFrameCollection* list = in.m_DecodeList;
    // The halves alternate: after a frame decoded as half 2 comes 1, after anything else 2. The
    // value is taken from the frame itself, not from a counter.
    if (in.m_LevelB && list != nullptr && !list->m_Frames.empty())
        in.m_Half = list->m_Frames.front()->m_LevelBPhase != 2 ? 2 : 1;
    // Begun while m_DecodeList is still set, so that the recovery queues an empty frame under this
    // number before the late one is released below.
    if (list != nullptr && FirstFrame(list) <= m_Hlm + m_Lead)
        StartPreProcRecovery(input);
    in.m_DecodeList = nullptr;
    in.m_DecodeRunning = false;
    if (list == nullptr)
        return;
    if (!in.m_Recovery) {
        // The ready lists now own the frames. The next jobs start before the callback phase, so
        // the input does not wait for it.
        QueueForCallback(list);
        StartInputDma(input);
        StartUserCallbackPhase();
    } else {
        ReleaseList(list);
    }
}

void MxProcessImpl::StartPreProcRecovery(std::int32_t input)
{
    InputRec& in = m_InputRecs[std::size_t(input)];
    if (in.m_Recovery)
        return;
    MxUtility::Log(0, kLogWarning, kStem, __LINE__, "[%d] StartPreProcRecovery", int(input));
    in.m_Recovery = true;
    ++m_Counters.m_PreProcRecoveries;
    // The running job itself goes on; its collection is released when it reports, and only its
    // number is replaced here.
    if (in.m_DecodeRunning && in.m_DecodeList != nullptr) {
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Empty dropped frame from decode: %lld",
                       static_cast<long long>(FirstFrame(in.m_DecodeList)));
        QueueEmptyFrames(input, FirstFrame(in.m_DecodeList), kMxInpSignal);
    }
    while (!in.m_DecodeQueue.empty()) {
        MxFrameCollection* c = in.m_DecodeQueue.front();
        in.m_DecodeQueue.pop_front();
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Empty dropped frame from decode queue: %lld",
                       static_cast<long long>(FirstFrame(c)));
        // The number has to be read before the release, after which the collection may already
        // serve another frame.
        QueueEmptyFrames(input, FirstFrame(c), kMxInpSignal);
        ReleaseList(c);
    }
    if (in.m_DmaRunning && in.m_DmaList != nullptr) {
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Empty dropped frame from DMA: %lld",
                       static_cast<long long>(FirstFrame(in.m_DmaList)));
        QueueEmptyFrames(input, FirstFrame(in.m_DmaList), kMxInpSignal);
    }
    MxRing<DmaEntry>& q = in.m_DmaQueue;
    // The entry of a transfer under way stays, as its completion still looks for it at the front.
    // The rest of the queue goes.
    const std::size_t from = (!q.empty() && q.front().m_Started && in.m_DmaRunning) ? 1 : 0;
    for (std::size_t k = from; k < q.size(); ++k) {
        const DmaEntry& e = q[k];
        // A duplicate only borrows the buffer of the entry before it, so freeing is left to the
        // received entry.
        if (e.m_Type != kMxEntryDuplicate && e.m_BufIdx >= 0)
            SetBufState(in.m_BufState, e.m_BufIdx, kBufFree);
        // Every period that had not gone on keeps its frame, empty.
        if (!e.m_Started) {
            MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Empty dropped frame from DMA queue: %lld",
                           static_cast<long long>(e.m_Frame));
            QueueEmptyFrames(input, e.m_Frame, kMxInpSignal);
        }
    }
    q.resize(from);
    // A buffer kept only for a duplicate that was just dropped has no owner left.
    for (std::size_t b = 0; b < in.m_BufState.size(); ++b)
        if (in.m_BufState[b] == kBufInpDmaDone && (q.empty() || q.front().m_BufIdx != std::int32_t(b)))
            SetBufState(in.m_BufState, std::int32_t(b), kBufFree);
}

// ---- Callback phases ----

void MxProcessImpl::QueueForCallback(MxFrameCollection* collection)
{
    // Hands each frame, with the collection's reference, to the ready list of its row. One late
    // frame is enough to stop the downstream stages; while they are stopped, each new collection
    // is a chance to start them again.
    bool late = false;
    for (MxFrameImpl* f : collection->m_Frames) {
        // A frame for a row this process does not have is released here, as no list would ever do
        // it.
        if (f->m_RowIndex >= std::uint32_t(m_NumRows)) {
            f->Release();
            continue;
        }
        m_Rows[f->m_RowIndex].m_Ready.push_back(f);
        // The tick this frame should have played at has come, so neither callback nor encode could
        // be in time.
        if (f->m_FrameNumber <= m_Hlm) {
            MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] callback too late", int(f->m_RowIndex));
            late = true;
        }
    }
    if (m_FastRecovery)
        TryExitFastRecovery();
    else if (late)
        EnterFastRecovery();
}

// Starts one callback phase when a phase slot is free and every row has a frame. Otherwise it
// returns and the frames stay queued; it is called again after each decode, each finished phase
// and each tick's input half.
void MxProcessImpl::StartUserCallbackPhase()
{
    // The slots are used in strict rotation: if the next one is still busy the phase waits, even
    // if another slot is free, so results come back in order of their slots.
    if (m_FastRecovery || m_PhaseBusy[std::size_t(m_NextPhase)])
        return;
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        MxRing<MxFrameImpl*>& ready = m_Rows[std::size_t(r)].m_Ready;
        // A frame of a period already handed to the callbacks (an input's stand-in and its late
        // frame, or one queued behind a recovery) goes: every period reaches them once.
        while (!ready.empty() && ready.front()->m_FrameNumber <= m_LastPhaseFrame) {
            ready.front()->Release();
            ready.pop_front();
            ++m_Counters.m_StaleFrames;
        }
        while (!ready.empty() && ready.front()->m_Skip != 0) {
            // A skipped frame needs a successor to be attached to. Until that arrives the whole
            // phase waits, for the other rows as well.
            if (ready.size() == 1)
                return;
            MxFrameImpl* skipped = ready.front();
            ready.pop_front();
            skipped->m_Skipped = true;
            MxFrameImpl* front = ready.front();
            // The skipped frame's reference moves from the ready list to its successor, in place
            // of a link set earlier. Two skipped frames in a row form a chain: the third frame
            // links to the second, which links to the first.
            if (front->m_LinkedFrame != nullptr)
                static_cast<IMxFrame*>(front->m_LinkedFrame)->Release();
            front->m_LinkedFrame = skipped;
        }
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        if (m_Rows[std::size_t(r)].m_Ready.empty())
            return;
    // The period is named after row 0's frame, and the numbers of that row alone are used for the
    // counts below.
    const std::int64_t f0 = m_Rows[0].m_Ready.front()->m_FrameNumber;
    const std::int32_t p = m_NextPhase;
    m_NextPhase = (p + 1) % m_NumPhases;
    ZqMxData& data = m_PhaseData[std::size_t(p)];
    data.m_Phase = p;
    // The clocks that never came are added, so the callbacks see real elapsed periods: frame 40
    // after 2 missed clocks is shown as 42.
    data.m_Frame = m_MissedClocks + f0;
    // The periods that never reached a callback: after frame 10, a phase for frame 13 reports 2.
    data.m_NumSkipped = std::int32_t(f0 - m_LastPhaseFrame - 1);
    m_LastPhaseFrame = f0;
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        Row& row = m_Rows[std::size_t(r)];
        MxFrameImpl* f = row.m_Ready.front();
        row.m_Ready.pop_front();
        ZqMxRowData& entry = data.m_Rows[std::size_t(r)];
        // The ready list's reference passes to the phase; the history takes one of its own below.
        entry.m_CurFrame = f;
        // Stays true for a row without an encoder; otherwise one output whose ports are out of
        // sync makes it false.
        f->m_OutputsInSync = true;
        if (row.m_Encoder >= 0)
            for (std::int32_t o : m_EncoderRecs[std::size_t(row.m_Encoder)].m_Outputs)
                if (!m_OutputRecs[std::size_t(o)].m_PortsInSync)
                    f->m_OutputsInSync = false;
        f->AddRef();
        row.m_History.push_front(f);
        // The newest frame is always kept, even when the row asks for none. With m_NumFrames at 3
        // the history holds the current frame and the two before it.
        const std::size_t keep = std::max<std::size_t>(row.m_Config->m_NumFrames, 1);
        while (row.m_History.size() > keep) {
            row.m_History.back()->Release();
            row.m_History.pop_back();
        }
        entry.m_Hist.clear();
        // Starts at 1, as entry 0 is the current frame. Each older frame gets a reference for this
        // phase, so it outlives its removal from the history while the callbacks still read it.
        for (std::size_t k = 1; k < row.m_History.size(); ++k) {
            row.m_History[k]->AddRef();
            entry.m_Hist.push_back(row.m_History[k]);
        }
    }
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Start user callback phase %d. frame %lld", int(p),
                   static_cast<long long>(data.m_Frame));
    m_PhaseBusy[std::size_t(p)] = true;
    m_PhaseProfiles[std::size_t(p)].Begin(MxGetTimeUs());
    ++m_Counters.m_Phases;
    m_UserProcess.StartPhase(data);
}

// Takes back what the phase held: the references to older frames are dropped, and that of the
// current frame goes to the row's encoder queue, or is released if the row has no encoder.
void MxProcessImpl::OnProcUserCallbackDone(std::int32_t phase)
{
    m_PhaseBusy[std::size_t(phase)] = false;
    m_PhaseProfiles[std::size_t(phase)].End(MxGetTimeUs());
    ZqMxData& data = m_PhaseData[std::size_t(phase)];
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] User callback done, frame=%lld", int(phase),
                   static_cast<long long>(!data.m_Rows.empty() && data.m_Rows[0].m_CurFrame != nullptr
                                              ? static_cast<IMxFrame*>(data.m_Rows[0].m_CurFrame)->m_FrameNumber
                                              : -1));
    for (std::size_t r = 0; r < data.m_Rows.size(); ++r) {
        ZqMxRowData& entry = data.m_Rows[r];
        for (ZqMxFrame* h : entry.m_Hist)
            static_cast<IMxFrame*>(h)->Release();
        entry.m_Hist.clear();
        auto* f = static_cast<MxFrameImpl*>(entry.m_CurFrame);
        entry.m_CurFrame = nullptr;
        if (f == nullptr)
            continue;
        const Row& row = m_Rows[r];
        // In fast recovery no encode starts and the encoders' queues were emptied: the frame
        // would only be dropped later.
        if (row.m_Encoder < 0 || m_FastRecovery)
            f->Release();
        else
            m_EncoderRecs[std::size_t(row.m_Encoder)].m_Queue.push_back(f);
    }
    // The freed slot is used first, so the next callbacks run while the encoders take up the
    // frames just queued.
    StartUserCallbackPhase();
    StartEncode();
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        StartOutputDma(o);
}

// ---- The output side ----

void MxProcessImpl::StartEncode()
{
    // Encoders start together or not at all: each must be idle and have a frame waiting. This
    // keeps the rows' outputs on the same period.
    if (m_FastRecovery || m_NumEncoders == 0)
        return;
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        const EncoderRec& enc = m_EncoderRecs[std::size_t(e)];
        if (enc.m_Busy || enc.m_Queue.empty())
            return;
    }
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        EncoderRec& enc = m_EncoderRecs[std::size_t(e)];
        MxFrameImpl* f = enc.m_Queue.front();
        if (f->m_FrameNumber <= m_Hlm) {
            MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] DMA start too late", int(e));
            // The late frame has not been taken out of its queue yet, so the recovery releases it
            // along with the others. The queues are empty afterwards, which is why the loop must
            // not go on.
            EnterFastRecovery();
            return;
        }
        enc.m_Queue.pop_front();
        f->m_LevelBPhase = std::uint32_t(enc.m_Half);
        // The next frame of this encoder gets the other half, 1 and 2 in turn.
        enc.m_Half = enc.m_Half == 2 ? 1 : 2;
        enc.m_Current = f;
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Start encode frame %lld", static_cast<long long>(f->m_FrameNumber));
        enc.m_Profile.Begin(MxGetTimeUs());
        enc.m_Busy = true;
        // Each output gets its own reference, and the frame joins the transfer queues when the
        // encode starts, not when it ends. The queues of an encoder's outputs therefore hold the
        // same frames in the same order.
        for (std::int32_t o : enc.m_Outputs) {
            f->AddRef();
            m_OutputRecs[std::size_t(o)].m_DmaQueue.push_back(f);
        }
        m_Encoders[std::size_t(e)].StartEncode(f);
    }
}

void MxProcessImpl::OnProcEncodeDone(std::int32_t encoder)
{
    EncoderRec& enc = m_EncoderRecs[std::size_t(encoder)];
    enc.m_Profile.End(MxGetTimeUs());
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Encode done, frame=%lld", int(encoder),
                   static_cast<long long>(enc.m_Current != nullptr ? enc.m_Current->m_FrameNumber : -1));
    // Drops only the encoder's reference; the outputs keep theirs until their transfers are done.
    if (enc.m_Current != nullptr)
        enc.m_Current->Release();
    enc.m_Current = nullptr;
    enc.m_Busy = false;
    StartEncode();
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        StartOutputDma(o);
}

// One transfer at a time for each output, and only into a free on-board buffer. When none is free
// the frame stays queued; the clock frees a buffer as it stops playing and then calls this again.
void MxProcessImpl::StartOutputDma(std::int32_t output)
{
    OutputRec& out = m_OutputRecs[std::size_t(output)];
    if (m_FastRecovery || out.m_DmaRunning || out.m_DmaQueue.empty())
        return;
    const std::int32_t b = MxFindFreeOutputBuffer(out.m_BufState);
    if (b < 0)
        return;
    SetBufState(out.m_BufState, b, kBufOutpDma);
    MxFrameImpl* f = out.m_DmaQueue.front();
    // The queue's reference moves to m_DmaFrame and is released when the transfer is reported
    // done.
    out.m_DmaQueue.pop_front();
    out.m_DmaFrame = f;
    out.m_DmaBuf = b;
    out.m_DmaRunning = true;
    out.m_Profile.Begin(MxGetTimeUs());
    ++m_Counters.m_OutputDmas;
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "Start output DMA frame %lld:%d", static_cast<long long>(f->m_FrameNumber),
                   int(b));
    m_OutputStages[std::size_t(output)].StartDma(b, f->m_OutputDma);
}

void MxProcessImpl::OnProcOutputDmaDone(std::int32_t output, const MxCtrlMessage& message)
{
    OutputRec& out = m_OutputRecs[std::size_t(output)];
    MxProfile& profile = out.m_Profile;
    const std::int64_t now = MxGetTimeUs();
    profile.IdleEnd(now);
    // An idle time sent along with the message goes before the one measured here; 0 means none was
    // sent.
    const std::int64_t idle = message.m_Value != 0 ? message.m_Value : profile.m_IdleTime;
    if (idle != 0)
        profile.m_IdleSeen = true;
    profile.AddSample(now - profile.m_StartTime, idle);

    MxFrameImpl* f = out.m_DmaFrame;
    const std::int32_t b = out.m_DmaBuf;
    const std::int64_t frame = f != nullptr ? f->m_FrameNumber : m_Hlm;
    MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] Output DMA done (frame=%lld:%d, ref=%lld). %.1lf ms",
                   int(output), static_cast<long long>(frame), int(b), static_cast<long long>(m_Hlm),
                   double(now - profile.m_StartTime) / 1000.0);
    // The buffer's fate depends on the clock. With m_Hlm at 41, frame 41 is too late and its
    // buffer is freed, frame 42 is programmed right away because it plays at the next tick, and
    // frame 43 waits in m_Ready for the clock to program it.
    if (m_FastRecovery) {
        SetBufState(out.m_BufState, b, kBufFree);
    } else if (frame <= m_Hlm) {
        SetBufState(out.m_BufState, b, kBufFree);
        MxUtility::Log(0, kLogError, kStem, __LINE__, "[%d] DMA done too late (Frame %lld)", int(output),
                       static_cast<long long>(frame));
        EnterFastRecovery();
    } else if (frame == m_Hlm + 1) {
        // Cannot wait for the clock handler, which at the next tick expects this buffer to be
        // programmed already.
        m_OutputStages[std::size_t(output)].SetNextFrame(b);
        MxUtility::Log(0, kLogTrace, kStem, __LINE__, "[%d] SetNextOutputFrame(%lld:%d)", int(output),
                       static_cast<long long>(frame), int(b));
        out.m_Programmed = b;
        SetBufState(out.m_BufState, b, kBufOutpReady);
    } else {
        SetBufState(out.m_BufState, b, kBufOutpReady);
        out.m_Ready.push_back({b, frame});
    }
    if (f != nullptr) {
        // Every transfer of the job has run (or given up): a failed one is counted each frame.
        const ZQAPI_RESULT failure =
            MxOutpDma::TransferFailure(m_OutputStages[std::size_t(output)].SlotDma(f->m_OutputDma));
        if (ZqFailed(failure)) {
            ++m_Counters.m_FailedOutputDmas;
            m_Counters.m_OutputDmaFailure = failure;
        }
    }
    out.m_DmaRunning = false;
    out.m_DmaFrame = nullptr;
    out.m_DmaBuf = -1;
    // The last use of f: its number and its job were read above, as the frame may be gone after
    // this.
    if (f != nullptr)
        f->Release();
    StartOutputDma(output);
}

// ---- Fast recovery ----

void MxProcessImpl::ClearCallbackQueues(bool keepRecent, std::int64_t minFrame)
{
    // Empties the rows' ready lists or, with keepRecent, drops only the frames numbered below
    // minFrame. The frames kept move down to the front in their old order; kept never passes k, so
    // no frame is overwritten before it is read.
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        MxRing<MxFrameImpl*>& ready = m_Rows[std::size_t(r)].m_Ready;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < ready.size(); ++k) {
            MxFrameImpl* f = ready[k];
            if (keepRecent && f->m_FrameNumber >= minFrame)
                ready[kept++] = f;
            else
                f->Release();
        }
        ready.resize(kept);
    }
}

// Stops callbacks, encodes and output transfers from starting and releases what is queued for
// them. Running jobs go on to their completions, and buffers already transferred can still play;
// the end comes through QueueForCallback.
void MxProcessImpl::EnterFastRecovery()
{
    MxUtility::Log(0, kLogError, kStem, __LINE__, "EnterFastRecovery. Frame %lld", static_cast<long long>(m_Hlm));
    m_FastRecovery = true;
    ++m_Counters.m_FastRecoveries;
    ClearCallbackQueues(false, 0);
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        // Each queue entry owns a reference, so it must be released before the queue is cleared.
        for (MxFrameImpl* f : m_EncoderRecs[std::size_t(e)].m_Queue)
            f->Release();
        m_EncoderRecs[std::size_t(e)].m_Queue.clear();
    }
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        for (MxFrameImpl* f : m_OutputRecs[std::size_t(o)].m_DmaQueue)
            f->Release();
        m_OutputRecs[std::size_t(o)].m_DmaQueue.clear();
    }
}

// Ends the recovery once nothing downstream is running and every row has a frame of the same
// period. When a condition fails it returns and leaves the flag set, and the next collection
// queued tries again.
void MxProcessImpl::TryExitFastRecovery()
{
    bool busy = false;
    for (std::int32_t p = 0; p < PhasesForTables(); ++p)
        busy |= m_PhaseBusy[std::size_t(p)];
    for (std::int32_t e = 0; e < m_NumEncoders; ++e)
        busy |= m_EncoderRecs[std::size_t(e)].m_Busy;
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        busy |= m_OutputRecs[std::size_t(o)].m_DmaRunning;
    if (busy) {
        // With a job still running the frames cannot be used yet, and would only grow old in the
        // lists.
        ClearCallbackQueues(false, 0);
        return;
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        if (m_Rows[std::size_t(r)].m_Ready.empty()) {
            // Some row is still empty. Frames that may pair with what it gets next are kept, older
            // ones go: with m_Hlm at 50 and a lead of 2, numbers from 48 on stay.
            ClearCallbackQueues(true, m_Hlm - m_Lead);
            return;
        }
    // The rows are aligned on the largest front number: with fronts 60, 62 and 61, frames below 62
    // are released in all rows.
    std::int64_t maxFront = m_Rows[0].m_Ready.front()->m_FrameNumber;
    for (std::int32_t r = 1; r < m_NumRows; ++r)
        maxFront = std::max(maxFront, m_Rows[std::size_t(r)].m_Ready.front()->m_FrameNumber);
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        MxRing<MxFrameImpl*>& ready = m_Rows[std::size_t(r)].m_Ready;
        while (!ready.empty() && ready.front()->m_FrameNumber < maxFront) {
            ready.front()->Release();
            ready.pop_front();
        }
        // This row had nothing as recent, so the recovery goes on until it gets a newer frame.
        if (ready.empty())
            return;
    }
    // The first frame that can reach the outputs again. Until the clock gets there, an output with
    // nothing new to play is not reported as too slow.
    m_MaxFrame = maxFront;
    MxUtility::Log(0, kLogWarning, kStem, __LINE__, "ExitFastRecovery. RefFrame %lld, MaxFrame=%lld",
                   static_cast<long long>(m_Hlm), static_cast<long long>(maxFront));
    m_FastRecovery = false;
}

// ---- Shutdown ----

void MxProcessImpl::ReleaseHeld(const MxCtrlMessage& m)
{
    // The shutdown's version of the completion handlers: it releases what a job held and starts
    // nothing new. The busy flag is tested first and lowered, so a second call for the same job
    // has no effect.
    const std::int32_t i = m.m_Index;
    switch (m.m_Type) {
    case kMxCtrlInpDmaDone:
        if (i >= 0 && i < m_NumInputs && m_InputRecs[std::size_t(i)].m_DmaRunning) {
            InputRec& in = m_InputRecs[std::size_t(i)];
            // Marked as transferred first, since ReleaseDmaQueueFront frees only buffers in that
            // state. One that stays marked is freed near the end of Shutdown.
            SetBufState(in.m_BufState, in.m_DmaBuf, kBufInpDmaDone);
            in.m_DmaRunning = false;
            ReleaseList(in.m_DmaList);
            ReleaseDmaQueueFront(i);
        }
        break;
    case kMxCtrlDecodeDone:
        if (i >= 0 && i < m_NumInputs && m_InputRecs[std::size_t(i)].m_DecodeRunning) {
            m_InputRecs[std::size_t(i)].m_DecodeRunning = false;
            ReleaseList(m_InputRecs[std::size_t(i)].m_DecodeList);
        }
        break;
    case kMxCtrlUserCbDone:
        if (i >= 0 && i < PhasesForTables() && m_PhaseBusy[std::size_t(i)]) {
            m_PhaseBusy[std::size_t(i)] = false;
            ZqMxData& data = m_PhaseData[std::size_t(i)];
            for (std::size_t r = 0; r < data.m_Rows.size(); ++r) {
                for (ZqMxFrame* h : data.m_Rows[r].m_Hist)
                    static_cast<IMxFrame*>(h)->Release();
                data.m_Rows[r].m_Hist.clear();
                // No encode follows any more, so the current frame is released here instead of
                // being queued.
                if (data.m_Rows[r].m_CurFrame != nullptr)
                    static_cast<IMxFrame*>(data.m_Rows[r].m_CurFrame)->Release();
                data.m_Rows[r].m_CurFrame = nullptr;
            }
        }
        break;
    case kMxCtrlEncodeDone:
        if (i >= 0 && i < m_NumEncoders && m_EncoderRecs[std::size_t(i)].m_Busy) {
            EncoderRec& enc = m_EncoderRecs[std::size_t(i)];
            if (enc.m_Current != nullptr)
                enc.m_Current->Release();
            enc.m_Current = nullptr;
            enc.m_Busy = false;
        }
        break;
    case kMxCtrlOutpDmaDone:
        if (i >= 0 && i < m_NumOutputs && m_OutputRecs[std::size_t(i)].m_DmaRunning) {
            OutputRec& out = m_OutputRecs[std::size_t(i)];
            // The frame will not be played, so its buffer is free, whatever was transferred into
            // it.
            SetBufState(out.m_BufState, out.m_DmaBuf, kBufFree);
            if (out.m_DmaFrame != nullptr)
                out.m_DmaFrame->Release();
            out.m_DmaFrame = nullptr;
            out.m_DmaRunning = false;
        }
        break;
    default:
        break;
    }
}

// Releases every frame and buffer the schedule still holds. The order matters: first the stages
// end, then their completions are read, then the cache thread ends, and last the lists are
// emptied, when no other job can add to them.
void MxProcessImpl::Shutdown(std::vector<MxCtrlMessage>& batch, std::size_t next)
{
    // The stages end first; every job they were handed has then posted its completion.
    StopStages();
    // The unread rest of the last batch comes before the messages still in the queue, which keeps
    // the posting order.
    for (std::size_t k = next; k < batch.size(); ++k)
        ReleaseHeld(batch[k]);
    batch.clear();
    SwapQueue(batch);
    for (const MxCtrlMessage& m : batch)
        ReleaseHeld(m);
    batch.clear();
    // A completion that never came: what it held goes all the same.
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        MxCtrlMessage m;
        m.m_Index = i;
        m.m_Type = kMxCtrlInpDmaDone;
        ReleaseHeld(m);
        m.m_Type = kMxCtrlDecodeDone;
        ReleaseHeld(m);
    }
    for (std::int32_t p = 0; p < PhasesForTables(); ++p) {
        MxCtrlMessage m;
        m.m_Type = kMxCtrlUserCbDone;
        m.m_Index = p;
        ReleaseHeld(m);
    }
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        MxCtrlMessage m;
        m.m_Type = kMxCtrlEncodeDone;
        m.m_Index = e;
        ReleaseHeld(m);
    }
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        MxCtrlMessage m;
        m.m_Type = kMxCtrlOutpDmaDone;
        m.m_Index = o;
        ReleaseHeld(m);
    }

    {
        std::lock_guard<std::mutex> lock(m_CacheLock);
        // Set under the lock and announced before the thread object is destroyed, as the cache
        // thread may be asleep in its wait.
        m_CacheStop = true;
        m_RefillRequest = true;
    }
    m_CacheEvent.notify_all();
    m_CacheThread.reset();

    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        Row& row = m_Rows[std::size_t(r)];
        // Ready list and history hold separate references, so a frame can be released from both.
        for (MxFrameImpl* f : row.m_Ready)
            f->Release();
        row.m_Ready.clear();
        for (MxFrameImpl* f : row.m_History)
            f->Release();
        row.m_History.clear();
    }
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        for (MxFrameImpl* f : m_EncoderRecs[std::size_t(e)].m_Queue)
            f->Release();
        m_EncoderRecs[std::size_t(e)].m_Queue.clear();
    }
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        OutputRec& out = m_OutputRecs[std::size_t(o)];
        for (MxFrameImpl* f : out.m_DmaQueue)
            f->Release();
        out.m_DmaQueue.clear();
        // These buffers were transferred but their tick will not come.
        for (const auto& ready : out.m_Ready)
            SetBufState(out.m_BufState, ready.first, kBufFree);
        out.m_Ready.clear();
    }
    // Counts the buffers still marked as in a transfer after everything was released; 0 means that
    // every transfer gave its buffer back. Output buffers that are ready or playing are not
    // counted.
    std::int64_t busy = 0;
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        for (MxFrameCollection* c : in.m_DecodeQueue)
            ReleaseList(c);
        in.m_DecodeQueue.clear();
        // Nothing follows: a buffer kept for a duplicate is free.
        in.m_DmaQueue.clear();
        for (std::size_t b = 0; b < in.m_BufState.size(); ++b)
            if (in.m_BufState[b] == kBufInpDmaDone)
                SetBufState(in.m_BufState, std::int32_t(b), kBufFree);
        for (std::int32_t s : in.m_BufState)
            if (s == kBufInpDma || s == kBufInpDmaDone || s == kBufOutpDma) {
                ++busy;
                // The whole listing, once for each index left busy.
                for (std::size_t b = 0; b < in.m_BufState.size(); ++b)
                    MxUtility::Log(0, kLogError, kStem, __LINE__, "m_pBufIdxUsed[%d] => %d", int(b),
                                   int(in.m_BufState[b]));
            }
    }
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        for (std::int32_t s : m_OutputRecs[std::size_t(o)].m_BufState)
            if (s == kBufInpDma || s == kBufInpDmaDone || s == kBufOutpDma)
                ++busy;
    m_Counters.m_BuffersLeftBusy = busy;
}

}  // namespace Dez1_0

}  // namespace Zqapi
