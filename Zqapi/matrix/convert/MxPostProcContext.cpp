/*
 * Fills the output lines of a frame by spreading the work over pool tasks. Build sets up the line
 * table and the task families for a video standard and a row, StartFrame binds a frame to all
 * tasks, and FeedLine takes a line with the memory to write it to and adds it to the tasks being
 * filled. A filled task goes to the pool and comes back through Collect, which makes it idle
 * again. The calls have to come in that order, and the completed count that FeedLine hands back
 * trails the lines fed, since it grows only as tasks return.
 */
#include "Zqapi/matrix/convert/MxPostProcContext.h"

#include <algorithm>

namespace Zqapi {

namespace {

constexpr std::int32_t kOutputTaskCapacity = 256;

}  // namespace

// Running tasks use the builders and states held here, which are destroyed before the base class,
// so the tasks have to be stopped at this point.
MxPostProcContext::~MxPostProcContext()
{
    StopAll();
}

// The tasks get plain pointers into the per-link lists, so Build has to fill these lists before it
// creates tasks. All HANC tasks of a link share one builder and one state, and likewise its VANC
// tasks, which is why FeedAnc starts them in turn.
std::unique_ptr<MxPostProcTasks::PxCnvTaskAnc> MxPostProcContext::MakeAncTask(
    std::int32_t kind, std::unique_ptr<PixelConversions::PxCnvScript> script, std::int32_t link)
{
    if (kind == MxPreProcTasks::kHanc)
        return std::make_unique<MxPostProcTasks::PxCnvTaskHanc>(std::move(script), link,
                                                                m_HancBuilders[std::size_t(link)].get(),
                                                                m_HancStates[std::size_t(link)].get());
    return std::make_unique<MxPostProcTasks::PxCnvTaskVanc>(std::move(script), link,
                                                            m_VancBuilders[std::size_t(link)].get(),
                                                            m_VancStates[std::size_t(link)].get());
}

std::unique_ptr<MxPreProcTasks::PxCnvTask> MxPostProcContext::MakeVideoTask(
    std::unique_ptr<PixelConversions::PxCnvScript> script, bool zeroCopy)
{
    if (zeroCopy)
        return std::make_unique<MxPostProcTasks::PxCnvTaskVideo_ZeroCopy>(std::move(script));
    return std::make_unique<MxPostProcTasks::PxCnvTaskVideo>(std::move(script));
}

ZQAPI_RESULT MxPostProcContext::Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const MxRowConfig& row,
                                      IMxFrame* templateFrame)
{
    // The old tasks have to be stopped and dropped before the builders and states they point to
    // are cleared below.
    StopAll();
    ClearTasks();
    // The pool is set again only at the end of Build. After a failed Build there is none, and
    // Submit answers ZQAPI_E_NOT_STARTED instead of running a half-built set of tasks.
    m_Pool = nullptr;
    if (!vs.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    m_VidStd = vs;
    m_NumLinks = vs.GetNumPorts();
    const MxFramePropsSdi& t = vs.m_FrameProps;
    const bool video = row.m_AncEnable && row.m_VideoEnable && !row.m_RawEnable;
    LineRules rules;
    rules.m_RawVbi = row.m_AncEnable && row.m_RawVbi.m_Mode == 0 && row.m_AncReserved == 0;
    rules.m_Wss = video && row.m_Wss.m_Mode == 0;
    rules.m_Line21 = video && row.m_Line21.m_Mode == 0;
    BuildLineTable(row, rules);

    m_HancBuilders.clear();
    m_VancBuilders.clear();
    m_HancStates.clear();
    m_VancStates.clear();
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        m_HancBuilders.push_back(MxAncBuilder::Create(t));
        m_VancBuilders.push_back(MxAncBuilder::Create(t));
        if (!m_HancBuilders.back() || !m_VancBuilders.back())
            return ZQAPI_E_NO_VIDSTD;
        // HANC and VANC have a state each per link, so the two kinds can run at the same time
        // without touching the same one.
        for (auto* states : {&m_HancStates, &m_VancStates}) {
            states->push_back(std::make_unique<MxAncBuildContext>());
            const ZQAPI_RESULT result = MxAncBuildContext::Init(*states->back(), vs, row, link, false);
            if (ZqFailed(result))
                return result;
        }
    }
    // A raw row gets raw tasks alone: the HANC, VANC and video families stay empty, and StartFrame
    // and FeedLine rely on this.
    const bool raw = row.m_RawEnable;
    // HANC and VANC are built as 16-bit words and go out as 10-bit lines.
    const std::int32_t ancWords = t.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (!raw) {
        if (ZqFailed(result = BuildAncTasks(MxPreProcTasks::kHanc, m_HancGroups, 8, ancWords, MX_PXFMT_UYVY10,
                                            kOutputTaskCapacity)))
            return result;
    } else {
        for (int k = 0; k < 8; ++k) {
            auto task = std::make_unique<MxPostProcTasks::PxCnvTaskRaw>(row.m_Raw.m_Format, t.IsSd());
            task->InitRaw(kOutputTaskCapacity, t.m_NumEavSyms, t.m_NumHancSyms, t.m_NumSavSyms, t.m_NumVideoSyms);
            // The idle queue takes the plain pointer first, because the move on the next line
            // empties the local one.
            m_Raw.m_Idle.push_back(task.get());
            m_Raw.m_Tasks.push_back(std::move(task));
        }
    }
    if (!raw && ZqFailed(result = BuildAncTasks(MxPreProcTasks::kVanc, m_VancGroups, 4, ancWords, MX_PXFMT_UYVY10,
                                                kOutputTaskCapacity)))
        return result;
    if (row.m_VideoEnable && !raw) {
        const ZqMxVideoProps active = vs.GetVideoProps(MX_PXFMT_UYVY10);
        PixelConversions::PxCnvRequest request;
        if (!request.source.Init(std::int32_t(row.m_Video.m_PixelFormat), active.width, active.numLines, -1))
            return ZQAPI_E_INVALID_FORMAT;
        request.destination = active;
        // The template's first field decides how the source is read: one plane of the first three
        // with a stride below 1 is enough to ask for the unpack step. Without a template the
        // request keeps its default.
        if (templateFrame != nullptr) {
            const ZqMxVideoBufDesc& field1 = templateFrame->m_Video[0];
            for (std::int32_t p = 0; p < std::min(field1.m_NumPlanes, 3); ++p)
                if (field1.m_Planes[p].m_Stride < 1)
                    request.sourceStep = std::uint64_t(PxCnvStep::Unpack);
        }
        if (vs.m_LinkStd == 1)
            request.destStep = std::uint64_t(PxCnvStep::FullToQ2si);
        if (ZqFailed(result = BuildVideoTasks(request, row.m_VideoZeroCopy, kOutputTaskCapacity)))
            return result;
    }
    m_Pool = pool;
    m_Frame = nullptr;
    m_LinesFed = 0;
    ResetCounters(true);
    return ZQAPI_OK;
}

// The stage starts a frame after the last line of the one before (that line closed and
// collected every task of it) or after StopAll (an underflow, a restart asked for, a failed write,
// a stop), which resets them all; a frame that comes too late is let go unstarted, and a black
// frame put in the place of a missing one starts as any other. Either way every task is idle, the
// counts start from nothing and PrepareAudio takes the new frame's samples (the status block's
// place and the packet numbers alone go on). Should a frame be left before its last line all the
// same, its half-filled tasks hold lines the ring may have taken back: they are reset, not handed
// on. A frame that cannot be taken leaves the context without one: its lines fail, and the stage
// restarts the output rather than send lines built from the frame before.
ZQAPI_RESULT MxPostProcContext::StartFrame(IMxFrame* frame)
{
    m_Frame = nullptr;
    // A failed collect is reported only after the reset below, so that even then the tasks are
    // idle and the counts zero for the next attempt.
    const ZQAPI_RESULT collected = m_Futures.empty() ? ZQAPI_OK : Collect(-1);
    if (!AllIdle())
        ResetAll();
    m_LinesFed = 0;
    ResetCounters(false);
    if (ZqFailed(collected))
        return collected;
    if (frame == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    for (std::vector<Group>* groups : {&m_HancGroups, &m_VancGroups})
        for (Group& g : *groups)
            for (auto& task : g.m_Tasks)
                task->SetFrame(frame);
    for (Group* g : {&m_Raw, &m_Video})
        for (auto& task : g->m_Tasks)
            task->SetFrame(frame);
    // Raw rows have no HANC groups, so their frames need neither common data nor ancillary
    // buffers.
    if (!m_HancGroups.empty()) {
        if (frame->m_CommonData == nullptr || frame->m_EncData == nullptr)
            return ZQAPI_E_INVALID_FRAME;
        for (std::int32_t link = 0; link < m_NumLinks; ++link) {
            MxDataBufAnc* hanc = frame->m_EncData->m_Hanc[link];
            MxDataBufAnc* vanc = frame->m_EncData->m_Vanc[link];
            if (hanc == nullptr || vanc == nullptr)
                return ZQAPI_E_INVALID_BUF;
            MxAncBuildContext& hs = *m_HancStates[std::size_t(link)];
            ZQAPI_RESULT result = MxAncBuildContext::BindToFrame(hs, frame->m_CommonData->m_Anc, *hanc);
            // The state has to be bound to the frame before the audio is prepared, since
            // PrepareAudio works from that state. Only HANC carries audio here; the VANC state is
            // just bound.
            if (ZqFailed(result) || ZqFailed(result = m_HancBuilders[std::size_t(link)]->PrepareAudio(hs)))
                return result;
            result = MxAncBuildContext::BindToFrame(*m_VancStates[std::size_t(link)], frame->m_CommonData->m_Anc, *vanc);
            if (ZqFailed(result))
                return result;
        }
    }
    // The frame becomes current only after every link was bound; each earlier return leaves
    // m_Frame null, and FeedLine then refuses the lines.
    m_Frame = frame;
    return ZQAPI_OK;
}

// A line can belong to up to two groups, and segments[k] is the memory for the group named by
// line.Groups[k]. A group number outside the family is an internal error, not a line to skip.
ZQAPI_RESULT MxPostProcContext::FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2])
{
    std::vector<Group>& groups = kind == MxPreProcTasks::kHanc ? m_HancGroups : m_VancGroups;
    for (std::size_t k = 0; k < line.Groups.size() && k < 2; ++k) {
        const std::int32_t gi = line.Groups[k];
        if (gi < 0 || gi >= std::int32_t(groups.size()))
            return ZQAPI_E_INTERNAL;
        Group& g = groups[std::size_t(gi)];
        if (g.m_Filling == nullptr) {
            // A collect may come back with another group's task: wait for one of this group's.
            while (g.m_Idle.empty()) {
                // With nothing running, a collect would have no task of this group to wait for, so
                // the oldest waiting one is started first; taking the oldest keeps the group's
                // order. If none waits either, no task can come back and the line fails.
                if (g.m_Running == 0) {
                    if (g.m_Ready.empty())
                        return ZQAPI_E_INTERNAL;
                    MxPreProcTasks::PxCnvTask* oldest = g.m_Ready.front();
                    g.m_Ready.pop_front();
                    const ZQAPI_RESULT result = Submit(oldest, g);
                    if (ZqFailed(result))
                        return result;
                }
                const ZQAPI_RESULT result = Collect(kind, gi);
                if (ZqFailed(result))
                    return result;
            }
            g.m_Filling = g.m_Idle.front();
            g.m_Idle.pop_front();
        }
        auto& task = static_cast<MxPostProcTasks::PxCnvTaskAnc&>(*g.m_Filling);
        // AddLine answers true when the task is to be started. Until then it stays in m_Filling
        // and the group's next line goes into it.
        if (task.AddLine(line, segments[k].m_Data, segments[k].m_Symbols)) {
            const ZQAPI_RESULT result = StartFilled(g, true);
            if (ZqFailed(result))
                return result;
        }
    }
    return ZQAPI_OK;
}

// Line numbers start at 1: with a table of 1125 lines, 1 to 1125 are accepted and 0 or 1126 is
// refused. `completed` is set on every path; on a failure it holds the count from before this
// line.
ZQAPI_RESULT MxPostProcContext::FeedLine(std::int32_t i, const MxSdiLineDesc& d, std::int32_t& completed)
{
    completed = m_LinesCompleted;
    if (m_Frame == nullptr)
        return ZQAPI_E_NOT_STARTED;
    if (i < 1 || i > std::int32_t(m_Lines.size()))
        return ZQAPI_E_INVALID_ARG;
    ++m_LinesFed;
    const CnvLine& l = m_Lines[std::size_t(i - 1)];
    if (d.m_Prefix != nullptr)
        d.m_Prefix[0] = l.IsVbi ? 1 : 0;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (l.IsRaw) {
        Task* filling = nullptr;
        if (ZqFailed(result = Filling(m_Raw, MxPreProcTasks::kRaw, filling)))
            return result;
        Task& task = *filling;
        // A raw line is one chunk with two outputs, the HANC and the VANC segment of the first
        // link, and its length is their sum: 280 and 1920 symbols give 2200.
        MxPreProcTasks::PxCnvChunk& chunk = task.m_Chunks[std::size_t(task.m_ChunksInUse)];
        chunk.m_Symbols = d.m_Hanc[0].m_Symbols + d.m_Vanc[0].m_Symbols;
        chunk.m_Run.outputs[0].lines[0] = d.m_Hanc[0].m_Data;
        chunk.m_Run.outputs[0].numLines = 1;
        chunk.m_Run.outputs[1].lines[0] = d.m_Vanc[0].m_Data;
        chunk.m_Run.outputs[1].numLines = 1;
        // The chunk keeps a pointer into m_Lines, so the table must not be rebuilt while a task is
        // out; Build stops all tasks before it does so.
        chunk.m_Lines[0] = &l;
        ++task.m_ChunksInUse;
        // The last line of a field or frame starts the task even when it is not full. Otherwise it
        // would stay in m_Filling, where the Collect(-1) below does not wait for it.
        if ((l.LastOfField[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) &&
            ZqFailed(result = StartFilled(m_Raw, false)))
            return result;
    } else {
        if (l.HasHanc && ZqFailed(result = FeedAnc(MxPreProcTasks::kHanc, l, d.m_Hanc)))
            return result;
        // Picture takes precedence: a line marked both video and VBI goes to the video task and
        // gets no VANC. A line marked neither gets at most its HANC.
        if (l.IsVideo) {
            if (!m_VideoActive) {
                // No picture to convert: the line counts as done, as on the input side.
                ++m_VideoCounter;
            } else {
                Task* filling = nullptr;
                if (ZqFailed(result = Filling(m_Video, MxPreProcTasks::kVideo, filling)))
                    return result;
                auto& task = static_cast<MxPostProcTasks::PxCnvTaskVideo&>(*filling);
                task.AddLine(l, d.m_Active.m_Data, d.m_Active.m_Symbols);
                // Video tasks are not started in turn, so several can run at once, each on its own
                // lines.
                if ((l.LastVideo[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) &&
                    ZqFailed(result = StartFilled(m_Video, false)))
                    return result;
            }
        } else if (l.IsVbi && ZqFailed(result = FeedAnc(MxPreProcTasks::kVanc, l, d.m_Vanc))) {
            return result;
        }
    }
    // The end of a field or frame blocks until no task runs, so the count taken next includes the
    // work of all tasks started for these lines.
    if ((l.LastOfFrame[0] || l.LastOfField[0]) && ZqFailed(result = Collect(-1)))
        return result;
    UpdateCompleted();
    completed = m_LinesCompleted;
    return ZQAPI_OK;
}

}  // namespace Zqapi
