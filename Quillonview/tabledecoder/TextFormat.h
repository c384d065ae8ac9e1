#pragma once
// The look of one presentation text: the text itself, weight, colour and icon.

#include <cstdint>
#include <string>

namespace TableDecoder {

struct TextFormat {
    std::u16string text;
    bool bold = false;
    std::uint32_t colour = 0;  // 0x00BBGGRR; 0 is black
    std::int32_t icon = -1;    // tree image number; -1 = no icon

    bool operator==(const TextFormat&) const = default;
};

}  // namespace TableDecoder
