// TsAnalyser's timed work with tables: the PID classification, PID time-outs, stalls, and the
// snapshot into the document's copies.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/AnalysisDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace PeriodicAndSnapshotTestLocal {

using namespace TsTest;

namespace {

// A stream with a PAT, the PMT of program 1 (video 0x101 carrying the PCR, audio 0x102 with an
// ECM PID 0x120) and one packet of each elementary stream and of an unreferenced PID 0x1234.
std::vector<std::uint8_t> SmallStream(int pcrPid = 0x101)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t cc0 = 0;
    std::uint8_t cc1 = 0;
    for (const auto& p : Packetize(0, MakePat(3, {{1, 0x100}}), cc0)) {
        Append(stream, p);
    }
    for (const auto& p : Packetize(0x100, MakePmt(1, pcrPid, {{0x1B, 0x101, {}}, {0x03, 0x102, CaDescriptor(0x0B00, 0x120)}}), cc1)) {
        Append(stream, p);
    }
    for (std::uint16_t pid : {0x101, 0x102, 0x120, 0x1234}) {
        PacketFields f;
        f.pid = pid;
        Append(stream, MakePacket(f));
    }
    return stream;
}

struct Feeder {
    explicit Feeder(TableRig& r) : rig(r) {}
    void Feed(const std::vector<std::uint8_t>& bytes)
    {
        rig.analyser->ProcessBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    void Pass()
    {
        TableRig::tick += 250;
        rig.analyser->OnTimer();
    }
    TableRig& rig;
};

class FakeDocument final : public IAnalysisDocument {
public:
    std::mutex* GetDocumentMutex() override { return &mutex; }
    PidDatabase* GetPidCopy() override { return &pids; }
    TsInfoDatabase* GetServiceCopy() override { return &services; }
    RawTableDatabase* GetRawTableCopy() override { return &tables; }

    std::mutex mutex;
    PidDatabase pids;
    TsInfoDatabase services;
    RawTableDatabase tables;
};

} // namespace

TEST(PidClassification, KindsFromTablesComponentsClockAndCa)
{
    TableRig::tick = 0;
    TableRig::wall = 1000;
    TableRig rig;
    Feeder feeder(rig);
    // Twice, so that the ECM and the unreferenced PID are seen in a period after the tables.
    feeder.Feed(Concat({SmallStream(0x150), NullPackets(20)}));
    feeder.Pass();
    feeder.Feed(SmallStream(0x150));
    feeder.Pass();
    PidDatabase& pids = rig.analyser->GetPidDatabase();
    EXPECT_EQ(pids[0].kind, Pid::kKindTables);
    EXPECT_EQ(pids[0].tableIds, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(pids[0x100].tableMask, 0x4u);
    EXPECT_EQ(rig.analyser->GetPidDatabase().Item(0x100).timeout, 120);
    EXPECT_EQ(pids[0x101].kind, Pid::kKindElementaryStream);
    EXPECT_EQ(pids[0x101].streamType, 0x1Bu);
    // A PCR PID that carries no component.
    EXPECT_EQ(pids[0x150].kind, Pid::kKindElementaryStream);
    EXPECT_EQ(pids[0x150].streamType, Pid::kPcrMarker);
    EXPECT_EQ(pids[0x120].kind, Pid::kKindCa);
    EXPECT_EQ(pids[0x120].caKind, 1u);
    EXPECT_EQ(pids[0x120].caSystemId, 0x0B00);
    EXPECT_EQ(pids[0x1234].kind, 0u);
}

TEST(PidClassification, PcrOnAComponentIsMergedAndNcrMarked)
{
    TableRig::tick = 0;
    TableRig rig;
    rig.FeedSections(0, MakePat(3, {{1, 0x100}}));
    rig.FeedSections(0x100, MakePmt(1, 0x101, {{0x1B, 0x101, {}}}));
    rig.analyser->ClassifyPids();
    EXPECT_EQ(rig.analyser->GetPidDatabase()[0x101].streamType, 0x1Bu | Pid::kPcrMarker);

    TableRig rcs(2);
    rcs.FeedSections(0, MakePat(3, {{1, 0x100}}));
    rcs.FeedSections(0x100, MakePmt(1, 0x160, {{0x1B, 0x101, Descriptor(0xA7, {0x00})}}));
    rcs.analyser->ClassifyPids();
    EXPECT_EQ(rcs.analyser->GetPidDatabase()[0x160].streamType, Pid::kNcrMarker);
    EXPECT_TRUE(rcs.Tables().IsFollowed(0x160));
}

TEST(PidTimeouts, FirstSeenUnreferencedAndTableCarrying)
{
    TableRig::tick = 0;
    TableRig::wall = 1000;
    TableRig rig;
    rig.checker.unreferenced = true;
    Feeder feeder(rig);
    feeder.Feed(SmallStream());
    feeder.Pass();
    PidDatabase& pids = rig.analyser->GetPidDatabase();
    // Unreferenced: 30 s when first seen, then 5 s once the checker says so.
    EXPECT_EQ(pids.Item(0x1234).timeout, 5);
    EXPECT_EQ(pids.Item(0x101).timeout, 30);
    EXPECT_EQ(pids.Item(0).timeout, 120);

    // 6 s of wall time without packets.
    TableRig::wall += 6;
    TableRig::tick += 1000;
    rig.analyser->OnTimer();
    EXPECT_FALSE(pids[0x1234].present);
    EXPECT_EQ(pids.Item(0x1234).timeout, -1);
    EXPECT_TRUE(pids[0x101].present);

    // Past 120 s: a table PID stays listed, not present, with its kind.
    TableRig::wall += 200;
    TableRig::tick += 1000;
    rig.analyser->OnTimer();
    EXPECT_FALSE(pids[0].present);
    EXPECT_EQ(pids[0].kind, Pid::kKindTables);
    EXPECT_TRUE(pids.Item(0).timedOut);
}

TEST(TimedWork, AStalledInputMovesStreamTimeAndDropsSync)
{
    TableRig::tick = 0;
    TableRig rig;
    Feeder feeder(rig);
    feeder.Feed(NullPackets(30));
    ASSERT_TRUE(rig.analyser->IsInSync());
    const TsRefTime before = rig.analyser->GetCurrentTime();
    rig.checker.syncStates.clear();
    TableRig::tick += 2000;
    rig.analyser->OnTimer();
    EXPECT_TRUE(rig.analyser->IsInSync());
    TableRig::tick += 500;
    rig.analyser->OnTimer();
    EXPECT_FALSE(rig.analyser->IsInSync());
    EXPECT_EQ(rig.analyser->GetCurrentTime() - before, 2'500'000'000);
    EXPECT_EQ(rig.checker.syncStates, (std::vector<bool>{false, false}));
}

TEST(Snapshot, CopiesUnderTheDocumentMutexAndClearsTheFlags)
{
    TableRig::tick = 0;
    TableRig rig;
    Feeder feeder(rig);
    feeder.Feed(SmallStream());
    feeder.Pass();
    rig.FeedSections(0x11, MakeSdt(0x42, 3, {{1, 1, "Prov", "One"}}));
    FakeDocument document;

    // While the document holds its mutex, the snapshot waits.
    std::atomic<bool> done{false};
    TsRefTime streamTime;
    std::unique_lock<std::mutex> held(document.mutex);
    std::thread processing([&] {
        rig.analyser->TakeSnapshot(document, &streamTime);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    EXPECT_EQ(document.services.Size(), 0u);
    held.unlock();
    processing.join();
    ASSERT_TRUE(done);

    EXPECT_EQ(streamTime, rig.analyser->GetCurrentTime());
    ASSERT_EQ(document.services.Size(), 1u);
    EXPECT_EQ(document.services.FindService(1)->name, u"One");
    EXPECT_EQ(document.services.transportStreamId, 3);
    EXPECT_TRUE(document.tables.Find(RawTableKey(0x100, 0x02, 1)).IsValid());
    EXPECT_TRUE(document.pids[0x101].present);
    EXPECT_TRUE(document.pids[0x101].changed);
    // The sources' flags are cleared.
    EXPECT_FALSE(rig.Services().changed);
    EXPECT_FALSE(rig.Services().FindService(1)->changed);
    EXPECT_FALSE(rig.Stored().changed);
    EXPECT_FALSE(rig.Find(0x100, 0x02, 1)->contentChanged);
    EXPECT_FALSE(rig.analyser->GetPidDatabase()[0x101].changed);

    // Nothing changed: nothing is copied; a removed program disappears from the copy. A caller
    // that already holds the mutex passes none.
    document.services.FindService(1)->name = u"kept";
    AnalysisDocumentCopies copies(nullptr, &document.pids, &document.services, &document.tables);
    {
        std::lock_guard<std::mutex> lock(document.mutex);
        rig.analyser->TakeSnapshot(copies);
    }
    EXPECT_EQ(document.services.FindService(1)->name, u"kept");
    rig.FeedSections(0, MakePat(3, {{2, 0x200}}, 1));
    rig.analyser->TakeSnapshot(document);
    EXPECT_FALSE(document.services.FindService(1).IsValid());
    EXPECT_TRUE(document.services.FindService(2).IsValid());
    EXPECT_FALSE(document.tables.Find(RawTableKey(0x100, 0x02, 1)).IsValid());

    // A rate change alone carries only the rate.
    auto pat = rig.Stored().Find(RawTableKey(0, 0, 0));
    pat->repetitionRate = 9.5;
    pat->rateChanged = true;
    rig.Stored().changed = true;
    document.tables.Find(RawTableKey(0, 0, 0))->rateChanged = false;
    rig.analyser->TakeSnapshot(document);
    EXPECT_EQ(document.tables.Find(RawTableKey(0, 0, 0))->repetitionRate, 9.5);
    EXPECT_TRUE(document.tables.Find(RawTableKey(0, 0, 0))->rateChanged);
}

// The timed passes visit the PIDs in use: a PID known only from a table, with no packet of its
// own, is still classified, and falls back to unreferenced when the table drops it.
TEST(PidClassification, AReferenceWithoutPacketsComesAndGoesWithTheTable)
{
    TableRig::tick = 0;
    TableRig rig;
    rig.FeedSections(0, MakePat(3, {{1, 0x100}}));
    rig.FeedSections(0x100, MakePmt(1, 0x1FFF, {{0x1B, 0x101, {}}}, 0));
    rig.analyser->ClassifyPids();
    PidDatabase& pids = rig.analyser->GetPidDatabase();
    EXPECT_EQ(pids[0x101].kind, Pid::kKindElementaryStream);

    rig.FeedSections(0x100, MakePmt(1, 0x1FFF, {{0x03, 0x1FF0, {}}}, 1));
    rig.analyser->UpdatePids();
    EXPECT_EQ(pids[0x101].kind, 0u);
    EXPECT_EQ(pids[0x101].streamType, 0u);
    EXPECT_EQ(pids[0x1FF0].kind, Pid::kKindElementaryStream);
    EXPECT_EQ(pids[0x1FF0].streamType, 0x03u);
}

}  // namespace PeriodicAndSnapshotTestLocal
