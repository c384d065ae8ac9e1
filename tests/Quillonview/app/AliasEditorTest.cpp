// The alias editor without a window: opening with a pending alias, cell texts and colours, edits,
// add, delete, import and export, undo and redo, sorting, and what closing writes (and does not).
#include "Quillonview/app/AliasEditor.h"
#include "Quillonview/app/AliasFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace AliasEditorTestLocal {

namespace {

namespace fs = std::filesystem;

std::string Narrow(std::u16string_view s)
{
    return std::string(s.begin(), s.end());
}

struct Dir {
    fs::path dir = fs::temp_directory_path() / ("qv-aliased-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Dir() { fs::create_directories(dir); }
    ~Dir() { fs::remove_all(dir); }
    std::u16string Path(const char* name) const { return (dir / name).u16string(); }
    std::string Read(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// "name=url" per alias, in list order.
std::string Listing(const std::vector<Alias>& aliases)
{
    std::string out;
    for (const Alias& a : aliases)
        out += Narrow(a.GetName()) + "=" + (a.GetUrls().empty() ? "" : Narrow(a.GetUrls()[0].GetUrl())) + ";";
    return out;
}

std::vector<Alias> Five()
{
    return {Alias(u"a", u"udp://239.1.1.1:1"), Alias(u"b", u"udp://239.1.1.2:2"), Alias(u"c", u"udp://239.1.1.3:3"),
            Alias(u"d", u"udp://239.1.1.4:4"), Alias(u"e", u"udp://239.1.1.5:5")};
}

TEST(AliasEditorOpening, APendingAliasIsFocusedWhenKnownAndAppendedWhenNew)
{
    Dir d;
    ASSERT_TRUE(AliasFile::Save(d.Path("Aliases.xml"), Five()));
    {
        AliasEditor known(d.Path("Aliases.xml"), 0, u"c", u"udp://1.1.1.1:1");
        EXPECT_EQ(known.FocusRow(), 3);
        EXPECT_EQ(known.Aliases().size(), 5u);
    }
    {
        AliasEditor fresh(d.Path("Aliases.xml"), 0, u"new", u"udp://1.1.1.1:1");
        EXPECT_EQ(fresh.FocusRow(), 6);
        EXPECT_EQ(Narrow(fresh.Aliases().back().GetName()), "new");
        EXPECT_EQ(fresh.RowCount(), 7);
    }
    AliasEditor none(d.Path("Aliases.xml"), 0);
    EXPECT_EQ(none.FocusRow(), -1);
    AliasEditor missing(d.Path("Missing.xml"), 0);
    EXPECT_TRUE(missing.Aliases().empty());
    EXPECT_FALSE(missing.LoadFailed());
}

TEST(AliasEditorOpening, TitlesByInputKind)
{
    EXPECT_EQ(Narrow(AliasEditor::Title(4)), "Alias Editor - OTT");
    EXPECT_EQ(Narrow(AliasEditor::Title(6)), "Alias Editor - ATSC 3.0");
    EXPECT_EQ(Narrow(AliasEditor::Title(7)), "Alias Editor - SMPTE 2110");
    EXPECT_EQ(Narrow(AliasEditor::Title(0)), "Alias Editor - TS");
}

TEST(AliasEditorCells, HeaderNamesUrlsAndRedForUnusableUrls)
{
    Dir d;
    AliasEditor editor(d.Path("Aliases.xml"), 0);
    editor.Add(-1);
    std::u16string text;
    bool invalid = false;
    ASSERT_TRUE(editor.CellText(0, 1, text));
    EXPECT_EQ(Narrow(text), "URL");
    ASSERT_TRUE(editor.CellText(1, 1, text, &invalid));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(invalid);   // a new row without URL shows red
    editor.EditCell(1, 1, u"  239.1.1.1:5000 ");
    ASSERT_TRUE(editor.CellText(1, 1, text, &invalid));
    EXPECT_EQ(Narrow(text), "239.1.1.1:5000");   // trimmed
    EXPECT_FALSE(invalid);
    EXPECT_FALSE(editor.CellText(2, 0, text));
}

TEST(AliasEditorUndo, AddUndoRedoGivesBackTheAddedAlias)
{
    Dir d;
    AliasEditor editor(d.Path("Aliases.xml"), 0, u"x", u"udp://239.0.0.1:1234");
    editor.Add(1);   // copies the URL of the focused row
    EXPECT_EQ(Narrow(editor.UndoTip()), "Undo add item");
    editor.Undo();
    EXPECT_EQ(editor.Aliases().size(), 1u);
    EXPECT_EQ(Narrow(editor.RedoTip()), "Redo add item");
    editor.Redo();
    ASSERT_EQ(editor.Aliases().size(), 2u);
    EXPECT_EQ(Listing(editor.Aliases()), "x=udp://239.0.0.1:1234;=udp://239.0.0.1:1234;");
}

TEST(AliasEditorUndo, DeleteNonAdjacentRowsUndoRedo)
{
    Dir d;
    ASSERT_TRUE(AliasFile::Save(d.Path("Aliases.xml"), Five()));
    AliasEditor editor(d.Path("Aliases.xml"), 0);
    const std::string before = Listing(editor.Aliases());
    ASSERT_TRUE(editor.Delete({4, 2}));
    EXPECT_EQ(Listing(editor.Aliases()), "a=udp://239.1.1.1:1;c=udp://239.1.1.3:3;e=udp://239.1.1.5:5;");
    editor.Undo();
    EXPECT_EQ(Listing(editor.Aliases()), before);
    editor.Redo();
    EXPECT_EQ(Listing(editor.Aliases()), "a=udp://239.1.1.1:1;c=udp://239.1.1.3:3;e=udp://239.1.1.5:5;");
    ASSERT_TRUE(editor.Delete({1, 3, 2}));   // three rows, the last one included
    EXPECT_TRUE(editor.Aliases().empty());
    editor.Undo();
    EXPECT_EQ(Listing(editor.Aliases()), "a=udp://239.1.1.1:1;c=udp://239.1.1.3:3;e=udp://239.1.1.5:5;");
    EXPECT_FALSE(editor.Delete({}));
    EXPECT_FALSE(editor.Delete({0, 9}));
}

TEST(AliasEditorUndo, EditsImportsAndANewRecordingEmptiesRedo)
{
    Dir d;
    ASSERT_TRUE(AliasFile::Save(d.Path("Aliases.xml"), Five()));
    ASSERT_TRUE(AliasFile::Save(d.Path("other.xml"), {Alias(u"z", u"rtp://10.0.0.9:9")}));
    AliasEditor editor(d.Path("Aliases.xml"), 0);
    const std::string five = Listing(editor.Aliases());

    editor.EditCell(2, 0, u"b");   // unchanged: no action
    EXPECT_FALSE(editor.CanUndo());
    editor.EditCell(2, 0, u"bee");
    EXPECT_EQ(Narrow(editor.UndoTip()), "Undo edit item");
    editor.Undo();
    EXPECT_EQ(Listing(editor.Aliases()), five);
    editor.Redo();
    EXPECT_EQ(Narrow(editor.Aliases()[1].GetName()), "bee");
    editor.Undo();

    EXPECT_FALSE(editor.Import(d.Path("nothing.xml")));
    ASSERT_TRUE(editor.Import(d.Path("other.xml")));
    EXPECT_EQ(Listing(editor.Aliases()), "z=rtp://10.0.0.9:9;");
    EXPECT_FALSE(editor.CanRedo());   // the import dropped the undone edit
    editor.Undo();
    EXPECT_EQ(Listing(editor.Aliases()), five);
    editor.Redo();
    EXPECT_EQ(Listing(editor.Aliases()), "z=rtp://10.0.0.9:9;");

    editor.Undo();
    editor.Undo();
    editor.Undo();   // nothing left: no change
    EXPECT_EQ(Listing(editor.Aliases()), five);
    EXPECT_EQ(Narrow(editor.UndoTip()), "Undo");
}

TEST(AliasEditorSorting, ByNameOrUrlInCodeUnitOrder)
{
    Dir d;
    ASSERT_TRUE(AliasFile::Save(d.Path("Aliases.xml"),
                                {Alias(u"b", u"udp://2"), Alias(u"B", u"udp://1"), Alias(u"ba", u"udp://10")}));
    AliasEditor editor(d.Path("Aliases.xml"), 0);
    EXPECT_TRUE(editor.CompareRows(2, 1, 0));    // "B" < "b"
    EXPECT_TRUE(editor.CompareRows(1, 3, 0));    // a prefix first
    EXPECT_FALSE(editor.CompareRows(3, 1, 0));
    EXPECT_TRUE(editor.CompareRows(3, 1, 1));    // "udp://10" < "udp://2"
    EXPECT_FALSE(editor.CompareRows(1, 1, 1));
    EXPECT_TRUE(editor.CompareRows(-1, 1, 0));
}

TEST(AliasEditorClosing, OkWritesTheCompleteAliasesCancelKeepsTheFile)
{
    Dir d;
    ASSERT_TRUE(AliasFile::Save(d.Path("Aliases.xml"), Five()));
    const std::string original = d.Read("Aliases.xml");
    {
        AliasEditor editor(d.Path("Aliases.xml"), 0);
        editor.EditCell(1, 0, u"");        // the name emptied: the alias goes
        editor.Add(-1);                    // incomplete: goes too
        ASSERT_TRUE(editor.Close(false));
        EXPECT_EQ(editor.Aliases().size(), 5u);   // Cancel: the list as loaded
        EXPECT_EQ(d.Read("Aliases.xml"), original);
    }
    AliasEditor editor(d.Path("Aliases.xml"), 0);
    editor.EditCell(1, 0, u"");
    editor.Add(-1);
    ASSERT_TRUE(editor.Close(true));
    EXPECT_EQ(Listing(editor.Aliases()),
              "b=udp://239.1.1.2:2;c=udp://239.1.1.3:3;d=udp://239.1.1.4:4;e=udp://239.1.1.5:5;");
    EXPECT_EQ(Listing(AliasFile::Load(d.Path("Aliases.xml"))), Listing(editor.Aliases()));
}

TEST(AliasEditorClosing, ADamagedFileIsNeverWrittenOver)
{
    Dir d;
    std::ofstream(d.dir / "Aliases.xml") << "<FriendlyNameConfig><FriendlyName name=\"a\"><Url>udp://";
    const std::string damaged = d.Read("Aliases.xml");
    AliasEditor editor(d.Path("Aliases.xml"), 0, u"n", u"udp://239.1.1.1:1");
    EXPECT_TRUE(editor.LoadFailed());
    EXPECT_EQ(editor.Aliases().size(), 1u);
    std::u16string error;
    EXPECT_FALSE(editor.Close(true, &error));
    EXPECT_NE(Narrow(error).find("not overwritten"), std::string::npos);
    EXPECT_EQ(d.Read("Aliases.xml"), damaged);
}

TEST(AliasEditorClosing, ExportWritesCompleteAliasesAndNoPasswords)
{
    Dir d;
    AliasEditor editor(d.Path("FriendlyNames.xml"), 4, u"live", u"https://anna:secret@cdn.example/live.mpd");
    editor.Add(-1);
    ASSERT_TRUE(editor.Export(d.Path("out.xml")));
    EXPECT_EQ(editor.Aliases().size(), 2u);   // the list is not changed
    EXPECT_EQ(Listing(AliasFile::Load(d.Path("out.xml"))), "live=https://anna@cdn.example/live.mpd;");
    ASSERT_TRUE(editor.Close(true));
    EXPECT_EQ(d.Read("FriendlyNames.xml").find("secret"), std::string::npos);
    EXPECT_NE(d.Read("FriendlyNames.xml").find("anna@cdn.example"), std::string::npos);
}

TEST(AliasEditorClosing, AWriteFailureIsReported)
{
    Dir d;
    AliasEditor editor(d.Path("no-such-folder/Aliases.xml"), 0, u"n", u"udp://239.1.1.1:1");
    std::u16string error;
    EXPECT_FALSE(editor.Close(true, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace AliasEditorTestLocal
