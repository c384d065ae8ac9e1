#pragma once
// Finds the ST 291 packets in the HANC or VANC words a frame channel hands over for a frame and
// enters a record per packet into a cache's index. HANC words hold, line after line, the EAV (with
// the HD line-number and CRC words), the ancillary space and the SAV; VANC words the SAV and the
// active words of each blanking line. HD buffers alternate C and Y words (C first) and each stream
// is parsed by itself. Also de-embeds SD audio (ST 272) from one audio data packet.

#include <cstdint>
#include <memory>

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

class AncCacheToc;

// Writes one de-embedded 24-bit sample in a sample format: 0 the top 16 bits, 1 all 24 bits,
// otherwise 32 bits with the sample in bits 8 to 31; little-endian.
void WriteAncAudioSample(std::uint8_t* out, std::uint32_t s24, std::int32_t format) noexcept;

class AncParser {
public:
    virtual ~AncParser() = default;

    // An SD parser for 525- and 625-line standards, else an HD one.
    static std::unique_ptr<AncParser> Create(const MxFramePropsSdi& props);

    // Indexes the packets of `words` (one symbol per element) of an ANC space (2 HANC, 4 VANC)
    // whose first line is `firstLine` (VANC and SD; HD HANC takes the EAV's line numbers), from
    // word `offset`. A packet whose data count runs past its line or the buffer is not indexed.
    virtual ZQAPI_RESULT Parse(const std::uint16_t* words, std::int32_t numWords, std::int32_t dataFormat,
                               std::int32_t ancKind, AncCacheToc& toc, std::int32_t firstLine,
                               std::int32_t offset) = 0;

protected:
    explicit AncParser(const MxFramePropsSdi& props) : m_Props(props) {}
    // Words of one stream from a line's first timing reference to the end of its ANC space.
    std::int32_t LineWords(std::int32_t ancKind, int streams) const noexcept;

    MxFramePropsSdi m_Props;
};

class SdAncParser : public AncParser {
public:
    explicit SdAncParser(const MxFramePropsSdi& props) : AncParser(props) {}
    ZQAPI_RESULT Parse(const std::uint16_t* words, std::int32_t numWords, std::int32_t dataFormat,
                       std::int32_t ancKind, AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset) override;

    // One ST 272 audio data packet of `packetWords` words: samples of the masked channels with V
    // clear go to `dest` (room for inOutCount samples) in a format (0 16-bit, 1 24-bit in 3 bytes,
    // other 32-bit with the sample in the upper 24 bits). Out: samples written, channels found.
    static ZQAPI_RESULT GetAudio(std::uint8_t* dest, std::int32_t& inOutCount, std::int32_t& inOutMask,
                                 std::int32_t format, const std::uint16_t* packet, std::int32_t packetWords);
};

class HdAncParser : public AncParser {
public:
    explicit HdAncParser(const MxFramePropsSdi& props) : AncParser(props) {}
    ZQAPI_RESULT Parse(const std::uint16_t* words, std::int32_t numWords, std::int32_t dataFormat,
                       std::int32_t ancKind, AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset) override;
    // One stream: 1 C, 2 Y.
    ZQAPI_RESULT ParseStream(const std::uint16_t* words, std::int32_t numWords, std::int32_t ancKind,
                             AncCacheToc& toc, std::int32_t firstLine, std::int32_t offset, std::int32_t stream);
};

}  // namespace Zqapi
