/*
 * Gives a test its own folder on disk and builds profile configurations as XML text. Profile makes
 * one element, Config wraps one or several joined elements into a document, and
 * ScratchFolder::Write stores such text. Paths into the folder are good only while the
 * ScratchFolder object lives.
 */
#pragma once
// Scratch folders and small profile documents for the TR 101 290 tests.

#include "platform/os/Utf8.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Tr290Test {

// A folder of its own under the system's temporary folder, removed again at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // The process id keeps test programs running side by side apart; the counter separates
        // several folders made within one process.
        static std::atomic<int> counter{0};
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("qv_tr290_") + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        if (info != nullptr)
            name += std::string("_") + info->name();
        // Names of parameterised tests contain slashes, which would otherwise turn the folder name
        // into nested folders.
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path = std::filesystem::temp_directory_path() / name;
        // A killed run leaves its folder behind, and a later process can get the same id.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        // The error_code overload does not throw on a file system error, as a destructor must not.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path p = m_path / name;
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::filesystem::path& p)
{
    return QvTest::ReadFileBytes<std::string>(p);
}

// One profile element; the groups' contents are written as they are given.
inline std::string Profile(const std::string& name, const std::string& p1 = "", const std::string& p2 = "",
                           const std::string& p3 = "", const std::string& base = "", const std::string& tail = "")
{
    // Nothing is escaped here: names and contents must already be valid XML.
    std::string s = "<Profile name=\"" + name + "\"";
    if (!base.empty())
        s += " base_profile=\"" + base + "\"";
    return s + "><Priority1>" + p1 + "</Priority1><Priority2>" + p2 + "</Priority2><Priority3>" + p3 +
           "</Priority3>" + tail + "</Profile>";
}

inline std::string Config(const std::string& profiles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tr101290Config>" + profiles + "</Tr101290Config>\n";
}

inline std::string Narrow(std::u16string_view text)
{
    return Platform::Utf16ToUtf8(text);
}

} // namespace Tr290Test
