#pragma once
// The one interface of both matrix engines: rows attached to ports and configured, callbacks
// registered, the end-to-end delay and the callback phases set, then started and stopped. The
// public process object holds an engine through it.

#include "Zqapi/matrix/process/MxProcessOptions.h"
#include "Zqapi/public/ZqMxData.h"
#include "Zqapi/public/ZqMxRowConfig.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

#include <cstdint>

namespace Zqapi {

class MxPortImpl;

class IMxProcess {
public:
    virtual ~IMxProcess() = default;

    virtual ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque) = 0;
    // Every row detached, stages and configurations gone, options at their defaults.
    virtual ZQAPI_RESULT Reset() = 0;
    virtual ZQAPI_RESULT AttachRowToInput(std::int32_t row, const MxPortImpl& port) = 0;
    virtual ZQAPI_RESULT AttachRowToOutput(std::int32_t row, const MxPortImpl& port, std::int32_t option) = 0;
    // Conversion workers when the options leave their number at -1.
    virtual std::int32_t GetDefaultNumWorkers(const ZqVideoStandard&) const { return 1; }
    virtual bool IsStarted() const { return m_Started != 0; }
    // Stored as given; checked when the process starts.
    virtual ZQAPI_RESULT SetNumPhases(std::int32_t count) = 0;
    // ZQAPI_E_NOT_ATTACHED for a row with neither an input nor an output.
    virtual ZQAPI_RESULT SetRowConfig(std::int32_t row, const ZqMxRowConfig& config) = 0;
    virtual ZQAPI_RESULT SetRowVidStd(std::int32_t row, const ZqVideoStandard& vs) = 0;
    // The smallest delay in frames the engine can keep, and the number of phases.
    virtual ZQAPI_RESULT GetMinDelay(std::int32_t& frames, double& phases) const = 0;
    // The minimum and one frame more.
    virtual ZQAPI_RESULT GetDefaultDelay(std::int32_t& frames, double& phases) const
    {
        const ZQAPI_RESULT result = GetMinDelay(frames, phases);
        frames += 1;
        return result;
    }
    virtual ZQAPI_RESULT SetEndToEndDelay(std::int32_t frames) = 0;
    virtual ZQAPI_RESULT Start() = 0;
    virtual ZQAPI_RESULT Stop() = 0;
    virtual ZQAPI_RESULT SetOptions(const MxProcessOptions& options) = 0;
    // On the program's standard output, after a stop.
    virtual ZQAPI_RESULT PrintProfilingReport() = 0;

    // Set by a successful Start, cleared by Stop; the public object reads it.
    std::int32_t m_Started = 0;
};

}  // namespace Zqapi
