#pragma once
// What the processing thread drives on its thread: the analysis engine of a transport stream.
// The thread owns the ring buffer's read point 1 and the message protocol; the engine owns the
// analysis state, the TR 101 290 checker and its log, and fills the document's stores.

#include "Quillonview/inputs/MessagePayloads.h"

#include <cstdint>
#include <string>
#include <string_view>

class ProcThread;

// WM_APP+0x14: the bit-rate setting (the sender's).
struct BitrateSetting {
    std::u16string name;
    bool flag = false;
    int32_t value1 = 0;
    int32_t value2 = 0;
};

// WM_APP+0x16: profile name, the two log texts and the flag (the sender's).
struct Tr101290LogRequest {
    std::u16string profile;
    std::u16string text2;
    std::u16string text3;
    bool flag = false;
};

// WM_APP+0x21: receives the current TR 101 290 log file path and its value (the sender's).
struct Tr101290LogPathQuery {
    std::u16string path;
    int64_t value = 0;
};

class IStreamAnalysis {
public:
    virtual ~IStreamAnalysis() = default;

    // At thread start: bind to the owner and reset everything for a new input.
    virtual void OnStart(ProcThread& owner) = 0;
    // Analyses a block; answers the bytes consumed (the rest is presented again).
    virtual uint32_t ProcessBuffer(const uint8_t* data, uint32_t length) = 0;
    // Periodic work on stream time, after every read step.
    virtual void OnTimer() = 0;
    // Milliseconds until OnTimer has work that falls due on the clock alone, with no new bytes
    // (0: due now; kNoTimedWork: none). Work that follows stream time needs no date here: stream
    // time moves only with the bytes, and OnTimer runs after every block. An engine that cannot
    // tell is called every millisecond.
    static constexpr uint32_t kNoTimedWork = 0xFFFFFFFFu;
    virtual uint32_t MsUntilTimedWork() const { return 1; }
    // Restart of the analysis on the same input.
    virtual void Restart() = 0;
    // The bytes that follow start the source again (a file that plays in a loop): what each
    // stream does there is a new run, not an error of the stream.
    virtual void OnLoopSeam() {}
    virtual void SetInputRate(uint32_t bitsPerSecond) = 0;
    // The input reports a signal (detected: the checker hears "not synchronised") or its loss
    // (also drops the analysis's sync).
    virtual void OnSignalDetected() = 0;
    virtual void OnSignalLost() = 0;
    // The table processor takes the kind and is reset for it; the kind is stored.
    virtual void SetInputKind(int32_t kind) = 0;
    virtual int32_t GetInputKind() const = 0;
    virtual void SetAnalysisOption(int32_t option) = 0;
    // The bit-rate profile's gate and time slice (milliseconds, both above 0): the bit-rate
    // analysis starts afresh when either differs from the current one.
    virtual void ApplyBitrateSettings(uint32_t gateMs, uint32_t sliceMs) = 0;
    virtual void SetPcrPid(int32_t pid) = 0;
    // Snapshot steps under the document mutex: stream time, services, raw tables, TR 101 290
    // database, changed PID records, timed events.
    virtual void FillSnapshot(SnapshotRequest& request) = 0;
    virtual bool ApplyTr101290Profile(std::u16string_view name) = 0;
    // Applies the request's profile, then opens the log; answers whether the log is open,
    // whatever the profile's load answered.
    virtual bool StartTr101290Log(const Tr101290LogRequest& request) = 0;
    virtual void StopTr101290Log() = 0;
    // False without an open log file.
    virtual bool QueryTr101290LogPath(Tr101290LogPathQuery& query) = 0;
    // 0..26 one indicator, 27 all, above nothing.
    virtual void ResetTr101290Counters(uint32_t indicator) = 0;
};

// An engine that consumes every byte and analyses nothing: the processing thread of a pair whose
// analysis is not bound (and tests of the thread road) still moves the ring and the recorder.
class NoStreamAnalysis : public IStreamAnalysis {
public:
    void OnStart(ProcThread&) override {}
    uint32_t ProcessBuffer(const uint8_t*, uint32_t length) override { return length; }
    void OnTimer() override {}
    uint32_t MsUntilTimedWork() const override { return kNoTimedWork; }
    void Restart() override {}
    void SetInputRate(uint32_t) override {}
    void OnSignalDetected() override {}
    void OnSignalLost() override {}
    void SetInputKind(int32_t kind) override { m_kind = kind; }
    int32_t GetInputKind() const override { return m_kind; }
    void SetAnalysisOption(int32_t) override {}
    void ApplyBitrateSettings(uint32_t, uint32_t) override {}
    void SetPcrPid(int32_t) override {}
    void FillSnapshot(SnapshotRequest&) override {}
    bool ApplyTr101290Profile(std::u16string_view) override { return false; }
    bool StartTr101290Log(const Tr101290LogRequest&) override { return false; }
    void StopTr101290Log() override {}
    bool QueryTr101290LogPath(Tr101290LogPathQuery&) override { return false; }
    void ResetTr101290Counters(uint32_t) override {}

private:
    int32_t m_kind = 0;
};
