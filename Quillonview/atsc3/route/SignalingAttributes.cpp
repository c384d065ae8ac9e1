/*
 * Turns attribute text of a document's current element into numbers and booleans. The two number
 * readers first narrow the UTF-16 text to at most 64 basic characters and then let the C library
 * parse it, so text without usable digits comes back as 0 rather than as an error.
 */
#include "Quillonview/atsc3/route/SignalingAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace Atsc3 {
namespace {

// Anything outside basic Latin becomes '?', which no number reader takes.
std::string NarrowForNumber(std::u16string_view text)
{
    std::string narrow;
    narrow.reserve(std::min<std::size_t>(text.size(), 64));
    for (const char16_t c : text) {
        if (narrow.size() >= 64)  // no number is longer; the rest cannot change the value read
            break;
        narrow.push_back(c < 0x80 && c != 0 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

}  // namespace

std::u16string SlsAttribute(const Markup& document, const char16_t* name)
{
    return document.GetAttributeAt(document.m_element, name);
}

std::uint64_t ReadAutoBaseNumber(std::u16string_view text) noexcept
{
    const std::string narrow = NarrowForNumber(text);
    const char* s = narrow.c_str();
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    errno = 0;
    const unsigned long long value = std::strtoull(s, nullptr, 0);
    // The sign is applied by wrapping modulo 2^64: "-1" becomes 0xFFFFFFFFFFFFFFFF, and a caller
    // that casts it to 8 bits gets 255.
    return negative ? static_cast<std::uint64_t>(0) - value : value;
}

std::int64_t ReadDecimal64(std::u16string_view text) noexcept
{
    const std::string narrow = NarrowForNumber(text);
    errno = 0;
    // The base is fixed at 10, so "010" gives 10 here, where ReadAutoBaseNumber takes it as octal
    // and gives 8.
    return static_cast<std::int64_t>(std::strtoll(narrow.c_str(), nullptr, 10));
}

void ReadSlsBool(const Markup& document, const char16_t* name, std::optional<bool>& member)
{
    const std::u16string value = SlsAttribute(document, name);
    if (value == u"true" || value == u"TRUE")
        member = true;
    else if (value == u"false" || value == u"FALSE")
        member = false;
}

}  // namespace Atsc3
