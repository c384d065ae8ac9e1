#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
    EXPECT_EQ(refusing.refused, 8) << "OTT asks no snapshot of the processing thread";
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
    EXPECT_EQ(CQuillonviewDoc::MediaFamily(-1), -1);
    EXPECT_EQ(CQuillonviewDoc::MediaFamily(9), -1);
}

}  // namespace

}  // namespace DocumentTestLocal
