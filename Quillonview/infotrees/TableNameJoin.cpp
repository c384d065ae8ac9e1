/*
 * Builds the text that names a PID's tables, from a lookup that is either passed in or backed by a
 * table decoder. The decoder form only wraps the decoder in a lookup and leaves the joining to the
 * other.
 */
#include "Quillonview/infotrees/TableNameJoin.h"

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TableTemplate.h"

std::u16string JoinTableNames(const std::vector<int32_t>& tableIds, const TableNameLookup& lookup)
{
    auto build = [&](bool shortNames) {
        std::u16string text;
        for (int32_t id : tableIds) {
            const std::optional<TableNames> names = lookup(id);
            std::u16string name = u"Unknown";
            if (names)
                name = shortNames && !names->shortName.empty() ? names->shortName : names->name;
            // A substring test, so order matters: "SDT" after "SDT Actual" is dropped, but the
            // reverse order keeps both. An empty name is always found and thus skipped.
            if (text.find(name) != std::u16string::npos)
                continue;
            if (!text.empty())
                text += u", ";
            text += name;
        }
        return text;
    };
    std::u16string text = build(false);
    // Exactly 60 characters keep the long names. The short text is not measured again, so it may
    // also exceed 60.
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
        // The name of the matching table id entry takes precedence over the name of the template
        // as a whole.
        names.name = entry && !entry->longName.text.empty() ? entry->longName.text : t->m_name;
        names.shortName = entry ? entry->shortName.text : std::u16string();
        return names;
    });
}
