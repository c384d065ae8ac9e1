#pragma once
// The receiver's modulation parameters as information trees: one subtree per broadcast standard
// (ISDB-T, QAM, DVB-T, DVB-T2, DVB-S, DVB-S2/S2X, ATSC), each headed "<standard> Parameters".
// The subtree of the current signal's standard is populated from the last receiver values; the
// others show their plain form ("No DVB-T information"). The document owns one, rebuilds it on
// its refreshes (GUI thread, document mutex held) and the views show the subtree DisplayedSubtree
// picks.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/tsanalysis/IsdbTmccInfo.h"

#include <cstdint>
#include <string>

class TsInfoDatabase;

// What the ISDB-T subtree is built from: whether the stream carries ISDB-T transmission
// information, whether an IIP arrived, and its TMCC parameters.
struct IsdbtBlock {
    bool carriesIsdbt = false;
    bool iipReceived = false;
    IsdbTmccInfo tmcc;
};

// The block as the analysis results give it: an ISDB stream (standard 3) or one whose IIP was
// read carries ISDB-T information.
IsdbtBlock IsdbtBlockOf(const TsInfoDatabase& tsInfo, std::int32_t mediaStandard);

class ModParsTree {
public:
    // User values of the subtrees' heading lines.
    static constexpr std::int64_t kIsdbtKey = 4;
    static constexpr std::int64_t kQamKey = 13;
    static constexpr std::int64_t kDvbtKey = 14;
    static constexpr std::int64_t kDvbt2Key = 15;
    static constexpr std::int64_t kDvbsKey = 16;
    static constexpr std::int64_t kDvbs2Key = 17;
    static constexpr std::int64_t kAtscKey = 18;

    // Every subtree plain, the values unknown.
    void Reset();
    // Rebuild one subtree each from the values (and the ISDB-T block); hex: identifiers as 0x%04X.
    void UpdateIsdbt(const IsdbtBlock& block, bool hex);
    void UpdateQam();
    void UpdateDvbT();
    void UpdateDvbT2(bool hex);
    void UpdateDvbS();
    void UpdateDvbS2();
    void UpdateAtsc();
    // All seven in their order.
    void UpdateAll(const IsdbtBlock& block, bool hex);
    // Clears the changed flags of every subtree once the views have taken them.
    void ClearChanged();

    // The subtree a view shows: ISDB-T when the stream carries ISDB-T information, else the one
    // of the modulation type; none for any other type.
    const GenTree* DisplayedSubtree(bool carriesIsdbt) const;

    // The subtree's root replaced by "<name> Parameters" with the single note "No <name> information".
    static void SetPlainSubtree(GenTree& tree, std::int64_t userValue, std::u16string_view name);

    ReceiverValues m_values;
    GenTree m_isdbt, m_qam, m_dvbt, m_dvbt2, m_dvbs, m_dvbs2, m_atsc;
};
