// Planning and running conversion scripts.

#include "Zqapi/pixelconv/PxCnvScript.h"

#include <algorithm>
#include <new>

namespace Zqapi::PixelConversions {

namespace {

using S = PxCnvStep;

// The enumerator's value doubles as a mask: FindConverters ORs several codes together and compares
// the result with a converter's step mask. The step functions below return 0 for "no step needed",
// which Generate leaves out of its list.
constexpr std::uint64_t Code(S s) { return std::uint64_t(s); }

std::uint64_t BitDepthStep(const ZqMxFramePieceProps& src, const ZqMxFramePieceProps& dst)
{
    const int sb = MxPixelFormatBits(src.pixelFormat), db = MxPixelFormatBits(dst.pixelFormat);
    if (sb == db)
        return 0;
    if (sb == 8 && db == 10)
        return Code(S::Widen8To10);
    if (sb == 10 && db == 8)
        return Code(S::Narrow10To8);
    if (sb == 10)
        return Code(S::Widen10To16);
    return Code(S::Narrow16To10);
}

// UYVY is the hub of the families: one step leads into it or out of it. When both sides or neither
// side are UYVY this gives 0, so a conversion between two other families cannot be expressed here;
// Generate lets no such request through.
std::uint64_t FamilyStep(const ZqMxFramePieceProps& src, const ZqMxFramePieceProps& dst)
{
    if (src.IsUyvy() == dst.IsUyvy())
        return 0;
    if (src.IsUyvy()) {
        if (dst.IsRgb())
            return Code(S::UyvyToRgb);
        if (dst.IsV210())
            return Code(S::UyvyToV210);
        if (dst.IsLumaOnly())
            return Code(S::UyvyToY);
        if (dst.IsYuv420P2())
            return Code(S::UyvyToYuv420P2);
        if (dst.IsYuv422P())
            return Code(S::UyvyToYuv422P);
        if (dst.IsYuv422P2())
            return Code(S::UyvyToYuv422P2);
        return Code(S::UyvyToYuyv);
    }
    if (src.IsRgb())
        return Code(S::RgbToUyvy);
    if (src.IsV210())
        return Code(S::V210ToUyvy);
    if (src.IsLumaOnly())
        return Code(S::YToUyvy);
    if (src.IsYuv420P2())
        return Code(S::Yuv420P2ToUyvy);
    if (src.IsYuv422P())
        return Code(S::Yuv422PToUyvy);
    if (src.IsYuv422P2())
        return Code(S::Yuv422P2ToUyvy);
    return Code(S::YuyvToUyvy);
}

// The ratios are truncated, so 1920x1080 to 900x500 also counts as 2 by 2 and gives Scale2.
// Generate's later comparison of the chain's real size (960 wide) with the destination (900) is
// what refuses such a request.
std::uint64_t ScalingStep(const ZqMxFramePieceProps& src, const ZqMxFramePieceProps& dst)
{
    // Keeps the two divisions below from dividing by zero.
    if (dst.numLines <= 0 || dst.width <= 0)
        return 0;
    const std::int32_t h = src.numLines / dst.numLines, w = src.width / dst.width;
    if (h == 4 && w == 4)
        return Code(S::Scale4);
    if (h == 2 && w == 2)
        return Code(S::Scale2);
    return 0;
}

PxCnvKernel KernelOf(const PxCnvChainLink& l)
{
    return FindKernel(*l.converter, PxCnvCpuLevel(l.level));
}

// Converters found for the required steps at the given levels, in finding order; false when a
// step is left that no converter at these levels does.
bool FindConverters(const std::vector<std::int32_t>& levels, std::vector<std::uint64_t> remaining,
                    std::vector<PxCnvChainLink>& found)
{
    const auto& list = PxCnvConverterList();
    // Steps that one level cannot do stay in the list for the next level, so a single chain may
    // mix levels. The list is a copy, and erasing from it does not touch the caller's required
    // steps.
    for (std::int32_t level : levels) {
        while (!remaining.empty()) {
            // Builds the OR of every subset of the remaining steps; each step doubles the list.
            // Steps a and b give 0, a, b, a|b. The size n is read before the inner loop because
            // that loop appends to the same vector.
            std::vector<std::uint64_t> combos = {0};
            for (std::uint64_t x : remaining) {
                const std::size_t n = combos.size();
                for (std::size_t i = 0; i < n; ++i)
                    combos.push_back(combos[i] | x);
            }
            // Read from the back, the sorted list offers the numerically largest mask first, so a
            // converter that does a|b in one pass is tried before one that does only a or b. The
            // order goes by value and not by the number of steps: 8 comes before 1|2|4 = 7.
            std::sort(combos.begin(), combos.end(),
                      [](std::uint64_t a, std::uint64_t b) { return std::int64_t(a) < std::int64_t(b); });
            const PxCnvConverter* pick = nullptr;
            for (auto v = combos.rbegin(); v != combos.rend() && !pick; ++v)
                for (const PxCnvConverter* c : list)
                    if (GetStepMask(*c) == *v && FindKernel(*c, PxCnvCpuLevel(level))) {
                        // For one mask the first converter in list order with a kernel at this
                        // level wins, so the order of the converter list is a preference.
                        pick = c;
                        break;
                    }
            if (!pick)
                break;
            // Holds the picked converter's step bits that are not yet matched to a required step.
            // Clearing them as steps are erased lets one converter account for a repeated step
            // only once.
            std::uint64_t g = GetStepMask(*pick);
            for (auto it = remaining.begin(); it != remaining.end();) {
                if ((*it & g) == *it) {
                    g &= ~*it;
                    // erase already returns the following position, so only the other branch
                    // advances the iterator.
                    it = remaining.erase(it);
                } else {
                    ++it;
                }
            }
            found.push_back({level, pick});
        }
    }
    return remaining.empty();
}

// Puts the found converters in the order the formats chain from the source; false when no found
// converter takes the format reached.
bool OrderChain(std::vector<PxCnvChainLink> found, std::int32_t sourceFormat, std::uint64_t sourceStep,
                std::uint64_t destStep, std::vector<PxCnvChainLink>& chain, std::int32_t& finalFormat)
{
    // The format reached so far. It starts at the source's and moves on with each link, which
    // decides what can be placed next.
    std::int32_t f = sourceFormat;
    while (!found.empty()) {
        std::vector<std::size_t> applicable;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (MapPixelFormat(*found[i].converter, f) != -1)
                applicable.push_back(i);
        if (applicable.empty())
            return false;
        // Three preferences: the converter that does exactly the source step, then one that keeps
        // the format and is not the destination step, then the first applicable one. The source
        // step must come first because later converters may accept the same pixel format and would
        // read lines that are still packed.
        std::size_t pick = applicable.front();
        bool picked = false;
        for (std::size_t i : applicable)
            if (GetStepMask(*found[i].converter) == sourceStep) {
                pick = i;
                picked = true;
                break;
            }
        if (!picked)
            for (std::size_t i : applicable)
                if (MapPixelFormat(*found[i].converter, f) == f && GetStepMask(*found[i].converter) != destStep) {
                    pick = i;
                    break;
                }
        const PxCnvChainLink link = found[pick];
        chain.push_back(link);
        f = MapPixelFormat(*link.converter, f);
        const PxCnvKernel k = KernelOf(link);
        // Removes one entry with the picked kernel and no more. The picked link itself matches, so
        // the list shrinks each round and the loop ends.
        for (auto it = found.begin(); it != found.end(); ++it)
            if (KernelOf(*it) == k) {
                found.erase(it);
                break;
            }
    }
    finalFormat = f;
    return true;
}

bool HasStep(const PxCnvConverter& c, S s)
{
    return std::find(c.steps.begin(), c.steps.end(), s) != c.steps.end();
}

// Runs the calls of a full node, depth first into each node it fills. A node that fills more than
// once a cycle continues with the call after the last one it ran, so each call runs once.
void Drain(PxCnvNode& n, std::vector<const PxCnvCall*>& schedule)
{
    while (n.nextCall < n.calls.size()) {
        const PxCnvCall& call = n.calls[n.nextCall];
        const PxCnvConverter& c = *call.link.converter;
        // Too few lines have arrived for the next call. It waits until a later call has filled
        // this node again.
        if (n.available < c.linesIn)
            break;
        n.available -= c.linesIn;
        // The call is listed before the descent into its destination, so in the schedule a
        // buffer's writer comes before its reader.
        schedule.push_back(&call);
        ++n.nextCall;
        PxCnvNode& d = *call.destination;
        d.available += c.linesOut;
        // A full buffer has to be read before its slots wrap round and are written again. For a
        // 2-to-1 converter followed by one taking 2 lines, the schedule is first, first, second.
        // The last node has no calls, so the descent ends there.
        if (d.available >= d.capacity)
            Drain(d, schedule);
    }
}

}  // namespace

// ---- PxCnvScriptGen ----

PxCnvScriptGen::PxCnvScriptGen() { DetectCpuFeatures(m_Cpu); }

// Turns the request into a list of steps, finds and orders converters for them, lays out one node
// per position between converters, works out the calls of one cycle and hands their schedule to
// the script. The script is touched only by the final Build, so an earlier refusal leaves its
// previous content as it was.
ZQAPI_RESULT PxCnvScriptGen::Generate(const PxCnvRequest& request, PxCnvScript& script)
{
    if (request.source.pixelFormat != MX_PXFMT_UYVY10 && request.destination.pixelFormat != MX_PXFMT_UYVY10)
        return ZQAPI_E_INVALID_FORMAT;
    m_Source = request.source;
    m_Destination = request.destination;

    std::uint64_t srcStep = request.sourceStep, dstStep = request.destStep;
    if (srcStep != 0 && srcStep != Code(S::Q2siToFull) && srcStep != Code(S::Unpack) && srcStep != Code(S::UnpackV210))
        return ZQAPI_E_NOT_SUPPORTED;
    if (dstStep != 0 && dstStep != Code(S::FullToQ2si) && dstStep != Code(S::Pack) && dstStep != Code(S::PackV210))
        return ZQAPI_E_NOT_SUPPORTED;
    // The generic step is replaced by the V210 one before the search, because converters are
    // matched by exact mask.
    if (srcStep == Code(S::Unpack) && m_Source.IsV210())
        srcStep = Code(S::UnpackV210);
    if (dstStep == Code(S::Pack) && m_Destination.IsV210())
        dstStep = Code(S::PackV210);
    m_SourceStep = srcStep;
    m_DestStep = dstStep;

    std::vector<std::uint64_t> required;
    auto add = [&](std::uint64_t s) {
        if (s != 0)
            required.push_back(s);
    };
    add(srcStep);
    // Both branches place scaling on the UYVY10 side of the conversion. This list says only which
    // steps are needed; OrderChain settles the order in which they run.
    if (m_Destination.pixelFormat == MX_PXFMT_UYVY10) {
        add(BitDepthStep(m_Source, m_Destination));
        add(FamilyStep(m_Source, m_Destination));
        add(ScalingStep(m_Source, m_Destination));
    } else {
        add(ScalingStep(m_Source, m_Destination));
        add(FamilyStep(m_Source, m_Destination));
        add(BitDepthStep(m_Source, m_Destination));
    }
    add(dstStep);
    // Two equal UYVY10 pictures need no step, yet a script needs at least one call, so a copy
    // stands in.
    if (required.empty() && m_Source.SameFormatAs(m_Destination) && m_Source.pixelFormat == MX_PXFMT_UYVY10)
        required.push_back(Code(S::Copy));
    if (required.empty())
        return ZQAPI_E_INTERNAL;

    // Candidate chains start at each level the processor has and fall back to the later ones.
    std::vector<std::int32_t> levels;
    if (m_Cpu.m_HasAvx2)
        levels.push_back(std::int32_t(PxCnvCpuLevel::Avx2));
    if (m_Cpu.m_HasSse41)
        levels.push_back(std::int32_t(PxCnvCpuLevel::Sse41));
    if (m_Cpu.m_HasSsse3)
        levels.push_back(std::int32_t(PxCnvCpuLevel::Ssse3));
    // These two levels are added whatever the processor has, so the list is not empty and the
    // first round of the loop below can use every level there is to use.
    levels.push_back(std::int32_t(PxCnvCpuLevel::Plain));
    levels.push_back(std::int32_t(PxCnvCpuLevel::Reference));

    std::vector<PxCnvChainLink> chain;
    std::int32_t chainFormat = -1;
    bool kept = false;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        std::vector<PxCnvChainLink> found, ordered;
        std::int32_t f = -1;
        const bool covered = FindConverters({levels.begin() + std::ptrdiff_t(k), levels.end()}, required, found);
        // A step that no converter does could be dropped and the rest planned, but the lines would
        // then come out without it (packed lines read as unpacked, a picture left at full size where
        // half was asked), a wrong picture reported as converted: the request is refused instead,
        // also when that step was the only one (dropping it would leave nothing, an internal failure).
        if (!covered && k == 0)
            return ZQAPI_E_NOT_SUPPORTED;
        // A failure for a later start level is no refusal: that start only lacks the faster levels
        // before it, and a chain from an earlier start may already be kept.
        if (!covered || found.empty() || !OrderChain(found, m_Source.pixelFormat, srcStep, dstStep, ordered, f))
            continue;
        const bool fast = levels[k] != std::int32_t(PxCnvCpuLevel::Plain) &&
                          levels[k] != std::int32_t(PxCnvCpuLevel::Reference);
        // The first chain that can be ordered is kept, and a later one replaces it only when it is
        // shorter and starts at a vector level. A chain of 2 starting at Sse41 beats a chain of 3
        // starting at Avx2, but a chain of 1 starting at Plain does not.
        if (!kept || (fast && ordered.size() < chain.size())) {
            chain = std::move(ordered);
            chainFormat = f;
            kept = true;
        }
    }
    if (!kept)
        return ZQAPI_E_NOT_SUPPORTED;
    // The planning alone would not look at the format the chain ends in: a destination of no layout
    // family (the Quad formats) would be planned as YUYV and its buffer written in a layout it does
    // not have. A chain that does not end in the destination's format is refused.
    if (chainFormat != m_Destination.pixelFormat)
        return ZQAPI_E_NOT_SUPPORTED;

    // Node specs and nodes: one per chain position plus the source.
    std::vector<PxCnvNode> nodes(chain.size() + 1);
    // Build tells nodes apart by kind: 0 is the caller's source, 1 a buffer inside the script, 2
    // the caller's destination. Calls and next pointers hold addresses of these elements, so the
    // vector must not be resized from here on.
    nodes[0].kind = 0;
    nodes[0].index = 0;
    nodes[0].piece.Init(m_Source.pixelFormat, m_Source.width, 1, -1);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const PxCnvChainLink& link = chain[i];
        const PxCnvConverter& c = *link.converter;
        PxCnvNode& last = nodes[i];
        last.outLink = link;
        // A buffer must hold what one call writes into it as well as what one call reads from it,
        // so it takes the larger of the two.
        last.capacity = std::max(c.linesIn, last.inLink.converter ? last.inLink.converter->linesOut : 1);
        // When a cycle brings this node fewer lines than the converter takes, the cycle grows for
        // this node and the ones before it. With 1 source line to start, a 2-to-1 converter makes
        // the nodes 2, 1; a following 2-to-2 converter makes them 4, 2, 2.
        if (last.linesPerCycle < c.linesIn)
            for (std::size_t j = 0; j <= i; ++j)
                nodes[j].linesPerCycle *= c.linesIn;
        PxCnvNode& n = nodes[i + 1];
        n.kind = i + 1 == chain.size() ? 2 : 1;
        n.index = std::int32_t(i + 1);
        n.inLink = link;
        const std::int32_t width =
            HasStep(c, S::Scale2) ? last.piece.width / 2 : HasStep(c, S::Scale4) ? last.piece.width / 4 : last.piece.width;
        // The piece is one line high because only its line layout (symbols per line, planes,
        // divisors) is used for the nodes.
        n.piece.Init(MapPixelFormat(c, last.piece.pixelFormat), width, 1, -1);
        n.linesPerCycle = c.linesOut * last.linesPerCycle / c.linesIn;
        // Final for the last node; for an inner node the next round replaces it with the larger of
        // write and read size.
        n.capacity = c.linesOut;
        last.next = &n;
    }
    // The destination must be the picture the chain makes of the source. The plan is made from the
    // source and the size ratio alone, but the kernels write lines of the chain's width, and a
    // cycle's lines in proportion to the source's: a narrower or shorter destination would be
    // written past its lines and its end, so a destination of another size is refused.
    const std::int64_t chainLines =
        std::int64_t(m_Source.numLines) * nodes.back().linesPerCycle / std::max(nodes.front().linesPerCycle, 1);
    // In the 4, 2, 2 example a source of 1080 lines gives 1080 * 2 / 4 = 540, and the destination
    // must have just that many.
    if (nodes.back().piece.width != m_Destination.width || chainLines != m_Destination.numLines)
        return ZQAPI_E_NOT_SUPPORTED;
    std::size_t totalCalls = 0;
    std::int32_t sourceSlots = 0, destSlots = 0;
    for (std::size_t a = 0; a + 1 < nodes.size(); ++a) {
        const PxCnvConverter& c = *nodes[a].outLink.converter;
        std::int32_t sum = 0, total = 0;
        // Slots wrap at the node's capacity. In the 4, 2, 2 example the first converter gets two
        // calls, both reading from source slot 0 and writing destination slots 0 and 1, which
        // together fill the buffer for the second converter's one call.
        do {
            PxCnvCall call;
            call.link = nodes[a].outLink;
            call.source = &nodes[a];
            call.sourceSlot = sum % nodes[a].capacity;
            call.destination = &nodes[a + 1];
            call.destSlot = total % nodes[a + 1].capacity;
            call.sourceNodeIndex = std::int32_t(a);
            nodes[a].calls.push_back(call);
            sum += c.linesIn;
            total += c.linesOut;
            // Every call on the source gets its own set of line slots, although its sourceSlot
            // wraps to the start. Build numbers the slots in the same way, so both counts must
            // change together.
            if (a == 0)
                sourceSlots += nodes[0].capacity;
            if (a + 2 == nodes.size())
                destSlots += nodes[a + 1].capacity;
        } while (sum < nodes[a].linesPerCycle);
        totalCalls += nodes[a].calls.size();
    }
    // Build fills the slot tables without checking the index; this test is what keeps it within
    // them.
    if (sourceSlots > PxCnvScript::kMaxLineSlots || destSlots > PxCnvScript::kMaxLineSlots)
        return ZQAPI_E_NOT_SUPPORTED;

    std::vector<const PxCnvCall*> schedule;
    // The source counts as holding a whole cycle from the start, so draining it drives the rest of
    // the chain.
    nodes[0].available = nodes[0].linesPerCycle;
    Drain(nodes[0], schedule);
    if (schedule.empty())
        return ZQAPI_E_INTERNAL;
    if (schedule.size() != totalCalls)
        return ZQAPI_E_NOT_SUPPORTED;  // some line of the cycle would stay unwritten
    // The schedule points into the local nodes, so Build has to take over what it needs before
    // this returns and must keep no pointer to a node or call.
    return script.Build(schedule, m_Source, m_Destination);
}

// ---- PxCnvScript ----

PxCnvScript::~PxCnvScript() { PxCnvScript::Clear(); }

// Moves up to the next multiple of 16: a base ending 5 past one moves by 11, an aligned one by 0.
// The shift is at most 15 bytes, which the 16 spare bytes added in Build cover.
std::uint8_t* PxCnvScript::NodeBuffer::Aligned(int p) noexcept
{
    const auto base = reinterpret_cast<std::uintptr_t>(memory[p].data());
    return memory[p].data() + ((16 - base % 16) % 16);
}

PxCnvScript::Info PxCnvScript::Describe() const
{
    Info info;
    info.sourceProps = m_SourceProps;
    info.destProps = m_DestProps;
    info.numSourceLines = m_NumSourceLines;
    info.sourceDivisors.assign(m_SourcePlaneDivisor, m_SourcePlaneDivisor + m_NumSourcePlanes);
    info.numDestLines = m_NumDestLines;
    info.destDivisors.assign(m_DestPlaneDivisor, m_DestPlaneDivisor + m_NumDestPlanes);
    info.unitProduct = m_UnitProduct;
    return info;
}

// Calls that read from the same node share one state: each gets what the previous one returned.
// The states outlive the run, so the next cycle continues from them unless ResetStates is called
// in between.
void PxCnvScript::Run() noexcept
{
    for (Step& s : m_Steps) {
        const std::int32_t k = s.sourceNodeIndex;
        s.args.state = m_States[std::size_t(k)];
        m_States[std::size_t(k)] = s.kernel(&s.args);
    }
}

PxCnvScript::RunReport PxCnvScript::Execute(const PxCnvKernelArgs& lineSet) noexcept
{
    // The caller's lines are bound plane by plane for the script's own planes, not for as many as
    // the caller gives: slots beyond the script's planes do not exist (binding them would write
    // through null pointers), and a caller that gives fewer planes than the script reads would
    // leave slots unbound; that caller gets {0, 0}.
    if (m_Steps.empty() || lineSet.numInputs < m_NumSourcePlanes || lineSet.numOutputs < m_NumDestPlanes)
        return {};
    for (std::int32_t p = 0; p < m_NumSourcePlanes; ++p) {
        const std::int32_t need = m_NumSourceLines / m_SourcePlaneDivisor[p];
        if (lineSet.inputs[p].numLines < need)
            return {};
        for (std::int32_t j = 0; j < m_NumSourceLines; ++j)
            *m_SourceLineSlots[p][j] = lineSet.inputs[p].lines[j * need / m_NumSourceLines];
    }
    for (std::int32_t p = 0; p < m_NumDestPlanes; ++p) {
        const std::int32_t need = m_NumDestLines / m_DestPlaneDivisor[p];
        if (lineSet.outputs[p].numLines < need)
            return {};
        for (std::int32_t j = 0; j < m_NumDestLines; ++j)
            *m_DestLineSlots[p][j] = lineSet.outputs[p].lines[j * need / m_NumDestLines];
    }
    // Kernels run only after both sides are fully bound, so a refusal above writes nothing to the
    // destination.
    Run();
    return {m_NumSourceLines, m_NumDestLines};
}

// The line slots point into the steps' arguments and would dangle once the steps are gone, so both
// are reset together. Zero line counts also mark the script as empty for PxCnvConvertFrame.
void PxCnvScript::Clear() noexcept
{
    m_Steps.clear();
    m_NodeBuffers.clear();
    m_NumSourceLines = m_NumDestLines = 0;
    for (auto& plane : m_SourceLineSlots)
        for (auto& slot : plane)
            slot = nullptr;
    for (auto& plane : m_DestLineSlots)
        for (auto& slot : plane)
            slot = nullptr;
}

// Makes one step per scheduled call, in schedule order, with the arguments bound once: inner
// buffers get their final line pointers here, while source and destination lines stay null and are
// reached through the slot tables on each Execute.
ZQAPI_RESULT PxCnvScript::Build(const std::vector<const PxCnvCall*>& calls, const ZqMxFramePieceProps& sourceProps,
                                const ZqMxFramePieceProps& destProps)
{
    Clear();
    try {
        std::int32_t numBuffers = 0;
        // Inner nodes are numbered from 1, since 0 is the source, so the highest index is also the
        // number of buffers and node i uses buffer i - 1.
        for (const PxCnvCall* c : calls)
            if (c->destination->kind == 1)
                numBuffers = std::max(numBuffers, c->destination->index);
        m_NodeBuffers.resize(std::size_t(numBuffers));
        // Sized once and not grown afterwards: the slot tables keep addresses inside these
        // elements, and a reallocation would leave them pointing at freed memory.
        m_Steps.resize(calls.size());
    } catch (const std::bad_alloc&) {
        Clear();
        return ZQAPI_E_OUT_OF_MEM;
    }
    m_UnitProduct = 1;
    // Planes that do not exist and divisors below 1 become 1, so the divisions by them below are
    // valid.
    auto divisors = [](const PxCnvNode& n, std::int32_t out[3]) {
        for (int p = 0; p < 3; ++p)
            out[p] = p < n.piece.numPlanes ? std::max(1, n.piece.planes[p].Divisor()) : 1;
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const PxCnvCall& call = *calls[i];
        const PxCnvConverter& c = *call.link.converter;
        Step& step = m_Steps[i];
        InitColourCoefficients(step.args);
        step.kernel = KernelOf(call.link);
        step.converter = &c;
        step.level = call.link.level;
        step.sourceSlot = call.sourceSlot;
        step.destSlot = call.destSlot;
        step.sourceNodeIndex = call.sourceNodeIndex;
        const PxCnvNode& src = *call.source;
        const PxCnvNode& dst = *call.destination;
        std::int32_t sdiv[3], ddiv[3];
        divisors(src, sdiv);
        divisors(dst, ddiv);

        if (src.kind == 0) {
            step.args.numInputs = m_NumSourcePlanes = src.piece.numPlanes;
            for (int p = 0; p < src.piece.numPlanes; ++p) {
                m_SourcePlaneDivisor[p] = sdiv[p];
                PxCnvPlaneArgs& pa = step.args.inputs[p];
                pa.numSymbols = src.piece.planes[p].symbolsPerLine;
                pa.numLines = src.capacity;
                for (std::int32_t j = 0; j < src.capacity; ++j) {
                    pa.lines[j] = nullptr;
                    // Slots are numbered through the whole cycle: with capacity 2, the first call
                    // on the source owns slots 0 and 1 and the second owns 2 and 3.
                    m_SourceLineSlots[p][m_NumSourceLines + j] = &pa.lines[j];
                }
            }
            m_NumSourceLines += src.capacity;
        } else {
            // The schedule lists a buffer's writer before its reader, so the planes of this buffer
            // have been laid out by an earlier round of the loop.
            NodeBuffer& b = m_NodeBuffers[std::size_t(src.index - 1)];
            step.args.numInputs = b.numPlanes;
            for (int p = 0; p < b.numPlanes; ++p) {
                PxCnvPlaneArgs& pa = step.args.inputs[p];
                for (std::int32_t j = 0; j < c.linesIn; ++j)
                    pa.lines[j] = b.planes[p].lines[(j + call.sourceSlot) / sdiv[p]];
                pa.numLines = c.linesIn / sdiv[p];
                pa.numSymbols = b.planes[p].numSymbols;
            }
        }

        if (dst.kind == 2) {
            step.args.numOutputs = m_NumDestPlanes = dst.piece.numPlanes;
            for (int p = 0; p < dst.piece.numPlanes; ++p) {
                m_DestPlaneDivisor[p] = ddiv[p];
                PxCnvPlaneArgs& pa = step.args.outputs[p];
                pa.numSymbols = dst.piece.planes[p].symbolsPerLine;
                pa.numLines = dst.capacity;
                for (std::int32_t j = 0; j < dst.capacity; ++j) {
                    pa.lines[j] = nullptr;
                    m_DestLineSlots[p][m_NumDestLines + j] = &pa.lines[j];
                }
            }
            m_NumDestLines += dst.capacity;
        } else {
            NodeBuffer& b = m_NodeBuffers[std::size_t(dst.index - 1)];
            // No planes yet means that this is the first call to fill the buffer. Later calls on
            // the same node reuse the memory and pick their own slots in it.
            if (b.numPlanes == 0) {
                try {
                    for (int p = 0; p < dst.piece.numPlanes; ++p) {
                        const std::int64_t size = dst.piece.planes[p].PaddedLineBytes(16);
                        const std::int32_t lines = std::max(1, dst.capacity / ddiv[p]);
                        // The 16 extra bytes leave room for Aligned to shift the block. Line sizes
                        // are padded to 16 as well, so each line starts on an aligned address.
                        b.memory[p].assign(std::size_t(size * lines + 16), 0);
                        std::uint8_t* block = b.Aligned(p);
                        for (std::int32_t k = 0; k < lines && k < 8; ++k)
                            b.planes[p].lines[k] = block + k * size;
                        b.planes[p].numSymbols = dst.piece.planes[p].symbolsPerLine;
                        b.planes[p].numLines = lines;
                    }
                } catch (const std::bad_alloc&) {
                    Clear();
                    return ZQAPI_E_OUT_OF_MEM;
                }
                b.numPlanes = dst.piece.numPlanes;
            }
            step.args.numOutputs = b.numPlanes;
            for (int p = 0; p < b.numPlanes; ++p) {
                PxCnvPlaneArgs& pa = step.args.outputs[p];
                for (std::int32_t j = 0; j < c.linesOut; ++j)
                    pa.lines[j] = b.planes[p].lines[(j + call.destSlot) / ddiv[p]];
                pa.numLines = c.linesOut / ddiv[p];
                pa.numSymbols = b.planes[p].numSymbols;
            }
        }
        m_UnitProduct *= std::int32_t(c.unitMultiplier);
    }
    // One state per node that is read from: the inner buffers plus the source, which matches the
    // range of sourceNodeIndex.
    m_States.assign(m_NodeBuffers.size() + 1, 0);
    m_SourceProps = sourceProps;
    m_DestProps = destProps;
    return ZQAPI_OK;
}

void PxCnvScript::ResetStates() noexcept { std::fill(m_States.begin(), m_States.end(), 0); }

// Sets the state that the first converter's next call receives. Without a built script there is no
// state and the call does nothing. ResetStates would overwrite the value, so it has to come
// earlier.
void PxCnvScript::SetFirstState(std::int32_t value) noexcept
{
    if (!m_States.empty())
        m_States.front() = value;
}

// Belongs to the converter that writes the destination. In a chain of one converter this is the
// same element that SetFirstState sets.
void PxCnvScript::SetLastState(std::int32_t value) noexcept
{
    if (!m_States.empty())
        m_States.back() = value;
}

// ---- Whole frames ----

bool PxCnvConvertFrameDirect(const ZqMxFramePieceProps& sourceProps, const ZqMxFramePieceProps& destProps,
                             const std::uint8_t* source, std::uint8_t* destination)
{
    const PxCnvKernel kernel = PxCnvSelectedDirectKernel(sourceProps.pixelFormat, destProps.pixelFormat);
    // A direct kernel converts line for line, so sizes must agree, pixels must come in pairs and
    // the output must be a single plane. On false nothing has been written, and the caller can
    // still use another route.
    if (!kernel || sourceProps.width != destProps.width || sourceProps.numLines != destProps.numLines ||
        sourceProps.width % 2 != 0 || destProps.numPlanes != 1)
        return false;
    std::int64_t planeStart[3] = {0, 0, 0};
    // Planes lie one after another without a gap, each starting where the previous one's lines
    // end.
    for (int p = 1; p < sourceProps.numPlanes; ++p)
        planeStart[p] = planeStart[p - 1] + sourceProps.planes[p - 1].lineBytes * sourceProps.planes[p - 1].numLines;
    PxCnvKernelArgs a;
    a.numInputs = sourceProps.numPlanes;
    a.numOutputs = 1;
    for (int p = 0; p < sourceProps.numPlanes; ++p) {
        a.inputs[p].numLines = 1;
        a.inputs[p].numSymbols = sourceProps.planes[p].symbolsPerLine;
    }
    a.outputs[0].numLines = 1;
    a.outputs[0].numSymbols = destProps.planes[0].symbolsPerLine;
    // Plane p's line advances every divisor[p] frame lines: the per-line work is counting, with
    // no division or lookup between kernel calls.
    std::int32_t divisor[3] = {1, 1, 1}, countdown[3] = {1, 1, 1};
    std::int64_t lineBytes[3] = {0, 0, 0};
    for (int p = 0; p < sourceProps.numPlanes; ++p) {
        divisor[p] = countdown[p] = std::max(sourceProps.planes[p].Divisor(), 1);
        lineBytes[p] = sourceProps.planes[p].lineBytes;
        a.inputs[p].lines[0] = const_cast<std::uint8_t*>(source) + planeStart[p];
    }
    const std::int64_t destLineBytes = destProps.planes[0].lineBytes;
    a.outputs[0].lines[0] = destination;
    for (std::int32_t line = 0; line < sourceProps.numLines; ++line) {
        kernel(&a);
        a.outputs[0].lines[0] += destLineBytes;
        for (int p = 0; p < sourceProps.numPlanes; ++p)
            if (--countdown[p] == 0) {
                countdown[p] = divisor[p];
                a.inputs[p].lines[0] += lineBytes[p];
            }
    }
    return true;
}

// Runs the script cycle by cycle over a whole frame whose planes lie back to back. A false return
// can come after some cycles have been converted, so the destination may then be partly written.
bool PxCnvConvertFrame(PxCnvScript& script, const std::uint8_t* source, std::uint8_t* destination)
{
    const PxCnvScript::Info info = script.Describe();
    if (info.numSourceLines <= 0 || info.numDestLines <= 0)
        return false;
    struct Side {
        const ZqMxFramePieceProps* piece;
        std::uint8_t* base;
        std::int64_t planeStart[3];
    };
    auto side = [](const ZqMxFramePieceProps& piece, std::uint8_t* base) {
        Side s{&piece, base, {0, 0, 0}};
        std::int64_t at = 0;
        for (int p = 0; p < piece.numPlanes; ++p) {
            s.planeStart[p] = at;
            at += piece.planes[p].lineBytes * piece.planes[p].numLines;
        }
        return s;
    };
    const Side in = side(info.sourceProps, const_cast<std::uint8_t*>(source));
    const Side out = side(info.destProps, destination);
    // Lines of a cycle past a piece's last line: a source line repeats the last one, a
    // destination line goes to a scratch line that is dropped.
    std::vector<std::uint8_t> scratch;
    // Fills the line pointers for one cycle starting at frame line y. The scratch vector is
    // captured by reference because it is sized only when a short cycle comes up.
    auto bind = [&scratch](const Side& s, bool output, std::int32_t y, std::int32_t count, PxCnvPlaneArgs* planes,
                           std::int64_t& numPlanes) {
        numPlanes = s.piece->numPlanes;
        for (int p = 0; p < s.piece->numPlanes; ++p) {
            const ZqMxPlaneProps& pp = s.piece->planes[p];
            const std::int32_t div = std::max(1, pp.Divisor());
            planes[p].numLines = count / div;
            planes[p].numSymbols = pp.symbolsPerLine;
            for (std::int32_t k = 0; k < count / div && k < PxCnvScript::kMaxLineSlots; ++k) {
                // For y 4, divisor 2 and a cycle of 4 lines, the plane lines bound are 2 and 3.
                const std::int32_t line = y / div + k;
                if (line < pp.numLines)
                    planes[p].lines[k] = s.base + s.planeStart[p] + std::int64_t(line) * pp.lineBytes;
                else if (output)
                    planes[p].lines[k] = scratch.data();
                else
                    planes[p].lines[k] = s.base + s.planeStart[p] + std::int64_t(pp.numLines - 1) * pp.lineBytes;
            }
        }
    };
    std::int32_t ySrc = 0, yDst = 0;
    const std::int32_t srcLines = info.sourceProps.numLines, dstLines = info.destProps.numLines;
    const std::int32_t nSrc = info.numSourceLines, nDst = info.numDestLines;
    script.ResetStates();
    // Goes on while either side has lines left, so a side that runs out before the other is
    // noticed by the proportion test instead of ending the loop as a success.
    while (ySrc < srcLines || yDst < dstLines) {
        const std::int32_t leftSrc = srcLines - ySrc, leftDst = dstLines - yDst;
        const bool whole = leftSrc >= nSrc && leftDst >= nDst;
        // A last, shorter cycle only where the lines left are in the cycle's own proportion: the
        // odd last line of a 4:2:0 piece, whose chroma line serves that line alone, is converted
        // as a pair of itself.
        if (!whole) {
            // Cross-multiplied to compare the ratios without rounding. With a cycle of 4 source
            // and 2 destination lines, 2 and 1 left pass (2 * 2 == 1 * 4), while 3 and 1 left fail
            // (6 against 4).
            if (leftSrc <= 0 || leftDst <= 0 || std::int64_t(leftSrc) * nDst != std::int64_t(leftDst) * nSrc)
                return false;
            std::int64_t widest = 0;
            for (int p = 0; p < info.destProps.numPlanes; ++p)
                widest = std::max(widest, info.destProps.planes[p].PaddedLineBytes(16));
            // Must come before bind, which stores the vector's data pointer; resizing afterwards
            // could move it. Dropped lines all share this one line, sized for the widest plane.
            scratch.assign(std::size_t(widest), 0);
        }
        PxCnvKernelArgs lines;
        bind(in, false, ySrc, nSrc, lines.inputs, lines.numInputs);
        bind(out, true, yDst, nDst, lines.outputs, lines.numOutputs);
        const PxCnvScript::RunReport r = script.Execute(lines);
        if (r.sourceLines == 0)
            return false;
        // A short cycle runs in full but counts only the lines that were left, so both positions
        // land exactly on the frame's ends: 5 lines in cycles of 2 go 2, 4, 5.
        ySrc += whole ? r.sourceLines : leftSrc;
        yDst += whole ? r.destLines : leftDst;
        // Each cycle starts from zero states, so nothing a kernel returned carries over from one
        // cycle to the next.
        script.ResetStates();
    }
    return true;
}

}  // namespace Zqapi::PixelConversions
