/*
 * Tests numbered messages and numbered timers that run on Qt's event loop. Messages are posted
 * through a dispatcher or its shared channel, wait in a queue, and reach their handler when the
 * receiving object's event() passes them to the dispatcher. The tests run that loop with
 * ProcessEventsUntil, or drain the queue directly by closing the dispatcher. Handlers write to
 * plain local variables, which works because they run on the thread that runs the test.
 */
#include "platform/gui/GuiTestApp.h"
#include "platform/gui/NumberedTimers.h"
#include "platform/gui/WindowMessages.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace WindowMessagesTestLocal {

namespace {

using Platform::WindowMessageDispatcher;

// A window object that hands its events to the dispatcher, as the main frame does.
class Receiver : public QObject {
public:
    Receiver() : dispatcher(this) {}
    // The dispatcher sees an event first, and what it doesn't claim goes on to QObject, so
    // ordinary Qt events such as deferred calls keep working.
    bool event(QEvent* e) override { return dispatcher.HandleEvent(e) || QObject::event(e); }
    WindowMessageDispatcher dispatcher;
};

// Counts its own destruction, which lets a test show that a pointer sent as an integer was freed
// exactly once.
struct Payload {
    explicit Payload(int v, std::atomic<int>* freed) : value(v), freedCount(freed) {}
    ~Payload() { ++*freedCount; }
    int value;
    std::atomic<int>* freedCount;
};

TEST(WindowMessages, PostsFromWorkerThreadsArriveOnTheGuiThreadInOrderPerSender)
{
    Receiver window;
    std::vector<std::pair<uint64_t, int64_t>> seen;
    bool offGuiThread = false;
    // The first argument names the sender (1 or 2) and the second is its running number from 0 to
    // 99.
    window.dispatcher.SetHandler(0x8011, [&](uint64_t w, int64_t l) {
        offGuiThread |= QThread::currentThread() != window.thread();
        seen.emplace_back(w, l);
        return 0;
    });
    std::thread a([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(window.dispatcher.Channel()->Post(0x8011, 1, i));
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(window.dispatcher.Channel()->Post(0x8011, 2, i));
    });
    a.join();
    b.join();
    EXPECT_TRUE(seen.empty()) << "nothing is handled before the GUI thread's loop runs";
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return seen.size() == 200; }));
    EXPECT_FALSE(offGuiThread);
    // How the two senders interleave is left open; just the order within one sender is checked.
    // Starting at -1 makes 0 the first number expected, and a lost, doubled or swapped message
    // breaks the chain.
    int64_t lastA = -1, lastB = -1;
    for (auto [w, l] : seen) {
        int64_t& last = w == 1 ? lastA : lastB;
        EXPECT_EQ(l, last + 1);
        last = l;
    }
}

TEST(WindowMessages, EachNumberGoesToItsOwnHandlerAndTheRestToTheFallback)
{
    Receiver window;
    std::vector<uint32_t> order;
    window.dispatcher.SetHandler(0x800B, [&](uint64_t, int64_t) { order.push_back(0x800B); return 0; });
    window.dispatcher.SetHandler(0x8023, [&](uint64_t, int64_t) { order.push_back(0x8023); return 0; });
    // The extra bit marks what came through the fallback: 0x8099 is recorded as 0x18099, while
    // handled numbers stay unmarked.
    window.dispatcher.SetFallback([&](uint32_t m, uint64_t, int64_t) { order.push_back(m | 0x10000); });
    window.dispatcher.Post(0x8023, 0, 0);
    window.dispatcher.Post(0x8099, 0, 0);
    window.dispatcher.Post(0x800B, 0, 0);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<uint32_t>{0x8023, 0x18099, 0x800B}));
}

TEST(WindowMessages, ClosingDispatchesWhatIsQueuedAndRefusesLaterPosts)
{
    std::atomic<int> freed{0};
    int handled = 0;
    {
        Receiver window;
        window.dispatcher.SetHandler(0x8004, [&](uint64_t, int64_t l) {
            delete reinterpret_cast<Payload*>(l);   // the receiver owns a posted payload
            ++handled;
            return 0;
        });
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(window.dispatcher.Post(0x8004, 0, reinterpret_cast<int64_t>(new Payload(i, &freed))));
        // Runs the five handlers before it returns, without the event loop. Dropping the queue
        // instead would leak the payloads, since the senders gave them up when Post returned true.
        window.dispatcher.CloseAndDispatchPending();
        EXPECT_EQ(handled, 5);
        EXPECT_EQ(freed.load(), 5);

        // A refused post leaves the payload with the sender, which frees it.
        auto* late = new Payload(9, &freed);
        EXPECT_FALSE(window.dispatcher.Channel()->Post(0x8004, 0, reinterpret_cast<int64_t>(late)));
        delete late;
    }
    EXPECT_EQ(freed.load(), 6);
}

TEST(WindowMessages, AChannelOutlivingItsWindowRefusesPosts)
{
    std::shared_ptr<Platform::WindowPostChannel> channel;
    {
        Receiver window;
        // The shared pointer keeps the channel alive past the window, so a late sender gets a
        // plain false rather than touching a destroyed dispatcher.
        channel = window.dispatcher.Channel();
        EXPECT_TRUE(channel->IsOpen());
    }
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_FALSE(channel->Post(0x8011, 0, 0));
}

TEST(NumberedTimers, EachTimerReportsItsNumberUntilKilled)
{
    std::vector<uint32_t> fired;
    Platform::NumberedTimers timers([&](uint32_t n) { fired.push_back(n); });
    timers.SetTimer(3, 5);
    timers.SetTimer(4, 5);
    EXPECT_EQ(timers.PeriodOf(3), 5);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] {
        return std::count(fired.begin(), fired.end(), 3u) >= 2 && std::count(fired.begin(), fired.end(), 4u) >= 2;
    }));
    EXPECT_TRUE(timers.KillTimer(3));
    EXPECT_FALSE(timers.KillTimer(3)) << "a stopped timer cannot be killed twice";
    EXPECT_FALSE(timers.IsRunning(3));
    EXPECT_EQ(timers.PeriodOf(3), -1);
    // Forgets the earlier firings, then waits for two more from timer 4, which gives a timer 3
    // that was still running time to show up.
    fired.clear();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return std::count(fired.begin(), fired.end(), 4u) >= 2; }));
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 3u), 0);
}

TEST(NumberedTimers, SettingARunningTimerAgainTakesTheNewPeriod)
{
    int fired = 0;
    Platform::NumberedTimers timers([&](uint32_t) { ++fired; });
    // With periods in milliseconds, 60000 is far beyond the helper's five-second limit, so three
    // firings in time prove that the second call replaced the period.
    timers.SetTimer(1, 60000);
    timers.SetTimer(1, 2);
    EXPECT_EQ(timers.PeriodOf(1), 2);
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return fired >= 3; }));
    timers.KillAll();
    // A handler may kill its own timer.
    int onceFired = 0;
    // The lambda refers to the object being constructed. That works because it is first called
    // from the event loop, after construction has finished.
    Platform::NumberedTimers once([&](uint32_t n) { ++onceFired; once.KillTimer(n); });
    once.SetTimer(5, 1);
    // The condition never holds, so the loop runs for the full 50 ms and would catch a second
    // firing; the false result is expected.
    GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(onceFired, 1);
}

}  // namespace

}  // namespace WindowMessagesTestLocal
