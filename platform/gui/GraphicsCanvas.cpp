/*
 * Draws ARGB shapes, hatches, text and images by translating each call into operations on one
 * borrowed QPainter. Clip, transform, font and render hints live in that painter, not in the
 * canvas, so a setting affects later calls until it is changed or Restore brings back the state of
 * the matching Save. Text calls measure and draw with the painter's current font, so the font is
 * set before them. Methods that need a passing change, such as a brush origin or a composition
 * mode, wrap it in their own save and restore.
 */
#include "platform/gui/GraphicsCanvas.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>

namespace Platform {

namespace {

QString ToQ(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// 8 x 8 tiles, one byte a line, bit 7 the leftmost pixel.
constexpr std::uint8_t kCheckerTile[8] = {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33};
// A set bit takes the foreground colour: 0x66 is 01100110, so columns 1, 2, 5 and 6 are foreground
// and the rest background.
constexpr std::uint8_t kTrellisTile[8] = {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99};

}  // namespace

// The painter is not owned and must outlive the canvas. Shapes start without antialiasing until
// SetAntialias turns it on.
GraphicsCanvas::GraphicsCanvas(QPainter& painter) : PainterCanvas(painter), m_gp(&painter)
{
    m_gp->setRenderHint(QPainter::Antialiasing, false);
}

GraphicsCanvas::~GraphicsCanvas() = default;

QColor GraphicsCanvas::ArgbColour(std::uint32_t argb)
{
    // QColor takes alpha last, while the value holds it in the top byte: 0x80FF0000 becomes red
    // 255, green 0, blue 0, alpha 128.
    return QColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24));
}

void GraphicsCanvas::FillRectArgb(const CanvasRect& rect, std::uint32_t argb)
{
    if (rect.IsEmpty() || (argb >> 24) == 0)
        return;
    m_gp->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ArgbColour(argb));
}

void GraphicsCanvas::FillPolygonArgb(const std::vector<CanvasPointF>& points, std::uint32_t argb)
{
    // Fewer than three points enclose no area.
    if (points.size() < 3 || (argb >> 24) == 0)
        return;
    QPolygonF polygon;
    for (const CanvasPointF& p : points)
        polygon << QPointF(p.x, p.y);
    QPainterPath path;
    // With the odd-even rule, an area that the outline encloses twice stays unfilled.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    m_gp->fillPath(path, ArgbColour(argb));
}

void GraphicsCanvas::FillEllipseArgb(double x, double y, double width, double height, std::uint32_t argb)
{
    if ((argb >> 24) == 0)
        return;
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    // fillPath uses no pen, so whatever pen an earlier call left adds no outline.
    m_gp->fillPath(path, ArgbColour(argb));
}

void GraphicsCanvas::DrawEllipseArgb(double x, double y, double width, double height, double penWidth,
                                     std::uint32_t argb)
{
    if ((argb >> 24) == 0)
        return;
    QPen pen(ArgbColour(argb));
    // The line is centred on the ellipse's edge, so a width of 2 reaches 1 beyond the given
    // rectangle on each side.
    pen.setWidthF(penWidth);
    m_gp->save();
    m_gp->setPen(pen);
    m_gp->setBrush(Qt::NoBrush);
    m_gp->drawEllipse(QRectF(x, y, width, height));
    m_gp->restore();
}

void GraphicsCanvas::FillHatch(const CanvasRect& rect, Hatch hatch, std::uint32_t foreground, std::uint32_t background,
                               CanvasPoint origin)
{
    if (rect.IsEmpty())
        return;
    const std::uint8_t* tile = hatch == Hatch::Trellis ? kTrellisTile : kCheckerTile;
    // The format keeps alpha, so either hatch colour may be translucent or fully transparent.
    QImage pattern(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixel(x, y, ((tile[y] >> (7 - x)) & 1) != 0 ? foreground : background);
    m_gp->save();
    // The tile repeats from this point, not from the rectangle's corner: with origin x = 3, tile
    // column 0 falls on x = 3, 11, 19 and so on. Two fills with the same origin therefore continue
    // one pattern.
    m_gp->setBrushOrigin(origin.x, origin.y);
    m_gp->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), QBrush(pattern));
    m_gp->restore();
}

void GraphicsCanvas::SetAntialias(bool on)
{
    m_gp->setRenderHint(QPainter::Antialiasing, on);
}

void GraphicsCanvas::SetClipRects(const std::vector<CanvasRect>& rects)
{
    QRegion region;
    for (const CanvasRect& r : rects)
        if (!r.IsEmpty())
            region += QRect(r.left, r.top, r.Width(), r.Height());
    // An empty region still switches clipping on, which is why a list without usable rectangles
    // hides all later drawing rather than lifting the clip.
    m_gp->setClipRegion(region);
}

void GraphicsCanvas::ExcludeClip(const CanvasRect& rect)
{
    // Without clipping there is no region to subtract from, so the device's full area stands in
    // for it.
    QRegion current = m_gp->hasClipping() ? m_gp->clipRegion()
                                          : QRegion(0, 0, m_gp->device()->width(), m_gp->device()->height());
    current -= QRegion(rect.left, rect.top, rect.Width(), rect.Height());
    m_gp->setClipRegion(current);
}

void GraphicsCanvas::Save()
{
    m_gp->save();
}

void GraphicsCanvas::Restore()
{
    m_gp->restore();
}

void GraphicsCanvas::SetHorizontalScale(double scale)
{
    // The scale replaces the whole transform instead of multiplying it, so repeated calls do not
    // add up, and a translation set on the painter is lost as well. A scale of 0 leaves the
    // identity, since it would collapse all drawing.
    m_gp->resetTransform();
    if (scale != 0 && scale != 1)
        m_gp->scale(scale, 1.0);
}

void GraphicsCanvas::SetFontF(const std::u16string& family, double pixelSize, bool bold, bool italic)
{
    QFont font;
    if (family.empty())
        font.setStyleHint(QFont::SansSerif);
    else
        font.setFamily(ToQ(family));
    // Rounded to whole pixels, 12.5 giving 13, and kept at 1 or more because Qt rejects a pixel
    // size of 0 or less.
    font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    font.setBold(bold);
    font.setItalic(italic);
    // This replaces the whole font, including the style strategy that SetSmoothText put on the old
    // one, so SetSmoothText belongs after this call.
    m_gp->setFont(font);
}

void GraphicsCanvas::SetSmoothText(bool smooth)
{
    m_gp->setRenderHint(QPainter::TextAntialiasing, smooth);
    // The strategy is part of the font, so the current font is copied, changed and set again; the
    // render hint alone belongs to the painter.
    QFont font = m_gp->font();
    font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    m_gp->setFont(font);
}

double GraphicsCanvas::MeasureString(std::u16string_view text) const
{
    // The metrics know the font but not the painter's transform: a text measured as 40 covers 80
    // device pixels under a horizontal scale of 2.
    return QFontMetricsF(m_gp->font()).horizontalAdvance(ToQ(text));
}

double GraphicsCanvas::FontAscent() const
{
    return QFontMetricsF(m_gp->font()).ascent();
}

void GraphicsCanvas::DrawString(std::u16string_view text, double x, double y, std::uint32_t argb, TextAlign align)
{
    if (text.empty() || (argb >> 24) == 0)
        return;
    const QString q = ToQ(text);
    const QFontMetricsF metrics(m_gp->font());
    // For a text 30 wide at x = 100, Near starts at 100, Center at 85 and Far at 70.
    double left = x;
    if (align == TextAlign::Center)
        left = x - metrics.horizontalAdvance(q) / 2;
    else if (align == TextAlign::Far)
        left = x - metrics.horizontalAdvance(q);
    m_gp->setPen(ArgbColour(argb));
    // drawText expects the baseline, so the ascent is added to turn the top of the line into it.
    m_gp->drawText(QPointF(left, y + metrics.ascent()), q);
}

void GraphicsCanvas::DrawStringInBox(std::u16string_view text, const CanvasRect& box, std::uint32_t argb,
                                     TextAlign align)
{
    if (text.empty() || (argb >> 24) == 0)
        return;
    m_gp->setPen(ArgbColour(argb));
    // Only Far selects the bottom-right corner; the other alignments use the top-left.
    // TextDontClip lets a text larger than the box run past its edges.
    const int flags = align == TextAlign::Far ? (Qt::AlignRight | Qt::AlignBottom) : (Qt::AlignLeft | Qt::AlignTop);
    m_gp->drawText(QRectF(box.left, box.top, box.Width(), box.Height()), flags | Qt::TextDontClip, ToQ(text));
}

void GraphicsCanvas::DrawImageScaled(const QImage& image, const CanvasRect& destination, bool smooth, bool replace)
{
    if (destination.IsEmpty() || image.isNull())
        return;
    m_gp->save();
    m_gp->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Source mode also overwrites the alpha on the surface. The restore below ends it, as it would
    // otherwise apply to later drawing too.
    if (replace)
        m_gp->setCompositionMode(QPainter::CompositionMode_Source);
    m_gp->drawImage(QRectF(destination.left, destination.top, destination.Width(), destination.Height()), image);
    m_gp->restore();
}

void GraphicsCanvas::DrawImage(const QImage& image, CanvasPoint at)
{
    m_gp->drawImage(QPoint(at.x, at.y), image);
}

}  // namespace Platform
