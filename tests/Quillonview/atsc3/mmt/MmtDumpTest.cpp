// qv-atsc3dump's MMT section and its --es-out files: the files are read by ffprobe with the
// values the dump reports, and with the packet counts of the source.

#include "tools/atsc3dump/Atsc3Dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace MmtDumpTestLocal {
namespace {

namespace fs = std::filesystem;

// Runs the dump in-process on a capture and holds its JSON against what ffprobe reads. Dump writes
// dump.json and the elementary stream files, DumpStreams lets a Python script flatten the JSON
// into rows of text fields, and the last field of a row is the path that Probe hands to ffprobe.
// The third test skips the stream files and counts the descriptions of the services section
// instead. The fixture's temporary directory carries everything between these steps, so it must
// exist before a dump and is removed after each test.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// One line per MMT stream of a dump document, read with Python's json module:
// "FLOW PACKET_ID CODEC KIND WIDTH HEIGHT FRAMERATE SAMPLERATE CHANNELS SAMPLES FILE".
std::vector<std::vector<std::string>> DumpStreams(const fs::path& json)
{
    // Absent keys print as 0 or '-', so a row keeps its eleven fields and the tests can index them
    // by position: an audio stream shows 0, 0 and 0.00 for width, height and frame rate. The rows
    // are split at white space, so a value must not contain a blank.
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "for s in d['mmt']:\n"
        "  for t in s['streams']:\n"
        "    v=t.get('video',{}); a=t.get('audio',{})\n"
        "    print(s['flow'],t['packetId'],t.get('codec','-'),t.get('kind',0),v.get('width',0),v.get('height',0),"
        "'%.2f'%v.get('frameRate',0),a.get('sampleRate',0),a.get('channels',0),t.get('samples',0),t.get('esFile','-'))\n";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(json.parent_path() / "read.py") << script;
    // Only standard output is read. If Python fails, the rows are missing and the callers' check
    // of the row count reports it.
    std::istringstream lines(RunCommand("python3 '" + (json.parent_path() / "read.py").string() + "' '" + json.string() + "'"));
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        out.push_back(fields);
    }
    return out;
}

// With nw=1 ffprobe prints bare key=value lines without section marks. Several streams would
// overwrite each other's values, so this suits files of one stream. A file ffprobe can't read
// gives an empty map, and the callers' at() then throws and fails the test.
std::map<std::string, std::string> Probe(const std::string& file)
{
    std::istringstream in(RunCommand("ffprobe -v error -count_packets -show_entries "
                                     "stream=codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_packets "
                                     "-of default=nw=1 '" + file + "'"));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

class MmtDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before m_dir is set. TearDown still runs after it, which is
        // why it tests for an empty path.
        if (std::system("python3 -c pass >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 or ffprobe is not installed";
        Atsc3Dump::RegisterDumpProtocols();
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests within one process use the same path one after the other.
        m_dir = fs::temp_directory_path() / ("qv_mmt_dump_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "es");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // ASSERT_TRUE can't be used in a function that returns a value, so a failed dump is recorded
    // and the reading goes on. The callers therefore assert the number of rows before they index
    // into them.
    std::vector<std::vector<std::string>> Dump(const fs::path& capture)
    {
        Atsc3Dump::Options options;
        options.esOut = (m_dir / "es").string();
        std::ofstream json(m_dir / "dump.json");
        std::string error;
        EXPECT_TRUE(Atsc3Dump::RunAtsc3Dump(capture.string(), options, json, error)) << error;
        // Without closing here, the end of the document could still sit in the stream's buffer
        // when Python reads the file.
        json.close();
        return DumpStreams(m_dir / "dump.json");
    }

    fs::path m_dir;
};

// atof stops at the slash, so the whole string gives the numerator: "60000/1001" becomes 60000 /
// 1001 = 59.94.
double Rate(const std::string& fraction)
{
    const std::size_t slash = fraction.find('/');
    return std::atof(fraction.c_str()) / std::atof(fraction.substr(slash + 1).c_str());
}

TEST_F(MmtDump, RealCaptureStreamsAndTheirFiles)
{
    const fs::path capture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
    if (!fs::exists(capture))
        GTEST_SKIP() << "shared test data absent: " << capture;
    const auto streams = Dump(capture);
    // Four services with one video and one audio stream each.
    ASSERT_EQ(streams.size(), 8u);
    for (const auto& s : streams) {
        SCOPED_TRACE(s[0] + " " + s[1]);
        ASSERT_EQ(s.size(), 11u);
        // Packet id 35 carries the video of each service in this capture; the other streams are
        // audio.
        const bool video = s[1] == "35";
        EXPECT_EQ(s[2], video ? "hev1" : "mp4a");
        EXPECT_EQ(s[4], video ? "1280" : "0");
        EXPECT_EQ(s[5], video ? "720" : "0");
        // The script prints two decimals, so this compares text: 60000/1001 arrives as "59.94".
        EXPECT_EQ(s[6], video ? "59.94" : "0.00");
        EXPECT_EQ(s[7], video ? "0" : "48000");
        EXPECT_EQ(s[8], video ? "0" : "2");
        if (s[9] == "0")
            continue;  // the first service's only video MPU holds no whole picture
        const auto probe = Probe(s[10]);
        // Both sides are decimal text. The number of samples the dump reports must be the number
        // of packets ffprobe counts in the written file.
        EXPECT_EQ(probe.at("nb_read_packets"), s[9]);
        if (video) {
            EXPECT_EQ(probe.at("codec_name"), "hevc");
            EXPECT_EQ(probe.at("width"), s[4]);
            EXPECT_EQ(probe.at("height"), s[5]);
            // The dump's rate is rounded to two decimals and so up to 0.005 off, which the
            // tolerance of 0.01 covers.
            EXPECT_NEAR(Rate(probe.at("r_frame_rate")), std::atof(s[6].c_str()), 0.01);
        } else {
            EXPECT_EQ(probe.at("codec_name"), "aac");
            EXPECT_EQ(probe.at("sample_rate"), s[7]);
            EXPECT_EQ(probe.at("channels"), s[8]);
        }
    }
}

TEST_F(MmtDump, GeneratedCaptureGivesEverySourcePacket)
{
    const fs::path fixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt";
    const auto streams = Dump(fixtures / "mmt-hevc-aac.pcap");
    ASSERT_EQ(streams.size(), 2u);
    for (const auto& s : streams) {
        SCOPED_TRACE(s[1]);
        const auto source = Probe((fixtures / (s[1] == "35" ? "hevc.mp4" : "aac.mp4")).string());
        const auto es = Probe(s[10]);
        // The count is checked twice against the source, once as the dump reports it and once as
        // ffprobe finds it in the written file, so a wrong report and a wrong file show up
        // separately.
        EXPECT_EQ(s[9], source.at("nb_read_packets"));
        EXPECT_EQ(es.at("nb_read_packets"), source.at("nb_read_packets"));
        EXPECT_EQ(es.at("codec_name"), source.at("codec_name"));
    }
}

TEST_F(MmtDump, ServicesSectionDescribesEachStreamAsTheViewsDo)
{
    // The services section reads the descriptions the stream analyzers hold at the end, as the
    // views do, not those kept from the last time a service was built: every stream of the real
    // MMT capture and of a generated ROUTE capture is described, with its channels.
    struct Case {
        const char* name;
        fs::path capture;
        // Counts video and audio together; the check below expects half of each.
        std::size_t streams;
        const char* video;  // "WIDTHxHEIGHT"
        const char* audio;  // "RATE/CHANNELS"
    };
    const Case cases[] = {
        {"real MMT", fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap", 8,
         "1280x720", "48000/2"},
        {"generated ROUTE", fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/trees/route-avc.pcap", 2, "160x90", "48000/2"},
    };
    // Class 2 prints as WIDTHxHEIGHT, class 1 as RATE/CHANNELS, and other classes are left out. A
    // stream without esInfo prints '-', which no expected entry matches, so a missing description
    // fails the comparison.
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "for s in d['services']:\n"
        "  for t in s['streams']:\n"
        "    if t['class'] in (1,2):\n"
        "      e=t.get('esInfo')\n"
        "      print('-' if e is None else '%dx%d'%(e['width'],e['height']) if t['class']==2 else '%d/%d'%(e['sampleRate'],e['channels']))\n";
    std::ofstream(m_dir / "services.py") << script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case is passed over. GTEST_SKIP would end the test before the generated
        // capture had its turn.
        if (!fs::exists(c.capture)) {
            std::printf("shared test data absent: %s\n", c.capture.string().c_str());
            continue;
        }
        {
            // The inner block ends the stream's life, and so flushes the file, before Python reads
            // it.
            std::ofstream json(m_dir / "services.json");
            std::string error;
            ASSERT_TRUE(Atsc3Dump::RunAtsc3Dump(c.capture.string(), {}, json, error)) << error;
        }
        std::istringstream lines(
            RunCommand("python3 '" + (m_dir / "services.py").string() + "' '" + (m_dir / "services.json").string() + "'"));
        std::map<std::string, std::size_t> seen;
        for (std::string line; std::getline(lines, line);)
            ++seen[line];
        // For the first case this is 1280x720 four times and 48000/2 four times. Comparing whole
        // maps also rejects additional lines, not just wrong counts.
        const std::map<std::string, std::size_t> expected{{c.video, c.streams / 2}, {c.audio, c.streams / 2}};
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
}  // namespace MmtDumpTestLocal
