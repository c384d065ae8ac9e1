#include "Quillonview/teletext/views/TtPageRenderer.h"

#include "Quillonview/teletext/TtGlyphs.h"

namespace Teletext {

using namespace TtCellAttr;
using Platform::CanvasPoint;
using Platform::CanvasRect;

COLORREF TtPageRenderer::ToColorref(std::uint32_t argb)
{
    if ((argb >> 24) == 0)
        return 0;
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

void TtPageRenderer::Draw(Platform::Canvas& canvas, const TtComposer& composer, const TtComposedPage& page,
                          const CanvasRect& rect)
{
    const int columns = 40 + page.leftPanelWidth + page.rightPanelWidth;
    const double cellWidth = static_cast<double>(rect.Width()) / columns;
    const double cellHeight = static_cast<double>(rect.Height()) / kComposedRows;
    auto left = [&](int c) { return rect.left + static_cast<int>(c * cellWidth); };
    auto top = [&](int r) { return rect.top + static_cast<int>(r * cellHeight); };

    // Backgrounds first, so that double size characters are not painted over by their neighbours.
    for (int r = 0; r < kComposedRows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint32_t a = page.attrs[r][c];
            canvas.FillRect({left(c), top(r), left(c + 1), top(r + 1)}, ToColorref(composer.clut[Background(a)]));
        }
    }

    for (int r = 0; r < kComposedRows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint32_t a = page.attrs[r][c];
            if ((a & kCovered) != 0 || ((a & kConcealed) != 0 && !composer.showConcealed))
                continue;
            const int w = (a & kDoubleWidth) != 0 ? 2 : 1;
            const int h = (a & kDoubleHeight) != 0 ? 2 : 1;
            const int x0 = left(c), y0 = top(r);
            const int width = left(c + w) - x0, height = top(r + h) - y0;
            const std::uint16_t code = page.chars[r][c];
            const std::uint32_t fg = composer.clut[Foreground(a)];
            if ((a & kDrcs) != 0) {
                const TtDrcsGlyph glyph = RasteriseDrcs(page.drcsSource[r][c], code, fg, composer.clut[Background(a)],
                                                        composer, a & kSizeMask, composer.level);
                if (glyph.pixels.empty())
                    continue;
                // Each pattern pixel covers its share of the cell box.
                for (int y = 0; y < glyph.height; ++y) {
                    for (int x = 0; x < glyph.width; ++x) {
                        const CanvasRect pixel{x0 + x * width / glyph.width, y0 + y * height / glyph.height,
                                               x0 + (x + 1) * width / glyph.width, y0 + (y + 1) * height / glyph.height};
                        canvas.FillRect(pixel, ToColorref(glyph.pixels[static_cast<std::size_t>(y * glyph.width + x)]));
                    }
                }
                continue;
            }
            switch (a & kKindMask) {
                case kKindG1: {
                    const auto boxes = MosaicSextants(x0, y0, width, height, (a & kSeparated) != 0);
                    for (int s = 0; s < 6; ++s) {
                        if (!SextantLit(static_cast<std::uint8_t>(code), s))
                            continue;
                        const TtBox& b = boxes[static_cast<std::size_t>(s)];
                        canvas.FillRect({b.x, b.y, b.x + b.width, b.y + b.height}, ToColorref(fg));
                    }
                    break;
                }
                case 0:
                    if (code != u' ') {
                        canvas.SetFont({composer.fontName, height, (a & kBold) != 0});
                        const char16_t text[1] = {static_cast<char16_t>(code)};
                        canvas.TextOut({x0, y0}, std::u16string_view(text, 1), ToColorref(fg));
                    }
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace Teletext
