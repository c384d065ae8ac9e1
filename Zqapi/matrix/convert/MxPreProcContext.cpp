#include "Zqapi/matrix/convert/MxPreProcContext.h"

#include "Zqapi/matrix/actions/MxAncActions.h"

#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"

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
using PixelConversions::PxCnvScriptGen;

namespace {

constexpr std::int32_t kTaskCapacity = 256;

bool Failed(const PxCnvRunReport& r)
{
    return r.sourceLines < 0;
}

void Add(MxPreProcContext::Counter& c, const PxCnvRunReport& r)
{
    c.m_Src += r.sourceLines;
    c.m_Dst += r.destLines;
}

// The smaller by source lines, the first on ties.
MxPreProcContext::Counter Smaller(const MxPreProcContext::Counter& a, const MxPreProcContext::Counter& b)
{
    return b.m_Src < a.m_Src ? b : a;
}

MxPreProcContext::Counter Progress(const std::vector<MxPreProcContext::Counter>& c)
{
    if (c.size() == 4) {
        const MxPreProcContext::Counter m = Smaller(Smaller(c[0], c[1]), Smaller(c[2], c[3]));
        return {2 * m.m_Src, 2 * m.m_Dst};
    }
    return c.empty() ? MxPreProcContext::Counter{} : c[0];
}

}  // namespace

MxPreProcContext::~MxPreProcContext()
{
    StopAll();
}

void MxPreProcContext::BuildLineTable(const ZqMxRowConfig& row)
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
        const bool rawVbi = row.m_AncEnable && row.m_Anc.m_Mode == 0 && row.m_RawVbi.m_Enable &&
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
        const bool aux = row.m_AncEnable && !raw;
        const bool firstActive = i == coded.GetFirstVideoLine(1) || i == coded.GetFirstVideoLine(2);
        const bool afterFirst = i - 1 == coded.GetFirstVideoLine(1) || i - 1 == coded.GetFirstVideoLine(2);
        l.IsWss = aux && (row.m_Anc.m_Enable || row.m_Wss.m_Enable) && code == 89 && firstActive;
        l.IsLine21 = aux && (row.m_Anc.m_Enable || row.m_Line21.m_Enable) && code == 88 && afterFirst;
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
    m_HancActive = (row.m_AudioEnable || row.m_AncEnable) && !raw && lineCount > 0;
    m_VancActive = row.m_AncEnable && !raw && vbiCount > 0;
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

ZQAPI_RESULT MxPreProcContext::BuildAncTasks(std::int32_t kind, std::vector<Group>& groups, std::int32_t perLink)
{
    const MxFramePropsSdi& t = m_VidStd.m_FrameProps;
    const bool hanc = kind == kHanc;
    ZqMxFramePieceProps source(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    ZqMxFramePieceProps dest(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    const std::int32_t width = (hanc ? t.GetNumHancSyms(true) : t.GetNumVideoSyms()) / 2;
    const std::int32_t lines = hanc ? t.GetNumLinesChecked() : t.GetNumVbiLines(3);
    source.Init(MX_PXFMT_UYVY10, width, lines, -1);
    dest.Init(t.IsSd() ? MX_PXFMT_UYVY16 : MX_PXFMT_YUV422P2_16, width, lines, -1);
    groups.clear();
    groups.resize(std::size_t(m_NumLinks));
    PxCnvScriptGen generator;
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        Group& g = groups[std::size_t(link)];
        MxAncParser* parser = hanc ? m_HancParsers[std::size_t(link)].get() : m_VancParsers[std::size_t(link)].get();
        MxAncParseContext* state = hanc ? m_HancStates[std::size_t(link)].get() : m_VancStates[std::size_t(link)].get();
        for (std::int32_t k = 0; k < perLink; ++k) {
            auto script = std::make_unique<PxCnvScript>();
            PxCnvRequest request;
            request.source = source;
            request.destination = dest;
            ZQAPI_RESULT result = generator.Generate(request, *script);
            if (ZqFailed(result))
                return result;
            auto task = std::make_unique<PxCnvTaskAnc>(kind, std::move(script), link, parser, state, nullptr);
            result = task->Init(kTaskCapacity, false);
            if (ZqFailed(result))
                return result;
            g.m_Idle.push_back(task.get());
            g.m_Tasks.push_back(std::move(task));
        }
    }
    return ZQAPI_OK;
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
    BuildLineTable(row);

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
    m_HancGroups.clear();
    m_VancGroups.clear();
    m_Raw.Clear();
    m_Video.Clear();
    const bool raw = row.m_RawEnable;
    if (!raw) {
        const ZQAPI_RESULT result = BuildAncTasks(kHanc, m_HancGroups, 8);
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
        const ZQAPI_RESULT result = BuildAncTasks(kVanc, m_VancGroups, 4);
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
        PxCnvScriptGen generator;
        for (int k = 0; k < 8; ++k) {
            auto script = std::make_unique<PxCnvScript>();
            ZQAPI_RESULT result = generator.Generate(request, *script);
            if (ZqFailed(result))
                return result;
            std::unique_ptr<PxCnvTaskVideo> task;
            if (row.m_VideoZeroCopy)
                task = std::make_unique<PxCnvTaskVideo_ZeroCopy>(std::move(script));
            else
                task = std::make_unique<PxCnvTaskVideo>(std::move(script));
            result = task->Init(kTaskCapacity, m_Remap);
            if (ZqFailed(result))
                return result;
            m_Video.m_Idle.push_back(task.get());
            m_Video.m_Tasks.push_back(std::move(task));
        }
    }
    m_Pool = pool;
    m_Frame = nullptr;
    m_LinesCompleted = 0;
    m_HancCounters.assign(std::size_t(m_NumLinks), Counter{});
    m_VancCounters.assign(std::size_t(m_NumLinks), Counter{});
    m_VideoCounter = {};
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
    m_LinesCompleted = 0;
    std::fill(m_HancCounters.begin(), m_HancCounters.end(), Counter{});
    std::fill(m_VancCounters.begin(), m_VancCounters.end(), Counter{});
    m_VideoCounter = {};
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
        if (m_Raw.m_Filling == nullptr) {
            if (m_Raw.m_Idle.empty() && ZqFailed(result = Collect(kRaw)))
                return result;
            if (m_Raw.m_Idle.empty())
                return ZQAPI_E_INTERNAL;
            m_Raw.m_Filling = m_Raw.m_Idle.front();
            m_Raw.m_Idle.pop_front();
        }
        PxCnvTask& task = *m_Raw.m_Filling;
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
        if (l.LastOfField[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) {
            task.m_Sequence = m_Raw.m_Sequence++;
            m_Raw.m_Filling = nullptr;
            if (ZqFailed(result = Submit(&task, m_Raw)))
                return result;
        }
    } else {
        if (l.HasHanc && ZqFailed(result = FeedAnc(kHanc, l, d.m_Hanc)))
            return result;
        if (l.IsVideo) {
            if (!m_VideoActive) {
                m_VideoCounter.m_Src += 1;
                m_VideoCounter.m_Dst += 1;
            } else {
                if (m_Video.m_Filling == nullptr) {
                    if (m_Video.m_Idle.empty() && ZqFailed(result = Collect(kVideo)))
                        return result;
                    if (m_Video.m_Idle.empty())
                        return ZQAPI_E_INTERNAL;
                    m_Video.m_Filling = m_Video.m_Idle.front();
                    m_Video.m_Idle.pop_front();
                }
                auto& task = static_cast<PxCnvTaskVideo&>(*m_Video.m_Filling);
                task.AddLine(l, d.m_Active.m_Data, d.m_Active.m_Symbols);
                if (l.LastVideo[0] || l.LastOfFrame[0] || task.m_ChunksInUse >= std::int64_t(task.m_Chunks.size())) {
                    task.m_Sequence = m_Video.m_Sequence++;
                    m_Video.m_Filling = nullptr;
                    if (ZqFailed(result = Submit(&task, m_Video)))
                        return result;
                }
            }
        } else if (l.IsVbi && ZqFailed(result = FeedAnc(kVanc, l, d.m_Vanc))) {
            return result;
        }
    }
    if ((l.LastOfFrame[0] || l.LastOfField[0]) && ZqFailed(result = Collect(-1)))
        return result;
    UpdateCompleted();
    completed = m_LinesCompleted;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcContext::Collect(std::int32_t kind, std::int32_t group)
{
    ZQAPI_RESULT failure = ZQAPI_OK;
    while (!m_Futures.empty()) {
        PxCnvTaskResult done{{}, nullptr};
        const ZQAPI_RESULT taken = MxThreadPool::TakeResult(m_Futures.front(), done);
        m_Futures.pop_front();
        if (ZqFailed(taken) || done.second == nullptr) {
            failure = ZQAPI_E_INTERNAL;
            continue;
        }
        auto* task = static_cast<PxCnvTask*>(done.second);
        PxCnvRunReport report = done.first;
        if (Failed(report)) {
            failure = ZQAPI_E_INTERNAL;
            report = {};
        }
        // Raw VBI lines the task filled are marked here, on the stage thread, before it is reset.
        MxPreProcTasks::MarkRawVbiFilled(*task);
        task->Reset();
        std::int32_t link = 0;
        Group* g = nullptr;
        switch (task->m_Kind) {
        case kHanc:
        case kVanc: {
            link = static_cast<PxCnvTaskAnc*>(task)->m_Link;
            auto& groups = task->m_Kind == kHanc ? m_HancGroups : m_VancGroups;
            auto& counters = task->m_Kind == kHanc ? m_HancCounters : m_VancCounters;
            g = &groups[std::size_t(link)];
            Add(counters[std::size_t(link)], report);
            break;
        }
        case kRaw:
            g = &m_Raw;
            Add(m_VancCounters[0], report);
            m_HancCounters[0] = m_VancCounters[0];
            break;
        default:
            g = &m_Video;
            Add(m_VideoCounter, report);
            break;
        }
        g->m_Idle.push_back(task);
        --g->m_Running;
        if (!g->m_Ready.empty()) {
            PxCnvTask* next = g->m_Ready.front();
            g->m_Ready.pop_front();
            const ZQAPI_RESULT result = Submit(next, *g);
            if (ZqFailed(result) && !ZqFailed(failure))
                failure = result;
        }
        // A HANC or VANC collect waits for a task of its own group.
        if (kind >= 0 && task->m_Kind == kind && (group < 0 || link == group))
            break;
    }
    UpdateCompleted();
    return failure;
}

void MxPreProcContext::UpdateCompleted()
{
    const Counter h = Progress(m_HancCounters);
    const Counter v = Progress(m_VancCounters);
    const Counter s{v.m_Src + m_VideoCounter.m_Src, v.m_Dst + m_VideoCounter.m_Dst};
    m_LinesCompleted = h.m_Src < s.m_Src ? h.m_Src : s.m_Src;
}

void MxPreProcContext::ResetAll()
{
    for (std::vector<Group>* groups : {&m_HancGroups, &m_VancGroups})
        for (Group& g : *groups)
            g.ResetTasks();
    m_Raw.ResetTasks();
    m_Video.ResetTasks();
}

ZQAPI_RESULT MxPreProcContext::FinishAudio(IMxFrame& frame)
{
    // The audio post-processing the DMA-based engine's action runs, over this context's link
    // decode states (each link's audio groups: control packets, cadence place).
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

ZQAPI_RESULT MxPreProcContext::StopAll()
{
    const ZQAPI_RESULT result = Collect(-1);
    ResetAll();
    m_Frame = nullptr;
    return result;
}

}  // namespace Zqapi
