#pragma once
// What a second-generation device says about itself, parsed: its information (chunks 0 to 3),
// its descriptor (the tables of chunks 16 to 40: blocks, register fields and their values,
// functions and their members, properties, traits, streams and the rest) and its variant table
// (chunk 48), with the look-ups the library makes on them. The readers fetch the chunks through
// the device's access layer (or any chunk source), check every byte against the encoding and
// return a result code: 0, the driver's error, ZQAPI_E_INVALID_FORMAT for a chunk that breaks
// the encoding, ZQAPI_E_CONFIG for two records of one table under the same key.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Zqapi {

class ZqBb2Dal;
struct Bb2DeviceListEntry;

// Fetches chunk `id` into `out` (replacing it); a result of 4096 or above ends the read.
using Bb2ChunkSource = std::function<ZQAPI_RESULT(std::int32_t id, std::vector<std::uint8_t>& out)>;

// ---- the records of the tables ----

struct Bb2BlockEntry {  // table 16: a function block of a port, by role
    std::int32_t port = 0;
    std::string role;
    std::int32_t number = 0;
    std::int32_t registerSetId = 0;
    std::string text1, text2, text3;
};

struct Bb2Desc18Entry {  // table 18
    std::string text1, text2, text3;
};

struct Bb2RegFieldEntry {  // table 20: a register field "Register.Field" of a register set
    std::int32_t registerSetId = 0;
    std::string name;
    std::int32_t accessKind = 0;  // 0 to 3
    std::int32_t mode = 0;        // 0 or 1
    bool flag = false;
    std::int32_t number1 = 0;
    std::string text1, text2;
    std::int32_t number2 = 0;
    std::string text3;
    std::int32_t number3 = 0;
    std::int32_t kind = 0;  // 0 to 2
    std::int32_t unit = 0;  // 0 to 4
    std::string text4;
    std::int32_t valueSetId = -1;  // -1: the field has no named values
};

struct Bb2Desc22Entry {  // table 22
    std::int32_t owner = 0;
    std::string name;
    bool flag = false;
    std::int32_t number1 = 0, number2 = 0;
};

struct Bb2Desc24Entry {  // table 24: a DMA stream of a function, by role
    std::int32_t owner = 0;
    std::string name;
    std::int32_t kind = 0;  // 0 to 3
};

struct Bb2FunctionEntry {  // table 26: a function a port offers
    std::int32_t port = 0;
    std::string name;
};

struct Bb2MemberEntry {  // table 28: a member of a function (kind 0: a block of table 16)
    std::int32_t function = 0;
    std::int32_t memberKind = 0;
    std::int32_t member = 0;
};

enum class Bb2ValueType : std::int32_t { Integer = 0, Text = 1 };

struct Bb2Property {  // table 30: device properties have scope 1 and index 0
    std::string name;
    std::int32_t scope = 0;
    std::int32_t index = 0;
    Bb2ValueType valueType = Bb2ValueType::Integer;
    std::int64_t intValue = 0;
    std::string textValue;
};

struct Bb2Desc34Entry {  // table 34
    std::int32_t owner = 0;
    std::string name;
    bool flag = false;
    std::int32_t number1 = 0, number2 = 0, number3 = 0;
    std::string text1;
};

enum class Bb2TraitKind : std::int32_t { Unset = 0, None = 1, Value = 2, Ranges = 3 };

struct Bb2Range {
    std::int64_t low = 0;
    std::int64_t high = 0;
};

struct Bb2Trait {  // table 36: a trait of a port, named like the capabilities
    std::int32_t port = -1;
    std::string name;
    Bb2TraitKind kind = Bb2TraitKind::Unset;
    std::int64_t value = 0;
    std::vector<Bb2Range> ranges;

    // Kind Value: v is the value; kind Ranges: some range holds v.
    bool Covers(std::int64_t v) const;
    // lo == hi: Covers(lo); else one range holds the whole interval (a value never does).
    bool CoversRange(std::int64_t lo, std::int64_t hi) const;
};

struct Bb2Desc38Entry {  // table 38
    std::int32_t owner = 0;
    std::string name;
};

struct Bb2FieldValueEntry {  // table 40: a named value of a register field
    std::int32_t valueSetId = 0;
    std::string text1;
    std::string name;
    std::uint32_t value = 0;
};

struct Bb2VariantEntry {  // table 48
    std::int32_t key = 0;
    std::string name;
    std::int32_t minLevel = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
};

struct Bb2HistoryNote {
    std::int32_t kind = 0;  // 0 to 2
    std::string text1, text2;
};

struct Bb2HistoryEntry {
    std::int32_t number = 0;
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::vector<Bb2HistoryNote> notes;
};

using Bb2Key = std::pair<std::int32_t, std::string>;

// ---- the device information: chunks 0 to 3 ----

struct Bb2DeviceInfo {
    bool valid = false;
    // chunk 0
    std::int32_t number1 = 0, number2 = 0, number3 = 0;
    std::int32_t versionMajor = 0, versionMinor = 0, versionMicro = 0;
    // chunk 1
    std::int32_t number4 = 0;
    std::string text1, text2, text3;
    std::vector<std::string> textList1;
    // chunk 2
    std::int32_t number5 = 0;
    bool flagA = false;
    std::string optText1;  // when flagA is 0
    bool flagB = false;
    std::string optText2;  // when flagB is 0, with textList2
    std::vector<std::string> textList2;
    // chunk 3
    std::vector<Bb2HistoryEntry> history;

    // Chunks 0 to 3 from the device.
    static ZQAPI_RESULT Read(ZqBb2Dal& dal, Bb2DeviceInfo& out);
    static ZQAPI_RESULT Read(const Bb2ChunkSource& source, Bb2DeviceInfo& out);
    // The same from the section blob of the device-list entry (key1, key2, index).
    static ZQAPI_RESULT ReadListed(ZqBb2Dal& dal, std::int32_t key1, std::int32_t key2, std::int32_t index,
                                   Bb2DeviceInfo& out);
    static ZQAPI_RESULT ReadFromBlob(const std::vector<std::uint8_t>& blob, Bb2DeviceInfo& out);
};

// ---- the descriptor: chunks 16 to 40 ----

class Bb2DeviceDescriptor {
public:
    bool parsed = false;

    std::vector<Bb2BlockEntry> blocks;            // 16
    std::vector<Bb2Desc18Entry> table18;          // 18
    std::vector<Bb2RegFieldEntry> regFields;      // 20
    std::vector<Bb2Desc22Entry> table22;          // 22
    std::vector<Bb2Desc24Entry> streams;          // 24
    std::vector<Bb2FunctionEntry> functions;      // 26
    std::vector<Bb2Property> properties;          // 30
    std::vector<Bb2Desc34Entry> table34;          // 34
    std::vector<Bb2Trait> traits;                 // 36
    std::vector<Bb2Desc38Entry> table38;          // 38

    std::map<Bb2Key, std::int32_t> blockIndex;
    std::map<std::string, std::int32_t> table18Index;
    std::map<Bb2Key, std::int32_t> regFieldIndex;
    std::map<Bb2Key, std::int32_t> table22Index;
    std::map<Bb2Key, std::int32_t> streamIndex;
    std::map<Bb2Key, std::int32_t> functionIndex;
    std::map<std::tuple<std::int32_t, std::int32_t, std::string>, std::int32_t> propertyIndex;
    std::map<Bb2Key, std::int32_t> table34Index;
    std::map<Bb2Key, std::int32_t> traitIndex;
    std::map<Bb2Key, std::int32_t> table38Index;
    std::map<std::int32_t, std::vector<Bb2MemberEntry>> membersByFunction;        // 28
    std::map<std::int32_t, std::vector<Bb2FieldValueEntry>> valuesBySet;          // 40

    static ZQAPI_RESULT Read(ZqBb2Dal& dal, Bb2DeviceDescriptor& out);
    static ZQAPI_RESULT Read(const Bb2ChunkSource& source, Bb2DeviceDescriptor& out);

    // Properties by (scope, index, name): ZQAPI_E_NOT_FOUND, ZQAPI_E_INVALID_TYPE or 0.
    ZQAPI_RESULT GetIntProperty(std::int32_t scope, std::int32_t index, const std::string& name,
                                std::int64_t& value) const;
    ZQAPI_RESULT GetTextProperty(std::int32_t scope, std::int32_t index, const std::string& name,
                                 std::string& value) const;
    ZQAPI_RESULT GetDeviceTextProperty(std::int32_t index, const std::string& name, std::string& value) const
    {
        return GetTextProperty(1, index, name, value);
    }
    // A device property (scope 1) that fits 32 signed bits; the output is untouched on error.
    ZQAPI_RESULT GetIntProperty32(std::int32_t index, const std::string& name, std::int32_t& value) const;

    bool FindFunction(const Bb2Key& key, std::int32_t& position) const;
    bool FindBlock(const Bb2Key& key, std::int32_t& position) const;
    bool FindRegField(const Bb2Key& key, std::int32_t& position) const;
    bool FindFieldValue(std::int32_t valueSetId, const std::string& name, Bb2FieldValueEntry& out) const;
    bool HasMember(std::int32_t function, std::int32_t memberKind, std::int32_t member) const;
    bool FindTrait(const Bb2Key& key, Bb2Trait& out) const;
};

// ---- the variant table: chunk 48 ----

class Bb2VariantTable {
public:
    bool loaded = false;
    std::vector<Bb2VariantEntry> entries;
    std::map<Bb2Key, std::int32_t> index;

    // Reads chunk 48 and keeps, per (key, name), the record meant for `level`.
    static ZQAPI_RESULT Read(ZqBb2Dal& dal, std::int32_t level, Bb2VariantTable& out);
    static ZQAPI_RESULT Read(const Bb2ChunkSource& source, std::int32_t level, Bb2VariantTable& out);
    // Per (key, name): records of minLevel -1 count for every level; others only for a level at or
    // above theirs. Of several that count, the one with the greatest minLevel wins (a -1 record
    // never replaces another); records below -1 never count.
    void BuildIndex(std::int32_t level);
    bool Find(const Bb2Key& key, Bb2VariantEntry& out) const;
};

// The capability set of a port (numbered from 1) from its traits.
ZqCapSet& GetBb2PortCaps(ZqCapSet& out, std::int32_t port, const Bb2DeviceDescriptor& descriptor);

}  // namespace Zqapi
