#include "platform/os/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

namespace {

// Reads into `out` from `fd` until the end of the file or an error.
template <class Bytes>
void ReadToEnd(int fd, Bytes& out)
{
    struct stat st {};
    std::size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        size = static_cast<std::size_t>(st.st_size);
    out.resize(size);
    std::size_t used = 0;
    while (used < size) {
        const ssize_t n = ::read(fd, out.data() + used, size - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.resize(used);
            return;
        }
        used += static_cast<std::size_t>(n);
    }
    // The end of the file, or more than it had when asked (or a file with no size to tell).
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        out.insert(out.end(), block, block + n);
    }
}

template <class Bytes>
bool ReadFileInto(const std::filesystem::path& path, Bytes& out)
{
    out.clear();
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    ReadToEnd(fd, out);
    ::close(fd);
    return true;
}

}  // namespace

bool ReadFileBytes(const std::filesystem::path& path, std::string& out) { return ReadFileInto(path, out); }

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out)
{
    return ReadFileInto(path, out);
}

}  // namespace Platform
