/*
 * Turns the bits at one candidate sync position into the working AudioEsInfo record.
 * FindSyncedFrame calls it for each plausible offset, and any non-zero result sends that search on
 * to a later byte. The header is read in one pass and checked as a whole, and the stream's values
 * are filled in after the length checks have passed.
 */
#include "Quillonview/esparsers/AdtsParser.h"

#include "Quillonview/foundation/BitReader.h"

namespace EsParser {

std::int32_t AdtsParser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    AudioEsInfo& info = m_info;
    // Drops the flags of the caller's record and of rejected candidates, so a set bit comes from
    // this header.
    info.flags = 0;
    BitReader r(frame, m_data + m_length);
    if (r.ReadBits(12) != 0xFFF) {
        return EsResult::kNotFound;
    }
    const std::int32_t id = r.ReadBits(1);
    m_layer = r.ReadBits(2);
    m_protectionAbsent = r.ReadBits(1);
    m_profileObjectType = r.ReadBits(2);
    m_samplingFrequencyIndex = r.ReadBits(4);
    m_privateBit = r.ReadBits(1);
    m_channelConfiguration = r.ReadBits(3);
    m_originalCopy = r.ReadBits(1);
    m_home = r.ReadBits(1);
    r.ReadBits(1);  // copyright_identification_bit
    const std::int32_t lastFixed = r.ReadBits(1);
    m_aacFrameLength = r.ReadBits(13);
    m_bufferFullness = r.ReadBits(11);
    m_rawDataBlocks = r.ReadBits(2);
    m_id = id < 0 ? -1 : (id == 0 ? 2 : 1);
    if (id < 0 || m_layer < 0 || m_protectionAbsent < 0 || m_profileObjectType < 0 || m_samplingFrequencyIndex < 0 ||
        m_privateBit != 0 || m_channelConfiguration < 0 || m_originalCopy < 0 || m_home < 0 || lastFixed < 0 ||
        m_aacFrameLength < 0 || m_bufferFullness < 0 || m_rawDataBlocks < 0) {
        return EsResult::kNotFound;
    }
    // The reads above add up to 56 bits, the 7-byte header without CRC.
    std::int32_t headerBits = 56;
    if (m_protectionAbsent == 0) {
        // With protection, each raw block beyond the first adds a 16-bit position before the CRC:
        // m_rawDataBlocks 3 gives 4 reads and a 15-byte header.
        const std::int32_t reads = m_rawDataBlocks > 0 ? m_rawDataBlocks + 1 : 1;
        for (std::int32_t i = 0; i < reads; ++i) {
            if (r.ReadBits(16) < 0) {
                return EsResult::kNotFound;
            }
            headerBits += 16;
        }
    }
    // The frame length counts the header too, so a value below the header size is rejected.
    const std::int64_t rest = static_cast<std::int64_t>(m_aacFrameLength) - headerBits / 8;
    if (rest < 0) {
        return EsResult::kNotFound;
    }
    const std::int64_t remaining = (m_data + m_length) - frame - headerBits / 8;
    if (rest > remaining) {
        return EsResult::kOutOfSync;
    }
    // Indices 13 and 14 are reserved and 15 (an explicit rate) has no place in an ADTS header:
    // the frame is still read, but it states no sampling rate.
    const std::int32_t sampleRate = AacSamplingFrequency(m_samplingFrequencyIndex);
    if (sampleRate > 0) {
        info.sampleRate = static_cast<std::uint32_t>(sampleRate);
        info.flags |= AudioEsInfo::kSampleRate;
    } else {
        info.sampleRate = 0;
    }
    if (m_id == 1) {
        static constexpr std::uint32_t kProfiles[4] = {1, 2, 3, 0};
        // Two bits, already checked for a failed read, keep the index within 0..3.
        info.aacProfile = kProfiles[m_profileObjectType];
        info.flags |= AudioEsInfo::kAacProfile;
    } else {
        info.aacObjectType = static_cast<std::uint32_t>(m_profileObjectType + 1);
        info.flags |= AudioEsInfo::kAacObjectType;
    }
    if (m_channelConfiguration >= 1 && m_channelConfiguration <= 7) {
        // Configuration 2 gives mode 35; 0 names no layout and leaves the flag unset.
        info.audioMode = static_cast<std::uint32_t>(33 + m_channelConfiguration);
        info.flags |= AudioEsInfo::kAudioMode;
    } else {
        info.audioMode = 0;
    }
    info.original = m_originalCopy == 1;
    info.flags |= AudioEsInfo::kOriginal;
    if (frameSize != nullptr) {
        *frameSize = m_aacFrameLength;
    }
    return 0;
}

}  // namespace EsParser
