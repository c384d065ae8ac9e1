// The elementary streams of the peer captures against the reference reports: codec, size,
// profile, level and chroma of the video, codec, layout and rate of the audio.

#include "TsTestSupport.h"

#include "Quillonview/tsanalysis/AnalysisDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace EsPeerTestLocal {

namespace {

using namespace TsTest;

// The description line the reference report gives under "PID: 0x.... (n)".
std::string ReferenceDescription(const std::string& report, int pid)
{
    std::ifstream in(PeerReference(report));
    std::string line;
    char key[48];
    std::snprintf(key, sizeof key, "|  PID: 0x%04X (%d)", pid, pid);
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            std::getline(in, line);  // PES stream id
            std::getline(in, line);
            const std::size_t start = line.find_first_not_of("| ");
            const std::size_t end = line.find_last_not_of("| ");
            return line.substr(start, end - start + 1);
        }
    }
    return {};
}

const AnalysisDump::PidEntry* FindPid(const AnalysisDump& dump, int pid)
{
    for (const auto& entry : dump.pids) {
        if (entry.pid == pid) {
            return &entry;
        }
    }
    return nullptr;
}

bool Exists(const char* name)
{
    return std::filesystem::exists(PeerInput(name));
}

}  // namespace

TEST(EsPeer, Test026VideoAndAudio)
{
    if (!Exists("test-026.ts")) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const AnalysisDump dump = RunAnalysisDump(ReadFile(PeerInput("test-026.ts")));
    const std::string report = "test-026/test-026.deatis.analyze.txt";
    // "1920x1080, high profile, level 4.0, 4:2:0"
    ASSERT_EQ(ReferenceDescription(report, 0x78).rfind("1920x1080, high profile, level 4.0, 4:2:0", 0), 0u);
    const auto* video = FindPid(dump, 0x78);
    ASSERT_NE(video, nullptr);
    for (const char* field : {"\"codec\": \"avc\"", "\"width\": 1920", "\"height\": 1080", "\"profile\": 100",
                              "\"level\": 40", "\"chroma\": \"4:2:0\""}) {
        EXPECT_NE(video->es.find(field), std::string::npos) << field << " in " << video->es;
    }
    const std::string json = AnalysisDumpToJson(dump);
    EXPECT_NE(json.find("\"description\": \"AVC/H.264 Video\", \"es\": {\"codec\": \"avc\", \"width\": 1920"),
              std::string::npos);
    // "E-AC-3, stereo (L,R), @48,000 Hz, ..."
    for (const int pid : {0x82, 0x83, 0x84}) {
        ASSERT_EQ(ReferenceDescription(report, pid).rfind("E-AC-3, stereo (L,R), @48,000 Hz", 0), 0u) << pid;
        const auto* audio = FindPid(dump, pid);
        ASSERT_NE(audio, nullptr);
        for (const char* field : {"\"codec\": \"eac3\"", "\"sample_rate\": 48000", "\"channels\": 2", "\"mode\": 9"}) {
            EXPECT_NE(audio->es.find(field), std::string::npos) << field << " in " << audio->es;
        }
    }
}

TEST(EsPeer, Test072VideoAndTheAacUnderAnMpegAudioType)
{
    if (!Exists("test-072.ts")) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const AnalysisDump dump = RunAnalysisDump(ReadFile(PeerInput("test-072.ts")));
    const std::string report = "test-072/test-072.tsanalyze.full.txt";
    ASSERT_EQ(ReferenceDescription(report, 0x65), "1024x576, high profile, level 3.1, 4:2:0");
    const auto* video = FindPid(dump, 0x65);
    ASSERT_NE(video, nullptr);
    for (const char* field : {"\"width\": 1024", "\"height\": 576", "\"profile\": 100", "\"level\": 31",
                              "\"chroma\": \"4:2:0\""}) {
        EXPECT_NE(video->es.find(field), std::string::npos) << field << " in " << video->es;
    }
    // The reference reads the PID's frames as MPEG audio "layer 0, dual channel": they are AAC in
    // ADTS (sync FFF1, layer bits 00) under stream_type 0x04. No MPEG audio frame is valid there,
    // so no audio description is given rather than a wrong one.
    ASSERT_EQ(ReferenceDescription(report, 0x64), "Audio layer 0, dual channel");
    const auto* audio = FindPid(dump, 0x64);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->es, "");
}

TEST(EsPeer, CapturesWithoutElementaryStreamPackets)
{
    // test-012 declares its video and audio PIDs but carries none of their packets (the reference
    // gives no rate for them); test-184 has no elementary streams at all.
    for (const char* name : {"test-012.ts", "test-184.ts"}) {
        if (!Exists(name)) {
            GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
        }
        const AnalysisDump dump = RunAnalysisDump(ReadFile(PeerInput(name)));
        for (const auto& entry : dump.pids) {
            EXPECT_EQ(entry.es, "") << name << " pid " << entry.pid;
        }
    }
}

}  // namespace EsPeerTestLocal
