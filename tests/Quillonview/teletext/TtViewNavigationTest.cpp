// The teletext view's page model over a page store: selection by number, steps by key, page and
// subpage, links on the page, the change marks taken every 250 ms, flashing phases and the DRCS
// canvas' edge bleeding.

#include "Quillonview/teletext/TtDrcsCanvas.h"
#include "Quillonview/teletext/TtLayout.h"
#include "Quillonview/teletext/ZQTeletextView.h"
#include "TtPacketBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TtViewNavigationTestLocal {

using namespace Teletext;
using namespace TtTest;

namespace {

struct Store {
    ZQTeletext decoder{0x200};
    ZQTeletextView view;

    // Files page `number` (magazine 8 as 0) with its subpage index.
    TtPage& Add(std::uint16_t number, std::uint8_t index = 0)
    {
        TtPage& page = decoder.pages[TtPage::MakeKey(number, index)];
        page.page = number;
        page.subpageIndex = index;
        const Packet40 header = Header({.page = number & 0xFF});
        std::memcpy(page.rows[0], header.data(), 40);
        page.rowMask = 1;
        return page;
    }
    Store() { view.Bind(&decoder); }
    std::uint32_t Shown() const { return static_cast<std::uint32_t>(view.currentKey); }
};

constexpr std::uint32_t Key(std::uint32_t page, std::uint32_t index = 0) { return (page << 16) | index; }

}  // namespace

TEST(TtViewNavigation, SelectPageByNumber)
{
    Store s;
    s.Add(0x100, 1);
    s.Add(0x100, 2);
    s.Add(0x123);
    s.Add(0x099);   // page 899
    s.Add(0x1FE);
    struct Case {
        std::int16_t page, subpage;
        bool found;
        std::uint32_t key;
    };
    const Case cases[] = {
        {0x100, -1, true, Key(0x100, 1)},   // the first subpage
        {0x100, 2, true, Key(0x100, 2)},
        {0x100, 3, false, 0},               // no such subpage
        {0x123, -1, true, Key(0x123)},
        {0x899, -1, true, Key(0x899)},      // stored under magazine 8
        {0x124, -1, false, 0},              // the next stored page is 1FE, not 124
        {-1, -1, true, Key(0x100, 1)},      // any page: the first of the store
    };
    for (const Case& c : cases) {
        s.view.Bind(&s.decoder);
        EXPECT_EQ(s.view.SelectPage(c.page, c.subpage), c.found) << std::hex << c.page;
        if (c.found) {
            EXPECT_EQ(s.Shown(), c.key) << std::hex << c.page;
            EXPECT_EQ(s.view.CurrentPageKey(), c.key);
        } else {
            EXPECT_EQ(s.view.currentKey, -1);
        }
    }
    // Bit 12 asks for anything in the same magazine.
    EXPECT_TRUE(s.view.SelectPage(0x1124, -1));
    EXPECT_EQ(s.Shown(), Key(0x1FE));
}

TEST(TtViewNavigation, StepsStopOnlyAtDecimalPages)
{
    Store s;
    s.Add(0x150, 1);
    s.Add(0x150, 2);
    s.Add(0x160);
    s.Add(0x199);
    s.Add(0x19A);
    s.Add(0x200);
    ASSERT_TRUE(s.view.SelectPage(0x199, -1));
    EXPECT_TRUE(s.view.NextPage());
    EXPECT_EQ(s.Shown(), Key(0x200)) << "19A is skipped";
    EXPECT_TRUE(s.view.PreviousPage());
    EXPECT_EQ(s.Shown(), Key(0x199));
    EXPECT_TRUE(s.view.PreviousPage());
    EXPECT_TRUE(s.view.PreviousPage());
    EXPECT_EQ(s.Shown(), Key(0x150, 1)) << "the lowest stored subpage of the page before";
    EXPECT_FALSE(s.view.PreviousPage());
    EXPECT_EQ(s.Shown(), Key(0x150, 1));

    EXPECT_TRUE(s.view.NextSubpage());
    EXPECT_EQ(s.Shown(), Key(0x150, 2));
    EXPECT_FALSE(s.view.NextSubpage()) << "no wrap to the next page";
    EXPECT_EQ(s.Shown(), Key(0x150, 2));
    EXPECT_TRUE(s.view.PreviousSubpage());
    EXPECT_FALSE(s.view.PreviousSubpage());

    // Keys: every stored decimal page and subpage in order.
    EXPECT_TRUE(s.view.NextKey());
    EXPECT_EQ(s.Shown(), Key(0x150, 2));
    EXPECT_TRUE(s.view.NextKey());
    EXPECT_EQ(s.Shown(), Key(0x160));
    EXPECT_TRUE(s.view.PreviousKey());
    EXPECT_EQ(s.Shown(), Key(0x150, 2));
    ASSERT_TRUE(s.view.SelectPage(0x200, -1));
    EXPECT_FALSE(s.view.NextKey());
    EXPECT_TRUE(s.view.PreviousKey());
    EXPECT_EQ(s.Shown(), Key(0x199));
}

TEST(TtViewNavigation, LinksOnThePage)
{
    Store s;
    TtPage& page = s.Add(0x100);
    auto setRow = [&](int row, const Packet40& bytes) {
        std::memcpy(page.rows[row], bytes.data(), 40);
        page.rowMask |= 1u << row;
    };
    setRow(2, Row("See 123 or 4567"));
    setRow(24, Row("red       green     yellow    cyan"));
    // X/27/0: links red 1A0 (subcode 3F7F), green 150 subcode 0002, others absent.
    Packet40 x27{};
    x27[0] = EncodeHamming84(0);
    auto link = [&](int n, int pageNumber, int subcode) {
        std::uint8_t* p = x27.data() + 1 + 6 * n;
        const int m = ((pageNumber >> 8) & 7) ^ 1;   // relative to magazine 1
        const int nibbles[6] = {pageNumber & 0xF, (pageNumber >> 4) & 0xF, subcode & 0xF,
                                ((subcode >> 4) & 7) | ((m & 1) << 3), (subcode >> 8) & 0xF,
                                ((subcode >> 12) & 3) | ((m >> 1) << 2)};
        for (int i = 0; i < 6; ++i)
            p[i] = EncodeHamming84(static_cast<std::uint8_t>(nibbles[i]));
    };
    link(0, 0x1A0, 0x3F7F);
    link(1, 0x150, 0x0002);
    for (int n = 2; n < 6; ++n)
        link(n, 0x1FF, 0x3F7F);
    x27[37] = EncodeHamming84(0xF);
    std::memcpy(page.x27[0], x27.data(), 40);
    page.x27Mask = 1;
    ASSERT_TRUE(s.view.SelectPage(0x100, -1));
    ASSERT_TRUE(s.view.Compose());
    // Cells of 10 x 10 from (5, 5).
    s.view.composedPage->cellWidth = 10;
    s.view.composedPage->cellHeight = 10;
    s.view.composer.pageRect = {5, 5, 405, 255};
    auto at = [&](int column, int row, ZQTeletextView::Link& l) {
        return s.view.LinkAt(5 + column * 10 + 3, 5 + row * 10 + 3, l);
    };
    ZQTeletextView::Link l;
    for (int column : {4, 5, 6}) {
        ASSERT_TRUE(at(column, 2, l)) << column;
        EXPECT_EQ(l.page, 0x123);
        EXPECT_EQ(l.subpage, -1);
    }
    EXPECT_FALSE(at(12, 2, l)) << "four digits";
    EXPECT_FALSE(at(3, 2, l)) << "a space";
    ASSERT_TRUE(at(12, 24, l)) << "green zone";
    EXPECT_EQ(l.page, 0x150);
    EXPECT_EQ(l.subpage, 2);
    ASSERT_TRUE(at(2, 24, l)) << "red zone";
    EXPECT_EQ(l.page, 0x1A0);
    EXPECT_EQ(l.subpage, -1);
    EXPECT_FALSE(at(25, 24, l)) << "no yellow link, no number";
    EXPECT_FALSE(s.view.LinkAt(0, 0, l) && l.page == 0) << "outside the page";
    s.view.composedPage->cellWidth = 0;
    EXPECT_FALSE(at(4, 2, l)) << "no layout yet";
}

TEST(TtViewNavigation, TickTakesChangesOfThePageAndItsObjectPages)
{
    Store s;
    TtPage& page = s.Add(0x100);
    TtPage& other = s.Add(0x1B0);
    ASSERT_TRUE(s.view.SelectPage(0x100, -1));
    ASSERT_TRUE(s.view.Compose());
    s.view.composer.requestedPages.insert(TtPage::MakeKey(0x1B0, 0) & 0x07FFFFFF);   // magazine bits as requested
    page.changeState = kChanged;
    other.changeState = kChanged;
    s.view.composer.flashPhase = 5;
    EXPECT_TRUE(s.view.Tick());
    EXPECT_EQ(page.changeState, kTaken);
    EXPECT_EQ(s.view.composer.flashPhase, 0u);
    EXPECT_FALSE(s.view.Tick()) << "nothing changed since";
    EXPECT_EQ(s.view.composer.flashPhase, 1u);
    page.changeState = kRefiled;
    EXPECT_FALSE(s.view.Tick());
    s.view.Bind(nullptr);
    EXPECT_FALSE(s.view.Tick());
}

TEST(TtFlash, VisibilityByModeRateAndPhase)
{
    // Rows: flash bits; columns: phases 0 to 5.
    struct Case {
        std::uint32_t bits;
        int visible[6];
    };
    const Case cases[] = {
        {0x0, {1, 1, 1, 1, 1, 1}},   // steady
        {0x1, {0, 0, 0, 1, 1, 1}},   // slow, normal phase
        {0x2, {1, 1, 1, 0, 0, 0}},   // slow, inverted phase
        {0x3, {1, 1, 1, 2, 2, 2}},   // slow, colour and adjacent colour map
        {0x5, {1, 0, 0, 1, 0, 0}},   // fast, phase 1
        {0x9, {0, 1, 0, 0, 1, 0}},   // fast, phase 2: lit in 1 and 4
        {0xD, {0, 0, 1, 0, 0, 1}},   // fast, phase 3
    };
    for (const Case& c : cases)
        for (std::uint32_t phase = 0; phase < 6; ++phase)
            EXPECT_EQ(FlashVisibility(c.bits, phase), c.visible[phase]) << c.bits << " phase " << phase;
}

TEST(TtDrcsCanvas, EdgesBleedIntoTheNeighbouringCells)
{
    // One glyph at row 1, column 2: a foreground left column and top line, background elsewhere.
    TtComposer composer;
    TtPage pattern;
    Packet40 bytes{};
    bytes[0] = bytes[1] = 0x3F;                        // top line all set
    for (int line = 1; line < 10; ++line)
        bytes[static_cast<std::size_t>(2 * line)] = 0x20;   // leftmost pixel
    std::memcpy(pattern.rows[1], bytes.data(), 40);
    pattern.rowMask = 1u << 1;
    constexpr std::uint32_t F = 0xFFFF0000, B = 0xFF0000FF;
    TtDrcsCanvas canvas(40);
    canvas.DrawGlyph(2, 1, F, B, composer, &pattern, 0x40, 0, TtComposer::kLevel25);
    ASSERT_TRUE(canvas.IsDrcsCell(1, 2));
    EXPECT_EQ(canvas.Pixel(24, 10), F);
    EXPECT_EQ(canvas.Pixel(30, 15), B);
    canvas.BleedEdges();
    // Left: each line's first pixel across the cell to the left.
    EXPECT_EQ(canvas.Pixel(12, 15), F);
    EXPECT_EQ(canvas.Pixel(23, 15), F);
    // Above: the top line copied up over the ten lines above.
    EXPECT_EQ(canvas.Pixel(30, 0), F);
    // Right: the first pixel of the next cell's lines takes the run's last pixel, one only.
    EXPECT_EQ(canvas.Pixel(36, 15), B);
    EXPECT_EQ(canvas.Pixel(37, 15), TtDrcsCanvas::kGrey);
    // Below: the bottom line copied into the line under it.
    EXPECT_EQ(canvas.Pixel(30, 20), B);
    EXPECT_EQ(canvas.Pixel(30, 21), TtDrcsCanvas::kGrey);
    EXPECT_EQ(canvas.Pixel(200, 100), TtDrcsCanvas::kGrey);
    // The clip is the DRCS cell alone.
    const auto rects = canvas.ClipRects(18.0, 22.5, {40, 30, 760, 570});
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (TtRect{76, 52, 94, 75}));
}

TEST(TtDrcsCanvas, GlyphsAtTheEdgesStayInside)
{
    TtComposer composer;
    TtPage pattern;
    Packet40 ones;
    ones.fill(0x3F);
    std::memcpy(pattern.rows[1], ones.data(), 40);
    pattern.rowMask = 1u << 1;
    TtDrcsCanvas canvas(40);
    // Double size in the last column of the last row: clipped to the canvas, marks kept inside.
    canvas.DrawGlyph(39, 24, 0xFFFFFFFF, 0xFF000000, composer, &pattern, 0x40, TtCellAttr::kDoubleSize,
                     TtComposer::kLevel25);
    canvas.DrawGlyph(0, 0, 0xFFFFFFFF, 0xFF000000, composer, &pattern, 0x40, 0, TtComposer::kLevel25);
    canvas.DrawGlyph(41, 0, 0xFFFFFFFF, 0xFF000000, composer, &pattern, 0x40, 0, TtComposer::kLevel25);
    canvas.DrawGlyph(3, 3, 0xFFFFFFFF, 0xFF000000, composer, nullptr, 0x40, 0, TtComposer::kLevel25);
    EXPECT_TRUE(canvas.IsDrcsCell(24, 39));
    EXPECT_FALSE(canvas.IsDrcsCell(3, 3));
    EXPECT_EQ(canvas.RowMask(24), std::uint64_t(1) << 39);
    canvas.BleedEdges();   // under the sanitizers: no write outside
    EXPECT_EQ(canvas.Pixel(479, 249), 0xFFFFFFFFu);
}

}  // namespace TtViewNavigationTestLocal
