#pragma once
// The byte ring between one writer and up to two readers that consume the same bytes at their
// own pace (read point 1 feeds the analysis, read point 2 the recorder). It holds no lock: each
// side moves only its own point, and the points are shared as atomics with release/acquire
// ordering, so a reader sees every byte of a completed AdvanceWrite and the writer sees the
// space of every completed read advance.

#include "Quillonview/inputs/WakeSignal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class RawByteBuffer {
public:
    // A point's address with the bounds it wraps between; the caller copies, in at most two
    // pieces when the copy reaches end.
    struct Position {
        uint8_t* pos = nullptr;
        uint8_t* begin = nullptr;
        uint8_t* end = nullptr;
        // Bytes from pos to end.
        size_t ToEnd() const { return static_cast<size_t>(end - pos); }
    };

    // Commits size bytes and touches every page of them once, so that the writer's first lap
    // pays no page fault per page (a ring of 2 MiB or more is asked for in 2-MiB pages); a failed
    // commit leaves the buffer empty (GetSize 0).
    explicit RawByteBuffer(uint32_t size);
    virtual ~RawByteBuffer();
    RawByteBuffer(const RawByteBuffer&) = delete;
    RawByteBuffer& operator=(const RawByteBuffer&) = delete;

    uint32_t GetSize() const { return m_size; }
    bool IsValid() const { return m_base != nullptr; }

    // Bytes the writer may add: size - max(used(1), used(2)) - 1; one byte always stays empty.
    uint32_t GetFree() const;
    // Bytes written and not yet consumed at read point 1 / 2.
    uint32_t GetUsed1() const;
    uint32_t GetUsed2() const;

    // The bytes written since the buffer was made or reset (for measurements).
    uint64_t GetWriteCount() const { return m_writeCount.load(std::memory_order_relaxed); }
    Position WritePoint() const { return At(m_write.load(std::memory_order_relaxed)); }
    Position ReadPoint1() const { return At(m_read1.load(std::memory_order_relaxed)); }
    Position ReadPoint2() const { return At(m_read2.load(std::memory_order_relaxed)); }

    // Moves the write point by n; throws ZqExc(0, "Buffer overflow") when n exceeds GetFree.
    Position AdvanceWrite(uint32_t n);
    // Move a read point by n; throw ZqExc(0, "Buffer underflow on read point k") when fewer
    // than n bytes are waiting there.
    Position AdvanceRead1(uint32_t n);
    Position AdvanceRead2(uint32_t n);

    // Writer's convenience: copies n bytes at the write point (two pieces across the end) and
    // advances; throws like AdvanceWrite when they do not fit.
    void Write(const uint8_t* data, uint32_t n);
    // Reader's convenience: copies n bytes from a read point without moving it (n must not
    // exceed that point's used count).
    void Peek1(uint8_t* out, uint32_t n) const { CopyOut(ReadPoint1(), out, n); }
    void Peek2(uint8_t* out, uint32_t n) const { CopyOut(ReadPoint2(), out, n); }

    // Puts all three points back to the start and forgets the seams. Only while no other thread
    // uses the buffer.
    void Reset();

    // Seams: the points where the bytes stop following each other though none were lost (a file
    // that plays in a loop starts again), told to the reader of point 1 so that it takes what
    // follows as a new run, not as a broken stream. Positions count the bytes written since the
    // reset (GetWriteCount). The writer marks a seam before it advances over it, in order.
    // Seams are kept as runs of equal spacing: a loop of any length adds one seam a pass to one
    // run, however many passes the ring holds; a seam that starts a new run when kSeamSlots runs
    // wait is not kept (false; the reader then sees the jump as it is).
    static constexpr uint32_t kSeamSlots = 64;
    bool MarkSeam(uint64_t writeCount);
    // The oldest seam not yet taken; false when none waits.
    bool PeekSeam(uint64_t& writeCount) const;
    void PopSeam();
    // The bytes read point 1 has moved past since the reset.
    uint64_t GetReadCount1() const { return m_read1Count.load(std::memory_order_relaxed); }

    // A reader that sleeps while the ring is empty is woken by the writer instead of polling.
    // The reader sets its signal while no writer runs (nullptr removes it), and arms it before it
    // looks at the ring for the last time before sleeping: the first AdvanceWrite after that
    // disarms it and calls the signal once, on the writer's thread, after the bytes are visible.
    // Without an armed signal AdvanceWrite costs one atomic exchange more.
    using WriteSignal = WakeSignal::Function;
    void SetWriteSignal(WriteSignal signal, void* context) { m_writeSignal.Set(signal, context); }
    void ArmWriteSignal() { m_writeSignal.Arm(); }

    static void CopyOut(const Position& from, uint8_t* out, size_t n);
    static void CopyIn(const Position& to, const uint8_t* data, size_t n);

private:
    Position At(uint32_t offset) const { return Position{m_base + offset, m_base, m_base + m_size}; }
    uint32_t Used(uint32_t read, uint32_t write) const { return write >= read ? write - read : write + m_size - read; }
    uint32_t Advance(uint32_t offset, uint32_t n) const;

    uint8_t* m_base = nullptr;
    uint32_t m_size = 0;
    // The whole mapping the ring lies in (its start may be rounded up to a 2-MiB boundary).
    void* m_mapping = nullptr;
    size_t m_mappedBytes = 0;
    // Offsets from the base; never equal to the size.
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read1{0};
    std::atomic<uint32_t> m_read2{0};
    WakeSignal m_writeSignal;
    std::atomic<uint64_t> m_writeCount{0};   // moved by the writer only
    std::atomic<uint64_t> m_read1Count{0};   // moved by reader 1 only
    // A run of seams: first, first + spacing, ... (count of them). The writer only ever adds to
    // the newest run, and publishes each seam by its count (release), the spacing with the second.
    struct SeamRun {
        uint64_t first = 0;
        uint64_t spacing = 0;
        std::atomic<uint64_t> count{0};
    };
    // Of the run at the tail the first `seams taken` are taken; a run is left once all of it was
    // taken and a newer one waits (until then the writer may still add to it).
    bool TailSeam(uint32_t& tail, uint64_t& taken, uint64_t& writeCount) const;
    // A single-writer, single-reader queue of runs: the writer moves m_seamHead, reader 1
    // m_seamTail and m_seamsTaken.
    SeamRun m_seamRuns[kSeamSlots];
    std::atomic<uint32_t> m_seamHead{0};
    std::atomic<uint32_t> m_seamTail{0};
    uint64_t m_seamsTaken = 0;
};
