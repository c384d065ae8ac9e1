/*
 * Builds ready-made lines for the information trees. The builders differ in the middle text they
 * supply and pass through Make, which sets the icon, colours, flags and key mask, so a change
 * there reaches them all. Nothing is shared between calls.
 */
#include "Quillonview/app/DocTreeItems.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TableTemplate.h"

namespace {

std::u16string Spaced(std::u16string_view text)
{
    // Empty text must stay empty: adding the blanks regardless would turn an unused column into
    // one that holds two spaces.
    return text.empty() ? std::u16string() : u"  " + std::u16string(text);
}

GenTreeItem Make(std::u16string_view label, std::u16string_view middle, std::u16string_view value)
{
    GenTreeItem item;
    item.m_image = 1;
    item.m_column[0] = {std::u16string(label), true, GenTreeColour::Label};
    item.m_column[1] = {Spaced(middle), true, GenTreeColour::Value};
    item.m_column[2] = {Spaced(value), false, GenTreeColour::Value};
    item.m_keyMask = 0;   // item id -1: matched by position
    item.m_flags = 0x8000000;
    item.m_userValue = 0;
    return item;
}

}  // namespace

GenTreeItem MakeLabelIdValueItem(std::u16string_view label, uint16_t id, std::u16string_view value)
{
    return Make(label, WideText::UInt32ToText(id), value);
}
GenTreeItem MakeLabelEmptyItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"(empty)", value);
}
GenTreeItem MakeLabelHexBytesItem(std::u16string_view label, const std::vector<uint8_t>& bytes,
                                  std::u16string_view value)
{
    std::u16string hex;
    for (uint8_t b : bytes) {
        // The blank goes before each byte but the first, so 0x12, 0x34 gives "12 34". An empty
        // vector gives empty text and thus an empty middle column.
        if (!hex.empty())
            hex += u' ';
        hex += WideText::HexToText(b, 2, false);
    }
    return Make(label, hex, value);
}
GenTreeItem MakeLabelIndependentItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"Independent processing", value);
}
GenTreeItem MakeLabelReservedItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"Reserved", value);
}
GenTreeItem MakeLabelUtf8Item(std::u16string_view label, std::string_view utf8, std::u16string_view value)
{
    return Make(label, WideText::FromUtf8(utf8), value);
}
GenTreeItem MakeLabelRouteItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"ROUTE", value);
}
GenTreeItem MakeLabelMmtItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"MMT", value);
}
GenTreeItem MakeLabelPortItem(std::u16string_view label, std::u16string_view value)
{
    return Make(label, u"4937", value);
}
GenTreeItem MakeLabelValueItem(std::u16string_view label, std::u16string_view value)
{
    // The empty middle passes through Spaced unchanged, so the value still lands in the third
    // column.
    return Make(label, u"", value);
}
GenTreeItem MakeSectionItem(std::u16string_view label, std::u16string_view middle, std::u16string_view value)
{
    // Starts from an ordinary line and overrides three fields; the bold label, flags and key mask
    // stay as Make sets them.
    GenTreeItem item = Make(label, middle, value);
    item.m_image = 2;
    item.m_column[0].m_colour = GenTreeColour::Value;
    item.m_userValue = 37;
    return item;
}

std::u16string FormatAddressPort(std::u16string_view address, uint16_t port)
{
    // The address is copied as it stands, so any brackets it needs must already be in it.
    return std::u16string(address) + u":" + WideText::UInt32ToText(port);
}
