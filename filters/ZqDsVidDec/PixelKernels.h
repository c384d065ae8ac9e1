#pragma once
// Pixel-format converters between the decoder's planar output and the formats the output pin
// offers. Each converter exists twice: plain C++ and SSE2. The SSE2 form runs whole groups of
// pixels that lie inside the row and hands the rest of the row to the plain code, so neither form
// reads or writes past the width of a row: frames need no padding.
// Input and output frames have the same width and height; the caller checks the formats.

#include "filters/ZqDsVidDec/AvCompat.h"

namespace vid_dec_kernels {

// The converters of one implementation.
struct KernelSet
{
    void (*yuv420pToNv12)(const AVFrame* in, AVFrame* out);
    void (*yuv422pToUyvy)(const AVFrame* in, AVFrame* out);
    void (*yuv420p10ToP010)(const AVFrame* in, AVFrame* out);
    void (*yuv420p10ToNv12)(const AVFrame* in, AVFrame* out);
    void (*yuv422p10ToUyvy)(const AVFrame* in, AVFrame* out);
};

// The plain C++ converters (any processor).
const KernelSet& ScalarKernels();
// The SSE2 converters; call only where the processor has SSE2.
const KernelSet& Sse2Kernels();
// The SSE2 set where the processor has it, else the plain one.
const KernelSet& BestKernels();

// The converters under their own names: the SSE2 forms (the plain ones where the build has no
// SSE2); call only where the processor has SSE2.
void ConvertYuv420pToNv12(const AVFrame* in, AVFrame* out);
void ConvertYuv422pToUyvy(const AVFrame* in, AVFrame* out);
void ConvertYuv420p10ToP010(const AVFrame* in, AVFrame* out);
void ConvertYuv420p10ToNv12(const AVFrame* in, AVFrame* out);
void ConvertYuv422p10ToUyvy(const AVFrame* in, AVFrame* out);

// Picks the converter for a pair of formats; null when the pair has none.
using ConvertFn = void (*)(const AVFrame* in, AVFrame* out);
ConvertFn FindConverter(const KernelSet& set, AVPixelFormat in, AVPixelFormat out);

// The entry of a set of kernels (conversion or blending, which name their entries alike) for a
// pair of formats; null when the set has none.
template <class Set>
auto KernelForFormats(const Set& set, AVPixelFormat in, AVPixelFormat out) -> decltype(set.yuv420pToNv12)
{
    if (in == AV_PIX_FMT_YUV420P && out == AV_PIX_FMT_NV12)
        return set.yuv420pToNv12;
    if (in == AV_PIX_FMT_YUV422P && out == AV_PIX_FMT_UYVY422)
        return set.yuv422pToUyvy;
    if (in == AV_PIX_FMT_YUV420P10LE && out == AV_PIX_FMT_P010LE)
        return set.yuv420p10ToP010;
    if (in == AV_PIX_FMT_YUV420P10LE && out == AV_PIX_FMT_NV12)
        return set.yuv420p10ToNv12;
    if (in == AV_PIX_FMT_YUV422P10LE && out == AV_PIX_FMT_UYVY422)
        return set.yuv422p10ToUyvy;
    return nullptr;
}

} // namespace vid_dec_kernels
