/*
 * Decides which ribbon tabs, panels and elements are visible, and passes commands down to them.
 * ComputeRibbonGroupMask turns the input state into a 64-bit mask, ApplyGroupMask stores it, and
 * RibbonMaskShows tests the masks of categories, panels and elements against it. Commands and
 * state updates run from the bar through its categories to their panels, whether shown or hidden.
 * Panels own their elements and the bar owns its categories, but a category keeps only plain
 * pointers to its panels, which must therefore live as long as they are registered.
 */
#include "Quillonview/app/RibbonModel.h"

#include <algorithm>

// An item without a mask is shown in every state. Otherwise all its bits must be set in current,
// and bit 0 reverses the answer: 0x5000 shows against 0x5100, while 0x41 shows only as long as
// 0x40 is missing.
bool RibbonMaskShows(uint64_t itemMask, uint64_t current)
{
    if (itemMask == 0)
        return true;
    // Bit 0 is only the reversing flag, so it is kept out of the test.
    const bool all = (itemMask & ~(current | 1)) == 0;
    return (itemMask & 1) ? !all : all;
}

namespace {

// Adds the tuning bits shared by the RF case (modes 0 to 3) and the DAB case (mode 8); base holds
// the bits specific to the case.
void RfSteps(const RibbonGroupInputs& in, uint64_t base, uint64_t& m)
{
    m |= base;
    if (in.rfBandwidth)
        m |= 0x40000000;
    // Detection takes precedence over the plain symbol rate, and exactly one of 0x200000000 and
    // 0x100000000 is set here, depending on whether it is switched on.
    if (in.deviceDetectsSymbolRate) {
        m |= 0x80000000;
        m |= in.symbolRateDetectionOn ? 0x200000000 : 0x100000000;
    } else if (in.rfSymbolRate) {
        m |= 0x100000000;
    }
    // Set as soon as one of the six values is offered, in addition to that value's own bit.
    if (in.rfStandard || in.rfConstellation || in.rfPlp || in.rfIsi || in.rfSegments || in.rfSubChannel)
        m |= 0x400000000;
    if (in.rfStandard)
        m |= 0x800000000;
    if (in.rfConstellation)
        m |= 0x1000000000;
    if (in.rfPlp)
        m |= 0x2000000000;
    if (in.rfIsi)
        m |= 0x4000000000;
    if (in.rfSegments)
        m |= 0x8000000000;
    if (in.rfSubChannel)
        m |= 0x10000000000;
    if (in.rfLnb || in.rfAntennaPower)
        m |= 0x20000000000;
    if (in.rfLnb)
        m |= 0x40000000000;
    if (in.rfAntennaPower)
        m |= 0x80000000000;
    if (in.rfInversion)
        m |= 0x100000000000;
    // Both gauge masks include 0x8000, the RF panel's mask, so either gauge alone brings the panel
    // up.
    if (in.rfLevel)
        m |= 0x400000008000;
    if (in.rfMer)
        m |= 0x200000008000;
    if (in.rfCidSearch)
        m |= 0x20;
}

uint64_t LayerBits(int32_t layer)
{
    return layer == 0 ? 0x16 : layer == 2 ? 0x40001016 : 0;
}

}  // namespace

// Bits are only ever added, so no block can undo another. Example: mode 0 with kind 0 and no flags
// gives 0x100, 0x10000, the transport-stream bits 0x9c00280 and the RF base 0x5000, together
// 0x9c15380.
uint64_t ComputeRibbonGroupMask(const RibbonGroupInputs& in)
{
    uint64_t m = 0x100;
    const int32_t k = in.recordKind;
    if (k != 2 && k != 6 && k != 7)
        m |= 0x10000;
    const bool ts = in.mode >= 0 && in.mode <= 3;
    if (ts) {
        m |= 0x80 | 0x200 | 0x400000 | 0x800000 | 0x1000000 | 0x8000000;
        if (in.ac4Decoding)
            m |= 0x2000000;
        if (in.mpeghDecoding)
            m |= 0x4000000;
        if (k == 2)
            m |= 0x200040;
        // 0x200056 combines the 0x200040 of kind 2 with the 0x16 that LayerBits gives for layer 0.
        if (k == 7) {
            m |= 0x200056;
            if (in.depiAddress)
                m |= 0x10000000;
        }
        if (k == 0)
            RfSteps(in, 0x5000, m);
        if (k == 1) {
            m |= 0x2;
            if (in.adapterSeamless)
                m |= 0x20000;
            if (in.adapterIp)
                m |= 0x14;
            if (in.secondAddress)
                m |= 0x8;
            if (in.supportsVlan)
                m |= 0x40000;
            if (in.vlanDriver && in.adapterSeamless && in.ipMode == 2)
                m |= 0x80000;
            if (in.depiAddress)
                m |= 0x10000000;
        }
    }
    if (in.mode == 5 || in.mode == 6) {
        m |= 0x80 | 0x800 | 0x8000000;
        if (k == 6)
            m |= 0x300040 | LayerBits(in.atsc3Layer);
        if (k == 4) {
            m |= 0x5000;
            if (in.rfBandwidth)
                m |= 0x40000000;
            if (in.adapterNoInversionControl)
                m |= 0x100000000000;
            // Unlike in RfSteps, a reported level alone is not enough here: the adapter must
            // demodulate as well.
            if (in.adapterDemod && in.rfLevel)
                m |= 0x400000008000;
            if (in.adapterDemod && in.rfMer)
                m |= 0x200000008000;
        }
        if (k == 5)
            m |= 0x100000 | LayerBits(in.atsc3Layer);
    }
    if (in.mode == 4)
        m |= 0x200400;
    if (in.mode == 7) {
        m |= 0x8000002;
        if (k == 8) {
            if (in.adapterIp)
                m |= 0x14;
            if (in.secondAddress)
                m |= 0x8;
        }
    }
    if (in.t2mi && ts)
        m |= 0x7800000000000;
    if (in.mode == 8 && k == 9)
        RfSteps(in, 0x20007000, m);
    return m;
}

// ---- panels ----

RibbonElement& PanelBase::AddElement(RibbonElement element)
{
    // Elements are held by pointer so that their addresses survive growth of the vector; panels
    // keep them as raw members, such as m_record of the recording panel.
    m_elements.push_back(std::make_unique<RibbonElement>(std::move(element)));
    return *m_elements.back();
}

RibbonElement& PanelBase::AddButton(uint32_t id, std::u16string label, int32_t image, bool large, uint64_t mask,
                                    std::u16string tooltip)
{
    RibbonElement e;
    e.kind = RibbonElement::kButton;
    e.id = id;
    e.label = std::move(label);
    e.image = image;
    e.large = large;
    e.groupMask = mask;
    e.tooltip = std::move(tooltip);
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddCombo(uint32_t id, int32_t width, std::u16string label, bool editable, uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kCombo;
    e.id = id;
    e.width = width;
    e.label = std::move(label);
    e.comboEditable = editable;
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddEdit(uint32_t id, int32_t width, std::u16string label, uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kEdit;
    e.id = id;
    e.width = width;
    e.label = std::move(label);
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddCheckBox(uint32_t id, std::u16string label, uint64_t mask, std::u16string tip)
{
    RibbonElement e;
    e.kind = RibbonElement::kCheckBox;
    e.id = id;
    e.groupMask = mask;
    // A tip with a line break: the part after it is the tooltip; without one the label is.
    const size_t br = tip.find(u'\n');
    e.tooltip = tip.empty() ? std::u16string() : br == std::u16string::npos ? label : tip.substr(br + 1);
    // Moved last, because the tooltip above may still copy label. A tip of "Short\nLonger text"
    // gives the tooltip "Longer text".
    e.label = std::move(label);
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddLabel(std::u16string text, uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kLabel;
    e.label = std::move(text);
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddSeparator(uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kSeparator;
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddColumnBreak(uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kColumnBreak;
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddGauge(uint32_t id, int32_t width, std::u16string label, std::u16string text, uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kGauge;
    e.id = id;
    e.width = width;
    e.label = std::move(label);
    e.text = std::move(text);
    e.groupMask = mask;
    return AddElement(std::move(e));
}

RibbonElement& PanelBase::AddSlider(uint32_t id, int32_t width, int32_t minimum, int32_t maximum, uint64_t mask)
{
    RibbonElement e;
    e.kind = RibbonElement::kSlider;
    e.id = id;
    e.width = width;
    e.minimum = minimum;
    e.maximum = maximum;
    e.groupMask = mask;
    return AddElement(std::move(e));
}

std::vector<RibbonElement*> PanelBase::ShownElements(uint64_t mask) const
{
    std::vector<RibbonElement*> shown;
    for (const auto& e : m_elements)
        if (RibbonMaskShows(e->groupMask, mask))
            shown.push_back(e.get());
    return shown;
}

RibbonElement* PanelBase::Find(uint32_t id) const
{
    // Id 0 is never matched, so elements that carry no id cannot be found by it.
    for (const auto& e : m_elements)
        if (e->id == id && e->id != 0)
            return e.get();
    return nullptr;
}

// ---- categories ----

bool CategoryBase::AddPanel(PanelBase& panel)
{
    // A panel whose Create fails is not registered and receives no commands.
    if (!panel.Create(*this))
        return false;
    m_panels.push_back(&panel);
    return true;
}

void CategoryBase::RemovePanel(PanelBase& panel)
{
    m_panels.erase(std::remove(m_panels.begin(), m_panels.end(), &panel), m_panels.end());
    panel.Destroy();
}

void CategoryBase::RemoveAllPanels()
{
    for (PanelBase* p : m_panels)
        p->Destroy();
    m_panels.clear();
}

void CategoryBase::SendCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    // All panels get the same record, so what one writes into it is visible to the panels after
    // it. A panel must ignore ids and record classes that are not its own.
    for (PanelBase* p : m_panels)
        p->OnCmdParam(id, direction, record);
}

void CategoryBase::UpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    for (PanelBase* p : m_panels)
        p->OnUpdateCmdUI(ui, record);
}

void CategoryBase::OnInputModeChanged(int32_t previous, int32_t current)
{
    for (PanelBase* p : m_panels)
        p->OnInputModeChanged(previous, current);
}

std::vector<PanelBase*> CategoryBase::ShownPanels(uint64_t mask) const
{
    std::vector<PanelBase*> shown;
    for (PanelBase* p : m_panels)
        if (RibbonMaskShows(p->GroupMask(), mask))
            shown.push_back(p);
    return shown;
}

// ---- the bar ----

bool RibbonBar::AddCategory(std::unique_ptr<CategoryBase> category)
{
    // The back pointer is set first, so panels built in CreatePanels find the category already
    // linked to its bar. If that call fails, the category is destroyed with the parameter and the
    // bar's list stays unchanged.
    category->m_owner = this;
    if (!category->CreatePanels())
        return false;
    m_categories.push_back(std::move(category));
    if (onLayoutChanged)
        onLayoutChanged();
    return true;
}

std::vector<CategoryBase*> RibbonBar::ShownCategories() const
{
    std::vector<CategoryBase*> shown;
    // The main category is left out here and reached through MainCategory instead.
    for (const auto& c : m_categories)
        if (!c->IsMainCategory() && RibbonMaskShows(c->GroupMask(), m_mask))
            shown.push_back(c.get());
    return shown;
}

CategoryBase* RibbonBar::MainCategory() const
{
    for (const auto& c : m_categories)
        if (c->IsMainCategory())
            return c.get();
    return nullptr;
}

void RibbonBar::SendCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    for (const auto& c : m_categories)
        c->SendCmdParam(id, direction, record);
    // Called once after the whole round, when every panel has had the command.
    StateChanged();
}

void RibbonBar::UpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    for (const auto& c : m_categories)
        c->UpdateCmdUI(ui, record);
    // Elements are updated only after the panels have filled in ui; an unhandled command leaves
    // them as they were.
    if (!ui.handled || ui.id == 0)
        return;
    // A command shown on two tabs (the display settings of both decoding tabs) has an element on
    // each: all of them show its state, the hidden ones too.
    for (RibbonElement* e : FindElementsById(ui.id)) {
        e->enabled = ui.enabled;
        e->checked = ui.checked;
    }
}

void RibbonBar::OnInputModeChanged(int32_t previous, int32_t current)
{
    for (const auto& c : m_categories)
        c->OnInputModeChanged(previous, current);
}

bool RibbonBar::ApplyGroupMask(uint64_t mask, bool force)
{
    // An unchanged mask skips the layout callback; force runs it all the same.
    if (mask == m_mask && !force)
        return false;
    m_mask = mask;
    if (onLayoutChanged)
        onLayoutChanged();
    return true;
}

RibbonElement* RibbonBar::FindElementById(uint32_t id, bool visibleOnly) const
{
    for (const auto& c : m_categories) {
        // With visibleOnly the category, the panel and the element must each pass the mask. A
        // hidden match does not end the search, so a command with elements on two tabs yields the
        // shown one.
        if (visibleOnly && !RibbonMaskShows(c->GroupMask(), m_mask))
            continue;
        for (PanelBase* p : c->Panels()) {
            if (visibleOnly && !RibbonMaskShows(p->GroupMask(), m_mask))
                continue;
            RibbonElement* e = p->Find(id);
            if (e && (!visibleOnly || RibbonMaskShows(e->groupMask, m_mask)))
                return e;
        }
    }
    return nullptr;
}

std::vector<RibbonElement*> RibbonBar::FindElementsById(uint32_t id) const
{
    std::vector<RibbonElement*> found;
    // Masks are ignored here, so hidden elements are returned too, in category and panel order.
    for (const auto& c : m_categories)
        for (PanelBase* p : c->Panels())
            for (const auto& e : p->Elements())
                if (e->id == id && id != 0)
                    found.push_back(e.get());
    return found;
}
