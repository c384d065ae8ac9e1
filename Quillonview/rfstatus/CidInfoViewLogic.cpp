/*
 * Builds the signal tree from the summary map and maps a selected line's text back to a signal id.
 * OnUpdate rebuilds and shows the tree only while the view is active; otherwise it sets a dirty
 * flag that SetActive acts on later. Tree and selection are linked by text alone, so BuildTree and
 * SelectionFor must filter titles in the same way.
 */
#include "Quillonview/rfstatus/CidInfoViewLogic.h"

#include "Quillonview/foundation/TreeItemBuilders.h"

namespace {

constexpr std::u16string_view kCidRootText = u"Carrier ID Signals";

// Over-the-air text shown as it is: no control characters (the line feed aside).
std::u16string CidPlain(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text)
        if ((c >= 0x20 && c != 0x7F) || c == u'\n')
            out += c;
    return out;
}

}  // namespace

void CidInfoViewLogic::BuildTree(GenTree& tree, const std::map<int32_t, CidSignalSummary>& summaries)
{
    // The root: image 0, the heading's category 8, shown expanded. Each signal's line: image 4,
    // and the signal id as its category.
    GenTreeItem rootItem = MakeHeadingItem(kRootKey, kCidRootText, u"  ", u"  ");
    rootItem.m_image = 0;
    rootItem.m_flags |= 0x40000000u;
    GenTreeNode* root = tree.SetRoot(rootItem);
    if (summaries.empty())
        root->AddChild(MakeValueOnlyItem(u"No signals detected"));
    for (const auto& [id, s] : summaries) {
        GenTreeItem item = MakeGreenLabelValueExtraItem(CidPlain(s.title), {}, {});
        item.m_image = 4;
        item.m_keyMask = id;
        GenTreeNode* node = root->AddChild(item);
        const std::pair<const char16_t*, const std::u16string*> lines[] = {
            {u"Status: ", &s.status},          {u"GUID: ", &s.guid}, {u"Frequency: ", &s.frequency},
            {u"Link margin: ", &s.linkMargin}, {u"SNR: ", &s.snr},   {u"LNB Status: ", &s.stability},
        };
        for (const auto& [label, value] : lines)
            node->AddChild(MakeLabelValueExtraItem(std::u16string_view(label), std::u16string_view(*value), {}));
    }
    root->MarkChanged();
}

std::optional<int32_t> CidInfoViewLogic::SelectionFor(std::u16string_view text,
                                                      const std::map<int32_t, CidSignalSummary>& summaries)
{
    // The map runs in ascending id order and later matches overwrite earlier ones, so ids 3 and 7
    // with one title give 7. The root text is compared inside the loop, so an empty map yields no
    // choice even for the root.
    std::optional<int32_t> candidate;
    for (const auto& [id, s] : summaries) {
        if (text == CidPlain(s.title))
            candidate = id;
        else if (text == kCidRootText)
            candidate = 0;
    }
    return candidate;
}

void CidInfoViewLogic::OnUpdate(uint32_t hint)
{
    if ((hint & kHintCid) == 0)
        return;
    if (!m_active) {
        m_dirty = true;
        return;
    }
    BuildTree(m_tree, m_summaries);
    if (m_show)
        m_show(m_tree);
    // Cleared only after the rebuild, so any number of updates while hidden cost one rebuild on
    // activation.
    m_dirty = false;
}

void CidInfoViewLogic::SetActive(bool active)
{
    // Must be set before OnUpdate is called, which would otherwise just mark the view dirty again.
    m_active = active;
    if (active && m_dirty)
        OnUpdate(kHintCid);
}

void CidInfoViewLogic::OnItemSelected(std::u16string_view text)
{
    if (m_summaries.empty())
        return;
    // Tests whether an id is present, not its value, so the root's 0 is still sent. A line that
    // matches neither a title nor the root sends nothing.
    if (const std::optional<int32_t> id = SelectionFor(text, m_summaries); id && m_select)
        m_select(*id);
}
