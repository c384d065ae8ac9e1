/*
 * Draws the displayed memory of one channel into a BGRA image with straight alpha. The cell
 * geometry is worked out from the picture size, the fonts are fitted to that cell, and the rows of
 * the current window are drawn in two passes, backgrounds first, then glyphs and underlines. The
 * background pass also appends one rectangle for each segment it finds. CaptionFonts keeps its
 * faces between calls and reloads them when the cell size or a path changes, so reusing one
 * instance saves the loading.
 */
#include "filters/common/captions/CaptionRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CCDecoder {

namespace {

constexpr std::uint16_t TransparentSpace = 0x00A0;
constexpr char MonoRegular[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr char MonoItalic[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf";

// Pixel columns [first, last) covered by the span left..right.
std::pair<int, int> Span(double left, double right, int limit) {
    // Both edges round the same way, so spans that share an edge meet without gap or overlap: 10.4
    // to 20.6 covers 10 to 20, and the next span starts at 21. Clamping leaves an empty span for
    // anything outside the image.
    const int a = std::clamp(int(std::lround(left)), 0, limit);
    const int b = std::clamp(int(std::lround(right)), 0, limit);
    return {a, b};
}

// Replaces the pixels, alpha included, so it must run before any text is drawn over them. Bytes
// are in B, G, R, A order, with blue in the low byte of rgb.
void FillCopy(CaptionImage& img, double left, double top, double right, double bottom, std::uint32_t rgb,
              std::uint8_t alpha) {
    const auto [x1, x2] = Span(left, right, img.width);
    const auto [y1, y2] = Span(top, bottom, img.height);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            p[0] = std::uint8_t(rgb);
            p[1] = std::uint8_t(rgb >> 8);
            p[2] = std::uint8_t(rgb >> 16);
            p[3] = alpha;
        }
}

// Source-over with straight alpha.
void BlendOver(std::uint8_t* p, std::uint32_t rgb, unsigned alpha) {
    // Also keeps ao above zero for the division below.
    if (alpha == 0)
        return;
    const double as = alpha / 255.0, ad = p[3] / 255.0;
    // Over an empty pixel ad is 0, so ao equals as and the text colour comes out undimmed, with
    // the coverage held in the alpha byte alone.
    const double ao = as + ad * (1 - as);
    const double src[3] = {double(rgb & 0xFF), double((rgb >> 8) & 0xFF), double((rgb >> 16) & 0xFF)};
    for (int k = 0; k < 3; ++k)
        p[k] = std::uint8_t(std::lround((src[k] * as + p[k] * ad * (1 - as)) / ao));
    p[3] = std::uint8_t(std::lround(ao * 255));
}

void FillOver(CaptionImage& img, double left, double top, double right, double bottom, std::uint32_t rgb) {
    const auto [x1, x2] = Span(left, right, img.width);
    const auto [y1, y2] = Span(top, bottom, img.height);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            BlendOver(img.Pixel(x, y), rgb, TextAlpha);
}

void DrawGlyph(CaptionImage& img, CaptionFonts& fonts, std::uint32_t attribute, std::uint16_t ch, double x,
               double baseline) {
    FT_Face face = fonts.FaceFor(attribute);
    if (face == nullptr || ch == 0x20 || ch == TransparentSpace)
        return;
    // Scales x only, in 16.16 fixed point where 0x10000 is 1.0, so glyphs are squeezed to the cell
    // width at full height.
    FT_Matrix m{FT_Fixed(std::lround(fonts.Scale() * 65536.0)), 0, 0, 0x10000};
    // The fraction of x goes into the outline in 1/64 pixel and the whole part is added to ox:
    // 10.25 gives a shift of 16 and column 10.
    FT_Vector delta{FT_Pos(std::lround((x - std::floor(x)) * 64)), 0};
    FT_Set_Transform(face, &m, &delta);
    const FT_Int32 flags = FT_LOAD_RENDER | (fonts.Hint() ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Char(face, ch, flags) != 0)
        return;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    const std::uint32_t rgb = ColourRgb(Attr::Foreground(attribute));
    const int ox = int(std::floor(x)) + g->bitmap_left;
    // bitmap_top counts upwards from the baseline while image rows count downwards, hence the
    // subtraction.
    const int oy = int(std::lround(baseline)) - g->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int y = oy + int(r);
        if (y < 0 || y >= img.height)
            continue;
        const unsigned char* src = bm.buffer + std::ptrdiff_t(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int xx = ox + int(c);
            if (xx < 0 || xx >= img.width || src[c] == 0)
                continue;
            // Glyph coverage scales the text alpha, so full coverage of 255 gives exactly
            // TextAlpha.
            BlendOver(img.Pixel(xx, y), rgb, src[c] * TextAlpha / 255u);
        }
    }
}

// One row: its segments (runs of written cells), backgrounds in the first pass, text and underlines
// in the second.
void DrawRow(CaptionImage& img, CaptionFonts& fonts, const CaptionGeometry& g, const CaptionMemory& mem, int row,
             bool textPass, std::vector<CaptionRect>& rects) {
    const std::uint16_t* chars = mem.characters[row];
    const double top = g.RowY(row), bottom = top + g.rowHeight, cell = g.cellWidth;
    double previousRight = 0;
    int column = 1;
    while (column <= LastColumn) {
        int s = column;
        // Cells without a character, which hold 0, cannot start a segment.
        while (s <= LastColumn && chars[s] < 0x20)
            ++s;
        if (s > LastColumn)
            return;
        // The last cell with a character in an unbroken run of written cells. A blanked cell
        // inside the run is bridged, since its kind is not empty, but blanked cells at the end are
        // left out.
        int e = s;
        for (int j = s + 1; j <= LastColumn && Attr::Kind(mem.attributes[row][j]) != KindEmpty; ++j)
            if (chars[j] >= 0x20)
                e = j;

        // Underlines start at characters: an attribute cell that turns underline on does not.
        std::uint32_t a[Columns + 1];
        // A working copy with one neighbour on each side, so the underline changes below do not
        // reach the caption memory.
        for (int i = s - 1; i <= e + 1; ++i)
            a[i] = mem.attributes[row][std::min(i, Columns - 1)];
        // The copy is edited from left to right, so several attribute cells in a row all lose
        // their underline until a character cell starts it. Later attribute cells within an
        // underlined stretch keep theirs.
        for (int i = s - 1; i <= e; ++i) {
            const bool before = i > s - 1 && (a[i - 1] & Attr::Underline);
            if ((a[i] & Attr::Underline) && !before && Attr::Kind(a[i]) != KindCharacter)
                a[i] &= ~Attr::Underline;
        }

        // The segment reaches one cell to the left as a margin, but not into the box of a segment
        // already passed in this row.
        const double segmentLeft = std::max(g.ColumnX(s) - cell, previousRight);
        double drawnRight = segmentLeft;
        int textStart = s, underlineStart = s, backgroundStart = s;
        for (int i = s; i <= e; ++i) {
            const bool last = i == e;
            const std::uint32_t cur = a[i], next = a[i + 1];
            // Text, underline and background runs end independently of each other, each where its
            // own attribute bits change or the segment stops.
            const auto differs = [&](std::uint32_t mask) { return last || (cur & mask) != (next & mask); };
            const bool textEnd = differs(Attr::ForegroundMask | Attr::Italics);
            const bool underlineEnd = differs(Attr::ForegroundMask | Attr::Underline);
            const bool backgroundEnd = differs(Attr::BackgroundMask | Attr::OpacityMask) ||
                                       chars[i] == TransparentSpace || chars[i + 1] == TransparentSpace;
            // A run's measured box is its cells: the face is squeezed so that every advance is one
            // cell, and glyph advances carry no blank space on either side of a string, so there
            // is no inset to measure and take off (the box's top and height are the row's).
            const double boxRight = g.ColumnX(i + 1);

            if (textEnd) {
                if (textPass)
                    for (int k = textStart; k <= i; ++k)
                        if (chars[k] >= 0x20)
                            DrawGlyph(img, fonts, (a[k] & ~Attr::ForegroundMask) | Attr::Foreground(cur), chars[k],
                                      g.ColumnX(k), top + fonts.Ascent());
                textStart = i + 1;
            }
            if (underlineEnd) {
                if (textPass && (cur & Attr::Underline)) {
                    const double y = top + fonts.Ascent() + g.rowHeight / 12;
                    FillOver(img, g.ColumnX(underlineStart), y, boxRight, y + g.rowHeight / 20,
                             ColourRgb(Attr::Foreground(cur)));
                }
                underlineStart = i + 1;
            }
            if (backgroundEnd) {
                // Only the first background of a segment can gain the left margin. For later ones
                // previousRight is this run's own left edge, which cancels the extra cell.
                const double left = std::max(g.ColumnX(backgroundStart) - cell, previousRight);
                // The right margin is added only where the next cell holds no character, so it
                // cannot cover a neighbour's background.
                const double right = boxRight + (chars[i + 1] == 0 ? std::trunc(cell) : 0.0);
                const std::uint32_t opacity = Attr::Opacity(cur);
                // A transparent space ends the runs on both sides of it and leaves its own pixels
                // untouched, as opacity 2 does.
                if (!textPass && chars[i] != TransparentSpace && opacity != 2) {
                    FillCopy(img, left, top, right, bottom, ColourRgb(Attr::Background(cur)),
                             opacity == 1 ? SemiTransparentBackgroundAlpha : OpaqueBackgroundAlpha);
                    drawnRight = std::max(drawnRight, right);
                }
                // Moves on even when nothing was filled, and without the right margin, so the next
                // run starts at its own cell.
                previousRight = boxRight;
                drawnRight = std::max(drawnRight, boxRight);
                backgroundStart = i + 1;
            }
        }
        if (!textPass)
            // The rectangle covers the background's margin cell on the right as well as on the
            // left, so blending only the rectangles shows the whole background.
            rects.push_back({int(segmentLeft) - 1, int(top) - 1, int(drawnRight) + 1, int(bottom) + 1});
        column = e + 1;
    }
}

}  // namespace

void CaptionImage::Reset(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    // All zero bytes, which is fully transparent.
    bgra.assign(std::size_t(width) * height * 4, 0);
}

// Places the text grid in the middle 80 percent of the picture. At 640x480 with aspect 4 a row is
// 25.6 pixels high and a cell 16 wide. Wide pictures divide the area into 42 cells and drop five
// on each side, which leaves the same 32 text columns.
CaptionGeometry CaptionGeometry::For(int width, int height, int aspectX) {
    const double W = width, H = height;
    CaptionGeometry g;
    g.wide = (aspectX > 0 && aspectX != 4) || H >= 720;
    g.rowHeight = 0.8 * H / 15;
    g.x0 = 0.1 * W;
    g.width = 0.8 * W;
    g.y0 = 0.1 * H;
    if (g.wide) {
        g.cellWidth = g.width / 42;
        g.x0 += 5 * g.cellWidth;
        g.width -= 10 * g.cellWidth;
    } else {
        g.cellWidth = g.width / 32;
    }
    // Adds margin columns 0 and 33, so x0 is the left edge of column 0 and the width is 34 cells;
    // at 640x480, x0 goes from 64 to 48 and the width from 512 to 544.
    g.x0 -= g.cellWidth;
    g.width += 2 * g.cellWidth;
    return g;
}

CaptionFonts::CaptionFonts() {
    // Without the library Setup loads no faces and DrawGlyph returns early, so backgrounds and
    // underlines are still drawn but no text.
    if (FT_Init_FreeType(&library_) != 0)
        library_ = nullptr;
}

CaptionFonts::~CaptionFonts() {
    // Faces belong to the library, so they have to be released before it is.
    Reset();
    if (library_)
        FT_Done_FreeType(library_);
}

std::string CaptionFonts::DefaultRegular() { return MonoRegular; }
std::string CaptionFonts::DefaultItalic() { return MonoItalic; }

void CaptionFonts::Reset() {
    for (FT_Face& f : faces_) {
        if (f)
            FT_Done_Face(f);
        f = nullptr;
    }
    scale_ = 1.0;
    // No real cell has these sizes, so the next Setup cannot match them and loads the faces again.
    rowHeight_ = cellWidth_ = -1;
}

void CaptionFonts::Setup(double cellWidth, double rowHeight, const std::string& regularPath,
                         const std::string& italicPath) {
    const std::string paths[2] = {regularPath.empty() ? DefaultRegular() : regularPath,
                                  italicPath.empty() ? DefaultItalic() : italicPath};
    // Called for every drawing, so unchanged sizes and paths return at once with the loaded faces.
    if (cellWidth == cellWidth_ && rowHeight == rowHeight_ && paths[0] == paths_[0] && paths[1] == paths_[1])
        return;
    Reset();
    cellWidth_ = cellWidth;
    rowHeight_ = rowHeight;
    paths_[0] = paths[0];
    paths_[1] = paths[1];
    hint_ = cellWidth > 16 || rowHeight > 18;
    if (!library_)
        return;
    for (int i = 0; i < 2; ++i)
        if (FT_New_Face(library_, paths[i].c_str(), 0, &faces_[i]) != 0)
            faces_[i] = nullptr;
    // The fallback opens the regular file a second time instead of sharing the handle, because
    // Reset releases both entries separately.
    if (!faces_[1] && faces_[0] && FT_New_Face(library_, paths[0].c_str(), 0, &faces_[1]) != 0)
        faces_[1] = nullptr;   // no italic face: italics draw upright
    if (!faces_[0])
        return;

    // One text line is one row: the em is scaled by the face's line spacing.
    const FT_Face f = faces_[0];
    // With 1000 units per em, a line spacing of 1250 and a row height of 25, the em is 20 pixels;
    // an ascender of 900 then puts the baseline 18 pixels below the row's top.
    const double upem = f->units_per_EM, lineSpacing = f->height > 0 ? f->height : f->units_per_EM;
    emSize_ = rowHeight * upem / lineSpacing;
    ascent_ = f->ascender * emSize_ / upem;
    // Sizes are in 1/64 point, and at 72 dpi a point is one pixel.
    for (FT_Face face : faces_)
        if (face)
            FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(emSize_ * 64)), 72, 72);

    // Horizontal scale that makes the average character one cell wide.
    static constexpr char sample[] = "This is an AVERAGE WIDTH with LETTER M";
    // FreeType applies the transform to advances too, so the sample is measured without one.
    FT_Set_Transform(f, nullptr, nullptr);
    double advance = 0;
    for (const char* p = sample; *p; ++p)
        if (FT_Load_Char(f, FT_ULong(*p), FT_LOAD_NO_HINTING) == 0)
            advance += f->glyph->advance.x / 64.0;
    // A mean advance of 12 pixels in a 16-pixel cell gives a scale of 1.333. The divisor leaves
    // out the terminating zero, and 1.0 is used when no sample character loads.
    scale_ = advance > 0 ? cellWidth / (advance / (sizeof sample - 1)) : 1.0;
}

FT_Face CaptionFonts::FaceFor(std::uint32_t attribute) {
    return faces_[(attribute & Attr::Italics) ? 1 : 0];
}

// Clears the image itself but only appends to rects, so entries already there stay.
void DrawCaptions(CaptionImage& image, CaptionFonts& fonts, const CaptionRenderParams& params,
                  const CaptionMemory& memory, std::vector<CaptionRect>& rects) {
    const CaptionGeometry g = CaptionGeometry::For(params.width, params.height, params.aspectX);
    std::fill(image.bgra.begin(), image.bgra.end(), std::uint8_t(0));
    int first = 0, last = Rows - 1;
    if (memory.renderMode >= RollUp2 && memory.renderMode <= RollUp4) {
        last = std::clamp(memory.baseRow, 0, Rows - 1);
        // Mode RollUp3 is 1, so with base row 14 the window is rows 12 to 14; a window that would
        // start above the screen is cut at row 0.
        first = std::max(0, last - (memory.renderMode + 1));
    }
    fonts.Setup(g.cellWidth, g.rowHeight);
    // Each pass covers all rows before the next begins. Backgrounds overwrite pixels, so drawing
    // row by row would let a row's background erase glyph parts that hang down from the row above.
    for (const bool textPass : {false, true})
        for (int r = first; r <= last; ++r)
            DrawRow(image, fonts, g, memory, r, textPass, rects);
}

// Numbers 1 to 4 are the data channels, two for each field, and 5 and 6 the text channels. Any
// other number falls back to the first data channel of field 1.
CaptionMemory& ChannelByNumber(FieldDecoder& field1, FieldDecoder& field2, int n) {
    switch (n) {
    case 2: return field1.DataChannel(1).Displayed();
    case 3: return field2.DataChannel(0).Displayed();
    case 4: return field2.DataChannel(1).Displayed();
    case 5: return field1.TextChannel().Displayed();
    case 6: return field2.TextChannel().Displayed();
    default: return field1.DataChannel(0).Displayed();
    }
}

CaptionImage RenderCaptions(const CaptionRenderParams& params, FieldDecoder& field1, FieldDecoder& field2,
                            std::vector<CaptionRect>& rects, CaptionFonts& fonts) {
    CaptionImage image;
    image.Reset(params.width, params.height);
    // Channel 0 means captions are off: the image stays transparent at full size and no rectangles
    // are added.
    if (params.channel != 0)
        DrawCaptions(image, fonts, params, ChannelByNumber(field1, field2, params.channel), rects);
    return image;
}

}  // namespace CCDecoder
