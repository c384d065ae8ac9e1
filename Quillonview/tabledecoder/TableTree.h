#pragma once
// The table tree that the templates shape (folders and one node per table), the table groups that
// give each group of PIDs its own copy of it, and the section PID lists.

#include "Quillonview/tabledecoder/Presentation.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GenTreeNode;

namespace TableDecoder {

// One sub-table line under a table node, added while decoding (three table_id_ext values).
struct TableTreeEntry {
    std::int32_t values[3] = {0, 0, 0};
    GenTreeNode* line = nullptr;
};

class TableTreeNode {
public:
    static constexpr std::int32_t kFlagTableId = 0x1;
    static constexpr std::int32_t kFlagServiceBinding = 0x2;
    static constexpr std::int32_t kFlagSeen = 0x4;
    static constexpr std::int32_t kFlagAddedWhileDecoding = 0x8;

    TableTreeNode() = default;
    // Deletes the whole sub-tree.
    virtual ~TableTreeNode() = default;
    TableTreeNode(const TableTreeNode&) = delete;
    TableTreeNode& operator=(const TableTreeNode&) = delete;

    std::u16string m_name;
    bool m_bold = false;
    std::uint32_t m_colour = 0;
    std::int32_t m_icon = -1;
    Presentation m_presentation;          // from "TableEntry"
    std::int32_t m_tableId = -1;          // -1: a folder
    std::int32_t m_subNodeId = -1;        // nodes added while decoding
    bool m_custom = false;
    std::int32_t m_standard = 0;
    std::int64_t m_key = -1;
    TableTreeNode* m_parent = nullptr;
    std::vector<std::unique_ptr<TableTreeNode>> m_children;
    std::int32_t m_flags = 0;
    GenTreeNode* m_line = nullptr;        // run-time: the node's line in the decoder's tree
    std::vector<TableTreeEntry> m_entries;
};

// The key by which a table's node is found: group, standard and table_id; a custom node has every
// bit from 31 up set, so that the group plays no part in custom keys.
std::int64_t MakeTableTreeKey(std::int32_t group, std::int32_t standard, std::int32_t tableId, bool custom) noexcept;

// A deep copy of `node` under `parent` (run-time line pointers cleared); null for null.
std::unique_ptr<TableTreeNode> CopyTableTreeNode(const TableTreeNode* node, TableTreeNode* parent);

// Undoes what decoding did to a tree: nodes added while decoding are deleted, entry lists emptied,
// seen flags cleared. `deleted` tells whether `node` itself was added while decoding (the caller
// deletes it; a root is never deleted here).
void ResetTableTree(TableTreeNode& node, bool& deleted);

struct TableGroup {
    std::u16string name;
    std::int32_t standard = 0;
    std::int32_t number = 0;
    std::bitset<8192> pids;
};

struct TableGroupList {
    std::int32_t standard = 0;
    std::vector<TableGroup> groups;  // reading order
};

// The PIDs on which a standard carries sections, ascending, without duplicates.
struct SectionPidList {
    struct Entry {
        std::int32_t pid = 0;
        std::u16string comment;
        bool operator==(const Entry&) const = default;
    };
    std::int32_t standard = 0;
    std::vector<Entry> pids;

    // Inserts before the first larger PID; an equal PID takes the new comment.
    void Insert(std::int32_t pid, std::u16string comment);
};

}  // namespace TableDecoder
