// The OTT engine's manifest requests over a fake client: the list a request leaves, the commands
// it posts, reloads, and the Preselection tags of a DASH manifest.

#include "Quillonview/ott/download/OttEngine.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace OttEngineRequestTestLocal {

namespace {

using namespace Ott;
using namespace std::chrono_literals;

// Answers requests from a map keyed by the exact URL, so no test here touches the network. Get and
// Set take the same mutex, which lets a test replace a body while a request is being answered.
class FakeClient : public IHttpClient {
public:
    HttpResponse Get(std::u16string_view url, std::u16string_view, const HttpCancel*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        HttpResponse r;
        // The transport counts as successful even for a URL that was never set, so the engine sees
        // an HTTP 404 with an empty body and not a connection error.
        r.error = HttpError::None;
        const auto it = m_bodies.find(std::u16string(url));
        r.status = it == m_bodies.end() ? 404 : it->second.first;
        if (it != m_bodies.end())
            r.body.assign(it->second.second.begin(), it->second.second.end());
        return r;
    }
    void Set(const std::u16string& url, const std::string& body, std::int32_t status = 200)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second Set for the same URL replaces status and body together; this is how a reload
        // comes to find a dynamic MPD where a static one was.
        m_bodies[url] = {status, body};
    }

private:
    std::mutex m_mutex;
    std::map<std::u16string, std::pair<std::int32_t, std::string>> m_bodies;
};

class Window : public IMessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message == kWmCommand)
            m_commands.push_back(static_cast<std::uint32_t>(wParam));
        if (message == WM_APP_LOG)
            m_logs.push_back(reinterpret_cast<const LogRecord*>(lParam)->text);
        // The log text has to be copied out above, because the record behind lParam is released
        // here and must not be read afterwards.
        FreeMessagePayload(message, static_cast<std::uint64_t>(lParam));
        m_changed.notify_all();
        return true;
    }
    int Count(std::uint32_t command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_commands.begin(), m_commands.end(), command));
    }
    // Counts every such command since the window was made, so successive waits in one test pass 1,
    // 2, 3 and so on. The predicate is tested before sleeping, so a command that came before the
    // call is not missed. After ten seconds without enough commands it returns false.
    bool WaitForCount(std::uint32_t command, int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] {
            return static_cast<int>(std::count(m_commands.begin(), m_commands.end(), command)) >= n;
        });
    }
    std::vector<std::u16string> Logs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_commands;
    std::vector<std::u16string> m_logs;
};

// The options hold a plain pointer, so the client must outlive the engine. The tests declare
// client, window and engine in that order, which destroys the engine first.
OttEngineOptions Over(IHttpClient& client)
{
    OttEngineOptions options;
    options.client = &client;
    return options;
}

// The extra content goes inside the Period, ahead of its one video AdaptationSet.
std::string Mpd(const std::string& type, const std::string& periodContent = "")
{
    return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"" + type + "\"><Period>" + periodContent +
           "<AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\"/></AdaptationSet></Period></MPD>";
}

// Without a TimeScale attribute the format's default of 10,000,000 units a second applies: the
// Duration is 4 s and the single chunk lasts 1 s.
const std::string kSmooth =
    "<SmoothStreamingMedia MajorVersion=\"2\" MinorVersion=\"0\" Duration=\"40000000\"><StreamIndex Type=\"video\" "
    "Url=\"QualityLevels({bitrate})/Fragments(video={start time})\"><QualityLevel Bitrate=\"1000\"/><c d=\"10000000\"/>"
    "</StreamIndex></SmoothStreamingMedia>";

TEST(OttEngineRequestTest, AListOfUrlsKeepsTheFirstManifestFirstAndLogsOneLine)
{
    FakeClient client;
    client.Set(u"http://a.test/1.mpd", Mpd("static"));
    client.Set(u"http://a.test/2.mpd", Mpd("dynamic"));
    client.Set(u"http://a.test/3.ism/Manifest", kSmooth);
    Window window;
    OttEngine engine(&window, Over(client));
    engine.OpenUrls({u"http://a.test/1.mpd", u"http://a.test/2.mpd", u"http://a.test/3.ism/Manifest"});
    // Each listed URL brings its own manifest command, so the list is complete only at the third.
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 3));
    const std::vector<OttManifest> list = engine.GetManifests();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].m_url, u"http://a.test/1.mpd");
    EXPECT_EQ(list[1].m_url, u"http://a.test/2.mpd");
    EXPECT_EQ(list[2].m_kind, kManifestSmoothStreaming);
    // The whole vector is compared: three downloads from one OpenUrls call must leave exactly one
    // line.
    EXPECT_EQ(window.Logs(), std::vector<std::u16string>{u"Downloaded manifest"});
    EXPECT_EQ(engine.Kind(), kManifestDash) << "the first manifest chooses the downloader";
    EXPECT_EQ(engine.MpdType(), kMpdStatic);
    EXPECT_EQ(engine.CurrentUrl(), u"http://a.test/1.mpd");
}

TEST(OttEngineRequestTest, CommandsAnnounceOnlyWhatChanged)
{
    FakeClient client;
    client.Set(u"http://a.test/s.mpd", Mpd("static"));
    client.Set(u"http://a.test/other.mpd", Mpd("static"));
    client.Set(u"http://a.test/ss/Manifest", kSmooth);
    Window window;
    OttEngine engine(&window, Over(client));

    engine.OpenUrls({u"http://a.test/s.mpd"});
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 1));
    // These counts are read without another wait, so both commands must have been posted before
    // the manifest command that ended the wait above.
    EXPECT_EQ(window.Count(kOttDownloaderChanged), 1);
    EXPECT_EQ(window.Count(kOttMpdTypeChanged), 1);

    // Another static MPD: same downloader, same type.
    engine.OpenUrls({u"http://a.test/other.mpd"});
    // The manifest command is posted even when nothing else changed: its count goes to 2 while the
    // other two stay at 1.
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 2));
    EXPECT_EQ(window.Count(kOttDownloaderChanged), 1);
    EXPECT_EQ(window.Count(kOttMpdTypeChanged), 1);

    // The same URL now serves a dynamic MPD: the reload announces the type.
    client.Set(u"http://a.test/other.mpd", Mpd("dynamic"));
    engine.Reload();
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 3));
    EXPECT_EQ(window.Count(kOttMpdTypeChanged), 2);
    EXPECT_EQ(engine.MpdType(), kMpdDynamic);
    // The two lines come from the two OpenUrls calls so far.
    EXPECT_EQ(window.Logs().size(), 2u) << "a reload logs nothing";

    // Smooth Streaming: another downloader, and no MPD type.
    engine.OpenUrls({u"http://a.test/ss/Manifest"});
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 4));
    EXPECT_EQ(window.Count(kOttDownloaderChanged), 2);
    EXPECT_EQ(engine.Kind(), kManifestSmoothStreaming);
    EXPECT_EQ(engine.MpdType(), kMpdUnknown);
    // The 4 s Duration of the Smooth Streaming manifest is not reported here; the value stays 0.
    EXPECT_DOUBLE_EQ(engine.PresentationDurationSeconds(), 0.0);
}

TEST(OttEngineRequestTest, EveryAnswerOfTheServerIsLoggedByItsStatusNeverByItsPage)
{
    const std::string page = "<html>internal details of the server</html>";
    // Codes below 200 and the 2xx code 207 are expected to give the same error line as 404, and so
    // are numbers without a standard meaning such as 999.
    for (const std::int32_t status : {102, 207, 404, 505, 506, 550, 599, 999}) {
        SCOPED_TRACE(status);
        // Client, window and engine are new for each status, so the log holds that status's line
        // alone.
        FakeClient client;
        client.Set(u"http://a.test/m.mpd", page, status);
        Window window;
        OttEngine engine(&window, Over(client));
        engine.OpenUrls({u"http://a.test/m.mpd"});
        ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 1));
        const std::string number = std::to_string(status);
        // Comparing the full list also catches the page's text turning up in a second line, not
        // just in the first.
        EXPECT_EQ(window.Logs(),
                  std::vector<std::u16string>{u"HTTP ERROR (" + std::u16string(number.begin(), number.end()) +
                                              u"): http://a.test/m.mpd"});
    }
}

TEST(OttEngineRequestTest, PreselectionTagsSplitByTheMainRoleAndABadTagIsLeftOut)
{
    const std::string role = "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\"/>";
    const std::string other = "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"alternate\"/>";
    // The value is "main" but the scheme is not the DASH role scheme, so tag 40 has to count as
    // non-main.
    const std::string foreign = "<Role schemeIdUri=\"urn:example\" value=\"main\"/>";
    FakeClient client;
    client.Set(u"http://a.test/p.mpd",
               Mpd("static", "<Preselection tag=\"10\">" + role + "</Preselection>" +
                                 "<Preselection tag=\"20\"/>" +                       // no Role
                                 "<Preselection tag=\"30\">" + other + "</Preselection>" +
                                 "<Preselection tag=\"40\">" + foreign + "</Preselection>" +
                                 "<Preselection tag=\"x5\">" + role + "</Preselection>" +  // not a number
                                 "<Preselection tag=\"99999999999\"/>"));                  // too big
    Window window;
    OttEngine engine(&window, Over(client));
    engine.OpenUrls({u"http://a.test/p.mpd"});
    ASSERT_TRUE(window.WaitForCount(kOttManifestChanged, 1));
    // "x5" is no number and 99999999999 exceeds the 32-bit maximum of 2147483647, so neither
    // reaches a list. The valid tags keep the manifest's order.
    EXPECT_EQ(engine.PreselectionTags(), (std::vector<std::int32_t>{10, 20, 30, 40}));
    // Only tag 10 has the main role in the DASH scheme. A missing Role (20), another value (30)
    // and a foreign scheme (40) all make a tag non-main.
    EXPECT_EQ(engine.NonMainPreselectionTags(), (std::vector<std::int32_t>{20, 30, 40}));
    // Unusable tags cost only themselves: the manifest around them is still accepted as DASH.
    EXPECT_EQ(engine.Kind(), kManifestDash);
}

}  // namespace

}  // namespace OttEngineRequestTestLocal
