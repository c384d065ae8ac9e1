// Indicator cases of the packet checks, the section checks and the repetition rules, as tables
// over small built packet sequences fed straight into the engine.
#include "EngineFeed.h"

#include <gtest/gtest.h>

#include <functional>

namespace IndicatorTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;
using TsBuild::Packet;
using TsBuild::PacketSpec;

namespace {

// Engine ticks in one millisecond. This clock runs at twice the 27 MHz of the PCR, so the same
// millisecond is 54,000 ticks as arrival time but 27,000 as a PCR step.
constexpr std::int64_t kMs = 54000;

struct Timed {
    Bytes packet;
    std::int64_t ms;
};

// The packets of one case in feeding order. Nothing sorts them, so a case has to add them with
// times that do not go back.
struct Sequence {
    void Add(const Bytes& p, std::int64_t ms) { items.push_back({p, ms}); }
    // All packets of a section get the same arrival time, so the distance between two sections is
    // exactly the difference of their ms values.
    void AddAll(const std::vector<Bytes>& ps, std::int64_t ms)
    {
        for (const Bytes& p : ps) Add(p, ms);
    }
    std::vector<Timed> items;
};

PacketSpec Pid(int pid, int cc)
{
    PacketSpec s;
    s.pid = pid;
    s.cc = cc;
    return s;
}

// One row of the table. Indicators that are not named in counts are not checked, so a case must
// list each one it cares about, with 0 for an event that must not occur.
struct IndicatorCase {
    const char* name;
    std::function<void(Sequence&)> build;
    // Ordered by indicator number, not by the order written in the case; the message belongs to
    // the lowest-numbered indicator with a count above 0.
    std::map<std::int32_t, int> counts;  // indicator -> events expected
    std::u16string message;              // text of the last event of the first listed indicator
};

}  // namespace

TEST(Indicators, PacketAndSectionCases)
{
    const std::vector<IndicatorCase> cases = {
        {"sync byte error", [](Sequence& s) { PacketSpec p = Pid(0x100, 0); p.sync = 0x48; s.Add(Packet(p), 1); },
         {{kSyncByteError, 1}}, u"Sync_byte not equal to 0x47"},
        {"one duplicate is accepted", [](Sequence& s) { s.Add(Packet(Pid(0x100, 5)), 1); s.Add(Packet(Pid(0x100, 5)), 2); },
         {{kContinuityCountError, 0}}, u""},
        {"a second duplicate is an error", [](Sequence& s) { for (int i = 0; i < 3; ++i) s.Add(Packet(Pid(0x100, 5)), 1 + i); },
         {{kContinuityCountError, 1}}, u"Incorrect continuity-count on PID 256 (expected: 6, found: 5)"},
        {"a gap", [](Sequence& s) { s.Add(Packet(Pid(0x100, 5)), 1); s.Add(Packet(Pid(0x100, 7)), 2); },
         {{kContinuityCountError, 1}}, u"Incorrect continuity-count on PID 256 (expected: 6, found: 7)"},
        {"adaptation only, same counter",
         [](Sequence& s) { s.Add(Packet(Pid(0x100, 5)), 1); PacketSpec p = Pid(0x100, 5); p.payload = false; s.Add(Packet(p), 2); },
         {{kContinuityCountError, 0}}, u""},
        {"adaptation only, counter moved",
         [](Sequence& s) { s.Add(Packet(Pid(0x100, 5)), 1); PacketSpec p = Pid(0x100, 6); p.payload = false; s.Add(Packet(p), 2); },
         {{kContinuityCountError, 1}}, u"Incorrect continuity-count on PID 256 (expected: 5, found: 6)"},
        {"discontinuity indicator allows a jump",
         [](Sequence& s) {
             // The counter jumps from 5 to 12 under the flag, then goes on to 13. The last packet
             // shows that 12 became the new reference.
             s.Add(Packet(Pid(0x100, 5)), 1);
             PacketSpec p = Pid(0x100, 12);
             p.discontinuity = true;
             s.Add(Packet(p), 2);
             s.Add(Packet(Pid(0x100, 13)), 3);
         },
         {{kContinuityCountError, 0}}, u""},
        {"transport error", [](Sequence& s) { PacketSpec p = Pid(0x100, 0); p.transportError = true; s.Add(Packet(p), 1); },
         {{kTransportError, 1}}, u"Transport_error_indicator on PID 256 is set"},
        {"unsignalled PCR jump",
         [](Sequence& s) {
             PacketSpec p = Pid(0x100, 0);
             p.pcr = 27000000;
             s.Add(Packet(p), 10);
             p.cc = 1;
             // The PCR moves on by 150 ms but arrives only 40 ms after the first. That breaks the
             // 100 ms limit on the PCR step while staying inside the limit on the arrival
             // interval, which keeps the two rules apart.
             p.pcr = 27000000 + 150 * 27000;
             s.Add(Packet(p), 50);
         },
         {{kPcrDiscontinuityIndicatorError, 1}, {kPcrRepetitionError, 0}},
         u"Un-signalled PCR discontinuity on PID 256 (allowed: 100ms, actual: 150.0ms)"},
        {"PCR going back is no discontinuity",
         [](Sequence& s) {
             PacketSpec p = Pid(0x100, 0);
             p.pcr = 27000000;
             s.Add(Packet(p), 10);
             p.cc = 1;
             // The PCR falls by 50 ms. A difference taken modulo the PCR range would instead be a
             // forward step of about 26.5 hours and raise the error.
             p.pcr = 27000000 - 50 * 27000;
             s.Add(Packet(p), 50);
         },
         {{kPcrDiscontinuityIndicatorError, 0}}, u""},
        {"PCRs too far apart",
         [](Sequence& s) {
             PacketSpec p = Pid(0x100, 0);
             p.pcr = 27000000;
             s.Add(Packet(p), 10);
             p.cc = 1;
             // The reverse of the jump case: the PCR values are only 20 ms apart, but they arrive
             // at 10 and 130 ms, so the interval reported is 120 ms.
             p.pcr = 27000000 + 20 * 27000;
             s.Add(Packet(p), 130);
         },
         {{kPcrRepetitionError, 1}}, u"Interval between PCRs on PID 256 is too long (allowed: 100.0ms, actual: 120.0ms)"},
        {"scrambled PAT packet", [](Sequence& s) { PacketSpec p = Pid(0, 5); p.scrambling = 2; s.Add(Packet(p), 1); },
         {{kPatError, 1}}, u"Scrambling_control_field is not 00 for PID 0x0000"},
        {"PAT missing for a second",
         [](Sequence& s) { for (int i = 1; i <= 100; ++i) s.Add(Packet(Pid(0x1FFF, 0)), 10 * i); },
         {{kPatError, 1}}, u"Sections with table_id 0x00 do not occur at least every 0,5s on PID 0x0000"},
        {"PAT with a wrong CRC",
         [](Sequence& s) {
             Bytes pat = TsBuild::Pat(2, {{1, 0x1000}});
             // Flips one bit after the CRC was computed. Byte 10 lies in the first program entry,
             // so the section length stays intact and only the CRC fails.
             pat[10] ^= 0x01;
             int cc = 5;
             s.AddAll(TsBuild::SectionPackets(0, cc, pat), 5);
         },
         {{kCrcError, 1}}, u"CRC error detected. PID 0 with table_id: 0x00"},
        {"NIT actual sections 10 ms apart",
         [](Sequence& s) {
             int cc = 0;
             // The body is two length fields of zero: no network descriptors and no transport
             // streams. It is enough for a well-formed NIT.
             const Bytes nit = TsBuild::LongSection(0x40, 1, 0, 0, 0, {0xF0, 0x00, 0xF0, 0x00});
             s.AddAll(TsBuild::SectionPackets(0x10, cc, nit), 20);
             // 10 ms after the first, below the minimum distance of 25 ms.
             s.AddAll(TsBuild::SectionPackets(0x10, cc, nit), 30);
         },
         {{kNitActualError, 1}}, u"Section with table_id 0x40 do occur more then 25ms on PID 0x0010"},
        {"stuffing sections on the SI PIDs",
         [](Sequence& s) {
             // A stuffing section: table_id 0x72 and a length of 3, matched by the three 0xFF
             // bytes. It has no CRC.
             const Bytes stuffing{0x72, 0x70, 0x03, 0xFF, 0xFF, 0xFF};
             // Covers all five PIDs from 0x10 to 0x14, each with a counter of its own.
             for (int pid = 0x10; pid <= 0x14; ++pid) {
                 int cc = 0;
                 s.AddAll(TsBuild::SectionPackets(pid, cc, stuffing), 20);
             }
         },
         {{kNitActualError, 0}, {kSdtActualError, 0}, {kEitActualError, 0}, {kRstError, 0}, {kTdtError, 0}}, u""},
        {"wrong table on the TDT PID",
         [](Sequence& s) { int cc = 0; s.AddAll(TsBuild::SectionPackets(0x14, cc, TsBuild::LongSection(0x42, 1, 0, 0, 0, {})), 20); },
         {{kTdtError, 1}}, u"Section with table_id other then 0x70, 0x72 or 0x73 found on PID 0x0014"},
        {"two programs' PMTs 10 ms apart share the PMT rule",
         [](Sequence& s) {
             int patCc = 3;
             // The PAT has to come first, as it is what makes 0x1000 and 0x1001 PMT PIDs.
             s.AddAll(TsBuild::SectionPackets(0, patCc, TsBuild::Pat(1, {{1, 0x1000}, {2, 0x1001}})), 10);
             int a = 0;
             int b = 0;
             s.AddAll(TsBuild::SectionPackets(0x1000, a, TsBuild::Pmt(1, 0x100, {{2, 0x100, {}}})), 20);
             // Another program on another PID, yet 10 ms after the first PMT it still counts as
             // too soon.
             s.AddAll(TsBuild::SectionPackets(0x1001, b, TsBuild::Pmt(2, 0x200, {{2, 0x200, {}}})), 30);
         },
         {{kSiRepetitionError, 1}}, u"PMT: Sections with table_id 0x2 do occur more then 25ms"},
    };
    for (const IndicatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that counters, latches and the last PCR do not carry
        // over.
        TsInfoImpl engine;
        engine.SetStandard(kStandardDvb);
        EngineFeed::IndicatorLog log;
        log.Attach(engine);
        int packets = 0;
        // Counts the packets that reach a listener; the sync byte case needs this to be zero.
        engine.AddPacketListenerAll({[](void* user, const std::uint8_t*, std::int32_t, const std::int64_t*) { ++*static_cast<int*>(user); }, &packets});
        Sequence s;
        c.build(s);
        for (const Timed& t : s.items) {
            // Time moves only with these packets. That is why the case of the missing PAT feeds
            // 100 null packets from 10 to 1000 ms: without them the 0.5 s limit would never be
            // passed.
            const std::int64_t time = t.ms * kMs;
            engine.ProcessPacket(t.packet.data(), 188, &time);
        }
        for (const auto& [indicator, count] : c.counts) {
            EXPECT_EQ(log.Count(indicator), count) << "indicator " << indicator;
        }
        if (!c.message.empty()) {
            std::int32_t first = -1;
            for (const auto& [indicator, count] : c.counts) {
                // Takes the first entry that expects an event, skipping entries of 0. In the PCR
                // jump case this leaves only the discontinuity error.
                if (count > 0 && first == -1) first = indicator;
            }
            // A case with a message must expect at least one event; otherwise -1 would be used as
            // an index below.
            ASSERT_NE(first, -1);
            EXPECT_EQ(engine.m_indicators[first].message, c.message);
            EXPECT_TRUE(engine.m_indicators[first].latched);
        }
        // Asks whether the case lists this indicator at all, not how often it fired. The null
        // entry shows that the packet did not even create a record for its PID.
        if (c.counts.count(kSyncByteError) != 0) {
            EXPECT_EQ(packets, 0) << "a packet without sync reaches no listener";
            EXPECT_EQ(engine.m_pids[0x100], nullptr);
        }
    }
}

// The same three packets raise a single kContinuityCountError event in the table above, while the
// error counter of the PID ends at 2. The two counts follow different rules and cannot stand in
// for each other.
TEST(Indicators, ContinuityDoubleDuplicateCountsTwo)
{
    TsInfoImpl engine;
    const std::int64_t t = 0;
    for (int i = 0; i < 3; ++i) {
        const Bytes p = Packet(Pid(0x100, 5));
        engine.ProcessPacket(p.data(), 188, &t);
    }
    EXPECT_EQ(engine.m_pids[0x100]->ccErrors, 2);
}

TEST(Indicators, StateListenersHearOnlyChangesAndTheHundredMsCheckClears)
{
    TsInfoImpl engine;
    std::vector<std::pair<std::int32_t, bool>> states;
    // Bit n of the mask selects indicator n. Each call is stored as a pair of number and active
    // flag, so the order across both indicators is kept as well.
    engine.AddIndicatorStateListener(1u << kTsSyncLoss | 1u << kTransportError,
                                     {[](void* user, std::int32_t n, const IndicatorRecord* r) {
                                          static_cast<std::vector<std::pair<std::int32_t, bool>>*>(user)->push_back({n, r->active});
                                      },
                                      &states});
    EngineFeed::IndicatorLog log;
    log.Attach(engine);
    engine.SetSyncState(true);
    engine.SetSyncState(false);
    engine.SetSyncState(false);  // unchanged: nothing
    EXPECT_EQ(log.Count(kTsSyncLoss), 1);
    PacketSpec p = Pid(0x100, 0);
    p.transportError = true;
    // Errors at 0, 10 and 20 ms with counters 0, 1 and 2, so no continuity error mixes in. Each is
    // an event, but only the first changes the state.
    for (int i = 0; i < 3; ++i) {
        p.cc = i;
        const Bytes b = Packet(p);
        const std::int64_t t = i * 10 * kMs;
        engine.ProcessPacket(b.data(), 188, &t);
    }
    EXPECT_EQ(log.Count(kTransportError), 3);
    // One activation each; the sync loss (no clear delay) goes at the next 100 ms check, the
    // transport error 5 s after its last event.
    const std::int64_t later = 200 * kMs;
    // At 200 ms the last transport error, at 20 ms, is only 180 ms old, so it must stay active
    // while the sync loss clears.
    engine.ProcessTime(&later);
    const std::int64_t muchLater = 6000 * kMs;
    // At 6000 ms the 5 s after the last error ended at 5020 ms, so the transport error clears too.
    engine.ProcessTime(&muchLater);
    // The first call finds sync where there was none: that clears indicator 0 for its listeners.
    const std::vector<std::pair<std::int32_t, bool>> expected = {
        {kTsSyncLoss, false}, {kTsSyncLoss, true}, {kTransportError, true}, {kTsSyncLoss, false}, {kTransportError, false}};
    // The whole list is compared, so a repeated call for an unchanged state would fail here as
    // much as one left out.
    EXPECT_EQ(states, expected);
    // Clearing the active state leaves the event count alone; it takes SetStandard to reset the
    // count and the latch.
    EXPECT_EQ(engine.m_indicators[kTransportError].count, 3);
    engine.SetStandard(kStandardDvb);
    EXPECT_EQ(engine.m_indicators[kTransportError].count, 0);
    EXPECT_FALSE(engine.m_indicators[kTransportError].latched);
}

TEST(Indicators, PcrWithoutArrivalTimeIsNotSubtractedFrom)
{
    TsInfoImpl engine;
    PacketSpec p = Pid(0x100, 0);
    EngineFeed::IndicatorLog log;
    log.Attach(engine);
    for (int i = 0; i < 40; ++i) {
        p.cc = i & 0xF;
        // PCR and arrival time both advance 40 ms per packet, so the ideal result is no deviation
        // at all.
        p.pcr = 27000000LL + i * 40LL * 27000;
        const Bytes b = Packet(p);
        // Every fourth packet comes without an arrival time.
        const std::int64_t t = i % 4 == 3 ? NoTime : i * 40 * kMs;
        engine.ProcessPacket(b.data(), 188, &t);
    }
    EXPECT_EQ(log.Count(kPcrRepetitionError), 0);
    const PidInfoImpl& info = *engine.m_pids[0x100];
    EXPECT_EQ(info.pcrAccuracyMax, 0.0);
    // Shows that the PCRs with a time were still measured; otherwise the zeros above would also
    // come from ignoring every PCR.
    EXPECT_GT(info.pcrPerSecond, 0.0);
}

TEST(Indicators, PcrAccuracyOfIdealAndDisplacedPcrs)
{
    for (const bool displaced : {false, true}) {
        SCOPED_TRACE(displaced);
        TsInfoImpl engine;
        EngineFeed::IndicatorLog log;
        log.Attach(engine);
        // 10 packets every ms on PID 0x100, a PCR every 20 packets, exactly in step with the count.
        for (int i = 0; i < 30000; ++i) {
            // The continuity counter has 4 bits and wraps from 15 to 0.
            PacketSpec p = Pid(0x100, i & 0xF);
            // A PCR every 20 packets is one every 2 ms, or 54,000 ticks of 27 MHz. The 30,000
            // packets last 3 seconds, and the displaced PCR comes at 2 seconds.
            if (i % 20 == 0) {
                p.pcr = 1000000 + i * 2700LL;  // 2,700 ticks of 27 MHz per packet (10 packets per ms)
                if (displaced && i == 20000) {
                    p.pcr += 27;  // 1,000 ns
                }
            }
            const Bytes b = Packet(p);
            const std::int64_t t = i * kMs / 10;
            engine.ProcessPacket(b.data(), 188, &t);
        }
        const PidInfoImpl& info = *engine.m_pids[0x100];
        // 10 packets per ms are 10,000 packets of 1504 bits per second, which is 15,040,000 bit/s.
        // The single displaced PCR must not shift this by more than 1.
        EXPECT_NEAR(info.pcrRate, 15040000, 1);
        // Works in both directions: the ideal run must give no event and the displaced run at
        // least one. The exact number is left open.
        EXPECT_EQ(log.Count(kPcrAccuracyError) > 0, displaced);
        if (!displaced) {
            EXPECT_LT(info.pcrAccuracyMax, 1.0);
        }
    }
}

}  // namespace IndicatorTestLocal
