#pragma once
// The output stage of one row of the memoryless matrix process ("MX PostProc"). It takes the
// frames the callbacks filled, keeps them in frame-number order, converts each line by line into
// the transmit format on its worker pool ("MxPostProc Worker") and writes the lines into the
// transmit ring of its channel as fast as the hardware drains it, never more than the end-to-end
// delay's frames ahead. A frame that comes too late is dropped, a missing one is replaced by a
// black frame, and an underflow of the transmitter - or a frame that cannot be written to the
// ring, or the process's request - restarts output after the last frame sent with a fresh run of
// black frames. Every frame
// of the callbacks that reaches the stage and does not go out is counted dropped, those a stop
// leaves unsent too.
//
// Its format-event thread ("MX PostProc FmtEvt") waits for the transmitter's frame events and
// posts each to the stage thread; it also reports the HLM clock when the stage is the clock
// master. Four time-outs in a row stand for one frame period; a wait that fails at once counts
// as a time-out after the time-out's time. The time-out stretches with the transmitter's own
// frame period as its events show it: a device whose frames come slower than the standard's
// rate gets as many time-outs a frame as one at the rate, so that the clock never runs ahead of
// the frames it sends. A transmitter in standby (before the first frame of a start or a restart
// is in its ring) sends nothing: its time-outs leave the clock where it is. A transmitter whose
// frames stood still while the time-outs ran the clock on, and that then sends a frame further
// behind the clock than the delay, restarts the output past the clock as an underflow does.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/channel/ZqFramePeriod.h"
#include "Zqapi/matrix/convert/MxPostProcContext.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/matrix/process/MxProcess.h"
#include "Zqapi/matrix/process/MxStage.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Zqapi {

class MxPostProcessMemless : public MxPostProcess {
public:
    // A frame event (kind 5, id 4) from the format-event thread to the stage thread.
    class PostProcMsgEx : public PostProcMsg {
    public:
        PostProcMsgEx() : PostProcMsg(kMsgFrameEvent) { m_Kind = 5; }
        bool m_Timeout = false;
        std::uint32_t m_Value = 0;   // low 16 bits: the frame number
        std::uint32_t m_Second = 0;  // on a time-out: the count of time-outs since the last advance
        std::uint8_t m_Status = 0;   // the event's flags, with the transmitter's underflow flag
        std::int64_t m_FrameNumber = 0;
        ZqTimeOfDay m_EventTime;
        bool m_TimeValid = false;
        // The run of the format-event thread that posted it: events of a run before the latest
        // restart are stale.
        std::uint32_t m_Generation = 0;
    };
    static constexpr std::int32_t kMsgFrameEvent = 4;
    // The process asks for a restart (a PostProcMsg).
    static constexpr std::int32_t kMsgRestart = 5;
    static constexpr std::int32_t kEventTimeoutMs = 40;
    // The longest a stretched time-out gets: a stop still ends the wait soon.
    static constexpr std::int32_t kMaxEventTimeoutMs = ZqFramePeriod::kMaxTimeoutMs;

    class FmtEvThread : public MxThread2 {
    public:
        FmtEvThread(MxPostProcessMemless& owner, MxChannelMemlessTx& channel)
            : MxThread2("MX PostProc FmtEvt"), m_Owner(owner), m_Channel(channel)
        {
        }
        ~FmtEvThread() override;
        // Before a start: the frame before the first one the run sends, which time-outs advance
        // from until the transmitter reports frames; the clock goes on past it.
        void ResetLast(std::int64_t frameNumber);
        // The last frame the thread gave the clock (or the floor of its run); read while it is
        // stopped.
        std::int64_t LastClock() const noexcept { return m_Clock; }
        // The highest frame the transmitter's own events named as sent since the start (time-outs
        // name none); any thread.
        std::int64_t LastSent() const noexcept { return m_LastSent.load(std::memory_order_relaxed); }
        void ResetSent() noexcept { m_LastSent.store(kMxNoFrame, std::memory_order_relaxed); }
        // The transmitter's frame period measured from its events since the start (a restart
        // starts a new run of frame numbers and keeps the period measured so far); the thread's
        // own: read it while the thread is stopped or from the thread.
        ZqFramePeriod& Period() noexcept { return m_Period; }
        const ZqFramePeriod& Period() const noexcept { return m_Period; }

    protected:
        void RunOnce() override;

    private:
        // As the clock master, the frame to the process's clock when it lies past the last one
        // the run gave: the clock never goes back, not for an event that still names a frame
        // the device sent before the restart, nor for time-outs counted on from such a frame.
        void PostClock(std::int64_t frameNumber);

        MxPostProcessMemless& m_Owner;
        MxChannelMemlessTx& m_Channel;
        MxFrameEvent m_Last;  // its second value counts the time-outs in a row
        std::atomic<std::int64_t> m_LastSent{kMxNoFrame};
        std::int32_t m_SincePoll = 0;
        std::int64_t m_Clock = 0;  // the last frame given to the clock, or the run's floor
        ZqFramePeriod m_Period;
    };

    explicit MxPostProcessMemless(MxProcess& owner);
    ~MxPostProcessMemless() override;

    ZQAPI_RESULT AttachPort(MxProcess& process, std::int32_t row, const MxPortImpl& port) override;
    ZQAPI_RESULT Prepare() override;
    ZQAPI_RESULT PrepareZeroCopy(IMxPipelineFrame* frame) override;
    // Posts the request to the stage thread: the next frame event restarts a playing output as
    // an underflow does, without counting one. ZQAPI_OK.
    ZQAPI_RESULT RequestRestart() override;
    ZQAPI_RESULT Detach() override;
    ZQAPI_RESULT Init(std::int32_t value, std::int32_t delay) override;
    ZQAPI_RESULT StartStage(const MxThreadSettings& settings) override;
    ZQAPI_RESULT Deinit() override;
    ZQAPI_RESULT StopStage() override;

    // Any thread: builds a frame-event message and posts it to the stage thread. ZQAPI_OK.
    ZQAPI_RESULT PostFrameEvent(bool timeout, std::uint16_t number16, std::uint32_t second, std::uint8_t status,
                                std::int64_t frameNumber, const ZqTimeOfDay& time, bool timeValid);

    MxChannelMemlessTx& Channel() noexcept { return m_Channel; }
    MxPostProcContext& Context() noexcept { return *m_Cnv; }
    // What the stage thread has sent so far (read while the stage is stopped, or for a test's
    // progress checks).
    std::int64_t GetLastCommitted() const noexcept { return m_LastCommittedSeen.load(); }
    std::int64_t GetStartFrame() const noexcept { return m_StartFrameSeen.load(); }
    // The highest frame number the transmitter reported sent in this start, kMxNoFrame before
    // its first report. The process clock moves on with time-outs as well; this only with frames
    // that left.
    std::int64_t GetLastSentFrame() const noexcept { return m_FmtEv.LastSent(); }
    // An underflow is counted once its restart's first frame is published: a reader that sees
    // the count sees that start frame (or a later one).
    std::int32_t GetNumUnderflows() const noexcept { return m_NumUnderflows.load(); }
    // The restarts the process asked for and the stage made (not counted as underflows).
    std::int32_t GetNumRestartsAsked() const noexcept { return m_NumRestartsAsked.load(); }
    // The black frames put in the place of frames that came too late to be sent (each such late
    // frame is then dropped).
    std::int32_t GetNumBlackInserted() const noexcept { return m_NumBlackInserted.load(); }
    // The frames of the callbacks that did not go out: those a restart or the stop let go
    // (waiting, half written, or written into the ring but not yet sent when the transmitter
    // stopped) and those that came after their turn or a second time. The stage's own black
    // frames are not counted, nor frames without sections (the stage sends its own black ones
    // for them). Final once the stage has stopped.
    std::int32_t GetNumDropped() const noexcept { return m_NumDropped.load(); }
    // The frames of the callbacks that went out: those of a run written whole into the ring up
    // to the last frame the transmitter's events named sent, and at a restart those before the
    // first one the ring still held. None is counted both sent and dropped.
    std::int32_t GetNumSent() const noexcept { return m_NumSent.load(); }
    // ZQAPI_OK while the output plays or waits in standby for its first frame; else why the
    // latest start or restart could not put it in standby (the stage keeps trying).
    ZQAPI_RESULT GetOutputResult() const noexcept { return m_OutputResult.load(); }
    // True while the stage can do nothing more until its format-event thread brings the
    // transmitter's next event or time-out: no message waits or is being handled and no
    // conversion runs, or the stage is stopping that thread. Any thread.
    bool WaitsForEvents() const;
    // WaitsForEvents, and every line fed to the conversion is in the ring: what the stage could
    // write by now is written. Any thread.
    bool IsSettled() const;

protected:
    void OnThreadStart() override;
    void OnThreadExit() override;
    ZQAPI_RESULT ConfigureBuffers() override;
    void OnOtherMessage(ThreadMessage& message) override;
    void OnFrame(IMxPipelineFrame* frame) override;
    virtual void OnFrameEvent(const PostProcMsgEx& event);
    // Stops the format-event thread, which WaitsForEvents reports meanwhile.
    void StopEvents();

    // How long the format-event thread waits for a frame event before it counts a time-out:
    // kEventTimeoutMs stretched with the transmitter's measured frame period. Called on the
    // format-event thread.
    virtual std::int32_t EventTimeoutMs() const;

    // The channel operations the writing loop depends on; each failure starts the underflow
    // sequence. A derived class may stand in for them.
    virtual ZQAPI_RESULT AttachChannel(const MxPortImpl& port) { return m_Channel.Attach(port); }
    virtual ZQAPI_RESULT WriteFrameHeader(std::uint16_t number16, std::int64_t& ringOffset)
    {
        return m_Channel.WriteFrameHeader(number16, ringOffset);
    }
    virtual ZQAPI_RESULT GetAllLineBuffers(std::int32_t count, MxSdiLineDesc* descs)
    {
        return m_Channel.GetAllLineBuffers(count, descs);
    }
    virtual ZQAPI_RESULT CommitLines(std::int32_t count, const MxSdiLineDesc* descs)
    {
        return m_Channel.CommitLines(count, descs, false);
    }
    virtual ZQAPI_RESULT FeedLine(std::int32_t line, const MxSdiLineDesc& desc, std::int32_t& completed)
    {
        return m_Cnv->FeedLine(line, desc, completed);
    }
    // On the stage thread, for each frame of the callbacks counted dropped, once. Nothing here.
    virtual void OnDropped(std::int64_t frameNumber) { (void)frameNumber; }

private:
    // The frame the application's callback filled, behind a pipeline frame; null for another kind.
    static IMxFrame* UserFrameOf(IMxPipelineFrame* frame);
    bool TakeNextFrame();
    IMxPipelineFrame* PrepareFrame(IMxPipelineFrame* frame);
    // Writes lines of the current frame (and the next ones) within the budget; the first failure.
    ZQAPI_RESULT WriteLines(std::int32_t numLines);
    void Underflow(std::int64_t eventFrame);
    // The channel to standby until `startFrame`; a failure is recorded and the restart retried.
    void TakeStandby(std::int64_t startFrame);
    void ReleaseFrames();
    // A restart's losses: the frames of the callbacks waiting or being written are counted and
    // let go, and so are those written into the ring that the transmitter has not sent.
    void DropFrames();
    void DropUnsent();
    // Counts the frames of the callbacks this run wrote up to `through` (not past the last one
    // written) as sent, each once.
    void CountSent(std::int64_t through);
    // True for a frame the callbacks filled, false for one of the black reserve.
    static bool FromCallbacks(IMxPipelineFrame* frame);
    // True for a frame with a section enabled (raw, video, audio or aux); one without goes out
    // as a black frame of the same number.
    static bool Carries(IMxPipelineFrame* frame);
    void CountDropped(IMxPipelineFrame* frame);
    void CountDropped(std::int64_t frameNumber);
    void Publish();

    MxChannelMemlessTx m_Channel;
    bool m_RestartPending = false;
    std::int64_t m_LastCommitted = kMxNoFrame;
    std::int64_t m_StartFrame = kMxNoFrame;
    std::int32_t m_CurrentLine = 1;
    std::int32_t m_LinesCommitted = 0;
    std::int32_t m_LinesInFlight = 0;
    std::uint32_t m_NextLevelBPhase = 2;
    bool m_FrameStarted = false;
    std::mutex m_Lock;
    std::int64_t m_StartRecordFrame = kMxNoFrame;  // guarded by m_Lock
    std::int64_t m_StartRecordOffset = 0;          // guarded by m_Lock
    std::unique_ptr<MxPostProcContext> m_Cnv;
    MxThreadPool m_Pool;
    std::vector<MxSdiLineDesc> m_LineDescs;
    std::vector<MxSdiLineDesc> m_ZeroCopyDescs;
    // Whether each frame written into the ring lately came from the callbacks, by frame number
    // modulo its size (more frames than the ring holds); the first frame of the current run.
    std::vector<std::uint8_t> m_Written;
    std::int64_t m_RunFirst = 0;
    std::int64_t m_SentThrough = 0;  // the frames of the run up to here are counted sent
    IMxPipelineFrame* m_Current = nullptr;
    std::deque<IMxPipelineFrame*> m_Queue;
    MxFrameTimeRecord m_TimeRecord;
    std::atomic<std::uint32_t> m_Generation{0};
    std::atomic<std::int64_t> m_LastCommittedSeen{kMxNoFrame};
    std::atomic<std::int64_t> m_StartFrameSeen{kMxNoFrame};
    std::atomic<std::int32_t> m_NumUnderflows{0};
    std::atomic<std::int32_t> m_NumRestartsAsked{0};
    std::atomic<std::int32_t> m_NumBlackInserted{0};
    std::atomic<std::int32_t> m_NumDropped{0};
    std::atomic<std::int32_t> m_NumSent{0};
    std::atomic<ZQAPI_RESULT> m_OutputResult{ZQAPI_OK};
    std::atomic<std::int32_t> m_LinesInFlightSeen{0};
    std::atomic<bool> m_StoppingEvents{false};
    // Last: it goes first.
    FmtEvThread m_FmtEv;
};

}  // namespace Zqapi
