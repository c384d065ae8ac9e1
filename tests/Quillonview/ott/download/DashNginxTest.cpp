// The DASH downloader against nginx serving ffmpeg's DASH output: what it delivers equals what
// ffmpeg and ffprobe read from the same URLs.

#include "Quillonview/ott/download/DashDownloader.h"
#include "DashContent.h"
#include "NginxServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace DashNginxTestLocal {

namespace {

using namespace Ott;
using namespace QvTest;
using namespace std::chrono_literals;

class DashNginxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kNginx) || !OttTest::HasProgram("ffmpeg") || !OttTest::HasProgram("python3"))
            GTEST_SKIP() << "nginx, ffmpeg or python3 is missing (scripts/deps installs them)";
        ::setenv("no_proxy", "*", 1);
        for (int attempt = 0; attempt < 3 && !(m_server && m_server->Running()); ++attempt)
            m_server = std::make_unique<NginxServer>();
        ASSERT_TRUE(m_server->Running());
    }

    OttManifest Fetch(const std::string& path)
    {
        std::int32_t status = 0;
        const std::u16string url = Wide(m_server->Url(path));
        const std::u16string text = HttpGetText(url, status);
        EXPECT_EQ(status, 200) << path;
        OttManifest manifest = ParseOttManifest(text, url);
        EXPECT_EQ(manifest.m_kind, kManifestDash);
        return manifest;
    }

    // Runs a downloader over the manifest at `path` until it has requested everything and its
    // transfers are done.
    void Download(const std::string& path, const std::u16string& video, const std::u16string& audio, DashRun& run)
    {
        DashDownloader downloader;
        run.Bind(downloader);
        downloader.SetManifest(Fetch(path));
        downloader.SelectRepresentations(video, audio);
        downloader.Start("OttEngineDownloader");
        EXPECT_TRUE(WaitUntilDone(downloader, std::chrono::seconds(15)));
        downloader.Stop();
    }

    std::unique_ptr<NginxServer> m_server;
};

TEST_F(DashNginxTest, TimelinePresentationEqualsFfmpegsReading)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod"));
    DashRun run;
    Download("/vod/manifest.mpd", u"0", u"1", run);
    const std::string url = m_server->Url("/vod/manifest.mpd");

    EXPECT_EQ(static_cast<long long>(run.video.size()), CountPackets(url, "v:0"));
    EXPECT_EQ(static_cast<long long>(run.audio.size()), CountPackets(url, "a:0"));
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 4);
    EXPECT_EQ(run.Outcome(2, SegmentOutcome::Delivered), 5);
    EXPECT_EQ(run.manifests, 1);

    // The video units decode to the source's pictures; the audio units are ffmpeg's ADTS copy.
    OttTest::TempFolder out("units");
    OttTest::WriteFile(out.Path() / "video.es", DashRun::Bytes(run.video));
    const std::vector<std::string> ours = FrameMd5s("-f h264 -i '" + (out.Path() / "video.es").string() + "'");
    const std::vector<std::string> source = FrameMd5s("-i '" + url + "' -map 0:v:0");
    ASSERT_EQ(source.size(), 100u);
    EXPECT_EQ(ours, source);
    const std::string adts = OttTest::Capture("ffmpeg -hide_banner -loglevel error -i '" + url +
                                              "' -map 0:a:0 -c copy -f adts -");
    ASSERT_FALSE(adts.empty());
    EXPECT_TRUE(DashRun::Bytes(run.audio) == adts);

    // Decode times rise by one unit duration at a time.
    for (std::size_t i = 1; i < run.video.size(); ++i)
        ASSERT_EQ(run.video[i].m_decodeTime, run.video[i - 1].m_decodeTime + 400000) << i;
    EXPECT_EQ(run.video.front().m_decodeTime, 0);
    // Every unit carries its record with the unit's times.
    EXPECT_EQ(run.video[7].m_timeStamp->dts, run.video[7].m_decodeTime);
}

TEST_F(DashNginxTest, FixedDurationTemplateLeavesOutTheLastPartialSegment)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "fixed", "-use_timeline 0"));
    const std::string mpd = OttTest::ReadFile(m_server->Root() / "fixed" / "manifest.mpd");
    ASSERT_EQ(mpd.find("SegmentTimeline"), std::string::npos);
    DashRun run;
    Download("/fixed/manifest.mpd", u"0", u"1", run);
    EXPECT_EQ(m_server->AccessLog().find("chunk-stream1-00005"), std::string::npos);
    const std::string url = m_server->Url("/fixed/manifest.mpd");

    // Audio runs a little past four seconds: its fifth, partial segment is not requested.
    const std::filesystem::path dir = m_server->Root() / "fixed";
    OttTest::WriteFile(dir / "last.mp4", OttTest::ReadFile(dir / "init-stream1.m4s") +
                                             OttTest::ReadFile(dir / "chunk-stream1-00005.m4s"));
    const long long lastPartial = CountPackets((dir / "last.mp4").string(), "a:0");
    ASSERT_GT(lastPartial, 0);
    EXPECT_EQ(static_cast<long long>(run.video.size()), CountPackets(url, "v:0"));
    EXPECT_EQ(static_cast<long long>(run.audio.size()), CountPackets(url, "a:0") - lastPartial);
    EXPECT_EQ(run.Outcome(2, SegmentOutcome::Delivered), 4);
}

TEST_F(DashNginxTest, SegmentBaseRangesAreTheFilesFragments)
{
    const std::filesystem::path file = m_server->Root() / "sidx" / "video.mp4";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(MakeSidxFile(file));
    // The boxes as Python reads them: the initialization is ftyp + moov, the index the sidx.
    const BoxMap boxes = ReadBoxes(file);
    ASSERT_EQ(boxes.at("moof").size(), 4u);
    const std::string mpd = SidxManifest(boxes, "video.mp4");
    ASSERT_FALSE(mpd.empty());
    OttTest::WriteFile(file.parent_path() / "manifest.mpd", mpd);

    DashRun run;
    Download("/sidx/manifest.mpd", u"v", u"", run);
    EXPECT_EQ(static_cast<long long>(run.video.size()), CountPackets(file.string(), "v:0"));
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 4);

    // Each media request is one fragment (moof + mdat) by range, answered 206.
    const std::string log = m_server->AccessLog();
    const auto& moofs = boxes.at("moof");
    for (std::size_t i = 0; i < moofs.size(); ++i) {
        const long long first = moofs[i].first;
        const long long last = (i + 1 < moofs.size() ? moofs[i + 1].first : boxes.at("mdat").back().first +
                                                                                 boxes.at("mdat").back().second) - 1;
        const std::string line = "GET /sidx/video.mp4 HTTP/1.1 \"bytes=" + std::to_string(first) + "-" +
                                 std::to_string(last) + "\" \"GetFile\" 206";
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(DashNginxTest, AServerThatIgnoresRangesStillGivesEachFragmentOnce)
{
    // Below /norange/ every request is answered 200 with the whole file: the initialization and
    // each fragment are cut out of it, as the index is.
    const std::filesystem::path file = m_server->Root() / "norange" / "video.mp4";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(MakeSidxFile(file));
    const std::string mpd = SidxManifest(ReadBoxes(file), "video.mp4");
    ASSERT_FALSE(mpd.empty());
    OttTest::WriteFile(file.parent_path() / "manifest.mpd", mpd);

    DashRun run;
    Download("/norange/manifest.mpd", u"v", u"", run);
    const std::string log = m_server->AccessLog();
    EXPECT_NE(log.find("GET /norange/video.mp4 HTTP/1.1 \"bytes="), std::string::npos) << log;
    EXPECT_EQ(log.find(" 206\n"), std::string::npos) << "the server answered no range\n" << log;
    const long long frames = CountPackets(file.string(), "v:0");
    ASSERT_EQ(frames, 100);
    EXPECT_EQ(static_cast<long long>(run.video.size()), frames);
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 4);
    // The units are the file's pictures, in order, once each.
    OttTest::TempFolder out("units");
    OttTest::WriteFile(out.Path() / "video.es", DashRun::Bytes(run.video));
    EXPECT_EQ(FrameMd5s("-f h264 -i '" + (out.Path() / "video.es").string() + "'"),
              FrameMd5s("-i '" + file.string() + "' -map 0:v:0"));
}

TEST_F(DashNginxTest, AMissingSegmentFailsAloneAndACorruptInitSegmentFailsTheWalks)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "gap"));
    std::filesystem::remove(m_server->Root() / "gap" / "chunk-stream0-00002.m4s");
    // The audio initialization segment answers 200 with bytes that are no boxes.
    OttTest::WriteFile(m_server->Root() / "gap" / "init-stream1.m4s", std::string(600, '\x55'));
    DashRun run;
    Download("/gap/manifest.mpd", u"0", u"1", run);
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Failed), 1);
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 3) << "the segments after the gap still arrive";
    EXPECT_EQ(run.video.size(), 75u);
    EXPECT_EQ(run.Outcome(2, SegmentOutcome::Invalid), 5);
    EXPECT_TRUE(run.audio.empty());
    ASSERT_EQ(run.failedUrls.size(), 6u);
}

}  // namespace

}  // namespace DashNginxTestLocal
