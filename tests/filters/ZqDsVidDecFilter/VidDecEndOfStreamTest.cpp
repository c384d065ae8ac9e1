// The video decoder's output side with a source that feeds it access units at chosen times: the
// end of the stream brings out the pictures the parser, the decoder's frame threads and the
// deinterlacer still hold, then the end itself and no black pictures after it; and pictures that
// fall due together while the renderer is busy leave only the newest to be delivered.

#include "VidDecTestSupport.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/PushSource.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace VidDecEndOfStreamTestLocal {

namespace {

using namespace std::chrono_literals;
using VidDecTest::Bytes;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kLumaBytes = std::size_t(kWidth) * kHeight;

std::string Md5(const std::vector<BYTE>& data)
{
    std::uint8_t md5[16];
    av_md5_sum(md5, data.data(), int(data.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    return hex;
}

// Time-stamp records: each input sample's record comes with the sample time the test chose for
// its media time; every record stays for the test to read.
struct Records {
    Records()
    {
        callbacks.Create = [this](AvTimeStampPtr, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            created.push_back(std::make_shared<AvTimeStamp>(type));
            return created.back();
        };
        callbacks.Store = [](AvTimeStamp::TStore, AvTimeStampPtr& record) { record.reset(); };
        callbacks.Fetch = [this](AvTimeStamp::TStore, std::int64_t sequence, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            created.push_back(std::make_shared<AvTimeStamp>(type));
            created.back()->sampleTime = times.count(sequence) ? times[sequence] : 0;
            return created.back();
        };
    }
    // The reason of the picture record with this sample time (-1: none).
    int ReasonAt(REFERENCE_TIME sampleTime)
    {
        std::lock_guard lock(mutex);
        for (const AvTimeStampPtr& r : created)
            if (r->outputId > 0 && r->sampleTime == sampleTime && !(r->flags & AvTimeStamp::BlackFrame))
                return r->reason;
        return -1;
    }
    int Count(AvTimeStamp::TReason reason)
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(created.begin(), created.end(),
                                 [reason](const AvTimeStampPtr& r) { return r->reason == reason; }));
    }

    AvTimeStampManagerCallbacks callbacks;
    std::mutex mutex;
    std::vector<AvTimeStampPtr> created;
    std::map<std::int64_t, REFERENCE_TIME> times;
};

class VidDecOutputSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VidDecTest::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is needed to make the stream";
        const std::string file = dir.File("in.h264");
        bool ok = false;
        VidDecTest::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 20 -c:v libx264 "
                        "-pix_fmt yuv420p -g 100 -bf 0 -bsf:v h264_metadata=aud=insert -f h264 '" +
                            file + "'",
                        &ok);
        ASSERT_TRUE(ok) << "ffmpeg could not make the stream";
        units = VidDecTest::SplitAtAccessUnitDelimiters(VidDecTest::ReadFile(file));
        ASSERT_EQ(units.size(), 20u);
        hashes = VidDecTest::FrameMd5(file, "nv12");
        ASSERT_EQ(hashes.size(), 20u);
    }

    // Builds source → decoder → grabber; unit i is due at times[i].
    void Build(std::vector<REFERENCE_TIME> times, std::uint32_t deinterlaceMode)
    {
        for (std::size_t i = 0; i < times.size(); ++i)
            records.times[std::int64_t(i)] = times[i];
        clock = ComPtr<CBaseReferenceClock>(new CBaseReferenceClock("test clock", nullptr));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        HRESULT hr = E_FAIL;
        filter = ComPtr<ZqDsVidDec>(static_cast<ZqDsVidDec*>(ZqDsVidDec::CreateInstance(nullptr, &hr)));
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(filter->SetTimeStampCallbacks(&records.callbacks), S_OK);
        ASSERT_EQ(filter->SetDeinterlaceMode(deinterlaceMode), S_OK);
        ASSERT_EQ(filter->SetOutputFormat(1, kWidth, kHeight, 4, 3), S_OK);
        CMediaType es(MEDIATYPE_Video, MEDIASUBTYPE_H264);
        VIDEOINFOHEADER2 v{};
        v.dwPictAspectRatioX = 4;
        v.dwPictAspectRatioY = 3;
        v.bmiHeader.biWidth = kWidth;
        v.bmiHeader.biHeight = kHeight;
        es.SetFormatType(FORMAT_VideoInfo2);
        es.SetFormat(&v, sizeof v);
        auto* u = &units;
        const std::size_t count = times.size();
        source = ComPtr<CPushSource>(new CPushSource(es, 1 << 20, 4, [u, count, times](IMediaSample* s, long i) {
            if (std::size_t(i) >= count)
                return S_FALSE;
            const Bytes& unit = (*u)[std::size_t(i)];
            BYTE* data = nullptr;
            s->GetPointer(&data);
            std::memcpy(data, unit.data(), unit.size());
            s->SetActualDataLength(long(unit.size()));
            REFERENCE_TIME start = times[std::size_t(i)], stop = start + 400000;
            s->SetTime(&start, &stop);
            std::int64_t mediaStart = i, mediaStop = i + 1;
            s->SetMediaTime(&mediaStart, &mediaStop);
            return S_OK;
        }));
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter.Get(), u"Video Decoder"), S_OK);
        ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Renderer"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), filter->InputPin(), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(filter->OutputPin(), grabber->InputPin(), nullptr), S_OK);
        ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    }

    void TearDown() override
    {
        if (graph) {
            graph->Stop();
            graph->SetSyncSource(nullptr);
        }
    }

    VidDecTest::ScratchDir dir{"output_side"};
    std::vector<Bytes> units;
    std::vector<std::string> hashes;
    Records records;
    ComPtr<CBaseReferenceClock> clock;
    ComPtr<CFilterGraph> graph;
    ComPtr<ZqDsVidDec> filter;
    ComPtr<CPushSource> source;
    ComPtr<CSampleGrabber> grabber;
};

TEST_F(VidDecOutputSide, EndOfStreamBringsOutTheLastPicturesThenTheEnd)
{
    // Twenty pictures due from 300 ms on, one every 40 ms; then the source's data ends. The
    // parser holds the last picture until something follows it, the frame threads a few more,
    // and the deinterlacer (mode 0: for pictures flagged interlaced) one.
    std::vector<REFERENCE_TIME> times;
    for (int i = 0; i < 20; ++i)
        times.push_back(3000000 + REFERENCE_TIME(i) * 400000);
    Build(times, 0);
    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_TRUE(grabber->WaitForEndOfStream(10000)) << "no end of stream after the last picture";
    const long atEnd = grabber->SampleCount();
    // Nothing follows the end: no black pictures for a stalled input.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(grabber->SampleCount(), atEnd);
    EXPECT_EQ(grabber->EndOfStreamCount(), 1);
    ASSERT_EQ(graph->Stop(), S_OK);

    std::vector<std::size_t> delivered;
    for (const GrabbedSample& s : grabber->Samples()) {
        if (VidDecTest::IsBlackNv12(s.data, kLumaBytes))
            continue;
        ASSERT_TRUE(s.hasTime);
        const auto at = std::find(times.begin(), times.end(), s.start);
        ASSERT_NE(at, times.end()) << "a picture at " << s.start << " that was never sent";
        const std::size_t index = std::size_t(at - times.begin());
        EXPECT_TRUE(delivered.empty() || index > delivered.back()) << "pictures out of order";
        EXPECT_EQ(Md5(s.data), hashes[index]) << "picture " << index << " differs from ffmpeg's";
        delivered.push_back(index);
    }
    ASSERT_FALSE(delivered.empty());
    // The last picture has nothing after it that could make it late: it always comes.
    EXPECT_EQ(delivered.back(), 19u);
    // A picture found late is dropped by design (a loaded machine drops some); every other one came.
    const int late = records.Count(AvTimeStamp::DroppedPuLate) + records.Count(AvTimeStamp::DroppedAuLate);
    EXPECT_EQ(delivered.size() + std::size_t(late), 20u);
}

TEST_F(VidDecOutputSide, PicturesDueTogetherLeaveOnlyTheNewest)
{
    // Three pictures due at 1 s, the rest long after the test. The renderer holds the first
    // sample (a black picture: nothing is due yet) until the three are decoded and due.
    std::vector<REFERENCE_TIME> times = {10000000, 10000001, 10000002};
    for (int i = 3; i < 12; ++i)
        times.push_back(600000000 + REFERENCE_TIME(i) * 400000);
    Build(times, 1);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    grabber->SetReceiveHook([&](IMediaSample*) {
        std::unique_lock lock(gateLock);
        gateChanged.wait(lock, [&] { return open; });
        return S_OK;
    });
    ASSERT_EQ(graph->Run(), S_OK);
    // The decoder's frame threads give up the first pictures as the later ones come in.
    for (int i = 0; i < 1000 && filter->Decoder().OutputQueueLength() < 3; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(filter->Decoder().OutputQueueLength(), 3u);
    REFERENCE_TIME now = 0;
    while (filter->StreamTime(&now) == S_OK && now < 10000002 + 100000)
        std::this_thread::sleep_for(10ms);
    {
        std::lock_guard lock(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    // However loaded the machine, the third is converted and delivered in the end.
    auto thirdCame = [&] {
        const std::vector<GrabbedSample> samples = grabber->Samples();
        return std::any_of(samples.begin(), samples.end(),
                           [](const GrabbedSample& s) { return s.hasTime && s.start == 10000002; });
    };
    for (int i = 0; i < 200 && !thirdCame(); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(graph->Stop(), S_OK);

    // The sample the renderer held is the first one it got: a black picture when the post-processor
    // found nothing due yet, or the first picture itself when the decoder was quicker. Either way the
    // pictures that fell due while it was held leave only the newest.
    const std::vector<GrabbedSample> samples = grabber->Samples();
    ASSERT_FALSE(samples.empty());
    const bool heldFirstPicture =
        !VidDecTest::IsBlackNv12(samples.front().data, kLumaBytes) && samples.front().start == 10000000;
    EXPECT_EQ(records.ReasonAt(10000000),
              heldFirstPicture ? AvTimeStamp::Delivered : AvTimeStamp::DroppedPuLate);
    EXPECT_EQ(records.ReasonAt(10000001), AvTimeStamp::DroppedPuLate);
    EXPECT_EQ(records.ReasonAt(10000002), AvTimeStamp::Delivered);
    std::vector<REFERENCE_TIME> pictureTimes;
    std::string third;
    for (const GrabbedSample& s : samples) {
        if (VidDecTest::IsBlackNv12(s.data, kLumaBytes))
            continue;
        pictureTimes.push_back(s.start);
        third = Md5(s.data);
    }
    const std::vector<REFERENCE_TIME> expected =
        heldFirstPicture ? std::vector<REFERENCE_TIME>{10000000, 10000002} : std::vector<REFERENCE_TIME>{10000002};
    EXPECT_EQ(pictureTimes, expected);
    EXPECT_EQ(third, hashes[2]);
}

}  // namespace

}  // namespace VidDecEndOfStreamTestLocal
