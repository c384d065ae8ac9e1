// The per-packet checks: continuity counter, duplicates, transport errors, scrambling, PES starts.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

namespace PerPacketTestLocal {

using namespace TsTest;

namespace {

// One step of a continuity case: a counter and how the packet is sent.
struct CcStep {
    // The defaults describe an ordinary payload packet, so {4} in a case means counter 4 with
    // payload, no indicator and no gap before it.
    std::uint8_t cc;
    bool payload = true;
    bool discontinuityIndicator = false;
    // Null packets sent before this one.
    std::size_t nullsBefore = 0;
};

struct CcCase {
    const char* name;
    std::uint16_t pid;
    std::vector<CcStep> steps;
    // Errors counted in the PID state. This can exceed the number of checker calls, since a second
    // repetition counts two but is reported once.
    std::uint32_t errors;
    // Packets given to the table processor (duplicates are not).
    std::uint64_t handedOn;
    // The expected reports in order, each as PID, expected counter and found counter.
    std::vector<RecordingChecker::CcCall> checkerCalls;
};

std::vector<std::uint8_t> StepPacket(std::uint16_t pid, const CcStep& step)
{
    PacketFields s;
    s.pid = pid;
    s.cc = step.cc;
    s.payload = step.payload;
    if (!step.payload) {
        // 183 bytes of adaptation field fill the packet: 188 less the 4 header bytes and the
        // length byte itself.
        s.afLength = 183;
    } else if (step.discontinuityIndicator) {
        // A length of 1 covers just the flags byte, and 0x80 in it is the discontinuity_indicator.
        // This branch is reached only with payload present, so a step that wants the indicator
        // must keep its payload.
        s.afLength = 1;
        s.afFlags = 0x80;
    }
    return MakePacket(s);
}

// Runs a case behind a short run of null packets so that sync is found first.
Rig& RunCase(Rig& rig, std::uint16_t pid, const std::vector<CcStep>& steps)
{
    std::vector<std::uint8_t> bytes = NullPackets(10);
    for (const CcStep& step : steps) {
        Append(bytes, NullPackets(step.nullsBefore));
        Append(bytes, StepPacket(pid, step));
    }
    rig.Feed(bytes);
    return rig;
}

} // namespace

TEST(TsAnalyserContinuity, CounterRules)
{
    // In secondRepetitionCountsTwo the counters are 3, 4, 4, 4. The second 4 is tolerated as a
    // duplicate and not handed on. The third is a break where 5 was expected: it adds two errors,
    // makes one checker call and is handed on, which gives three packets handed on. In
    // adaptationOnlyWithNewCounter the expected value is 3 and not 4, because a packet without
    // payload must not advance the counter.
    const CcCase cases[] = {
        {"inOrder", 0x100, {{3}, {4}, {5}, {6}}, 0, 4, {}},
        {"wrapsAt16", 0x100, {{14}, {15}, {0}, {1}}, 0, 4, {}},
        {"oneDuplicateTolerated", 0x100, {{3}, {4}, {4}, {5}}, 0, 3, {}},
        {"secondRepetitionCountsTwo", 0x100, {{3}, {4}, {4}, {4}}, 2, 3, {{0x100, 5, 4}}},
        {"jump", 0x100, {{3}, {5}}, 1, 2, {{0x100, 4, 5}}},
        {"backwards", 0x100, {{3}, {4}, {2}}, 1, 3, {{0x100, 5, 2}}},
        {"adaptationOnlyKeepsCounter", 0x100, {{3}, {3, false}, {4}}, 0, 3, {}},
        {"adaptationOnlyWithNewCounter", 0x100, {{3}, {4, false}}, 1, 2, {{0x100, 3, 4}}},
        {"discontinuityIndicatorSuspends", 0x100, {{3}, {9, true, true}, {10}}, 0, 3, {}},
        {"nullPidNeverCounts", 0x1FFF, {{3}, {9}, {9}, {9}, {1}}, 0, 5, {}},
        {"firstPacketAnyCounter", 0x200, {{11}, {12}}, 0, 2, {}},
        {"firstPacketZero", 0x200, {{0}, {1}}, 0, 2, {}},
        {"firstPacketThenRepeat", 0x200, {{7}, {7}, {8}}, 0, 2, {}},
        // At the default 40 Mbit/s, 27,000 packets take just over a second: the same counter that
        // long after is a break (a file looping over a PID with one packet per loop), handed on.
        {"duplicateAFewPacketsBehind", 0x100, {{3}, {4}, {4, true, false, 100}, {5}}, 0, 3, {}},
        {"sameCounterASecondLaterIsABreak", 0x100, {{3}, {4}, {4, true, false, 27000}, {5}}, 1, 4, {{0x100, 5, 4}}},
    };
    for (const CcCase& c : cases) {
        Rig rig;
        std::uint64_t before = 0;
        // For the null PID, the ten packets that RunCase sends first and any filler between steps
        // land on the PID under test, so they are added to both packet counts. For
        // nullPidNeverCounts that makes 10 + 5 = 15.
        if (c.pid == 0x1FFF) {
            before = 10;
            for (const CcStep& step : c.steps) {
                before += step.nullsBefore;
            }
        }
        RunCase(rig, c.pid, c.steps);
        EXPECT_EQ(rig.analyser->GetPidState(c.pid).ccErrors, c.errors) << c.name;
        EXPECT_EQ(rig.tables.packetsPerPid[c.pid], c.handedOn + before) << c.name;
        // This must stop the test on a mismatch, because the loop below indexes the recorded calls
        // by the expected ones.
        ASSERT_EQ(rig.checker.ccErrors.size(), c.checkerCalls.size()) << c.name;
        for (std::size_t i = 0; i < c.checkerCalls.size(); ++i) {
            EXPECT_EQ(rig.checker.ccErrors[i].pid, c.checkerCalls[i].pid) << c.name;
            EXPECT_EQ(rig.checker.ccErrors[i].expected, c.checkerCalls[i].expected) << c.name;
            EXPECT_EQ(rig.checker.ccErrors[i].found, c.checkerCalls[i].found) << c.name;
        }
        // Every packet counts for the period and the bit rate, duplicates included.
        EXPECT_EQ(rig.analyser->GetPidState(c.pid).packets, c.steps.size() + before) << c.name;
    }
}

TEST(TsAnalyserContinuity, ErrorsAccumulateIntoThePidRecordEveryPeriod)
{
    Rig rig;
    // 3 to 5 and 5 to 7 each skip one value, so two errors wait in the PID state until UpdatePids
    // moves them to the record and sets the state back to 0.
    RunCase(rig, 0x100, {{3}, {5}, {7}});
    rig.analyser->UpdatePids();
    EXPECT_EQ(rig.analyser->GetPidDatabase()[0x100].ccErrors, 2u);
    EXPECT_EQ(rig.analyser->GetPidState(0x100).ccErrors, 0u);
    // Counter 9 follows 7 from the previous period, where 8 was due. The third error shows that
    // UpdatePids clears the error count but keeps the last counter; otherwise this would pass as a
    // first packet.
    rig.Feed(StepPacket(0x100, {9}));
    rig.analyser->UpdatePids();
    EXPECT_EQ(rig.analyser->GetPidDatabase()[0x100].ccErrors, 3u);
}

TEST(TsAnalyserPacket, TransportErrorIndicatorIsReported)
{
    Rig rig;
    std::vector<std::uint8_t> bytes = NullPackets(10);
    PacketFields s;
    s.pid = 0x123;
    s.tei = true;
    Append(bytes, MakePacket(s));
    rig.Feed(bytes);
    ASSERT_EQ(rig.checker.reports.size(), 1u);
    EXPECT_EQ(rig.checker.reports[0].indicator, Tr101290::kIndicatorTransportError);
    // The PID is written in decimal in the text: 0x123 is 291.
    EXPECT_EQ(rig.checker.reports[0].text, u"Transport_error_indicator on PID 291 is set");
    EXPECT_EQ(rig.checker.reports[0].pid, 0x123);
}

TEST(TsAnalyserPacket, DisabledCheckerHearsNoReportsNorPidEvents)
{
    Rig rig;
    // Switched off before any packet is fed, so that the null packets at the start cannot leave
    // PID events behind either.
    rig.checker.enabled = false;
    std::vector<std::uint8_t> bytes = NullPackets(10);
    PacketFields s;
    s.pid = 0x123;
    s.tei = true;
    Append(bytes, MakePacket(s));
    bytes[0] = 0x47;
    rig.Feed(bytes);
    EXPECT_TRUE(rig.checker.reports.empty());
    EXPECT_TRUE(rig.checker.pidPackets.empty());
}

TEST(TsAnalyserPacket, PidEventCarriesTheStreamTypeOfElementaryStreamsOnly)
{
    struct Case {
        const char* name;
        std::uint32_t kind;
        int expectedType;
    };
    // The kinds are bit flags that can be combined. The elementary stream bit alone decides
    // whether the type is passed on, even with the tables bit set beside it; -1 means no type is
    // given.
    const Case cases[] = {
        {"unreferenced", 0, -1},
        {"tables", Pid::kKindTables, -1},
        {"ca", Pid::kKindCa, -1},
        {"iip", Pid::kKindIsdbIip, -1},
        {"elementary", Pid::kKindElementaryStream, 0x1B},
        {"tablesAndElementary", Pid::kKindTables | Pid::kKindElementaryStream, 0x1B},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.analyser->GetPidDatabase()[0x100].kind = c.kind;
        // Each case stores the same stream type, so a -1 must come from the kind and not from an
        // empty record. Both fields are set before the packet arrives, because the event is raised
        // while it is processed.
        rig.analyser->GetPidDatabase()[0x100].streamType = 0x1B;
        RunCase(rig, 0x100, {{0}});
        ASSERT_FALSE(rig.checker.pidPackets.empty()) << c.name;
        // The packet of PID 0x100 is fed last, after the null packets, so its event is the newest
        // one.
        EXPECT_EQ(rig.checker.pidPackets.back(), std::make_pair(0x100, c.expectedType)) << c.name;
    }
}

TEST(TsAnalyserPacket, ScramblingAndPesStarts)
{
    struct Case {
        const char* name;
        std::uint8_t scrambling;
        bool pusi;
        int afLength;
        std::vector<std::uint8_t> data;
        std::int32_t streamId;
        std::uint32_t withoutStart;
        std::uint32_t scrambled;
    };
    // A stream id is taken only when the packet is unscrambled, has the payload unit start set and
    // its payload begins with 00 00 01. Any other packet leaves -1 and counts as one without a PES
    // start. The scrambled row carries a proper start code on purpose: its payload must not be
    // read as a header.
    const Case cases[] = {
        {"pesStart", 0, true, -1, {0, 0, 1, 0xE0}, 0xE0, 0, 0},
        {"pesStartAfterAdaptation", 0, true, 7, {0, 0, 1, 0xC0}, 0xC0, 0, 0},
        {"noStartCode", 0, true, -1, {0, 0, 2, 0xE0}, -1, 1, 0},
        {"noPusi", 0, false, -1, {0, 0, 1, 0xE0}, -1, 1, 0},
        {"scrambledEvenKey", 2, true, -1, {0, 0, 1, 0xE0}, -1, 1, 1},
        {"adaptationFillsPacket", 0, true, 183, {}, -1, 1, 0},
        {"adaptationLengthBeyondPacket", 0, true, 200, {}, -1, 1, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<std::uint8_t> bytes = NullPackets(10);
        PacketFields s;
        s.pid = 0x300;
        s.scrambling = c.scrambling;
        s.pusi = c.pusi;
        s.afLength = c.afLength;
        s.data = c.data;
        std::vector<std::uint8_t> p = MakePacket(s);
        // The length byte is overwritten in the finished packet. With 200 the payload would begin
        // at byte 4 + 1 + 200 = 205, beyond the 188 bytes, so the analyser has to find no payload
        // there.
        if (c.afLength > 183) {
            p[4] = static_cast<std::uint8_t>(c.afLength);
        }
        Append(bytes, p);
        rig.Feed(bytes);
        // Read without a call to UpdatePids, so the counts of the running period are still in the
        // state.
        const PidAnalysisState& state = rig.analyser->GetPidState(0x300);
        EXPECT_EQ(state.streamId, c.streamId) << c.name;
        EXPECT_EQ(state.packetsWithoutPesStart, c.withoutStart) << c.name;
        EXPECT_EQ(state.scrambledPackets, c.scrambled) << c.name;
        if (c.scrambled != 0) {
            EXPECT_EQ(state.scramblingControl, c.scrambling) << c.name;
        }
    }
}

TEST(TsAnalyserPacket, PeriodTurnsStateIntoTheRecord)
{
    Rig rig;
    std::vector<std::uint8_t> bytes = NullPackets(10);
    for (int i = 0; i < 4; ++i) {
        PacketFields s;
        s.pid = 0x400;
        s.cc = static_cast<std::uint8_t>(i);
        // All four packets are scrambled, yet the record is expected to hold 1: it does not carry
        // the packet count.
        s.scrambling = 3;
        Append(bytes, MakePacket(s));
    }
    rig.Feed(bytes);
    rig.analyser->UpdatePids();
    const Pid& record = rig.analyser->GetPidDatabase()[0x400];
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.scrambled, 1u);
    EXPECT_EQ(rig.analyser->GetPidDatabase().Item(0x400).timeout, 30);
    EXPECT_FALSE(rig.analyser->GetPidDatabase()[0x401].present);
    // The period's packet count has been used up by UpdatePids and starts again at 0.
    EXPECT_EQ(rig.analyser->GetPidState(0x400).packets, 0u);
}

TEST(TsAnalyserPacket, StreamIdIsDroppedAfter1200PacketsWithoutPesHeader)
{
    // The two runs sit on either side of the limit: after 1199 packets without a PES header the id
    // 0xE0 remains, after 1200 it becomes -1.
    for (const int silent : {1199, 1200}) {
        Rig rig;
        std::vector<std::uint8_t> bytes = NullPackets(10);
        PacketFields s;
        s.pid = 0x500;
        s.pusi = true;
        s.data = {0, 0, 1, 0xE0};
        Append(bytes, MakePacket(s));
        rig.Feed(bytes);
        rig.analyser->UpdatePids();
        // The id has to be in the record first, or the -1 expected after 1200 packets would prove
        // nothing.
        ASSERT_EQ(rig.analyser->GetPidDatabase()[0x500].streamId, 0xE0);
        bytes.clear();
        for (int i = 1; i <= silent; ++i) {
            PacketFields more;
            more.pid = 0x500;
            // The counter runs on modulo 16, so that no packet is taken for a duplicate or a
            // break.
            more.cc = static_cast<std::uint8_t>(i & 0x0F);
            Append(bytes, MakePacket(more));
        }
        rig.Feed(bytes);
        rig.analyser->UpdatePids();
        EXPECT_EQ(rig.analyser->GetPidDatabase()[0x500].streamId, silent >= 1200 ? -1 : 0xE0) << silent;
    }
}

}  // namespace PerPacketTestLocal
