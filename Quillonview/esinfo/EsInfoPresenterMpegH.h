#pragma once
// The information-tree lines of an MPEG-H audio stream: its audio configuration, the reference
// loudspeaker layout, the signal groups and the audio scene (groups, switch groups and presets,
// with what each preset plays). The presenter only reads the shared stream description.

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/mhas/mhasinfowrapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a signal group, group, switch group or preset carries, folded into one short text.
struct SignalSummary {
    std::vector<std::u16string> layoutNames;  // one per channel signal group of several signals
    std::int32_t monoCount = 0;
    std::int32_t objectCount = 0;
    std::int32_t hoaCount = 0;
    std::int32_t switchCount = 0;
    std::vector<std::u16string> attributes;  // "muted", "off", a gain
};

// "5.1 + 2.0 + 3×Object (muted)".
std::u16string FormatSignalSummary(const SignalSummary& summary);

class EsInfoPresenterMpegH : public EsInfoPresenter {
public:
    using Info = mmt::CMhasInfoWrapper::SMhasBufferInfo;
    using GroupInfo = mmt::CMhasInfoWrapper::SGroupInfo;
    using SwitchGroupInfo = mmt::CMhasInfoWrapper::SSwitchGroupInfo;
    using PresetInfo = mmt::CMhasInfoWrapper::SGroupPresetInfo;
    using PresetMember = mmt::CMhasInfoWrapper::SGroupPresetMember;
    using Description = mmt::CMhasInfoWrapper::SDescription;
    using SSignalGroup = mmt::SSignalGroup;
    using SSpeakerConfig3d = mmt::SSpeakerConfig3d;
    using SSpeakerDescription = mmt::SSpeakerDescription;

    // Shares the record's description and copies its two profile and preset lists.
    explicit EsInfoPresenterMpegH(const AudioEsInfo& record);

    void Present(GenTreeNode& root) override;

    void AddSignalGroupToSummary(const SSignalGroup& signalGroup, SignalSummary& summary) const;
    void AddGroupToSummary(const GroupInfo& group, SignalSummary& summary) const;
    void AddSwitchGroupToSummary(const SwitchGroupInfo& switchGroup, SignalSummary& summary) const;
    std::u16string GetLayoutShortName(const std::shared_ptr<SSpeakerConfig3d>& layout) const;

    void PresentSpeakerLayout(GenTreeNode& parent, const std::shared_ptr<SSpeakerConfig3d>& layout,
                              bool asReference) const;
    void PresentCicpLayoutSpeakers(GenTreeNode& parent, std::uint8_t layoutIndex) const;
    GenTreeNode& PresentCicpSpeakerList(GenTreeNode& parent, const std::vector<std::uint8_t>& indices) const;
    void PresentFlexibleSpeakers(GenTreeNode& parent, const std::vector<SSpeakerDescription>& speakers) const;

    void PresentGroup(GenTreeNode& parent, const GroupInfo& group) const;
    void PresentSwitchGroup(GenTreeNode& parent, const SwitchGroupInfo& switchGroup) const;
    void PresentGroupInteractivity(GenTreeNode& node, const GroupInfo& group, bool withOnOff) const;
    void PresentDescriptions(GenTreeNode& node, const std::vector<Description>& descriptions) const;
    void PresentSignalGroupDetails(GenTreeNode& node, const std::shared_ptr<SSignalGroup>& signalGroup) const;

    void PresentPreset(GenTreeNode& parent, const PresetInfo& preset) const;
    void PresentPresetConditionInteractivity(GenTreeNode& node, const GroupInfo& group,
                                             const PresetMember& condition) const;

private:
    void PresentConfiguration(GenTreeNode& root) const;
    void PresentSignalGroups(GenTreeNode& root) const;
    void PresentSwitchGroupInPreset(GenTreeNode& parent, const SwitchGroupInfo& switchGroup,
                                    const PresetMember* condition, SignalSummary& presetSummary) const;

    std::shared_ptr<Info> m_info;
    std::vector<std::int32_t> m_compatibleProfileLevels;
    std::vector<std::int32_t> m_unavailablePresetIds;
};

// The first description's text, or prefix and the decimal ID when there is none.
std::u16string TitleFromDescriptions(const std::vector<mmt::CMhasInfoWrapper::SDescription>& descriptions,
                                     std::u16string_view prefix, std::uint8_t id);
