/*
 * Turns DVB service text into UTF-16 and maps character table numbers to the identifiers kept in
 * the settings. DecodeDvbText hands ARIB strings over whole; for other tables ReadSelector
 * measures the selector at the front and names its table. The caller's table number wins over that
 * one unless it asks for automatic detection, but the selector bytes are skipped either way. The
 * remaining bytes then go to the default table, the two-byte form or a platform code page, and
 * each of these ends the text at the first zero character.
 */
#include "Quillonview/tabledecoder/DvbText.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "Quillonview/tabledecoder/AribText.h"
#include "Quillonview/tabledecoder/DvbTextTables.h"
#include "platform/os/CodePage.h"
#include "platform/os/Utf8.h"

namespace TableDecoder {

// ---------------------------------------------------------------------------------------------
// Character table list

namespace {

// Index and number part ways after 11: element 12 holds table 13, so lookups search by number
// instead of indexing. Changing an identifier makes settings saved with the old one fall back to
// automatic detection.
constexpr std::array<CharacterTable, 22> kCharacterTables{{
    {0, u"Default DVB", u"ISO 6937", u"char_table_default"},
    {1, u"West European", u"ISO 8859-1", u"char_table_iso8859_1"},
    {2, u"East European", u"ISO 8859-2", u"char_table_iso8859_2"},
    {3, u"South European", u"ISO 8859-3", u"char_table_iso8859_3"},
    {4, u"North(-East) European", u"ISO 8859-4", u"char_table_iso8859_4"},
    {5, u"Latin/Cyrillic", u"ISO 8859-5", u"char_table_iso8859_5"},
    {6, u"Latin/Arabic", u"ISO 8859-6", u"char_table_iso8859_6"},
    {7, u"Latin/Greek", u"ISO 8859-7", u"char_table_iso8859_7"},
    {8, u"Latin/Hebrew", u"ISO 8859-8", u"char_table_iso8859_8"},
    {9, u"West European & Turkish", u"ISO 8859-9", u"char_table_iso8859_9"},
    {10, u"North European", u"ISO 8859-10", u"char_table_iso8859_10"},
    {11, u"Thai", u"ISO 8859-11", u"char_table_iso8859_11"},
    {13, u"Baltic", u"ISO 8859-13", u"char_table_iso8859_13"},
    {14, u"Celtic", u"ISO 8859-14", u"char_table_iso8859_14"},
    {15, u"West European", u"ISO 8859-15", u"char_table_iso8859_15"},
    {16, u"UTF-16", u"ISO 10646-1", u"char_table_iso10646_1"},
    {17, u"Korean", u"KSC5601-1987", u"char_table_kcs5601"},
    {18, u"Simplified Chinese", u"GB-2312-1980", u"char_table_gb2312"},
    {19, u"Traditional Chinese", u"Big5 subset", u"char_table_big5_subset_iso10646_1"},
    {20, u"UTF-8", u"ISO 10646-1", u"char_table_utf8"},
    {21, u"ARIB", u"Japanese", u"char_table_arib"},
    {22, u"Auto Detect", u"", u"char_table_auto_detect"},
}};

}  // namespace

std::span<const CharacterTable> GetCharacterTables() {
    return kCharacterTables;
}

std::u16string_view CharacterTableIdentifier(std::uint32_t number) {
    for (const CharacterTable& entry : kCharacterTables) {
        if (entry.number == number) return entry.identifier;
    }
    return u"char_table_default";
}

std::uint32_t CharacterTableNumber(std::u16string_view identifier) {
    for (const CharacterTable& entry : kCharacterTables) {
        if (entry.identifier == identifier) return entry.number;
    }
    // The two lookups fall back differently. Number 12 gives "char_table_default", which comes
    // back as 0, while an unknown identifier gives 22.
    return kCharTableAutoDetect;
}

std::u16string FormatCharacterTableName(const CharacterTable& entry) {
    std::u16string text(entry.name);
    if (!entry.standard.empty()) {
        text += u" (";
        text += entry.standard;
        text += u')';
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

// Output limits: the default table stops after 255 characters; the two-byte form reads at most
// 512 bytes; a code-page conversion that needs more than 256 units fails as a whole.
constexpr std::size_t kDefaultTableMaxChars = 255;
constexpr std::size_t kUcs2MaxBytes = 512;
constexpr std::size_t kConversionMaxUnits = 256;

struct Selector {
    std::size_t skip;
    std::uint32_t table;
};

// The selector length and the table the first byte names. Not called for a first byte of 0.
Selector ReadSelector(const std::uint8_t* bytes, std::size_t count) {
    // Needs at least one byte; the caller has already turned away empty input.
    const std::uint8_t first = bytes[0];
    if (first >= 0x20) return {0, kCharTableDefault};
    // 0x01 selects table 5 and 0x07 table 11.
    if (first >= 0x01 && first <= 0x07) return {1, first + 4u};
    if (first == 0x08) return {1, kCharTableBig5Subset};  // there is no table 12: read as 0x14
    // 0x09 selects table 13 and 0x0B table 15.
    if (first >= 0x09 && first <= 0x0B) return {1, first + 4u};
    if (first == 0x10) {
        // A selector cut short still reports its full length of 3, which exceeds the count, so the
        // caller returns empty text.
        if (count < 3) return {3, kCharTableDefault};
        const std::uint32_t part = (std::uint32_t{bytes[1]} << 8) | bytes[2];
        // Part 12 passes this test too, but DecodeDvbText has no code page for it and reads it
        // with the default table.
        return {3, (part >= 1 && part <= 15) ? part : kCharTableDefault};
    }
    // 0x11 gives 16 (two-byte form) and 0x15 gives 20 (UTF-8).
    if (first >= 0x11 && first <= 0x15) return {1, first - 0x11u + kCharTableUcs2};
    // 0x1F is followed by one more identifying byte, which is skipped with it.
    if (first == 0x1F) return {2, kCharTableDefault};
    return {1, kCharTableDefault};  // 0x0C-0x0F and 0x16-0x1E: reserved, read as table 00
}

void CutAtZero(std::u16string& text) {
    const std::size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
}

// Each pass makes one character from one byte, or from a diacritic byte and the letter after it.
std::u16string DecodeDefaultTable(const std::uint8_t* bytes, std::size_t count) {
    using DvbTextTables::kIso6937Compose;
    using DvbTextTables::kIso6937High;
    std::u16string text;
    text.reserve(std::min(count, kDefaultTableMaxChars));
    for (std::size_t i = 0; i < count && text.size() < kDefaultTableMaxChars; ++i) {
        const std::uint8_t b = bytes[i];
        char16_t c;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC0 && b <= 0xCF && i + 1 < count && bytes[i + 1] < 0x80 &&
                   kIso6937Compose[b - 0xC0][bytes[i + 1]] != 0) {
            c = kIso6937Compose[b - 0xC0][bytes[i + 1]];
            // The letter was used up by the pair, so it must not be decoded again.
            ++i;
        } else {
            // A diacritic byte that is last, or does not compose with its successor, stands alone;
            // the successor is then decoded in the next pass.
            c = kIso6937High[b - 0x80];
        }
        // Stops at a zero byte and equally at a table entry of zero.
        if (c == 0) break;
        text += c;
    }
    return text;
}

std::u16string DecodeUcs2(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, kUcs2MaxBytes);
    std::u16string text;
    text.reserve((count + 1) / 2);
    for (std::size_t i = 0; i < count; i += 2) {
        // An odd last byte becomes the high half of a unit: a lone 0x41 gives U+4100.
        const std::uint8_t low = i + 1 < count ? bytes[i + 1] : 0;
        char16_t unit = static_cast<char16_t>((bytes[i] << 8) | low);
        // The two-byte forms of the EN 300 468 control codes are handed on as the one-byte ones.
        if (unit >= 0xE080 && unit <= 0xE09F) unit = static_cast<char16_t>(unit & 0xFF);
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

// The first code page of the list that this system can convert, or 0.
std::uint32_t FirstSupported(std::initializer_list<std::uint32_t> codePages) {
    // The order of the list is the order of preference.
    for (std::uint32_t cp : codePages) {
        if (Platform::IsCodePageSupported(cp)) return cp;
    }
    return 0;
}

std::uint32_t CodePageOfTable(std::uint32_t table) {
    switch (table) {
        case 13: return 28603;
        case 15: return 28605;
        // KS X 1001 and GB 2312 in their EUC forms; the wider Windows pages only where the EUC
        // forms are missing (they decode the same two-byte range identically).
        case kCharTableKorean: return FirstSupported({51949, 949});
        case kCharTableGb2312: return FirstSupported({51936, 20936, 936});
        // Table 1 gives 28591 and table 11 gives 28601.
        default: return 28590 + table;  // ISO 8859 part N
    }
}

std::u16string DecodeCodePage(std::uint32_t codePage, const std::uint8_t* bytes, std::size_t count) {
    std::u16string text;
    const std::string_view input(reinterpret_cast<const char*>(bytes), count);
    if (codePage == Platform::kCodePageUtf8) {
        Platform::AppendUtf8ToUtf16(input, text);
    } else if (codePage == 0 || !Platform::MultiByteToWide(codePage, input, text)) {
        // Code page 0 is what FirstSupported returns when none of its pages is available.
        return {};
    }
    // Checked before the cut at zero, so units behind a zero count against the limit as well.
    if (text.size() > kConversionMaxUnits) return {};
    CutAtZero(text);
    return text;
}

}  // namespace

std::u16string DecodeDvbText(const std::uint8_t* bytes, std::int32_t count, std::uint32_t table) {
    if (bytes == nullptr || count <= 0) return {};
    const std::size_t size = static_cast<std::size_t>(count);
    // Comes before the zero check and the selector, since neither applies to an ARIB string.
    if (table == kCharTableArib) return Arib2Unicode::Decode(bytes, count);
    if (bytes[0] == 0x00) return {};

    const Selector selector = ReadSelector(bytes, size);
    // A selector with no text behind it.
    if (selector.skip >= size) return {};
    const std::uint32_t used = table == kCharTableAutoDetect ? selector.table : table;
    const std::uint8_t* text = bytes + selector.skip;
    const std::size_t length = size - selector.skip;

    // Table 12 is left out on purpose of this range, because the formula in CodePageOfTable would
    // otherwise make a code page for it.
    if ((used >= 1 && used <= 11) || (used >= 13 && used <= 15)) {
        return DecodeCodePage(CodePageOfTable(used), text, length);
    }
    switch (used) {
        case kCharTableUcs2:
        case kCharTableBig5Subset: return DecodeUcs2(text, length);
        case kCharTableKorean:
        case kCharTableGb2312: return DecodeCodePage(CodePageOfTable(used), text, length);
        case kCharTableUtf8: return DecodeCodePage(Platform::kCodePageUtf8, text, length);
        // Reached by table 0, by 12 and by numbers outside the list; 22 has been replaced by the
        // selector's table.
        default: return DecodeDefaultTable(text, length);
    }
}

}  // namespace TableDecoder
