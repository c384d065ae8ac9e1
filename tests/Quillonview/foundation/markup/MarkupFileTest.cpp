// Document files: encodings found by byte-order mark, declaration or scan, the report of a load and
// a write, round trips that keep the encoding and the mark, and the guards around the file itself.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/MarkupResource.h"

#include "platform/os/Utf8.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace MarkupFileTestLocal {

namespace {

namespace fs = std::filesystem;

std::string FixtureDir()
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/foundation/markup/";
}

std::u16string Wide(const std::string& path)
{
    return Platform::Utf8ToUtf16(path);
}

std::string ReadBytes(const std::string& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// A scratch folder per test, removed afterwards.
class MarkupFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / (std::string("qv_markup_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

struct EncodingCase {
    const char* file;
    std::int32_t flags;          // byte-order-mark flag the load sets
    const char16_t* body;        // the root element as it reads after loading
    const char16_t* readReport;  // the first report elements of the load
};

class MarkupEncodings : public MarkupFiles, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(MarkupEncodings, LoadsToTheTextAndWritesBackTheSameBytes)
{
    const EncodingCase& c = GetParam();
    const std::string source = FixtureDir() + c.file;
    Markup doc;
    ASSERT_TRUE(doc.Load(Wide(source))) << Platform::Utf16ToUtf8(doc.m_result);
    EXPECT_EQ(doc.m_flags, c.flags);
    ASSERT_TRUE(doc.FindElement(u"doc"));
    EXPECT_EQ(doc.GetSubDocument(doc.m_element), c.body);
    EXPECT_EQ(doc.m_result.substr(0, std::char_traits<char16_t>::length(c.readReport)), c.readReport)
        << Platform::Utf16ToUtf8(doc.m_result);

    const std::string copy = Path("copy.xml");
    std::u16string report;
    std::int32_t flags = doc.m_flags;
    ASSERT_TRUE(Markup::WriteTextFile(Wide(copy), doc.m_document, &report, &flags)) << Platform::Utf16ToUtf8(report);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(source)) << Platform::Utf16ToUtf8(report);
}

const char16_t kUnicodeBody[] = u"<doc lang=\"ja\">Gr\u00fc\u00dfe \u00bd \u2014 \u65e5\u672c\u8a9e \U0001F600 &amp; \u2603</doc>\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MarkupEncodings,
    ::testing::Values(
        EncodingCase{"utf8.xml", 0, kUnicodeBody,
                     u"<read encoding=\"UTF-8\" length=\"100\"/><converted_to encoding=\"UTF-16\" length=\"85\"/>"},
        EncodingCase{"utf8-bom.xml", Markup::kFlagUtf8Bom, kUnicodeBody,
                     u"<bom/><read encoding=\"UTF-8\" length=\"100\"/><converted_to encoding=\"UTF-16\""},
        EncodingCase{"utf16le-bom.xml", Markup::kFlagUtf16LeBom, kUnicodeBody,
                     u"<bom/><read encoding=\"UTF-16LE\" length=\"86\"/>"},
        EncodingCase{"utf16be-bom.xml", Markup::kFlagUtf16BeBom, kUnicodeBody,
                     u"<bom/><read encoding=\"UTF-16BE\" length=\"86\"/><endian_swap/>"},
        // Without a mark, UTF-16 reads as bytes with the nulls removed: right for ASCII text, and
        // the declaration writes it back as UTF-16.
        EncodingCase{"utf16le.xml", 0, u"<doc lang=\"en\">plain ASCII text &amp; more</doc>\n",
                     u"<read encoding=\"UTF-8\" length=\"182\"/><nulls_removed count=\"91\"/>"},
        EncodingCase{"utf16be.xml", 0, u"<doc lang=\"en\">plain ASCII text &amp; more</doc>\n",
                     u"<read encoding=\"UTF-8\" length=\"182\"/><nulls_removed count=\"91\"/><utf8_detection/>"},
        EncodingCase{"iso-8859-1.xml", 0, u"<doc lang=\"de\">Gr\u00fc\u00dfe \u00bd \u00a9 \u00d8</doc>\n",
                     u"<read encoding=\"ISO-8859-1\" length=\"77\"/><converted_to encoding=\"UTF-16\" length=\"77\"/>"},
        EncodingCase{"shift_jis.xml", 0,
                     u"<doc lang=\"ja\">\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \uff76\uff80\uff76\uff85</doc>\n",
                     u"<read encoding=\"Shift_JIS\" length=\"86\"/>"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(MarkupFiles, UnmarkedUndeclaredFilesAreScanned)
{
    Markup doc;
    // Starts with "<": taken as UTF-8 without a scan.
    EXPECT_TRUE(doc.Load(Wide(FixtureDir() + "undeclared-utf8.xml")));
    EXPECT_EQ(doc.m_result.find(u"utf8_detection"), std::u16string::npos);
    doc.FindElement();
    EXPECT_EQ(doc.GetNodeData(doc.m_element), u"no declaration: Gr\u00fc\u00dfe");

    // Not markup, not UTF-8: the scan fails and the ANSI code page reads it.
    EXPECT_FALSE(doc.Load(Wide(FixtureDir() + "undeclared-latin1.txt")));
    EXPECT_EQ(doc.m_document, u"Gr\u00fc\u00dfe, no mark, no declaration\n");
    EXPECT_EQ(doc.m_result, u"<read encoding=\"\" length=\"31\"/><utf8_detection/>"
                            u"<converted_to encoding=\"UTF-16\" length=\"31\"/><no_root_element/>");

    // Valid UTF-8 without "<" first: detected, and the read element says so.
    const std::string path = Path("scan.txt");
    std::ofstream(path, std::ios::binary) << "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_FALSE(doc.Load(Wide(path)));
    EXPECT_EQ(doc.m_document, u"caf\u00e9 \U0001F600");
    EXPECT_EQ(doc.m_result.substr(0, 60), u"<read encoding=\"UTF-8\" length=\"10\"/><utf8_detection/><conver");
    // A sequence cut off by the end of the file is not UTF-8.
    std::ofstream(path, std::ios::binary) << "abc \xC3";
    doc.Load(Wide(path));
    EXPECT_EQ(doc.m_result.substr(0, 36), u"<read encoding=\"\" length=\"5\"/><utf8_");
}

TEST_F(MarkupFiles, EmptyAndMissingFiles)
{
    const std::string empty = Path("empty.xml");
    std::ofstream(empty).close();
    Markup doc;
    EXPECT_FALSE(doc.Load(Wide(empty)));
    EXPECT_EQ(doc.m_document, u"");
    EXPECT_NE(doc.m_result.find(u"length=\"0\"/>"), std::u16string::npos);
    EXPECT_EQ(doc.m_result.substr(0, 5), u"<read");

    EXPECT_FALSE(doc.Load(Wide(Path("missing.xml"))));
    EXPECT_EQ(doc.m_result, u"<file_error msg=\"No such file or directory\" n=\"2\"/>");
    EXPECT_FALSE(doc.FindElement());  // still safe to navigate
    EXPECT_TRUE(doc.AddElement(u"r"));
}

TEST_F(MarkupFiles, FilesBeyondTheBoundAreRefused)
{
    const std::string big = Path("big.xml");
    {
        std::ofstream out(big, std::ios::binary);
        out << "<r/>";
    }
    fs::resize_file(big, static_cast<std::uintmax_t>(Markup::kMaxFileSize) + 1);  // sparse
    Markup doc;
    EXPECT_FALSE(doc.Load(Wide(big)));
    EXPECT_EQ(doc.m_result, u"<file_error msg=\"File too large\" n=\"27\"/>");
    try {
        MarkupResource::LoadFromFile(Wide(big));
        FAIL() << "no exception";
    } catch (const std::u16string& message) {
        EXPECT_EQ(message, u"Read error for '" + Wide(big) + u"'");
    }
}

TEST_F(MarkupFiles, WriteReportsAndReplacesTheFileWhole)
{
    const std::string path = Path("out.xml");
    std::ofstream(path) << "old content";
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    std::u16string report;
    std::int32_t flags = Markup::kFlagAppend;
    // An appended file gets no new mark once it has content.
    flags = Markup::kFlagUtf8Bom | Markup::kFlagAppend;
    ASSERT_TRUE(Markup::WriteTextFile(Wide(path), u"<a/>", &report, &flags));
    EXPECT_EQ(ReadBytes(path), "old content<a/>");
    EXPECT_EQ(flags, Markup::kFlagUtf8Bom);
    EXPECT_EQ(report, u"<converted_from encoding=\"UTF-16\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>");

    flags = 0;
    ASSERT_TRUE(Markup::WriteTextFile(Wide(path), u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u20ac</a>",
                                      &report, &flags));
    EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9?</a>");
    EXPECT_EQ(report, u"<converted_from encoding=\"UTF-16\" length=\"52\"/><conversion_loss/>"
                      u"<write encoding=\"ISO-8859-1\" length=\"52\"/>");
    // Replaced by rename: a new file, and nothing left beside it.
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);

    flags = Markup::kFlagUtf16BeBom;
    ASSERT_TRUE(Markup::WriteTextFile(Wide(path), u"", &report, &flags));
    EXPECT_EQ(ReadBytes(path), "\xFE\xFF");
    EXPECT_EQ(report, u"<bom/><write encoding=\"UTF-16BE\" length=\"0\"/>");

    // A write that fails at the end (the target is a folder now) keeps what was there and leaves
    // nothing beside it.
    const std::string folder = Path("folder.xml");
    fs::create_directory(folder);
    std::ofstream(folder + "/inside") << "kept";
    EXPECT_FALSE(Markup::WriteTextFile(Wide(folder), u"<a/>", &report, nullptr));
    EXPECT_EQ(report.substr(0, 22), u"<converted_from encodi");
    EXPECT_NE(report.find(u"<file_error msg=\"Is a directory\" n=\"21\"/>"), std::u16string::npos);
    EXPECT_EQ(ReadBytes(folder + "/inside"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);

    // Through a symbolic link the linked file is replaced and the link stays.
    const std::string linked = Path("linked.xml");
    std::ofstream(linked) << "old";
    fs::create_symlink(linked, Path("link.xml"));
    ASSERT_TRUE(Markup::WriteTextFile(Wide(Path("link.xml")), u"<new/>", &report, nullptr));
    EXPECT_TRUE(fs::is_symlink(Path("link.xml")));
    EXPECT_EQ(ReadBytes(linked), "<new/>");

    // A write that cannot start leaves no trace and reports the platform's message.
    EXPECT_FALSE(Markup::WriteTextFile(Wide(Path("no/such/folder.xml")), u"<a/>", &report, nullptr));
    EXPECT_EQ(report, u"<file_error msg=\"No such file or directory\" n=\"2\"/>");
}

TEST(MarkupEncodingNames, TableAndCodePages)
{
    EXPECT_EQ(Markup::EncodingNameCount(), 365u);
    struct Case {
        const char16_t* name;
        std::int32_t codePage;
    };
    const Case cases[] = {
        {u"", 0},           {u"UTF-32", 65005},      {u"UTF-32BE", 65005},   {u"utf-32", 12000},
        {u"UTF-8", 65001},  {u"Shift_JIS", 932},     {u"SJIS", 932},         {u"ISO-8859-1", 28591},
        {u"cp1256 ", 1256}, {u"cp1256  ", -1},       {u"x-iscii-pa", 57011}, {u"x-iscii-de", 57002},
        {u"Latin-9", 28605}, {u"bogus", -1},         {u"EUC-JP", 20932},     {u"utf-16", 1200},
        {u"UnicodeFFFE", 1201}, {u"iso-4873:1986", 54936},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Markup::GetEncodingCodePage(c.name), c.codePage) << Platform::Utf16ToUtf8(c.name);
    EXPECT_EQ(Markup::GetEncodingCodePage(std::u16string(100, u'a')), -1);
}

TEST(MarkupEncodingNames, DeclaredEncoding)
{
    EXPECT_EQ(Markup::GetDeclaredEncoding(u"<?xml version=\"1.0\" encoding='Shift_JIS'?><a/>"), u"Shift_JIS");
    EXPECT_EQ(Markup::GetDeclaredEncoding(u"<?XML ENCODING=\"latin1\"?><a/>"), u"latin1");
    EXPECT_EQ(Markup::GetDeclaredEncoding(u"<?xml version=\"1.0\"?><a/>"), u"");
    EXPECT_EQ(Markup::GetDeclaredEncoding(u" <?xml encoding=\"x\"?><a/>"), u"");  // not at offset 0
    EXPECT_EQ(Markup::GetDeclaredEncoding(
                  u"<html><head><meta name=x><META http-equiv=\"content-type\" "
                  u"content=\"text/html; charset=windows-1251\"></head></html>"),
              u"windows-1251");
    EXPECT_EQ(Markup::GetDeclaredEncoding(u"<html><head></head><meta http-equiv=\"Content-Type\" "
                                          u"content=\"text/html; charset=x\"></html>"),
              u"");
    EXPECT_EQ(Markup::GetDeclaredEncoding(u"<doc><meta http-equiv=\"Content-Type\" content=\"charset=x\"/></doc>"),
              u"");
}

TEST(MarkupEncodingNames, Converter)
{
    // UTF-32 goes through the built-in coders.
    const TextConversion toUtf32 = TextConverterFromWide(u"A\U0001F600", u"UTF-32");
    EXPECT_EQ(toUtf32.bytes, std::string("A\0\0\0\x00\xF6\x01\0", 8));
    EXPECT_EQ(toUtf32.length, 2);
    const TextConversion back = TextConverter(toUtf32.bytes, u"UTF-32", u"UTF-16");
    EXPECT_EQ(back.wide, u"A\U0001F600");
    EXPECT_EQ(TextConverter(toUtf32.bytes, u"UTF-32", u"latin1").length, 0);
    // The built-in UTF-8 decoder: a broken sequence gives "?" and its breaker is read again.
    const TextConversion lenient = TextConverter("a\xC3(b\xFF", u"UTF-8", u"utf-32");
    EXPECT_EQ(lenient.bytes, std::string("a\0\0\0?\0\0\0(\0\0\0b\0\0\0?\0\0\0", 20));
    // A lone surrogate before the end becomes "?".
    EXPECT_EQ(TextConverterFromWide(std::u16string(u"x\xD800"), u"utf-32le").bytes, std::string("x\0\0\0?\0\0\0", 8));
    // Multibyte to multibyte through UTF-16, with the loss flag.
    const TextConversion sjis = TextConverter("\x93\xfa\x96\x7b", u"Shift_JIS", u"UTF-8");
    EXPECT_EQ(sjis.bytes, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_FALSE(sjis.lossy);
    EXPECT_TRUE(TextConverterFromWide(u"\u65e5", u"latin1").lossy);
    EXPECT_TRUE(MarkupIsCompleteUtf8("abc\xE2\x82\xAC"));
    EXPECT_FALSE(MarkupIsCompleteUtf8("abc\xE2\x82"));
}

}  // namespace

}  // namespace MarkupFileTestLocal
