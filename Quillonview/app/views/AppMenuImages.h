#pragma once
// The images of the application menu and of its button, drawn here with QPainter on a 16 x 16
// grid (the button's on 32 x 32) and scaled to the display. An entry names its image by its index
// in the menu's image list: 0 TR 101 290, 3 Freeze, 7 Reset, 8 Refresh, 9 Set file, 12 Open,
// 16 Recent Files, 18 About, 23 Char Code Table, 24 Exit.

#include <QIcon>
#include <QImage>

namespace AppMenuImages {

// The image of that index at `scale`, on a transparent ground; a null image for an index the
// list does not have.
QImage Render(int index, float scale);
// The same as an icon (null for an unknown index).
QIcon Icon(int index, float scale);
// The application button's image.
QImage RenderApplicationButton(float scale);

}  // namespace AppMenuImages
