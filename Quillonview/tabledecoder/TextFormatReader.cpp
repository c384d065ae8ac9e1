/*
 * Turns the attributes of template elements into TextFormat and FormatRecord values, reading at
 * the document's cursor. The attribute readers look at the current element, so ReadTextFormat and
 * ReadFormatAttributes first step into the child with IntoElement and back out with OutOfElement,
 * which leaves the cursor where the caller had it. The colour, weight and icon readers write
 * through their reference only when they have a value, which is how defaults survive absent
 * attributes.
 */
#include "Quillonview/tabledecoder/TextFormatReader.h"

#include "Quillonview/foundation/SharedConstants.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TemplateError.h"

namespace TableDecoder {

namespace {

std::uint32_t HexDigit(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return 0;  // any other character counts as 0
}

}  // namespace

std::u16string CurrentAttribute(const MarkupResource::Data& document, const char16_t* name)
{
    return document.document.GetAttributeAt(document.document.m_element, name);
}

std::u16string ChildAttribute(const MarkupResource::Data& document, const char16_t* name)
{
    return document.document.GetAttributeAt(document.document.m_child, name);
}

std::u16string ChildTag(const MarkupResource::Data& document)
{
    return document.document.GetTagNameAt(document.document.m_child);
}

bool ReadColorAttribute(const MarkupResource::Data& document, std::uint32_t& colour)
{
    const std::u16string text = CurrentAttribute(document, u"color");
    if (text.empty()) {
        return false;
    }
    if (text.size() != 7 || text[0] != u'#') {
        ThrowAtCursor(document, FormatMessage(u"Invalid color: '%s'", text.c_str()));
    }
    const std::uint32_t red = HexDigit(text[1]) * 16 + HexDigit(text[2]);
    const std::uint32_t green = HexDigit(text[3]) * 16 + HexDigit(text[4]);
    const std::uint32_t blue = HexDigit(text[5]) * 16 + HexDigit(text[6]);
    // Packs the channels with red in the lowest byte: "#FF8000" gives 255 + 128 * 256 + 0 = 33023,
    // which is 0x000080FF.
    colour = red + green * 256 + blue * 65536;
    return true;
}

bool ReadFontAttribute(const MarkupResource::Data& document, bool& bold)
{
    // Only "bold" does anything: an element cannot switch off a bold default.
    if (CurrentAttribute(document, u"fontattr") == u"bold") {
        bold = true;
        return true;
    }
    return false;
}

bool ReadIconAttribute(const MarkupResource::Data& document, std::int32_t& icon)
{
    // cust_icon is tried first; when it is absent or FindTemplateIcon has no image for its number,
    // gen_icon gets its turn, and icon stays as it was if both fail.
    for (const char16_t* name : {u"cust_icon", u"gen_icon"}) {
        const std::u16string text = CurrentAttribute(document, name);
        if (text.empty()) {
            continue;
        }
        if (auto image = FindTemplateIcon(ReadDecimal(text))) {
            icon = *image;
            return true;
        }
    }
    return false;
}

void ReadTextFormatAttributes(const MarkupResource::Data& document, TextFormat& format)
{
    // The text is replaced even when "str" is absent, so a default text does not carry over,
    // unlike the colour, weight and icon below.
    format.text = CurrentAttribute(document, u"str");
    ReadColorAttribute(document, format.colour);
    ReadFontAttribute(document, format.bold);
    ReadIconAttribute(document, format.icon);
}

TextFormat ReadTextFormat(MarkupResource::Data& document, const TextFormat& defaults)
{
    TextFormat format = defaults;
    if (document.document.IntoElement()) {
        ReadTextFormatAttributes(document, format);
        document.document.OutOfElement();
    }
    return format;
}

void ReadFormatAttributes(MarkupResource::Data& document, FormatRecord& record)
{
    if (!document.document.IntoElement()) {
        return;
    }
    TextFormat& format = record.format;
    format.text = CurrentAttribute(document, u"str");
    const std::u16string when0 = CurrentAttribute(document, u"str_when_0");
    const std::u16string when1 = CurrentAttribute(document, u"str_when_1");
    // Packs the alternatives into the one string that PickAlternativeText splits later: "Many"
    // with "None" for 0 and "One" for 1 becomes "Many\n0None\n1One". The 0 part must come first,
    // because the 1 part is read to the end of the text.
    if (!when0.empty() || !when1.empty()) {
        if (!when0.empty()) {
            format.text += u"\n0";
            format.text += when0;
        }
        if (!when1.empty()) {
            format.text += u"\n1";
            format.text += when1;
        }
        record.alternatives = true;
    }
    ReadColorAttribute(document, format.colour);
    ReadFontAttribute(document, format.bold);
    ReadIconAttribute(document, format.icon);
    const std::u16string multiplier = CurrentAttribute(document, u"value_multiplier");
    record.multiplier = multiplier.empty() ? 1.0 : ReadDouble(multiplier);
    const std::u16string offset = CurrentAttribute(document, u"value_offset");
    record.offset = offset.empty() ? 0.0 : ReadDouble(offset);
    document.document.OutOfElement();
}

}  // namespace TableDecoder
