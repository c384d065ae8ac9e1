// The ATSC 3.0 part of the document and its two views without a window: a snapshot moves into the
// document, the trees follow the refresh bits, the views show the placeholders once and the
// adapter's text while it is lost or taken, updates wait while a view is hidden, and the decoding
// choice follows the services of new snapshots.

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/app/Atsc3ViewLogic.h"
#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/gentree/FakeTreeHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Atsc3InProgramTestLocal {

using GenTreeTest::FakeTreeHost;
using Atsc3::kStreamClassAudio;
using Atsc3::kStreamClassServiceGuide;
using Atsc3::kStreamClassVideo;
using Atsc3::Snapshot;
using Atsc3::StreamCodec;
using Atsc3::StreamInfo;

StreamInfo MakeStream(std::uint32_t id, std::uint32_t streamClass, std::uint32_t kind)
{
    StreamInfo s;
    s.key.service.destination = {239, 255, 10, 1};
    s.key.service.port = 51001;
    s.key.streamId = id;
    s.streamClass = streamClass;
    s.standardType = 2;
    s.codec = StreamCodec{kind == 12 ? 0x68657631u : 0x6D703461u, kind, u""};
    return s;
}

// Services 1001 (video 35, audio 36) and 1002 (video 45, audio 46), MMT.
Snapshot MakeSnapshot(bool withSecond = true, std::uint32_t firstVideo = 35)
{
    Snapshot snapshot;
    for (std::uint16_t n : {std::uint16_t(1001), std::uint16_t(1002)}) {
        if (n == 1002 && !withSecond)
            continue;
        Atsc3::Service service;
        service.serviceId.destination = {239, 255, 10, std::uint8_t(n - 1000)};
        service.serviceId.port = 51001;
        service.sltServiceId = n;
        service.standardType = 2;
        service.shortName = n == 1001 ? u"QV ONE" : u"QV TWO";
        const std::uint32_t base = n == 1001 ? firstVideo : 45;
        service.SetStream(MakeStream(base, kStreamClassVideo, 12));
        service.SetStream(MakeStream(base + 1, kStreamClassAudio, 14));
        snapshot.services.emplace(service.serviceId, service);
    }
    return snapshot;
}

struct Views {
    explicit Views(Atsc3DocumentState& document)
    {
        Atsc3Views::ViewLogic::Binding b;
        b.document = &document;
        b.adapterStatus = [this] { return adapter; };
        services = std::make_unique<Atsc3Views::ViewLogic>(servicesMirror, b, false);
        streams = std::make_unique<Atsc3Views::ViewLogic>(streamsMirror, b, true);
    }
    // The lines below the heading, which is expanded first as a click would (the services view's
    // heading is shown collapsed; its lines come from the tree the view keeps).
    static std::vector<std::u16string> Lines(FakeTreeHost& host, GenTreeMirror& mirror)
    {
        FakeTreeHost::Item* top = host.TopItem();
        if (top == nullptr)
            return {};
        if (top->data != nullptr)
            mirror.OnItemExpanding(*top->data, true);
        return FakeTreeHost::Texts(top);
    }
    std::vector<std::u16string> ServicesLines() { return Lines(servicesHost, servicesMirror); }
    std::vector<std::u16string> StreamsLines() { return Lines(streamsHost, streamsMirror); }
    static bool Has(const std::vector<std::u16string>& lines, std::u16string_view text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::u16string& l) { return l.find(text) != std::u16string::npos; });
    }
    static std::size_t Count(const std::vector<std::u16string>& lines, std::u16string_view text)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::u16string& l) { return l.find(text) != std::u16string::npos; });
    }
    Atsc3Views::AdapterStatus adapter;
    FakeTreeHost servicesHost;
    GenTreeMirror servicesMirror{servicesHost};
    FakeTreeHost streamsHost;
    GenTreeMirror streamsMirror{streamsHost};
    std::unique_ptr<Atsc3Views::ViewLogic> services;
    std::unique_ptr<Atsc3Views::ViewLogic> streams;
};

TEST(Atsc3Document, TheSnapshotMovesInAndTheTreesFollowTheirBits)
{
    Atsc3DocumentState document;
    Snapshot snapshot = MakeSnapshot();
    EXPECT_EQ(document.TakeSnapshot(std::move(snapshot)), 0xE000u);
    EXPECT_EQ(document.Results().services.size(), 2u);
    EXPECT_TRUE(snapshot.services.empty()) << "the service map is exchanged, not copied";

    // Only the bits given rebuild their trees.
    document.RebuildTrees(Atsc3DocumentState::kHintStreams);
    EXPECT_FALSE(document.Trees().streams.IsEmpty());
    EXPECT_TRUE(document.Trees().services.IsEmpty());
    document.RebuildTrees(Atsc3DocumentState::kHintServices);
    ASSERT_FALSE(document.Trees().services.IsEmpty());
    EXPECT_EQ(document.Trees().services.GetRoot()->ChildCount(), 2u);
    EXPECT_TRUE(document.Trees().parameters.IsEmpty()) << "no L1 record: no parameters";
    document.RebuildTrees(Atsc3DocumentState::kHintL1);
    EXPECT_TRUE(document.Trees().parameters.IsEmpty());
    EXPECT_EQ(document.TakeL1(Zqapi::ZqAtsc3L1Data()), 0x10000u);
    document.RebuildTrees(Atsc3DocumentState::kHintL1);
    EXPECT_FALSE(document.Trees().parameters.IsEmpty());

    // A later snapshot without services empties the services tree.
    document.TakeSnapshot(Snapshot());
    document.RebuildTrees(Atsc3DocumentState::kHintSnapshot);
    EXPECT_TRUE(document.Trees().services.IsEmpty());

    document.Reset();
    EXPECT_EQ(document.L1(), nullptr);
    EXPECT_TRUE(document.Trees().parameters.IsEmpty());
    EXPECT_TRUE(document.Trees().streams.IsEmpty());
    EXPECT_TRUE(document.Results().services.empty());
}

TEST(Atsc3Document, DecodeServicesAreTheServicesWithAudioOrVideo)
{
    Atsc3DocumentState document;
    Snapshot snapshot = MakeSnapshot();
    // A third service with only a service guide is not offered.
    Atsc3::Service guide;
    guide.serviceId.destination = {239, 255, 10, 9};
    guide.sltServiceId = 1003;
    StreamInfo sg = MakeStream(1, kStreamClassServiceGuide, 0);
    sg.codec.reset();
    guide.SetStream(sg);
    snapshot.services.emplace(guide.serviceId, guide);
    document.TakeSnapshot(std::move(snapshot));
    const auto services = document.MakeDecodeServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services.begin()->first, 1001);
    EXPECT_EQ(services.begin()->second->GetDisplayName(), u"QV ONE");
    EXPECT_EQ(services.rbegin()->first, 1002);
}

TEST(Atsc3Views, WithNothingReceivedEachPlaceholderShowsOnce)
{
    Atsc3DocumentState document;
    Views views(document);
    views.services->OnInitialUpdate();
    views.streams->OnInitialUpdate();
    // The first showing is the document's own (still empty) trees; nothing is added to them.
    EXPECT_TRUE(views.ServicesLines().empty());
    EXPECT_TRUE(views.StreamsLines().empty());
    EXPECT_TRUE(document.Trees().streams.IsEmpty());
    views.services->SetActive(true);
    views.streams->SetActive(true);
    // Empty snapshots, again and again: still one line each.
    for (int i = 0; i < 3; ++i) {
        document.TakeSnapshot(Snapshot());
        document.RebuildTrees(0xE000);
        views.services->OnUpdate(0xE000);
        views.streams->OnUpdate(0xE000);
    }
    const auto services = views.ServicesLines();
    const auto streams = views.StreamsLines();
    EXPECT_EQ(Views::Count(services, u"No services found"), 1u);
    EXPECT_EQ(Views::Count(services, u"No signaling found"), 1u);
    EXPECT_EQ(Views::Count(streams, u"No streams found"), 1u);
    EXPECT_EQ(services.size(), 2u);
    // The document's own streams tree holds the line once too.
    ASSERT_FALSE(document.Trees().streams.IsEmpty());
    EXPECT_EQ(document.Trees().streams.GetRoot()->ChildCount(), 1u);
}

TEST(Atsc3Views, TheAdapterTextReplacesTheTreesInStatesTwoToFour)
{
    struct Case {
        std::int32_t state;
        bool blocks;
        const char16_t* text;
    };
    const Case cases[] = {{0, false, nullptr},
                          {1, false, nullptr},
                          {2, true, u"Adapter disconnected"},
                          {3, true, u"Adapter disconnected"},
                          {4, true, u"Adapter in use"},
                          {5, false, nullptr}};
    for (const Case& c : cases) {
        Atsc3DocumentState document;
        document.TakeSnapshot(MakeSnapshot());
        document.RebuildTrees(0xE000);
        Views views(document);
        views.adapter = {c.state, u"Adapter disconnected", u"Adapter in use"};
        views.services->SetActive(true);
        views.streams->SetActive(true);
        views.services->OnUpdate(0x4000);
        views.streams->OnUpdate(0x2000);
        const auto services = views.ServicesLines();
        const auto streams = views.StreamsLines();
        if (c.blocks) {
            EXPECT_EQ(services, std::vector<std::u16string>{c.text}) << "state " << c.state;
            EXPECT_EQ(streams, std::vector<std::u16string>{c.text}) << "state " << c.state;
        } else {
            EXPECT_TRUE(Views::Has(services, u"Services")) << "state " << c.state;
            EXPECT_FALSE(Views::Has(services, u"Adapter")) << "state " << c.state;
            EXPECT_FALSE(Views::Has(streams, u"Adapter")) << "state " << c.state;
        }
    }
}

TEST(Atsc3Views, UpdatesWhileHiddenFoldIntoOneFullRefresh)
{
    Atsc3DocumentState document;
    Views views(document);
    views.services->OnUpdate(0x4000);
    views.services->OnUpdate(0x10000);
    views.streams->OnUpdate(0x4000);  // not a streams bit
    EXPECT_EQ(views.services->Shown(), 0);
    EXPECT_TRUE(views.services->IsUpdatePending());
    EXPECT_FALSE(views.streams->IsUpdatePending());
    document.TakeSnapshot(MakeSnapshot());
    document.RebuildTrees(0xE000);
    views.services->SetActive(true);
    EXPECT_EQ(views.services->Shown(), 1);
    EXPECT_TRUE(views.services->LastForced());
    EXPECT_TRUE(Views::Has(views.ServicesLines(), u"Services"));
    // Visible: at once, not forced; bits of the other view do nothing.
    views.services->OnUpdate(0x8000);
    EXPECT_EQ(views.services->Shown(), 2);
    EXPECT_FALSE(views.services->LastForced());
    views.services->OnUpdate(0x2000 | 0x1);
    EXPECT_EQ(views.services->Shown(), 2);
}

TEST(Atsc3Decoding, TheChoiceFollowsTheSnapshots)
{
    std::vector<uint32_t> ribbon;
    DecodeSelection::Hooks hooks;
    hooks.inputKind = [] { return 5; };
    hooks.sendToRibbon = [&](uint32_t id, RibbonCmdParam&) { ribbon.push_back(id); };
    DecodeSelection selection(hooks);
    Atsc3DocumentState document;
    document.TakeSnapshot(MakeSnapshot());
    EXPECT_FALSE(selection.RebuildAtsc3DecodeServices(document));
    ASSERT_EQ(selection.Services().size(), 2u);
    EXPECT_EQ(ribbon.back(), DecodingIds::kRefill);
    // Every service offers its first streams before one is chosen.
    EXPECT_EQ(selection.Services().at(1002)->GetVideoPid(), 45);
    EXPECT_EQ(selection.Services().at(1002)->GetAudioPid(), 46);

    selection.StartDecoding(1002);
    selection.OnStreamSelected(false, 46);
    EXPECT_EQ(selection.Decoding(), 1);
    // The same services again: the choice stays and nothing restarts.
    document.TakeSnapshot(MakeSnapshot());
    EXPECT_FALSE(selection.RebuildAtsc3DecodeServices(document));
    EXPECT_EQ(selection.DecodeServiceId(), 1002);
    EXPECT_EQ(selection.GetDecodeService()->GetVideoPid(), 45);
    EXPECT_EQ(selection.GetDecodeService()->GetAudioPid(), 46);

    // The first service's video is another stream now: decoding of 1002 is not disturbed.
    document.TakeSnapshot(MakeSnapshot(true, 37));
    EXPECT_FALSE(selection.RebuildAtsc3DecodeServices(document));

    // The decoded service is gone: decoding stops and the ribbon hears of it.
    document.TakeSnapshot(MakeSnapshot(false));
    EXPECT_TRUE(selection.RebuildAtsc3DecodeServices(document));
    EXPECT_EQ(selection.Decoding(), 0);
    EXPECT_EQ(selection.DecodeServiceId(), -1);
    EXPECT_EQ(ribbon.back(), DecodingIds::kStartStop);
}

TEST(Atsc3Decoding, ANewStreamOfTheDecodedServiceRestartsDecoding)
{
    DecodeSelection selection(DecodeSelection::Hooks{});
    Atsc3DocumentState document;
    document.TakeSnapshot(MakeSnapshot());
    selection.RebuildAtsc3DecodeServices(document);
    selection.StartDecoding(1001);
    ASSERT_EQ(selection.GetDecodeService()->GetVideoPid(), 35);
    // Its video stream was replaced: the first offered one is taken and decoding follows.
    document.TakeSnapshot(MakeSnapshot(true, 37));
    EXPECT_TRUE(selection.RebuildAtsc3DecodeServices(document));
    EXPECT_EQ(selection.Decoding(), 1);
    EXPECT_EQ(selection.GetDecodeService()->GetVideoPid(), 37);
}

// ---- expansion, selection and right click ----

struct LineHooks {
    LineHooks(Views& views, Atsc3DocumentState& document)
    {
        Atsc3Views::ViewLogic::Binding b;
        b.document = &document;
        b.expandTreeNode = [this](GenTreeNode& node) {
            ++filled;
            node.AddChild(MakeLabelValueExtraItem(u"Filled:", u"yes", std::u16string_view{}));
        };
        b.lineSelected = [this](const Atsc3Views::LineRef& line) { selected.push_back(line); };
        b.lineMenu = [this](const Atsc3Views::LineRef& line, Atsc3Views::ScreenPoint at) {
            menus.push_back({line, at});
        };
        logic = std::make_unique<Atsc3Views::ViewLogic>(views.servicesMirror, b, false);
    }
    int filled = 0;
    std::vector<Atsc3Views::LineRef> selected;
    std::vector<std::pair<Atsc3Views::LineRef, Atsc3Views::ScreenPoint>> menus;
    std::unique_ptr<Atsc3Views::ViewLogic> logic;
};

TEST(Atsc3ViewLines, OnlyPopulateKindsOneAndTwoAreFilledByTheDocument)
{
    struct Case {
        std::uint32_t flags;
        int answer;
    };
    const Case cases[] = {
        {0x80000001u, 1},
        {0x80000002u, 1},
        {0x00000001u, 1},  // the kind decides, whatever the other bits
        {0x40010002u, 1},
        {0x80000000u, 0},
        {0x80000003u, 0},  // a decoded-table line is the tables view's own
        {0x80010000u, 0},  // bit 16 is not part of the kind
        {0x8000FFFFu, 0},
    };
    Atsc3DocumentState document;
    Views views(document);
    for (const Case& c : cases) {
        LineHooks hooks(views, document);
        GenTreeItem item = MakeLabelValueExtraItem(u"Line", std::u16string_view{}, std::u16string_view{});
        item.m_flags = c.flags;
        GenTreeNode node(nullptr, nullptr, item, false);
        EXPECT_EQ(hooks.logic->ExpandNode(node), c.answer) << std::hex << c.flags;
        EXPECT_EQ(hooks.filled, c.answer) << std::hex << c.flags;
        EXPECT_EQ(node.ChildCount(), static_cast<std::size_t>(c.answer)) << std::hex << c.flags;
    }
    // Without a document to ask, nothing is claimed as filled.
    Atsc3Views::ViewLogic bare(views.servicesMirror, Atsc3Views::ViewLogic::Binding{}, false);
    GenTreeItem item;
    item.m_flags = 0x80000001u;
    GenTreeNode node(nullptr, nullptr, item, false);
    EXPECT_EQ(bare.ExpandNode(node), 0);
}

TEST(Atsc3ViewLines, SelectionAndRightClickHandTheLineToTheDocument)
{
    Atsc3DocumentState document;
    Views views(document);
    LineHooks hooks(views, document);
    GenTreeItem service = MakeLabelValueExtraItem(u"Service:", u"QV ONE", std::u16string_view{});
    service.m_flags = 0x00040000u;
    service.m_userValue = 1001;

    // Selection: always allowed; a move to no line tells the document nothing.
    EXPECT_EQ(hooks.logic->OnSelChanging(nullptr), 0);
    EXPECT_TRUE(hooks.selected.empty());
    EXPECT_EQ(hooks.logic->OnSelChanging(&service), 0);
    ASSERT_EQ(hooks.selected.size(), 1u);
    EXPECT_EQ(hooks.selected[0], (Atsc3Views::LineRef{0x00040000u, 1001}));

    // Right click: beside every line no menu; on a line the point goes on as received.
    EXPECT_FALSE(hooks.logic->OnContextMenu(nullptr, {10, 20}));
    EXPECT_TRUE(hooks.menus.empty());
    EXPECT_TRUE(hooks.logic->OnContextMenu(&service, {-5, 1200}));
    ASSERT_EQ(hooks.menus.size(), 1u);
    EXPECT_EQ(hooks.menus[0].first, (Atsc3Views::LineRef{0x00040000u, 1001}));
    EXPECT_EQ(hooks.menus[0].second, (Atsc3Views::ScreenPoint{-5, 1200}));
}

TEST(Atsc3ViewLines, AnOnDemandLineOfTheServicesIsFilledWhenExpanded)
{
    Atsc3DocumentState document;
    document.RebuildTrees(document.TakeSnapshot(MakeSnapshot()));
    Views views(document);
    LineHooks hooks(views, document);
    views.servicesMirror.SetPopulate([&hooks](GenTreeNode& node, bool, bool) { return hooks.logic->ExpandNode(node); });
    // A line the document fills on demand, at the end of the services tree.
    GenTreeNode* services = document.Trees().services.GetRoot();
    ASSERT_NE(services, nullptr);
    GenTreeItem lazy = MakeLabelValueExtraItem(u"Lazy", std::u16string_view{}, std::u16string_view{});
    lazy.m_flags = GenTreeItem::FlagPopulateOnDemand | 2u;
    GenTreeNode* line = services->AddChild(lazy);
    line->AddChild(MakeLabelValueExtraItem(u"placeholder", std::u16string_view{}, std::u16string_view{}));

    hooks.logic->SetActive(true);
    hooks.logic->OnUpdate(Atsc3Views::kHintServicesView);
    // Open "ATSC 3.0", then "Services", then the line.
    FakeTreeHost::Item* top = views.servicesHost.TopItem();
    ASSERT_NE(top, nullptr);
    views.servicesMirror.OnItemExpanding(*top->data, true);
    FakeTreeHost::Item* servicesItem = nullptr;
    for (FakeTreeHost::Item* child : top->children)
        if (child->text.find(u"Services") != std::u16string::npos)
            servicesItem = child;
    ASSERT_NE(servicesItem, nullptr);
    views.servicesMirror.OnItemExpanding(*servicesItem->data, true);
    FakeTreeHost::Item* lazyItem = nullptr;
    for (FakeTreeHost::Item* child : servicesItem->children)
        if (child->text.find(u"Lazy") != std::u16string::npos)
            lazyItem = child;
    ASSERT_NE(lazyItem, nullptr);
    views.servicesMirror.OnItemExpanding(*lazyItem->data, true);
    EXPECT_GE(hooks.filled, 1);
    // The document's lines replace the placeholder (the control shows what the filler returned).
    const std::vector<std::u16string> below = FakeTreeHost::Texts(lazyItem);
    EXPECT_TRUE(Views::Has(below, u"Filled:"));
    EXPECT_FALSE(Views::Has(below, u"placeholder"));
}

}  // namespace Atsc3InProgramTestLocal
