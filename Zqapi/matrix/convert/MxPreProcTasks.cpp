/*
 * Carries out the conversion of received SDI lines by worker tasks: a task gathers lines into
 * chunks, and Run takes each chunk through PrepareChunk, RunChunk and FinishChunk. Preparing finds
 * the destination rows, running executes the script, and finishing uses the converted or received
 * words, for example to parse ancillary data or decode WSS. The raw task replaces Run altogether,
 * and the zero-copy task hands over the received pointer instead of converting. Init or InitRaw
 * must come before lines are added, SetFrame before Run, and Reset before the chunks are filled
 * again.
 */
#include "Zqapi/matrix/convert/MxPreProcTasks.h"

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/sdi/MxAncParser.h"

#include <algorithm>

namespace Zqapi {

using PixelConversions::PxCnvScript;

PxCnvScriptTask::PxCnvScriptTask(std::unique_ptr<PxCnvScript> script) : m_Script(std::move(script))
{
    // The raw task passes no script and sets its line counts itself. A task that has neither is
    // turned down by Init, which needs at least one line per run on both sides.
    if (m_Script == nullptr)
        return;
    const PxCnvScript::Info info = m_Script->Describe();
    m_SrcProps = info.sourceProps;
    m_DstProps = info.destProps;
    m_SrcLinesPerRun = info.numSourceLines;
    m_SrcPlaneDivisors = info.sourceDivisors;
    m_DstLinesPerRun = info.numDestLines;
    m_DstPlaneDivisors = info.destDivisors;
    m_LineMultiple = info.unitProduct;
}

namespace MxPreProcTasks {

namespace {

// Takes the padding out of a script's report, so that lines invented to fill a run are not counted
// as received or delivered. With 4 source lines per run and 3 real ones, the pad count is 1 and 4
// becomes 3.
PxCnvRunReport operator-(PxCnvRunReport a, const PxCnvChunk& chunk)
{
    a.sourceLines -= chunk.m_SrcPadCount;
    a.destLines -= chunk.m_DstPadCount;
    return a;
}

// A plane without an entry, or with one of 0 or less, counts as 1. PrepareChunk steps its line
// loop by this value, and a step of 0 would never end.
std::int32_t Divisor(const std::vector<std::int32_t>& divisors, std::size_t plane)
{
    return plane < divisors.size() && divisors[plane] > 0 ? divisors[plane] : 1;
}

}  // namespace

PxCnvTask::PxCnvTask(std::int32_t kind, std::unique_ptr<PxCnvScript> script, bool destinationChunks)
    : PxCnvScriptTask(std::move(script)), m_Kind(kind), m_DestinationChunks(destinationChunks)
{
}

// Sizes the chunks for `capacity` lines, counted on the destination side when m_DestinationChunks
// is set and on the source side otherwise. It may be called again: chunks, pad lines and the raw
// VBI list are rebuilt.
ZQAPI_RESULT PxCnvTask::Init(std::int32_t capacity, bool paired)
{
    if (m_SrcLinesPerRun < 1 || m_DstLinesPerRun < 1)
        return ZQAPI_E_INTERNAL;
    const std::int32_t srcPlanes = std::clamp(m_SrcProps.numPlanes, 0, 3);
    const std::int32_t dstPlanes = std::clamp(m_DstProps.numPlanes, 0, 3);
    // A run's lines go through eight line slots a plane.
    if (m_SrcLinesPerRun > 8 || m_DstLinesPerRun > 8)
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t linesPerRun = m_DestinationChunks ? m_DstLinesPerRun : m_SrcLinesPerRun;
    // The capacity is cut to whole multiples of the script's unit. For 45 lines, 2 lines per run
    // and a multiple of 4, 45 % 8 = 5 lines are dropped, which leaves 40 lines or 20 chunks.
    if (m_LineMultiple >= 2)
        capacity -= capacity % (m_LineMultiple * linesPerRun);
    m_Paired = paired;
    m_Chunks.assign(std::size_t(std::max(capacity / linesPerRun, 0)), PxCnvChunk{});
    for (PxCnvChunk& chunk : m_Chunks) {
        chunk.m_Lines.assign(std::size_t(linesPerRun), nullptr);
        chunk.m_Run.numInputs = srcPlanes;
        chunk.m_Run.numOutputs = dstPlanes;
        for (std::int32_t p = 0; p < srcPlanes; ++p)
            chunk.m_Run.inputs[p].numSymbols = m_SrcProps.planes[p].symbolsPerLine;
        for (std::int32_t p = 0; p < dstPlanes; ++p)
            chunk.m_Run.outputs[p].numSymbols = m_DstProps.planes[p].symbolsPerLine;
    }
    // One scratch line per destination plane takes the output that has no place in the frame. Pad
    // lines of the same plane share it, so its content means nothing.
    m_PadLines.clear();
    for (std::int32_t p = 0; p < dstPlanes; ++p)
        m_PadLines.emplace_back(std::size_t(std::max<std::int64_t>(m_DstProps.planes[p].lineBytes, 1)) + 64, 0);
    m_ChunksInUse = 0;
    m_RawVbiFilled.clear();
    // Room for one entry per line slot is taken here, because NoteRawVbiFilled drops an entry
    // rather than grow the list on a worker.
    m_RawVbiFilled.reserve(m_Chunks.size() * std::size_t(linesPerRun));
    // Called last, since a subclass may size its own tables from the properties and line counts
    // settled above.
    Setup();
    return ZQAPI_OK;
}

// Empties the chunks for refilling but keeps their symbol counts and storage. Clearing
// m_RawVbiFilled leaves its capacity in place, which NoteRawVbiFilled depends on.
void PxCnvTask::Reset()
{
    for (PxCnvChunk& chunk : m_Chunks) {
        for (auto& plane : chunk.m_Run.inputs)
            plane.numLines = 0;
        for (auto& plane : chunk.m_Run.outputs)
            plane.numLines = 0;
        chunk.m_SrcPadCount = 0;
        chunk.m_DstPadCount = 0;
        std::fill(chunk.m_Lines.begin(), chunk.m_Lines.end(), nullptr);
    }
    m_ChunksInUse = 0;
    m_RawVbiFilled.clear();
}

void PxCnvTask::NoteRawVbiFilled(std::int32_t entry)
{
    // Within the reserved room: a worker allocates nothing.
    if (entry >= 0 && m_RawVbiFilled.size() < m_RawVbiFilled.capacity())
        m_RawVbiFilled.push_back(std::uint32_t(entry));
}

std::int32_t FindRawVbiEntry(const IMxFrame* frame, std::int32_t line)
{
    const MxCommonData* common = frame == nullptr ? nullptr : frame->m_CommonData;
    if (common == nullptr)
        return -1;
    const auto& map = common->m_RawVbiMap;
    const auto it = std::lower_bound(map.begin(), map.end(), line,
                                     [](const auto& entry, std::int32_t l) { return entry.first < l; });
    if (it == map.end() || it->first != line)
        return -1;
    return std::int32_t(it - map.begin());
}

// Run just collects entry positions in the task; the frame's flags are set here. It must therefore
// be called after Run, and before Reset clears the list or SetFrame puts another frame in place.
void MarkRawVbiFilled(const PxCnvTask& task)
{
    MxCommonData* common = task.m_Frame == nullptr ? nullptr : task.m_Frame->m_CommonData;
    if (common == nullptr)
        return;
    for (std::uint32_t entry : task.m_RawVbiFilled)
        if (entry < common->m_RawVbiPresent.size())
            common->m_RawVbiPresent[entry] = true;
}

// The script's states are reset with the frame, so nothing carried from run to run reaches from
// one frame into the next. The frame is held as a plain pointer and has to outlive the task's use
// of it.
void PxCnvTask::SetFrame(IMxFrame* frame)
{
    m_Frame = frame;
    if (m_Script != nullptr)
        m_Script->ResetStates();
}

PxCnvTaskResult PxCnvTask::Run()
{
    PxCnvRunReport sum;
    // A paired video task advances its count by two, so a last line can push it past the end: with
    // 5 chunks, 4 in use and the last line in the fifth, the count becomes 6. The limit keeps the
    // loop inside the vector.
    const std::int64_t n = std::min<std::int64_t>(m_ChunksInUse, std::int64_t(m_Chunks.size()));
    for (std::int64_t i = 0; i < n; ++i) {
        PxCnvChunk& chunk = m_Chunks[std::size_t(i)];
        // The three steps stay together for one chunk. The video tasks keep the destination
        // addresses in a table belonging to the task, which the next PrepareChunk overwrites.
        PrepareChunk(chunk);
        const PxCnvRunReport r = RunChunk(chunk);
        FinishChunk(chunk);
        sum.sourceLines += r.sourceLines;
        sum.destLines += r.destLines;
    }
    return {sum, this};
}

PxCnvRunReport PxCnvTask::RunChunk(PxCnvChunk& chunk)
{
    if (m_Script == nullptr)
        return {};
    const PxCnvRunReport r = m_Script->Execute(chunk.m_Run);
    // A run that converted nothing is returned untouched; subtracting the pad counts from zero
    // would make the sums negative.
    if (r.sourceLines == 0 && r.destLines == 0)
        return r;
    return r - chunk;
}

// ---- HANC and VANC ----

PxCnvTaskAnc::PxCnvTaskAnc(std::int32_t kind, std::unique_ptr<PxCnvScript> script, std::int32_t link,
                           MxAncParser* parser, MxAncParseContext* decodeState, MxDataBufAnc* buffer)
    : PxCnvTask(kind, std::move(script)), m_Link(link), m_Parser(parser), m_DecodeState(decodeState), m_Buffer(buffer)
{
}

// Points the outputs at the line's row in the ANC buffer. The row comes from VbiIndex for VANC and
// from LineIndex otherwise, and a negative index means the line has no row.
void PxCnvTaskAnc::PrepareChunk(PxCnvChunk& chunk)
{
    auto& out = chunk.m_Run.outputs;
    const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
    const std::int32_t index = line == nullptr ? -1 : (m_Kind == kVanc ? line->VbiIndex : line->LineIndex);
    // Chunks are used again, so addresses left from an earlier run are cleared before any early
    // return.
    for (int p = 0; p < 2; ++p) {
        out[p].numLines = 0;
        out[p].lines[0] = nullptr;
    }
    if (m_Buffer == nullptr || index < 0)
        return;
    const std::int64_t planes = std::min<std::int64_t>(chunk.m_Run.numOutputs, 2);
    for (std::int64_t p = 0; p < planes; ++p) {
        const MxAncBufPlane& plane = m_Buffer->m_Planes[p];
        // Rows are 16-bit words, hence two bytes a symbol. Row 3 of 1000 symbols starts at byte
        // 6000 and needs a plane of at least 8000 bytes.
        const std::int64_t offset = std::int64_t(index) * out[p].numSymbols * 2;
        // A row outside the buffer gets no destination: the run then converts nothing.
        if (plane.m_Data == nullptr || offset + std::int64_t(out[p].numSymbols) * 2 > plane.m_Size)
            return;
        out[p].lines[0] = plane.m_Data + offset;
    }
    // The line counts are set once both planes have passed the check. If the second plane fails,
    // the first one also stays at 0, and FinishChunk takes that as the sign that there is nothing
    // to parse.
    for (std::int64_t p = 0; p < planes; ++p)
        out[p].numLines = 1;
}

void PxCnvTaskAnc::FinishChunk(PxCnvChunk& chunk)
{
    const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
    auto& out = chunk.m_Run.outputs;
    if (line == nullptr || m_Parser == nullptr || m_DecodeState == nullptr || out[0].numLines == 0)
        return;
    // The parser works on the converted words in the buffer, not on the received line, and learns
    // the line number from the decode state, so this has to be set before ParseLine.
    m_DecodeState->m_Line = line->SourceLine;
    auto* plane0 = reinterpret_cast<std::uint16_t*>(out[0].lines[0]);
    if (chunk.m_Run.numOutputs >= 2 && out[1].numLines > 0) {
        // Two planes: the second one's line goes first.
        m_LastParse = m_Parser->ParseLine(*m_DecodeState, reinterpret_cast<std::uint16_t*>(out[1].lines[0]), plane0,
                                          chunk.m_Symbols);
    } else {
        m_LastParse = m_Parser->ParseLine(*m_DecodeState, plane0, nullptr, chunk.m_Symbols);
    }
    // The row of a raw VBI line is the entry's data: the words are there once converted.
    if (m_Kind == kVanc && line->IsRawVbi)
        NoteRawVbiFilled(FindRawVbiEntry(m_Frame, line->SourceLine));
}

// ---- Raw ----

PxCnvTaskRaw::PxCnvTaskRaw(std::int32_t symbolFormat, bool isSd)
    : PxCnvTask(kRaw, nullptr),
      m_Width(symbolFormat == 0 ? RawSdiWidth::Bits8 : symbolFormat == 1 ? RawSdiWidth::Bits10 : RawSdiWidth::Bits16),
      m_BitsPerSymbol(symbolFormat == 0 ? 8 : symbolFormat == 1 ? 10 : 16),
      m_IsSd(isSd)
{
    // With no script to describe a run, one received line makes one raw line.
    m_SrcLinesPerRun = 1;
    m_DstLinesPerRun = 1;
}

// Stands in for Init, which reads plane layouts from a script's properties. A chunk is one line
// with two inputs, blanking and active part, written one after the other into a single output.
void PxCnvTaskRaw::InitRaw(std::int32_t capacity, std::int32_t blankingSymbols, std::int32_t activeSymbols)
{
    m_Chunks.assign(std::size_t(std::max(capacity, 0)), PxCnvChunk{});
    for (PxCnvChunk& chunk : m_Chunks) {
        chunk.m_Lines.assign(1, nullptr);
        chunk.m_Run.numInputs = 2;
        chunk.m_Run.inputs[0].numSymbols = blankingSymbols;
        chunk.m_Run.inputs[1].numSymbols = activeSymbols;
        chunk.m_Run.numOutputs = 1;
        chunk.m_Run.outputs[0].numSymbols = blankingSymbols + activeSymbols;
    }
    m_ChunksInUse = 0;
}

PxCnvTaskResult PxCnvTaskRaw::Run()
{
    std::int32_t n = 0;
    const MxRawSdiBufDesc* raw = m_Frame == nullptr ? nullptr : &m_Frame->m_Raw;
    const std::int64_t chunks = std::min<std::int64_t>(m_ChunksInUse, std::int64_t(m_Chunks.size()));
    for (std::int64_t i = 0; i < chunks; ++i) {
        PxCnvChunk& chunk = m_Chunks[std::size_t(i)];
        const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
        if (raw == nullptr || raw->m_Data == nullptr || line == nullptr)
            continue;
        const std::int64_t row = line->SourceLine - raw->m_StartLine;
        // Raw rows are packed with no gap between them, so a row can begin inside a byte. At 10
        // bits and 2750 symbols, row 1 starts at bit 27500, that is byte 3437 and bit 4; `end` is
        // the row's end rounded up to whole bytes.
        const std::int64_t bit = std::int64_t(m_BitsPerSymbol) * row * chunk.m_Symbols;
        const std::int64_t end = (bit + std::int64_t(m_BitsPerSymbol) * chunk.m_Symbols + 7) / 8;
        // Only lines inside the raw buffer are written.
        if (row < 0 || row >= raw->m_NumLines || end > raw->m_Size)
            continue;
        PxCnvPlaneArgs out;
        out.numLines = 1;
        out.lines[0] = raw->m_Data + bit / 8;
        out.numSymbols = chunk.m_Symbols;
        chunk.m_Run.outputs[0] = out;
        RawLineToSdi(m_Width, int(bit % 8), chunk.m_Run.inputs, out);
        ++n;
    }
    // Skipped lines are missing from both counts, so the report tells how many lines were really
    // written.
    return {{n, n}, this};
}

// ---- Video ----

PxCnvTaskVideo::PxCnvTaskVideo(std::unique_ptr<PxCnvScript> script) : PxCnvTask(kVideo, std::move(script)) {}

void PxCnvTaskVideo::Setup()
{
    m_DstLineAddrs.assign(std::size_t(std::max(m_DstLinesPerRun, 0)), MxLineSegments{});
}

// Stores the pointers to the line and its data without copying, so both must stay valid until Run
// is done. True means that a chunk was filled or closed, or that the line found no room and was
// not taken.
bool PxCnvTaskVideo::AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols)
{
    // Paired lines fill two neighbouring chunks side by side: those with PairEnd go to the second
    // one. The count moves by two when the second is full, so 0 becomes 2 and the next pair starts
    // at chunk 2.
    const std::int64_t s = m_Paired && line.PairEnd ? 1 : 0;
    const std::int64_t at = m_ChunksInUse + s;
    if (at >= std::int64_t(m_Chunks.size()))
        return true;  // no room: the context submits the task
    PxCnvChunk& chunk = m_Chunks[std::size_t(at)];
    auto& in = chunk.m_Run.inputs[0];
    if (in.numLines >= m_SrcLinesPerRun)
        return true;
    chunk.m_Symbols = symbols;
    chunk.m_Lines[std::size_t(in.numLines)] = &line;
    in.lines[in.numLines++] = data;
    const bool full = in.numLines == m_SrcLinesPerRun;
    // The last line closes a chunk even if it is partly filled; PrepareChunk makes up the missing
    // source lines.
    const bool last = line.LastVideo[0] || line.LastOfFrame[0];
    const std::int64_t step = m_Paired ? 2 : 1;
    if (!m_Paired) {
        if (full || last) {
            m_ChunksInUse += step;
            return true;
        }
        return false;
    }
    if ((full && s == 1) || last) {
        m_ChunksInUse += step;
        return true;
    }
    return full;
}

void PxCnvTaskVideo::PrepareChunk(PxCnvChunk& chunk)
{
    auto& in = chunk.m_Run.inputs[0];
    const std::int32_t k = m_DstLinesPerRun > 0 ? std::max(m_SrcLinesPerRun / m_DstLinesPerRun, 1) : 1;
    const std::int32_t real = in.numLines;
    chunk.m_SrcPadCount = 0;
    chunk.m_DstPadCount = 0;
    // The unfilled partner of a paired chunk ends up here when the frame's last line closes the
    // pair. There is no line to repeat, so it must not reach the padding loop.
    if (real == 0)
        return;
    // Missing source lines repeat the last one.
    while (in.numLines < m_SrcLinesPerRun) {
        in.lines[in.numLines] = in.lines[in.numLines - 1];
        ++in.numLines;
        ++chunk.m_SrcPadCount;
    }
    std::size_t d = 0;
    const MxDecData* dec = m_Frame == nullptr ? nullptr : m_Frame->m_DecData;
    for (std::int32_t i = 0; i < real && d < m_DstLineAddrs.size(); ++i) {
        if (i % k != 0)
            continue;
        const CnvLine* line = chunk.m_Lines[std::size_t(i)];
        // The first line without a usable place in the frame ends the search, so real destinations
        // stay in front and the pads follow them.
        if (dec == nullptr || line == nullptr ||
            dec->GetVideoLine(line->InField2, line->VideoIndexInField / k, m_DstLineAddrs[d]) != ZQAPI_OK ||
            m_DstLineAddrs[d].size() < std::size_t(chunk.m_Run.numOutputs))
            break;
        ++d;
    }
    // Destination lines that do not exist go to the pad lines.
    for (; d < m_DstLineAddrs.size(); ++d) {
        MxLineSegments& pad = m_DstLineAddrs[d];
        pad.assign(m_PadLines.size(), MxLineSegment{});
        for (std::size_t p = 0; p < m_PadLines.size(); ++p)
            pad[p].m_Data = m_PadLines[p].data();
        ++chunk.m_DstPadCount;
    }
    for (std::int64_t p = 0; p < chunk.m_Run.numOutputs; ++p) {
        auto& out = chunk.m_Run.outputs[p];
        const std::int32_t e = Divisor(m_DstPlaneDivisors, std::size_t(p));
        out.numLines = 0;
        for (std::size_t line = 0; line < m_DstLineAddrs.size(); line += std::size_t(e))
            out.lines[out.numLines++] = m_DstLineAddrs[line][std::size_t(p)].m_Data;
    }
    if (m_Script != nullptr)
        m_Script->SetLastState(m_DstLineAddrs.empty() || m_DstLineAddrs[0].empty() ? 0
                                                                                     : m_DstLineAddrs[0][0].m_SymbolOffset);
}

void PxCnvTaskVideo::FinishAux(PxCnvChunk& chunk)
{
    if (m_Frame == nullptr || m_Frame->m_DecData == nullptr)
        return;
    const MxDecData& dec = *m_Frame->m_DecData;
    // Repeated source lines are left out, or the last line would be decoded more than once.
    const std::int32_t real = chunk.m_Run.inputs[0].numLines - chunk.m_SrcPadCount;
    const std::int32_t n = chunk.m_Symbols;
    for (std::int32_t i = 0; i < real; ++i) {
        const CnvLine* line = chunk.m_Lines[std::size_t(i)];
        std::uint8_t* source = chunk.m_Run.inputs[0].lines[i];
        if (line == nullptr || source == nullptr)
            continue;
        if (line->IsWss || line->IsLine21) {
            const std::int32_t field = line->InField2 ? 1 : 0;
            MxDataBufVideo* buf = dec.m_LineBufs[line->IsWss ? field : 2 + field];
            MxVideoBufPlane* planes = buf == nullptr || buf->m_Desc == nullptr || buf->m_Desc->m_NumPlanes < 2
                                          ? nullptr
                                          : buf->m_Desc->m_Planes;
            const PxCnvKernel kernel = PxCnvSelectedKernel(PxCnvId::Uyvy10_Yuv422P2_8);
            // The n symbols split into n / 2 bytes for each of the two planes, so 2000 symbols
            // need 1000 bytes in both. A smaller plane skips the decoding.
            if (planes != nullptr && planes[0].m_Data != nullptr && planes[1].m_Data != nullptr &&
                planes[0].m_Size >= n / 2 && planes[1].m_Size >= n / 2 && kernel != nullptr) {
                PxCnvKernelArgs args;
                args.numInputs = 1;
                args.inputs[0].numLines = 1;
                args.inputs[0].lines[0] = source;
                args.inputs[0].numSymbols = n;
                args.numOutputs = 2;
                for (int p = 0; p < 2; ++p) {
                    args.outputs[p].numLines = 1;
                    args.outputs[p].lines[0] = planes[p].m_Data;
                    args.outputs[p].numSymbols = n / 2;
                }
                kernel(&args);
                const MxVbiLineBuf lineBuf{planes[0].m_Data, planes[1].m_Data, std::min(buf->m_Desc->m_Width, n / 2)};
                if (line->IsWss)
                    WssDecode(m_Frame->m_Wss[field], lineBuf);
                else
                    Line21Decode(m_Frame->m_Line21[field], lineBuf);
            }
        }
        if (line->IsRawVbi) {
            // The received 10-bit symbols widened into the entry's 16-bit words; an entry shorter
            // than the line takes its own length, a longer one only the line's symbols.
            const std::int32_t entry = FindRawVbiEntry(m_Frame, line->SourceLine);
            // m_CommonData needs no check of its own here: an entry of 0 or more was found through
            // it.
            const MxAncLineEntry* e = entry < 0 ? nullptr : &m_Frame->m_CommonData->m_RawVbiMap[std::size_t(entry)].second;
            const PxCnvKernel kernel = PxCnvSelectedKernel(PxCnvId::Cnv10_16);
            if (e == nullptr || e->m_PxFmt != MX_PXFMT_UYVY16 || e->m_Data == nullptr || e->m_WordsPerLine < 1 ||
                kernel == nullptr)
                continue;
            PxCnvKernelArgs args;
            args.numInputs = 1;
            args.inputs[0].numLines = 1;
            args.inputs[0].lines[0] = source;
            args.inputs[0].numSymbols = std::min(e->m_WordsPerLine, n);
            args.numOutputs = 1;
            args.outputs[0].numLines = 1;
            args.outputs[0].lines[0] = const_cast<std::uint8_t*>(e->m_Data);
            args.outputs[0].numSymbols = args.inputs[0].numSymbols;
            kernel(&args);
            NoteRawVbiFilled(entry);
        }
    }
}

void PxCnvTaskVideo::FinishChunk(PxCnvChunk& chunk)
{
    FinishAux(chunk);
}

// ---- Zero copy ----

void PxCnvTaskVideo_ZeroCopy::Setup()
{
    MxLineSegment address;
    address.m_SymbolOffset = 0;
    address.m_PlaneKind = -1;
    // The single address made here is the one PrepareChunk and FinishChunk reach through [0][0]
    // without checking.
    m_DstLineAddrs.assign(1, MxLineSegments{address});
}

// Each line takes a chunk of its own and closes it at once, whether or not the task is paired.
bool PxCnvTaskVideo_ZeroCopy::AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols)
{
    if (m_ChunksInUse >= std::int64_t(m_Chunks.size()))
        return true;
    PxCnvChunk& chunk = m_Chunks[std::size_t(m_ChunksInUse)];
    auto& in = chunk.m_Run.inputs[0];
    chunk.m_Symbols = symbols;
    chunk.m_Lines[0] = &line;
    in.lines[0] = data;
    in.numLines = 1;
    ++m_ChunksInUse;
    return true;
}

void PxCnvTaskVideo_ZeroCopy::PrepareChunk(PxCnvChunk& chunk)
{
    MxLineSegment& address = m_DstLineAddrs[0][0];
    address.m_Data = chunk.m_Run.inputs[0].lines[0];
    address.m_NumSymbols = chunk.m_Symbols;
    address.m_SymbolOffset = 0;
    if (m_Script != nullptr)
        m_Script->SetLastState(0);
}

// Nothing is executed, but the line counts are reported as if the script had run, so the sums in
// Run match those of a converting task.
PxCnvRunReport PxCnvTaskVideo_ZeroCopy::RunChunk(PxCnvChunk& chunk)
{
    return {m_SrcLinesPerRun - chunk.m_SrcPadCount, m_DstLinesPerRun - chunk.m_DstPadCount};
}

void PxCnvTaskVideo_ZeroCopy::FinishChunk(PxCnvChunk& chunk)
{
    FinishAux(chunk);
    const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
    if (m_Frame == nullptr || m_Frame->m_DecData == nullptr || line == nullptr || line->VideoIndexInField < 0)
        return;
    MxDataBufVideo* video = m_Frame->m_DecData->m_Video[line->InField2 ? 1 : 0];
    if (video == nullptr || std::size_t(line->VideoIndexInField) >= video->m_LineLists.size())
        return;
    MxLineSegments& segments = video->m_LineLists[std::size_t(line->VideoIndexInField)];
    if (!segments.empty()) {
        // The frame's line now refers to the received memory itself. That memory must not be given
        // back or reused while the frame's picture is still read.
        segments[0].m_Data = m_DstLineAddrs[0][0].m_Data;
        segments[0].m_NumSymbols = m_DstLineAddrs[0][0].m_NumSymbols;
    }
}

}  // namespace MxPreProcTasks

}  // namespace Zqapi
