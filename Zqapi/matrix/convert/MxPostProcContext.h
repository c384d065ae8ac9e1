#pragma once
// The conversion context of the memoryless output stage: on the line table and task families it
// shares with the input side (MxCnvContext.h), the links' ANC builders and encode states, how
// transmit lines are gathered into tasks, and the count of completed lines that tells the stage
// how many lines of the frame it may commit to its transmit channel. Only the stage thread calls
// it.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxCnvContext.h"
#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/sdi/MxAncBuilder.h"

#include <memory>
#include <vector>

namespace Zqapi {

class MxPostProcContext : public MxCnvContext<std::int32_t, MxPostProcTasks::PxCnvTaskAnc> {
public:
    MxPostProcContext() = default;
    ~MxPostProcContext() override;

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

    std::int32_t LinesFed() const noexcept { return m_LinesFed; }

private:
    std::unique_ptr<MxPostProcTasks::PxCnvTaskAnc> MakeAncTask(std::int32_t kind,
                                                               std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                               std::int32_t link) override;
    std::unique_ptr<MxPreProcTasks::PxCnvTask> MakeVideoTask(std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                             bool zeroCopy) override;
    ZQAPI_RESULT FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2]);

    std::int32_t m_LinesFed = 0;
    std::vector<std::unique_ptr<MxAncBuilder>> m_HancBuilders;
    std::vector<std::unique_ptr<MxAncBuildContext>> m_HancStates;
    std::vector<std::unique_ptr<MxAncBuilder>> m_VancBuilders;
    std::vector<std::unique_ptr<MxAncBuildContext>> m_VancStates;
};

}  // namespace Zqapi
