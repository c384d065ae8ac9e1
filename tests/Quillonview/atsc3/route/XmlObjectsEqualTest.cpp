// Deep equality of signalling element trees: order does not matter, multiplicity does.

#include "Quillonview/atsc3/route/XmlObjectsEqual.h"

#include <gtest/gtest.h>

namespace XmlObjectsEqualTestLocal {

using Atsc3::XmlObjectsEqual;
using Xml::XmlObject;

// Nothing here checks whether the text was read, so the texts in the table must be well-formed;
// two failed loads could otherwise look equal.
XmlObject Load(const char16_t* text)
{
    XmlObject o;
    Atsc3::LoadSignalingXml(text, o);
    return o;
}

TEST(XmlObjectsEqual, Cases)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    // The rows with a k='1' twice against k='2' twice have the same child count and the same
    // distinct children. Only counting how often each occurs tells them apart.
    const Case cases[] = {
        {u"<e x='1' y='2'/>", u"<e y='2' x='1'/>", true},
        {u"<e><a/><b k='1'/></e>", u"<e><b k='1'/><a/></e>", true},
        {u"<e><a/><a/></e>", u"<e><a/><b/></e>", false},
        {u"<e><a/><b/></e>", u"<e><a/><a/></e>", false},
        {u"<e><a k='1'/><a k='1'/><a k='2'/></e>", u"<e><a k='2'/><a k='1'/><a k='2'/></e>", false},
        {u"<e><a k='1'/><a k='1'/><a k='2'/></e>", u"<e><a k='1'/><a k='2'/><a k='1'/></e>", true},
        {u"<e x='1'/>", u"<e x='2'/>", false},
        {u"<e x='1'/>", u"<e y='1'/>", false},
        {u"<e x='1' x2='1'/>", u"<e x='1'/>", false},
        {u"<e>t</e>", u"<e>u</e>", false},
        {u"<e/>", u"<f/>", false},
        {u"<e><a><b/></a></e>", u"<e><a><c/></a></e>", false},
        {u"<p:e xmlns:p='u'/>", u"<e xmlns:p='u'/>", true},  // names without prefix
    };
    for (const Case& c : cases) {
        // Both directions are tested because a one-sided search would accept a,a against a,b: both
        // a elements find a partner there, and the b goes unnoticed.
        EXPECT_EQ(XmlObjectsEqual(Load(c.a), Load(c.b)), c.equal) << std::u16string(c.a).size();
        EXPECT_EQ(XmlObjectsEqual(Load(c.b), Load(c.a)), c.equal) << std::u16string(c.b).size();
    }
}

TEST(XmlObjectsEqual, ManyEqualChildrenStayCheap)
{
    XmlObject a;
    a.name = u"e";
    XmlObject child;
    child.name = u"c";
    child.attributes = {{u"k", u"v"}};
    // Matching every child against every other would mean up to 400,000,000 comparisons.
    a.children.assign(20000, child);
    XmlObject b = a;
    EXPECT_TRUE(XmlObjectsEqual(a, b));
    // The difference sits in the last child, so the unequal case cannot end at the first one.
    b.children.back().attributes[0].second = u"w";
    EXPECT_FALSE(XmlObjectsEqual(a, b));
}

}  // namespace XmlObjectsEqualTestLocal
