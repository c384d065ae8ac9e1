// The DMA-based matrix process started on a simulated PCIe card with frame memory, with callbacks
// that return at once: four 1080p50 rows, and one 2160p50 row of four 3G links (square division),
// each either in V210 or bare (a row that asks for nothing but the frame: its transfers and
// decode are empty, so what is measured is the schedule and the stages' own work without the
// simulated card's copy of the pictures). After a second of warm-up the processor time of every thread of the
// program is read over five seconds from /proc/self/task/*/schedstat (the scheduler's run time in
// nanoseconds), grouped by thread name, and divided by the frame periods the callbacks got in that
// time. Counters (milliseconds of processor time per frame period):
//   control    "MX Control thread" (the schedule) and "MX cache" (frame collections made ahead);
//   dma        the "MX DMA" threads, one per port channel: the transfers as the engine plans and
//              waits for them, with the simulated card's copy of the frame (the card answers a
//              transfer in the thread that asks for it: a real card's DMA engine does that work
//              off the processor);
//   decode     the "MX Input Decode" threads (the conversion into the rows' V210 frames);
//   interrupt  the "MX Input interrupt" threads (the card's frame interrupts);
//   callbacks  the "MX CbThread" threads;
//   process    the whole program while started (CLOCK_PROCESS_CPUTIME_ID), everything above, the
//              simulated card and the benchmark's own thread;
//   received   the share of the rows' frames that came with the port's data (the others stand in
//              for frames the transfers did not bring in time);
//   built      frame collections the cache built per period (0 once the run holds as many as it
//              ever needs at once);
//   cores      process time per frame over the frame period.
// A row the engine cannot start is skipped with the start's result.

#include <benchmark/benchmark.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

namespace {

constexpr std::int64_t kSerial = 2172000099;
constexpr int kInputCap = 52, kSdiCap = 99;

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Run time in seconds of every thread of the program, summed by thread name.
std::map<std::string, double> ThreadSeconds()
{
    std::map<std::string, double> out;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        unsigned long long ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        out[name] += double(ns) * 1e-9;
    }
    closedir(dir);
    return out;
}

std::vector<int> CapsOf(std::int32_t value, std::int32_t sub)
{
    ZqCapSet set;
    IoConfigTable::Instance().CapSetOf(ZQAPI_IOCONFIG_IOSTD, value, sub, set);
    std::vector<int> caps;
    for (int c = 0; c < 256; ++c)
        if (set.Has(c))
            caps.push_back(c);
    return caps;
}

void WritePicture(const std::string& path, std::size_t bytes, std::uint32_t seed)
{
    std::vector<std::uint8_t> picture(bytes);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        std::uint32_t word = 0;
        for (int s = 0; s < 3; ++s) {
            seed = seed * 1664525u + 1013904223u;
            word |= (4 + (seed >> 8) % 1016) << (10 * s);
        }
        std::memcpy(&picture[i], &word, 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), std::streamsize(bytes));
}

struct Counts {
    std::atomic<std::int64_t> m_Periods{0};
    std::atomic<std::int64_t> m_Frames{0};
    std::atomic<std::int64_t> m_Received{0};
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& c = *static_cast<Counts*>(opaque);
        ++c.m_Periods;
        for (const ZqMxRowData& row : data->m_Rows) {
            ++c.m_Frames;
            if (row.m_CurFrame != nullptr && row.m_CurFrame->m_Status == 0)
                ++c.m_Received;
        }
    }
};

// rows: 1080p50 rows of a port each (code 56), or 0 for one 2160p50 row of four links (code 50,
// link standard 1); video: V210 (1) or a bare row (0).
void BM_DmaProcessStarted(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bool video = state.range(1) != 0;
    const bool uhd = rows == 0;
    char folder[] = "/tmp/qvmxdmaXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("scratch folder");
        return;
    }
    const std::string dir = folder;
    const std::string picture = dir + (uhd ? "/uhd.v210" : "/hd.v210");
    WritePicture(picture, uhd ? std::size_t(10240) * 2160 : std::size_t(5120) * 1080, 50);

    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2172;
    d.m_Serial = kSerial;
    d.m_Card.m_RefClkFrequency = 54000000;
    // A 2160p50 link's port takes the 2160p50 standard and its link's 1080p50 one.
    std::vector<int> io = CapsOf(32, 56);
    if (uhd) {
        const std::vector<int> big = CapsOf(31, 50);
        io.insert(io.end(), big.begin(), big.end());
    }
    for (int p = 0; p < 4; ++p) {
        SimPortConfig port;
        port.m_Caps = {kInputCap, kSdiCap, kMxCapMatrix2};
        port.m_Caps.insert(port.m_Caps.end(), io.begin(), io.end());
        port.m_SdiFb.m_Standard = uhd ? 50 : 56;
        port.m_SdiFb.m_Picture = picture;
        port.m_SdiFb.m_Frames = 16;
        if (uhd) {
            port.m_SdiFb.m_LinkStd = 1;
            port.m_SdiFb.m_Link = p;
        }
        d.m_Ports.push_back(port);
    }
    SimCatalogue catalogue;
    catalogue.m_Devices = {d};
    SimDevices::Instance().Install(catalogue);
    ZqDevice card;
    std::string failure;
    Counts counts;
    std::map<std::string, double> before, after;
    double cpu = 0, seconds = 0;
    std::int64_t built = 0;
    {
        MxProcessImpl process;
        std::vector<std::unique_ptr<ZqMxPort>> ports;
        ZqMxRowConfig config;
        config.m_Enable = true;
        config.m_VideoEnable = video;
        config.m_Video.m_PixelFormat = 16;  // V210
        config.m_Video.m_LineAlignment = 128;
        ZQAPI_RESULT r = card.AttachToSerial(kSerial);
        for (int row = 0; ZqSuccess(r) && row < (uhd ? 1 : rows); ++row) {
            ports.push_back(std::make_unique<ZqMxPort>(ZqVideoStandard{uhd ? 50 : 56, 0}, uhd ? 1 : -1));
            for (int p = 0; ZqSuccess(r) && p < (uhd ? 4 : 1); ++p)
                r = ports.back()->AddPort(&card, uhd ? p + 1 : row + 1);
            if (ZqSuccess(r))
                r = process.AttachRowToInput(row, *ports.back()->Impl());
            if (ZqSuccess(r))
                r = process.SetRowConfig(row, config);
        }
        if (ZqSuccess(r))
            r = process.AddCallback(&Counts::Callback, &counts);
        // Room for the simulated card's transfers, which take longer than a period.
        if (ZqSuccess(r))
            r = process.SetEndToEndDelay(20);
        if (ZqSuccess(r))
            r = process.Start();
        if (ZqFailed(r)) {
            failure = std::string("start: ") + ZqResultToString(r);
        } else {
            for (auto _ : state) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const std::int64_t p0 = counts.m_Periods, f0 = counts.m_Frames, r0 = counts.m_Received;
                before = ThreadSeconds();
                std::int64_t built0 = 0, built1 = 0, destroyed = 0;
                process.GetCollectionCounts(built0, destroyed);
                const double c0 = ProcessSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(5));
                cpu = ProcessSeconds() - c0;
                after = ThreadSeconds();
                process.GetCollectionCounts(built1, destroyed);
                built = built1 - built0;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                counts.m_Periods -= p0;
                counts.m_Frames -= f0;
                counts.m_Received -= r0;
                state.SetIterationTime(seconds);
            }
            process.Stop();
        }
    }
    card.Detach();
    SimDevices::Instance().Clear();
    std::filesystem::remove_all(dir);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const double periods = double(counts.m_Periods.load());
    if (periods <= 0) {
        state.SkipWithError("no callback period");
        return;
    }
    std::map<std::string, double> group;
    for (const auto& [name, t] : after) {
        const double used = t - (before.count(name) != 0 ? before[name] : 0.0);
        std::string g = "other";
        if (name.rfind("MX Control", 0) == 0 || name == "MX cache")
            g = "control";
        else if (name == "MX DMA")
            g = "dma";
        else if (name.rfind("MX Input Decode", 0) == 0)
            g = "decode";
        else if (name.rfind("MX Input interr", 0) == 0)
            g = "interrupt";
        else if (name.rfind("MX CbThread", 0) == 0)
            g = "callbacks";
        group[g] += used;
    }
    for (const char* g : {"control", "dma", "decode", "interrupt", "callbacks"})
        state.counters[g] = group[g] * 1e3 / periods;
    state.counters["process"] = cpu * 1e3 / periods;
    state.counters["periods"] = periods;
    state.counters["built"] = double(built) / periods;
    state.counters["received"] = counts.m_Frames > 0 ? double(counts.m_Received) / double(counts.m_Frames) : 0.0;
    state.counters["cores"] = cpu / seconds;
}

}  // namespace

// 1080p50 rows (0: one 2160p50 row of four links), V210 video or a bare row
BENCHMARK(BM_DmaProcessStarted)
    ->ArgNames({"rows1080p50", "v210"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
