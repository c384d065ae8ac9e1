#pragma once
// Draws a composed teletext page onto a canvas: cell backgrounds, block mosaics, DRCS characters
// (scaled from their 12 x 10 pattern) and text, in a page rectangle divided into equal cells.
//
// Not drawn yet: smoothed mosaics and line drawing (G3), flashing, the full screen and full row
// colours around the page, boxed windows over a transparent screen and the attribute labels.

#include "Quillonview/teletext/TtComposer.h"
#include "platform/gui/Canvas.h"

namespace Teletext {

class TtPageRenderer {
public:
    // Draws `page` composed by `composer` into `rect`; concealed text only with the composer's
    // showConcealed.
    static void Draw(Platform::Canvas& canvas, const TtComposer& composer, const TtComposedPage& page,
                     const Platform::CanvasRect& rect);

    // The colour of a CLUT entry as COLORREF; a transparent entry gives black.
    static COLORREF ToColorref(std::uint32_t argb);
};

}  // namespace Teletext
