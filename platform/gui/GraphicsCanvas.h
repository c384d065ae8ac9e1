#pragma once
// A canvas with what page renderers need beyond the plain Canvas: colours with alpha (0xAARRGGBB,
// so that transparent and translucent areas can be drawn), shapes at fractional positions, hatch
// patterns fixed to the window, regions built from rectangles, a horizontal text scale, text
// placed and measured at fractional positions, and images scaled onto the surface.
//
// It draws through a QPainter like PainterCanvas. Text antialiasing has two settings (smooth or
// sharp); there is no subpixel (coloured-fringe) text. Hatch patterns are this program's own
// 8 x 8 tiles.

#include "platform/gui/Canvas.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace Platform {

struct CanvasPointF {
    double x = 0;
    double y = 0;
};

class GraphicsCanvas : public PainterCanvas {
public:
    enum class Hatch { SmallCheckerBoard, Trellis };
    enum class TextAlign { Near, Center, Far };

    explicit GraphicsCanvas(QPainter& painter);
    ~GraphicsCanvas() override;

    QPainter& Painter() { return *m_gp; }

    // ---- shapes in ARGB colours (a colour with alpha 0 draws nothing) ---------------------------
    void FillRectArgb(const CanvasRect& rect, std::uint32_t argb);
    void FillPolygonArgb(const std::vector<CanvasPointF>& points, std::uint32_t argb);
    void FillEllipseArgb(double x, double y, double width, double height, std::uint32_t argb);
    void DrawEllipseArgb(double x, double y, double width, double height, double penWidth, std::uint32_t argb);
    // Fills the rectangle with the pattern in the two colours; the pattern's origin is `origin`
    // in this canvas' pixels, so that neighbouring fills join.
    void FillHatch(const CanvasRect& rect, Hatch hatch, std::uint32_t foreground, std::uint32_t background,
                   CanvasPoint origin);
    // Whether shapes are antialiased (off: whole pixels, as the cells of a page need).
    void SetAntialias(bool on);

    // ---- clipping --------------------------------------------------------------------------------
    // The clip becomes the union of the rectangles (none: nothing is drawn).
    void SetClipRects(const std::vector<CanvasRect>& rects);
    // Takes the rectangle out of the current clip (out of the whole surface when there is none).
    void ExcludeClip(const CanvasRect& rect);
    void Save();
    void Restore();

    // ---- text ----------------------------------------------------------------------------------
    // Later drawing is scaled horizontally by `scale` (1 resets it).
    void SetHorizontalScale(double scale);
    // A font of the family at a fractional pixel size; an empty family is the generic sans serif.
    void SetFontF(const std::u16string& family, double pixelSize, bool bold, bool italic);
    // Smooth (antialiased) or sharp text.
    void SetSmoothText(bool smooth);
    // Width of the text in the current font, in scaled (world) units.
    double MeasureString(std::u16string_view text) const;
    // Ascent of the current font in pixels.
    double FontAscent() const;
    // The text with the top of its line at y; x is its left edge (Near), centre or right edge.
    void DrawString(std::u16string_view text, double x, double y, std::uint32_t argb, TextAlign align);
    // The text inside the box, at its top-left (Near) or bottom-right (Far) corner.
    void DrawStringInBox(std::u16string_view text, const CanvasRect& box, std::uint32_t argb, TextAlign align);

    // ---- images --------------------------------------------------------------------------------
    // Draws the image scaled to the destination, with bilinear filtering when `smooth`; `replace`
    // writes the image's pixels (alpha included) instead of blending them over the surface.
    void DrawImageScaled(const QImage& image, const CanvasRect& destination, bool smooth, bool replace);
    // Draws the image unscaled at the point, blended over the surface.
    void DrawImage(const QImage& image, CanvasPoint at);

    // The Qt colour of an ARGB value.
    static QColor ArgbColour(std::uint32_t argb);

private:
    QPainter* m_gp;
};

}  // namespace Platform
