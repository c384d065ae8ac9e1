#pragma once
// The memoryless matrix engine's pipeline. Up to 16 rows, each with at most one input stage and
// one output stage, a configuration and a frame cache. Its thread "MX Proc" gathers the frames
// of every row that belong to one frame number, hands them together to the callbacks of the next
// free phase, passes what the callbacks filled to the output stages, and queues a fresh frame of
// the row, numbered the finished one plus the end-to-end delay, for a later callback. Time comes
// from the HLM clock that the clock-master stage posts. An output that runs late starts fast
// recovery: the callbacks are bypassed and the outputs get prepared black frames until the
// pipeline is back in step.
//
// Every event reaches the process as a message and is handled on "MX Proc" alone: rows, queues,
// phases and the recovery state need no lock. The concrete stages and frame caches come from the
// class that completes this one.

#include "Zqapi/matrix/process/IMxPipelineFrame.h"
#include "Zqapi/matrix/process/IMxProcess.h"
#include "Zqapi/matrix/process/MxStage.h"
#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/matrix/process/MxUserProcess.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace Zqapi {

// The output time of a frame number, as an output stage reports it with a finished frame.
struct MxFrameTimeRecord {
    bool m_Valid = false;
    std::int64_t m_FrameNumber = kMxNoFrame;
    ZqTimeOfDay m_Time;
};

class MxProcess : public IMxProcess, public IMxCallbackOwner {
public:
    static constexpr std::int32_t kMaxRows = 16;
    static constexpr std::int32_t kMaxPhases = 8;

    // Kind 1; the ids of the events.
    class ProcMsg : public MxThreadWithMsgLoop::ThreadMessage {
    public:
        explicit ProcMsg(std::int32_t id) : ThreadMessage(1, id) {}
        ~ProcMsg() override;
        std::int32_t m_Row = -1;
        IMxPipelineFrame* m_Frame = nullptr;  // released with the message
        MxFrameTimeRecord m_TimeRecord;
        std::int64_t m_Value = -1;
        std::int32_t m_Phase = 0;
        std::int64_t m_RefFrame = kMxNoFrame;
        ZqTimeOfDay m_Time;
    };
    static constexpr std::int32_t kMsgCallbackDone = 1;
    static constexpr std::int32_t kMsgOutputFrameDone = 2;
    static constexpr std::int32_t kMsgFlushRow = 3;
    static constexpr std::int32_t kMsgInputFrame = 4;
    static constexpr std::int32_t kMsgHlmClock = 5;

    MxProcess();
    // The process must be stopped first; the subclass's destructor resets it.
    ~MxProcess() override;

    // ---- the engine interface (application thread, while not started) ----
    ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque) override;
    ZQAPI_RESULT Reset() override;
    ZQAPI_RESULT AttachRowToInput(std::int32_t row, const MxPortImpl& port) override;
    ZQAPI_RESULT AttachRowToOutput(std::int32_t row, const MxPortImpl& port, std::int32_t option) override;
    bool IsStarted() const override { return m_RunState.load() == 2; }
    ZQAPI_RESULT SetNumPhases(std::int32_t count) override;
    ZQAPI_RESULT SetRowConfig(std::int32_t row, const ZqMxRowConfig& config) override;
    ZQAPI_RESULT SetRowVidStd(std::int32_t row, const ZqVideoStandard& vs) override;
    ZQAPI_RESULT GetMinDelay(std::int32_t& frames, double& phases) const override;
    ZQAPI_RESULT SetEndToEndDelay(std::int32_t frames) override;
    ZQAPI_RESULT Start() override;
    ZQAPI_RESULT Stop() override;
    ZQAPI_RESULT SetOptions(const MxProcessOptions& options) override;

    // ---- events (any thread): each posts a message and returns at once. A frame given to a
    // post travels with the caller's reference. ----
    ZQAPI_RESULT PostCallbackDone(std::int32_t phase) override;
    virtual ZQAPI_RESULT PostHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time);
    virtual ZQAPI_RESULT PostOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record);
    virtual ZQAPI_RESULT PostFlushRow(std::int32_t row, std::int64_t value);
    virtual ZQAPI_RESULT PostInputFrame(std::int32_t row, IMxPipelineFrame* frame);

    // ---- queries of the stages and callback threads ----
    // A free frame of the row's cache (a black one when asked) with the number; null outside
    // the rows in use or when the cache has none free.
    virtual IMxPipelineFrame* GetFrame(std::int32_t row, std::int64_t frameNumber, bool black);
    std::int32_t GetNumOutputs() const noexcept { return m_NumOutputs; }
    std::int32_t GetNumInputs() const noexcept { return m_NumInputs; }
    MxPostProcess* GetOutputStage(std::int32_t row) const;
    MxPreProcess* GetInputStage(std::int32_t row) const;
    MxRowConfig* GetRowConfigRef(std::int32_t row) const;
    MxUserProcess& GetUserProcess() noexcept { return m_User; }
    std::int32_t GetNumRows() const noexcept { return m_NumRows; }
    std::int32_t GetNumPhases() const noexcept { return m_NumPhases; }
    std::int32_t GetEndToEndDelay() const noexcept { return m_Delay; }
    std::int32_t GetCallbackMargin() const noexcept { return m_CallbackMargin; }
    const MxProcessOptions& GetOptions() const noexcept { return m_Options; }
    std::int64_t GetReferenceFrame() const noexcept { return m_RefFrame.load(std::memory_order_relaxed); }
    // The first frame of a row's output when it starts again after an underflow, `lastSent` the
    // last frame of the run that ended: the delay's frames on from it, past the clock (whose
    // frame numbers never go back), and on a row that receives late enough that the first frame
    // the output takes from the callbacks (this one plus the delay) is the next one the row's
    // input hands on: an input that ran on while the output stalled is not left waiting ahead
    // of the output, the frames it hands on flushed restart after restart. Any thread.
    std::int64_t GetRestartFrame(std::int32_t row, std::int64_t lastSent) const;
    // 0 normal, 1 entered, 2 minimum stay done, 3 exit scheduled (read on any thread).
    std::int32_t GetFastRecoveryState() const noexcept { return m_FastRecovery.load(std::memory_order_relaxed); }
    std::int32_t GetClockMasterOutput() const noexcept { return m_ClockMasterOutput; }
    std::int32_t GetClockMasterInput() const noexcept { return m_ClockMasterInput; }
    const MxProfile& GetPhaseProfile(std::int32_t phase) const { return m_Phases[static_cast<std::size_t>(phase)].m_Profile; }

protected:
    // The concrete stages and frame caches; null when one cannot be made.
    virtual MxPostProcess* CreateOutputStage() = 0;
    virtual MxPreProcess* CreateInputStage() = 0;
    virtual std::unique_ptr<IMxFrameCache> CreateFrameCache() = 0;

    virtual ZQAPI_RESULT Prepare();
    virtual ZQAPI_RESULT StartThreads();
    virtual ZQAPI_RESULT StopThreads();
    virtual ZQAPI_RESULT Cleanup();
    virtual ZQAPI_RESULT SelectClockMaster();
    virtual ZQAPI_RESULT CheckPorts(const MxPortImpl& port, std::int32_t direction);

    virtual void OnCallbackDone(std::int32_t phase);
    virtual void OnHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time);
    virtual void OnOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record);
    // lastCommitted: the frame the row's restarted output follows on from (its first frame is
    // lastCommitted + delay + 1): the last frame it sent, or later when the restart skips ahead.
    virtual void OnFlushRow(std::int32_t row, std::int64_t lastCommitted);
    virtual void OnInputFrame(std::int32_t row, IMxPipelineFrame* frame);
    void QueueForCallback(IMxPipelineFrame* frame);
    void PruneCallbackQueues(std::int64_t oldestKept);
    void EnterFastRecovery(std::int64_t frameNumber);
    void FastRecoveryStep(std::int64_t frameNumber);
    void Schedule(bool forced);

private:
    // A queue of frame references with room for every frame of a row, so that it never
    // allocates while running.
    class FrameRing {
    public:
        void Reserve(std::size_t capacity);
        std::size_t Size() const noexcept { return m_Count; }
        bool Empty() const noexcept { return m_Count == 0; }
        bool PushBack(IMxPipelineFrame* frame);
        bool PushFront(IMxPipelineFrame* frame);
        IMxPipelineFrame* Front() const { return m_Items[m_Head]; }
        IMxPipelineFrame* At(std::size_t i) const { return m_Items[(m_Head + i) % m_Items.size()]; }
        IMxPipelineFrame* PopFront();
        IMxPipelineFrame* PopBack();
        // Releases every reference.
        void ReleaseAll();

    private:
        std::vector<IMxPipelineFrame*> m_Items;
        std::size_t m_Head = 0;
        std::size_t m_Count = 0;
    };

    struct Row {
        MxRowConfig* m_Config = nullptr;
        std::int32_t m_Input = -1;
        std::int32_t m_Output = -1;
        std::unique_ptr<IMxFrameCache> m_Cache;
        FrameRing m_CallbackQueue;  // oldest first
        FrameRing m_History;        // newest first
    };

    struct Phase {
        bool m_Busy = false;
        std::int64_t m_FrameNumber = 0;
        ZqMxData m_Data;
        MxProfile m_Profile;
        std::int64_t m_LastBusyTime = 0;
        // The pipeline's references behind the data's frames, row by row.
        std::array<IMxPipelineFrame*, kMaxRows> m_Current{};
        std::array<std::vector<IMxPipelineFrame*>, kMaxRows> m_Earlier;
    };

    void OnMessage(MxThreadWithMsgLoop::ThreadMessage& message);
    ZQAPI_RESULT Post(ProcMsg* message);
    IMxFrameCache* EnsureCache(std::int32_t row);
    // The row's output stage delivers the frame (its reference moves), or the frame is released.
    void SendToOutput(std::int32_t row, IMxPipelineFrame* frame);
    void ReleasePhaseFrames(Phase& phase);
    bool AnyPhaseBusy() const;
    bool RowHasOutput(std::int32_t row) const { return m_Rows[static_cast<std::size_t>(row)].m_Output >= 0; }

    std::atomic<std::int32_t> m_RunState{0};  // 0 idle, 1 prepared, 2 running, 3 stopped
    std::int32_t m_NumRows = 0;
    std::array<Row, kMaxRows> m_Rows;
    std::int32_t m_NumInputs = 0;
    std::array<std::unique_ptr<MxPreProcess>, kMaxRows> m_Inputs;
    std::int32_t m_NumOutputs = 0;
    std::array<std::unique_ptr<MxPostProcess>, kMaxRows> m_Outputs;
    MxUserProcess m_User;
    std::array<Phase, kMaxPhases> m_Phases;
    std::int32_t m_NextPhase = 0;
    std::int64_t m_LastScheduled = -1;
    std::atomic<std::int32_t> m_FastRecovery{0};
    std::int64_t m_MinStayEnd = 0;
    std::int64_t m_ExitFrame = std::numeric_limits<std::int64_t>::max();
    std::atomic<std::int64_t> m_RefFrame{0};
    // Row by row, the number of the last frame its input handed on (kMxNoFrame before one).
    std::array<std::atomic<std::int64_t>, kMaxRows> m_LastInputFrames;
    std::int32_t m_NumPhases = 1;
    std::int32_t m_Delay = -1;
    std::int32_t m_CallbackMargin = 2;
    MxProcessOptions m_Options;
    std::int32_t m_ClockMasterOutput = -1;
    std::int32_t m_ClockMasterInput = -1;
    // Last: it goes first, before the state its handler touches.
    MxThreadWithMsgLoop m_Loop;
};

}  // namespace Zqapi
