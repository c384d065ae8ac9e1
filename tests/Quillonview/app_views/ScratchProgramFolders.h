#pragma once
// The program's own folders (settings and data) in a scratch place for one test, removed when the
// test ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchProgramFolders {
public:
    explicit ScratchProgramFolders(const std::string& prefix)
        : m_root(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("QUILLONVIEW_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    ~ScratchProgramFolders()
    {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    ScratchProgramFolders(const ScratchProgramFolders&) = delete;
    ScratchProgramFolders& operator=(const ScratchProgramFolders&) = delete;

private:
    std::filesystem::path m_root;
};
