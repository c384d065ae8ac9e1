// The audio decoder in the decoding graph: the FIFO filter feeds the demultiplexer an ffmpeg-made
// stream, the demultiplexer's audio pin feeds the decoder, and what the decoder delivers is
// compared with ffmpeg's own decode of the same stream (48 kHz stereo float).

#include "AudioDecTestSupport.h"
#include "filters/ZqDsAudioDec/ZqDsAudioDec.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "filters/common/FilterTestManager.h"
#include "platform/media/FilterGraph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace AudioDecGraphTestLocal {

namespace {

using namespace AudioDecTest;
using namespace std::chrono_literals;

constexpr int kAudioPid = 256;

struct Case {
    const char* name;
    GUID subtype;
    // How many sample frames at the end may be missing: the last frame a parser holds until the
    // next one begins, and the resampler's delay.
    std::size_t heldBack;
};

class AudioGraph : public ::testing::TestWithParam<Case> {};

TEST_P(AudioGraph, DecodesAsFfmpegDoesWithOneOutputSamplePerPes)
{
    const Case& c = GetParam();
    const Bytes ts = ReadFixture(std::string(c.name) + ".ts");
    const std::vector<float> reference = Floats(ReadFixture(std::string(c.name) + ".f32"));
    ASSERT_GT(ts.size(), 5000u) << "fixture missing";
    ASSERT_GT(reference.size(), 40000u);

    FilterTest::StampManager manager;
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> fifoFilter(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
    ComPtr<IZqFifoFilter2> fifo;
    ASSERT_EQ(fifoFilter.As(&fifo), S_OK);
    auto* demux = static_cast<ZqDsDemux*>(ZqDsDemux::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> demuxFilter(demux);
    auto* decoder = static_cast<ZqDsAudioDec*>(ZqDsAudioDec::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> decoderFilter(decoder);
    ComPtr<CSampleGrabber> grabber(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT)));
    ComPtr<CFilterGraph> graph(new CFilterGraph());
    for (IBaseFilter* f : {fifoFilter.Get(), demuxFilter.Get(), decoderFilter.Get()}) {
        ComPtr<IZqDsAvTimeStamp> stamps;
        ASSERT_EQ(ComPtr<IBaseFilter>(f).As(&stamps), S_OK);
        stamps->SetTimeStampCallbacks(&manager.callbacks);
    }
    ASSERT_EQ(fifo->SetFifoSize(1 << 20), S_OK);
    ASSERT_EQ(graph->AddFilter(fifoFilter.Get(), u"Fifo"), S_OK);
    ASSERT_EQ(graph->AddFilter(demuxFilter.Get(), u"Demux"), S_OK);
    ASSERT_EQ(graph->AddFilter(decoderFilter.Get(), u"Audio decoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
    ComPtr<IPin> fifoOut, tsIn;
    ASSERT_EQ(fifoFilter->FindPin(u"Output", fifoOut.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(demuxFilter->FindPin(u"Ts", tsIn.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->Connect(fifoOut.Get(), tsIn.Get()), S_OK);
    ComPtr<IMpeg2Demultiplexer> mux;
    ASSERT_EQ(demuxFilter.As(&mux), S_OK);
    ComPtr<IPin> audioPin;
    const CMediaType audioType(MEDIATYPE_Audio, c.subtype);
    ASSERT_EQ(mux->CreateOutputPin(&audioType, u"Audio", audioPin.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMPEG2PIDMap> map;
    ASSERT_EQ(audioPin.As(&map), S_OK);
    const ULONG pids[] = {ULONG(kAudioPid)};
    ASSERT_EQ(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
    ASSERT_EQ(graph->Connect(audioPin.Get(), decoder->InputPin()), S_OK);
    ASSERT_EQ(graph->Connect(decoder->OutputPin(), grabber->InputPin()), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(demuxFilter.As(&clock), S_OK);
    ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);

    // Null packets around the stream: the FIFO filter spends the first ones finding the
    // alignment, and the last ones push the stream's end out of it.
    Bytes input;
    auto addNulls = [&input](int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t null[4] = {0x47, 0x1F, 0xFF, std::uint8_t(0x10 | (i & 15))};
            input.insert(input.end(), null, null + 4);
            input.insert(input.end(), 184, 0xFF);
        }
    };
    addNulls(8);
    input.insert(input.end(), ts.begin(), ts.end());
    addNulls(20);

    ASSERT_EQ(graph->Run(), S_OK);
    // Written at about the stream's own rate (0.6 s of audio).
    const auto begin = std::chrono::steady_clock::now();
    const std::size_t chunk = 188 * 10;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(double(at) / double(input.size()) * 600000)));
        std::int32_t written = 0;
        ASSERT_EQ(fifo->WriteData(input.data() + at, std::int32_t(std::min(chunk, input.size() - at)), &written), S_OK);
    }
    // Wait for the first audio (the demultiplexer holds each PES until it is due), then until
    // nothing more arrives.
    grabber->WaitForSamples(2, 5000);
    long seen = -1;
    for (int i = 0; i < 50 && grabber->SampleCount() != seen; ++i) {
        seen = grabber->SampleCount();
        std::this_thread::sleep_for(400ms);
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    graph->SetSyncSource(nullptr);

    const auto audio = AudioSamples(grabber->Samples());
    ASSERT_FALSE(audio.empty());
    std::vector<float> decoded;
    std::set<REFERENCE_TIME> outputTimes;
    for (const GrabbedSample& s : audio) {
        EXPECT_TRUE(s.hasTime);
        EXPECT_EQ(s.stop, s.start + 1);
        EXPECT_GT(s.start, 0);
        EXPECT_TRUE(outputTimes.insert(s.start).second) << "two output samples for one input";
        const auto f = Floats(s.data);
        decoded.insert(decoded.end(), f.begin(), f.end());
    }
    // One output sample per PES: the PES that came before the demultiplexer knew the PCR carry no
    // time and are decoded but not delivered; every other one gives exactly one sample.
    std::size_t untimed = 0;
    std::set<std::int64_t> pesTimes;
    for (const AvTimeStampPtr& r : manager.fetched) {
        if (r->sampleTime == 0)
            ++untimed;
        else
            pesTimes.insert(r->sampleTime);
    }
    EXPECT_EQ(std::size_t(manager.fetches), manager.fetched.size()) << "a PES record was lost on its way";
    EXPECT_EQ(manager.fetched.size(), audio.size() + untimed);
    EXPECT_EQ(pesTimes, std::set<std::int64_t>(outputTimes.begin(), outputTimes.end()));
    EXPECT_LE(untimed, 3u);

    // The same audio as ffmpeg's decode: the delivered audio starts where the untimed PES end
    // and runs to the end of the stream but for what the decoder still holds.
    const std::size_t probe = std::min<std::size_t>(1024, decoded.size());
    std::size_t offset = reference.size();
    for (std::size_t k = 0; k + probe <= reference.size() && offset == reference.size(); k += 2) {
        std::size_t i = 0;
        while (i < probe && std::abs(reference[k + i] - decoded[i]) < 1e-4f)
            ++i;
        if (i == probe)
            offset = k;
    }
    ASSERT_LT(offset, reference.size()) << "the decoded audio is nowhere in ffmpeg's decode";
    EXPECT_EQ(offset == 0, untimed == 0);
    EXPECT_LE(offset + decoded.size(), reference.size());
    EXPECT_GE(offset + decoded.size() + 2 * c.heldBack, reference.size());
    double worst = 0;
    for (std::size_t i = 0; i < decoded.size() && offset + i < reference.size(); ++i)
        worst = std::max(worst, double(std::abs(decoded[i] - reference[offset + i])));
    EXPECT_LT(worst, 1e-4) << decoded.size() << " values compared from " << offset;
}

INSTANTIATE_TEST_SUITE_P(Streams, AudioGraph,
                         ::testing::Values(Case{"mp2_48k", MEDIASUBTYPE_MPEG1AudioPayload, 1152},
                                           Case{"aac_adts_44k", MEDIASUBTYPE_MP4A, 1024 + 64},
                                           Case{"aac_latm_48k", MEDIASUBTYPE_LATM_AAC, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace AudioDecGraphTestLocal
