#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/ZqExc.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace RawByteBufferTestLocal {

namespace {

std::u16string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ZqExc& e) {
        EXPECT_EQ(e.GetCode(), 0);
        return e.GetText();
    }
    return u"(nothing thrown)";
}

TEST(RawByteBuffer, OneByteStaysEmptySoFullAndEmptyDiffer)
{
    RawByteBuffer ring(16);
    EXPECT_EQ(ring.GetFree(), 15u);
    std::vector<uint8_t> bytes(15, 0xAB);
    ring.Write(bytes.data(), 15);
    EXPECT_EQ(ring.GetFree(), 0u);
    EXPECT_EQ(ring.GetUsed1(), 15u);
    EXPECT_EQ(ThrownText([&] { ring.AdvanceWrite(1); }), u"Buffer overflow");
    EXPECT_EQ(ring.GetUsed1(), 15u);
}

TEST(RawByteBuffer, SlowerReadPointLimitsTheWriter)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> bytes(10, 1);
    ring.Write(bytes.data(), 10);
    ring.AdvanceRead1(10);
    EXPECT_EQ(ring.GetUsed1(), 0u);
    EXPECT_EQ(ring.GetUsed2(), 10u);
    EXPECT_EQ(ring.GetFree(), 5u);
    ring.AdvanceRead2(4);
    EXPECT_EQ(ring.GetFree(), 9u);
}

TEST(RawByteBuffer, UnderflowThrowsAndLeavesThePoint)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> bytes(5, 1);
    ring.Write(bytes.data(), 5);
    uint8_t* before = ring.ReadPoint2().pos;
    EXPECT_EQ(ThrownText([&] { ring.AdvanceRead2(6); }), u"Buffer underflow on read point 2");
    EXPECT_EQ(ring.ReadPoint2().pos, before);
    EXPECT_EQ(ring.GetUsed2(), 5u);
    EXPECT_EQ(ThrownText([&] { ring.AdvanceRead1(6); }), u"Buffer underflow on read point 1");
}

TEST(RawByteBuffer, WriteAcrossTheEndWrapsToBegin)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> fill(12, 0);
    ring.Write(fill.data(), 12);
    ring.AdvanceRead1(12);
    ring.AdvanceRead2(12);
    ASSERT_EQ(ring.WritePoint().ToEnd(), 4u);
    std::vector<uint8_t> ten(10);
    std::iota(ten.begin(), ten.end(), 1);
    ring.Write(ten.data(), 10);
    const RawByteBuffer::Position w = ring.WritePoint();
    EXPECT_EQ(w.pos - w.begin, 6);
    EXPECT_EQ(w.begin[0], 5);   // bytes 5..10 landed at begin
    EXPECT_EQ(w.end[-1], 4);    // bytes 1..4 at the end
    std::vector<uint8_t> out(10);
    ring.Peek1(out.data(), 10);
    EXPECT_EQ(out, ten);
}

// The ring is touched once when it is made: the writer's first lap must not pay a page fault per
// page. Every page is resident before a byte is written, for a small ring and for one large enough
// to be asked for in 2-MiB pages, and the large one starts on a 2-MiB boundary.
TEST(RawByteBuffer, EveryPageIsResidentBeforeTheFirstWrite)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (const uint32_t size : {uint32_t{3 * 4096 + 100}, uint32_t{5u << 20}}) {
        SCOPED_TRACE(size);
        RawByteBuffer ring(size);
        ASSERT_TRUE(ring.IsValid());
        const RawByteBuffer::Position w = ring.WritePoint();
        ASSERT_EQ(static_cast<size_t>(w.end - w.begin), size);
        const uintptr_t first = reinterpret_cast<uintptr_t>(w.begin) / page * page;
        const uintptr_t last = reinterpret_cast<uintptr_t>(w.end);
        std::vector<unsigned char> resident((last - first + page - 1) / page);
        ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), last - first, resident.data()), 0);
        const auto missing = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; });
        EXPECT_EQ(missing, 0) << "of " << resident.size() << " pages";
        if (size >= (2u << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(w.begin) % (2u << 20), 0u);
        }
    }
    RawByteBuffer empty(0);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetFree(), 0u);
}

// One writer and one reader thread moving a counting pattern through a small ring: every byte
// arrives once and in order (and the sanitizer build sees the points shared correctly).
TEST(RawByteBuffer, WriterAndReaderThreadsSeeEveryByteInOrder)
{
    RawByteBuffer ring(4096);
    constexpr uint32_t kTotal = 4 * 1024 * 1024;
    std::thread writer([&] {
        uint32_t next = 0;
        std::vector<uint8_t> chunk(1000);
        while (next < kTotal) {
            uint32_t n = std::min<uint32_t>({ring.GetFree(), 1000, kTotal - next});
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((next + i) * 7);
            ring.Write(chunk.data(), n);
            next += n;
        }
    });
    uint32_t seen = 0;
    bool inOrder = true;
    std::vector<uint8_t> buf(777);
    while (seen < kTotal) {
        uint32_t n = std::min<uint32_t>(ring.GetUsed1(), 777);
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        ring.Peek1(buf.data(), n);
        for (uint32_t i = 0; i < n; ++i)
            inOrder = inOrder && buf[i] == static_cast<uint8_t>((seen + i) * 7);
        ring.AdvanceRead1(n);
        ring.AdvanceRead2(n);
        seen += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.GetUsed1(), 0u);
}

// The write signal: fires once per arming, on the first write after it, and never once removed.
TEST(RawByteBuffer, ArmedWriteSignalFiresOnceOnTheNextWrite)
{
    RawByteBuffer ring(64);
    int calls = 0;
    ring.SetWriteSignal([](void* context) { ++*static_cast<int*>(context); }, &calls);
    const uint8_t byte = 0x47;
    struct Step {
        const char* what;
        bool arm;
        int writes;
        int callsAfter;
    };
    const Step steps[] = {
        {"not armed: silent", false, 2, 0},
        {"armed: the first write calls", true, 1, 1},
        {"disarmed by that call", false, 3, 1},
        {"arming twice is one call", true, 0, 1},
        {"armed again", true, 2, 2},
    };
    for (const Step& step : steps) {
        if (step.arm)
            ring.ArmWriteSignal();
        for (int i = 0; i < step.writes; ++i) {
            ring.Write(&byte, 1);
            ring.AdvanceRead1(1);
            ring.AdvanceRead2(1);
        }
        EXPECT_EQ(calls, step.callsAfter) << step.what;
    }
    ring.ArmWriteSignal();
    ring.SetWriteSignal(nullptr, nullptr);
    ring.Write(&byte, 1);
    EXPECT_EQ(calls, 2) << "removed";
}

// A reader that sleeps until the signal wakes it (the processing thread's idle wait) is never
// left asleep over bytes written while it decided to sleep.
TEST(RawByteBuffer, ReaderSleepingOnTheWriteSignalMissesNoWrite)
{
    struct Event {
        std::mutex mutex;
        std::condition_variable cv;
        bool set = false;
    } event;
    RawByteBuffer ring(4096);
    ring.SetWriteSignal(
        [](void* context) {
            auto& e = *static_cast<Event*>(context);
            {
                std::lock_guard<std::mutex> lock(e.mutex);
                e.set = true;
            }
            e.cv.notify_one();
        },
        &event);
    constexpr uint32_t kTotal = 2 * 1024 * 1024;
    std::thread writer([&] {
        uint32_t next = 0;
        std::vector<uint8_t> chunk(300, 0x47);
        for (uint32_t piece = 1; next < kTotal; ++piece) {
            const uint32_t n = std::min<uint32_t>({ring.GetFree(), 1 + piece % 300, kTotal - next});
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            ring.Write(chunk.data(), n);
            next += n;
            if (piece % 64 == 0)
                std::this_thread::yield();   // let the reader fall asleep now and then
        }
    });
    uint32_t seen = 0;
    int sleeps = 0;
    int missed = 0;
    while (seen < kTotal && missed == 0) {
        ring.ArmWriteSignal();
        const uint32_t n = ring.GetUsed1();
        if (n == 0) {
            std::unique_lock<std::mutex> lock(event.mutex);
            ++sleeps;
            // Only a lost wake-up waits this long.
            if (!event.cv.wait_for(lock, std::chrono::seconds(5), [&] { return event.set; }))
                ++missed;
            event.set = false;
            continue;
        }
        ring.AdvanceRead1(n);
        ring.AdvanceRead2(n);
        seen += n;
    }
    writer.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(seen, kTotal);
    EXPECT_GT(sleeps, 0);
}

// Seams are byte counts that outlive the ring's wrap: taken oldest first, counted against what
// read point 1 passed, and a reset forgets them with the counts.
TEST(RawByteBuffer, SeamsQueueInOrderOfTheirBytes)
{
    RawByteBuffer ring(64);
    uint64_t seam = 0;
    EXPECT_FALSE(ring.PeekSeam(seam));
    std::vector<uint8_t> bytes(40, 0x47);
    for (int lap = 0; lap < 3; ++lap) {
        ring.MarkSeam(ring.GetWriteCount() + 10);
        ring.Write(bytes.data(), 40);
        ring.AdvanceRead1(40);
        ring.AdvanceRead2(40);
    }
    EXPECT_EQ(ring.GetReadCount1(), 120u);
    for (const uint64_t expected : {10u, 50u, 90u}) {
        ASSERT_TRUE(ring.PeekSeam(seam));
        EXPECT_EQ(seam, expected);
        ring.PopSeam();
    }
    EXPECT_FALSE(ring.PeekSeam(seam));
    ring.PopSeam();   // nothing to take: nothing happens
    EXPECT_FALSE(ring.PeekSeam(seam));

    ring.MarkSeam(5);
    ring.Reset();
    EXPECT_FALSE(ring.PeekSeam(seam));
    EXPECT_EQ(ring.GetReadCount1(), 0u);
}

// A short loop puts far more seams in the ring than it has slots, one a pass: every one is kept
// (equally spaced, they share a run). Only seams that start a new run each, more of them waiting
// than slots, are not kept: the queue keeps what it has.
TEST(RawByteBuffer, EquallySpacedSeamsAreAllKeptHoweverMany)
{
    RawByteBuffer ring(64);
    const uint64_t many = RawByteBuffer::kSeamSlots * 100;
    ring.MarkSeam(3);   // a run of its own before the loop's
    for (uint64_t i = 0; i < many; ++i)
        ASSERT_TRUE(ring.MarkSeam(1000 + i * 188));
    ring.MarkSeam(1000 + many * 188 + 5);   // off the spacing: a new run
    uint64_t seam = 0;
    ASSERT_TRUE(ring.PeekSeam(seam));
    EXPECT_EQ(seam, 3u);
    ring.PopSeam();
    for (uint64_t i = 0; i < many; ++i) {
        ASSERT_TRUE(ring.PeekSeam(seam)) << i;
        ASSERT_EQ(seam, 1000 + i * 188) << i;
        ring.PopSeam();
    }
    ASSERT_TRUE(ring.PeekSeam(seam));
    EXPECT_EQ(seam, 1000 + many * 188 + 5);
    ring.PopSeam();
    EXPECT_FALSE(ring.PeekSeam(seam));

    // Ever wider spacings: a run holds two seams (the second sets its spacing, the third breaks it).
    RawByteBuffer irregular(64);
    uint64_t at = 0;
    for (uint32_t i = 0; i < 2 * RawByteBuffer::kSeamSlots; ++i)
        ASSERT_TRUE(irregular.MarkSeam(at += 10 + i));
    EXPECT_FALSE(irregular.MarkSeam(at + 1000)) << "a new run into a full queue";
    uint64_t expected = 0;
    for (uint32_t i = 0; i < 2 * RawByteBuffer::kSeamSlots; ++i) {
        ASSERT_TRUE(irregular.PeekSeam(seam));
        EXPECT_EQ(seam, expected += 10 + i);
        irregular.PopSeam();
    }
    EXPECT_FALSE(irregular.PeekSeam(seam));
}

// The writer adds seams while the reader takes them, on their own threads: runs grow under the
// reader's eyes and new ones start behind it; every seam is taken once, in order.
TEST(RawByteBuffer, SeamsMarkedWhileTheyAreTakenArriveInOrder)
{
    RawByteBuffer ring(64);
    constexpr uint64_t kSeams = 200000;
    // Runs of 1 to 7 equally spaced seams, each run with a spacing of its own.
    const auto seamAt = [](uint64_t i) { return i * 100 + (i / 7) * 3 + (i % 7) * (i / 7 % 5); };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 0; i < kSeams;) {
            if (ring.MarkSeam(seamAt(i)))
                ++i;
            else
                std::this_thread::yield();
        }
        done = true;
    });
    uint64_t taken = 0;
    bool inOrder = true;
    while (taken < kSeams) {
        uint64_t seam = 0;
        if (!ring.PeekSeam(seam)) {
            if (done && !ring.PeekSeam(seam))
                break;
            continue;
        }
        inOrder = inOrder && seam == seamAt(taken);
        ring.PopSeam();
        ++taken;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(taken, kSeams);
}

}  // namespace

}  // namespace RawByteBufferTestLocal
