#include "Quillonview/tsanalysis/AnalysisDumpSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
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
    if (m_map != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(m_map), static_cast<std::size_t>(m_size));
    }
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
    if (m_size != 0 && m_size <= SIZE_MAX) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (map != MAP_FAILED) {
            m_map = static_cast<const std::uint8_t*>(map);
        }
    }
    return true;
}

const std::uint8_t* AnalysisDumpFile::View(std::uint64_t offset, std::size_t& length)
{
    if (m_map == nullptr || offset >= m_size) {
        length = 0;
        return m_map;
    }
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
    const std::uint64_t end = offset + length;
    // Pages wholly behind the view are read no more (until a rewind).
    const std::uint64_t behind = offset / kMapStep * kMapStep;
    if (behind > m_held) {
        Release(m_held, std::min(behind, m_mapped));
        m_held = behind;
        m_mapped = std::max(m_mapped, behind);
    }
    // Map in the steps the view reaches into, one call for all their pages.
    if (end > m_mapped) {
        const std::uint64_t to = std::min(m_size, (end + kMapStep - 1) / kMapStep * kMapStep);
#ifdef MADV_POPULATE_READ
        ::madvise(const_cast<std::uint8_t*>(m_map) + m_mapped, static_cast<std::size_t>(to - m_mapped),
                  MADV_POPULATE_READ);
#endif
        m_mapped = to;
    }
    return m_map + offset;
}

void AnalysisDumpFile::Release(std::uint64_t from, std::uint64_t to)
{
    if (to > from) {
        // Whole pages only: `from` is a step's start, and a partial last page is the file's end.
        ::madvise(const_cast<std::uint8_t*>(m_map) + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
    }
}

bool AnalysisDumpFile::Rewind()
{
    if (m_fd < 0 || Failed()) {
        return false;
    }
    if (m_map != nullptr) {
        Release(m_held, m_mapped);
        m_held = 0;
        m_mapped = 0;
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


// ---------------------------------------------------------------------------------------------
// Read ahead

AnalysisDumpReadAhead::AnalysisDumpReadAhead(IAnalysisDumpSource& source, std::size_t blockSize, std::size_t blocks)
    : m_source(source), m_blocks(std::max<std::size_t>(blocks, 2))
{
    for (Block& block : m_blocks) {
        block.bytes.resize(std::max<std::size_t>(blockSize, 1));
    }
}

AnalysisDumpReadAhead::~AnalysisDumpReadAhead()
{
    Stop();
}

void AnalysisDumpReadAhead::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool AnalysisDumpReadAhead::Rewind()
{
    Stop();
    if (!m_source.Rewind()) {
        m_started = true;
        m_ended = true;
        m_filled = 0;
        return false;
    }
    Start();
    return true;
}

void AnalysisDumpReadAhead::Start()
{
    m_first = 0;
    m_filled = 0;
    m_taken = 0;
    m_ended = false;
    m_stop = false;
    m_started = true;
    m_thread = std::thread([this] { Run(); });
}

void AnalysisDumpReadAhead::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_filled < m_blocks.size(); });
        if (m_stop) {
            return;
        }
        // The block after the filled ones is the reader's alone until it is counted in.
        Block& block = m_blocks[(m_first + m_filled) % m_blocks.size()];
        lock.unlock();
        std::size_t length = 0;
        while (length < block.bytes.size()) {
            const std::size_t n = m_source.Read(block.bytes.data() + length, block.bytes.size() - length);
            if (n == 0) {
                break;
            }
            length += n;
        }
        lock.lock();
        block.length = length;
        if (length != 0) {
            ++m_filled;
        }
        if (length < block.bytes.size()) {
            m_ended = true;
        }
        m_changed.notify_all();
        if (m_ended) {
            return;
        }
    }
}

std::size_t AnalysisDumpReadAhead::Read(std::uint8_t* buffer, std::size_t size)
{
    if (!m_started) {
        // Read before any Rewind: from where the other source stands.
        Start();
    }
    std::size_t done = 0;
    std::unique_lock lock(m_mutex);
    while (done < size) {
        m_changed.wait(lock, [this] { return m_filled != 0 || m_ended || m_stop; });
        if (m_filled == 0) {
            break;
        }
        Block& block = m_blocks[m_first];
        const std::size_t n = std::min(size - done, block.length - m_taken);
        // The first filled block is the caller's alone: copy without the lock.
        lock.unlock();
        std::memcpy(buffer + done, block.bytes.data() + m_taken, n);
        lock.lock();
        done += n;
        m_taken += n;
        if (m_taken == block.length) {
            m_taken = 0;
            m_first = (m_first + 1) % m_blocks.size();
            --m_filled;
            m_changed.notify_all();
        }
    }
    return done;
}
