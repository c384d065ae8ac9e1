#include "Zqapi/matrix/memless/MxPostProcessMemless.h"

#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/process/IMxPipelineFrame.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Zqapi {

namespace {

constexpr const char* kStem = "MxPostProcessMemless";
constexpr std::int32_t kEventsPerPhyPoll = 50;
// A status bit of the stage's own on a frame event: the transmitter's frame lies behind the
// clock by more than the delay (the event restarts the output as an underflow does).
constexpr std::uint8_t kFlagBehindClock = 0x80;

}  // namespace

// ---- the transmitter's frame period ----

std::int32_t MxPostProcessMemless::EventTimeoutMs() const
{
    return m_FmtEv.Period().Stretch(kEventTimeoutMs, GetFramePeriodNs());
}

// ---- the format-event thread ----

MxPostProcessMemless::FmtEvThread::~FmtEvThread()
{
    Stop();
}

void MxPostProcessMemless::FmtEvThread::PostClock(std::int64_t frameNumber)
{
    if (!m_Owner.IsClockMaster() || frameNumber <= m_Clock)
        return;
    m_Clock = frameNumber;
    m_Owner.m_Owner.PostHlmClock(frameNumber, ZqTimeOfDay{});
}

void MxPostProcessMemless::FmtEvThread::ResetLast(std::int64_t frameNumber)
{
    m_Clock = frameNumber;
    m_Last = MxFrameEvent{};
    m_Last.m_Value = std::uint32_t(frameNumber) & 0xFFFFu;
    m_Last.m_FrameNumber = decltype(m_Last.m_FrameNumber)(frameNumber);
    m_Last.m_Second = 0;
    m_SincePoll = 0;
    m_Period.NewRun();
}

void MxPostProcessMemless::FmtEvThread::RunOnce()
{
    MxFrameEvent event;
    const std::int32_t timeoutMs = m_Owner.EventTimeoutMs();
    const ZQAPI_RESULT result = m_Channel.WaitFrameEvent(event, timeoutMs);
    if (ZqFailed(result)) {
        // A wait that failed at once stands for a time-out as well, and takes a time-out's time:
        // else the clock would run on as fast as this thread can loop.
        if (result != ZQAPI_E_TIMEOUT)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        const std::uint8_t status = m_Channel.IsPhyFlagSet() ? 1 : 0;
        if (m_Channel.GetState() != 2) {
            // The transmitter waits in standby for the run's first frame (the pre-roll still
            // being written, or a restart): it sends nothing, and no frame period passes for the
            // clock. Counted on from here, the clock would name frames the device sends only
            // later, and every frame handed to the callbacks meanwhile would be too late.
            m_Last.m_Second = 0;
        } else if (m_Last.m_Second < 3) {
            ++m_Last.m_Second;
        } else {
            m_Last.m_Value = (m_Last.m_Value & ~0xFFFFu) | ((m_Last.m_Value + 1) & 0xFFFFu);
            ++m_Last.m_FrameNumber;
            m_Last.m_Second = 0;
            PostClock(std::int64_t(m_Last.m_FrameNumber));
        }
        m_Owner.PostFrameEvent(true, std::uint16_t(m_Last.m_Value & 0xFFFF), m_Last.m_Second, status,
                               std::int64_t(m_Last.m_FrameNumber), ZqTimeOfDay{}, false);
        return;
    }
    // Until the transmitter has reported a frame of this start, it can only have sent one this
    // start wrote into the ring (the frame being written last may have left before the stage
    // published it): an event naming a later one still holds the count of the process before
    // (the device keeps its last count over a stop). It drives the writing as any event does,
    // but it is no clock, no frame sent and no time.
    const std::int64_t written = m_Owner.m_LastCommittedSeen.load();
    const bool ofThisRun = m_LastSent.load(std::memory_order_relaxed) != kMxNoFrame ||
                           (written != kMxNoFrame && std::int64_t(event.m_FrameNumber) <= written + 1);
    if (ofThisRun) {
        // An event that reports an underflow tells of a frame that did not go out. The frame
        // counts sent before the clock names it: whoever sees the clock sees it sent.
        if (event.m_Flags == 0 && std::int64_t(event.m_FrameNumber) > m_LastSent.load(std::memory_order_relaxed))
            m_LastSent.store(std::int64_t(event.m_FrameNumber), std::memory_order_relaxed);
        if (event.m_Flags == 0)
            m_Period.OnCount(std::int64_t(event.m_FrameNumber), MxGetTimeUs());
        PostClock(std::int64_t(event.m_FrameNumber));
        // The device sends again after its frames stood still while the time-outs ran the clock
        // on: the frames it sends now are further behind the clock than the delay, and so is
        // every frame its ring holds. Waiting for its frames to catch up with the clock would
        // leave the process without a callback for as long; the output restarts past the clock
        // instead (as after an underflow), and the clock follows the new run's frames at once.
        if (event.m_Flags == 0 && std::int64_t(event.m_FrameNumber) + m_Owner.m_Delay < m_Clock) {
            MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Frame #%lld sent behind the clock (%lld)",
                           static_cast<long long>(event.m_FrameNumber), static_cast<long long>(m_Clock));
            event.m_Flags |= kFlagBehindClock;
        }
    }
    if (++m_SincePoll > kEventsPerPhyPoll) {
        m_SincePoll = 0;
        if (m_Channel.IsPhyFlagSet())
            event.m_Flags |= 1;
    }
    m_Owner.PostFrameEvent(false, std::uint16_t(event.m_Value & 0xFFFF), event.m_Second, event.m_Flags,
                           std::int64_t(event.m_FrameNumber), event.m_Time, ofThisRun && event.m_Flags2 != 0);
    if (ofThisRun)
        m_Last = event;
}

// ---- construction and configuration ----

MxPostProcessMemless::MxPostProcessMemless(MxProcess& owner)
    : MxPostProcess(owner), m_Cnv(std::make_unique<MxPostProcContext>()), m_FmtEv(*this, m_Channel)
{
}

MxPostProcessMemless::~MxPostProcessMemless()
{
    m_FmtEv.Stop();
    MxThreadWithMsgLoop::Stop();
    ReleaseFrames();
}

IMxFrame* MxPostProcessMemless::UserFrameOf(IMxPipelineFrame* frame)
{
    return frame == nullptr ? nullptr : dynamic_cast<IMxFrame*>(frame->GetUserFrame());
}

ZQAPI_RESULT MxPostProcessMemless::AttachPort(MxProcess&, std::int32_t row, const MxPortImpl& port)
{
    if (port.m_Ports.empty())
        return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT result = AttachChannel(port);
    if (ZqFailed(result))
        return result;
    AttachBase(row, port);
    if (!m_VidStd.IsValid() && ZqFailed(result = ResolveVideoStd(port)))
        return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcessMemless::ConfigureBuffers()
{
    if (!m_VidStd.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    return m_Channel.Configure(m_VidStd, RingFrames());
}

ZQAPI_RESULT MxPostProcessMemless::Prepare()
{
    ZQAPI_RESULT result = MxStage::Prepare();
    if (ZqFailed(result))
        return result;
    MxRowConfig* row = m_Owner.GetRowConfigRef(m_Row);
    if (row == nullptr)
        return ZQAPI_E_INTERNAL;
    IMxPipelineFrame* templ = m_Owner.GetFrame(m_Row, -1, false);
    if (templ == nullptr)
        return ZQAPI_E_INTERNAL;
    result = m_Cnv->Build(&m_Pool, m_VidStd, *row, UserFrameOf(templ));
    templ->Release();
    if (ZqFailed(result))
        return result;
    const std::size_t lines = std::size_t(std::max(m_Channel.GetNumLines(), 0));
    m_LineDescs.assign(lines, MxSdiLineDesc{});
    m_ZeroCopyDescs.assign(lines, MxSdiLineDesc{});
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcessMemless::PrepareZeroCopy(IMxPipelineFrame* frame)
{
    if (m_StageState != 2)
        return ZQAPI_E_NOT_STARTED;
    IMxFrame* user = UserFrameOf(frame);
    if (user == nullptr || user->m_EncData == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    std::int64_t recordFrame = 0, offset = 0;
    {
        std::lock_guard lock(m_Lock);
        recordFrame = m_StartRecordFrame;
        offset = m_StartRecordOffset;
    }
    if (recordFrame == kMxNoFrame)
        return ZQAPI_E_NOT_STARTED;
    m_Channel.GetLineBuffersAt(offset, std::int32_t(frame->GetFrameNumber() - recordFrame),
                               std::int32_t(m_ZeroCopyDescs.size()), m_ZeroCopyDescs.data());
    const std::vector<CnvLine>& lines = m_Cnv->Lines();
    for (std::size_t i = 0; i < lines.size() && i < m_ZeroCopyDescs.size(); ++i) {
        const CnvLine& l = lines[i];
        if (!l.IsVideo)
            continue;
        MxDataBufVideo* video = user->m_EncData->m_Video[l.InField2 ? 1 : 0];
        const std::int32_t index = l.VideoIndexInField;
        if (video != nullptr && index >= 0 && std::size_t(index) < video->m_LineLists.size() &&
            !video->m_LineLists[std::size_t(index)].empty())
            video->m_LineLists[std::size_t(index)][0].m_Data = m_ZeroCopyDescs[i].m_Active.m_Data;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcessMemless::Detach()
{
    m_Channel.Detach();
    m_Port.Clear();
    m_VidStd = MxVidStdPropsSdi();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcessMemless::Init(std::int32_t, std::int32_t delay)
{
    const ZQAPI_RESULT result = InitOwnLoop(m_Channel.IsAttached(), delay);
    if (ZqSuccess(result))
        m_Delay = delay;
    return result;
}

ZQAPI_RESULT MxPostProcessMemless::StartStage(const MxThreadSettings& settings)
{
    return StartOwnLoop(settings);
}

ZQAPI_RESULT MxPostProcessMemless::Deinit()
{
    const ZQAPI_RESULT result = DeinitOwnLoop();
    if (ZqSuccess(result))
        m_Cnv->StopAll();
    return result;
}

ZQAPI_RESULT MxPostProcessMemless::StopStage()
{
    return StopOwnLoop();
}

// ---- the stage thread ----

void MxPostProcessMemless::Publish()
{
    m_LastCommittedSeen = m_LastCommitted;
    m_StartFrameSeen = m_StartFrame;
    m_LinesInFlightSeen = m_LinesInFlight;
}

bool MxPostProcessMemless::WaitsForEvents() const
{
    return m_StoppingEvents.load() || (MxThreadWithMsgLoop::IsIdle() && m_Pool.IsIdle());
}

bool MxPostProcessMemless::IsSettled() const
{
    // The count after the loop's state: the stage thread publishes it before its message counts
    // as handled.
    const bool idle = !m_StoppingEvents.load() && MxThreadWithMsgLoop::IsIdle() && m_Pool.IsIdle();
    return idle && m_LinesInFlightSeen.load() == 0;
}

void MxPostProcessMemless::StopEvents()
{
    m_StoppingEvents = true;
    m_FmtEv.Stop();
    m_StoppingEvents = false;
}

void MxPostProcessMemless::ReleaseFrames()
{
    for (IMxPipelineFrame* frame : m_Queue)
        frame->Release();
    m_Queue.clear();
    if (m_Current != nullptr) {
        m_Current->Release();
        m_Current = nullptr;
    }
}

bool MxPostProcessMemless::FromCallbacks(IMxPipelineFrame* frame)
{
    const auto* user = dynamic_cast<const MxFrame*>(UserFrameOf(frame));
    return user == nullptr || user->m_ExtraFrame != 1;
}

void MxPostProcessMemless::CountDropped(std::int64_t frameNumber)
{
    m_NumDropped.fetch_add(1);
    OnDropped(frameNumber);
}

bool MxPostProcessMemless::Carries(IMxPipelineFrame* frame)
{
    const IMxFrame* user = UserFrameOf(frame);
    return user != nullptr && (user->m_RawEnabled || user->m_VideoEnabled || user->m_AudioEnabled || user->m_AuxEnabled);
}

void MxPostProcessMemless::CountDropped(IMxPipelineFrame* frame)
{
    // A frame without sections would have gone out as a black frame of the stage's own: letting
    // it go loses nothing of the callbacks.
    if (frame != nullptr && FromCallbacks(frame) && Carries(frame))
        CountDropped(frame->GetFrameNumber());
}

void MxPostProcessMemless::DropFrames()
{
    for (IMxPipelineFrame* frame : m_Queue)
        CountDropped(frame);
    CountDropped(m_Current);
    ReleaseFrames();
}

void MxPostProcessMemless::DropUnsent()
{
    // The frames of this run written whole into the ring, the last of them m_LastCommitted.
    if (m_LastCommitted == kMxNoFrame || m_LastCommitted < m_RunFirst || m_Written.empty())
        return;
    const std::int64_t written = std::min<std::int64_t>(m_LastCommitted - m_RunFirst + 1, std::int64_t(m_Written.size()));
    const std::int64_t lineBytes = m_Channel.GetLineLayout()->m_LineBytes;
    const std::int64_t header = m_Channel.GetHeaderBytes();
    const std::int64_t frameBytes = header + std::int64_t(m_Channel.GetNumLines()) * lineBytes;
    // With the transmitter stopped, what it has not read of the ring did not go out: the frame
    // being written last (its header and the lines committed), the whole frames before it. A
    // frame the transmitter had begun to read went out cut short: it is lost as well.
    std::int64_t unsent = written;
    std::int64_t unread = 0;
    ZqPalCDMAC_Tx* dma = m_Channel.GetPal();
    if (dma != nullptr && frameBytes > 0 && ZqSuccess(dma->GetUnread(unread))) {
        // The current frame's bytes: its header and the lines committed, all of them when it is
        // written whole but could not be counted sent (the output did not start).
        const bool begun = m_Current != nullptr && (m_FrameStarted || m_LinesCommitted > 0);
        const std::int64_t partial = begun ? header + std::int64_t(m_LinesCommitted) * lineBytes : 0;
        const std::int64_t queued = std::max<std::int64_t>(unread - partial, 0);
        unsent = std::min(written, (queued + frameBytes - 1) / frameBytes);
    } else {
        // Nothing tells what went out: every frame the ring may still have held is counted.
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "The ring's level cannot be read");
    }
    CountSent(m_LastCommitted - unsent);
    const std::int64_t size = std::int64_t(m_Written.size());
    for (std::int64_t n = std::max(m_LastCommitted - unsent, m_SentThrough) + 1; n <= m_LastCommitted; ++n)
        if (m_Written[std::size_t(((n % size) + size) % size)] != 0)
            CountDropped(n);
}

void MxPostProcessMemless::CountSent(std::int64_t through)
{
    if (m_Written.empty() || m_LastCommitted == kMxNoFrame || through == kMxNoFrame)
        return;
    const std::int64_t last = std::min(through, m_LastCommitted);
    const std::int64_t size = std::int64_t(m_Written.size());
    // The record holds the run's latest frames only.
    for (std::int64_t n = std::max({m_SentThrough + 1, m_RunFirst, m_LastCommitted - size + 1}); n <= last; ++n)
        if (m_Written[std::size_t(((n % size) + size) % size)] != 0)
            m_NumSent.fetch_add(1);
    m_SentThrough = std::max(m_SentThrough, last);
}

void MxPostProcessMemless::OnThreadStart()
{
    const MxProcessOptions& options = m_Owner.GetOptions();
    m_Pool.Start(MxThreadPool::BoundWorkerCount(options.m_NumWorkers), "MxPostProc Worker",
                 options.m_ProcessingThreads);
    m_RestartPending = false;
    m_StartFrame = m_LastCommitted = kMxNoFrame;
    m_CurrentLine = 1;
    m_LinesCommitted = m_LinesInFlight = 0;
    m_FrameStarted = false;
    m_LastClockFrame = -(std::int64_t(m_Delay) + 1);
    m_TimeRecord = MxFrameTimeRecord{};
    {
        std::lock_guard lock(m_Lock);
        m_StartRecordFrame = kMxNoFrame;
        m_StartRecordOffset = 0;
    }
    if (IsClockMaster())
        m_Owner.PostHlmClock(m_LastClockFrame, ZqTimeOfDay{});
    for (std::int64_t n = -m_Delay; n < 0; ++n) {
        IMxPipelineFrame* black = m_Owner.GetFrame(m_Row, n, true);
        if (black == nullptr)
            break;
        m_Queue.push_back(black);
    }
    m_StartFrame = m_RunFirst = -m_Delay;
    m_SentThrough = m_RunFirst - 1;
    // A record for more frames than the ring can hold, made once a start.
    {
        const std::int64_t frameBytes = std::int64_t(m_Channel.GetHeaderBytes()) +
                                        std::int64_t(m_Channel.GetNumLines()) * m_Channel.GetLineLayout()->m_LineBytes;
        const ZqPalCDMAC_Tx* dma = m_Channel.GetPal();
        const std::int64_t capacity = dma != nullptr ? dma->GetCapacity() : 0;
        const std::int64_t frames = frameBytes > 0 ? capacity / frameBytes : 0;
        m_Written.assign(std::size_t(std::max<std::int64_t>(frames, RingFrames()) + 2), 0);
    }
    m_NextLevelBPhase = 2;
    m_OutputResult = ZQAPI_OK;
    TakeStandby(-m_Delay);
    Publish();
    m_FmtEv.Period().Reset();
    m_FmtEv.ResetLast(m_LastClockFrame);
    m_FmtEv.ResetSent();
    m_FmtEv.Start(options.m_EventThreads);
}

void MxPostProcessMemless::OnThreadExit()
{
    StopEvents();
    CountSent(m_FmtEv.LastSent());
    m_Cnv->StopAll();
    m_Channel.Stop();
    // A stop loses what it leaves unsent as a restart does: the frames of the callbacks the
    // stopped transmitter has not read from the ring, those waiting and the one being written.
    DropUnsent();
    m_Pool.Stop();
    DropFrames();
    Publish();
}

void MxPostProcessMemless::OnOtherMessage(ThreadMessage& message)
{
    if (message.m_Id == kMsgFrameEvent) {
        OnFrameEvent(static_cast<PostProcMsgEx&>(message));
        m_LinesInFlightSeen = m_LinesInFlight;
    } else if (message.m_Id == kMsgRestart && m_Channel.GetState() == 2 && !m_RestartPending) {
        // Only an output that plays: one in standby starts at a frame chosen just now. The
        // restart is then pending as one tried again is, and not counted as an underflow.
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Restart asked after frame #%lld",
                       static_cast<long long>(m_LastCommitted));
        m_RestartPending = true;
        m_NumRestartsAsked.fetch_add(1);
    }
}

ZQAPI_RESULT MxPostProcessMemless::RequestRestart()
{
    auto* message = new PostProcMsg(kMsgRestart);
    message->m_Keep = true;  // lost, the row's frames would stay out of reach
    PostMessage(message);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcessMemless::PostFrameEvent(bool timeout, std::uint16_t number16, std::uint32_t second,
                                                  std::uint8_t status, std::int64_t frameNumber,
                                                  const ZqTimeOfDay& time, bool timeValid)
{
    auto* message = new PostProcMsgEx();
    message->m_Timeout = timeout;
    message->m_Value = number16;
    message->m_Second = second;
    message->m_Status = status;
    message->m_FrameNumber = frameNumber;
    message->m_EventTime = time;
    message->m_TimeValid = timeValid;
    message->m_Generation = m_Generation.load();
    PostMessage(message);
    return ZQAPI_OK;
}

void MxPostProcessMemless::OnFrame(IMxPipelineFrame* frame)
{
    if (frame == nullptr)
        return;
    const std::int64_t n = frame->GetFrameNumber();
    if (!m_Queue.empty() && m_Queue.back()->GetFrameNumber() >= n) {
        MxUtility::Log(0, MxUtility::kLevelInfo, kStem, __LINE__, "Ignoring historic frame #%lld",
                       static_cast<long long>(n));
        CountDropped(frame);
        return;
    }
    if (m_LastClockFrame >= n || (m_LastCommitted != kMxNoFrame && m_LastCommitted >= n)) {
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__,
                       "Frame #%lld is too late (Ref=%lld, LastCommitted=%lld)", static_cast<long long>(n),
                       static_cast<long long>(m_LastClockFrame), static_cast<long long>(m_LastCommitted));
        CountDropped(frame);
        return;
    }
    IMxFrame* user = UserFrameOf(frame);
    IMxPipelineFrame* queued = nullptr;
    if (Carries(frame)) {
        frame->AddRef();
        queued = frame;
        const MxRowConfig* row = m_Owner.GetRowConfigRef(m_Row);
        if (row != nullptr && row->m_VideoEnable && !user->m_VideoEnabled) {
            for (ZqMxVideoBufDesc& field : user->m_Video)
                if (field.m_NumPlanes > 0)
                    field.Fill(0);
            user->m_VideoEnabled = true;
        }
    } else {
        queued = m_Owner.GetFrame(m_Row, n, true);
    }
    // Without a black frame to spare now, one is inserted at its turn.
    if (queued != nullptr)
        m_Queue.push_back(queued);
}

bool MxPostProcessMemless::TakeNextFrame()
{
    for (;;) {
        if (m_Queue.empty())
            return false;
        IMxPipelineFrame* f = m_Queue.front();
        const std::int64_t n = f->GetFrameNumber();
        if (m_LastCommitted != kMxNoFrame && n > m_LastCommitted + 1) {
            MxUtility::Log(0, MxUtility::kLevelInfo, kStem, __LINE__, "Frame #%lld is early", static_cast<long long>(n));
            return false;
        }
        m_Queue.pop_front();
        if (m_LastCommitted == kMxNoFrame || n > m_LastCommitted) {
            m_Current = PrepareFrame(f);
            m_Profile.Begin(MxGetTimeUs());
            return true;
        }
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Dropping late frame #%lld", static_cast<long long>(n));
        CountDropped(f);
        f->Release();
    }
}

IMxPipelineFrame* MxPostProcessMemless::PrepareFrame(IMxPipelineFrame* frame)
{
    IMxFrame* user = UserFrameOf(frame);
    if (user != nullptr) {
        if (m_VidStd.m_FrameProps.Is3gLevelB()) {
            user->m_LevelBPhase = m_NextLevelBPhase;
            m_NextLevelBPhase = m_NextLevelBPhase == 2 ? 1 : 2;
        } else {
            user->m_LevelBPhase = 0;
        }
    }
    // A frame the context cannot take fails its first line, which restarts the output.
    m_Cnv->StartFrame(user);
    return frame;
}

void MxPostProcessMemless::OnFrameEvent(const PostProcMsgEx& event)
{
    if (event.m_Generation != m_Generation.load())
        return;  // posted before the latest restart
    CountSent(m_FmtEv.LastSent());
    const std::int32_t L = m_Channel.GetNumLines();
    if (!event.m_Timeout && event.m_Second == 0 && event.m_TimeValid)
        m_TimeRecord = MxFrameTimeRecord{true, event.m_FrameNumber, event.m_EventTime};

    if (event.m_Status != 0 || m_RestartPending) {
        Underflow(event.m_FrameNumber);
        return;
    }
    if (L <= 0)
        return;
    std::int64_t queued = 0;
    if (m_Current == nullptr && !TakeNextFrame()) {
        m_Channel.GetLevels(queued);
        if (queued < L) {
            const std::int64_t number = (m_LastCommitted == kMxNoFrame ? m_StartFrame - 1 : m_LastCommitted) + 1;
            IMxPipelineFrame* black = m_Owner.GetFrame(m_Row, number, true);
            MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Inserting frame #%lld as black frame (#lines=%d)",
                           static_cast<long long>(number), static_cast<int>(queued));
            if (black != nullptr) {
                if (IMxFrame* user = UserFrameOf(black))
                    user->m_BlackInserted = true;
                m_NumBlackInserted.fetch_add(1);
                m_Current = PrepareFrame(black);
                m_Profile.Begin(MxGetTimeUs());
            }
        }
    }
    if (m_Current == nullptr)
        return;
    m_Profile.IdleEnd(MxGetTimeUs());

    const std::int64_t free = m_Channel.GetLevels(queued);
    const std::int64_t budget = std::min(std::int64_t(L) * m_Delay - queued, free) - m_LinesInFlight;
    const ZQAPI_RESULT result = WriteLines(std::int32_t(std::clamp<std::int64_t>(budget, 0, INT32_MAX)));
    if (ZqFailed(result)) {
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Writing frame #%lld failed (0x%x)",
                       static_cast<long long>(m_Current != nullptr ? m_Current->GetFrameNumber() : m_LastCommitted + 1),
                       static_cast<unsigned>(result));
        Underflow(event.m_FrameNumber);
        return;
    }
    if (!m_Profile.m_InIdle)
        m_Profile.IdleBegin(MxGetTimeUs());
}

ZQAPI_RESULT MxPostProcessMemless::WriteLines(std::int32_t n)
{
    const std::int32_t L = m_Channel.GetNumLines();
    ZQAPI_RESULT result = ZQAPI_OK;
    while (n > 0 && m_Current != nullptr) {
        const std::int64_t number = m_Current->GetFrameNumber();
        if (m_CurrentLine == 1 && !m_FrameStarted) {
            std::int64_t offset = 0;
            if (ZqFailed(result = WriteFrameHeader(std::uint16_t(number & 0xFFFF), offset)))
                return result;
            {
                std::lock_guard lock(m_Lock);
                m_StartRecordFrame = number;
                m_StartRecordOffset = offset;
            }
            m_FrameStarted = true;
            m_LinesCommitted = m_LinesInFlight = 0;
            if (ZqFailed(result = GetAllLineBuffers(std::int32_t(m_LineDescs.size()), m_LineDescs.data())))
                return result;
            if (--n == 0)
                break;
        }
        const std::int32_t count = std::min(std::min(L / 4, L - m_CurrentLine) + 1, n);
        bool complete = false;
        std::int32_t completed = m_LinesCommitted;
        for (std::int32_t k = 0; k < count; ++k) {
            if (std::size_t(m_CurrentLine) > m_LineDescs.size())
                return ZQAPI_E_INTERNAL;
            if (ZqFailed(result = FeedLine(m_CurrentLine, m_LineDescs[std::size_t(m_CurrentLine - 1)], completed)))
                return result;
            ++m_LinesInFlight;
            if (m_CurrentLine == L) {
                complete = true;
                m_FrameStarted = false;
                m_CurrentLine = 1;
            } else {
                ++m_CurrentLine;
            }
        }
        const std::int32_t k = completed - m_LinesCommitted;
        if (k > 0) {
            if (ZqFailed(result = CommitLines(k, m_LineDescs.data() + m_LinesCommitted)))
                return result;
            m_LinesCommitted += k;
            m_LinesInFlight -= k;
        }
        n -= count;
        if (!complete)
            continue;
        // Every line of the frame must be in the ring before it counts as sent.
        if (m_LinesCommitted != L)
            return ZQAPI_E_INTERNAL;
        if (m_Channel.GetState() == 1 && number >= m_StartFrame) {
            if (ZqFailed(result = m_Channel.Run(m_StartFrame)))
                return result;
            m_OutputResult = ZQAPI_OK;  // playing again
        }
        m_LastCommitted = number;
        if (!m_Written.empty()) {
            const std::int64_t size = std::int64_t(m_Written.size());
            m_Written[std::size_t(((number % size) + size) % size)] = FromCallbacks(m_Current) ? 1 : 0;
        }
        IMxPipelineFrame* done = m_Current;
        m_Current = nullptr;
        m_LinesCommitted = m_LinesInFlight = 0;
        Publish();
        m_Owner.PostOutputFrameDone(m_Row, done, m_TimeRecord);
        m_LastBusyTime = m_Profile.m_LastBusyTime;
        const std::int64_t now = MxGetTimeUs();
        m_Profile.End(now);
        TakeNextFrame();
    }
    return ZQAPI_OK;
}

void MxPostProcessMemless::TakeStandby(std::int64_t startFrame)
{
    const ZQAPI_RESULT result = m_Channel.Standby(startFrame);
    if (ZqSuccess(result))
        return;
    // The output cannot wait for its first frame: the next frame event tries the restart again,
    // and the failure stays readable until the output plays again.
    MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "The output cannot restart (0x%x)",
                   static_cast<unsigned>(result));
    m_OutputResult = result;
    m_RestartPending = true;
}

void MxPostProcessMemless::Underflow(std::int64_t eventFrame)
{
    MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__, "Underflow on frame #%lld",
                   static_cast<long long>(eventFrame));
    // A restart tried again is the same underflow.
    const bool counted = !m_RestartPending;
    StopEvents();
    // Whatever the stopped thread posted belongs to the run that ends here.
    m_Generation.fetch_add(1);
    m_Channel.Stop();
    m_Cnv->StopAll();
    DropUnsent();
    DropFrames();
    // The run starts again past the last frame sent, the clock and what a loop row's input
    // received meanwhile: frames numbered before it that come from the callbacks are too late.
    const std::int64_t last = m_LastCommitted == kMxNoFrame ? m_StartFrame - 1 : m_LastCommitted;
    const std::int64_t s = std::max(m_Owner.GetRestartFrame(m_Row, last), m_FmtEv.LastClock() + 1);
    m_Owner.PostFlushRow(m_Row, s - m_Delay - 1);
    for (std::int32_t i = 0; i < m_Delay; ++i) {
        IMxPipelineFrame* black = m_Owner.GetFrame(m_Row, s + i, true);
        if (black == nullptr)
            break;
        m_Queue.push_back(black);
    }
    if (std::int32_t(m_Queue.size()) < m_Delay) {
        for (IMxPipelineFrame* frame : m_Queue)
            frame->Release();
        m_Queue.clear();
        m_RestartPending = true;
    } else {
        m_RestartPending = false;
    }
    m_CurrentLine = 1;
    m_LinesCommitted = 0;
    m_LastCommitted = s - 1;
    m_FrameStarted = false;
    m_LinesInFlight = 0;
    m_NextLevelBPhase = 2;
    m_StartFrame = m_RunFirst = s;
    m_SentThrough = s - 1;
    m_TimeRecord = MxFrameTimeRecord{};
    Publish();
    // Counted once the restart's first frame is published: whoever sees the count sees where
    // the output starts again.
    if (counted)
        m_NumUnderflows.fetch_add(1);
    TakeStandby(s);
    m_FmtEv.ResetLast(s - 1);
    m_FmtEv.Start(m_Owner.GetOptions().m_EventThreads);
}

}  // namespace Zqapi
