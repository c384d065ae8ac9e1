// Frame-piece geometry by pixel format.

#include "Zqapi/pixelconv/ZqMxFramePieceProps.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Zqapi {

namespace {

// A name's position is its format code: "V210" is entry 16, the code IsV210 tests. Inserting a
// name anywhere but at the end would shift the codes of the names after it.
constexpr const char* kFormatNames[] = {
    "Uyvy8",     "Uyvy10",      "Uyvy16",      "Uyvy10Msb",   "Yuyv8",      "Yuyv10",      "Yuyv16",
    "Y8",        "Y16",         "Yuv422P8",    "Yuv422P16",   "Yuv422P2_8", "Yuv422P2_16", "Yuv420P2_8",
    "Rgb8",      "Quad8",       "V210",        "Y10",         "Yuv422P10",  "Yuv422P2_10", "Yuv420P2_10",
    "Yuv420P2_16", "Rgb10",     "Rgb16",       "Quad10",      "Quad16"};

std::int64_t BytesFor(std::int32_t format, int bits, std::int64_t symbols)
{
    // V210 also counts as a 10-bit format, so it has to be caught before the general 10-bit case.
    // A started group of three symbols takes a whole 4-byte word: 4 symbols give 6 / 3 * 4 = 8
    // bytes.
    if (format == MX_PXFMT_V210)
        return (symbols + 2) / 3 * 4;
    if (bits == 8)
        return symbols;
    if (bits == 10)
        return (10 * symbols + 7) / 8;
    return 2 * symbols;
}

}  // namespace

int MxPixelFormatBits(std::int32_t f) noexcept
{
    switch (f) {
    case 0: case 4: case 7: case 9: case 11: case 13: case 14: case 15:
        return 8;
    case 1: case 3: case 5: case 16: case 17: case 18: case 19: case 20: case 22: case 24:
        return 10;
    case 2: case 6: case 8: case 10: case 12: case 21: case 23: case 25:
        return 16;
    default:
        return 0;
    }
}

bool ZqMxFramePieceProps::Init(std::int32_t format, std::int32_t widthSamples, std::int32_t lines,
                               std::int32_t first) noexcept
{
    // Clears what an earlier Init left, such as a chroma line ratio of 2, and makes a refused call
    // leave an empty piece.
    Reset();
    const int bits = MxPixelFormatBits(format);
    // Code 3 has a bit width, so the zero test alone would let it through. A width or line count
    // of 0 is accepted.
    if (bits == 0 || format == MX_PXFMT_UYVY10_MSB || widthSamples < 0 || lines < 0)
        return false;
    pixelFormat = format;
    width = widthSamples;
    numLines = lines;
    firstLine = first;
    std::int32_t symbols[3] = {0, 0, 0};
    if (IsUyvy() || IsYuyv() || IsV210()) {
        numPlanes = 1;
        symbols[0] = 2 * widthSamples;
    } else if (IsRgb()) {
        numPlanes = 1;
        symbols[0] = 3 * widthSamples;
    } else if (format == MX_PXFMT_QUAD8 || format == MX_PXFMT_QUAD10 || format == MX_PXFMT_QUAD16) {
        numPlanes = 1;
        symbols[0] = 4 * widthSamples;
    } else if (IsLumaOnly()) {
        numPlanes = 1;
        symbols[0] = widthSamples;
    } else if (IsYuv422P()) {
        numPlanes = 3;
        symbols[0] = widthSamples;
        symbols[1] = symbols[2] = widthSamples / 2;
    } else {  // two-plane 4:2:2 and 4:2:0: luma and interleaved chroma of the same length
        // A code with a bit width that matches no branch above ends up here, so a format with
        // another layout needs its own branch first.
        numPlanes = 2;
        symbols[0] = symbols[1] = widthSamples;
        if (IsYuv420P2())
            planes[1].lineRatioNum = 2;
    }
    for (int p = 0; p < numPlanes; ++p) {
        ZqMxPlaneProps& plane = planes[p];
        plane.symbolsPerLine = symbols[p];
        plane.lineBytes = BytesFor(format, bits, symbols[p]);
        plane.bitsPerSymbol = bits;
        plane.packDataBits = IsV210() ? 30 : bits;
        plane.packContainerBits = IsV210() ? 32 : bits;
        // A half-height plane (4:2:0 chroma) is given half the piece's lines rounded down in the
        // plain reading; rounded up here, so the odd last line of a piece (the 487 lines of
        // 525-line video) has a chroma line of its own instead of one past the end of the plane.
        const std::int64_t den = std::max(plane.lineRatioDen, 1);
        const std::int64_t num = std::max(plane.lineRatioNum, 1);
        // With a ratio of 2, 487 lines give (487 + 1) / 2 = 244; with a ratio of 1 the count is
        // unchanged.
        plane.numLines = std::int32_t((std::int64_t(lines) * den + num - 1) / num);
    }
    return true;
}

void ZqMxFramePieceProps::Reset() noexcept
{
    // The assignment below overwrites the whole object, so the type has to be saved first.
    const std::int32_t type = pieceType;
    *this = ZqMxFramePieceProps(type);
}

// A 4 by 3 piece of Yuv420P2_8 has 4 * 3 luma and 4 * 2 chroma bytes, 20 in all; an empty piece
// has no planes and gives 0.
std::int64_t ZqMxFramePieceProps::FrameBytes() const noexcept
{
    std::int64_t total = 0;
    for (int p = 0; p < numPlanes; ++p)
        total += planes[p].lineBytes * planes[p].numLines;
    return total;
}

const char* MxPixelFormatName(std::int32_t format) noexcept
{
    return format >= 0 && format < std::int32_t(std::size(kFormatNames)) ? kFormatNames[format] : "";
}

// Needs a non-null name and matches it exactly, case included.
std::int32_t MxPixelFormatFromName(const char* name) noexcept
{
    for (std::size_t i = 0; i < std::size(kFormatNames); ++i)
        if (std::strcmp(kFormatNames[i], name) == 0)
            return std::int32_t(i);
    return -1;
}

}  // namespace Zqapi
