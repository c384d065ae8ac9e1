// Captures that qv-atsc3gen made from ffmpeg's fragmented MP4 files (tools/mmtfixtures): the
// samples the MMT analysis delivers equal ffprobe's packets of the source files, offset by the MP
// table's NTP base, and the stream descriptions equal what ffprobe reads from them.

#include "MmtCaptureSupport.h"

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace MmtGeneratedCaptureTestLocal {

using namespace Atsc3;
using Atsc3::Service;
using namespace MmtCaptureSupport;
namespace fs = std::filesystem;

namespace {

// Plays each generated capture through MmtRun and compares the outcome with ffprobe's reading of
// the MP4 files behind it. One test collects the delivered samples in a sink and compares their
// times, the other reads the services and stream descriptions left in the run. Both hold the MMT
// registration for as long as datagrams are handed in, and call Finish before the final
// comparison. Times are in 100-ns units on both sides, with kBase taken off the delivered ones.
const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt";
// The generator's default NTP base: 3,900,000,000 s with fraction 0.
constexpr std::int64_t kBase = 39'000'000'000'000'000;

// Gives the command's standard output only, and an empty string if the pipe can't be opened. The
// exit status is ignored, so callers notice a failure by the missing output.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

struct Times {
    std::int64_t dts = 0;
    std::int64_t pts = 0;
};

// ffprobe's packets of a file, in 100-ns units.
std::vector<Times> ProbePackets(const fs::path& file)
{
    // With p=0 the section name is left out, so a line holds just the two times.
    std::istringstream lines(RunCommand("ffprobe -v error -show_entries packet=dts_time,pts_time -of csv=p=0 '" +
                                        file.string() + "'"));
    std::vector<Times> out;
    std::string line;
    while (std::getline(lines, line)) {
        // For "0.040000,0.020000" the part after the comma gives dts 200000 and the part before it
        // pts 400000. llround keeps a product that lands just below a whole number from being cut
        // down by one.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        // The order of the two columns follows the entries as ffprobe knows them: pts, then dts.
        out.push_back({std::llround(std::atof(line.substr(comma + 1).c_str()) * 1e7),
                       std::llround(std::atof(line.substr(0, comma).c_str()) * 1e7)});
    }
    return out;
}

// Sorts the delivered samples by stream kind and keeps their order of arrival, which ExpectTimes
// relies on when it compares index by index.
class CollectingSink : public DecoderGraph::IMediaSink {
public:
    void Deliver(std::vector<DecoderGraph::MediaSample> samples, DecoderGraph::MediaStreamDescription d) override
    {
        for (auto& s : samples) {
            // Guards the dereferences below. A failure leaves only this call, and the lost samples
            // then also show as a wrong count in ExpectTimes.
            ASSERT_TRUE(s.m_timeStamp);
            EXPECT_EQ(s.m_timeStamp->dts, s.m_decodeTime);
            EXPECT_EQ(s.m_timeStamp->reason, AvTimeStamp::MmtStreamAnalyser);
            received[d.kind].push_back({s.m_decodeTime, s.m_presentationTime});
        }
    }
    std::map<std::int32_t, std::vector<Times>> received;  // by stream kind
};

struct Probe {
    std::string codec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    double frameRate = 0;
};

// Reads by key and not by position, so the order in which ffprobe prints the fields doesn't
// matter. Fields that a stream lacks, such as the width of audio, stay 0.
Probe ProbeStream(const fs::path& file)
{
    std::istringstream in(RunCommand("ffprobe -v error -show_entries "
                                     "stream=codec_name,width,height,avg_frame_rate,sample_rate,channels -of "
                                     "default=nw=1 '" + file.string() + "'"));
    Probe p;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "width") p.width = std::atoi(value.c_str());
        if (key == "height") p.height = std::atoi(value.c_str());
        if (key == "sample_rate") p.sampleRate = std::atoi(value.c_str());
        if (key == "channels") p.channels = std::atoi(value.c_str());
        // "0/0" means that no rate is known and would divide to NaN; it leaves frameRate at 0. A
        // value such as "25/1" gives 25.
        if (key == "avg_frame_rate" && value.find('/') != std::string::npos && value != "0/0")
            p.frameRate = std::atof(value.c_str()) / std::atof(value.substr(value.find('/') + 1).c_str());
    }
    return p;
}

struct Case {
    const char* capture;
    const char* video;
    std::int32_t videoKind;
};

class MmtGeneratedCapture : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (std::system("ffprobe -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ffprobe is not installed";
    }
};

// kBase lies between 2^55 and 2^56, where neighbouring doubles are 8 units apart, so a time that
// went through a double can't be exact. The subtraction is done in 64-bit integers before the
// conversion, so the comparison adds no error of that size. The tolerance of 20 units is 2
// microseconds.
void ExpectTimes(const std::vector<Times>& got, const std::vector<Times>& source)
{
    ASSERT_EQ(got.size(), source.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // T comes from the NTP time in double precision: within a few 100-ns units of exact.
        EXPECT_NEAR(double(got[i].dts - kBase), double(source[i].dts), 20.0);
        EXPECT_NEAR(double(got[i].pts - kBase), double(source[i].pts), 20.0);
    }
}

TEST_P(MmtGeneratedCapture, SamplesEqualTheSourcePacketsOffsetByTheNtpBase)
{
    const Case c = GetParam();
    // Declared before the run, so it is destroyed after the analyzers that were given its address.
    CollectingSink sink;
    MmtRun run;
    run.sink = &sink;
    const ScopedProtocolAnalysis mmt(2, &GetMmtProtocolAnalysis());
    // The arrival times only need to rise. The expected sample times come from kBase and the
    // source file and don't depend on them.
    std::int64_t time = 1'000'000'000;
    for (const Bytes& datagram : ReadCaptureDatagrams(kFixtures / c.capture))
        run.HandleDatagram(datagram, time += 100'000);
    ASSERT_EQ(run.analyzers.size(), 1u);
    // An entry comes into being only when a datagram is dropped, so on a good run the map is empty
    // and the loop does nothing.
    for (const auto& [id, count] : run.dropped)
        EXPECT_EQ(count, 0u);

    // Live, the last MPU of each asset waits for a later one; the end of the input releases it.
    const std::vector<Times> video = ProbePackets(kFixtures / c.video);
    const std::vector<Times> audio = ProbePackets(kFixtures / "aac.mp4");
    ASSERT_FALSE(video.empty());
    EXPECT_LT(sink.received[c.videoKind].size(), video.size());
    // Looking up a kind that never arrived creates an empty list, which would satisfy the check
    // above; this one requires that samples really came before the flush.
    EXPECT_GT(sink.received[c.videoKind].size(), 0u);
    run.Finish(time);

    {
        SCOPED_TRACE("video");
        ExpectTimes(sink.received[c.videoKind], video);
    }
    {
        SCOPED_TRACE("audio");
        // 14 is the stream kind of the AAC audio.
        ExpectTimes(sink.received[14], audio);
    }
}

TEST_P(MmtGeneratedCapture, DescriptionsMatchFfprobe)
{
    const Case c = GetParam();
    MmtRun run;
    const ScopedProtocolAnalysis mmt(2, &GetMmtProtocolAnalysis());
    std::int64_t time = 1'000'000'000;
    for (const Bytes& datagram : ReadCaptureDatagrams(kFixtures / c.capture))
        run.HandleDatagram(datagram, time += 100'000);
    // Flushes and rebuilds, so that the service and the descriptions read below reflect the whole
    // capture.
    run.Finish(time);
    ASSERT_EQ(run.services.size(), 1u);
    const Service& service = run.services.begin()->second;
    EXPECT_EQ(service.sltServiceId, 5002);
    ASSERT_EQ(service.streams.size(), 2u);
    const StreamKey videoKey{service.serviceId, 35}, audioKey{service.serviceId, 36};
    // Stops here if a stream is missing, because at() below would throw.
    ASSERT_TRUE(service.streams.count(videoKey) && service.streams.count(audioKey));
    EXPECT_EQ(service.streams.at(videoKey).streamClass, kStreamClassVideo);
    EXPECT_EQ(service.streams.at(audioKey).streamClass, kStreamClassAudio);

    const Probe v = ProbeStream(kFixtures / c.video);
    const auto video = StreamDatabase::FindInfo(run.streams.videoInfos, videoKey);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, static_cast<std::uint32_t>(c.videoKind));
    EXPECT_EQ(video->width, v.width);
    EXPECT_EQ(video->height, v.height);
    EXPECT_NEAR(video->frameRate, v.frameRate, 0.01);

    const Probe a = ProbeStream(kFixtures / "aac.mp4");
    EXPECT_EQ(a.codec, "aac");
    const auto audio = run.streams.FindAudioInfo(audioKey);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, static_cast<std::uint32_t>(a.sampleRate));
    // The analysis stores a mode and ffprobe a number of channels, so the mode is converted first.
    EXPECT_EQ(AudioModeChannelCount(audio->audioMode), static_cast<std::uint32_t>(a.channels));
}

// The last argument names the cases by codec, giving names that end in /Hevc and /H264Gzip instead
// of a bare index.
INSTANTIATE_TEST_SUITE_P(Mmt, MmtGeneratedCapture,
                         ::testing::Values(Case{"mmt-hevc-aac.pcap", "hevc.mp4", 12},
                                           Case{"mmt-h264-aac-gzip.pcap", "h264.mp4", 10}),
                         [](const auto& info) { return std::string(info.param.videoKind == 12 ? "Hevc" : "H264Gzip"); });

}  // namespace
}  // namespace MmtGeneratedCaptureTestLocal
