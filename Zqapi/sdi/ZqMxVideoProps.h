#pragma once
// The pieces a matrix frame is handed out in: the active picture (with its fields and frame
// rate), the horizontal blanking and the vertical blanking areas, each in a pixel format, built on
// the plane geometry of ZqMxFramePieceProps; and the descriptor of a pixel format (plane kinds,
// chroma sampling, symbol width and packing).

#include <cstdint>
#include <vector>

#include "Zqapi/pixelconv/ZqMxFramePieceProps.h"
#include "Zqapi/public/ZqFraction.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

class MxVidStdPropsSdi;

// Plane kinds beside a one-plane format's own code: luma, the two chroma planes of a planar
// format, the interleaved chroma plane of a two-plane format.
constexpr std::int32_t MX_PLANE_LUMA = 26;
constexpr std::int32_t MX_PLANE_CB = 27;
constexpr std::int32_t MX_PLANE_CR = 28;
constexpr std::int32_t MX_PLANE_CHROMA = 29;

struct MxPxFmtInfo {
    MxPxFmtInfo() = default;
    explicit MxPxFmtInfo(std::int32_t pixelFormat) { Init(pixelFormat); }

    // Fills the descriptor from the format table; -1, 3 (a layout of the transform object's, not
    // of frame pieces) and any unknown code leave the code -1.
    void Init(std::int32_t pixelFormat);

    bool IsValid() const noexcept { return m_PxFmt != -1; }
    bool Is8Bit() const noexcept { return IsValid() && m_BitsPerSymbol == 8; }
    bool Is10Bit() const noexcept { return IsValid() && m_BitsPerSymbol == 10; }
    bool Is16Bit() const noexcept { return IsValid() && m_BitsPerSymbol == 16; }
    bool IsPxFmt(std::int32_t code) const noexcept { return m_PxFmt == code; }
    // Families by code; false for an invalid descriptor.
    bool IsUyvy() const noexcept { return m_PxFmt >= 0 && m_PxFmt <= 2; }
    bool IsYuyv() const noexcept { return m_PxFmt >= 4 && m_PxFmt <= 6; }
    bool IsY() const noexcept { return m_PxFmt == 7 || m_PxFmt == 8 || m_PxFmt == 17; }
    bool IsYuv422P() const noexcept { return m_PxFmt == 9 || m_PxFmt == 10 || m_PxFmt == 18; }
    bool IsYuv422P2() const noexcept { return m_PxFmt == 11 || m_PxFmt == 12 || m_PxFmt == 19; }
    bool IsYuv420P2() const noexcept { return m_PxFmt == 13 || m_PxFmt == 20 || m_PxFmt == 21; }
    bool IsRgb() const noexcept { return m_PxFmt == 14 || m_PxFmt == 22 || m_PxFmt == 23; }
    bool IsV210() const noexcept { return m_PxFmt == 16; }
    // Equal layouts: sampling, code, symbols per pixel, plane kinds, packing as a ratio and width.
    bool operator==(const MxPxFmtInfo& o) const noexcept;

    std::vector<std::int32_t> m_PlaneKinds;
    std::int32_t m_Sampling = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4, 0 none
    std::int32_t m_BitsPerSymbol = 0;
    std::int32_t m_SymsPerPixel = 0;
    std::int32_t m_PackDataBits = 1;
    std::int32_t m_PackContainerBits = 1;
    std::int32_t m_PxFmt = -1;
};

// One plane of a piece in full: its kind (a one-plane format's own code, or luma, chroma, ...),
// lines, symbols of a line, symbol width and packing, and how the piece's width and lines map onto
// the plane's symbols and lines (reduced ratios; 2/1 vertically for the chroma of 4:2:0).
struct MxPlaneInfo {
    std::int32_t m_PlaneKind = 0;
    std::int32_t m_NumLines = 0;
    std::int32_t m_NumSymbols = 0;  // symbols per line
    std::int32_t m_BitsPerSymbol = 0;
    std::int32_t m_PackDataBits = 1;
    std::int32_t m_PackContainerBits = 1;
    std::int32_t m_HorRatioNum = 1;  // piece width : plane symbols per line
    std::int32_t m_HorRatioDen = 1;
    std::int32_t m_VerRatioNum = 1;  // piece lines : plane lines
    std::int32_t m_VerRatioDen = 1;

    // Bytes of one line: the symbols' bits, rounded up to whole packing containers when the format
    // packs (V210: 30 data bits in 32), then up to a multiple of `alignment` bytes (below 1: 1).
    std::int64_t GetLineNumBytes(std::int32_t alignment) const noexcept;
    // The symbol a byte of a line starts in, and in `remainderBits` how far into its packing
    // container the byte lies. 0 (remainder 0) for a plane without symbol width or packing.
    std::int64_t ByteOffsetToSymbol(std::int64_t byteOffset, std::int32_t& remainderBits) const noexcept;

    bool operator==(const MxPlaneInfo&) const = default;
};

// The planes of a piece `width` pixels wide and `lines` high in a pixel format, in the format's
// plane order, with the lines, symbols and packing of ZqMxFramePieceProps; empty for a format the
// descriptor does not know. A 4:2:0 chroma plane has half the lines, rounded up (an odd last line
// keeps a chroma line of its own); the chroma planes of a planar 4:2:2 format half the symbols.
std::vector<MxPlaneInfo> GetMxPlaneInfos(std::int32_t pixelFormat, std::int32_t width, std::int32_t lines);
// Entry `plane` of that list, without building it (nothing is allocated); false, `out` untouched,
// for a plane the format does not have.
bool GetMxPlaneInfo(std::int32_t pixelFormat, std::int32_t width, std::int32_t lines, std::int32_t plane,
                    MxPlaneInfo& out) noexcept;
// The same for a piece's own format and geometry.
std::vector<MxPlaneInfo> GetMxPlaneInfos(const ZqMxFramePieceProps& piece);

// The horizontal blanking of every line of a frame, as samples.
class ZqMxHancProps : public ZqMxFramePieceProps {
public:
    static constexpr std::int32_t kPieceType = MX_PIECE_HANC;
    ZqMxHancProps() noexcept : ZqMxFramePieceProps(kPieceType) {}
};

// One vertical blanking area of a field.
class ZqMxVancProps : public ZqMxFramePieceProps {
public:
    static constexpr std::int32_t kPieceType = MX_PIECE_VANC;
    ZqMxVancProps() noexcept : ZqMxFramePieceProps(kPieceType) {}
};

// The active picture: the whole frame as one piece, each field as a piece of its own, and the
// frame rate. A 2160-line standard is the whole 3840 x 2160 picture of its four links.
class ZqMxVideoProps : public ZqMxFramePieceProps {
public:
    static constexpr std::int32_t kPieceType = MX_PIECE_VIDEO;

    struct Field {
        std::int32_t m_NumLines = 0;
        ZqMxFramePieceProps m_Planes;  // the field's geometry in the piece's format
    };

    ZqMxVideoProps() noexcept : ZqMxFramePieceProps(kPieceType) {}
    ZqMxVideoProps(const ZqVideoStandard& vs, std::int32_t pixelFormat) : ZqMxFramePieceProps(kPieceType)
    {
        InitFromVidStd(vs, pixelFormat);
    }

    bool Init(const MxVidStdPropsSdi& standard, std::int32_t pixelFormat);
    // Link standard 0 for a 2160-line code, none otherwise.
    bool InitFromVidStd(const ZqVideoStandard& vs, std::int32_t pixelFormat);
    // `numFields` fields of a picture `width` x `lines`; the first of two fields takes the odd line.
    bool InitGeometry(std::int32_t pixelFormat, int numFields, std::int32_t width, std::int32_t lines,
                      ZqRational32 frameRate);
    // Scale 1 copies, 2 halves, 3 quarters width and lines; any other scale gives an invalid piece.
    ZqMxVideoProps GetScaled(int scale) const;

    bool IsValid() const noexcept { return pixelFormat != MX_PXFMT_NONE; }
    bool IsInterlaced() const noexcept { return IsValid() && m_VideoFields.size() >= 2; }
    // Bit 0 of the mask selects field 1, bit 1 field 2.
    std::int32_t GetNumLines(int fieldMask) const noexcept;

    std::vector<Field> m_VideoFields;
    ZqRational32 m_FrameRate{0, 1};
};

}  // namespace Zqapi
