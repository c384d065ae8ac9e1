#include "Quillonview/app/PidInfoViewLogic.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/gentree/FakeTreeHost.h"

#include <gtest/gtest.h>

namespace PidInfoViewLogicTestLocal {

namespace {

using GenTreeTest::FakeTreeHost;

struct Fixture {
    Fixture()
    {
        GenTreeItem root = MakeHeadingItem(1, u"PID Info", {}, {});
        root.m_flags |= GenTreeItem::FlagShowExpanded;
        tree.SetRoot(root);
        PidInfoViewLogic::Binding b;
        b.pidTree = [this] { return &tree; };
        b.inputErrorText = [this] { return error; };
        b.adapterStatus = [this] { return adapter; };
        logic = std::make_unique<PidInfoViewLogic>(mirror, std::move(b));
    }
    std::vector<std::u16string> Lines() const
    {
        return host.TopItem() ? FakeTreeHost::Texts(host.TopItem()) : std::vector<std::u16string>{};
    }
    GenTree tree;
    std::u16string error;
    PidInfoViewLogic::AdapterStatus adapter;
    FakeTreeHost host;
    GenTreeMirror mirror{host};
    std::unique_ptr<PidInfoViewLogic> logic;
};

TEST(PidInfoView, UpdatesWhileHiddenFoldIntoOneFullRefreshOnActivation)
{
    Fixture f;
    f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    f.logic->OnUpdate(0x40A23);
    EXPECT_EQ(f.logic->Shown(), 0);
    EXPECT_TRUE(f.logic->IsUpdatePending());
    EXPECT_EQ(f.host.ItemCount(), 0u) << "nothing on screen changed";
    f.logic->SetActive(true);
    EXPECT_EQ(f.logic->Shown(), 1);
    EXPECT_TRUE(f.logic->LastForced());
    EXPECT_FALSE(f.logic->IsUpdatePending());
    // Visible now: updates run at once and are not forced.
    f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    EXPECT_EQ(f.logic->Shown(), 2);
    EXPECT_FALSE(f.logic->LastForced());
    // Activation without a pending update refreshes nothing.
    f.logic->SetActive(false);
    f.logic->SetActive(true);
    EXPECT_EQ(f.logic->Shown(), 2);
}

TEST(PidInfoView, HintsWithoutThePidBitAreIgnored)
{
    Fixture f;
    f.logic->SetActive(true);
    for (std::uint32_t hint : {0x1u, 0x40u, 0x100u, 0x40A21u})
        f.logic->OnUpdate(hint);
    EXPECT_EQ(f.logic->Shown(), 0);
    EXPECT_FALSE(f.logic->IsUpdatePending());
}

TEST(PidInfoView, AnEmptyTreeSaysWhyItIsEmpty)
{
    Fixture f;
    f.logic->SetActive(true);
    f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    EXPECT_EQ(f.Lines(), std::vector<std::u16string>{u"No PIDs found"});

    Fixture depi;
    depi.error = u"DEPI: no session could be started";
    depi.logic->SetActive(true);
    depi.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    EXPECT_EQ(depi.Lines(), std::vector<std::u16string>{u"DEPI: no session could be started"});
}

TEST(PidInfoView, ALostOrTakenAdapterShowsItsTextAndLeavesTheDocumentTree)
{
    struct Case {
        int state;
        std::u16string_view text;
    } cases[] = {{2, u"lost"}, {3, u"lost"}, {4, u"in use"}};
    for (const Case& c : cases) {
        Fixture f;
        f.adapter = {c.state, u"lost", u"in use"};
        f.logic->SetActive(true);
        f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
        ASSERT_NE(f.host.TopItem(), nullptr);
        EXPECT_EQ(f.Lines(), std::vector<std::u16string>{std::u16string(c.text)}) << c.state;
        EXPECT_EQ(f.tree.GetRoot()->ChildCount(), 0u) << "the document's tree is untouched";
    }
    // The adapter is back: the document's tree again.
    Fixture f;
    f.adapter = {2, u"lost", u"in use"};
    f.logic->SetActive(true);
    f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    f.adapter = {};
    f.tree.GetRoot()->AddChild(MakeValueOnlyItem(u"0x0000 PAT"));
    f.logic->OnUpdate(PidInfoViewLogic::kHintPids);
    EXPECT_EQ(f.Lines(), std::vector<std::u16string>{u"0x0000 PAT"});
}

// The message trees that come on screen are told once each, again after the document's tree.
TEST(PidInfoView, EachMessageThatComesOnScreenIsToldOnce)
{
    std::vector<std::u16string> told;
    GenTree tree;
    tree.SetRoot(MakeHeadingItem(1, u"PID Info", {}, {}));
    PidInfoViewLogic::AdapterStatus adapter{2, u"lost", u"in use"};
    FakeTreeHost host;
    GenTreeMirror mirror{host};
    PidInfoViewLogic::Binding b;
    b.pidTree = [&] { return &tree; };
    b.adapterStatus = [&] { return adapter; };
    b.messageShown = [&](const std::u16string& text) { told.push_back(text); };
    PidInfoViewLogic logic(mirror, std::move(b));
    logic.SetActive(true);
    logic.OnUpdate(PidInfoViewLogic::kHintPids);
    logic.OnUpdate(PidInfoViewLogic::kHintPids);
    adapter.state = 4;
    logic.OnUpdate(PidInfoViewLogic::kHintPids);
    adapter.state = 0;
    logic.OnUpdate(PidInfoViewLogic::kHintPids);
    adapter.state = 4;
    logic.OnUpdate(PidInfoViewLogic::kHintPids);
    EXPECT_EQ(told, (std::vector<std::u16string>{u"lost", u"in use", u"in use"}));
}

}  // namespace

}  // namespace PidInfoViewLogicTestLocal
