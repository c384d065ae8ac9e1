// How long the GUI thread is held by one refresh of the document while a stream runs through
// the file road: the snapshot answer's refresh plus a view reading every PID record under the
// document mutex (what the PID grid does). One frame is 16 ms; the counter "max_ms" is the
// longest refresh seen.
//
//   bench_app_refresh [--benchmark_...]   (reads test-184.ts from the shared test data)

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// The main window: counts snapshot answers and frees every payload.
class Window : public IMessageTarget {
public:
    bool PostMessage(uint32_t id, uint64_t, int64_t lParam) override
    {
        FreeMessagePayload(id, uint64_t(lParam));
        if (id == WM_APP_SNAPSHOT_DONE) {
            std::lock_guard lock(m_mutex);
            ++m_done;
            m_cv.notify_all();
        }
        return true;
    }
    bool WaitForDone(uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_done >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_done = 0;
};

void BM_RefreshWhileAnalysing(benchmark::State& state)
{
    const std::string path = std::string(QV_SHARED_TESTDATA) + "/peer/input/test-184.ts";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("shared test data not found");
        return;
    }
    Window window;
    ControlThread control(&window);
    control.Start(kThreadPriorityNormal, kInfinite);
    CQuillonviewDoc::Context context;
    context.controlThread = [&]() -> IMessageHandler* { return &control; };
    context.inputKind = [] { return 0; };
    CQuillonviewDoc doc(context);
    doc.OnNewDocument();
    const std::u16string url = SourceUrl::MakeFile(std::u16string(path.begin(), path.end()));
    control.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url));
    InputParamsRecord rate;
    rate.kind = InputParamsRecord::kFile;
    rate.fileValue = 100000000;
    control.Send(WM_APP_SET_TUNING, 0, AsParam(&rate));

    double maxMs = 0;
    uint64_t done = 0;
    size_t pids = 0;
    // Until the analysis has found the stream's PIDs, a refresh has nothing to show.
    const auto warmUpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pids == 0 && std::chrono::steady_clock::now() < warmUpEnd) {
        doc.RequestSnapshot();
        window.WaitForDone(++done);
        doc.WithStores([&](CQuillonviewDoc& d) {
            for (size_t pid = 0; pid < 8192; ++pid)
                pids += d.m_pidDatabase[pid].present ? 1 : 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto _ : state) {
        state.PauseTiming();
        doc.RequestSnapshot();
        window.WaitForDone(++done);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        doc.OnSnapshotDone();
        doc.WithStores([&](CQuillonviewDoc& d) {
            pids = 0;
            for (size_t pid = 0; pid < 8192; ++pid)
                pids += d.m_pidDatabase[pid].present ? 1 : 0;
        });
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        maxMs = std::max(maxMs, ms);
    }
    control.Stop();
    state.counters["max_ms"] = maxMs;
    state.counters["pids"] = double(pids);
    if (maxMs > 16.0)
        state.SkipWithError("a refresh held the GUI thread longer than one frame (16 ms)");
}
BENCHMARK(BM_RefreshWhileAnalysing)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
