// The video view's decoding control on the real graph (the filter libraries beside the test):
// an OTT service plays through a stand-in engine (the engine is not part of the program) with the
// seek bar ticking until the static presentation ends, and the view tells who follows the graph
// what it started.

#include "Quillonview/app/views/TvView.h"
#include "Quillonview/playback/OttDecoding.h"
#include "platform/gui/GuiTestApp.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace TvViewDecodingTestLocal {

using namespace DecoderGraph;
namespace fs = std::filesystem;

namespace {

// A stream with fixed answers: the name and PID given at construction come back unchanged,
// whatever integer the caller passes to GetDisplayName.
struct FakeStream final : IDecStream {
    FakeStream(std::u16string n, int32_t p) : name(std::move(n)), pid(p) {}
    std::u16string GetDisplayName(int) const override { return name; }
    std::int32_t GetPid() const override { return pid; }
    std::u16string name;
    int32_t pid;
};

// One OTT service: a representation of MPEG audio only (OTT services carry representation indices).
struct OttService final : IDecService {
    std::u16string GetDisplayName() const override { return u"Presentation"; }
    std::u16string GetName() const override { return u"Presentation"; }
    std::int32_t GetProgramNumber() const override { return 0; }
    std::u16string GetVideoStreamName(int) const override { return {}; }
    // Here -1 means there is no such stream, for video and teletext alike. The audio PID 0 is
    // therefore a real one, which is why the graph is expected to have an audio type and
    // kVideoNone.
    std::int32_t GetVideoPid() const override { return -1; }
    std::int32_t GetVideoCodec() const override { return 0; }
    DecVideoFormat GetVideoFormat() const override { return {}; }
    std::size_t SelectVideo(std::int32_t, bool) override { return 0; }
    bool IsVideoDecodable(std::u16string&) const override { return true; }
    std::u16string GetAudioStreamName(int) const override { return u"audio 0"; }
    std::int32_t GetAudioPid() const override { return 0; }
    std::int32_t GetAudioCodec() const override { return 1; }
    DecAudioFormat GetAudioFormat() const override { return {}; }
    std::size_t SelectAudio(std::int32_t, bool) override { return 0; }
    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }
    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return {}; }
    // Each call builds a new list that the caller owns. Its single entry repeats the name and PID
    // that GetAudioStreamName and GetAudioPid give, so the list and the selected stream agree.
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override
    {
        std::vector<std::unique_ptr<IDecStream>> s;
        s.push_back(std::make_unique<FakeStream>(u"audio 0", 0));
        return s;
    }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }
};

// Records what it is told and delivers no samples itself. The tests read the stored callbacks and
// the running flag to see how far the view has wired or released the engine.
class FakeEngine final : public IOttDecodingEngine {
public:
    // Only the flag changes and the callbacks stay stored. If a callback is empty after decoding
    // has ended, somebody handed in an empty one through the setters.
    void StopDownloader() override { running = false; }
    void SetAudioSampleCallback(SampleCallback c) override { audio = std::move(c); }
    void SetVideoSampleCallback(SampleCallback c) override { video = std::move(c); }
    void StartDownloader() override { running = true; }
    double PresentationDurationSeconds() override { return duration; }
    int ManifestStatus() override { return status; }
    bool DownloaderRunning() override { return running; }

    SampleCallback audio, video;
    bool running = false;
    // Half a second keeps the run to the end short; a test that must not reach the end raises it
    // before decoding starts.
    double duration = 0.5;
    int status = 1;
};

}  // namespace

TEST(TvViewDecoding, OttPresentationPlaysTicksAndEndsAtItsDuration)
{
    FakeEngine engine;
    // The selection needs its hooks before the view exists, and the view needs the selection. The
    // hook therefore captures this pointer by reference and does nothing while it is null, for
    // instance if a refresh comes while the services are being set.
    CTvView* viewPtr = nullptr;
    DecodeSelection::Hooks hooks;
    hooks.refresh = [&viewPtr](std::uint32_t hint) {
        if (viewPtr)
            viewPtr->OnDocumentUpdate(hint);
    };
    hooks.inputKind = [] { return 4; };
    DecodeSelection selection(std::move(hooks));
    std::map<std::int32_t, std::unique_ptr<IDecService>> services;
    services[0] = std::make_unique<OttService>();
    selection.SetServices(std::move(services));

    std::vector<std::int64_t> seek;
    int started = 0;
    CTvView::Access a;
    a.selection = &selection;
    // Selection and view each ask for the input kind through their own function, so both must
    // answer 4, the OTT kind.
    a.inputKind = [] { return 4; };
    // On Linux this link resolves to the running test binary, so the filter folder does not depend
    // on the working directory.
    a.graph.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    // The view gets a plain address. The engine is declared first and so destroyed after the view.
    a.ott = &engine;
    a.seekBar = [&seek](std::int64_t s) { seek.push_back(s); };
    // The comparison adds 1 only when the graph already has MPEG audio at the time of the call, so
    // a count of 1 also shows that the graph was built before the follower was told.
    a.decodingStarted = [&started](Mp2TsDecoderGraph& g) { started += g.AudioType() == kAudioMpeg; };
    CTvView view(std::move(a), nullptr);
    viewPtr = &view;
    ASSERT_TRUE(view.DecodingEnabled()) << "the filter libraries are beside the test";

    // Decoding is started on the selection and not on the view; the refresh hook is the link this
    // test provides from one to the other.
    selection.StartDecoding(0);
    ASSERT_TRUE(view.DecodingActive());
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(engine.running);
    ASSERT_TRUE(engine.audio) << "the engine's units go to the graph";
    EXPECT_TRUE(view.OttTimerActive());
    EXPECT_EQ(view.Graph().State(), State_Running);

    // The static presentation of half a second ends at the first tick past it.
    QElapsedTimer clock;
    clock.start();
    // Timers fire only while events are processed, so the loop pumps them in slices of at most 50
    // ms. The limit of ten seconds turns a presentation that never ends into a failed expectation
    // instead of a hang.
    while (view.DecodingActive() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(view.DecodingActive());
    EXPECT_EQ(selection.Decoding(), 0);
    ASSERT_FALSE(seek.empty()) << "the seek bar ticked while it played";
    EXPECT_EQ(seek.front(), 0);
    EXPECT_FALSE(view.OttTimerActive());
    EXPECT_FALSE(engine.running);
    EXPECT_FALSE(engine.audio) << "nothing reaches the stopped graph";
    // The view is destroyed before the selection that holds the refresh hook. Clearing the pointer
    // keeps a late refresh from reaching a dead view.
    viewPtr = nullptr;
}

// Decoding without a video stream, the view draws the information strip for every input kind
// but OTT: an OTT presentation of audio alone shows only the state of its audio.
TEST(TvViewDecoding, AudioAloneShowsTheStripExceptForOtt)
{
    FakeEngine engine;
    engine.duration = 600;   // plays for the whole test
    CTvView* viewPtr = nullptr;
    DecodeSelection::Hooks hooks;
    hooks.refresh = [&viewPtr](std::uint32_t hint) {
        if (viewPtr)
            viewPtr->OnDocumentUpdate(hint);
    };
    std::int32_t kind = 4;
    // Captured by reference, as in the view's access below, so one assignment to the variable
    // changes the kind for both while decoding goes on.
    hooks.inputKind = [&kind] { return kind; };
    DecodeSelection selection(std::move(hooks));
    std::map<std::int32_t, std::unique_ptr<IDecService>> services;
    services[0] = std::make_unique<OttService>();
    selection.SetServices(std::move(services));
    CTvView::Access a;
    a.selection = &selection;
    a.inputKind = [&kind] { return kind; };
    a.graph.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    a.ott = &engine;
    CTvView view(std::move(a), nullptr);
    viewPtr = &view;
    int strips = 0;
    view.stripEcho = [&strips](const std::string&) { ++strips; };
    ASSERT_TRUE(view.DecodingEnabled());
    view.resize(640, 360);
    selection.StartDecoding(0);
    ASSERT_TRUE(view.DecodingActive());
    ASSERT_EQ(view.Graph().VideoType(), kVideoNone);

    // The strip's caption cells are RGB(191, 219, 255) (0xFFDBBF).
    const auto captionPixels = [&view] {
        // Grabbing renders the widget at once, without waiting for a paint event, so each count
        // reflects the kind set at that moment. It also runs the drawing that calls the strip
        // echo.
        const QImage shot = view.grab().toImage();
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += QColor(shot.pixel(x, y)) == QColor(191, 219, 255);
        return n;
    };
    // The pixel count comes first because its grab does the drawing; the echo count and the strip
    // height read afterwards describe that drawing.
    EXPECT_EQ(captionPixels(), 0) << "OTT audio alone: no strip";
    EXPECT_EQ(strips, 0);
    EXPECT_EQ(view.StripHeight(), 0);

    kind = 0;   // the same graph state under a transport-stream kind
    EXPECT_GT(captionPixels(), 0) << "a transport-stream service's audio alone: the strip";
    EXPECT_GT(strips, 0);
    EXPECT_GT(view.StripHeight(), 0);
    kind = 4;
    view.StopDecoding();
    viewPtr = nullptr;
}

TEST(TvViewDecoding, WithoutAnEngineOttIsNotDecoded)
{
    DecodeSelection selection(DecodeSelection::Hooks{});
    CTvView::Access a;
    a.selection = &selection;
    a.inputKind = [] { return 4; };
    a.graph.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    CTvView view(std::move(a), nullptr);
    // Asserted first, so that the inactive view below cannot be put down to filters that failed to
    // load.
    ASSERT_TRUE(view.DecodingEnabled());
    view.StartDecoding();
    EXPECT_FALSE(view.DecodingActive());
    EXPECT_FALSE(view.OttTimerActive());
}

}  // namespace TvViewDecodingTestLocal
