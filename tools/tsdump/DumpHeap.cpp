#include "DumpHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::uintptr_t kHugePage = 2u << 20;
// More than the dump's start needs (the analyser's per-PID records, the parsed templates, the
// profile and the read chunks come to about 20 MiB); the rest of the step is never touched.
constexpr int kTopPad = 40 << 20;
// The largest block the heap may serve (the system allows no more).
constexpr int kLargestHeapBlock = 32 << 20;
}  // namespace

void PrepareDumpHeap()
{
    // The dump's start fills about 20 MiB of fresh memory. In 4-KiB pages that is about 5,000
    // page faults, which on a virtual machine cost tens of microseconds each: about as much as
    // the whole analysis of a 180-MB file. So: every thread allocates from the one heap (two
    // threads share it for a fraction of a second), the heap grows in one large step and is not
    // given back, large blocks come from it instead of from mappings of their own, and the
    // fresh part of it is advised for 2-MiB pages.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, kTopPad);
    mallopt(M_TRIM_THRESHOLD, 2 * kTopPad);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    // The first block after the settings grows the heap by the pad (kept through a volatile
    // pointer, or the compiler drops the pair).
    void* volatile first = std::malloc(kHugePage);
    std::free(first);
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t from = (top - kTopPad + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = top & ~(kHugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
