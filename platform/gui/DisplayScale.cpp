/*
 * Derives two factors from a screen's reported DPI and pixel ratio, falling back to 1.0 for values
 * that are not positive. The widget overload only picks the screen; the screen overload builds on
 * the layout scale.
 */
#include "platform/gui/DisplayScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Platform {

float LayoutScaleOf(const QScreen* screen)
{
    if (!screen)
        return 1.0f;
    const double dpi = screen->logicalDotsPerInchX();
    return dpi > 0 ? float(dpi / 96.0) : 1.0f;
}

float DisplayScaleOf(const QScreen* screen)
{
    if (!screen)
        return 1.0f;
    const double ratio = screen->devicePixelRatio();
    // 120 logical dots per inch at a ratio of 2 give 1.25 x 2 = 2.5.
    return LayoutScaleOf(screen) * float(ratio > 0 ? ratio : 1.0);
}

float DisplayScaleOf(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return DisplayScaleOf(screen);
}

int ScalePixels(int pixels, float scale)
{
    // 5 pixels at 1.5 are 7.5, which becomes 8.
    return int(std::lround(double(pixels) * double(scale)));
}

}  // namespace Platform
