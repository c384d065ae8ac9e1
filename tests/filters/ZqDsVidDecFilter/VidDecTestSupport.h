#pragma once
// Helpers of the video decoder filter's tests: streams made by ffmpeg in a scratch folder, and
// what ffprobe and ffmpeg report about them.

#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace VidDecTest {

using Bytes = std::vector<std::uint8_t>;

// Runs a fixed command line and returns its standard output; *ok tells whether it exited with 0.
inline std::string Run(const std::string& command, bool* ok = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (ok)
            *ok = false;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (ok)
        *ok = status == 0;
    return out;
}

inline bool HaveFfmpeg()
{
    bool ok = false;
    Run("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1", &ok);
    return ok;
}

// A scratch folder of the test, removed with the object.
struct ScratchDir {
    explicit ScratchDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() / ("qv_viddec_" + std::to_string(::getpid()) + "_" + name))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

inline Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

inline void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The entries of ffprobe's flat output for `section` ("frames.frame" or "packets.packet"), one
// map of field to value (quotes removed) per item, in order.
inline std::vector<std::map<std::string, std::string>> ProbeFlat(const std::string& file, const std::string& show,
                                                                 const std::string& section)
{
    const std::string text =
        Run("ffprobe -v error -select_streams v:0 -show_entries " + show + " -of flat '" + file + "' 2>/dev/null");
    std::vector<std::map<std::string, std::string>> items;
    std::istringstream lines(text);
    const std::string prefix = section + ".";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        const std::size_t dot = line.find('.', prefix.size());
        const std::size_t eq = line.find('=');
        if (dot == std::string::npos || eq == std::string::npos)
            continue;
        const std::size_t index = std::stoul(line.substr(prefix.size(), dot - prefix.size()));
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        if (items.size() <= index)
            items.resize(index + 1);
        items[index][line.substr(dot + 1, eq - dot - 1)] = value;
    }
    return items;
}

// A decoded picture as ffprobe reports it, in presentation order.
struct ProbedFrame {
    std::int64_t pts = 0;
    bool key = false;
    std::int64_t pos = -1;
};

inline std::vector<ProbedFrame> ProbeFrames(const std::string& file)
{
    std::vector<ProbedFrame> out;
    for (auto& f : ProbeFlat(file, "frame=pts,key_frame,pkt_pos", "frames.frame"))
        out.push_back({std::stoll(f["pts"]), f["key_frame"] == "1", f.count("pkt_pos") ? std::stoll(f["pkt_pos"]) : -1});
    return out;
}

// The byte positions of the video packets, in stream order.
inline std::vector<std::int64_t> ProbePacketPositions(const std::string& file)
{
    std::vector<std::int64_t> out;
    for (auto& p : ProbeFlat(file, "packet=pos", "packets.packet"))
        out.push_back(std::stoll(p["pos"]));
    return out;
}

// ffmpeg's picture hashes of the file's video in `pixelFormat`, in presentation order.
inline std::vector<std::string> FrameMd5(const std::string& file, const std::string& pixelFormat)
{
    const std::string text = Run("ffmpeg -v error -i '" + file + "' -map 0:v:0 -fps_mode passthrough -pix_fmt " +
                                 pixelFormat + " -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

// An H.264 elementary stream cut before each access unit delimiter: one access unit per sample.
inline std::vector<Bytes> SplitAtAccessUnitDelimiters(const Bytes& es)
{
    std::vector<Bytes> units;
    std::size_t start = 0;
    for (std::size_t i = 4; i + 4 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9) {
            units.emplace_back(es.begin() + std::ptrdiff_t(start), es.begin() + std::ptrdiff_t(i));
            start = i;
        }
    units.emplace_back(es.begin() + std::ptrdiff_t(start), es.end());
    return units;
}

// A black NV12 picture of `lumaBytes` luma bytes: all of them 16, then half as many chroma bytes,
// all 128.
inline bool IsBlackNv12(const Bytes& data, std::size_t lumaBytes)
{
    if (data.empty() || data.size() != lumaBytes + lumaBytes / 2)
        return false;
    const auto chroma = data.begin() + std::ptrdiff_t(lumaBytes);
    return std::all_of(data.begin(), chroma, [](std::uint8_t b) { return b == 16; }) &&
           std::all_of(chroma, data.end(), [](std::uint8_t b) { return b == 128; });
}

}  // namespace VidDecTest
