/*
 * Turns a byte stream that arrives in pieces of any size into one SMhasBufferInfo that describes
 * the current audio scene. feed appends to m_buffer, parsePackets cuts complete packets out of it
 * into m_packets, and processPackets applies them in stream order. A configuration leaves its
 * signals in m_signals3d, and a following audio scene packet resolves its groups against them, so
 * the configuration has to come first. Switch groups, presets and data sets are then checked
 * against what was built before them. getMhasBufferInfo hands out a copy once a frame or scene has
 * been processed. The methods share this state without a lock, so calls must not overlap.
 */
#include "Quillonview/mhas/mhasinfowrapper.h"

#include "Quillonview/mhas/mhaslog.h"

#include <algorithm>
#include <stdexcept>

namespace mmt {

using Asi = CMhasAsiPacket;

// ---- framing ---------------------------------------------------------------------------------------

void CMhasInfoWrapper::feed(const std::vector<std::uint8_t>& bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    try {
        parsePackets();
    } catch (const std::exception& error) {
        // After a failed parse the next packet boundary is unknown. All buffered bytes go, and so
        // do the packets queued before the failure; the next feed looks for a sync packet again.
        // The earlier scene data stay in m_mhasBufferInfo but cannot be fetched until a new frame
        // or scene arrives.
        m_buffer.clear();
        m_packets.clear();
        m_isSynced = false;
        m_isMhasInfoAvailable = false;
        m_configPending = false;
        m_mhasBufferInfo.parserWasReset = true;
        logMessage("mhasp", "E", "Error while parsing MHAS packets: %s\nResetting MHAS parser.\n", error.what());
    }
    // After a reset the queue is empty and this does nothing.
    processPackets();
}

// Works in two states: until m_isSynced is set it only searches for a sync packet, afterwards it
// takes packet after packet from the front of the buffer. An incomplete packet at the end stays
// for the next feed.
void CMhasInfoWrapper::parsePackets()
{
    std::size_t start = 0;
    if (!m_isSynced) {
        // A position counts only with a byte after the sync packet, so that a sync packet is taken
        // once the stream is known to go on.
        std::size_t pos = 0;
        bool found = false;
        for (; pos + 4 <= m_buffer.size(); ++pos) {
            if (m_buffer[pos] == 0xC0 && m_buffer[pos + 1] == 0x01 && m_buffer[pos + 2] == SYNC_PAYLOAD) {
                found = true;
                break;
            }
        }
        if (!found) {
            // The last three bytes may be the beginning of a sync packet and are kept. With 10
            // bytes and no match, pos ends at 7 and 7 bytes are erased; with fewer than four bytes
            // pos is 0 and nothing goes.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
            return;
        }
        m_isSynced = true;
        // Parsing starts at the sync packet itself, which is then read like other packets.
        start = pos;
    }
    // These point into m_buffer, so the buffer must not be changed until the loop has ended.
    ByteIter begin = m_buffer.data() + start;
    const ByteIter end = m_buffer.data() + m_buffer.size();
    while (auto packet = createMhasPacket(begin, end)) {
        m_packets.push_back(std::move(packet));
    }
    // begin has moved past the packets taken; what lies before it is used up.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (begin - m_buffer.data()));
}

// ---- processing ------------------------------------------------------------------------------------

void CMhasInfoWrapper::processPackets()
{
    while (!m_packets.empty()) {
        const std::unique_ptr<CMhasPacket> packet = std::move(m_packets.front());
        // Removed before it is processed, so that a packet that fails is not tried again.
        m_packets.pop_front();
        try {
            switch (static_cast<EMhasPacketType>(packet->packetType())) {
            case EMhasPacketType::PACTYP_MPEGH3DACFG: {
                // The cast is unchecked and relies on createMhasPacket building a
                // CMhasConfigPacket for this type.
                const SMpegh3daConfig& config = static_cast<const CMhasConfigPacket&>(*packet).config();
                m_mhasBufferInfo.configurationRead = true;
                m_mhasBufferInfo.mpegh3daProfileLevelIndication = config.mpegh3daProfileLevelIndication;
                m_mhasBufferInfo.outputFrameLength = config.outputFrameLength;
                m_mhasBufferInfo.outputSamplingFrequency = config.outputSamplingFrequency;
                m_mhasBufferInfo.usacSamplingFrequency = config.usacSamplingFrequency;
                m_mhasBufferInfo.receiverDelayCompensation = config.receiverDelayCompensation;
                // Only the pointers are copied. Layout and signal groups outlive the packet, which
                // is destroyed at the end of this turn.
                m_mhasBufferInfo.referenceLayout = config.referenceLayout;
                m_mhasBufferInfo.signalGroups = config.signals3d.signalGroups;
                m_signals3d = config.signals3d;
                // A configuration alone does not make the information available. Whether the
                // groups of the last scene still hold is decided by the next packet that is a
                // frame or a scene.
                m_configPending = true;
                break;
            }
            case EMhasPacketType::PACTYP_MPEGH3DAFRAME:
                // A frame with no scene since the configuration means that the new stream has
                // none, so groups that refer to the old signals are dropped. In the order
                // configuration, scene, frame the scene has already cleared the flag and its
                // groups stay.
                if (m_configPending) {
                    m_mhasBufferInfo.groups.clear();
                    m_mhasBufferInfo.switchGroups.clear();
                    m_mhasBufferInfo.groupPresets.clear();
                    m_configPending = false;
                }
                m_isMhasInfoAvailable = true;
                break;
            case EMhasPacketType::PACTYP_AUDIOSCENEINFO:
                // If this throws, the line after it is not reached, so a failed scene does not
                // make the information available by itself.
                processAudioSceneInfo(static_cast<const CMhasAsiPacket&>(*packet).audioSceneInfo());
                m_isMhasInfoAvailable = true;
                break;
            default:
                break;
            }
        } catch (const std::runtime_error&) {
            // Already logged by the failed check; the next packet is taken.
        }
    }
}

// Each configuration packet builds new objects, so plain shared_ptr comparison would call a
// repeated, equal configuration different. SamePointee is used for that reason. parserWasReset
// takes part as well, so a copy that reports a reset differs from one that does not.
bool CMhasInfoWrapper::SMhasBufferInfo::operator==(const SMhasBufferInfo& o) const
{
    // Equal sizes are needed before one index can serve both vectors.
    if (signalGroups.size() != o.signalGroups.size()) {
        return false;
    }
    for (std::size_t i = 0; i < signalGroups.size(); ++i) {
        if (!SamePointee(signalGroups[i], o.signalGroups[i])) {
            return false;
        }
    }
    return SamePointee(referenceLayout, o.referenceLayout) && groups == o.groups && switchGroups == o.switchGroups &&
           groupPresets == o.groupPresets && parserWasReset == o.parserWasReset &&
           configurationRead == o.configurationRead &&
           mpegh3daProfileLevelIndication == o.mpegh3daProfileLevelIndication &&
           outputFrameLength == o.outputFrameLength && outputSamplingFrequency == o.outputSamplingFrequency &&
           usacSamplingFrequency == o.usacSamplingFrequency && receiverDelayCompensation == o.receiverDelayCompensation;
}

CMhasInfoWrapper::SMhasBufferInfo CMhasInfoWrapper::getMhasBufferInfo()
{
    MHAS_CHECK(m_isMhasInfoAvailable, std::runtime_error, "No MHAS info available.");
    // The copy is taken before the flag is cleared, so a reset is reported once, to the first
    // successful call after it. Layouts and signal groups remain shared with the copy.
    SMhasBufferInfo copy = m_mhasBufferInfo;
    m_mhasBufferInfo.parserWasReset = false;
    return copy;
}

// ---- audio scene -----------------------------------------------------------------------------------

void CMhasInfoWrapper::processAudioSceneInfo(const Asi::SAudioSceneInfo& asi)
{
    // A working copy, because content data sets write into its groups while the packet stays
    // unchanged.
    Asi::SAudioSceneInfo audioScene = asi;
    // Done before anything can throw: even a scene that fails keeps the next frame from clearing
    // the groups.
    m_configPending = false;
    // The order matters: switch groups are checked against the groups, and the data sets below
    // look up all three kinds.
    buildGroups(audioScene);
    buildSwitchGroups(audioScene);
    // Preset ids in stream order. The preset extension carries no ids and is matched by position,
    // which a lookup by id cannot give.
    std::vector<std::uint8_t> groupPresetIds;
    buildGroupPresets(audioScene, groupPresetIds);

    for (const Asi::SAudioSceneDataSet& dataSet : audioScene.dataSets) {
        if (!dataSet.element) {
            continue;
        }
        switch (dataSet.mae_dataType) {
        case 0:
        case 1:
        case 5:
            // Yields null if the element is of another kind, and the data set is then skipped.
            if (const auto* description = dynamic_cast<const Asi::SAudioSceneDescription*>(dataSet.element.get())) {
                applyDescriptions(*description, dataSet.mae_dataType);
            }
            break;
        case 2:
            if (const auto* content = dynamic_cast<const Asi::SAudioSceneContentDataBlock*>(dataSet.element.get())) {
                for (const Asi::SAudioSceneContentData& entry : content->contentDataBlocks) {
                    const auto GroupIt =
                        std::find_if(audioScene.groups.begin(), audioScene.groups.end(), [&](const auto& group) {
                            return group.mae_groupID == entry.mae_ContentDataGroupID;
                        });
                    MHAS_CHECK(GroupIt != audioScene.groups.end(), std::runtime_error,
                               "Group not found for mae_ContentData");
                    GroupIt->hasContentData = true;
                    GroupIt->mae_contentKind = entry.mae_contentKind;
                    // Finds an existing entry, since buildGroups made one for each group of the
                    // scene and the check above has passed.
                    SGroupInfo& info = m_mhasBufferInfo.groups[entry.mae_ContentDataGroupID];
                    info.mae_contentKind = entry.mae_contentKind;
                    // Without a language the entry keeps -1 from buildGroups, or what an earlier
                    // content entry set.
                    if (entry.mae_hasContentLanguage) {
                        GroupIt->mae_contentLanguage = static_cast<std::int32_t>(entry.mae_contentLanguage);
                        info.mae_contentLanguage = static_cast<std::int32_t>(entry.mae_contentLanguage);
                    }
                }
            }
            break;
        case 8:
            if (const auto* extension = dynamic_cast<const Asi::SAudioSceneGrpPresetEx*>(dataSet.element.get())) {
                applyGroupPresetExtension(*extension, groupPresetIds);
            }
            break;
        default:
            break;
        }
    }
}

// Rebuilds the groups from nothing for each scene. Every member is resolved to a signal through
// signalMap, and then the signal groups that carry the members are listed with a grade: 1 for an
// exact fit, 2 for a signal group that lies wholly inside the group, 3 for any other overlap.
void CMhasInfoWrapper::buildGroups(const Asi::SAudioSceneInfo& asi)
{
    m_mhasBufferInfo.groups.clear();
    for (const Asi::SAudioSceneGroup& group : asi.groups) {
        const std::uint32_t memberCount = group.mae_bsGroupNumMembers + 1u;
        std::vector<std::uint32_t> members;
        if (group.mae_hasConjunctMembers) {
            for (std::uint32_t i = 0; i < memberCount; ++i) {
                // Summed in 32 bits, so the ids can pass 255: start 250 with 10 members gives 250
                // to 259.
                members.push_back(group.mae_startID + i);
            }
        } else {
            members.assign(group.mae_metaDataElementID.begin(), group.mae_metaDataElementID.end());
        }

        SGroupInfo info;
        for (const std::uint32_t member : members) {
            // The map has 8-bit keys. Without the test, member 256 would be narrowed to 0 and find
            // the first signal.
            const auto it = member <= 0xFF ? m_signals3d.signalMap.find(static_cast<std::uint8_t>(member))
                                           : m_signals3d.signalMap.end();
            // An unknown member gets an empty reference instead of being left out, so that
            // signalRefs[i] still belongs to members[i].
            info.signalRefs.push_back(it != m_signals3d.signalMap.end() ? it->second : SSignalRef{});
        }
        info.groupId = group.mae_groupID;
        info.mae_groupID = group.mae_groupID;
        info.mae_allowOnOff = group.mae_allowOnOff;
        info.mae_defaultOnOff = group.mae_defaultOnOff;
        info.mae_allowPositionInteractivity = group.mae_allowPositionInteractivity;
        info.mae_interactivityMinAzOffset = group.mae_interactivityMinAzOffset;
        info.mae_interactivityMaxAzOffset = group.mae_interactivityMaxAzOffset;
        info.mae_interactivityMinElOffset = group.mae_interactivityMinElOffset;
        info.mae_interactivityMaxElOffset = group.mae_interactivityMaxElOffset;
        info.mae_interactivityMinDistFactor = group.mae_interactivityMinDistFactor;
        info.mae_interactivityMaxDistFactor = group.mae_interactivityMaxDistFactor;
        info.mae_allowGainInteractivity = group.mae_allowGainInteractivity;
        info.mae_interactivityMinGain = group.mae_interactivityMinGain;
        info.mae_interactivityMaxGain = group.mae_interactivityMaxGain;
        info.mae_bsGroupNumMembers = group.mae_bsGroupNumMembers;
        // Defaults until a content data set names the group.
        info.mae_contentKind = 0;
        info.mae_contentLanguage = -1;

        // Which signal groups carry the members, and how well they fit the group.
        const auto& signalGroups = m_signals3d.signalGroups;
        bool exact = false;
        if (group.mae_hasConjunctMembers) {
            // start is the number of signals in the groups passed so far. It only grows, so the
            // first signal group at or after mae_startID decides. With signal groups of 2, 4 and 1
            // signals, a group of four members from 2 meets the second one exactly and gets grade
            // 1.
            std::uint32_t start = 0;
            for (const auto& signalGroup : signalGroups) {
                if (start >= group.mae_startID) {
                    if (start == group.mae_startID && signalGroup->numberOfSignals == memberCount) {
                        info.signalGroupRefs.push_back({1, signalGroup});
                        exact = true;
                    }
                    break;
                }
                start += signalGroup->numberOfSignals;
            }
        }
        // Without an exact fit, half-open ranges are compared. With the same signal groups of 2, 4
        // and 1 and five members from 1, the group covers 1 up to 6: the first signal group, 0 up
        // to 2, sticks out and gets 3; the second, 2 up to 6, lies inside and gets 2; the third
        // starts at 6 and is left out.
        if (!exact) {
            std::uint64_t start = 0;
            const std::uint64_t first = group.mae_startID;
            const std::uint64_t last = first + memberCount;  // one past
            for (const auto& signalGroup : signalGroups) {
                const std::uint64_t end = start + signalGroup->numberOfSignals;
                if (group.mae_hasConjunctMembers) {
                    if (start < last && end > first) {
                        info.signalGroupRefs.push_back({start >= first && end <= last ? 2 : 3, signalGroup});
                    }
                } else if (std::any_of(members.begin(), members.end(),
                                       [&](std::uint32_t id) { return id >= start && id < end; })) {
                    info.signalGroupRefs.push_back({3, signalGroup});
                }
                start = end;
            }
        }
        // If an id occurs twice, the later group replaces the earlier one.
        m_mhasBufferInfo.groups[group.mae_groupID] = std::move(info);
    }
}

void CMhasInfoWrapper::buildSwitchGroups(const Asi::SAudioSceneInfo& asi)
{
    m_mhasBufferInfo.switchGroups.clear();
    for (const Asi::SAudioSceneSwitchGroup& switchGroup : asi.switchGroups) {
        for (const std::uint8_t groupId : switchGroup.mae_switchGroupMemberID) {
            // Needs the groups of the same scene to be in place. The first unknown id gives up the
            // rest of the scene, presets and data sets included.
            MHAS_CHECK(m_mhasBufferInfo.groups.count(groupId) == 1, std::runtime_error,
                       "No group with the given id was found.");
        }
        SSwitchGroupInfo info;
        info.switchGroupId = switchGroup.mae_switchGroupID;
        info.defaultGroupId = switchGroup.mae_switchGroupDefaultGroupID;
        info.groupIds = switchGroup.mae_switchGroupMemberID;
        info.mae_switchGroupAllowOnOff = switchGroup.mae_switchGroupAllowOnOff;
        info.mae_switchGroupDefaultOnOff = switchGroup.mae_switchGroupDefaultOnOff;
        info.mae_switchGroupDefaultGroupID = switchGroup.mae_switchGroupDefaultGroupID;
        m_mhasBufferInfo.switchGroups[switchGroup.mae_switchGroupID] = std::move(info);
    }
}

void CMhasInfoWrapper::buildGroupPresets(const Asi::SAudioSceneInfo& asi, std::vector<std::uint8_t>& groupPresetIds)
{
    m_mhasBufferInfo.groupPresets.clear();
    for (const Asi::SAudioSceneGroupPresets& preset : asi.groupPresets) {
        SGroupPresetInfo info;
        info.groupPresetId = preset.mae_groupPresetID;
        info.groupPresetKind = preset.mae_groupPresetKind;
        for (const auto& condition : preset.conditions) {
            // Every member starts as kind 1, a group; applyGroupPresetExtension may turn it into
            // kind 2, a switch group. The condition object is shared with the scene, not copied.
            info.groupIds.push_back({condition->mae_groupPresetReferenceID, 1, condition->mae_groupPresetConditionOnOff,
                                     condition->condition});
        }
        m_mhasBufferInfo.groupPresets[preset.mae_groupPresetID] = std::move(info);
        // Pushed for every preset, so that position i here is position i in the extension.
        groupPresetIds.push_back(preset.mae_groupPresetID);
    }
}

// Adds texts to entries that the build steps have made, so it has to run after them. The data type
// selects both the id to use and the place to look; the caller passes only 0, 1 and 5, so the last
// branch is 5.
void CMhasInfoWrapper::applyDescriptions(const Asi::SAudioSceneDescription& description, std::uint8_t dataType)
{
    for (const Asi::SAudioSceneDescriptionBlock& descBlock : description.blocks) {
        std::vector<SDescription>* target = nullptr;
        if (dataType == 0) {
            // Tested first because operator[] would otherwise create an empty group for an unknown
            // id.
            MHAS_CHECK(m_mhasBufferInfo.groups.count(descBlock.descriptionGroupID) == 1, std::runtime_error,
                       "No group with the given id was found.");
            target = &m_mhasBufferInfo.groups[descBlock.descriptionGroupID].descriptions;
        } else if (dataType == 1) {
            MHAS_CHECK(m_mhasBufferInfo.switchGroups.count(descBlock.descriptionSwitchGroupID) == 1, std::runtime_error,
                       "No Switch group with the given id was found.");
            target = &m_mhasBufferInfo.switchGroups[descBlock.descriptionSwitchGroupID].descriptions;
        } else {
            MHAS_CHECK(m_mhasBufferInfo.groupPresets.count(descBlock.descriptionGroupPresetID) == 1, std::runtime_error,
                       "No Group Preset with the given id was found.");
            target = &m_mhasBufferInfo.groupPresets[descBlock.descriptionGroupPresetID].descriptions;
        }
        // Appended, so several blocks for one id add up. Old texts do not pile up, as each scene
        // starts with new entries.
        for (const Asi::SAudioSceneDescriptionLanguage& language : descBlock.languages) {
            SDescription entry;
            // Splits the 24-bit code into its characters, the highest byte first.
            entry.language = {static_cast<std::uint8_t>(language.mae_bsDescriptionLanguage >> 16),
                              static_cast<std::uint8_t>(language.mae_bsDescriptionLanguage >> 8),
                              static_cast<std::uint8_t>(language.mae_bsDescriptionLanguage)};
            // Copied by length and byte for byte; no character set is converted.
            entry.text.assign(language.mae_descriptionData.begin(), language.mae_descriptionData.end());
            target->push_back(std::move(entry));
        }
    }
}

// Tells which preset members are switch groups. Both levels are matched by position alone:
// extension i with preset i, and flag l with member l. The sizes are therefore compared before
// either loop uses its index.
void CMhasInfoWrapper::applyGroupPresetExtension(const Asi::SAudioSceneGrpPresetEx& presetExt,
                                                 const std::vector<std::uint8_t>& groupPresetIds)
{
    // The error lines show these two conditions in the information wrapper's words, in which the
    // extension lists group presets and each of them its switch-group condition bits; the record
    // keeps the names the ASI reader gives its fields (presetExtensions, mae_isSwitchGroupCondition).
    MHAS_CHECK_SHOWN_AS("presetExt.groupPresets.size() == groupPresetIds.size()",
                        presetExt.presetExtensions.size() == groupPresetIds.size(), std::runtime_error,
                        "Group preset extension does not fit the list of group presets.");
    for (std::size_t i = 0; i < groupPresetIds.size(); ++i) {
        const Asi::SAudioSceneGroupPresetExtension& extension = presetExt.presetExtensions[i];
        // Without flags the members stay groups, as buildGroupPresets set them.
        if (!extension.mae_hasSwitchGroupConditions) {
            continue;
        }
        SGroupPresetInfo& preset = m_mhasBufferInfo.groupPresets[groupPresetIds[i]];
        MHAS_CHECK_SHOWN_AS("m_mhasBufferInfo.groupPresets[groupPresetIds[i]].groupIds.size() == "
                            "presetExt.groupPresets[i].isSwitchGrpCondition.size()",
                            preset.groupIds.size() == extension.mae_isSwitchGroupCondition.size(), std::runtime_error,
                            "The number of groups listed in the group preset extension does not fit the number of "
                            "groups listed in the group preset.");
        for (std::size_t l = 0; l < preset.groupIds.size(); ++l) {
            SGroupPresetMember& member = preset.groupIds[l];
            // An int, as the %d in the messages below expects.
            const int groupId = member.id;
            // Group and switch group ids are separate number ranges, so id 3 can exist in both;
            // the flag decides which one has to contain it.
            if (extension.mae_isSwitchGroupCondition[l]) {
                member.memberKind = 2;
                MHAS_CHECK(m_mhasBufferInfo.switchGroups.count(groupId) == 1, std::runtime_error,
                           "No switch group with the given id (%d) was found.", groupId);
            } else {
                MHAS_CHECK(m_mhasBufferInfo.groups.count(groupId) == 1, std::runtime_error,
                           "No group with the given id (%d) was found.", groupId);
            }
        }
    }
}

}  // namespace mmt
