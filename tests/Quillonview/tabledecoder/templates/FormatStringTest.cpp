/*
 * Checks what ClassifyFormat makes of printf-like format strings: the kind, variant and rewritten
 * text it leaves in a Presentation, or the message of the FormatStringError it throws. Formatted
 * builds the input, ClassifyError folds the outcome into one string, and the tests compare that
 * string first and then the changed fields. Because classification works in place, the loops build
 * a new Presentation for each format. The last test drives ParseFormatConversion directly and
 * shows the position and text it carries from call to call.
 */
#include "Quillonview/tabledecoder/Presentation.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace FormatStringTestLocal {

using namespace TableDecoder;
using TemplateTest::N;
using TemplateTest::W;

namespace {

const std::u16string kSep = u":  ";

// A presentation with a "Format" element (kind 16) holding `format`.
Presentation Formatted(std::string_view format, bool alternatives = false)
{
    Presentation p;
    p.kind = kPresentationFormat;
    p.valueFormat = W(format);
    p.alternatives = alternatives;
    return p;
}

// The message of the classification failure, or "" when it succeeds.
std::string ClassifyError(Presentation& p, std::int32_t encoding)
{
    try {
        Presentation::ClassifyFormat(p, encoding, kSep);
    } catch (const FormatStringError& e) {
        return N(e.message);
    }
    return {};
}

}  // namespace

TEST(FormatStrings, ClassificationTable)
{
    struct Case {
        const char* format;
        std::int32_t encoding;
        std::int32_t kind;
        // Follows the order and class of the conversions, with the ! mark counting: plain integers
        // give 1, a marked integer first gives 4, the same followed by a float gives 5, an integer
        // followed by a marked one gives 7, and text with no conversion gives 0.
        std::int32_t variant;
        // The text after rewriting: the ! mark goes, %s widens to %ls, and %lld or %ld shrinks to
        // %d. The time format also loses the words before it, so "Time %45T" is stored as "%45T".
        const char* stored;
    };
    const Case cases[] = {
        {"0x%02X", kEncodingUimsbf, 16, 1, "0x%02X"},
        {"%.3f ms", kEncodingUimsbf, 16, 2, "%.3f ms"},
        {"%d (=%!d items)", kEncodingUimsbf, 16, 7, "%d (=%d items)"},
        {"%!g (%gB)", kEncodingUimsbf, 16, 6, "%g (%gB)"},
        {"%s", kEncodingString, 16, 3, "%ls"},
        {"%10ls", kEncodingString, 16, 3, "%10ls"},
        {"%s / %s", kEncodingString, 16, 3, "%ls / %ls"},
        {"%lld", kEncodingUimsbf, 16, 1, "%d"},
        {"%ld kbit/s", kEncodingUimsbf, 16, 1, "%d kbit/s"},
        {"100%%", kEncodingUimsbf, 16, 0, "100%%"},
        {"%d.%d", kEncodingUimsbf, 16, 1, "%d.%d"},
        {"%!d", kEncodingUimsbf, 16, 4, "%d"},
        {"%!d %d", kEncodingUimsbf, 16, 4, "%d %d"},
        {"%!d = %.2f", kEncodingUimsbf, 16, 5, "%d = %.2f"},
        {"%!f %f", kEncodingUimsbf, 16, 6, "%f %f"},
        {"%f %!f", kEncodingUimsbf, 16, 9, "%f %f"},
        {"% -5d|%+05d", kEncodingUimsbf, 16, 1, "% -5d|%+05d"},
        {"%-8.3e", kEncodingUimsbf, 16, 2, "%-8.3e"},
        {"%c", kEncodingUimsbf, 16, 1, "%c"},
        // Special kinds: decided by the text, no conversion check.
        {"%3.5B GHz", kEncodingUimsbf, 3, 1, "%3.5B GHz"},
        {"%2:2B", kEncodingUimsbf, 3, 1, "%2:2B"},
        {"%DU", kEncodingUimsbf, 4, 1, "%DU"},
        {"%MU", kEncodingUimsbf, 5, 1, "%MU"},
        {"Time %45T", kEncodingString, 6, 1, "%45T"},
        {"%45.110T", kEncodingString, 6, 1, "%45.110T"},
        {"%GPU", kEncodingUimsbf, 7, 1, "%GPU"},
        {"%EID", kEncodingUimsbf, 8, 1, "%EID"},
        {"%PCRBASE", kEncodingUimsbf, 9, 1, "%PCRBASE"},
        {"%PCREXT", kEncodingUimsbf, 10, 1, "%PCREXT"},
    };
    for (const Case& c : cases) {
        Presentation p = Formatted(c.format);
        EXPECT_EQ(ClassifyError(p, c.encoding), "") << c.format;
        EXPECT_EQ(p.kind, c.kind) << c.format;
        EXPECT_EQ(p.variant, c.variant) << c.format;
        EXPECT_EQ(N(p.valueFormat), c.stored) << c.format;
    }
}

TEST(FormatStrings, ErrorsQuoteTheFormat)
{
    struct Case {
        const char* format;
        std::int32_t encoding;
        // Some messages quote the format after it was rewritten: %s comes back as '%ls' and %!d
        // %!d as '%d %d', while a text the scanner refuses, such as %*d, is quoted as given.
        const char* message;
    };
    const Case cases[] = {
        {"%5.f", kEncodingUimsbf, "Error in format string, digit expected after dot '%5.f'"},
        {"%o", kEncodingUimsbf, "Error in format string '%o'"},
        {"%d%", kEncodingUimsbf, "Error in format string '%d%'"},
        {"%n", kEncodingUimsbf, "Error in format string '%n'"},
        {"%p", kEncodingUimsbf, "Error in format string '%p'"},
        {"%*d", kEncodingUimsbf, "Error in format string '%*d'"},
        {"%05s", kEncodingString, "Error in format string '%05s'"},
        {"%s", kEncodingUimsbf, "Invalid format string: '%ls'"},
        {"%d %d %d", kEncodingUimsbf, "Too many references used in format string '%d %d %d'"},
        {"%d", kEncodingString, "Expected %s in format string '%d'"},
        {"%!s", kEncodingString, "Expected %s in format string '%ls'"},
        {"%!d %!d", kEncodingUimsbf, "Invalid format string: '%d %d'"},
        {"%d %f", kEncodingUimsbf, "Invalid format string: '%d %f'"},
        {"%f %d", kEncodingUimsbf, "Invalid format string: '%f %d'"},
        {"%!f %d", kEncodingUimsbf, "Invalid format string: '%f %d'"},
    };
    for (const Case& c : cases) {
        Presentation p = Formatted(c.format);
        EXPECT_EQ(ClassifyError(p, c.encoding), c.message) << c.format;
    }
}

TEST(FormatStrings, ValueMapFormatsAreOnePlainInteger)
{
    Presentation p = Formatted("0x%04X");
    p.kind = kPresentationValueMapping;
    p.variant = kMappingValMnem;
    EXPECT_EQ(ClassifyError(p, kEncodingUimsbf), "");
    EXPECT_EQ(p.kind, kPresentationValueMapping);
    EXPECT_EQ(p.variant, kMappingValMnem);  // the mapping mode stays

    for (const char* bad : {"%d %d", "%!d", "%f", "%s"}) {
        Presentation q = Formatted(bad);
        q.kind = kPresentationServiceName;
        // rfind with position 0 can match at index 0 and nowhere else, so this is a starts-with
        // test; the rest of the message quotes the format and differs per row.
        EXPECT_EQ(ClassifyError(q, kEncodingUimsbf).rfind("Invalid format for value map: '", 0), 0u) << bad;
    }
}

TEST(FormatStrings, AlternativesShareOneVariant)
{
    Presentation p = Formatted("%d (=%!d items)\n0%d (=%!d item)", true);
    EXPECT_EQ(ClassifyError(p, kEncodingUimsbf), "");
    EXPECT_EQ(p.variant, 7);
    EXPECT_EQ(N(p.valueFormat), "%d (=%d items)\n0%d (=%d item)");

    // A line without conversion takes the variant of the others.
    Presentation q = Formatted("none\n0%!d\n1%!d", true);
    EXPECT_EQ(ClassifyError(q, kEncodingUimsbf), "");
    // Alone, a line without conversion would be variant 0, as 100%% is; here it yields to the 4 of
    // the two marked lines.
    EXPECT_EQ(q.variant, 4);

    // The first line is variant 1 and the second 7, so no single variant fits. The message still
    // shows %!d, so it quotes the text as it was before the marks were removed.
    Presentation clash = Formatted("%d\n0%d (=%!d item)", true);
    EXPECT_EQ(ClassifyError(clash, kEncodingUimsbf),
              "Invalid format string, variants are not compatible ('%d\n0%d (=%!d item)')");
}

TEST(FormatStrings, PcrPidPrefixSkipsTheKindButNotTheSafetyCheck)
{
    // %DU by itself selects kind 4 before any conversion check; behind this prefix that shortcut
    // is off, and the scanner refuses the text.
    Presentation p = Formatted("%DU %!s");
    p.prefixText = u"PCR PID" + kSep;
    // Anything the formatter could not be given safely is refused...
    EXPECT_EQ(ClassifyError(p, kEncodingUimsbf), "Error in format string '%DU %!s'");

    for (const char* bad : {"%s", "%f", "%!d", "%d %d %d"}) {
        Presentation q = Formatted(bad);
        q.prefixText = u"PCR PID" + kSep;
        EXPECT_NE(ClassifyError(q, kEncodingUimsbf), "") << bad;
    }
    // ...while one or two plain integers (or none) give the PCR PID kind whatever the encoding.
    for (const char* good : {"0x%04X", "%d (0x%X)", "PID", ""}) {
        Presentation q = Formatted(good);
        q.prefixText = u"PCR PID" + kSep;
        EXPECT_EQ(ClassifyError(q, kEncodingString), "") << good;
        EXPECT_EQ(q.kind, kPresentationPcrPid) << good;
    }
}

TEST(FormatStrings, KindsWithoutFormatAreNotChecked)
{
    Presentation plain;
    plain.kind = kPresentationPlain;
    plain.valueFormat = u"%o";  // a default value format is not a "Format" element
    EXPECT_EQ(ClassifyError(plain, kEncodingUimsbf), "");
    EXPECT_EQ(plain.kind, kPresentationPlain);

    Presentation empty = Formatted("");
    EXPECT_EQ(ClassifyError(empty, kEncodingUimsbf), "");
    // An empty format counts as variant 1, unlike text without a conversion, which gets 0.
    EXPECT_EQ(empty.variant, 1);
}

TEST(FormatStrings, ConversionScanner)
{
    std::u16string text = u"a %% b %+08.3lf c %!x";
    std::size_t position = 0;
    FormatConversion c;
    // The %% pair is stepped over, so the first hit is %+08.3lf: + sets sign, the 0 sets zero, 8
    // is the width and .3 the precision.
    ASSERT_TRUE(ParseFormatConversion(text, position, c));
    EXPECT_TRUE(c.sign);
    EXPECT_TRUE(c.zero);
    EXPECT_TRUE(c.width);
    EXPECT_TRUE(c.precision);
    EXPECT_TRUE(c.l);
    EXPECT_EQ(c.conversionClass, FormatConversion::kFloat);
    // position now lies behind the first conversion and allows for the l that was cut out of the
    // text, so the scan resumes in the right place.
    ASSERT_TRUE(ParseFormatConversion(text, position, c));
    EXPECT_TRUE(c.marked);
    EXPECT_EQ(c.conversionClass, FormatConversion::kInteger);
    EXPECT_FALSE(ParseFormatConversion(text, position, c));
    EXPECT_EQ(text, u"a %% b %+08.3f c %x");
}

}  // namespace FormatStringTestLocal
