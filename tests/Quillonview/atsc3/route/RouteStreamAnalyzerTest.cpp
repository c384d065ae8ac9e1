// The ROUTE stream analyzer on one channel: which object is the initialisation segment, media
// segments walked with the latest one, the processors each stream kind gets, record updates, and
// ES information without a sink.

#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/LctPacketBuilder.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace RouteStreamAnalyzerTestLocal {
namespace {

using namespace Atsc3;
using Atsc3::Service;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kAvc = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/route/avc";

Bytes ReadBytes(const fs::path& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

StreamInfo Stream(std::uint32_t kind, std::uint32_t streamClass)
{
    StreamInfo s;
    s.key.streamId = 1;
    s.streamClass = streamClass;
    s.codec = StreamCodec{0x61766331, kind, u"64000b"};
    return s;
}

void Send(RouteStreamAnalyzer& analyzer, std::uint32_t toi, const Bytes& object)
{
    for (std::size_t offset = 0; offset < object.size(); offset += 1200) {
        const std::size_t n = std::min<std::size_t>(1200, object.size() - offset);
        const Bytes lct = RouteTest::MakeLctPacket(
            1, toi, static_cast<std::uint32_t>(offset),
            Bytes(object.begin() + static_cast<std::ptrdiff_t>(offset), object.begin() + static_cast<std::ptrdiff_t>(offset + n)),
            offset + n == object.size());
        analyzer.HandlePacket(lct.data(), lct.size(), 1000);
    }
}

TEST(RouteStreamAnalyzer, TheInitialisationToiIsKeptAndMediaSegmentsAreWalkedWithIt)
{
    RouteStreamAnalyzer analyzer(Service{}, Stream(10, kStreamClassVideo), 7);
    const Bytes init = ReadBytes(kAvc / "init-stream0.m4s");
    const Bytes segment = ReadBytes(kAvc / "chunk-stream0-00001.m4s");
    // A media segment before any initialisation segment is walked alone and yields nothing.
    Send(analyzer, 3, segment);
    EXPECT_EQ(analyzer.GetCounters().samples, 0u);
    EXPECT_FALSE(analyzer.GetVideoInfo());
    Send(analyzer, 7, init);
    EXPECT_EQ(analyzer.InitSegment(), init);
    EXPECT_EQ(analyzer.GetCounters().initSegments, 1u);
    Send(analyzer, 4, segment);
    EXPECT_EQ(analyzer.GetCounters().samples, 30u);  // one second at 30000/1001
    const auto video = analyzer.GetVideoInfo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 90);
    // The same description again keeps the same object.
    Send(analyzer, 5, ReadBytes(kAvc / "chunk-stream0-00002.m4s"));
    EXPECT_EQ(analyzer.GetVideoInfo(), video);
    // Another initialisation segment replaces the first (here: the audio one, so no more video).
    Send(analyzer, 7, ReadBytes(kAvc / "init-stream1.m4s"));
    EXPECT_EQ(analyzer.InitSegment(), ReadBytes(kAvc / "init-stream1.m4s"));
}

TEST(RouteStreamAnalyzer, InitialisationToiZeroIsNoSpecialCase)
{
    RouteStreamAnalyzer analyzer(Service{}, Stream(14, kStreamClassAudio), 0);
    Send(analyzer, 0, ReadBytes(kAvc / "init-stream1.m4s"));
    Send(analyzer, 2, ReadBytes(kAvc / "chunk-stream1-00001.m4s"));
    const auto audio = analyzer.GetAudioInfo();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 48000u);
    EXPECT_FALSE(analyzer.GetRawMhasInfo());
}

TEST(RouteStreamAnalyzer, KindsWithoutExtractorStillReassemble)
{
    // MPEG audio: no extractor, an audio parser; segments are walked and dropped.
    RouteStreamAnalyzer mpa(Service{}, Stream(2, kStreamClassAudio), 1);
    Send(mpa, 1, ReadBytes(kAvc / "init-stream1.m4s"));
    Send(mpa, 2, ReadBytes(kAvc / "chunk-stream1-00001.m4s"));
    EXPECT_EQ(mpa.GetCounters().initSegments, 1u);
    EXPECT_EQ(mpa.GetCounters().mediaSegments, 1u);
    EXPECT_EQ(mpa.GetCounters().samples, 0u);
    // MPEG-H keeps raw MHAS information and hands out a copy each time.
    RouteStreamAnalyzer mpegh(Service{}, Stream(3, kStreamClassAudio), 1);
    const auto first = mpegh.GetRawMhasInfo();
    const auto second = mpegh.GetRawMhasInfo();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Without a codec there is nothing to extract.
    StreamInfo none;
    RouteStreamAnalyzer bare(Service{}, none, 1);
    Send(bare, 1, ReadBytes(kAvc / "init-stream0.m4s"));
    Send(bare, 2, ReadBytes(kAvc / "chunk-stream0-00001.m4s"));
    EXPECT_EQ(bare.GetCounters().samples, 0u);
    EXPECT_FALSE(bare.GetVideoInfo());
}

TEST(RouteStreamAnalyzer, UpdatesReplaceTheRecordOnlyWhenItsCodecChanged)
{
    RouteStreamAnalyzer analyzer(Service{}, Stream(14, kStreamClassAudio), 1);
    StreamInfo fourCcOnly = Stream(14, kStreamClassAudio);
    fourCcOnly.codec->fourCc = 0x6D703461;
    fourCcOnly.bandwidth = 5;
    analyzer.UpdateStream(fourCcOnly);
    EXPECT_FALSE(analyzer.GetStream().bandwidth);  // kept as it was
    // Audio to video: the next segments are read as AVC.
    analyzer.UpdateStream(Stream(10, kStreamClassVideo));
    EXPECT_EQ(analyzer.GetStream().codec->streamKind, 10u);
    Send(analyzer, 1, ReadBytes(kAvc / "init-stream0.m4s"));
    Send(analyzer, 2, ReadBytes(kAvc / "chunk-stream0-00001.m4s"));
    EXPECT_TRUE(analyzer.GetVideoInfo());
    EXPECT_EQ(analyzer.GetCounters().samples, 30u);
}

}  // namespace
}  // namespace RouteStreamAnalyzerTestLocal
