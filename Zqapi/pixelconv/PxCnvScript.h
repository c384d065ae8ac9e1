#pragma once
// Conversion scripts: PxCnvScriptGen plans once how lines of one frame piece become lines of
// another (the steps needed, the converters and CPU levels that do them, how many lines each call
// takes and the order of the calls in one cycle); the PxCnvScript it builds then runs that fixed
// sequence of kernel calls once per cycle of lines. One side of every conversion is Uyvy10.

#include <cstdint>
#include <vector>

#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/pixelconv/ZqMxFramePieceProps.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi::PixelConversions {

struct PxCnvRequest {
    ZqMxFramePieceProps source;
    ZqMxFramePieceProps destination;
    std::uint64_t sourceStep = 0;  // 0, Q2siToFull, Unpack or UnpackV210
    std::uint64_t destStep = 0;    // 0, FullToQ2si, Pack or PackV210
};

// One converter at one level; level 6 stands for no link.
struct PxCnvChainLink {
    std::int32_t level = 6;
    const PxCnvConverter* converter = nullptr;
};

struct PxCnvNode;

// One kernel call of one cycle.
struct PxCnvCall {
    PxCnvChainLink link;
    PxCnvNode* source = nullptr;
    std::int32_t sourceSlot = 0;
    PxCnvNode* destination = nullptr;
    std::int32_t destSlot = 0;
    std::int32_t sourceNodeIndex = 0;
};

struct PxCnvNode {
    int kind = 1;  // 0 source, 1 intermediate, 2 destination
    std::int32_t index = 0;
    PxCnvChainLink outLink, inLink;
    std::int32_t linesPerCycle = 1;
    std::int32_t capacity = 1;
    ZqMxFramePieceProps piece;
    std::vector<PxCnvCall> calls;
    PxCnvNode* next = nullptr;
    std::int32_t available = 0;
    std::size_t nextCall = 0;  // where the next drain of this node continues
};

class PxCnvScript {
public:
    struct Info {
        ZqMxFramePieceProps sourceProps, destProps;
        std::int32_t numSourceLines = 0;
        std::vector<std::int32_t> sourceDivisors;
        std::int32_t numDestLines = 0;
        std::vector<std::int32_t> destDivisors;
        std::int32_t unitProduct = 1;
    };
    struct RunReport {
        std::int32_t sourceLines = 0;
        std::int32_t destLines = 0;
    };
    struct Step {
        PxCnvKernel kernel = nullptr;
        PxCnvKernelArgs args;
        std::int32_t sourceSlot = 0;
        std::int32_t destSlot = 0;
        std::int32_t sourceNodeIndex = 0;
        const PxCnvConverter* converter = nullptr;  // for descriptions
        std::int32_t level = 6;
    };

    PxCnvScript() = default;
    PxCnvScript(const PxCnvScript&) = delete;
    PxCnvScript& operator=(const PxCnvScript&) = delete;
    virtual ~PxCnvScript();

    virtual Info Describe() const;
    virtual void Run() noexcept;
    // Binds the caller's lines (only the plane part of `lineSet` is read) and runs one cycle;
    // {0, 0} and nothing converted when a plane has fewer lines than the cycle needs.
    virtual RunReport Execute(const PxCnvKernelArgs& lineSet) noexcept;
    virtual void Clear() noexcept;
    virtual ZQAPI_RESULT Build(const std::vector<const PxCnvCall*>& calls, const ZqMxFramePieceProps& sourceProps,
                               const ZqMxFramePieceProps& destProps);

    void ResetStates() noexcept;
    void SetFirstState(std::int32_t value) noexcept;
    void SetLastState(std::int32_t value) noexcept;

    const std::vector<Step>& Steps() const noexcept { return m_Steps; }

    // Line slots per plane that the binding tables hold.
    static constexpr int kMaxLineSlots = 8;

private:
    struct NodeBuffer {
        std::int32_t numPlanes = 0;
        PxCnvPlaneArgs planes[3];
        std::vector<std::uint8_t> memory[3];  // lines at 16-byte aligned offsets
        std::uint8_t* Aligned(int p) noexcept;
    };

    ZqMxFramePieceProps m_SourceProps, m_DestProps;
    std::int32_t m_UnitProduct = 1;
    std::int32_t m_NumSourceLines = 0;
    std::int32_t m_SourcePlaneDivisor[3] = {1, 1, 1};
    std::int32_t m_NumDestLines = 0;
    std::int32_t m_DestPlaneDivisor[3] = {1, 1, 1};
    std::vector<Step> m_Steps;
    std::vector<NodeBuffer> m_NodeBuffers;
    std::int32_t m_NumSourcePlanes = 0;
    std::uint8_t** m_SourceLineSlots[3][kMaxLineSlots] = {};
    std::int32_t m_NumDestPlanes = 0;
    std::uint8_t** m_DestLineSlots[3][kMaxLineSlots] = {};
    std::vector<std::int32_t> m_States;
};

// Converts a whole frame piece with a built script: the planes of each piece one after the other,
// each plane's lines unpadded and consecutive (lines of a 4:2:0 chroma plane: half the piece's,
// and one more for an odd last line, which is converted as a pair of itself: to 4:2:0 its chroma
// line is its own chroma, back from 4:2:0 it takes that line). False, with the destination partly
// written, when the pieces' line counts are not whole cycles otherwise.
bool PxCnvConvertFrame(PxCnvScript& script, const std::uint8_t* source, std::uint8_t* destination);

// Converts a whole frame piece in one pass with the pair's direct kernel (PxCnvSelectedDirectKernel),
// line by line, in the same frame layout. False, with nothing written, when the pair has no direct
// kernel, the pieces differ in width or lines, or the width is odd (a direct kernel converts whole
// pixel pairs only); the caller then converts through Uyvy10.
bool PxCnvConvertFrameDirect(const ZqMxFramePieceProps& sourceProps, const ZqMxFramePieceProps& destProps,
                             const std::uint8_t* source, std::uint8_t* destination);

class PxCnvScriptGen {
public:
    PxCnvScriptGen();
    virtual ~PxCnvScriptGen() = default;

    // Plans the conversion and builds `script`: ZQAPI_OK, ZQAPI_E_INVALID_FORMAT (neither side
    // Uyvy10), ZQAPI_E_NOT_SUPPORTED (a step value outside its set, a step no converter does, a
    // chain that does not end in the destination's format or size, a cycle beyond the line tables),
    // ZQAPI_E_INTERNAL (nothing to do) or ZQAPI_E_OUT_OF_MEM.
    ZQAPI_RESULT Generate(const PxCnvRequest& request, PxCnvScript& script);

    // Plans with these processor features instead of this processor's (tests, tools).
    void SetCpuFeatures(const CpuFeatures& cpu) noexcept { m_Cpu = cpu; }

private:
    std::uint64_t m_SourceStep = 0;
    ZqMxFramePieceProps m_Source, m_Destination;
    std::uint64_t m_DestStep = 0;
    CpuFeatures m_Cpu;
};

}  // namespace Zqapi::PixelConversions
