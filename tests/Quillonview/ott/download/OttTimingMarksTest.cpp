// The timing marks of the OTT downloaders reach the time-stamp manager the engine hands them: the
// downloader thread's start, and the SegmentBase preparation run by the DASH downloader.

#include "MarkLog.h"
#include "Quillonview/ott/download/DashDownloader.h"
#include "Quillonview/ott/download/HssDownloader.h"
#include "Quillonview/ott/download/OttEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace OttTimingMarksTestLocal {

namespace {

using namespace Ott;
using namespace std::chrono_literals;

// Answers every request with 404.
class NotFoundClient : public IHttpClient {
public:
    // The transfer itself succeeds here (error None), so callers meet an HTTP-level failure rather
    // than a transport one.
    HttpResponse Get(std::u16string_view, std::u16string_view, const HttpCancel*) override
    {
        HttpResponse r;
        r.error = HttpError::None;
        r.status = 404;
        return r;
    }
};

// Polls the predicate every 2 ms. The deadline is checked after a failed poll, so the predicate
// runs at least once even with a zero limit, and a false result means the limit passed.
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

TEST(OttTimingMarks, EveryStartOfEitherDownloaderIsMarked)
{
    NotFoundClient client;
    DashDownloader dash({}, &client);
    HSSDownloader hss({}, &client);
    for (OttDownloader* downloader : {static_cast<OttDownloader*>(&dash), static_cast<OttDownloader*>(&hss)}) {
        // A fresh log for each downloader, so the count below starts from zero for both.
        OttTest::MarkLog log;
        downloader->m_timeStamps = log.Callbacks();
        for (int start = 1; start <= 2; ++start) {
            downloader->Start("OttEngineDownloader");
            downloader->Stop();
            const std::vector<AvTimeStampPtr> marks = log.Marks(u"OttDownloader::Start");
            // The log is not cleared between starts: the second pass expects two marks, the first
            // one still among them.
            ASSERT_EQ(marks.size(), std::size_t(start));
            EXPECT_EQ(marks.back()->note, u"OttDownloader::Start") << "the label alone";
            EXPECT_EQ(marks.back()->mediaType, AvTimeStamp::MediaVideo);
            EXPECT_GT(marks.back()->sequence, 0);
        }
        // The log dies at the end of this iteration while both downloaders live on, so the raw
        // pointer must be dropped first.
        downloader->m_timeStamps = nullptr;
    }
}

TEST(OttTimingMarks, TheDashDownloadersSegmentBasePreparationMarksReachItsManager)
{
    const std::u16string url = u"http://media.test/p/manifest.mpd";
    // The Representation names an index at 800-1599 but no Initialization range, so the init
    // segment is taken as the bytes in front of the index, 0-799.
    const std::u16string text =
        u"<MPD type=\"static\" mediaPresentationDuration=\"PT10S\"><Period><AdaptationSet mimeType=\"video/mp4\" "
        u"codecs=\"avc1.64000b\"><Representation id=\"v\" bandwidth=\"1000\"><BaseURL>movie.mp4</BaseURL>"
        u"<SegmentBase indexRange=\"800-1599\"/></Representation></AdaptationSet></Period></MPD>";
    NotFoundClient client;
    OttTest::MarkLog log;
    DashDownloader downloader({}, &client);
    // The manager is set before Start, because the downloader's thread stamps its marks through
    // this pointer.
    downloader.m_timeStamps = log.Callbacks();
    downloader.SetManifest(ParseOttManifest(text, url));
    downloader.SelectRepresentations(u"v", u"");
    downloader.Start("OttEngineDownloader");
    // The fetches run on the downloader's thread, so the test waits for both marks before stopping
    // it. The 404 answers do not matter, since a failed transfer is marked too.
    EXPECT_TRUE(WaitFor([&] {
        return !log.Marks(u"GetFile URL ").empty() && !log.Marks(u"DownloadInitSegment ").empty();
    }));
    downloader.Stop();
    // at(0) throws when the mark is absent, which fails the test instead of reading past an empty
    // vector.
    const AvTimeStampPtr init = log.Marks(u"DownloadInitSegment ").at(0);
    EXPECT_EQ(init->note, u"DownloadInitSegment http://media.test/p/movie.mp4 bytes=0-799");
    EXPECT_GE(init->pesTime, init->creationTime) << "timed when its transfer ended";
    const std::vector<std::u16string> parses = log.Labels(u"ParseSegmentBase ");
    ASSERT_FALSE(parses.empty());
    EXPECT_EQ(parses[0], u"ParseSegmentBase http://media.test/p/movie.mp4");
    EXPECT_EQ(log.Labels(u"GetFile URL ")[0], u"GetFile URL http://media.test/p/movie.mp4 bytes=800-1599");
}

TEST(OttTimingMarks, TheEngineStampsThroughTheProcessManagerUnlessGivenOne)
{
    NotFoundClient client;
    {
        // A null third option makes the engine fall back to the process-wide manager. The scope
        // ends this engine before the second one is built.
        OttEngine engine(nullptr, OttEngineOptions{&client, {}, nullptr});
        AvTimeStampManagerCallbacks* const process = AvTimeStampManager::Instance().Callbacks();
        EXPECT_EQ(engine.GetDashDownloader().m_timeStamps, process);
        EXPECT_EQ(engine.GetSmoothStreamingDownloader().m_timeStamps, process);
    }
    // Declared before the engine, so the log is destroyed after the downloaders that point at it.
    OttTest::MarkLog log;
    OttEngine engine(nullptr, OttEngineOptions{&client, {}, log.Callbacks()});
    EXPECT_EQ(engine.GetDashDownloader().m_timeStamps, log.Callbacks());
    EXPECT_EQ(engine.GetSmoothStreamingDownloader().m_timeStamps, log.Callbacks());
}

}  // namespace

}  // namespace OttTimingMarksTestLocal
