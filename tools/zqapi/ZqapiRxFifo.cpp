// qv-zqapi rxfifo: the frames an ST 2110 receive FIFO delivers from a port, one JSON object per
// frame ({"rtp", "sec", "nsec", "field", "size", "lines"}), then {"counters": [seven]}; with
// --data the frames' bytes go to a file. It ends after --frames frames or --seconds seconds
// (default 5), whichever comes first; while the port is not ready it tries to start again.

#include "tools/zqapi/ZqapiRxFifo.h"

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqRxFifo.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace ZqapiTool {

namespace {

int RxFifoUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi rxfifo SERIAL PORT video|audio DST:PORT [--format N] [--frames N] "
                         "[--seconds S] [--data FILE]\n");
    return 2;
}

// The whole text must be a number within low to high: empty text leaves end at text, and trailing
// characters leave *end nonzero. Base 0 takes C-style prefixes, so "0x10" is 16 and "010" is 8.
// out is written even when the result is false, so callers use it only after true.
bool RxFifoNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0 && out >= low && out <= high;
}

}  // namespace

int RxFifo(int argc, char** argv)
{
    if (argc < 6) return RxFifoUsage();
    long long serial = 0, port = 0, format = 0, frames = -1;
    double seconds = 5;
    const std::string kind = argv[4];
    if (!RxFifoNumber(argv[2], 1, 0x7FFFFFFFFFFFFFFFLL, serial) || !RxFifoNumber(argv[3], 1, 64, port) ||
        (kind != "video" && kind != "audio"))
        return RxFifoUsage();
    const std::string destination = argv[5];
    const std::size_t colon = destination.rfind(':');
    long long dstPort = 0;
    AvFifo::IpPars pars;
    // The npos test has to come first, since npos + 1 wraps to 0 and the whole text would then be
    // parsed as the port. inet_pton takes only a dotted IPv4 address, so host names end in the
    // usage text.
    if (colon == std::string::npos || !RxFifoNumber(destination.substr(colon + 1).c_str(), 1, 65535, dstPort) ||
        inet_pton(AF_INET, destination.substr(0, colon).c_str(), pars.m_DstIp) != 1)
        return RxFifoUsage();
    pars.m_DstPort = static_cast<std::int32_t>(dstPort);
    std::string dataPath;
    for (int i = 6; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so this one check keeps each argv[++i] below in range.
        if (i + 1 >= argc) return RxFifoUsage();
        if (a == "--format") {
            if (!RxFifoNumber(argv[++i], 0, 4, format)) return RxFifoUsage();
        } else if (a == "--frames") {
            if (!RxFifoNumber(argv[++i], 1, 100000000, frames)) return RxFifoUsage();
        } else if (a == "--seconds") {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused along with zero, negative and infinite values.
            if (end == argv[i] || *end != 0 || !(seconds > 0 && seconds <= 86400)) return RxFifoUsage();
        } else if (a == "--data") {
            dataPath = argv[++i];
        } else {
            return RxFifoUsage();
        }
    }
    Zqapi::ZqDevice device;
    const Zqapi::ZQAPI_RESULT attached = device.AttachToSerial(serial);
    if (Zqapi::ZqFailed(attached)) {
        std::fprintf(stderr, "%s\n", Zqapi::ZqResultToString(attached));
        return 1;
    }
    FILE* data = nullptr;
    // The file is opened only after the device attached, so a failed attach does not truncate an
    // existing one.
    if (!dataPath.empty() && (data = std::fopen(dataPath.c_str(), "wb")) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", dataPath.c_str());
        return 1;
    }
    int status = 0;
    try {
        AvFifo::RxFifo fifo;
        const bool video = kind == "video";
        fifo.Attach(device, static_cast<std::int32_t>(port), video ? 2 : 0, 0);
        if (video)
            fifo.Configure(St2110::VideoPars{static_cast<std::int32_t>(format)}, 32);
        else
            fifo.Configure(St2110::AudioPars{2, 48000}, 32);
        fifo.SetIpPars(pars);
        fifo.SetMaxSize(video ? 8 : 1600);
        // The clock starts before the first Start, so time spent waiting for the port to become
        // ready counts against the seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool started = false;
        long long count = 0;
        // A negative frames means no limit, which leaves the deadline alone to end the loop.
        while (std::chrono::steady_clock::now() < deadline && (frames < 0 || count < frames)) {
            if (!started) started = fifo.Start();
            // Drains what is queued before sleeping again. The limit is tested here too: with
            // --frames 3 and five frames queued, three are popped and the rest stay in the FIFO.
            while (started && fifo.GetNumFrames() > 0 && (frames < 0 || count < frames)) {
                AvFifo::FrameImpl* f = fifo.PopFrame();
                std::printf("{\"rtp\": %u, \"sec\": %u, \"nsec\": %u, \"field\": %d, \"size\": %d, \"lines\": %d}\n",
                            f->m_RtpTimestamp, f->m_RxTime.m_Seconds, f->m_RxTime.m_Nanoseconds, f->m_FieldIndex,
                            f->m_Size, video ? f->GetNumLines() : 0);
                if (data != nullptr) std::fwrite(f->GetData(), 1, static_cast<std::size_t>(f->m_Size), data);
                // f goes back to the FIFO only after its fields and bytes have been used; nothing
                // may touch it afterwards.
                fifo.ReturnFrame(f);
                ++count;
            }
            // Polls every 2 ms once running, but leaves 100 ms between attempts to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(started ? 2 : 100));
        }
        fifo.Stop();
        const AvFifo::RxStatistics s = fifo.GetStatistics();
        std::printf("{\"counters\": [%u, %u, %u, %u, %u, %u, %u]}\n", s.m_FramesDelivered, s.m_SequenceBreaks,
                    s.m_GeometryResets, s.m_FrameStartGaps, s.m_Malformed, s.m_FramesRefused, s.m_Resynchronisations);
        // The counters line is printed even when no start succeeded; only the exit status and
        // stderr tell the difference.
        if (!started) {
            std::fprintf(stderr, "the port was not ready\n");
            status = 1;
        }
        fifo.Detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    // Reached after normal completion and after a caught exception alike, so the file is closed
    // and the device detached on both paths.
    if (data != nullptr) std::fclose(data);
    device.Detach();
    return status;
}

}  // namespace ZqapiTool
