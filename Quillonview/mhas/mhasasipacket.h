/*
 * Holds one audio scene as a tree of plain records with SAudioSceneInfo at the root and the
 * groups, switch groups, presets and data sets in vectors below it. The records refer to each
 * other by coded id or by position in a vector, not by pointer, so the order of the vectors
 * carries meaning. Data sets differ in shape and hang from a common polymorphic base; a reader
 * picks the derived type by mae_dataType and casts. The packet owns the tree and lends it out as a
 * const reference. A copy of the tree duplicates the vectors but shares the conditions and
 * data-set elements held by shared_ptr.
 */
#pragma once
// The audio scene information packet: type 3, mae_AudioSceneInfo() with its groups, switch groups,
// presets and data sets. Values are kept as coded; nothing is converted to angles or decibels.

#include "Quillonview/mhas/mhaspacket.h"

#include <memory>
#include <vector>

namespace mmt {

class BitParserWrapper;

class CMhasAsiPacket : public CMhasPacket {
public:
    // The members are given in one of two ways. With mae_hasConjunctMembers set they run upwards
    // from mae_startID; otherwise mae_metaDataElementID lists them. A start of 4 with
    // mae_bsGroupNumMembers 2 means the elements 4, 5 and 6.
    struct SAudioSceneGroup {
        std::uint8_t mae_groupID = 0;
        bool mae_allowOnOff = false;
        bool mae_defaultOnOff = false;
        bool mae_allowPositionInteractivity = false;
        std::uint8_t mae_interactivityMinAzOffset = 0;
        std::uint8_t mae_interactivityMaxAzOffset = 0;
        std::uint8_t mae_interactivityMinElOffset = 0;
        std::uint8_t mae_interactivityMaxElOffset = 0;
        std::uint8_t mae_interactivityMinDistFactor = 0;
        std::uint8_t mae_interactivityMaxDistFactor = 0;
        bool mae_allowGainInteractivity = false;
        std::uint8_t mae_interactivityMinGain = 0;
        std::uint8_t mae_interactivityMaxGain = 0;
        std::uint8_t mae_bsGroupNumMembers = 0;  // members - 1
        bool mae_hasConjunctMembers = false;
        std::uint8_t mae_startID = 0;
        std::vector<std::uint8_t> mae_metaDataElementID;
        // CMhasInfoWrapper sets this and the two fields below on its own copy of the scene, when a
        // data set of type 2 names the group.
        bool hasContentData = false;
        std::uint8_t mae_contentKind = 0;
        // Signed, unlike the coded value, so that -1 can stand for a language that was not given.
        std::int32_t mae_contentLanguage = -1;
    };

    struct SAudioSceneSwitchGroup {
        std::uint8_t mae_switchGroupID = 0;
        bool mae_switchGroupAllowOnOff = false;
        bool mae_switchGroupDefaultOnOff = false;
        std::uint8_t mae_switchGroupDefaultGroupID = 0;
        // Each entry is the mae_groupID of a group in the same scene; CMhasInfoWrapper refuses a
        // switch group that names an unknown one.
        std::vector<std::uint8_t> mae_switchGroupMemberID;
    };

    struct SCondition {
        bool mae_groupPresetDisableGainInteractivity = false;
        bool mae_groupPresetGainFlag = false;
        std::uint8_t mae_groupPresetGain = 0;
        bool mae_groupPresetDisablePositionInteractivity = false;
        bool mae_groupPresetPositionFlag = false;
        std::uint8_t mae_groupPresetAzOffset = 0;
        std::uint8_t mae_groupPresetElOffset = 0;
        std::uint8_t mae_groupPresetDistFactor = 0;
        // Compares the contents. Conditions are held by shared_ptr, and two readings of the same
        // scene make separate objects whose pointers differ although the values agree.
        bool operator==(const SCondition&) const = default;
    };

    struct SAudioScenePresetCondition {
        // A group id by default. It is a switch group id when the preset's extension has its
        // mae_isSwitchGroupCondition flag set at the same position.
        std::uint8_t mae_groupPresetReferenceID = 0;
        bool mae_groupPresetConditionOnOff = false;
        std::shared_ptr<SCondition> condition;  // only when the condition is on
    };

    struct SAudioSceneGroupPresets {
        std::uint8_t mae_groupPresetID = 0;
        std::uint8_t mae_groupPresetKind = 0;
        // The order must be kept: the preset extension finds its condition by index only.
        std::vector<std::shared_ptr<SAudioScenePresetCondition>> conditions;
    };

    // ---- data-set elements ------------------------------------------------------------------------

    struct SAudioSceneDataElement {
        // Makes the type polymorphic, which dynamic_cast on a data set's element requires.
        virtual ~SAudioSceneDataElement() = default;
    };

    struct SAudioSceneDescriptionLanguage {
        // Three 8-bit characters, the first in bits 16 to 23: 0x656E67 holds 65, 6E, 67, which is
        // "eng".
        std::uint32_t mae_bsDescriptionLanguage = 0;
        // Raw bytes whose length is the vector's size; no terminator is needed.
        std::vector<std::uint8_t> mae_descriptionData;
    };
    // One of the three ids counts, chosen by the type of the enclosing data set: the group for 0,
    // the switch group for 1, the preset for 5.
    struct SAudioSceneDescriptionBlock {
        std::uint8_t descriptionGroupID = 0;
        std::uint8_t descriptionSwitchGroupID = 0;
        std::uint8_t descriptionGroupPresetID = 0;
        std::vector<SAudioSceneDescriptionLanguage> languages;
    };
    struct SAudioSceneDescription : SAudioSceneDataElement {
        std::vector<SAudioSceneDescriptionBlock> blocks;
    };

    struct SAudioSceneContentData {
        std::uint8_t mae_ContentDataGroupID = 0;
        // To be used only if mae_hasContentLanguage is set, since 0 is also the value of a
        // language that was not read.
        std::uint32_t mae_contentLanguage = 0;
        bool mae_hasContentLanguage = false;
        std::uint8_t mae_contentKind = 0;
    };
    struct SAudioSceneContentDataBlock : SAudioSceneDataElement {
        std::vector<SAudioSceneContentData> contentDataBlocks;
    };

    struct SAudioSceneCompositePair : SAudioSceneDataElement {
        std::vector<std::vector<std::uint8_t>> compositePairs;
    };

    struct SAudioSceneProdScreenSizeData : SAudioSceneDataElement {
        bool hasNonStandardScreenSize = false;
        std::uint16_t bsScreenSizeAz = 0;
        std::uint16_t bsScreenSizeTopEl = 0;
        std::uint16_t bsScreenSizeBottomEl = 0;
    };

    struct SAudioSceneTargetLoudnessCondition {
        std::uint8_t bsTargetLoudnessValueUpper = 0;
        std::uint16_t drcSetEffectAvailable = 0;
    };
    struct SAudioSceneDrcUiInfo : SAudioSceneDataElement {
        std::uint8_t version = 0;
        std::vector<SAudioSceneTargetLoudnessCondition> targetLoudnessConditions;
    };

    struct SAudioSceneProductionScreen {
        bool mae_hasNonStandardScreenSize = false;
        bool isCenteredInAzimuth = false;
        std::uint8_t mae_productionScreenGroupPresetID = 0;
        std::uint16_t bsScreenSizeAz = 0;
        std::uint16_t bsScreenSizeLeftAz = 0;
        std::uint16_t bsScreenSizeRightAz = 0;
        std::uint16_t bsScreenSizeTopEl = 0;
        std::uint16_t bsScreenSizeBottomEl = 0;
    };
    struct SAudioSceneProdScreenSizeDataEx : SAudioSceneDataElement {
        bool mae_overwriteProductionScreenSizeData = false;
        std::uint16_t bsScreenSizeLeftAz = 0;
        std::uint16_t bsScreenSizeRightAz = 0;
        std::vector<SAudioSceneProductionScreen> productionScreens;
    };

    struct SAudioSceneDownmixIdCondition {
        std::uint8_t mae_groupPresetSwitchGroupID = 0;
        std::uint8_t mae_groupPresetGroupID = 0;
        std::uint8_t mae_groupPresetGain = 0;
        std::uint8_t mae_groupPresetAzOffset = 0;
        std::uint8_t mae_groupPresetElOffset = 0;
        std::uint8_t mae_groupPresetDistFactor = 0;
        std::uint8_t mae_groupPresetConditionOnOff = 0;
        std::uint8_t mae_groupPresetDisableGainInteractivity = 0;
        std::uint8_t mae_groupPresetGainFlag = 0;
        std::uint8_t mae_isSwitchGroupCondition = 0;
        std::uint8_t mae_groupPresetDisablePositionInteractivity = 0;
        std::uint8_t mae_groupPresetPositionFlag = 0;
    };
    struct SAudioSceneDownmixIdExtension {
        std::uint8_t mae_groupPresetDownmixId = 0;
        std::vector<SAudioSceneDownmixIdCondition> conditions;
    };
    struct SAudioSceneGroupPresetExtension {
        bool mae_hasSwitchGroupConditions = false;
        bool mae_hasDownmixIdGroupPresetExtensions = false;
        // One flag for each entry of the preset's conditions, in the same order; true makes that
        // entry's reference id a switch group id. Looked at only if mae_hasSwitchGroupConditions
        // is set.
        std::vector<bool> mae_isSwitchGroupCondition;
        std::vector<SAudioSceneDownmixIdExtension> downmixIdExtensions;
    };
    struct SAudioSceneGrpPresetEx : SAudioSceneDataElement {
        // Entry i extends the i-th preset of SAudioSceneInfo::groupPresets. No id is stored here,
        // so the two lists must have the same length and order.
        std::vector<SAudioSceneGroupPresetExtension> presetExtensions;
    };

    struct SAudioScenePresetLoudnessComp {
        bool mae_loudnessCompPresetParamsPresent = false;
        bool mae_loudnessCompPresetMinMaxGainPresent = false;
        std::uint8_t mae_bsLoudnessCompPresetMinGain = 0;
        std::uint8_t mae_bsLoudnessCompPresetMaxGain = 0;
        std::vector<bool> mae_loudnessCompPresetIncludeGroup;
    };
    struct SAudioSceneLoudnessCompData : SAudioSceneDataElement {
        bool mae_loudnessCompGroupLoudnessPresent = false;
        bool mae_loudnessCompDefaultParamsPresent = false;
        bool mae_loudnessCompDefaultMinMaxGainPresent = false;
        std::uint8_t mae_bsLoudnessCompDefaultMinGain = 0;
        std::uint8_t mae_bsLoudnessCompDefaultMaxGain = 0;
        std::vector<std::uint8_t> mae_bsLoudnessCompGroupLoudness;
        std::vector<bool> mae_loudnessCompDefaultIncludeGroup;
        std::vector<SAudioScenePresetLoudnessComp> presetLoudnessComp;
    };

    struct SAudioSceneDataSet {
        // Tells which derived type to expect in element: for instance 0, 1 and 5 for
        // SAudioSceneDescription, 2 for SAudioSceneContentDataBlock and 8 for
        // SAudioSceneGrpPresetEx.
        std::uint8_t mae_dataType = 0;
        std::uint16_t mae_dataLength = 0;
        std::shared_ptr<SAudioSceneDataElement> element;  // none for the types 10 to 15
    };

    struct SAudioSceneInfo {
        bool mae_isMainStream = false;
        bool mae_audioSceneInfoIDPresent = false;
        std::uint8_t mae_audioSceneInfoID = 0;
        std::uint8_t mae_bsMetaDataElementIDoffset = 0;
        std::uint8_t mae_metaDataElementIDmaxAvail = 0;
        std::vector<SAudioSceneGroup> groups;
        std::vector<SAudioSceneSwitchGroup> switchGroups;
        std::vector<SAudioSceneGroupPresets> groupPresets;
        std::vector<SAudioSceneDataSet> dataSets;
    };

    CMhasAsiPacket(ByteIter& begin, ByteIter end);
    void setPayload(ByteIter begin, ByteIter end) override;
    std::string packetName() const override { return "ASI-Packet"; }

    // The reference lives no longer than the packet; copy the record to keep or change it.
    const SAudioSceneInfo& audioSceneInfo() const { return m_audioSceneInfo; }

    // Reads mae_AudioSceneInfo() from [begin, end) and moves begin past the last byte touched.
    static void ReadAudioSceneInfo(SAudioSceneInfo& info, ByteIter& begin, ByteIter end);

private:
    SAudioSceneInfo m_audioSceneInfo;
};

}  // namespace mmt
