#pragma once
// The drawing surface of the owner-drawn controls (graphs, time lines, grids, pages): what the
// Windows design drew with GDI, in a small interface over QPainter, so that every drawing can be
// rendered into an image and checked without a screen.
//
// Coordinates are whole device pixels; rectangles are {left, top, right, bottom} with right and
// bottom excluded, as the drawing code computes them. Colours are COLORREF numbers.

#include "platform/gui/Colour.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QPaintDevice;

namespace Platform {

struct CanvasPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

struct CanvasRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const CanvasRect&) const = default;
};

struct CanvasSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const CanvasSize&) const = default;
};

// A font by family, pixel height and weight; an empty family is the application's font family.
struct CanvasFont {
    std::u16string family;
    int pixelHeight = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

struct CanvasFontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;   // ascent + descent
};

// Horizontal and vertical placement of text inside a rectangle.
enum CanvasTextFlags : std::uint32_t {
    kTextLeft = 0x0,
    kTextCenter = 0x1,
    kTextRight = 0x2,
    kTextTop = 0x0,
    kTextVCenter = 0x4,
    kTextBottom = 0x8,
    kTextEndEllipsis = 0x10,   // text wider than the rectangle ends in "..."
};

class ImageCanvas;

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual CanvasSize Size() const = 0;

    // Fills the rectangle with a solid colour.
    virtual void FillRect(const CanvasRect& rect, COLORREF colour) = 0;
    // A one-pixel (or `width`) outline drawn inside the rectangle.
    virtual void FrameRect(const CanvasRect& rect, COLORREF colour, int width = 1) = 0;
    // A line from `from` to `to`, both ends drawn.
    virtual void Line(CanvasPoint from, CanvasPoint to, COLORREF colour, int width = 1) = 0;
    // Connected lines through the points.
    virtual void Polyline(const std::vector<CanvasPoint>& points, COLORREF colour, int width = 1) = 0;
    // A closed polygon filled with `fill` and outlined with `outline`.
    virtual void Polygon(const std::vector<CanvasPoint>& points, COLORREF fill, COLORREF outline) = 0;

    virtual void SetFont(const CanvasFont& font) = 0;
    virtual CanvasFontMetrics FontMetrics() const = 0;
    // Width and height of one line of text in the current font.
    virtual CanvasSize TextExtent(std::u16string_view text) const = 0;
    // One line of text with its top-left corner at the point; the background is not touched.
    virtual void TextOut(CanvasPoint topLeft, std::u16string_view text, COLORREF colour) = 0;
    // One line of text placed inside the rectangle by the flags, clipped to it.
    virtual void DrawText(const CanvasRect& rect, std::u16string_view text, COLORREF colour,
                          std::uint32_t flags) = 0;

    // Limits every later drawing to the rectangle (replacing any earlier clip); an empty
    // rectangle lets nothing through.
    virtual void SetClip(const CanvasRect& rect) = 0;
    virtual void ResetClip() = 0;

    // Copies the layer's source rectangle to `destination`, leaving out every pixel of exactly
    // the key colour (so the layer's background shows what lies below it).
    virtual void DrawLayerKeyed(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination,
                                COLORREF key) = 0;
    // Copies the layer's source rectangle to `destination` unchanged.
    virtual void DrawLayer(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination) = 0;

    // Combines the layer's source rectangle with what lies at `destination` by a bitwise OR of
    // the colour values, pixel by pixel (a layer of black pixels leaves the picture as it is).
    // Only an image canvas can read its own pixels: another canvas draws the layer unchanged.
    virtual void DrawLayerOr(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination);
    // Sets one pixel; nothing outside the surface or the clip.
    virtual void SetPixel(CanvasPoint point, COLORREF colour);
    // A length in tenths of a millimetre as pixels of this surface's vertical resolution
    // (pixels / millimetres of its height), rounded to the nearest pixel.
    virtual int TenthsOfMillimetreToPixels(int tenths) const;
};

// A canvas over a QPainter that someone else began (a widget's paint event, or an image).
class PainterCanvas : public Canvas {
public:
    // The painter must stay active while the canvas is used; the size is the device's.
    explicit PainterCanvas(QPainter& painter);
    ~PainterCanvas() override;

    CanvasSize Size() const override;
    void FillRect(const CanvasRect& rect, COLORREF colour) override;
    void FrameRect(const CanvasRect& rect, COLORREF colour, int width = 1) override;
    void Line(CanvasPoint from, CanvasPoint to, COLORREF colour, int width = 1) override;
    void Polyline(const std::vector<CanvasPoint>& points, COLORREF colour, int width = 1) override;
    void Polygon(const std::vector<CanvasPoint>& points, COLORREF fill, COLORREF outline) override;
    void SetFont(const CanvasFont& font) override;
    CanvasFontMetrics FontMetrics() const override;
    CanvasSize TextExtent(std::u16string_view text) const override;
    void TextOut(CanvasPoint topLeft, std::u16string_view text, COLORREF colour) override;
    void DrawText(const CanvasRect& rect, std::u16string_view text, COLORREF colour, std::uint32_t flags) override;
    void SetClip(const CanvasRect& rect) override;
    void ResetClip() override;
    void DrawLayerKeyed(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination,
                        COLORREF key) override;
    void DrawLayer(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination) override;
    void SetPixel(CanvasPoint point, COLORREF colour) override;
    int TenthsOfMillimetreToPixels(int tenths) const override;

protected:
    PainterCanvas() = default;
    void Attach(QPainter* painter) { m_painter = painter; }

private:
    QPainter* m_painter = nullptr;
};

// A canvas that owns its image (32-bit RGB): an off-screen layer, or a surface a test renders
// into and inspects.
class ImageCanvas final : public PainterCanvas {
public:
    // An image of that size, filled with the colour.
    ImageCanvas(int width, int height, COLORREF background = 0xFFFFFF);
    ~ImageCanvas() override;
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;

    // The picture drawn so far.
    const QImage& Image() const;
    // The COLORREF of one pixel (0 outside the image).
    COLORREF PixelAt(int x, int y) const;
    void DrawLayerOr(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination) override;
    // Moves what lies in the rectangle `dx` pixels to the left within it, in place, and fills
    // the strip left free at its right edge with the colour (all of it when dx is not less than
    // its width). The clip does not apply: the whole rectangle moves.
    void ScrollLeft(const CanvasRect& rect, int dx, COLORREF fill);
    // The vertical resolution the image reports, in dots per metre (96 per inch by default).
    void SetDotsPerMetre(int dotsPerMetre);

private:
    // Runs `edit` on the image's pixels with the painter ended around it.
    void EditPixels(const std::function<void(QImage&)>& edit);

    QImage m_image;
    std::unique_ptr<QPainter> m_ownPainter;
};

// ImageCanvas::ScrollLeft on a 32-bit image with no painter on it.
void ScrollPixelsLeft(QImage& image, const CanvasRect& rect, int dx, COLORREF fill);

}  // namespace Platform
