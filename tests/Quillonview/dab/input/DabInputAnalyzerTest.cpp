#include "DabInputTestSupport.h"

#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "tools/dabgen/DabFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace DabInputAnalyzerTest {

using DabInputTest::Posted;
using DabInputTest::Recorder;

const Dab::FicDefinition& Definition()
{
    Dab::FicDefinition::Instance().Load();
    return Dab::FicDefinition::Instance();
}

// B (0x5002, sub-channel 3) is signalled before A (0x5001, sub-channel 1); the model keeps its
// services in SId order.
DabGen::EnsembleSpec TwoServices(const std::string& labelA = "A")
{
    DabGen::EnsembleSpec e;
    e.eid = 0x5FFE;
    e.ecc = 0xE1;
    e.label = "Qv Pair";
    e.subChannels = {{3, 0, 72, true, 0, 2, 0, 96}, {1, 72, 48, true, 0, 2, 0, 64}};
    e.services = {{0x5002, "B", 3, 63}, {0x5001, labelA, 1, 63}};
    return e;
}

struct Fixture {
    Recorder control;
    std::int64_t now = 0;
    Dab::DabInputAnalyzer analyzer{&control, Definition(), [this] { return now; }};

    void Frames(const DabGen::EnsembleSpec& spec, int count)
    {
        for (int f = 0; f < count; ++f) {
            for (const auto& fib : DabGen::EnsembleFibs(spec, f))
                analyzer.OnFibs(fib.data(), 30);
            now += 240'000;
        }
    }
    void Snapshot() { analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest)); }
    // What was posted apart from the snapshots' trees; those are kept as text, and each must be
    // the last post of its snapshot.
    std::vector<Posted> Take()
    {
        std::vector<Posted> all = control.Take();
        std::vector<Posted> rest;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id != Dab::kDabTreesMessage) {
                rest.push_back(all[i]);
                continue;
            }
            EXPECT_EQ(i + 1, all.size()) << "the trees come last";
            auto* trees = reinterpret_cast<Dab::DabTreesMsg*>(static_cast<uintptr_t>(all[i].lParam));
            ++treePosts;
            ficText = trees->fic ? Dab::TreeText(*trees->fic) : "";
            ensembleText = trees->ensemble ? Dab::TreeText(*trees->ensemble) : "";
            DabInputTest::Free(all[i]);
        }
        return rest;
    }
    int treePosts = 0;
    std::string ficText, ensembleText;
};

const Dab::DabServiceListMsg& List(const Posted& p)
{
    return *reinterpret_cast<const Dab::DabServiceListMsg*>(static_cast<uintptr_t>(p.lParam));
}

struct Freed {
    std::vector<Posted> posted;
    ~Freed()
    {
        for (const Posted& p : posted)
            DabInputTest::Free(p);
    }
};

TEST(DabInputAnalyzer, ListSelectAndOpen)
{
    Fixture f;
    f.Frames(TwoServices(), 40);
    f.Snapshot();
    Freed first{f.Take()};
    ASSERT_EQ(first.posted.size(), 3u);
    // The list, sorted by name.
    ASSERT_EQ(first.posted[0].id, Dab::kDabServiceListMessage);
    const auto& list = List(first.posted[0]);
    EXPECT_TRUE(list.entriesPresent);
    EXPECT_FALSE(list.selectionPresent);
    const std::vector<Dab::DabServiceEntry> expected = {{"A", 0x5001, 1}, {"B", 0x5002, 3}};
    EXPECT_EQ(list.entries, expected);
    // The first service of the model's own order is selected and its sub-channel opened.
    ASSERT_EQ(first.posted[1].id, Dab::kDabServiceListMessage);
    EXPECT_TRUE(List(first.posted[1]).selectionPresent);
    EXPECT_FALSE(List(first.posted[1]).entriesPresent);
    EXPECT_EQ(List(first.posted[1]).selected, (Dab::DabServiceEntry{"A", 0x5001, 1}));
    EXPECT_TRUE(List(first.posted[1]).audioOn);
    EXPECT_EQ(first.posted[2].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(first.posted[2].wParam, 1u);
    EXPECT_EQ(first.posted[2].lParam, 1u);
    EXPECT_EQ(f.analyzer.SelectionState(), 2);
    EXPECT_EQ(f.analyzer.DecodedSlot(), 1);
    EXPECT_TRUE(f.analyzer.Slot(1).audioOutput);
    EXPECT_EQ(f.analyzer.Slot(1).SuperFrameSize(), 880u);
    EXPECT_EQ(f.analyzer.Slot(1).Organisation().startAddress, 72);

    // Each snapshot hands over both trees of the model it built.
    EXPECT_EQ(f.treePosts, 1);
    EXPECT_EQ(f.ensembleText.rfind("DAB+ Ensemble  Qv Pair", 0), 0u) << f.ensembleText;
    EXPECT_LT(f.ensembleText.find("\n    A  "), f.ensembleText.find("\n    B  ")) << f.ensembleText;
    EXPECT_EQ(f.ficText.rfind("Fast Information Channel  Qv Pair", 0), 0u) << f.ficText;
    EXPECT_NE(f.ficText.find("FIG 0/2  "), std::string::npos);

    // Nothing changed: nothing posted but the trees.
    f.Frames(TwoServices(), 5);
    f.Snapshot();
    Freed second{f.Take()};
    EXPECT_TRUE(second.posted.empty());
    EXPECT_EQ(f.treePosts, 2);

    // The same service again: nothing. Another: the old sub-channel closes, then the new opens.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"A", 0x5001, 1}));
    EXPECT_TRUE(f.Take().empty());
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"B", 0x5002, 3}));
    Freed switched{f.Take()};
    ASSERT_EQ(switched.posted.size(), 2u);
    EXPECT_EQ(switched.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(switched.posted[0].wParam, 0u);
    EXPECT_EQ(switched.posted[0].lParam, 1u);
    EXPECT_EQ(switched.posted[1].wParam, 1u);
    EXPECT_EQ(switched.posted[1].lParam, 3u);
    EXPECT_FALSE(f.analyzer.Slot(1).audioOutput);
    EXPECT_TRUE(f.analyzer.Slot(3).audioOutput);
    EXPECT_EQ(f.analyzer.Slot(3).SuperFrameSize(), 1320u);

    // Audio off stops the decoded slot's output at once; on again restores it.
    f.analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(false)));
    EXPECT_FALSE(f.analyzer.Slot(3).audioOutput);
    EXPECT_FALSE(f.analyzer.AudioOn());
    f.analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(true)));
    EXPECT_TRUE(f.analyzer.Slot(3).audioOutput);

    // Another ensemble: the decoded sub-channel closes and nothing is selected until a snapshot.
    DabGen::EnsembleSpec other = TwoServices();
    other.eid = 0x5FFD;
    f.Frames(other, 1);
    Freed reset{f.Take()};
    ASSERT_EQ(reset.posted.size(), 1u);
    EXPECT_EQ(reset.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(reset.posted[0].wParam, 0u);
    EXPECT_EQ(reset.posted[0].lParam, 3u);
    EXPECT_EQ(f.analyzer.SelectionState(), 0);
    EXPECT_FALSE(f.analyzer.DecodedSlot());
    EXPECT_FALSE(f.analyzer.AudioOn());
    EXPECT_FALSE(f.analyzer.Slot(3).audioOutput);
}

TEST(DabInputAnalyzer, ASelectionWaitsForItsSubChannelUntilAnotherReplacesIt)
{
    // Only the service's FIGs so far: it is selected by message but cannot decode (no FIG 0/1).
    Fixture f;
    DabGen::EnsembleSpec spec = TwoServices();
    f.Frames(spec, 40);
    f.Snapshot();
    Freed ignored{f.Take()};
    // From state 2, select a service whose sub-channel the model does not know: pending.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"X", 0x5009, 9}));
    Freed closed{f.Take()};
    ASSERT_EQ(closed.posted.size(), 1u);
    EXPECT_EQ(closed.posted[0].wParam, 0u);
    EXPECT_EQ(f.analyzer.SelectionState(), 1);
    // The same choice again changes nothing.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"X", 0x5009, 9}));
    EXPECT_TRUE(f.Take().empty());
    EXPECT_EQ(f.analyzer.SelectionState(), 1);
    // Another choice replaces the pending one: B decodes at once, and nothing is closed twice.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"B", 0x5002, 3}));
    Freed opened{f.Take()};
    ASSERT_EQ(opened.posted.size(), 1u);
    EXPECT_EQ(opened.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(opened.posted[0].wParam, 1u);
    EXPECT_EQ(opened.posted[0].lParam, 3u);
    EXPECT_EQ(f.analyzer.SelectionState(), 2);
    EXPECT_EQ(f.analyzer.Selection(), (Dab::DabServiceEntry{"B", 0x5002, 3}));
    EXPECT_EQ(f.analyzer.DecodedSlot(), 3);
}

TEST(DabInputAnalyzer, AnUnlabelledFirstServiceIsNotSelected)
{
    // The first service's label never comes: listed under its SId, and no service is selected.
    Fixture f;
    f.Frames(TwoServices(""), 40);
    f.Snapshot();
    Freed posted{f.Take()};
    ASSERT_EQ(posted.posted.size(), 1u);
    const std::vector<Dab::DabServiceEntry> expected = {{"0x5001", 0x5001, 1}, {"B", 0x5002, 3}};
    EXPECT_EQ(List(posted.posted[0]).entries, expected);
    EXPECT_EQ(f.analyzer.SelectionState(), 0);
    EXPECT_FALSE(f.analyzer.DecodedSlot());
}

}  // namespace DabInputAnalyzerTest
