#include "Quillonview/app/PidGridModel.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/Pid.h"

#include <gtest/gtest.h>

namespace PidGridModelTestLocal {

namespace {

// ---- layout -----------------------------------------------------------------------------------

TEST(PidGridLayout, LargestCellThatFitsCentredInALargeClient)
{
    // "8100" 24 pixels wide at scale 1: label width 28, m 4.
    const PidGridLayout l = CalcPidGridLayout(3200, 2600, 1.0f, 24);
    EXPECT_EQ(l.cell, 30);
    EXPECT_EQ(l.margin, 4);
    EXPECT_EQ(l.totalWidth, 28 + 16 + 3000);
    EXPECT_EQ(l.totalHeight, 10 + 12 + 28 + 2460 + 1);
    EXPECT_FALSE(l.horizontalBar);
    EXPECT_FALSE(l.verticalBar);
    EXPECT_EQ(l.layerWidth, 3200);
    EXPECT_EQ(l.layerHeight, 2600);
    const int x0 = (3200 - l.totalWidth) / 2, y0 = (2600 - l.totalHeight) / 2;
    EXPECT_EQ(l.legend, (PidGridRect{x0 + 36, y0 + 4, x0 + 36 + 3000, y0 + 4 + 20}));
    EXPECT_EQ(l.grid, (PidGridRect{x0 + 32, y0 + 28, x0 + 32 + 3004, y0 + 28 + 4 + 2460 + 1}));
    EXPECT_EQ(l.rowLabels.left, x0 + 4);
    EXPECT_EQ(l.rowLabels.right, x0 + 28);
    EXPECT_EQ(l.columnLabels.top, l.grid.bottom + 4);
    EXPECT_EQ(l.columnLabels.Height(), 10);
}

TEST(PidGridLayout, CellsShrinkToTheMarginAndScrollWhatDoesNotFit)
{
    struct Case {
        int w, h;
        float scale;
        int cell;
        bool hBar, vBar;
    } cases[] = {
        {300, 200, 1.0f, 4, true, true},     // too small: 4-pixel cells, both bars
        {1200, 200, 1.0f, 4, false, true},   // 4-pixel cells fit the width only
        {1100, 900, 1.0f, 10, false, false}, // 10-pixel cells fit: 1044 x 871
        {1100, 870, 1.0f, 9, false, false},
        {300, 200, 1.5f, 6, true, true},     // at 1.5 the cell stops at m = 6
    };
    for (const Case& c : cases) {
        const PidGridLayout l = CalcPidGridLayout(c.w, c.h, c.scale, 24);
        EXPECT_EQ(l.cell, c.cell) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(l.horizontalBar, c.hBar) << c.w << "x" << c.h;
        EXPECT_EQ(l.verticalBar, c.vBar) << c.w << "x" << c.h;
        EXPECT_EQ(l.layerWidth, c.hBar ? l.totalWidth : c.w);
        EXPECT_EQ(l.layerHeight, c.vBar ? l.totalHeight : c.h);
    }
    const PidGridLayout big = CalcPidGridLayout(300, 200, 1.5f, 36);
    EXPECT_EQ(big.labelHeight, 15);
    EXPECT_EQ(big.legendHeight, 18);
}

TEST(PidGridLayout, PidsSitBottomUpAndThePointerFindsThem)
{
    const PidGridLayout l = CalcPidGridLayout(1100, 900, 1.0f, 24);
    ASSERT_EQ(l.cell, 10);
    // PID 0 at the bottom left, 99 at the bottom right, 8100 top left, 8191 last of the top row.
    EXPECT_EQ(l.CellRect(0).left, l.grid.left + 4);
    EXPECT_EQ(l.CellRect(0).bottom, l.grid.bottom - 4 + 1);
    EXPECT_EQ(l.CellRect(99).left, l.grid.left + 4 + 990);
    EXPECT_EQ(l.CellRect(8100).top, l.grid.top + 1);
    EXPECT_EQ(l.CellRect(8191).left, l.grid.left + 4 + 910);
    for (int pid : {0, 1, 99, 100, 256, 4095, 8099, 8100, 8191}) {
        const PidGridRect r = l.CellRect(pid);
        EXPECT_EQ(l.PidAt((r.left + r.right) / 2, (r.top + r.bottom) / 2), pid) << pid;
    }
    // The 8 places after 8191 in the short top row, and points outside the grid, are no PID.
    const PidGridRect last = l.CellRect(8191);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(l.PidAt((last.left + last.right) / 2 + i * 10, (last.top + last.bottom) / 2), -1) << i;
    EXPECT_EQ(l.PidAt(l.grid.left - 1, l.grid.top + 20), -1);
    EXPECT_EQ(l.PidAt(l.grid.left + 20, l.grid.bottom), -1);
    EXPECT_EQ(l.PidAt(l.legend.left + 5, l.legend.top + 5), -1);
}

// ---- entries and tooltips ---------------------------------------------------------------------

TEST(PidGridModel, OnlyANewPidOrAChangedCategoryOrIconRedraws)
{
    PidGridModel m;
    EXPECT_TRUE(m.SetPid(256, u"MPEG-2 Video", 2, 9));
    EXPECT_FALSE(m.SetPid(256, u"AVC/H.264 Video", 2, 9)) << "a new description alone";
    EXPECT_EQ(m.Find(256)->description, u"AVC/H.264 Video");
    EXPECT_EQ(m.TooltipText(256), u"PID: 256 (AVC/H.264 Video)");
    EXPECT_TRUE(m.SetPid(256, u"AVC/H.264 Video", 3, 9));
    EXPECT_TRUE(m.SetPid(256, u"AVC/H.264 Video", 3, 13));
    EXPECT_TRUE(m.RemovePid(256));
    EXPECT_FALSE(m.RemovePid(256));
    EXPECT_EQ(m.Find(256), nullptr);
}

TEST(PidGridModel, TooltipTexts)
{
    PidGridModel m;
    m.SetPid(256, u"X", 2, 9);
    m.SetPid(257, u"", 7, 27);
    struct Case {
        bool hex;
        int pid;
        std::u16string_view text;
    } cases[] = {
        {true, 256, u"PID: 0x0100 (X)"}, {true, 257, u"PID: 0x0101"}, {true, 300, u"PID: 0x012C"},
        {false, 256, u"PID: 256 (X)"},   {false, 257, u"PID: 257"},   {false, -1, u""},
    };
    for (const Case& c : cases) {
        m.SetHexPids(c.hex);
        EXPECT_EQ(m.TooltipText(c.pid), c.text) << c.pid << (c.hex ? " hex" : " dec");
    }
}

TEST(PidGridModel, CategoriesAndTheirColours)
{
    const auto& c = PidGridCategories();
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0].name, u"Table");
    EXPECT_EQ(c[6].name, u"Unref");
    EXPECT_EQ(PidGridCategoryColour(2), 0x00E80Cu);   // RGB 12, 232, 0
    EXPECT_EQ(PidGridCategoryColour(6), 0xA8A4A4u);   // RGB 164, 164, 168
    EXPECT_EQ(PidGridCategoryColour(0), 0xFF0000u);   // no category: RGB 0, 0, 255
    EXPECT_EQ(PidGridCategoryColour(9), 0xFF0000u);
}

// ---- from the analysis ------------------------------------------------------------------------

TEST(PidGridModel, StreamCategoriesPerStandard)
{
    struct Case {
        std::uint32_t type, privateKind;
        int standard, category;
    } cases[] = {
        {0x02, 0, 0, 2},   {0x1B, 0, 0, 2},  {0x24, 0, 3, 2},   {0x03, 0, 0, 3},  {0x0F, 0, 0, 3},
        {0x05, 0, 0, 1},   {0x06, 1, 0, 3},  {0x06, 16, 2, 3},  {0x06, 32, 3, 3}, {0x06, 2, 0, 4},
        {0x06, 0, 0, 4},   {0x0D, 0, 0, 4},  {0x00, 0, 0, 0},   {0x86, 0, 0, 5},  {0x81, 0, 0, 5},
        // ATSC: its own video and audio types; data by the T2-MI hint; else the general rule.
        {0x80, 0, 1, 2},   {0x81, 0, 1, 3},  {0x87, 0, 1, 3},   {0x99, 0, 1, 3},  {0x86, 64, 1, 4},
        {0x06, 1, 1, 4},   {0x0D, 0, 1, 5},  {0x02, 0, 1, 2},
        // Other standards use only the general rule.
        {0x80, 0, 4, 5},   {0x06, 1, 7, 4},  {0x1B | kStreamFlagPcr, 0, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PidGridStreamCategory(c.type, c.privateKind, c.standard), c.category)
            << "type 0x" << std::hex << c.type << " kind " << std::dec << c.privateKind << " standard " << c.standard;
}

TEST(PidGridModel, EntriesFromPidRecords)
{
    Pid tables(0);
    tables.present = true;
    tables.kind = Pid::kKindTables;
    tables.tableMask = kTableTypePat;
    auto e = PidGridEntryFor(tables, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->category, 1);
    EXPECT_EQ(e->icon, 31);
    EXPECT_EQ(e->description, FormatPidTableTypes(kTableTypePat, 0));

    Pid video(256);
    video.present = true;
    video.kind = Pid::kKindElementaryStream;
    video.streamType = 0x1B;
    e = PidGridEntryFor(video, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pid, 256);
    EXPECT_EQ(e->category, 2);
    EXPECT_EQ(e->icon, GetStreamTypeIcon(0x1B, 0, 0));
    EXPECT_EQ(e->description, GetStreamTypeLongName(0x1B, -1, 0, 0));

    Pid ecm(300);
    ecm.present = true;
    ecm.kind = Pid::kKindCa;
    ecm.caKind = 1;
    EXPECT_EQ(PidGridEntryFor(ecm, 0)->description, u"ECM");
    ecm.caKind = 2;
    EXPECT_EQ(PidGridEntryFor(ecm, 0)->description, u"EMM");
    ecm.caKind = 0;
    EXPECT_EQ(PidGridEntryFor(ecm, 0)->description, u"Unknown");
    EXPECT_EQ(PidGridEntryFor(ecm, 0)->icon, 32);

    Pid several(400);
    several.present = true;
    several.kind = Pid::kKindTables | Pid::kKindElementaryStream;
    e = PidGridEntryFor(several, 0);
    EXPECT_EQ(e->category, 7);
    EXPECT_EQ(e->icon, 27);
    EXPECT_TRUE(e->description.empty());
    several.kind = 0;   // present but referenced by nothing
    EXPECT_EQ(PidGridEntryFor(several, 0)->category, 7);

    // Announced but absent: a ghost; once it arrives, its real category.
    video.present = false;
    e = PidGridEntryFor(video, 0);
    EXPECT_EQ(e->category, 6);
    EXPECT_EQ(e->icon, 25);
    EXPECT_EQ(e->description, u"GHOST");

    Pid gone(500);
    EXPECT_FALSE(PidGridEntryFor(gone, 0));
}

}  // namespace

}  // namespace PidGridModelTestLocal
