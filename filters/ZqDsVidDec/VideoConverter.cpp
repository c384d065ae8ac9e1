/*
 * Runs each decoded picture through a libavfilter graph and holds the result as one pending
 * picture until it is written into the caller's frame. AddFrame lets Configure rebuild the graph
 * if it no longer fits, feeds the source and moves what the sink gives into pending_; GetFrame
 * converts or copies pending_ and then asks the sink for another. The format step happens in one
 * place only: BuildGraph leaves it out where a kernel pair can do it, and GetFrame then runs the
 * kernel. At the end of the input, Drain fetches what the filters still hold.
 */
#include "filters/ZqDsVidDec/VideoConverter.h"

#include "filters/ZqDsVidDec/BlendKernels.h"

#include "filters/ZqDsVidDec/PixelKernels.h"
#include "filters/ZqDsVidDec/VidDecLogger.h"

#include <cstdio>
#include <stdexcept>

namespace {

constexpr const char* kConverterSource = "ZqDsVidDec/Source/VideoConverter";
#define VC_LOG(level, ...) VidDecLogger::Log(level, kConverterSource, __LINE__, __VA_ARGS__)

// av_get_pix_fmt_name gives null for an unknown format such as -1, and a null pointer must not
// reach a %s, so a plain word stands in.
const char* FormatName(int fmt)
{
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(fmt));
    return name != nullptr ? name : "none";
}

} // namespace

VideoConverter::VideoConverter() : useKernels_(vid_dec_compat::HasSse2()) {}

VideoConverter::~VideoConverter()
{
    Reset();
    av_frame_free(&pending_);
}

// Leaves pending_ and the recorded output size alone: a picture already taken from the sink
// outlives a rebuild, and the destructor has to free it separately.
void VideoConverter::Reset()
{
    avfilter_graph_free(&graph_);
    // The graph owned these contexts and freed them with itself, so no pointer to them may stay.
    source_ = sink_ = scaler_ = weaver_ = deinterlacer_ = formatter_ = nullptr;
    timeBase_ = {0, 1};
    aspect_ = {1, 1};
    inWidth_ = inHeight_ = 0;
    inFormat_ = -1;
    mode_ = 0;
    expectedTopFirst_ = true;
}

// BuildGraph and GetFrame both ask this and must get the same answer for a picture; otherwise it
// would leave the graph in a format that no kernel brings to the output's.
bool VideoConverter::IsKernelPair(int in, int out) const
{
    return useKernels_ && vid_dec_kernels::FindConverter(vid_dec_kernels::BestKernels(), static_cast<AVPixelFormat>(in),
                                                         static_cast<AVPixelFormat>(out)) != nullptr;
}

bool VideoConverter::Configure(const AVFrame* in, const AVFrame* out, AVRational timeBase, uint32_t mode)
{
    if (in == nullptr || out == nullptr)
        return false;
    bool rebuild = graph_ == nullptr || in->width != inWidth_ || in->height != inHeight_ || in->format != inFormat_ ||
                   av_cmp_q(in->sample_aspect_ratio, aspect_) != 0 || av_cmp_q(timeBase, timeBase_) != 0 ||
                   mode != mode_ || out->format != outFormat_ || out->width != outWidth_ ||
                   out->height != outHeight_;
    // Fields must alternate for the weaver to pair them. If top, bottom, top is followed by
    // another top because a bottom field was lost, the parity differs from the expected one, and
    // the rebuilt graph starts pairing at this field.
    if (weaver_ != nullptr && vid_dec_compat::IsTopFieldFirst(in) != expectedTopFirst_)
        rebuild = true;
    if (!rebuild)
        return true;
    try {
        BuildGraph(in, out, timeBase, mode);
    } catch (const std::exception& e) {
        VC_LOG(1, "%s", e.what());
        return false;
    }
    return true;
}

AVFilterContext* VideoConverter::AddFilter(const char* name, const char* args)
{
    const AVFilter* filter = avfilter_get_by_name(name);
    if (filter == nullptr)
        throw std::runtime_error("Filter not found");
    AVFilterContext* ctx = nullptr;
    if (avfilter_graph_create_filter(&ctx, filter, nullptr, args, nullptr, graph_) < 0)
        throw std::runtime_error("Error adding filter to graph");
    return ctx;
}

void VideoConverter::BuildGraph(const AVFrame* in, const AVFrame* out, AVRational timeBase, uint32_t mode)
{
    if (in == nullptr || out == nullptr)
        throw std::invalid_argument("pSrc and pDst can't be nullptr");
    Reset();
    // Counted before anything can throw, so failed builds are included.
    ++builds_;
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr)
        throw std::runtime_error("Error allocating filter graph");
    char args[256];
    const AVRational sar = in->sample_aspect_ratio.den != 0 ? in->sample_aspect_ratio : AVRational{0, 1};
    std::snprintf(args, sizeof args, "width=%d:height=%d:pix_fmt=%s:time_base=%d/%d:sar=%d/%d", in->width, in->height,
                  FormatName(in->format), timeBase.num, timeBase.den, sar.num, sar.den);
    source_ = AddFilter("buffer", args);

    int effectiveHeight = in->height;
    // A picture much lower than the output is taken as a single field. With a 1080-line output the
    // limit is 648: a 540-line interlaced picture is woven with the next one to 1080 lines, and
    // then needs no scaler if the widths agree.
    if (vid_dec_compat::IsInterlaced(in) && in->height < static_cast<int>(out->height * 0.6)) {
        expectedTopFirst_ = vid_dec_compat::IsTopFieldFirst(in);
        weaver_ = AddFilter("weave", expectedTopFirst_ ? "first_field=top" : "first_field=bottom");
        effectiveHeight = 2 * in->height;
    }
    if (mode != kNoDeinterlacer) {
        // Mode 0 gives one picture for each picture put in, parity -1 takes the field order from
        // the picture, and deint=1 touches only pictures marked as interlaced, while 0 treats all
        // of them.
        std::snprintf(args, sizeof args, "mode=%d:parity=%d:deint=%d", 0, -1, mode == kDeinterlaceAll ? 0 : 1);
        deinterlacer_ = AddFilter("yadif", args);
    }
    // The input's own height is compared, not the woven one, so single fields take the filter
    // path.
    const bool kernels = in->width > 0 && in->height > 0 && in->width == out->width && in->height == out->height &&
                         IsKernelPair(in->format, out->format);
    if (!kernels) {
        if (out->width != in->width || out->height != effectiveHeight) {
            std::snprintf(args, sizeof args, "w=%d:h=%d", out->width, out->height);
            scaler_ = AddFilter("scale", args);
        }
        if (out->format != in->format) {
            std::snprintf(args, sizeof args, "pix_fmts=%s", FormatName(out->format));
            formatter_ = AddFilter("format", args);
        }
    }
    sink_ = AddFilter("buffersink", "");
    // The order matters: fields are joined and deinterlaced before scaling, because vertical
    // scaling would mix lines of the two fields. Filters that were not added are null and skipped.
    AVFilterContext* chain[] = {source_, weaver_, deinterlacer_, scaler_, formatter_, sink_};
    AVFilterContext* prev = nullptr;
    for (AVFilterContext* f : chain) {
        if (f == nullptr)
            continue;
        if (prev != nullptr && avfilter_link(prev, 0, f, 0) < 0)
            throw std::runtime_error("Error linking filters");
        prev = f;
    }
    if (avfilter_graph_config(graph_, nullptr) < 0)
        throw std::runtime_error("Error configuring filter graph");
    // Recorded only once the graph is configured. After a throw above, the values set by Reset
    // remain (input format -1), so the next Configure sees a difference and builds again.
    inWidth_ = in->width;
    inHeight_ = in->height;
    inFormat_ = in->format;
    timeBase_ = timeBase;
    aspect_ = in->sample_aspect_ratio;
    mode_ = mode;
    outWidth_ = out->width;
    outHeight_ = out->height;
    outFormat_ = out->format;
}

bool VideoConverter::AddFrame(const AVFrame* in, const AVFrame* out, uint32_t mode)
{
    // The time base is 100 ns ticks, the unit VideoDecoder gives its packets.
    if (!Configure(in, out, AVRational{1, 10000000}, mode) || source_ == nullptr || sink_ == nullptr)
        return false;
    // The source takes a reference of its own; the caller keeps its frame.
    if (av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(in), AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        VC_LOG(1, "Error adding frame to graph");
        return false;
    }
    // The next field should have the other parity; without a weaver, Configure ignores this value.
    expectedTopFirst_ = !expectedTopFirst_;
    AVFrame* f = av_frame_alloc();
    // The sink can be empty without any error in the picture: the weaver gives nothing for the
    // first field of a pair. The result is then false and an earlier pending picture stays; on
    // success it is replaced.
    if (f == nullptr || av_buffersink_get_frame(sink_, f) < 0) {
        VC_LOG(1, "Error getting frame from graph");
        av_frame_free(&f);
        return false;
    }
    av_frame_free(&pending_);
    pending_ = f;
    return true;
}

bool VideoConverter::Drain()
{
    if (pending_ != nullptr)
        return true;
    if (source_ == nullptr || sink_ == nullptr)
        return false;
    AVFrame* f = nullptr;
    // A null frame marks the end of the input, which makes the deinterlacer release the picture it
    // kept back.
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) {
        f = av_frame_alloc();
        if (f != nullptr && av_buffersink_get_frame(sink_, f) < 0)
            av_frame_free(&f);
    }
    // A graph at its end takes no more pictures.
    Reset();
    pending_ = f;
    return pending_ != nullptr;
}

bool VideoConverter::GetFrame(AVFrame* out, const AVFrame* overlay, RectList rects)
{
    AVFrame* taken = pending_;
    pending_ = nullptr;
    if (taken == nullptr)
        return false;
    // The picture has already been taken from pending_, so a size mismatch drops it rather than
    // leaving it for another try.
    if (taken->width != out->width || taken->height != out->height) {
        VC_LOG(1, "Error, image size is not equal");
        av_frame_free(&taken);
        return false;
    }
    const bool captions = overlay != nullptr && !rects.empty();
    if (taken->width >= 1 && taken->height >= 1 && IsKernelPair(taken->format, out->format)) {
        ConvertRegion(taken, out, captions ? overlay : nullptr, rects);
    } else if (taken->format == out->format) {
        // The graph may hand out the decoder's own picture: draw into a copy of our own.
        if (captions && av_frame_make_writable(taken) >= 0)
            Overlay(taken, overlay, rects);
        else if (captions)
            VC_LOG(1, "Overlay: No SSE2 or unexpected frame format");
        // av_frame_copy copies only the samples and needs equal format and size, both checked
        // above; timing and the other properties follow separately.
        av_frame_copy(out, taken);
    } else {
        VC_LOG(1, "Unexpected frame format");
    }
    av_frame_copy_props(out, taken);
    // One input may yield more than one picture, so the sink is asked again; HasPendingFrame can
    // therefore still be true after this call.
    if (sink_ != nullptr) {
        AVFrame* next = av_frame_alloc();
        if (next != nullptr && av_buffersink_get_frame(sink_, next) >= 0)
            pending_ = next;
        else
            av_frame_free(&next);
    }
    av_frame_free(&taken);
    return true;
}

void VideoConverter::ConvertRegion(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RectList& rects)
{
    RECT bound{0, 0, 0, 0};
    // Builds the smallest rectangle around all captions, ignoring empty ones: {10,20,110,60} and
    // {50,100,200,140} give {10,20,200,140}. Only the rows, here 20 to 140, are passed to the
    // blender.
    for (const RECT& r : rects) {
        const bool boundEmpty = bound.right <= bound.left || bound.bottom <= bound.top;
        const bool rEmpty = r.right <= r.left || r.bottom <= r.top;
        if (boundEmpty) {
            bound = r;
        } else if (!rEmpty) {
            bound = RECT{std::min(bound.left, r.left), std::min(bound.top, r.top), std::max(bound.right, r.right),
                         std::max(bound.bottom, r.bottom)};
        }
    }
    if (overlay != nullptr && bound.top < bound.bottom) {
        const vid_dec_kernels::BlendFn blend =
            vid_dec_kernels::FindBlender(Blends(), static_cast<AVPixelFormat>(in->format),
                                         static_cast<AVPixelFormat>(out->format));
        const int overlayFormat = out->format == AV_PIX_FMT_UYVY422 ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUVA420P;
        // The kernels read the overlay at the output's size and layout: one of another format or
        // size would be read past its planes, so it is left out and the picture converted plainly.
        if (blend != nullptr && overlay->format == overlayFormat && overlay->width == out->width &&
            overlay->height == out->height) {
            // The blender takes the place of Convert for this picture, so the plain conversion
            // must not follow it.
            blend(in, out, overlay, bound.top, bound.bottom);
            return;
        }
        VC_LOG(1, "Captions not drawn: overlay %s does not fit the output", FormatName(overlay->format));
    }
    Convert(in, out);
}

// Draws in place, so the caller makes the frame writable first.
void VideoConverter::Overlay(AVFrame* frame, const AVFrame* overlay, const RectList& rects)
{
    const bool fits = overlay->width == frame->width && overlay->height == frame->height;
    if (useKernels_ && fits && frame->format == AV_PIX_FMT_UYVY422 && overlay->format == AV_PIX_FMT_YUVA422P) {
        Blends().overlayUyvy(frame, overlay, rects.data(), static_cast<int>(rects.size()));
    } else if (useKernels_ && fits && frame->format == AV_PIX_FMT_BGRA && overlay->format == AV_PIX_FMT_BGRA) {
        Blends().overlayBgra(frame, overlay, rects.data(), static_cast<int>(rects.size()));
    } else {
        VC_LOG(1, "Overlay: No SSE2 or unexpected frame format");
    }
}

const vid_dec_kernels::BlendSet& VideoConverter::Blends() const
{
    return useKernels_ ? vid_dec_kernels::BestBlends() : vid_dec_kernels::ScalarBlends();
}

void VideoConverter::Convert(const AVFrame* in, AVFrame* out)
{
    const vid_dec_kernels::ConvertFn fn = vid_dec_kernels::FindConverter(
        vid_dec_kernels::BestKernels(), static_cast<AVPixelFormat>(in->format), static_cast<AVPixelFormat>(out->format));
    if (fn == nullptr) {
        VC_LOG(1, "Conversion from %s to %s not yet implemented", FormatName(in->format), FormatName(out->format));
        return;
    }
    fn(in, out);
}
