/*
 * Replaces both edit-box colours with the gauge colour while a gauge draws and restores them
 * afterwards, on a manager that SetDefault hands over for good.
 */
#include "Quillonview/app/RibbonVisualManager.h"

namespace {
std::unique_ptr<RibbonVisualManager>& Current()
{
    static std::unique_ptr<RibbonVisualManager> manager;
    return manager;
}
}  // namespace

RibbonVisualManager* RibbonVisualManager::Instance()
{
    return Current().get();
}

void RibbonVisualManager::SetDefault(std::unique_ptr<RibbonVisualManager> manager)
{
    Current() = std::move(manager);
}

void RibbonVisualManager::BeginGaugeDraw()
{
    // A slot is filled only while negative, so a second begin before the end keeps the original
    // colour.
    if (m_savedEdit < 0)
        m_savedEdit = m_edit;
    if (m_savedHighlighted < 0)
        m_savedHighlighted = m_highlighted;
    m_edit = kGaugeBackground;
    m_highlighted = kGaugeBackground;
}

void RibbonVisualManager::EndGaugeDraw()
{
    if (m_savedEdit >= 0) {
        m_edit = uint32_t(m_savedEdit);
        m_savedEdit = -1;
    }
    if (m_savedHighlighted >= 0) {
        m_highlighted = uint32_t(m_savedHighlighted);
        m_savedHighlighted = -1;
    }
}
