#include "Quillonview/gentree/GenTreeMirror.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace {

constexpr int kImageWithChildren = 3;
constexpr int kImageWithoutChildren = 6;
constexpr char16_t kColourEscape = 0x8B;

}  // namespace

GenTreeMirror::GenTreeMirror(IGenTreeItemHost& host) : m_host(host) {}

// The on-screen items go with the widget; only the shadows are ours.
GenTreeMirror::~GenTreeMirror() = default;

// ---- binding a tree ---------------------------------------------------------------------------

void GenTreeMirror::SetTree(GenTree& tree, bool forced)
{
    GenTreeNode* root = tree.GetRoot();
    if (root != nullptr) {
        if (!m_root) {
            m_root = std::make_unique<ShadowNode>();
            m_root->m_hItem = m_host.InsertItem(nullptr, IGenTreeItemHost::Position::Last, nullptr,
                                                kRootText, m_root.get());
            m_root->m_item = root->Item();
            UpdateItemText(*m_root);
        }
        SyncTree(*root, *m_root, forced);
        return;
    }
    if (m_root) {
        for (auto& child : m_root->m_children)
            DeleteShadow(child);
        m_root->m_children.clear();
        if (m_root->m_hItem != nullptr)
            m_host.DeleteItem(m_root->m_hItem);
        m_root.reset();
    }
}

void GenTreeMirror::SyncTree(GenTreeNode& node, ShadowNode& shadow, bool forced)
{
    m_host.BeginUpdate();
    SyncNode(node, shadow, forced, true);
    UpdateItems(shadow, IGenTreeItemHost::Position::First, nullptr);
    m_host.EndUpdate();
}

// ---- matching a rebuilt tree against the shadows -----------------------------------------------

void GenTreeMirror::SyncNode(GenTreeNode& node, ShadowNode& shadow, bool forced, bool allowPopulate)
{
    bool handled = false;
    if (allowPopulate && (node.Item().m_flags & GenTreeItem::FlagPopulateOnDemand) != 0 && m_populate) {
        const int result = m_populate(node, shadow.m_expanded, forced);
        if (result != 0) {
            handled = true;
            if (result >= 2) {
                const bool expanded = result == 3;
                if (shadow.m_hItem != nullptr && shadow.m_expanded != expanded)
                    m_host.SetItemExpanded(shadow.m_hItem, expanded);
                shadow.m_expanded = expanded;
            }
        }
    }
    // An unchanged subtree is skipped, unless its filler has just been asked.
    if (!handled && !forced && !node.IsChanged())
        return;
    if (shadow.m_dirty || forced || !(shadow.m_item == node.Item())) {
        shadow.m_dirty = true;
        shadow.m_item = node.Item();
    }
    SyncChildren(node, shadow, forced, allowPopulate);
}

namespace {

// Finds, for a line of the rebuilt tree, the first shown line at or after the cursor with the
// same identity. Short sibling lists are searched directly; longer ones through an index of the
// shown lines by the hash of their key fields, so that matching stays linear in the number of
// siblings. Every shown line before the cursor has been used up, so an index entry below the
// cursor is never a candidate again.
class SiblingMatcher {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    explicit SiblingMatcher(const std::vector<std::unique_ptr<ShadowNode>>& shown) : m_shown(shown)
    {
        if (shown.size() <= kDirectSearchLimit)
            return;
        m_index.reserve(shown.size());
        for (std::size_t j = 0; j < shown.size(); ++j)
            m_index[KeyHash(shown[j]->m_item)].positions.push_back(j);
    }

    // The first shown line at or after `cursor` that item identifies with; kNone when none.
    std::size_t Find(const GenTreeItem& item, std::size_t cursor)
    {
        if (m_index.empty()) {
            for (std::size_t j = cursor; j < m_shown.size(); ++j) {
                if (m_shown[j]->m_item.MatchesKey(item))
                    return j;
            }
            return kNone;
        }
        auto bucket = m_index.find(KeyHash(item));
        if (bucket == m_index.end())
            return kNone;
        Bucket& b = bucket->second;
        while (b.front < b.positions.size() && b.positions[b.front] < cursor)
            ++b.front;
        for (std::size_t i = b.front; i < b.positions.size(); ++i) {
            if (m_shown[b.positions[i]]->m_item.MatchesKey(item))
                return b.positions[i];
        }
        return kNone;
    }

private:
    static constexpr std::size_t kDirectSearchLimit = 8;

    struct Bucket {
        std::vector<std::size_t> positions;  // ascending
        std::size_t front = 0;               // entries before it are below the cursor
    };

    // Equal for any two items that MatchesKey pairs.
    static std::size_t KeyHash(const GenTreeItem& item)
    {
        std::size_t h = std::hash<std::int32_t>()(item.m_keyMask);
        auto mix = [&h](std::size_t value) { h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        const std::hash<std::u16string_view> text;
        if (item.m_keyMask & GenTreeItem::KeyLabel)
            mix(text(item.m_column[0].m_text));
        if (item.m_keyMask & GenTreeItem::KeyValue)
            mix(text(item.m_column[1].m_text));
        if (item.m_keyMask & GenTreeItem::KeyDetail)
            mix(text(item.m_column[2].m_text));
        if (item.m_keyMask & GenTreeItem::KeyUserValue)
            mix(std::hash<std::int64_t>()(item.m_userValue));
        return h;
    }

    const std::vector<std::unique_ptr<ShadowNode>>& m_shown;
    std::unordered_map<std::size_t, Bucket> m_index;
};

}  // namespace

void GenTreeMirror::SyncChildren(GenTreeNode& node, ShadowNode& shadow, bool forced, bool allowPopulate)
{
    const std::vector<GenTreeNode*>& nodes = node.Children();
    // The shown lines are walked with a cursor and moved, in the rebuilt tree's order, into a
    // fresh child list.
    std::vector<std::unique_ptr<ShadowNode>> shown = std::move(shadow.m_children);
    shadow.m_children.clear();
    shadow.m_children.reserve(nodes.size());
    SiblingMatcher matcher(shown);
    std::size_t n = 0;
    std::size_t s = 0;
    while (n < nodes.size()) {
        // The next rebuilt line that some shown line at or after the cursor identifies with.
        std::size_t matchedNode = nodes.size();
        std::size_t matchedShadow = shown.size();
        for (std::size_t k = n; k < nodes.size(); ++k) {
            const std::size_t j = matcher.Find(nodes[k]->Item(), s);
            if (j != SiblingMatcher::kNone) {
                matchedNode = k;
                matchedShadow = j;
                break;
            }
        }
        // The rebuilt lines before it take over the unmatched shown lines at the cursor, or get
        // new shadows.
        for (std::size_t c = n; c < matchedNode; ++c) {
            if (s != matchedShadow) {
                std::unique_ptr<ShadowNode> taken = std::move(shown[s++]);
                taken->Invalidate();
                const bool populate = allowPopulate && taken->m_expanded;
                SyncNode(*nodes[c], *taken, true, populate);
                shadow.m_children.push_back(std::move(taken));
            } else {
                shadow.m_children.push_back(CreateShadow(*nodes[c], shadow));
            }
        }
        // Shown lines skipped by the match went away.
        for (; s < matchedShadow; ++s)
            DeleteShadow(shown[s]);
        if (matchedNode == nodes.size())
            break;
        std::unique_ptr<ShadowNode> matched = std::move(shown[s++]);
        SyncNode(*nodes[matchedNode], *matched, forced, allowPopulate);
        shadow.m_children.push_back(std::move(matched));
        n = matchedNode + 1;
    }
    for (; s < shown.size(); ++s)
        DeleteShadow(shown[s]);
    // An automatic icon tells whether the line has children: it is rewritten when that changed,
    // even though the line itself did not.
    if (shown.empty() != shadow.m_children.empty() && shadow.m_item.m_image == GenTreeItem::AutoImage)
        shadow.m_dirty = true;
}

std::unique_ptr<ShadowNode> GenTreeMirror::CreateShadow(GenTreeNode& node, ShadowNode& parent)
{
    auto shadow = std::make_unique<ShadowNode>();
    shadow->m_parent = &parent;
    shadow->m_item = node.Item();
    if (node.ChildCount() != 0)
        SyncNode(node, *shadow, true, true);
    return shadow;
}

void GenTreeMirror::DeleteShadow(std::unique_ptr<ShadowNode>& shadow)
{
    // Deleting the on-screen item removes its whole subtree from the widget.
    if (shadow && shadow->m_hItem != nullptr)
        m_host.DeleteItem(shadow->m_hItem);
    shadow.reset();
}

// ---- writing to the widget ----------------------------------------------------------------------

void GenTreeMirror::UpdateItems(ShadowNode& shadow, IGenTreeItemHost::Position position,
                                GenTreeItemHandle after)
{
    if (shadow.m_hItem == nullptr) {
        GenTreeItemHandle parent = shadow.m_parent != nullptr ? shadow.m_parent->m_hItem : nullptr;
        shadow.m_hItem = m_host.InsertItem(parent, position, after, u"", &shadow);
    }
    if (shadow.m_applyState) {
        const bool wanted = (shadow.m_item.m_flags & GenTreeItem::FlagShowExpanded) != 0;
        if (wanted && m_nodeExpanded)
            m_nodeExpanded(shadow);
        if (shadow.m_expanded != wanted) {
            m_host.SetItemExpanded(shadow.m_hItem, wanted);
            shadow.m_expanded = wanted;
        }
        shadow.m_applyState = false;
    }
    if (shadow.m_dirty)
        UpdateItemText(shadow);
    if (!shadow.m_children.empty()) {
        if (shadow.m_expanded) {
            if (shadow.m_placeholder != nullptr) {
                m_host.DeleteItem(shadow.m_placeholder);
                shadow.m_placeholder = nullptr;
            }
            IGenTreeItemHost::Position childPosition = IGenTreeItemHost::Position::First;
            GenTreeItemHandle previous = nullptr;
            for (auto& child : shadow.m_children) {
                UpdateItems(*child, childPosition, previous);
                childPosition = IGenTreeItemHost::Position::After;
                previous = child->m_hItem;
            }
        } else {
            // Children shown before keep their items until the line is expanded again.
            const bool anyShown = std::any_of(shadow.m_children.begin(), shadow.m_children.end(),
                                              [](const auto& child) { return child->m_hItem != nullptr; });
            if (shadow.m_placeholder == nullptr && !anyShown)
                shadow.m_placeholder = m_host.InsertItem(shadow.m_hItem, IGenTreeItemHost::Position::Last,
                                                         nullptr, kPlaceholderText, nullptr);
        }
    } else if (shadow.m_placeholder != nullptr) {
        m_host.DeleteItem(shadow.m_placeholder);
        shadow.m_placeholder = nullptr;
    }
    shadow.m_dirty = false;
}

void GenTreeMirror::UpdateItemText(ShadowNode& shadow)
{
    if (shadow.m_hItem == nullptr)
        return;
    const GenTreeItem& item = shadow.m_item;
    m_host.SetItemText(shadow.m_hItem, ItemText(item));
    // Bold when any column is, so that the item is measured wide enough for bold text.
    m_host.SetItemBold(shadow.m_hItem,
                       item.m_column[0].m_bold || item.m_column[1].m_bold || item.m_column[2].m_bold);
    int image = item.m_image;
    if (image == GenTreeItem::AutoImage)
        image = shadow.m_children.empty() ? kImageWithoutChildren : kImageWithChildren;
    m_host.SetItemImage(shadow.m_hItem, image);
}

std::u16string GenTreeMirror::ItemText(const GenTreeItem& item)
{
    std::u16string text;
    text.reserve(item.m_column[0].m_text.size() + item.m_column[1].m_text.size() +
                 item.m_column[2].m_text.size());
    for (const GenTreeColumn& column : item.m_column) {
        const std::u16string& source = column.m_text;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const char16_t c = source[i];
            if (c == kColourEscape) {
                // A colour escape runs to its ';'; without one only the escape character goes.
                const std::size_t end = source.find(u';', i + 1);
                if (end != std::u16string::npos)
                    i = end;
                continue;
            }
            if (c >= 0x80 && c <= 0x9F)
                continue;
            text.push_back(c);
        }
    }
    return text;
}

// ---- notifications --------------------------------------------------------------------------------

void GenTreeMirror::OnItemExpanding(ShadowNode& shadow, bool expand)
{
    shadow.m_expanded = expand;
    if (m_nodeExpanded)
        m_nodeExpanded(shadow);
    if ((shadow.m_item.m_flags & GenTreeItem::FlagPopulateOnDemand) != 0)
        PopulateOnExpand(shadow);
    UpdateItems(shadow, IGenTreeItemHost::Position::First, nullptr);
}

void GenTreeMirror::PopulateOnExpand(ShadowNode& shadow)
{
    // The filler works on a free-standing copy of the line; the shadows keep their own copies
    // of whatever it adds, and the copy goes when this returns.
    GenTreeNode scratch(nullptr, nullptr, shadow.m_item, false);
    if (!m_populate)
        return;
    const int result = m_populate(scratch, shadow.m_expanded, false);
    if (result == 0)
        return;
    shadow.m_item = scratch.Item();
    shadow.m_dirty = true;
    if (result >= 2) {
        const bool wish = result == 3;
        if (wish != shadow.m_expanded && shadow.m_hItem != nullptr)
            m_host.SetItemExpanded(shadow.m_hItem, wish);
    }
    SyncChildren(scratch, shadow, true, shadow.m_expanded);
}

void GenTreeMirror::OnSelChanging(const ShadowNode& shadow)
{
    if (m_onSelect)
        m_onSelect(ItemText(shadow.m_item));
}
