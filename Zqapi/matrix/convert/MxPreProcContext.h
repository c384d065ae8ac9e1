#pragma once
// The conversion context of the memoryless input stage: the table of every coded line of the
// frame, the families of conversion tasks run on the stage's pool (HANC and VANC tasks per link,
// one after the other within a link; raw and video tasks in parallel), how received lines are
// gathered into tasks and tasks started, and the count of completed lines that tells the stage
// how many received lines it may give back to its channel. Only the stage thread calls it.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxCnvTaskGroup.h"
#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/sdi/MxAncParser.h"

#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace Zqapi {

class MxPreProcContext {
public:
    struct Counter {
        std::int32_t m_Src = 0;
        std::int32_t m_Dst = 0;
    };
    // Tasks of one family (or one link's HANC or VANC tasks).
    using Group = MxCnvTaskGroup;

    MxPreProcContext() = default;
    ~MxPreProcContext();
    MxPreProcContext(const MxPreProcContext&) = delete;
    MxPreProcContext& operator=(const MxPreProcContext&) = delete;

    // Everything for the standard and row: line table, parsers, tasks with their scripts. A
    // script that cannot be generated ends the build with the generator's error.
    ZQAPI_RESULT Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const ZqMxRowConfig& row,
                       IMxFrame* templateFrame);
    // Waits for what runs, makes the frame current and binds the links' decode states to it.
    ZQAPI_RESULT StartFrame(IMxFrame* frame);
    // Coded line i (from 1) to its tasks; `completed`: the received lines that may be given back.
    // A task that cannot be queued or that failed is returned as an error.
    ZQAPI_RESULT FeedLine(std::int32_t i, const MxSdiLineDesc& line, std::int32_t& completed);
    // Waits in submission order until a task of the kind (and, for HANC and VANC, of that link's
    // group) came back, or, kind -1, until none runs.
    ZQAPI_RESULT Collect(std::int32_t kind, std::int32_t group = -1);
    ZQAPI_RESULT StopAll();
    // At the end of a frame whose HANC was converted: each audio channel's AES3 status block from
    // its samples (a pair's odd channel may take its even partner's block start on HD), the
    // samples kept, shifted to the top or emptied by the channel's mode and format, then the
    // channels grouped into the frame's audio services, their cadence place from the link's
    // decode state (halved on 3G level B): MxAudioPostProcess over this context's HANC decode
    // states. ZQAPI_OK.
    ZQAPI_RESULT FinishAudio(IMxFrame& frame);
    // At the end of a frame whose HANC was converted: link 0's parser finishes the frame (the
    // level-B order, the audio cadence) and, on 3G level B, the frame's phase becomes the order
    // the parser found and the next frame takes the other phase. The parser's result.
    ZQAPI_RESULT FinishHanc(IMxFrame& frame);
    // On 3G level B the phase the next frame starts with (1 or 2), for a reader that knows it
    // otherwise: after frames that passed unread the halves go on alternating by the frames'
    // count, not by the frames converted. Nothing on other standards.
    void SetNextLevelBPhase(std::int32_t phase) noexcept
    {
        if (m_LevelBPhase != 0 && (phase == 1 || phase == 2))
            m_LevelBPhase = phase;
    }
    // The frame being converted, none before StartFrame and after StopAll.
    IMxFrame* CurrentFrame() const noexcept { return m_Frame; }

    const std::vector<CnvLine>& Lines() const noexcept { return m_Lines; }
    std::int32_t LinesCompleted() const noexcept { return m_LinesCompleted; }
    std::size_t Pending() const noexcept { return m_Futures.size(); }
    bool Remapped() const noexcept { return m_Remap; }
    bool HancActive() const noexcept { return m_HancActive; }
    bool VancActive() const noexcept { return m_VancActive; }
    bool VideoActive() const noexcept { return m_VideoActive; }
    const std::vector<Counter>& HancCounters() const noexcept { return m_HancCounters; }
    const std::vector<Group>& HancGroups() const noexcept { return m_HancGroups; }
    const Group& RawSet() const noexcept { return m_Raw; }
    const Group& VideoSet() const noexcept { return m_Video; }

private:
    void BuildLineTable(const ZqMxRowConfig& row);
    ZQAPI_RESULT BuildAncTasks(std::int32_t kind, std::vector<Group>& groups, std::int32_t perLink);
    ZQAPI_RESULT Submit(MxPreProcTasks::PxCnvTask* task, Group& group)
    {
        return MxSubmitCnvTask(m_Pool, task, group, m_Futures);
    }
    // Adds one line to the HANC or VANC groups of the line.
    ZQAPI_RESULT FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2]);
    void UpdateCompleted();
    void ResetAll();

    IMxFrame* m_Frame = nullptr;
    std::vector<CnvLine> m_Lines;
    std::int32_t m_LinesCompleted = 0;
    std::vector<Counter> m_HancCounters;
    std::vector<Counter> m_VancCounters;
    Counter m_VideoCounter;
    MxThreadPool* m_Pool = nullptr;
    std::deque<std::future<PxCnvTaskResult>> m_Futures;
    std::vector<Group> m_HancGroups;
    std::vector<std::unique_ptr<MxAncParser>> m_HancParsers;
    std::vector<std::unique_ptr<MxAncParseContext>> m_HancStates;
    Group m_Raw;
    std::vector<Group> m_VancGroups;
    std::vector<std::unique_ptr<MxAncParser>> m_VancParsers;
    std::vector<std::unique_ptr<MxAncParseContext>> m_VancStates;
    Group m_Video;
    bool m_Remap = false;
    bool m_HancActive = false;
    bool m_VancActive = false;
    bool m_VideoActive = false;
    std::int32_t m_LevelBPhase = 0;

    MxVidStdPropsSdi m_VidStd;
    std::int32_t m_NumLinks = 1;
    ZqMxRowConfig m_Row;
};

}  // namespace Zqapi
