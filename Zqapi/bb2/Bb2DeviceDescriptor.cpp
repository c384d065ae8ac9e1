/*
 * Turns the byte chunks a device hands out into typed records with look-up maps, and answers
 * queries on them. The public readers wrap where the bytes come from (driver or section blob) as a
 * Bb2ChunkSource; Bb2Fetch then loads one chunk into a Bb2DescReader and the Bb2ReadFields
 * overloads decode its records. Errors deep in a read travel as ZqExc and become a result code in
 * the catch of the source-based Read functions. The maps built from the tables hold positions into
 * the vectors, so a vector that is reordered or cut needs its index rebuilt. A failed read can
 * leave the output partly filled; valid, parsed and loaded are set as the last step of a
 * successful one.
 */
#include "Zqapi/bb2/Bb2DeviceDescriptor.h"

#include "Zqapi/bb2/Bb2DescReader.h"
#include "Zqapi/bb2/ZqBb2Dal.h"

#include <climits>

namespace Zqapi {

namespace {

// ---- the chunk source of a device ----

Bb2ChunkSource Bb2DalSource(ZqBb2Dal& dal)
{
    // The source holds the access layer by reference, so it must not outlive `dal`. The device
    // part is asked for anew at each fetch, which means a missing one shows up at the first chunk
    // and not when the source is built.
    return [&dal](std::int32_t id, std::vector<std::uint8_t>& out) -> ZQAPI_RESULT {
        ZqBb2Dal_Device* device = dal.GetDevicePart();
        if (device == nullptr) return ZQAPI_E_DEV_DRIVER;
        return device->GetDescriptor(id, out);
    };
}

// Fetches a chunk; an error ends the whole read.
void Bb2Fetch(const Bb2ChunkSource& source, std::int32_t id, Bb2DescReader& reader)
{
    std::vector<std::uint8_t> bytes;
    const ZQAPI_RESULT r = source(id, bytes);
    // The source's own code goes into the exception, so the caller sees the driver's error and not
    // a format error.
    if (ZqFailed(r)) throw ZqExc(r);
    reader.Reset(std::move(bytes));
}

// A byte whose values are listed; anything else breaks the encoding.
std::int32_t Bb2Enum(Bb2DescReader& r, std::int32_t count)
{
    // `count` is the first value refused: with 4, the bytes 0 to 3 pass and 4 throws. The result
    // can therefore index a table of `count` entries without another check, as kKinds and kScopes
    // do.
    const std::uint8_t b = r.ReadByte();
    if (b >= count) Bb2DescReader::Fail();
    return b;
}

// Strictly 0 or 1: a byte of 2 is a format error, not a true.
bool Bb2Flag(Bb2DescReader& r) { return Bb2Enum(r, 2) != 0; }

// ---- the record readers, one per table, fields in wire order ----

void Bb2ReadFields(Bb2DescReader& r, Bb2BlockEntry& e)
{
    // No field carries a mark of its own on the wire, so moving, adding or dropping one of these
    // reads shifts the bytes that all later fields of the record get.
    e.port = r.ReadInt32();
    e.role = r.ReadString();
    e.number = r.ReadInt32();
    e.registerSetId = r.ReadInt32();
    e.text1 = r.ReadString();
    e.text2 = r.ReadString();
    e.text3 = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Desc18Entry& e)
{
    e.text1 = r.ReadString();
    e.text2 = r.ReadString();
    e.text3 = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2RegFieldEntry& e)
{
    e.registerSetId = r.ReadInt32();
    e.name = r.ReadString();
    // One byte holds three fields: bits 7 to 4 an access code, bits 3 to 1 the mode, bit 0 the
    // flag. For example 0x43 gives code 4 (accessKind 2), mode 1 and flag true.
    const std::uint8_t codes1 = r.ReadByte();
    // Codes 2 and 4 both become 2, so the wire code can't be got back from accessKind.
    static constexpr std::int32_t kAccess[] = {0, 1, 2, 3, 2};
    // Must come before the table look-up: four bits can hold up to 15, but kAccess has five
    // entries.
    if ((codes1 >> 4) > 4 || ((codes1 >> 1) & 7) > 1) Bb2DescReader::Fail();
    e.accessKind = kAccess[codes1 >> 4];
    e.mode = (codes1 >> 1) & 7;
    e.flag = (codes1 & 1) != 0;
    e.number1 = r.ReadInt32();
    e.text1 = r.ReadString();
    e.text2 = r.ReadString();
    e.number2 = r.ReadInt32();
    e.text3 = r.ReadString();
    e.number3 = r.ReadInt32();
    // Packed again: the high half is the kind (0 to 2), the low half a unit code that kUnit
    // renumbers. 0x10 gives kind 1 and unit 2.
    const std::uint8_t codes2 = r.ReadByte();
    static constexpr std::int32_t kUnit[] = {2, 0, 1, 3, 4};
    if ((codes2 >> 4) > 2 || (codes2 & 0x0F) > 4) Bb2DescReader::Fail();
    e.kind = codes2 >> 4;
    e.unit = kUnit[codes2 & 0x0F];
    e.text4 = r.ReadString();
    // The key under which valuesBySet groups the records of table 40; FindFieldValue takes it to
    // turn a value's name into its number.
    e.valueSetId = r.ReadInt32();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Desc22Entry& e)
{
    e.owner = r.ReadInt32();
    e.name = r.ReadString();
    e.flag = Bb2Flag(r);
    e.number1 = r.ReadInt32();
    e.number2 = r.ReadInt32();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Desc24Entry& e)
{
    e.owner = r.ReadInt32();
    e.name = r.ReadString();
    e.kind = Bb2Enum(r, 4);
}

void Bb2ReadFields(Bb2DescReader& r, Bb2FunctionEntry& e)
{
    e.port = r.ReadInt32();
    e.name = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2MemberEntry& e)
{
    // The wire numbers the last two kinds the other way round: byte 2 becomes 3 and byte 3 becomes
    // 2. HasMember compares with the numbers after this step.
    static constexpr std::int32_t kKinds[] = {0, 1, 3, 2};
    e.function = r.ReadInt32();
    e.memberKind = kKinds[Bb2Enum(r, 4)];
    e.member = r.ReadInt32();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Property& e)
{
    // Wire bytes 0, 1, 2, 3 become scopes 3, 0, 1, 2, so a device property (scope 1) arrives as
    // byte 2. The look-ups use the translated scope.
    static constexpr std::int32_t kScopes[] = {3, 0, 1, 2};
    e.name = r.ReadString();
    e.scope = kScopes[Bb2Enum(r, 4)];
    e.index = r.ReadInt32();
    // The type byte decides what follows on the wire: an integer or a text, never both. The member
    // of the other type isn't assigned, so valueType has to be checked before either is used, as
    // GetIntProperty and GetTextProperty do.
    e.valueType = static_cast<Bb2ValueType>(Bb2Enum(r, 2));
    if (e.valueType == Bb2ValueType::Integer)
        e.intValue = r.ReadInt();
    else
        e.textValue = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Desc34Entry& e)
{
    e.owner = r.ReadInt32();
    e.name = r.ReadString();
    e.flag = Bb2Flag(r);
    e.number1 = r.ReadInt32();
    e.number2 = r.ReadInt32();
    e.number3 = r.ReadInt32();
    e.text1 = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Trait& e)
{
    e.port = r.ReadInt32();
    e.name = r.ReadString();
    // The wire counts from 0 and the enum keeps 0 for Unset, hence the 1 added: byte 0 is None, 1
    // is Value, 2 is Ranges. A trait read from a chunk is thus never Unset.
    e.kind = static_cast<Bb2TraitKind>(Bb2Enum(r, 3) + 1);
    // Both are reset because a record may be reused: resize keeps elements the vector already had,
    // and a trait of kind None would otherwise keep an older value or older ranges.
    e.value = 0;
    e.ranges.clear();
    if (e.kind == Bb2TraitKind::Value) {
        e.value = r.ReadInt();
    } else if (e.kind == Bb2TraitKind::Ranges) {
        // A range is two integers of at least one byte each. With 7 bytes left, a count of 4 is
        // refused before the vector grows.
        const std::int32_t n = r.ReadCount(2);
        e.ranges.resize(static_cast<std::size_t>(n));
        for (auto& range : e.ranges) {
            range.low = r.ReadInt();
            range.high = r.ReadInt();
        }
    }
}

void Bb2ReadFields(Bb2DescReader& r, Bb2Desc38Entry& e)
{
    e.owner = r.ReadInt32();
    e.name = r.ReadString();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2FieldValueEntry& e)
{
    e.valueSetId = r.ReadInt32();
    e.text1 = r.ReadString();
    e.name = r.ReadString();
    // Read as unsigned so that a value using the top bit, such as 0xFFFFFFFF, is accepted;
    // ReadInt32 would refuse it.
    e.value = r.ReadUInt32();
}

void Bb2ReadFields(Bb2DescReader& r, Bb2VariantEntry& e)
{
    e.key = r.ReadInt32();
    e.name = r.ReadString();
    // Taken as it comes, without a range check; BuildIndex decides which levels count.
    e.minLevel = r.ReadInt32();
    const std::int32_t n = r.ReadCount(2);
    e.pairs.resize(static_cast<std::size_t>(n));
    for (auto& p : e.pairs) {
        p.first = r.ReadInt();
        p.second = r.ReadInt();
    }
}

// One table: a count, then as many tagged records. An empty chunk leaves the vector as it was.
// The count is checked against the bytes left before anything is sized from it (a record takes
// two bytes at least).
template <typename Record>
void Bb2ReadTable(const Bb2ChunkSource& source, std::int32_t chunk, std::vector<Record>& out)
{
    Bb2DescReader r;
    Bb2Fetch(source, chunk, r);
    if (r.Size() == 0) return;
    const std::int32_t count = r.ReadCount(2);
    out.resize(static_cast<std::size_t>(count));
    // Records carry the chunk number plus one as their tag: those of chunk 16 have tag 17, those
    // of chunk 40 have tag 41.
    const auto tag = static_cast<std::uint8_t>(chunk + 1);
    for (auto& record : out) {
        const std::int32_t end = r.ReadRecordHeader(tag);
        Bb2ReadFields(r, record);
        // Passes over any bytes of the body that Bb2ReadFields did not use, so a record with extra
        // fields at its end still reads. Fields that ran beyond the declared length throw instead.
        r.EndRecord(end);
    }
}

// key -> position; two records under one key are a configuration error of the device.
template <typename Key, typename Record, typename KeyOf>
void Bb2BuildIndex(const std::vector<Record>& records, std::map<Key, std::int32_t>& index, KeyOf keyOf)
{
    // emplace keeps the first record of a key and drops later ones, so a duplicate shows as a map
    // smaller than the vector: five records of which two share a key give four entries and
    // ZQAPI_E_CONFIG.
    index.clear();
    for (std::size_t i = 0; i < records.size(); ++i) index.emplace(keyOf(records[i]), static_cast<std::int32_t>(i));
    if (index.size() != records.size()) throw ZqExc(ZQAPI_E_CONFIG);
}

template <typename Record>
Bb2Key Bb2OwnerKey(const Record& r)
{
    return {r.owner, r.name};
}

// ---- the information chunks ----

std::vector<std::string> Bb2ReadTexts(Bb2DescReader& r)
{
    // Even an empty text takes its ending NUL, hence one byte at least for each.
    const std::int32_t n = r.ReadCount(1);
    std::vector<std::string> texts(static_cast<std::size_t>(n));
    for (auto& t : texts) t = r.ReadString();
    return texts;
}

void Bb2ReadInfoChunk(std::int32_t chunk, Bb2DescReader& r, Bb2DeviceInfo& info)
{
    // An empty chunk is no error: its fields keep the values they had, and the read goes on with
    // the next chunk.
    if (r.Size() == 0) return;
    switch (chunk) {
    case 0:
        info.number1 = r.ReadInt32();
        info.number2 = r.ReadInt32();
        info.number3 = r.ReadInt32();
        info.versionMajor = r.ReadInt32();
        info.versionMinor = r.ReadInt32();
        info.versionMicro = r.ReadInt32();
        break;
    case 1:
        info.number4 = r.ReadInt32();
        info.text1 = r.ReadString();
        info.text2 = r.ReadString();
        info.text3 = r.ReadString();
        info.textList1 = Bb2ReadTexts(r);
        break;
    case 2:
        info.number5 = r.ReadInt32();
        info.flagA = Bb2Flag(r);
        // A set flag means the text isn't on the wire at all. Reading it regardless would swallow
        // flagB and whatever follows.
        if (!info.flagA) info.optText1 = r.ReadString();
        info.flagB = Bb2Flag(r);
        // Here the flag governs two items: both the text and the list are there, or neither is.
        if (!info.flagB) {
            info.optText2 = r.ReadString();
            info.textList2 = Bb2ReadTexts(r);
        }
        break;
    case 3: {
        // An entry takes 19 bytes at least: a number, a 16-character text and its NUL, a count.
        const std::int32_t n = r.ReadCount(19);
        info.history.resize(static_cast<std::size_t>(n));
        for (auto& h : info.history) {
            h.number = r.ReadInt32();
            r.ReadDateTime(h.year, h.month, h.day, h.hour, h.minute);
            // A note takes three bytes at least: its kind and the NULs of two empty texts.
            const std::int32_t notes = r.ReadCount(3);
            h.notes.resize(static_cast<std::size_t>(notes));
            for (auto& note : h.notes) {
                note.kind = Bb2Enum(r, 3);
                note.text1 = r.ReadString();
                note.text2 = r.ReadString();
            }
        }
        break;
    }
    default: break;
    }
}

}  // namespace

// ---- traits ----

bool Bb2Trait::Covers(std::int64_t v) const
{
    // Kinds Unset and None fall through both tests and cover nothing.
    if (kind == Bb2TraitKind::Value) return v == value;
    if (kind == Bb2TraitKind::Ranges)
        for (const auto& r : ranges)
            if (r.low <= v && v <= r.high) return true;
    return false;
}

bool Bb2Trait::CoversRange(std::int64_t lo, std::int64_t hi) const
{
    if (lo == hi) return Covers(lo);
    if (kind != Bb2TraitKind::Ranges) return false;
    // Ranges that touch are not joined. With 0 to 10 and 11 to 20, the interval 5 to 15 is not
    // covered, although each whole number in it is.
    for (const auto& r : ranges)
        if (r.low <= lo && hi <= r.high) return true;
    return false;
}

// ---- the information ----

ZQAPI_RESULT Bb2DeviceInfo::Read(ZqBb2Dal& dal, Bb2DeviceInfo& out) { return Read(Bb2DalSource(dal), out); }

ZQAPI_RESULT Bb2DeviceInfo::Read(const Bb2ChunkSource& source, Bb2DeviceInfo& out)
{
    try {
        // The first chunk that fails ends the loop; what earlier chunks gave stays in `out`, with
        // valid not set by this call.
        for (std::int32_t chunk = 0; chunk <= 3; ++chunk) {
            Bb2DescReader r;
            Bb2Fetch(source, chunk, r);
            Bb2ReadInfoChunk(chunk, r, out);
        }
        out.valid = true;
        return ZQAPI_OK;
    } catch (const ZqExc& e) {
        return e.m_Code;
    }
}

ZQAPI_RESULT Bb2DeviceInfo::ReadListed(ZqBb2Dal& dal, std::int32_t key1, std::int32_t key2, std::int32_t index,
                                       Bb2DeviceInfo& out)
{
    ZqBb2Dal_Device* device = dal.GetDevicePart();
    if (device == nullptr) return ZQAPI_E_DEV_DRIVER;
    std::vector<Bb2DeviceListEntry> list;
    ZQAPI_RESULT r = device->GetDeviceList(list);
    if (ZqFailed(r)) return r;
    // The first entry that matches all three keys is used, and its blob then goes through the same
    // parser as a live device.
    for (const auto& entry : list) {
        if (entry.location1 != key1 || entry.location2 != key2 || entry.index != index) continue;
        std::vector<std::uint8_t> blob;
        r = device->GetDeviceBlob(entry, blob);
        if (ZqFailed(r)) return r;
        return ReadFromBlob(blob, out);
    }
    return ZQAPI_E_NOT_FOUND;
}

ZQAPI_RESULT Bb2DeviceInfo::ReadFromBlob(const std::vector<std::uint8_t>& blob, Bb2DeviceInfo& out)
{
    Bb2DescReader sections(blob);
    return Read(
        [&sections](std::int32_t id, std::vector<std::uint8_t>& bytes) -> ZQAPI_RESULT {
            // A missing or overlong section throws ZqExc from here. That is caught because Read
            // calls this source inside its own try block. The cast to a byte loses nothing, as
            // Read asks for ids 0 to 3 only.
            sections.ExtractSection(static_cast<std::uint8_t>(id), bytes);
            return ZQAPI_OK;
        },
        out);
}

// ---- the descriptor ----

ZQAPI_RESULT Bb2DeviceDescriptor::Read(ZqBb2Dal& dal, Bb2DeviceDescriptor& out)
{
    return Read(Bb2DalSource(dal), out);
}

ZQAPI_RESULT Bb2DeviceDescriptor::Read(const Bb2ChunkSource& source, Bb2DeviceDescriptor& out)
{
    try {
        // These two tables stay local, since the descriptor keeps them only grouped: members by
        // function, values by value set.
        std::vector<Bb2MemberEntry> members;
        std::vector<Bb2FieldValueEntry> values;
        Bb2ReadTable(source, 16, out.blocks);
        Bb2ReadTable(source, 18, out.table18);
        Bb2ReadTable(source, 20, out.regFields);
        Bb2ReadTable(source, 22, out.table22);
        Bb2ReadTable(source, 24, out.streams);
        Bb2ReadTable(source, 26, out.functions);
        Bb2ReadTable(source, 28, members);
        Bb2ReadTable(source, 30, out.properties);
        Bb2ReadTable(source, 34, out.table34);
        Bb2ReadTable(source, 36, out.traits);
        Bb2ReadTable(source, 38, out.table38);
        Bb2ReadTable(source, 40, values);

        // Indexes are built once all tables are in, so a format error in any table is reported
        // before a duplicate key in another.
        Bb2BuildIndex(out.blocks, out.blockIndex, [](const Bb2BlockEntry& e) { return Bb2Key{e.port, e.role}; });
        Bb2BuildIndex(out.table18, out.table18Index, [](const Bb2Desc18Entry& e) { return e.text1; });
        Bb2BuildIndex(out.regFields, out.regFieldIndex,
                      [](const Bb2RegFieldEntry& e) { return Bb2Key{e.registerSetId, e.name}; });
        Bb2BuildIndex(out.table22, out.table22Index, Bb2OwnerKey<Bb2Desc22Entry>);
        Bb2BuildIndex(out.streams, out.streamIndex, Bb2OwnerKey<Bb2Desc24Entry>);
        out.membersByFunction.clear();
        // push_back keeps wire order within a function and accepts repeats: unlike the indexed
        // tables, this one has no check for duplicates.
        for (const auto& m : members) out.membersByFunction[m.function].push_back(m);
        Bb2BuildIndex(out.functions, out.functionIndex, [](const Bb2FunctionEntry& e) { return Bb2Key{e.port, e.name}; });
        Bb2BuildIndex(out.properties, out.propertyIndex,
                      [](const Bb2Property& e) { return std::make_tuple(e.scope, e.index, e.name); });
        Bb2BuildIndex(out.table34, out.table34Index, Bb2OwnerKey<Bb2Desc34Entry>);
        Bb2BuildIndex(out.traits, out.traitIndex, [](const Bb2Trait& e) { return Bb2Key{e.port, e.name}; });
        Bb2BuildIndex(out.table38, out.table38Index, Bb2OwnerKey<Bb2Desc38Entry>);
        // Emptied first because the loop only appends; a second read into the same object would
        // otherwise double each group.
        out.valuesBySet.clear();
        for (const auto& v : values) out.valuesBySet[v.valueSetId].push_back(v);
        out.parsed = true;
        return ZQAPI_OK;
    } catch (const ZqExc& e) {
        return e.m_Code;
    }
}

ZQAPI_RESULT Bb2DeviceDescriptor::GetIntProperty(std::int32_t scope, std::int32_t index, const std::string& name,
                                                 std::int64_t& value) const
{
    // The tuple must have the order used when propertyIndex was built: scope, index, name.
    const auto it = propertyIndex.find(std::make_tuple(scope, index, name));
    if (it == propertyIndex.end()) return ZQAPI_E_NOT_FOUND;
    const Bb2Property& p = properties[static_cast<std::size_t>(it->second)];
    // A property that exists with the other type is told apart from one that isn't there. `value`
    // is untouched in both cases.
    if (p.valueType != Bb2ValueType::Integer) return ZQAPI_E_INVALID_TYPE;
    value = p.intValue;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2DeviceDescriptor::GetTextProperty(std::int32_t scope, std::int32_t index, const std::string& name,
                                                  std::string& value) const
{
    const auto it = propertyIndex.find(std::make_tuple(scope, index, name));
    if (it == propertyIndex.end()) return ZQAPI_E_NOT_FOUND;
    const Bb2Property& p = properties[static_cast<std::size_t>(it->second)];
    if (p.valueType != Bb2ValueType::Text) return ZQAPI_E_INVALID_TYPE;
    value = p.textValue;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2DeviceDescriptor::GetIntProperty32(std::int32_t index, const std::string& name,
                                                   std::int32_t& value) const
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = GetIntProperty(1, index, name, v);
    if (ZqFailed(r)) return r;
    // Tested on the 64-bit number before the cast, so 2147483648 gives ZQAPI_E_INVALID_TYPE and
    // isn't wrapped to a negative value.
    if (v < INT32_MIN || v > INT32_MAX) return ZQAPI_E_INVALID_TYPE;
    value = static_cast<std::int32_t>(v);
    return ZQAPI_OK;
}

namespace {

// Shared by the look-ups that go through a position map. `position` is written on a hit only.
template <typename Map, typename Key>
bool Bb2Position(const Map& map, const Key& key, std::int32_t& position)
{
    const auto it = map.find(key);
    if (it == map.end()) return false;
    position = it->second;
    return true;
}

}  // namespace

bool Bb2DeviceDescriptor::FindFunction(const Bb2Key& key, std::int32_t& position) const
{
    return Bb2Position(functionIndex, key, position);
}

bool Bb2DeviceDescriptor::FindBlock(const Bb2Key& key, std::int32_t& position) const
{
    return Bb2Position(blockIndex, key, position);
}

bool Bb2DeviceDescriptor::FindRegField(const Bb2Key& key, std::int32_t& position) const
{
    return Bb2Position(regFieldIndex, key, position);
}

bool Bb2DeviceDescriptor::FindFieldValue(std::int32_t valueSetId, const std::string& name,
                                         Bb2FieldValueEntry& out) const
{
    const auto it = valuesBySet.find(valueSetId);
    if (it == valuesBySet.end()) return false;
    // A plain search in wire order; if a set holds a name twice, the first one is returned.
    for (const auto& v : it->second)
        if (v.name == name) {
            out = v;
            return true;
        }
    return false;
}

bool Bb2DeviceDescriptor::HasMember(std::int32_t function, std::int32_t memberKind, std::int32_t member) const
{
    const auto it = membersByFunction.find(function);
    if (it == membersByFunction.end()) return false;
    for (const auto& m : it->second)
        if (m.memberKind == memberKind && m.member == member) return true;
    return false;
}

bool Bb2DeviceDescriptor::FindTrait(const Bb2Key& key, Bb2Trait& out) const
{
    // The caller gets a copy of the trait, ranges included, so the result stays usable when the
    // descriptor is read again.
    std::int32_t position = 0;
    if (!Bb2Position(traitIndex, key, position)) return false;
    out = traits[static_cast<std::size_t>(position)];
    return true;
}

// ---- the variant table ----

ZQAPI_RESULT Bb2VariantTable::Read(ZqBb2Dal& dal, std::int32_t level, Bb2VariantTable& out)
{
    return Read(Bb2DalSource(dal), level, out);
}

ZQAPI_RESULT Bb2VariantTable::Read(const Bb2ChunkSource& source, std::int32_t level, Bb2VariantTable& out)
{
    try {
        Bb2ReadTable(source, 48, out.entries);
        // All records stay in `entries`, whatever their level, so BuildIndex can be called again
        // for another level without fetching the chunk.
        out.BuildIndex(level);
        out.loaded = true;
        return ZQAPI_OK;
    } catch (const ZqExc& e) {
        return e.m_Code;
    }
}

void Bb2VariantTable::BuildIndex(std::int32_t level)
{
    index.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Bb2VariantEntry& e = entries[i];
        // Example with level 3 and records of one key at -1, 2 and 5: the -1 record enters first,
        // the 2 replaces it, and the 5 is skipped here.
        if (e.minLevel < -1 || e.minLevel > level) continue;
        const Bb2Key key{e.key, e.name};
        const auto it = index.find(key);
        // Several records under one key are normal in this table, which is why Bb2BuildIndex isn't
        // used. The comparison is strict, so of two with the same minLevel the earlier one stays.
        if (it == index.end()) {
            index.emplace(key, static_cast<std::int32_t>(i));
        } else if (e.minLevel != -1 && e.minLevel > entries[static_cast<std::size_t>(it->second)].minLevel) {
            it->second = static_cast<std::int32_t>(i);
        }
    }
}

bool Bb2VariantTable::Find(const Bb2Key& key, Bb2VariantEntry& out) const
{
    std::int32_t position = 0;
    if (!Bb2Position(index, key, position)) return false;
    out = entries[static_cast<std::size_t>(position)];
    return true;
}

}  // namespace Zqapi
