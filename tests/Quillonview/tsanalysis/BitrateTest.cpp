// BitrateAnalyser: slice rates, gate averages, history, peaks and shares.
#include "Quillonview/tsanalysis/BitrateAnalyser.h"

#include <gtest/gtest.h>

namespace BitrateTestLocal {

namespace {

// Runs `slices` slices in which `pid` has `pidPackets` of `slicePackets` packets.
void RunSlices(BitrateAnalyser& analyser, std::uint32_t pid, std::uint32_t pidPackets, std::uint32_t slicePackets,
               std::uint32_t rate188, int slices)
{
    for (int s = 0; s < slices; ++s) {
        for (std::uint32_t i = 0; i < slicePackets; ++i) {
            // The packets of `pid` come first and null packets fill up the slice, so the total
            // stays at slicePackets. With 1 of 10 packets at 10,000,000 b/s, the slice rate of
            // `pid` is 1,000,000 b/s.
            analyser.CountPacket(i < pidPackets ? pid : 0x1FFF);
        }
        // Tick closes the slice just counted with the given stream rate; only then does StartSlice
        // open the next one.
        analyser.Tick(rate188);
        analyser.StartSlice(TsRefTime());
    }
}

// UpdatePid clears a record that is not marked present, so a test that wants figures has to start
// from this one.
Pid PresentRecord(std::uint32_t pid)
{
    Pid record(pid);
    record.present = true;
    return record;
}

} // namespace

TEST(BitrateAnalyser, ShareOfPacketsTimesTheRateFromTheTwelfthSlice)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    EXPECT_EQ(analyser->GetGateCount(), 10u);
    // Of the 100 slices in 10 s, 100 - 10 + 1 = 91 positions hold a full gate of 10 slices.
    EXPECT_EQ(analyser->GetHistoryCount(), 91u);
    Pid record = PresentRecord(0x100);
    // One slice per pass, with an update after each, pins down the exact slice at which the rate
    // appears: still 0 after the eleventh, set after the twelfth.
    for (int slice = 1; slice <= 12; ++slice) {
        RunSlices(*analyser, 0x100, 1, 10, 10'000'000, 1);
        analyser->UpdatePid(record);
        if (slice < 12) {
            EXPECT_EQ(record.bitRate, 0u) << slice;
        }
    }
    EXPECT_EQ(record.bitRate, 1'000'000u);
    EXPECT_EQ(record.maximum, 1'000'000u);
    // The zeros reported during the first eleven slices must not count as a minimum.
    EXPECT_EQ(record.minimum, 1'000'000u);
    EXPECT_DOUBLE_EQ(record.share, 10.0);
}

TEST(BitrateAnalyser, ZeroRateGivesZeroSlices)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    Pid record = PresentRecord(0x100);
    // Twenty slices are well past the twelfth, so a zero here comes from the rate and not from the
    // start-up phase. The share is 0 too, although half of the packets belong to the PID.
    RunSlices(*analyser, 0x100, 5, 10, 0, 20);
    analyser->UpdatePid(record);
    EXPECT_EQ(record.bitRate, 0u);
    EXPECT_EQ(record.peakMaximum, 0u);
    EXPECT_DOUBLE_EQ(record.share, 0.0);
}

TEST(BitrateAnalyser, BurstRaisesThePeakAndTheGateAverage)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    Pid record = PresentRecord(0x100);
    RunSlices(*analyser, 0x100, 1, 10, 10'000'000, 15);
    RunSlices(*analyser, 0x100, 5, 10, 10'000'000, 1);
    analyser->UpdatePid(record);
    // Peaks are taken from single slices, the bit rate from the gate of ten: (9 x 1,000,000 +
    // 5,000,000) / 10 = 1,400,000.
    EXPECT_EQ(record.peakMaximum, 5'000'000u);
    EXPECT_EQ(record.peakMinimum, 1'000'000u);
    EXPECT_EQ(record.bitRate, 1'400'000u);
    // Ten more slices push the burst out of the gate, so the average falls back while the maximum
    // and the peak still show it.
    RunSlices(*analyser, 0x100, 1, 10, 10'000'000, 10);
    analyser->UpdatePid(record);
    EXPECT_EQ(record.bitRate, 1'000'000u);
    EXPECT_EQ(record.maximum, 1'400'000u);
    EXPECT_EQ(record.peakMaximum, 5'000'000u);
}

TEST(BitrateAnalyser, APidThatStopsFadesToZero)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    Pid record = PresentRecord(0x100);
    RunSlices(*analyser, 0x100, 2, 10, 10'000'000, 20);
    // Ten empty slices fill the whole gate, which brings the average to exactly 0; with nine, one
    // slice of 2,000,000 would leave 200,000.
    RunSlices(*analyser, 0x100, 0, 10, 10'000'000, 10);
    analyser->UpdatePid(record);
    EXPECT_EQ(record.bitRate, 0u);
    EXPECT_EQ(record.maximum, 2'000'000u);
    EXPECT_EQ(record.peakMinimum, 0u);
}

TEST(BitrateAnalyser, AbsentRecordIsClearedWithItsStatistics)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    Pid record = PresentRecord(0x100);
    RunSlices(*analyser, 0x100, 2, 10, 10'000'000, 20);
    // The update must empty the analyser's own history for this PID as well as the record's
    // figures.
    record.present = false;
    analyser->UpdatePid(record);
    EXPECT_EQ(record.bitRate, 0u);
    EXPECT_EQ(analyser->GetStats(0x100).history.Count(), 0u);
}

TEST(BitrateAnalyser, HistoryStaysBoundedForEveryProfile)
{
    struct Case {
        const char* name;
        std::uint32_t gate;
        std::uint32_t slice;
        std::uint32_t gateCount;
        std::uint32_t historyCount;
    };
    const Case cases[] = {
        {"shortTerm", 1000, 100, 10, 91},
        // A gate longer than the 10-s history: one gate's worth of averages is kept.
        {"longTerm", 60000, 1000, 60, 60},
        {"user", 30000, 500, 60, 60},
    };
    for (const Case& c : cases) {
        auto analyser = std::make_unique<BitrateAnalyser>();
        analyser->ApplySettings(c.gate, c.slice, TsRefTime());
        EXPECT_EQ(analyser->GetGateCount(), c.gateCount) << c.name;
        EXPECT_EQ(analyser->GetHistoryCount(), c.historyCount) << c.name;
        // A thousand slices overfill the window and the history in each case, so the counts below
        // are the upper bounds.
        RunSlices(*analyser, 0x100, 3, 10, 10'000'000, 1000);
        const PidBitrateStats& stats = analyser->GetStats(0x100);
        EXPECT_EQ(stats.history.Count(), c.historyCount) << c.name;
        EXPECT_EQ(stats.window.Count(), c.gateCount) << c.name;
        Pid record = PresentRecord(0x100);
        analyser->UpdatePid(record);
        // 3 of 10 packets at 10,000,000 b/s, whatever the lengths of gate and slice.
        EXPECT_EQ(record.bitRate, 3'000'000u) << c.name;
    }
}

TEST(BitrateAnalyser, SameSettingsKeepTheMeasurement)
{
    auto analyser = std::make_unique<BitrateAnalyser>();
    RunSlices(*analyser, 0x100, 3, 10, 10'000'000, 20);
    // These equal the settings a new analyser starts with, so the call must not discard what was
    // measured.
    analyser->ApplySettings(1000, 100, TsRefTime(5));
    EXPECT_GT(analyser->GetStats(0x100).history.Count(), 0u);
    // A changed gate starts the measurement again: the history is empty, the slice begins at the
    // time passed in, and the gate holds 2000 / 100 = 20 slices.
    analyser->ApplySettings(2000, 100, TsRefTime(7));
    EXPECT_EQ(analyser->GetStats(0x100).history.Count(), 0u);
    EXPECT_EQ(analyser->GetSliceStart().GetNs(), 7);
    EXPECT_EQ(analyser->GetGateCount(), 20u);
}

}  // namespace BitrateTestLocal
