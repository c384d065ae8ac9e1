/*
 * Turns ARIB 8-unit text into UTF-16. Decoder walks the bytes once: ConsumeControls applies shifts
 * and escapes, which change the sets held in G0 to G3, GL, GR or the single shift, and Run then
 * passes the next character code to Lookup with the set in force. A code without a character gives
 * 0 and is dropped by Write, whereas an unknown escape, a cut-off code or an unsupported set ends
 * decoding with the text so far. Each call of Decode uses a new Decoder, so no shift state carries
 * over.
 */
#include "Quillonview/tabledecoder/AribText.h"

#include <algorithm>
#include <array>
#include <optional>

#include "Quillonview/tabledecoder/AribJisTable.h"

namespace TableDecoder {

// ---------------------------------------------------------------------------------------------
// Code map

namespace {

struct AdditionalSymbol {
    std::uint16_t code;
    char16_t character;
};

// The additional symbols that stand for a letter or a word ([P], [字], [二], ...), sorted by code.
constexpr std::array<AdditionalSymbol, 27> kAdditionalSymbols{{
    {0x7A52, 0x0050}, {0x7A55, 0x624B}, {0x7A56, 0x5B57}, {0x7A57, 0x53CC}, {0x7A58, 0x30C7},
    {0x7A59, 0x0053}, {0x7A5A, 0x4E8C}, {0x7A5B, 0x591A}, {0x7A5C, 0x89E3}, {0x7A5E, 0x0042},
    {0x7A5F, 0x004E}, {0x7A62, 0x5929}, {0x7A63, 0x4EA4}, {0x7A64, 0x6620}, {0x7A65, 0x7121},
    {0x7A66, 0x6709}, {0x7A68, 0x524D}, {0x7A69, 0x5F8C}, {0x7A6B, 0x518D}, {0x7A6C, 0x521D},
    {0x7A6D, 0x7D42}, {0x7A6E, 0x751F}, {0x7A6F, 0x8CA9}, {0x7A70, 0x58F0}, {0x7A71, 0x5439},
    {0x7A73, 0x7908}, {0x7A74, 0x4ED6},
}};

// Codes 0xF9-0xFE of the kana sets: punctuation shared by hiragana and katakana.
constexpr std::array<char16_t, 6> kKanaSymbols{u'\u2015', u'\u3002', u'\u300C', u'\u300D', u',', u'\u30FB'};

char16_t LookupKana(char16_t base, std::uint32_t code) {
    // The test is on the full code, so these symbols exist in the upper half alone; 0x79 to 0x7E
    // give 0.
    if (code >= 0xF9 && code <= 0xFE) return kKanaSymbols[code - 0xF9];
    const std::uint32_t low = code & 0x7F;
    if (code > 0xFF || low < 0x21 || low > 0x76) return 0;
    // Both halves name the same kana: 0x24 and 0xA4 each lie 3 above the start, giving 0x3044 from
    // the hiragana base 0x3041.
    return static_cast<char16_t>(base + (low - 0x21));
}

}  // namespace

char16_t Arib2Unicode::Lookup(CharSet set, std::uint32_t code) {
    switch (set) {
        case CharSet::Alphanumeric:
            if (code >= 0x21 && code <= 0x7F) return static_cast<char16_t>(code);
            if (code >= 0xA1 && code <= 0xFF) return static_cast<char16_t>(code - 0x80);
            return 0;
        case CharSet::Hiragana: return LookupKana(0x3041, code);
        case CharSet::Katakana: return LookupKana(0x30A1, code);
        case CharSet::Kanji: {
            const std::uint32_t row = code >> 8;
            const std::uint32_t cell = code & 0xFF;
            // The limits match the table's 84 rows and 94 cells and must stay in step with them,
            // or the index would run outside. Code 0x3021 reads [15][0].
            if (row < 0x21 || row > 0x74 || cell < 0x21 || cell > 0x7E) return 0;
            return AribJisTable::kJisX0208[row - 0x21][cell - 0x21];
        }
        case CharSet::AdditionalSymbols:
            for (const AdditionalSymbol& symbol : kAdditionalSymbols) {
                if (symbol.code == code) return symbol.character;
            }
            return 0;
        case CharSet::JisX0201Katakana: return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

using CharSet = Arib2Unicode::CharSet;

constexpr std::size_t kMaxUnits = 512;

// Control codes of the 8-unit code that the decoder acts on.
constexpr std::uint8_t kLs0 = 0x0F;
constexpr std::uint8_t kLs1 = 0x0E;
constexpr std::uint8_t kSs2 = 0x19;
constexpr std::uint8_t kSs3 = 0x1D;
constexpr std::uint8_t kEsc = 0x1B;

// The set a designation's final byte names; nothing for the sets the decoder does not know.
std::optional<CharSet> SetOfFinalByte(std::uint8_t f) {
    switch (f) {
        case 0x30: case 0x37: return CharSet::Hiragana;
        case 0x31: case 0x38: return CharSet::Katakana;
        case 0x36: case 0x4A: return CharSet::Alphanumeric;
        case 0x42: case 0x3A: case 0x39: return CharSet::Kanji;
        case 0x3B: return CharSet::AdditionalSymbols;
        case 0x49: return CharSet::JisX0201Katakana;
        default: return std::nullopt;
    }
}

class Decoder {
public:
    Decoder(const std::uint8_t* bytes, std::size_t count) : m_bytes(bytes), m_count(count) {
        // The limit is tested between characters, so a bracketed symbol begun at 511 units ends at
        // 514; the 2 extra allow for that.
        m_text.reserve(std::min(count, kMaxUnits) + 2);
    }

    std::u16string Run() {
        while (m_text.size() < kMaxUnits) {
            // True means that m_pos is on a character byte inside the data, so the read below
            // needs no check of its own.
            if (!ConsumeControls()) break;
            const std::uint8_t b = m_bytes[m_pos];
            if (m_singleShift) {
                const CharSet set = *m_singleShift;
                // A single shift serves one byte from a kana set; with another set in G2 or G3
                // decoding ends.
                if (set != CharSet::Hiragana && set != CharSet::Katakana) break;
                Write(Arib2Unicode::Lookup(set, b));
                m_singleShift.reset();
                ++m_pos;
                continue;
            }
            // 0x7A is the first byte of the additional symbols and so still belongs to GL. The
            // remaining bytes go to GR, even unhandled controls such as 0x0D, for which the lookup
            // gives 0 and one byte is skipped.
            const CharSet set = (b >= 0x21 && b <= 0x7A) ? m_gl : m_gr;
            if (set == CharSet::JisX0201Katakana) break;
            // GR is only ever set to kana or alphanumerics, so two-byte codes come through GL.
            if (set == CharSet::Kanji || set == CharSet::AdditionalSymbols) {
                if (m_pos + 1 >= m_count) break;
                const std::uint32_t code = (std::uint32_t{b} << 8) | m_bytes[m_pos + 1];
                const char16_t c = Arib2Unicode::Lookup(set, code);
                if (set == CharSet::AdditionalSymbols && c != 0) {
                    Write(u'[');
                    Write(c);
                    Write(u']');
                } else {
                    Write(c);
                }
                m_pos += 2;
                continue;
            }
            Write(Arib2Unicode::Lookup(set, b));
            ++m_pos;
        }
        return std::move(m_text);
    }

private:
    void Write(char16_t c) {
        if (c != 0) m_text += c;
    }

    // Acts on the shift and escape codes at the read position until a character byte is reached.
    // False at the end of the data or on a sequence that ends decoding.
    bool ConsumeControls() {
        while (m_pos < m_count) {
            switch (m_bytes[m_pos]) {
                // GL takes a copy of the set: a later designation of G0 does not reach it until
                // the next shift, apart from the finals that Designate treats specially.
                case kLs0: m_gl = m_g[0]; ++m_pos; break;
                case kLs1: m_gl = m_g[1]; ++m_pos; break;
                case kSs2: m_singleShift = m_g[2]; ++m_pos; break;
                case kSs3: m_singleShift = m_g[3]; ++m_pos; break;
                case kEsc: if (!ConsumeEscape()) return false; break;
                default: return true;
            }
        }
        return false;
    }

    std::optional<std::uint8_t> At(std::size_t offset) const {
        if (m_pos + offset >= m_count) return std::nullopt;
        return m_bytes[m_pos + offset];
    }

    bool Designate(int reg, std::uint8_t finalByte, std::size_t length) {
        const std::optional<CharSet> set = SetOfFinalByte(finalByte);
        // An unknown final ends decoding, since the width of the characters after it is not known.
        if (!set) return false;
        m_g[reg] = *set;
        // These two finals are designated to be used at once: GL follows G0.
        if (finalByte == 0x39 || finalByte == 0x3B) m_gl = m_g[0];
        m_pos += length;
        return true;
    }

    bool ConsumeEscape() {
        const std::optional<std::uint8_t> second = At(1);
        if (!second) return false;
        switch (*second) {
            case 0x28: case 0x29: case 0x2A: case 0x2B: {
                const std::optional<std::uint8_t> f = At(2);
                // The second byte picks the register, 0x28 for G0 up to 0x2B for G3; the length of
                // 3 counts the escape, this byte and the final.
                return f && Designate(*second - 0x28, *f, 3);
            }
            case 0x24: {
                const std::optional<std::uint8_t> third = At(2);
                if (!third) return false;
                // The bytes 1B 24 2A 3B are the four-byte form and put the additional symbols in
                // G2, while 1B 24 42 has no register byte and puts kanji in G0.
                if (*third >= 0x29 && *third <= 0x2B) {
                    const std::optional<std::uint8_t> f = At(3);
                    return f && Designate(*third - 0x28, *f, 4);
                }
                return Designate(0, *third, 3);
            }
            // Locking shifts into GL and GR invoke the sets of the initial designations.
            case 0x6E: m_gl = CharSet::Hiragana; break;
            case 0x6F: m_gl = CharSet::Katakana; break;
            case 0x7E: m_gr = CharSet::Alphanumeric; break;
            case 0x7D: m_gr = CharSet::Hiragana; break;
            case 0x7C: m_gr = CharSet::Katakana; break;
            default: return false;
        }
        m_pos += 2;
        return true;
    }

    const std::uint8_t* m_bytes;
    std::size_t m_count;
    std::size_t m_pos = 0;
    std::array<CharSet, 4> m_g{CharSet::Kanji, CharSet::Alphanumeric, CharSet::Hiragana, CharSet::Katakana};
    CharSet m_gl = CharSet::Kanji;
    CharSet m_gr = CharSet::Hiragana;
    std::optional<CharSet> m_singleShift;
    // Grows to the limit, and past it by the rest of a bracketed symbol.
    std::u16string m_text;
};

}  // namespace

std::u16string Arib2Unicode::Decode(const std::uint8_t* bytes, std::int32_t count) {
    // A negative count would become a huge size in the cast below, so it yields an empty text
    // here, as null and zero do.
    if (bytes == nullptr || count <= 0) return {};
    return Decoder(bytes, static_cast<std::size_t>(count)).Run();
}

}  // namespace TableDecoder
