#pragma once
// Tests read whole files (fixtures, captures, recordings, pictures, tool outputs) with one read of
// the size the file has: a stream iterator's byte at a time is slow in the sanitized build. A file
// that cannot be opened reads as empty, as through an std::ifstream; so does a folder. A file with
// no size to tell (a pipe, a /proc file) or that grows meanwhile is read on to its end in blocks.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QvTest {

// The bytes of the file, as a std::string, a std::vector<std::uint8_t> or another contiguous
// container of bytes; `opened` (when given) tells whether the file could be opened.
template <class Bytes = std::string>
Bytes ReadFileBytes(const std::filesystem::path& path, bool* opened = nullptr)
{
    Bytes out;
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (opened != nullptr) *opened = fd >= 0;
    if (fd < 0) return out;
    struct stat st {};
    std::size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) size = static_cast<std::size_t>(st.st_size);
    out.resize(size);
    std::size_t used = 0;
    bool failed = false;
    while (used < size) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(out.data()) + used, size - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.resize(used);
            failed = true;
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    // The end of the file, or more than it had when asked (or a file with no size to tell).
    char block[65536];
    while (!failed) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        std::memcpy(reinterpret_cast<char*>(out.data()) + at, block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace QvTest
