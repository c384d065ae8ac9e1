/*
 * Brings the lines of one buffer into the layout of another by copying, converting symbols,
 * scaling, spreading out compact ANC lines or sharing the source's memory. CheckBuffers compares
 * source and destination once and records the differences in m_Flags; where one operation does not
 * cover them it fills m_Steps with child actions joined by intermediate buffers. Run follows that
 * record for each frame: steps first, then copy, sharing, scaling, ANC lines and format
 * conversion. Both buffers must therefore be set before CheckBuffers, and CheckBuffers must
 * precede Execute. Conversions end in MxTransformPair, which picks the pixel operation by the two
 * format codes.
 */
#include "Zqapi/matrix/actions/MxTransformAction.h"

#include "Zqapi/pixelconv/PxCnv.h"

#include <algorithm>
#include <cstring>

namespace Zqapi::Dez1_0 {

namespace {

// One number for a format pair, usable as a case label: (1, 13) becomes 113. It stays unique while
// the destination code is below 100. An unsupported format of -1 matches no listed pair either:
// (2, -1) gives 199.
constexpr std::int32_t TfKey(std::int32_t s, std::int32_t d) { return s * 100 + d; }

// Bytes of a line of `pixels` pixels of a plane without padding.
std::int64_t PackedBytes(std::int32_t format, std::int32_t plane, std::int64_t pixels)
{
    return MxBufLayout::GetLineNumBytes(format, plane, pixels, 1);
}

// A stride, or the packed line size when it is not given.
std::int64_t StrideOr(std::int32_t stride, std::int32_t format, std::int32_t plane, std::int64_t pixels)
{
    // Zero and negative strides both count as not given.
    return stride > 0 ? stride : PackedBytes(format, plane, pixels);
}

// Raw lines: the symbol width of a raw format code.
int RawSymbolBits(std::int32_t format)
{
    switch (format) {
    case 0:
    case 4:
        return 8;
    case 1:
    case 3:
    case 5:
        return 10;
    default:
        return 16;
    }
}

std::int64_t RawLineBytes(const MxRawSdiBufDesc& d)
{
    if (d.m_LineBytes > 0)
        return d.m_LineBytes;
    // Rounded up to whole bytes: 2200 samples at 10 bits are 44000 bits or 5500 bytes, while a
    // single sample pair of 20 bits takes 3.
    return (std::int64_t(d.m_SamplesPerLine) * 2 * RawSymbolBits(d.m_Format) + 7) / 8;
}

// The pixel format a raw symbol format is converted as.
std::int32_t RawAsPixelFormat(std::int32_t format)
{
    // Formats 4 and 5 have no counterpart and give -1, which MxHasTransformPair then turns down.
    switch (format) {
    case 0:
        return MX_PXFMT_UYVY8;
    case 1:
        return MX_PXFMT_UYVY10;
    case 2:
        return MX_PXFMT_UYVY16;
    case 3:
        return MX_PXFMT_UYVY10_MSB;
    default:
        return -1;
    }
}

MxPlaneDesc TfPlane(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t stride)
{
    MxPlaneDesc p;
    p.Data = data;
    p.Width = width;
    p.Height = height;
    p.Stride = stride;
    return p;
}

// Rebuilds a video buffer's per-line plane addresses after its planes were pointed elsewhere.
void RebuildLineLists(MxDataBufVideo& buf)
{
    // Works from the planes' current data and stride, so it has to run after both are set.
    MxVideoBufDesc& d = *buf.m_Desc;
    const int planes = std::min(d.m_NumPlanes, 3);
    const std::int32_t lines = std::max(d.m_NumLines, 0);
    const std::vector<MxPlaneInfo> geometry = GetMxPlaneInfos(d.m_PxFmt, d.m_Width, lines);
    buf.m_LineLists.assign(std::size_t(lines), MxLineSegments(std::size_t(planes)));
    for (int i = 0; i < planes && std::size_t(i) < geometry.size(); ++i) {
        const MxPlaneInfo& g = geometry[std::size_t(i)];
        const std::int64_t stride = StrideOr(d.m_Planes[i].m_Stride, d.m_PxFmt, i, d.m_Width);
        const std::int32_t per = std::max(g.m_VerRatioNum, 1);
        for (std::int32_t j = 0; j < lines; ++j)
            buf.m_LineLists[std::size_t(j)][std::size_t(i)] = {d.m_Planes[i].m_Data + std::int64_t(j / per) * stride,
                                                               g.m_NumSymbols, 0, g.m_PlaneKind};
    }
    // m_Lines holds pointers to the elements of m_LineLists. They are collected only once that
    // vector has its full size, and resizing it later would leave them dangling.
    d.m_Lines.clear();
    for (const MxLineSegments& list : buf.m_LineLists)
        d.m_Lines.push_back(&list);
}

}  // namespace

std::int32_t MxPlaneSymbols(const MxVideoBufDesc& desc, int plane)
{
    MxPlaneInfo info;
    // An unknown format or plane gives 0 symbols.
    return GetMxPlaneInfo(desc.m_PxFmt, desc.m_Width, 1, plane, info) ? info.m_NumSymbols : 0;
}

// ---- The operation table ----

bool MxHasTransformPair(std::int32_t s, std::int32_t d) noexcept
{
    // Callers ask here before they gather planes, so this list and the switch in MxTransformPair
    // must name the same pairs. A pair added only there is refused at its first test; one added
    // only here ends in its default case.
    switch (TfKey(s, d)) {
    case TfKey(0, 0): case TfKey(0, 4): case TfKey(0, 7): case TfKey(0, 9): case TfKey(0, 11): case TfKey(0, 13):
    case TfKey(0, 14): case TfKey(0, 15):
    case TfKey(1, 0): case TfKey(1, 1): case TfKey(1, 2): case TfKey(1, 3): case TfKey(1, 4): case TfKey(1, 5):
    case TfKey(1, 6): case TfKey(1, 13): case TfKey(1, 14): case TfKey(1, 15): case TfKey(1, 16):
    case TfKey(2, 0): case TfKey(2, 1): case TfKey(2, 2): case TfKey(2, 6): case TfKey(2, 7): case TfKey(2, 8):
    case TfKey(2, 10): case TfKey(2, 12):
    case TfKey(4, 0): case TfKey(4, 4): case TfKey(4, 7):
    case TfKey(5, 1): case TfKey(5, 2): case TfKey(5, 4): case TfKey(5, 5): case TfKey(5, 6):
    case TfKey(6, 2): case TfKey(6, 6):
    case TfKey(8, 7):
    case TfKey(9, 0):
    case TfKey(10, 1): case TfKey(10, 2):
    case TfKey(11, 0):
    case TfKey(12, 1): case TfKey(12, 2): case TfKey(12, 7):
    case TfKey(13, 0): case TfKey(13, 13):
    case TfKey(14, 0): case TfKey(14, 14):
    case TfKey(16, 1): case TfKey(16, 16):
        return true;
    default:
        return false;
    }
}

// Packed formats go through the first plane of each list, planar ones get the whole list, so the
// caller must have filled as many planes as the format has.
ZQAPI_RESULT MxTransformPair(std::int32_t s, std::int32_t d, MxPlaneList& src, MxPlaneList& dst)
{
    if (!MxHasTransformPair(s, d) || src.empty() || dst.empty())
        return ZQAPI_E_NOT_SUPPORTED;
    MxTransform& t = MxTransform::Get();
    MxPlaneDesc* a = &src[0];
    MxPlaneDesc* b = &dst[0];
    // Pairs that need the same work on the symbols share an operation. Swapping is its own
    // inverse, so (0, 4) and (4, 0) are one call, and (5, 4) narrows its words just as (1, 0)
    // does, because the order stays the same.
    switch (TfKey(s, d)) {
    case TfKey(0, 0): case TfKey(4, 4): t.CopyUyvy8(a, b); break;
    case TfKey(0, 4): case TfKey(4, 0): t.SwapUyvy8(a, b); break;
    case TfKey(0, 7): t.Uyvy8ToY8(a, b); break;
    case TfKey(0, 9): t.Uyvy8ToYuv422P8(a, &dst); break;
    case TfKey(0, 11): t.Uyvy8ToYuv422P2_8(a, &dst); break;
    case TfKey(0, 13): t.Uyvy8ToYuv420P2_8(a, &dst); break;
    case TfKey(0, 14): t.Uyvy8ToRgb8(a, b); break;
    case TfKey(0, 15): t.Uyvy8ToQuad8(a, b); break;
    case TfKey(1, 0): case TfKey(5, 4): t.Uyvy10ToUyvy8(a, b); break;
    case TfKey(1, 1): case TfKey(5, 5): t.CopyUyvy10(a, b); break;
    case TfKey(1, 2): case TfKey(5, 6): t.Uyvy10ToUyvy16(a, b); break;
    case TfKey(1, 3): t.Uyvy10ToUyvy10Msb(a, b); break;
    case TfKey(1, 4): t.Uyvy10ToYuyv8(a, b); break;
    case TfKey(1, 5): case TfKey(5, 1): t.SwapUyvy10(a, b); break;
    case TfKey(1, 6): case TfKey(5, 2): t.Uyvy10ToYuyv16(a, b); break;
    case TfKey(1, 13): t.Uyvy10ToYuv420P2_8(a, &dst); break;
    case TfKey(1, 14): t.Uyvy10ToRgb8(a, b); break;
    case TfKey(1, 15): t.Uyvy10ToQuad8(a, b); break;
    case TfKey(1, 16): t.Uyvy10ToV210(a, b); break;
    case TfKey(2, 0): case TfKey(8, 7): case TfKey(12, 7): t.Uyvy16ToUyvy8(a, b); break;
    case TfKey(2, 1): t.Uyvy16ToUyvy10(a, b); break;
    case TfKey(2, 2): case TfKey(6, 6): t.CopyUyvy16(a, b); break;
    case TfKey(2, 6): case TfKey(6, 2): t.SwapUyvy16(a, b); break;
    case TfKey(2, 7): t.Uyvy16ToY8(a, b); break;
    case TfKey(2, 8): t.Uyvy16ToY16(a, b); break;
    case TfKey(2, 10): t.Uyvy16ToYuv422P16(a, &dst); break;
    case TfKey(2, 12): t.Uyvy16ToYuv422P2_16(a, &dst); break;
    case TfKey(4, 7): t.Yuyv8ToY8(a, b); break;
    case TfKey(9, 0): t.Yuv422P8ToUyvy8(&src, b); break;
    case TfKey(10, 1): t.Yuv422P16ToUyvy10(&src, b); break;
    case TfKey(10, 2): t.Yuv422P16ToUyvy16(&src, b); break;
    case TfKey(11, 0): t.Yuv422P2_8ToUyvy8(&src, b); break;
    case TfKey(12, 1): t.Yuv422P2_16ToUyvy10(&src, b); break;
    case TfKey(12, 2): t.Yuv422P2_16ToUyvy16(&src, b); break;
    case TfKey(13, 0): t.Yuv420P2_8ToUyvy8(&src, b); break;
    case TfKey(13, 13): t.CopyYuv420P2_8(&src, &dst); break;
    case TfKey(14, 0): t.Rgb8ToUyvy8(a, b); break;
    case TfKey(14, 14): t.CopyRgb8(a, b); break;
    case TfKey(16, 1): t.V210ToUyvy10(a, b); break;
    case TfKey(16, 16): t.CopyV210(a, b); break;
    default: return ZQAPI_E_NOT_SUPPORTED;
    }
    return ZQAPI_OK;
}

// ---- The action ----

MxActionTf::MxActionTf() : MxAction(kTf)
{
    // Room for every plane, made with the frame rather than in its first period.
    m_SrcPlanes.reserve(3);
    m_DstPlanes.reserve(3);
}

MxActionTf::~MxActionTf()
{
    // The source reference was taken in SetSrcBuf. Releasing the steps also gives up the
    // references they hold on their own sources, the intermediate buffers.
    if (m_SrcBuf != nullptr)
        m_SrcBuf->Release();
    for (MxActionTf* step : m_Steps)
        MxReleaseAction(step);
}

void MxActionTf::SetSrcBuf(MxDataBuf* buf)
{
    // The new reference is taken before the old one is dropped, so setting the same buffer again
    // cannot free it in between.
    if (buf != nullptr)
        buf->AddRef();
    if (m_SrcBuf != nullptr)
        m_SrcBuf->Release();
    m_SrcBuf = buf;
}

bool MxActionTf::CanShare() const noexcept
{
    // Tests for equality, not for a bit: a line range alone can be met by an offset into the
    // source, but together with any other difference it cannot be shared this way.
    return m_Flags == 0 || m_Flags == kRegion;
}

bool MxActionTf::RegisterUse(std::int32_t kind)
{
    if (m_SrcBuf == nullptr || m_Buf == nullptr)
        return false;
    if (m_SrcBuf->m_BufType == MX_DATABUF_RAWSDI && m_Buf->m_BufType == MX_DATABUF_RAWSDI) {
        const MxRawSdiBufDesc& d = *static_cast<MxDataBufRawSdi*>(m_Buf)->m_Desc;
        return m_SrcBuf->AddUse(kind, d.m_StartLine, d.m_NumLines);
    }
    if (m_SrcBuf->m_BufType == MX_DATABUF_VIDEO && m_Buf->m_BufType == MX_DATABUF_VIDEO) {
        const MxVideoBufDesc& d = *static_cast<MxDataBufVideo*>(m_Buf)->m_Desc;
        return m_SrcBuf->AddUse(kind, d.m_Planes[0].m_StartLine, d.m_NumPlanes);
    }
    return m_SrcBuf->AddUse(kind, 1, -1);
}

ZQAPI_RESULT MxActionTf::CheckBuffers(IMxFrame& frame)
{
    // Flags and steps are added to what is there and not reset, so this is called once for a pair
    // of buffers; a second call would append the steps of a chain again.
    if (m_SrcBuf == nullptr || m_Buf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    switch (m_SrcBuf->m_BufType) {
    case MX_DATABUF_RAWSDI:
        if (m_Buf->m_BufType != MX_DATABUF_RAWSDI)
            return ZQAPI_E_INVALID_TYPE;
        return CheckRaw();
    case MX_DATABUF_VIDEO:
        if (m_Buf->m_BufType != MX_DATABUF_VIDEO)
            return ZQAPI_E_INVALID_TYPE;
        return CheckVideo(frame);
    default:
        if (m_Buf->m_BufType != m_SrcBuf->m_BufType)
            return ZQAPI_E_INVALID_TYPE;
        return CheckAnc(frame);
    }
}

ZQAPI_RESULT MxActionTf::CheckRaw()
{
    const MxRawSdiBufDesc& s = *static_cast<MxDataBufRawSdi*>(m_SrcBuf)->m_Desc;
    const MxRawSdiBufDesc& d = *static_cast<MxDataBufRawSdi*>(m_Buf)->m_Desc;
    if (s.m_Format != d.m_Format)
        m_Flags |= kFormat;
    if (s.m_LineBytes != d.m_LineBytes)
        m_Flags |= kStride;
    if (d.m_StartLine > s.m_StartLine || d.m_StartLine + d.m_NumLines <= s.m_StartLine + s.m_NumLines - 1)
        m_Flags |= kRegion;
    // Asked, without a stride: 20 bits a symbol pair for formats 1, 3 and 5, 32 for the others.
    // The 8-bit formats (0 and 4) hold 16 bits a pair, so their lines are counted so.
    const std::int64_t lineBits = s.m_LineBytes > 0 ? std::int64_t(s.m_LineBytes) * 8
                                                    : std::int64_t(s.m_SamplesPerLine) * 2 * RawSymbolBits(s.m_Format);
    // Only a different stride or line range is left, so the destination might simply point into
    // the source, provided its first line can be addressed there.
    if (m_Flags != 0 && (m_Flags & ~(kStride | kRegion)) == 0) {
        // Counted in bits because packed 10-bit lines need not end on a byte. Without a stride,
        // 1921 samples make 38420 bits, 4 more than whole bytes, so a destination starting one
        // line further on has to be copied. The address must also meet the destination's
        // alignment.
        const std::int64_t offsetBits = std::int64_t(d.m_StartLine - s.m_StartLine) * lineBits;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(s.m_Data) + std::uintptr_t(offsetBits / 8);
        if (offsetBits % 8 != 0 || at % std::uintptr_t(std::max(m_Buf->m_Alignment, 1)) != 0)
            m_Flags |= kCopy;
        else
            m_Flags &= ~kStride;  // shared, the destination takes the source's stride
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionTf::CheckVideo(IMxFrame& frame)
{
    auto* src = static_cast<MxDataBufVideo*>(m_SrcBuf);
    auto* dst = static_cast<MxDataBufVideo*>(m_Buf);
    const MxVideoBufDesc& s = *src->m_Desc;
    const MxVideoBufDesc& d = *dst->m_Desc;
    if (s.m_PxFmt != d.m_PxFmt)
        m_Flags |= kFormat;
    if (s.m_Planes[0].m_Stride != d.m_Planes[0].m_Stride)
        m_Flags |= kStride;
    if (s.m_Scaling != d.m_Scaling)
        m_Flags |= kScaling;
    // Source lines that one line stands for: 2 at scaling 2, 4 at scaling 3, else 1. Both ranges
    // can then be compared in unscaled lines.
    auto factor = [](std::int32_t scaling) { return scaling == 2 ? 2 : scaling == 3 ? 4 : 1; };
    auto tail = [](std::int32_t scaling) { return scaling == 2 ? 1 : scaling == 3 ? 3 : 0; };
    const std::int64_t srcFirst = s.m_Planes[0].m_StartLine;
    const std::int64_t srcLast = srcFirst + std::int64_t(s.m_NumLines) * factor(s.m_Scaling) - 1;
    const std::int64_t dstFirst = d.m_Planes[0].m_StartLine;
    const std::int64_t dstLast = dstFirst + std::int64_t(d.m_NumLines) * factor(d.m_Scaling) + tail(d.m_Scaling) - 1;
    if (dstFirst > srcFirst || dstLast < srcLast)
        m_Flags |= kRegion;

    const std::int32_t sf = s.m_PxFmt, df = d.m_PxFmt;
    const bool formatChain = (sf == 1 && (df == 4 || (df >= 7 && df <= 14))) || (sf == 5 && df == 7)
                             || (sf == 6 && (df == 1 || df == 7));
    // Scaling and converting are separate operations, so needing both calls for two steps. Some
    // format pairs also go through a format in between.
    const bool chain = ((m_Flags & kFormat) && (m_Flags & kScaling)) || ((m_Flags & kFormat) && formatChain);
    if (!chain) {
        if (m_Flags == kRegion) {
            const std::uintptr_t align = std::uintptr_t(std::max(m_Buf->m_Alignment, 1));
            // Sharing is all or nothing: one plane whose first wanted line misses the alignment
            // turns the whole transform into a copy.
            for (int i = 0; i < std::min(s.m_NumPlanes, 3); ++i) {
                const std::int64_t stride = StrideOr(s.m_Planes[i].m_Stride, df, i, d.m_Width);
                const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(s.m_Planes[i].m_Data)
                                          + std::uintptr_t((d.m_Planes[i].m_StartLine - s.m_Planes[i].m_StartLine) * stride);
                if (at % align != 0)
                    m_Flags |= kCopy;
            }
        } else if (m_Flags == kStride) {
            const std::uintptr_t align = std::uintptr_t(std::max(m_Buf->m_Alignment, 1));
            const bool aligned = reinterpret_cast<std::uintptr_t>(s.m_Planes[0].m_Data) % align == 0;
            // Strides can differ as written and still mean the same, such as -1 on one side and
            // the packed line size on the other. The flag is then dropped and the memory can be
            // shared.
            const bool same = StrideOr(s.m_Planes[0].m_Stride, sf, 0, s.m_Width)
                              == StrideOr(d.m_Planes[0].m_Stride, df, 0, d.m_Width);
            if (aligned && same)
                m_Flags &= ~kStride;
            else
                m_Flags |= kCopy;
        } else if (m_Flags == (kRegion | kStride)) {
            // No attempt at sharing here: the lines are copied one by one from one pitch to the
            // other.
            m_Flags |= kCopy;
        }
        return ZQAPI_OK;
    }

    // A chain: each step into an intermediate buffer in the layout of the next stage.
    MxDataBuf* current = m_SrcBuf;
    // This extra reference lets each stage end the same way, with a release of current, whether it
    // is the caller's source or an intermediate buffer.
    current->AddRef();
    auto intermediate = [&](auto shape) -> ZQAPI_RESULT {
        auto* from = static_cast<MxDataBufVideo*>(current);
        auto* next = new MxDataBufVideo(from->m_FieldSelector, nullptr, -1);
        *next->m_Desc = *from->m_Desc;
        // The copied entries point into the line lists of the buffer before, not into those of the
        // new one.
        next->m_Desc->m_Lines.clear();
        shape(*next->m_Desc);
        ZQAPI_RESULT r = next->InitFromDescriptor();
        if (!ZqFailed(r))
            next->Allocate(frame);  // an intermediate without memory fails its step per frame
        // The step takes its own reference on current through SetSrcBuf, so it must be added
        // before that buffer is released here.
        r = AddStep(frame, current, next);
        current->Release();
        current = next;  // the creator's reference moves on
        return r;
    };
    ZQAPI_RESULT r = ZQAPI_OK;
    // Scaling goes first and stays in the source's format, since ScaleVideo chooses its operation
    // by that format alone. The conversion behind it then has fewer lines to handle.
    if (m_Flags & kScaling)
        r = intermediate([&](MxVideoBufDesc& n) {
            n.m_Scaling = d.m_Scaling;
            n.m_Width = d.m_Width;
            n.m_NumLines = d.m_NumLines;
        });
    // The format in between is chosen so that both halves have an operation: 1 to 13 runs as 1 to
    // 0 and 0 to 13, 5 to 7 goes through 4, and 6 to 1 through 2. With scaling, a pair such as 1
    // to 0 needs none and follows directly.
    std::int32_t via = -1;
    if (sf == 1 && (df == 4 || df == 7 || df == 13 || df == 14))
        via = 0;
    else if (sf == 1 && (df == 8 || df == 10 || df == 12))
        via = 2;
    else if (sf == 5 && df == 7)
        via = 4;
    else if ((df == 7 && (sf == 6 || sf == 10 || sf == 12)) || (df == 1 && sf == 6))
        via = 2;
    if (!ZqFailed(r) && via != -1)
        r = intermediate([&](MxVideoBufDesc& n) { n.m_PxFmt = via; });
    if (!ZqFailed(r))
        r = AddStep(frame, current, m_Buf);
    // Gives up the last reference held here; the final step keeps its source through its own.
    current->Release();
    return r;
}

ZQAPI_RESULT MxActionTf::CheckAnc(IMxFrame& frame)
{
    if (m_SrcBuf->m_BufType != MX_DATABUF_ANC)
        return ZQAPI_OK;  // audio: nothing to compare; a copy is answered per frame
    auto* src = static_cast<MxDataBufAnc*>(m_SrcBuf);
    auto* dst = static_cast<MxDataBufAnc*>(m_Buf);
    if (src->m_PxFmt != dst->m_PxFmt)
        m_Flags |= kFormat;
    // A compact source holds lines of varying length, so a destination that is not compact needs
    // them spread out to a fixed length.
    if (src->m_Compact == 1 && dst->m_Compact == 0)
        m_Flags |= kAncLines;
    if (src->m_StartLine < dst->m_StartLine || src->m_StartLine + src->m_NumLines - 1 >= dst->m_StartLine + dst->m_NumLines)
        m_Flags |= kRegion;
    if (m_Flags == 0)
        m_Flags = kCopy;  // an ancillary transform always copies
    const std::int32_t sf = src->m_PxFmt, df = dst->m_PxFmt;
    // Spreading out lines works on format 2 alone, so a change of format besides it needs steps of
    // its own.
    const bool lines = (m_Flags & kFormat) && (m_Flags & kAncLines);
    const bool narrow = (m_Flags & kFormat) && sf == 1 && (df == 7 || df == 12);
    if (!lines && !narrow)
        return ZQAPI_OK;

    auto makeAnc = [&](const MxDataBufAnc& like, std::int32_t format, bool compact) {
        auto* next = new MxDataBufAnc();
        if (!ZqFailed(next->InitLike(like, format, compact)))
            next->Allocate(frame);
        return next;
    };
    ZQAPI_RESULT r = ZQAPI_OK;
    MxDataBufAnc* current = src;
    current->AddRef();
    // As in the video chain, the step is added before current is released, and the new buffer's
    // first reference moves to current.
    auto stepTo = [&](MxDataBufAnc* next) {
        r = AddStep(frame, current, next);
        current->Release();
        current = next;
    };
    if (lines) {
        // Up to three steps come out of this: from compact 1 to spread-out 7 the data goes to
        // compact 2, to spread-out 2 and then to 7. When source or destination is already format
        // 2, the step on that side falls away.
        if (sf != 2)
            stepTo(makeAnc(*src, 2, src->m_Compact != 0));
        if (!ZqFailed(r) && df != 2)
            stepTo(makeAnc(*current, 2, false));
    } else {
        stepTo(makeAnc(*src, df == 7 ? 7 : 2, src->m_Compact != 0));
    }
    if (!ZqFailed(r))
        r = AddStep(frame, current, m_Buf);
    current->Release();
    return r;
}

ZQAPI_RESULT MxActionTf::AddStep(IMxFrame& frame, MxDataBuf* from, MxDataBuf* to)
{
    auto* step = new MxActionTf();
    step->SetSrcBuf(from);
    step->SetBuf(to);
    // Stored before it is checked, so the destructor releases the step even when its check fails.
    m_Steps.push_back(step);
    return step->CheckBuffers(frame);
}

void MxActionTf::ShareSrcMemory()
{
    if (m_SrcBuf == nullptr || m_Buf == nullptr)
        return;
    if (m_SrcBuf->m_BufType == MX_DATABUF_RAWSDI && m_Buf->m_BufType == MX_DATABUF_RAWSDI) {
        const MxRawSdiBufDesc& s = *static_cast<MxDataBufRawSdi*>(m_SrcBuf)->m_Desc;
        MxRawSdiBufDesc& d = *static_cast<MxDataBufRawSdi*>(m_Buf)->m_Desc;
        d.m_LineBytes = s.m_LineBytes;
        const std::int64_t stride = RawLineBytes(d);
        d.m_Data = s.m_Data == nullptr ? nullptr : s.m_Data + std::int64_t(d.m_StartLine - s.m_StartLine) * stride;
        d.m_Size = std::int32_t(MxBufLayout::AlignUp(stride * d.m_NumLines, m_Buf->m_Alignment));
    } else if (m_SrcBuf->m_BufType == MX_DATABUF_VIDEO && m_Buf->m_BufType == MX_DATABUF_VIDEO) {
        const MxVideoBufDesc& s = *static_cast<MxDataBufVideo*>(m_SrcBuf)->m_Desc;
        auto& buf = *static_cast<MxDataBufVideo*>(m_Buf);
        MxVideoBufDesc& d = *buf.m_Desc;
        for (int i = 0; i < std::min(s.m_NumPlanes, 3); ++i) {
            const std::int64_t stride = StrideOr(s.m_Planes[i].m_Stride, d.m_PxFmt, i, d.m_Width);
            MxVideoBufPlane& p = d.m_Planes[i];
            // The destination walks the source's lines: it takes the source's pitch with its memory.
            p.m_Stride = s.m_Planes[i].m_Stride;
            p.m_Data = s.m_Planes[i].m_Data == nullptr
                           ? nullptr
                           : s.m_Planes[i].m_Data + (p.m_StartLine - s.m_Planes[i].m_StartLine) * stride;
            p.m_Size = std::int32_t(MxBufLayout::AlignUp(stride * p.m_NumLines, m_Buf->m_Alignment));
        }
        // The per-line addresses still refer to the destination's earlier memory and have to
        // follow the planes.
        RebuildLineLists(buf);
    } else if (m_SrcBuf->m_BufType == MX_DATABUF_ANC && m_Buf->m_BufType == MX_DATABUF_ANC) {
        const auto& s = *static_cast<MxDataBufAnc*>(m_SrcBuf);
        auto& d = *static_cast<MxDataBufAnc*>(m_Buf);
        // ANC planes are shared from their start, without a line offset. The count of valid words
        // is the one of this moment; on a shared transform marked kCopy, PlainCopy renews it for
        // each frame.
        for (int i = 0; i < 2; ++i) {
            d.m_Planes[i].m_Data = s.m_Planes[i].m_Data;
            d.m_Planes[i].m_Size = s.m_Planes[i].m_Size;
            d.m_Planes[i].m_ValidWords = s.m_Planes[i].m_ValidWords;
        }
    }
    m_Buf->SetAttached();
}

ZQAPI_RESULT MxActionTf::Execute(IMxFrame& frame, bool ok)
{
    // Without ok nothing is touched and the error becomes the action's result.
    return Finish(ok ? Run(frame) : ZQAPI_E_INTERNAL);
}

ZQAPI_RESULT MxActionTf::Run(IMxFrame& frame)
{
    if (m_SrcBuf == nullptr || m_Buf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    // The steps are entered through Run, not Execute, so only the outer action calls Finish. The
    // first failure ends the chain, since later steps would read an intermediate buffer that was
    // not filled for this frame.
    if (!m_Steps.empty()) {
        for (MxActionTf* step : m_Steps) {
            const ZQAPI_RESULT r = step->Run(frame);
            if (ZqFailed(r))
                return r;
        }
        return ZQAPI_OK;
    }
    // Tested ahead of sharing, because a shared ANC buffer still needs PlainCopy to carry over the
    // current data and word count.
    if (m_Flags & kCopy)
        return PlainCopy();
    if (CanShare()) {
        // Nothing to convert: a destination with memory of its own still receives the lines.
        // Asked: no work for no change and ZQAPI_E_NOT_IMPLEMENTED for a line range alone on an
        // unshared action. The planner gives such a destination its own memory when the source
        // refuses one more use: it would then stay empty, or fail every frame.
        return m_Shared ? ZQAPI_OK : PlainCopy();
    }
    if (m_Shared)
        return ZQAPI_OK;
    // No format change can be pending here for video: CheckVideo splits scaling with conversion
    // into steps.
    if (m_Flags & kScaling)
        return ScaleVideo();
    if (m_Flags & kAncLines)
        return ExtractAncLines(frame);
    if (!(m_Flags & kFormat))
        return ZQAPI_E_NOT_IMPLEMENTED;
    switch (m_SrcBuf->m_BufType) {
    case MX_DATABUF_RAWSDI:
        return ConvertRaw();
    case MX_DATABUF_VIDEO:
        return ConvertVideo(frame);
    case MX_DATABUF_ANC:
        return ConvertAnc();
    default:
        return ZQAPI_E_NOT_IMPLEMENTED;
    }
}

ZQAPI_RESULT MxActionTf::PlainCopy()
{
    switch (m_SrcBuf->m_BufType) {
    case MX_DATABUF_VIDEO: {
        if (m_Shared)
            return ZQAPI_OK;  // the destination's lines are the source's
        const MxVideoBufDesc& s = *static_cast<MxDataBufVideo*>(m_SrcBuf)->m_Desc;
        const MxVideoBufDesc& d = *static_cast<MxDataBufVideo*>(m_Buf)->m_Desc;
        // Bounded by the planes both sides have, and by the three a descriptor is read for.
        for (int i = 0; i < std::min({s.m_NumPlanes, d.m_NumPlanes, 3}); ++i) {
            const MxVideoBufPlane& a = s.m_Planes[i];
            const MxVideoBufPlane& b = d.m_Planes[i];
            if (a.m_Data == nullptr || b.m_Data == nullptr)
                return ZQAPI_E_INVALID_BUF;
            const std::int64_t sd = StrideOr(a.m_Stride, s.m_PxFmt, i, s.m_Width);
            const std::int64_t de = StrideOr(b.m_Stride, d.m_PxFmt, i, d.m_Width);
            const std::int64_t skip = b.m_StartLine - a.m_StartLine;
            // Only the lines both planes hold.
            const std::int64_t lines = std::min<std::int64_t>(b.m_NumLines, a.m_NumLines - std::max<std::int64_t>(skip, 0));
            // A plane that starts before the source or beyond its end is passed over and keeps its
            // content.
            if (skip < 0 || lines <= 0)
                continue;
            const std::uint8_t* from = a.m_Data + skip * sd;
            // The destination already lies on the source's lines, and memcpy must not be given
            // overlapping memory.
            if (from == b.m_Data)
                continue;
            // Equal pitches allow one block. Otherwise each line moves by itself, limited to the
            // shorter pitch so that neither line is overrun.
            if (sd == de)
                std::memcpy(b.m_Data, from, std::size_t(sd * lines));
            else
                for (std::int64_t y = 0; y < lines; ++y)
                    std::memcpy(b.m_Data + y * de, from + y * sd, std::size_t(std::min(sd, de)));
        }
        return ZQAPI_OK;
    }
    case MX_DATABUF_AUDIO:
        return ZQAPI_E_NOT_IMPLEMENTED;
    case MX_DATABUF_ANC: {
        const auto& s = *static_cast<MxDataBufAnc*>(m_SrcBuf);
        auto& d = *static_cast<MxDataBufAnc*>(m_Buf);
        for (int i = 0; i < std::min({s.m_NumPlanes, d.m_NumPlanes, 2}); ++i) {
            // Shared planes move no bytes; they take the source's present address and word count
            // for this frame.
            if (m_Shared) {
                d.m_Planes[i].m_Data = s.m_Planes[i].m_Data;
                d.m_Planes[i].m_ValidWords = s.m_Planes[i].m_ValidWords;
                continue;
            }
            // Two bytes for each valid word, so only the used part is copied. With no valid words,
            // null addresses are accepted and the destination's count becomes 0.
            const std::int64_t bytes = std::int64_t(s.m_Planes[i].m_ValidWords) * 2;
            if (bytes > d.m_Planes[i].m_Size || (bytes > 0 && (d.m_Planes[i].m_Data == nullptr || s.m_Planes[i].m_Data == nullptr)))
                return ZQAPI_E_BUF_TOO_SMALL;
            if (bytes > 0)
                std::memmove(d.m_Planes[i].m_Data, s.m_Planes[i].m_Data, std::size_t(bytes));
            d.m_Planes[i].m_ValidWords = s.m_Planes[i].m_ValidWords;
        }
        return ZQAPI_OK;
    }
    case MX_DATABUF_RAWSDI: {
        if (m_Shared)
            return ZQAPI_OK;
        // Lines copied whole where they start on a byte; a line offset inside a byte is not
        // moved and answered as such rather than left unwritten.
        const MxRawSdiBufDesc& s = *static_cast<MxDataBufRawSdi*>(m_SrcBuf)->m_Desc;
        const MxRawSdiBufDesc& d = *static_cast<MxDataBufRawSdi*>(m_Buf)->m_Desc;
        if (s.m_Data == nullptr || d.m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
        // As with video, only lines present on both sides are copied; a destination outside the
        // source's range gets none and this is no error.
        const std::int64_t skip = d.m_StartLine - s.m_StartLine;
        const std::int64_t lines = std::min<std::int64_t>(d.m_NumLines, s.m_NumLines - skip);
        const std::int64_t lineBits = std::int64_t(s.m_SamplesPerLine) * 2 * RawSymbolBits(s.m_Format);
        if (skip < 0 || lines <= 0)
            return ZQAPI_OK;
        if ((s.m_LineBytes <= 0 || d.m_LineBytes <= 0) && lineBits % 8 != 0)
            return ZQAPI_E_NOT_SUPPORTED;
        const std::int64_t a = RawLineBytes(s), b = RawLineBytes(d);
        // The padding behind the symbols is left out, and the shorter of the two pitches limits
        // the copy.
        const std::int64_t n = std::min({a, b, (lineBits + 7) / 8});
        for (std::int64_t y = 0; y < lines; ++y) {
            // The source must hold each line with its full pitch, while the destination's last
            // line may lack its padding: with b = 5504 and n = 5500, two lines need 11004 bytes.
            // As the test runs line by line, earlier lines are already written when it fails.
            if ((skip + y + 1) * a > s.m_Size || (y + 1) * b > d.m_Size + (b - n))
                return ZQAPI_E_BUF_TOO_SMALL;
            std::memmove(d.m_Data + y * b, s.m_Data + (skip + y) * a, std::size_t(n));
        }
        return ZQAPI_OK;
    }
    default:
        return ZQAPI_E_NOT_IMPLEMENTED;
    }
}

ZQAPI_RESULT MxActionTf::ConvertRaw()
{
    const MxRawSdiBufDesc& s = *static_cast<MxDataBufRawSdi*>(m_SrcBuf)->m_Desc;
    const MxRawSdiBufDesc& d = *static_cast<MxDataBufRawSdi*>(m_Buf)->m_Desc;
    // Raw symbols are converted by the same table as pixels, under their matching format codes.
    const std::int32_t sf = RawAsPixelFormat(s.m_Format), df = RawAsPixelFormat(d.m_Format);
    if (!MxHasTransformPair(sf, df))
        return ZQAPI_E_NOT_SUPPORTED;
    if (s.m_Data == nullptr || d.m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    std::uint8_t* from = s.m_Data;
    if (d.m_StartLine > s.m_StartLine)
        from += std::int64_t(d.m_StartLine - s.m_StartLine) * RawLineBytes(s);
    // The lines skipped at the start are gone from the source's count: 1125 lines and a
    // destination 20 lines further on leave at most 1105.
    const std::int32_t lines = std::min(d.m_NumLines, s.m_NumLines - std::max(d.m_StartLine - s.m_StartLine, 0));
    // The lists are members with room reserved in the constructor, so filling them for a frame
    // needs no new memory.
    m_SrcPlanes.assign(1, TfPlane(from, 2 * s.m_SamplesPerLine, lines, s.m_LineBytes));
    m_DstPlanes.assign(1, TfPlane(d.m_Data, 2 * d.m_SamplesPerLine, lines, d.m_LineBytes));
    return MxTransformPair(sf, df, m_SrcPlanes, m_DstPlanes);
}

ZQAPI_RESULT MxActionTf::ConvertVideo(IMxFrame& frame)
{
    const MxVideoBufDesc& s = *static_cast<MxDataBufVideo*>(m_SrcBuf)->m_Desc;
    const MxVideoBufDesc& d = *static_cast<MxDataBufVideo*>(m_Buf)->m_Desc;
    if (!MxHasTransformPair(s.m_PxFmt, d.m_PxFmt))
        return ZQAPI_E_NOT_SUPPORTED;
    MxPlaneList& a = m_SrcPlanes;
    MxPlaneList& b = m_DstPlanes;
    a.clear();
    b.clear();
    for (int i = 0; i < std::min(s.m_NumPlanes, 3); ++i) {
        const MxVideoBufPlane& p = s.m_Planes[i];
        if (p.m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
        std::uint8_t* data = p.m_Data;
        // Measured from the destination's first plane for each source plane. A destination that
        // starts earlier gives a negative value and is read from the source's first line.
        const std::int32_t skip = d.m_Planes[0].m_StartLine - p.m_StartLine;
        if (skip > 0)
            data += skip * StrideOr(p.m_Stride, s.m_PxFmt, i, s.m_Width);
        // Skipped lines shorten the plane, and the height of the first source plane then limits
        // the destination's planes below.
        a.push_back(TfPlane(data, MxPlaneSymbols(s, i), p.m_NumLines - std::max(skip, 0), p.m_Stride));
    }
    for (int i = 0; i < std::min(d.m_NumPlanes, 3); ++i) {
        const MxVideoBufPlane& p = d.m_Planes[i];
        if (p.m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
        b.push_back(TfPlane(p.m_Data, MxPlaneSymbols(d, i), p.m_NumLines, p.m_Stride));
    }
    if (a.empty() || b.empty())
        return ZQAPI_E_INVALID_BUF;
    // The destination never takes more lines than the source still has.
    for (MxPlaneDesc& plane : b)
        plane.Height = std::min(plane.Height, a[0].Height);
    // RGB by the standard's matrix: BT.601 for standard definition, else BT.709.
    b[0].ColorMatrix = frame.m_VidStd.m_FrameProps.IsSd() ? 1 : 2;
    return MxTransformPair(s.m_PxFmt, d.m_PxFmt, a, b);
}

ZQAPI_RESULT MxActionTf::ConvertAnc()
{
    const auto& s = *static_cast<MxDataBufAnc*>(m_SrcBuf);
    auto& d = *static_cast<MxDataBufAnc*>(m_Buf);
    if (!MxHasTransformPair(s.m_PxFmt, d.m_PxFmt))
        return ZQAPI_E_NOT_SUPPORTED;
    // Only a later start of the destination skips anything; an earlier one reads from the source's
    // beginning.
    const std::int32_t skipLines = std::max(d.m_StartLine - s.m_StartLine, 0);
    const std::int64_t skipSyms = std::int64_t(skipLines) * std::max(s.m_SymsPerLine, 0);
    MxPlaneList& a = m_SrcPlanes;
    MxPlaneList& b = m_DstPlanes;
    a.clear();
    b.clear();
    std::int32_t valid = 0;
    for (int i = 0; i < std::min(s.m_NumPlanes, 2); ++i) {
        const MxAncBufPlane& p = s.m_Planes[i];
        if (p.m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
        // In formats 1 and 2 a pixel is a pair of symbols, so 40 skipped symbols are 20 pixels; in
        // the others each symbol counts as one.
        const std::int64_t pixels = (s.m_PxFmt == 1 || s.m_PxFmt == 2) ? skipSyms / 2 : skipSyms;
        const std::int64_t offset = skipSyms > 0 ? PackedBytes(s.m_PxFmt, i, pixels) : 0;
        const std::int32_t words = std::int32_t(std::max<std::int64_t>(p.m_ValidWords - skipSyms, 0));
        // ANC is converted as one long line: the width is the number of words left, the height 1,
        // and no stride is needed.
        a.push_back(TfPlane(p.m_Data + offset, words, 1, -1));
        valid += words;
    }
    // A destination of format 7 takes half of the words counted: 4000 valid ones give 2000.
    const std::int32_t outWords = d.m_PxFmt == 7 ? valid / 2 : valid;
    // The words are divided evenly over the destination's planes, so 4000 words in two planes are
    // 2000 each. The lower bound of 1 keeps the division below defined.
    const std::int32_t streams = std::max(std::min(d.m_NumPlanes, 2), 1);
    for (int i = 0; i < std::min(d.m_NumPlanes, 2); ++i) {
        const MxAncBufPlane& p = d.m_Planes[i];
        // Checked against each plane's size before anything is written.
        const std::int64_t need = PackedBytes(d.m_PxFmt, i, (d.m_PxFmt == 1 || d.m_PxFmt == 2) ? outWords / 2 : outWords / streams);
        if (p.m_Data == nullptr || need > p.m_Size)
            return ZQAPI_E_BUF_TOO_SMALL;
        b.push_back(TfPlane(p.m_Data, outWords / streams, 1, -1));
    }
    if (a.empty() || b.empty())
        return ZQAPI_E_INVALID_BUF;
    // The new word count is set only after a conversion that worked; on an error the destination
    // keeps its earlier count.
    const ZQAPI_RESULT r = MxTransformPair(s.m_PxFmt, d.m_PxFmt, a, b);
    if (!ZqFailed(r))
        d.SetValidSize(outWords);
    return r;
}

ZQAPI_RESULT MxActionTf::ExtractAncLines(IMxFrame& frame)
{
    const auto& s = *static_cast<MxDataBufAnc*>(m_SrcBuf);
    auto& d = *static_cast<MxDataBufAnc*>(m_Buf);
    // CheckAnc puts conversions before and after this step when a side has another format, so both
    // have to be format 2 by now.
    if (s.m_PxFmt != 2 || d.m_PxFmt != 2)
        return ZQAPI_E_INTERNAL;
    const MxFramePropsSdi& timing = frame.m_VidStd.m_FrameProps;
    const std::int64_t eav = timing.m_NumEavSyms, sav = timing.m_NumSavSyms;
    const std::int64_t perLine = timing.GetNumHancSyms(true);
    const std::int64_t hanc = timing.GetNumHancSyms(false);
    const std::int32_t lines = timing.GetNumLinesChecked();
    const std::uint8_t* in = s.m_Planes[0].m_Data;
    std::uint8_t* out = d.m_Planes[0].m_Data;
    if (in == nullptr || out == nullptr || perLine <= 0)
        return ZQAPI_E_INVALID_BUF;
    // Room for all lines is proven here once, at two bytes a word, so the loop below writes
    // without testing the destination again.
    if (std::int64_t(lines) * perLine * 2 > d.m_Planes[0].m_Size)
        return ZQAPI_E_BUF_TOO_SMALL;
    const std::int64_t have = s.m_Planes[0].m_ValidWords;
    // Copied byte by byte, which needs no alignment of the input, and cut to the 10 bits a symbol
    // has.
    auto word = [&](std::int64_t i) -> std::uint32_t {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        return v & 0x3FF;
    };
    // Finds a timing reference in every second word, as two interleaved streams carry the same
    // one. The low two bits are ignored, so 0x3FF and 0x3FC both pass as the first word. h asks
    // for an EAV when true and for a SAV when false; the first test keeps the read of word at + 6
    // within the valid words.
    auto isTrs = [&](std::int64_t at, bool h) {
        if (at + 7 > have)
            return false;
        const bool hBit = (word(at + 6) & 0x40) != 0;  // XYZ: F V H P3 P2 P1 P0 from bit 8 down
        return (word(at) >> 2) == 0xFF && (word(at + 2) >> 2) == 0 && (word(at + 4) >> 2) == 0 && hBit == h;
    };
    std::int64_t at = 0;
    bool inStep = true;
    for (std::int32_t n = 1; n <= lines; ++n) {
        std::uint8_t* line = out + std::int64_t(n - 1) * perLine * 2;
        // Cleared before the search, so a line that is not found, and the gap behind short HANC
        // data, come out as zeros.
        std::memset(line, 0, std::size_t(perLine * 2));
        // Once a line is missing, the place of the next one in the compact input is unknown. The
        // remaining lines are only cleared.
        if (!inStep)
            continue;
        bool found = false;
        if (isTrs(at, true) && at + 11 <= have) {
            const std::uint32_t ln = ((word(at + 8) >> 2) & 0x7F) | (((word(at + 10) >> 2) & 0xF) << 7);
            if (std::int32_t(ln) == n) {
                // The SAV within the HANC area behind the EAV, looked for pair by pair.
                for (std::int64_t k = 0; k <= hanc / 2; ++k) {
                    const std::int64_t savAt = at + eav + 2 * k;
                    if (!isTrs(savAt, false))
                        continue;
                    // The EAV with the HANC words that came. At most the fixed area is filled, and
                    // the SAV then goes to its fixed place behind that area, however short the
                    // HANC data was.
                    const std::int64_t body = std::min(savAt - at, eav + hanc);
                    std::memcpy(line, in + 2 * at, std::size_t(body * 2));
                    // The last SAV may be cut off by the end of the input; only its valid words
                    // are read.
                    const std::int64_t savWords = std::min(sav, have - savAt);
                    std::memcpy(line + 2 * (eav + hanc), in + 2 * savAt, std::size_t(savWords * 2));
                    // In compact data the next line's EAV follows this SAV directly.
                    at = savAt + sav;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            inStep = false;
    }
    // Counts all lines of the frame, including those left as zeros, so the size does not depend on
    // how much was found.
    d.SetValidSize(std::int32_t(perLine * lines));
    return ZQAPI_OK;
}

ZQAPI_RESULT MxActionTf::ScaleVideo()
{
    const MxVideoBufDesc& s = *static_cast<MxDataBufVideo*>(m_SrcBuf)->m_Desc;
    const MxVideoBufDesc& d = *static_cast<MxDataBufVideo*>(m_Buf)->m_Desc;
    if (s.m_Planes[0].m_Data == nullptr || d.m_Planes[0].m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    MxPlaneDesc a = TfPlane(s.m_Planes[0].m_Data, MxPlaneSymbols(s, 0), s.m_Planes[0].m_NumLines, s.m_Planes[0].m_Stride);
    MxPlaneDesc b = TfPlane(d.m_Planes[0].m_Data, MxPlaneSymbols(d, 0), d.m_Planes[0].m_NumLines, d.m_Planes[0].m_Stride);
    // Only a step from scaling 1 straight to 3 takes blocks of four lines; 1 to 2 and 2 to 3 both
    // halve. The height limit follows from that: 1080 source lines give at most 270 quarter lines
    // or 540 half lines.
    const bool quarter = d.m_Scaling == 3 && s.m_Scaling == 1;
    // Every output line needs its block of source lines.
    b.Height = std::min(b.Height, a.Height / (quarter ? 4 : 2));
    MxTransform& t = MxTransform::Get();
    switch (s.m_PxFmt) {
    case 0:
        quarter ? t.QuarterUyvy8(&a, &b) : t.HalveUyvy8(&a, &b);
        break;
    case 1:
        quarter ? t.QuarterUyvy10(&a, &b) : t.HalveUyvy10(&a, &b);
        break;
    default:
        quarter ? t.QuarterUyvy16(&a, &b) : t.HalveUyvy16(&a, &b);
        break;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi::Dez1_0
