#pragma once
// Attribute and number readers shared by the service-layer signalling parsers. They read the
// current element of a document.

#include "Quillonview/foundation/Markup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Atsc3 {

// The attribute's value; empty when the element has no such attribute or an empty one.
std::u16string SlsAttribute(const Markup& document, const char16_t* name);

// Automatic base: a leading 0x is hexadecimal, a leading 0 octal, else decimal; blanks and a
// sign first; reading stops at the first character that does not fit; no digits give 0. The low
// 64 bits of the value, which callers truncate to their member's width.
std::uint64_t ReadAutoBaseNumber(std::u16string_view text) noexcept;
// Decimal, signed 64-bit (saturated); no digits give 0.
std::int64_t ReadDecimal64(std::u16string_view text) noexcept;

template <class T>
void ReadSlsNumber(const Markup& document, const char16_t* name, T& member)
{
    const std::u16string value = SlsAttribute(document, name);
    if (!value.empty())
        member = static_cast<T>(ReadAutoBaseNumber(value));
}

template <class T>
void ReadSlsNumber(const Markup& document, const char16_t* name, std::optional<T>& member)
{
    const std::u16string value = SlsAttribute(document, name);
    if (!value.empty())
        member = static_cast<T>(ReadAutoBaseNumber(value));
}

inline void ReadSlsDecimal64(const Markup& document, const char16_t* name, std::optional<std::int64_t>& member)
{
    const std::u16string value = SlsAttribute(document, name);
    if (!value.empty())
        member = ReadDecimal64(value);
}

inline void ReadSlsText(const Markup& document, const char16_t* name, std::optional<std::u16string>& member)
{
    std::u16string value = SlsAttribute(document, name);
    if (!value.empty())
        member = std::move(value);
}

inline void ReadSlsText(const Markup& document, const char16_t* name, std::u16string& member)
{
    std::u16string value = SlsAttribute(document, name);
    if (!value.empty())
        member = std::move(value);
}

// "true"/"TRUE" and "false"/"FALSE" set the member; any other text leaves it.
void ReadSlsBool(const Markup& document, const char16_t* name, std::optional<bool>& member);

// Walks the child elements of the document's current element; `visit` gets each child's tag.
template <class Visit>
void ForEachSlsChild(Markup& document, Visit visit)
{
    if (!document.IntoElement())
        return;
    while (document.FindElement())
        visit(document.GetTagName());
    document.OutOfElement();
}

// The text of the document's current element.
inline std::u16string SlsElementText(const Markup& document)
{
    return document.GetNodeData(document.m_element);
}

}  // namespace Atsc3
