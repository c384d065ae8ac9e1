#include "Quillonview/tabledecoder/TableTree.h"

#include <algorithm>

namespace TableDecoder {

std::int64_t MakeTableTreeKey(std::int32_t group, std::int32_t standard, std::int32_t tableId, bool custom) noexcept
{
    std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(group) & 0xFFFFu) << 32) |
                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(standard) & 0xFFu) << 16) |
                        (static_cast<std::uint32_t>(tableId) & 0xFFFFu);
    if (custom) {
        key |= 0xFFFFFFFF80000000ull;
    }
    return static_cast<std::int64_t>(key);
}

std::unique_ptr<TableTreeNode> CopyTableTreeNode(const TableTreeNode* node, TableTreeNode* parent)
{
    if (!node) {
        return nullptr;
    }
    auto copy = std::make_unique<TableTreeNode>();
    copy->m_name = node->m_name;
    copy->m_bold = node->m_bold;
    copy->m_colour = node->m_colour;
    copy->m_icon = node->m_icon;
    copy->m_presentation = node->m_presentation;
    copy->m_tableId = node->m_tableId;
    copy->m_subNodeId = node->m_subNodeId;
    copy->m_custom = node->m_custom;
    copy->m_standard = node->m_standard;
    copy->m_key = node->m_key;
    copy->m_parent = parent;
    copy->m_flags = node->m_flags;
    copy->m_line = nullptr;
    copy->m_entries = node->m_entries;
    for (auto& entry : copy->m_entries) {
        entry.line = nullptr;  // lines belong to the source's tree
    }
    copy->m_children.reserve(node->m_children.size());
    for (const auto& child : node->m_children) {
        copy->m_children.push_back(CopyTableTreeNode(child.get(), copy.get()));
    }
    return copy;
}

void ResetTableTree(TableTreeNode& node, bool& deleted)
{
    auto& children = node.m_children;
    for (auto it = children.begin(); it != children.end();) {
        bool childDeleted = false;
        ResetTableTree(**it, childDeleted);
        if (childDeleted) {
            it = children.erase(it);
        } else {
            ++it;
        }
    }
    node.m_entries.clear();
    node.m_flags &= ~TableTreeNode::kFlagSeen;
    deleted = (node.m_flags & TableTreeNode::kFlagAddedWhileDecoding) != 0;
}

void SectionPidList::Insert(std::int32_t pid, std::u16string comment)
{
    auto it = std::lower_bound(pids.begin(), pids.end(), pid,
                               [](const Entry& entry, std::int32_t p) { return entry.pid < p; });
    if (it != pids.end() && it->pid == pid) {
        it->comment = std::move(comment);
    } else {
        pids.insert(it, Entry{pid, std::move(comment)});
    }
}

}  // namespace TableDecoder
