/*
 * Plugs the ADTS header reader into the shared sync search and answers the AacAudioInfo queries
 * from the header fields it keeps.
 */
#pragma once
// AAC in ADTS framing: MPEG version, profile or object type, sampling rate, channel configuration
// and the original bit from the frame header.

#include "Quillonview/esparsers/AudioBsParser.h"

namespace EsParser {

class AdtsParser : public AudioBsParser, public AacAudioInfo {
public:
    AdtsParser() : AudioBsParser(EsStreamKind::kAdts) {}

    // The mask tests the 12 sync bits: 0xFFF1 passes, 0xFFE3 does not.
    std::int32_t FindFrame() override { return FindSyncedFrame(0xFFF0); }
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;

    std::int32_t GetSamplingFrequencyIndex() const override { return m_samplingFrequencyIndex; }
    std::int32_t GetSamplingFrequency() const override { return AacSamplingFrequency(m_samplingFrequencyIndex); }
    std::int32_t GetAudioObjectType() const override { return -2; }
    bool CarriesAudioSpecificConfig() const override { return false; }

private:
    // These stay -1 until a candidate passes the sync test. Later candidates overwrite them even
    // when they are rejected, so read them after a successful Parse.
    std::int32_t m_id = -1;
    std::int32_t m_layer = -1;
    std::int32_t m_protectionAbsent = -1;
    std::int32_t m_profileObjectType = -1;
    std::int32_t m_samplingFrequencyIndex = -1;
    std::int32_t m_privateBit = -1;
    std::int32_t m_channelConfiguration = -1;
    std::int32_t m_originalCopy = -1;
    std::int32_t m_home = -1;
    std::int32_t m_aacFrameLength = -1;
    std::int32_t m_bufferFullness = -1;
    std::int32_t m_rawDataBlocks = -1;
};

}  // namespace EsParser
