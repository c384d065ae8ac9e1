// The OTT access-unit record: the three times are converted to 100 ns as it is made, the data is
// moved in, and a new unit carries no record and no discontinuity.

#include "filters/common/MediaSample.h"

#include <gtest/gtest.h>

namespace MediaSampleTestLocal {

TEST(MediaSample, ConvertsEachTimeByItsOwnTimescale)
{
    struct Case {
        MediaTicks ticks;
        std::int64_t hns;
    };
    const Case cases[] = {
        {{123456789, 10000000}, 123456789},    // already 100 ns: unchanged
        {{90000, 90000}, 10000000},
        {{1001, 30000}, 333667},               // rounded to the nearest unit
        {{1024, 48000}, 213333},
        {{-1000, 90000}, -111111},             // a presentation time before zero keeps its sign
        {{-1001, 30000}, -333667},
        {{5, 0}, 0},
    };
    for (const Case& c : cases) {
        const MediaSample sample({}, c.ticks, c.ticks, c.ticks);
        EXPECT_EQ(sample.m_decodeTime, c.hns) << c.ticks.value << "/" << c.ticks.timescale;
        EXPECT_EQ(sample.m_presentationTime, c.hns);
        EXPECT_EQ(sample.m_duration, c.hns);
    }
    const MediaSample mixed({}, {90000, 90000}, {48000, 48000}, {3003, 90000});
    EXPECT_EQ(mixed.m_decodeTime, 10000000);
    EXPECT_EQ(mixed.m_presentationTime, 10000000);
    EXPECT_EQ(mixed.m_duration, 333667);
}

TEST(MediaSample, TakesTheDataOverAndStartsWithoutRecordOrDiscontinuity)
{
    std::vector<std::uint8_t> bytes(1000, 0x5A);
    const std::uint8_t* const storage = bytes.data();
    const MediaSample sample(std::move(bytes), {0, 90000}, {0, 90000}, {0, 90000});
    EXPECT_EQ(sample.m_data.data(), storage);
    EXPECT_EQ(sample.m_data.size(), 1000u);
    EXPECT_FALSE(sample.m_discontinuity);
    EXPECT_EQ(sample.m_timeStamp, nullptr);
}

}  // namespace MediaSampleTestLocal
