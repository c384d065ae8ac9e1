#pragma once
// Running the independent readers of the golden tests (python3, ffmpeg, ffprobe) and reading files.

#include "tests/FileBytes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace OttTest {

// The standard output of a shell command; `ok` false when it could not run or exited non-zero.
inline std::string Capture(const std::string& command, bool* ok = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok)
            *ok = false;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (ok)
        *ok = status == 0;
    return out;
}

inline bool HasProgram(const std::string& name)
{
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own below the system's temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
    {
        char pattern[] = "/tmp/qv-ott-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = std::filesystem::path(made ? made : "/tmp") / name;
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path.parent_path(), ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace OttTest
