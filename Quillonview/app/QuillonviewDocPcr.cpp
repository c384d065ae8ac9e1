// The document's PCR analysis: which service's PCR the processing thread measures for the PCR
// view, the two sample lists the view draws, and the view's service menu.

#include "Quillonview/app/QuillonviewDoc.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Quillonview/tsanalysis/AnalysisMessages.h"

#include <cstdint>

namespace {

// Posts the PCR PID (or none) to the processing thread through the control thread; false when
// it could not be posted (the record is freed then).
bool PostPcrPid(IMessageHandler* control, bool set, int32_t pid)
{
    if (control == nullptr)
        return false;
    auto* record = new PcrPidSelection;
    record->set = set;
    record->pid = pid;
    if (control->Post(WM_APP_PCR_PID, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record))))
        return true;
    delete record;
    return false;
}

}  // namespace

void CQuillonviewDoc::StartPcrAnalysis(int32_t program)
{
    bool found = false;
    int32_t pcrPid = -1;
    {
        std::lock_guard lock(m_hMutex);
        auto it = m_tsInfoDatabase.FindService(program);
        if (it.IsValid()) {
            found = true;
            m_pcrService = *it;
            pcrPid = m_pcrService.pcrPid;
        }
    }
    // No lock is held while the message goes to the other thread.
    if (found) {
        if (PostPcrPid(m_context.controlThread(), true, pcrPid)) {
            m_pcrAccuracy.clear();
            m_pcrInterval.clear();
            m_pcrRunStarts.clear();
            m_pcrAnalysis = true;
        }
    } else {
        m_pcrAccuracy.clear();
        m_pcrInterval.clear();
        m_pcrRunStarts.clear();
        m_pcrAnalysis = false;
    }
    UpdateAllViews(kHintPcrTitle);
}

void CQuillonviewDoc::StopPcrAnalysis()
{
    if (!m_pcrAnalysis)
        return;
    PostPcrPid(m_context.controlThread(), false, m_pcrService.pcrPid);
    m_pcrService = Service();
    m_pcrAnalysis = false;
    UpdateAllViews(kHintPcrTitle);
}

void CQuillonviewDoc::AddPcrMeasurement(int32_t pid, int32_t accuracy, int64_t arrivalDifferenceNs, bool runStart)
{
    if (!m_pcrAnalysis || pid != m_pcrService.pcrPid)
        return;
    m_pcrAccuracy.push_back(accuracy);
    m_pcrInterval.push_back(PcrIntervalMs(arrivalDifferenceNs));
    m_pcrRunStarts.push_back(runStart);
    if (m_pcrAccuracy.size() > kPcrSamplesKept) {
        m_pcrAccuracy.pop_front();
        m_pcrInterval.pop_front();
        m_pcrRunStarts.pop_front();
    }
}

PcrServiceMenu CQuillonviewDoc::BuildPcrServiceMenu()
{
    std::lock_guard lock(m_hMutex);
    return PcrServiceMenu::Build(m_tsInfoDatabase, m_pcrAnalysis, m_pcrService.programNumber, m_context.inputKind());
}

void CQuillonviewDoc::OnPcrMenuCommand(uint32_t id, int32_t program)
{
    if (id == PcrServiceMenu::kStopAnalysis)
        StopPcrAnalysis();
    else if (id >= PcrServiceMenu::kFirstService && id <= PcrServiceMenu::kLastService)
        StartPcrAnalysis(program);
}
