/*
 * Measures and paints the strip's elements at an origin given by the caller. Labels and layouts
 * measure again when drawn, so their rectangles follow the canvas's current font and the current
 * text. A layout draws a child, then moves the origin on by that child's size or by one cell.
 */
#include "Quillonview/app/views/DrawUtil.h"

#include <algorithm>

namespace DrawUtil {

namespace {

CanvasRect Offset(const CanvasRect& r, int dx, int dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

void ZqStatic::Draw(Canvas& canvas, int x, int y)
{
    canvas.FillRect({x, y, x + size.cx, y + size.cy}, colour);
}

CanvasSize ZqLabel::Measure(Canvas& canvas)
{
    const CanvasSize extent = canvas.TextExtent(text);
    // With insets of 4, margins of 2 and a text of 50 by 10, the text starts as {4,4,54,14} and
    // the background as {0,0,58,18}. The margins move both by 2, and the reported size is 62 by
    // 22.
    textRect = {insetLeft, insetTop, insetLeft + extent.cx, insetTop + extent.cy};
    backgroundRect = {textRect.left - insetLeft, textRect.top - insetTop, textRect.right + insetRight,
                      textRect.bottom + insetBottom};
    textRect = Offset(textRect, marginLeft, marginTop);
    backgroundRect = Offset(backgroundRect, marginLeft, marginTop);
    const CanvasRect u{std::min(textRect.left, backgroundRect.left), std::min(textRect.top, backgroundRect.top),
                       std::max(textRect.right, backgroundRect.right), std::max(textRect.bottom, backgroundRect.bottom)};
    return {marginLeft + marginRight + u.Width(), marginTop + marginBottom + u.Height()};
}

void ZqLabel::Draw(Canvas& canvas, int x, int y)
{
    Measure(canvas);
    canvas.FillRect(Offset(backgroundRect, x, y), background);
    canvas.DrawText(Offset(textRect, x, y), text, textColour, Platform::kTextLeft | Platform::kTextTop);
}

CanvasSize ZqLayout::Measure(Canvas& canvas)
{
    // The children's natural size; fixedWidth plays no part in it.
    CanvasSize total;
    for (const auto& child : children) {
        const CanvasSize s = child->Measure(canvas);
        if (orientation == kHorizontal) {
            total.cx += s.cx;
            total.cy = std::max(total.cy, s.cy);
        } else {
            total.cx = std::max(total.cx, s.cx);
            total.cy += s.cy;
        }
    }
    return total;
}

void ZqLayout::Draw(Canvas& canvas, int x, int y)
{
    if (children.empty())
        return;
    const CanvasSize total = Measure(canvas);
    // A fixed width is shared in equal cells, one per child, whatever the children measure; each
    // child is clipped to its cell.
    const int cell = fixedWidth >= 0 ? fixedWidth / int(children.size()) : 0;
    // In a horizontal layout, three children in a fixed width of 100 get 33 pixels each and one
    // pixel stays unused.
    for (const auto& child : children) {
        if (fixedWidth >= 0)
            canvas.SetClip({x, y, x + cell, total.cy});
        child->Draw(canvas, x, y);
        const CanvasSize s = child->Measure(canvas);
        if (orientation == kVertical)
            y += s.cy;
        else
            x += fixedWidth >= 0 ? cell : s.cx;
    }
    if (fixedWidth >= 0)
        canvas.ResetClip();
}

}  // namespace DrawUtil
