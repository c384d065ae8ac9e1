// When the analyser's timed work falls due on the clock alone: what the processing thread sleeps
// until while no bytes arrive.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

namespace TimedWorkTestLocal {

using namespace TsTest;

namespace {

std::uint32_t g_tick = 0;

// An analyser like the rig's, on a tick count the test drives.
struct ClockedRig {
    ClockedRig()
    {
        g_tick = 50'000;
        TsAnalyserBinding binding;
        binding.owner = &owner;
        binding.checker = &checker;
        binding.tableProcessor = &tables;
        binding.tickCount = [] { return g_tick; };
        analyser->Bind(binding);
        analyser->Reset();
    }

    RecordingOwner owner;
    RecordingChecker checker;
    RecordingTableProcessor tables;
    std::unique_ptr<TsAnalyser> analyser = std::make_unique<TsAnalyser>();
};

} // namespace

// The 250-ms pass, the 1-s pass and the stall step after 2,000 ms without bytes each date the
// next wake-up; when the stall step moves stream time, the next pass is due at once so that the
// checker sees the new time without waiting for the next 250-ms pass.
TEST(TsAnalyserTimedWork, NextWakeUpIsTheEarliestPassDueOnTheClock)
{
    ClockedRig rig;
    rig.analyser->SetTsRate(1'000'000);
    const std::vector<std::uint8_t> bytes = NullPackets(50);
    rig.analyser->ProcessBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    rig.analyser->OnTimer();
    ASSERT_EQ(rig.analyser->MsUntilTimedWork(), 250u);

    struct Step {
        std::uint32_t advanceMs;
        bool timerPass;
        std::uint32_t due;
    };
    // Ticks from 50,000 ms, the last bytes at 50,000.
    const Step steps[] = {
        {100, false, 150},  // 50,100
        {150, false, 0},    // 50,250: the 250-ms pass is due
        {0, true, 250},
        {250, true, 250},   // 50,500
        {250, true, 250},   // 50,750
        {249, false, 1},    // 50,999
        {1, true, 250},     // 51,000: both passes ran
        {250, true, 250},   // 51,250
        {250, true, 250},   // 51,500
        {250, true, 250},   // 51,750: the stall step is 251 ms away
        {250, true, 1},     // 52,000: 2,000 ms without bytes; the stall step needs one more
        {1, true, 0},       // 52,001: the stall step moved stream time after the checker's pass
        {0, true, 249},     // the checker has the new time; the 250-ms pass is next again
    };
    const TsRefTime before = rig.analyser->GetCurrentTime();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        g_tick += steps[i].advanceMs;
        if (steps[i].timerPass) {
            rig.analyser->OnTimer();
        }
        EXPECT_EQ(rig.analyser->MsUntilTimedWork(), steps[i].due) << "step " << i << " at tick " << g_tick;
    }
    // Stream time followed the clock over the stall, and the checker's last pass saw it.
    EXPECT_EQ(rig.analyser->GetCurrentTime() - before, 2'001'000'000);
    ASSERT_FALSE(rig.checker.periodic.empty());
    EXPECT_TRUE(rig.checker.periodic.back() == rig.analyser->GetCurrentTime());
}

}  // namespace TimedWorkTestLocal
