#pragma once
// Small DASH presentations made by ffmpeg for the download tests, and a downloader run that
// collects what it delivers.

#include "Quillonview/ott/download/DashDownloader.h"
#include "Quillonview/ott/manifest/TestProcess.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace QvTest {

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The ffmpeg inputs and codecs of the test presentations: a 160x96 test picture at 25 frames/s
// (one key frame a second, no B-frames) and a mono 48 kHz AAC tone; endless when `seconds` is 0.
inline std::string DashSources(int seconds)
{
    const std::string length = seconds > 0 ? ":duration=" + std::to_string(seconds) : "";
    return "-f lavfi -i testsrc=size=160x96:rate=25" + length + " -f lavfi -i sine=frequency=440:sample_rate=48000" +
           length + " -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a aac -b:a 64k";
}

// `seconds` of the test presentation as `ffmpeg -f dash` writes it into `dir` ("manifest.mpd"),
// in segments of one second.
inline bool MakeDashVod(const std::filesystem::path& dir, const std::string& extra = "", int seconds = 4)
{
    std::filesystem::create_directories(dir);
    const std::string command = "cd '" + dir.string() + "' && ffmpeg -hide_banner -loglevel error -y " +
                                DashSources(seconds) + " -f dash -seg_duration 1 " + extra + " manifest.mpd";
    return std::system(command.c_str()) == 0;
}

// The same picture as one fragmented MP4 file with a segment index in front of its fragments.
inline bool MakeSidxFile(const std::filesystem::path& file)
{
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x96:rate=25:duration=4 -c:v libx264"
        " -preset ultrafast -g 25 -bf 0 -movflags +frag_keyframe+empty_moov+default_base_moof+global_sidx -f mp4 '" +
        file.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Top-level boxes of a file as "type offset size" lines, read by Python.
inline std::string ScanBoxes(const std::filesystem::path& file)
{
    return OttTest::Capture("python3 -c \"import struct,sys\nd=open(sys.argv[1],'rb').read();o=0\n"
                            "while o+8<=len(d):\n s,t=struct.unpack('>I4s',d[o:o+8]);print(t.decode(),o,s);o+=max(s,8)\""
                            " '" +
                            file.string() + "'");
}

// The top-level boxes of a file by type, each as {offset, size}, in file order.
using BoxMap = std::map<std::string, std::vector<std::pair<long long, long long>>>;
inline BoxMap ReadBoxes(const std::filesystem::path& file)
{
    BoxMap boxes;
    std::istringstream scan(ScanBoxes(file));
    std::string type;
    long long offset = 0;
    long long size = 0;
    while (scan >> type >> offset >> size)
        boxes[type].push_back({offset, size});
    return boxes;
}

// A static MPD of one video Representation "v" addressing `fileName` (beside the MPD) by its
// segment index: the initialization is everything in front of the sidx box. Empty when the file
// has no single sidx.
inline std::string SidxManifest(const BoxMap& boxes, const std::string& fileName)
{
    const auto sidx = boxes.find("sidx");
    if (sidx == boxes.end() || sidx->second.size() != 1)
        return {};
    const auto [at, size] = sidx->second[0];
    std::ostringstream mpd;
    mpd << "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
           " mediaPresentationDuration=\"PT4S\" minBufferTime=\"PT1S\"><Period>"
           "<AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.64000b\"><Representation id=\"v\" bandwidth=\"100000\">"
           "<BaseURL>"
        << fileName << "</BaseURL><SegmentBase indexRange=\"" << at << "-" << at + size - 1
        << "\"><Initialization range=\"0-" << at - 1
        << "\"/></SegmentBase></Representation></AdaptationSet></Period></MPD>\n";
    return mpd.str();
}

inline long long CountPackets(const std::string& input, const std::string& stream)
{
    bool ok = false;
    const std::string out = OttTest::Capture("ffprobe -v error -select_streams " + stream +
                                                 " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                                                 input + "'",
                                             &ok);
    return ok ? std::atoll(out.c_str()) : -1;
}

// The md5 column of ffmpeg's framemd5 of a stream.
inline std::vector<std::string> FrameMd5s(const std::string& inputArgs)
{
    const std::string out = OttTest::Capture("ffmpeg -hide_banner -loglevel error " + inputArgs + " -f framemd5 -");
    std::vector<std::string> md5s;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        md5s.push_back(line.substr(line.rfind(',') + 1));
    }
    return md5s;
}

// What one downloader run delivered.
struct DashRun {
    std::mutex mutex;
    std::vector<MediaSample> video;
    std::vector<MediaSample> audio;
    std::map<std::pair<int, int>, int> outcomes;  // (track kind, outcome) -> count
    std::vector<std::u16string> failedUrls;
    int manifests = 0;

    int Outcome(int kind, Ott::SegmentOutcome outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return outcomes[{kind, static_cast<int>(outcome)}];
    }

    void Bind(Ott::DashDownloader& downloader)
    {
        downloader.m_videoSamplesCallback = [this](std::vector<MediaSample> units) {
            std::lock_guard<std::mutex> lock(mutex);
            for (MediaSample& unit : units)
                video.push_back(std::move(unit));
        };
        downloader.m_audioSamplesCallback = [this](std::vector<MediaSample> units) {
            std::lock_guard<std::mutex> lock(mutex);
            for (MediaSample& unit : units)
                audio.push_back(std::move(unit));
        };
        downloader.m_segmentCallback = [this](std::uint8_t kind, const Ott::TimelineSegment& segment,
                                              Ott::SegmentOutcome outcome) {
            std::lock_guard<std::mutex> lock(mutex);
            ++outcomes[{kind, static_cast<int>(outcome)}];
            if (outcome != Ott::SegmentOutcome::Delivered)
                failedUrls.push_back(segment.url);
        };
        downloader.m_manifestCallback = [this](Ott::OttManifest, Ott::OttManifest) {
            std::lock_guard<std::mutex> lock(mutex);
            ++manifests;
        };
    }

    static std::string Bytes(const std::vector<MediaSample>& units)
    {
        std::string bytes;
        for (const MediaSample& unit : units)
            bytes.append(unit.m_data.begin(), unit.m_data.end());
        return bytes;
    }
};

// Waits until the downloader's run ended and its transfers are done; false after `limit`.
inline bool WaitUntilDone(const Ott::DashDownloader& downloader, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!(downloader.HasRunEnded() && downloader.OutstandingTransfers() == 0)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace QvTest
