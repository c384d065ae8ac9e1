#include "Quillonview/foundation/TextConversions.h"

#include "Quillonview/foundation/WideString.h"
#include "platform/os/Utf8.h"

std::u16string Utf8ToWide(const char* utf8, std::int32_t length)
{
    if (utf8 == nullptr || length <= 0) {
        return {};
    }
    return Platform::Utf8ToUtf16(std::string_view(utf8, static_cast<std::size_t>(length)));
}

std::u16string Utf8RangeToWide(const char* begin, const char* end)
{
    if (begin == nullptr || end <= begin) {
        return {};
    }
    return Platform::Utf8ToUtf16(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::string WideToUtf8(const char16_t* text, std::int32_t count)
{
    if (text == nullptr || count <= 0) {
        return {};
    }
    return Platform::Utf16ToUtf8(std::u16string_view(text, static_cast<std::size_t>(count)));
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return WideText::EqualsNoCaseAscii(a, b);
}
