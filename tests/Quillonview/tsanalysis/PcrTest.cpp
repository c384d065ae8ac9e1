// PcrErrorCalculator and PcrAnalyser: line fit, accuracy, outliers, restarts, intervals and the
// per-PID statistics.
#include "TsTestSupport.h"

#include "Quillonview/tsanalysis/PcrErrorCalculator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PcrTestLocal {

using namespace TsTest;

namespace {

// 2700 ticks of 27 MHz per packet: 1504 x 27e6 / 2700 = 15,040,000 bit/s.
constexpr std::uint64_t kTicksPerPacket = 2700;
constexpr std::uint32_t kRate = 15'040'000;
constexpr std::uint64_t kPcrStart = 1'000'000'000ull;

struct MeasureResult {
    bool valid;
    std::int32_t accuracy;
    double offset;
};

MeasureResult Feed(PcrErrorCalculator& calc, std::uint64_t packet, std::int64_t error = 0, bool disc = false,
                   std::uint32_t rate = kRate)
{
    MeasureResult r{false, 0, 0};
    const std::uint64_t pcr = kPcrStart + packet * kTicksPerPacket + error;
    r.valid = calc.Measure(packet, pcr, disc, rate, r.accuracy, r.offset);
    return r;
}

} // namespace

TEST(PcrErrorCalculator, PcrsOnTheLineAreExact)
{
    PcrErrorCalculator calc;
    int valid = 0;
    for (std::uint64_t i = 0; i < 200; ++i) {
        const MeasureResult r = Feed(calc, i * 10);
        if (i < 25) {
            EXPECT_FALSE(r.valid) << i;
            continue;
        }
        ASSERT_TRUE(r.valid) << i;
        ++valid;
        EXPECT_EQ(r.accuracy, 0) << i;
        EXPECT_NEAR(r.offset, 0.0, 1e-6) << i;
    }
    EXPECT_EQ(valid, 175);
    EXPECT_NEAR(calc.GetRate(), kRate, 1e-3);
}

TEST(PcrErrorCalculator, FrequencyOffsetAgainstTheNominalRate)
{
    PcrErrorCalculator calc;
    MeasureResult r{};
    for (std::uint64_t i = 0; i < 60; ++i) {
        // The nominal rate is 100 ppm below the rate the PCRs imply.
        r = Feed(calc, i * 10, 0, false, static_cast<std::uint32_t>(kRate / 1.0001));
    }
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.offset, 100.0, 0.1);
}

TEST(PcrErrorCalculator, LatePcrWithZeroDeviationIsAddedAndReported)
{
    PcrErrorCalculator calc;
    for (std::uint64_t i = 0; i < 40; ++i) {
        Feed(calc, i * 10);
    }
    const MeasureResult late = Feed(calc, 400, 1000);
    ASSERT_TRUE(late.valid);
    // 1000 ticks are 37,037 ns; the refit that includes the sample takes its share.
    EXPECT_GT(late.accuracy, 30'000);
    EXPECT_LT(late.accuracy, 37'037);
}

TEST(PcrErrorCalculator, SixOutliersInARowRestartTheFit)
{
    PcrErrorCalculator calc;
    std::uint64_t packet = 0;
    // A little jitter gives a deviation, so that far PCRs count as outliers.
    for (int i = 0; i < 60; ++i, packet += 10) {
        Feed(calc, packet, (i % 2) ? 2 : -2);
    }
    ASSERT_GT(calc.GetDeviation(), 0.0);
    for (int i = 0; i < 5; ++i, packet += 10) {
        const MeasureResult r = Feed(calc, packet, 5000);
        EXPECT_TRUE(r.valid) << "outlier " << i << " is still reported";
        EXPECT_GT(r.accuracy, 150'000);
    }
    EXPECT_FALSE(Feed(calc, packet, 5000).valid);
    packet += 10;
    EXPECT_EQ(calc.GetState(), 0);
    for (int i = 0; i < 25; ++i, packet += 10) {
        EXPECT_FALSE(Feed(calc, packet).valid) << i;
    }
    EXPECT_TRUE(Feed(calc, packet).valid);
}

TEST(PcrErrorCalculator, BackwardsStepsAndDiscontinuitiesRestart)
{
    struct Case {
        const char* name;
        std::int64_t error;
        bool discontinuity;
    };
    for (const Case c : {Case{"backwards", -100000, false}, Case{"flagged", 0, true}}) {
        PcrErrorCalculator calc;
        for (std::uint64_t i = 0; i < 30; ++i) {
            Feed(calc, i * 10);
        }
        ASSERT_EQ(calc.GetState(), 2) << c.name;
        EXPECT_FALSE(Feed(calc, 300, c.error, c.discontinuity).valid) << c.name;
        EXPECT_EQ(calc.GetState(), 0) << c.name;
    }
}

TEST(PcrErrorCalculator, LongRunsRebaseWithoutLosingTheFit)
{
    PcrErrorCalculator calc;
    // 100 s of PCRs every 40 ms at 15 Mbit/s: dy passes 2^31 ticks (79.5 s) on the way.
    const std::uint64_t packetsPer40ms = kRate / 1504 / 25;
    int invalidAfterStart = 0;
    for (std::uint64_t i = 0; i < 2500; ++i) {
        const MeasureResult r = Feed(calc, i * packetsPer40ms);
        if (i >= 25) {
            if (!r.valid) {
                ++invalidAfterStart;
            } else {
                EXPECT_LE(std::abs(r.accuracy), 1) << i;
            }
        }
    }
    EXPECT_LE(invalidAfterStart, 2);
}

// ---------------------------------------------------------------------------------------------
// Through the analyser

namespace {

std::vector<std::uint8_t> PcrStream(std::uint16_t pid, int count, std::uint64_t firstPcr, int fillerPerPcr,
                                    std::uint64_t ticksPerPacket)
{
    std::vector<std::uint8_t> out;
    std::uint64_t packet = 0;
    for (int i = 0; i < count; ++i) {
        Append(out, MakePcrPacket(pid, static_cast<std::uint8_t>(i & 0x0F), firstPcr + packet * ticksPerPacket));
        Append(out, NullPackets(static_cast<std::size_t>(fillerPerPcr)));
        packet += 1 + static_cast<std::uint64_t>(fillerPerPcr);
    }
    return out;
}

} // namespace

TEST(PcrAnalyser, MeasuresAPidAndFillsItsRecord)
{
    Rig rig;
    // 188 bytes at 15.04 Mbit/s take 100 us = 2700 ticks: PCRs exactly on the packet clock.
    rig.analyser->SetTsRate(kRate);
    rig.analyser->GetPcrAnalyser().SetGraphPid(0x101);
    const std::vector<std::uint8_t> bytes = PcrStream(0x101, 100, kPcrStart, 39, kTicksPerPacket);
    rig.Feed(bytes);
    rig.analyser->UpdatePids();
    const Pid& record = rig.analyser->GetPidDatabase()[0x101];
    EXPECT_TRUE(record.hasPcr);
    EXPECT_TRUE(record.pcrStatisticsValid);
    EXPECT_EQ(record.pcrAccuracyDeviation, 0);
    EXPECT_EQ(record.pcrUpperLimit, 0);
    EXPECT_EQ(record.pcrLowerLimit, 0);
    EXPECT_NEAR(record.pcrFrequencyOffset, 0.0, 1e-3);
    // 40 packets of 188 bytes at 15.04 Mbit/s: 4 ms.
    EXPECT_EQ(record.pcrInterval, 4'000'000u);
    EXPECT_FALSE(rig.analyser->GetPidDatabase()[0x1FFF].hasPcr);

    // Every PCR but the first reaches the checker; intervals once the previous one was measured.
    ASSERT_EQ(rig.checker.pcrs.size(), 99u);
    EXPECT_EQ(rig.checker.pcrs.front().interval, 0);
    EXPECT_EQ(rig.checker.pcrs.back().interval, 4'000'000);
    EXPECT_EQ(rig.checker.pcrs.back().arrivalDifference, 4'000'000);
    // The PCR graph gets the same samples.
    const auto samples = rig.owner.Of(AnalysisMessage::kPcrAccuracySample);
    ASSERT_EQ(samples.size(), 99u);
    const auto& last = static_cast<const PcrAccuracySample&>(*samples.back().payload);
    EXPECT_EQ(last.pid, 0x101);
    EXPECT_EQ(last.arrivalDifference, 4'000'000);
}

// A file played in a loop: its 100 PCRs and their counters come again from the start. Told of the
// seam, the analyser takes the first packet after it as the start of a new run: no continuity
// error, the checker hears nothing of the step back to the first PCR, the graph gets that sample
// as a run start without an accuracy, and the clock is measured again from there. Not told, the
// same bytes are a broken stream.
TEST(PcrAnalyser, ANewRunIsJudgedAgainstNothingBeforeIt)
{
    // PCRs in packets with payload, whose counter runs on; 39 null packets after each.
    std::vector<std::uint8_t> pass;
    for (int i = 0; i < 100; ++i) {
        PacketFields f;
        f.pid = 0x101;
        f.cc = static_cast<std::uint8_t>(i & 0x0F);
        f.afLength = 7;
        f.afFlags = 0x10;
        f.pcr = kPcrStart + static_cast<std::uint64_t>(i) * 40 * kTicksPerPacket;
        Append(pass, MakePacket(f));
        Append(pass, NullPackets(39));
    }
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "told of the seam" : "not told");
        Rig rig;
        rig.analyser->SetTsRate(kRate);
        rig.analyser->GetPcrAnalyser().SetGraphPid(0x101);
        rig.Feed(pass);
        ASSERT_EQ(rig.checker.pcrs.size(), 99u);
        ASSERT_TRUE(rig.checker.ccErrors.empty());
        if (told)
            rig.analyser->StartNewRun();
        rig.Feed(pass);
        const auto samples = rig.owner.Of(AnalysisMessage::kPcrAccuracySample);
        ASSERT_EQ(samples.size(), 199u);
        const auto& seam = static_cast<const PcrAccuracySample&>(*samples[99].payload);
        if (told) {
            EXPECT_TRUE(rig.checker.ccErrors.empty());
            // The second pass's first PCR is not reported; the 99 after it are, as in the first.
            ASSERT_EQ(rig.checker.pcrs.size(), 198u);
            // The PCR after it follows an unmeasured sample: no PCR interval yet, the arrival
            // interval as ever.
            EXPECT_FALSE(rig.checker.pcrs[99].discontinuity);
            EXPECT_EQ(rig.checker.pcrs[99].interval, 0);
            EXPECT_EQ(rig.checker.pcrs[99].arrivalDifference, 4'000'000);
            EXPECT_TRUE(seam.runStart);
            EXPECT_EQ(seam.accuracy, 0);
        } else {
            EXPECT_EQ(rig.checker.ccErrors.size(), 1u);
            ASSERT_EQ(rig.checker.pcrs.size(), 199u);
            EXPECT_LT(rig.checker.pcrs[99].interval, 0) << "the step back to the first PCR";
            EXPECT_FALSE(seam.runStart);
        }
        for (std::size_t i = 100; i < samples.size(); ++i)
            EXPECT_FALSE(static_cast<const PcrAccuracySample&>(*samples[i].payload).runStart) << i;
        // Measured again once the fit has its PCRs: the second pass ends as exact as the first.
        EXPECT_EQ(rig.checker.pcrs.back().accuracy, 0);
        EXPECT_EQ(rig.checker.pcrs.back().interval, 4'000'000);
    }
}

TEST(PcrAnalyser, IntervalAcrossThePcrWrap)
{
    Rig rig;
    rig.analyser->SetTsRate(kRate);
    // Start 60 PCRs (2.4 s) before the wrap of 2^33 x 300 ticks.
    const std::uint64_t start = PcrAnalyser::kPcrRange - 30 * 40 * kTicksPerPacket;
    std::vector<std::uint8_t> bytes;
    std::uint64_t packet = 0;
    for (int i = 0; i < 60; ++i) {
        Append(bytes, MakePcrPacket(0x101, static_cast<std::uint8_t>(i & 0x0F),
                                    (start + packet * kTicksPerPacket) % PcrAnalyser::kPcrRange));
        Append(bytes, NullPackets(39));
        packet += 40;
    }
    rig.Feed(bytes);
    // Around the wrap the fit restarts, but no interval is ever negative or huge.
    for (const auto& call : rig.checker.pcrs) {
        EXPECT_TRUE(call.interval == 0 || call.interval == 4'000'000) << call.interval;
    }
}

TEST(PcrAnalyser, HasPcrEndsTenSecondsAfterTheLastPcr)
{
    Rig rig;
    rig.analyser->SetTsRate(kRate);
    rig.Feed(PcrStream(0x101, 50, kPcrStart, 39, kTicksPerPacket));
    rig.analyser->UpdatePids();
    ASSERT_TRUE(rig.analyser->GetPidDatabase()[0x101].hasPcr);
    // No PCR since the last pass, but the last one is less than 10 s old.
    rig.analyser->UpdatePids();
    EXPECT_TRUE(rig.analyser->GetPidDatabase()[0x101].hasPcr);
    std::vector<std::uint8_t> filler = NullPackets(10000);
    for (int i = 0; i < 11; ++i) {
        rig.Feed(filler);
    }
    rig.analyser->UpdatePids();
    EXPECT_FALSE(rig.analyser->GetPidDatabase()[0x101].hasPcr);
}

TEST(PcrAnalyser, DiscontinuityIndicatorRestartsAndIsLeftOutOfTheStatistics)
{
    Rig rig;
    rig.analyser->SetTsRate(kRate);
    std::vector<std::uint8_t> bytes = PcrStream(0x101, 40, kPcrStart, 39, kTicksPerPacket);
    Append(bytes, MakePcrPacket(0x101, 8, 5'000'000'000ull, true));
    rig.Feed(bytes);
    ASSERT_FALSE(rig.checker.pcrs.empty());
    EXPECT_TRUE(rig.checker.pcrs.back().discontinuity);
    const auto* stats = rig.analyser->GetPcrAnalyser().GetStats(0x101);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->calculator.GetState(), 0);
    EXPECT_TRUE(stats->samples.Newest().discontinuity);
    EXPECT_FALSE(stats->samples.Newest().accuracyValid);
}

}  // namespace PcrTestLocal
