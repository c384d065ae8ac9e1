#pragma once
// The display scale. Qt lays widgets out in device-independent pixels and scales them by the
// screen's device pixel ratio itself, so two factors matter:
// - the display scale: physical pixels per inch / 96 (logical dots per inch x device pixel
//   ratio / 96), which picks the pixel size of scaled images;
// - the layout scale: logical dots per inch / 96, which measures given in 96-DPI pixels are
//   multiplied by before they go to Qt (Qt then applies the device pixel ratio).

class QScreen;
class QWidget;

namespace Platform {

// Physical pixels per inch of the screen / 96; 1.0 when there is no screen.
float DisplayScaleOf(const QScreen* screen);
// Logical dots per inch of the screen / 96; 1.0 when there is no screen.
float LayoutScaleOf(const QScreen* screen);
// The scale of the screen the widget is on (the primary screen when it has none yet).
float DisplayScaleOf(const QWidget* widget);
// A pixel measure scaled and rounded to the nearest whole pixel (halves away from zero).
int ScalePixels(int pixels, float scale);

}  // namespace Platform
