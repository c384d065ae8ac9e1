// A capture read over and over by the ATSC 3.0 input: each pass's end reaches the analysis, so the
// MMT assets of the real capture (one video MPU a stream, known whole only at the end of the input)
// hand their access units to the decoder's sink on every pass.

#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/playback/MediaSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace Atsc3LoopedCaptureTestLocal {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

uint64_t AsParam(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Hands the channel announcement to the analyzer; drops everything else.
class Relay : public IMessageHandler {
public:
    Atsc3InputAnalyzer* analyzer = nullptr;
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_ATSC3_READER_DATA)
            return analyzer->Post(id, 0, lParam);
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }
};

// Counts the units per elementary-stream kind and the batches of video.
class CountingSink : public DecoderGraph::IMediaSink {
public:
    void Deliver(std::vector<MediaSample> samples, DecoderGraph::MediaStreamDescription description) override
    {
        std::lock_guard lock(mutex);
        units[description.kind] += samples.size();
        if (description.kind == 12 && !samples.empty())
            ++videoBatches;
    }
    std::size_t Units(std::int32_t kind)
    {
        std::lock_guard lock(mutex);
        return units[kind];
    }
    int VideoBatches()
    {
        std::lock_guard lock(mutex);
        return videoBatches;
    }
    std::mutex mutex;
    std::map<std::int32_t, std::size_t> units;
    int videoBatches = 0;
};

TEST(Atsc3LoopedCapture, EveryPassHandsTheLastVideoMpuToTheDecoder)
{
    if (!fs::exists(kCapture))
        GTEST_SKIP() << "shared test data absent: " << kCapture;
    Atsc3::RegisterAtsc3Protocols();
    Relay relay;
    Atsc3InputAnalyzer analyzer(&relay);
    relay.analyzer = &analyzer;
    Atsc3InputReader reader(&relay, &analyzer);
    const std::u16string url = SourceUrl::MakeFile(kCapture.u16string());
    ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    // The services are known after the first tables of the first pass.
    std::size_t services = 0;
    for (int i = 0; i < 400 && services < 4; ++i) {
        std::this_thread::sleep_for(10ms);
        analyzer.Inspect([&](const Atsc3::Analyzer* a) { services = a ? a->GetServices().size() : 0; });
    }
    ASSERT_GE(services, 4u);
    // ATEME MMT 2: HEVC on packet_id 35, AAC on 36.
    CountingSink sink;
    ASSERT_EQ(analyzer.Send(WM_APP_SET_DECODER_FEED, 0, AsParam(MakeAtsc3DecodeSelection(1002, 35, 36, &sink))), 0);
    for (int i = 0; i < 500 && sink.VideoBatches() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    analyzer.Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);
    EXPECT_GE(sink.VideoBatches(), 2) << "the video MPU of each pass";
    EXPECT_GE(sink.Units(12), 28u);
    EXPECT_GT(sink.Units(14), 0u);
}

}  // namespace
}  // namespace Atsc3LoopedCaptureTestLocal
