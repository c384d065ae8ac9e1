// The document's OTT part over an engine that fetches from a fake HTTP client: the manifest list
// copied when the engine says it changed, the decoding service of the first DASH manifest with its
// Representation names for the ribbon, the choice kept across a reload, the address change that
// stops decoding, and a new engine per document.

#include "Quillonview/app/OttDocumentState.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace OttDocumentStateTestLocal {

namespace {

// Answers from an in-memory map of address to body, so a test decides what exists by what it Puts.
// The mutex covers both methods, which lets the engine fetch from another thread while the test
// adds an address.
class FakeClient : public Ott::IHttpClient {
public:
    Ott::HttpResponse Get(std::u16string_view url, std::u16string_view, const Ott::HttpCancel*) override
    {
        std::lock_guard lock(m_mutex);
        Ott::HttpResponse response;
        // An unknown address still counts as an answered request: error stays None, the status is
        // 404 and the body stays empty. The missing-manifest test runs on exactly this path.
        response.error = Ott::HttpError::None;
        const auto it = m_texts.find(std::u16string(url));
        response.status = it == m_texts.end() ? 404 : 200;
        if (it != m_texts.end())
            response.body.assign(it->second.begin(), it->second.end());
        return response;
    }
    void Put(const std::u16string& url, const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_texts[url] = text;
    }

private:
    std::mutex m_mutex;
    std::map<std::u16string, std::string> m_texts;
};

// Counts the engine's "manifests changed" commands and frees every payload.
class CountingWindow : public IMessageTarget {
public:
    // The payload is freed here whatever the message is, so lParam must not be read after that
    // call. Every message wakes the waiter, not just a counted one; the predicate in
    // WaitForChanges sorts them out.
    bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override
    {
        {
            // The inner scope drops the lock before notify_all, so a woken waiter can take the
            // mutex at once.
            std::lock_guard lock(m_mutex);
            if (message == Ott::kWmCommand && wParam == Ott::kOttManifestChanged)
                ++m_changes;
        }
        m_cv.notify_all();
        FreeMessagePayload(message, static_cast<std::uint64_t>(lParam));
        return true;
    }
    // Waits for the n-th change.
    bool WaitForChanges(int n)
    {
        // The count is never reset, so n is a running total since the fixture was built: a test
        // waits for 1, then 2, then 3. A change posted before the call is not lost, because the
        // predicate is tested before sleeping. After ten seconds without the n-th change the
        // result is false.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_changes >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_changes = 0;
};

// Two video Representations and one audio. The ids serve as names and differ from list positions:
// the audio named "2" is at position 0 of its own list.
const char* kLadder = R"(<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT2S">
<Period id="0"><AdaptationSet contentType="video" mimeType="video/mp4" codecs="avc1.64000d">
<Representation id="0" bandwidth="300000" width="320" height="180" frameRate="30000/1001"/>
<Representation id="1" bandwidth="100000" width="160" height="90"/></AdaptationSet>
<AdaptationSet contentType="audio" mimeType="audio/mp4"><Representation id="2" codecs="mp4a.40.2" bandwidth="64000" audioSamplingRate="44100"/></AdaptationSet>
</Period></MPD>)";

// Member order matters: client and window are declared before state, so they are destroyed after
// it. The engine made by the factory holds plain pointers to both.
struct Fixture {
    FakeClient client;
    CountingWindow window;
    // Builds a fresh engine over the same fake client at each call, and hands over its ownership
    // through the unique_ptr.
    OttDocumentState state{[this](IMessageTarget* target) {
        Ott::OttEngineOptions options;
        options.client = &client;
        return std::make_unique<Ott::OttEngine>(target, options);
    }};
    Fixture()
    {
        // The window is set before the engine is made, since the factory needs the message target
        // as its argument.
        state.SetMainWindow(&window);
        state.NewEngine();
    }
};

}  // namespace

TEST(OttDocumentState, ManifestListServiceAndChoice)
{
    Fixture f;
    f.client.Put(u"http://127.0.0.1/a.mpd", kLadder);
    f.client.Put(u"http://127.0.0.1/b.mpd", kLadder);
    f.state.Engine()->OpenUrls({u"http://127.0.0.1/a.mpd"});
    // The engine reports its result by a posted message, so the list is read only after the change
    // has been counted.
    ASSERT_TRUE(f.window.WaitForChanges(1));
    EXPECT_TRUE(f.state.OnManifestsChanged());
    ASSERT_EQ(f.state.Manifests().size(), 1u);
    EXPECT_EQ(f.state.Manifests()[0].m_kind, Ott::kManifestDash);
    ASSERT_NE(f.state.Service(), nullptr);

    RibbonCmdParamOttDecode param;
    f.state.FillDecodeParam(param);
    EXPECT_EQ(param.videoNames, (std::vector<std::u16string>{u"0", u"1"}));
    EXPECT_EQ(param.audioNames, (std::vector<std::u16string>{u"2"}));
    EXPECT_EQ(param.video, 0);  // the first of each list until the operator chooses
    EXPECT_EQ(param.audio, 0);

    // Arguments are list positions, and -1 leaves that kind alone: video moves to 1 while audio
    // stays at 0.
    f.state.Choose(1, -1);
    f.state.FillDecodeParam(param);
    EXPECT_EQ(param.video, 1);
    EXPECT_EQ(param.audio, 0);
    // A choice by itself selects nothing for decoding; hasSelection turns true only after
    // StartDecoding.
    EXPECT_FALSE(f.state.Decoded().hasSelection);
    ASSERT_TRUE(f.state.StartDecoding());
    const OttTree::DecodedStreams decoded = f.state.Decoded();
    EXPECT_TRUE(decoded.hasSelection);
    EXPECT_EQ(decoded.videoStreamName, u"1");
    EXPECT_EQ(decoded.audioStreamName, u"2");
    EXPECT_EQ(decoded.mhasDecoder, nullptr) << "no decoder given: the raw MPEG-H packets are left out";
    TableDecoder::Mp2TableDecoder mhasDecoder;
    // A decoder given while decoding is already running shows up in the next Decoded() call; the
    // copy taken above keeps its null.
    f.state.SetMhasDecoder(&mhasDecoder);
    EXPECT_EQ(f.state.Decoded().mhasDecoder, &mhasDecoder);

    // The same address again keeps the choice; another address says decoding must stop.
    f.state.Engine()->Reload();
    ASSERT_TRUE(f.window.WaitForChanges(2));
    // False means the address is unchanged, so decoding may go on. The true further down comes
    // from a.mpd giving way to b.mpd, although both serve the same text.
    EXPECT_FALSE(f.state.OnManifestsChanged());
    f.state.FillDecodeParam(param);
    EXPECT_EQ(param.video, 1);
    f.state.Engine()->OpenUrls({u"http://127.0.0.1/b.mpd"});
    ASSERT_TRUE(f.window.WaitForChanges(3));
    EXPECT_TRUE(f.state.OnManifestsChanged());
    f.state.StopDecoding();
    EXPECT_FALSE(f.state.Decoding());
    EXPECT_FALSE(f.state.Decoded().hasSelection);
}

// The video view's OTT context menu: "Fullscreen", "No decoding" (only while decoding), the video
// and the audio Representations with their stream ids as item data, the decoded ones ticked; an
// entry chosen selects its stream and keeps the other.
TEST(OttDocumentState, DecodeMenuListsTheRepresentationsAndChoosesOne)
{
    Fixture f;
    f.client.Put(u"http://127.0.0.1/a.mpd", kLadder);
    f.state.Engine()->OpenUrls({u"http://127.0.0.1/a.mpd"});
    ASSERT_TRUE(f.window.WaitForChanges(1));
    f.state.OnManifestsChanged();
    ASSERT_NE(f.state.Service(), nullptr);

    // Turns the menu into one line per entry so that a whole menu is compared as one string. Id 0
    // is a separator and becomes "-"; a disabled entry reads like "2051 No decoding data -1 grey".
    auto describe = [](const std::vector<DecodeMenuItem>& menu) {
        std::string text;
        for (const DecodeMenuItem& item : menu) {
            if (item.id == 0) {
                text += "-\n";
                continue;
            }
            text += std::to_string(item.id) + " " + std::string(item.text.begin(), item.text.end()) + " data " +
                    std::to_string(item.data) + (item.enabled ? "" : " grey") + (item.checked ? " ticked" : "") + "\n";
        }
        return text;
    };
    // The expected item data is read from the service rather than written as fixed numbers, so the
    // test does not depend on how stream indexes are assigned.
    const int32_t video0 = f.state.Service()->m_videoStreams[0].GetIndex();
    const int32_t video1 = f.state.Service()->m_videoStreams[1].GetIndex();
    const int32_t audio = f.state.Service()->m_audioStreams[0].GetIndex();
    // Before decoding, no stream is ticked and "No decoding" is grey. The tick on Fullscreen
    // follows the argument of DecodeMenu, true here and false in the second comparison.
    const std::string idle = "32980 Fullscreen data -1 ticked\n-\n2051 No decoding data -1 grey\n-\n2052 0 data " +
                             std::to_string(video0) + "\n2053 1 data " + std::to_string(video1) + "\n-\n2075 2 data " +
                             std::to_string(audio) + "\n";
    EXPECT_EQ(describe(f.state.DecodeMenu(true)), idle);

    // The command id and the item data must belong to the same entry: 2053 is the second video
    // line, so it goes with video1.
    ASSERT_TRUE(f.state.ChooseMenuEntry(2053, video1));
    ASSERT_TRUE(f.state.StartDecoding());
    EXPECT_EQ(f.state.Decoded().videoStreamName, u"1");
    EXPECT_EQ(f.state.Decoded().audioStreamName, u"2") << "the audio kept";
    const std::string decoding = "32980 Fullscreen data -1\n-\n2051 No decoding data -1\n-\n2052 0 data " +
                                 std::to_string(video0) + "\n2053 1 data " + std::to_string(video1) +
                                 " ticked\n-\n2075 2 data " + std::to_string(audio) + " ticked\n";
    EXPECT_EQ(describe(f.state.DecodeMenu(false)), decoding);

    // An id or item data that is no entry's changes nothing.
    EXPECT_FALSE(f.state.ChooseMenuEntry(2053, 999));
    EXPECT_FALSE(f.state.ChooseMenuEntry(2051, video0));
    // A real stream index is refused under the wrong id: video0 is a video stream, while 2075 is
    // the audio entry.
    EXPECT_FALSE(f.state.ChooseMenuEntry(2075, video0));
    // The refused calls left the earlier choice of the second video stream in place.
    EXPECT_EQ(f.state.Service()->GetVideoPid(), video1);
    f.state.StopDecoding();
}

TEST(OttDocumentState, MissingManifestAndNewDocument)
{
    Fixture f;
    // Nothing was Put, so the fetch gets a 404. The engine still posts a change, which is what the
    // next line waits for.
    f.state.Engine()->OpenUrls({u"http://127.0.0.1/missing.mpd"});
    ASSERT_TRUE(f.window.WaitForChanges(1));
    f.state.OnManifestsChanged();
    EXPECT_EQ(f.state.Service(), nullptr);
    // The list may be empty or hold entries for the failed address; the loop only demands that
    // none of them has a recognised kind.
    for (const Ott::OttManifest& m : f.state.Manifests())
        EXPECT_EQ(m.m_kind, Ott::kManifestNone);
    EXPECT_FALSE(f.state.StartDecoding());
    RibbonCmdParamOttDecode param;
    f.state.FillDecodeParam(param);
    EXPECT_TRUE(param.videoNames.empty());
    // With no service there is no first entry to fall back on, so the position is -1 instead of
    // the 0 seen with a loaded manifest.
    EXPECT_EQ(param.video, -1);

    // Replacing the engine also drops the manifest list copied from the previous one, and leaves
    // no results to take.
    f.state.NewEngine();
    EXPECT_NE(f.state.Engine(), nullptr);
    EXPECT_TRUE(f.state.Manifests().empty());
    EXPECT_FALSE(f.state.TakeResults());
}

}  // namespace OttDocumentStateTestLocal
