#pragma once
// The geometry of one piece of a matrix frame (active video, an ancillary area or raw SDI lines) in
// one pixel format: width, lines and the planes a line of the format is made of. The conversion
// scripts plan with it; the layout families group the formats whose lines share a shape.

#include <cstdint>

#include "Zqapi/pixelconv/PxCnv.h"

namespace Zqapi {

// The symbol a byte of a line starts in, for symbols of `bitsPerSymbol` packed `packDataBits` to
// `packContainerBits`; `remainderBits` is how many bits into its container the byte lies. 0
// (remainder 0) without symbol width, packing or for a negative offset.
inline std::int64_t MxByteOffsetToSymbol(std::int64_t byteOffset, std::int32_t bitsPerSymbol,
                                         std::int32_t packDataBits, std::int32_t packContainerBits,
                                         std::int32_t& remainderBits) noexcept
{
    remainderBits = 0;
    if (bitsPerSymbol <= 0 || packContainerBits <= 0 || packDataBits <= 0 || byteOffset < 0)
        return 0;
    const std::int64_t bits = byteOffset * 8;
    remainderBits = std::int32_t(bits % packContainerBits);
    return (bits - remainderBits) * packDataBits / packContainerBits / bitsPerSymbol;
}

struct ZqMxPlaneProps {
    std::int32_t symbolsPerLine = 0;
    std::int64_t lineBytes = 0;       // unpadded
    std::int32_t lineRatioNum = 1;    // full lines per plane line: num / den
    std::int32_t lineRatioDen = 1;
    // The plane's own lines: a 4:2:0 chroma plane has one for every two lines of the piece, the
    // last one also for an odd line left over.
    std::int32_t numLines = 0;
    std::int32_t bitsPerSymbol = 0;
    // Packing: data bits in each container (30 in 32 for three 10-bit symbols of V210, else the
    // symbol bits in as many).
    std::int32_t packDataBits = 1;
    std::int32_t packContainerBits = 1;

    // The symbol a byte of a line starts in, and in `remainderBits` how many bits into its
    // packing container the byte lies (a V210 byte inside a word belongs to the word's first
    // symbols). 0 for a plane without symbols.
    std::int32_t ByteOffsetToSymbol(std::int64_t byteOffset, std::int32_t& remainderBits) const noexcept
    {
        return std::int32_t(
            MxByteOffsetToSymbol(byteOffset, bitsPerSymbol, packDataBits, packContainerBits, remainderBits));
    }
    // The line size padded to a multiple of `alignment` bytes.
    std::int64_t PaddedLineBytes(std::int64_t alignment) const noexcept
    {
        return (lineBytes + alignment - 1) / alignment * alignment;
    }
    std::int32_t Divisor() const noexcept { return lineRatioDen == 0 ? 1 : lineRatioNum / lineRatioDen; }
};

// Bits per symbol of a format (8, 10 or 16), 0 for an unknown code.
int MxPixelFormatBits(std::int32_t format) noexcept;

// What a piece of a frame is.
constexpr std::int32_t MX_PIECE_GENERIC = 0;
constexpr std::int32_t MX_PIECE_VIDEO = 1;
constexpr std::int32_t MX_PIECE_HANC = 2;
constexpr std::int32_t MX_PIECE_VANC = 3;

struct ZqMxFramePieceProps {
    ZqMxFramePieceProps() = default;
    explicit ZqMxFramePieceProps(std::int32_t type) noexcept : pieceType(type) {}

    std::int32_t pixelFormat = MX_PXFMT_NONE;
    std::int32_t width = -1;  // -1 for an empty piece, as its lines and first line
    std::int32_t numLines = -1;
    std::int32_t firstLine = -1;
    std::int32_t numPlanes = 0;
    ZqMxPlaneProps planes[3];
    // Generic, video, HANC or VANC: set when the piece is made and kept by Init and by copies.
    std::int32_t pieceType = MX_PIECE_GENERIC;

    // Fills the geometry of the format; false (and the piece empty, its type kept) for -1, for 3
    // (a layout of the transform object's, not of frame pieces) and for an unknown code.
    bool Init(std::int32_t format, std::int32_t widthSamples, std::int32_t lines, std::int32_t first) noexcept;
    // Back to an empty piece of the same type.
    void Reset() noexcept;

    // The format's description (code, bits, planes, packing) compared as a whole.
    bool SameFormatAs(const ZqMxFramePieceProps& o) const noexcept { return pixelFormat == o.pixelFormat; }

    bool IsUyvy() const noexcept { return pixelFormat >= 0 && pixelFormat <= 2; }
    bool IsRgb() const noexcept { return pixelFormat == 14 || pixelFormat == 22 || pixelFormat == 23; }
    bool IsV210() const noexcept { return pixelFormat == 16; }
    bool IsLumaOnly() const noexcept { return pixelFormat == 7 || pixelFormat == 8 || pixelFormat == 17; }
    bool IsYuv420P2() const noexcept { return pixelFormat == 13 || pixelFormat == 20 || pixelFormat == 21; }
    bool IsYuv422P2() const noexcept { return pixelFormat == 11 || pixelFormat == 12 || pixelFormat == 19; }
    bool IsYuv422P() const noexcept { return pixelFormat == 9 || pixelFormat == 10 || pixelFormat == 18; }
    bool IsYuyv() const noexcept { return pixelFormat >= 4 && pixelFormat <= 6; }

    // Bytes of one whole frame piece with its planes one after the other, each line unpadded.
    std::int64_t FrameBytes() const noexcept;
};

// The matrix name of a format ("Uyvy10", "Yuv422P16", ...) and back; -1 for an unknown name.
const char* MxPixelFormatName(std::int32_t format) noexcept;
std::int32_t MxPixelFormatFromName(const char* name) noexcept;

}  // namespace Zqapi
