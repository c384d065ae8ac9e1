// The simulated PCIe card's frame path at 1080i50 (a period is 40 ms): an input frame made from
// its signal (picture and a four-channel tone), the finishing of a frame (timing references,
// line CRCs and checksums) as the other simulated transmitters do it and as the card does it, a
// received frame read out whole in each data format, a frame written into an output buffer in
// each format (finished as it is written), and what a row with two inputs and an output asks of
// the card each period: two frames generated and read, one written and played. The last must
// take well under a period for a matrix row on the card to keep the frame rate.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/SimSdiFrameCard.h"
#include "platform/devices/SimSdiSignal.h"
#include "platform/devices/include/ZqSimRequests.h"

using namespace Platform::Devices;

namespace {

constexpr std::int32_t kStd1080i50 = 67;
constexpr std::size_t kV210Line = 5120;

template <typename T>
void Put(std::vector<std::uint8_t>& out, const T& v)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
}

// A picture and a tone in a folder of their own; the card over them: port 0 an input, port 1 an
// output.
struct Bench {
    std::string m_Dir;
    std::unique_ptr<SimSdiFrameCard> m_Card;
    SimSdiSignal m_Signal;
    std::vector<std::uint8_t, std::allocator<std::uint8_t>> m_Host;
    std::uint8_t* m_Aligned = nullptr;

    Bench()
    {
        char dir[] = "/tmp/qvsimcardXXXXXX";
        m_Dir = mkdtemp(dir);
        std::vector<std::uint8_t> picture(kV210Line * 1080);
        std::uint32_t x = 761;
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            std::uint32_t word = 0;
            for (int s = 0; s < 3; ++s) {
                x = x * 1664525u + 1013904223u;
                word |= (4 + (x >> 8) % 1016) << (10 * s);
            }
            std::memcpy(&picture[i], &word, 4);
        }
        std::vector<std::int32_t> tone(48000 * 4);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::int32_t((x = x * 1664525u + 1013904223u) & 0xFFFFFF00u);
        std::ofstream(m_Dir + "/p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        std::ofstream(m_Dir + "/t.s32", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 4));
        SimSdiFbPortConfig in;
        in.m_Standard = kStd1080i50;
        in.m_Picture = m_Dir + "/p.v210";
        in.m_Tone = m_Dir + "/t.s32";
        in.m_Frames = 4;
        SimSdiFbPortConfig out;
        out.m_Standard = kStd1080i50;
        out.m_Output = true;
        out.m_Loop = 3;
        out.m_Frames = 4;
        SimSdiFbPortConfig looped;
        looped.m_Standard = kStd1080i50;
        looped.m_Frames = 4;
        m_Card = std::make_unique<SimSdiFrameCard>(std::vector<SimSdiFbPortConfig>{in, out, looped});
        SimLoadSdiSignal(in, m_Signal, nullptr);
        m_Host.resize(16 << 20);
        m_Aligned = m_Host.data();
        while (reinterpret_cast<std::uintptr_t>(m_Aligned) % kSimFbDmaAlignment != 0)
            ++m_Aligned;
    }
    ~Bench()
    {
        m_Card.reset();
        std::remove((m_Dir + "/p.v210").c_str());
        std::remove((m_Dir + "/t.s32").c_str());
        rmdir(m_Dir.c_str());
    }

    std::uint32_t Ask(std::uint32_t code, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* reply = nullptr)
    {
        auto io = std::make_shared<SimIoRequest>(1, code, in, 1 << 16, -1);
        m_Card->Answer(io);
        if (reply != nullptr)
            *reply = io->Reply();
        return io->Status();
    }
    std::uint32_t MxStart(std::int32_t port, std::int32_t buffer)
    {
        std::vector<std::uint8_t> in;
        for (std::int32_t v : {port, 0, buffer, 0, 0, 0, 0})
            Put(in, v);
        return Ask(kSimReqFbMxStart, in);
    }
    bool m_Started[2] = {false, false};
    bool Started(std::int32_t port)
    {
        if (!m_Started[port])
            m_Started[port] = MxStart(port, 0) == 0;
        return m_Started[port];
    }
    // The buffer of the next input interrupt.
    std::int64_t WaitIrq(std::int32_t port)
    {
        std::vector<std::uint8_t> in, reply;
        Put(in, port);
        Put(in, std::int32_t{1000});
        Put(in, std::int64_t{-1});
        if (Ask(kSimReqFbMxWaitIrq, in, &reply) != 0 || reply.size() < sizeof(SimWireFbMxIrq))
            return -1;
        SimWireFbMxIrq irq;
        std::memcpy(&irq, reply.data(), sizeof irq);
        return irq.m_Buffer;
    }
    // A transfer of lines [first, first + lines) of the kind in the format (32, 64 or 128).
    std::uint32_t Transfer(std::uint32_t code, std::int32_t port, std::int64_t frame, std::int32_t first,
                           std::int32_t lines, std::int32_t kind, std::int32_t format, std::int64_t& moved)
    {
        SimWireFbTransfer t{};
        t.m_Frame = frame;
        t.m_StartLine = first;
        t.m_NumLines = lines;
        t.m_Kind = kind;
        t.m_Format = format;
        t.m_P[1] = 1;
        t.m_P[2] = 1;
        t.m_P[3] = -1;
        std::vector<std::uint8_t> in;
        Put(in, port);
        Put(in, std::int32_t{0});
        Put(in, t);
        Put(in, std::uint64_t(reinterpret_cast<std::uintptr_t>(m_Aligned)));
        Put(in, std::int64_t(16 << 20));
        std::vector<std::uint8_t> reply;
        const std::uint32_t status = Ask(code, in, &reply);
        moved = 0;
        if (status == 0 && reply.size() >= 8)
            std::memcpy(&moved, reply.data(), 8);
        return status;
    }
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

void BM_InputFrameFromSignal(benchmark::State& state)
{
    Bench& b = TheBench();
    std::vector<std::uint16_t> words;
    std::int64_t k = 0;
    for (auto _ : state) {
        b.m_Signal.Frame(k++, words);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_InputFrameFromSignal)->Unit(benchmark::kMillisecond);

void BM_FinishFrame(benchmark::State& state)
{
    Bench& b = TheBench();
    std::vector<std::uint16_t> words;
    b.m_Signal.Frame(0, words);
    for (auto _ : state) {
        SimSdiFinishFrame(b.m_Signal.Raster(), words);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_FinishFrame)->Unit(benchmark::kMillisecond);

// The card's own finishing of every row of a frame (what a whole-frame write costs it).
void BM_FinishRows(benchmark::State& state)
{
    Bench& b = TheBench();
    std::vector<std::uint16_t> words;
    b.m_Signal.Frame(0, words);
    for (auto _ : state) {
        SimSdiFinishRows(b.m_Signal.Raster(), words, 0, b.m_Signal.Raster().m_Lines, true);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_FinishRows)->Unit(benchmark::kMillisecond);

// A received frame read out whole (all 1125 lines), again and again.
void BM_ReadFrame(benchmark::State& state)
{
    Bench& b = TheBench();
    const bool started = b.Started(0);
    const std::int64_t buffer = started ? b.WaitIrq(0) : -1;
    if (buffer < 0) {
        state.SkipWithError("no input frame");
        return;
    }
    std::int64_t moved = 0;
    for (auto _ : state)
        if (b.Transfer(kSimReqFbRead, 0, buffer, 1, 1125, 4, std::int32_t(state.range(0)), moved) != 0) {
            state.SkipWithError("read failed");
            break;
        }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * moved);
}
BENCHMARK(BM_ReadFrame)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// A frame written whole into a buffer of the stopped output, in the format.
void BM_WriteFrame(benchmark::State& state)
{
    Bench& b = TheBench();
    std::int64_t moved = 0;
    std::memset(b.m_Aligned, 0x55, 16 << 20);
    for (auto _ : state)
        if (b.Transfer(kSimReqFbWrite, 1, 1, 1, 1125, 4, std::int32_t(state.range(0)), moved) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * moved);
}
BENCHMARK(BM_WriteFrame)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// One period of a row with two inputs and an output in 10-bit symbols: two new input frames
// made and read (their active part, field by field, and the horizontal blanking whole), the
// output frame written the same way and played. Frames are taken from the signal directly and
// the output's buffer played by programming it, so that the figure is the card's work alone.
void BM_PeriodTwoInputsOneOutput(benchmark::State& state)
{
    Bench& b = TheBench();
    const bool started = b.Started(0) && b.Started(1);
    const std::int64_t buffer = started ? b.WaitIrq(0) : -1;
    if (buffer < 0) {
        state.SkipWithError("no input frame");
        return;
    }
    std::vector<std::uint8_t> next;
    Put(next, std::int32_t{1});
    Put(next, std::int32_t{2});
    std::vector<std::uint16_t> words;
    std::int64_t k = 1000, moved = 0;
    std::uint32_t failed = 0;
    for (auto _ : state) {
        for (int input = 0; input < 2; ++input) {
            b.m_Signal.Frame(k++, words);
            benchmark::DoNotOptimize(words.data());
            failed |= b.Transfer(kSimReqFbRead, 0, buffer, 1, 1125, 1, 128, moved);
            failed |= b.Transfer(kSimReqFbRead, 0, buffer, 21, 540, 2, 64, moved);
            failed |= b.Transfer(kSimReqFbRead, 0, buffer, 584, 540, 2, 64, moved);
        }
        failed |= b.Transfer(kSimReqFbWrite, 1, 2, 1, 1125, 1, 128, moved);
        failed |= b.Transfer(kSimReqFbWrite, 1, 2, 21, 540, 2, 64, moved);
        failed |= b.Transfer(kSimReqFbWrite, 1, 2, 584, 540, 2, 64, moved);
        failed |= b.Ask(kSimReqFbMxNextBuf, next);
    }
    if (failed != 0)
        state.SkipWithError("a transfer failed");
}
BENCHMARK(BM_PeriodTwoInputsOneOutput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
