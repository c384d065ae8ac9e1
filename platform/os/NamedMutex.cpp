#include "platform/os/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace Platform {

// ---------------------------------------------------------------------------------------------
// The per-process side: one record per name, shared by every NamedMutex of that name

struct NamedMutex::Shared {
    std::string name;
    std::string folder;
    std::string filePath;
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    std::uint32_t levels = 0;
    int fd = -1;  // open while some thread owns the mutex; holds the flock

    ~Shared()
    {
        if (fd >= 0) close(fd);
    }
};

namespace {

std::mutex g_tableMutex;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>, std::less<>> g_table;

std::string LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/quillonview-locks";
    return "/tmp/quillonview-locks-" + std::to_string(getuid());
}

// A file name that keeps letters, digits, '-', '_' and '.', and writes every other byte as %XX,
// so that names with '/' or '\' stay one file and distinct names stay distinct files.
std::string EscapeName(std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '_' || (b == '.' && !out.empty());
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

// Opens the lock file and takes its flock, waiting until the deadline. -1 on failure or time-out.
int TakeFileLock(const std::string& folder, const std::string& path, std::uint32_t timeoutMs)
{
    mkdir(folder.c_str(), 0700);  // an existing folder is fine
    // The folder may sit in a shared /tmp: use it only when it is a real folder of this user, so
    // that nobody else can plant or hold our lock files.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (timeoutMs == kInfinite) {
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd);
                return -1;
            }
        }
        return fd;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NamedMutex

NamedMutex::NamedMutex(std::string_view name) : m_name(name)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(m_name);
    if (it != g_table.end()) m_shared = it->second.lock();
    if (!m_shared) {
        m_shared = std::make_shared<Shared>();
        m_shared->name = m_name;
        m_shared->folder = LockFolder();
        m_shared->filePath = m_shared->folder + "/" + EscapeName(m_name) + ".lock";
        g_table[m_name] = m_shared;
    }
    // Forget names nobody uses any more.
    for (auto i = g_table.begin(); i != g_table.end();)
        i = i->second.expired() ? g_table.erase(i) : std::next(i);
}

NamedMutex::~NamedMutex()
{
    while (m_heldLevels > 0 && Unlock()) {
    }
}

std::string NamedMutex::LockFilePath() const
{
    return m_shared->filePath;
}

bool NamedMutex::Lock(std::uint32_t timeoutMs)
{
    Shared& s = *m_shared;
    const auto self = std::this_thread::get_id();
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(s.mutex);
    if (s.levels > 0 && s.owner == self) {
        ++s.levels;
        ++m_heldLevels;
        return true;
    }
    if (!WaitFor(s.released, lock, timeoutMs, [&] { return s.levels == 0; })) return false;
    // This thread owns the process side; now the other processes. Other threads of this process
    // wait on `released` meanwhile, as they would for any owner.
    s.owner = self;
    s.levels = 1;
    std::uint32_t left = timeoutMs;
    if (timeoutMs != kInfinite) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        left = spent.count() >= timeoutMs ? 0 : timeoutMs - static_cast<std::uint32_t>(spent.count());
    }
    lock.unlock();
    const int fd = TakeFileLock(s.folder, s.filePath, left);
    lock.lock();
    if (fd < 0) {
        s.levels = 0;
        s.owner = {};
        lock.unlock();
        s.released.notify_one();
        return false;
    }
    s.fd = fd;
    ++m_heldLevels;
    return true;
}

bool NamedMutex::Unlock()
{
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        if (s.levels == 0 || s.owner != std::this_thread::get_id() || s.fd < 0) return false;
        if (m_heldLevels > 0) --m_heldLevels;
        if (--s.levels > 0) return true;
        flock(s.fd, LOCK_UN);
        close(s.fd);
        s.fd = -1;
        s.owner = {};
    }
    s.released.notify_one();
    return true;
}

}  // namespace Platform
