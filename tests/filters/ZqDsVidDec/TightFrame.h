#pragma once
// Frames for the kernel tests whose planes are exactly as wide as the picture needs, each plane in
// its own heap block: under AddressSanitizer a store past the last row's end fails the test.

#include "filters/ZqDsVidDec/AvCompat.h"

#include <cstdint>
#include <random>
#include <vector>

namespace vid_dec_test {

// A frame whose planes are exactly as wide as the picture needs, with no row padding.
class TightFrame
{
public:
    TightFrame(AVPixelFormat fmt, int w, int h) : frame_(av_frame_alloc())
    {
        frame_->format = fmt;
        frame_->width = w;
        frame_->height = h;
        int linesizes[4] = {};
        av_image_fill_linesizes(linesizes, fmt, w);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        const int planes = av_pix_fmt_count_planes(fmt);
        for (int p = 0; p < planes; ++p) {
            const int rows = (p == 1 || p == 2) ? -((-h) >> d->log2_chroma_h) : h;
            planes_[p].resize(static_cast<size_t>(linesizes[p]) * rows);
            // Each plane in its own block, so ASan sees its end.
            frame_->data[p] = planes_[p].data();
            frame_->linesize[p] = linesizes[p];
        }
    }
    ~TightFrame() { av_frame_free(&frame_); }
    TightFrame(const TightFrame&) = delete;
    TightFrame& operator=(const TightFrame&) = delete;

    AVFrame* get() const { return frame_; }
    std::vector<uint8_t>& plane(int p) { return planes_[p]; }
    int planes() const { return av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame_->format)); }

    void FillRandom(std::mt19937& rng, int bits)
    {
        for (int p = 0; p < planes(); ++p) {
            if (bits == 8) {
                for (auto& b : planes_[p])
                    b = static_cast<uint8_t>(rng());
            } else {
                auto* w = reinterpret_cast<uint16_t*>(planes_[p].data());
                for (size_t i = 0; i < planes_[p].size() / 2; ++i)
                    w[i] = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
            }
        }
    }

    // The picture's bytes row by row, without whatever lies in the row padding.
    std::vector<uint8_t> Picture() const { return PictureOf(frame_); }

    // The same for any frame, padded or not.
    static std::vector<uint8_t> PictureOf(const AVFrame* frame)
    {
        std::vector<uint8_t> out;
        const auto fmt = static_cast<AVPixelFormat>(frame->format);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        for (int p = 0; p < av_pix_fmt_count_planes(fmt); ++p) {
            const int rows = (p == 1 || p == 2) ? -((-frame->height) >> d->log2_chroma_h) : frame->height;
            const int bytes = av_image_get_linesize(fmt, frame->width, p);
            for (int y = 0; y < rows; ++y) {
                const uint8_t* r = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
                out.insert(out.end(), r, r + bytes);
            }
        }
        return out;
    }

private:
    AVFrame* frame_;
    std::vector<uint8_t> planes_[4];
};

} // namespace vid_dec_test
