#pragma once
// The conversion tasks of the memoryless output stage that make transmit lines (10-bit packed
// symbols) from a filled frame: raw lines unpacked from the frame's raw SDI buffer, HANC and VANC
// lines built by the link's ANC builder, and video lines converted from the frame's picture with
// WSS, line 21 and raw VBI lines inserted. Their chunks count destination lines. They share the line records and the result type of the input
// side's tasks.

#include "Zqapi/matrix/convert/MxPreProcTasks.h"
#include "Zqapi/sdi/MxAncBuilder.h"

namespace Zqapi::MxPostProcTasks {

using MxPreProcTasks::PxCnvChunk;
using MxPreProcTasks::kHanc;
using MxPreProcTasks::kRaw;
using MxPreProcTasks::kVanc;
using MxPreProcTasks::kVideo;

// The input side's task whose chunks count destination lines.
class PxCnvTask : public MxPreProcTasks::PxCnvTask {
public:
    PxCnvTask(std::int32_t kind, std::unique_ptr<PixelConversions::PxCnvScript> script)
        : MxPreProcTasks::PxCnvTask(kind, std::move(script), true)
    {
    }
};

// HANC (kind 0) or VANC (kind 2) transmit lines of one link, one line a chunk: the link's builder
// writes the line's packets into the start of its 16-bit ancillary buffer, the script packs what
// it wrote into the transmit line and the rest of the line is blanked. The tasks of one link run
// one after the other, since the builder state goes from line to line.
class PxCnvTaskAnc : public PxCnvTask {
public:
    PxCnvTaskAnc(std::int32_t kind, std::unique_ptr<PixelConversions::PxCnvScript> script, std::int32_t link,
                 MxAncBuilder* builder, MxAncBuildContext* encodeState);
    // The line's transmit segment as the next chunk; true when the task is complete (end of a
    // field, of the blanking interval for VANC, of the frame, or every chunk in use).
    bool AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols);
    // The line's packets built; the source planes then hold only what the builder wrote.
    void PrepareChunk(PxCnvChunk& chunk) override;
    // The script, then blanking from the builder's end to the end of the line.
    PxCnvRunReport RunChunk(PxCnvChunk& chunk) override;

    std::int32_t m_Link;
    MxAncBuilder* m_Builder;
    MxAncBuildContext* m_EncodeState;
    bool m_BlankTail = false;
    std::int32_t m_End = 0;  // symbol where the chunk's line data end
    ZQAPI_RESULT m_LastBuild = ZQAPI_OK;

protected:
    // The line built into the bound buffer's start; compact: the builder stops behind the
    // packets instead of filling the line.
    void BuildChunk(PxCnvChunk& chunk, bool compact);
};

class PxCnvTaskHanc : public PxCnvTaskAnc {
public:
    PxCnvTaskHanc(std::unique_ptr<PixelConversions::PxCnvScript> script, std::int32_t link, MxAncBuilder* builder,
                  MxAncBuildContext* encodeState)
        : PxCnvTaskAnc(kHanc, std::move(script), link, builder, encodeState)
    {
    }
};

class PxCnvTaskVanc : public PxCnvTaskAnc {
public:
    PxCnvTaskVanc(std::unique_ptr<PixelConversions::PxCnvScript> script, std::int32_t link, MxAncBuilder* builder,
                  MxAncBuildContext* encodeState)
        : PxCnvTaskAnc(kVanc, std::move(script), link, builder, encodeState)
    {
    }
    // A line of the raw VBI list whose frame entry is present is taken from that entry.
    void PrepareChunk(PxCnvChunk& chunk) override;
};

// One transmit line a chunk from the frame's raw SDI buffer, into its two runs (the
// EAV-HANC-SAV part and the active part).
class PxCnvTaskRaw : public PxCnvTask {
public:
    // Raw symbol format: 0 8-bit, 1 10-bit packed, any other 16-bit.
    PxCnvTaskRaw(std::int32_t symbolFormat, bool isSd);
    void InitRaw(std::int32_t capacity, std::int32_t eavSymbols, std::int32_t hancSymbols, std::int32_t savSymbols,
                 std::int32_t activeSymbols);
    // 8-bit sources widen only to 0x3FC: the timing references' first words are set to 0x3FF.
    PxCnvTaskResult Run() override;

    RawSdiWidth m_Width;
    std::int32_t m_BitsPerSymbol;
    bool m_IsSd;
    std::int32_t m_EavSymbols = 0;
    std::int32_t m_HancSymbols = 0;
};

class PxCnvTaskVideo : public PxCnvTask {
public:
    explicit PxCnvTaskVideo(std::unique_ptr<PixelConversions::PxCnvScript> script);
    void Setup() override;
    // A transmit line's active part as the next destination line; true when it closed a chunk.
    virtual bool AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols);
    // Source lines from the frame's picture (a missing one repeats the one before).
    void PrepareChunk(PxCnvChunk& chunk) override;
    // Raw VBI, WSS and line 21 lines written over the converted ones.
    void FinishChunk(PxCnvChunk& chunk) override;

    std::vector<MxLineSegments> m_SrcLineAddrs;
};

// Frames whose callback wrote the picture into the transmit lines are not converted; the black
// reserve's frames are.
class PxCnvTaskVideo_ZeroCopy : public PxCnvTaskVideo {
public:
    using PxCnvTaskVideo::PxCnvTaskVideo;
    bool AddLine(const CnvLine& line, std::uint8_t* data, std::int32_t symbols) override;
    PxCnvRunReport RunChunk(PxCnvChunk& chunk) override;

private:
    bool FromBlackReserve() const noexcept;
};

}  // namespace Zqapi::MxPostProcTasks
