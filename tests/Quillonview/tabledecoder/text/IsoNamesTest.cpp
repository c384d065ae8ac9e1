/*
 * Pins how a packed 24-bit code becomes text, and which names the language and country lookups
 * give for such text, down to odd spellings and the replies for unknown codes. The last test walks
 * the row tables themselves and checks the form of their entries and the number of distinct codes.
 * Most comparisons pass both sides through Show, so a mismatch prints as plain ASCII.
 */
#include "Quillonview/tabledecoder/IsoNames.h"

#include <gtest/gtest.h>

#include <set>

#include "Quillonview/tabledecoder/IsoNameTables.h"
#include "Quillonview/tabledecoder/text/TextTestUtil.h"

namespace IsoNamesTestLocal {

using namespace TableDecoder;
using namespace TextTest;

// The code is read from the highest of its three bytes down: 0x656E67 gives 0x65, 0x6E, 0x67,
// which is "eng". The first zero byte stops the reading, so 0x00656E gives an empty text although
// two letters follow.
TEST(IsoCodeToText, ThreeBytesOfTheCode) {
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0x656E67, u"eng"},
        {0x454E47, u"ENG"},
        {0x650067, u"e"},         // a zero middle byte ends the text
        {0x000000, u""},
        {0x00656E, u""},          // a zero first byte too
        {0xFF656E67, u"eng"},     // bits above the 24 are not part of the code
        {0x64E974, u"d\u00E9t"},  // bytes from 0x80 read in the ANSI code page (Windows-1252)
        {0x806180, u"\u20ACa\u20AC"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(Show(CodeToText(code)), Show(text)) << std::hex << code;
}

// The case of the letters does not matter, and two codes may share one name, as ger and deu do.
// The expected names are exact, so even a tidied spelling in a table fails here.
TEST(Iso639Names, LookupsAsTheTablesGiveThem) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"eng", u"English"},
        {u"ENG", u"English"},
        {u"Eng", u"English"},
        {u"ger", u"German"},
        {u"deu", u"German"},
        {u"gre", u"Greek, Modern (1453-)"},
        {u"ell", u"Greek, Modern (1453-)"},
        // Of a code with two rows the first one wins.
        {u"mak", u"Macedonian"},
        {u"ine", u"Indo-European (Other)"},
        {u"ssw", u"Siswant"},
        // Older broadcast codes beside the standard ones.
        {u"esl", u"Spanish"},
        {u"sve", u"Swedish"},
        {u"nla", u"Dutch"},
        {u"cro", u"Croatian"},
        {u"srb", u"Serbian"},
        {u"scr", u"Serbo-Croatian"},
        {u"iri", u"Irish"},
        {u"gai", u"Irish"},
        {u"gae", u"Gaelic (Scots)"},
        {u"gdh", u"Gaelic (Scots)"},
        {u"jaw", u"Javanese"},
        {u"max", u"Manx"},
        // Collective codes and the spellings of the early tables.
        {u"afa", u"Afro-Asiatic (Other)"},
        {u"mkh", u"Mon-Kmer (Other)"},
        {u"ina", u"Interlingua (International Auxiliary language Association"},
        {u"fra", u"French"},
        {u"fre", u"French"},
        {u"jpn", u"Japanese"},
        {u"und", u"Undetermined"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(Show(ISO639Decoder::GetName(code)), Show(name)) << Show(code);
}

// Codes that are empty, too short, too long or not listed all get the same fallback text. The
// address comparison at the end compiles only while GetName returns a reference.
TEST(Iso639Names, UnknownCodes) {
    for (const std::u16string code : {u"xyz", u"", u"en", u"engl", u"qad", u"e\u00F1g"}) {
        EXPECT_EQ(ISO639Decoder::GetName(code), u"Unknown language code") << Show(code);
    }
    // A zero code becomes an empty text, which the lookup must take like any other unknown code.
    EXPECT_EQ(ISO639Decoder::GetName(CodeToText(0)), u"Unknown language code");
    // One shared text, not a new one each time.
    EXPECT_EQ(&ISO639Decoder::GetName(u"xyz"), &ISO639Decoder::GetName(u"abc"));
}

TEST(Iso3166Names, LookupsAsTheTablesGiveThem) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"yug", u"Yugoslavia"},
        {u"YUG", u"Yugoslavia"},
        {u"zar", u"Zaire"},
        {u"tmp", u"East Timor"},
        {u"ant", u"Netherlands Antilles"},
        {u"rom", u"Romania"},
        {u"fxx", u"France, Metropolitan"},
        {u"kor", u"Korea, Republic Of"},
        {u"twn", u"Taiwan, Province Of China"},
        {u"ita", u"Italy"},
        {u"deu", u"Germany"},
        {u"usa", u"United States"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(Show(ISO3166Decoder::GetName(code)), Show(name)) << Show(code);
}

// Language and country codes are looked up apart: srb has a language name above, yet no country
// name here.
TEST(Iso3166Names, UnknownCodes) {
    EXPECT_EQ(ISO3166Decoder::GetName(u"xyz"), u"Unknown country code");
    EXPECT_EQ(ISO3166Decoder::GetName(u"srb"), u"Unknown country code");  // a language code only
    EXPECT_EQ(ISO3166Decoder::GetName(u"eng"), u"Unknown country code");
    EXPECT_EQ(ISO3166Decoder::GetName(u""), u"Unknown country code");
}

TEST(IsoNameTables, EveryRowIsALowerCaseCodeWithAName) {
    std::set<std::u16string> languages;
    for (const auto& row : IsoNameTables::kIso639Rows) {
        const std::u16string code(row.code);
        EXPECT_EQ(code.size(), 3u);
        for (char16_t c : code) EXPECT_TRUE(c >= u'a' && c <= u'z') << Show(code);
        EXPECT_NE(std::u16string(row.name), u"");
        // The set drops repeats, so the counts below are of distinct codes. A row with a new code
        // raises them; a second row for a known code does not.
        languages.insert(code);
    }
    EXPECT_EQ(languages.size(), 426u);  // three codes have two rows
    std::set<std::u16string> countries;
    for (const auto& row : IsoNameTables::kIso3166Rows) {
        countries.insert(row.code);
        EXPECT_NE(std::u16string(row.name), u"");
    }
    EXPECT_EQ(countries.size(), 239u);
}

}  // namespace IsoNamesTestLocal
