// The whole carrier-ID chain on one generated recording: the search finds three signals at their
// offsets and code phases, and their demodulators decode them apart: clean frames, a frame with
// three errors in half 1 (one in the identifier) that the BCH code corrects, one with more errors
// in half 2 than the code corrects that only the majority vote recovers, the SNR of strong and
// weak signals, and the loss of a signal that stops. The first signal's frames have an even, an
// odd and an even number of ones as sent: the differential decoding carries over frame ends.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace CidDecodeTest {

using namespace Zqapi;

struct Expected {
    double m_Hz;
    std::uint64_t m_Id;
    int m_Type1, m_Type2;
    std::uint32_t m_Content1, m_Content2;
};

const Expected kSignals[] = {
    {23456.0, 0x0123456789ABCDEFull, 3, 7, 0xABCDEF, 0x123456},
    {-47000.0, 0xFEDCBA9876543210ull, 1, 2, 0x00C0DE, 0x7E57ED},
    {71000.0, 0x1122334455667788ull, 30, 31, 0xFFFFFF, 0x000001},
};

const char* const kScenario = R"({"seconds": 17, "noise": 0.02, "seed": 7, "signals": [
{"freq": 23456, "amp": 0.025, "delay": 1000, "start_bit": 200, "stop": true, "tail_bits": 40, "frames": [
 {"id": "0123456789ABCDEF", "type1": 3, "content1": "ABCDEF", "type2": 7, "content2": "123456"},
 {"id": "0123456789ABCDEF", "type1": 3, "content1": "ABCDEF", "type2": 7, "content2": "123456", "errors1": [4, 40, 100]},
 {"id": "0123456789ABCDEF", "type1": 3, "content1": "ABCDEF", "type2": 7, "content2": "123456", "errors2": [10, 20, 30, 40, 50, 60, 70, 80]}]},
{"freq": -47000, "amp": 0.015, "delay": 12345, "start_bit": 210, "frames": [
 {"id": "FEDCBA9876543210", "type1": 1, "content1": "00C0DE", "type2": 2, "content2": "7E57ED"}]},
{"freq": 71000, "amp": 0.01, "delay": 23457, "start_bit": 215, "frames": [
 {"id": "1122334455667788", "type1": 30, "content1": "FFFFFF", "type2": 31, "content2": "000001"}]}]})";

TEST(CidDecode, FindsAndDecodesThreeSignalsApart)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "three-signals", kScenario);
    ASSERT_FALSE(iq.empty());

    ZqCidEventQueue queue;
    auto source = std::make_unique<CidIqFileSource>();
    ASSERT_EQ(source->Open(iq.c_str(), false, false), ZQAPI_OK);
    CidAcqImpl acq;
    ASSERT_EQ(acq.Init(std::move(source), &queue, 0), ZQAPI_OK);
    ASSERT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);

    std::map<int, int> idOf;  // signal id -> index in kSignals
    std::map<int, std::vector<ZqCidDemodNewFrame>> frames;
    std::map<int, CidSignalInfo> lockedInfo;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    bool searchStopped = false;
    for (;;) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                for (int i = 0; i < 3; ++i)
                    if (std::fabs(s.m_FrequencyHz - kSignals[i].m_Hz) <= 55.0 && !idOf.count(s.m_SignalId)) {
                        idOf[s.m_SignalId] = i;
                        EXPECT_EQ(acq.StartDemod(s.m_SignalId), ZQAPI_OK);
                    }
            } else if (e->m_Kind == kCidEventNewFrame) {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                frames[f.m_SignalId].push_back(f);
                CidSignalInfo info;
                acq.GetSignalInfo(f.m_SignalId, info);
                if (f.m_Frame.m_Valid && info.m_State == 2 && !lockedInfo.count(f.m_SignalId))
                    lockedInfo[f.m_SignalId] = info;
            }
        }
        if (!searchStopped && idOf.size() == 3) {
            acq.StopSearch();
            searchStopped = true;
        }
        int s1 = -1;
        for (const auto& [id, i] : idOf)
            if (i == 0)
                s1 = id;
        CidSignalInfo info1;
        const bool s1Gone = s1 > 0 && acq.GetSignalInfo(s1, info1) == ZQAPI_OK && info1.m_State == 3;
        bool othersDecoded = idOf.size() == 3;
        for (const auto& [id, i] : idOf)
            if (i != 0 && !lockedInfo.count(id))
                othersDecoded = false;
        if ((s1Gone && othersDecoded) || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(idOf.size(), 3u) << "signals found";
    for (const auto& [id, i] : idOf) {
        SCOPED_TRACE("signal " + std::to_string(i));
        const auto& list = frames[id];
        ASSERT_FALSE(list.empty());
        const ZqCidDemodNewFrame& first = list.front();
        EXPECT_EQ(first.m_Fields.Identifier(), kSignals[i].m_Id);
        EXPECT_EQ(first.m_Fields.m_Half1Type, kSignals[i].m_Type1);
        EXPECT_EQ(first.m_Fields.m_Half2Type, kSignals[i].m_Type2);
        EXPECT_EQ(first.m_Fields.m_Half1Content, kSignals[i].m_Content1);
        EXPECT_EQ(first.m_Fields.m_Half2Content, kSignals[i].m_Content2);
        EXPECT_EQ(first.m_Frame.m_Crc1, 0);
        EXPECT_EQ(first.m_Frame.m_Crc2, 0);
        EXPECT_EQ(first.m_Frame.m_Bch, 0u);
        EXPECT_EQ(first.m_Frame.m_Valid, 1);
        ASSERT_TRUE(lockedInfo.count(id));
        EXPECT_EQ(lockedInfo[id].m_State, 2);
        EXPECT_NEAR(lockedInfo[id].m_FrequencyOffset, kSignals[i].m_Hz, 5.0);
    }
    for (const auto& [id, i] : idOf) {
        if (i != 0)
            continue;
        const auto& list = frames[id];
        ASSERT_GE(list.size(), 3u);
        // Three errors in half 1: its CRC fails and BCH corrects 3, so the frame is valid and
        // carries the identifier as sent (the raw fields keep the damaged bit).
        EXPECT_NE(list[1].m_Frame.m_Crc1, 0);
        EXPECT_EQ(list[1].m_Frame.m_Bch, 3u);
        EXPECT_EQ(list[1].m_Frame.m_Valid, 1);
        EXPECT_EQ(list[1].m_Frame.m_Fields.Identifier(), kSignals[0].m_Id);
        EXPECT_NE(list[1].m_Fields.Identifier(), kSignals[0].m_Id);
        // Eight errors in half 2: the frame is invalid; three frames in the history vote it right.
        EXPECT_NE(list[2].m_Frame.m_Crc2, 0);
        EXPECT_EQ(list[2].m_Frame.m_Valid, 0);
        EXPECT_EQ(list[2].m_Frame.m_Fields.m_Half1Id, static_cast<std::uint32_t>(kSignals[0].m_Id >> 32));
        EXPECT_EQ(list[2].m_FrameCount, 3);
        EXPECT_EQ(list[2].m_Combined.m_Valid, 1);
        EXPECT_EQ(list[2].m_Combined.m_Fields.Identifier(), kSignals[0].m_Id);
        EXPECT_EQ(list[2].m_Combined.m_Crc2, 0);
        CidSignalInfo info;
        ASSERT_EQ(acq.GetSignalInfo(id, info), ZQAPI_OK);
        EXPECT_EQ(info.m_State, 3) << "the stopped signal is given up";
    }
    // Less amplitude, lower SNR; the margin is the SNR + 24.
    std::map<int, double> snr;
    for (const auto& [id, i] : idOf) {
        snr[i] = lockedInfo[id].m_Snr;
        EXPECT_DOUBLE_EQ(lockedInfo[id].m_LinkMargin, lockedInfo[id].m_Snr + 24.0);
    }
    EXPECT_GT(snr[0], snr[1]);
    EXPECT_GT(snr[1], snr[2]);
    acq.StopAll();
}

}  // namespace CidDecodeTest
