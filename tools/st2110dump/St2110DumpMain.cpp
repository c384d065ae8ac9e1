// qv-st2110dump: the SMPTE ST 2110 input on a port, as the control thread drives it: the source
// selected, the two addresses tuned, the decoder feed connected to a renderer that counts, the
// stream list asked for every 100 ms. It ends when both flows (or the video flow, for an audio
// address of port 0) were seen and pictures were rendered, or after --seconds (default 10). The
// JSON it prints: "streams", each flow as last seen (a flow that went silent stays listed),
// "undetected", the flows that data arrived on but detection could not place, with the reason
// (as the last stream list had them), and "rendered" {"frames", "fields", "audioBytes"}.
// --video-out FILE and --audio-out FILE write what the renderer was given: each picture (a frame,
// or two fields one after the other) and the audio packets' samples, as they came.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DumpRenderer : Smpte2110Renderer {
    std::atomic<long long> frames{0}, fields{0}, audioBytes{0};
    std::FILE* videoOut = nullptr;
    std::FILE* audioOut = nullptr;
    void OpenAudio(int, int, int, bool) override {}
    void QueueAudio(const uint8_t* data, size_t size) override
    {
        audioBytes += static_cast<long long>(size);
        if (audioOut != nullptr) std::fwrite(data, 1, size, audioOut);
    }
    void SetVideoFormat(int, int, int) override {}
    void ShowFrame(const uint8_t* data, size_t size) override
    {
        ++frames;
        if (videoOut != nullptr) std::fwrite(data, 1, size, videoOut);
    }
    void ShowFields(const uint8_t* first, const uint8_t* second, size_t size) override
    {
        ++fields;
        if (videoOut != nullptr) {
            std::fwrite(first, 1, size, videoOut);
            std::fwrite(second, 1, size, videoOut);
        }
    }
};

// Stands for the control thread and the main window: keeps the flows of each stream list.
struct DumpControl : IMessageHandler {
    std::mutex mutex;
    std::map<int32_t, EsStreamEntry> seen;
    std::vector<St2110Undetected> undetected;
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_SMPTE2110_SNAPSHOT) {
            const auto* list = reinterpret_cast<const Smpte2110StreamList*>(lParam);
            std::lock_guard<std::mutex> lock(mutex);
            for (const EsStreamEntry& e : list->streams) seen[e.id] = e;
            undetected = list->undetected;
        }
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
};

bool DumpEndpoint(const char* text, uint32_t& address, int32_t& port)
{
    const std::string s = text;
    const std::size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const long p = std::strtol(s.c_str() + colon + 1, &end, 10);
    if (end == s.c_str() + colon + 1 || *end != 0 || p < 0 || p > 65535) return false;
    if (inet_pton(AF_INET, s.substr(0, colon).c_str(), &address) != 1) return false;
    port = static_cast<int32_t>(p);
    return true;
}

std::string DumpAddress(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

int DumpUsage()
{
    std::fprintf(stderr, "usage: qv-st2110dump SERIAL:PORT VIDEO_DST:PORT AUDIO_DST:PORT [--seconds S] [--video-out FILE]"
                         " [--audio-out FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) return DumpUsage();
    double seconds = 10;
    DumpRenderer renderer;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::strtod(argv[i + 1], nullptr);
            if (!(seconds > 0 && seconds <= 3600)) return DumpUsage();
        } else if (option == "--video-out" || option == "--audio-out") {
            std::FILE*& out = option == "--video-out" ? renderer.videoOut : renderer.audioOut;
            if (out != nullptr) std::fclose(out);
            out = std::fopen(argv[i + 1], "wb");
            if (out == nullptr) {
                std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
                return 2;
            }
        } else {
            return DumpUsage();
        }
    }
    const std::string device = argv[1];
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos) return DumpUsage();
    const uint64_t serial = std::strtoull(device.substr(0, colon).c_str(), nullptr, 10);
    const int32_t port = static_cast<int32_t>(std::strtol(device.c_str() + colon + 1, nullptr, 10));
    InputParamsRecord tuning;
    tuning.kind = InputParamsRecord::kIp;
    if (serial == 0 || port <= 0 || !DumpEndpoint(argv[2], tuning.ip.destination, tuning.ip.port) ||
        !DumpEndpoint(argv[3], tuning.ip.destination2, tuning.ip.port2))
        return DumpUsage();

    DumpControl control;
    int status = 0;
    {
        Smpte2110InputAnalyzer analyzer(&control);
        Smpte2110InputReader reader(&control, &analyzer);
        analyzer.Send(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<uint64_t>(MakeSmpte2110RendererRecord(&renderer)));
        const std::u16string source = SourceUrl::MakeHardware(serial, port);
        const int32_t opened = reader.Send(WM_APP_SELECT_INPUT, kInputKindSmpte2110, reinterpret_cast<uint64_t>(&source));
        if (opened != 0) {
            std::fprintf(stderr, "the port could not be opened (%d)\n", opened);
            status = 1;
        } else {
            reader.Send(WM_APP_SET_TUNING, 0, reinterpret_cast<uint64_t>(&tuning));
            const bool wantAudio = tuning.ip.port2 != 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < deadline && !reader.Ended()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uint64_t>(new SnapshotRequest));
                std::lock_guard<std::mutex> lock(control.mutex);
                const bool video = control.seen.count(0) != 0 && renderer.frames + renderer.fields > 0;
                if (video && (!wantAudio || (control.seen.count(1) != 0 && renderer.audioBytes > 0))) break;
            }
        }
        analyzer.Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);
    }
    std::printf("{\"streams\": [");
    const char* separator = "";
    for (const auto& [id, e] : control.seen) {
        std::printf("%s{\"id\": %d, \"kind\": \"%s\", \"address\": \"%s\", \"port\": %d", separator, e.id,
                    e.kind == 1 ? "video" : "audio", DumpAddress(e.address).c_str(), e.port);
        if (e.kind == 1)
            std::printf(", \"width\": %d, \"height\": %d, \"scan\": %u, \"depth\": %u, \"rate\": %.3f, \"format\": %d}",
                        e.video.width, e.video.height, e.video.scanType, e.video.bitDepthLuma, e.video.frameRate,
                        e.videoFormatCode);
        else
            std::printf(", \"sampleRate\": %u, \"bits\": %d, \"channels\": %u}", e.audio.sampleRate, e.audioBitDepth,
                        e.audio.channelCount);
        separator = ", ";
    }
    std::printf("], \"undetected\": [");
    separator = "";
    for (const St2110Undetected& u : control.undetected) {
        std::printf("%s{\"id\": %d, \"kind\": \"%s\", \"address\": \"%s\", \"port\": %d, \"reason\": \"%s\"}", separator,
                    u.id, u.kind == 1 ? "video" : "audio", DumpAddress(u.address).c_str(), u.port, u.reason.c_str());
        separator = ", ";
    }
    if (renderer.videoOut != nullptr) std::fclose(renderer.videoOut);
    if (renderer.audioOut != nullptr) std::fclose(renderer.audioOut);
    std::printf("], \"rendered\": {\"frames\": %lld, \"fields\": %lld, \"audioBytes\": %lld}}\n", renderer.frames.load(),
                renderer.fields.load(), renderer.audioBytes.load());
    return status;
}
