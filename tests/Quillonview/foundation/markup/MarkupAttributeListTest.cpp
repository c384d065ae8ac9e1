// The attribute list of a start tag: scanned once however it is asked for (by index, by name, by
// readers of records and trees), long tags looked up by name with the same answers as short ones,
// and the list forgotten when the text changes under it. The work is counted, not timed.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/NarrowMarkup.h"
#include "Quillonview/foundation/XmlObject.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace MarkupAttributeListTestLocal {

namespace {

constexpr int kMany = 100000;

std::u16string W(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// <e a0="v0" a1="v1" ... /> with `count` attributes, inside a root with a small sibling.
std::u16string ManyAttributes(int count, const std::string& tag = "e")
{
    std::string text = "<root><first x=\"1\"/><" + tag;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    text += "/></root>";
    return W(text);
}

// The work counted on this thread while `read` runs.
template <class Read>
MarkupAttributeWork WorkOf(Read read)
{
    const MarkupAttributeWork before = ThisThreadMarkupAttributeWork();
    read();
    const MarkupAttributeWork after = ThisThreadMarkupAttributeWork();
    return {after.tagScans - before.tagScans, after.namesCompared - before.namesCompared};
}

// Moves the cursor of a document holding ManyAttributes() to the long element.
void ToLongElement(Markup& doc)
{
    ASSERT_TRUE(doc.FindElement(u"root"));
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.FindElement(u"e"));
}

}  // namespace

TEST(MarkupAttributeList, LongTagIsScannedOnceForEveryLookup)
{
    Markup doc;
    ASSERT_TRUE(doc.SetDocumentString(ManyAttributes(kMany)));
    ToLongElement(doc);
    const std::int32_t element = doc.m_element;
    const MarkupAttributeWork work = WorkOf([&] {
        for (int i = 0; i < kMany; ++i) {
            const std::u16string name = W("a" + std::to_string(i));
            ASSERT_EQ(doc.GetAttributeNameAt(i), name);
            ASSERT_EQ(doc.GetAttributeAt(element, name.c_str()), W("v" + std::to_string(i)));
        }
        EXPECT_EQ(doc.GetAttributeNameAt(kMany), u"");
        EXPECT_EQ(doc.GetAttributeAt(element, u"a100000"), u"");
        EXPECT_FALSE(doc.FindAttributeValue(element, u"b"));
    });
    EXPECT_EQ(work.tagScans, 1u);
    // Each name lookup compares about one listed name (the hash index costs one pass to build).
    EXPECT_LE(work.namesCompared, 4u * kMany);
}

TEST(MarkupAttributeList, LongAndShortTagsAnswerAlike)
{
    // Each case: the attributes of a tag, the document flags, a name asked for and the value
    // expected (nullopt: no such attribute). The tag is read short as it stands, and long with 40
    // filler attributes after it, which sends the lookup through the hash index.
    struct Case {
        const char* attributes;
        std::int32_t flags;
        const char16_t* wanted;
        std::optional<std::u16string> expected;
    };
    const std::int32_t fold = Markup::kFlagIgnoreCase;
    const Case cases[] = {
        {"a=\"1\" b=\"2\"", 0, u"b", u"2"},
        {"a=\"1\" b=\"2\"", 0, u"B", std::nullopt},
        {"a=\"1\" Bee=\"2\"", fold, u"bEE", u"2"},
        {"a=\"1\" b=\"2\" b=\"3\"", 0, u"b", u"2"},                 // a repeated name: the first
        {"B=\"1\" b=\"2\"", fold, u"b", u"1"},                       // the first under folding too
        {"B=\"1\" b=\"2\"", 0, u"b", u"2"},
        {"x\xC3\xA9Y=\"1\"", fold, u"X\u00e9Y", u"1"},               // folded before a non-ASCII letter
        {"x\xC3\xA9Y=\"1\"", fold, u"x\u00e9y", std::nullopt},       // and exact after it
        {"checked a=\"1\"", 0, u"checked", u"checked"},              // no value: the name
        {"a=1 b='x &amp; y'", 0, u"b", u"x & y"},                    // unquoted, single quotes, references
        {"a=\"1\"", 0, u"a0", std::nullopt},
        {"ab=\"1\"", 0, u"a", std::nullopt},
        {"a=\"\"", 0, u"a", u""},
    };
    for (const Case& c : cases) {
        std::string filler;
        for (int i = 0; i < 40; ++i)
            filler += " f" + std::to_string(i) + "=\"\"";
        for (const bool longTag : {false, true}) {
            const std::string attributes = c.attributes + (longTag ? filler : "");
            Markup doc;
            doc.m_flags = c.flags;
            // UTF-8 in the case table, UTF-16 in the document.
            std::u16string text = u"<e ";
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(attributes[i]);
                if (b == 0xC3) {
                    text += static_cast<char16_t>(0xC0 | (static_cast<unsigned char>(attributes[++i]) & 0x3F));
                } else {
                    text += static_cast<char16_t>(b);
                }
            }
            text += u"/>";
            ASSERT_TRUE(doc.SetDocumentString(text)) << c.attributes;
            ASSERT_TRUE(doc.FindElement());
            EXPECT_EQ(doc.FindAttributeValue(doc.m_element, c.wanted), c.expected)
                << c.attributes << (longTag ? " (long)" : " (short)");
        }
    }
}

TEST(MarkupAttributeList, EditsAndOtherTagsAreNotAnsweredFromAnOldList)
{
    Markup doc;
    ASSERT_TRUE(doc.SetDocumentString(ManyAttributes(100)));
    ToLongElement(doc);
    const std::int32_t element = doc.m_element;
    ASSERT_EQ(doc.GetAttributeAt(element, u"a50"), u"v50");

    // An edit inside the tag, one before it (which moves it), and a new attribute at its end.
    ASSERT_TRUE(doc.SetAttributeAt(element, u"a50", u"changed"));
    EXPECT_EQ(doc.GetAttributeAt(element, u"a50"), u"changed");
    EXPECT_EQ(doc.GetAttributeAt(element, u"a51"), u"v51");
    const std::int32_t first = doc.Node(element).previous;
    ASSERT_TRUE(doc.SetAttributeAt(first, u"x", u"a much longer value than before"));
    EXPECT_EQ(doc.GetAttributeAt(element, u"a99"), u"v99");
    EXPECT_EQ(doc.GetAttributeNameAt(0), u"a0");
    ASSERT_TRUE(doc.SetAttributeAt(element, u"added", u"1"));
    EXPECT_EQ(doc.GetAttributeNameAt(100), u"added");
    EXPECT_EQ(doc.GetAttributeAt(element, u"added"), u"1");

    // Another element, then the same text parsed again with other attributes.
    EXPECT_EQ(doc.GetAttributeAt(first, u"x"), u"a much longer value than before");
    EXPECT_EQ(doc.GetAttributeAt(first, u"a1"), u"");
    ASSERT_TRUE(doc.SetDocumentString(u"<root><first x=\"1\"/><e b0=\"w\"/></root>"));
    ToLongElement(doc);
    EXPECT_EQ(doc.GetAttributeNameAt(0), u"b0");
    EXPECT_EQ(doc.GetAttributeAt(doc.m_element, u"a0"), u"");

    // A processing instruction reads its own attributes, not those of the element it shares a
    // number with.
    ASSERT_TRUE(doc.SetDocumentString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"1\"/>"));
    doc.SetPosition(0, 0, 0);
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetAttributeNameAt(0), u"a");
    ASSERT_TRUE(doc.InsertNode(Markup::kKindProcessingInstruction, u"pi k=\"v\""));
    EXPECT_EQ(doc.GetAttributeNameAt(0), u"k");
    EXPECT_EQ(doc.GetAttributeAt(doc.m_element, u"k"), u"v");
}

TEST(MarkupAttributeList, NarrowDocumentsReadLongTagsByteForByte)
{
    std::string text = "<e";
    for (int i = 0; i < 1000; ++i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i * 3) + "'";
    text += " N1=\"upper\"/>";
    NarrowMarkup doc;
    doc.m_flags = NarrowMarkup::kFlagIgnoreCase;  // never folds names of an 8-bit document
    ASSERT_TRUE(doc.SetDocumentString(text));
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetAttribute("n1"), "3");
    EXPECT_EQ(doc.GetAttribute("N1"), "upper");
    EXPECT_EQ(doc.GetAttribute("n999"), "2997");
    EXPECT_FALSE(doc.FindAttribute("n1000"));
}

// ---- readers above the document ----------------------------------------------------------------------

namespace {

class Record : public XmlObject {
public:
    Record() : XmlObject(u"e", XmlAttributeDecls{{u"a7", kXmlAttributeNumber}, {u"on", kXmlAttributeBool},
                                                 {u"label", kXmlAttributeText}})
    {
    }
};

class RecordParser : public XmlParser {
public:
    void ParseChildren(XmlObject&) override {}
};

struct TreeNode {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<TreeNode> children;
    std::u16string text;
    void SetAttribute(const std::u16string& a, const std::u16string& v) { attributes.emplace_back(a, v); }
};

}  // namespace

TEST(MarkupAttributeList, RecordReaderReadsEveryAttributeOnce)
{
    RecordParser parser;
    ASSERT_TRUE(parser.SetDocumentString(ManyAttributes(kMany)));
    ToLongElement(parser);
    Record record;
    const MarkupAttributeWork work = WorkOf([&] { parser.ReadAttributes(record); });
    EXPECT_EQ(work.tagScans, 1u);
    EXPECT_LE(work.namesCompared, 4u * kMany);

    EXPECT_EQ(record.GetNumberAttribute(u"a7"), 0u);  // "v7" holds no digits
    EXPECT_TRUE(record.boolAttributes.count(u"on"));   // declared and absent: false
    EXPECT_EQ(record.textAttributes.at(u"label"), u""); // declared and absent: empty text
    EXPECT_FALSE(record.textAttributes.count(u"a7"));  // a declared name is read by its kind only
    EXPECT_EQ(record.textAttributes.size(), static_cast<std::size_t>(kMany));  // 99,999 others and label
    for (int i : {0, 1, 6, 8, 500, 99999})
        EXPECT_EQ(record.GetAttribute(W("a" + std::to_string(i))), W("v" + std::to_string(i))) << i;
}

TEST(MarkupAttributeList, RecordReaderKeepsTheFirstOfARepeatedName)
{
    RecordParser parser;
    parser.SetDocumentString(u"<e a7=\"0x10\" x=\"1\" a7=\"5\" x=\"2\" on=\"true\" flag/>");  // not well-formed: read all the same
    ASSERT_TRUE(parser.FindElement());
    Record record;
    parser.ReadAttributes(record);
    EXPECT_EQ(record.GetNumberAttribute(u"a7"), 16u);
    EXPECT_TRUE(record.GetBoolAttribute(u"on"));
    EXPECT_EQ(record.GetAttribute(u"x"), u"1");
    EXPECT_EQ(record.GetAttribute(u"flag"), u"flag");
}

TEST(MarkupAttributeList, TreeReaderScansEachStartTagOnce)
{
    std::u16string text = ManyAttributes(kMany);
    // A repeated name in the long tag: every occurrence is passed on, with the first value.
    text.insert(text.find(u"/></root>"), u" a3=\"again\"");
    TreeNode root;
    const MarkupAttributeWork work = WorkOf([&] { LoadXmlObjectTree(text, root); });
    EXPECT_EQ(work.tagScans, 3u);  // root, first, e
    EXPECT_LE(work.namesCompared, 4u * kMany);

    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].attributes, (std::vector<std::pair<std::u16string, std::u16string>>{{u"x", u"1"}}));
    const auto& attributes = root.children[1].attributes;
    ASSERT_EQ(attributes.size(), static_cast<std::size_t>(kMany) + 1);
    for (int i = 0; i < kMany; ++i) {
        ASSERT_EQ(attributes[static_cast<std::size_t>(i)].first, W("a" + std::to_string(i)));
        ASSERT_EQ(attributes[static_cast<std::size_t>(i)].second, W("v" + std::to_string(i)));
    }
    EXPECT_EQ(attributes.back(), (std::pair<std::u16string, std::u16string>{u"a3", u"v3"}));
}

}  // namespace MarkupAttributeListTestLocal
