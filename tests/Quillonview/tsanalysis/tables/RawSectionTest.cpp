// RawSection: reassembly states, lengths, section numbers and the CRC; the raw table store.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/RawSection.h"
#include "Quillonview/tsanalysis/RawTable.h"

#include <gtest/gtest.h>

namespace RawSectionTestLocal {

using namespace TsTest;

namespace {

std::vector<std::uint8_t> SectionOfLength(int sectionLength, std::uint8_t tableId = 0x80)
{
    std::vector<std::uint8_t> s(static_cast<std::size_t>(sectionLength) + 3, 0x5A);
    s[0] = tableId;
    s[1] = static_cast<std::uint8_t>(0x70 | (sectionLength >> 8));
    s[2] = static_cast<std::uint8_t>(sectionLength & 0xFF);
    return s;
}

} // namespace

TEST(RawSection, AppendStatesByCase)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<int> chunks;  // sizes of successive appends; -1 for all the rest
        SectionState state;
        int length;
        int expected;
    };
    std::vector<std::uint8_t> stuffed = SectionOfLength(37);
    stuffed.resize(183, 0xFF);
    const std::vector<Case> cases = {
        {"40-byte section then stuffing", stuffed, {-1}, SectionState::Complete, 40, 40},
        {"one byte: length unknown", SectionOfLength(37), {1}, SectionState::Incomplete, 1, 0},
        {"two bytes: length unknown", SectionOfLength(37), {1, 1}, SectionState::Incomplete, 2, 0},
        {"three bytes: length known", SectionOfLength(37), {1, 1, 1}, SectionState::Incomplete, 3, 40},
        {"byte by byte to the end", SectionOfLength(37), {1, 1, -1}, SectionState::Complete, 40, 40},
        {"section_length 4093 fills 4096", SectionOfLength(4093), {-1}, SectionState::Complete, 4096, 4096},
        {"section_length 4094 is too long", SectionOfLength(4094), {2000, 2000, -1}, SectionState::TooLong, 4000, 4097},
        {"another table_id", SectionOfLength(10, 0x81), {1}, SectionState::WrongTableId, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSection section(0x80);
        std::size_t pos = 0;
        SectionState state = SectionState::Empty;
        for (int n : c.chunks) {
            const std::size_t count = n < 0 ? c.bytes.size() - pos : static_cast<std::size_t>(n);
            state = section.Append(c.bytes.data() + pos, static_cast<std::int32_t>(count));
            pos += count;
        }
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(section.GetLength(), c.length);
        EXPECT_EQ(section.GetExpectedLength(), c.expected);
    }
}

TEST(RawSection, WrongTableIdStaysWhateverFollows)
{
    RawSection section(0x42);
    const std::vector<std::uint8_t> s = MakeSdt(0x46, 1, {});
    EXPECT_EQ(section.Append(s.data(), 1), SectionState::WrongTableId);
    EXPECT_EQ(section.Append(s.data() + 1, static_cast<std::int32_t>(s.size() - 1)), SectionState::WrongTableId);
}

TEST(RawSection, SectionNumberAndCrc)
{
    SectionFields f;
    f.tableId = 0x4E;
    f.sectionNumber = 5;
    f.lastSectionNumber = 7;
    f.body = {1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> bytes = MakeSection(f);

    RawSection incomplete(0x4E);
    incomplete.Append(bytes.data(), 10);
    EXPECT_EQ(incomplete.GetSectionNumber(), -1);
    EXPECT_FALSE(incomplete.IsCrcValid());

    RawSection whole(0x4E);
    ASSERT_EQ(whole.Append(bytes.data(), static_cast<std::int32_t>(bytes.size())), SectionState::Complete);
    EXPECT_EQ(whole.GetSectionNumber(), 5);
    EXPECT_TRUE(whole.IsCrcValid());

    const std::vector<std::uint8_t> shortSection = MakeShortSection(0x70, {1, 2, 3, 4, 5, 6, 7, 8});
    RawSection tdt(0x70);
    tdt.Append(shortSection.data(), static_cast<std::int32_t>(shortSection.size()));
    EXPECT_EQ(tdt.GetSectionNumber(), 0);

    // Every single-bit flip is caught.
    for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> flipped = bytes;
            flipped[byte] ^= static_cast<std::uint8_t>(1 << bit);
            RawSection s(flipped[0]);
            s.Append(flipped.data(), static_cast<std::int32_t>(flipped.size()));
            if (s.GetState() == SectionState::Complete) {
                EXPECT_FALSE(s.IsCrcValid()) << "byte " << byte << " bit " << bit;
            }
        }
    }
}

TEST(RawSection, MipTakesItsLengthFromByteFiveAndAnyFirstByte)
{
    std::vector<std::uint8_t> packet(188, 0xFF);
    packet[0] = 0x47;
    packet[5] = 20;
    RawMipSection mip;
    EXPECT_EQ(mip.Append(packet.data(), 25), SectionState::Incomplete);
    EXPECT_EQ(mip.Append(packet.data() + 25, 163), SectionState::Complete);
    EXPECT_EQ(mip.GetLength(), 26);
}

TEST(RawSection, CopiesAreDeepAndReverseTeletextBits)
{
    const std::vector<std::uint8_t> bytes = MakePat(1, {{1, 0x100}});
    RawSection a(0);
    a.Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    RawSection b(a);
    a.Reset();
    EXPECT_EQ(b.GetState(), SectionState::Complete);
    EXPECT_TRUE(b.IsCrcValid());
    EXPECT_EQ(a.GetLength(), 0);

    std::vector<std::uint8_t> line(42, 0x01);
    line[41] = 0xC4;
    ReverseTeletextBits(line.data());
    EXPECT_EQ(line[0], 0x80);
    EXPECT_EQ(line[41], 0x23);
}

// ---------------------------------------------------------------------------------------------
// The raw table store

TEST(RawTableStore, KeysOrderUnsignedSoMinusOneSortsLast)
{
    RawTableDatabase db;
    db.FindOrCreate(0x12, 0x4E, 1, -1, -1);
    db.FindOrCreate(0x12, 0x4E, 1, 2, 3);
    db.FindOrCreate(0, 0, 0, -1, -1);
    std::vector<RawTableKey> order;
    for (auto it = db.Begin(); it.IsValid(); ++it) {
        order.push_back(it.Key());
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], RawTableKey(0, 0, 0, -1, -1));
    EXPECT_EQ(order[1], RawTableKey(0x12, 0x4E, 1, 2, 3));
    EXPECT_EQ(order[2], RawTableKey(0x12, 0x4E, 1, -1, -1));
    EXPECT_FALSE(db.Insert(RawTableKey(0, 0, 0, -1, -1), RawTable()).IsValid());
    // Erase returns the next position, so a loop can go on from it.
    auto next = db.Erase(db.Begin());
    EXPECT_EQ(next.Key(), RawTableKey(0x12, 0x4E, 1, 2, 3));
    EXPECT_EQ(db.Find(RawTableKey(7, 7)).Key(), RawTableKey(-1, -1, -1, 0xFFFF, 0xFFFF));
}

TEST(RawTableStore, StatusBySegments)
{
    const std::vector<std::uint8_t> bytes = MakeSection({0x4E, 1, 0, true, 0, 0, {}});
    auto fill = [&](RawSection& slot) { slot.Append(bytes.data(), static_cast<std::int32_t>(bytes.size())); };

    RawTable table;
    table.table_id = 0x4E;
    EXPECT_EQ(table.GetStatus(), TableStatus::NoSegments);
    table.InitSegments(1, 0);
    table.Segments()[0].Init(3);
    fill(*table.Segments()[0].Slot(0));
    fill(*table.Segments()[0].Slot(1));
    EXPECT_EQ(table.GetStatus(), TableStatus::TableIncomplete);
    const std::vector<std::uint8_t> other = SectionOfLength(10, 0x4F);
    table.Segments()[0].Slot(2)->Append(other.data(), 1);
    EXPECT_EQ(table.GetStatus(), TableStatus::TableError);

    RawTable schedule;
    schedule.table_id = 0x4E;
    schedule.InitSegments(32, 2);
    for (int s = 0; s < 3; ++s) {
        schedule.Segments()[static_cast<std::size_t>(s)].Init(1);
        fill(*schedule.Segments()[static_cast<std::size_t>(s)].Slot(0));
    }
    EXPECT_EQ(schedule.GetStatus(), TableStatus::TableComplete);

    RawTable sequence;
    sequence.InitSegments(32, 1);
    sequence.Segments()[1].Init(2);
    EXPECT_EQ(sequence.GetSection(1, true), sequence.Segments()[1].Slot(0));
    EXPECT_EQ(sequence.GetSection(3, true), nullptr);
    EXPECT_EQ(sequence.GetSection(0, true), nullptr);
    EXPECT_EQ(sequence.GetSection(9, false), sequence.Segments()[1].Slot(1));

    sequence.contentChanged = false;
    sequence.rateChanged = false;
    RawTable copy(sequence);
    EXPECT_TRUE(copy.contentChanged);
    EXPECT_TRUE(copy.rateChanged);
    EXPECT_EQ(copy.GetSectionCount(), 2);
}

}  // namespace RawSectionTestLocal
