#pragma once
// Draws the composed teletext page of a ZQTeletextView into a window: the page fitted into the
// client area, the full-screen and full-row colours around it, the cell backgrounds, block and
// smoothed mosaics, DRCS characters (rasterised at 12 x 10 pixels a cell and scaled onto the page
// in one clipped drawing), the text character by character in fonts sized from the cell, flashing
// by the composer's flash phase, and on request labels of the spacing attributes.
//
// The page is drawn off screen over a hatch pattern (which shows wherever the page leaves the
// frame transparent, as on newsflash and subtitle pages) and copied to the window in one drawing.

#include "Quillonview/teletext/TtDrcsCanvas.h"
#include "Quillonview/teletext/ZQTeletextView.h"
#include "platform/gui/GraphicsCanvas.h"

#include <array>
#include <optional>
#include <string>

namespace Teletext {

// Fonts and text metrics of one page size, rebuilt when the page rectangle, the grid or the font
// family changes.
struct TtFontMetrics {
    double xScale = 0;       // the horizontal scale applied by the last SelectFont
    double cellHeight = 0;
    double cellWidth = 0;
    double underlineThickness = 0;
    double underlineY = 0;
    double underlineYDouble = 0;
    double baselineShift = 0;
    int keyWidth = -1, keyHeight = -1, keyColumns = -1, keyRows = -1;
    double emSize = 0;
    double shiftDoubleHeight = 0, shiftBold = 0, shiftDoubleBold = 0;
    double ascent = 0;
    std::u16string familyName;
    std::u16string family;        // the family chosen (empty: the generic sans serif)
    std::u16string labelFamily;
    bool familyChosen = false;
    // Pixel sizes of the eight style fonts, by double height (1), bold (2) and italic (4).
    std::array<double, 8> fontSizes{};
    std::array<bool, 8> fontMade{};
    // Horizontal scales by double height (1) + double width (2).
    std::array<double, 4> xScales{};
    bool smoothText = false;

    // Recomputes the metrics for a page rectangle, grid and family (nothing when all are as before).
    void Update(Platform::GraphicsCanvas& g, int width, int height, int columns, int rows, const std::u16string& name);
    // Selects the font of an attribute word with its horizontal scale and text smoothing.
    void SelectFont(Platform::GraphicsCanvas& g, std::uint32_t attr);
    void ReleaseFonts();
    // The first of the names that is installed; empty (the generic sans serif) when none is.
    static std::u16string ChooseFamily(const std::u16string& first, const std::u16string& second,
                                       const std::u16string& third);
};

class TtPageRenderer {
public:
    // Draws the view's composition into the window canvas, the client area being `client`;
    // with `erase` the area outside the page's frame is filled with the view's background colour.
    void Draw(Platform::GraphicsCanvas& window, ZQTeletextView& view, const TtRect& client, bool erase);

    // The parts of Draw, on an off-screen canvas.
    void DrawFrame(Platform::GraphicsCanvas& g, const ZQTeletextView& view, const TtRect& bitmap, const TtRect& page);
    void DrawBackgrounds(Platform::GraphicsCanvas& g, const ZQTeletextView& view, bool newsflash);
    // Draws the page with its top-left corner at (x, y); false without a current page.
    bool DrawPage(Platform::GraphicsCanvas& g, int x, int y, ZQTeletextView& view);

    // The two letters of a spacing attribute's label (codes 0x00 to 0x1F), empty for others.
    static std::u16string_view AttributeLabel(std::uint8_t code);
    // The colour of a label's letters over a background: the cell's foreground when it stands out
    // enough (red, green and blue differences of at least 40 together), else black or white per
    // component.
    static std::uint32_t LabelTextColour(std::uint32_t foreground, std::uint32_t background);

    TtFontMetrics metrics;

private:
    void DrawLabels(Platform::GraphicsCanvas& g, const ZQTeletextView& view, int rows, bool headerSuppressed);
    void DrawBlockMosaic(Platform::GraphicsCanvas& g, const TtComposedPage& page, const TtRect& pageRect, int row,
                         int column, double sum, std::uint32_t attr, std::uint16_t code, std::uint32_t colour);
};

// Draws one G3 character into the box (x, y, width, height) in the colour.
void DrawSmoothMosaic(std::uint16_t code, Platform::GraphicsCanvas& g, double x, double y, double width,
                      double height, std::uint32_t argb);

// Draws the canvas' DRCS cells onto the page: edges bled, scaled bilinearly by the cell size and
// clipped to the DRCS cells.
void DrawDrcsCanvas(TtDrcsCanvas& canvas, Platform::GraphicsCanvas& g, double cellWidth, double cellHeight,
                    const TtRect& pageRect);

}  // namespace Teletext
