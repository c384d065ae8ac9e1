// A signal the search finds while its demodulator runs is that demodulator's signal: the search's
// chip phase and the demodulator's logged period start are compared in one unit (chips), at the
// frequency the demodulator follows.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace CidRunningSignalTest {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

// The code periods start 7000 samples (875 chips) into every period of the recording.
const char* const kScenario = R"({"seconds": 5, "noise": 0.02, "seed": 5, "signals": [
{"freq": 15000, "amp": 0.03, "delay": 7000, "frames": [
 {"id": "0A0B0C0D0E0F1011", "type1": 1, "content1": "000001", "type2": 2, "content2": "000002"}]}]})";

TEST(CidRunningSignal, TheSearchsChipPhaseFindsTheRunningDemodulatorInChips)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "running-signal", kScenario);
    ASSERT_FALSE(iq.empty());
    ZqCidEventQueue queue;
    auto source = std::make_unique<CidIqFileSource>();
    ASSERT_EQ(source->Open(iq.c_str(), false, false), ZQAPI_OK);
    CidAcqImpl acq;
    ASSERT_EQ(acq.Init(std::move(source), &queue, 0), ZQAPI_OK);
    ASSERT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);

    int id = 0;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (id == 0 && Clock::now() < deadline) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal && id == 0)
                id = static_cast<ZqCidAcqNewSignal&>(*e).m_SignalId;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(id, 0);
    CidFoundSignal found;
    ASSERT_TRUE(acq.Search().GetSignal(id, found));
    EXPECT_NEAR(found.m_FrequencyHz, 15000.0, 55.0);
    EXPECT_LE(std::abs(found.m_ChipPhase - 875), 1) << "the chip where the recording's code periods start";
    int other = 0;
    EXPECT_FALSE(acq.FindRunning(found.m_FrequencyHz, found.m_ChipPhase, found.m_SamplePosition, other))
        << "no demodulator runs yet";
    ASSERT_EQ(acq.StartDemod(id), ZQAPI_OK);

    // Some period the demodulator has logged, found by the search's own chip phase.
    constexpr std::int64_t kPeriod = 32768;
    std::int64_t position = -1;
    deadline = Clock::now() + std::chrono::seconds(120);
    while (position < 0 && Clock::now() < deadline) {
        for (int p = 0; p < 200 && position < 0; ++p) {
            const std::int64_t at = p * kPeriod + 100;
            if (acq.FindRunning(found.m_FrequencyHz, found.m_ChipPhase, at, other))
                position = at;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(position, 0) << "the running demodulator is found by the search's chip phase";
    EXPECT_EQ(other, id);
    // The chip phases that find it: the nine within four chips of where the demodulator's code
    // periods start, about 875 chips in (not 7000 samples taken as chips), the search's among them.
    std::vector<int> phases;
    for (int phase = 0; phase < 4096; ++phase) {
        int running = 0;
        if (acq.FindRunning(found.m_FrequencyHz, phase, position, running)) {
            phases.push_back(phase);
            EXPECT_EQ(running, id);
        }
    }
    ASSERT_EQ(phases.size(), 9u);
    EXPECT_EQ(phases.back() - phases.front(), 8);
    // (The demodulator's timing corrections move its period start by a sample now and then.)
    EXPECT_LE(std::abs(phases[4] - 875), 3) << phases[4];
    EXPECT_NE(std::find(phases.begin(), phases.end(), found.m_ChipPhase), phases.end());
    // At the frequency the demodulator follows, within a bin.
    int running = 0;
    EXPECT_TRUE(acq.FindRunning(found.m_FrequencyHz + 54.6875, found.m_ChipPhase, position, running));
    EXPECT_FALSE(acq.FindRunning(found.m_FrequencyHz + 3 * 54.6875, found.m_ChipPhase, position, running));
    EXPECT_FALSE(acq.FindRunning(found.m_FrequencyHz - 3 * 54.6875, found.m_ChipPhase, position, running));
    acq.StopAll();
}

}  // namespace CidRunningSignalTest
