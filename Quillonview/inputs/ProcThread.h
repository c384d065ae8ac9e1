#pragma once
// The processing thread ("P-Thread", 6002): takes what the input thread wrote into the ring
// buffer; read point 1 feeds the analysis, read point 2 the recorder and the decoder feed.
// Answers the messages the control thread passes to the processing object.
//
// While a backlog waits in the ring it takes a step every idle time-out (1 ms). Once the ring is
// drained it sleeps until the writer's next write, a message, or the next timed work the analysis
// or the recording report has on the clock, whichever comes first (and at most kIdleWaitCapMs):
// a live stream wakes it once per write of the input thread instead of every millisecond.

#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/Recorder.h"
#include "Quillonview/inputs/StreamAnalysis.h"
#include "Quillonview/inputs/TickClock.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

class RawByteBuffer;

class ProcThread : public ZqBaseThread {
public:
    static constexpr uint32_t kMinBlock = 2048;       // less than this waits for more
    static constexpr uint32_t kMaxBlock = 0x80000;    // one analysis step at most
    static constexpr uint64_t kReportIntervalMs = 500;
    static constexpr uint32_t kIdleWaitCapMs = 100;   // the longest sleep on an empty ring

    // handler: the control thread; ring: the processing object's (not owned).
    ProcThread(IMessageHandler* handler, RawByteBuffer& ring, std::unique_ptr<IStreamAnalysis> analysis,
               TickSource ticks = SteadyTickMs);
    ~ProcThread() override;

    // Posts the T2-MI status (present flag and (PID, value) pairs) to the handler; the analysis
    // calls it at every reset and restart with false and an empty list.
    void PostStatusList(bool present, const std::vector<std::pair<int32_t, int32_t>>& list);

    // A line for the message bar (level 0 the System list, 1 and 2 the Info list), brought forward.
    void PostLog(int32_t level, std::u16string text);

    IStreamAnalysis& GetAnalysis() { return *m_analysis; }
    IMessageHandler* GetHandler() const { return m_handler; }

protected:
    int32_t OnMessage(const QueuedMessage& message) override;
    bool OnStart() override;
    void OnStop() override;
    void OnIdle() override;
    uint32_t IdleWaitMs() override;

private:
    static void OnRingWritten(void* self);
    void ReadStep();
    // The block to handle at a read point: in place, or the scratch block across a short end.
    const uint8_t* TakeBlock(uint8_t* pos, uint8_t* begin, uint8_t* end, uint32_t used, uint32_t& length);
    void Snapshot(SnapshotRequest* request);
    void DropBuffered();
    void ReportRecording();

    IMessageHandler* m_handler;
    RawByteBuffer& m_ring;
    std::unique_ptr<IStreamAnalysis> m_analysis;
    TickSource m_ticks;
    Recorder m_recorder;
    uint64_t m_lastReportTick = 0;
    std::array<uint8_t, kMinBlock> m_scratch{};
    DecoderFeed* m_feed = nullptr;
    int32_t m_pcrPid = -1;
    BitrateSetting m_bitrateSetting;
    bool m_kindApplied = false;   // a kind was applied since the thread started
    int32_t m_analysisOption = 0; // the option the analysis runs with (a new one: 0)
};
