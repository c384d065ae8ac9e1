// The Dolby decoder in the decoding graph: the FIFO filter feeds the demultiplexer an
// ffmpeg-made AC-3 stream, the demultiplexer's audio pin feeds the decoder, and what it delivers
// is compared with ffmpeg's decode of the same audio.

#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "filters/ZqDsDolbyDec/Source/ZqDsDolbyDec.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "filters/common/FilterTestManager.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/SampleGrabber.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace DolbyGraphTestLocal {

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Fixture(const std::string& name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/audiodec/" + name);
}

TEST(ZqDsDolbyDecGraph, AnAc3StreamThroughTheDemultiplexerDecodesAsFfmpegDoes)
{
    const Bytes ts = Fixture("ac3_48k.ts");
    const Bytes pcm = Fixture("ac3_48k.s32");
    ASSERT_GT(ts.size(), 5000u) << "fixture missing";
    std::vector<std::int32_t> reference(pcm.size() / 4);
    std::memcpy(reference.data(), pcm.data(), reference.size() * 4);

    FilterTest::StampManager manager;
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> fifoFilter(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
    ComPtr<IZqFifoFilter2> fifo;
    ASSERT_EQ(fifoFilter.As(&fifo), S_OK);
    ComPtr<IBaseFilter> demux(static_cast<ZqDsDemux*>(ZqDsDemux::CreateInstance(nullptr, &hr)));
    auto* dolby = static_cast<ZqDsDolbyDec*>(ZqDsDolbyDec::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> dolbyFilter(dolby);
    ComPtr<CSampleGrabber> grabber(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
    ComPtr<CFilterGraph> graph(new CFilterGraph());
    for (IBaseFilter* f : {fifoFilter.Get(), demux.Get(), dolbyFilter.Get()}) {
        ComPtr<IZqDsAvTimeStamp> stamps;
        ASSERT_EQ(ComPtr<IBaseFilter>(f).As(&stamps), S_OK);
        stamps->SetTimeStampCallbacks(&manager.callbacks);
    }
    ASSERT_EQ(fifo->SetFifoSize(1 << 20), S_OK);
    ASSERT_EQ(graph->AddFilter(fifoFilter.Get(), u"Fifo"), S_OK);
    ASSERT_EQ(graph->AddFilter(demux.Get(), u"Demux"), S_OK);
    ASSERT_EQ(graph->AddFilter(dolbyFilter.Get(), u"Dolby"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
    ComPtr<IPin> fifoOut, tsIn;
    ASSERT_EQ(fifoFilter->FindPin(u"Output", fifoOut.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(demux->FindPin(u"Ts", tsIn.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->Connect(fifoOut.Get(), tsIn.Get()), S_OK);
    ComPtr<IMpeg2Demultiplexer> mux;
    ASSERT_EQ(demux.As(&mux), S_OK);
    ComPtr<IPin> audioPin;
    const CMediaType audioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3);
    ASSERT_EQ(mux->CreateOutputPin(&audioType, u"Audio", audioPin.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMPEG2PIDMap> map;
    ASSERT_EQ(audioPin.As(&map), S_OK);
    const ULONG pids[] = {256};
    ASSERT_EQ(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
    ASSERT_EQ(graph->Connect(audioPin.Get(), dolby->GetPin(0)), S_OK);
    ASSERT_EQ(graph->Connect(dolby->GetPin(1), grabber->InputPin()), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(demux.As(&clock), S_OK);
    ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);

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
    const auto begin = std::chrono::steady_clock::now();
    const std::size_t chunk = 188 * 10;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(double(at) / double(input.size()) * 600000)));
        std::int32_t written = 0;
        ASSERT_EQ(fifo->WriteData(input.data() + at, std::int32_t(std::min(chunk, input.size() - at)), &written), S_OK);
    }
    grabber->WaitForSamples(2, 5000);
    long seen = -1;
    for (int i = 0; i < 50 && grabber->SampleCount() != seen; ++i) {
        seen = grabber->SampleCount();
        std::this_thread::sleep_for(400ms);
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    graph->SetSyncSource(nullptr);

    std::vector<GrabbedSample> audio;
    for (const GrabbedSample& s : grabber->Samples())
        if (!s.data.empty())
            audio.push_back(s);
    ASSERT_GT(audio.size(), 5u);
    // One 32 ms frame per sample, back to back on the stream time.
    std::vector<std::int32_t> decoded;
    for (std::size_t k = 0; k < audio.size(); ++k) {
        EXPECT_EQ(audio[k].data.size(), 1536u * 8u) << k;
        EXPECT_EQ(audio[k].stop - audio[k].start, 320000) << k;
        if (k > 0) {
            EXPECT_EQ(audio[k].start - audio[k - 1].start, 320000) << k;
        }
        EXPECT_EQ(audio[k].discontinuity, k == 0) << k;
        const std::size_t old = decoded.size();
        decoded.resize(old + audio[k].data.size() / 4);
        std::memcpy(decoded.data() + old, audio[k].data.data(), audio[k].data.size());
    }
    // The frames of the PES the demultiplexer could not time yet are not decoded; from the
    // first one it timed on, the sound is ffmpeg's up to the last frame, which waits for a
    // successor. The first frame after the decoder's reset lacks the overlap of the frame
    // before it, so the comparison starts with the second; and the decoder's dither of
    // unquantised coefficients runs from another seed than in a decode from the stream's start,
    // which leaves differences about 80 dB below full scale (a wrong alignment is off by the
    // full scale).
    constexpr std::size_t kFrameValues = 1536 * 2;
    constexpr std::int64_t kTolerance = 1 << 18;
    ASSERT_GT(decoded.size(), 2 * kFrameValues);
    std::size_t offset = reference.size();
    for (std::size_t k = 0; k + kFrameValues + 1024 <= reference.size() && offset == reference.size(); k += kFrameValues) {
        std::size_t i = 0;
        while (i < 1024 && std::llabs(std::int64_t(reference[k + kFrameValues + i]) - decoded[kFrameValues + i]) <= kTolerance)
            ++i;
        if (i == 1024)
            offset = k;
    }
    ASSERT_LT(offset, reference.size()) << "the decoded audio is nowhere in ffmpeg's decode";
    EXPECT_EQ(offset + decoded.size() + kFrameValues, reference.size());
    std::int64_t worst = 0;
    for (std::size_t i = kFrameValues; i < decoded.size() && offset + i < reference.size(); ++i)
        worst = std::max<std::int64_t>(worst, std::llabs(std::int64_t(decoded[i]) - reference[offset + i]));
    EXPECT_LE(worst, kTolerance);
}

}  // namespace

}  // namespace DolbyGraphTestLocal
