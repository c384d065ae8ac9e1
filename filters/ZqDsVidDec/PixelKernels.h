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

// Picks the converter for a pair of formats; null when the pair has none.
using ConvertFn = void (*)(const AVFrame* in, AVFrame* out);
ConvertFn FindConverter(const KernelSet& set, AVPixelFormat in, AVPixelFormat out);

} // namespace vid_dec_kernels
