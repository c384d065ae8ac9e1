#pragma once
// The matrix transform object: whole-plane operations of the matrix frame path (format
// conversions of packed and 8/16-bit 4:2:2 frames, 4K square-division combine and split, field and
// frame interleave). One process-wide implementation is chosen by CPU level at start-up; derived
// classes replace operations with versions built on the SIMD kernels of their level. Operations
// check nothing and report nothing: their callers pick them by format pair and pass descriptors
// that fit the buffers.

#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/public/CpuFeatures.h"

namespace Zqapi::Dez1_0 {

// One plane of a frame buffer (or one link picture of a 4K link list).
struct MxPlaneDesc {
    std::uint8_t* Data = nullptr;
    std::int32_t Width = 0;    // samples of one line as the operation walks them
    std::int32_t Height = 0;   // lines
    std::int32_t Stride = -1;  // bytes from line to line; -1 (or 0): lines lie back to back
    std::int32_t ColorMatrix = 0;
    std::uint8_t TopDown = 1;
};

using MxPlaneList = std::vector<MxPlaneDesc>;

// Bytes of one line of `pixels` pixels of plane `plane` of a matrix pixel format (no padding).
std::int64_t MxLineNumBytes(std::int32_t format, int plane, std::int64_t pixels) noexcept;

class MxTransform {
public:
    MxTransform() = default;
    MxTransform(const MxTransform&) = delete;
    MxTransform& operator=(const MxTransform&) = delete;
    virtual ~MxTransform();

    // The implementation for this processor (AVX2, SSE4.1, SSSE3 or the base), created once.
    static MxTransform& Get();
    // The implementation the start-up rule picks for these processor features.
    static std::unique_ptr<MxTransform> Create(const CpuFeatures& cpu);

    // ---- Packed 10-bit conversions ----
    virtual void Yuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Yuv422P2_16ToUyvy10(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToYuyv8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToYuyv16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy16ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToUyvy10Msb(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void SwapUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst);

    // ---- 8-bit and 16-bit interleaved, planar and copy conversions ----
    virtual void Uyvy16ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void CopyUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void CopyUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void CopyUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void CopyV210(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void SwapUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void SwapUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy8ToYuv422P8(const MxPlaneDesc* src, MxPlaneList* dst);
    virtual void Yuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Uyvy8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Yuyv8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy16ToY16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy16ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy16ToYuv422P16(const MxPlaneDesc* src, MxPlaneList* dst);
    virtual void Yuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Uyvy8ToYuv422P2_8(const MxPlaneDesc* src, MxPlaneList* dst);
    virtual void Uyvy16ToYuv422P2_16(const MxPlaneDesc* src, MxPlaneList* dst);
    virtual void Yuv422P2_8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Yuv422P2_16ToUyvy16(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Yuv420P2_8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst);
    virtual void Uyvy8ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst);
    virtual void CopyRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void CopyYuv420P2_8(const MxPlaneList* src, MxPlaneList* dst);

    // ---- RGB (B, G, R bytes; quad adds 255) by the destination's ColorMatrix: 1 BT.601,
    // 2 BT.709, other BT.2020; source lines run backwards when the TopDown flags differ ----
    virtual void Uyvy8ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy8ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Uyvy10ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void Rgb8ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);

    // ---- V210: three samples a 32-bit word; without strides the streams run on from line to line ----
    virtual void Uyvy10ToV210(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void V210ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);

    // ---- Downscaling: chroma of the first pair of the block's last line, luma box means ----
    virtual void HalveUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void QuarterUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void HalveUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void QuarterUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void HalveUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst);
    virtual void QuarterUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst);

    // ---- Square-division 4K: link 0 top left, 1 top right, 2 bottom left, 3 bottom right ----
    virtual void CombineSquareUyvy8(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void CombineSquareUyvy10(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void CombineSquareUyvy16(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void SplitSquareUyvy8(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void SplitSquareUyvy10(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void SplitSquareUyvy16(const MxPlaneDesc* src, MxPlaneList* links);

    // ---- Two-sample interleave 4K: even picture lines on links 0 and 1, odd ones on 2 and 3, the
    // pixel pairs of a line alternating between the two links, the lower-numbered first ----
    virtual void Combine2siUyvy8(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void Combine2siUyvy10(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void Combine2siUyvy16(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void Split2siUyvy8(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void Split2siUyvy10(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void Split2siUyvy16(const MxPlaneDesc* src, MxPlaneList* links);

    // Link pictures in other formats than the 4K picture's, through one pixel pair at a time.
    virtual void CombineSquareUyvy10ToV210(const MxPlaneList* links, MxPlaneDesc* dst);
    // Chroma of each destination line pair the truncated mean of its two lines.
    virtual void CombineSquareUyvy8ToYuv420P2_8(const MxPlaneList* links, MxPlaneList* dst);
    virtual void CombineSquareUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst);
    virtual void SplitSquareUyvy16ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void SplitSquareYuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneList* links);
    virtual void SplitSquareYuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneList* links);
    virtual void SplitSquareYuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneList* links);
    virtual void SplitSquareV210ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void Combine2siUyvy10ToUyvy16(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void Combine2siUyvy8ToYuv422P8(const MxPlaneList* links, MxPlaneList* dst);
    virtual void Combine2siUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst);
    virtual void Combine2siUyvy16ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst);
    virtual void Combine2siUyvy10ToV210(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void Split2siYuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneList* links);
    virtual void Split2siYuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneList* links);
    virtual void Split2siYuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneList* links);
    virtual void Split2siV210ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links);

    // ---- Raw 4K link multiplex: raw sample 4n + j is sample n of link 3, 1, 2, 0 for j = 0..3 ----
    virtual void CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void CombineRaw16(const MxPlaneList* links, MxPlaneDesc* dst);
    virtual void SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links);
    virtual void SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links);

    // ---- Fields and frames ----
    virtual void FieldsToFrameUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame);
    virtual void FieldsToFrameUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame);
    virtual void LineDoubleUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame);
    virtual void LineDoubleUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame);
    // Even lines from the first field; odd lines' luma by a five-tap vertical-temporal filter over
    // both fields, their chroma from the second field.
    virtual void InterpolateFieldUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame);
    virtual void InterpolateFieldUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame);
    virtual void FrameToFieldsUyvy8(const MxPlaneDesc* frame, MxPlaneList* fields);
    virtual void FrameToFieldsV210(const MxPlaneDesc* frame, MxPlaneList* fields);
    virtual void FrameToFields(const MxPlaneDesc* frame, MxPlaneList* fields, std::int32_t pixelFormat);

protected:
    void CombineSquareCopy(const MxPlaneList& links, MxPlaneDesc& dst, std::int32_t format);
    void SplitSquareCopy(const MxPlaneDesc& src, MxPlaneList& links, std::int32_t format);
    void FieldsToFrameCopy(const MxPlaneList& fields, MxPlaneDesc& frame, std::int32_t format);
    void Scale(const MxPlaneDesc& src, MxPlaneDesc& dst, std::int32_t format, int factor);
    void Interpolate(const MxPlaneList& fields, MxPlaneDesc& frame, std::int32_t format);
    void Combine2siCopy(const MxPlaneList& links, MxPlaneDesc& dst, std::int32_t format);
    void Split2siCopy(const MxPlaneDesc& src, MxPlaneList& links, std::int32_t format);
};

// SSSE3: the packed-to-16-bit conversions run on the SSSE3 line kernels; the 8/16-bit swaps, luma
// extractions, planar splits, halvings, 4:2:0 and two-sample-interleave link routes on byte-shuffle
// line routines, with the base's bytes except where noted. Blocks are streamed where a destination
// line is 16-byte aligned, and those operations end with a store fence.
class MxTransformSsse3 : public MxTransform {
public:
    void Uyvy10ToYuyv16(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Uyvy10ToUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void SwapUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void SwapUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Uyvy8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Uyvy16ToY16(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Uyvy8ToYuv422P8(const MxPlaneDesc* src, MxPlaneList* dst) override;
    void Uyvy16ToYuv422P16(const MxPlaneDesc* src, MxPlaneList* dst) override;
    void Uyvy8ToYuv422P2_8(const MxPlaneDesc* src, MxPlaneList* dst) override;
    void Uyvy16ToYuv422P2_16(const MxPlaneDesc* src, MxPlaneList* dst) override;
    void HalveUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void HalveUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    // 4:2:0 chroma of 16-pixel blocks rounds the mean of the two lines up, (a + b + 1) / 2; the
    // pixels after the last block truncate it as the base does.
    void Uyvy8ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst) override;
    void CombineSquareUyvy8ToYuv420P2_8(const MxPlaneList* links, MxPlaneList* dst) override;
    void CombineSquareUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst) override;
    // The two-sample-interleave combines and split leave the caller's link list as it was. These
    // versions could exchange the list's link pairs after every line and leave them exchanged after
    // an odd number of lines; a caller that used its list again (the next frame's lines) would then
    // read the pairs the wrong way round. They take the pair by the line's parity instead.
    void Combine2siUyvy10(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void Combine2siUyvy10ToUyvy16(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void Combine2siUyvy8ToYuv422P8(const MxPlaneList* links, MxPlaneList* dst) override;
    void Combine2siUyvy16ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst) override;
    void Split2siUyvy10(const MxPlaneDesc* src, MxPlaneList* links) override;
    // RGB in single-precision blocks: a block byte may differ by one from the base's rounding.
    void Uyvy8ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Uyvy8ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void Rgb8ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    // V210 in blocks of twelve samples; a line's last samples (the back-to-back run's, and
    // operations with only one side strided) as the base does.
    void Uyvy10ToV210(const MxPlaneDesc* src, MxPlaneDesc* dst) override;
    void V210ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst) override;

private:
    void Halve(const MxPlaneDesc& src, MxPlaneDesc& dst, std::int32_t format);
};

// SSE4.1: the packed raw multiplex runs on the SSE4.1 quad-link kernels, the 16-bit one on word
// unpacks and shuffles, 32 raw words a step.
class MxTransformSse41 : public MxTransformSsse3 {
public:
    void CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void CombineRaw16(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links) override;
    void SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links) override;
};

// AVX2: the packed raw multiplex on the AVX2 quad-link kernels, the 16-bit split 64 raw words a
// step, and the 8-bit two-sample-interleave combine in 32-byte vectors (streamed into destination
// lines that are 32-byte aligned). The caller's link list is left as it was, as by the SSSE3 routes.
class MxTransformAvx2 : public MxTransformSse41 {
public:
    void Combine2siUyvy8(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst) override;
    void SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links) override;
    void SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links) override;
};

// Copies n bytes: single bytes until the destination is 16-byte aligned, then non-temporal
// 16-byte stores, then the last bytes; exactly n bytes whatever the alignment. The caller fences.
void MxCopyLine(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) noexcept;
// `lines` lines of n bytes, each side advancing by its own stride; ends with a store fence.
void MxCopyLines(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n, std::int32_t lines,
                 std::int64_t srcStride, std::int64_t dstStride) noexcept;

}  // namespace Zqapi::Dez1_0
