/*
 * Builds the panel's three elements once and then updates them from the records that come in.
 * Records have no effect before Create, because OnCmdParam returns while m_button is null.
 */
#include "Quillonview/app/AcquisitionPanel.h"

#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>

std::u16string AcquisitionPanel::CountText(int32_t carriers)
{
    return FormatWide(u"  %d Detected", carriers);
}

bool AcquisitionPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // A repeated call only renews the owner.
    if (m_button != nullptr)
        return true;
    m_button = &AddButton(RibbonIds::kCidSearchRunning, u"Start", kImageStart, true);
    AddSeparator();
    m_progress = &AddSlider(kProgressId, 120, 0, 100);
    m_progress->value = 0;
    m_progress->mouseSwitch = false;   // a progress bar: it only shows the value
    m_count = &AddLabel(CountText(0));
    return true;
}

void AcquisitionPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    const auto* cid = RecordAs<RibbonCmdParamCid>(record);
    // m_button stands for all three pointers, which Create sets and Reset nulls together.
    if (cid == nullptr || m_button == nullptr)
        return;
    if (id == RibbonIds::kCidSearchRunning) {
        m_button->image = cid->running ? kImageStop : kImageStart;
        m_button->label = cid->running ? u"Stop" : u"Restart";
    } else if (id == RibbonIds::kCidProgress) {
        // Kept within the slider's range: a report of 130 shows as 100.
        m_progress->value = std::clamp(cid->progress, 0, 100);
    } else if (id == RibbonIds::kCidFound) {
        m_count->label = CountText(cid->found);
    }
}
