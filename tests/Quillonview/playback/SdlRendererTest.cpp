// The SDL renderer on SDL's dummy video driver and disk audio driver: pictures are letter-boxed
// and converted as read back from the window, pictures from other threads wait for the owner
// thread, and the audio device is opened, kept and started as the source format asks.

#include "Quillonview/playback/SdlRenderer.h"
#include "SdlTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace SdlRendererTestLocal {

namespace {

struct Headless {
    Headless() { UseHeadlessSdl(); }
} g_headless;

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const std::vector<std::uint32_t>& px, int width, int x, int y)
{
    const std::uint32_t v = px[std::size_t(y) * width + x];
    return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
}

// A UYVY picture of one colour.
std::vector<std::uint8_t> Uyvy(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    std::vector<std::uint8_t> p(std::size_t(width) * height * 2);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = u;
        p[i + 1] = y;
        p[i + 2] = v;
        p[i + 3] = y;
    }
    return p;
}

// The same colour as 10-bit groups (each 8-bit sample shifted up by two bits).
std::vector<std::uint8_t> Pgroup(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    const unsigned s[4] = {unsigned(u) << 2, unsigned(y) << 2, unsigned(v) << 2, unsigned(y) << 2};
    std::uint64_t bits = 0;
    for (unsigned x : s)
        bits = bits << 10 | x;
    std::vector<std::uint8_t> p;
    for (int i = 0; i < width / 2 * height; ++i)
        for (int b = 4; b >= 0; --b)
            p.push_back(std::uint8_t(bits >> (8 * b)));
    return p;
}

}  // namespace

TEST(SdlRendererGeometry, LetterBoxesInSinglePrecision)
{
    struct Case {
        int pw, ph, ww, wh;
        SDL_Rect expected;
    };
    for (const Case& c : {Case{1920, 1080, 1000, 1000, {0, 219, 999, 562}},
                          Case{1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
                          Case{720, 576, 1600, 900, {237, 0, 1125, 900}},
                          Case{16, 16, 32, 16, {8, 0, 16, 16}}}) {
        const SDL_Rect r = SdlRenderer::LetterBox(c.pw, c.ph, c.ww, c.wh, SDL_Rect{});
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.w, c.expected.w) << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(r.h, c.expected.h);
    }
}

TEST(SdlRendererGeometry, TenBitGroupsKeepTheUpperEightBits)
{
    struct Case {
        std::uint8_t in[5];
        std::uint8_t out[4];
    };
    for (const Case& c : {Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
                          Case{{0x80, 0x20, 0x08, 0x02, 0x00}, {0x80, 0x80, 0x80, 0x80}},
                          Case{{0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
                          // Cb 0x3FF, Y0 0, Cr 0x3FF, Y1 0: only the right fields light up
                          Case{{0xFF, 0xC0, 0x0F, 0xFC, 0x00}, {0xFF, 0x00, 0xFF, 0x00}}}) {
        std::uint8_t out[4 + 1] = {0, 0, 0, 0, 0xEE};
        SdlRenderer::Convert10BitRow(c.in, out, 5);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), std::vector<std::uint8_t>(c.out, c.out + 4));
        EXPECT_EQ(out[4], 0xEE) << "one group writes four bytes";
    }
    // A 1920-pixel row: 4800 bytes, 960 groups.
    std::vector<std::uint8_t> row(4800, 0xFF), out(3840 + 4, 0);
    SdlRenderer::Convert10BitRow(row.data(), out.data(), 4800);
    EXPECT_EQ(out[3839], 0xFF);
    EXPECT_EQ(out[3840], 0x00);
}

TEST(SdlRendererVideo, DrawsTheLetterBoxedPictureOnTheBackground)
{
    auto r = SdlRenderer::CreateOwnWindow(32, 16);
    ASSERT_TRUE(r->HasWindow());
    for (int format : {SdlRenderer::kUyvy8, SdlRenderer::kPgroup10}) {
        SCOPED_TRACE(format);
        r->SetVideoFormat(16, 16, format);
        const auto picture = format == SdlRenderer::kUyvy8 ? Uyvy(16, 16, 81, 90, 240) : Pgroup(16, 16, 81, 90, 240);
        r->RenderFrame({picture.data(), picture.size()});
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(r->ReadPixels(&px, &w, &h));
        ASSERT_EQ(w, 32);
        const Rgb bg = PixelAt(px, w, 2, 8);
        EXPECT_EQ(bg.r, 251);
        EXPECT_EQ(bg.g, 255);
        EXPECT_EQ(bg.b, 235);
        const Rgb red = PixelAt(px, w, 16, 8);  // limited-range red
        EXPECT_GT(red.r, 220);
        EXPECT_LT(red.g, 40);
        EXPECT_LT(red.b, 40);
        EXPECT_EQ(PixelAt(px, w, 30, 8).g, 255) << "right border stays background";
    }
}

TEST(SdlRendererVideo, InterlacedFieldsGoToAlternateRows)
{
    auto r = SdlRenderer::CreateOwnWindow(8, 8);
    r->SetVideoFormat(8, 8, SdlRenderer::kUyvy8);
    const auto white = Uyvy(8, 4, 235, 128, 128);
    const auto black = Uyvy(8, 4, 16, 128, 128);
    r->RenderFields({white.data(), white.size()}, {black.data(), black.size()});
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(r->ReadPixels(&px, &w, &h));
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(PixelAt(px, w, 4, y).g > 128, y % 2 == 0) << y;
}

TEST(SdlRendererVideo, PicturesFromOtherThreadsWaitForTheOwner)
{
    auto r = SdlRenderer::CreateOwnWindow(16, 16);
    r->SetVideoFormat(16, 16, SdlRenderer::kUyvy8);
    std::atomic<int> ready{0};
    r->SetFrameReadyCallback([&] { ++ready; });
    const auto picture = Uyvy(16, 16, 81, 90, 240);
    std::thread reader([&] { r->RenderFrame({picture.data(), picture.size()}); });
    reader.join();
    EXPECT_EQ(ready.load(), 1);
    EXPECT_EQ(r->FramesPresented(), 0u) << "the reader thread drew nothing";
    std::thread other([&] { EXPECT_FALSE(r->DrawPending()); });
    other.join();
    EXPECT_TRUE(r->DrawPending());
    EXPECT_EQ(r->FramesPresented(), 1u);
    EXPECT_FALSE(r->DrawPending()) << "one picture is drawn once";
    // A picture shorter than the format is refused, not read past its end.
    r->RenderFrame({picture.data(), picture.size() / 2});
    EXPECT_EQ(r->FramesPresented(), 1u);
}

TEST(SdlRendererVideo, AFormatSetOnAnotherThreadIsDrawnByTheOwner)
{
    // The reader thread of an uncompressed input learns the format and hands pictures over; the
    // texture is the owner's to make (a GL renderer's objects must not be touched elsewhere).
    auto r = SdlRenderer::CreateOwnWindow(32, 16);
    r->SetVideoFormat(16, 16, SdlRenderer::kUyvy8);
    std::atomic<int> ready{0};
    r->SetFrameReadyCallback([&] { ++ready; });
    const auto wide = Uyvy(32, 16, 81, 90, 240);
    const auto square = Uyvy(16, 16, 81, 90, 240);
    std::thread reader([&] {
        r->RenderFrame({square.data(), square.size()});
        r->SetVideoFormat(32, 16, SdlRenderer::kUyvy8);
        // A picture of the old size is short for the new format: refused.
        r->RenderFrame({square.data(), square.size()});
        r->RenderFrame({wide.data(), wide.size()});
    });
    reader.join();
    EXPECT_EQ(ready.load(), 2);
    EXPECT_EQ(r->FramesPresented(), 0u);
    ASSERT_TRUE(r->DrawPending());
    EXPECT_EQ(r->FramesPresented(), 1u) << "the picture of the old format was dropped with it";
    const SDL_Rect d = r->DestinationRect();
    EXPECT_EQ(d.w, 32);
    EXPECT_EQ(d.h, 16);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(r->ReadPixels(&px, &w, &h));
    const Rgb left = PixelAt(px, w, 2, 8);
    EXPECT_GT(left.r, 220) << "the wide picture fills the window";
    EXPECT_LT(left.g, 40);
}

TEST(SdlRendererVideo, DecodedPicturesChangeTheTexture)
{
    auto r = SdlRenderer::CreateOwnWindow(8, 4);
    // NV12 grey with a stride wider than the picture.
    const int stride = 16;
    std::vector<std::uint8_t> nv12(std::size_t(stride) * 4 + std::size_t(stride) * 2, 128);
    for (int y = 0; y < 4; ++y)
        std::fill_n(nv12.begin() + y * stride, 8, 180);
    r->RenderPicture(SdlRenderer::kNv12, 8, 4, stride, {nv12.data(), nv12.size()});
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(r->ReadPixels(&px, &w, &h));
    const Rgb grey = PixelAt(px, w, 3, 2);
    EXPECT_NEAR(grey.r, grey.g, 3);
    EXPECT_NEAR(grey.g, grey.b, 3);
    EXPECT_NEAR(grey.g, 190, 12);
    // 32-bit RGB (blue, green, red, alpha in memory).
    std::vector<std::uint8_t> rgb(8 * 4 * 4);
    for (std::size_t i = 0; i < rgb.size(); i += 4) {
        rgb[i] = 10;
        rgb[i + 1] = 20;
        rgb[i + 2] = 200;
        rgb[i + 3] = 255;
    }
    r->RenderPicture(SdlRenderer::kRgb32, 8, 4, 32, {rgb.data(), rgb.size()});
    ASSERT_TRUE(r->ReadPixels(&px, &w, &h));
    const Rgb c = PixelAt(px, w, 5, 1);
    EXPECT_EQ(c.r, 200);
    EXPECT_EQ(c.g, 20);
    EXPECT_EQ(c.b, 10);
}

TEST(SdlRendererAudio, OpensOnceAndStartsPastTheThreshold)
{
    auto r = SdlRenderer::Create(0, true);
    EXPECT_FALSE(r->HasWindow());
    r->OpenAudio(48000, 16, 2, false);
    ASSERT_TRUE(r->HasAudioDevice()) << r->LastError();
    const SDL_AudioSpec first = r->ObtainedSpec();
    EXPECT_EQ(first.format, AUDIO_S16SYS);
    r->OpenAudio(48000, 16, 2, false);
    EXPECT_TRUE(r->AudioPaused()) << "the same format keeps the device";

    // 0.05 s of stereo: at most 48000 bytes in the device queue even at 192 kHz, below the
    // threshold of channels x rate = 96000 bytes.
    std::vector<std::uint8_t> little(48000 / 20 * 4, 0);
    ASSERT_TRUE(r->QueueAudio({little.data(), little.size()}));
    const std::uint32_t queued = r->QueuedAudioBytes();
    EXPECT_GT(queued, 0u);
    EXPECT_LE(queued, 48000u);
    EXPECT_TRUE(r->AudioPaused());
    std::vector<std::uint8_t> second(48000 * 4, 0);
    ASSERT_TRUE(r->QueueAudio({second.data(), second.size()}));
    EXPECT_FALSE(r->AudioPaused());
    // Video calls on an audio-only renderer do nothing.
    r->RenderFrame({second.data(), second.size()});
    EXPECT_EQ(r->FramesPresented(), 0u);
}

// Clearing drops what the device holds and starts it as a newly opened one: only once the
// threshold is queued again, so the next sound does not begin from an empty queue. The device
// and its format stay; a renderer that never opened one has nothing to clear.
TEST(SdlRendererAudio, ClearingDropsTheQueueAndWaitsForTheThresholdAgain)
{
    auto r = SdlRenderer::Create(0, true);
    r->ClearAudio();
    EXPECT_FALSE(r->HasAudioDevice());
    r->OpenAudio(48000, 16, 2, false);
    ASSERT_TRUE(r->HasAudioDevice()) << r->LastError();
    const SDL_AudioSpec spec = r->ObtainedSpec();
    std::vector<std::uint8_t> second(48000 * 4, 0);
    ASSERT_TRUE(r->QueueAudio({second.data(), second.size()}));
    ASSERT_FALSE(r->AudioPaused());
    ASSERT_GT(r->QueuedAudioBytes(), 48000u);

    r->ClearAudio();
    EXPECT_EQ(r->QueuedAudioBytes(), 0u);
    EXPECT_TRUE(r->AudioPaused());
    EXPECT_TRUE(r->HasAudioDevice());
    EXPECT_EQ(r->ObtainedSpec().freq, spec.freq);
    EXPECT_EQ(r->ObtainedSpec().channels, spec.channels);
    // 0.05 s: queued, below the threshold, nothing of the sound before it added.
    std::vector<std::uint8_t> little(48000 / 20 * 4, 0);
    ASSERT_TRUE(r->QueueAudio({little.data(), little.size()}));
    EXPECT_GT(r->QueuedAudioBytes(), 0u);
    EXPECT_LE(r->QueuedAudioBytes(), 48000u);
    EXPECT_TRUE(r->AudioPaused());
    ASSERT_TRUE(r->QueueAudio({second.data(), second.size()}));
    EXPECT_FALSE(r->AudioPaused());
    EXPECT_TRUE(r->LastError().empty()) << r->LastError();
}

TEST(SdlRendererAudio, UnsupportedSampleWidthLeavesItSilent)
{
    auto r = SdlRenderer::Create(0, true);
    r->OpenAudio(48000, 20, 2, false);
    EXPECT_FALSE(r->HasAudioDevice());
    std::vector<std::uint8_t> chunk(1000, 1);
    EXPECT_TRUE(r->QueueAudio({chunk.data(), chunk.size()}));
    EXPECT_EQ(r->QueuedAudioBytes(), 0u);
    // 24-bit samples are cut to 16 and queued.
    r->OpenAudio(48000, 24, 2, true);
    ASSERT_TRUE(r->HasAudioDevice());
    std::vector<std::uint8_t> pcm24(48000 / 10 * 6, 0);
    EXPECT_TRUE(r->QueueAudio({pcm24.data(), pcm24.size()}));
    EXPECT_GT(r->QueuedAudioBytes(), 0u);
}

TEST(SdlRendererAudio, WindowAfterAudioOnlyStartsVideoOnDemand)
{
    auto audio = SdlRenderer::Create(0, true);
    auto video = SdlRenderer::CreateOwnWindow(16, 9);
    EXPECT_TRUE(video->HasWindow());
    // Moving between windows keeps the formats.
    video->SetVideoFormat(16, 9, SdlRenderer::kUyvy8);
    video->AttachWindow(0);
    EXPECT_TRUE(video->HasWindow());
    EXPECT_EQ(video->DestinationRect().w, 16);
    video->Reset();
    EXPECT_FALSE(video->HasWindow());
    EXPECT_FALSE(video->HasAudioDevice());
}

// A renderer made for pictures opens no sound device until sound comes: SDL's audio keeps a
// thread that polls for devices, which an idle program should not pay for. The first chunk
// queued opens the device in the format last configured and is queued, and a window moved
// elsewhere waits for sound again.
TEST(SdlRendererAudio, PictureRendererOpensTheDeviceWithTheFirstSound)
{
    auto video = SdlRenderer::CreateOwnWindow(16, 9);
    EXPECT_TRUE(video->HasWindow());
    EXPECT_FALSE(video->HasAudioDevice());
    std::vector<std::uint8_t> chunk(48000 / 10 * 4, 0);
    ASSERT_TRUE(video->QueueAudio({chunk.data(), chunk.size()})) << video->LastError();
    ASSERT_TRUE(video->HasAudioDevice()) << video->LastError();
    EXPECT_GT(video->QueuedAudioBytes(), 0u);
    video->AttachWindow(0);
    EXPECT_TRUE(video->HasWindow());
    EXPECT_FALSE(video->HasAudioDevice());
    ASSERT_TRUE(video->QueueAudio({chunk.data(), chunk.size()}));
    EXPECT_TRUE(video->HasAudioDevice());
}

}  // namespace SdlRendererTestLocal
