/*
 * Cuts a FIC block into FIGs, each FIG into entries, and files every decoded entry in a keyed
 * database. ProcessFicBlock passes each FIG to ProcessFig; DecodeFigRecord decodes one entry, has
 * it stamped and stored, and reports the bytes it took so that the next entry can be found. A
 * failed entry is kept apart and, except in FIG 0/21, ends the block. One mutex guards the state:
 * ProcessFig, PurgeFigDatabase, Reset and the readers take it, and the private methods expect it
 * held. Only PurgeFigDatabase advances the time used for stamps, so it has to run regularly.
 */
#include "Quillonview/dab/Analyzer.h"

#include "Quillonview/dab/FigDecoder.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Dab {

namespace {

// Nanoseconds divided by 100 give 100-ns ticks, 10,000,000 to the second; PurgeFigDatabase relies
// on that unit.
std::int64_t SystemTicks()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

}  // namespace

// An empty clock falls back to SystemTicks. The definition is held by reference and its address
// goes to the database, so it must outlive the analyzer.
Analyzer::Analyzer(const FicDefinition& definition, Clock clock)
    : m_definition(definition), m_clock(clock ? std::move(clock) : Clock(SystemTicks)), m_database(&definition)
{
}

void Analyzer::ProcessFicBlock(const std::uint8_t* data, std::size_t length)
{
    std::size_t p = 0;
    while (p < length) {
        // The top three bits are the type, the low five the length of the data field: 0x35 is type
        // 1 with 21 bytes, so the next header lies 22 bytes on. 0xFF ends the block.
        const std::uint8_t h = data[p];
        if (h == 0xFF)
            return;
        const std::int32_t type = h >> 5;
        const std::size_t figLength = h & 0x1F;
        // This check also makes the read of data[p + 1] below valid.
        if (figLength == 0 || p + 1 + figLength > length)
            return;
        const std::uint8_t second = data[p + 1];
        std::int32_t extension = 0;
        if (type == 0)
            extension = second & 0x1F;
        else if (type == 1 || type == 2)
            extension = second & 0x07;
        const FigTemplate* figTemplate = m_definition.FindTemplate(type, extension);
        if (!ProcessFig(type, extension, figTemplate, data + p + 1, figLength))
            return;
        p += 1 + figLength;
    }
}

bool Analyzer::ProcessFig(std::int32_t type, std::int32_t extension, const FigTemplate* figTemplate, const std::uint8_t* data,
                          std::size_t length)
{
    std::lock_guard lock(m_figLock);
    if (length == 0)
        return true;
    const std::uint8_t h = data[0];
    const std::uint8_t* rest = data + 1;
    std::size_t n = length - 1;
    // A FIG that holds nothing but its header byte counts as good, so the block goes on.
    if (n == 0)
        return true;
    if (type == 0 && extension == 21)
        return ProcessFig0_21(figTemplate, h, rest, n);
    std::int64_t d = 0;
    // The entries of a FIG share its header byte. With 9 bytes left and entries of 4 and 5, the
    // first pass moves on by 4 and the second reaches the end, which returns true; a result of 0
    // or less returns false.
    for (;;) {
        d = DecodeFigRecord(type, extension, figTemplate, h, rest, n);
        if (d <= 0 || static_cast<std::size_t>(d) >= n)
            break;
        rest += d;
        n -= static_cast<std::size_t>(d);
    }
    return d > 0;
}

// FIG 0/21 nests its entries in blocks of two leading bytes and a list. The low five bits of the
// second byte give the list length: 0x27 means 7 bytes, so the block takes 9.
bool Analyzer::ProcessFig0_21(const FigTemplate* figTemplate, std::uint8_t header, const std::uint8_t* data, std::size_t length)
{
    std::size_t left = length;
    const std::uint8_t* block = data;
    for (;;) {
        if (left < 2)
            return false;
        const std::size_t size = static_cast<std::size_t>(block[1] & 0x1F) + 2;
        if (left < size)
            return false;
        const std::uint8_t* list = block + 2;
        std::size_t listLeft = size - 2;
        while (listLeft > 0) {
            const std::int64_t d = DecodeFigRecord(0, 21, figTemplate, header, list, listLeft);
            if (d <= 0 || static_cast<std::size_t>(d) > listLeft)
                break;
            list += d;
            listLeft -= static_cast<std::size_t>(d);
        }
        // The step uses the declared size, so an entry that fails ends just its own list and the
        // next block is still read.
        block += size;
        left -= size;
        if (left == 0)
            return true;
    }
}

// The count goes on rising while the list drops its oldest record: after 25 failures the count is
// 25 and records 6 to 25 are held.
void Analyzer::KeepInvalid(FigRecord&& record)
{
    ++m_invalidCount;
    if (m_invalid.size() >= kMaxInvalidRecords)
        m_invalid.pop_front();
    m_invalid.push_back(std::move(record));
}

std::int64_t Analyzer::DecodeFigRecord(std::int32_t type, std::int32_t extension, const FigTemplate* figTemplate, std::uint8_t header,
                                       const std::uint8_t* data, std::size_t length)
{
    FigRecord record;
    record.type = type;
    record.extension = extension;
    record.figTemplate = figTemplate;
    // The entry's length is unknown before decoding, so the record first takes the header and
    // everything left in the FIG.
    record.rawBytes.reserve(length + 1);
    record.rawBytes.push_back(header);
    record.rawBytes.insert(record.rawBytes.end(), data, data + length);

    FigDecoder decoder(FigDecoder::Pass::Decoding, m_database);
    decoder.Decode(record, nullptr);
    if (!decoder.Ok()) {
        KeepInvalid(std::move(record));
        return -1;
    }
    const std::int64_t consumed = decoder.ConsumedBytes();
    // Cut to the entry's own bytes; otherwise whatever follows it in the FIG would make a repeat
    // look changed in StoreFigRecord.
    record.rawBytes.resize(static_cast<std::size_t>(consumed));
    // A record without a value its processing relies on (a template that does not decode it)
    // would raise the value store's error out of the FIG processing, on the receiver's delivery
    // thread where nothing catches it; it is kept as invalid like any record that fails to decode.
    try {
        // Must come before storing: a new ensemble id empties the database here, and the record
        // then goes into the empty one.
        OnFigDecoded(record);
        std::int64_t key = record.key;
        const FigTemplate* found = m_definition.FindTemplate(type, extension);
        if (!found)
            throw std::logic_error("Requesting Current/Next flag for unknown FIG type/extension");
        if (found->cn && record.GetFieldValue("Cn") == 1)
            key |= kNextConfigurationKeyBit;
        StoreFigRecord(std::move(record), key);
    } catch (const std::logic_error&) {
        // StoreFigRecord takes a reference and reads its values before moving anything out, so the
        // record is still whole here.
        KeepInvalid(std::move(record));
        return -1;
    }
    // The header byte is counted by the decoder but is not part of the caller's data.
    return consumed - 1;
}

void Analyzer::OnFigDecoded(FigRecord& record)
{
    record.lastSeen = m_time;
    if (record.type == 0 && record.extension == 0) {
        if (const std::optional<std::int64_t> eid = record.FindValue("Eid")) {
            // The first id seen resets nothing, and neither does a repeat of the same id.
            if (m_ensembleId && *m_ensembleId != *eid)
                ResetLocked();
            m_ensembleId = *eid;
        }
    }
}

// FIG 0/6 is filed under the record's own key and merged value by value; other FIGs use the key
// passed in and are refreshed or replaced whole.
void Analyzer::StoreFigRecord(FigRecord&& n, std::int64_t key)
{
    if (n.type == 0 && n.extension == 6) {
        // Read every value the linkage-set merge needs before the database changes.
        const std::int64_t idListFlag = n.GetFieldValue("IdListFlag");
        FigDatabase::RecordMap& records = m_database.Records()[{n.type, n.extension}];
        const auto stored = records.find(n.key);
        if (idListFlag == 1) {
            if (stored == records.end()) {
                records.emplace(n.key, std::move(n));
                return;
            }
            FigRecord& s = stored->second;
            const std::int64_t storedCount = s.GetFieldValue("NumIds", 0);
            const std::int64_t newCount = n.GetFieldValue("NumIds", 0);
            std::vector<std::int64_t> list;
            for (std::int32_t i = 0; i < storedCount; ++i)
                list.push_back(s.GetFieldValue("Sid", i));
            std::vector<std::int64_t> appended;
            for (std::int32_t i = 0; i < newCount; ++i) {
                const std::int64_t id = n.GetFieldValue("Sid", i);
                // The list grows with each new id, so duplicates inside the new record are dropped
                // too. Stored ids A, B merged with B, C append C at index 2 and set NumIds to 3.
                if (std::find(list.begin(), list.end(), id) == list.end()) {
                    list.push_back(id);
                    appended.push_back(id);
                }
            }
            if (!appended.empty()) {
                for (std::size_t i = 0; i < appended.size(); ++i)
                    s.SetValue("Sid", static_cast<std::int32_t>(storedCount + static_cast<std::int64_t>(i)), appended[i]);
                s.SetValue("NumIds", 0, static_cast<std::int64_t>(list.size()));
            }
            return;
        }
        if (stored == records.end()) {
            // The lookup above may have created an empty map; it is removed again, after which the
            // reference to it must not be used.
            if (records.empty())
                m_database.Records().erase({n.type, n.extension});
            return;
        }
        const std::int64_t siv = n.GetFieldValue("Siv");
        if (siv != 0) {
            const std::int64_t la = n.GetFieldValue("La");
            if (stored->second.FindValue("La") != std::optional<std::int64_t>(la))
                stored->second.SetValue("La", 0, la);
        } else {
            records.erase(stored);
        }
        return;
    }
    FigDatabase::RecordMap& records = m_database.Records()[{n.type, n.extension}];
    const auto stored = records.find(key);
    if (stored == records.end()) {
        records.emplace(key, std::move(n));
    } else if (stored->second.rawBytes == n.rawBytes) {
        stored->second.lastSeen = n.lastSeen;
    } else {
        stored->second = std::move(n);
    }
}

void Analyzer::PurgeFigDatabase()
{
    std::lock_guard lock(m_figLock);
    const std::int64_t now = m_clock();
    m_time = now;
    for (auto& [fig, records] : m_database.Records()) {
        for (auto it = records.begin(); it != records.end();) {
            const FigTemplate* figTemplate = it->second.figTemplate;
            if (figTemplate) {
                const std::int64_t seconds = static_cast<std::int64_t>(figTemplate->repetitionTime);
                // A repetition time of 10 gives 400,000,000 ticks, or 40 s; a record exactly that
                // old still stays. Records without a template are not aged.
                if (now - it->second.lastSeen > 4 * seconds * 10'000'000) {
                    it = records.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
}

FicSnapshot Analyzer::Snapshot() const
{
    std::lock_guard lock(m_figLock);
    FicSnapshot copy{m_database, m_time, m_invalidCount, {m_invalid.begin(), m_invalid.end()}};
    return copy;
}

// The hook runs with the lock held, and std::mutex cannot be locked twice by one thread, so it
// must not call the locking methods of this class. The time and the ensemble id are left as they
// are.
void Analyzer::ResetLocked()
{
    m_database.Clear();
    m_invalidCount = 0;
    m_invalid.clear();
    if (m_resetHook)
        m_resetHook();
}

void Analyzer::Reset()
{
    std::lock_guard lock(m_figLock);
    ResetLocked();
}

std::int64_t Analyzer::AnalyzerTime() const
{
    std::lock_guard lock(m_figLock);
    return m_time;
}

std::uint32_t Analyzer::InvalidCount() const
{
    std::lock_guard lock(m_figLock);
    return m_invalidCount;
}

}  // namespace Dab
