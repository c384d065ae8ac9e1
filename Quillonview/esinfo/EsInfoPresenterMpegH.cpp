/*
 * Turns the parsed MPEG-H description of an audio record into tree nodes: configuration, reference
 * speaker layout, signal groups, then the audio scene with its groups, switch groups and presets.
 * Data flows one way, from the description into the tree; the description is not changed. The
 * short text beside a node is collected in a SignalSummary by the Add...ToSummary methods and
 * turned into words by FormatSignalSummary, so a group reads alike under the scene and under a
 * preset. Groups, switch groups and presets refer to each other by ID, and those IDs are looked up
 * in the description's maps with a branch for IDs that are not found. Presets are the involved
 * part: flags are worked out for the groups and switch groups first, and the flags then decide
 * which of them are listed.
 */
#include "Quillonview/esinfo/EsInfoPresenterMpegH.h"

#include "Quillonview/esinfo/AudioTextTables.h"
#include "Quillonview/esinfo/TreeNodeValues.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/tabledecoder/IsoNames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Set on nodes whose children should be visible at once; nodes without it leave the initial state
// to the tree.
constexpr std::uint32_t kExpanded = GenTreeItem::FlagShowExpanded;
constexpr std::uint32_t kUnknownGroupRed = 0x0000FF;
// Used for the name column of a preset's switch-group member whose group ID is not in the scene.
constexpr std::uint32_t kUnknownMemberColour = 0x0020E0;

// Takes the item by value, so the caller's own item keeps its flags. The bit is OR-ed in, which
// leaves flags set by the Make... builders intact.
GenTreeItem Expanded(GenTreeItem item)
{
    item.m_flags |= kExpanded;
    return item;
}

// The cast to long long makes the argument match %lld on platforms where std::int64_t is plain
// long. The view is copied into a string before the TempString is destroyed, so the result may be
// kept.
std::u16string MpegHDecimal(std::int64_t value)
{
    return std::u16string(TempString(u"%lld", static_cast<long long>(value)).view());
}

// The length is passed along explicitly as a 32-bit value.
std::u16string Utf8(const std::string& text)
{
    return Utf8ToWide(text.c_str(), static_cast<std::int32_t>(text.size()));
}

// For the texts of the name tables. The pointer must not be null, because a std::string is built
// from it.
std::u16string Utf8(const char* text)
{
    return Utf8(std::string(text));
}

// Dividing by 1000.0 keeps the fraction and %g drops trailing zeros: 44100 gives "44.1kHz" and
// 48000 gives "48kHz".
std::u16string KiloHertz(std::int32_t hz)
{
    return std::u16string(TempString(u"%gkHz", hz / 1000.0).view());
}

std::u16string Degrees(std::int32_t degrees)
{
    return std::u16string(TempString(u"%d\u00B0", degrees).view());
}

// Guards the table look-ups in PresentConfiguration. Index 0 counts as unknown although the table
// has a row for it, and negative values are refused before they could be used as an index.
bool IsKnownProfileLevel(std::int32_t pli)
{
    return pli > 0 && pli < static_cast<std::int32_t>(MpeghProfileLevelNames.size());
}

// Leaves the number out for a single item: 1 gives "Mono", 3 gives "3×Mono". Callers test for zero
// themselves, since a count of 0 would also return the bare name.
std::u16string CountedName(std::int32_t count, const char16_t* name)
{
    if (count < 2) {
        return name;
    }
    return MpegHDecimal(count) + u"\u00D7" + name;
}

// One row stands for its key and for the following codes up to the next row's key.
struct PresetKindName {
    std::uint8_t key;
    const char16_t* text;
};

// Rows must stay in ascending key order and the first key must be 0, because PresetKindText relies
// on both. The gaps after 10 and 26 are intended to be covered by those rows.
const std::array<PresetKindName, 13>& PresetKindNames()
{
    static const std::array<PresetKindName, 13> names = {{
        {0, u"Undefined"},
        {1, u"Integrated TV loudspeaker"},
        {2, u"High quality loudspeaker"},
        {3, u"Mobile loudspeakers"},
        {4, u"Mobile headphones"},
        {5, u"Hearing impaired(light)"},
        {6, u"Hearing impaired(heavy)"},
        {7, u"Visually impaired / audio description"},
        {8, u"Spoken subtitles"},
        {9, u"Loudness / DRC"},
        {10, u"Reserved for ISO use"},
        {26, u"Reserved for use outside of ISO scope"},
        {31, u"Other"},
    }};
    return names;
}

// Keeps the last row whose key is not above the kind. Kind 7 matches its own row, kind 12 ends on
// row 10 (reserved for ISO use), kind 28 on row 26, and anything from 31 up is "Other". Starting
// from the first row means the result is never null.
const char16_t* PresetKindText(std::uint8_t kind)
{
    const char16_t* text = PresetKindNames().front().text;
    for (const auto& row : PresetKindNames()) {
        if (row.key <= kind) {
            text = row.text;
        }
    }
    return text;
}

// The gain is stored in half-decibel steps with 255 at the top: 255 gives "+32dB", 191 gives (191
// - 255) * 0.5 + 32 = "+0dB", and 190 gives "-0.5dB". The plus in the format keeps the sign
// visible for positive gains.
std::u16string PresetGainText(std::uint8_t gain)
{
    return std::u16string(TempString(u"%+gdB", (gain - 255) * 0.5 + 32).view());
}

// Bits of the per-preset working flags.
constexpr std::uint8_t kGroupReferenced = 1;
// The group belongs to a switch group that the preset names, so it is covered by that switch
// group's entry and not listed by itself.
constexpr std::uint8_t kGroupInReferencedSwitchGroup = 2;
// The group belongs to some switch group of the scene, whether or not the preset names it.
constexpr std::uint8_t kGroupInSwitchGroup = 4;
// Meaningful together with kGroupReferenced: the preset switches the group on. Without this bit a
// referenced group is switched off.
constexpr std::uint8_t kGroupConditionOn = 8;
// The switch bits live in an array of their own, so their values may overlap with the group bits
// above.
constexpr std::uint8_t kSwitchReferenced = 1;
constexpr std::uint8_t kSwitchConditionOn = 2;
// The preset does not name the switch group but switches on one of its member groups directly; the
// member is then listed in its place.
constexpr std::uint8_t kSwitchMemberOn = 4;

// Adds up what a preset contains. The attributes are left out because "muted" or a gain belongs to
// one group and not to the whole preset, and the switch count is left out because
// PresentSwitchGroupInPreset counts switch groups itself.
void AppendSummary(SignalSummary& into, const SignalSummary& from)
{
    into.layoutNames.insert(into.layoutNames.end(), from.layoutNames.begin(), from.layoutNames.end());
    into.monoCount += from.monoCount;
    into.objectCount += from.objectCount;
    into.hoaCount += from.hoaCount;
}

}  // namespace

// Joins the parts with " + " in a fixed order and puts the attributes in brackets at the end. A
// layout named "5.1", one mono signal, three objects and the attribute "muted" give "5.1 + Mono +
// 3×Object (muted)". A summary with nothing in it gives an empty string.
std::u16string FormatSignalSummary(const SignalSummary& summary)
{
    std::u16string text;
    auto add = [&text](const std::u16string& part) {
        if (!text.empty()) {
            text += u" + ";
        }
        text += part;
    };
    for (const auto& name : summary.layoutNames) {
        add(name);
    }
    if (summary.monoCount != 0) {
        add(CountedName(summary.monoCount, u"Mono"));
    }
    if (summary.objectCount != 0) {
        add(CountedName(summary.objectCount, u"Object"));
    }
    if (summary.hoaCount != 0) {
        add(CountedName(summary.hoaCount, u"HOA"));
    }
    if (summary.switchCount != 0) {
        add(CountedName(summary.switchCount, u"Switch"));
    }
    if (!summary.attributes.empty()) {
        text += u" (";
        for (std::size_t i = 0; i < summary.attributes.size(); ++i) {
            text += (i == 0 ? u"" : u", ") + summary.attributes[i];
        }
        text += u")";
    }
    return text;
}

// The first description wins, whatever its language. Without one the title is the prefix followed
// directly by the number, so the prefix has to bring its own blank: "Group " and 7 give "Group 7".
std::u16string TitleFromDescriptions(const std::vector<mmt::CMhasInfoWrapper::SDescription>& descriptions,
                                     std::u16string_view prefix, std::uint8_t id)
{
    if (descriptions.empty()) {
        return std::u16string(prefix) + MpegHDecimal(id);
    }
    return Utf8(descriptions.front().text);
}

// Takes just the three MPEG-H fields from the record. The info may be unset, which Present checks
// before anything else uses it.
EsInfoPresenterMpegH::EsInfoPresenterMpegH(const AudioEsInfo& record)
    : m_info(record.mpeghInfo),
      m_compatibleProfileLevels(record.mpeghCompatibleProfileLevels),
      m_unavailablePresetIds(record.mpeghUnavailablePresetIds)
{
}

// Entry point. The helper methods dereference m_info without testing it, so they may be called
// only after the check made here.
void EsInfoPresenterMpegH::Present(GenTreeNode& root)
{
    if (!m_info) {
        return;
    }
    PresentConfiguration(root);
    // Without a reference layout the section is left out altogether. Signal groups that have no
    // layout of their own then have nothing to fall back on either.
    if (m_info->referenceLayout) {
        PresentSpeakerLayout(root, m_info->referenceLayout, true);
    }
    PresentSignalGroups(root);

    // The scene and its three lists are added even when the maps are empty, so the reader sees a
    // count of zero instead of a missing section.
    GenTreeNode* scene = root.AddChild(Expanded(MakeSectionNode(u"Audio Scene Info")));
    GenTreeNode* groups =
        scene->AddChild(Expanded(MakeCountNode(u"Groups", static_cast<std::int32_t>(m_info->groups.size()))));
    for (const auto& [id, group] : m_info->groups) {
        PresentGroup(*groups, group);
    }
    GenTreeNode* switchGroups = scene->AddChild(
        Expanded(MakeCountNode(u"Switch Groups", static_cast<std::int32_t>(m_info->switchGroups.size()))));
    for (const auto& [id, switchGroup] : m_info->switchGroups) {
        PresentSwitchGroup(*switchGroups, switchGroup);
    }
    GenTreeNode* presets = scene->AddChild(
        Expanded(MakeCountNode(u"Presets", static_cast<std::int32_t>(m_info->groupPresets.size()))));
    for (const auto& [id, preset] : m_info->groupPresets) {
        PresentPreset(*presets, preset);
    }
}

void EsInfoPresenterMpegH::PresentConfiguration(GenTreeNode& root) const
{
    // Before a configuration packet the profile and the other configuration values are only the
    // description's initial values: none of them is shown.
    const bool configured = m_info->configurationRead;
    const std::int32_t pli = m_info->mpegh3daProfileLevelIndication;
    // The configured test comes first, so an initial value that happens to be a valid index is not
    // mistaken for a real profile.
    const bool known = configured && IsKnownProfileLevel(pli);
    std::u16string headline = known ? GetProfileLevelName(pli) : std::u16string();
    // The rate does not depend on the configuration packet: when it is positive it is shown, alone
    // or after the profile as in "<profile>, 48kHz".
    if (m_info->usacSamplingFrequency > 0) {
        if (!headline.empty()) {
            headline += u", ";
        }
        headline += KiloHertz(m_info->usacSamplingFrequency);
    }
    GenTreeNode* node = root.AddChild(MakeLabelValueNode(u"Audio Configuration", headline));
    if (configured) {
        // MpeghProfileNames and MpeghLevelNames are indexed after a check against the size of
        // MpeghProfileLevelNames, so the three tables have to keep the same length. A value
        // outside them is printed as a number, and its level as a dash.
        node->AddChild(MakeLabelValueExtraItem(
            u"Profile", known ? std::u16string(MpeghProfileNames[pli]) : std::u16string(TempString(u"Reserved (%d)", pli).view())));
        node->AddChild(MakeLabelValueExtraItem(u"Level", known ? MpeghLevelNames[pli] : u"-"));
    }
    // One compatible profile fits on a single line, several become an open list, and an empty set
    // adds no line.
    if (m_compatibleProfileLevels.size() == 1) {
        node->AddChild(MakeLabelValueExtraItem(u"Compatible profile",
                                               std::u16string_view(GetProfileLevelName(m_compatibleProfileLevels[0]))));
    } else if (m_compatibleProfileLevels.size() > 1) {
        GenTreeNode* list = node->AddChild(Expanded(MakeLabelValueNode(u"Compatible profiles", u"")));
        for (std::int32_t entry : m_compatibleProfileLevels) {
            list->AddChild(MakeTitleNode(GetProfileLevelName(entry), u"", u""));
        }
    }
    // A negative rate means that there is no value to show. Zero passes this test but not the one
    // for the headline, so it appears in this row alone.
    if (m_info->usacSamplingFrequency >= 0) {
        node->AddChild(MakeLabelValueExtraItem(u"Sampling rate", std::u16string_view(KiloHertz(m_info->usacSamplingFrequency))));
    }
    // As with the rate, a negative length leaves the row out.
    if (m_info->outputFrameLength >= 0) {
        node->AddChild(MakeLabelValueExtraItem(u"Output frame length",
                                               std::u16string_view(MpegHDecimal(m_info->outputFrameLength) + u"B")));
    }
    if (configured) {
        node->AddChild(MakeLabelValueExtraItem(u"Receiver delay compensation", m_info->receiverDelayCompensation));
    }
}

// Signals are numbered through across the groups in list order, so the list must be walked from
// the start to know where a group begins. Groups with 6, 1 and 2 signals show "0 .. 5", "6" and "7
// .. 8".
void EsInfoPresenterMpegH::PresentSignalGroups(GenTreeNode& root) const
{
    GenTreeNode* list = root.AddChild(
        Expanded(MakeCountNode(u"Signal Groups", static_cast<std::int32_t>(m_info->signalGroups.size()))));
    std::int64_t signal = 0;
    for (const auto& signalGroup : m_info->signalGroups) {
        // An empty slot is passed over and does not advance the signal number.
        if (!signalGroup) {
            continue;
        }
        SignalSummary summary;
        AddSignalGroupToSummary(*signalGroup, summary);
        GenTreeNode* node = list->AddChild(
            MakeEntryNode(u"Signal group " + MpegHDecimal(signalGroup->groupIndex), FormatSignalSummary(summary)));
        if (signalGroup->numberOfSignals == 1) {
            node->AddChild(MakeLabelValueExtraItem(u"Signal", TempString(u"%lld", static_cast<long long>(signal)).c_str()));
        } else {
            // The last index is inclusive, hence the minus one: a group starting at 7 with 2
            // signals ends at 8. The sum is made in 64 bits.
            const long long last = signal + static_cast<std::int64_t>(signalGroup->numberOfSignals) - 1;
            node->AddChild(MakeLabelValueExtraItem(
                u"Signals", TempString(u"%lld .. %lld", static_cast<long long>(signal), last).c_str()));
        }
        // Only channel-based groups (type 0) have a speaker layout to show.
        if (signalGroup->signalGroupType == 0) {
            PresentSpeakerLayout(*node, signalGroup->audioChannelLayout, false);
        }
        // Must come after the rows above, which need the number of the group's first signal.
        signal += signalGroup->numberOfSignals;
    }
}

// Adds to whatever the summary already holds, so several signal groups can be collected by calling
// this in turn. Types other than 0, 1 and 3 add nothing.
void EsInfoPresenterMpegH::AddSignalGroupToSummary(const SSignalGroup& signalGroup, SignalSummary& summary) const
{
    const auto count = static_cast<std::int32_t>(signalGroup.numberOfSignals);
    switch (signalGroup.signalGroupType) {
    case 1:
        summary.objectCount += count;
        break;
    case 3:
        summary.hoaCount += count;
        break;
    case 0:
        // A single channel is counted as mono without looking at its layout. Larger channel groups
        // contribute a layout name instead of a number.
        if (count == 1) {
            summary.monoCount += 1;
        } else {
            // A group without its own layout uses the reference layout. If that is missing too,
            // the pointer stays null and GetLayoutShortName answers with the text "null".
            const std::shared_ptr<SSpeakerConfig3d>& layout =
                signalGroup.audioChannelLayout && signalGroup.audioChannelLayout != m_info->referenceLayout
                    ? signalGroup.audioChannelLayout
                    : m_info->referenceLayout;
            summary.layoutNames.push_back(GetLayoutShortName(layout));
        }
        break;
    default:
        break;
    }
}

// Accepts a null layout and returns a visible word for it, so that the summary does not silently
// lose an entry. A layout type not listed here gives an empty name.
std::u16string EsInfoPresenterMpegH::GetLayoutShortName(const std::shared_ptr<SSpeakerConfig3d>& layout) const
{
    if (!layout) {
        return u"null";
    }
    switch (layout->speakerLayoutType) {
    case 0:
        return Utf8(GetChannelConfiguration(layout->CICPspeakerLayoutIdx).shortName);
    case 1:
        return u"Custom speakers";
    case 2:
        return u"Flexible speakers";
    case 3:
        return u"ContributionMode";
    default:
        return {};
    }
}

// ----- loudspeaker layouts

void EsInfoPresenterMpegH::PresentSpeakerLayout(GenTreeNode& parent, const std::shared_ptr<SSpeakerConfig3d>& given,
                                                bool asReference) const
{
    // The group's own layout comes first, then the reference layout. From here on the code reads
    // from layout, while given is kept to tell which of the two was used.
    const std::shared_ptr<SSpeakerConfig3d>& layout = given ? given : m_info->referenceLayout;
    if (!layout) {
        return;  // neither a layout of its own nor a reference layout: nothing to show
    }
    const char16_t* title = asReference ? u"Reference Speaker Layout" : u"Speaker Layout";
    // Tells the reader that a signal group has no layout of its own. The comparison is by pointer:
    // a separate layout object with identical contents gets no suffix. The reference section
    // itself never carries it.
    const std::u16string suffix =
        !asReference && (!given || given == m_info->referenceLayout) ? u" (=reference layout)" : u"";
    // Includes the brackets and the singular: "(1 speaker)" or "(6 speakers)".
    const std::u16string count = u"(" + MpegHDecimal(layout->numSpeakers) +
                                 (layout->numSpeakers == 1 ? u" speaker)" : u" speakers)");
    switch (layout->speakerLayoutType) {
    case 0: {
        // An indexed layout is described entirely by the name tables; the speakers are not listed
        // in the stream's layout itself.
        GenTreeNode* heading = parent.AddChild(MakeLabelValueNode(
            title, Utf8(GetChannelConfiguration(layout->CICPspeakerLayoutIdx).shortName) + suffix));
        heading->AddChild(MakeValueNodeText(u"Encoding", u"Using CICP loudspeaker-layout index"));
        heading->AddChild(MakeValueNodeU8(u"CICP speaker layout index", layout->CICPspeakerLayoutIdx));
        GenTreeNode* config = heading->AddChild(Expanded(MakeLabelValueExtraItem(u"Channel configuration", u"")));
        config->AddChild(MakeValueNodeInt(u"Channels", layout->numSpeakers));
        PresentCicpLayoutSpeakers(*config, layout->CICPspeakerLayoutIdx);
        break;
    }
    case 1: {
        // The speaker count is a first heading text. It is replaced below once the speaker labels
        // have been collected.
        GenTreeNode* heading = parent.AddChild(MakeLabelValueNode(title, count + suffix));
        heading->AddChild(MakeValueNodeText(u"Encoding", u"Using CICP Loudspeaker list"));
        GenTreeNode* config = heading->AddChild(Expanded(MakeLabelValueExtraItem(u"Channel configuration", u"")));
        config->AddChild(MakeValueNodeInt(u"Channels", layout->numSpeakers));
        GenTreeNode& speakers = PresentCicpSpeakerList(*config, layout->CICPspeakerIdx);
        // Takes over the label line that PresentCicpSpeakerList has put on its own node, so the
        // heading reads like "  L R C" plus the suffix. This has to follow the call, because the
        // labels do not exist before it.
        heading->Item().m_column[1].m_text = speakers.Item().m_column[1].m_text + suffix;
        break;
    }
    case 2: {
        // This heading is opened at once, unlike the indexed and listed layouts, and it keeps the
        // speaker count since flexible speakers have no common short labels.
        GenTreeNode* heading = parent.AddChild(Expanded(MakeLabelValueNode(title, count + suffix)));
        heading->AddChild(MakeValueNodeText(u"Encoding", u"Flexible speaker configuration"));
        GenTreeNode* config = heading->AddChild(Expanded(MakeLabelValueExtraItem(u"Channel configuration", u"")));
        config->AddChild(MakeValueNodeInt(u"Channels", layout->numSpeakers));
        PresentFlexibleSpeakers(*config, layout->speakerDescriptions);
        break;
    }
    case 3: {
        // No speakers are listed for this mode, and the speaker count is not shown.
        GenTreeNode* heading = parent.AddChild(MakeLabelValueNode(title, u"Contribution mode" + suffix));
        heading->AddChild(MakeValueNodeText(u"Encoding", u"Contribution mode"));
        break;
    }
    default:
        break;
    }
}

// The table holds the speakers as one text with a line per speaker, the label before the first
// blank and the name after it. "L Left front" becomes label "L" and name "Left front"; further
// blanks stay in the name.
void EsInfoPresenterMpegH::PresentCicpLayoutSpeakers(GenTreeNode& parent, std::uint8_t layoutIndex) const
{
    const ChannelConfigurationName& row = GetChannelConfiguration(layoutIndex);
    GenTreeNode* list = parent.AddChild(MakeValueNodeUtf8(u"Loudspeakers", row.labels));
    const std::string speakers = row.speakers;
    std::size_t start = 0;
    while (true) {
        // The last line has no line break after it, so find returns npos and the minimum turns
        // that into the end of the text.
        const std::size_t end = std::min(speakers.find('\n', start), speakers.size());
        const std::string line = speakers.substr(start, end - start);
        const std::size_t blank = line.find(' ');
        // A line without a blank is taken as a name with an empty label.
        const std::string label = blank == std::string::npos ? std::string() : line.substr(0, blank);
        const std::string name = blank == std::string::npos ? line : line.substr(blank + 1);
        list->AddChild(MakeValueNodeUtf8(Utf8(label), name));
        // The test comes after the child is added, so the final line is included. A text that
        // ended in a line break would yield one more, empty, child.
        if (end >= speakers.size()) {
            break;
        }
        start = end + 1;
    }
}

// Returns the list node so that the caller can reuse its text. The node belongs to the tree under
// parent; the reference is not an ownership transfer.
GenTreeNode& EsInfoPresenterMpegH::PresentCicpSpeakerList(GenTreeNode& parent,
                                                          const std::vector<std::uint8_t>& indices) const
{
    GenTreeNode* list = parent.AddChild(MakeLabelValueExtraItem(u"Loudspeakers", u""));
    std::u16string labels;
    for (std::uint8_t index : indices) {
        const SpeakerPositionName& row = GetSpeakerPosition(index);
        const std::u16string label = Utf8(row.label);
        list->AddChild(MakeValueNodeUtf8(label, row.name));
        // Puts a blank between labels but none in front of the first.
        labels += (labels.empty() ? u"" : u" ") + label;
    }
    // Set after the loop because the node has to exist before its children are added, while its
    // text depends on them. The two leading blanks keep it apart from the node's title.
    list->Item().m_column[1].m_text = u"  " + labels;
    return *list;
}

// Writes a group of sibling rows per speaker instead of a node per speaker. The first angle row
// sums up the position in words, and the rows after it repeat azimuth and elevation separately.
void EsInfoPresenterMpegH::PresentFlexibleSpeakers(GenTreeNode& parent,
                                                   const std::vector<SSpeakerDescription>& speakers) const
{
    GenTreeNode* list = parent.AddChild(MakeLabelValueExtraItem(u"Loudspeakers", u""));
    for (const SSpeakerDescription& speaker : speakers) {
        const std::int32_t az = speaker.azimuthAngle;
        const std::int32_t el = speaker.elevationAngle;
        std::u16string position;
        if (speaker.canHaveSymmetricPair) {
            // A pair is shown with both signs of the azimuth: 30 gives "Pair 30°/-30°". The text
            // is copied out of the TempString within the same statement.
            position = TempString(u"Pair %d\u00B0/%d\u00B0", az, -az).view();
        } else if (az == 0) {
            position = u"Center";
        } else if (az == 180) {
            position = u"Back center";
        } else {
            position = Degrees(az);
        }
        // Elevation 0 is the ordinary case and is left out here as well as in the separate row
        // below.
        if (el != 0) {
            position += TempString(u", elevation %d\u00B0", el).view();
        }
        // Indices from 128 up get no row. The limit also makes the narrowing to a signed byte
        // lossless, 127 being its largest value.
        if (speaker.CICPspeakerIdx < 128) {
            const auto index = static_cast<std::int8_t>(speaker.CICPspeakerIdx);
            list->AddChild(MakeValueNodeI8(u"CICP speaker index", index));
        }
        list->AddChild(MakeLabelValueExtraItem(speaker.isLFE ? u"LFE" : u"Speaker", std::u16string_view(position)));
        if (speaker.canHaveSymmetricPair) {
            list->AddChild(MakeLabelValueExtraItem(u"Azimuth", TempString(u"pair %d\u00B0/%d\u00B0", az, -az).c_str()));
        } else if (az == 0) {
            list->AddChild(MakeValueNodeText(u"Azimuth", u"0\u00B0 (center)"));
        } else if (az == 180) {
            list->AddChild(MakeValueNodeText(u"Azimuth", u"180\u00B0 (back center)"));
        } else {
            list->AddChild(MakeLabelValueExtraItem(u"Azimuth", std::u16string_view(Degrees(az))));
        }
        if (el != 0) {
            list->AddChild(MakeLabelValueExtraItem(u"Elevation", std::u16string_view(Degrees(el))));
        }
    }
}

// ----- groups and switch groups

void EsInfoPresenterMpegH::AddGroupToSummary(const GroupInfo& group, SignalSummary& summary) const
{
    // References whose signal group was not resolved are skipped, here and in PresentGroup.
    for (const auto& ref : group.signalGroupRefs) {
        if (ref.signalGroup) {
            AddSignalGroupToSummary(*ref.signalGroup, summary);
        }
    }
    // A group that starts switched off is "muted" if the user may switch it on and "off" if not. A
    // group that starts switched on gets no attribute. Callers for which another state takes
    // precedence clear the attributes afterwards.
    if (group.mae_defaultOnOff == 0) {
        summary.attributes.emplace_back(group.mae_allowOnOff ? u"muted" : u"off");
    }
}

// A switch group is summed up by its default member alone, not by the total of its members.
// Nothing is added if it has no members or if the default ID is not among the scene's groups.
void EsInfoPresenterMpegH::AddSwitchGroupToSummary(const SwitchGroupInfo& switchGroup, SignalSummary& summary) const
{
    if (switchGroup.groupIds.empty()) {
        return;
    }
    const auto it = m_info->groups.find(switchGroup.defaultGroupId);
    if (it != m_info->groups.end()) {
        AddGroupToSummary(it->second, summary);
    }
}

void EsInfoPresenterMpegH::PresentGroup(GenTreeNode& parent, const GroupInfo& group) const
{
    // Two kinds of summary are built: this one covers the whole group for its title, and a fresh
    // one per signal group in the loop below covers just that entry.
    SignalSummary summary;
    AddGroupToSummary(group, summary);
    GenTreeNode* node = parent.AddChild(
        MakeTitleNode(TitleFromDescriptions(group.descriptions, u"Group ", group.groupId), FormatSignalSummary(summary), u""));
    node->AddChild(MakeValueNodeU8(u"Group ID", group.groupId));
    GenTreeNode* list = node->AddChild(
        Expanded(MakeCountNode(u"Signal Groups", static_cast<std::int32_t>(group.signalGroupRefs.size()))));
    for (const auto& ref : group.signalGroupRefs) {
        if (!ref.signalGroup) {
            continue;
        }
        SignalSummary own;
        AddSignalGroupToSummary(*ref.signalGroup, own);
        GenTreeNode* entry = list->AddChild(MakeEntryNode(
            TempString(u"Signal group %d", static_cast<int>(ref.signalGroup->groupIndex)).view(), FormatSignalSummary(own)));
        PresentSignalGroupDetails(*entry, ref.signalGroup);
    }
    PresentDescriptions(*node, group.descriptions);
    if (group.mae_contentKind != 0) {
        // Codes beyond the table are mapped to its last row instead of reading past the end. Code
        // 0 is handled separately and never reaches the table.
        const std::size_t row = std::min<std::size_t>(group.mae_contentKind, MpeghContentKindNames.size() - 1);
        node->AddChild(MakeLabelValueExtraItem(u"Content kind", MpeghContentKindNames[row]));
    } else {
        node->AddChild(MakeValueNodeText(u"Content kind", u"Not defined"));
    }
    // Both 0 and -1 stand for no language, and the row is then left out.
    if (group.mae_contentLanguage != 0 && group.mae_contentLanguage != -1) {
        const std::u16string code = TableDecoder::CodeToText(static_cast<std::uint32_t>(group.mae_contentLanguage));
        node->AddChild(MakeLabelValueExtraItem(u"Content language",
                                               std::u16string_view(TableDecoder::ISO639Decoder::GetName(code))));
    }
    PresentGroupInteractivity(*node, group, true);
}

// The pointer is dereferenced without a test, so the caller has to skip unresolved references
// first, as PresentGroup does. Object and HOA groups have no layout and show their number of
// signals.
void EsInfoPresenterMpegH::PresentSignalGroupDetails(GenTreeNode& node,
                                                     const std::shared_ptr<SSignalGroup>& signalGroup) const
{
    switch (signalGroup->signalGroupType) {
    case 0:
        PresentSpeakerLayout(node, signalGroup->audioChannelLayout, false);
        break;
    case 1:
    case 3:
        node.AddChild(MakeValueNodeInt(u"Channels", signalGroup->numberOfSignals));
        break;
    default:
        break;
    }
}

// Shows the limits set by the group itself; PresentPresetConditionInteractivity is its counterpart
// for groups that a preset switches on. Pass withOnOff as false when the on/off state is governed
// by a switch group, which prints those two rows itself.
void EsInfoPresenterMpegH::PresentGroupInteractivity(GenTreeNode& node, const GroupInfo& group, bool withOnOff) const
{
    if (withOnOff) {
        if (group.mae_defaultOnOff) {
            node.AddChild(MakeValueNodeText(u"Initial status", u"On"));
        } else {
            node.AddChild(MakeLabelValueExtraItem(u"Initial status", group.mae_allowOnOff ? u"Muted" : u"Off"));
        }
        node.AddChild(MakeLabelValueExtraItem(u"User can mute/unmute?", group.mae_allowOnOff != 0));
    }
    const bool gain = group.mae_allowGainInteractivity != 0;
    // The item is built once for both cases. It is opened only when it is going to have a child.
    GenTreeItem gainItem = MakeLabelValueExtraItem(u"User can adjust gain?", gain);
    if (gain) {
        GenTreeNode* line = node.AddChild(Expanded(gainItem));
        // Nonzero minimum values are stored with an offset of 63: 33 reads as 33 - 63 = -30 dB.
        // The maximum is stored without an offset.
        const std::u16string minimum = group.mae_interactivityMinGain == 0
                                           ? std::u16string(u"Off, 62 .. ")
                                           : FormatSignedNumber(group.mae_interactivityMinGain - 63) + u" .. ";
        line->AddChild(MakeLabelValueExtraItem(
            u"Gain range", std::u16string_view(minimum + FormatSignedNumber(group.mae_interactivityMaxGain) + u"dB")));
    } else {
        node.AddChild(gainItem);
    }
    const bool position = group.mae_allowPositionInteractivity != 0;
    GenTreeItem positionItem = MakeLabelValueExtraItem(u"User can adjust position?", position);
    if (!position) {
        node.AddChild(positionItem);
        return;
    }
    GenTreeNode* line = node.AddChild(Expanded(positionItem));
    // Offsets are stored as positive step counts of 1.5 degrees, and the minus sign of the lower
    // end is added here: 20 and 20 describe -30 to 30 degrees. If both are 0 there is no room to
    // move, and the row is left out.
    if (group.mae_interactivityMinAzOffset != 0 || group.mae_interactivityMaxAzOffset != 0) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Azimuth range", std::u16string_view(FormatNumber(-1.5 * group.mae_interactivityMinAzOffset) + u" .. " +
                                                  FormatNumber(1.5 * group.mae_interactivityMaxAzOffset) + u"\u00B0")));
    }
    // Same scheme with steps of 3 degrees: 5 and 10 describe -15 to 30 degrees.
    if (group.mae_interactivityMinElOffset != 0 || group.mae_interactivityMaxElOffset != 0) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Elevation range", std::u16string_view(FormatNumber(-3.0 * group.mae_interactivityMinElOffset) + u" .. " +
                                                    FormatNumber(3.0 * group.mae_interactivityMaxElOffset) + u"\u00B0")));
    }
    // Distance factors are powers of two around 12: 12 is 2^0 = 1, 14 is 2^2 = 4 and 10 is 2^-2 =
    // 0.25. When both ends are 12 the distance cannot change, and the row is left out.
    if (group.mae_interactivityMinDistFactor != 12 || group.mae_interactivityMaxDistFactor != 12) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Distance range",
            std::u16string_view(FormatNumber(std::ldexp(1.0, group.mae_interactivityMinDistFactor - 12)) + u" .. " +
                                FormatNumber(std::ldexp(1.0, group.mae_interactivityMaxDistFactor - 12)) + u"x")));
    }
}

// Shared by groups, switch groups and presets. The list node is added even if there are no
// descriptions and then shows a count of zero.
void EsInfoPresenterMpegH::PresentDescriptions(GenTreeNode& node, const std::vector<Description>& descriptions) const
{
    GenTreeNode* list =
        node.AddChild(Expanded(MakeCountNode(u"Descriptions", static_cast<std::int32_t>(descriptions.size()))));
    for (const Description& description : descriptions) {
        // The language is held as three separate characters; they are joined to a code that serves
        // both as the look-up key and as the text in brackets.
        const std::u16string code(TempString(u"%c%c%c", description.language[0], description.language[1],
                                             description.language[2]).view());
        GenTreeNode* title = list->AddChild(MakeTitleNode(Utf8(description.text), u"(" + code + u")", u""));
        title->AddChild(MakeValueNodeUtf8(u"Description", description.text));
        title->AddChild(MakeLabelValueExtraItem(
            u"Language", std::u16string_view(TableDecoder::ISO639Decoder::GetName(code) + u" (" + code + u")")));
    }
}

void EsInfoPresenterMpegH::PresentSwitchGroup(GenTreeNode& parent, const SwitchGroupInfo& switchGroup) const
{
    // Off counts as muted only if the user may change it. In the other cases the initial status
    // below is shown as "On".
    const bool muted = switchGroup.mae_switchGroupAllowOnOff && !switchGroup.mae_switchGroupDefaultOnOff;
    SignalSummary summary;
    AddSwitchGroupToSummary(switchGroup, summary);
    // The default group's own "muted" or "off" came in with its signals. It is dropped because the
    // state of the switch group is what counts here.
    summary.attributes.clear();
    if (muted) {
        summary.attributes.emplace_back(u"muted");
    }
    GenTreeNode* node = parent.AddChild(MakeEntryNode(
        TitleFromDescriptions(switchGroup.descriptions, u"Switch group ", switchGroup.switchGroupId),
        FormatSignalSummary(summary)));
    node->AddChild(MakeValueNodeU8(u"Switch group ID", switchGroup.switchGroupId));
    GenTreeNode* members =
        node->AddChild(Expanded(MakeCountNode(u"Groups", static_cast<std::int32_t>(switchGroup.groupIds.size()))));
    for (std::uint8_t id : switchGroup.groupIds) {
        const char16_t* value = id == switchGroup.mae_switchGroupDefaultGroupID ? u"Default" : u"";
        const auto it = m_info->groups.find(id);
        if (it != m_info->groups.end()) {
            members->AddChild(MakeEntryNode(TitleFromDescriptions(it->second.descriptions, u"Group ", id), value));
        } else {
            // An ID without a group stays in the list, marked by its title and colour, so that the
            // number of rows matches the count in the heading.
            GenTreeItem item = MakeEntryNode(u"Unknown group " + MpegHDecimal(id), value);
            item.m_column[1].m_colour = kUnknownGroupRed;
            members->AddChild(item);
        }
    }
    PresentDescriptions(*node, switchGroup.descriptions);
    node->AddChild(MakeLabelValueExtraItem(u"Initial status", muted ? u"Muted" : u"On"));
    node->AddChild(MakeLabelValueExtraItem(u"User can mute/unmute?", switchGroup.mae_switchGroupAllowOnOff != 0));
}

// ----- presets

void EsInfoPresenterMpegH::PresentPreset(GenTreeNode& parent, const PresetInfo& preset) const
{
    // The second column is left empty for now, because the preset's summary is known only after
    // its groups and switch groups have been listed.
    GenTreeNode* node = parent.AddChild(
        MakeTitleNode(TitleFromDescriptions(preset.descriptions, u"Preset ", preset.groupPresetId), u"", u""));
    if (std::find(m_unavailablePresetIds.begin(), m_unavailablePresetIds.end(), preset.groupPresetId) !=
        m_unavailablePresetIds.end()) {
        node->AddChild(MakeValueOnlyItem(u"Preset unavailable"));
    }
    node->AddChild(MakeValueNodeU8(u"Preset ID", preset.groupPresetId));
    node->AddChild(MakeLabelValueExtraItem(u"Kind", PresetKindText(preset.groupPresetKind)));

    // Group IDs are 7-bit and switch-group IDs 5-bit; anything beyond is ignored.
    std::array<std::uint8_t, 128> groupFlags{};
    // Both arrays start at zero, which means "not mentioned by the preset". IDs are checked
    // against the array sizes before each access.
    std::array<std::uint8_t, 32> switchGroupFlags{};
    // A lone entry with ID 127 that is switched off marks a preset without conditions. It is not
    // treated as a reference to group 127; the flags stay clear and the scene's defaults apply.
    const bool noConditions = preset.groupIds.size() == 1 && preset.groupIds[0].id == 127 &&
                              !preset.groupIds[0].conditionOnOff;
    if (!noConditions) {
        for (const PresetMember& member : preset.groupIds) {
            // Kind 1 refers to a group; any other kind is taken as a switch group. The same split
            // is used by firstCondition below.
            if (member.memberKind == 1) {
                if (member.id >= groupFlags.size()) {
                    continue;
                }
                std::uint8_t& flags = groupFlags[member.id];
                // The condition bit is cleared before it may be set again, so if an ID is listed
                // more than once the last entry decides whether it is on. Bits that came from a
                // switch group are kept.
                flags = static_cast<std::uint8_t>((flags | kGroupReferenced) & ~kGroupConditionOn);
                if (member.conditionOnOff) {
                    flags |= kGroupConditionOn;
                }
            } else {
                if (member.id >= switchGroupFlags.size()) {
                    continue;
                }
                std::uint8_t& flags = switchGroupFlags[member.id];
                flags = static_cast<std::uint8_t>((flags | kSwitchReferenced) & ~kSwitchConditionOn);
                if (member.conditionOnOff) {
                    flags |= kSwitchConditionOn;
                }
                const auto it = m_info->switchGroups.find(member.id);
                if (it != m_info->switchGroups.end()) {
                    // Marks the members whether the switch group is switched on or off. In both
                    // cases they must not turn up as separate groups.
                    for (std::uint8_t id : it->second.groupIds) {
                        if (id < groupFlags.size()) {
                            groupFlags[id] |= kGroupInReferencedSwitchGroup;
                        }
                    }
                }
            }
        }
    }
    // Needs the finished flags from the loop above, since an entry late in the preset can still
    // change whether a group is on.
    for (const auto& [id, switchGroup] : m_info->switchGroups) {
        if (id >= switchGroupFlags.size()) {
            continue;
        }
        for (std::uint8_t member : switchGroup.groupIds) {
            if (member >= groupFlags.size()) {
                continue;
            }
            if (!(switchGroupFlags[id] & kSwitchReferenced) && (groupFlags[member] & kGroupReferenced) &&
                (groupFlags[member] & kGroupConditionOn)) {
                // Here the preset has picked a member directly. Listing the switch group as well
                // would show the same signals twice.
                switchGroupFlags[id] |= kSwitchMemberOn;
            }
        }
        for (std::uint8_t member : switchGroup.groupIds) {
            if (member < groupFlags.size()) {
                groupFlags[member] |= kGroupInSwitchGroup;
            }
        }
    }

    // Finds the entry that holds the gain and position for an ID. The kind has to be compared too,
    // because group 3 and switch group 3 are different things. If an ID occurs more than once, the
    // first entry is returned.
    auto firstCondition = [&preset](std::uint8_t id, std::int32_t kind) -> const PresetMember* {
        for (const PresetMember& member : preset.groupIds) {
            if (member.id == id && (kind == 1 ? member.memberKind == 1 : member.memberKind != 1)) {
                return &member;
            }
        }
        return nullptr;
    };

    // Collects the signals of the listed groups and the number of listed switch groups for the
    // preset's own line.
    SignalSummary presetSummary;
    // Both headings are created on first use, so a preset without groups or switch groups shows no
    // empty list. The pointers are used again after more children have been added, so AddChild
    // must not move existing nodes.
    GenTreeNode* groupsLine = nullptr;
    GenTreeNode* switchGroupsLine = nullptr;
    for (const auto& [id, group] : m_info->groups) {
        if (id >= groupFlags.size()) {
            continue;
        }
        const std::uint8_t flags = groupFlags[id];
        const PresetMember* condition = nullptr;
        // Tested first: a group covered by a named switch group is left out even if the preset
        // also names it directly.
        if (flags & kGroupInReferencedSwitchGroup) {
            continue;
        }
        if (flags & kGroupReferenced) {
            // The preset names the group in order to switch it off, so it is not part of the
            // preset.
            if (!(flags & kGroupConditionOn)) {
                continue;
            }
            // Cannot come back null: the condition bit is set only from an entry of kind 1 with
            // this ID.
            condition = firstCondition(id, 1);
        } else if ((flags & kGroupInSwitchGroup) || (!group.mae_defaultOnOff && !group.mae_allowOnOff)) {
            // Groups the preset does not mention are left out if a switch group covers them, or if
            // they start switched off and the user cannot switch them on. The rest are listed with
            // their own settings and no condition.
            continue;
        }
        if (groupsLine == nullptr) {
            // The zero is a placeholder; the real number is written after the loops, when the
            // children can be counted.
            groupsLine = node->AddChild(Expanded(MakeCountNode(u"Groups", 0)));
        }
        SignalSummary summary;
        AddGroupToSummary(group, summary);
        if (condition != nullptr) {
            // The preset has switched the group on, so its default "muted" or "off" no longer
            // applies. The gain set by the preset is shown instead, if there is one.
            summary.attributes.clear();
            if (condition->condition && condition->condition->mae_groupPresetGainFlag) {
                summary.attributes.push_back(PresetGainText(condition->condition->mae_groupPresetGain));
            }
        }
        GenTreeNode* line = groupsLine->AddChild(MakeTitleNode(
            TitleFromDescriptions(group.descriptions, u"Group ", id), FormatSignalSummary(summary), u""));
        if (condition != nullptr) {
            PresentPresetConditionInteractivity(*line, group, *condition);
        } else {
            PresentGroupInteractivity(*line, group, true);
        }
        // Only groups that passed the tests above reach this point, so the preset's line describes
        // just what is listed.
        AppendSummary(presetSummary, summary);
    }
    for (const auto& [id, switchGroup] : m_info->switchGroups) {
        if (id >= switchGroupFlags.size()) {
            continue;
        }
        const std::uint8_t flags = switchGroupFlags[id];
        const PresetMember* condition = nullptr;
        if (flags & kSwitchReferenced) {
            // Switched off by the preset, and therefore not listed; its members were marked above
            // and stay out as well.
            if (!(flags & kSwitchConditionOn)) {
                continue;
            }
            // Kind 2 stands for "anything but a group" in firstCondition.
            condition = firstCondition(id, 2);
        } else if (flags & kSwitchMemberOn) {
            continue;
        }
        if (switchGroupsLine == nullptr) {
            switchGroupsLine = node->AddChild(Expanded(MakeCountNode(u"Switch Groups", 0)));
        }
        // The condition is null for a switch group the preset does not mention. The summary is
        // handed over so that the switch group can be counted in it.
        PresentSwitchGroupInPreset(*switchGroupsLine, switchGroup, condition, presetSummary);
    }
    // Has to wait until both loops are done. The two leading blanks match the other texts that are
    // set directly on a node.
    node->Item().m_column[1].m_text = u"  " + FormatSignalSummary(presetSummary);
    // Replaces the placeholder zero by the number of children, for example "  (3)". A heading that
    // was never created is null and is skipped.
    for (GenTreeNode* line : {groupsLine, switchGroupsLine}) {
        if (line != nullptr) {
            line->Item().m_column[1].m_text = u"  (" + MpegHDecimal(static_cast<std::int64_t>(line->ChildCount())) + u")";
        }
    }
    PresentDescriptions(*node, preset.descriptions);
}

// Without a condition the switch group's own defaults are shown. With one, the preset's choice
// replaces them and mute is no longer offered. The gain and position limits come from the default
// group in both cases.
void EsInfoPresenterMpegH::PresentSwitchGroupInPreset(GenTreeNode& parent, const SwitchGroupInfo& switchGroup,
                                                      const PresetMember* condition, SignalSummary& presetSummary) const
{
    // Remains null only if the scene has no groups at all. The signals and the interactivity rows
    // are then left out, while the node and its member list are still added.
    const GroupInfo* defaultGroup = nullptr;
    if (const auto it = m_info->groups.find(switchGroup.defaultGroupId); it != m_info->groups.end()) {
        defaultGroup = &it->second;
    } else if (!m_info->groups.empty()) {
        defaultGroup = &m_info->groups.begin()->second;
    }
    const bool muted = switchGroup.mae_switchGroupAllowOnOff && !switchGroup.mae_switchGroupDefaultOnOff;
    SignalSummary summary;
    if (defaultGroup != nullptr) {
        AddGroupToSummary(*defaultGroup, summary);
    }
    // Drops the default group's own state, as in PresentSwitchGroup. What follows is either the
    // preset's gain or "muted" from the switch group, never both.
    summary.attributes.clear();
    if (condition != nullptr) {
        if (defaultGroup != nullptr && condition->condition && condition->condition->mae_groupPresetGainFlag) {
            summary.attributes.push_back(PresetGainText(condition->condition->mae_groupPresetGain));
        }
    } else if (muted) {
        summary.attributes.emplace_back(u"muted");
    }
    GenTreeNode* node = parent.AddChild(MakeTitleNode(
        TitleFromDescriptions(switchGroup.descriptions, u"Switch group ", switchGroup.switchGroupId),
        FormatSignalSummary(summary), u""));
    std::uint64_t memberCount = switchGroup.groupIds.size();
    GenTreeNode* members = node->AddChild(Expanded(MakeValueNodeU64(u"Groups", memberCount)));
    for (std::uint8_t id : switchGroup.groupIds) {
        const char16_t* value = id == switchGroup.defaultGroupId ? u"Default" : u"";
        const auto it = m_info->groups.find(id);
        if (it != m_info->groups.end()) {
            members->AddChild(MakeEntryNode(TitleFromDescriptions(it->second.descriptions, u"Group ", id), value));
        } else {
            GenTreeItem item = MakeEntryNode(u"Group " + MpegHDecimal(id), value);
            item.m_column[0].m_colour = kUnknownMemberColour;
            members->AddChild(item);
        }
    }
    // With a condition these two rows are written by PresentPresetConditionInteractivity; adding
    // them here as well would show them twice.
    if (condition == nullptr) {
        node->AddChild(MakeLabelValueExtraItem(u"Initial status", muted ? u"Muted" : u"On"));
        node->AddChild(MakeLabelValueExtraItem(u"User can mute/unmute?", switchGroup.mae_switchGroupAllowOnOff != 0));
    }
    if (defaultGroup != nullptr) {
        if (condition != nullptr) {
            PresentPresetConditionInteractivity(*node, *defaultGroup, *condition);
        } else {
            // The false leaves out the default group's on/off rows, because the switch group's own
            // rows were added just above.
            PresentGroupInteractivity(*node, *defaultGroup, false);
        }
    }
    // Adds one to the count and none of the signals, so a preset with one layout named "5.1" and
    // two switch groups reads "5.1 + 2×Switch".
    presetSummary.switchCount += 1;
}

// Combines the group's limits with the preset's condition. A range shows what the user may change,
// and an initial or additional value shows what the preset has set. Either can occur without the
// other, so a value set by the preset is shown even where the user may not adjust it.
void EsInfoPresenterMpegH::PresentPresetConditionInteractivity(GenTreeNode& node, const GroupInfo& group,
                                                               const PresetMember& member) const
{
    // Used when the member has no condition data, so that the code below can read c without null
    // tests.
    static const mmt::CMhasAsiPacket::SCondition kNoCondition{};
    const mmt::CMhasAsiPacket::SCondition& c = member.condition ? *member.condition : kNoCondition;
    // Fixed texts: this method is called only for members that the preset switches on, and the
    // user cannot undo that.
    node.AddChild(MakeValueNodeText(u"Initial status", u"On"));
    node.AddChild(MakeValueNodeText(u"User can mute/unmute?", u"No"));

    // The group has to allow the change and the preset must not have disabled it.
    const bool gainAllowed = group.mae_allowGainInteractivity && !c.mae_groupPresetDisableGainInteractivity;
    // A stored gain of 0 is not reported as an initial gain, even if the gain flag is set.
    const bool gainSet = c.mae_groupPresetGainFlag && c.mae_groupPresetGain != 0;
    if (!gainAllowed && !gainSet) {
        node.AddChild(MakeLabelValueExtraItem(u"User can adjust gain?", false));
    } else {
        GenTreeNode* line = node.AddChild(Expanded(MakeLabelValueExtraItem(u"User can adjust gain?", gainAllowed)));
        if (gainAllowed) {
            const std::u16string minimum = group.mae_interactivityMinGain == 0
                                               ? std::u16string(u"Off, 62 .. ")
                                               : FormatSignedNumber(group.mae_interactivityMinGain - 63) + u" .. ";
            line->AddChild(MakeLabelValueExtraItem(
                u"Gain range", std::u16string_view(minimum + FormatSignedNumber(group.mae_interactivityMaxGain) + u"dB")));
        }
        if (gainSet) {
            line->AddChild(MakeLabelValueExtraItem(u"Initial gain", std::u16string_view(PresetGainText(c.mae_groupPresetGain))));
        }
    }

    const bool positionAllowed =
        group.mae_allowPositionInteractivity && !c.mae_groupPresetDisablePositionInteractivity;
    // 127, 31 and 12 are the neutral values: no turn, no lift and a distance factor of 1. A
    // position made up of these alone does not count as set.
    const bool positionSet = c.mae_groupPresetPositionFlag &&
                             (c.mae_groupPresetAzOffset != 127 || c.mae_groupPresetElOffset != 31 ||
                              c.mae_groupPresetDistFactor != 12);
    if (!positionAllowed && !positionSet) {
        node.AddChild(MakeLabelValueExtraItem(u"User can adjust position?", false));
        return;
    }
    GenTreeNode* line =
        node.AddChild(Expanded(MakeLabelValueExtraItem(u"User can adjust position?", positionAllowed)));
    // From here on, ranges depend on positionAllowed and additional values on positionSet. At
    // least one of the two is true, or the method would have returned above.
    if (positionAllowed && (group.mae_interactivityMinAzOffset != 0 || group.mae_interactivityMaxAzOffset != 0)) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Azimuth range", std::u16string_view(FormatNumber(-1.5 * group.mae_interactivityMinAzOffset) + u" .. " +
                                                  FormatNumber(1.5 * group.mae_interactivityMaxAzOffset) + u"\u00B0")));
    }
    // Stored with an offset of 127 in steps of 1.5 degrees: 129 gives (129 - 127) * 1.5 = 3
    // degrees, and 107 gives -30 degrees.
    if (positionSet && c.mae_groupPresetAzOffset != 127) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Additional azimuth",
            std::u16string_view(FormatSignedNumber((c.mae_groupPresetAzOffset - 127) * 1.5) + u"\u00B0")));
    }
    if (positionAllowed && (group.mae_interactivityMinElOffset != 0 || group.mae_interactivityMaxElOffset != 0)) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Elevation range", std::u16string_view(FormatNumber(-3.0 * group.mae_interactivityMinElOffset) + u" .. " +
                                                    FormatNumber(3.0 * group.mae_interactivityMaxElOffset) + u"\u00B0")));
    }
    // Steps of 3 degrees around 31, since 3 * 31 = 93: 33 gives 99 - 93 = 6 degrees, and 21 gives
    // -30 degrees.
    if (positionSet && c.mae_groupPresetElOffset != 31) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Additional elevation",
            std::u16string_view(FormatSignedNumber(3.0 * c.mae_groupPresetElOffset - 93) + u"\u00B0")));
    }
    if (positionAllowed &&
        (group.mae_interactivityMinDistFactor != 12 || group.mae_interactivityMaxDistFactor != 12)) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Distance range",
            std::u16string_view(FormatNumber(std::ldexp(1.0, group.mae_interactivityMinDistFactor - 12)) + u" .. " +
                                FormatNumber(std::ldexp(1.0, group.mae_interactivityMaxDistFactor - 12)) + u"x")));
    }
    // Same power-of-two scale as the range: 13 doubles the distance and 11 halves it.
    if (positionSet && c.mae_groupPresetDistFactor != 12) {
        line->AddChild(MakeLabelValueExtraItem(
            u"Additional distance",
            std::u16string_view(FormatNumber(std::ldexp(1.0, c.mae_groupPresetDistFactor - 12)) + u"x")));
    }
}
