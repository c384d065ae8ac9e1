#include "Zqapi/public/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstdint>
#endif

namespace Zqapi {

CpuFeatures& DetectCpuFeatures(CpuFeatures& f) noexcept
{
    f = CpuFeatures{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned highest = eax;
    if (highest >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        f.m_HasSse2 = (edx >> 26) & 1;
        f.m_HasSse3 = ecx & 1;
        f.m_HasSsse3 = (ecx >> 9) & 1;
        f.m_HasSse41 = (ecx >> 19) & 1;
        f.m_HasSse42 = (ecx >> 20) & 1;
        const bool avx = (ecx >> 28) & 1;
        const bool osxsave = (ecx >> 27) & 1;
        if (avx && osxsave) {
            std::uint32_t lo = 0, hi = 0;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            f.m_HasAvx = (lo & 6) == 6;
        }
    }
    if (highest >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.m_HasAvx2 = f.m_HasAvx && ((ebx >> 5) & 1);
    }
#endif
    return f;
}

}  // namespace Zqapi
