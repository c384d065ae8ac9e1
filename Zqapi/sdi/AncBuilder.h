#pragma once
// Writes the HANC or VANC space of a whole SDI frame, line by line, as 10-bit words (one 16-bit
// element a symbol): timing references (HD with line numbers; CRC words 0 for the hardware to
// fill), the cache's packets that are not deleted, its user packets, audio embedded from the
// cache's embedding records (ST 299-1 in HD, ST 272 in SD) and optionally an ST 352 payload
// identifier; blanking fills the rest. HD lines interleave the C and Y streams, C first.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

class IAncCache;

class AncBuilder {
public:
    // The per-line timing words are held for this many lines; larger frames are refused.
    static constexpr std::int32_t kMaxLines = 1125;

    virtual ~AncBuilder() = default;

    // An HD builder for frames of more than 625 lines, else an SD one; space 2 HANC, 4 VANC.
    static std::unique_ptr<AncBuilder> Create(const MxFramePropsSdi& props, std::int32_t ancSpace);

    // Flags 0x80 16-bit symbols, 0x40 or 0x100 10-bit, else 8-bit: only the size GetBuffer reports.
    ZQAPI_RESULT SetDataFormat(std::int32_t formatFlags);
    // Builds the frame of the cache's frame number. Payload-identifier mode: 0 none, 1 old ones
    // dropped only, 2 and up a new one (link index mode - 3 from mode 3). A standard of -1 takes
    // the frame's own.
    ZQAPI_RESULT Build(IAncCache& cache, bool noFill, std::uint8_t payloadMode, const ZqVideoStandard& vs,
                       std::int32_t linkKind);
    ZQAPI_RESULT BuildLines(IAncCache& cache, std::int32_t firstLine, std::int32_t count);
    // The words written so far, zero-padded to a multiple of `alignment` bytes.
    ZQAPI_RESULT GetBuffer(const std::uint8_t*& data, std::int64_t& bytes, std::int32_t alignment);

    std::int32_t GetMaxSamplesPerLine();
    std::int64_t SymbolsWritten() const noexcept { return m_SymsWritten; }

protected:
    struct AudioEmbedState {
        const std::uint8_t* m_Read = nullptr;
        std::int32_t m_Format = 0;
        std::int32_t m_BytesPerSample = 2;
        std::int32_t m_Channels = 0;
        std::int32_t m_SamplesLeft = 0;  // all channels
        std::int32_t m_Mask = 0;
        std::uint8_t m_Dbn = 1;
        double m_AudioSamplesPerLine = 0;
        double m_FirstMinusMean = 0;
        double m_SamplesDue = 0;
        double m_ClockPos = 0;  // video samples
        double m_VideoPerAudio = 0;
        std::int32_t m_VideoSamplesPerLine = 0;
        std::int64_t m_LineStartPos = 0;
        std::array<std::int32_t, 4> m_StatusPos{};
        std::int32_t m_AudioFrame = 1;
        std::int32_t m_CadenceIndex = 0;

        std::uint32_t NextSample24() noexcept;
        std::int32_t StatusBit(int channel, bool hd) const noexcept;
    };

    // The words of one line of one stream, bounded by its room.
    struct LineWords {
        std::uint16_t* m_Words = nullptr;
        std::int32_t m_Count = 0;
        std::int32_t m_Room = 0;
        bool Put(std::uint16_t w) noexcept
        {
            if (m_Count >= m_Room)
                return false;
            m_Words[m_Count++] = w;
            return true;
        }
        bool Fits(std::int32_t n) const noexcept { return m_Count + n <= m_Room; }
    };

    AncBuilder(const MxFramePropsSdi& props, std::int32_t ancSpace);

    virtual ZQAPI_RESULT BuildLine(IAncCache& cache, std::int32_t line) = 0;
    std::int32_t SamplesForLine(int group) const noexcept;
    bool Hd() const noexcept { return m_Props.IsHd(); }
    // Appends `n` words to the frame buffer.
    ZQAPI_RESULT Emit(const std::uint16_t* words, std::int32_t n);

    // Packet writers with the checksum; false when the packet does not fit.
    static bool PutPacket(LineWords& out, std::uint8_t did, std::uint8_t sdid, const std::uint8_t* user,
                          std::int32_t count);
    // The same with user words already in their 10-bit form.
    static bool PutPacketWords(LineWords& out, std::uint8_t did, std::uint8_t sdid, const std::uint16_t* user,
                               std::int32_t count);
    ZQAPI_RESULT PutCachePackets(IAncCache& cache, LineWords& out, std::int32_t line, std::int32_t stream);
    ZQAPI_RESULT PutUserPackets(IAncCache& cache, LineWords& out, std::int32_t line, std::int32_t stream);
    bool PutPayloadId(LineWords& out, std::int32_t line);
    bool IsPayloadLine(std::int32_t line) const noexcept;

    MxFramePropsSdi m_Props;
    std::vector<std::uint16_t> m_SavXyz;  // by line - 1
    std::vector<std::uint16_t> m_EavXyz;
    std::int32_t m_AncSpace;
    bool m_NoFill = false;
    std::uint8_t m_PayloadMode = 0;
    ZqVideoStandard m_VidStd;
    std::int32_t m_LinkKind = 0;
    // One word a symbol, m_BufferSyms of them: a frame's worth, left uninitialised by the
    // allocation (SetDataFormat blanks it).
    std::unique_ptr<std::uint16_t[]> m_Buffer;
    std::size_t m_BufferSyms = 0;
    std::int32_t m_LineSyms = 0;
    std::int64_t m_FrameSyms = 0;
    std::int32_t m_BitsPerSymbol = 16;
    std::int64_t m_SymsWritten = 0;
    std::int32_t m_MaxSamplesPerLine = 0;
    std::array<AudioEmbedState, 4> m_Groups;
    std::vector<std::uint8_t> m_Padded;
};

class HdAncBuilder : public AncBuilder {
public:
    HdAncBuilder(const MxFramePropsSdi& props, std::int32_t ancSpace) : AncBuilder(props, ancSpace) {}

protected:
    ZQAPI_RESULT BuildLine(IAncCache& cache, std::int32_t line) override;

private:
    bool PutAudioPacket(LineWords& c, int group);
    std::vector<std::uint16_t> m_C, m_Y, m_Line;
};

class SdAncBuilder : public AncBuilder {
public:
    SdAncBuilder(const MxFramePropsSdi& props, std::int32_t ancSpace) : AncBuilder(props, ancSpace) {}

protected:
    ZQAPI_RESULT BuildLine(IAncCache& cache, std::int32_t line) override;

private:
    bool PutAudioPacket(LineWords& out, int group, std::int32_t sets);
    std::vector<std::uint16_t> m_L;
};

// The six ECC words of an ST 299-1 audio data packet over its words from the ADF to the last
// channel word (24 words): a six-byte shift register fed with the low byte of each word.
void HdAudioEcc(const std::uint16_t* adfToChannels, std::uint8_t ecc[6]) noexcept;

}  // namespace Zqapi
