#pragma once
// The DRCS characters of one drawing, rasterised at their own resolution of 12 x 10 pixels a
// cell into one canvas of the whole page (25 rows), with a mask of the cells that hold a glyph.
// Before the canvas is scaled onto the page, the glyphs' edge pixels are bled into the
// neighbouring cells, so that bilinear scaling never mixes a glyph with the grey canvas.

#include "Quillonview/teletext/TtComposer.h"

#include <cstdint>
#include <vector>

namespace Teletext {

class TtDrcsCanvas {
public:
    static constexpr int kCellWidth = 12;
    static constexpr int kCellHeight = 10;
    static constexpr int kRows = 25;
    static constexpr std::uint32_t kGrey = 0xFF808080;

    // A canvas for `columns` cells a row (at most 64), filled with opaque grey.
    explicit TtDrcsCanvas(int columns);

    // Rasterises the DRCS character `code` (PTU in bits 0-5, bit 6 normal set) of the pattern
    // page into cell (column, row), doubled by the size bits, and marks the cells it covers.
    // Nothing happens when the glyph cannot be drawn.
    void DrawGlyph(int column, int row, std::uint32_t foreground, std::uint32_t background, const TtComposer& composer,
                   const TtPage* patternPage, std::uint16_t code, std::uint32_t sizeBits, int level);
    // Copies the glyphs' edge pixels outwards into the cells around them.
    void BleedEdges();

    // The page rectangles of the runs of marked cells, for a page at `pageRect` with that cell
    // size: the clip of the scaled drawing.
    std::vector<TtRect> ClipRects(double cellWidth, double cellHeight, const TtRect& pageRect) const;

    bool IsDrcsCell(int row, int column) const;
    bool Empty() const;
    int Columns() const { return m_columns; }
    int Width() const { return m_columns * kCellWidth; }
    int Height() const { return kRows * kCellHeight; }
    std::uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y * Width() + x)]; }
    // ARGB pixels, row by row.
    const std::vector<std::uint32_t>& Pixels() const { return m_pixels; }
    std::uint64_t RowMask(int row) const { return m_masks[row]; }

private:
    std::uint32_t& At(int x, int y) { return m_pixels[static_cast<std::size_t>(y * Width() + x)]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }
    void Copy(int toX, int toY, int fromX, int fromY);
    void Mark(int row, int column);

    int m_columns;
    std::vector<std::uint32_t> m_pixels;
    std::uint64_t m_masks[kRows] = {};
};

}  // namespace Teletext
