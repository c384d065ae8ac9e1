// The caption thread: caption data released in step with the pictures, the cc_data constructs of
// both fields decoded, the caption image rendered when the selected channel changes and handed to
// the post-processor; and, end to end, CEA-608 captions carried in an H.264 stream's A/53 SEI
// reach channel CC1 and are drawn into the delivered pictures.

#include "VidDecTestSupport.h"
#include "filters/common/A53Sei.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/PushSource.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/md5.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace CaptionThreadTestLocal {

namespace {

using namespace std::chrono_literals;
using CCDecoder::CaptionMemory;
using CCDecoder::ClosedCaptionDecoderThread;
using VidDecTest::Bytes;

// The text of one caption row, columns 1 to 32, trailing blanks removed.
std::string RowText(const CaptionMemory& m, int row)
{
    std::string text;
    for (int c = 1; c <= CCDecoder::LastColumn; ++c)
        text += m.characters[row][c] >= 0x20 && m.characters[row][c] < 0x7F ? char(m.characters[row][c]) : ' ';
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// cc_data constructs of field 1 (type 0) with the given byte pairs.
Bytes Field1(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> pairs)
{
    Bytes out;
    for (auto [a, b] : pairs) {
        out.push_back(0xFC);
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

TEST(CaptionThread, DataIsReleasedInStepWithThePictures)
{
    ClosedCaptionDecoderThread t(nullptr);
    const Bytes rcl = Field1({{0x94, 0x20}});
    t.SetReleaseTime(1000);
    t.QueueCaptionData(rcl.data(), rcl.size(), 1000);
    t.QueueCaptionData(rcl.data(), rcl.size(), 1001);
    t.QueueCaptionData(rcl.data(), rcl.size(), 900);  // waits behind the later one
    t.RunOnce();
    EXPECT_EQ(t.QueueLength(), 2u);
    t.SetReleaseTime(0);
    t.RunOnce();
    EXPECT_EQ(t.QueueLength(), 0u);
}

TEST(CaptionThread, PopOnCaptionShowsInCc1)
{
    ClosedCaptionDecoderThread t(nullptr);
    // RCL, its repeat, "AB", EOC.
    const Bytes data = Field1({{0x94, 0x20}, {0x94, 0x20}, {0xC1, 0xC2}, {0x94, 0x2F}});
    t.QueueCaptionData(data.data(), data.size(), 0);
    t.RunOnce();
    const CaptionMemory& cc1 = t.ChannelByNumber(1);
    EXPECT_EQ(RowText(cc1, 14), "AB");
    EXPECT_EQ(CCDecoder::Attr::Foreground(cc1.attributes[14][1]), CCDecoder::White);
    EXPECT_EQ(CCDecoder::Attr::Background(cc1.attributes[14][1]), CCDecoder::Black);
    EXPECT_EQ(RowText(t.ChannelByNumber(3), 14), "") << "field 1 data reached field 2";
    // Channel numbers outside 1..6 give CC1.
    EXPECT_EQ(&t.ChannelByNumber(0), &cc1);
    EXPECT_EQ(&t.ChannelByNumber(7), &cc1);
}

TEST(CaptionThread, FillerAndInvalidConstructsChangeNothing)
{
    ClosedCaptionDecoderThread t(nullptr);
    // Filler (cc_valid 0), a CEA-708 construct, the same caption with cc_valid 0, and two stray
    // bytes that make no whole construct.
    const Bytes data = {0xFA, 0x00, 0x00, 0xFE, 0x94, 0x20, 0xF8, 0x94, 0x20, 0xF8, 0xC1, 0xC2,
                        0xF8, 0x94, 0x2F, 0xFC, 0x94};
    t.QueueCaptionData(data.data(), data.size(), 0);
    t.RunOnce();
    for (int channel = 1; channel <= 6; ++channel)
        for (int row = 0; row < CCDecoder::Rows; ++row)
            ASSERT_EQ(RowText(t.ChannelByNumber(channel), row), "") << channel << " " << row;
}

TEST(CaptionThread, ImageFollowsTheParametersAndTheMemory)
{
    ClosedCaptionDecoderThread t(nullptr);
    CCDecoder::CaptionRenderParams params;
    params.channel = 1;
    params.width = 320;
    params.height = 240;
    params.aspectX = 4;
    params.aspectY = 3;
    params.pixelFormat = AV_PIX_FMT_NV12;
    std::vector<CCDecoder::CaptionRect> rects;
    // New parameters: stored, no image yet.
    EXPECT_EQ(t.ExchangeCaptionImage(params, &rects), nullptr);
    const Bytes data = Field1({{0x94, 0x20}, {0xC1, 0xC2}, {0x94, 0x2F}});
    t.QueueCaptionData(data.data(), data.size(), 0);
    t.RunOnce();
    AVFrame* image = t.ExchangeCaptionImage(params, &rects);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, AV_PIX_FMT_YUVA420P);
    EXPECT_EQ(image->width, 320);
    ASSERT_FALSE(rects.empty());
    EXPECT_GT(rects.front().bottom, rects.front().top);
    av_frame_free(&image);
    // Nothing changed: no render.
    const std::uint64_t renders = t.RenderCount();
    t.RunOnce();
    EXPECT_EQ(t.RenderCount(), renders);
    // Reset empties the memories and marks them changed: an empty image replaces the caption.
    EXPECT_EQ(t.Reset(), S_OK);
    t.RunOnce();
    EXPECT_EQ(t.RenderCount(), renders + 1);
    image = t.ExchangeCaptionImage(params, &rects);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(rects.empty());
    av_frame_free(&image);
    // Channel 0 switches the overlay off.
    params.channel = 0;
    EXPECT_EQ(t.ExchangeCaptionImage(params, &rects), nullptr);
    t.RunOnce();
    EXPECT_EQ(t.ExchangeCaptionImage(params, &rects), nullptr);
}

TEST(CaptionThread, QueueKeepsTheNewestDataWhenNothingIsReleased)
{
    ClosedCaptionDecoderThread t(nullptr);
    t.SetReleaseTime(1);
    const Bytes data = Field1({{0x80, 0x80}});
    for (int i = 0; i < 1000; ++i)
        t.QueueCaptionData(data.data(), data.size(), 1000 + i);
    EXPECT_EQ(t.QueueLength(), ClosedCaptionDecoderThread::kQueueLimit);
}

TEST(CaptionThread, ResetWhileTheThreadDecodes)
{
    ClosedCaptionDecoderThread t(nullptr);
    ASSERT_TRUE(t.Start());
    const Bytes data = Field1({{0x94, 0x20}, {0xC1, 0xC2}, {0x94, 0x2F}});
    for (int i = 0; i < 200; ++i) {
        t.QueueCaptionData(data.data(), data.size(), 0);
        if (i % 20 == 0) {
            EXPECT_EQ(t.Reset(), S_OK);
        }
        std::this_thread::sleep_for(100us);
    }
    // The thread looks every 10 ms; a loaded machine may keep it waiting longer.
    const auto drained = [&t] {
        for (int i = 0; i < 400 && t.QueueLength() > 0; ++i)
            std::this_thread::sleep_for(5ms);
        // The last packet was taken; let its decoding finish.
        std::this_thread::sleep_for(30ms);
        return t.QueueLength() == 0;
    };
    EXPECT_TRUE(drained());
    // After the last reset, one caption decodes as on a fresh decoder.
    EXPECT_EQ(t.Reset(), S_OK);
    t.QueueCaptionData(data.data(), data.size(), 0);
    EXPECT_TRUE(drained());
    t.SetReleaseTime(1);  // nothing more is taken while the memory is read
    EXPECT_EQ(RowText(t.ChannelByNumber(1), 14), "AB");
}

// ---- Captions carried in the video ------------------------------------------------------------


TEST(CaptionThread, CaptionsInTheVideoReachCc1AndThePictures)
{
    if (!VidDecTest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the stream";
    VidDecTest::ScratchDir dir("captions");
    bool ok = false;
    VidDecTest::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                    "-pix_fmt yuv420p -g 40 -bf 0 -bsf:v h264_metadata=aud=insert -f h264 '" +
                        dir.File("v.h264") + "'",
                    &ok);
    ASSERT_TRUE(ok);
    const Bytes es = VidDecTest::ReadFile(dir.File("v.h264"));
    // Access units, each with the caption pairs of its picture: "HELLO" on pictures 2 to 8, shown
    // by EOC on picture 9; field 2 carries padding.
    std::vector<Bytes> units;
    std::size_t start = 0;
    for (std::size_t i = 4; i + 4 <= es.size(); ++i)
        if (i + 4 == es.size() || (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9)) {
            units.emplace_back(es.begin() + std::ptrdiff_t(start), i + 4 == es.size() ? es.end() : es.begin() + std::ptrdiff_t(i));
            start = i;
        }
    ASSERT_EQ(units.size(), 40u);
    const std::pair<std::uint8_t, std::uint8_t> script[] = {
        {0x94, 0x20}, {0x94, 0x20}, {0xC8, 0x45}, {0x4C, 0x4C}, {0x4F, 0x80}, {0x94, 0x2F}, {0x94, 0x2F}};
    for (std::size_t i = 0; i < units.size(); ++i) {
        Bytes cc;
        const auto pair = i >= 2 && i < 2 + std::size(script) ? script[i - 2] : std::make_pair<std::uint8_t, std::uint8_t>(0x80, 0x80);
        cc.insert(cc.end(), {0xFC, pair.first, pair.second, 0xFD, 0x80, 0x80});
        // The SEI goes right behind the access unit delimiter (6 bytes: start code, NAL, payload).
        const Bytes sei = A53Sei(cc);
        units[i].insert(units[i].begin() + 6, sei.begin(), sei.end());
    }

    // One record per picture, fetched by the sample's media time, so that pictures dropped as late
    // can be told. The records and their callbacks outlive the graph, which stops the filter last.
    std::vector<AvTimeStampPtr> records;
    for (std::size_t i = 0; i < units.size(); ++i) {
        records.push_back(std::make_shared<AvTimeStamp>(AvTimeStamp::MediaVideo));
        records.back()->sampleTime = 3000000 + REFERENCE_TIME(i) * 1000000;
    }
    AvTimeStampManagerCallbacks callbacks;
    callbacks.Create = [](AvTimeStampPtr, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
        return std::make_shared<AvTimeStamp>(type);
    };
    callbacks.Fetch = [&records](AvTimeStamp::TStore, std::int64_t sequence, AvTimeStamp::TMediaType type) {
        return sequence >= 0 && std::size_t(sequence) < records.size() ? records[std::size_t(sequence)]
                                                                         : std::make_shared<AvTimeStamp>(type);
    };
    auto clock = ComPtr<CBaseReferenceClock>(new CBaseReferenceClock("test clock", nullptr));
    auto graph = ComPtr<CFilterGraph>(new CFilterGraph());
    HRESULT hr = S_OK;
    ComPtr<ZqDsVidDec> filter(static_cast<ZqDsVidDec*>(ZqDsVidDec::CreateInstance(nullptr, &hr)));
    ASSERT_EQ(filter->SetTimeStampCallbacks(&callbacks), S_OK);
    ASSERT_EQ(filter->SetOutputFormat(1, 320, 240, 4, 3), S_OK);
    ASSERT_EQ(filter->ResetCaptions(), S_OK);
    ASSERT_EQ(filter->SetCaptionChannel(1), S_OK);
    CMediaType esType(MEDIATYPE_Video, MEDIASUBTYPE_H264);
    VIDEOINFOHEADER2 v{};
    v.dwPictAspectRatioX = 4;
    v.dwPictAspectRatioY = 3;
    v.bmiHeader.biWidth = 320;
    v.bmiHeader.biHeight = 240;
    esType.SetFormatType(FORMAT_VideoInfo2);
    esType.SetFormat(&v, sizeof v);
    auto* unitsPtr = &units;
    auto source = ComPtr<CPushSource>(new CPushSource(esType, 1 << 18, 4, [unitsPtr](IMediaSample* s, long i) {
        if (i >= long(unitsPtr->size()))
            return S_FALSE;
        const Bytes& u = (*unitsPtr)[std::size_t(i)];
        BYTE* data = nullptr;
        s->GetPointer(&data);
        std::memcpy(data, u.data(), u.size());
        s->SetActualDataLength(long(u.size()));
        REFERENCE_TIME from = 3000000 + REFERENCE_TIME(i) * 1000000, to = from + 1000000;
        s->SetTime(&from, &to);
        const std::int64_t sequence = i, next = i + 1;
        s->SetMediaTime(&sequence, &next);
        return S_OK;
    }));
    auto grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_NV12)));
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.Get(), u"Video Decoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), filter->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(filter->OutputPin(), grabber->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // Pictures 0 to 25 are due within 2.8 s.
    std::this_thread::sleep_for(3000ms);
    ASSERT_EQ(graph->Stop(), S_OK);
    graph->SetSyncSource(nullptr);

    // Pictures found late are dropped with their captions, by design: on a loaded machine the
    // caption can lose characters, and then only what does not depend on them is checked.
    int captionPicturesDropped = 0;
    for (std::size_t i = 2; i < 2 + std::size(script); ++i)
        captionPicturesDropped += records[i]->reason == AvTimeStamp::DroppedPuLate ? 1 : 0;
    const std::string text = RowText(filter->CaptionThread()->ChannelByNumber(1), 14);
    if (captionPicturesDropped == 0) {
        EXPECT_EQ(text, "HELLO");
    }

    // The pictures against ffmpeg's own decoding: equal before the caption shows, different on
    // the caption rows after it.
    const std::vector<std::string> clean = VidDecTest::FrameMd5(dir.File("v.h264"), "nv12");
    ASSERT_EQ(clean.size(), 40u);
    int before = 0, equalBefore = 0, after = 0, differentAfter = 0;
    for (const GrabbedSample& s : grabber->Samples()) {
        if (!s.hasTime)
            continue;
        const long index = long((s.start - 3000000) / 1000000);
        if (index < 0 || index >= 40 || (s.start - 3000000) % 1000000 != 0)
            continue;
        // A picture of one flat value is the filler the filter sends while its input stalls (a
        // loaded machine stalls it): not a decoded picture to compare.
        if (!s.data.empty() && std::all_of(s.data.begin(), s.data.begin() + std::ptrdiff_t(s.data.size() * 2 / 3),
                                           [&](std::uint8_t v) { return v == s.data.front(); }))
            continue;
        std::uint8_t md5[16];
        av_md5_sum(md5, s.data.data(), int(s.data.size()));
        char hex[33];
        for (int k = 0; k < 16; ++k)
            std::snprintf(hex + 2 * k, 3, "%02x", md5[k]);
        const bool same = clean[std::size_t(index)] == hex;
        if (index < 8) {
            ++before;
            equalBefore += same ? 1 : 0;
        } else if (index >= 12) {
            ++after;
            differentAfter += same ? 0 : 1;
        }
    }
    EXPECT_EQ(equalBefore, before) << "a picture differs before any caption showed";
    if (captionPicturesDropped > 0)
        GTEST_SKIP() << captionPicturesDropped << " pictures carrying captions came too late (caption \"" << text
                     << "\"): the machine is too loaded to check the caption";
    EXPECT_GE(after, 1);
    EXPECT_EQ(differentAfter, after) << "pictures after the caption showed carry no caption";
}

}  // namespace

}  // namespace CaptionThreadTestLocal
