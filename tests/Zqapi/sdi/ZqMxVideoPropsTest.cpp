// The pieces of a frame (active picture, horizontal and vertical blanking) and the pixel-format
// descriptors.

#include <gtest/gtest.h>

#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"

namespace ZqMxVideoPropsTestLocal {

using namespace Zqapi;

TEST(ZqMxVideoProps, PictureOfAStandard)
{
    // The field lines add up to the picture's, and an odd count gives the first field the extra
    // line: 487 is 244 + 243. The variant alters the height for the same code, such as 487 lines
    // against 512 for code 88.
    struct Case {
        std::int32_t code, variant, link;
        std::int32_t width, lines;
        std::vector<std::int32_t> fields;
    };
    const Case cases[] = {
        {50, 0, 0, 3840, 2160, {2160}},  {67, 0, -1, 1920, 1080, {540, 540}}, {87, 0, -1, 1280, 720, {720}},
        {88, 0, -1, 720, 487, {244, 243}}, {89, 0, -1, 720, 576, {288, 288}},  {88, 1, -1, 720, 512, {256, 256}},
        {89, 2, -1, 720, 608, {304, 304}},
    };
    for (const Case& c : cases) {
        const MxVidStdPropsSdi standard({c.code, c.variant}, c.link);
        ASSERT_TRUE(standard.IsValid()) << c.code;
        const ZqMxVideoProps v = standard.GetVideoProps(MX_PXFMT_UYVY10);
        ASSERT_TRUE(v.IsValid()) << c.code;
        EXPECT_EQ(v.width, c.width) << c.code;
        EXPECT_EQ(v.numLines, c.lines) << c.code;
        ASSERT_EQ(v.m_VideoFields.size(), c.fields.size()) << c.code;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(v.m_VideoFields[i].m_NumLines, c.fields[i]) << c.code;
            EXPECT_EQ(v.m_VideoFields[i].m_Planes.numLines, c.fields[i]) << c.code;
        }
        // Asking for 3 gives the lines of the whole picture, whether it has one field or two.
        EXPECT_EQ(v.GetNumLines(3), c.lines) << c.code;
        EXPECT_EQ(v.IsInterlaced(), c.fields.size() == 2) << c.code;
        // One Uyvy10 line: two symbols a pixel, ten bits each.
        EXPECT_EQ(v.planes[0].lineBytes, c.width * 2 * 10 / 8) << c.code;
    }
    // The constructor takes the standard and format directly, without going through
    // MxVidStdPropsSdi.
    const ZqMxVideoProps fromCode({50, 0}, MX_PXFMT_V210);
    EXPECT_EQ(fromCode.width, 3840);
    EXPECT_EQ(fromCode.m_FrameRate.m_Num, 50);
    // Variant 2 exists for code 89 but not for 88. The object is still built, and callers find out
    // through IsValid or a line count of 0. A good standard with an unknown format is invalid as
    // well.
    ZqMxVideoProps bad({88, 2}, MX_PXFMT_UYVY10);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_EQ(bad.GetNumLines(3), 0);
    EXPECT_FALSE(ZqMxVideoProps({67, 0}, -1).IsValid());
}

TEST(ZqMxVideoProps, BlankingPieces)
{
    const MxVidStdPropsSdi interlaced({67, 0}, -1);
    const ZqMxHancProps hanc = interlaced.GetHancProps(MX_PXFMT_UYVY10);
    EXPECT_EQ(hanc.width, 720);
    EXPECT_EQ(hanc.numLines, 1125);
    EXPECT_EQ(hanc.firstLine, 1);

    struct Area {
        std::int32_t first, lines;
    };
    // ASSERT_EQ returns from the lambda alone: a wrong number of areas skips the indexing below,
    // but the test goes on to the next standard.
    const auto check = [](const std::vector<ZqMxVancProps>& got, const std::vector<Area>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].firstLine, want[i].first) << i;
            EXPECT_EQ(got[i].numLines, want[i].lines) << i;
            EXPECT_EQ(got[i].width, 1920) << i;
        }
    };
    check(interlaced.GetVancProps(MX_PXFMT_UYVY10), {{1, 20}, {561, 3}, {564, 20}, {1124, 2}});
    check(MxVidStdPropsSdi({56, 0}, -1).GetVancProps(MX_PXFMT_YUV422P10), {{1, 41}, {1122, 4}});
}

// Each piece keeps what it is through Init (of any format, a refused one included), copies into
// plain pieces and the pieces a conversion script describes.
TEST(ZqMxVideoProps, PiecesKeepTheirType)
{
    const MxVidStdPropsSdi standard({67, 0}, -1);
    const ZqMxVideoProps video = standard.GetVideoProps(MX_PXFMT_UYVY10);
    const ZqMxHancProps hanc = standard.GetHancProps(MX_PXFMT_UYVY10);
    const std::vector<ZqMxVancProps> vanc = standard.GetVancProps(MX_PXFMT_UYVY10);
    ASSERT_FALSE(vanc.empty());
    struct Case {
        const char* what;
        // Held by value as the base type, so the derived part is cut off in the copy. What the
        // piece is must therefore travel in the pieceType field, not in its C++ class.
        ZqMxFramePieceProps piece;
        std::int32_t type;
    };
    const Case cases[] = {
        {"video", video, MX_PIECE_VIDEO},
        {"half-size video", video.GetScaled(2), MX_PIECE_VIDEO},
        {"video of no standard", ZqMxVideoProps({88, 2}, MX_PXFMT_UYVY10), MX_PIECE_VIDEO},
        {"HANC", hanc, MX_PIECE_HANC},
        {"VANC", vanc.front(), MX_PIECE_VANC},
        {"a piece of its own", ZqMxFramePieceProps(), MX_PIECE_GENERIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZqMxFramePieceProps piece = c.piece;
        EXPECT_EQ(piece.pieceType, c.type);
        EXPECT_TRUE(piece.Init(MX_PXFMT_YUV422P10, 64, 2, 5));
        EXPECT_EQ(piece.pieceType, c.type);
        // A refused Init clears the format, so the piece can't be taken for its former self, but
        // leaves pieceType alone.
        EXPECT_FALSE(piece.Init(MX_PXFMT_UYVY10_MSB, 64, 2, 5));
        EXPECT_EQ(piece.pixelFormat, MX_PXFMT_NONE);
        EXPECT_EQ(piece.pieceType, c.type);
    }
    // The same check on a ZqMxVancProps itself, rather than on a copy cut down to the base type.
    ZqMxVancProps area = vanc.front();
    EXPECT_FALSE(area.Init(-1, 1920, 20, 1));
    EXPECT_EQ(area.pieceType, MX_PIECE_VANC);
}

TEST(ZqMxVideoProps, GeometryAndScaling)
{
    ZqMxVideoProps odd;
    // Two fields of 1081 lines: the odd line goes to the first, 541 + 540. The rate 50/2 is stored
    // reduced, as 25/1.
    ASSERT_TRUE(odd.InitGeometry(MX_PXFMT_UYVY8, 2, 1920, 1081, {50, 2}));
    ASSERT_EQ(odd.m_VideoFields.size(), 2u);
    EXPECT_EQ(odd.m_VideoFields[0].m_NumLines, 541);
    EXPECT_EQ(odd.m_VideoFields[1].m_NumLines, 540);
    EXPECT_EQ(odd.m_FrameRate.m_Num, 25);
    EXPECT_EQ(odd.m_FrameRate.m_Den, 1);

    const ZqMxVideoProps full({67, 0}, MX_PXFMT_UYVY10);
    // The argument is a step, not a divisor: 1 keeps the size, 2 halves it and 3 quarters it, so
    // 1920 becomes 960 and then 480. 4 is refused. The fields shrink with the picture, 540 lines
    // to 270 each, while the frame rate stays.
    const ZqMxVideoProps half = full.GetScaled(2);
    EXPECT_EQ(half.width, 960);
    EXPECT_EQ(half.numLines, 540);
    ASSERT_EQ(half.m_VideoFields.size(), 2u);
    EXPECT_EQ(half.m_VideoFields[0].m_NumLines, 270);
    EXPECT_EQ(half.m_VideoFields[1].m_NumLines, 270);
    EXPECT_EQ(half.m_FrameRate.m_Num, 25);
    const ZqMxVideoProps quarter = full.GetScaled(3);
    EXPECT_EQ(quarter.width, 480);
    EXPECT_EQ(quarter.numLines, 270);
    const ZqMxVideoProps same = full.GetScaled(1);
    EXPECT_EQ(same.width, 1920);
    EXPECT_EQ(same.m_VideoFields.size(), 2u);
    EXPECT_FALSE(full.GetScaled(4).IsValid());
    EXPECT_FALSE(ZqMxVideoProps().GetScaled(2).IsValid());
    // A picture needs at least one field; 0 is refused even on an object that was valid before.
    EXPECT_FALSE(odd.InitGeometry(MX_PXFMT_UYVY8, 0, 1920, 1080, {25, 1}));
}

TEST(MxPxFmtInfo, Descriptors)
{
    const MxPxFmtInfo p10(MX_PXFMT_YUV422P10);
    EXPECT_TRUE(p10.Is10Bit());
    EXPECT_EQ(p10.m_Sampling, 2);
    EXPECT_EQ(p10.m_PlaneKinds, (std::vector<std::int32_t>{MX_PLANE_LUMA, MX_PLANE_CB, MX_PLANE_CR}));
    const MxPxFmtInfo v210(MX_PXFMT_V210);
    // Three ten-bit symbols share a 32-bit word, so 30 of its bits carry data and two are padding.
    // Line sizes and byte offsets both follow from this pair.
    EXPECT_EQ(v210.m_PackDataBits, 30);
    EXPECT_EQ(v210.m_PackContainerBits, 32);
    const MxPxFmtInfo p420(MX_PXFMT_YUV420P2_8);
    EXPECT_EQ(p420.m_Sampling, 1);
    EXPECT_TRUE(p420.Is8Bit());
    EXPECT_EQ(p420.m_PlaneKinds, (std::vector<std::int32_t>{MX_PLANE_LUMA, MX_PLANE_CHROMA}));
    EXPECT_EQ(MxPxFmtInfo(MX_PXFMT_RGB16).m_SymsPerPixel, 3);
    EXPECT_TRUE(MxPxFmtInfo(MX_PXFMT_Y16).Is16Bit());
    // 3 is no frame-piece format: the most-significant-bit-first packing is a layout the transform
    // object writes (Uyvy10ToUyvy10Msb), not one a piece is described in.
    for (std::int32_t bad : {-1, 3, 26, 1000}) {
        MxPxFmtInfo info(MX_PXFMT_V210);
        info.Init(bad);
        EXPECT_FALSE(info.IsValid()) << bad;
        EXPECT_TRUE(info.m_PlaneKinds.empty()) << bad;
        EXPECT_EQ(info.m_BitsPerSymbol, 0) << bad;
        EXPECT_EQ(info.m_PackDataBits, 30) << bad << ": the packing is left as it was";
    }
    // Equality: the same layout; packing compared as a ratio.
    MxPxFmtInfo a(MX_PXFMT_V210), b(MX_PXFMT_V210);
    EXPECT_TRUE(a == b);
    // 60 in 64 is the same ratio as 30 in 32, since 60 * 32 = 64 * 30 = 1920. With 62 the products
    // are 1920 and 1860, and the descriptors differ.
    b.m_PackDataBits = 60, b.m_PackContainerBits = 64;
    EXPECT_TRUE(a == b);
    b.m_PackContainerBits = 62;
    EXPECT_FALSE(a == b);
    // Both pack ten-bit symbols in one plane; the order of luma and chroma alone must make them
    // unequal.
    EXPECT_FALSE(MxPxFmtInfo(MX_PXFMT_UYVY10) == MxPxFmtInfo(MX_PXFMT_YUYV10));
    // Each descriptor agrees with the plane geometry the converters use. This loop once took
    // format 3 for a piece format too; pieces refuse it as the descriptors do.
    for (std::int32_t f = 0; f <= 25; ++f) {
        const MxPxFmtInfo info(f);
        ZqMxFramePieceProps piece;
        if (f == MX_PXFMT_UYVY10_MSB) {
            EXPECT_FALSE(info.IsValid());
            EXPECT_FALSE(piece.Init(f, 1920, 4, -1));
            EXPECT_EQ(piece.numPlanes, 0);
            continue;
        }
        ASSERT_TRUE(piece.Init(f, 1920, 4, -1)) << f;
        // The descriptors and the pieces are asked separately for the same facts, so a format
        // added or changed on one side alone fails here.
        EXPECT_EQ(info.m_BitsPerSymbol, MxPixelFormatBits(f)) << f;
        EXPECT_EQ(std::int32_t(info.m_PlaneKinds.size()), piece.numPlanes) << f;
        // The descriptor's families are the piece's.
        EXPECT_EQ(info.IsUyvy(), piece.IsUyvy()) << f;
        EXPECT_EQ(info.IsYuyv(), piece.IsYuyv()) << f;
        EXPECT_EQ(info.IsY(), piece.IsLumaOnly()) << f;
        EXPECT_EQ(info.IsYuv422P(), piece.IsYuv422P()) << f;
        EXPECT_EQ(info.IsYuv422P2(), piece.IsYuv422P2()) << f;
        EXPECT_EQ(info.IsYuv420P2(), piece.IsYuv420P2()) << f;
        EXPECT_EQ(info.IsRgb(), piece.IsRgb()) << f;
        EXPECT_EQ(info.IsV210(), piece.IsV210()) << f;
    }
    // An invalid descriptor belongs to no family, so code that branches on these predicates takes
    // none of the branches for it.
    const MxPxFmtInfo none(-1);
    EXPECT_FALSE(none.IsUyvy() || none.IsYuyv() || none.IsY() || none.IsYuv422P() || none.IsYuv422P2() ||
                 none.IsYuv420P2() || none.IsRgb() || none.IsV210());
}

// The planes of a piece in full, against arithmetic done by hand: symbols of a line from the
// width and the sampling, line sizes from the symbol bits and packing (V210 rows of 720, 1280 and
// 1920 pixels are 1920, 3416 and 5120 bytes; 1920, 3456 and 5120 at 128-byte alignment).
TEST(MxPlaneInfo, PlanesOfAPieceAndTheirLineSizes)
{
    // The horizontal ratio is pixels per symbol in lowest terms: 1/2 where each pixel has two
    // symbols, 2/1 for a chroma plane of half width. verNum is picture lines per plane line, with
    // a denominator of 1 throughout.
    struct Plane {
        std::int32_t kind, lines, symbols, horNum, horDen, verNum;
        std::int64_t bytes1;      // a line at alignment 1
        std::int32_t alignment;
        std::int64_t bytesAligned;
        // Where a whole line's bytes lead: -1 for just past the line's own symbols (remainder 0),
        // else the symbol and the bits into its container after a part-filled last container.
        std::int64_t endSymbol = -1;
        std::int32_t endRemainder = 0;
    };
    struct Case {
        const char* what;
        std::int32_t format, width, lines;
        std::int32_t bits, dataBits, containerBits;
        std::vector<Plane> planes;
    };
    // V210 at 1280 pixels has 2560 symbols; at three a word that takes 854 words, or 3416 bytes,
    // and 27 * 128 = 3456 when aligned. Halved chroma rounds differently by direction. Lines round
    // up, so 3 picture lines have 2 chroma lines and 1 keeps 1, while 0 stays 0. Symbols round
    // down, so a width of 721 has 360, and the ratio becomes 721/360 rather than 2/1. In the
    // two-plane 4:2:0 formats Cb and Cr share a plane, so its lines are as long as the luma ones.
    const std::vector<Case> cases = {
        {"V210 1920", MX_PXFMT_V210, 1920, 1080, 10, 30, 32, {{16, 1080, 3840, 1, 2, 1, 5120, 128, 5120}}},
        {"V210 1280", MX_PXFMT_V210, 1280, 720, 10, 30, 32, {{16, 720, 2560, 1, 2, 1, 3416, 128, 3456, 2562, 0}}},
        {"V210 720", MX_PXFMT_V210, 720, 486, 10, 30, 32, {{16, 486, 1440, 1, 2, 1, 1920, 128, 1920}}},
        {"Uyvy10 1920", 1, 1920, 1080, 10, 10, 10, {{1, 1080, 3840, 1, 2, 1, 4800, 256, 4864}}},
        {"Uyvy8 of an odd width", 0, 721, 2, 8, 8, 8, {{0, 2, 1442, 1, 2, 1, 1442, 4, 1444}}},
        {"Yuv420P2_10 1920", 20, 1920, 1080, 10, 10, 10,
         {{26, 1080, 1920, 1, 1, 1, 2400, 1, 2400}, {29, 540, 1920, 1, 1, 2, 2400, 64, 2432}}},
        {"Yuv420P2_8 of one line keeps a chroma line", 13, 720, 1, 8, 8, 8,
         {{26, 1, 720, 1, 1, 1, 720, 1, 720}, {29, 1, 720, 1, 1, 2, 720, 1, 720}}},
        {"Yuv420P2_8 of no lines has no chroma line either", 13, 720, 0, 8, 8, 8,
         {{26, 0, 720, 1, 1, 1, 720, 1, 720}, {29, 0, 720, 1, 1, 2, 720, 1, 720}}},
        {"Yuv420P2_16 of three lines keeps a chroma line for the odd one", 21, 4, 3, 16, 16, 16,
         {{26, 3, 4, 1, 1, 1, 8, 1, 8}, {29, 2, 4, 1, 1, 2, 8, 16, 16}}},
        {"Yuv422P10 1920", 18, 1920, 1080, 10, 10, 10,
         {{26, 1080, 1920, 1, 1, 1, 2400, 1, 2400},
          {27, 1080, 960, 2, 1, 1, 1200, 1, 1200},
          {28, 1080, 960, 2, 1, 1, 1200, 1, 1200}}},
        {"Yuv422P8 of an odd width", 9, 721, 5, 8, 8, 8,
         {{26, 5, 721, 1, 1, 1, 721, 1, 721}, {27, 5, 360, 721, 360, 1, 360, 1, 360}, {28, 5, 360, 721, 360, 1, 360, 1, 360}}},
        {"Y8 of an odd width", 7, 1919, 2, 8, 8, 8, {{26, 2, 1919, 1, 1, 1, 1919, 64, 1920}}},
        {"Rgb10 of seven pixels", 22, 7, 3, 10, 10, 10, {{22, 3, 21, 1, 3, 1, 27, 8, 32, 21, 6}}},
        {"Pack4_16", 25, 5, 2, 16, 16, 16, {{25, 2, 20, 1, 4, 1, 40, 32, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(c.format, c.width, c.lines);
        // Stops the case on a wrong plane count, because the loop below indexes the expected
        // planes by the actual ones.
        ASSERT_EQ(planes.size(), c.planes.size());
        for (std::size_t i = 0; i < planes.size(); ++i) {
            SCOPED_TRACE(i);
            const MxPlaneInfo& p = planes[i];
            const Plane& want = c.planes[i];
            EXPECT_EQ(p.m_PlaneKind, want.kind);
            EXPECT_EQ(p.m_NumLines, want.lines);
            EXPECT_EQ(p.m_NumSymbols, want.symbols);
            EXPECT_EQ(p.m_BitsPerSymbol, c.bits);
            EXPECT_EQ(p.m_PackDataBits, c.dataBits);
            EXPECT_EQ(p.m_PackContainerBits, c.containerBits);
            EXPECT_EQ(p.m_HorRatioNum, want.horNum);
            EXPECT_EQ(p.m_HorRatioDen, want.horDen);
            EXPECT_EQ(p.m_VerRatioNum, want.verNum);
            EXPECT_EQ(p.m_VerRatioDen, 1);
            EXPECT_EQ(p.GetLineNumBytes(1), want.bytes1);
            EXPECT_EQ(p.GetLineNumBytes(want.alignment), want.bytesAligned);
            EXPECT_EQ(p.GetLineNumBytes(0), want.bytes1) << "an alignment below 1 counts as 1";
            // A whole line's bytes lead to the symbol after the line, or into the last container's
            // padding: V210 1280 ends in a word holding two of its three symbols, Rgb10's 27
            // bytes end six bits into a 22nd symbol.
            std::int32_t remainder = -1;
            EXPECT_EQ(p.ByteOffsetToSymbol(want.bytes1, remainder), want.endSymbol == -1 ? want.symbols : want.endSymbol);
            EXPECT_EQ(remainder, want.endRemainder);
        }
    }
    // Refused formats give an empty list, not planes of size zero, so callers can test for empty.
    for (std::int32_t invalid : {-1, 3, 26, 1000})
        EXPECT_TRUE(GetMxPlaneInfos(invalid, 1920, 1080).empty()) << "format " << invalid;
}

TEST(MxPlaneInfo, ByteOffsetsToSymbols)
{
    // The first plane of a one-line picture is enough here, as the offsets depend on the symbol
    // bits and packing.
    const auto planeOf = [](std::int32_t format) { return GetMxPlaneInfos(format, 1920, 1).front(); };
    struct Case {
        const char* what;
        std::int32_t format;
        std::int64_t offset;
        std::int64_t symbol;
        std::int32_t remainder;
    };
    // The remainder is in bits and counts from the start of the container, not of a symbol. V210
    // offset 6 is two bytes into the second word: symbol 3 with 16 bits over, more than one
    // ten-bit symbol. Where a container holds a single symbol the two agree: three Uyvy10 bytes
    // are 24 bits, two symbols and 4 bits.
    const std::vector<Case> cases = {
        {"V210: a line's start", MX_PXFMT_V210, 0, 0, 0},
        {"V210: the second word holds symbols 3 to 5", MX_PXFMT_V210, 4, 3, 0},
        {"V210: a byte inside the second word", MX_PXFMT_V210, 6, 3, 16},
        {"V210: the fourth word", MX_PXFMT_V210, 12, 9, 0},
        {"Uyvy10: five bytes are four symbols", 1, 5, 4, 0},
        {"Uyvy10: three bytes end inside the third symbol", 1, 3, 2, 4},
        {"Y8: one symbol a byte", 7, 7, 7, 0},
        {"Rgb16: the second byte of a symbol", 23, 3, 1, 8},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a remainder of 0 proves the call wrote it.
        std::int32_t remainder = -1;
        EXPECT_EQ(planeOf(c.format).ByteOffsetToSymbol(c.offset, remainder), c.symbol) << c.what;
        EXPECT_EQ(remainder, c.remainder) << c.what;
    }
    MxPlaneInfo empty;
    // A container of no bits can't divide an offset. The answer is symbol 0, and the remainder is
    // still written.
    empty.m_PackContainerBits = 0;
    std::int32_t remainder = -1;
    EXPECT_EQ(empty.ByteOffsetToSymbol(100, remainder), 0);
    EXPECT_EQ(remainder, 0);
}

// The full plane form and the plane geometry the conversions plan with describe the same lines.
TEST(MxPlaneInfo, AgreesWithThePieceGeometryOfEveryFormat)
{
    for (std::int32_t format = 0; format <= 25; ++format) {
        // 1920 and 6 pixels fill whole V210 words (6 pixels are 12 symbols in 4 words), while 721
        // leaves the last word part-filled and can't be halved evenly for chroma. The line counts
        // 3, 1 and 0 try the rounding of 4:2:0 chroma in the same way.
        for (std::int32_t width : {1920, 721, 6}) {
            for (std::int32_t lines : {6, 3, 1, 0}) {
                // Puts both values into one number for the failure message: 180721 is format 18 at
                // width 721.
                SCOPED_TRACE(format * 10000 + width);
                SCOPED_TRACE(lines);
                ZqMxFramePieceProps piece;
                const bool valid = piece.Init(format, width, lines, -1);
                // The overload that takes a piece must give no planes for one whose Init was
                // refused, as happens for format 3.
                const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(piece);
                if (!valid) {
                    EXPECT_TRUE(planes.empty());
                    continue;
                }
                ASSERT_EQ(std::int32_t(planes.size()), piece.numPlanes);
                for (std::int32_t i = 0; i < piece.numPlanes; ++i) {
                    const ZqMxPlaneProps& geometry = piece.planes[i];
                    EXPECT_EQ(planes[i].m_NumSymbols, geometry.symbolsPerLine);
                    EXPECT_EQ(planes[i].m_NumLines, geometry.numLines);
                    // The piece stores its line size without alignment, so it is compared with the
                    // size at alignment 1.
                    EXPECT_EQ(planes[i].GetLineNumBytes(1), geometry.lineBytes);
                    // Numerator and denominator are compared one by one, so both sides must store
                    // the ratio in the same form; 4/2 would not pass for 2/1.
                    EXPECT_EQ(planes[i].m_VerRatioNum, geometry.lineRatioNum);
                    EXPECT_EQ(planes[i].m_VerRatioDen, geometry.lineRatioDen);
                }
            }
        }
    }
}

}  // namespace ZqMxVideoPropsTestLocal
