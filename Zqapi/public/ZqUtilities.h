#pragma once
// Small free functions shared by every layer of ZQAPI.

#include "Zqapi/public/ZqResult.h"

#include <cstddef>
#include <cstdint>

namespace Zqapi {

// djb2 over the bytes of a narrow text (taken as signed char); 5381 for null.
std::uint32_t HashStringDjb2(const char* text) noexcept;

// A block of `size` bytes aligned to `alignment` (a power of two), freed with AlignedFree; null when
// the heap refuses or the arguments are unusable.
void* AlignedMalloc(std::size_t alignment, std::size_t size) noexcept;
void AlignedFree(void* block) noexcept;

// Link standards -1 to 3 are valid.
ZQAPI_RESULT CheckLinkStd(std::int32_t linkStd) noexcept;

// An SDI video standard: code 50 (2160P50) to 89 (625I50), -1 none, and its variant: 0, except
// that 525I59_94 takes 1 and 625I50 takes 2 for an active picture widened into the blanking.
struct ZqVideoStandard {
    std::int32_t m_VidStd = -1;
    std::int32_t m_Variant = 0;
};
// Codes -1 and 50 to 87 need variant 0; 88 takes 0 or 1; 89 takes 0 or 2.
ZQAPI_RESULT CheckVidStdPars(const ZqVideoStandard& vs) noexcept;

}  // namespace Zqapi
