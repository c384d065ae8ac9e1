#pragma once
// The geometry of the non-text glyphs of a teletext page, apart from any drawing surface: the
// sextants of a block mosaic in a cell box, and the pixels of a DRCS character from its pattern
// page.

#include "Quillonview/teletext/TtComposer.h"

#include <array>
#include <span>
#include <cstdint>
#include <vector>

namespace Teletext {

struct TtBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TtBox&) const = default;
};

// The six sextant boxes of a block mosaic in the cell box (x0, y0, W, H), in the order of their
// bits 0x01 top left, 0x02 top right, 0x04 middle left, 0x08 middle right, 0x10 bottom left,
// 0x40 bottom right; separated mosaics shrink each box to leave gaps.
std::array<TtBox, 6> MosaicSextants(int x0, int y0, int width, int height, bool separated);
// Whether the sextant (0 to 5 in the order above) is lit in a G1 code.
bool SextantLit(std::uint8_t code, int sextant);

// The pixels of a DRCS glyph as ARGB, `width` by `height` (12 by 10, doubled in either
// direction by the double width and height bits of `sizeBits`); empty when the glyph cannot be
// drawn (no pattern page, pattern rows not received, a PTU number too high for its mode, or an
// unknown mode).
struct TtDrcsGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
TtDrcsGlyph RasteriseDrcs(const TtPage* patternPage, std::uint16_t code, std::uint32_t foreground,
                          std::uint32_t background, const TtComposer& composer, std::uint32_t sizeBits, int level);

// A point on the 12 x 12 grid of a cell (x to the right, y downwards).
struct TtGridPoint {
    int x = 0;
    int y = 0;
};
// The filled polygon of a G3 smoothed mosaic or line-drawing character; empty for a character
// without one (0x2F and 0x4D to 0x4F are a pattern and ellipses, drawn apart).
std::span<const TtGridPoint> G3GlyphPoints(std::uint8_t code);

}  // namespace Teletext
