/*
 * Turns queued transmit lines into 10-bit symbols in two phases. AddLine only records a line's
 * table entry and its destination pointer in a chunk; the sources are looked up later, when the
 * chunk is prepared, so both pointers must stay valid until the task has run. Ancillary tasks pass
 * the end of the built data from PrepareChunk to RunChunk in members of the task, so one chunk has
 * to be prepared and run before the next is prepared. Video tasks pad short chunks to the kernel's
 * full line count and keep the pad counts in the chunk, while raw tasks bypass the script and do
 * the whole job in Run. Where source data are missing, ancillary lines are blanked, and raw lines
 * are skipped and not counted.
 */
#include "Zqapi/matrix/convert/MxPostProcTasks.h"

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"

#include <algorithm>

namespace Zqapi::MxPostProcTasks {

using PixelConversions::PxCnvScript;

namespace {

// Gives the step with which a plane's lines are picked from the source lines. A missing or
// non-positive entry counts as 1, which also keeps the loop in PxCnvTaskVideo::PrepareChunk moving
// forward.
std::int32_t Divisor(const std::vector<std::int32_t>& divisors, std::size_t plane)
{
    return plane < divisors.size() && divisors[plane] > 0 ? divisors[plane] : 1;
}

// Packs an 8-bit 4:2:2 line buffer (luma, interleaved chroma) into a 10-bit destination line.
void PackLineBuffer(MxDataBufVideo* buf, std::uint8_t* destination, std::int32_t symbols)
{
    // Each early return leaves the destination as the conversion made it, so a line that cannot be
    // packed keeps its picture content.
    if (buf == nullptr || buf->m_Desc == nullptr || buf->m_Desc->m_NumPlanes < 2 || destination == nullptr)
        return;
    const MxVideoBufPlane* planes = buf->m_Desc->m_Planes;
    // Half of the symbols come from each plane at one byte a sample: 1440 symbols need 720 bytes
    // of luma and 720 of interleaved chroma.
    if (planes[0].m_Data == nullptr || planes[1].m_Data == nullptr || planes[0].m_Size < symbols / 2 ||
        planes[1].m_Size < symbols / 2)
        return;
    const PxCnvKernel kernel = PxCnvSelectedKernel(PxCnvId::Yuv422P2_8_Uyvy10);
    if (kernel == nullptr)
        return;
    PxCnvKernelArgs args;
    args.numInputs = 2;
    for (int p = 0; p < 2; ++p) {
        args.inputs[p].numLines = 1;
        args.inputs[p].lines[0] = planes[p].m_Data;
        args.inputs[p].numSymbols = symbols / 2;
    }
    args.numOutputs = 1;
    args.outputs[0].numLines = 1;
    args.outputs[0].lines[0] = destination;
    args.outputs[0].numSymbols = symbols;
    kernel(&args);
}

// Describes a two-plane line buffer for the VBI encoders. The width is the smallest of the
// described width and the plane sizes that are set, so an encoder that keeps to it stays inside
// both planes; a plane size of 0 is ignored. Without a usable buffer the result is empty, which
// callers detect by its null luma pointer.
MxVbiLineBuf LineOf(MxDataBufVideo* buf)
{
    if (buf == nullptr || buf->m_Desc == nullptr || buf->m_Desc->m_NumPlanes < 2)
        return {};
    MxVideoBufPlane* p = buf->m_Desc->m_Planes;
    std::int32_t width = buf->m_Desc->m_Width;
    for (int i = 0; i < 2; ++i)
        if (p[i].m_Size > 0)
            width = std::min(width, p[i].m_Size);
    return {p[0].m_Data, p[1].m_Data, width};
}

}  // namespace

// ---- HANC and VANC ----

PxCnvTaskAnc::PxCnvTaskAnc(std::int32_t kind, std::unique_ptr<PxCnvScript> script, std::int32_t link,
                           MxAncBuilder* builder, MxAncBuildContext* encodeState)
    : PxCnvTask(kind, std::move(script)), m_Link(link), m_Builder(builder), m_EncodeState(encodeState)
{
}

// The address of the line record is stored, not a copy, so the line table must not be rebuilt
// while the task is pending. When every chunk is already in use the line is not stored and the
// result is still true.
bool PxCnvTaskAnc::AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols)
{
    if (m_ChunksInUse >= std::int64_t(m_Chunks.size()))
        return true;
    PxCnvChunk& chunk = m_Chunks[std::size_t(m_ChunksInUse)];
    chunk.m_Symbols = symbols;
    chunk.m_Lines[0] = &line;
    chunk.m_Run.outputs[0].lines[0] = data;
    chunk.m_Run.outputs[0].numLines = 1;
    ++m_ChunksInUse;
    const bool end = m_Kind == kVanc ? line.LastVbi[1] != 0 : line.LastOfField[1] != 0;
    return end || line.LastOfFrame[1] != 0 || m_ChunksInUse >= std::int64_t(m_Chunks.size());
}

// Sets the state that RunChunk acts on: m_End symbols are converted and, with m_BlankTail, the
// rest is blanked. The failure values are set first, so that every early return makes RunChunk
// blank the whole line rather than send what an earlier line left in the buffer.
void PxCnvTaskAnc::BuildChunk(PxCnvChunk& chunk, bool compact)
{
    auto& in = chunk.m_Run.inputs;
    const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
    const std::int32_t planes = std::int32_t(std::clamp<std::int64_t>(chunk.m_Run.numInputs, 1, 2));
    for (auto& plane : in) {
        plane.numLines = 0;
        plane.lines[0] = nullptr;
    }
    m_End = 0;
    m_BlankTail = true;
    m_LastBuild = ZQAPI_E_NOT_INITIALIZED;
    const MxDataBufAnc* buf = m_EncodeState == nullptr ? nullptr : m_EncodeState->m_DataBuf;
    if (line == nullptr || m_Builder == nullptr || buf == nullptr || chunk.m_Symbols <= 0)
        return;
    // The builder writes the whole line's room into the buffer's start: the buffer must hold it.
    const std::int32_t perPlane = chunk.m_Symbols / planes;
    std::uint16_t* stream[2] = {nullptr, nullptr};
    for (std::int32_t p = 0; p < planes; ++p) {
        const MxAncBufPlane& plane = buf->m_Planes[p];
        // Sizes are in bytes and the words take two each: a line of 4400 symbols in two planes
        // needs 2200 words, so 4400 bytes, in each plane. The product is taken in 64 bits so that
        // it cannot overflow.
        if (plane.m_Data == nullptr || std::int64_t(plane.m_Size) < std::int64_t(perPlane) * 2) {
            m_LastBuild = ZQAPI_E_BUF_TOO_SMALL;
            return;
        }
        stream[p] = reinterpret_cast<std::uint16_t*>(plane.m_Data);
    }
    m_EncodeState->m_Line = line->SourceLine;
    // Goes in as the room in words over all planes and is read back as the number written. The
    // clamp below keeps a count outside that room from reaching the script.
    std::int32_t words = perPlane * planes;
    m_LastBuild = m_Builder->BuildLine(*m_EncodeState, stream[0], stream[1], words, compact);
    if (ZqFailed(m_LastBuild))
        return;  // nothing converted: the whole line is blanked
    const std::int32_t e = std::clamp(words, 0, perPlane * planes);
    for (std::int32_t p = 0; p < planes; ++p) {
        in[p].lines[0] = reinterpret_cast<std::uint8_t*>(stream[p]);
        in[p].numLines = e > 0 ? 1 : 0;
        in[p].numSymbols = e / planes;
    }
    m_End = e;
    // With 4400 symbols and 300 words built in two planes, each plane supplies 150 and symbols 300
    // to 4399 are left for blanking. A line filled to its last symbol has no tail.
    m_BlankTail = e != chunk.m_Symbols;
}

void PxCnvTaskAnc::PrepareChunk(PxCnvChunk& chunk)
{
    // A HANC line ends with its SAV, so the builder fills up to it.
    BuildChunk(chunk, m_Kind == kVanc);
}

// Relies on m_End and m_BlankTail as the last PrepareChunk left them. The script's output is cut
// to m_End, so it converts just the built words and the blanking continues from there. With a null
// destination nothing is written and the report stays at its default.
PxCnvRunReport PxCnvTaskAnc::RunChunk(PxCnvChunk& chunk)
{
    auto& out = chunk.m_Run.outputs[0];
    std::uint8_t* destination = out.lines[0];
    PxCnvRunReport r;
    if (m_End > 0 && destination != nullptr) {
        out.numSymbols = m_End;
        r = PxCnvTask::RunChunk(chunk);
    }
    if (m_BlankTail && destination != nullptr) {
        // Symbol by symbol, so that the packets in front of the end keep every word.
        ZqSdiSymbolWriter blanking(destination, 0, 10);
        // The value follows the symbol's place in the line, not its distance from m_End: even
        // symbols get chroma blanking 0x200, odd ones luma blanking 0x040. A tail that starts at
        // symbol 301 therefore begins with 0x040.
        for (std::int32_t i = std::max(m_End, 0); i < chunk.m_Symbols; ++i)
            blanking.SetSymbol(i, (i & 1) == 0 ? 0x200 : 0x040);
        // No script ran for a fully blanked line, so it is reported here as one line in and one
        // line out; otherwise the line would be missing from the counts although it is ready to
        // send.
        if (m_End == 0)
            r = {1, 1};
    }
    m_End = chunk.m_Symbols;
    m_BlankTail = false;
    return r;
}

// Chooses between a raw VBI entry and the packet builder. The entry's words become the script's
// only input, and the builder and its buffer are not touched. In every other case, such as no
// match, an entry not present or a two-plane line, the line goes to BuildChunk.
void PxCnvTaskVanc::PrepareChunk(PxCnvChunk& chunk)
{
    const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
    const MxCommonData* common = m_Frame == nullptr ? nullptr : m_Frame->m_CommonData;
    // An entry is one run of 16-bit words: it stands in for a one-plane (SD) line only, as a
    // two-plane script would read its second plane from nowhere.
    if (line != nullptr && line->IsRawVbi && common != nullptr && chunk.m_Run.numInputs == 1) {
        const auto& map = common->m_RawVbiMap;
        // The map and the presence flags run in parallel by index, so an entry beyond the end of
        // the flags counts as absent.
        for (std::size_t e = 0; e < map.size(); ++e) {
            const MxAncLineEntry& entry = map[e].second;
            if (map[e].first != line->SourceLine || e >= common->m_RawVbiPresent.size() ||
                !common->m_RawVbiPresent[e] || entry.m_Data == nullptr)
                continue;
            auto& in = chunk.m_Run.inputs;
            const std::int32_t perPlane = chunk.m_Symbols;
            // An entry shorter than the line is not read past its end: the line gets packets.
            if (entry.m_WordsPerLine < perPlane)
                break;
            for (auto& plane : in) {
                plane.numLines = 0;
                plane.lines[0] = nullptr;
            }
            in[0].lines[0] = const_cast<std::uint8_t*>(entry.m_Data);
            in[0].numLines = 1;
            in[0].numSymbols = perPlane;
            // The entry covers the whole line, so RunChunk converts every symbol and blanks
            // nothing.
            m_End = chunk.m_Symbols;
            m_BlankTail = false;
            m_LastBuild = ZQAPI_OK;
            return;
        }
    }
    // The builder stops behind the packets; the tail is blanked in the transmit line.
    BuildChunk(chunk, true);
}

// ---- Raw ----

PxCnvTaskRaw::PxCnvTaskRaw(std::int32_t symbolFormat, bool isSd)
    : PxCnvTask(kRaw, nullptr),
      m_Width(symbolFormat == 0 ? RawSdiWidth::Bits8 : symbolFormat == 1 ? RawSdiWidth::Bits10 : RawSdiWidth::Bits16),
      m_BitsPerSymbol(symbolFormat == 0 ? 8 : symbolFormat == 1 ? 10 : 16),
      m_IsSd(isSd)
{
    // There is no script to take the line counts from, so they are set by hand: one raw line makes
    // one transmit line.
    m_SrcLinesPerRun = 1;
    m_DstLinesPerRun = 1;
}

// Lays out each chunk once, since the geometry is the same for every line: one input run is split
// into two output runs. With 4 EAV, 268 HANC, 4 SAV and 1440 active symbols the input has 1716,
// the first output 276 and the second 1440. A negative capacity gives no chunks.
void PxCnvTaskRaw::InitRaw(std::int32_t capacity, std::int32_t eavSymbols, std::int32_t hancSymbols,
                           std::int32_t savSymbols, std::int32_t activeSymbols)
{
    m_EavSymbols = eavSymbols;
    m_HancSymbols = hancSymbols;
    m_Chunks.assign(std::size_t(std::max(capacity, 0)), PxCnvChunk{});
    for (PxCnvChunk& chunk : m_Chunks) {
        chunk.m_Lines.assign(1, nullptr);
        chunk.m_Run.numInputs = 1;
        chunk.m_Run.inputs[0].numSymbols = eavSymbols + hancSymbols + savSymbols + activeSymbols;
        chunk.m_Run.numOutputs = 2;
        chunk.m_Run.outputs[0].numSymbols = eavSymbols + hancSymbols + savSymbols;
        chunk.m_Run.outputs[1].numSymbols = activeSymbols;
    }
    m_ChunksInUse = 0;
}

// Converts straight from the frame's raw buffer. A chunk without a source, a line record or both
// destinations is passed over: its transmit line is not written and not counted, so the result
// holds only the lines really unpacked.
PxCnvTaskResult PxCnvTaskRaw::Run()
{
    std::int32_t n = 0;
    const MxRawSdiBufDesc* raw = m_Frame == nullptr ? nullptr : &m_Frame->m_Raw;
    const std::int64_t chunks = std::min<std::int64_t>(m_ChunksInUse, std::int64_t(m_Chunks.size()));
    for (std::int64_t i = 0; i < chunks; ++i) {
        PxCnvChunk& chunk = m_Chunks[std::size_t(i)];
        const CnvLine* line = chunk.m_Lines.empty() ? nullptr : chunk.m_Lines[0];
        auto& out = chunk.m_Run.outputs;
        if (raw == nullptr || raw->m_Data == nullptr || line == nullptr || out[0].lines[0] == nullptr ||
            out[1].lines[0] == nullptr)
            continue;
        const std::int64_t symbols = chunk.m_Run.inputs[0].numSymbols;
        const std::int64_t row = line->SourceLine - raw->m_StartLine;
        // Lines are packed without padding between them, so a line may start inside a byte. With
        // 1713 symbols of 10 bits, row 1 starts at bit 17130, which is byte 2141, bit 2. The range
        // check below rounds the end up to whole bytes, so a partly used last byte must also lie
        // in the buffer.
        const std::int64_t bit = row * symbols * m_BitsPerSymbol;
        // Only lines inside the raw buffer are read.
        if (row < 0 || row >= raw->m_NumLines || (bit + symbols * m_BitsPerSymbol + 7) / 8 > raw->m_Size)
            continue;
        PxCnvPlaneArgs in;
        in.numLines = 1;
        in.lines[0] = raw->m_Data + bit / 8;
        in.numSymbols = std::int32_t(symbols);
        RawLineFromSdi(m_Width, int(bit % 8), in, out);
        if (m_BitsPerSymbol == 8) {
            ZqSdiSymbolWriter blanking(out[0].lines[0], 0, 10);
            // SD has a single timing reference sequence, so one word opens it. Otherwise the
            // chroma and luma sequences are interleaved and the first two symbols are both 0x3FF.
            // The SAV starts right after EAV and HANC, at symbol 272 for 4 + 268.
            const std::int32_t words = m_IsSd ? 1 : 2;
            for (std::int32_t k = 0; k < words; ++k) {
                blanking.SetSymbol(k, 0x3FF);
                blanking.SetSymbol(m_EavSymbols + m_HancSymbols + k, 0x3FF);
            }
        }
        ++n;
    }
    return {{n, n}, this};
}

// ---- Video ----

PxCnvTaskVideo::PxCnvTaskVideo(std::unique_ptr<PxCnvScript> script) : PxCnvTask(kVideo, std::move(script)) {}

// Sizes the scratch list to one entry per source line of a run. PrepareChunk takes its number of
// source lines from this size, so the list must be set up before the first chunk is prepared.
void PxCnvTaskVideo::Setup()
{
    m_SrcLineAddrs.assign(std::size_t(std::max(m_SrcLinesPerRun, 0)), MxLineSegments{});
}

// Collects destination lines until a chunk has m_DstLinesPerRun of them or the picture or frame
// ends. Paired tasks fill two neighbouring chunks at once: lines with PairEnd go to the second,
// the others to the first. A line that finds no chunk or a full one is not stored, and the result
// is true.
bool PxCnvTaskVideo::AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols)
{
    const std::int64_t s = m_Paired && line.PairEnd ? 1 : 0;
    const std::int64_t at = m_ChunksInUse + s;
    if (at >= std::int64_t(m_Chunks.size()))
        return true;
    PxCnvChunk& chunk = m_Chunks[std::size_t(at)];
    auto& out = chunk.m_Run.outputs[0];
    if (out.numLines >= m_DstLinesPerRun)
        return true;
    chunk.m_Symbols = symbols;
    chunk.m_Lines[std::size_t(out.numLines)] = &line;
    out.lines[out.numLines++] = data;
    const bool full = out.numLines == m_DstLinesPerRun;
    const bool last = line.LastVideo[0] || line.LastOfFrame[0];
    if (!m_Paired) {
        if (full || last) {
            ++m_ChunksInUse;
            return true;
        }
        return false;
    }
    // The pair advances together, once its second chunk is full or the last line has come. With
    // two lines per run and PairEnd alternating, the third line fills the first chunk and returns
    // true without advancing; the fourth fills the second and moves on by 2. At the last line a
    // chunk of the pair may be short or empty, which PrepareChunk allows for.
    if ((full && s == 1) || last) {
        m_ChunksInUse += 2;
        return true;
    }
    return full;
}

void PxCnvTaskVideo::PrepareChunk(PxCnvChunk& chunk)
{
    auto& out = chunk.m_Run.outputs[0];
    const std::int32_t real = out.numLines;
    chunk.m_SrcPadCount = 0;
    chunk.m_DstPadCount = 0;
    if (real == 0 || m_PadLines.empty())
        return;
    // The kernel writes a full set of destination lines, so the missing ones are pointed at a
    // scratch line. They can all share it because its content is never sent.
    while (out.numLines < m_DstLinesPerRun) {
        out.lines[out.numLines++] = m_PadLines[0].data();
        ++chunk.m_DstPadCount;
    }
    const MxEncData* enc = m_Frame == nullptr ? nullptr : m_Frame->m_EncData;
    const std::int32_t k = std::max(m_DstLinesPerRun / std::max(m_SrcLinesPerRun, 1), 1);
    std::size_t good = 0;
    for (std::int32_t j = 0; j < real && good < m_SrcLineAddrs.size(); j += k) {
        const CnvLine* line = chunk.m_Lines[std::size_t(j)];
        if (enc == nullptr || line == nullptr ||
            enc->GetVideoLine(line->InField2, line->VideoIndexInField / k, m_SrcLineAddrs[good]) != ZQAPI_OK ||
            m_SrcLineAddrs[good].size() < std::size_t(chunk.m_Run.numInputs))
            break;
        ++good;
    }
    for (auto& plane : chunk.m_Run.inputs)
        plane.numLines = 0;
    if (good == 0)
        return;  // nothing to convert from: the run converts nothing
    // Starts at 1 or later because good is not 0 here, so the entry before exists. If 3 of 4
    // source lines were found, the fourth repeats the third and the source pad count is 1.
    for (std::size_t j = good; j < m_SrcLineAddrs.size(); ++j) {
        m_SrcLineAddrs[j] = m_SrcLineAddrs[j - 1];
        ++chunk.m_SrcPadCount;
    }
    for (std::int64_t p = 0; p < chunk.m_Run.numInputs; ++p) {
        auto& in = chunk.m_Run.inputs[p];
        const std::int32_t d = Divisor(m_SrcPlaneDivisors, std::size_t(p));
        // A vertically subsampled plane supplies fewer lines: with 2 source lines and a divisor of
        // 2, the plane takes its line from the first one only.
        for (std::size_t j = 0; j < m_SrcLineAddrs.size(); j += std::size_t(d))
            in.lines[in.numLines++] = m_SrcLineAddrs[j][std::size_t(p)].m_Data;
    }
}

// Has to follow the conversion, since it overwrites lines the script has written. The padded lines
// at the end are left out of the loop: they have no line record and no place in the ring.
void PxCnvTaskVideo::FinishChunk(PxCnvChunk& chunk)
{
    if (m_Frame == nullptr || m_Frame->m_EncData == nullptr)
        return;
    const MxEncData& enc = *m_Frame->m_EncData;
    const std::int32_t real = chunk.m_Run.outputs[0].numLines - chunk.m_DstPadCount;
    for (std::int32_t i = 0; i < real; ++i) {
        const CnvLine* line = chunk.m_Lines[std::size_t(i)];
        std::uint8_t* destination = chunk.m_Run.outputs[0].lines[i];
        if (line == nullptr || destination == nullptr)
            continue;
        const std::int32_t field = line->InField2 ? 1 : 0;
        if (line->IsRawVbi && m_Frame->m_CommonData != nullptr) {
            const auto& map = m_Frame->m_CommonData->m_RawVbiMap;
            const auto& present = m_Frame->m_CommonData->m_RawVbiPresent;
            const PxCnvKernel kernel = PxCnvSelectedKernel(PxCnvId::Cnv16_10);
            for (std::size_t e = 0; e < map.size() && kernel != nullptr; ++e) {
                const MxAncLineEntry& entry = map[e].second;
                if (map[e].first != line->SourceLine || entry.m_PxFmt != MX_PXFMT_UYVY16 || entry.m_Data == nullptr ||
                    e >= present.size() || !present[e])
                    continue;
                PxCnvKernelArgs args;
                args.numInputs = 1;
                args.inputs[0].numLines = 1;
                args.inputs[0].lines[0] = const_cast<std::uint8_t*>(entry.m_Data);
                // The shorter of entry and line is converted, so a short entry replaces only the
                // start of the line and the converted picture stays behind it.
                args.inputs[0].numSymbols = std::min(entry.m_WordsPerLine, chunk.m_Symbols);
                args.numOutputs = 1;
                args.outputs[0].numLines = 1;
                args.outputs[0].lines[0] = destination;
                args.outputs[0].numSymbols = args.inputs[0].numSymbols;
                kernel(&args);
                return;  // the rest of the chunk gets no insertion
            }
        }
        if (line->IsWss && m_Frame->m_AuxEnabled && m_Frame->m_Wss[field].m_State != 0) {
            MxDataBufVideo* buf = enc.m_LineBufs[2 + field];
            const MxVbiLineBuf lineBuf = LineOf(buf);
            if (lineBuf.m_Luma != nullptr && lineBuf.m_Width >= chunk.m_Symbols / 2) {
                WssEncode(m_Frame->m_Wss[field], lineBuf);
                PackLineBuffer(buf, destination, chunk.m_Symbols);
            }
        }
        if (line->IsLine21 && m_Frame->m_AuxEnabled && m_Frame->m_Line21[field].m_Valid) {
            MxDataBufVideo* buf = enc.m_LineBufs[field];
            const MxVbiLineBuf lineBuf = LineOf(buf);
            if (lineBuf.m_Luma != nullptr && lineBuf.m_Width >= chunk.m_Symbols / 2) {
                Line21Encode(m_Frame->m_Line21[field], lineBuf);
                PackLineBuffer(buf, destination, chunk.m_Symbols);
            }
        }
    }
}

// ---- Zero copy ----

bool PxCnvTaskVideo_ZeroCopy::FromBlackReserve() const noexcept
{
    // A frame of another class than MxFrame makes the cast give null and is treated as zero copy.
    const auto* frame = dynamic_cast<const MxFrame*>(m_Frame);
    return frame != nullptr && frame->m_ExtraFrame == 1;
}

// Without conversion there is no run of lines to gather, so every line closes a chunk of its own.
// Both this method and RunChunk ask FromBlackReserve, so the frame must be set before lines are
// added and stay the same until the task has run.
bool PxCnvTaskVideo_ZeroCopy::AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols)
{
    if (FromBlackReserve())
        return PxCnvTaskVideo::AddLine(line, data, symbols);
    if (m_ChunksInUse >= std::int64_t(m_Chunks.size()))
        return true;
    PxCnvChunk& chunk = m_Chunks[std::size_t(m_ChunksInUse)];
    chunk.m_Symbols = symbols;
    chunk.m_Lines[0] = &line;
    chunk.m_Run.outputs[0].lines[0] = data;
    chunk.m_Run.outputs[0].numLines = 1;
    ++m_ChunksInUse;
    return true;
}

PxCnvRunReport PxCnvTaskVideo_ZeroCopy::RunChunk(PxCnvChunk& chunk)
{
    if (FromBlackReserve())
        return PxCnvTaskVideo::RunChunk(chunk);
    // Nothing is converted, but the lines are still reported as done. The chunk holds one line and
    // PrepareChunk pads it up to the run: with 2 destination lines per run one is padding, so 2 -
    // 1 = 1 line is counted.
    return {m_SrcLinesPerRun - chunk.m_SrcPadCount, m_DstLinesPerRun - chunk.m_DstPadCount};
}

}  // namespace Zqapi::MxPostProcTasks
