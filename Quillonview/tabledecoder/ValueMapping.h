#pragma once
// Value-to-text mappings of the templates, and their lookup with the standards' fallback: a
// standard without its own mapping of a name falls back to the mpeg one (ISDB and DVB-RCS to DVB
// first), and a standard's own mapping is completed by the mpeg values (the secondary mapping).

#include "Quillonview/tabledecoder/ItemKey.h"
#include "Quillonview/tabledecoder/TextFormat.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TableDecoder {

struct ValueRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    TextFormat format;
};

struct ValueMapping {
    std::u16string name;
    std::int32_t standard = 0;
    std::vector<ValueRange> ranges;  // document order
    std::map<std::int32_t, TextFormat> values;

    // The exact value first, then the first range holding it; null when neither.
    const TextFormat* Find(std::int32_t value) const;
};

// Custom and built-in mappings share one name space: the custom flag of the key is always false.
using ValueMappingMap = std::map<ItemKey<std::u16string>, ValueMapping>;

// The mapping of `name` for `standard`, and the secondary mapping that completes it (or null).
const ValueMapping* FindValueMapping(const ValueMappingMap& mappings, std::u16string_view name,
                                     std::int32_t standard, const ValueMapping** secondary);
// The text format of `value` in the primary mapping, else in the secondary one; null when neither.
const TextFormat* FindValueString(const ValueMappingMap& mappings, std::u16string_view name, std::int32_t value,
                                  std::int32_t standard);

}  // namespace TableDecoder
