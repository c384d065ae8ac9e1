#pragma once
// Helpers of the information-tree tests: a tree widget reduced to its items, and readers of built
// trees by their labels.

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace InfoTreeTest {

inline std::string Utf8(std::u16string_view text)
{
    return WideText::ToUtf8(text);
}

// The label of a line without its trailing blanks, as UTF-8.
inline std::string Label(const GenTreeNode& node)
{
    return Utf8(node.Item().m_column[0].m_text);
}

// The value column without the two blanks the builders put in front.
inline std::string Value(const GenTreeNode& node)
{
    std::u16string text = node.Item().m_column[1].m_text;
    if (text.rfind(u"  ", 0) == 0)
        text.erase(0, 2);
    return Utf8(text);
}

// The line as the tree shows it: three columns, formatting codes removed.
inline std::string ItemTextOf(const GenTreeNode& node)
{
    return Utf8(GenTreeMirror::ItemText(node.Item()));
}

inline std::vector<std::string> ChildLabels(const GenTreeNode& node)
{
    std::vector<std::string> labels;
    for (const GenTreeNode* child : node.Children())
        labels.push_back(Label(*child));
    return labels;
}

// The first child with that label; null when none.
inline const GenTreeNode* Child(const GenTreeNode& node, std::string_view label)
{
    for (const GenTreeNode* child : node.Children()) {
        if (Label(*child) == label)
            return child;
    }
    return nullptr;
}

// A tree widget reduced to its items, counting what the mirror does to it.
class FakeTreeHost : public IGenTreeItemHost {
public:
    struct Item {
        Item* parent = nullptr;
        std::vector<Item*> children;
        std::u16string text;
        bool bold = false;
        int image = -100;
        bool expanded = false;
        ShadowNode* data = nullptr;
    };

    GenTreeItemHandle InsertItem(GenTreeItemHandle parent, Position position, GenTreeItemHandle after,
                                 std::u16string_view text, ShadowNode* data) override
    {
        auto owned = std::make_unique<Item>();
        Item* item = owned.get();
        item->parent = static_cast<Item*>(parent);
        item->text = std::u16string(text);
        item->data = data;
        auto& list = item->parent != nullptr ? item->parent->children : m_top;
        auto where = list.end();
        if (position == Position::First)
            where = list.begin();
        else if (position == Position::After)
            where = std::find(list.begin(), list.end(), static_cast<Item*>(after)) + 1;
        list.insert(where, item);
        m_items[item] = std::move(owned);
        ++inserts;
        return item;
    }
    void DeleteItem(GenTreeItemHandle handle) override
    {
        Item* item = static_cast<Item*>(handle);
        ASSERT_TRUE(m_items.count(item)) << "deleting an item twice";
        auto& list = item->parent != nullptr ? item->parent->children : m_top;
        list.erase(std::find(list.begin(), list.end(), item));
        Forget(item);
        ++deletes;
    }
    void SetItemText(GenTreeItemHandle item, std::u16string_view text) override
    {
        Live(item)->text = std::u16string(text);
        ++textWrites;
    }
    void SetItemBold(GenTreeItemHandle item, bool bold) override { Live(item)->bold = bold; }
    void SetItemImage(GenTreeItemHandle item, int image) override { Live(item)->image = image; }
    void SetItemExpanded(GenTreeItemHandle item, bool expanded) override
    {
        Live(item)->expanded = expanded;
        ++expansions;
    }

    Item* TopItem() const { return m_top.empty() ? nullptr : m_top.front(); }
    std::size_t ItemCount() const { return m_items.size(); }
    int Operations() const { return inserts + deletes + textWrites + expansions; }
    void ResetCounts() { inserts = deletes = textWrites = expansions = 0; }

    // The user expands or collapses an item: the widget's notification, then its new state.
    void UserExpand(GenTreeMirror& mirror, Item* item, bool expand)
    {
        mirror.OnItemExpanding(*item->data, expand);
        if (m_items.count(item))
            item->expanded = expand;
    }

    // The visible item texts, indented by two blanks per level (collapsed children hidden).
    std::string Visible() const
    {
        std::string out;
        for (const Item* item : m_top)
            Visible(*item, 0, out);
        return out;
    }

    int inserts = 0;
    int deletes = 0;
    int textWrites = 0;
    int expansions = 0;

private:
    static void Visible(const Item& item, int level, std::string& out)
    {
        out += std::string(static_cast<std::size_t>(level) * 2, ' ') + Utf8(item.text) + "\n";
        if (item.expanded) {
            for (const Item* child : item.children)
                Visible(*child, level + 1, out);
        }
    }
    Item* Live(GenTreeItemHandle handle)
    {
        Item* item = static_cast<Item*>(handle);
        EXPECT_TRUE(m_items.count(item)) << "writing to a deleted item";
        return item;
    }
    void Forget(Item* item)
    {
        for (Item* child : item->children)
            Forget(child);
        m_items.erase(item);
    }

    std::vector<Item*> m_top;
    std::map<Item*, std::unique_ptr<Item>> m_items;
};

}  // namespace InfoTreeTest
