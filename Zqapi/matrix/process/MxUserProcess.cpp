/*
 * Gives each callback its own thread in each phase and reports a phase as finished once its last
 * callback is done. The state runs 0, 1, 2, 3 and back to 0 through create, start, stop and
 * delete, and most calls are refused out of that order. Dispatch sets the phase's outstanding
 * count and wakes its threads; each thread calls the application and then CallbackDone, and the
 * one that brings the count to 0 posts the completion to the owner. The data is passed by pointer,
 * so it must stay valid until then.
 */
#include "Zqapi/matrix/process/MxUserProcess.h"

#include "Zqapi/os/Xp.h"

#include <cstdio>

namespace Zqapi {

MxUserProcess::MxUserProcess(IMxCallbackOwner& owner) : m_Owner(owner) {}

// The owner is held by reference and must still be alive here, since a thread that ends with a
// wake-up pending can post a completion to it.
MxUserProcess::~MxUserProcess()
{
    StopThreads();
    DeleteThreads();
}

ZQAPI_RESULT MxUserProcess::AddCallback(ZqMxCallback callback, void* opaque)
{
    // State 3 is refused too: stopped threads still exist and would lack the new callback until
    // they are deleted and made again.
    if (m_State != 0)
        return ZQAPI_E_STARTED;
    if (callback == nullptr)
        return ZQAPI_E_INVALID_ARG;
    if (m_Callbacks.size() >= kMaxCallbacks)
        return ZQAPI_E_OUT_OF_RESOURCES;
    m_Callbacks.push_back({callback, opaque});
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::CreateThreads(std::int32_t numPhases)
{
    if (m_State != 0)
        return ZQAPI_E_STATE;
    if (m_Callbacks.empty())
        return ZQAPI_E_NOT_INITIALIZED;
    if (numPhases < 1 || numPhases > kMaxPhases)
        return ZQAPI_E_INVALID_ARG;
    m_Phases.resize(static_cast<std::size_t>(numPhases));
    // Phases are held by pointer because their atomic count makes them immovable, which a plain
    // vector could not resize.
    for (auto& phase : m_Phases)
        if (!phase)
            phase = std::make_unique<Phase>();
    // Going callback by callback puts callback n at index n of every phase's list, the order in
    // which ThreadNames and ThreadIds report.
    for (std::size_t n = 0; n < m_Callbacks.size(); ++n) {
        for (std::size_t p = 0; p < m_Phases.size(); ++p) {
            Phase& phase = *m_Phases[p];
            phase.m_Outstanding.store(0);
            char name[256];
            std::snprintf(name, sizeof name, "MX CbThread %d.%d", static_cast<int>(p), static_cast<int>(n));
            // The low 16 bits hold the callback and the bits above them the phase: callback 3 in
            // phase 2 gets 2 * 65536 + 3 = 131075. With at most 32 callbacks the two parts cannot
            // overlap.
            const auto id = static_cast<std::int32_t>(n + p * 65536);
            auto thread = std::make_unique<MxCbThread>(name, id, *this, m_Callbacks[n].m_Function, m_Callbacks[n].m_Opaque);
            // The thread's loop uses its event without a check, so a thread without one must never
            // be started. The state is still 0 here, so DeleteThreads accepts the call and drops
            // what was made so far.
            if (!thread->HasEvent()) {
                DeleteThreads();
                return ZQAPI_E_INTERNAL;
            }
            phase.m_Threads.push_back(std::move(thread));
        }
    }
    m_State = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::StartThreads(const MxThreadSettings& settings)
{
    if (m_State != 1)
        return ZQAPI_E_STATE;
    for (auto& phase : m_Phases)
        for (auto& thread : phase->m_Threads)
            if (ZqFailed(thread->Start(settings))) {
                // Stops the threads already started; stopping one that never ran does nothing. The
                // state becomes 3, so a new attempt needs DeleteThreads and CreateThreads first.
                StopThreads();
                return ZQAPI_E_INTERNAL;
            }
    m_State = 2;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::CreateAndStart(const MxThreadSettings& settings, std::int32_t numPhases)
{
    if (m_State == 2)
        return ZQAPI_E_STARTED;
    // Threads already made are started as they are and numPhases is ignored. From state 3
    // CreateThreads fails with ZQAPI_E_STATE.
    if (m_State != 1) {
        const ZQAPI_RESULT result = CreateThreads(numPhases);
        if (ZqFailed(result))
            return result;
    }
    const ZQAPI_RESULT result = StartThreads(settings);
    return ZqSuccess(result) ? ZQAPI_OK : result;
}

ZQAPI_RESULT MxUserProcess::StopThreads()
{
    if (m_State == 0)
        return ZQAPI_OK;
    if (m_State != 3) {
        for (auto& phase : m_Phases) {
            for (auto& thread : phase->m_Threads)
                thread->Stop();
            // Cleared only after the phase's threads have ended, as they may still count it down
            // while stopping.
            phase->m_Outstanding.store(0);
        }
    }
    m_State = 3;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::DeleteThreads()
{
    if (m_State == 2)
        return ZQAPI_E_STATE;
    for (auto& phase : m_Phases)
        phase->m_Threads.clear();
    m_Phases.clear();
    m_State = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::StopAndDeleteThreads()
{
    // Moves a running object out of state 2, which DeleteThreads would refuse.
    StopThreads();
    DeleteThreads();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxUserProcess::ClearCallbacks()
{
    StopAndDeleteThreads();
    m_Callbacks.clear();
    return ZQAPI_OK;
}

void MxUserProcess::Dispatch(ZqMxData& data)
{
    // A phase out of range is dropped without a completion.
    if (data.m_Phase < 0 || static_cast<std::size_t>(data.m_Phase) >= m_Phases.size())
        return;
    Phase& phase = *m_Phases[static_cast<std::size_t>(data.m_Phase)];
    // The count must be complete before the first wake-up: a fast callback could otherwise count
    // down a stale value and finish the phase early or not at all.
    phase.m_Outstanding.exchange(static_cast<std::int32_t>(phase.m_Threads.size()));
    for (auto& thread : phase.m_Threads)
        thread->Wake(&data);
}

ZQAPI_RESULT MxUserProcess::CallbackDone(std::int32_t, std::int32_t phase)
{
    if (phase < 0 || static_cast<std::size_t>(phase) >= m_Phases.size())
        return ZQAPI_E_INVALID_ARG;
    // The atomic decrement lets exactly one thread see 0. With three callbacks the calls return 2
    // and 1, and the third posts the completion.
    const std::int32_t left = m_Phases[static_cast<std::size_t>(phase)]->m_Outstanding.fetch_sub(1) - 1;
    if (left != 0)
        return static_cast<ZQAPI_RESULT>(left);
    return m_Owner.PostCallbackDone(phase);
}

std::vector<std::string> MxUserProcess::ThreadNames(std::size_t phase) const
{
    std::vector<std::string> names;
    if (phase < m_Phases.size())
        for (const auto& thread : m_Phases[phase]->m_Threads)
            names.push_back(thread->Name());
    return names;
}

std::vector<std::int32_t> MxUserProcess::ThreadIds(std::size_t phase) const
{
    std::vector<std::int32_t> ids;
    if (phase < m_Phases.size())
        for (const auto& thread : m_Phases[phase]->m_Threads)
            ids.push_back(thread->ThreadId());
    return ids;
}

MxUserProcess::MxCbThread::MxCbThread(std::string name, std::int32_t threadId, MxUserProcess& owner,
                                      ZqMxCallback callback, void* opaque)
    : MxThread2(std::move(name)), m_ThreadId(threadId), m_Owner(owner), m_Callback(callback), m_Opaque(opaque)
{
    m_Event = Xp::Instance().CreateEvent();
    if (m_Event != nullptr && ZqFailed(m_Event->Create(0))) {
        delete m_Event;
        m_Event = nullptr;
    }
}

MxUserProcess::MxCbThread::~MxCbThread()
{
    // The thread must end while this class's loop body and event still exist; the base destructor
    // would be too late for both.
    Stop();
    if (m_Event != nullptr) {
        m_Event->Close();
        delete m_Event;
    }
}

void MxUserProcess::MxCbThread::Wake(ZqMxData* data)
{
    m_Data.store(data, std::memory_order_release);
    m_Event->Set();
}

void MxUserProcess::MxCbThread::RunOnce()
{
    // The wait is bounded so that the loop returns to check the stop flag even when nothing is
    // dispatched.
    if (m_Event->WaitTimeout(100) != ZQAPI_OK)
        return;
    ZqMxData* data = m_Data.load(std::memory_order_acquire);
    if (data == nullptr)
        return;
    m_Callback(data, m_Opaque);
    // The phase is read from the data after the callback returns, so a callback must leave it
    // unchanged.
    m_Owner.CallbackDone(m_ThreadId, data->m_Phase);
}

// With two callbacks, one finished and one woken just as it stops, the count goes from 2 to 1 to 0
// and the owner still gets its completion.
void MxUserProcess::MxCbThread::OnThreadExit()
{
    // A dispatch that came with the stop still completes its phase, without the callback.
    if (m_Event->WaitTimeout(0) != ZQAPI_OK)
        return;
    if (ZqMxData* data = m_Data.load(std::memory_order_acquire))
        m_Owner.CallbackDone(m_ThreadId, data->m_Phase);
}

}  // namespace Zqapi
