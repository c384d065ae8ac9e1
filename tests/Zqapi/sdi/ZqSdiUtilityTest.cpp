// The stored size of a whole SD-SDI frame in each form, and the frame check's answers at its
// edges (aligned frames from a generator are checked through the input channels' tests).

#include "Zqapi/sdi/ZqSdiUtility.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZqSdiUtilityTestLocal {
namespace {

using namespace Zqapi;

TEST(SdiFrameSizeBytes, EachStorageForm)
{
    struct Case {
        std::int32_t format, bytes;
    };
    const Case cases[] = {
        {0x29, 1080000}, {0x2A, 831744},  {0x31, 900900},  {0x32, 703228},   // 8-bit
        {0x49, 1350000}, {0x4A, 1039680}, {0x51, 1126128}, {0x52, 879036},   // 10-bit, 525 rounded up to 4 bytes
        {0x09, 1350000}, {0x11, 1126128},                                    // neither 8 nor 16 bits: 10-bit
        {0x89, 2160000}, {0x8A, 1663488}, {0x91, 1801800}, {0x92, 1406456},  // 16-bit
        {0x59, 1350003}, {0x5A, 1039681}, {0x39, 1080000}, {0x99, 2160000},  // both line standards
        {0x41, -1},      {0x21, -1},      {0x81, -2},                        // none
    };
    for (const auto& c : cases) EXPECT_EQ(SdiFrameSizeBytes(c.format), c.bytes) << std::hex << c.format;
}

TEST(ZqSdiUtility, CheckAnswersAtTheEdges)
{
    const ZqSdiUtility u;
    std::vector<std::uint8_t> frame(1350000);
    EXPECT_EQ(u.CheckFrameSync(nullptr, 0, 0x49), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1349999, 0x49), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1350000, 0x41), ZQAPI_E_INVALID_SIZE);  // no line standard
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 1350000, 0x49), ZQAPI_E_OUT_OF_SYNC);
    // Active video is only asked to begin with a timing reference: 8-bit FF 00 00 XY ...
    frame[0] = 0xFF;
    frame[3] = 0xB6;
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 831744, 0x2A), ZQAPI_OK);
    frame[2] = 1;
    EXPECT_EQ(u.CheckFrameSync(frame.data(), 831744, 0x2A), ZQAPI_E_OUT_OF_SYNC);
    // ... and 10-bit 3FF 000 000 packed least significant bit first.
    std::vector<std::uint8_t> ten(1039680);
    ten[0] = 0xFF;
    ten[1] = 0x03;
    EXPECT_EQ(u.CheckFrameSync(ten.data(), 1039680, 0x4A), ZQAPI_OK);
    ten[1] = 0x07;  // the second symbol is 1
    EXPECT_EQ(u.CheckFrameSync(ten.data(), 1039680, 0x4A), ZQAPI_E_OUT_OF_SYNC);
}

}  // namespace
}  // namespace ZqSdiUtilityTestLocal
