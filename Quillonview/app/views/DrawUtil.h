#pragma once
// Tiny drawing elements for the video view's information strip: a filled rectangle, a one-line
// label with insets and margins, and a layout that stacks its children or lines them up (in equal
// cells when it has a fixed width). They measure themselves on a canvas and draw at an origin.

#include "platform/gui/Canvas.h"

#include <memory>
#include <string>
#include <vector>

namespace DrawUtil {

using Platform::Canvas;
using Platform::CanvasRect;
using Platform::CanvasSize;

class ZqView {
public:
    virtual ~ZqView() = default;
    virtual void Draw(Canvas& canvas, int x, int y) = 0;
    virtual CanvasSize Measure(Canvas& canvas) = 0;
    // The last measured size, as an owner stores it.
    int width = 0;
    int height = 0;
};

class ZqStatic final : public ZqView {
public:
    void Draw(Canvas& canvas, int x, int y) override;
    CanvasSize Measure(Canvas&) override { return size; }
    CanvasSize size;
    std::uint32_t colour = 0xFFFFFF;
};

class ZqLabel final : public ZqView {
public:
    explicit ZqLabel(std::u16string t = {}) : text(std::move(t)) {}
    void Draw(Canvas& canvas, int x, int y) override;
    CanvasSize Measure(Canvas& canvas) override;
    void SetInset(int l, int t, int r, int b) { insetLeft = l, insetTop = t, insetRight = r, insetBottom = b; }
    void SetMargins(int l, int t, int r, int b) { marginLeft = l, marginTop = t, marginRight = r, marginBottom = b; }

    std::u16string text;
    CanvasRect textRect;
    CanvasRect backgroundRect;
    std::uint32_t background = 0xFFFFFF;
    std::uint32_t textColour = 0x000000;
    int insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
};

class ZqLayout final : public ZqView {
public:
    enum Orientation : unsigned char { kVertical = 0, kHorizontal = 1 };
    explicit ZqLayout(Orientation o = kVertical) : orientation(o) {}
    void Draw(Canvas& canvas, int x, int y) override;
    CanvasSize Measure(Canvas& canvas) override;
    // A copy of a label or a layout (owned by this layout), or a shared element.
    void AddChild(const ZqLabel& label) { children.push_back(std::make_shared<ZqLabel>(label)); }
    void AddChild(const ZqLayout& layout) { children.push_back(std::make_shared<ZqLayout>(layout)); }
    void AddChild(std::shared_ptr<ZqView> view) { children.push_back(std::move(view)); }

    std::vector<std::shared_ptr<ZqView>> children;
    int fixedWidth = -1;
    Orientation orientation;
};

}  // namespace DrawUtil
