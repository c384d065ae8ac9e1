/*
 * Supplies the stages and the frame cache for running without device frame memory, and reports on
 * the profiles of rows and phases. Both report methods gather their input afresh on each call
 * through one shared helper. Destruction stops a started process before resetting it.
 */
#include "Zqapi/matrix/memless/MxProcessMemless.h"

#include "Zqapi/matrix/convert/MxMemlessReport.h"
#include "Zqapi/matrix/memless/MxMemlessFrames.h"
#include "Zqapi/matrix/memless/MxPostProcessMemless.h"
#include "Zqapi/matrix/memless/MxPreProcessMemless.h"

#include <new>

namespace Zqapi {

namespace {

// The result holds pointers into the stages' and the process's own profiles, so it must not
// outlive them; both callers use it within one expression.
MxMemlessReportInput ReportInput(const MxProcessMemless& process)
{
    MxMemlessReportInput input;
    input.m_NumPhases = process.GetNumPhases();
    input.m_Delay = process.GetEndToEndDelay();
    for (std::int32_t row = 0; row < process.GetNumRows(); ++row) {
        MxMemlessReportInput::Row r;
        if (const MxPreProcess* stage = process.GetInputStage(row))
            r.m_Input = &stage->GetProfile();
        if (const MxPostProcess* stage = process.GetOutputStage(row))
            r.m_Output = &stage->GetProfile();
        input.m_Rows.push_back(r);
    }
    // m_NumPhases is not capped, so m_Phases can be shorter: kMaxPhases + 2 phases give kMaxPhases
    // entries.
    for (std::int32_t p = 0; p < process.GetNumPhases() && p < MxProcess::kMaxPhases; ++p)
        input.m_Phases.push_back(&process.GetPhaseProfile(p));
    return input;
}

}  // namespace

MxProcessMemless::~MxProcessMemless()
{
    if (IsStarted() || m_Started != 0)
        Stop();
    Reset();
}

std::int32_t MxProcessMemless::GetDefaultNumWorkers(const ZqVideoStandard& vs) const
{
    return IsVidStd4k(vs) ? 4 : 1;
}

std::string MxProcessMemless::FormatProfilingReport() const
{
    return MxFormatMemlessReport(ReportInput(*this));
}

ZQAPI_RESULT MxProcessMemless::PrintProfilingReport()
{
    return MxPrintMemlessReport(ReportInput(*this));
}

MxPostProcess* MxProcessMemless::CreateOutputStage()
{
    // Null if the stage's own allocation fails.
    return new (std::nothrow) MxPostProcessMemless(*this);
}

MxPreProcess* MxProcessMemless::CreateInputStage()
{
    return new (std::nothrow) MxPreProcessMemless(*this);
}

std::unique_ptr<IMxFrameCache> MxProcessMemless::CreateFrameCache()
{
    return std::unique_ptr<IMxFrameCache>(new (std::nothrow) MxMemlessFrameCache());
}

}  // namespace Zqapi
