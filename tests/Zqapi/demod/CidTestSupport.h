#pragma once
// Carrier-ID test signals: the generator in tools/cidfixtures writes them into the build tree at
// test time (never committed); a file is written again only when its scenario changes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace CidTestSupport {

// A Python interpreter that has numpy, or empty.
inline std::string PythonWithNumpy()
{
    for (const char* p : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(p) + " -c 'import numpy' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return p;
    }
    return {};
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

// The IQ file of a scenario (JSON), written when missing or when its scenario differs; empty when
// the generator fails.
inline std::string IqFile(const std::string& python, const std::string& name, const std::string& scenario)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "test-iq" / "cid";
    std::filesystem::create_directories(dir);
    const std::filesystem::path iq = dir / (name + ".iq");
    const std::filesystem::path json = dir / (name + ".json");
    std::ifstream old(json);
    std::stringstream text;
    text << old.rdbuf();
    if (!std::filesystem::exists(iq) || text.str() != scenario) {
        std::filesystem::remove(json);
        const std::string cmd =
            python + " " + Quote(Generator()) + " iq " + Quote(iq.string()) + " " + Quote(scenario);
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(iq))
            return {};
        std::ofstream(json) << scenario;
    }
    return iq.string();
}

}  // namespace CidTestSupport
