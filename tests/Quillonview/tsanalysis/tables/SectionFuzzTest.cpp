// Random payloads on the followed PIDs, with and without section starts and with plausible
// headers: the table processor and its parsers stay inside the bytes they are given.
#include "SectionTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace SectionFuzzTestLocal {

using namespace TsTest;

TEST(SectionFuzz, RandomSectionsOnFollowedPidsStayInBounds)
{
    for (int standard : {0, 1, 2, 3}) {
        SCOPED_TRACE(standard);
        TableRig rig(standard);
        rig.FeedSections(0, MakePat(1, {{1, 0x100}, {2, 0x200}}));
        std::mt19937 random(1234 + standard);
        const std::uint16_t pids[] = {0, 1, 0x10, 0x11, 0x12, 0x14, 0x15, 0x100, 0x200, 0x1FFB, 0x1FFC};
        rig.Tables().FollowPid(0x1FFB, -1, -1);
        rig.Tables().FollowPid(0x1FFC, -1, -1);
        const std::uint8_t tableIds[] = {0x00, 0x01, 0x02, 0x42, 0x46, 0x4E, 0x50, 0x70, 0x73,
                                         0xC2, 0xC3, 0xC4, 0xC7, 0xC8, 0xC9, 0xCB};
        std::size_t most = 0;
        for (int i = 0; i < 20000; ++i) {
            PacketFields f;
            f.pid = pids[random() % std::size(pids)];
            f.cc = static_cast<std::uint8_t>(i);
            f.pusi = random() % 3 != 0;
            if (random() % 5 == 0) {
                f.afLength = static_cast<int>(random() % 184);
            }
            f.data.resize(184);
            for (auto& b : f.data) {
                b = static_cast<std::uint8_t>(random());
            }
            if (f.pusi && random() % 2 == 0) {
                // A pointer_field of 0 and a header whose lengths are small enough to complete.
                f.data[0] = 0;
                f.data[1] = tableIds[random() % std::size(tableIds)];
                const int length = static_cast<int>(random() % 180);
                f.data[2] = static_cast<std::uint8_t>((f.data[2] & 0xF0) | (length >> 8));
                f.data[3] = static_cast<std::uint8_t>(length);
                if (random() % 2 == 0 && length >= 9) {
                    // A valid CRC, so that the parsers see the body.
                    std::vector<std::uint8_t> section(f.data.begin() + 1, f.data.begin() + 1 + length + 3 - 4);
                    AppendCrc(section);
                    std::copy(section.begin(), section.end(), f.data.begin() + 1);
                }
            }
            rig.FeedPacket(MakePacket(f), static_cast<std::int64_t>(i) * 1'000'000);
            most = std::max(most, rig.Stored().Size());
            if (i % 1000 == 999) {
                rig.Tables().OnTimer(TsRefTime(static_cast<std::int64_t>(i) * 1'000'000));
                rig.analyser->ClassifyPids();
            }
        }
        EXPECT_GT(most, 5u);
        rig.Tables().OnTimer(TsRefTime(1'000'000'000'000));
        EXPECT_EQ(rig.Stored().Size(), 0u);
    }
}

}  // namespace SectionFuzzTestLocal
