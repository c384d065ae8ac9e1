#pragma once
// The object through which the program decodes sections, descriptors and MPEG-H MHAS packets by
// the templates. It owns a template set and the information tree of its last decoding. The
// application's two decoders (full and light) are filled once at start-up (ApplicationDecoders.h);
// every other decoder receives a deep copy of one of them and is then used by one thread only,
// because the templates hold run-time values during a walk.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/tabledecoder/BitCursor.h"
#include "Quillonview/tabledecoder/TemplateSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TableDecoder {

// The service names that "service_name" presentations show. The transport-stream information of
// the analysis implements it; with none, no service names are shown.
class IServiceNames {
public:
    virtual ~IServiceNames() = default;
    // The name of the service with that number; null when unknown.
    virtual const std::u16string* FindServiceName(std::int32_t serviceNumber) const = 0;
    // The name of the first service with that ATSC source_id; null when unknown.
    virtual const std::u16string* FindServiceNameBySourceId(std::int32_t sourceId) const = 0;
};

// One stored section of a table, as the raw table store hands it over.
struct RawSectionInput {
    std::int32_t sectionNumber = 0;
    std::vector<std::uint8_t> bytes;  // the complete section, header and CRC included
};

// One stored table: what the decoder needs of a raw table of the analysis.
struct RawTableInput {
    std::int32_t pid = 0;
    std::int32_t tableId = 0;
    std::int32_t version = 0;
    double repetitionRate = 0.0;          // tables per second; 0 when unknown
    std::int32_t tableIdExt[3] = {-1, -1, -1};
    bool customTemplate = false;          // only custom templates may decode it
    std::vector<RawSectionInput> sections;  // in the store's order
};

// Where LoadTemplates takes its documents from.
struct TemplateSources {
    struct BuiltIn {
        std::int32_t resource = 0;
        std::u16string name;
    };
    std::vector<BuiltIn> builtIn;           // in reading order; the first carries the DefaultPresentation
    std::vector<std::u16string> customFolders;  // searched recursively, in this order; may be missing

    // The five built-in documents of the program, in their order, and no custom folder.
    static TemplateSources Program();
    // Those of the five that this executable's resource table carries, in the same order.
    static TemplateSources ProgramPresent();
};

class Mp2TableDecoder {
public:
    // Lines a single decoding may add before it stops: hostile data never builds an endless tree.
    static constexpr std::int64_t kMaxLinesPerDecode = 1 << 20;

    Mp2TableDecoder();
    virtual ~Mp2TableDecoder();
    Mp2TableDecoder(const Mp2TableDecoder&) = delete;
    Mp2TableDecoder& operator=(const Mp2TableDecoder&) = delete;

    // ---- templates ----------------------------------------------------------------------------

    // Fills the (empty) set from the built-in resources and the custom folders; throws a wide
    // text on any error.
    void LoadTemplates(const TemplateSources& sources);
    // Fills the (empty) set with what keys the tables, as LoadTemplates would: the table_id_ext
    // layouts and section PID lists (with the table templates, macros and value mappings they are
    // read from); the descriptor templates are skipped, so the decoder is for ProbeTableIdExt and
    // the lists only, not for decoding. Throws as LoadTemplates.
    void LoadTableKeys(const TemplateSources& sources);
    // The reading passes of LoadTemplates on documents already parsed: built-in ones (the first
    // carries the DefaultPresentation), then custom ones; layouts and final resolution follow.
    void LoadTemplateDocuments(const std::vector<TemplateDocument>& builtIn,
                               const std::vector<TemplateDocument>& custom);
    void ClearTemplates();
    // Copies the standard, the character table and a deep copy of the set of `source`.
    void CopyFrom(const Mp2TableDecoder& source);
    TemplateSet& Templates() noexcept { return *m_set; }
    const TemplateSet& Templates() const noexcept { return *m_set; }

    // The lookups use this standard (0 mpeg ... 4 isdb; 1 at construction).
    std::int32_t m_standard = 1;
    // The character table of dvb_text strings (DvbText.h).
    std::uint32_t m_defaultCharTable = 0;
    // Lookups try custom templates before built-in ones.
    bool m_preferCustom = true;

    // ---- lookups ------------------------------------------------------------------------------

    DescriptorTemplate* FindDescriptorTemplate(std::int32_t tag, std::int32_t extension, std::uint32_t pds,
                                                     std::int32_t standard) const;
    DescriptorTemplate* FindDescriptorVariant(std::int32_t tag, std::int32_t extension, std::uint32_t pds,
                                                    std::int32_t standard) const;
    // The table template for a table_id by the decoder's standard; null when none.
    TableTemplate* FindTableTemplate(std::int32_t tableId, bool customOnly,
                                           const TableIdEntry** entry = nullptr) const;
    const TextFormat* FindValueString(std::u16string_view name, std::int32_t value, std::int32_t standard) const;

    // ---- decoding ---------------------------------------------------------------------------

    // Decodes all sections of a table into `output` (its root a "Dummy" line holding the table's
    // lines). Without a template every section is shown as a hex dump.
    void DecodeTable(const RawTableInput& table, const TableTemplate* tableTemplate, GenTree& output,
                     const IServiceNames* services = nullptr);
    // Decodes the table and places it under its node of the table tree in m_tree (a sub-table line
    // per table_id_ext values for tables with sub-tables). In remove mode the table's line is
    // taken out instead; collapsed tables get one "Dummy" child so that they can be expanded.
    // False, and nothing changed, when no template or no table-tree node fits the table.
    bool DecodeTableIntoTree(const RawTableInput& table, const IServiceNames* services, bool remove, bool collapsed,
                             std::int64_t userValue);
    // The table-tree node of a table (its group by PID, its template's standard, then mpeg).
    TableTreeNode* FindTableTreeNode(std::int32_t pid, std::int32_t tableId, const TableTemplate& tableTemplate) const;
    // The line of a table-tree node in m_tree, made with its ancestors when missing.
    GenTreeNode* GetTableTreeLine(TableTreeNode& node);
    // The per-PID child of a node bound to services, made (sorted by PID) when missing.
    TableTreeNode* GetPidTableNode(TableTreeNode& node, std::int32_t pid, bool hasSubTables);
    // Takes the node's line out when it has no children left, and its empty ancestors with it.
    void RemoveTableTreeLine(TableTreeNode& node);
    // Forgets every placed table: the tree's decoding changes are undone and m_tree emptied.
    void ResetDecodedTables();

    // Decodes one descriptor loop's worth of bytes (descriptors back to back) under `node`, as a
    // table's descriptor loop would; used by views that show loose descriptors.
    void DecodeDescriptors(const std::uint8_t* bytes, std::size_t size, GenTreeNode& node);
    // Shows one MHAS packet (header and payload) under `node` by the MPEG-H templates.
    void DecodeMpegHPacket(GenTreeNode& node, const BitCursor& packet);

    // ---- probes -----------------------------------------------------------------------------

    // Checks an MHAS payload (after the packet header) against the skeleton of its packet type.
    bool CheckMpegHPacket(std::int32_t packetType, const BitCursor& payload);
    // The table_id_ext values of a section (up to three, -1 when absent). `analysisStandard` is
    // the table processor's: 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB. False for a section shorter than
    // 5 bytes, for a section without section syntax and without a layout, and for a layout that
    // runs past the section.
    bool ProbeTableIdExt(const std::uint8_t* bytes, std::size_t count, std::int32_t analysisStandard,
                         std::int32_t values[3]) const;

    // ---- lines ------------------------------------------------------------------------------

    // Label + separator in the prefix style, value in the value style.
    GenTreeNode* AddLabelValueLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value,
                                   std::int32_t image);
    // Lines of 16 bytes, upper-case hex, grouped by 4 and 8.
    void AddHexDump(GenTreeNode& node, const std::uint8_t* bytes, std::int64_t count);
    // Appends a line, counted against the decode's line budget.
    GenTreeNode* AppendLine(GenTreeNode& node, const GenTreeItem& item);

    // ---- run-time state of a decoding (read by the evaluator) -----------------------------------

    GenTree m_tree;                              // the table tree's lines
    const IServiceNames* m_services = nullptr;
    std::int32_t m_currentTableNumber = -1;      // table template being decoded; -1 none
    bool m_headerOnly = false;
    bool m_collapsed = false;
    bool m_mip = false;
    std::int32_t m_sectionCount = 0;
    std::int32_t m_tableIdExtCount = 0;
    std::int32_t m_tableIdExtValues[3] = {0, 0, 0};
    std::int64_t m_maxLines = kMaxLinesPerDecode;  // the budget each decoding starts with
    std::int64_t m_lineBudget = kMaxLinesPerDecode;

private:
    void SetTableLineTexts(GenTreeItem& item, const TableTreeNode& node);

    std::unique_ptr<TemplateSet> m_set;
};

// Finds every ".xml" file (exact, case-sensitive extension) below `folder`, recursively, and
// appends its full path; a missing folder or a file-system error ends the search quietly.
void FindCustomTemplateFiles(const std::u16string& folder, std::vector<std::u16string>& files);

// The MPEG-H lines of a loaded set shown as "Label  value" in grey and blue without loop icons.
void RestyleMpegH(TemplateSet& set);

}  // namespace TableDecoder
