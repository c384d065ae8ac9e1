// TableProcessor: sub-table assembly, completion, repetition rates and table time-outs.
#include "SectionTestSupport.h"

#include <gtest/gtest.h>

namespace SubTableTestLocal {

using namespace TsTest;

namespace {

// Times given to the rig and to OnTimer are in nanoseconds, so 100 * kMs is 100 ms and 60'000 *
// kMs is one minute.
constexpr std::int64_t kMs = 1'000'000;

// table_id and extension are fixed, so the sections made here belong to one sub-table and differ
// in numbering and version. An EIT schedule numbers its sections in segments of eight, and
// segmentLast says where the segment holding this section really ends.
std::vector<std::uint8_t> EitSection(std::uint8_t sectionNumber, std::uint8_t last, std::uint8_t segmentLast,
                                     std::uint8_t version = 0)
{
    SectionFields f;
    f.tableId = 0x50;
    f.ext = 0x0101;
    f.version = version;
    f.sectionNumber = sectionNumber;
    f.lastSectionNumber = last;
    // transport_stream_id, original_network_id, segment_last_section_number, last_table_id
    f.body = {0x00, 0x01, 0x00, 0x02, segmentLast, 0x50};
    return MakeSection(f);
}

} // namespace

TEST(SubTable, EitScheduleCompletesSegmentBySegment)
{
    TableRig rig;
    // With segmentLast 1, segment 0 (numbers 0 to 7) is full after sections 0 and 1, so the gap
    // from 2 to 7 must not hold the table back. Section 8 opens segment 1, which runs to 9, and
    // the table has to stay unavailable until 9 arrives.
    for (std::uint8_t s : {0, 1, 8}) {
        rig.FeedSections(0x12, EitSection(s, 9, s < 8 ? 1 : 9));
        EXPECT_EQ(rig.Find(0x12, 0x50, 0x0101), nullptr);
    }
    rig.FeedSections(0x12, EitSection(9, 9, 9));
    const RawTable* table = rig.Find(0x12, 0x50, 0x0101);
    ASSERT_NE(table, nullptr);
    // Four sections arrived (0, 1, 8 and 9). The count is of those, not of the ten numbers that
    // last_section_number 9 spans. The segment count is 32 because 256 section numbers divide into
    // groups of eight.
    EXPECT_EQ(table->GetSectionCount(), 4);
    EXPECT_EQ(table->GetSegmentCount(), 32);
    EXPECT_EQ(table->tableMask, 0x200u);
}

TEST(SubTable, NextVersionAndOutOfRangeSectionsAreNotStored)
{
    TableRig rig;
    // The PAT names 0x100 as the PMT PID of program 1, so the sections fed there next are ones the
    // processor has a reason to look at.
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}));
    // A one-section PMT that would be complete at once if its current_next_indicator were set.
    // With the flag clear it announces a future version and must not appear as the current table.
    SectionFields next;
    next.tableId = 0x02;
    next.ext = 1;
    next.currentNext = false;
    next.body = {0xE1, 0x00, 0xF0, 0x00};
    rig.FeedSections(0x100, MakeSection(next));
    EXPECT_EQ(rig.Find(0x100, 0x02, 1), nullptr);

    SectionFields beyond;
    beyond.tableId = 0x02;
    beyond.ext = 1;
    // Section number 2 lies beyond the last section number 1, so it has no place in the table.
    beyond.sectionNumber = 2;
    beyond.lastSectionNumber = 1;
    beyond.body = {0xE1, 0x00, 0xF0, 0x00};
    rig.FeedSections(0x100, MakeSection(beyond));
    EXPECT_EQ(rig.Find(0x100, 0x02, 1), nullptr);
}

TEST(SubTable, ANewVersionDropsTheSectionsOfTheOldOne)
{
    TableRig rig;
    // The fields in order are table_id, extension, version, current_next, section number, last
    // section number and body. The last section is 1, so a table needs both section 0 and section
    // 1.
    auto nit = [](std::uint8_t section, std::uint8_t version) {
        return MakeSection({0x40, 0x0055, version, true, section, 1, {0xF0, 0x00, 0xF0, 0x00}});
    };
    rig.FeedSections(0x10, nit(0, 3));
    // Both section numbers have now arrived, but 0 in version 3 and 1 in version 4. Joining them
    // would mix two versions, so the table stays incomplete until section 0 comes again in version
    // 4.
    rig.FeedSections(0x10, nit(1, 4));
    EXPECT_EQ(rig.Find(0x10, 0x40, 0x55), nullptr);
    rig.FeedSections(0x10, nit(0, 4));
    const RawTable* table = rig.Find(0x10, 0x40, 0x55);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, 4);
    EXPECT_EQ(table->GetSectionCount(), 2);
}

TEST(SubTable, ScteShortFormVirtualChannelTableIsKeyedBySubtypeAndVctId)
{
    TableRig rig(1);
    // The PID is followed by hand because no PAT here leads to it.
    rig.Tables().FollowPid(0x1FFC, -1, -1);
    auto svct = [](std::uint8_t section) {
        // protocol_version, transmission_medium/table_subtype 0, VCT_ID 0x0203, then the
        // virtual channel map header with no records and descriptors_included clear.
        std::vector<std::uint8_t> body = {0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // A short-form section has no version or section number in its header, so the revision
        // detection descriptor supplies them. The low five bits of 0xE3 give version 3, then come
        // the section number and the last section number, 1.
        const std::vector<std::uint8_t> revision = Descriptor(0x93, {0xE3, section, 0x01});
        body.insert(body.end(), revision.begin(), revision.end());
        body.insert(body.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        return MakeShortSection(0xC4, body);
    };
    // Section 1 comes first to show that completion depends on having both sections, not on seeing
    // the last one.
    rig.FeedSections(0x1FFC, svct(1));
    EXPECT_EQ(rig.Find(0x1FFC, 0xC4, 0, 0x0203), nullptr);
    rig.FeedSections(0x1FFC, svct(0));
    const RawTable* table = rig.Find(0x1FFC, 0xC4, 0, 0x0203);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, 3);
    EXPECT_EQ(table->GetSectionCount(), 2);
}

TEST(SubTable, MipIsAOneSectionTableWithoutVersion)
{
    TableRig rig;
    // The MIP is fed as a raw packet because it has no PSI section header: after the four packet
    // header bytes come the synchronization_id (0x00) and the length byte (20).
    std::vector<std::uint8_t> packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = 0x40;
    packet[2] = 0x15;
    packet[3] = 0x10;
    packet[4] = 0x00;
    packet[5] = 20;
    rig.FeedPacket(packet, 0);
    // Key 256 is outside the range of an 8-bit table_id, so no real table can share it.
    const RawTable* mip = rig.Find(0x15, 256);
    ASSERT_NE(mip, nullptr);
    EXPECT_EQ(mip->version, -1);
    EXPECT_EQ(mip->GetSectionCount(), 1);
    // 26 is the six bytes set above, packet[0] to packet[5], plus the 20 that the length byte
    // announces.
    EXPECT_EQ(mip->GetSection(1, true)->GetLength(), 26);
    EXPECT_EQ(mip->tableMask, 0x100000u);
}

TEST(SubTable, UnchangedRepeatsAreTimedButNotCopiedTimeTablesAlwaysAre)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}), 0);
    // The flags are cleared by hand, so a true value after the next feed could come only from that
    // feed.
    rig.Stored().changed = false;
    rig.Stored().Find(RawTableKey(0, 0, 0))->contentChanged = false;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}), 100 * kMs);
    EXPECT_FALSE(rig.Find(0, 0, 0)->contentChanged);
    // The repeat leaves the content alone but still moves the arrival time, which repetition rates
    // and time-outs depend on.
    EXPECT_EQ(rig.Find(0, 0, 0)->lastArrival, TsRefTime(100 * kMs));

    // Within 10 ms of a full comparison, a time table counts as changed even with the same bytes.
    auto tot = [](std::uint8_t second) {
        // A TOT lacks the long section header yet ends in a CRC. Its length 0x0B is 11: five bytes
        // of UTC time, two of descriptor loop length and four of CRC.
        std::vector<std::uint8_t> s = {0x73, 0x70, 0x0B, 0xE0, 0x00, 0x12, 0x00, second, 0xF0, 0x00};
        AppendCrc(s);
        return s;
    };
    rig.FeedSections(0x14, tot(1), 200 * kMs);
    rig.Stored().Find(RawTableKey(0x14, 0x73))->contentChanged = false;
    // The bytes are the same 100 ms later, so the comparison finds no change. The next arrival, at
    // 305 ms, is just 5 ms after this one and counts as changed.
    rig.FeedSections(0x14, tot(1), 300 * kMs);
    EXPECT_FALSE(rig.Find(0x14, 0x73)->contentChanged);
    rig.FeedSections(0x14, tot(1), 305 * kMs);
    EXPECT_TRUE(rig.Find(0x14, 0x73)->contentChanged);
}

// ---------------------------------------------------------------------------------------------
// Repetition rates

TEST(Repetition, RatesFromTruncatedIntervals)
{
    // Arrivals are in milliseconds, the rate is per second and the mean interval is in
    // nanoseconds.
    struct Case {
        const char* name;
        std::vector<std::int64_t> arrivalsMs;
        double rate;
        std::int64_t mean;
    };
    // The arrivals are 0, 500, 1000, 1100 and so on to 1900 ms, which makes eleven intervals. The
    // last ten are one of 500 and nine of 100, so 1400 / 10 gives 140 ms.
    std::vector<std::int64_t> twelve;
    for (int i = 0; i < 12; ++i) {
        // Two slow intervals first; the mean then covers only the last ten.
        twelve.push_back(i < 2 ? i * 500 : 1000 + (i - 2) * 100);
    }
    // Intervals are shortened before averaging: 25 ms counts as 20 ms, hence 50 per second. The
    // mean is then cut to whole nanoseconds (500 ms / 3 is 166'666'666), and the expected rate is
    // computed from that cut value.
    const std::vector<Case> cases = {
        {"every 100 ms, second arrival", {0, 100}, 10.0, 100 * kMs},
        {"every 25 ms: intervals of 20 ms", {0, 25, 50, 75}, 50.0, 20 * kMs},
        {"100, 100, then 300 ms", {0, 100, 200, 500}, 1e9 / 166'666'666.0, 166'666'666},
        {"twelve arrivals: the last ten intervals", twelve, 1e9 / 140'000'000.0, 140 * kMs},
        {"first arrival", {0}, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig;
        for (std::int64_t ms : c.arrivalsMs) {
            rig.FeedSections(0, MakePat(1, {{1, 0x100}}), ms * kMs);
        }
        const RawTable* pat = rig.Find(0, 0, 0);
        ASSERT_NE(pat, nullptr);
        EXPECT_NEAR(pat->repetitionRate, c.rate, 1e-6);
        const TableRepetition* r = rig.Tables().FindRepetition(RawTableKey(0, 0, 0));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->meanInterval, c.mean);
        // The checker is told of the first arrival too, although it has no interval, so the sizes
        // match exactly.
        EXPECT_EQ(rig.checker.intervals.size(), c.arrivalsMs.size());
    }
}

TEST(Repetition, TimeOutsFollowTheRulesMaximum)
{
    struct Case {
        const char* name;
        std::int64_t maxInterval;
        std::int64_t timeoutSeconds;
    };
    // The time-out is five times the rule's maximum, held between 15 and 180 s: 2 s gives 10 and
    // is raised to 15, 100 s gives 500 and is lowered to 180, 10 s gives 50. A maximum of -1
    // stands for no rule.
    const std::vector<Case> cases = {
        {"rule of 2 s: the 15-s floor", 2'000'000'000, 15},
        {"rule of 100 s: the 180-s ceiling", 100'000'000'000, 180},
        {"rule of 10 s: five times", 10'000'000'000, 50},
        {"no rule: 90 s", -1, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig;
        rig.checker.maxInterval = c.maxInterval;
        rig.FeedSections(0x10, MakeSection({0x40, 0x55, 0, true, 0, 0, {0xF0, 0x00, 0xF0, 0x00}}), 0);
        // The table arrived at time 0, so the timer value is its age. One nanosecond short of the
        // limit it must survive, and exactly at the limit it must go, together with its repetition
        // record.
        rig.Tables().OnTimer(TsRefTime(c.timeoutSeconds * 1'000'000'000 - 1));
        EXPECT_NE(rig.Find(0x10, 0x40, 0x55), nullptr);
        rig.Tables().OnTimer(TsRefTime(c.timeoutSeconds * 1'000'000'000));
        EXPECT_EQ(rig.Find(0x10, 0x40, 0x55), nullptr);
        EXPECT_EQ(rig.Tables().FindRepetition(RawTableKey(0x10, 0x40, 0x55)), nullptr);
    }
}

TEST(Repetition, ATimedOutPmtTakesItsComponentsAndComesBackNew)
{
    TableRig rig;
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}), 0);
    const auto pmt = MakePmt(1, 0x101, {{0x1B, 0x101, {}}, {0x03, 0x102, {}}});
    rig.FeedSections(0x100, pmt, 0);
    ASSERT_EQ(rig.Services().FindService(1)->components.size(), 2u);
    // The PAT is repeated at 60 s and the PMT is not. At 91 s the PMT has passed its 90 s while
    // the PAT is 31 s old, so the service itself is still there to be checked.
    rig.FeedSections(0, MakePat(1, {{1, 0x100}}), 60'000 * kMs);
    rig.Tables().OnTimer(TsRefTime(91'000 * kMs));
    EXPECT_EQ(rig.Find(0x100, 0x02, 1), nullptr);
    EXPECT_TRUE(rig.Services().FindService(1)->components.empty());
    EXPECT_EQ(rig.Services().FindService(1)->pcrPid, -1);
    rig.FeedSections(0x100, pmt, 92'000 * kMs);
    EXPECT_EQ(rig.Services().FindService(1)->components.size(), 2u);
    // The returning PMT counts as a first arrival. Its rate is 0, not one computed over the 92 s
    // since the old copy.
    EXPECT_EQ(rig.Find(0x100, 0x02, 1)->repetitionRate, 0.0);
}

TEST(SubTable, ScteRevisionDetectionInEachOutOfBandForm)
{
    struct Case {
        const char* name;
        std::uint8_t tableId;
        std::vector<std::uint8_t> body;  // behind the three header bytes, CRC included
        int ext, ext2, version;
    };
    // In these forms the descriptor 0x93 sits behind records of differing layout, so its position
    // must be worked out from them. The low five bits of its first byte are the version: 0xE5
    // gives 5, 0xE7 gives 7, 0xE2 gives 2. Section and last section are both 0, so one section
    // completes the table. An ext2 of -1 means that the key has no second part.
    const std::vector<Case> cases = {
        {"network information, subtype 1, in a record", 0xC2,
         {0x00, 0x01, 0x01, 0x01, 1, 2, 3, 4, 5, 0x01, 0x93, 0x03, 0xE5, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}, 1, -1, 5},
        {"network text, subtype 6, in a record", 0xC3,
         {0x00, 'e', 'n', 'g', 0x06, 0x01, 1, 2, 3, 0x02, 'A', 'B', 0x01, 0x93, 0x03, 0xE7, 0x00, 0x00, 0xDE, 0xAD,
          0xBE, 0xEF},
         6, -1, 7},
        {"short-form channels, subtype 1, at table level", 0xC4,
         {0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x93, 0x03, 0xE2, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}, 1,
         7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig rig(1);
        rig.Tables().FollowPid(0x1FFC, -1, -1);
        rig.FeedSections(0x1FFC, MakeShortSection(c.tableId, c.body));
        const RawTable* table = rig.Find(0x1FFC, c.tableId, c.ext, c.ext2);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->version, c.version);
    }
}

}  // namespace SubTableTestLocal
