#pragma once
// The tables part of the transport-stream information view: every PSI/SI table of the stream
// decoded by the view's own template decoder, one table at a time, in a short summary form while
// its line is collapsed and in full while it is expanded. The decoder's display tree holds the
// decoded lines; the view appends a copy of it to the tree it shows.
//
// Each table line carries a serial number of its entry as user value (with the decoded-table flag
// and populate kind 3), so that an expanded line finds its table again; a line of a table that
// has since gone finds nothing.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/RawTable.h"

#include <cstdint>
#include <map>
#include <memory>

class TsInfoDatabase;

// The decoder's input for a stored table: its complete sections, in the store's order.
TableDecoder::RawTableInput MakeRawTableInput(const RawTable& table);

class TsInfoTables {
public:
    // Flags that mark a decoded table's line (decoded-table bit and populate kind 3).
    static constexpr std::uint32_t kTableLineMask = 0x0008FFFFu;
    static constexpr std::uint32_t kTableLineBits = 0x00080003u;

    struct Entry {
        bool present = false;    // a template decoded it; its lines are in the display tree
        bool detailed = false;   // decoded in full (its line is expanded)
        RawTable table;          // the view's copy
        std::int64_t serial = 0; // the table lines' user value
    };

    TsInfoTables();
    TsInfoTables(const TsInfoTables&) = delete;
    TsInfoTables& operator=(const TsInfoTables&) = delete;
    ~TsInfoTables();

    TableDecoder::Mp2TableDecoder& Decoder() { return *m_decoder; }
    // Takes a deep copy of the application decoder's templates; lookups by DVB until the first
    // options change.
    void CopyTemplates(const TableDecoder::Mp2TableDecoder& source);

    // Brings the decoded tables up to the document's: new tables are decoded in summary form,
    // changed ones again, gone ones removed. `pending` (an update that waited while the view was
    // hidden) re-reads everything. With both change flags of the transport-stream information set
    // every table is decoded again (service names may have changed).
    void Sync(RawTableDatabase& tables, TsInfoDatabase& tsInfo, bool pending);

    // A line was expanded or collapsed: decodes its table in full or back in summary form. True
    // when the decoded tree changed and the view must be rebuilt.
    bool OnTableLineExpanded(const GenTreeItem& item, bool expanded, TsInfoDatabase& tsInfo);

    // The table standard and its variant changed: every decoded line goes, the template set's
    // table tree is reset and lookups follow the new standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
    void ChangeStandard(std::int32_t tableStandard, std::int32_t variant);

    // The decoded tables, or null when none is shown.
    GenTreeNode* DisplayRoot() const { return m_decoder->m_tree.GetRoot(); }
    const std::map<RawTableKey, Entry>& Entries() const { return m_tables; }

private:
    bool Decode(Entry& entry, const RawTable& table, bool remove, bool detailed, TsInfoDatabase& tsInfo);
    void Remove(std::map<RawTableKey, Entry>::iterator it, TsInfoDatabase& tsInfo);

    std::unique_ptr<TableDecoder::Mp2TableDecoder> m_decoder;
    std::map<RawTableKey, Entry> m_tables;
    std::map<std::int64_t, RawTableKey> m_bySerial;
    std::int64_t m_nextSerial = 1;
    std::int32_t m_variant = 0;
};
