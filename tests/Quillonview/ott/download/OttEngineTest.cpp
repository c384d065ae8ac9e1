// The OTT engine: manifest requests and their log lines, the downloader's choice, the units it
// hands to the sinks, and stops that never wait on a stalled server.

#include "Quillonview/ott/download/OttEngine.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "DashContent.h"
#include "NginxServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>

namespace OttEngineTestLocal {

namespace {

using namespace Ott;
using namespace QvTest;
using namespace std::chrono_literals;

// The main window as the engine sees it: it keeps the commands and log lines and frees payloads.
class RecordingWindow : public IMessageTarget {
public:
    // Everything a test wants from a payload is copied before it is freed, and waiters are woken
    // after every message, whatever its kind, because a WaitFor condition may look at any of the
    // three lists.
    bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message == kWmCommand)
            m_commands.push_back(static_cast<std::uint32_t>(wParam));
        if (message == WM_APP_LOG) {
            const auto* record = reinterpret_cast<const LogRecord*>(lParam);
            m_logs.push_back({record->level, record->bringForward, record->text});
        }
        if (message == WM_APP_OTT_SEEKBAR)
            m_durations.push_back(reinterpret_cast<const OttSeekBarUpdate*>(lParam)->duration);
        FreeMessagePayload(message, static_cast<std::uint64_t>(lParam));
        m_changed.notify_all();
        return true;
    }

    // Owns its text, since the LogRecord it is copied from is gone by the time PostMessage
    // returns.
    struct Log {
        std::int32_t level;
        bool forward;
        std::u16string text;
    };

    // The condition runs with m_mutex held, so it must not lock it again: std::mutex is not
    // recursive. The result is false when the limit passes with the condition still unmet.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, done);
    }
    // Takes no lock of its own so that it can be called from a WaitFor condition; anywhere else
    // the caller must hold m_mutex.
    int CountCommand(std::uint32_t command)
    {
        return static_cast<int>(std::count(m_commands.begin(), m_commands.end(), command));
    }

    // Public, because the tests lock it themselves to read several lists as one consistent state.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_commands;
    std::vector<Log> m_logs;
    std::vector<std::int64_t> m_durations;
};

// The engines are locals of the test bodies, so they are destroyed before the fixture's window, to
// which they post, and before the server they download from.
class OttEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kNginx) || !OttTest::HasProgram("ffmpeg"))
            GTEST_SKIP() << "nginx or ffmpeg is missing (scripts/deps installs them)";
        ::setenv("no_proxy", "*", 1);
        // Tries up to three times and stops at the first server that runs. The pointer is tested
        // first because it is null on the first pass.
        for (int attempt = 0; attempt < 3 && !(m_server && m_server->Running()); ++attempt)
            m_server = std::make_unique<NginxServer>();
        ASSERT_TRUE(m_server->Running());
    }

    // Stays null when SetUp skips the test.
    std::unique_ptr<NginxServer> m_server;
    RecordingWindow m_window;
};

TEST_F(OttEngineTest, OpensADashManifestAndDeliversItsUnitsToTheSinks)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod"));
    OttEngine engine(&m_window);
    engine.OpenUrls({Wide(m_server->Url("/vod/manifest.mpd"))});
    ASSERT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttManifestChanged) > 0; }));
    {
        // No further wait follows, so the log line and the downloader and type commands must have
        // been posted before the manifest command.
        std::lock_guard<std::mutex> lock(m_window.m_mutex);
        ASSERT_EQ(m_window.m_logs.size(), 1u);
        EXPECT_EQ(m_window.m_logs[0].text, u"Downloaded manifest");
        EXPECT_EQ(m_window.m_logs[0].level, 1);
        EXPECT_EQ(m_window.CountCommand(kOttDownloaderChanged), 1);
        EXPECT_EQ(m_window.CountCommand(kOttMpdTypeChanged), 1);
    }
    EXPECT_EQ(engine.Kind(), kManifestDash);
    EXPECT_EQ(engine.MpdType(), kMpdStatic);
    EXPECT_DOUBLE_EQ(engine.PresentationDurationSeconds(), 4.0);

    std::mutex mutex;
    std::size_t video = 0;
    std::size_t audio = 0;
    // Callbacks, observer and selection are all in place before StartDownloader, so the first
    // units are counted too. The counters share a mutex with the test because units may be
    // delivered on another thread.
    engine.SetVideoSampleCallback([&](std::vector<MediaSample>& units) {
        std::lock_guard<std::mutex> lock(mutex);
        video += units.size();
    });
    engine.SetAudioSampleCallback([&](std::vector<MediaSample>& units) {
        std::lock_guard<std::mutex> lock(mutex);
        audio += units.size();
    });
    std::vector<std::u16string> shown;
    engine.SetVideoRepresentationObserver([&](const std::u16string& id) { shown.push_back(id); });
    engine.SelectRepresentations(u"0", u"1");
    engine.StartDownloader();
    // Twice the length of the 4 s presentation, which leaves room for paced downloading while
    // still ending a hung run.
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (!engine.DownloadFinished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(engine.DownloadFinished());
    // A finished download does not prove that the ended command has reached the window, so it gets
    // its own wait.
    EXPECT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttDownloaderEnded) == 1; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // 100 units over 4 s are 25 pictures a second. The number of audio packets depends on the
        // encoder, so it is counted from the same presentation instead of being written down here.
        EXPECT_EQ(video, 100u);
        EXPECT_EQ(audio, static_cast<std::size_t>(CountPackets(m_server->Url("/vod/manifest.mpd"), "a:0")));
    }
    // The observer reports the Representation once, not again with every segment.
    EXPECT_EQ(shown, std::vector<std::u16string>{u"0"});
    ASSERT_TRUE(engine.GetVideoEsInfo());
    ASSERT_TRUE(engine.GetAudioEsInfo());
    std::lock_guard<std::mutex> lock(m_window.m_mutex);
    EXPECT_EQ(m_window.CountCommand(kOttDownloaderStarted), 1);
    EXPECT_EQ(m_window.m_durations, std::vector<std::int64_t>({4, 4})) << "announced by SetManifest and Start";
}

// The video view's strip reads the playing Representation from the manifest: its own size, or its
// set's where it has none; its codecs, or its set's. Audio Representations and unknown ids are
// not found, nor anything before a manifest arrived.
TEST_F(OttEngineTest, FindsTheVideoRepresentationOfTheStrip)
{
    std::filesystem::create_directories(m_server->Root() / "rep");
    // Only the manifest exists, with no segments behind it; that is enough because this test never
    // starts the downloader. v0 has nothing but a bandwidth of its own and must take size and
    // codecs from its set, while v1 overrides all three.
    std::ofstream(m_server->Root() / "rep/manifest.mpd") << R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S">
  <Period id="p0">
    <AdaptationSet contentType="video" mimeType="video/mp4" width="1280" height="720" codecs="hev1.1.6.L93">
      <Representation id="v0" bandwidth="3000000"/>
      <Representation id="v1" bandwidth="1000000" width="640" height="360" codecs="avc1.64001f"/>
    </AdaptationSet>
    <AdaptationSet contentType="audio" mimeType="audio/mp4" codecs="mp4a.40.2">
      <Representation id="a0" bandwidth="64000"/>
    </AdaptationSet>
  </Period>
</MPD>
)";
    OttEngine engine(&m_window);
    DecoderGraph::OttVideoRepresentation found;
    EXPECT_FALSE(engine.FindVideoRepresentation(u"v0", found)) << "no manifest yet";
    engine.OpenUrls({Wide(m_server->Url("/rep/manifest.mpd"))});
    ASSERT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttManifestChanged) > 0; }));
    // For an id that is not found, the remaining fields say what the result must still hold: zeros
    // and an empty string.
    struct Case {
        std::u16string id;
        bool found;
        std::uint64_t width, height, bandwidth;
        std::u16string codecs;
    };
    const Case cases[] = {
        {u"v0", true, 1280, 720, 3000000, u"hev1.1.6.L93"},
        {u"v1", true, 640, 360, 1000000, u"avc1.64001f"},
        {u"a0", false, 0, 0, 0, u""},
        {u"v9", false, 0, 0, 0, u""},
    };
    for (const Case& c : cases) {
        // A new result each turn, so values found for v1 cannot linger and hide what the failed
        // searches for a0 and v9 leave behind.
        DecoderGraph::OttVideoRepresentation r;
        ASSERT_EQ(engine.FindVideoRepresentation(c.id, r), c.found) << std::string(c.id.begin(), c.id.end());
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.bandwidth, c.bandwidth);
        EXPECT_EQ(r.codecs, c.codecs);
    }
}

TEST_F(OttEngineTest, AStartAsSoonAsTheManifestIsListedIsNotUndoneByItsHandOver)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod"));
    // The start races with the engine's hand-over of the manifest, so it is repeated to give a bad
    // interleaving more chances to show.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        OttEngine engine(&m_window);
        // Atomic because the callback may add to it on another thread while the test is polling.
        std::atomic<std::size_t> video{0};
        engine.SetVideoSampleCallback([&](std::vector<MediaSample>& units) { video += units.size(); });
        engine.OpenUrls({Wide(m_server->Url("/vod/manifest.mpd"))});
        // Started without waiting for the manifest command, as a headless caller may.
        const auto end = std::chrono::steady_clock::now() + 5s;
        // A non-empty URL is the earliest sign a caller can see that the manifest is listed; the
        // manifest command may still be on its way. The same 5 s deadline covers this loop and the
        // download below.
        while (engine.GetManifest().m_url.empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        engine.SelectRepresentations(u"0", u"1");
        engine.StartDownloader();
        while (!engine.DownloadFinished() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        // A hand-over that reset the running downloader would leave units missing from the 100.
        EXPECT_EQ(video.load(), 100u);
    }
}

// The path is either a path on the test server or one of the marks "file" and "cred", for which
// the test builds the URL itself.
struct ManifestFailureCase {
    const char* name;
    std::string path;  // empty: a host that does not resolve
    std::u16string expected;
};

TEST_F(OttEngineTest, AManifestThatDoesNotArriveIsLoggedAndLeavesNoDownloader)
{
    // In the password case the log line is expected to keep "user@" but not the password that was
    // in the requested URL.
    const std::string broken = m_server->Url("/broken");
    const std::string missing = m_server->Url("/nothing.mpd");
    const ManifestFailureCase cases[] = {
        {"500", "/broken", u"HTTP ERROR (500): " + Wide(broken)},
        {"404", "/nothing.mpd", u"HTTP ERROR (404): " + Wide(missing)},
        {"password", "cred", u"HTTP ERROR (404): " + Wide(missing).insert(7, u"user@")},
        {"unresolved", "", u"ERROR: Could not resolve url"},
        {"file scheme", "file", u"ERROR: Invalid url"},
    };
    for (const ManifestFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A window per case instead of the fixture's, so that the counts of logs and commands
        // start at zero.
        RecordingWindow window;
        OttEngine engine(&window);
        const std::string url = c.path == "file"   ? std::string("file:///etc/hostname")
                                : c.path == "cred" ? std::string(missing).insert(7, "user:secret@")
                                : c.path.empty() ? std::string("http://no-such-host.invalid/m.mpd")
                                                 : m_server->Url(c.path);
        engine.OpenUrls({Wide(url)});
        // A failed request posts the manifest command as well, so a caller waiting for it is never
        // left hanging on these errors.
        ASSERT_TRUE(window.WaitFor([&] { return window.CountCommand(kOttManifestChanged) > 0; }, std::chrono::seconds(15)));
        std::lock_guard<std::mutex> lock(window.m_mutex);
        ASSERT_EQ(window.m_logs.size(), 1u);
        EXPECT_EQ(window.m_logs[0].text, c.expected);
        // Errors have level 0 and ask for the log to be brought forward; the successful download
        // above has level 1.
        EXPECT_EQ(window.m_logs[0].level, 0);
        EXPECT_TRUE(window.m_logs[0].forward);
        EXPECT_EQ(window.CountCommand(kOttDownloaderChanged), 0) << "kind none was already the current kind";
        EXPECT_EQ(engine.GetManifest().m_kind, kManifestNone);
    }
}

// A listener that accepts connections and never answers.
class StalledServer {
public:
    // There is no accept call: once listen has run, the kernel completes handshakes into the
    // backlog. A client therefore connects and sends its request, then waits for an answer that
    // does not come.
    StalledServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The port was left at 0 in the zeroed address, which makes the kernel pick a free one;
        // getsockname then tells which.
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        ::listen(m_socket, 16);
        m_port = ntohs(addr.sin_port);
    }
    ~StalledServer() { ::close(m_socket); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(OttEngineTest, StopAndDestructionDoNotWaitForAStalledServer)
{
    // The manifest comes from nginx; its segments from a server that never answers, which only
    // the client's ten-second low-speed time-out would end.
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "stall"));
    StalledServer stalled;
    // The manifest is read and rewritten before the engine opens it, so the engine only sees the
    // redirected version.
    std::string mpd = OttTest::ReadFile(m_server->Root() / "stall" / "manifest.mpd");
    // Must match ffmpeg's output to the letter. If it does not, find returns npos and replace
    // throws, so the test cannot carry on with segments that nginx would serve.
    const std::string period = "<Period id=\"0\" start=\"PT0.0S\">";
    // A BaseURL inside the Period redirects the relative segment URLs to the stalled server, while
    // the MPD itself still comes from nginx.
    mpd.replace(mpd.find(period), period.size(), period + "<BaseURL>" + stalled.Url("/") + "</BaseURL>");
    OttTest::WriteFile(m_server->Root() / "stall" / "manifest.mpd", mpd);

    // Held by pointer so that the destructor can be run, and timed, by reset.
    auto engine = std::make_unique<OttEngine>(&m_window);
    engine->OpenUrls({Wide(m_server->Url("/stall/manifest.mpd"))});
    ASSERT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttManifestChanged) > 0; }));
    engine->SelectRepresentations(u"0", u"1");
    engine->StartDownloader();
    std::this_thread::sleep_for(500ms);  // the initialization segments are being waited for
    auto start = std::chrono::steady_clock::now();
    // With false the stop is synchronous, so DownloaderRunning must already be false when it
    // returns.
    engine->StopDownloader(false);
    // Five seconds is half the client's ten-second time-out: passing means that the stop broke off
    // the wait and did not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(engine->DownloaderRunning());

    engine->StartDownloader();
    // Gives the restarted downloader time to be waiting on the server again, so the destructor
    // meets requests in progress.
    std::this_thread::sleep_for(300ms);
    start = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // A stalled manifest is ended by the destructor too.
    auto other = std::make_unique<OttEngine>(&m_window);
    other->OpenUrls({Wide(stalled.Url("/manifest.mpd"))});
    // Lets the manifest request get under way first; otherwise the destructor might find nothing
    // to end.
    std::this_thread::sleep_for(300ms);
    start = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(OttEngineTest, AnAsynchronousStopReturnsAtOnceAndStartWaitsForIt)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod"));
    OttEngine engine(&m_window);
    engine.OpenUrls({Wide(m_server->Url("/vod/manifest.mpd"))});
    ASSERT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttManifestChanged) > 0; }));
    engine.SelectRepresentations(u"0", u"1");
    for (int round = 0; round < 3; ++round) {
        // In the second and third rounds this follows directly on an asynchronous stop, so it may
        // meet a downloader that is still ending.
        engine.StartDownloader();
        std::this_thread::sleep_for(50ms);
        const auto start = std::chrono::steady_clock::now();
        engine.StopDownloader(true);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    // Three starts must yield three ended commands; a stop lost or merged with the next start
    // would leave the count below 3.
    EXPECT_TRUE(m_window.WaitFor([&] { return m_window.CountCommand(kOttDownloaderEnded) == 3; }));
}

// The engine keeps its raw MPEG-H record while a new one pairs with it entry by entry (same MHAS
// packet type, same receive times); any other record replaces it by a copy.
TEST(OttEngineRawMhas, AnUnchangedRecordIsKeptAndAChangedOneCopied)
{
    // Runs without a window, and nothing is opened: the records are handed in directly.
    OttEngine engine(nullptr, OttEngineOptions{});
    // Calls the callback the engine installed on its DASH downloader, as if a record had just
    // arrived, so GetRawMhasEsInfo can be checked right after it.
    const auto deliver = [&](const RawMhasEsInfo& info) { engine.GetDashDownloader().m_rawMhasEsInfoCallback(info); };
    RawMhasEsInfo base;
    // A key is label * 1024 + type: 1025 is label 1 with type 1, and 1041 is label 1 with type 17.
    for (const std::uint64_t key : {1u * 1024 + 1, 1u * 1024 + 17}) {
        RawMhasEsInfo::PacketEntry& entry = base.packets[key];
        entry.label = key / 1024;
        entry.type = static_cast<std::int32_t>(key % 1024);
        entry.lastWallTime = 5000 + static_cast<std::int64_t>(key);
        entry.receiveTime = TsRefTime(7000 + static_cast<std::int64_t>(key));
        entry.bytes = std::make_shared<std::vector<std::uint8_t>>(3, std::uint8_t(key));
    }
    base.lastTime = TsRefTime(9000);
    deliver(base);
    const std::shared_ptr<const RawMhasEsInfo> first = engine.GetRawMhasEsInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->packets.size(), 2u);
    // Compares the shared pointers, not the contents: copying a record must not duplicate its
    // packet bytes.
    EXPECT_EQ(first->packets.at(1041).bytes, base.packets.at(1041).bytes) << "the packet bytes are shared";

    const struct {
        const char* what;
        std::function<void(RawMhasEsInfo&)> change;
        bool kept;
    } cases[] = {
        {"the same record", [](RawMhasEsInfo&) {}, true},
        {"another label, the same type", [](RawMhasEsInfo& r) {
             // A map key is constant in place, so the node is taken out, given a new key and put
             // back with its entry untouched. 1041 becomes 2065, and 2065 % 1024 is still 17; it
             // also stays second after 1025, so the entries pair up as before.
             auto node = r.packets.extract(1041);
             node.key() = 2 * 1024 + 17;
             r.packets.insert(std::move(node));
         }, true},
        {"another type", [](RawMhasEsInfo& r) {
             // 1041 becomes 1042, which is type 18. The entry's own type field stays 17, so the
             // difference shows only in the key.
             auto node = r.packets.extract(1041);
             node.key() = 1024 + 18;
             r.packets.insert(std::move(node));
         }, false},
        {"a newer wall-clock receipt", [](RawMhasEsInfo& r) { ++r.packets.at(1025).lastWallTime; }, false},
        {"a newer stream-time receipt", [](RawMhasEsInfo& r) { r.packets.at(1041).receiveTime = TsRefTime(1); }, false},
        {"one entry more", [](RawMhasEsInfo& r) { r.packets[3 * 1024 + 2].type = 2; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have replaced the engine's record, so each case starts again from
        // the same contents.
        deliver(base);  // back to the first record's contents
        const std::shared_ptr<const RawMhasEsInfo> before = engine.GetRawMhasEsInfo();
        RawMhasEsInfo fresh;
        // Only the packets are copied, so lastTime keeps its default and not the 9000 of the base.
        // The first case still expects the record to be kept, which means that lastTime takes no
        // part in the comparison.
        fresh.packets = base.packets;
        c.change(fresh);
        deliver(fresh);
        const std::shared_ptr<const RawMhasEsInfo> after = engine.GetRawMhasEsInfo();
        // Identity decides, not equality: a kept record is the same object as before, a replaced
        // one is a new object.
        EXPECT_EQ(after == before, c.kept);
        if (!c.kept)
            EXPECT_EQ(after->packets.size(), fresh.packets.size());
    }
}

}  // namespace

}  // namespace OttEngineTestLocal
