#pragma once
// The display scale: logical pixels per inch of the screen divided by 96, the factor every pixel
// measure of the views is multiplied by.

class QScreen;
class QWidget;

namespace Platform {

// Horizontal logical dots per inch of the screen / 96; 1.0 when there is no screen.
float DisplayScaleOf(const QScreen* screen);
// The scale of the screen the widget is on (the primary screen when it has none yet).
float DisplayScaleOf(const QWidget* widget);
// A pixel measure scaled and rounded to the nearest whole pixel (halves away from zero).
int ScalePixels(int pixels, float scale);

}  // namespace Platform
