#pragma once
// The conversion context of the memoryless input stage: on the line table and task families it
// shares with the output side (MxCnvContext.h), the links' ANC parsers and decode states, how
// received lines are gathered into tasks, the count of completed lines that tells the stage how
// many received lines it may give back to its channel, and the end of a frame's audio and level-B
// order. Only the stage thread calls it.

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxCnvContext.h"
#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/sdi/MxAncParser.h"

#include <memory>
#include <vector>

namespace Zqapi {

class MxPreProcContext final : public MxCnvContext<MxCnvCounter, MxPreProcTasks::PxCnvTaskAnc> {
public:
    using Counter = MxCnvCounter;

    MxPreProcContext() = default;
    ~MxPreProcContext() override;

    // Everything for the standard and row: line table, parsers, tasks with their scripts. A
    // script that cannot be generated ends the build with the generator's error.
    ZQAPI_RESULT Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const ZqMxRowConfig& row,
                       IMxFrame* templateFrame);
    // Waits for what runs, makes the frame current and binds the links' decode states to it.
    ZQAPI_RESULT StartFrame(IMxFrame* frame);
    // Coded line i (from 1) to its tasks; `completed`: the received lines that may be given back.
    // A task that cannot be queued or that failed is returned as an error.
    ZQAPI_RESULT FeedLine(std::int32_t i, const MxSdiLineDesc& line, std::int32_t& completed);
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

    bool HancActive() const noexcept { return m_HancActive; }
    bool VancActive() const noexcept { return m_VancActive; }

private:
    std::unique_ptr<MxPreProcTasks::PxCnvTaskAnc> MakeAncTask(std::int32_t kind,
                                                              std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                              std::int32_t link) override;
    std::unique_ptr<MxPreProcTasks::PxCnvTask> MakeVideoTask(std::unique_ptr<PixelConversions::PxCnvScript> script,
                                                             bool zeroCopy) override;
    // The raw VBI lines the task filled are marked in the frame.
    void Returned(MxPreProcTasks::PxCnvTask& task) override;
    // Adds one line to the HANC or VANC groups of the line.
    ZQAPI_RESULT FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2]);

    std::vector<std::unique_ptr<MxAncParser>> m_HancParsers;
    std::vector<std::unique_ptr<MxAncParseContext>> m_HancStates;
    std::vector<std::unique_ptr<MxAncParser>> m_VancParsers;
    std::vector<std::unique_ptr<MxAncParseContext>> m_VancStates;
    bool m_HancActive = false;
    bool m_VancActive = false;
    std::int32_t m_LevelBPhase = 0;
    ZqMxRowConfig m_Row;
};

}  // namespace Zqapi
