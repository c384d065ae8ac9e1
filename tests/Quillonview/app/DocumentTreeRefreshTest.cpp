// The document's trees: the placeholders of a new analysis, and a refresh that rebuilds the trees
// its hint names, passes the hint on to the views and then clears the change flags of what they
// have shown.
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Quillonview/foundation/WideString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DocumentTreeRefreshTestLocal {

namespace {

std::string TextOf(const GenTreeNode* node)
{
    return node != nullptr ? WideText::ToUtf8(GenTreeMirror::ItemText(node->Item())) : std::string("<none>");
}

// A null node and a node without children both give an empty list, so a caller that indexes the
// result needs to know that the node has children.
std::vector<std::string> ChildTexts(const GenTreeNode* node)
{
    std::vector<std::string> texts;
    if (node != nullptr) {
        for (const GenTreeNode* child : node->Children())
            texts.push_back(TextOf(child));
    }
    return texts;
}

// Stands in for a real view: it keeps the hints in the order they arrive and samples two change
// flags inside the callback. It reads the databases without locking, because the refresh that
// calls it already holds the mutex.
class HintView : public IDocumentView {
public:
    explicit HintView(CQuillonviewDoc& doc) : m_doc(doc) {}
    void OnDocumentUpdate(uint32_t hint) override
    {
        hints.push_back(hint);
        // What a view copies while the refresh holds the mutex: the changes are still flagged.
        pidChangedSeen = m_doc.m_pidDatabase[0x100].changed;
        servicesChangedSeen = m_doc.m_tsInfoDatabase.changed;
    }
    std::vector<uint32_t> hints;
    // Both samples start false, so a refresh that never reached the view would fail the
    // expectations that they are true.
    bool pidChangedSeen = false;
    bool servicesChangedSeen = false;

private:
    CQuillonviewDoc& m_doc;
};

// Two PIDs and one service, flagged changed as a snapshot leaves them.
void Fill(CQuillonviewDoc& doc)
{
    // The lock ends with this function, before the caller goes on to Refresh, which works under
    // the same mutex.
    std::lock_guard lock(doc.m_hMutex);
    for (size_t pid : {size_t(0), size_t(0x100)}) {
        doc.m_pidDatabase[pid].present = true;
        doc.m_pidDatabase[pid].changed = true;
    }
    auto service = doc.m_tsInfoDatabase.FindOrInsertService(5);
    service->pmtPid = 0x100;
    service->name = u"Five";
    service->changed = true;
    // The database has a flag of its own beside the one on each service. The hint test checks
    // both, so both have to be set here.
    doc.m_tsInfoDatabase.changed = true;
}

// Accepts every post and keeps only the message id; the two parameters are dropped.
class Recorder : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t) override
    {
        posts.push_back(id);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
    std::vector<uint32_t> posts;
};

}  // namespace

TEST(DocumentTreeRefresh, ANewAnalysisShowsThePlaceholdersAndResetsTheControlThread)
{
    Recorder control;
    CQuillonviewDoc::Context context;
    // The document gets its control thread through this callable. It captures the recorder by
    // reference, so the recorder is declared before the document and outlives it.
    context.controlThread = [&]() -> IMessageHandler* { return &control; };
    CQuillonviewDoc doc(context);
    HintView view(doc);
    doc.AddDocumentView(&view);
    Fill(doc);
    // Bit 0x2 names the PID tree and bit 0x1 the services tree, so 0x3 rebuilds both. The reset
    // below then has real contents to replace.
    doc.Refresh(0x3);
    ASSERT_EQ(TextOf(doc.Trees().PidTree().GetRoot()), "PID Info  (2)");

    doc.ResetAnalysis();
    EXPECT_EQ(control.posts, std::vector<uint32_t>{WM_APP_RESET_ANALYSIS});
    // The first refresh has already recorded 0x3, so the hint of the reset is the last entry
    // rather than the only one.
    EXPECT_EQ(view.hints.back(), 0x2FEBFFu);
    const GenTreeNode* pids = doc.Trees().PidTree().GetRoot();
    EXPECT_EQ(TextOf(pids), "PID Info");
    EXPECT_EQ(ChildTexts(pids), std::vector<std::string>{"No PIDs found"});
    EXPECT_NE(pids->Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    const GenTreeNode* services = doc.Trees().ServicesTree().GetRoot();
    EXPECT_EQ(TextOf(services), "Services ");
    EXPECT_EQ(ChildTexts(services), std::vector<std::string>{"No services found"});
    EXPECT_EQ(services->Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    std::lock_guard lock(doc.m_hMutex);
    EXPECT_FALSE(doc.m_pidDatabase[0].present);
    EXPECT_EQ(doc.m_tsInfoDatabase.Size(), 0u);
    // Transport stream ids are 16-bit and 0 is a possible one, so -1 cannot be mistaken for a
    // received id.
    EXPECT_EQ(doc.m_tsInfoDatabase.transportStreamId, -1);
}

TEST(DocumentTreeRefresh, TheHintDecidesWhatIsRebuiltShownAndCleared)
{
    struct Case {
        uint32_t hint;
        bool pidsRebuilt;
        bool servicesRebuilt;
    };
    const Case cases[] = {
        {0x000000, false, false},
        {0x000002, true, false},
        {0x000001, false, true},
        {CQuillonviewDoc::kHintSnapshotDone, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // Each case gets its own document, since a refresh clears flags that the next case needs
        // to find set.
        CQuillonviewDoc doc(CQuillonviewDoc::Context{});
        HintView view(doc);
        doc.AddDocumentView(&view);
        Fill(doc);
        doc.Refresh(c.hint);
        EXPECT_EQ(view.hints, std::vector<uint32_t>{c.hint}) << "the views get the hint as it is";
        // The flags are seen set in every case, also where the refresh clears them afterwards.
        // Clearing before the views are called would fail here.
        EXPECT_TRUE(view.pidChangedSeen);
        EXPECT_TRUE(view.servicesChangedSeen);
        EXPECT_EQ(TextOf(doc.Trees().PidTree().GetRoot()), c.pidsRebuilt ? "PID Info  (2)" : "PID Info");
        EXPECT_EQ(TextOf(doc.Trees().ServicesTree().GetRoot()), c.servicesRebuilt ? "Services  (1)" : "Services ");
        std::lock_guard lock(doc.m_hMutex);
        // A flag survives exactly when its tree was not rebuilt: hint 0x2 clears PID 0x100 and
        // leaves service 5 flagged, hint 0x1 does the reverse.
        EXPECT_EQ(doc.m_pidDatabase[0x100].changed, !c.pidsRebuilt);
        EXPECT_EQ(doc.m_tsInfoDatabase.changed, !c.servicesRebuilt);
        EXPECT_EQ(doc.m_tsInfoDatabase.FindService(5)->changed, !c.servicesRebuilt);
        if (c.pidsRebuilt) {
            EXPECT_FALSE(doc.Trees().PidTree().GetRoot()->IsChanged()) << "the shown tree is no longer new";
        }
    }
}

TEST(DocumentTreeRefresh, DisplayOptionsReachTheTrees)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    Fill(doc);
    doc.m_pidHex = true;
    doc.m_serviceIdHex = true;
    doc.m_t2miEnabled = true;
    doc.m_t2miPlp = 3;
    doc.Refresh(0x3);
    const GenTreeNode* pids = doc.Trees().PidTree().GetRoot();
    EXPECT_EQ(TextOf(pids), "T2-MI PLP 3 PID Info  (2)");
    ASSERT_EQ(pids->ChildCount(), 2u);
    // rfind with start position 0 is a "starts with" test, so only the four-digit hex PID is fixed
    // and the rest of the line may vary. Child 1 is PID 0x100, as PID 0 comes first.
    EXPECT_EQ(TextOf(pids->Children()[1]).rfind("0x0100  ", 0), 0u) << TextOf(pids->Children()[1]);
    const GenTreeNode* service = doc.Trees().ServicesTree().GetRoot()->Children()[0];
    EXPECT_EQ(ChildTexts(service)[0], "Program:  0x0005");
}

TEST(DocumentTreeRefresh, TheReceiversModulationSubtreeIsOfferedToTheTransportStreamView)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    Fill(doc);
    doc.Refresh(0x3);
    // No receiver: no subtree.
    EXPECT_EQ(doc.Trees().ModulationSubtree(), nullptr);

    ReceiverValues values;
    // These two codes lead to the texts checked below: type 9 gives the DVB-T subtree and
    // bandwidth 3 reads "7 MHz".
    values.m_modType = 9;
    values.m_bandwidth = 3;
    doc.SetReceiverValues(values);
    doc.Refresh(0x3);
    EXPECT_EQ(doc.Trees().PidTree().GetRoot()->ChildCount(), 2u) << "the PID tree holds the PIDs only";
    const GenTree* modulation = doc.Trees().ModulationSubtree();
    ASSERT_NE(modulation, nullptr);
    EXPECT_EQ(TextOf(modulation->GetRoot()), "DVB-T Parameters");
    EXPECT_EQ(ChildTexts(modulation->GetRoot())[0], "Bandwidth:  7 MHz");
    // The subtrees carry no change once the views have shown them.
    EXPECT_FALSE(doc.ModulationParameters().m_dvbt.GetRoot()->IsChanged());

    // A new analysis forgets the receiver: no subtree again.
    doc.ResetAnalysis();
    // The reset emptied the databases too. Filling them again leaves the forgotten receiver as the
    // only difference from the refresh that offered a subtree.
    Fill(doc);
    doc.Refresh(0x3);
    EXPECT_EQ(doc.Trees().ModulationSubtree(), nullptr);
    EXPECT_EQ(doc.ModulationParameters().m_values.m_modType, -1);
}

}  // namespace DocumentTreeRefreshTestLocal
