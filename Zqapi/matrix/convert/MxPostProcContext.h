#pragma once
// The conversion context of the memoryless output stage: the table of every coded line of the
// transmitted frame, the families of output tasks run on the stage's pool (HANC and VANC tasks per
// link, one after the other within a link; raw and video tasks in parallel), how transmit lines
// are gathered into tasks and tasks started, and the count of completed lines that tells the
// stage how many lines of the frame it may commit to its transmit channel. Only the stage thread
// calls it.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxCnvTaskGroup.h"
#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/sdi/MxAncBuilder.h"

#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace Zqapi {

class MxPostProcContext {
public:
    // Tasks of one family (or one link's HANC or VANC tasks).
    using Group = MxCnvTaskGroup;

    MxPostProcContext() = default;
    virtual ~MxPostProcContext();
    MxPostProcContext(const MxPostProcContext&) = delete;
    MxPostProcContext& operator=(const MxPostProcContext&) = delete;

    // Line table, the links' builders and encode states, tasks with their scripts. A script that
    // cannot be generated ends the build with the generator's error.
    ZQAPI_RESULT Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const MxRowConfig& row, IMxFrame* templateFrame);
    // Waits for what runs, makes the frame current and binds the links' encode states and
    // builders to it; every task starts the frame empty. On failure no frame is current: every
    // line fails with ZQAPI_E_NOT_STARTED until a frame is started.
    ZQAPI_RESULT StartFrame(IMxFrame* frame);
    // Coded line i (from 1) and its place in the transmit ring to the tasks; `completed`: the
    // lines of the frame that are ready to be committed. A task that cannot be queued, that failed
    // or a line outside the table is returned as an error.
    virtual ZQAPI_RESULT FeedLine(std::int32_t i, const MxSdiLineDesc& line, std::int32_t& completed);
    // Waits in submission order until a task of the kind (and, for HANC and VANC, of that link's
    // group) came back, or, kind -1, until none runs.
    ZQAPI_RESULT Collect(std::int32_t kind, std::int32_t group = -1);
    ZQAPI_RESULT StopAll();

    const std::vector<CnvLine>& Lines() const noexcept { return m_Lines; }
    std::int32_t LinesFed() const noexcept { return m_LinesFed; }
    std::int32_t LinesCompleted() const noexcept { return m_LinesCompleted; }
    std::size_t Pending() const noexcept { return m_Futures.size(); }
    bool Remapped() const noexcept { return m_Remap; }
    const std::vector<Group>& HancGroups() const noexcept { return m_HancGroups; }
    const std::vector<Group>& VancGroups() const noexcept { return m_VancGroups; }
    const Group& RawSet() const noexcept { return m_Raw; }
    const Group& VideoSet() const noexcept { return m_Video; }

private:
    void BuildLineTable(const MxRowConfig& row);
    ZQAPI_RESULT BuildAncTasks(std::int32_t kind, std::vector<Group>& groups, std::int32_t perLink);
    ZQAPI_RESULT Submit(MxPreProcTasks::PxCnvTask* task, Group& group)
    {
        return MxSubmitCnvTask(m_Pool, task, group, m_Futures);
    }
    ZQAPI_RESULT FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2]);
    void UpdateCompleted();
    // No task runs, waits, is being filled or was lost with a failed run.
    bool AllIdle() const;
    void ResetAll();

    IMxFrame* m_Frame = nullptr;
    std::vector<CnvLine> m_Lines;
    std::int32_t m_LinesFed = 0;
    std::int32_t m_LinesCompleted = 0;
    MxThreadPool* m_Pool = nullptr;
    std::deque<std::future<PxCnvTaskResult>> m_Futures;
    std::vector<Group> m_HancGroups;
    std::vector<std::unique_ptr<MxAncBuilder>> m_HancBuilders;
    std::vector<std::unique_ptr<MxAncBuildContext>> m_HancStates;
    Group m_Raw;
    std::vector<Group> m_VancGroups;
    std::vector<std::unique_ptr<MxAncBuilder>> m_VancBuilders;
    std::vector<std::unique_ptr<MxAncBuildContext>> m_VancStates;
    Group m_Video;
    std::vector<std::int32_t> m_HancCounters;
    std::vector<std::int32_t> m_VancCounters;
    std::int32_t m_VideoCounter = 0;
    bool m_Remap = false;
    bool m_VideoActive = false;

    MxVidStdPropsSdi m_VidStd;
    std::int32_t m_NumLinks = 1;
};

}  // namespace Zqapi
