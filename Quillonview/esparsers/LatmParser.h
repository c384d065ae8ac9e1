#pragma once
// MPEG-4 AAC in LATM with LOAS framing. LOAS frames do not align with PES packets, so the parser
// keeps the bytes it has not used yet and goes on with them at the next call. Every frame that
// carries its own StreamMuxConfig() describes the stream by the AudioSpecificConfig() of the first
// layer of the first program. Payloads are skipped, never decoded.

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/foundation/BitReader.h"

#include <vector>

namespace EsParser {

// One layer of a program in StreamMuxConfig(); every member -1 until read.
struct LatmLayer {
    std::int32_t useSameConfig = -1;
    std::int32_t streamID = -1;
    std::int32_t audioObjectType = -1;
    std::int32_t samplingFrequencyIndex = -1;
    std::int32_t samplingFrequency = -1;
    std::int32_t channelConfiguration = -1;
    std::int32_t extensionAudioObjectType = -1;
    std::int32_t extensionSamplingFrequencyIndex = -1;
    std::int32_t extensionSamplingFrequency = -1;
    std::int32_t sbrPresentFlag = -1;
    std::int32_t psPresentFlag = -1;
    std::int32_t aacSectionDataResilienceFlag = -1;
    std::int32_t aacScalefactorDataResilienceFlag = -1;
    std::int32_t aacSpectralDataResilienceFlag = -1;
    std::int32_t extensionChannelConfiguration = -1;
    std::int32_t epConfig = -1;
    std::int32_t directMapping = -1;
    std::int32_t frameLengthType = -1;
    std::int32_t latmBufferFullness = -1;
    std::int32_t coreFrameOffset = -1;
    std::int32_t frameLength = -1;
    std::int32_t CELPframeLengthTableIndex = -1;
    std::int32_t HVXCframeLengthTableIndex = -1;
    std::int32_t MuxSlotLengthBytes = -1;
    std::int32_t MuxSlotLengthCoded = -1;
    std::int32_t numChunk = -1;
    std::int32_t AuEndFlag = -1;
};

// The StreamMuxConfig() of a frame; the running stream numbering maps to (program, layer).
struct LatmConfig {
    std::int32_t useSameStreamMux = -1;
    std::int32_t audioMuxVersion = -1;
    std::int32_t audioMuxVersionA = -1;
    std::int32_t taraBufferFullness = -1;
    std::int32_t allStreamsSameTimeFraming = -1;
    std::int32_t numSubFrames = -1;
    std::int32_t otherDataPresent = -1;
    std::int32_t otherDataLenBits = -1;
    std::int32_t crcCheckPresent = -1;
    std::int32_t crcCheckSum = -1;
    std::vector<std::vector<LatmLayer>> programs;
    std::vector<std::pair<std::int32_t, std::int32_t>> streams;
};

class LatmParser : public AudioBsParser, public AacAudioInfo {
public:
    LatmParser() : AudioBsParser(EsStreamKind::kLatm) {}

    // The longest LOAS frame (13-bit length plus the 3-byte header).
    static constexpr std::size_t kMaxFrame = 8191 + 3;
    // Bytes kept between calls at most: a frame waiting for its next sync word and the bytes
    // after it. Data that holds no usable sync word is not kept beyond this.
    static constexpr std::size_t kMaxCarry = 4 * kMaxFrame;

    std::int32_t Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record) override;
    std::int32_t FindFrame() override;
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;

    std::int32_t GetSamplingFrequencyIndex() const override;
    std::int32_t GetSamplingFrequency() const override;
    std::int32_t GetAudioObjectType() const override;
    bool CarriesAudioSpecificConfig() const override { return true; }

    // Bytes received and not yet consumed.
    std::size_t GetCarriedBytes() const { return m_buffer.size(); }
    const LatmConfig& GetConfig() const { return m_config; }

private:
    std::int32_t AudioMuxElement(BitReader& r, std::int32_t bytesLeft, std::int32_t& muxLengthBytes);
    std::int32_t StreamMuxConfig(BitReader& r, LatmConfig& c);
    std::int32_t AudioSpecificConfig(BitReader& r, LatmLayer& layer, std::int64_t lengthBits);
    std::int32_t GaSpecificConfig(BitReader& r, LatmLayer& layer);
    std::int32_t PayloadLengthInfo(BitReader& r, LatmConfig& c);
    std::int32_t PayloadMux(BitReader& r, LatmConfig& c);
    void FillRecord();
    const LatmLayer* FirstLayer() const;

    std::vector<std::uint8_t> m_buffer;
    LatmConfig m_config;
    LatmLayer m_lastAsc;
    bool m_haveAsc = false;
};

}  // namespace EsParser
