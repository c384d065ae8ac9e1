// DVB-T2 from T2-MI (modulation type 51) through the software demodulator: each PLP's transport
// stream against the Python extraction written from TS 102 773 and EN 302 755, on the shared
// capture and on a stream built from the same standards.

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/SoftDemodulation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace T2MiDemodTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

ZqDemodPars T2MiPars(std::int32_t pid)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_T2MI);
    p.GetModType51Pars()->m_Bandwidth = 8;
    p.GetModType51Pars()->m_Pid = pid;
    return p;
}

ZqStreamSelPars PlpSel(std::int64_t id, std::int32_t plp)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = 16;
    s.m_T2Plp = {plp, -1};
    return s;
}

struct Player {
    Feeder feeder;
    Collector out;
    SoftDemodulation sd;
    explicit Player(std::vector<std::uint8_t> input)
        : feeder(std::move(input)), sd(-1, &Feeder::Read, &feeder, &Collector::OnData, &out, nullptr, nullptr, nullptr,
                                       nullptr)
    {
    }
    // Plays the whole input and waits until the demodulator has had every byte of it.
    bool Play()
    {
        feeder.armed = true;
        return WaitFor([&] { return sd.GetIqSampleCount() * 4 >= feeder.total; });
    }
};

std::vector<int> Numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<int> v;
    long long x;
    while (in >> x)
        v.push_back(static_cast<int>(x));
    return v;
}

TEST(T2MiDemod, CapturedPlpEqualsTheReferenceExtraction)
{
    const std::string capture = Shared("peer/input/test-109.ts");
    if (!Exists(capture))
        GTEST_SKIP() << "shared test data absent: " << capture;
    const std::string dir = TempDir();
    ASSERT_EQ(0, Shell("python3 " + ScriptDir() + "/t2mi_reference.py " + capture + " 4096 0 " + dir + "/ref.ts"));
    const auto expected = ReadFile(dir + "/ref.ts");
    ASSERT_GT(expected.size(), 100u * 188);

    Player run(ReadFile(capture));
    ASSERT_EQ(ZQAPI_OK, run.sd.SetDemodControl(T2MiPars(4096), false, 0.0, 9142857.0));
    ASSERT_EQ(ZQAPI_OK, run.sd.OpenStream(PlpSel(7, 0)));
    ASSERT_EQ(ZQAPI_OK, run.sd.SetRxControl(1));
    ASSERT_TRUE(run.Play());
    {
        std::lock_guard<std::mutex> g(run.out.lock);
        EXPECT_EQ(expected.size(), run.out.bytes[7].size());
        EXPECT_TRUE(expected == run.out.bytes[7]) << "the PLP's packets differ from the reference";
    }
    // The capture is in high-efficiency mode: the mode-adaptation record says so.
    ZqStatistic ma(773);
    ma.m_XtraId[0] = 0;
    std::vector<ZqStatistic> stats{ma};
    run.sd.GetStatistics(stats);
    ASSERT_EQ(ZQAPI_OK, stats[0].m_Result);
    EXPECT_TRUE(stats[0].Record<ZqMaData>()->m_Hem);
    system(("rm -rf " + dir).c_str());
}

TEST(T2MiDemod, BuiltPlpsDecodeToTheirStreamsLessTheBadPacket)
{
    const std::string dir = TempDir();
    ASSERT_EQ(0, Shell("cd " + ScriptDir() + " && python3 t2mi_builder.py " + dir));
    const auto plp0 = ReadFile(dir + "/plp0.ts");
    const auto plp1 = ReadFile(dir + "/plp1.ts");
    ASSERT_FALSE(plp0.empty());
    ASSERT_FALSE(plp1.empty());

    Player run(ReadFile(dir + "/t2mi.ts"));
    ASSERT_EQ(ZQAPI_OK, run.sd.SetDemodControl(T2MiPars(0x40), false, 0.0, 9142857.0));
    ASSERT_EQ(ZQAPI_OK, run.sd.OpenStream(PlpSel(1, 0)));
    ASSERT_EQ(ZQAPI_OK, run.sd.OpenStream(PlpSel(2, 1)));
    ASSERT_EQ(ZQAPI_OK, run.sd.SetRxControl(1));
    ASSERT_TRUE(WaitFor([&] {
        run.feeder.armed = true;
        return run.sd.GetLock() == 1;
    })) << "valid T2-MI packets give lock";
    ASSERT_TRUE(run.Play());
    {
        std::lock_guard<std::mutex> g(run.out.lock);
        EXPECT_EQ(plp0.size(), run.out.bytes[1].size());
        EXPECT_TRUE(plp0 == run.out.bytes[1]) << "normal-mode PLP differs";
        EXPECT_EQ(plp1.size(), run.out.bytes[2].size());
        EXPECT_TRUE(plp1 == run.out.bytes[2]) << "high-efficiency PLP differs";
    }
    EXPECT_EQ(1, run.sd.GetLock()) << "one block without T2-MI keeps lock";
    // The mode-adaptation flags as each PLP's MATYPE gives them: both delete null packets, the
    // high-efficiency one has an input-stream synchronizer.
    ZqStatistic ma[2] = {ZqStatistic(773), ZqStatistic(773)};
    ma[0].m_XtraId[0] = 0;
    ma[1].m_XtraId[0] = 1;
    ASSERT_EQ(ZQAPI_OK, run.sd.GetStatistics(2, ma));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ZQAPI_OK, ma[i].m_Result) << "PLP " << i;
        const ZqMaData* v = ma[i].Record<ZqMaData>();
        EXPECT_EQ(i == 1, v->m_Hem) << "PLP " << i;
        EXPECT_TRUE(v->m_Npd) << "PLP " << i;
        EXPECT_EQ(i, v->m_Issy) << "PLP " << i;
    }

    // Layer 1 as the L1-current packets wrote it.
    std::ifstream l1in(dir + "/l1.txt");
    std::string line;
    std::getline(l1in, line);
    const auto pre = Numbers(line);
    std::getline(l1in, line);
    const auto post = Numbers(line);
    std::getline(l1in, line);
    const auto rf = Numbers(line);
    std::vector<std::vector<int>> plps;
    while (std::getline(l1in, line))
        plps.push_back(Numbers(line));
    ASSERT_EQ(26u, pre.size());

    ZqStatistic st(770);
    ASSERT_EQ(ZQAPI_OK, run.sd.GetStatistics(1, &st));
    ASSERT_EQ(ZQAPI_OK, st.m_Result);
    ZqDvbT2L1Data* l1 = nullptr;
    ASSERT_EQ(ZQAPI_OK, st.GetValueT2L1(l1));
    const std::int32_t got[26] = {l1->m_Type,         l1->m_BwtExt,          l1->m_S1,           l1->m_S2,
                                  l1->m_L1Repetition,  l1->m_GuardInterval,   l1->m_Papr,         l1->m_L1Mod,
                                  l1->m_L1Cod,        l1->m_L1FecType,       l1->m_L1PostSize,   l1->m_L1PostInfoSize,
                                  l1->m_PilotPattern, l1->m_TxIdAvailability, l1->m_CellId,      l1->m_NetworkId,
                                  l1->m_T2SystemId,   l1->m_NumT2Frames,     l1->m_NumDataSymbols, l1->m_RegenFlag,
                                  l1->m_L1PostExtension, l1->m_NumRf,        l1->m_CurrentRfIdx, l1->m_T2Version,
                                  l1->m_L1PostScrambled, l1->m_T2BaseLite};
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(pre[static_cast<std::size_t>(i)], got[i]) << "L1-pre field " << i;
    EXPECT_EQ(post[0], l1->m_NumSubSlices);
    EXPECT_EQ(post[1], l1->m_NumPlp);
    EXPECT_EQ(post[2], l1->m_NumAux);
    ASSERT_EQ(1u, l1->m_Rfs.size());
    EXPECT_EQ(rf[0], l1->m_Rfs[0].m_RfIdx);
    EXPECT_EQ(rf[1], l1->m_Rfs[0].m_Frequency);
    ASSERT_EQ(plps.size(), l1->m_Plps.size());
    for (std::size_t i = 0; i < plps.size(); ++i) {
        const ZqDvbT2L1Plp& p = l1->m_Plps[i];
        const std::int32_t fields[21] = {p.m_PlpId,        p.m_PlpType,       p.m_PlpPayloadType, p.m_FfFlag,
                                         p.m_FirstRfIdx,   p.m_FirstFrameIdx, p.m_PlpGroupId,     p.m_PlpCod,
                                         p.m_PlpMod,       p.m_PlpRotation,   p.m_PlpFecType,     p.m_PlpNumBlocksMax,
                                         p.m_FrameInterval, p.m_TimeIlLength, p.m_TimeIlType,     p.m_InBandAFlag,
                                         p.m_InBandBFlag,  p.m_Reserved1,     p.m_PlpMode,        p.m_StaticFlag,
                                         p.m_StaticPaddingFlag};
        for (int k = 0; k < 21; ++k)
            EXPECT_EQ(plps[i][static_cast<std::size_t>(k)], fields[k]) << "PLP " << i << " field " << k;
    }
    // A second block without T2-MI loses it.
    run.feeder.total += 0x100000;
    ASSERT_TRUE(run.Play());
    EXPECT_EQ(0, run.sd.GetLock());
    system(("rm -rf " + dir).c_str());
}

TEST(T2MiDemod, ChannelFifoDeliversThePlpOfItsDefaultSelection)
{
    const std::string dir = TempDir();
    ASSERT_EQ(0, Shell("cd " + ScriptDir() + " && python3 t2mi_builder.py " + dir));
    const auto plp0 = ReadFile(dir + "/plp0.ts");
    Feeder feeder(ReadFile(dir + "/t2mi.ts"));
    BasicSwDemod chan(&Feeder::Read, &feeder);
    ASSERT_TRUE(chan.IsSupported(T2MiPars(0x40)));
    ASSERT_EQ(ZQAPI_OK, chan.SetDemodControl(T2MiPars(0x40), 9142857.0, 9142857));
    std::int32_t plp = 0;
    std::int32_t common = 0;
    ASSERT_EQ(ZQAPI_OK, chan.GetStreamSelectionDvbT2(plp, common));
    EXPECT_EQ(0, plp);
    EXPECT_EQ(-2, common);
    ASSERT_EQ(ZQAPI_OK, chan.SetRxControl(1));
    feeder.armed = true;
    ASSERT_TRUE(WaitFor([&] { return chan.Engine().GetIqSampleCount() * 4 >= feeder.total; }));
    std::int32_t load = 0;
    chan.GetFifoLoad(load);
    ASSERT_EQ(static_cast<std::int32_t>(plp0.size()), load);
    std::vector<std::uint8_t> got(static_cast<std::size_t>(load));
    ASSERT_EQ(ZQAPI_OK, chan.Read(got.data(), load));
    EXPECT_TRUE(plp0 == got);
    if (plp0 != got) {
        std::ofstream(dir + "/got.ts", std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
        std::printf("kept %s\n", dir.c_str());
        return;
    }
    EXPECT_EQ(ZQAPI_E_INTERNAL, chan.Read(got.data(), 1)) << "reading more than the load";
    system(("rm -rf " + dir).c_str());
}

}  // namespace T2MiDemodTest
