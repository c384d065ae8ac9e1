#include "platform/os/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace Platform {

namespace {

constexpr const char* kMakerFolder = "Morvik";
constexpr const char* kProductFolder = "Quillonview";

// The value of an environment variable when it is an absolute path, else empty.
std::filesystem::path AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path HomeFolder()
{
    std::filesystem::path home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/tmp";
}

std::filesystem::path ProductBelow(const std::filesystem::path& base)
{
    return base / kMakerFolder / kProductFolder;
}

}  // namespace

bool EnsureFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

std::filesystem::path GetProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

std::filesystem::path GetCommonDocumentsFolder()
{
    std::filesystem::path base = AbsoluteEnv("QUILLONVIEW_DATA_HOME");
    if (base.empty()) base = AbsoluteEnv("XDG_DATA_HOME");
    if (base.empty()) base = HomeFolder() / ".local" / "share";
    return base;
}

std::filesystem::path GetDataFolder()
{
    return ProductBelow(GetCommonDocumentsFolder());
}

std::filesystem::path GetDataSubfolder(DataSubfolder which, bool create)
{
    const char* name = "Custom";
    switch (which) {
        case DataSubfolder::Custom: name = "Custom"; break;
        case DataSubfolder::Profiles: name = "Profiles"; break;
        case DataSubfolder::Rec: name = "Rec"; break;
        case DataSubfolder::Log: name = "Log"; break;
    }
    std::filesystem::path folder = GetDataFolder() / name;
    if (create) EnsureFolder(folder);
    return folder;
}

std::filesystem::path GetConfigFolder(bool create)
{
    std::filesystem::path base = AbsoluteEnv("XDG_CONFIG_HOME");
    if (base.empty()) base = HomeFolder() / ".config";
    std::filesystem::path folder = ProductBelow(base);
    if (create) EnsureFolder(folder);
    return folder;
}

}  // namespace Platform
