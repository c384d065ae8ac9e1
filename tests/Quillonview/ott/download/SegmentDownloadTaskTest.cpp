// Segment transfers on a track worker: results, cancel-and-replace, stop.

#include "Quillonview/ott/download/SegmentDownloadTask.h"

#include "Quillonview/foundation/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace SegmentDownloadTaskTestLocal {

namespace {

using namespace Ott;
using namespace std::chrono_literals;

// Answers by URL: "/stall" waits until cancelled, others as set in `status`/`error`.
class FakeClient : public IHttpClient {
public:
    HttpResponse Get(std::u16string_view url, std::u16string_view, const HttpCancel* cancel) override
    {
        // The path check comes first, so a stall request ignores `error` and `status` altogether.
        HttpResponse r;
        if (url.find(u"/stall") != std::u16string_view::npos) {
            // Raised before the wait begins, so a test that sees it true knows the transfer is
            // inside Get and not merely queued.
            stalled = true;
            // Without a cancel object this loop has no way out, so a stall URL needs a task that
            // hands one over.
            while (!(cancel && cancel->IsCancelled()))
                std::this_thread::sleep_for(2ms);
            r.error = HttpError::Cancelled;
            // A cancelled answer still carries three bytes, which lets the test prove that the
            // task discards them instead of keeping them as segment data.
            r.body = {'U', 'n', 'k'};
            return r;
        }
        r.error = error;
        r.status = status;
        r.body = {'p', 'a', 'g', 'e'};
        return r;
    }
    // Atomic because the worker thread sets it while the test thread polls it; the plain fields
    // below are set before a task runs.
    std::atomic<bool> stalled{false};
    HttpError error = HttpError::None;
    std::int32_t status = 200;
};

// A start of 90000/90000 is 1 s and a duration of 180000/90000 is 2 s. The odd wall-clock value
// makes it visible whether the task carried the segment's fields over.
TimelineSegment Segment(const std::u16string& url)
{
    TimelineSegment s;
    s.url = url;
    s.byteRange = u"bytes=0-3";
    s.startTime = {90000, 90000};
    s.duration = {180000, 90000};
    s.wallClockTime = 42;
    return s;
}

// Values copied out of a task when it finishes, so the checks need not touch the task object
// afterwards.
struct Finished {
    std::u16string url;
    std::int32_t state;
    std::int32_t status;
    HttpError error;
    std::size_t bodySize;
    bool succeeded;
};

class Recorder {
public:
    void OnFinished(Task& task)
    {
        // The cast is unchecked: the tests add nothing but SegmentDownloadTask objects to a worker
        // that reports here.
        auto& t = static_cast<SegmentDownloadTask&>(task);
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back({t.m_url, t.m_state, t.m_httpStatus, t.m_error, t.m_body.size(), t.Succeeded()});
    }
    std::vector<Finished> Done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    std::mutex mutex;
    std::vector<Finished> done;
};

// Polls every 2 ms for up to 10 s. The predicate is asked once more at the end, so a condition
// that turns true right at the deadline still counts.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    return done();
}

TEST(SegmentDownloadTask, OnlyCompleteSuccessAnswersGiveABody)
{
    struct Case {
        const char* name;
        HttpError error;
        std::int32_t status;
        // A transfer that ends in an error has no HTTP status to record, so the task stays at its
        // initial -1 and does not take over the client's 0.
        std::int32_t recordedStatus;
        bool succeeded;
    };
    const Case cases[] = {
        {"200", HttpError::None, 200, 200, true},
        {"206", HttpError::None, 206, 206, true},
        {"404", HttpError::None, 404, 404, false},
        {"500", HttpError::None, 500, 500, false},
        {"time-out", HttpError::TimedOut, 0, -1, false},
        {"not http", HttpError::InvalidUrl, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        client.error = c.error;
        client.status = c.status;
        // No worker and no stop object: Run() is called directly on the test thread.
        SegmentDownloadTask task(Segment(u"http://h/seg.m4s"), client, nullptr, nullptr);
        EXPECT_EQ(task.m_httpStatus, -1);
        task.Run();
        EXPECT_EQ(task.m_httpStatus, c.recordedStatus);
        EXPECT_EQ(task.Succeeded(), c.succeeded);
        // The fake returns four bytes for every one of these cases, so a size of 0 for 404 shows
        // that the task dropped the error page.
        EXPECT_EQ(task.m_body.size(), c.succeeded ? 4u : 0u);
        EXPECT_EQ(task.m_byteRange, u"bytes=0-3");
        EXPECT_EQ(task.m_startTime.value, 90000u);
        EXPECT_EQ(task.m_wallClockTime, 42);
    }
}

TEST(SegmentDownloadTask, ANewerRequestCancelsTheRunningTransferAndDropsQueuedOnes)
{
    // The client and the recorder are declared before the worker and so destroyed after it,
    // because the worker's tasks and callback refer to them.
    FakeClient client;
    Recorder recorder;
    WorkerThread worker;
    worker.SetTaskFinishedCallback(&Recorder::OnFinished, &recorder);
    worker.Start("OttDownloader_video");
    worker.AddTask(SegmentDownloadTask(Segment(u"http://h/stall/1"), client, &worker, nullptr), false);
    // The first transfer has to be running before the others are added; otherwise the replacement
    // would find it queued and drop it without a cancelled result.
    ASSERT_TRUE(WaitFor([&] { return client.stalled.load(); }));
    // Waits behind the stalled transfer and is still unrun when the replacement arrives.
    worker.AddTask(SegmentDownloadTask(Segment(u"http://h/2"), client, &worker, nullptr), false);
    const auto start = std::chrono::steady_clock::now();
    // The true flag asks for cancel-and-replace: the running transfer is cancelled, the queued one
    // removed, and this one runs next.
    worker.AddTask(SegmentDownloadTask(Segment(u"http://h/3"), client, &worker, nullptr), true);
    ASSERT_TRUE(WaitFor([&] { return recorder.Done().size() == 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the stalled transfer was not cancelled";
    worker.Stop();
    const std::vector<Finished> done = recorder.Done();
    ASSERT_EQ(done.size(), 2u) << "the queued request was dropped unrun";
    EXPECT_EQ(done[0].url, u"http://h/stall/1");
    EXPECT_EQ(done[0].state, Task::kStateCancelled);
    EXPECT_EQ(done[0].error, HttpError::Cancelled);
    EXPECT_EQ(done[0].status, -1);
    EXPECT_EQ(done[0].bodySize, 0u) << "no error text as segment data";
    EXPECT_EQ(done[1].url, u"http://h/3");
    EXPECT_EQ(done[1].state, Task::kStateFinished);
    EXPECT_TRUE(done[1].succeeded);
}

TEST(SegmentDownloadTask, TheDownloadersStopEndsAStalledTransfer)
{
    FakeClient client;
    Recorder recorder;
    // The task keeps this object's address, so it is declared ahead of the worker and outlives it.
    HttpCancel stop;
    WorkerThread worker;
    worker.SetTaskFinishedCallback(&Recorder::OnFinished, &recorder);
    worker.Start("OttDownloader_audio");
    worker.AddTask(SegmentDownloadTask(Segment(u"http://h/stall/a"), client, &worker, &stop), false);
    ASSERT_TRUE(WaitFor([&] { return client.stalled.load(); }));
    const auto start = std::chrono::steady_clock::now();
    // The cancellation reaches the transfer through the stop object given to the task, which is
    // what lets the fake's wait loop end.
    stop.Cancel();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the stalled transfer was not cancelled";
    ASSERT_EQ(recorder.Done().size(), 1u);
    EXPECT_EQ(recorder.Done()[0].error, HttpError::Cancelled);
    EXPECT_FALSE(recorder.Done()[0].succeeded);
}

}  // namespace

}  // namespace SegmentDownloadTaskTestLocal
