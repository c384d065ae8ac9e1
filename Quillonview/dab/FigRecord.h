#pragma once
// Decoded FIG entries and the database of one ensemble: every entry of a FIG data field becomes a
// record of named values (by field name and loop instance), a key within its FIG type/extension
// and, for labels, the label texts.

#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/ValueCell.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Dab {

// Bit of a store key that marks an entry of the next configuration.
inline constexpr std::int64_t kNextConfigurationKeyBit = std::int64_t{1} << 62;

// A FIG as one number: type in the low 32 bits, extension in the high 32 bits.
constexpr std::int64_t FigId(std::int32_t type, std::int32_t extension)
{
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(type)) |
           (static_cast<std::int64_t>(static_cast<std::uint32_t>(extension)) << 32);
}

struct FigRecord {
    std::int32_t type = 0;
    std::int32_t extension = 0;
    const FigTemplate* figTemplate = nullptr;
    const KeyDefinition* keyDefinition = nullptr;
    std::int64_t key = 0;
    std::vector<std::uint8_t> rawBytes;
    std::string label;
    std::string shortLabel;
    std::int32_t characterFlags = 0;
    std::map<std::pair<std::string, std::int32_t>, std::int64_t> values;
    std::int64_t lastSeen = 0;  // 100-ns ticks

    bool HasField(const std::string& name, std::int32_t index = 0) const;
    // Throw std::logic_error "Unexpected fatal error ..." when the value is absent.
    std::int64_t GetFieldValue(const std::string& name) const;
    std::int64_t GetFieldValue(const std::string& name, std::int32_t index) const;
    std::optional<std::int64_t> FindValue(const std::string& name, std::int32_t index = 0) const;
    void SetValue(const std::string& name, std::int32_t index, std::int64_t value) { values[{name, index}] = value; }
    std::string Describe() const;
};

class FigDatabase {
public:
    using RecordMap = std::map<std::int64_t, FigRecord>;
    using Map = std::map<std::pair<std::int32_t, std::int32_t>, RecordMap>;

    explicit FigDatabase(const FicDefinition* definition = &FicDefinition::Instance()) : m_definition(definition) {}

    const FigRecord* FindRecord(std::int64_t fig, std::int64_t key) const;
    const RecordMap* FindRecords(std::int32_t type, std::int32_t extension) const;
    std::optional<std::int32_t> GetValue(std::int64_t fig, std::int64_t key, const std::string& name) const;
    ValueCell GetLabel(std::int32_t labelExtension, std::int64_t key, bool shortLabel) const;
    ValueCell GetLanguage(std::optional<std::int64_t> scId, std::optional<std::int64_t> subChId) const;
    bool UsesXpad(const FigRecord& fig0_13) const;

    const FicDefinition& Definition() const { return *m_definition; }
    Map& Records() { return m_records; }
    const Map& Records() const { return m_records; }
    void Clear() { m_records.clear(); }
    std::size_t Size() const;

private:
    const FicDefinition* m_definition;
    Map m_records;
};

}  // namespace Dab
