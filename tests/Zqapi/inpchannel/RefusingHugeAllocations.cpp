// This test program's allocation functions: the counting ones, refusing every block above
// RefusingHugeAllocations::kRefusedAboveBytes (RefusingHugeAllocations.h).

#include "RefusingHugeAllocations.h"

#include "tests/CountingAllocator.h"

namespace {

// Set before any test runs: the atomic is constant-initialised, so no allocation comes first.
[[maybe_unused]] const bool g_refusing = (g_refuseAbove.store(RefusingHugeAllocations::kRefusedAboveBytes), true);

}  // namespace
