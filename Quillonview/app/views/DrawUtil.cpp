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
    // A fixed width is shared in equal cells. When a child needs more than its share, each cell
    // is as wide as its child and what is left over is shared equally, so that no text is cut
    // while the width holds them all.
    const int count = int(children.size());
    const int cell = fixedWidth >= 0 ? fixedWidth / count : 0;
    bool equal = true;
    int needed = 0;
    if (fixedWidth >= 0)
        for (const auto& child : children) {
            const int w = child->Measure(canvas).cx;
            equal = equal && w <= cell;
            needed += w;
        }
    const int spare = std::max(0, fixedWidth - needed) / count;
    for (const auto& child : children) {
        const CanvasSize s = child->Measure(canvas);
        const int width = equal ? cell : s.cx + spare;
        if (fixedWidth >= 0)
            canvas.SetClip({x, y, x + width, total.cy});
        child->Draw(canvas, x, y);
        if (orientation == kVertical)
            y += s.cy;
        else
            x += fixedWidth >= 0 ? width : s.cx;
    }
    if (fixedWidth >= 0)
        canvas.ResetClip();
}

}  // namespace DrawUtil
