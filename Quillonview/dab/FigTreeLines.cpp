/*
 * Converts a FigTreeLine into a three-column tree item and hangs it into the tree, either as the
 * root or as the last step of a group or field line under a parent. Name, value and detail go to
 * columns 0, 1 and 2, converted from UTF-8 to UTF-16. The builders share MakeItem and DetailText
 * and differ in colours, flags and punctuation.
 */
#include "Quillonview/dab/FigTreeLines.h"

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "platform/os/Utf8.h"

namespace {

std::u16string Wide(const ValueCell& cell)
{
    return Platform::Utf8ToUtf16(ValueCell::Text(cell));
}

// Two blanks, then the detail (in parentheses when asked) when the cell holds a text of its own.
std::u16string DetailText(const FigTreeLine& line, bool parenthesise)
{
    std::u16string text = u"  ";
    // Tests the stored text and not the result of ValueCell::Text, so a cell without its own text
    // adds neither a placeholder nor empty parentheses. A detail of "5 CUs" with parentheses gives
    // "  (5 CUs)".
    if (!line.detail.text.empty()) {
        if (parenthesise)
            text += u'(';
        text += Wide(line.detail);
        if (parenthesise)
            text += u')';
    }
    return text;
}

GenTreeItem MakeItem(const FigTreeLine& line)
{
    GenTreeItem item;
    item.m_image = line.image;
    item.m_keyMask = GenTreeItem::KeyLabel;
    return item;
}

}  // namespace

GenTreeNode* MakeFigRootNode(GenTree& tree, const FigTreeLine& line)
{
    GenTreeItem item = MakeItem(line);
    item.m_column[0] = {Wide(line.name), true, FigLineColour::Green};
    item.m_column[1] = {u"  " + Wide(line.value), true, FigLineColour::Blue};
    item.m_column[2] = {DetailText(line, true), false, FigLineColour::Blue};
    // An expanded line adds 0x40000000 to the 0x20000000 that the root has in either case; group
    // lines add the same bit to 0x10000000. The line's style is not consulted for the root.
    item.m_flags = line.expanded ? 0x60000000u : 0x20000000u;
    item.m_userValue = 21;
    return tree.SetRoot(item);
}

GenTreeNode* AddFigGroupLine(GenTreeNode* parent, const FigTreeLine& line)
{
    // On a group line an error turns the name red and the value dark grey, while style 2 greys
    // both.
    const std::uint32_t nameColour = line.style == 1 ? FigLineColour::Red : line.style == 2 ? FigLineColour::Grey : FigLineColour::Green;
    const std::uint32_t valueColour = line.style == 1 ? FigLineColour::DarkGrey : line.style == 2 ? FigLineColour::Grey : FigLineColour::Blue;
    GenTreeItem item = MakeItem(line);
    item.m_column[0] = {Wide(line.name), true, nameColour};
    item.m_column[1] = {u"  " + Wide(line.value), true, valueColour};
    item.m_column[2] = {DetailText(line, true), false, valueColour};
    item.m_flags = line.expanded ? 0x50000000u : 0x10000000u;
    return parent->AppendChild(item);
}

GenTreeNode* AddFigFieldLine(GenTreeNode* parent, const FigTreeLine& line, bool parenthesise)
{
    // Here an error colours the value and leaves the name grey, the reverse of a group line. Style
    // 2 looks like style 0, and the expanded attribute has no effect because the flags are fixed.
    const std::uint32_t valueColour = line.style == 1 ? FigLineColour::Red : FigLineColour::Blue;
    GenTreeItem item = MakeItem(line);
    item.m_column[0] = {Wide(line.name) + u":", true, FigLineColour::Grey};
    item.m_column[1] = {u"  " + Wide(line.value), true, valueColour};
    item.m_column[2] = {DetailText(line, parenthesise), false, valueColour};
    item.m_flags = 0x08000000u;
    return parent->AppendChild(item);
}
