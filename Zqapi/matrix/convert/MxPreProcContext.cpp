#include "Zqapi/matrix/convert/MxPreProcContext.h"

#include "Zqapi/matrix/actions/MxAncActions.h"

#include <algorithm>
#include <array>

namespace Zqapi {

using MxPreProcTasks::kHanc;
using MxPreProcTasks::kRaw;
using MxPreProcTasks::kVanc;
using MxPreProcTasks::kVideo;
using MxPreProcTasks::PxCnvChunk;
using MxPreProcTasks::PxCnvTask;
using MxPreProcTasks::PxCnvTaskAnc;
using MxPreProcTasks::PxCnvTaskRaw;
using MxPreProcTasks::PxCnvTaskVideo;
using MxPreProcTasks::PxCnvTaskVideo_ZeroCopy;
using PixelConversions::PxCnvRequest;
using PixelConversions::PxCnvScript;

namespace {

constexpr std::int32_t kTaskCapacity = 256;

}  // namespace

MxPreProcContext::~MxPreProcContext()
{
    StopAll();
}

std::unique_ptr<PxCnvTaskAnc> MxPreProcContext::MakeAncTask(std::int32_t kind, std::unique_ptr<PxCnvScript> script,
                                                            std::int32_t link)
{
    const bool hanc = kind == kHanc;
    MxAncParser* parser = hanc ? m_HancParsers[std::size_t(link)].get() : m_VancParsers[std::size_t(link)].get();
    MxAncParseContext* state = hanc ? m_HancStates[std::size_t(link)].get() : m_VancStates[std::size_t(link)].get();
    return std::make_unique<PxCnvTaskAnc>(kind, std::move(script), link, parser, state, nullptr);
}

std::unique_ptr<PxCnvTask> MxPreProcContext::MakeVideoTask(std::unique_ptr<PxCnvScript> script, bool zeroCopy)
{
    if (zeroCopy)
        return std::make_unique<PxCnvTaskVideo_ZeroCopy>(std::move(script));
    return std::make_unique<PxCnvTaskVideo>(std::move(script));
}

void MxPreProcContext::Returned(PxCnvTask& task)
{
    // Raw VBI lines the task filled are marked here, on the stage thread, before it is reset.
    MxPreProcTasks::MarkRawVbiFilled(task);
}

ZQAPI_RESULT MxPreProcContext::Build(MxThreadPool* pool, const MxVidStdPropsSdi& vs, const ZqMxRowConfig& row,
                                     IMxFrame* templateFrame)
{
    StopAll();
    if (!vs.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    m_VidStd = vs;
    m_Row = row;
    m_NumLinks = vs.GetNumPorts();
    const MxFramePropsSdi& t = vs.m_FrameProps;
    LineRules rules;
    rules.m_RawVbi = row.m_AncEnable && row.m_Anc.m_Mode == 0 && row.m_RawVbi.m_Enable;
    rules.m_Wss = row.m_AncEnable && !row.m_RawEnable && (row.m_Anc.m_Enable || row.m_Wss.m_Enable);
    rules.m_Line21 = row.m_AncEnable && !row.m_RawEnable && (row.m_Anc.m_Enable || row.m_Line21.m_Enable);
    const LineCounts counts = BuildLineTable(row, rules);
    m_HancActive = (row.m_AudioEnable || row.m_AncEnable) && !row.m_RawEnable && counts.m_Lines > 0;
    m_VancActive = row.m_AncEnable && !row.m_RawEnable && counts.m_Vbi > 0;

    m_HancParsers.clear();
    m_VancParsers.clear();
    m_HancStates.clear();
    m_VancStates.clear();
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        m_HancParsers.push_back(MxAncParser::Create(t));
        m_VancParsers.push_back(MxAncParser::Create(t));
        m_HancStates.push_back(std::make_unique<MxAncParseContext>());
        m_VancStates.push_back(std::make_unique<MxAncParseContext>());
    }
    ClearTasks();
    const bool raw = row.m_RawEnable;
    // HANC and VANC come in as 10-bit lines and are parsed as 16-bit words.
    const std::int32_t ancWords = t.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16;
    if (!raw) {
        const ZQAPI_RESULT result = BuildAncTasks(kHanc, m_HancGroups, 8, MX_PXFMT_UYVY10, ancWords, kTaskCapacity);
        if (ZqFailed(result))
            return result;
    } else {
        const std::int32_t format = row.m_Raw.m_Format;
        for (int k = 0; k < 8; ++k) {
            auto task = std::make_unique<PxCnvTaskRaw>(format, t.IsSd());
            task->InitRaw(kTaskCapacity, t.GetNumHancSyms(true), t.GetNumVideoSyms());
            m_Raw.m_Idle.push_back(task.get());
            m_Raw.m_Tasks.push_back(std::move(task));
        }
    }
    if (!raw) {
        const ZQAPI_RESULT result = BuildAncTasks(kVanc, m_VancGroups, 4, MX_PXFMT_UYVY10, ancWords, kTaskCapacity);
        if (ZqFailed(result))
            return result;
    }
    if (row.m_VideoEnable && !raw) {
        const ZqMxVideoProps active = vs.GetVideoProps(MX_PXFMT_UYVY10);
        const std::int32_t s = row.m_Video.m_Scaling == 3 ? 4 : row.m_Video.m_Scaling == 2 ? 2 : 1;
        PxCnvRequest request;
        request.source = active;
        if (!request.destination.Init(std::int32_t(row.m_Video.m_PixelFormat), active.width / s, active.numLines / s, -1))
            return ZQAPI_E_INVALID_FORMAT;
        if (vs.m_LinkStd == 1)
            request.sourceStep = std::uint64_t(PxCnvStep::Q2siToFull);
        if (templateFrame != nullptr) {
            const ZqMxVideoBufDesc& field1 = templateFrame->m_Video[0];
            for (std::int32_t p = 0; p < std::min(field1.m_NumPlanes, 3); ++p)
                if (field1.m_Planes[p].m_Stride < 1)
                    request.destStep = std::uint64_t(PxCnvStep::Pack);
        }
        const ZQAPI_RESULT result = BuildVideoTasks(request, row.m_VideoZeroCopy, kTaskCapacity);
        if (ZqFailed(result))
            return result;
    }
    m_Pool = pool;
    m_Frame = nullptr;
    ResetCounters(true);
    m_LevelBPhase = t.Is3gLevelB() ? 2 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::StartFrame(IMxFrame* frame)
{
    if (!m_Futures.empty()) {
        const ZQAPI_RESULT result = Collect(-1);
        if (ZqFailed(result))
            return result;
    }
    // A frame left before its last line (the stage lost its place in the ring) leaves a task
    // half filled with its lines: they are that frame's, and the ring may have taken them back.
    // Every task starts the new frame empty.
    ResetAll();
    if (frame == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    frame->m_LevelBPhase = m_VidStd.m_FrameProps.Is3gLevelB() ? std::uint32_t(m_LevelBPhase) : 0;
    // The phase is the line parity of link A that the ANC parsers start the frame with (2: odd
    // lines); a frame's data keep the parity of its slot's previous use otherwise.
    if (m_VidStd.m_FrameProps.Is3gLevelB() && frame->m_CommonData != nullptr)
        frame->m_CommonData->m_Anc.m_LevelBOrder = m_LevelBPhase;
    ResetCounters(false);
    m_Frame = frame;
    for (std::vector<Group>* groups : {&m_HancGroups, &m_VancGroups})
        for (Group& g : *groups)
            for (auto& task : g.m_Tasks) {
                task->SetFrame(frame);
                auto& anc = static_cast<PxCnvTaskAnc&>(*task);
                MxDataBufAnc* const* buffers = frame->m_DecData == nullptr ? nullptr
                                               : groups == &m_HancGroups   ? frame->m_DecData->m_Hanc
                                                                           : frame->m_DecData->m_Vanc;
                anc.m_Buffer = buffers == nullptr ? nullptr : buffers[anc.m_Link];
            }
    for (Group* g : {&m_Raw, &m_Video})
        for (auto& task : g->m_Tasks)
            task->SetFrame(frame);
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool active = pass == 0 ? m_HancActive : m_VancActive;
            if (!active)
                continue;
            if (frame->m_CommonData == nullptr || frame->m_DecData == nullptr)
                return ZQAPI_E_INVALID_FRAME;
            MxDataBufAnc* buf = pass == 0 ? frame->m_DecData->m_Hanc[link] : frame->m_DecData->m_Vanc[link];
            if (buf == nullptr)
                return ZQAPI_E_INVALID_BUF;
            MxAncParseContext& state = pass == 0 ? *m_HancStates[std::size_t(link)] : *m_VancStates[std::size_t(link)];
            const ZQAPI_RESULT result = MxAncParseContext::BindToFrame(state, frame->m_CommonData->m_Anc, *buf);
            if (ZqFailed(result))
                return result;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::FeedAnc(std::int32_t kind, const CnvLine& line, const MxSdiSegmentPtr (&segments)[2])
{
    const bool hanc = kind == kHanc;
    std::vector<Group>& groups = hanc ? m_HancGroups : m_VancGroups;
    std::vector<Counter>& counters = hanc ? m_HancCounters : m_VancCounters;
    const bool active = hanc ? m_HancActive : m_VancActive;
    for (std::size_t k = 0; k < line.Groups.size() && k < 2; ++k) {
        const std::int32_t gi = line.Groups[k];
        if (gi < 0 || gi >= std::int32_t(counters.size()))
            return ZQAPI_E_INTERNAL;
        if (!active) {
            counters[std::size_t(gi)].m_Src += 1;
            counters[std::size_t(gi)].m_Dst += 1;
            continue;
        }
        Group& g = groups[std::size_t(gi)];
        if (g.m_Filling == nullptr) {
            if (g.m_Idle.empty()) {
                if (g.m_Running == 0 && !g.m_Ready.empty()) {
                    PxCnvTask* oldest = g.m_Ready.front();
                    g.m_Ready.pop_front();
                    const ZQAPI_RESULT result = Submit(oldest, g);
                    if (ZqFailed(result))
                        return result;
                }
                const ZQAPI_RESULT result = Collect(kind, gi);
                if (ZqFailed(result))
                    return result;
            }
            if (g.m_Idle.empty())
                return ZQAPI_E_INTERNAL;
            g.m_Filling = g.m_Idle.front();
            g.m_Idle.pop_front();
        }
        PxCnvTask& task = *g.m_Filling;
        PxCnvChunk& chunk = task.m_Chunks[std::size_t(task.m_ChunksInUse)];
        chunk.m_Symbols = segments[k].m_Symbols;
        auto& in = chunk.m_Run.inputs[0];
        in.lines[0] = segments[k].m_Data;
        in.numLines = 1;
        chunk.m_Lines[0] = &line;
        ++task.m_ChunksInUse;
        const bool end = hanc ? (line.LastOfField[1] || line.LastOfFrame[1]) : (line.LastVbi[1] || line.LastOfFrame[1]);
        if (end || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) {
            const ZQAPI_RESULT result = StartFilled(g, true);
            if (ZqFailed(result))
                return result;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::FeedLine(std::int32_t i, const MxSdiLineDesc& d, std::int32_t& completed)
{
    completed = m_LinesCompleted;
    if (m_Frame == nullptr)
        return ZQAPI_OK;
    if (i < 1 || i > std::int32_t(m_Lines.size()))
        return ZQAPI_E_INVALID_ARG;
    const CnvLine& l = m_Lines[std::size_t(i - 1)];
    ZQAPI_RESULT result = ZQAPI_OK;
    if (l.IsRaw) {
        PxCnvTask* filling = nullptr;
        if (ZqFailed(result = Filling(m_Raw, kRaw, filling)))
            return result;
        PxCnvTask& task = *filling;
        PxCnvChunk& chunk = task.m_Chunks[std::size_t(task.m_ChunksInUse)];
        chunk.m_Symbols = d.m_Hanc[0].m_Symbols + d.m_Vanc[0].m_Symbols;
        chunk.m_Run.inputs[0].lines[0] = d.m_Hanc[0].m_Data;
        chunk.m_Run.inputs[0].numLines = 1;
        chunk.m_Run.inputs[0].numSymbols = d.m_Hanc[0].m_Symbols;
        chunk.m_Run.inputs[1].lines[0] = d.m_Vanc[0].m_Data;
        chunk.m_Run.inputs[1].numLines = 1;
        chunk.m_Run.inputs[1].numSymbols = d.m_Vanc[0].m_Symbols;
        chunk.m_Lines[0] = &l;
        ++task.m_ChunksInUse;
        if ((l.LastOfField[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) &&
            ZqFailed(result = StartFilled(m_Raw, false)))
            return result;
    } else {
        if (l.HasHanc && ZqFailed(result = FeedAnc(kHanc, l, d.m_Hanc)))
            return result;
        if (l.IsVideo) {
            if (!m_VideoActive) {
                m_VideoCounter.m_Src += 1;
                m_VideoCounter.m_Dst += 1;
            } else {
                PxCnvTask* filling = nullptr;
                if (ZqFailed(result = Filling(m_Video, kVideo, filling)))
                    return result;
                auto& task = static_cast<PxCnvTaskVideo&>(*filling);
                task.AddLine(l, d.m_Active.m_Data, d.m_Active.m_Symbols);
                if ((l.LastVideo[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) &&
                    ZqFailed(result = StartFilled(m_Video, false)))
                    return result;
            }
        } else if (l.IsVbi && ZqFailed(result = FeedAnc(kVanc, l, d.m_Vanc))) {
            return result;
        }
    }
    if ((l.LastOfFrame[0] || l.LastOfField[0]) && ZqFailed(result = Collect(-1)))
        return result;
    // Asked: the count of completed lines is worked out only by a collect that found tasks
    // pending. The lines of a family that is not active are counted here, without a task; with
    // no task pending they would never be given back to the channel, whose ring then fills.
    UpdateCompleted();
    completed = m_LinesCompleted;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::FinishAudio(IMxFrame& frame)
{
    // The audio post-processing the DMA-based engine's action runs, over this context's link
    // decode states (each link's audio groups: control packets, cadence place).
    // Asked here: the cadence phase as the group gives it, also on 3G level B; the DMA engine's
    // post-processing halves it there ((phase - 1) / 2 + 1). Both engines read the same
    // control packets with the same parser into the same public service record, so the one
    // reading is kept for both: a level-B signal gets the same cadence phase from either.
    std::array<const MxAncParseContext*, Dez1_0::MxAncLinkContexts::kMaxLinks> links{};
    const std::size_t n = std::min(links.size(), m_HancStates.size());
    for (std::size_t l = 0; l < n; ++l)
        links[l] = m_HancStates[l].get();
    Dez1_0::MxAudioPostProcess(frame, links.data(), std::int32_t(n));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::FinishHanc(IMxFrame& frame)
{
    ZQAPI_RESULT result = ZQAPI_OK;
    if (!m_HancParsers.empty() && !m_HancStates.empty())
        result = m_HancParsers[0]->PostParse(*m_HancStates[0]);
    if (m_VidStd.m_FrameProps.Is3gLevelB()) {
        // The parity the parser found from link A's identifier is the frame's phase; the next
        // frame begins on the other link.
        if (frame.m_CommonData != nullptr)
            frame.m_LevelBPhase = std::uint32_t(frame.m_CommonData->m_Anc.m_LevelBOrder);
        m_LevelBPhase = frame.m_LevelBPhase == 2 ? 1 : 2;
    }
    return result;
}

}  // namespace Zqapi
