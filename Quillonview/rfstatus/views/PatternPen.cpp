#include "Quillonview/rfstatus/views/PatternPen.h"

#include <cstdlib>

namespace ZqGraph {

PatternPen::PatternPen(Platform::Canvas& canvas, COLORREF first, COLORREF second, int width,
                       const std::array<int, 4>& lengths)
    : m_canvas(canvas), m_colours{first, second}, m_secondPen(first != second), m_width(width < 1 ? 1 : width),
      m_lengths(lengths), m_solid(lengths[0] <= 0)
{
    // A pattern of one segment only draws solid; a segment of no length is passed over.
    if (!m_solid && lengths[1] <= 0 && lengths[2] <= 0 && lengths[3] <= 0)
        m_solid = true;
    Restart();
}

void PatternPen::Restart()
{
    m_segment = 0;
    m_remaining = m_lengths;
}

void PatternPen::MoveTo(Platform::CanvasPoint point)
{
    Restart();
    m_position = point;
}

void PatternPen::Plot(Platform::CanvasPoint p)
{
    // Even segments use the first pen, odd ones the second (none: a gap).
    const int pen = m_segment % 2;
    if (!m_solid && pen == 1 && !m_secondPen)
        return;
    const COLORREF colour = m_solid ? m_colours[0] : m_colours[static_cast<std::size_t>(pen)];
    if (m_width == 1) {
        m_canvas.SetPixel(p, colour);
    } else {
        const int from = -(m_width - 1) / 2;
        m_canvas.FillRect({p.x + from, p.y + from, p.x + from + m_width, p.y + from + m_width}, colour);
    }
}

void PatternPen::Finish()
{
    Plot(m_position);
}

void PatternPen::LineTo(Platform::CanvasPoint to)
{
    const int dx = to.x - m_position.x;
    const int dy = to.y - m_position.y;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    const bool alongX = ax >= ay;
    const int steps = alongX ? ax : ay;
    const int shorter = alongX ? ay : ax;
    int error = steps;
    for (int i = 0; i < steps; ++i) {
        // The pixel left behind belongs to the segment in force during this step.
        Plot(m_position);
        if (alongX)
            m_position.x += sx;
        else
            m_position.y += sy;
        error -= shorter;
        if (error <= 0) {
            if (alongX)
                m_position.y += sy;
            else
                m_position.x += sx;
            error += steps;
        }
        if (m_solid)
            continue;
        if (--m_remaining[static_cast<std::size_t>(m_segment)] <= 0) {
            // The next segment that has a length; all four reloaded after the last.
            for (int n = 0; n < 4; ++n) {
                m_segment = (m_segment + 1) % 4;
                if (m_segment == 0)
                    m_remaining = m_lengths;
                if (m_remaining[static_cast<std::size_t>(m_segment)] > 0)
                    break;
            }
        }
    }
    m_position = to;
}

}  // namespace ZqGraph
