// Stopping, closing, re-opening and destroying a software demodulator while its call-backs run.
// (Meant for the sanitizers: the checks here are that nothing deadlocks, nothing freed is used and
// the deliveries follow the calls.)

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/SoftDemodulation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SwDemodLifecycleTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

struct Reactor {
    SoftDemodulation* sd = nullptr;
    std::mutex lock;
    std::map<std::int64_t, int> deliveries;
    std::function<void(Reactor&, std::int64_t id, int n)> react;
    static std::int32_t OnData(void* user, const ZqStreamSelPars& s, const std::uint8_t*, std::int32_t,
                               const SwDemodTimeStamp&)
    {
        auto* r = static_cast<Reactor*>(user);
        int n;
        {
            std::lock_guard<std::mutex> g(r->lock);
            n = ++r->deliveries[s.m_Id];
        }
        if (r->react)
            r->react(*r, s.m_Id, n);
        return 0;
    }
    int Count(std::int64_t id)
    {
        std::lock_guard<std::mutex> g(lock);
        return deliveries[id];
    }
};

std::vector<std::uint8_t> Eti()
{
    return ReadFile(Shared("dab/t3_ensemble_mode1_3svc_250frames.eti"));
}

ZqStreamSelPars AacStream(std::int64_t id)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = 4;
    const std::int32_t v[6] = {96, 2, 1, 0, 48, 1};
    std::memcpy(s.m_Values, v, sizeof(v));
    return s;
}

TEST(SwDemodLifecycle, ACallBackClosesItsStreamInsideTheDecoderAndOpensAnother)
{
    if (!Exists(Shared("dab/t3_ensemble_mode1_3svc_250frames.eti")))
        GTEST_SKIP() << "shared DAB data absent";
    Feeder feeder(Eti());
    Reactor r;
    SoftDemodulation sd(-1, &Feeder::Read, &feeder, &Reactor::OnData, &r, nullptr, nullptr, nullptr, nullptr);
    r.sd = &sd;
    std::atomic<bool> reopened{false};
    r.react = [&](Reactor& self, std::int64_t id, int n) {
        if (id == 1 && n == 10) {
            // The access unit's decoder is on the stack: closing must not free it under itself.
            EXPECT_EQ(ZQAPI_OK, self.sd->CloseStream(1));
            EXPECT_EQ(ZQAPI_OK, self.sd->OpenStream(AacStream(3)));
            reopened = true;
        }
    };
    ASSERT_EQ(ZQAPI_OK, sd.SetDemodControl([] {
        ZqDemodPars p;
        p.SetModType(ZQ_MOD_DAB);
        return p;
    }(), false, 0, 2048000.0));
    ASSERT_EQ(ZQAPI_OK, sd.OpenStream(AacStream(1)));
    ASSERT_EQ(ZQAPI_OK, sd.SetRxControl(1));
    feeder.armed = true;
    ASSERT_TRUE(WaitFor([&] { return sd.GetIqSampleCount() * 4 >= feeder.total; }));
    EXPECT_TRUE(reopened);
    // The superframe in progress may still hand out its remaining units; then nothing more.
    EXPECT_LE(r.Count(1), 15);
    EXPECT_GT(r.Count(3), 100);
    std::vector<ZqStreamSelPars> open;
    sd.GetStreamSelList(open);
    ASSERT_EQ(1u, open.size());
    EXPECT_EQ(3, open[0].m_Id);
}

TEST(SwDemodLifecycle, ACallBackStopsItsDemodulatorAndTheOwnerDestroysIt)
{
    if (!Exists(Shared("dab/t3_ensemble_mode1_3svc_250frames.eti")))
        GTEST_SKIP() << "shared DAB data absent";
    Feeder feeder(Eti());
    Reactor r;
    auto sd = std::make_unique<SoftDemodulation>(-1, &Feeder::Read, &feeder, &Reactor::OnData, &r, nullptr, nullptr,
                                                 nullptr, nullptr);
    r.sd = sd.get();
    std::atomic<bool> stopped{false};
    r.react = [&](Reactor& self, std::int64_t, int n) {
        if (n == 5 && !stopped.exchange(true))
            self.sd->Stop();  // on the demodulation thread: must not wait for itself
    };
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(ZQAPI_OK, sd->SetDemodControl(p, false, 0, 2048000.0));
    ASSERT_EQ(ZQAPI_OK, sd->OpenStream(AacStream(1)));
    ASSERT_EQ(ZQAPI_OK, sd->SetRxControl(1));
    feeder.armed = true;
    ASSERT_TRUE(WaitFor([&] { return stopped.load(); }));
    // The stop came in the first block: it is finished, and no other follows.
    ASSERT_TRUE(WaitFor([&] { return sd->GetIqSampleCount() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0x40000u, sd->GetIqSampleCount()) << "the loops ended";
    sd.reset();  // joins and frees
    SUCCEED();
}

TEST(SwDemodLifecycle, DestroyedWhileDelivering)
{
    if (!Exists(Shared("dab/t3_ensemble_mode1_3svc_250frames.eti")))
        GTEST_SKIP() << "shared DAB data absent";
    for (int round = 0; round < 3; ++round) {
        Feeder feeder(Eti());
        feeder.total = std::size_t{1} << 40;  // zeros for ever after the recording
        Reactor r;
        auto chan = std::make_unique<BasicSwDemod>(&Feeder::Read, &feeder);
        ZqDemodPars p;
        p.SetModType(ZQ_MOD_DAB);
        ASSERT_EQ(ZQAPI_OK, chan->SetDemodControl(p, 2048000.0, 2048000));
        ASSERT_EQ(ZQAPI_OK, chan->SetRxMode(20));
        ASSERT_EQ(ZQAPI_OK, chan->SetRxControl(1));
        feeder.armed = true;
        ASSERT_TRUE(WaitFor([&] {
            std::int32_t load = 0;
            chan->GetFifoLoad(load);
            return load > 6144 * (round + 1);
        }));
        chan.reset();
    }
}

}  // namespace SwDemodLifecycleTest
