#pragma once
// The tasks of one family of a memoryless stage's conversion context (or of one link's HANC or
// VANC tasks), kept alike by the input and the output context: the tasks themselves, those idle,
// those filled and waiting for their turn, how many run, the one being filled and the sequence
// number the next filled task takes. Only the stage thread touches a group.

#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace Zqapi {

struct MxCnvTaskGroup {
    MxCnvTaskGroup() = default;
    MxCnvTaskGroup(MxCnvTaskGroup&&) = default;
    MxCnvTaskGroup& operator=(MxCnvTaskGroup&&) = default;
    MxCnvTaskGroup(const MxCnvTaskGroup&) = delete;
    MxCnvTaskGroup& operator=(const MxCnvTaskGroup&) = delete;

    std::vector<std::unique_ptr<MxPreProcTasks::PxCnvTask>> m_Tasks;
    std::deque<MxPreProcTasks::PxCnvTask*> m_Idle;
    std::deque<MxPreProcTasks::PxCnvTask*> m_Ready;
    std::int32_t m_Running = 0;
    MxPreProcTasks::PxCnvTask* m_Filling = nullptr;
    std::int64_t m_Sequence = 0;

    // No tasks any more.
    void Clear();
    // Every task reset and idle; none runs, waits or is being filled (the sequence goes on).
    void ResetTasks();
};

// Runs the task on the pool (ZQAPI_E_NOT_STARTED without one, else the pool's refusal): its
// future joins `futures` and the group counts it running. A task that throws comes back marked
// failed, so that it returns to its queue.
ZQAPI_RESULT MxSubmitCnvTask(MxThreadPool* pool, MxPreProcTasks::PxCnvTask* task, MxCnvTaskGroup& group,
                             std::deque<std::future<PxCnvTaskResult>>& futures);

}  // namespace Zqapi
