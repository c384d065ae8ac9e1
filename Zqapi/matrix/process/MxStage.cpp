/*
 * Carries what input and output stages have in common: a message loop of their own, the row's port
 * and video standard, and the stage state. The state goes from 0 (idle) to 1 (initialised), 2
 * (running) and 3 (stopped), and back to 0 on deinitialising. Clock ticks and, for outputs, frames
 * are posted as messages and handled later on the stage's loop, where ids this code does not know
 * go to OnOtherMessage. Prepare settles the standard before it configures the buffers.
 */
#include "Zqapi/matrix/process/MxStage.h"

#include "Zqapi/matrix/process/IMxPipelineFrame.h"
#include "Zqapi/matrix/process/MxProcess.h"
#include "Zqapi/matrix/process/MxRowChecks.h"

#include <algorithm>

namespace Zqapi {

MxStage::MxStage(const char* name, MxProcess& owner, bool input)
    : MxThreadWithMsgLoop(name, [this](ThreadMessage& m) { OnMessage(m); }, kMaxQueue), m_Owner(owner), m_Input(input)
{
}

// The flag lets the first entry replace the initial -1 whatever its value: a single option of -3
// gives -3. Without ports the result is -1.
std::int32_t MxStage::GetMaxPortOption() const
{
    std::int32_t best = -1;
    bool any = false;
    for (const MxPortImpl::Entry& entry : m_Port.m_Ports) {
        best = any ? std::max(best, entry.m_Option1) : entry.m_Option1;
        any = true;
    }
    return best;
}

// A valid standard is kept when there is at most one port; several ports are resolved afresh each
// time.
ZQAPI_RESULT MxStage::Prepare()
{
    m_Profile.Reset();
    if (!(m_VidStd.IsValid() && m_Port.m_Ports.size() < 2)) {
        // A copy, because SetVideoStd writes to m_Port while it still reads the standard it was
        // given by reference.
        const MxPortImpl port(m_Port);
        const ZQAPI_RESULT result = ResolveVideoStd(port);
        if (ZqFailed(result))
            return result;
    }
    return ConfigureBuffers();
}

// A standard set on the port wins over the one present on the wire. Several ports without a set
// standard can go on to detection only over a 6G or 12G link.
ZQAPI_RESULT MxStage::ResolveVideoStd(const MxPortImpl& port)
{
    if (port.m_Ports.empty())
        return ZQAPI_E_NOT_ATTACHED;
    if (port.m_VideoStandard.m_VidStd != -1)
        return SetVideoStd(port.m_VideoStandard, port.m_LinkStandard);
    if (port.m_Ports.size() > 1 && port.m_LinkStandard != MX_LINKSTD_6G && port.m_LinkStandard != MX_LINKSTD_12G)
        return ZQAPI_E_NO_VIDSTD;
    ZqVideoStandard present;
    const ZQAPI_RESULT result = port.GetIoVideoStandard(present);
    if (ZqFailed(result))
        return result;
    return SetVideoStd(present, port.m_LinkStandard);
}

// A standard that Init refuses leaves the profile's frame period as it was.
ZQAPI_RESULT MxStage::TakeVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    if (!m_VidStd.Init(vs, linkStd))
        return ZQAPI_E_INVALID_VIDSTD;
    const ZqRational32 rate = m_VidStd.GetFrameRate();
    m_Profile.SetFramePeriod(rate.m_Num, rate.m_Den);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxStage::InitOwnLoop(bool attached, std::int32_t value)
{
    if (m_StageState != 0)
        return ZQAPI_E_STATE;
    if (!attached)
        return ZQAPI_E_NOT_ATTACHED;
    if (value <= 0)
        return ZQAPI_E_INVALID_ARG;
    m_StageState = 1;
    return ZQAPI_OK;
}

// If the thread does not start, the state stays 1 and the start can be tried again.
ZQAPI_RESULT MxStage::StartOwnLoop(const MxThreadSettings& settings)
{
    if (m_StageState != 1)
        return ZQAPI_E_STATE;
    const ZQAPI_RESULT result = MxThread2::Start(settings);
    if (ZqFailed(result))
        return result;
    m_StageState = 2;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxStage::StopOwnLoop()
{
    if (m_StageState == 0)
        return ZQAPI_OK;
    // Stopped first, so that the process's thread sees the stage as stopping from now on.
    if (m_StageState.exchange(3) != 3)
        MxThreadWithMsgLoop::Stop();
    return ZQAPI_OK;
}

// Refused while running, since the loop still works on the queue. Afterwards the stage can be
// initialised again.
ZQAPI_RESULT MxStage::DeinitOwnLoop()
{
    if (m_StageState == 2)
        return ZQAPI_E_STATE;
    ClearQueue();
    m_StageState = 0;
    return ZQAPI_OK;
}

// Five frames at least. A zero-copy video row needs one more than the end-to-end delay: a delay of
// 8 gives 9, a delay of 3 stays at 5.
std::int32_t MxStage::RingFrames() const
{
    std::int32_t frames = 5;
    const MxRowConfig* config = m_Owner.GetRowConfigRef(m_Row);
    if (config != nullptr && config->m_VideoEnable && config->m_VideoZeroCopy)
        frames = std::max(frames, m_Owner.GetEndToEndDelay() + 1);
    return frames;
}

// 0 when the rate is unknown, so callers must not divide by it untested. A rate of 30000/1001
// gives 33366666, rounded down; the product needs 64 bits.
std::int64_t MxStage::GetFramePeriodNs() const
{
    const ZqRational32 rate = m_VidStd.GetFrameRate();
    if (!m_VidStd.IsValid() || rate.m_Num <= 0)
        return 0;
    return std::int64_t{rate.m_Den} * 1000000000 / rate.m_Num;
}

// An already initialised stage goes straight to the start, and a and b are then ignored. A failed
// start does not undo Init. Success codes other than ZQAPI_OK are folded into it.
ZQAPI_RESULT MxStage::InitAndStart(const MxThreadSettings& settings, std::int32_t a, std::int32_t b)
{
    if (m_StageState == 2)
        return ZQAPI_E_STARTED;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (m_StageState == 0) {
        result = Init(a, b);
        if (ZqFailed(result))
            return result;
    }
    result = StartStage(settings);
    return ZqSuccess(result) ? ZQAPI_OK : result;
}

ZQAPI_RESULT MxStage::Stop()
{
    // This order is needed: DeinitOwnLoop refuses a stage that is still running.
    StopStage();
    Deinit();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxStage::CheckRowConfig(const ZqMxRowConfig& config) const
{
    return MxRowChecks(m_VidStd, m_Input).CheckRowConfig(config);
}

void MxStage::OnClock(std::int64_t refFrame, const ZqTimeOfDay& time)
{
    m_LastClockFrame = refFrame;
    m_LastClockTime = time;
}

void MxStage::AttachBase(std::int32_t row, const MxPortImpl& port)
{
    m_Row = row;
    m_Port = port;
}

MxPreProcess::MxPreProcess(MxProcess& owner) : MxStage("MX PreProc", owner, true) {}

ZQAPI_RESULT MxPreProcess::NotifyClock(std::int64_t refFrame, const ZqTimeOfDay& time)
{
    auto* message = new PreProcMsg(kMsgClock);
    message->m_RefFrame = refFrame;
    message->m_Time = time;
    PostMessage(message);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::NotifyRowRestart(std::int64_t)
{
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::SetVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    m_Port.m_VideoStandard = vs;
    m_Port.m_LinkStandard = linkStd;
    // The port must accept the standard before m_VidStd takes it, so a refusal leaves the previous
    // properties in place.
    const ZQAPI_RESULT result = m_Port.SetIoStd(1);
    if (ZqFailed(result))
        return result;
    return TakeVideoStd(vs, linkStd);
}

void MxPreProcess::OnMessage(ThreadMessage& message)
{
    if (message.m_Id == 0)
        return;
    if (message.m_Id == kMsgClock) {
        // The cast relies on this id being posted only with a PreProcMsg, as NotifyClock does.
        auto& clock = static_cast<PreProcMsg&>(message);
        OnClock(clock.m_RefFrame, clock.m_Time);
        return;
    }
    OnOtherMessage(message);
}

// Gives back the reference PostFrame moved in, so a message destroyed unhandled does not leak its
// frame.
MxPostProcess::PostProcMsg::~PostProcMsg()
{
    if (m_Frame != nullptr)
        m_Frame->Release();
}

MxPostProcess::MxPostProcess(MxProcess& owner) : MxStage("MX PostProc", owner, false) {}

ZQAPI_RESULT MxPostProcess::PostFrame(IMxPipelineFrame* frame)
{
    // The caller's reference moves into the message.
    auto* message = new PostProcMsg(kMsgFrame);
    message->m_Frame = frame;
    PostMessage(message);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcess::NotifyClock(std::int64_t refFrame, const ZqTimeOfDay& time)
{
    auto* message = new PostProcMsg(kMsgClock);
    message->m_RefFrame = refFrame;
    message->m_Time = time;
    PostMessage(message);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcess::PrepareZeroCopy(IMxPipelineFrame*)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT MxPostProcess::RequestRestart()
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT MxPostProcess::SetVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    m_Port.m_VideoStandard = vs;
    m_Port.m_LinkStandard = linkStd;
    ZQAPI_RESULT result = m_Port.SetIoStd(0);
    if (ZqFailed(result)) {
        // Second try with the links resolved. The resolved port replaces the attached one and
        // stays, even if this try fails too.
        m_Port = m_Port.ResolveLinks();
        result = m_Port.SetIoStd(0);
        if (ZqFailed(result))
            return result;
    }
    return TakeVideoStd(vs, linkStd);
}

void MxPostProcess::OnMessage(ThreadMessage& message)
{
    switch (message.m_Id) {
    case 0:
        return;
    case kMsgFrame:
        OnFrame(static_cast<PostProcMsg&>(message).m_Frame);
        return;
    case kMsgClock:
        OnClock(static_cast<PostProcMsg&>(message).m_RefFrame, static_cast<PostProcMsg&>(message).m_Time);
        return;
    default:
        OnOtherMessage(message);
    }
}

}  // namespace Zqapi
