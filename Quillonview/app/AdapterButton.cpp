/*
 * Sorts adapter descriptions into a suitable and an unsuitable list for the input kind and writes
 * them, with the caption, into a ribbon element. SetAdapters sorts into the pending lists first
 * and then makes them the shown ones, unless the drop-down is open and the adapters differ.
 * Adapters are matched by Key and not by pointer, so a fresh description of the same adapter still
 * matches the selection. Data words and m_position carry a 1-based position in the low 16 bits and
 * state flags above it.
 */
#include "Quillonview/app/AdapterButton.h"

#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/app/UrlValidation.h"
#include "Quillonview/foundation/AdapterModeMask.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <algorithm>

namespace {

// The label reads the description only.
AdapterLabel LabelOf(const ZqSelectAdapterRibbonButton::AdapterPtr& adapter)
{
    return AdapterLabel(std::const_pointer_cast<Adapter::Description>(adapter), adapter->GetSourceUrl());
}

bool SameAdapter(const ZqSelectAdapterRibbonButton::AdapterPtr& a, const ZqSelectAdapterRibbonButton::AdapterPtr& b)
{
    // A null pointer matches nothing, not even another null.
    return a && b && ZqSelectAdapterRibbonButton::Key(*a) == ZqSelectAdapterRibbonButton::Key(*b);
}

int32_t IndexOf(const ZqSelectAdapterRibbonButton::AdapterList& list, const Adapter::Description& adapter, size_t from = 0)
{
    // Null entries are skipped. The parameter from lets SortAdapters continue its search behind
    // the last match.
    const std::u16string key = ZqSelectAdapterRibbonButton::Key(adapter);
    for (size_t i = from; i < list.size(); ++i)
        if (list[i] && ZqSelectAdapterRibbonButton::Key(*list[i]) == key)
            return int32_t(i);
    return -1;
}

}  // namespace

uint32_t ZqSelectAdapterRibbonButton::ModeMask(const Adapter::Description& adapter)
{
    // Only a hardware description fills the set; for others it stays empty.
    AdapterCapabilitySet capabilities;
    if (const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(&adapter))
        for (size_t c = 0; c < capabilities.size(); ++c)
            capabilities.set(c, hw->HasCap(int32_t(c)));
    const int32_t kind = adapter.GetKind() == Adapter::kHardware ? AdapterKind::Hardware
                         : adapter.GetKind() == Adapter::kFile  ? AdapterKind::File
                                                                : -1;
    return GetAdapterModeMask(kind, capabilities);
}

std::u16string ZqSelectAdapterRibbonButton::Key(const Adapter::Description& adapter)
{
    if (adapter.GetKind() == Adapter::kFile)
        return u"file:";
    return adapter.GetSourceUrl();
}

std::u16string ZqSelectAdapterRibbonButton::UnsuitableText(int32_t kind)
{
    switch (kind) {
    case 4:
        return u"This adapter is not suitable for OTT";
    case 5:
    case 6:
        return u"This adapter is not suitable for ATSC 3.0";
    case 7:
        return u"This adapter is not suitable for SMPTE 2110";
    case 8:
        return u"This adapter is not suitable for DAB/DAB+";
    default:
        return u"This adapter is not suitable for TS";
    }
}

void ZqSelectAdapterRibbonButton::SetSelection(AdapterPtr adapter, std::u16string source)
{
    // The vanished mark belongs to one adapter, so it survives only when the same one is selected
    // again. The comparison has to come before m_selected is overwritten.
    if (!SameAdapter(adapter, m_selected))
        m_selectedVanished = false;
    m_selected = std::move(adapter);
    m_source = std::move(source);
    RefreshCaption();
}

// ---- the lists ----------------------------------------------------------------------------------

void ZqSelectAdapterRibbonButton::SortAdapters(const AdapterList* list)
{
    // Without a list, the pending lists of an earlier call stay as they are, ready for SetAdapters
    // to apply.
    if (list == nullptr)
        return;
    m_pendingSuitable.clear();
    m_pendingUnsuitable.clear();
    for (const AdapterPtr& adapter : *list) {
        if (!adapter)
            continue;
        // The range test keeps the shift within the 32 bits of the mask; a kind outside 0 to 31
        // makes every adapter unsuitable. For kind 5 a mask of 0x20 gives 1, so the adapter is
        // suitable.
        const bool suitable = m_kind >= 0 && m_kind < 32 && (ModeMask(*adapter) >> m_kind & 1) != 0;
        (suitable ? m_pendingSuitable : m_pendingUnsuitable).push_back(adapter);
    }
    // With -1, SetAdapters leaves m_position alone when it applies the lists.
    m_pendingPosition = -1;
    m_pending = true;
    if (m_selected) {
        if (IndexOf(m_pendingSuitable, *m_selected) >= 0) {
            m_selectedVanished = false;
            if (m_position > 0)
                m_position &= ~kVanished;
            return;
        }
        if (IndexOf(m_pendingUnsuitable, *m_selected) >= 0) {
            // Still there, but not for this kind (the file of the transport-stream modes under
            // DAB): it is listed once, greyed with the others; a vanished entry would name it twice.
            m_selectedVanished = false;
            m_pendingPosition = 0;
            return;
        }
        // Vanished: it stays selectable as the current one, among the neighbours it had.
        const int32_t old = IndexOf(m_suitable, *m_selected);
        size_t insertAt = m_pendingSuitable.size();
        if (old >= 0) {
            // The pending adapters that came before it in the old order.
            size_t before = 0, counted = 0, from = 0;
            // Finds the slot behind the last old neighbour that preceded the selection. With the
            // old list A, B, X, C, the selection X and the new list A, N, B, C, old is 2: A sets
            // before to 1, the new N is passed over, B sets it to 3, and C at 3 ends the loop. X
            // is inserted at index 3, giving A, N, B, X, C.
            for (const AdapterPtr& adapter : m_pendingSuitable) {
                ++counted;
                const int32_t at = IndexOf(m_suitable, *adapter, from);
                if (at < 0)
                    continue;
                if (at >= old)
                    break;
                before = counted;
                from = size_t(at) + 1;
            }
            insertAt = before;
        }
        m_selectedVanished = true;
        // Once applied, the vanished adapter is part of the suitable list, so a further list
        // without it finds its place among the neighbours again.
        m_pendingSuitable.insert(m_pendingSuitable.begin() + std::ptrdiff_t(std::min(insertAt, m_pendingSuitable.size())),
                                 m_selected);
        // The start value -1 has all bits set, so it becomes 0 before the flag is added.
        m_position = (m_position < 0 ? 0 : m_position) | kVanished;
    } else if (!m_source.empty()) {
        m_pendingPosition = kVanished;
    }
}

bool ZqSelectAdapterRibbonButton::ListsUnchanged() const
{
    // Order counts as well: the same adapters in another sequence are a change, because command
    // ids follow the position. The size test also keeps std::equal from running past the end of b.
    auto equal = [](const AdapterList& a, const AdapterList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameAdapter);
    };
    return equal(m_pendingSuitable, m_suitable) && equal(m_pendingUnsuitable, m_unsuitable);
}

void ZqSelectAdapterRibbonButton::SetAdapters(const AdapterList* list)
{
    SortAdapters(list);
    // No list was given and none is waiting, so only the caption can need an update.
    if (!m_pending) {
        RefreshCaption();
        return;
    }
    // With the same adapters in the same order, the existing entries can be rewritten even while
    // the drop-down is open. This has to be settled before the shown lists are overwritten below,
    // since afterwards they would always compare equal.
    const bool inPlace = ListsUnchanged() && m_element != nullptr && !m_element->subItems.empty();
    // m_pending stays true here, so a later call without a list applies what was sorted now.
    if (m_dropDownOpen && !inPlace) {
        RefreshCaption();
        return;
    }
    // The lists are taken over before RefreshCaption, which looks up the selection's position in
    // m_suitable.
    m_suitable = m_pendingSuitable;
    m_unsuitable = m_pendingUnsuitable;
    if (m_pendingPosition != -1)
        m_position = m_pendingPosition;
    RefreshCaption();
    BuildEntries(inPlace);
    m_pending = false;
}

int32_t ZqSelectAdapterRibbonButton::FlagsOf(const Adapter::Description& adapter, bool vanished, int32_t icon) const
{
    int32_t flags = vanished ? kVanished : 0;
    // A network adapter whose link is down.
    if (const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(&adapter); hw != nullptr && hw->m_disconnected)
        flags |= icon == kAdapterIconWithOwnOverlay ? kDisconnectedAdapterIcon : kDisconnectedOther;
    return flags;
}

int32_t ZqSelectAdapterRibbonButton::OverlayOf(int32_t data)
{
    // The order sets the priority: an entry that is both vanished and disconnected shows the
    // vanished picture.
    if (data & kVanished)
        return kOverlayVanished;
    if (data & kDisconnectedAdapterIcon)
        return kOverlayDisconnectedAdapterIcon;
    if (data & kDisconnectedOther)
        return kOverlayDisconnectedOther;
    return -1;
}

void ZqSelectAdapterRibbonButton::BuildEntries(bool inPlace)
{
    if (m_element == nullptr)
        return;
    std::vector<RibbonElement> entries;
    for (size_t i = 0; i < m_suitable.size(); ++i) {
        const int32_t position = int32_t(i + 1);
        const AdapterLabel label = LabelOf(m_suitable[i]);
        RibbonElement entry;
        const uint32_t id = kFirstEntryId + uint32_t(position);
        // Position 39 gets 33040, the last choosable id. From position 40 on, entries share 33041
        // and are disabled below.
        entry.id = id > kLastChoosableId ? kUnsuitableId : id;
        entry.label = label.GetMenuText(position);
        entry.image = label.GetIconIndex();
        const bool vanished = m_selectedVanished && SameAdapter(m_suitable[i], m_selected);
        // The cap keeps a large position out of the flag bits. A vanished adapter at position 3
        // with its link up gets 0x10003.
        entry.data = std::min(position, 0xFFFF) | FlagsOf(*m_suitable[i], vanished, entry.image);
        entry.overlay = OverlayOf(entry.data);
        entry.enabled = entry.id != kUnsuitableId;
        entry.checked = SameAdapter(m_suitable[i], m_selected);
        entries.push_back(std::move(entry));
    }
    int32_t count = 0;
    for (const AdapterPtr& adapter : m_unsuitable) {
        const AdapterLabel label = LabelOf(adapter);
        RibbonElement entry;
        entry.id = kUnsuitableId;
        entry.label = label.GetMenuText(-2);
        entry.tooltip = UnsuitableText(m_kind);
        entry.image = label.GetIconIndex();
        // These positions count the greyed entries alone, whereas AdapterAt reads a position as
        // one of the suitable list, so they must not be passed to it.
        entry.data = std::min(++count, 0xFFFF) | FlagsOf(*adapter, false, entry.image);
        entry.overlay = OverlayOf(entry.data);
        entry.enabled = false;
        entries.push_back(std::move(entry));
    }
    // Assigning field by field keeps the elements themselves, so pointers obtained from Entry stay
    // valid; replacing the vector further down invalidates them. The id is not copied because the
    // same lists give the same ids.
    if (inPlace && entries.size() == m_element->subItems.size()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            RibbonElement& e = m_element->subItems[i];
            e.label = entries[i].label;
            e.tooltip = entries[i].tooltip;
            e.image = entries[i].image;
            e.data = entries[i].data;
            e.overlay = entries[i].overlay;
            e.enabled = entries[i].enabled;
            e.checked = entries[i].checked;
        }
        return;
    }
    m_element->subItems = std::move(entries);
}

// ---- the caption --------------------------------------------------------------------------------

void ZqSelectAdapterRibbonButton::RefreshCaption()
{
    std::u16string caption = u"Select adapter";
    int32_t icon = AdapterLabel::kIconNone;
    int32_t data = 0;
    if (m_selected) {
        // An adapter outside the suitable list gives -1 and so position 0, and the caption is then
        // its name without a position.
        const int32_t index = IndexOf(m_suitable, *m_selected);
        const int32_t position = index + 1;
        AdapterLabel label = LabelOf(m_selected);
        std::u16string path;
        if (m_selected->GetKind() == Adapter::kFile && SourceUrl::GetFilePath(m_source, path)) {
            // The file that runs, which the shared description may not hold yet.
            auto file = std::make_shared<Adapter::DescriptionFile>(static_cast<const Adapter::DescriptionFile&>(*m_selected));
            // The path goes into a copy because the description itself is const and shared with
            // the lists.
            file->m_path = path;
            label = AdapterLabel(file, file->GetSourceUrl());
        }
        caption = position > 0 ? label.GetMenuText(position) : label.GetName();
        icon = label.GetIconIndex();
        data = std::min(position, 0xFFFF) | FlagsOf(*m_selected, m_selectedVanished, icon);
        // Recomputed from the shown list, so with a selected adapter this replaces whatever
        // SetAdapters put there just before.
        m_position = position | (m_selectedVanished ? kVanished : 0);
    } else if (!m_source.empty()) {
        m_position = kVanished;
        const AdapterLabel label(m_source);
        // A receiver is named by its model and port; any other source by itself (no password).
        caption = SourceUrl::IsHardware(m_source) ? label.GetName() : StripUrlPassword(m_source);
        icon = label.GetIconIndex();
    }
    m_icon = icon;
    // Icon and position are already updated at this point, so both can be queried while no element
    // is attached.
    if (m_element == nullptr)
        return;
    m_element->text = CompactPathToWidth(caption, kCaptionCharacters);
    m_element->data = data;
    // The button shows the state of its adapter over its picture.
    m_element->overlay = OverlayOf(data);
    // m_overlayTold starts at -2, which OverlayOf never returns, so the first refresh with an
    // element and a callback is reported even if the caption is unchanged.
    if (captionShown && (m_element->text != m_captionTold || m_element->overlay != m_overlayTold)) {
        m_captionTold = m_element->text;
        m_overlayTold = m_element->overlay;
        captionShown(m_captionTold, m_overlayTold);
    }
}

// ---- choosing -----------------------------------------------------------------------------------

ZqSelectAdapterRibbonButton::AdapterPtr ZqSelectAdapterRibbonButton::AdapterAt(int32_t data) const
{
    // Drops the state flags: 0x10003 gives position 3, which is index 2. Position 0 has no
    // adapter.
    const int32_t position = data & 0xFFFF;
    if (position < 1 || size_t(position) > m_suitable.size())
        return nullptr;
    return m_suitable[size_t(position - 1)];
}

const RibbonElement* ZqSelectAdapterRibbonButton::Entry(uint32_t id) const
{
    if (m_element == nullptr)
        return nullptr;
    // The first match wins, so for the id shared by the greyed entries only the first of them is
    // found. The pointer holds until the entries are replaced.
    for (const RibbonElement& e : m_element->subItems)
        if (e.id == id)
            return &e;
    return nullptr;
}
