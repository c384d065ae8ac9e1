#include "Quillonview/tsanalysis/AnalysisDumpSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Memory

bool AnalysisDumpMemory::Rewind()
{
    m_position = 0;
    return true;
}

std::size_t AnalysisDumpMemory::Read(std::uint8_t* buffer, std::size_t size)
{
    const std::size_t count = std::min(size, m_size - m_position);
    if (count != 0) {
        std::memcpy(buffer, m_data + m_position, count);
    }
    m_position += count;
    return count;
}

const std::uint8_t* AnalysisDumpMemory::View(std::uint64_t offset, std::size_t& length)
{
    if (offset >= m_size) {
        length = 0;
        return m_data;
    }
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
    return m_data + offset;
}

// ---------------------------------------------------------------------------------------------
// File

AnalysisDumpFile::~AnalysisDumpFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool AnalysisDumpFile::Open(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    // The analysis reads the file twice from the start: a pipe or a device cannot do that.
    if (!S_ISREG(status.st_mode)) {
        m_error = "not a regular file";
        return false;
    }
    m_size = static_cast<std::uint64_t>(status.st_size);
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool AnalysisDumpFile::Rewind()
{
    if (m_fd < 0 || Failed()) {
        return false;
    }
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

std::size_t AnalysisDumpFile::Read(std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size && m_fd >= 0 && !Failed()) {
        const ssize_t n = ::read(m_fd, buffer + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            m_error = std::strerror(errno);
        }
    }
    return done;
}

