#pragma once
// The global allocation functions of this test program (tests/CountingAllocator.h, included by
// RefusingHugeAllocations.cpp) refuse any single block above kRefusedAboveBytes with
// std::bad_alloc, as an allocator refuses memory it does not have: a road that sizes a block from
// a caller's count shows its failure without taking the machine's memory. Under the thread
// sanitizer, whose runtime brings allocation functions of its own, nothing is replaced and a test
// that needs the refusal skips (QV_SKIP_UNLESS_HUGE_ALLOCATIONS_REFUSED).

#include "tests/SanitizerBuild.h"

#include <cstddef>

namespace RefusingHugeAllocations {

constexpr std::size_t kRefusedAboveBytes = std::size_t{1} << 30;

#if defined(QV_TEST_TSAN)
constexpr bool kRefused = false;
#else
constexpr bool kRefused = true;
#endif

}  // namespace RefusingHugeAllocations

#define QV_SKIP_UNLESS_HUGE_ALLOCATIONS_REFUSED()                                                 \
    do {                                                                                          \
        if (!RefusingHugeAllocations::kRefused)                                                   \
            GTEST_SKIP() << "huge allocations are not refused under the thread sanitizer";        \
    } while (false)
