/*
 * Runs the passes of the worker threads that carry frames through the engine. The interrupt
 * threads wait on a main port, compare the other ports' times with it and post control messages;
 * the job threads wait for a trigger, work on the job stored beforehand and report completion to
 * their stage or encoder. A job is held in plain members written before the trigger is set and
 * read after it is taken, so a new one may be posted only after the previous one was reported.
 * Threads working on one frame share its status, accessed here through atomics, and the actions'
 * done events and results. Concrete destructors halt their thread before they release what it
 * uses.
 */
#include "Zqapi/matrix/dma/MxDmaThreads.h"

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/XpHelpers.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "Zqapi/sdi/frame/HdChannel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

namespace Zqapi {

namespace Dez1_0 {

namespace {

// Stored by the decode thread for a frame whose row configuration is absent or not enabled.
constexpr std::int32_t kStatusDisabled = 2;
// Stored when a transfer or a decode action failed, or when a decode job is completed by Drain
// instead of being decoded.
constexpr std::int32_t kStatusFailed = 8;

// Several threads of one frame write its status; the frame's other users read it after the
// stages' completion messages.
std::int32_t LoadStatus(IMxFrame& frame) noexcept
{
    // The acquire pairs with the release in StoreStatus: a reader that sees a stored value also
    // sees what the storing thread wrote before it. The field itself is a plain integer, so
    // concurrent access has to go through atomic_ref everywhere.
    return std::atomic_ref<std::int32_t>(frame.m_Status).load(std::memory_order_acquire);
}
void StoreStatus(IMxFrame& frame, std::int32_t status) noexcept
{
    std::atomic_ref<std::int32_t>(frame.m_Status).store(status, std::memory_order_release);
}

// Only the standard, its variant and the link standard are compared. A change in another property
// of the frame does not make the encode and decode threads renew their cached ANC states.
bool SameStandard(const MxVidStdPropsSdi& a, const MxVidStdPropsSdi& b) noexcept
{
    return a.m_VidStd.m_VidStd == b.m_VidStd.m_VidStd && a.m_VidStd.m_Variant == b.m_VidStd.m_Variant &&
           a.m_LinkStd == b.m_LinkStd;
}

// The time of a further port's interrupt for the frame, asked once more after 50 us when it is
// far behind the main port's and no port was asked again yet in this pass.
ZQAPI_RESULT PortOffset(HdChannel& port, std::int64_t frameIndex, std::int64_t mainTime, bool& retried,
                        std::int64_t& offset)
{
    std::int64_t time = 0;
    ZQAPI_RESULT r = port.GetFrameTime(frameIndex, time);
    if (ZqFailed(r))
        return r;
    offset = time - mainTime;
    // A strongly negative offset means the port still gives the time of an earlier interrupt. With
    // a main time of 5,000,000, a port time of 4,000,000 gives -1,000,000 and is asked again,
    // while 4,200,000 gives -800,000 and is taken as it is. The caller keeps the flag across its
    // ports, so one pass sleeps at most once.
    if (offset < -kMxPortRetryTicks && !retried) {
        retried = true;
        XpSleepMicroseconds(50);
        if (ZqFailed(r = port.GetFrameTime(frameIndex, time)))
            return r;
        offset = time - mainTime;
    }
    return ZQAPI_OK;
}

}  // namespace

std::int32_t MxInterruptCount(std::int64_t counter, std::int64_t lastCounter) noexcept
{
    // Both interrupt threads begin with -1 as their last counter, meaning that no interrupt was
    // seen yet.
    if (lastCounter == -1)
        return 1;
    // Unsigned subtraction gives the step across a wrap: a last counter of 0xFFFFFFFF and a new
    // one of 1 give 2. An unchanged counter gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) - static_cast<std::uint32_t>(lastCounter));
}

// ---- Action lists ----

MxThreadActionLists::~MxThreadActionLists()
{
    // One release is made per list entry, so an action entered twice must carry two references.
    for (std::vector<MxAction*>& list : m_ActionLists)
        for (MxAction* action : list)
            MxReleaseAction(action);
}

const std::vector<MxAction*>* MxThreadActionLists::ListOf(std::int32_t threadIndex) const noexcept
{
    // A frame may have fewer lists than the pool has threads. A thread beyond them gets null, runs
    // nothing and still reports its completion.
    if (threadIndex < 0 || static_cast<std::size_t>(threadIndex) >= m_ActionLists.size())
        return nullptr;
    return &m_ActionLists[static_cast<std::size_t>(threadIndex)];
}

// Actions in one list can be prerequisites of actions in another, so the lists are reset together,
// before a thread is handed the frame; otherwise a thread could take an earlier pass's result for
// a new one.
void MxThreadActionLists::ResetActions()
{
    for (std::vector<MxAction*>& list : m_ActionLists)
        for (MxAction* action : list)
            action->ResetDone();
}

const MxThreadActionLists* MxDecodeActionLists(const IMxFrame& frame) noexcept
{
    // The pointer form of dynamic_cast gives null both for a frame without decode data and for
    // data of another type, so callers need a single test.
    return dynamic_cast<const MxThreadActionLists*>(frame.m_DecData);
}

const MxThreadActionLists* MxEncodeActionLists(const IMxFrame& frame) noexcept
{
    return dynamic_cast<const MxThreadActionLists*>(frame.m_EncData);
}

ZQAPI_RESULT MxRunAction(MxAction& action, IMxFrame& frame)
{
    // The decode and encode graphs hold no DMA actions, but a DMA action run here still moves
    // nothing: it needs its port's channel.
    return action.RunAfterPrerequisites(frame);
}

// ---- Base ----

MxThread::MxThread(IMxDmaStageHost& process, const char* name) : MxThread2(name), m_Process(process) {}

// Ending the thread is left to the concrete destructors: when this one runs, their members and
// their RunStep and Drain overrides are already gone.
MxThread::~MxThread() = default;

void MxThread::Halt()
{
    // Must be set before Stop, because OnExit reads it to decide whether to leave out OnStop.
    m_Halting = true;
    MxThread2::Stop();
}

bool MxThread::TakeTrigger(IXpEvent* trigger, std::uint32_t timeoutMs)
{
    if (trigger == nullptr) {
        // Without its event a thread cannot be handed work; it only waits to be stopped.
        if (timeoutMs > 0)
            XpSleepMicroseconds(timeoutMs * 1000);
        return false;
    }
    // A timeout and a failed wait look alike to the caller: no job was taken.
    return trigger->WaitTimeout(timeoutMs) == ZQAPI_OK;
}

// Null stands for either failure, creating the object or setting up the event; TakeTrigger and the
// PostJob methods accept a null trigger.
IXpEvent* MxThread::NewAutoResetEvent()
{
    IXpEvent* event = Xp::Instance().CreateEvent();
    if (event != nullptr && ZqFailed(event->Create(0))) {
        delete event;
        event = nullptr;
    }
    return event;
}

// Takes the pointer by reference and clears it, so a second call does nothing. The thread must
// have ended first, as it waits on this event.
void MxThread::DeleteEvent(IXpEvent*& event)
{
    if (event != nullptr) {
        event->Close();
        delete event;
    }
    event = nullptr;
}

// ---- DMA ----

MxThreadDma::MxThreadDma(IMxDmaStageHost& process, MxDmaProcess& stage, HdChannel& channel,
                         std::int32_t channelIndex, MxProfile* profile)
    : MxThread(process, "MX DMA"), m_Stage(stage), m_Channel(channel), m_ChannelIndex(channelIndex),
      m_Trigger(NewAutoResetEvent()), m_Profile(profile)
{
}

MxThreadDma::~MxThreadDma()
{
    // Halt joins the thread, which may still be waiting on the trigger or draining a job, so it
    // has to come before the event is deleted.
    Halt();
    DeleteEvent(m_Trigger);
}

void MxThreadDma::PostJob(const MxDmaJob& job)
{
    // Only the DMA data is kept; the frame whose status may be set is reached through it.
    m_DmaData = job.m_DmaData;
    if (m_Trigger != nullptr)
        m_Trigger->Set();
}

std::int64_t MxThreadDma::RunTransfers(MxDmaData* data, bool& failed, bool& any, std::int64_t* transferUs)
{
    std::int64_t waited = 0;
    failed = false;
    any = false;
    if (data == nullptr || data->m_Frame == nullptr)
        return 0;
    for (MxActionDma* action : data->m_Actions) {
        // The list covers the transfers of several channels; each DMA thread picks out those of
        // its own channel and leaves the rest to the others.
        if (action == nullptr || action->m_ChannelIndex != m_ChannelIndex)
            continue;
        any = true;
        const std::int64_t t0 = MxGetTimeUs();
        bool ok = true;
        for (MxAction* before : action->m_Prerequisites) {
            // A prerequisite without a done event counts as failed, as does a failed wait. The
            // wait has no limit, so each prerequisite must signal its event even when it fails.
            // The first failure ends the waiting, and later prerequisites are not looked at.
            if (before->m_DoneEvent == nullptr || ZqFailed(before->m_DoneEvent->Wait()) || ZqFailed(before->m_Result)) {
                ok = false;
                break;
            }
        }
        // Added up over the actions and also counted when the waiting broke off: waits of 300 us
        // and 200 us return 500.
        waited += MxGetTimeUs() - t0;
        // Called even after a failed prerequisite, with ok false, so that the action learns of the
        // failure instead of being passed over. The loop also goes on after a failed transfer.
        if (ZqFailed(action->Transfer(m_ChannelIndex, m_Channel, ok)))
            failed = true;
        // Drain passes null here and so skips the statistics; a failed read adds nothing to the
        // sum.
        if (transferUs != nullptr) {
            std::int64_t stats[3] = {};
            if (ZqSuccess(m_Channel.GetDmaStats(stats)))
                *transferUs += stats[0];
        }
    }
    return waited;
}

void MxThreadDma::RunStep()
{
    if (!TakeTrigger(m_Trigger, 100))
        return;
    MxDmaData* data = m_DmaData;
    bool failed = false, any = false;
    std::int64_t transferUs = 0;
    const std::int64_t waited = RunTransfers(data, failed, any, &transferUs);
    // failed can only become true after RunTransfers found the data and its frame non-null, which
    // covers the dereference. The status is stored before the stage is told, so it is in place
    // when the completion is handled.
    if (any && failed)
        StoreStatus(*data->m_Frame, kStatusFailed);
    if (m_Profile != nullptr)
        m_Profile->AddSample(transferUs, 0);
    // Sent once for each trigger taken, also for a job without data or without transfers on this
    // channel, because the stage waits for it before handing over the next job.
    m_Stage.OnDmaDone(waited);
}

void MxThreadDma::Drain()
{
    // A job handed just before the stop still completes at the stage.
    if (!TakeTrigger(m_Trigger, 0))
        return;
    bool failed = false, any = false;
    const std::int64_t waited = RunTransfers(m_DmaData, failed, any, nullptr);
    m_Stage.OnDmaDone(waited);
}

// ---- Decode ----

MxThreadInpDecode::MxThreadInpDecode(IMxDmaStageHost& process, MxPreProcess& stage, std::int32_t threadIndex)
    : MxThread(process, "MX Input Decode"), m_Stage(stage), m_Trigger(NewAutoResetEvent()),
      m_ThreadIndex(threadIndex)
{
}

MxThreadInpDecode::~MxThreadInpDecode()
{
    Halt();
    DeleteEvent(m_Trigger);
}

void MxThreadInpDecode::PostJob(const MxDmaJob& job)
{
    m_Frame = job.m_Frame;
    // Whether the frame is decoded is decided at the hand-over, for every thread of the pool
    // alike: a failure that another decode thread marks during the pass must not make this one
    // skip its actions, whose done events the other threads' actions may be waiting for.
    // (Asked: the status read when the pass begins.)
    m_JobStatus = job.m_Frame != nullptr ? LoadStatus(*job.m_Frame) : 0;
    if (m_Trigger != nullptr)
        m_Trigger->Set();
}

void MxThreadInpDecode::RunStep()
{
    if (!TakeTrigger(m_Trigger, 100))
        return;
    IMxFrame* frame = m_Frame;
    if (frame != nullptr) {
        const std::int32_t status = m_JobStatus;
        // Only 0 and 3 lead on to decoding. With another status the frame is left as it is, and
        // the pass still reports completion below.
        if (status != 0 && status != 3) {
            // Not decoded (already failed, empty or passed over).
        } else if (frame->m_RowConfig == nullptr || !frame->m_RowConfig->m_Enable) {
            StoreStatus(*frame, kStatusDisabled);
        } else {
            // The parse states carry over from frame to frame while the standard stays the same,
            // so they are cleared only on the first frame or a change, and before this thread's
            // actions run.
            if (!m_CachedStd.IsValid() || !SameStandard(m_CachedStd, frame->m_VidStd)) {
                // Fresh parse states, one per port of the new standard.
                m_Contexts.m_Parse.fill(MxAncParseContext{});
                m_NumPorts = frame->m_VidStd.GetNumPorts();
                m_CachedStd = frame->m_VidStd;
            }
            bool failed = false;
            if (const MxThreadActionLists* lists = MxDecodeActionLists(*frame)) {
                if (const std::vector<MxAction*>* list = lists->ListOf(m_ThreadIndex))
                    for (MxAction* action : *list)
                        if (ZqFailed(MxRunAction(*action, *frame)))
                            failed = true;
            }
            // Stored once, after the whole list has run and before the stage hears of the
            // completion.
            if (failed)
                StoreStatus(*frame, kStatusFailed);
        }
    }
    m_Stage.OnDecodeDone();
}

void MxThreadInpDecode::Drain()
{
    // A job handed just before the stop completes at the stage, as not decoded.
    if (!TakeTrigger(m_Trigger, 0))
        return;
    if (m_Frame != nullptr)
        StoreStatus(*m_Frame, kStatusFailed);
    m_Stage.OnDecodeDone();
}

// ---- Encode ----

MxThreadOutpEncode::MxThreadOutpEncode(IMxDmaStageHost& process, MxEncoder& encoder, std::int32_t threadIndex)
    : MxThread(process, "MX Output Encode"), m_Trigger(NewAutoResetEvent()), m_Encoder(encoder),
      m_ThreadIndex(threadIndex)
{
}

MxThreadOutpEncode::~MxThreadOutpEncode()
{
    Halt();
    DeleteEvent(m_Trigger);
}

void MxThreadOutpEncode::PostJob(const MxDmaJob& job)
{
    m_Frame = job.m_Frame;
    if (m_Trigger != nullptr)
        m_Trigger->Set();
}

void MxThreadOutpEncode::RunActions(IMxFrame& frame)
{
    // Results are not examined here: a failure travels through the graph to the transfers.
    if (const MxThreadActionLists* lists = MxEncodeActionLists(frame))
        if (const std::vector<MxAction*>* list = lists->ListOf(m_ThreadIndex))
            for (MxAction* action : *list)
                MxRunAction(*action, frame);
}

void MxThreadOutpEncode::RunStep()
{
    if (!TakeTrigger(m_Trigger, 100))
        return;
    IMxFrame* frame = m_Frame;
    if (frame != nullptr) {
        // Only thread 0 keeps build states. On the other threads the cached standard and the port
        // count keep their initial values.
        if (m_ThreadIndex == 0 && (!m_CachedStd.IsValid() || !SameStandard(m_CachedStd, frame->m_VidStd))) {
            m_Contexts.m_Build.fill(MxAncBuildContext{});
            // The limit keeps the port index of the loop below within the number of links the
            // contexts provide.
            m_NumPorts = std::min<std::int32_t>(frame->m_VidStd.GetNumPorts(), MxAncLinkContexts::kMaxLinks);
            if (frame->m_RowConfig != nullptr)
                for (std::int32_t port = 0; port < m_NumPorts; ++port)
                    MxAncBuildContext::Init(m_Contexts.m_Build[static_cast<std::size_t>(port)], frame->m_VidStd,
                                            *frame->m_RowConfig, port, true);
            m_CachedStd = frame->m_VidStd;
        }
        RunActions(*frame);
    }
    m_Encoder.OnEncodeDone();
}

void MxThreadOutpEncode::Drain()
{
    if (!TakeTrigger(m_Trigger, 0))
        return;
    // Unlike a drained decode job, the actions are really run here: transfers that have them as
    // prerequisites wait for their done events without limit and would hang if the list were
    // dropped.
    if (m_Frame != nullptr)
        RunActions(*m_Frame);
    m_Encoder.OnEncodeDone();
}

// ---- Input interrupt ----

MxThreadInpInt::MxThreadInpInt(IMxDmaStageHost& process, std::int32_t inputIndex, std::vector<HdChannel*> channels)
    : MxThread(process, "MX Input interrupt"), m_Channels(std::move(channels)), m_InputIndex(inputIndex)
{
}

MxThreadInpInt::~MxThreadInpInt()
{
    Halt();
    // A detection still running uses the main channel: it ends before the thread object.
    if (m_Detection.valid())
        m_Detection.wait();
}

// Runs on a task thread of its own while the interrupt thread goes on, so it is static and touches
// nothing but the channel. The standard is preset to -1, which Detect reads as no signal.
std::pair<ZQAPI_RESULT, ZqVideoStandard> MxThreadInpInt::DetectVideoStandard(HdChannel* channel)
{
    std::pair<ZQAPI_RESULT, ZqVideoStandard> result{ZQAPI_OK, ZqVideoStandard{-1, 0}};
    if (channel == nullptr) {
        result.first = ZQAPI_E_NOT_ATTACHED;
        return result;
    }
    result.first = channel->GetVidStd(result.second);
    return result;
}

ZQAPI_RESULT MxThreadInpInt::OnStart(const MxThreadSettings&)
{
    // RunStep and Detect use the first channel without testing it; they rely on this check having
    // passed before the thread exists.
    if (m_Channels.empty() || m_Channels[0] == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    HdChannel& main = *m_Channels[0];
    ZQAPI_RESULT r = main.GetRefClockFreq(m_ClockFreq);
    if (ZqFailed(r))
        return r;
    // The rate check divides by the frequency.
    if (m_ClockFreq <= 0)
        return ZQAPI_E_DEVICE;
    m_ReportState = kReportNormal;
    // After a restart the first interrupt counts as 1 again, instead of being measured against the
    // previous run.
    m_LastCounter = -1;
    HdIoConfig config{-1, ZQAPI_IOCONFIG_IOSTD, -1, -1};
    if (ZqFailed(r = main.ReadIoConfig(config)))
        return r;
    std::int32_t linkStd = -1;
    if (ZqFailed(r = IoStdToVidStdLinkStd(config.m_Value, config.m_SubValue, m_ExpectedStd, linkStd)))
        return r;
    // Intervals of an earlier run, perhaps at another rate, must not enter the new average, so the
    // ring is emptied together with its sum.
    m_IntervalHead = 0;
    m_NumIntervals = 0;
    m_IntervalSum = 0;
    ZqVidStdFrameProps props;
    if (ZqFailed(r = GetVidStdFrameProps(m_ExpectedStd, linkStd, props)))
        return r;
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!(props.m_FrameRate > 0))
        return ZQAPI_E_INVALID_VIDSTD;
    // The fraction is cut off: 25 frames per second give 40000 us, and 60000/1001 give 16683 us.
    m_ExpectedPeriodUs = static_cast<std::int64_t>(1000000.0 / props.m_FrameRate);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThreadInpInt::OnStop()
{
    // The future is kept when the time runs out, so a detection that takes longer is still awaited
    // by the destructor, or picked up by Detect after a restart.
    if (m_Detection.valid())
        m_Detection.wait_for(std::chrono::milliseconds(500));
    return ZQAPI_OK;
}

bool MxThreadInpInt::RateWrong(std::int64_t interval)
{
    // The ring holds the newest 11 intervals at most; the check averages the newest 10 once 11
    // have come.
    const std::size_t tail = (m_IntervalHead + static_cast<std::size_t>(m_NumIntervals)) % kIntervalRing;
    m_Intervals[tail] = interval;
    m_IntervalSum += interval;
    ++m_NumIntervals;
    // The first ten intervals after a start only fill the ring. From the eleventh on, the eldest
    // leaves the sum as the newest joins, and the count stays at ten between calls.
    if (m_NumIntervals <= 10)
        return false;
    m_IntervalSum -= m_Intervals[m_IntervalHead];
    m_IntervalHead = (m_IntervalHead + 1) % kIntervalRing;
    --m_NumIntervals;
    // Scaling before dividing keeps the precision. RunStep lets in only intervals below a quarter
    // second, so the sum stays small enough for the product to fit 64 bits. With a clock of
    // 100,000,000 and ten intervals of 4,000,000, the sum 40,000,000 gives an average of 40000 us.
    const std::uint64_t scaled = static_cast<std::uint64_t>(m_IntervalSum) * 1000000u;
    const std::int64_t average =
        static_cast<std::int64_t>(scaled / static_cast<std::uint64_t>(m_NumIntervals)) / m_ClockFreq;
    const std::int64_t deviation = m_ExpectedPeriodUs - average;
    // Allows 200 millionths of the period plus 1 us, which absorbs the truncated divisions. For
    // 40000 us the limit is 8 + 1 = 9, so a deviation of 9 passes and 10 counts as wrong.
    return std::llabs(deviation) > m_ExpectedPeriodUs * 200 / 1000000 + 1;
}

ZQAPI_RESULT MxThreadInpInt::Detect(ZQAPI_RESULT r)
{
    // Only a detection that confirms the standard lets a frame through while a report stands.
    if (m_ReportState != kReportNormal)
        r = ZQAPI_E_TIMEOUT;
    if (!m_Detection.valid()) {
        HdChannel* main = m_Channels[0];
        try {
            m_Detection = std::async(std::launch::async, &MxThreadInpInt::DetectVideoStandard, main);
        } catch (...) {
            // No task thread now: the next pass tries again.
        }
        // Starting a detection does not hold up the frame: if the interrupt itself was good and no
        // report stands, r is still a success and the frame is posted.
        return r;
    }
    // A zero wait only polls, so the interrupt thread does not block on a slow detection; RunStep
    // keeps coming back here while the future is valid.
    if (m_Detection.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return r;
    // Taking the result makes the future invalid, so the next call that finds a reason to detect
    // starts a new one.
    const std::pair<ZQAPI_RESULT, ZqVideoStandard> found = m_Detection.get();
    if (ZqFailed(found.first) || found.second.m_VidStd == -1) {
        // Posted only when the state changes, so a signal that stays away does not flood the
        // control thread. Going from no signal to a wrong standard is a change and is posted.
        if (m_ReportState != kReportNoSignal) {
            Post(kMxCtrlInpNoSignal, -1, 0, 0, 0);
            m_ReportState = kReportNoSignal;
        }
        return ZQAPI_E_TIMEOUT;
    }
    if (found.second.m_VidStd != m_ExpectedStd.m_VidStd || found.second.m_Variant != m_ExpectedStd.m_Variant) {
        if (m_ReportState != kReportWrongStd) {
            Post(kMxCtrlInpWrongStd, -1, 0, 0, 0);
            m_ReportState = kReportWrongStd;
        }
        return ZQAPI_E_TIMEOUT;
    }
    // Success here replaces even a timeout of the current pass. RunStep then returns to the normal
    // state, and its frame index test ends the pass if no frame came.
    return found.first;
}

void MxThreadInpInt::Post(std::int32_t type, std::int64_t frameIndex, std::int64_t time, std::int32_t count,
                          std::int32_t field)
{
    MxCtrlMessage message;
    message.m_Type = type;
    message.m_Index = m_InputIndex;
    // For the signal and standard reports only the type and the input index are filled in; the
    // other fields keep the message's defaults.
    if (type == kMxCtrlInpInterrupt) {
        message.m_FrameIndex = frameIndex;
        message.m_Time = time;
        message.m_Count = count;
        message.m_Field = field;
    }
    m_Process.PostCtrlMessage(message);
}

void MxThreadInpInt::RunStep()
{
    HdChannel& main = *m_Channels[0];
    std::int64_t frameIndex = -1, prevTime = 0, time = 0;
    // Goes in as one past the last interrupt seen and is read back after the wait. With a last
    // counter of 41 it asks for 42; if 44 comes back, two interrupts were missed and the count is
    // 3.
    std::int64_t counter = m_LastCounter == -1 ? -1 : m_LastCounter + 1;
    std::int32_t field = 1;
    ZQAPI_RESULT r = main.WaitFrameInterrupt(frameIndex, prevTime, time, counter, field);

    bool detect = false;
    const std::int64_t interval = time - prevTime;
    // RateWrong comes last because it stores the interval: only intervals of a valid frame, above
    // zero and below a quarter second, may enter the ring.
    if (ZqSuccess(r) && frameIndex != -1 && prevTime >= 0 && interval > 0 && interval < m_ClockFreq / 4 && RateWrong(interval))
        detect = true;
    else if (r == ZQAPI_E_TIMEOUT || m_Detection.valid())
        detect = true;
    if (detect)
        r = Detect(r);

    if (ZqFailed(r))
        return;
    m_ReportState = kReportNormal;
    // A pass without an interrupt leaves the counter alone: the next report counts from the
    // last interrupt that came. Asked: the counter taken before the frame index is looked at;
    // the frames of a pass that reports none would then be missing from the next report's count.
    if (frameIndex == -1)
        return;
    const std::int32_t count = MxInterruptCount(counter, m_LastCounter);
    // Moved on before the ports are compared, so a frame dropped there is not added to the next
    // report's count.
    m_LastCounter = counter;

    bool retried = false;
    for (std::size_t i = 1; i < m_Channels.size(); ++i) {
        std::int64_t offset = 0;
        if (ZqFailed(PortOffset(*m_Channels[i], frameIndex, time, retried, offset)))
            return;
        // An offset of 100 ticks still passes and 101 drops the frame without a message. Ports are
        // numbered from 1 in the log, with the main port as 1.
        if (std::llabs(offset) > kMxInpPortTolerance) {
            MxUtility::Log(0, 4, "MxThread", __LINE__, "Ports out of sync. Port %d, offset = %lld",
                           static_cast<int>(i + 1), static_cast<long long>(offset));
            return;
        }
    }
    Post(kMxCtrlInpInterrupt, frameIndex, time, count, field);
}

// ---- Output interrupt ----

MxThreadOutpInt::MxThreadOutpInt(IMxDmaStageHost& process, std::vector<HdChannel*> channels)
    : MxThread(process, "MX Output interrupt"), m_Channels(std::move(channels))
{
}

MxThreadOutpInt::~MxThreadOutpInt() { Halt(); }

void MxThreadOutpInt::RunStep()
{
    if (m_Channels.empty() || m_Channels[0] == nullptr) {
        // There is no OnStart check for this thread, so the channel is tested on each pass. The
        // pause keeps the loop from spinning and lets a stop take effect within about 100 ms.
        XpSleepMicroseconds(100000);
        return;
    }
    HdChannel& main = *m_Channels[0];
    std::int64_t frameIndex = -1, prevTime = 0, time = 0;
    std::int64_t counter = m_LastCounter == -1 ? -1 : m_LastCounter + 1;
    std::int32_t field = 1;
    if (ZqFailed(main.WaitFrameInterrupt(frameIndex, prevTime, time, counter, field)))
        return;
    // As on the input: a pass without a frame leaves the counter to the next one.
    if (frameIndex == -1)
        return;
    const std::int32_t count = MxInterruptCount(counter, m_LastCounter);
    m_LastCounter = counter;
    bool inSync = true, retried = false;
    for (std::size_t i = 1; i < m_Channels.size(); ++i) {
        std::int64_t offset = 0;
        // A port that cannot give its time drops the whole message, whereas one that is merely out
        // of step only clears the flag below.
        if (ZqFailed(PortOffset(*m_Channels[i], frameIndex, time, retried, offset)))
            return;
        if (std::llabs(offset) > kMxOutpPortTolerance) {
            MxUtility::Log(0, 2, "MxThread", __LINE__, "Diff output port %d = %lld", static_cast<int>(i + 1),
                           static_cast<long long>(offset));
            // Unlike on the input, the clock message still goes out, since the process runs on it.
            // The loop continues, so each port beyond 20 ticks is logged.
            inSync = false;
        }
    }
    MxCtrlMessage message;
    message.m_Type = kMxCtrlHlmClock;
    message.m_FrameIndex = frameIndex;
    message.m_Time = time;
    message.m_Count = count;
    message.m_Field = field;
    message.m_PortsInSync = inSync;
    m_Process.PostCtrlMessage(message);
}

// ---- What a process creates ----

std::unique_ptr<MxDmaWorker> MxNewInpIntThread(IMxDmaStageHost& process, MxPreProcess& stage,
                                               const std::vector<HdChannel*>& channels)
{
    // When the object's memory cannot be had, the nothrow form yields null and the pointer
    // returned is empty. The thread does not run yet; that takes a call to Start. The stage only
    // supplies the input index here.
    return std::unique_ptr<MxDmaWorker>(new (std::nothrow) MxThreadInpInt(process, stage.Index(), channels));
}

std::unique_ptr<MxDmaWorker> MxNewOutpIntThread(IMxDmaStageHost& process, const std::vector<HdChannel*>& channels)
{
    return std::unique_ptr<MxDmaWorker>(new (std::nothrow) MxThreadOutpInt(process, channels));
}

// The worker keeps references to the stage and the channel and the bare profile pointer, so these
// must outlive it. The channel index decides which transfers it picks from a job.
std::unique_ptr<MxDmaWorker> MxNewDmaThread(IMxDmaStageHost& process, MxDmaProcess& stage, HdChannel& channel,
                                            std::int32_t channelIndex, MxProfile* profile)
{
    return std::unique_ptr<MxDmaWorker>(new (std::nothrow)
                                            MxThreadDma(process, stage, channel, channelIndex, profile));
}

// The thread index selects the action list, so the threads of one pool need different indices; two
// with the same one would run the same actions twice.
std::unique_ptr<MxDmaWorker> MxNewInpDecodeThread(IMxDmaStageHost& process, MxPreProcess& stage,
                                                  std::int32_t threadIndex)
{
    return std::unique_ptr<MxDmaWorker>(new (std::nothrow) MxThreadInpDecode(process, stage, threadIndex));
}

// The pool needs a thread with index 0, as no other sets up the ANC build states.
std::unique_ptr<MxDmaWorker> MxNewOutpEncodeThread(IMxDmaStageHost& process, MxEncoder& encoder,
                                                   std::int32_t threadIndex)
{
    return std::unique_ptr<MxDmaWorker>(new (std::nothrow) MxThreadOutpEncode(process, encoder, threadIndex));
}

}  // namespace Dez1_0

}  // namespace Zqapi
