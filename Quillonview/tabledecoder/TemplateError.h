#pragma once
// Where a template element came from, and the text of a template reading error: the source name
// ("(Internal)" before a built-in document's name), "line N, column M" and the message. Reading
// errors are thrown as that plain wide text; the template loader catches it and puts its header in
// front.

#include "Quillonview/foundation/MarkupResource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TableDecoder {

// The document an element was read from (kept alive by every element made from it) and the offset
// of the element's tag name in the document's text.
struct SourcePos {
    std::shared_ptr<MarkupResource::Data> document;
    std::int32_t offset = -1;
};

// "line N, column M" of a text offset; empty when the offset lies outside the text.
std::u16string LineColumnText(std::u16string_view text, std::int32_t offset);

// The full error text: source name, a blank, the position text, ": " and the message.
std::u16string ComposeTemplateError(std::u16string_view sourceName, bool isBuiltIn, std::u16string_view documentText,
                                    std::int32_t offset, std::u16string_view message);

// Throws the error located at the document's current node.
[[noreturn]] void ThrowAtCursor(const MarkupResource::Data& document, std::u16string_view message);
// Throws the error located at an element's recorded position.
[[noreturn]] void ThrowAtElement(const SourcePos& position, std::u16string_view message);

// A message with "%s"/"%d" placeholders, formatted by the program's wide formatter and cut as a
// TempString cuts it.
std::u16string FormatMessage(const char16_t* format, ...);

}  // namespace TableDecoder
