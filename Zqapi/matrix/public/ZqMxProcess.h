#pragma once
// The public object of a matrix process: an application attaches rows of ports, configures them,
// registers its callbacks, then starts and stops frame processing. The engine behind it is made
// by the first attach from the devices of that row's ports: the memoryless engine when every
// port's device works without frame memory, else the DMA-based engine of the cards that keep
// frames on board. Every call runs under the object's own critical
// section (the engine's threads never take it); configuration is refused while started. While an
// object exists the matrix log writer runs (the first object starts it, the last one stops it).

#include "Zqapi/matrix/process/IMxProcess.h"
#include "Zqapi/public/ZqMxData.h"
#include "Zqapi/public/ZqMxRowConfig.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

class IXpCritSec;
class MxPortImpl;
class ZqMxPort;

class ZqMxProcess {
public:
    ZqMxProcess();
    // Stops a started engine, then deletes it. No other call may run meanwhile.
    ~ZqMxProcess();
    ZqMxProcess(const ZqMxProcess&) = delete;
    ZqMxProcess& operator=(const ZqMxProcess&) = delete;

    // ZQAPI_E_NOT_ATTACHED without an engine, ZQAPI_E_STARTED while started.
    ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque);
    // ZQAPI_E_NOT_ATTACHED for a port without a description. The first attach makes the engine
    // of the ports' kind (ZQAPI_E_INVALID_PORT for an empty list or ports that disagree on frame
    // memory); a later one needs ports of the engine's kind (else ZQAPI_E_ATTACHED). Then ZQAPI_E_STARTED while started,
    // ZQAPI_E_INVALID_ROW outside rows 0 to 15 (an engine just made stays), and the engine's own
    // answer with the option stored in its copy of the description.
    ZQAPI_RESULT AttachRowToInput(std::int32_t row, const ZqMxPort& port, std::int32_t option);
    ZQAPI_RESULT SetRowConfig(std::int32_t row, const ZqMxRowConfig& config);
    // The engine's reset; on success the engine is deleted and the next attach makes a new one.
    ZQAPI_RESULT Reset();
    ZQAPI_RESULT Start();
    // ZQAPI_E_NOT_STARTED when not started.
    ZQAPI_RESULT Stop();

    // The engine, null until the first attach: what a tool reaches for the engine's options and
    // its profiling report. Not under the lock: the caller keeps other calls away meanwhile.
    IMxProcess* Engine() const noexcept { return m_Impl; }

private:
    // The attach of a port description (null: none).
    ZQAPI_RESULT AttachLocked(std::int32_t row, const MxPortImpl* port, std::int32_t option);

    IMxProcess* m_Impl = nullptr;
    IXpCritSec* m_Lock = nullptr;
};

}  // namespace Zqapi
