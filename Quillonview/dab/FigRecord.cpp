/*
 * Resolves decoded FIG entries in two steps: the type and extension pair picks a record map, then
 * a 64-bit key picks the record, whose values are addressed by field name and loop index. Absence
 * is reported in two ways: the Find functions give an empty optional or null, while GetFieldValue
 * throws. The label, language and X-PAD queries compute the key of a record in another FIG and
 * fetch it through FindRecord. Nothing here changes the maps, and a returned pointer stays usable
 * until its record is erased.
 */
#include "Quillonview/dab/FigRecord.h"

#include <fmt/format.h>

#include <stdexcept>

namespace Dab {

bool FigRecord::HasField(const std::string& name, std::int32_t index) const
{
    return values.find({name, index}) != values.end();
}

std::optional<std::int64_t> FigRecord::FindValue(const std::string& name, std::int32_t index) const
{
    const auto found = values.find({name, index});
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

std::int64_t FigRecord::GetFieldValue(const std::string& name) const
{
    const auto found = values.find({name, 0});
    // The thrown text carries a dump of the whole record, so it shows which fields were decoded.
    // Code that reads an optional field has to test HasField or use FindValue first.
    if (found == values.end())
        throw std::logic_error(fmt::format("Unexpected fatal error\nGetFieldValue({}): Field not found\n{}", name, Describe()));
    return found->second;
}

std::int64_t FigRecord::GetFieldValue(const std::string& name, std::int32_t index) const
{
    const auto found = values.find({name, index});
    if (found == values.end())
        throw std::logic_error(fmt::format("Unexpected fatal error\nGetFieldValue({}, {}): Field not found", name, index));
    return found->second;
}

std::string FigRecord::Describe() const
{
    std::string text = "Contents of the FIG currently being decoded:\n";
    text += fmt::format("FIG {}/{} KeyValue:{}\n", type, extension, key);
    text += "FieldValues:\n";
    for (const auto& [id, value] : values)
        text += fmt::format("  {}[{}]: {}\n", id.first, id.second, value);
    return text;
}

std::size_t FigDatabase::Size() const
{
    std::size_t count = 0;
    for (const auto& [fig, records] : m_records)
        count += records.size();
    return count;
}

const FigDatabase::RecordMap* FigDatabase::FindRecords(std::int32_t type, std::int32_t extension) const
{
    const auto found = m_records.find({type, extension});
    return found == m_records.end() ? nullptr : &found->second;
}

const FigRecord* FigDatabase::FindRecord(std::int64_t fig, std::int64_t key) const
{
    // Undoes the packing of FigId: FigId(0, 21) is 21 << 32, which splits into type 0 and
    // extension 21.
    const RecordMap* records = FindRecords(static_cast<std::int32_t>(fig & 0xFFFFFFFF), static_cast<std::int32_t>(fig >> 32));
    if (!records)
        return nullptr;
    const auto found = records->find(key);
    return found == records->end() ? nullptr : &found->second;
}

std::optional<std::int32_t> FigDatabase::GetValue(std::int64_t fig, std::int64_t key, const std::string& name) const
{
    const FigRecord* record = FindRecord(fig, key);
    if (!record)
        return std::nullopt;
    const std::optional<std::int64_t> value = record->FindValue(name);
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

ValueCell FigDatabase::GetLabel(std::int32_t labelExtension, std::int64_t key, bool shortLabel) const
{
    // A component key with zero in its low four bits stands for the service itself, so its label
    // is looked up as a service label. Bit 36 chooses extension 5 or 1 and bits 4 to 35 are the
    // service id: 0x1E1C000980 becomes extension 5, key 0xE1C00098. The 32-bit cast drops bit 36
    // and everything above it.
    if (labelExtension == 4 && (key & 0xF) == 0) {
        labelExtension = (key >> 36) & 1 ? 5 : 1;
        key = static_cast<std::int64_t>(static_cast<std::uint32_t>(key >> 4));
    }
    const FigRecord* record = FindRecord(FigId(1, labelExtension), key);
    if (!record)
        return ValueCell::Normal("");
    return ValueCell::Normal(shortLabel ? record->shortLabel : record->label);
}

ValueCell FigDatabase::GetLanguage(std::optional<std::int64_t> scId, std::optional<std::int64_t> subChId) const
{
    if (!scId && !subChId)
        return ValueCell::NotAvailable();
    // Both kinds of id share the FIG 0/5 map, so component ids are shifted by 4096: scId 5 is
    // looked up as 4101, sub-channel 5 as 5. The scId wins when both are given.
    const std::int64_t key = scId ? *scId + 4096 : *subChId;
    const FigRecord* record = FindRecord(FigId(0, 5), key);
    if (!record)
        return ValueCell::NotAvailable();
    return ValueCell::Normal(m_definition->GetMapText("Language", record->GetFieldValue("Language", 0)));
}

bool FigDatabase::UsesXpad(const FigRecord& r) const
{
    if (!r.HasField("Pd") || !r.HasField("ScIdS") || !r.HasField("Sid") || !r.HasField("UserAppLength"))
        return false;
    if (r.GetFieldValue("UserAppLength", 0) < 4)
        return false;
    // Same layout that GetLabel unpacks: Pd in bit 36, Sid from bit 4, ScIdS in the low four bits.
    // The unsigned cast keeps a Sid with its top bit set from spreading into the bits above.
    const std::int64_t key = ((r.GetFieldValue("Pd", 0) & 1) << 36) |
                             (static_cast<std::int64_t>(static_cast<std::uint32_t>(r.GetFieldValue("Sid", 0))) << 4) |
                             (r.GetFieldValue("ScIdS", 0) & 0xF);
    const FigRecord* fig0_8 = FindRecord(FigId(0, 8), key);
    return fig0_8 && fig0_8->HasField("SubChId");
}

}  // namespace Dab
