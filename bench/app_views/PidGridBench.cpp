// One refresh of the document's PID grid with all 8192 PIDs present, each changing its category
// on every refresh (so that every cell is drawn again), followed by the paint of the whole
// window. A screen frame is 16 ms: the counters give the median, the 95th percentile and the
// longest refresh and paint seen after one warm-up refresh (on a loaded machine the longest one
// shows the scheduler more than the grid).
//
//   bench_pid_grid [--benchmark_...]   (offscreen, no display needed)

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/PidGridCtrl.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <mutex>

namespace {

void FillDocument(CQuillonviewDoc& doc, int round)
{
    static constexpr std::uint32_t kTypes[] = {0x02, 0x1B, 0x03, 0x0F, 0x06, 0x05, 0x86};
    std::lock_guard lock(doc.m_hMutex);
    for (std::size_t p = 0; p < 8192; ++p) {
        Pid& pid = doc.m_pidDatabase[p];
        pid.present = true;
        pid.kind = Pid::kKindElementaryStream;
        pid.streamType = kTypes[(p + std::size_t(round)) % std::size(kTypes)];
    }
}

void PidGridRefresh(benchmark::State& state)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CThePidGrid view(doc, [] { return 0; });
    view.GridCtrl().SetScale(1.0f);
    view.resize(1100, 900);
    view.show();
    while (view.GridCtrl().Layout().cell != 10)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The first refresh after start-up fills the font and glyph caches; it is not counted.
    FillDocument(doc, 0);
    view.Refresh();
    (void)view.GridCtrl().Composed();
    int round = 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        FillDocument(doc, ++round);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        view.Refresh();
        QImage painted = view.GridCtrl().Composed();
        benchmark::DoNotOptimize(painted.bits());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
    state.counters["entries"] = double(view.GridCtrl().Model().Entries().size());
}
BENCHMARK(PidGridRefresh)->Unit(benchmark::kMillisecond)->Iterations(60);

// The two halves apart: the refresh with every cell changing, and the paint of the whole window.
void PidGridRefreshOnly(benchmark::State& state)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CThePidGrid view(doc, [] { return 0; });
    view.GridCtrl().SetScale(1.0f);
    view.resize(1100, 900);
    view.show();
    while (view.GridCtrl().Layout().cell != 10)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillDocument(doc, ++round);
        state.ResumeTiming();
        view.Refresh();
    }
}
BENCHMARK(PidGridRefreshOnly)->Unit(benchmark::kMillisecond)->Iterations(60);

void PidGridPaintOnly(benchmark::State& state)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    CThePidGrid view(doc, [] { return 0; });
    view.GridCtrl().SetScale(1.0f);
    view.resize(1100, 900);
    view.show();
    while (view.GridCtrl().Layout().cell != 10)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    FillDocument(doc, 1);
    view.Refresh();
    for (auto _ : state) {
        QImage painted = view.GridCtrl().Composed();
        benchmark::DoNotOptimize(painted.bits());
    }
}
BENCHMARK(PidGridPaintOnly)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
