/*
 * Keeps a task family's queues and hands its tasks to the pool. m_Tasks owns the tasks; m_Idle,
 * m_Ready and m_Filling only point into it, so they are emptied together.
 */
#include "Zqapi/matrix/convert/MxCnvTaskGroup.h"

namespace Zqapi {

void MxCnvTaskGroup::Clear()
{
    m_Tasks.clear();
    m_Idle.clear();
    m_Ready.clear();
    m_Running = 0;
    m_Filling = nullptr;
    m_Sequence = 0;
}

// The futures have to be drained first: a task still on the pool would be reset while its thread
// works on it.
void MxCnvTaskGroup::ResetTasks()
{
    m_Idle.clear();
    m_Ready.clear();
    m_Filling = nullptr;
    m_Running = 0;
    for (auto& task : m_Tasks) {
        task->Reset();
        m_Idle.push_back(task.get());
    }
}

ZQAPI_RESULT MxSubmitCnvTask(MxThreadPool* pool, MxPreProcTasks::PxCnvTask* task, MxCnvTaskGroup& group,
                             std::deque<std::future<PxCnvTaskResult>>& futures)
{
    if (pool == nullptr)
        return ZQAPI_E_NOT_STARTED;
    std::future<PxCnvTaskResult> future;
    // Queue and count change only once the pool has accepted the task, so a refusal leaves both as
    // they were.
    const ZQAPI_RESULT result = pool->Enqueue<PxCnvTaskResult>(
        [task]() -> PxCnvTaskResult {
            try {
                return task->Run();
            } catch (...) {
                return {{-1, -1}, task};
            }
        },
        future);
    if (ZqFailed(result))
        return result;
    futures.push_back(std::move(future));
    ++group.m_Running;
    return ZQAPI_OK;
}

}  // namespace Zqapi
