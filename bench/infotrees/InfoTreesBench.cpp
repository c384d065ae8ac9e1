// Cost of the information trees: rebuilding the document's PID and services trees for a stream of
// 8 services and 40 PIDs (a refresh must stay well under 20 ms), and synchronising a 10,000-line
// tree in which one leaf changed with the lines on screen (well under 5 ms).
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 8 services of 5 components each (video with PCR, two audio, subtitles, teletext), all present.
void FillStream(PidDatabase& pids, TsInfoDatabase& services)
{
    for (int s = 0; s < 8; ++s) {
        Service& service = *services.FindOrInsertService(100 + s);
        service.name = u"Service " + std::u16string(1, static_cast<char16_t>(u'A' + s));
        service.provider = u"Provider";
        service.serviceType = 1;
        service.pmtPid = 0x100 + s * 0x10;
        service.pcrPid = service.pmtPid + 1;
        const std::uint32_t types[] = {0x1B, 0x03, 0x03, 0x06, 0x06};
        const std::uint32_t kinds[] = {0, 0, 0, 256, 2};
        for (int c = 0; c < 5; ++c) {
            ServiceComponent component;
            component.pid = service.pmtPid + 1 + c;
            component.streamType = types[c];
            component.privateDataKind = kinds[c];
            service.components.push_back(component);
            Pid& pid = pids[static_cast<std::size_t>(component.pid)];
            pid.kind = Pid::kKindElementaryStream;
            pid.streamType = types[c];
            pid.privateDataKind = kinds[c];
            pid.present = true;
            pid.bitRate = c == 0 ? 4'000'000 : 128'000;
            pid.share = c == 0 ? 10.0 : 0.3;
            pid.streamId = c == 0 ? 0xE0 : 0xC0;
            pid.hasPcr = c == 0;
            pid.pcrInterval = 40'000'000;
        }
    }
}

void BM_RefreshDocumentTrees(benchmark::State& state)
{
    PidDatabase pids;
    TsInfoDatabase services;
    RawTableDatabase tables;
    FillStream(pids, services);
    DocumentTrees trees(pids, services, tables);
    for (auto _ : state) {
        trees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);
        benchmark::DoNotOptimize(trees.PidTree().GetRoot());
    }
}
BENCHMARK(BM_RefreshDocumentTrees)->Unit(benchmark::kMillisecond);

// A widget that keeps nothing: only the mirror's own work is measured.
class NullHost : public IGenTreeItemHost {
public:
    GenTreeItemHandle InsertItem(GenTreeItemHandle, Position, GenTreeItemHandle, std::u16string_view,
                                 ShadowNode*) override
    {
        return reinterpret_cast<GenTreeItemHandle>(++m_next);
    }
    void DeleteItem(GenTreeItemHandle) override {}
    void SetItemText(GenTreeItemHandle, std::u16string_view) override { ++writes; }
    void SetItemBold(GenTreeItemHandle, bool) override {}
    void SetItemImage(GenTreeItemHandle, int) override {}
    void SetItemExpanded(GenTreeItemHandle, bool) override {}
    int writes = 0;

private:
    std::uintptr_t m_next = 0;
};

// root > 100 groups (expanded) > 99 leaves: 10,000 lines; the leaf `changed` differs.
GenTree BigTree(int changed)
{
    GenTree tree;
    GenTreeItem root;
    root.m_column[0].m_text = u"root";
    root.m_flags = GenTreeItem::FlagShowExpanded;
    GenTreeNode* top = tree.SetRoot(root);
    for (int g = 0; g < 100; ++g) {
        GenTreeItem group;
        group.m_column[0].m_text = u"group";
        group.m_keyMask = GenTreeItem::KeyUserValue;
        group.m_userValue = g;
        group.m_flags = GenTreeItem::FlagShowExpanded;
        GenTreeNode* node = top->AddChild(group);
        for (int l = 0; l < 99; ++l) {
            GenTreeItem leaf;
            const std::string label = "leaf " + std::to_string(l);
            leaf.m_column[0].m_text.assign(label.begin(), label.end());
            leaf.m_column[1].m_text = g * 100 + l == changed ? u"  changed" : u"  value";
            node->AddChild(leaf);
        }
    }
    return tree;
}

// A rebuilt tree (every line marked changed, all compared) with one changed leaf.
void BM_SyncTenThousandLinesOneChange(benchmark::State& state)
{
    NullHost host;
    GenTreeMirror mirror(host);
    GenTree first = BigTree(-1);
    mirror.SetTree(first, false);
    host.writes = 0;
    GenTree a = BigTree(4217);
    GenTree b = BigTree(-1);
    bool flip = false;
    for (auto _ : state) {
        mirror.SetTree(flip ? b : a, false);
        flip = !flip;
    }
    state.counters["writes/sync"] = benchmark::Counter(host.writes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SyncTenThousandLinesOneChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
