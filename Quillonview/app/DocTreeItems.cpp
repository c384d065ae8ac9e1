#include "Quillonview/app/DocTreeItems.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TableTemplate.h"

namespace {

std::u16string Spaced(std::u16string_view text)
{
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
    return Make(label, u"", value);
}
GenTreeItem MakeSectionItem(std::u16string_view label, std::u16string_view middle, std::u16string_view value)
{
    GenTreeItem item = Make(label, middle, value);
    item.m_image = 2;
    item.m_column[0].m_colour = GenTreeColour::Value;
    item.m_userValue = 37;
    return item;
}

std::u16string FormatAddressPort(std::u16string_view address, uint16_t port)
{
    return std::u16string(address) + u":" + WideText::UInt32ToText(port);
}

std::u16string JoinTableNames(const std::vector<int32_t>& tableIds, const TableNameLookup& lookup)
{
    auto build = [&](bool shortNames) {
        std::u16string text;
        for (int32_t id : tableIds) {
            const std::optional<TableNames> names = lookup(id);
            std::u16string name = u"Unknown";
            if (names)
                name = shortNames && !names->shortName.empty() ? names->shortName : names->name;
            if (text.find(name) != std::u16string::npos)
                continue;
            if (!text.empty())
                text += u", ";
            text += name;
        }
        return text;
    };
    std::u16string text = build(false);
    if (text.size() > 60)
        text = build(true);
    return text;
}

std::u16string JoinTableNames(const TableDecoder::Mp2TableDecoder& decoder, const std::vector<int32_t>& tableIds,
                              bool customOnly)
{
    return JoinTableNames(tableIds, [&](int32_t id) -> std::optional<TableNames> {
        const TableDecoder::TableIdEntry* entry = nullptr;
        const TableDecoder::TableTemplate* t = decoder.FindTableTemplate(id, customOnly, &entry);
        if (!t)
            return std::nullopt;
        TableNames names;
        names.name = entry && !entry->longName.text.empty() ? entry->longName.text : t->m_name;
        names.shortName = entry ? entry->shortName.text : std::u16string();
        return names;
    });
}
