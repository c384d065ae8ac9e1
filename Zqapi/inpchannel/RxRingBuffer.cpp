/*
 * Moves bytes through a wrapping buffer with at most two memcpy calls per transfer. Write and Read
 * each load the other side's position with acquire and store their own with release, so the bytes
 * are visible before the position that covers them. Both positions wrap to 0 on reaching the size
 * and so stay below it, which the load calculation relies on.
 */
#include "Zqapi/inpchannel/RxRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zqapi {

namespace {
constexpr std::align_val_t kRxRingAlign{4096};
}

RxRingBuffer::~RxRingBuffer()
{
    if (m_start != nullptr) ::operator delete[](m_start, kRxRingAlign);
}

bool RxRingBuffer::Allocate(std::int32_t size)
{
    // The old ring goes first, so a failed call leaves none; neither side may be running here.
    if (m_start != nullptr) ::operator delete[](m_start, kRxRingAlign);
    m_start = nullptr;
    m_size = 0;
    m_read.store(0);
    m_write.store(0);
    if (size < 8) return false;
    m_start = static_cast<std::uint8_t*>(::operator new[](static_cast<std::size_t>(size), kRxRingAlign, std::nothrow));
    if (m_start == nullptr) return false;
    m_size = size;
    return true;
}

std::int32_t RxRingBuffer::GetLoad() const noexcept
{
    return LoadOf(m_read.load(std::memory_order_acquire), m_write.load(std::memory_order_acquire), m_size);
}

std::int32_t RxRingBuffer::GetFreeSpace() const noexcept
{
    if (m_start == nullptr) return 0;
    return std::max(0, m_size - GetLoad() - 4);
}

std::int32_t RxRingBuffer::Write(const std::uint8_t* src, std::int32_t n) noexcept
{
    if (m_start == nullptr || n <= 0) return 0;
    const std::int32_t read = m_read.load(std::memory_order_acquire);
    std::int32_t write = m_write.load(std::memory_order_relaxed);
    // Size 16, read 8, write 12, n 10: the load is 4, so m is 8; 4 bytes go to the end, 4 to the
    // start, and write ends at 4.
    const std::int32_t m = std::min(std::max(0, m_size - LoadOf(read, write, m_size) - 4), n);
    const std::int32_t k = std::min(m, m_size - write);
    std::memcpy(m_start + write, src, static_cast<std::size_t>(k));
    write += k;
    if (write == m_size) write = 0;
    // Published before the second copy, so the consumer can already take the first part.
    m_write.store(write, std::memory_order_release);
    if (k < m) {
        std::memcpy(m_start + write, src + k, static_cast<std::size_t>(m - k));
        write += m - k;
        if (write == m_size) write = 0;
        m_write.store(write, std::memory_order_release);
    }
    return m;
}

std::int32_t RxRingBuffer::Read(std::uint8_t* dst, std::int32_t n) noexcept
{
    if (m_start == nullptr || n <= 0) return 0;
    const std::int32_t write = m_write.load(std::memory_order_acquire);
    std::int32_t read = m_read.load(std::memory_order_relaxed);
    // Never past the bytes the producer has published.
    n = std::min(n, LoadOf(read, write, m_size));
    const std::int32_t k = std::min(n, m_size - read);
    std::memcpy(dst, m_start + read, static_cast<std::size_t>(k));
    read += k;
    if (read == m_size) read = 0;
    if (k < n) {
        std::memcpy(dst + k, m_start + read, static_cast<std::size_t>(n - k));
        read += n - k;
        if (read == m_size) read = 0;
    }
    // Stored once, after both copies: the producer may overwrite this space as soon as it sees the
    // new position.
    m_read.store(read, std::memory_order_release);
    return n;
}

void RxRingBuffer::Clear() noexcept
{
    m_read.store(0, std::memory_order_release);
    m_write.store(0, std::memory_order_release);
}

}  // namespace Zqapi
