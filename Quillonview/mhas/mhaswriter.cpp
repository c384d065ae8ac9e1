/*
 * Turns configuration and audio scene records into payload bytes and wraps payloads into packets.
 * The two payload functions each start a BitSink and pass it to helpers, so the order of the put
 * calls is the bitstream layout: moving or dropping one shifts everything after it. Optional parts
 * mostly follow a flag bit that tells a reader whether they are there. Callers must supply values
 * that fit their fields, since put keeps only the low bits. Packet headers are left to
 * CMhasPacket.
 */
#include "Quillonview/mhas/mhaswriter.h"

#include "Quillonview/mhas/mhaspacket.h"

namespace mmt {

using Asi = CMhasAsiPacket;

// ---- bits ------------------------------------------------------------------------------------------

void BitSink::put(std::uint64_t value, std::uint32_t numBits)
{
    // Runs from bit numBits - 1 down to bit 0, so numBits must not exceed 64, and a width of 0
    // appends nothing. On an empty sink put(5, 3) appends 1, 0, 1, which leaves the byte 0xA0 and
    // m_bits at 3.
    for (std::uint32_t i = numBits; i-- > 0;) {
        // A zero byte is added only when a bit is about to go into it. Zero bits then need no
        // work, and the unused tail of the last byte is already zero.
        if (m_bits % 8 == 0) {
            m_bytes.push_back(0);
        }
        if ((value >> i) & 1u) {
            m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> (m_bits % 8));
        }
        ++m_bits;
    }
}

void BitSink::putEscapedValue(std::uint64_t value, std::uint32_t nBits1, std::uint32_t nBits2, std::uint32_t nBits3)
{
    // All ones in a stage announce the next stage, so a value ends here only when it is strictly
    // below e1. With widths 5, 8 and 16, 30 takes five bits, 31 is written as 31 then 0, and 40 as
    // 31 then 9.
    const std::uint64_t e1 = (std::uint64_t{1} << nBits1) - 1;
    if (value < e1) {
        put(value, nBits1);
        return;
    }
    put(e1, nBits1);
    value -= e1;
    const std::uint64_t e2 = (std::uint64_t{1} << nBits2) - 1;
    if (value < e2) {
        put(value, nBits2);
        return;
    }
    put(e2, nBits2);
    put(value - e2, nBits3);
}

void BitSink::align()
{
    // The padding bits are in the last byte already, so only the count moves: after 11 bits there
    // are two bytes and m_bits becomes 16. On a byte boundary nothing changes.
    m_bits = static_cast<std::uint32_t>(m_bytes.size() * 8);
}

// ---- configuration ---------------------------------------------------------------------------------

void writeSpeakerConfig3d(BitSink& sink, const SSpeakerConfig3d& layout)
{
    sink.put(layout.speakerLayoutType, 2);
    // A layout of type 0 is given by its index alone; no speaker count or list follows.
    if (layout.speakerLayoutType == 0) {
        sink.put(layout.CICPspeakerLayoutIdx, 6);
        return;
    }
    // The count is stored minus one, so numSpeakers must be at least 1. It must also equal the
    // length of the list written below, because the loops run over the vectors and not up to
    // numSpeakers.
    sink.putEscapedValue(layout.numSpeakers - 1, 5, 8, 16);
    if (layout.speakerLayoutType == 1) {
        for (const std::uint8_t index : layout.CICPspeakerIdx) {
            sink.put(index, 7);
        }
    } else if (layout.speakerLayoutType == 2) {
        // Written with angular precision 1 (whole degrees); each description stands for one
        // loudspeaker, without a symmetric pair.
        sink.putBool(true);
        for (const SSpeakerDescription& speaker : layout.speakerDescriptions) {
            // An index of 255 marks a speaker without one, which is described by its angles
            // instead.
            const bool byIndex = speaker.CICPspeakerIdx != 255;
            sink.putBool(byIndex);
            if (byIndex) {
                sink.put(speaker.CICPspeakerIdx, 7);
            } else {
                sink.put(3, 2);
                // Angles go out as a magnitude and a separate sign bit: -15 gives 15, then 1. Zero
                // has no sign, so the bit is left out, and a reader must apply the same rule to
                // stay in step.
                const int elevation = speaker.elevationAngle < 0 ? -speaker.elevationAngle : speaker.elevationAngle;
                sink.put(static_cast<std::uint64_t>(elevation), 7);
                if (elevation != 0) {
                    sink.putBool(speaker.elevationAngle < 0);
                }
                const int azimuth = speaker.azimuthAngle < 0 ? -speaker.azimuthAngle : speaker.azimuthAngle;
                sink.put(static_cast<std::uint64_t>(azimuth), 8);
                // 180 and -180 degrees are the same direction, so the sign bit is dropped there as
                // well.
                if (azimuth != 0 && azimuth != 180) {
                    sink.putBool(speaker.azimuthAngle < 0);
                }
                sink.putBool(speaker.isLFE);
            }
            // The pair bit exists only for a speaker that can have a mirror image. An indexed
            // speaker says so itself; for the others the azimuth decides. At azimuth 30 a zero bit
            // is written, at 0 or 180 nothing is.
            const bool pairBit = byIndex ? speaker.canHaveSymmetricPair : (speaker.azimuthAngle != 0 && speaker.azimuthAngle != 180 && speaker.azimuthAngle != -180);
            if (pairBit) {
                sink.putBool(false);
            }
        }
    }
}

std::vector<std::uint8_t> writeMpegh3daConfig(const SMpegh3daConfig& config)
{
    BitSink sink;
    sink.put(config.mpegh3daProfileLevelIndication, 8);
    sink.put(config.usacSamplingFrequencyIndex, 5);
    if (config.usacSamplingFrequencyIndex == 31) {
        sink.put(static_cast<std::uint32_t>(config.usacSamplingFrequency), 24);
    }
    sink.put(config.coreSbrFrameLengthIndex, 3);
    sink.putBool(false);
    sink.putBool(config.receiverDelayCompensation);
    // The payload has a speaker layout at this place in either case, so a missing reference layout
    // is replaced by one of type 0 with index 2.
    if (config.referenceLayout) {
        writeSpeakerConfig3d(sink, *config.referenceLayout);
    } else {
        SSpeakerConfig3d stereo;
        stereo.speakerLayoutType = 0;
        stereo.CICPspeakerLayoutIdx = 2;
        writeSpeakerConfig3d(sink, stereo);
    }
    const auto& groups = config.signals3d.signalGroups;
    // Stored as the count minus one, so five bits cover up to 32 groups. The test for an empty
    // list keeps size() - 1 from wrapping around.
    sink.put(groups.empty() ? 0 : groups.size() - 1, 5);
    for (const auto& group : groups) {
        sink.put(group->signalGroupType, 3);
        // Also stored minus one: every group needs at least one signal, and its pointer must not
        // be null.
        sink.putEscapedValue(group->numberOfSignals - 1, 5, 8, 16);
        if (group->signalGroupType == 0) {
            // This compares pointers, not contents. A group that shares the reference layout
            // object writes one zero bit, while an equal layout held in another object is written
            // out in full.
            const bool differs = group->audioChannelLayout && group->audioChannelLayout != config.referenceLayout;
            sink.putBool(differs);
            if (differs) {
                writeSpeakerConfig3d(sink, *group->audioChannelLayout);
            }
        }
    }
    // mpegh3daDecoderConfig(): one single-channel element per coded signal (an HOA group codes one
    // transport channel here), each with a plain core configuration; no element lengths.
    std::uint64_t elements = 0;
    // A group of type 0 with 6 signals and a group of type 3 give 6 + 1 = 7 elements. The count is
    // then coded as 6, and the loop below adds six zero bits for each element, 42 in all.
    for (const auto& group : groups) {
        elements += group->signalGroupType == 3 ? 1 : group->numberOfSignals;
    }
    sink.putEscapedValue(elements == 0 ? 0 : elements - 1, 4, 8, 16);
    sink.putBool(false);  // elementLengthPresent
    for (std::uint64_t i = 0; i < elements; ++i) {
        sink.put(0, 2);  // ID_USAC_SCE
        sink.put(0, 4);  // tw_mdct, fullbandLpd, noiseFilling, enhancedNoiseFilling
    }
    sink.putBool(false);  // usacConfigExtensionPresent
    return sink.bytes();
}

// ---- audio scene -----------------------------------------------------------------------------------

namespace {

// A template because two unrelated uses share this layout: the conditions of a group preset and
// those of a downmix extension. A type fits if it has the members named here. Gain and offsets
// take up bits only when their flag is set.
template <typename Condition>
void WriteConditionBody(BitSink& s, const Condition& c)
{
    s.putBool(c.mae_groupPresetDisableGainInteractivity);
    s.putBool(c.mae_groupPresetGainFlag);
    if (c.mae_groupPresetGainFlag) {
        s.put(c.mae_groupPresetGain, 8);
    }
    s.putBool(c.mae_groupPresetDisablePositionInteractivity);
    s.putBool(c.mae_groupPresetPositionFlag);
    if (c.mae_groupPresetPositionFlag) {
        s.put(c.mae_groupPresetAzOffset, 8);
        s.put(c.mae_groupPresetElOffset, 6);
        s.put(c.mae_groupPresetDistFactor, 4);
    }
}

void WriteElement(BitSink& s, const Asi::SAudioSceneDataSet& dataSet, const Asi::SAudioSceneInfo& info)
{
    // The dynamic type of the element picks the layout, not mae_dataType, so the two must agree
    // for a reader to decode the set. A null element matches no branch and writes nothing, which
    // the caller turns into a length of zero.
    const Asi::SAudioSceneDataElement* element = dataSet.element.get();
    if (const auto* description = dynamic_cast<const Asi::SAudioSceneDescription*>(element)) {
        // Counts written as size() - 1 need a list with at least one entry; an empty one would
        // wrap and leave 127 in these seven bits. The same holds for the languages, description
        // bytes, content blocks, composite pairs and downmix conditions below.
        s.put(description->blocks.size() - 1, 7);
        for (const auto& block : description->blocks) {
            // mae_dataType tells what the blocks describe and so which ID is written. Its width
            // differs too: seven bits for a group, five for a switch group or a preset.
            if (dataSet.mae_dataType == 0) {
                s.put(block.descriptionGroupID, 7);
            } else if (dataSet.mae_dataType == 1) {
                s.put(block.descriptionSwitchGroupID, 5);
            } else {
                s.put(block.descriptionGroupPresetID, 5);
            }
            s.put(block.languages.size() - 1, 4);
            for (const auto& language : block.languages) {
                s.put(language.mae_bsDescriptionLanguage, 24);
                // One less than the byte count in eight bits, so a description holds 1 to 256
                // bytes.
                s.put(language.mae_descriptionData.size() - 1, 8);
                for (const std::uint8_t byte : language.mae_descriptionData) {
                    s.put(byte, 8);
                }
            }
        }
    } else if (const auto* content = dynamic_cast<const Asi::SAudioSceneContentDataBlock*>(element)) {
        s.put(content->contentDataBlocks.size() - 1, 7);
        for (const auto& data : content->contentDataBlocks) {
            s.put(data.mae_ContentDataGroupID, 7);
            s.put(data.mae_contentKind, 4);
            s.putBool(data.mae_hasContentLanguage);
            if (data.mae_hasContentLanguage) {
                s.put(data.mae_contentLanguage, 24);
            }
        }
    } else if (const auto* pairs = dynamic_cast<const Asi::SAudioSceneCompositePair*>(element)) {
        s.put(pairs->compositePairs.size() - 1, 7);
        for (const auto& pair : pairs->compositePairs) {
            s.put(pair.at(0), 7);
            s.put(pair.at(1), 7);
        }
    } else if (const auto* screen = dynamic_cast<const Asi::SAudioSceneProdScreenSizeData*>(element)) {
        s.putBool(screen->hasNonStandardScreenSize);
        if (screen->hasNonStandardScreenSize) {
            s.put(screen->bsScreenSizeAz, 9);
            s.put(screen->bsScreenSizeTopEl, 9);
            s.put(screen->bsScreenSizeBottomEl, 9);
        }
    } else if (const auto* drc = dynamic_cast<const Asi::SAudioSceneDrcUiInfo*>(element)) {
        s.put(drc->version, 2);
        // Only version 0 has a body here; for another version the element is just the two version
        // bits.
        if (drc->version == 0) {
            // This count is stored as it is, so an empty list is valid and three bits allow up to
            // 7 conditions.
            s.put(drc->targetLoudnessConditions.size(), 3);
            for (const auto& condition : drc->targetLoudnessConditions) {
                s.put(condition.bsTargetLoudnessValueUpper, 6);
                s.put(condition.drcSetEffectAvailable, 16);
            }
        }
    } else if (const auto* screenEx = dynamic_cast<const Asi::SAudioSceneProdScreenSizeDataEx*>(element)) {
        s.putBool(screenEx->mae_overwriteProductionScreenSizeData);
        if (screenEx->mae_overwriteProductionScreenSizeData) {
            s.put(screenEx->bsScreenSizeLeftAz, 10);
            s.put(screenEx->bsScreenSizeRightAz, 10);
        }
        // Stored directly as well, so zero screens is valid and 31 is the most that fits.
        s.put(screenEx->productionScreens.size(), 5);
        for (const auto& production : screenEx->productionScreens) {
            s.put(production.mae_productionScreenGroupPresetID, 5);
            s.putBool(production.mae_hasNonStandardScreenSize);
            if (production.mae_hasNonStandardScreenSize) {
                s.putBool(production.isCenteredInAzimuth);
                // A centred screen needs a single width, while one off centre gives its left and
                // right edges separately. The top and bottom elevations follow in both cases.
                if (production.isCenteredInAzimuth) {
                    s.put(production.bsScreenSizeAz, 9);
                } else {
                    s.put(production.bsScreenSizeLeftAz, 10);
                    s.put(production.bsScreenSizeRightAz, 10);
                }
                s.put(production.bsScreenSizeTopEl, 9);
                s.put(production.bsScreenSizeBottomEl, 9);
            }
        }
    } else if (const auto* extension = dynamic_cast<const Asi::SAudioSceneGrpPresetEx*>(element)) {
        // No count is written for the presets or for their switch group bits, so the lengths of
        // the two vectors alone decide how many bits come out.
        for (const auto& preset : extension->presetExtensions) {
            s.putBool(preset.mae_hasSwitchGroupConditions);
            for (const bool bit : preset.mae_isSwitchGroupCondition) {
                s.putBool(bit);
            }
            s.putBool(preset.mae_hasDownmixIdGroupPresetExtensions);
            if (preset.mae_hasDownmixIdGroupPresetExtensions) {
                s.put(preset.downmixIdExtensions.size(), 5);
                for (const auto& downmix : preset.downmixIdExtensions) {
                    s.put(downmix.mae_groupPresetDownmixId, 7);
                    s.put(downmix.conditions.size() - 1, 4);
                    for (const auto& condition : downmix.conditions) {
                        s.putBool(condition.mae_isSwitchGroupCondition != 0);
                        // The flag just written selects the kind of ID, and with it the width:
                        // five bits for a switch group, seven for a group.
                        if (condition.mae_isSwitchGroupCondition != 0) {
                            s.put(condition.mae_groupPresetSwitchGroupID, 5);
                        } else {
                            s.put(condition.mae_groupPresetGroupID, 7);
                        }
                        s.putBool(condition.mae_groupPresetConditionOnOff != 0);
                        // A condition that is switched off ends after its flag and has no body.
                        if (condition.mae_groupPresetConditionOnOff != 0) {
                            WriteConditionBody(s, condition);
                        }
                    }
                }
            }
        }
    } else if (const auto* loudness = dynamic_cast<const Asi::SAudioSceneLoudnessCompData*>(element)) {
        // The per-group lists below carry no count of their own; their length is the number of
        // groups in the scene. That is why this element needs info and not just its own data.
        const std::size_t groups = info.groups.size();
        s.putBool(loudness->mae_loudnessCompGroupLoudnessPresent);
        if (loudness->mae_loudnessCompGroupLoudnessPresent) {
            for (std::size_t i = 0; i < groups; ++i) {
                // Short lists are filled up and surplus entries ignored, so exactly one byte per
                // group goes out. With 3 groups and one stored value, the bytes are that value, 0
                // and 0.
                s.put(i < loudness->mae_bsLoudnessCompGroupLoudness.size() ? loudness->mae_bsLoudnessCompGroupLoudness[i] : 0, 8);
            }
        }
        s.putBool(loudness->mae_loudnessCompDefaultParamsPresent);
        if (loudness->mae_loudnessCompDefaultParamsPresent) {
            for (std::size_t i = 0; i < groups; ++i) {
                s.putBool(i < loudness->mae_loudnessCompDefaultIncludeGroup.size() && loudness->mae_loudnessCompDefaultIncludeGroup[i]);
            }
            s.putBool(loudness->mae_loudnessCompDefaultMinMaxGainPresent);
            if (loudness->mae_loudnessCompDefaultMinMaxGainPresent) {
                s.put(loudness->mae_bsLoudnessCompDefaultMinGain, 4);
                s.put(loudness->mae_bsLoudnessCompDefaultMaxGain, 4);
            }
        }
        // One record per group preset of the scene, again without a count. A preset without stored
        // data uses the default-constructed record, which keeps the later presets in their places.
        for (std::size_t p = 0; p < info.groupPresets.size(); ++p) {
            const Asi::SAudioScenePresetLoudnessComp none;
            const auto& preset = p < loudness->presetLoudnessComp.size() ? loudness->presetLoudnessComp[p] : none;
            s.putBool(preset.mae_loudnessCompPresetParamsPresent);
            if (preset.mae_loudnessCompPresetParamsPresent) {
                for (std::size_t i = 0; i < groups; ++i) {
                    s.putBool(i < preset.mae_loudnessCompPresetIncludeGroup.size() && preset.mae_loudnessCompPresetIncludeGroup[i]);
                }
                s.putBool(preset.mae_loudnessCompPresetMinMaxGainPresent);
                if (preset.mae_loudnessCompPresetMinMaxGainPresent) {
                    s.put(preset.mae_bsLoudnessCompPresetMinGain, 4);
                    s.put(preset.mae_bsLoudnessCompPresetMaxGain, 4);
                }
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> writeAudioSceneInfo(const Asi::SAudioSceneInfo& info)
{
    BitSink s;
    s.putBool(info.mae_isMainStream);
    // A stream that is not the main one carries only its offset and its highest ID: 1 + 7 + 7 = 15
    // bits, returned as two bytes.
    if (!info.mae_isMainStream) {
        s.put(info.mae_bsMetaDataElementIDoffset, 7);
        s.put(info.mae_metaDataElementIDmaxAvail, 7);
        return s.bytes();
    }
    s.putBool(info.mae_audioSceneInfoIDPresent);
    if (info.mae_audioSceneInfoIDPresent) {
        s.put(info.mae_audioSceneInfoID, 8);
    }
    // The counts of groups, switch groups, presets and data sets are stored directly, so each list
    // may be empty. They must fit 7, 5, 5 and 4 bits.
    s.put(info.groups.size(), 7);
    for (const auto& group : info.groups) {
        s.put(group.mae_groupID, 7);
        s.putBool(group.mae_allowOnOff);
        s.putBool(group.mae_defaultOnOff);
        s.putBool(group.mae_allowPositionInteractivity);
        if (group.mae_allowPositionInteractivity) {
            s.put(group.mae_interactivityMinAzOffset, 7);
            s.put(group.mae_interactivityMaxAzOffset, 7);
            s.put(group.mae_interactivityMinElOffset, 5);
            s.put(group.mae_interactivityMaxElOffset, 5);
            s.put(group.mae_interactivityMinDistFactor, 4);
            s.put(group.mae_interactivityMaxDistFactor, 4);
        }
        s.putBool(group.mae_allowGainInteractivity);
        if (group.mae_allowGainInteractivity) {
            s.put(group.mae_interactivityMinGain, 6);
            s.put(group.mae_interactivityMaxGain, 5);
        }
        s.put(group.mae_bsGroupNumMembers, 7);
        s.putBool(group.mae_hasConjunctMembers);
        // For conjunct members the start ID alone is written; otherwise each member has its own
        // ID.
        if (group.mae_hasConjunctMembers) {
            s.put(group.mae_startID, 7);
        } else {
            // The loop includes the upper bound because mae_bsGroupNumMembers holds the member
            // count minus one: a value of 2 writes three IDs. IDs missing from the vector are
            // written as 0, so the announced number is kept.
            for (int i = 0; i <= group.mae_bsGroupNumMembers; ++i) {
                s.put(i < static_cast<int>(group.mae_metaDataElementID.size()) ? group.mae_metaDataElementID[i] : 0, 7);
            }
        }
    }
    s.put(info.switchGroups.size(), 5);
    for (const auto& group : info.switchGroups) {
        s.put(group.mae_switchGroupID, 5);
        s.putBool(group.mae_switchGroupAllowOnOff);
        // The default state is written only when the switch group may be turned on and off.
        if (group.mae_switchGroupAllowOnOff) {
            s.putBool(group.mae_switchGroupDefaultOnOff);
        }
        // Stored minus one, so a switch group needs at least one member.
        s.put(group.mae_switchGroupMemberID.size() - 1, 5);
        for (const std::uint8_t member : group.mae_switchGroupMemberID) {
            s.put(member, 7);
        }
        s.put(group.mae_switchGroupDefaultGroupID, 7);
    }
    s.put(info.groupPresets.size(), 5);
    for (const auto& preset : info.groupPresets) {
        s.put(preset.mae_groupPresetID, 5);
        s.put(preset.mae_groupPresetKind, 5);
        // Four bits for the count minus one: a preset has 1 to 16 conditions.
        s.put(preset.conditions.size() - 1, 4);
        for (const auto& condition : preset.conditions) {
            s.put(condition->mae_groupPresetReferenceID, 7);
            s.putBool(condition->mae_groupPresetConditionOnOff);
            if (condition->mae_groupPresetConditionOnOff) {
                // An enabled condition is followed by a body in the bitstream, so one without
                // details is written from a default-constructed SCondition.
                WriteConditionBody(s, condition->condition ? *condition->condition : Asi::SCondition{});
            }
        }
    }
    s.put(info.dataSets.size(), 4);
    for (const auto& dataSet : info.dataSets) {
        // The length in bytes precedes the element, so the element is first written into a sink of
        // its own and measured there. Its last byte is padded with zero bits and counted whole: a
        // non-standard screen size takes 1 + 3 * 9 = 28 bits and is announced as 4 bytes.
        BitSink element;
        WriteElement(element, dataSet, info);
        s.put(dataSet.mae_dataType, 4);
        // The sixteen-bit length limits an element to 65535 bytes.
        s.put(element.bytes().size(), 16);
        for (const std::uint8_t byte : element.bytes()) {
            s.put(byte, 8);
        }
    }
    // For the main stream this field closes the payload, after the data sets, whereas the short
    // form above has it right behind the offset.
    s.put(info.mae_metaDataElementIDmaxAvail, 7);
    return s.bytes();
}

std::vector<std::uint8_t> writeMhasPacket(std::uint32_t type, std::uint64_t label, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> bytes;
    // The packet object works out the header and sizes the vector, so the bytes need no
    // preparation here.
    CMhasPacket(type, label, payload).write(bytes);
    return bytes;
}

// Type 6 in three bits, label 0 in two and length 1 in eleven fill exactly 16 bits, 110 00
// 00000000001, which are the header bytes 0xC0 0x01.
std::vector<std::uint8_t> writeSyncPacket() { return writeMhasPacket(6, 0, {SYNC_PAYLOAD}); }

}  // namespace mmt
