#include "Quillonview/inputs/TsStreamAnalysis.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/teletext/TtSnapshot.h"
#include "Quillonview/tsanalysis/AnalysisDocument.h"
#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

TsStreamAnalysis::TsStreamAnalysis()
    : m_analyser(std::make_unique<TsAnalyser>())
{
}

TsStreamAnalysis::~TsStreamAnalysis() = default;

// ---- lifecycle ----

void TsStreamAnalysis::UseMhasTemplates(const TableDecoder::Mp2TableDecoder& templates)
{
    m_mhasTemplates.CopyFrom(templates);
    m_mhas = std::make_unique<MhasAssembler>(m_mhasTemplates);
}

void TsStreamAnalysis::UseTableTemplates(const TableDecoder::Mp2TableDecoder& decoder)
{
    m_tableIdExtProbe = std::make_unique<DecoderTableIdExtProbe>(decoder);
    TableProcessor& tables = m_analyser->GetTableProcessor();
    tables.SetTableIdExtProbe(m_tableIdExtProbe.get());
    tables.SetSectionPidLists(ToSectionPidLists(decoder.Templates().m_sectionPidLists));
}

std::unique_ptr<TsStreamAnalysis> MakeProgramTsAnalysis(const TableDecoder::ApplicationDecoders& decoders)
{
    auto analysis = std::make_unique<TsStreamAnalysis>();
    if (decoders.WaitUntilPrepared()) {
        TableDecoder::Mp2TableDecoder light;
        decoders.CopyLightInto(light);
        analysis->UseMhasTemplates(light);
        analysis->UseTableTemplates(decoders.Full());
    }
    return analysis;
}

void TsStreamAnalysis::OnStart(ProcThread& owner)
{
    m_owner = &owner;
    TsAnalyserBinding binding;
    binding.owner = this;
    binding.checker = &m_checker;
    binding.teletext = &m_teletext;
    binding.mhas = m_mhas.get();
    m_checker.SetErrorCallback(&TsStreamAnalysis::OnLoggedError, this);
    // A profile that does not load is said in the message bar: a message box would wait for the
    // window, which may itself wait for this thread.
    m_checker.SetProfileErrorSink([this](std::u16string_view text) {
        if (m_owner != nullptr)
            m_owner->PostLog(0, std::u16string(text));
    });
    m_analyser->Bind(binding);
    // The analysis starts with the character table of the application's templates; the window
    // sends the operator's choice once the input is open.
    m_analyser->SetCharacterTable(static_cast<int>(m_mhasTemplates.m_defaultCharTable));
    m_analyser->GetBitrateAnalyser().Reset(m_analyser->GetCurrentTime());
    m_analyser->Reset();
    m_checker.Reset(m_analyser->GetCurrentTime(), &m_tr101290);
    m_owner->PostStatusList(false, {});
}

void TsStreamAnalysis::Restart()
{
    m_analyser->Restart();
    if (m_owner != nullptr)
        m_owner->PostStatusList(false, {});
}

// ---- the stream ----

uint32_t TsStreamAnalysis::ProcessBuffer(const uint8_t* data, uint32_t length)
{
    return m_analyser->ProcessBuffer(data, length);
}

void TsStreamAnalysis::OnTimer()
{
    // The analysis's own timed work: the bit-rate slice on stream time, the 250-ms PID pass, the
    // 1-s time-outs of PIDs and tables, and the checker's periodic step.
    m_analyser->OnTimer();
}

uint32_t TsStreamAnalysis::MsUntilTimedWork() const
{
    return m_analyser->MsUntilTimedWork();
}

void TsStreamAnalysis::SetInputRate(uint32_t bitsPerSecond)
{
    m_analyser->SetTsRate(bitsPerSecond);
}

void TsStreamAnalysis::OnSignalDetected()
{
    m_analyser->ReportNotSynchronised();
}

void TsStreamAnalysis::OnSignalLost()
{
    m_analyser->ForceResync();
}

void TsStreamAnalysis::SetInputKind(int32_t kind)
{
    m_kind = kind;
    m_analyser->SetStandard(kind);
}

void TsStreamAnalysis::SetAnalysisOption(int32_t option)
{
    m_analyser->SetCharacterTable(option);
}

void TsStreamAnalysis::SetPcrPid(int32_t pid)
{
    m_pcrPid = pid;
    m_analyser->GetPcrAnalyser().SetGraphPid(pid);
}

void TsStreamAnalysis::ApplyBitrateSettings(uint32_t gateMs, uint32_t sliceMs)
{
    m_analyser->GetBitrateAnalyser().ApplySettings(gateMs, sliceMs, m_analyser->GetCurrentTime());
}

void TsStreamAnalysis::FillSnapshot(SnapshotRequest& request)
{
    // The processing thread already holds the document's mutex while it fills the request.
    AnalysisDocumentCopies copies(nullptr, request.pids, request.services, request.rawTables);
    TsRefTime streamTime;
    m_analyser->TakeSnapshot(copies, &streamTime);
    if (request.streamTime != nullptr)
        *request.streamTime = streamTime.GetNs();
    if (request.tr101290 != nullptr && m_tr101290.m_changed) {
        *request.tr101290 = m_tr101290;
        m_tr101290.m_changed = false;
    }
    if (request.teletext != nullptr) {
        Teletext::PurgeTeletextDecoders(m_teletext);
        Teletext::CopyTeletextDecoders(m_teletext, *request.teletext);
    }
}

// ---- TR 101 290 ----

bool TsStreamAnalysis::ApplyTr101290Profile(std::u16string_view name)
{
    return m_checker.ApplyProfile(name, m_analyser->GetCurrentTime(), &m_tr101290);
}

bool TsStreamAnalysis::StartTr101290Log(const Tr101290LogRequest& request)
{
    // The request carries the profile, the log's base file name, its folder and whether it is
    // XML; the log opens whatever the profile's own load answered.
    ApplyTr101290Profile(request.profile);
    const std::filesystem::path folder = request.text3.empty()
                                             ? Platform::GetDataSubfolder(Platform::DataSubfolder::Log)
                                             : std::filesystem::path(Platform::Utf16ToUtf8(request.text3));
    return m_checker.OpenLog(request.text2, folder, request.flag ? 0 : 1);
}

void TsStreamAnalysis::StopTr101290Log()
{
    m_checker.CloseLog();
}

bool TsStreamAnalysis::QueryTr101290LogPath(Tr101290LogPathQuery& query)
{
    std::filesystem::path path;
    int64_t size = 0;
    if (!m_checker.GetLogger().GetCurrentFile(path, size))
        return false;
    query.path = Platform::Utf8ToUtf16(path.string());
    query.value = size;
    return true;
}

void TsStreamAnalysis::ResetTr101290Counters(uint32_t number)
{
    m_tr101290.ResetRequest(number);
}

void TsStreamAnalysis::OnLoggedError(void* user, int indicator)
{
    auto* self = static_cast<TsStreamAnalysis*>(user);
    IMessageHandler* handler = self->m_owner != nullptr ? self->m_owner->GetHandler() : nullptr;
    if (handler != nullptr)
        handler->Post(WM_APP_TR101290_INDICATOR, static_cast<uint64_t>(indicator), 0);
}

// ---- results of the analysis ----

bool TsStreamAnalysis::Post(std::uint32_t message, std::uint64_t wParam, std::unique_ptr<MessagePayload> payload)
{
    IMessageHandler* handler = m_owner != nullptr ? m_owner->GetHandler() : nullptr;
    if (handler == nullptr)
        return false;
    uint64_t lParam = 0;
    if (message == AnalysisMessage::kPcrAccuracySample) {
        const auto* sample = dynamic_cast<const PcrAccuracySample*>(payload.get());
        if (sample == nullptr)
            return false;
        auto* record = new PcrMeasurement;
        record->pid = sample->pid;
        record->value = sample->accuracy;
        record->value2 = sample->arrivalDifference;
        record->runStart = sample->runStart;
        lParam = AsParam(record);
    } else if (message == AnalysisMessage::kT2miBandwidthList) {
        const auto* list = dynamic_cast<const T2miBandwidthList*>(payload.get());
        if (list == nullptr)
            return false;
        auto* record = new T2MiStatus;
        record->present = list->any;
        record->pids = list->entries;
        lParam = AsParam(record);
    }
    if (handler->Post(message, wParam, lParam))
        return true;
    FreeMessagePayload(message, lParam);
    return false;
}
