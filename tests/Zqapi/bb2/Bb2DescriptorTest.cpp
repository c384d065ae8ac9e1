// The descriptor encoding read byte by byte: integers of every length, texts, records with bytes
// the reader does not know, tables, date-time texts, section blobs, the index maps and the
// look-ups, and chunks made to hurt (counts that lie, bodies past the end, bytes outside their
// lists).
#include "Zqapi/bb2/Bb2DescReader.h"
#include "Zqapi/bb2/Bb2DeviceDescriptor.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace Bb2DescriptorTest {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

// Bytes written by hand with the integer forms spelled out where a case needs them.
Bytes Int(std::int64_t v)  // the shortest form
{
    for (int n = 1; n <= 5; ++n) {
        const int bits = 7 * n;
        const std::int64_t lo = -(std::int64_t{1} << (bits - 1));
        const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1;
        if (v < lo || v > hi) continue;
        static constexpr std::uint8_t kPrefix[] = {0x00, 0x80, 0xC0, 0xE0, 0xF0};
        std::uint64_t u = static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1);
        Bytes out(static_cast<std::size_t>(n));
        for (int i = n - 1; i >= 0; --i) {
            out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u);
            u >>= 8;
        }
        out[0] |= kPrefix[n - 1];
        return out;
    }
    Bytes out{0xF8};
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return out;
}

Bytes Text(const std::string& s)
{
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Record(std::uint8_t tag, const Bytes& body) { return Cat({{tag}, Int(static_cast<std::int64_t>(body.size())), body}); }

Bytes Table(std::uint8_t tag, const std::vector<Bytes>& bodies)
{
    Bytes out = Int(static_cast<std::int64_t>(bodies.size()));
    for (const auto& b : bodies) {
        const Bytes r = Record(tag, b);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A chunk source over a map; missing chunks are empty.
Bb2ChunkSource Source(const std::map<int, Bytes>& chunks)
{
    return [chunks](std::int32_t id, Bytes& out) -> ZQAPI_RESULT {
        const auto it = chunks.find(id);
        out = it == chunks.end() ? Bytes{} : it->second;
        return ZQAPI_OK;
    };
}

// ---- primitives ----

struct IntCase {
    Bytes bytes;
    bool ok;
    std::int64_t value;
    std::int32_t length;
};

TEST(Bb2DescReader, IntegersOfEveryForm)
{
    const IntCase cases[] = {
        {{0x05}, true, 5, 1},
        {{0x7F}, true, -1, 1},
        {{0x40}, true, -64, 1},
        {{0x80, 0x64}, true, 100, 2},
        {{0xBF, 0x9C}, true, -100, 2},
        {{0xFF}, true, 0, 1},
        {{0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1, 9},
        {{0xF8, 0, 0, 0, 0, 0, 0, 0, 7}, true, 7, 9},  // a longer form than needed
        {{0xC0, 0x00, 0x05}, true, 5, 3},
        {{0xE0, 0, 0, 5}, true, 5, 4},
        {{0xF7, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1, 5},
        {{0xF3, 0xFF, 0xFF, 0xFF, 0xFF}, true, 17179869183, 5},
        {{0xC0, 0x01}, false, 0, 0},  // one byte short
        {{0xF8, 1, 2, 3}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const auto& c : cases) {
        Bb2DescReader r(c.bytes);
        if (c.ok) {
            EXPECT_EQ(r.ReadInt(), c.value);
            EXPECT_EQ(r.Position(), c.length);
        } else {
            EXPECT_THROW(r.ReadInt(), ZqExc);
        }
    }
    for (int b = 0xF9; b <= 0xFE; ++b) {
        Bb2DescReader r(Bytes{static_cast<std::uint8_t>(b), 0, 0, 0, 0, 0, 0, 0, 0});
        try {
            r.ReadInt();
            ADD_FAILURE() << b;
        } catch (const ZqExc& e) {
            EXPECT_EQ(e.m_Code, ZQAPI_E_INVALID_FORMAT);
        }
    }
}

TEST(Bb2DescReader, RangesOfTheFieldWidths)
{
    EXPECT_THROW(Bb2DescReader(Int(2147483648)).ReadInt32(), ZqExc);
    EXPECT_THROW(Bb2DescReader(Int(-2147483649LL)).ReadInt32(), ZqExc);
    EXPECT_EQ(Bb2DescReader(Int(-2147483648LL)).ReadInt32(), INT32_MIN);
    EXPECT_EQ(Bb2DescReader(Int(4294967295LL)).ReadUInt32(), 4294967295u);
    EXPECT_THROW(Bb2DescReader(Int(-1)).ReadUInt32(), ZqExc);
    // A count never exceeds what the bytes left can hold.
    EXPECT_THROW(Bb2DescReader(Int(2147483647)).ReadCount(1), ZqExc);
    EXPECT_THROW(Bb2DescReader(Int(-1)).ReadCount(1), ZqExc);
    EXPECT_EQ(Bb2DescReader(Cat({Int(2), Bytes{0, 0}})).ReadCount(1), 2);
}

TEST(Bb2DescReader, TextsAndDates)
{
    Bb2DescReader r(Bytes{0, 'a', 'b', 0, 'c'});
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_EQ(r.ReadString(), "ab");
    EXPECT_THROW(r.ReadString(), ZqExc);  // no NUL before the end

    struct DateCase {
        const char* text;
        bool ok;
    };
    const DateCase dates[] = {{"2021-03-04 05:06", true}, {"2021/03/04T05.06", true}, {"2021-03-04 05:06:59Z", true},
                              {"2021-03-04 05:0", false}, {"2021-xx-04 05:06", false}, {" +21-03-04 05:06", true}};
    for (const auto& d : dates) {
        Bb2DescReader dr(Text(d.text));
        std::int32_t y = 0, mo = 0, day = 0, h = 0, mi = 0;
        if (!d.ok) {
            EXPECT_THROW(dr.ReadDateTime(y, mo, day, h, mi), ZqExc) << d.text;
            continue;
        }
        dr.ReadDateTime(y, mo, day, h, mi);
        EXPECT_EQ(mo, 3) << d.text;
        EXPECT_EQ(day, 4);
        EXPECT_EQ(h, 5);
        EXPECT_EQ(mi, 6);
        EXPECT_EQ(y, d.text[0] == ' ' ? 21 : 2021);
    }
}

// ---- tables ----

Bytes Function(std::int32_t port, const std::string& name) { return Cat({Int(port), Text(name)}); }

TEST(Bb2Descriptor, RecordsSkipUnknownTailsAndRefuseOverruns)
{
    // Trailing body bytes are skipped; the next record starts at the body's end.
    {
        Bb2DeviceDescriptor d;
        const Bytes t26 = Table(27, {Cat({Function(1, "AsiRx"), Bytes{9, 9, 9}}), Function(2, "IpRx")});
        ASSERT_EQ(Bb2DeviceDescriptor::Read(Source({{26, t26}}), d), ZQAPI_OK);
        ASSERT_EQ(d.functions.size(), 2u);
        EXPECT_EQ(d.functions[1].name, "IpRx");
        std::int32_t pos = -1;
        EXPECT_TRUE(d.FindFunction({2, "IpRx"}, pos));
        EXPECT_EQ(pos, 1);
    }
    struct Bad {
        const char* what;
        Bytes chunk;
    };
    const Bytes fn = Function(1, "AsiRx");
    const Bad bad[] = {
        {"fields past the body", Cat({Int(1), Bytes{27}, Int(3), fn})},
        {"body past the chunk", Cat({Int(1), Bytes{27}, Int(40), fn})},
        {"wrong tag", Cat({Int(1), Record(29, fn)})},
        {"count beyond the bytes", Cat({Int(2147483647), Record(27, fn)})},
        {"negative count", Cat({Int(-5), Record(27, fn)})},
        {"text without NUL", Cat({Int(1), Bytes{27}, Int(3), Int(1), Bytes{'A', 'B'}})},
    };
    for (const auto& b : bad) {
        Bb2DeviceDescriptor d;
        EXPECT_EQ(Bb2DeviceDescriptor::Read(Source({{26, b.chunk}}), d), ZQAPI_E_INVALID_FORMAT) << b.what;
        EXPECT_FALSE(d.parsed);
    }
}

TEST(Bb2Descriptor, EmptyChunksAndEmptyTables)
{
    for (const Bytes& empty : {Bytes{}, Bytes{0xFF}, Bytes{0x00}}) {
        std::map<int, Bytes> chunks;
        for (int id = 16; id <= 40; id += 2) chunks[id] = empty;
        Bb2DeviceDescriptor d;
        ASSERT_EQ(Bb2DeviceDescriptor::Read(Source(chunks), d), ZQAPI_OK);
        EXPECT_TRUE(d.parsed);
        std::int32_t pos = 0;
        std::int64_t v = 0;
        Bb2Trait t;
        EXPECT_FALSE(d.FindBlock({1, "RxData"}, pos));
        EXPECT_FALSE(d.FindTrait({1, "RX_ASI"}, t));
        EXPECT_EQ(d.GetIntProperty(1, 0, "Device.NumPorts", v), ZQAPI_E_NOT_FOUND);
    }
}

TEST(Bb2Descriptor, CodedBytes)
{
    // codes1: high nibble access kind (4 reads as 2, 5 and above invalid), bits 3..1 mode.
    auto field = [](std::uint8_t codes1, std::uint8_t codes2) {
        return Cat({Int(7), Text("Control.BlockEnable"), Bytes{codes1}, Int(0), Text(""), Text(""), Int(0), Text(""),
                    Int(0), Bytes{codes2}, Text(""), Int(-1)});
    };
    struct Case {
        std::uint8_t codes1, codes2;
        ZQAPI_RESULT result;
        std::int32_t access, mode, flag, kind, unit;
    };
    const Case cases[] = {
        {0x41, 0x00, ZQAPI_OK, 2, 0, 1, 0, 2},   {0x22, 0x21, ZQAPI_OK, 2, 1, 0, 2, 0},
        {0x30, 0x12, ZQAPI_OK, 3, 0, 0, 1, 1},   {0x00, 0x04, ZQAPI_OK, 0, 0, 0, 0, 4},
        {0x50, 0x00, ZQAPI_E_INVALID_FORMAT, 0, 0, 0, 0, 0}, {0x04, 0x00, ZQAPI_E_INVALID_FORMAT, 0, 0, 0, 0, 0},
        {0x00, 0x30, ZQAPI_E_INVALID_FORMAT, 0, 0, 0, 0, 0}, {0x00, 0x05, ZQAPI_E_INVALID_FORMAT, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Bb2DeviceDescriptor d;
        ASSERT_EQ(Bb2DeviceDescriptor::Read(Source({{20, Table(21, {field(c.codes1, c.codes2)})}}), d), c.result);
        if (c.result != ZQAPI_OK) continue;
        const auto& f = d.regFields.at(0);
        EXPECT_EQ(f.accessKind, c.access);
        EXPECT_EQ(f.mode, c.mode);
        EXPECT_EQ(f.flag, c.flag != 0);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.unit, c.unit);
    }
    // Member kinds 2 and 3 swap; 4 is invalid. Property scope bytes 0..3 become 3, 0, 1, 2.
    Bb2DeviceDescriptor d;
    const Bytes members = Table(29, {Cat({Int(0), Bytes{2}, Int(5)}), Cat({Int(0), Bytes{3}, Int(6)})});
    const Bytes props = Table(31, {Cat({Text("Device.NumPorts"), Bytes{2}, Int(0), Bytes{0}, Int(4)})});
    ASSERT_EQ(Bb2DeviceDescriptor::Read(Source({{28, members}, {30, props}}), d), ZQAPI_OK);
    EXPECT_TRUE(d.HasMember(0, 3, 5));
    EXPECT_TRUE(d.HasMember(0, 2, 6));
    EXPECT_FALSE(d.HasMember(0, 2, 5));
    std::int32_t n = 0;
    EXPECT_EQ(d.GetIntProperty32(0, "Device.NumPorts", n), ZQAPI_OK);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Bb2DeviceDescriptor::Read(Source({{28, Table(29, {Cat({Int(0), Bytes{4}, Int(5)})})}}), d),
              ZQAPI_E_INVALID_FORMAT);
}

// One record per table with a distinct value in every field: a field read out of its wire
// place, or a table read under the wrong key, shows as a wrong value or a failed look-up.
TEST(Bb2Descriptor, EveryTableInWireOrder)
{
    std::vector<std::int32_t> asked;
    const std::map<int, Bytes> chunks = {
        {16, Table(17, {Cat({Int(2), Text("RxData"), Int(3), Int(4), Text("b1"), Text("b2"), Text("b3")})})},
        {18, Table(19, {Cat({Text("k18"), Text("s2"), Text("s3")})})},
        {20, Table(21, {Cat({Int(4), Text("Control.BlockEnable"), Bytes{0x13}, Int(11), Text("f1"), Text("f2"),
                             Int(12), Text("f3"), Int(13), Bytes{0x13}, Text("f4"), Int(40)})})},
        {22, Table(23, {Cat({Int(5), Text("n22"), Bytes{1}, Int(21), Int(22)})})},
        {24, Table(25, {Cat({Int(2), Text("IqRx"), Bytes{3}})})},
        {26, Table(27, {Function(2, "IqDemodRx")})},
        {28, Table(29, {Cat({Int(0), Bytes{0}, Int(0)})})},
        {30, Table(31, {Cat({Text("Vpd.RoStart"), Bytes{3}, Int(7), Bytes{0}, Int(-5000000000LL)})})},
        {32, Bytes{0xF9}},  // never read: a bad byte here must not matter
        {34, Table(35, {Cat({Int(6), Text("n34"), Bytes{1}, Int(31), Int(32), Int(33), Text("t34")})})},
        {36, Table(37, {Cat({Int(2), Text("RX_RFFREQ"), Bytes{2}, Int(2), Int(-3), Int(4), Int(50), Int(60)}),
                        Cat({Int(2), Text("RX_SAMPLRATE"), Bytes{1}, Int(8000000000LL)}),
                        Cat({Int(2), Text("RX_IQ"), Bytes{0}})})},
        {38, Table(39, {Cat({Int(8), Text("n38")})})},
        {40, Table(41, {Cat({Int(40), Text("v1"), Text("ENABLED"), Int(1)})})},
        {42, Bytes{0xF9}},
    };
    auto source = [&](std::int32_t id, Bytes& out) -> ZQAPI_RESULT {
        asked.push_back(id);
        const auto it = chunks.find(id);
        out = it == chunks.end() ? Bytes{} : it->second;
        return ZQAPI_OK;
    };
    Bb2DeviceDescriptor d;
    ASSERT_EQ(Bb2DeviceDescriptor::Read(source, d), ZQAPI_OK);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{16, 18, 20, 22, 24, 26, 28, 30, 34, 36, 38, 40}));
    std::int32_t pos = -1;

    ASSERT_TRUE(d.FindBlock({2, "RxData"}, pos));
    const Bb2BlockEntry& b = d.blocks.at(static_cast<std::size_t>(pos));
    EXPECT_EQ(std::make_tuple(b.number, b.registerSetId, b.text1, b.text2, b.text3),
              std::make_tuple(3, 4, std::string("b1"), std::string("b2"), std::string("b3")));
    EXPECT_FALSE(d.FindBlock({1, "RxData"}, pos));

    ASSERT_EQ(d.table18Index.count("k18"), 1u);
    EXPECT_EQ(d.table18.at(0).text2, "s2");
    EXPECT_EQ(d.table18.at(0).text3, "s3");

    ASSERT_TRUE(d.FindRegField({4, "Control.BlockEnable"}, pos));
    const Bb2RegFieldEntry& f = d.regFields.at(static_cast<std::size_t>(pos));
    EXPECT_EQ(std::make_tuple(f.accessKind, f.mode, f.flag, f.number1, f.text1, f.text2, f.number2, f.text3, f.number3),
              std::make_tuple(1, 1, true, 11, std::string("f1"), std::string("f2"), 12, std::string("f3"), 13));
    EXPECT_EQ(std::make_tuple(f.kind, f.unit, f.text4, f.valueSetId), std::make_tuple(1, 3, std::string("f4"), 40));
    EXPECT_FALSE(d.FindRegField({5, "Control.BlockEnable"}, pos));

    ASSERT_EQ(d.table22Index.count({5, "n22"}), 1u);
    EXPECT_EQ(std::make_tuple(d.table22[0].flag, d.table22[0].number1, d.table22[0].number2),
              std::make_tuple(true, 21, 22));
    ASSERT_EQ(d.streamIndex.count({2, "IqRx"}), 1u);
    EXPECT_EQ(d.streams[0].kind, 3);
    ASSERT_TRUE(d.FindFunction({2, "IqDemodRx"}, pos));
    EXPECT_EQ(pos, 0);
    EXPECT_TRUE(d.HasMember(0, 0, 0));
    EXPECT_FALSE(d.HasMember(1, 0, 0));

    std::int64_t big = 0;
    EXPECT_EQ(d.GetIntProperty(2, 7, "Vpd.RoStart", big), ZQAPI_OK);  // scope byte 3 is scope 2
    EXPECT_EQ(big, -5000000000LL);
    EXPECT_EQ(d.GetIntProperty(2, 0, "Vpd.RoStart", big), ZQAPI_E_NOT_FOUND);  // the index is part of the key

    ASSERT_EQ(d.table34Index.count({6, "n34"}), 1u);
    const Bb2Desc34Entry& e34 = d.table34[0];
    EXPECT_EQ(std::make_tuple(e34.flag, e34.number1, e34.number2, e34.number3, e34.text1),
              std::make_tuple(true, 31, 32, 33, std::string("t34")));

    Bb2Trait t;
    ASSERT_TRUE(d.FindTrait({2, "RX_RFFREQ"}, t));
    EXPECT_EQ(t.kind, Bb2TraitKind::Ranges);
    ASSERT_EQ(t.ranges.size(), 2u);
    EXPECT_EQ(std::make_pair(t.ranges[0].low, t.ranges[0].high), std::make_pair(std::int64_t{-3}, std::int64_t{4}));
    EXPECT_EQ(std::make_pair(t.ranges[1].low, t.ranges[1].high), std::make_pair(std::int64_t{50}, std::int64_t{60}));
    ASSERT_TRUE(d.FindTrait({2, "RX_SAMPLRATE"}, t));
    EXPECT_EQ(t.kind, Bb2TraitKind::Value);
    EXPECT_EQ(t.value, 8000000000LL);
    ASSERT_TRUE(d.FindTrait({2, "RX_IQ"}, t));
    EXPECT_EQ(t.kind, Bb2TraitKind::None);
    EXPECT_TRUE(t.ranges.empty());

    ASSERT_EQ(d.table38Index.count({8, "n38"}), 1u);
    Bb2FieldValueEntry v;
    ASSERT_TRUE(d.FindFieldValue(40, "ENABLED", v));
    EXPECT_EQ(std::make_tuple(v.text1, v.value), std::make_tuple(std::string("v1"), 1u));
    EXPECT_FALSE(d.FindFieldValue(40, "v1", v));  // the name is the second text
}

TEST(Bb2Descriptor, EnumerationBytesOutsideTheirLists)
{
    struct Case {
        int chunk;
        Bytes body;
    };
    const Case cases[] = {
        {22, Cat({Int(5), Text("n"), Bytes{2}, Int(0), Int(0)})},
        {24, Cat({Int(2), Text("n"), Bytes{4}})},
        {30, Cat({Text("n"), Bytes{4}, Int(0), Bytes{0}, Int(1)})},
        {34, Cat({Int(6), Text("n"), Bytes{2}, Int(0), Int(0), Int(0), Text("")})},
        {36, Cat({Int(2), Text("n"), Bytes{3}})},
    };
    for (const auto& c : cases) {
        Bb2DeviceDescriptor d;
        const auto tag = static_cast<std::uint8_t>(c.chunk + 1);
        EXPECT_EQ(Bb2DeviceDescriptor::Read(Source({{c.chunk, Table(tag, {c.body})}}), d), ZQAPI_E_INVALID_FORMAT)
            << c.chunk;
        EXPECT_FALSE(d.parsed);
    }
}

TEST(Bb2Descriptor, AFailedTableKeepsTheTablesReadBeforeIt)
{
    Bb2DeviceDescriptor d;
    auto source = [](std::int32_t id, Bytes& out) -> ZQAPI_RESULT {
        if (id == 30) return ZQAPI_E_DEV_DRIVER;
        out = id == 26 ? Table(27, {Function(1, "AsiRx")}) : Bytes{};
        return ZQAPI_OK;
    };
    EXPECT_EQ(Bb2DeviceDescriptor::Read(source, d), ZQAPI_E_DEV_DRIVER);
    EXPECT_FALSE(d.parsed);
    EXPECT_EQ(d.functions.size(), 1u);
}

TEST(Bb2Descriptor, DuplicateKeys)
{
    Bb2DeviceDescriptor d;
    EXPECT_EQ(Bb2DeviceDescriptor::Read(
                  Source({{26, Table(27, {Function(1, "AsiRx"), Function(2, "AsiRx"), Function(1, "AsiRx")})}}), d),
              ZQAPI_E_CONFIG);
    EXPECT_FALSE(d.parsed);
    // A later read without that chunk keeps the table as it was, and fails the same way.
    EXPECT_EQ(Bb2DeviceDescriptor::Read(Source({}), d), ZQAPI_E_CONFIG);
    // Members and field values group by their first number; duplicates are kept in order.
    const Bytes values = Table(41, {Cat({Int(3), Text(""), Text("RUN"), Int(2)}), Cat({Int(3), Text(""), Text("RUN"), Int(5)}),
                                    Cat({Int(3), Text(""), Text("IDLE"), Int(4294967295LL)})});
    d = Bb2DeviceDescriptor{};
    ASSERT_EQ(Bb2DeviceDescriptor::Read(Source({{40, values}}), d), ZQAPI_OK);
    ASSERT_EQ(d.valuesBySet.at(3).size(), 3u);
    Bb2FieldValueEntry v;
    ASSERT_TRUE(d.FindFieldValue(3, "RUN", v));
    EXPECT_EQ(v.value, 2u);
    ASSERT_TRUE(d.FindFieldValue(3, "IDLE", v));
    EXPECT_EQ(v.value, 4294967295u);
    EXPECT_FALSE(d.FindFieldValue(4, "RUN", v));
}

TEST(Bb2Descriptor, Properties)
{
    auto prop = [](const std::string& name, std::uint8_t scope, const Bytes& typed) {
        return Cat({Text(name), Bytes{scope}, Int(0), typed});
    };
    const Bytes t30 = Table(31, {prop("Device.NumPorts", 2, Cat({Bytes{1}, Text("four")})),
                                 prop("Device.Big", 2, Cat({Bytes{0}, Int(2147483648LL)})),
                                 prop("Device.Bus", 2, Cat({Bytes{1}, Text("PCIE")})),
                                 prop("Device.Bus", 1, Cat({Bytes{1}, Text("USB")}))});
    Bb2DeviceDescriptor d;
    ASSERT_EQ(Bb2DeviceDescriptor::Read(Source({{30, t30}}), d), ZQAPI_OK);
    std::int32_t v = 77;
    EXPECT_EQ(d.GetIntProperty32(0, "Device.NumPorts", v), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(d.GetIntProperty32(0, "Device.Big", v), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(d.GetIntProperty32(0, "Device.Absent", v), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(v, 77);
    std::string bus;
    EXPECT_EQ(d.GetDeviceTextProperty(0, "Device.Bus", bus), ZQAPI_OK);
    EXPECT_EQ(bus, "PCIE");  // scope byte 2 is the device's scope
    EXPECT_EQ(d.GetTextProperty(0, 0, "Device.Bus", bus), ZQAPI_OK);
    EXPECT_EQ(bus, "USB");
    std::int64_t big = 0;
    EXPECT_EQ(d.GetIntProperty(1, 0, "Device.Big", big), ZQAPI_OK);
    EXPECT_EQ(big, 2147483648LL);
    // Value type 2 is no type.
    EXPECT_EQ(Bb2DeviceDescriptor::Read(Source({{30, Table(31, {prop("X", 2, Cat({Bytes{2}, Int(1)}))})}}), d),
              ZQAPI_E_INVALID_FORMAT);
}

TEST(Bb2Descriptor, TraitCoverage)
{
    Bb2Trait ranges;
    ranges.kind = Bb2TraitKind::Ranges;
    ranges.ranges = {{950000000, 2150000000}};
    EXPECT_TRUE(ranges.CoversRange(950000000, 2150000000));
    EXPECT_FALSE(ranges.CoversRange(900000000, 2150000000));
    EXPECT_TRUE(ranges.Covers(1000000000));
    Bb2Trait value;
    value.kind = Bb2TraitKind::Value;
    value.value = 5;
    EXPECT_TRUE(value.CoversRange(5, 5));
    EXPECT_FALSE(value.CoversRange(5, 6));
    Bb2Trait none;
    none.kind = Bb2TraitKind::None;
    EXPECT_FALSE(none.Covers(0));
    // Two ranges that touch do not make one interval.
    ranges.ranges = {{0, 10}, {11, 20}};
    EXPECT_FALSE(ranges.CoversRange(5, 15));
}

// ---- information and section blobs ----

Bytes InfoChunk0(std::int32_t major, std::int32_t minor, std::int32_t micro)
{
    return Cat({Int(1), Int(2), Int(3), Int(major), Int(minor), Int(micro)});
}

Bytes Blob(const std::vector<std::pair<int, Bytes>>& sections)
{
    Bytes out{0xDE, 0xAD, 0xBE, 0xEF};
    for (const auto& [id, bytes] : sections) {
        out.push_back(static_cast<std::uint8_t>(id));
        const Bytes len = Int(static_cast<std::int64_t>(bytes.size()));
        out.insert(out.end(), len.begin(), len.end());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST(Bb2DeviceInfo, ChunksAndBlobs)
{
    const Bytes c2 = Cat({Int(9), Bytes{0}, Text("opt"), Bytes{1}});
    const Bytes c3 = Cat({Int(1), Int(44), Text("2021-03-04 05:06"), Int(1), Bytes{2}, Text("a"), Text("b")});
    Bb2DeviceInfo info;
    ASSERT_EQ(Bb2DeviceInfo::Read(Source({{0, InfoChunk0(6, 5, 0)}, {2, c2}, {3, c3}}), info), ZQAPI_OK);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.versionMinor, 5);
    EXPECT_EQ(info.optText1, "opt");
    EXPECT_TRUE(info.flagB);
    ASSERT_EQ(info.history.size(), 1u);
    EXPECT_EQ(info.history[0].year, 2021);
    EXPECT_EQ(info.history[0].notes.at(0).kind, 2);

    Bb2DeviceInfo fromBlob;
    EXPECT_EQ(Bb2DeviceInfo::ReadFromBlob(Blob({{0, InfoChunk0(1, 2, 3)}, {1, {}}, {3, {}}}), fromBlob),
              ZQAPI_E_INVALID_FORMAT);  // section 2 missing
    EXPECT_FALSE(fromBlob.valid);
    ASSERT_EQ(Bb2DeviceInfo::ReadFromBlob(Blob({{0, InfoChunk0(1, 2, 3)}, {1, {}}, {2, {}}, {3, {}}}), fromBlob),
              ZQAPI_OK);
    EXPECT_EQ(fromBlob.versionMicro, 3);
    EXPECT_EQ(fromBlob.number5, 0);
    // Four bytes are no blob; a section longer than the blob is refused.
    EXPECT_EQ(Bb2DeviceInfo::ReadFromBlob(Bytes{1, 2, 3, 4}, fromBlob), ZQAPI_E_INVALID_FORMAT);
    Bytes overrun = Blob({{0, InfoChunk0(1, 2, 3)}});
    overrun[5] = 0x7E;  // the length says 126
    EXPECT_EQ(Bb2DeviceInfo::ReadFromBlob(overrun, fromBlob), ZQAPI_E_INVALID_FORMAT);
    // Chunk 0 needs all six numbers; a history count that lies is refused before any sizing.
    EXPECT_EQ(Bb2DeviceInfo::Read(Source({{0, Cat({Int(1), Int(2)})}}), info), ZQAPI_E_INVALID_FORMAT);
    EXPECT_EQ(Bb2DeviceInfo::Read(Source({{3, Cat({Int(100000000), Bytes(40, 0)})}}), info), ZQAPI_E_INVALID_FORMAT);
}

TEST(Bb2DeviceInfo, EveryFieldOfTheTextChunks)
{
    const Bytes c1 = Cat({Int(-7), Text("t1"), Text("t2"), Text(""), Int(2), Text("x"), Text("y")});
    const Bytes c2 = Cat({Int(300), Bytes{1}, Bytes{0}, Text("o2"), Int(1), Text("z")});
    const Bytes c3 = Cat({Int(2), Int(1), Text("1999-12-31 23:59"), Int(0), Int(2), Text("2000-01-01 00:00"), Int(2),
                          Bytes{0}, Text("a"), Text("b"), Bytes{1}, Text("c"), Text("")});
    Bb2DeviceInfo info;
    ASSERT_EQ(Bb2DeviceInfo::Read(Source({{1, c1}, {2, c2}, {3, c3}}), info), ZQAPI_OK);
    EXPECT_EQ(std::make_tuple(info.number4, info.text1, info.text2, info.text3),
              std::make_tuple(-7, std::string("t1"), std::string("t2"), std::string()));
    EXPECT_EQ(info.textList1, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(info.number5, 300);
    EXPECT_TRUE(info.flagA);
    EXPECT_TRUE(info.optText1.empty());  // flag A set: no text follows
    EXPECT_FALSE(info.flagB);
    EXPECT_EQ(info.optText2, "o2");
    EXPECT_EQ(info.textList2, (std::vector<std::string>{"z"}));
    ASSERT_EQ(info.history.size(), 2u);
    const Bb2HistoryEntry& h0 = info.history[0];
    EXPECT_EQ(std::make_tuple(h0.number, h0.year, h0.month, h0.day, h0.hour, h0.minute),
              std::make_tuple(1, 1999, 12, 31, 23, 59));
    EXPECT_TRUE(h0.notes.empty());
    const Bb2HistoryEntry& h1 = info.history[1];
    EXPECT_EQ(h1.number, 2);
    ASSERT_EQ(h1.notes.size(), 2u);
    EXPECT_EQ(std::make_tuple(h1.notes[1].kind, h1.notes[1].text1, h1.notes[1].text2),
              std::make_tuple(1, std::string("c"), std::string()));
    // Bytes outside their lists: flag A of 2, a note kind of 3.
    Bb2DeviceInfo bad;
    EXPECT_EQ(Bb2DeviceInfo::Read(Source({{2, Cat({Int(1), Bytes{2}})}}), bad), ZQAPI_E_INVALID_FORMAT);
    EXPECT_EQ(Bb2DeviceInfo::Read(Source({{3, Cat({Int(1), Int(1), Text("2000-01-01 00:00"), Int(1), Bytes{3},
                                                   Text(""), Text("")})}}),
                                  bad),
              ZQAPI_E_INVALID_FORMAT);
    EXPECT_FALSE(bad.valid);
}

TEST(Bb2DeviceInfo, DriverErrorsPassThrough)
{
    Bb2DeviceInfo info;
    auto failing = [](std::int32_t id, Bytes&) -> ZQAPI_RESULT { return id == 2 ? ZQAPI_E_DEV_DRIVER : ZQAPI_OK; };
    EXPECT_EQ(Bb2DeviceInfo::Read(failing, info), ZQAPI_E_DEV_DRIVER);
    EXPECT_FALSE(info.valid);
}

// ---- variant table ----

TEST(Bb2VariantTable, LevelSelection)
{
    auto entry = [](std::int32_t key, const std::string& name, std::int32_t minLevel, std::int64_t first) {
        return Cat({Int(key), Text(name), Int(minLevel), Int(1), Int(first), Int(0)});
    };
    struct Case {
        std::vector<std::int32_t> levels;  // minLevels in chunk order
        bool present;
        std::int64_t chosen;  // the `first` of the chosen record (its position here)
    };
    const Case cases[] = {
        {{12}, false, 0}, {{-1}, true, 0}, {{10}, true, 0}, {{-2}, false, 0},
        {{-1, 4}, true, 1},      // a level-specific record beats the general one
        {{4, -1}, true, 0},      // a general record never replaces one chosen
        {{4, 9, 11}, true, 1},   // the greatest level not above 10
        {{9, 4}, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> bodies;
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            bodies.push_back(entry(5, "Rate", c.levels[i], static_cast<std::int64_t>(i)));
        Bb2VariantTable t;
        ASSERT_EQ(Bb2VariantTable::Read(Source({{48, Table(49, bodies)}}), 10, t), ZQAPI_OK);
        EXPECT_TRUE(t.loaded);
        Bb2VariantEntry e;
        ASSERT_EQ(t.Find({5, "Rate"}, e), c.present) << c.levels.size();
        if (c.present) {
            EXPECT_EQ(e.pairs.at(0).first, c.chosen);
        }
    }
}

}  // namespace Bb2DescriptorTest
