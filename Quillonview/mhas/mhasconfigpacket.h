#pragma once
// The configuration packet: type 1, the leading part of mpegh3daConfig() (profile and level,
// sampling frequency, frame length, reference loudspeaker layout and signal groups). The decoder
// configuration after the signal groups is not read.

#include "Quillonview/mhas/mhaspacket.h"

#include <map>
#include <memory>
#include <vector>

namespace mmt {

class BitParserWrapper;

// One loudspeaker of a flexible layout.
struct SSpeakerDescription {
    std::uint8_t CICPspeakerIdx = 255;  // 255: given by angles
    std::int8_t elevationAngle = 0;     // degrees, up positive
    std::int16_t azimuthAngle = 0;      // degrees, left positive
    bool isLFE = false;
    bool canHaveSymmetricPair = false;  // neither 0 nor 180 degrees
    bool operator==(const SSpeakerDescription&) const = default;
};

// One SpeakerConfig3d().
struct SSpeakerConfig3d {
    std::uint8_t speakerLayoutType = 255;  // 0 CICP layout, 1 CICP list, 2 flexible, 3 count only; 255 not read
    std::uint32_t numSpeakers = 0;
    std::uint8_t CICPspeakerLayoutIdx = 255;
    std::vector<std::uint8_t> CICPspeakerIdx;
    std::vector<SSpeakerDescription> speakerDescriptions;
    bool operator==(const SSpeakerConfig3d&) const = default;
};

struct SSignalGroup {
    // The signal indices given to the group. Its name would be `signals`, but Qt defines that word
    // as a macro in every file that sees its headers, and the presenters that read this do.
    std::vector<std::uint8_t> signalIndices;
    std::uint8_t groupIndex = 255;
    std::uint8_t signalGroupType = 255;  // 0 channels, 1 objects, 3 HOA
    std::uint32_t numberOfSignals = 0;
    std::shared_ptr<SSpeakerConfig3d> audioChannelLayout;
    std::uint32_t hoaSignalCount = 0;
    std::uint32_t objectSignalCount = 0;
    std::uint32_t channelSignalCount = 0;
    bool operator==(const SSignalGroup& o) const
    {
        return signalIndices == o.signalIndices && groupIndex == o.groupIndex && signalGroupType == o.signalGroupType &&
               numberOfSignals == o.numberOfSignals && SamePointee(audioChannelLayout, o.audioChannelLayout) &&
               hoaSignalCount == o.hoaSignalCount && objectSignalCount == o.objectSignalCount &&
               channelSignalCount == o.channelSignalCount;
    }
};

// Which group carries a signal, and where in it.
struct SSignalRef {
    std::shared_ptr<SSignalGroup> group;
    std::uint8_t position = 0;
    bool operator==(const SSignalRef& o) const { return SamePointee(group, o.group) && position == o.position; }
};

struct SSignals3d {
    std::uint8_t numSignalGroups = 0;
    std::vector<std::shared_ptr<SSignalGroup>> signalGroups;
    std::map<std::uint8_t, SSignalRef> signalMap;
};

struct SMpegh3daConfig {
    std::uint8_t mpegh3daProfileLevelIndication = 0;
    std::uint8_t usacSamplingFrequencyIndex = 0;
    std::uint8_t coreSbrFrameLengthIndex = 0;
    bool receiverDelayCompensation = false;
    std::int32_t outputFrameLength = -1;
    std::int32_t outputSamplingFrequency = -1;
    std::int32_t usacSamplingFrequency = -1;
    SSignals3d signals3d;
    std::shared_ptr<SSpeakerConfig3d> referenceLayout;
};

class CMhasConfigPacket : public CMhasPacket {
public:
    CMhasConfigPacket(ByteIter& begin, ByteIter end);
    void setPayload(ByteIter begin, ByteIter end) override;
    std::string packetName() const override { return "Config-Packet"; }

    const SMpegh3daConfig& config() const { return m_config; }

    // Reads an mpegh3daConfig() payload into a record.
    static void parseMpegh3daConfig(ByteIter begin, ByteIter end, SMpegh3daConfig& config);

private:
    SMpegh3daConfig m_config;
};

// The loudspeaker count of a CICP layout index (1 to 20); 0 when the index has none.
std::uint32_t cicpLayoutSpeakerCount(std::uint32_t index);

}  // namespace mmt
