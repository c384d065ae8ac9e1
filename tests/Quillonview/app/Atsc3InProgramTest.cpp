// The ATSC 3.0 part of the document and its two views without a window: a snapshot moves into the
// document, the trees follow the refresh bits, the views show the placeholders once and the
// adapter's text while it is lost or taken, updates wait while a view is hidden, and the decoding
// choice follows the services of new snapshots.

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/app/Atsc3ViewLogic.h"
#include "Quillonview/app/DecodeSelection.h"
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

}  // namespace Atsc3InProgramTestLocal
