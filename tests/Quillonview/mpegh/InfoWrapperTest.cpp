// The information wrapper: sync, framing across calls, resets, and the audio scene it builds.

#include "MhasScenes.h"

#include "Quillonview/mhas/mhasinfowrapper.h"

namespace InfoWrapperTestLocal {

using namespace MhasTest;
using Wrapper = mmt::CMhasInfoWrapper;

namespace {

// Feeds one piece and tells whether a description is available.
bool Feed(Wrapper& wrapper, const Bytes& bytes)
{
    // The answer is taken after the whole piece is handled: a frame that publishes, followed by a
    // bad packet in the same piece, still gives false. Each call advances the parser, so the order
    // of the expectations in a test matters.
    wrapper.feed(bytes);
    return wrapper.isMhasInfoAvailable();
}

const Bytes kSync = mmt::writeSyncPacket();

}  // namespace

// ---- sync and framing ------------------------------------------------------------------------------

TEST(InfoWrapper, FindsSyncAfterLeadingBytesAndPublishesAfterAFrame)
{
    Wrapper wrapper;
    // The two leading bytes belong to no packet and are skipped up to the sync packet. The frame
    // alone then publishes, although neither a configuration nor a scene has arrived.
    EXPECT_TRUE(Feed(wrapper, Concat({Bytes{0x00, 0x11}, kSync, FramePacket()})));
    const Wrapper::SMhasBufferInfo info = wrapper.getMhasBufferInfo();
    EXPECT_EQ(info.usacSamplingFrequency, -1) << "no configuration yet: the initial values";
    EXPECT_EQ(info.referenceLayout, nullptr);
}

TEST(InfoWrapper, SyncSplitOverTwoCallsIsFoundButNotAtTheVeryEnd)
{
    Wrapper wrapper;
    // The frame is ignored because no sync has been seen yet, but the last two bytes are the start
    // of a sync packet and must be kept for the next call, where 0xA5 completes it.
    EXPECT_FALSE(Feed(wrapper, Concat({FramePacket(), Bytes{0xC0, 0x01}})));
    EXPECT_TRUE(Feed(wrapper, Concat({Bytes{0xA5}, FramePacket()})));

    Wrapper atTheEnd;
    // Nothing follows the sync packet here, so its three bytes have to survive until the next
    // call. If they were discarded, the frame below would go unrecognised.
    EXPECT_FALSE(Feed(atTheEnd, kSync));
    EXPECT_TRUE(Feed(atTheEnd, FramePacket())) << "the sync packet counts once a byte follows it";
}

TEST(InfoWrapper, APacketSplitOverSeveralCallsIsFramedWithItsLastByte)
{
    Wrapper wrapper;
    const Bytes stream = Concat({kSync, FramePacket(1, 40)});
    // Feeds all bytes but the last one by one. This splits the sync packet, the frame's header and
    // its payload at every position, and none of these steps may publish.
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        EXPECT_FALSE(Feed(wrapper, {stream[i]})) << i;
    }
    EXPECT_TRUE(Feed(wrapper, {stream.back()}));
}

TEST(InfoWrapper, AContentErrorResetsKeepsTheOldDescriptionAndDropsThePiece)
{
    Wrapper wrapper;
    // Six signals here against two in the bad configuration below: the count read at the end tells
    // which of the two the description came from.
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 6}})), FramePacket()})));
    EXPECT_FALSE(wrapper.getMhasBufferInfo().parserWasReset);

    // The capture starts after the good piece, so the line count below covers only the failing
    // one.
    LogCapture log;
    mmt::SMpegh3daConfig bad = Config({{0, 2}});
    // 0x0A lies just below the accepted range of 0x0B to 0x14, which makes the reader's check
    // throw.
    bad.mpegh3daProfileLevelIndication = 0x0A;
    // The first frame is handled before the error, yet the result is false because the reset
    // withdraws availability. The frame after the bad configuration is discarded with the rest of
    // the piece.
    EXPECT_FALSE(Feed(wrapper, Concat({FramePacket(), ConfigPacket(bad), FramePacket()})))
        << "the frame before the bad packet is dropped with the reset";
    // One line comes from the failed check itself and one from the wrapper that catches the
    // exception and resets.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("'profileLevelIndication >= 0x0B && profileLevelIndication <= 0x14'"), std::string::npos);
    EXPECT_NE(log.lines[1].find("Error while parsing MHAS packets: Unsupported profile level indication\nResetting MHAS parser."),
              std::string::npos);

    // A reset also gives up synchronisation, so a well-formed frame is not enough; the next step
    // needs a sync packet in front of it.
    EXPECT_FALSE(Feed(wrapper, FramePacket())) << "out of sync again";
    EXPECT_TRUE(Feed(wrapper, Concat({kSync, FramePacket()})));
    // This first copy carries the reset flag and clears it in the wrapper, which is why the copy
    // is kept in a variable and a second call further down reports false.
    const auto info = wrapper.getMhasBufferInfo();
    EXPECT_TRUE(info.parserWasReset);
    ASSERT_EQ(info.signalGroups.size(), 1u);
    EXPECT_EQ(info.signalGroups[0]->numberOfSignals, 6u) << "the description from before the reset";
    EXPECT_FALSE(wrapper.getMhasBufferInfo().parserWasReset) << "handed out once";
}

TEST(InfoWrapper, WithoutADescriptionTheCopyIsRefused)
{
    LogCapture log;
    Wrapper wrapper;
    // Callers have to ask isMhasInfoAvailable first; the copy throws instead of returning initial
    // values.
    EXPECT_EQ(Thrown([&] { wrapper.getMhasBufferInfo(); }), "runtime_error: No MHAS info available.");
}

TEST(InfoWrapper, AHostileLengthResetsInsteadOfWaitingForThirtyTwoMegabytes)
{
    LogCapture log;
    Wrapper wrapper;
    mmt::BitSink header;
    header.putEscapedValue(2, 3, 8, 8);
    header.putEscapedValue(1, 2, 8, 32);
    // 30000000 needs all three stages of the length field: 2047 in 11 bits, 16777215 in the next
    // 24, and the remaining 13220738 in the last 24.
    header.putEscapedValue(30000000, 11, 24, 24);
    // Only the header is sent. A wrapper that accepted the length would take everything that
    // follows as payload, including the next sync packet, and publish nothing for a long time.
    EXPECT_FALSE(Feed(wrapper, Concat({kSync, header.bytes()})));
    // Publishing right after a new sync packet proves that no payload was being awaited.
    EXPECT_TRUE(Feed(wrapper, Concat({kSync, FramePacket()})));
    EXPECT_TRUE(wrapper.getMhasBufferInfo().parserWasReset);
}

// ---- configuration and scene -----------------------------------------------------------------------

TEST(InfoWrapper, AFrameAfterAConfigurationWithoutSceneClearsTheOldScene)
{
    Wrapper wrapper;
    const Bytes config = ConfigPacket(Config({{0, 6}}));
    // The scene has one group and one preset, so that both lists are known to be filled before the
    // next step empties them.
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, config, AsiPacket(Scene({ConjunctGroup(1, 0, 6)}, {}, {Preset(1, 0, {{1, true}})})),
                                      FramePacket()})));
    EXPECT_EQ(wrapper.getMhasBufferInfo().groups.size(), 1u);
    EXPECT_EQ(wrapper.getMhasBufferInfo().groupPresets.size(), 1u);
    // The configuration is byte for byte the same as before, yet it still ends the old scene: a
    // scene belongs to the configuration it followed. No sync packet is needed, as the parser is
    // still in step.
    ASSERT_TRUE(Feed(wrapper, Concat({config, FramePacket()})));
    EXPECT_TRUE(wrapper.getMhasBufferInfo().groups.empty());
    EXPECT_TRUE(wrapper.getMhasBufferInfo().groupPresets.empty());
}

// The relation codes follow from the cases: 1 when the members are exactly the signal group, 2
// when they contain all of it and more, 3 when they hit only part of it.
struct RelationCase {
    const char* name;
    // The second number is the count of signals. Signals are numbered on through the groups, so
    // {0, 6}, {1, 4} gives 0 to 5 and 6 to 9.
    std::vector<std::pair<int, int>> signalGroups;
    Asi::SAudioSceneGroup group;
    // A signal group that no member touches has no entry, so the list can be shorter than
    // signalGroups or empty.
    std::vector<std::pair<int, int>> relations;  // {signal group index, relation}
};

class SignalGroupRelation : public testing::TestWithParam<RelationCase> {};

TEST_P(SignalGroupRelation, TellsHowTheMembersCoverEachSignalGroup)
{
    Wrapper wrapper;
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, ConfigPacket(Config(GetParam().signalGroups)),
                                      AsiPacket(Scene({GetParam().group})), FramePacket()})));
    const auto info = wrapper.getMhasBufferInfo();
    // The groups are keyed by their own id, not by position; at() throws and fails the case if the
    // group is missing.
    const auto& refs = info.groups.at(GetParam().group.mae_groupID).signalGroupRefs;
    std::vector<std::pair<int, int>> relations;
    for (const auto& ref : refs) {
        // The pairs are compared as a list, so the references must also come in the order of the
        // signal groups.
        relations.emplace_back(ref.signalGroup->groupIndex, ref.relation);
    }
    EXPECT_EQ(relations, GetParam().relations);
}

// Straddling as an example: the members are signals 4 to 7. Of group 0 (0 to 5) only 4 and 5 are
// hit, of group 1 (6 to 9) only 6 and 7, so both get relation 3. For both_inside, members 0 to 9
// contain each group whole and more besides, hence 2 twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalGroupRelation,
    testing::Values(RelationCase{"exact", {{0, 6}}, ConjunctGroup(1, 0, 6), {{0, 1}}},
                    RelationCase{"part_of_one", {{0, 6}}, ConjunctGroup(2, 2, 2), {{0, 3}}},
                    RelationCase{"both_inside", {{0, 6}, {1, 4}}, ConjunctGroup(1, 0, 10), {{0, 2}, {1, 2}}},
                    RelationCase{"straddling", {{0, 6}, {1, 4}}, ConjunctGroup(1, 4, 4), {{0, 3}, {1, 3}}},
                    RelationCase{"exact_second", {{0, 6}, {1, 4}}, ConjunctGroup(1, 6, 4), {{1, 1}}},
                    RelationCase{"listed", {{0, 6}, {1, 4}}, ListedGroup(1, {1, 7}), {{0, 3}, {1, 3}}},
                    RelationCase{"listed_beyond_every_signal", {{0, 2}}, ListedGroup(1, {9}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfoWrapper, MembersMapToTheirSignalsOrToAnEmptyReference)
{
    Wrapper wrapper;
    // Three signals exist: 0 and 1 in the first signal group, 2 in the second. Member 2 is
    // therefore position 0 of group 1, while member 5 has no signal.
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 2}, {1, 1}})), AsiPacket(Scene({ListedGroup(1, {2, 5})})),
                                      FramePacket()})));
    const auto info = wrapper.getMhasBufferInfo();
    const auto& refs = info.groups.at(1).signalRefs;
    // The unmatched member keeps its place with a null group, so the references stay parallel to
    // the member list. Readers must test the group before using it.
    ASSERT_EQ(refs.size(), 2u);
    ASSERT_NE(refs[0].group, nullptr);
    EXPECT_EQ(refs[0].group->groupIndex, 1u);
    EXPECT_EQ(refs[0].position, 0u);
    EXPECT_EQ(refs[1].group, nullptr);
}

TEST(InfoWrapper, ASwitchGroupNamingAnUnknownGroupStopsThatSceneHalfWay)
{
    Wrapper wrapper;
    const Bytes config = ConfigPacket(Config({{0, 6}}));
    // The first scene is accepted whole. Its ids 1 and 7 do not occur in the second scene, so
    // leftovers can be told from new entries.
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, config,
                                      AsiPacket(Scene({ConjunctGroup(1, 0, 6)}, {SwitchGroup(1, {1}, 1)}, {Preset(7, 0, {{1, true}})})),
                                      FramePacket()})));
    LogCapture log;
    // Switch group 4 refers to group 2, which exists; switch group 5 refers to group 9, which does
    // not. Preset 8 comes after the failing point in the rebuild and must not show up.
    const auto scene = Scene({ConjunctGroup(2, 0, 6), ConjunctGroup(3, 0, 6)}, {SwitchGroup(4, {2}, 2), SwitchGroup(5, {9}, 9)},
                             {Preset(8, 0, {{2, true}})});
    // The failing scene information is followed by a frame, which publishes again.
    Feed(wrapper, Concat({AsiPacket(scene), FramePacket()}));
    // A single line, without the report of a reset: a scene that fails to fit is logged and
    // skipped, and the parser stays in sync.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("No group with the given id was found."), std::string::npos);
    const auto info = wrapper.getMhasBufferInfo();
    // The rebuild goes from groups to switch groups to presets, and nothing is rolled back on
    // failure. The result mixes groups 2 and 3 and switch group 4 of the new scene with preset 7
    // of the old one.
    EXPECT_EQ(info.groups.size(), 2u) << "groups rebuilt";
    EXPECT_EQ(info.groups.count(2), 1u);
    ASSERT_EQ(info.switchGroups.size(), 1u) << "switch groups up to the failing one";
    EXPECT_EQ(info.switchGroups.count(4), 1u);
    ASSERT_EQ(info.groupPresets.size(), 1u);
    EXPECT_EQ(info.groupPresets.count(7), 1u) << "the presets of the previous scene stay";
}

TEST(InfoWrapper, AFailingSceneAloneDoesNotPublish)
{
    LogCapture log;
    Wrapper wrapper;
    const auto scene = Scene({ConjunctGroup(1, 0, 2)}, {SwitchGroup(1, {5}, 5)});
    // The switch group names group 5, but only group 1 exists. With no frame behind the scene
    // nothing else publishes, so the description stays unavailable.
    EXPECT_FALSE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 2}})), AsiPacket(scene)})));
    // A scene that fits publishes by itself, without a frame. It is accepted without a new sync
    // packet, so the failure before it was no reset.
    EXPECT_TRUE(Feed(wrapper, AsiPacket(Scene({ConjunctGroup(1, 0, 2)})))) << "the next packet is handled";
}

TEST(InfoWrapper, ContentDataAndDescriptionsReachTheirTargets)
{
    Wrapper wrapper;
    auto content = std::make_shared<Asi::SAudioSceneContentDataBlock>();
    content->contentDataBlocks.push_back({3, LanguageCode('e', 'n', 'g'), true, 2});
    // The flag says that no language is present, so the 0 next to it is not used and the group
    // reports -1.
    content->contentDataBlocks.push_back({1, 0, false, 5});
    // The blocks are routed by their first number: 2 is content data, 0 describes groups, 1 switch
    // groups and 5 presets. The described ids 3, 2 and 4 differ, and the lookups with at() below
    // fail if a text lands in the wrong list.
    const auto scene = Scene({ConjunctGroup(1, 0, 1), ConjunctGroup(3, 1, 1)}, {SwitchGroup(2, {1, 3}, 3)},
                             {Preset(4, 0, {{1, true}})},
                             {{2, 0, content},
                              {0, 0, Description(0, 3, LanguageCode('d', 'e', 'u'), "Kommentar")},
                              {1, 0, Description(1, 2, LanguageCode('e', 'n', 'g'), "Dialogue")},
                              {5, 0, Description(5, 4, LanguageCode('f', 'r', 'a'), "Standard")}});
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 2}})), AsiPacket(scene)})));
    const auto info = wrapper.getMhasBufferInfo();
    EXPECT_EQ(info.groups.at(3).mae_contentKind, 2u);
    EXPECT_EQ(info.groups.at(3).mae_contentLanguage, static_cast<std::int32_t>(LanguageCode('e', 'n', 'g')));
    EXPECT_EQ(info.groups.at(1).mae_contentKind, 5u);
    EXPECT_EQ(info.groups.at(1).mae_contentLanguage, -1);
    ASSERT_EQ(info.groups.at(3).descriptions.size(), 1u);
    EXPECT_EQ(info.groups.at(3).descriptions[0].text, "Kommentar");
    // The language is held as separate characters in reading order, not as the packed number that
    // the content data uses.
    const auto language = info.groups.at(3).descriptions[0].language;
    EXPECT_EQ(std::string(language.begin(), language.end()), "deu");
    EXPECT_EQ(info.switchGroups.at(2).descriptions.at(0).text, "Dialogue");
    EXPECT_EQ(info.groupPresets.at(4).descriptions.at(0).text, "Standard");
}

TEST(InfoWrapper, APresetExtensionTurnsConditionsIntoSwitchGroupConditions)
{
    auto extension = std::make_shared<Asi::SAudioSceneGrpPresetEx>();
    Asi::SAudioSceneGroupPresetExtension first;
    first.mae_hasSwitchGroupConditions = true;
    // One flag per condition of the preset, in the same order: the first condition stays a group,
    // the second becomes a switch group.
    first.mae_isSwitchGroupCondition = {false, true};
    // Extensions belong to presets by position. Preset 2 therefore gets an empty entry, which
    // leaves its condition a plain group.
    extension->presetExtensions = {first, {}};
    // Id 9 exists only as a switch group, so the second condition of preset 1 makes sense only
    // once the extension has been applied.
    const auto scene = Scene({ConjunctGroup(1, 0, 1), ConjunctGroup(2, 1, 1)}, {SwitchGroup(9, {1, 2}, 1)},
                             {Preset(1, 0, {{2, true}, {9, true}}), Preset(2, 0, {{1, true}})}, {{8, 0, extension}});
    Wrapper wrapper;
    ASSERT_TRUE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 2}})), AsiPacket(scene)})));
    const auto info = wrapper.getMhasBufferInfo();
    const auto& members = info.groupPresets.at(1).groupIds;
    ASSERT_EQ(members.size(), 2u);
    // Member kind 1 stands for a group and 2 for a switch group; the id itself is not changed by
    // the conversion.
    EXPECT_EQ(members[0].memberKind, 1);
    EXPECT_EQ(members[1].memberKind, 2);
    EXPECT_EQ(members[1].id, 9u);
}

TEST(InfoWrapper, APresetExtensionNamingAnUnknownSwitchGroupDropsThatScene)
{
    // The reader gives every preset one extension with one bit per condition, so only the names
    // can fail to fit.
    Asi::SAudioSceneGroupPresetExtension unknownSwitchGroup;
    unknownSwitchGroup.mae_hasSwitchGroupConditions = true;
    // The second condition has id 2, which exists as a group. Flagged as a switch group it is
    // looked up among the switch groups, and this scene has none.
    unknownSwitchGroup.mae_isSwitchGroupCondition = {false, true};
    auto extension = std::make_shared<Asi::SAudioSceneGrpPresetEx>();
    extension->presetExtensions = {unknownSwitchGroup};
    const auto scene = Scene({ConjunctGroup(1, 0, 1), ConjunctGroup(2, 1, 1)}, {}, {Preset(1, 0, {{1, true}, {2, true}})},
                             {{8, 0, extension}});
    LogCapture log;
    Wrapper wrapper;
    // The scene does not publish even though its groups and conditions are valid on their own, and
    // the one log line names the id that was not found.
    EXPECT_FALSE(Feed(wrapper, Concat({kSync, ConfigPacket(Config({{0, 2}})), AsiPacket(scene)})));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("No switch group with the given id (2) was found."), std::string::npos) << log.lines[0];
}

}  // namespace InfoWrapperTestLocal
