// Reset, restart, standard and character table: what each clears and what it keeps.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace LifecycleTestLocal {

using namespace TsTest;

namespace {

// Ten null packets come first, then five packets of PID 0x100 whose counters run 0, 2, 4, 6, 8.
// Each one after the first skips a value, so a restart has continuity state to clear as well as
// the PID itself.
std::vector<std::uint8_t> SomePackets()
{
    std::vector<std::uint8_t> bytes = NullPackets(10);
    for (int i = 0; i < 5; ++i) {
        PacketFields s;
        s.pid = 0x100;
        s.cc = static_cast<std::uint8_t>(i * 2);
        Append(bytes, MakePacket(s));
    }
    return bytes;
}

} // namespace

TEST(TsAnalyserLifecycle, RestartClearsTheAnalysisButKeepsSyncAndRate)
{
    Rig rig;
    rig.analyser->SetTsRate(1'000'000);
    rig.Feed(SomePackets());
    rig.analyser->UpdatePids();
    ASSERT_TRUE(rig.analyser->GetPidDatabase()[0x100].present);
    // The counts so far are kept and compared as differences, so resets made while the rig was set
    // up or fed do not matter.
    const int tableResets = rig.tables.resets;
    const int checkerResets = rig.checker.resets;
    // Without this, a bandwidth list sent before the restart would be counted below, where exactly
    // one is expected.
    rig.owner.messages.clear();

    rig.analyser->Restart();
    EXPECT_TRUE(rig.analyser->IsInSync());
    EXPECT_EQ(rig.analyser->GetTsRate(), 1'000'000u);
    EXPECT_FALSE(rig.analyser->GetPidState(0x100).seen);
    EXPECT_FALSE(rig.analyser->GetPidDatabase()[0x100].present);
    EXPECT_EQ(rig.tables.resets, tableResets + 1);
    EXPECT_EQ(rig.checker.resets, checkerResets + 1);
    // The user interface learns that no PID has a T2-MI bandwidth any more.
    const auto lists = rig.owner.Of(AnalysisMessage::kT2miBandwidthList);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(static_cast<const T2miBandwidthList&>(*lists[0].payload).any);
}

TEST(TsAnalyserLifecycle, StandardRestartsAndReachesTheTableProcessor)
{
    Rig rig;
    rig.Feed(SomePackets());
    const int resets = rig.tables.resets;
    rig.analyser->SetStandard(1);
    EXPECT_EQ(rig.analyser->GetStandard(), 1);
    EXPECT_EQ(rig.tables.standards, (std::vector<int>{1}));
    // Once by the restart, once after the standard was stored.
    EXPECT_EQ(rig.tables.resets, resets + 2);
    EXPECT_FALSE(rig.analyser->GetPidState(0x100).seen);
}

// Every way the analysis starts afresh drops the teletext decoders, the restarts that a new
// standard or character table makes included.
TEST(TsAnalyserLifecycle, ResetAndEveryRestartDropTheTeletextDecoders)
{
    // Stands in for the teletext decoders: it ignores the PES data and counts only how often it is
    // told to drop what it holds.
    struct CountingTeletext final : ITeletextPesFilter {
        void FilterPes(int, const PesBuffer&) override {}
        void Clear() override { ++clears; }
        int clears = 0;
    };
    // In the last row SetStandard(1) makes the one restart. SetCharacterTable(7) adds none under
    // standard 1, so the total is 1 and not 2.
    const struct {
        const char* name;
        std::function<void(TsAnalyser&)> start;
        int clears;
    } cases[] = {
        {"reset", [](TsAnalyser& a) { a.Reset(); }, 1},
        {"restart", [](TsAnalyser& a) { a.Restart(); }, 1},
        {"standard", [](TsAnalyser& a) { a.SetStandard(3); }, 1},
        {"character table (dvb)", [](TsAnalyser& a) { a.SetCharacterTable(7); }, 1},
        {"character table (atsc)", [](TsAnalyser& a) { a.SetStandard(1); a.SetCharacterTable(7); }, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        CountingTeletext teletext;
        // Binds the rig's own recorders again together with the teletext counter. The expected
        // counts are exact, so a Clear made by Bind itself would also fail a case.
        TsAnalyserBinding binding;
        binding.owner = &rig.owner;
        binding.checker = &rig.checker;
        binding.tableProcessor = &rig.tables;
        binding.teletext = &teletext;
        rig.analyser->Bind(binding);
        c.start(*rig.analyser);
        EXPECT_EQ(teletext.clears, c.clears) << c.name;
    }
}

TEST(TsAnalyserLifecycle, CharacterTableRestartsOutsideAtsc)
{
    struct Case {
        const char* name;
        int standard;
        bool restarts;
    };
    // Only standard 1 takes a new character table without a restart; the table number is stored in
    // all four cases.
    const Case cases[] = {{"dvb", 0, true}, {"atsc", 1, false}, {"dvbRcs", 2, true}, {"isdb", 3, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.analyser->SetStandard(c.standard);
        // Fed after SetStandard, because that call restarts the analysis and would wipe the PID
        // whose survival is checked below.
        rig.Feed(SomePackets());
        const int resets = rig.tables.resets;
        rig.analyser->SetCharacterTable(7);
        EXPECT_EQ(rig.analyser->GetCharacterTable(), 7) << c.name;
        EXPECT_EQ(rig.tables.resets, resets + (c.restarts ? 1 : 0)) << c.name;
        // The PID state shows the same thing from the other side: the packets are still known
        // exactly when no restart took place.
        EXPECT_EQ(rig.analyser->GetPidState(0x100).seen, !c.restarts) << c.name;
    }
}

TEST(TsAnalyserLifecycle, BitRateSlicesCloseOnStreamTime)
{
    Rig rig;
    rig.analyser->SetTsRate(1'504'000);
    // 1,504,000 bit/s: 1000 packets a second, 100 per 100-ms slice.
    std::vector<std::uint8_t> bytes = NullPackets(99);
    // 99 packets are 99 ms of stream time, 1 ms short of the slice, so RunBitrateSlice must leave
    // it open with its count intact.
    rig.Feed(bytes);
    rig.analyser->RunBitrateSlice();
    EXPECT_EQ(rig.analyser->GetBitrateAnalyser().GetSlicePackets(), 99u);
    rig.Feed(NullPackets(1));
    // The hundredth packet completes the 100 ms. The slice closes, the count starts again at 0 and
    // the next slice begins at 100,000,000 ns.
    rig.analyser->RunBitrateSlice();
    EXPECT_EQ(rig.analyser->GetBitrateAnalyser().GetSlicePackets(), 0u);
    EXPECT_EQ(rig.analyser->GetBitrateAnalyser().GetSliceStart().GetNs(), 100'000'000);
}

}  // namespace LifecycleTestLocal
