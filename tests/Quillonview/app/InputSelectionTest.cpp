// The input road without a window: what the control thread is asked, the retry state that
// follows each answer, and the message-bar lines of each outcome; then recording and tracing,
// and one run through the real control thread with a small transport-stream file.
#include "Quillonview/app/InputSelection.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/StreamAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace InputSelectionTestLocal {

namespace {

// Answers every Send with the next scripted result (0 once the script is used up) and keeps
// what it was asked.
struct FakeControl : IMessageHandler {
    struct Call {
        uint32_t id;
        uint64_t wParam;
        std::u16string text;
    };
    std::vector<int32_t> answers;
    std::vector<Call> calls;
    uint64_t bytesToReport = 0;
    std::u16string logPath;
    std::u16string failure;   // what the input tells of its last failure (not a call of the script)

    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        if (id == WM_APP_INPUT_FAILURE) {
            *reinterpret_cast<std::u16string*>(uintptr_t(lParam)) = failure;
            return 0;
        }
        Call call{id, wParam, {}};
        if ((id == WM_APP_SELECT_INPUT || id == WM_APP_START_RECORDING) && lParam != 0)
            call.text = *reinterpret_cast<const std::u16string*>(uintptr_t(lParam));
        if (id == WM_APP_TR101290_START_LOG && lParam != 0) {
            const auto* r = reinterpret_cast<const Tr101290LogRequest*>(uintptr_t(lParam));
            call.text = r->profile + u"|" + r->text2 + u"|" + r->text3 + (r->flag ? u"|xml" : u"|text");
        }
        if (id == WM_APP_STOP_RECORDING && lParam != 0)
            *reinterpret_cast<uint64_t*>(uintptr_t(lParam)) = bytesToReport;
        if (id == WM_APP_TR101290_LOG_PATH && lParam != 0)
            reinterpret_cast<Tr101290LogPathQuery*>(uintptr_t(lParam))->path = logPath;
        calls.push_back(call);
        if (answers.empty())
            return 0;
        const int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

struct Harness {
    FakeControl control;
    bool withControl = true;
    std::vector<std::pair<std::u16string, bool>> lines;
    std::vector<int32_t> kinds;
    InputSelection input{InputSelection::Hooks{
        [this]() -> IMessageHandler* { return withControl ? &control : nullptr; },
        [this](const std::u16string& t, bool f) { lines.emplace_back(t, f); },
        [this](int32_t k) { kinds.push_back(k); }, nullptr, nullptr}};
};

}  // namespace

TEST(InputSelection, OutcomesOfOpeningSetStateAndMessageLines)
{
    struct Case {
        const char* name;
        std::u16string url;
        bool quiet;
        int32_t answer;
        bool opened;
        int32_t state;
        std::u16string line;   // empty: no line
        bool forward;
    };
    const Case cases[] = {
        {"file opens", u"file:////s/a.ts", false, 0, true, InputSelection::kOpen, u"Open: /s/a.ts", false},
        {"file fails, not retried", u"file:////s/a.ts", false, -1, false, InputSelection::kIdle,
         u"ERROR: failed to open: /s/a.ts", true},
        {"stream fails", u"udp://239.1.1.1:1234", false, -1, false, InputSelection::kLost,
         u"ERROR: failed to open: udp://239.1.1.1:1234", true},
        {"stream fails quietly", u"udp://239.1.1.1:1234", true, -1, false, InputSelection::kIdle, u"", false},
        {"receiver port fails", u"hw://2145000001:1", false, -1, false, InputSelection::kLost,
         u"ERROR: failed to open: hw://2145000001:1", true},
        {"receiver port opens", u"hw://2145000001:1", false, 0, true, InputSelection::kOpen, u"Open: hw://2145000001:1",
         false},
        {"adapter in use", u"hw://2145000001:1", false, InputSelection::kResultInUse, false, InputSelection::kInUse,
         u"Error: hw://2145000001:1 already in use by another application", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.control.answers = {c.answer};
        EXPECT_EQ(h.input.OpenInput(c.url, 0, false, c.quiet), c.opened);
        EXPECT_EQ(h.input.State(), c.state);
        ASSERT_EQ(h.control.calls.size(), 1u);
        EXPECT_EQ(h.control.calls[0].id, uint32_t(WM_APP_SELECT_INPUT));
        EXPECT_EQ(h.control.calls[0].text, c.url);
        if (c.line.empty()) {
            EXPECT_TRUE(h.lines.empty());
        } else {
            ASSERT_EQ(h.lines.size(), 1u);
            EXPECT_EQ(h.lines[0].first, c.line);
            EXPECT_EQ(h.lines[0].second, c.forward);
        }
    }
}

TEST(InputSelection, SameSourceAgainDependsOnTheStateAndAKindChangeIsReported)
{
    Harness h;
    ASSERT_TRUE(h.input.OpenFile(u"/s/a.ts"));
    // Open already: nothing is sent again.
    EXPECT_TRUE(h.input.OpenInput(u"file:////s/a.ts", 0, false, false));
    EXPECT_EQ(h.control.calls.size(), 1u);
    // Another kind of the same source is a new opening, and the application hears of the kind.
    EXPECT_TRUE(h.input.OpenInput(u"file:////s/a.ts", 3, false, false));
    EXPECT_EQ(h.control.calls.size(), 2u);
    EXPECT_EQ(h.control.calls[1].wParam, 3u);
    EXPECT_EQ(h.kinds, std::vector<int32_t>{3});
    // Lost: the operator's choice of the same source tries it again at once (and says so once
    // more when it fails); a quiet call (a retry's) waits for the retry.
    Harness lost;
    lost.control.answers = {-1, -1, 0};
    EXPECT_FALSE(lost.input.OpenInput(u"hw://2139000066:1", 0, false, false));
    EXPECT_FALSE(lost.input.OpenInput(u"hw://2139000066:1", 0, false, false));
    EXPECT_EQ(lost.control.calls.size(), 2u);
    EXPECT_EQ(lost.lines.size(), 2u);
    EXPECT_FALSE(lost.input.OpenInput(u"hw://2139000066:1", 0, false, true));
    EXPECT_EQ(lost.control.calls.size(), 2u);
    EXPECT_TRUE(lost.input.OpenInput(u"hw://2139000066:1", 0, false, false));
    EXPECT_EQ(lost.input.State(), InputSelection::kOpen);
    EXPECT_EQ(lost.lines.back().first, u"hw://2139000066:1 reconnected");
}

// A port that cannot be opened: the line says what the input was doing and the device
// library's answer, as the input side tells it.
TEST(InputSelection, AFailureSaysWhatFailedAndTheDeviceLibrarysAnswer)
{
    Harness h;
    h.control.answers = {-1};
    h.control.failure = u"attaching the port: ZQAPI_E_NO_SUCH_PORT";
    EXPECT_FALSE(h.input.OpenInput(u"hw://2139000066:3", 0, false, false));
    ASSERT_EQ(h.lines.size(), 1u);
    EXPECT_EQ(h.lines[0].first, u"ERROR: failed to open: hw://2139000066:3 (attaching the port: ZQAPI_E_NO_SUCH_PORT)");
    // A tuning the open port refused.
    h.control.answers = {0};
    h.control.failure = u"tuning: ZQAPI_E_INVALID_FREQ";
    ASSERT_TRUE(h.input.OpenInput(u"hw://2139000066:1", 0, false, false));
    EXPECT_EQ(h.input.TuningRefusedLine(), u"ERROR: tuning refused: hw://2139000066:1 (tuning: ZQAPI_E_INVALID_FREQ)");
}

TEST(InputSelection, NoControlThreadAndNoPathFail)
{
    Harness h;
    h.withControl = false;
    EXPECT_FALSE(h.input.OpenFile(u"/s/a.ts"));
    ASSERT_FALSE(h.lines.empty());
    EXPECT_EQ(h.lines.back().first, u"ERROR: failed to open: /s/a.ts");
    Harness empty;
    EXPECT_FALSE(empty.input.OpenFile(u""));
    ASSERT_EQ(empty.lines.size(), 1u);
    EXPECT_EQ(empty.lines[0].first, u"File: No file specified");
    EXPECT_TRUE(empty.control.calls.empty());
}

TEST(InputSelection, RetryReopensALostInputAndReportsTheReconnection)
{
    Harness h;
    h.control.answers = {0, -1};
    ASSERT_TRUE(h.input.OpenInput(u"udp://239.1.1.1:1234", 0, false, false));
    EXPECT_EQ(h.input.RetriesLeft(), InputSelection::kRetries);
    // The source changes and fails: lost.
    EXPECT_FALSE(h.input.OpenInput(u"udp://239.1.1.2:1234", 0, false, false));
    ASSERT_EQ(h.input.State(), InputSelection::kLost);
    // Retries that fail count down quietly; the one that works says so and refills the count.
    h.control.answers = {-1, -1, 0};
    EXPECT_FALSE(h.input.RetryTimerElapsed());
    EXPECT_FALSE(h.input.RetryTimerElapsed());
    const size_t linesBefore = h.lines.size();
    EXPECT_TRUE(h.input.RetryTimerElapsed());
    EXPECT_EQ(h.input.State(), InputSelection::kOpen);
    EXPECT_EQ(h.input.RetriesLeft(), InputSelection::kRetries);
    ASSERT_EQ(h.lines.size(), linesBefore + 1);
    EXPECT_EQ(h.lines.back().first, u"udp://239.1.1.2:1234 reconnected");
    // Open: nothing to do.
    const size_t calls = h.control.calls.size();
    EXPECT_TRUE(h.input.RetryInput());
    EXPECT_EQ(h.control.calls.size(), calls);
}

// After a source that failed, the user's next choice is a new input: "Open:", not a reconnection
// of something that was never there (the failed source itself, retried, does reconnect: above).
TEST(InputSelection, AnotherSourceAfterAFailedOneIsOpenedNotReconnected)
{
    Harness h;
    h.control.answers = {-1, 0};
    EXPECT_FALSE(h.input.OpenInput(u"hw://2180000123:4", 0, false, false));
    ASSERT_EQ(h.input.State(), InputSelection::kLost);
    ASSERT_TRUE(h.input.OpenInput(u"hw://245000077", 0, false, false));
    EXPECT_EQ(h.input.State(), InputSelection::kOpen);
    ASSERT_FALSE(h.lines.empty());
    EXPECT_EQ(h.lines.back().first, u"Open: hw://245000077");
}

TEST(InputSelection, AdapterListChangesCloseALostAdapterAndReopenOneThatCameBack)
{
    const std::u16string hw = u"hw://2180000123:4";
    const std::u16string gone = u"ZQA-2180 port 4 - PCIe disconnected";
    struct Case {
        const char* what;
        std::vector<int32_t> before;   // answers that bring the input to its state
        int32_t stateBefore;
        bool present;
        std::vector<int32_t> answers;  // answers to what the list change asks
        bool result;
        int32_t state;
        std::vector<std::u16string> asked;  // the sources sent to the control thread, in order
        std::u16string line;                // the last message line; empty: no new line
    };
    const std::vector<Case> cases = {
        {"open, the adapter left: closed and lost", {0}, InputSelection::kOpen, false, {}, false,
         InputSelection::kLost, {u""}, gone},
        {"open, the adapter still there: nothing", {0}, InputSelection::kOpen, true, {}, true, InputSelection::kOpen, {},
         u""},
        {"lost, the adapter came back: reopened", {0, -1}, InputSelection::kLost, true, {0}, true,
         InputSelection::kOpen, {hw}, hw + u" reconnected"},
        {"lost, the adapter came back but does not open: lost", {0, -1}, InputSelection::kLost, true, {-1}, false,
         InputSelection::kLost, {hw}, u""},
        {"lost, still away: nothing", {0, -1}, InputSelection::kLost, false, {}, false, InputSelection::kLost, {}, u""},
        {"in use, the list changed: tried once more", {InputSelection::kResultInUse}, InputSelection::kInUse, true, {0},
         true, InputSelection::kOpen, {hw}, u"Open: " + hw},
        {"in use and gone: nothing", {InputSelection::kResultInUse}, InputSelection::kInUse, false, {}, false,
         InputSelection::kInUse, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.control.answers = c.before;
        h.input.OpenInput(c.before.size() > 1 ? u"udp://239.1.1.1:1234" : hw, 0, false, false);
        if (c.before.size() > 1)
            h.input.OpenInput(hw, 0, false, true);
        ASSERT_EQ(h.input.State(), c.stateBefore);
        const size_t calls = h.control.calls.size();
        const size_t lines = h.lines.size();
        h.control.answers = c.answers;
        EXPECT_EQ(h.input.AdapterListChanged(c.present, gone), c.result);
        EXPECT_EQ(h.input.State(), c.state);
        std::vector<std::u16string> asked;
        for (size_t i = calls; i < h.control.calls.size(); ++i) {
            EXPECT_EQ(h.control.calls[i].id, WM_APP_SELECT_INPUT);
            asked.push_back(h.control.calls[i].text);
        }
        EXPECT_EQ(asked, c.asked);
        if (c.line.empty()) {
            EXPECT_EQ(h.lines.size(), lines);
        } else {
            ASSERT_GT(h.lines.size(), lines);
            EXPECT_EQ(h.lines.back().first, c.line);
            EXPECT_EQ(h.input.Source(), hw) << "the source is kept for the adapter's return";
        }
    }
}

// While the input is lost, the information views say why: a port that could not be opened
// names what failed; one whose adapter is away is disconnected, also when a retry fails meanwhile.
TEST(InputSelection, TheLostTextTellsAFailureFromADisconnection)
{
    const std::u16string hw = u"hw://2180000123:4";
    const AdapterLabel label(hw);
    const std::u16string failed = u"ZQA-2180 port 4 - failed to open (attaching the port: ZQAPI_E_NO_SUCH_PORT)";
    const std::u16string gone = u"ZQA-2180 port 4 - PCIe disconnected";
    struct Case {
        const char* what;
        std::function<void(Harness&)> steps;
        int32_t state;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"chosen, it does not open",
         [&](Harness& h) {
             h.control.answers = {-1};
             h.input.OpenInput(hw, 0, false, false);
         },
         InputSelection::kLost, failed},
        {"open, its adapter left",
         [&](Harness& h) {
             h.control.answers = {0};
             h.input.OpenInput(hw, 0, false, false);
             h.input.AdapterListChanged(false, gone);
         },
         InputSelection::kLost, gone},
        {"its adapter away, a retry fails",
         [&](Harness& h) {
             h.control.answers = {0, 0, -1};
             h.input.OpenInput(hw, 0, false, false);
             h.input.AdapterListChanged(false, gone);
             h.input.RetryInput();
         },
         InputSelection::kLost, gone},
        {"its adapter away and chosen again",
         [&](Harness& h) {
             h.control.answers = {0, 0, -1};
             h.input.OpenInput(hw, 0, false, false);
             h.input.AdapterListChanged(false, gone);
             h.input.OpenInput(hw, 0, false, false);
         },
         InputSelection::kLost, gone},
        {"its adapter back, it does not open",
         [&](Harness& h) {
             h.control.answers = {0, 0, -1};
             h.input.OpenInput(hw, 0, false, false);
             h.input.AdapterListChanged(false, gone);
             h.input.AdapterListChanged(true, gone);
         },
         InputSelection::kLost, failed},
        {"failed, then its adapter left",
         [&](Harness& h) {
             h.control.answers = {-1};
             h.input.OpenInput(hw, 0, false, false);
             h.input.AdapterListChanged(false, gone);
         },
         InputSelection::kLost, gone},
        {"awaited at start-up, the retries fail",
         [&](Harness& h) {
             h.control.answers = {-1};
             h.input.Await(hw, 0);
             h.input.RetryInput();
         },
         InputSelection::kAwaiting, gone},
        {"failed, then another source fails",
         [&](Harness& h) {
             h.control.answers = {0, 0, -1};
             h.input.OpenInput(u"hw://2180000123:1", 0, false, false);
             h.input.AdapterListChanged(false, gone);
             h.input.OpenInput(hw, 0, false, false);
         },
         InputSelection::kLost, failed},
    };
    // (The closing of an input whose adapter left takes an answer of the script too.)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.control.failure = u"attaching the port: ZQAPI_E_NO_SUCH_PORT";
        c.steps(h);
        EXPECT_EQ(h.input.State(), c.state);
        EXPECT_EQ(h.input.LostText(label), c.text);
    }
}

TEST(InputSelection, RetryTimerRunsOutOfRetries)
{
    Harness h;
    h.control.answers = {-1, -1, -1, -1, -1, -1};
    h.input.OpenInput(u"udp://239.1.1.1:1234", 0, false, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(h.input.RetryTimerElapsed());
    EXPECT_EQ(h.input.RetriesLeft(), 0);
    const size_t calls = h.control.calls.size();
    EXPECT_FALSE(h.input.RetryTimerElapsed());
    EXPECT_EQ(h.control.calls.size(), calls);
}

// A port away for longer than the retry timer's four rounds (8 s) is still reopened when its
// adapter comes back: the retries spent only make a failure at that moment reported instead of
// quiet. The timer's rounds while the adapter is away do not ask the control thread at all.
TEST(InputSelection, AnAdapterBackAfterTheRetriesAreSpentIsReopened)
{
    const std::u16string hw = u"hw://2180000123:1";
    const std::u16string gone = u"ZQA-2180 port 1 - PCIe disconnected";
    struct Case {
        const char* what;
        int32_t answerOnReturn;
        int32_t state;
        std::u16string line;   // the message bar's line at the return
    };
    const Case cases[] = {
        {"it opens", 0, InputSelection::kOpen, hw + u" reconnected"},
        {"it fails, said so", -1, InputSelection::kLost, u"ERROR: failed to open: " + hw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool present = true;
        Harness h;
        InputSelection input{InputSelection::Hooks{
            [&h]() -> IMessageHandler* { return &h.control; },
            [&h](const std::u16string& t, bool f) { h.lines.emplace_back(t, f); }, nullptr, nullptr,
            [&present] { return present; }}};
        h.control.answers = {0, 0};
        ASSERT_TRUE(input.OpenInput(hw, 0, false, false));
        present = false;
        input.AdapterListChanged(false, gone);
        ASSERT_EQ(input.State(), InputSelection::kLost);
        const size_t callsAway = h.control.calls.size();
        for (int i = 0; i < InputSelection::kRetries; ++i)
            EXPECT_FALSE(input.RetryTimerElapsed());
        EXPECT_EQ(input.RetriesLeft(), 0);
        EXPECT_EQ(h.control.calls.size(), callsAway);
        present = true;
        h.control.answers = {c.answerOnReturn};
        EXPECT_EQ(input.AdapterListChanged(true, gone), c.answerOnReturn == 0);
        EXPECT_EQ(input.State(), c.state);
        ASSERT_EQ(h.control.calls.size(), callsAway + 1);
        EXPECT_EQ(h.control.calls.back().text, hw);
        ASSERT_FALSE(h.lines.empty());
        EXPECT_EQ(h.lines.back().first, c.line);
        EXPECT_TRUE(h.lines.back().second);
    }
}

// A port that leaves and comes back before the retry timer's round: the round that then comes
// finds it open and spends nothing, so however often that happens a later loss still has every
// timed retry (the last one reopens it).
TEST(InputSelection, ARetryRoundOnAnInputOpenAgainSpendsNothing)
{
    const std::u16string hw = u"hw://2180000123:1";
    const std::u16string gone = u"ZQA-2180 port 1 - PCIe disconnected";
    bool present = true;
    Harness h;
    InputSelection input{InputSelection::Hooks{
        [&h]() -> IMessageHandler* { return &h.control; },
        [&h](const std::u16string& t, bool f) { h.lines.emplace_back(t, f); }, nullptr, nullptr,
        [&present] { return present; }}};
    ASSERT_TRUE(input.OpenInput(hw, 0, false, false));
    for (int i = 0; i < InputSelection::kRetries + 1; ++i) {
        SCOPED_TRACE(i);
        present = false;
        input.AdapterListChanged(false, gone);
        ASSERT_EQ(input.State(), InputSelection::kLost);
        present = true;
        ASSERT_TRUE(input.AdapterListChanged(true, gone));
        ASSERT_EQ(input.State(), InputSelection::kOpen);
        const size_t calls = h.control.calls.size();
        EXPECT_TRUE(input.RetryTimerElapsed());
        EXPECT_EQ(input.RetriesLeft(), InputSelection::kRetries);
        EXPECT_EQ(h.control.calls.size(), calls);
    }
    // Lost for good now (the port stays, its opening fails until the last round).
    h.control.answers = {-1, -1, -1, -1, 0};
    ASSERT_FALSE(input.OpenInput(hw + u"x", 0, false, false));
    ASSERT_EQ(input.State(), InputSelection::kLost);
    for (int i = 0; i < InputSelection::kRetries - 1; ++i)
        EXPECT_FALSE(input.RetryTimerElapsed());
    EXPECT_TRUE(input.RetryTimerElapsed());
    EXPECT_EQ(input.State(), InputSelection::kOpen);
}

TEST(InputSelection, RecordingAnswersFalseWhenItDidNotStart)
{
    Harness h;
    // No input yet.
    EXPECT_FALSE(h.input.StartRecording(u"/r/out.ts"));
    ASSERT_FALSE(h.lines.empty());
    EXPECT_EQ(h.lines.back(), std::make_pair(std::u16string(u"Start recording failed (/r/out.ts)"), true));
    ASSERT_TRUE(h.input.OpenFile(u"/s/a.ts"));
    EXPECT_FALSE(h.input.StartRecording(u""));
    EXPECT_EQ(h.lines.back(), std::make_pair(std::u16string(u"Selection of a record file failed"), true));
    // The processing side refuses (file not writable).
    h.control.answers = {-1};
    EXPECT_FALSE(h.input.StartRecording(u"/r/out.ts"));
    EXPECT_EQ(h.lines.back().first, u"Start recording failed (/r/out.ts)");
    EXPECT_FALSE(h.input.IsRecording());
    EXPECT_FALSE(h.input.StopRecording());
    // Accepted, then stopped with the bytes written.
    EXPECT_TRUE(h.input.StartRecording(u"/r/out.ts"));
    EXPECT_EQ(h.control.calls.back().text, u"/r/out.ts");
    h.control.bytesToReport = 188 * 10;
    uint64_t bytes = 0;
    EXPECT_TRUE(h.input.StopRecording(&bytes));
    EXPECT_EQ(bytes, 1880u);
    EXPECT_FALSE(h.input.IsRecording());
}

TEST(InputSelection, TracingCarriesTheRequestAndStopsWithTheLogPath)
{
    Harness h;
    InputSelection::TracingRequest r{u"DVB default", u"log", u"/logs", true};
    EXPECT_FALSE(h.input.StartTracing(r));   // no input
    ASSERT_TRUE(h.input.OpenFile(u"/s/a.ts"));
    h.control.answers = {-1};
    EXPECT_FALSE(h.input.StartTracing(r));
    EXPECT_TRUE(h.input.StartTracing(r));
    EXPECT_EQ(h.control.calls.back().text, u"DVB default|log|/logs|xml");
    EXPECT_TRUE(h.input.IsTracing());
    h.control.logPath = u"/logs/log_1.xml";
    EXPECT_EQ(h.input.QueryLogPath(), u"/logs/log_1.xml");
    // A refused stop leaves the log running; the next one ends it.
    h.control.answers = {-1};
    EXPECT_FALSE(h.input.StopTracing());
    EXPECT_TRUE(h.input.IsTracing());
    EXPECT_TRUE(h.input.StopTracing());
    EXPECT_EQ(h.control.calls.back().id, uint32_t(WM_APP_TR101290_STOP_LOG));
    EXPECT_FALSE(h.input.IsTracing());
}

TEST(InputSelection, Families)
{
    EXPECT_TRUE(InputSelection::SameFamily(0, 3));
    EXPECT_TRUE(InputSelection::SameFamily(5, 6));
    EXPECT_FALSE(InputSelection::SameFamily(3, 4));
    EXPECT_FALSE(InputSelection::SameFamily(6, 7));
    EXPECT_FALSE(InputSelection::SameFamily(7, 8));
}

// The real control thread with a file: the file road opens, a recording of it is made of whole
// packets, and a TR 101 290 log is written.
TEST(InputSelection, RealControlThreadOpensRecordsAndTracesAFile)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv-input-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path ts = dir / "in.ts";
    {
        // 2000 null-ish packets on PID 0x100 with a running continuity counter.
        std::ofstream out(ts, std::ios::binary);
        for (int i = 0; i < 2000; ++i) {
            unsigned char p[188] = {0x47, 0x01, 0x00, static_cast<unsigned char>(0x10 | (i & 15))};
            for (int k = 4; k < 188; ++k)
                p[k] = static_cast<unsigned char>(k);
            out.write(reinterpret_cast<const char*>(p), 188);
        }
    }
    ControlThread control(nullptr);
    ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
    std::vector<std::u16string> lines;
    InputSelection input(InputSelection::Hooks{[&]() -> IMessageHandler* { return &control; },
                                               [&](const std::u16string& t, bool) { lines.push_back(t); }, {}, {}, {}});
    const std::u16string path = ts.u16string();
    ASSERT_TRUE(input.OpenFile(path));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), u"Open: " + path);

    const fs::path rec = dir / "rec.ts";
    ASSERT_TRUE(input.StartRecording(rec.u16string()));
    InputSelection::TracingRequest request;
    request.logDirectory = dir.u16string();
    request.baseFileName = u"trace";
    EXPECT_TRUE(input.StartTracing(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // However slowly the input starts: until something is recorded and the trace has its file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!fs::exists(rec) || fs::file_size(rec) == 0 || input.QueryLogPath().empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::u16string logPath = input.QueryLogPath();
    EXPECT_TRUE(input.StopTracing());
    uint64_t bytes = 0;
    ASSERT_TRUE(input.StopRecording(&bytes));
    control.Stop();
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(bytes % 188, 0u);
    EXPECT_EQ(fs::file_size(rec), bytes);
    ASSERT_FALSE(logPath.empty());
    EXPECT_TRUE(fs::exists(fs::path(logPath)));
    fs::remove_all(dir);
}

TEST(InputSelection, TheParametersFollowEveryOpeningThatReachedTheControlThread)
{
    struct Followed {
        int32_t kindBefore;
        bool changed;
        bool operator==(const Followed&) const = default;
    };
    FakeControl control;
    std::vector<Followed> followed;
    InputSelection input{InputSelection::Hooks{[&]() -> IMessageHandler* { return &control; }, nullptr, nullptr,
                                               [&](int32_t before, bool changed) { followed.push_back({before, changed}); }, {}}};

    ASSERT_TRUE(input.OpenFile(u"/s/a.ts"));
    EXPECT_EQ(followed, (std::vector<Followed>{{0, true}}));
    // The same source, open, same kind: nothing is sent and nothing follows.
    EXPECT_TRUE(input.OpenInput(u"file:////s/a.ts", 0, false, false));
    EXPECT_EQ(followed.size(), 1u);
    // The same source under another kind: the parameters follow with the kind it had.
    EXPECT_TRUE(input.OpenInput(u"file:////s/a.ts", 3, false, false));
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[1], (Followed{0, false}));
    // A failed opening keeps the new source, whose parameters follow as well.
    control.answers = {-1};
    EXPECT_FALSE(input.OpenInput(u"udp://239.1.1.1:1234", 3, false, false));
    ASSERT_EQ(followed.size(), 3u);
    EXPECT_EQ(followed[2], (Followed{3, true}));
    // Lost, and a retry's quiet call: refused before the control thread, nothing follows.
    EXPECT_FALSE(input.OpenInput(u"udp://239.1.1.1:1234", 3, false, true));
    EXPECT_EQ(followed.size(), 3u);
    // Chosen again by the operator: tried, and the parameters follow.
    control.answers = {-1};
    EXPECT_FALSE(input.OpenInput(u"udp://239.1.1.1:1234", 3, false, false));
    ASSERT_EQ(followed.size(), 4u);
    EXPECT_EQ(followed[3], (Followed{3, false}));
}

TEST(InputSelection, RecordingLimitsOfSizeAndTime)
{
    // Whole packets of both sizes: multiples of 9588 bytes.
    const std::pair<int32_t, uint64_t> sizes[] = {{10, 10479684}, {1, 1045092}, {0, 0}, {-1, 0}};
    for (const auto& [mb, limit] : sizes)
        EXPECT_EQ(InputSelection::SizeLimit(mb), limit) << mb;

    struct Time {
        uint32_t start, now;
        int32_t max;
        bool passed;
    };
    const Time times[] = {
        {1000, 2999, 1, false},         // 1.999 s is one whole second
        {1000, 3000, 1, true},
        {1000, 1999, 0, false},
        {0xFFFFFF00u, 0x00000400u, 0, true},   // 1.28 s across the wrap of the tick count
        {0xFFFFFF00u, 0x00000400u, 1, false},
        {0, 4000000000u, -1, false},    // no limit set
    };
    for (const Time& t : times)
        EXPECT_EQ(InputSelection::TimeLimitPassed(t.start, t.now, t.max), t.passed) << t.start << " " << t.now;

    // A file that grew past 10 MiB is cut to the limit; a shorter one stays; none keeps the count.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-limit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "rec.ts";
    std::ofstream(path).put('x');
    std::filesystem::resize_file(path, 10500000);
    EXPECT_EQ(InputSelection::CutToSizeLimit(path.u16string(), 10, 10500000), 10479684u);
    EXPECT_EQ(std::filesystem::file_size(path), 10479684u);
    EXPECT_EQ(InputSelection::CutToSizeLimit(path.u16string(), 11, 7), 10479684u);
    EXPECT_EQ(std::filesystem::file_size(path), 10479684u);
    EXPECT_EQ(InputSelection::CutToSizeLimit((dir / "none.ts").u16string(), 10, 1234), 1234u);
    std::filesystem::remove_all(dir);
}

}  // namespace InputSelectionTestLocal
