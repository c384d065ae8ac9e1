#pragma once
// Lines of the DAB trees: a line is described as three value cells and a few attributes, and
// turned into a tree item here so that every DAB line has the same look.

#include "Quillonview/dab/ValueCell.h"

#include <cstdint>

class GenTree;
class GenTreeNode;
class GenTreeItem;

struct FigTreeLine {
    ValueCell name;
    ValueCell value;
    ValueCell detail;
    std::int32_t image = 6;
    std::int32_t style = 0;  // 0 normal, 1 error, 2 dimmed
    bool expanded = false;
};

namespace FigLineColour {
inline constexpr std::uint32_t Grey = 0x929290;
inline constexpr std::uint32_t Blue = 0xA06000;
inline constexpr std::uint32_t Green = 0x309020;
inline constexpr std::uint32_t Red = 0x0020E0;
inline constexpr std::uint32_t DarkGrey = 0x424240;
}  // namespace FigLineColour

GenTreeNode* MakeFigRootNode(GenTree& tree, const FigTreeLine& line);
GenTreeNode* AddFigGroupLine(GenTreeNode* parent, const FigTreeLine& line);
GenTreeNode* AddFigFieldLine(GenTreeNode* parent, const FigTreeLine& line, bool parenthesise);
