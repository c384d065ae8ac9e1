#pragma once
// The public handle of a matrix process: the engine behind it and a critical section that
// serialises every call. While a handle exists the matrix log writer runs (the first handle
// starts it, the last one stops it). The engine comes with the handle's first attach; a handle
// that is destroyed stops a started engine first.

#include "Zqapi/matrix/process/IMxProcess.h"

namespace Zqapi {

class IXpCritSec;

class ZqMxProcess {
public:
    ZqMxProcess();
    virtual ~ZqMxProcess();
    ZqMxProcess(const ZqMxProcess&) = delete;
    ZqMxProcess& operator=(const ZqMxProcess&) = delete;

    // Takes the engine the first attach creates (a later one replaces nothing: false).
    bool AdoptEngine(IMxProcess* engine);
    // Null until the first attach.
    IMxProcess* Engine() const noexcept { return m_Impl; }

private:
    IMxProcess* m_Impl = nullptr;
    IXpCritSec* m_Lock = nullptr;
};

}  // namespace Zqapi
