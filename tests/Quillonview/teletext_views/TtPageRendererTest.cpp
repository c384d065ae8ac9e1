// A composed level 2.5 page drawn into an image: mosaic cells in their colours and sextants, a
// DRCS character with its pattern pixels.

#include "Quillonview/teletext/TtGlyphs.h"
#include "Quillonview/teletext/views/TtPageRenderer.h"
#include "Quillonview/teletext/TtPacketBuilder.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <map>
#include <memory>

using namespace Teletext;
using namespace TtTest;

namespace {

class Store : public ZQTeletextViewBase {
public:
    std::map<std::uint32_t, const TtPage*> pages;
    const TtPage* GetPage(std::uint32_t key) const override
    {
        auto it = pages.find(key);
        return it == pages.end() ? nullptr : it->second;
    }
    const std::uint8_t* GetMagazinePacket(int, int) const override { return nullptr; }
};

void SetRow(TtPage& page, int row, const Packet40& bytes)
{
    std::memcpy(page.rows[row], bytes.data(), 40);
    page.rowMask |= 1u << row;
}

Packet40 Filled(std::uint8_t value)
{
    Packet40 p;
    p.fill(EncodeHamming84(value));
    return p;
}

constexpr std::uint32_t T(int address, int mode, int data)
{
    return static_cast<std::uint32_t>(address) | (static_cast<std::uint32_t>(mode) << 6) | (static_cast<std::uint32_t>(data) << 11);
}

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

}  // namespace

TEST(TtGlyphs, SextantsSplitTheCellAndSeparatedOnesLeaveGaps)
{
    const auto solid = MosaicSextants(0, 0, 12, 10, false);
    EXPECT_EQ(solid[0], (TtBox{0, 0, 6, 4}));
    EXPECT_EQ(solid[1], (TtBox{6, 0, 6, 4}));
    EXPECT_EQ(solid[2], (TtBox{0, 4, 6, 3}));
    EXPECT_EQ(solid[5], (TtBox{6, 7, 6, 3}));
    // A 12-pixel cell: each part loses one pixel, and two with a step to the right.
    const auto small = MosaicSextants(0, 0, 12, 10, true);
    EXPECT_EQ(small[0], (TtBox{1, 1, 4, 2}));
    // A 24-pixel cell: gaps of about an eighth of each part.
    const auto large = MosaicSextants(0, 0, 24, 30, true);
    EXPECT_EQ(large[0].x, 2);
    EXPECT_EQ(large[0].width, 9);
    EXPECT_FALSE(SextantLit(0x10, 4));   // bit 0x20 clear: not a mosaic
    EXPECT_TRUE(SextantLit(0x70, 5));
}

TEST(TtPageRenderer, MosaicRowAndDrcsCharacterOfALevel25Page)
{
    App();
    // The magazine organisation table of magazine 1 names DRCS page 1B0 for page 100.
    TtPage mot;
    mot.page = 0x1FE;
    Packet40 entries = Filled(0);
    entries[1] = EncodeHamming84(1);   // page 00: normal DRCS link 1
    SetRow(mot, 1, entries);
    Packet40 drcsLinks = Filled(0xF);
    const int word = 0x8000 | (0x1B0 << 4);
    for (int i = 0; i < 4; ++i)
        drcsLinks[static_cast<std::size_t>(6 + i)] = EncodeHamming84(static_cast<std::uint8_t>((word >> (12 - 4 * i)) & 0xF));
    SetRow(mot, 21, drcsLinks);
    // DRCS page: character 5 (row 3, second half) has its upper five lines set.
    TtPage drcs;
    drcs.page = 0x1B0;
    Packet40 patterns{};
    for (int line = 0; line < 5; ++line)
        patterns[static_cast<std::size_t>(20 + 2 * line)] = patterns[static_cast<std::size_t>(21 + 2 * line)] = 0x3F;
    SetRow(drcs, 3, patterns);

    TtPage page;
    page.page = 0x100;
    SetRow(page, 0, Header({.page = 0x00}));
    // Red full block, green full block, blue left column.
    SetRow(page, 1, RowCodes({0x11, 0x7F, 0x12, 0x7F, 0x14, 0x35}));
    Packet40 x26{};
    x26[0] = EncodeHamming84(0);
    const std::uint32_t triplets[3] = {T(42, 0x04, 0), T(3, 0x0D, 0x40 | 5), T(63, 0x1F, 0)};
    for (int i = 0; i < 13; ++i)
        EncodeHamming2418(i < 3 ? triplets[i] : T(63, 0x1F, 0), x26.data() + 1 + 3 * i);
    std::memcpy(page.x26[0], x26.data(), 40);
    page.x26Mask = 1;

    Store store;
    store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
    store.pages[TtPage::MakeKey(0x1B0, 0)] = &drcs;
    TtComposer composer;
    composer.pageSource = &store;
    composer.page = &page;
    composer.level = TtComposer::kLevel25;
    auto composed = std::make_unique<TtComposedPage>();
    ASSERT_TRUE(composer.Compose(*composed));
    ASSERT_EQ(composed->drcsPage, &drcs);

    // 40 columns of 12 pixels, 25 rows of 10: one DRCS pattern pixel per image pixel.
    Platform::ImageCanvas canvas(480, 250, 0x808080);
    TtPageRenderer::Draw(canvas, composer, *composed, {0, 0, 480, 250});

    constexpr COLORREF kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
    auto at = [&](int column, int row, int x, int y) { return canvas.PixelAt(column * 12 + x, row * 10 + y); };
    EXPECT_EQ(at(0, 1, 6, 5), kBlack);   // the attribute cell shows a space
    for (int y : {0, 5, 9}) {
        EXPECT_EQ(at(1, 1, 0, y), kRed) << y;
        EXPECT_EQ(at(1, 1, 11, y), kRed) << y;
        EXPECT_EQ(at(3, 1, 6, y), kGreen) << y;
        EXPECT_EQ(at(5, 1, 2, y), kBlue) << y;    // left column lit
        EXPECT_EQ(at(5, 1, 9, y), kBlack) << y;   // right column dark
    }
    // The DRCS character: white upper half, black lower half, exactly on its lines.
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(at(3, 2, x, 0), kWhite) << x;
        EXPECT_EQ(at(3, 2, x, 4), kWhite) << x;
        EXPECT_EQ(at(3, 2, x, 5), kBlack) << x;
        EXPECT_EQ(at(3, 2, x, 9), kBlack) << x;
    }
    EXPECT_EQ(at(4, 2, 0, 0), kBlack);
}

TEST(TtGlyphs, DrcsGlyphsThatCannotBeDrawn)
{
    TtComposer composer;
    TtPage pattern;
    SetRow(pattern, 1, Packet40{});
    EXPECT_TRUE(RasteriseDrcs(nullptr, 0x40, 1, 2, composer, 0, TtComposer::kLevel25).pixels.empty());
    EXPECT_TRUE(RasteriseDrcs(&pattern, 0x40 | 2, 1, 2, composer, 0, TtComposer::kLevel25).pixels.empty());   // row 2 missing
    const TtDrcsGlyph doubled = RasteriseDrcs(&pattern, 0x40, 1, 2, composer, TtCellAttr::kDoubleSize, TtComposer::kLevel25);
    EXPECT_EQ(doubled.width, 24);
    EXPECT_EQ(doubled.height, 20);
    EXPECT_EQ(doubled.pixels[0], 2u);   // clear bits take the background
}
