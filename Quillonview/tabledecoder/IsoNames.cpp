/*
 * Turns the 24-bit language and country codes of broadcast data into text and looks up their
 * English names. Each GetName folds the letter case of the code, then searches a hash map that is
 * built from the generated rows on the first call and never changed afterwards.
 */
#include "Quillonview/tabledecoder/IsoNames.h"

#include <span>
#include <unordered_map>

#include "Quillonview/tabledecoder/IsoNameTables.h"
#include "platform/os/CodePage.h"

namespace TableDecoder {

namespace {

using NameMap = std::unordered_map<std::u16string, std::u16string>;

NameMap BuildMap(std::span<const IsoNameTables::IsoNameRow> rows) {
    NameMap map;
    map.reserve(rows.size());
    for (const IsoNameTables::IsoNameRow& row : rows) map.emplace(row.code, row.name);  // first row wins
    return map;
}

// Lower case as the lookup compares: ASCII and Latin-1 capitals (not the multiplication sign).
std::u16string FoldCase(std::u16string_view code) {
    std::u16string folded(code);
    for (char16_t& c : folded) {
        // Both ranges sit 32 below their lower-case forms, so 0xC4 becomes 0xE4; without the
        // exception 0xD7 would turn into 0xF7, the division sign.
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
    }
    return folded;
}

// Returns a reference into map or unknown itself, so both must outlive the caller's use of it; the
// two GetName methods pass function-local statics.
const std::u16string& Find(const NameMap& map, std::u16string_view code, const std::u16string& unknown) {
    const auto it = map.find(FoldCase(code));
    return it == map.end() ? unknown : it->second;
}

}  // namespace

std::u16string CodeToText(std::uint32_t code) {
    char bytes[3];
    std::size_t length = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // 0x656E67 yields the bytes 0x65, 0x6E, 0x67; 0x656E00 stops after two, and 0 gives no
        // bytes at all.
        const char b = static_cast<char>((code >> shift) & 0xFF);
        if (b == 0) break;
        bytes[length++] = b;
    }
    std::u16string text;
    Platform::MultiByteToWide(Platform::kCodePageThreadAnsi, std::string_view(bytes, length), text);
    return text;
}

const std::u16string& ISO639Decoder::GetName(std::u16string_view code) {
    static const NameMap names = BuildMap(IsoNameTables::kIso639Rows);
    static const std::u16string unknown = u"Unknown language code";
    return Find(names, code, unknown);
}

const std::u16string& ISO3166Decoder::GetName(std::u16string_view code) {
    static const NameMap names = BuildMap(IsoNameTables::kIso3166Rows);
    static const std::u16string unknown = u"Unknown country code";
    return Find(names, code, unknown);
}

}  // namespace TableDecoder
