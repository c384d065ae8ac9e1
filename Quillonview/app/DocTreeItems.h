#pragma once
// The common three-column lines of the document's information trees (label, middle value,
// value), an address-and-port formatter, and the names of the tables a PID carries.

#include "Quillonview/infotrees/TableNameJoin.h"
#include "Quillonview/gentree/GenTreeItem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TableDecoder {
class Mp2TableDecoder;
}

// Every builder: item id -1 (key mask 0), icon 1, flags 0x8000000, user value 0; column 1 the
// label (bold grey), column 2 the middle value (bold blue), column 3 the value (blue); the last
// two set off by two blanks when not empty.
GenTreeItem MakeLabelIdValueItem(std::u16string_view label, uint16_t id, std::u16string_view value);
GenTreeItem MakeLabelEmptyItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelHexBytesItem(std::u16string_view label, const std::vector<uint8_t>& bytes,
                                  std::u16string_view value);
GenTreeItem MakeLabelIndependentItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelReservedItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelUtf8Item(std::u16string_view label, std::string_view utf8, std::u16string_view value);
GenTreeItem MakeLabelRouteItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelMmtItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelPortItem(std::u16string_view label, std::u16string_view value);
GenTreeItem MakeLabelValueItem(std::u16string_view label, std::u16string_view value);
// A section line: user value 37, icon 2, the label bold blue.
GenTreeItem MakeSectionItem(std::u16string_view label, std::u16string_view middle, std::u16string_view value);

// "address:port".
std::u16string FormatAddressPort(std::u16string_view address, uint16_t port);

// The names of the tables a PID carries: JoinTableNames.

