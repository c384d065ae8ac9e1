/*
 * Fits a composed page into a window and times its flashing cells. LayoutPage stores the cell size
 * in the page and the rectangle in the composer; FrameRect reads that cell size, so it must run
 * after it. Rectangles are relative to the client area's top left corner, and FlashVisibility
 * depends on its arguments alone.
 */
#include "Quillonview/teletext/TtLayout.h"

#include <algorithm>

namespace Teletext {

int LayoutColumns(const TtComposer& composer)
{
    return composer.leftPanelWidth + 40 + composer.rightPanelWidth;
}

int LayoutRows(const TtComposer& composer)
{
    return composer.row24Enabled ? 25 : 24;
}

TtCellSize CellSizeFor(int rectWidth, int rectHeight, int columns, int rows)
{
    TtCellSize size;
    // The half pixel keeps truncation from losing the last one: 750 over 40 columns gives 18.7625,
    // and 40 cells come back to 750.
    if (columns > 0)
        size.width = (rectWidth + 0.5) / columns;
    if (rows > 0)
        size.height = (rectHeight + 0.5) / rows;
    return size;
}

TtRect LayoutPage(TtComposer& composer, TtComposedPage& page, const TtRect& client, TtRect* fitted)
{
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) {
        composer.pageRect = TtRect();
        page.cellWidth = page.cellHeight = 0;
        if (fitted != nullptr)
            *fitted = TtRect();
        return composer.pageRect;
    }
    const int columns = LayoutColumns(composer);
    const int rows = LayoutRows(composer);

    double w = width;
    double h = height;
    // A fill of 0 means not set; the panel fill, when set, replaces the normal one on pages wider
    // than 40 columns.
    if (page.panelHorizontalFill != 0 && columns > 40)
        w = static_cast<int>(page.panelHorizontalFill * width);
    else if (page.horizontalFill != 0)
        w = static_cast<int>(page.horizontalFill * width);
    if (page.verticalFill != 0)
        h = static_cast<int>(page.verticalFill * height);

    const double ratio = w / h;
    double target = ratio;
    // The limits are meant for 40 columns and grow with the panels: 1.2 becomes 1.68 at 56
    // columns. The maximum is applied last and wins a conflict.
    if (page.minAspect > 0)
        target = std::max(page.minAspect / 40 * columns, target);
    if (page.maxAspect > 0)
        target = std::min(page.maxAspect / 40 * columns, target);
    // Only the side that is too long shrinks: 1000 by 500 with target 1.5 becomes 750 by 500.
    if (ratio > target)
        w = target * h;
    else
        h = w / target;
    if (page.minPageHeight > h) {
        h = page.minPageHeight;
        w = page.minPageHeight * target;
    }

    const int pageWidth = static_cast<int>(w);
    const int pageHeight = static_cast<int>(h);
    // A page larger than the window starts at 0, so it overhangs only to the right and below.
    const int top = height > pageHeight ? (height - pageHeight) / 2 : 0;
    const int left = width > pageWidth ? (width - pageWidth) / 2 : 0;

    if (fitted != nullptr)
        *fitted = {left, top, left + pageWidth, top + pageHeight};
    const TtCellSize cell = CellSizeFor(pageWidth, pageHeight, columns, rows);
    page.cellWidth = cell.width;
    page.cellHeight = cell.height;
    composer.pageRect = {left, top, left + static_cast<int>(columns * cell.width),
                         top + static_cast<int>(rows * cell.height)};
    return composer.pageRect;
}

TtRect FrameRect(const TtRect& pageRect, const TtComposedPage& page, const TtRect& client)
{
    const int dx = static_cast<int>(page.cellWidth * 1.5);
    const int dy = static_cast<int>(page.cellHeight * 0.91);
    TtRect frame{pageRect.left - dx, pageRect.top - dy, pageRect.right + dx, pageRect.bottom + dy};
    frame.left = std::max(frame.left, 0);
    frame.top = std::max(frame.top, 0);
    frame.right = std::min(frame.right, client.right - client.left);
    frame.bottom = std::min(frame.bottom, client.bottom - client.top);
    return frame;
}

int FlashVisibility(std::uint32_t flashBits, std::uint32_t phase)
{
    const std::uint32_t mode = flashBits & 3;
    const std::uint32_t rate = (flashBits >> 2) & 3;
    if (mode == 0)
        return 1;
    // Rate 2 is lit in phases 1 and 4.
    const bool lit = rate == 0 ? ((phase / 3) & 1) != 0 : phase % 3 == rate - 1;
    switch (mode) {
        case 1:
            return lit ? 1 : 0;
        case 2:
            return lit ? 0 : 1;
        default:
            return lit ? 2 : 1;
    }
}

}  // namespace Teletext
