#pragma once
// The small free helpers of the operating-system layer: atomics, bounded formatting and
// conversion, sleeping and a few process facts.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>

namespace Zqapi {

// Full-barrier atomics on a 32-bit counter; each returns what its comment says.
std::int32_t XpAtomicIncrement(std::int32_t* value) noexcept;                // the new value
std::int32_t XpAtomicDecrement(std::int32_t* value) noexcept;                // the new value
std::int32_t XpAtomicExchange(std::int32_t* value, std::int32_t newValue) noexcept;  // the old value
// Stores newValue only when *value equals comparand; returns the old value in any case.
std::int32_t XpAtomicCompareExchange(std::int32_t* value, std::int32_t comparand, std::int32_t newValue) noexcept;

// printf into buffer, never past size bytes including the terminator. ZQAPI_E_INVALID_ARG for a
// null buffer or format or a negative size (nothing written), ZQAPI_E_BUF_TOO_SMALL when the
// text does not fit (the buffer then holds its terminated beginning).
ZQAPI_RESULT XpSprintf(char* buffer, int size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
// As XpSprintf for wide text; size in characters.
ZQAPI_RESULT XpSwprintf(wchar_t* buffer, int size, const wchar_t* format, ...) noexcept;
// UTF-8 to wide text and back, with XpSprintf's results; an invalid sequence becomes U+FFFD.
ZQAPI_RESULT XpNarrowToWide(wchar_t* destination, const char* source, int size) noexcept;
ZQAPI_RESULT XpWideToNarrow(char* destination, const wchar_t* source, int size) noexcept;
ZQAPI_RESULT XpI64ToA(std::int64_t value, char* buffer, int size) noexcept;
// White space, an optional sign, decimal digits; 0 without digits; saturates on overflow.
std::int64_t XpWtoI64(const wchar_t* text) noexcept;
// ASCII case-insensitive comparison of at most count characters; 0 when equal.
int XpStrNICmp(const char* a, const char* b, std::size_t count) noexcept;

std::uint32_t XpGetPageSize() noexcept;
void XpSleep(std::uint32_t milliseconds) noexcept;
// Milliseconds since the system started, wrapping at 32 bits.
std::uint32_t XpGetTickCount() noexcept;
void XpSleepMicroseconds(std::uint32_t microseconds) noexcept;
// The base name of the running program (at most 63 bytes), empty when it cannot be read.
std::string XpGetProcessName();

}  // namespace Zqapi
