#pragma once
// The stage threads of the DMA-based matrix engine: what the stages of MxDmaStages.h ask their
// process to create.
//
// - MxThreadInpInt ("MX Input interrupt", one per input): waits for the frame interrupts of the
//   input's main port, checks that the other ports of the input interrupted at the same tick and
//   that the interrupts come at the standard's rate, has the port's standard detected when they
//   stop or drift, and reports each frame (InpInterrupt), a lost signal (InpNoSignal) or a wrong
//   standard (InpWrongStd) to the control thread.
// - MxThreadOutpInt ("MX Output interrupt", the clock-master output): turns the frame interrupts
//   of the output's main port into the process clock (HlmClock), telling whether the other ports
//   agreed.
// - MxThreadDma ("MX DMA", one per port of a stage): runs the DMA actions of its port for the
//   frame the stage hands it, after their prerequisites, and tells the stage when it is done.
// - MxThreadInpDecode ("MX Input Decode") and MxThreadOutpEncode ("MX Output Encode"): each runs
//   its own list of the decode or encode actions of a frame, after their prerequisites.
//
// A stage hands one job at a time: it stores the job in the thread and signals the thread's
// trigger (the event orders the hand-over), and hands the next only after the stage's completion
// message for the previous one. When a thread is stopped with a job handed but not yet taken, it
// still completes the job at the stage (a decode job as failed), so that no stage waits for ever.
//
// A thread object belongs to the stage that created it; it owns none of the frames, DMA data,
// actions or channels it works on.

#include "Zqapi/matrix/actions/MxAncActions.h"
#include "Zqapi/matrix/dma/MxDmaStageHost.h"
#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace Zqapi {

class HdChannel;
class IMxFrame;
class IXpEvent;

namespace Dez1_0 {

class MxAction;

// The decode or encode actions of a frame, one list per thread of the stage's pool (list i is
// run by thread i). The frame's decode and encode data carry them; the lists hold one reference
// on every action, dropped with the lists.
class MxThreadActionLists {
public:
    MxThreadActionLists() = default;
    MxThreadActionLists(const MxThreadActionLists&) = delete;
    MxThreadActionLists& operator=(const MxThreadActionLists&) = delete;
    virtual ~MxThreadActionLists();

    // The list of a thread; null when the frame has none for it.
    const std::vector<MxAction*>* ListOf(std::int32_t threadIndex) const noexcept;
    // Every listed action made not done, before the frame is processed again.
    void ResetActions();

    std::vector<std::vector<MxAction*>> m_ActionLists;
};

// The lists of a frame's decode (MxDecData) or encode (MxEncData) data; null when the data
// carries none.
const MxThreadActionLists* MxDecodeActionLists(const IMxFrame& frame) noexcept;
const MxThreadActionLists* MxEncodeActionLists(const IMxFrame& frame) noexcept;

// The base of the stage threads: one system thread that runs RunStep until it is stopped, then
// Drain. Stop takes effect within about 100 ms plus the job in hand, as every RunStep waits at
// most that long when nothing happens.
class MxThread : public MxThread2, public MxDmaWorker {
public:
    MxThread(IMxDmaStageHost& process, const char* name);
    ~MxThread() override;

    // OnStart's error, or the operating-system layer's, with nothing left running.
    ZQAPI_RESULT Start(const MxThreadSettings& settings) override { return MxThread2::Start(settings); }
    // The thread ends (draining a job handed but not taken) and is joined; then OnStop. ZQAPI_OK
    // without a thread (and OnStop is not called); a failed join is returned, the thread kept.
    ZQAPI_RESULT Stop() override { return MxThread2::Stop(); }
    // Interrupt threads take no jobs.
    void PostJob(const MxDmaJob&) override {}

    const std::string& GetName() const noexcept { return Name(); }

protected:
    // Runs on the starting thread before the thread exists.
    virtual ZQAPI_RESULT OnStart(const MxThreadSettings&) { return ZQAPI_OK; }
    // Runs on the stopping thread after the thread has ended.
    virtual ZQAPI_RESULT OnStop() { return ZQAPI_OK; }
    virtual void RunStep() = 0;
    // Runs last on the thread, after the loop.
    virtual void Drain() {}

    // For the destructors of the concrete threads: ends a running thread as Stop does, without
    // OnStop, while their members still exist.
    void Halt();

    // Waits at most timeoutMs for the trigger: true when it was set (and so taken).
    static bool TakeTrigger(IXpEvent* trigger, std::uint32_t timeoutMs);
    static IXpEvent* NewAutoResetEvent();
    static void DeleteEvent(IXpEvent*& event);

    IMxDmaStageHost& m_Process;

private:
    ZQAPI_RESULT OnInit(const MxThreadSettings& settings) final { return OnStart(settings); }
    ZQAPI_RESULT OnExit() final { return m_Halting ? ZQAPI_OK : OnStop(); }
    void RunOnce() final { RunStep(); }
    void OnThreadExit() final { Drain(); }

    bool m_Halting = false;
};

// Runs one DMA, decode or encode action after its prerequisites: waits (without limit) for each
// prerequisite's done event in list order and stops at the first that failed; the action then
// runs with ok = none failed. DMA actions transfer through the channel; the others Execute.
ZQAPI_RESULT MxRunAction(MxAction& action, IMxFrame& frame);

class MxThreadDma : public MxThread {
public:
    // profile: the stage's profile of this channel; may be null.
    MxThreadDma(IMxDmaStageHost& process, MxDmaProcess& stage, HdChannel& channel, std::int32_t channelIndex,
                MxProfile* profile);
    ~MxThreadDma() override;

    // Stores the DMA data (null: a job without transfers) and signals the thread.
    void PostJob(const MxDmaJob& job) override;

    std::int32_t ChannelIndex() const noexcept { return m_ChannelIndex; }

private:
    void RunStep() override;
    void Drain() override;
    // The transfers of this channel; the microseconds waited for prerequisites. failed: a
    // transfer failed; transferUs: the durations the channel reported (when asked).
    std::int64_t RunTransfers(MxDmaData* data, bool& failed, bool& any, std::int64_t* transferUs);

    MxDmaProcess& m_Stage;
    HdChannel& m_Channel;
    const std::int32_t m_ChannelIndex;
    IXpEvent* m_Trigger = nullptr;
    MxDmaData* m_DmaData = nullptr;
    MxProfile* m_Profile;
};

class MxThreadInpDecode : public MxThread {
public:
    MxThreadInpDecode(IMxDmaStageHost& process, MxPreProcess& stage, std::int32_t threadIndex);
    ~MxThreadInpDecode() override;

    // Stores the frame and signals the thread.
    void PostJob(const MxDmaJob& job) override;

    std::int32_t ThreadIndex() const noexcept { return m_ThreadIndex; }
    // The ANC parse states of the ports of the last decoded frame's standard (fresh ones when
    // the standard changed). The ANC decoding and audio actions use those of thread 0 of the
    // input; only the decode threads touch them.
    MxAncLinkContexts& LinkContexts() noexcept { return m_Contexts; }
    std::int32_t NumPortStates() const noexcept { return m_NumPorts; }
    const MxVidStdPropsSdi& CachedStandard() const noexcept { return m_CachedStd; }

private:
    void RunStep() override;
    void Drain() override;

    MxPreProcess& m_Stage;
    IMxFrame* m_Frame = nullptr;
    std::int32_t m_JobStatus = 0;  // the frame's status when it was handed
    IXpEvent* m_Trigger = nullptr;
    const std::int32_t m_ThreadIndex;
    MxVidStdPropsSdi m_CachedStd;
    MxAncLinkContexts m_Contexts;
    std::int32_t m_NumPorts = 0;
};

class MxThreadOutpEncode : public MxThread {
public:
    MxThreadOutpEncode(IMxDmaStageHost& process, MxEncoder& encoder, std::int32_t threadIndex);
    ~MxThreadOutpEncode() override;

    // Stores the frame and signals the thread.
    void PostJob(const MxDmaJob& job) override;

    std::int32_t ThreadIndex() const noexcept { return m_ThreadIndex; }
    // Thread 0 only: the ANC build states of the ports of the last encoded frame's standard,
    // each set up for its port, used by the ANC encoding action.
    MxAncLinkContexts& LinkContexts() noexcept { return m_Contexts; }
    std::int32_t NumPortStates() const noexcept { return m_NumPorts; }
    const MxVidStdPropsSdi& CachedStandard() const noexcept { return m_CachedStd; }

private:
    void RunStep() override;
    void Drain() override;
    void RunActions(IMxFrame& frame);

    IMxFrame* m_Frame = nullptr;
    IXpEvent* m_Trigger = nullptr;
    MxEncoder& m_Encoder;
    const std::int32_t m_ThreadIndex;
    MxVidStdPropsSdi m_CachedStd;
    MxAncLinkContexts m_Contexts;
    std::int32_t m_NumPorts = 0;
};

// The agreement limits of the ports of one picture, in reference-clock ticks: an input's ports
// further apart drop the frame report; an output's are reported out of sync. A port more than
// kMxPortRetryTicks behind is asked once more after 50 us (its interrupt may not be in yet).
inline constexpr std::int64_t kMxInpPortTolerance = 100;
inline constexpr std::int64_t kMxOutpPortTolerance = 20;
inline constexpr std::int64_t kMxPortRetryTicks = 880000;

class MxThreadInpInt final : public MxThread {
public:
    static constexpr std::int32_t kReportNormal = 0;
    static constexpr std::int32_t kReportNoSignal = 5;
    static constexpr std::int32_t kReportWrongStd = 6;

    // channels: the input's ports, the main port first (not owned).
    MxThreadInpInt(IMxDmaStageHost& process, std::int32_t inputIndex, std::vector<HdChannel*> channels);
    ~MxThreadInpInt() override;

    // The standard the channel's receiver detects: (its result, the standard); -1 when none.
    static std::pair<ZQAPI_RESULT, ZqVideoStandard> DetectVideoStandard(HdChannel* channel);

    std::int32_t ReportState() const noexcept { return m_ReportState.load(); }
    const ZqVideoStandard& ExpectedStandard() const noexcept { return m_ExpectedStd; }
    std::int64_t ExpectedPeriodUs() const noexcept { return m_ExpectedPeriodUs; }

private:
    // Reads the clock frequency and the configured standard of the main port.
    ZQAPI_RESULT OnStart(const MxThreadSettings& settings) override;
    // Waits up to 500 ms for a detection still running.
    ZQAPI_RESULT OnStop() override;
    void RunStep() override;
    // True when the interrupt rate left the standard's (the interval is held either way).
    bool RateWrong(std::int64_t interval);
    // Takes a finished detection, or starts one: the result the pass goes on with.
    ZQAPI_RESULT Detect(ZQAPI_RESULT r);
    void Post(std::int32_t type, std::int64_t frameIndex, std::int64_t time, std::int32_t count, std::int32_t field);

    std::vector<HdChannel*> m_Channels;
    const std::int32_t m_InputIndex;
    std::int64_t m_LastCounter = -1;
    std::atomic<std::int32_t> m_ReportState{kReportNormal};
    ZqVideoStandard m_ExpectedStd;
    std::int32_t m_ClockFreq = 0;
    // The last intervals (one more than the check averages, as the newest joins before the
    // eldest leaves), a ring with its length and running sum.
    static constexpr std::size_t kIntervalRing = 11;
    std::array<std::int64_t, kIntervalRing> m_Intervals{};
    std::size_t m_IntervalHead = 0;
    std::int64_t m_NumIntervals = 0;
    std::int64_t m_IntervalSum = 0;
    std::int64_t m_ExpectedPeriodUs = 0;
    std::future<std::pair<ZQAPI_RESULT, ZqVideoStandard>> m_Detection;
};

class MxThreadOutpInt final : public MxThread {
public:
    // channels: the clock-master output's ports, the main port first (not owned).
    MxThreadOutpInt(IMxDmaStageHost& process, std::vector<HdChannel*> channels);
    ~MxThreadOutpInt() override;

private:
    void RunStep() override;

    std::vector<HdChannel*> m_Channels;
    std::int64_t m_LastCounter = -1;
};

// The threads a process creates for its stages (IMxDmaStageHost); null when one cannot be made.
std::unique_ptr<MxDmaWorker> MxNewInpIntThread(IMxDmaStageHost& process, MxPreProcess& stage,
                                               const std::vector<HdChannel*>& channels);
std::unique_ptr<MxDmaWorker> MxNewOutpIntThread(IMxDmaStageHost& process, const std::vector<HdChannel*>& channels);
std::unique_ptr<MxDmaWorker> MxNewDmaThread(IMxDmaStageHost& process, MxDmaProcess& stage, HdChannel& channel,
                                            std::int32_t channelIndex, MxProfile* profile);
std::unique_ptr<MxDmaWorker> MxNewInpDecodeThread(IMxDmaStageHost& process, MxPreProcess& stage,
                                                  std::int32_t threadIndex);
std::unique_ptr<MxDmaWorker> MxNewOutpEncodeThread(IMxDmaStageHost& process, MxEncoder& encoder,
                                                   std::int32_t threadIndex);

// The counts of an interrupt report: the counter's step from the last one (as 32-bit numbers, so
// that a wrap still gives the step), 1 for the first.
std::int32_t MxInterruptCount(std::int64_t counter, std::int64_t lastCounter) noexcept;

}  // namespace Dez1_0

}  // namespace Zqapi
