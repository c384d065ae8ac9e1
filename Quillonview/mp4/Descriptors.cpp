/*
 * Decodes the descriptor tree of an "esds" box from the outside in: box, ES descriptor, decoder
 * configuration, audio configuration, with the sync layer configuration as a second child of the
 * ES descriptor. A level peeks one tag byte and descends when it matches, so an absent child keeps
 * its earlier values. Whole bytes come straight from the ByteReader, packed fields through a
 * BitFields object on the same reader. The audio and decoder configurations and the box move on to
 * their declared end, while the ES and sync layer descriptors stop where their fields end.
 */
#include "Quillonview/mp4/Descriptors.h"

#include "Quillonview/mp4/BitFields.h"

namespace Mp4 {

namespace {

// Moves the reader to `end` when it stands before it; OutOfBoundsException when `end` lies beyond
// the reader's data.
void MoveTo(ByteReader& reader, const std::uint8_t* body, std::int32_t size)
{
    // The move is forward only: fields that ran past the declared size leave the reader where it
    // is. With a size of 20 and 13 bytes read, 7 are skipped.
    const std::size_t read = static_cast<std::size_t>(reader.Current() - body);
    if (read < static_cast<std::size_t>(size)) {
        reader.Skip(static_cast<std::int32_t>(static_cast<std::size_t>(size) - read));
    }
}

std::uint8_t ReadObjectType(BitFields& bits)
{
    // 31 is an escape: six more bits follow and give types 32 to 95. The bits 11111 000100 make
    // type 36.
    const std::uint8_t type = bits.Read8(5);
    return type == 31 ? static_cast<std::uint8_t>(32 + bits.Read8(6)) : type;
}

bool IsGaType(std::uint8_t type)
{
    return (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 || (type >= 19 && type <= 23);
}

// Gives the text for a type whose configuration ends the parse, or null when nothing more is read
// for it, as for types 0, 5 and 10. AudioSpecificConfig::Parse asks this after IsGaType has said
// no.
const char* UnreadConfiguration(std::uint8_t type)
{
    switch (type) {
    case 8: return "CelpSpecificConfig is not implemented";
    case 9: return "HvxcSpecificConfig is not implemented";
    case 12: return "TTSSpecificConfig is not implemented";
    case 13: case 14: case 15: case 16: return "StructuredAudioSpecificConfig is not implemented";
    case 24: return "ErrorResilientCelpSpecificConfig is not implemented";
    case 25: return "ErrorResilientHvxcSpecificConfig is not implemented";
    case 26: case 27: return "ParametricSpecificConfig is not implemented";
    case 28: return "SSCSpecificConfig is not implemented";
    case 30: return "SpatialSpecificConfig is not implemented";
    case 32: case 33: case 34: return "MPEG_1_2_SpecificConfig is not implemented";
    case 35: return "DSTSpecificConfig is not implemented";
    case 36: return "ALSSpecificConfig is not implemented";
    case 37: case 38: return "SLSSpecificConfig is not implemented";
    case 39: return "ELDSpecificConfig is not implemented";
    case 40: case 41: return "SymbolicMusicSpecificConfig is not implemented";
    default: return nullptr;
    }
}

// The caller must have copied channelConfiguration and audioObjectType into `ga` first, since both
// decide which bits follow.
void ReadGaSpecificConfig(BitFields& bits, GASpecificConfig& ga)
{
    ga.frameLengthFlag = bits.Read8(1);
    ga.dependsOnCoreCoder = bits.Read8(1);
    if (ga.dependsOnCoreCoder != 0) {
        ga.coreCoderDelay = static_cast<std::uint16_t>(bits.Read(14));
    }
    ga.extensionFlag = bits.Read8(1);
    // Configuration 0 means that the channel layout is spelled out in the bits that come next.
    // They are not read, so the fields behind them cannot be located and the parse ends.
    if (ga.channelConfiguration == 0) {
        throw NotImplementedException("program_config_element is not implemented");
    }
    const std::uint8_t type = ga.audioObjectType;
    if (type == 6 || type == 20) {
        ga.layerNr = bits.Read8(3);
    }
    // What follows the flag depends on the type: type 22 has two length fields, types 17, 19, 20
    // and 23 three resilience flags, and a type such as 2 goes straight to extensionFlag3.
    if (ga.extensionFlag != 0) {
        if (type == 22) {
            ga.numOfSubFrame = bits.Read8(5);
            ga.layer_length = static_cast<std::uint16_t>(bits.Read(11));
        }
        if (type == 17 || type == 19 || type == 20 || type == 23) {
            ga.aacSectionDataResilienceFlag = bits.Read8(1);
            ga.aacScalefactorDataResilienceFlag = bits.Read8(1);
            ga.aacSpectralDataResilienceFlag = bits.Read8(1);
        }
        ga.extensionFlag3 = bits.Read8(1);
    }
    ga.frameLength = ga.frameLengthFlag == 0 ? 1024 : 960;
}

}  // namespace

void BaseDescriptor::Parse(ByteReader& reader)
{
    m_tag = reader.ReadUInt8();
    std::int32_t size = 0;
    // Four bytes give at most 28 bits, so the size cannot turn negative; a top bit set in the
    // fourth is not followed. The bytes 0x81 0x0A give (1 << 7) | 10 = 138.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = reader.ReadUInt8();
        size = (size << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    m_size = size;
}

void AudioSpecificConfig::Parse(ByteReader& reader)
{
    BaseDescriptor::Parse(reader);
    // The declared size counts from here, behind the tag and the size bytes.
    const std::uint8_t* const body = reader.Current();
    {
        // The bit reader ends with this scope, before MoveTo works in whole bytes. A partly used
        // byte has already left the reader and counts as read.
        BitFields bits(reader);
        m_audioObjectType = ReadObjectType(bits);
        m_samplingFrequencyIndex = bits.Read8(4);
        // Index 15 is an escape for a rate written out in 24 bits.
        if (m_samplingFrequencyIndex == 15) {
            m_samplingFrequency = static_cast<std::uint32_t>(bits.Read(24));
        }
        m_channelConfiguration = bits.Read8(4);
        m_sbrPresentFlag = 0;
        m_psPresentFlag = 0;
        // Types 5 and 29 wrap another type: the extension rate comes first, then the inner type
        // replaces the outer one. Type 29 around type 2 leaves type 2 with both flags set.
        if (m_audioObjectType == 5 || m_audioObjectType == 29) {
            m_extensionAudioObjectType = 5;
            m_sbrPresentFlag = 1;
            m_psPresentFlag = m_audioObjectType == 29 ? 1 : 0;
            m_extensionSamplingFrequencyIndex = bits.Read8(4);
            if (m_extensionSamplingFrequencyIndex == 15) {
                m_extensionSamplingFrequency = static_cast<std::uint32_t>(bits.Read(24));
            }
            m_audioObjectType = ReadObjectType(bits);
            if (m_audioObjectType == 22) {
                m_extensionChannelConfiguration = bits.Read8(4);
            }
        } else {
            m_extensionAudioObjectType = 0;
        }
        const std::uint8_t type = m_audioObjectType;
        if (IsGaType(type)) {
            m_ga.samplingFrequencyIndex = m_samplingFrequencyIndex;
            m_ga.channelConfiguration = m_channelConfiguration;
            m_ga.audioObjectType = type;
            ReadGaSpecificConfig(bits, m_ga);
        } else if (const char* text = UnreadConfiguration(type)) {
            if (type == 30) {
                m_spatialFirstBit = bits.Read8(1);
            } else if (type == 36) {
                m_alsFirstByte = bits.Read8(8);
            }
            throw NotImplementedException(text);
        }
        if (type == 17 || (type >= 19 && type <= 23)) {
            m_epConfig = bits.Read8(2);
            // Values 2 and 3 call for the error protection part; 0 and 1 go on.
            if ((m_epConfig & 2) != 0) {
                throw NotImplementedException("ErrorProtectionSpecificConfig is not implemented");
            }
        }
    }
    MoveTo(reader, body, m_size);
}

void DecoderConfigDescriptor::Parse(ByteReader& reader)
{
    BaseDescriptor::Parse(reader);
    const std::uint8_t* const body = reader.Current();
    m_objectTypeIndication = reader.ReadUInt8();
    // One byte holds three fields: 0x15 gives stream type 5, up-stream 0 and reserved 1.
    const std::uint8_t byte = reader.ReadUInt8();
    m_streamType = byte >> 2;
    m_upStream = (byte >> 1) & 1;
    m_reserved = byte & 1;
    m_bufferSizeDB = static_cast<std::uint32_t>(reader.ReadUInt(3));
    m_maxBitrate = reader.ReadUInt32();
    m_avgBitrate = reader.ReadUInt32();
    if (reader.PeekUInt(1) == 5) {
        // A fresh object is needed because Parse writes just the fields that are present; values
        // of an earlier parse would otherwise remain.
        m_audioSpecificConfig = AudioSpecificConfig();
        m_audioSpecificConfig.Parse(reader);
    }
    MoveTo(reader, body, m_size);
}

void SLConfigDescriptor::Parse(ByteReader& reader)
{
    BaseDescriptor::Parse(reader);
    m_predefined = reader.ReadUInt8();
    // Values 1 and 2 stand for fixed settings and read nothing here, 0 reads the full set, and
    // other values leave the fields as they are.
    if (m_predefined == 1) {
        m_timeStampResolution = 1000;
        m_timeStampLength = 32;
    } else if (m_predefined == 2) {
        m_useTimeStampsFlag = 1;
    } else if (m_predefined == 0) {
        // These fields take 8 + 64 + 32 + 16 = 120 bits, which is 15 whole bytes, so no bits are
        // lost when the second BitFields starts below.
        BitFields bits(reader);
        m_useAccessUnitStartFlag = bits.Read8(1);
        m_useAccessUnitEndFlag = bits.Read8(1);
        m_useRandomAccessPointFlag = bits.Read8(1);
        m_hasRandomAccessUnitsOnlyFlag = bits.Read8(1);
        m_usePaddingFlag = bits.Read8(1);
        m_useTimeStampsFlag = bits.Read8(1);
        m_useIdleFlag = bits.Read8(1);
        m_durationFlag = bits.Read8(1);
        m_timeStampResolution = static_cast<std::uint32_t>(bits.Read(32));
        m_OCRResolution = static_cast<std::uint32_t>(bits.Read(32));
        m_timeStampLength = bits.Read8(8);
        m_OCRLength = bits.Read8(8);
        m_AU_Length = bits.Read8(8);
        m_instantBitrateLength = bits.Read8(8);
        m_degradationPriorityLength = static_cast<std::int32_t>(bits.Read(4));
        m_AU_seqNumLength = static_cast<std::int32_t>(bits.Read(5));
        m_packetSeqNumLength = static_cast<std::int32_t>(bits.Read(5));
        m_reserved = static_cast<std::int32_t>(bits.Read(2));
    }
    BitFields bits(reader);
    if (m_durationFlag != 0) {
        m_timeScale = static_cast<std::uint32_t>(bits.Read(32));
        m_accessUnitDuration = static_cast<std::uint16_t>(bits.Read(16));
        m_compositionUnitDuration = static_cast<std::uint16_t>(bits.Read(16));
    }
    // In a fresh object, predefined 1 leaves the flag at 0 and two 32-bit time stamps follow;
    // predefined 2 sets the flag and they are not read.
    if (m_useTimeStampsFlag == 0) {
        // Stored at most 64 bits wide; a longer length reads its bits and keeps the last 64.
        m_startDecodingTimeStamp = bits.Read(m_timeStampLength);
        m_startCompositionTimeStamp = bits.Read(m_timeStampLength);
    }
}

void ESDescriptor::Parse(ByteReader& reader)
{
    BaseDescriptor::Parse(reader);
    m_ES_ID = static_cast<std::uint16_t>(reader.ReadUInt(2));
    const std::uint8_t flags = reader.ReadUInt8();
    m_streamDependenceFlag = flags >> 7;
    m_URL_Flag = (flags >> 6) & 1;
    m_OCRstreamFlag = (flags >> 5) & 1;
    m_streamPriority = flags & 0x1F;
    // The optional fields follow in the order of their flags, so each has to be read or left out
    // before the next can be found.
    if (m_streamDependenceFlag != 0) {
        m_dependsOn_ES_ID = static_cast<std::uint16_t>(reader.ReadUInt(2));
    }
    if (m_URL_Flag != 0) {
        m_URLlength = reader.ReadUInt8();
        reader.Read(m_URLstring, m_URLlength);
    }
    if (m_OCRstreamFlag != 0) {
        m_OCR_ES_Id = static_cast<std::uint16_t>(reader.ReadUInt(2));
    }
    // The two tags are tested once each and in this order. On any other tag the reader stays put,
    // and ESD::Parse passes over the rest of the box.
    if (reader.PeekUInt(1) == 4) {
        m_decConfigDescr = DecoderConfigDescriptor();
        m_decConfigDescr.Parse(reader);
    }
    if (reader.PeekUInt(1) == 6) {
        m_slConfigDescr = SLConfigDescriptor();
        m_slConfigDescr.Parse(reader);
    }
}

void ESD::Parse(ByteReader& reader)
{
    // Noted before the header is read, as the box size counts from the box's first byte.
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    if (reader.PeekUInt(1) == 3) {
        m_esDescriptor = ESDescriptor();
        m_esDescriptor.Parse(reader);
    }
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    // A rest of zero or less means that the descriptors filled or overran the box; the reader then
    // stays where they ended.
    if (rest > 0) {
        if (static_cast<std::uint64_t>(rest) > reader.Remaining()) {
            throw OutOfBoundsException();
        }
        reader.Skip(static_cast<std::int32_t>(rest));
    }
}

}  // namespace Mp4
