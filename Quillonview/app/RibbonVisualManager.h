#pragma once
// The ribbon's look that the program sets itself: the edit-box background colours (normal and
// highlighted) that the ribbon's edit boxes are filled with, and the gauge protocol that paints a
// gauge's value box light yellow and gives the edit boxes their own colours back afterwards.
// Everything else of the look is the widget style's. One manager is the application's default;
// without one, gauges are drawn in the style's colours and nothing is saved or restored.

#include <cstdint>
#include <memory>

class RibbonVisualManager {
public:
    static constexpr uint32_t kGaugeBackground = 0xE6FFFF;   // COLORREF of RGB(255, 255, 230)

    RibbonVisualManager(uint32_t editBackground, uint32_t highlightedEditBackground)
        : m_edit(editBackground), m_highlighted(highlightedEditBackground)
    {
    }

    // The application's manager (none until one is set).
    static RibbonVisualManager* Instance();
    static void SetDefault(std::unique_ptr<RibbonVisualManager> manager);

    uint32_t EditBackground() const { return m_edit; }
    uint32_t HighlightedEditBackground() const { return m_highlighted; }

    // Before a gauge draws: the colours are saved once and both become the gauge colour.
    void BeginGaugeDraw();
    // After it drew: the saved colours come back and the slots are emptied.
    void EndGaugeDraw();
    bool HasSavedColours() const { return m_savedEdit >= 0 || m_savedHighlighted >= 0; }

private:
    uint32_t m_edit;
    uint32_t m_highlighted;
    int64_t m_savedEdit = -1;          // -1: nothing saved
    int64_t m_savedHighlighted = -1;
};

// Draws a gauge between the two calls of the protocol, on the application's manager if any.
class GaugeDrawScope {
public:
    GaugeDrawScope() : m_manager(RibbonVisualManager::Instance())
    {
        if (m_manager)
            m_manager->BeginGaugeDraw();
    }
    ~GaugeDrawScope()
    {
        if (m_manager)
            m_manager->EndGaugeDraw();
    }
    GaugeDrawScope(const GaugeDrawScope&) = delete;
    GaugeDrawScope& operator=(const GaugeDrawScope&) = delete;
    // The value box colour: the manager's (light yellow while drawing), or none (-1).
    int64_t ValueBoxColour() const { return m_manager ? int64_t(m_manager->EditBackground()) : -1; }

private:
    RibbonVisualManager* m_manager;
};
