#pragma once
// Builders of single information-tree lines laid out as label, value and unit: bold grey label,
// bold blue value and plain blue unit, value and unit set off by two blanks (an empty text leaves
// its column empty). Value lines carry flags 0x08000000, title lines 0x10000000. None adds the
// line to a tree: the caller does, and may change flags or colours first.

#include "Quillonview/gentree/GenTreeItem.h"

#include <cstdint>
#include <string>
#include <string_view>

GenTreeItem MakeValueNodeU8(std::u16string_view label, const std::uint8_t& value, std::u16string_view unit = {});
GenTreeItem MakeValueNodeI8(std::u16string_view label, const std::int8_t& value, std::u16string_view unit = {});
GenTreeItem MakeValueNodeInt(std::u16string_view label, const std::uint32_t& value, std::u16string_view unit = {});
GenTreeItem MakeValueNodeU64(std::u16string_view label, const std::uint64_t& value, std::u16string_view unit = {});
GenTreeItem MakeValueNodeText(std::u16string_view label, const char16_t* value, std::u16string_view unit = {});
GenTreeItem MakeValueNodeUtf8(std::u16string_view label, const std::string& value, std::u16string_view unit = {});
GenTreeItem MakeLabelValueNode(std::u16string_view label, std::u16string_view value);
// Value "  (n)" for a count of 0 or more, empty for a negative count; value in plain blue.
GenTreeItem MakeCountNode(std::u16string_view label, std::int32_t count);
// Bold blue label, plain blue value.
GenTreeItem MakeEntryNode(std::u16string_view label, std::u16string_view value);
// Title line: bold blue label, plain blue value, extra text in the third column.
GenTreeItem MakeTitleNode(std::u16string_view label, std::u16string_view value, std::u16string_view extra = {});
// Section line: bold grey label only.
GenTreeItem MakeSectionNode(std::u16string_view label);

// Numbers of gains, angles and distances: "%f" (or "%+f") without trailing zeros and without a
// decimal point for integral values, never "-0"; the exponent form when the plain one would take
// 63 characters or more.
std::u16string FormatNumber(double value);
std::u16string FormatSignedNumber(double value);
