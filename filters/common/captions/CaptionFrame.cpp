/*
 * Turns a BGRA caption image into a newly allocated AVFrame of the same size that keeps its alpha.
 * BGRA targets are copied row by row; the YUVA targets go through swscale with BT.709
 * coefficients. Each failure path frees what was allocated before it returns nullptr.
 */
#include "filters/common/captions/CaptionFrame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace CCDecoder {

int CaptionPixelFormatFor(int outputPixelFormat) {
    switch (outputPixelFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_NV12:
    // P010 is a 10-bit format, but its captions are still made in 8 bits.
    case AV_PIX_FMT_P010LE:
        return AV_PIX_FMT_YUVA420P;
    case AV_PIX_FMT_BGRA:
        return AV_PIX_FMT_BGRA;
    default:
        return AV_PIX_FMT_YUVA422P;
    }
}

AVFrame* ConvertCaptionImage(const CaptionImage& image, int outputPixelFormat) {
    if (image.width <= 0 || image.height <= 0)
        return nullptr;
    const AVPixelFormat target = AVPixelFormat(CaptionPixelFormatFor(outputPixelFormat));
    AVFrame* out = av_frame_alloc();
    if (!out)
        return nullptr;
    out->format = target;
    out->width = image.width;
    out->height = image.height;
    out->color_range = AVCOL_RANGE_MPEG;
    out->colorspace = AVCOL_SPC_BT709;
    // The buffer size comes from format, width and height, so these are set first.
    if (av_frame_get_buffer(out, 32) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    const std::uint8_t* src[4] = {image.bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {image.width * 4, 0, 0, 0};
    if (target == AV_PIX_FMT_BGRA) {
        // The frame's linesize may be larger than width * 4 because of alignment, so one copy of
        // the whole image would skew the rows.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(out->data[0] + std::ptrdiff_t(y) * out->linesize[0], src[0] + std::ptrdiff_t(y) * srcStride[0],
                        std::size_t(srcStride[0]));
        return out;
    }
    SwsContext* sws = sws_getContext(image.width, image.height, AV_PIX_FMT_BGRA, image.width, image.height, target,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) {
        av_frame_free(&out);
        return nullptr;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited range out, so white lands on luma 235; 1 << 16 is a factor of 1.0
    // for contrast and saturation.
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    sws_scale(sws, src, srcStride, 0, image.height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

}  // namespace CCDecoder
