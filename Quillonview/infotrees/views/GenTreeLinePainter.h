#pragma once
// Drawing of one information-tree line: its three columns one after the other, each in its own
// colour and in a bold or plain font, with the inline formatting codes of the column texts:
//   0x86      emphasis font (bold and underlined in a bold column, bold in a plain one)
//   0x87      back to the column's own font
//   0x8B ...; a format specification: colours RRGGBB (upper-case hex; the one after '/' is the
//             background), 'b' bold, 'u' underline, 'i' italic; without ';' the rest of the
//             column is swallowed and nothing applies
//   other units 0x00-0x1F and 0x80-0x9F are skipped.
// A background colour, once set, stays for the following columns and lines until a
// specification without one turns it off again; the state therefore lives in the control for a
// whole paint and is handed to every line's painter.

#include "Quillonview/gentree/GenTreeItem.h"
#include "platform/gui/Canvas.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the drawing carries from one column and line to the next during one paint.
struct GenTreePaintState {
    bool opaque = false;        // runs are drawn on a box of the background colour
    COLORREF background = 0;
};

// The sizes of the runs a tree's lines drew, kept from one paint to the next: a run is measured
// to place it and then drawn, and measuring lays the text out as drawing does, so a line whose
// text did not change is only drawn. Keyed by the font variant (bold, underline, italic on the
// control's font) and the run's text; all is forgotten when the control's font changes, and when
// the store has grown past its bound (rates in the lines change at every snapshot).
class GenTreeTextWidths {
public:
    static constexpr std::size_t kMaxEntries = 8192;

    // Forgets every size unless they were measured in this font (family and pixel height).
    void UseFont(const Platform::CanvasFont& font);
    void Clear();
    // The size of the text in the font variant (bit 0 bold, bit 1 underline, bit 2 italic), or
    // null when it was not measured.
    const Platform::CanvasSize* Find(int variant, std::u16string_view text) const;
    void Store(int variant, std::u16string_view text, Platform::CanvasSize size);
    std::size_t Size() const { return m_count; }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
    };
    using Sizes = std::unordered_map<std::u16string, Platform::CanvasSize, TextHash, std::equal_to<>>;
    Sizes m_sizes[8];
    std::size_t m_count = 0;
    std::u16string m_family;
    int m_pixelHeight = -1;
};

class GenTreeLinePainter {
public:
    // Colours of the painting (COLORREF).
    static constexpr COLORREF kErrorColour = 0x0000FF;
    static constexpr COLORREF kSelectionColour = 0x800000;
    static constexpr COLORREF kDropTargetColour = 0x808080;
    static constexpr std::u16string_view kMissingShadowText = u"Error in GenTree: Node without ShadowNode found!";

    // `font` is the control's font (family and height); `scale` the display scale. With
    // `widths`, runs measured before in the same font are not measured again.
    GenTreeLinePainter(Platform::Canvas& canvas, const Platform::CanvasFont& font, float scale, GenTreePaintState& state,
                       GenTreeTextWidths* widths = nullptr);

    // Draws the three columns of the item starting at the text rectangle's left and top; returns
    // the x after the last character drawn.
    int DrawItem(const GenTreeItem& item, int textLeft, int textTop);
    // The red error text of a line that has no record behind it.
    int DrawMissingItem(int textLeft, int textTop);
    // The dotted frame of a selected (navy) or drop-target (grey) line from the text rectangle's
    // left to just after the drawn text.
    void DrawSelectionFrame(const Platform::CanvasRect& textRect, int textEnd, bool dropTarget);

    // Draws one column at the current position.
    void DrawColumn(const GenTreeColumn& column);
    // Applies the specification that follows a 0x8B; returns the units consumed, ';' included.
    std::size_t ApplyFormatSpec(std::u16string_view text);

    int X() const { return m_x; }
    int HalfBlank() const { return m_halfBlank; }

private:
    // Font index: bit 0 bold, bit 1 underline, bit 2 italic.
    void SelectFont(int index);
    void DrawRun(std::u16string_view run);
    Platform::CanvasSize Measure(std::u16string_view run);

    Platform::Canvas& m_canvas;
    Platform::CanvasFont m_font;
    float m_scale;
    GenTreePaintState& m_state;
    GenTreeTextWidths* m_widths = nullptr;
    int m_fontIndex = 0;
    int m_halfBlank = 1;
    int m_x = 0;
    int m_top = 0;
    COLORREF m_textColour = 0;
    char16_t m_previous = u' ';
};
