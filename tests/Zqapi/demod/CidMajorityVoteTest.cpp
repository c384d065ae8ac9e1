// A carrier-ID signal with the standard's structure whose copies each fail their checks: one frame
// sent four times with one sync word, the first three copies each with seven errors in either half
// on bits of their own, more than the code corrects. Each copy is reported invalid; with three
// copies in the history the majority vote takes every bit from the two copies that are right
// there, and the combined frame decodes to what was sent. The signal then stops without a tail:
// the fourth copy's last 21 bits are still in the frame decoder's delay when the lock goes, so it
// is never reported, and the signal is given up.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace CidMajorityVoteTest {

using namespace Zqapi;

constexpr double kSignalHz = 27000.0;
constexpr std::uint64_t kId = 0x5EC0DE0FA11ED000ull;

// The lead-in (the last copy of the frame before, its sync word the other one) from bit 160: 84
// bits, 1.5 s, so that the demodulator, which starts where the search found the signal, has the
// first copy whole. Then the four copies (17.9 s) and three seconds of noise for the losses.
const char* const kScenario = R"({"seconds": 23, "noise": 0.02, "seed": 131, "signals": [
{"freq": 27000, "amp": 0.02, "delay": 2000, "start_bit": 160, "stop": true, "standard": true, "frames": [
 {"id": "5EC0DE0FA11ED000", "type1": 5, "content1": "C0FFEE", "type2": 9, "content2": "0BEEF0", "copies": [
  {"errors1": [0, 12, 31, 40, 66, 90, 110], "errors2": [1, 13, 30, 41, 67, 91, 109]},
  {"errors1": [2, 14, 33, 42, 68, 92, 108], "errors2": [3, 15, 32, 43, 69, 93, 107]},
  {"errors1": [4, 16, 35, 44, 70, 94, 106], "errors2": [5, 17, 34, 45, 71, 95, 105]},
  {}]}]}]})";

TEST(CidMajorityVote, ThreeCopiesThatEachFailDecodeCombined)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "majority-vote", kScenario);
    ASSERT_FALSE(iq.empty());

    ZqCidEventQueue queue;
    auto source = std::make_unique<CidIqFileSource>();
    ASSERT_EQ(source->Open(iq.c_str(), false, false), ZQAPI_OK);
    CidAcqImpl acq;
    ASSERT_EQ(acq.Init(std::move(source), &queue, 0), ZQAPI_OK);
    ASSERT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);

    int signalId = 0;
    std::vector<ZqCidDemodNewFrame> frames;
    CidSignalInfo info;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (;;) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                if (std::fabs(s.m_FrequencyHz - kSignalHz) <= 55.0 && signalId == 0) {
                    signalId = s.m_SignalId;
                    EXPECT_EQ(acq.StartDemod(signalId), ZQAPI_OK);
                    acq.StopSearch();
                }
            } else if (e->m_Kind == kCidEventNewFrame) {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                if (f.m_SignalId == signalId)
                    frames.push_back(f);
            }
        }
        if (signalId != 0 && acq.GetSignalInfo(signalId, info) == ZQAPI_OK && info.m_State == 3 && queue.IsEmpty())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    acq.StopAll();

    ASSERT_NE(signalId, 0) << "the signal was found";
    EXPECT_EQ(info.m_State, 3) << "the stopped signal is given up";
    ASSERT_EQ(frames.size(), 3u) << "three copies; the fourth was in the decoder's delay when the lock went";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("copy " + std::to_string(k + 1));
        const ZqCidDemodNewFrame& f = frames[k];
        EXPECT_EQ(f.m_FrameCount, static_cast<int>(k) + 1) << "the copies share their sync word";
        EXPECT_EQ(f.m_Frame.m_Valid, 0);
        EXPECT_NE(f.m_Frame.m_Crc1, 0);
        EXPECT_NE(f.m_Frame.m_Crc2, 0);
        EXPECT_NE(f.m_Frame.m_Bch, 0u);
        if (k < 2) {
            // Fewer than three copies to vote: the combined record is the copy's own check.
            EXPECT_EQ(f.m_Combined.m_Valid, 0);
        }
    }
    const ZqCidDemodNewFrame& third = frames[2];
    EXPECT_EQ(third.m_Combined.m_Valid, 1);
    EXPECT_EQ(third.m_Combined.m_Crc1, 0);
    EXPECT_EQ(third.m_Combined.m_Crc2, 0);
    EXPECT_EQ(third.m_Combined.m_Bch, 0u);
    EXPECT_EQ(third.m_Combined.m_Fields.Identifier(), kId);
    EXPECT_EQ(third.m_Combined.m_Fields.m_Half1Type, 5);
    EXPECT_EQ(third.m_Combined.m_Fields.m_Half1Content, 0xC0FFEEu);
    EXPECT_EQ(third.m_Combined.m_Fields.m_Half2Type, 9);
    EXPECT_EQ(third.m_Combined.m_Fields.m_Half2Content, 0x0BEEF0u);
    EXPECT_NE(third.m_Fields.Identifier(), kId) << "the copy as received keeps its errors";
}

}  // namespace CidMajorityVoteTest
