/*
 * Collects the DRCS glyphs of a page in a pixel buffer of fixed-size cells and keeps one bit mask
 * per row of the cells they cover. DrawGlyph paints and marks cells, BleedEdges then spreads the
 * border pixels of marked runs into unmarked neighbours, and ClipRects turns the same runs into
 * window rectangles. Bleeding relies on the marks, so it belongs after the last glyph; it adds no
 * marks itself, and the rectangles therefore cover only the glyph cells.
 */
#include "Quillonview/teletext/TtDrcsCanvas.h"

#include "Quillonview/teletext/TtGlyphs.h"

#include <algorithm>

namespace Teletext {

namespace {

// Runs of consecutive set bits of a row mask: first column and length.
template <typename Fn>
void ForEachRun(std::uint64_t mask, int columns, Fn fn)
{
    // Mask 0x36 over 8 columns yields the runs (1, 2) and (4, 2). Runs are maximal, so the cells
    // just before and after one are unmarked, which BleedEdges relies on. Testing c against
    // columns first keeps the shift below 64.
    int c = 0;
    while (c < columns) {
        if (((mask >> c) & 1) == 0) {
            ++c;
            continue;
        }
        const int first = c;
        while (c < columns && ((mask >> c) & 1) != 0)
            ++c;
        fn(first, c - first);
    }
}

}  // namespace

// The limit of 64 matches the 64-bit row masks, one bit per column. The buffer size is computed
// from m_columns, so that member must be declared before m_pixels.
TtDrcsCanvas::TtDrcsCanvas(int columns)
    : m_columns(std::clamp(columns, 0, 64)),
      m_pixels(static_cast<std::size_t>(m_columns * kCellWidth * kRows * kCellHeight), kGrey)
{
}

// Positions off the canvas count as unmarked, so callers may ask about neighbours beyond an edge.
bool TtDrcsCanvas::IsDrcsCell(int row, int column) const
{
    if (row < 0 || row >= kRows || column < 0 || column >= m_columns)
        return false;
    return ((m_masks[row] >> column) & 1) != 0;
}

bool TtDrcsCanvas::Empty() const
{
    return std::all_of(std::begin(m_masks), std::end(m_masks), [](std::uint64_t m) { return m == 0; });
}

void TtDrcsCanvas::Mark(int row, int column)
{
    if (row >= 0 && row < kRows && column >= 0 && column < m_columns)
        m_masks[row] |= std::uint64_t(1) << column;
}

void TtDrcsCanvas::Copy(int toX, int toY, int fromX, int fromY)
{
    if (Inside(toX, toY) && Inside(fromX, fromY))
        At(toX, toY) = At(fromX, fromY);
}

void TtDrcsCanvas::DrawGlyph(int column, int row, std::uint32_t foreground, std::uint32_t background,
                             const TtComposer& composer, const TtPage* patternPage, std::uint16_t code,
                             std::uint32_t sizeBits, int level)
{
    if (patternPage == nullptr || row < 0 || row >= kRows || column < 0 || column >= m_columns)
        return;
    // sizeBits are attribute bits left in place, not shifted down. A glyph without pixels leaves
    // both the buffer and the marks untouched.
    const TtDrcsGlyph glyph = RasteriseDrcs(patternPage, code, foreground, background, composer, sizeBits, level);
    if (glyph.pixels.empty())
        return;
    const int x0 = column * kCellWidth;
    const int y0 = row * kCellHeight;
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            if (Inside(x0 + x, y0 + y))
                At(x0 + x, y0 + y) = glyph.pixels[static_cast<std::size_t>(y * glyph.width + x)];
        }
    }
    // Double size has both bits set and so marks four cells; Mark drops those that fall off the
    // canvas.
    const bool doubleWidth = (sizeBits & TtCellAttr::kDoubleWidth) != 0;
    const bool doubleHeight = (sizeBits & TtCellAttr::kDoubleHeight) != 0;
    Mark(row, column);
    if (doubleWidth)
        Mark(row, column + 1);
    if (doubleHeight) {
        Mark(row + 1, column);
        if (doubleWidth)
            Mark(row + 1, column + 1);
    }
}

void TtDrcsCanvas::BleedEdges()
{
    constexpr int cw = kCellWidth;
    constexpr int ch = kCellHeight;
    // First pass: to the left, above and to the left, and above.
    for (int r = 0; r < kRows; ++r) {
        ForEachRun(m_masks[r], m_columns, [&](int g, int k) {
            // The cell left of a run is filled line by line with the run's leftmost pixel.
            if (g > 0) {
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x)
                        Copy((g - 1) * cw + x, r * ch + y, g * cw, r * ch + y);
            }
            // The diagonal cell takes the run's top left pixel. If the cell above is marked, its
            // own row has already bled into that diagonal cell, and filling it here would
            // overwrite the result.
            if (r > 0 && g > 0 && !IsDrcsCell(r - 1, g - 1) && !IsDrcsCell(r - 1, g)) {
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x)
                        Copy((g - 1) * cw + x, (r - 1) * ch + y, g * cw, r * ch);
            }
            if (r == 0)
                return;
            for (int c = g; c < g + k; ++c) {
                if (IsDrcsCell(r - 1, c))
                    continue;
                // The marked cell at c + 1 has already bled left into this one. Column 0 is
                // overwritten 10 lines up, column 9 one line and column 10 none, which leaves the
                // upper right part as it was.
                if (IsDrcsCell(r - 1, c + 1)) {
                    // A triangle, so that the glyph above and to the right keeps its edge.
                    for (int x = 0; x <= 10; ++x)
                        for (int i = 1; i <= 10 - x; ++i)
                            Copy(c * cw + x, r * ch - i, c * cw + x, r * ch);
                } else {
                    for (int x = 0; x < cw; ++x)
                        for (int i = 1; i <= ch; ++i)
                            Copy(c * cw + x, r * ch - i, c * cw + x, r * ch);
                }
            }
        });
    }
    // Second pass: below, and to the right. The last row has no pixel line below it: its runs
    // bleed only into the ten lines of the cell on their right.
    for (int r = 0; r < kRows; ++r) {
        // This pass writes single pixel lines and columns over the first pass's fills. With only
        // cells 1 and 3 of a row marked, cell 2 is first filled from cell 3, then its first pixel
        // column takes the right edge of cell 1.
        const bool lineBelow = r + 1 < kRows;
        ForEachRun(m_masks[r], m_columns, [&](int g, int k) {
            if (lineBelow) {
                if (g > 0 && !IsDrcsCell(r + 1, g - 1))
                    Copy(g * cw - 1, r * ch + ch, g * cw, r * ch + ch - 1);
                for (int c = g; c < g + k; ++c) {
                    if (IsDrcsCell(r + 1, c))
                        continue;
                    for (int x = 0; x < cw; ++x)
                        Copy(c * cw + x, r * ch + ch, c * cw + x, r * ch + ch - 1);
                }
            }
            const int next = g + k;
            if (next >= m_columns)
                return;
            if (r > 0 && !IsDrcsCell(r - 1, next))
                Copy(next * cw, r * ch - 1, next * cw - 1, r * ch);
            const int lines = lineBelow ? ch + 1 : ch;
            for (int y = 0; y < lines; ++y)
                Copy(next * cw, r * ch + y, next * cw - 1, r * ch + y);
        });
    }
}

std::vector<TtRect> TtDrcsCanvas::ClipRects(double cellWidth, double cellHeight, const TtRect& pageRect) const
{
    std::vector<TtRect> rects;
    for (int r = 0; r < kRows; ++r) {
        ForEachRun(m_masks[r], m_columns, [&](int g, int k) {
            const int left = pageRect.left + static_cast<int>(g * cellWidth);
            const int top = pageRect.top + static_cast<int>(r * cellHeight);
            // Subtracting truncated edges makes neighbouring rectangles meet. At a cell width of
            // 12.5, column 1 runs from 12 to 25, where column 2 starts; a truncated width of 12
            // would end it at 24.
            const int width = static_cast<int>((g + k) * cellWidth) - static_cast<int>(g * cellWidth);
            const int height = static_cast<int>((r + 1) * cellHeight) - static_cast<int>(r * cellHeight);
            rects.push_back({left, top, left + width, top + height});
        });
    }
    return rects;
}

}  // namespace Teletext
