// Encoding names, the converter between encodings and the encoding a document declares.

#include "Quillonview/foundation/Markup.h"

#include "platform/os/CodePage.h"
#include "platform/os/Utf8.h"

#include <array>
#include <vector>

namespace {

// ================================================================================================
// The table of encoding names
// ================================================================================================

struct EncodingRow {
    // Number that GetEncodingCodePage returns for each name in the row. TextConverter tests it
    // against 1200, 65001 and the UTF-32 numbers before it goes to the platform converter.
    std::int32_t codePage;
    const char* names;  // separated by '|'
};

// Names must be written in lower case and in ASCII: GetEncodingCodePage lower-cases the wanted
// name before comparing, so an entry with a capital letter would never be found, and the table
// constructor widens each char by value. Rows may stand in any order, since lookups go through the
// hash buckets.
constexpr EncodingRow kEncodingRows[] = {
    {154, "cp154|csptcp154|cyrillic-asian|pt154|ptcp154"},
    {437, "codepage437|cp437|cspc8|cspc8codepage437|ibm437"},
    {708, "asmo-708"},
    {720, "dos-720"},
    {737, "cp737|ibm737"},
    {775, "cp500|cp775|csibm500|cspc775baltic|ebcdic-cp-be|ebcdic-cp-ch|ibm775"},
    {850, "cp850|cspc850multilingual|ibm850"},
    {852, "cp852|cspcp852|ibm852"},
    {853, "cp853"},
    {855, "cp855|csibm855|ibm855"},
    {857, "cp857|csibm857|ibm857"},
    {858, "ccsid00858|cp00858|cp858|ibm00858|pc-multilingual-850+euro"},
    {860, "cp860|csibm860|ibm860"},
    {861, "cp-is|cp861|csibm861|ibm861"},
    {862, "cp862|cspc862latinhebrew|dos-862|ibm862"},
    {863, "cp863|csibm863|ibm863"},
    {864, "cp864|csibm864|ibm864"},
    {865, "cp865|csibm865|ibm865"},
    {866, "cp866|csibm866|ibm866"},
    {869, "cp-gr|cp869|csibm869|ibm869"},
    {874, "cp874|dos-874|iso-8859-11|tis-620|windows-874"},
    {932, "cp932|csshiftjis|cswindows31j|ms932|ms_kanji|shifft_jis|shifft_jis-ms|shift-jis|shift_jis|sjis|"
          "sjis-ms|sjis-open|sjis-win|windows-31j|windows-932|x-ms-cp932|x-sjis"},
    {936, "chinese|cn-gb|cp936|csgb2312|csgb231280|csiso58gb231280|gb2312|gb2312-80|gb231280|gb_2312-80|gbk|"
          "iso-ir-58|ms936|windows-936"},
    {949, "cp949|csksc56011987|iso-ir-149|korean|ks-c-5601|ks-c5601|ks_c_5601|ks_c_5601-1987|ks_c_5601-1989|"
          "ks_c_5601_1987|ksc5601|ksc_5601|uhc"},
    {950, "big5|big5-hkscs|cn-big5|cp950|csbig5|x-x-big5"},
    {1125, "cp1125"},
    {1133, "cp1133|ibm-cp1133"},
    {1200, "cp1200|ucs-2|ucs-2le|unicode|utf-16|utf-16le|utf16|utf16le"},
    {1201, "cp1201|ucs-2be|unicodefffe|utf-16be|utf16be"},
    {1250, "cp1250|ms-ee|windows-1250|x-cp1250"},
    {1251, "cp1251|ms-cyrl|windows-1251|x-cp1251"},
    {1252, "cp1252|ms-ansi|windows-1252|x-ansi"},
    {1253, "cp1253|ms-greek|windows-1253"},
    {1254, "cp1254|ms-turk|windows-1254"},
    {1255, "cp1255|ms-hebr|windows-1255"},
    {1256, "cp1256|cp1256 |ms-arab|windows-1256"},
    {1257, "cp1257|winbaltrim|windows-1257"},
    {1258, "cp1258|windows-1258"},
    {1361, "cp1361|johab"},
    {10000, "csmacintosh|mac|macintosh"},
    {10001, "x-mac-japanese"},
    {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"},
    {10005, "x-mac-hebrew"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp"},
    {10010, "x-mac-romanian"},
    {10017, "x-mac-ukrainian"},
    {10021, "x-mac-thai"},
    {10029, "x-mac-ce"},
    {10079, "x-mac-icelandic"},
    {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"},
    {12000, "cp12000|utf-32|utf-32le|utf32|utf32le"},
    {12001, "cp12001|utf-32be|utf32be"},
    {20000, "x-chinese-cns|x-chinese_cns"},
    {20001, "x-cp20001"},
    {20002, "x-chinese-eten|x_chinese-eten"},
    {20003, "x-cp20003"},
    {20004, "x-cp20004"},
    {20005, "x-cp20005"},
    {20105, "x-ia5"},
    {20106, "x-ia5-german"},
    {20107, "x-ia5-swedish"},
    {20108, "x-ia5-norwegian"},
    {20127, "ansi_x3.4-1968|ansi_x3.4-1986|ascii|cp367|csascii|ibm367|iso-ir-6|iso-ir-6us|iso646-us|"
            "iso_646.irv:1991|us|us-ascii"},
    {20261, "x-cp20261"},
    {20269, "x-cp20269"},
    {20866, "cskoi8r|koi|koi8|koi8-r|koi8r"},
    {20932, "cseucpkdfmtjapanese|euc-jp|extended_unix_code_packed_format_for_japanese"},
    {20936, "x-cp20936"},
    {20949, "x-cp20949"},
    {21866, "koi8-ru|koi8-u"},
    {28591, "cp819|csisolatin1|ibm819|iso-8859-1|iso-ir-100|iso8859-1|iso_8859-1|iso_8859-1:1987|l1|latin1"},
    {28592, "csisolatin2|iso-8859-2|iso-ir-101|iso8859-2|iso_8859-2|iso_8859-2:1987|l2|latin2"},
    {28593, "csisolatin3|iso-8859-3|iso-ir-109|iso8859-3|iso_8859-3|iso_8859-3:1988|l3|latin3"},
    {28594, "csisolatin4|iso-8859-4|iso-ir-110|iso8859-4|iso_8859-4|iso_8859-4:1988|l4|latin4"},
    {28595, "csisolatin5|csisolatincyrillic|cyrillic|iso-8859-5|iso-ir-144|iso8859-5|iso_8859-5|"
            "iso_8859-5:1988"},
    {28596, "arabic|csisolatinarabic|ecma-114|iso-8859-6|iso-ir-127|iso8859-6|iso_8859-6|iso_8859-6:1987"},
    {28597, "csisolatingreek|ecma-118|elot_928|greek|greek8|iso-8859-7|iso-ir-126|iso8859-7|iso_8859-7|"
            "iso_8859-7:1987"},
    {28598, "csisolatinhebrew|hebrew|iso-8859-8|iso-ir-138|iso8859-8|iso_8859-8|iso_8859-8:1988|visual"},
    {28599, "iso-8859-9|iso-ir-148|iso8859-9|iso_8859-9|iso_8859-9:1989|l5|latin5"},
    {28603, "iso-8859-13|iso8859-13"},
    {28605, "iso-8859-15|iso8859-15|iso_8859-15|l9|latin-9|latin9"},
    {29001, "x-europa"},
    {38598, "iso-8859-8-i|iso8859-8-i|logical"},
    {50220, "iso-2022-jp"},
    {50221, "_iso-2022-jp|cp50221|csiso2022jp|iso-2022-jp-ms|iso2022-jp-ms|ms50221|windows-50221"},
    {50222, "_iso-2022-jp$sio"},
    {50225, "csiso2022kr|iso-2022-kr|iso2022-kr"},
    {50227, "x-cp50227"},
    {51932, "cp51932|ms51932|windows-51932|x-euc|x-euc-jp"},
    {51936, "euc-cn|x-euc-cn"},
    {51949, "cseuckr|euc-kr"},
    {52936, "hz-gb-2312"},
    {54936, "gb18030|iso-4873:1986"},
    {57002, "x-iscii-de"},
    {57003, "x-iscii-be"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {57006, "x-iscii-as"},
    {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"},
    {65000, "csunicode11utf7|unicode-1-1-utf-7|utf-7|x-unicode-2-0-utf-7"},
    {65001, "cp65001|unicode-1-1-utf-8|unicode-2-0-utf-8|utf-8|utf8|x-unicode-2-0-utf-8"},
};

// Used both to size the bucket array and as the modulus in BucketOf, so it can be changed here
// alone without breaking lookups.
constexpr std::size_t kEncodingBuckets = 155;
// Returned for names that begin with "UTF-32" in capitals. It has no row in the table and is
// handled by the built-in coders, so IsUtf32 must be asked before a number is given to the
// platform converter.
constexpr std::int32_t kCodePageUtf32Private = 65005;

// One name of a row, widened to UTF-16 so that it compares directly with the names callers pass.
struct EncodingName {
    std::u16string name;
    std::int32_t codePage;
};

// Hash table over the names, filled once by its constructor. Names with the same hash share a
// bucket and are told apart by full comparison; if a name were listed twice, the earlier row would
// win, because buckets are filled and searched in row order.
struct EncodingTable {
    std::array<std::vector<EncodingName>, kEncodingBuckets> buckets;
    // Counts names, not rows: the row for 437 adds five.
    std::size_t count = 0;

    // Adds up the character codes, so the order of letters does not matter and anagrams collide.
    // "l1" is 108 + 49 = 157, which lands in bucket 2. The constructor and the lookup must both
    // use this function, on the lower-case form.
    static std::size_t BucketOf(std::u16string_view name)
    {
        std::uint32_t sum = 0;
        for (char16_t c : name)
            sum += c;
        return sum % kEncodingBuckets;
    }

    EncodingTable()
    {
        for (const EncodingRow& row : kEncodingRows) {
            std::string_view names = row.names;
            for (;;) {
                // For the last name of a row find gives npos; substr then takes the whole rest,
                // and the test below ends the loop before remove_prefix could be called with npos
                // + 1.
                const std::size_t bar = names.find('|');
                const std::string_view one = names.substr(0, bar);
                std::u16string wide(one.begin(), one.end());
                // The bucket is chosen from the name before the name is moved away: since C++17
                // the object of a member call is evaluated before its arguments.
                buckets[BucketOf(wide)].push_back({std::move(wide), row.codePage});
                ++count;
                if (bar == std::string_view::npos)
                    break;
                names.remove_prefix(bar + 1);
            }
        }
    }
};

// The table is built on the first call, and the language guarantees that concurrent first calls
// build it once. It is const afterwards, so readers need no lock.
const EncodingTable& Encodings()
{
    static const EncodingTable table;
    return table;
}

// ================================================================================================
// Built-in coders for the code pages the platform converter is not asked about
// ================================================================================================

// The built-in UTF-8 decoder of the UTF-32 conversions and of the scan of unmarked files. It is not
// the tree's UTF-8 codec on purpose: its rules are those the document files were always judged by
// (a missing continuation byte, one without the high bit, a byte 11111xxx or a stray continuation
// byte gives '?', and the offending byte is read again as a lead; overlong forms pass).
// `valid` tells whether no '?' had to be produced.
std::u32string DecodeUtf8Lenient(std::string_view bytes, bool* valid)
{
    std::u32string out;
    // An upper bound: each code point or '?' written uses up at least one input byte, so the
    // string does not grow again.
    out.reserve(bytes.size());
    bool ok = true;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // Number of continuation bytes still expected, while cp starts with the payload bits of
        // the lead. For E2 82 AC, extra is 2 and cp goes from 2 to 0x82 to 0x20AC.
        int extra;
        char32_t cp;
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out += U'?';
            ok = false;
            ++i;
            continue;
        }
        // j runs ahead while i stays on the lead. The loop stops at a byte without the high bit or
        // at the end of the input, so a sequence cut off by the end is noticed below as k < extra.
        std::size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < bytes.size(); ++k, ++j) {
            const unsigned char b = static_cast<unsigned char>(bytes[j]);
            if (!(b & 0x80))
                break;
            cp = (cp << 6) | (b & 0x3F);
        }
        // One '?' stands for the whole broken sequence, however many of its bytes were read. C3 41
        // gives "?A": 41 ends the sequence and is then decoded on its own. E2 82 at the end of the
        // input gives a single '?'.
        if (k < extra) {
            out += U'?';
            ok = false;
            i = j;  // the byte that broke the sequence is read again as a lead
            continue;
        }
        out += cp;
        i = j;
    }
    // Tracked in a flag rather than by looking for '?' in the output, because a question mark in
    // the input is valid text. Empty input counts as valid.
    if (valid)
        *valid = ok;
    return out;
}

// Writes the low byte first through shifts, so the result does not depend on the byte order of the
// machine: 0x20AC becomes AC 20 00 00.
void AppendUtf32Le(std::string& out, char32_t cp)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((cp >> shift) & 0xFF);
}

std::u32string ReadUtf32Le(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size() / 4);
    // Takes whole groups of four; one to three bytes left at the end are not read, so 10 bytes
    // give two code points.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        char32_t cp = 0;
        // Goes from the highest byte down, the reverse of AppendUtf32Le. The cast to unsigned char
        // keeps bytes from 0x80 up from being sign-extended over the bits already collected.
        for (int k = 3; k >= 0; --k)
            cp = (cp << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
        out += cp;
    }
    return out;
}

std::u16string Utf32ToUtf16(std::u32string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Splits the 20 bits left after the subtraction into two halves of ten. 0x1F600
            // becomes 0xF600, whose upper bits 0x3D give D83D and whose lower bits 0x200 give
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else if (cp > 0x10FFFF) {
            out += u'?';
        } else {
            // Values below 0x10000 fit one unit and are copied unchanged, including those in the
            // surrogate range.
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A surrogate is combined with the unit after it; one at the end or before a null becomes '?'.
std::u32string Utf16ToUtf32(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Only the surrogate is used up here. A null after it is read in the next round and
            // kept as a character of its own.
            if (i + 1 >= text.size() || text[i + 1] == 0) {
                out += U'?';
                continue;
            }
            const char16_t d = text[i + 1];
            // The reverse of the split in Utf32ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i below keeps the second unit from being read again.
            out += static_cast<char32_t>(0x10000 + ((static_cast<char32_t>(c) & 0x3FF) << 10) + (d & 0x3FF));
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// True for code pages where TextConverterFromWide must not ask whether a replacement character was
// used; for UTF-7 and UTF-8, for instance, the Windows conversion call fails if given a place for
// that answer. The price is that the lossy flag stays false for these pages.
bool PlatformForbidsLossQuestion(std::int32_t codePage)
{
    switch (codePage) {
    case 65000: case 65001: case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 52936: case 54936:
        return true;
    default:
        return codePage >= 57002 && codePage <= 57011;
    }
}

// Maps both special results of GetEncodingCodePage, 0 for an empty name and -1 for an unknown one,
// to the ANSI code page, so a negative number never reaches the cast to unsigned.
std::uint32_t PlatformCodePage(std::int32_t codePage)
{
    return codePage <= 0 ? Platform::kCodePageAnsi : static_cast<std::uint32_t>(codePage);
}

// Two numbers mean the same built-in coder: "UTF-32" in capitals is answered by the prefix test in
// GetEncodingCodePage, while "utf-32" is found in the table as 12000.
bool IsUtf32(std::int32_t cp)
{
    return cp == kCodePageUtf32Private || cp == 12000;
}

}  // namespace

// ================================================================================================
// Markup's encoding operations
// ================================================================================================

std::int32_t Markup::GetEncodingCodePage(std::u16string_view name)
{
    // An empty name gives 0 and an unknown one -1, so callers can tell "not stated" from "not
    // recognised".
    if (name.empty())
        return 0;
    // This test is case-sensitive and comes before the lower-casing, so "UTF-32LE" stops here
    // while "utf-32le" goes on to the table.
    if (name.substr(0, 6) == u"UTF-32")
        return kCodePageUtf32Private;
    // Bounds the copy and the hashing below for a name taken from a document.
    if (name.size() >= 100)
        return -1;
    // Only A to Z are folded, which matches the ASCII table: "Shift_JIS" becomes "shift_jis" and
    // gives 932.
    std::u16string lower(name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (const EncodingName& e : Encodings().buckets[EncodingTable::BucketOf(lower)])
        if (e.name == lower)
            return e.codePage;
    return -1;
}

std::size_t Markup::EncodingNameCount()
{
    return Encodings().count;
}

// Reads the encoding from an XML declaration at the very start, or else from a content-type meta
// tag in the head of an HTML document. An empty result means nothing was declared. The name is
// returned as written and is not checked against the table.
std::u16string Markup::GetDeclaredEncoding(std::u16string_view text)
{
    TokenReader reader;
    reader.text = text.data();
    // Offsets in the reader are 32-bit, so a longer text is clamped and only its beginning is
    // searched.
    reader.length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 0x3FFFFFFF));
    reader.flags = kFlagIgnoreCase;
    reader.quiet = true;
    Token token;

    // Views the name offsets of the last start tag, end tag or processing instruction, which other
    // tokens need not update. That is why the callers below test the token kind first.
    auto tokenName = [&]() {
        return std::u16string_view(text.data() + reader.nameStart,
                                   static_cast<std::size_t>(reader.nameEnd - reader.nameStart));
    };
    // Matches alone also accepts a name that goes on with path syntax after the token. Demanding
    // equal lengths first turns it into a comparison of whole names.
    auto sameName = [&](std::u16string_view a, std::u16string_view b) {
        return a.size() == b.size() && Matches(a, b, kFlagIgnoreCase);
    };
    // Reads one attribute of a tag through a small document of its own, names folded.
    auto tagAttribute = [](std::u16string_view tag, const char16_t* name) {
        // The tag stands alone, usually without an end tag, so the parse may well report it as
        // ill-formed. The result of SetDocumentString is therefore not used, and FindElement
        // decides whether there is anything to read.
        Markup doc;
        doc.m_flags = kFlagIgnoreCase;
        doc.SetDocumentString(tag);
        if (!doc.FindElement())
            return std::u16string();
        return doc.GetAttributeAt(doc.m_element, name);
    };

    std::int32_t kind = NextToken(reader, token);
    // The declaration counts only at offset 0. The length test protects the subtraction of 4
    // below, which would otherwise wrap round to a huge unsigned count.
    if (kind == kKindProcessingInstruction && token.start == 0 && token.length >= 4 &&
        sameName(tokenName(), u"xml")) {
        Markup doc;
        doc.m_flags = kFlagIgnoreCase;
        doc.SetDocument();
        // Cuts off "<?" and "?>", two characters each, since InsertNode takes the content without
        // them. For <?xml version="1.0"?>, which is 21 characters long, 17 remain.
        const std::u16string_view pi = text.substr(2, static_cast<std::size_t>(token.length) - 4);
        if (!doc.InsertNode(kKindProcessingInstruction, pi, kInsertNoLineBreaks))
            return {};
        // InsertNode leaves the instruction as the current node while the current element number
        // is still 0, so asking for node 0 reads the instruction's attributes. An XML declaration
        // settles the question: the search for a meta tag is not tried after it.
        return doc.GetAttributeAt(0, u"encoding");
    }
    // Otherwise the first start tag decides: only an HTML document can declare its charset.
    while (kind != kTokenStartTag) {
        if (kind == kTokenEnd || kind == kTokenError)
            return {};
        kind = NextToken(reader, token);
    }
    if (!sameName(tokenName(), u"html"))
        return {};
    // Ends at the closing head tag, at the end of the text or at a syntax error, so the body is
    // normally not scanned. Meta tags with another http-equiv or with empty content are passed
    // over.
    for (;;) {
        kind = NextToken(reader, token);
        if (kind == kTokenEnd || kind == kTokenError)
            return {};
        if (kind == kTokenEndTag && sameName(tokenName(), u"head"))
            return {};
        if (kind != kTokenStartTag || !sameName(tokenName(), u"meta"))
            continue;
        // Views the whole tag from its offsets, because tagAttribute parses it as a document. The
        // text is not changed, so the view stays good for both attribute reads.
        const std::u16string_view tag =
            text.substr(static_cast<std::size_t>(token.start), static_cast<std::size_t>(token.length));
        if (!sameName(tagAttribute(tag, u"http-equiv"), u"content-type"))
            continue;
        const std::u16string content = tagAttribute(tag, u"content");
        if (content.empty())
            continue;
        // Words of the value, "=" a word of its own: ... charset = name ...
        std::vector<std::u16string> words;
        std::u16string word;
        auto flush = [&]() {
            // Runs of separators such as "; " would otherwise leave empty words and break the test
            // for three words in a row.
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value; clearing it makes it usable for the
            // next word.
            word.clear();
        };
        for (char16_t c : content) {
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u';' || c == u',') {
                flush();
            } else if (c == u'=') {
                flush();
                words.push_back(u"=");
            } else {
                word += c;
            }
        }
        flush();
        // Needs three neighbouring words, and i + 2 is compared so that a short list cannot
        // underflow. "text/html; charset=utf-8" splits into text/html, charset, = and utf-8, and
        // the last is returned.
        for (std::size_t i = 0; i + 2 < words.size(); ++i)
            if (sameName(words[i], u"charset") && words[i + 1] == u"=")
                return words[i + 2];
        // The first content-type meta tag with a value decides, even when it names no charset;
        // later ones are not looked at.
        return {};
    }
}

// ================================================================================================
// The converter
// ================================================================================================

TextConversion TextConverter(std::string_view source, std::u16string_view sourceEncoding,
                             std::u16string_view targetEncoding)
{
    // The length field is counted in units of the target: UTF-16 units, bytes, or code points for
    // UTF-32.
    TextConversion out;
    const std::int32_t from = Markup::GetEncodingCodePage(sourceEncoding);
    const std::int32_t to = Markup::GetEncodingCodePage(targetEncoding);
    if (from == 1200) {
        // Units are joined from bytes, low byte first, which needs no alignment of the source and
        // works on machines of either byte order. An odd last byte is left out by the division.
        std::u16string wide(source.size() / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(source[2 * i]) |
                                            (static_cast<unsigned char>(source[2 * i + 1]) << 8));
        return TextConverterFromWide(wide, targetEncoding);
    }
    if (IsUtf32(from)) {
        const std::u32string text = ReadUtf32Le(source);
        if (to == 1200) {
            out.wide = Utf32ToUtf16(text);
            out.length = static_cast<std::int32_t>(out.wide.size());
        } else if (to == 65001) {
            // Goes through UTF-16 so that code points above 0x10FFFF have already become '?' when
            // the UTF-8 is written.
            out.bytes = Platform::Utf16ToUtf8(Utf32ToUtf16(text));
            out.length = static_cast<std::int32_t>(out.bytes.size());
        }
        return out;
    }
    if (to == 1200) {
        // A code page the platform cannot convert is tried again as ANSI, the same page that an
        // empty or unknown encoding name gets from PlatformCodePage.
        if (!Platform::MultiByteToWide(PlatformCodePage(from), source, out.wide))
            Platform::MultiByteToWide(Platform::kCodePageAnsi, source, out.wide);
        out.length = static_cast<std::int32_t>(out.wide.size());
        return out;
    }
    if (IsUtf32(to)) {
        // UTF-8 is decoded by the built-in decoder, so malformed bytes follow its '?' rules and
        // not those of the platform.
        if (from == 65001) {
            for (char32_t cp : DecodeUtf8Lenient(source, nullptr))
                AppendUtf32Le(out.bytes, cp);
            out.length = static_cast<std::int32_t>(out.bytes.size() / 4);
        }
        return out;
    }
    // The remaining pairs meet in UTF-16: the source is widened first, and TextConverterFromWide
    // then writes the target and sets the lossy flag.
    std::u16string wide;
    if (!Platform::MultiByteToWide(PlatformCodePage(from), source, wide))
        Platform::MultiByteToWide(Platform::kCodePageAnsi, source, wide);
    return TextConverterFromWide(wide, targetEncoding);
}

TextConversion TextConverterFromWide(std::u16string_view source, std::u16string_view targetEncoding)
{
    TextConversion out;
    const std::int32_t to = Markup::GetEncodingCodePage(targetEncoding);
    if (to == 1200) {
        // Both forms: the text itself, and its little-endian bytes for a file.
        out.wide.assign(source);
        out.bytes.reserve(source.size() * 2);
        for (char16_t unit : source) {
            out.bytes += static_cast<char>(unit & 0xFF);
            out.bytes += static_cast<char>(unit >> 8);
        }
        // Counts units although bytes holds two for each: a text of the single unit 0x20AC has the
        // bytes AC 20 and length 1.
        out.length = static_cast<std::int32_t>(source.size());
        return out;
    }
    if (IsUtf32(to)) {
        for (char32_t cp : Utf16ToUtf32(source))
            AppendUtf32Le(out.bytes, cp);
        out.length = static_cast<std::int32_t>(out.bytes.size() / 4);
        return out;
    }
    // Stays false when the question is not asked, so lossy being false does not prove for those
    // code pages that each character survived.
    bool usedDefault = false;
    const std::uint32_t codePage = PlatformCodePage(to);
    // Decided from the requested encoding, not the mapped page. Unknown and empty names are not in
    // the forbidden list, so their conversion to ANSI does report loss.
    const bool ask = !PlatformForbidsLossQuestion(to);
    if (!Platform::WideToMultiByte(codePage, source, out.bytes, ask ? &usedDefault : nullptr))
        Platform::WideToMultiByte(Platform::kCodePageAnsi, source, out.bytes, ask ? &usedDefault : nullptr);
    out.lossy = usedDefault;
    out.length = static_cast<std::int32_t>(out.bytes.size());
    return out;
}

// Runs the full decoder and drops its text, so the verdict follows exactly the rules of the UTF-8
// to UTF-32 conversion. It allocates room for the decoded copy, four bytes for each input byte.
bool MarkupIsCompleteUtf8(std::string_view bytes)
{
    bool valid = false;
    DecodeUtf8Lenient(bytes, &valid);
    return valid;
}
