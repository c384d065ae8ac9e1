// The read thread runs while the search or any demodulator needs samples: each start takes a
// use, each stop gives one back, and the last one back stops the thread. A source that counts
// its tunings (one per start of the read thread) and its receive stops (one per end of it) shows
// when the thread runs.
#include "Zqapi/demod/CidAcqImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace CidReaderUseTest {

using namespace Zqapi;

struct Counts {
    std::atomic<int> tunings{0};
    std::atomic<int> receiveStops{0};
    std::atomic<std::int64_t> lastHz{0};
};

// Silence, as fast as it is asked for.
class CountingSource : public ICidSampleSource {
public:
    explicit CountingSource(Counts& counts) : m_Counts(counts) {}
    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override
    {
        m_Counts.lastHz = hz;
        ++m_Counts.tunings;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFifo() override { return ZQAPI_OK; }
    ZQAPI_RESULT SetRxControl(std::int32_t value) override
    {
        if (value == 0)
            ++m_Counts.receiveStops;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override
    {
        bytes = 1 << 20;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) override
    {
        std::memset(buffer, 0, static_cast<std::size_t>(bytes));
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        status = latched = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFlags(std::int32_t) override { return ZQAPI_OK; }

private:
    Counts& m_Counts;
};

TEST(CidReaderUse, TheLastUseGivenBackStopsTheReadThread)
{
    Counts counts;
    ZqCidEventQueue queue;
    CidAcqImpl impl;
    ASSERT_EQ(impl.Init(std::make_unique<CountingSource>(counts), &queue, 0), ZQAPI_OK);

    // The search takes a use: the read thread starts, tuned to the search's frequency.
    ASSERT_EQ(impl.StartSearch(1234567890), ZQAPI_OK);
    EXPECT_EQ(counts.tunings, 1);
    EXPECT_EQ(counts.lastHz, 1234567890);
    EXPECT_EQ(impl.StopSearch(), ZQAPI_OK);
    EXPECT_EQ(counts.receiveStops, 1) << "the search's use was the only one";
    EXPECT_EQ(impl.StopSearch(), ZQAPI_OK) << "a stopped search gives nothing back";
    EXPECT_EQ(counts.receiveStops, 1);

    // A found signal (three counted peaks in one cell) at sample position 1.
    for (int i = 0; i < 3; ++i)
        impl.Search().CheckPeak(30.0f, 100, 9, 0, 32770);
    std::vector<float> held(2 * 40000, 0.0f);
    impl.Buffer().WriteFloat(held.data(), static_cast<int>(held.size()));

    // Starting its demodulator twice takes one use: the second start finds it running.
    ASSERT_EQ(impl.StartDemod(1), ZQAPI_OK);
    EXPECT_EQ(counts.tunings, 2);
    ASSERT_EQ(impl.StartDemod(1), ZQAPI_OK);
    EXPECT_EQ(counts.tunings, 2) << "the read thread was running already";
    std::vector<int> ids;
    impl.GetSignals(ids);
    EXPECT_EQ(ids, std::vector<int>{1});
    ASSERT_EQ(impl.StopDemod(1), ZQAPI_OK);
    EXPECT_EQ(counts.receiveStops, 2) << "one stop gives back everything the two starts took";
    EXPECT_EQ(impl.StopDemod(1), ZQAPI_E_INVALID_ARG) << "no demodulator left";

    // A start that fails (a signal found far beyond what was received) keeps neither the use
    // nor the demodulator.
    for (int i = 0; i < 3; ++i)
        impl.Search().CheckPeak(30.0f, 300, 500, 0, 1 << 30);
    ASSERT_EQ(impl.StartDemod(2), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(counts.tunings, 3);
    EXPECT_EQ(counts.receiveStops, 3);
    ids.clear();
    impl.GetSignals(ids);
    EXPECT_TRUE(ids.empty());
}

}  // namespace CidReaderUseTest
