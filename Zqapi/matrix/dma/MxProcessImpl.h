#pragma once
// The matrix process of devices that keep frames in on-board memory (the DMA-based engine). It
// joins up to 16 rows, each with at most one input port and any number of output ports, owns one
// input stage per distinct input port, one output stage per output port and one encoder per row
// with outputs, the callback threads and the control thread "MX Control thread"
// (MxControlThread.cpp), which numbers the received frames on the process clock, runs their input
// DMA and decode, hands the frames of each period to a callback phase, encodes what the callbacks
// left and transfers it into the outputs' buffers, played at the frame's tick.
//
// The configuration operations, Start and Stop are called one at a time (the public object holds
// its lock around each). After Start the scheduling state belongs to the control thread; the
// stage and callback threads only post messages to its queue.

#include "Zqapi/matrix/dma/MxAncActionSource.h"
#include "Zqapi/matrix/dma/MxDmaFrame.h"
#include "Zqapi/matrix/dma/MxDmaStageHost.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"
#include "Zqapi/matrix/dma/MxDmaUserProcess.h"
#include "Zqapi/matrix/dma/MxRing.h"
#include "Zqapi/matrix/process/IMxProcess.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Zqapi {

class MxRowConfig;

namespace Dez1_0 {

inline constexpr std::int32_t kMxCtrlQuit = 9;

// Buffer-index states of a port's on-board buffers.
enum MxBufIdxState : std::int32_t {
    kBufFree = 0,
    kBufInpNext = 1,
    kBufInpDma = 2,
    kBufInpDmaDone = 3,
    kBufOutpDma = 5,
    kBufOutpReady = 6,
};

// Input statuses (the status of the empty frames that stand in for missing frames).
inline constexpr std::int32_t kMxInpSignal = 4;
inline constexpr std::int32_t kMxInpNoSignal = 5;
inline constexpr std::int32_t kMxInpWrongStd = 6;

// DMA-queue entry types.
inline constexpr std::int32_t kMxEntryReceived = 0;
inline constexpr std::int32_t kMxEntryDuplicate = 3;

// ---- Pieces of the schedule that stand on their own ----

// The frame period in 54 MHz ticks of a standard; 0 for an unknown one.
std::int64_t MxFramePeriodTicks(const ZqVideoStandard& vs) noexcept;
// The frame rate in hundredths of a hertz (integer); 0 for an unknown standard.
std::int64_t MxFrameRateCentiHz(const ZqVideoStandard& vs) noexcept;
// A 3G level-B code.
bool MxIsLevelBCode(std::int32_t code) noexcept;
// Decode and encode threads for a standard, given the processing-thread settings.
std::int32_t MxStageThreadCount(const MxThreadSettings& processing, std::int32_t code) noexcept;
// The lowest index from 1 to n-1 in state Free becomes InpNext; -1 when none is free.
std::int32_t MxTakeFreeInputBuffer(std::vector<std::int32_t>& states) noexcept;
// The lowest index from 0 to n-2 in state Free; -1 when none is (the last is never used).
std::int32_t MxFindFreeOutputBuffer(const std::vector<std::int32_t>& states) noexcept;

// The number a received frame gets against the clock. In: g = HLM + D, m = NextFrame, the phase
// (periods after the last clock, less one), whether the input is irregular (recovering, or the
// last entry skipped or duplicated, or a frame missing), 3G level B, and whether the interrupt
// came within 20 lines of the last clock. Out: the frame number, the skip flag, the adjusted m and
// phase, and whether a frame is missing before this one (to be filled for the adjusted m).
struct MxFrameNumbering {
    std::int64_t m_Frame = 0;
    std::int64_t m_Next = 0;
    double m_Phase = 0.0;
    bool m_Skip = false;
    bool m_Missing = false;
};
MxFrameNumbering MxNumberInputFrame(std::int64_t g, std::int64_t m, double phase, bool irregular, bool levelB,
                                    bool within20Lines) noexcept;

// The profiles a report prints, in the process's order.
struct MxDmaReportInput {
    struct Stage {
        const MxProfile* m_Profile = nullptr;
        std::vector<const MxProfile*> m_Channels;  // the stage's DMA profiles
    };
    struct Row {
        bool m_HasInput = false;
        const MxProfile* m_InDma = nullptr;
        const MxProfile* m_Decode = nullptr;
        std::vector<const MxProfile*> m_InputChannels;
        const MxProfile* m_Encode = nullptr;  // null without outputs
        std::vector<Stage> m_Outputs;
    };
    std::int32_t m_NumRows = 0;
    std::int32_t m_NumPhases = 1;
    std::int32_t m_Delay = -1;
    std::vector<Row> m_Rows;
    std::vector<const MxProfile*> m_Phases;
};
std::string MxFormatDmaReport(const MxDmaReportInput& input);

class MxProcessImpl : public IMxProcess, public IMxDmaStageHost, public IMxDmaFrameHost {
public:
    static constexpr std::int32_t kMaxRows = 16;
    static constexpr std::int32_t kMaxPhases = 8;

    MxProcessImpl();
    ~MxProcessImpl() override;
    MxProcessImpl(const MxProcessImpl&) = delete;
    MxProcessImpl& operator=(const MxProcessImpl&) = delete;

    // ---- IMxProcess ----
    ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque) override;
    ZQAPI_RESULT Reset() override;
    ZQAPI_RESULT AttachRowToInput(std::int32_t row, const MxPortImpl& port) override;
    ZQAPI_RESULT AttachRowToOutput(std::int32_t row, const MxPortImpl& port, std::int32_t option) override;
    std::int32_t GetDefaultNumWorkers(const ZqVideoStandard&) const override { return 1; }
    ZQAPI_RESULT SetNumPhases(std::int32_t count) override;
    ZQAPI_RESULT SetRowConfig(std::int32_t row, const ZqMxRowConfig& config) override;
    ZQAPI_RESULT SetRowVidStd(std::int32_t row, const ZqVideoStandard& vs) override;
    ZQAPI_RESULT GetMinDelay(std::int32_t& frames, double& phases) const override;
    ZQAPI_RESULT SetEndToEndDelay(std::int32_t frames) override;
    // Refuses phases outside 1 to 8 (ZQAPI_E_INVALID_ARG) and a delay the ports' on-board
    // buffers cannot hold (ZQAPI_E_INVALID_DELAY) besides the checks of the rows.
    ZQAPI_RESULT Start() override;
    ZQAPI_RESULT Stop() override;
    ZQAPI_RESULT SetOptions(const MxProcessOptions& options) override;
    ZQAPI_RESULT PrintProfilingReport() override;
    std::string ProfilingReport() const;

    // ---- IMxDmaStageHost ----
    void PostCtrlMessage(const MxCtrlMessage& message) override;
    const MxThreadSettings& GetThreadSettings(int which) const override;
    MxProfile* GetInpDmaProfile(std::int32_t inputIndex) override;
    std::unique_ptr<MxDmaWorker> CreateInpIntThread(MxPreProcess& stage,
                                                    const std::vector<HdChannel*>& channels) override;
    std::unique_ptr<MxDmaWorker> CreateOutpIntThread(const std::vector<HdChannel*>& channels) override;
    std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess& stage, HdChannel& channel, std::int32_t channelIndex,
                                                 MxProfile& profile) override;
    std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess& stage, std::int32_t threadIndex) override;
    std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder& encoder, std::int32_t threadIndex) override;

    // ---- IMxDmaFrameHost ----
    MxPreProcess* GetRowPreProcess(std::uint32_t rowIndex) override;
    MxEncoder* GetRowEncoder(std::uint32_t rowIndex) override;
    std::vector<MxOutpDma*> GetRowOutpDmas(std::uint32_t rowIndex) override;

    // ---- What a test or tool reads back ----
    std::int32_t NumInputs() const noexcept { return m_NumInputs; }
    std::int32_t NumOutputs() const noexcept { return m_NumOutputs; }
    std::int32_t NumEncoders() const noexcept { return m_NumEncoders; }
    std::int32_t NumRows() const noexcept { return m_NumRows; }
    // The delay set (or chosen at the last start).
    std::int32_t Delay() const noexcept { return m_Delay; }
    // The clock-master output (-1: none) and input (-1: none) of the last start.
    std::int32_t ClockMasterOutput() const noexcept { return m_MasterOutput; }
    std::int32_t ClockMasterInput() const noexcept { return m_MasterInput; }
    std::int32_t StageThreads(std::int32_t input) const;
    const MxUserProcess& UserProcess() const noexcept { return m_UserProcess; }
    MxPreProcess& InputStage(std::int32_t i) { return m_InputStages[std::size_t(i)]; }
    MxOutpDma& OutputStage(std::int32_t i) { return m_OutputStages[std::size_t(i)]; }
    // Counters of the last run: read after Stop (the control thread writes them unlocked).
    struct RunCounters {
        std::int64_t m_Clocks = 0;
        std::int64_t m_FakeClocks = 0;
        std::int64_t m_IgnoredClocks = 0;
        std::int64_t m_MissedClocks = 0;
        std::int64_t m_PreProcRecoveries = 0;
        std::int64_t m_FastRecoveries = 0;
        std::int64_t m_Duplicates = 0;
        std::int64_t m_EmptyFrames = 0;
        std::int64_t m_DroppedFrames = 0;
        // Received frames whose on-board buffer the card wrote again before the frame was in
        // host memory (the next buffer was programmed too late, or the buffer shows a later
        // interrupt after its transfer): dropped at the interrupt, or replaced by an empty frame
        // after the transfer, never handed on as the interrupt's frame.
        std::int64_t m_RewrittenFrames = 0;
        // Frames that found no idle collection of their kind while the pool was still below its
        // bound (the cache thread had not built the next one yet): they went without one at once,
        // the schedule never waiting for a build.
        std::int64_t m_FailedTakes = 0;
        // Frames that found every collection of their kind in use with the pool at its bound (the
        // run held more frames than its schedule does, late ones in a queue): they went without
        // one, as a late frame goes, and nothing was built for them (not failed takes: the cache did
        // what it is for).
        std::int64_t m_PoolExhausted = 0;
        // Frames of a period the callbacks already had, dropped before them.
        std::int64_t m_StaleFrames = 0;
        std::int64_t m_Phases = 0;
        std::int64_t m_OutputDmas = 0;
        // Output transfers of a frame (one output's job) of which a transfer failed, or did not
        // run because a split or conversion before it failed: the frame did not go out as made.
        std::int64_t m_FailedOutputDmas = 0;
        // The latest such failure, traced back to the action it came from (ZQAPI_OK for none).
        ZQAPI_RESULT m_OutputDmaFailure = ZQAPI_OK;
        // Buffer indices left in state 2, 3 or 5 after the shutdown.
        std::int64_t m_BuffersLeftBusy = 0;
        bool m_UnknownMessage = false;
    };
    RunCounters Counters() const;
    // The frame collections built and destroyed so far over every cache of the process (any
    // thread): a steady run reuses its collections and moves neither.
    void GetCollectionCounts(std::int64_t& built, std::int64_t& destroyed) const;
    // Whether the cache thread waits for work, every kind's idle collections built (any thread).
    bool CacheIdle() const;
    // The most frame collections the last start allows its caches to build, over every kind:
    // the run never holds more, however late the machine.
    std::int64_t MaxCollections() const;

    // A message of an undefined type posted by a test reaches the control thread as any other.
    static constexpr std::int32_t kNumMessageTypes = 10;

protected:
    // ---- Seams of the control thread ----
    // A test that drives the schedule itself (its own clock, interrupts and completions posted as
    // messages) replaces the reference clock and the control thread's wait, and reads the
    // schedule from that wait.

    // The 54 MHz reference clock of a stage's device.
    virtual std::int64_t ReadRefClock(const MxDmaProcess& stage) const;
    // The time of a stage's latest frame interrupt for an on-board buffer, on its device's clock.
    virtual ZQAPI_RESULT ReadFrameTime(const MxDmaProcess& stage, std::int32_t buffer, std::int64_t& time) const;
    // Waits for the control queue's event with the queue lock held: at most `ms` milliseconds, or
    // without limit for a negative `ms`. On the control thread only, when its batch is empty.
    virtual void WaitForMessages(std::unique_lock<std::mutex>& lock, std::int64_t ms);

    struct ScheduleView {
        struct Input {
            std::vector<std::int32_t> m_BufState;
            std::int32_t m_CurBuf = 0;
            std::int32_t m_NextBuf = 0;
            std::int64_t m_NextFrame = 0;
            std::int32_t m_Status = 0;
            bool m_Recovery = false;
            bool m_DmaRunning = false;
            bool m_DecodeRunning = false;
            std::size_t m_DmaQueue = 0;
        };
        struct Output {
            std::vector<std::int32_t> m_BufState;
            std::int32_t m_Playing = -1;
            std::int32_t m_Programmed = -1;
            bool m_DmaRunning = false;
            std::int32_t m_DmaBuf = -1;
            std::int64_t m_DmaFrame = -1;  // the running DMA's frame number
        };
        std::int64_t m_Hlm = 0;
        std::int64_t m_MaxFrame = 0;
        std::int64_t m_LastClock = 0;
        std::int64_t m_MissedClocks = 0;
        bool m_FastRecovery = false;
        bool m_InputsPending = false;
        RunCounters m_Counters;
        std::vector<Input> m_Inputs;
        std::vector<Output> m_Outputs;
        std::vector<std::vector<std::int64_t>> m_Ready;  // per row: the frame numbers ready for a phase
    };
    // The schedule as it stands: on the control thread only (from WaitForMessages).
    ScheduleView ViewSchedule() const;

private:
    struct DmaEntry {
        std::int32_t m_BufIdx = -1;
        std::int64_t m_RxTime = -1;
        // The interrupt time of the buffer's frame on the input's own clock (-1 none).
        std::int64_t m_DeviceTime = -1;
        std::int64_t m_Frame = 0;
        std::int32_t m_Type = 0;
        bool m_Started = false;
        bool m_PhaseValid = false;
        double m_Phase = 0.0;
        bool m_Skip = false;
    };

    // The idle collections of an input or a row without input, and what a new one is made of.
    struct CacheRec {
        std::unique_ptr<MxFrameCollCacheRecord> m_Record;
        std::vector<MxFrameCollection::Row> m_Rows;  // one configuration reference each
        ZqVideoStandard m_Std;
        std::int32_t m_LinkStd = -1;
        std::int32_t m_DefaultKind = 0;
        bool m_Active = false;
        void Clear();
    };

    struct AncSource final : IMxAncActionSource {
        MxAction* NewAncDec(IMxFrame& frame, std::int32_t link) override;
        MxAction* NewAudioPostProc(IMxFrame& frame) override;
        MxAction* NewAncEnc(IMxFrame& frame, std::int32_t link) override;
        MxAncLinkContexts* m_Contexts = nullptr;  // thread 0's of the stage
    };

    struct Row {
        MxRowConfig* m_Config = nullptr;  // one reference
        std::int32_t m_Input = -1;
        std::int32_t m_Encoder = -1;
        std::vector<std::int32_t> m_Outputs;
        CacheRec m_Cache;  // rows without input
        MxRing<MxFrameImpl*> m_Ready;
        MxRing<MxFrameImpl*> m_History;  // newest first
        std::int64_t m_NextFrame = 0;        // rows without input
    };

    struct InputRec {
        std::vector<std::int32_t> m_BufState;
        std::int32_t m_CurBuf = 0;
        std::int32_t m_NextBuf = 0;
        std::int64_t m_PrevIntTime = -1;
        MxRing<DmaEntry> m_DmaQueue;
        MxFrameCollection* m_DmaList = nullptr;
        bool m_DmaRunning = false;
        bool m_DmaDuplicate = false;
        std::int32_t m_DmaBuf = -1;
        std::int64_t m_DmaDeviceTime = -1;
        // The card is writing the buffer being written again: the next buffer was programmed
        // after the card had moved on without it.
        bool m_CurRewritten = false;
        MxRing<MxFrameCollection*> m_DecodeQueue;
        MxFrameCollection* m_DecodeList = nullptr;
        bool m_DecodeRunning = false;
        std::int64_t m_NextFrame = 0;
        bool m_Recovery = false;
        bool m_FrameMissing = false;
        bool m_LastSkipDup = false;
        // The last received frame was skipped: the next one is numbered by its phase alone.
        bool m_LastSkipped = false;
        std::int64_t m_ClockOffset = 0;
        bool m_LevelB = false;
        std::int32_t m_Half = 0;
        bool m_HostCopy = true;
        std::int32_t m_Status = kMxInpSignal;
        CacheRec m_Cache;
        MxProfile m_InDma;
        MxProfile m_Decode;
        AncSource m_Anc;
    };

    struct EncoderRec {
        bool m_Busy = false;
        MxRing<MxFrameImpl*> m_Queue;
        MxFrameImpl* m_Current = nullptr;
        std::vector<std::int32_t> m_Outputs;
        std::int32_t m_Row = -1;
        std::int32_t m_Half = 2;
        MxProfile m_Profile;
        AncSource m_Anc;
    };

    struct OutputRec {
        std::vector<std::int32_t> m_BufState;
        std::int32_t m_Playing = -1;
        std::int32_t m_Programmed = -1;
        MxRing<std::pair<std::int32_t, std::int64_t>> m_Ready;
        bool m_DmaRunning = false;
        std::int32_t m_DmaBuf = -1;
        MxFrameImpl* m_DmaFrame = nullptr;
        MxRing<MxFrameImpl*> m_DmaQueue;
        bool m_PortsInSync = true;
        std::int32_t m_Option = 0;
        std::int32_t m_Row = -1;
        MxProfile m_Profile;
    };

    // Runs a body on a matrix thread of its own.
    class BodyThread final : public MxThread2 {
    public:
        BodyThread(std::string name, std::function<void()> body)
            : MxThread2(std::move(name)), m_Body(std::move(body))
        {
        }
        ~BodyThread() override { Stop(); }

    protected:
        void ThreadMain() override { m_Body(); }
        void RunOnce() override {}

    private:
        std::function<void()> m_Body;
    };

    bool RowInRange(std::int32_t row) const noexcept { return row >= 0 && row < kMaxRows; }
    static ZQAPI_RESULT CheckPhysicalPorts(const MxPortImpl& ports, bool input);
    // The ports a row attaches, their links resolved, checked for this engine and set to the
    // direction's I/O standard.
    static ZQAPI_RESULT PrepareRowPorts(const MxPortImpl& port, bool input, MxPortImpl& resolved);
    void StopStages();
    void ReleaseRowConfigs();
    std::int32_t PhasesForTables() const noexcept;

    // ---- The control thread (MxControlThread.cpp) ----
    void ControlThreadMain();
    void CacheThreadMain();
    bool WaitFirstClock(std::vector<MxCtrlMessage>& batch, std::size_t& next);
    void Dispatch(const MxCtrlMessage& message);
    void OnProcHlmClock(const MxCtrlMessage& message);
    void OnProcHlmClockInputs();
    // `deviceTime`: the interrupt's time on the input's own clock (the message's is the process's).
    void OnProcInputInterrupt(std::int32_t input, const MxCtrlMessage& message, std::int64_t deviceTime);
    void OnProcInputDmaDone(std::int32_t input);
    void OnProcDecodeDone(std::int32_t input);
    void OnProcUserCallbackDone(std::int32_t phase);
    void OnProcEncodeDone(std::int32_t encoder);
    void OnProcOutputDmaDone(std::int32_t output, const MxCtrlMessage& message);
    void StartPreProcRecovery(std::int32_t input);
    void ReleaseDmaQueueFront(std::int32_t input);
    void StartInputDma(std::int32_t input);
    void StartUserCallbackPhase();
    void StartEncode();
    void StartOutputDma(std::int32_t output);
    void QueueForCallback(MxFrameCollection* collection);
    void QueueEmptyFrames(std::int32_t input, std::int64_t frame, std::int32_t status);
    void EnterFastRecovery();
    void TryExitFastRecovery();
    void ClearCallbackQueues(bool keepFronts, std::int64_t minFront);
    std::int32_t GetFreeInputBufIdx(std::int32_t input);
    void SetBufState(std::vector<std::int32_t>& states, std::int32_t index, std::int32_t state);
    void ReleaseList(MxFrameCollection*& list);
    MxFrameCollection* TakeFrameCollection(CacheRec& cache, std::int32_t kind, std::int64_t frame,
                                           std::int32_t status);
    std::int64_t GetRefClock() const;
    void UpdateClockOffsets();
    void Shutdown(std::vector<MxCtrlMessage>& batch, std::size_t next);
    void ReleaseHeld(const MxCtrlMessage& message);
    void SwapQueue(std::vector<MxCtrlMessage>& batch);
    bool AnyInputs() const noexcept { return m_NumInputs > 0; }

    // Configuration.
    MxProcessOptions m_Options;
    std::int32_t m_NumPhases = 1;
    std::int32_t m_Delay = -1;
    std::int32_t m_Lead = 0;
    std::int32_t m_NumRows = 0;
    std::int32_t m_NumInputs = 0;
    std::int32_t m_NumEncoders = 0;
    std::int32_t m_NumOutputs = 0;
    std::array<Row, kMaxRows> m_Rows;
    std::array<MxPreProcess, kMaxRows> m_InputStages;
    std::array<InputRec, kMaxRows> m_InputRecs;
    std::array<MxEncoder, kMaxRows> m_Encoders;
    std::array<EncoderRec, kMaxRows> m_EncoderRecs;
    std::array<MxOutpDma, kMaxRows> m_OutputStages;
    std::array<OutputRec, kMaxRows> m_OutputRecs;
    MxUserProcess m_UserProcess;
    std::array<std::int32_t, kMaxRows> m_InputThreads{};

    // Phases.
    std::int32_t m_NextPhase = 0;
    std::int64_t m_LastPhaseFrame = -1;
    std::array<bool, kMaxPhases> m_PhaseBusy{};
    std::array<ZqMxData, kMaxPhases> m_PhaseData;
    std::array<MxProfile, kMaxPhases> m_PhaseProfiles;

    // Control state.
    std::int32_t m_MasterOutput = -1;
    std::int32_t m_MasterInput = -1;
    bool m_MasterLevelB = false;
    std::int64_t m_20LineTicks = 0;
    std::int64_t m_10MsTicks = 0;
    bool m_FastRecovery = false;
    std::int64_t m_Hlm = 0;
    std::int64_t m_MaxFrame = 0;
    std::int64_t m_LastClock = 0;
    std::int64_t m_Period = 0;
    bool m_InputsPending = false;
    std::int64_t m_MissedClocks = 0;
    bool m_EndRequested = false;

    // The control queue.
    std::mutex m_QueueLock;
    std::condition_variable m_QueueEvent;
    bool m_QueueSignalled = false;
    std::vector<MxCtrlMessage> m_Queue;
    std::unique_ptr<BodyThread> m_ControlThread;

    // The cache thread.
    std::unique_ptr<BodyThread> m_CacheThread;
    mutable std::mutex m_CacheLock;
    std::condition_variable m_CacheEvent;
    bool m_RefillRequest = false;
    bool m_CacheFilled = false;  // a pass found every kind's idle collections there
    bool m_CacheWaiting = false;  // the cache thread waits for a request
    bool m_CacheStop = false;
    std::size_t m_CollectionsPerKind = 0;  // a cache's bound for a kind, set at start

    // Written by the control thread only.
    RunCounters m_Counters;
};

}  // namespace Dez1_0

}  // namespace Zqapi
