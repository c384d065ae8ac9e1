// XML-backed records: typed attribute reading, the generic element tree with its failures and
// depth limit, and the writer's layout.

#include "Quillonview/foundation/XmlObject.h"
#include "Quillonview/foundation/XmlWriter.h"

#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace XmlObjectTestLocal {

namespace {

// A record of the kind the manifest and alias parsers read.
class Record : public XmlObject {
public:
    Record() : XmlObject(u"Rec", Decls()) {}

private:
    // Static because it runs to build an argument for the base constructor, before the object
    // exists.
    static XmlAttributeDecls Decls()
    {
        XmlAttributeDecls own = {{u"count", kXmlAttributeNumber}, {u"on", kXmlAttributeBool}, {u"label", kXmlAttributeText}};
        // The own declarations come first and the shared id follows, which makes it entry 3 of 4.
        return CombineAttributeDecls(own, {{u"id", kXmlAttributeNumber}});
    }
};

// Leaves children alone, so ReadAttributes can be tested by itself.
class RecordParser : public XmlParser {
public:
    void ParseChildren(XmlObject&) override {}
};

// The result of FindElement is not checked, so each text must have Rec as its root element.
Record ReadRecord(const char16_t* text)
{
    RecordParser parser;
    parser.SetDocument(text);
    parser.FindElement(u"Rec");
    Record record;
    parser.ReadAttributes(record);
    return record;
}

TEST(XmlObject, DeclaredAttributesAreReadByKind)
{
    struct NumberCase {
        const char16_t* text;
        std::uint64_t value;
    };
    // Numbers follow C prefixes: 0x1F is 31 and 010 is octal 8. Leading blanks are skipped and
    // reading stops at the first non-digit, so ' 42x' gives 42. Text without digits and values
    // beyond 64 bits give 0. A missing or empty attribute gives all ones, which keeps it apart
    // from a written 0.
    const NumberCase numbers[] = {
        {u"<Rec count='0x1F'/>", 31},       {u"<Rec count='010'/>", 8},
        {u"<Rec count='abc'/>", 0},         {u"<Rec count=' 42x'/>", 42},
        {u"<Rec count='99999999999999999999'/>", 0}, {u"<Rec/>", ~std::uint64_t{0}},
        {u"<Rec count=''/>", ~std::uint64_t{0}},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(ReadRecord(c.text).GetNumberAttribute(u"count"), c.value) << Platform::Utf16ToUtf8(c.text);

    EXPECT_TRUE(ReadRecord(u"<Rec on='true'/>").GetBoolAttribute(u"on"));
    // Only the exact lower-case word counts as true.
    EXPECT_FALSE(ReadRecord(u"<Rec on='True'/>").GetBoolAttribute(u"on"));
    // xlink:href is not among the declarations of Record, yet its value is kept and can be read as
    // text.
    const Record bare = ReadRecord(u"<Rec xlink:href='a.mpd' id='7'/>");
    EXPECT_TRUE(bare.HasAttribute(u"on"));      // bool always stored
    EXPECT_TRUE(bare.HasAttribute(u"label"));   // text always stored, empty
    EXPECT_FALSE(bare.HasAttribute(u"count"));  // number only when present
    EXPECT_EQ(bare.GetAttribute(u"xlink:href"), u"a.mpd");
    EXPECT_EQ(bare.GetNumberAttribute(u"id"), 7u);
    ASSERT_EQ(bare.attributeDecls.size(), 4u);
    EXPECT_EQ(bare.attributeDecls[3].name, u"id");
}

TEST(XmlObject, MapsAndCopies)
{
    XmlObject record(u"r");
    record.SetNumberAttribute(u"n", 1);
    record.SetNumberAttribute(u"n", 2);  // insert only
    record.SetTextAttribute(u"t", u"a");
    record.SetTextAttribute(u"t", u"b");  // insert or replace
    EXPECT_EQ(record.GetNumberAttribute(u"n"), 1u);
    EXPECT_EQ(record.GetAttribute(u"t"), u"b");
    record.CreateChild(XmlObject(u"c"));
    // The copy owns its children, so changing one of them must not show in the source.
    XmlObject copy(record);
    copy.children[0].text = u"changed";
    EXPECT_EQ(record.children[0].text, u"");
    // Assigning an object to itself must not lose the children on the way.
    copy.Assign(copy);
    EXPECT_EQ(copy.children.size(), 1u);
    XmlAttributeDecls decls = {{u"a", kXmlAttributeText}};
    // The constructor empties the list it is given, so a caller who needs the declarations again
    // must keep a copy.
    XmlObject takes(u"x", decls);
    EXPECT_TRUE(decls.empty());
    EXPECT_EQ(takes.attributeDecls.size(), 1u);
}

// LoadFile reports failures as std::exception with fixed texts that name neither the path nor the
// position, unlike MarkupResource.
TEST(XmlObject, LoadFileFailures)
{
    RecordParser parser;
    try {
        parser.LoadFile(u"/nonexistent/file.xml");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error: Can't open file");
    }
    try {
        parser.LoadFile(Platform::Utf8ToUtf16(std::string(QV_SOURCE_DIR) + "/tests/fixtures/foundation/markup/broken.xml"));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error: XML File not valid");
    }
    // The same parser is used after two failed loads, so a failure must not block the next file.
    EXPECT_NO_THROW(parser.LoadFile(
        Platform::Utf8ToUtf16(std::string(QV_SOURCE_DIR) + "/tests/fixtures/foundation/markup/shift_jis.xml")));
    EXPECT_TRUE(parser.FindElement(u"doc"));
}

// ---- generic element trees -------------------------------------------------------------------------

// The shape of the signalling code's element record.
struct Element {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<Element> children;
    std::u16string text;

    // Replaces the value when the name exists, so names stay unique and keep the order in which
    // they were first set.
    void SetAttribute(const std::u16string& attribute, const std::u16string& value)
    {
        for (auto& a : attributes)
            if (a.first == attribute) {
                a.second = value;
                return;
            }
        attributes.emplace_back(attribute, value);
    }
};

TEST(XmlObjectTree, FillsNamesAttributesTextAndChildren)
{
    Element root;
    // Element names lose their prefix up to the first colon only, so a:b:c becomes b:c. Attribute
    // names keep theirs, namespace declarations are stored like other attributes, and references
    // in values are decoded.
    LoadXmlObjectTree(u"<?xml version='1.0'?><a:b:c xmlns:a='urn:x' v='1'><ns:Child k='&lt;'>t</ns:Child><plain/></a:b:c>",
                      root);
    EXPECT_EQ(root.name, u"b:c");
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(root.attributes[0].first, u"xmlns:a");
    EXPECT_EQ(root.attributes[1].second, u"1");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, u"Child");
    EXPECT_EQ(root.children[0].attributes[0].second, u"<");
    EXPECT_EQ(root.children[0].text, u"t");
    EXPECT_EQ(root.children[1].name, u"plain");
    EXPECT_EQ(root.text, u"");
}

TEST(XmlObjectTree, FailuresLeaveTheRootUnchanged)
{
    Element root;
    root.name = u"untouched";
    // An empty text is no error: the call returns and leaves the root as it was.
    EXPECT_NO_THROW(LoadXmlObjectTree(u"", root));
    struct Case {
        std::u16string text;
        const char* message;
    };
    // One level more than allowed, with every element closed, so depth is the only reason for this
    // text to be refused.
    std::u16string deep;
    for (int i = 0; i < kMaxXmlTreeDepth + 1; ++i)
        deep += u"<e>";
    for (int i = 0; i < kMaxXmlTreeDepth + 1; ++i)
        deep += u"</e>";
    const Case cases[] = {
        {u"<!-- only a comment -->", "Error: No XML elements found"},
        {u"<a/><b/>", "Error: XML Doc not valid"},
        {u"<a><b></a>", "Error: XML Doc not valid"},
        {deep, "Error: XML nesting too deep"},
    };
    for (const Case& c : cases) {
        try {
            LoadXmlObjectTree(c.text, root);
            ADD_FAILURE() << c.message;
        } catch (const XmlException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Checked after each failure: neither the name nor the children of the root may change
        // when the load throws.
        EXPECT_EQ(root.name, u"untouched");
        EXPECT_TRUE(root.children.empty());
    }
    // The walk's own guard, for documents handed over directly.
    Markup doc;
    // Calls the fill step directly, so the depth limit has to hold there without the checks of
    // LoadXmlObjectTree. FindElement comes first because the walk needs a current element.
    doc.SetDocumentString(deep);
    doc.FindElement();
    Element filled;
    EXPECT_THROW(FillXmlObjectFromMarkup(doc, filled), XmlException);
}

TEST(XmlObjectTree, TextWithoutElementsHasItsOwnMessage)
{
    Element root;
    try {
        LoadXmlObjectTree(u"plain text", root);
        FAIL();
    } catch (const XmlException& e) {
        EXPECT_STREQ(e.what(), "Error: No XML elements found");
    }
    // Broken markup without any indexed element is still not valid.
    try {
        // A name cannot begin with a digit, so nothing is indexed here either. The message must
        // still tell broken markup from text that merely has no elements.
        LoadXmlObjectTree(u"<1/>", root);
        FAIL();
    } catch (const XmlException& e) {
        EXPECT_STREQ(e.what(), "Error: XML Doc not valid");
    }
}

// ---- writer ---------------------------------------------------------------------------------------

class Alias : public WritableXmlObject {
public:
    // The text member belongs to a base class, so it is assigned in the body and not in the
    // initialiser list.
    Alias(std::u16string elementName, std::vector<std::pair<std::u16string, std::u16string>> attributes,
          std::u16string content = {})
        : WritableXmlObject(std::move(elementName)), m_attributes(std::move(attributes))
    {
        text = std::move(content);
    }
    std::int32_t GetAttributeCount() const override { return static_cast<std::int32_t>(m_attributes.size()); }
    // Indexes are not checked here; the caller has to stay below the matching count.
    std::u16string GetAttributeName(std::int32_t i) const override { return m_attributes[i].first; }
    std::u16string GetAttributeValue(std::int32_t i) const override { return m_attributes[i].second; }
    std::int32_t GetChildCount() const override { return static_cast<std::int32_t>(m_children.size()); }
    // The pointer leads into the vector and is valid only until m_children changes.
    const IWritableXmlObject* GetChild(std::int32_t i) const override { return &m_children[i]; }

    std::vector<Alias> m_children;

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_attributes;
};

TEST(XmlWriter, LayoutOfRecords)
{
    {
        XmlWriter writer;
        // An element without content is still written as a start and an end tag on one line, not
        // in the short form.
        writer.WriteObject(Alias(u"Empty", {}));
        EXPECT_EQ(writer.m_document.m_document, u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Empty></Empty>\r\n");
    }
    Alias root(u"Aliases", {{u"version", u"1"}});
    root.m_children.push_back(Alias(u"Alias", {{u"name", u"a<b & \"c\""}}, u"text ]]> end"));
    Alias nested(u"Group", {});
    nested.m_children.push_back(Alias(u"Url", {}, u"udp://239.1.1.1:1234"));
    // push_back stores a copy, so nested must have its own children before this line.
    root.m_children.push_back(nested);
    XmlWriter writer;
    writer.WriteObject(root);
    // An element without children stays on one line with its text. One with children breaks after
    // its start tag, and each child begins a new line without indentation. The > in the text is
    // escaped because XML does not allow ]]> in character data.
    EXPECT_EQ(writer.m_document.m_document,
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              u"<Aliases version=\"1\">\r\n"
              u"<Alias name=\"a&lt;b &amp; &quot;c&quot;\">text ]]&gt; end</Alias>\r\n"
              u"<Group>\r\n"
              u"<Url>udp://239.1.1.1:1234</Url>\r\n"
              u"</Group>\r\n"
              u"</Aliases>\r\n");
    EXPECT_TRUE(writer.m_document.IsWellFormed());

    // Written as the declaration says: UTF-8 without a mark.
    const auto path = std::filesystem::temp_directory_path() / ("qv_writer_" + std::to_string(::getpid()) + ".xml");
    std::u16string report;
    std::int32_t flags = writer.m_document.m_flags;
    // Stops the test if writing fails, since the comparison below needs the file.
    ASSERT_TRUE(Markup::WriteTextFile(Platform::Utf8ToUtf16(path.string()), writer.m_document.m_document, &report, &flags));
    Markup reread;
    EXPECT_TRUE(reread.Load(Platform::Utf8ToUtf16(path.string())));
    // Reading the file back must give the same text, including line ends and the declaration.
    EXPECT_EQ(reread.m_document, writer.m_document.m_document);
    std::filesystem::remove(path);
}

TEST(XmlWriter, DeepTreesAreRefused)
{
    Alias root(u"d", {});
    Alias* at = &root;
    // The root plus kMaxXmlTreeDepth descendants is one level too many.
    for (int i = 0; i < kMaxXmlTreeDepth; ++i) {
        at->m_children.push_back(Alias(u"d", {}));
        // The pointer stays valid because each push goes into the vector of the newest node, never
        // into the one that holds it.
        at = &at->m_children.back();
    }
    XmlWriter writer;
    // The writer refuses the depth that the reader refuses, with the same exception type.
    EXPECT_THROW(writer.WriteObject(root), XmlException);
}

}  // namespace

}  // namespace XmlObjectTestLocal
