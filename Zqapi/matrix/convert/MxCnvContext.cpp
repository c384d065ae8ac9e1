/*
 * Works out what each coded SDI line holds and which task groups it goes to, creates the HANC,
 * VANC and video conversion tasks, and moves tasks through their queues. A task goes from its
 * group's idle queue to filling, then to submission, directly or by way of the ready queue, and
 * Collect brings it back to idle once its future is taken. Collect also adds up the lines of each
 * run, from which UpdateCompleted derives the progress of the frame. BuildLineTable has to run
 * before BuildVideoTasks, which hands the m_Remap set there to every video task.
 */
#include "Zqapi/matrix/convert/MxCnvContext.h"

#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"

#include <algorithm>

namespace Zqapi {

using MxPreProcTasks::kHanc;
using MxPreProcTasks::kRaw;
using MxPreProcTasks::kVanc;
using PixelConversions::PxCnvRequest;
using PixelConversions::PxCnvScript;
using PixelConversions::PxCnvScriptGen;

namespace {

// ---- Counts ----
// The input side counts the lines taken and made, and compares by the lines taken; the output
// side counts the lines made.

void Add(MxCnvCounter& c, const PxCnvRunReport& r)
{
    // The Add, LinesOf, Twice and Sum overloads let the template below work with either counter
    // type; another counter type would need its own set of them.
    c.m_Src += r.sourceLines;
    c.m_Dst += r.destLines;
}

void Add(std::int32_t& c, const PxCnvRunReport& r)
{
    c += r.destLines;
}

std::int32_t LinesOf(const MxCnvCounter& c)
{
    return c.m_Src;
}

std::int32_t LinesOf(std::int32_t c)
{
    return c;
}

MxCnvCounter Twice(const MxCnvCounter& c)
{
    return {2 * c.m_Src, 2 * c.m_Dst};
}

std::int32_t Twice(std::int32_t c)
{
    return 2 * c;
}

MxCnvCounter Sum(const MxCnvCounter& a, const MxCnvCounter& b)
{
    return {a.m_Src + b.m_Src, a.m_Dst + b.m_Dst};
}

std::int32_t Sum(std::int32_t a, std::int32_t b)
{
    return a + b;
}

// The smaller, the first on ties.
template <class Counter>
Counter Smaller(const Counter& a, const Counter& b)
{
    return LinesOf(b) < LinesOf(a) ? b : a;
}

// One entry: that entry; four (four links): twice the smallest, since each coded line goes to
// two of the four groups.
template <class Counter>
Counter Progress(const std::vector<Counter>& c)
{
    // Counts of 10, 12, 8 and 9 give 16: the slowest link decides how far all four have come.
    if (c.size() == 4)
        return Twice(Smaller(Smaller(c[0], c[1]), Smaller(c[2], c[3])));
    return c.empty() ? Counter{} : c[0];
}

}  // namespace

// ---- Line table ----

template <class Counter, class AncTask>
typename MxCnvContext<Counter, AncTask>::LineCounts MxCnvContext<Counter, AncTask>::BuildLineTable(
    const ZqMxRowConfig& row, const LineRules& rules)
{
    const MxCodedFramePropsSdi coded(m_VidStd);
    const MxFramePropsSdi& link = m_VidStd.m_FrameProps;
    const std::int32_t n = coded.GetNumLinesChecked();
    // Coded lines per line of a link, at least 1; the inner max avoids a division by zero when the
    // link has no lines.
    const std::int32_t r = std::max(n / std::max(link.GetNumLinesChecked(), 1), 1);
    const bool is4k = m_VidStd.Is4k();
    const bool raw = row.m_RawEnable;
    const std::int32_t code = m_VidStd.IsValid() ? m_VidStd.m_VidStd.m_VidStd : -1;
    m_Lines.assign(std::size_t(std::max(n, 0)), CnvLine{});
    LineCounts count;
    std::int32_t fieldCount[2] = {0, 0};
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
        // The count is still that of the lines before this one, so indexes start at 0, and the r
        // coded lines of one source line share an index. VbiIndex works the same way, while
        // VideoIndex below counts every coded line.
        l.LineIndex = count.m_Lines / r;
        ++count.m_Lines;
        const bool rawVbi = rules.m_RawVbi && std::find(row.m_RawVbiLines.begin(), row.m_RawVbiLines.end(),
                                                        l.SourceLine) != row.m_RawVbiLines.end();
        if (!raw && coded.IsVbiLine(i)) {
            l.IsVbi = 1;
            l.VbiIndex = count.m_Vbi / r;
            ++count.m_Vbi;
            // A VBI line followed by one that is not VBI ends its run, so each run of VBI lines
            // gets its own last mark.
            if (!coded.IsVbiLine(i + 1))
                l.LastVbi[0] = l.LastVbi[1] = 1;
            l.IsRawVbi = rawVbi;
        }
        if (!raw && coded.IsVideoLine(i)) {
            const int f = field == 2 ? 1 : 0;
            l.IsVideo = 1;
            l.VideoIndex = count.m_Video++;
            l.VideoIndexInField = fieldCount[f]++;
            const int record = i <= coded.GetLastLine(1) ? 1 : 2;
            if (i == coded.GetLastVideoLine(record))
                l.LastVideo[0] = l.LastVideo[1] = 1;
            l.IsRawVbi = rawVbi;
        }
        const bool firstActive = i == coded.GetFirstVideoLine(1) || i == coded.GetFirstVideoLine(2);
        const bool afterFirst = i - 1 == coded.GetFirstVideoLine(1) || i - 1 == coded.GetFirstVideoLine(2);
        l.IsWss = rules.m_Wss && code == 89 && firstActive;
        l.IsLine21 = rules.m_Line21 && code == 88 && afterFirst;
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
    m_VideoActive = row.m_VideoEnable && !raw && count.m_Video > 0;
    m_Remap = row.m_VideoEnable && !raw && m_VidStd.Is4kLinkStd1();
    if (m_Remap) {
        // This needs a second pass, because the new index depends on the final number of video
        // lines. Even indexes fill the first half and odd ones the second: with 2160 video lines,
        // 0, 1, 2 and 3 become 0, 1080, 1 and 1081.
        for (CnvLine& l : m_Lines) {
            if (!l.IsVideo)
                continue;
            const std::int32_t b = l.VideoIndex;
            const bool odd = b % 2 == 1;
            l.VideoIndex = b / 2 + (odd ? count.m_Video / 2 : 0);
            l.VideoIndexInField = l.VideoIndexInField / 2 + (odd ? count.m_Video / 2 : 0);
        }
    }
    return count;
}

// ---- Building ----

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::BuildAncTasks(std::int32_t kind, std::vector<Group>& groups,
                                                           std::int32_t perLink, std::int32_t sourceFormat,
                                                           std::int32_t destFormat, std::int32_t capacity)
{
    const MxFramePropsSdi& t = m_VidStd.m_FrameProps;
    const bool hanc = kind == kHanc;
    ZqMxFramePieceProps source(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    ZqMxFramePieceProps dest(hanc ? MX_PIECE_HANC : MX_PIECE_VANC);
    const std::int32_t width = (hanc ? t.GetNumHancSyms(true) : t.GetNumVideoSyms()) / 2;
    // HANC exists on every line of the link, VANC only on its VBI lines, so the two kinds differ
    // in height as well as in width.
    const std::int32_t lines = hanc ? t.GetNumLinesChecked() : t.GetNumVbiLines(3);
    source.Init(sourceFormat, width, lines, -1);
    dest.Init(destFormat, width, lines, -1);
    groups.clear();
    // Each link has its own group. Clearing first drops the tasks of an earlier build instead of
    // adding to them.
    groups.resize(std::size_t(m_NumLinks));
    PxCnvScriptGen generator;
    for (std::int32_t link = 0; link < m_NumLinks; ++link) {
        Group& g = groups[std::size_t(link)];
        for (std::int32_t k = 0; k < perLink; ++k) {
            // Each task owns a script of its own, though all are generated from the same request.
            auto script = std::make_unique<PxCnvScript>();
            PxCnvRequest request;
            request.source = source;
            request.destination = dest;
            ZQAPI_RESULT result = generator.Generate(request, *script);
            if (ZqFailed(result))
                return result;
            std::unique_ptr<AncTask> task = MakeAncTask(kind, std::move(script), link);
            result = task->Init(capacity, false);
            if (ZqFailed(result))
                return result;
            // m_Tasks owns the task and m_Idle only points at it; the pointer stays valid when the
            // vector grows, since the task itself lives on the heap.
            g.m_Idle.push_back(task.get());
            g.m_Tasks.push_back(std::move(task));
        }
    }
    return ZQAPI_OK;
}

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::BuildVideoTasks(const PxCnvRequest& request, bool zeroCopy,
                                                             std::int32_t capacity)
{
    PxCnvScriptGen generator;
    // The tasks are added to what m_Video already holds, so a rebuild calls for ClearTasks first.
    for (int k = 0; k < 8; ++k) {
        auto script = std::make_unique<PxCnvScript>();
        ZQAPI_RESULT result = generator.Generate(request, *script);
        if (ZqFailed(result))
            return result;
        std::unique_ptr<Task> task = MakeVideoTask(std::move(script), zeroCopy);
        result = task->Init(capacity, m_Remap);
        if (ZqFailed(result))
            return result;
        m_Video.m_Idle.push_back(task.get());
        m_Video.m_Tasks.push_back(std::move(task));
    }
    return ZQAPI_OK;
}

template <class Counter, class AncTask>
void MxCnvContext<Counter, AncTask>::ClearTasks()
{
    m_HancGroups.clear();
    m_VancGroups.clear();
    m_Raw.Clear();
    m_Video.Clear();
}

template <class Counter, class AncTask>
void MxCnvContext<Counter, AncTask>::ResetCounters(bool perLink)
{
    m_LinesCompleted = 0;
    // Per link, the counters are also resized to the number of links; otherwise they keep their
    // size and only go back to zero.
    if (perLink) {
        m_HancCounters.assign(std::size_t(m_NumLinks), Counter{});
        m_VancCounters.assign(std::size_t(m_NumLinks), Counter{});
    } else {
        std::fill(m_HancCounters.begin(), m_HancCounters.end(), Counter{});
        std::fill(m_VancCounters.begin(), m_VancCounters.end(), Counter{});
    }
    m_VideoCounter = Counter{};
}

// ---- Tasks ----

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::Filling(Group& g, std::int32_t kind, Task*& task)
{
    // A task that is already being filled is handed out again on every call, until StartFilled
    // takes it out of this place.
    if (g.m_Filling == nullptr) {
        if (g.m_Idle.empty()) {
            const ZQAPI_RESULT result = Collect(kind);
            if (ZqFailed(result))
                return result;
        }
        if (g.m_Idle.empty())
            return ZQAPI_E_INTERNAL;
        g.m_Filling = g.m_Idle.front();
        g.m_Idle.pop_front();
    }
    task = g.m_Filling;
    return ZQAPI_OK;
}

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::StartFilled(Group& g, bool inTurn)
{
    Task* task = g.m_Filling;
    // Numbers follow the order in which tasks were filled, also for a task that now has to wait.
    // The group must have a filling task when this is called.
    task->m_Sequence = g.m_Sequence++;
    g.m_Filling = nullptr;
    // Started in turn, a task waits while another of its group is running; Collect submits it when
    // that one comes back.
    if (inTurn && g.m_Running != 0) {
        g.m_Ready.push_back(task);
        return ZQAPI_OK;
    }
    return Submit(task, g);
}

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::Collect(std::int32_t kind, std::int32_t group)
{
    ZQAPI_RESULT failure = ZQAPI_OK;
    while (!m_Futures.empty()) {
        PxCnvTaskResult done{{}, nullptr};
        const ZQAPI_RESULT taken = MxThreadPool::TakeResult(m_Futures.front(), done);
        m_Futures.pop_front();
        if (ZqFailed(taken) || done.second == nullptr) {
            // The task is lost with its future; ResetAll gives every task back to its queue.
            failure = ZQAPI_E_INTERNAL;
            // This skips the group's bookkeeping, so m_Running goes on counting the lost task and
            // AllIdle stays false until the reset.
            continue;
        }
        auto* task = static_cast<Task*>(done.second);
        PxCnvRunReport report = done.first;
        // A negative line count marks a failed run. The report is emptied so that it cannot pull
        // the counters back, and the task still returns to its idle queue.
        if (report.sourceLines < 0) {
            failure = ZQAPI_E_INTERNAL;
            report = {};
        }
        // Returned gets the task before Reset changes it. The switch below reads m_Kind and m_Link
        // after Reset, so Reset has to leave those two alone.
        Returned(*task);
        task->Reset();
        std::int32_t link = 0;
        Group* g = nullptr;
        switch (task->m_Kind) {
        case kHanc:
        case kVanc: {
            // The cast holds only because tasks of these two kinds are AncTask objects; m_Kind is
            // the sole evidence of the type.
            link = static_cast<AncTask*>(task)->m_Link;
            auto& groups = task->m_Kind == kHanc ? m_HancGroups : m_VancGroups;
            auto& counters = task->m_Kind == kHanc ? m_HancCounters : m_VancCounters;
            g = &groups[std::size_t(link)];
            Add(counters[std::size_t(link)], report);
            break;
        }
        case kRaw:
            g = &m_Raw;
            // Raw tasks have no separate HANC run, so their count is entered on both sides;
            // otherwise the minimum in UpdateCompleted would stay at 0.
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
        // The returned task has made room, so the group's oldest waiting task goes next. A failed
        // submission does not replace an earlier failure, and collecting goes on.
        if (!g->m_Ready.empty()) {
            Task* next = g->m_Ready.front();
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

template <class Counter, class AncTask>
void MxCnvContext<Counter, AncTask>::UpdateCompleted()
{
    const Counter h = Progress(m_HancCounters);
    // VBI and video lines together are set against the HANC lines, and the side that lags decides.
    // On one link, 600 HANC, 45 VANC and 500 video lines give min(600, 545) = 545.
    const Counter s = Sum(Progress(m_VancCounters), m_VideoCounter);
    m_LinesCompleted = std::min(LinesOf(h), LinesOf(s));
}

template <class Counter, class AncTask>
bool MxCnvContext<Counter, AncTask>::AllIdle() const
{
    const auto idle = [](const Group& g) {
        // Comparing the two sizes also catches a task that is in no queue at all, such as one lost
        // in Collect.
        return g.m_Filling == nullptr && g.m_Ready.empty() && g.m_Running == 0 && g.m_Idle.size() == g.m_Tasks.size();
    };
    return std::all_of(m_HancGroups.begin(), m_HancGroups.end(), idle) &&
           std::all_of(m_VancGroups.begin(), m_VancGroups.end(), idle) && idle(m_Raw) && idle(m_Video);
}

template <class Counter, class AncTask>
void MxCnvContext<Counter, AncTask>::ResetAll()
{
    for (std::vector<Group>* groups : {&m_HancGroups, &m_VancGroups})
        for (Group& g : *groups)
            g.ResetTasks();
    m_Raw.ResetTasks();
    m_Video.ResetTasks();
}

template <class Counter, class AncTask>
ZQAPI_RESULT MxCnvContext<Counter, AncTask>::StopAll()
{
    // With kind -1 the loop never breaks early, so every future is taken before the tasks are
    // reset and the frame is let go. The reset happens after a failure too, and the failure is
    // still returned.
    const ZQAPI_RESULT result = Collect(-1);
    ResetAll();
    m_Frame = nullptr;
    return result;
}

// The input context's and the output context's.
template class MxCnvContext<MxCnvCounter, MxPreProcTasks::PxCnvTaskAnc>;
// The member templates are defined in this source file, so any further pair of counter and task
// type needs its own explicit instantiation here, or it will not link.
template class MxCnvContext<std::int32_t, MxPostProcTasks::PxCnvTaskAnc>;

}  // namespace Zqapi
