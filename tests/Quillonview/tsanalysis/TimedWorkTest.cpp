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

// A network stream that ends: no byte comes after the last one. Its PIDs stay listed, but their
// rates do not linger: the stall step closes every slice it spans with nothing in it, so the PID
// tree reads 0 once it ran, as it would over a quiet gate of a PID that stopped.
TEST(TsAnalyserTimedWork, RatesFallToZeroWhenTheInputStops)
{
    ClockedRig rig;
    rig.analyser->SetTsRate(1'504'000);   // 1,000 packets a second
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 100; ++i) {
        if (i % 10 == 0) {
            PacketFields f;
            f.cc = static_cast<std::uint8_t>(i / 10);
            Append(block, MakePacket(f));
        } else {
            Append(block, NullPackets(1));
        }
    }
    // 3 s of the stream, 100 ms a block: PID 0x100 has a tenth of it.
    for (int i = 0; i < 30; ++i) {
        // Each block's ten packets on 0x100 count on from the last block's.
        for (int k = 0; k < 10; ++k)
            block[k * 10 * 188 + 3] = static_cast<std::uint8_t>(0x10 | ((i * 10 + k) & 0x0F));
        rig.analyser->ProcessBuffer(block.data(), static_cast<std::uint32_t>(block.size()));
        g_tick += 100;
        rig.analyser->OnTimer();
    }
    const Pid& record = rig.analyser->GetPidDatabase()[0x100];
    ASSERT_TRUE(record.present);
    EXPECT_NEAR(record.bitRate, 150'400u, 1'000u);
    EXPECT_EQ(record.ccErrors, 0u);

    // Nothing more arrives; the processing thread's passes go on every 250 ms.
    for (int i = 0; i < 10; ++i) {
        g_tick += 250;
        rig.analyser->OnTimer();
    }
    EXPECT_TRUE(record.present) << "listed until its time-out";
    EXPECT_EQ(record.bitRate, 0u);
    EXPECT_EQ(rig.analyser->GetPidDatabase()[0x1FFF].bitRate, 0u);
}

}  // namespace TimedWorkTestLocal
