#pragma once
// The processing thread's engine for the MPEG-TS kinds: the TS analysis core, bound to the
// thread. Results the analysis posts become the records the main window expects, sent on
// through the thread's handler.

#include "Quillonview/inputs/StreamAnalysis.h"
#include "Quillonview/inputs/TickClock.h"
#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <memory>

class TsStreamAnalysis : public IStreamAnalysis, private IAnalysisOwner {
public:
    static constexpr uint64_t kPidPassMs = 250;

    explicit TsStreamAnalysis(TickSource ticks = SteadyTickMs);
    ~TsStreamAnalysis() override;

    void OnStart(ProcThread& owner) override;
    uint32_t ProcessBuffer(const uint8_t* data, uint32_t length) override;
    void OnTimer() override;
    void Restart() override;
    void SetInputRate(uint32_t bitsPerSecond) override;
    void OnSignalDetected() override;
    void OnSignalLost() override;
    void SetInputKind(int32_t kind) override;
    int32_t GetInputKind() const override { return m_kind; }
    void SetAnalysisOption(int32_t option) override { m_option = option; }
    void ResetBitrates() override;
    // The PID whose PCR samples go to the PCR graph (-1 none).
    void SetPcrPid(int32_t pid) override;
    void FillSnapshot(SnapshotRequest& request) override;
    // TR 101 290 checking and logging join with the compliance checker.
    bool ApplyTr101290Profile(std::u16string_view) override { return false; }
    bool StartTr101290Log(const Tr101290LogRequest&) override { return false; }
    void StopTr101290Log() override {}
    bool QueryTr101290LogPath(Tr101290LogPathQuery&) override { return false; }
    void ResetTr101290Counters(uint32_t) override {}

    // The engine itself, for the processing thread's own use.
    TsAnalyser& GetAnalyser() { return *m_analyser; }

private:
    bool Post(std::uint32_t message, std::uint64_t wParam, std::unique_ptr<MessagePayload> payload) override;

    TickSource m_ticks;
    std::unique_ptr<TsAnalyser> m_analyser;   // large: on the heap
    ProcThread* m_owner = nullptr;
    uint64_t m_lastPidPass = 0;
    int32_t m_kind = 0;
    int32_t m_option = 0;
    int32_t m_pcrPid = -1;
};
