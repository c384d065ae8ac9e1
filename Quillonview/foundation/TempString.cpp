#include "Quillonview/foundation/TempString.h"

#include "Quillonview/foundation/WideFormat.h"
#include "platform/res/Resources.h"

#include <cstdarg>

// The formatter is given one element less than the array, so at most kCapacity - 2 characters
// and the terminator are written and the last element stays untouched.
static_assert(TempString::kCapacity == 1024);

TempString::TempString(const char16_t* format, ...)
{
    std::va_list args;
    va_start(args, format);
    FormatWideToV(m_text, kCapacity - 1, format, args);
    va_end(args);
}

TempString::TempString(std::uint32_t stringId, ...)
{
    // The string-table entry serves as the format; it is kept to 1023 characters.
    char16_t format[kCapacity];
    const std::u16string_view entry = Platform::LoadStringResource(stringId);
    const std::size_t length = entry.size() < kCapacity - 1 ? entry.size() : kCapacity - 1;
    entry.copy(format, length);
    format[length] = 0;

    std::va_list args;
    va_start(args, stringId);
    FormatWideToV(m_text, kCapacity - 1, format, args);
    va_end(args);
}

TempString::~TempString() = default;
