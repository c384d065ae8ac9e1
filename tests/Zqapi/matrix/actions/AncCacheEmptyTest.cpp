// The empty ancillary-data cache: builders given one write blanking without a single packet, for
// horizontal and vertical blanking, SD and HD; and it refuses whatever would fill it.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/AncCacheEmpty.h"
#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace AncCacheEmptyTestLocal {

using namespace Zqapi;

TEST(AncCacheEmpty, BuildersWriteBlankingWithoutPackets)
{
    struct Case {
        std::int32_t standard;
        std::int32_t space;  // 2 HANC, 4 VANC
    };
    const Case cases[] = {{89, 2}, {89, 4}, {88, 2}, {88, 4}, {67, 2}, {67, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.standard) + "/" + std::to_string(c.space));
        const MxFramePropsSdi props(ZqVideoStandard{c.standard, 0});
        ASSERT_TRUE(props.IsValid());
        AncCacheEmpty cache(&props);
        cache.SetFrame(3);
        EXPECT_EQ(cache.Frame(), 3);
        const auto builder = AncBuilder::Create(props, c.space);
        ASSERT_NE(builder, nullptr);
        ASSERT_EQ(builder->SetDataFormat(0x80), ZQAPI_OK);
        ASSERT_EQ(builder->Build(cache, false, 0, ZqVideoStandard{}, 0), ZQAPI_OK);
        const std::uint8_t* data = nullptr;
        std::int64_t size = 0;
        ASSERT_EQ(builder->GetBuffer(data, size, 1), ZQAPI_OK);
        ASSERT_GT(size, 1000);
        std::vector<std::uint16_t> words(std::size_t(size / 2));
        std::memcpy(words.data(), data, std::size_t(size));
        // No ancillary data flag anywhere, 0x000 0x3FF 0x3FF, in one stream (SD) or in either of two
        // interleaved ones (HD).
        std::size_t flags = 0;
        for (std::size_t step : {std::size_t(1), std::size_t(2)})
            for (std::size_t i = 0; i + 2 * step < words.size(); ++i)
                if (words[i] == 0x000 && words[i + step] == 0x3FF && words[i + 2 * step] == 0x3FF)
                    ++flags;
        EXPECT_EQ(flags, 0u);
        // SD VANC comes without timing references (the active part of the lines only).
        if (words[0] != 0x3FF)
            continue;
        const auto parser = AncParser::Create(props);
        AncCacheToc toc;
        ASSERT_EQ(parser->Parse(words.data(), std::int32_t(words.size()), 128, c.space, toc, 1, 0), ZQAPI_OK);
        EXPECT_EQ(toc.NumRecords(), 0);
    }
}

// The same scan finds the packets of a cache that holds audio: the check above can fail.
TEST(AncCacheEmpty, AFilledCacheGivesPacketsWhereTheEmptyOneGivesNone)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCachePcie cache(&props);
    cache.SetFrame(0);
    std::vector<std::uint8_t> pcm(1920 * 4 * 2, 0x11);
    ASSERT_EQ(cache.AddAudio(0x2FF, 0xF, pcm.data(), 1920, 0), ZQAPI_OK);
    const auto builder = AncBuilder::Create(props, 2);
    ASSERT_EQ(builder->SetDataFormat(0x80), ZQAPI_OK);
    ASSERT_EQ(builder->Build(cache, false, 0, ZqVideoStandard{}, 0), ZQAPI_OK);
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    ASSERT_EQ(builder->GetBuffer(data, size, 1), ZQAPI_OK);
    std::vector<std::uint16_t> words(std::size_t(size / 2));
    std::memcpy(words.data(), data, std::size_t(size));
    std::size_t flags = 0;
    for (std::size_t i = 0; i + 4 < words.size(); ++i)
        if (words[i] == 0x000 && words[i + 2] == 0x3FF && words[i + 4] == 0x3FF)
            ++flags;
    EXPECT_GT(flags, 1000u);
}

TEST(AncCacheEmpty, NothingGoesInAndNothingComesOut)
{
    const MxFramePropsSdi props(ZqVideoStandard{67, 0});
    AncCacheEmpty cache(&props);
    std::uint8_t samples[64] = {1, 2, 3};
    EXPECT_EQ(cache.AddAudio(0x2FF, 0xF, samples, 4, 0), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(cache.SetChannelStatus(0x2FF, 0x3, samples), ZQAPI_E_NOT_SUPPORTED);
    AncPacket packet;
    packet.Reserve(2);
    packet.m_Did = 0x41;
    packet.m_SdidOrDbn = 0x01;
    packet.m_NumWords = 2;
    packet.m_Line = 10;
    EXPECT_EQ(cache.AddUserPacket(packet, 4, 2), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(cache.Update(nullptr, nullptr), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(cache.DeleteStream(2, 1), ZQAPI_OK);
    EXPECT_EQ(cache.MarkPackets(0x41, 0x01, 6, 2, 1, 1125, 1), ZQAPI_OK);
    cache.DeleteAll();
    std::int32_t bytes = sizeof samples;
    std::int32_t mask = 0xF;
    EXPECT_EQ(cache.GetAudio(nullptr, samples, bytes, 0, mask, 0x2FF), ZQAPI_OK);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(cache.Toc().NumRecords(), 0);
    EXPECT_EQ(cache.UserPackets(AncLineKey(10, 4, 2)), nullptr);
}

}  // namespace AncCacheEmptyTestLocal
