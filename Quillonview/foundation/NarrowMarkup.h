#pragma once
// The XML document over 8-bit text (UTF-8 by convention; offsets count bytes), for the loader of
// the built-in DAB FIC definition document, with helpers that turn missing or unexpected content
// into exceptions. Names are always compared byte for byte, whatever the flags say.

#include "Quillonview/foundation/MarkupDocument.h"

#include <cstdint>
#include <optional>
#include <string>

class NarrowMarkup : public MarkupDocument<char> {
public:
    // The built-in resource of type "ZIP" holding the DAB FIC definition document.
    static constexpr std::uint32_t kDefinitionResource = 318;

    // Loads and parses a built-in compressed document; returns whether it is well-formed. Throws
    // a wide text (std::u16string) when the resource is missing, cannot be loaded or does not
    // inflate to less than 1 MiB.
    bool LoadDefinitionResource(std::uint32_t resource = kDefinitionResource);

    // Attributes of the current element (no node number). An attribute present with an empty
    // value counts as absent throughout.
    std::string GetAttributeAt(const char* name) const;
    bool HasAttribute(const std::string& name) const;
    std::string GetAttribute(const std::string& name) const;
    std::optional<std::string> FindAttribute(const std::string& name) const;
    // The value read as strtol reads it in base 0 (decimal, 0x hexadecimal, leading-0 octal).
    std::optional<std::int32_t> GetOptionalIntAttribute(const std::string& name) const;
    // Throw std::logic_error "Element '<tag>', required attribute '<name>' not found".
    std::int32_t GetRequiredIntAttribute(const std::string& name) const;
    std::string GetRequiredAttribute(const std::string& name) const;
};

// Throws std::logic_error "Found <tag>, expected <expected>" when the current element is not the
// expected one.
void ExpectElement(const NarrowMarkup& document, const std::string& expectedTag);
