// The teletext lines of the information trees: which lines stand for a teletext PID or page, what
// selecting one does to the document's teletext selection, and the "Show page" line menu.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextLineCommands.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/gentree/GenTreeItem.h"

#include <gtest/gtest.h>

namespace TeletextLineCommandsTestLocal {

namespace {

constexpr std::uint32_t kPidLine = GenTreeItem::FlagDocumentMenuPid | GenTreeItem::FlagLabelValueLine;
constexpr std::uint32_t kPageLine = GenTreeItem::FlagDocumentMenuPage | GenTreeItem::FlagLabelValueLine;
constexpr std::int32_t kTeletextPid = 0x45;
constexpr std::int32_t kSubtitlePid = 0x46;
constexpr std::int32_t kVideoPid = 0x100;

std::int64_t PageValue(std::int32_t pid, std::int32_t magazine, std::int32_t page, std::int32_t subpage, bool all)
{
    TeletextPageTree::PageRef ref;
    ref.pid = pid;
    ref.magazine = magazine;
    ref.page = page;
    ref.subpage = subpage;
    ref.allSubpages = all;
    return TeletextPageTree::EncodeUserValue(ref);
}

struct Document : IDocumentView {
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    std::vector<std::uint32_t> hints;

    Document()
    {
        Pid& teletext = doc.m_pidDatabase[kTeletextPid];
        teletext.streamType = 6;
        teletext.privateDataKind = Pid::kPrivateTeletext;
        // Private data of another kind (subtitles) is no teletext.
        Pid& subtitles = doc.m_pidDatabase[kSubtitlePid];
        subtitles.streamType = 6;
        subtitles.privateDataKind = 0;
        doc.m_pidDatabase[kVideoPid].streamType = 0x1B;
        doc.AddDocumentView(this);
    }
    ~Document() override { doc.RemoveDocumentView(this); }
    void OnDocumentUpdate(std::uint32_t hint) override { hints.push_back(hint); }
};

}  // namespace

TEST(TeletextLineCommands, OnlyTeletextPidAndPageLinesStandForARequest)
{
    Document d;
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::int64_t userValue;
        bool request;
        bool pageLine;
    };
    const Case cases[] = {
        {"a teletext PID line", kPidLine, kTeletextPid, true, false},
        {"a subtitle PID line", kPidLine, kSubtitlePid, false, false},
        {"a video PID line", kPidLine, kVideoPid, false, false},
        {"a PID line out of range", kPidLine, 0x2000, false, false},
        {"a page line", kPageLine, PageValue(kTeletextPid, 1, 0x00, 127, true), true, true},
        {"a sub-page line", kPageLine, PageValue(kTeletextPid, 1, 0x00, 2, false), true, true},
        {"a magazine line", kPageLine, PageValue(kTeletextPid, 1, 0x00, 123, true), false, false},
        {"a page line of a video PID", kPageLine, PageValue(kVideoPid, 1, 0x00, 127, true), false, false},
        {"a line without a menu flag", GenTreeItem::FlagLabelValueLine, kTeletextPid, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = TeletextLineCommands::RequestOf(d.doc, c.flags, c.userValue);
        ASSERT_EQ(request.has_value(), c.request);
        if (request) {
            EXPECT_EQ(request->pid, kTeletextPid);
            EXPECT_EQ(request->pageLine, c.pageLine);
        }
    }
}

TEST(TeletextLineCommands, SelectingALineChangesTheTeletextSelectionOnce)
{
    Document d;
    // A PID line: its first page.
    EXPECT_TRUE(TeletextLineCommands::Select(d.doc, kPidLine, kTeletextPid));
    EXPECT_EQ(d.doc.m_teletextPid, kTeletextPid);
    EXPECT_EQ(d.doc.m_teletextPageKey, -1);
    EXPECT_EQ(d.hints, std::vector<std::uint32_t>{TeletextLineCommands::kHintTeletext});
    // The same PID again, or a line that is no teletext line, changes nothing.
    d.doc.m_teletextPageKey = 0x1230000;
    EXPECT_FALSE(TeletextLineCommands::Select(d.doc, kPidLine, kTeletextPid));
    EXPECT_FALSE(TeletextLineCommands::Select(d.doc, kPidLine, kVideoPid));
    EXPECT_EQ(d.doc.m_teletextPageKey, 0x1230000);
    EXPECT_EQ(d.hints.size(), 1u);
    // Page 100 (magazine 1 coded as page 0x00): its first sub-page.
    EXPECT_TRUE(TeletextLineCommands::Select(d.doc, kPageLine, PageValue(kTeletextPid, 1, 0x00, 127, true)));
    EXPECT_EQ(d.doc.m_teletextPageKey, (0x100 << 16) | 0xFFFF);
    EXPECT_EQ(d.hints.size(), 2u);
}

TEST(TeletextLineCommands, ShowPageSelectsTheLineOfTheMenuEvenWhenItIsShown)
{
    Document d;
    TeletextLineCommands commands;
    EXPECT_FALSE(commands.ShowPage(d.doc)) << "no menu was opened";
    EXPECT_FALSE(commands.PrepareMenu(d.doc, kPidLine, kVideoPid)) << "no menu for a video PID";
    EXPECT_FALSE(commands.ShowPage(d.doc));

    d.doc.m_teletextPid = kTeletextPid;
    d.doc.m_teletextPageKey = 0x1230000;
    ASSERT_TRUE(commands.PrepareMenu(d.doc, kPidLine, kTeletextPid));
    // The selection moves on before the command arrives; the command takes the menu's line.
    d.doc.m_teletextPid = 0xFFFF;
    EXPECT_TRUE(commands.ShowPage(d.doc));
    EXPECT_EQ(d.doc.m_teletextPid, kTeletextPid);
    EXPECT_EQ(d.doc.m_teletextPageKey, -1);
    EXPECT_EQ(d.hints, std::vector<std::uint32_t>{TeletextLineCommands::kHintTeletext});
    // The menu's line is used once.
    EXPECT_FALSE(commands.ShowPage(d.doc));
}

}  // namespace TeletextLineCommandsTestLocal
