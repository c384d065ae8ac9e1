/*
 * Draws a tree line by cutting each column's text into runs at its control characters, then
 * measuring and painting the runs from left to right. DrawItem sets the position, DrawColumn finds
 * the runs and codes, and DrawRun paints and moves on; the x that DrawItem returns is the text end
 * DrawSelectionFrame needs. Font and text colour start afresh with each column, while the
 * background lives in the shared paint state and outlasts the painter. Sizes are looked up by the
 * selected font variant, so SelectFont has to come before Measure.
 */
#include "Quillonview/infotrees/views/GenTreeLinePainter.h"

#include "platform/gui/DisplayScale.h"

#include <algorithm>

namespace {

constexpr char16_t kEmphasis = 0x86;
constexpr char16_t kPlain = 0x87;
constexpr char16_t kFormatSpec = 0x8B;

bool IsControl(char16_t c)
{
    return c <= 0x1F || (c >= 0x80 && c <= 0x9F);
}

// Lower-case letters are refused because 'b' in a specification means bold and must not be read as
// a digit.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

// ---- sizes of runs --------------------------------------------------------------------------------

void GenTreeTextWidths::UseFont(const Platform::CanvasFont& font)
{
    // Bold, underline and italic are not compared, since the variant index already keeps those
    // sizes apart.
    if (font.family == m_family && font.pixelHeight == m_pixelHeight)
        return;
    Clear();
    m_family = font.family;
    m_pixelHeight = font.pixelHeight;
}

void GenTreeTextWidths::Clear()
{
    for (Sizes& sizes : m_sizes)
        sizes.clear();
    m_count = 0;
}

const Platform::CanvasSize* GenTreeTextWidths::Find(int variant, std::u16string_view text) const
{
    const Sizes& sizes = m_sizes[variant & 7];
    const auto it = sizes.find(text);
    return it == sizes.end() ? nullptr : &it->second;
}

void GenTreeTextWidths::Store(int variant, std::u16string_view text, Platform::CanvasSize size)
{
    // A full store is emptied as a whole before the new entry goes in, so a pointer obtained from
    // Find must not be held across Store.
    if (m_count >= kMaxEntries)
        Clear();
    // Only a new text raises the count; storing a known one again keeps its old size.
    if (m_sizes[variant & 7].emplace(std::u16string(text), size).second)
        ++m_count;
}

// ---- the painter ----------------------------------------------------------------------------------

GenTreeLinePainter::GenTreeLinePainter(Platform::Canvas& canvas, const Platform::CanvasFont& font, float scale,
                                       GenTreePaintState& state, GenTreeTextWidths* widths)
    : m_canvas(canvas), m_font(font), m_scale(scale), m_state(state), m_widths(widths)
{
    // The font check must precede the first Measure, or the blank's width could come from another
    // font.
    if (m_widths != nullptr)
        m_widths->UseFont(font);
    SelectFont(0);
    // Half of a plain blank, at least one pixel: a blank 5 wide gives 2.
    m_halfBlank = std::max(1, Measure(u" ").cx / 2);
}

Platform::CanvasSize GenTreeLinePainter::Measure(std::u16string_view run)
{
    if (m_widths == nullptr)
        return m_canvas.TextExtent(run);
    if (const Platform::CanvasSize* known = m_widths->Find(m_fontIndex, run))
        return *known;
    const Platform::CanvasSize size = m_canvas.TextExtent(run);
    m_widths->Store(m_fontIndex, run, size);
    return size;
}

void GenTreeLinePainter::SelectFont(int index)
{
    m_fontIndex = index & 7;
    Platform::CanvasFont font = m_font;
    font.bold = (index & 1) != 0;
    font.underline = (index & 2) != 0;
    font.italic = (index & 4) != 0;
    m_canvas.SetFont(font);
}

// ---- a line -------------------------------------------------------------------------------------

int GenTreeLinePainter::DrawItem(const GenTreeItem& item, int textLeft, int textTop)
{
    m_x = textLeft - 1 + Platform::ScalePixels(3, m_scale);
    m_top = textTop + 1;
    // Counts as a blank before the line, so a first run with a background gets no gap in front of
    // it.
    m_previous = u' ';
    for (const GenTreeColumn& column : item.m_column)
        DrawColumn(column);
    return m_x;
}

int GenTreeLinePainter::DrawMissingItem(int textLeft, int textTop)
{
    GenTreeColumn column;
    column.m_text = kMissingShadowText;
    column.m_colour = kErrorColour;
    m_x = textLeft - 1 + Platform::ScalePixels(3, m_scale);
    m_top = textTop + 1;
    m_previous = u' ';
    DrawColumn(column);
    return m_x;
}

void GenTreeLinePainter::DrawSelectionFrame(const Platform::CanvasRect& textRect, int textEnd, bool dropTarget)
{
    const COLORREF colour = dropTarget ? kDropTargetColour : kSelectionColour;
    const int right = textEnd + Platform::ScalePixels(2, m_scale);
    // A dotted outline: every other pixel along the four edges.
    auto dot = [&](int x, int y) { m_canvas.FillRect({x, y, x + 1, y + 1}, colour); };
    // Steps of two leave every other pixel free: from left 10 to right 15, dots fall on 10, 12 and
    // 14.
    for (int x = textRect.left; x < right; x += 2) {
        dot(x, textRect.top);
        dot(x, textRect.bottom - 1);
    }
    for (int y = textRect.top; y < textRect.bottom; y += 2) {
        dot(textRect.left, y);
        dot(right - 1, y);
    }
}

// ---- a column -----------------------------------------------------------------------------------

void GenTreeLinePainter::DrawRun(std::u16string_view run)
{
    if (run.empty())
        return;
    // Moves the box half a blank away from preceding text, unless that text already ended in a
    // blank. The last character carries over from column to column, so the gap also appears
    // between columns.
    if (m_previous != u' ' && m_state.opaque)
        m_x += m_halfBlank;
    const Platform::CanvasSize extent = Measure(run);
    if (m_state.opaque)
        m_canvas.FillRect({m_x, m_top, m_x + extent.cx, m_top + extent.cy}, m_state.background);
    m_canvas.TextOut({m_x, m_top}, run, m_textColour);
    m_x += extent.cx;
    m_previous = run.back();
}

void GenTreeLinePainter::DrawColumn(const GenTreeColumn& column)
{
    m_textColour = column.m_colour;
    const int ownFont = column.m_bold ? 1 : 0;
    SelectFont(ownFont);
    const std::u16string_view text = column.m_text;
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (!IsControl(c)) {
            ++i;
            continue;
        }
        // Text before a code is drawn first, so that it still has the old font and colours.
        DrawRun(text.substr(runStart, i - runStart));
        ++i;
        if (c == kEmphasis)
            SelectFont(column.m_bold ? 3 : 1);
        else if (c == kPlain)
            SelectFont(ownFont);
        else if (c == kFormatSpec)
            i += ApplyFormatSpec(text.substr(i));
        runStart = i;
    }
    DrawRun(text.substr(runStart));
}

// Everything is gathered in locals and applied only once the ';' is found. For "FF0000/0000FFb;"
// the text turns red on a blue box in bold, and 15 units are consumed.
std::size_t GenTreeLinePainter::ApplyFormatSpec(std::u16string_view text)
{
    bool background = false;
    bool hasText = false;
    bool hasBackground = false;
    COLORREF textColour = 0;
    COLORREF backgroundColour = 0;
    int font = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] != u';') {
        const char16_t c = text[i];
        if (HexDigit(c) >= 0) {
            std::uint32_t rgb = 0;
            // Takes all digits in a row; with more than six, only the last six count, because the
            // higher bits are dropped when the bytes are split off.
            while (i < text.size() && HexDigit(text[i]) >= 0)
                rgb = (rgb << 4) | static_cast<std::uint32_t>(HexDigit(text[i++]));
            const COLORREF colour = Platform::MakeColour(static_cast<std::uint8_t>(rgb >> 16),
                                                         static_cast<std::uint8_t>(rgb >> 8),
                                                         static_cast<std::uint8_t>(rgb));
            if (background)
                backgroundColour = colour;
            else {
                textColour = colour;
                hasText = true;
            }
            continue;
        }
        if (c == u'/') {
            background = true;
            hasBackground = true;
        } else if (c == u'b') {
            font |= 1;
        } else if (c == u'u') {
            font |= 2;
        } else if (c == u'i') {
            font |= 4;
        }
        ++i;
    }
    if (i == text.size())
        return i;  // no ';': the rest of the column goes, nothing applies
    // The font is replaced, not added to: without 'b' even a bold column continues plain until a
    // 0x87 or the next column. A missing text colour, by contrast, keeps the current one.
    SelectFont(font);
    if (hasText)
        m_textColour = textColour;
    m_state.opaque = hasBackground;
    m_state.background = backgroundColour;
    return i + 1;
}
