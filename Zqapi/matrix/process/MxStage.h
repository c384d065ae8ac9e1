#pragma once
// The bases of the stages of a memoryless matrix process: the input stage ("MX PreProc") that
// receives and converts a row's frames, and the output stage ("MX PostProc") that converts and
// sends them. Each is a message loop of its own that holds the row's port description and video
// standard, follows the HLM clock and checks whether a row configuration fits its standard. The
// device and conversion work belongs to the classes derived from them; a derived stage stops its
// thread in its own destructor, before the handlers it supplies go.

#include "Zqapi/matrix/ports/MxPortImpl.h"
#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/public/ZqMxRowConfig.h"
#include "Zqapi/public/ZqTimeOfDay.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace Zqapi {

class IMxPipelineFrame;
class MxProcess;

inline constexpr std::int64_t kMxNoFrame = std::numeric_limits<std::int64_t>::min();

class MxStage : public MxThreadWithMsgLoop {
public:
    static constexpr std::uint64_t kMaxQueue = 200;

    ~MxStage() override = default;

    // The largest clock-master weight (the first option given to AddPort) among the stage's
    // ports; -1 without ports.
    std::int32_t GetMaxPortOption() const;
    // Resets the profile; resolves the video standard unless it is known for a single port;
    // then the buffers.
    virtual ZQAPI_RESULT Prepare();
    virtual void SetClockMaster(bool master) { m_ClockMaster = master; }
    bool IsClockMaster() const noexcept { return m_ClockMaster; }
    // The description's standard, else the one present on its single port (several ports need a
    // standard unless they carry one 6G or 12G link).
    virtual ZQAPI_RESULT ResolveVideoStd(const MxPortImpl& port);
    // Configures the ports' I/O standard for the direction and takes the standard's timing.
    virtual ZQAPI_RESULT SetVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd) = 0;
    // The row's port description, at attach time.
    virtual ZQAPI_RESULT AttachPort(MxProcess& process, std::int32_t row, const MxPortImpl& port) = 0;
    // Input stages get (number of rows, 1), output stages (1, the end-to-end delay).
    virtual ZQAPI_RESULT Init(std::int32_t a, std::int32_t b) = 0;
    // Init first when idle, then StartStage; ZQAPI_E_STARTED while running.
    virtual ZQAPI_RESULT InitAndStart(const MxThreadSettings& settings, std::int32_t a, std::int32_t b);
    virtual ZQAPI_RESULT StartStage(const MxThreadSettings& settings) = 0;
    virtual ZQAPI_RESULT StopStage() = 0;
    virtual ZQAPI_RESULT Deinit() = 0;
    virtual ZQAPI_RESULT Detach() = 0;
    // StopStage, then Deinit: for a stage stopped on its own.
    ZQAPI_RESULT Stop() override;
    // Whether the configuration can be handled on the stage's standard (the row checks of its
    // direction).
    virtual ZQAPI_RESULT CheckRowConfig(const ZqMxRowConfig& config) const;

    const MxPortImpl& GetPort() const noexcept { return m_Port; }
    const MxVidStdPropsSdi& GetVidStd() const noexcept { return m_VidStd; }
    std::int32_t GetRow() const noexcept { return m_Row; }
    std::int32_t GetStageState() const noexcept { return m_StageState.load(); }
    // Written by the stage's thread after each frame, read by the process's.
    std::int64_t GetLastBusyTime() const noexcept { return m_LastBusyTime.load(std::memory_order_relaxed); }
    // The stage's timing counters; read without a lock, meant for after a stop.
    const MxProfile& GetProfile() const noexcept { return m_Profile; }
    // The frame period of the stage's standard in nanoseconds (0 without one).
    std::int64_t GetFramePeriodNs() const;

protected:
    MxStage(const char* name, MxProcess& owner, bool input);

    virtual ZQAPI_RESULT ConfigureBuffers() = 0;
    virtual void OnMessage(ThreadMessage& message) = 0;
    virtual void OnOtherMessage(ThreadMessage& message) = 0;
    // The latest HLM clock, on the stage's thread.
    virtual void OnClock(std::int64_t refFrame, const ZqTimeOfDay& time);
    // The common part of a derived AttachPort: the owner's row and a copy of the description.
    void AttachBase(std::int32_t row, const MxPortImpl& port);
    // Applies the standard after the port's I/O standard was set.
    ZQAPI_RESULT TakeVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd);
    // The state steps of a stage whose work runs on its own message loop: Init's checks (idle,
    // attached, a positive value) and step to initialised; the start of the loop (initialised to
    // running); its stop (to stopped, an idle stage staying idle); Deinit's check (not while
    // running), the queue cleared and the stage idle again.
    ZQAPI_RESULT InitOwnLoop(bool attached, std::int32_t value);
    ZQAPI_RESULT StartOwnLoop(const MxThreadSettings& settings);
    ZQAPI_RESULT StopOwnLoop();
    ZQAPI_RESULT DeinitOwnLoop();
    // The frames a memoryless stage's ring holds: five, and for a row whose zero-copy frames keep
    // pointing into the ring until their output, the end-to-end delay's and one more.
    std::int32_t RingFrames() const;

    MxProfile m_Profile;
    std::atomic<std::int64_t> m_LastBusyTime{0};
    MxProcess& m_Owner;
    // 0 idle, 1 initialised, 2 running, 3 stopped; written on the application's thread, read on
    // the process's (a zero-copy frame's preparation).
    std::atomic<std::int32_t> m_StageState{0};
    std::int32_t m_Row = -1;
    MxPortImpl m_Port;
    MxVidStdPropsSdi m_VidStd;
    bool m_ClockMaster = false;
    std::int64_t m_LastClockFrame = kMxNoFrame;
    ZqTimeOfDay m_LastClockTime;

private:
    bool m_Input;
};

class MxPreProcess : public MxStage {
public:
    // Kind 2; id 1 the HLM clock.
    class PreProcMsg : public ThreadMessage {
    public:
        explicit PreProcMsg(std::int32_t id) : ThreadMessage(2, id) {}
        std::int64_t m_RefFrame = kMxNoFrame;
        ZqTimeOfDay m_Time;
    };
    static constexpr std::int32_t kMsgClock = 1;

    explicit MxPreProcess(MxProcess& owner);

    // Posts the clock to the stage's thread.
    virtual ZQAPI_RESULT NotifyClock(std::int64_t refFrame, const ZqTimeOfDay& time);
    // The row's output restarted: it sends no callback frame numbered below `firstFrame`. An
    // input stage that numbers the frames it receives moves its numbering on to that frame, so
    // that what it receives reaches the callbacks again. This base does nothing. ZQAPI_OK.
    virtual ZQAPI_RESULT NotifyRowRestart(std::int64_t firstFrame);
    // The number the next frame the device delivers takes, however far behind the stage reads;
    // kMxNoFrame when the stage does not know (this base). Any thread.
    virtual std::int64_t GetDeviceNextFrame() const { return kMxNoFrame; }
    ZQAPI_RESULT SetVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd) override;

protected:
    void OnMessage(ThreadMessage& message) override;
};

class MxPostProcess : public MxStage {
public:
    // Kind 4; id 1 a frame to send (its reference travels with the message), id 2 the HLM clock.
    class PostProcMsg : public ThreadMessage {
    public:
        explicit PostProcMsg(std::int32_t id) : ThreadMessage(4, id) {}
        ~PostProcMsg() override;
        IMxPipelineFrame* m_Frame = nullptr;
        std::int64_t m_RefFrame = kMxNoFrame;
        ZqTimeOfDay m_Time;
    };
    static constexpr std::int32_t kMsgFrame = 1;
    static constexpr std::int32_t kMsgClock = 2;

    explicit MxPostProcess(MxProcess& owner);

    // Takes the caller's reference on the frame.
    virtual ZQAPI_RESULT PostFrame(IMxPipelineFrame* frame);
    virtual ZQAPI_RESULT NotifyClock(std::int64_t refFrame, const ZqTimeOfDay& time);
    // Gives a frame of a zero-copy row its place in the transmit buffer before the callback
    // fills it; not supported here.
    virtual ZQAPI_RESULT PrepareZeroCopy(IMxPipelineFrame* frame);
    // Asks the output to start again after its last frame, as after an underflow: the process
    // asks it of a row whose input's frames are numbered so far past what the output sends that
    // they would never reach it. Not supported here.
    virtual ZQAPI_RESULT RequestRestart();
    // When the ports refuse the standard, the description is expanded into its links and
    // configured again.
    ZQAPI_RESULT SetVideoStd(const ZqVideoStandard& vs, std::int32_t linkStd) override;
    std::int32_t GetDelay() const noexcept { return m_Delay; }

protected:
    void OnMessage(ThreadMessage& message) override;
    // A frame to send. The message's reference goes after the call: a stage that keeps the
    // frame takes a reference of its own.
    virtual void OnFrame(IMxPipelineFrame* frame) = 0;

    std::int32_t m_Delay = 1;
};

}  // namespace Zqapi
