/*
 * Hashes text, hands out aligned heap blocks that carry the pointer needed to free them, and
 * range-checks link and video standard codes.
 */
#include "Zqapi/public/ZqUtilities.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Zqapi {

std::uint32_t HashStringDjb2(const char* text) noexcept
{
    std::uint32_t hash = 5381;
    if (!text)
        return hash;
    // Bytes above 0x7F are sign-extended before the addition: 0xE9 adds -23 modulo 2^32, not 233.
    for (; *text; ++text)
        hash = hash * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*text)));
    return hash;
}

void* AlignedMalloc(std::size_t alignment, std::size_t size) noexcept
{
    // A power of two shares no bit with its predecessor; 24 & 23 gives 16, so 24 is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (size > std::numeric_limits<std::size_t>::max() - alignment - 7)
        return nullptr;
    void* raw = std::malloc(size + alignment + 7);
    if (!raw)
        return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    // Rounding down from start + alignment + 7 leaves at least 8 bytes below the result for the
    // saved pointer: start 0x1008 with alignment 16 gives 0x101F, then 0x1010.
    const std::uintptr_t aligned = (start + alignment + 7) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* block) noexcept
{
    if (!block)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

ZQAPI_RESULT CheckLinkStd(std::int32_t linkStd) noexcept
{
    return linkStd >= -1 && linkStd <= 3 ? ZQAPI_OK : ZQAPI_E_INVALID_LINKSTD;
}

ZQAPI_RESULT CheckVidStdPars(const ZqVideoStandard& p) noexcept
{
    const bool ok = ((p.m_VidStd == -1 || (p.m_VidStd >= 50 && p.m_VidStd <= 87)) && p.m_Variant == 0) ||
                    (p.m_VidStd == 88 && (p.m_Variant == 0 || p.m_Variant == 1)) ||
                    (p.m_VidStd == 89 && (p.m_Variant == 0 || p.m_Variant == 2));
    return ok ? ZQAPI_OK : ZQAPI_E_INVALID_VIDSTD;
}

}  // namespace Zqapi
