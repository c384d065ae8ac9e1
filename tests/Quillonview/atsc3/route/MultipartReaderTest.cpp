// The MIME multipart reader and the splitting of signalling objects into XML fragments: boundary
// forms, line ends, header values, epilogue, nesting and its cap.

#include "Quillonview/atsc3/route/MultipartReader.h"
#include "Quillonview/atsc3/route/SlsFragments.h"

#include <gtest/gtest.h>

#include <string>

namespace MultipartReaderTestLocal {

using Atsc3::MultipartPart;
using Atsc3::MultipartReader;

// The boundary value itself begins with two hyphens, so a delimiter line has four: "----b1", and
// "----b1--" at the end. The parameter stands on a continuation line of the Content-Type field.
// The second part repeats a field name, and text follows the closing delimiter.
const std::u16string kEnvelope =
    u"Content-Type: multipart/related;\n"
    u"    type=\"application/mbms-envelope+xml\";\n"
    u"    boundary=\"--b1\"\n"
    u"\n"
    u"----b1\n"
    u"Content-Type: application/mbms-envelope+xml\n"
    u"Content-Location: envelope.xml\n"
    u"\n"
    u"<metadataEnvelope><item metadataURI=\"a\"/></metadataEnvelope>\n"
    u"\n"
    u"----b1\n"
    u"Content-Type: application/route-s-tsid+xml\n"
    u"Content-Type: text/plain\n"
    u"\n"
    u"<S-TSID/>\n"
    u"----b1--\n"
    u"epilogue text\n"
    u"\n"
    u"more\n";

TEST(MultipartReader, SplitsAnEnvelopeIntoItsInnerParts)
{
    MultipartReader reader(kEnvelope);
    EXPECT_EQ(reader.Boundary(), u"--b1");
    // The text after the closing delimiter must not become a third part.
    ASSERT_EQ(reader.Parts().size(), 2u);
    const MultipartPart& first = reader.Parts()[0];
    ASSERT_EQ(first.headers.size(), 2u);
    EXPECT_EQ(first.headers.at(u"Content-Type"), u"application/mbms-envelope+xml");
    EXPECT_EQ(first.headers.at(u"Content-Location"), u"envelope.xml");
    // Both line ends before the delimiter stay in the body, including the one that MIME counts as
    // part of the delimiter.
    EXPECT_EQ(first.body, u"<metadataEnvelope><item metadataURI=\"a\"/></metadataEnvelope>\n\n");
    // The raw text is the header block, the blank line and the body, joined without change.
    EXPECT_EQ(first.raw, u"Content-Type: application/mbms-envelope+xml\nContent-Location: envelope.xml\n\n" + first.body);
    // The first of two fields of one name wins.
    EXPECT_EQ(reader.Parts()[1].headers.at(u"Content-Type"), u"application/route-s-tsid+xml");
    EXPECT_EQ(reader.Parts()[1].body, u"<S-TSID/>\n");
}

TEST(MultipartReader, LineEndsDoNotChangeTheParts)
{
    // Rewrites the line ends of the same envelope, so the ending is the sole difference between
    // the texts compared.
    auto withEnds = [](const std::u16string& ending) {
        std::u16string text;
        for (const char16_t c : kEnvelope) {
            if (c == u'\n')
                text += ending;
            else
                text += c;
        }
        return text;
    };
    const MultipartReader plain(kEnvelope);
    for (const std::u16string ending : {u"\r\n", u"\r"}) {
        const MultipartReader other(withEnds(ending));
        ASSERT_EQ(other.Parts().size(), plain.Parts().size());
        for (std::size_t i = 0; i < plain.Parts().size(); ++i) {
            EXPECT_EQ(other.Parts()[i].headers, plain.Parts()[i].headers);
            // Equal bodies mean that CR LF and a lone CR both come out as a single LF, and a CR LF
            // pair does not count as two line ends.
            EXPECT_EQ(other.Parts()[i].body, plain.Parts()[i].body);
            EXPECT_EQ(other.Parts()[i].raw, plain.Parts()[i].raw);
        }
    }
}

TEST(MultipartReader, BoundaryParameterForms)
{
    struct Case {
        const char16_t* text;
        const char16_t* boundary;
    };
    // Quotes keep blanks and apostrophes in the value. Without quotes it stops at a blank or a
    // semicolon, so "abc def" gives "abc". A quote left open ends with its line, and a missing or
    // empty parameter gives an empty string.
    const Case cases[] = {
        {u"Content-Type: multipart/related; boundary=\"a b'c\"", u"a b'c"},
        {u"Content-Type: Multipart/Related; boundary=boundary-content;\n type=x", u"boundary-content"},
        {u"Content-Type:Multipart/related;\nboundary=boundary-content\n", u"boundary-content"},
        {u"boundary=abc def", u"abc"},
        {u"boundary=\"unclosed\nnext line", u"unclosed"},
        {u"Content-Type: multipart/related", u""},
        {u"boundary=;", u""},
    };
    // The message copies the first ten characters of the text, so a new case needs at least ten;
    // "boundary=;" has exactly ten.
    for (const Case& c : cases)
        EXPECT_EQ(MultipartReader::FindBoundary(c.text), c.boundary) << std::string(c.text, c.text + 10);
}

TEST(MultipartReader, TextWithoutBoundaryGivesNoParts)
{
    // With no boundary there is nothing to split at, and the text is not offered as a single part
    // either.
    MultipartReader reader(u"Content-Type: application/xml\n\n<a/>\n");
    EXPECT_TRUE(reader.Parts().empty());
}

TEST(MultipartReader, HeaderValuesLoseTheirLeadingBlanksAndMayBeEmpty)
{
    MultipartReader reader(
        u"boundary=\"QQbnd\"\n--QQbnd\n"
        u"Content-Type:application/xml\n"
        u"Content-Location:\n"
        u"Content-Transfer-Encoding:   \t 8bit  \n"
        u"no colon here\n"
        u"X-Folded: first\n"
        u"   second\n"
        u"\n<a/>\n--QQbnd--\n");
    ASSERT_EQ(reader.Parts().size(), 1u);
    const auto& headers = reader.Parts()[0].headers;
    EXPECT_EQ(headers.at(u"Content-Type"), u"application/xml");
    EXPECT_EQ(headers.at(u"Content-Location"), u"");
    // The blanks after the value are dropped as well as the blanks and the tab before it.
    EXPECT_EQ(headers.at(u"Content-Transfer-Encoding"), u"8bit");
    // A line that starts with a blank continues the field above; the line end and the indent
    // shrink to one space.
    EXPECT_EQ(headers.at(u"X-Folded"), u"first second");
    // The line without a colon adds no field, and it does not end the header block, since the
    // folded field after it is still read.
    EXPECT_EQ(headers.size(), 4u);
    // FindHeader ignores the case of the name and returns a pointer that is null when the field is
    // absent.
    EXPECT_NE(reader.Parts()[0].FindHeader(u"content-type"), nullptr);
}

TEST(MultipartReader, TextMayBeFedInPieces)
{
    // The text stops in the middle of a body line. The reader has to keep "bo" until the rest
    // arrives, and the part is listed once a delimiter has closed it.
    MultipartReader reader(u"boundary=\"X\"\n--X\nA: 1\n\nbo");
    EXPECT_TRUE(reader.Parts().empty());
    reader.Feed(u"dy\n--X--\n");
    ASSERT_EQ(reader.Parts().size(), 1u);
    EXPECT_EQ(reader.Parts()[0].body, u"body\n");
}

// ---- splitting into fragments -------------------------------------------------------------------

std::u16string Nest(int levels, const std::u16string& inner)
{
    std::u16string text = inner;
    // Wraps from the inside out: with two levels, b0 encloses the inner text and b1 encloses b0.
    // The inner text must begin with its own header fields, because it follows the delimiter line
    // directly.
    for (int i = 0; i < levels; ++i) {
        // Each level needs its own boundary, or an inner delimiter would end an outer part. One
        // character is added to '0', so the names stay digits for up to ten levels.
        const std::u16string b = u"b" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        // The upper-case type shows that a nested multipart is recognised whatever its case.
        text = u"Content-Type: MULTIPART/related; boundary=\"" + b + u"\"\n\n--" + b + u"\n" + text + u"\n--" + b +
               u"--\n";
    }
    return text;
}

TEST(SlsFragments, NestedMultipartsAreSplitUpToTheCap)
{
    const std::u16string leaf = u"Content-Type: application/xml\n\n<metadataEnvelope/>\n";
    // The outermost level is the object itself; each nested one is a part whose type is multipart.
    for (int levels = 1; levels <= Atsc3::kMaxSlsMultipartNesting + 2; ++levels) {
        // The loop runs two levels past the cap, so it covers the last accepted depth and the
        // first refused one.
        const auto fragments = Atsc3::SplitSlsObject(Nest(levels, leaf));
        if (levels <= Atsc3::kMaxSlsMultipartNesting) {
            ASSERT_EQ(fragments.size(), 1u) << levels;
            EXPECT_EQ(fragments[0].tree.name, u"metadataEnvelope");
        } else {
            // Too deep an object gives an empty list; the unsplit inner text is not passed on as a
            // fragment.
            EXPECT_TRUE(fragments.empty()) << levels;
        }
    }
}

TEST(SlsFragments, PartsThatAreNotXmlAreSkipped)
{
    // The first part is no XML and the last has an empty body. Neither may stop the XML part
    // between them from being read.
    const std::u16string text =
        u"boundary=\"Q\"\n--Q\nContent-Type: application/pkcs7-signature\n\nMIIB/not xml\n"
        u"--Q\nContent-Type: application/xml\n\n<USBD xmlns:x=\"u\"><x:a/></USBD>\n"
        u"--Q\nContent-Type: text/plain\n\n\n--Q--\n";
    const auto fragments = Atsc3::SplitSlsObject(text);
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0].tree.name, u"USBD");
    ASSERT_EQ(fragments[0].tree.children.size(), 1u);
    // The tree holds the local name, so the prefix of "x:a" is gone.
    EXPECT_EQ(fragments[0].tree.children[0].name, u"a");
}

}  // namespace MultipartReaderTestLocal
