// qv-ottplay URL [--video ID] [--audio ID] [--seconds N] [--out DIR] [--tree]
//
// Runs the OTT engine without a window: opens URL, selects the Representations (by default the
// first video and the first audio Representation of the first Period), starts the downloader and
// runs until N seconds have passed since (default 60), the downloader has ended with its transfers
// done, or SIGINT; the manifest is waited for N seconds at most. It prints one line per log line of the engine ("log LEVEL: TEXT"), per command
// ("command 0x8000"), the manifest's kind ("kind 2": 1 Smooth Streaming, 2 DASH), per media segment that finished ("segment video|audio REASON URL", the
// reason of its record: 3 delivered, 6 cancelled, 7 failed, 8 invalid) and a closing summary. With
// --out it writes the units to DIR/video.es and DIR/audio.es and one line per unit to
// DIR/units.csv (track,dts,pts,duration,size,reason; times in 100 ns). With --tree it prints at the
// end, after a line "tree", the OTT manifest tree as the information view builds it, one indented
// line per node (label | value | extra | image | flags), with the elementary-stream descriptions
// of the decoded Representations under them.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/ott/download/OttEngine.h"
#include "Quillonview/ott/tree/OttManifestTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include "platform/os/Utf8.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

std::mutex g_printMutex;

void PrintLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingWindow : public IMessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override
    {
        if (message == Ott::kWmCommand) {
            char text[32];
            std::snprintf(text, sizeof text, "command 0x%04llx", static_cast<unsigned long long>(wParam));
            PrintLine(text);
        } else if (message == WM_APP_LOG) {
            const auto* record = reinterpret_cast<const LogRecord*>(lParam);
            PrintLine("log " + std::to_string(record->level) + ": " + Platform::Utf16ToUtf8(record->text));
        } else if (message == WM_APP_OTT_SEEKBAR) {
            const auto* update = reinterpret_cast<const OttSeekBarUpdate*>(lParam);
            PrintLine("duration " + std::to_string(update->duration));
        }
        FreeMessagePayload(message, static_cast<std::uint64_t>(lParam));
        return true;
    }
};

class UnitWriter {
public:
    explicit UnitWriter(const std::string& dir)
    {
        if (dir.empty())
            return;
        std::filesystem::create_directories(dir);
        m_video.open(std::filesystem::path(dir) / "video.es", std::ios::binary);
        m_audio.open(std::filesystem::path(dir) / "audio.es", std::ios::binary);
        m_csv.open(std::filesystem::path(dir) / "units.csv", std::ios::binary);
        m_csv << "track,dts,pts,duration,size,reason\n";
    }

    void Write(const char* track, std::vector<MediaSample>& units)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_csv.is_open())
            return;
        std::ofstream& out = track[0] == 'v' ? m_video : m_audio;
        for (const MediaSample& unit : units) {
            out.write(reinterpret_cast<const char*>(unit.m_data.data()), static_cast<std::streamsize>(unit.m_data.size()));
            const int reason = unit.m_timeStamp ? static_cast<int>(unit.m_timeStamp->reason) : 0;
            m_csv << track << ',' << unit.m_decodeTime << ',' << unit.m_presentationTime << ',' << unit.m_duration
                  << ',' << unit.m_data.size() << ',' << reason << '\n';
        }
        units.clear();
    }

    void Flush()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_video.flush();
        m_audio.flush();
        m_csv.flush();
    }

private:
    std::mutex m_mutex;
    std::ofstream m_video;
    std::ofstream m_audio;
    std::ofstream m_csv;
};

// The first Representation of the first AdaptationSet whose mime type (its own or the set's) or
// content type names `word`.
std::u16string FirstRepresentation(const Ott::Dash::MPD& mpd, const std::u16string& word)
{
    if (mpd.m_periods.empty())
        return {};
    for (const Ott::Dash::AdaptationSet& set : mpd.m_periods[0].m_adaptationSets) {
        const bool setMatches = set.GetAttribute(u"mimeType").find(word) != std::u16string::npos ||
                                set.GetAttribute(u"contentType") == word;
        for (const Ott::Dash::Representation& representation : set.m_representations)
            if (setMatches || representation.GetAttribute(u"mimeType").find(word) != std::u16string::npos)
                return representation.GetId();
    }
    return {};
}

int Usage()
{
    std::fputs("usage: qv-ottplay URL [--video ID] [--audio ID] [--seconds N] [--out DIR] [--tree]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string url, out;
    std::string video, audio;
    bool videoGiven = false;
    bool audioGiven = false;
    bool printTree = false;
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--video") && i + 1 < argc) {
            video = argv[++i];
            videoGiven = true;
        } else if (!std::strcmp(argv[i], "--audio") && i + 1 < argc) {
            audio = argv[++i];
            audioGiven = true;
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::strtod(argv[++i], nullptr);
        } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--tree")) {
            printTree = true;
        } else if (argv[i][0] != '-' && url.empty()) {
            url = argv[i];
        } else {
            return Usage();
        }
    }
    if (url.empty() || seconds <= 0)
        return Usage();
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    const auto playTime =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    const auto opened = std::chrono::steady_clock::now() + playTime;
    PrintingWindow window;
    UnitWriter writer(out);
    auto engine = std::make_unique<Ott::OttEngine>(&window);
    engine->SetVideoSampleCallback([&writer](std::vector<MediaSample>& units) { writer.Write("video", units); });
    engine->SetAudioSampleCallback([&writer](std::vector<MediaSample>& units) { writer.Write("audio", units); });
    engine->GetDashDownloader().m_segmentCallback = [](std::uint8_t kind, const Ott::TimelineSegment& segment,
                                                       Ott::SegmentOutcome outcome) {
        std::string line = kind == 1 ? "segment video " : "segment audio ";
        line += std::to_string(static_cast<int>(outcome));
        line += ' ';
        line += Platform::Utf16ToUtf8(Ott::UrlForLog(segment.url));
        if (!segment.byteRange.empty()) {
            line += ' ';
            line += Platform::Utf16ToUtf8(segment.byteRange);
        }
        PrintLine(line);
    };

    engine->OpenUrls({Platform::Utf8ToUtf16(url)});
    Ott::OttManifest manifest;
    while (!g_interrupted && std::chrono::steady_clock::now() < opened) {
        manifest = engine->GetManifest();
        if (!manifest.m_url.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PrintLine("kind " + std::to_string(manifest.m_kind));
    if (manifest.m_kind == Ott::kManifestNone) {
        PrintLine("no manifest");
        engine.reset();
        return 1;
    }
    if (manifest.m_kind == Ott::kManifestDash) {
        if (!videoGiven)
            video = Platform::Utf16ToUtf8(FirstRepresentation(manifest.m_mpd, u"video"));
        if (!audioGiven)
            audio = Platform::Utf16ToUtf8(FirstRepresentation(manifest.m_mpd, u"audio"));
        PrintLine("select video '" + video + "' audio '" + audio + "'");
    }
    engine->SelectRepresentations(Platform::Utf8ToUtf16(video), Platform::Utf8ToUtf16(audio));
    engine->StartDownloader();
    // The play time counts from here: a slow opening (a busy machine, a slow server) takes
    // nothing from it.
    const auto deadline = std::chrono::steady_clock::now() + playTime;
    while (!g_interrupted && std::chrono::steady_clock::now() < deadline && !engine->DownloadFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto stopStart = std::chrono::steady_clock::now();
    engine->StopDownloader(false);
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopStart).count();
    if (manifest.m_kind == Ott::kManifestDash) {
        PrintLine("manifest fetches " + std::to_string(engine->GetDashDownloader().ManifestFetches()));
    } else {
        const Ott::HSSDownloader& hss = engine->GetSmoothStreamingDownloader();
        PrintLine("fragments answered " + std::to_string(hss.FragmentsAnswered()) + " failed " +
                  std::to_string(hss.FragmentsFailed()));
    }
    PrintLine("stopped in " + std::to_string(stopMs) + " ms");
    if (printTree) {
        // What the decoders found, under the Representations they decoded.
        const std::shared_ptr<const VideoEsInfo> videoInfo = engine->GetVideoEsInfo();
        const std::shared_ptr<const AudioEsInfo> audioInfo = engine->GetAudioEsInfo();
        const std::shared_ptr<const RawMhasEsInfo> rawMhas = engine->GetRawMhasEsInfo();
        OttTree::DecodedStreams decoded;
        decoded.hasSelection = manifest.m_kind == Ott::kManifestDash;
        decoded.videoStreamName = Platform::Utf8ToUtf16(video);
        decoded.audioStreamName = Platform::Utf8ToUtf16(audio);
        decoded.video = videoInfo.get();
        decoded.audio = audioInfo.get();
        decoded.rawMhas = rawMhas.get();
        decoded.nonMainPreselectionTags = engine->NonMainPreselectionTags();
        GenTree tree;
        OttTree::BuildOttManifestTree(tree, engine->GetManifests(), &decoded);
        PrintLine("tree");
        std::string text = OttTree::DumpOttTreeText(*tree.GetRoot());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        PrintLine(text);
    }
    engine.reset();
    writer.Flush();
    return 0;
}
