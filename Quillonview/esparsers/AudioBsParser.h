#pragma once
// The audio bitstream parsers: one stateful object per elementary stream. Each call gets one block
// of elementary-stream bytes; the parser finds the first frame whose header is valid (and, for the
// frame-based codecs, confirmed by the next frame's sync word) and describes the stream in the
// caller's record. Nothing is decoded; only headers are read. A failure leaves the record as it was.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/EsResult.h"

#include <cstdint>
#include <memory>

namespace EsParser {

class AudioBsParser {
public:
    explicit AudioBsParser(std::uint32_t kind) : m_kind(kind) {}
    AudioBsParser(const AudioBsParser&) = delete;
    AudioBsParser& operator=(const AudioBsParser&) = delete;
    virtual ~AudioBsParser() = default;

    std::uint32_t GetKind() const { return m_kind; }

    // The caller's record is the starting point; on success (0) the parser's view of the stream is
    // copied back into it, on failure it is left untouched.
    virtual std::int32_t Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record);

    // Finds the first valid frame of the current block and records its offset and size.
    virtual std::int32_t FindFrame() = 0;
    // Reads one frame header into the working record and gives the frame's size in bytes.
    virtual std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) = 0;

    std::int64_t GetFrameStart() const { return m_frameStart; }
    std::int32_t GetFrameSize() const { return m_frameSize; }
    const AudioEsInfo& Info() const { return m_info; }

protected:
    // The frame search shared by MPEG audio and ADTS: `syncMask` bits of the first two bytes set.
    std::int32_t FindSyncedFrame(std::uint16_t syncMask);
    // A cheap look at the four bytes of a candidate before its header is read (data at least 4).
    virtual bool PlausibleHeader(const std::uint8_t* frame) const
    {
        (void)frame;
        return true;
    }
    // Whether the bytes at `next` (at least 4 lie inside the data, or only 2 at its end: `full`
    // false) may be the header that follows the frame at `frame`; the sync word is checked already.
    virtual bool ConfirmsFrame(const std::uint8_t* frame, const std::uint8_t* next, bool full) const
    {
        (void)frame;
        (void)next;
        (void)full;
        return true;
    }

    std::uint32_t m_kind;
    // Set by parsers whose sync word is short enough to be found by chance (MPEG audio).
    bool m_requireNextAfterStart = false;
    std::int64_t m_frameStart = 0;
    std::int32_t m_frameSize = 0;
    AudioEsInfo m_info;
    const std::uint8_t* m_data = nullptr;
    std::int32_t m_length = 0;
};

// The AAC parsers (ADTS and LATM) also answer what they know of the AudioSpecificConfig.
class AacAudioInfo {
public:
    virtual ~AacAudioInfo() = default;
    virtual std::int32_t GetSamplingFrequencyIndex() const = 0;
    virtual std::int32_t GetSamplingFrequency() const = 0;
    virtual std::int32_t GetAudioObjectType() const = 0;
    virtual bool CarriesAudioSpecificConfig() const = 0;
};

// The parser of an audio kind: MPEG audio (2), MPEG-H (3), AC-3 (5), E-AC-3 (6), AC-4 (7), ADTS
// (14) and LATM (15); null for any other kind.
std::unique_ptr<AudioBsParser> CreateAudioParser(std::uint32_t kind);

// Sampling frequencies of the MPEG-4 sampling_frequency_index 0..12; -1 for other indexes.
std::int32_t AacSamplingFrequency(std::int32_t index);

}  // namespace EsParser
