/*
 * Paints the menu pictures with QPainter instead of loading them from image files. Render() picks
 * a drawing function by index and runs it on a transparent square; Icon() wraps the result, and an
 * index without a drawing gives a null image and so an empty icon. The drawings use a space of 16
 * x 16 units that Render() stretches to the pixel size, so their coordinates hold for each display
 * scale. The application button is made the same way on a grid of 32 units.
 */
#include "Quillonview/app/views/AppMenuImages.h"

#include "platform/gui/DisplayScale.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace AppMenuImages {
namespace {

// A QColor made from numbers needs no running QGuiApplication, so these can be constructed before
// main() starts.
const QColor kInk(0x30, 0x3a, 0x48);
const QColor kBlue(0x2f, 0x6f, 0xc4);
const QColor kFolder(0xe8, 0xb4, 0x3c);
const QColor kFolderDark(0xb8, 0x84, 0x1c);
const QColor kRed(0xc8, 0x3c, 0x32);
const QColor kGreen(0x3c, 0x9a, 0x4a);
const QColor kPaper(0xfa, 0xfa, 0xf6);

// The width is in drawing units and grows with the painter's scale: 1.2 units are 2.4 pixels in an
// image 32 pixels wide.
QPen Pen(const QColor& c, double width = 1.2)
{
    QPen p(c, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// An arc with an arrow head at its end; angles in degrees, counter-clockwise from 3 o'clock.
void ArcArrow(QPainter& p, const QRectF& box, double start, double span, const QColor& c)
{
    p.setPen(Pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, so a span of 280 becomes 4480.
    p.drawArc(box, int(start * 16), int(span * 16));
    const double end = (start + span) * 3.14159265358979 / 180.0;
    const QPointF centre = box.center();
    // Screen y grows downwards, so the sine is subtracted. For DrawReset() the end angle is 60 +
    // 280 = 340 degrees; with centre 8 and radius 6 the tip is near (13.6, 10.1).
    const QPointF tip(centre.x() + box.width() / 2 * std::cos(end), centre.y() - box.height() / 2 * std::sin(end));
    // The head points along the arc's direction at its end.
    const double dir = span > 0 ? end + 3.14159265358979 / 2 : end - 3.14159265358979 / 2;
    const QPointF ahead(std::cos(dir), -std::sin(dir));
    const QPointF side(-ahead.y(), ahead.x());
    QPolygonF head;
    // A triangle around the arc's end: its point lies 2.6 units ahead, its base 1.2 behind and 5.2
    // wide.
    head << tip + ahead * 2.6 << tip - ahead * 1.2 + side * 2.6 << tip - ahead * 1.2 - side * 2.6;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(head);
}

// The dark back with its tab is painted first and the lighter front over it, so the order matters.
// The open form has a slanted front that reaches 2 units further right.
void Folder(QPainter& p, bool open)
{
    p.setPen(Pen(kFolderDark, 1.0));
    p.setBrush(kFolderDark);
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(13.5, 5);
    back.lineTo(13.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    if (open) {
        QPolygonF front;
        front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 12, 7));
    }
}

void Document(QPainter& p, const QRectF& r)
{
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(kPaper);
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    // The top right corner is cut off by 3 units on both edges.
    page.lineTo(r.right() - 3, r.top());
    page.lineTo(r.right(), r.top() + 3);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.drawPath(page);
    p.setPen(Pen(QColor(0x90, 0x98, 0xa4), 0.8));
    // Text lines start below the cut corner and keep at least 1 unit from the bottom. The page of
    // DrawSetFile() runs from 1.5 to 14.5, so they lie at 5.5, 7.7, 9.9 and 12.1.
    for (double y = r.top() + 4; y < r.bottom() - 1; y += 2.2)
        p.drawLine(QPointF(r.left() + 1.8, y), QPointF(r.right() - 1.8, y));
}

void DrawTr101290(QPainter& p)
{
    // A trace of error marks over a time axis: three priorities.
    p.setPen(Pen(kInk, 1.0));
    p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
    const QColor colours[3] = {kRed, QColor(0xe0, 0x90, 0x20), kGreen};
    const double heights[5] = {9, 4, 11, 6, 8};
    for (int i = 0; i < 5; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i % 3]);
        // Bars are 1.7 wide at steps of 2.3, which leaves gaps of 0.6; the last ends at 13.9,
        // within the axis. The colours repeat after three bars.
        p.drawRect(QRectF(3 + i * 2.3, 14 - heights[i], 1.7, heights[i]));
    }
}

void DrawFreeze(QPainter& p)
{
    // A snowflake: three crossing bars with small branches.
    p.setPen(Pen(kBlue, 1.4));
    const QPointF c(8, 8);
    // Six arms 60 degrees apart; opposite ones form a bar. The branches leave at 4.2 and run at 45
    // degrees to 5.8 along the arm, short of its end at 6.5.
    for (int k = 0; k < 6; ++k) {
        const double a = k * 3.14159265358979 / 3;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF end = c + dir * 6.5;
        p.drawLine(c, end);
        const QPointF mid = c + dir * 4.2;
        const QPointF side(-dir.y(), dir.x());
        p.drawLine(mid, mid + dir * 1.6 + side * 1.6);
        p.drawLine(mid, mid + dir * 1.6 - side * 1.6);
    }
}

void DrawReset(QPainter& p)
{
    // A counter-clockwise arrow round a stop square.
    ArcArrow(p, QRectF(2, 2, 12, 12), 60, 280, kRed);
    // ArcArrow() leaves its own brush set, so the square needs its colour set here.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(6, 6, 4, 4));
}

void DrawRefresh(QPainter& p)
{
    // Two arrows chasing each other round a circle.
    ArcArrow(p, QRectF(2.5, 2.5, 11, 11), 20, 140, kGreen);
    ArcArrow(p, QRectF(2.5, 2.5, 11, 11), 200, 140, kGreen);
}

void DrawSetFile(QPainter& p)
{
    // A page with a pencil across it.
    Document(p, QRectF(1.5, 1.5, 9, 13));
    p.setPen(Pen(kInk, 0.8));
    p.setBrush(kFolder);
    QPolygonF pencil;
    pencil << QPointF(14.8, 5.2) << QPointF(15.8, 6.2) << QPointF(8.6, 13.4) << QPointF(7.2, 14.2) << QPointF(7.6, 12.4);
    p.drawPolygon(pencil);
}

void DrawOpen(QPainter& p)
{
    Folder(p, true);
}

void DrawRecentFiles(QPainter& p)
{
    // A page with a clock on its corner.
    Document(p, QRectF(1.5, 0.5, 9, 12));
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawEllipse(QRectF(7, 7, 8.5, 8.5));
    p.setPen(Pen(kBlue, 1.2));
    // Both hands start at the centre of the clock, 7 + 8.5 / 2 = 11.25.
    p.drawLine(QPointF(11.25, 11.25), QPointF(11.25, 8.6));
    p.drawLine(QPointF(11.25, 11.25), QPointF(13.2, 12.3));
}

void DrawAbout(QPainter& p)
{
    // An "i" in a blue disc.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3.5, 2.2, 2.2));
    p.drawRoundedRect(QRectF(7, 6.8, 2.2, 6), 0.6, 0.6);
}

void DrawCharCodeTable(QPainter& p)
{
    // A grid of cells, one of them marked, as in a code table.
    p.setPen(Pen(kInk, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    for (int i = 1; i < 3; ++i) {
        // The grid is square and starts at 1.5 on both axes, so one value, 5.83 and then 10.17,
        // serves for the vertical and the horizontal line.
        const double x = 1.5 + i * 13.0 / 3;
        p.drawLine(QPointF(x, 1.5), QPointF(x, 14.5));
        p.drawLine(QPointF(1.5, x), QPointF(14.5, x));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // Fills the middle cell with an inset of 0.6 on each side, about 6.43 to 9.57, so the grid
    // lines stay visible.
    p.drawRect(QRectF(1.5 + 13.0 / 3 + 0.6, 1.5 + 13.0 / 3 + 0.6, 13.0 / 3 - 1.2, 13.0 / 3 - 1.2));
    p.setBrush(kInk);
    p.drawRect(QRectF(2.6, 2.6, 2.2, 2.2));
    p.drawRect(QRectF(1.5 + 2 * 13.0 / 3 + 1.1, 1.5 + 2 * 13.0 / 3 + 1.1, 2.2, 2.2));
}

void DrawExit(QPainter& p)
{
    // A door frame with an arrow leaving it.
    p.setPen(Pen(kInk, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, 7, 13));
    p.setPen(Pen(kRed, 1.8));
    p.drawLine(QPointF(5.5, 8), QPointF(14, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    QPolygonF head;
    head << QPointF(15.5, 8) << QPointF(11.8, 4.8) << QPointF(11.8, 11.2);
    p.drawPolygon(head);
}

using Drawing = void (*)(QPainter&);

// The numbers have gaps; an index without a drawing gives nullptr, which the caller must test
// before calling.
Drawing DrawingOf(int index)
{
    switch (index) {
    case 0: return DrawTr101290;
    case 3: return DrawFreeze;
    case 7: return DrawReset;
    case 8: return DrawRefresh;
    case 9: return DrawSetFile;
    case 12: return DrawOpen;
    case 16: return DrawRecentFiles;
    case 18: return DrawAbout;
    case 23: return DrawCharCodeTable;
    case 24: return DrawExit;
    default: return nullptr;
    }
}

QImage Canvas(int grid, float scale)
{
    const int side = Platform::ScalePixels(grid, scale);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before a drawing that leaves
    // parts of it uncovered.
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

QImage Render(int index, float scale)
{
    const Drawing draw = DrawingOf(index);
    if (!draw)
        return {};
    QImage image = Canvas(16, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The factor comes from the real image size, not from scale, so the 16 units fill the image
    // exactly even after rounding to whole pixels: 20 pixels give 1.25.
    p.scale(image.width() / 16.0, image.height() / 16.0);
    draw(p);
    return image;
}

// QPixmap needs a running QGuiApplication, so this must not be called before one exists; Render()
// works on a plain QImage.
QIcon Icon(int index, float scale)
{
    const QImage image = Render(index, scale);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QImage RenderApplicationButton(float scale)
{
    // A blue rounded square with a white "Q" whose tail is a signal trace.
    QImage image = Canvas(32, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(image.width() / 32.0, image.height() / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(Pen(Qt::white, 3.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(7, 6, 16, 16));
    QPainterPath tail;
    // The ring's centre is (15, 14), and the tail starts about 6.3 units from it, at the inner
    // edge of the stroke, so it crosses the ring on its way out.
    tail.moveTo(17, 20);
    tail.lineTo(19.5, 25);
    tail.lineTo(22, 21.5);
    tail.lineTo(24.5, 26.5);
    tail.lineTo(27, 23);
    p.setPen(Pen(Qt::white, 2.2));
    p.drawPath(tail);
    return image;
}

}  // namespace AppMenuImages
