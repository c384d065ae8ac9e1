/*
 * Provides the per-thread last error and COM start count, the conversion between GUIDs and their
 * text, and the location and permission checks of the configuration folder. The thread state is
 * thread_local, so threads do not see each other's values and need no lock. The permission checks
 * get the path from Folder and ask the file system anew at each call.
 */
#include "platform/netcfg/WinTypes.h"

#include "platform/os/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

thread_local DWORD t_lastError = 0;

struct ComThreadState {
    int count = 0;
    DWORD flags = 0;
};
thread_local ComThreadState t_com;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

HRESULT CoInitializeEx(void* reserved, DWORD flags)
{
    if (reserved != nullptr) return E_INVALIDARG;
    // A refused start leaves the count alone, so a CoUninitialize for it would take back an
    // earlier, successful start. Once the count is 0 again, either kind is accepted.
    if (t_com.count > 0 && t_com.flags != flags) return RPC_E_CHANGED_MODE;
    t_com.flags = flags;
    return t_com.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // A surplus call is ignored, which keeps the count from going below 0.
    if (t_com.count > 0) --t_com.count;
}

int CoInitializeCountForTesting() { return t_com.count; }

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size)
{
    const std::string text = GuidToString(guid);
    if (buffer == nullptr || size < static_cast<int>(text.size()) + 1) return 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

std::u16string GuidText(const GUID& guid)
{
    const std::string text = GuidToString(guid);
    return std::u16string(text.begin(), text.end());
}

HRESULT CLSIDFromString(const char16_t* text, GUID* guid)
{
    if (text == nullptr || guid == nullptr) return E_INVALIDARG;
    std::u16string_view s(text);
    // The length is tested first, so the fixed positions checked after it, and those read by the
    // digit groups below, all exist.
    if (s.size() != 38 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' ||
        s[24] != u'-')
        return CO_E_CLASSSTRING;
    // Reads `digits` hex digits from position `at`, four bits each: "1F" gives 1, then 1 << 4 | 15
    // = 31. More than 8 digits would overflow the result.
    auto hex = [&](std::size_t at, int digits, std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const char16_t c = s[at + static_cast<std::size_t>(i)];
            std::uint32_t d;
            if (c >= u'0' && c <= u'9') d = c - u'0';
            else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
            else return false;
            out = out << 4 | d;
        }
        return true;
    };
    // Filled locally, so *guid stays unchanged when a later group turns out malformed.
    GUID g{};
    std::uint32_t v = 0;
    if (!hex(1, 8, v)) return CO_E_CLASSSTRING;
    g.Data1 = v;
    if (!hex(10, 4, v)) return CO_E_CLASSSTRING;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!hex(15, 4, v)) return CO_E_CLASSSTRING;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The hyphen at 24 splits Data4: two bytes at 20 and 22 here, six from 25 to 35 in the next
    // loop.
    for (int i = 0; i < 2; ++i) {
        if (!hex(20 + 2 * static_cast<std::size_t>(i), 2, v)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!hex(25 + 2 * static_cast<std::size_t>(i), 2, v)) return CO_E_CLASSSTRING;
        g.Data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    *guid = g;
    return S_OK;
}

namespace Platform::NetCfg {

std::filesystem::path Folder()
{
    const char* dir = std::getenv("QUILLONVIEW_NETCFG_DIR");
    // An unset, empty or relative value falls through to the default folder.
    if (dir != nullptr && dir[0] == '/') return dir;
    return GetConfigFolder(false) / "NetCfg";
}

bool FolderWritable()
{
    const std::filesystem::path folder = Folder();
    if (!EnsureFolder(folder)) return false;
    // A folder without any write permission bit is read-only for everyone here, the superuser
    // included (who would otherwise write through it).
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    // Search permission is needed besides write permission, since entries of a directory cannot be
    // created without it.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// An unknown user, a failed lookup or an entry too large for the buffer ends in the numeric form,
// such as "uid 1000".
std::string OwnerName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "uid " + std::to_string(uid);
}

}  // namespace

std::string FolderUnreadableReason()
{
    const std::filesystem::path folder = Folder();
    // The folder comes first: without search permission on it, stat on the file inside would fail
    // and the reason would be lost.
    for (const std::filesystem::path& p : {folder, folder / "Machine.txt"}) {
        struct stat info{};
        // A missing folder or file counts as no configuration yet, not as an unreadable one.
        if (::stat(p.c_str(), &info) != 0) return "";
        const int need = S_ISDIR(info.st_mode) ? (R_OK | X_OK) : R_OK;
        if (::access(p.c_str(), need) == 0) continue;
        std::string who = info.st_uid == ::geteuid() ? "this user" : "the user " + OwnerName(info.st_uid);
        return "the network configuration in " + folder.string() + " cannot be read: " + p.string() + " belongs to " + who +
               " and may not be read by this one (run as its owner, or name a folder of your own with QUILLONVIEW_NETCFG_DIR)";
    }
    return "";
}

}  // namespace Platform::NetCfg
