#pragma once
// Turns the bytes of an MPEG-H audio stream in MHAS form into one stream description: the
// configuration of the latest configuration packet and the audio scene (groups, switch groups,
// presets with their descriptions) of the latest audio scene information packet. Framing errors
// reset the wrapper to searching for sync; errors in one packet's content drop that packet only.

#include "Quillonview/mhas/mhasasipacket.h"
#include "Quillonview/mhas/mhasconfigpacket.h"
#include "Quillonview/mhas/mhaspacket.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mmt {

class CMhasInfoWrapper {
public:
    struct SDescription {
        std::array<std::uint8_t, 3> language{};  // ISO 639-2 letters, first letter first
        std::string text;                         // the description bytes as coded (UTF-8)
        bool operator==(const SDescription&) const = default;
    };

    // 1: the group is exactly this signal group; 2: the signal group lies wholly inside the group;
    // 3: the signal group carries only part of the group or also other signals.
    struct SSignalGroupRef {
        std::int32_t relation = 0;
        std::shared_ptr<SSignalGroup> signalGroup;
        bool operator==(const SSignalGroupRef& o) const
        {
            return relation == o.relation && SamePointee(signalGroup, o.signalGroup);
        }
    };

    struct SGroupInfo {
        std::uint8_t groupId = 0;
        std::vector<SDescription> descriptions;
        std::vector<SSignalRef> signalRefs;
        std::uint8_t mae_groupID = 0;
        std::uint8_t mae_allowOnOff = 0;
        std::uint8_t mae_defaultOnOff = 0;
        std::uint8_t mae_allowPositionInteractivity = 0;
        std::uint8_t mae_interactivityMinAzOffset = 0;
        std::uint8_t mae_interactivityMaxAzOffset = 0;
        std::uint8_t mae_interactivityMinElOffset = 0;
        std::uint8_t mae_interactivityMaxElOffset = 0;
        std::uint8_t mae_interactivityMinDistFactor = 0;
        std::uint8_t mae_interactivityMaxDistFactor = 0;
        std::uint8_t mae_allowGainInteractivity = 0;
        std::uint8_t mae_interactivityMinGain = 0;
        std::uint8_t mae_interactivityMaxGain = 0;
        std::uint8_t mae_bsGroupNumMembers = 0;
        std::uint8_t mae_contentKind = 0;
        std::int32_t mae_contentLanguage = -1;
        std::vector<SSignalGroupRef> signalGroupRefs;
        bool operator==(const SGroupInfo&) const = default;
    };

    struct SSwitchGroupInfo {
        std::uint8_t switchGroupId = 0;
        std::vector<SDescription> descriptions;
        std::uint8_t defaultGroupId = 0;
        std::vector<std::uint8_t> groupIds;
        std::uint8_t mae_switchGroupAllowOnOff = 0;
        std::uint8_t mae_switchGroupDefaultOnOff = 0;
        std::uint8_t mae_switchGroupDefaultGroupID = 0;
        bool operator==(const SSwitchGroupInfo&) const = default;
    };

    // One condition of a preset: `id` names a group (memberKind 1) or a switch group (2).
    struct SGroupPresetMember {
        std::uint8_t id = 0;
        std::int32_t memberKind = 1;
        bool conditionOnOff = false;
        std::shared_ptr<CMhasAsiPacket::SCondition> condition;
        bool operator==(const SGroupPresetMember& o) const
        {
            return id == o.id && memberKind == o.memberKind && conditionOnOff == o.conditionOnOff &&
                   SamePointee(condition, o.condition);
        }
    };

    struct SGroupPresetInfo {
        std::uint8_t groupPresetId = 0;
        std::uint8_t groupPresetKind = 0;
        std::vector<SDescription> descriptions;
        std::vector<SGroupPresetMember> groupIds;
        bool operator==(const SGroupPresetInfo&) const = default;
    };

    struct SMhasBufferInfo {
        std::shared_ptr<SSpeakerConfig3d> referenceLayout;
        std::map<std::uint8_t, SGroupInfo> groups;
        std::map<std::uint8_t, SSwitchGroupInfo> switchGroups;
        std::map<std::uint8_t, SGroupPresetInfo> groupPresets;
        std::vector<std::shared_ptr<SSignalGroup>> signalGroups;
        bool parserWasReset = false;
        // A configuration packet was read: until then the configuration values below are the
        // defaults, not the stream's.
        bool configurationRead = false;
        std::uint8_t mpegh3daProfileLevelIndication = 0;
        std::int32_t outputFrameLength = -1;
        std::int32_t outputSamplingFrequency = -1;
        std::int32_t usacSamplingFrequency = -1;
        bool receiverDelayCompensation = false;
        // Equal content: the shared parts compare by what they hold.
        bool operator==(const SMhasBufferInfo& o) const;
    };

    // Appends the bytes, frames what is complete and processes the packets.
    void feed(const std::vector<std::uint8_t>& bytes);
    bool isMhasInfoAvailable() const { return m_isMhasInfoAvailable; }
    // A copy of the description; clears the reset mark. Throws when none is available.
    SMhasBufferInfo getMhasBufferInfo();

private:
    void parsePackets();
    void processPackets();
    void processAudioSceneInfo(const CMhasAsiPacket::SAudioSceneInfo& asi);
    void buildGroups(const CMhasAsiPacket::SAudioSceneInfo& asi);
    void buildSwitchGroups(const CMhasAsiPacket::SAudioSceneInfo& asi);
    void buildGroupPresets(const CMhasAsiPacket::SAudioSceneInfo& asi, std::vector<std::uint8_t>& groupPresetIds);
    void applyDescriptions(const CMhasAsiPacket::SAudioSceneDescription& description, std::uint8_t dataType);
    void applyGroupPresetExtension(const CMhasAsiPacket::SAudioSceneGrpPresetEx& presetExt,
                                   const std::vector<std::uint8_t>& groupPresetIds);

    bool m_isSynced = false;
    std::vector<std::uint8_t> m_buffer;
    std::deque<std::unique_ptr<CMhasPacket>> m_packets;
    SMhasBufferInfo m_mhasBufferInfo;
    SSignals3d m_signals3d;
    bool m_isMhasInfoAvailable = false;
    bool m_configPending = false;
};

}  // namespace mmt
