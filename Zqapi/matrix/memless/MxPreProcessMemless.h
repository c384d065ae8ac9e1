#pragma once
// The input stage of a row on a device without frame memory ("MX PreProc"). Its receive channel
// delivers the row's SDI signal line by line into a ring in host memory; a format-event thread
// ("MX PreProc FmtEvt") waits for the channel's frame events and posts each to the stage thread,
// which reads the frame headers and lines that have arrived, feeds them to its conversion
// context (tasks on the "MxPreProc Worker" threads), gives lines back to the channel as soon as
// their conversion is done, and hands every finished frame to the process. Frames that pass
// without data (no lock, no header found, a failed conversion) are still finished and handed on,
// marked with a status, so that the process sees one frame per frame period. As the clock
// master the stage also drives the process's HLM clock.
//
// Frame numbers count frames from the channel's count at the first frame event. A time-out of
// the frame-event wait drops what was received and the sync, but takes no part in the
// numbering: it carries no count. Numbers handed on only grow: a frame that would take one
// already handed on (the stage worked through events that waited while it fell behind) takes
// the next free number, and the channel's counts move with it, so that a header found again
// is the one the numbering expects. Frames lost meanwhile show as frames without data or as
// numbers passed over. Out of sync, an event drops what came before the next frame's header,
// never that header, and the frame synced on takes the level-B half its count gives it.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxPreProcContext.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/matrix/process/MxStage.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Zqapi {

class IMxFrame;
class IMxPipelineFrame;

class MxPreProcessMemless : public MxPreProcess {
public:
    // Status of a frame that passed without data: no header found while locked (or its
    // conversion failed), no signal detected, another standard, the stage's standard unlocked.
    static constexpr std::int32_t kStatusNoData = 4;
    static constexpr std::int32_t kStatusNoSignal = 5;
    static constexpr std::int32_t kStatusOtherStd = 6;
    static constexpr std::int32_t kStatusUnlocked = 9;

    // A frame event for the stage thread (kind 3, id 3).
    class PreProcMsgEx : public PreProcMsg {
    public:
        PreProcMsgEx() : PreProcMsg(kMsgFormatEvent) { m_Kind = 3; }
        bool m_TimedOut = false;
        std::int32_t m_Value = 0;   // -1 on a time-out
        std::int32_t m_Second = 0;  // -1 on a time-out
        bool m_Locked = false;
        std::int64_t m_FrameNumber = 0;  // the channel's extended count
    };
    static constexpr std::int32_t kMsgFormatEvent = 3;
    // The row's output restarted: its reference frame the first frame it takes, the device's
    // count when the restart was told.
    class RowRestartMsg : public PreProcMsg {
    public:
        RowRestartMsg() : PreProcMsg(kMsgRowRestart) {}
        std::int64_t m_DeviceCount = kMxNoFrame;
    };
    static constexpr std::int32_t kMsgRowRestart = 4;
    // How long the format-event thread waits for one event.
    static constexpr std::int32_t kEventTimeoutMs = 100;

    explicit MxPreProcessMemless(MxProcess& owner);
    ~MxPreProcessMemless() override;

    ZQAPI_RESULT AttachPort(MxProcess& process, std::int32_t row, const MxPortImpl& port) override;
    ZQAPI_RESULT Detach() override;
    // The base's preparation (standard, buffers), then the conversion context for the row.
    ZQAPI_RESULT Prepare() override;
    ZQAPI_RESULT Init(std::int32_t numRows, std::int32_t value) override;
    ZQAPI_RESULT StartStage(const MxThreadSettings& settings) override;
    ZQAPI_RESULT StopStage() override;
    ZQAPI_RESULT Deinit() override;
    // Posts the restart to the stage thread with the device's count as the restart finds it:
    // the next frame the device delivers after that count takes `firstFrame` unless it is
    // numbered so already (a clock-master input keeps its numbering: the clock follows it).
    // What the stage still holds from before (it fell behind the device) moves on by as much and
    // comes too late; the channel's counts keep their relation to the numbers (the header
    // expected next is the same). ZQAPI_OK.
    ZQAPI_RESULT NotifyRowRestart(std::int64_t firstFrame) override;
    // The number the device's next frame takes: the newest count its frame events named, in the
    // stage's numbering, however far behind the stage reads. kMxNoFrame before both are known.
    // Any thread.
    std::int64_t GetDeviceNextFrame() const override;
    // From the format-event thread: posts the event to the stage thread. ZQAPI_OK.
    virtual ZQAPI_RESULT PostFormatEvent(bool timedOut, std::int32_t value, std::int32_t second, bool locked,
                                         std::int64_t frameNumber);

    MxChannelMemlessRx& GetChannel() noexcept { return m_Channel; }
    const MxPreProcContext& GetContext() const noexcept { return m_Context; }
    const MxThreadPool& GetPool() const noexcept { return m_Pool; }
    // The reception state, read on the stage thread (or after it stopped).
    std::int64_t GetFrameNumber() const noexcept { return m_FrameNumber; }
    std::int64_t GetCounterBase() const noexcept { return m_CounterBase; }
    bool IsSynced() const noexcept { return m_Synced; }
    std::int32_t GetLineIndex() const noexcept { return m_LineIndex; }
    std::int64_t GetLastClockFrame() const noexcept { return m_LastClockFrame; }
    std::size_t GetNumLineDescs() const noexcept { return m_LineDescs.size(); }

protected:
    ZQAPI_RESULT ConfigureBuffers() override;
    void OnOtherMessage(ThreadMessage& message) override;
    void OnThreadStart() override;
    void OnThreadExit() override;
    ZQAPI_RESULT OnExit() override;
    // One frame event on the stage thread.
    virtual void OnFormatEvent(const PreProcMsgEx& event);
    // The restart on the stage thread, `deviceCount` the device's count when it was told
    // (kMxNoFrame: the stage's own next frame stands for the device's).
    void OnRowRestart(std::int64_t firstFrame, std::int64_t deviceCount);
    void OnRowRestart(std::int64_t firstFrame) { OnRowRestart(firstFrame, m_DeviceCount.load()); }
    // The count of a frame event the channel reported (the format-event thread, as it comes).
    void NoteDeviceCount(std::int64_t count) noexcept { m_DeviceCount.store(count); }

private:
    class FmtEvThread : public MxThread2 {
    public:
        FmtEvThread(MxPreProcessMemless& stage, MxChannelMemlessRx& channel)
            : MxThread2("MX PreProc FmtEvt"), m_Stage(stage), m_Channel(channel)
        {
        }
        ~FmtEvThread() override;

    protected:
        void RunOnce() override;

    private:
        MxPreProcessMemless& m_Stage;
        MxChannelMemlessRx& m_Channel;
    };

    void StartFrame();
    void FinishFrame();
    // The received lines of the synced stage, up to n of them.
    void ReadLines(std::int64_t n, std::int64_t r);
    std::int32_t RxStatusCode();
    IMxFrame* Current() const noexcept;

    MxChannelMemlessRx m_Channel;
    bool m_Synced = true;
    std::int32_t m_LineIndex = 1;
    bool m_InFrame = false;
    std::int64_t m_CounterBase = kMxNoFrame;
    std::int64_t m_FrameNumber = 0;
    ZqTimeOfDay m_NextFrameTime;
    IMxPipelineFrame* m_CurrentFrame = nullptr;
    bool m_FrameFailed = false;  // a conversion of the current frame failed
    std::int64_t m_LastPosted = -1;  // the highest frame number handed to the process
    std::int64_t m_NumberFloor = 0;  // before the first counted event: the first frame's number
    std::int64_t m_FrameCount = kMxNoFrame;  // the channel's count of the current frame, once known
    // The level-B half of the last frame read whole, and its count.
    std::int32_t m_Phase = 0;
    std::int64_t m_PhaseCount = kMxNoFrame;
    MxPreProcContext m_Context;
    MxThreadPool m_Pool;
    std::vector<MxSdiLineDesc> m_LineDescs;
    // The newest count the channel's events named, and the stage's count base as its thread
    // last left it, for the device's next frame on any thread.
    std::atomic<std::int64_t> m_DeviceCount{kMxNoFrame};
    std::atomic<std::int64_t> m_CounterBaseSeen{kMxNoFrame};
    std::int32_t m_LinesReleased = 0;
    std::int32_t m_LinesHeld = 0;
    FmtEvThread m_FmtEvThread;
};

}  // namespace Zqapi
