/*
 * Two test helpers that undo what they did when their scope ends: one makes a directory with
 * mkdtemp and later deletes it, the other records a variable's value when built and puts it back.
 * Neither can be copied, so each cleanup runs once.
 */
#pragma once
// A fresh folder under the temporary directory, removed with everything in it at the end of the
// test; and a guard that restores an environment variable.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace PlatformTest {

class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X in place, hence the writable string. An unset or relative
        // TMPDIR gives way to /tmp; on failure m_path stays empty and nothing is removed.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qv-os-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name)
    {
        if (const char* v = std::getenv(name)) m_old = v;
    }
    ~EnvGuard()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    void Set(const std::string& value) { setenv(m_name.c_str(), value.c_str(), 1); }
    void Unset() { unsetenv(m_name.c_str()); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string m_name;
    // No value means the variable was unset, which is restored with unsetenv and not as an empty
    // string.
    std::optional<std::string> m_old;
};

}  // namespace PlatformTest
