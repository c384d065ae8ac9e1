#include "Quillonview/inputs/TsStreamAnalysis.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ProcThread.h"

namespace {
uint64_t AsParam(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
}  // namespace

TsStreamAnalysis::TsStreamAnalysis(TickSource ticks)
    : m_ticks(std::move(ticks)), m_analyser(std::make_unique<TsAnalyser>())
{
}

TsStreamAnalysis::~TsStreamAnalysis() = default;

// ---- lifecycle ----

void TsStreamAnalysis::OnStart(ProcThread& owner)
{
    m_owner = &owner;
    TsAnalyserBinding binding;
    binding.owner = this;
    m_analyser->Bind(binding);
    m_analyser->GetBitrateAnalyser().Reset(m_analyser->GetCurrentTime());
    m_analyser->Reset();
    m_lastPidPass = m_ticks();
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
    // The periodic passes of the analysis: the bit-rate slice on stream time at every step, the
    // PID pass every 250 ms.
    m_analyser->RunBitrateSlice();
    const uint64_t now = m_ticks();
    if (now - m_lastPidPass >= kPidPassMs) {
        m_analyser->UpdatePids();
        m_lastPidPass = now;
    }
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

void TsStreamAnalysis::SetPcrPid(int32_t pid)
{
    m_pcrPid = pid;
    m_analyser->GetPcrAnalyser().SetGraphPid(pid);
}

void TsStreamAnalysis::ResetBitrates()
{
    m_analyser->GetBitrateAnalyser().Reset(m_analyser->GetCurrentTime());
}

void TsStreamAnalysis::FillSnapshot(SnapshotRequest& request)
{
    if (request.streamTime != nullptr)
        *request.streamTime = m_analyser->GetCurrentTime().GetNs();
    if (request.pids != nullptr) {
        PidDatabase& source = m_analyser->GetPidDatabase();
        PidDatabase& target = *request.pids;
        for (size_t pid = 0; pid < PidDatabase::kPidCount; ++pid) {
            Pid& record = source[pid];
            if (!record.changed)
                continue;
            target[pid] = record;
            target[pid].changed = true;   // the document's "updated" mark
            record.changed = false;
        }
    }
    // Services, raw tables, the TR 101 290 database and the timed events join with the table
    // processor and the compliance checker.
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
