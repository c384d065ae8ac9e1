#pragma once
// What the information tree control does apart from drawing: it mirrors a GenTree on a tree
// widget incrementally. Every rebuilt tree is matched against the shadows of the lines on screen
// by identity (GenTreeItem::MatchesKey); matched lines keep their on-screen items, and with them
// their expanded state and the selection; only lines whose display changed are rewritten; and
// children of collapsed lines get no on-screen items until the line is expanded (a placeholder
// child gives it its expand button). Lines flagged for it are filled on demand by the view.
//
// The widget side is reached only through IGenTreeItemHost, so that the whole behaviour can be
// checked without a screen; the tree widget of the views implements the host and forwards its
// expanding and selection notifications here.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/ShadowNode.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The tree widget's item operations, as the mirror uses them.
class IGenTreeItemHost {
public:
    enum class Position { First, Last, After };

    virtual ~IGenTreeItemHost() = default;
    // Inserts an item under parent (null: top level) at the position (after `after` for After)
    // with the text and the shadow as its data (null for a placeholder). Returns its handle.
    virtual GenTreeItemHandle InsertItem(GenTreeItemHandle parent, Position position,
                                         GenTreeItemHandle after, std::u16string_view text,
                                         ShadowNode* data) = 0;
    // Deletes the item and everything below it.
    virtual void DeleteItem(GenTreeItemHandle item) = 0;
    virtual void SetItemText(GenTreeItemHandle item, std::u16string_view text) = 0;
    virtual void SetItemBold(GenTreeItemHandle item, bool bold) = 0;
    // Icon and selected icon.
    virtual void SetItemImage(GenTreeItemHandle item, int image) = 0;
    // Shows the item expanded or collapsed without raising an expanding notification.
    virtual void SetItemExpanded(GenTreeItemHandle item, bool expanded) = 0;
    // Brackets a synchronisation: drawing is off in between and the widget repaints once after.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

class GenTreeMirror {
public:
    // Fills or refreshes an on-demand line (flag bit 31): may add children to the node or change
    // it. Answers 0 not handled, 1 handled, 2 handled and collapse, 3 handled and expand (above 3
    // counts as collapse).
    using PopulateFn = std::function<int(GenTreeNode& node, bool expanded, bool forced)>;
    using NodeExpandedFn = std::function<void(ShadowNode& shadow)>;
    using SelectFn = std::function<void(const std::u16string& text)>;

    // Texts of the top line and of placeholder items, as the widget holds them.
    static constexpr std::u16string_view kRootText = u"GenTreeRoot";
    static constexpr std::u16string_view kPlaceholderText = u"DUMMY";

    explicit GenTreeMirror(IGenTreeItemHost& host);
    GenTreeMirror(const GenTreeMirror&) = delete;
    GenTreeMirror& operator=(const GenTreeMirror&) = delete;
    ~GenTreeMirror();

    // Binds or refreshes the shown tree; `forced` compares and rewrites every line regardless of
    // the change flags. An empty tree removes every item, the top line included. The filler may
    // change the tree during the call.
    void SetTree(GenTree& tree, bool forced);

    // The widget's expanding notification for the item of `shadow` (before it expands or
    // collapses). Fills on-demand lines and inserts the children of a line being expanded.
    void OnItemExpanding(ShadowNode& shadow, bool expand);
    // The widget's selection-changing notification: hands the line's text to the select callback.
    void OnSelChanging(const ShadowNode& shadow);

    void SetPopulate(PopulateFn fn) { m_populate = std::move(fn); }
    void SetNodeExpanded(NodeExpandedFn fn) { m_nodeExpanded = std::move(fn); }
    void SetOnSelect(SelectFn fn) { m_onSelect = std::move(fn); }

    const ShadowNode* GetRoot() const { return m_root.get(); }

    // The text a line shows as its item text: the three columns one after the other, without the
    // characters 0x80 to 0x9F and without colour escapes (0x8B up to and including the next ';').
    static std::u16string ItemText(const GenTreeItem& item);

private:
    void SyncTree(GenTreeNode& node, ShadowNode& shadow, bool forced);
    void SyncNode(GenTreeNode& node, ShadowNode& shadow, bool forced, bool allowPopulate);
    void SyncChildren(GenTreeNode& node, ShadowNode& shadow, bool forced, bool allowPopulate);
    std::unique_ptr<ShadowNode> CreateShadow(GenTreeNode& node, ShadowNode& parent);
    void DeleteShadow(std::unique_ptr<ShadowNode>& shadow);
    void UpdateItems(ShadowNode& shadow, IGenTreeItemHost::Position position, GenTreeItemHandle after);
    void UpdateItemText(ShadowNode& shadow);
    void PopulateOnExpand(ShadowNode& shadow);

    IGenTreeItemHost& m_host;
    std::unique_ptr<ShadowNode> m_root;
    PopulateFn m_populate;
    NodeExpandedFn m_nodeExpanded;
    SelectFn m_onSelect;
};
