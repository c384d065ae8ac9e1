/*
 * Feeds hand-built FIC blocks to an analyzer and checks which records, values and counts of
 * invalid records its snapshots show. The DabGen builders make the entries, Join sets the header
 * byte in front of one, Fig wraps the data as a FIG and Cat strings FIGs into a block. Most tests
 * use a ClockedAnalyzer, whose time moves when the test says so. A snapshot is a copy, so a test
 * takes a new one after the blocks it wants to see. One test calls the decoder directly, and the
 * last drives the analyzer from three threads.
 */
#include "DabTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace FicProcessingTestLocal {

using DabGen::Fig;
using DabGen::Fig0Header;
using DabTest::ClockedAnalyzer;
using DabTest::Join;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each part is a byte vector, so a literal such as {0xFF} can stand among whole FIGs as a part of
// one byte.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The sub-channel id makes the key of the record, so two calls with the same id and another start
// address describe a change of one record, not a second record.
Bytes Fig0_1(int subChId, int start = 0)
{
    return Fig(0, Join(Fig0Header(0, 0, 0, 1), DabGen::Fig0_1LongEntry(subChId, start, 0, 2, 36)));
}

// A missing record list counts as 0, so a test need not tell a FIG that was not received from one
// whose records are gone.
std::size_t Count(const Dab::FicSnapshot& s, int type, int extension)
{
    const auto* records = s.database.FindRecords(type, extension);
    return records ? records->size() : 0;
}

}  // namespace

TEST(FicProcessing, FibWalk)
{
    struct Case {
        const char* name;
        Bytes area;
        std::size_t fig0_1;
        std::size_t fig0_14;
    };
    // This FIG mostly serves as a probe: placed behind another, its record shows whether the walk
    // went on that far.
    const Bytes fig14 = Fig(0, Join(Fig0Header(0, 0, 0, 14), DabGen::Fig0_14Entry(5, 1)));
    // The header byte of a FIG holds the type in its top three bits and the length in the lower
    // five. 0x1F thus claims 31 bytes where two follow, and the walk stops there. In {0x01, 0x0E}
    // the single data byte is the FIG 0 header of extension 14 with no entry behind it: no record
    // comes of it, but the walk goes on. None of these endings counts as an invalid record.
    const Case cases[] = {
        {"end marker first", Cat({{0xFF}, Fig0_1(1)}), 0, 0},
        {"length 0 first", Cat({{0x00}, Fig0_1(1)}), 0, 0},
        {"two FIGs", Cat({Fig0_1(1), fig14}), 1, 1},
        {"second runs past the block", Cat({Fig0_1(1), {0x1F, 0x01, 0x02}}), 1, 0},
        {"header byte only, then a FIG", Cat({{0x01, 0x0E}, fig14}), 0, 1},
        {"several entries in one FIG", Fig(0, Cat({{Fig0Header(0, 0, 0, 1)}, DabGen::Fig0_1LongEntry(1, 0, 0, 2, 36),
                                                    DabGen::Fig0_1ShortEntry(2, 36, 0)})),
         2, 0},
    };
    for (const Case& c : cases) {
        // A new analyzer for each case keeps records of the case before out of the counts.
        ClockedAnalyzer a;
        a.Block(c.area);
        const Dab::FicSnapshot s = a.analyzer.Snapshot();
        EXPECT_EQ(Count(s, 0, 1), c.fig0_1) << c.name;
        EXPECT_EQ(Count(s, 0, 14), c.fig0_14) << c.name;
        EXPECT_EQ(s.invalidCount, 0u) << c.name;
    }
}

TEST(FicProcessing, FailedSecondRecordEndsTheBlock)
{
    ClockedAnalyzer a;
    // FIG 0/1 with one long-form entry and a truncated second one, then a FIG 0/14.
    const Bytes data = Cat({{Fig0Header(0, 0, 0, 1)}, DabGen::Fig0_1LongEntry(1, 0, 0, 2, 36), {0x08, 0x00}});
    a.Block(Cat({Fig(0, data), Fig(0, Join(Fig0Header(0, 0, 0, 14), DabGen::Fig0_14Entry(5, 1)))}));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    EXPECT_EQ(Count(s, 0, 1), 1u);
    EXPECT_EQ(Count(s, 0, 14), 0u);
    EXPECT_EQ(s.invalidCount, 1u);
    ASSERT_EQ(s.invalidRecords.size(), 1u);
    // The stored bytes are the header byte and what was left from the failed entry on; the good
    // first entry is no longer among them.
    EXPECT_EQ(s.invalidRecords[0].rawBytes, (Bytes{0x01, 0x08, 0x00}));
}

TEST(FicProcessing, CurrentAndNextConfigurationAreTwoRecords)
{
    ClockedAnalyzer a;
    // The same entry is sent twice with just the first header argument changed, so the two records
    // can differ in their key alone. Without the extra key bit the second would replace the first.
    const Bytes entry = DabGen::Fig0_2Entry(0x5A01, false, {{0, 0, 5, true}});
    a.Block(Fig(0, Join(Fig0Header(0, 0, 0, 2), entry)));
    a.Block(Fig(0, Join(Fig0Header(1, 0, 0, 2), entry)));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    const auto* records = s.database.FindRecords(0, 2);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 2u);
    // The records are ordered by key and the bit for the next configuration lies above the service
    // id, so the current configuration comes first.
    EXPECT_EQ(records->begin()->first, 0x5A01);
    EXPECT_EQ(records->rbegin()->first, 0x5A01 | Dab::kNextConfigurationKeyBit);
}

TEST(FicProcessing, RepeatsRefreshAndChangesReplace)
{
    ClockedAnalyzer a;
    a.AdvanceSeconds(1);
    a.Block(Fig0_1(1, 10));
    a.AdvanceSeconds(2);
    a.Block(Fig0_1(1, 10));
    Dab::FicSnapshot s = a.analyzer.Snapshot();
    const Dab::FigRecord* r = s.database.FindRecord(Dab::FigId(0, 1), 1);
    ASSERT_NE(r, nullptr);
    // Time counts in units of 100 ns: 1 s + 2 s gives 30'000'000. A record that kept its first
    // time would show 10'000'000.
    EXPECT_EQ(r->lastSeen, 30'000'000);
    a.Block(Fig0_1(1, 11));
    s = a.analyzer.Snapshot();
    // r points into the snapshot that was just replaced, so the record has to be looked up again.
    EXPECT_EQ(s.database.FindRecord(Dab::FigId(0, 1), 1)->FindValue("StartAddr"), 11);
}

TEST(FicProcessing, ExpiryAfterFourRepetitionTimes)
{
    // FIG 0/1 repeats every 2.5 s, cut to 2 s: gone after more than 8 s.
    for (const auto& [seconds, kept] : {std::pair{8.0, true}, std::pair{8.1, false}}) {
        ClockedAnalyzer a;
        a.AdvanceSeconds(1);
        a.Block(Fig0_1(1));
        a.AdvanceSeconds(seconds);
        EXPECT_EQ(Count(a.analyzer.Snapshot(), 0, 1), kept ? 1u : 0u) << seconds;
    }
}

TEST(FicProcessing, InvalidRecordsKeepTheLatestTwenty)
{
    // FIG 0/1 entries of two bytes (a long or short form needs at least three).
    ClockedAnalyzer b;
    // 0x03 is type 0 with length 3 and 0x01 the header of extension 1. Shifting i by two puts it
    // into the 6-bit sub-channel id, which marks the blocks so that the end of the test can tell
    // which were kept.
    for (int i = 0; i < 21; ++i)
        b.Block({0x03, 0x01, static_cast<std::uint8_t>(i << 2), 0x00});
    const Dab::FicSnapshot s = b.analyzer.Snapshot();
    EXPECT_EQ(s.invalidCount, 21u);
    ASSERT_EQ(s.invalidRecords.size(), 20u);
    // Index 0 was dropped as the oldest, while invalidCount still counts it. rawBytes[0] is the
    // header byte, so the mark sits at index 1: 4 in the oldest record kept and 80 in the latest.
    EXPECT_EQ(s.invalidRecords.front().rawBytes[1], 1 << 2);
    EXPECT_EQ(s.invalidRecords.back().rawBytes[1], 20 << 2);
}

TEST(FicProcessing, LinkageSetsMergeAndDelete)
{
    ClockedAnalyzer a;
    auto fig0_6 = [](int siv, int idListFlag, int la, const std::vector<std::uint32_t>& ids) {
        return Fig(0, Join(Fig0Header(siv, 0, 0, 6), DabGen::Fig0_6Entry(0, idListFlag, la, 0x123, ids)));
    };
    // Returns a copy of the record, because the snapshot that holds it ends with the call.
    auto stored = [&]() -> std::optional<Dab::FigRecord> {
        const Dab::FicSnapshot s = a.analyzer.Snapshot();
        const auto* records = s.database.FindRecords(0, 6);
        if (!records || records->empty())
            return std::nullopt;
        return records->begin()->second;
    };
    a.Block(fig0_6(0, 0, 1, {}));
    EXPECT_FALSE(stored());  // no list for an unknown set
    // The two lists share 0xB001. Merged they give three ids in the order of their first arrival,
    // not four.
    a.Block(fig0_6(0, 1, 0, {0xA001, 0xB001}));
    a.Block(fig0_6(0, 1, 0, {0xB001, 0xC001}));
    auto s = stored();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FindValue("NumIds"), 3);
    EXPECT_EQ(s->FindValue("Sid", 0), 0xA001);
    EXPECT_EQ(s->FindValue("Sid", 1), 0xB001);
    EXPECT_EQ(s->FindValue("Sid", 2), 0xC001);
    // A block without a list acts on the stored set, and the first argument decides how: with 1 it
    // changes La, with 0 the same block deletes the set.
    a.Block(fig0_6(1, 0, 1, {}));
    EXPECT_EQ(stored()->FindValue("La"), 1);
    a.Block(fig0_6(0, 0, 1, {}));
    EXPECT_FALSE(stored());
}

TEST(FicProcessing, Fig0_21Blocks)
{
    const Bytes first = DabGen::Fig0_21Block(0x1001, 0, 1, {14210, 13600});
    const Bytes second = DabGen::Fig0_21Block(0x2002, 8, 0, {10, 20});
    ClockedAnalyzer a;
    a.Block(Fig(0, Cat({{Fig0Header(0, 0, 0, 21)}, first, second})));
    Dab::FicSnapshot s = a.analyzer.Snapshot();
    EXPECT_EQ(Count(s, 0, 21), 2u);
    // The key has the 16-bit id above one lower bit and the R&M value above both. R&M is 0 here,
    // so 0x1001 shifted by one is the whole key.
    const Dab::FigRecord* dab = s.database.FindRecord(Dab::FigId(0, 21), (0x1001 << 1));
    ASSERT_NE(dab, nullptr);
    EXPECT_EQ(dab->FindValue("Freq", 1), 13600);
    EXPECT_EQ(s.invalidCount, 0u);
    // A block claiming more than is left ends the FIG (and the block) after the good one.
    Bytes claimsTooMuch = second;
    // The lower five bits of the second byte are the length of the block. They are set to 31 and
    // the upper three bits are kept, so the length is the one thing wrong with it.
    claimsTooMuch[1] = static_cast<std::uint8_t>((claimsTooMuch[1] & 0xE0) | 0x1F);
    ClockedAnalyzer b;
    const Bytes fig14 = Fig(0, Join(Fig0Header(0, 0, 0, 14), DabGen::Fig0_14Entry(5, 1)));
    b.Block(Cat({Fig(0, Cat({{Fig0Header(0, 0, 0, 21)}, first, claimsTooMuch})), fig14}));
    s = b.analyzer.Snapshot();
    EXPECT_EQ(Count(s, 0, 21), 1u);
    EXPECT_EQ(Count(s, 0, 14), 0u);
}

TEST(FicProcessing, EnsembleChangeEmptiesTheDatabase)
{
    ClockedAnalyzer a;
    auto fig0_0 = [](int eid) { return Fig(0, Join(Fig0Header(0, 0, 0, 0), DabGen::Fig0_0Entry(eid, 0, 0, 1, 2))); };
    a.Block(Cat({fig0_0(0x1002), Fig0_1(1)}));
    EXPECT_EQ(a.analyzer.Snapshot().database.Size(), 2u);
    // This block carries FIG 0/0 alone. The ensemble record has key 0 whatever the id, so a plain
    // update would replace it and leave the FIG 0/1 of the former ensemble behind; a size of 1
    // shows that both were dropped.
    a.Block(fig0_0(0x1001));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    EXPECT_EQ(s.database.Size(), 1u);
    EXPECT_EQ(s.database.GetValue(Dab::FigId(0, 0), 0, "Eid"), 0x1001);
}

TEST(FicProcessing, RecordMissingAValueItsProcessingNeedsIsCountedAsInvalid)
{
    // A definition whose FIG 0/6 lacks IdListFlag and whose C/N template lacks Cn: the records
    // are kept as invalid instead of an error escaping the FIC processing.
    Dab::FicDefinition d;
    // Both templates are valid and fit the two data bytes, so reading the fields works and the
    // failure comes from the step that asks for the absent value.
    d.LoadText("<DabFicDefinition><Definitions/><FigDefinitions>"
               "<Fig type='0' extension='6' kind='SI' tag='t' reptime='1s'><Field mnem='Head' bits='8'/><Field mnem='X' bits='8'/></Fig>"
               "<Fig type='0' extension='2' kind='MCI' tag='u' reptime='1s' cn='true'><Field mnem='Head' bits='8'/><Field mnem='X' bits='8'/></Fig>"
               "</FigDefinitions><Maps/></DabFicDefinition>");
    Dab::Analyzer analyzer(d, [] { return std::int64_t{0}; });
    // Two FIGs of length 2, extension 6 and then extension 2. The second is not reached in this
    // block, which is why it is sent again alone further down and raises the count to 2.
    const Bytes area{0x02, 0x06, 0x01, 0x02, 0x02, 0x07};
    EXPECT_NO_THROW(analyzer.ProcessFicBlock(area.data(), area.size()));
    const Dab::FicSnapshot s = analyzer.Snapshot();
    EXPECT_EQ(s.invalidCount, 1u);  // the first failure ends the block
    EXPECT_EQ(s.database.Size(), 0u);
    const Bytes fig2{0x02, 0x02, 0x07};
    analyzer.ProcessFicBlock(fig2.data(), fig2.size());
    EXPECT_EQ(analyzer.InvalidCount(), 2u);
}

TEST(FicProcessing, UserApplicationsReadXpadFieldsOnlyForSubChannelComponents)
{
    ClockedAnalyzer a;
    const Bytes xpad{0x0C, 0x3C, 0xAB, 0xCD};  // X-PAD type 12, DSCTy 60, then two data bytes
    auto fig0_13 = [](const Bytes& data) { return Fig(0, Join(Fig0Header(0, 0, 0, 13), DabGen::Fig0_13Entry(0x5A01, 1, 2, data))); };
    // Without a FIG 0/8 the application data stays bytes.
    a.Block(fig0_13(xpad));
    Dab::FicSnapshot s = a.analyzer.Snapshot();
    // The service id is moved up by four bits to make room for the component number: 0x5A01 and 1
    // give 0x5A011.
    const std::int64_t key = (std::int64_t{0x5A01} << 4) | 1;
    const Dab::FigRecord* plain = s.database.FindRecord(Dab::FigId(0, 13), key);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->HasField("XpadAppTy"));
    // One header byte, two of service id, one with component number and application count, two
    // with application type and length, and the four data bytes.
    EXPECT_EQ(plain->rawBytes.size(), 1u + 2 + 1 + 2 + 4);
    // With the component in sub-channel 3 (FIG 0/8 short form) the first bytes are X-PAD fields.
    ClockedAnalyzer b;
    // FIG 0/8 has to arrive first, because the choice between plain bytes and X-PAD fields is made
    // while FIG 0/13 is read.
    b.Block(Fig(0, Join(Fig0Header(0, 0, 0, 8), DabGen::Fig0_8ShortEntry(0x5A01, 1, 3))));
    b.Block(fig0_13(xpad));
    s = b.analyzer.Snapshot();
    const Dab::FigRecord* withXpad = s.database.FindRecord(Dab::FigId(0, 13), key);
    ASSERT_NE(withXpad, nullptr);
    EXPECT_EQ(withXpad->FindValue("XpadAppTy"), 12);
    EXPECT_EQ(withXpad->FindValue("DscTy"), 60);
    EXPECT_EQ(s.invalidCount, 0u);
}

TEST(FicProcessing, NestedLoopsOfTheExtendedCountryField)
{
    DabGen::BitWriter w;
    // The first line writes 4 bytes, the second 6 and the third 4. Each sub-field begins with a
    // 2-bit number of services, so the inner loop runs twice and then once, and decoding must use
    // up the 14 bytes exactly.
    w.Put(Fig0Header(0, 0, 0, 9), 8).Put(1, 1).Put(0, 1).Put(2, 6).Put(0xE1, 8).Put(1, 8);
    w.Put(2, 2).Put(4, 6).Put(0xE0, 8).Put(0x1001, 16).Put(0x1002, 16);  // two services
    w.Put(1, 2).Put(8, 6).Put(0xE2, 8).Put(0x2001, 16);                  // one service
    Dab::FigRecord r = DabTest::Record(0, 9, w.bytes());
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigDecoder d(Dab::FigDecoder::Pass::Decoding, db);
    d.Decode(r, nullptr);
    ASSERT_TRUE(d.Ok()) << d.ErrorText();
    EXPECT_EQ(d.ConsumedBytes(), static_cast<std::int64_t>(w.bytes().size()));
    EXPECT_EQ(r.FindValue("Ecc", 1), 0xE2);  // the outer loop keeps its own numbering
    // The inner loop numbers from 0 again in the second sub-field, so 0x2001 replaces the 0x1001
    // stored at index 0 before.
    EXPECT_EQ(r.FindValue("SubFieldSid", 0), 0x2001);
}

TEST(FicProcessing, DeliveryExpiryAndSnapshotsOnThreeThreads)
{
    // The FIC arrives on one thread, the expiry runs on another and snapshots on a third; each
    // takes the FIG lock, so every snapshot is a consistent copy.
    std::atomic<std::int64_t> now{0};
    Dab::Analyzer analyzer(DabTest::Definition(), [&now] { return now.load(); });
    const Bytes area = Cat({Fig(0, Join(Fig0Header(0, 0, 0, 0), DabGen::Fig0_0Entry(0x1001, 0, 0, 0, 1))), Fig0_1(1), Fig0_1(2)});
    std::atomic<bool> done{false};
    // The delivery begins once a snapshot is under way: on a fast machine the 400 blocks would
    // otherwise all be in before the first snapshot.
    std::atomic<bool> snapshotting{false};
    std::thread delivery([&] {
        while (!snapshotting)
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i)
            analyzer.ProcessFicBlock(area.data(), area.size());
        // Set after the last block, this ends the loops of the other two threads.
        done = true;
    });
    std::thread expiry([&] {
        while (!done) {
            // 240'000 units are 24 ms. The 8 s a FIG 0/1 record may stay without a repeat
            // therefore pass in about 334 rounds, so records can expire between blocks if this
            // thread runs ahead.
            now += 240'000;
            analyzer.PurgeFigDatabase();
        }
    });
    std::size_t snapshots = 0;
    while (!done) {
        // Set before the snapshot is taken. The delivery waits for it and done comes after the
        // delivery, so at least one snapshot is counted.
        snapshotting = true;
        const Dab::FicSnapshot s = analyzer.Snapshot();
        const auto* records = s.database.FindRecords(0, 1);
        if (records) {
            // Fewer than two is allowed: a snapshot may come before the first block or just after
            // a purge.
            EXPECT_LE(records->size(), 2u);
        }
        ++snapshots;
    }
    // Both threads have ended before the last block goes in, so no purge can follow it and the
    // size of 3 is certain: one FIG 0/0 and two FIG 0/1 records.
    delivery.join();
    expiry.join();
    EXPECT_GT(snapshots, 0u);
    // The expiry thread may have run once more after the last block and emptied the database;
    // one more block fills it again whole.
    analyzer.ProcessFicBlock(area.data(), area.size());
    EXPECT_EQ(analyzer.Snapshot().database.Size(), 3u);
}

}  // namespace FicProcessingTestLocal
