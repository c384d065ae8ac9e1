/*
 * Runs registered callbacks on a grid of threads, one slot per phase and one thread per callback
 * in each slot. Callbacks are registered first, then StartThreads builds the grid, and StartPhase
 * sets a slot's pending count and hands the data to its threads. Each thread waits on its own
 * event, runs its callback and reports back through ThreadDone, which counts down and posts a
 * control message at zero. Stopping drains jobs already handed over, so the count still reaches
 * zero.
 */
#include "Zqapi/matrix/dma/MxDmaUserProcess.h"

#include "Zqapi/os/IXpSync.h"

#include <cstdio>
#include <new>

namespace Zqapi {

namespace Dez1_0 {

// ---- Callback thread ----

MxCbThread::MxCbThread(IMxDmaStageHost& process, MxUserProcess& owner, std::int32_t id, ZqMxCallback callback,
                       void* opaque, const std::string& name)
    : MxThread(process, name.c_str()), m_Owner(owner), m_Id(id), m_Callback(callback), m_Opaque(opaque)
{
}

MxCbThread::~MxCbThread()
{
    // The thread must have ended before its event goes, because its step waits on that event.
    Halt();
    DeleteEvent(m_Event);
}

ZQAPI_RESULT MxCbThread::OnStart(const MxThreadSettings&)
{
    if (m_Event != nullptr)
        return ZQAPI_E_STARTED;
    m_Event = NewAutoResetEvent();
    return m_Event != nullptr ? ZQAPI_OK : ZQAPI_E_OUT_OF_MEM;
}

ZQAPI_RESULT MxCbThread::OnStop()
{
    DeleteEvent(m_Event);
    return ZQAPI_OK;
}

void MxCbThread::Hand(ZqMxData* data)
{
    // Release pairs with the acquire loads in RunStep and Drain, so the thread sees the data as it
    // was written before the handover.
    m_Job.store(data, std::memory_order_release);
    if (m_Event != nullptr)
        m_Event->Set();
}

void MxCbThread::RunStep()
{
    // The wait is bounded, so a step without a job returns to the base class's loop.
    if (!TakeTrigger(m_Event, 100))
        return;
    ZqMxData* data = m_Job.load(std::memory_order_acquire);
    if (data == nullptr)
        return;
    try {
        m_Callback(data, m_Opaque);
    } catch (...) {
        // Whatever the callback throws, the phase completes.
        m_Owner.m_Exceptions.fetch_add(1);
    }
    // The upper half of the id is the phase: id 0x20003 is phase 2, callback 3.
    m_Owner.ThreadDone(m_Id >> 16);
}

// m_Job keeps its pointer after a run, so only the event tells a waiting job from a finished one.
void MxCbThread::Drain()
{
    // A phase handed over but not run still completes, so that the control thread is not left
    // waiting for it.
    if (!TakeTrigger(m_Event, 0))
        return;
    if (m_Job.load(std::memory_order_acquire) != nullptr)
        m_Owner.ThreadDone(m_Id >> 16);
}

// ---- User process ----

MxUserProcess::~MxUserProcess() { StopThreads(); }

ZQAPI_RESULT MxUserProcess::AddCallback(ZqMxCallback callback, void* opaque)
{
    if (m_Started)
        return ZQAPI_E_STARTED;
    if (callback == nullptr)
        return ZQAPI_E_INVALID_ARG;
    // The limit also keeps the callback index within the low 16 bits of the thread id.
    if (m_Callbacks.size() >= kMaxCallbacks)
        return ZQAPI_E_OUT_OF_RESOURCES;
    m_Callbacks.push_back(Entry{callback, opaque});
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::StartThreads(std::int32_t numPhases, const MxThreadSettings& settings)
{
    if (m_Started)
        return ZQAPI_E_STARTED;
    if (m_Callbacks.empty() || m_Process == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    if (numPhases < 1)
        return ZQAPI_E_INVALID_ARG;
    // All slots exist before the first thread starts, so m_Slots does not grow under running
    // threads.
    m_Slots.clear();
    for (std::int32_t p = 0; p < numPhases; ++p)
        m_Slots.push_back(std::make_unique<Slot>());
    bool failed = false;
    for (std::size_t c = 0; c < m_Callbacks.size() && !failed; ++c) {
        for (std::size_t p = 0; p < m_Slots.size(); ++p) {
            Slot& slot = *m_Slots[p];
            slot.m_Pending.store(0);
            char name[256];
            std::snprintf(name, sizeof name, "MX CbThread %d.%d", int(p), int(c));
            auto thread = std::make_unique<MxCbThread>(*m_Process, *this, std::int32_t((p << 16) | c),
                                                       m_Callbacks[c].m_Function, m_Callbacks[c].m_Opaque, name);
            if (ZqFailed(thread->Start(settings))) {
                failed = true;
                break;
            }
            slot.m_Threads.push_back(std::move(thread));
        }
    }
    // StopThreads would return at once here, as m_Started is still false.
    if (failed) {
        for (std::unique_ptr<Slot>& slot : m_Slots)
            for (std::unique_ptr<MxCbThread>& thread : slot->m_Threads)
                thread->Stop();
        m_Slots.clear();
        return ZQAPI_E_INTERNAL;
    }
    m_Started = true;
    return ZQAPI_OK;
}

void MxUserProcess::StartPhase(ZqMxData& data)
{
    const auto phase = static_cast<std::size_t>(data.m_Phase);
    if (phase >= m_Slots.size())
        return;
    Slot& slot = *m_Slots[phase];
    // The count is set before the first handover; otherwise a quick thread could count down from a
    // stale value.
    slot.m_Pending.exchange(std::int32_t(slot.m_Threads.size()));
    for (std::unique_ptr<MxCbThread>& thread : slot.m_Threads)
        thread->Hand(&data);
}

void MxUserProcess::ThreadDone(std::int32_t phase)
{
    const auto p = static_cast<std::size_t>(phase);
    if (p >= m_Slots.size())
        return;
    // fetch_sub returns the old value: with three threads the results are 2, 1 and 0, and only the
    // last goes on to post.
    if (m_Slots[p]->m_Pending.fetch_sub(1) - 1 != 0)
        return;
    MxCtrlMessage message;
    message.m_Type = kMxCtrlUserCbDone;
    message.m_Index = phase;
    m_Process->PostCtrlMessage(message);
}

ZQAPI_RESULT MxUserProcess::StopThreads()
{
    if (!m_Started)
        return ZQAPI_OK;
    for (std::unique_ptr<Slot>& slot : m_Slots) {
        for (std::unique_ptr<MxCbThread>& thread : slot->m_Threads)
            thread->Stop();
    }
    // Every thread has ended before any goes: a draining thread still reads its slot.
    m_Slots.clear();
    m_Started = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::Reset()
{
    StopThreads();
    m_Callbacks.clear();
    return ZQAPI_OK;
}

std::vector<std::string> MxUserProcess::ThreadNames() const
{
    std::vector<std::string> names;
    for (const std::unique_ptr<Slot>& slot : m_Slots)
        for (const std::unique_ptr<MxCbThread>& thread : slot->m_Threads)
            names.push_back(thread->GetName());
    return names;
}

}  // namespace Dez1_0

}  // namespace Zqapi
