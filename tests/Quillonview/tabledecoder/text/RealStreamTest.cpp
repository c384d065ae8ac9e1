// Text of real broadcast captures decoded against the reference reports of the shared test data.

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>

#include "Quillonview/tabledecoder/AtscMultipleString.h"
#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/IsoNames.h"
#include "Quillonview/tabledecoder/text/TsSectionReader.h"
#include "platform/os/Utf8.h"

namespace RealStreamTestLocal {

using namespace TableDecoder;
using namespace TextTest;

namespace {

std::string DvbUtf8(const std::uint8_t* bytes, std::size_t count) {
    return Platform::Utf16ToUtf8(DecodeDvbText(bytes, static_cast<std::int32_t>(count), kCharTableAutoDetect));
}

// The decoder hands the EN 300 468 control codes on (emphasis on 0x86, off 0x87, CR/LF 0x8A);
// the reference reports drop them.
std::string WithoutControlCodes(const std::string& utf8, int* removed) {
    std::u16string text = Platform::Utf8ToUtf16(utf8);
    const auto end = std::remove_if(text.begin(), text.end(), [](char16_t c) { return c >= 0x80 && c <= 0x9F; });
    *removed += static_cast<int>(text.end() - end);
    text.erase(end, text.end());
    return Platform::Utf16ToUtf8(text);
}

std::uint32_t Code24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// Reference lines of the tables whose header line ("* NAME, TID ...") starts with the prefix,
// matched against the patterns; the first pattern that matches gives its groups joined by " : ".
std::vector<std::string> ReferenceValues(const std::string& path, const std::string& tablePrefix,
                                         const std::vector<std::regex>& patterns) {
    std::vector<std::string> values;
    bool inTable = false;
    for (const std::string& line : ReadLines(path)) {
        if (line.rfind("* ", 0) == 0) inTable = line.rfind("* " + tablePrefix, 0) == 0;
        if (!inTable) continue;
        for (const std::regex& pattern : patterns) {
            std::smatch m;
            if (!std::regex_match(line, m, pattern)) continue;
            std::string value = m[1];
            for (std::size_t i = 2; i < m.size(); ++i) value += " : " + m[i].str();
            values.push_back(value);
            break;
        }
    }
    return values;
}

#define REQUIRE_FILE(var, rel)                                                     \
    const std::string var = SharedTestData(rel);                                   \
    if (var.empty()) GTEST_SKIP() << "shared test data not found: " << (rel)

}  // namespace

// The service descriptors of the SDT carry a provider and a service name in DVB text.
TEST(RealStreamText, SdtServiceAndProviderNamesOfTest026) {
    REQUIRE_FILE(ts, "peer/input/test-026.ts");
    REQUIRE_FILE(ref, "peer/reference/test-026/test-026.decsa.psi.txt");
    std::vector<std::string> decoded;
    for (const Section& s : ReadSections(ts, 0x11, {0x42})) {
        for (std::size_t i = 11; i + 5 <= s.size() - 4;) {
            const std::size_t loop = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
            std::size_t d = i + 5;
            const std::size_t end = std::min(d + loop, s.size() - 4);
            for (; d + 2 <= end; d += 2 + s[d + 1]) {
                if (s[d] != 0x48 || d + 2 + s[d + 1] > end) continue;
                const std::uint8_t* p = &s[d + 3];
                const std::size_t provider = p[0];
                const std::size_t name = p[1 + provider];
                decoded.push_back(DvbUtf8(p + 2 + provider, name) + " : " + DvbUtf8(p + 1, provider));
            }
            i = d;
        }
    }
    const auto expected =
        ReferenceValues(ref, "SDT", {std::regex(R"re(\s*Service: "(.*)", Provider: "(.*)")re")});
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(decoded.empty());
    // The capture repeats its SDT; every decoded pair is one the reference shows, and back.
    for (const std::string& d : decoded) EXPECT_NE(std::find(expected.begin(), expected.end(), d), expected.end()) << d;
    for (const std::string& e : expected) EXPECT_NE(std::find(decoded.begin(), decoded.end(), e), decoded.end()) << e;
}

// Event names, descriptions, item pairs and extended texts of every EIT section, in order. The
// broadcaster writes Latin-1 bytes without a selector, so the reference shows them through the
// default table (Ø for 0xE9, Ŋ for 0xEE): exactly what the default table must give.
TEST(RealStreamText, EitEventTextsOfTest030) {
    REQUIRE_FILE(ts, "peer/input/test-030.ts");
    REQUIRE_FILE(ref, "peer/reference/test-030/test-030.tables.txt");
    std::vector<std::string> decoded;
    std::vector<std::string> countries;
    // The EIT p/f actual of this capture is on two PIDs.
    auto sections = ReadSections(ts, 0x0012, {0x4E});
    for (Section& s : ReadSections(ts, 0x0112, {0x4E})) sections.push_back(std::move(s));
    for (const Section& s : sections) {
        for (std::size_t e = 14; e + 12 <= s.size() - 4;) {
            const std::size_t loop = ((s[e + 10] & 0x0F) << 8) | s[e + 11];
            const std::size_t end = std::min(e + 12 + loop, s.size() - 4);
            for (std::size_t d = e + 12; d + 2 <= end && d + 2 + s[d + 1] <= end; d += 2 + s[d + 1]) {
                const std::uint8_t* p = &s[d + 2];
                const std::size_t len = s[d + 1];
                if (s[d] == 0x4D && len >= 5) {
                    const std::size_t nameLen = p[3];
                    const std::size_t textLen = p[4 + nameLen];
                    decoded.push_back("Event name : " + DvbUtf8(p + 4, nameLen));
                    decoded.push_back("Description : " + DvbUtf8(p + 5 + nameLen, textLen));
                } else if (s[d] == 0x4E && len >= 6) {
                    const std::size_t itemsLen = p[4];
                    for (std::size_t i = 5; i < 5 + itemsLen;) {
                        const std::size_t dl = p[i];
                        const std::size_t il = p[i + 1 + dl];
                        decoded.push_back(DvbUtf8(p + i + 1, dl) + " : " + DvbUtf8(p + i + 2 + dl, il));
                        i += 2 + dl + il;
                    }
                    decoded.push_back("Text : " + DvbUtf8(p + 6 + itemsLen, p[5 + itemsLen]));
                } else if (s[d] == 0x55) {
                    for (std::size_t i = 0; i + 4 <= len; i += 4) countries.push_back(Platform::Utf16ToUtf8(CodeToText(Code24(p + i))));
                }
            }
            e = end;
        }
    }
    const auto reference = ReferenceValues(ref, "EIT",
                                           {std::regex(R"re(\s*(Event name|Description|Text): "(.*)")re"),
                                            std::regex(R"re(\s*"(.*)" : "(.*)")re")});
    ASSERT_GT(reference.size(), 100u);
    // The reference shows the sections after a processing chain that merged and re-ordered
    // them, so the texts are compared as sets, in both directions.
    int controlCodes = 0;
    std::set<std::string> decodedSet;
    for (const std::string& d : decoded) decodedSet.insert(WithoutControlCodes(d, &controlCodes));
    EXPECT_GT(controlCodes, 0) << "the emphasis codes of the event names are handed on";
    const std::set<std::string> referenceSet(reference.begin(), reference.end());
    std::vector<std::string> missing, extra;
    std::set_difference(referenceSet.begin(), referenceSet.end(), decodedSet.begin(), decodedSet.end(),
                        std::back_inserter(missing));
    std::set_difference(decodedSet.begin(), decodedSet.end(), referenceSet.begin(), referenceSet.end(),
                        std::back_inserter(extra));
    EXPECT_THAT(missing, testing::IsEmpty());
    EXPECT_THAT(extra, testing::IsEmpty());

    const auto expectedCountries =
        ReferenceValues(ref, "EIT", {std::regex(R"re(\s*Country code: (\w+), rating: .*)re")});
    ASSERT_FALSE(countries.empty());
    EXPECT_EQ(std::set<std::string>(countries.begin(), countries.end()),
              std::set<std::string>(expectedCountries.begin(), expectedCountries.end()));
    for (const std::string& c : countries) {
        EXPECT_NE(ISO3166Decoder::GetName(Platform::Utf8ToUtf16(c)), u"Unknown country code") << c;
    }
    EXPECT_EQ(ISO3166Decoder::GetName(u"ITA"), u"Italy");
}

// Language codes of the PMT's ISO 639 and teletext descriptors, with their names.
TEST(RealStreamText, PmtLanguageCodesOfTest012) {
    REQUIRE_FILE(ts, "peer/input/test-012.ts");
    REQUIRE_FILE(ref, "peer/reference/test-012/test-012.tspsi.txt");
    const auto sections = ReadSections(ts, 0x00A0, {0x02});
    ASSERT_FALSE(sections.empty());
    const Section& s = sections.front();
    std::vector<std::string> codes;
    const std::size_t programInfo = ((s[10] & 0x0F) << 8) | s[11];
    for (std::size_t es = 12 + programInfo; es + 5 <= s.size() - 4;) {
        const std::size_t loop = ((s[es + 3] & 0x0F) << 8) | s[es + 4];
        for (std::size_t d = es + 5; d + 2 <= es + 5 + loop; d += 2 + s[d + 1]) {
            const std::size_t step = s[d] == 0x0A ? 4 : s[d] == 0x56 ? 5 : 0;
            for (std::size_t i = 0; step != 0 && i + step <= s[d + 1]; i += step) {
                codes.push_back(Platform::Utf16ToUtf8(CodeToText(Code24(&s[d + 2 + i]))));
            }
        }
        es += 5 + loop;
    }
    const auto expected = ReferenceValues(ref, "PMT", {std::regex(R"re(\s*Language: (\w+), Type: .*)re")});
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(ISO639Decoder::GetName(u"fra"), u"French");
    EXPECT_EQ(ISO639Decoder::GetName(u"eng"), u"English");
    EXPECT_EQ(ISO639Decoder::GetName(u"deu"), u"German");
    EXPECT_EQ(ISO639Decoder::GetName(u"qad"), u"Unknown language code");  // a private-use code
}

// Every multiple-string structure of the RRT: language and the text of its segments joined.
TEST(RealStreamText, RrtStringsOfTest052) {
    REQUIRE_FILE(ts, "peer/input/test-052.ts");
    REQUIRE_FILE(ref, "peer/reference/test-052/test-052.tstables.txt");
    const auto sections = ReadSections(ts, 0x1FFB, {0xCA});
    ASSERT_EQ(sections.size(), 1u);
    const Section& s = sections.front();
    std::vector<std::string> decoded;
    auto structure = [&](std::size_t at, std::size_t length) {
        ASSERT_LE(at + length, s.size() - 4);
        std::size_t j = at + 1;
        for (int n = 0; n < s[at]; ++n) {
            const std::string language(s.begin() + static_cast<std::ptrdiff_t>(j),
                                       s.begin() + static_cast<std::ptrdiff_t>(j + 3));
            const int segments = s[j + 3];
            j += 4;
            std::u16string text;
            for (int g = 0; g < segments; ++g) {
                text += AtscHuffmanEncoding().DecodeSegment(s[j], s[j + 1], &s[j + 3], s[j + 2]);
                j += 3 + s[j + 2];
            }
            decoded.push_back(language + " : " + Platform::Utf16ToUtf8(text));
        }
    };
    std::size_t i = 9;
    structure(i + 1, s[i]);
    i += 1 + s[i];
    const int dimensions = s[i++];
    for (int d = 0; d < dimensions; ++d) {
        structure(i + 1, s[i]);
        i += 1 + s[i];
        const int values = s[i++] & 0x0F;
        for (int v = 0; v < 2 * values; ++v) {
            structure(i + 1, s[i]);
            i += 1 + s[i];
        }
    }
    const auto expected =
        ReferenceValues(ref, "RRT", {std::regex(R"re(\s*Language: "(\w+)", text: "(.*)")re")});
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(decoded, expected);
}

}  // namespace RealStreamTestLocal
