#pragma once
// The frame of one row and frame period as an application's callback sees it: the raw SDI
// lines, the video of each field (and both fields seen as one picture), the audio channels and
// services and the auxiliary records, each section behind its enable flag; the descriptors the
// data buffers fill in, with the routines that paint a buffer in one colour; and the frame the
// engines handle behind it (IMxFrame), with its number, its standard and its reference-counted
// data, owned by a frame collection.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqTimeOfDay.h"
#include "Zqapi/sdi/MxDataBuf.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"

namespace Zqapi {

// Colours of the fill routines.
constexpr std::int32_t MX_COLOUR_BLACK = 0;
constexpr std::int32_t MX_COLOUR_RED = 1;
constexpr std::int32_t MX_COLOUR_GREEN = 2;
constexpr std::int32_t MX_COLOUR_BLUE = 3;
constexpr std::int32_t MX_COLOUR_WHITE = 4;

// 10-bit Y, Cb, Cr of a fill colour 0..4 (8-bit layouts take each value shifted right by 2).
struct MxYCbCr10 {
    std::uint16_t m_Y, m_Cb, m_Cr;
};
MxYCbCr10 MxFillColour(std::int32_t colour) noexcept;

// An extra memory segment of a 10-bit packed video buffer.
struct ZqMxMemSegment {
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_NumSymbols = 0;
};

// A video buffer: the planes with their geometry, format, scaling, width and lines, as the
// video data buffer fills them in.
struct ZqMxVideoBufDesc : MxVideoBufDesc {
    // Extra segments painted by the 10-bit packed fill.
    std::vector<ZqMxMemSegment*> m_Segments;

    // Paints every line of the buffer in a colour 0..4. ZQAPI_E_INVALID_BUF without a plane,
    // ZQAPI_E_INVALID_ARG for another colour (nothing written), ZQAPI_E_NOT_SUPPORTED for the
    // luma-only formats, ZQAPI_E_NOT_INITIALIZED for a format it does not paint.
    ZQAPI_RESULT Fill(std::int32_t colour);
};

// The raw SDI buffer of a frame (format 1 10-bit packed symbols, 2 16-bit words).
struct ZqMxRawBufDesc : MxRawSdiBufDesc {
    // Writes a complete black frame of the standard (blank lines with their timing references
    // and line numbers). ZQAPI_E_INVALID_BUF without memory, ZQAPI_E_NOT_IMPLEMENTED for a
    // colour other than black, ZQAPI_E_NOT_INITIALIZED for a format other than 1 and 2,
    // ZQAPI_E_BUF_TOO_SMALL when the buffer is smaller than the frame, the standard's error.
    ZQAPI_RESULT FillBlack(std::int32_t colour, const ZqVideoStandard& vs, std::int32_t linkStd);
};

// Writes SDI symbols into a buffer: 8-bit (the value shifted right by 2), 16-bit words or 10-bit
// values packed from a start bit, least significant bit first unless `msbFirst`. Positions wrap
// at `numSymbols`.
class ZqSdiSymbolWriter {
public:
    ZqSdiSymbolWriter(std::uint8_t* data, std::int64_t numSymbols, int width, bool msbFirst = false,
                      std::int32_t startBit = 0) noexcept
        : m_Data(data), m_NumSymbols(numSymbols), m_Width(width), m_MsbFirst(msbFirst), m_StartBit(startBit)
    {
    }
    void SetPosition(std::int64_t position) noexcept { m_Position = position; }
    std::int64_t GetPosition() const noexcept { return m_Position; }
    // Writes a 10-bit value at position + index (wrapping).
    void SetSymbol(std::int64_t index, std::uint32_t value) noexcept;
    // One complete blank line of the timing at the position: EAV (HD with line number and zero
    // CRC words), blanking, SAV, black active video; the position moves behind it.
    void WriteBlankLine(std::int32_t line, const MxFramePropsSdi& timing) noexcept;

private:
    std::uint8_t* m_Data;
    std::int64_t m_NumSymbols;
    int m_Width;
    bool m_MsbFirst;
    std::int32_t m_StartBit;
    std::int64_t m_Position = 0;
};

struct ZqMxAudioService {
    bool m_Valid = false;
    std::int32_t m_ChannelMode = 0;  // 0 unknown, 1 single channel, 2 channel pair, 3 stereo pair
    std::vector<std::int32_t> m_Channels;
    std::int32_t m_WordLength = -1;  // -1 data
    bool m_Data = false;
    std::int32_t m_SampleRate = 0;
    std::int32_t m_NumSamples = 0;
    std::int32_t m_CadencePhase = 0;
};

struct ZqMxVbiBitLine {
    std::array<std::uint8_t, 90> m_Bits{};  // bit i: luma sample i is 0x204 rather than 0x200
    bool m_Present = false;
    std::int32_t m_Line = -1;
};

struct ZqMxVbiSliced {
    bool m_Present = false;
    std::int32_t m_Values[5] = {-1, -1, -1, -1, -1};
    std::int64_t m_Data[2] = {0, 0};
    std::int32_t m_Extra = 0;
};

struct ZqMxWss {
    std::int32_t m_State = 0;  // 0 none, 1 valid or to be sent, 2 not supported
    std::int32_t m_Bits = 0;   // bit 0 the first transmitted bit
    std::int32_t m_NumBits = 0;
};

struct ZqMxLine21 {
    std::uint8_t m_Bytes[2] = {0, 0};
    bool m_Valid = false;
};

struct ZqMxAuxPacket {
    std::int32_t m_Kind = 0;
    std::int32_t m_Line = -1;
    std::int64_t m_Value = 0;
};

struct ZqMxProfileTimes {
    std::int64_t m_InputUs = 0;
    std::int64_t m_CallbackUs = 0;
    std::int64_t m_OutputUs = 0;
    bool m_Valid = false;
};

// Ticks of 54 MHz of a time of day: (s x 10^9 + ns) x 54 / 1000, truncated.
std::int64_t MxTimeOfDayTo54(const ZqTimeOfDay& t) noexcept;

class ZqMxFrame {
public:
    ZqMxFrame() = default;
    ZqMxFrame(const ZqMxFrame&) = delete;
    ZqMxFrame& operator=(const ZqMxFrame&) = delete;
    virtual ~ZqMxFrame() = default;

    // Adds a packet (DID, SDID, user words, line) to the link's table of contents, area 2 HANC or
    // 4 VANC, stream: SD -1, 3G level B 1, 2, 4 or 8, else 1 or 2; link -1 on a one-link
    // standard means link 0.
    virtual ZQAPI_RESULT AddAncPacket(const ZqMxAncPacket& packet, std::int32_t area, std::int32_t stream,
                                      std::int32_t link);
    // Marks the matching packets: mode 1 to be deleted, mode 2 deleted.
    virtual ZQAPI_RESULT MarkAncPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                        std::int32_t numLines, std::int32_t area, std::int32_t stream,
                                        std::int32_t mode, std::int32_t link) = 0;
    // Counts the matching packets (HANC before VANC) into *count and copies as many as `out`
    // holds (capacity in *count on entry); ZQAPI_E_BUF_TOO_SMALL when more matched.
    virtual ZQAPI_RESULT FindAncPackets(std::int32_t did, std::int32_t sdid, ZqMxAncPacket* out,
                                        std::int32_t* count, std::int32_t areaMask, std::int32_t streamMask,
                                        std::int32_t link, std::int32_t firstLine, std::int32_t numLines);
    virtual ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>& lines) = 0;
    virtual ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>& lines, std::vector<MxAncLineEntry>& out) = 0;
    virtual ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>& out) = 0;
    virtual std::uint32_t GetLevelBPhase() const = 0;

    const MxRowConfig* m_RowConfig = nullptr;
    std::int32_t m_Status = 0;
    std::int32_t m_VideoStandard = -1;
    std::int32_t m_LinkStandard = 0;
    ZqMxFrame* m_LinkedFrame = nullptr;
    std::uint8_t m_Flag1 = 0;
    bool m_RxTimeValid = false;
    std::int64_t m_RxTime54 = 0;
    ZqTimeOfDay m_RxTime;
    bool m_ScheduledTimeValid = false;
    ZqTimeOfDay m_ScheduledTime;
    std::int64_t m_ScheduledTime54 = 0;
    bool m_RawEnabled = false;
    std::uint32_t m_RawMode = 0;
    ZqMxRawBufDesc m_Raw;
    bool m_VideoEnabled = false;
    ZqMxVideoBufDesc m_Video[2];
    bool m_FrameViewEnabled = false;
    ZqMxVideoBufDesc m_FrameView;
    bool m_AudioEnabled = false;
    std::vector<ZqMxAudioChannel> m_AudioChannels;
    std::vector<ZqMxAudioService> m_AudioServices;
    bool m_AuxEnabled = false;
    ZqMxVbiBitLine m_VbiBitLine[2];
    ZqMxVbiSliced m_VbiSliced[2];
    ZqMxWss m_Wss[2];
    ZqMxLine21 m_Line21[2];
    std::vector<ZqMxAuxPacket> m_AuxPackets;
    std::uint8_t m_Flag2 = 0;
    ZqMxProfileTimes m_ProfileTimes;
};

class IMxFrame;

// The set of frames of one frame period: the owner of their memory and of their common
// reference count.
class IMxFrameCollection {
public:
    virtual ~IMxFrameCollection() = default;
    // A block of `size` bytes at `alignment` that lives as long as the collection; null when
    // either is not positive or no memory is left.
    virtual void* AllocMemory(std::int64_t size, std::int32_t alignment) = 0;
    virtual void AddRef() = 0;
    // True on the release that brought the count to 0.
    virtual bool Release() = 0;
    virtual std::int32_t GetRefCount() const = 0;
};

class MxCommonData;
class MxDecData;
class MxEncData;

// A reference-counted part of a frame's data.
class MxFrameDataObject : public MxRefCountObject {
public:
    explicit MxFrameDataObject(IMxFrame* frame) noexcept : m_Frame(frame) {}
    virtual void ResetForPeriod() = 0;
    virtual ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) = 0;

    IMxFrame* m_Frame;
};

// What all frames of a period share per frame: the ancillary part (tables of contents per link,
// the word store of added packets, audio channel entries and services, the VBI records the
// parser and builder use), the audio channel buffers and the map of raw VBI lines.
class MxCommonData : public MxFrameDataObject {
public:
    using MxFrameDataObject::MxFrameDataObject;
    ~MxCommonData() override;

    MxFrameData m_Anc;
    std::vector<MxDataBufAudio*> m_AudioBufs;  // one reference each
    std::vector<std::pair<std::int32_t, MxAncLineEntry>> m_RawVbiMap;  // sorted by line
    std::vector<bool> m_RawVbiPresent;                                 // per map entry
};

// The buffers of a received (MxDecData) or transmitted (MxEncData) frame, one reference each.
class MxFrameBuffers : public MxFrameDataObject {
public:
    using MxFrameDataObject::MxFrameDataObject;
    ~MxFrameBuffers() override;

    // The plane addresses of a line of the video buffer of field 1 (index 0) or 2 (index 1);
    // ZQAPI_E_NOT_FOUND without that buffer.
    ZQAPI_RESULT GetVideoLine(std::int32_t index, std::int32_t line, MxLineSegments& out) const;
    // A frame line: below field 1's line count in field 1, else in field 2 at line - that count.
    ZQAPI_RESULT GetFrameLine(std::int32_t line, MxLineSegments& out) const;

    MxDataBufVideo* m_Video[2] = {nullptr, nullptr};
    MxDataBufAnc* m_RawVbi = nullptr;
    MxDataBufAnc* m_Hanc[4] = {nullptr, nullptr, nullptr, nullptr};
    MxDataBufAnc* m_Vanc[4] = {nullptr, nullptr, nullptr, nullptr};
    MxDataBufRawSdi* m_RawSdi = nullptr;
    // Decode: WSS of fields 1 and 2, then line 21 of fields 1 and 2; encode: line 21 first.
    MxDataBufVideo* m_LineBufs[4] = {nullptr, nullptr, nullptr, nullptr};
};

class MxDecData : public MxFrameBuffers {
public:
    using MxFrameBuffers::MxFrameBuffers;
};

class MxEncData : public MxFrameBuffers {
public:
    using MxFrameBuffers::MxFrameBuffers;
};

class IMxFrame : public ZqMxFrame, public MxFrameMemorySource {
public:
    // Invalid standards leave VideoStandard -1 and LinkStandard 0.
    IMxFrame(IMxFrameCollection* collection, std::uint32_t rowIndex, const MxVidStdPropsSdi& standard);
    ~IMxFrame() override;

    ZQAPI_RESULT AddRef() { m_Collection->AddRef(); return ZQAPI_OK; }
    // Prepares a recycled frame for a new period.
    virtual void ResetForPeriod() = 0;
    // 1-based place in the audio cadence: |FrameNumber| modulo the cadence's entries, plus 1.
    std::uint32_t GetCadencePhase() const noexcept;
    void ClearSections(std::int32_t status) noexcept;
    void EnableSections(std::int32_t status) noexcept;
    bool Release() { return m_Collection->Release(); }
    std::int32_t GetRefCount() const { return m_Collection->GetRefCount(); }
    std::uint32_t GetLevelBPhase() const override { return m_LevelBPhase; }
    ZQAPI_RESULT AddAncPacket(const ZqMxAncPacket& packet, std::int32_t area, std::int32_t stream,
                              std::int32_t link) override;
    ZQAPI_RESULT FindAncPackets(std::int32_t did, std::int32_t sdid, ZqMxAncPacket* out, std::int32_t* count,
                                std::int32_t areaMask, std::int32_t streamMask, std::int32_t link,
                                std::int32_t firstLine, std::int32_t numLines) override;

    // Memory of the collection, freed with it.
    void* AllocFromCollection(std::int64_t size, std::int32_t alignment)
    {
        return m_Collection->AllocMemory(size, alignment);
    }
    void* Allocate(std::int64_t bytes, std::int32_t alignment) override { return AllocFromCollection(bytes, alignment); }
    void SetRxTime(const ZqTimeOfDay& t) noexcept;
    void SetScheduledTime(const ZqTimeOfDay& t) noexcept;
    // Appends a data object the frame keeps one reference on.
    void AddDataRef(MxFrameDataObject* data) { m_DataRefs.push_back(data); }

    std::int64_t m_FrameNumber = -1;
    std::uint32_t m_LevelBPhase = 0;
    std::uint32_t m_RowIndex;
    bool m_BlackInserted = false;
    bool m_CollectionReady = false;
    MxVidStdPropsSdi m_VidStd;
    MxCommonData* m_CommonData = nullptr;
    MxDecData* m_DecData = nullptr;
    MxEncData* m_EncData = nullptr;
    std::vector<MxFrameDataObject*> m_DataRefs;
    IMxFrameCollection* m_Collection;

protected:
    // The section flags from the row configuration.
    void SectionsFromRow() noexcept;
    // The checks of the mark operation shared by both engines' frames; `lastLine` the range end.
    ZQAPI_RESULT CheckMarkArgs(std::int32_t did, std::int32_t sdid, std::int32_t firstLine, std::int32_t numLines,
                               std::int32_t area, std::int32_t stream, std::int32_t mode, std::int32_t link,
                               std::int32_t& lastLine, std::int32_t& linkIndex) const noexcept;
    bool StreamAllowed(std::int32_t stream) const noexcept;
    // The mark operation of both engines' frames: the checks, then the link's table of contents
    // in the common data (ZQAPI_E_NOT_INITIALIZED without it).
    ZQAPI_RESULT MarkInCommonData(std::int32_t did, std::int32_t sdid, std::int32_t firstLine, std::int32_t numLines,
                                  std::int32_t area, std::int32_t stream, std::int32_t mode, std::int32_t link);
};

}  // namespace Zqapi
