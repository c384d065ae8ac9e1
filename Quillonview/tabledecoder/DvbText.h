#pragma once
// DVB SI text (EN 300 468 Annex A): an optional selector in the first bytes, then the text in one
// of the character tables, turned into UTF-16. Also the list of character tables the operator
// chooses from per broadcast standard, stored in the settings by identifier.
//
// Everything here is a pure function over its arguments and read-only data, so the processing
// thread and the GUI thread may call it at the same time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace TableDecoder {

// Character table numbers with a meaning of their own.
inline constexpr std::uint32_t kCharTableDefault = 0;      // ISO 6937, table 00 of DVB
inline constexpr std::uint32_t kCharTableUcs2 = 16;        // ISO 10646 two-byte form
inline constexpr std::uint32_t kCharTableKorean = 17;      // KS X 1001 (EUC-KR)
inline constexpr std::uint32_t kCharTableGb2312 = 18;      // GB 2312 (EUC-CN)
inline constexpr std::uint32_t kCharTableBig5Subset = 19;  // decoded as the two-byte form
inline constexpr std::uint32_t kCharTableUtf8 = 20;
inline constexpr std::uint32_t kCharTableArib = 21;        // the whole string to the ARIB decoder
inline constexpr std::uint32_t kCharTableAutoDetect = 22;  // the table named by the first byte

// One entry of the character table list.
struct CharacterTable {
    std::uint32_t number;
    std::u16string_view name;        // shown in the menu
    std::u16string_view standard;    // may be empty
    std::u16string_view identifier;  // the value kept in the settings
};

// The 22 character tables in ascending number (12 is not among them).
std::span<const CharacterTable> GetCharacterTables();

// Identifier of a table number; a number not in the list gives "char_table_default".
std::u16string_view CharacterTableIdentifier(std::uint32_t number);

// Table number of an identifier (exact, case-sensitive); an unknown identifier gives 22.
std::uint32_t CharacterTableNumber(std::u16string_view identifier);

// "Name (Standard)", or the name alone when the standard is empty.
std::u16string FormatCharacterTableName(const CharacterTable& entry);

// Decodes a DVB text string with the given character table number (22 for automatic selection
// by the first byte). Never fails: undecodable input gives shorter or empty text. Control codes
// are handed on as they are (0x80-0x9F as U+0080-U+009F); the text ends at its first zero
// character. A count of 0 or less gives empty text.
std::u16string DecodeDvbText(const std::uint8_t* bytes, std::int32_t count, std::uint32_t table);

}  // namespace TableDecoder
