// The DAB views and the DAB stream selection panel without a screen: what the views show of the
// document's trees (and their placeholders), and what the panel shows and sends.

#include "Quillonview/app/DabStreamSelPanel.h"
#include "Quillonview/app/DabViewLogic.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/gentree/FakeTreeHost.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace DabInProgramTestLocal {

namespace {

using GenTreeTest::FakeTreeHost;

// The trees of a snapshot: roots as the analysis names them, the services root with `services`
// lines below it.
std::unique_ptr<Dab::DabTreesMsg> Trees(int services)
{
    auto trees = std::make_unique<Dab::DabTreesMsg>();
    trees->fic = std::make_unique<GenTree>();
    trees->fic->SetRoot(MakeHeadingItem(21, u"Fast Information Channel", u"Mux", u""));
    trees->ensemble = std::make_unique<GenTree>();
    GenTreeNode* root = trees->ensemble->SetRoot(MakeHeadingItem(21, u"DAB+ Ensemble", u"Mux", u""));
    for (int i = 0; i < services; ++i)
        root->AddChild(MakeLabelValueExtraItem(u"Service", i));
    return trees;
}

struct Views {
    DabDocumentState document;
    Atsc3Views::AdapterStatus adapter;
    std::u16string inputError;
    FakeTreeHost servicesHost, ficHost;
    GenTreeMirror servicesMirror{servicesHost}, ficMirror{ficHost};
    std::unique_ptr<DabViews::ViewLogic> services, fic;

    Views()
    {
        DabViews::ViewLogic::Binding b;
        b.document = &document;
        b.adapterStatus = [this] { return adapter; };
        b.inputErrorText = [this] { return inputError; };
        services = std::make_unique<DabViews::ViewLogic>(servicesMirror, b, false);
        fic = std::make_unique<DabViews::ViewLogic>(ficMirror, b, true);
        services->OnInitialUpdate();
        fic->OnInitialUpdate();
    }
    void Snapshot(int servicesCount)
    {
        document.TakeTrees(*Trees(servicesCount));
        services->OnUpdate(DabViews::kHintDab);
        fic->OnUpdate(DabViews::kHintDab);
    }
    // The top line and the lines below it (the top line expanded first, as a click would).
    static std::vector<std::string> Shown(FakeTreeHost& host, GenTreeMirror& mirror)
    {
        std::vector<std::string> out;
        if (FakeTreeHost::Item* top = host.TopItem()) {
            if (top->data != nullptr)
                mirror.OnItemExpanding(*top->data, true);
            out.push_back(GenTreeTest::TextOf(top->text));
            for (const std::u16string& line : FakeTreeHost::Texts(top))
                out.push_back(GenTreeTest::TextOf(line));
        }
        return out;
    }
};

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(DabViews, PlaceholdersTheAdapterAndDeferredUpdates)
{
    Views v;
    v.services->SetActive(true);
    v.fic->SetActive(true);
    // Before the first snapshot nothing is shown and an update changes nothing.
    v.services->OnUpdate(DabViews::kHintDab);
    EXPECT_TRUE(Views::Shown(v.servicesHost, v.servicesMirror).empty());
    // Another hint is not the views' business.
    v.document.TakeTrees(*Trees(0));
    v.services->OnUpdate(0x2000);
    EXPECT_TRUE(Views::Shown(v.servicesHost, v.servicesMirror).empty());

    // An ensemble without services: the roots and their placeholder lines, added once.
    v.Snapshot(0);
    EXPECT_TRUE(Contains(Views::Shown(v.servicesHost, v.servicesMirror), "DAB+ Ensemble"));
    EXPECT_TRUE(Contains(Views::Shown(v.servicesHost, v.servicesMirror), "No services found"));
    EXPECT_TRUE(Contains(Views::Shown(v.ficHost, v.ficMirror), "Fic data not available"));
    v.services->OnUpdate(DabViews::kHintDab);
    EXPECT_EQ(v.document.Ensemble()->GetRoot()->Children().size(), 1u);

    // The document's input error text takes the placeholder's place.
    v.inputError = u"Hardware not available";
    v.Snapshot(0);
    EXPECT_TRUE(Contains(Views::Shown(v.servicesHost, v.servicesMirror), "Hardware not available"));
    EXPECT_TRUE(Contains(Views::Shown(v.ficHost, v.ficMirror), "Hardware not available"));
    EXPECT_FALSE(Contains(Views::Shown(v.ficHost, v.ficMirror), "Fic data not available"));
    v.inputError.clear();

    // Services: no placeholder.
    v.Snapshot(2);
    EXPECT_EQ(Views::Shown(v.servicesHost, v.servicesMirror).size(), 3u);
    EXPECT_FALSE(Contains(Views::Shown(v.servicesHost, v.servicesMirror), "No services found"));

    // The adapter disconnected, then taken by another application: heading and adapter text.
    struct Case {
        std::int32_t state;
        const char* text;
    };
    for (const Case& c : {Case{2, "Port 1 disconnected"}, Case{3, "Port 1 disconnected"}, Case{4, "Port 1 in use"}}) {
        v.adapter = {c.state, u"Port 1 disconnected", u"Port 1 in use"};
        v.Snapshot(2);
        const std::vector<std::string> services = Views::Shown(v.servicesHost, v.servicesMirror);
        const std::vector<std::string> fic = Views::Shown(v.ficHost, v.ficMirror);
        ASSERT_EQ(services.size(), 2u) << c.state;
        EXPECT_NE(services[0].find("DAB/DAB+ Services"), std::string::npos);
        EXPECT_EQ(services[1], c.text);
        ASSERT_EQ(fic.size(), 2u) << c.state;
        EXPECT_NE(fic[0].find("Fast Information Channel"), std::string::npos);
        EXPECT_EQ(fic[1], c.text);
    }
    v.adapter = {};

    // Hidden: the update waits, then comes as one full refresh when the view is shown.
    v.services->SetActive(false);
    const int shown = v.services->Shown();
    v.Snapshot(1);
    EXPECT_TRUE(v.services->IsUpdatePending());
    EXPECT_EQ(v.services->Shown(), shown);
    v.services->SetActive(true);
    EXPECT_FALSE(v.services->IsUpdatePending());
    EXPECT_EQ(v.services->Shown(), shown + 1);
    EXPECT_TRUE(v.services->LastForced());
    EXPECT_EQ(Views::Shown(v.servicesHost, v.servicesMirror).size(), 2u);
    EXPECT_EQ(v.services->OnSelChanging(), 0);
}

namespace {

class TestCategory final : public CategoryBase {
public:
    TestCategory() : CategoryBase(u"Test") {}
    bool CreatePanels() override { return true; }
};

struct Sent {
    uint32_t id;
    Dab::DabServiceEntry entry;
    bool audio = false;
    bool operator==(const Sent&) const = default;
};

struct Panel {
    std::vector<Sent> sent;
    TestCategory category;
    Dab::StreamSelPanel panel{[this](uint32_t id, uint64_t, uint64_t lParam) {
        if (id == WM_APP_DAB_SELECT_1) {
            std::unique_ptr<Dab::DabServiceEntry> e(reinterpret_cast<Dab::DabServiceEntry*>(lParam));
            sent.push_back({id, *e});
        } else if (id == WM_APP_DAB_SELECT_2) {
            std::unique_ptr<bool> on(reinterpret_cast<bool*>(lParam));
            sent.push_back({id, {}, *on});
        }
        return true;
    }};
    Panel() { EXPECT_TRUE(panel.Create(category)); }

    void Update(std::optional<std::vector<Dab::DabServiceEntry>> entries, std::optional<Dab::DabServiceEntry> selection,
                std::optional<bool> audio = std::nullopt)
    {
        RibbonCmdParamDab record;
        record.entries = std::move(entries);
        record.selection = std::move(selection);
        record.audioOn = audio;
        panel.OnCmdParam(RibbonIds::kDabSelection, 0, &record);
    }
    std::string Items() const
    {
        std::string out;
        for (const std::u16string& item : panel.Combo().items)
            out += (out.empty() ? "" : "|") + GenTreeTest::TextOf(item);
        return out;
    }
    void Choose(int32_t index)
    {
        const_cast<RibbonElement&>(panel.Combo()).selected = index;
        panel.OnCmdParam(RibbonIds::kDabServiceCombo, 1, nullptr);
    }
};

const Dab::DabServiceEntry kA{"Alpha", 0x4A01, 1};
const Dab::DabServiceEntry kB{"Beta", 0x4A02, 2};
const Dab::DabServiceEntry kC{"Gamma", 0x4A03, 3};

}  // namespace

TEST(DabStreamSelPanel, ListSelectionAndTheVanishedService)
{
    Panel p;
    EXPECT_EQ(p.panel.Caption(), u"Decoding");
    EXPECT_EQ(p.panel.GroupMask(), 0x20000000u);
    EXPECT_EQ(p.panel.Button().image, 2);

    p.Update(std::vector{kA, kB, kC}, std::nullopt, false);
    EXPECT_EQ(p.Items(), "Alpha (1)|Beta (2)|Gamma (3)");
    EXPECT_EQ(p.panel.Combo().selected, -1);
    // A selection alone: one item per entry still, the matching one chosen.
    p.Update(std::nullopt, kB, true);
    EXPECT_EQ(p.Items(), "Alpha (1)|Beta (2)|Gamma (3)");
    EXPECT_EQ(p.panel.Combo().selected, 1);
    EXPECT_EQ(p.panel.Button().image, 3);
    // The same list again: no duplicates.
    p.Update(std::vector{kA, kB, kC}, std::nullopt);
    EXPECT_EQ(p.Items(), "Alpha (1)|Beta (2)|Gamma (3)");
    EXPECT_EQ(p.panel.Combo().selected, 1);

    // The selected service is gone from the analysis's list: it stays, starred and chosen...
    p.Update(std::vector{kA, kC}, std::nullopt);
    EXPECT_EQ(p.Items(), "Alpha (1)|Gamma (3)|*Beta (2)");
    EXPECT_EQ(p.panel.Combo().selected, 2);
    // ...until a selection the list holds and another list come.
    p.Update(std::vector{kA, kC}, kC);
    EXPECT_EQ(p.Items(), "Alpha (1)|Gamma (3)");
    EXPECT_EQ(p.panel.Combo().selected, 1);
    EXPECT_TRUE(p.sent.empty());  // updates send nothing
}

TEST(DabStreamSelPanel, ChoosingAndTheButtonSendTheirMessages)
{
    Panel p;
    p.Update(std::vector{kA, kB}, std::nullopt, false);
    // No item chosen (or one beyond the list): nothing is sent.
    p.Choose(-1);
    p.Choose(2);
    EXPECT_TRUE(p.sent.empty());
    // An item: the service, then audio on.
    p.Choose(1);
    const std::vector<Sent> chosen = {{WM_APP_DAB_SELECT_1, kB, false}, {WM_APP_DAB_SELECT_2, {}, true}};
    EXPECT_EQ(p.sent, chosen);
    EXPECT_EQ(p.panel.Selection(), kB);
    EXPECT_EQ(p.panel.Button().image, 3);
    // The button twice: off, then on.
    p.sent.clear();
    p.panel.OnCmdParam(RibbonIds::kDabAudioButton, 1, nullptr);
    EXPECT_EQ(p.panel.Button().image, 2);
    p.panel.OnCmdParam(RibbonIds::kDabAudioButton, 1, nullptr);
    const std::vector<Sent> toggled = {{WM_APP_DAB_SELECT_2, {}, false}, {WM_APP_DAB_SELECT_2, {}, true}};
    EXPECT_EQ(p.sent, toggled);
    EXPECT_TRUE(p.panel.AudioOn());
}

}  // namespace DabInProgramTestLocal
