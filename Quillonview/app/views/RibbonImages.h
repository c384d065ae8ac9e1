#pragma once
// The ribbon's button images, drawn by the program itself: one small picture per image number of
// the ribbon's image list (record, start, freeze, stop, previous and next, reset, refresh, folders
// and files, information, full screen, aliases, code tables, settings, adapters, TR 101 290).
// The pictures are vector drawings, so they are sharp at every display scale.

#include <QIcon>
#include <QImage>

class QToolButton;

namespace RibbonImages {

// Whether the image list has a picture for this number.
bool Has(int image);
// The picture of `image`, `size` pixels square on a transparent ground; a null image for a number
// the list does not have.
QImage Draw(int image, int size);
// The picture of `image` with the picture `overlay` drawn over it (-1 or a number without a
// picture: the image alone).
QImage DrawWithOverlay(int image, int overlay, int size);
// The button icon of `image` (with `overlay` over it) for the display scale: 16 pixels at scale 1
// (32 for large buttons).
QIcon Icon(int image, float scale, bool large, int overlay = -1);
// Gives a ribbon button the picture of `image` when it differs from the one it shows: beside its
// label, under it for a large button unless textBeside, alone for a button without a label (its text stays for the
// tooltip and for reading). A number without a picture leaves a text-only button.
void ApplyToButton(QToolButton& button, int image, bool large, bool hasLabel, float scale, bool textBeside = false,
                   int overlay = -1);

}  // namespace RibbonImages
