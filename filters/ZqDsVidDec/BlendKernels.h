#pragma once
// Drawing the caption overlay into pictures: five converters that convert like the plain ones and
// blend the overlay into the rows between a top and a bottom, and two in-place overlays for
// pictures that need no conversion. Each exists as plain C++ and as SSE2, with equal results.
//
// Blending, with the overlay's opacity a (0 transparent .. 255 opaque), source s and overlay o
// (8 bits): ((256 - a) * s + a * o) >> 8. For P010 the sum works on the 16-bit output:
// ((256 - a) >> 2) * s10 + a * o, saturated. 4:2:0 chroma rows r take their opacity from the
// overlay's alpha row 2r; 4:2:2 chroma takes it from the same row.
//
// The converters convert every row first and then blend the caption rows in the output: those
// rows cost a second pass, the others none. Nothing is read or written past a row's width.

#include "filters/ZqDsVidDec/AvCompat.h"
#include "filters/ZqDsVidDec/PixelKernels.h"
#include "platform/media/MediaType.h"

namespace vid_dec_kernels {

// (input, output, overlay, top row, bottom row exclusive)
using BlendFn = void (*)(const AVFrame* in, AVFrame* out, const AVFrame* overlay, int top, int bottom);
// (frame blended in place, overlay, rectangles, rectangle count)
using OverlayFn = void (*)(AVFrame* frame, const AVFrame* overlay, const RECT* rects, int count);

struct BlendSet {
    BlendFn yuv420pToNv12;    // YUVA420P overlay
    BlendFn yuv422pToUyvy;    // YUVA422P overlay
    BlendFn yuv420p10ToP010;  // YUVA420P overlay
    BlendFn yuv420p10ToNv12;  // YUVA420P overlay
    BlendFn yuv422p10ToUyvy;  // YUVA422P overlay
    OverlayFn overlayUyvy;    // UYVY422 frame, YUVA422P overlay; each rectangle widened to groups of 32
    OverlayFn overlayBgra;    // BGRA frame, BGRA overlay; each rectangle widened to groups of 16
};

const BlendSet& ScalarBlends();
// Call only where the processor has SSE2.
const BlendSet& Sse2Blends();
const BlendSet& BestBlends();

// The blending converters and in-place overlays under their own names: the SSE2 forms; call only
// where the processor has SSE2. The converters blend the rows from the rectangle's top up to its
// bottom over the whole width; its left and right are not used.
void BlendYuv420pToNv12(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect);
void BlendYuv422pToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect);
void BlendYuv420p10ToP010(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect);
void BlendYuv420p10ToNv12(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect);
void BlendYuv422p10ToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect);
void OverlayUyvy(AVFrame* frame, const AVFrame* overlay, const RECT* rects, int count);
void OverlayBgra(AVFrame* frame, const AVFrame* overlay, const RECT* rects, int count);

// The blending converter for a pair of formats; null when the pair has none.
BlendFn FindBlender(const BlendSet& set, AVPixelFormat in, AVPixelFormat out);

}  // namespace vid_dec_kernels
