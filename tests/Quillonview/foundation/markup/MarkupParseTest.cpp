// Parsing: the element index built from a text, its repairs around missing and stray end tags,
// and the report elements each problem leaves in the result text.

#include "Quillonview/foundation/Markup.h"

#include <gtest/gtest.h>

#include <string>

namespace MarkupParseTestLocal {

namespace {

using Doc = Markup;

// The name becomes part of the test name, so it may hold only letters and digits and must be
// unique. wellFormed is the expected return value of SetDocument and is independent of result: an
// empty text fails without any report, and a syntax problem inside a doctype is reported although
// the parse succeeds.
struct ParseCase {
    const char* name;
    const char16_t* text;
    bool wellFormed;
    const char16_t* result;
};

class MarkupParseReports : public ::testing::TestWithParam<ParseCase> {};

// Compares the whole result text, so an additional report, a changed order or a shifted offset
// fails the case.
TEST_P(MarkupParseReports, ResultTextIsExact)
{
    const ParseCase& c = GetParam();
    Doc doc;
    EXPECT_EQ(doc.SetDocument(c.text), c.wellFormed);
    EXPECT_EQ(doc.m_result, std::u16string(c.result));
}

// Offsets count UTF-16 units from 0. In UnendedChild, b starts at 3 and offset2 is 7, the slash of
// the end tag that shows b was left open; when the text simply runs out, offset2 is its length, as
// with 8 in UnendedAtEnd. One mistake can leave two reports: in CaseMatters the end tag A matches
// nothing, so a stays open as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupParseReports,
    ::testing::Values(
        ParseCase{"WellFormed", u"<?xml version=\"1.0\"?>\r\n<a x='1'><b/>t</a>\r\n", true, u""},
        ParseCase{"Empty", u"", false, u""},
        ParseCase{"NoElement", u"just text", false, u"<no_root_element/>"},
        ParseCase{"OnlyComment", u"<!-- c -->", false, u"<no_root_element/>"},
        ParseCase{"TwoRoots", u"<a/><b/>", false, u"<root_has_sibling/>"},
        ParseCase{"UnendedChild", u"<a><b></a>", false,
                  u"<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"},
        ParseCase{"LoneEndTag", u"<a></b></a>", false, u"<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        ParseCase{"UnendedAtEnd", u"<a x=1/>", false,
                  u"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>"},
        ParseCase{"QuotedGreaterThan", u"<a x='1>2'/>", true, u""},
        ParseCase{"EmptyCommentAndPi", u"<!--><?><a/>", true, u""},
        ParseCase{"FirstTagSyntax", u"<r><1a/></r>", false, u"<first_tag_syntax offset=\"3\"/>"},
        ParseCase{"ExclamationSyntax", u"<r><!x></r>", false, u"<exclamation_tag_syntax offset=\"3\"/>"},
        ParseCase{"CommentSyntax", u"<r><!-x></r>", false, u"<comment_tag_syntax offset=\"3\"/>"},
        ParseCase{"CdataSyntax", u"<r><![x></r>", false, u"<cdata_section_syntax offset=\"3\"/>"},
        ParseCase{"UnterminatedComment", u"<r/><!-- abc", false,
                  u"<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>"},
        ParseCase{"UnterminatedStartTag", u"<r/><a x='>", false,
                  u"<unterminated_tag_syntax type=\"start_tag\" offset=\"4\"/>"},
        ParseCase{"UnterminatedEndTag", u"<r></r", false,
                  u"<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/>"
                  u"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"6\"/>"},
        ParseCase{"UnterminatedCdata", u"<r/><![CDATA[x", false,
                  u"<unterminated_tag_syntax type=\"cdata_section\" offset=\"4\"/>"},
        ParseCase{"UnterminatedPi", u"<r/><?pi x", false,
                  u"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"4\"/>"},
        ParseCase{"UnterminatedDoctype", u"<!DOCTYPE r [<!ELEMENT r 'x>", false,
                  u"<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/><no_root_element/>"},
        ParseCase{"UnterminatedTag", u"<r/><", false, u"<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>"},
        ParseCase{"Doctype", u"<!DOCTYPE r [<!ENTITY e 'a>b'><!-- > --><?p >?>]><r/>", true, u""},
        ParseCase{"DoctypeSyntax", u"<!DOCTYPE r [<!x>]><r/>", true, u"<doctype_tag_syntax offset=\"0\"/>"},
        ParseCase{"EndTagNameWithPath", u"<a></a >", true, u""},
        ParseCase{"CaseMatters", u"<a></A>", false,
                  u"<lone_end_tag tagname=\"A\" offset=\"3\"/>"
                  u"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// When the end tag of a arrives while b is still open, b is cut down to its start tag and c,
// parsed as a child of b, is handed to a. The test checks the records after that repair and then
// inserts, because an insertion relies on the repaired sibling links.
TEST(MarkupParse, UnendedElementIsEmptyAndItsChildrenMoveUp)
{
    Doc doc;
    ASSERT_FALSE(doc.SetDocument(u"<a><b><c/></a>"));
    ASSERT_TRUE(doc.FindElement(u"a"));
    const std::int32_t a = doc.m_element;
    ASSERT_TRUE(doc.FindChildElement());
    // Kept in a variable because the next FindChildElement moves m_child on to the following
    // sibling.
    const std::int32_t b = doc.m_child;
    EXPECT_EQ(doc.GetTagNameAt(b), u"b");
    // Only the three units of the start tag: with no end tag, b covers none of what follows it.
    EXPECT_EQ(doc.Node(b).length, 3);
    EXPECT_EQ(doc.Node(b).EndTagLength(), 0);
    EXPECT_TRUE(doc.Node(b).levelFlags & Doc::kNodeUnended);
    EXPECT_EQ(doc.Node(b).firstChild, 0);
    ASSERT_TRUE(doc.FindChildElement());
    const std::int32_t c = doc.m_child;
    EXPECT_EQ(doc.GetTagNameAt(c), u"c");
    EXPECT_EQ(doc.Node(c).parent, a);
    // Only the first child of a parent carries this flag, and under a that is b. The flag c had as
    // first child of b must not survive the move.
    EXPECT_FALSE(doc.Node(c).levelFlags & Doc::kNodeFirstChild);
    EXPECT_EQ(doc.Node(doc.Node(a).firstChild).previous, c);  // last child reached in one step
    EXPECT_FALSE(doc.FindChildElement());
    // 3 units for a, 3 for b, 4 for c and 4 for the end tag: a still spans the whole text.
    EXPECT_EQ(doc.Node(a).length, 14);

    // An element appended later as the last child of a follows c.
    doc.SetPosition(doc.m_parent, a, c);
    // The new element goes after the child set as current position, here c. Without line breaks
    // the resulting text can be compared exactly.
    ASSERT_TRUE(doc.AddElement(u"d", nullptr, Doc::kInsertChild | Doc::kInsertNoLineBreaks));
    EXPECT_EQ(doc.Node(c).next, doc.m_child);
    EXPECT_EQ(doc.m_document, u"<a><b><c/><d/></a>");
}

TEST(MarkupParse, LoneEndTagDoesNotCloseAnything)
{
    Doc doc;
    doc.SetDocument(u"<a></b></a>");
    ASSERT_TRUE(doc.FindElement(u"a"));
    // 3 + 4 + 4 units: the stray end tag stays inside a as content, and the real end tag closes
    // it. The error is marked on a, where it was found, and on node 0 for the document as a whole.
    EXPECT_EQ(doc.Node(doc.m_element).length, 11);
    EXPECT_EQ(doc.Node(doc.m_element).EndTagLength(), 4);
    EXPECT_TRUE(doc.Node(doc.m_element).levelFlags & Doc::kNodeHasError);
    EXPECT_TRUE(doc.Node(0).levelFlags & Doc::kNodeIllFormed);
}

// An unquoted value runs up to the greater-than sign and takes the slash with it, so the value is
// "1/" and the tag counts as a start tag that nothing closes.
TEST(MarkupParse, UnquotedValueEndingInSlashIsNotAnEmptyElement)
{
    Doc doc;
    doc.SetDocument(u"<a x=1/>");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_TRUE(doc.Node(doc.m_element).levelFlags & Doc::kNodeUnended);
    EXPECT_EQ(doc.GetAttributeAt(doc.m_element, u"x"), u"1/");
}

TEST(MarkupParse, ErrorTokenRunsToTheGreaterThan)
{
    Doc::TokenReader reader;
    const std::u16string text = u"<1a/><b/>";
    reader.text = text.data();
    reader.length = static_cast<std::int32_t>(text.size());
    Doc::Token token;
    // The bad token covers all five units up to and including the greater-than sign. The next call
    // therefore starts cleanly at b, so one error does not spoil the tags after it.
    EXPECT_EQ(Doc::NextToken(reader, token), Doc::kTokenError);
    EXPECT_EQ(token.length, 5);
    EXPECT_EQ(token.report, u"<first_tag_syntax offset=\"0\"/>");
    EXPECT_EQ(Doc::NextToken(reader, token), Doc::kTokenStartTag);
    EXPECT_EQ(token.flags, Doc::kTokenEmptyElement);
    EXPECT_EQ(Doc::NextToken(reader, token), Doc::kTokenEnd);
}

// The length is that of the first token only. Several texts carry on after it, so a token that
// runs too far is noticed.
struct TokenCase {
    const char16_t* text;
    std::int32_t kind;
    std::int32_t length;
    std::int32_t flags;
};

TEST(MarkupParse, TokenKindsAndLengths)
{
    // Quotes hide a greater-than sign in a start tag, as in the 19-unit case, but not in an end
    // tag. A bad token normally runs to the greater-than sign, but in the last case it stops after
    // one unit, before the second less-than sign, which can then open a tag of its own. White
    // space is a kind of its own only when nothing else precedes the next tag; otherwise it
    // belongs to the text.
    const TokenCase cases[] = {
        {u"<!-->x", Doc::kKindComment, 5, 0},
        {u"<?>x", Doc::kKindProcessingInstruction, 3, 0},
        {u"<![CDATA[a>b]]>x", Doc::kKindCdata, 15, 0},
        {u"  \r\n<a>", Doc::kKindWhitespace, 4, 0},
        {u" x <a>", Doc::kKindText, 3, 0},
        {u"<a b='/'/>", Doc::kTokenStartTag, 10, Doc::kTokenEmptyElement},
        {u"<a b=\"x\"/>", Doc::kTokenStartTag, 10, Doc::kTokenEmptyElement},
        {u"<a b/>", Doc::kTokenStartTag, 6, 0},  // "/" after an attribute name
        {u"<a />", Doc::kTokenStartTag, 5, Doc::kTokenEmptyElement},
        {u"<a b = \"1>2\" c='>'>", Doc::kTokenStartTag, 19, 0},
        {u"<{x}>", Doc::kTokenStartTag, 5, 0},
        {u"<\u00e9/>", Doc::kTokenStartTag, 4, Doc::kTokenEmptyElement},
        {u"</a b='>'>", Doc::kTokenEndTag, 8, 0},  // quotes mean nothing in an end tag
        {u"< a>", Doc::kTokenError, 4, 0},
        {u"<<a>", Doc::kTokenError, 1, 0},
    };
    for (const TokenCase& c : cases) {
        const std::u16string text = c.text;
        // A reader carries its position from call to call, so each case needs a new one to start
        // at its first unit.
        Doc::TokenReader reader;
        reader.text = text.data();
        reader.length = static_cast<std::int32_t>(text.size());
        Doc::Token token;
        EXPECT_EQ(Doc::NextToken(reader, token), c.kind) << std::string(text.begin(), text.end());
        EXPECT_EQ(token.length, c.length) << std::string(text.begin(), text.end());
        EXPECT_EQ(token.flags, c.flags) << std::string(text.begin(), text.end());
    }
}

TEST(MarkupParse, NodeRecordsOfASmallDocument)
{
    Doc doc;
    ASSERT_TRUE(doc.SetDocument(u"<r>\r\n <a x='1'>t</a>\r\n <b/>\r\n</r>"));
    // Node 0 for the document, then r, a and b in the order of their start tags.
    EXPECT_EQ(doc.m_nodeCount, 4);
    EXPECT_EQ(doc.Node(0).length, 33);
    EXPECT_EQ(doc.Node(0).firstChild, 1);
    const MarkupNode& r = doc.Node(1);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.length, 33);
    EXPECT_EQ(r.StartTagLength(), 3);
    EXPECT_EQ(r.EndTagLength(), 4);
    EXPECT_EQ(r.Level(), 0);
    // previous forms a ring among siblings: the first child points to the last one, which gives
    // access to the end of the list without a walk. next does not wrap, and ends with 0.
    EXPECT_EQ(r.previous, 1);  // alone: points to itself
    const MarkupNode& a = doc.Node(2);
    // 3 units for the tag of r, 2 for the line break and 1 for the space put a at 6. Its length is
    // 9 + 1 + 4 = 14, so it ends at 20, and three more units of white space put b at 23.
    EXPECT_EQ(a.start, 6);
    EXPECT_EQ(a.length, 14);
    EXPECT_EQ(a.StartTagLength(), 9);
    EXPECT_EQ(a.Level(), 1);
    EXPECT_EQ(a.parent, 1);
    EXPECT_EQ(a.next, 3);
    EXPECT_EQ(a.previous, 3);
    EXPECT_TRUE(a.levelFlags & Doc::kNodeFirstChild);
    const MarkupNode& b = doc.Node(3);
    EXPECT_EQ(b.start, 23);
    EXPECT_EQ(b.length, 4);
    EXPECT_EQ(b.previous, 2);
    EXPECT_EQ(b.next, 0);
}

TEST(MarkupParse, CaseFoldingFlagMatchesEndTags)
{
    Doc doc;
    // Must be set before the text is parsed, since end tags are matched with start tags during the
    // parse.
    doc.m_flags = Doc::kFlagIgnoreCase;
    EXPECT_TRUE(doc.SetDocument(u"<Root><a></A></ROOT>"));
    // Once a character above 0x7F matched exactly, a later case difference is a mismatch.
    EXPECT_TRUE(Doc::Matches(u"\u00e9a", u"\u00e9a", Doc::kFlagIgnoreCase));
    EXPECT_FALSE(Doc::Matches(u"\u00e9a", u"\u00e9A", Doc::kFlagIgnoreCase));
    // Case differences ahead of the non-ASCII character are still folded. That character itself is
    // not, so the two forms of the accented letter below differ.
    EXPECT_TRUE(Doc::Matches(u"aB\u00e9", u"Ab\u00e9", Doc::kFlagIgnoreCase));
    EXPECT_FALSE(Doc::Matches(u"\u00e9", u"\u00c9", Doc::kFlagIgnoreCase));
}

// The second argument may go on after the name: a slash, a bracket or a space ends it. Another
// name character does not, so a is no match for ab.
TEST(MarkupParse, NamesMatchThePathThatFollows)
{
    EXPECT_TRUE(Doc::Matches(u"a", u"a/b", 0));
    EXPECT_TRUE(Doc::Matches(u"a", u"a[2]", 0));
    EXPECT_TRUE(Doc::Matches(u"a", u"a =", 0));
    EXPECT_FALSE(Doc::Matches(u"a", u"ab", 0));
    EXPECT_FALSE(Doc::Matches(u"ab", u"a", 0));
}

TEST(MarkupParse, ReportsStopGrowingAtTheLimit)
{
    std::u16string text = u"<r>";
    for (int i = 0; i < 200; ++i)
        text += u"</x>";
    text += u"</r>";
    Doc doc;
    EXPECT_FALSE(doc.SetDocument(text.c_str()));
    // The limit is tested before a report is added, not after: the one that crosses it is still
    // written whole, which explains the overshoot of less than 64 units. All 200 reports would
    // need nearly 8000.
    EXPECT_GE(doc.m_result.size(), Doc::kReportLimit);
    EXPECT_LT(doc.m_result.size(), Doc::kReportLimit + 64);
    // The result is still a sequence of well-formed report elements.
    Doc report;
    // The return value is left unchecked, because a row of report elements has several roots and
    // does not count as a well-formed document.
    report.SetDocumentString(doc.m_result);
    EXPECT_TRUE(report.FindElement(u"lone_end_tag"));
}

TEST(MarkupParse, ReportFlagsChooseTheAttributes)
{
    std::u16string result;
    // The flags also decide which attribute takes the number: 12 becomes length here, 2 becomes n
    // and 3 becomes count in the next calls. With no text, number or flags, only the bare element
    // is written.
    Doc::Report(result, "read", u"UTF-8", Doc::kReportEncoding | Doc::kReportLength, 12);
    Doc::Report(result, "file_error", u"No such file or directory", Doc::kReportMsg | Doc::kReportN, 2);
    Doc::Report(result, "nulls_removed", std::nullopt, Doc::kReportCount, 3);
    Doc::Report(result, "bom");
    EXPECT_EQ(result, u"<read encoding=\"UTF-8\" length=\"12\"/>"
                      u"<file_error msg=\"No such file or directory\" n=\"2\"/>"
                      u"<nulls_removed count=\"3\"/><bom/>");
    // Flag 0x20 adds to the first element of that name instead of appending one.
    Doc::Report(result, "read", std::nullopt, Doc::kReportExisting, -1, 41);
    // The -1 passed for the first number leaves that attribute out, so only offset2 is added,
    // behind the attributes already there.
    EXPECT_EQ(result.find(u"<read encoding=\"UTF-8\" length=\"12\" offset2=\"41\"/><file_error"), 0u);
    // With this flag a name that is not in the result is ignored; no element is created for it.
    Doc::Report(result, "missing", std::nullopt, Doc::kReportExisting, 1);
    EXPECT_EQ(result.find(u"missing"), std::u16string::npos);
    // Texts are escaped as attribute values.
    std::u16string quoted;
    // With flags 0 the text goes into tagname and the number into offset.
    Doc::Report(quoted, "lone_end_tag", u"a\"<", 0, 5);
    EXPECT_EQ(quoted, u"<lone_end_tag tagname=\"a&quot;&lt;\" offset=\"5\"/>");
}

}  // namespace

}  // namespace MarkupParseTestLocal
