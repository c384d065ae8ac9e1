/*
 * Pins down the text rules beneath the XML forms: how numbers are formatted and parsed, how the
 * writer lays out elements and how the reader searches them. Parsing is lenient about trailing
 * characters but strict about range, and a failed read leaves its target alone. Formatting and
 * parsing must not depend on the process locale, and the writer's output has to equal what Markup
 * builds for the same document.
 */
#include "Zqapi/values/ZqXml.h"
#include "Quillonview/foundation/Markup.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>

namespace ZqXmlTestLocal {

using namespace Zqapi;

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(ZqXml, NumberTexts)
{
    EXPECT_EQ(Narrow(ZqFormatInt(INT32_MIN)), "-2147483648");
    // 2^32 doesn't fit into 32 bits, so the formatter has to take a 64-bit value.
    EXPECT_EQ(Narrow(ZqFormatInt(4294967296LL)), "4294967296");
    EXPECT_EQ(Narrow(ZqFormatUnsigned(4126)), "4126");
    // Six significant digits with trailing zeros dropped, turning to an exponent from one million
    // upwards: 100000 stays as it is, 1000000 becomes 1e+06.
    const std::pair<double, const char*> doubles[] = {
        {0.5, "0.5"},       {0.000123456789, "0.000123457"}, {0.0000001, "1e-07"}, {123456789.0, "1.23457e+08"},
        {3.14159265, "3.14159"}, {1.0 / 3, "0.333333"},      {1.5e-7, "1.5e-07"}, {-2.0, "-2"}, {100000.0, "100000"},
        {1000000.0, "1e+06"}, {0.0, "0"}};
    for (const auto& [value, text] : doubles)
        EXPECT_EQ(Narrow(ZqFormatDouble(value)), text) << value;
}

TEST(ZqXml, IntegerReadingRules)
{
    struct Case {
        const char16_t* text;
        bool ok;
        std::int32_t value;
    };
    // Reading stops at the first character that isn't part of the number, so "48 q" gives 48, and
    // text without digits counts as a successful 0. A value out of range fails instead of being
    // clamped.
    const Case cases[] = {
        {u"7x", true, 7},           {u"abc", true, 0},         {u" -12", true, -12},
        {u"+5", true, 5},           {u"48 q", true, 48},       {u"-", true, 0},
        {u"2147483647", true, INT32_MAX}, {u"-2147483648", true, INT32_MIN},
        {u"2147483648", false, 99}, {u"-2147483649", false, 99}, {u"99999999999999999999999", false, 99},
        {u"", false, 99},
    };
    for (const Case& c : cases) {
        // The preset 99 shows whether a failing read wrote to its target.
        std::int32_t v = 99;
        EXPECT_EQ(ZqParseInt32(c.text, v), c.ok) << Narrow(c.text);
        EXPECT_EQ(v, c.value) << Narrow(c.text);
    }
    std::int64_t big = 0;
    EXPECT_TRUE(ZqParseInt64(u"9223372036854775807", big));
    EXPECT_EQ(big, INT64_MAX);
    EXPECT_TRUE(ZqParseInt64(u"-9223372036854775808", big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_FALSE(ZqParseInt64(u"9223372036854775808", big));
    EXPECT_FALSE(ZqParseInt64(u"123456789012345678901234567890", big));
    std::uint32_t u = 0;
    EXPECT_TRUE(ZqParseUInt32(u"4294967295", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(ZqParseUInt32(u"4294967296", u));
    // A negative number is refused, not wrapped round to 4294967295.
    EXPECT_FALSE(ZqParseUInt32(u"-1", u));
    bool b = false;
    // A bool is read as a number that is true when not 0. The word "true" has no digits and
    // therefore reads as false, with success, while a number too large for 64 bits still counts as
    // true.
    EXPECT_TRUE(ZqParseBool(u"2", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ZqParseBool(u"true", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(ZqParseBool(u"99999999999999999999", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(ZqParseBool(u"", b));
}

TEST(ZqXml, DoubleReadingRules)
{
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    };
    // "0,5" ends at the comma and gives 0, whatever the locale; 1e999 exceeds the range of a
    // double and leaves the 7.0 in place.
    const Case cases[] = {{u"3.14159", true, 3.14159}, {u" -1.5e-07x", true, -1.5e-07}, {u"+2", true, 2.0},
                          {u"abc", true, 0.0},         {u"1e999", false, 7.0},       {u"", false, 7.0},
                          {u"0,5", true, 0.0}};
    for (const Case& c : cases) {
        double v = 7.0;
        EXPECT_EQ(ZqParseDouble(c.text, v), c.ok) << Narrow(c.text);
        EXPECT_DOUBLE_EQ(v, c.value) << Narrow(c.text);
    }
}

// A decimal-comma locale in the program (C++ and, where installed, C) changes no text of the forms.
TEST(ZqXml, DoublesKeepTheClassicFormUnderADecimalCommaLocale)
{
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so it needs no delete. A locale built this way has
    // no name, and making it global leaves the C locale alone, which is why setlocale is called
    // separately.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    bool cLocale = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            cLocale = true;
            break;
        }
    EXPECT_EQ(Narrow(ZqFormatDouble(3.14159265)), "3.14159");
    EXPECT_EQ(Narrow(ZqFormatDouble(1.5e-7)), "1.5e-07");
    double v = 0;
    EXPECT_TRUE(ZqParseDouble(u"2.75", v));
    EXPECT_DOUBLE_EQ(v, 2.75);
    // Both locales are process-wide, so later tests would inherit the comma. The checks above use
    // EXPECT, which lets a failing run still get here.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
    if (!cLocale)
        RecordProperty("c_locale", "no decimal-comma C locale installed; the C++ locale was checked");
}

TEST(ZqXml, WriterLaysOutAsMarkupDoes)
{
    ZqXmlWriter w;
    w.Open(u"root");
    w.Attr(u"a", std::int32_t{1});
    w.Attr(u"b", true);
    w.Open(u"kid");
    w.Attr(u"x", std::int64_t{-3});
    w.Close();
    // An element closed without children is written as a single self-closing tag, while the root,
    // which has some, gets its own closing line.
    w.Open(u"box");
    w.Close();
    w.Close();
    const std::u16string expected = u"<root a=\"1\" b=\"1\">\r\n<kid x=\"-3\"/>\r\n<box/>\r\n</root>\r\n";
    EXPECT_EQ(w.Text(), expected);

    // The same document built with Markup itself.
    Markup m;
    m.SetDocument(nullptr);
    m.InsertElement(u"root");
    m.SetAttributeAt(m.m_element, u"a", u"1");
    m.SetAttributeAt(m.m_element, u"b", u"1");
    // Makes root the parent of what is inserted next; kid and box then follow each other as
    // siblings inside it.
    m.IntoElement();
    m.InsertElement(u"kid");
    m.SetAttributeAt(m.m_element, u"x", u"-3");
    m.InsertElement(u"box");
    EXPECT_EQ(m.m_document, expected);
}

TEST(ZqXml, ReaderFindsForwardOnlyAndTreatsEmptyAsMissing)
{
    const ZqXmlReader r(u"<a x=\"\" y=\"5\"><b n=\"1\"/><c/><b n=\"2\"/></a><a y=\"6\"/>");
    const int a = r.Top(u"a");
    ASSERT_NE(a, 0);
    EXPECT_EQ(r.CountTop(u"a"), 2);
    std::int32_t v = 9;
    EXPECT_FALSE(r.Read(a, u"x", v));
    EXPECT_FALSE(r.Read(a, u"z", v));
    // Neither of the two failed reads has touched the preset value.
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(r.Read(a, u"y", v));
    EXPECT_EQ(v, 5);
    const int c = r.Child(a, u"c");
    ASSERT_NE(c, 0);
    // The third argument is where the search starts: looking after c passes over the first b and
    // finds the one with n=2. Handle 0 means nothing was found.
    const int b2 = r.Child(a, u"b", c);
    ASSERT_NE(b2, 0);
    EXPECT_TRUE(r.Read(b2, u"n", v));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(r.Child(a, u"c", b2), 0) << "the search never wraps";
    EXPECT_EQ(ZqXmlReader(u"not xml at all").Top(u"a"), 0);
    EXPECT_EQ(ZqXmlReader(u"").Top(u"a"), 0);
}

}  // namespace

}  // namespace ZqXmlTestLocal
