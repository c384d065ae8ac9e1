// Sections, tables and their keys, the parsed PAT/CAT/PMT with descriptor classification, and the
// SI text decoders.
#include "TsBuild.h"

#include "filters/ZqDsDemux/tslib/SiText.h"
#include "filters/ZqDsDemux/tslib/StructuredTables.h"

#include <gtest/gtest.h>

namespace TablesTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;

namespace {

std::unique_ptr<RawTableSection> Section(const Bytes& bytes)
{
    auto s = std::make_unique<RawTableSection>();
    s->Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return s;
}

}  // namespace

TEST(RawTableSection, CollectsAHeaderSplitOverPackets)
{
    // The PAT is 16 bytes long: 8 of header, 4 for the program and 4 of CRC. The first byte alone
    // does not give the length yet. The second call is then offered 15 bytes and two of stuffing,
    // and must report 15 taken so that the caller knows where the section ended.
    const Bytes pat = TsBuild::Pat(7, {{1, 0x100}});
    RawTableSection s;
    EXPECT_EQ(s.Append(pat.data(), 1), 1);
    EXPECT_FALSE(s.IsComplete());
    Bytes rest(pat.begin() + 1, pat.end());
    rest.insert(rest.end(), {0xFF, 0xFF});
    EXPECT_EQ(s.Append(rest.data(), static_cast<std::int32_t>(rest.size())), static_cast<std::int32_t>(pat.size()) - 1);
    EXPECT_TRUE(s.IsComplete());
    EXPECT_TRUE(Crc32Mpeg2(s.data.get(), s.length));

    // A section_length of 4094 cannot fit the 4096-byte buffer and never completes.
    const Bytes big{0x80, 0x3F, 0xFE};
    // The three header bytes and the 4094 that follow make 4097, one more than the buffer holds,
    // so the filler has to stop at length 4096.
    RawTableSection b;
    b.Append(big.data(), 3);
    const Bytes filler(5000, 0);
    b.Append(filler.data(), 5000);
    EXPECT_EQ(b.length, 4096);
    EXPECT_FALSE(b.IsComplete());
}

TEST(RawTableSection, HeaderKeysByStandard)
{
    struct Case {
        const char* name;
        Bytes section;
        int pid;
        std::uint32_t standard;
        bool usable;
        TableKey key;
    };
    // The body begins with transport stream id 0x0022, original network id 0x0033 and
    // segment_last_section_number 7. The DVB key takes both ids, while the same bytes read as
    // plain MPEG leave those two key parts at -1.
    Bytes eit = TsBuild::LongSection(0x50, 0x0101, 1, 0, 15, {0x00, 0x22, 0x00, 0x33, 0x07, 0x50});
    Bytes sdt = TsBuild::LongSection(0x42, 0x0001, 1, 0, 0, {0x00, 0x44, 0xFF});
    Bytes ett = TsBuild::LongSection(0xCC, 0x0001, 1, 0, 0, {0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
    const Bytes tdt{0x70, 0x70, 0x05, 0xE0, 0x00, 0x12, 0x00, 0x00};
    // A section_length of 1 makes this complete at four bytes, yet it ends before the network id
    // that the DVB key of an SDT needs, so ParseHeader has to fail.
    const Bytes shortSdt{0x42, 0x70, 0x01, 0x00};
    const std::vector<Case> cases = {
        {"EIT schedule in DVB", eit, 0x12, kStandardDvb, true, {0x12, 0x50, 0x0101, 0x22, 0x33}},
        {"EIT schedule under MPEG", eit, 0x12, kStandardMpeg, true, {0x12, 0x50, 0x0101, -1, -1}},
        {"SDT with its network", sdt, 0x11, kStandardDvb, true, {0x11, 0x42, 0x0001, 0x44, -1}},
        {"ETT with its ETM_id", ett, 0x1FFB, kStandardAtsc, true, {0x1FFB, 0xCC, 0x0001, 0x12345678, -1}},
        {"TDT is section 0 of 0", tdt, 0x14, kStandardDvb, true, {0x14, 0x70, -1, -1, -1}},
        {"short SDT is refused", shortSdt, 0x11, kStandardDvb, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Section(c.section);
        TableKey key;
        std::int32_t number = -1;
        ASSERT_EQ(s->ParseHeader(c.pid, key, number, c.standard), c.usable);
        if (c.usable) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(number, 0);
        }
    }
    auto s = Section(eit);
    TableKey key;
    std::int32_t number = 0;
    s->ParseHeader(0x12, key, number, kStandardDvb);
    EXPECT_TRUE(s->eitSchedule);
    EXPECT_EQ(s->segmentLastSectionNumber, 7);
    EXPECT_EQ(s->version, 1);
    EXPECT_EQ(s->lastSectionNumber, 15);
}

TEST(ZqTable, CompletenessEqualityAndEitSegments)
{
    // Files a section in the slot of its number. Without segmentLast it is table 0x42; with it,
    // table 0x50, whose fifth body byte names the last section of its segment. ParseHeader runs
    // before the move because it is what fills the section's eitSchedule and segment fields.
    auto put = [](ZqTable& t, int number, int last, int segmentLast = -1) {
        Bytes body{0x00, 0x01, 0x00, 0x02, static_cast<std::uint8_t>(segmentLast < 0 ? number : segmentLast), 0x50};
        auto s = Section(TsBuild::LongSection(segmentLast < 0 ? 0x42 : 0x50, 1, 0, number, last, body));
        TableKey key;
        std::int32_t n = 0;
        s->ParseHeader(0x12, key, n, kStandardDvb);
        t.lastSectionNumber = last;
        t.version = 0;
        t.sections[static_cast<std::size_t>(number)] = std::move(s);
    };
    RawTable plain;
    put(plain, 0, 3);
    put(plain, 1, 3);
    put(plain, 3, 3);
    EXPECT_FALSE(plain.IsComplete());
    put(plain, 2, 3);
    EXPECT_TRUE(plain.IsComplete());

    RawTable eit;
    // A schedule EIT is numbered in segments of eight. Last section 15 means two segments, 0-7 and
    // 8-15. The first ends at 2 and the second at 9, so 3-7 and 10-15 do not count as missing. At
    // the first check the second segment has no section at all.
    for (int n : {0, 1, 2}) put(eit, n, 15, 2);
    EXPECT_FALSE(eit.IsComplete());
    for (int n : {8, 9}) put(eit, n, 15, 9);
    EXPECT_TRUE(eit.IsComplete());

    ZqTable a(plain, 0);
    ZqTable b(plain, 0);
    EXPECT_TRUE(a.Equals(b));
    // This shrinks the section of `b` and `a` then differs from it, so each table made from
    // `plain` owns its sections instead of sharing them.
    b.sections[2]->length -= 1;
    EXPECT_FALSE(a.Equals(b));
    b.Clear();
    EXPECT_EQ(b.version, -1);
    EXPECT_EQ(b.lastSectionNumber, 3);
    EXPECT_FALSE(a.Equals(b));
}

TEST(StructuredTables, PatOfTwoSectionsAndAMissingOne)
{
    ZqTable table;
    table.lastSectionNumber = 1;
    const Bytes s0 = TsBuild::LongSection(0, 9, 0, 0, 1, {0, 0, 0xE0, 0x10, 0, 1, 0xE1, 0x00});
    const Bytes s1 = TsBuild::LongSection(0, 9, 0, 1, 1, {0, 2, 0xE2, 0x00});
    table.sections[0] = std::make_unique<ZqTableSection>(s0.data(), static_cast<std::int32_t>(s0.size()), 0);
    ZqTablePat pat;
    // An empty slot gives kNoSection but keeps the two programs of section 0. The later Parse on
    // the same object yields three programs, not five, so a new pass starts from an empty list.
    EXPECT_EQ(pat.Parse(&table), kNoSection);
    ASSERT_EQ(pat.programs.size(), 2u);
    table.sections[1] = std::make_unique<ZqTableSection>(s1.data(), static_cast<std::int32_t>(s1.size()), 0);
    EXPECT_EQ(pat.Parse(&table), kParsed);
    ASSERT_EQ(pat.programs.size(), 3u);
    EXPECT_EQ(pat.programs[0].programNumber, 0);
    EXPECT_EQ(pat.programs[0].pid, 0x10);
    EXPECT_EQ(pat.programs[2].programNumber, 2);
    EXPECT_EQ(pat.transportStreamId, 9);
    Bytes bad = s0;
    // Byte 9 is the low byte of the first program number, so the CRC no longer matches. The
    // programs are filled in all the same: a caller has to look at the result before using them.
    bad[9] ^= 1;
    ZqTableSection broken(bad.data(), static_cast<std::int32_t>(bad.size()), 0);
    ZqTablePat p2;
    EXPECT_EQ(p2.ParseSection(&broken), kCrcWrong);
    EXPECT_EQ(p2.programs.size(), 2u);
}

TEST(StructuredTables, PmtLoopsAndDescriptorClasses)
{
    // program_info_length past the CRC.
    Bytes pmt = TsBuild::Pmt(1, 0x100, {{2, 0x100, {}}});
    // Bytes 10 and 11 hold program_info_length, which becomes 240 in a section of 21 bytes. The
    // edit spoils the CRC as well, but the overrun is what gets reported.
    pmt[11] = 0xF0;
    ZqTableSection overrun(pmt.data(), static_cast<std::int32_t>(pmt.size()), 0);
    ZqTablePmt p;
    EXPECT_EQ(p.ParseSection(&overrun), kTooShort);
    EXPECT_TRUE(p.streams.empty());

    // Tag 0x5F carries the private data specifier 0x0000233A. It is not listed as an item but is
    // attached to the 0x83 after it, which makes that private tag a logical channel. The same 0x83
    // in `plain` gets kind -1, as a specifier does not reach into the next stream.
    const Bytes descriptors{0x5F, 4, 0, 0, 0x23, 0x3A, 0x83, 2, 1, 2, 0x7F, 0, 0x6A, 1, 0};
    const Bytes plain{0x83, 2, 1, 2, 0x09, 4, 0x0B, 0x00, 0xE1, 0x23};
    const Bytes good = TsBuild::Pmt(1, 0x1FFF, {{6, 0x101, descriptors}, {2, 0x102, plain}});
    ZqTableSection section(good.data(), static_cast<std::int32_t>(good.size()), 0);
    ZqTablePmt parsed;
    ASSERT_EQ(parsed.ParseSection(&section), kParsed);
    ASSERT_EQ(parsed.streams.size(), 2u);
    const auto& first = parsed.streams[0].descriptors.items;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].kind, kLogicalChannel);
    EXPECT_EQ(first[0].privateDataSpecifier, 0x233A);
    EXPECT_EQ(first[1].tag, 0x7F);
    EXPECT_EQ(first[1].tagExtension, 0);
    EXPECT_EQ(first[1].length, 0);
    EXPECT_EQ(first[2].kind, kAc3);
    const auto& second = parsed.streams[1].descriptors.items;
    EXPECT_EQ(second[0].kind, -1);
    CaDescriptor ca;
    ASSERT_EQ(ca.Decode(second[1]), kParsed);
    EXPECT_EQ(ca.caSystemId, 0x0B00);
    EXPECT_EQ(ca.caPid, 0x123);
    EXPECT_EQ(ca.Decode(first[2]), kWrongTag);

    Descriptor db;
    db.tag = 0x64;
    db.payload = {0, 5, 1, 20, 1, 2, 3, 4, 5, 6};
    db.length = 10;
    DataBroadcastDescriptor decoded;
    EXPECT_EQ(decoded.Decode(db), kDescriptorOverrun);
}

TEST(SiText, DvbSelectorsAndTheDefaultTable)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::u16string text;
    };
    // In the default table an accent byte precedes its letter, so 0xC2 0x65 becomes one character,
    // while a pair with no entry comes out as two. In the two-byte row the units are 0041, E086
    // and 0042, and the odd last byte is ignored.
    const std::vector<Case> cases = {
        {"8859-5 by the three-byte selector", {0x10, 0x00, 0x05, 0xE0}, u"\u0440"},
        {"8859-5 by the one-byte selector", {0x01, 0xE0}, u"\u0440"},
        {"acute e", {0xC2, 0x65}, u"\u00E9"},
        {"acute and space", {0xC2, 0x20}, u"\u00B4"},
        {"grave and space is no pair", {0xC1, 0x20}, u"\u00C1 "},
        {"ring above U", {0xCA, 0x55}, u"\u016E"},
        {"control codes vanish", {'A', 0x86, 'B', 0x87, 'C'}, u"ABC"},
        {"default exceptions", {0xA9, 0xE8, 0xFF}, u"\u2018\u0141\u00AD"},
        {"two-byte text drops control characters", {0x11, 0x00, 0x41, 0xE0, 0x86, 0x00, 0x42, 0x00}, u"AB"},
        {"UTF-8", {0x15, 0xC3, 0xA9, 'x'}, u"\u00E9x"},
        {"zero ends the text", {'a', 0, 'b'}, u"a"},
        {"empty", {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DvbTextToWide(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.text);
    }
    const Bytes longText(400, 'x');
    EXPECT_EQ(DvbTextToWide(longText.data(), 400).size(), 255u);
}

TEST(SiText, AtscSegments)
{
    const std::uint8_t a = 0x41;
    // The mode supplies the high byte, so mode 0x01 with 0x41 gives U+0141. An unsupported
    // compression type or mode gives empty text.
    EXPECT_EQ(AtscSegmentToWide(&a, 1, 0, 0x01), u"\u0141");
    EXPECT_EQ(AtscSegmentToWide(&a, 1, 0, 0xFF), u"A");
    EXPECT_EQ(AtscSegmentToWide(&a, 1, 3, 0x00), u"");
    EXPECT_EQ(AtscSegmentToWide(&a, 1, 0, 0x07), u"");
    // Escape to raw mode and back: escape is the leaf 27 of the root of prior symbol 0.
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(AtscHuffmanDecode(3, &a, 1, out));
    const std::uint8_t compressed[] = {0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(AtscHuffmanDecode(1, compressed, 4, out));
}

}  // namespace TablesTestLocal
