/*
 * Draws the ribbon's pictures with QPainter: one switch maps an image number to shapes on the
 * 16-unit square. Draw clears an image and scales the painter before it runs that switch,
 * DrawWithOverlay lays a second picture on the first, Icon picks the pixel size, and ApplyToButton
 * puts the result on a button. The switch alone decides which numbers exist, so a new case is at
 * once known to Has and Draw. The shape helpers leave the painter's pen and brush as they last set
 * them, so the order of calls within a case matters.
 */
#include "Quillonview/app/views/RibbonImages.h"

#include "platform/gui/DisplayScale.h"

#include <QPainter>
#include <QToolButton>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace RibbonImages {

namespace {

// The drawings are made on a 16-unit square and scaled to the size asked for.
const QColor kInk(48, 48, 56);
const QColor kRed(214, 40, 40);
const QColor kGreen(30, 160, 60);
const QColor kBlue(40, 110, 200);
const QColor kFolder(232, 184, 72);
const QColor kPaper(250, 250, 250);

// Widths count in units of the square and grow with the painter's scale: 1.2 becomes 2.4 pixels in
// a 32-pixel picture. The round cap also makes drawPoint leave a round dot.
void Pen(QPainter& p, const QColor& colour, double width = 1.2)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// The tip lies halfway down the right or the left edge of the box. The fill brush and no pen
// remain set afterwards, and the previous and next pictures draw their bar with just that state.
void Triangle(QPainter& p, bool right, double left, double top, double width, double height, const QColor& fill)
{
    QPolygonF shape;
    if (right)
        shape << QPointF(left, top) << QPointF(left + width, top + height / 2) << QPointF(left, top + height);
    else
        shape << QPointF(left + width, top) << QPointF(left, top + height / 2) << QPointF(left + width, top + height);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(shape);
}

// A circular arrow around the centre; clockwise for refresh, counter-clockwise for reset.
void CircularArrow(QPainter& p, bool clockwise, const QColor& colour)
{
    Pen(p, colour, 1.8);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(3, 3, 10, 10);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Clockwise, the arc runs from 60 degrees by -290 to -230, which is 130 degrees, at the upper
    // left; the other way it ends at 120 + 290 = 410, which is 50 degrees, at the upper right.
    const int start = clockwise ? 60 * 16 : 120 * 16;
    const int span = clockwise ? -290 * 16 : 290 * 16;
    p.drawArc(ring, start, span);
    // The head at the end of the arc.
    const double end = (start + span) / 16.0 * M_PI / 180.0;
    const QPointF tip(8 + 5 * std::cos(end), 8 - 5 * std::sin(end));
    // A quarter turn from the radius gives the direction of travel at the arc's end; with the
    // opposite sign the head would point back along its own arc. The sines are negated because the
    // painter's y axis points down.
    const double along = end + (clockwise ? -M_PI / 2 : M_PI / 2);
    const QPointF dir(std::cos(along), -std::sin(along));
    const QPointF side(-dir.y(), dir.x());
    QPolygonF head;
    head << tip + dir * 2.8 << tip + side * 2.6 << tip - side * 2.6;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

void Folder(QPainter& p, bool open)
{
    Pen(p, kInk, 0.9);
    p.setBrush(kFolder.darker(115));
    p.drawRect(QRectF(1.5, 4, 13, 9.5));
    p.drawRect(QRectF(1.5, 2.5, 5, 2));
    p.setBrush(kFolder);
    if (open) {
        QPolygonF front;
        front << QPointF(3.5, 7) << QPointF(15, 7) << QPointF(13, 13.5) << QPointF(1.5, 13.5);
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(1.5, 6, 13, 7.5));
    }
}

void Document(QPainter& p, bool lines)
{
    Pen(p, kInk, 0.9);
    p.setBrush(kPaper);
    QPolygonF sheet;
    sheet << QPointF(3, 1.5) << QPointF(10, 1.5) << QPointF(13, 4.5) << QPointF(13, 14.5) << QPointF(3, 14.5);
    p.drawPolygon(sheet);
    p.drawLine(QPointF(10, 1.5), QPointF(10, 4.5));
    p.drawLine(QPointF(10, 4.5), QPointF(13, 4.5));
    if (lines) {
        Pen(p, kBlue, 0.9);
        for (double y : {7.0, 9.0, 11.0, 13.0})
            p.drawLine(QPointF(5, y), QPointF(11, y));
    }
}

void Circle(QPainter& p, const QColor& fill)
{
    Pen(p, fill.darker(140), 0.9);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

void Letter(QPainter& p, const QString& text, const QColor& colour, double pixelSize, const QRectF& box)
{
    QFont font = p.font();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// Returns whether the number has a drawing. A number without a case, such as 9 or 20, leaves the
// painter untouched. Has goes by the return value alone, so each drawing must end in true.
bool Paint(QPainter& p, int image)
{
    switch (image) {
    case 0: {  // TR 101 290: a monitor with a check mark
        Pen(p, kInk, 0.9);
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 2, 13, 9.5));
        p.drawLine(QPointF(8, 11.5), QPointF(8, 13.5));
        p.drawLine(QPointF(5, 14), QPointF(11, 14));
        Pen(p, kGreen, 1.8);
        p.drawLine(QPointF(4.5, 6.5), QPointF(7, 9));
        p.drawLine(QPointF(7, 9), QPointF(11.5, 4));
        return true;
    }
    case 1:  // record
        Circle(p, kRed);
        return true;
    case 2:  // start
        Triangle(p, true, 4, 2, 10, 12, kGreen);
        return true;
    case 3:  // freeze: pause bars
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(3.5, 2.5, 3.5, 11));
        p.drawRect(QRectF(9, 2.5, 3.5, 11));
        return true;
    case 4:  // stop
        Pen(p, kRed.darker(140), 0.9);
        p.setBrush(kRed);
        p.drawRect(QRectF(3, 3, 10, 10));
        return true;
    case 5:  // previous
        Triangle(p, false, 5, 3, 8, 10, kBlue);
        p.drawRect(QRectF(2.5, 3, 2, 10));
        return true;
    case 6:  // next
        Triangle(p, true, 3, 3, 8, 10, kBlue);
        p.drawRect(QRectF(11.5, 3, 2, 10));
        return true;
    case 7:  // reset
        CircularArrow(p, false, kRed);
        return true;
    case 8:  // refresh
        CircularArrow(p, true, kGreen);
        return true;
    case 11:  // set directory
        Folder(p, false);
        return true;
    case 12:  // open
        Folder(p, true);
        return true;
    case 13:  // open a file
        Document(p, false);
        Triangle(p, true, 6, 7, 5, 6, kGreen);
        return true;
    case 14:  // file
        Document(p, true);
        return true;
    case 15: {  // a transport-stream file: a document with packet rows
        Document(p, false);
        Pen(p, kBlue, 1.2);
        for (double y : {7.5, 10.0, 12.5})
            p.drawLine(QPointF(5, y), QPointF(11, y));
        return true;
    }
    case 16: {  // recent files: a document with a clock
        Document(p, false);
        Pen(p, kInk, 0.9);
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(6.5, 7.5, 7, 7));
        p.drawLine(QPointF(10, 11), QPointF(10, 9));
        p.drawLine(QPointF(10, 11), QPointF(11.5, 11));
        return true;
    }
    case 17:  // information
        Circle(p, kBlue);
        Letter(p, QStringLiteral("i"), Qt::white, 11, QRectF(0, 0, 16, 16));
        return true;
    case 18:  // about
        Circle(p, kGreen);
        Letter(p, QStringLiteral("?"), Qt::white, 11, QRectF(0, 0, 16, 16));
        return true;
    case 19: {  // full screen: four corners
        Pen(p, kInk, 1.6);
        p.setBrush(Qt::NoBrush);
        // Each entry is a corner and the directions that lead inwards from it: {14, 2, -1, 1}
        // draws from (14, 2) to (10, 2) and to (14, 6).
        for (const auto& [x, y, dx, dy] : {std::array<double, 4>{2, 2, 1, 1}, {14, 2, -1, 1}, {2, 14, 1, -1},
                                           {14, 14, -1, -1}}) {
            p.drawLine(QPointF(x, y), QPointF(x + 4 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 4 * dy));
        }
        return true;
    }
    case 21:  // add to aliases
        Pen(p, kGreen, 2.4);
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        return true;
    case 23:  // character code table
        Pen(p, kInk, 0.9);
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        Letter(p, QStringLiteral("A"), kBlue, 10, QRectF(1.5, 1.5, 13, 13));
        return true;
    case 25: {  // settings: a gear
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // Each tooth is the same rectangle, turned about the centre by 45 degrees more than the
        // last. save and restore keep the shift and the turn from adding up and from reaching the
        // disc, which covers the teeth's inner ends.
        for (int tooth = 0; tooth < 8; ++tooth) {
            p.save();
            p.translate(8, 8);
            p.rotate(tooth * 45.0);
            p.drawRect(QRectF(-1.3, -7.5, 2.6, 4));
            p.restore();
        }
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        return true;
    }
    case 26: {  // select adapter: a receiver card with its connector
        Pen(p, kInk, 0.9);
        p.setBrush(kGreen.lighter(130));
        p.drawRect(QRectF(1.5, 3.5, 13, 8));
        p.setBrush(kFolder);
        for (double x : {3.5, 6.0, 8.5, 11.0})
            p.drawRect(QRectF(x, 11.5, 1.5, 2.5));
        p.setBrush(kInk);
        p.drawRect(QRectF(4, 5.5, 4, 3.5));
        return true;
    }
    // Overlays over an adapter's picture, in its lower right corner.
    case 93: {  // disconnected: a warning triangle
        QPolygonF shape;
        shape << QPointF(11.5, 7.5) << QPointF(15.5, 15) << QPointF(7.5, 15);
        Pen(p, kInk, 0.8);
        p.setBrush(QColor(250, 200, 40));
        p.drawPolygon(shape);
        Pen(p, kInk, 1.3);
        p.drawLine(QPointF(11.5, 9.8), QPointF(11.5, 12.3));
        p.drawPoint(QPointF(11.5, 13.8));
        return true;
    }
    case 94: {  // disconnected adapter: a cut cable
        // Both cable ends lie on one diagonal with a gap from x 10.5 to 12.5; the red stroke
        // crosses it in the middle, at (11.5, 10.5).
        Pen(p, kInk, 1.6);
        p.drawLine(QPointF(7.5, 14.5), QPointF(10.5, 11.5));
        p.drawLine(QPointF(12.5, 9.5), QPointF(15, 7));
        Pen(p, kRed, 1.6);
        p.drawLine(QPointF(9.5, 8.5), QPointF(13.5, 12.5));
        return true;
    }
    case 95: {  // vanished: a red disc with a white cross
        Pen(p, kRed.darker(130), 0.8);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(8, 8, 7.5, 7.5));
        Pen(p, Qt::white, 1.4);
        p.drawLine(QPointF(10, 10), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 10), QPointF(10, 13.5));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool Has(int image)
{
    // Paint runs in full on a one-pixel image that is thrown away, so the answer always agrees
    // with what Draw can produce and no second list of numbers has to be kept.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&probe);
    return Paint(p, image);
}

QImage Draw(int image, int size)
{
    if (size <= 0 || !Has(image))
        return {};
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on one unit is size / 16 pixels, 1.5 for a size of 24.
    p.scale(size / 16.0, size / 16.0);
    Paint(p, image);
    return picture;
}

QImage DrawWithOverlay(int image, int overlay, int size)
{
    // Both pictures have the same size, so the overlay goes on at (0, 0) and keeps its place in
    // the square. Without a base picture the result is null, even when the overlay exists.
    QImage picture = Draw(image, size);
    const QImage over = overlay >= 0 ? Draw(overlay, size) : QImage();
    if (picture.isNull() || over.isNull())
        return picture;
    QPainter p(&picture);
    p.drawImage(0, 0, over);
    return picture;
}

QIcon Icon(int image, float scale, bool large, int overlay)
{
    const QImage picture = DrawWithOverlay(image, overlay, Platform::ScalePixels(large ? 32 : 16, scale));
    if (picture.isNull())
        return {};
    return QIcon(QPixmap::fromImage(picture));
}

}  // namespace RibbonImages

void RibbonImages::ApplyToButton(QToolButton& button, int image, bool large, bool hasLabel, float scale, bool textBeside,
                                 int overlay)
{
    static const char* const kShown = "ribbonImage";
    const QVariant shown = button.property(kShown);
    // One number for the pair: image 3 with overlay 93 gives 3094, image 3 without one (-1) gives
    // 3000. Overlays from -1 to 998 keep the pairs apart. Size, scale and label are not in the
    // key, so they take effect only together with a new pair.
    const qint64 key = qint64(image) * 1000 + overlay + 1;
    // isValid is needed because image 0 without an overlay has the key 0, which is also what an
    // unset property reads as.
    if (shown.isValid() && shown.toLongLong() == key)
        return;
    button.setProperty(kShown, key);
    const QIcon icon = Icon(image, scale, large, overlay);
    button.setIcon(icon);
    // The null icon has been set all the same, so a button that loses its picture does not keep
    // the old one.
    if (icon.isNull()) {
        button.setToolButtonStyle(Qt::ToolButtonTextOnly);
        return;
    }
    const int size = Platform::ScalePixels(large ? 32 : 16, scale);
    button.setIconSize(QSize(size, size));
    button.setToolButtonStyle(!hasLabel ? Qt::ToolButtonIconOnly
                              : large && !textBeside ? Qt::ToolButtonTextUnderIcon
                                                     : Qt::ToolButtonTextBesideIcon);
}
