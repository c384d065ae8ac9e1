// The converter's filter graph: which steps it holds for a given input and output, when it is
// rebuilt, and that the pictures it delivers are the same whether the library's converters or
// the graph's own format step do the conversion.

#include "filters/ZqDsVidDec/VideoConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace VideoConverterTestLocal {

namespace {

// Drives VideoConverter with small synthetic frames and checks both the shape of its filter graph
// and the bytes it delivers. Configure alone is enough to inspect the steps, while the picture
// tests call AddFrame to queue an input and then GetFrame to take the result into a caller-owned
// frame. Frames come from seeded generators, so two runs over one input can be compared byte for
// byte. Packed strips row padding first, because the strides of two frames may differ.
struct FramePtr
{
    AVFrame* f;
    explicit FramePtr(AVFrame* frame) : f(frame) {}
    // Freeing drops only this frame's references to its pixel buffers; a buffer that another
    // AVFrame also references stays alive until that one is released.
    ~FramePtr() { av_frame_free(&f); }
    AVFrame* operator->() const { return f; }
    AVFrame* get() const { return f; }
};

// The same seed, format and layout always give the same picture. Output frames are filled too, so
// a test cannot mistake untouched output memory for a cleared picture.
FramePtr MakeFrame(AVPixelFormat fmt, int w, int h, unsigned seed = 0)
{
    FramePtr frame(av_frame_alloc());
    frame->format = fmt;
    frame->width = w;
    frame->height = h;
    frame->sample_aspect_ratio = {1, 1};
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 rng(seed);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    // Depth is taken from the first component, which is enough for the formats used here because
    // their components share one depth.
    const bool tenBit = d->comp[0].depth == 10;
    for (int p = 0; p < av_pix_fmt_count_planes(fmt); ++p) {
        // Chroma rows round up: the double negation turns 35 rows at a shift of 1 into 18, where a
        // plain shift would give 17. A fourth plane, if there is one, keeps the full height.
        const int rows = (p == 1 || p == 2) ? -((-h) >> d->log2_chroma_h) : h;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
            // Runs over the whole stride, so padding is filled and uses up random draws as well.
            // 8-bit values lie in 16 to 215, a range the blend checks further down depend on.
            for (int x = 0; x < frame->linesize[p]; ++x)
                // 10-bit samples stay within 10 bits: every high byte below 4.
                row[x] = static_cast<uint8_t>(tenBit && (x & 1) ? rng() % 4 : 16 + rng() % 200);
        }
    }
    return frame;
}

// An output frame that only describes format and size, as Configure needs.
FramePtr Describe(AVPixelFormat fmt, int w, int h)
{
    FramePtr frame(av_frame_alloc());
    frame->format = fmt;
    frame->width = w;
    frame->height = h;
    return frame;
}

std::vector<uint8_t> Packed(const AVFrame* f)
{
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    // Alignment 1 means no row padding: in a 66-wide NV12 picture, luma row y starts at byte y *
    // 66, and the chroma follows the last luma row.
    std::vector<uint8_t> buf(static_cast<size_t>(av_image_get_buffer_size(fmt, f->width, f->height, 1)));
    av_image_copy_to_buffer(buf.data(), static_cast<int>(buf.size()), f->data, f->linesize, fmt, f->width, f->height, 1);
    return buf;
}

TEST(VideoConverter, GraphSteps)
{
    struct Case
    {
        const char* what;
        AVPixelFormat in;
        int inW, inH;
        bool interlaced;
        AVPixelFormat out;
        int outW, outH;
        uint32_t mode;
        bool weaver, deinterlacer, scaler, formatter;
    };
    // The weaving threshold compares input with output height: 18 / 36 = 0.5 is below 0.6, while
    // 36 / 36 is a whole frame. Modes 0 and 2 both bring a deinterlacer, mode 2 even for a
    // progressive input. The first case also has a format step although its pair has a kernel,
    // because the input is not of the output's size.
    const Case cases[] = {
        {"single fields below 0.6 of the output height are woven, not scaled", AV_PIX_FMT_YUV420P, 64, 18, true,
         AV_PIX_FMT_NV12, 64, 36, 0, true, true, false, true},
        {"a whole interlaced frame is not woven", AV_PIX_FMT_YUV420P, 64, 36, true, AV_PIX_FMT_NV12, 64, 36, 0,
         false, true, false, false},
        {"mode 1 has no deinterlacer", AV_PIX_FMT_YUV420P, 64, 36, false, AV_PIX_FMT_NV12, 64, 36, 1, false, false,
         false, false},
        {"a kernel pair at equal size needs no scale or format", AV_PIX_FMT_YUV422P, 64, 36, false,
         AV_PIX_FMT_UYVY422, 64, 36, 2, false, true, false, false},
        {"other sizes scale and convert in the graph", AV_PIX_FMT_YUV420P, 32, 18, false, AV_PIX_FMT_NV12, 64, 36,
         1, false, false, true, true},
        {"a pair without kernel converts in the graph", AV_PIX_FMT_YUV420P, 64, 36, false, AV_PIX_FMT_BGRA, 64, 36,
         1, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoConverter conv;
        // Set explicitly because the expected formatter column depends on it: without the kernels,
        // the UYVY case would need a format step in the graph.
        conv.SetUseKernels(true);
        FramePtr in = MakeFrame(c.in, c.inW, c.inH);
        vid_dec_compat::SetInterlaced(in.get(), c.interlaced, true);
        FramePtr out = Describe(c.out, c.outW, c.outH);
        // The time base is one tick per 100 ns. The output frame has no buffers, so this call may
        // read only its format and size.
        ASSERT_TRUE(conv.Configure(in.get(), out.get(), {1, 10000000}, c.mode));
        EXPECT_EQ(conv.HasWeaver(), c.weaver);
        EXPECT_EQ(conv.HasDeinterlacer(), c.deinterlacer);
        EXPECT_EQ(conv.HasScaler(), c.scaler);
        EXPECT_EQ(conv.HasFormatter(), c.formatter);
    }
}

// BuildCount is cumulative, so each step expects either the previous number or one more. The order
// of the steps matters, as each changes one property against the last configuration.
TEST(VideoConverter, RebuildsOnlyWhenSomethingChanged)
{
    VideoConverter conv;
    FramePtr in = MakeFrame(AV_PIX_FMT_YUV420P, 64, 36);
    FramePtr out = Describe(AV_PIX_FMT_NV12, 64, 36);
    const AVRational tb{1, 10000000};
    ASSERT_TRUE(conv.Configure(in.get(), out.get(), tb, 1));
    ASSERT_TRUE(conv.Configure(in.get(), out.get(), tb, 1));
    EXPECT_EQ(conv.BuildCount(), 1);
    // Ratios must be compared by value, not by their terms: 2:2 equals 1:1, so no rebuild follows,
    // whereas 4:3 below forces one.
    in->sample_aspect_ratio = {2, 2}; // the same ratio
    ASSERT_TRUE(conv.Configure(in.get(), out.get(), tb, 1));
    EXPECT_EQ(conv.BuildCount(), 1);
    in->sample_aspect_ratio = {4, 3};
    ASSERT_TRUE(conv.Configure(in.get(), out.get(), tb, 1));
    EXPECT_EQ(conv.BuildCount(), 2);
    ASSERT_TRUE(conv.Configure(in.get(), out.get(), tb, 0));
    EXPECT_EQ(conv.BuildCount(), 3);
    FramePtr bigger = Describe(AV_PIX_FMT_NV12, 128, 72);
    ASSERT_TRUE(conv.Configure(in.get(), bigger.get(), tb, 0));
    EXPECT_EQ(conv.BuildCount(), 4);
    // A null input is refused with false.
    EXPECT_FALSE(conv.Configure(nullptr, out.get(), tb, 0));
}

// Fields have to alternate in parity. A repeated top field cannot complete the waiting one, so the
// graph is built anew and that second field becomes the first half of the next frame.
TEST(VideoConverter, TwoTopFieldsInARowRestartTheWeaver)
{
    VideoConverter conv;
    FramePtr field = MakeFrame(AV_PIX_FMT_YUV420P, 64, 18);
    vid_dec_compat::SetInterlaced(field.get(), true, true);
    FramePtr out = MakeFrame(AV_PIX_FMT_YUV420P, 64, 36);
    conv.AddFrame(field.get(), out.get(), 1); // the weaver waits for the second field
    EXPECT_TRUE(conv.HasWeaver());
    EXPECT_EQ(conv.BuildCount(), 1);
    field->pts = 400000;
    conv.AddFrame(field.get(), out.get(), 1); // top again: the expected parity was bottom
    EXPECT_EQ(conv.BuildCount(), 2);
    // Only the flag changes; the same pixels now count as a bottom field. It pairs with the field
    // that caused the rebuild, so the count stays at 2.
    vid_dec_compat::SetInterlaced(field.get(), true, false);
    field->pts = 800000;
    EXPECT_TRUE(conv.AddFrame(field.get(), out.get(), 1)); // the bottom field completes a frame
    EXPECT_EQ(conv.BuildCount(), 2);
    ASSERT_TRUE(conv.HasPendingFrame());
    EXPECT_TRUE(conv.GetFrame(out.get(), nullptr, {}));
}

TEST(VideoConverter, LibraryConvertersAndGraphDeliverTheSamePicture)
{
    struct Case
    {
        AVPixelFormat in, out;
    };
    for (const Case& c : {Case{AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}, Case{AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422},
                          Case{AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE}}) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.out));
        // 66 is not a multiple of 16 and its chroma is 33 wide, so vectorised loops must also
        // handle a row tail correctly.
        FramePtr in = MakeFrame(c.in, 66, 38, 5);
        std::vector<uint8_t> results[2];
        for (int useKernels = 0; useKernels < 2; ++useKernels) {
            VideoConverter conv;
            conv.SetUseKernels(useKernels == 1);
            FramePtr out = MakeFrame(c.out, 66, 38);
            ASSERT_TRUE(conv.AddFrame(in.get(), out.get(), 1));
            // Proves which path is under test. Without this check both runs could take the same
            // route, and the comparison at the end would mean nothing.
            EXPECT_EQ(conv.HasFormatter(), useKernels == 0);
            ASSERT_TRUE(conv.GetFrame(out.get(), nullptr, {}));
            // Taking the picture empties the slot.
            EXPECT_FALSE(conv.HasPendingFrame());
            results[useKernels] = Packed(out.get());
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(VideoConverter, SizeMismatchDropsThePendingPicture)
{
    VideoConverter conv;
    FramePtr in = MakeFrame(AV_PIX_FMT_YUV420P, 64, 36);
    FramePtr out = MakeFrame(AV_PIX_FMT_NV12, 64, 36);
    ASSERT_TRUE(conv.AddFrame(in.get(), out.get(), 1));
    FramePtr other = MakeFrame(AV_PIX_FMT_NV12, 32, 18);
    // A refused frame also discards the queued picture, so retrying with a frame of the right size
    // would not bring it back; the input has to be added again.
    EXPECT_FALSE(conv.GetFrame(other.get(), nullptr, {}));
    EXPECT_FALSE(conv.HasPendingFrame());
}

// An opaque overlay of one value, in the caption format for the output.
FramePtr OpaqueOverlay(AVPixelFormat fmt, int w, int h, uint8_t value)
{
    FramePtr o(av_frame_alloc());
    o->format = fmt;
    o->width = w;
    o->height = h;
    EXPECT_GE(av_frame_get_buffer(o.get(), 0), 0);
    for (int p = 0; p < av_pix_fmt_count_planes(fmt); ++p)
        for (int y = 0; y < h; ++y)
            std::memset(o->data[p] + static_cast<ptrdiff_t>(y) * o->linesize[p], fmt == AV_PIX_FMT_BGRA ? 255 : (p == 3 ? 255 : value),
                        static_cast<size_t>(o->linesize[p]));
    return o;
}

TEST(VideoConverter, CaptionsAreBlendedIntoTheRectanglesRowsOnly)
{
    FramePtr in = MakeFrame(AV_PIX_FMT_YUV420P, 66, 38, 9);
    // The overlay has the chroma layout of the output: 4:2:0 with alpha for NV12, 4:2:2 with alpha
    // for UYVY, and BGRA for BGRA.
    FramePtr overlay = OpaqueOverlay(AV_PIX_FMT_YUVA420P, 66, 38, 200);
    std::vector<uint8_t> results[2];
    for (int withCaptions = 0; withCaptions < 2; ++withCaptions) {
        // A new converter for each pass, fed the same input, leaves the captions as the only
        // difference between the two results.
        VideoConverter conv;
        FramePtr out = MakeFrame(AV_PIX_FMT_NV12, 66, 38);
        ASSERT_TRUE(conv.AddFrame(in.get(), out.get(), 1));
        // Two segments: the bounding rows are 10 to 19.
        VideoConverter::RectList rects = {RECT{4, 10, 20, 14}, RECT{30, 16, 40, 20}};
        ASSERT_TRUE(conv.GetFrame(out.get(), withCaptions ? overlay.get() : nullptr, withCaptions ? rects : VideoConverter::RectList{}));
        results[withCaptions] = Packed(out.get());
    }
    // Rows 14 and 15 lie between the two segments and still change, because blending covers the
    // bounding rows. It also spans the full width: column 50, checked below, is outside both
    // rectangles.
    for (int y = 0; y < 38; ++y) {
        const bool same = std::equal(results[0].begin() + y * 66, results[0].begin() + (y + 1) * 66, results[1].begin() + y * 66);
        EXPECT_EQ(same, y < 10 || y >= 20) << "luma row " << y;
    }
    // Opaque 200 over the picture gives (s + 255 * 200) >> 8 on the caption rows.
    EXPECT_EQ(results[1][12 * 66 + 50], (results[0][12 * 66 + 50] + 255 * 200) >> 8);
}

TEST(VideoConverter, CaptionsOverAPictureTheGraphConvertedLeaveTheDecodedPictureAlone)
{
    // YUV420P to UYVY is no kernel pair: the graph converts, the captions go on in place.
    FramePtr in = MakeFrame(AV_PIX_FMT_YUV420P, 64, 36, 4);
    FramePtr overlay = OpaqueOverlay(AV_PIX_FMT_YUVA422P, 64, 36, 50);
    VideoConverter conv;
    FramePtr out = MakeFrame(AV_PIX_FMT_UYVY422, 64, 36);
    const std::vector<uint8_t> inBefore = Packed(in.get());
    ASSERT_TRUE(conv.AddFrame(in.get(), out.get(), 1));
    // Guards the premise: if this pair ever gained a kernel, the in-place path would no longer be
    // exercised.
    ASSERT_TRUE(conv.HasFormatter());
    ASSERT_TRUE(conv.GetFrame(out.get(), overlay.get(), {RECT{0, 0, 64, 36}}));
    EXPECT_EQ(Packed(in.get()), inBefore);
    // Every luma byte is the opaque blend of 50.
    const std::vector<uint8_t> picture = Packed(out.get());
    // Luma sits at the odd bytes of UYVY. The blend (s + 255 * 50) >> 8 gives 49 for s = 16 and 50
    // for s = 50, hence the tolerance of 1.
    for (size_t i = 1; i < picture.size(); i += 2)
        ASSERT_LE(std::abs(int(picture[i]) - 50), 1) << i;

    // Same format in and out: the graph passes the decoded picture itself through.
    FramePtr bgra = MakeFrame(AV_PIX_FMT_BGRA, 32, 8, 2);
    // With pass-through, the queued picture shares the decoder's buffers, so drawing captions on
    // it directly would damage a frame the decoder may still use as a reference. The copy taken
    // here reveals that.
    const std::vector<uint8_t> bgraBefore = Packed(bgra.get());
    // The value 0 has no effect: for BGRA, OpaqueOverlay sets every byte to 255, which is opaque
    // white.
    FramePtr bgraOverlay = OpaqueOverlay(AV_PIX_FMT_BGRA, 32, 8, 0);
    VideoConverter same;
    FramePtr bgraOut = MakeFrame(AV_PIX_FMT_BGRA, 32, 8);
    ASSERT_TRUE(same.AddFrame(bgra.get(), bgraOut.get(), 1));
    ASSERT_TRUE(same.GetFrame(bgraOut.get(), bgraOverlay.get(), {RECT{0, 0, 32, 8}}));
    EXPECT_EQ(Packed(bgra.get()), bgraBefore) << "the decoder's picture was drawn on";
    const std::vector<uint8_t> drawn = Packed(bgraOut.get());
    // White over s gives (s + 255 * 255) >> 8, which is 254 for every s below 255, and MakeFrame
    // stays at or under 215. The fourth byte of each pixel is expected to be 0, not blended.
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(drawn[i], i % 4 == 3 ? 0 : 254) << i;
}

} // namespace

}  // namespace VideoConverterTestLocal
