#pragma once
// The engine a public process object makes for devices without frame memory: the memoryless
// pipeline with its input and output stages, frame caches, default number of conversion
// workers and profiling report.

#include "Zqapi/matrix/process/MxProcess.h"

#include <string>

namespace Zqapi {

class MxProcessMemless : public MxProcess {
public:
    MxProcessMemless() = default;
    // Stops and resets the process while the stages' classes are still whole.
    ~MxProcessMemless() override;

    // 4 for the 2160-line standards, else 1.
    std::int32_t GetDefaultNumWorkers(const ZqVideoStandard& vs) const override;
    // The report of the stages' and phases' counters on standard output. ZQAPI_OK.
    ZQAPI_RESULT PrintProfilingReport() override;
    // The same text.
    std::string FormatProfilingReport() const;

protected:
    // The stages of a row's output ("MX PostProc") and input ("MX PreProc"), and a row's frame
    // cache.
    MxPostProcess* CreateOutputStage() override;
    MxPreProcess* CreateInputStage() override;
    std::unique_ptr<IMxFrameCache> CreateFrameCache() override;
};

}  // namespace Zqapi
