#pragma once
// The elementary stream descriptor box ("esds") of MPEG-4 sample entries and the descriptor tree
// inside it: the ES descriptor, its decoder configuration with the audio specific configuration
// (and its GA part), and the sync layer configuration. Configurations of audio object types that
// nothing here reads end the parse with NotImplementedException.

#include "Quillonview/mp4/Box.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Mp4 {

// Tag and size of every descriptor; the size takes one to four bytes of 7 bits each, a set top
// bit meaning that another byte follows.
class BaseDescriptor : public IParsable {
public:
    void Parse(ByteReader& reader) override;

    std::uint8_t m_tag = 0;
    std::int32_t m_size = 0;
};

class ExtensionDescriptor final : public IParsable {
public:
    void Parse(ByteReader&) override {}
};

// GASpecificConfig, with copies of the fields of the audio configuration it depends on.
struct GASpecificConfig {
    std::uint8_t samplingFrequencyIndex = 0;
    std::uint8_t channelConfiguration = 0;
    std::uint8_t audioObjectType = 2;
    std::uint8_t frameLengthFlag = 0;
    std::uint8_t dependsOnCoreCoder = 0;
    std::uint16_t coreCoderDelay = 0;
    std::uint8_t extensionFlag = 0;
    std::uint8_t layerNr = 0;
    std::uint8_t numOfSubFrame = 0;
    std::uint16_t layer_length = 0;
    std::uint8_t aacSectionDataResilienceFlag = 0;
    std::uint8_t aacScalefactorDataResilienceFlag = 0;
    std::uint8_t aacSpectralDataResilienceFlag = 0;
    std::uint8_t extensionFlag3 = 0;
    std::int32_t frameLength = 0;  // 1024 or 960 once read
};

class DecoderSpecificInfo : public BaseDescriptor {
};

// The AudioSpecificConfig (tag 5). With SBR or PS signalling (types 5 and 29) the stored type is
// the underlying one, and the extension fields and flags say what stood in front of it.
class AudioSpecificConfig : public DecoderSpecificInfo {
public:
    void Parse(ByteReader& reader) override;

    std::uint8_t m_audioObjectType = 0;
    std::uint8_t m_samplingFrequencyIndex = 0;
    std::uint32_t m_samplingFrequency = 0;
    std::uint8_t m_channelConfiguration = 0;
    std::uint8_t m_extensionAudioObjectType = 0;
    std::uint8_t m_sbrPresentFlag = 0;
    std::uint8_t m_psPresentFlag = 0;
    std::uint8_t m_extensionSamplingFrequencyIndex = 0;
    std::uint32_t m_extensionSamplingFrequency = 0;
    std::uint8_t m_extensionChannelConfiguration = 0;
    std::uint8_t m_epConfig = 0;
    std::uint8_t m_spatialFirstBit = 0;   // type 30: the bit read before it fails
    std::uint8_t m_alsFirstByte = 0;      // type 36: the byte read before it fails
    GASpecificConfig m_ga;
};

class DecoderConfigDescriptor : public BaseDescriptor {
public:
    // The fixed fields, an audio specific configuration when the next tag is 5 (whatever the
    // object type says), then the reader moves to the end of the descriptor.
    void Parse(ByteReader& reader) override;

    std::uint8_t m_objectTypeIndication = 0;
    std::int32_t m_streamType = 0;
    std::uint8_t m_upStream = 0;
    std::uint8_t m_reserved = 0;
    std::uint32_t m_bufferSizeDB = 0;
    std::uint32_t m_maxBitrate = 0;
    std::uint32_t m_avgBitrate = 0;
    AudioSpecificConfig m_audioSpecificConfig;
    BaseDescriptor m_profileLevelIndicationIndex;  // never filled
};

class SLConfigDescriptor : public BaseDescriptor {
public:
    void Parse(ByteReader& reader) override;

    std::uint8_t m_predefined = 0;
    std::uint8_t m_useAccessUnitStartFlag = 0;
    std::uint8_t m_useAccessUnitEndFlag = 0;
    std::uint8_t m_useRandomAccessPointFlag = 0;
    std::uint8_t m_hasRandomAccessUnitsOnlyFlag = 0;
    std::uint8_t m_usePaddingFlag = 0;
    std::uint8_t m_useTimeStampsFlag = 0;
    std::uint8_t m_useIdleFlag = 0;
    std::uint8_t m_durationFlag = 0;
    std::uint32_t m_timeStampResolution = 0;
    std::uint32_t m_OCRResolution = 0;
    std::uint8_t m_timeStampLength = 0;
    std::uint8_t m_OCRLength = 0;
    std::uint8_t m_AU_Length = 0;
    std::uint8_t m_instantBitrateLength = 0;
    std::int32_t m_degradationPriorityLength = 0;
    std::int32_t m_AU_seqNumLength = 0;
    std::int32_t m_packetSeqNumLength = 0;
    std::int32_t m_reserved = 0;
    std::uint32_t m_timeScale = 0;
    std::uint16_t m_accessUnitDuration = 0;
    std::uint16_t m_compositionUnitDuration = 0;
    std::uint64_t m_startDecodingTimeStamp = 0;
    std::uint64_t m_startCompositionTimeStamp = 0;
};

class ESDescriptor : public BaseDescriptor {
public:
    // The fields, then a decoder configuration when the next tag is 4 and a sync layer
    // configuration when the tag after it is 6. Does not move to its own end.
    void Parse(ByteReader& reader) override;

    std::uint16_t m_ES_ID = 0;
    std::uint8_t m_streamDependenceFlag = 0;
    std::uint8_t m_URL_Flag = 0;
    std::uint8_t m_OCRstreamFlag = 0;
    std::int32_t m_streamPriority = 0;
    std::uint16_t m_dependsOn_ES_ID = 0;
    std::uint8_t m_URLlength = 0;
    std::vector<std::uint8_t> m_URLstring;
    std::uint16_t m_OCR_ES_Id = 0;
    DecoderConfigDescriptor m_decConfigDescr;
    SLConfigDescriptor m_slConfigDescr;
    std::vector<std::uint8_t> m_IPI_DescrPointer;   // never filled
    std::vector<std::uint8_t> m_IP_IdentificationDataSet;  // never filled
    std::vector<ExtensionDescriptor> m_extensions;  // never filled
};

class ESD : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("esds")};

    // The full-box header, an ES descriptor when the next byte is its tag (3), then the reader
    // moves to the end of the box.
    void Parse(ByteReader& reader) override;

    ESDescriptor m_esDescriptor;
};

}  // namespace Mp4
