#pragma once
// Everything read from the table and descriptor template documents: default formats, value
// mappings, section PID lists, table groups, the table tree, and the macro, table and descriptor
// templates with their bodies. Each decoder owns one set; every set but the application's two is a
// deep copy, so that the syntax elements (which hold run-time values during a walk) belong to one
// thread only.
//
// Reading errors are thrown inside as wide texts (source, line, column, message); each reading
// pass catches them, stores the full error text and returns false.

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/tabledecoder/ItemKey.h"
#include "Quillonview/tabledecoder/TableTemplate.h"
#include "Quillonview/tabledecoder/TableTree.h"
#include "Quillonview/tabledecoder/TextFormat.h"
#include "Quillonview/tabledecoder/ValueMapping.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TableDecoder {

// The label of a named template element as the loader's messages show it: <element> 'name'.
std::u16string TemplateNamedLabel(const char16_t* element, const std::u16string& name);

// The default text formats every presentation element starts from.
struct DefaultFormats {
    TextFormat descHeader;             // "DescHeaderFmt"
    TextFormat loopEmpty;              // "LoopEmptyFmt"
    TextFormat loopHeader;             // "LoopHeaderFmt"
    TextFormat prefix;                 // "PrefixFmt"
    TextFormat stat;                   // "StatFmt"
    TextFormat svcName;                // "SvcNameFmt"
    TextFormat tableHeader;            // "TableHeaderFmt"
    TextFormat tableTree;              // "TableTreeFmt"
    TextFormat value;                  // "ValueFmt"
    TextFormat multStringStruct;       // "MultStringStructFmt"
    TextFormat multStringStructHdr;    // "MultStringStructHdrFmt"
    TextFormat multStringStructEmpty;  // "MultStringStructEmptyFmt"
};

using TemplateDocument = std::shared_ptr<MarkupResource::Data>;

// Builds a skeleton body (the light copy of the measuring walk) from a descriptor variant's body,
// dropping the leading fields up to the one with the strip semantics.
using SkeletonBodyBuilder = void (*)(const SyntaxList& source, SyntaxList& target, VariableMap& variables,
                                     std::int32_t stripSemantics);

class TemplateSet {
public:
    TemplateSet();
    ~TemplateSet();
    TemplateSet(const TemplateSet&) = delete;
    // Deep copy into a freshly constructed set: no element, template or tree node is shared, and
    // every reference inside the copy is bound to the copy's own elements.
    TemplateSet& operator=(const TemplateSet& source);

    // ---- reading -----------------------------------------------------------------------------

    // The built-in documents, in the loader's order (the first carries the DefaultPresentation).
    bool ReadBuiltInTemplates(const std::vector<TemplateDocument>& documents);
    // Custom documents, each completely before the next.
    bool ReadCustomTemplates(const std::vector<TemplateDocument>& documents);
    // Completes the set after all documents are read: the table-group copies of the tree, and the
    // table sets of the descriptors. Throws a wide text when a MayOccurIn names no table.
    void Finalize(const std::vector<TemplateDocument>& documents);
    // Deletes every template, the tree and every index and list; formats, separator, counters and
    // texts stay.
    void Clear();

    void ReadDefaultPresentation(MarkupResource::Data& document);
    void ReadValueMappings(MarkupResource::Data& document);
    void ReadValueMapping(MarkupResource::Data& document);
    void ReadSectionPidLists(MarkupResource::Data& document);
    void ReadTableGroups(MarkupResource::Data& document);
    void ReadTableGroup(MarkupResource::Data& document);
    void AddTableGroup(TableGroup group);
    void ReadTableTree(const TemplateDocument& document, bool custom);
    // Reads the "TableTree" that is the current child.
    void ReadTableTreeNode(const TemplateDocument& document, TableTreeNode* parent, std::int32_t group, bool reuse,
                           bool custom, std::int32_t inheritedStandard);
    TableTreeNode* AddTableTreeNode(TableTreeNode* parent, std::int32_t flags, std::int32_t icon,
                                    const TextFormat& format);
    void ReadTemplates(const TemplateDocument& document, bool custom);
    void ReadMacroTemplate(const TemplateDocument& document, bool custom);
    void ReadTableTemplate(const TemplateDocument& document, bool custom);
    void ReadDescriptorTemplate(const TemplateDocument& document, bool custom);
    // Reads the consecutive "Variable" children starting at the current child.
    void ReadVariables(MarkupResource::Data& document, VariableMap& variables);

    // ---- lookups -----------------------------------------------------------------------------

    // The macro of that name for the standard (its own, then mpeg), built-in or custom only.
    const MacroTemplate* FindMacro(std::u16string_view name, std::int32_t standard, bool custom) const;
    const ValueMapping* FindValueMapping(std::u16string_view name, std::int32_t standard,
                                         const ValueMapping** secondary) const;
    void ResolveMayOccurIn(DescriptorTemplate& descriptor) const;
    // Where the table's table_id_ext lies; the empty layout for the standard header position.
    TableIdExtLayout GetTableIdExtLayout(const TableTemplate& table) const;

    // ---- copies ------------------------------------------------------------------------------

    void CopyCommon(const TemplateSet& source);
    void CopyTableTemplates(const TemplateSet& source);

    // ---- members -----------------------------------------------------------------------------

    DefaultFormats m_formats;
    std::u16string m_prefixValSep;
    std::map<std::int32_t, TableGroupList> m_tableGroups;
    std::map<ItemKey<std::int32_t>, TableIdEntry*> m_tableIdIndex;
    std::map<std::int64_t, TableTreeNode*> m_treeKeyIndex;
    std::map<DescMapKey, std::unique_ptr<DescriptorEntry>> m_descriptors;
    std::vector<TableIdExtLayout> m_tableIdExtLayouts;
    std::u16string m_errorText;
    std::vector<std::unique_ptr<TableTemplate>> m_tableTemplates;
    std::unique_ptr<TableTreeNode> m_tableTreeRoot;
    std::map<std::int32_t, SectionPidList> m_sectionPidLists;
    std::map<ItemKey<std::u16string>, std::unique_ptr<MacroTemplate>> m_macros;
    ValueMappingMap m_valueMappings;
    std::int32_t m_nextTableNumber = 0;
    std::int32_t m_nextTableGroupNumber = 0;
    // A set read only for keying tables (Mp2TableDecoder::LoadTableKeys): its documents' descriptor
    // templates are skipped, so it keys tables as the whole set does but decodes no descriptor.
    bool m_keysOnly = false;
    std::u16string m_templateLabel;
    std::u16string m_sourceLabel;

    // Deepest nesting of "TableTree" elements a document may have: each level is a call deeper, and
    // a custom document nesting without end would otherwise exhaust the stack.
    static constexpr int kMaxTreeDepth = 64;

private:
    int m_treeDepth = 0;
    std::int32_t ReadStandardAttribute(const MarkupResource::Data& document, std::u16string_view text) const;
    void StoreError(bool builtIn, const std::u16string& error);
};

// Clear, then free the set; nothing for null.
void DeleteTemplateSet(TemplateSet* set);

// Copies the descriptor variants of `source` into `target`: every standard for a standard filter
// of 9, every tag for a tag filter of -1 (otherwise only that tag without tag_ext). A variant whose
// PDS values and table set equal a target variant's is skipped. Mode 0 clones the bodies; any
// other mode builds skeleton bodies with `skeletonBuilder`, stripping up to `stripSemantics`.
void CopyDescriptorTemplates(TemplateSet& target, const TemplateSet& source, std::int32_t mode,
                             std::int32_t stripSemantics, std::int32_t standardFilter, std::int32_t tagFilter,
                             SkeletonBodyBuilder skeletonBuilder = nullptr);

// Undoes the decoding changes of a set's table tree below `node` (see TableTree.h).
void ResetTableTree(TemplateSet& set, TableTreeNode& node, bool& deleted);

}  // namespace TableDecoder
