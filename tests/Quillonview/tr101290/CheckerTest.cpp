// The compliance checker on synthetic event feeds with stream time under the test's control.

#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Tr290TestSupport.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CheckerTestLocal {

using namespace Tr101290;
using namespace Tr290Test;

namespace {

// Nanoseconds in a millisecond: TsRefTime holds nanoseconds, so Ms(1500) is 1,500,000,000.
constexpr std::int64_t kMs = 1'000'000;

TsRefTime Ms(std::int64_t ms)
{
    return TsRefTime(ms * kMs);
}

// Built-in profiles load with the scratch folder empty; a test's own XML is written there first so
// that the loader can find it by profile name. The profile is returned by value, so it outlives
// the folder. Any loader message fails the test here, which keeps a typing error in the XML from
// showing up later as a wrong count.
CProfile LoadProfile(const std::u16string& name, const std::string& extraFile = "")
{
    ScratchFolder folder;
    if (!extraFile.empty())
        folder.Write("p.xml", extraFile);
    CProfileLoader loader;
    loader.SetProfileFolders({folder.Path()});
    std::vector<std::u16string> errors;
    loader.SetErrorSink([&](std::u16string_view t) { errors.emplace_back(t); });
    CProfile profile;
    EXPECT_TRUE(loader.LoadProfile(name, profile));
    EXPECT_TRUE(errors.empty());
    return profile;
}

// A checker under a profile, with a bound database, synchronised from stream time 0.
struct Fixture {
    // The order matters: the profile gives the limits, Reset binds the database and sets the start
    // time, and only the sync report switches the other checks on. Without the last call the feeds
    // of most tests would be dropped silently.
    explicit Fixture(const CProfile& profile)
    {
        checker.SetProfile(profile);
        checker.Reset(TsRefTime(0), &db);
        checker.OnSyncState(TsRefTime(0), true);
    }
    explicit Fixture(const std::u16string& name = u"Default_DVB_Profile") : Fixture(LoadProfile(name)) {}

    // Timer passes every 100 ms of stream time up to `to` (inclusive).
    void RunTimer(std::int64_t fromMs, std::int64_t toMs)
    {
        // RunTimer(1150, 1450) makes passes at 1150, 1250, 1350 and 1450. The start fixes the
        // phase, which decides the first pass that can see an expired limit.
        for (std::int64_t t = fromMs; t <= toMs; t += 100)
            checker.OnTimer(Ms(t));
    }
    std::uint64_t Count(int n) const { return db.GetCount(n); }
    std::u16string Message(int n) const { return db.GetEntry(n).lastMessage; }

    // Members are built in this order and destroyed in reverse, so the clock and the database
    // exist before the checker that points to them and are still there when it goes.
    Platform::ManualClock clock;
    CTr101290Database db;
    CCompliancyChecker checker{&clock};
};

// Fields left at -1 are unspecified. A section number of -1 gives the same key as the expectation
// entry of a PMT PID, which the repetition tests look up directly.
SectTableKey Section(int pid, int tableId, int sectionNumber = 0)
{
    return SectTableKey(pid, tableId, -1, -1, -1, sectionNumber, -1);
}

// ---- construction and sync ---------------------------------------------------------------------

TEST(CheckerSync, NewCheckerReportsNothingUntilAProfileIsApplied)
{
    CTr101290Database db;
    CCompliancyChecker checker;
    checker.Reset(TsRefTime(0), &db);
    checker.OnSyncState(TsRefTime(0), true);
    checker.OnContinuityError(100, 1, 3);
    checker.OnSyncState(Ms(10), false);
    checker.OnPcr(100, false, -5, 99999, 900 * kMs);
    for (int n = 0; n < kIndicatorCount; ++n)
        EXPECT_EQ(db.GetCount(n), 0u) << n;
}

TEST(CheckerSync, LossOnceThenNotSynchronisedEvery20Seconds)
{
    Fixture f;
    f.checker.OnSyncState(Ms(1000), false);
    EXPECT_EQ(f.Count(kTsSyncLoss), 1u);
    EXPECT_EQ(f.Message(kTsSyncLoss), u"Loss of synchronisation");
    f.checker.OnSyncState(Ms(1500), false);  // still lost: no new loss
    EXPECT_EQ(f.Count(kTsSyncLoss), 1u);
    // The loss at 1000 ms starts the 20 s period: the pass at 20900 is 19.9 s later and silent,
    // the one at 21000 is exactly 20 s later and reports. The passes up to 61000 then add the
    // reports at 41000 and 61000, which makes four with the loss itself.
    f.RunTimer(1100, 20900);
    EXPECT_EQ(f.Count(kTsSyncLoss), 1u);
    f.RunTimer(21000, 21000);
    EXPECT_EQ(f.Count(kTsSyncLoss), 2u);
    EXPECT_EQ(f.Message(kTsSyncLoss), u"Not synchronised");
    f.RunTimer(21100, 61000);
    EXPECT_EQ(f.Count(kTsSyncLoss), 4u);
    // While not synchronised the other checks are silent.
    EXPECT_FALSE(f.checker.IsEnabled());
    f.checker.OnContinuityError(100, 1, 3);
    EXPECT_EQ(f.Count(kCcError), 0u);
}

TEST(CheckerSync, DisabledSyncLossReportsNothing)
{
    CProfile profile = LoadProfile(u"Default_DVB_Profile");
    // The flag is changed on a copy of the profile before the checker gets it. The passes up to
    // 45000 cover two 20 s periods, so both the loss and its repeated message are shown to be
    // silenced.
    profile.m_priority1.m_tsSyncLoss.m_enabled = false;
    Fixture f(profile);
    f.checker.OnSyncState(Ms(1000), false);
    f.RunTimer(1100, 45000);
    EXPECT_EQ(f.Count(kTsSyncLoss), 0u);
}

// ---- continuity, PID time-outs, unreferenced PIDs ----------------------------------------------

TEST(CheckerPackets, ContinuityErrorTextAndNullPidFilter)
{
    Fixture f;
    f.checker.OnContinuityError(100, 4, 6);
    // PID 8191 (0x1FFF) carries null packets, whose continuity counter has no defined value, so a
    // jump there must not count.
    f.checker.OnContinuityError(8191, 4, 6);
    EXPECT_EQ(f.Count(kCcError), 1u);
    EXPECT_EQ(f.Message(kCcError), u"Incorrect continuity-count on PID 100 (expected: 4, found: 6)");
}

TEST(CheckerPackets, PidTimeoutAfterFiveSecondsThenAtMostEveryFive)
{
    Fixture f;
    // The limit is 5000 ms plus 10 ms of tolerance: 5009 is in time and 5011 is late. The text
    // names the configured 5.00s without the tolerance.
    EXPECT_FALSE(f.checker.CheckPidTimeout(Ms(5009), 256, 3, TsRefTime(0)));
    EXPECT_FALSE(f.checker.CheckPidTimeout(Ms(9000), 256, -1, TsRefTime(0)));  // not an elementary stream
    EXPECT_TRUE(f.checker.CheckPidTimeout(Ms(5011), 256, 3, TsRefTime(0)));
    EXPECT_EQ(f.Message(kPidError), u"PID 256 was not detected for more than 5.00s");
    // After a report the spacing runs from the report, not from the last packet: 9000 is 3989 ms
    // after the one at 5011, while 10012 is 5001 ms after it. The 10 ms tolerance is not added a
    // second time.
    EXPECT_FALSE(f.checker.CheckPidTimeout(Ms(9000), 256, 3, TsRefTime(0)));
    EXPECT_TRUE(f.checker.CheckPidTimeout(Ms(10012), 256, 3, TsRefTime(0)));
    EXPECT_EQ(f.Count(kPidError), 2u);
}

TEST(CheckerPackets, StreamTypeTimeOutReplacesTheIndicatorsOwn)
{
    // Only stream type 27 gets the short limit. At 1011 ms it is past 1000 + 10, while type 2 on
    // the other PID keeps the 5000 ms inherited from the base profile.
    const std::string file = Config(Profile("S", "<PID_error><StreamTypeTimeOut stream_type=\"27\" time_out_ms=\"1000\"/></PID_error>", "",
                                            "", "Default_DVB_Profile"));
    Fixture f(LoadProfile(u"S", file));
    EXPECT_TRUE(f.checker.CheckPidTimeout(Ms(1011), 300, 27, TsRefTime(0)));
    EXPECT_EQ(f.Message(kPidError), u"PID 300 was not detected for more than 1.00s");
    EXPECT_FALSE(f.checker.CheckPidTimeout(Ms(1011), 301, 2, TsRefTime(0)));
}

TEST(CheckerPackets, NoPacketWithinTheQuietTimeIsLateWhateverItsStreamType)
{
    // The quiet time is the shortest time-out of any stream type with its tolerance: the engine
    // asks nothing for a packet that came within it.
    const std::string file = Config(Profile("Q", "<PID_error><StreamTypeTimeOut stream_type=\"27\" time_out_ms=\"1000\"/>"
                                                 "<StreamTypeTimeOut stream_type=\"2\" time_out_ms=\"7000\"/></PID_error>",
                                            "", "", "Default_DVB_Profile"));
    // shortestType is a type that has the shortest time-out of its profile, so it must become late
    // right after the quiet time. In the second case the limits are 1000 ms for type 27, 7000 for
    // type 2 and 5000 for the rest, which gives 1000 + 10 = 1010.
    struct Case {
        const char* name;
        CProfile profile;
        std::int64_t quietMs;
        int shortestType;
    };
    const Case cases[] = {{"built-in", LoadProfile(u"Default_DVB_Profile"), 5010, 3}, {"per type", LoadProfile(u"Q", file), 1010, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.profile);
        EXPECT_EQ(f.checker.PidPacketQuietNs(), c.quietMs * kMs);
        const TsRefTime quiet(f.checker.PidPacketQuietNs());
        // The list mixes types with and without their own time-out and values beyond eight bits,
        // since the quiet time has to hold for whatever type the engine passes in.
        for (int type : {0, 1, 2, 3, 4, 6, 15, 27, 36, 255, 256, 0x10006}) {
            EXPECT_FALSE(f.checker.OnPidPacket(quiet, 300, type, TsRefTime(0))) << type;
        }
        // One nanosecond past the quiet time is late for the shortest type, so the value is exact
        // and not just a cautious lower bound.
        EXPECT_TRUE(f.checker.OnPidPacket(TsRefTime(quiet.GetNs() + 1), 300, c.shortestType, TsRefTime(0)));
    }
}

TEST(CheckerPackets, UnreferencedPidAfterItsTimeOutAndNotForExcludedPids)
{
    // The limit is 2000 ms plus 10 ms of tolerance, so 2009 passes and 2011 is reported. The next
    // report waits 2000 ms from that one: 4000 is 1989 ms later and silent, 4012 is 2001 ms later
    // and reported.
    const std::string file = Config(Profile("U", "", "", "<Unreferenced_PID time_out_ms=\"2000\"/>", "Default_DVB_Profile"));
    Fixture f(LoadProfile(u"U", file));
    EXPECT_FALSE(f.checker.CheckUnreferencedPid(Ms(2009), 500, TsRefTime(0)));
    EXPECT_TRUE(f.checker.CheckUnreferencedPid(Ms(2011), 500, TsRefTime(0)));
    EXPECT_EQ(f.Message(kUnrefPid), u"PID 500 is not referenced from (P)SI");
    EXPECT_FALSE(f.checker.CheckUnreferencedPid(Ms(4000), 500, TsRefTime(0)));
    EXPECT_TRUE(f.checker.CheckUnreferencedPid(Ms(4012), 500, TsRefTime(0)));
    // The return value and the count part ways here: the call returns true for the excluded PID,
    // yet the count stays at the two reports for PID 500.
    EXPECT_TRUE(f.checker.CheckUnreferencedPid(Ms(4012), 20, TsRefTime(0)));  // excluded: condition held, no report
    EXPECT_EQ(f.Count(kUnrefPid), 2u);
}

TEST(CheckerPackets, WithoutATimeOutNothingIsLate)
{
    // The built-in profiles give Unreferenced_PID no time-out.
    Fixture f;
    EXPECT_FALSE(f.checker.CheckUnreferencedPid(Ms(60000), 500, TsRefTime(0)));
    EXPECT_EQ(f.Count(kUnrefPid), 0u);
}

// ---- PCR -------------------------------------------------------------------------------------------

TEST(CheckerPcr, RepetitionLimitHasThreeQuartersOfAMillisecondOfTolerance)
{
    Fixture f;
    // The arguments after the signalled flag are the PCR jump, the accuracy and the interval since
    // the last PCR, all in nanoseconds. Jump and accuracy are kept within their limits so that
    // only the interval is judged. Exactly 100.75 ms still passes; one nanosecond more is reported
    // and printed rounded as 100.8ms.
    f.checker.OnPcr(256, false, 40 * kMs, 0, 100 * kMs + 750'000);
    EXPECT_EQ(f.Count(kPcrRepetitionError), 0u);
    f.checker.OnPcr(256, false, 40 * kMs, 0, 100 * kMs + 750'001);
    EXPECT_EQ(f.Count(kPcrRepetitionError), 1u);
    EXPECT_EQ(f.Message(kPcrRepetitionError),
              u"Interval between PCRs on PID 256 is too long (allowed: 100.0ms, actual: 100.8ms)");
}

TEST(CheckerPcr, DiscontinuityLimitsAndTheSignalledFlag)
{
    struct Case {
        bool signalled;
        std::int64_t jump;
        bool reported;
    };
    // An unsignalled jump may lie from 0 to 100 ms, both ends included; any step back or anything
    // above is reported. The signalled flag excuses both directions. Each case gets a new fixture,
    // so its count can only be 0 or 1.
    const std::vector<Case> cases = {{false, -1, true},         {true, -1, false},       {false, 100 * kMs, false},
                                     {false, 100 * kMs + 1, true}, {true, 900 * kMs, false}, {false, 0, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.checker.OnPcr(256, c.signalled, c.jump, 0, 20 * kMs);
        EXPECT_EQ(f.Count(kPcrDiscIndError), c.reported ? 1u : 0u) << c.jump << " " << c.signalled;
    }
    Fixture f;
    f.checker.OnPcr(256, false, -2'500'000, 0, 20 * kMs);
    EXPECT_EQ(f.Message(kPcrDiscIndError), u"Un-signalled PCR discontinuity on PID 256 (allowed: 100.0ms, actual: -2.5ms)");
}

TEST(CheckerPcr, AccuracyBeyondItsLimitInEitherDirection)
{
    Fixture f;
    // The limit itself is allowed on both sides: 500 and -500 pass, and -501 is the first value
    // reported. The text keeps the sign of the measured value.
    for (std::int32_t accuracy : {500, -500, 0})
        f.checker.OnPcr(256, false, 20 * kMs, accuracy, 20 * kMs);
    EXPECT_EQ(f.Count(kPcrAccuracyError), 0u);
    f.checker.OnPcr(256, false, 20 * kMs, -501, 20 * kMs);
    EXPECT_EQ(f.Count(kPcrAccuracyError), 1u);
    EXPECT_EQ(f.Message(kPcrAccuracyError),
              u"Maximum allowed PCR accuracy on PID 256 has been exceeded (allowed: \u00B1500ns, actual: -501ns)");
}

// ---- CRC and illegal sections -------------------------------------------------------------------------

TEST(CheckerSections, CrcOnlyForNamedTableIds)
{
    struct Case {
        int tableId;
        bool reported;
    };
    // All cases use PID 18, so it is the table_id and not the PID that decides. Stuffing (0x72)
    // has no CRC to check, and 0xC7 is an ATSC table that counts only under the ATSC profile
    // below.
    for (const Case c : {Case{0x00, true}, Case{0x4A, true}, Case{0x50, true}, Case{0x73, true}, Case{0x03, false},
                         Case{0x71, false}, Case{0x72, false}, Case{0xC7, false}}) {
        Fixture f;
        f.checker.OnCrcError(18, c.tableId, 0);
        EXPECT_EQ(f.Count(kCrcError), c.reported ? 1u : 0u) << c.tableId;
    }
    Fixture f;
    f.checker.OnCrcError(17, 0x42, 0);
    EXPECT_EQ(f.Message(kCrcError), u"CRC error detected. PID: 17 with, table_id: 0x42");
    Fixture atsc(u"Default_ATSC_Profile");
    atsc.checker.OnCrcError(0x1FFB, 0xC7, 0);
    EXPECT_EQ(atsc.Count(kCrcError), 1u);
}

TEST(CheckerSections, IllegalSectionsPerProfile)
{
    Fixture dvb;
    // The error goes to the indicator of the PID, not of the table: a 0x4A section on PID 16
    // counts as a NIT error, and 0x01 on PID 0 as a PAT error.
    dvb.checker.OnSection(Ms(10), CCompliancyChecker::kArrival, Section(16, 0x4A));
    EXPECT_EQ(dvb.Count(kNitActualError), 1u);
    EXPECT_EQ(dvb.Message(kNitActualError), u"Found illegal section (table_id=0x4A) on PID 16");
    dvb.checker.OnSection(Ms(20), CCompliancyChecker::kArrival, Section(16, 0x72));  // stuffing is allowed
    dvb.checker.OnSection(Ms(30), CCompliancyChecker::kArrival, Section(0, 0x01));
    EXPECT_EQ(dvb.Count(kNitActualError), 1u);
    EXPECT_EQ(dvb.Count(kPatError2), 1u);
    EXPECT_EQ(dvb.Message(kPatError2), u"Found illegal section (table_id=0x01) on PID 0");

    // The same section that was illegal under DVB raises nothing here, so the permitted table_ids
    // come from the profile and are not fixed in the checker.
    Fixture atsc(u"Default_ATSC_Profile");
    atsc.checker.OnSection(Ms(10), CCompliancyChecker::kArrival, Section(16, 0x4A));
    EXPECT_EQ(atsc.Count(kNitActualError), 0u);
}

TEST(CheckerSections, PmtPidsCarryOnlyPmts)
{
    // PMT PIDs are not known from the profile; they are announced while the stream runs. The rule
    // holds just as long as the PID is announced: the section that was illegal at 20 ms is ignored
    // at 30 ms, after RemovePmtPid.
    Fixture f;
    f.checker.AddPmtPid(Ms(0), 0x100);
    f.checker.OnSection(Ms(10), CCompliancyChecker::kArrival, Section(0x100, 0x02));
    EXPECT_EQ(f.Count(kPmtError2), 0u);
    f.checker.OnSection(Ms(20), CCompliancyChecker::kArrival, Section(0x100, 0x00));
    EXPECT_EQ(f.Count(kPmtError2), 1u);
    EXPECT_EQ(f.Message(kPmtError2), u"Found illegal section (table_id=0x00) on PID 256");
    f.checker.RemovePmtPid(0x100);
    f.checker.OnSection(Ms(30), CCompliancyChecker::kArrival, Section(0x100, 0x00));
    EXPECT_EQ(f.Count(kPmtError2), 1u);
}

// ---- repetition ---------------------------------------------------------------------------------------

TEST(CheckerRepetition, PatEvery100MsIsQuietAndItsAbsenceRepeatsEvery500Ms)
{
    Fixture f;
    for (std::int64_t t = 0; t <= 1000; t += 100) {
        f.checker.OnSection(Ms(t), CCompliancyChecker::kArrival, Section(0, 0));
        f.checker.OnTimer(Ms(t + 50));
    }
    EXPECT_EQ(f.Count(kPatError2), 0u);
    // Last PAT at 1000 ms: the first pass more than 510 ms later reports both entries.
    f.RunTimer(1150, 1450);
    // The pass at 1450 is only 450 ms after the last PAT; the one at 1550 is 550 ms after it and
    // so beyond 500 + 10.
    EXPECT_EQ(f.Count(kPatError2), 0u);
    f.RunTimer(1550, 1550);
    EXPECT_EQ(f.Count(kPatError2), 2u);
    EXPECT_EQ(f.Message(kPatError2), u"No section with table_id 0x00 on PID 0 for more than 500.0ms");
    // Repeats are spaced from the last report without the tolerance: the pass at 2050 comes
    // exactly 500 ms after the one at 1550 and reports again, as does the one at 2550. Each adds
    // two because two entries are overdue.
    f.RunTimer(1650, 2050);
    EXPECT_EQ(f.Count(kPatError2), 4u);
    f.RunTimer(2150, 2550);
    EXPECT_EQ(f.Count(kPatError2), 6u);
}

TEST(CheckerRepetition, PatThatComesTooLateIsReportedOnArrival)
{
    // No timer pass runs here, so the late section itself has to raise the error. It counts once,
    // although a timer pass would report the missing PAT for two entries.
    Fixture f;
    f.checker.OnSection(Ms(0), CCompliancyChecker::kArrival, Section(0, 0));
    f.checker.OnSection(Ms(1000), CCompliancyChecker::kArrival, Section(0, 0));
    EXPECT_EQ(f.Count(kPatError2), 1u);
    EXPECT_EQ(f.Message(kPatError2), u"Interval between sections with table_id 0x00 on PID 0 too long (req: 500.0ms, actual: 1.00s)");
}

TEST(CheckerRepetition, OptionalSectionIsReportedOnceAndForgotten)
{
    // The DVB PMT rule is not required: a PMT that stops is reported once.
    Fixture f;
    f.checker.AddPmtPid(Ms(0), 0x100);
    f.checker.OnSection(Ms(100), CCompliancyChecker::kArrival, Section(0x100, 2, -1));
    f.RunTimer(200, 3000);
    EXPECT_EQ(f.Count(kPmtError2), 1u);
    EXPECT_EQ(f.Message(kPmtError2), u"No section with table_id 0x02 on PID 256 for more than 500.0ms");
    // The entry is erased with its report, which is why the passes up to 3000 ms add nothing more.
    EXPECT_EQ(f.checker.GetSectionExpectations().count(SectTableKey(0x100, 2, -1, -1, -1, -1, -1)), 0u);
    // Its return after the gap starts a new entry that is not judged.
    f.checker.OnSection(Ms(5000), CCompliancyChecker::kArrival, Section(0x100, 2, -1));
    EXPECT_EQ(f.Count(kPmtError2), 1u);
}

TEST(CheckerRepetition, TimerPassesFollowTheExpectationsAddedAndDroppedBetweenThem)
{
    // The timer pass keeps what it judges from pass to pass: expectations that come and go
    // between passes must be judged from the next pass on, and a dropped one never again.
    Fixture f;
    // All PATs are fed ahead of the timer passes. The last one, at 6000 ms, lies beyond the last
    // pass at 4950, so no pass finds the PAT overdue and the PMT counts stay easy to read.
    for (std::int64_t t = 0; t <= 6000; t += 100)
        f.checker.OnSection(Ms(t), CCompliancyChecker::kArrival, Section(0, 0));
    f.checker.AddPmtPid(Ms(0), 0x100);
    f.RunTimer(50, 250);
    // 0x100 is dropped 250 ms after it was announced, before its limit could expire. 0x200 starts
    // its own period at 300 ms, so it is first overdue at the pass at 850.
    f.checker.RemovePmtPid(0x100);
    f.checker.AddPmtPid(Ms(300), 0x200);
    f.RunTimer(350, 1950);
    // Only the PMT PID still announced is missed, once (the DVB PMT rule is optional).
    EXPECT_EQ(f.Count(kPmtError2), 1u);
    EXPECT_EQ(f.Message(kPmtError2), u"No section with table_id 0x02 on PID 512 for more than 500.0ms");
    EXPECT_EQ(f.checker.GetSectionExpectations().count(SectTableKey(0x100, 2, -1, -1, -1, -1, -1)), 0u);
    EXPECT_EQ(f.checker.GetSectionExpectations().count(SectTableKey(0x200, 2, -1, -1, -1, -1, -1)), 0u);
    // It comes back, is followed, and is missed again when it stops a second time.
    f.checker.OnSection(Ms(2000), CCompliancyChecker::kArrival, Section(0x200, 2, -1));
    f.RunTimer(2050, 2350);
    // The second PMT comes 400 ms after the first and restarts the period: the pass at 2850 is 450
    // ms later and silent, the one at 2950 is 550 ms later and reports. The passes up to 4950 add
    // nothing, since the entry is dropped again.
    f.checker.OnSection(Ms(2400), CCompliancyChecker::kArrival, Section(0x200, 2, -1));
    f.RunTimer(2450, 2850);
    EXPECT_EQ(f.Count(kPmtError2), 1u);
    f.RunTimer(2950, 4950);
    EXPECT_EQ(f.Count(kPmtError2), 2u);
    // The PAT came every 100 ms throughout: never missed.
    EXPECT_EQ(f.Count(kPatError2), 0u);
}

TEST(CheckerRepetition, MinimumIntervalFlagsArrivalsTooClose)
{
    const std::string file = Config(Profile(
        "M", "", "<CAT_error><SectionRepetitionRule min_interval_ms=\"25\"><SectionIdentifier><TableId value=\"1\"/></SectionIdentifier></SectionRepetitionRule></CAT_error>",
        "", "Default_DVB_Profile"));
    Fixture f(LoadProfile(u"M", file));
    f.checker.OnSection(Ms(0), CCompliancyChecker::kArrival, Section(1, 1));  // new: not judged
    // A spacing of 36 ms passes and the next one, 70 - 36 = 34 ms, is reported. The change-over
    // thus lies between these two and not at the configured 25 ms, which is the figure the message
    // shows.
    f.checker.OnSection(Ms(36), CCompliancyChecker::kArrival, Section(1, 1));
    EXPECT_EQ(f.Count(kCatError), 0u);
    f.checker.OnSection(Ms(70), CCompliancyChecker::kArrival, Section(1, 1));
    EXPECT_EQ(f.Count(kCatError), 1u);
    EXPECT_EQ(f.Message(kCatError), u"Interval between sections with table_id 0x01 on PID 1 too short (req: 25.0ms, actual: 34.0ms)");
}

TEST(CheckerRepetition, TablesByNamedRules)
{
    Fixture f;
    // The first table only starts the period. The second comes 2500 ms later, beyond the 2000 ms
    // of the rule, and the message ends with the rule's name because several rules share this
    // indicator.
    f.checker.OnTable(Ms(0), 17, 0x42, 1, 2, -1, -1);
    f.checker.OnTable(Ms(2500), 17, 0x42, 1, 2, -1, -1);
    EXPECT_EQ(f.Count(kSiRepetitionError), 1u);
    EXPECT_EQ(f.Message(kSiRepetitionError),
              u"Interval between tables with table_id 0x42 on PID 17 too long (req: 2.00s, actual: 2.50s) [SDT_Actual_repetition_rule]");
    // The 7 is a marker that the checker would not produce, so the test can tell a written value
    // from an untouched one. The call gives back the rule's interval in nanoseconds even when the
    // table is not yet late: at 3000 only 500 ms have passed since 2500, at 4600 it is 2100.
    std::int64_t required = 7;
    EXPECT_FALSE(f.checker.CheckMissingTable(Ms(3000), 17, 0x42, 1, 2, -1, -1, required));
    EXPECT_EQ(required, 2000 * kMs);
    EXPECT_TRUE(f.checker.CheckMissingTable(Ms(4600), 17, 0x42, 1, 2, -1, -1, required));
    EXPECT_EQ(f.Message(kSiRepetitionError), u"No table with table_id 0x42 on PID 17 for more than 2.00s [SDT_Actual_repetition_rule]");
    // A table no rule names has no interval.
    EXPECT_FALSE(f.checker.CheckMissingTable(Ms(4600), 17, 0x99, 1, 2, -1, -1, required));
    EXPECT_EQ(required, -1);
    // Not synchronised: the interval is left alone.
    f.checker.OnSyncState(Ms(4700), false);
    // Callers must not take the output as valid when the stream is out of sync: it keeps whatever
    // it held before, unlike the -1 written when no rule names the table.
    required = 7;
    EXPECT_FALSE(f.checker.CheckMissingTable(Ms(4800), 17, 0x42, 1, 2, -1, -1, required));
    EXPECT_EQ(required, 7);
}

TEST(CheckerRepetition, RequiredTablesAreMissedOnTheTimerPass)
{
    Fixture f;
    // No table ever arrives, so the period runs from the reset at 0: 500 ms is within 500 + 10 and
    // 600 is not. The generic entries belong to no PID, hence the message names none.
    f.RunTimer(100, 500);
    EXPECT_EQ(f.Count(kSiRepetitionError), 0u);
    f.RunTimer(600, 600);
    // PAT and PMT rules (500 ms) on the generic entries.
    EXPECT_EQ(f.Count(kSiRepetitionError), 2u);
    EXPECT_EQ(f.Message(kSiRepetitionError), u"No table with table_id 0x02 for more than 500.0ms [PMT_repetition_rule]");
}

TEST(CheckerRepetition, RuleWithoutLimitsChecksNothing)
{
    // replace_existing matters: otherwise the inherited PAT and PMT rules would report on the
    // timer passes and the SDT rule on the 90 s gap between the two tables. The remaining rule
    // names 66 (0x42) and is required, but a maximum of -1 gives it nothing to compare with.
    const std::string file = Config(Profile(
        "N", "", "",
        "<SI_repetition_error override_behavior=\"replace_existing\" enabled=\"true\"><TableRepetitionRule name=\"x\" max_interval_ms=\"-1\" "
        "required=\"true\"><TableIdentifier><TableId value=\"66\"/></TableIdentifier></TableRepetitionRule></SI_repetition_error>",
        "Default_DVB_Profile"));
    Fixture f(LoadProfile(u"N", file));
    f.checker.OnTable(Ms(0), 17, 0x42, 1, -1, -1, -1);
    f.checker.OnTable(Ms(90000), 17, 0x42, 1, -1, -1, -1);
    f.RunTimer(90100, 92000);
    EXPECT_EQ(f.Count(kSiRepetitionError), 0u);
}

// ---- counting, callback and log ----------------------------------------------------------------------

TEST(CheckerReports, WithoutDatabaseTheCallbackStillHearsWhileLogging)
{
    ScratchFolder folder;
    Platform::ManualClock clock(std::chrono::system_clock::from_time_t(1'700'000'000));
    CCompliancyChecker checker(&clock);
    checker.SetProfile(LoadProfile(u"Default_DVB_Profile"));
    // Reset without a database leaves the log as the only place a report can go, and the callback
    // follows it: silent before OpenLog, called once after it.
    checker.Reset(TsRefTime(0));
    checker.OnSyncState(TsRefTime(0), true);
    std::vector<int> heard;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the user pointer and is cast back.
    checker.SetErrorCallback([](void* user, int n) { static_cast<std::vector<int>*>(user)->push_back(n); }, &heard);
    checker.OnContinuityError(100, 1, 2);  // not logging: nothing heard
    ASSERT_TRUE(checker.OpenLog(u"Trace", folder.Path(), CErrorLogger::kFormatXml));
    checker.OnContinuityError(100, 1, 2);
    EXPECT_EQ(heard, std::vector<int>{kCcError});
    EXPECT_EQ(checker.GetLogger().GetCounters(kCcError).logged, 1u);
    checker.CloseLog();
    EXPECT_FALSE(checker.IsLogging());
}

} // namespace

namespace {

// Under the ATSC profile the PMT rule is required, so unlike the DVB one its entries survive a
// report and are missed again: two at 600 ms and two more at 1100, 500 ms later.
TEST(CheckerRepetition, AtscPmtIsRequiredAndRepeats)
{
    Fixture f(u"Default_ATSC_Profile");
    f.checker.AddPmtPid(Ms(0), 0x30);
    f.RunTimer(100, 500);
    EXPECT_EQ(f.Count(kPmtError2), 0u);
    f.RunTimer(600, 600);
    // The generic PMT entry and the one of the announced PID.
    EXPECT_EQ(f.Count(kPmtError2), 2u);
    EXPECT_EQ(f.Message(kPmtError2), u"No section with table_id 0x02 on PID 48 for more than 500.0ms");
    f.RunTimer(700, 1100);
    EXPECT_EQ(f.Count(kPmtError2), 4u);
    // The PMT arrives: its PID is quiet again; the generic entry was fed by it too.
    f.checker.OnSection(Ms(1150), CCompliancyChecker::kArrival, Section(0x30, 2));
    // The count is taken after the first arrival, so whatever the long gap itself raises stays out
    // of the comparison. From then on the PMT at 1250 is at most 350 ms old at the last pass, at
    // 1600.
    const std::uint64_t after = f.Count(kPmtError2);
    f.checker.OnSection(Ms(1250), CCompliancyChecker::kArrival, Section(0x30, 2));
    f.RunTimer(1200, 1600);
    EXPECT_EQ(f.Count(kPmtError2), after);
}

TEST(CheckerRepetition, HugeRangesInAProfileStayBounded)
{
    // The ranges span every 32-bit table_id and two billion section numbers. An entry for each
    // combination would exhaust memory, so the number of expectations has to stay under a cap
    // whatever the profile asks for.
    const std::string file = Config(Profile(
        "H", "",
        "<CAT_error><SectionRepetitionRule max_interval_ms=\"100\" required=\"true\"><SectionIdentifier><TableIdRange "
        "min_val=\"-2147483648\" max_val=\"2147483647\"/><SectionNumRange min_val=\"0\" max_val=\"2147483647\"/>"
        "</SectionIdentifier></SectionRepetitionRule></CAT_error>",
        "<SI_repetition_error><TableRepetitionRule name=\"h\" max_interval_ms=\"100\" required=\"true\"><TableIdentifier>"
        "<TableIdRange min_val=\"0\" max_val=\"2147483647\"/><TableTypeRange min_val=\"-5\" max_val=\"2147483647\"/>"
        "</TableIdentifier></TableRepetitionRule></SI_repetition_error>",
        "Default_DVB_Profile"));
    Fixture f(LoadProfile(u"H", file));
    // The extra 16 leaves room for the entries that come from the base profile's other rules.
    EXPECT_LE(f.checker.GetSectionExpectations().size(), 65536u + 16u);
    EXPECT_LE(f.checker.GetTableExpectations().size(), 65536u + 16u);
    // A section that falls inside the huge range must still be handled, and as a first arrival
    // well within 100 ms it raises nothing.
    f.checker.OnSection(Ms(10), CCompliancyChecker::kArrival, Section(1, 1, 3));
    EXPECT_EQ(f.Count(kCatError), 0u);
}

} // namespace

}  // namespace CheckerTestLocal
