/*
 * Builds the text of a template reading error and throws it as a plain std::u16string, so a
 * handler has to catch that type and not std::exception. Both throwing functions go through
 * ComposeTemplateError, which asks LineColumnText to turn the offset into a position.
 */
#include "Quillonview/tabledecoder/TemplateError.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/foundation/TempString.h"

#include <cstdarg>

namespace TableDecoder {

std::u16string LineColumnText(std::u16string_view text, std::int32_t offset)
{
    // An offset equal to the text's length counts as outside too. The composed error then has
    // nothing between the blank and the colon.
    if (offset < 0 || static_cast<std::size_t>(offset) >= text.size()) {
        return {};
    }
    std::int32_t line = 1;
    std::int32_t lastLineFeed = -1;
    for (std::int32_t i = 0; i < offset; ++i) {
        if (text[static_cast<std::size_t>(i)] == u'\n') {
            ++line;
            lastLineFeed = i;
        }
    }
    const std::int32_t column = lastLineFeed < 0 ? offset + 1 : offset - lastLineFeed;
    std::u16string result = u"line ";
    result += WideText::Int32ToText(line);
    result += u", column ";
    result += WideText::Int32ToText(column);
    return result;
}

std::u16string ComposeTemplateError(std::u16string_view sourceName, bool isBuiltIn, std::u16string_view documentText,
                                    std::int32_t offset, std::u16string_view message)
{
    std::u16string text;
    if (isBuiltIn) {
        text += u"(Internal)";
    }
    text += sourceName;
    text += u' ';
    text += LineColumnText(documentText, offset);
    text += u": ";
    text += message;
    return text;
}

void ThrowAtCursor(const MarkupResource::Data& document, std::u16string_view message)
{
    throw ComposeTemplateError(document.name, document.isBuiltIn, document.document.m_document,
                               document.document.GetCurrentOffset(), message);
}

void ThrowAtElement(const SourcePos& position, std::u16string_view message)
{
    // Without a document there is no name or text to locate the offset in, so the message goes out
    // alone.
    if (!position.document) {
        throw std::u16string(message);
    }
    const MarkupResource::Data& document = *position.document;
    throw ComposeTemplateError(document.name, document.isBuiltIn, document.document.m_document, position.offset,
                               message);
}

std::u16string FormatMessage(const char16_t* format, ...)
{
    char16_t buffer[TempString::kCapacity];
    std::va_list args;
    va_start(args, format);
    FormatWideToV(buffer, TempString::kCapacity, format, args);
    va_end(args);
    return std::u16string(buffer);
}

}  // namespace TableDecoder
