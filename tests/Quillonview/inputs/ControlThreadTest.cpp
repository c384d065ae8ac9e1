#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ControlThreadTestLocal {

namespace {

// One message as a fake received it: which object ('P' processing, 'I' input, 'W' window), the
// id, wParam, and whether it came as a send.
struct Seen {
    char target;
    uint32_t id;
    uint64_t wParam;
    bool send;
    bool operator==(const Seen&) const = default;
};

struct Journal {
    std::mutex m;
    std::vector<Seen> seen;
    int analyzersMade = 0;
    int readersMade = 0;
    void Add(Seen s)
    {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(s);
    }
    std::vector<Seen> Take()
    {
        std::lock_guard<std::mutex> lock(m);
        return std::exchange(seen, {});
    }
};

// Receives like the real objects: records, frees the records it owns, answers a fixed result.
class FakeTarget {
public:
    FakeTarget(Journal& journal, char target, int32_t result) : m_journal(journal), m_target(target), m_result(result) {}
    bool DoPost(uint32_t id, uint64_t wParam, uint64_t lParam)
    {
        m_journal.Add({m_target, id, wParam, false});
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t DoSend(uint32_t id, uint64_t wParam, uint64_t)
    {
        m_journal.Add({m_target, id, wParam, true});
        return m_result;
    }

private:
    Journal& m_journal;
    char m_target;
    int32_t m_result;
};

class FakeWindow : public IMessageTarget {
public:
    explicit FakeWindow(Journal& j) : m_fake(j, 'W', -7) {}
    bool PostMessage(uint32_t id, uint64_t w, int64_t l) override
    {
        return m_fake.DoPost(id, w, static_cast<uint64_t>(l));
    }

private:
    FakeTarget m_fake;
};

class FakeAnalyzer : public InputAnalyzer {
public:
    explicit FakeAnalyzer(Journal& j) : m_fake(j, 'P', 100), m_ring(16) {}
    bool Post(uint32_t id, uint64_t w, uint64_t l) override { return m_fake.DoPost(id, w, l); }
    int32_t Send(uint32_t id, uint64_t w, uint64_t l) override { return m_fake.DoSend(id, w, l); }
    void PushData(std::vector<uint8_t>) override {}
    RawByteBuffer& GetRingBuffer() override { return m_ring; }

private:
    FakeTarget m_fake;
    RawByteBuffer m_ring;
};

class FakeReader : public InputReader {
public:
    explicit FakeReader(Journal& j) : m_fake(j, 'I', 200) {}
    bool Post(uint32_t id, uint64_t w, uint64_t l) override { return m_fake.DoPost(id, w, l); }
    int32_t Send(uint32_t id, uint64_t w, uint64_t l) override { return m_fake.DoSend(id, w, l); }

private:
    FakeTarget m_fake;
};

class FakeFactory : public InputFactory {
public:
    explicit FakeFactory(Journal& j) : m_journal(j) {}
    std::unique_ptr<InputReader> CreateReader(IMessageHandler*, InputAnalyzer* analyzer) override
    {
        EXPECT_NE(analyzer, nullptr);   // the analyzer is always made first
        ++m_journal.readersMade;
        return std::make_unique<FakeReader>(m_journal);
    }
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler*) override
    {
        ++m_journal.analyzersMade;
        return std::make_unique<FakeAnalyzer>(m_journal);
    }

private:
    Journal& m_journal;
};

class ControlRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        live = MessageRecord::LiveCount();
        control = std::make_unique<ControlThread>(&window, [this](int32_t kind) -> std::unique_ptr<InputFactory> {
            if (kind == 2 || kind > 8)
                return nullptr;
            return std::make_unique<FakeFactory>(journal);
        });
        ASSERT_TRUE(control->Start(kThreadPriorityNormal, kInfinite));
    }
    void TearDown() override
    {
        control->Stop();
        control.reset();
        EXPECT_EQ(MessageRecord::LiveCount(), live);
    }
    int32_t Select(int32_t kind, const std::u16string& source)
    {
        return control->Send(WM_APP_SELECT_INPUT, static_cast<uint64_t>(kind), AsParam(&source));
    }
    // Handled in order: a send after posts returns once they were routed.
    void Flush() { control->Send(WM_APP + 0x3D, 0, 0); }

    int64_t live = 0;
    Journal journal;
    FakeWindow window{journal};
    std::unique_ptr<ControlThread> control;
};

struct RouteCase {
    uint32_t n;                  // WM_APP + n
    int32_t result;              // answer to a send
    std::vector<Seen> routed;    // what the fakes saw, in order
};

std::vector<RouteCase> AllRoutes()
{
    auto p = [](uint32_t n) { return Seen{'P', WM_APP + n, 5, true}; };
    auto i = [](uint32_t n) { return Seen{'I', WM_APP + n, 5, true}; };
    auto w = [](uint32_t n) { return Seen{'W', WM_APP + n, 5, false}; };
    std::vector<RouteCase> cases;
    for (uint32_t n : {0x02u, 0x03u, 0x0Cu, 0x0Eu, 0x0Fu, 0x12u, 0x14u, 0x16u, 0x17u, 0x18u, 0x1Au, 0x21u, 0x24u,
                       0x25u, 0x29u, 0x2Cu, 0x3Au, 0x3Bu})
        cases.push_back({n, 100, {p(n)}});
    for (uint32_t n : {0x05u, 0x1Cu, 0x22u, 0x3Cu, 0x3Eu, 0x3Fu, 0x37u, 0x35u})
        cases.push_back({n, 200, {i(n)}});
    for (uint32_t n : {0x04u, 0x0Bu, 0x10u, 0x11u, 0x13u, 0x15u, 0x1Bu, 0x26u, 0x27u, 0x2Du, 0x2Eu, 0x30u, 0x31u,
                       0x32u, 0x33u, 0x38u, 0x39u})
        cases.push_back({n, 0, {w(n)}});
    for (uint32_t n : {0x07u, 0x08u, 0x09u})
        cases.push_back({n, 0, {Seen{'P', WM_APP + n, 5, false}, w(n)}});
    cases.push_back({0x0A, 0, {Seen{'P', WM_APP + 0x0A, 5, false}}});
    cases.push_back({0x19, 200, {p(0x19), i(0x19)}});
    cases.push_back({0x1D, 200, {p(0x1D), i(0x1D)}});
    cases.push_back({0x36, -1, {w(0x36)}});
    cases.push_back({0x23, -1, {}});   // no record: nothing to route
    cases.push_back({0x34, -1, {}});
    for (uint32_t n : {0x00u, 0x01u, 0x06u, 0x0Du, 0x1Eu, 0x1Fu, 0x20u, 0x28u, 0x2Au, 0x2Bu, 0x2Fu, 0x3Du, 0x40u,
                       0x7FFFu})
        cases.push_back({n, -1, {}});
    return cases;
}

// Every id sent (without payload) to a control thread that holds a pair of kind 0.
TEST_F(ControlRouting, EveryIdGoesWhereTheTableSays)
{
    ASSERT_EQ(Select(0, u"file:///a.ts"), 200);
    journal.Take();
    const std::vector<RouteCase> cases = AllRoutes();
    // The table names every id from WM_APP+0x00 to WM_APP+0x3F exactly once.
    std::vector<int> named(0x40, 0);
    for (const RouteCase& c : cases)
        if (c.n < 0x40)
            ++named[c.n];
    EXPECT_EQ(named, std::vector<int>(0x40, 1));
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "WM_APP+0x" << std::hex << c.n);
        EXPECT_EQ(control->Send(WM_APP + c.n, 5, 0), c.result);
        EXPECT_EQ(journal.Take(), c.routed);
    }
    EXPECT_EQ(journal.analyzersMade, 1);
}

TEST_F(ControlRouting, PostsPassOnAsPostsAndMissingObjectsAnswerMinusOne)
{
    // No pair yet: processing and input messages find nobody.
    EXPECT_EQ(control->Send(WM_APP_RESET_ANALYSIS, 0, 0), -1);
    EXPECT_EQ(control->Send(WM_APP_REQUEST_STATUS, 0, 0), -1);
    EXPECT_EQ(control->Send(WM_APP_T2MI_REQUEST, 0, 0), -1);
    // A snapshot request nobody takes is freed by the control thread.
    EXPECT_EQ(control->Send(WM_APP_SNAPSHOT_REQUEST, 0, AsParam(new SnapshotRequest)), -1);
    // Posted payloads for a missing processing object are freed too (the live count checks it).
    EXPECT_TRUE(control->Post(WM_APP_PCR_PID, 0, AsParam(new PcrPidSelection)));
    EXPECT_TRUE(control->Post(WM_APP_SET_DECODER_FEED, 0, AsParam(new DecoderFeedRecord)));
    Flush();
    EXPECT_TRUE(journal.Take().empty());

    ASSERT_EQ(Select(0, u"file:///a.ts"), 200);
    journal.Take();
    EXPECT_TRUE(control->Post(WM_APP_RESET_ANALYSIS, 9, 0));
    EXPECT_TRUE(control->Post(WM_APP_SET_TUNING, 9, 0));
    EXPECT_TRUE(control->Post(WM_APP_SET_INPUT_KIND, 9, 0));   // the kind is always sent
    Flush();
    const std::vector<Seen> expected = {{'P', WM_APP_RESET_ANALYSIS, 9, false},
                                        {'P', WM_APP_SET_TUNING, 9, false},
                                        {'I', WM_APP_SET_TUNING, 9, false},
                                        {'P', WM_APP_SET_INPUT_KIND, 9, true},
                                        {'I', WM_APP_SET_INPUT_KIND, 9, true}};
    EXPECT_EQ(journal.Take(), expected);
}

TEST_F(ControlRouting, InputStatusTellsTheProcessingObjectRateAndLockThenTheWindow)
{
    ASSERT_EQ(Select(0, u"file:///a.ts"), 200);
    journal.Take();
    auto* status = new InputStatusMsg;
    status->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kRateChanged;
    status->lock = true;
    status->rate = 38000000;
    EXPECT_EQ(control->Send(WM_APP_INPUT_STATUS, 0, AsParam(status)), 0);
    const std::vector<Seen> expected = {{'P', WM_APP_INPUT_RATE, 38000000, false},
                                        {'P', WM_APP_SIGNAL_DETECTED, 0, false},
                                        {'W', WM_APP_INPUT_STATUS, 0, false}};
    EXPECT_EQ(journal.Take(), expected);

    auto* lost = new InputStatusMsg;
    lost->flags = InputStatusMsg::kLockChanged;
    EXPECT_EQ(control->Send(WM_APP_INPUT_STATUS, 0, AsParam(lost)), 0);
    const std::vector<Seen> expectedLost = {{'P', WM_APP_SIGNAL_LOST, 0, false}, {'W', WM_APP_INPUT_STATUS, 0, false}};
    EXPECT_EQ(journal.Take(), expectedLost);
}

TEST_F(ControlRouting, SelectionRebuildsOnlyOnAChangeOfKindOrSource)
{
    EXPECT_EQ(Select(0, u"file:///a.ts"), 200);
    EXPECT_EQ(Select(0, u"file:///a.ts"), 200);   // the same: no rebuild, the reader still hears it
    EXPECT_EQ(journal.analyzersMade, 1);
    EXPECT_EQ(journal.readersMade, 1);
    const std::vector<Seen> twice = {{'I', WM_APP_SELECT_INPUT, 0, true}, {'I', WM_APP_SELECT_INPUT, 0, true}};
    EXPECT_EQ(journal.Take(), twice);

    const int32_t kind3 = 3;
    control->Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind3));   // the kind alone keeps the pair
    EXPECT_EQ(journal.analyzersMade, 1);
    EXPECT_EQ(Select(3, u"file:///a.ts"), 200);                // ...and then matches: nothing new
    EXPECT_EQ(journal.analyzersMade, 1);
    EXPECT_EQ(Select(3, u"file:///b.ts"), 200);                // another source: a new pair
    EXPECT_EQ(journal.analyzersMade, 2);

    EXPECT_EQ(Select(2, u"file:///b.ts"), -1);   // DVB-RCS has no factory: no pair at all
    EXPECT_EQ(journal.analyzersMade, 2);
    EXPECT_EQ(control->Send(WM_APP_RESET_ANALYSIS, 0, 0), -1);
}

TEST_F(ControlRouting, CarrierIdEventsAndForwardedNotifications)
{
    ASSERT_EQ(Select(4, u"https://x/manifest.mpd"), 200);
    journal.Take();
    // Kind 4 is not a TS kind: the event is destroyed here (the live count checks it).
    EXPECT_EQ(control->Send(WM_APP_CID_EVENT, 0, AsParam(new CidWinEvent(1))), -1);
    EXPECT_TRUE(journal.Take().empty());

    auto* forward = new ForwardedNotification;
    forward->innerId = WM_APP_LOG;
    forward->innerValue = AsParam(MakeLogRecord(0, true, u"carrier found"));
    EXPECT_EQ(control->Send(WM_APP_FORWARD, 1, AsParam(forward)), -1);
    const std::vector<Seen> expected = {{'W', WM_APP_LOG, 0, false}};
    EXPECT_EQ(journal.Take(), expected);
}

TEST(ControlThreadWithoutWindow, WindowMessagesAreDroppedAndTheirRecordsFreed)
{
    const int64_t live = MessageRecord::LiveCount();
    {
        ControlThread control(nullptr, [](int32_t) { return nullptr; });
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        EXPECT_EQ(control.Send(WM_APP_LOG, 0, AsParam(MakeLogRecord(0, false, u"x"))), 0);
        EXPECT_EQ(control.Send(WM_APP_INPUT_STATUS, 0, AsParam(new InputStatusMsg)), 0);
        EXPECT_EQ(control.Send(WM_APP_RECORDING_SIZE, 0, AsParam(new RecordingSize)), 0);
        control.Stop();
    }
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

// The DAB messages' payloads with no taker (no window, no input): the trees and the service list
// are freed as the records they are, the stream selection's entry and audio switch as theirs
// (the leak checker sees the plain ones).
TEST(ControlThreadWithoutWindow, DabPayloadsWithoutTakerAreFreed)
{
    const int64_t live = MessageRecord::LiveCount();
    {
        ControlThread control(nullptr, [](int32_t) { return nullptr; });
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        auto* trees = new Dab::DabTreesMsg;
        trees->fic = std::make_unique<GenTree>();
        trees->fic->SetRoot(GenTreeItem());
        trees->ensemble = std::make_unique<GenTree>();
        EXPECT_EQ(control.Send(WM_APP_DAB_RESULT_1, 0, AsParam(trees)), 0);
        auto* list = new Dab::DabServiceListMsg;
        list->entries = {{"Radio", 0x5001, 1}};
        list->entriesPresent = true;
        EXPECT_EQ(control.Send(WM_APP_DAB_RESULT_2, 0, AsParam(list)), 0);
        // Posted: the control thread owns them on, handled or still queued at the stop.
        EXPECT_TRUE(control.Post(WM_APP_DAB_SELECT_1, 0, AsParam(new Dab::DabServiceEntry{"Radio", 0x5001, 1})));
        EXPECT_TRUE(control.Post(WM_APP_DAB_SELECT_2, 0, AsParam(new bool(true))));
        control.Stop();
    }
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

}  // namespace

}  // namespace ControlThreadTestLocal
