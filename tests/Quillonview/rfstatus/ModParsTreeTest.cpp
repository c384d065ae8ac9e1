/*
 * Fills receiver values and an ISDB-T block by hand, lets ModParsTree turn them into its subtrees,
 * and compares the result as indented text. One table drives the text checks: a case sets its
 * values after Reset, UpdateAll builds the subtrees, and the one the case picks is dumped and
 * matched whole, so spelling, order and indentation all count. Separate tests cover what the text
 * does not show: user values, heading images, changed marks, the choice of the displayed subtree
 * and the copying of the values. Reset has to come before the values are set, since it puts them
 * back to unset.
 */
#include "Quillonview/rfstatus/ModParsTree.h"

#include "Quillonview/infotrees/DocumentTreesDump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ModParsTreeTestLocal {

namespace {

using Zqapi::kZqNotSet;

// A tree without a root gives an empty string, so a subtree that was not built fails as a text
// mismatch instead of dereferencing null.
std::string Dump(const GenTree& tree)
{
    return tree.GetRoot() != nullptr ? DumpInfoTreeText(*tree.GetRoot()) : std::string();
}

// A tree built from values set by `fill`, then the subtree `pick` names dumped.
struct TreeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Needs to set only what differs from the reset state: the values have just been reset and the
    // block is newly constructed.
    std::function<void(ReceiverValues&, IsdbtBlock&)> fill;
    // Switches the PID and the network, system and cell IDs to four hex digits, as 8176 to 0x1FF0.
    // PLP and group numbers stay decimal.
    bool hex;
    // A pointer to member, because the table exists before any ModParsTree does; the test applies
    // it to its own tree after the update.
    GenTree ModParsTree::*pick;
    // The heading stands at the left edge, each level below it is indented by two more spaces, and
    // every line, the last included, ends in a line feed.
    const char* expected;
};

class ModParsTreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ModParsTreeCases, BuildsTheSubtree)
{
    const TreeCase& c = GetParam();
    ModParsTree tree;
    tree.Reset();
    IsdbtBlock isdbt;
    // Must stay between Reset, which would wipe these values, and UpdateAll, which reads them.
    c.fill(tree.m_values, isdbt);
    tree.UpdateAll(isdbt, c.hex);
    EXPECT_EQ(Dump(tree.*c.pick), c.expected);
}

using L1 = Zqapi::ZqDvbT2L1Data;

// A T2 record with P1, L1-pre and L1-post all marked valid and two PLPs. It is returned by value,
// so a case can switch parts off or change a field without affecting the others.
L1 FullL1()
{
    L1 l1;
    l1.m_P1Valid = true;
    l1.m_FftMode = 5;
    l1.m_Miso = 0;
    l1.m_L1PreValid = true;
    l1.m_GuardInterval = 2;
    l1.m_L1Mod = 1;
    l1.m_PilotPattern = 8;
    l1.m_Papr = 3;
    l1.m_BwtExt = 1;
    l1.m_T2Version = 2;
    // 12289 is 0x3001 and the system ID 32769 is 0x8001, which the hex case relies on. 32769 also
    // lies above the signed 16-bit range, so it would come out negative if narrowed to that type.
    l1.m_NetworkId = 12289;
    l1.m_T2SystemId = 32769;
    // Zero is a real cell ID here: it is printed as 0, or as 0x0000 in hex, and not dropped as
    // unset.
    l1.m_CellId = 0;
    l1.m_NumT2Frames = 2;
    l1.m_NumDataSymbols = 59;
    l1.m_L1PostValid = true;
    Zqapi::ZqDvbT2L1Plp a;
    a.m_PlpId = 0;
    a.m_PlpType = 1;
    a.m_PlpPayloadType = 3;
    a.m_PlpMod = 3;
    a.m_PlpCod = 6;
    a.m_PlpRotation = 1;
    a.m_PlpGroupId = 1;
    a.m_FrameInterval = 1;
    a.m_TimeIlType = 0;
    a.m_TimeIlLength = 3;
    a.m_InBandAFlag = 0;
    // Copying first means the two PLP blocks can differ only in the four fields changed below.
    Zqapi::ZqDvbT2L1Plp b = a;
    b.m_PlpId = 1;
    // Type 7 and code rate 9 have no name, so their lines stay and read Unknown. That differs from
    // kZqNotSet below, which removes the whole line.
    b.m_PlpType = 7;
    b.m_PlpCod = 9;
    b.m_PlpGroupId = kZqNotSet;   // left out
    l1.m_Plps = {a, b};
    return l1;
}

// The modulation type decides which subtree is populated, except for ISDB-T. The cases with an
// empty fill keep the reset type -1 and so expect the placeholder line.
const TreeCase kCases[] = {
    {"NothingKnownDvbT", [](ReceiverValues&, IsdbtBlock&) {}, false, &ModParsTree::m_dvbt,
     "DVB-T Parameters\n  No DVB-T information\n"},
    {"NothingKnownDvbS2", [](ReceiverValues&, IsdbtBlock&) {}, false, &ModParsTree::m_dvbs2,
     "DVB-S2/S2X Parameters\n  No DVB-S2/S2X information\n"},
    {"QamUnknownAnnex",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 6;
         // Annex 0 has no name: the heading then carries no letter and the J.83 line says so,
         // while the constellation is still shown.
         v.m_qamAnnex = 0;
     },
     false, &ModParsTree::m_qam, "QAM Parameters\n  Constellation:  64-QAM\n  J.83:  Unknown annex\n"},
    {"QamAnnexB",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 8;
         // The annex codes are not in alphabetical order: 3 is Annex B and 2, used in the next
         // case, is Annex A. The letter goes into the heading as well.
         v.m_qamAnnex = 3;
         // Code 3 is printed as the pair I=64 J=2. The other QAM cases leave the interleaving
         // unset and expect no line for it.
         v.m_interleaving = 3;
     },
     false, &ModParsTree::m_qam,
     "QAM-B Parameters\n  Constellation:  256-QAM\n  J.83:  Annex B (American QAM)\n  Interleaving:  I=64  J=2\n"},
    {"QamAnnexA",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 4;
         v.m_qamAnnex = 2;
     },
     false, &ModParsTree::m_qam, "QAM-A Parameters\n  Constellation:  16-QAM\n  J.83:  Annex A (DVB-C)\n"},
    {"QamTypeOutsideTheRangeIsPlain", [](ReceiverValues& v, IsdbtBlock&) { v.m_modType = 3; }, false,
     &ModParsTree::m_qam, "QAM Parameters\n  No QAM information\n"},
    {"DvbSUnknownSymbolRate", [](ReceiverValues& v, IsdbtBlock&) { v.m_modType = 0; }, false,
     &ModParsTree::m_dvbs,
     "DVB-S Parameters\n  Constellation:  QPSK\n  Code rate:  Unknown\n  Spectral inversion:  Unknown\n"
     "  Symbol rate:  -0.000 MBd\n"},
    {"DvbS",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 0;
         v.m_codeRate = 2;
         // 16 reads as Inverted and 0 as Not inverted; the unset value in the case above reads as
         // Unknown.
         v.m_spectralInversion = 16;
         // Shown in millions with three decimals, so 27500000 gives 27.500. The unset rate of -1
         // in the case above takes the same path: -0.000001 rounds to -0.000.
         v.m_symbolRate = 27500000.0f;
     },
     false, &ModParsTree::m_dvbs,
     "DVB-S Parameters\n  Constellation:  QPSK\n  Code rate:  3/4\n  Spectral inversion:  Inverted\n"
     "  Symbol rate:  27.500 MBd\n"},
    {"DvbT",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 9;
         v.m_bandwidth = 4;
         // These are codes and not quantities: 48 stands for 64-QAM, bandwidth 4 for 8 MHz, guard
         // interval 0x200 for 1/16 and mode 0x30000 for 8K.
         v.m_constellation = 48;
         v.m_codeRate = 2;
         v.m_guardInterval = 0x200;
         v.m_interleaving = 8192;
         v.m_transmissionMode = 0x30000;
     },
     false, &ModParsTree::m_dvbt,
     "DVB-T Parameters\n  Bandwidth:  8 MHz\n  Constellation:  64-QAM\n  Code rate:  3/4\n  Guard interval:  1/16\n"
     "  Interleaving:  Native\n  Transmission mode:  8K\n"},
    {"DvbTUnknownCodes",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 9;
         // Three values are set to 0 and the other three stay unset. Both kinds must keep their
         // line and read Unknown; DVB-T drops no line for a missing value.
         v.m_bandwidth = 0;
         v.m_guardInterval = 0;
         v.m_transmissionMode = 0;
     },
     false, &ModParsTree::m_dvbt,
     "DVB-T Parameters\n  Bandwidth:  Unknown\n  Constellation:  Unknown\n  Code rate:  Unknown\n"
     "  Guard interval:  Unknown\n  Interleaving:  Unknown\n  Transmission mode:  Unknown\n"},
    {"Atsc",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 10;
         // Zero is a valid constellation here and means 8-VSB, so it must not be taken for a
         // missing value.
         v.m_constellation = 0;
     },
     false, &ModParsTree::m_atsc, "ATSC Parameters\n  Constellation:  8-VSB\n"},
    {"IsdbtNotCarried", [](ReceiverValues&, IsdbtBlock&) {}, false, &ModParsTree::m_isdbt,
     "ISDB-T Parameters\n  No ISDB-T information\n"},
    {"IsdbtWithoutIip", [](ReceiverValues&, IsdbtBlock& b) { b.carriesIsdbt = true; }, false,
     &ModParsTree::m_isdbt, "ISDB-T Parameters\n  No ISDB-T information\n"},
    {"IsdbtLayers",
     [](ReceiverValues& v, IsdbtBlock& b) {
         v.m_modType = 11;   // the ISDB-T subtree depends only on its block
         // Both flags are needed. With carriesIsdbt alone, as in the case above, the subtree stays
         // at its placeholder line.
         b.carriesIsdbt = b.iipReceived = true;
         b.tmcc.iipPid = 8176;
         b.tmcc.currentMode = 3;
         // Code 5 has no guard interval and prints as two question marks, whereas an unnamed
         // transmission mode or modulation prints as Reserved.
         b.tmcc.currentGuardInterval = 5;
         b.tmcc.alertFlag = 1;
         b.tmcc.partialReception = 0;
         // The numbers are modulation, code rate, time interleaving and segment count: 3 is
         // 64-QAM, 2 is 3/4, then interleaving 2 and 13 segments.
         b.tmcc.layers[0] = {3, 2, 2, 13};
         // A segment count of 0 makes the layer Not Used and hides its other three values,
         // although they are set.
         b.tmcc.layers[1] = {1, 0, 4, 0};
         b.tmcc.layers[2] = {6, 9, 1, 1};
     },
     false, &ModParsTree::m_isdbt,
     "ISDB-T Parameters\n  IIP PID:  8176\n  Transmission mode:  3\n  Guard interval:  ??\n"
     "  Emergency-Alarm broadcasting:  Yes\n  Partial reception:  No\n"
     "  Layer A:  13 Segments\n    Modulation:  64-QAM\n    Code rate:  3/4\n    Time interleaving:  2\n"
     "  Layer B:  Not Used\n"
     "  Layer C:  1 Segments\n    Modulation:  Reserved\n    Code rate:  ??\n    Time interleaving:  1\n"},
    {"IsdbtHexPid",
     [](ReceiverValues&, IsdbtBlock& b) {
         b.carriesIsdbt = b.iipReceived = true;
         b.tmcc.iipPid = 8176;
         // Mode 0 is printed as Reserved. The alert and partial reception flags are left as
         // constructed and are expected to read No.
         b.tmcc.currentMode = 0;
         b.tmcc.currentGuardInterval = 1;
         for (auto& layer : b.tmcc.layers)
             layer.segments = 0;
     },
     true, &ModParsTree::m_isdbt,
     "ISDB-T Parameters\n  IIP PID:  0x1FF0\n  Transmission mode:  Reserved\n  Guard interval:  1/16\n"
     "  Emergency-Alarm broadcasting:  No\n  Partial reception:  No\n  Layer A:  Not Used\n  Layer B:  Not Used\n"
     "  Layer C:  Not Used\n"},
    {"DvbT2Full",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 11;
         // Unset is -1, so 0 is a genuine choice and the PLP with ID 0 gets the Selected mark.
         v.m_selectedStreamId = 0;
         v.m_t2L1 = FullL1();
     },
     false, &ModParsTree::m_dvbt2,
     "DVB-T2 Parameters\n  General\n    FFT mode:  32K\n    Guard interval:  1/16\n    L1 modulation:  QPSK\n"
     "    Pilot pattern:  PP8\n    PAPR:  ACE + TR\n    MISO:  No\n    Bandwidth extension:  Yes\n"
     "    Version:  1.3.1\n    Network ID:  12289\n    System ID:  32769\n    Cell ID:  0\n"
     "  Frame Structure\n    #Frames:  2\n    #Data symbols:  59\n"
     "  PLP  0 (Selected)\n    PLP type:  Type 1\n    Payload type:  TS\n    Modulation:  64-QAM\n"
     "    Code rate:  1/3\n    Rotated:  Yes\n    Group ID:  1\n    Frame interval:  1\n    Time Il type:  0\n"
     "    Time Il length:  3\n    In-band A signaling:  No\n"
     "  PLP  1\n    PLP type:  Unknown\n    Payload type:  TS\n    Modulation:  64-QAM\n"
     "    Code rate:  Unknown\n    Rotated:  Yes\n    Frame interval:  1\n    Time Il type:  0\n"
     "    Time Il length:  3\n    In-band A signaling:  No\n"},
    {"T2MiHexSelected",
     [](ReceiverValues& v, IsdbtBlock&) {
         // Type 51 fills the same subtree as type 11 and differs in the heading, which gains the
         // T2-MI prefix.
         v.m_modType = 51;
         v.m_selectedStreamId = 1;
         v.m_t2L1 = FullL1();
         // Pattern 0 reads as Unknown, while 8 in the case above gives PP8.
         v.m_t2L1.m_PilotPattern = 0;
         v.m_t2L1.m_Plps.resize(2);
     },
     true, &ModParsTree::m_dvbt2,
     "T2-MI DVB-T2 Parameters\n  General\n    FFT mode:  32K\n    Guard interval:  1/16\n    L1 modulation:  QPSK\n"
     "    Pilot pattern:  Unknown\n    PAPR:  ACE + TR\n    MISO:  No\n    Bandwidth extension:  Yes\n"
     "    Version:  1.3.1\n    Network ID:  0x3001\n    System ID:  0x8001\n    Cell ID:  0x0000\n"
     "  Frame Structure\n    #Frames:  2\n    #Data symbols:  59\n"
     "  PLP  0\n    PLP type:  Type 1\n    Payload type:  TS\n    Modulation:  64-QAM\n"
     "    Code rate:  1/3\n    Rotated:  Yes\n    Group ID:  1\n    Frame interval:  1\n    Time Il type:  0\n"
     "    Time Il length:  3\n    In-band A signaling:  No\n"
     "  PLP  1 (Selected)\n    PLP type:  Unknown\n    Payload type:  TS\n    Modulation:  64-QAM\n"
     "    Code rate:  Unknown\n    Rotated:  Yes\n    Frame interval:  1\n    Time Il type:  0\n"
     "    Time Il length:  3\n    In-band A signaling:  No\n"},
    {"DvbT2P1Only",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 11;
         v.m_t2L1 = FullL1();
         // What is left comes from P1: the FFT mode and MISO. The Frame Structure heading remains
         // with nothing below it, and the PLPs vanish although the record still holds two of them.
         v.m_t2L1.m_L1PreValid = false;
         v.m_t2L1.m_L1PostValid = false;
     },
     false, &ModParsTree::m_dvbt2, "DVB-T2 Parameters\n  General\n    FFT mode:  32K\n    MISO:  No\n  Frame Structure\n"},
    {"DvbT2NothingValid",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 11;
         v.m_t2L1 = FullL1();
         // The validity flags decide and not the fields: the record is still filled in, yet the
         // placeholder is expected.
         v.m_t2L1.m_P1Valid = v.m_t2L1.m_L1PreValid = v.m_t2L1.m_L1PostValid = false;
     },
     false, &ModParsTree::m_dvbt2, "DVB-T2 Parameters\n  No DVB-T2 information\n"},
    {"DvbT2PlainForOtherTypes", [](ReceiverValues& v, IsdbtBlock&) { v.m_modType = 9; }, false,
     &ModParsTree::m_dvbt2, "DVB-T2 Parameters\n  No DVB-T2 information\n"},
    {"DvbS2OneStream",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 37;
         v.m_spectralInversion = 0;
         v.m_symbolRate = 27500000.0f;
         // The order is ISI, constellation, code rate, FEC frame, pilots: 33 is 8-PSK, 11 is 8/9,
         // 8 is a short frame and 1 means pilots on. This single stream with ISI -1 has no ISI
         // line, so its values sit directly under the heading.
         v.m_s2Streams = {S2StreamInfo{-1, 33, 11, 8, 1}};
     },
     false, &ModParsTree::m_dvbs2,
     "DVB-S2/S2X Parameters\n  Constellation:  8-PSK\n  Code rate:  8/9\n  Pilots:  Enabled\n"
     "  FEC frame:  Short (16.200 bits)\n  Spectral inversion:  Not inverted\n  Symbol rate:  27.500 MBd\n"},
    {"DvbS2ThreeStreams",
     [](ReceiverValues& v, IsdbtBlock&) {
         v.m_modType = 37;
         // Matches the second stream by its ISI; taken as a position counted from 0, it would mark
         // ISI 3 instead.
         v.m_selectedStreamId = 2;
         // Inversion and symbol rate belong to the whole signal, so they appear once, after the
         // streams and outside their blocks.
         v.m_spectralInversion = 16;
         v.m_symbolRate = 30000000.0f;
         // The third stream uses codes without a name in each field after its ISI; its four lines
         // must stay and read Unknown.
         v.m_s2Streams = {S2StreamInfo{1, 32, 2, 0, 0}, S2StreamInfo{2, 0x42, 37, 0, 1}, S2StreamInfo{3, 99, 99, 4, 7}};
     },
     false, &ModParsTree::m_dvbs2,
     "DVB-S2/S2X Parameters\n"
     "  ISI  1\n    Constellation:  QPSK\n    Code rate:  3/4\n    Pilots:  Disabled\n    FEC frame:  Normal (64.800 bits)\n"
     "  ISI  2 (Selected)\n    Constellation:  256-APSK\n    Code rate:  77/90\n    Pilots:  Enabled\n"
     "    FEC frame:  Normal (64.800 bits)\n"
     "  ISI  3\n    Constellation:  Unknown\n    Code rate:  Unknown\n    Pilots:  Unknown\n    FEC frame:  Unknown\n"
     "  Spectral inversion:  Inverted\n  Symbol rate:  30.000 MBd\n"},
    {"DvbS2NoStreams", [](ReceiverValues& v, IsdbtBlock&) { v.m_modType = 37; }, false, &ModParsTree::m_dvbs2,
     "DVB-S2/S2X Parameters\n  No DVB-S2/S2X information\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ModParsTreeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModParsTree, ResetMakesEverySubtreePlainWithItsUserValue)
{
    ModParsTree tree;
    // The tree is made dirty first, with a type, streams and an updated DVB-T subtree, so that
    // Reset has something to undo.
    tree.m_values.m_modType = 9;
    tree.m_values.m_s2Streams.resize(3);
    tree.UpdateDvbT();
    tree.Reset();
    EXPECT_EQ(tree.m_values.m_modType, -1);
    EXPECT_TRUE(tree.m_values.m_s2Streams.empty());
    EXPECT_EQ(tree.m_values.m_symbolRate, -1.0f);
    // Each row gives a subtree's user value and its text after Reset. The S2 heading has no S2X in
    // this state, whereas UpdateAll writes DVB-S2/S2X even when nothing is known.
    const std::pair<GenTree ModParsTree::*, std::pair<std::int64_t, const char*>> subtrees[] = {
        {&ModParsTree::m_isdbt, {4, "ISDB-T Parameters\n  No ISDB-T information\n"}},
        {&ModParsTree::m_qam, {13, "QAM Parameters\n  No QAM information\n"}},
        {&ModParsTree::m_dvbt, {14, "DVB-T Parameters\n  No DVB-T information\n"}},
        {&ModParsTree::m_dvbt2, {15, "DVB-T2 Parameters\n  No DVB-T2 information\n"}},
        {&ModParsTree::m_dvbs, {16, "DVB-S Parameters\n  No DVB-S information\n"}},
        {&ModParsTree::m_dvbs2, {17, "DVB-S2 Parameters\n  No DVB-S2 information\n"}},
        {&ModParsTree::m_atsc, {18, "ATSC Parameters\n  No ATSC information\n"}},
    };
    for (const auto& [member, expected] : subtrees) {
        // Stops the test here on a null root, since the next line dereferences it.
        ASSERT_NE((tree.*member).GetRoot(), nullptr);
        EXPECT_EQ((tree.*member).GetRoot()->Item().m_userValue, expected.first);
        EXPECT_EQ(Dump(tree.*member), expected.second);
    }
}

// Every heading line, plain or populated, carries item id 47; the lines below keep theirs.
TEST(ModParsTree, EveryHeadingLineCarriesItemId47)
{
    // One type for each subtree that follows the modulation type, the T2-MI variant, and -1, which
    // populates none.
    const std::int32_t types[] = {-1, 0, 6, 9, 10, 11, 37, 51};
    for (const std::int32_t type : types) {
        // A new tree for each type, so no heading is left over from the type before.
        ModParsTree tree;
        tree.Reset();
        tree.m_values.m_modType = type;
        // Without a stream, type 37 would give the placeholder and the populated S2 heading would
        // go unchecked.
        tree.m_values.m_s2Streams.resize(1);
        IsdbtBlock isdbt;
        isdbt.carriesIsdbt = true;
        tree.UpdateAll(isdbt, false);
        for (GenTree ModParsTree::*member : {&ModParsTree::m_isdbt, &ModParsTree::m_qam, &ModParsTree::m_dvbt,
                                             &ModParsTree::m_dvbt2, &ModParsTree::m_dvbs, &ModParsTree::m_dvbs2,
                                             &ModParsTree::m_atsc}) {
            const GenTreeNode* root = (tree.*member).GetRoot();
            ASSERT_NE(root, nullptr) << type;
            EXPECT_EQ(root->Item().m_image, 47) << type;
            // A heading with no line below it ends the test before FirstChild is used.
            ASSERT_GT(root->ChildCount(), 0u) << type;
            EXPECT_NE(root->FirstChild()->Item().m_image, 47) << type;
        }
    }
}

TEST(ModParsTree, APopulatedDvbT2SubtreeCarriesTheDvbTUserValue)
{
    ModParsTree tree;
    tree.m_values.m_modType = 11;
    // The heading's user value changes with the type: 11 gives kDvbtKey, and the second update of
    // the same tree must put kDvbt2Key back for type 9.
    tree.UpdateDvbT2(false);
    EXPECT_EQ(tree.m_dvbt2.GetRoot()->Item().m_userValue, ModParsTree::kDvbtKey);
    tree.m_values.m_modType = 9;
    tree.UpdateDvbT2(false);
    EXPECT_EQ(tree.m_dvbt2.GetRoot()->Item().m_userValue, ModParsTree::kDvbt2Key);
}

TEST(ModParsTree, TheShownSubtreeFollowsTheModulationType)
{
    ModParsTree tree;
    tree.Reset();
    // A null member stands for no subtree: the type is unset (-1) or belongs to none of them (3
    // and 69).
    const std::pair<std::int32_t, GenTree ModParsTree::*> rows[] = {
        {0, &ModParsTree::m_dvbs},  {4, &ModParsTree::m_qam},    {8, &ModParsTree::m_qam},
        {9, &ModParsTree::m_dvbt},  {10, &ModParsTree::m_atsc},  {11, &ModParsTree::m_dvbt2},
        {51, &ModParsTree::m_dvbt2}, {37, &ModParsTree::m_dvbs2}, {-1, nullptr},
        {3, nullptr},               {69, nullptr},
    };
    for (const auto& [type, member] : rows) {
        tree.m_values.m_modType = type;
        // The null test comes first because applying a null member pointer to the tree is
        // undefined. No update is needed between rows; the answer follows m_modType directly.
        EXPECT_EQ(tree.DisplayedSubtree(false), member ? &(tree.*member) : nullptr) << type;
        // With true the answer is the ISDB-T subtree for each type, even for those that have none
        // of their own.
        EXPECT_EQ(tree.DisplayedSubtree(true), &tree.m_isdbt) << type;
    }
}

TEST(ModParsTree, ClearChangedClearsEveryNode)
{
    ModParsTree tree;
    tree.Reset();
    tree.m_values.m_modType = 11;
    tree.m_values.m_t2L1 = FullL1();
    tree.UpdateAll({}, false);
    tree.ClearChanged();
    // Held in a std::function because the lambda calls itself by name, which a lambda stored in
    // auto cannot do. It returns at the first changed node it meets.
    std::function<bool(const GenTreeNode&)> anyChanged = [&](const GenTreeNode& n) {
        if (n.IsChanged())
            return true;
        for (const GenTreeNode* c : n.Children())
            if (anyChanged(*c))
                return true;
        return false;
    };
    for (const GenTree* t : {&tree.m_isdbt, &tree.m_qam, &tree.m_dvbt, &tree.m_dvbt2, &tree.m_dvbs, &tree.m_dvbs2,
                             &tree.m_atsc})
        EXPECT_FALSE(anyChanged(*t->GetRoot()));
}

TEST(ReceiverValues, CopiesAreDeepAndSelfAssignmentKeepsEverything)
{
    ReceiverValues a;
    a.m_modType = 37;
    a.m_symbolRate = 1.5e6f;
    a.m_s2Streams = {S2StreamInfo{1, 32, 2, 0, 0}};
    a.m_t2L1 = FullL1();
    ReceiverValues b;
    b = a;
    // The source is altered after the copy: had b shared the streams or PLPs, it would now show
    // ISI 9 and no PLPs.
    a.m_s2Streams[0].isi = 9;
    a.m_t2L1.m_Plps.clear();
    EXPECT_EQ(b.m_s2Streams[0].isi, 1);
    EXPECT_EQ(b.m_t2L1.m_Plps.size(), 2u);
    // Going through a reference makes this a real self-assignment that compilers do not warn
    // about. An operator that cleared its target before copying would lose the PLPs.
    const ReceiverValues& same = b;
    b = same;
    EXPECT_EQ(b.m_modType, 37);
    EXPECT_EQ(b.m_t2L1.m_Plps.size(), 2u);
    b.Reset();
    EXPECT_EQ(b.m_modType, -1);
    EXPECT_EQ(b.m_selectedStreamId, -1);
    EXPECT_FALSE(b.m_t2L1.m_P1Valid);
    EXPECT_TRUE(b.m_s2Streams.empty());
}

}  // namespace

}  // namespace ModParsTreeTestLocal
