// The audio scene information packet and its data-set elements.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/mhasasipacket.h"

namespace AsiPacketTestLocal {

using namespace MhasTest;
using Asi = mmt::CMhasAsiPacket;

namespace {

// The parsed scene together with the number of payload bytes the reader moved past, so that a test
// can check where the read stopped as well as what it found.
struct Read {
    Asi::SAudioSceneInfo info;
    std::ptrdiff_t advanced = 0;
};

// The reader takes the iterator by reference and moves it, so the distance from the start is the
// count of bytes used. Exceptions pass through to the caller, which the tests for short payloads
// rely on.
Read ReadAsi(const Bytes& payload)
{
    Read result;
    mmt::ByteIter it = payload.data();
    Asi::ReadAudioSceneInfo(result.info, it, payload.data() + payload.size());
    result.advanced = it - payload.data();
    return result;
}

// Writes the low bits of the value as text, most significant first, with a space at the end to
// keep joined fields readable: Bin(5, 5) gives "00101 ". Bits of the value above the given width
// are dropped.
std::string Bin(std::uint64_t value, int bits)
{
    std::string text;
    for (int i = bits - 1; i >= 0; --i) {
        text += ((value >> i) & 1u) ? '1' : '0';
    }
    return text + " ";
}

// A main stream without groups, switch groups or presets, with the given data-set bits.
std::string MainStream(int dataSets, const std::string& dataSetBits)
{
    // In order: main stream flag, scene ID flag, 7 bits of group count, 5 of switch group count, 5
    // of preset count, 4 of data-set count, the data sets, and 7 bits for the highest element ID.
    // Without data sets that is 1 + 1 + 7 + 5 + 5 + 4 + 7 = 30 bits.
    return "1 0 " + Bin(0, 7) + Bin(0, 5) + Bin(0, 5) + Bin(dataSets, 4) + dataSetBits + Bin(0, 7);
}

// Three ASCII letters packed with the first one highest, 0x656E67, which is the order the 24-bit
// language fields are written in.
constexpr std::uint32_t kEng = ('e' << 16) | ('n' << 8) | 'g';

}  // namespace

// ---- top level -------------------------------------------------------------------------------------

TEST(AsiRead, ASideStreamHoldsOffsetAndMaximumOnly)
{
    LogCapture log;
    // A leading 0 bit selects the side stream. One byte cannot hold both of its numbers, so the
    // read throws; the two bytes below are just enough and are both used.
    EXPECT_EQ(Thrown([&] { ReadAsi({0x00}); }), "invalid_argument: Not enough bits left in bitparser.");
    const Read read = ReadAsi({0x00, 0x00});
    EXPECT_FALSE(read.info.mae_isMainStream);
    EXPECT_EQ(read.info.mae_bsMetaDataElementIDoffset, 0u);
    EXPECT_EQ(read.advanced, 2);
}

TEST(AsiRead, AnEmptyMainStreamTakesThirtyBits)
{
    // The 0xEE byte comes after the scene and must be left alone: 30 bits round up to 4 bytes, so
    // the iterator stops in front of it.
    const Bytes payload = Concat({FromBits(MainStream(0, "")), Bytes{0xEE}});
    const Read read = ReadAsi(payload);
    EXPECT_TRUE(read.info.mae_isMainStream);
    EXPECT_EQ(read.advanced, 4) << "30 bits: the last byte read in part counts";
}

TEST(AsiRead, GroupsSwitchGroupsAndPresetsAsCoded)
{
    // Fills a scene, writes it and reads it back. Neighbouring fields of the same kind get
    // different values, such as 30 and 31 or 11 and 13, so that two swapped fields would show up
    // in the checks.
    Asi::SAudioSceneInfo scene;
    scene.mae_isMainStream = true;
    scene.mae_audioSceneInfoIDPresent = true;
    scene.mae_audioSceneInfoID = 0x42;
    Asi::SAudioSceneGroup conjunct;
    conjunct.mae_groupID = 1;
    conjunct.mae_allowOnOff = true;
    conjunct.mae_allowPositionInteractivity = true;
    conjunct.mae_interactivityMinAzOffset = 30;
    conjunct.mae_interactivityMaxAzOffset = 31;
    conjunct.mae_interactivityMinElOffset = 5;
    conjunct.mae_interactivityMaxElOffset = 6;
    conjunct.mae_interactivityMinDistFactor = 11;
    conjunct.mae_interactivityMaxDistFactor = 13;
    conjunct.mae_allowGainInteractivity = true;
    // Both gains are codes as they stand in the stream, not decibels, so a minimum of 51 beside a
    // maximum of 6 is no contradiction.
    conjunct.mae_interactivityMinGain = 51;
    conjunct.mae_interactivityMaxGain = 6;
    // The coded count is one less than the number of members. This group has conjunct members, so
    // it carries a start ID in place of a list, and its list must read back empty.
    conjunct.mae_bsGroupNumMembers = 5;
    conjunct.mae_hasConjunctMembers = true;
    conjunct.mae_startID = 0;
    Asi::SAudioSceneGroup listed;
    listed.mae_groupID = 2;
    listed.mae_defaultOnOff = true;
    // A count of 1 stands for two members, which have to match the two listed IDs 1 and 7.
    listed.mae_bsGroupNumMembers = 1;
    listed.mae_metaDataElementID = {1, 7};
    scene.groups = {conjunct, listed};
    Asi::SAudioSceneSwitchGroup switchGroup;
    switchGroup.mae_switchGroupID = 3;
    switchGroup.mae_switchGroupAllowOnOff = true;
    switchGroup.mae_switchGroupDefaultOnOff = true;
    switchGroup.mae_switchGroupMemberID = {1, 2};
    switchGroup.mae_switchGroupDefaultGroupID = 2;
    scene.switchGroups = {switchGroup};
    Asi::SAudioSceneGroupPresets preset;
    preset.mae_groupPresetID = 4;
    preset.mae_groupPresetKind = 27;
    // The first condition is off and gets no details object; the second is on and gets one. The
    // reader has to tell them apart by the on/off bit alone, and must leave the pointer null for
    // the first.
    auto off = std::make_shared<Asi::SAudioScenePresetCondition>();
    off->mae_groupPresetReferenceID = 1;
    auto on = std::make_shared<Asi::SAudioScenePresetCondition>();
    on->mae_groupPresetReferenceID = 2;
    on->mae_groupPresetConditionOnOff = true;
    on->condition = std::make_shared<Asi::SCondition>();
    on->condition->mae_groupPresetGainFlag = true;
    on->condition->mae_groupPresetGain = 197;
    on->condition->mae_groupPresetPositionFlag = true;
    on->condition->mae_groupPresetAzOffset = 137;
    on->condition->mae_groupPresetElOffset = 31;
    on->condition->mae_groupPresetDistFactor = 12;
    preset.conditions = {off, on};
    scene.groupPresets = {preset};
    // This is the last field of the scene, so reading 9 back also shows that the fields before it
    // were read with the widths they were written with.
    scene.mae_metaDataElementIDmaxAvail = 9;

    const Read read = ReadAsi(mmt::writeAudioSceneInfo(scene));
    const auto& info = read.info;
    EXPECT_EQ(info.mae_audioSceneInfoID, 0x42u);
    ASSERT_EQ(info.groups.size(), 2u);
    EXPECT_EQ(info.groups[0].mae_interactivityMaxAzOffset, 31u);
    EXPECT_EQ(info.groups[0].mae_interactivityMinGain, 51u);
    EXPECT_EQ(info.groups[0].mae_startID, 0u);
    EXPECT_TRUE(info.groups[0].mae_metaDataElementID.empty());
    EXPECT_EQ(info.groups[1].mae_metaDataElementID, (std::vector<std::uint8_t>{1, 7}));
    // A listed group has no start ID in the stream, so the field keeps its default of 0. The
    // language likewise stays at -1, because this scene has no data set that could supply one.
    EXPECT_EQ(info.groups[1].mae_startID, 0u);
    EXPECT_EQ(info.groups[1].mae_contentLanguage, -1);
    ASSERT_EQ(info.switchGroups.size(), 1u);
    EXPECT_EQ(info.switchGroups[0].mae_switchGroupMemberID, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(info.switchGroups[0].mae_switchGroupDefaultGroupID, 2u);
    ASSERT_EQ(info.groupPresets.size(), 1u);
    const auto& conditions = info.groupPresets[0].conditions;
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0]->condition, nullptr) << "a condition that is off has no details";
    ASSERT_NE(conditions[1]->condition, nullptr);
    EXPECT_EQ(conditions[1]->condition->mae_groupPresetGain, 197u);
    EXPECT_EQ(conditions[1]->condition->mae_groupPresetAzOffset, 137u);
    EXPECT_EQ(info.mae_metaDataElementIDmaxAvail, 9u);
}

// ---- data sets -------------------------------------------------------------------------------------

TEST(AsiDataSets, UnknownTypesAreSkippedByTheirLength)
{
    // One data set of type 12 with a length of 3, counted in bytes, and therefore 24 bits of
    // content. The entry is kept with its type but without an element.
    const Read read = ReadAsi(FromBits(MainStream(1, Bin(12, 4) + Bin(3, 16) + Bin(0xABCDEF, 24))));
    ASSERT_EQ(read.info.dataSets.size(), 1u);
    EXPECT_EQ(read.info.dataSets[0].mae_dataType, 12u);
    EXPECT_EQ(read.info.dataSets[0].element, nullptr);
    // The zero shows that the read went on right behind the 3 bytes. Had it started inside
    // 0xABCDEF, some of those set bits would have ended up here.
    EXPECT_EQ(read.info.mae_metaDataElementIDmaxAvail, 0u);
}

TEST(AsiDataSets, ALengthPastThePayloadEndsTheRead)
{
    LogCapture log;
    // The data set claims 40 bytes, but little more than the closing 7 bits follow. Skipping past
    // the end gives a runtime_error, whereas running out of bits while reading a field gives an
    // invalid_argument, as in the side stream test.
    EXPECT_EQ(Thrown([&] { ReadAsi(FromBits(MainStream(1, Bin(12, 4) + Bin(40, 16)))); }),
              "runtime_error: Seeking out of range.");
}

TEST(AsiDataSets, ASwitchGroupDescriptionTakesSeventyTwoBits)
{
    // Block, language and text counts are coded as one less than their value: 0 means one block, 0
    // one language and 2 three characters. The widths add up to 7 + 5 + 4 + 24 + 8 + 3 * 8 = 72
    // bits, the 9 bytes declared below.
    const std::string description = Bin(0, 7) + Bin(5, 5) + Bin(0, 4) + Bin(kEng, 24) + Bin(2, 8) + Bin('A', 8) +
                                    Bin('b', 8) + Bin('c', 8);
    const Read read = ReadAsi(FromBits(MainStream(1, Bin(1, 4) + Bin(9, 16) + description)));
    const auto* element = dynamic_cast<const Asi::SAudioSceneDescription*>(read.info.dataSets.at(0).element.get());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->blocks.size(), 1u);
    // Type 1 puts its 5-bit ID in the switch group field. The group and preset IDs belong to other
    // description types and stay 0.
    EXPECT_EQ(element->blocks[0].descriptionSwitchGroupID, 5u);
    EXPECT_EQ(element->blocks[0].descriptionGroupID, 0u);
    EXPECT_EQ(element->blocks[0].descriptionGroupPresetID, 0u);
    EXPECT_EQ(element->blocks[0].languages.at(0).mae_bsDescriptionLanguage, kEng);
    EXPECT_EQ(element->blocks[0].languages.at(0).mae_descriptionData, (Bytes{'A', 'b', 'c'}));
}

TEST(AsiDataSets, ALongerDeclaredLengthIsSkippedAndAShorterOneIsReadFrom)
{
    // A description declared 12 bytes long (9 used), then composite pairs declared 1 byte long but
    // with two pairs (28 bits): the next data set starts at the declared end, inside the pairs.
    const std::string description =
        Bin(0, 7) + Bin(1, 7) + Bin(0, 4) + Bin(kEng, 24) + Bin(0, 8) + Bin('x', 8) + std::string(96 - 58, '0');
    // The leading 1 means two pairs, so the element takes 7 + 4 * 7 = 35 bits although its data
    // set declares only 8.
    const std::string pairs = Bin(1, 7) + Bin(10, 7) + Bin(11, 7) + Bin(12, 7) + Bin(13, 7);
    const Read read = ReadAsi(FromBits(MainStream(2, Bin(0, 4) + Bin(12, 16) + description + Bin(3, 4) + Bin(1, 16) +
                                                         pairs + std::string(64, '0'))));
    ASSERT_EQ(read.info.dataSets.size(), 2u);
    const auto* composite = dynamic_cast<const Asi::SAudioSceneCompositePair*>(read.info.dataSets[1].element.get());
    ASSERT_NE(composite, nullptr);
    // Both pairs are complete, so the declared length does not cut the element short; it just
    // decides where the next read begins.
    EXPECT_EQ(composite->compositePairs.size(), 2u);
    EXPECT_EQ(composite->compositePairs[1], (Bytes{12, 13}));
    // maxAvail is read 8 bits after the pairs' start, from the middle of the first pair.
    EXPECT_EQ(read.info.mae_metaDataElementIDmaxAvail, 0b0010100u);
}

TEST(AsiDataSets, ContentDataWithAndWithoutLanguage)
{
    // Two blocks: group 3 of kind 2 with a language, then group 4 of kind 5 without one. The
    // language bits are there only when the flag before them is 1. Together they take 55 bits, and
    // 9 zero bits fill up the declared 8 bytes.
    const std::string content = Bin(1, 7) + Bin(3, 7) + Bin(2, 4) + "1 " + Bin(kEng, 24) + Bin(4, 7) + Bin(5, 4) + "0 ";
    const Read read = ReadAsi(FromBits(MainStream(1, Bin(2, 4) + Bin(8, 16) + content + std::string(9, '0'))));
    const auto* element = dynamic_cast<const Asi::SAudioSceneContentDataBlock*>(read.info.dataSets.at(0).element.get());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->contentDataBlocks.size(), 2u);
    EXPECT_TRUE(element->contentDataBlocks[0].mae_hasContentLanguage);
    EXPECT_EQ(element->contentDataBlocks[0].mae_contentLanguage, kEng);
    EXPECT_FALSE(element->contentDataBlocks[1].mae_hasContentLanguage);
    EXPECT_EQ(element->contentDataBlocks[1].mae_contentLanguage, 0u);
    EXPECT_EQ(element->contentDataBlocks[1].mae_contentKind, 5u);
}

TEST(AsiDataSets, DrcInfoOfAnotherVersionKeepsOnlyTheVersion)
{
    // Version 1 takes 2 bits and 30 one bits complete the 4 declared bytes. Reading them as
    // conditions would leave entries in the list, and going on right after the version would give
    // a non-zero maximum.
    const Read read = ReadAsi(FromBits(MainStream(1, Bin(6, 4) + Bin(4, 16) + "01" + std::string(30, '1'))));
    const auto* element = dynamic_cast<const Asi::SAudioSceneDrcUiInfo*>(read.info.dataSets.at(0).element.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->version, 1u);
    EXPECT_TRUE(element->targetLoudnessConditions.empty());
    EXPECT_EQ(read.info.mae_metaDataElementIDmaxAvail, 0u) << "the read goes on at the data set's end";
}

TEST(AsiDataSets, EveryElementKindReadsBackAsWritten)
{
    Asi::SAudioSceneInfo scene;
    scene.mae_isMainStream = true;
    Asi::SAudioSceneGroup group;
    group.mae_groupID = 1;
    // The numbers of groups, presets and conditions set the lengths of lists further down: two
    // groups need two loudness values and two include flags, three conditions need three switch
    // group flags, and one preset needs one extension and one loudness entry. Change them
    // together.
    scene.groups = {group, group};
    scene.groups[1].mae_groupID = 2;
    Asi::SAudioSceneGroupPresets preset;
    preset.mae_groupPresetID = 1;
    preset.conditions = {std::make_shared<Asi::SAudioScenePresetCondition>(), std::make_shared<Asi::SAudioScenePresetCondition>(),
                         std::make_shared<Asi::SAudioScenePresetCondition>()};
    scene.groupPresets = {preset};

    auto screen = std::make_shared<Asi::SAudioSceneProdScreenSizeData>();
    screen->hasNonStandardScreenSize = true;
    screen->bsScreenSizeAz = 300;
    screen->bsScreenSizeBottomEl = 511;
    auto drc = std::make_shared<Asi::SAudioSceneDrcUiInfo>();
    drc->targetLoudnessConditions = {{10, 0xBEEF}, {63, 1}};
    auto screenEx = std::make_shared<Asi::SAudioSceneProdScreenSizeDataEx>();
    screenEx->mae_overwriteProductionScreenSizeData = true;
    screenEx->bsScreenSizeLeftAz = 1000;
    // A centred screen is described by a single azimuth, the other by separate left and right
    // edges. Having one of each makes the reader take both branches within the same list.
    Asi::SAudioSceneProductionScreen centred;
    centred.mae_hasNonStandardScreenSize = true;
    centred.isCenteredInAzimuth = true;
    centred.bsScreenSizeAz = 400;
    Asi::SAudioSceneProductionScreen sided;
    sided.mae_hasNonStandardScreenSize = true;
    sided.bsScreenSizeRightAz = 900;
    sided.bsScreenSizeTopEl = 100;
    screenEx->productionScreens = {centred, sided};
    auto extension = std::make_shared<Asi::SAudioSceneGrpPresetEx>();
    Asi::SAudioSceneGroupPresetExtension presetExtension;
    presetExtension.mae_hasSwitchGroupConditions = true;
    presetExtension.mae_isSwitchGroupCondition = {true, false, true};
    presetExtension.mae_hasDownmixIdGroupPresetExtensions = true;
    Asi::SAudioSceneDownmixIdExtension downmix;
    downmix.mae_groupPresetDownmixId = 77;
    Asi::SAudioSceneDownmixIdCondition switchCondition;
    // The flags decide which fields follow. This one selects a switch group ID instead of a group
    // ID, and the gain of 200 is carried because the gain flag is set as well.
    switchCondition.mae_isSwitchGroupCondition = 1;
    switchCondition.mae_groupPresetSwitchGroupID = 30;
    switchCondition.mae_groupPresetConditionOnOff = 1;
    switchCondition.mae_groupPresetGainFlag = 1;
    switchCondition.mae_groupPresetGain = 200;
    downmix.conditions = {switchCondition};
    presetExtension.downmixIdExtensions = {downmix};
    extension->presetExtensions = {presetExtension};
    auto loudness = std::make_shared<Asi::SAudioSceneLoudnessCompData>();
    loudness->mae_loudnessCompGroupLoudnessPresent = true;
    loudness->mae_bsLoudnessCompGroupLoudness = {100, 200};
    loudness->mae_loudnessCompDefaultParamsPresent = true;
    loudness->mae_loudnessCompDefaultIncludeGroup = {true, false};
    loudness->mae_loudnessCompDefaultMinMaxGainPresent = true;
    loudness->mae_bsLoudnessCompDefaultMaxGain = 15;
    Asi::SAudioScenePresetLoudnessComp presetLoudness;
    presetLoudness.mae_loudnessCompPresetParamsPresent = true;
    presetLoudness.mae_loudnessCompPresetIncludeGroup = {false, true};
    loudness->presetLoudnessComp = {presetLoudness};
    // Types 4 and 6 to 9 are covered here, while 0 to 3 have tests of their own above. The checks
    // below find the elements by position, so this order must be kept.
    scene.dataSets = {{4, 0, screen}, {6, 0, drc}, {7, 0, screenEx}, {8, 0, extension}, {9, 0, loudness}};

    const Read read = ReadAsi(mmt::writeAudioSceneInfo(scene));
    ASSERT_EQ(read.info.dataSets.size(), 5u);
    const auto& sets = read.info.dataSets;
    const auto* screenRead = dynamic_cast<const Asi::SAudioSceneProdScreenSizeData*>(sets[0].element.get());
    // The cast gives null if the type number led to a different element. ASSERT then ends the test
    // before the pointer is used, which EXPECT would not do.
    ASSERT_NE(screenRead, nullptr);
    EXPECT_EQ(screenRead->bsScreenSizeAz, 300u);
    EXPECT_EQ(screenRead->bsScreenSizeBottomEl, 511u);
    const auto* drcRead = dynamic_cast<const Asi::SAudioSceneDrcUiInfo*>(sets[1].element.get());
    ASSERT_NE(drcRead, nullptr);
    ASSERT_EQ(drcRead->targetLoudnessConditions.size(), 2u);
    EXPECT_EQ(drcRead->targetLoudnessConditions[0].drcSetEffectAvailable, 0xBEEFu);
    const auto* exRead = dynamic_cast<const Asi::SAudioSceneProdScreenSizeDataEx*>(sets[2].element.get());
    ASSERT_NE(exRead, nullptr);
    EXPECT_EQ(exRead->bsScreenSizeLeftAz, 1000u);
    ASSERT_EQ(exRead->productionScreens.size(), 2u);
    EXPECT_EQ(exRead->productionScreens[0].bsScreenSizeAz, 400u);
    EXPECT_EQ(exRead->productionScreens[1].bsScreenSizeRightAz, 900u);
    EXPECT_EQ(exRead->productionScreens[1].bsScreenSizeTopEl, 100u);
    const auto* extRead = dynamic_cast<const Asi::SAudioSceneGrpPresetEx*>(sets[3].element.get());
    ASSERT_NE(extRead, nullptr);
    ASSERT_EQ(extRead->presetExtensions.size(), 1u);
    EXPECT_EQ(extRead->presetExtensions[0].mae_isSwitchGroupCondition, (std::vector<bool>{true, false, true}));
    const auto& downmixRead = extRead->presetExtensions[0].downmixIdExtensions.at(0);
    EXPECT_EQ(downmixRead.mae_groupPresetDownmixId, 77u);
    EXPECT_EQ(downmixRead.conditions.at(0).mae_groupPresetSwitchGroupID, 30u);
    EXPECT_EQ(downmixRead.conditions.at(0).mae_groupPresetGain, 200u);
    const auto* loudRead = dynamic_cast<const Asi::SAudioSceneLoudnessCompData*>(sets[4].element.get());
    ASSERT_NE(loudRead, nullptr);
    EXPECT_EQ(loudRead->mae_bsLoudnessCompGroupLoudness, (Bytes{100, 200}));
    EXPECT_EQ(loudRead->mae_loudnessCompDefaultIncludeGroup, (std::vector<bool>{true, false}));
    EXPECT_EQ(loudRead->mae_bsLoudnessCompDefaultMaxGain, 15u);
    ASSERT_EQ(loudRead->presetLoudnessComp.size(), 1u);
    EXPECT_EQ(loudRead->presetLoudnessComp[0].mae_loudnessCompPresetIncludeGroup, (std::vector<bool>{false, true}));
}

TEST(AsiDataSets, LoudnessCompensationWithoutGroupsKeepsOneEntryPerPreset)
{
    // 0 groups, 2 presets (each one condition, group 127 off); presets have params with min/max gain.
    const std::string presets = Bin(2, 5) + Bin(0, 5) + Bin(0, 5) + Bin(0, 4) + Bin(127, 7) + "0 " + Bin(1, 5) +
                                Bin(0, 5) + Bin(0, 4) + Bin(127, 7) + "0 ";
    // Two 0 bits: no group loudness and no default parameters. The first preset has parameters and
    // gains (minimum 1, maximum 2), the second has parameters without gains. With no groups there
    // are no include flags between these bits, so the 14 bits used fit the 2 declared bytes.
    const std::string loudness = "0 0 " "1 1 0001 0010 " "1 0 " "000000";
    const std::string bits = "1 0 " + Bin(0, 7) + Bin(0, 5) + presets + Bin(1, 4) + Bin(9, 4) + Bin(2, 16) + loudness + Bin(0, 7);
    const Read read = ReadAsi(FromBits(bits));
    const auto* element = dynamic_cast<const Asi::SAudioSceneLoudnessCompData*>(read.info.dataSets.at(0).element.get());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->presetLoudnessComp.size(), 2u);
    EXPECT_TRUE(element->presetLoudnessComp[0].mae_loudnessCompPresetIncludeGroup.empty());
    EXPECT_EQ(element->presetLoudnessComp[0].mae_bsLoudnessCompPresetMaxGain, 2u);
    // The second preset still gets its own entry, and the first one's gains do not carry over into
    // it.
    EXPECT_FALSE(element->presetLoudnessComp[1].mae_loudnessCompPresetMinMaxGainPresent);
}

// ---- packet ----------------------------------------------------------------------------------------

TEST(AsiPacket, TrailingBytesPassInTheStreamButNotThroughSetPayload)
{
    LogCapture log;
    // A complete scene of 4 bytes and one byte too many. Reading the packet from a stream accepts
    // this, while setPayload refuses the same bytes.
    const Bytes payload = Concat({FromBits(MainStream(0, "")), Bytes{0x55}});
    const Bytes bytes = mmt::writeMhasPacket(3, 1, payload);
    mmt::ByteIter it = bytes.data();
    auto packet = mmt::createMhasPacket(it, bytes.data() + bytes.size());
    auto* asi = dynamic_cast<mmt::CMhasAsiPacket*>(packet.get());
    ASSERT_NE(asi, nullptr);
    EXPECT_EQ(asi->packetName(), "ASI-Packet");
    EXPECT_EQ(Thrown([&] { asi->setPayload(payload.data(), payload.data() + payload.size()); }),
              "invalid_argument: Payload was not completely parsed (contains data after ASI).");
    EXPECT_EQ(asi->payload(), payload) << "the payload stays the old one";
    // Dropping the extra byte leaves exactly the scene, so the same call now succeeds and replaces
    // the payload.
    const Bytes exact(payload.begin(), payload.end() - 1);
    asi->setPayload(exact.data(), exact.data() + exact.size());
    EXPECT_EQ(asi->payload(), exact);
}

TEST(AsiPacket, OtherTypesAreRefused)
{
    LogCapture log;
    // Two zero bytes are a valid side stream, as shown at the top, so the refusal can come only
    // from the packet type, 2 where the scene packet above has 3.
    const Bytes bytes = mmt::writeMhasPacket(2, 1, {0x00, 0x00});
    mmt::ByteIter it = bytes.data();
    EXPECT_EQ(Thrown([&] { mmt::CMhasAsiPacket packet(it, bytes.data() + bytes.size()); }),
              "invalid_argument: Invalid packet type.");
}

}  // namespace AsiPacketTestLocal
