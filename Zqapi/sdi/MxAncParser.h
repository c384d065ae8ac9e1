#pragma once
// The matrix framework's ANC parser: walks the HANC or VANC buffer of one link of a received frame
// line by line, records every ST 291 packet in the link's table of contents, de-embeds ST 299-1
// (HD) and ST 272 (SD) audio into the frame's channels, reads the HD audio control packets and
// follows the frame's place in the audio cadence, runs the SD VBI line readers (teletext, VITC,
// video index) on the lines the row configuration names and, in 3G level B, learns from the ST 352
// identifier which line parity carries link A.
//
// The parser holds what follows from the video standard; whatever belongs to a link and a frame
// lives in a parse context that the caller owns and binds to every frame. One thread at a time;
// nothing here locks or, in ordinary use, allocates.

#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxAncVocabulary.h"
#include "Zqapi/sdi/MxDataBuf.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

// A view of the 24 channel-status bytes of an audio channel (bit k of the block is bit 7 - k mod 8
// of byte k / 8).
class MxAudioStatusWordParser {
public:
    MxAudioStatusWordParser() = default;
    explicit MxAudioStatusWordParser(ZqMxAudioChannelStatus* status) noexcept : m_Status(status) {}
    virtual ~MxAudioStatusWordParser() = default;

    void Attach(ZqMxAudioChannelStatus* status) noexcept { m_Status = status; }
    // Hz, or -1 (none indicated, or nothing attached).
    std::int32_t GetSampleRate() const noexcept;
    void SetSampleRate(std::int32_t rate) noexcept;
    // The CRC byte of the first 23 bytes (x^8 + x^4 + x^3 + x^2 + 1, preset to ones).
    std::uint8_t ComputeCrc() const noexcept;
    // Bit k of the block (0 when nothing is attached).
    int GetBit(std::int32_t k) const noexcept
    {
        return m_Status != nullptr ? (m_Status->m_StatusBytes[std::size_t(k >> 3)] >> (7 - (k & 7))) & 1 : 0;
    }

private:
    ZqMxAudioChannelStatus* m_Status = nullptr;
};

// The CRC-8 of AES3 channel status over `n` bytes, most significant bit first, preset 0xFF (or the
// CRC of the bytes before, to go on over a block in parts).
std::uint8_t MxCrc8(const std::uint8_t* data, std::int32_t n, std::uint8_t preset = 0xFF) noexcept;

struct MxAncVbiLineFlags {
    bool m_VidIndex1 = false;
    bool m_VidIndex2 = false;
    bool m_Spare = false;
    bool m_Teletext = false;
    bool m_Vitc1 = false;
    bool m_Vitc2 = false;
};

struct MxAudioGroupParseState {
    std::vector<std::int32_t> m_Channels;  // absolute channel numbers of the group's four channels
    std::int32_t m_GroupDid = -1;
    std::int32_t m_ControlDid = -1;
    bool m_KeepPackets = false;  // the group's packets are recorded in the table of contents
    bool m_ControlSeen = false;
    std::int32_t m_AudioFrame = -1;
    std::int32_t m_SampleRate = -1;
    bool m_Synchronous = true;
    std::int32_t m_ActiveChannels = 0;
    bool m_InSequence = false;  // the received sample counts follow the audio cadence
    std::int32_t m_ExpectedFrame = 1;
};

struct MxAncParseContext {
    // ZQAPI_E_NO_VIDSTD for frame properties that are not valid.
    static ZQAPI_RESULT Init(MxAncParseContext& c, const MxFramePropsSdi& props, const MxRowConfig& row,
                             std::int32_t linkIndex);
    // Takes the link's table of contents, the channels, the services and the teletext list from
    // the frame; initialises the context the first time (ZQAPI_E_INTERNAL when the frame's row
    // configuration is not an MxRowConfig).
    static ZQAPI_RESULT BindToFrame(MxAncParseContext& c, MxFrameData& frame, MxDataBufAnc& buf);
    static ZQAPI_RESULT Bind(MxAncParseContext& c, MxFrameData& frame, MxDataBufAnc& buf, MxAncToc& toc,
                             std::vector<MxAudioChannelEntry>& channels, std::vector<MxAudioServiceInfo>& services);

    bool m_Initialised = false;
    std::int32_t m_Line = 1;
    std::vector<MxAncVbiLineFlags> m_VbiLines;  // index line - 1
    std::int32_t m_Stream = -1;
    bool m_Compact = false;
    std::int32_t m_ChannelBase = 0;
    bool m_Is3gLevelB = false;
    std::vector<MxAudioGroupParseState> m_Groups;
    std::int32_t m_LinkOrder = 2;
    std::int32_t m_DetectedLinkOrder = 2;
    bool m_AncEnabled = false;
    std::int32_t m_AncMode = 0;
    MxFrameData* m_Frame = nullptr;
    MxDataBufAnc* m_DataBuf = nullptr;
    MxAncToc* m_Toc = nullptr;
    std::vector<MxAudioChannelEntry>* m_AudioChannels = nullptr;
    std::vector<MxAudioServiceInfo>* m_AudioServices = nullptr;
    std::vector<MxTeletextLine>* m_TeletextOut = nullptr;  // decoded teletext lines; none when absent
};

using MxFindAdfFn = bool (*)(std::uint16_t** cursor, std::uint16_t* end);

// The ADF searches: leave the cursor on an ancillary data flag and return true, or return false.
// The scalar form also stops at a timing-reference prefix or the end marker (four 0x3FF words),
// leaving the cursor there; the vector forms do not and serve non-compact buffers only.
bool MxAncFindAdfScalar(std::uint16_t** cursor, std::uint16_t* end) noexcept;
bool MxAncFindAdfSse2(std::uint16_t** cursor, std::uint16_t* end) noexcept;
bool MxAncFindAdfAvx2(std::uint16_t** cursor, std::uint16_t* end) noexcept;

class MxAncParser {
public:
    // The SD parser for 525 and 625 lines, else the HD one; the properties must outlive it.
    static std::unique_ptr<MxAncParser> Create(const MxFramePropsSdi& props);
    virtual ~MxAncParser() = default;

    // The bound buffer: ParseFrame, then PostParse.
    ZQAPI_RESULT Parse(MxAncParseContext& c);
    // HANC only: in level B an order learned from the identifier empties the frame's channels and
    // is stored in the frame; then the audio cadence is followed.
    ZQAPI_RESULT PostParse(MxAncParseContext& c);
    // One line (chroma and luma in HD) of `wordsPerLine` words in both streams;
    // ZQAPI_E_NOT_INITIALIZED for a context not bound to a buffer and its table of contents.
    ZQAPI_RESULT ParseLine(MxAncParseContext& c, std::uint16_t* stream1Line, std::uint16_t* stream0Line,
                           std::int32_t wordsPerLine);
    ZQAPI_RESULT TrackAudioFrames(MxAncParseContext& c);
    ZQAPI_RESULT EnsureInitialised(MxAncParseContext& c, const MxRowConfig& row, std::int32_t linkIndex);

    bool IsHd() const noexcept { return m_IsHd != 0; }
    // The ADF search in use (the vector one until a compact buffer is met).
    MxFindAdfFn FindAdfInUse() const noexcept { return m_FindAdf; }

protected:
    MxAncParser(const MxFramePropsSdi& props, std::int32_t isHd);

    virtual ZQAPI_RESULT ParseFrame(MxAncParseContext& c) = 0;
    virtual ZQAPI_RESULT ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* line0,
                                       std::int32_t wordsPerLine) = 0;
    virtual ZQAPI_RESULT ParseAudioData(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info) = 0;
    virtual ZQAPI_RESULT ParseAudioControl(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info) = 0;

    // Records the packets between *cursor and end; ZQAPI_E_OUT_OF_SYNC when one runs past end.
    ZQAPI_RESULT ScanPackets(MxAncParseContext& c, std::uint16_t** cursor, std::uint16_t* end, std::int32_t offset);
    void UseScalarSearch() noexcept { m_FindAdf = MxAncFindAdfScalar; }
    // The stream value of a line in level B (link A or B by the line's parity), else `plain`.
    static std::int32_t StreamOfLine(const MxAncParseContext& c, std::int32_t line, bool luma) noexcept;

    const MxFramePropsSdi* m_FrameProps;
    std::int32_t m_IsHd;
    MxAudioStatusWordParser m_StatusWordParser;
    MxFindAdfFn m_FindAdf;
};

class MxHdAncParser : public MxAncParser {
public:
    explicit MxHdAncParser(const MxFramePropsSdi& props) : MxAncParser(props, 1) {}

protected:
    ZQAPI_RESULT ParseFrame(MxAncParseContext& c) override;
    ZQAPI_RESULT ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* line0,
                               std::int32_t wordsPerLine) override;
    ZQAPI_RESULT ParseAudioData(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info) override;
    ZQAPI_RESULT ParseAudioControl(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info) override;

private:
    ZQAPI_RESULT ParseStream(MxAncParseContext& c, bool luma);
    ZQAPI_RESULT ParseHancLine(MxAncParseContext& c, std::uint16_t* line, std::int32_t words, bool luma);
};

class MxSdAncParser : public MxAncParser {
public:
    explicit MxSdAncParser(const MxFramePropsSdi& props) : MxAncParser(props, 0) {}

    // The SD VBI line readers; a line is 1440 words, chroma first.
    // Appends the line's teletext packet to the context's list when one is found.
    static void ReadTeletextLine(MxAncParseContext& c, const std::uint16_t* line);
    // The record stays not valid when no time code is found; a wrong check byte is returned.
    static ZQAPI_RESULT ReadVitcLine(MxAncParseContext& c, const std::uint16_t* line, ZqMxVitc& out);
    // ZQAPI_E_INVALID_ANC for a chroma word other than 512 and 516 (bits 2-9).
    static ZQAPI_RESULT ReadVidIndexLine(MxAncParseContext& c, const std::uint16_t* line, ZqMxVideoIndex& out);

protected:
    ZQAPI_RESULT ParseFrame(MxAncParseContext& c) override;
    ZQAPI_RESULT ParseLineImpl(MxAncParseContext& c, std::uint16_t* line1, std::uint16_t* line0,
                               std::int32_t wordsPerLine) override;
    ZQAPI_RESULT ParseAudioData(MxAncParseContext& c, const MxAncTocEntry& e, const MxAncDidInfo& info) override;
    ZQAPI_RESULT ParseAudioControl(MxAncParseContext&, const MxAncTocEntry&, const MxAncDidInfo&) override
    {
        return ZQAPI_OK;
    }
};

}  // namespace Zqapi
