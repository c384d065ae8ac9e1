#pragma once
// Readers of the presentation text attributes shared by every presentation element of the
// templates: "str", "color", "fontattr", "gen_icon" and "cust_icon", and the "Format" element with
// its alternatives, multiplier and offset. Each reads through the document's cursor.

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/tabledecoder/TextFormat.h"

#include <string>

namespace TableDecoder {

// The attributes of the current element's start tag (empty text when absent).
std::u16string CurrentAttribute(const MarkupResource::Data& document, const char16_t* name);
// The attributes of the current child's start tag.
std::u16string ChildAttribute(const MarkupResource::Data& document, const char16_t* name);
// Tag of the current child; empty when there is none.
std::u16string ChildTag(const MarkupResource::Data& document);

// Each sets the member and returns true when its attribute of the current element gave a value;
// otherwise leaves it alone. A malformed colour is the error "Invalid color: '%s'".
bool ReadColorAttribute(const MarkupResource::Data& document, std::uint32_t& colour);
bool ReadFontAttribute(const MarkupResource::Data& document, bool& bold);
bool ReadIconAttribute(const MarkupResource::Data& document, std::int32_t& icon);

// "str", then colour, weight and icon, of the current element.
void ReadTextFormatAttributes(const MarkupResource::Data& document, TextFormat& format);
// Goes into the current child, reads its attributes over a copy of `defaults`, goes back out.
TextFormat ReadTextFormat(MarkupResource::Data& document, const TextFormat& defaults = TextFormat{});

// What a "Format" element gives.
struct FormatRecord {
    TextFormat format;           // text holds "str" and any "\n0..."/"\n1..." alternatives
    bool alternatives = false;
    double multiplier = 1.0;
    double offset = 0.0;
};
// Reads the "Format" element that is the current child (going into it and back out).
void ReadFormatAttributes(MarkupResource::Data& document, FormatRecord& record);

}  // namespace TableDecoder
