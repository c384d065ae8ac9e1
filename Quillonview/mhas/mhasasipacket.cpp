/*
 * Decodes an MPEG-H audio scene information packet into a tree of structures. The constructor and
 * setPayload both go through ReadAudioSceneInfo, which puts one bit reader over the payload and
 * passes it by reference from reader to reader. The order of the reads is therefore the format
 * itself: one read added, dropped or moved shifts everything behind it. For a main stream the
 * groups, switch groups and presets come first, because some of the data sets that follow are
 * sized by their counts. Too few bits for a field end the parse with an exception.
 */
#include "Quillonview/mhas/mhasasipacket.h"

#include "Quillonview/mhas/bitparserwrapper.h"
#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

using Asi = CMhasAsiPacket;

namespace {

// ---- group, switch-group and preset definitions ----------------------------------------------------

Asi::SAudioSceneGroup ReadGroup(BitParserWrapper& r)
{
    Asi::SAudioSceneGroup group;
    group.mae_groupID = r.readU8(7);
    group.mae_allowOnOff = r.readBool();
    group.mae_defaultOnOff = r.readBool();
    group.mae_allowPositionInteractivity = r.readBool();
    // Optional fields take no bits when their flag is off. These six add 32 bits when it is on;
    // otherwise the next bit is already the gain flag.
    if (group.mae_allowPositionInteractivity) {
        group.mae_interactivityMinAzOffset = r.readU8(7);
        group.mae_interactivityMaxAzOffset = r.readU8(7);
        group.mae_interactivityMinElOffset = r.readU8(5);
        group.mae_interactivityMaxElOffset = r.readU8(5);
        group.mae_interactivityMinDistFactor = r.readU8(4);
        group.mae_interactivityMaxDistFactor = r.readU8(4);
    }
    group.mae_allowGainInteractivity = r.readBool();
    // The two gain limits differ in width, 6 bits for the minimum and 5 for the maximum, so they
    // cannot be read alike.
    if (group.mae_allowGainInteractivity) {
        group.mae_interactivityMinGain = r.readU8(6);
        group.mae_interactivityMaxGain = r.readU8(5);
    }
    // Stored as coded, one less than the number of members: 2 stands for three members. Code that
    // uses the field has to add the 1.
    group.mae_bsGroupNumMembers = r.readU8(7);
    group.mae_hasConjunctMembers = r.readBool();
    // A group with conjunct members carries a start ID in place of a list, and
    // mae_metaDataElementID stays empty. Otherwise one ID follows per member, at least one and at
    // most 128.
    if (group.mae_hasConjunctMembers) {
        group.mae_startID = r.readU8(7);
    } else {
        for (int i = 0; i <= group.mae_bsGroupNumMembers; ++i) {
            group.mae_metaDataElementID.push_back(r.readU8(7));
        }
    }
    return group;
}

Asi::SAudioSceneSwitchGroup ReadSwitchGroup(BitParserWrapper& r)
{
    Asi::SAudioSceneSwitchGroup group;
    group.mae_switchGroupID = r.readU8(5);
    group.mae_switchGroupAllowOnOff = r.readBool();
    // The default state is in the stream only when switching is allowed; reading it regardless
    // would take the first bit of the member count.
    if (group.mae_switchGroupAllowOnOff) {
        group.mae_switchGroupDefaultOnOff = r.readBool();
    }
    // Coded as one less than the number of members, so 0 still reads one ID and 31 reads 32.
    const int count = r.readU8(5);
    for (int i = 0; i <= count; ++i) {
        group.mae_switchGroupMemberID.push_back(r.readU8(7));
    }
    group.mae_switchGroupDefaultGroupID = r.readU8(7);
    return group;
}

// The body of a condition that is on, shared by presets and their downmix extensions.
template <typename Target>
void ReadConditionBody(BitParserWrapper& r, Target& c)
{
    // A template because SCondition and SAudioSceneDownmixIdCondition are separate types with the
    // same member names. The body takes 4 bits when both the gain and position flags are off, and
    // 30 when both are on (4 + 8 + 18).
    c.mae_groupPresetDisableGainInteractivity = r.readBool();
    c.mae_groupPresetGainFlag = r.readBool();
    if (c.mae_groupPresetGainFlag) {
        c.mae_groupPresetGain = r.readU8(8);
    }
    c.mae_groupPresetDisablePositionInteractivity = r.readBool();
    c.mae_groupPresetPositionFlag = r.readBool();
    if (c.mae_groupPresetPositionFlag) {
        c.mae_groupPresetAzOffset = r.readU8(8);
        c.mae_groupPresetElOffset = r.readU8(6);
        c.mae_groupPresetDistFactor = r.readU8(4);
    }
}

Asi::SAudioSceneGroupPresets ReadGroupPreset(BitParserWrapper& r)
{
    Asi::SAudioSceneGroupPresets preset;
    preset.mae_groupPresetID = r.readU8(5);
    preset.mae_groupPresetKind = r.readU8(5);
    // One less than the number of conditions, so a preset has 1 to 16 of them. ReadAudioSceneInfo
    // relies on there being at least one when it subtracts 1 from the size.
    const int count = r.readU8(4);
    for (int i = 0; i <= count; ++i) {
        auto condition = std::make_shared<Asi::SAudioScenePresetCondition>();
        condition->mae_groupPresetReferenceID = r.readU8(7);
        condition->mae_groupPresetConditionOnOff = r.readBool();
        // A condition that is off has no body in the stream, and its inner pointer stays null.
        // Users of the preset must test the on/off flag or the pointer before following it.
        if (condition->mae_groupPresetConditionOnOff) {
            condition->condition = std::make_shared<Asi::SCondition>();
            ReadConditionBody(r, *condition->condition);
        }
        preset.conditions.push_back(std::move(condition));
    }
    return preset;
}

// ---- data-set elements -----------------------------------------------------------------------------

std::shared_ptr<Asi::SAudioSceneDescription> ReadDescription(BitParserWrapper& r, int kind)
{
    // Shared by data types 0, 1 and 5, which differ just in what the text describes. The block
    // count is coded less one, giving 1 to 128 blocks.
    auto element = std::make_shared<Asi::SAudioSceneDescription>();
    const int count = r.readU8(7);
    for (int i = 0; i <= count; ++i) {
        Asi::SAudioSceneDescriptionBlock block;
        // The ID width follows the kind: 7 bits for a group, 5 for a switch group or a preset.
        // These match the widths in ReadGroup, ReadSwitchGroup and ReadGroupPreset.
        if (kind == 0) {
            block.descriptionGroupID = r.readU8(7);
        } else if (kind == 1) {
            block.descriptionSwitchGroupID = r.readU8(5);
        } else {
            block.descriptionGroupPresetID = r.readU8(5);
        }
        const int languages = r.readU8(4) + 1;
        for (int l = 0; l < languages; ++l) {
            Asi::SAudioSceneDescriptionLanguage language;
            // Three bytes are kept as one number with the first in the highest place, so the
            // letters "eng" give 0x656E67.
            language.mae_bsDescriptionLanguage = r.readU32(24);
            // The length is coded less one as well: 0 means one byte and 255 means 256, so an
            // empty text cannot be expressed.
            const int length = r.readU8(8) + 1;
            // The text need not start on a byte boundary. In a kind 0 element its first byte lies
            // 50 bits in (7 + 7 + 4 + 24 + 8), so it goes through the bit reader and not through a
            // plain copy.
            for (int b = 0; b < length; ++b) {
                language.mae_descriptionData.push_back(r.readU8(8));
            }
            block.languages.push_back(std::move(language));
        }
        element->blocks.push_back(std::move(block));
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneContentDataBlock> ReadContentData(BitParserWrapper& r)
{
    auto element = std::make_shared<Asi::SAudioSceneContentDataBlock>();
    // Coded less one, so the element holds 1 to 128 entries. Each takes 12 bits, or 36 with a
    // language.
    const int count = r.readU8(7);
    for (int i = 0; i <= count; ++i) {
        Asi::SAudioSceneContentData data;
        data.mae_ContentDataGroupID = r.readU8(7);
        data.mae_contentKind = r.readU8(4);
        data.mae_hasContentLanguage = r.readBool();
        if (data.mae_hasContentLanguage) {
            data.mae_contentLanguage = r.readU32(24);
        }
        element->contentDataBlocks.push_back(data);
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneCompositePair> ReadCompositePairs(BitParserWrapper& r)
{
    auto element = std::make_shared<Asi::SAudioSceneCompositePair>();
    // Coded less one: 2 gives three pairs of 14 bits each. With the count that is 49 bits, which
    // needs a declared length of 7 bytes; ReadDataSets steps over the 7 bits left.
    const int count = r.readU8(7);
    for (int i = 0; i <= count; ++i) {
        const std::uint8_t first = r.readU8(7);
        const std::uint8_t second = r.readU8(7);
        element->compositePairs.push_back({first, second});
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneProdScreenSizeData> ReadScreenSize(BitParserWrapper& r)
{
    auto element = std::make_shared<Asi::SAudioSceneProdScreenSizeData>();
    element->hasNonStandardScreenSize = r.readBool();
    // A standard screen costs a single bit and leaves the three size fields at their defaults, so
    // check the flag before using them.
    if (element->hasNonStandardScreenSize) {
        element->bsScreenSizeAz = r.readU16(9);
        element->bsScreenSizeTopEl = r.readU16(9);
        element->bsScreenSizeBottomEl = r.readU16(9);
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneDrcUiInfo> ReadDrcUiInfo(BitParserWrapper& r, std::uint16_t length)
{
    auto element = std::make_shared<Asi::SAudioSceneDrcUiInfo>();
    element->version = r.readU8(2);
    if (element->version != 0) {
        // The layout of other versions is not parsed, so the rest is skipped. The declared length
        // includes the 2 version bits already read: a length of 3 bytes leaves 24 - 2 = 22 bits to
        // pass over.
        r.m_bitParser.seek(static_cast<std::int32_t>(length) * 8 - 2, ilo_v1::BitParser::kCurrent);
        return element;
    }
    // A plain count, unlike the ones coded less one: 0 means no conditions and 7 is the most.
    const int count = r.readU8(3);
    for (int i = 0; i < count; ++i) {
        Asi::SAudioSceneTargetLoudnessCondition condition;
        condition.bsTargetLoudnessValueUpper = r.readU8(6);
        condition.drcSetEffectAvailable = r.readU16(16);
        element->targetLoudnessConditions.push_back(condition);
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneProdScreenSizeDataEx> ReadScreenSizeEx(BitParserWrapper& r)
{
    auto element = std::make_shared<Asi::SAudioSceneProdScreenSizeDataEx>();
    element->mae_overwriteProductionScreenSizeData = r.readBool();
    if (element->mae_overwriteProductionScreenSizeData) {
        element->bsScreenSizeLeftAz = r.readU16(10);
        element->bsScreenSizeRightAz = r.readU16(10);
    }
    // Also a plain count, from 0 to 31, hence the < in the loop.
    const int count = r.readU8(5);
    for (int i = 0; i < count; ++i) {
        Asi::SAudioSceneProductionScreen screen;
        screen.mae_productionScreenGroupPresetID = r.readU8(5);
        screen.mae_hasNonStandardScreenSize = r.readBool();
        if (screen.mae_hasNonStandardScreenSize) {
            screen.isCenteredInAzimuth = r.readBool();
            // A centred screen needs one 9-bit azimuth size; one off centre gives its left and
            // right edges in 10 bits each. The flag tells which of the azimuth fields were filled.
            if (screen.isCenteredInAzimuth) {
                screen.bsScreenSizeAz = r.readU16(9);
            } else {
                screen.bsScreenSizeLeftAz = r.readU16(10);
                screen.bsScreenSizeRightAz = r.readU16(10);
            }
            screen.bsScreenSizeTopEl = r.readU16(9);
            screen.bsScreenSizeBottomEl = r.readU16(9);
        }
        element->productionScreens.push_back(screen);
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneGrpPresetEx> ReadGroupPresetExtension(BitParserWrapper& r,
                                                                      const std::vector<std::uint8_t>& conditionCounts)
{
    auto element = std::make_shared<Asi::SAudioSceneGrpPresetEx>();
    // The element holds neither a preset count nor preset IDs. Extension n belongs to preset n, so
    // the counts must come in the order in which ReadGroupPreset read the presets.
    for (const std::uint8_t conditions : conditionCounts) {
        Asi::SAudioSceneGroupPresetExtension extension;
        extension.mae_hasSwitchGroupConditions = r.readBool();
        if (extension.mae_hasSwitchGroupConditions) {
            // The count is passed in coded form, one less than the number of conditions, which is
            // why the loop uses <=. A preset with three conditions arrives as 2 and reads three
            // flags, in the order of its conditions.
            for (int i = 0; i <= conditions; ++i) {
                extension.mae_isSwitchGroupCondition.push_back(r.readBool());
            }
        }
        extension.mae_hasDownmixIdGroupPresetExtensions = r.readBool();
        if (extension.mae_hasDownmixIdGroupPresetExtensions) {
            // A plain count that may be 0, whereas the number of conditions inside each downmix
            // entry is coded less one and is at least 1.
            const int count = r.readU8(5);
            for (int i = 0; i < count; ++i) {
                Asi::SAudioSceneDownmixIdExtension downmix;
                downmix.mae_groupPresetDownmixId = r.readU8(7);
                const int downmixConditions = r.readU8(4) + 1;
                for (int c = 0; c < downmixConditions; ++c) {
                    Asi::SAudioSceneDownmixIdCondition condition;
                    condition.mae_isSwitchGroupCondition = r.readBool();
                    // The flag chooses both the meaning and the width of the ID, 5 bits for a
                    // switch group and 7 for a group. Taking the wrong branch would put the reader
                    // 2 bits off.
                    if (condition.mae_isSwitchGroupCondition) {
                        condition.mae_groupPresetSwitchGroupID = r.readU8(5);
                    } else {
                        condition.mae_groupPresetGroupID = r.readU8(7);
                    }
                    condition.mae_groupPresetConditionOnOff = r.readBool();
                    // Here the body's fields sit in the condition itself and not behind a pointer
                    // as in ReadGroupPreset. When the condition is off they keep their defaults,
                    // and the flag alone tells the two cases apart.
                    if (condition.mae_groupPresetConditionOnOff) {
                        ReadConditionBody(r, condition);
                    }
                    downmix.conditions.push_back(condition);
                }
                extension.downmixIdExtensions.push_back(std::move(downmix));
            }
        }
        element->presetExtensions.push_back(std::move(extension));
    }
    return element;
}

std::shared_ptr<Asi::SAudioSceneLoudnessCompData> ReadLoudnessCompensation(BitParserWrapper& r, int groups, int presets)
{
    auto element = std::make_shared<Asi::SAudioSceneLoudnessCompData>();
    element->mae_loudnessCompGroupLoudnessPresent = r.readBool();
    if (element->mae_loudnessCompGroupLoudnessPresent) {
        // The number of values is not in this element. It comes from the scene's group list, and
        // value i belongs to group i.
        for (int i = 0; i < groups; ++i) {
            element->mae_bsLoudnessCompGroupLoudness.push_back(r.readU8(8));
        }
    }
    element->mae_loudnessCompDefaultParamsPresent = r.readBool();
    if (element->mae_loudnessCompDefaultParamsPresent) {
        for (int i = 0; i < groups; ++i) {
            element->mae_loudnessCompDefaultIncludeGroup.push_back(r.readBool());
        }
        element->mae_loudnessCompDefaultMinMaxGainPresent = r.readBool();
        if (element->mae_loudnessCompDefaultMinMaxGainPresent) {
            element->mae_bsLoudnessCompDefaultMinGain = r.readU8(4);
            element->mae_bsLoudnessCompDefaultMaxGain = r.readU8(4);
        }
    }
    // Each preset has an entry, if only a flag of 0, so that entries match presets by index. For
    // three groups and two presets with nothing present the whole element is 4 bits: 1 + 1 + 2.
    for (int p = 0; p < presets; ++p) {
        Asi::SAudioScenePresetLoudnessComp preset;
        preset.mae_loudnessCompPresetParamsPresent = r.readBool();
        if (preset.mae_loudnessCompPresetParamsPresent) {
            for (int i = 0; i < groups; ++i) {
                preset.mae_loudnessCompPresetIncludeGroup.push_back(r.readBool());
            }
            preset.mae_loudnessCompPresetMinMaxGainPresent = r.readBool();
            if (preset.mae_loudnessCompPresetMinMaxGainPresent) {
                preset.mae_bsLoudnessCompPresetMinGain = r.readU8(4);
                preset.mae_bsLoudnessCompPresetMaxGain = r.readU8(4);
            }
        }
        element->presetLoudnessComp.push_back(std::move(preset));
    }
    return element;
}

void ReadDataSets(BitParserWrapper& r, Asi::SAudioSceneInfo& info, int numGroups, int numGroupPresets,
                  const std::vector<std::uint8_t>& conditionCounts)
{
    // A plain count of 0 to 15. Data sets are kept in stream order, and a type that occurs twice
    // is stored twice.
    const int count = r.readU8(4);
    for (int i = 0; i < count; ++i) {
        Asi::SAudioSceneDataSet dataSet;
        dataSet.mae_dataType = r.readU8(4);
        dataSet.mae_dataLength = r.readU16(16);
        // Taken after the type and length fields, because the declared length covers only the
        // content behind them.
        const std::uint32_t start = r.m_bitParser.position();
        const std::int32_t lengthBits = static_cast<std::int32_t>(dataSet.mae_dataLength) * 8;
        switch (dataSet.mae_dataType) {
        case 0:
        case 1:
        case 5: dataSet.element = ReadDescription(r, dataSet.mae_dataType); break;
        case 2: dataSet.element = ReadContentData(r); break;
        case 3: dataSet.element = ReadCompositePairs(r); break;
        case 4: dataSet.element = ReadScreenSize(r); break;
        case 6: dataSet.element = ReadDrcUiInfo(r, dataSet.mae_dataLength); break;
        case 7: dataSet.element = ReadScreenSizeEx(r); break;
        case 8: dataSet.element = ReadGroupPresetExtension(r, conditionCounts); break;
        case 9: dataSet.element = ReadLoudnessCompensation(r, numGroups, numGroupPresets); break;
        // Unknown types are skipped, not refused. Their type and length are still stored, with a
        // null element, so users must test the pointer.
        default: r.m_bitParser.seek(lengthBits, ilo_v1::BitParser::kCurrent); break;
        }
        // The declared length decides where the next data set begins.
        const std::int32_t target = static_cast<std::int32_t>(start) + lengthBits;
        // Usually a step forward over padding, but the offset can be negative when a reader took
        // more than the declared length: 60 bits read of 56 gives -4. A target beyond the payload
        // throws SeekException and not std::invalid_argument.
        r.m_bitParser.seek(target - static_cast<std::int32_t>(r.m_bitParser.position()), ilo_v1::BitParser::kCurrent);
        info.dataSets.push_back(std::move(dataSet));
    }
}

}  // namespace

// ---- packet ----------------------------------------------------------------------------------------

CMhasAsiPacket::CMhasAsiPacket(ByteIter& begin, ByteIter end) : CMhasPacket(begin, end)
{
    // Tested in the body because packetType() has its value only once the base constructor has
    // run.
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_AUDIOSCENEINFO, std::invalid_argument,
               "Invalid packet type.");
    const std::vector<std::uint8_t>& bytes = rawPayload();
    // The scene is parsed from the stored payload through a local iterator, so the caller's begin
    // stays where the base constructor left it.
    ByteIter it = bytes.data();
    ReadAudioSceneInfo(m_audioSceneInfo, it, bytes.data() + bytes.size());
}

void CMhasAsiPacket::setPayload(ByteIter begin, ByteIter end)
{
    // The readers append to the vectors, so without this reset the groups and data sets of the
    // former payload would remain in front of the new ones.
    m_audioSceneInfo = SAudioSceneInfo{};
    // ReadAudioSceneInfo moves begin to the end of what it read, so the start is kept for the base
    // class.
    const ByteIter first = begin;
    ReadAudioSceneInfo(m_audioSceneInfo, begin, end);
    MHAS_CHECK(begin == end, std::invalid_argument, "Payload was not completely parsed (contains data after ASI).");
    // Comes last, so that the stored bytes are replaced only once the new ones have been parsed to
    // their end.
    CMhasPacket::setPayload(first, end);
}

void CMhasAsiPacket::ReadAudioSceneInfo(SAudioSceneInfo& info, ByteIter& begin, ByteIter end)
{
    MHAS_CHECK(end > begin, std::invalid_argument, "End iterator is smaller or equal end iterator.");
    BitParserWrapper r(begin, end);
    info.mae_isMainStream = r.readBool();
    // Only a main stream describes the scene. Any other stream carries 15 bits in all: the flag,
    // an offset and the highest available ID.
    if (info.mae_isMainStream) {
        info.mae_audioSceneInfoIDPresent = r.readBool();
        if (info.mae_audioSceneInfoIDPresent) {
            info.mae_audioSceneInfoID = r.readU8(8);
        }
        const int numGroups = r.readU8(7);
        for (int i = 0; i < numGroups; ++i) {
            info.groups.push_back(ReadGroup(r));
        }
        const int numSwitchGroups = r.readU8(5);
        for (int i = 0; i < numSwitchGroups; ++i) {
            info.switchGroups.push_back(ReadSwitchGroup(r));
        }
        const int numGroupPresets = r.readU8(5);
        for (int i = 0; i < numGroupPresets; ++i) {
            info.groupPresets.push_back(ReadGroupPreset(r));
        }
        std::vector<std::uint8_t> conditionCounts;
        for (const auto& preset : info.groupPresets) {
            // Turned back into the coded form that ReadGroupPresetExtension expects: three
            // conditions become 2. The size is at least 1, so the subtraction cannot wrap.
            conditionCounts.push_back(static_cast<std::uint8_t>(preset.conditions.size() - 1));
        }
        ReadDataSets(r, info, numGroups, numGroupPresets, conditionCounts);
        // This field lies behind the data sets and is found only because ReadDataSets ends exactly
        // where the last declared length does.
        info.mae_metaDataElementIDmaxAvail = r.readU8(7);
    } else {
        info.mae_bsMetaDataElementIDoffset = r.readU8(7);
        info.mae_metaDataElementIDmaxAvail = r.readU8(7);
    }
    // Rounds up to whole bytes, since the unused bits of the last byte belong to this structure:
    // 15 bits count as 2 bytes and 17 as 3. If a read throws, begin has not moved.
    begin += (r.m_bitParser.position() + 7) / 8;
}

}  // namespace mmt
