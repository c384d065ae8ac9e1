#pragma once
// The transform action: moves one buffer's content (the source) into the action's own buffer
// when the two differ in layout (pixel or symbol format, line pitch, line range, scaling, or for
// ancillary buffers the format and whether whole blanking lines with timing references are held).
// It is planned once per frame object: CheckBuffers records what differs; a destination that only
// covers fewer lines of suitably placed memory points into the source (ShareSrcMemory) and costs
// nothing per frame; a format pair without one direct operation becomes a chain of steps over
// intermediate buffers allocated once from the frame. Per frame, Run copies, converts or scales
// with the process-wide transform object.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/pixelconv/MxTransform.h"

#include <cstdint>
#include <vector>

namespace Zqapi::Dez1_0 {

class MxActionTf : public MxAction {
public:
    // Change flags.
    static constexpr std::uint32_t kFormat = 0x100;      // pixel or symbol format
    static constexpr std::uint32_t kStride = 0x200;      // line pitch of the first plane
    static constexpr std::uint32_t kScaling = 0x10000;   // video scaling
    static constexpr std::uint32_t kRegion = 0x1000000;  // the destination covers fewer lines
    static constexpr std::uint32_t kCopy = 0x2000000;    // a plain copy (cannot point into the source)
    static constexpr std::uint32_t kAncLines = 0x4000000;  // ancillary: whole lines to HANC areas

    MxActionTf();
    ~MxActionTf() override;

    // Holds one reference on the source (null allowed), giving up the old one.
    void SetSrcBuf(MxDataBuf* buf);
    // Compares source and destination and records the flags; may append steps with their own
    // intermediate buffers. ZQAPI_E_INVALID_BUF without both buffers, ZQAPI_E_INVALID_TYPE for a
    // raw source with another kind of destination.
    ZQAPI_RESULT CheckBuffers(IMxFrame& frame);
    // Nothing differs but (possibly) the line range: the destination can point into the source.
    virtual bool CanShare() const noexcept;
    bool IsUnchanged() const noexcept { return CanShare(); }
    // Records the destination's use of the source (kind 1 whole, 2 a part); false when refused.
    bool RegisterUse(std::int32_t kind);
    // Points the destination into the source's memory and marks it attached.
    void ShareSrcMemory();
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    // The per-frame work, without storing a result or signalling.
    ZQAPI_RESULT Run(IMxFrame& frame);

    MxDataBuf* m_SrcBuf = nullptr;
    bool m_Shared = false;
    std::uint32_t m_Flags = 0;
    std::vector<MxActionTf*> m_Steps;  // one reference each

private:
    ZQAPI_RESULT CheckRaw();
    ZQAPI_RESULT CheckVideo(IMxFrame& frame);
    ZQAPI_RESULT CheckAnc(IMxFrame& frame);
    // Appends a step from `from` into `to` (checked), keeping one reference on the step.
    ZQAPI_RESULT AddStep(IMxFrame& frame, MxDataBuf* from, MxDataBuf* to);
    ZQAPI_RESULT PlainCopy();
    ZQAPI_RESULT ConvertRaw();
    ZQAPI_RESULT ConvertVideo(IMxFrame& frame);
    ZQAPI_RESULT ConvertAnc();
    ZQAPI_RESULT ExtractAncLines(IMxFrame& frame);
    ZQAPI_RESULT ScaleVideo();

    // The plane lists of a conversion, kept from frame to frame so that their room is made once.
    MxPlaneList m_SrcPlanes;
    MxPlaneList m_DstPlanes;
};

// The transform operation for a pair of formats on plane lists (one entry per plane):
// ZQAPI_E_NOT_SUPPORTED, converting nothing, for a pair without one.
ZQAPI_RESULT MxTransformPair(std::int32_t srcFormat, std::int32_t dstFormat, MxPlaneList& src, MxPlaneList& dst);
// Whether that pair has an operation.
bool MxHasTransformPair(std::int32_t srcFormat, std::int32_t dstFormat) noexcept;
// Symbols of a line of a video buffer's plane, from its format and width.
std::int32_t MxPlaneSymbols(const MxVideoBufDesc& desc, int plane);

}  // namespace Zqapi::Dez1_0
