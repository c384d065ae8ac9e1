// Constant-rate streams made by tools/tsfixtures: per-PID bit rates against the packet shares of
// the mux rate, and PCR accuracy on clean and on jittered PCRs.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace FixtureStreamTestLocal {

using namespace TsTest;

namespace {

constexpr std::uint32_t kMuxRate = 600'000;

// Feeds the stream in 2048-byte reads, closing bit-rate slices after each read as the timer does.
void FeedWithSlices(Rig& rig, const std::vector<std::uint8_t>& bytes)
{
    std::size_t position = 0;
    while (position + 188 <= bytes.size()) {
        const std::size_t length = std::min<std::size_t>(2048, bytes.size() - position);
        const std::uint32_t consumed = rig.analyser->ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
        ASSERT_GT(consumed, 0u);
        position += consumed;
        rig.analyser->RunBitrateSlice();
    }
}

std::map<std::uint32_t, std::uint64_t> CountPackets(const std::vector<std::uint8_t>& bytes)
{
    std::map<std::uint32_t, std::uint64_t> counts;
    for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
        ++counts[Tp(bytes.data() + i).GetPid()];
    }
    return counts;
}

} // namespace

TEST(FixtureStreams, PidRatesAreTheirShareOfTheMuxRate)
{
    const std::vector<std::uint8_t> bytes = ReadFile(Fixture("cbr600k.ts"));
    ASSERT_FALSE(bytes.empty());
    const auto counts = CountPackets(bytes);
    const double total = static_cast<double>(bytes.size() / 188);
    ASSERT_EQ(total, 1205.0) << "the gate below is cut to this fixture";

    // The stream plays three times in a row with a gate as long as one pass (1205 packets take
    // 3020.3 ms at the mux rate: 151 slices of 20 ms), so the gate holds the same mix of packets
    // as the file. Fed packet by packet, the slices close on time.
    Rig rig;
    rig.analyser->SetTsRate(kMuxRate);
    rig.analyser->GetBitrateAnalyser().ApplySettings(3020, 20, rig.analyser->GetCurrentTime());
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t position = 0; position + 188 <= bytes.size(); position += 188) {
            rig.analyser->ProcessBuffer(bytes.data() + position, 188);
            rig.analyser->RunBitrateSlice();
        }
    }
    rig.analyser->UpdatePids();

    for (const auto& [pid, packets] : counts) {
        const Pid& record = rig.analyser->GetPidDatabase()[pid];
        const double expected = packets / total * kMuxRate;
        // A table PID has about 30 packets in the gate: one more or less is 501 bit/s there.
        const double tolerance = 0.01 * expected + (packets < 100 ? 501 : 0);
        EXPECT_NEAR(record.bitRate, expected, tolerance) << "PID " << pid;
        EXPECT_NEAR(record.share, 100.0 * record.bitRate / kMuxRate, 1e-9) << "PID " << pid;
    }
    // The rates of all PIDs add up to the mux rate.
    std::uint64_t sum = 0;
    for (const auto& entry : counts) {
        sum += rig.analyser->GetPidDatabase()[entry.first].bitRate;
    }
    EXPECT_NEAR(static_cast<double>(sum), kMuxRate, 0.005 * kMuxRate);
}

TEST(FixtureStreams, CleanPcrsAreAccurateWithin500ns)
{
    const std::vector<std::uint8_t> bytes = ReadFile(Fixture("cbr600k.ts"));
    ASSERT_FALSE(bytes.empty());
    Rig rig;
    rig.analyser->SetTsRate(kMuxRate);
    FeedWithSlices(rig, bytes);
    rig.analyser->UpdatePids();

    for (const auto& call : rig.checker.pcrs) {
        ASSERT_EQ(call.pid, 0x100);
        EXPECT_LE(std::abs(call.accuracy), 500);
    }
    ASSERT_GT(rig.checker.pcrs.size(), 100u);
    const Pid& record = rig.analyser->GetPidDatabase()[0x100];
    ASSERT_TRUE(record.pcrStatisticsValid);
    EXPECT_TRUE(record.hasPcr);
    EXPECT_LE(record.pcrUpperLimit, 500);
    EXPECT_GE(record.pcrLowerLimit, -500);
    EXPECT_LE(record.pcrPeakUpper, 500);
    EXPECT_GE(record.pcrPeakLower, -500);
    EXPECT_LT(record.pcrAccuracyDeviation, 500);
    // The PCRs follow the mux rate: no frequency offset worth the name.
    EXPECT_LT(std::fabs(record.pcrFrequencyOffset), 1.0);
    // A PCR every 20 ms.
    EXPECT_NEAR(record.pcrInterval, 20'000'000.0, 2'000'000.0);
}

TEST(FixtureStreams, JitteredPcrsShowDeviationsOfTheirSize)
{
    const std::vector<std::uint8_t> bytes = ReadFile(Fixture("cbr600k_pcrjitter2us.ts"));
    ASSERT_FALSE(bytes.empty());
    Rig rig;
    rig.analyser->SetTsRate(kMuxRate);
    FeedWithSlices(rig, bytes);
    rig.analyser->UpdatePids();

    std::int32_t largest = 0;
    for (const auto& call : rig.checker.pcrs) {
        largest = std::max(largest, std::abs(call.accuracy));
        // Jitter of at most 2 us (54 ticks) plus what the fit itself moves.
        EXPECT_LE(std::abs(call.accuracy), 3000);
    }
    EXPECT_GE(largest, 1500);
    const Pid& record = rig.analyser->GetPidDatabase()[0x100];
    ASSERT_TRUE(record.pcrStatisticsValid);
    EXPECT_GE(record.pcrPeakUpper, 1200);
    EXPECT_LE(record.pcrPeakLower, -1200);
    EXPECT_LE(record.pcrPeakUpper, 3000);
    EXPECT_GE(record.pcrPeakLower, -3000);
    // Uniform jitter of +-2 us has a standard deviation of 2 / sqrt(3) = 1.15 us.
    EXPECT_GT(record.pcrAccuracyDeviation, 700);
    EXPECT_LT(record.pcrAccuracyDeviation, 1600);
}

}  // namespace FixtureStreamTestLocal
