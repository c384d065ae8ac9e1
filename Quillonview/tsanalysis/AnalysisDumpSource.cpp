/*
 * Gives an analysis its bytes in order from memory, from a file, or from either through a thread
 * that reads ahead. The read-ahead shares two growing stream offsets between the threads under one
 * mutex: the reader raises m_filled, the caller raises m_taken, and the bytes between them are
 * ready to use. One condition variable wakes both sides, the reader when room appears and the
 * caller when bytes, the end or a stop does. Rewind joins the thread before it touches the other
 * source and starts a new thread after.
 */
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
    // m_position never passes m_size, so the subtraction cannot wrap; at the end count is 0.
    const std::size_t count = std::min(size, m_size - m_position);
    if (count != 0) {
        std::memcpy(buffer, m_data + m_position, count);
    }
    m_position += count;
    return count;
}

const std::uint8_t* AnalysisDumpMemory::View(std::uint64_t offset, std::size_t& length)
{
    // Tested before the subtraction below, which would wrap for an offset past the end. With 1000
    // bytes, offset 900 and length 188 give 100 bytes. Views leave m_position alone.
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
    // A recorded error is final: from then on Rewind and Read refuse, even if the descriptor is
    // still open.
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
    // The system may return fewer bytes than asked, so this loops until the buffer is full or the
    // file ends. An interrupted call is retried; another error ends the loop through Failed(), and
    // the bytes read before it still count.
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
    : m_source(source), m_blockSize(std::max<std::size_t>(blockSize, 1)),
      m_capacity(m_blockSize * std::max<std::size_t>(blocks, 2))
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Mappings cover whole pages, so the size is rounded up: a capacity of 10000 with 4096-byte
    // pages gives 12288.
    m_ringSize = (m_capacity + page - 1) / page * page;
    // One piece of memory seen twice, side by side. Its pages are made at once, not on first
    // touch one by one; the second sight of them maps only those that a view running past the
    // ring's end touches (the process's size counts each sight of a page).
    const int fd = ::memfd_create("qv-read-ahead", MFD_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(m_ringSize)) == 0) {
        // Reserves addresses for both mappings first, so that MAP_FIXED below replaces only this
        // area and nothing else in the process.
        void* area = ::mmap(nullptr, 2 * m_ringSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            auto* first = static_cast<std::uint8_t*>(area);
            const bool mapped =
                ::mmap(first, m_ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) == first &&
                ::mmap(first + m_ringSize, m_ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) ==
                    first + m_ringSize;
            if (mapped) {
                m_ring = first;
                m_mirrored = true;
            } else {
                ::munmap(area, 2 * m_ringSize);
            }
        }
    }
    // The mappings keep the memory alive without the descriptor.
    if (fd >= 0) {
        ::close(fd);
    }
    if (!m_mirrored) {
        m_plain.resize(m_ringSize);
        m_ring = m_plain.data();
    }
}

AnalysisDumpReadAhead::~AnalysisDumpReadAhead()
{
    // The thread writes into the ring, so it must be joined before the memory goes.
    Stop();
    if (m_mirrored) {
        ::munmap(m_ring, 2 * m_ringSize);
    }
}

void AnalysisDumpReadAhead::Stop()
{
    {
        // Set under the mutex, so the reader cannot miss it between testing its condition and
        // going to sleep. A read already under way is not interrupted; the join waits for it.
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
        // Marked as started and ended, so that a later Read or View neither launches a thread nor
        // waits, but finds nothing.
        m_started = true;
        m_ended = true;
        m_filled = m_taken = 0;
        return false;
    }
    Start();
    return true;
}

// Runs only while no reader thread exists: the fields are reset without the lock, and assigning
// over a joinable thread would terminate the program.
void AnalysisDumpReadAhead::Start()
{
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
        // A whole block's room, so that what is held ahead stays within the blocks.
        m_changed.wait(lock, [this] { return m_stop || m_filled + m_blockSize <= m_taken + m_capacity; });
        if (m_stop) {
            return;
        }
        // The bytes from m_filled on are the reader's alone until they are counted in.
        const std::size_t at = static_cast<std::size_t>(m_filled % m_ringSize);
        // Without the second mapping a piece stops at the ring's end: with a ring of 12288 and
        // blocks of 5000, the one at 10000 is cut to 2288 and the next starts at 0.
        const std::size_t piece = m_mirrored ? m_blockSize : std::min(m_blockSize, m_ringSize - at);
        lock.unlock();
        std::size_t length = 0;
        while (length < piece) {
            const std::size_t n = m_source.Read(m_ring + at + length, piece - length);
            if (n == 0) {
                break;
            }
            length += n;
        }
        lock.lock();
        m_filled += length;
        // Measured against the piece, not the block, so a cut at the ring's end is not taken for
        // the end of the stream.
        if (length < piece) {
            m_ended = true;
        }
        m_changed.notify_all();
        if (m_ended) {
            return;
        }
    }
}

const std::uint8_t* AnalysisDumpReadAhead::View(std::uint64_t offset, std::size_t& length)
{
    if (!m_started) {
        Start();
    }
    // The reader sleeps only when more than MaxView() bytes are held, so a longer request could
    // wait forever.
    length = std::min(length, MaxView());
    std::unique_lock lock(m_mutex);
    // Frees the bytes before offset for overwriting, which is why an earlier view ends here.
    if (offset > m_taken) {
        m_taken = offset;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_filled >= offset + length || m_ended || m_stop; });
    length = m_filled > offset ? static_cast<std::size_t>(std::min<std::uint64_t>(length, m_filled - offset)) : 0;
    return m_ring + offset % m_ringSize;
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
        m_changed.wait(lock, [this] { return m_filled > m_taken || m_ended || m_stop; });
        if (m_filled <= m_taken) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(m_taken % m_ringSize);
        // Bounded by the caller's buffer, the bytes ready and the ring's end; a run across that
        // end takes two turns.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({size - done, m_filled - m_taken, m_ringSize - at}));
        // The bytes before m_filled are the caller's alone: copy without the lock.
        lock.unlock();
        std::memcpy(buffer + done, m_ring + at, n);
        lock.lock();
        done += n;
        m_taken += n;
        m_changed.notify_all();
    }
    return done;
}
