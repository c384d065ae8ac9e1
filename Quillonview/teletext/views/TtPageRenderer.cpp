/*
 * Draw is the entry point: it lays out the page, brings the font metrics up to date, then paints
 * frame and page into a transparent image that is laid over a hatch and copied to the window.
 * DrawPage works in layers, each covering the one before: cell backgrounds, mosaics, DRCS
 * characters, text, then optional labels. Rows are first cut into runs of equal attributes, and
 * both glyph passes read the same runs. The metrics member is shared state: TtFontMetrics::Update
 * has to run before a page is drawn, and SelectFont leaves its scale and baseline shift there for
 * the drawing code to read.
 */
#include "Quillonview/teletext/views/TtPageRenderer.h"

#include "Quillonview/teletext/TtGlyphs.h"
#include "Quillonview/teletext/TtLayout.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace Teletext {

using namespace TtCellAttr;
using Platform::CanvasPointF;
using Platform::CanvasRect;
using Platform::GraphicsCanvas;

namespace {

CanvasRect ToCanvas(const TtRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

QString ToQ(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// A rectangle at fractional coordinates, as a polygon (drawn in the current scale).
void FillRectF(GraphicsCanvas& g, double x, double y, double width, double height, std::uint32_t argb)
{
    g.FillPolygonArgb({{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}, argb);
}

bool Newsflash(const TtPage& page)
{
    return (page.control & (kC5Newsflash | kC6Subtitle)) != 0;
}

// A run of cells drawn with one attribute word.
struct Run {
    int first = 0;
    int count = 0;
    std::uint32_t attr = 0;
    std::uint32_t colourIndex = 0;
    bool visible = false;
};

// Hidden runs are returned too, with visible false, because DrawPage must still see a
// non-proportional run to reset its horizontal offset there.
std::vector<Run> RowRuns(const ZQTeletextView& view, int row, int columns, bool newsflash)
{
    const TtComposedPage& page = *view.composedPage;
    const TtComposer& composer = view.composer;
    std::vector<Run> runs;
    int f = 0;
    while (f < columns) {
        const std::uint32_t attr = page.attrs[row][f];
        int end = f + 1;
        while (end < columns && page.attrs[row][end] == attr)
            ++end;
        // A double-width run must hold whole pairs of columns. Three cells starting at column 5
        // become four, so RunText takes columns 5 and 7 and the next run starts at 9.
        if ((attr & kDoubleWidth) != 0 && ((end - f) & 1) != 0 && end < columns)
            ++end;
        // A proportional run ends at a panel boundary even if the attributes go on. One that
        // crosses both boundaries is cut at mainColumn first, and the run that starts there is cut
        // at rightPanelColumn on the next turn of the loop.
        if ((attr & kProportional) != 0) {
            if (f < page.mainColumn && end > page.mainColumn)
                end = page.mainColumn;
            else if (f < page.rightPanelColumn && end > page.rightPanelColumn)
                end = page.rightPanelColumn;
        }
        Run run;
        run.first = f;
        run.count = end - f;
        run.attr = attr;
        // The result 0 hides the run, 2 shows it with bit 3 of the colour index flipped
        // (foreground 7 becomes 15, and 15 becomes 7), and other values show it unchanged.
        // Concealed and unboxed newsflash cells override it with 0 below.
        int v = FlashVisibility((attr & kFlashMask) >> kFlashModeShift, composer.flashPhase);
        if ((attr & kConcealed) != 0 && !composer.showConcealed)
            v = 0;
        if (newsflash && (attr & kBoxed) == 0)
            v = 0;
        run.colourIndex = Foreground(attr) ^ (v == 2 ? 8u : 0u);
        run.visible = v != 0 && (attr & kCovered) == 0;
        runs.push_back(run);
        f = end;
    }
    return runs;
}

// The characters of a run: every column, or every second one for double width.
std::u16string RunText(const TtComposedPage& page, int row, const Run& run)
{
    std::u16string text;
    const int step = (run.attr & kDoubleWidth) != 0 ? 2 : 1;
    for (int c = run.first; c < run.first + run.count; c += step)
        text += static_cast<char16_t>(page.chars[row][c]);
    return text;
}

}  // namespace

// ---- fonts -------------------------------------------------------------------------------------

std::u16string TtFontMetrics::ChooseFamily(const std::u16string& first, const std::u16string& second,
                                           const std::u16string& third)
{
    // A family is installed when the font matched for its name carries that name.
    for (const std::u16string* name : {&first, &second, &third}) {
        if (name->empty())
            continue;
        // Qt silently substitutes another font for a name it does not know, so QFont alone cannot
        // tell; QFontInfo reports the family really used.
        const QFont font(ToQ(*name));
        if (QFontInfo(font).family().compare(ToQ(*name), Qt::CaseInsensitive) == 0)
            return *name;
    }
    return {};
}

// Keeps the chosen families but zeroes the scales. If Update cannot measure any text afterwards
// they stay 0, which the drawing code takes as a scale of 1.
void TtFontMetrics::ReleaseFonts()
{
    fontMade.fill(false);
    xScales.fill(0);
}

void TtFontMetrics::Update(GraphicsCanvas& g, int width, int height, int columns, int rows, const std::u16string& name)
{
    // The size keys start at -1 and familyChosen at false, so the first call gets past this test
    // even when the requested name equals the initially empty familyName.
    if (width == keyWidth && height == keyHeight && columns == keyColumns && rows == keyRows && name == familyName &&
        familyChosen)
        return;
    ReleaseFonts();
    keyWidth = width;
    keyHeight = height;
    keyColumns = columns;
    keyRows = rows;
    // Half a pixel is spread over the grid: a height of 500 in 25 rows gives 20.02 per row. An
    // empty grid gives 0 instead of dividing by zero.
    cellHeight = rows > 0 ? (height + 0.5) / rows : 0;
    cellWidth = columns > 0 ? (width + 0.5) / columns : 0;
    // Looking up families is needed only for a new name; a mere resize keeps the ones found
    // before.
    if (name != familyName || !familyChosen) {
        familyName = name;
        family = ChooseFamily(familyName, u"Verdana", u"Arial");
        labelFamily = ChooseFamily(u"Verdana", u"Arial", u"");
        familyChosen = true;
    }

    // Em size and ascent from the family's design: the line spacing fills the row.
    g.Save();
    g.SetHorizontalScale(1);
    // Font metrics grow in proportion to the size, so one probe at 100 is enough. A line spacing
    // of 120 and a cell height of 24 give an em size of 20, and a probed ascent of 95 then becomes
    // 19.
    constexpr double kProbe = 100;
    g.SetFontF(family, kProbe, false, false);
    const QFontMetricsF probe(g.Painter().font());
    emSize = probe.lineSpacing() > 0 ? cellHeight / probe.lineSpacing() * kProbe : cellHeight;
    ascent = probe.ascent() * emSize / kProbe;
    // Bold fonts are 1.2 times larger and would sit lower, so they are moved up until the
    // baselines agree. With an ascent of 20, bold shifts by -4 and bold double height (48 against
    // 40) by -8. Plain double height needs no shift.
    shiftDoubleHeight = 0;
    shiftBold = ascent - 1.2 * ascent;
    shiftDoubleBold = 2 * ascent - 2.4 * ascent;

    g.SetFontF(family, cellHeight, false, false);
    const double measured = g.MeasureString(u"This is an average width with letter M");
    g.Restore();
    // The sample text has 38 characters. An average width of 8 in a cell 12 wide gives a normal
    // scale of 0.8 * 12 / 8 = 1.2. A double-height font is also twice as wide, so it takes 0.6;
    // double width takes 2.4, and both together are back at 1.2.
    if (measured != 0) {
        const double average = measured / 38;
        const double normal = 0.8 * cellWidth / average;
        xScales = {normal, 0.5 * normal, 2 * normal, normal};
    }
    smoothText = cellWidth > 16 || cellHeight > 18;
    // Both underline positions are offsets from the top of the row. A cell height of 24 and an
    // ascent of 19 give a thickness of 1.5 and offsets of 21.25 and 40.25; the thickness stays the
    // same for double height.
    underlineThickness = cellHeight * 0.0625;
    underlineY = underlineThickness * 0.5 + 1.5 + ascent;
    underlineYDouble = 2 * ascent + underlineThickness * 0.5 + 1.5;
}

// Leaves the canvas with the run's horizontal scale, so callers set it back to 1 before they draw
// anything in plain pixels.
void TtFontMetrics::SelectFont(GraphicsCanvas& g, std::uint32_t attr)
{
    const bool doubleHeight = (attr & kDoubleHeight) != 0;
    const bool doubleWidth = (attr & kDoubleWidth) != 0;
    const bool bold = (attr & kBold) != 0;
    const bool italic = (attr & kItalics) != 0;
    // The slot has no bit for double width, because that is reached by the horizontal scale alone
    // and needs no font of its own. Bold italic double height is slot 7, with factor 2.4.
    const int slot = (doubleHeight ? 1 : 0) + (bold ? 2 : 0) + (italic ? 4 : 0);
    const double factor = doubleHeight ? (bold ? 2.4 : 2.0) : (bold ? 1.2 : 1.0);
    fontSizes[static_cast<std::size_t>(slot)] = emSize * factor;
    fontMade[static_cast<std::size_t>(slot)] = true;
    baselineShift = doubleHeight ? (bold ? shiftDoubleBold : shiftDoubleHeight) : (bold ? shiftBold : 0);
    xScale = xScales[static_cast<std::size_t>((doubleHeight ? 1 : 0) + (doubleWidth ? 2 : 0))];
    g.SetHorizontalScale(xScale != 0 ? xScale : 1);
    g.SetFontF(family, emSize * factor, bold, italic);
    // Both settings antialias: the canvas has no subpixel text.
    g.SetSmoothText(true);
}

// ---- glyphs ------------------------------------------------------------------------------------

void DrawSmoothMosaic(std::uint16_t code, GraphicsCanvas& g, double x, double y, double width, double height,
                      std::uint32_t argb)
{
    if (code < 0x20 || code > 0x7F)
        return;
    // Both edges are truncated, not the width, so neighbouring cells meet without a gap. A box
    // from 10.5 with width 10.4 covers 10 to 20, and the next one, starting at 20.9, begins at 20.
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const double w = static_cast<int>(x + width) - x0;
    const double h = static_cast<int>(y + height) - y0;
    // These four codes are a hatch and ellipses, placed by fractions of the cell; the remaining
    // codes are polygons from G3GlyphPoints.
    switch (code) {
        case 0x2F:
            g.FillHatch({x0, y0, x0 + static_cast<int>(w), y0 + static_cast<int>(h)},
                        GraphicsCanvas::Hatch::SmallCheckerBoard, argb, 0, {0, 0});
            return;
        case 0x4D:
            g.FillEllipseArgb(x0 + w / 4, y0 + 7 * h / 24, w / 2, 5 * h / 12, argb);
            return;
        case 0x4E:
            g.FillEllipseArgb(x0, y0 + h / 12, w, 10 * h / 12, argb);
            return;
        case 0x4F:
            // The ring is a sixth of the cell width thick but at least 1 pixel: a cell 3 wide
            // would otherwise get a line of 0.5.
            g.DrawEllipseArgb(x0 + w / 24, y0 + 3 * h / 24, 10 * w / 12, 9 * h / 12, std::max(w / 6, 1.0), argb);
            return;
        default:
            break;
    }
    const auto points = G3GlyphPoints(static_cast<std::uint8_t>(code));
    if (points.empty())
        return;
    // Glyph points lie on a grid of 12 units each way. In a cell 20 wide and 24 high, the point
    // (6, 3) lands 10 pixels right of and 6 below its corner.
    std::vector<CanvasPointF> polygon;
    polygon.reserve(points.size());
    for (const TtGridPoint& p : points)
        polygon.push_back({x0 + p.x * w / 12, y0 + p.y * h / 12});
    g.FillPolygonArgb(polygon, argb);
}

void DrawDrcsCanvas(TtDrcsCanvas& canvas, GraphicsCanvas& g, double cellWidth, double cellHeight,
                    const TtRect& pageRect)
{
    if (pageRect.left == pageRect.right || pageRect.top == pageRect.bottom || canvas.Empty())
        return;
    // Has to come before the scaling, which blends neighbouring pixels and would otherwise mix
    // what lies beside a glyph into its edge.
    canvas.BleedEdges();
    std::vector<CanvasRect> clip;
    for (const TtRect& r : canvas.ClipRects(cellWidth, cellHeight, pageRect))
        clip.push_back(ToCanvas(r));
    // QImage wraps the canvas' pixels without copying them, so the canvas must stay alive and
    // unchanged until the image has been drawn.
    const QImage image(reinterpret_cast<const uchar*>(canvas.Pixels().data()), canvas.Width(), canvas.Height(),
                       canvas.Width() * 4, QImage::Format_ARGB32);
    g.Save();
    g.SetHorizontalScale(1);
    g.SetClipRects(clip);
    // The canvas has 12 pixels per column: 480 pixels at a cell width of 16.0125 are stretched to
    // 640. The height is that of 25 rows, however many the layout shows.
    const CanvasRect destination{pageRect.left, pageRect.top,
                                 pageRect.left + static_cast<int>(canvas.Width() * cellWidth / 12),
                                 pageRect.top + static_cast<int>(25 * cellHeight)};
    g.DrawImageScaled(image, destination, true, true);
    g.Restore();
}

void TtPageRenderer::DrawBlockMosaic(GraphicsCanvas& g, const TtComposedPage& page, const TtRect& pageRect, int row,
                                     int column, double sum, std::uint32_t attr, std::uint16_t code,
                                     std::uint32_t colour)
{
    const int s = (attr & kDoubleWidth) != 0 ? 2 : 1;
    const int t = (attr & kDoubleHeight) != 0 ? 2 : 1;
    const int x0 = pageRect.left + CellEdge(column, page.cellWidth) + static_cast<int>(sum);
    // Sizes are differences of cell edges rather than rounded cell sizes, so a mosaic ends exactly
    // where the next cell starts.
    const int w = CellEdge(column + s, page.cellWidth) - CellEdge(column, page.cellWidth);
    const int y0 = pageRect.top + CellEdge(row, page.cellHeight);
    const int h = CellEdge(row + t, page.cellHeight) - CellEdge(row, page.cellHeight);
    const auto boxes = MosaicSextants(x0, y0, w, h, (attr & kSeparated) != 0);
    for (int i = 0; i < 6; ++i) {
        if (!SextantLit(static_cast<std::uint8_t>(code), i))
            continue;
        const TtBox& b = boxes[static_cast<std::size_t>(i)];
        g.FillRectArgb({b.x, b.y, b.x + b.width, b.y + b.height}, colour);
    }
}

// ---- the page ----------------------------------------------------------------------------------

void TtPageRenderer::DrawFrame(GraphicsCanvas& g, const ZQTeletextView& view, const TtRect& bitmap,
                               const TtRect& page)
{
    const TtComposer& c = view.composer;
    // Colour 0 is fully transparent. It stays when there is no page or on a newsflash or subtitle
    // page, and lets the hatch behind the image show.
    std::uint32_t screen = 0;
    std::uint32_t rowColour = 0;
    if (c.page != nullptr && !Newsflash(*c.page)) {
        screen = c.clut[c.screenColour & 31];
        rowColour = c.clut[c.rowColour & 31];
    }
    const TtRect band{bitmap.left, page.top, bitmap.right, page.bottom};
    g.Save();
    g.SetHorizontalScale(1);
    g.SetClipRects({ToCanvas(bitmap)});
    // With equal colours one fill covers everything around the page. Otherwise the whole band
    // beside the page is left out here and filled separately below. The page area itself is
    // untouched in both cases and is left to DrawBackgrounds.
    g.ExcludeClip(ToCanvas(screen == rowColour ? page : band));
    g.FillRectArgb(ToCanvas(bitmap), screen);
    if (screen != rowColour) {
        g.SetClipRects({ToCanvas(band)});
        g.ExcludeClip(ToCanvas(page));
        g.FillRectArgb(ToCanvas(band), rowColour);
    }
    g.Restore();
}

void TtPageRenderer::DrawBackgrounds(GraphicsCanvas& g, const ZQTeletextView& view, bool newsflash)
{
    const TtComposer& c = view.composer;
    const TtComposedPage& page = *view.composedPage;
    const TtRect& p = c.pageRect;
    const int columns = LayoutColumns(c);
    const int rows = LayoutRows(c);
    const bool suppressed = c.page != nullptr && (c.page->control & kC7SuppressHeader) != 0;
    // Neighbouring cells are merged when they agree in these bits, and the fill is then decided
    // from the first cell's attributes alone. A bit that affects the fill therefore has to be part
    // of this mask.
    constexpr std::uint32_t kRunMask = 0x202207E0;
    auto rowHeight = [&](int r, int n) { return CellEdge(r + n, page.cellHeight) - CellEdge(r, page.cellHeight); };
    for (int r = 0; r < rows; ++r) {
        const int top = p.top + CellEdge(r, page.cellHeight);
        // A suppressed header gets one plain strip of 40 columns in the default background, or
        // nothing on a newsflash page, whatever its cells hold.
        if (r == 0 && suppressed) {
            if (!newsflash)
                g.FillRectArgb({p.left, top, p.left + CellEdge(40, page.cellWidth), top + rowHeight(0, 1)},
                               c.clut[Background(page.defaultAttr)]);
            continue;
        }
        int f = 0;
        while (f < columns) {
            const std::uint32_t attr = page.attrs[r][f];
            int end = f + 1;
            while (end < columns && (page.attrs[r][end] & kRunMask) == (attr & kRunMask))
                ++end;
            // A double-height run fills two rows at once. Rows are painted downwards, so filling
            // the covered cells as well would overwrite the lower half of what was painted from
            // above.
            if (((attr & kBoxed) != 0 || !newsflash) && (attr & kCovered) == 0) {
                const int left = p.left + CellEdge(f, page.cellWidth);
                const int right = p.left + CellEdge(end, page.cellWidth);
                const int height = rowHeight(r, (attr & kDoubleHeight) != 0 ? 2 : 1);
                g.FillRectArgb({left, top, right, top + height}, c.clut[Background(attr)]);
            }
            f = end;
        }
    }
}

bool TtPageRenderer::DrawPage(GraphicsCanvas& g, int x, int y, ZQTeletextView& view)
{
    TtComposer& c = view.composer;
    TtComposedPage& page = *view.composedPage;
    if (c.page == nullptr)
        return false;
    // The drawing helpers take the page position from the composer, so it is moved to the target
    // canvas for the duration of this call and put back before returning. The reference p follows
    // that change.
    const TtRect saved = c.pageRect;
    c.pageRect = {x, y, x + saved.Width(), y + saved.Height()};
    const TtRect& p = c.pageRect;

    const bool newsflash = Newsflash(*c.page);
    const bool suppressed = (c.page->control & kC7SuppressHeader) != 0;
    // This blanks the header in the composed page itself, not in a copy, and only between the two
    // panel boundaries.
    if (suppressed) {
        for (int col = page.mainColumn; col < page.rightPanelColumn; ++col) {
            page.chars[0][col] = 0x20;
            page.attrs[0][col] = page.defaultAttr;
        }
    }
    const int columns = LayoutColumns(c);
    const int rows = LayoutRows(c);
    const int firstRow = suppressed ? 1 : 0;
    DrawBackgrounds(g, view, newsflash);

    // The runs are made once for both passes, so mosaics and text use the same flash state. Row 0
    // keeps an empty list when the header is suppressed.
    std::vector<std::vector<Run>> runs(static_cast<std::size_t>(rows));
    for (int r = firstRow; r < rows; ++r)
        runs[static_cast<std::size_t>(r)] = RowRuns(view, r, columns, newsflash);

    // Pass 1: mosaics and DRCS characters; proportional text only moves what follows it.
    TtDrcsCanvas drcs(columns);
    const double cw = page.cellWidth;
    const double ch = page.cellHeight;
    for (int r = firstRow; r < rows; ++r) {
        // The offset in pixels by which proportional text has moved what follows it away from the
        // grid. It lasts through adjoining proportional runs and falls back to 0 at the first run
        // on the grid.
        double sum = 0;
        for (const Run& run : runs[static_cast<std::size_t>(r)]) {
            if ((run.attr & kProportional) == 0)
                sum = 0;
            if (!run.visible)
                continue;
            const std::uint32_t colour = c.clut[run.colourIndex & 31];
            const int step = (run.attr & kDoubleWidth) != 0 ? 2 : 1;
            const bool drcsRun = (run.attr & kDrcs) != 0;
            const std::uint32_t kind = run.attr & kKindMask;
            if (drcsRun || kind != 0) {
                for (int col = run.first; col < run.first + run.count; col += step) {
                    const std::uint16_t code = page.chars[r][col];
                    if (drcsRun) {
                        // DRCS glyphs are collected here and drawn together after the row loop.
                        // They keep their grid column, whereas mosaics are moved by the offset.
                        drcs.DrawGlyph(col, r, colour, c.clut[Background(run.attr)], c, page.drcsSource[r][col],
                                       code & 0x7F, run.attr & kSizeMask, c.level);
                    } else if (kind == kKindG3) {
                        DrawSmoothMosaic(code, g, col * cw + p.left + sum, r * ch + p.top, cw * step,
                                         ch * ((run.attr & kDoubleHeight) != 0 ? 2 : 1), colour);
                    } else if (kind == kKindG1) {
                        DrawBlockMosaic(g, page, p, r, col, sum, run.attr, code, colour);
                    }
                }
            } else if ((run.attr & kProportional) != 0) {
                // Nothing is drawn here; the text is only measured, so that mosaics further right
                // in the row are placed correctly.
                metrics.SelectFont(g, run.attr);
                const double xs = metrics.xScale != 0 ? metrics.xScale : 1;
                const double measured = g.MeasureString(RunText(page, r, run));
                g.SetHorizontalScale(1);
                // Measured widths are in units before the horizontal scale, hence the division and
                // multiplication by xs. Ten cells of 12 pixels at scale 1.2 take 100 units; text
                // measuring 90 gives (90 - 100) * 1.2, so what follows moves 12 pixels left.
                sum += (measured - run.count * cw / xs) * xs;
            }
        }
    }
    DrawDrcsCanvas(drcs, g, cw, ch, p);

    // Pass 2: text.
    for (int r = firstRow; r < rows; ++r) {
        // Grows under the same conditions as in pass 1, which keeps text and mosaics of one row
        // aligned. A change to either sum has to be made in both.
        double sum = 0;
        for (const Run& run : runs[static_cast<std::size_t>(r)]) {
            const bool proportional = (run.attr & kProportional) != 0;
            if (!proportional)
                sum = 0;
            if (!run.visible || (run.attr & kKindMask) != 0 || (run.attr & kDrcs) != 0)
                continue;
            metrics.SelectFont(g, run.attr);
            const std::uint32_t colour = c.clut[run.colourIndex & 31];
            const double xs = metrics.xScale != 0 ? metrics.xScale : 1;
            // The canvas multiplies x by xs, so positions are divided by it beforehand: with cells
            // of 12 pixels and scale 1.2, column 3 lies at 30 units and appears at pixel 36.
            // Vertical positions are not scaled.
            const double d = cw / xs;
            const double x0 = p.left / xs;
            const double ty = r * ch + metrics.baselineShift + p.top;
            const bool underline = (run.attr & kUnderline) != 0;
            const double uy = r * ch + p.top +
                              ((run.attr & kDoubleHeight) != 0 ? metrics.underlineYDouble : metrics.underlineY);
            const std::u16string text = RunText(page, r, run);
            if (proportional) {
                // Taken before sum grows by this run's own width, since the run starts where the
                // previous one ended.
                const double tx = run.first * d + x0 + sum / xs;
                const double measured = g.MeasureString(text);
                sum += (measured - run.count * cw / xs) * xs;
                if (underline)
                    FillRectF(g, tx, uy, measured, metrics.underlineThickness, colour);
                g.DrawString(text, tx, ty, colour, GraphicsCanvas::TextAlign::Near);
            } else {
                if (underline)
                    FillRectF(g, run.first * d + x0, uy, run.count * d, metrics.underlineThickness, colour);
                const bool doubleWidth = (run.attr & kDoubleWidth) != 0;
                // Each character is centred in its own cell, so glyphs of uneven width cannot
                // drift off the grid.
                for (std::size_t k = 0; k < text.size(); ++k) {
                    if (text[k] == u' ')
                        continue;
                    // Centres in columns: for a run starting at 5 they are 5.5, 6.5 and so on. At
                    // double width they are 6, 8 and so on, the middle of each pair.
                    const double cx = doubleWidth ? (run.first + 1 + 2.0 * double(k)) * d + x0
                                                  : (run.first + 0.5 + double(k)) * d + x0;
                    g.DrawString(std::u16string_view(&text[k], 1), cx, ty, colour, GraphicsCanvas::TextAlign::Center);
                }
            }
            g.SetHorizontalScale(1);
        }
    }

    // Must come before the page rectangle is restored, because the labels are placed by it too.
    if (c.showAttributes)
        DrawLabels(g, view, rows, suppressed);
    c.pageRect = saved;
    return true;
}

std::u16string_view TtPageRenderer::AttributeLabel(std::uint8_t code)
{
    // Indexed by the code itself: 0x0D gives DH. Codes from 32 up give an empty label, which
    // DrawLabels uses to skip ordinary characters.
    static constexpr std::u16string_view kLabels[32] = {
        u"AK", u"AR", u"AG", u"AY", u"AB", u"AM", u"AC", u"AW", u"Fl", u"St", u"EB", u"SB", u"NS", u"DH", u"DW", u"DS",
        u"MK", u"MR", u"MG", u"MY", u"MB", u"MM", u"MC", u"MW", u"Co", u"CC", u"SG", u"G0", u"BB", u"NB", u"HM", u"RM"};
    return code < 32 ? kLabels[code] : std::u16string_view();
}

std::uint32_t TtPageRenderer::LabelTextColour(std::uint32_t fg, std::uint32_t bg)
{
    auto component = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    const int difference = std::abs(component(fg, 16) - component(bg, 16)) + std::abs(component(fg, 8) - component(bg, 8)) +
                           std::abs(component(fg, 0) - component(bg, 0));
    if (difference >= 40)
        return fg;
    // Each component is set to the opposite extreme, with 128 counting as dark. Pure red on red
    // gives cyan, 0xFF00FFFF, while 0x101010 on black differs by 48 and has already been returned
    // unchanged.
    std::uint32_t colour = 0xFF000000;
    for (int shift : {16, 8, 0})
        if (component(fg, shift) <= 128)
            colour |= 0xFFu << shift;
    return colour;
}

void TtPageRenderer::DrawLabels(GraphicsCanvas& g, const ZQTeletextView& view, int rows, bool headerSuppressed)
{
    const TtComposer& c = view.composer;
    const TtComposedPage& page = *view.composedPage;
    const TtRect& p = c.pageRect;
    const double cw = page.cellWidth;
    const double ch = page.cellHeight;
    const double xs = metrics.xScales[0] != 0 ? metrics.xScales[0] * 0.9 : 1;
    g.SetHorizontalScale(xs);
    g.SetFontF(metrics.labelFamily, ch * 0.5, false, false);
    g.SetSmoothText(true);
    for (int r = headerSuppressed ? 1 : 0; r < rows; ++r) {
        // The first 8 columns of row 0 are left out. Codes come from the received rows, with the
        // top bit dropped so that 0x8D counts as 0x0D, while the colours come from the composed
        // cell, which lies mainColumn further right.
        for (int m = r == 0 ? 8 : 0; m < 40; ++m) {
            const std::uint8_t code = c.page->rows[r][m] & 0x7F;
            const std::u16string_view label = AttributeLabel(code);
            if (label.empty())
                continue;
            const std::uint32_t attr = page.attrs[r][page.mainColumn + m];
            const std::uint32_t fg = c.clut[Foreground(attr)];
            const std::uint32_t bg = c.clut[Background(attr)];
            const int column = page.mainColumn + m;
            const double bx = static_cast<int>(column * cw / xs) + p.left / xs;
            const double bw = static_cast<int>((column + 1) * cw / xs) - static_cast<int>(column * cw / xs);
            const double by = p.top + CellEdge(r, ch);
            const double bh = CellEdge(r + 1, ch) - CellEdge(r, ch);
            // The background is laid on with alpha 0x78, a little under half, so the cell's own
            // content stays visible beneath the label.
            FillRectF(g, bx, by, bw, bh, (bg & 0xFFFFFF) | 0x78000000);
            const std::uint32_t text = LabelTextColour(fg, bg);
            const CanvasRect box{static_cast<int>(bx), static_cast<int>(by), static_cast<int>(bx + bw),
                                 static_cast<int>(by + bh)};
            g.DrawStringInBox(label.substr(0, 1), box, text, GraphicsCanvas::TextAlign::Near);
            g.DrawStringInBox(label.substr(1, 1), box, text, GraphicsCanvas::TextAlign::Far);
        }
    }
    g.SetHorizontalScale(1);
}

void TtPageRenderer::Draw(GraphicsCanvas& window, ZQTeletextView& view, const TtRect& client, bool erase)
{
    TtRect fitted;
    const TtRect pageRect = LayoutPage(view.composer, *view.composedPage, client, &fitted);
    // Sized from the fitted rectangle and measured on the window's canvas, although the fonts are
    // then used on the off-screen one.
    metrics.Update(window, fitted.Width(), fitted.Height(), LayoutColumns(view.composer), LayoutRows(view.composer),
                   view.composer.fontName);
    const TtRect frame = FrameRect(pageRect, *view.composedPage, client);
    // The frame is excluded because it is painted in one piece below; clearing it first would make
    // it flicker. This comes before the test for an empty frame, so the client area is cleared
    // even when there is no page to show.
    if (erase) {
        window.Save();
        window.SetHorizontalScale(1);
        window.ExcludeClip(ToCanvas(frame));
        window.FillRectArgb({0, 0, client.Width(), client.Height()}, view.backgroundColour | 0xFF000000);
        window.Restore();
    }
    if (frame.IsEmpty())
        return;

    QImage page(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and whatever is not painted must stay transparent for
    // the hatch to show.
    page.fill(Qt::transparent);
    {
        QPainter painter(&page);
        GraphicsCanvas ga(painter);
        // Page coordinates relative to the frame: a page at 50 in a frame at 10 starts at 40 in
        // the image.
        const TtRect inBitmap{pageRect.left - frame.left, pageRect.top - frame.top,
                              pageRect.left - frame.left + pageRect.Width(), pageRect.top - frame.top + pageRect.Height()};
        DrawFrame(ga, view, {0, 0, frame.Width(), frame.Height()}, inBitmap);
        DrawPage(ga, inBitmap.left, inBitmap.top, view);
    }
    QImage framed(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&framed);
        GraphicsCanvas gb(painter);
        // The negative origin ties the pattern to the window instead of the frame, so it stays in
        // place when the frame moves. It covers the whole image, which is why this one needs no
        // fill first.
        gb.FillHatch({0, 0, frame.Width(), frame.Height()}, GraphicsCanvas::Hatch::Trellis, 0xFF1EB41E, 0xFF1E1E1E,
                     {-frame.left, -frame.top});
        gb.DrawImage(page, {0, 0});
    }
    window.DrawImage(framed, {frame.left, frame.top});
}

}  // namespace Teletext
