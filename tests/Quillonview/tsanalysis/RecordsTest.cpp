// Pid, PidDatabase, Service, TsInfoDatabase, CaInfoDatabase and the DatabaseCore under them.
#include "Quillonview/tsanalysis/CaInfoDatabase.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace RecordsTestLocal {

namespace {

// Exercises the records the analyser fills and the keyed containers that hold them: what a fresh,
// reset or copied record looks like, how entries are ordered and found, and when a change is
// flagged. Containers hand out iterators that are asked with IsValid instead of being compared
// with an end. Many tests clear the changed flag first, so that a later true can only come from
// the step under test. CountedDetail counts its living instances in an int owned by the test,
// which must outlive them all; the copy test uses it to follow ownership.
class CountedDetail final : public EsInfo {
public:
    explicit CountedDetail(int& live) : m_live(live) { ++m_live; }
    // Has to count as well: a generated copy constructor would leave the count alone while the
    // destructor still lowered it. Clone comes through here.
    CountedDetail(const CountedDetail& other) : EsInfo(other), m_live(other.m_live) { ++m_live; }
    ~CountedDetail() override { --m_live; }
    std::unique_ptr<EsInfo> Clone() const override { return std::make_unique<CountedDetail>(*this); }
    void DropExpiredEntries() override {}

private:
    int& m_live;
};

} // namespace

TEST(PidRecords, FreshDatabaseRecordsCarryTheirPid)
{
    auto db = std::make_unique<PidDatabase>();
    (*db)[0x42].kind = 3;
    (*db)[0x42].changed = false;
    (*db)[0x42].present = true;
    db->Item(0x42).timeout = 30;
    db->Reset();
    // PIDs 0 and 0x1FFF are the ends of the range and were not written, 0x42 was; after the reset
    // the three must differ in their number only.
    for (std::uint32_t pid : {0u, 0x42u, 0x1FFFu}) {
        const Pid& r = (*db)[pid];
        EXPECT_EQ(r.pid, pid);
        EXPECT_EQ(r.kind, 0u);
        EXPECT_EQ(r.streamId, -1);
        EXPECT_EQ(r.caSystemId, -1);
        EXPECT_EQ(r.t2Bandwidth, -1);
        EXPECT_TRUE(r.changed);
        EXPECT_FALSE(r.present);
        EXPECT_EQ(db->Item(pid).timeout, -1);
        EXPECT_FALSE(db->Item(pid).timedOut);
    }
}

// A reset rebuilds only the records handed out for writing since the last one; every record must
// come out of it fresh all the same, over several resets and whichever way it was written.
TEST(PidRecords, EveryResetLeavesEveryRecordFresh)
{
    auto db = std::make_unique<PidDatabase>();
    // Reading through a const reference selects the const access, which does not count as handing
    // a record out for writing. Checks made through db itself would mark the records and change
    // what the next reset does.
    const PidDatabase& read = *db;
    const auto fresh = [&read](std::uint32_t pid) {
        const Pid& r = read[pid];
        return r.pid == pid && r.kind == 0 && !r.present && r.changed && r.ccErrors == 0 && r.tableIds.empty() &&
               !r.audioValid && r.audio == AudioEsInfo() && read.Item(pid).timeout == -1 &&
               !read.Item(pid).timedOut;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The rounds write 0x100, 0x101 and 0x102 in turn, yet all three are checked each time, so
        // a value from an earlier round must not come back either.
        const std::uint32_t pid = 0x100u + static_cast<std::uint32_t>(round);
        Pid& kept = (*db)[pid];
        kept.kind = 5;
        kept.tableIds.push_back(2);
        kept.audioValid = true;
        kept.audio.sampleRate = 44100;
        // This record is written twice: here through Item(), and below under index 0x3FFF, whose
        // low 13 bits are again 0x1FFF.
        db->Item(0x1FFF).timedOut = true;
        db->Item(7).pid.changed = false;
        (*db)[0x1FFF + 8192].ccErrors = 9;  // the PID's 13 bits
        (void)read[0x200].kind;             // read only
        db->Reset();
        for (std::uint32_t p : {0u, 7u, 0x100u, 0x101u, 0x102u, 0x200u, 0x1FFFu})
            EXPECT_TRUE(fresh(p)) << p;
    }
}

TEST(PidRecords, DefaultRecordHasNoPidAndResetKeepsIt)
{
    // The default number lies outside the 13-bit range, so an unassigned record cannot pass for
    // PID 0.
    Pid free;
    EXPECT_EQ(free.pid, 0xFFFFFFFFu);
    Pid numbered(0x100);
    numbered.bitRate = 5;
    numbered.tableIds = {0x42, 0x46};
    numbered.changed = false;
    // Clears the values and the list but keeps the number, and raises the changed flag again.
    numbered.Reset();
    EXPECT_EQ(numbered.pid, 0x100u);
    EXPECT_EQ(numbered.bitRate, 0u);
    EXPECT_TRUE(numbered.tableIds.empty());
    EXPECT_TRUE(numbered.changed);
}

TEST(PidRecords, CopiesOwnTheirDetail)
{
    int live = 0;
    // Declared outside the block so that it outlives its source and shows whether the detail is
    // really its own.
    auto copy = std::make_unique<Pid>();
    {
        Pid source(0x100);
        source.esDetail = std::make_unique<CountedDetail>(live);
        source.videoValid = true;
        source.video.flags = VideoEsInfo::kSize;
        source.video.width = 1280;
        *copy = source;
        // One detail belongs to the source and one to the copy; a shared detail would leave the
        // count at 1.
        EXPECT_EQ(live, 2);
        EXPECT_NE(copy->esDetail.get(), source.esDetail.get());
    }
    // The source took its own detail with it, and the copy's is still alive.
    EXPECT_EQ(live, 1);
    EXPECT_EQ(copy->pid, 0x100u);
    EXPECT_EQ(copy->video.width, 1280);
    // Assigning a record without a detail must release the one held before, which brings the count
    // from 1 to 0.
    Pid none;
    *copy = none;
    EXPECT_EQ(copy->esDetail, nullptr);
    EXPECT_EQ(live, 0);
}

TEST(Services, ComponentsStayInPidOrder)
{
    Service service(7);
    // Added out of order on purpose: the list has to sort by PID and not by arrival.
    for (std::int32_t pid : {300, 100, 200}) {
        ServiceComponent c;
        c.pid = pid;
        c.streamType = 0x02;
        service.AddOrUpdateComponent(c);
    }
    ServiceComponent replacement;
    replacement.pid = 200;
    replacement.streamType = 0x1B;
    replacement.caSystems.emplace_back(0x0500, 0x1234, false);
    // PID 200 is already listed, so its component is replaced as a whole: the count stays 3, the
    // type turns from 0x02 to 0x1B and the CA entry arrives with it.
    service.AddOrUpdateComponent(replacement);
    ASSERT_EQ(service.components.size(), 3u);
    EXPECT_EQ(service.components[0].pid, 100);
    EXPECT_EQ(service.components[1].pid, 200);
    EXPECT_EQ(service.components[2].pid, 300);
    EXPECT_EQ(service.components[1].streamType, 0x1Bu);
    ASSERT_EQ(service.components[1].caSystems.size(), 1u);
    EXPECT_EQ(service.components[1].caSystems[0].caPid, 0x1234);
}

TEST(Services, CopiesAreMarkedChangedAndResetKeepsTheProgram)
{
    Service a(12);
    a.name = u"Arte";
    a.pcrPid = 0x101;
    a.changed = false;
    Service b;
    // Both flags are false before the assignment, so a plain memberwise copy would leave false
    // here; the assignment itself must set it.
    b.changed = false;
    b = a;
    EXPECT_TRUE(b.changed);
    EXPECT_EQ(b.programNumber, 12);
    EXPECT_EQ(b.name, u"Arte");
    b.Reset();
    EXPECT_EQ(b.programNumber, 12);
    EXPECT_EQ(b.pcrPid, -1);
    EXPECT_TRUE(b.name.empty());
    Service fresh;
    EXPECT_EQ(fresh.programNumber, -1);
    EXPECT_TRUE(fresh.changed);
}

TEST(Services, OnePartAtscChannelNumbers)
{
    struct Case {
        std::int32_t major;
        std::int32_t minor;
        std::int32_t onePart;
    };
    // 1010 lies 2 above 1008, which gives 2 * 1024 + 5 = 2053. 1008 with minor 0 gives 0, a valid
    // number, so -1 is what stands for none, as for major 7 or unset channels.
    for (const Case c : {Case{1010, 5, 2053}, Case{1008, 0, 0}, Case{7, 1, -1}, Case{-1, -1, -1}}) {
        Service s(1);
        s.majorChannel = c.major;
        s.minorChannel = c.minor;
        EXPECT_EQ(s.GetOnePartChannelNumber(), c.onePart) << c.major;
    }
}

TEST(TsInfo, FindsServicesByProgramAndPid)
{
    TsInfoDatabase db;
    // Inserting keeps the whole key, so the program number is 0x10001. Cut to 16 bits the key is
    // 1, and no such service exists.
    auto it = db.FindOrInsertService(0x10001);
    ASSERT_TRUE(it.IsValid());
    EXPECT_EQ(it->programNumber, 0x10001);
    // The key of FindService is taken as 16 bits.
    EXPECT_FALSE(db.FindService(0x10001).IsValid());
    db.FindOrInsertService(3)->pcrPid = 0x200;
    ServiceComponent c;
    c.pid = 0x300;
    // Service 5 gets the shared PID before service 4 does, but the search goes by key order and
    // must return 4.
    db.FindOrInsertService(5)->AddOrUpdateComponent(c);
    db.FindOrInsertService(4)->AddOrUpdateComponent(c);
    // Service 3 has no components; it is found through its PCR PID alone.
    EXPECT_EQ(db.FindServiceWithPid(0x200).Key(), 3);
    EXPECT_EQ(db.FindServiceWithPid(0x300).Key(), 4);
    EXPECT_FALSE(db.FindServiceWithPid(0x400).IsValid());
    EXPECT_EQ(db.FindOrInsertService(3)->pcrPid, 0x200);
    // The services are 3, 4, 5 and 0x10001: asking for 3 again returned the existing one.
    EXPECT_EQ(db.Size(), 4u);
    EXPECT_TRUE(db.FindService(3).IsValid());
}

TEST(TsInfo, TmccIsStoredOnlyWhenTheTransmissionChanges)
{
    TsInfoDatabase db;
    IsdbTmccInfo info;
    info.iipPid = 0x1FF0;
    info.currentMode = 3;
    info.alertFlag = 0;
    db.UpdateIsdbTmcc(true, info);
    EXPECT_FALSE(db.tmccValid) << "not without the trailer lock";
    db.trailerLocked = true;
    db.changed = false;
    db.UpdateIsdbTmcc(true, info);
    EXPECT_TRUE(db.tmccValid);
    EXPECT_TRUE(db.changed);
    db.changed = false;
    // A different alert flag alone does not count as a change: nothing is stored, so the database
    // still holds 0.
    info.alertFlag = 1;
    db.UpdateIsdbTmcc(true, info);
    EXPECT_FALSE(db.changed);
    EXPECT_EQ(db.tmcc.alertFlag, 0);
    // A segment count does belong to the transmission, so this update is stored and flagged.
    info.layers[1].segments = 12;
    db.UpdateIsdbTmcc(true, info);
    EXPECT_TRUE(db.changed);
    EXPECT_EQ(db.tmcc.layers[1].segments, 12);
    db.changed = false;
    // Invalid information withdraws what was stored, and that too is flagged as a change.
    db.UpdateIsdbTmcc(false, info);
    EXPECT_FALSE(db.tmccValid);
    EXPECT_TRUE(db.changed);
}

TEST(TsInfo, ClearForgetsTheStream)
{
    TsInfoDatabase db;
    db.FindOrInsertService(1);
    db.transportStreamId = 4006;
    db.trailerLocked = true;
    db.tmccValid = true;
    db.changed = false;
    db.Clear();
    EXPECT_TRUE(db.Empty());
    EXPECT_EQ(db.transportStreamId, -1);
    EXPECT_FALSE(db.trailerLocked);
    EXPECT_FALSE(db.tmccValid);
    EXPECT_TRUE(db.changed);
}

TEST(CaInfo, EntriesOfOneCaPidLieTogetherCatFirst)
{
    CaInfoDatabase db;
    // Inserted out of order; the walk must sort by CA PID, then program, then elementary PID. A
    // CAT entry has program -1 and so comes before the programs from 1 upwards.
    db.FindOrInsert(0x500, 2, 0x101)->caSystemId = 0x0100;
    db.FindOrInsert(0x500, 1, -1);
    auto emm = db.FindOrInsert(0x500, -1, -1);
    emm->fromCat = true;
    db.FindOrInsert(0x400, 9, 0x200);
    // Two programs announcing the same ECM PID are two entries.
    EXPECT_EQ(db.Size(), 4u);
    std::vector<CaPidKey> order;
    for (auto it = db.Begin(); it.IsValid(); ++it) {
        order.push_back(it.Key());
    }
    const std::vector<CaPidKey> expected = {
        {0x400, 9, 0x200}, {0x500, -1, -1}, {0x500, 1, -1}, {0x500, 2, 0x101}};
    EXPECT_EQ(order, expected);
    auto again = db.FindOrInsert(0x500, 2, 0x101);
    EXPECT_EQ(again->caSystemId, 0x0100);
    EXPECT_EQ(db.Size(), 4u);
}

TEST(CaInfo, KeysThatWouldShareOnePackedIntegerStayApart)
{
    // Packed as ((pid << 16) + program) << 16 + es, these pairs give the same number.
    CaInfoDatabase db;
    // (0x100 << 16) + 65535 and (0x101 << 16) - 1 are both 0x100FFFF.
    db.FindOrInsert(0x100, 65535, 0x20)->caSystemId = 1;
    db.FindOrInsert(0x101, -1, 0x20)->caSystemId = 2;
    // Here the borrow comes from the elementary PID: 5 * 65536 - 1 and 4 * 65536 + 65535 are both
    // 327679.
    db.FindOrInsert(0x200, 5, -1)->caSystemId = 3;
    db.FindOrInsert(0x200, 4, 65535)->caSystemId = 4;
    EXPECT_EQ(db.Size(), 4u);
    EXPECT_EQ(db.Find(CaPidKey{0x100, 65535, 0x20})->caSystemId, 1);
    EXPECT_EQ(db.Find(CaPidKey{0x101, -1, 0x20})->caSystemId, 2);
    EXPECT_EQ(db.Find(CaPidKey{0x200, 5, -1})->caSystemId, 3);
    EXPECT_EQ(db.Find(CaPidKey{0x200, 4, 65535})->caSystemId, 4);
}

TEST(DatabaseCore, InsertFindEraseAndIterate)
{
    DatabaseCore<int, int> db;
    EXPECT_TRUE(db.Insert(2, 20).IsValid());
    EXPECT_TRUE(db.Insert(1, 10).IsValid());
    EXPECT_TRUE(db.Insert(3, 30).IsValid());
    // Insert does not overwrite: a key already present gives an invalid iterator with key -1, and
    // the old value 20 stays.
    auto dup = db.Insert(2, 99);
    EXPECT_FALSE(dup.IsValid());
    EXPECT_EQ(dup.Key(), -1);
    EXPECT_EQ(*db.Find(2), 20);

    // Erasing while iterating continues from the returned position.
    std::vector<int> kept;
    for (auto it = db.Begin(); it.IsValid();) {
        if (it.Key() == 2) {
            // Erase already returns the element after the erased one; stepping on here as well
            // would skip key 3.
            it = db.Erase(it);
        } else {
            kept.push_back(*it);
            it++;
        }
    }
    EXPECT_EQ(kept, (std::vector<int>{10, 30}));
    EXPECT_FALSE(db.EraseKey(7).IsValid());
    // Key 2 has gone, so the element following 1 is now 3.
    auto after = db.EraseKey(1);
    ASSERT_TRUE(after.IsValid());
    EXPECT_EQ(after.Key(), 3);
    // An iterator tied to no database must be harmless: no value, and erasing through it removes
    // nothing, so key 3 remains.
    DatabaseCoreIt<int, int> unbound;
    EXPECT_FALSE(unbound.IsValid());
    EXPECT_EQ(unbound.Value(), nullptr);
    EXPECT_FALSE(db.Erase(unbound).IsValid());
    EXPECT_EQ(db.Size(), 1u);
}

}  // namespace RecordsTestLocal
