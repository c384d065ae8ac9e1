#pragma once
// Range checks for the vector kernels that run per sample (the carrier-ID search and filters).
// Under AddressSanitizer such a kernel checks each of its ranges once per call, every byte of it,
// and runs its loop without the per-load checks, which cost more than the loop itself: a range
// that is not wholly addressable is reported as the sanitizer reports any bad access, and the
// process stops. Without the sanitizer the checks are empty and the kernels compile as they are.

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_KERNEL_ASAN 1
#endif
#endif
#if !defined(QV_KERNEL_ASAN) && defined(__SANITIZE_ADDRESS__)
#define QV_KERNEL_ASAN 1
#endif

#ifdef QV_KERNEL_ASAN
#include <sanitizer/asan_interface.h>
// On a kernel whose every range is checked with CheckKernelRange before its loop.
#define QV_KERNEL_RANGE_CHECKED __attribute__((no_sanitize("address", "undefined")))
#else
#define QV_KERNEL_RANGE_CHECKED
#endif

namespace Zqapi {

// Reports the first byte of [p, p + count floats) that may not be accessed, and stops.
inline void CheckKernelRange(const float* p, std::ptrdiff_t count, bool write) noexcept
{
#ifdef QV_KERNEL_ASAN
    if (count <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    if (void* bad = __asan_region_is_poisoned(const_cast<float*>(p), bytes))
        __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0), __builtin_frame_address(0), bad,
                            write ? 1 : 0, bytes);
#else
    (void)p;
    (void)count;
    (void)write;
#endif
}

}  // namespace Zqapi
