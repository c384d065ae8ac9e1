#pragma once
// A static text with its own background and text colours (COLORREF), as the carrier-ID detail
// view uses for its coloured value fields. Before any colour is set it looks like a dialog
// background (the button face colour of the style) with black text; a new colour repaints it at
// once.

#include "platform/gui/Colour.h"

#include <QLabel>

class ZqColorStatic : public QLabel {
public:
    explicit ZqColorStatic(QWidget* parent = nullptr);
    explicit ZqColorStatic(const QString& text, QWidget* parent = nullptr);

    void SetBackgroundColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    COLORREF BackgroundColor() const { return m_background; }
    COLORREF TextColor() const { return m_text; }

private:
    void ApplyColours();

    COLORREF m_background;
    COLORREF m_text = 0;
};
