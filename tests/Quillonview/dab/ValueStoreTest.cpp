/*
 * Checks how FIG records are looked up and how their lines are laid out in a tree. The lookup
 * tests write records straight into a FigDatabase under a {type, extension} pair and a numeric
 * key, then query it, so no FIG bytes are parsed. The record test covers the text dump and the
 * errors for absent fields, and the last test builds a small tree and reads back its column text,
 * colours and flags.
 */
#include "DabTestSupport.h"

#include "Quillonview/dab/FigTreeLines.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/gentree/GenTreeNode.h"

#include <gtest/gtest.h>

namespace ValueStoreTestLocal {

using DabGen::Fig;
using DabGen::Fig0Header;
using DabTest::ClockedAnalyzer;
using DabTest::Join;

namespace {

// Fills in the record only; the caller must file it under the matching {1, extension} and key
// itself. The short label is the first two characters, so "Programme" gives "Pr".
Dab::FigRecord Labelled(int extension, std::int64_t key, const std::string& label)
{
    Dab::FigRecord r;
    r.type = 1;
    r.extension = extension;
    r.key = key;
    r.label = label;
    r.shortLabel = label.substr(0, 2);
    return r;
}

}  // namespace

TEST(FigValueStore, LabelLookups)
{
    Dab::FigDatabase db(&DabTest::Definition());
    db.Records()[{1, 1}][0x5A01] = Labelled(1, 0x5A01, "Programme");
    db.Records()[{1, 5}][0x5A01] = Labelled(5, 0x5A01, "Data");
    // Packs the service id above a four-bit component number: 0x5A01 and 2 give 0x5A012.
    const std::int64_t component = (std::int64_t{0x5A01} << 4) | 2;
    db.Records()[{1, 4}][component] = Labelled(4, component, "Component");
    // With the low four bits zero, the extension 4 lookup falls to the service's own label under
    // {1, 1}.
    EXPECT_EQ(db.GetLabel(4, std::int64_t{0x5A01} << 4, false).text, "Programme");
    // Bit 36 set in the key turns the same lookup to the {1, 5} record, although the service id is
    // unchanged.
    EXPECT_EQ(db.GetLabel(4, (std::int64_t{1} << 36) | (std::int64_t{0x5A01} << 4), false).text, "Data");
    EXPECT_EQ(db.GetLabel(4, component, false).text, "Component");
    EXPECT_EQ(db.GetLabel(1, 0x5A01, true).text, "Pr");
    // An unknown label comes back as an ordinary value with empty text, not as kNotAvailable,
    // which is what GetLanguage returns for a miss.
    const ValueCell missing = db.GetLabel(1, 0x5A02, false);
    EXPECT_EQ(missing.kind, ValueCell::kValue);
    EXPECT_EQ(missing.text, "");
}

TEST(FigValueStore, LanguageLookups)
{
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigRecord byScId;
    byScId.SetValue("Language", 0, 0x09);
    // 4108 is 4096 + 12: SCId 12 with bit 12 set, which keeps it apart from a SubChId key.
    db.Records()[{0, 5}][4108] = byScId;
    EXPECT_EQ(db.GetLanguage(12, 3).text, "English");  // the SCId wins over the SubChId
    EXPECT_EQ(db.GetLanguage(std::nullopt, 3).kind, ValueCell::kNotAvailable);
    EXPECT_EQ(db.GetLanguage(std::nullopt, std::nullopt).kind, ValueCell::kNotAvailable);
}

TEST(FigValueStore, UsesXpad)
{
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigRecord app;
    app.SetValue("Pd", 0, 0);
    app.SetValue("Sid", 0, 0x5A01);
    app.SetValue("ScIdS", 0, 1);
    app.SetValue("UserAppLength", 0, 4);
    EXPECT_FALSE(db.UsesXpad(app));  // no FIG 0/8
    Dab::FigRecord shortForm;
    shortForm.SetValue("SubChId", 0, 3);
    // The key joins the application's Sid and ScIdS, so 0x5A01 and 1 must give 0x5A011 for the
    // lookup to hit.
    db.Records()[{0, 8}][(std::int64_t{0x5A01} << 4) | 1] = shortForm;
    EXPECT_TRUE(db.UsesXpad(app));
    app.SetValue("UserAppLength", 0, 3);
    EXPECT_FALSE(db.UsesXpad(app));
    // Restores the length that passed before, so the last check can fail only through the replaced
    // record.
    app.SetValue("UserAppLength", 0, 4);
    Dab::FigRecord longForm;
    longForm.SetValue("ScId", 0, 12);
    // Assignment replaces the whole record, so no SubChId from the short form remains beside the
    // ScId.
    db.Records()[{0, 8}][(std::int64_t{0x5A01} << 4) | 1] = longForm;
    EXPECT_FALSE(db.UsesXpad(app));
}

TEST(FigValueStore, DescriptionAndMissingValues)
{
    Dab::FigRecord r;
    r.type = 0;
    r.extension = 1;
    r.key = 5;
    r.SetValue("SubChId", 0, 5);
    r.SetValue("StartAddr", 0, 40);
    // SubChId was set first but is listed second: the dump does not follow insertion order.
    EXPECT_EQ(r.Describe(), "Contents of the FIG currently being decoded:\nFIG 0/1 KeyValue:5\nFieldValues:\n  StartAddr[0]: 40\n  SubChId[0]: 5\n");
    r.SetValue("NumIds", 0, 2);
    try {
        // Index 0 exists and index 1 does not, so the index counts too. This indexed call reports
        // the bare message, while the call without an index appends the record's dump.
        r.GetFieldValue("NumIds", 1);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected fatal error\nGetFieldValue(NumIds, 1): Field not found");
    }
    try {
        r.GetFieldValue("Nope");
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unexpected fatal error\nGetFieldValue(Nope): Field not found\n" + r.Describe());
    }
}

TEST(FigTreeLines, Columns)
{
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{ValueCell::Normal("First"), {}, {}, 6, 0, true});
    // A second root takes the place of the first, so the pointer is reassigned before anything is
    // read through it.
    root = MakeFigRootNode(tree, FigTreeLine{ValueCell::Normal("Root"), ValueCell::Normal("v"), ValueCell::Normal("d"), 50, 0, true});
    EXPECT_EQ(tree.GetRoot(), root);
    EXPECT_EQ(root->Item().m_column[0].m_text, u"Root");
    EXPECT_EQ(root->Item().m_column[2].m_text, u"  (d)");
    EXPECT_EQ(root->Item().m_flags, 0x60000000u);
    EXPECT_EQ(root->Item().m_userValue, 21);

    GenTreeNode* group = AddFigGroupLine(root, FigTreeLine{ValueCell::Normal("Group"), ValueCell::NotAvailable(), ValueCell::NotAvailable(), 6, 0, false});
    EXPECT_EQ(group->Item().m_column[1].m_text, u"  Not available");
    // An unavailable detail leaves just the two-space indent, without parentheses, whereas an
    // unavailable value is spelled out.
    EXPECT_EQ(group->Item().m_column[2].m_text, u"  ");
    EXPECT_EQ(group->Item().m_column[0].m_colour, FigLineColour::Green);
    EXPECT_EQ(group->Item().m_flags, 0x10000000u);

    FigTreeLine field{ValueCell::Normal("Name"), ValueCell::Normal("1"), ValueCell::Normal("detail"), 6, 1, false};
    // Both calls use the same line, so the flag accounts for the parentheses around the detail.
    GenTreeNode* withParentheses = AddFigFieldLine(group, field, true);
    GenTreeNode* bare = AddFigFieldLine(group, field, false);
    EXPECT_EQ(withParentheses->Item().m_column[0].m_text, u"Name:");
    EXPECT_EQ(withParentheses->Item().m_column[2].m_text, u"  (detail)");
    EXPECT_EQ(bare->Item().m_column[2].m_text, u"  detail");
    EXPECT_EQ(bare->Item().m_column[0].m_colour, FigLineColour::Grey);
    EXPECT_EQ(bare->Item().m_column[1].m_colour, FigLineColour::Red);
    EXPECT_EQ(bare->Item().m_column[2].m_colour, FigLineColour::Red);
    EXPECT_EQ(group->ChildCount(), 2u);
}

}  // namespace ValueStoreTestLocal
