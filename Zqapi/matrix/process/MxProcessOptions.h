#pragma once
// The options of a matrix process.

#include "Zqapi/matrix/process/MxThread2.h"

#include <cstdint>

namespace Zqapi {

// A process's threads: event threads (format events, interrupts, DMA, control, caches),
// processing threads (the main loop, stages, conversion workers) and callback threads, and the
// number of conversion workers (-1: the engine's default).
struct MxProcessOptions {
    MxProcessOptions()
    {
        m_EventThreads.m_Priority = 15;
        m_ProcessingThreads.m_Priority = 2;
        m_CallbackThreads.m_Priority = 1;
    }
    MxThreadSettings m_EventThreads;
    MxThreadSettings m_ProcessingThreads;
    std::int32_t m_NumWorkers = -1;
    MxThreadSettings m_CallbackThreads;
};

}  // namespace Zqapi
