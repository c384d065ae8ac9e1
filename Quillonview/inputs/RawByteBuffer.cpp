#include "Quillonview/inputs/RawByteBuffer.h"

#include "Quillonview/inputs/ZqExc.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {
constexpr size_t kRingLargePage = size_t{2} << 20;
constexpr size_t kRingSmallPage = 4096;

// Faults every page of [p, p + n) in once. The kernel does it in one call where it can; otherwise
// one write a page does the same.
void TouchRingPages(uint8_t* p, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    if (::madvise(p, n, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    for (size_t at = 0; at < n; at += kRingSmallPage)
        reinterpret_cast<volatile uint8_t*>(p)[at] = 0;
}
}  // namespace

RawByteBuffer::RawByteBuffer(uint32_t size)
{
    // A large ring starts on a 2-MiB boundary and is advised for 2-MiB pages: its first touch then
    // costs a few dozen faults instead of one per 4-KiB page.
    if (size == 0)
        return;
    const size_t bytes = size;
    const bool large = bytes >= kRingLargePage;
    const size_t rounded = (bytes + kRingLargePage - 1) / kRingLargePage * kRingLargePage;
    const size_t mapped = large ? rounded + kRingLargePage : bytes;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    m_mapping = mapping;
    m_mappedBytes = mapped;
    auto* base = static_cast<uint8_t*>(mapping);
    if (large) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(base);
        base += (kRingLargePage - address % kRingLargePage) % kRingLargePage;
#ifdef MADV_HUGEPAGE
        // Advice only: where large pages are off, the touch below faults 4-KiB pages.
        ::madvise(base, rounded, MADV_HUGEPAGE);
#endif
    }
    TouchRingPages(base, bytes);
    m_base = base;
    m_size = size;
}

RawByteBuffer::~RawByteBuffer()
{
    if (m_mapping != nullptr)
        ::munmap(m_mapping, m_mappedBytes);
}

uint32_t RawByteBuffer::Advance(uint32_t offset, uint32_t n) const
{
    uint64_t next = static_cast<uint64_t>(offset) + n;
    return static_cast<uint32_t>(next % m_size);
}

uint32_t RawByteBuffer::GetUsed1() const
{
    return Used(m_read1.load(std::memory_order_relaxed), m_write.load(std::memory_order_acquire));
}

uint32_t RawByteBuffer::GetUsed2() const
{
    return Used(m_read2.load(std::memory_order_relaxed), m_write.load(std::memory_order_acquire));
}

uint32_t RawByteBuffer::GetFree() const
{
    if (m_size == 0)
        return 0;
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    const uint32_t used = std::max(Used(m_read1.load(std::memory_order_acquire), write),
                                   Used(m_read2.load(std::memory_order_acquire), write));
    return used >= m_size ? 0 : m_size - used - 1;
}

RawByteBuffer::Position RawByteBuffer::AdvanceWrite(uint32_t n)
{
    if (n > GetFree())
        throw ZqExc(0, u"Buffer overflow");
    const uint32_t next = Advance(m_write.load(std::memory_order_relaxed), n);
    // Release: the bytes copied before this call are visible to a reader that sees the point.
    m_write.store(next, std::memory_order_release);
    m_writeCount.store(m_writeCount.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    m_writeSignal.Fire();
    return At(next);
}

RawByteBuffer::Position RawByteBuffer::AdvanceRead1(uint32_t n)
{
    if (GetUsed1() < n)
        throw ZqExc(0, u"Buffer underflow on read point 1");
    const uint32_t next = Advance(m_read1.load(std::memory_order_relaxed), n);
    // Release: the reader is done with the bytes before the writer may overwrite them.
    m_read1.store(next, std::memory_order_release);
    m_read1Count.store(m_read1Count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    return At(next);
}

RawByteBuffer::Position RawByteBuffer::AdvanceRead2(uint32_t n)
{
    if (GetUsed2() < n)
        throw ZqExc(0, u"Buffer underflow on read point 2");
    const uint32_t next = Advance(m_read2.load(std::memory_order_relaxed), n);
    m_read2.store(next, std::memory_order_release);
    return At(next);
}

void RawByteBuffer::Write(const uint8_t* data, uint32_t n)
{
    if (n > GetFree())
        throw ZqExc(0, u"Buffer overflow");
    CopyIn(WritePoint(), data, n);
    AdvanceWrite(n);
}

void RawByteBuffer::Reset()
{
    m_write.store(0, std::memory_order_release);
    m_read1.store(0, std::memory_order_release);
    m_read2.store(0, std::memory_order_release);
    m_writeCount.store(0, std::memory_order_relaxed);
    m_read1Count.store(0, std::memory_order_relaxed);
    m_seamHead.store(0, std::memory_order_relaxed);
    m_seamTail.store(0, std::memory_order_relaxed);
    m_seamsTaken = 0;
}

bool RawByteBuffer::MarkSeam(uint64_t writeCount)
{
    const uint32_t head = m_seamHead.load(std::memory_order_relaxed);
    const uint32_t tail = m_seamTail.load(std::memory_order_acquire);
    if (head != tail) {
        // The newest run takes the seam when it keeps the run's spacing (or sets it: the second).
        SeamRun& run = m_seamRuns[(head - 1) % kSeamSlots];
        const uint64_t count = run.count.load(std::memory_order_relaxed);
        if (writeCount >= run.first) {
            if (count == 1) {
                run.spacing = writeCount - run.first;
                run.count.store(2, std::memory_order_release);
                return true;
            }
            if (writeCount - run.first == count * run.spacing) {
                run.count.store(count + 1, std::memory_order_release);
                return true;
            }
        }
    }
    if (head - tail >= kSeamSlots)
        return false;
    SeamRun& run = m_seamRuns[head % kSeamSlots];
    run.first = writeCount;
    run.spacing = 0;
    run.count.store(1, std::memory_order_relaxed);
    m_seamHead.store(head + 1, std::memory_order_release);
    return true;
}

bool RawByteBuffer::TailSeam(uint32_t& tail, uint64_t& taken, uint64_t& writeCount) const
{
    tail = m_seamTail.load(std::memory_order_relaxed);
    taken = m_seamsTaken;
    // The head first: a run behind it is complete once a newer one is published.
    const uint32_t head = m_seamHead.load(std::memory_order_acquire);
    if (tail == head)
        return false;
    const SeamRun* run = &m_seamRuns[tail % kSeamSlots];
    if (taken >= run->count.load(std::memory_order_acquire)) {
        if (head - tail < 2)
            return false;
        ++tail;
        taken = 0;
        run = &m_seamRuns[tail % kSeamSlots];
    }
    // The spacing is published with the second seam; the first needs none.
    writeCount = taken == 0 ? run->first : run->first + taken * run->spacing;
    return true;
}

bool RawByteBuffer::PeekSeam(uint64_t& writeCount) const
{
    uint32_t tail = 0;
    uint64_t taken = 0;
    return TailSeam(tail, taken, writeCount);
}

void RawByteBuffer::PopSeam()
{
    uint32_t tail = 0;
    uint64_t taken = 0;
    uint64_t seam = 0;
    if (!TailSeam(tail, taken, seam))
        return;
    m_seamsTaken = taken + 1;
    m_seamTail.store(tail, std::memory_order_release);
}

void RawByteBuffer::CopyOut(const Position& from, uint8_t* out, size_t n)
{
    const size_t first = std::min(n, from.ToEnd());
    if (first > 0)
        std::memcpy(out, from.pos, first);
    if (n > first)
        std::memcpy(out + first, from.begin, n - first);
}

void RawByteBuffer::CopyIn(const Position& to, const uint8_t* data, size_t n)
{
    const size_t first = std::min(n, to.ToEnd());
    if (first > 0)
        std::memcpy(to.pos, data, first);
    if (n > first)
        std::memcpy(to.begin, data + first, n - first);
}
