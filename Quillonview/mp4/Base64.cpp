#include "Quillonview/mp4/Base64.h"

#include <array>
#include <string>

namespace {

constexpr std::array<std::int32_t, 256> MakeTable()
{
    std::array<std::int32_t, 256> table{};
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = i;
        table['a' + i] = 26 + i;
    }
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = 52 + i;
    }
    table['+'] = table['-'] = table['.'] = 62;
    table['/'] = table['_'] = table[','] = 63;
    return table;
}

constexpr std::array<std::int32_t, 256> kTable = MakeTable();

std::uint32_t Value(char16_t c)
{
    return c < 256 ? static_cast<std::uint32_t>(kTable[c]) : 0;
}

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

}  // namespace

void DecodeBase64(std::u16string_view input, std::vector<std::uint8_t>& out)
{
    // White space is dropped before the groups are counted. Counted as characters, as a plain
    // length of the text would count them, every line break of a wrapped certificate would shift
    // the later groups and a trailing one would cut off the last group or the whole text.
    std::u16string text;
    text.reserve(input.size());
    for (const char16_t c : input) {
        if (!IsSpace(c)) {
            text.push_back(c);
        }
    }
    const std::size_t n = text.size();
    if (n == 0) {
        out.clear();
        return;
    }
    // Trailing equals signs (at most two) only shorten the result. Of the characters before them,
    // every whole group of four gives three bytes, a rest of two or three one or two more; a lone
    // character left over carries too few bits for a byte and is passed over. (Counting it as three
    // missing characters of a last group would drop the whole group in front of it instead.)
    std::size_t data = n;
    if (text[data - 1] == u'=') {
        --data;
        if (data > 0 && text[data - 1] == u'=') {
            --data;
        }
    }
    const std::size_t groups = data / 4;
    const std::size_t rest = data % 4;
    const std::size_t tail = rest >= 2 ? rest - 1 : 0;
    out.resize(3 * groups + tail);
    std::size_t o = 0;
    std::size_t i = 0;
    for (std::size_t g = 0; g < groups; ++g, i += 4) {
        const std::uint32_t v = (Value(text[i]) << 18) | (Value(text[i + 1]) << 12) | (Value(text[i + 2]) << 6) |
                                Value(text[i + 3]);
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        out[o++] = static_cast<std::uint8_t>(v >> 8);
        out[o++] = static_cast<std::uint8_t>(v);
    }
    if (tail >= 1 && i + 1 < n) {
        out[o++] = static_cast<std::uint8_t>(Value(text[i]) * 4 + Value(text[i + 1]) / 16);
        if (tail == 2 && i + 2 < n) {
            out[o++] = static_cast<std::uint8_t>((Value(text[i + 1]) % 16) * 16 + Value(text[i + 2]) / 4);
        }
    }
    out.resize(o);
}
