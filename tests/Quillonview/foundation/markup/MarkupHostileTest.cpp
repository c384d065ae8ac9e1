// Documents made to hurt: deep nesting, huge tags and floods of errors are rejected quickly with a
// clear report, within bounded memory, and never corrupt the index.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/XmlObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace MarkupHostileTestLocal {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time during a run from distorting the span.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Far below what even a sanitized debug build needs: the point is "no quadratic blow-up".
constexpr double kQuickly = 20.0;

TEST(MarkupHostile, AMillionNestedElementsStopAtTheDepthLimit)
{
    std::u16string text;
    text.reserve(7000000);
    for (int i = 0; i < 1000000; ++i)
        text += u"<a>";
    for (int i = 0; i < 1000000; ++i)
        text += u"</a>";
    const auto start = Clock::now();
    Markup doc;
    EXPECT_FALSE(doc.SetDocumentString(text));
    EXPECT_LT(SecondsSince(start), kQuickly);
    // Each start tag is three units long, so offset 3072 is the 1025th one: 1024 levels were
    // accepted and the next was refused. Position 0 means this report comes before any other.
    EXPECT_EQ(doc.m_result.find(u"<nesting_too_deep offset=\"3072\"/>"), 0u);
    EXPECT_LT(doc.m_result.size(), 2 * Markup::kReportLimit);
    // The extra record is node 0, the document itself. Elements start at index 1 and their levels
    // at 0, so the deepest level is kMaxDepth - 1.
    EXPECT_EQ(doc.m_nodeCount, Markup::kMaxDepth + 1);
    // The index that was built is consistent and walkable.
    std::int32_t deepest = 0;
    for (std::int32_t n = 1; n < doc.m_nodeCount; ++n)
        deepest = std::max(deepest, doc.Node(n).Level());
    EXPECT_EQ(deepest, Markup::kMaxDepth - 1);
    EXPECT_TRUE(doc.FindElement(u"a"));

    Markup shallow;
    shallow.SetDocumentString(text);
    struct Node {
        std::u16string name, text;
        std::vector<std::pair<std::u16string, std::u16string>> attributes;
        std::vector<Node> children;
        void SetAttribute(const std::u16string& n, const std::u16string& v) { attributes.emplace_back(n, v); }
    } root;
    // The object loader has to turn the same refusal into an exception, not hand back a cut-off
    // tree as if the load had worked.
    EXPECT_THROW(LoadXmlObjectTree(text, root), XmlException);
}

TEST(MarkupHostile, AFiveMegabyteTagNameIsReportedNotIndexed)
{
    const std::u16string name(5 * 1024 * 1024, u'n');
    struct Case {
        std::u16string text;
        const char16_t* report;
    };
    // The oversized tag follows a three-unit root tag, hence offset 3 in each report. The last
    // case shows that the limit covers the whole end tag and not just its name: r matches, but the
    // padding brings the tag to 2006 units.
    const Case cases[] = {
        {u"<r><" + name + u"/></r>", u"<start_tag_too_long offset=\"3\"/>"},
        {u"<r><" + name + u"></r>", u"<start_tag_too_long offset=\"3\"/>"},
        {u"<r></" + name + u"></r>", u"<end_tag_too_long offset=\"3\"/>"},
        {u"<r></r  " + std::u16string(2000, u' ') + u">", u"<end_tag_too_long offset=\"3\"/>"},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        Markup doc;
        EXPECT_FALSE(doc.SetDocumentString(c.text));
        EXPECT_LT(SecondsSince(start), kQuickly);
        EXPECT_EQ(doc.m_result.substr(0, std::char_traits<char16_t>::length(c.report)), c.report);
        EXPECT_LT(doc.m_result.size(), 2 * Markup::kReportLimit);
        ASSERT_TRUE(doc.FindElement(u"r"));
        // 0 means no child: the oversized tag got no record, while r itself can still be found.
        EXPECT_EQ(doc.Node(doc.m_element).firstChild, 0);
    }
    // The largest start tag the index can hold is still indexed.
    const std::u16string fits = u"<" + std::u16string(MarkupNode::kMaxStartTagLength - 3, u'x') + u"/>";
    Markup doc;
    EXPECT_TRUE(doc.SetDocumentString(fits));
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.Node(doc.m_element).StartTagLength(), MarkupNode::kMaxStartTagLength);
    // Reports quote a long name only in part.
    Markup unended;
    unended.SetDocumentString(u"<r><" + std::u16string(100000, u'u') + u">");
    EXPECT_LT(unended.m_result.size(), 2 * Markup::kReportLimit + 64);
}

TEST(MarkupHostile, FloodsOfErrorsKeepTheReportBounded)
{
    std::u16string text = u"<r>";
    // Each round adds three problems: a bad first character, a stray end tag and a bad exclamation
    // tag. After 600000 of them the parser must still reach the end tag of r.
    for (int i = 0; i < 200000; ++i)
        text += u"<1></x><!x>";
    text += u"</r>";
    const auto start = Clock::now();
    Markup doc;
    EXPECT_FALSE(doc.SetDocumentString(text));
    EXPECT_LT(SecondsSince(start), kQuickly);
    EXPECT_LT(doc.m_result.size(), 2 * Markup::kReportLimit);
    EXPECT_TRUE(doc.FindElement(u"r"));
}

TEST(MarkupHostile, InsertingPastTheLimitsIsRefused)
{
    Markup doc;
    doc.SetDocument(u"<r/>");
    doc.FindElement();
    // The name alone fills the end tag limit, and the brackets and slash put the tag three units
    // over it. The insertion must fail before it touches the text.
    const std::u16string longName(MarkupNode::kMaxEndTagLength, u'n');
    EXPECT_FALSE(doc.AddElement(longName.c_str(), u"text", Markup::kInsertChild));
    EXPECT_EQ(doc.m_document, u"<r/>");
    // Nesting by insertion stops at the depth limit too.
    doc.SetDocument(u"<r/>");
    doc.FindElement();
    int inserted = 0;
    while (doc.AddElement(u"d", nullptr, Markup::kInsertChild | Markup::kInsertNoLineBreaks)) {
        doc.IntoElement();
        doc.SetPosition(doc.m_parent, doc.m_element, 0);
        ++inserted;
        // Ends the loop if the depth limit does not hold, so the count below fails instead of the
        // test running on.
        if (inserted > Markup::kMaxDepth + 5)
            break;
    }
    // r already takes level 0, which leaves kMaxDepth - 1 levels to insert.
    EXPECT_EQ(inserted, Markup::kMaxDepth - 1);
}

}  // namespace

}  // namespace MarkupHostileTestLocal
