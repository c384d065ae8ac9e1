// The transport-stream information view without its window, on the analysis of a small
// multiplexer output (PAT, PMT and SDT of one named service).
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/infotrees/TsInfoViewLogic.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include "StreamAnalysis.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

namespace TsInfoViewLogicTestLocal {
namespace {

using namespace InfoTreeTest;

namespace {

using Item = FakeTreeHost::Item;

// Matches by prefix because lines can go on after their name, as in "Services  (1)". A null item
// gives null, so a failed lookup can be passed straight into the next one. With several matches
// the first wins.
Item* ChildStarting(Item* item, std::u16string_view prefix)
{
    if (item == nullptr)
        return nullptr;
    for (Item* child : item->children) {
        if (child->text.rfind(prefix, 0) == 0)
            return child;
    }
    return nullptr;
}

// Holds the fake tree and what the view needs around it. The analyser, the document trees and the
// view live only during the callback in Run, so a test does all its checks in the body it passes;
// logic, tsInfo and tables must not be used after Run returns.
class TsInfoViewLogicTest : public ::testing::Test {
protected:
    // Runs the test body with the view bound to the analysis results of the fixture.
    void Run(const std::function<void()>& body)
    {
        Analyse(ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/pat10hz_sdt2hz.ts"),
                [&](TsAnalyser& analyser) {
                    tsInfo = &analyser.GetTsInfoDatabase();
                    tables = &analyser.GetRawTables();
                    DocumentTrees documentTrees(analyser.GetPidDatabase(), *tsInfo, *tables);
                    // Read while the view is being set up, so a test that wants the receiver's
                    // subtree sets modulation before it calls Run. It has to be in place before
                    // the trees are rebuilt.
                    if (modulation != nullptr)
                        documentTrees.SetModulationSubtree([this] { return modulation; });
                    documentTrees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);
                    TsInfoViewLogic::Binding binding;
                    binding.trees = &documentTrees;
                    binding.tsInfo = tsInfo;
                    binding.tables = tables;
                    // Deferred calls are stored instead of run, which lets a test look at the tree
                    // before and after them.
                    binding.post = [this](std::function<void()> call) { posted.push_back(std::move(call)); };
                    // Reads adapterState at the time of each call, so a test can change the state
                    // in the middle of its body.
                    binding.adapterStatus = [this] {
                        return TsInfoViewLogic::AdapterStatus{adapterState, u"In use by another application"};
                    };
                    TsInfoViewLogic view(mirror, binding);
                    logic = &view;
                    // Connected before the first update, so that expanding an item through the
                    // host reaches the view from the start.
                    mirror.SetNodeExpanded([this](ShadowNode& shadow) { logic->OnNodeExpanded(shadow); });
                    view.OnInitialUpdate(&BuiltInDecoder());
                    body();
                    // The mirror belongs to the fixture and outlives the view, and the handler
                    // goes through logic. It is therefore taken off before the pointer is cleared
                    // and the view is destroyed.
                    mirror.SetNodeExpanded(nullptr);
                    logic = nullptr;
                });
    }

    void RunPosted()
    {
        // Takes the list over before running it. A call that posts another one then adds to the
        // emptied member, not to the vector being looped over, and the new call waits for the next
        // RunPosted.
        auto calls = std::move(posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }

    Item* Top() { return host.TopItem(); }

    // Must stay ahead of mirror, which is constructed from it; members are initialised in the
    // order of their declaration.
    FakeTreeHost host;
    GenTreeMirror mirror{host};
    TsInfoViewLogic* logic = nullptr;
    TsInfoDatabase* tsInfo = nullptr;
    RawTableDatabase* tables = nullptr;
    std::vector<std::function<void()>> posted;
    // 0 lets the normal tree show; the test of the occupied adapter sets 4.
    std::int32_t adapterState = 0;
    const GenTree* modulation = nullptr;
};

}  // namespace

TEST_F(TsInfoViewLogicTest, FirstTreeShowsTheTablesPlaceholderAndHiddenUpdatesWait)
{
    Run([&] {
        EXPECT_EQ(host.Visible(), "Transport Stream  1\n  Services  (1)\n  Tables\n");
        // The stream does contain tables, but no update with the tables hint has reached the view
        // yet, hence the placeholder.
        host.UserExpand(mirror, ChildStarting(Top(), u"Tables"), true);
        EXPECT_EQ(Utf8(ChildStarting(Top(), u"Tables")->children.front()->text), "No tables found");

        // Starts the count at zero so that it covers only the update of the hidden view.
        host.ResetCounts();
        logic->OnUpdate(TsInfoViewLogic::kHintServices | TsInfoViewLogic::kHintTables);
        EXPECT_EQ(host.Operations(), 0) << "a hidden view changes nothing";
        EXPECT_TRUE(logic->IsUpdatePending());
        // Activation carries out the update that was held back, with no further OnUpdate call; the
        // table groups checked below come from it.
        logic->SetActive(true);
        EXPECT_FALSE(logic->IsUpdatePending());
        Item* tablesLine = ChildStarting(Top(), u"Tables");
        ASSERT_NE(tablesLine, nullptr);
        host.UserExpand(mirror, tablesLine, true);
        EXPECT_NE(ChildStarting(tablesLine, u"PAT"), nullptr);
        EXPECT_NE(ChildStarting(tablesLine, u"PMT"), nullptr);
        EXPECT_NE(ChildStarting(tablesLine, u"DVB Tables"), nullptr);
    });
}

TEST_F(TsInfoViewLogicTest, TheReceiversModulationParametersComeFirstBelowTheRoot)
{
    // The document's subtree of the receiver's standard (its builders are the receiver status's).
    GenTree receiver;
    GenTreeItem heading = MakeHeadingItem(14, u"DVB-T Parameters", {}, {});
    receiver.SetRoot(heading)->AddChild(MakeValueOnlyItem(u"Bandwidth:  7 MHz"));
    // The tree is declared outside the body and so stays alive for the whole of Run, during which
    // the document trees can ask for it.
    modulation = &receiver;
    Run([&] {
        EXPECT_EQ(host.Visible(), "Transport Stream  1\n  DVB-T Parameters\n  Services  (1)\n  Tables\n");
        logic->SetActive(true);
        // The subtree has to survive a later update of services and tables, not just the first
        // build.
        logic->OnUpdate(TsInfoViewLogic::kHintServices | TsInfoViewLogic::kHintTables);
        Item* dvbt = ChildStarting(Top(), u"DVB-T Parameters");
        ASSERT_NE(dvbt, nullptr);
        host.UserExpand(mirror, dvbt, true);
        EXPECT_NE(ChildStarting(dvbt, u"Bandwidth:  7 MHz"), nullptr);
    });
}

TEST_F(TsInfoViewLogicTest, ExpandingATableDecodesItInFullAfterTheNotification)
{
    Run([&] {
        logic->SetActive(true);
        logic->OnUpdate(TsInfoViewLogic::kHintTables);
        Item* tablesLine = ChildStarting(Top(), u"Tables");
        host.UserExpand(mirror, tablesLine, true);
        Item* pat = ChildStarting(tablesLine, u"PAT");
        // Tables are reached level by level: the group line has to be expanded before the line of
        // the single table is looked up.
        host.UserExpand(mirror, pat, true);
        Item* table = ChildStarting(pat, u"Transport stream ID");
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(TsInfoViewLogic::AllowExpandAll(table->data)) << "table lines allow expand-all";
        EXPECT_FALSE(TsInfoViewLogic::AllowExpandAll(ChildStarting(Top(), u"Services")->data));
        EXPECT_FALSE(TsInfoViewLogic::AllowExpandAll(nullptr));

        // Expanding only queues the rebuild. Until the queue is run, the line is the same item and
        // the decoded fields are still absent.
        host.UserExpand(mirror, table, true);
        ASSERT_EQ(posted.size(), 1u) << "the rebuild waits until the notification has returned";
        EXPECT_EQ(ChildStarting(pat, u"Transport stream ID"), table);
        EXPECT_EQ(host.Visible().find("Section length:  13"), std::string::npos);
        RunPosted();
        EXPECT_EQ(ChildStarting(pat, u"Transport stream ID"), table) << "the line keeps its item";
        EXPECT_TRUE(table->expanded);
        // The length follows from the stream's single service: 5 header bytes after the length
        // field, one program entry of 4 bytes and 4 bytes of CRC make 13.
        EXPECT_NE(host.Visible().find("Section length:  13"), std::string::npos) << host.Visible();
        const auto& entry = logic->Tables().Entries().begin()->second;
        EXPECT_TRUE(entry.detailed);

        // Closing the line brings the entry back to its summary, and opening it again must decode
        // it once more, so the details can't be a one-time result.
        host.UserExpand(mirror, table, false);
        RunPosted();
        EXPECT_FALSE(logic->Tables().Entries().begin()->second.detailed) << "collapsed: the summary again";
        host.UserExpand(mirror, table, true);
        RunPosted();
        EXPECT_NE(host.Visible().find("Section length:  13"), std::string::npos);
    });
}

TEST_F(TsInfoViewLogicTest, TableWithoutTemplateNeverGetsALine)
{
    Run([&] {
        // Adds a table that the stream doesn't carry, under an id for which the view has no
        // template.
        tables->FindOrCreate(0x30, 0x99, -1, -1, -1);
        tables->changed = true;
        logic->SetActive(true);
        logic->OnUpdate(TsInfoViewLogic::kHintTables);
        const auto& entries = logic->Tables().Entries();
        auto unknown = entries.find(RawTableKey(0x30, 0x99));
        ASSERT_NE(unknown, entries.end());
        // The entry is kept in the list but marked as not present, so the view knows the table
        // without drawing it.
        EXPECT_FALSE(unknown->second.present);
        // Cross-check with a table that does have a template: the update ran, and the false above
        // comes from the missing template.
        EXPECT_TRUE(entries.find(RawTableKey(0, 0, 0))->second.present);
    });
}

TEST_F(TsInfoViewLogicTest, AdapterInUseShowsOnlyItsText)
{
    Run([&] {
        logic->SetActive(true);
        // This state replaces the whole content, the number in the root line included, by the
        // status text.
        adapterState = 4;
        logic->OnUpdate(TsInfoViewLogic::kHintServices);
        EXPECT_EQ(host.Visible(), "Transport Stream\n  In use by another application\n");
        // Back at 0, the next update must build the services again with no other call from the
        // test.
        adapterState = 0;
        logic->OnUpdate(TsInfoViewLogic::kHintServices);
        EXPECT_NE(ChildStarting(Top(), u"Services"), nullptr);
    });
}

TEST_F(TsInfoViewLogicTest, ChangingTheTableStandardEmptiesTheTables)
{
    Run([&] {
        logic->SetActive(true);
        logic->OnUpdate(TsInfoViewLogic::kHintTables);
        ASSERT_NE(logic->Tables().DisplayRoot(), nullptr);
        // The document has shown these tables: nothing is marked changed any more.
        tables->changed = false;
        // Clears the marks on each table as well as on the databases, so that an operation counted
        // below could come only from the options call.
        for (auto it = tables->Begin(); it.IsValid(); ++it)
            it->contentChanged = it->rateChanged = false;
        tsInfo->changed = false;
        host.ResetCounts();
        logic->OnOptionsChanged(0, 0, 0, 0, false);
        EXPECT_EQ(host.Operations(), 0) << "same standard and variant: nothing happens";
        // Only the third argument differs from the call before, and that is enough to drop the
        // displayed tables.
        logic->OnOptionsChanged(0, 0, 1, 0, false);
        EXPECT_EQ(logic->Tables().DisplayRoot(), nullptr);
        Item* tablesLine = ChildStarting(Top(), u"Tables");
        host.UserExpand(mirror, tablesLine, true);
        // The raw tables are still in the database, but the view shows the placeholder because no
        // update has followed the change.
        EXPECT_EQ(Utf8(tablesLine->children.front()->text), "No tables found");
    });
}

}  // namespace
}  // namespace TsInfoViewLogicTestLocal
