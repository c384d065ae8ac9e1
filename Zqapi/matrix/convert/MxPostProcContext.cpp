#include "Zqapi/matrix/convert/MxPostProcContext.h"

#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"

#include <algorithm>

namespace Zqapi {

namespace {

constexpr std::int32_t kOutputTaskCapacity = 256;

// One entry: that entry; four (four links): twice the smallest, since each coded line goes to
// two of the four groups.
std::int32_t OutputProgress(const std::vector<std::int32_t>& c)
{
    if (c.size() == 4)
        return 2 * std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
    return c.empty() ? 0 : c[0];
}

}  // namespace

MxPostProcContext::~MxPostProcContext()
{
    StopAll();
}

void MxPostProcContext::BuildLineTable(const MxRowConfig& row)
{
    const MxCodedFramePropsSdi coded(m_VidStd);
    const MxFramePropsSdi& link = m_VidStd.m_FrameProps;
    const std::int32_t n = coded.GetNumLinesChecked();
    const std::int32_t r = std::max(n / std::max(link.GetNumLinesChecked(), 1), 1);
    const bool is4k = m_VidStd.Is4k();
    const bool raw = row.m_RawEnable;
    const std::int32_t code = m_VidStd.IsValid() ? m_VidStd.m_VidStd.m_VidStd : -1;
    m_Lines.assign(std::size_t(std::max(n, 0)), CnvLine{});
    std::int32_t lineCount = 0, vbiCount = 0, videoCount = 0, fieldCount[2] = {0, 0};
    for (std::int32_t i = 1; i <= n; ++i) {
        CnvLine& l = m_Lines[std::size_t(i - 1)];
        const int field = coded.GetFieldOfLine(i);
        l.SourceLine = (i - 1) / r + 1;
        l.PairEnd = is4k && i % r == 0;
        l.InField2 = field == 2 ? 1 : 0;
        if (field > 0 && i == coded.GetLastLine(field))
            l.LastOfField[0] = l.LastOfField[1] = 1;
        if (i == n)
            l.LastOfFrame[0] = l.LastOfFrame[1] = 1;
        l.IsRaw = raw;
        l.HasHanc = !raw;
        l.LineIndex = lineCount / r;
        ++lineCount;
        const bool rawVbi = row.m_AncEnable && row.m_RawVbi.m_Mode == 0 &&
                            std::find(row.m_RawVbiLines.begin(), row.m_RawVbiLines.end(), l.SourceLine) !=
                                row.m_RawVbiLines.end();
        if (!raw && coded.IsVbiLine(i)) {
            l.IsVbi = 1;
            l.VbiIndex = vbiCount / r;
            ++vbiCount;
            if (!coded.IsVbiLine(i + 1))
                l.LastVbi[0] = l.LastVbi[1] = 1;
            l.IsRawVbi = rawVbi;
        }
        if (!raw && coded.IsVideoLine(i)) {
            const int f = field == 2 ? 1 : 0;
            l.IsVideo = 1;
            l.VideoIndex = videoCount++;
            l.VideoIndexInField = fieldCount[f]++;
            const int record = i <= coded.GetLastLine(1) ? 1 : 2;
            if (i == coded.GetLastVideoLine(record))
                l.LastVideo[0] = l.LastVideo[1] = 1;
            l.IsRawVbi = rawVbi;
        }
        const bool video = row.m_AncEnable && row.m_VideoEnable && !raw;
        const bool firstActive = i == coded.GetFirstVideoLine(1) || i == coded.GetFirstVideoLine(2);
        const bool afterFirst = i - 1 == coded.GetFirstVideoLine(1) || i - 1 == coded.GetFirstVideoLine(2);
        l.IsWss = video && row.m_Wss.m_Mode == 0 && code == 89 && firstActive;
        l.IsLine21 = video && row.m_Line21.m_Mode == 0 && code == 88 && afterFirst;
        if (is4k) {
            l.Groups = i % 2 == 1 ? std::vector<std::int32_t>{0, 1} : std::vector<std::int32_t>{2, 3};
            if (i > 1) {
                CnvLine& before = m_Lines[std::size_t(i - 2)];
                before.LastOfFrame[1] |= l.LastOfFrame[1];
                before.LastOfField[1] |= l.LastOfField[1];
                before.LastVbi[1] |= l.LastVbi[1];
                before.LastVideo[1] |= l.LastVideo[1];
            }
        } else {
            l.Groups = {0};
        }
    }
    m_VideoActive = row.m_VideoEnable && !raw && videoCount > 0;
    m_Remap = row.m_VideoEnable && !raw && m_VidStd.Is4kLinkStd1();
    if (m_Remap) {
        for (CnvLine& l : m_Lines) {
            if (!l.IsVideo)
                continue;
            const std::int32_t b = l.VideoIndex;
            const bool odd = b % 2 == 1;
            l.VideoIndex = b / 2 + (odd ? videoCount / 2 : 0);
            l.VideoIndexInField = l.VideoIndexInField / 2 + (odd ? videoCount / 2 : 0);
        }
    }
}

ZQAPI_RESULT MxPostProcContext::BuildAncTasks(std::int32_t kind, std::vector<Group>& groups, std::int32_t perLink)
{
    const MxFramePropsSdi& t = m_VidStd.m_FrameProps;
    const bool hanc = kind == MxPreProcTasks::kHanc;
    ZqMxFramePieceProps source(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    ZqMxFramePieceProps dest(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    const std::int32_t width = (hanc ? t.GetNumHancSyms(true) : t.GetNumVideoSyms()) / 2;
    const std::int32_t lines = hanc ? t.GetNumLinesChecked() : t.GetNumVbiLines(3);
    source.Init(t.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16, width, lines, -1);
    dest.Init(MX_PXFMT_UYVY10, width, lines, -1);
    groups.clear();
    groups.resize(std::size_t(m_NumLinks));
    PixelConversions::PxCnvScriptGen generator;
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        Group& g = groups[std::size_t(link)];
        MxAncBuilder* builder = hanc ? m_HancBuilders[std::size_t(link)].get() : m_VancBuilders[std::size_t(link)].get();
        MxAncBuildContext* state = hanc ? m_HancStates[std::size_t(link)].get() : m_VancStates[std::size_t(link)].get();
        for (std::int32_t k = 0; k < perLink; ++k) {
            auto script = std::make_unique<PixelConversions::PxCnvScript>();
            PixelConversions::PxCnvRequest request;
            request.source = source;
            request.destination = dest;
            ZQAPI_RESULT result = generator.Generate(request, *script);
            if (ZqFailed(result))
                return result;
            std::unique_ptr<MxPostProcTasks::PxCnvTaskAnc> task;
            if (hanc)
                task = std::make_unique<MxPostProcTasks::PxCnvTaskHanc>(std::move(script), link, builder, state);
            else
                task = std::make_unique<MxPostProcTasks::PxCnvTaskVanc>(std::move(script), link, builder, state);
            result = task->Init(kOutputTaskCapacity, false);
            if (ZqFailed(result))
                return result;
            g.m_Idle.push_back(task.get());
            g.m_Tasks.push_back(std::move(task));
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcContext::Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const MxRowConfig& row,
                                      IMxFrame* templateFrame)
{
    StopAll();
    m_HancGroups.clear();
    m_VancGroups.clear();
    m_Raw.Clear();
    m_Video.Clear();
    m_Pool = nullptr;
    if (!vs.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    m_VidStd = vs;
    m_NumLinks = vs.GetNumPorts();
    const MxFramePropsSdi& t = vs.m_FrameProps;
    BuildLineTable(row);

    m_HancBuilders.clear();
    m_VancBuilders.clear();
    m_HancStates.clear();
    m_VancStates.clear();
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        m_HancBuilders.push_back(MxAncBuilder::Create(t));
        m_VancBuilders.push_back(MxAncBuilder::Create(t));
        if (!m_HancBuilders.back() || !m_VancBuilders.back())
            return ZQAPI_E_NO_VIDSTD;
        for (auto* states : {&m_HancStates, &m_VancStates}) {
            states->push_back(std::make_unique<MxAncBuildContext>());
            const ZQAPI_RESULT result = MxAncBuildContext::Init(*states->back(), vs, row, link, false);
            if (ZqFailed(result))
                return result;
        }
    }
    const bool raw = row.m_RawEnable;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (!raw) {
        if (ZqFailed(result = BuildAncTasks(MxPreProcTasks::kHanc, m_HancGroups, 8)))
            return result;
    } else {
        for (int k = 0; k < 8; ++k) {
            auto task = std::make_unique<MxPostProcTasks::PxCnvTaskRaw>(row.m_Raw.m_Format, t.IsSd());
            task->InitRaw(kOutputTaskCapacity, t.m_NumEavSyms, t.m_NumHancSyms, t.m_NumSavSyms, t.m_NumVideoSyms);
            m_Raw.m_Idle.push_back(task.get());
            m_Raw.m_Tasks.push_back(std::move(task));
        }
    }
    if (!raw && ZqFailed(result = BuildAncTasks(MxPreProcTasks::kVanc, m_VancGroups, 4)))
        return result;
    if (row.m_VideoEnable && !raw) {
        const ZqMxVideoProps active = vs.GetVideoProps(MX_PXFMT_UYVY10);
        PixelConversions::PxCnvRequest request;
        if (!request.source.Init(std::int32_t(row.m_Video.m_PixelFormat), active.width, active.numLines, -1))
            return ZQAPI_E_INVALID_FORMAT;
        request.destination = active;
        if (templateFrame != nullptr) {
            const ZqMxVideoBufDesc& field1 = templateFrame->m_Video[0];
            for (std::int32_t p = 0; p < std::min(field1.m_NumPlanes, 3); ++p)
                if (field1.m_Planes[p].m_Stride < 1)
                    request.sourceStep = std::uint64_t(PxCnvStep::Unpack);
        }
        if (vs.m_LinkStd == 1)
            request.destStep = std::uint64_t(PxCnvStep::FullToQ2si);
        PixelConversions::PxCnvScriptGen generator;
        for (int k = 0; k < 8; ++k) {
            auto script = std::make_unique<PixelConversions::PxCnvScript>();
            if (ZqFailed(result = generator.Generate(request, *script)))
                return result;
            std::unique_ptr<MxPostProcTasks::PxCnvTaskVideo> task;
            if (row.m_VideoZeroCopy)
                task = std::make_unique<MxPostProcTasks::PxCnvTaskVideo_ZeroCopy>(std::move(script));
            else
                task = std::make_unique<MxPostProcTasks::PxCnvTaskVideo>(std::move(script));
            if (ZqFailed(result = task->Init(kOutputTaskCapacity, m_Remap)))
                return result;
            m_Video.m_Idle.push_back(task.get());
            m_Video.m_Tasks.push_back(std::move(task));
        }
    }
    m_Pool = pool;
    m_Frame = nullptr;
    m_LinesFed = 0;
    m_LinesCompleted = 0;
    m_HancCounters.assign(std::size_t(m_NumLinks), 0);
    m_VancCounters.assign(std::size_t(m_NumLinks), 0);
    m_VideoCounter = 0;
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
    const ZQAPI_RESULT collected = m_Futures.empty() ? ZQAPI_OK : Collect(-1);
    if (!AllIdle())
        ResetAll();
    m_LinesFed = 0;
    m_LinesCompleted = 0;
    std::fill(m_HancCounters.begin(), m_HancCounters.end(), 0);
    std::fill(m_VancCounters.begin(), m_VancCounters.end(), 0);
    m_VideoCounter = 0;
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
            if (ZqFailed(result) || ZqFailed(result = m_HancBuilders[std::size_t(link)]->PrepareAudio(hs)))
                return result;
            result = MxAncBuildContext::BindToFrame(*m_VancStates[std::size_t(link)], frame->m_CommonData->m_Anc, *vanc);
            if (ZqFailed(result))
                return result;
        }
    }
    m_Frame = frame;
    return ZQAPI_OK;
}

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
        if (task.AddLine(line, segments[k].m_Data, segments[k].m_Symbols)) {
            task.m_Sequence = g.m_Sequence++;
            g.m_Filling = nullptr;
            if (g.m_Running == 0) {
                const ZQAPI_RESULT result = Submit(&task, g);
                if (ZqFailed(result))
                    return result;
            } else {
                g.m_Ready.push_back(&task);
            }
        }
    }
    return ZQAPI_OK;
}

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
        if (m_Raw.m_Filling == nullptr) {
            if (m_Raw.m_Idle.empty() && ZqFailed(result = Collect(MxPreProcTasks::kRaw)))
                return result;
            if (m_Raw.m_Idle.empty())
                return ZQAPI_E_INTERNAL;
            m_Raw.m_Filling = m_Raw.m_Idle.front();
            m_Raw.m_Idle.pop_front();
        }
        MxPreProcTasks::PxCnvTask& task = *m_Raw.m_Filling;
        MxPreProcTasks::PxCnvChunk& chunk = task.m_Chunks[std::size_t(task.m_ChunksInUse)];
        chunk.m_Symbols = d.m_Hanc[0].m_Symbols + d.m_Vanc[0].m_Symbols;
        chunk.m_Run.outputs[0].lines[0] = d.m_Hanc[0].m_Data;
        chunk.m_Run.outputs[0].numLines = 1;
        chunk.m_Run.outputs[1].lines[0] = d.m_Vanc[0].m_Data;
        chunk.m_Run.outputs[1].numLines = 1;
        chunk.m_Lines[0] = &l;
        ++task.m_ChunksInUse;
        if (l.LastOfField[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) {
            task.m_Sequence = m_Raw.m_Sequence++;
            m_Raw.m_Filling = nullptr;
            if (ZqFailed(result = Submit(&task, m_Raw)))
                return result;
        }
    } else {
        if (l.HasHanc && ZqFailed(result = FeedAnc(MxPreProcTasks::kHanc, l, d.m_Hanc)))
            return result;
        if (l.IsVideo) {
            if (!m_VideoActive) {
                // No picture to convert: the line counts as done, as on the input side.
                ++m_VideoCounter;
            } else {
                if (m_Video.m_Filling == nullptr) {
                    if (m_Video.m_Idle.empty() && ZqFailed(result = Collect(MxPreProcTasks::kVideo)))
                        return result;
                    if (m_Video.m_Idle.empty())
                        return ZQAPI_E_INTERNAL;
                    m_Video.m_Filling = m_Video.m_Idle.front();
                    m_Video.m_Idle.pop_front();
                }
                auto& task = static_cast<MxPostProcTasks::PxCnvTaskVideo&>(*m_Video.m_Filling);
                task.AddLine(l, d.m_Active.m_Data, d.m_Active.m_Symbols);
                if (l.LastVideo[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) {
                    task.m_Sequence = m_Video.m_Sequence++;
                    m_Video.m_Filling = nullptr;
                    if (ZqFailed(result = Submit(&task, m_Video)))
                        return result;
                }
            }
        } else if (l.IsVbi && ZqFailed(result = FeedAnc(MxPreProcTasks::kVanc, l, d.m_Vanc))) {
            return result;
        }
    }
    if ((l.LastOfFrame[0] || l.LastOfField[0]) && ZqFailed(result = Collect(-1)))
        return result;
    UpdateCompleted();
    completed = m_LinesCompleted;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPostProcContext::Collect(std::int32_t kind, std::int32_t group)
{
    ZQAPI_RESULT failure = ZQAPI_OK;
    while (!m_Futures.empty()) {
        PxCnvTaskResult done{{}, nullptr};
        const ZQAPI_RESULT taken = MxThreadPool::TakeResult(m_Futures.front(), done);
        m_Futures.pop_front();
        if (ZqFailed(taken) || done.second == nullptr) {
            // The task is lost with its future; ResetAll gives every task back to its queue.
            failure = ZQAPI_E_INTERNAL;
            continue;
        }
        auto* task = static_cast<MxPreProcTasks::PxCnvTask*>(done.second);
        PxCnvRunReport report = done.first;
        if (report.sourceLines < 0) {
            failure = ZQAPI_E_INTERNAL;
            report = {};
        }
        task->Reset();
        std::int32_t link = 0;
        Group* g = nullptr;
        switch (task->m_Kind) {
        case MxPreProcTasks::kHanc:
        case MxPreProcTasks::kVanc: {
            link = static_cast<MxPostProcTasks::PxCnvTaskAnc*>(task)->m_Link;
            auto& groups = task->m_Kind == MxPreProcTasks::kHanc ? m_HancGroups : m_VancGroups;
            auto& counters = task->m_Kind == MxPreProcTasks::kHanc ? m_HancCounters : m_VancCounters;
            g = &groups[std::size_t(link)];
            counters[std::size_t(link)] += report.destLines;
            break;
        }
        case MxPreProcTasks::kRaw:
            g = &m_Raw;
            m_VancCounters[0] += report.destLines;
            m_HancCounters[0] = m_VancCounters[0];
            break;
        default:
            g = &m_Video;
            m_VideoCounter += report.destLines;
            break;
        }
        g->m_Idle.push_back(task);
        --g->m_Running;
        if (!g->m_Ready.empty()) {
            MxPreProcTasks::PxCnvTask* next = g->m_Ready.front();
            g->m_Ready.pop_front();
            const ZQAPI_RESULT result = Submit(next, *g);
            if (ZqFailed(result) && !ZqFailed(failure))
                failure = result;
        }
        if (kind >= 0 && task->m_Kind == kind && (group < 0 || link == group))
            break;
    }
    UpdateCompleted();
    return failure;
}

void MxPostProcContext::UpdateCompleted()
{
    const std::int32_t h = OutputProgress(m_HancCounters);
    const std::int32_t s = OutputProgress(m_VancCounters) + m_VideoCounter;
    m_LinesCompleted = std::min(h, s);
}

bool MxPostProcContext::AllIdle() const
{
    const auto idle = [](const Group& g) {
        return g.m_Filling == nullptr && g.m_Ready.empty() && g.m_Running == 0 && g.m_Idle.size() == g.m_Tasks.size();
    };
    return std::all_of(m_HancGroups.begin(), m_HancGroups.end(), idle) &&
           std::all_of(m_VancGroups.begin(), m_VancGroups.end(), idle) && idle(m_Raw) && idle(m_Video);
}

void MxPostProcContext::ResetAll()
{
    for (std::vector<Group>* groups : {&m_HancGroups, &m_VancGroups})
        for (Group& g : *groups)
            g.ResetTasks();
    m_Raw.ResetTasks();
    m_Video.ResetTasks();
}

ZQAPI_RESULT MxPostProcContext::StopAll()
{
    const ZQAPI_RESULT result = Collect(-1);
    ResetAll();
    m_Frame = nullptr;
    return result;
}

}  // namespace Zqapi
