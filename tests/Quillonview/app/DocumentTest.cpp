#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ThreadRoadTestSupport.h"
#include "Quillonview/ott/download/HttpFetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <iterator>
#include <list>

namespace DocumentTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// Passes posts on to the control thread and checks, from another thread, that the document's
// mutex is free at the moment of every post.
class MutexCheckingHandler : public IMessageHandler {
public:
    MutexCheckingHandler(IMessageHandler& target, std::recursive_mutex& mutex) : m_target(target), m_mutex(mutex) {}
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        const bool free = std::async(std::launch::async, [this] {
                              if (!m_mutex.try_lock())
                                  return false;
                              m_mutex.unlock();
                              return true;
                          }).get();
        if (!free)
            ++heldWhilePosting;
        ++posts;
        return m_target.Post(id, wParam, lParam);
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return m_target.Send(id, wParam, lParam); }
    std::atomic<int> posts{0};
    std::atomic<int> heldWhilePosting{0};

private:
    IMessageHandler& m_target;
    std::recursive_mutex& m_mutex;
};

class CountingView : public IDocumentView {
public:
    void OnDocumentUpdate(uint32_t hint) override { hints.push_back(hint); }
    std::vector<uint32_t> hints;
};

TEST(Document, SnapshotsOfAFileRunningThroughTheFileRoadReachTheViews)
{
    const std::string path = std::string(QV_SOURCE_DIR) + "/tests/fixtures/inputs/cbr-1m.ts";
    const int64_t live = MessageRecord::LiveCount();
    FakeWindow window;
    ControlThread control(&window);
    ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
    std::unique_ptr<MutexCheckingHandler> checking;
    CQuillonviewDoc::Context context;
    context.controlThread = [&]() -> IMessageHandler* { return checking.get(); };
    context.inputKind = [] { return 0; };
    CQuillonviewDoc doc(context);
    checking = std::make_unique<MutexCheckingHandler>(control, doc.m_hMutex);
    CountingView view;
    doc.AddDocumentView(&view);
    ASSERT_TRUE(doc.OnNewDocument());

    const std::u16string url = SourceUrl::MakeFile(std::u16string(path.begin(), path.end()));
    ASSERT_EQ(control.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord rate;
    rate.kind = InputParamsRecord::kFile;
    rate.fileValue = 50000000;
    ASSERT_EQ(control.Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);

    // The main window's snapshot timer, driven by hand: request, wait for the answer, refresh.
    size_t presentPids = 0;
    for (int tick = 0; tick < 100 && presentPids == 0; ++tick) {
        const size_t before = window.Count(WM_APP_SNAPSHOT_DONE);
        doc.RequestSnapshot();
        ASSERT_TRUE(window.WaitFor([&] {
            return size_t(std::count(window.ids.begin(), window.ids.end(), WM_APP_SNAPSHOT_DONE)) > before;
        }, 5s));
        doc.OnSnapshotDone();
        doc.WithStores([&](CQuillonviewDoc& d) {
            presentPids = 0;
            for (size_t pid = 0; pid < 8192; ++pid)
                presentPids += d.m_pidDatabase[pid].present ? 1 : 0;
        });
        std::this_thread::sleep_for(20ms);
    }
    control.Stop();
    EXPECT_GT(presentPids, 0u) << "the snapshots carried the analysed PIDs";
    EXPECT_GT(doc.m_snapshotTime, 0);
    EXPECT_EQ(doc.m_snapshotsDone, doc.m_snapshotsRequested);
    ASSERT_FALSE(view.hints.empty());
    EXPECT_EQ(view.hints.back(), CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_GT(checking->posts.load(), 0);
    EXPECT_EQ(checking->heldWhilePosting.load(), 0) << "the document mutex was held while posting";
    EXPECT_EQ(MessageRecord::LiveCount(), live) << "every request was freed";
}

// A control thread that refuses every post.
class RefusingHandler : public IMessageHandler {
public:
    bool Post(uint32_t, uint64_t, uint64_t) override
    {
        ++refused;
        return false;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    int refused = 0;
};

TEST(Document, RequestsGoOnlyForAnalysedKindsAndAreFreedWhenRefused)
{
    const int64_t live = MessageRecord::LiveCount();
    RefusingHandler refusing;
    int32_t kind = 0;
    CQuillonviewDoc::Context context;
    context.controlThread = [&]() -> IMessageHandler* { return &refusing; };
    context.inputKind = [&] { return kind; };
    CQuillonviewDoc doc(context);
    for (int32_t k : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        kind = k;
        doc.RequestSnapshot();
    }
    // Each analysed kind asks the processing thread for a snapshot and a carrier-ID receiver for
    // its report; OTT asks neither.
    EXPECT_EQ(refusing.refused, 16);
    EXPECT_EQ(doc.m_snapshotsRequested, 0u);
    EXPECT_EQ(MessageRecord::LiveCount(), live);
    CQuillonviewDoc::Context none;
    CQuillonviewDoc lonely(none);
    lonely.RequestSnapshot();   // no control thread: nothing happens
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

// Records the order in which option changes reach the views.
class OrderView : public IQuillonviewViewCtrl {
public:
    OrderView(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void SetBackgroundColour(uint32_t colour) override { m_log.push_back(m_name + "=" + std::to_string(colour)); }
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override { m_log.push_back(m_name); }
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(Document, OptionChangesReachThePanesFirstAndTheBarsLast)
{
    std::vector<std::string> log;
    OrderView status(log, "status"), trace(log, "trace"), other(log, "other"), right(log, "right"), left(log, "left");
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    doc.AddView(&status, CQuillonviewDoc::ViewRole::StatusBar);
    doc.AddView(&trace, CQuillonviewDoc::ViewRole::TraceBar);
    doc.AddView(&other, CQuillonviewDoc::ViewRole::Other);
    doc.AddView(&right, CQuillonviewDoc::ViewRole::RightPane);
    doc.AddView(&left, CQuillonviewDoc::ViewRole::LeftPane);
    CQvxOptions a, b;
    a.GetDeviceSettings().standard = 0;
    b.GetDeviceSettings().standard = 3;
    b.GetDeviceSettings().codeTables[3] = 21;
    doc.OnOptionsChanged(a, b, false);
    EXPECT_EQ(log, (std::vector<std::string>{"left", "right", "other", "trace", "status"}));
    EXPECT_EQ(doc.m_tableDecoder.m_standard, 4) << "ISDB's template standard";
    EXPECT_EQ(doc.m_tableDecoder.m_defaultCharTable, 21u);
    log.clear();
    doc.SetViewsBackground(CQuillonviewDoc::kBackgroundFrozen);
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "status=" + std::to_string(0xFFF0EB));
}

// A change of standard empties the decode services; a change of media family also ends what
// belonged to the old family (OTT decoding when leaving OTT; the previous decoding, with the
// manifests listed again, when entering it) and empties the seek bar, all before the views hear
// of the change. Within one family, and without a change, no decoding stops.
TEST(Document, AStandardOfAnotherFamilyEndsWhatBelongedToTheOldOne)
{
    struct Case {
        int32_t from, to;
        bool force;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, 0, false, {}},
        {0, 0, true, {"clear"}},
        {0, 3, false, {"clear"}},
        {0, 4, false, {"clear", "stop", "reload", "seek"}},
        {5, 4, false, {"clear", "stop", "reload", "seek"}},
        {4, 5, false, {"clear", "stop OTT", "seek"}},
        {4, 0, false, {"clear", "stop OTT", "seek"}},
        {4, 4, true, {"clear"}},
        {5, 6, false, {"clear"}},
        {6, 5, true, {"clear"}},
        {5, 0, false, {"clear", "seek"}},
        {0, 6, false, {"clear", "seek"}},
        {5, 7, false, {"clear", "seek"}},
        {8, 7, false, {"clear", "seek"}},
        // A standard the program does not know is a family of its own.
        {9, 10, false, {"clear", "seek"}},
        {8, 9, false, {"clear", "seek"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        OrderView left(log, "views");
        CQuillonviewDoc::Context context;
        CQuillonviewDoc doc(context);
        doc.AddView(&left, CQuillonviewDoc::ViewRole::LeftPane);
        CQuillonviewDoc::OptionActions actions;
        actions.clearDecodeServices = [&] { log.push_back("clear"); };
        actions.stopOttDecoding = [&] { log.push_back("stop OTT"); };
        actions.stopDecoding = [&] { log.push_back("stop"); };
        actions.reloadOttManifests = [&] { log.push_back("reload"); };
        actions.clearSeekBar = [&] { log.push_back("seek"); };
        doc.SetOptionActions(std::move(actions));
        CQvxOptions a, b;
        a.GetDeviceSettings().standard = c.from;
        b.GetDeviceSettings().standard = c.to;
        doc.OnOptionsChanged(a, b, c.force);
        std::vector<std::string> expected = c.expected;
        expected.push_back("views");
        EXPECT_EQ(log, expected) << c.from << " to " << c.to << (c.force ? " forced" : "");
    }
    // Without actions set, a change of family only re-targets the document.
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc(context);
    CQvxOptions a, b;
    a.GetDeviceSettings().standard = 4;
    b.GetDeviceSettings().standard = 1;
    doc.OnOptionsChanged(a, b, false);
    EXPECT_EQ(doc.m_tableDecoder.m_standard, 3);
}


// Answers every manifest request with "not found", at once and without a network.
class NotFoundClient : public Ott::IHttpClient {
public:
    Ott::HttpResponse Get(std::u16string_view, std::u16string_view, const Ott::HttpCancel*) override
    {
        Ott::HttpResponse response;
        response.error = Ott::HttpError::None;
        response.status = 404;
        return response;
    }
};

// A document whose option actions write what they are asked into a log, in order, with a view
// that logs "views" when it hears of the change.
struct ActionLog {
    std::vector<std::string> log;
    NotFoundClient client;
    int32_t inputKind = 0;
    OrderView view{log, "views"};
    std::unique_ptr<CQuillonviewDoc> doc;

    explicit ActionLog(bool withEngine = true)
    {
        CQuillonviewDoc::Context context;
        context.inputKind = [this] { return inputKind; };
        context.ottEngine = [this](IMessageTarget* target) {
            Ott::OttEngineOptions options;
            options.client = &client;
            return std::make_unique<Ott::OttEngine>(target, options);
        };
        doc = std::make_unique<CQuillonviewDoc>(context);
        if (withEngine)
            doc->OnNewDocument();
        doc->AddView(&view, CQuillonviewDoc::ViewRole::LeftPane);
        CQuillonviewDoc::OptionActions a;
        a.clearDecodeServices = [this] { log.push_back("clear"); };
        a.stopOttDecoding = [this] { log.push_back("stop OTT"); };
        a.stopDecoding = [this] { log.push_back("stop"); };
        a.reloadOttManifests = [this] { log.push_back("reload"); };
        a.clearSeekBar = [this] { log.push_back("seek"); };
        a.openOttAddress = [this](const std::u16string& url) {
            log.push_back("open " + std::string(url.begin(), url.end()));
        };
        a.ribbonStandardChanged = [this](int32_t from, int32_t to) {
            log.push_back("ribbon " + std::to_string(from) + ">" + std::to_string(to));
        };
        a.resendOttDecodeRecord = [this] { log.push_back("OTT record"); };
        a.rebuildTsDecodeServices = [this] { log.push_back("TS rebuild"); };
        a.sendFullScreenRecord = [this](uint32_t command) { log.push_back(std::to_string(command)); };
        doc->SetOptionActions(std::move(a));
    }
};

// Options that differ only in the standard; their other defaults are the document's own.
std::pair<CQvxOptions, CQvxOptions> SettledOptions(int32_t from, int32_t to)
{
    CQvxOptions a, b;
    a.GetDeviceSettings().standard = from;
    b.GetDeviceSettings().standard = to;
    return {a, b};
}

// Every step of an options change in its place: the decode services go, OTT opens its most
// recent address, the old family ends, the ribbon follows the standard, and only then do the
// views hear of it; the decode entries are renamed and the full-screen controls told last.
TEST(Document, AnOptionsChangeRunsItsStepsInOrder)
{
    ActionLog t;
    t.inputKind = 4;
    auto [a, b] = SettledOptions(0, 4);
    b.recentOtt = {u"http://h/new.mpd", u"http://h/old.mpd"};
    b.pidsHex = true;
    b.fullScreenMonitor = 1;
    t.doc->OnOptionsChanged(a, b, false);
    EXPECT_EQ(t.log, (std::vector<std::string>{"clear", "open http://h/new.mpd", "stop", "reload", "seek", "ribbon 0>4",
                                               "views", "OTT record", "32980", "32981"}));
    // Applied once more, nothing has changed: only the views hear of it.
    t.log.clear();
    t.doc->OnOptionsChanged(b, b, false);
    EXPECT_EQ(t.log, std::vector<std::string>{"views"});
    // Forced, every step but those of a change of family runs; the engine still has no address
    // (the action here opens nothing), so the address is asked for again.
    t.log.clear();
    t.doc->OnOptionsChanged(b, b, true);
    EXPECT_EQ(t.log, (std::vector<std::string>{"clear", "open http://h/new.mpd", "ribbon 4>4", "views", "OTT record",
                                               "32980", "32981"}));
}

// OTT opens the first address of the recent list only for a new engine that has no manifest
// address yet, and only when there is an address to open.
TEST(Document, EnteringOttOpensTheMostRecentAddressOfAnEngineWithNone)
{
    struct Case {
        const char* name;
        int32_t from, to;
        bool force;
        std::list<std::u16string> recent;
        bool engine;         // a document made one
        bool engineHasUrl;   // it opened an address before
        bool opens;
    };
    const Case cases[] = {
        {"entering OTT", 0, 4, false, {u"http://h/a.mpd", u"http://h/b.mpd"}, true, false, true},
        {"from ATSC 3.0", 6, 4, false, {u"http://h/a.mpd"}, true, false, true},
        {"forced in OTT", 4, 4, true, {u"http://h/a.mpd"}, true, false, true},
        {"no recent address", 0, 4, false, {}, true, false, false},
        {"engine has an address", 0, 4, false, {u"http://h/a.mpd"}, true, true, false},
        {"no engine", 0, 4, false, {u"http://h/a.mpd"}, false, false, false},
        {"OTT unchanged", 4, 4, false, {u"http://h/a.mpd"}, true, false, false},
        {"leaving OTT", 4, 0, false, {u"http://h/a.mpd"}, true, false, false},
        {"another standard", 0, 3, true, {u"http://h/a.mpd"}, true, false, false},
    };
    for (const Case& c : cases) {
        ActionLog t(c.engine);
        if (c.engineHasUrl)
            t.doc->Ott().Engine()->OpenUrls({u"http://h/earlier.mpd"});
        auto [a, b] = SettledOptions(c.from, c.to);
        b.recentOtt = c.recent;
        t.doc->OnOptionsChanged(a, b, c.force);
        const bool opened = std::count(t.log.begin(), t.log.end(), "open http://h/a.mpd") == 1;
        EXPECT_EQ(opened, c.opens) << c.name;
        EXPECT_EQ(std::count_if(t.log.begin(), t.log.end(), [](const std::string& l) { return l.rfind("open", 0) == 0; }),
                  c.opens ? 1 : 0)
            << c.name << ": only the first address opens";
    }
}

// The ribbon hears of the standard, old and new, whenever the standard, its character table or
// a forced apply renews the document's state; options that move nothing of it leave it alone.
TEST(Document, TheRibbonFollowsTheStandardWhenTheDocumentIsRenewed)
{
    struct Case {
        int32_t from, to;
        int32_t fromTable, toTable;
        bool force;
        const char* expected;   // the ribbon's line, or none
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, nullptr},
        {5, 5, 0, 0, false, nullptr},
        {0, 3, 0, 0, false, "ribbon 0>3"},
        {4, 7, 0, 0, false, "ribbon 4>7"},
        {0, 0, 0, 21, false, "ribbon 0>0"},
        {8, 8, 0, 0, true, "ribbon 8>8"},
    };
    for (const Case& c : cases) {
        ActionLog t(false);
        auto [a, b] = SettledOptions(c.from, c.to);
        a.GetDeviceSettings().codeTables[c.from] = c.fromTable;
        b.GetDeviceSettings().codeTables[c.to] = c.toTable;
        t.doc->OnOptionsChanged(a, b, c.force);
        std::vector<std::string> ribbon;
        std::copy_if(t.log.begin(), t.log.end(), std::back_inserter(ribbon),
                     [](const std::string& l) { return l.rfind("ribbon", 0) == 0; });
        EXPECT_EQ(ribbon, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << c.from << ">" << c.to << " tables " << c.fromTable << ">" << c.toTable;
        if (c.expected) {
            // Before the views, which read what the ribbon shows.
            EXPECT_LT(std::find(t.log.begin(), t.log.end(), c.expected), std::find(t.log.begin(), t.log.end(), "views"));
        }
    }
}

// A new PID or service-id format renames the decode entries of the input: OTT re-sends its
// decoding record, a transport stream rebuilds its services; inputs whose entries show no PIDs
// keep theirs. The format is the document's from then on, so applying it again renames nothing.
TEST(Document, ANewIdentifierFormatRenamesTheDecodeEntriesOfTheInput)
{
    struct Case {
        int32_t kind;
        bool pidsHex, serviceIdsHex, force;
        const char* expected;   // the renaming, or none
    };
    const Case cases[] = {
        {0, true, false, false, "TS rebuild"},
        {3, false, true, false, "TS rebuild"},
        {1, true, true, false, "TS rebuild"},
        {4, true, false, false, "OTT record"},
        {4, false, false, true, "OTT record"},
        {0, false, false, true, "TS rebuild"},
        {0, false, false, false, nullptr},
        {5, true, false, false, nullptr},
        {7, false, true, false, nullptr},
        {8, true, true, true, nullptr},
    };
    for (const Case& c : cases) {
        ActionLog t(false);
        t.inputKind = c.kind;
        auto [a, b] = SettledOptions(0, 0);
        b.pidsHex = c.pidsHex;
        b.serviceIdsHex = c.serviceIdsHex;
        t.doc->OnOptionsChanged(a, b, c.force);
        const auto renamings = std::count_if(t.log.begin(), t.log.end(), [](const std::string& l) {
            return l == "TS rebuild" || l == "OTT record";
        });
        const std::string where = "kind " + std::to_string(c.kind) + (c.force ? " forced" : "");
        ASSERT_EQ(renamings, c.expected ? 1 : 0) << where;
        if (c.expected) {
            const auto at = std::find(t.log.begin(), t.log.end(), c.expected);
            ASSERT_NE(at, t.log.end()) << where;
            EXPECT_GT(at, std::find(t.log.begin(), t.log.end(), "views")) << where << ": after the views";
        }
        EXPECT_EQ(t.doc->m_pidHex, c.pidsHex) << where;
        EXPECT_EQ(t.doc->m_serviceIdHex, c.serviceIdsHex) << where;
        t.log.clear();
        t.doc->OnOptionsChanged(b, b, false);
        EXPECT_EQ(t.log, std::vector<std::string>{"views"}) << where << ": applied again";
    }
}

// Any change of a video decoding setting (or a forced apply) tells the full-screen toggle and
// then the monitor choice; the volume, and options without such a change, tell them nothing.
TEST(Document, AChangedVideoSettingTellsTheFullScreenControls)
{
    struct Case {
        const char* name;
        std::function<void(CQvxOptions&)> change;
        bool force;
        bool tells;
    };
    const Case cases[] = {
        {"brightness", [](CQvxOptions& o) { o.brightness = 40; }, false, true},
        {"hardware acceleration", [](CQvxOptions& o) { o.hwAcceleration = !o.hwAcceleration; }, false, true},
        {"resolution", [](CQvxOptions& o) { o.quarterResolution = true; }, false, true},
        {"closed captions", [](CQvxOptions& o) { o.ccStream = 2; }, false, true},
        {"monitor", [](CQvxOptions& o) { o.fullScreenMonitor = 1; }, false, true},
        {"full screen", [](CQvxOptions& o) { o.fullScreen = true; }, false, true},
        {"forced", [](CQvxOptions&) {}, true, true},
        {"nothing", [](CQvxOptions&) {}, false, false},
        {"volume", [](CQvxOptions& o) { o.volume = 10; }, false, false},
        {"display format", [](CQvxOptions& o) { o.pidsHex = true; }, false, false},
    };
    for (const Case& c : cases) {
        ActionLog t(false);
        auto [a, b] = SettledOptions(0, 0);
        c.change(b);
        t.doc->OnOptionsChanged(a, b, c.force);
        std::vector<std::string> told;
        std::copy_if(t.log.begin(), t.log.end(), std::back_inserter(told),
                     [](const std::string& l) { return l == "32980" || l == "32981"; });
        const std::vector<std::string> expected =
            c.tells ? std::vector<std::string>{"32980", "32981"} : std::vector<std::string>{};
        EXPECT_EQ(told, expected) << c.name;
        if (c.tells) {
            EXPECT_EQ(t.log.back(), "32981") << c.name << ": last of all";
        }
    }
}

}  // namespace

}  // namespace DocumentTestLocal
