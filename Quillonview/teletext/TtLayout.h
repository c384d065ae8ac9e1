#pragma once
// Where a composed page goes in a window and how its cells flash: the page rectangle and cell
// size for a client area, and whether a flashing cell is lit in the current phase.

#include "Quillonview/teletext/TtComposer.h"

#include <cstdint>

namespace Teletext {

// Columns shown: the side panels and the 40 main columns. Rows: 25 when row 24 is enabled.
int LayoutColumns(const TtComposer& composer);
int LayoutRows(const TtComposer& composer);

// The cell size for a page rectangle of that size: (size + 0.5) / count.
struct TtCellSize {
    double width = 0;
    double height = 0;
};
TtCellSize CellSizeFor(int rectWidth, int rectHeight, int columns, int rows);

// Fits the page into the client rectangle with the page's layout factors: the fills take their
// share of the window, the ratio is held in the page's range, the minimum height wins (the page
// may overhang a small window) and the page is centred. Sets the page's cell size and the
// composer's pageRect, which is returned (empty for an empty client area).
// `fitted`, when given, receives the fitted page size before it is cut into cells.
TtRect LayoutPage(TtComposer& composer, TtComposedPage& page, const TtRect& client, TtRect* fitted = nullptr);

// The rectangle of the frame around the page: the page widened by one and a half cells to each
// side and 0.91 of a cell above and below, kept inside the client area.
TtRect FrameRect(const TtRect& pageRect, const TtComposedPage& page, const TtRect& client);

// The four flash bits of an attribute word (mode in bits 0-1, rate and phase in bits 2-3) in a
// flash phase 0 to 5: 0 hidden, 1 shown in its colour, 2 shown in the same entry of the adjacent
// colour map. Slow flashing is lit in phases 3 to 5; each fast phase is lit for one phase in three.
int FlashVisibility(std::uint32_t flashBits, std::uint32_t phase);

// The pixel row offset of row r: trunc(r * cellHeight); a row's height is the difference.
inline int CellEdge(int index, double size) { return static_cast<int>(index * size); }

}  // namespace Teletext
