#pragma once
// The conversion tasks of the memoryless input stage. A task gathers received SDI lines into
// chunks (one script run each) on the stage thread, runs on a worker of the stage's pool and comes
// back through its future: video lines into the frame's pixel format (or, zero copy, the frame's
// lines pointed into the received data), raw lines packed into the frame's raw SDI buffer, HANC
// and VANC lines as 16-bit words for the link's ancillary parser. The line records they read are
// the stage's line table, one per coded line of the frame.

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/pixelconv/PxCnvScript.h"
#include "Zqapi/pixelconv/RawSdiLines.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Zqapi {

class MxAncParser;
struct MxAncParseContext;

using PxCnvRunReport = PixelConversions::PxCnvScript::RunReport;
class PxCnvScriptTask;
// What a task's future gives: its run report and the task itself.
using PxCnvTaskResult = std::pair<PxCnvRunReport, PxCnvScriptTask*>;

// The line record of one coded line. Of each two-byte flag, [0] is the line's own and [1] marks
// the same end for a pair of coded lines of a 2160-line frame.
struct CnvLine {
    std::int32_t SourceLine = 0;
    std::uint8_t PairEnd = 0;
    std::int32_t InField2 = 0;
    std::uint8_t LastOfField[2] = {0, 0};
    std::uint8_t LastOfFrame[2] = {0, 0};
    std::uint8_t IsRaw = 0;
    std::uint8_t HasHanc = 0;
    std::uint8_t IsVbi = 0;
    std::uint8_t LastVbi[2] = {0, 0};
    std::uint8_t IsVideo = 0;
    std::uint8_t LastVideo[2] = {0, 0};
    std::uint8_t IsWss = 0;
    std::uint8_t IsLine21 = 0;
    std::uint8_t IsRawVbi = 0;
    std::vector<std::int32_t> Groups;
    std::int32_t LineIndex = 0;
    std::int32_t VbiIndex = -1;
    std::int32_t VideoIndex = -1;
    std::int32_t VideoIndexInField = -1;
};

// A task with its own conversion script (none for raw tasks).
class PxCnvScriptTask {
public:
    explicit PxCnvScriptTask(std::unique_ptr<PixelConversions::PxCnvScript> script);
    virtual ~PxCnvScriptTask() = default;
    PxCnvScriptTask(const PxCnvScriptTask&) = delete;
    PxCnvScriptTask& operator=(const PxCnvScriptTask&) = delete;

    virtual void Reset() = 0;
    virtual PxCnvTaskResult Run() = 0;

    std::unique_ptr<PixelConversions::PxCnvScript> m_Script;
    ZqMxFramePieceProps m_SrcProps;
    ZqMxFramePieceProps m_DstProps;
    std::int32_t m_SrcLinesPerRun = 0;
    std::vector<std::int32_t> m_SrcPlaneDivisors;
    std::int32_t m_DstLinesPerRun = 0;
    std::vector<std::int32_t> m_DstPlaneDivisors;
    std::int32_t m_LineMultiple = 1;
};

namespace MxPreProcTasks {

constexpr std::int32_t kHanc = 0;
constexpr std::int32_t kRaw = 1;
constexpr std::int32_t kVanc = 2;
constexpr std::int32_t kVideo = 3;

// The lines of one script run.
struct PxCnvChunk {
    std::vector<const CnvLine*> m_Lines;
    std::int32_t m_SrcPadCount = 0;
    std::int32_t m_DstPadCount = 0;
    std::int32_t m_Symbols = 0;
    PxCnvKernelArgs m_Run;
};

class PxCnvTask : public PxCnvScriptTask {
public:
    // A chunk holds one run's source lines; with `destinationChunks` (the output side's tasks),
    // one run's destination lines.
    PxCnvTask(std::int32_t kind, std::unique_ptr<PixelConversions::PxCnvScript> script,
              bool destinationChunks = false);

    // Chunks for `capacity` lines (cut to a multiple of lineMultiple x lines a run), pad lines,
    // then Setup. ZQAPI_E_INTERNAL, making nothing, for a script that takes or makes no line a run
    // (one that was not generated).
    ZQAPI_RESULT Init(std::int32_t capacity, bool paired);
    void Reset() override;
    // Every filled chunk: PrepareChunk, RunChunk, FinishChunk; the reports summed.
    PxCnvTaskResult Run() override;
    virtual void SetFrame(IMxFrame* frame);
    virtual void Setup() {}
    virtual void PrepareChunk(PxCnvChunk&) {}
    virtual void FinishChunk(PxCnvChunk&) {}
    // The script over the chunk's lines, less the pad lines.
    virtual PxCnvRunReport RunChunk(PxCnvChunk& chunk);

    std::int32_t m_Kind;
    std::int64_t m_Sequence = -1;
    IMxFrame* m_Frame = nullptr;
    std::vector<PxCnvChunk> m_Chunks;
    std::int64_t m_ChunksInUse = 0;
    bool m_Paired = false;
    std::vector<std::vector<std::uint8_t>> m_PadLines;  // one zeroed line per destination plane
    bool m_DestinationChunks;
    // The entries of the frame's raw VBI map this run filled. The stage thread marks them present
    // when the task comes back, so that tasks running side by side never write the frame's
    // shared flags; reserved by Init for one entry a line, emptied by Reset.
    std::vector<std::uint32_t> m_RawVbiFilled;

protected:
    void NoteRawVbiFilled(std::int32_t entry);
};

// The index of the frame's raw VBI map entry of `line`, -1 for none.
std::int32_t FindRawVbiEntry(const IMxFrame* frame, std::int32_t line);
// Marks the entries a task filled present in its frame (the stage thread, once the task is back).
void MarkRawVbiFilled(const PxCnvTask& task);

// HANC (kind 0) or VANC (kind 2) lines of one link into its 16-bit ancillary buffer rows, parsed
// line by line; the tasks of one link run one after the other.
class PxCnvTaskAnc : public PxCnvTask {
public:
    PxCnvTaskAnc(std::int32_t kind, std::unique_ptr<PixelConversions::PxCnvScript> script, std::int32_t link,
                 MxAncParser* parser, MxAncParseContext* decodeState, MxDataBufAnc* buffer);
    // Destination: the line's row (LineIndex, or VbiIndex for VANC) of the buffer.
    void PrepareChunk(PxCnvChunk& chunk) override;
    // The line parsed; a VANC line of the raw VBI list, whose words the buffer row now holds,
    // noted as filled.
    void FinishChunk(PxCnvChunk& chunk) override;

    std::int32_t m_Link;
    MxAncParser* m_Parser;
    MxAncParseContext* m_DecodeState;
    MxDataBufAnc* m_Buffer;
    ZQAPI_RESULT m_LastParse = ZQAPI_OK;
};

// Whole received lines packed into the frame's raw SDI buffer, one line a chunk.
class PxCnvTaskRaw : public PxCnvTask {
public:
    // Raw symbol format: 0 8-bit, 1 10-bit packed, any other 16-bit.
    PxCnvTaskRaw(std::int32_t symbolFormat, bool isSd);
    // Chunks of one line each: two source planes (the EAV-HANC-SAV part and the active part, in
    // 10-bit packed symbols) and one destination plane (the whole line).
    void InitRaw(std::int32_t capacity, std::int32_t blankingSymbols, std::int32_t activeSymbols);
    PxCnvTaskResult Run() override;

    RawSdiWidth m_Width;
    std::int32_t m_BitsPerSymbol;
    bool m_IsSd;
};

class PxCnvTaskVideo : public PxCnvTask {
public:
    explicit PxCnvTaskVideo(std::unique_ptr<PixelConversions::PxCnvScript> script);
    void Setup() override;
    // Adds an active line; true when the line closed a chunk (or, paired, a pair of chunks).
    virtual bool AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols);
    void PrepareChunk(PxCnvChunk& chunk) override;
    // The line buffers of WSS and line 21 decoded into the frame; raw VBI lines copied as 16-bit
    // words into their entries and noted as filled.
    void FinishChunk(PxCnvChunk& chunk) override;

    std::vector<MxLineSegments> m_DstLineAddrs;  // one a destination line of a run

protected:
    void FinishAux(PxCnvChunk& chunk);
};

// The frame's video lines point into the received data: nothing converted.
class PxCnvTaskVideo_ZeroCopy : public PxCnvTaskVideo {
public:
    using PxCnvTaskVideo::PxCnvTaskVideo;
    void Setup() override;
    bool AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols) override;
    void PrepareChunk(PxCnvChunk& chunk) override;
    PxCnvRunReport RunChunk(PxCnvChunk& chunk) override;
    void FinishChunk(PxCnvChunk& chunk) override;
};

}  // namespace MxPreProcTasks

}  // namespace Zqapi
