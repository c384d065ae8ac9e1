#include "Zqapi/os/XpHelpers.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <unistd.h>

namespace Zqapi {

std::int32_t XpAtomicIncrement(std::int32_t* value) noexcept
{
    return std::atomic_ref<std::int32_t>(*value).fetch_add(1) + 1;
}

std::int32_t XpAtomicDecrement(std::int32_t* value) noexcept
{
    return std::atomic_ref<std::int32_t>(*value).fetch_sub(1) - 1;
}

std::int32_t XpAtomicExchange(std::int32_t* value, std::int32_t newValue) noexcept
{
    return std::atomic_ref<std::int32_t>(*value).exchange(newValue);
}

std::int32_t XpAtomicCompareExchange(std::int32_t* value, std::int32_t comparand, std::int32_t newValue) noexcept
{
    std::int32_t expected = comparand;
    std::atomic_ref<std::int32_t>(*value).compare_exchange_strong(expected, newValue);
    return expected;
}

static ZQAPI_RESULT FormatNarrow(char* buffer, int size, const char* format, va_list args) noexcept
{
    if (buffer == nullptr || format == nullptr || size < 0) return ZQAPI_E_INVALID_ARG;
    if (size == 0) return ZQAPI_E_BUF_TOO_SMALL;
    int n = std::vsnprintf(buffer, static_cast<std::size_t>(size), format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return ZQAPI_E_INVALID_ARG;
    }
    return n < size ? ZQAPI_OK : ZQAPI_E_BUF_TOO_SMALL;
}

ZQAPI_RESULT XpSprintf(char* buffer, int size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    ZQAPI_RESULT r = FormatNarrow(buffer, size, format, args);
    va_end(args);
    return r;
}

ZQAPI_RESULT XpSwprintf(wchar_t* buffer, int size, const wchar_t* format, ...) noexcept
{
    if (buffer == nullptr || format == nullptr || size < 0) return ZQAPI_E_INVALID_ARG;
    if (size == 0) return ZQAPI_E_BUF_TOO_SMALL;
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, static_cast<std::size_t>(size), format, args);
    va_end(args);
    if (n < 0) {
        // vswprintf tells an overflow from a bad argument by nothing but -1; the buffer is then
        // unspecified, so it is left empty.
        buffer[0] = L'\0';
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNarrowToWide(wchar_t* destination, const char* source, int size) noexcept
{
    if (destination == nullptr || source == nullptr || size < 0) return ZQAPI_E_INVALID_ARG;
    if (size == 0) return ZQAPI_E_BUF_TOO_SMALL;
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    int out = 0;
    while (*p != 0) {
        char32_t c = 0xFFFD;
        int extra = 0;
        if (*p < 0x80) { c = *p; }
        else if ((*p & 0xE0) == 0xC0) { c = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { c = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { c = *p & 0x07; extra = 3; }
        else { extra = -1; }
        ++p;
        if (extra < 0) {
            c = 0xFFFD;
        } else {
            int i = 0;
            for (; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
            static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            if (i < extra || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        }
        if (out + 1 >= size) {
            destination[out] = L'\0';
            return ZQAPI_E_BUF_TOO_SMALL;
        }
        destination[out++] = static_cast<wchar_t>(c);
    }
    destination[out] = L'\0';
    return ZQAPI_OK;
}

ZQAPI_RESULT XpWideToNarrow(char* destination, const wchar_t* source, int size) noexcept
{
    if (destination == nullptr || source == nullptr || size < 0) return ZQAPI_E_INVALID_ARG;
    if (size == 0) return ZQAPI_E_BUF_TOO_SMALL;
    int out = 0;
    for (const wchar_t* w = source; *w != 0; ++w) {
        auto c = static_cast<char32_t>(*w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char bytes[4];
        int n = 0;
        if (c < 0x80) { bytes[n++] = static_cast<char>(c); }
        else if (c < 0x800) { bytes[n++] = static_cast<char>(0xC0 | (c >> 6)); bytes[n++] = static_cast<char>(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        if (out + n >= size) {
            destination[out] = '\0';
            return ZQAPI_E_BUF_TOO_SMALL;
        }
        for (int i = 0; i < n; ++i) destination[out++] = bytes[i];
    }
    destination[out] = '\0';
    return ZQAPI_OK;
}

ZQAPI_RESULT XpI64ToA(std::int64_t value, char* buffer, int size) noexcept
{
    return XpSprintf(buffer, size, "%lld", static_cast<long long>(value));
}

std::int64_t XpWtoI64(const wchar_t* text) noexcept
{
    if (text == nullptr) return 0;
    const wchar_t* p = text;
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // Accumulated as a negative number, whose range holds INT64_MIN.
    std::int64_t value = 0;
    bool overflow = false;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        int digit = static_cast<int>(*p - L'0');
        if (value < (INT64_MIN + digit) / 10) overflow = true;
        else value = value * 10 - digit;
    }
    if (overflow) return negative ? INT64_MIN : INT64_MAX;
    if (negative) return value;
    return value == INT64_MIN ? INT64_MAX : -value;
}

int XpStrNICmp(const char* a, const char* b, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

std::uint32_t XpGetPageSize() noexcept
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint32_t>(size) : 4096u;
}

static void SleepNanoseconds(std::uint64_t ns) noexcept
{
    timespec left{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void XpSleep(std::uint32_t milliseconds) noexcept
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    SleepNanoseconds(std::uint64_t{milliseconds} * 1000000u);
}

std::uint32_t XpGetTickCount() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void XpSleepMicroseconds(std::uint32_t microseconds) noexcept
{
    // Computed in 64 bits: every 32-bit count of microseconds is honoured.
    SleepNanoseconds(std::uint64_t{microseconds} * 1000u);
}

std::string XpGetProcessName()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string full(path, static_cast<std::size_t>(n));
    std::string base = full.substr(full.find_last_of('/') + 1);
    if (base.size() > 63) base.resize(63);
    return base;
}

}  // namespace Zqapi
