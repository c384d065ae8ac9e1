// The alias editor dialog rendered offscreen: its grid over the alias file with a sortable
// display order, edits through the grid's model that can be undone, deleting selected rows, and
// OK and Cancel. The ribbon's alias box follows the alias file and picks an address by name.
#include "Quillonview/app/AliasFile.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/AliasEditorDialog.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/inputs/AppMessages.h"
#include "platform/gui/GuiTestApp.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace AliasEditorDialogTestLocal {

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("qv-aliasdlg-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { fs::create_directories(dir); }
    ~Folder() { fs::remove_all(dir); }
    std::u16string File(const char* name) const { return (dir / name).u16string(); }
};

std::vector<Alias> Three()
{
    return {Alias(u"news", u"udp://239.1.1.3:1234"), Alias(u"arts", u"udp://239.1.1.1:1234"),
            Alias(u"sport", u"rtp://239.1.1.2:5000")};
}

QString Cell(QTableView& grid, int row, int column)
{
    return grid.model()->index(row, column).data().toString();
}

TEST(AliasEditorDialog, GridSortsTheDisplayOnlyEditsUndoAndOkWrites)
{
    Folder folder;
    ASSERT_TRUE(AliasFile::Save(folder.File("Aliases.xml"), Three()));
    CAliasEditorDialog dialog(folder.File("Aliases.xml"), 0, {}, {}, 1.0f);
    QTableView& grid = dialog.Grid();
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Alias"));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Alias Editor - TS"));
    EXPECT_FALSE(dialog.UndoButton().isEnabled());

    // A click on the URL header sorts the view by URL ("rtp" before "udp"); the list keeps its order.
    grid.horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(Cell(grid, 0, 0), QStringLiteral("sport"));
    EXPECT_EQ(Cell(grid, 1, 0), QStringLiteral("arts"));
    EXPECT_EQ(Cell(grid, 2, 0), QStringLiteral("news"));
    EXPECT_EQ(dialog.Aliases()[0].GetName(), u"news");

    // An edit through the grid edits the alias shown in that row, and can be undone.
    ASSERT_TRUE(grid.model()->setData(grid.model()->index(0, 0), QStringLiteral("football"), Qt::EditRole));
    EXPECT_EQ(dialog.Aliases()[2].GetName(), u"football");
    EXPECT_TRUE(dialog.UndoButton().isEnabled());
    EXPECT_EQ(dialog.UndoButton().toolTip(), QStringLiteral("Undo edit item"));
    dialog.OnUndo();
    EXPECT_EQ(dialog.Aliases()[2].GetName(), u"sport");
    EXPECT_EQ(dialog.RedoButton().toolTip(), QStringLiteral("Redo edit item"));
    dialog.OnRedo();

    // Delete the rows shown second and third (arts and news).
    grid.selectionModel()->select(grid.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(grid.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.OnDeleteItems();
    ASSERT_EQ(dialog.Aliases().size(), 1u);
    EXPECT_EQ(dialog.Aliases()[0].GetName(), u"football");

    // An added row has no URL: its cell shows red. OK drops it and writes the rest.
    grid.setCurrentIndex(QModelIndex());
    dialog.OnAddItem();
    ASSERT_EQ(grid.model()->rowCount(), 2);
    bool red = false;
    for (int r = 0; r < 2; ++r)
        red |= grid.model()->index(r, 1).data(Qt::BackgroundRole).value<QColor>() == QColor(255, 0, 0);
    EXPECT_TRUE(red);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<Alias> written = AliasFile::Load(folder.File("Aliases.xml"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].GetName(), u"football");
    EXPECT_EQ(written[0].GetUrls()[0].GetUrl(), u"rtp://239.1.1.2:5000");
}

TEST(AliasEditorDialog, CancelGivesBackTheLoadedListAndWritesNothing)
{
    Folder folder;
    ASSERT_TRUE(AliasFile::Save(folder.File("Aliases.xml"), Three()));
    const auto before = fs::last_write_time(folder.dir / "Aliases.xml");
    CAliasEditorDialog dialog(folder.File("Aliases.xml"), 0, u"new", u"udp://239.5.5.5:1234", 1.0f);
    EXPECT_EQ(dialog.Grid().model()->rowCount(), 4);   // the pending alias was appended and focused
    EXPECT_EQ(dialog.FocusRow(), 4);
    dialog.reject();
    EXPECT_EQ(dialog.Aliases().size(), 3u);
    EXPECT_EQ(fs::last_write_time(folder.dir / "Aliases.xml"), before);
}

// The main window with its data folder in a scratch folder and a control thread that answers.
struct Control : IMessageHandler {
    std::vector<std::u16string> selected;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_SELECT_INPUT && lParam)
            selected.push_back(*reinterpret_cast<const std::u16string*>(uintptr_t(lParam)));
        return 0;
    }
};

TEST(AliasBox, TheRibbonShowsTheAliasOfAnAddressAndOpensAnAliasByName)
{
    Folder folder;
    ::setenv("QUILLONVIEW_DATA_HOME", folder.dir.c_str(), 1);
    fs::create_directories(folder.dir / "Morvik" / "Quillonview");
    ASSERT_TRUE(AliasFile::Save((folder.dir / "Morvik" / "Quillonview" / "Aliases.xml").u16string(), Three()));

    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&] { return kind; };
    access.setInputKind = [&](int32_t k) { kind = k; };
    access.controlThread = [&]() -> IMessageHandler* { return &control; };
    access.stopControlThread = [] {};
    CMainFrame frame(access, doc, 1.0f);
    frame.StartUp();

    // A typed address that an alias holds shows the alias's name, and the button edits aliases.
    ASSERT_TRUE(frame.OpenAddress(u"udp://239.1.1.1:1234"));
    AdapterPanel& panel = frame.Home()->Adapter();
    EXPECT_EQ(panel.SelectedAliasName(), u"arts");
    EXPECT_EQ(panel.AliasButtonTip(), u"Edit aliases");
    EXPECT_EQ(options.recentIp.front(), u"udp://239.1.1.1:1234");
    EXPECT_EQ(panel.History(0).front(), u"udp://239.1.1.1:1234");
    EXPECT_EQ(frame.Ribbon().FindElementById(RibbonIds::kUrl, true)->items.front(), u"239.1.1.1:1234");

    // Choosing "sport" in the alias box opens its RTP address.
    RibbonElement* box = frame.Ribbon().FindElementById(RibbonIds::kAlias, true);
    ASSERT_NE(box, nullptr);
    box->selected = 2;
    EXPECT_TRUE(frame.OnRibbonCommand(RibbonIds::kAlias));
    ASSERT_FALSE(control.selected.empty());
    EXPECT_EQ(control.selected.back(), u"rtp://239.1.1.2:5000");

    // An address no alias holds offers to add it.
    ASSERT_TRUE(frame.OpenAddress(u"udp://239.7.7.7:1234"));
    EXPECT_EQ(panel.SelectedAliasName(), u"");
    EXPECT_EQ(panel.AliasButtonTip(), u"Add to aliases");
    frame.close();
    ::unsetenv("QUILLONVIEW_DATA_HOME");
}

}  // namespace

}  // namespace AliasEditorDialogTestLocal
