// qv-zqapi mx send SERIAL:PORT STD N [--linkstd 0|1] [--phases N] [--delay D] [--callback-ms MS] [--report]
//     runs an output row of a matrix process on the SDI port: the memoryless engine on a
//     second-generation device, the DMA-based one on a card that keeps frames on board. The row
//     carries video in Uyvy8 and audio; its callback fills N frames, numbered from the first
//     callback frame k = 0: the picture of frame k painted in one colour by the frame's fill
//     (red, green, blue and white for k mod 4 = 0 to 3), with the first 32 luma samples of the
//     picture's first line carrying k, most significant bit first, as white (10-bit 940) for a 1
//     and black (64) for a 0; audio group 1 carrying four sine tones, channel c (1 to 4) at c kHz
//     with a peak of half full scale, 24-bit samples of 48 kHz counted from frame 0 in the
//     standard's audio cadence, with a professional channel-status block (48 kHz, 24-bit words;
//     20-bit on a standard-definition standard) and the four channels as one service. Later
//     frames go out black and silent (on the memoryless engine as its own black frames, which it
//     counts neither sent nor dropped) until a frame after the last one filled has been sent.
//     Prints "filled N" and the number of the first callback frame; for the memoryless engine
//     the frames filled that the transmitter reported sent ("sent S"), those that did not go out
//     ("dropped D": let go at a restart, the ring's unsent ones among them, or come too late),
//     the output's underflows ("underflows U") and the black frames it sent in the place of
//     frames that came too late ("black inserted B"); for the DMA-based one the frames
//     transferred into the card's buffers ("transfers T").
// qv-zqapi mx loop IN OUT STD N [options as send]
//     runs one row with an input on port IN and an output on port OUT (each SERIAL:PORT) in video
//     V210 with audio; for N frames received with data the callback passes the received picture
//     and the received audio services on to the output (the picture as it lies in the frame, the
//     channels with their samples and status), then stops as send does. Prints "looped N" and
//     the same lines.
// STD is a video-standard code, a 2160-line one with its link standard ("50/0", or --linkstd with
// the four ports SERIAL:P1,P2,P3,P4 of the picture). --phases sets the callback phases (1 to 8),
// --delay the end-to-end delay in frames (2 to 1000), --callback-ms makes the callback sleep that
// long on every call, --report prints the engine's profiling report after the stop. The waits
// are counted in the process's frame periods (its callbacks, one a period), not in wall time.
// Exit status 0 when the frames went, 1 when the process failed, fewer frames were filled than
// asked in the periods allowed (the counts are printed all the same) or no callback came for
// a minute, 2 for a usage error.

#include "tools/zqapi/ZqapiMxSend.h"

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/memless/MxPostProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "tools/zqapi/ZqapiMxArgs.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZqapiTool {

// Named: the tool's sources are compiled together.
namespace MxSendDetail {

using namespace Zqapi;

int SendUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi mx send SERIAL:PORT STD N [OPTIONS]\n"
                         "       qv-zqapi mx loop IN OUT STD N [OPTIONS]   (IN and OUT as SERIAL:PORT)\n"
                         "  STD a video standard code, a 2160-line one with /LINKSTD; N 1 to 10000;\n"
                         "  SERIAL:P1,P2,P3,P4 the four ports of a 2160-line picture (link standard 0 or 1)\n"
                         "  OPTIONS --linkstd 0|1, --phases 1-8, --delay 2-1000, --callback-ms 0-10000, --report\n");
    return 2;
}

// The ports of a matrix row on one device: a second-generation device without frame memory
// (the memoryless engine) or a card that keeps frames on board (the DMA-based engine).
struct Port {
    ZqDevice m_Own;
    ZqDevice* m_Device = &m_Own;
    long long m_Serial = 0;
    std::vector<std::int32_t> m_Ports;
    bool m_Memless = false;
    std::unique_ptr<ZqMxPort> m_Row;

    // The ports of the target, before the standard is known; false for a usage error.
    bool Parse(const char* target) { return MxParseTargets(target, m_Serial, m_Ports); }

    // 0, or the exit status. A port of the device `other` already attached shares its handle.
    int Open(const MxVidStdPropsSdi& standard, Port* other = nullptr)
    {
        ZQAPI_RESULT r = ZQAPI_OK;
        if (other != nullptr && other->m_Serial == m_Serial)
            m_Device = other->m_Device;
        else
            r = m_Own.AttachToSerial(m_Serial);
        if (ZqFailed(r))
            return MxFailed("attach", r);
        m_Row = std::make_unique<ZqMxPort>(standard.m_VidStd, standard.m_LinkStd);
        for (std::size_t i = 0; i < m_Ports.size() && ZqSuccess(r); ++i)
            r = m_Row->AddPort(m_Device, m_Ports[i]);
        if (ZqSuccess(r) && (m_Row->Impl() == nullptr || m_Row->Impl()->m_Ports.empty()))
            r = ZQAPI_E_INVALID_VIDSTD;
        if (ZqFailed(r))
            return MxFailed("port", r);
        const MxPortDevice* device = m_Row->Impl()->m_Ports.front().m_Device;
        m_Memless = device != nullptr && device->IsMemless();
        // The memoryless output stage drives second-generation devices only.
        if (m_Memless && !m_Device->IsBb2Device())
            return MxFailed("attach", ZQAPI_E_NO_SUCH_DEVICE);
        return 0;
    }
};

// Sample times of the frames before frame k in the standard's audio cadence.
std::int64_t SamplesBefore(const MxFramePropsSdi& props, std::int64_t k)
{
    const auto& cadence = props.m_AudioCadence;
    if (cadence.empty() || k <= 0)
        return 0;
    const std::int64_t n = std::int64_t(cadence.size());
    std::int64_t cycle = 0;
    for (const MxAudioFrameCadence& c : cadence)
        cycle += c.m_NumSamples;
    std::int64_t total = k / n * cycle;
    for (std::int64_t i = 0; i < k % n; ++i)
        total += cadence[std::size_t(i)].m_NumSamples;
    return total;
}

// Professional, linear PCM, 48 kHz, 24-bit words (20-bit for standard definition, whose audio
// packets carry 20 bits), with its CRC.
void ProfessionalStatus(ZqMxAudioChannelStatus& status, bool sd)
{
    status.m_StatusBytes.fill(0);
    status.m_StatusBytes[0] = 0x81;
    status.m_StatusBytes[2] = sd ? 0x14 : 0x34;
    status.m_StatusBytes[23] = MxCrc8(status.m_StatusBytes.data(), 23);
    status.m_Valid = true;
}

// What the callbacks share with the tool's thread.
struct Run {
    std::int64_t m_Wanted = 0;
    bool m_Loop = false;
    // The memoryless engine sends a frame without sections as a black frame of its own, which it
    // neither counts sent nor dropped: the frames after the N, and those a loop passes over.
    bool m_Memless = false;
    MxRunOptions m_Options;
    std::atomic<bool> m_Closed{false};  // the tool's time ran out: no more frames are filled
    std::atomic<std::int64_t> m_Claimed{0};  // the frames taken to fill (phases run side by side)
    std::atomic<std::int64_t> m_Filled{0};
    std::atomic<std::int64_t> m_First{-1};  // the frame number of the first callback
    std::atomic<std::int64_t> m_LastFilled{-1};
    std::atomic<std::int64_t> m_LastSeen{kMxNoFrame};  // the frame number of the latest callback
    std::atomic<std::int64_t> m_Callbacks{0};
    std::atomic<std::int64_t> m_CallbacksAtLastFill{0};
};

// Raises `value` to `n` when below.
void RaiseTo(std::atomic<std::int64_t>& value, std::int64_t n)
{
    std::int64_t seen = value.load();
    while (n > seen && !value.compare_exchange_weak(seen, n)) {
    }
}

// Frame k of the send row: colour, number code, tone.
void FillSendFrame(IMxFrame& frame, std::int64_t k)
{
    for (ZqMxVideoBufDesc& field : frame.m_Video)
        (void)field.Fill(MX_COLOUR_RED + std::int32_t(k % 4));
    const MxVideoBufPlane& plane = frame.m_Video[0].m_Planes[0];
    if (plane.m_Data != nullptr)
        for (int b = 0; b < 32; ++b)
            plane.m_Data[2 * b + 1] = ((std::uint64_t(k) >> (31 - b)) & 1) != 0 ? 235 : 16;
    MxCommonData* common = frame.m_CommonData;
    if (common == nullptr || frame.m_AudioChannels.size() < 4)
        return;
    const MxFramePropsSdi& props = frame.m_VidStd.m_FrameProps;
    const std::int64_t t0 = SamplesBefore(props, k);
    const auto& cadence = props.m_AudioCadence;
    const std::int32_t n = cadence.empty() ? 0 : cadence[std::size_t(k % std::int64_t(cadence.size()))].m_NumSamples;
    constexpr double kTwoPi = 6.283185307179586;
    for (std::int32_t c = 0; c < 4; ++c) {
        ZqMxAudioChannel& ch = frame.m_AudioChannels[std::size_t(c)];
        if (ch.m_Buffer == nullptr)
            continue;
        const std::int32_t count = std::min(n, ch.m_Capacity);
        for (std::int32_t j = 0; j < count; ++j) {
            const double phase = kTwoPi * (c + 1) * 1000.0 * double(t0 + j) / 48000.0;
            const auto s = static_cast<std::int32_t>(std::lround(std::sin(phase) * 4194304.0));
            ch.m_Buffer[j] = std::uint32_t(s) << 8;
        }
        ch.m_SampleCount = count;
        ch.m_HasData = true;
        ProfessionalStatus(ch.m_Status, props.IsSd());
    }
    std::vector<MxAudioServiceInfo>& services = common->m_Anc.m_AudioServices;
    services.resize(1);
    services[0].m_Enabled = true;
    services[0].m_Channels.assign({0, 1, 2, 3});
    services[0].m_SampleRate = 48000;
    services[0].m_AudioFrame = -1;
}

// A frame after the N: black and silent.
void Blank(IMxFrame& frame)
{
    for (ZqMxVideoBufDesc& field : frame.m_Video)
        (void)field.Fill(MX_COLOUR_BLACK);
    for (ZqMxAudioChannel& ch : frame.m_AudioChannels)
        ch.m_SampleCount = 0;
    if (frame.m_CommonData != nullptr)
        frame.m_CommonData->m_Anc.m_AudioServices.clear();
}

// The received services go out as they came: each valid one with its channels and rate.
bool PassReceivedOn(IMxFrame& frame)
{
    if (frame.m_Status != 0 || frame.m_CommonData == nullptr)
        return false;
    std::vector<MxAudioServiceInfo>& out = frame.m_CommonData->m_Anc.m_AudioServices;
    out.clear();
    for (const ZqMxAudioService& s : frame.m_AudioServices) {
        if (!s.m_Valid || s.m_Channels.empty())
            continue;
        MxAudioServiceInfo info;
        info.m_Enabled = true;
        info.m_Channels = s.m_Channels;
        info.m_SampleRate = s.m_SampleRate > 0 ? s.m_SampleRate : 48000;
        info.m_AudioFrame = s.m_CadencePhase;
        out.push_back(info);
    }
    return true;
}

// Takes the index of the next frame to fill, false when N were taken or the time ran out.
bool Claim(Run& run, std::int64_t& k)
{
    k = run.m_Claimed.load();
    do {
        if (run.m_Closed.load() || k >= run.m_Wanted)
            return false;
    } while (!run.m_Claimed.compare_exchange_weak(k, k + 1));
    return true;
}

void FillCallbackFrame(ZqMxData* data, Run& run)
{
    if (data->m_Rows.empty() || data->m_Rows[0].m_CurFrame == nullptr)
        return;
    auto* frame = dynamic_cast<IMxFrame*>(data->m_Rows[0].m_CurFrame);
    if (frame == nullptr)
        return;
    std::int64_t expected = -1;
    run.m_First.compare_exchange_strong(expected, data->m_Frame);
    std::int64_t k = 0;
    const bool received = !run.m_Loop || PassReceivedOn(*frame);
    if (!received || !Claim(run, k)) {
        Blank(*frame);
        if (run.m_Memless)
            frame->ClearSections(frame->m_Status);
        return;
    }
    if (!run.m_Loop)
        FillSendFrame(*frame, k);
    RaiseTo(run.m_LastFilled, data->m_Frame);
    run.m_CallbacksAtLastFill = run.m_Callbacks.load();
    ++run.m_Filled;
}

void Callback(ZqMxData* data, void* opaque)
{
    auto& run = *static_cast<Run*>(opaque);
    ++run.m_Callbacks;
    FillCallbackFrame(data, run);
    // The latest callback's frame number: the process's clock as the callbacks see it.
    RaiseTo(run.m_LastSeen, data->m_Frame);
    MxCallbackSleep(run.m_Options);
}

ZqMxRowConfig RowConfig(bool loop)
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = loop ? MX_PXFMT_V210 : MX_PXFMT_UYVY8;
    row.m_AudioEnable = true;
    row.m_AudioTemplate.m_Enable = true;
    row.m_AudioTemplate.m_Mode = 0;  // PCM samples
    row.m_AudioTemplate.m_Format = 0;  // PCM, audio in bits 8 to 31
    return row;
}

int RunRow(IMxProcess& process, Run& run, const char* verb, const MxVidStdPropsSdi& standard)
{
    ZQAPI_RESULT r = process.SetRowConfig(0, RowConfig(run.m_Loop));
    if (ZqSuccess(r))
        r = process.AddCallback(&Callback, &run);
    if (ZqSuccess(r))
        r = MxApplyRunOptions(process, run.m_Options);
    if (ZqFailed(r))
        return MxFailed("row configuration", r);
    auto* memless = dynamic_cast<MxProcessMemless*>(&process);
    auto* dma = dynamic_cast<Dez1_0::MxProcessImpl*>(&process);
    run.m_Memless = memless != nullptr;
    r = process.Start();
    if (ZqFailed(r))
        return MxFailed("start", r);
    auto* output = memless != nullptr ? static_cast<MxPostProcessMemless*>(memless->GetOutputStage(0)) : nullptr;
    const std::int64_t delay = memless != nullptr ? memless->GetEndToEndDelay() : dma != nullptr ? dma->Delay() : 0;
    // The waits count the frame periods the process went through: its callbacks, one a frame
    // period, which a machine that falls behind the frame rate makes slower in wall time but not
    // fewer for the frames (the process clock itself runs on with time-outs and restarts). The
    // frames the fill may take: the N and the delay's, a slow callback's periods for each frame
    // (at the standard's rate, more than a slowed clock gives), and 100 more for frames passed
    // over. Callbacks stop only in a process that no longer runs.
    const auto clock = [&] { return run.m_Callbacks.load(); };
    const std::int64_t fillFrames = run.m_Wanted * (1 + MxSlowCallbackPeriods(run.m_Options, standard)) + delay + 100;
    const std::int64_t drainFrames = 2 * delay + 100;
    const auto still = MxStillClock(run.m_Options);
    const auto wait = [&](std::int64_t frames, auto done) { return MxWaitFrames(clock, -1, frames, still, done); };
    using Waited = MxWaited;
    Waited waited = wait(fillFrames, [&] { return run.m_Filled.load() >= run.m_Wanted; });
    // From here on the callbacks fill no frame: what was filled is what goes out.
    run.m_Closed = true;
    while (run.m_Claimed.load() > run.m_Filled.load() && waited != Waited::ClockStill)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::int64_t filled = run.m_Filled.load(), lastFilled = run.m_LastFilled.load();
    if (waited == Waited::OutOfFrames)
        std::fprintf(stderr, "%lld of %lld frames %s in %lld frame periods\n", static_cast<long long>(filled),
                     static_cast<long long>(run.m_Wanted), run.m_Loop ? "received with data" : "filled",
                     static_cast<long long>(fillFrames));
    Waited drained = Waited::Done;
    if (waited != Waited::ClockStill && filled > 0) {
        if (memless != nullptr) {
            // Until each frame filled was reported sent or counted dropped, and the transmitter
            // sent one after the last (a black one): the process clock is no measure of that, its
            // time-outs move it on while a late transmitter has yet to send.
            const auto accounted = [&] {
                return output == nullptr ? 0 : std::int64_t(output->GetNumSent()) + output->GetNumDropped();
            };
            drained = wait(drainFrames, [&] {
                return output != nullptr && accounted() >= filled && output->GetLastSentFrame() > lastFilled;
            });
            if (drained == Waited::OutOfFrames)
                std::fprintf(stderr,
                             "%lld of the %lld frames filled reported sent or counted dropped, the transmitter's last "
                             "frame sent %lld (not after %lld), in %lld frame periods\n",
                             static_cast<long long>(accounted()), static_cast<long long>(filled),
                             static_cast<long long>(output != nullptr ? output->GetLastSentFrame() : kMxNoFrame),
                             static_cast<long long>(lastFilled), static_cast<long long>(drainFrames));
        } else {
            // A frame goes out at its number's tick, at most the delay's periods after the
            // callback of that number: the last one filled went out once the callback of a frame
            // the delay and two later has come and as many callbacks (ticks the process took)
            // have come since: clocks the process missed move the numbers on without a tick.
            drained = wait(drainFrames, [&] {
                return run.m_LastSeen.load() >= lastFilled + delay + 2 &&
                       run.m_Callbacks.load() - run.m_CallbacksAtLastFill.load() >= delay + 2;
            });
            if (drained == Waited::OutOfFrames)
                std::fprintf(stderr, "the callbacks reached frame %lld, not %lld, in %lld frame periods\n",
                             static_cast<long long>(run.m_LastSeen.load()), static_cast<long long>(lastFilled + delay + 2),
                             static_cast<long long>(drainFrames));
        }
    }
    if (waited == Waited::ClockStill || drained == Waited::ClockStill)
        std::fprintf(stderr, "no callback came for %lld ms (%lld callbacks)\n", static_cast<long long>(still.count()),
                     static_cast<long long>(clock()));
    r = process.Stop();
    if (run.m_Options.m_Report)
        process.PrintProfilingReport();
    // The counts after the stop, which counts what the transmitter reported until then.
    std::printf("%s %lld\nfirst frame %lld\n", verb, static_cast<long long>(filled),
                static_cast<long long>(run.m_First.load()));
    ZQAPI_RESULT failure = ZQAPI_OK;
    const char* step = nullptr;
    if (output != nullptr) {
        std::printf("sent %d\ndropped %d\nunderflows %d\nblack inserted %d\n", output->GetNumSent(),
                    output->GetNumDropped(), output->GetNumUnderflows(), output->GetNumBlackInserted());
        if (ZqFailed(failure = output->GetOutputResult()))
            step = "output restart";
    } else if (dma != nullptr) {
        const Dez1_0::MxProcessImpl::RunCounters counters = dma->Counters();
        std::printf("transfers %lld\nfailed transfers %lld\n", static_cast<long long>(counters.m_OutputDmas),
                    static_cast<long long>(counters.m_FailedOutputDmas));
        // A frame whose transfers failed did not go out as the callback made it.
        if (counters.m_FailedOutputDmas > 0) {
            failure = counters.m_OutputDmaFailure;
            step = "output transfers";
        }
    }
    std::fflush(stdout);
    if (step != nullptr)
        return MxFailed(step, failure);
    if (waited != Waited::Done || drained != Waited::Done)
        return 1;
    if (ZqFailed(r))
        return MxFailed("stop", r);
    return 0;
}

// The engine the ports' devices call for.
std::unique_ptr<IMxProcess> MakeEngine(bool memless)
{
    if (memless)
        return std::make_unique<MxProcessMemless>();
    return std::make_unique<Dez1_0::MxProcessImpl>();
}

// The run options after the fixed arguments from `first` on; false for a usage error.
bool ParseOptions(int argc, char** argv, int first, MxRunOptions& options)
{
    for (int i = first; i < argc; ++i)
        if (MxTakeRunOption(argc, argv, i, options) <= 0)
            return false;
    return true;
}

bool ParseCount(const char* text, std::int64_t& out)
{
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (*end != '\0' || n < 1 || n > 10000)
        return false;
    out = n;
    return true;
}

}  // namespace MxSendDetail

using namespace MxSendDetail;

int MxSend(int argc, char** argv)
{
    // qv-zqapi mx send SERIAL:PORT STD N [OPTIONS]
    MxVidStdPropsSdi standard;
    Run run;
    Port port;
    if (argc < 6 || !port.Parse(argv[3]) || !ParseCount(argv[5], run.m_Wanted) ||
        !ParseOptions(argc, argv, 6, run.m_Options) || !MxRowStandard(argv[4], run.m_Options, port.m_Ports.size(), standard))
        return SendUsage();
    if (const int e = port.Open(standard))
        return e;
    const std::unique_ptr<IMxProcess> process = MakeEngine(port.m_Memless);
    const ZQAPI_RESULT r = process->AttachRowToOutput(0, *port.m_Row->Impl(), 0);
    if (ZqFailed(r))
        return MxFailed("output", r);
    return RunRow(*process, run, "filled", standard);
}

int MxLoop(int argc, char** argv)
{
    // qv-zqapi mx loop IN OUT STD N [OPTIONS]
    MxVidStdPropsSdi standard;
    Run run;
    run.m_Loop = true;
    Port in, out;
    if (argc < 7 || !in.Parse(argv[3]) || !out.Parse(argv[4]) || in.m_Ports.size() != out.m_Ports.size() ||
        !ParseCount(argv[6], run.m_Wanted) || !ParseOptions(argc, argv, 7, run.m_Options) ||
        !MxRowStandard(argv[5], run.m_Options, in.m_Ports.size(), standard))
        return SendUsage();
    if (const int e = in.Open(standard))
        return e;
    if (const int e = out.Open(standard, &in))
        return e;
    if (in.m_Memless != out.m_Memless) {
        std::fprintf(stderr, "input: ZQAPI_E_INVALID_PORT (one device keeps frames in memory of its own, the other not)\n");
        return 1;
    }
    const std::unique_ptr<IMxProcess> process = MakeEngine(in.m_Memless);
    ZQAPI_RESULT r = process->AttachRowToInput(0, *in.m_Row->Impl());
    if (ZqFailed(r))
        return MxFailed("input", r);
    r = process->AttachRowToOutput(0, *out.m_Row->Impl(), 0);
    if (ZqFailed(r))
        return MxFailed("output", r);
    return RunRow(*process, run, "looped", standard);
}

}  // namespace ZqapiTool
