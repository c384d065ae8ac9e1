#pragma once
// Carrier-ID test signals: the generator in tools/cidfixtures writes them into the build tree at
// test time (never committed); a file is written again only when its scenario changes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace CidTestSupport {

// A Python interpreter that has numpy, or empty; asked once per test process (each probe starts
// an interpreter that loads numpy, about a tenth of a second of processor time).
inline std::string PythonWithNumpy()
{
    static const std::string found = [] {
        for (const char* p : {"/usr/bin/python3", "python3"}) {
            const std::string probe = std::string(p) + " -c 'import numpy' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0)
                return std::string(p);
        }
        return std::string();
    }();
    return found;
}

inline std::string Generator()
{
    return std::string(QV_SOURCE_DIR) + "/tools/cidfixtures/cidgen.py";
}

inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the generator and gives its standard output (empty on failure).
inline std::string RunGenerator(const std::string& python, const std::string& args)
{
    const std::string cmd = python + " " + Quote(Generator()) + " " + args;
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    return pclose(pipe) == 0 ? out : std::string();
}

// The strings of a list in the generator's JSON output ("key": ["...", ...]).
inline std::vector<std::string> JsonStrings(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    const auto at = json.find("\"" + key + "\": [");
    if (at == std::string::npos)
        return out;
    const auto end = json.find(']', at);
    for (auto q = json.find('"', json.find('[', at)); q < end; q = json.find('"', q + 1)) {
        const auto close = json.find('"', q + 1);
        out.push_back(json.substr(q + 1, close - q - 1));
        q = close;
    }
    return out;
}

// A digest of the generator's text (64-bit FNV-1a), "" when it cannot be read.
inline std::string GeneratorDigest()
{
    std::ifstream in(Generator(), std::ios::binary);
    if (!in)
        return {};
    std::uint64_t h = 14695981039346656037ull;
    char c = 0;
    while (in.get(c))
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::to_string(h);
}

// The IQ file of a scenario (JSON), written when missing or when its scenario or the generator
// differs; empty when the generator fails. Test processes running at once may each write it: each
// writes its own files and renames them into place, so no reader ever sees one half written.
inline std::string IqFile(const std::string& python, const std::string& name, const std::string& scenario)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "test-iq" / "cid";
    std::filesystem::create_directories(dir);
    const std::filesystem::path iq = dir / (name + ".iq");
    const std::filesystem::path json = dir / (name + ".json");
    // The scenario, then the generator's digest: a file written by another generator is written
    // again.
    const std::string key = scenario + "\n" + GeneratorDigest();
    std::ifstream old(json);
    std::stringstream text;
    text << old.rdbuf();
    if (!std::filesystem::exists(iq) || text.str() != key) {
        const std::string own = "." + std::to_string(::getpid());
        const std::filesystem::path iqOwn = dir / (name + ".iq" + own), jsonOwn = dir / (name + ".json" + own);
        const std::string cmd =
            python + " " + Quote(Generator()) + " iq " + Quote(iqOwn.string()) + " " + Quote(scenario);
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(iqOwn)) {
            std::error_code ignored;
            std::filesystem::remove(iqOwn, ignored);
            return {};
        }
        std::ofstream(jsonOwn) << key;
        std::filesystem::rename(iqOwn, iq);
        std::filesystem::rename(jsonOwn, json);
    }
    return iq.string();
}

// The long-run recording: a signal that ends in the lead (a partial frame, its one frame, and the
// bits that let the demodulator finish that frame), and one that loops from the lead's end on
// with a frame every 244 code periods (4.46 s), the first ending about 9 s in: its one frame four
// times with one sync word and four times with the other, a loop of 35.7 s.
inline const char* const kLongRunScenario = R"({"cyclic": true, "lead_seconds": 7, "noise": 0.02, "seed": 88, "signals": [
{"freq": -40000, "amp": 0.02, "delay": 3000, "standard": true, "frames": [
 {"id": "7D19FFFE0C4A2A00", "type1": 1, "content1": "5A5A5A", "type2": 2, "content2": "123456"}]},
{"freq": 35000, "amp": 0.02, "delay": 9000, "start_bit": 200, "tail_bits": 40, "stop": true, "once": true,
 "rolloff": 0.2, "frames": [
 {"id": "0A0B0C0D01020304", "type1": 3, "content1": "00ABCD", "type2": 4, "content2": "0000EF"}]}]})";

// The tests that play the long-run recording.
class LongRunRecording : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string python = PythonWithNumpy();
        if (python.empty())
            GTEST_SKIP() << "python3 with numpy is not installed";
        m_Iq = IqFile(python, "long-run", kLongRunScenario);
        ASSERT_FALSE(m_Iq.empty());
    }
    std::string m_Iq;
};

}  // namespace CidTestSupport
