/*
 * Works out how ancillary, audio, video and raw SDI data lie in memory and binds that layout to
 * blocks of frame memory. An initialiser takes a buffer from state 0 to state 1 and sets its
 * geometry and required size; Allocate then gets a block from the MxFrameMemorySource,
 * AttachMemory spreads the planes over it, and state 2 marks a buffer that has memory. The same
 * plane-size methods serve the size calculation and the layout, so the two agree. Two video fields
 * can share one block through LinkFields, where the second field holds a reference to the first.
 */
#include "Zqapi/sdi/MxDataBuf.h"

#include <algorithm>
#include <map>

namespace Zqapi {

// ---- helpers ----

std::int64_t MxBufLayout::AlignUp(std::int64_t n, std::int32_t alignment) noexcept
{
    // An alignment below 1 counts as 1. Division rather than masking lets the alignment be any
    // positive number, not just a power of two: 100 bytes at 32 become 131 / 32 * 32 = 128.
    const std::int64_t a = std::max<std::int32_t>(alignment, 1);
    return (n + a - 1) / a * a;
}

std::int32_t MxBufLayout::GetNumPlanes(std::int32_t pixelFormat) noexcept
{
    // An invalid format yields 0 planes, which the initialisers below use as their sign to refuse
    // it.
    const MxPxFmtInfo info(pixelFormat);
    return info.IsValid() ? std::int32_t(info.m_PlaneKinds.size()) : 0;
}

std::int64_t MxBufLayout::GetLineNumBytes(std::int32_t pixelFormat, std::int32_t plane, std::int64_t samples,
                                        std::int32_t alignment) noexcept
{
    // The sample count is narrowed to 32 bits for the plane lookup, so anything outside that range
    // gives 0 instead of a wrapped size. Callers also pass a whole plane as one long line, which
    // is why the count is 64-bit here.
    if (samples <= 0 || samples > INT32_MAX)
        return 0;
    MxPlaneInfo info;
    if (!GetMxPlaneInfo(pixelFormat, std::int32_t(samples), 1, plane, info))
        return 0;
    return info.GetLineNumBytes(alignment);
}

// ---- MxDataBuf ----

ZQAPI_RESULT MxDataBuf::AllocateSize(MxFrameMemorySource& source, std::int64_t bytes, std::int32_t alignment)
{
    // State 0 has no layout yet, so there would be nothing to spread over the memory.
    if (m_BufState == 0)
        return ZQAPI_E_NOT_INITIALIZED;
    const std::int64_t size = MxBufLayout::AlignUp(bytes, alignment);
    void* memory = source.Allocate(size, alignment);
    if (memory == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    // AttachMemory requires state 1, so the state may only move to 2 after it has succeeded.
    const ZQAPI_RESULT r = AttachMemory(static_cast<std::uint8_t*>(memory), size);
    if (r != ZQAPI_OK)
        return r;
    // A size of 0 attaches nothing, and the buffer stays in state 1.
    if (size > 0)
        m_BufState = 2;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBuf::Allocate(MxFrameMemorySource& source)
{
    // The -1 is just a filler for an uninitialised buffer: AllocateSize refuses state 0 before it
    // looks at the size.
    return AllocateSize(source, m_BufState == 0 ? -1 : m_RequiredSize, m_Alignment);
}

ZQAPI_RESULT MxDataBuf::AllocateReset(MxFrameMemorySource& source)
{
    // The link has to go before the new memory is attached, because an interleaved video buffer
    // with a partner places its planes by the partner's.
    DropPartner();
    return Allocate(source);
}

// Records a use of the buffer, or returns false and leaves m_Uses as it was when the use conflicts
// with a recorded one. A sub-index of -1 stands for the whole buffer. Kind 0 is accepted without
// being recorded.
bool MxDataBuf::AddUse(std::int32_t kind, std::int32_t value, std::int32_t subIndex)
{
    if (kind == 0)
        return true;
    if (kind == 1) {
        // Uses of kind 1 do not exclude one another; they conflict with a kind 2 use when either
        // side covers the whole buffer. With kind 2 recorded on part 0, kind 1 on part 1 is
        // accepted and kind 1 on -1 is refused.
        for (const MxDataBufUse& u : m_Uses)
            if (u.m_Kind == 2 && (subIndex == -1 || u.m_SubIndex == -1))
                return false;
    } else if (!m_Uses.empty()) {
        // Other kinds are stricter: once something is recorded, the whole buffer can no longer be
        // taken, and a recorded use of the whole buffer, whatever its kind, blocks any part.
        if (subIndex == -1)
            return false;
        for (const MxDataBufUse& u : m_Uses)
            if (u.m_SubIndex == -1)
                return false;
    }
    m_Uses.push_back({value, subIndex, kind});
    return true;
}

// ---- MxDataBufAnc ----

ZQAPI_RESULT MxDataBufAnc::InitFromPiece(const ZqMxFramePieceProps& piece, std::int32_t linkIndex)
{
    // A buffer is initialised once. The state is set last, so a refused call leaves it at 0 and
    // another attempt is possible.
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(piece);
    // The buffer has room for two streams, so a format with more planes is refused.
    if (planes.empty() || planes.size() > 2)
        return ZQAPI_E_NOT_INITIALIZED;
    m_Compact = 0;
    m_StartLine = piece.firstLine;
    m_NumLines = piece.numLines;
    m_PxFmt = piece.pixelFormat;
    m_NumPlanes = std::int32_t(planes.size());
    // Both entries are reset, even when the format has one plane, so that no old pointer or size
    // remains in the second.
    for (std::size_t i = 0; i < 2; ++i) {
        m_Planes[i] = MxAncBufPlane{};
        if (i < planes.size()) {
            // The streams start out as completely valid; SetValidSize can lower this later. The
            // line bytes are taken with alignment 1, without padding between lines; GetPlaneSize
            // aligns the stream as a whole.
            m_Planes[i].m_ValidWords = planes[i].m_NumSymbols * piece.numLines;
            m_Planes[i].m_LineBytes = std::int32_t(planes[i].GetLineNumBytes(1));
        }
    }
    // Luma and chroma symbols are counted together, hence two per pixel of width.
    m_SymsPerLine = piece.width * 2;
    // Must follow the plane loop, since the size is computed from the line bytes set there.
    m_RequiredSize = std::int32_t(ComputeRequiredSize());
    m_LinkIndex = linkIndex;
    m_BufState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufAnc::InitHanc(const ZqMxHancProps& piece, std::int32_t linkIndex)
{
    // InitFromPiece makes the same check, but it is needed here too: otherwise a second call would
    // change m_AncKind of a buffer already in use before being refused.
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    m_AncKind = 2;
    const ZqMxFramePieceProps copy = piece;
    return InitFromPiece(copy, linkIndex);
}

ZQAPI_RESULT MxDataBufAnc::InitVanc(const ZqMxVancProps& piece, std::int32_t linkIndex)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    m_AncKind = 4;
    const ZqMxFramePieceProps copy = piece;
    return InitFromPiece(copy, linkIndex);
}

// Takes over the area of another buffer, in a pixel format of its own, without taking its memory.
// The source must be initialised, with or without memory.
ZQAPI_RESULT MxDataBufAnc::InitLike(const MxDataBufAnc& source, std::int32_t pixelFormat, bool compact)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    if (source.m_BufState != 1 && source.m_BufState != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    const std::int32_t streams = MxBufLayout::GetNumPlanes(pixelFormat);
    if (streams < 1 || streams > 2)
        return ZQAPI_E_NOT_INITIALIZED;
    m_AncKind = source.m_AncKind;
    m_StartLine = source.m_StartLine;
    m_NumLines = source.m_NumLines;
    m_LinkIndex = source.m_LinkIndex;
    m_Compact = compact ? 1 : 0;
    m_PxFmt = pixelFormat;
    m_SymsPerLine = source.m_SymsPerLine;
    // A luma-only buffer has half the symbols of a line that carries luma and chroma: 3840 become
    // 1920. A Y8 source has been halved already and is taken as it stands.
    if (pixelFormat == MX_PXFMT_Y8 && source.m_PxFmt != MX_PXFMT_Y8)
        m_SymsPerLine /= 2;
    m_NumPlanes = streams;
    // Line bytes of 0 make GetPlaneSize treat a stream as one continuous run of samples instead of
    // lines with a pitch.
    m_Planes[0] = MxAncBufPlane{};
    m_Planes[1] = MxAncBufPlane{};
    m_RequiredSize = std::int32_t(ComputeRequiredSize());
    m_BufState = 1;
    return ZQAPI_OK;
}

std::int64_t MxDataBufAnc::GetPlaneSize(int stream) const noexcept
{
    // An index outside the streams in use gives 0, so callers can add up sizes without a check of
    // their own.
    if (stream < 0 || stream >= std::min(m_NumPlanes, 2))
        return 0;
    const MxAncBufPlane& plane = m_Planes[stream];
    // With a line pitch the size is pitch times lines, then aligned: 7680 bytes and 10 lines at 32
    // stay 76800.
    if (plane.m_LineBytes > 0)
        return MxBufLayout::AlignUp(std::int64_t(plane.m_LineBytes) * m_NumLines, m_Alignment);
    // For Y8 the symbols per line already count one stream; in the other formats half of them
    // belong to each. The 4 extra samples of a compact buffer are added once per stream, not per
    // line.
    const std::int64_t perLine = m_PxFmt == MX_PXFMT_Y8 ? m_SymsPerLine : m_SymsPerLine / 2;
    return MxBufLayout::GetLineNumBytes(m_PxFmt, stream, perLine * m_NumLines + (m_Compact ? 4 : 0), m_Alignment);
}

std::int64_t MxDataBufAnc::ComputeRequiredSize() const noexcept
{
    std::int64_t total = 0;
    for (int i = 0; i < std::min(m_NumPlanes, 2); ++i)
        total += GetPlaneSize(i);
    return total;
}

std::int32_t MxDataBufAnc::GetValidSize() const noexcept
{
    std::int32_t total = 0;
    for (int i = 0; i < std::min(m_NumPlanes, 2); ++i)
        total += m_Planes[i].m_ValidWords;
    return total;
}

void MxDataBufAnc::SetValidSize(std::int32_t words) noexcept
{
    const int streams = std::min(m_NumPlanes, 2);
    if (streams < 1)
        return;
    // The words are capped at what the lines can hold and split evenly over the streams. With 10
    // lines of 100 symbols and two streams, 1500 words become 1000, 500 in each. An odd count
    // loses one word: 5 gives 2 and 2, and GetValidSize then returns 4.
    const std::int64_t capacity = std::int64_t(m_NumLines) * m_SymsPerLine;
    const std::int32_t each = std::int32_t(std::min<std::int64_t>(capacity, words) / streams);
    for (int i = 0; i < streams; ++i)
        m_Planes[i].m_ValidWords = each;
}

bool MxDataBufAnc::IsSameArea(const MxDataBuf& other) const noexcept
{
    // The type has to be checked before the static_cast, which does no check itself. Link index
    // and pixel format are not compared, so buffers of different links can cover the same area.
    if (other.m_BufType != MX_DATABUF_ANC)
        return false;
    const auto& o = static_cast<const MxDataBufAnc&>(other);
    return o.m_AncKind == m_AncKind && o.m_StartLine == m_StartLine && o.m_NumLines == m_NumLines;
}

// Lays the streams one behind the other in the block, or detaches them when the pointer is null or
// the size 0. The state stays at 1; AllocateSize is what raises it.
ZQAPI_RESULT MxDataBufAnc::AttachMemory(std::uint8_t* p, std::int64_t n)
{
    if (m_BufState != 1)
        return ZQAPI_E_NOT_INITIALIZED;
    const int streams = std::min(m_NumPlanes, 2);
    if (p != nullptr && n != 0) {
        // Memory smaller than the streams' sizes is refused (ZQAPI_E_BUF_TOO_SMALL) rather than
        // taken as given: DMA and the parser write every stream up to its computed size.
        if (n < ComputeRequiredSize())
            return ZQAPI_E_BUF_TOO_SMALL;
        std::uint8_t* q = p;
        for (int i = 0; i < streams; ++i) {
            const std::int64_t size = GetPlaneSize(i);
            m_Planes[i].m_Data = q;
            m_Planes[i].m_Size = std::int32_t(size);
            q += size;
        }
    } else {
        for (MxAncBufPlane& plane : m_Planes) {
            plane.m_Data = nullptr;
            plane.m_Size = 0;
        }
    }
    return ZQAPI_OK;
}

std::vector<MxAncLineEntry> MxDataBufAnc::GetLineMap(const std::vector<ZqMxVancProps>& pieces,
                                                     const std::vector<std::int32_t>& wantedLines) const
{
    std::vector<MxAncLineEntry> result;
    // Lines can be addressed one by one only in this format, and for compact buffers only when
    // they hold VANC.
    if (!(m_AncKind == 4 || m_Compact == 0) || m_PxFmt != MX_PXFMT_UYVY16)
        return result;
    std::map<std::int32_t, std::int32_t> numbers;
    std::int32_t next = 0;
    for (const ZqMxVancProps& piece : pieces)
        for (std::int32_t k = 0; k < piece.numLines; ++k)
            numbers.emplace(piece.firstLine + k, next++);
    // The pieces must describe as many lines as the buffer has, or the positions would not fit its
    // memory; the result is then empty.
    if (numbers.empty() || std::int64_t(numbers.size()) != m_NumLines)
        return result;
    const MxAncBufPlane& stream = m_Planes[0];
    for (const auto& [line, number] : numbers) {
        if (std::find(wantedLines.begin(), wantedLines.end(), line) == wantedLines.end())
            continue;
        MxAncLineEntry e;
        e.m_PxFmt = m_PxFmt;
        e.m_Line = line;
        e.m_LineBytes = stream.m_LineBytes;
        e.m_WordsPerLine = m_NumLines > 0 ? stream.m_ValidWords / m_NumLines : 0;
        const std::int64_t end = std::int64_t(number + 1) * stream.m_LineBytes;
        // A data pointer is set only when the whole line lies inside the attached memory. Without
        // memory the entry is still returned with its geometry.
        if (number >= 0 && stream.m_LineBytes >= 1 && stream.m_Data != nullptr && end <= stream.m_Size)
            e.m_Data = stream.m_Data + std::int64_t(number) * stream.m_LineBytes;
        result.push_back(e);
    }
    return result;
}

// ---- MxDataBufAudio ----

MxDataBufAudio::MxDataBufAudio(ZqMxAudioChannel* channel) : MxDataBuf(MX_DATABUF_AUDIO), m_Channel(channel)
{
    // A channel passed in remains the caller's. Only one created here goes into m_OwnedChannel,
    // the sole pointer the destructor deletes.
    if (m_Channel == nullptr) {
        m_OwnedChannel = new ZqMxAudioChannel();
        m_Channel = m_OwnedChannel;
    }
}

MxDataBufAudio::~MxDataBufAudio()
{
    delete m_OwnedChannel;
}

ZQAPI_RESULT MxDataBufAudio::Init(std::int32_t channelIndex, const MxAudioBufSettings& settings,
                                  const MxFramePropsSdi& frame)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    if (!frame.IsValid())
        return ZQAPI_E_NOT_INITIALIZED;
    m_Value1 = settings.m_Value1;
    m_Value2 = settings.m_Value2;
    m_Flag1 = settings.m_Flag1;
    m_Flag2 = settings.m_Flag2;
    m_Channel->m_Index = channelIndex;
    m_Channel->m_HasData = false;
    m_Channel->m_Buffer = nullptr;
    m_Channel->m_Capacity = 0;
    m_Channel->m_SampleCount = 0;
    // The size is computed only in these cases; otherwise m_RequiredSize keeps the value it had.
    // The longest frame of the cadence counts, so one buffer fits any frame of the sequence. At 8
    // bytes a sample, 1602 samples need 12816 bytes, or 12832 when aligned to 32.
    if (m_Flag1 || m_Value1 == 0) {
        std::int32_t most = 0;
        for (const MxAudioFrameCadence& c : frame.m_AudioCadence)
            most = std::max(most, c.m_NumSamples);
        m_RequiredSize = std::int32_t(MxBufLayout::AlignUp(std::int64_t(8) * most, m_Alignment));
    }
    m_BufState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufAudio::DescribeMemory(ZqFrameBufTrPars&, bool) const
{
    // Audio memory has no frame-buffer transfer record to fill in.
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT MxDataBufAudio::AttachMemory(std::uint8_t* p, std::int64_t n)
{
    if (m_BufState != 1)
        return ZQAPI_E_NOT_INITIALIZED;
    if (p != nullptr && n != 0) {
        if (n < m_RequiredSize)
            return ZQAPI_E_BUF_TOO_SMALL;
        m_Channel->m_Buffer = reinterpret_cast<std::uint32_t*>(p);
        // The capacity counts 32-bit words, not bytes or samples, and is clipped to what the field
        // can hold.
        m_Channel->m_Capacity = std::int32_t(std::min<std::int64_t>(n / 4, INT32_MAX));
    } else {
        m_Channel->m_Buffer = nullptr;
        m_Channel->m_Capacity = 0;
    }
    // New or removed memory holds no samples yet, so the count restarts in both cases.
    m_Channel->m_SampleCount = 0;
    return ZQAPI_OK;
}

// ---- MxDataBufVideo ----

namespace {

// The pitch of lines packed one after the other: their bytes when every line ends on a whole
// byte, else -1 (the lines are walked symbol by symbol).
std::int32_t PackedLineStride(const MxPlaneInfo& g) noexcept
{
    const std::int64_t bytes = g.GetLineNumBytes(1);
    std::int32_t remainder = 0;
    // The check is a round trip: the rounded-up byte count is turned back into symbols, and it
    // must give exactly the line's symbols with nothing left over.
    const bool whole = g.ByteOffsetToSymbol(bytes, remainder) == g.m_NumSymbols && remainder == 0;
    return whole ? std::int32_t(bytes) : -1;
}

}  // namespace

MxDataBufVideo::MxDataBufVideo(std::int32_t fieldSelector, MxVideoBufDesc* desc, std::int32_t reserved)
    : MxDataBuf(MX_DATABUF_VIDEO), m_Desc(desc), m_Reserved(reserved), m_FieldSelector(fieldSelector)
{
    // As with the audio channel, a descriptor given by the caller is used but not owned.
    if (m_Desc == nullptr) {
        m_OwnedDesc = new MxVideoBufDesc();
        m_Desc = m_OwnedDesc;
    }
}

MxDataBufVideo::~MxDataBufVideo()
{
    // Gives back the reference to the first field that LinkFields took.
    DropPartner();
    delete m_OwnedDesc;
}

void MxDataBufVideo::DropPartner() noexcept
{
    // The member is cleared before Release, so nothing that runs during the release can find the
    // old link. Without a partner the call does nothing and may be repeated.
    if (m_Partner != nullptr) {
        MxDataBufVideo* partner = m_Partner;
        m_Partner = nullptr;
        partner->Release();
    }
}

ZQAPI_RESULT MxDataBufVideo::Init(const MxVideoBufSettings& settings, const ZqMxVideoProps& props)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    const ZqMxVideoProps scaled = props.GetScaled(settings.m_Scaling);
    // Field selector 2 uses the second field's geometry. A picture that has just one field entry
    // is therefore refused for it.
    const std::size_t entry = m_FieldSelector == 2 ? 1 : 0;
    if (!props.IsValid() || !scaled.IsValid() || entry >= scaled.m_VideoFields.size())
        return ZQAPI_E_NOT_INITIALIZED;
    const std::vector<MxPlaneInfo> geometry = GetMxPlaneInfos(scaled.m_VideoFields[entry].m_Planes);
    const std::int32_t numPlanes = MxBufLayout::GetNumPlanes(settings.m_PxFmt);
    // The plane count of the settings' pixel format must match that of the picture, because both
    // are walked with one index below.
    if (numPlanes < 1 || numPlanes > 3 || std::size_t(numPlanes) != geometry.size())
        return ZQAPI_E_NOT_INITIALIZED;

    MxVideoBufDesc& d = *m_Desc;
    d.m_PxFmt = settings.m_PxFmt;
    d.m_Scaling = settings.m_Scaling;
    d.m_Width = scaled.width;
    const std::int32_t fieldLines = m_FieldSelector == 2 ? settings.m_NumLines2 : settings.m_NumLines1;
    // Scaling 2 halves the lines and 3 quarters them, so 1080 lines become 540 or 270.
    d.m_NumLines = settings.m_Scaling == 2 ? fieldLines / 2 : settings.m_Scaling == 3 ? fieldLines / 4 : fieldLines;
    // A line alignment above 32 also becomes the alignment of the block, since aligned strides
    // help only if the first line is aligned as well. The minimum alignment can raise it further.
    if (settings.m_LineAlignment > 32)
        m_Alignment = settings.m_LineAlignment;
    m_Alignment = std::max(m_Alignment, settings.m_MinAlignment);
    d.m_NumPlanes = numPlanes;
    for (std::int32_t i = 0; i < numPlanes; ++i) {
        const MxPlaneInfo& g = geometry[std::size_t(i)];
        MxVideoBufPlane& p = d.m_Planes[i];
        p.m_StartLine = m_FieldSelector == 2 ? settings.m_StartLine2 : settings.m_StartLine1;
        p.m_PlaneKind = g.m_PlaneKind;
        p.m_BitsPerSymbol = g.m_BitsPerSymbol;
        p.m_NumSymbols = g.m_NumSymbols;
        const std::int32_t num = std::max(g.m_VerRatioNum, 1);
        // Planes with fewer lines than the picture round up, so an odd last line still has
        // storage: with a ratio of 2 to 1, 135 picture lines need (135 + 1) / 2 = 68 plane lines.
        p.m_NumLines = (d.m_NumLines * g.m_VerRatioDen + num - 1) / num;
        // An alignment of -1 asks for lines without padding. The stride may then be -1 itself,
        // which AttachMemory and GetPlaneSize take as a continuous run of symbols.
        if (settings.m_LineAlignment == -1) {
            p.m_Stride = PackedLineStride(g);
        } else {
            p.m_Stride = std::int32_t(g.GetLineNumBytes(settings.m_LineAlignment));
        }
        p.m_Data = nullptr;
        p.m_Size = 0;
    }
    // The class follows the unscaled picture, so a scaled-down 2160-line picture is still 3.
    m_ResClass = props.numLines == 2160 ? 3 : props.numLines > 576 ? 2 : 1;
    // Strides, line counts and the alignment must be final here, as the size is computed from
    // them.
    m_RequiredSize = std::int32_t(ComputeRequiredSize());
    m_BufState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufVideo::InitFromTrPars(const ZqFrameBufTrParsVideo& tr, const MxVidStdPropsSdi& standard)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    const MxFramePropsSdi& frame = standard.m_FrameProps;
    // The record must describe the same field this buffer was made for, because the selector is
    // fixed at construction.
    if (!standard.IsValid() || !frame.IsValid() || tr.m_TrType != ZQAPI_FBTR_VIDEO || tr.Field() != m_FieldSelector
        || tr.m_NumLines < 0)
        return ZQAPI_E_NOT_INITIALIZED;
    // The sample width of the data format. Every format other than 8 and 10 bits would take the
    // 16-bit member; 10-bit words in the other bit order (256) are refused instead: no pixel
    // format reads them, and as 16-bit words they would be converted into a wrong picture.
    std::int32_t member = 0;
    switch (tr.m_DataFormat) {
    case 32: member = 0; break;
    case 64: member = 1; break;
    case 256: return ZQAPI_E_NOT_INITIALIZED;
    default: member = 2; break;
    }
    std::int32_t pxFmt = MX_PXFMT_NONE;
    // Adding the member relies on the 8-, 10- and 16-bit variants following one another in the
    // pixel format values.
    if (tr.VideoFormat() == ZQAPI_FBTR_VIDFMT_UYVY)
        pxFmt = MX_PXFMT_UYVY8 + member;
    else if (tr.VideoFormat() == ZQAPI_FBTR_VIDFMT_YUYV)
        pxFmt = MX_PXFMT_YUYV8 + member;
    else
        pxFmt = member == 0 ? MX_PXFMT_Y8 : MX_PXFMT_Y16;

    // A link's picture: the standard's timing code (a 2160-line picture's 1080-line link).
    const ZqMxVideoProps props(frame.m_VidStd, pxFmt);
    const std::size_t entry = m_FieldSelector == 2 ? 1 : 0;
    if (!props.IsValid() || entry >= props.m_VideoFields.size())
        return ZQAPI_E_NOT_INITIALIZED;
    const std::vector<MxPlaneInfo> geometry = GetMxPlaneInfos(props.m_VideoFields[entry].m_Planes);
    const std::int32_t numPlanes = MxBufLayout::GetNumPlanes(pxFmt);
    if (numPlanes < 1 || numPlanes > 3 || std::size_t(numPlanes) != geometry.size())
        return ZQAPI_E_NOT_INITIALIZED;

    // The divisor applies to width, symbols and lines alike: scaling 3 turns 1920 pixels and 1080
    // lines into 480 and 270.
    const std::int32_t d = tr.Scaling() == 2 ? 2 : tr.Scaling() == 3 ? 4 : 1;
    MxVideoBufDesc& desc = *m_Desc;
    desc.m_PxFmt = pxFmt;
    desc.m_Scaling = tr.Scaling();
    desc.m_Width = props.width / d;
    desc.m_NumLines = tr.m_NumLines / d;
    desc.m_NumPlanes = numPlanes;
    // Converts the frame's line number to a 1-based line within the field's picture: a transfer
    // starting at the field's first video line gets 1.
    const std::int32_t firstLine = tr.m_StartLine - frame.GetFirstVideoLine(m_FieldSelector) + 1;
    for (std::int32_t i = 0; i < numPlanes; ++i) {
        const MxPlaneInfo& g = geometry[std::size_t(i)];
        MxVideoBufPlane& p = desc.m_Planes[i];
        p.m_StartLine = firstLine;
        p.m_NumLines = desc.m_NumLines;
        p.m_PlaneKind = g.m_PlaneKind;
        p.m_BitsPerSymbol = g.m_BitsPerSymbol;
        p.m_NumSymbols = g.m_NumSymbols / d;
        p.m_Stride = tr.Stride();
        if (p.m_Stride <= 0) {
            // The parameters' stride is taken as it stands when it is a pitch; one of 0 or below
            // would lay every line over the first, so the lines get their natural pitch: packed,
            // walked by their bytes when they end on whole bytes (a 10-bit line's symbols are no
            // whole groups of bytes), else symbol by symbol.
            MxPlaneInfo line = g;
            line.m_NumSymbols = p.m_NumSymbols;
            p.m_Stride = PackedLineStride(line);
        }
        p.m_Data = nullptr;
        p.m_Size = 0;
    }
    m_ResClass = standard.Is4k() ? 3 : frame.IsSd() ? 1 : 2;
    // The transfer size alone would be the need when it is above 0; a smaller one would leave
    // lines laid out beyond the memory, which the converters write: never less than the lines
    // need.
    m_RequiredSize = std::int32_t(std::max<std::int64_t>(tr.m_BufSize, ComputeRequiredSize()));
    m_BufState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufVideo::DescribeMemory(ZqFrameBufTrPars& tr, bool) const
{
    if (tr.m_TrType != ZQAPI_FBTR_VIDEO)
        return ZQAPI_E_INVALID_TYPE;
    // The pointer and size are reported only once memory has been allocated, so state 1 is refused
    // even though a layout exists.
    if (m_BufState != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    tr.m_pBuf = m_Desc->m_Planes[0].m_Data;
    tr.m_BufSize = m_Desc->m_Planes[0].m_Size;
    return ZQAPI_OK;
}

// Here the caller has filled in pixel format, width and line count in the descriptor, and the
// planes are derived from them. Strides are aligned to 16 bytes.
ZQAPI_RESULT MxDataBufVideo::InitFromDescriptor()
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    MxVideoBufDesc& d = *m_Desc;
    const std::int32_t numPlanes = MxBufLayout::GetNumPlanes(d.m_PxFmt);
    if (numPlanes < 1 || numPlanes > 3 || d.m_Width <= 0)
        return ZQAPI_E_NOT_INITIALIZED;
    d.m_NumPlanes = numPlanes;
    for (std::int32_t i = 0; i < numPlanes; ++i) {
        MxVideoBufPlane& p = d.m_Planes[i];
        p.m_NumLines = d.m_NumLines;
        p.m_Stride = std::int32_t(MxBufLayout::GetLineNumBytes(d.m_PxFmt, i, d.m_Width, 16));
        p.m_Data = nullptr;
        p.m_Size = 0;
    }
    m_RequiredSize = std::int32_t(ComputeRequiredSize());
    m_BufState = 1;
    return ZQAPI_OK;
}

std::int64_t MxDataBufVideo::GetPlaneSize(int plane) const noexcept
{
    const MxVideoBufDesc& d = *m_Desc;
    if (plane < 0 || plane >= std::min(d.m_NumPlanes, 3))
        return 0;
    const MxVideoBufPlane& p = d.m_Planes[plane];
    // With a stride, the plane is stride times lines, aligned at the end: 3 lines of 100 bytes at
    // 64 take 320. Without one, all lines are measured as a single long line, so padding can occur
    // only once, at the end.
    if (p.m_Stride > 0)
        return MxBufLayout::AlignUp(std::int64_t(p.m_Stride) * p.m_NumLines, m_Alignment);
    return MxBufLayout::GetLineNumBytes(d.m_PxFmt, plane, std::int64_t(d.m_Width) * p.m_NumLines, m_Alignment);
}

std::int64_t MxDataBufVideo::ComputeRequiredSize() const noexcept
{
    std::int64_t total = 0;
    for (int i = 0; i < std::min(m_Desc->m_NumPlanes, 3); ++i)
        total += GetPlaneSize(i);
    return total;
}

ZQAPI_RESULT MxDataBufVideo::AttachMemory(std::uint8_t* p, std::int64_t n)
{
    if (m_BufState != 1)
        return ZQAPI_E_NOT_INITIALIZED;
    MxVideoBufDesc& d = *m_Desc;
    const int numPlanes = std::min(d.m_NumPlanes, 3);
    // Detaching also drops the line lists, and the pointers to them in the descriptor go in the
    // same step so that they do not dangle.
    if (p == nullptr || n == 0) {
        for (MxVideoBufPlane& plane : d.m_Planes) {
            plane.m_Data = nullptr;
            plane.m_Size = 0;
        }
        m_LineLists.clear();
        d.m_Lines.clear();
        return ZQAPI_OK;
    }
    // True only for the second field of an interleaved pair, since LinkFields sets the partner on
    // that one alone.
    const bool shared = m_Interleave && m_Partner != nullptr;
    std::uint8_t* start = p;
    for (int i = 0; i < numPlanes; ++i) {
        MxVideoBufPlane& plane = d.m_Planes[i];
        // Strides are doubled at this point, so half a stride is one picture line. With lines of
        // 1000 bytes the first field's lines start at 0, 2000, 4000 and the second's at 1000,
        // 3000, 5000.
        plane.m_Data = start + (shared ? plane.m_Stride / 2 : 0);
        plane.m_Size = std::int32_t(GetPlaneSize(i));
        if (shared) {
            const MxVideoBufPlane& other = m_Partner->m_Desc->m_Planes[i];
            // The next plane starts where the partner's plane ends, not behind this field's own
            // shifted one, so that both fields use the same plane borders.
            start = other.m_Data + other.m_Size;
        } else {
            start = start + plane.m_Size;
        }
    }
    const std::int32_t lines = std::max(d.m_NumLines, 0);
    // The outer list gets its final length before pointers to its elements are stored in
    // d.m_Lines; a later resize would invalidate them.
    m_LineLists.assign(std::size_t(lines), MxLineSegments(std::size_t(numPlanes)));
    const std::vector<MxPlaneInfo> geometry = GetMxPlaneInfos(d.m_PxFmt, d.m_Width, lines);
    for (int i = 0; i < numPlanes && std::size_t(i) < geometry.size(); ++i) {
        const MxPlaneInfo& g = geometry[std::size_t(i)];
        const MxVideoBufPlane& plane = d.m_Planes[i];
        if (plane.m_Stride < 1) {
            // A packed run: a line starts where the last one's symbols end, inside a group.
            const std::int32_t group = std::max(g.m_BitsPerSymbol > 0 ? g.m_PackDataBits / g.m_BitsPerSymbol : 1, 1);
            const std::int32_t rest = g.m_NumSymbols % group;
            const std::int64_t groupBytes = g.m_PackContainerBits / 8;
            const std::int64_t lineBytes = std::int64_t(g.m_NumSymbols / group) * groupBytes;
            std::uint8_t* q = plane.m_Data;
            std::int32_t t = 0;
            for (std::int32_t j = 0; j < lines; ++j) {
                m_LineLists[std::size_t(j)][std::size_t(i)] = {q, g.m_NumSymbols, t, g.m_PlaneKind};
                q += lineBytes;
                if (t + rest >= group)
                    q += groupBytes;
                t = (t + rest) % group;
            }
        } else {
            const std::int32_t per = std::max(g.m_VerRatioNum, 1);
            for (std::int32_t j = 0; j < lines; ++j)
                m_LineLists[std::size_t(j)][std::size_t(i)] = {
                    plane.m_Data + std::int64_t(j / per) * plane.m_Stride, g.m_NumSymbols, 0, g.m_PlaneKind};
        }
    }
    // These pointers refer to m_LineLists and hold until the next attach or detach.
    d.m_Lines.clear();
    for (const MxLineSegments& list : m_LineLists)
        d.m_Lines.push_back(&list);
    return ZQAPI_OK;
}

// Gives two fields one memory block, either one behind the other or line by line. This buffer must
// be field 1 and b field 2, both initialised and without memory.
ZQAPI_RESULT MxDataBufVideo::LinkFields(MxFrameMemorySource& source, MxDataBufVideo& b, bool interleave)
{
    MxDataBufVideo& a = *this;
    if (a.m_BufState != 1 || b.m_BufState != 1)
        return ZQAPI_E_NOT_INITIALIZED;
    if (a.m_FieldSelector != 1 || b.m_FieldSelector != 2)
        return ZQAPI_E_INVALID_FIELD;
    if (b.m_Partner != nullptr)
        return ZQAPI_E_IN_USE;
    MxVideoBufDesc& da = *a.m_Desc;
    MxVideoBufDesc& db = *b.m_Desc;
    if (da.m_PxFmt != db.m_PxFmt || a.m_Alignment != b.m_Alignment || da.m_NumPlanes != db.m_NumPlanes
        || da.m_NumPlanes < 1 || da.m_NumPlanes > 3)
        return ZQAPI_E_INVALID_BUF;
    const int numPlanes = da.m_NumPlanes;
    // A stride of at least 2 rules out packed runs marked -1, which cannot be doubled or halved.
    // Equal strides are needed because the fields' lines alternate at one pitch.
    for (int i = 0; i < numPlanes; ++i)
        if (da.m_Planes[i].m_Stride != db.m_Planes[i].m_Stride || da.m_Planes[i].m_Stride < 2)
            return ZQAPI_E_INVALID_BUF;

    std::int32_t savedStrides[3] = {};
    // One array serves both fields, as their strides have just been found equal.
    for (int i = 0; i < numPlanes; ++i)
        savedStrides[i] = da.m_Planes[i].m_Stride;
    const std::int32_t savedRequiredA = a.m_RequiredSize;
    const std::int32_t savedRequiredB = b.m_RequiredSize;
    auto restore = [&] {
        for (int i = 0; i < numPlanes; ++i) {
            da.m_Planes[i].m_Stride = savedStrides[i];
            db.m_Planes[i].m_Stride = savedStrides[i];
        }
        a.m_RequiredSize = savedRequiredA;
        b.m_RequiredSize = savedRequiredB;
    };

    // Stacked fields need the sum of both sizes, with b beginning directly after a's part.
    std::int64_t total = std::int64_t(a.m_RequiredSize) + b.m_RequiredSize;
    if (interleave) {
        std::int64_t halfStrides = 0;
        for (int i = 0; i < numPlanes; ++i) {
            da.m_Planes[i].m_Stride *= 2;
            db.m_Planes[i].m_Stride *= 2;
            halfStrides += db.m_Planes[i].m_Stride;
        }
        a.m_RequiredSize *= 2;
        b.m_RequiredSize *= 2;
        // The added half strides make room for b's start one line further down. For one plane of
        // 10 lines of 1000 bytes per field, the doubled size is 20000 and the total 21000, which
        // is where b's plane ends when it starts at 1000.
        total = std::max(a.m_RequiredSize, b.m_RequiredSize) + halfStrides / 2;
    }
    const ZQAPI_RESULT r = a.AllocateSize(source, total, a.m_Alignment);
    if (r != ZQAPI_OK) {
        // A failed allocation would leave both fields with doubled strides and sizes for memory
        // they never got, and a later attach would lay their lines out over twice the memory:
        // both get their layout back.
        restore();
        if (a.m_BufState == 1)
            a.AttachMemory(nullptr, 0);
        return r;
    }
    // Interleaved, b gets the same start address as a; its AttachMemory adds the shift of one
    // line.
    const std::int64_t offset = interleave ? 0 : a.m_RequiredSize;
    std::uint8_t* start = da.m_Planes[0].m_Data + offset;
    const std::int64_t size = total - offset;
    // The flag and the partner must be set before b.AttachMemory, which reads both to decide where
    // its planes go. The reference keeps a alive while b points to it, and DropPartner returns it.
    a.m_Interleave = interleave;
    b.m_Interleave = interleave;
    b.m_Partner = &a;
    a.AddRef();
    const ZQAPI_RESULT rb = b.AttachMemory(start, size);
    if (rb != ZQAPI_OK)
        return rb;
    // The memory came through a's allocation, so b's state has to be raised here.
    if (start != nullptr && size > 0)
        b.m_BufState = 2;
    return ZQAPI_OK;
}

void MxDataBufVideo::GetFrameDesc(MxVideoBufDesc& out, const MxDataBufVideo& b) const
{
    // Both fields need memory and b must be linked to this one; otherwise the output is an empty
    // descriptor, with nothing left from an earlier call.
    if (m_BufState != 2 || b.m_BufState != 2 || b.m_Partner != this) {
        out = MxVideoBufDesc{};
        return;
    }
    out = *m_Desc;
    for (int i = 0; i < std::min(out.m_NumPlanes, 3); ++i) {
        // In an interleaved pair a field's stride spans two picture lines, so half of it is the
        // pitch of the full frame.
        out.m_Planes[i].m_Stride /= 2;
        out.m_Planes[i].m_NumLines += b.m_Desc->m_Planes[i].m_NumLines;
    }
    out.m_NumLines = m_Desc->m_NumLines + b.m_Desc->m_NumLines;
    out.m_Lines.clear();
    const std::size_t na = m_LineLists.size();
    const std::size_t nb = b.m_LineLists.size();
    // Lines alternate, beginning with this field: with 3 and 2 lines the order is a0, b0, a1, b1,
    // a2. The pointers refer to the lists of both buffers and hold only while these keep their
    // layout.
    for (std::size_t j = 0; j < std::max(na, nb); ++j) {
        if (j < na)
            out.m_Lines.push_back(&m_LineLists[j]);
        if (j < nb)
            out.m_Lines.push_back(&b.m_LineLists[j]);
    }
}

ZQAPI_RESULT MxDataBufVideo::GetLineSegments(std::int32_t line, MxLineSegments& out) const
{
    if (m_BufState != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    // The line is a 0-based index into this field, not a picture line number.
    if (line < 0 || std::size_t(line) >= m_LineLists.size())
        return ZQAPI_E_NOT_FOUND;
    out = m_LineLists[std::size_t(line)];
    return ZQAPI_OK;
}

// Compares the lines of the first plane only, and only for the same field. Equal ranges count as
// inside: 10 lines from 21 lie in 20 lines from 21, while 10 lines from 35 reach past the end.
bool MxDataBufVideo::IsInside(const MxDataBufVideo& other) const noexcept
{
    if (m_FieldSelector != other.m_FieldSelector)
        return false;
    const MxVideoBufPlane& p = m_Desc->m_Planes[0];
    const MxVideoBufPlane& o = other.m_Desc->m_Planes[0];
    return p.m_StartLine >= o.m_StartLine && p.m_StartLine + p.m_NumLines <= o.m_StartLine + o.m_NumLines;
}

// ---- Raw SDI buffers and the transfer initialisers ----

std::int32_t MxBufLayout::GetRawWordBits(std::int32_t rawFormat) noexcept
{
    // InitFromTrPars does the reverse: format 5 gives 64 bits here and, with the second order set,
    // becomes 5 again. Format 8 gives 128 bits and comes back as 2.
    switch (rawFormat) {
    case 1:
    case 5:
        return 64;
    case 2:
    case 6:
    case 8:
        return 128;
    case 3:
        return 256;
    default:
        return 32;
    }
}

MxDataBufRawSdi::MxDataBufRawSdi(MxRawSdiBufDesc* desc, std::int32_t reserved)
    : MxDataBuf(MX_DATABUF_RAWSDI), m_Desc(desc), m_Reserved(reserved)
{
    if (m_Desc == nullptr)
        m_Desc = m_OwnedDesc = new MxRawSdiBufDesc;
}

MxDataBufRawSdi::~MxDataBufRawSdi() { delete m_OwnedDesc; }

ZQAPI_RESULT MxDataBufRawSdi::Init(const MxRawSdiSettings& settings, const MxFramePropsSdi& props,
                                   std::int32_t multiplier)
{
    if (!props.IsValid())
        return ZQAPI_E_NOT_INITIALIZED;
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    MxRawSdiTrSettings tr;
    tr.m_StartLine = settings.m_StartLine;
    tr.m_NumLines = settings.m_NumLines;
    // -1 means lines without a pitch; GetSize then measures the whole buffer as one run.
    tr.m_LineBytes = -1;
    if (settings.m_LineAlignment > 0)
        tr.m_LineBytes = std::int32_t(MxBufLayout::GetLineNumBytes(
            settings.m_Format, 0, std::int64_t(multiplier) * props.GetNumSymsPerLine() / 2, settings.m_LineAlignment));
    // Has to be raised before InitFromTrPars, which computes the size with it.
    if (settings.m_LineAlignment > 32)
        m_Alignment = settings.m_LineAlignment;
    tr.m_WordBits = MxBufLayout::GetRawWordBits(settings.m_Format);
    tr.m_SecondOrder = settings.m_Format >= 4 && settings.m_Format <= 6;
    return InitFromTrPars(tr, props, multiplier);
}

ZQAPI_RESULT MxDataBufRawSdi::InitFromTrPars(const MxRawSdiTrSettings& settings, const MxFramePropsSdi& props,
                                             std::int32_t multiplier)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return ZQAPI_E_NOT_INITIALIZED;
    const std::int32_t bits = settings.m_WordBits;
    if (settings.m_SecondOrder)
        m_Desc->m_Format = bits == 32 ? 4 : bits == 64 ? 5 : 6;
    else
        m_Desc->m_Format = bits == 32 ? 0 : bits == 64 ? 1 : bits == 128 ? 2 : 3;
    m_Desc->m_StartLine = settings.m_StartLine;
    m_Desc->m_NumLines = m_Desc->m_NumLines2 = settings.m_NumLines;
    m_Desc->m_LineBytes = settings.m_LineBytes;
    // Two symbols make one sample, so a line of 5280 symbols has 2640 samples per unit of the
    // multiplier. The product is formed in 64 bits before being narrowed.
    m_Desc->m_SamplesPerLine = std::int32_t(std::int64_t(multiplier) * props.GetNumSymsPerLine() / 2);
    m_Desc->m_Data = nullptr;
    m_Desc->m_Size = 0;
    // A transfer size in the settings takes precedence over the computed one, which needs the
    // descriptor fields set above.
    m_RequiredSize = std::int32_t(settings.m_TransferSize > 0 ? settings.m_TransferSize : GetSize());
    m_BufState = 1;
    return ZQAPI_OK;
}

std::int64_t MxDataBufRawSdi::GetSize() const noexcept
{
    if (m_Desc->m_LineBytes > 0)
        return MxBufLayout::AlignUp(std::int64_t(m_Desc->m_LineBytes) * m_Desc->m_NumLines, m_Alignment);
    return MxBufLayout::GetLineNumBytes(m_Desc->m_Format, 0, std::int64_t(m_Desc->m_SamplesPerLine) * m_Desc->m_NumLines,
                                      m_Alignment);
}

ZQAPI_RESULT MxDataBufRawSdi::DescribeMemory(ZqFrameBufTrPars& tr, bool) const
{
    if (tr.m_TrType != ZQAPI_FBTR_RAW)
        return ZQAPI_E_INVALID_TYPE;
    if (m_BufState != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    tr.m_pBuf = m_Desc->m_Data;
    tr.m_BufSize = m_Desc->m_Size;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufRawSdi::AttachMemory(std::uint8_t* p, std::int64_t n)
{
    if (m_BufState != 1)
        return ZQAPI_E_NOT_INITIALIZED;
    if (p != nullptr && n != 0) {
        m_Desc->m_Data = p;
        // The size recorded is that of the layout, which may be less than the block handed in.
        m_Desc->m_Size = std::int32_t(GetSize());
    } else {
        m_Desc->m_Data = nullptr;
        m_Desc->m_Size = 0;
    }
    return ZQAPI_OK;
}

bool MxDataBufRawSdi::IsInside(const MxDataBufRawSdi& other) const noexcept
{
    return m_Desc->m_StartLine >= other.m_Desc->m_StartLine &&
           m_Desc->m_StartLine + m_Desc->m_NumLines <= other.m_Desc->m_StartLine + other.m_Desc->m_NumLines;
}

ZQAPI_RESULT MxDataBufAnc::InitFromTrPars(const ZqFrameBufTrParsAnc2& tr, const MxFramePropsSdi& props,
                                          std::int32_t linkIndex)
{
    if (m_BufState != 0)
        return ZQAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return ZQAPI_E_NOT_INITIALIZED;
    m_AncKind = tr.Space();
    m_Compact = tr.TimingRef();
    m_StartLine = tr.m_StartLine;
    m_NumLines = tr.m_NumLines;
    m_PxFmt = tr.m_DataFormat == 64 ? 1 : tr.Split() ? 12 : 2;
    // HANC lines are measured by the blanking symbols, others by the video symbols, to which the
    // SAV symbols are added when m_Compact is set.
    m_SymsPerLine = m_AncKind == 2 ? props.GetNumHancSyms(true)
                                   : props.GetNumVideoSyms() + (m_Compact ? props.m_NumSavSyms : 0);
    m_NumPlanes = MxBufLayout::GetNumPlanes(m_PxFmt);
    // Clears the line bytes too, so that GetPlaneSize works from the symbols per line set above.
    for (MxAncBufPlane& plane : m_Planes)
        plane = MxAncBufPlane();
    m_LinkIndex = linkIndex;
    // The second size counts only if the first is above 0, and a negative one is taken as 0: 4096
    // and 2048 ask for 6144 bytes, while 0 and 2048 fall back to the computed size.
    const std::int64_t given = tr.m_BufSize > 0 ? std::int64_t(tr.m_BufSize) + std::max(tr.m_BufSize2, 0) : 0;
    m_RequiredSize = std::int32_t(given > 0 ? given : ComputeRequiredSize());
    m_BufState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxDataBufAnc::DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const
{
    // The record must be the kind its type names: the second stream's fields are its own.
    auto* record = tr.m_TrType == ZQAPI_FBTR_ANC2 ? dynamic_cast<ZqFrameBufTrParsAnc2*>(&tr) : nullptr;
    if (record == nullptr)
        return ZQAPI_E_INVALID_TYPE;
    if (m_BufState != 2)
        return ZQAPI_E_NOT_INITIALIZED;
    ZqFrameBufTrParsAnc2& anc = *record;
    anc.m_Int[1] = m_Compact;
    anc.m_pBuf = m_Planes[0].m_Data;
    const bool two = m_NumPlanes == 2;
    anc.m_Int[2] = two ? 1 : 0;
    // With one stream the second pointer is cleared, so no stale address from an earlier use of
    // the record survives.
    anc.m_pBuf2 = two ? m_Planes[1].m_Data : nullptr;
    if (validOnly) {
        const std::int64_t words = m_Planes[0].m_ValidWords;
        // Packed 10-bit words are rounded up to whole bytes: 100 words take 125 bytes, reported as
        // 128 after alignment. As 16-bit words they take 200, reported as 224. Only the first
        // stream is counted in this mode.
        const std::int64_t bytes = anc.m_DataFormat == 64 ? (words * 10 + 7) / 8 : words * 2;
        anc.m_BufSize = std::int32_t(MxBufLayout::AlignUp(bytes, 32));
        anc.m_BufSize2 = 0;
    } else {
        anc.m_BufSize = std::int32_t(GetPlaneSize(0));
        anc.m_BufSize2 = two ? std::int32_t(GetPlaneSize(1)) : 0;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
