/*
 * Fills the mode, standard and settings panels with their controls and holds the rules that tie
 * the commands to the input kinds 0 to 8. KindFor turns a command into a kind; IsChecked and
 * IsEnabled turn the current kind and the supported kinds back into the state of the controls.
 * Remember feeds KindFor, since the kinds it stores are the ones the MPEG-TS and ATSC 3.0 buttons
 * return to. SupportedKinds computes a mask in the form that IsEnabled reads from supportedKinds.
 */
#include "Quillonview/app/ModePanels.h"

#include "Quillonview/foundation/AdapterModeMask.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

using namespace RibbonIds;

bool MediaStandardPanel1::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // The first element stands for the whole panel: once it is found, adding the elements again
    // would double them. The other Create methods here test in the same way.
    if (Find(kModeTs) != nullptr)
        return true;
    AddButton(kModeTs, u"MPEG-TS", -1, false);
    AddButton(kModeOtt, u"OTT", -1, false);
    AddButton(kModeAtsc3, u"ATSC 3.0", -1, false);
    AddButton(kModeSmpte2110, u"SMPTE 2110", -1, false);
    AddButton(kModeDab, u"DAB / DAB+", -1, false);
    return true;
}

bool MediaStandardPanel2::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (Find(RibbonIds::kStandardAtsc) != nullptr)
        return true;
    AddCheckBox(RibbonIds::kStandardAtsc, u"ATSC");
    AddCheckBox(kStandardDvb, u"DVB");
    AddCheckBox(kStandardIsdb, u"ISDB");
    return true;
}

bool MediaStandardPanel3::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (Find(kAtsc3A300) != nullptr)
        return true;
    AddCheckBox(kAtsc3A300, u"ATSC A/300", 0, u"Activate ATSC A/300:2019 standard\nATSC A/300");
    AddCheckBox(kAtsc3Tta, u"TTA (Korean)", 0, u"Activate TTAK.KO-07.0127/R3 standard\nTTA (Korean)");
    return true;
}

bool SettingsPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (Find(kFreeze) != nullptr)
        return true;
    AddButton(kFreeze, u"Freeze", 3, false);
    AddButton(kRefresh, u"Refresh", 8, false);
    AddButton(kReset, u"Reset", 7, false, 0x401);   // not for OTT
    return true;
}

// ---- the main window's rules ------------------------------------------------------------------

std::optional<std::int32_t> ModeCommandRules::KindFor(std::uint32_t id) const
{
    // The MPEG-TS and ATSC 3.0 buttons cover several kinds and go back to the last one used: after
    // Remember(3) the MPEG-TS button gives 3, the ISDB kind. The other commands listed have one
    // fixed kind.
    switch (id) {
    case kModeTs: return lastTsKind;
    case kModeOtt: return 4;
    case kModeAtsc3: return lastAtsc3Kind;
    case RibbonIds::kStandardAtsc: return 1;
    case kStandardDvb: return 0;
    case kStandardIsdb: return 3;
    case kStandardDvbRcs: return 2;
    case kAtsc3A300: return 5;
    case kAtsc3Tta: return 6;
    case kModeSmpte2110: return 7;
    case kModeDab: return 8;
    default: return std::nullopt;
    }
}

// A family button is ticked for every kind of its family, whichever one KindFor would choose. With
// kind 1 both the MPEG-TS button and the ATSC box are ticked.
bool ModeCommandRules::IsChecked(std::uint32_t id, std::int32_t kind) const
{
    switch (id) {
    case kModeTs: return kind >= 0 && kind <= 3;
    case kModeOtt: return kind == 4;
    case kModeAtsc3: return kind == 5 || kind == 6;
    default: {
        // An id without a kind is never ticked.
        const auto chosen = KindFor(id);
        return chosen && *chosen == kind;
    }
    }
}

bool ModeCommandRules::IsEnabled(std::uint32_t id) const
{
    // Bit n stands for kind n, so one supported kind is enough to enable its family: 0x60 covers
    // kinds 5 and 6, and a mask of 0x20 enables ATSC 3.0 but none of the other four modes.
    switch (id) {
    case kModeTs: return (supportedKinds & 0xF) != 0;
    case kModeOtt: return (supportedKinds & 0x10) != 0;
    case kModeAtsc3: return (supportedKinds & 0x60) != 0;
    case kModeSmpte2110: return (supportedKinds & 0x80) != 0;
    case kModeDab: return (supportedKinds & 0x100) != 0;
    default: return true;   // the standard check boxes
    }
}

// Kinds 4, 7 and 8 change nothing, so after a time in OTT the MPEG-TS button still returns to the
// standard used before.
void ModeCommandRules::Remember(std::int32_t kind)
{
    if (kind >= 0 && kind <= 3)
        lastTsKind = kind;
    else if (kind == 5 || kind == 6)
        lastAtsc3Kind = kind;
}

std::u16string_view FreezeMessage(bool frozen)
{
    return frozen ? u"Automatic screen updating is paused" : u"Automatic screen updating is restarted";
}

std::uint32_t ModeCommandRules::SupportedKinds(const std::vector<std::shared_ptr<const Adapter::Description>>& adapters)
{
    std::uint32_t kinds = 0;
    for (const auto& adapter : adapters) {
        if (!adapter)
            continue;
        // Declared inside the loop so that each adapter starts with a fresh set and does not
        // inherit the capabilities of the one before it.
        AdapterCapabilitySet capabilities;
        if (const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(adapter.get())) {
            for (std::size_t c = 0; c < capabilities.size(); ++c)
                capabilities.set(c, hw->HasCap(static_cast<std::int32_t>(c)));
        }
        const std::int32_t kind = adapter->GetKind() == Adapter::kHardware ? AdapterKind::Hardware
                                  : adapter->GetKind() == Adapter::kFile  ? AdapterKind::File
                                                                          : -1;
        kinds |= GetAdapterModeMask(kind, capabilities);
    }
    return kinds;
}
