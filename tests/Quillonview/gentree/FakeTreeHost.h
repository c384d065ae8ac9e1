#pragma once
// A tree widget reduced to its items, for the tests of the tree mirror and of the views that use
// it: it counts every operation the mirror makes on it and checks that no deleted item is used.

#include "Quillonview/gentree/GenTreeMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GenTreeTest {

// Item texts as UTF-8 (characters of the basic plane), for readable failure messages.
inline std::string TextOf(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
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
        else if (position == Position::After && (list.empty() || list.back() != after))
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
    void BeginUpdate() override { ++updates; }

    const std::vector<Item*>& Top() const { return m_top; }
    // The texts of an item's children, in order.
    static std::vector<std::u16string> Texts(const Item* item)
    {
        std::vector<std::u16string> out;
        for (const Item* child : item->children)
            out.push_back(child->text);
        return out;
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
    // With `details`, each line also shows its icon and bold state.
    std::string Visible(bool details = false) const
    {
        std::string out;
        for (const Item* item : m_top)
            Visible(*item, 0, details, out);
        return out;
    }

    int inserts = 0;
    int deletes = 0;
    int textWrites = 0;
    int expansions = 0;
    int updates = 0;

private:
    static void Visible(const Item& item, int level, bool details, std::string& out)
    {
        out += std::string(static_cast<std::size_t>(level) * 2, ' ') + TextOf(item.text);
        if (details)
            out += " #" + std::to_string(item.image) + (item.bold ? " bold" : "");
        out += "\n";
        if (item.expanded) {
            for (const Item* child : item.children)
                Visible(*child, level + 1, details, out);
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

}  // namespace GenTreeTest
