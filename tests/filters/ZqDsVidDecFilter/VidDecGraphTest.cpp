// The video decoder in the decoding graph: the FIFO filter feeds an ffmpeg-made transport stream
// to the demultiplexer, whose video pin feeds the decoder, whose output a sample grabber takes.
// The stream is cut in its first GOP, so the decoder starts at the second key frame; what the
// grabber receives is compared with ffprobe's pictures and ffmpeg's own decoding of the same cut.

#include "VidDecTestSupport.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "filters/ZqDsDemuxFilter/DemuxTestSupport.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace VidDecGraphTestLocal {

namespace {

using namespace std::chrono_literals;
using VidDecTest::Bytes;

constexpr int kVideoPid = 256;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMuxRate = 3000000;

CMediaType VideoInfo2Type(const GUID& subtype, int width, int height)
{
    CMediaType type(MEDIATYPE_Video, subtype);
    VIDEOINFOHEADER2 v{};
    v.AvgTimePerFrame = 400000;
    v.dwPictAspectRatioX = 4;
    v.dwPictAspectRatioY = 3;
    v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    type.SetFormatType(FORMAT_VideoInfo2);
    type.SetFormat(&v, sizeof v);
    return type;
}

std::string Md5(const std::vector<BYTE>& data)
{
    std::uint8_t md5[16];
    av_md5_sum(md5, data.data(), int(data.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    return hex;
}

struct DecodeGraph {
    explicit DecodeGraph(const GUID& subtype)
    {
        HRESULT hr = S_OK;
        fifoFilter = ComPtr<IBaseFilter>(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
        EXPECT_EQ(fifoFilter.As(&fifo), S_OK);
        demux = static_cast<ZqDsDemux*>(ZqDsDemux::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        demuxFilter = ComPtr<IBaseFilter>(demux);
        EXPECT_EQ(demux->SetTimeStampCallbacks(&manager.callbacks), S_OK);
        decoder = static_cast<ZqDsVidDec*>(ZqDsVidDec::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        decoderFilter = ComPtr<IBaseFilter>(decoder);
        EXPECT_EQ(decoder->SetTimeStampCallbacks(&manager.callbacks), S_OK);
        // What the analyser does before it connects the decoder.
        EXPECT_EQ(decoder->SetDeinterlaceMode(0), S_OK);
        EXPECT_EQ(decoder->SetVideoInfoOnly(false), S_OK);
        EXPECT_EQ(decoder->SetRgbOutputOnly(false), S_OK);
        EXPECT_EQ(decoder->SetOutputFormat(1, kWidth, kHeight, 0, 0), S_OK);
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
        EXPECT_EQ(fifo->SetFifoSize(1 << 20), S_OK);
        EXPECT_EQ(graph->AddFilter(fifoFilter.Get(), u"Fifo"), S_OK);
        EXPECT_EQ(graph->AddFilter(demuxFilter.Get(), u"Demux"), S_OK);
        EXPECT_EQ(graph->AddFilter(decoderFilter.Get(), u"Video Decoder"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Renderer"), S_OK);
        ComPtr<IPin> fifoOut, tsIn, esIn, vidOut;
        EXPECT_EQ(fifoFilter->FindPin(u"Output", fifoOut.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(demuxFilter->FindPin(u"Ts", tsIn.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(fifoOut.Get(), tsIn.Get()), S_OK);

        ComPtr<IMpeg2Demultiplexer> mux;
        EXPECT_EQ(demuxFilter.As(&mux), S_OK);
        const CMediaType esType = VideoInfo2Type(subtype, kWidth, kHeight);
        ComPtr<IPin> videoOut;
        EXPECT_EQ(mux->CreateOutputPin(&esType, u"Video Out", videoOut.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IMPEG2PIDMap> map;
        EXPECT_EQ(videoOut.As(&map), S_OK);
        const ULONG pids[] = {ULONG(kVideoPid)};
        EXPECT_EQ(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
        EXPECT_EQ(decoderFilter->FindPin(u"EsIn", esIn.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(videoOut.Get(), esIn.Get()), S_OK);
        EXPECT_EQ(decoderFilter->FindPin(u"VidOut", vidOut.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(vidOut.Get(), grabber->InputPin()), S_OK);

        ComPtr<IReferenceClock> clock;
        EXPECT_EQ(demuxFilter.As(&clock), S_OK);
        EXPECT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    }
    ~DecodeGraph()
    {
        graph->Stop();
        graph->SetSyncSource(nullptr);
    }

    void WritePaced(const Bytes& ts, double bytesPerSecond)
    {
        const auto begin = std::chrono::steady_clock::now();
        const std::size_t chunk = 188 * 50;
        for (std::size_t at = 0; at < ts.size(); at += chunk) {
            std::this_thread::sleep_until(begin +
                                          std::chrono::nanoseconds(std::int64_t(double(at) / bytesPerSecond * 1e9)));
            const std::int32_t n = std::int32_t(std::min(chunk, ts.size() - at));
            std::int32_t written = 0;
            ASSERT_EQ(fifo->WriteData(ts.data() + at, n, &written), S_OK);
            ASSERT_EQ(written, n);
        }
    }

    DemuxTest::RecordingManager manager;
    ComPtr<IBaseFilter> fifoFilter;
    ComPtr<IZqFifoFilter2> fifo;
    ZqDsDemux* demux = nullptr;
    ComPtr<IBaseFilter> demuxFilter;
    ZqDsVidDec* decoder = nullptr;
    ComPtr<IBaseFilter> decoderFilter;
    ComPtr<CFilterGraph> graph;
    ComPtr<CSampleGrabber> grabber;
};

struct StreamCase {
    const char* name;
    GUID subtype;
    const char* encoder;  // ffmpeg's encoder options
};

class VidDecGraph : public ::testing::TestWithParam<StreamCase> {};

// Plays the stream cut after its first picture and checks: pictures delivered = ffprobe's
// pictures from the first key frame on (up to a cut-off short of the end, whose last pictures the
// demultiplexer and the parser hold back), at the demultiplexer's sample times with 20 ms
// duration, with ffmpeg's picture hashes; black pictures before and after.
TEST_P(VidDecGraph, PlaysAnFfmpegStreamFromItsFirstKeyFrame)
{
    if (!VidDecTest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the stream";
    const StreamCase& c = GetParam();
    VidDecTest::ScratchDir dir(c.name);
    const std::string full = dir.File("full.ts");
    bool ok = false;
    VidDecTest::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 3 ") + c.encoder +
                        " -g 12 -bf 2 -f mpegts -muxrate " + std::to_string(kMuxRate) + " '" + full + "'",
                    &ok);
    ASSERT_TRUE(ok) << "ffmpeg could not make the stream";
    const std::vector<VidDecTest::ProbedFrame> frames = VidDecTest::ProbeFrames(full);
    const std::vector<std::int64_t> packets = VidDecTest::ProbePacketPositions(full);
    ASSERT_EQ(frames.size(), 75u);
    ASSERT_GT(packets.size(), 2u);

    // Cut at the second picture in stream order: the first key frame is lost, with the headers.
    const Bytes fullTs = VidDecTest::ReadFile(full);
    Bytes cut(fullTs.begin() + std::ptrdiff_t(packets[1]), fullTs.end());
    const std::string cutFile = dir.File("cut.ts");
    VidDecTest::WriteFile(cutFile, cut);
    // Pictures from the first key frame whose packet survived the cut, in presentation order.
    std::size_t firstKey = 0;
    while (firstKey < frames.size() && !(frames[firstKey].key && frames[firstKey].pos >= packets[1]))
        ++firstKey;
    ASSERT_LT(firstKey, frames.size());
    ASSERT_GT(firstKey, 0u) << "the cut must lose pictures before the next key frame";
    // The last second is left out: the stream's end stays in the demultiplexer and the parser.
    const std::int64_t cutoffPts = frames.front().pts + 2 * 90000;
    std::vector<std::int64_t> expectedPts;
    for (std::size_t i = firstKey; i < frames.size(); ++i)
        if (frames[i].pts < cutoffPts)
            expectedPts.push_back(frames[i].pts);
    const std::vector<std::string> hashes = VidDecTest::FrameMd5(cutFile, "nv12");
    ASSERT_GE(hashes.size(), expectedPts.size());

    // Null packets behind the stream push its last packets out of the FIFO filter.
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t null[4] = {0x47, 0x1F, 0xFF, std::uint8_t(0x10 | (i & 15))};
        cut.insert(cut.end(), null, null + 4);
        cut.insert(cut.end(), 184, 0xFF);
    }
    DecodeGraph g(c.subtype);
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.WritePaced(cut, kMuxRate / 8.0);
    // The last pictures are due some 0.5 s after their bytes came; then the input stalls.
    std::this_thread::sleep_for(1800ms);
    ASSERT_EQ(g.graph->Stop(), S_OK);

    // Decoded pictures and black ones; the decoded ones mapped back to their PTS.
    const std::int64_t offset = g.demux->PcrOffset();
    std::vector<std::int64_t> expectedStarts;
    for (std::int64_t pts : expectedPts)
        expectedStarts.push_back(offset + std::int64_t(double(pts) / 0.009) + ZqDsDemux::kPresentationDelay);
    const std::int64_t cutoffStart = offset + std::int64_t(double(cutoffPts) / 0.009) + ZqDsDemux::kPresentationDelay;
    int black = 0, blackAtEnd = 0;
    std::vector<std::size_t> deliveredIndex;
    for (const GrabbedSample& s : g.grabber->Samples()) {
        ASSERT_EQ(s.data.size(), std::size_t(kWidth * kHeight * 3 / 2));
        if (VidDecTest::IsBlackNv12(s.data, std::size_t(kWidth) * kHeight)) {
            ++black;
            ++blackAtEnd;
            continue;
        }
        blackAtEnd = 0;
        ASSERT_TRUE(s.hasTime);
        EXPECT_EQ(s.stop - s.start, 200000);
        EXPECT_TRUE(s.syncPoint);
        if (s.start >= cutoffStart)
            continue;
        const auto at = std::find(expectedStarts.begin(), expectedStarts.end(), s.start);
        ASSERT_NE(at, expectedStarts.end()) << "a picture at " << s.start << " that ffprobe does not report";
        const std::size_t index = std::size_t(at - expectedStarts.begin());
        EXPECT_TRUE(deliveredIndex.empty() || index > deliveredIndex.back()) << "pictures out of order";
        deliveredIndex.push_back(index);
        EXPECT_EQ(Md5(s.data), hashes[index]) << "picture " << index << " differs from ffmpeg's";
    }
    // A picture found late is dropped by design (on a loaded machine some are): every picture is
    // either delivered, in order, at its time, with ffmpeg's content, or accounted as dropped late.
    int lateDrops = 0;
    {
        std::lock_guard lock(g.manager.mutex);
        for (const AvTimeStampPtr& r : g.manager.created)
            if (r->reason == AvTimeStamp::DroppedPuLate && r->sampleTime > 0 && r->sampleTime < cutoffStart)
                ++lateDrops;
    }
    EXPECT_EQ(deliveredIndex.size() + std::size_t(lateDrops), expectedStarts.size());
    EXPECT_FALSE(deliveredIndex.empty());
    // Black pictures fill the time before the first key frame is decoded, and follow the stalled
    // input at the end, about every 100 ms.
    EXPECT_GE(black, 1 + blackAtEnd);
    EXPECT_GE(blackAtEnd, 3);

    ZqDsVidDecStatistics stats;
    ASSERT_EQ(g.decoder->GetStatistics(&stats), S_OK);
    EXPECT_GE(stats.buffers, expectedPts.size());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VidDecGraph,
    ::testing::Values(StreamCase{"h264", MEDIASUBTYPE_H264, "-c:v libx264 -pix_fmt yuv420p -x264-params scenecut=0"},
                      StreamCase{"mpeg2", MEDIASUBTYPE_MPEG2_VIDEO,
                                 "-c:v mpeg2video -pix_fmt yuv420p -q:v 5 -flags +cgop -sc_threshold 1000000000"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace VidDecGraphTestLocal
