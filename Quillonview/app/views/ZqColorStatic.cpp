#include "Quillonview/app/views/ZqColorStatic.h"

#include <QApplication>
#include <QPalette>

ZqColorStatic::ZqColorStatic(QWidget* parent) : ZqColorStatic(QString(), parent) {}

ZqColorStatic::ZqColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_background(Platform::FromQColor(QApplication::palette().color(QPalette::Button)))
{
    setAutoFillBackground(true);
    ApplyColours();
}

void ZqColorStatic::SetBackgroundColor(COLORREF colour)
{
    m_background = colour;
    ApplyColours();
    repaint();
}

void ZqColorStatic::SetTextColor(COLORREF colour)
{
    m_text = colour;
    ApplyColours();
    repaint();
}

void ZqColorStatic::ApplyColours()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, Platform::ToQColor(m_background));
    p.setColor(QPalette::WindowText, Platform::ToQColor(m_text));
    setPalette(p);
}
