#include "platform/gui/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cstring>
#include <functional>

namespace Platform {

namespace {

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QRect ToQRect(const CanvasRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QPolygon ToQPolygon(const std::vector<CanvasPoint>& points)
{
    QPolygon polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const CanvasPoint& p : points)
        polygon << QPoint(p.x, p.y);
    return polygon;
}

QPen SolidPen(COLORREF colour, int width)
{
    QPen pen(ToQColor(colour));
    pen.setWidth(width < 1 ? 1 : width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

}  // namespace

// ---- painter canvas ----------------------------------------------------------------------------

PainterCanvas::PainterCanvas(QPainter& painter) : m_painter(&painter) {}

PainterCanvas::~PainterCanvas() = default;

CanvasSize PainterCanvas::Size() const
{
    const QPaintDevice* device = m_painter->device();
    return device ? CanvasSize{device->width(), device->height()} : CanvasSize{};
}

void PainterCanvas::FillRect(const CanvasRect& rect, COLORREF colour)
{
    if (!rect.IsEmpty())
        m_painter->fillRect(ToQRect(rect), ToQColor(colour));
}

void PainterCanvas::FrameRect(const CanvasRect& rect, COLORREF colour, int width)
{
    if (rect.IsEmpty())
        return;
    if (width < 1)
        width = 1;
    // Four filled bands, so the frame lies exactly inside the rectangle whatever the pen rules.
    const QColor c = ToQColor(colour);
    const int w = std::min(width, std::min(rect.Width(), rect.Height()));
    m_painter->fillRect(QRect(rect.left, rect.top, rect.Width(), w), c);
    m_painter->fillRect(QRect(rect.left, rect.bottom - w, rect.Width(), w), c);
    m_painter->fillRect(QRect(rect.left, rect.top, w, rect.Height()), c);
    m_painter->fillRect(QRect(rect.right - w, rect.top, w, rect.Height()), c);
}

void PainterCanvas::Line(CanvasPoint from, CanvasPoint to, COLORREF colour, int width)
{
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setPen(SolidPen(colour, width));
    m_painter->drawLine(from.x, from.y, to.x, to.y);
    m_painter->restore();
}

void PainterCanvas::Polyline(const std::vector<CanvasPoint>& points, COLORREF colour, int width)
{
    if (points.size() < 2)
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setPen(SolidPen(colour, width));
    m_painter->drawPolyline(ToQPolygon(points));
    m_painter->restore();
}

void PainterCanvas::Polygon(const std::vector<CanvasPoint>& points, COLORREF fill, COLORREF outline)
{
    if (points.size() < 3)
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setPen(SolidPen(outline, 1));
    m_painter->setBrush(ToQColor(fill));
    m_painter->drawPolygon(ToQPolygon(points));
    m_painter->restore();
}

void PainterCanvas::SetFont(const CanvasFont& font)
{
    QFont f = m_painter->font();
    if (!font.family.empty())
        f.setFamily(ToQString(font.family));
    f.setPixelSize(font.pixelHeight > 0 ? font.pixelHeight : 1);
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    f.setItalic(font.italic);
    m_painter->setFont(f);
}

CanvasFontMetrics PainterCanvas::FontMetrics() const
{
    const QFontMetrics fm = m_painter->fontMetrics();
    return {fm.ascent(), fm.descent(), fm.ascent() + fm.descent()};
}

CanvasSize PainterCanvas::TextExtent(std::u16string_view text) const
{
    const QFontMetrics fm = m_painter->fontMetrics();
    return {fm.horizontalAdvance(ToQString(text)), fm.ascent() + fm.descent()};
}

void PainterCanvas::TextOut(CanvasPoint topLeft, std::u16string_view text, COLORREF colour)
{
    m_painter->save();
    m_painter->setPen(ToQColor(colour));
    m_painter->drawText(QPoint(topLeft.x, topLeft.y + m_painter->fontMetrics().ascent()), ToQString(text));
    m_painter->restore();
}

void PainterCanvas::DrawText(const CanvasRect& rect, std::u16string_view text, COLORREF colour, std::uint32_t flags)
{
    if (rect.IsEmpty())
        return;
    int align = 0;
    align |= (flags & kTextCenter) ? Qt::AlignHCenter : (flags & kTextRight) ? Qt::AlignRight : Qt::AlignLeft;
    align |= (flags & kTextVCenter) ? Qt::AlignVCenter : (flags & kTextBottom) ? Qt::AlignBottom : Qt::AlignTop;
    QString s = ToQString(text);
    if (flags & kTextEndEllipsis)
        s = m_painter->fontMetrics().elidedText(s, Qt::ElideRight, rect.Width());
    m_painter->save();
    m_painter->setClipRect(ToQRect(rect), Qt::IntersectClip);
    m_painter->setPen(ToQColor(colour));
    m_painter->drawText(ToQRect(rect), align | Qt::TextSingleLine, s);
    m_painter->restore();
}

void PainterCanvas::SetClip(const CanvasRect& rect)
{
    m_painter->setClipRect(rect.IsEmpty() ? QRect(0, 0, 0, 0) : ToQRect(rect), Qt::ReplaceClip);
}

void PainterCanvas::ResetClip()
{
    m_painter->setClipping(false);
}

void PainterCanvas::DrawLayer(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination)
{
    if (!source.IsEmpty())
        m_painter->drawImage(QPoint(destination.x, destination.y), layer.Image(), ToQRect(source));
}

void PainterCanvas::DrawLayerKeyed(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination,
                                   COLORREF key)
{
    if (source.IsEmpty())
        return;
    // The key colour becomes transparent in a copy of the source part, which is then drawn over.
    QImage part = layer.Image().copy(ToQRect(source)).convertToFormat(QImage::Format_ARGB32);
    const QRgb keyPixel = ToArgb(key);
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if (row[x] == keyPixel)
                row[x] = 0;
    }
    m_painter->drawImage(QPoint(destination.x, destination.y), part);
}

void PainterCanvas::SetPixel(CanvasPoint point, COLORREF colour)
{
    m_painter->fillRect(QRect(point.x, point.y, 1, 1), ToQColor(colour));
}

int PainterCanvas::TenthsOfMillimetreToPixels(int tenths) const
{
    const QPaintDevice* device = m_painter->device();
    const int pixels = device ? device->height() : 0;
    const int millimetres = device ? device->heightMM() : 0;
    if (pixels <= 0 || millimetres <= 0)
        return tenths;
    // As a multiply-then-divide with rounding to the nearest.
    const long long n = static_cast<long long>(tenths) * pixels;
    const long long d = static_cast<long long>(millimetres) * 10;
    return static_cast<int>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

// ---- defaults of the base ----------------------------------------------------------------------

void Canvas::DrawLayerOr(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination)
{
    DrawLayer(layer, source, destination);
}

void Canvas::SetPixel(CanvasPoint point, COLORREF colour)
{
    FillRect({point.x, point.y, point.x + 1, point.y + 1}, colour);
}

int Canvas::TenthsOfMillimetreToPixels(int tenths) const
{
    // 96 pixels per inch.
    return static_cast<int>((static_cast<long long>(tenths) * 96 * 10 + 127) / 254);
}

// ---- image canvas ------------------------------------------------------------------------------

ImageCanvas::ImageCanvas(int width, int height, COLORREF background)
    : m_image(width > 0 ? width : 1, height > 0 ? height : 1, QImage::Format_RGB32)
{
    m_image.fill(ToQColor(background));
    m_ownPainter = std::make_unique<QPainter>(&m_image);
    Attach(m_ownPainter.get());
}

ImageCanvas::~ImageCanvas()
{
    m_ownPainter->end();
}

const QImage& ImageCanvas::Image() const
{
    return m_image;
}

void ImageCanvas::EditPixels(const std::function<void(QImage&)>& edit)
{
    // Whatever was painted so far must be in the image before its pixels are touched; the painter
    // starts again afterwards with the font and clip it had.
    const QFont font = m_ownPainter->font();
    const bool clipped = m_ownPainter->hasClipping();
    const QRegion clip = m_ownPainter->clipRegion();
    m_ownPainter->end();
    edit(m_image);
    m_ownPainter->begin(&m_image);
    m_ownPainter->setFont(font);
    if (clipped)
        m_ownPainter->setClipRegion(clip);
}

void ImageCanvas::DrawLayerOr(const ImageCanvas& layer, const CanvasRect& source, CanvasPoint destination)
{
    if (source.IsEmpty())
        return;
    EditPixels([&](QImage& image) {
        const QImage& from = layer.Image();
        for (int dy = 0; dy < source.Height(); ++dy) {
            const int sy = source.top + dy;
            const int ty = destination.y + dy;
            if (sy < 0 || sy >= from.height() || ty < 0 || ty >= image.height())
                continue;
            const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(sy));
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(ty));
            for (int dx = 0; dx < source.Width(); ++dx) {
                const int sx = source.left + dx;
                const int tx = destination.x + dx;
                if (sx < 0 || sx >= from.width() || tx < 0 || tx >= image.width())
                    continue;
                out[tx] = 0xFF000000u | ((out[tx] | in[sx]) & 0x00FFFFFFu);
            }
        }
    });
}

void ScrollPixelsLeft(QImage& image, const CanvasRect& rect, int dx, COLORREF fill)
{
    const CanvasRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image.width()),
                       std::min(rect.bottom, image.height())};
    if (r.IsEmpty() || dx <= 0)
        return;
    const int moved = std::max(0, r.Width() - dx);
    const QRgb fillPixel = ToArgb(fill);
    for (int y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y)) + r.left;
        if (moved > 0)
            std::memmove(row, row + dx, std::size_t(moved) * sizeof(QRgb));
        std::fill(row + moved, row + r.Width(), fillPixel);
    }
}

void ImageCanvas::ScrollLeft(const CanvasRect& rect, int dx, COLORREF fill)
{
    EditPixels([&](QImage& image) { ScrollPixelsLeft(image, rect, dx, fill); });
}

void ImageCanvas::SetDotsPerMetre(int dotsPerMetre)
{
    const QFont font = m_ownPainter->font();
    m_ownPainter->end();
    m_image.setDotsPerMeterX(dotsPerMetre);
    m_image.setDotsPerMeterY(dotsPerMetre);
    m_ownPainter->begin(&m_image);
    m_ownPainter->setFont(font);
}

COLORREF ImageCanvas::PixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return 0;
    return FromQColor(QColor(m_image.pixel(x, y)));
}

}  // namespace Platform
