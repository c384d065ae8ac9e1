// Stopping carrier-ID acquisition while it works: a demodulator, the search with its eight
// detectors, and the whole object while both run, each return promptly with every thread joined.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <chrono>
#include <thread>

namespace CidStopsTest {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

const char* const kScenario = R"({"seconds": 2, "noise": 0.02, "seed": 11, "signals": [
{"freq": -20000, "amp": 0.02, "delay": 5000, "frames": [
 {"id": "0011223344556677", "type1": 1, "content1": "000001", "type2": 2, "content2": "000002"}]}]})";

// What "promptly" allows: a stop that waited on a blocked thread would take for ever, a machine
// running the whole suite on two cores some seconds.
constexpr double kPrompt = 10.0;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Waits for the first signal the search reports; its id, or 0.
int FirstSignal(ZqCidEventQueue& queue)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal)
                return static_cast<ZqCidAcqNewSignal&>(*e).m_SignalId;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST(CidStops, StopsReturnPromptlyWithEveryThreadJoined)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "stops", kScenario);
    ASSERT_FALSE(iq.empty());

    ZqCidEventQueue queue;
    auto impl = std::make_unique<CidAcqImpl>();
    auto source = std::make_unique<CidIqFileSource>();
    ASSERT_EQ(source->Open(iq.c_str(), true, true), ZQAPI_OK);  // looped, in real time
    ASSERT_EQ(impl->Init(std::move(source), &queue, 0), ZQAPI_OK);
    EXPECT_EQ(impl->StartDemod(1), ZQAPI_E_INVALID_ARG) << "never reported";
    EXPECT_EQ(impl->StopDemod(1), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(impl->StartSearch(1000000000), ZQAPI_OK);
    const int id = FirstSignal(queue);
    ASSERT_GT(id, 0);
    ASSERT_EQ(impl->StartDemod(id), ZQAPI_OK);
    EXPECT_EQ(impl->StartDemod(id), ZQAPI_OK) << "already running: nothing more";
    std::vector<int> ids;
    impl->GetSignals(ids);
    EXPECT_EQ(ids, std::vector<int>{id});

    // The demodulator alone, while the search runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t = Clock::now();
    EXPECT_EQ(impl->StopDemod(id), ZQAPI_OK);
    EXPECT_LT(Seconds(t), kPrompt);
    CidSignalInfo info;
    EXPECT_EQ(impl->GetSignalInfo(id, info), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(info.m_State, 3);
    EXPECT_EQ(info.m_LnbStatus, 2);

    // The search with its detectors busy.
    ASSERT_EQ(impl->StartDemod(id), ZQAPI_OK);
    t = Clock::now();
    EXPECT_EQ(impl->StopSearch(), ZQAPI_OK);
    EXPECT_LT(Seconds(t), kPrompt);
    EXPECT_EQ(impl->SearchState(), 0);

    // A new search restarts rather than pulling the samples from under the old one; the
    // demodulators of the old tuning stop with it.
    ASSERT_EQ(impl->StartSearch(1000000000), ZQAPI_OK);
    ASSERT_EQ(impl->StartSearch(1000000000), ZQAPI_OK);
    ids.clear();
    impl->GetSignals(ids);
    EXPECT_TRUE(ids.empty());
    const int again = FirstSignal(queue);
    ASSERT_GT(again, 0);
    ASSERT_EQ(impl->StartDemod(again), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Everything at once: the object goes while the search and a demodulator run.
    t = Clock::now();
    impl.reset();
    EXPECT_LT(Seconds(t), kPrompt);
}

}  // namespace CidStopsTest
