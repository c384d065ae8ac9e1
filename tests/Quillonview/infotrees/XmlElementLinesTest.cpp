/*
 * Builds small SignalingXmlElement trees in memory, has them turned into GenTreeNode lines in a
 * compact or a nested form, and compares the result as dumped text. The compact form keeps element
 * names as they are and can put a heading line above; the nested and document forms capitalise
 * names and put a colon after those that have a value. Where the text can't show a property, such
 * as key mask, image, flags or colour, the tests walk to the node and read its item.
 */
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/infotrees/XmlElementLines.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

namespace XmlElementLinesTestLocal {

using namespace InfoTreeTest;

namespace {

// The node passed in is only a holder for the lines added under it: its own item is left out, so
// each child's dump starts without indentation.
std::string Dump(const GenTreeNode& root)
{
    std::string text;
    for (const GenTreeNode* child : root.Children())
        text += DumpInfoTreeText(*child);
    return text;
}

// <userServiceDescription serviceId="5" lang="en"><name lang="en">News</name><deliveryMethod/></...>
SignalingXmlElement Usd()
{
    SignalingXmlElement name{u"name", {{u"lang", u"en"}}, {}, u"News"};
    SignalingXmlElement method{u"deliveryMethod", {}, {}, {}};
    return SignalingXmlElement{u"userServiceDescription", {{u"serviceId", u"5"}, {u"lang", u"en"}}, {name, method}, {}};
}

}  // namespace

TEST(XmlElementLines, TextOnlyElementInBothForms)
{
    const SignalingXmlElement element{u"title", {}, {}, u"Evening"};
    GenTreeNode compact;
    AddXmlElementLines(compact, element, {});
    EXPECT_EQ(Dump(compact), "title  Evening\n");
    // In these tests mask 3, both low bits, goes with a line that has a name and a value; an
    // element without text has mask 1.
    EXPECT_EQ(compact.FirstChild()->Item().m_keyMask, 3);
    GenTreeNode nested;
    AddXmlElementNode(nested, element);
    EXPECT_EQ(Dump(nested), "Title:  Evening\n");
    EXPECT_EQ(nested.FirstChild()->Item().m_keyMask, 3);
}

TEST(XmlElementLines, CompactFormKeepsNamesWithAHeading)
{
    GenTreeNode node;
    AddXmlElementLines(node, Usd(), u"USBD");
    EXPECT_EQ(Dump(node),
              "USBD\n"
              "  userServiceDescription\n"
              "    serviceId  5\n"
              "    lang  en\n"
              "    name  News\n"
              "      lang  en\n"
              "    deliveryMethod\n");
    ASSERT_EQ(node.ChildCount(), 1u) << "one green line above the element";
    EXPECT_EQ(node.FirstChild()->Item().m_column[0].m_colour, GenTreeColour::Heading);
    // The first step down reaches the "USBD" heading, the second the element itself. Its first
    // child is the serviceId attribute line, since attributes come before child elements.
    const GenTreeNode& element = *node.FirstChild()->FirstChild();
    EXPECT_EQ(element.Item().m_keyMask, 1);
    EXPECT_EQ(element.FirstChild()->Item().m_keyMask, 3);
}

TEST(XmlElementLines, NestedFormCapitalisesAndAddsColons)
{
    GenTreeNode node;
    AddXmlElementNode(node, Usd());
    EXPECT_EQ(Dump(node),
              "UserServiceDescription\n"
              "  ServiceId:  5\n"
              "  Lang:  en\n"
              "  Name:  News\n"
              "    Lang:  en\n"
              "  DeliveryMethod\n");
    // deliveryMethod has neither attributes nor text, so its name gets no colon and both value
    // columns must stay empty.
    const GenTreeNode& method = *node.FirstChild()->Children().back();
    EXPECT_EQ(method.Item().m_column[1].m_text, u"");
    EXPECT_EQ(method.Item().m_column[2].m_text, u"");
    EXPECT_EQ(method.Item().m_keyMask, 1);
}

TEST(XmlElementLines, DocumentNodeIsAnElementLine)
{
    GenTreeNode node;
    AddXmlDocumentNode(node, Usd());
    const GenTreeItem& top = node.FirstChild()->Item();
    EXPECT_EQ(top.m_image, 31);
    // The whole flag word is compared, so an additional flag on the top line would fail here too.
    EXPECT_EQ(top.m_flags, GenTreeItem::FlagElementLine);
    EXPECT_EQ(ChildLabels(*node.FirstChild()), (std::vector<std::string>{"ServiceId:", "Lang:", "Name:", "DeliveryMethod"}));
    GenTreeNode withText;
    AddXmlDocumentNode(withText, SignalingXmlElement{u"sTSID", {}, {}, u"x"});
    EXPECT_EQ(Dump(withText), "STSID:  x\n");
    EXPECT_EQ(withText.FirstChild()->Item().m_keyMask, 3);
}

TEST(XmlElementLines, CapitalisingTouchesOnlyABasicLatinFirstLetter)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"abc", u"Abc"}, {u"Abc", u"Abc"}, {u"", u""}, {u"\u00E9t\u00E9", u"\u00E9t\u00E9"}, {u"1x", u"1x"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CapitaliseXmlName(in), out);
}

TEST(XmlElementLines, DeepNestingStopsInsteadOfExhaustingTheStack)
{
    SignalingXmlElement deep{u"e", {}, {}, {}};
    // Each pass wraps a copy of the tree so far in a new element, which gives 201 nested elements
    // in the end.
    for (int i = 0; i < 200; ++i)
        deep = SignalingXmlElement{u"e", {}, {deep}, {}};
    GenTreeNode node;
    AddXmlElementNode(node, deep);
    int depth = 0;
    // Every level has at most one child, so following first children measures the full depth.
    // Without a limit the count would be 201; the bounds below accept any cut-off from 33 to 199
    // levels.
    for (const GenTreeNode* n = &node; n->ChildCount() != 0; n = n->FirstChild())
        ++depth;
    EXPECT_GT(depth, 32);
    EXPECT_LT(depth, 200);
}

}  // namespace XmlElementLinesTestLocal
