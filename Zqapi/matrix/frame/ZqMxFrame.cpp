// The matrix frame: its fills, the blank SDI line, the ancillary packets added to and found in
// its tables of contents, its sections and time stamps.

#include "Zqapi/matrix/frame/ZqMxFrame.h"

#include <algorithm>
#include <cstring>

#include "Zqapi/pixelconv/PxCnv.h"

namespace Zqapi {

namespace {

// Values are 10-bit and the index is the colour number, in the order black, red, green, blue,
// white. The kBgr table in Fill uses the same order, so change both together. The 8-bit formats
// take a value shifted right by 2, so white's luma of 940 becomes 235.
constexpr MxYCbCr10 kColours[] = {
    {64, 512, 512}, {325, 359, 960}, {576, 215, 138}, {164, 960, 440}, {940, 512, 512}};

// Symbol i of a line in the order Cb Y Cr Y (chroma first) or Y Cb Y Cr.
std::uint16_t SampleOf(const MxYCbCr10& c, std::int64_t i, bool chromaFirst)
{
    // The pattern repeats every four symbols, which hold two pixels. Symbol 2 is Cr when chroma
    // comes first and Y when luma does, so i must count from the start of a line.
    const std::int64_t k = i % 4;
    if (chromaFirst)
        return k == 0 ? c.m_Cb : k == 2 ? c.m_Cr : c.m_Y;
    return k == 1 ? c.m_Cb : k == 3 ? c.m_Cr : c.m_Y;
}

// A 10-bit value into the bits from `bit` on, the bits around it kept. Its bits span two bytes,
// or three when they begin in a byte's last bit.
void Put10Lsb(std::uint8_t* p, std::int64_t bit, std::uint32_t v)
{
    // For bit 10 this is byte 1 with shift 2: the value's low six bits go to the top of that byte
    // and its high four to the bottom of the next. Symbols at multiples of 10 bits have even
    // shifts and touch two bytes; only shift 7 needs the third.
    std::uint8_t* b = p + (bit >> 3);
    const int shift = int(bit & 7);
    const std::uint32_t mask = 0x3FFu << shift;
    const std::uint32_t bits = (v & 0x3FFu) << shift;
    b[0] = std::uint8_t((b[0] & ~mask) | bits);
    b[1] = std::uint8_t((b[1] & ~(mask >> 8)) | bits >> 8);
    if (shift > 6)
        b[2] = std::uint8_t((b[2] & ~(mask >> 16)) | bits >> 16);
}

// The same most significant bit first: bit `bit` is the 0x80 bit of its byte when bit % 8 is 0.
void Put10Msb(std::uint8_t* p, std::int64_t bit, std::uint32_t v)
{
    std::uint8_t* b = p + (bit >> 3);
    // With bit % 8 equal to 0 the shift is 14 and the value fills window bits 23 to 14, which is
    // b[0] and the top of b[1]. With 7 the shift is 7, and the lowest bit lands in the 0x80 bit of
    // b[2].
    const int shift = 14 - int(bit & 7);  // of the value's lowest bit in a 24-bit window b[0] b[1] b[2]
    const std::uint32_t mask = 0x3FFu << shift;
    const std::uint32_t bits = (v & 0x3FFu) << shift;
    b[0] = std::uint8_t((b[0] & ~(mask >> 16)) | bits >> 16);
    b[1] = std::uint8_t((b[1] & ~(mask >> 8)) | bits >> 8);
    if (shift < 8)
        b[2] = std::uint8_t((b[2] & ~mask) | bits);
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    // Written byte by byte, low byte first, so the result depends neither on the host's byte order
    // nor on the alignment of p.
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Writes `n` symbols of the interleaved line in 8-bit, 10-bit packed or 16-bit form; the bytes
// written.
std::int64_t WriteInterleaved(std::uint8_t* p, std::int64_t n, int bits, const MxYCbCr10& c, bool chromaFirst)
{
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint16_t v = SampleOf(c, i, chromaFirst);
        if (bits == 8)
            p[i] = std::uint8_t(v >> 2);
        else if (bits == 10)
            Put10Lsb(p, 10 * i, v);
        else
            Put16(p + 2 * i, v);
    }
    // The 10-bit size is rounded up to whole bytes: 6 symbols are 60 bits and give 8 bytes, the
    // last four bits of which keep what they held.
    return bits == 8 ? n : bits == 10 ? (10 * n + 7) / 8 : 2 * n;
}

std::int32_t PlaneLines(const MxVideoBufDesc& d, int plane)
{
    // A plane without a line count of its own takes the count of the whole descriptor.
    const std::int32_t n = d.m_Planes[plane].m_NumLines;
    return n > 0 ? n : d.m_NumLines;
}

// Copies line 0 of a plane to its other lines, `stride` bytes apart.
void CopyFirstLine(std::uint8_t* p, std::int64_t lineBytes, std::int64_t stride, std::int32_t lines)
{
    for (std::int32_t l = 1; l < lines; ++l)
        std::memcpy(p + l * stride, p, std::size_t(lineBytes));
}

std::int64_t StrideOr(const MxVideoBufPlane& plane, std::int64_t packed)
{
    // A stride of zero or less counts as not given, and the lines then follow each other at their
    // packed size.
    return plane.m_Stride > 0 ? plane.m_Stride : packed;
}

}  // namespace

MxYCbCr10 MxFillColour(std::int32_t colour) noexcept
{
    // Numbers outside the table give white instead of an error; a caller that must refuse them has
    // to check first, as the plane path of Fill does.
    return colour >= 0 && colour <= 4 ? kColours[colour] : kColours[4];
}

// Counts ticks of a 54 MHz clock, the fraction dropped: 1 s and 500 ns give 54000000 + 27.
std::int64_t MxTimeOfDayTo54(const ZqTimeOfDay& t) noexcept
{
    // The same value as (s x 10^9 + ns) x 54 / 1000, without the product leaving 64 bits for
    // the times of day of today's clocks.
    return std::int64_t(t.m_Seconds) * 54000000 + std::int64_t(t.m_Nanoseconds) * 54 / 1000;
}

// ---- Fills ----

ZQAPI_RESULT ZqMxVideoBufDesc::Fill(std::int32_t colour)
{
    // A segmented 10-bit buffer is painted through its segments and its planes are not looked at.
    // Any other buffer, including a UYVY10 one without segments, goes through the planes below.
    if (m_PxFmt == MX_PXFMT_UYVY10 && !m_Segments.empty()) {
        // Colours above 3 paint white on this path.
        const MxYCbCr10 c = MxFillColour(colour < 0 || colour > 3 ? MX_COLOUR_WHITE : colour);
        const ZqMxMemSegment* first = m_Segments[0];
        if (first == nullptr || first->m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
        // The symbol count is rounded up to whole groups of four, which are 5 bytes each: 1918
        // symbols make 480 groups, or 2400 bytes. The first segment's memory must have room for
        // the whole last group.
        const std::int64_t groups = first->m_NumSymbols > 0 ? (first->m_NumSymbols - 1) / 4 + 1 : 0;
        WriteInterleaved(first->m_Data, 4 * groups, 10, c, true);
        for (std::size_t s = 1; s < m_Segments.size(); ++s) {
            // A missing later segment is skipped, while a missing first one is an error because it
            // is the source of the copies. Each segment receives the pattern from its start, so
            // each begins with Cb.
            ZqMxMemSegment* seg = m_Segments[s];
            if (seg == nullptr || seg->m_Data == nullptr)
                continue;
            // Its own count x 10 / 8 bytes of the first segment; never more than the first one
            // holds, which a longer segment would read past.
            const std::int64_t bytes = std::min<std::int64_t>(std::int64_t(seg->m_NumSymbols) * 10 / 8, 5 * groups);
            std::memcpy(seg->m_Data, first->m_Data, std::size_t(std::max<std::int64_t>(bytes, 0)));
        }
        return ZQAPI_OK;
    }
    if (m_NumPlanes <= 0 || m_Planes[0].m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    // Unlike the segment path, this one refuses an unknown colour; the RGB8 case indexes its table
    // with the number directly.
    if (colour < 0 || colour > 4)
        return ZQAPI_E_INVALID_ARG;
    // The further planes in use are checked before the first write, so a missing one leaves the
    // buffer unchanged.
    for (int p = 1; p < std::min(m_NumPlanes, 3); ++p)
        if (m_Planes[p].m_Data == nullptr)
            return ZQAPI_E_INVALID_BUF;
    const MxYCbCr10 c = MxFillColour(colour);
    const std::int64_t w = std::max(m_Width, 0);
    const std::int64_t symbols = 2 * w;  // a 4:2:2 line: one luma and one chroma symbol a pixel
    MxVideoBufPlane& p0 = m_Planes[0];
    const std::int32_t lines0 = PlaneLines(*this, 0);
    switch (m_PxFmt) {
    case MX_PXFMT_UYVY8:
    case MX_PXFMT_UYVY10:
    case MX_PXFMT_UYVY16: {
        const int bits = m_PxFmt == MX_PXFMT_UYVY8 ? 8 : m_PxFmt == MX_PXFMT_UYVY10 ? 10 : 16;
        const std::int64_t bytes = WriteInterleaved(p0.m_Data, symbols, bits, c, true);
        CopyFirstLine(p0.m_Data, bytes, StrideOr(p0, bytes), lines0);
        return ZQAPI_OK;
    }
    case MX_PXFMT_UYVY10_MSB: {
        std::int64_t bit = 0;
        for (std::int32_t l = 0; l < lines0; ++l) {
            if (p0.m_Stride > 0)
                bit = std::int64_t(l) * p0.m_Stride * 8;
            for (std::int64_t i = 0; i < symbols; ++i, bit += 10)
                Put10Msb(p0.m_Data, bit, SampleOf(c, i, true));
        }
        return ZQAPI_OK;
    }
    case MX_PXFMT_YUYV8:
    case MX_PXFMT_YUYV10:
    case MX_PXFMT_YUYV16: {
        const int bits = m_PxFmt == MX_PXFMT_YUYV8 ? 8 : m_PxFmt == MX_PXFMT_YUYV10 ? 10 : 16;
        // Must agree with the byte count that WriteInterleaved returns, as it serves as the line
        // distance when the plane has no stride.
        const std::int64_t packed = bits == 8 ? symbols : bits == 10 ? (10 * symbols + 7) / 8 : 2 * symbols;
        for (std::int32_t l = 0; l < lines0; ++l)
            WriteInterleaved(p0.m_Data + l * StrideOr(p0, packed), symbols, bits, c, false);
        return ZQAPI_OK;
    }
    case MX_PXFMT_Y8:
    case MX_PXFMT_Y16:
        return ZQAPI_E_NOT_SUPPORTED;
    case MX_PXFMT_YUV422P8:
    case MX_PXFMT_YUV422P16: {
        const bool wide = m_PxFmt == MX_PXFMT_YUV422P16;
        const std::uint16_t values[3] = {c.m_Y, c.m_Cb, c.m_Cr};
        for (int p = 0; p < 3; ++p) {
            // The chroma planes have half the width, rounded up, so an odd last pixel still gets
            // its chroma: width 1919 gives 960 samples.
            const std::int64_t n = p == 0 ? w : (w + 1) / 2;
            const std::int64_t packed = wide ? 2 * n : n;
            const std::int64_t stride = StrideOr(m_Planes[p], packed);
            for (std::int32_t l = 0; l < PlaneLines(*this, p); ++l) {
                std::uint8_t* line = m_Planes[p].m_Data + l * stride;
                for (std::int64_t i = 0; i < n; ++i) {
                    // The 16-bit form stores the 10-bit value in the low bits, unscaled: 940
                    // becomes the bytes 0xAC 0x03.
                    if (wide)
                        Put16(line + 2 * i, values[p]);
                    else
                        line[i] = std::uint8_t(values[p] >> 2);
                }
            }
        }
        return ZQAPI_OK;
    }
    case MX_PXFMT_YUV422P2_8:
    case MX_PXFMT_YUV422P2_16:
    case MX_PXFMT_YUV420P2_8: {
        const bool wide = m_PxFmt == MX_PXFMT_YUV422P2_16;
        // Plane 1 holds Cb and Cr in turn, so it is as many samples wide as the luma plane. The
        // 4:2:0 format differs only in its number of chroma lines, which must come from that
        // plane's own count; with 0 there, as many chroma lines as the descriptor's m_NumLines are
        // written.
        for (int p = 0; p < 2; ++p) {
            const std::int64_t packed = wide ? 2 * w : w;
            const std::int64_t stride = StrideOr(m_Planes[p], packed);
            for (std::int32_t l = 0; l < PlaneLines(*this, p); ++l) {
                std::uint8_t* line = m_Planes[p].m_Data + l * stride;
                for (std::int64_t i = 0; i < w; ++i) {
                    const std::uint16_t v = p == 0 ? c.m_Y : (i % 2 == 0 ? c.m_Cb : c.m_Cr);
                    if (wide)
                        Put16(line + 2 * i, v);
                    else
                        line[i] = std::uint8_t(v >> 2);
                }
            }
        }
        return ZQAPI_OK;
    }
    case MX_PXFMT_RGB8: {
        // The bytes of a pixel lie in the order blue, green, red, so colour 1, red, is {0, 0,
        // 255}.
        static constexpr std::uint8_t kBgr[5][3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
        const std::int64_t stride = StrideOr(p0, 3 * w);
        for (std::int32_t l = 0; l < lines0; ++l)
            for (std::int64_t i = 0; i < w; ++i)
                std::memcpy(p0.m_Data + l * stride + 3 * i, kBgr[colour], 3);
        return ZQAPI_OK;
    }
    case MX_PXFMT_V210: {
        // Six pixels in four little-endian words: Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y. A line ends
        // with the word that holds its last symbol.
        const std::int64_t numWords = (symbols + 2) / 3;
        // A width of 1280 has 2560 symbols, which need 854 words or 3416 bytes. Any wider line
        // padding has to come from the plane's stride.
        const std::int64_t bytes = 4 * numWords;
        std::uint32_t words[4];
        // Twelve symbols are the shortest run after which both the three symbols of a word and the
        // four of the chroma pattern start anew, so four prepared words serve the whole line.
        const std::uint16_t seq[12] = {c.m_Cb, c.m_Y, c.m_Cr, c.m_Y, c.m_Cb, c.m_Y,
                                       c.m_Cr, c.m_Y, c.m_Cb, c.m_Y, c.m_Cr, c.m_Y};
        for (int k = 0; k < 4; ++k)
            words[k] = std::uint32_t(seq[3 * k]) | std::uint32_t(seq[3 * k + 1]) << 10 |
                       std::uint32_t(seq[3 * k + 2]) << 20;
        for (std::int64_t n = 0; n < numWords; ++n) {
            std::uint8_t* q = p0.m_Data + 4 * n;
            const std::uint32_t v = words[n % 4];
            q[0] = std::uint8_t(v);
            q[1] = std::uint8_t(v >> 8);
            q[2] = std::uint8_t(v >> 16);
            q[3] = std::uint8_t(v >> 24);
        }
        CopyFirstLine(p0.m_Data, bytes, StrideOr(p0, bytes), lines0);
        return ZQAPI_OK;
    }
    default:
        return ZQAPI_E_NOT_INITIALIZED;
    }
}

ZQAPI_RESULT ZqMxRawBufDesc::FillBlack(std::int32_t colour, const ZqVideoStandard& vs, std::int32_t linkStd)
{
    if (m_Data == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (colour != MX_COLOUR_BLACK)
        return ZQAPI_E_NOT_IMPLEMENTED;
    // Format 1 is packed 10-bit and format 2 is one symbol in 16 bits; the choice sets both the
    // size needed and the writer's width.
    if (m_Format != 1 && m_Format != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    const int width = m_Format == 1 ? 10 : 16;
    // The tests run left to right, so the frame rate is asked for only after the standard has
    // passed the parameter check.
    const bool known = vs.m_VidStd != -1 && CheckVidStdPars(vs) == ZQAPI_OK && GetVidStdFrameRate(vs).m_Num != 0;
    if (!known)
        return ZQAPI_E_INVALID_VIDSTD;
    // A link standard may be named only for a 4k standard; for the others it has to be -1.
    if (!IsVidStd4k(vs) && linkStd != -1)
        return ZQAPI_E_INVALID_LINKSTD;
    MxVidStdPropsSdi props;
    if (!props.Init(vs, linkStd))
        return ZQAPI_E_INVALID_LINKSTD;
    const MxFramePropsSdi& t = props.m_FrameProps;
    const std::int64_t frameSyms = std::int64_t(t.GetNumSymsPerFrame());
    // A frame of 900900 symbols needs 1126125 bytes in 10-bit form and 1801800 in 16-bit form. The
    // size is checked before the first write, so a buffer that is too small stays untouched.
    const std::int64_t need = width == 10 ? (frameSyms * 10 + 7) / 8 : frameSyms * 2;
    if (std::int64_t(m_Size) < need)
        return ZQAPI_E_BUF_TOO_SMALL;
    ZqSdiSymbolWriter w(m_Data, frameSyms, width);
    const std::int32_t lines = t.GetNumLines();
    for (std::int32_t n = 1; n <= lines; ++n) {
        // Line numbers start at 1 and symbol positions at 0. Setting the position anew for each
        // line keeps its start at a multiple of the line length, whatever the previous line wrote.
        w.SetPosition((std::int64_t(n - 1) * t.GetNumSymsPerLine()) % frameSyms);
        w.WriteBlankLine(n, t);
    }
    return ZQAPI_OK;
}

// ---- Symbol writer ----

void ZqSdiSymbolWriter::SetSymbol(std::int64_t index, std::uint32_t value) noexcept
{
    // The index counts from the current position, which does not move here. With a symbol count
    // set, a position past the end wraps to the start of the buffer; a count of 0 turns the wrap
    // off.
    std::int64_t at = m_Position + index;
    if (m_NumSymbols > 0)
        at %= m_NumSymbols;
    value &= 0x3FF;
    if (m_Width == 8)
        m_Data[at] = std::uint8_t(value >> 2);
    else if (m_Width == 16)
        Put16(m_Data + 2 * at, std::uint16_t(value));
    else if (m_MsbFirst)
        Put10Msb(m_Data, m_StartBit + 10 * at, value);
    else
        Put10Lsb(m_Data, m_StartBit + 10 * at, value);
}

void ZqSdiSymbolWriter::WriteBlankLine(std::int32_t line, const MxFramePropsSdi& t) noexcept
{
    // A line is active when it lies in the picture range of either field. A field whose first
    // video line is 0 has no picture and is passed over.
    bool active = false;
    for (int f = 1; f <= 2; ++f)
        if (t.GetFirstVideoLine(f) > 0 && line >= t.GetFirstVideoLine(f) && line <= t.GetLastVideoLine(f))
            active = true;
    const std::uint32_t v = active ? 0 : 1;
    // F becomes 1 only after the last line of field 1, so it stays 0 throughout a frame whose
    // field 1 ends with the frame.
    const std::uint32_t f = t.GetLastLine(1) > 0 && line > t.GetLastLine(1) ? 1 : 0;
    // Builds the fourth word of a timing code: F, V and H in bits 8 to 6, then four protection
    // bits made from them by exclusive or. On an active line of field 1 this gives 0x274 for EAV
    // and 0x200 for SAV; in vertical blanking it gives 0x2D8 and 0x2AC.
    auto xyz = [&](std::uint32_t h) {
        return 0x200 | f << 8 | v << 7 | h << 6 | (v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2;
    };
    std::int64_t i = 0;
    auto put = [&](std::uint32_t value) { SetSymbol(i++, value); };
    const bool hd = t.IsHd();
    const std::uint32_t eav = xyz(1), sav = xyz(0);
    if (hd) {
        // In HD the chroma and luma streams each carry the full timing code, so every word appears
        // twice in the interleaved line.
        for (std::uint32_t s : {0x3FFu, 0x3FFu, 0u, 0u, 0u, 0u, eav, eav})
            put(s);
        const std::uint32_t l = std::uint32_t(line);
        const std::uint32_t ln0 = (l & 0x7F) << 2 | (((l >> 6) & 1) ? 0u : 0x200u);
        const std::uint32_t ln1 = ((l >> 7) & 0xF) << 2 | 0x200u;
        for (std::uint32_t s : {ln0, ln0, ln1, ln1, 0u, 0u, 0u, 0u})
            put(s);
    } else {
        for (std::uint32_t s : {0x3FFu, 0u, 0u, eav})
            put(s);
    }
    // The symbols before this point are even in number, 16 in HD and 4 in SD, so an even k falls
    // on chroma (0x200) and an odd one on luma (0x040).
    for (std::int32_t k = 0; k < t.m_NumHancSyms; ++k)
        put(k % 2 == 0 ? 0x200 : 0x040);
    if (hd)
        for (std::uint32_t s : {0x3FFu, 0x3FFu, 0u, 0u, 0u, 0u, sav, sav})
            put(s);
    else
        for (std::uint32_t s : {0x3FFu, 0u, 0u, sav})
            put(s);
    // Active and blanking lines get the same levels here; they differ only in the V bit of their
    // timing codes.
    for (std::int32_t k = 0; k < t.m_NumVideoSyms; ++k)
        put(k % 2 == 0 ? 0x200 : 0x040);
    // The position moves on by the symbols written, so consecutive calls lay lines end to end.
    m_Position += i;
    if (m_NumSymbols > 0)
        m_Position %= m_NumSymbols;
}

// ---- Frame data ----

MxCommonData::~MxCommonData()
{
    // Taken by reference so that the slot itself is cleared once its reference is given up.
    for (MxDataBufAudio*& b : m_AudioBufs)
        if (b != nullptr) {
            b->Release();
            b = nullptr;
        }
}

namespace {
template <class T>
void Drop(T*& p)
{
    // Gives up the one reference held through p and clears the pointer, so a second call does
    // nothing.
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}
}  // namespace

MxFrameBuffers::~MxFrameBuffers()
{
    for (MxDataBufVideo*& b : m_Video)
        Drop(b);
    Drop(m_RawVbi);
    for (MxDataBufAnc*& b : m_Hanc)
        Drop(b);
    for (MxDataBufAnc*& b : m_Vanc)
        Drop(b);
    Drop(m_RawSdi);
    for (MxDataBufVideo*& b : m_LineBufs)
        Drop(b);
}

ZQAPI_RESULT MxFrameBuffers::GetVideoLine(std::int32_t index, std::int32_t line, MxLineSegments& out) const
{
    // There are two video buffers, 0 and 1; an index outside them and an empty slot give the same
    // result.
    if (index < 0 || index > 1 || m_Video[index] == nullptr)
        return ZQAPI_E_NOT_FOUND;
    return m_Video[index]->GetLineSegments(line, out);
}

ZQAPI_RESULT MxFrameBuffers::GetFrameLine(std::int32_t line, MxLineSegments& out) const
{
    if (m_Video[0] == nullptr)
        return ZQAPI_E_NOT_FOUND;
    const std::int32_t n1 = m_Video[0]->m_Desc->m_NumLines;
    if (line < n1)
        return m_Video[0]->GetLineSegments(line, out);
    if (m_Video[1] == nullptr)
        return ZQAPI_E_NOT_FOUND;
    return m_Video[1]->GetLineSegments(line - n1, out);
}

// ---- ZqMxFrame ----

ZQAPI_RESULT ZqMxFrame::AddAncPacket(const ZqMxAncPacket&, std::int32_t, std::int32_t, std::int32_t)
{
    // This class only refuses the call; the working versions of this method and of FindAncPackets
    // are those of IMxFrame below.
    return ZQAPI_E_NOT_IMPLEMENTED;
}

ZQAPI_RESULT ZqMxFrame::FindAncPackets(std::int32_t, std::int32_t, ZqMxAncPacket*, std::int32_t*, std::int32_t,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}

// ---- IMxFrame ----

IMxFrame::IMxFrame(IMxFrameCollection* collection, std::uint32_t rowIndex, const MxVidStdPropsSdi& standard)
    : m_RowIndex(rowIndex), m_VidStd(standard), m_Collection(collection)
{
    if (m_VidStd.IsValid()) {
        m_VideoStandard = m_VidStd.m_VidStd.m_VidStd;
        m_LinkStandard = m_VidStd.m_LinkStd;
    } else {
        // An invalid standard is marked by -1, while the link standard becomes 0 here and not -1.
        m_VideoStandard = -1;
        m_LinkStandard = 0;
    }
}

IMxFrame::~IMxFrame()
{
    if (m_RowConfig != nullptr) {
        // The frame gives back its reference on the row configuration; the cast is needed because
        // the pointer is kept as const.
        const_cast<MxRowConfig*>(m_RowConfig)->Release();
        m_RowConfig = nullptr;
    }
    for (MxFrameDataObject*& d : m_DataRefs)
        if (d != nullptr) {
            d->Release();
            d = nullptr;
        }
}

std::uint32_t IMxFrame::GetCadencePhase() const noexcept
{
    const std::size_t n = m_VidStd.m_FrameProps.m_AudioCadence.size();
    // A standard without an audio cadence has the single phase 1.
    if (n == 0)
        return 1;
    // The magnitude is formed in unsigned arithmetic because negating the lowest 64-bit number
    // would overflow. With a cadence of 5 entries, frame 7 gives 7 % 5 + 1 = 3, and so does frame
    // -7.
    const std::uint64_t a = m_FrameNumber < 0 ? std::uint64_t(0) - std::uint64_t(m_FrameNumber) : std::uint64_t(m_FrameNumber);
    return std::uint32_t(a % n) + 1;
}

void IMxFrame::ClearSections(std::int32_t status) noexcept
{
    m_RawEnabled = m_VideoEnabled = m_FrameViewEnabled = m_AudioEnabled = m_AuxEnabled = false;
    m_Status = status;
}

void IMxFrame::SectionsFromRow() noexcept
{
    const MxRowConfig* r = m_RowConfig;
    // Without a row every section is off. The frame view needs video as well as weaving, so the
    // weave setting alone does not turn it on.
    m_RawEnabled = r != nullptr && r->m_RawEnable;
    m_VideoEnabled = r != nullptr && r->m_VideoEnable;
    m_FrameViewEnabled = r != nullptr && r->m_VideoEnable && r->m_Video.m_Weave;
    m_AudioEnabled = r != nullptr && r->m_AudioEnable;
    m_AuxEnabled = r != nullptr && r->m_AncEnable;
}

void IMxFrame::EnableSections(std::int32_t status) noexcept
{
    SectionsFromRow();
    m_Status = status;
}

void IMxFrame::SetRxTime(const ZqTimeOfDay& t) noexcept
{
    m_RxTime = t;
    // The 54 MHz value is derived from the same argument, so setting both forms through this
    // method keeps them in step; SetScheduledTime works the same way.
    m_RxTime54 = MxTimeOfDayTo54(t);
    m_RxTimeValid = true;
}

void IMxFrame::SetScheduledTime(const ZqTimeOfDay& t) noexcept
{
    m_ScheduledTime = t;
    m_ScheduledTime54 = MxTimeOfDayTo54(t);
    m_ScheduledTimeValid = true;
}

bool IMxFrame::StreamAllowed(std::int32_t stream) const noexcept
{
    // Accepts exactly one stream, given as a single bit, so 3 (streams 1 and 2 together) is
    // refused. SD has no separate streams and takes only -1; level B of 3G has four.
    const MxFramePropsSdi& p = m_VidStd.m_FrameProps;
    if (p.IsSd())
        return stream == -1;
    if (p.Is3gLevelB())
        return stream == 1 || stream == 2 || stream == 4 || stream == 8;
    return stream == 1 || stream == 2;
}

ZQAPI_RESULT IMxFrame::AddAncPacket(const ZqMxAncPacket& packet, std::int32_t area, std::int32_t stream,
                                    std::int32_t link)
{
    const MxRowConfig* r = m_RowConfig;
    if (r == nullptr || !r->m_AncEnable || r->m_Anc.m_Mode != 0)
        return ZQAPI_E_CONFIG;
    if (area != 2 && area != 4)
        return ZQAPI_E_INVALID_ANC;
    const std::int32_t lines = m_VidStd.m_FrameProps.GetNumLines();
    if (packet.m_LineNumber < 1 || packet.m_LineNumber > lines)
        return ZQAPI_E_INVALID_LINE;
    // The cast turns a negative count into a very large one, so a single comparison refuses both
    // ends.
    if (std::uint32_t(packet.m_DataCount) > 255)
        return ZQAPI_E_INVALID_SIZE;
    if (!StreamAllowed(stream))
        return ZQAPI_E_INVALID_STREAM;
    const int ports = m_VidStd.GetNumPorts();
    // A link of -1 means the only link and is refused when there are several ports. FindAncPackets
    // and CheckMarkArgs accept it with any number of ports and take link 0.
    if (link == -1 ? ports != 1 : (link < 0 || link >= ports))
        return ZQAPI_E_INVALID_LINK;
    if (m_CommonData == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    MxFrameData& anc = m_CommonData->m_Anc;
    // Each link has its own table of contents, but all of them are handed the same word store.
    return anc.m_Toc[link == -1 ? 0 : link].AddPacket(packet, area, stream, anc.m_WordStore);
}

ZQAPI_RESULT IMxFrame::FindAncPackets(std::int32_t did, std::int32_t sdid, ZqMxAncPacket* out, std::int32_t* count,
                                      std::int32_t areaMask, std::int32_t streamMask, std::int32_t link,
                                      std::int32_t firstLine, std::int32_t numLines)
{
    const MxRowConfig* r = m_RowConfig;
    if (r == nullptr || !r->m_AncEnable || !(r->m_AncAll || r->m_Anc.m_Enable))
        return ZQAPI_E_CONFIG;
    if (did < -1 || did > 255 || sdid < -1 || sdid > 255)
        return ZQAPI_E_INVALID_ARG;
    // Bit 2 selects the HANC packets and bit 4 the VANC packets. A mask of 0 passes this test and
    // ends in success with a count of 0.
    if ((areaMask & ~6) != 0)
        return ZQAPI_E_INVALID_ANC;
    const MxFramePropsSdi& p = m_VidStd.m_FrameProps;
    const std::int32_t lines = p.GetNumLines();
    if (firstLine != -1 &&
        (firstLine < 1 || firstLine > lines || (numLines != -1 && firstLine + numLines - 1 > lines)))
        return ZQAPI_E_INVALID_LINE;
    // A mask needs at least one bit that the standard knows; further bits do not cause an error.
    // SD accepts only -1.
    if (streamMask != -1 && (p.IsSd() || (streamMask & (p.Is3gLevelB() ? 0xF : 0x3)) == 0))
        return ZQAPI_E_INVALID_STREAM;
    const int ports = m_VidStd.GetNumPorts();
    if (link != -1 && (link < 0 || link >= ports))
        return ZQAPI_E_INVALID_LINK;
    if (count == nullptr)
        return ZQAPI_E_INVALID_ARG;
    const std::int32_t first = firstLine == -1 ? 1 : firstLine;
    const std::int32_t last = firstLine == -1 || numLines == -1 ? lines : firstLine + numLines - 1;
    // On entry count holds the room in out, on return the packets found. Errors before this point
    // leave it as the caller set it, later ones do not.
    std::int32_t capacity = *count;
    *count = 0;
    if (m_CommonData == nullptr)
        return ZQAPI_OK;
    const MxAncToc& toc = m_CommonData->m_Anc.m_Toc[link == -1 ? 0 : link];
    if (areaMask & 2) {
        std::int32_t n = capacity;
        const ZQAPI_RESULT res = MxAncToc::FindPackets(toc.m_HancPackets, did, sdid, out, &n, streamMask, first, last);
        if (ZqFailed(res))
            return res;
        *count = n;
        // HANC packets come first in the output and VANC packets take the room left: with room for
        // 10 and 4 found, the second search gets out + 4 and a count of 6.
        capacity -= n;
    }
    if (areaMask & 4) {
        // If the first search used up the room, or reported more than there was, the second gets a
        // null pointer and a count of 0, so no pointer past the caller's array is formed.
        std::int32_t n = std::max(capacity, 0);
        ZqMxAncPacket* rest = out != nullptr && capacity > 0 ? out + *count : nullptr;
        const ZQAPI_RESULT res = MxAncToc::FindPackets(toc.m_VancPackets, did, sdid, rest, &n, streamMask, first, last);
        if (ZqFailed(res))
            return res;
        *count += n;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IMxFrame::MarkInCommonData(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                        std::int32_t numLines, std::int32_t area, std::int32_t stream,
                                        std::int32_t mode, std::int32_t link)
{
    std::int32_t lastLine = 0, index = 0;
    // The check also turns the line count into a last line and the link into a table index; both
    // are meaningful only when it succeeds.
    const ZQAPI_RESULT r = CheckMarkArgs(did, sdid, firstLine, numLines, area, stream, mode, link, lastLine, index);
    if (ZqFailed(r))
        return r;
    if (m_CommonData == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    return m_CommonData->m_Anc.m_Toc[index].MarkPackets(did, sdid, firstLine, lastLine, area, stream, mode);
}

ZQAPI_RESULT IMxFrame::CheckMarkArgs(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                     std::int32_t numLines, std::int32_t area, std::int32_t stream,
                                     std::int32_t mode, std::int32_t link, std::int32_t& lastLine,
                                     std::int32_t& linkIndex) const noexcept
{
    const MxRowConfig* r = m_RowConfig;
    if (r == nullptr || !r->m_AncEnable || !(r->m_Anc.m_Enable || r->m_AncAll) || r->m_Anc.m_Mode != 0)
        return ZQAPI_E_CONFIG;
    // The DID must be given here, whereas FindAncPackets also accepts -1 for it; the SDID may be
    // -1 in both.
    if (did < 0 || did > 255 || sdid < -1 || sdid > 255)
        return ZQAPI_E_INVALID_ARG;
    if (area != 2 && area != 4)
        return ZQAPI_E_INVALID_ANC;
    if (!StreamAllowed(stream))
        return ZQAPI_E_INVALID_STREAM;
    if (mode != 1 && mode != 2)
        return ZQAPI_E_INVALID_MODE;
    const std::int32_t lines = m_VidStd.m_FrameProps.GetNumLines();
    if (firstLine < 1 || firstLine > lines || (numLines != -1 && (numLines < 1 || firstLine + numLines - 1 > lines)))
        return ZQAPI_E_INVALID_LINE;
    const int ports = m_VidStd.GetNumPorts();
    if (link != -1 && (link < 0 || link >= ports))
        return ZQAPI_E_INVALID_LINK;
    // The outputs are written only after every test has passed, so on an error they keep the
    // caller's values.
    lastLine = numLines == -1 ? lines : firstLine + numLines - 1;
    linkIndex = link == -1 ? 0 : link;
    return ZQAPI_OK;
}

}  // namespace Zqapi
