// The downloader thread's state machine and the Smooth Streaming downloader, over a fake client.

#include "Quillonview/ott/download/HssDownloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HssDownloaderTestLocal {

namespace {

using namespace Ott;
using namespace std::chrono_literals;

const std::u16string kManifestUrl = u"http://media.test/live/Manifest";

// Stands in for the network: it records each requested URL, in order, and lets the test's handler
// make the answer. Requests come from the downloader's thread while the test thread reads the
// list, hence the mutex.
class FakeClient : public IHttpClient {
public:
    using Handler = std::function<HttpResponse(const std::u16string& url, const HttpCancel* cancel)>;
    explicit FakeClient(Handler handler) : m_handler(std::move(handler)) {}

    // The URL is recorded before the handler runs, so a transfer that is still stalled already
    // counts in Urls().
    HttpResponse Get(std::u16string_view url, std::u16string_view, const HttpCancel* cancel) override
    {
        {
            // The lock covers the recording only and is released before the handler is called.
            // Held longer, a stalled handler would block Urls() on the test thread.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_urls.emplace_back(url);
        }
        return m_handler(std::u16string(url), cancel);
    }
    // Returns a copy made under the lock, so the caller can walk it while the run goes on adding
    // URLs.
    std::vector<std::u16string> Urls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_urls;
    }

private:
    Handler m_handler;
    // Guards m_urls alone. Handlers run without it, so state they share with the test has to be
    // atomic.
    std::mutex m_mutex;
    std::vector<std::u16string> m_urls;
};

// With no text this is a 200 with an empty body, which the tests below count as an answered
// fragment.
HttpResponse Ok(const std::u16string& text = u"")
{
    HttpResponse r;
    r.error = HttpError::None;
    r.status = 200;
    r.body.assign(text.begin(), text.end());  // ASCII manifests only
    return r;
}

// The transport succeeded and only the HTTP status tells the result: error stays None even for 404
// or 500.
HttpResponse Status(std::int32_t status)
{
    HttpResponse r;
    r.error = HttpError::None;
    r.status = status;
    return r;
}

// Parses with kManifestUrl as the manifest's own address. The kind is checked with EXPECT because
// gtest's ASSERT macros need a function that returns void.
OttManifest Manifest(const std::u16string& text)
{
    OttManifest m = ParseOttManifest(text, kManifestUrl);
    EXPECT_EQ(m.m_kind, kManifestSmoothStreaming);
    return m;
}

// Polls the condition every 2 ms on the calling thread and gives false once the limit has passed.
// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero.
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

// Video has three fragments, at 0, 20000000 and 40000000 (r="2" gives the first two, the next
// chunk follows on), at two levels; audio has two, at 0 and 30000000, at one level. That makes 3 *
// 2 + 2 = 8 requests per run.
const std::u16string kVod =
    u"<SmoothStreamingMedia MajorVersion=\"2\" Duration=\"60000000\">"
    u"<StreamIndex Type=\"video\" Url=\"QualityLevels({bitrate})/Fragments(video={start time})\">"
    u"<QualityLevel Index=\"0\" Bitrate=\"1500000\"/><QualityLevel Index=\"1\" Bitrate=\"800000\"/>"
    u"<c t=\"0\" d=\"20000000\" r=\"2\"/><c d=\"20000000\"/></StreamIndex>"
    u"<StreamIndex Type=\"audio\" Url=\"QualityLevels({bitrate})/Fragments(audio={start time})\">"
    u"<QualityLevel Index=\"0\" Bitrate=\"128000\"/><c t=\"0\" d=\"30000000\"/><c d=\"30000000\"/></StreamIndex>"
    u"</SmoothStreamingMedia>";

TEST(HssFragmentList, ChunksRepeatAndFollowOn)
{
    struct Case {
        const char* name;
        std::u16string chunks;
        std::vector<std::uint64_t> starts;
    };
    // r is the total number of chunks, not the number of extra ones: r="3" from 0 gives 0,
    // 20000000 and 40000000, and the next chunk without t starts at 60000000. In the jump case the
    // last chunk starts where its predecessor ends, 500 + 10 = 510.
    const Case cases[] = {
        {"repeat then follow on", u"<c t=\"0\" d=\"20000000\" r=\"3\"/><c d=\"20000000\"/>",
         {0, 20000000, 40000000, 60000000}},
        {"first without t starts at 0", u"<c d=\"5\"/><c d=\"5\"/>", {0, 5}},
        {"t jumps", u"<c t=\"100\" d=\"10\"/><c t=\"500\" d=\"10\"/><c d=\"10\"/>", {100, 500, 510}},
        {"r of 1 and 0 add nothing", u"<c t=\"0\" d=\"10\" r=\"1\"/><c d=\"10\" r=\"0\"/>", {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OttManifest m = Manifest(u"<SmoothStreamingMedia><StreamIndex Url=\"x\">" + c.chunks +
                                       u"</StreamIndex></SmoothStreamingMedia>");
        std::vector<std::uint64_t> starts;
        for (const FragmentEntry& e : BuildFragmentList(m.m_smoothStreamingMedia.m_streams.at(0)))
            starts.push_back(e.startTime);
        EXPECT_EQ(starts, c.starts);
    }
    // A few bytes of XML ask for four billion entries. The list has to stop at kMaxFragmentEntries
    // instead of growing with r.
    const OttManifest huge = Manifest(
        u"<SmoothStreamingMedia><StreamIndex Url=\"x\"><c t=\"0\" d=\"1\" r=\"4000000000\"/></StreamIndex>"
        u"</SmoothStreamingMedia>");
    EXPECT_EQ(BuildFragmentList(huge.m_smoothStreamingMedia.m_streams.at(0)).size(), kMaxFragmentEntries);
}

TEST(HssFragmentUrl, PlaceholdersReplacedOnce)
{
    const OttManifest m = Manifest(
        u"<SmoothStreamingMedia><StreamIndex Url=\"Q({bitrate})/F(v={start time})/{bitrate}\"/>"
        u"<StreamIndex Url=\"plain/path\"/></SmoothStreamingMedia>");
    // Only the first {bitrate} takes the value; the second stays in the URL as plain text. A start
    // time of 0 is written out as "0", not left empty.
    EXPECT_EQ(HSSDownloader::MakeFragmentUrl(m.m_smoothStreamingMedia.m_streams[0], 1500000, 0),
              u"Q(1500000)/F(v=0)/{bitrate}");
    EXPECT_EQ(HSSDownloader::MakeFragmentUrl(m.m_smoothStreamingMedia.m_streams[1], 1500000, 0), u"plain/path");
    // The start time as servers also write it, with an underscore.
    const OttManifest underscore = Manifest(
        u"<SmoothStreamingMedia><StreamIndex Url=\"QualityLevels({bitrate})/Fragments(video={start_time})\"/>"
        u"<StreamIndex Url=\"a={start time}/b={start_time}\"/></SmoothStreamingMedia>");
    EXPECT_EQ(HSSDownloader::MakeFragmentUrl(underscore.m_smoothStreamingMedia.m_streams[0], 230000, 20020000),
              u"QualityLevels(230000)/Fragments(video=20020000)");
    EXPECT_EQ(HSSDownloader::MakeFragmentUrl(underscore.m_smoothStreamingMedia.m_streams[1], 1, 7), u"a=7/b={start_time}")
        << "one placeholder is replaced";
}

// The comparison is case-sensitive: "true" counts as not live, just like a missing attribute.
// LiveManifest below therefore writes TRUE.
TEST(HssLive, OnlyUpperCaseTrueIsLive)
{
    EXPECT_TRUE(HSSDownloader::IsLive(Manifest(u"<SmoothStreamingMedia IsLive=\"TRUE\"/>").m_smoothStreamingMedia));
    EXPECT_FALSE(HSSDownloader::IsLive(Manifest(u"<SmoothStreamingMedia IsLive=\"true\"/>").m_smoothStreamingMedia));
    EXPECT_FALSE(HSSDownloader::IsLive(Manifest(u"<SmoothStreamingMedia/>").m_smoothStreamingMedia));
}

TEST(HssDownloader, VodFetchesEveryFragmentOfEveryLevelInTurnAndEnds)
{
    // The client is declared before the downloader, so it is destroyed after it and outlives any
    // run that still uses it.
    FakeClient client([](const std::u16string&, const HttpCancel*) { return Ok(); });
    HSSDownloader d(TemplateSource{}, &client);
    // Atomic because callbacks run on the downloader's thread while the test thread reads the
    // results.
    std::atomic<int> started{0}, ended{0};
    std::atomic<bool> zeroRate{false};
    d.m_startedCallback = [&] { ++started; };
    d.m_endedCallback = [&] { ++ended; };
    // Each call overwrites the flag, so it tells whether the last report before the check was zero
    // for both rates.
    d.m_bitrateCallback = [&](std::uint64_t a, std::uint64_t b) { zeroRate = a == 0 && b == 0; };
    d.SetManifest(Manifest(kVod));
    EXPECT_EQ(d.BaseUrl(), u"http://media.test/live");
    d.Start("OttEngineDownloader");
    // The counts are read right after this without a further wait, so HasRunEnded may turn true
    // only once the ended callback has done its work.
    ASSERT_TRUE(WaitFor([&] { return d.HasRunEnded(); }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(zeroRate);
    const std::u16string b = u"http://media.test/live/QualityLevels(";
    // The list goes in rounds: one fragment of video at both levels, then one of audio. The third
    // round has video alone, since audio has only two fragments.
    const std::vector<std::u16string> expected = {
        b + u"1500000)/Fragments(video=0)",        b + u"800000)/Fragments(video=0)",
        b + u"128000)/Fragments(audio=0)",         b + u"1500000)/Fragments(video=20000000)",
        b + u"800000)/Fragments(video=20000000)",  b + u"128000)/Fragments(audio=30000000)",
        b + u"1500000)/Fragments(video=40000000)", b + u"800000)/Fragments(video=40000000)",
    };
    // Comparing the whole vector checks order, completeness and absence of repeats at once. It
    // relies on requests being issued one after another.
    EXPECT_EQ(client.Urls(), expected);
    EXPECT_EQ(d.FragmentsAnswered(), expected.size());
    EXPECT_EQ(d.ManifestPolls(), 0u);

    // Stop after a run that ended by itself, then a second run on the same object.
    EXPECT_TRUE(d.Stop());
    EXPECT_EQ(d.State(), OttDownloaderState::Stopped);
    d.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitFor([&] { return d.HasRunEnded(); }));
    // The client's list is never cleared, so it grows by 8 per run: 16 here and 24 after the
    // third. A new run starts over from the first fragment.
    EXPECT_EQ(client.Urls().size(), 2 * expected.size());
    // Start again without a Stop: the ended run is joined first.
    d.Start("OttEngineDownloader");
    ASSERT_TRUE(WaitFor([&] { return d.HasRunEnded(); }));
    EXPECT_EQ(client.Urls().size(), 3 * expected.size());
    EXPECT_EQ(ended, 3);
}

TEST(HssDownloader, FailedFragmentsAreCountedAndTheRunGoesOn)
{
    FakeClient client([](const std::u16string& url, const HttpCancel*) {
        // The text matches one video fragment at both levels, so 2 of the 8 requests fail and 6
        // are answered.
        return url.find(u"video=20000000") != std::u16string::npos ? Status(404) : Ok();
    });
    HSSDownloader d(TemplateSource{}, &client);
    d.SetManifest(Manifest(kVod));
    d.Start("t");
    ASSERT_TRUE(WaitFor([&] { return d.HasRunEnded(); }));
    EXPECT_EQ(d.FragmentsFailed(), 2u);
    EXPECT_EQ(d.FragmentsAnswered(), 6u);
}

// Builds a live window of chunks 10 units long with a single level, so each fragment has exactly
// one URL. For example (20, 4) gives 20, 30, 40 and 50.
std::u16string LiveManifest(std::uint64_t firstStart, int count)
{
    const std::string t = std::to_string(firstStart);
    const std::string r = std::to_string(count);
    const std::string text = "<SmoothStreamingMedia IsLive=\"TRUE\"><StreamIndex Type=\"video\" "
                             "Url=\"Q({bitrate})/F(v={start time})\"><QualityLevel Bitrate=\"1\"/><c t=\"" +
                             t + "\" d=\"10\" r=\"" + r + "\"/></StreamIndex></SmoothStreamingMedia>";
    return std::u16string(text.begin(), text.end());
}

TEST(HssDownloader, LiveFollowsASlidingWindowWithoutRepeatsAndKeepsTheManifestOnFailedPolls)
{
    std::atomic<int> polls{0};
    FakeClient client([&](const std::u16string& url, const HttpCancel*) {
        // Any URL other than the manifest's is a fragment and is answered at once; only manifest
        // requests advance the poll count that selects the answer.
        if (url != kManifestUrl)
            return Ok();
        const int n = ++polls;
        if (n == 1)
            return Status(500);  // a failed refresh keeps what was there
        if (n == 2)
            return Ok(u"<not xml");
        return Ok(LiveManifest(20, 4));  // the window moved on: 20..50
    });
    HSSDownloader d(TemplateSource{}, &client);
    d.SetManifest(Manifest(LiveManifest(0, 3)));  // 0, 10, 20
    d.Start("t");
    // Nine requests are three polls plus the six distinct fragments, 0 to 50. The run is then
    // stopped by the test before the list is examined.
    ASSERT_TRUE(WaitFor([&] { return polls.load() >= 3 && client.Urls().size() >= 9; }, 15000ms));
    EXPECT_TRUE(d.Stop());
    std::vector<std::u16string> fragments;
    for (const std::u16string& u : client.Urls())
        if (u != kManifestUrl)
            fragments.push_back(u.substr(u.rfind(u'/') + 1));
    // Start 20 lies in both windows, 0..20 and 20..50, yet appears once: after a refresh only
    // fragments not yet requested are fetched.
    const std::vector<std::u16string> expected = {u"F(v=0)", u"F(v=10)", u"F(v=20)", u"F(v=30)", u"F(v=40)",
                                                  u"F(v=50)"};
    EXPECT_EQ(fragments, expected);
    // Polls are spaced: over the run there were far fewer than one per loop turn.
    EXPECT_LE(d.ManifestPolls(), 6u);
}

TEST(HssDownloader, StopDuringAStalledTransferReturnsPromptly)
{
    std::atomic<bool> inTransfer{false};
    FakeClient client([&](const std::u16string&, const HttpCancel* cancel) {
        inTransfer = true;
        // The loop ends only through the cancel object, so Stop must signal it before waiting for
        // the thread; waiting first would hang.
        while (!(cancel && cancel->IsCancelled()))
            std::this_thread::sleep_for(5ms);
        HttpResponse r;
        r.error = HttpError::Cancelled;
        return r;
    });
    HSSDownloader d(TemplateSource{}, &client);
    d.SetManifest(Manifest(kVod));
    EXPECT_TRUE(d.Stop());  // not running: nothing happens
    EXPECT_EQ(d.State(), OttDownloaderState::Stopped);
    d.Start("t");
    ASSERT_TRUE(WaitFor([&] { return inTransfer.load(); }));
    // Timing begins once the handler is known to be inside the transfer, so it measures Stop alone
    // and not the start of the thread.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(d.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the stalled transfer was not cancelled";
    EXPECT_EQ(d.State(), OttDownloaderState::Stopped);
    EXPECT_EQ(client.Urls().size(), 1u) << "a stopped run starts no further transfer";

    // The destructor stops a stalled run as promptly.
    inTransfer = false;
    auto second = std::make_unique<HSSDownloader>(TemplateSource{}, &client);
    second->SetManifest(Manifest(kVod));
    second->Start("t");
    // The flag was cleared after the first run, so this wait sees the second downloader's transfer
    // and not the old value.
    ASSERT_TRUE(WaitFor([&] { return inTransfer.load(); }));
    const auto destroyStart = std::chrono::steady_clock::now();
    second.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroyStart, 10s) << "the stalled transfer was not cancelled";
}

// A thread cannot join itself, so Stop called from a callback on the downloader's thread has to
// return false instead of waiting.
TEST(HssDownloader, StopFromTheDownloaderThreadIsRefusedAndAnAsyncStopIsWaitedFor)
{
    FakeClient client([](const std::u16string&, const HttpCancel*) { return Ok(); });
    HSSDownloader d(TemplateSource{}, &client);
    // -1 means the callback has not finished its Stop, 0 that Stop was refused, 1 that it was
    // accepted.
    std::atomic<int> ownStop{-1};
    d.m_endedCallback = [&] { ownStop = d.Stop() ? 1 : 0; };
    d.SetManifest(Manifest(kVod));
    d.Start("t");
    ASSERT_TRUE(WaitFor([&] { return ownStop.load() != -1; }));
    EXPECT_EQ(ownStop, 0);

    // Stop on another thread while Start is called: Start waits for it and runs again.
    d.m_endedCallback = nullptr;
    std::thread stopper([&] { d.Stop(); });
    d.Start("t");
    // Joined before the ASSERT below, which may return early: destroying a std::thread that is
    // still joinable terminates the program.
    stopper.join();
    // Either call may get in first. If Stop does, the new run goes to its end; if Start does, Stop
    // may cut that run short and leave the state Stopped. Both outcomes are accepted.
    ASSERT_TRUE(WaitFor([&] { return d.HasRunEnded() || d.State() == OttDownloaderState::Stopped; }));
    d.Stop();
    EXPECT_EQ(d.State(), OttDownloaderState::Stopped);
}

}  // namespace

namespace {

TEST(OttDownloaderTemplates, CopiedOnceTheApplicationHasLoadedThem)
{
    // The standard is set to 3, unlike the 1 that a downloader without templates shows, so a copy
    // that did not happen would be noticed.
    TableDecoder::Mp2TableDecoder application;
    application.m_standard = 3;
    application.m_defaultCharTable = 5;
    application.m_preferCustom = false;
    std::mutex loading;
    std::unique_lock<std::mutex> held(loading);  // the application is still loading
    std::atomic<bool> made{false};
    std::unique_ptr<HSSDownloader> downloader;
    // The constructor blocks on the mutex this thread holds, so it needs a thread of its own;
    // called here directly it would never return.
    std::thread maker([&] {
        downloader = std::make_unique<HSSDownloader>(TemplateSource{&loading, &application});
        made = true;
    });
    // Gives the maker time to reach the lock. If it is slow to start, made is still false, so the
    // check cannot fail by timing alone.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(made.load()) << "the copy waits for the loading to finish";
    // The lock must be released before the join, or the two threads would wait for each other.
    // After the join, downloader can be read here without further locking.
    held.unlock();
    maker.join();
    ASSERT_TRUE(made.load());
    EXPECT_EQ(downloader->TableDecoderForMhas().m_standard, 3);
    EXPECT_EQ(downloader->TableDecoderForMhas().m_defaultCharTable, 5u);
    EXPECT_FALSE(downloader->TableDecoderForMhas().m_preferCustom);

    HSSDownloader without;  // no application templates: a decoder of its own defaults
    EXPECT_EQ(without.TableDecoderForMhas().m_standard, 1);
}

}  // namespace

}  // namespace HssDownloaderTestLocal
