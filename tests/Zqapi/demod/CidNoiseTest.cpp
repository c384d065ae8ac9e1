// The carrier search over noise alone: a recording with no carrier-ID signal in it, searched to
// the end, reports no signal, whatever the noise level (a fixed peak magnitude alone lets strong
// noise pile up counted peaks: signals "found" where nothing was sent).
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <chrono>
#include <thread>

namespace CidNoiseTest {

using namespace Zqapi;

TEST(CidNoise, ASearchOverNoiseAloneReportsNoSignal)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    // Weak noise, and noise at a healthy input level (about -7 dB and -3 dB of full scale).
    for (const char* noise : {"0.02", "0.3", "0.5"}) {
        SCOPED_TRACE(std::string("noise ") + noise);
        const std::string iq = CidTestSupport::IqFile(python, std::string("noise-") + noise,
            std::string(R"({"seconds": 1.2, "seed": 5, "noise": )") + noise + R"(, "signals": []})");
        ASSERT_FALSE(iq.empty());
        ZqCidEventQueue queue;
        auto source = std::make_unique<CidIqFileSource>();
        ASSERT_EQ(source->Open(iq.c_str(), false, false), ZQAPI_OK);
        CidAcqImpl acq;
        ASSERT_EQ(acq.Init(std::move(source), &queue, 0), ZQAPI_OK);
        ASSERT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);
        std::vector<std::pair<int, double>> found;
        bool complete = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            while (!queue.IsEmpty()) {
                auto e = queue.Front();
                queue.Pop();
                if (e->m_Kind == kCidEventNewSignal) {
                    const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                    found.emplace_back(s.m_SignalId, s.m_FrequencyHz);
                } else if (e->m_Kind == kCidEventStateUpdate) {
                    complete = static_cast<const ZqCidAcqStateUpdate&>(*e).m_State == 2;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(complete) << "the search ran to its end";
        for (const auto& [id, hz] : found)
            ADD_FAILURE() << "signal " << id << " reported at " << hz << " Hz";
        acq.StopAll();
    }
}

}  // namespace CidNoiseTest
