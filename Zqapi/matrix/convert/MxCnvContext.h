#pragma once
// What the conversion contexts of the memoryless input and output stages share: the table of every
// coded line of the frame, the four families of tasks on the stage's pool (HANC and VANC tasks per
// link, raw and video tasks), how a task to fill is taken from its family and a filled one started,
// how a finished task comes back to its family (its lines counted, the next waiting task of the
// family started) and how every task is stopped and reset; from the families' counts, the lines
// of the frame that are complete. The input context parses what it receives and counts the lines
// taken and made, the output context builds what it sends and counts the lines made; each gives its
// own tasks. Only the stage thread calls a context.

#include "Zqapi/matrix/convert/MxCnvTaskGroup.h"
#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace Zqapi {

// The input side's count of a family's lines: taken from the channel and made into the frame.
struct MxCnvCounter {
    std::int32_t m_Src = 0;
    std::int32_t m_Dst = 0;
};

// `Counter` is what a family counts of a finished task's report: MxCnvCounter, or the lines made
// alone (std::int32_t); `AncTask` the context's HANC and VANC task class, which names its link.
template <class Counter, class AncTask>
class MxCnvContext {
public:
    // Tasks of one family (or one link's HANC or VANC tasks).
    using Group = MxCnvTaskGroup;
    using Task = MxPreProcTasks::PxCnvTask;

    MxCnvContext(const MxCnvContext&) = delete;
    MxCnvContext& operator=(const MxCnvContext&) = delete;

    // Waits in submission order until a task of the kind (and, for HANC and VANC, of that link's
    // group) came back, or, kind -1, until none runs.
    ZQAPI_RESULT Collect(std::int32_t kind, std::int32_t group = -1);
    // Collect(-1) (its failure is returned), then every task reset and idle, and no frame current.
    ZQAPI_RESULT StopAll();

    const std::vector<CnvLine>& Lines() const noexcept { return m_Lines; }
    std::int32_t LinesCompleted() const noexcept { return m_LinesCompleted; }
    std::size_t Pending() const noexcept { return m_Futures.size(); }
    bool Remapped() const noexcept { return m_Remap; }
    bool VideoActive() const noexcept { return m_VideoActive; }
    const std::vector<Counter>& HancCounters() const noexcept { return m_HancCounters; }
    const std::vector<Group>& HancGroups() const noexcept { return m_HancGroups; }
    const std::vector<Group>& VancGroups() const noexcept { return m_VancGroups; }
    const Group& RawSet() const noexcept { return m_Raw; }
    const Group& VideoSet() const noexcept { return m_Video; }

protected:
    MxCnvContext() = default;
    // A derived context stops its tasks in its own destructor, while its hooks still stand.
    virtual ~MxCnvContext() = default;

    // Which lines of the row carry data beside the picture: raw VBI lines (those of the row's
    // list), WSS (the first picture line of a field, 625 lines) and line 21 (the line after it,
    // 525 lines).
    struct LineRules {
        bool m_RawVbi = false;
        bool m_Wss = false;
        bool m_Line21 = false;
    };
    struct LineCounts {
        std::int32_t m_Lines = 0;
        std::int32_t m_Vbi = 0;
        std::int32_t m_Video = 0;
    };
    // The line table of m_VidStd for the row; also whether video is converted and, in square
    // division, the picture lines remapped from the links' order.
    LineCounts BuildLineTable(const ZqMxRowConfig& row, const LineRules& rules);
    // `perLink` HANC or VANC tasks for each link into `groups`, their scripts from `source` to
    // `dest` (in symbols of a line, for the piece's lines); MakeAncTask gives each task.
    ZQAPI_RESULT BuildAncTasks(std::int32_t kind, std::vector<Group>& groups, std::int32_t perLink,
                               std::int32_t sourceFormat, std::int32_t destFormat, std::int32_t capacity);
    // Eight video tasks, each with its script of `request`; MakeVideoTask gives each task.
    ZQAPI_RESULT BuildVideoTasks(const PixelConversions::PxCnvRequest& request, bool zeroCopy, std::int32_t capacity);
    // Every family emptied.
    void ClearTasks();
    // No line completed and every count zero; `perLink`: one HANC and one VANC count a link.
    void ResetCounters(bool perLink);

    ZQAPI_RESULT Submit(Task* task, Group& group) { return MxSubmitCnvTask(m_Pool, task, group, m_Futures); }
    // The group's task being filled, taken from its idle ones when none is (a collect of `kind`
    // first when none is idle); ZQAPI_E_INTERNAL when none comes back.
    ZQAPI_RESULT Filling(Group& group, std::int32_t kind, Task*& task);
    // The group's filled task takes its sequence number and starts; `inTurn` (the HANC and VANC
    // groups, whose tasks run one after the other) queues it while another of the group runs.
    ZQAPI_RESULT StartFilled(Group& group, bool inTurn);
    // No task runs, waits, is being filled or was lost with a failed run.
    bool AllIdle() const;
    void ResetAll();
    void UpdateCompleted();

    // The context's own tasks.
    virtual std::unique_ptr<AncTask> MakeAncTask(std::int32_t kind,
                                                 std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                 std::int32_t link) = 0;
    virtual std::unique_ptr<Task> MakeVideoTask(std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                bool zeroCopy) = 0;
    // A task that came back, before it is reset.
    virtual void Returned(Task&) {}

    IMxFrame* m_Frame = nullptr;
    std::vector<CnvLine> m_Lines;
    std::int32_t m_LinesCompleted = 0;
    std::vector<Counter> m_HancCounters;
    std::vector<Counter> m_VancCounters;
    Counter m_VideoCounter{};
    MxThreadPool* m_Pool = nullptr;
    std::deque<std::future<PxCnvTaskResult>> m_Futures;
    std::vector<Group> m_HancGroups;
    Group m_Raw;
    std::vector<Group> m_VancGroups;
    Group m_Video;
    bool m_Remap = false;
    bool m_VideoActive = false;
    MxVidStdPropsSdi m_VidStd;
    std::int32_t m_NumLinks = 1;
};

}  // namespace Zqapi
