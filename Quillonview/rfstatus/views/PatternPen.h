#pragma once
// A pen that draws lines pixel by pixel with a dash pattern, so that a dash is exactly as many
// pixels long as asked whatever the line's slope: four lengths (on, off, on, off) walked along
// the line's pixels. The pattern runs on from one line to the next until it is restarted.

#include "platform/gui/Canvas.h"

#include <array>

namespace ZqGraph {

class PatternPen {
public:
    // Lengths in pixels; the second colour draws the off segments unless it equals the first,
    // when they are gaps. A zero first length draws solid lines.
    PatternPen(Platform::Canvas& canvas, COLORREF first, COLORREF second, int width,
               const std::array<int, 4>& lengths);

    // Restarts the pattern at the point.
    void MoveTo(Platform::CanvasPoint point);
    // Draws from the current position to the point (the point itself is the next line's first).
    void LineTo(Platform::CanvasPoint point);
    // Draws the current position's own pixel, when the pattern is on there (the end of the
    // last line of a series, which LineTo leaves to the next line).
    void Finish();
    Platform::CanvasPoint Position() const { return m_position; }

private:
    void Restart();
    void Plot(Platform::CanvasPoint point);

    Platform::Canvas& m_canvas;
    std::array<COLORREF, 2> m_colours;
    bool m_secondPen;
    int m_width;
    std::array<int, 4> m_lengths;
    std::array<int, 4> m_remaining{};
    int m_segment = 0;
    bool m_solid;
    Platform::CanvasPoint m_position;
};

}  // namespace ZqGraph
