/*
 * Turns an object name into a file in the user's private runtime directory and uses flocks on that
 * file to tell whether the object is alive. Acquire prepares the directory, builds the path, takes
 * the directory guard and then finds out by a trial exclusive lock whether another holder exists;
 * on success it keeps a shared lock through m_fd. Release repeats the trial under the guard and
 * removes the files when it succeeds. Both need the guard, since another process could otherwise
 * step in between the trial and what follows from it.
 */
#include "Zqapi/os/posix/XpNamedObjectFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zqapi {

std::string XpRuntimeDirectory()
{
    if (const char* dir = std::getenv("ZQAPI_PIPE_DIR"); dir != nullptr && dir[0] != '\0') return dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] != '\0')
        return std::string(run) + "/zqapi";
    return "/tmp/zqapi-" + std::to_string(geteuid());
}

ZQAPI_RESULT XpPreparePrivateDirectory(std::string& directory)
{
    directory = XpRuntimeDirectory();
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return ZQAPI_E_NO_PERMISSION;
    struct stat st{};
    // lstat does not follow links, so a symbolic link in the directory's place fails the S_ISDIR
    // test instead of leading somewhere else.
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return ZQAPI_E_NO_PERMISSION;
    if ((st.st_mode & 077) != 0 && chmod(directory.c_str(), 0700) != 0) return ZQAPI_E_NO_PERMISSION;
    return ZQAPI_OK;
}

std::string XpObjectFileKey(std::string_view name)
{
    // One prefix goes at most: "Global\Local\x" becomes "Local%5Cx".
    for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        // A leading dot would hide the file and could spell "." or "..".
        if (plain && !(key.empty() && c == '.')) {
            key += ch;
        } else {
            key += '%';
            key += kHex[c >> 4];
            key += kHex[c & 15];
        }
    }
    constexpr std::size_t kMaxKey = 180;
    // A cut key is 180 characters, "~" and 16 hex digits, 197 in all. In a key that is not cut a
    // "~" is written as %7E, so the two forms cannot collide.
    if (key.size() > kMaxKey) {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the name
        for (char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        key.resize(kMaxKey);
        key += tail;
    }
    return key;
}

namespace {

// Holds the directory's guard lock for its lifetime.
class DirectoryGuard {
public:
    explicit DirectoryGuard(const std::string& directory)
    {
        m_fd = open((directory + "/.guard").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirectoryGuard()
    {
        if (m_fd >= 0) close(m_fd);
    }
    DirectoryGuard(const DirectoryGuard&) = delete;
    DirectoryGuard& operator=(const DirectoryGuard&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Trial by a non-blocking exclusive lock: it fails while another descriptor holds the shared lock.
// On success the caller's own lock has become exclusive, so Acquire turns it into a shared one
// afterwards and Release closes the descriptor.
bool OnlyHolder(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

ZQAPI_RESULT XpNamedObjectFile::Acquire(std::string_view kind, std::string_view name, Mode mode, bool readOnly,
                                        std::uint64_t freshSize, bool& created)
{
    // The old object goes before the guard is taken below: Release opens the guard file itself,
    // and flock treats two separately opened descriptors as rivals even in one process, so it
    // would wait forever.
    Release();
    created = false;
    std::string directory;
    if (ZQAPI_RESULT r = XpPreparePrivateDirectory(directory); ZqFailed(r)) return r;
    std::string path = directory + "/" + std::string(kind) + "." + XpObjectFileKey(name);

    DirectoryGuard guard(directory);
    if (!guard.Held()) return ZQAPI_E_NO_PERMISSION;
    int flags = (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC;
    if (mode != Mode::Open) flags |= O_CREAT;
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return errno == ENOENT ? ZQAPI_E_NOT_FOUND : ZQAPI_E_NO_PERMISSION;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return ZQAPI_E_NO_PERMISSION;
    }
    bool exists = !OnlyHolder(fd);
    if ((mode == Mode::Open && !exists) || (mode == Mode::Create && exists)) {
        // A file nobody holds is a leftover: it goes.
        if (!exists) unlink(path.c_str());
        close(fd);
        return exists ? ZQAPI_E_IN_USE : ZQAPI_E_NOT_FOUND;
    }
    // Cutting to 0 first drops what a dead holder left, so the bytes up to freshSize read as zero.
    if (!exists && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(freshSize)) != 0)) {
        close(fd);
        return errno == ENOSPC ? ZQAPI_E_OUT_OF_MEM : ZQAPI_E_INTERNAL;
    }
    if (flock(fd, LOCK_SH) != 0) {
        close(fd);
        return ZQAPI_E_INTERNAL;
    }
    m_fd = fd;
    m_path = std::move(path);
    m_directory = std::move(directory);
    created = !exists;
    return ZQAPI_OK;
}

int XpNamedObjectFile::OpenCompanion(std::string_view suffix)
{
    if (m_fd < 0) return -1;
    // The path is remembered so that the last holder's Release removes this file as well.
    m_companion = m_path + std::string(suffix);
    int fd = open(m_companion.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st{};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

void XpNamedObjectFile::Release()
{
    if (m_fd < 0) return;
    {
        DirectoryGuard guard(m_directory);
        if (guard.Held() && OnlyHolder(m_fd)) {
            unlink(m_path.c_str());
            if (!m_companion.empty()) unlink(m_companion.c_str());
        }
        close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
    m_companion.clear();
}

}  // namespace Zqapi
