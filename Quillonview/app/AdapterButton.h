#pragma once
// The "Select adapter" button of the Home category and its drop-down: one entry per adapter that
// serves the current input kind (commands 33002 upwards, in the order of the adapter list), then
// the adapters that do not, greyed, with a tooltip that says why (command 33041, which nothing
// handles). The caption names the selected adapter, or the source when no adapter stands for it.
//
// An adapter that vanished from a new adapter list while it is selected stays in the drop-down
// among its old neighbours, marked 0x10000 in its entry's data word, until another is chosen.
// A list that arrives while the drop-down is open changes only the caption; the entries follow
// the next time it opens (SetAdapters without a list).
//
// Plain: the button writes its caption, images and entries into its ribbon element.

#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/inputs/AdapterDescription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZqSelectAdapterRibbonButton {
public:
    using AdapterPtr = std::shared_ptr<const Adapter::Description>;
    using AdapterList = std::vector<AdapterPtr>;

    static constexpr uint32_t kButtonId = 33000;
    static constexpr uint32_t kFirstEntryId = 33001;     // entry i (from 1) has id 33001 + i
    static constexpr uint32_t kLastChoosableId = 33040;
    static constexpr uint32_t kUnsuitableId = 33041;
    // Bits of an entry's data word and of the button's position.
    static constexpr int32_t kVanished = 0x10000;
    static constexpr int32_t kDisconnectedAdapterIcon = 0x40000;
    static constexpr int32_t kDisconnectedOther = 0x20000;
    // The adapter icon that has an overlay of its own for a lost link.
    static constexpr int32_t kAdapterIconWithOwnOverlay = 27;
    // The overlay pictures of those state bits (vanished first, then the two kinds of
    // disconnection); -1 without any.
    static constexpr int32_t kOverlayVanished = 95;
    static constexpr int32_t kOverlayDisconnectedAdapterIcon = 94;
    static constexpr int32_t kOverlayDisconnectedOther = 93;
    static int32_t OverlayOf(int32_t data);
    static constexpr size_t kCaptionCharacters = 48;   // the caption's room (about 300 pixels)

    explicit ZqSelectAdapterRibbonButton(RibbonElement* element = nullptr) : m_element(element) {}

    // Told the caption and the overlay picture (-1 none) when either changes (the program's
    // -debug output).
    std::function<void(const std::u16string& caption, int32_t overlay)> captionShown;
    void Attach(RibbonElement& element) { m_element = &element; }
    // The element is gone (its panel was taken down).
    void Detach() { m_element = nullptr; }

    // Which input kinds an adapter serves (bit n for kind n), and the text by which two adapter
    // descriptions are told apart (a file adapter is the same whatever file it holds).
    static uint32_t ModeMask(const Adapter::Description& adapter);
    static std::u16string Key(const Adapter::Description& adapter);
    // The tooltip of an unsuitable entry under an input kind.
    static std::u16string UnsuitableText(int32_t kind);

    // The input kind the lists are sorted for; takes effect with the next SetAdapters.
    void SetInputKind(int32_t kind) { m_kind = kind; }
    // The selected adapter (may be none) and the source text, then the caption follows.
    void SetSelection(AdapterPtr adapter, std::u16string source);
    // A new adapter list (none: only what is pending is applied, as before the drop-down opens).
    void SetAdapters(const AdapterList* list);
    void RefreshCaption();
    // While the drop-down is open its entries are not rebuilt.
    void SetDropDownOpen(bool open) { m_dropDownOpen = open; }

    // The adapter of a chosen entry: the low 16 bits of its data word, counted from 1 in the shown
    // suitable list; none for a position outside the list.
    AdapterPtr AdapterAt(int32_t data) const;
    // The entry of a command id in the element's drop-down, none when there is no such entry.
    const RibbonElement* Entry(uint32_t id) const;

    const AdapterList& Suitable() const { return m_suitable; }
    const AdapterList& Unsuitable() const { return m_unsuitable; }
    // 1-based position of the selection in the suitable list, 0 when absent, -1 before the first
    // list; 0x10000 set when the selected adapter vanished (or only a source is selected).
    int32_t Position() const { return m_position; }
    bool Pending() const { return m_pending; }
    const AdapterPtr& Selected() const { return m_selected; }
    // The icon of the selection (the adapter label's icon number).
    int32_t Icon() const { return m_icon; }

private:
    void SortAdapters(const AdapterList* list);
    bool ListsUnchanged() const;
    void BuildEntries(bool inPlace);
    // The state bits of an adapter shown with the icon `icon`.
    int32_t FlagsOf(const Adapter::Description& adapter, bool vanished, int32_t icon) const;

    RibbonElement* m_element = nullptr;
    int32_t m_kind = 0;
    AdapterList m_suitable, m_unsuitable;
    AdapterList m_pendingSuitable, m_pendingUnsuitable;
    AdapterPtr m_selected;
    bool m_selectedVanished = false;   // the selected adapter's own 0x10000 flag
    std::u16string m_source;
    int32_t m_position = -1;
    int32_t m_pendingPosition = -1;
    bool m_pending = false;
    bool m_dropDownOpen = false;
    int32_t m_icon = 26;
    std::u16string m_captionTold;
    int32_t m_overlayTold = -2;
};
