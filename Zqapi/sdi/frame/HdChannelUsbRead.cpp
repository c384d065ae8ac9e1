// The reads of the USB frame channel: raw lines, active video and ancillary data of a completed
// slot in the caller's data format.

#include "Zqapi/sdi/frame/HdChannelUsb.h"

#include <cstring>

#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/HdChannelCodes.h"
#include "Zqapi/sdi/SdiSymbolConv.h"

namespace Zqapi {

namespace {

// Symbols written one after the other in 8-, 10- (packed) or 16-bit form.
struct UsbSymbolWriter {
    // Start of the output. It stays fixed while m_Index moves, so bit and byte positions are
    // worked out from it afresh for each symbol.
    std::uint8_t* m_Dst;
    std::int32_t m_Width;
    // Counts symbols, not bytes: after three 10-bit symbols it is 3 and the next one starts at bit
    // 30. Code that writes to the buffer without Put must advance it itself.
    std::int64_t m_Index = 0;
    void Put(std::uint32_t v) noexcept
    {
        switch (m_Width) {
        // The top eight of the ten bits are kept, so 0x3FF becomes 0xFF, 0x200 becomes 0x80 and
        // 0x040 becomes 0x10.
        case 8: m_Dst[m_Index] = std::uint8_t((v & 0x3FF) >> 2); break;
        case 16:
            m_Dst[2 * m_Index] = std::uint8_t(v & 0xFF);
            m_Dst[2 * m_Index + 1] = std::uint8_t((v >> 8) & 0x3);
            break;
        default: SdiPut10(m_Dst, m_Index * 10, v); break;
        }
        ++m_Index;
    }
    // Exact only where a symbol starts on a byte boundary. In 10-bit form that is every fourth
    // symbol (index 4 gives byte 5, but index 5 is bit 50, inside byte 6), so ReadRaw uses it for
    // 8- and 16-bit output and gives Copy10 a bit position instead.
    std::uint8_t* ByteAt() const noexcept { return m_Dst + m_Index * m_Width / 8; }
};

std::uint16_t UsbLn0(std::int32_t line) { return std::uint16_t((((line >> 6) & 1) ? 0 : 0x200) | (line & 0x7F) << 2); }
std::uint16_t UsbLn1(std::int32_t line) { return std::uint16_t(0x200 | ((line >> 7) & 0xF) << 2); }

// Lines the frame has. A read of lines before the first or past the last would take them from
// outside the slot's buffers (and the per-line tables), so such a read is refused with
// ZQAPI_E_INVALID_ARG, which the reads would otherwise not check.
bool UsbLinesOk(const MxFramePropsSdi& p, std::int32_t start, std::int32_t lines)
{
    // Lines count from 1 and the last line read is start + lines - 1: in a frame of 1125 lines,
    // one line from 1125 passes and two are refused.
    return start >= 1 && lines >= 1 && start + lines - 1 <= p.GetNumLines();
}

}  // namespace

// Row in the stored picture, from 0, where the rows of field 2 follow all those of field 1. With
// 540 video lines in field 1, the first video line of field 2 is row 540. The line is not checked
// here; ReadVideo does that before it uses the row.
std::int32_t HdChannelUsb::VideoRow(std::int32_t startLine, std::int32_t field) const noexcept
{
    return startLine - m_Props.GetFirstVideoLine(field) + (field == 2 ? m_Props.GetNumVideoLines(1) : 0);
}

// ---- Sizes ----

ZQAPI_RESULT HdChannelUsb::GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size)
{
    if (tr.Selector() != 0 || tr.Option() != -1)
        return ZQAPI_E_NOT_SUPPORTED;
    // The product is formed in 64 bits and narrowed only once it is a byte count.
    size = std::int32_t(HdTransferBytes(std::int64_t(m_Props.GetNumSymsPerLine()) * tr.m_NumLines, tr.m_DataFormat));
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2)
{
    // HANC here is the whole part of the line before the active video, the same count ReadAncUsb
    // skips to reach VANC. Any other space is sized as the active part.
    const std::int64_t P = tr.Space() == HDCH_ANC_HANC ? m_Props.GetNumHancSyms(true) : m_Props.m_NumVideoSyms;
    std::int64_t n = P * tr.m_NumLines;
    if (m_Matrix) {
        if (tr.TimingRef() != 0)
            n += tr.Split() != 0 ? 8 : 4;
        // With the split flag the symbols are shared equally between two buffers, so both sizes
        // are the same; without it the second size is 0.
        if (tr.Split() != 0) {
            size = size2 = std::int32_t(HdTransferBytes(n / 2, tr.m_DataFormat));
        } else {
            size = std::int32_t(HdTransferBytes(n, tr.m_DataFormat));
            size2 = 0;
        }
        return ZQAPI_OK;
    }
    // Outside the matrix mode these flags get the same codes, in the same order, as in ReadAnc, so
    // a size query and the read it prepares agree.
    if (tr.TimingRef() != 0)
        return ZQAPI_E_INTERNAL;
    if (tr.Split() != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    size = std::int32_t(HdTransferBytes(n, tr.m_DataFormat));
    size2 = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size)
{
    // Scaling 2 halves and scaling 3 quarters the picture in both directions; other values leave
    // it at full size. The divisions round down: 3840 symbols by 10 lines at scaling 3 give 960
    // symbols by 2 rows.
    const std::int32_t k = tr.Scaling() == 2 ? 2 : tr.Scaling() == 3 ? 4 : 1;
    if (tr.Stride() != -1 || tr.VideoFormat() != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    size = std::int32_t(
        HdTransferBytes(std::int64_t(m_Props.m_NumVideoSyms / k) * (tr.m_NumLines / k), tr.m_DataFormat));
    return ZQAPI_OK;
}

// ---- Raw lines ----

ZQAPI_RESULT HdChannelUsb::ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (tr.Selector() != 0 || tr.Option() != -1)
        return ZQAPI_E_NOT_SUPPORTED;
    if (!UsbLinesOk(m_Props, tr.m_StartLine, tr.m_NumLines))
        return ZQAPI_E_INVALID_ARG;
    const std::int64_t W = m_Props.GetNumSymsPerLine();
    const std::int64_t n = W * tr.m_NumLines;
    const std::int64_t S = HdTransferBytes(n, tr.m_DataFormat);
    if (tr.m_BufSize < S)
        return ZQAPI_E_BUF_TOO_SMALL;
    // Declared at method level so that what LockFrame locks through it stays held until the
    // return: every copy below reads straight from the slot's buffers.
    std::unique_lock<SlotLock> lock;
    Slot* s = LockFrame(tr.m_Frame, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    const std::int32_t mode = s->m_Mode;
    // Past these two checks a matrix channel can only reach the 10-bit to 10-bit branch of mode 2.
    if (m_Matrix && mode != 2)
        return ZQAPI_E_UNSUP_FORMAT;
    if (m_Matrix && tr.m_DataFormat != HDCH_FMT_10B)
        return ZQAPI_E_INVALID_ARG;
    // Offset of the first line in symbols. Mode 2 multiplies it by 10 for a bit position, mode 15
    // uses it directly as a byte offset.
    const std::int64_t f = (tr.m_StartLine - 1) * W;
    const std::uint8_t* data = s->m_Data.data();
    std::uint8_t* dst = tr.m_pBuf;
    switch (mode) {
    case 2:
        if (tr.m_DataFormat == HDCH_FMT_8B) {
            Unpack10To8(dst, data, n, f * 10);
        } else if (tr.m_DataFormat == HDCH_FMT_16B) {
            Unpack10To16(reinterpret_cast<std::uint16_t*>(dst), data, n, f * 10);
        } else if (tr.m_DataFormat == HDCH_FMT_10B) {
            const std::int64_t bytes = (n * 10 + 7) / 8;
            // Four 10-bit symbols fill five bytes, so only an offset divisible by 4 starts on a
            // byte and allows a plain copy. An offset of 6 would start at bit 60, in the middle of
            // byte 7, and needs the shifting copy.
            if (f % 4 == 0) {
                std::memcpy(dst, data + f * 10 / 8, std::size_t(bytes));
            } else {
                // The last byte may be filled only in part: 5 symbols are 50 bits in 7 bytes.
                // Clearing first gives the 6 spare bits a defined value.
                std::memset(dst, 0, std::size_t(bytes));
                Copy10(dst, 0, data, n, f * 10);
            }
        } else {
            return ZQAPI_E_INVALID_ARG;
        }
        break;
    case 15:
        if (tr.m_DataFormat != HDCH_FMT_8B)
            return ZQAPI_E_UNSUP_FORMAT;
        std::memcpy(dst, data + f, std::size_t(n));
        break;
    // These slots hold no complete lines. Each line is put together again from timing references,
    // the stored HANC, and either the stored VANC or a row of the picture. The picture of mode 3
    // has 10-bit symbols and can be converted; that of mode 4 has only 8 bits and is given out as
    // such.
    case 3:
    case 4: {
        const std::int32_t fmt = tr.m_DataFormat;
        if (!(fmt == HDCH_FMT_8B || (mode == 3 && (fmt == HDCH_FMT_10B || fmt == HDCH_FMT_16B || fmt == HDCH_FMT_10B_MSB))))
            return ZQAPI_E_UNSUP_FORMAT;
        std::memset(dst, 0, std::size_t(S));
        UsbSymbolWriter w{dst, fmt == HDCH_FMT_16B ? 16 : fmt == HDCH_FMT_8B ? 8 : 10};
        const bool hd = m_Props.IsHd();
        const std::int32_t H = m_Props.m_NumHancSyms, V = m_Props.m_NumVideoSyms;
        const std::int64_t lines = m_Props.GetNumLines(), vbi = VbiLines();
        // Writes one blanking part of `total` symbols and fills up what was not received with
        // blanking level, 0x200 for C and 0x040 for Y. In HD the two streams alternate, C first:
        // total 8 with two C and three Y symbols gives C0 Y0 C1 Y1 0x200 Y2 0x200 0x040. The total
        // must be kept whatever the counts, or all later symbols would shift.
        const auto multiplexed = [&](const std::uint16_t* buf, std::int64_t yAt, std::int64_t cAt, std::int32_t yn,
                                     std::int32_t cn, std::int32_t total) {
            if (hd) {
                for (std::int32_t j = 0; j < total / 2; ++j) {
                    w.Put(j < cn ? buf[cAt + j] : 0x200);
                    w.Put(j < yn ? buf[yAt + j] : 0x040);
                }
            } else {
                // SD has a single stream, so cAt and cn are unused and the filler follows the
                // position: 0x200 at even places, 0x040 at odd ones.
                for (std::int32_t j = 0; j < total; ++j)
                    w.Put(j < yn ? buf[yAt + j] : ((j & 1) == 0 ? 0x200 : 0x040));
            }
        };
        for (std::int32_t line = tr.m_StartLine; line < tr.m_StartLine + tr.m_NumLines; ++line) {
            const std::uint16_t eav = m_Props.GetTrsXyzWord(line, 1), sav = m_Props.GetTrsXyzWord(line, 0);
            // Symbols stored for this line: 0 is HANC of Y (or of the single SD stream), 1 HANC of
            // C, 2 and 3 the same for VANC. The table is indexed by the line number itself, not
            // from 0.
            const auto& counts = s->m_Lines[std::size_t(line)];
            if (hd) {
                // Each word appears twice, once per stream: EAV, then the two line number words.
                // The last four words, where an HD line carries its CRC, are filled with 0 and not
                // calculated.
                for (std::uint32_t v : {0x3FFu, 0x3FFu, 0u, 0u, 0u, 0u, std::uint32_t(eav), std::uint32_t(eav),
                                        std::uint32_t(UsbLn0(line)), std::uint32_t(UsbLn0(line)),
                                        std::uint32_t(UsbLn1(line)), std::uint32_t(UsbLn1(line)), 0u, 0u, 0u, 0u})
                    w.Put(v);
                const std::int64_t row = (line - 1) * std::int64_t(H / 2);
                multiplexed(s->m_Hanc.data(), row, lines * (H / 2) + row, counts[0], counts[1], H);
                for (std::uint32_t v : {0x3FFu, 0x3FFu, 0u, 0u, 0u, 0u, std::uint32_t(sav), std::uint32_t(sav)})
                    w.Put(v);
            } else {
                for (std::uint32_t v : {0x3FFu, 0u, 0u, std::uint32_t(eav)})
                    w.Put(v);
                multiplexed(s->m_Hanc.data(), (line - 1) * std::int64_t(H), 0, counts[0], 0, H);
                for (std::uint32_t v : {0x3FFu, 0u, 0u, std::uint32_t(sav)})
                    w.Put(v);
            }
            // The VANC buffer has rows only for lines outside the picture, numbered by VbiIndex,
            // again with all Y before all C. These lines are finished here and must not reach the
            // picture copy.
            if (!m_Props.IsVideoLine(line)) {
                const std::int64_t vi = VbiIndex(line);
                const std::int64_t per = hd ? V / 2 : V;
                multiplexed(s->m_Vanc.data(), vi * per, vbi * per + vi * per, counts[2], counts[3], V);
                continue;
            }
            const std::int32_t field = m_Props.GetFieldOfLine(line);
            std::int64_t x = line - m_Props.GetFirstVideoLine(1);
            if (field == 2)
                x += m_Props.GetLastVideoLine(1) - m_Props.GetFirstVideoLine(2) + 1;
            if (mode == 4) {
                std::memcpy(w.ByteAt(), s->m_Data.data() + V * x, std::size_t(V));
            } else if (w.m_Width == 10) {
                Copy10(dst, w.m_Index * 10, s->m_Data.data(), V, V * x * 10);
            } else if (w.m_Width == 16) {
                Unpack10To16(reinterpret_cast<std::uint16_t*>(w.ByteAt()), s->m_Data.data(), V, V * x * 10);
            } else {
                Unpack10To8(w.ByteAt(), s->m_Data.data(), V, V * x * 10);
            }
            // The block copies above bypass Put, so the index is moved past the V video symbols by
            // hand; the next line's EAV would otherwise overwrite them.
            w.m_Index += V;
        }
        break;
    }
    default:
        return ZQAPI_E_UNSUP_FORMAT;
    }
    // On success the field changes from the room offered to the bytes used. The error returns
    // leave it as the caller set it.
    tr.m_BufSize = std::int32_t(S);
    return ZQAPI_OK;
}

// ---- Active video ----

ZQAPI_RESULT HdChannelUsb::ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const std::int32_t k = tr.Scaling() == 2 ? 2 : tr.Scaling() == 3 ? 4 : 1;
    std::int32_t S = 0;
    // Also refuses a stride or video format other than the default, and gives the size both for
    // the buffer check and for the report at the end.
    ZQAPI_RESULT r = GetVideoSize(tr, S);
    if (ZqFailed(r))
        return r;
    // Not among the checks of a video read, and refused with ZQAPI_E_INVALID_ARG: a field other
    // than 1 or 2 (or 2 of a progressive frame) and rows outside the field's picture, which would
    // be read from outside the slot's picture.
    const std::int32_t field = tr.Field();
    if ((field != 1 && field != 2) || (field == 2 && !m_Props.IsInterlaced()))
        return ZQAPI_E_INVALID_ARG;
    const std::int32_t row = VideoRow(tr.m_StartLine, field);
    if (tr.m_NumLines < 1 || tr.m_StartLine < m_Props.GetFirstVideoLine(field) ||
        tr.m_StartLine > m_Props.GetLastVideoLine(field) || row + tr.m_NumLines > ActiveLines())
        return ZQAPI_E_INVALID_ARG;
    if (tr.m_BufSize < S)
        return ZQAPI_E_BUF_TOO_SMALL;
    std::unique_lock<SlotLock> lock;
    Slot* s = LockFrame(tr.m_Frame, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    // The downscaling calls below deliver 8-bit samples only.
    if (k > 1 && tr.m_DataFormat != HDCH_FMT_8B)
        return ZQAPI_E_INVALID_ARG;
    const std::int32_t mode = s->m_Mode;
    if (m_Matrix && (mode < 3 || mode > 10))
        return ZQAPI_E_UNSUP_FORMAT;
    const std::int64_t V = m_Props.m_NumVideoSyms, W = m_Props.GetNumSymsPerLine();
    const std::int32_t lines = tr.m_NumLines;
    const std::int32_t fmt = tr.m_DataFormat;
    const std::uint8_t* data = s->m_Data.data();
    std::uint8_t* dst = tr.m_pBuf;
    switch (mode) {
    case 2: {
        // The lines of a raw frame are read where they lie in the frame.
        const std::int64_t bit = ((tr.m_StartLine - 1) * W + W - V) * 10, stride = W * 10;
        if (fmt == HDCH_FMT_8B && k == 1) {
            Unpack10To8Lines(dst, data, lines, std::int32_t(V), bit, stride);
        } else if (fmt == HDCH_FMT_8B) {
            Downscale10To8(dst, data, k, lines, std::int32_t(V), bit, stride);
        } else if (fmt == HDCH_FMT_10B) {
            std::memset(dst, 0, std::size_t(S));
            Copy10Lines(dst, data, lines, std::int32_t(V), bit, stride);
        } else if (fmt == HDCH_FMT_16B) {
            Unpack10To16Lines(reinterpret_cast<std::uint16_t*>(dst), data, lines, std::int32_t(V), bit, stride);
        } else {
            return ZQAPI_E_INVALID_ARG;
        }
        break;
    }
    case 3:
    case 7: {
        // Here the slot holds the picture alone, row after row without gaps, so an unscaled read
        // is a single run of V * lines symbols.
        const std::int64_t bit = row * V * 10;
        if (fmt == HDCH_FMT_8B && k == 1) {
            Unpack10To8(dst, data, V * lines, bit);
        } else if (fmt == HDCH_FMT_8B) {
            Downscale10To8(dst, data, k, lines, std::int32_t(V), bit, V * 10);
        } else if (fmt == HDCH_FMT_10B) {
            std::memset(dst, 0, std::size_t(S));
            Copy10(dst, 0, data, V * lines, bit);
        } else if (fmt == HDCH_FMT_16B) {
            Unpack10To16(reinterpret_cast<std::uint16_t*>(dst), data, V * lines, bit);
        } else {
            return ZQAPI_E_INVALID_ARG;
        }
        break;
    }
    case 4:
    case 8:
        if (fmt != HDCH_FMT_8B)
            return ZQAPI_E_INVALID_ARG;
        if (k == 1)
            std::memcpy(dst, data + row * V, std::size_t(V * lines));
        else
            Downscale8(dst, data + row * V, k, lines, std::int32_t(V), V);
        break;
    case 5:
    case 9:
        if (fmt != HDCH_FMT_8B)
            return ZQAPI_E_INVALID_ARG;
        // The picture is stored at half size in both directions, so full size cannot be given.
        // Half size is a plain copy and quarter size halves it once more. With V = 3840, row 100
        // lies at 1920 * 50 = 96000; row 101 rounds down to the same place.
        if (k == 1)
            return ZQAPI_E_UNSUP_FORMAT;
        if (k == 2)
            std::memcpy(dst, data + (V / 2) * (row / 2), std::size_t((V / 2) * (lines / 2)));
        else
            Downscale8(dst, data + (V / 2) * (row / 2), 2, lines / 2, std::int32_t(V / 2), V / 2);
        break;
    case 6:
    case 10:
        if (fmt != HDCH_FMT_8B)
            return ZQAPI_E_INVALID_ARG;
        // Stored at quarter size, which is the only size these modes can deliver. With V = 3840,
        // row 100 lies at 960 * 25 = 24000.
        if (k != 4)
            return ZQAPI_E_UNSUP_FORMAT;
        std::memcpy(dst, data + (V / 4) * (row / 4), std::size_t((V / 4) * (lines / 4)));
        break;
    case 15: {
        if (fmt != HDCH_FMT_8B)
            return ZQAPI_E_UNSUP_FORMAT;
        // An 8-bit raw frame has one byte per symbol, so this is a byte offset: the full lines
        // before the start line plus the blanking of the line itself.
        const std::uint8_t* src = data + (tr.m_StartLine - 1) * W + (W - V);
        if (k == 1)
            CopyLines8(dst, src, lines, std::int32_t(V), W);
        else
            Downscale8(dst, src, k, lines, std::int32_t(V), W);
        break;
    }
    default:
        return ZQAPI_E_UNSUP_FORMAT;
    }
    tr.m_BufSize = S;
    return ZQAPI_OK;
}

// ---- Ancillary data ----

ZQAPI_RESULT HdChannelUsb::ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t)
{
    if (tr.TimingRef() != 0)
        return ZQAPI_E_INTERNAL;
    if (tr.Split() != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    return ReadAncUsb(tr);
}

// Does not look at the timing-reference and split flags, so its callers have to deal with them
// first. Raw modes cut the data out of the stored lines; the picture modes and mode 1 have it
// built from the slot's cache.
ZQAPI_RESULT HdChannelUsb::ReadAncUsb(ZqFrameBufTrParsAnc2& tr)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (!UsbLinesOk(m_Props, tr.m_StartLine, tr.m_NumLines))
        return ZQAPI_E_INVALID_ARG;
    std::unique_lock<SlotLock> lock;
    Slot* s = LockFrame(tr.m_Frame, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    const bool hanc = tr.Space() == HDCH_ANC_HANC;
    const std::int64_t W = m_Props.GetNumSymsPerLine();
    const std::int64_t blanking = m_Props.GetNumHancSyms(true);
    const std::int64_t P = hanc ? blanking : m_Props.m_NumVideoSyms;
    const std::int64_t S = HdTransferBytes(P * tr.m_NumLines, tr.m_DataFormat);
    if (tr.m_BufSize < S)
        return ZQAPI_E_BUF_TOO_SMALL;
    const std::int32_t mode = s->m_Mode;
    const std::uint8_t* data = s->m_Data.data();
    std::uint8_t* dst = tr.m_pBuf;
    // HANC starts with the line, VANC where the active video would be. Both are read with a stride
    // of a full line, P symbols at a time.
    const std::int64_t first = (tr.m_StartLine - 1) * W + (hanc ? 0 : blanking);
    switch (mode) {
    case 2:
        if (tr.m_DataFormat == HDCH_FMT_8B) {
            Unpack10To8Lines(dst, data, tr.m_NumLines, std::int32_t(P), first * 10, W * 10);
        } else if (tr.m_DataFormat == HDCH_FMT_10B) {
            std::memset(dst, 0, std::size_t(S));
            Copy10Lines(dst, data, tr.m_NumLines, std::int32_t(P), first * 10, W * 10);
        } else if (tr.m_DataFormat == HDCH_FMT_16B) {
            Unpack10To16Lines(reinterpret_cast<std::uint16_t*>(dst), data, tr.m_NumLines, std::int32_t(P), first * 10,
                              W * 10);
        } else {
            return ZQAPI_E_UNSUP_FORMAT;
        }
        break;
    case 15:
        if (tr.m_DataFormat != HDCH_FMT_8B)
            return ZQAPI_E_UNSUP_FORMAT;
        CopyLines8(dst, data + first, tr.m_NumLines, std::int32_t(P), W);
        break;
    case 1:
    case 3:
    case 4:
    case 5:
    case 6: {
        std::unique_ptr<AncBuilder> builder = AncBuilder::Create(m_Props, hanc ? HDCH_ANC_HANC : HDCH_ANC_VANC);
        if (!builder)
            return ZQAPI_E_OUT_OF_MEM;
        // The lines asked for, one after the other, as the PCIe channel gives them. Built from the
        // whole frame's space (SD, and HD HANC) the data would be that of lines 1 on whatever the
        // record's start line, sized for other lines than the size reported: the record's lines
        // are built in every case.
        ZQAPI_RESULT r = builder->SetDataFormat(0x80);
        // A failed SetDataFormat skips the build, and the one check after it reports whichever of
        // the two failed.
        if (ZqSuccess(r))
            r = builder->BuildLines(*s->m_Cache, tr.m_StartLine, tr.m_NumLines);
        if (ZqFailed(r))
            return r;
        const std::uint8_t* built = nullptr;
        std::int64_t bytes = 0;
        if (ZqFailed(r = builder->GetBuffer(built, bytes, 32)))
            return r;
        // The builder's output is taken as 16-bit words whatever format the caller wants, and the
        // conversion happens below.
        const std::int64_t syms = bytes / 2;
        const auto* words = reinterpret_cast<const std::uint16_t*>(built);
        // S was computed from the frame properties, not from what the builder made, so each branch
        // compares the real amount with the room before it writes. m_BufSize still holds the
        // caller's value here and may only be replaced at the end.
        if (tr.m_DataFormat == HDCH_FMT_8B) {
            if (syms > tr.m_BufSize)
                return ZQAPI_E_INTERNAL;
            for (std::int64_t i = 0; i < syms; ++i)
                dst[i] = std::uint8_t((words[i] & 0x3FF) >> 2);
        } else if (tr.m_DataFormat == HDCH_FMT_10B || tr.m_DataFormat == HDCH_FMT_10B_MSB) {
            // Packed size rounded up to whole bytes: 5 symbols need 50 bits and so 7 bytes.
            if ((syms * 10 + 7) / 8 > tr.m_BufSize)
                return ZQAPI_E_INTERNAL;
            Pack16To10(dst, words, syms);
        } else if (tr.m_DataFormat == HDCH_FMT_16B) {
            if (bytes > tr.m_BufSize)
                return ZQAPI_E_INTERNAL;
            std::memcpy(dst, built, std::size_t(bytes));
        }
        break;
    }
    // Modes 7 to 10 end here too: ReadVideo accepts them, but there is no ancillary read for them.
    default:
        return ZQAPI_E_UNSUP_FORMAT;
    }
    tr.m_BufSize = std::int32_t(S);
    return ZQAPI_OK;
}

}  // namespace Zqapi
