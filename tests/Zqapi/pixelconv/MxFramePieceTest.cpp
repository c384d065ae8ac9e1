/*
 * Checks the layout arithmetic of ZqMxFramePieceProps against two tables of hand-worked values.
 * Init sets up a piece from format, width and line count; the first test then reads the planes'
 * line counts and FrameBytes, the second maps byte offsets within a plane to symbols. A new piece
 * is built for each table row, so no state carries over between rows.
 */
#include "Zqapi/pixelconv/ZqMxFramePieceProps.h"

#include <gtest/gtest.h>

#include <vector>

namespace MxFramePieceTestLocal {

using namespace Zqapi;

TEST(MxFramePiece, PlaneLinesAndFrameBytes)
{
    struct Case {
        std::int32_t format;
        std::int32_t width;
        std::int32_t lines;
        std::vector<std::int32_t> planeLines;
        // Sum over the planes of bytes per line times lines. A V210 line of 1920 pixels has 3840
        // symbols, three to a four-byte word: 1280 words, 5120 bytes.
        std::int64_t frameBytes;
    };
    const std::vector<Case> cases = {
        // One line of 4:2:0 still carries its chroma line.
        {MX_PXFMT_YUV420P2_8, 1920, 1, {1, 1}, 1920 + 1920},
        {MX_PXFMT_YUV420P2_8, 1920, 1080, {1080, 540}, 1920 * 1080 + 1920 * 540},
        // An odd line left over gets a chroma line of its own.
        {MX_PXFMT_YUV420P2_8, 4, 3, {3, 2}, 4 * 3 + 4 * 2},
        {MX_PXFMT_YUV420P2_16, 8, 1, {1, 1}, 16 + 16},
        {MX_PXFMT_YUV420P2_10, 8, 5, {5, 3}, 10 * 5 + 10 * 3},
        {MX_PXFMT_YUV420P2_8, 16, 0, {0, 0}, 0},
        // 4:2:2 planes keep every line.
        {MX_PXFMT_YUV422P2_8, 6, 3, {3, 3}, 6 * 3 + 6 * 3},
        {MX_PXFMT_YUV422P8, 720, 1, {1, 1, 1}, 720 + 360 + 360},
        {MX_PXFMT_V210, 1920, 2, {2}, 5120 * 2},
        {MX_PXFMT_UYVY10, 6, 1, {1}, 15},
        {MX_PXFMT_RGB8, 4, 3, {3}, 36},
    };
    for (const Case& c : cases) {
        ZqMxFramePieceProps piece;
        // Init has to succeed for zero lines too. A failure ends the test here, before the planes
        // are read.
        ASSERT_TRUE(piece.Init(c.format, c.width, c.lines, 0)) << MxPixelFormatName(c.format);
        std::vector<std::int32_t> lines;
        for (int p = 0; p < piece.numPlanes; ++p)
            lines.push_back(piece.planes[p].numLines);
        // Comparing whole vectors checks the number of planes as well as each plane's lines.
        EXPECT_EQ(lines, c.planeLines) << MxPixelFormatName(c.format) << " " << c.width << "x" << c.lines;
        EXPECT_EQ(piece.FrameBytes(), c.frameBytes) << MxPixelFormatName(c.format) << " " << c.width << "x" << c.lines;
    }
}

TEST(MxFramePiece, ByteOffsetToSymbol)
{
    struct Case {
        std::int32_t format;
        std::int64_t offset;
        std::int32_t symbol;
        // Bits between the start of the returned symbol and the offset. Packed 10-bit, byte 7: bit
        // 56 is 5 * 10 + 6, so symbol 5, remainder 6. V210 counts from the word's first symbol, so
        // byte 3 gives 24, more than one symbol's width.
        std::int32_t remainderBits;
    };
    const std::vector<Case> cases = {
        // V210: three 10-bit symbols in each 32-bit word.
        {MX_PXFMT_V210, 0, 0, 0},
        {MX_PXFMT_V210, 3, 0, 24},
        {MX_PXFMT_V210, 4, 3, 0},
        {MX_PXFMT_V210, 5, 3, 8},
        {MX_PXFMT_V210, 5120, 3840, 0},
        // Packed 10-bit: a byte can start inside a symbol.
        {MX_PXFMT_UYVY10, 5, 4, 0},
        {MX_PXFMT_UYVY10, 6, 4, 8},
        {MX_PXFMT_UYVY10, 7, 5, 6},
        {MX_PXFMT_UYVY8, 7, 7, 0},
        {MX_PXFMT_Y16, 6, 3, 0},
        {MX_PXFMT_Y16, 7, 3, 8},
        {MX_PXFMT_UYVY8, -1, 0, 0},
    };
    for (const Case& c : cases) {
        ZqMxFramePieceProps piece;
        ASSERT_TRUE(piece.Init(c.format, 1920, 1, 0));
        // No row expects -1, so a call that leaves the remainder unwritten fails.
        std::int32_t remainder = -1;
        EXPECT_EQ(piece.planes[0].ByteOffsetToSymbol(c.offset, remainder), c.symbol)
            << MxPixelFormatName(c.format) << " at " << c.offset;
        EXPECT_EQ(remainder, c.remainderBits) << MxPixelFormatName(c.format) << " at " << c.offset;
    }
    // The chroma plane of a two-plane format counts in its own symbols.
    ZqMxFramePieceProps semi;
    ASSERT_TRUE(semi.Init(MX_PXFMT_YUV420P2_10, 8, 2, 0));
    std::int32_t remainder = -1;
    // Five bytes are 40 bits, four 10-bit chroma symbols.
    EXPECT_EQ(semi.planes[1].ByteOffsetToSymbol(5, remainder), 4);
    EXPECT_EQ(remainder, 0);
    // A plane without symbols.
    const ZqMxPlaneProps none;
    EXPECT_EQ(none.ByteOffsetToSymbol(8, remainder), 0);
    EXPECT_EQ(remainder, 0);
}

}  // namespace MxFramePieceTestLocal
