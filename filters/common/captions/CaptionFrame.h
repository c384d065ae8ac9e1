#pragma once
// Converts a drawn caption image into a frame in the pixel family of the output video, keeping
// its alpha, so that the converter can blend it over pictures of that family.

#include "filters/common/captions/CaptionRenderer.h"

struct AVFrame;

namespace CCDecoder {

// The caption image's pixel format for an output pixel format (both FFmpeg values): 4:2:0 outputs
// give YUVA420P, BGRA stays BGRA, everything else gives YUVA422P.
int CaptionPixelFormatFor(int outputPixelFormat);

// A new frame (the caller frees it with av_frame_free) of the image's size in the caption pixel
// format for `outputPixelFormat`, limited range, BT.709; nullptr when the image is empty or
// allocation fails.
AVFrame* ConvertCaptionImage(const CaptionImage& image, int outputPixelFormat);

}  // namespace CCDecoder
