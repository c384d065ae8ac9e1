// The adapter button's drop-down without a screen: which adapters serve an input kind and which
// are greyed with the reason, the entries' ids and data words, a selected adapter that vanished
// from a new list, a list that arrives while the drop-down is open, and the caption.
#include "Quillonview/app/AdapterButton.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <gtest/gtest.h>

namespace AdapterButtonTestLocal {

namespace {

using AdapterPtr = ZqSelectAdapterRibbonButton::AdapterPtr;
using AdapterList = ZqSelectAdapterRibbonButton::AdapterList;

AdapterPtr File(std::u16string path)
{
    auto file = Adapter::DescriptionFile::Create();
    file->m_path = std::move(path);
    return file;
}

// A network port (serves the TS, OTT and ATSC 3.0 kinds) or an ATSC 3.0 receiver, told apart by
// serial.
AdapterPtr Port(uint64_t serial, int32_t capability = Adapter::DescriptionHw::kCapIp)
{
    auto hw = std::make_shared<Adapter::DescriptionHw>();
    hw->m_category = Adapter::DescriptionHw::kUsb;
    hw->m_serial = serial;
    hw->SetCap(capability);
    return hw;
}

struct Button {
    RibbonElement element;
    ZqSelectAdapterRibbonButton button{&element};
    std::vector<uint32_t> Ids() const
    {
        std::vector<uint32_t> ids;
        for (const RibbonElement& e : element.subItems)
            ids.push_back(e.id);
        return ids;
    }
};

}  // namespace

TEST(AdapterButton, EntriesFollowTheInputKindWithTheReasonForTheUnsuitable)
{
    const AdapterPtr file = File(u"/data/a.ts");
    const AdapterPtr nic = Port(7);
    const AdapterPtr atsc3 = Port(9, Adapter::DescriptionHw::kCapRxAtsc3);
    const AdapterList all{atsc3, file, nic};
    struct Case {
        int32_t kind;
        std::vector<uint32_t> ids;
        std::u16string reason;   // of the greyed entries
    };
    const Case cases[] = {
        {0, {33002, 33003, 33041}, u"This adapter is not suitable for TS"},
        {4, {33002, 33041, 33041}, u"This adapter is not suitable for OTT"},
        {5, {33002, 33003, 33004}, u""},
        {6, {33002, 33003, 33004}, u""},
        {7, {33041, 33041, 33041}, u"This adapter is not suitable for SMPTE 2110"},
        {8, {33041, 33041, 33041}, u"This adapter is not suitable for DAB/DAB+"},
    };
    for (const Case& c : cases) {
        Button b;
        b.button.SetInputKind(c.kind);
        b.button.SetAdapters(&all);
        EXPECT_EQ(b.Ids(), c.ids) << c.kind;
        int32_t greyed = 0;
        for (const RibbonElement& e : b.element.subItems) {
            if (e.id == ZqSelectAdapterRibbonButton::kUnsuitableId) {
                ++greyed;
                EXPECT_FALSE(e.enabled);
                EXPECT_EQ(e.tooltip, c.reason) << c.kind;
                EXPECT_EQ(e.data, greyed) << "the running count of the greyed entries";
                EXPECT_EQ(e.label.rfind(u" -  ", 0), 0u) << "no number";
            } else {
                EXPECT_TRUE(e.enabled);
                EXPECT_TRUE(e.tooltip.empty());
            }
        }
    }
    // A DAB receiver under both ATSC 3.0 kinds.
    const AdapterList dab{Port(11, Adapter::DescriptionHw::kCapRxDab)};
    for (int32_t kind : {5, 6}) {
        Button b;
        b.button.SetInputKind(kind);
        b.button.SetAdapters(&dab);
        ASSERT_EQ(b.element.subItems.size(), 1u);
        EXPECT_EQ(b.element.subItems[0].tooltip, u"This adapter is not suitable for ATSC 3.0");
    }
    // The order of the list is kept within each group: under DVB the file, then the port.
    Button b;
    b.button.SetAdapters(&all);
    ASSERT_EQ(b.element.subItems.size(), 3u);
    EXPECT_EQ(b.element.subItems[0].label, u"1: a.ts (/data/a.ts)");
    EXPECT_EQ(b.element.subItems[0].data, 1);
    EXPECT_EQ(b.element.subItems[1].data, 2);
    EXPECT_EQ(b.button.AdapterAt(b.element.subItems[1].data), nic);
    EXPECT_EQ(b.button.AdapterAt(b.element.subItems[0].data | 0x10000), file) << "only the low 16 bits count";
    EXPECT_EQ(b.button.AdapterAt(3), nullptr);
    EXPECT_EQ(b.button.AdapterAt(0), nullptr);
}

TEST(AdapterButton, AVanishedSelectionStaysAmongItsOldNeighboursUntilAnotherIsChosen)
{
    const AdapterPtr a = Port(1), b = Port(2), c = Port(3), d = Port(4);
    Button x;
    const AdapterList first{a, b, c};
    x.button.SetAdapters(&first);
    x.button.SetSelection(b, b->GetSourceUrl());
    EXPECT_EQ(x.button.Position(), 2);
    EXPECT_EQ(x.element.data, 2);

    // b is gone and a new port came first: b stays after a, marked as vanished.
    const AdapterList second{d, a, c};
    x.button.SetAdapters(&second);
    ASSERT_EQ(x.button.Suitable(), (AdapterList{d, a, b, c}));
    ASSERT_EQ(x.element.subItems.size(), 4u);
    EXPECT_EQ(x.element.subItems[2].data, 3 | ZqSelectAdapterRibbonButton::kVanished);
    EXPECT_EQ(x.element.subItems[2].id, 33004u);
    EXPECT_EQ(x.element.subItems[1].data, 2);
    EXPECT_EQ(x.button.Position(), 3 | ZqSelectAdapterRibbonButton::kVanished);
    EXPECT_EQ(x.element.data & ZqSelectAdapterRibbonButton::kVanished, ZqSelectAdapterRibbonButton::kVanished);

    // The same list again keeps it so; choosing c lets it go.
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.button.Suitable().size(), 4u);
    x.button.SetSelection(c, c->GetSourceUrl());
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.button.Suitable(), second);
    EXPECT_EQ(x.button.Position(), 3);
    for (const RibbonElement& e : x.element.subItems)
        EXPECT_EQ(e.data & ZqSelectAdapterRibbonButton::kVanished, 0);

    // A selection that had no place in the list goes to its end.
    Button y;
    y.button.SetSelection(d, d->GetSourceUrl());
    y.button.SetAdapters(&first);
    EXPECT_EQ(y.button.Suitable(), (AdapterList{a, b, c, d}));
}

// The file chosen in a transport-stream mode, under the DAB and SMPTE 2110 kinds that cannot use
// it: it is there, so it is listed once, greyed, and is not a vanished selection.
TEST(AdapterButton, ASelectionUnsuitableForTheKindIsListedOnceGreyed)
{
    const AdapterPtr file = File(u"/data/a.ts");
    const AdapterPtr nic = Port(7);
    const AdapterList all{file, nic};
    for (const int32_t kind : {7, 8}) {
        SCOPED_TRACE(kind);
        Button b;
        b.button.SetAdapters(&all);
        b.button.SetSelection(file, file->GetSourceUrl());
        ASSERT_EQ(b.button.Position(), 1);
        b.button.SetInputKind(kind);
        b.button.SetAdapters(&all);
        int named = 0;
        for (const RibbonElement& e : b.element.subItems)
            if (e.label.find(u"a.ts") != std::u16string::npos) {
                ++named;
                EXPECT_FALSE(e.enabled);
                EXPECT_EQ(e.data & ZqSelectAdapterRibbonButton::kVanished, 0);
            }
        EXPECT_EQ(named, 1);
        EXPECT_TRUE(b.button.Suitable().empty());
        EXPECT_EQ(b.button.Position() & ZqSelectAdapterRibbonButton::kVanished, 0);
        // Back in the file's kind, it is the selection again.
        b.button.SetInputKind(0);
        b.button.SetAdapters(&all);
        EXPECT_EQ(b.button.Position(), 1);
    }
}

// The state bits choose the picture drawn over the adapter's: vanished first, then a lost link.
TEST(AdapterButton, OverlaysShowAVanishedAndADisconnectedAdapter)
{
    using B = ZqSelectAdapterRibbonButton;
    struct Case {
        int32_t data, overlay;
    };
    for (const Case c : {Case{3, -1}, Case{3 | B::kVanished, B::kOverlayVanished},
                         Case{B::kVanished | B::kDisconnectedOther, B::kOverlayVanished},
                         Case{2 | B::kDisconnectedAdapterIcon, B::kOverlayDisconnectedAdapterIcon},
                         Case{1 | B::kDisconnectedOther, B::kOverlayDisconnectedOther}})
        EXPECT_EQ(B::OverlayOf(c.data), c.overlay) << std::hex << c.data;

    const AdapterPtr a = Port(1), b = Port(2);
    auto down = std::make_shared<Adapter::DescriptionHw>(static_cast<const Adapter::DescriptionHw&>(*Port(3)));
    down->m_disconnected = true;
    Button x;
    const AdapterList first{a, b, down};
    x.button.SetAdapters(&first);
    x.button.SetSelection(b, b->GetSourceUrl());
    ASSERT_EQ(x.element.subItems.size(), 3u);
    EXPECT_EQ(x.element.overlay, -1);
    EXPECT_EQ(x.element.subItems[0].overlay, -1);
    // A receiver without its own picture for a lost link gets the general one.
    EXPECT_EQ(x.element.subItems[2].data & B::kDisconnectedOther, B::kDisconnectedOther);
    EXPECT_EQ(x.element.subItems[2].overlay, B::kOverlayDisconnectedOther);

    // The selected adapter vanishes: the button and its entry show it.
    const AdapterList second{a, down};
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.element.overlay, B::kOverlayVanished);
    ASSERT_EQ(x.element.subItems.size(), 3u);
    EXPECT_EQ(x.element.subItems[1].overlay, B::kOverlayVanished);
    // Another choice: no overlay on the button.
    x.button.SetSelection(a, a->GetSourceUrl());
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.element.overlay, -1);
    // The selected adapter's link goes down.
    x.button.SetSelection(down, down->GetSourceUrl());
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.element.overlay, B::kOverlayDisconnectedOther);
}

// Each change of the caption or of its overlay is told once.
TEST(AdapterButton, ChangesOfTheCaptionAndItsOverlayAreToldOnce)
{
    auto down = std::make_shared<Adapter::DescriptionHw>(static_cast<const Adapter::DescriptionHw&>(*Port(3)));
    down->m_disconnected = true;
    const AdapterPtr up = Port(4);
    Button x;
    std::vector<std::pair<std::u16string, int32_t>> told;
    x.button.captionShown = [&](const std::u16string& caption, int32_t overlay) { told.emplace_back(caption, overlay); };
    const AdapterList list{up, down};
    x.button.SetAdapters(&list);
    x.button.SetSelection(down, down->GetSourceUrl());
    x.button.SetAdapters(&list);
    x.button.SetSelection(up, up->GetSourceUrl());
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], std::make_pair(std::u16string(u"Select adapter"), -1));
    EXPECT_EQ(told[1].second, ZqSelectAdapterRibbonButton::kOverlayDisconnectedOther);
    EXPECT_EQ(told[1].first, x.element.subItems[1].label);
    EXPECT_EQ(told[2], std::make_pair(x.element.subItems[0].label, -1));
}

TEST(AdapterButton, AListThatArrivesWhileTheDropDownIsOpenWaitsUntilItOpensAgain)
{
    const AdapterPtr file = File(u"/data/a.ts");
    const AdapterPtr a = Port(1), b = Port(2);
    Button x;
    const AdapterList first{file, a};
    x.button.SetAdapters(&first);
    x.button.SetSelection(file, u"file:///data/b.ts");
    const std::u16string caption = x.element.text;
    EXPECT_NE(caption.find(u"b.ts"), std::u16string::npos) << "the caption names the running file";

    x.button.SetDropDownOpen(true);
    const AdapterList second{file, a, b};
    x.button.SetAdapters(&second);
    EXPECT_EQ(x.element.subItems.size(), 2u);
    EXPECT_TRUE(x.button.Pending());
    EXPECT_EQ(x.element.text, caption);

    x.button.SetDropDownOpen(false);
    x.button.SetAdapters(nullptr);
    EXPECT_FALSE(x.button.Pending());
    EXPECT_EQ(x.element.subItems.size(), 3u);
    EXPECT_EQ(x.element.subItems[2].id, 33004u);
}

TEST(AdapterButton, TheFortiethSuitableAdapterCannotBeChosen)
{
    AdapterList ports;
    for (uint64_t serial = 1; serial <= 40; ++serial)
        ports.push_back(Port(serial));
    Button x;
    x.button.SetAdapters(&ports);
    ASSERT_EQ(x.element.subItems.size(), 40u);
    EXPECT_EQ(x.element.subItems[38].id, 33040u);
    EXPECT_TRUE(x.element.subItems[38].enabled);
    EXPECT_EQ(x.element.subItems[39].id, 33041u);
    EXPECT_FALSE(x.element.subItems[39].enabled);
}

TEST(AdapterButton, CaptionForAnAdapterASourceOrNothing)
{
    Button x;
    x.button.SetSelection(nullptr, u"");
    EXPECT_EQ(x.element.text, u"Select adapter");

    // A source without an adapter: it is named, and counts as not in the list.
    x.button.SetSelection(nullptr, u"udp://239.1.1.1:1234");
    EXPECT_NE(x.element.text.find(u"239.1.1.1"), std::u16string::npos);
    EXPECT_EQ(x.button.Position(), ZqSelectAdapterRibbonButton::kVanished);
    EXPECT_EQ(x.element.data, 0);
    x.button.SetSelection(nullptr, u"udp://user:secret@239.1.1.1:1234");
    EXPECT_EQ(x.element.text.find(u"secret"), std::u16string::npos);

    // A long path is shortened with an ellipsis and keeps the file's name.
    const std::u16string deep = u"/srv/captures/" + std::u16string(120, u'd') + u"/night.ts";
    const AdapterPtr file = File(deep);
    const AdapterList list{file};
    x.button.SetAdapters(&list);
    x.button.SetSelection(file, u"file://" + deep);
    EXPECT_LE(x.element.text.size(), ZqSelectAdapterRibbonButton::kCaptionCharacters);
    EXPECT_NE(x.element.text.find(u"..."), std::u16string::npos);
    EXPECT_NE(x.element.text.find(u"night.ts"), std::u16string::npos);
    EXPECT_EQ(x.element.data, 1);
}

}  // namespace AdapterButtonTestLocal
