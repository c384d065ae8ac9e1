#pragma once
// The names of the tables a PID carries, as the PID tree shows them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TableDecoder {
class Mp2TableDecoder;
}

// A table's names as the PID tree shows them.
struct TableNames {
    std::u16string name;
    std::u16string shortName;   // empty: the name
};
using TableNameLookup = std::function<std::optional<TableNames>(int32_t tableId)>;

// The names of the tables, in order, each once ("Unknown" for a table without template; a name
// contained anywhere in the text so far is not added), joined by ", "; longer than 60 characters,
// the short names instead.
std::u16string JoinTableNames(const std::vector<int32_t>& tableIds, const TableNameLookup& lookup);
// The same with a table decoder as the lookup (under its current standard).
std::u16string JoinTableNames(const TableDecoder::Mp2TableDecoder& decoder, const std::vector<int32_t>& tableIds,
                              bool customOnly);
