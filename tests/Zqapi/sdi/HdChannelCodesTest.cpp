// The codes of the frame channels: transfer sizes in 32-byte units, frame and receive modes both
// ways, what each frame mode carries, and the ring slot of a frame number.

#include <gtest/gtest.h>

#include "Zqapi/sdi/HdChannelCodes.h"

namespace HdChannelCodesTestLocal {

using namespace Zqapi;

// A size is symbols times bits per symbol, rounded up to whole 256-bit units of 32 bytes. 100
// symbols of 16 bits are 1600 bits, which need 7 units, so 224 bytes.
TEST(HdChannelCodes, TransferSizesInWholeUnits)
{
    struct Case {
        std::int64_t symbols;
        std::int32_t format;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {100, HDCH_FMT_10B, 128},       // 1000 bits -> 1024
        {100, HDCH_FMT_8B, 128},        // 800 bits -> 1024
        {100, HDCH_FMT_16B, 224},       // 1600 bits -> 1792
        {100, HDCH_FMT_10B_MSB, 128},
        {32, HDCH_FMT_8B, 32},          // exactly one unit
        {33, HDCH_FMT_8B, 64},
        {1, HDCH_FMT_16B, 32},
        {0, HDCH_FMT_16B, 0},
        {100, 48, 0},                   // no such format
        {2 * 2200 * 1125, HDCH_FMT_10B, 6187520},  // a raw 1080-line frame: 49,500,000 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(HdTransferBytes(c.symbols, c.format), c.bytes) << c.symbols << " " << c.format;
}

TEST(HdChannelCodes, FrameModesAndReceiveModes)
{
    // The range runs past both ends of the valid modes and through the gap from 11 to 14, so mode
    // 15 has to be accepted on its own.
    for (std::int32_t mode = -1; mode <= 17; ++mode) {
        const bool valid = (mode >= 1 && mode <= 10) || mode == 15;
        EXPECT_EQ(GetHdFrameModeInfo(mode).m_Valid, valid) << mode;
        EXPECT_EQ(HdFrameModeToRxMode(mode), valid ? 0x10000 + mode : -1) << mode;
        // 99 is no frame mode, so finding it afterwards shows that a refused conversion leaves the
        // output untouched.
        std::int32_t back = 99;
        EXPECT_EQ(HdRxModeToFrameMode(0x10000 + mode, back), valid ? ZQAPI_OK : ZQAPI_E_INVALID_ARG) << mode;
        EXPECT_EQ(back, valid ? mode : 99) << mode;
    }
    std::int32_t back = 99;
    EXPECT_EQ(HdRxModeToFrameMode(3, back), ZQAPI_E_INVALID_ARG);  // a frame mode is not a receive mode
    // The low bits name valid mode 3, but the part above them must be exactly 0x10000; masking the
    // low bits alone would let this through.
    EXPECT_EQ(HdRxModeToFrameMode(0x20003, back), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(HdRxModeToFrameMode(HDCH_RXMODE_DEFAULT, back), ZQAPI_OK);
    EXPECT_EQ(back, 3);

    struct Want {
        std::int32_t mode;
        bool raw, anc;
        std::int32_t videoBits, scaling, rawBits;
    };
    // Modes 7 to 10 repeat the video of 3 to 6 without ancillary data. Scaling is a code, not a
    // divisor: 3 means a quarter of the width and height. Raw modes 2 and 15 give their depth in
    // rawBits and leave videoBits 0.
    const Want wants[] = {
        {1, false, true, 0, 1, 0},   {2, true, true, 0, 1, 10},   {3, false, true, 10, 1, 0},
        {4, false, true, 8, 1, 0},   {5, false, true, 8, 2, 0},   {6, false, true, 8, 3, 0},
        {7, false, false, 10, 1, 0}, {8, false, false, 8, 1, 0},  {9, false, false, 8, 2, 0},
        {10, false, false, 8, 3, 0}, {15, true, true, 0, 1, 8},
    };
    for (const Want& w : wants) {
        const HdFrameModeInfo i = GetHdFrameModeInfo(w.mode);
        EXPECT_EQ(i.m_Raw, w.raw) << w.mode;
        EXPECT_EQ(i.m_Anc, w.anc) << w.mode;
        EXPECT_EQ(i.m_VideoBits, w.videoBits) << w.mode;
        EXPECT_EQ(i.m_Scaling, w.scaling) << w.mode;
        EXPECT_EQ(i.m_RawBits, w.rawBits) << w.mode;
    }
}

TEST(HdChannelCodes, FrameSlots)
{
    struct Case {
        std::int64_t frame;
        ZQAPI_RESULT result;
        std::int32_t slot;
    };
    // The slot is the frame number modulo 8, so 13 gives 5. Since -8 also leaves remainder 0,
    // negative frames must be refused by sign.
    const Case cases[] = {{0, ZQAPI_OK, 0},  {7, ZQAPI_OK, 7}, {8, ZQAPI_OK, 0}, {13, ZQAPI_OK, 5},
                          {(std::int64_t(1) << 40) + 3, ZQAPI_OK, 3}, {-1, ZQAPI_E_INVALID_FRAME, -5},
                          {-8, ZQAPI_E_INVALID_FRAME, -5}};
    for (const Case& c : cases) {
        // Set afresh for each case, so a refused frame must leave -5 behind.
        std::int32_t slot = -5;
        EXPECT_EQ(HdFrameToSlot(c.frame, slot), c.result) << c.frame;
        EXPECT_EQ(slot, c.slot) << c.frame;
    }
    EXPECT_EQ(HdDataFormatBits(HDCH_FMT_10B_MSB), 10);
    // An unknown format has 0 bits per symbol rather than an error code.
    EXPECT_EQ(HdDataFormatBits(0), 0);
}

}  // namespace HdChannelCodesTestLocal
