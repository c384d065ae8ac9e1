#pragma once
// Turns decoded pictures (codec format, size and field structure) into pictures of the output
// pin's format and size. A libavfilter graph, rebuilt when the input or the requested output
// changes, weaves separate fields, deinterlaces, scales and converts; for the five planar→packed
// pairs at equal size the library's own converters do the format step instead.
// Used from the post-processor thread only; no lock of its own. Failures go to the debug log.
//
// Captions: an overlay of the output's size with the rectangles that hold captions is blended in
// while the picture is converted (the five kernel pairs) or drawn into it in place (UYVY and BGRA
// pictures the graph already converted); other formats are delivered without captions, logged.

#include "filters/ZqDsVidDec/AvCompat.h"
#include "filters/ZqDsVidDec/BlendKernels.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <memory>
#include <vector>

class VideoConverter
{
public:
    using RectList = std::vector<RECT>;

    // Deinterlace modes as the filter stores them.
    static constexpr uint32_t kNoDeinterlacer = 1;
    static constexpr uint32_t kDeinterlaceAll = 2;

    VideoConverter();
    ~VideoConverter();
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Frees the graph; the next Configure rebuilds it.
    void Reset();
    // True when the graph fits the frames (already or after a rebuild).
    bool Configure(const AVFrame* in, const AVFrame* out, AVRational timeBase, uint32_t mode);
    // Runs one decoded picture through the graph; true when a picture is now pending.
    bool AddFrame(const AVFrame* in, const AVFrame* out, uint32_t mode);
    // Converts the pending picture into `out`; false only when their sizes differ.
    bool GetFrame(AVFrame* out, const AVFrame* overlay, RectList rects);
    // The end of the input: the picture the graph still holds (the deinterlacer keeps one back
    // until the next comes) becomes pending; the graph is rebuilt for the next picture. True when
    // a picture is now pending. Nothing happens while a picture is pending already.
    bool Drain();
    bool HasPendingFrame() const { return pending_ != nullptr; }
    const AVFrame* PendingFrame() const { return pending_; }
    // The output the graph was last built for.
    int32_t OutputWidth() const { return outWidth_; }
    int32_t OutputHeight() const { return outHeight_; }
    int32_t OutputFormat() const { return outFormat_; }

    // What the current graph holds (for diagnostics and tests).
    bool HasWeaver() const { return weaver_ != nullptr; }
    bool HasDeinterlacer() const { return deinterlacer_ != nullptr; }
    bool HasScaler() const { return scaler_ != nullptr; }
    bool HasFormatter() const { return formatter_ != nullptr; }
    int BuildCount() const { return builds_; }

    // Whether the library's own converters may be used (the processor has SSE2); tests turn it off.
    void SetUseKernels(bool use) { useKernels_ = use; }

private:
    void BuildGraph(const AVFrame* in, const AVFrame* out, AVRational timeBase, uint32_t mode);
    AVFilterContext* AddFilter(const char* name, const char* args);
    void Convert(const AVFrame* in, AVFrame* out);
    void ConvertRegion(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RectList& rects);
    void Overlay(AVFrame* frame, const AVFrame* overlay, const RectList& rects);
    const vid_dec_kernels::BlendSet& Blends() const;
    bool IsKernelPair(int in, int out) const;

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFilterContext* scaler_ = nullptr;
    AVFilterContext* weaver_ = nullptr;
    AVFilterContext* deinterlacer_ = nullptr;
    AVFilterContext* formatter_ = nullptr;
    int32_t inWidth_ = -1;
    int32_t inHeight_ = -1;
    int32_t inFormat_ = -1;
    AVRational timeBase_{1, 25};
    AVRational aspect_{1, 1};
    uint32_t mode_ = 0;
    bool expectedTopFirst_ = true;
    AVFrame* pending_ = nullptr;
    int32_t outWidth_ = -1;
    int32_t outHeight_ = -1;
    int32_t outFormat_ = -1;
    bool useKernels_;
    int builds_ = 0;
};
