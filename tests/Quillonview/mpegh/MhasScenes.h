/*
 * Builds MPEG-H configurations and audio scenes as plain structs and packs them into MHAS packets,
 * so that a test can describe a stream in a few lines. Config stands alone, while the group,
 * switch group and preset builders make the parts that Scene collects. ConfigPacket, AsiPacket and
 * FramePacket then serialise with the library's writer, and a test joins their results into one
 * stream. Integer arguments are narrowed to the field width unchecked, so the caller has to keep
 * IDs and counts in range.
 */
#pragma once
// Small configurations, audio scenes and streams for the wrapper and parser tests, written with
// the library's own writer.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/mhasasipacket.h"
#include "Quillonview/mhas/mhasconfigpacket.h"

namespace MhasTest {

using Asi = mmt::CMhasAsiPacket;

// A 48 kHz low-complexity configuration with a CICP reference layout and signal groups of the
// given types and sizes (channel groups use the reference layout).
inline mmt::SMpegh3daConfig Config(std::vector<std::pair<int, int>> groups, int cicpLayout = 6, int pli = 0x0C)
{
    mmt::SMpegh3daConfig config;
    config.mpegh3daProfileLevelIndication = static_cast<std::uint8_t>(pli);
    // Index 3 is the coded form of 48000 Hz, so this field and the next have to change together.
    config.usacSamplingFrequencyIndex = 3;
    config.usacSamplingFrequency = 48000;
    config.coreSbrFrameLengthIndex = 1;
    config.referenceLayout = std::make_shared<mmt::SSpeakerConfig3d>();
    config.referenceLayout->speakerLayoutType = 0;
    config.referenceLayout->CICPspeakerLayoutIdx = static_cast<std::uint8_t>(cicpLayout);
    for (const auto& [type, signals] : groups) {
        auto group = std::make_shared<mmt::SSignalGroup>();
        group->signalGroupType = static_cast<std::uint8_t>(type);
        group->numberOfSignals = static_cast<std::uint32_t>(signals);
        if (type == 0) {
            // The group shares the reference layout object and does not copy it, so a later change
            // through either pointer shows in both. Groups of other types keep a null layout.
            group->audioChannelLayout = config.referenceLayout;
        }
        config.signals3d.signalGroups.push_back(group);
    }
    return config;
}

inline Asi::SAudioSceneGroup ConjunctGroup(int id, int start, int members, bool defaultOn = true)
{
    Asi::SAudioSceneGroup group;
    group.mae_groupID = static_cast<std::uint8_t>(id);
    group.mae_defaultOnOff = defaultOn;
    // Stored as the count less one: 6 members become 5. The count must be at least 1, since 0
    // would wrap to 255.
    group.mae_bsGroupNumMembers = static_cast<std::uint8_t>(members - 1);
    group.mae_hasConjunctMembers = true;
    group.mae_startID = static_cast<std::uint8_t>(start);
    return group;
}

inline Asi::SAudioSceneGroup ListedGroup(int id, std::vector<std::uint8_t> members)
{
    Asi::SAudioSceneGroup group;
    group.mae_groupID = static_cast<std::uint8_t>(id);
    group.mae_defaultOnOff = true;
    // The size has to be read before the list is moved away on the next line. An empty list would
    // wrap to 255.
    group.mae_bsGroupNumMembers = static_cast<std::uint8_t>(members.size() - 1);
    group.mae_metaDataElementID = std::move(members);
    return group;
}

inline Asi::SAudioSceneSwitchGroup SwitchGroup(int id, std::vector<std::uint8_t> members, int defaultGroup)
{
    Asi::SAudioSceneSwitchGroup group;
    group.mae_switchGroupID = static_cast<std::uint8_t>(id);
    group.mae_switchGroupMemberID = std::move(members);
    // This is a group ID and not a position in the list: SwitchGroup(1, {2, 3}, 2) makes group 2
    // the default.
    group.mae_switchGroupDefaultGroupID = static_cast<std::uint8_t>(defaultGroup);
    return group;
}

// A preset of conditions {reference ID, on}; a condition that is on carries no gain or position.
inline Asi::SAudioSceneGroupPresets Preset(int id, int kind, std::vector<std::pair<int, bool>> conditions)
{
    Asi::SAudioSceneGroupPresets preset;
    preset.mae_groupPresetID = static_cast<std::uint8_t>(id);
    preset.mae_groupPresetKind = static_cast<std::uint8_t>(kind);
    for (const auto& [reference, on] : conditions) {
        auto condition = std::make_shared<Asi::SAudioScenePresetCondition>();
        condition->mae_groupPresetReferenceID = static_cast<std::uint8_t>(reference);
        condition->mae_groupPresetConditionOnOff = on;
        // An entry that is off keeps a null pointer here, so a test that adds a gain afterwards
        // has to pick an entry that is on.
        if (on) {
            condition->condition = std::make_shared<Asi::SCondition>();
        }
        preset.conditions.push_back(condition);
    }
    return preset;
}

// The kind picks the ID field that receives id: 0 the group, 1 the switch group, any other value
// the preset.
inline std::shared_ptr<Asi::SAudioSceneDescription> Description(int kind, int id, std::uint32_t language,
                                                                 const std::string& text)
{
    auto element = std::make_shared<Asi::SAudioSceneDescription>();
    Asi::SAudioSceneDescriptionBlock block;
    (kind == 0 ? block.descriptionGroupID : kind == 1 ? block.descriptionSwitchGroupID : block.descriptionGroupPresetID) =
        static_cast<std::uint8_t>(id);
    block.languages.push_back({language, Bytes(text.begin(), text.end())});
    element->blocks.push_back(block);
    return element;
}

inline Asi::SAudioSceneInfo Scene(std::vector<Asi::SAudioSceneGroup> groups,
                                  std::vector<Asi::SAudioSceneSwitchGroup> switchGroups = {},
                                  std::vector<Asi::SAudioSceneGroupPresets> presets = {},
                                  std::vector<Asi::SAudioSceneDataSet> dataSets = {})
{
    Asi::SAudioSceneInfo scene;
    scene.mae_isMainStream = true;
    scene.groups = std::move(groups);
    scene.switchGroups = std::move(switchGroups);
    scene.groupPresets = std::move(presets);
    scene.dataSets = std::move(dataSets);
    return scene;
}

inline Bytes ConfigPacket(const mmt::SMpegh3daConfig& config, std::uint64_t label = 1)
{
    return mmt::writeMhasPacket(1, label, mmt::writeMpegh3daConfig(config));
}
inline Bytes AsiPacket(const Asi::SAudioSceneInfo& scene, std::uint64_t label = 1)
{
    return mmt::writeMhasPacket(3, label, mmt::writeAudioSceneInfo(scene));
}
// The payload is a fill pattern, not coded audio. It serves tests that need a frame to be present
// after the configuration.
inline Bytes FramePacket(std::uint64_t label = 1, std::size_t size = 8)
{
    return mmt::writeMhasPacket(2, label, Bytes(size, 0x5A));
}

// The first letter lands in the highest byte: 'e', 'n', 'g' gives 0x656E67. Letters must be ASCII,
// because where char is signed a higher one would sign-extend over the bytes above it.
constexpr std::uint32_t LanguageCode(char a, char b, char c)
{
    return (static_cast<std::uint32_t>(a) << 16) | (static_cast<std::uint32_t>(b) << 8) | static_cast<std::uint32_t>(c);
}

}  // namespace MhasTest
