#pragma once
// The buffers a matrix frame moves its pieces in: reference counted, typed, initialised with a
// size and then given memory. Four kinds: raw SDI lines, video planes (one field of two may share
// the memory of the other), one audio channel's samples and an ancillary space in one or two
// streams. The video buffer keeps, per line, where each plane's symbols begin so the converters
// can walk packed lines that do not start on a byte.
//
// Buffers take no locks: the reference count is atomic and the threads that share a buffer order
// their other accesses themselves.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqFrameBufTrPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxTimecode.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"

namespace Zqapi {

class MxRefCountObject {
public:
    MxRefCountObject() = default;
    MxRefCountObject(const MxRefCountObject&) = delete;
    MxRefCountObject& operator=(const MxRefCountObject&) = delete;
    virtual ~MxRefCountObject() = default;

    // The new count.
    std::int32_t AddRef() noexcept { return m_RefCount.fetch_add(1) + 1; }
    // The new count; the holder that brings it to 0 deletes the object.
    std::int32_t Release() noexcept
    {
        const std::int32_t left = m_RefCount.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    std::int32_t GetRefCount() const noexcept { return m_RefCount.load(); }

private:
    std::atomic<std::int32_t> m_RefCount{1};
};

// The frame's memory: a block of at least `bytes` at a multiple of `alignment`, valid while the
// buffers given it live; null when there is none.
class MxFrameMemorySource {
public:
    virtual ~MxFrameMemorySource() = default;
    virtual void* Allocate(std::int64_t bytes, std::int32_t alignment) = 0;
};

namespace MxBufLayout {
// `n` rounded up to a multiple of `alignment` (below 1: 1).
std::int64_t AlignUp(std::int64_t n, std::int32_t alignment) noexcept;
// Planes of a pixel format; 0 for an unknown code.
std::int32_t GetNumPlanes(std::int32_t pixelFormat) noexcept;
// Bytes of `samples` pixels in plane `plane` of a format, as one run padded to `alignment`;
// 0 for an unknown format or plane.
std::int64_t GetLineNumBytes(std::int32_t pixelFormat, std::int32_t plane, std::int64_t samples,
                             std::int32_t alignment) noexcept;
// Bits of a raw data format's words: 64 for 1 and 5, 128 for 2, 6 and 8, 256 for 3, else 32.
std::int32_t GetRawWordBits(std::int32_t rawFormat) noexcept;
}  // namespace MxBufLayout

struct MxDataBufUse {
    std::int32_t m_Value = 0;
    std::int32_t m_SubIndex = -1;
    std::int32_t m_Kind = 0;  // 1 the whole buffer, 2 a part
};

constexpr std::int32_t MX_DATABUF_RAWSDI = 1;
constexpr std::int32_t MX_DATABUF_VIDEO = 2;
constexpr std::int32_t MX_DATABUF_AUDIO = 3;
constexpr std::int32_t MX_DATABUF_ANC = 4;

class MxDataBuf : public MxRefCountObject {
public:
    explicit MxDataBuf(std::int32_t type) noexcept : m_BufType(type) {}

    // Tells a transfer of the buffer's own kind where its memory is and how many bytes it holds
    // (an ancillary area only its valid words with `validOnly`): ZQAPI_E_INVALID_TYPE for a
    // transfer of another kind, ZQAPI_E_NOT_INITIALIZED before the memory is attached.
    virtual ZQAPI_RESULT DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const = 0;
    // Gives the buffer its memory: `p`, `n` bytes; null or 0 detaches it.
    virtual ZQAPI_RESULT AttachMemory(std::uint8_t* p, std::int64_t n) = 0;

    // `bytes` rounded up to the alignment, taken from the source and attached; state 2 when
    // above 0.
    ZQAPI_RESULT AllocateSize(MxFrameMemorySource& source, std::int64_t bytes, std::int32_t alignment);
    ZQAPI_RESULT Allocate(MxFrameMemorySource& source);
    // As Allocate, after giving up a field partner (video buffers) and its reference.
    ZQAPI_RESULT AllocateReset(MxFrameMemorySource& source);
    void SetAttached() noexcept { m_BufState = 2; }
    // Records a use of the buffer (kind 1 whole, 2 a part with its sub-index); false when it
    // conflicts with the recorded ones.
    bool AddUse(std::int32_t kind, std::int32_t value, std::int32_t subIndex);

    std::int32_t m_BufType;
    std::int32_t m_BufState = 0;  // 0 new, 1 initialised, 2 memory attached
    std::int32_t m_RequiredSize = 0;
    std::int32_t m_Alignment = 32;
    std::vector<MxDataBufUse> m_Uses;

protected:
    virtual void DropPartner() noexcept {}
};

struct MxAncBufPlane {
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_Size = 0;
    std::int32_t m_ValidWords = 0;
    std::int32_t m_LineBytes = 0;  // 0 or less: the stream is one run
    std::int32_t m_Spare = 0;
};

// One line of an ancillary buffer as the converters see it.
struct MxAncLineEntry {
    const std::uint8_t* m_Data = nullptr;
    std::int32_t m_PxFmt = -1;
    std::int32_t m_Line = 0;
    std::int32_t m_LineBytes = 0;
    std::int32_t m_WordsPerLine = 0;
    std::uint8_t m_Spare[8] = {};
};

class MxDataBufAnc : public MxDataBuf {
public:
    MxDataBufAnc() noexcept : MxDataBuf(MX_DATABUF_ANC) {}

    ZQAPI_RESULT InitFromPiece(const ZqMxFramePieceProps& piece, std::int32_t linkIndex);
    ZQAPI_RESULT InitHanc(const ZqMxHancProps& piece, std::int32_t linkIndex);
    ZQAPI_RESULT InitVanc(const ZqMxVancProps& piece, std::int32_t linkIndex);
    // The same area as an initialised source in another format, each stream one run.
    ZQAPI_RESULT InitLike(const MxDataBufAnc& source, std::int32_t pixelFormat, bool compact);

    std::int64_t GetPlaneSize(int stream) const noexcept;
    std::int64_t ComputeRequiredSize() const noexcept;
    std::int32_t GetValidSize() const noexcept;
    void SetValidSize(std::int32_t words) noexcept;
    bool IsSameArea(const MxDataBuf& other) const noexcept;
    // ZQAPI_E_BUF_TOO_SMALL for memory below the streams' need.
    ZQAPI_RESULT AttachMemory(std::uint8_t* p, std::int64_t n) override;
    // The wanted lines of a one-stream 16-bit buffer that holds the lines of `pieces` in order;
    // empty when the buffer does not fit that shape.
    std::vector<MxAncLineEntry> GetLineMap(const std::vector<ZqMxVancProps>& pieces,
                                           const std::vector<std::int32_t>& wantedLines) const;
    // The area of an ancillary transfer: its space and timing-reference (compact) flag, lines,
    // and 10-bit packed, two-stream (split) or 16-bit words; the transfer's sizes, when given,
    // are what it needs.
    ZQAPI_RESULT InitFromTrPars(const ZqFrameBufTrParsAnc2& tr, const MxFramePropsSdi& props, std::int32_t linkIndex);
    // The streams and their sizes, or with `validOnly` the bytes of stream 0's valid words.
    ZQAPI_RESULT DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const override;

    MxAncBufPlane m_Planes[2];
    std::int32_t m_NumPlanes = 0;
    std::int32_t m_PxFmt = -1;
    std::int32_t m_AncKind = 0;  // 2 HANC, 4 VANC
    std::int32_t m_StartLine = 0;
    std::int32_t m_NumLines = 0;
    std::int32_t m_Compact = 0;  // timing references and packets only, ending in four 0x3FF words
    std::int32_t m_LinkIndex = -1;
    std::int32_t m_SymsPerLine = -1;
};

// The per-channel audio configuration: channel number, two flags and two values.
struct MxAudioBufSettings {
    std::int32_t m_Channel = 0;
    bool m_Flag1 = false;
    bool m_Flag2 = false;
    std::int32_t m_Value1 = 1;
    std::int32_t m_Value2 = 0;
};

class MxDataBufAudio : public MxDataBuf {
public:
    // A null channel makes the buffer create and own one.
    explicit MxDataBufAudio(ZqMxAudioChannel* channel = nullptr);
    ~MxDataBufAudio() override;

    // Needs 8 bytes per sample of the cadence's largest frame when the first flag is set or the
    // first value is 0, else no memory of its own.
    ZQAPI_RESULT Init(std::int32_t channelIndex, const MxAudioBufSettings& settings, const MxFramePropsSdi& frame);
    // No transfer moves a channel's samples: ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const override;
    ZQAPI_RESULT AttachMemory(std::uint8_t* p, std::int64_t n) override;

    ZqMxAudioChannel* m_Channel;
    std::int32_t m_Value2 = 0;
    std::int32_t m_Value1 = 1;
    bool m_Flag1 = false;
    bool m_Flag2 = false;
    ZqMxAudioChannel* m_OwnedChannel = nullptr;
};

// The lines of a raw SDI buffer and where they are.
struct MxRawSdiBufDesc {
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_Size = 0;
    std::int32_t m_LineBytes = -1;  // 0 or less: the lines are one run
    std::int32_t m_StartLine = 0;
    std::int32_t m_NumLines = 0;
    std::int32_t m_Format = 0;  // 0-3 words of 32, 64, 128 or more bits; 4-6 the second ordering
    std::int32_t m_SamplesPerLine = 0;
    std::int32_t m_NumLines2 = 0;
    std::int32_t m_Spare = 0;
};

// The raw settings of a row: format code, lines, line alignment (0 or less: one run).
struct MxRawSdiSettings {
    std::int32_t m_Format = 0;
    std::int32_t m_StartLine = 1;
    std::int32_t m_NumLines = 0;
    std::int32_t m_LineAlignment = -1;
};

// What a raw transfer says of its buffer: the bits of its words and their ordering, the lines,
// the bytes of a line (0 or less: one run) and the transfer's size (0 or less: to be computed).
struct MxRawSdiTrSettings {
    std::int32_t m_WordBits = 32;
    bool m_SecondOrder = false;
    std::int32_t m_StartLine = 1;
    std::int32_t m_NumLines = 0;
    std::int32_t m_LineBytes = -1;
    std::int64_t m_TransferSize = 0;
};

class MxDataBufRawSdi : public MxDataBuf {
public:
    // A null descriptor makes the buffer create and own one.
    MxDataBufRawSdi(MxRawSdiBufDesc* desc, std::int32_t reserved);
    ~MxDataBufRawSdi() override;

    // `multiplier` times the frame's symbols a line, as samples of two symbols.
    ZQAPI_RESULT Init(const MxRawSdiSettings& settings, const MxFramePropsSdi& props, std::int32_t multiplier);
    ZQAPI_RESULT InitFromTrPars(const MxRawSdiTrSettings& settings, const MxFramePropsSdi& props,
                                std::int32_t multiplier);
    std::int64_t GetSize() const noexcept;
    // The lines' memory to a raw transfer (`validOnly` does not apply).
    ZQAPI_RESULT DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const override;
    ZQAPI_RESULT AttachMemory(std::uint8_t* p, std::int64_t n) override;
    // This buffer's lines lie within the other's.
    bool IsInside(const MxDataBufRawSdi& other) const noexcept;

    MxRawSdiBufDesc* m_Desc;
    std::int32_t m_Reserved;
    MxRawSdiBufDesc* m_OwnedDesc = nullptr;
};

struct MxVideoBufPlane {
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_Size = -1;
    std::int32_t m_PlaneKind = -1;
    std::int32_t m_NumSymbols = 0;
    std::int32_t m_BitsPerSymbol = 0;
    std::int32_t m_Stride = -1;  // -1: lines do not start on whole bytes
    std::int32_t m_StartLine = 0;
    std::int32_t m_NumLines = 0;
    std::int32_t m_Spare = 0;
};

struct MxLineSegment {
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_NumSymbols = 0;
    std::int32_t m_SymbolOffset = 0;  // inside the first byte's packing group
    std::int32_t m_PlaneKind = 0;
};

using MxLineSegments = std::vector<MxLineSegment>;  // one per plane

struct MxVideoBufDesc {
    MxVideoBufPlane m_Planes[3];
    std::int32_t m_NumPlanes = 0;
    std::int32_t m_PxFmt = -1;
    std::int32_t m_Scaling = 1;  // 1 full, 2 half, 3 quarter
    std::int32_t m_Width = 0;
    std::int32_t m_NumLines = 0;
    std::vector<const MxLineSegments*> m_Lines;
};

// The video buffer settings of a row: the lines of each field, scaling, alignments and format.
struct MxVideoBufSettings {
    std::int32_t m_StartLine1 = 0;
    std::int32_t m_NumLines1 = 0;
    std::int32_t m_StartLine2 = 0;
    std::int32_t m_NumLines2 = 0;
    std::int32_t m_Scaling = 1;
    std::int32_t m_LineAlignment = -1;  // -1: lines packed one after the other
    std::int32_t m_MinAlignment = 0;
    std::int32_t m_PxFmt = -1;
};

class MxDataBufVideo : public MxDataBuf {
public:
    // Field 1 (or the frame) or 2; a null descriptor makes the buffer create and own one.
    MxDataBufVideo(std::int32_t fieldSelector, MxVideoBufDesc* desc, std::int32_t reserved);
    ~MxDataBufVideo() override;

    ZQAPI_RESULT Init(const MxVideoBufSettings& settings, const ZqMxVideoProps& props);
    // The lines a video transfer of `standard` moves, as it moves them: its colour layout and
    // sample width give the pixel format, its scaling the size, its stride the pitch; lines
    // count from the field's first active line. The buffer's field must be the transfer's.
    // It needs the transfer's size, or more when its lines need more.
    ZQAPI_RESULT InitFromTrPars(const ZqFrameBufTrParsVideo& tr, const MxVidStdPropsSdi& standard);
    ZQAPI_RESULT InitFromDescriptor();
    std::int64_t GetPlaneSize(int plane) const noexcept;
    std::int64_t ComputeRequiredSize() const noexcept;
    // Plane 0 and its size (the planes a transfer moves are one).
    ZQAPI_RESULT DescribeMemory(ZqFrameBufTrPars& tr, bool validOnly) const override;
    ZQAPI_RESULT AttachMemory(std::uint8_t* p, std::int64_t n) override;
    // Gives this field-1 buffer and `field2` one memory: one after the other, or line by line
    // with `interleave`. A failure leaves both buffers as they were.
    ZQAPI_RESULT LinkFields(MxFrameMemorySource& source, MxDataBufVideo& field2, bool interleave);
    // The linked frame as one descriptor; the default descriptor when the fields are not linked.
    void GetFrameDesc(MxVideoBufDesc& out, const MxDataBufVideo& field2) const;
    ZQAPI_RESULT GetLineSegments(std::int32_t line, MxLineSegments& out) const;
    bool IsInside(const MxDataBufVideo& other) const noexcept;

    MxVideoBufDesc* m_Desc;
    std::int32_t m_Reserved;
    std::int32_t m_ResClass = 0;
    std::uint16_t m_Spare = 0;
    std::vector<MxLineSegments> m_LineLists;
    std::int32_t m_FieldSelector;
    MxVideoBufDesc* m_OwnedDesc = nullptr;
    MxDataBufVideo* m_Partner = nullptr;
    bool m_Interleave = false;

protected:
    void DropPartner() noexcept override;
};

}  // namespace Zqapi
