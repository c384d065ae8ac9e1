#include "Zqapi/matrix/memless/MxPreProcessMemless.h"

#include "Zqapi/matrix/memless/MxMemlessFrames.h"
#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"
#include "Zqapi/matrix/process/MxProcess.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Zqapi {

MxPreProcessMemless::MxPreProcessMemless(MxProcess& owner)
    : MxPreProcess(owner), m_FmtEvThread(*this, m_Channel)
{
}

MxPreProcessMemless::~MxPreProcessMemless()
{
    MxPreProcess::Stop();
    if (m_CurrentFrame != nullptr) {
        m_CurrentFrame->Release();
        m_CurrentFrame = nullptr;
    }
}

MxPreProcessMemless::FmtEvThread::~FmtEvThread()
{
    Stop();
}

void MxPreProcessMemless::FmtEvThread::RunOnce()
{
    MxFrameEvent event;
    const ZQAPI_RESULT result = m_Channel.WaitFrameEvent(event, kEventTimeoutMs);
    if (ZqSuccess(result))
        m_Stage.PostFormatEvent(false, std::int32_t(event.m_Value), std::int32_t(event.m_Second), event.m_Flags != 0,
                                std::int64_t(event.m_FrameNumber));
    else if (result == ZQAPI_E_TIMEOUT)
        m_Stage.PostFormatEvent(true, -1, -1, false, -1);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- configuration and control ----

ZQAPI_RESULT MxPreProcessMemless::AttachPort(MxProcess&, std::int32_t row, const MxPortImpl& port)
{
    if (port.m_Ports.empty())
        return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT result = m_Channel.Attach(port);
    if (ZqFailed(result))
        return result;
    AttachBase(row, port);
    if (!m_VidStd.IsValid())
        (void)ResolveVideoStd(MxPortImpl(m_Port));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcessMemless::Detach()
{
    m_Channel.Detach();
    m_Port.Clear();
    m_VidStd = MxVidStdPropsSdi();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcessMemless::ConfigureBuffers()
{
    if (!m_VidStd.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    return m_Channel.Configure(m_VidStd, RingFrames());
}

ZQAPI_RESULT MxPreProcessMemless::Prepare()
{
    ZQAPI_RESULT result = MxPreProcess::Prepare();
    if (ZqFailed(result))
        return result;
    const MxRowConfig* config = m_Owner.GetRowConfigRef(m_Row);
    if (config == nullptr)
        return ZQAPI_E_CONFIG;
    IMxPipelineFrame* templateFrame = m_Owner.GetFrame(m_Row, -1, false);
    if (templateFrame == nullptr)
        return ZQAPI_E_INTERNAL;
    result = m_Context.Build(&m_Pool, m_VidStd, *config, MxMemlessPipelineFrame::FrameOf(templateFrame));
    templateFrame->Release();
    if (ZqFailed(result))
        return result;
    m_LineDescs.assign(std::size_t(std::max(MxCodedFramePropsSdi(m_VidStd).GetNumLinesChecked(), 0)), MxSdiLineDesc{});
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcessMemless::Init(std::int32_t, std::int32_t value)
{
    return InitOwnLoop(m_Channel.IsAttached(), value);
}

ZQAPI_RESULT MxPreProcessMemless::StartStage(const MxThreadSettings& settings)
{
    return StartOwnLoop(settings);
}

ZQAPI_RESULT MxPreProcessMemless::StopStage()
{
    return StopOwnLoop();
}

ZQAPI_RESULT MxPreProcessMemless::Deinit()
{
    const ZQAPI_RESULT result = DeinitOwnLoop();
    if (ZqSuccess(result))
        (void)m_Context.StopAll();
    return result;
}

ZQAPI_RESULT MxPreProcessMemless::PostFormatEvent(bool timedOut, std::int32_t value, std::int32_t second, bool locked,
                                                  std::int64_t frameNumber)
{
    if (!timedOut)
        NoteDeviceCount(frameNumber);
    auto* message = new PreProcMsgEx();
    message->m_TimedOut = timedOut;
    message->m_Value = value;
    message->m_Second = second;
    message->m_Locked = locked;
    message->m_FrameNumber = frameNumber;
    PostMessage(message);
    return ZQAPI_OK;
}

// ---- the stage thread ----

void MxPreProcessMemless::OnThreadStart()
{
    m_LineIndex = 1;
    m_InFrame = false;
    m_FrameNumber = 0;
    m_LinesReleased = 0;
    m_LinesHeld = 0;
    m_CounterBase = kMxNoFrame;
    m_CounterBaseSeen.store(kMxNoFrame);
    m_DeviceCount.store(kMxNoFrame);
    m_NextFrameTime = ZqTimeOfDay{};
    m_NextFrameTime.AddNanoseconds(GetFramePeriodNs());
    m_Synced = true;
    m_FrameFailed = false;
    m_LastPosted = -1;
    m_NumberFloor = 0;
    m_FrameCount = kMxNoFrame;
    m_PhaseCount = kMxNoFrame;
    m_Phase = 0;
    m_LastClockFrame = m_FrameNumber - m_Owner.GetEndToEndDelay() - 1;
    if (m_ClockMaster)
        m_Owner.PostHlmClock(m_LastClockFrame, ZqTimeOfDay{});
    const MxProcessOptions& options = m_Owner.GetOptions();
    // Without workers no conversion could run: the count is bounded to at least one.
    (void)m_Pool.Start(MxThreadPool::BoundWorkerCount(options.m_NumWorkers), "MxPreProc Worker",
                       options.m_ProcessingThreads);
    (void)m_Channel.Run(m_FrameNumber);
    (void)m_FmtEvThread.Start(options.m_EventThreads);
}

void MxPreProcessMemless::OnThreadExit()
{
    m_FmtEvThread.Stop();
    (void)m_Context.StopAll();
    m_Channel.Stop();
    m_Pool.Stop();
}

ZQAPI_RESULT MxPreProcessMemless::OnExit()
{
    if (m_CurrentFrame != nullptr) {
        m_CurrentFrame->Release();
        m_CurrentFrame = nullptr;
    }
    return MxPreProcess::OnExit();
}

void MxPreProcessMemless::OnOtherMessage(ThreadMessage& message)
{
    if (message.m_Id == kMsgFormatEvent)
        OnFormatEvent(static_cast<const PreProcMsgEx&>(message));
    else if (message.m_Id == kMsgRowRestart) {
        const auto& restart = static_cast<const RowRestartMsg&>(message);
        OnRowRestart(restart.m_RefFrame, restart.m_DeviceCount);
    }
}

ZQAPI_RESULT MxPreProcessMemless::NotifyRowRestart(std::int64_t firstFrame)
{
    auto* message = new RowRestartMsg();
    message->m_RefFrame = firstFrame;
    // The count now, not when the stage thread gets to the message: a stage that fell behind
    // may handle it long after, and the output's start is in the device's time.
    message->m_DeviceCount = m_DeviceCount.load();
    message->m_Keep = true;  // lost, the input's frames would stay too late for good
    PostMessage(message);
    return ZQAPI_OK;
}

std::int64_t MxPreProcessMemless::GetDeviceNextFrame() const
{
    const std::int64_t count = m_DeviceCount.load();
    const std::int64_t base = m_CounterBaseSeen.load();
    return count == kMxNoFrame || base == kMxNoFrame ? kMxNoFrame : count + 1 - base;
}

void MxPreProcessMemless::OnRowRestart(std::int64_t firstFrame, std::int64_t deviceCount)
{
    if (m_ClockMaster)
        return;
    if (m_CounterBase == kMxNoFrame) {
        if (firstFrame > m_FrameNumber)
            m_FrameNumber = m_NumberFloor = firstFrame;
        return;
    }
    // The device's next frame in the stage's numbering. A stage that fell behind the device
    // (its ring still holds frames received long before) numbers on from where it reads; the
    // device's frames, which it takes once it has worked through those, are numbered from the
    // count, and it is they that must meet the output's start: numbering the frame read next
    // `firstFrame` would leave the device's frames as far ahead of the output as the stage is
    // behind, waiting there for good.
    const std::int64_t next = deviceCount != kMxNoFrame ? deviceCount + 1 - m_CounterBase : m_FrameNumber;
    if (firstFrame <= next)
        return;
    const std::int64_t shift = firstFrame - next;
    m_FrameNumber += shift;
    m_CounterBase -= shift;
    m_CounterBaseSeen.store(m_CounterBase);
}

IMxFrame* MxPreProcessMemless::Current() const noexcept
{
    return MxMemlessPipelineFrame::FrameOf(m_CurrentFrame);
}

std::int32_t MxPreProcessMemless::RxStatusCode()
{
    ZqChsdirxStatus status;
    if (ZqFailed(m_Channel.GetRxStatus(status)) || status.m_VidStd == -1)
        return kStatusNoSignal;
    const std::int32_t code = m_VidStd.IsValid() ? m_VidStd.m_VidStd.m_VidStd : -1;
    const std::int32_t variant = m_VidStd.IsValid() ? m_VidStd.m_VidStd.m_Variant : 0;
    const std::int32_t link = m_VidStd.IsValid() ? m_VidStd.m_LinkStd : -1;
    // The block names the code of what it detects, variant 0.
    return status.m_VidStd == code && variant == 0 && status.m_LinkStd == link ? kStatusUnlocked : kStatusOtherStd;
}

void MxPreProcessMemless::OnFormatEvent(const PreProcMsgEx& event)
{
    const std::int64_t now = MxGetTimeUs();
    m_Profile.IdleEnd(now);

    const std::int64_t available = m_Channel.IsAttached() ? m_Channel.GetNumLinesAvailable() : 0;
    // One waiting line is always left for the next event.
    const std::int64_t a = available >= 1 ? available - 1 : std::max<std::int64_t>(available, 0);
    const std::int32_t k = event.m_Second;
    const std::int64_t period = GetFramePeriodNs();

    // The frame of the event, counted from the count of the first event. A time-out carries no
    // count: it leaves the numbering alone.
    std::int64_t r = m_FrameNumber;
    if (!event.m_TimedOut) {
        const std::int64_t c = event.m_FrameNumber;
        if (m_CounterBase == kMxNoFrame) {
            m_FrameNumber = m_NumberFloor;
            r = m_NumberFloor;
            m_CounterBase = c - m_NumberFloor;
        } else if (c < m_CounterBase) {
            // The channel's count went back: the numbering goes on from the current frame.
            r = m_FrameNumber;
            m_CounterBase = c - m_FrameNumber;
        } else {
            r = c - m_CounterBase;
        }
    }

    if (m_ClockMaster && k == 2) {
        ZqTimeOfDay t = m_NextFrameTime;
        if (const IMxFrame* f = Current(); f != nullptr && f->m_FrameNumber == r && f->m_RxTimeValid)
            t = f->m_RxTime;
        m_Owner.PostHlmClock(r - m_Owner.GetEndToEndDelay(), t);
    }

    if (event.m_Locked) {
        if (!m_Synced) {
            if (k == 0) {
                if (IMxFrame* f = Current()) {
                    f->SetRxTime(m_NextFrameTime);
                    f->ClearSections(kStatusNoData);
                    m_NextFrameTime = f->m_RxTime.Plus(period);
                }
                // The frame that passed without data was the period before this event's; the
                // frame started now is this event's, numbered r (or on from the numbers handed
                // on already, see StartFrame).
                FinishFrame();
                m_FrameNumber = r;
                std::int64_t number = event.m_Value;
                ZqTimeOfDay time;
                const bool found = ZqSuccess(m_Channel.SyncToFrameHeader(number, time, -1));
                const std::int64_t count =
                    event.m_FrameNumber + std::int16_t(std::uint16_t(number) - std::uint16_t(event.m_Value));
                // Level-B halves alternate frame by frame, those that passed unread included.
                if (found && m_PhaseCount != kMxNoFrame)
                    m_Context.SetNextLevelBPhase((count - m_PhaseCount) % 2 == 0 ? m_Phase : 3 - m_Phase);
                StartFrame();
                if (found) {
                    m_Synced = true;
                    m_LineIndex = 1;
                    m_InFrame = false;
                    // The frame started above holds the frame whose header was found: the
                    // channel's counts are numbered from it, so that the header expected next
                    // is the one that follows it whatever number the frame took.
                    m_CounterBase = count - m_FrameNumber;
                    m_FrameCount = count;
                    m_LinesReleased = 0;
                    m_LinesHeld = 0;
                    if (IMxFrame* f = Current()) {
                        f->SetRxTime(time);
                        m_NextFrameTime = time.Plus(period);
                    }
                } else {
                    m_Channel.ReleaseLines(-1);
                }
            } else {
                // What came before the next frame's header goes; the header and what follows it
                // stay for the frame event that names it: an event handled after the next frame
                // came must not drop that frame too.
                std::int64_t any = -1;
                ZqTimeOfDay ignored;
                const std::int64_t bytes = a * m_Channel.GetLineLayout()->m_LineBytes;
                if (bytes > 0)
                    (void)m_Channel.SyncToFrameHeader(any, ignored, bytes);
            }
        } else if (m_CurrentFrame == nullptr) {
            StartFrame();
        } else {
            ReadLines(a - m_LinesHeld, r);
        }
    } else {
        if (k == 0) {
            if (IMxFrame* f = Current()) {
                f->SetRxTime(m_NextFrameTime);
                f->ClearSections(RxStatusCode());
                m_NextFrameTime = f->m_RxTime.Plus(period);
            }
            FinishFrame();
            StartFrame();
            m_FrameNumber = r + 1;
        }
        m_Synced = false;
        m_Channel.ReleaseLines(-1);
    }

    m_CounterBaseSeen.store(m_CounterBase);
    if (!m_Profile.m_InIdle)
        m_Profile.IdleBegin(MxGetTimeUs());
}

void MxPreProcessMemless::ReadLines(std::int64_t n, std::int64_t r)
{
    const std::int32_t N = m_Channel.GetNumLines();
    const std::int64_t period = GetFramePeriodNs();
    while (n > 0 && m_CurrentFrame != nullptr) {
        if (m_LineIndex == 1 && !m_InFrame) {
            std::int64_t expected = (m_CounterBase + m_FrameNumber) & 0xFFFF;
            ZqTimeOfDay time;
            if (ZqFailed(m_Channel.ReadFrameHeader(expected, time, false))) {
                m_Synced = false;
                m_FrameNumber = r + 1;
                return;
            }
            Current()->SetRxTime(time);
            m_NextFrameTime = time.Plus(period);
            m_FrameCount = m_CounterBase + m_FrameNumber;
            ++m_FrameNumber;
            --n;
            m_InFrame = true;
            m_LinesReleased = 0;
            m_LinesHeld = 0;
            if (n <= 0)
                return;
        }
        const std::int32_t m = std::int32_t(std::min<std::int64_t>(n, N - m_LineIndex + 1));
        std::int32_t g = 0;
        if (ZqFailed(m_Channel.GetLines(m, m_LineDescs.data(), m_LinesHeld, g)) || g <= 0)
            return;
        bool complete = false;
        std::int32_t done = m_LinesReleased;
        for (std::int32_t j = 0; j < g; ++j) {
            std::int32_t completed = done;
            if (ZqFailed(m_Context.FeedLine(m_LineIndex, m_LineDescs[std::size_t(j)], completed)))
                m_FrameFailed = true;
            done = completed;
            ++m_LinesHeld;
            if (m_LineIndex == N) {
                m_InFrame = false;
                complete = true;
                m_LineIndex = 1;
            } else {
                ++m_LineIndex;
            }
        }
        n -= g;
        // Once the frame is complete every task of it has come back: none of its lines is read
        // any more, whatever the count of completed lines says.
        const std::int32_t e = complete ? m_LinesHeld : done - m_LinesReleased;
        if (e > 0) {
            m_Channel.ReleaseLines(e);
            m_LinesReleased += e;
            m_LinesHeld -= e;
        }
        if (complete) {
            FinishFrame();
            StartFrame();
        }
    }
}

void MxPreProcessMemless::StartFrame()
{
    m_Profile.Begin(MxGetTimeUs());
    // The process never gets two frames of one number, nor a number below one it had: a frame
    // that would take such a number takes the next free one, and the channel's counts keep
    // their relation to the numbers (the header expected next is the same).
    if (m_FrameNumber <= m_LastPosted) {
        const std::int64_t shift = m_LastPosted + 1 - m_FrameNumber;
        m_FrameNumber += shift;
        if (m_CounterBase != kMxNoFrame)
            m_CounterBase -= shift;
    }
    m_CurrentFrame = m_Owner.GetFrame(m_Row, m_FrameNumber, false);
    m_FrameCount = kMxNoFrame;
    m_FrameFailed = false;
    if (m_CurrentFrame != nullptr && ZqFailed(m_Context.StartFrame(Current()))) {
        // The context must not go on writing into the frame it held before: it lets go of it,
        // and this frame is handed on without data.
        (void)m_Context.StopAll();
        m_FrameFailed = true;
    }
    m_LineIndex = 1;
    m_InFrame = false;
    m_LinesReleased = 0;
    m_LinesHeld = 0;
}

void MxPreProcessMemless::FinishFrame()
{
    if (m_CurrentFrame == nullptr)
        return;
    IMxFrame* frame = m_Context.CurrentFrame() == Current() ? Current() : nullptr;
    if (frame != nullptr && (m_Context.Pending() == 0 || ZqSuccess(m_Context.Collect(-1)))) {
        if (m_Context.HancActive()) {
            (void)m_Context.FinishHanc(*frame);
            if (ZqFailed(m_Context.FinishAudio(*frame)))
                frame->m_AudioEnabled = false;
            // A frame read whole tells the level-B half of its count.
            if (!m_FrameFailed && frame->m_Status == 0 && m_FrameCount != kMxNoFrame &&
                (frame->m_LevelBPhase == 1 || frame->m_LevelBPhase == 2)) {
                m_Phase = std::int32_t(frame->m_LevelBPhase);
                m_PhaseCount = m_FrameCount;
            }
        } else if (m_Context.VancActive()) {
            // Not on a frame marked as passed without data.
            frame->m_AuxEnabled = frame->m_Status == 0;
            frame->m_AudioEnabled = false;
        } else {
            frame->m_AuxEnabled = false;
            frame->m_AudioEnabled = false;
        }
    } else {
        m_FrameFailed = true;
    }
    // A frame whose conversion failed holds no data to trust.
    if (IMxFrame* f = Current(); m_FrameFailed && f != nullptr && f->m_Status == 0)
        f->ClearSections(kStatusNoData);
    m_FrameFailed = false;
    m_LastPosted = std::max(m_LastPosted, m_CurrentFrame->GetFrameNumber());
    m_Owner.PostInputFrame(m_Row, m_CurrentFrame);
    m_LastBusyTime.store(m_Profile.m_LastBusyTime, std::memory_order_relaxed);
    m_CurrentFrame = nullptr;
    m_Profile.End(MxGetTimeUs());
}

}  // namespace Zqapi
