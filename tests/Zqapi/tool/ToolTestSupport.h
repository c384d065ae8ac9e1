#pragma once
// Running the tools from their tests: a shell command's exit status, its standard output and,
// when asked, its standard error (sent to a file and read back).

#include "tests/FileBytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiToolTestSupport {

struct ShellRun {
    int status = -1;  // the exit status; -1 when the command did not end by itself
    std::string out;
    std::string err;
};

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

inline ShellRun Shell(const std::string& command)
{
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The same with standard error written to `errFile` and read into `err`.
inline ShellRun ShellWithErr(const std::string& command, const std::filesystem::path& errFile)
{
    ShellRun run = Shell(command + " 2>'" + errFile.string() + "'");
    run.err = ReadFileBytes(errFile);
    return run;
}

// A test with a folder of its own for the files it hands the tool, one per process (shards of one
// executable run side by side), removed afterwards.
class ToolFolderTest : public ::testing::Test {
protected:
    explicit ToolFolderTest(std::string prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override
    {
        m_dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_tool" / (m_prefix + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // A file's path quoted for the shell.
    std::string Path(const std::string& name) const { return "'" + (m_dir / name).string() + "'"; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string Read(const std::string& name) const { return ReadFileBytes(m_dir / name); }

    std::string m_prefix;
    std::filesystem::path m_dir;
};

}  // namespace ZqapiToolTestSupport
