#pragma once
// The processing thread's engine for the MPEG-TS kinds: the TS analysis core, bound to the
// thread. Results the analysis posts become the records the main window expects, sent on
// through the thread's handler.

#include "Quillonview/inputs/StreamAnalysis.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/TableIdExtProbe.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <memory>

namespace TableDecoder {
class ApplicationDecoders;
}

class TsStreamAnalysis : public IStreamAnalysis, private IAnalysisOwner {
public:
    TsStreamAnalysis();
    ~TsStreamAnalysis() override;

    void OnStart(ProcThread& owner) override;
    uint32_t ProcessBuffer(const uint8_t* data, uint32_t length) override;
    void OnTimer() override;
    uint32_t MsUntilTimedWork() const override;
    void Restart() override;
    void OnLoopSeam() override { m_analyser->StartNewRun(); }
    void SetInputRate(uint32_t bitsPerSecond) override;
    void OnSignalDetected() override;
    void OnSignalLost() override;
    void SetInputKind(int32_t kind) override;
    int32_t GetInputKind() const override { return m_kind; }
    // The option is the character table of the texts in tables (the SDT's service names).
    void SetAnalysisOption(int32_t option) override;
    void ApplyBitrateSettings(uint32_t gateMs, uint32_t sliceMs) override;
    // The PID whose PCR samples go to the PCR graph (-1 none).
    void SetPcrPid(int32_t pid) override;
    void FillSnapshot(SnapshotRequest& request) override;
    // TR 101 290 checking and logging through the compliance checker bound to the analysis.
    bool ApplyTr101290Profile(std::u16string_view name) override;
    bool StartTr101290Log(const Tr101290LogRequest& request) override;
    void StopTr101290Log() override;
    bool QueryTr101290LogPath(Tr101290LogPathQuery& query) override;
    void ResetTr101290Counters(uint32_t number) override;

    // Reassembles the MHAS packets of MPEG-H PIDs and checks their configuration packets against
    // `templates` (the application's light decoder, copied: the copy is the processing thread's
    // own). Called before the thread starts; without it MPEG-H PIDs show no raw packets.
    void UseMhasTemplates(const TableDecoder::Mp2TableDecoder& templates);

    // Keys the tables as the templates of `decoder` lay out their extensions and follows the PIDs
    // of its section PID lists. The decoder is only read, on the processing thread, and must
    // outlive the analysis and not change while it runs (the application's prepared decoder).
    void UseTableTemplates(const TableDecoder::Mp2TableDecoder& decoder);

    // The engine itself, for the processing thread's own use.
    TsAnalyser& GetAnalyser() { return *m_analyser; }
    Tr101290::CCompliancyChecker& GetChecker() { return m_checker; }
    const Tr101290::CTr101290Database& GetTr101290Database() const { return m_tr101290; }
    // The teletext decoders that the analysis feeds.
    Teletext::TtDecoderMap& GetTeletextDecoders() { return m_teletext; }

private:
    bool Post(std::uint32_t message, std::uint64_t wParam, std::unique_ptr<MessagePayload> payload) override;
    // Runs on the processing thread for every logged error: posts the indicator to the window.
    static void OnLoggedError(void* user, int indicator);

    Tr101290::CCompliancyChecker m_checker;
    Tr101290::CTr101290Database m_tr101290;
    Teletext::TtDecoderMap m_teletext;
    TableDecoder::Mp2TableDecoder m_mhasTemplates;
    std::unique_ptr<MhasAssembler> m_mhas;
    std::unique_ptr<ITableIdExtProbe> m_tableIdExtProbe;
    std::unique_ptr<TsAnalyser> m_analyser;   // large: on the heap
    ProcThread* m_owner = nullptr;
    int32_t m_kind = 0;
    int32_t m_pcrPid = -1;
};

// The TS analysis of the program's inputs: MPEG-H configuration packets checked against a copy of
// the light templates, tables keyed and PIDs followed as the full templates say (the application's
// decoders, which outlive every input). Without prepared decoders, the built-in keys and lists.
std::unique_ptr<TsStreamAnalysis> MakeProgramTsAnalysis(const TableDecoder::ApplicationDecoders& decoders);
