// Pixel-format descriptors and the video piece of a frame.

#include "Zqapi/sdi/ZqMxVideoProps.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

namespace {

// Turns a pixel format code, a width and a line count into plane descriptions, and builds the
// geometry of a whole picture and its fields. One table indexed by format code supplies bit depth,
// plane kinds and packing to MxPxFmtInfo and GetMxPlaneInfo, while line and symbol counts come
// from ZqMxFramePieceProps. ZqMxVideoProps initialises itself as such a piece and then one more
// piece per field, either from an SDI standard or from explicit dimensions. GetScaled goes through
// the explicit path again, so reduced pictures follow the same field rules.
struct PxFmtRow {
    // Zero bits mark a code without a usable format; the lookups reject such a row just like a
    // code outside the table.
    std::int32_t bits, sampling, symsPerPixel;
    std::int32_t kinds[3];  // -1 past the last plane
    // Bits of symbol data per group and bits the group occupies. Equal values mean no padding;
    // V210 stores 30 data bits in 32.
    std::int32_t dataBits, containerBits;
};

// Indexed by pixel format code.
constexpr PxFmtRow kPxFmtRows[] = {
    {8, 2, 2, {0, -1, -1}, 8, 8},                                       // Uyvy8
    {10, 2, 2, {1, -1, -1}, 10, 10},                                    // Uyvy10
    {16, 2, 2, {2, -1, -1}, 16, 16},                                    // Uyvy16
    {0, 0, 0, {-1, -1, -1}, 1, 1},                                      // 3: no frame piece format
    {8, 2, 2, {4, -1, -1}, 8, 8},                                       // Yuyv8
    {10, 2, 2, {5, -1, -1}, 10, 10},                                    // Yuyv10
    {16, 2, 2, {6, -1, -1}, 16, 16},                                    // Yuyv16
    {8, 2, 1, {MX_PLANE_LUMA, -1, -1}, 8, 8},                           // Y8
    {16, 2, 1, {MX_PLANE_LUMA, -1, -1}, 16, 16},                        // Y16
    {8, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CB, MX_PLANE_CR}, 8, 8},         // Yuv422P8
    {16, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CB, MX_PLANE_CR}, 16, 16},      // Yuv422P16
    {8, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 8, 8},              // Yuv422P2_8
    {16, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 16, 16},           // Yuv422P2_16
    {8, 1, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 8, 8},              // Yuv420P2_8
    {8, 3, 3, {14, -1, -1}, 8, 8},                                      // Rgb8
    {8, 0, 4, {15, -1, -1}, 8, 8},                                      // four components, 8 bits
    {10, 2, 2, {16, -1, -1}, 30, 32},                                   // V210: three symbols a word
    {10, 2, 1, {MX_PLANE_LUMA, -1, -1}, 10, 10},                        // Y10
    {10, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CB, MX_PLANE_CR}, 10, 10},      // Yuv422P10
    {10, 2, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 10, 10},           // Yuv422P2_10
    {10, 1, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 10, 10},           // Yuv420P2_10
    {16, 1, 2, {MX_PLANE_LUMA, MX_PLANE_CHROMA, -1}, 16, 16},           // Yuv420P2_16
    {10, 3, 3, {22, -1, -1}, 10, 10},                                   // Rgb10
    {16, 3, 3, {23, -1, -1}, 16, 16},                                   // Rgb16
    {10, 0, 4, {24, -1, -1}, 10, 10},                                   // four components, 10 bits
    {16, 0, 4, {25, -1, -1}, 16, 16},                                   // four components, 16 bits
};

// Compares the ratios by value, so 8/8 and 16/16 count as the same unpadded packing.
bool SameRatio(std::int32_t an, std::int32_t ad, std::int32_t bn, std::int32_t bd) noexcept
{
    return EqualRational32({an, ad}, {bn, bd});
}

}  // namespace

// ---- MxPxFmtInfo ----

void MxPxFmtInfo::Init(std::int32_t pixelFormat)
{
    m_PxFmt = pixelFormat;
    m_Sampling = m_BitsPerSymbol = m_SymsPerPixel = 0;
    m_PlaneKinds.clear();
    // The range tests come first because the last condition indexes the table.
    if (pixelFormat < 0 || pixelFormat >= std::int32_t(std::size(kPxFmtRows)) || kPxFmtRows[pixelFormat].bits == 0) {
        m_PxFmt = -1;
        return;
    }
    const PxFmtRow& r = kPxFmtRows[pixelFormat];
    m_Sampling = r.sampling;
    m_BitsPerSymbol = r.bits;
    m_SymsPerPixel = r.symsPerPixel;
    m_PackDataBits = r.dataBits;
    m_PackContainerBits = r.containerBits;
    // The list was emptied above, so calling Init again replaces the kinds instead of adding to
    // them.
    for (std::int32_t k : r.kinds)
        if (k != -1)
            m_PlaneKinds.push_back(k);
}

bool MxPxFmtInfo::operator==(const MxPxFmtInfo& o) const noexcept
{
    return m_Sampling == o.m_Sampling && m_PxFmt == o.m_PxFmt && m_SymsPerPixel == o.m_SymsPerPixel &&
           m_PlaneKinds == o.m_PlaneKinds &&
           SameRatio(m_PackDataBits, m_PackContainerBits, o.m_PackDataBits, o.m_PackContainerBits) &&
           m_BitsPerSymbol == o.m_BitsPerSymbol;
}

// ---- MxPlaneInfo ----

std::int64_t MxPlaneInfo::GetLineNumBytes(std::int32_t alignment) const noexcept
{
    // An alignment of 0 or less becomes 1 byte, which keeps the division below from having a zero
    // divisor.
    const std::int64_t align = std::max<std::int64_t>(alignment, 1);
    std::int64_t bits = std::int64_t(m_NumSymbols) * m_BitsPerSymbol;
    // A partly filled group still takes a whole container. A V210 line of 2560 symbols has 25600
    // data bits, needs 854 groups of 30 and so occupies 27328 bits.
    if (m_PackDataBits != m_PackContainerBits && m_PackDataBits > 0)
        bits = std::int64_t(m_PackContainerBits) * ((bits + m_PackDataBits - 1) / m_PackDataBits);
    // Rounds bits up to whole bytes and to the alignment in one step: 27328 bits are 3416 bytes,
    // which at an alignment of 128 become 3456.
    return align * ((bits + 8 * align - 1) / (8 * align));
}

std::int64_t MxPlaneInfo::ByteOffsetToSymbol(std::int64_t byteOffset, std::int32_t& remainderBits) const noexcept
{
    return MxByteOffsetToSymbol(byteOffset, m_BitsPerSymbol, m_PackDataBits, m_PackContainerBits, remainderBits);
}

// The result is assembled in a local and copied at the end, so `out` keeps its old value when
// false is returned. GetMxPlaneInfos uses that false as its stop signal.
bool GetMxPlaneInfo(std::int32_t pixelFormat, std::int32_t width, std::int32_t lines, std::int32_t plane,
                    MxPlaneInfo& out) noexcept
{
    // The kinds of a format's planes come without gaps, the unused places last.
    if (plane < 0 || plane >= 3 || pixelFormat < 0 || pixelFormat >= std::int32_t(std::size(kPxFmtRows)) ||
        kPxFmtRows[pixelFormat].bits == 0 || kPxFmtRows[pixelFormat].kinds[plane] == -1)
        return false;
    ZqMxFramePieceProps piece;
    // The plane must exist in the piece as well as in the table, since its geometry is read from
    // the piece next.
    if (!piece.Init(pixelFormat, width, lines, -1) || plane >= piece.numPlanes)
        return false;
    // The lines, symbols and packing are the piece's own geometry; the descriptor adds the kind.
    const ZqMxPlaneProps& geometry = piece.planes[plane];
    MxPlaneInfo p;
    p.m_PlaneKind = kPxFmtRows[pixelFormat].kinds[plane];
    p.m_NumLines = geometry.numLines;
    p.m_NumSymbols = geometry.symbolsPerLine;
    p.m_BitsPerSymbol = geometry.bitsPerSymbol;
    p.m_PackDataBits = geometry.packDataBits;
    p.m_PackContainerBits = geometry.packContainerBits;
    p.m_VerRatioNum = geometry.lineRatioNum;
    p.m_VerRatioDen = geometry.lineRatioDen;
    if (p.m_NumSymbols != 0) {
        // Picture width over symbols per line: 1920 over 960 is a ratio of 2. LimitPrecision runs
        // before the values are narrowed to 32 bits.
        ZqFraction hor(width, p.m_NumSymbols);
        hor.LimitPrecision(31);
        p.m_HorRatioNum = std::int32_t(hor.m_Num);
        p.m_HorRatioDen = std::int32_t(hor.m_Den);
    } else {
        // No symbols to map the width onto.
        p.m_HorRatioNum = 0;
        p.m_HorRatioDen = 1;
    }
    out = p;
    return true;
}

std::vector<MxPlaneInfo> GetMxPlaneInfos(std::int32_t pixelFormat, std::int32_t width, std::int32_t lines)
{
    std::vector<MxPlaneInfo> planes;
    MxPlaneInfo p;
    // Stopping at the first failure loses no plane because the kinds have no gaps. An unknown
    // format gives an empty vector.
    for (std::int32_t i = 0; i < 3 && GetMxPlaneInfo(pixelFormat, width, lines, i, p); ++i)
        planes.push_back(p);
    return planes;
}

std::vector<MxPlaneInfo> GetMxPlaneInfos(const ZqMxFramePieceProps& piece)
{
    // The planes are derived again from these three values; the piece's own plane array is not
    // read, so changes made directly to it do not show here.
    return GetMxPlaneInfos(piece.pixelFormat, piece.width, piece.numLines);
}

// ---- ZqMxVideoProps ----

bool ZqMxVideoProps::Init(const MxVidStdPropsSdi& standard, std::int32_t format)
{
    // Done before anything can fail, so fields of an earlier call do not outlive a rejected
    // format.
    m_VideoFields.clear();
    const MxFramePropsSdi& frame = standard.m_FrameProps;
    std::int32_t activeLines = 0;
    for (const MxSdiFieldLines& f : frame.m_Fields)
        activeLines += f.m_LastVideoLine - f.m_FirstVideoLine + 1;
    const std::int32_t activeSymbols = frame.m_NumVideoSyms;
    // A 2160-line standard's piece is the whole picture of its four 1080-line quarters.
    const bool uhd = standard.Is4k();
    // Each pixel takes two symbols, so 3840 active symbols make a 1920-pixel line. For a 2160-line
    // standard the picture is two quarters wide and two high, giving 3840 pixels and doubled
    // lines.
    const std::int32_t pieceWidth = uhd ? activeSymbols / 2 * 2 : activeSymbols / 2;
    const std::int32_t lines = uhd ? 2 * activeLines : activeLines;
    if (!ZqMxFramePieceProps::Init(format, pieceWidth, lines, -1))
        return false;
    for (const MxSdiFieldLines& f : frame.m_Fields) {
        Field field;
        // The same doubling as for the piece, so the field line counts add up to the picture's.
        field.m_NumLines = (f.m_LastVideoLine - f.m_FirstVideoLine + 1) * (uhd ? 2 : 1);
        if (!field.m_Planes.Init(format, pieceWidth, field.m_NumLines, -1))
            return false;
        m_VideoFields.push_back(field);
    }
    m_FrameRate = {frame.m_FrameRateNum, frame.m_FrameRateDen};
    return true;
}

bool ZqMxVideoProps::InitFromVidStd(const ZqVideoStandard& vs, std::int32_t format)
{
    const MxVidStdPropsSdi standard(vs, IsVidStd4k(vs) ? 0 : -1);
    // Init, which clears the fields itself, is not reached on this path, so the old state has to
    // be dropped here.
    if (!standard.IsValid()) {
        Reset();
        m_VideoFields.clear();
        return false;
    }
    return Init(standard, format);
}

bool ZqMxVideoProps::InitGeometry(std::int32_t format, int numFields, std::int32_t pieceWidth, std::int32_t lines,
                                  ZqRational32 frameRate)
{
    m_VideoFields.clear();
    // A field count below 1 is refused before it can be used as a divisor.
    if (numFields < 1 || !ZqMxFramePieceProps::Init(format, pieceWidth, lines, -1))
        return false;
    for (int i = 0; i < numFields; ++i) {
        Field field;
        // With two fields the first takes the odd line: 487 lines split into 244 and 243, and 1080
        // into 540 and 540.
        field.m_NumLines = numFields == 2 && i == 0 ? (lines + 1) / 2 : lines / numFields;
        if (!field.m_Planes.Init(format, pieceWidth, field.m_NumLines, -1))
            return false;
        m_VideoFields.push_back(field);
    }
    // The rate passes through ZqFraction so that its precision is limited before the casts to 32
    // bits.
    ZqFraction rate(frameRate.m_Num, frameRate.m_Den);
    rate.LimitPrecision(31);
    m_FrameRate = {std::int32_t(rate.m_Num), std::int32_t(rate.m_Den)};
    return true;
}

ZqMxVideoProps ZqMxVideoProps::GetScaled(int scale) const
{
    if (scale == 1)
        return *this;
    ZqMxVideoProps out;
    if (scale != 2 && scale != 3)
        return out;
    // Scale 3 means a quarter, not a third: 1920 x 1080 becomes 480 x 270. Odd remainders are
    // dropped by the integer division.
    const std::int32_t divisor = scale == 2 ? 2 : 4;
    // The field count is carried over, so 270 lines in two fields become 135 each. An object
    // without fields fails here and yields a default one.
    if (!out.InitGeometry(pixelFormat, int(m_VideoFields.size()), width / divisor, numLines / divisor, m_FrameRate))
        return ZqMxVideoProps();
    return out;
}

// Bit 0 of the mask selects the first field and bit 1 the second. With a single field, mask 3
// gives that field's lines and mask 2 gives 0.
std::int32_t ZqMxVideoProps::GetNumLines(int fieldMask) const noexcept
{
    if (!IsValid())
        return 0;
    std::int32_t n = 0;
    if ((fieldMask & 1) && !m_VideoFields.empty())
        n += m_VideoFields[0].m_NumLines;
    if ((fieldMask & 2) && m_VideoFields.size() >= 2)
        n += m_VideoFields[1].m_NumLines;
    return n;
}

}  // namespace Zqapi
