// Placing decoded tables into the decoder's table tree: the node of a table (by group, standard
// and table_id), per-PID nodes of service-bound tables, the lines of nodes made on demand, one
// line per sub-table sorted by its table_id_ext values, and the removal of emptied lines.

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <algorithm>
#include <tuple>

namespace TableDecoder {

namespace {

constexpr std::uint32_t kDecodedTableFlags = 0x180003;

// Appends deep copies of the children of `source` under `target`.
void CopyChildren(const GenTreeNode& source, GenTreeNode& target)
{
    for (const GenTreeNode* child : source.Children()) {
        target.AppendChild(child->Item())->CopyFrom(*child);
    }
}

void DeleteChildren(GenTreeNode& node)
{
    while (node.ChildCount() > 0) {
        GenTreeNode* child = node.LastChild();
        node.RemoveChild(child);
        delete child;
    }
}

void ClearLines(TableTreeNode& node)
{
    node.m_line = nullptr;
    node.m_entries.clear();
    for (auto& child : node.m_children) {
        ClearLines(*child);
    }
}

}  // namespace

TableTreeNode* Mp2TableDecoder::FindTableTreeNode(std::int32_t pid, std::int32_t tableId,
                                                  const TableTemplate& tableTemplate) const
{
    std::int32_t group = -1;
    if (pid >= 0 && pid < 8192) {
        for (const std::int32_t standard : {tableTemplate.m_standard, 0, 9}) {
            const auto list = m_set->m_tableGroups.find(standard);
            if (list == m_set->m_tableGroups.end()) {
                continue;
            }
            for (const TableGroup& candidate : list->second.groups) {
                if (candidate.pids.test(static_cast<std::size_t>(pid))) {
                    group = candidate.number;
                    break;
                }
            }
            if (group != -1) {
                break;
            }
        }
    }
    for (const std::int32_t standard : {tableTemplate.m_standard, 0}) {
        const auto found =
            m_set->m_treeKeyIndex.find(MakeTableTreeKey(group, standard, tableId, tableTemplate.m_custom));
        if (found != m_set->m_treeKeyIndex.end() && found->second != nullptr) {
            return found->second;
        }
    }
    return nullptr;
}

TableTreeNode* Mp2TableDecoder::GetPidTableNode(TableTreeNode& node, std::int32_t pid, bool hasSubTables)
{
    auto& children = node.m_children;
    auto position = children.begin();
    for (; position != children.end(); ++position) {
        const TableTreeNode& child = **position;
        if ((child.m_flags & TableTreeNode::kFlagAddedWhileDecoding) != 0 && child.m_subNodeId == pid) {
            return position->get();
        }
        if ((child.m_flags & TableTreeNode::kFlagAddedWhileDecoding) != 0 && child.m_subNodeId > pid) {
            break;
        }
    }
    auto created = std::make_unique<TableTreeNode>();
    const TextFormat& style = m_set->m_formats.tableHeader;
    created->m_name = FormatWide(u"PID %d", pid);
    created->m_bold = style.bold;
    created->m_colour = style.colour;
    created->m_icon = hasSubTables ? 5 : 31;
    created->m_presentation = node.m_presentation;
    created->m_tableId = node.m_tableId;
    created->m_subNodeId = pid;
    created->m_custom = node.m_custom;
    created->m_standard = node.m_standard;
    created->m_parent = &node;
    created->m_flags = TableTreeNode::kFlagAddedWhileDecoding;
    TableTreeNode* result = created.get();
    children.insert(position, std::move(created));
    return result;
}

GenTreeNode* Mp2TableDecoder::GetTableTreeLine(TableTreeNode& node)
{
    if (node.m_line == nullptr) {
        GenTreeItem item;
        item.m_column[1] = {node.m_name, node.m_bold, node.m_colour};
        item.m_image = node.m_icon;
        // The name stands in the second column: the line is told from its siblings by it.
        item.m_keyMask = GenTreeItem::KeyValue;
        if (node.m_parent == nullptr) {
            node.m_line = m_tree.SetRoot(item);
        } else {
            GenTreeNode* parentLine = GetTableTreeLine(*node.m_parent);
            const GenTreeNode* after = nullptr;
            for (const auto& sibling : node.m_parent->m_children) {
                if (sibling.get() == &node) {
                    break;
                }
                if (sibling->m_line != nullptr) {
                    after = sibling->m_line;
                }
            }
            node.m_line = parentLine->InsertChildAfter(item, after);
        }
    }
    node.m_flags |= TableTreeNode::kFlagSeen;
    node.m_line->MarkChanged();
    return node.m_line;
}

void Mp2TableDecoder::RemoveTableTreeLine(TableTreeNode& node)
{
    TableTreeNode* current = &node;
    while (current != nullptr && current->m_line != nullptr && current->m_line->ChildCount() == 0) {
        GenTreeNode* line = current->m_line;
        current->m_line = nullptr;
        current->m_entries.clear();
        if (GenTreeNode* parentLine = line->GetParent()) {
            parentLine->RemoveChild(line);
            delete line;
            parentLine->MarkChanged();
        } else {
            m_tree.Clear();
        }
        TableTreeNode* parent = current->m_parent;
        if ((current->m_flags & TableTreeNode::kFlagAddedWhileDecoding) != 0 && parent != nullptr) {
            auto& siblings = parent->m_children;
            siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                          [current](const auto& child) { return child.get() == current; }),
                           siblings.end());
        }
        current = parent;
    }
}

void Mp2TableDecoder::ResetDecodedTables()
{
    m_tree.Clear();
    if (m_set->m_tableTreeRoot) {
        bool deleted = false;
        ResetTableTree(*m_set->m_tableTreeRoot, deleted);
        ClearLines(*m_set->m_tableTreeRoot);
    }
}

void Mp2TableDecoder::SetTableLineTexts(GenTreeItem& item, const TableTreeNode& node)
{
    const std::int32_t count = m_tableIdExtCount;
    const std::int32_t* v = m_tableIdExtValues;
    const Presentation& p = node.m_presentation;
    if (p.kind != kPresentationNone) {
        DecodeContext context(*this, BitCursor());
        context.m_standard = m_standard;
        item.m_column[0] = {p.prefixText, p.prefixBold, p.prefixColour};
        context.FormatValue(item, static_cast<std::uint32_t>(v[0]), 0, p);
        // Only integer formats: the two values are passed as integers.
        const bool integerFormat = p.variant == kVariantInteger || p.variant == kVariantMarkedInteger ||
                                   p.variant == kVariantIntegerMarkedInteger;
        if (p.kind == kPresentationPlain && !p.valueFormat.empty() && integerFormat) {
            item.m_column[2].m_bold = item.m_column[1].m_bold;
            item.m_column[2].m_colour = item.m_column[1].m_colour;
            item.m_column[2].m_text = count >= 3 ? FormatWide(p.valueFormat.c_str(), v[2], v[1])
                                                 : FormatWide(p.valueFormat.c_str(), v[1], 0);
        }
        return;
    }
    switch (count) {
    case 0:
        item.m_column[1].m_text = u"No table ID extension?!";
        break;
    case 1:
        item.m_column[1].m_text = FormatWide(u"%d", v[0]);
        break;
    case 2:
        item.m_column[1].m_text = FormatWide(u"%d, %d", v[0], v[1]);
        break;
    default:
        item.m_column[1].m_text = FormatWide(u"%d, %d, %d", v[0], v[1], v[2]);
        break;
    }
}

bool Mp2TableDecoder::DecodeTableIntoTree(const RawTableInput& table, const IServiceNames* services, bool remove,
                                          bool collapsed, std::int64_t userValue)
{
    const TableIdEntry* entry = nullptr;
    TableTemplate* tableTemplate = FindTableTemplate(table.tableId, table.customTemplate, &entry);
    if (tableTemplate == nullptr || entry == nullptr) {
        return false;
    }
    TableTreeNode* node = FindTableTreeNode(table.pid, table.tableId, *tableTemplate);
    if (node == nullptr) {
        return false;
    }
    m_collapsed = collapsed;
    m_headerOnly = collapsed || remove;
    GenTree output;
    DecodeTable(table, tableTemplate, output, services);
    m_collapsed = false;
    m_headerOnly = false;
    GenTreeNode& outputRoot = *output.GetRoot();

    if ((node->m_flags & TableTreeNode::kFlagServiceBinding) != 0) {
        node = GetPidTableNode(*node, table.pid, entry->hasSubTables);
    }
    GenTreeNode* line = GetTableTreeLine(*node);

    if (entry->hasSubTables) {
        GenTreeItem item = outputRoot.Item();
        SetTableLineTexts(item, *node);
        std::int32_t values[3] = {0, 0, 0};
        for (std::int32_t i = 0; i < m_tableIdExtCount && i < 3; ++i) {
            values[i] = m_tableIdExtValues[i];
        }
        auto order = [](const std::int32_t* x) { return std::make_tuple(x[2], x[1], x[0]); };
        auto& entries = node->m_entries;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (order(it->values) == order(values)) {
                line->RemoveChild(it->line);
                delete it->line;
                entries.erase(it);
                break;
            }
        }
        if (remove) {
            if (line->ChildCount() == 0) {
                RemoveTableTreeLine(*node);
            }
            return true;
        }
        const GenTreeNode* after = nullptr;
        auto insertAt = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (order(it->values) < order(values)) {
                after = it->line;
                insertAt = it + 1;
            }
        }
        item.m_flags = kDecodedTableFlags;
        item.m_userValue = userValue;
        GenTreeNode* subTable = line->InsertChildAfter(item, after);
        CopyChildren(outputRoot, *subTable);
        TableTreeEntry added;
        std::copy(std::begin(values), std::end(values), added.values);
        added.line = subTable;
        entries.insert(insertAt, added);
        subTable->MarkChanged();
        return true;
    }

    line->Item().m_flags = kDecodedTableFlags;
    line->Item().m_userValue = userValue;
    DeleteChildren(*line);
    if (remove) {
        RemoveTableTreeLine(*node);
        return true;
    }
    CopyChildren(outputRoot, *line);
    line->MarkChanged();
    return true;
}

}  // namespace TableDecoder
