// qv-mp4dump on the H.264 fixture: the JSON document names the kept boxes and lists one entry per
// unit, and the file given to --extract holds exactly the units the extractor makes.

#include "Quillonview/mp4/EsExtractor.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace Mp4DumpToolTestLocal {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
        ++n;
    }
    return n;
}

// Runs the command through the shell and collects its standard output to the end before closing
// the pipe. `status` receives the wait status from `pclose`, which is 0 for a normal exit with
// code 0. If the pipe cannot be opened it is left alone, which is why callers preset it to -1.
std::string RunTool(const std::string& command, int* status)
{
    std::string json;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            json.append(buffer, n);
        }
        *status = pclose(pipe);
    }
    return json;
}

}  // namespace

// A media data box whose size is below its own 8-byte header holds nothing; the walk steps over
// it and the segment before it stays good.
TEST(Mp4DumpTool, AShortMediaDataBoxAtTheEndIsSteppedOver)
{
    const fs::path tool = fs::path(QV_BINARY_DIR) / "tools/mp4dump/qv-mp4dump";
    if (!fs::exists(tool)) {
        GTEST_SKIP() << tool << " not built";
    }
    const fs::path fixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/mp4";
    Bytes segment = ReadFile(fixtures / "h264-seg-1.m4s");
    // The size says 7, one less than the header that holds it. Whether the walk moves on by 7 or
    // by 8, the two bytes or one byte left are too few for another header.
    const Bytes tail = {0, 0, 0, 7, 'm', 'd', 'a', 't', 0};
    segment.insert(segment.end(), tail.begin(), tail.end());
    // The process id keeps test processes that run at the same time from sharing a file.
    const fs::path input = fs::temp_directory_path() / ("qv-mp4dump-short-" + std::to_string(::getpid()) + ".m4s");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(segment.data()),
                                                   static_cast<std::streamsize>(segment.size()));
    int status = -1;
    const std::string json = RunTool(tool.string() + " '" + input.string() + "'", &status);
    fs::remove(input);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("\"walk\": \"ok\""), std::string::npos) << json.substr(0, 200);
}

TEST(Mp4DumpTool, PrintsTheBoxesAndAppendsTheUnits)
{
    const fs::path tool = fs::path(QV_BINARY_DIR) / "tools/mp4dump/qv-mp4dump";
    if (!fs::exists(tool)) {
        GTEST_SKIP() << tool << " not built";
    }
    const fs::path fixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/mp4";
    const fs::path out = fs::temp_directory_path() / ("qv-mp4dump-test-" + std::to_string(::getpid()) + ".h264");
    // Starts with no output file, so the bytes compared at the end come from this run.
    fs::remove(out);
    const std::string command = tool.string() + " --extract '" + out.string() + "' '" + (fixtures / "h264-init.m4s").string() +
                                "' '" + (fixtures / "h264-seg-1.m4s").string() + "'";
    int status = -1;
    const std::string json = RunTool(command, &status);
    EXPECT_EQ(status, 0);
    // Joins the two files in the order the tool gets them: the sample description comes from the
    // first, the media from the second. The expected units come from the library's own extractor,
    // so this test checks the tool's output and not the extraction itself.
    Bytes joined = ReadFile(fixtures / "h264-init.m4s");
    const Bytes media = ReadFile(fixtures / "h264-seg-1.m4s");
    joined.insert(joined.end(), media.begin(), media.end());
    const auto [ok, segment] = ParseMp4Segment(joined.data(), static_cast<std::int32_t>(joined.size()));
    ASSERT_TRUE(ok);
    const std::vector<MediaSample> units = AvcEsExtractor().Extract(segment);
    Bytes expected;
    for (const MediaSample& unit : units) {
        expected.insert(expected.end(), unit.m_data.begin(), unit.m_data.end());
    }
    EXPECT_NE(json.find("\"walk\": \"ok\""), std::string::npos) << json.substr(0, 200);
    EXPECT_NE(json.find("\"major_brand\": \"iso5\""), std::string::npos);
    EXPECT_NE(json.find("\"kind\": 10"), std::string::npos);
    // The quotes are part of the search word, so the count covers the key itself, once per unit.
    EXPECT_EQ(Count(json, "\"dts\""), units.size());
    // Reads the second unit, so the fixture has to yield at least two.
    EXPECT_NE(json.find("\"pts\": " + std::to_string(units[1].m_presentationTime)), std::string::npos);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both byte vectors.
    EXPECT_TRUE(ReadFile(out) == expected);
    fs::remove(out);
}

}  // namespace Mp4DumpToolTestLocal
