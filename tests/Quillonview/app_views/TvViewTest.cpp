// The video view's drawing elements on rendered images, its logic (idle texts, sizes at a
// display scale, volume, full-screen monitor, strip texts) and the view itself: the strip and the
// idle line as drawn, and a picture of the software renderer painted below the strip.

#include "Quillonview/app/TvViewLogic.h"
#include "Quillonview/app/views/DrawUtil.h"
#include "Quillonview/app/views/TvView.h"
#include "Quillonview/playback/VideoRenderers.h"
#include "platform/gui/GuiTestApp.h"
#include "RecordedBoxes.h"

#include <QImage>

#include <memory>

#include <gtest/gtest.h>

namespace TvViewTestLocal {

using namespace DrawUtil;
using Platform::CanvasRect;
using Platform::ImageCanvas;

namespace {

// A canvas whose text extent is fixed, so geometry does not depend on the fonts installed.
struct FixedTextCanvas final : Platform::Canvas {
    Platform::CanvasSize Size() const override { return {1000, 100}; }
    // Fills, text rectangles and clips are kept in call order, so a test can take the last one or
    // index them by child; the other drawing calls leave no trace.
    void FillRect(const CanvasRect& r, COLORREF c) override { fills.push_back({r, c}); }
    void FrameRect(const CanvasRect&, COLORREF, int) override {}
    void Line(Platform::CanvasPoint, Platform::CanvasPoint, COLORREF, int) override {}
    void Polyline(const std::vector<Platform::CanvasPoint>&, COLORREF, int) override {}
    void Polygon(const std::vector<Platform::CanvasPoint>&, COLORREF, COLORREF) override {}
    void SetFont(const Platform::CanvasFont&) override {}
    Platform::CanvasFontMetrics FontMetrics() const override { return {12, 4, 16}; }
    // With this extent a label with 4 and 2 pixels on its sides measures 4 + 30 + 4 = 38 by 2 + 16
    // + 2 = 20.
    Platform::CanvasSize TextExtent(std::u16string_view) const override { return {30, 16}; }
    void TextOut(Platform::CanvasPoint, std::u16string_view, COLORREF) override {}
    void DrawText(const CanvasRect& r, std::u16string_view, COLORREF, std::uint32_t) override { texts.push_back(r); }
    void SetClip(const CanvasRect& r) override { clips.push_back(r); }
    void ResetClip() override { ++resets; }
    void DrawLayerKeyed(const ImageCanvas&, const CanvasRect&, Platform::CanvasPoint, COLORREF) override {}
    void DrawLayer(const ImageCanvas&, const CanvasRect&, Platform::CanvasPoint) override {}
    std::vector<std::pair<CanvasRect, COLORREF>> fills;
    std::vector<CanvasRect> texts;
    std::vector<CanvasRect> clips;
    int resets = 0;
};

}  // namespace

// Inset and margins take the same room and put the text in the same place. They differ in the
// background, which covers an inset but leaves margins unpainted.
TEST(DrawUtil, LabelInsetAndMarginsPlaceTextAndBackground)
{
    FixedTextCanvas c;
    ZqLabel inset(u"Res:");
    inset.SetInset(4, 2, 4, 2);
    // Measuring also sets the label's text and background rectangles, relative to its own corner,
    // so they are read only after this call.
    EXPECT_EQ(inset.Measure(c), (Platform::CanvasSize{38, 20}));
    EXPECT_EQ(inset.textRect, (CanvasRect{4, 2, 34, 18}));
    EXPECT_EQ(inset.backgroundRect, (CanvasRect{0, 0, 38, 20}));
    ZqLabel margin(u"Res:");
    margin.SetMargins(4, 2, 4, 2);
    EXPECT_EQ(margin.Measure(c), (Platform::CanvasSize{38, 20}));
    EXPECT_EQ(margin.textRect, (CanvasRect{4, 2, 34, 18}));
    EXPECT_EQ(margin.backgroundRect, (CanvasRect{4, 2, 34, 18}));
    // Drawing shifts the measured rectangles by the given position: left 4 + 100 = 104, top 2 + 10
    // = 12, right 34 + 100 = 134, bottom 18 + 10 = 28.
    margin.Draw(c, 100, 10);
    EXPECT_EQ(c.fills.back().first, (CanvasRect{104, 12, 134, 28}));
    EXPECT_EQ(c.texts.back(), (CanvasRect{104, 12, 134, 28}));
}

TEST(DrawUtil, FixedWidthLayoutClipsEqualCells)
{
    // Four children divide 1000 evenly into cells of 250. Three give 333 by integer division, so
    // the last cell ends at 999 and one pixel is left over.
    for (int children : {4, 3}) {
        FixedTextCanvas c;
        ZqLayout row(ZqLayout::kHorizontal);
        for (int i = 0; i < children; ++i)
            row.AddChild(ZqLabel(u"x"));
        row.fixedWidth = 1000;
        row.Draw(c, 0, 0);
        const int cell = 1000 / children;
        ASSERT_EQ(int(c.clips.size()), children);
        for (int i = 0; i < children; ++i)
            EXPECT_EQ(c.clips[std::size_t(i)], (CanvasRect{i * cell, 0, (i + 1) * cell, 16}));
        // Each child's clip replaces the one before it, so a single reset after the last child is
        // enough.
        EXPECT_EQ(c.resets, 1);
        // Laid end to end, the second child would start at 30, the width of the first text,
        // instead of at 250 or 333.
        EXPECT_EQ(c.texts[1].left, cell) << "the second child starts at its cell";
    }
    FixedTextCanvas c;
    ZqLayout empty;
    EXPECT_EQ(empty.Measure(c), (Platform::CanvasSize{0, 0}));
    // A fixed width with no children has no cells to share it, so drawing must cope with a child
    // count of zero and paint nothing.
    empty.fixedWidth = 100;
    empty.Draw(c, 0, 0);
    EXPECT_TRUE(c.fills.empty());
    // Vertical layouts stack; a shared child is one object in both layouts.
    auto shared = std::make_shared<ZqLabel>(u"a");
    // Layouts stack vertically unless told otherwise: two labels of 30 by 16 measure 30 by 32, the
    // widest child by the sum of the heights.
    ZqLayout a, b;
    a.AddChild(shared);
    b.AddChild(shared);
    a.AddChild(ZqLabel(u"b"));
    EXPECT_EQ(a.Measure(c), (Platform::CanvasSize{30, 32}));
    // The label is changed through the shared pointer after both layouts took it. The second
    // layout then measures 4 + 16 = 20, so sizes are worked out anew on each Measure and not kept
    // from AddChild.
    shared->SetMargins(0, 4, 0, 0);
    EXPECT_EQ(b.Measure(c).cy, 20);
}

// The strip of an SMPTE 2110 service: "SMPTE-2110 Service" needs more than a quarter of the
// width; the cells stay equal all the same, and the value is cut at its cell's edge.
TEST(DrawUtil, FixedWidthLayoutKeepsEqualCellsWhenATextNeedsMore)
{
    // Text width must follow the text here, since a fixed extent could not make one pair wider
    // than its cell.
    struct WideTextCanvas final : Platform::Canvas {
        Platform::CanvasSize Size() const override { return {1000, 100}; }
        void FillRect(const CanvasRect&, COLORREF) override {}
        void FrameRect(const CanvasRect&, COLORREF, int) override {}
        void Line(Platform::CanvasPoint, Platform::CanvasPoint, COLORREF, int) override {}
        void Polyline(const std::vector<Platform::CanvasPoint>&, COLORREF, int) override {}
        void Polygon(const std::vector<Platform::CanvasPoint>&, COLORREF, COLORREF) override {}
        void SetFont(const Platform::CanvasFont&) override {}
        Platform::CanvasFontMetrics FontMetrics() const override { return {12, 4, 16}; }
        // Ten pixels a character.
        Platform::CanvasSize TextExtent(std::u16string_view text) const override { return {10 * int(text.size()), 16}; }
        void TextOut(Platform::CanvasPoint, std::u16string_view, COLORREF) override {}
        void DrawText(const CanvasRect& r, std::u16string_view, COLORREF, std::uint32_t) override { texts.push_back(r); }
        void SetClip(const CanvasRect& r) override { clips.push_back(r); }
        void ResetClip() override {}
        void DrawLayerKeyed(const ImageCanvas&, const CanvasRect&, Platform::CanvasPoint, COLORREF) override {}
        void DrawLayer(const ImageCanvas&, const CanvasRect&, Platform::CanvasPoint) override {}
        std::vector<CanvasRect> texts;
        std::vector<CanvasRect> clips;
    };
    // The first pair needs 4 × 10 + 8 = 48 pixels for its caption and 18 × 10 + 8 = 188 for its
    // value, 236 together.
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"Svc:", u"SMPTE-2110 Service"}, {u"Res:", u"1280x720"}, {u"Rate:", u""}, {u"Codec:", u""}};
    ZqLayout strip(ZqLayout::kHorizontal);
    for (const auto& [caption, value] : pairs) {
        ZqLabel c(caption);
        c.SetInset(4, 2, 4, 2);
        ZqLabel v(value);
        v.SetMargins(4, 2, 4, 2);
        ZqLayout pair(ZqLayout::kHorizontal);
        pair.AddChild(c);
        pair.AddChild(v);
        strip.AddChild(pair);
    }
    strip.fixedWidth = 800;   // a quarter (200) is less than the first pair's 236
    WideTextCanvas canvas;
    strip.Draw(canvas, 0, 0);
    // Only the outer layout has a fixed width, so there is one clip for each pair and none for the
    // labels within. Texts arrive as caption, value, caption, value, which puts the caption of
    // pair i at index 2 * i.
    ASSERT_EQ(canvas.clips.size(), 4u);
    ASSERT_EQ(canvas.texts.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas.clips[i].left, 200 * int(i)) << i;
        EXPECT_EQ(canvas.clips[i].right, 200 * int(i) + 200) << i;
        EXPECT_EQ(canvas.texts[2 * i].left, canvas.clips[i].left + 4) << "caption " << i;
    }
    // The value's text starts at 48 + 4 = 52 and is 180 wide, so it reaches 232 while its cell
    // ends at 200. The text rectangle is not shortened; the clip does the cutting.
    EXPECT_GT(canvas.texts[1].right, canvas.clips[0].right) << "the long value runs past its cell, which cuts it";
}

TEST(DrawUtil, StripIsDrawnInItsColoursOnAnImage)
{
    ImageCanvas image(400, 40, 0x000000);
    image.SetFont({u"", 12, true});
    ZqLabel caption(u"Svc:");
    caption.background = TvViewLogic::kCaptionBackground;
    caption.SetInset(4, 2, 4, 2);
    ZqStatic line;
    line.colour = TvViewLogic::kSeparator;
    // Two rows high: the separator covers rows h and h + 1 below the caption, which leaves row h +
    // 3 in the image's black.
    line.size = {400, 2};
    ZqLayout strip;
    strip.AddChild(caption);
    strip.AddChild(std::make_shared<ZqStatic>(line));
    strip.Draw(image, 0, 0);
    // The pixel at (1, 1) lies within the inset of 4 and 2, where no glyph is drawn, so it shows
    // the plain background.
    EXPECT_EQ(image.PixelAt(1, 1), TvViewLogic::kCaptionBackground);
    // This canvas measures with a real font, so the caption's height is asked for instead of being
    // written as a number.
    const int h = caption.Measure(image).cy;
    EXPECT_EQ(image.PixelAt(200, h), TvViewLogic::kSeparator);
    EXPECT_EQ(image.PixelAt(200, h + 3), 0x000000u);
}

TEST(TvViewLogic, TextsSizesVolumeAndMonitors)
{
    EXPECT_EQ(TvViewLogic::IdleText(false, 0), u"Decoder failed to initialize. Decoding has been disabled");
    EXPECT_EQ(TvViewLogic::IdleText(true, 4), u"Not decoding. Right-click to start decoding");
    EXPECT_EQ(TvViewLogic::IdleText(true, 0), u"No service selected. Right-click to select a service");
    struct Size {
        int pixels, expected;
    };
    // Sizes are rounded to the nearest pixel: 35 × 1.5 = 52.5 gives 53, where truncation would
    // give 52. The other three come out whole.
    for (const Size s : {Size{20, 30}, Size{16, 24}, Size{128, 192}, Size{35, 53}})
        EXPECT_EQ(TvViewLogic::Scaled(1.5f, s.pixels), s.expected) << s.pixels;
    struct Volume {
        int level;
        long expected;
    };
    // Levels 1, 50 and 100 lie on a line, 30 × level - 3000, so level 1 gives -2970. Level 0 is a
    // case of its own: the line would give -3000, but silence is -10000.
    for (const Volume v : {Volume{0, -10000}, Volume{1, -2970}, Volume{50, -1500}, Volume{100, 0}})
        EXPECT_EQ(TvViewLogic::VolumeToHundredthsDb(v.level), v.expected) << v.level;

    // The right edge of the first monitor and the left edge of the second are both 1920. A check
    // on left therefore tells the two apart, with 0 for the first and 1920 for the second.
    const MonitorInfo a{0, 0, 1920, 1080}, b{1920, 0, 3200, 1024};
    EXPECT_EQ(TvViewLogic::FullScreenTarget({a}, a, -1).right, 1920) << "one monitor: the current one";
    // A choice of -1 takes the monitor that is not the current one, when there is one; a valid
    // index takes that entry of the list.
    EXPECT_EQ(TvViewLogic::FullScreenTarget({a, b}, a, -1).left, 1920) << "other display";
    EXPECT_EQ(TvViewLogic::FullScreenTarget({a, b}, b, -1).left, 0);
    EXPECT_EQ(TvViewLogic::FullScreenTarget({a, b}, a, 1).left, 1920);
    EXPECT_EQ(TvViewLogic::FullScreenTarget({a, b}, b, 7).left, 1920) << "out of range: the current one";

    // An empty service name falls back to the second text, and to "Unknown" when that is empty
    // too. A bit rate of 0 leaves the rate empty, and a width of 0 alone is enough to leave out
    // the resolution.
    const auto t = TvViewLogic::MakeStripTexts(u"", u"0x0001 (1)", 1920, 1080, 0, u"AVC");
    EXPECT_EQ(t.service, u"0x0001 (1)");
    EXPECT_EQ(t.resolution, u"1920x1080");
    EXPECT_TRUE(t.rate.empty());
    EXPECT_EQ(TvViewLogic::MakeStripTexts(u"", u"", 0, 576, 5000000, u"").service, u"Unknown");
    EXPECT_TRUE(TvViewLogic::MakeStripTexts(u"", u"", 0, 576, 0, u"").resolution.empty());
    EXPECT_FALSE(TvViewLogic::MakeStripTexts(u"A", u"", 0, 0, 5000000, u"").rate.empty());
}

// The monitors the full-screen choice lists: the primary one first, then by their left edges.
TEST(TvViewLogic, MonitorsListThePrimaryFirstThenFromTheLeft)
{
    const MonitorInfo a{-1920, 0, 0, 1080}, b{0, 0, 1920, 1080}, c{1920, 0, 3840, 2160}, d{3840, 0, 5120, 1024};
    const auto lefts = [](const std::vector<MonitorInfo>& list) {
        std::vector<int32_t> out;
        for (const MonitorInfo& m : list)
            out.push_back(m.left);
        return out;
    };
    // The second argument is the primary's index in the list as passed in, before sorting. Index 2
    // is the monitor at 0, which goes first, and the rest follow as -1920, 1920, 3840.
    EXPECT_EQ(lefts(TvViewLogic::OrderMonitors({c, a, b, d}, 2)), (std::vector<int32_t>{0, -1920, 1920, 3840}));
    // Here the rightmost monitor is the primary and still comes first, so the index decides and
    // not a position at the origin.
    EXPECT_EQ(lefts(TvViewLogic::OrderMonitors({d, c, b, a}, 0)), (std::vector<int32_t>{3840, -1920, 0, 1920}));
    EXPECT_EQ(lefts(TvViewLogic::OrderMonitors({b}, 0)), (std::vector<int32_t>{0}));
    EXPECT_TRUE(TvViewLogic::OrderMonitors({}, 0).empty());
}

// The strip's texts by input kind: a transport stream's from the video PID's record (no size
// without a described size), ATSC 3.0's from the video format with its codec and no rate, the
// other kinds the service text alone.
TEST(TvViewLogic, StripTextsFollowTheInputKind)
{
    // The two sources carry different sizes on purpose, 1280x720 in the format and 1920x1080 in
    // the PID's record, so the resolution in the result shows which one was used.
    TvViewLogic::StripFacts f;
    f.hasVideo = true;
    f.formatWidth = 1280;
    f.formatHeight = 720;
    f.pidBitRate = 4'000'000;
    f.pidWidth = 1920;
    f.pidHeight = 1080;
    f.pidCodec = u"AVC";
    struct Case {
        std::int32_t kind;
        std::int32_t videoType;
        std::u16string resolution, codec;
        bool rate;
    };
    // The row of kind 3 pairs an MPEG-2 type with the text "AVC": the codec comes from the record
    // there, whatever the type. For kinds 5 and 6 it follows the type, and MPEG-2 gives an empty
    // text.
    const Case cases[] = {
        {0, kVideoH264, u"1920x1080", u"AVC", true},
        {3, kVideoMpeg2, u"1920x1080", u"AVC", true},
        {5, kVideoH264, u"1280x720", u"AVC", false},
        {6, kVideoHevc, u"1280x720", u"HEVC", false},
        {5, kVideoMpeg2, u"1280x720", u"", false},
        {7, kVideoH264, u"", u"", false},
        {8, kVideoNone, u"", u"", false},
    };
    for (const Case& c : cases) {
        f.videoType = c.videoType;
        const auto t = TvViewLogic::MakeKindStripTexts(c.kind, u"News", u"0x0001 (1)", f);
        EXPECT_EQ(t.service, u"News") << c.kind;
        EXPECT_EQ(t.resolution, c.resolution) << c.kind;
        EXPECT_EQ(t.codec, c.codec) << c.kind;
        // Only the presence of a rate is compared, not its wording.
        EXPECT_EQ(!t.rate.empty(), c.rate) << c.kind;
    }
    // A transport stream whose video description has no size shows none.
    TvViewLogic::StripFacts bare;
    // The format has a size but the PID's fields stay unset: a transport stream does not fall back
    // to the format's 720x576.
    bare.hasVideo = true;
    bare.formatWidth = 720;
    bare.formatHeight = 576;
    EXPECT_TRUE(TvViewLogic::MakeKindStripTexts(1, u"", u"", bare).resolution.empty());
    EXPECT_EQ(TvViewLogic::MakeKindStripTexts(1, u"", u"", bare).service, u"Unknown");
}

TEST(TvViewLogic, ARendererThatCannotBeMadeIsSaidWithItsText)
{
    EXPECT_EQ(TvViewLogic::RendererExceptionText("SDL_CreateWindow failed: no display"),
              u"Renderer Exception: SDL_CreateWindow failed: no display");
    EXPECT_EQ(TvViewLogic::RendererExceptionText(""), u"Renderer Exception: Unknown exception");
    // Null is a case of its own, since building a string from a null pointer is undefined; it ends
    // in the same text as an empty message.
    EXPECT_EQ(TvViewLogic::RendererExceptionText(nullptr), u"Renderer Exception: Unknown exception");
}

TEST(TvViewLogic, TheStripIsDrawnWithVideoAndForAudioAloneExceptForOtt)
{
    struct Case {
        std::int32_t videoType;
        std::int32_t inputKind;
        bool strip;
    };
    // The input kind matters only without video: kind 4 shows the strip with H.264 and hides it
    // without, while kinds 0, 3 and 5 show it for audio alone.
    for (const Case& c : {Case{kVideoH264, 4, true}, Case{kVideoNone, 4, false}, Case{kVideoNone, 0, true},
                          Case{kVideoNone, 3, true}, Case{kVideoNone, 5, true}, Case{kVideoHevc, 0, true}})
        EXPECT_EQ(TvViewLogic::ShowsStrip(c.videoType, c.inputKind), c.strip)
            << "video type " << c.videoType << ", input kind " << c.inputKind;
}

TEST(TvView, OttStripNamesTheRepresentationPlaying)
{
    struct Case {
        const char* name;
        bool found;
        DecoderGraph::OttVideoRepresentation representation;
        TvViewLogic::StripTexts expected;
    };
    // Expected texts are in the order service, resolution, rate, codec. A rate of 3000000 is
    // written "3.0 Mbps" and 500000 "500 kbps"; 0 gives no rate, and a width of 0 gives no
    // resolution though the height is known.
    const Case cases[] = {
        {"AVC", true, {1280, 720, 3000000, u"avc1.64001f"}, {u"v1", u"1280x720", u"3.0 Mbps", u"AVC"}},
        {"the H264 text", true, {640, 360, 0, u"H264"}, {u"v1", u"640x360", u"", u"AVC"}},
        {"HEVC has no codec text", true, {1920, 1080, 0, u"hev1.1.6.L93"}, {u"v1", u"1920x1080", u"", u""}},
        {"no size", true, {0, 720, 500000, u"avc1.4d401e"}, {u"v1", u"", u"500 kbps", u"AVC"}},
        {"not in the manifest: all empty", false, {1280, 720, 3000000, u"avc1.64001f"}, {}},
    };
    for (const Case& c : cases) {
        // A representation that was not found is passed as null. Even the service text is then
        // empty, although "v1" is still given.
        const TvViewLogic::StripTexts t = TvViewLogic::MakeOttStripTexts(u"v1", c.found ? &c.representation : nullptr);
        EXPECT_EQ(t.service, c.expected.service) << c.name;
        EXPECT_EQ(t.resolution, c.expected.resolution) << c.name;
        EXPECT_EQ(t.rate, c.expected.rate) << c.name;
        EXPECT_EQ(t.codec, c.expected.codec) << c.name;
    }
}

TEST(TvView, ShowsTheIdleLineAndDisablesDecodingWithoutFilters)
{
    auto recorded = std::make_shared<AppViewsTest::RecordedBoxes>();
    // The recorder must be in place before the view is built, because the constructor loads the
    // filters and raises the box. The earlier services come back right after it, ahead of the
    // assertions, so a failed one that leaves the test early cannot leave the recorder installed.
    const auto previous = Platform::SetUiServices(recorded);
    DecodeSelection selection(DecodeSelection::Hooks{});
    CTvView::Access a;
    a.selection = &selection;
    a.graph.filterFolder = "/nonexistent-filter-folder";
    CTvView view(std::move(a), nullptr);
    Platform::SetUiServices(previous);
    EXPECT_FALSE(view.DecodingEnabled());
    EXPECT_NE(view.DecoderError().find(u"Failed to load filter file"), std::u16string::npos);
    // The failure is said in a message box, once.
    ASSERT_EQ(recorded->boxes.size(), 1u);
    EXPECT_EQ(recorded->boxes[0].first, u"Quillonview");
    EXPECT_EQ(recorded->boxes[0].second, u"Video decoder error: " + view.DecoderError());
    view.resize(600, 200);
    const QImage shot = view.grab().toImage();
    // The background colour 0xEBFFFB is RGB(251, 255, 235).
    EXPECT_EQ(QColor(shot.pixel(590, 190)), QColor(251, 255, 235));
    // The idle line is written near (20, 20): some dark pixels there.
    int dark = 0;
    // Glyph shapes depend on the installed font, so dark pixels are counted over the area of the
    // line instead of being compared one by one. The threshold of 20 is small against the 22 × 282
    // pixels scanned.
    for (int y = 18; y < 40; ++y)
        for (int x = 18; x < 300; ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    // Right clicks do nothing while decoding is disabled (no menu opens, nothing blocks).
    view.ShowContextMenu(QPoint(10, 10));
}

TEST(SoftwareRenderer, ConvertsNv12AndRgbToTheViewsPixels)
{
    using DecoderGraph::VideoRenderers::VideoPicture;
    using DecoderGraph::VideoRenderers::VideoRendererSoftware;
    // 4x2 NV12: left half limited-range red, right half white; stride 8.
    std::vector<std::uint8_t> nv12(8 * 2 + 8 * 1, 0);
    // The luma plane takes two rows of 8 bytes, though only 4 in each hold pixels. Luma 235 is the
    // top of the limited range and must come out as full 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            nv12[std::size_t(y * 8 + x)] = x < 2 ? 81 : 235;
    // The chroma row starts after the luma, at 2 × 8 = 16. Each pair of bytes, U then V, serves a
    // 2x2 block: 90 and 240 turn the left block red, and 128 and 128 leave the right one without
    // colour.
    nv12[16] = 90, nv12[17] = 240, nv12[18] = 128, nv12[19] = 128;
    VideoPicture p;
    p.layout = VideoPicture::kNv12;
    p.width = 4;
    p.height = 2;
    p.stride = 8;
    // The picture only points into the buffer, so the vector must stay alive and unresized until
    // the conversion is done.
    p.data = nv12.data();
    p.size = nv12.size();
    std::vector<std::uint32_t> px;
    VideoRendererSoftware::ToArgb(p, &px);
    // Output is packed without the stride's padding: 4 × 2 = 8 pixels, so index 3 is the last
    // pixel of the first row and lies in the white half.
    ASSERT_EQ(px.size(), 8u);
    const QColor red(px[0]), white(px[3]);
    // Red is checked by range because the conversion's rounding may shift a channel slightly.
    EXPECT_GT(red.red(), 240);
    EXPECT_LT(red.green(), 10);
    EXPECT_LT(red.blue(), 10);
    EXPECT_EQ(white, QColor(255, 255, 255));
    std::vector<std::uint8_t> rgb = {1, 2, 3, 0, 4, 5, 6, 0};
    p.layout = VideoPicture::kRgb32;
    p.width = 2;
    p.height = 1;
    p.stride = 8;
    p.data = rgb.data();
    VideoRendererSoftware::ToArgb(p, &px);
    // Bytes are stored blue, green, red and one unused: 1, 2, 3, 0 becomes 0xFF030201. Alpha is
    // set to full and not taken from the fourth byte, which is 0 here.
    EXPECT_EQ(px[0], 0xFF030201u);
    EXPECT_EQ(px[1], 0xFF060504u);
}

}  // namespace TvViewTestLocal
