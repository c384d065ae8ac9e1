// Navigation and editing: the cursor, searches with path syntax, the layout of inserted markup,
// attribute and data edits, fragments, removal, and the index staying consistent through them.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/MarkupEntities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace MarkupEditTestLocal {

namespace {

using Doc = Markup;

// Re-parses the edited text and checks that the maintained index equals the one a parse builds.
void ExpectIndexMatchesReparse(const Doc& edited)
{
    Doc fresh;
    // Copied before the parse, so that the fresh document is read under the same flags as the
    // edited one.
    fresh.m_flags = edited.m_flags;
    fresh.SetDocumentString(edited.m_document);
    EXPECT_EQ(edited.Node(0).length, static_cast<std::int32_t>(edited.m_document.size()));
    // Walk both trees in document order.
    std::function<void(std::int32_t, std::int32_t)> walk = [&](std::int32_t a, std::int32_t b) {
        // After removals and insertions the two trees can number the same element differently, so
        // they are walked in step by their links, each with its own number.
        std::int32_t ca = edited.Node(a).firstChild;
        std::int32_t cb = fresh.Node(b).firstChild;
        while (ca && cb) {
            const MarkupNode& na = edited.Node(ca);
            const MarkupNode& nb = fresh.Node(cb);
            EXPECT_EQ(na.start, nb.start) << "node " << ca;
            EXPECT_EQ(na.length, nb.length) << "node " << ca;
            EXPECT_EQ(na.StartTagLength(), nb.StartTagLength()) << "node " << ca;
            EXPECT_EQ(na.EndTagLength(), nb.EndTagLength()) << "node " << ca;
            // Compared with the number on the edited side, as the fresh tree's parent number may
            // differ.
            EXPECT_EQ(na.parent, a);
            walk(ca, cb);
            ca = na.next;
            cb = nb.next;
        }
        // The loop stops at the shorter sibling list; a number left over on either side means that
        // one tree has an extra element there.
        EXPECT_EQ(ca, 0);
        EXPECT_EQ(cb, 0);
    };
    walk(0, 0);
}

TEST(MarkupNavigation, FindElementMovesForwardOnly)
{
    Doc doc;
    ASSERT_TRUE(doc.SetDocument(u"<r><a/><b/><a x='1'/></r>"));
    ASSERT_TRUE(doc.FindElement(u"r"));
    // Steps inside r with no current element, so the next search begins at its first child.
    // Numbers follow document order: r is 1, the first a 2, b 3 and the second a 4.
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.FindElement(u"a"));
    EXPECT_EQ(doc.m_element, 2);
    ASSERT_TRUE(doc.FindElement(u"a"));
    EXPECT_EQ(doc.m_element, 4);
    EXPECT_EQ(doc.GetAttributeAt(doc.m_element, u"x"), u"1");
    // A failed search leaves the cursor on the last match instead of clearing it.
    EXPECT_FALSE(doc.FindElement(u"a"));
    EXPECT_EQ(doc.m_element, 4);
    // Leaving shifts the position up one level: element 4 becomes the current child, parent 1 the
    // current element, and the parent of 1, the document, the parent.
    EXPECT_TRUE(doc.OutOfElement());
    EXPECT_EQ(doc.m_element, 1);
    EXPECT_EQ(doc.m_child, 4);
    EXPECT_EQ(doc.m_parent, 0);
}

TEST(MarkupNavigation, PathSyntaxIsCheckedAndIgnored)
{
    struct Case {
        const char16_t* name;
        bool found;
    };
    // Predicates and further steps are checked for form but not evaluated: a[2] finds the single
    // a, and a/b finds a although it has no child. A leading slash, an open bracket or quote, a
    // blank inside the name and text after the bracket make the search fail. The last entry is
    // well formed and fails because no b exists.
    const Case cases[] = {
        {u"/r", false},      {u"//a", false},       {u"a[", false},         {u"a[@x]", true},
        {u"a[2]", true},     {u"a[@x='1']", true},  {u"a[@x=1]", true},     {u"a/b", true},
        {u"a/@x", true},     {u"a b", false},       {u"a=", false},         {u"a[1]x", false},
        {u"a[@x='1]", false}, {u"b", false},
    };
    for (const Case& c : cases) {
        // Each case needs a new document, since a successful search would move the cursor past the
        // one a.
        Doc doc;
        doc.SetDocument(u"<r><a x='1'/></r>");
        doc.FindElement();
        doc.IntoElement();
        EXPECT_EQ(doc.FindElement(c.name), c.found) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

TEST(MarkupNavigation, CaseFoldingFlag)
{
    Doc doc;
    doc.SetDocument(u"<r/>");
    EXPECT_FALSE(doc.FindElement(u"R"));
    // Set before the document is given again, so that parse and search both run with the flag.
    doc.m_flags = Doc::kFlagIgnoreCase;
    doc.SetDocument(u"<r/>");
    EXPECT_TRUE(doc.FindElement(u"R"));
}

TEST(MarkupNavigation, NothingIsFoundBeforeTheFirstParse)
{
    // No SetDocument call at all. That differs from SetDocument without an argument, after which
    // elements can be added.
    Doc doc;
    EXPECT_FALSE(doc.FindElement());
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_FALSE(doc.AddElement(u"a"));
}

TEST(MarkupNavigation, FindChildElementStartsFromTheFirstElement)
{
    Doc doc;
    doc.SetDocument(u"<r><a/><b/></r>");
    // With no current element, the search first makes r (number 1) current and then looks among
    // its children.
    ASSERT_TRUE(doc.FindChildElement(u"b"));
    EXPECT_EQ(doc.m_element, 1);
    EXPECT_EQ(doc.GetTagNameAt(doc.m_child), u"b");
    // The current child b becomes the current element and r its parent, which is why GetTagName
    // now answers b.
    ASSERT_TRUE(doc.IntoElement());
    EXPECT_EQ(doc.m_parent, 1);
    EXPECT_EQ(doc.GetTagName(), u"b");
}

TEST(MarkupNavigation, TagNamesAttributesAndData)
{
    Doc doc;
    ASSERT_TRUE(doc.SetDocument(u"<r><a checked x = \"1 &amp; 2\" y='&#x1F600;'/><b>t&lt;</b></r>"));
    doc.FindElement();
    doc.FindChildElement();
    const std::int32_t a = doc.m_child;
    // Makes a the current element, which GetAttributeNameAt needs because it takes no node number.
    doc.IntoElement();
    // An attribute written without a value reports its own name as the value.
    EXPECT_EQ(doc.GetAttributeAt(a, u"checked"), u"checked");
    EXPECT_EQ(doc.GetAttributeAt(a, u"x"), u"1 & 2");
    EXPECT_EQ(doc.GetAttributeAt(a, u"y"), u"\U0001F600");
    EXPECT_EQ(doc.GetAttributeAt(a, u"z"), u"");
    EXPECT_EQ(doc.GetAttributeNameAt(0), u"checked");
    EXPECT_EQ(doc.GetAttributeNameAt(1), u"x");
    EXPECT_EQ(doc.GetAttributeNameAt(2), u"y");
    // An empty name past the last attribute is what ends a loop over the attributes.
    EXPECT_EQ(doc.GetAttributeNameAt(3), u"");
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetTagName(), u"b");
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u"t<");
    // The record's start is the offset of the opening bracket; the current offset lies one
    // further, at the name.
    EXPECT_EQ(doc.GetCurrentOffset(), doc.Node(doc.m_element).start + 1);
    EXPECT_EQ(doc.GetNodeData(0), u"");
    EXPECT_EQ(doc.GetTagNameAt(0), u"");
}

TEST(MarkupNavigation, NodeDataJoinsTextAndCdata)
{
    Doc doc;
    doc.SetDocument(u"<a> x <![CDATA[<y>]]> </a>");
    doc.FindElement();
    // The blanks before the CDATA section belong to the data, while the blank run between the
    // section and the end tag is dropped.
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u" x <y>");
    doc.SetDocument(u"<a>1<!--c-->2<?p?>3</a>");
    doc.FindElement();
    // Comments and processing instructions are skipped and the text around them is joined;
    // GetElementContent returns the same stretch with its markup.
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u"123");
    EXPECT_EQ(doc.GetElementContent(doc.m_element), u"1<!--c-->2<?p?>3");
    doc.SetDocument(u"<a><b/></a>");
    doc.FindElement();
    // An element whose content is a child element has no data of its own.
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u"");
}

TEST(MarkupNavigation, SubDocumentTakesTheFollowingWhitespace)
{
    Doc doc;
    doc.SetDocument(u"<r>\r\n<a>1</a>\r\n<b/> x</r>");
    doc.FindChildElement(u"a");
    // The line break after a is taken along because it runs up to the next tag. After b the blank
    // is followed by the text x, so nothing is added.
    EXPECT_EQ(doc.GetSubDocument(doc.m_child), u"<a>1</a>\r\n");
    doc.FindChildElement(u"b");
    EXPECT_EQ(doc.GetSubDocument(doc.m_child), u"<b/>");
    EXPECT_EQ(doc.GetSubDocument(0), u"");
}

TEST(MarkupNavigation, CurrentOffsetPointsAtTheName)
{
    Doc doc;
    doc.SetDocument(u"<r>\r\n<name/></r>");
    EXPECT_EQ(doc.GetCurrentOffset(), 0);
    doc.FindElement();
    EXPECT_EQ(doc.GetCurrentOffset(), 1);
    doc.FindChildElement();
    // The second tag opens at offset 5, after three characters of start tag and two of line break,
    // so its name is at 6.
    EXPECT_EQ(doc.GetCurrentOffset(), 6);
    // A tag written with blanks before its name (the parse never indexes one, but a record may
    // point at such text): the offset is that of the name's first letter.
    doc.m_document = u"<r>\r\n<  name/></r>";
    // The text was replaced but the record still points at 5; skipping the bracket and two blanks
    // gives 8.
    EXPECT_EQ(doc.GetCurrentOffset(), 8);
    // The index has no element 99. The expected answer is then the last character, 17 in this text
    // of 18, so the offset still lies within the document.
    doc.SetPosition(0, 0, 99);
    EXPECT_EQ(doc.GetCurrentOffset(), static_cast<std::int32_t>(doc.m_document.size()) - 1);
}

// ---- editing ------------------------------------------------------------------------------------

TEST(MarkupEdit, DocumentBuiltFromNothing)
{
    Doc doc;
    // An empty document counts as parsed, so elements can be added to it.
    doc.SetDocument();
    ASSERT_TRUE(doc.AddElement(u"root"));
    EXPECT_EQ(doc.m_document, u"<root/>\r\n");
    // The first child opens the empty tag: the root gets a separate end tag, and both the child
    // and the end tag start on lines of their own.
    ASSERT_TRUE(doc.AddElement(u"c", u"x<y", Doc::kInsertChild));
    EXPECT_EQ(doc.m_document, u"<root>\r\n<c>x&lt;y</c>\r\n</root>\r\n");
    // An added child becomes the current child while root stays the current element, so d lands
    // after c.
    ASSERT_TRUE(doc.AddElement(u"d", nullptr, Doc::kInsertChild));
    EXPECT_EQ(doc.m_document, u"<root>\r\n<c>x&lt;y</c>\r\n<d/>\r\n</root>\r\n");
    ASSERT_TRUE(doc.AddElement(u"first", nullptr, Doc::kInsertChild | Doc::kInsertBefore));
    // Relative to the current child d: before it.
    EXPECT_EQ(doc.m_document, u"<root>\r\n<c>x&lt;y</c>\r\n<first/>\r\n<d/>\r\n</root>\r\n");
    EXPECT_TRUE(doc.IsWellFormed());
    ExpectIndexMatchesReparse(doc);
}

TEST(MarkupEdit, SiblingLinksFollowInsertions)
{
    Doc doc;
    doc.SetDocument(u"<r/>");
    doc.FindElement();
    ASSERT_TRUE(doc.AddElement(u"one", nullptr, Doc::kInsertChild));
    const std::int32_t one = doc.m_child;
    EXPECT_EQ(doc.Node(one).previous, one);  // alone: points to itself
    EXPECT_TRUE(doc.Node(one).levelFlags & Doc::kNodeFirstChild);
    EXPECT_EQ(doc.Node(one).Level(), 1);
    ASSERT_TRUE(doc.AddElement(u"two", nullptr, Doc::kInsertChild));
    const std::int32_t two = doc.m_child;
    // The previous links form a ring through the last sibling, whereas the next links end with 0.
    // An append therefore has to update the first child's previous link as well.
    EXPECT_EQ(doc.Node(one).previous, two);  // the first child reaches the last in one step
    EXPECT_EQ(doc.Node(one).next, two);
    EXPECT_EQ(doc.Node(two).previous, one);
    EXPECT_FALSE(doc.Node(two).levelFlags & Doc::kNodeFirstChild);
    // A new first child takes over the flag and the link to the last one.
    doc.SetPosition(0, 1, one);
    ASSERT_TRUE(doc.AddElement(u"zero", nullptr, Doc::kInsertChild | Doc::kInsertBefore));
    const std::int32_t zero = doc.m_child;
    EXPECT_EQ(doc.Node(1).firstChild, zero);
    EXPECT_EQ(doc.Node(zero).previous, two);
    EXPECT_FALSE(doc.Node(one).levelFlags & Doc::kNodeFirstChild);
    // Unlinking the first child hands both back.
    EXPECT_EQ(doc.RemoveNodeAt(zero), 0);
    EXPECT_TRUE(doc.Node(one).levelFlags & Doc::kNodeFirstChild);
    EXPECT_EQ(doc.Node(one).previous, two);
    // The return value is the number of the sibling before the removed one, or 0 if there was
    // none, as with zero above.
    EXPECT_EQ(doc.RemoveNodeAt(two), one);
    EXPECT_EQ(doc.Node(one).previous, one);
    EXPECT_EQ(doc.m_document, u"<r>\r\n<one/>\r\n</r>");
}

TEST(MarkupEdit, InsertionFlagsShapeTheMarkup)
{
    struct Case {
        std::int32_t flags;
        const char16_t* text;
        const char16_t* expected;
    };
    // In the CDATA case the text a]]>b is cut between the second bracket and the > sign, so that
    // neither section contains the terminator. The last case keeps the two complete references and
    // escapes just the bare ampersand.
    const Case cases[] = {
        {Doc::kInsertChild, nullptr, u"<r>\r\n<e/>\r\n</r>"},
        {Doc::kInsertChild | Doc::kInsertBlankBeforeSlash, nullptr, u"<r>\r\n<e />\r\n</r>"},
        {Doc::kInsertChild | Doc::kInsertNoLineBreaks, nullptr, u"<r><e/></r>"},
        {Doc::kInsertChild | Doc::kInsertVoid, nullptr, u"<r>\r\n<e>\r\n</r>"},
        {Doc::kInsertChild | Doc::kInsertCdata, u"a]]>b", u"<r>\r\n<e><![CDATA[a]]]]><![CDATA[>b]]></e>\r\n</r>"},
        {Doc::kInsertChild, u"&amp;&", u"<r>\r\n<e>&amp;amp;&amp;</e>\r\n</r>"},
        {Doc::kInsertChild | Doc::kInsertKeepReferences, u"&amp;&#65;& x", u"<r>\r\n<e>&amp;&#65;&amp; x</e>\r\n</r>"},
    };
    for (const Case& c : cases) {
        Doc doc;
        doc.SetDocument(u"<r></r>");
        doc.FindElement();
        ASSERT_TRUE(doc.AddElement(u"e", c.text, c.flags));
        EXPECT_EQ(doc.m_document, c.expected) << c.flags;
        // The void case is compared as well: an element left without an end tag must be indexed as
        // a parse would index it.
        ExpectIndexMatchesReparse(doc);
    }
    Doc doc;
    doc.SetDocument(u"<r/>");
    EXPECT_FALSE(doc.AddElement(u"e", nullptr, Doc::kInsertChild));  // no current element
    doc.FindElement();
    // A void element has no place for text, so the call is refused. Neither refused call may touch
    // the document, as the next check shows.
    EXPECT_FALSE(doc.AddElement(u"e", u"t", Doc::kInsertVoid));
    EXPECT_EQ(doc.m_document, u"<r/>");
}

TEST(MarkupEdit, InsertIntoAnUnendedParentGivesItAnEndTag)
{
    Doc doc;
    doc.SetDocument(u"<r>");
    doc.FindElement();
    ASSERT_TRUE(doc.AddElement(u"e", nullptr, Doc::kInsertChild));
    // The parent had no end tag in the text; the insertion writes one after the new child and
    // clears the unended flag.
    EXPECT_EQ(doc.m_document, u"<r>\r\n<e/>\r\n</r>");
    EXPECT_FALSE(doc.Node(1).levelFlags & Doc::kNodeUnended);
    ExpectIndexMatchesReparse(doc);
}

TEST(MarkupEdit, InsertionLandsBeforeTheNextTagWithCrlfLayout)
{
    Doc doc;
    doc.SetDocument(u"<r>\r\n  <a/>\r\n  <b/>\r\n</r>\r\n<!-- tail -->");
    doc.FindChildElement(u"a");
    doc.IntoElement();  // element = a, parent = r
    // The insertion point moves over the white space after a to the next tag. So n takes over the
    // two blanks that indented b, and b starts its line without them.
    ASSERT_TRUE(doc.AddElement(u"n"));
    EXPECT_EQ(doc.m_document, u"<r>\r\n  <a/>\r\n  <n/>\r\n<b/>\r\n</r>\r\n<!-- tail -->");
    ExpectIndexMatchesReparse(doc);
    // The reference is now n itself, so m goes in exactly at its start and n moves to the next
    // line.
    ASSERT_TRUE(doc.AddElement(u"m", nullptr, Doc::kInsertBefore));
    EXPECT_EQ(doc.m_document, u"<r>\r\n  <a/>\r\n  <m/>\r\n<n/>\r\n<b/>\r\n</r>\r\n<!-- tail -->");
    ExpectIndexMatchesReparse(doc);
    // Text after the reference keeps the point where it is.
    doc.SetDocument(u"<r><a/>x<b/></r>");
    doc.FindChildElement(u"a");
    doc.IntoElement();
    // With x following directly, the element goes right behind a, and its line break comes between
    // it and the text.
    ASSERT_TRUE(doc.AddElement(u"n"));
    EXPECT_EQ(doc.m_document, u"<r><a/><n/>\r\nx<b/></r>");
    ExpectIndexMatchesReparse(doc);
}

TEST(MarkupEdit, SetAttributeReplacesOrAppends)
{
    Doc doc;
    doc.SetDocument(u"<a x='1' />");
    doc.FindElement();
    // The old value is replaced together with its quotes, so single quotes become double ones.
    ASSERT_TRUE(doc.SetAttributeAt(doc.m_element, u"x", u"2"));
    EXPECT_EQ(doc.m_document, u"<a x=\"2\" />");
    // A new attribute goes behind the last one, ahead of the blank and slash that close the tag.
    // All five special characters' worth of escaping is undone by GetAttributeAt below.
    ASSERT_TRUE(doc.SetAttributeAt(doc.m_element, u"y", u"q\"<&'"));
    EXPECT_EQ(doc.m_document, u"<a x=\"2\" y=\"q&quot;&lt;&amp;&apos;\" />");
    EXPECT_EQ(doc.GetAttributeAt(doc.m_element, u"y"), u"q\"<&'");
    doc.SetDocument(u"<r><a checked>t</a><b/></r>");
    doc.FindChildElement(u"a");
    const std::int32_t a = doc.m_child;
    doc.IntoElement();
    // An attribute without a value gains an equals sign and a quoted value; it is not added a
    // second time.
    ASSERT_TRUE(doc.SetAttributeAt(a, u"checked", u"yes"));
    ASSERT_TRUE(doc.SetAttributeAt(a, u"n", u"1"));
    EXPECT_EQ(doc.m_document, u"<r><a checked=\"yes\" n=\"1\">t</a><b/></r>");
    ExpectIndexMatchesReparse(doc);
    // Attribute edits need an element position.
    doc.SetDocument(u"<a/>");
    // The number is valid, but nothing has been made current since the parse, and that alone makes
    // the call fail.
    EXPECT_FALSE(doc.SetAttributeAt(1, u"x", u"1"));
}

TEST(MarkupEdit, SetDataOnElements)
{
    Doc doc;
    doc.SetDocument(u"<r><a/><b>old</b><c><d/></c><e></r>");
    doc.FindElement();
    doc.IntoElement();
    doc.FindElement(u"a");
    // An empty tag is opened into a start and an end tag to make room for the text.
    ASSERT_TRUE(doc.SetData(doc.m_element, u"t&t"));
    doc.FindElement(u"b");
    ASSERT_TRUE(doc.SetData(doc.m_element, u"new<"));
    doc.FindElement(u"c");
    // c holds the element d, which new data would wipe out, so the call fails and the text stays.
    EXPECT_FALSE(doc.SetData(doc.m_element, u"x"));
    // e is unended (closed by </r>) and gains an end tag.
    doc.FindElement(u"e");
    ASSERT_TRUE(doc.SetData(doc.m_element, u""));
    EXPECT_EQ(doc.m_document, u"<r><a>t&amp;t</a><b>new&lt;</b><c><d/></c><e></e></r>");
    // Node 0 stands for a current node that is not an element. Here an element is current, so
    // there is nothing to write to.
    EXPECT_FALSE(doc.SetData(0, u"x"));
    ExpectIndexMatchesReparse(doc);
}

// The name of the current node: an element's tag, a fixed name for a text, CDATA or comment node,
// and nothing without a current node; asking moves no position.
TEST(MarkupEdit, TheCurrentNodesNameByItsKind)
{
    Doc doc;
    doc.SetDocument(u"<r><a/></r>");
    EXPECT_EQ(doc.GetTagName(), u"") << "no current node";
    ASSERT_TRUE(doc.FindElement(u"r"));
    EXPECT_EQ(doc.GetTagName(), u"r");
    struct Case {
        std::int32_t kind;
        const char16_t* text;
        const char16_t* name;
    };
    for (const Case& c : {Case{Doc::kKindText, u"words", u"#text"}, Case{Doc::kKindCdata, u"<raw>", u"#cdata-section"},
                          Case{Doc::kKindComment, u" note ", u"#comment"}}) {
        doc.SetDocument(u"<r><a/></r>");
        ASSERT_TRUE(doc.FindElement(u"r"));
        ASSERT_TRUE(doc.IntoElement());
        ASSERT_TRUE(doc.FindElement(u"a"));
        // The inserted node becomes the current one, placed after a, with no element number of its
        // own.
        ASSERT_TRUE(doc.InsertNode(c.kind, c.text)) << doc.m_document.size();
        const std::int32_t offset = doc.GetCurrentOffset();
        // Asked twice on purpose: a first call that moved the position would show in the second
        // answer or in the offset below.
        EXPECT_EQ(doc.GetTagName(), c.name);
        EXPECT_EQ(doc.GetTagName(), c.name);
        EXPECT_EQ(doc.GetCurrentOffset(), offset) << "the position stays";
    }
}

TEST(MarkupEdit, NonElementNodesAndTheirData)
{
    Doc doc;
    doc.SetDocument();
    ASSERT_TRUE(doc.InsertNode(Doc::kKindProcessingInstruction, u"xml version=\"1.0\" encoding=\"UTF-8\" "));
    EXPECT_EQ(doc.GetTagName(), u"xml");
    // A current processing instruction is addressed as node 0, and its text is read like the
    // inside of a start tag.
    EXPECT_EQ(doc.GetAttributeAt(0, u"encoding"), u"UTF-8");
    // The target xml is not counted, so version is attribute 0 and encoding attribute 1.
    EXPECT_EQ(doc.GetAttributeNameAt(1), u"encoding");
    ASSERT_TRUE(doc.SetAttributeAt(0, u"standalone", u"yes"));
    // The new attribute goes in before the trailing blank, which is kept.
    EXPECT_EQ(doc.GetNodeData(0), u"xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ");
    ASSERT_TRUE(doc.AddElement(u"r"));
    EXPECT_EQ(doc.m_document, u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<r/>\r\n");
    ASSERT_TRUE(doc.InsertNode(Doc::kKindComment, u" c "));
    EXPECT_EQ(doc.GetTagName(), u"#comment");
    // A CDATA node is refused if its text contains the terminator, whereas AddElement with
    // kInsertCdata splits such text over two sections.
    EXPECT_FALSE(doc.InsertNode(Doc::kKindCdata, u"]]>"));
    ASSERT_TRUE(doc.SetData(doc.m_element, u" longer comment "));
    EXPECT_EQ(doc.m_document,
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<r/>\r\n<!-- longer comment -->\r\n");
    ExpectIndexMatchesReparse(doc);

    // Editing an element before the current comment keeps the comment current where it moved to.
    doc.SetDocument(u"<r><x/><a/></r>");
    // r is 1, x is 2 and a is 3, so the comment is inserted behind a.
    doc.SetPosition(1, 3, 0);
    ASSERT_TRUE(doc.InsertNode(Doc::kKindComment, u" c ", Doc::kInsertNoLineBreaks));
    // x grows from 4 to 13 characters, which pushes the comment 9 further. Its remembered offset
    // must move too, or the next read and write would hit the wrong text.
    ASSERT_TRUE(doc.SetData(2, u"longer"));
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u" c ");
    ASSERT_TRUE(doc.SetData(doc.m_element, u"d"));
    EXPECT_EQ(doc.m_document, u"<r><x>longer</x><a/><!--d--></r>");
    ExpectIndexMatchesReparse(doc);
}

TEST(MarkupEdit, AddSubDocument)
{
    Doc doc;
    doc.SetDocument(u"<r>\r\n<a/>\r\n</r>");
    doc.FindElement();
    // The blanks around the fragment are dropped and the usual line breaks are set instead. With
    // no current child, it goes after the last one.
    EXPECT_TRUE(doc.AddSubDocument(u"  <x><y/></x>  ", Doc::kInsertChild));
    EXPECT_EQ(doc.m_document, u"<r>\r\n<a/>\r\n<x><y/></x>\r\n</r>");
    EXPECT_EQ(doc.GetTagNameAt(doc.m_child), u"x");
    ExpectIndexMatchesReparse(doc);
    // False does not mean that nothing happened: a fragment with two top-level elements is
    // inserted, and the first of them becomes the current child.
    EXPECT_FALSE(doc.AddSubDocument(u"<p/><q/>", Doc::kInsertChild));
    EXPECT_EQ(doc.m_document, u"<r>\r\n<a/>\r\n<x><y/></x>\r\n<p/><q/>\r\n</r>");
    ExpectIndexMatchesReparse(doc);
    const std::int32_t p = doc.m_child;
    EXPECT_FALSE(doc.AddSubDocument(u"<u>", Doc::kInsertChild));
    // A fragment with errors goes in as it stands, right after the reference.
    EXPECT_EQ(doc.m_document, u"<r>\r\n<a/>\r\n<x><y/></x>\r\n<p/><u><q/>\r\n</r>");
    // The offsets in the message count from the start of the fragment, not of the document.
    EXPECT_EQ(doc.m_result, u"<unended_start_tag tagname=\"u\" offset=\"0\" offset2=\"3\"/>");
    EXPECT_TRUE(doc.Node(doc.m_child).levelFlags & Doc::kNodeUnended);
    EXPECT_EQ(doc.Node(p).next, doc.m_child);
    EXPECT_EQ(doc.GetTagNameAt(doc.Node(doc.m_child).next), u"q");
    // The three characters of the fragment move q from 28 to 31.
    EXPECT_EQ(doc.Node(doc.Node(doc.m_child).next).start, 31);
}

TEST(MarkupEdit, AddSubDocumentBeforeEachOther)
{
    Doc doc;
    doc.SetDocument(u"<r/>");
    doc.FindElement();
    doc.IntoElement();
    // Inside r without a current element, kInsertBefore puts the fragment ahead of the first
    // child. The position is still inside r afterwards, so the second call lands before the first
    // one's element.
    ASSERT_TRUE(doc.AddSubDocument(u"<one/>", Doc::kInsertBefore));
    ASSERT_TRUE(doc.AddSubDocument(u"<two/>", Doc::kInsertBefore));
    EXPECT_EQ(doc.m_document, u"<r>\r\n<two/>\r\n<one/>\r\n</r>");
    ExpectIndexMatchesReparse(doc);
}

TEST(MarkupEdit, RemoveKeepsNumbersAndPurgesSavedPositions)
{
    Doc doc;
    doc.SetDocument(u"<r>\r\n<a><b/></a>\r\n<c/>\r\n</r>");
    doc.FindChildElement(u"a");
    doc.IntoElement();
    doc.FindChildElement(u"b");
    // Remembers b as a child of a. Removing a must drop this position too, although it names a
    // descendant and not a itself.
    ASSERT_TRUE(doc.SavePosition(u"inside"));
    doc.OutOfElement();
    ASSERT_TRUE(doc.SavePosition(u"a"));  // a child position: a under r
    const std::int32_t a = doc.m_child;
    EXPECT_EQ(doc.RemoveNodeAt(a), 0);
    EXPECT_EQ(doc.m_document, u"<r>\r\n<c/>\r\n</r>");
    // An exact comparison: the level and the other flags are gone, and the deleted mark alone
    // remains.
    EXPECT_EQ(doc.Node(a).levelFlags, Doc::kNodeDeleted);
    // The count includes record 0 and the two removed elements. Removal does not lower it, so the
    // next element gets number 5.
    EXPECT_EQ(doc.m_nodeCount, 5);
    EXPECT_FALSE(doc.RestorePosition(u"inside"));
    EXPECT_FALSE(doc.RestorePosition(u"a"));
    ExpectIndexMatchesReparse(doc);
    // New elements never reuse deleted numbers.
    doc.SetPosition(1, 4, 0);
    ASSERT_TRUE(doc.AddElement(u"d"));
    EXPECT_EQ(doc.m_element, 5);
    ExpectIndexMatchesReparse(doc);
    doc.RemoveElement();
    // Removing the current element moves the cursor to the sibling before it.
    EXPECT_EQ(doc.m_element, 4);
    EXPECT_EQ(doc.m_document, u"<r>\r\n<c/>\r\n</r>");
}

TEST(MarkupEdit, APositionLeftOnARemovedElementFindsNothing)
{
    Doc doc;
    doc.SetDocument(u"<r><a><x/></a><b/><c/></r>");
    doc.FindChildElement(u"b");
    doc.IntoElement();  // element b
    doc.RemoveNodeAt(doc.Node(1).firstChild);  // a, then b: the cursor stays on b
    doc.RemoveNodeAt(doc.m_element);
    // The cursor still holds the number of b, whose record is deleted. Searches from it fail
    // instead of following old links to c.
    EXPECT_FALSE(doc.FindElement());
    EXPECT_FALSE(doc.FindChildElement());
    EXPECT_EQ(doc.GetTagNameAt(doc.m_element), u"");
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u"");
    // A position with a live parent and no element makes the search start at the first remaining
    // child.
    doc.SetPosition(1, 0, 0);
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetTagName(), u"c");
}

TEST(MarkupEdit, RemovingTheOnlyChildLeavesTheSurroundingText)
{
    Doc doc;
    doc.SetDocument(u"<p>\r\n<a/>\r\n</p>");
    doc.FindChildElement();
    doc.RemoveNodeAt(doc.m_child);
    EXPECT_EQ(doc.m_document, u"<p>\r\n</p>");
    EXPECT_EQ(doc.Node(1).firstChild, 0);
    // One of the two line breaks goes with the element: 3 characters of start tag, 2 of line break
    // and 4 of end tag remain.
    EXPECT_EQ(doc.Node(1).length, 9);
}

TEST(MarkupEdit, EditsInsideDeepTreesKeepTheIndex)
{
    Doc doc;
    doc.SetDocument(u"<r><s><t a='1'><u/></t><v/></s><w><x/></w></r>");
    doc.FindElement();
    doc.IntoElement();
    doc.FindElement(u"s");
    doc.IntoElement();
    doc.FindElement(u"t");
    // The change has to reach in two directions: t, s and r become longer, and the starts of u, v,
    // w and x move.
    ASSERT_TRUE(doc.SetAttributeAt(doc.m_element, u"a", u"a much longer value"));
    ExpectIndexMatchesReparse(doc);
    ASSERT_TRUE(doc.AddElement(u"new", u"text", Doc::kInsertChild | Doc::kInsertBefore));
    ExpectIndexMatchesReparse(doc);
    // Takes the whole subtree, including u and the element just added, so the line breaks written
    // around that element vanish with it.
    doc.RemoveNodeAt(doc.m_element);
    ExpectIndexMatchesReparse(doc);
    EXPECT_EQ(doc.m_document, u"<r><s><v/></s><w><x/></w></r>");
}

// ---- saved positions and copies ----------------------------------------------------------------

TEST(MarkupSavedPositions, BucketsGrowTwoFourteenThirtyEight)
{
    Doc doc;
    doc.SetDocument(u"<r><a/></r>");
    // "a", "h" and "o" have sums 97, 104 and 111: all in bucket 6 of 7.
    ASSERT_TRUE(doc.SavePosition(u"a"));
    ASSERT_TRUE(doc.SavePosition(u"h"));
    EXPECT_EQ(doc.SavedPositions()[0][6].size(), 2u);
    // The third name finds both slots taken, which makes the bucket grow.
    ASSERT_TRUE(doc.SavePosition(u"o"));
    EXPECT_EQ(doc.SavedPositions()[0][6].size(), 14u);
    ASSERT_TRUE(doc.SavePosition(u"h"));  // overwrites its slot
    EXPECT_EQ(doc.SavedPositions()[0][6].size(), 14u);
    // Twelve more names of that bucket fill the 14 slots and grow them to 38.
    int added = 0;
    // The next character with remainder 6 is v (118), and from there each seventh code fits. The
    // fifteenth name in total is the one that no longer fits into 14 slots.
    for (char16_t c = u'p'; added < 12; ++c) {
        if (c % 7 != 6 || c == u'a' || c == u'h' || c == u'o')
            continue;
        const char16_t name[] = {c, 0};
        doc.SavePosition(name);
        ++added;
    }
    EXPECT_EQ(doc.SavedPositions()[0][6].size(), 38u);
    // The flag with value 8 has to be on the last slot after the bucket has grown.
    EXPECT_EQ(doc.SavedPositions()[0][6].back().flags & 8, 8);
    EXPECT_FALSE(doc.SavePosition(nullptr));
    EXPECT_FALSE(doc.RestorePosition(nullptr));
}

TEST(MarkupSavedPositions, RestoreByKind)
{
    Doc doc;
    doc.SetDocument(u"<r><a><b/></a></r>");
    doc.SavePosition(u"top");  // parent level 0
    doc.FindElement();
    doc.SavePosition(u"element", 2);  // map 2 creates maps 0 to 2
    // The maps are kept as a list, so using number 2 brings maps 0 and 1 into being as well.
    EXPECT_EQ(doc.SavedPositions().size(), 3u);
    doc.FindChildElement();
    doc.SavePosition(u"child");
    doc.SetPosition(0, 0, 0);
    ASSERT_TRUE(doc.RestorePosition(u"child"));
    EXPECT_EQ(doc.m_child, 2);
    EXPECT_EQ(doc.m_element, 1);
    EXPECT_EQ(doc.m_parent, 0);
    EXPECT_EQ(doc.m_currentKind, 1);
    ASSERT_TRUE(doc.RestorePosition(u"element", 2));
    EXPECT_EQ(doc.m_element, 1);
    // Restoring sets the whole position: the child left from the previous restore is cleared.
    EXPECT_EQ(doc.m_child, 0);
    // Names belong to their map; the one saved in map 2 is unknown in map 0.
    EXPECT_FALSE(doc.RestorePosition(u"element", 0));
    ASSERT_TRUE(doc.RestorePosition(u"top"));
    EXPECT_EQ(doc.m_element, 0);
    EXPECT_EQ(doc.m_currentKind, 0);
    EXPECT_FALSE(doc.RestorePosition(u"missing", 5));
    // Even a failed restore creates the maps up to the number asked for, here 0 to 5.
    EXPECT_EQ(doc.SavedPositions().size(), 6u);
    // A new parse frees every map.
    doc.SetDocument(u"<r/>");
    EXPECT_FALSE(doc.RestorePosition(u"child"));
}

TEST(MarkupAssign, CopiesIndexTextAndPositions)
{
    Doc source;
    source.SetDocument(u"<r><a/><b/><c/></r>");
    source.FindChildElement(u"b");
    source.SavePosition(u"b");
    source.SavePosition(u"x");
    // The three names have sums 98, 120 and 128 and so fall into buckets 0, 1 and 2, which gives
    // the copy several buckets to rebuild.
    source.SavePosition(u"\u0080");  // sum 128: bucket 2, like "y" would be
    Doc copy;
    copy.Assign(source);
    EXPECT_EQ(copy.m_document, source.m_document);
    EXPECT_EQ(copy.m_child, source.m_child);
    // The source uses five records, the document and four elements, and the copy's index has room
    // for eight.
    EXPECT_EQ(copy.Index().Capacity(), 8);
    EXPECT_TRUE(copy.IsWellFormed());
    // Clears the copied cursor first, so that finding b again proves that the saved position was
    // copied.
    copy.SetPosition(0, 0, 0);
    ASSERT_TRUE(copy.RestorePosition(u"b"));
    EXPECT_EQ(copy.GetTagNameAt(copy.m_child), u"b");
    for (const auto& bucket : copy.SavedPositions()[0]) {
        for (const auto& slot : bucket)
            EXPECT_TRUE(slot.flags & 4);
        // Many buckets hold nothing, and back() must not be called on an empty one.
        if (!bucket.empty()) {
            EXPECT_TRUE(bucket.back().flags & 8);
        }
    }
    // The copy is independent of its source.
    copy.AddElement(u"z", nullptr, Doc::kInsertChild);
    EXPECT_EQ(source.m_document, u"<r><a/><b/><c/></r>");
}

TEST(MarkupNodeIndexTest, ReserveGrowsOneBlockAtATime)
{
    MarkupNodeIndex index;
    index.Reserve(8);
    EXPECT_EQ(index.Capacity(), 8);
    EXPECT_EQ(index.BlockSize(0), 8);
    index.Reserve(70000);
    // The first block is enlarged to its full 65536 records before a second takes the remaining
    // 4464.
    EXPECT_EQ(index.BlockSize(0), 65536);
    EXPECT_EQ(index.BlockSize(1), 4464);
    EXPECT_EQ(index.Capacity(), 70000);

    MarkupNodeIndex far;
    far.Reserve(8);
    far[7].start = 77;
    far.Reserve(200000);
    // One call adds at most one block, so the capacity can stay below the request: 200000 records
    // would need four blocks, and two are there afterwards.
    EXPECT_EQ(far.Capacity(), 131072);
    EXPECT_EQ(far.BlockSize(1), 65536);
    // Enlarging the first block from 8 records must carry over what they held.
    EXPECT_EQ(far[7].start, 77);
    EXPECT_GE(far.BlockArrayCapacity(), 2);
}

// ---- escaping ------------------------------------------------------------------------------------

TEST(MarkupEscape, UnescapeReferences)
{
    // An unknown name and the number zero do not resolve, and such references stay in the text
    // exactly as written.
    EXPECT_EQ(Doc::UnescapeText(u"&#x41;&#65;&lt;&bogus;&#0;"), u"AA<&bogus;&#0;");
    EXPECT_EQ(Doc::UnescapeText(u"&#128512;"), u"\U0001F600");
    // U+10FFFF is the last code point. The number after it and a lone surrogate are no characters,
    // so both references stay as text.
    EXPECT_EQ(Doc::UnescapeText(u"&#x10FFFF;&#x110000;&#xD800;"), u"\U0010FFFF&#x110000;&#xD800;");
    // Case can matter in names: Omega and omega give different letters, while COPY is accepted
    // beside copy.
    EXPECT_EQ(Doc::UnescapeText(u"&copy;&COPY;&apos;&thetasym;&Omega;&omega;"), u"\u00a9\u00a9'\u03d1\u03a9\u03c9");
    EXPECT_EQ(Doc::UnescapeText(u"&amp&;&#;&#x;&abcdefghij;&\u00e9;"), u"&amp&;&#;&#x;&abcdefghij;&\u00e9;");
    EXPECT_EQ(MarkupEntityCount(), 253u);
}

TEST(MarkupEscape, EscapeForTextAndAttributes)
{
    EXPECT_EQ(Doc::EscapeText(u"a<b & 'c'", Doc::kEscapeQuotes), u"a&lt;b &amp; &apos;c&apos;");
    // Without kEscapeQuotes the quotation marks stay as they are, but the > sign is still escaped.
    EXPECT_EQ(Doc::EscapeText(u"a>\"b\""), u"a&gt;\"b\"");
    EXPECT_EQ(Doc::EscapeText(u"&amp; &#x41; &\u00e9t; & &x", Doc::kEscapeKeepReferences),
              u"&amp; &#x41; &\u00e9t; &amp; &amp;x");
}

}  // namespace

}  // namespace MarkupEditTestLocal
