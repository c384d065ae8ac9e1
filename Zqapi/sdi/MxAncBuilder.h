#pragma once
// The matrix framework's ANC builder: complete ancillary spaces of a frame to transmit from its
// table of contents, audio channels and VBI records. HANC lines get their EAV (HD: line number
// and CRC placeholders), the ST 352 identifier, ST 299-1 audio control and data packets (HD) or
// ST 272 data packets (SD), the user's packets, fill and the SAV; VANC lines the user's packets
// and, in SD, teletext, VITC and video-index waveforms. Compact buffers hold timing references
// and packets only, both HD streams equally long and closed by four 0x3FF words.
//
// Packets carry the checksum placeholder 0x0CC and HD lines the CRC placeholders 0x200: the
// hardware fills both. Items that do not fit into the room left on a line are skipped and counted
// in the context. The builder holds what follows from the standard; the per-link, per-frame state
// lives in a build context the caller owns. One thread at a time; no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxDataBuf.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

struct MxAncBuildLineFlags {
    bool m_AudioData = false;     // audio data packets may go on the line
    bool m_AudioControl = false;  // audio control packets go on the line
    bool m_VidIndex1 = false;
    bool m_VidIndex2 = false;
    bool m_PayloadId = false;
    bool m_Teletext = false;
    bool m_Vitc1 = false;
    bool m_Vitc2 = false;
};

struct MxAudioChannelEmbedState {
    ZqMxAudioChannel m_Channel;     // the frame channel's description, pointing at the formatted words
    std::int32_t m_BlockPos = 0;    // place in the 192-frame channel-status block, kept across frames
    const std::uint32_t* m_Next = nullptr;
    std::int32_t m_Available = 0;
    std::vector<std::uint32_t> m_Buffer;  // formatted sample words; grows only
};

struct MxAudioGroupEmbedState {
    bool m_Enabled = false;
    MxAncDidInfoAudioGroup m_GroupDid;
    MxAncDidInfoAudioControl m_ControlDid;
    std::uint8_t m_Dbn = 1;  // 1..255, kept across frames
    std::int32_t m_AudioFrame = -1;
    std::int64_t m_LastInsertFrame = 0;
    std::int32_t m_LastInsertLine = 0;
    std::int32_t m_SampleRate = 48000;
    std::int32_t m_ActiveChannels = 0;
    std::vector<MxAudioChannelEmbedState> m_Channels;
    double m_NextSamplePos = 0;  // in video samples from the start of the cadence cycle
    double m_StartOffset = 0;
    double m_SamplePeriod = 0;
    std::int32_t m_SamplesPerLine = 0;
    std::int64_t m_LinePos = 0;  // the end of the line being built
    std::int32_t m_Remaining = 0;
    std::int32_t m_LineCount = 0;
};

struct MxAncBuildContext {
    // ZQAPI_E_NO_VIDSTD for a standard that is not valid.
    static ZQAPI_RESULT Init(MxAncBuildContext& c, const MxVidStdPropsSdi& vs, const MxRowConfig& row,
                             std::int32_t linkIndex, bool payloadIdOff);
    // Takes the link's table of contents, channels, services and transmit teletext from the frame;
    // initialises the context the first time (ZQAPI_E_INTERNAL without an MxRowConfig), with the
    // ST 352 identifier; Bind initialises it without (the hardware inserts it on that path).
    static ZQAPI_RESULT BindToFrame(MxAncBuildContext& c, MxFrameData& frame, MxDataBufAnc& buf);
    static ZQAPI_RESULT Bind(MxAncBuildContext& c, MxFrameData& frame, MxDataBufAnc& buf, MxAncToc& toc,
                             std::vector<MxAudioChannelEntry>& channels, std::vector<MxAudioServiceInfo>& services,
                             std::vector<MxTeletextLine>& teletext);

    bool m_Initialised = false;
    std::int32_t m_LinkIndex = 0;
    std::vector<MxAncBuildLineFlags> m_LineFlags;  // index line - 1
    MxFrameData* m_Frame = nullptr;
    MxFramePropsSdi m_FrameProps;
    std::int32_t m_Line = 1;
    std::int32_t m_Stream = -1;
    std::int32_t m_StreamIdx = 0;
    bool m_NoFill = false;
    bool m_WriteSav = false;
    bool m_Is3gLevelB = false;
    std::int32_t m_LinkOrder = 0;
    std::int32_t m_TocCursor[4] = {};  // [0], [1] VANC lists of buffer streams 0 and 1; [2], [3] HANC
    std::uint32_t m_PayloadIdA = 0, m_PayloadIdB = 0;
    std::uint32_t m_PayloadIdOutA = 0, m_PayloadIdOutB = 0;
    std::vector<MxAudioGroupEmbedState> m_AudioGroups;
    MxDataBufAnc* m_DataBuf = nullptr;
    MxAncToc* m_Toc = nullptr;
    std::vector<MxAudioChannelEntry>* m_AudioChannels = nullptr;
    std::vector<MxAudioServiceInfo>* m_AudioServices = nullptr;
    std::vector<MxTeletextLine>* m_TeletextIn = nullptr;
    // The row's VBI settings the SD frame build reads.
    std::int32_t m_VidIndexMode = 2;
    std::int32_t m_VidIndexLines[2] = {0, 0};
    std::int32_t m_VitcMode = 2;
    std::int32_t m_VitcLines[2] = {0, 0};
    // Audio packets, identifiers and VBI lines left out for want of room on their line.
    std::int64_t m_NumSkipped = 0;
};

class MxAncBuilder {
public:
    // The SD builder for 525 and 625 lines, else the HD one; null for properties not valid.
    static std::unique_ptr<MxAncBuilder> Create(const MxFramePropsSdi& props);
    virtual ~MxAncBuilder() = default;

    // The whole bound buffer (audio prepared first for a HANC buffer); ZQAPI_E_NO_VIDSTD,
    // ZQAPI_E_NOT_INITIALIZED.
    ZQAPI_RESULT Build(MxAncBuildContext& c);
    // Once per frame before the HANC is built: the groups' samples, silence and cadence place.
    ZQAPI_RESULT PrepareAudio(MxAncBuildContext& c);
    // One line `c.m_Line` of the bound buffer's kind; `words` holds the room of both streams and
    // returns the words written in both.
    ZQAPI_RESULT BuildLine(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1, std::int32_t& words,
                           bool compact);

    bool IsHd() const noexcept { return m_IsHd != 0; }

protected:
    MxAncBuilder(std::int32_t isHd, const MxFramePropsSdi& props);

    virtual ZQAPI_RESULT BuildFrame(MxAncBuildContext& c) = 0;
    virtual ZQAPI_RESULT BuildLineImpl(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1,
                                       std::int32_t& words, bool compact) = 0;
    virtual ZQAPI_RESULT InsertTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c);
    virtual void FillToEnd(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) = 0;
    virtual ZQAPI_RESULT InsertAudioData(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) = 0;
    virtual ZQAPI_RESULT InsertAudioControl(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) = 0;
    virtual ZQAPI_RESULT InsertPayloadId(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) = 0;
    virtual ZQAPI_RESULT WriteEav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line) = 0;
    ZQAPI_RESULT WriteSav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line);
    void WritePayloadIdPacket(std::uint16_t** cur, std::uint16_t* end, std::uint32_t id, MxAncBuildContext& c);
    static void WriteTrsPreamble(std::uint16_t** cur) noexcept;

    ZQAPI_RESULT BuildHanc(std::uint16_t** cur, std::uint16_t* lineEnd, MxAncBuildContext& c);
    void CopyTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c);
    // The frame channel's samples as sample words (bits 4-27 audio, 3 block start on the first
    // channel of a pair, 28 V for data that is not PCM, 30 channel status, 31 parity); when
    // `frameSamples` is not negative, that many (the frame's count): those beyond what the channel
    // holds silent with V set, carrying their status bits and block starts.
    void FormatSamples(ZqMxAudioChannel& frameChannel, MxAudioChannelEmbedState& state, bool notPcm, bool pairFirst,
                       std::int32_t frameSamples);
    // The flags that govern line `line` (level B folds both links' lines onto one list).
    const MxAncBuildLineFlags& FlagsOf(const MxAncBuildContext& c, std::int32_t line) const noexcept;
    static std::int32_t StreamOfLine(const MxAncBuildContext& c, std::int32_t line, bool luma) noexcept;
    std::int32_t CadenceMaxPerLine(const MxAudioGroupEmbedState& g) const noexcept;
    std::int32_t SamplesDue(MxAudioGroupEmbedState& g) const noexcept;

    MxFramePropsSdi m_FrameProps;
    std::int32_t m_IsHd;
    MxAudioStatusWordParser m_StatusWordParser;
    std::vector<std::array<std::uint16_t, 2>> m_Xyz;  // per line: SAV, EAV
};

class MxHdAncBuilder : public MxAncBuilder {
public:
    explicit MxHdAncBuilder(const MxFramePropsSdi& props) : MxAncBuilder(1, props) {}

protected:
    ZQAPI_RESULT BuildFrame(MxAncBuildContext& c) override;
    ZQAPI_RESULT BuildLineImpl(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1,
                               std::int32_t& words, bool compact) override;
    void FillToEnd(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT InsertAudioData(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT InsertAudioControl(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT InsertPayloadId(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT WriteEav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line) override;

private:
    void WriteAudioPacket(std::uint16_t** cur, MxAudioGroupEmbedState& g);
    static void WriteEndMarker(std::uint16_t** cur, std::uint16_t* end) noexcept;
    static std::uint16_t FillValue(std::int32_t stream) noexcept;

    std::uint64_t m_Ecc = 0;
};

class MxSdAncBuilder : public MxAncBuilder {
public:
    explicit MxSdAncBuilder(const MxFramePropsSdi& props) : MxAncBuilder(0, props) {}

    // The SD VBI line writers; each needs a whole line of 1440 words from the cursor, else it
    // writes nothing and counts the line as skipped.
    // The transmit record of the context's line, if any.
    static void WriteTeletextLine(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c);
    // The time code's errors are returned.
    static ZQAPI_RESULT WriteVitcLine(MxAncBuildContext& c, std::uint16_t** cur, std::uint16_t* end,
                                      const ZqMxVitc& vitc);
    static void WriteVidIndexLine(std::uint16_t** cur, std::uint16_t* end, const ZqMxVideoIndex& index,
                                  MxAncBuildContext& c);

protected:
    ZQAPI_RESULT BuildFrame(MxAncBuildContext& c) override;
    ZQAPI_RESULT BuildLineImpl(MxAncBuildContext& c, std::uint16_t* stream0, std::uint16_t* stream1,
                               std::int32_t& words, bool compact) override;
    ZQAPI_RESULT InsertTocPackets(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    void FillToEnd(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT InsertAudioData(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT InsertAudioControl(std::uint16_t**, std::uint16_t*, MxAncBuildContext&) override { return ZQAPI_OK; }
    ZQAPI_RESULT InsertPayloadId(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c) override;
    ZQAPI_RESULT WriteEav(std::uint16_t** cur, std::uint16_t* end, std::int32_t line) override;

private:
    void WriteAudioPacket(std::uint16_t** cur, std::int32_t sets, MxAudioGroupEmbedState& g);
    ZQAPI_RESULT WriteVancLine(std::uint16_t** cur, std::uint16_t* end, MxAncBuildContext& c, bool fromRecords);
};

}  // namespace Zqapi
