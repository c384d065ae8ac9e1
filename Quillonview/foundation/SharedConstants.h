#pragma once
// Constants that the template engine and the tree builders share. They are constant-initialised,
// so they are ready before any code runs and never change.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Template icon number (a template element's "cust_icon" or "gen_icon") -> image number of the
// information trees, sorted by the template icon. The image numbers are those of the stream-type
// and service icons (StreamTypeNames.h).
inline constexpr std::array<std::pair<std::int32_t, std::int32_t>, 41> TemplateIconMap = {{
    {-1, -1}, {0, 0},   {1, 4},   {2, 5},   {3, 6},   {4, 8},   {5, 9},   {6, 9},   {7, 13},  {8, 13},  {9, 17},
    {10, 17}, {11, 17}, {12, 17}, {13, 17}, {14, 21}, {15, 23}, {16, 17}, {17, 17}, {18, 17}, {19, 25}, {20, 27},
    {21, 29}, {22, 31}, {23, 33}, {24, 35}, {25, 35}, {26, 37}, {27, 39}, {28, 41}, {29, 43}, {30, 45}, {31, 46},
    {32, 47}, {33, 48}, {34, 49}, {35, 50}, {36, 51}, {37, 52}, {38, 32}, {39, 32},
}};

// The tree image for a template icon number; nothing when the number is not a key.
std::optional<std::int32_t> FindTemplateIcon(std::int32_t templateIcon) noexcept;

// Put before a value by tree builders that assemble their column texts themselves, matching the
// two blanks the tree-item builders set values off with.
inline constexpr std::u16string_view TwoBlankPrefix = u"  ";
