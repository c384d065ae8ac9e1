// The DASH downloader over a fake client and a clock of the test's own: pacing against elapsed
// time, live refreshes, initialization segments, and a Representation changed while running.

#include "Quillonview/ott/download/DashDownloader.h"
#include "DashContent.h"
#include "MarkLog.h"
#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/mp4/Mp4Writer.h"
#include "Quillonview/ott/download/SegmentBaseGenerator.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace DashDownloaderTestLocal {

namespace {

using namespace Ott;
using namespace QvTest;
using namespace std::chrono_literals;

const std::u16string kRoot = u"http://media.test/p/";
constexpr std::int64_t kSecond = 10000000;  // 100 ns units
constexpr std::int64_t kEpoch = 1800000000LL * kSecond;

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// Serves the manifest from a text the test changes, other paths from files of a folder (through
// aliases), and answers chosen paths with an error status a given number of times.
class FakeServer : public IHttpClient {
public:
    HttpResponse Get(std::u16string_view url, std::u16string_view, const HttpCancel* cancel) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::string path = Narrow(url.substr(kRoot.size()));
        m_requests.push_back(path);
        HttpResponse r;
        if (!m_stall.empty() && path.find(m_stall) != std::string::npos) {
            lock.unlock();
            while (!(cancel && cancel->IsCancelled()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            r.error = HttpError::Cancelled;
            return r;
        }
        r.error = HttpError::None;
        if (auto it = m_failures.find(path); it != m_failures.end() && it->second.second > 0) {
            --it->second.second;
            r.status = it->second.first;
            r.body.assign({'e', 'r', 'r'});
            return r;
        }
        if (auto blob = m_blobs.find(path); blob != m_blobs.end()) {
            r.status = 200;
            r.body.assign(blob->second.begin(), blob->second.end());
            return r;
        }
        if (path == "manifest.mpd") {
            r.status = 200;
            r.body.assign(m_manifest.begin(), m_manifest.end());
            return r;
        }
        const auto alias = m_aliases.find(path);
        const std::filesystem::path file = m_dir / (alias == m_aliases.end() ? path : alias->second);
        if (!std::filesystem::exists(file)) {
            r.status = 404;
            return r;
        }
        const std::string bytes = OttTest::ReadFile(file);
        r.status = 200;
        r.body.assign(bytes.begin(), bytes.end());
        return r;
    }

    void SetManifest(std::string text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manifest = std::move(text);
    }
    void Fail(const std::string& path, int status, int times)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures[path] = {status, times};
    }
    int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                              [&](const std::string& p) { return p.find(part) != std::string::npos; }));
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    std::filesystem::path m_dir;
    std::map<std::string, std::string> m_aliases;
    std::map<std::string, std::vector<std::uint8_t>> m_blobs;  // set before use
    std::string m_stall;  // set before use: paths holding it never answer until cancelled

private:
    std::mutex m_mutex;
    std::string m_manifest;
    std::map<std::string, std::pair<int, int>> m_failures;
    std::vector<std::string> m_requests;
};

OttManifest Manifest(const std::string& text)
{
    const std::u16string wide(text.begin(), text.end());
    OttManifest manifest = ParseOttManifest(wide, kRoot + u"manifest.mpd");
    EXPECT_EQ(manifest.m_kind, kManifestDash) << text;
    return manifest;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A static presentation of ten one-second segments of one Representation "v".
std::string StaticMpd(const std::string& minBufferTime)
{
    return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT10S\"" +
           (minBufferTime.empty() ? std::string() : " minBufferTime=\"" + minBufferTime + "\"") +
           "><Period><AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.64000b\"><Representation id=\"v\">"
           "<SegmentTemplate timescale=\"1000\" duration=\"1000\" media=\"seg-$Number$.m4s\" "
           "initialization=\"init.m4s\"/></Representation></AdaptationSet></Period></MPD>";
}

struct PacingCase {
    const char* name;
    std::string minBufferTime;
    std::int64_t advance;  // 100 ns after the start
    std::uint32_t requested;
    bool ended;
};

TEST(DashDownloaderTest, StaticRequestsFollowElapsedTimePlusTheLead)
{
    // The segments do not walk, so the pacing origin stays at the start. A segment is asked for
    // while what was asked for is no more than elapsed time plus the lead: one segment past it.
    const PacingCase cases[] = {
        {"two seconds of buffer give the five-second lead", "PT2S", 0, 6, false},
        {"no minBufferTime", "", 0, 6, false},
        {"a longer buffer is the lead", "PT7S", 0, 8, false},
        {"two seconds later", "PT2S", 2 * kSecond, 8, false},
        {"fractions of a second count", "PT2S", 2 * kSecond + kSecond / 2, 8, false},
        {"everything requested ends the run", "PT2S", 30 * kSecond, 10, true},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        std::atomic<std::int64_t> now{kEpoch};
        DashDownloader downloader({}, &server, [&] { return now.load(); });
        downloader.SetManifest(Manifest(StaticMpd(c.minBufferTime)));
        server.SetManifest(StaticMpd(c.minBufferTime));
        downloader.SelectRepresentations(u"v", u"");
        downloader.Start("OttEngineDownloader");
        ASSERT_TRUE(WaitFor([&] { return downloader.RequestedSegments(1) >= 6; }));
        now += c.advance;
        EXPECT_TRUE(WaitFor([&] {
            return downloader.RequestedSegments(1) >= c.requested && downloader.HasRunEnded() == c.ended;
        }));
        std::this_thread::sleep_for(60ms);  // a dozen passes of the loop: nothing more is due
        EXPECT_EQ(downloader.RequestedSegments(1), c.requested);
        EXPECT_EQ(downloader.HasRunEnded(), c.ended);
        EXPECT_TRUE(WaitFor([&] { return downloader.OutstandingTransfers() == 0; }));
        EXPECT_EQ(server.Count("seg-"), static_cast<int>(c.requested));
        downloader.Stop();
    }
}

// A dynamic presentation of `count` one-second segments listed by a timeline from its
// availability start.
std::string DynamicMpd(const std::string& updatePeriod, int count)
{
    return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" availabilityStartTime=\"2027-01-15T08:00:00Z\"" +
           (updatePeriod.empty() ? std::string() : " minimumUpdatePeriod=\"" + updatePeriod + "\"") +
           "><Period start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.64000b\"><Representation id=\"v\">"
           "<SegmentTemplate timescale=\"1000\" media=\"seg-$Number$.m4s\" initialization=\"init.m4s\"><SegmentTimeline>"
           "<S t=\"0\" d=\"1000\" r=\"" +
           std::to_string(count - 1) + "\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
}

// 2027-01-15T08:00:00Z in 100 ns units since 1970.
constexpr std::int64_t kLiveEpoch = 1800000000LL * kSecond;

struct RefreshCase {
    const char* name;
    std::string updatePeriod;
    int failStatus;  // the MPD's answer after the first fetch (0: it keeps answering)
    int minFetches;
    int maxFetches;
};

TEST(DashDownloaderTest, LiveMpdIsFetchedAtMostOncePerUpdatePeriodAndAFailedFetchKeepsIt)
{
    ASSERT_EQ(ParseIsoDateTime(u"2027-01-15T08:00:00Z"), kLiveEpoch);
    // Six seconds of the test's clock, a tenth of a second at a time: the first fetch at 0 and one
    // per period after the previous one (a loaded machine may see a step late and fetch less).
    const RefreshCase cases[] = {
        {"no update period: once a second", "", 0, 4, 7},
        {"three seconds", "PT3S", 0, 2, 3},
        {"below a second counts as one", "PT0.2S", 0, 4, 7},
        {"after a failed fetch (at 3 s), once a second", "PT3S", 500, 4, 6},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        // The presentation began 100 s ago; the timeline lists all its segments.
        std::atomic<std::int64_t> now{kLiveEpoch + 100 * kSecond};
        const std::string mpd = DynamicMpd(c.updatePeriod, 100);
        server.SetManifest(mpd);
        DashDownloader downloader({}, &server, [&] { return now.load(); });
        std::atomic<int> updates{0};
        downloader.m_manifestCallback = [&](OttManifest, OttManifest) { ++updates; };
        downloader.SetManifest(Manifest(mpd));
        downloader.SelectRepresentations(u"v", u"");
        downloader.Start("OttEngineDownloader");
        ASSERT_TRUE(WaitFor([&] { return updates.load() == 1; }));
        // The first requests reach the server before the clock moves on (a newer request would
        // discard those still queued).
        ASSERT_TRUE(WaitFor([&] { return server.Count("seg-") == 6; }));
        if (c.failStatus)
            server.Fail("manifest.mpd", c.failStatus, 1000);
        for (int step = 0; step < 60; ++step) {
            now += kSecond / 10;
            std::this_thread::sleep_for(8ms);
        }
        // The last one due (at 103.5 s) is asked for by then, however late the thread saw the clock.
        EXPECT_TRUE(WaitFor([&] { return server.Count("seg-99.m4s") == 1; }));
        const int fetches = static_cast<int>(downloader.ManifestFetches());
        EXPECT_GE(fetches, c.minFetches);
        EXPECT_LE(fetches, c.maxFetches);
        EXPECT_FALSE(downloader.HasRunEnded()) << "the previous MPD stays in use";
        // Two leads back (the segments from 90 s to 95 s, numbers 91 to 96) first, then one a second
        // as the clock goes, up to the timeline's newest entry, complete at 100 s.
        EXPECT_TRUE(WaitFor([&] { return server.Count("seg-100.m4s") == 1; }));
        EXPECT_EQ(server.Count("seg-90.m4s"), 0);
        EXPECT_EQ(server.Count("seg-91.m4s"), 1);
        EXPECT_EQ(server.Count("seg-99.m4s"), 1);
        EXPECT_EQ(server.Count("seg-100.m4s"), 1);
        EXPECT_EQ(server.Count("seg-"), 10);
        if (c.failStatus) {
            EXPECT_EQ(updates.load(), 1) << "a failed fetch reports no manifest";
        }
        downloader.Stop();
    }
}

// A live track whose transfers never end: each newer segment, asked for a little less than a
// segment's time after the one before (as the refreshes pace a live track), cancels the transfer
// that still runs and drops what waits behind it.
TEST(DashDownloaderTest, ANewerLiveSegmentReplacesAStalledTransfer)
{
    const std::string mpd =
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" availabilityStartTime=\"2027-01-15T08:00:00Z\" "
        "minimumUpdatePeriod=\"PT60S\"><Period start=\"PT0S\" duration=\"PT1000S\"><AdaptationSet mimeType=\"video/mp4\" "
        "codecs=\"avc1.64000b\"><Representation id=\"v\"><SegmentTemplate timescale=\"1000\" duration=\"1000\" "
        "startNumber=\"1\" media=\"seg-$Number$.m4s\" initialization=\"init.m4s\"/></Representation></AdaptationSet>"
        "</Period></MPD>";
    FakeServer server;
    server.m_stall = "seg-";
    server.SetManifest(mpd);
    std::atomic<std::int64_t> now{kLiveEpoch + 20 * kSecond};
    DashRun run;
    DashDownloader downloader({}, &server, [&] { return now.load(); });
    run.Bind(downloader);
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"v", u"");
    downloader.Start("OttEngineDownloader");
    // The first requests fill the lead; the first of them transfers.
    ASSERT_TRUE(WaitFor([&] { return downloader.RequestedSegments(1) == 6 && server.Count("seg-") == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(server.Count("seg-"), 1) << "the queued segments wait for the one that transfers";
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Cancelled), 0);
    // Six seconds are asked for: the next is due once more than a second went by; those after
    // come a little less than a second apart.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        now += step == 1 ? kSecond * 11 / 10 : kSecond * 98 / 100;
        ASSERT_TRUE(WaitFor([&] { return server.Count("seg-") == 1 + step; })) << "the newer segment is transferred next";
        EXPECT_TRUE(WaitFor([&] { return run.Outcome(1, SegmentOutcome::Cancelled) == step; }));
    }
    EXPECT_EQ(downloader.RequestedSegments(1), 11u);
    EXPECT_EQ(server.Requests().size(), 8u) << "the five queued behind the first are dropped unasked";
    EXPECT_EQ(server.Count("seg-"), 6);
    EXPECT_EQ(server.Count("seg-20.m4s"), 1) << "the newest segment";
    downloader.Stop();
}

struct LiveStartCase {
    const char* name;
    std::string period;      // attributes of the Period
    std::string addressing;  // the SegmentTemplate
    std::int64_t now;        // seconds after the availability start
    std::vector<std::string> requested;
    std::vector<std::string> notRequested;
};

TEST(DashDownloaderTest, LiveMpdsOfKnownPeriodLengthStart)
{
    const LiveStartCase cases[] = {
        {"a timeline of one entry", "start=\"PT0S\" duration=\"PT10S\"",
         "<SegmentTemplate timescale=\"1000\" media=\"seg-$Time$.m4s\" initialization=\"init.m4s\">"
         "<SegmentTimeline><S t=\"0\" d=\"4000\"/></SegmentTimeline></SegmentTemplate>",
         5, {"seg-0.m4s"}, {}},
        // Two leads back from 13 s (3 s to 8 s: numbers 2 to 5); the clock stands, so no more.
        {"a fixed duration in a Period of known length", "start=\"PT0S\" duration=\"PT20S\"",
         "<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" media=\"seg-$Number$.m4s\" "
         "initialization=\"init.m4s\"/>",
         13, {"seg-2.m4s", "seg-3.m4s", "seg-4.m4s", "seg-5.m4s"}, {"seg-1.m4s", "seg-6.m4s"}},
    };
    for (const LiveStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mpd =
            "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" availabilityStartTime=\"2027-01-15T08:00:00Z\" "
            "minimumUpdatePeriod=\"PT60S\"><Period " +
            c.period + "><AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.64000b\"><Representation id=\"v\">" +
            c.addressing + "</Representation></AdaptationSet></Period></MPD>";
        FakeServer server;
        server.SetManifest(mpd);
        std::atomic<std::int64_t> now{kLiveEpoch + c.now * kSecond};
        DashDownloader downloader({}, &server, [&] { return now.load(); });
        downloader.SetManifest(Manifest(mpd));
        downloader.SelectRepresentations(u"v", u"");
        downloader.Start("OttEngineDownloader");
        EXPECT_TRUE(WaitFor([&] { return server.Count("seg-") >= static_cast<int>(c.requested.size()); }));
        std::this_thread::sleep_for(50ms);  // ten passes of the loop: nothing more is due
        for (const std::string& name : c.requested)
            EXPECT_EQ(server.Count(name), 1) << name;
        for (const std::string& name : c.notRequested)
            EXPECT_EQ(server.Count(name), 0) << name;
        EXPECT_EQ(server.Count("seg-"), static_cast<int>(c.requested.size()));
        downloader.Stop();
    }
}

TEST(DashDownloaderTest, MpegHAudioIsDescribedFromItsSampleEntryAndItsMhasPackets)
{
    // One segment of the MHAS fixture as one sample behind an MPEG-H initialization segment whose
    // sample entry lists the compatible profile-and-level 11.
    const Mp4Test::Bytes mhas = QvTest::ReadFileBytes<Mp4Test::Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/scene.mhas");
    ASSERT_GT(mhas.size(), 1000u);
    FakeServer server;
    server.m_blobs["a-init.m4s"] = Mp4Test::InitSegment(Mp4Test::MhaP({11}));
    server.m_blobs["a-1.m4s"] =
        Mp4Test::Fragment(1, 0, {{1024, static_cast<std::uint32_t>(mhas.size()), 0}}, mhas);
    const std::string mpd =
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT1S\"><Period>"
        "<AdaptationSet mimeType=\"audio/mp4\" codecs=\"mhm1.0x0D\"><Representation id=\"a\"><SegmentTemplate "
        "timescale=\"48000\" duration=\"48000\" media=\"a-$Number$.m4s\" initialization=\"a-init.m4s\"/>"
        "</Representation></AdaptationSet></Period></MPD>";
    server.SetManifest(mpd);
    DashDownloader downloader({}, &server);
    DashRun run;
    run.Bind(downloader);
    std::mutex mutex;
    std::vector<AudioEsInfo> infos;
    std::vector<std::size_t> packetCounts;
    downloader.m_audioEsInfoCallback = [&](const AudioEsInfo& info) {
        std::lock_guard<std::mutex> lock(mutex);
        infos.push_back(info);
    };
    downloader.m_rawMhasEsInfoCallback = [&](const RawMhasEsInfo& info) {
        std::lock_guard<std::mutex> lock(mutex);
        packetCounts.push_back(info.packets.size());
    };
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"", u"a");
    downloader.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitUntilDone(downloader, std::chrono::seconds(10)));
    downloader.Stop();
    EXPECT_EQ(run.Outcome(2, SegmentOutcome::Delivered), 1);
    ASSERT_EQ(run.audio.size(), 1u);
    EXPECT_TRUE(run.audio[0].m_data == mhas) << "MPEG-H units stay as stored";
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].mpeghCompatibleProfileLevels, std::vector<std::int32_t>{11});
    ASSERT_EQ(packetCounts.size(), 1u);
    EXPECT_GT(packetCounts[0], 0u);
}

TEST(DashDownloaderTest, AnIndexAnsweredLaterPlaysTheWholeFile)
{
    if (!OttTest::HasProgram("ffmpeg") || !OttTest::HasProgram("python3"))
        GTEST_SKIP() << "ffmpeg or python3 is missing (scripts/deps installs them)";
    OttTest::TempFolder dir("sidx");
    ASSERT_TRUE(MakeSidxFile(dir.Path() / "video.mp4"));
    const std::string mpd = SidxManifest(ReadBoxes(dir.Path() / "video.mp4"), "video.mp4");
    ASSERT_FALSE(mpd.empty());
    // The fake serves whole files (200) whatever the range; the first request of the file, the
    // index, is answered 503.
    FakeServer server;
    server.m_dir = dir.Path();
    server.SetManifest(mpd);
    server.Fail("video.mp4", 503, 1);
    DashRun run;
    DashDownloader downloader({}, &server);
    run.Bind(downloader);
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"v", u"");
    downloader.Start("OttEngineDownloader");
    EXPECT_TRUE(WaitUntilDone(downloader, SegmentBaseGenerator::kRetryInterval * 4));
    downloader.Stop();
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 4);
    EXPECT_EQ(static_cast<long long>(run.video.size()), CountPackets((dir.Path() / "video.mp4").string(), "v:0"));
    // The failed index, its retry, the initialization and the four fragments.
    EXPECT_EQ(server.Count("video.mp4"), 7);
}

class DashContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OttTest::HasProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is missing (scripts/deps installs it)";
        ASSERT_TRUE(MakeDashVod(m_dir.Path(), "", 9));
        m_server.m_dir = m_dir.Path();
    }

    OttTest::TempFolder m_dir{"vod"};
    FakeServer m_server;
};

TEST_F(DashContentTest, AFailedInitializationSegmentIsFetchedAgainBeforeItIsUsed)
{
    const std::string mpd = OttTest::ReadFile(m_dir.Path() / "manifest.mpd");
    m_server.SetManifest(mpd);
    m_server.Fail("init-stream0.m4s", 503, 1);
    DashRun run;
    DashDownloader downloader({}, &m_server);
    run.Bind(downloader);
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"0", u"");
    downloader.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitFor([&] { return run.Outcome(1, SegmentOutcome::Delivered) >= 5; }, std::chrono::seconds(10)));
    downloader.Stop();
    EXPECT_EQ(m_server.Count("init-stream0.m4s"), 2);
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Invalid), 0) << "the error page was never walked";
    EXPECT_EQ(run.video.front().m_decodeTime, 0);
}

TEST_F(DashContentTest, ARepresentationChosenWhileRunningTakesOverWithItsOwnInitializationSegment)
{
    // Two Representations of the same files under different names.
    std::string mpd = OttTest::ReadFile(m_dir.Path() / "manifest.mpd");
    const std::string rep = "<Representation id=\"0\"";
    const std::size_t start = mpd.find(rep);
    const std::size_t end = mpd.find("</Representation>", start) + std::string("</Representation>").size();
    std::string second = mpd.substr(start, end - start);
    second.replace(0, rep.size(), "<Representation id=\"b\"");
    const std::string init = "initialization=\"init-stream$RepresentationID$.m4s\"";
    second.replace(second.find(init), init.size(), "initialization=\"init-b.m4s\"");
    mpd.insert(end, second);
    m_server.m_aliases["init-b.m4s"] = "init-stream0.m4s";
    for (int n = 1; n <= 9; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "chunk-stream%%s-%05d.m4s", n);
        char from[40];
        char to[40];
        std::snprintf(from, sizeof from, name, "b");
        std::snprintf(to, sizeof to, name, "0");
        m_server.m_aliases[from] = to;
    }
    m_server.SetManifest(mpd);

    std::atomic<std::int64_t> now{kEpoch};
    DashRun run;
    DashDownloader downloader({}, &m_server, [&] { return now.load(); });
    run.Bind(downloader);
    std::mutex mutex;
    std::vector<std::u16string> reported;
    downloader.m_videoRepresentationCallback = [&](const std::u16string& id, std::uint64_t) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(id);
    };
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"0", u"");
    downloader.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitFor([&] { return run.Outcome(1, SegmentOutcome::Delivered) == 6; }));
    downloader.SelectRepresentations(u"b", u"");
    ASSERT_TRUE(WaitFor([&] { return m_server.Count("init-b.m4s") == 1; })) << "fetched at once";
    now += 20 * kSecond;
    ASSERT_TRUE(WaitFor([&] { return downloader.HasRunEnded() && downloader.OutstandingTransfers() == 0; }));
    EXPECT_EQ(run.Outcome(1, SegmentOutcome::Delivered), 9);
    EXPECT_EQ(m_server.Count("chunk-stream0-"), 6);
    EXPECT_EQ(m_server.Count("chunk-streamb-"), 3) << "the index continues in the new Representation";
    EXPECT_EQ(run.video.size(), 225u);
    for (std::size_t i = 1; i < run.video.size(); ++i)
        ASSERT_EQ(run.video[i].m_decodeTime - run.video[i - 1].m_decodeTime, 400000) << i;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reported, (std::vector<std::u16string>{u"0", u"b"}));
}

// A whole static run leaves its steps in the time-stamp log in order, and every delivered unit
// carries a record: the first unit of a segment the segment's own record, the others records
// derived from it, with the unit's times.
TEST_F(DashContentTest, TheRunMarksItsStepsAndStampsEveryUnit)
{
    const std::string mpd = OttTest::ReadFile(m_dir.Path() / "manifest.mpd");
    m_server.SetManifest(mpd);
    OttTest::MarkLog log;
    DashRun run;
    DashDownloader downloader({}, &m_server);
    downloader.m_timeStamps = log.Callbacks();
    run.Bind(downloader);
    downloader.SetManifest(Manifest(mpd));
    downloader.SelectRepresentations(u"0", u"1");
    downloader.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitFor([&] { return run.Outcome(1, SegmentOutcome::Delivered) >= 2 &&
                                     run.Outcome(2, SegmentOutcome::Delivered) >= 2; }));
    downloader.Stop();

    // The steps of the thread, each once, in this order.
    std::vector<std::u16string> steps;
    for (const std::u16string& label : log.Labels()) {
        for (const char16_t* step : {u"DownloadManifest", u"ParseString", u"SetDownloadTime", u"OttManifest", u"Update",
                                     u"DownloadInitSegments", u"First segments"})
            if (label == step)
                steps.push_back(label);
    }
    EXPECT_EQ(steps, (std::vector<std::u16string>{u"DownloadManifest", u"ParseString", u"SetDownloadTime",
                                                  u"OttManifest", u"Update", u"DownloadInitSegments",
                                                  u"First segments"}));
    const std::vector<AvTimeStampPtr> inits = log.Marks(u"DownloadInitSegment ");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0]->note, u"DownloadInitSegment " + kRoot + u"init-stream0.m4s ") << "URL, blank, no range";
    EXPECT_EQ(inits[1]->note, u"DownloadInitSegment " + kRoot + u"init-stream1.m4s ");
    for (const AvTimeStampPtr& init : inits) {
        EXPECT_EQ(init->mediaType, AvTimeStamp::MediaVideo);
        EXPECT_GT(init->pesTime, 0) << "the download time is set after the transfer";
    }
    // Per segment: its request, its end (both callbacks use the video label) with its start, the
    // parse of its kind and the hand-over, in the track's media type.
    const std::vector<AvTimeStampPtr> requests = log.Marks(u"DownloadSegment ");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]->note, u"DownloadSegment " + kRoot + u"chunk-stream0-00001.m4s ");
    std::vector<std::u16string> videoEnds;
    bool audioEnd = false;
    for (const AvTimeStampPtr& end : log.Marks(u"VideoDownloadFinished ")) {
        if (end->mediaType == AvTimeStamp::MediaVideo)
            videoEnds.push_back(end->note);
        audioEnd = audioEnd || end->mediaType == AvTimeStamp::MediaAudio;
    }
    EXPECT_TRUE(audioEnd) << "the audio callback uses the same label";
    ASSERT_GE(videoEnds.size(), 2u);
    EXPECT_EQ(videoEnds[0], u"VideoDownloadFinished 0");
    EXPECT_EQ(videoEnds[1], u"VideoDownloadFinished 10000000") << "the segment start in 100 ns units";
    for (const AvTimeStampPtr& mark : log.Marks(u"Start ParseVideoEs"))
        EXPECT_EQ(mark->mediaType, AvTimeStamp::MediaVideo);
    for (const AvTimeStampPtr& mark : log.Marks(u"Start ParseEs"))
        EXPECT_EQ(mark->mediaType, AvTimeStamp::MediaAudio);
    EXPECT_FALSE(log.Marks(u"Start ParseEs").empty());
    EXPECT_FALSE(log.Marks(u"SampleCallback").empty());

    std::lock_guard<std::mutex> lock(run.mutex);
    ASSERT_GE(run.video.size(), 50u);
    for (const std::vector<MediaSample>* units : {&run.video, &run.audio}) {
        const AvTimeStamp::TMediaType type = units == &run.video ? AvTimeStamp::MediaVideo : AvTimeStamp::MediaAudio;
        const AvTimeStampPtr& segment = units->front().m_timeStamp;
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->mediaType, type);
        EXPECT_EQ(segment->reason, AvTimeStamp::TReason(SegmentOutcome::Delivered));
        for (std::size_t i = 0; i < 10; ++i) {
            const MediaSample& unit = (*units)[i];
            ASSERT_NE(unit.m_timeStamp, nullptr) << i;
            EXPECT_EQ(unit.m_timeStamp->dts, unit.m_decodeTime) << i;
            EXPECT_EQ(unit.m_timeStamp->pts, unit.m_presentationTime) << i;
            EXPECT_EQ(unit.m_timeStamp->mediaTime - segment->mediaTime, (unit.m_decodeTime - units->front().m_decodeTime) * 100)
                << "the planned instant follows the decode time, " << i;
            if (i > 0)
                EXPECT_EQ(unit.m_timeStamp->parentSequence, segment->sequence) << "derived from the segment's, " << i;
        }
    }
}

}  // namespace

}  // namespace DashDownloaderTestLocal
