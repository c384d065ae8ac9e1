#pragma once
// The document's information trees and their builders: the "PID Info" tree (one line per PID in
// use, with its measurements and elementary-stream details beneath), the "Services" tree (one line
// per program with its components and identifiers), and the placeholders that the views show
// before the first results. The trees are rebuilt from the document's copies of the analysis
// results whenever a refresh says those changed; the views copy them and their tree controls keep
// the screen stable through the lines' keys.
//
// Everything here runs on the GUI thread with the document mutex held by the caller: the builders
// read the result copies that the worker threads' snapshots write.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/infotrees/PidDetailLines.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class PidDatabase;
class RawTableDatabase;
class Service;
struct ServiceComponent;
class TsInfoDatabase;

namespace TableDecoder {
class Mp2TableDecoder;
}

// What the trees show depends on these document settings.
struct DocumentTreeSettings {
    bool hexPids = false;             // PIDs as 0x%04X
    bool hexProgramNumbers = false;   // program numbers as 0x%04X
    bool isdbLayerMode = false;       // ISDB-T layers in front of PIDs, "TMCC Layer" lines
    std::int32_t mediaStandard = 0;   // 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB
    std::int32_t t2miPlp = -1;        // the T2-MI PLP being analysed, -1 none
    std::u16string inputTitle;        // put in front of the PID tree's heading when not empty
    std::set<std::int32_t> t2miPids;  // PIDs on which T2-MI was found
    TsRefTime streamTime;             // the document's stream time (for MPEG-H packet details)
};

class DocumentTrees {
public:
    // Bits of a refresh (and of the views' updates) that concern these trees.
    enum Hint : std::uint32_t {
        HintServices = 0x000001,
        HintPids = 0x000002,
        HintTables = 0x000100,
        HintOttManifest = 0x000400,
    };

    // User values of the root lines (their identity across rebuilds).
    static constexpr std::int64_t kPidRootKey = 1;
    static constexpr std::int64_t kServicesPlaceholderKey = 1;
    static constexpr std::int64_t kServicesRootKey = 2;
    static constexpr std::int64_t kTablesRootKey = 3;
    static constexpr std::int64_t kOttRootKey = 5;
    static constexpr std::int64_t kSmpte2110RootKey = 20;

    // Appends the teletext "Pages" line of an unscrambled teletext PID below its line.
    using TeletextPagesFn = std::function<void(GenTreeNode& line, const Pid& pid)>;

    // The trees read the document's copies, which outlive this object.
    DocumentTrees(PidDatabase& pids, TsInfoDatabase& services, RawTableDatabase& tables);
    DocumentTrees(const DocumentTrees&) = delete;
    DocumentTrees& operator=(const DocumentTrees&) = delete;
    ~DocumentTrees();

    DocumentTreeSettings& Settings() { return m_settings; }
    const DocumentTreeSettings& Settings() const { return m_settings; }
    // The decoder whose templates name CA systems and tables; none: numbers and built-in names.
    void SetTableDecoder(TableDecoder::Mp2TableDecoder* decoder) { m_decoder = decoder; }
    // The elementary-stream presenters; none: no elementary-stream details.
    void SetEsDetailPresenter(IPidEsDetailPresenter* presenter) { m_esDetail = presenter; }
    void SetTeletextPages(TeletextPagesFn fn) { m_teletextPages = std::move(fn); }
    // The receiver's modulation subtree that the transport-stream information view shows below its
    // root: the ISDB-T subtree or that of the receiver's standard; none without a receiver.
    using ModulationSubtreeFn = std::function<const GenTree*()>;
    void SetModulationSubtree(ModulationSubtreeFn fn) { m_modulationSubtree = std::move(fn); }
    const GenTree* ModulationSubtree() const
    {
        const GenTree* tree = m_modulationSubtree ? m_modulationSubtree() : nullptr;
        return tree != nullptr && !tree->IsEmpty() ? tree : nullptr;
    }

    // ---- the document's operations --------------------------------------------------------------

    // A new analysis: every tree shows its placeholder.
    void ResetTrees();
    // Rebuilds the trees the hint names (PIDs, services) and returns the hint.
    std::uint32_t RebuildTrees(std::uint32_t hint);
    // After the views have copied the trees: clears the change flags of the results and trees the
    // hint names, so that the next refresh carries only what changed since.
    void ClearShown(std::uint32_t hint);
    // RebuildTrees, the views' update with the hint, ClearShown.
    void Refresh(std::uint32_t hint, const std::function<void(std::uint32_t)>& updateAllViews);

    // ---- builders -----------------------------------------------------------------------------------

    void BuildPidInfoTree();
    void BuildServicesTree();
    // The line of one PID (icon, PID text, type, rate); the type text is handed back.
    GenTreeNode* AppendPidLine(GenTreeNode& parent, const Pid& pid, std::u16string& typeText);
    // One PID's whole subtree.
    void AddPidNode(GenTreeNode& root, Pid& pid);
    GenTreeNode* AppendServiceLine(GenTreeNode& root, const Service& service);
    void AddServiceNode(GenTreeNode& root, const Service& service);
    GenTreeNode* AppendComponentLine(GenTreeNode& serviceLine, const ServiceComponent& component);
    void AddComponentNode(GenTreeNode& serviceLine, const ServiceComponent& component);

    // The names of the tables seen on the PID, each once, joined by ", ".
    std::u16string GetPidTableNames(const Pid& pid) const;
    // A PID or program number as the settings show it ("256" or "0x0100").
    std::u16string PidText(std::int32_t pid) const;
    std::u16string ProgramNumberText(std::int32_t number) const;

    // ---- the trees ----------------------------------------------------------------------------------

    GenTree& PidTree() { return m_pidTree; }
    GenTree& ServicesTree() { return m_servicesTree; }
    GenTree& TablesPlaceholder() { return m_tablesPlaceholder; }
    GenTree& OttManifestTree() { return m_ottTree; }
    GenTree& Smpte2110StreamsTree() { return m_smpte2110Tree; }

private:
    std::u16string PidHeading() const;
    // "CA System ID:" below line, and the CA system's name after the line's type.
    void AddCaSystemLine(GenTreeNode& line, const Pid& pid);
    // The CA system's name from the templates; empty when unknown.
    std::u16string CaSystemName(std::int32_t id) const;

    PidDatabase& m_pids;
    TsInfoDatabase& m_services;
    RawTableDatabase& m_tables;
    DocumentTreeSettings m_settings;
    TableDecoder::Mp2TableDecoder* m_decoder = nullptr;
    IPidEsDetailPresenter* m_esDetail = nullptr;
    TeletextPagesFn m_teletextPages;
    ModulationSubtreeFn m_modulationSubtree;

    GenTree m_pidTree;
    GenTree m_servicesTree;
    GenTree m_tablesPlaceholder;
    GenTree m_ottTree;
    GenTree m_smpte2110Tree;
};

// A frequency for the narrow lines of stream nodes: "2.0MHz", "1.50MHz", "48.0kHz", "1.50kHz",
// "999Hz"; "? MHz" for a negative value.
std::u16string FormatFrequencyShort(std::int32_t hertz);

// Clears the change flag of the tree's root and of every node below it.
void ClearTreeChanged(GenTree& tree);
