// The teletext page subtree: the "Pages" line, magazines, pages and sub-pages with their times,
// and the user values that a selection reads back.

#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/gentree/GenTree.h"

#include <gtest/gtest.h>

namespace TeletextPageTreeTestLocal {

using namespace TeletextPageTree;

namespace {

void AddPage(Teletext::ZQTeletext& store, std::uint16_t number, std::uint8_t subpage, std::uint32_t displayMs = 0,
             std::uint32_t cycleMs = 0)
{
    Teletext::TtPage page;
    page.page = number;
    page.subpageIndex = subpage;
    page.displayTimeMs = displayMs;
    page.cycleTimeMs = cycleMs;
    store.pages[page.Key()] = page;
}

std::u16string Label(const GenTreeNode* node) { return node->Item().m_column[0].m_text; }
std::u16string Detail(const GenTreeNode* node) { return node->Item().m_column[2].m_text; }

struct Fixture {
    Teletext::TtDecoderMap decoders;
    GenTree tree;
    GenTreeNode* root;
    Fixture() { root = tree.SetRoot(GenTreeItem()); }
    GenTreeNode* Pages(std::int32_t pid)
    {
        AddPagesNode(*root, decoders, pid);
        return root->LastChild();
    }
};

}  // namespace

TEST(TeletextPageTree, APidWithoutStoreShowsEmptyPagesWithoutChildren)
{
    Fixture f;
    GenTreeNode* pages = f.Pages(0x42C);
    EXPECT_EQ(Label(pages), u"Pages");
    EXPECT_EQ(pages->Item().m_column[1].m_text, u"  (empty)");
    EXPECT_EQ(pages->ChildCount(), 0u);
    EXPECT_EQ(pages->Item().m_flags & GenTreeItem::FlagPopulateOnDemand, 0u);
    EXPECT_FALSE(PopulateNode(*pages, f.decoders));
}

TEST(TeletextPageTree, MagazinesCountTheirEntries)
{
    Fixture f;
    Teletext::ZQTeletext& store = f.decoders.GetDecoder(0x42C);
    AddPage(store, 0x100, 0);
    AddPage(store, 0x123, 0);
    AddPage(store, 0x0A5, 0);   // magazine 8
    GenTreeNode* pages = f.Pages(0x42C);
    EXPECT_EQ(Detail(pages), u"  (3)");
    ASSERT_EQ(pages->ChildCount(), 1u);   // the placeholder
    ASSERT_TRUE(PopulateNode(*pages, f.decoders));
    ASSERT_EQ(pages->ChildCount(), 8u);
    const char16_t* counts[8] = {u"  (2)", u"  (0)", u"  (0)", u"  (0)", u"  (0)", u"  (0)", u"  (0)", u"  (1)"};
    for (int m = 0; m < 8; ++m) {
        const GenTreeNode* magazine = pages->Children()[static_cast<std::size_t>(m)];
        EXPECT_EQ(Label(magazine), u"Magazine " + std::u16string(1, char16_t(u'1' + m)));
        EXPECT_EQ(Detail(magazine), counts[m]);
        EXPECT_EQ(magazine->ChildCount(), 1u);
    }
    // Magazine 8 is stored as 0 in the user value and read back as 8.
    GenTreeNode* eight = pages->Children()[7];
    EXPECT_EQ((eight->Item().m_userValue >> 21) & 7, 0);
    ASSERT_TRUE(PopulateNode(*eight, f.decoders));
    ASSERT_EQ(eight->ChildCount(), 1u);
    EXPECT_EQ(Label(eight->FirstChild()), u"8A5");
    const PageRef ref = DecodeUserValue(eight->FirstChild()->Item().m_userValue);
    EXPECT_EQ(ref.pid, 0x42C);
    EXPECT_EQ(ref.magazine, 8);
    EXPECT_EQ(ref.page, 0xA5);
    EXPECT_TRUE(ref.allSubpages);
}

TEST(TeletextPageTree, PagesSubpagesAndTimes)
{
    Fixture f;
    Teletext::ZQTeletext& store = f.decoders.GetDecoder(0x42C);
    AddPage(store, 0x100, 0, 12345, 0);
    AddPage(store, 0x100, 1, 500, 20000);
    AddPage(store, 0x100, 2);
    AddPage(store, 0x101, 0);
    GenTreeNode* pages = f.Pages(0x42C);
    PopulateNode(*pages, f.decoders);
    GenTreeNode* one = pages->Children()[0];
    ASSERT_TRUE(PopulateNode(*one, f.decoders));
    ASSERT_EQ(one->ChildCount(), 2u);
    GenTreeNode* p100 = one->Children()[0];
    GenTreeNode* p101 = one->Children()[1];
    EXPECT_EQ(Label(p100), u"100");
    EXPECT_EQ(Detail(p100), u"  (3)");
    EXPECT_EQ(Detail(p101), u"");
    // Page 100: its own times, then the two sub-pages with theirs.
    ASSERT_EQ(p100->ChildCount(), 4u);
    EXPECT_EQ(Label(p100->Children()[0]), u"Display time:");
    EXPECT_NE(p100->Children()[0]->Item().m_column[1].m_text.find(u"12.3 s"), std::u16string::npos);
    EXPECT_NE(p100->Children()[1]->Item().m_column[1].m_text.find(u"-"), std::u16string::npos);
    GenTreeNode* sub1 = p100->Children()[2];
    EXPECT_EQ(Label(sub1), u"100.1");
    EXPECT_NE(sub1->Children()[1]->Item().m_column[1].m_text.find(u"20.0 s"), std::u16string::npos);
    EXPECT_EQ(Label(p100->Children()[3]), u"100.2");
    const PageRef ref = DecodeUserValue(sub1->Item().m_userValue);
    EXPECT_EQ(ref.subpage, 1);
    EXPECT_FALSE(ref.allSubpages);
}

TEST(TeletextPageTree, AVanishedStoreGivesTheDashLine)
{
    Fixture f;
    AddPage(f.decoders.GetDecoder(0x42C), 0x100, 0);
    GenTreeNode* pages = f.Pages(0x42C);
    PopulateNode(*pages, f.decoders);
    f.decoders.DeleteTeletextDecoder(0x42C);
    GenTreeNode* one = pages->Children()[0];
    ASSERT_TRUE(PopulateNode(*one, f.decoders));
    ASSERT_EQ(one->ChildCount(), 1u);
    EXPECT_EQ(Label(one->FirstChild()), u"  -");
    EXPECT_TRUE(DecodeUserValue(one->FirstChild()->Item().m_userValue).allSubpages);
}

// A real sub-page number of 122 and above is that sub-page, not "all sub-pages".
TEST(TeletextPageTree, HighSubpageNumbersAreNotReadAsAllSubpages)
{
    for (int subpage : {0, 1, 122, 123, 127}) {
        PageRef ref;
        ref.pid = 0x1FFF;
        ref.page = 0x99;
        ref.magazine = 3;
        ref.subpage = subpage;
        const PageRef back = DecodeUserValue(EncodeUserValue(ref));
        EXPECT_EQ(back.subpage, subpage);
        EXPECT_FALSE(back.allSubpages) << subpage;
        EXPECT_EQ(back.pid, 0x1FFF);
        EXPECT_EQ(back.page, 0x99);
        EXPECT_EQ(back.magazine, 3);
    }
}

}  // namespace TeletextPageTreeTestLocal
