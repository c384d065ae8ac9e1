/*
 * Turns the received modulation parameters into seven label trees, one for each family of
 * standards, of which DisplayedSubtree picks the one to show. The update methods rebuild their
 * tree from m_values, or from the ISDB-T block, and fall back to a plain "No ... information" tree
 * when the modulation type is not theirs. The values therefore have to be in place before
 * UpdateAll runs. Numeric codes become text through small tables searched by NameOf.
 */
#include "Quillonview/rfstatus/ModParsTree.h"

#include "Quillonview/foundation/ModulationNames.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include <utility>

namespace {

using Zqapi::kZqNotSet;

// One row of a lookup table. Rows are found by code and not by index, so a table may have gaps or
// any order.
struct CodeName {
    std::int32_t code;
    const char16_t* name;
};

// Returns the text of the first row with that code, or the fallback when there is none, so an
// unexpected code still gives a readable line.
template <std::size_t N>
std::u16string NameOf(const CodeName (&table)[N], std::int32_t code, const char16_t* other = u"Unknown")
{
    for (const CodeName& entry : table)
        if (entry.code == code)
            return entry.name;
    return other;
}

constexpr CodeName kNoYes[] = {{0, u"No"}, {1, u"Yes"}};
// Shared by the DVB-S and DVB-S2 trees, where the codes are 0 and 16, not 0 and 1.
constexpr CodeName kInversion[] = {{0, u"Not inverted"}, {16, u"Inverted"}};
constexpr CodeName kT2Modulation[] = {{0, u"BPSK"}, {1, u"QPSK"}, {2, u"16-QAM"}, {3, u"64-QAM"}, {4, u"256-QAM"}};

// Every subtree's heading line shows the parameters icon (item id 47).
constexpr std::int32_t kHeadingImage = 47;

// The update methods start their tree here and hang their lines on the node it returns.
GenTreeNode* NewRoot(GenTree& tree, std::int64_t userValue, std::u16string_view heading)
{
    GenTreeItem item = MakeHeadingItem(userValue, heading, {}, {});
    item.m_image = kHeadingImage;
    return tree.SetRoot(item);
}

// Returns the new node, so a caller can nest further lines below it, as the layers, PLPs and ISIs
// do.
GenTreeNode* Label(GenTreeNode* parent, std::u16string_view label, std::u16string_view value)
{
    return parent->AddChild(MakeLabelValueExtraItem(label, value, {}));
}

// With hex set, 500 reads 0x01F4, padded to four digits; otherwise it reads 500.
std::u16string IdText(std::int32_t value, bool hex)
{
    return hex ? FormatWide(u"0x%04X", value) : FormatWide(u"%d", value);
}

std::u16string Number(std::int32_t value)
{
    return FormatWide(u"%d", value);
}

// The symbol rate in MBd: divided in single precision, printed in double.
std::u16string MegaBaud(float symbolRate)
{
    // A rate of 27500000 reads 27.500 MBd.
    const float mbd = symbolRate / 1000000.0f;
    return FormatWide(u"%.3f MBd", static_cast<double>(mbd));
}

// The four lines of one DVB-S2 stream.
void AddS2StreamLines(GenTreeNode* parent, const S2StreamInfo& s)
{
    // The parent is the root when there is a single stream and the ISI node when there are
    // several.
    static constexpr CodeName kPilots[] = {{0, u"Disabled"}, {1, u"Enabled"}};
    static constexpr CodeName kFrames[] = {{0, u"Normal (64.800 bits)"}, {8, u"Short (16.200 bits)"}};
    Label(parent, u"Constellation:", GetS2xConstellationName(s.modType));
    Label(parent, u"Code rate:", GetCodeRateName(s.codeRate));
    Label(parent, u"Pilots:", NameOf(kPilots, s.pilots));
    Label(parent, u"FEC frame:", NameOf(kFrames, s.fecFrame));
}

}  // namespace

// Keeps two facts apart: whether the signal is ISDB-T, and whether its parameters have arrived.
// With media standard 3 and no valid TMCC the first is true and the second false, and UpdateIsdbt
// then shows its heading with a note that there is no information.
IsdbtBlock IsdbtBlockOf(const TsInfoDatabase& tsInfo, std::int32_t mediaStandard)
{
    IsdbtBlock block;
    block.iipReceived = tsInfo.tmccValid;
    block.carriesIsdbt = mediaStandard == 3 || tsInfo.tmccValid;
    // Copied even when it is not valid, so readers have to check iipReceived first.
    block.tmcc = tsInfo.tmcc;
    return block;
}

// ---- life cycle ------------------------------------------------------------------------------

void ModParsTree::SetPlainSubtree(GenTree& tree, std::int64_t userValue, std::u16string_view name)
{
    // For the name QAM the heading reads "QAM Parameters" and the single line below it "No QAM
    // information".
    GenTreeNode* root = NewRoot(tree, userValue, std::u16string(name) + u" Parameters");
    root->AddChild(MakeValueOnlyItem(u"No " + std::u16string(name) + u" information"));
}

// Gives all seven trees a root with a placeholder line and then resets the values they are built
// from, so an update right after it works on reset values.
void ModParsTree::Reset()
{
    SetPlainSubtree(m_isdbt, kIsdbtKey, u"ISDB-T");
    SetPlainSubtree(m_qam, kQamKey, u"QAM");
    SetPlainSubtree(m_dvbt, kDvbtKey, u"DVB-T");
    SetPlainSubtree(m_dvbt2, kDvbt2Key, u"DVB-T2");
    SetPlainSubtree(m_dvbs, kDvbsKey, u"DVB-S");
    SetPlainSubtree(m_dvbs2, kDvbs2Key, u"DVB-S2");
    SetPlainSubtree(m_atsc, kAtscKey, u"ATSC");
    ResetReceiverValues(m_values);
}

// The modulation types tested by the six methods after UpdateIsdbt do not overlap, so at most one
// of those trees is filled and the others go back to their placeholder. UpdateIsdbt looks only at
// the block. The hex flag goes just to the two trees that show identifiers.
void ModParsTree::UpdateAll(const IsdbtBlock& block, bool hex)
{
    UpdateIsdbt(block, hex);
    UpdateQam();
    UpdateDvbT();
    UpdateDvbT2(hex);
    UpdateDvbS();
    UpdateDvbS2();
    UpdateAtsc();
}

void ModParsTree::ClearChanged()
{
    for (GenTree* tree : {&m_isdbt, &m_qam, &m_dvbt, &m_dvbt2, &m_dvbs, &m_dvbs2, &m_atsc})
        if (GenTreeNode* root = tree->GetRoot())
            root->ClearChanged();
}

// The cases repeat the type checks of the update methods. A type added to only one of the two
// places would show a placeholder, or fill a tree that is not shown. The result points into this
// object, and is null for a type without a tree.
const GenTree* ModParsTree::DisplayedSubtree(bool carriesIsdbt) const
{
    // Comes before the modulation type, so an ISDB-T signal shows its own tree whatever type the
    // receiver reports.
    if (carriesIsdbt)
        return &m_isdbt;
    switch (m_values.m_modType) {
    case 0: return &m_dvbs;
    case 4: case 5: case 6: case 7: case 8: return &m_qam;
    case 9: return &m_dvbt;
    case 10: return &m_atsc;
    case 11: case 51: return &m_dvbt2;
    case 37: return &m_dvbs2;
    default: return nullptr;
    }
}

// ---- ISDB-T, QAM, DVB-T, DVB-S, ATSC ---------------------------------------------------------

void ModParsTree::UpdateIsdbt(const IsdbtBlock& block, bool hex)
{
    // There are three outcomes: a placeholder when the signal is not ISDB-T, a heading with a note
    // when its parameters have not arrived, and the full tree otherwise.
    if (!block.carriesIsdbt) {
        SetPlainSubtree(m_isdbt, kIsdbtKey, u"ISDB-T");
        return;
    }
    GenTreeNode* root = NewRoot(m_isdbt, kIsdbtKey, u"ISDB-T Parameters");
    if (!block.iipReceived) {
        root->AddChild(MakeValueOnlyItem(u"No ISDB-T information"));
        return;
    }
    static constexpr CodeName kModes[] = {{0, u"Reserved"}, {1, u"1"}, {2, u"2"}, {3, u"3"}};
    static constexpr CodeName kGuards[] = {{0, u"1/32"}, {1, u"1/16"}, {2, u"1/8"}, {3, u"1/4"}};
    static constexpr CodeName kModulations[] = {{0, u"DQPSK"},    {1, u"QPSK"},     {2, u"16-QAM"},  {3, u"64-QAM"},
                                                {4, u"Reserved"}, {5, u"Reserved"}, {6, u"Reserved"}, {7, u"Unused"}};
    static constexpr CodeName kRates[] = {{0, u"1/2"}, {1, u"2/3"},      {2, u"3/4"},      {3, u"5/6"},
                                          {4, u"7/8"}, {5, u"Reserved"}, {6, u"Reserved"}, {7, u"Unused"}};
    const IsdbTmccInfo& t = block.tmcc;
    Label(root, u"IIP PID:", IdText(t.iipPid, hex));
    Label(root, u"Transmission mode:", NameOf(kModes, t.currentMode, u"??"));
    Label(root, u"Guard interval:", NameOf(kGuards, t.currentGuardInterval, u"??"));
    // Only the value 1 counts as yes; anything else reads "No".
    Label(root, u"Emergency-Alarm broadcasting:", t.alertFlag == 1 ? u"Yes" : u"No");
    Label(root, u"Partial reception:", t.partialReception == 1 ? u"Yes" : u"No");
    static constexpr const char16_t* kLayers[3] = {u"Layer A:", u"Layer B:", u"Layer C:"};
    for (int i = 0; i < 3; ++i) {
        const IsdbTmccInfo::Layer& layer = t.layers[i];
        // A layer without segments carries nothing, so its modulation, code rate and interleaving
        // are left out.
        if (layer.segments == 0) {
            Label(root, kLayers[i], u"Not Used");
            continue;
        }
        GenTreeNode* line = Label(root, kLayers[i], FormatWide(u"%d Segments", layer.segments));
        Label(line, u"Modulation:", NameOf(kModulations, layer.modulation, u"??"));
        Label(line, u"Code rate:", NameOf(kRates, layer.codingRate, u"??"));
        Label(line, u"Time interleaving:", Number(layer.interleaving));
    }
}

void ModParsTree::UpdateQam()
{
    const std::int32_t type = m_values.m_modType;
    // Types 4 to 8 are the five constellations from 16-QAM to 256-QAM, so the type itself also
    // gives the constellation line below.
    if (type < 4 || type > 8) {
        SetPlainSubtree(m_qam, kQamKey, u"QAM");
        return;
    }
    // The codes do not follow the letters: annex code 2 gives "QAM-A Parameters", 3 gives "QAM-B
    // Parameters" and 1 gives "QAM-C Parameters". Any other code leaves the suffix out, and the
    // J.83 line then reads "Unknown annex".
    static constexpr CodeName kSuffix[] = {{2, u"-A"}, {3, u"-B"}, {1, u"-C"}};
    static constexpr CodeName kPoints[] = {{4, u"16-QAM"}, {5, u"32-QAM"}, {6, u"64-QAM"}, {7, u"128-QAM"}, {8, u"256-QAM"}};
    static constexpr CodeName kAnnexes[] = {
        {1, u"Annex C (Japanese QAM)"}, {2, u"Annex A (DVB-C)"}, {3, u"Annex B (American QAM)"}};
    const std::int32_t annex = m_values.m_qamAnnex;
    GenTreeNode* root = NewRoot(m_qam, kQamKey, u"QAM" + NameOf(kSuffix, annex, u"") + u" Parameters");
    Label(root, u"Constellation:", NameOf(kPoints, type));
    Label(root, u"J.83:", NameOf(kAnnexes, annex, u"Unknown annex"));
    // Annexes A and C of J.83 fix the interleaving, so it is worth a line only for Annex B.
    if (annex == 3)
        Label(root, u"Interleaving:", GetInterleavingName(m_values.m_interleaving));
}

void ModParsTree::UpdateDvbT()
{
    if (m_values.m_modType != 9) {
        SetPlainSubtree(m_dvbt, kDvbtKey, u"DVB-T");
        return;
    }
    static constexpr CodeName kBandwidths[] = {{2, u"6 MHz"}, {3, u"7 MHz"}, {4, u"8 MHz"}};
    // Guard interval and transmission mode codes keep their place in the higher bits. They are
    // compared whole, so 0x400 reads 1/4 while a value shifted down to 4 would read "Unknown".
    static constexpr CodeName kGuards[] = {{0x100, u"1/32"}, {0x200, u"1/16"}, {0x300, u"1/8"}, {0x400, u"1/4"}};
    static constexpr CodeName kModes[] = {{0x10000, u"2K"}, {0x30000, u"8K"}};
    GenTreeNode* root = NewRoot(m_dvbt, kDvbtKey, u"DVB-T Parameters");
    Label(root, u"Bandwidth:", NameOf(kBandwidths, m_values.m_bandwidth));
    Label(root, u"Constellation:", GetConstellationName(m_values.m_constellation));
    Label(root, u"Code rate:", GetCodeRateName(m_values.m_codeRate));
    Label(root, u"Guard interval:", NameOf(kGuards, m_values.m_guardInterval));
    Label(root, u"Interleaving:", GetInterleavingName(m_values.m_interleaving));
    Label(root, u"Transmission mode:", NameOf(kModes, m_values.m_transmissionMode));
}

void ModParsTree::UpdateDvbS()
{
    if (m_values.m_modType != 0) {
        SetPlainSubtree(m_dvbs, kDvbsKey, u"DVB-S");
        return;
    }
    GenTreeNode* root = NewRoot(m_dvbs, kDvbsKey, u"DVB-S Parameters");
    // A fixed text: no constellation field is read for this type.
    Label(root, u"Constellation:", u"QPSK");
    Label(root, u"Code rate:", GetCodeRateName(m_values.m_codeRate));
    Label(root, u"Spectral inversion:", NameOf(kInversion, m_values.m_spectralInversion));
    Label(root, u"Symbol rate:", MegaBaud(m_values.m_symbolRate));
}

void ModParsTree::UpdateAtsc()
{
    if (m_values.m_modType != 10) {
        SetPlainSubtree(m_atsc, kAtscKey, u"ATSC");
        return;
    }
    GenTreeNode* root = NewRoot(m_atsc, kAtscKey, u"ATSC Parameters");
    Label(root, u"Constellation:", GetConstellationName(m_values.m_constellation));
}

// ---- DVB-T2 and DVB-S2/S2X ---------------------------------------------------------------------

void ModParsTree::UpdateDvbT2(bool hex)
{
    const std::int32_t type = m_values.m_modType;
    // Both types share one layout and differ only in the heading, where type 51 adds T2-MI.
    if (type != 11 && type != 51) {
        SetPlainSubtree(m_dvbt2, kDvbt2Key, u"DVB-T2");
        return;
    }
    // A populated subtree carries the DVB-T subtree's user value.
    GenTreeNode* root =
        NewRoot(m_dvbt2, kDvbtKey, type == 51 ? u"T2-MI DVB-T2 Parameters" : u"DVB-T2 Parameters");
    const Zqapi::ZqDvbT2L1Data l1 = m_values.m_t2L1;
    // P1, L1-pre and L1-post each have their own valid flag. One of them is enough to build the
    // tree, and the lines below then depend on the flag of the part they come from.
    if (!l1.m_P1Valid && !l1.m_L1PreValid && !l1.m_L1PostValid) {
        root->AddChild(MakeValueOnlyItem(u"No DVB-T2 information"));
        return;
    }
    static constexpr CodeName kFft[] = {{0, u"1K"}, {1, u"2K"}, {2, u"4K"}, {3, u"8K"}, {4, u"16K"}, {5, u"32K"}};
    static constexpr CodeName kGuards[] = {{0, u"1/128"}, {1, u"1/32"},   {2, u"1/16"}, {3, u"19/256"},
                                           {4, u"1/8"},   {5, u"19/128"}, {6, u"1/4"}};
    // The pilot pattern codes start at 1, so a code of 0 reads "Unknown".
    static constexpr CodeName kPilots[] = {{1, u"PP1"}, {2, u"PP2"}, {3, u"PP3"}, {4, u"PP4"},
                                           {5, u"PP5"}, {6, u"PP6"}, {7, u"PP7"}, {8, u"PP8"}};
    static constexpr CodeName kPapr[] = {{0, u"None"}, {1, u"ACE"}, {2, u"TR"}, {3, u"ACE + TR"}};
    static constexpr CodeName kVersions[] = {{0, u"1.1.1"}, {1, u"1.2.1"}, {2, u"1.3.1"}};
    static constexpr CodeName kPlpTypes[] = {{0, u"Common"}, {1, u"Type 1"}, {2, u"Type 2"}};
    static constexpr CodeName kPayloads[] = {{0, u"GFPS"}, {1, u"GCS"}, {2, u"GSE"}, {3, u"TS"}};
    static constexpr CodeName kRates[] = {{0, u"1/2"}, {1, u"3/5"}, {2, u"2/3"}, {3, u"3/4"},
                                          {4, u"4/5"}, {5, u"5/6"}, {6, u"1/3"}, {7, u"2/5"}};

    GenTreeNode* general = Label(root, u"General", {});
    // Adds a line only when its part is valid and the value is set, so a missing parameter leaves
    // no line at all. A value that is set but not in its table still gets one, reading "Unknown".
    const auto line = [](GenTreeNode* parent, bool valid, std::int32_t value, std::u16string_view label,
                         const auto& text) {
        if (valid && value != kZqNotSet)
            Label(parent, label, text(value));
    };
    // Wraps a table as a function from code to text, so that tables, IdText and Number can all be
    // passed to the line helper. It refers to the table and does not copy it, which works because
    // the tables are static.
    const auto table = [](const auto& names) { return [&names](std::int32_t v) { return NameOf(names, v); }; };
    const auto id = [hex](std::int32_t v) { return IdText(v, hex); };
    // The FFT mode and MISO lines depend on P1, the other general lines on L1-pre. With P1 alone
    // the section therefore has at most these two lines.
    line(general, l1.m_P1Valid, l1.m_FftMode, u"FFT mode:", table(kFft));
    line(general, l1.m_L1PreValid, l1.m_GuardInterval, u"Guard interval:", table(kGuards));
    line(general, l1.m_L1PreValid, l1.m_L1Mod, u"L1 modulation:", table(kT2Modulation));
    line(general, l1.m_L1PreValid, l1.m_PilotPattern, u"Pilot pattern:", table(kPilots));
    line(general, l1.m_L1PreValid, l1.m_Papr, u"PAPR:", table(kPapr));
    line(general, l1.m_P1Valid, l1.m_Miso, u"MISO:", table(kNoYes));
    line(general, l1.m_L1PreValid, l1.m_BwtExt, u"Bandwidth extension:", table(kNoYes));
    line(general, l1.m_L1PreValid, l1.m_T2Version, u"Version:", table(kVersions));
    line(general, l1.m_L1PreValid, l1.m_NetworkId, u"Network ID:", id);
    line(general, l1.m_L1PreValid, l1.m_T2SystemId, u"System ID:", id);
    line(general, l1.m_L1PreValid, l1.m_CellId, u"Cell ID:", id);

    // The heading is added even without a valid L1-pre, and then has no lines below it.
    GenTreeNode* frames = Label(root, u"Frame Structure", {});
    line(frames, l1.m_L1PreValid, l1.m_NumT2Frames, u"#Frames:", Number);
    line(frames, l1.m_L1PreValid, l1.m_NumDataSymbols, u"#Data symbols:", Number);

    // The PLP list belongs to L1-post; without it the tree ends after the frame structure.
    if (!l1.m_L1PostValid)
        return;
    for (const Zqapi::ZqDvbT2L1Plp& plp : l1.m_Plps) {
        // The PLP whose id equals the selected stream is marked, as in "3 (Selected)".
        GenTreeNode* node = Label(root, u"PLP",
                                  plp.m_PlpId == m_values.m_selectedStreamId ? FormatWide(u"%d (Selected)", plp.m_PlpId)
                                                                              : Number(plp.m_PlpId));
        // L1-post was checked above, so validity is passed as true and only values that are not
        // set are dropped.
        line(node, true, plp.m_PlpType, u"PLP type:", table(kPlpTypes));
        line(node, true, plp.m_PlpPayloadType, u"Payload type:", table(kPayloads));
        line(node, true, plp.m_PlpMod, u"Modulation:", table(kT2Modulation));
        line(node, true, plp.m_PlpCod, u"Code rate:", table(kRates));
        line(node, true, plp.m_PlpRotation, u"Rotated:", table(kNoYes));
        // Written in decimal even when hex is on, unlike the network, system and cell identifiers.
        line(node, true, plp.m_PlpGroupId, u"Group ID:", Number);
        line(node, true, plp.m_FrameInterval, u"Frame interval:", Number);
        line(node, true, plp.m_TimeIlType, u"Time Il type:", Number);
        line(node, true, plp.m_TimeIlLength, u"Time Il length:", Number);
        line(node, true, plp.m_InBandAFlag, u"In-band A signaling:", table(kNoYes));
    }
}

void ModParsTree::UpdateDvbS2()
{
    if (m_values.m_modType != 37) {
        SetPlainSubtree(m_dvbs2, kDvbs2Key, u"DVB-S2/S2X");
        return;
    }
    GenTreeNode* root = NewRoot(m_dvbs2, kDvbs2Key, u"DVB-S2/S2X Parameters");
    const std::vector<S2StreamInfo> streams = m_values.m_s2Streams;
    if (streams.empty()) {
        root->AddChild(MakeValueOnlyItem(u"No DVB-S2/S2X information"));
        return;
    }
    // A single stream puts its four lines directly under the root, without an ISI node or a
    // selection mark. With two or more, each stream gets its own ISI node, and the selected one is
    // marked.
    if (streams.size() == 1) {
        AddS2StreamLines(root, streams.front());
    } else {
        for (const S2StreamInfo& s : streams)
            AddS2StreamLines(Label(root, u"ISI",
                                   s.isi == m_values.m_selectedStreamId ? FormatWide(u"%d (Selected)", s.isi)
                                                                         : Number(s.isi)),
                             s);
    }
    // Inversion and symbol rate belong to the whole carrier, so they appear once under the root
    // after the streams.
    Label(root, u"Spectral inversion:", NameOf(kInversion, m_values.m_spectralInversion));
    Label(root, u"Symbol rate:", MegaBaud(m_values.m_symbolRate));
}
