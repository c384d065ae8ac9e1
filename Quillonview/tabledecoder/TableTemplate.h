#pragma once
// The templates that carry a body of syntax elements: table templates (one kind of section and the
// table_ids it decodes), descriptor templates (one variant of a descriptor, by tag and tag_ext,
// optionally only in certain tables or for certain private data specifiers) and macro templates
// (a named body included by "Macro"). Also the layout of a table's table_id_ext when it does not
// sit at the standard header position.

#include "Quillonview/tabledecoder/SyntaxElement.h"
#include "Quillonview/tabledecoder/TextFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TableDecoder {

class TableTemplate;

struct TableIdEntry {
    std::int32_t tableId = 0;
    bool hasSubTables = false;
    TextFormat shortName;
    TextFormat longName;
    TableTemplate* owner = nullptr;
};

class TableTemplate {
public:
    std::u16string m_name;
    std::int32_t m_standard = 0;
    bool m_custom = false;
    std::int32_t m_number = 0;  // unique within the set; indexes the table sets of descriptors
    std::u16string m_refName;   // the name "MayOccurIn" refers to; may be empty
    std::vector<std::unique_ptr<TableIdEntry>> m_tableIds;
    SyntaxList m_body;
    VariableMap m_variables;
};

class DescriptorTemplate {
public:
    bool m_anyTable = true;                  // no "MayOccurIn"
    std::vector<std::u16string> m_mayOccurIn;
    std::vector<bool> m_tableSet;            // one bit per table-template number
    bool m_noPds = true;                     // neither "pds" nor "PDS" given
    // The private_data_specifier values (32-bit) this variant is meant for.
    std::vector<std::uint32_t> m_pds;
    std::u16string m_name;
    std::int32_t m_standard = 0;
    bool m_custom = false;
    SyntaxList m_body;
    TextFormat m_longName;
    VariableMap m_variables;
};

struct DescriptorEntry {
    std::int32_t tag = 0;
    std::int32_t tagExt = -1;  // -1: none
    std::vector<std::unique_ptr<DescriptorTemplate>> variants;  // reading order
};

class MacroTemplate {
public:
    std::u16string m_name;
    std::int32_t m_standard = 0;
    TextFormat m_prefix;
    bool m_startExpanded = false;
    SyntaxList m_body;
};

// Where a table's table_id_ext lies, in up to three pieces (bit offset and length from the start
// of the section). The empty layout (standard 9, no pieces) means the standard header position.
struct TableIdExtLayout {
    struct Piece {
        std::int32_t offset = 0;
        std::int32_t length = 0;
        bool operator==(const Piece&) const = default;
    };
    std::u16string name;
    std::int32_t standard = 9;
    bool sectionSyntax = false;  // only sections with section_syntax_indicator 1 match a stored layout
    bool custom = false;
    std::vector<std::int32_t> tableIds;
    std::int32_t pieceCount = 0;
    Piece pieces[3];

    bool IsEmpty() const noexcept { return pieceCount == 0; }
};

}  // namespace TableDecoder
