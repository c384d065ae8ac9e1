#include "Quillonview/foundation/NarrowMarkup.h"

#include "platform/res/Resources.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

bool NarrowMarkup::LoadDefinitionResource(std::uint32_t resource)
{
    const Platform::Resource* found = Platform::FindResource("ZIP", resource);
    if (!found) {
        const std::string number = std::to_string(resource);
        std::u16string message = u"Can't find XML template resource '#";
        message.append(number.begin(), number.end());
        message += u'\'';
        throw message;
    }
    if (!found->data)
        throw std::u16string(u"Can't load XML template resource");
    // Zero-filled, so that the text ends at the first zero byte; content of 1 MiB or more fails.
    constexpr std::size_t kBufferSize = 0x100000;
    std::vector<char> inflated(kBufferSize, '\0');
    uLongf length = static_cast<uLongf>(kBufferSize);
    if (::uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length, found->data,
                     static_cast<uLong>(found->size)) != Z_OK ||
        length >= kBufferSize)
        throw std::u16string(u"Failed to uncompress XML template resource");
    // The answer is the document's well-formedness, not true whatever the parse found: a broken
    // definition document would otherwise be reported as loaded.
    return SetDocument(inflated.data());
}

std::string NarrowMarkup::GetAttributeAt(const char* name) const
{
    return MarkupDocument<char>::GetAttributeAt(m_element, name);
}

bool NarrowMarkup::HasAttribute(const std::string& name) const
{
    return !GetAttributeAt(name.c_str()).empty();
}

std::string NarrowMarkup::GetAttribute(const std::string& name) const
{
    return GetAttributeAt(name.c_str());
}

std::optional<std::string> NarrowMarkup::FindAttribute(const std::string& name) const
{
    std::string value = GetAttributeAt(name.c_str());
    if (value.empty())
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> NarrowMarkup::GetOptionalIntAttribute(const std::string& name) const
{
    const std::string value = GetAttributeAt(name.c_str());
    if (value.empty())
        return std::nullopt;
    return static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 0));
}

std::int32_t NarrowMarkup::GetRequiredIntAttribute(const std::string& name) const
{
    const std::optional<std::int32_t> value = GetOptionalIntAttribute(name);
    if (!value)
        throw std::logic_error(fmt::format("Element '{}', required attribute '{}' not found", GetTagName(), name));
    return *value;
}

std::string NarrowMarkup::GetRequiredAttribute(const std::string& name) const
{
    std::string value = GetAttributeAt(name.c_str());
    if (value.empty())
        throw std::logic_error(fmt::format("Element '{}', required attribute '{}' not found", GetTagName(), name));
    return value;
}

void ExpectElement(const NarrowMarkup& document, const std::string& expectedTag)
{
    const std::string tag = document.GetTagName();
    if (tag != expectedTag)
        throw std::logic_error(fmt::format("Found <{}>, expected <{}>", tag, expectedTag));
}
