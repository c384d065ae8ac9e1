#pragma once
// A counting global operator new for the tests that show a road allocates nothing: include it in
// exactly one source of a test program, set g_counting around the road, and read g_allocations.
// It replaces the program's global allocation functions, and can refuse huge blocks
// (g_refuseAbove).
//
// Under the thread sanitizer it stands aside: that runtime brings global allocation functions of
// its own (clang links them into the program, where a second definition cannot link). Nothing is
// counted there, and a test that counts begins with QV_SKIP_UNLESS_COUNTING_ALLOCATIONS().

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tests/SanitizerBuild.h"

#if defined(QV_TEST_TSAN)
#define QV_COUNTING_ALLOCATIONS 0
#else
#define QV_COUNTING_ALLOCATIONS 1
#endif

#define QV_SKIP_UNLESS_COUNTING_ALLOCATIONS()                                                   \
    do {                                                                                       \
        if (!QV_COUNTING_ALLOCATIONS)                                                          \
            GTEST_SKIP() << "allocations are not counted under the thread sanitizer";          \
    } while (false)

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};
// Optional: while counting, an allocation counts only when this answers true. It runs on the
// allocating thread (so that a test can count the threads it watches) and must not allocate.
std::atomic<bool (*)(std::size_t)> g_countFilter{nullptr};
// Optional: an allocation above this many bytes is refused with std::bad_alloc, counted or not
// (0: none), as an allocator refuses memory it does not have, so that a road that sizes a block
// from a caller's count shows its failure without taking the machine's memory.
std::atomic<std::size_t> g_refuseAbove{0};

}  // namespace

#if QV_COUNTING_ALLOCATIONS
namespace {

void* CountedAllocate(std::size_t size)
{
    const std::size_t refused = g_refuseAbove.load(std::memory_order_relaxed);
    if (refused != 0 && size > refused) {
        throw std::bad_alloc();
    }
    bool (*filter)(std::size_t) = nullptr;
    if (g_counting.load(std::memory_order_relaxed) &&
        ((filter = g_countFilter.load(std::memory_order_relaxed)) == nullptr || filter(size))) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
// The nothrow forms too (std::stable_sort's temporary buffer uses them), so that every block is
// freed by the allocator that gave it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif  // QV_COUNTING_ALLOCATIONS
