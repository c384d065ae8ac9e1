// Built-in compressed documents and document files through MarkupResource and NarrowMarkup, with
// the exact message of every failure.

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/foundation/NarrowMarkup.h"

#include "platform/os/Utf8.h"
#include "platform/res/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace MarkupResourceTestLocal {

namespace {

namespace fs = std::filesystem;

// Builds on the source directory set at compile time, so the tests do not depend on the working
// directory.
std::u16string FixturePath(const char* name)
{
    return Platform::Utf8ToUtf16(std::string(QV_SOURCE_DIR) + "/tests/fixtures/foundation/markup/" + name);
}

// Documents of exactly 1 MiB and one byte more, compressed at start-up and registered as a
// resource table of this test: the inflate limit is an edge no committed fixture should carry.
std::vector<unsigned char> Compressed(std::size_t size)
{
    // The text is filled up to size - 4 and the four characters of the end tag complete it. For
    // 0x100000 that is 1048572 characters plus 4, or 1048576. The size must be at least 7, the
    // length of the two tags alone, for the document to be well-formed.
    std::string text = "<r>";
    while (text.size() + 4 < size)
        text += 'x';
    text.resize(size - 4, 'x');
    text += "</r>";
    // compressBound gives the largest possible output; compress then writes the real length back
    // into the same variable, and the vector is cut to it.
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> out(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(length);
    return out;
}

// Both vectors must be defined before the table below, which stores their raw data pointers.
// Objects in one source file are initialised in order of definition and destroyed in reverse, so
// the bytes outlive the table.
const std::vector<unsigned char> kExactlyOneMiB = Compressed(0x100000);
const std::vector<unsigned char> kOneMiBAndOne = Compressed(0x100001);
const Platform::Resource kLimitResources[] = {
    {"ZIP", 9150, "exact.xml", kExactlyOneMiB.data(), kExactlyOneMiB.size()},
    {"ZIP", 9151, "over.xml", kOneMiBAndOne.data(), kOneMiBAndOne.size()},
};
// The 2 is the number of rows in kLimitResources and has to change with them.
const Platform::detail::TableRegistrar kLimitTable(kLimitResources, 2, nullptr, 0);

// Returns the message of a thrown u16string. Other exception types pass through and fail the test,
// and a call that does not throw yields a text that matches none of the expected messages.
template <class F>
std::u16string ThrownText(F&& f)
{
    try {
        f();
    } catch (const std::u16string& message) {
        return message;
    }
    return u"(nothing thrown)";
}

TEST(MarkupResource, LoadsABuiltInDocument)
{
    const auto data = MarkupResource::LoadFromResource(9100, u"Sample.xml");
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->isBuiltIn);
    EXPECT_EQ(data->name, u"Sample.xml");
    EXPECT_TRUE(data->document.IsWellFormed());
    // After loading no element is current, so the first search starts at the top of the document.
    EXPECT_EQ(data->document.m_element, 0);
    ASSERT_TRUE(data->document.FindElement(u"Mp2TableTemplate"));
    // Each search goes on from the current child, so the second identical call lands on the second
    // Table. The checks below read that one.
    ASSERT_TRUE(data->document.FindChildElement(u"Table"));
    ASSERT_TRUE(data->document.FindChildElement(u"Table"));
    EXPECT_EQ(data->document.GetNodeData(data->document.m_child), u"Conditional access \u2011 table");
    // The searched text begins at the tag name, so the expected offset is one past the opening
    // bracket.
    EXPECT_EQ(data->document.GetCurrentOffset(), static_cast<std::int32_t>(data->document.m_document.find(u"Table name=\"CAT")));
}

TEST(MarkupResource, FailuresOfBuiltInDocuments)
{
    EXPECT_EQ(ThrownText([] { MarkupResource::LoadFromResource(999, u"x.xml"); }),
              u"Can't find XML template resource '#999'");
    EXPECT_EQ(ThrownText([] { MarkupResource::LoadFromResource(9102, u"raw.xml"); }),
              u"Failed to uncompress XML template resource");
    // One byte above the limit gives the same message as data that cannot be inflated.
    EXPECT_EQ(ThrownText([] { MarkupResource::LoadFromResource(9151, u"over.xml"); }),
              u"Failed to uncompress XML template resource");
    // The parse result is put between the quotes as it stands, as an element with its own
    // attributes.
    EXPECT_EQ(ThrownText([] { MarkupResource::LoadFromResource(9101, u"Broken.xml"); }),
              u"XML syntax error in (internal)'Broken.xml': '"
              u"<unended_start_tag tagname=\"Table\" offset=\"21\" offset2=\"41\"/>");
    // Together with 9151 this pins the limit as inclusive: 0x100000 characters load, 0x100001 do
    // not.
    const auto exact = MarkupResource::LoadFromResource(9150, u"exact.xml");
    EXPECT_EQ(exact->document.m_document.size(), 0x100000u);
}

TEST(MarkupResource, LoadsFiles)
{
    const std::u16string path = FixturePath("sample.xml");
    const auto data = MarkupResource::LoadFromFile(path);
    EXPECT_FALSE(data->isBuiltIn);
    // For files the name is the path as passed in, while built-in documents carry the name given
    // by the caller.
    EXPECT_EQ(data->name, path);
    EXPECT_TRUE(data->document.FindElement(u"Mp2TableTemplate"));

    // A UTF-8 mark stays in the text.
    const auto marked = MarkupResource::LoadFromFile(FixturePath("utf8-bom.xml"));
    EXPECT_EQ(marked->document.m_document[0], u'\uFEFF');
}

TEST(MarkupResource, FailuresOfFiles)
{
    // Three stages fail with three messages: opening the file, parsing it and reading it. Only the
    // parse message carries the parser's result.
    const std::u16string missing = FixturePath("missing.xml");
    EXPECT_EQ(ThrownText([&] { MarkupResource::LoadFromFile(missing); }), u"Can't open '" + missing + u"'");
    const std::u16string broken = FixturePath("broken.xml");
    EXPECT_EQ(ThrownText([&] { MarkupResource::LoadFromFile(broken); }),
              u"XML syntax error in '" + broken + u"': '"
              u"<unended_start_tag tagname=\"Table\" offset=\"21\" offset2=\"41\"/>");
    // The process id keeps test processes that run at the same time from sharing the file.
    const fs::path empty = fs::temp_directory_path() / ("qv_markup_empty_" + std::to_string(::getpid()) + ".xml");
    // Opening and closing the stream is enough to create a file of zero bytes. It can be opened,
    // so the failure comes from the read.
    std::ofstream(empty).close();
    const std::u16string emptyPath = Platform::Utf8ToUtf16(empty.string());
    EXPECT_EQ(ThrownText([&] { MarkupResource::LoadFromFile(emptyPath); }), u"Read error for '" + emptyPath + u"'");
    // EXPECT_EQ does not leave the test on a mismatch, so the file is removed in that case too.
    fs::remove(empty);
}

// ---- NarrowMarkup --------------------------------------------------------------------------------

TEST(NarrowMarkup, LoadsTheDefinitionDocumentAndReadsAttributes)
{
    NarrowMarkup doc;
    ASSERT_TRUE(doc.LoadDefinitionResource(9103));
    ASSERT_TRUE(doc.FindElement("FigDefinitions"));
    EXPECT_NO_THROW(ExpectElement(doc, "FigDefinitions"));
    // Steps inside FigDefinitions; the next search then looks among its children.
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.FindElement("Definition"));
    EXPECT_EQ(doc.GetRequiredAttribute("mnem"), "FIG0_0");
    EXPECT_EQ(doc.GetOptionalIntAttribute("type"), 0);
    EXPECT_EQ(doc.GetOptionalIntAttribute("ext"), 8);
    EXPECT_EQ(doc.GetOptionalIntAttribute("len"), 12);
    // A missing optional attribute is nullopt, which stays distinct from a real 0 such as the one
    // read for type.
    EXPECT_EQ(doc.GetOptionalIntAttribute("missing"), std::nullopt);
    EXPECT_TRUE(doc.HasAttribute("type"));
    EXPECT_EQ(doc.FindAttribute("nothing"), std::nullopt);
    EXPECT_EQ(doc.GetNodeData(doc.m_element), "Ensemble \xC2\xA9 information");
    // Moves on to the second Definition; every check from here on is about that element.
    ASSERT_TRUE(doc.FindElement("Definition"));
    EXPECT_FALSE(doc.HasAttribute("mnem"));  // present but empty counts as absent
    EXPECT_EQ(doc.GetRequiredIntAttribute("type"), 1);
    // The empty mnem that HasAttribute reports as absent also makes the required getter throw,
    // with element and attribute named in the message.
    try {
        doc.GetRequiredAttribute("mnem");
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Element 'Definition', required attribute 'mnem' not found");
    }
    try {
        ExpectElement(doc, "FigDefinitions");
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Found <Definition>, expected <FigDefinitions>");
    }
    // Where the optional getter returns nullopt, the required one throws.
    EXPECT_THROW(doc.GetRequiredIntAttribute("ext"), std::logic_error);
}

TEST(NarrowMarkup, NamesNeverFoldCase)
{
    NarrowMarkup doc;
    doc.m_flags = NarrowMarkup::kFlagIgnoreCase;
    // The ignore-case flag is set, yet the two tags do not pair up. The start tag takes 13
    // characters, so the end tag is reported at offset 13; its own 14 bring the text to 27, the
    // offset2 of the element left open.
    EXPECT_FALSE(doc.SetDocument("<DEFINITIONS></definitions>"));
    EXPECT_EQ(doc.m_result, "<lone_end_tag tagname=\"definitions\" offset=\"13\"/>"
                            "<unended_start_tag tagname=\"DEFINITIONS\" offset=\"0\" offset2=\"27\"/>");
    EXPECT_FALSE(doc.FindElement("Definitions"));
    // Covers a named, a hexadecimal and a decimal reference, giving UTF-8 of two, four and one
    // bytes. The literal is split before A because a hex escape would otherwise take that letter
    // as another digit.
    EXPECT_EQ(NarrowMarkup::UnescapeText("&copy;&#x1F600;&#65;"), "\xC2\xA9\xF0\x9F\x98\x80" "A");
}

TEST(NarrowMarkup, DefinitionResourceFailures)
{
    // One object goes through all the loads. A malformed document returns false and leaves its
    // reason in m_result, while a resource that is missing or cannot be inflated throws.
    NarrowMarkup doc;
    // A broken document is reported as such, not as a success.
    EXPECT_FALSE(doc.LoadDefinitionResource(9104));
    EXPECT_NE(doc.m_result.find("unended_start_tag"), std::string::npos);
    EXPECT_EQ(ThrownText([&] { doc.LoadDefinitionResource(9199); }), u"Can't find XML template resource '#9199'");
    // The built-in DAB FIC definition is there and well-formed.
    EXPECT_TRUE(doc.LoadDefinitionResource());
    EXPECT_TRUE(doc.FindElement("DabFicDefinition"));
    EXPECT_EQ(ThrownText([&] { doc.LoadDefinitionResource(9102); }), u"Failed to uncompress XML template resource");
    // The narrow loader keeps a terminating zero in its 1 MiB: exactly 1 MiB of content fails too.
    EXPECT_EQ(ThrownText([&] { doc.LoadDefinitionResource(9150); }), u"Failed to uncompress XML template resource");
}

}  // namespace

}  // namespace MarkupResourceTestLocal
