#include "Zqapi/matrix/process/MxThread2.h"

#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/os/Xp.h"

#include <algorithm>
#include <utility>

namespace Zqapi {

MxThread2::MxThread2(std::string name) : m_Name(std::move(name)) {}

MxThread2::~MxThread2()
{
    EndThread();
}

ZQAPI_RESULT MxThread2::OnInit(const MxThreadSettings&)
{
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThread2::OnExit()
{
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThread2::Start(const MxThreadSettings& settings)
{
    // A second start would lose the running thread's object while the thread runs on.
    if (m_Thread != nullptr)
        return ZQAPI_E_IN_USE;
    ZQAPI_RESULT result = OnInit(settings);
    if (ZqFailed(result))
        return result;
    m_Stop.store(false, std::memory_order_release);
    // A thread that cannot start leaves nothing behind: OnExit undoes OnInit.
    m_Thread = Xp::Instance().CreateThread();
    if (m_Thread == nullptr) {
        OnExit();
        return ZQAPI_E_OUT_OF_MEM;
    }
    result = m_Thread->Start(&MxThread2::MxThreadThunk, this);
    if (ZqFailed(result)) {
        delete m_Thread;
        m_Thread = nullptr;
        OnExit();
        return result;
    }
    m_Thread->SetName(m_Name.c_str());
    m_Thread->SetPriorityValue(settings.m_Priority);
    if (!settings.m_CpuList.empty())
        m_Thread->SetAffinity(settings.m_CpuList.data(), settings.m_CpuList.size());
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThread2::Stop()
{
    if (m_Thread == nullptr)
        return ZQAPI_OK;
    SetStopFlag();
    const ZQAPI_RESULT result = m_Thread->WaitForExit();
    if (ZqFailed(result))
        return result;
    m_Thread->Close();
    delete m_Thread;
    m_Thread = nullptr;
    OnExit();
    return ZQAPI_OK;
}

void MxThread2::EndThread()
{
    if (m_Thread == nullptr)
        return;
    SetStopFlag();
    m_Thread->WaitForExit();
    m_Thread->Close();
    delete m_Thread;
    m_Thread = nullptr;
}

void MxThread2::ThreadMain()
{
    OnThreadStart();
    while (!StopRequested())
        RunOnce();
    OnThreadExit();
}

void MxThread2::MxThreadThunk(void* argument)
{
    static_cast<MxThread2*>(argument)->ThreadMain();
}

MxThreadWithMsgLoop::MxThreadWithMsgLoop(std::string name, Handler handler, std::uint64_t maxQueueSize)
    : MxThread2(std::move(name)), m_Handler(std::move(handler)), m_MaxQueueSize(std::max<std::uint64_t>(maxQueueSize, 1))
{
    // A full queue plus the quit message that may join it.
    m_Queue.reserve(m_MaxQueueSize + 1);
    m_Batch.reserve(m_MaxQueueSize + 1);
    m_Lock = Xp::Instance().CreateCritSec();
    if (m_Lock != nullptr)
        m_Lock->Init();
    m_Event = Xp::Instance().CreateEvent();
    if (m_Event != nullptr && ZqFailed(m_Event->Create(0))) {
        delete m_Event;
        m_Event = nullptr;
    }
}

MxThreadWithMsgLoop::~MxThreadWithMsgLoop()
{
    // The thread goes before the queue, lock and event it uses.
    if (m_Event != nullptr)
        MxThreadWithMsgLoop::Stop();
    if (m_Event != nullptr) {
        m_Event->Close();
        delete m_Event;
    }
    for (ThreadMessage* message : m_Queue)
        delete message;
    if (m_Lock != nullptr) {
        m_Lock->Delete();
        delete m_Lock;
    }
}

ZQAPI_RESULT MxThreadWithMsgLoop::Stop()
{
    if (m_Event == nullptr)
        return ZQAPI_OK;
    if (IsRunning())
        PostMessage(new ThreadMessage(0, kQuitId));
    const ZQAPI_RESULT result = MxThread2::Stop();
    // The loop may have seen the stop flag before the quit message: whatever it left, the quit
    // message included, goes now, as it would have with the quit message's batch.
    if (ZqSuccess(result))
        ClearQueue();
    return result;
}

ZQAPI_RESULT MxThreadWithMsgLoop::PostMessage(ThreadMessage* message)
{
    if (message == nullptr)
        return ZQAPI_E_INVALID_ARG;
    if (m_Lock == nullptr || m_Event == nullptr) {
        delete message;
        return ZQAPI_E_NOT_INITIALIZED;
    }
    m_Lock->Enter();
    if (m_Queue.size() >= m_MaxQueueSize) {
        // The eldest would go (the one behind a quit message at the front); a completion its
        // receiver waits for would then be lost, and the receiver would wait for good. The eldest
        // goes that may go: never a quit message nor one marked to be kept. A new message that
        // may go goes itself when no queued one may.
        const auto victim = std::find_if(m_Queue.begin(), m_Queue.end(),
                                         [](const ThreadMessage* m) { return m->m_Id != kQuitId && !m->m_Keep; });
        if (victim != m_Queue.end()) {
            delete *victim;
            m_Queue.erase(victim);
            MxUtility::Log(0, MxUtility::kLevelInfo, "MxThread2", __LINE__,
                           "Max message queue size reached => erasing eldest");
        } else if (message->m_Id != kQuitId && !message->m_Keep) {
            m_Lock->Leave();
            delete message;
            MxUtility::Log(0, MxUtility::kLevelInfo, "MxThread2", __LINE__,
                           "Max message queue size reached => dropping the new message");
            return ZQAPI_OK;
        }
    }
    if (message->m_Id == kQuitId)
        m_Queue.insert(m_Queue.begin(), message);
    else
        m_Queue.push_back(message);
    m_Lock->Leave();
    return m_Event->Set();
}

void MxThreadWithMsgLoop::ClearQueue()
{
    if (m_Lock == nullptr || m_Event == nullptr)
        return;
    m_Event->Reset();
    m_Lock->Enter();
    for (ThreadMessage* message : m_Queue)
        delete message;
    m_Queue.clear();
    m_Lock->Leave();
}

std::size_t MxThreadWithMsgLoop::QueuedCount() const
{
    if (m_Lock == nullptr)
        return 0;
    m_Lock->Enter();
    const std::size_t count = m_Queue.size();
    m_Lock->Leave();
    return count;
}

bool MxThreadWithMsgLoop::IsIdle() const
{
    if (m_Lock == nullptr)
        return true;
    m_Lock->Enter();
    const bool empty = m_Queue.empty();
    m_Lock->Leave();
    return empty && !m_Handling.load();
}

void MxThreadWithMsgLoop::RunOnce()
{
    if (m_Event == nullptr || ZqFailed(m_Event->Wait())) {
        // Without an event there is nothing to wait for: the loop ends.
        if (m_Event == nullptr)
            SetStopFlag();
        return;
    }
    m_Lock->Enter();
    m_Batch.swap(m_Queue);
    m_Handling = !m_Batch.empty();
    m_Lock->Leave();
    bool quit = false;
    for (ThreadMessage* message : m_Batch) {
        if (quit)
            continue;
        if (message->m_Id == kQuitId) {
            quit = true;
            continue;
        }
        if (m_Handler)
            m_Handler(*message);
    }
    for (ThreadMessage* message : m_Batch)
        delete message;
    m_Batch.clear();
    m_Handling = false;
    if (quit)
        SetStopFlag();
}

}  // namespace Zqapi
