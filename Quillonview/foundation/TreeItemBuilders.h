#pragma once
// Builders of the information-tree lines that every view shows in the same visual language: a
// bold grey label, a bold blue value and an optional plain blue remark, value and remark set off
// by two blanks. They only make the line record; the caller adds it to its tree.

#include "Quillonview/gentree/GenTreeItem.h"

#include <cstdint>
#include <string>
#include <string_view>

class TempString;

// prefix + text when text is not empty, else the empty text.
std::u16string PrefixIfNotEmpty(std::u16string_view prefix, std::u16string_view text);

// Label/value line: grey bold label, blue bold value, blue plain remark; key mask 1, flags
// 0x08000000. The value may be text, a number (decimal) or a bool ("Yes"/"No").
GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, std::u16string_view value,
                                    std::u16string_view extra = {});
// Zero-terminated text; without this form a literal would pick the bool form.
GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, const char16_t* value,
                                    std::u16string_view extra = {});
// A formatted text; spelled out because a TempString converts to text and to a pointer alike.
GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, const TempString& value,
                                    std::u16string_view extra = {});
GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, std::int32_t value,
                                    std::u16string_view extra = {});
GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, bool value,
                                    std::u16string_view extra = {});

// As the label/value line with a green label and flags 0x10000000 (element lines).
GenTreeItem MakeGreenLabelValueExtraItem(std::u16string_view label, std::u16string_view value,
                                         std::u16string_view extra = {});

// Carrier-ID line: green label, key mask 8 (identified by the user value 6), flags 0x20000000.
GenTreeItem MakeCarrierIdItem(std::u16string_view label, std::u16string_view value,
                              std::u16string_view extra = {});

// A line of one text shown as a value without blanks in front (placeholders such as "No PIDs
// found"): icon 8, key mask 306 (identified by the value text), flags 0x08000000.
GenTreeItem MakeValueOnlyItem(std::u16string_view text);

// Heading line of a tree or section: green bold heading, value and detail set off by two blanks,
// automatic icon, identified by the user value (key mask 8), flags 0x20000000.
GenTreeItem MakeHeadingItem(std::int64_t userValue, std::u16string_view heading, std::u16string_view value,
                            std::u16string_view detail);
