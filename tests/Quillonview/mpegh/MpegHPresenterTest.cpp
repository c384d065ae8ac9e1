// The MPEG-H presenter: the generated fixture stream's whole tree against its golden picture, and
// the rules of summaries, layouts and presets on small hand-made descriptions.

#include "MhasScenes.h"

#include "Quillonview/esinfo/EsInfoPresenterMpegH.h"
#include "Quillonview/esparsers/EsResult.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <fstream>
#include <iterator>

namespace MpegHPresenterTestLocal {

using namespace MhasTest;
using Info = EsInfoPresenterMpegH::Info;

namespace {

// Binary mode matters because the function reads the MHAS stream as well as the golden text. A
// file that does not open fails the test without stopping it, and the result is then empty.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Present(const AudioEsInfo& record)
{
    GenTreeNode root;
    CreateEsInfoPresenter(record)->Present(root);
    return TableDecoder::DumpChildrenText(root);
}

// Sets the kind, the flag and the description together, as a parsed MPEG-H record has them. The
// description may be null, and it is shared with the caller, so later changes to it show in the
// record.
AudioEsInfo Record(std::shared_ptr<Info> info)
{
    AudioEsInfo record;
    record.kind = EsStreamKind::kMpegH;
    record.flags = AudioEsInfo::kMpegH;
    record.mpeghInfo = std::move(info);
    return record;
}

std::shared_ptr<mmt::SSpeakerConfig3d> CicpLayout(int index)
{
    auto layout = std::make_shared<mmt::SSpeakerConfig3d>();
    layout->speakerLayoutType = 0;
    layout->CICPspeakerLayoutIdx = static_cast<std::uint8_t>(index);
    return layout;
}

// Without a layout the pointer stays null. The tests use that both for groups that are not channel
// groups and for channel groups that fall back to the reference layout.
std::shared_ptr<mmt::SSignalGroup> SignalGroup(int index, int type, int signals,
                                               std::shared_ptr<mmt::SSpeakerConfig3d> layout = nullptr)
{
    auto group = std::make_shared<mmt::SSignalGroup>();
    group->groupIndex = static_cast<std::uint8_t>(index);
    group->signalGroupType = static_cast<std::uint8_t>(type);
    group->numberOfSignals = static_cast<std::uint32_t>(signals);
    group->audioChannelLayout = std::move(layout);
    return group;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(MpegHPresenter, FixtureStreamMatchesGoldenTree)
{
    const std::string dir = std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/";
    const std::string stream = ReadText(dir + "scene.mhas");
    mmt::CMhasInfoWrapper wrapper;
    wrapper.feed(Bytes(stream.begin(), stream.end()));
    ASSERT_TRUE(wrapper.isMhasInfoAvailable());
    AudioEsInfo record = Record(std::make_shared<Info>(wrapper.getMhasBufferInfo()));
    // These two lists belong to the record and not to the description, so the wrapper does not
    // fill them and the test sets them by hand before comparing.
    record.mpeghCompatibleProfileLevels = {11, 25};
    record.mpeghUnavailablePresetIds = {2};
    // The comparison covers the whole text, so any change in the wording, order or indentation of
    // the tree has to be made in the golden file too.
    EXPECT_EQ(Present(record), ReadText(dir + "scene.trees.txt"));
}

TEST(MpegHPresenter, NoProfileBeforeAConfiguration)
{
    // A frame alone makes a description, with the configuration values still at their defaults.
    mmt::CMhasInfoWrapper wrapper;
    wrapper.feed(Concat({mmt::writeSyncPacket(), FramePacket()}));
    ASSERT_TRUE(wrapper.isMhasInfoAvailable());
    const std::string before = Present(Record(std::make_shared<Info>(wrapper.getMhasBufferInfo())));
    // The line break straight after the heading is part of the check: without a configuration the
    // heading has no summary behind it.
    EXPECT_TRUE(Contains(before, "Audio Configuration\n")) << before;
    EXPECT_FALSE(Contains(before, "Profile")) << before;
    EXPECT_FALSE(Contains(before, "Level")) << before;
    EXPECT_FALSE(Contains(before, "Receiver delay compensation")) << before;

    // The same wrapper is fed again, so the configuration arrives in a stream that already has a
    // description.
    wrapper.feed(Concat({ConfigPacket(Config({{0, 6}}, 6, 0x0C)), FramePacket()}));
    const std::string after = Present(Record(std::make_shared<Info>(wrapper.getMhasBufferInfo())));
    EXPECT_TRUE(Contains(after, "  Profile  Low complexity\n  Level  L2\n")) << after;
    EXPECT_TRUE(Contains(after, "Receiver delay compensation")) << after;
}

TEST(MpegHPresenter, MissingDescriptionShowsNothing)
{
    // The record still carries the MPEG-H kind and flag. Only its description is null, and the
    // presenter has to cope with that.
    EXPECT_EQ(Present(Record(nullptr)), "");
}

TEST(MpegHPresenter, SummaryTexts)
{
    struct Case {
        SignalSummary summary;
        const char16_t* text;
    };
    // After the layout names come the counts of mono, object, HOA and switch entries, then the
    // notes. A count of 0 drops the term and a count of 1 drops the number, so 3, 0, 4, 2 gives
    // 3×Mono, 4×HOA and 2×Switch with no object term. The notes are joined in brackets at the end.
    const Case cases[] = {
        {{{u"5.1", u"2.0"}, 0, 3, 0, 0, {u"muted"}}, u"5.1 + 2.0 + 3\u00D7Object (muted)"},
        {{{}, 1, 1, 1, 1, {}}, u"Mono + Object + HOA + Switch"},
        {{{}, 3, 0, 4, 2, {u"off", u"+3dB"}}, u"3\u00D7Mono + 4\u00D7HOA + 2\u00D7Switch (off, +3dB)"},
        {{}, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSignalSummary(c.summary), c.text);
    }
}

TEST(MpegHPresenter, ConfigurationAndSignalNumbers)
{
    auto info = std::make_shared<Info>();
    // Set by hand, as no wrapper has read a configuration here.
    info->configurationRead = true;
    // Value 0 names no known profile: the tree shows it as reserved with no level, and the heading
    // is left with the sampling rate alone.
    info->mpegh3daProfileLevelIndication = 0;
    info->usacSamplingFrequency = 48000;
    info->outputFrameLength = 1024;
    info->referenceLayout = CicpLayout(6);
    // Signals are numbered through all groups in order: 6, 1, 4 and 2 signals give 0 to 5, 6, 7 to
    // 10 and 11 to 12. Group 0 has no layout and takes the reference one. Group 1 points at that
    // same 5.1 layout but holds a single signal, so it is shown as mono.
    info->signalGroups = {SignalGroup(0, 0, 6), SignalGroup(1, 0, 1, info->referenceLayout),
                          SignalGroup(2, 1, 4), SignalGroup(3, 2, 2)};
    AudioEsInfo record = Record(info);
    record.mpeghCompatibleProfileLevels = {25};
    const std::string text = Present(record);
    EXPECT_TRUE(Contains(text, "Audio Configuration  48kHz\n")) << text;
    EXPECT_TRUE(Contains(text, "  Profile  Reserved (0)\n  Level  -\n")) << text;
    EXPECT_TRUE(Contains(text, "Compatible profile  Reserved for future profile definition (25)")) << text;
    EXPECT_TRUE(Contains(text, "Output frame length  1024B")) << text;
    EXPECT_TRUE(Contains(text, "Signal group 0  5.1\n    Signals  0 .. 5\n    Speaker Layout  5.1 (=reference layout)"))
        << text;
    EXPECT_TRUE(Contains(text, "Signal group 1  Mono\n    Signal  6\n")) << text;
    EXPECT_TRUE(Contains(text, "Signal group 2  4\u00D7Object\n    Signals  7 .. 10\n")) << text;
    // The line break directly after the number checks that a group of type 2 gets no summary.
    EXPECT_TRUE(Contains(text, "Signal group 3\n    Signals  11 .. 12\n")) << text;

    // A rate of -1 counts as unknown: its line disappears, and so does its part of the heading,
    // which now shows only the profile and level.
    info->usacSamplingFrequency = -1;
    info->mpegh3daProfileLevelIndication = 12;
    const std::string noRate = Present(Record(info));
    EXPECT_FALSE(Contains(noRate, "Sampling rate")) << noRate;
    EXPECT_TRUE(Contains(noRate, "Audio Configuration  Low complexity L2\n")) << noRate;
}

TEST(MpegHPresenter, LoudspeakerLayouts)
{
    auto info = std::make_shared<Info>();
    auto list = std::make_shared<mmt::SSpeakerConfig3d>();
    list->speakerLayoutType = 1;
    list->numSpeakers = 3;
    // The speakers are shown in the order of the list and not sorted: 2, 0, 1 reads C L R.
    list->CICPspeakerIdx = {2, 0, 1};
    auto flexible = std::make_shared<mmt::SSpeakerConfig3d>();
    flexible->speakerLayoutType = 2;
    flexible->numSpeakers = 3;
    mmt::SSpeakerDescription back;
    back.azimuthAngle = 180;
    mmt::SSpeakerDescription pair;
    pair.azimuthAngle = 30;
    pair.elevationAngle = 35;
    // With this flag one description stands for two speakers, so azimuth 30 is shown as 30°/-30°.
    pair.canHaveSymmetricPair = true;
    mmt::SSpeakerDescription lfe;
    lfe.CICPspeakerIdx = 3;
    lfe.isLFE = true;
    // An LFE shows its azimuth on the LFE line, here 45°.
    lfe.azimuthAngle = 45;
    flexible->speakerDescriptions = {back, pair, lfe};
    // Left at its defaults, as a layout that was never read.
    auto unread = std::make_shared<mmt::SSpeakerConfig3d>();
    // Two groups of three signals come first, which is why the third one is expected at signals 6
    // to 7.
    info->signalGroups = {SignalGroup(0, 0, 3, list), SignalGroup(1, 0, 3, flexible), SignalGroup(2, 0, 2, unread),
                          SignalGroup(3, 0, 2, CicpLayout(30))};
    const std::string text = Present(Record(info));
    EXPECT_TRUE(Contains(text, "Signal group 0  Custom speakers\n")) << text;
    EXPECT_TRUE(Contains(text, "Speaker Layout  C L R\n      Encoding  Using CICP Loudspeaker list")) << text;
    EXPECT_TRUE(Contains(text, "Speaker Layout  (3 speakers)\n")) << text;
    EXPECT_TRUE(Contains(text, "Speaker  Back center\n          Azimuth  180\u00B0 (back center)\n          Speaker  Pair "))
        << text;
    EXPECT_TRUE(Contains(text, "Speaker  Pair 30\u00B0/-30\u00B0, elevation 35\u00B0\n          Azimuth  pair 30\u00B0/-30\u00B0\n"
                               "          Elevation  35\u00B0\n          CICP speaker index  3\n          LFE  45\u00B0\n"))
        << text;
    // A layout never read adds nothing; index 30 reads the last row, whose speaker list is empty.
    EXPECT_TRUE(Contains(text, "Signal group 2\n    Signals  6 .. 7\n  Signal group 3")) << text;
    EXPECT_TRUE(Contains(text, "Speaker Layout  reserved (21)\n")) << text;
}

namespace {

mmt::CMhasInfoWrapper::SGroupInfo Group(int id, std::shared_ptr<mmt::SSignalGroup> signalGroup, bool defaultOn,
                                        bool allowOnOff)
{
    mmt::CMhasInfoWrapper::SGroupInfo group;
    group.groupId = static_cast<std::uint8_t>(id);
    group.mae_defaultOnOff = defaultOn;
    group.mae_allowOnOff = allowOnOff;
    group.mae_interactivityMinDistFactor = 12;
    group.mae_interactivityMaxDistFactor = 12;
    group.signalGroupRefs.push_back({1, std::move(signalGroup)});
    return group;
}

// The tests use kind 1 for a group and kind 2 for a switch group. The default of -1 means no gain,
// because 0 is a possible gain code. For a condition that is off the gain is ignored and no
// condition object is made.
mmt::CMhasInfoWrapper::SGroupPresetMember Condition(int id, int kind, bool on, int gain = -1)
{
    mmt::CMhasInfoWrapper::SGroupPresetMember member;
    member.id = static_cast<std::uint8_t>(id);
    member.memberKind = kind;
    member.conditionOnOff = on;
    if (on) {
        member.condition = std::make_shared<mmt::CMhasAsiPacket::SCondition>();
        if (gain >= 0) {
            member.condition->mae_groupPresetGainFlag = true;
            member.condition->mae_groupPresetGain = static_cast<std::uint8_t>(gain);
        }
    }
    return member;
}

// Dialogue groups 1 and 2 in switch group 0 (default 1), music group 3 on by default, effects
// group 4 off and not switchable.
std::shared_ptr<Info> PresetScene()
{
    auto info = std::make_shared<Info>();
    info->referenceLayout = CicpLayout(6);
    // The bed has no layout of its own, so its 5.1 in the expected texts comes from the reference
    // layout.
    auto bed = SignalGroup(0, 0, 6);
    // One signal group object serves groups 1, 2 and 4. They differ only in their ID and their on
    // and off flags.
    auto dialogue = SignalGroup(1, 1, 1);
    info->signalGroups = {bed, dialogue};
    info->groups[1] = Group(1, dialogue, true, true);
    info->groups[2] = Group(2, dialogue, false, true);
    info->groups[3] = Group(3, bed, true, false);
    info->groups[4] = Group(4, dialogue, false, false);
    mmt::CMhasInfoWrapper::SSwitchGroupInfo sw;
    sw.switchGroupId = 0;
    sw.groupIds = {1, 2};
    // The default is held twice, here and in the field below, so both have to be changed together.
    sw.defaultGroupId = 1;
    sw.mae_switchGroupDefaultGroupID = 1;
    info->switchGroups[0] = sw;
    return info;
}

std::string PresetText(const std::shared_ptr<Info>& info, mmt::CMhasInfoWrapper::SGroupPresetInfo preset)
{
    // Works on the caller's description: presets of an earlier call are removed, so the heading
    // below always counts one.
    info->groupPresets.clear();
    // The key is read before the preset's content is moved, because the move happens inside the
    // assignment.
    info->groupPresets[preset.groupPresetId] = std::move(preset);
    const std::string text = Present(Record(info));
    const std::size_t at = text.find("Presets  (1)\n");
    // Cutting the text at the preset heading matters for the checks that a group is absent, since
    // the scene's own groups could otherwise match them. If the heading is missing, the whole text
    // comes back and shows up in the failure message.
    return at == std::string::npos ? text : text.substr(at);
}

}  // namespace

TEST(MpegHPresenter, PresetsWorkOutWhatTheyPlay)
{
    auto info = PresetScene();
    mmt::CMhasInfoWrapper::SGroupPresetInfo preset;
    preset.groupPresetId = 5;
    preset.groupPresetKind = 27;
    // Reference 127 switched off is the entry that stands for a preset without conditions.
    preset.groupIds = {Condition(127, 1, false)};
    // No conditions: the default mix, the switchable or default-on groups outside switch groups
    // and every switch group.
    std::string text = PresetText(info, preset);
    EXPECT_TRUE(Contains(text, "Preset 5  5.1 + Switch\n")) << text;
    EXPECT_TRUE(Contains(text, "Kind  Reserved for use outside of ISO scope")) << text;
    EXPECT_TRUE(Contains(text, "Groups  (1)\n        Group 3  5.1\n")) << text;
    EXPECT_FALSE(Contains(text, "Group 4")) << text;
    EXPECT_TRUE(Contains(text, "Switch Groups  (1)\n        Switch group 0  Object\n")) << text;

    // Group 3 on with a gain code of 197 (+3dB), group 1 on (so switch group 0 is hidden), group 4 off.
    preset.groupPresetKind = 15;
    // Group 1 is a member of switch group 0, so naming it directly is what takes the switch group
    // out of the preset.
    preset.groupIds = {Condition(3, 1, true, 197), Condition(1, 1, true), Condition(4, 1, false)};
    text = PresetText(info, preset);
    EXPECT_TRUE(Contains(text, "Kind  Reserved for ISO use")) << text;
    EXPECT_TRUE(Contains(text, "Group 3  5.1 (+3dB)\n")) << text;
    EXPECT_TRUE(Contains(text, "Initial gain  +3dB")) << text;
    EXPECT_FALSE(Contains(text, "Switch Groups")) << text;
    EXPECT_FALSE(Contains(text, "Group 4")) << text;

    // A switch group switched on hides its member groups; an unknown group adds no line.
    preset.groupIds = {Condition(0, 2, true), Condition(99, 1, true)};
    // Of the two conditions one names a switch group and the other no existing group, so group 3
    // has to come from the default mix. It carries no gain here, unlike in the step before.
    text = PresetText(info, preset);
    EXPECT_TRUE(Contains(text, "Preset 5  5.1 + Switch\n")) << text;
    // The count of 1 shows that the unknown group 99 is not counted either.
    EXPECT_TRUE(Contains(text, "Groups  (1)\n        Group 3  5.1\n        ")) << text;
    EXPECT_TRUE(Contains(text, "Group 3  5.1\n          Initial status  On\n")) << text;
    EXPECT_FALSE(Contains(text, "Group 99")) << text;
    EXPECT_TRUE(Contains(text, "Switch group 0  Object\n          Groups  2\n            Group 1  Default\n"))
        << text;

    // An unavailable preset says so first; flags of one preset never leak into the next.
    info->groupPresets.clear();
    // The map takes a copy, so the same variable can be changed below for preset 6 while preset 5
    // keeps its conditions.
    info->groupPresets[5] = preset;
    preset.groupPresetId = 6;
    preset.groupIds = {Condition(127, 1, false)};
    info->groupPresets[6] = preset;
    AudioEsInfo record = Record(info);
    // PresetText is not used here because it leaves a single preset, and this check needs two: 5
    // with conditions and 6 without, of which only 6 is listed as unavailable.
    record.mpeghUnavailablePresetIds = {6};
    text = Present(record);
    // The summary of preset 6 is that of the plain default mix, although preset 5 was worked out
    // from the same groups.
    EXPECT_TRUE(Contains(text, "Preset 6  5.1 + Switch\n      Preset unavailable\n      Preset ID  6\n")) << text;
}

}  // namespace MpegHPresenterTestLocal
