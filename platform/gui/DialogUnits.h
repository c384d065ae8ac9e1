#pragma once
// Dialog templates measured in dialog units, turned into pixels through the dialog font's
// metrics as Windows does: a horizontal unit is a quarter of the font's average character width
// (the advance of the 52 Latin letters divided by 52), a vertical unit an eighth of its height.

#include <QFont>
#include <QRect>

namespace Platform {

// The dialog font of the templates: 8 points in the platform's sans-serif face.
QFont DialogFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    // A template rectangle (x, y, width, height in dialog units) in pixels.
    QRect Rect(int x, int y, int width, int height) const;
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace Platform
