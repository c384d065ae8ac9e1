/*
 * Converts broadcast text bytes to UTF-16. DvbTextToWide picks the character table from the first
 * byte and sends the text to the matching converter: DefaultTable for the built-in table with its
 * combining marks, CodePage for platform code pages, or CleanUnicode after a two-byte or UTF-8
 * decode. Those results are cut at kMaxCharacters. AtscSegmentToWide is a separate path without
 * that limit: it expands a compressed segment through AtscHuffmanDecode and widens each byte
 * according to the segment's mode.
 */
#include "filters/ZqDsDemux/tslib/SiText.h"

#include "Quillonview/tabledecoder/AtscHuffmanTables.h"
#include "platform/os/CodePage.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ZqapiTs {

namespace {

// Counts UTF-16 units of output, not input bytes.
constexpr std::size_t kMaxCharacters = 255;

// The default table: bytes map to the same code point except these.
constexpr std::pair<std::uint8_t, char16_t> kDefaultExceptions[] = {
    {0xA8, 0x00A4}, {0xA9, 0x2018}, {0xAA, 0x201C}, {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193},
    {0xB4, 0x00D7}, {0xB8, 0x00F7}, {0xB9, 0x2019}, {0xBA, 0x201D}, {0xD0, 0x2015}, {0xD1, 0x00B9}, {0xD2, 0x2117},
    {0xD3, 0x00A9}, {0xD4, 0x00AE}, {0xD5, 0x266A}, {0xD6, 0x00AC}, {0xD7, 0x00A6}, {0xDC, 0x215B}, {0xDF, 0x215E},
    {0xE0, 0x2126}, {0xE1, 0x00C6}, {0xE2, 0x0110}, {0xE3, 0x00AA}, {0xE4, 0x0126}, {0xE6, 0x0132}, {0xE7, 0x013F},
    {0xE8, 0x0141}, {0xE9, 0x00D8}, {0xEA, 0x0152}, {0xEB, 0x00BA}, {0xEC, 0x00DE}, {0xED, 0x0166}, {0xEE, 0x014A},
    {0xEF, 0x0149}, {0xF0, 0x0138}, {0xF1, 0x00E6}, {0xF2, 0x0111}, {0xF3, 0x00F0}, {0xF4, 0x0127}, {0xF5, 0x0131},
    {0xF6, 0x0133}, {0xF7, 0x0140}, {0xF8, 0x0142}, {0xF9, 0x00F8}, {0xFA, 0x0153}, {0xFB, 0x00DF}, {0xFC, 0x00FE},
    {0xFD, 0x0167}, {0xFE, 0x014B}, {0xFF, 0x00AD}};

// Starts from the identity mapping and then overwrites the exceptions. Being constexpr, it lets
// kDefaultTable be built at compile time, so nothing depends on initialisation order.
constexpr std::array<char16_t, 256> MakeDefaultTable()
{
    std::array<char16_t, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) {
        t[i] = static_cast<char16_t>(i);
    }
    for (const auto& [b, c] : kDefaultExceptions) {
        t[b] = c;
    }
    return t;
}

constexpr std::array<char16_t, 256> kDefaultTable = MakeDefaultTable();

struct Pair {
    char letter;
    char16_t composed;
};
struct MarkPairs {
    std::uint8_t mark;
    // The list refers to a backing array that lives as long as the kDiacritics object it
    // initialises. A copy of a MarkPairs doesn't extend the life of that array.
    std::initializer_list<Pair> pairs;
    char16_t spacing;  // the spacing mark for "mark + space", 0 when there is none
};

const MarkPairs kDiacritics[] = {
    {0xC1, {{'A', 0x00C0}, {'E', 0x00C8}, {'I', 0x00CC}, {'O', 0x00D2}, {'U', 0x00D9}, {'a', 0x00E0}, {'e', 0x00E8}, {'i', 0x00EC}, {'o', 0x00F2}, {'u', 0x00F9}}, 0},
    {0xC2, {{'A', 0x00C1}, {'C', 0x0106}, {'E', 0x00C9}, {'I', 0x00CD}, {'L', 0x0139}, {'N', 0x0143}, {'O', 0x00D3}, {'R', 0x0154}, {'S', 0x015A}, {'U', 0x00DA}, {'Y', 0x00DD}, {'Z', 0x0179}, {'a', 0x00E1}, {'c', 0x0107}, {'e', 0x00E9}, {'g', 0x01F5}, {'i', 0x00ED}, {'l', 0x013A}, {'n', 0x0144}, {'o', 0x00F3}, {'r', 0x0155}, {'s', 0x015B}, {'u', 0x00FA}, {'y', 0x00FD}, {'z', 0x017A}}, 0x00B4},
    {0xC3, {{'A', 0x00C2}, {'C', 0x0108}, {'E', 0x00CA}, {'G', 0x011C}, {'H', 0x0124}, {'I', 0x00CE}, {'J', 0x0134}, {'O', 0x00D4}, {'S', 0x015C}, {'U', 0x00DB}, {'W', 0x0174}, {'Y', 0x0176}, {'a', 0x00E2}, {'c', 0x0109}, {'e', 0x00EA}, {'g', 0x011D}, {'h', 0x0125}, {'i', 0x00EE}, {'j', 0x0135}, {'o', 0x00F4}, {'s', 0x015D}, {'u', 0x00FB}, {'w', 0x0175}, {'y', 0x0177}}, 0},
    {0xC4, {{'A', 0x00C3}, {'I', 0x0128}, {'N', 0x00D1}, {'O', 0x00D5}, {'U', 0x0168}, {'a', 0x00E3}, {'i', 0x0129}, {'n', 0x00F1}, {'o', 0x00F5}, {'u', 0x0169}}, 0},
    {0xC5, {{'A', 0x0100}, {'E', 0x0112}, {'I', 0x012A}, {'O', 0x014C}, {'U', 0x016A}, {'a', 0x0101}, {'e', 0x0113}, {'i', 0x012B}, {'o', 0x014D}, {'u', 0x016B}}, 0},
    {0xC6, {{'A', 0x0102}, {'G', 0x011E}, {'U', 0x016C}, {'a', 0x0103}, {'g', 0x011F}, {'u', 0x016D}}, 0x02D8},
    {0xC7, {{'C', 0x010A}, {'E', 0x0116}, {'G', 0x0120}, {'I', 0x0130}, {'Z', 0x017B}, {'c', 0x010B}, {'e', 0x0117}, {'g', 0x0121}, {'z', 0x017C}}, 0},
    {0xC8, {{'A', 0x00C4}, {'E', 0x00CB}, {'I', 0x00CF}, {'O', 0x00D6}, {'U', 0x00DC}, {'Y', 0x0178}, {'a', 0x00E4}, {'e', 0x00EB}, {'i', 0x00EF}, {'o', 0x00F6}, {'u', 0x00FC}, {'y', 0x00FF}}, 0x00A8},
    {0xCA, {{'A', 0x00C5}, {'U', 0x016E}, {'a', 0x00E5}, {'u', 0x016F}}, 0x02DA},
    {0xCB, {{'C', 0x00C7}, {'G', 0x0122}, {'K', 0x0136}, {'L', 0x013B}, {'N', 0x0145}, {'R', 0x0156}, {'S', 0x015E}, {'T', 0x0162}, {'c', 0x00E7}, {'k', 0x0137}, {'l', 0x013C}, {'n', 0x0146}, {'r', 0x0157}, {'s', 0x015F}, {'t', 0x0163}}, 0x00B8},
    {0xCD, {{'O', 0x0150}, {'U', 0x0170}, {'o', 0x0151}, {'u', 0x0171}}, 0},
    {0xCE, {{'A', 0x0104}, {'E', 0x0118}, {'I', 0x012E}, {'U', 0x0172}, {'a', 0x0105}, {'e', 0x0119}, {'i', 0x012F}, {'u', 0x0173}}, 0x02DB},
    {0xCF, {{'C', 0x010C}, {'D', 0x010E}, {'E', 0x011A}, {'L', 0x013D}, {'N', 0x0147}, {'R', 0x0158}, {'S', 0x0160}, {'T', 0x0164}, {'Z', 0x017D}, {'c', 0x010D}, {'d', 0x010F}, {'e', 0x011B}, {'l', 0x013E}, {'n', 0x0148}, {'r', 0x0159}, {'s', 0x0161}, {'t', 0x0165}, {'z', 0x017E}}, 0x02C7},
};

// Returns 0 when there is no composed character, which is unambiguous because no pair in the table
// composes to 0. The mark 0xC2 followed by 'e' gives U+00E9, and followed by a space gives the
// spacing mark U+00B4.
char16_t ComposePair(std::uint8_t mark, std::uint8_t next)
{
    for (const MarkPairs& m : kDiacritics) {
        if (m.mark != mark) {
            continue;
        }
        if (next == ' ') {
            return m.spacing;
        }
        for (const Pair& p : m.pairs) {
            if (static_cast<std::uint8_t>(p.letter) == next) {
                return p.composed;
            }
        }
        return 0;
    }
    return 0;
}

std::u16string DefaultTable(const std::uint8_t* b, std::int32_t n)
{
    std::u16string out;
    for (std::int32_t i = 0; i < n && out.size() < kMaxCharacters; ++i) {
        const std::uint8_t c = b[i];
        if (c == 0) {
            break;
        }
        // The mark comes before its letter, so the pair 0xC8 0x75 becomes the single character
        // U+00FC and the extra increment skips the letter. When nothing composes, or the mark is
        // the last byte, it goes through the table like other bytes and the next byte is handled
        // on its own.
        if (c >= 0xC1 && c <= 0xCF && i + 1 < n) {
            if (const char16_t composed = ComposePair(c, b[i + 1])) {
                out.push_back(composed);
                ++i;
                continue;
            }
        }
        // Control codes give no output and don't count towards the limit.
        if (c >= 0x80 && c <= 0x9F) {
            continue;
        }
        out.push_back(kDefaultTable[c]);
    }
    return out;
}

std::u16string CodePage(std::uint32_t codePage, const std::uint8_t* b, std::int32_t n)
{
    std::string bytes;
    // A negative n would turn into a huge size_t without the clamp.
    bytes.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) {
        // Control codes are taken out before the conversion, as afterwards they could no longer be
        // told from text by their byte value.
        if (b[i] < 0x80 || b[i] > 0x9F) {
            bytes.push_back(static_cast<char>(b[i]));
        }
    }
    std::u16string out;
    // A failed conversion gives an empty string, the same as empty input.
    if (!Platform::MultiByteToWide(codePage, bytes, out)) {
        return {};
    }
    if (out.size() > kMaxCharacters) {
        out.resize(kMaxCharacters);
    }
    return out;
}

// Two-byte and UTF-8 text: control-code characters U+E080 to U+E09F are dropped, a zero ends it.
std::u16string CleanUnicode(std::u16string text)
{
    std::u16string out;
    for (char16_t c : text) {
        // Characters dropped below don't use up the limit, since it is measured on the output.
        if (c == 0 || out.size() >= kMaxCharacters) {
            break;
        }
        if (c >= 0xE080 && c <= 0xE09F) {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::u16string DvbTextToWide(const std::uint8_t* b, std::int32_t n)
{
    if (b == nullptr || n <= 0) {
        return {};
    }
    const std::uint8_t first = b[0];
    // The table number is stripped before conversion. A first byte of 0x01 selects code page 28595
    // and 0x0B selects 28605; 0x08 is not in the range and ends up in DefaultTable.
    if ((first >= 0x01 && first <= 0x07) || (first >= 0x09 && first <= 0x0B)) {
        return CodePage(28591 + first + 3, b + 1, n - 1);  // ISO/IEC 8859-(first + 4)
    }
    if (first == 0x10) {
        if (n >= 3 && b[1] == 0x00) {
            const std::uint8_t part = b[2];
            // Here the part number is given directly in the third byte: 2 selects code page 28592,
            // and the text starts at the fourth byte. There is no part 12 in ISO/IEC 8859.
            if ((part >= 1 && part <= 11) || (part >= 13 && part <= 15)) {
                return CodePage(28590 + part, b + 3, n - 3);
            }
        }
        return DefaultTable(b, n);
    }
    if (first == 0x11 || first == 0x14) {
        std::u16string text;
        // Units are big-endian: 0x04 0x10 gives U+0410. The bound i + 1 < n leaves out an odd last
        // byte.
        for (std::int32_t i = 1; i + 1 < n; i += 2) {
            text.push_back(static_cast<char16_t>((b[i] << 8) | b[i + 1]));
        }
        return CleanUnicode(std::move(text));
    }
    if (first == 0x12) {
        return CodePage(949, b + 1, n - 1);
    }
    if (first == 0x13) {
        return CodePage(936, b + 1, n - 1);
    }
    if (first == 0x15) {
        std::u16string text;
        Platform::MultiByteToWide(Platform::kCodePageUtf8, std::string_view(reinterpret_cast<const char*>(b + 1), static_cast<std::size_t>(n - 1)), text);
        return CleanUnicode(std::move(text));
    }
    // The first byte is part of the text here, so it is passed on with the rest.
    return DefaultTable(b, n);
}

// Decodes bits, highest first, by walking a tree chosen by the previous symbol. Output is appended
// to `out`, which is not cleared. False means an unknown compression type; running out of input or
// table ends the decode with true and whatever was produced so far.
bool AtscHuffmanDecode(std::int32_t compressionType, const std::uint8_t* bytes, std::int32_t count, std::vector<std::uint8_t>& out)
{
    using namespace TableDecoder::AtscHuffmanTables;
    const std::uint8_t* table = nullptr;
    std::size_t size = 0;
    if (compressionType == 1) {
        table = kAtscHuffmanTitle;
        size = sizeof(kAtscHuffmanTitle);
    } else if (compressionType == 2) {
        table = kAtscHuffmanDescription;
        size = sizeof(kAtscHuffmanDescription);
    } else {
        return false;
    }
    // The table starts with one big-endian 16-bit offset per prior symbol, pointing to that
    // symbol's tree. A prior never exceeds 127, because leaves carry seven bits and raw bytes from
    // 0x80 up don't become one, so the index stays within the first 256 bytes.
    auto root = [&](std::uint32_t prior) -> std::size_t {
        return static_cast<std::size_t>((table[2 * prior] << 8) | table[2 * prior + 1]);
    };
    std::uint32_t prior = 0;
    std::size_t node = root(0);
    bool raw = false;
    std::uint32_t rawByte = 0;
    std::int32_t rawBits = 0;
    // 64 bits, because a large count times 8 would overflow a 32-bit integer.
    const std::int64_t totalBits = static_cast<std::int64_t>(std::max(count, 0)) * 8;
    for (std::int64_t bit = 0; bit < totalBits; ++bit) {
        const std::uint32_t value = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
        if (raw) {
            rawByte = (rawByte << 1) | value;
            // Gathers eight bits for a raw byte; the second condition also closes the byte on the
            // last bit of input.
            if (++rawBits < 8 && bit + 1 < totalBits) {
                continue;
            }
            if (rawByte != 27) {
                out.push_back(static_cast<std::uint8_t>(rawByte));
            }
            // A raw byte below 0x80 ends raw mode and becomes the prior that selects the next
            // tree. After a byte from 0x80 up the next eight bits are raw again, without another
            // escape symbol.
            if (rawByte < 0x80) {
                prior = rawByte;
                raw = false;
                node = root(prior);
            }
            rawByte = 0;
            rawBits = 0;
            continue;
        }
        // A node is two bytes; a branch is a leaf (bit 7) or the next node counted from the root.
        if (node + 1 >= size) {
            // Keeps both branch bytes of the node inside the table.
            break;
        }
        const std::uint8_t branch = table[node + value];
        if ((branch & 0x80) == 0) {
            // Node numbers count in two-byte steps from the root of the current tree, so a branch
            // of 3 leads to root + 6.
            node = root(prior) + 2u * branch;
            continue;
        }
        const std::uint32_t symbol = branch & 0x7F;
        // Symbol 27 is an escape: it isn't written, but makes the following eight bits a raw byte.
        if (symbol != 27) {
            out.push_back(static_cast<std::uint8_t>(symbol));
        } else {
            raw = true;
        }
        prior = symbol;
        // Each symbol restarts at the tree of the symbol just read, so one wrong bit can change
        // the decoding of what follows.
        node = root(prior);
    }
    return true;
}

std::u16string AtscSegmentToWide(const std::uint8_t* bytes, std::int32_t count, std::int32_t compressionType, std::int32_t mode)
{
    std::vector<std::uint8_t> decoded;
    if (compressionType == 0) {
        decoded.assign(bytes, bytes + std::max(count, 0));
    } else if (!AtscHuffmanDecode(compressionType, bytes, count, decoded)) {
        return {};
    }
    // These modes serve as the high byte of a UTF-16 unit; 0xFF takes the bytes as they are, and
    // other modes give an empty string.
    const bool paged = (mode >= 0x00 && mode <= 0x06) || (mode >= 0x09 && mode <= 0x10) || (mode >= 0x20 && mode <= 0x27) ||
                       (mode >= 0x30 && mode <= 0x33);
    if (!paged && mode != 0xFF) {
        return {};
    }
    std::u16string out;
    for (std::uint8_t b : decoded) {
        // With mode 0x04 the byte 0x10 becomes 0x0410.
        out.push_back(static_cast<char16_t>(mode == 0xFF ? b : mode * 256 + b));
    }
    return out;
}

}  // namespace ZqapiTs
