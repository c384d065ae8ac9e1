/*
 * Keeps a decoded copy of the document's tables in step with the raw table store. Sync compares
 * the stored entries with the database and sends additions, changes and removals through Decode,
 * which hands the raw sections and the service names to the decoder that owns the display tree. An
 * entry's serial links it to its displayed line, and OnTableLineExpanded follows that link back to
 * switch between summary and full form. Templates have to be copied and the standard chosen before
 * the first Sync for the tables to be decoded with them.
 */
#include "Quillonview/infotrees/TsInfoTables.h"

#include "Quillonview/tsanalysis/TsInfoDatabase.h"

namespace {

// The service names that decoded tables show, from the document's transport-stream information.
class ServiceNames final : public TableDecoder::IServiceNames {
public:
    explicit ServiceNames(TsInfoDatabase& tsInfo) : m_tsInfo(tsInfo) {}

    const std::u16string* FindServiceName(std::int32_t serviceNumber) const override
    {
        auto it = m_tsInfo.FindService(serviceNumber);
        // A service without a name is treated like an unknown one.
        return it.IsValid() && !it->name.empty() ? &it->name : nullptr;
    }
    const std::u16string* FindServiceNameBySourceId(std::int32_t sourceId) const override
    {
        // A linear search in which the first named match wins; a nameless service with the same
        // source id does not end it.
        for (auto it = m_tsInfo.Begin(); it.IsValid(); ++it) {
            if (it->sourceId == sourceId && !it->name.empty())
                return &it->name;
        }
        return nullptr;
    }

private:
    TsInfoDatabase& m_tsInfo;
};

// Lookups of the decoder by the options' table standard.
std::int32_t DecoderStandard(std::int32_t tableStandard)
{
    switch (tableStandard) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 1;
    }
}

}  // namespace

TableDecoder::RawTableInput MakeRawTableInput(const RawTable& table)
{
    TableDecoder::RawTableInput input;
    input.pid = table.pid;
    input.tableId = table.table_id;
    input.version = table.version;
    input.repetitionRate = table.repetitionRate;
    input.tableIdExt[0] = table.table_id_ext;
    input.tableIdExt[1] = table.table_id_ext2;
    input.tableIdExt[2] = table.table_id_ext3;
    for (const RawTableSegment& segment : table.Segments()) {
        for (std::int32_t i = 0; i < segment.GetSlotCount(); ++i) {
            const RawSection* section = segment.Slot(i);
            // Sections still being received are left out, so a partly received table is passed on
            // with gaps. The bytes are copied, so the input does not depend on the table's
            // storage.
            if (section->GetState() == SectionState::Complete)
                input.sections.push_back(
                    {section->GetSectionNumber(),
                     std::vector<std::uint8_t>(section->Data(), section->Data() + section->GetLength())});
        }
    }
    return input;
}

TsInfoTables::TsInfoTables() : m_decoder(std::make_unique<TableDecoder::Mp2TableDecoder>()) {}

TsInfoTables::~TsInfoTables() = default;

void TsInfoTables::CopyTemplates(const TableDecoder::Mp2TableDecoder& source)
{
    m_decoder->CopyFrom(source);
    m_decoder->m_standard = 1;
}

bool TsInfoTables::Decode(Entry& entry, const RawTable& table, bool remove, bool detailed, TsInfoDatabase& tsInfo)
{
    const ServiceNames names(tsInfo);
    // The serial identifies the table's lines to the decoder, so it must be set before the first
    // call and stay the same for later decodes and the removal.
    return m_decoder->DecodeTableIntoTree(MakeRawTableInput(table), &names, remove, !detailed, entry.serial);
}

void TsInfoTables::Remove(std::map<RawTableKey, Entry>::iterator it, TsInfoDatabase& tsInfo)
{
    // Uses the entry's own copy, because the database no longer holds the table. The decoded lines
    // go first, as this needs the entry, and the serial is read before the entry is erased.
    if (it->second.present)
        Decode(it->second, it->second.table, true, false, tsInfo);
    m_bySerial.erase(it->second.serial);
    m_tables.erase(it);
}

void TsInfoTables::Sync(RawTableDatabase& tables, TsInfoDatabase& tsInfo, bool pending)
{
    if (tables.changed || pending) {
        // Walks the database and the entries side by side, which relies on both being in ascending
        // key order. With tables 1 and 3 in the database and entries 1 and 2 here, 1 is matched, 2
        // is removed and 3 is inserted.
        auto view = m_tables.begin();
        auto insert = [&](const RawTable& table) {
            const RawTableKey key = table.Key();
            Entry entry;
            entry.serial = m_nextSerial++;
            entry.present = Decode(entry, table, false, false, tsInfo);
            entry.table = table;
            m_bySerial.emplace(entry.serial, key);
            // The new key belongs directly before view, which makes it the right hint; inserting
            // into a map leaves view valid.
            m_tables.emplace_hint(view, key, std::move(entry));
        };
        for (auto doc = tables.Begin(); doc.IsValid();) {
            const RawTableKey key = doc->Key();
            if (view == m_tables.end() || key < view->first) {
                insert(*doc);
                ++doc;
            } else if (view->first < key) {
                // Advanced before the removal, since erasing the entry invalidates its iterator.
                auto gone = view++;
                Remove(gone, tsInfo);
            } else {
                Entry& entry = view->second;
                if ((doc->contentChanged || doc->rateChanged) && entry.present) {
                    entry.present = Decode(entry, *doc, false, entry.detailed, tsInfo);
                    if (!entry.present)
                        entry.detailed = false;
                }
                // Refreshed even without a new decode, so that a later expansion or removal works
                // on the current data.
                entry.table = *doc;
                ++view;
                ++doc;
            }
        }
        // Entries beyond the last key of the database have no table any more.
        while (view != m_tables.end()) {
            auto gone = view++;
            Remove(gone, tsInfo);
        }
    }
    // Runs after the merge, so it covers the entries just added and works on the refreshed copies.
    // Each table keeps its summary or full form.
    if ((tsInfo.changed && tsInfo.serviceTextChanged) || pending) {
        for (auto& [key, entry] : m_tables) {
            if (entry.present)
                entry.present = Decode(entry, entry.table, false, entry.detailed, tsInfo);
        }
    }
}

bool TsInfoTables::OnTableLineExpanded(const GenTreeItem& item, bool expanded, TsInfoDatabase& tsInfo)
{
    // Bit 19 must be set and the low 16 bits must equal 3; other bits are ignored. 0x00090003
    // passes, 0x00080002 does not.
    if ((item.m_flags & kTableLineMask) != kTableLineBits)
        return false;
    auto serial = m_bySerial.find(item.m_userValue);
    if (serial == m_bySerial.end())
        return false;
    auto it = m_tables.find(serial->second);
    if (it == m_tables.end() || !it->second.present)
        return false;
    Entry& entry = it->second;
    // Decodes only on a real change of form; a repeated notification falls through to false and
    // spares the view a rebuild.
    if (expanded && !entry.detailed) {
        entry.present = Decode(entry, entry.table, false, true, tsInfo);
        if (!entry.present)
            return false;
        entry.detailed = true;
        return true;
    }
    if (!expanded && entry.detailed) {
        entry.present = Decode(entry, entry.table, false, false, tsInfo);
        entry.detailed = false;
        return true;
    }
    return false;
}

void TsInfoTables::ChangeStandard(std::int32_t tableStandard, std::int32_t variant)
{
    // The entries and their serials stay; only the decoder's results are dropped, before the new
    // standard takes effect.
    m_decoder->ResetDecodedTables();
    m_decoder->m_standard = DecoderStandard(tableStandard);
    m_variant = variant;
    // The decoded lines went with the reset; a table shows again, collapsed, once it changes.
    for (auto& [key, entry] : m_tables)
        entry.detailed = false;
}
