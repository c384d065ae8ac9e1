// An independent check of the parse: well-formed XML files found on the machine are read through
// Markup and through another XML parser (Python's expat, run by a small script at test time), and
// the elements, their tag names and their attribute values must agree one for one.

#include "Quillonview/foundation/Markup.h"

#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace MarkupCorpusTestLocal {

namespace {

namespace fs = std::filesystem;

const char* const kCorpus[] = {
    "/usr/share/xml/iso-codes/iso_3166-1.xml",   "/usr/share/xml/iso-codes/iso_4217.xml",
    "/usr/share/xml/iso-codes/iso_639-5.xml",    "/usr/share/xml/iso-codes/iso_15924.xml",
    "/usr/share/xml/dbus-1/catalog.xml",         "/usr/share/mime/packages/org.wireshark.Wireshark.xml",
    "/usr/share/mime/packages/freedesktop.org.xml",
};

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

// Attribute values as an XML processor hands them over: line ends normalised, then every blank
// character a space (the files hold no character references to such characters).
std::u16string Normalised(std::u16string value)
{
    std::u16string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char16_t c = value[i];
        if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
            continue;
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
        out += c;
    }
    return out;
}

std::vector<std::string> MarkupLines(Markup& doc)
{
    std::vector<std::string> lines;
    struct Frame {
        std::int32_t node;
        std::int32_t depth;
    };
    std::vector<Frame> stack;
    for (std::int32_t n = doc.Node(0).firstChild; n; n = doc.Node(n).next)
        stack.push_back({n, 0});
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        doc.SetPosition(doc.Node(f.node).parent, f.node, 0);
        std::string line = std::to_string(f.depth) + "\t" + Platform::Utf16ToUtf8(doc.GetTagNameAt(f.node));
        for (std::int32_t i = 0;; ++i) {
            const std::u16string name = doc.GetAttributeNameAt(i);
            if (name.empty())
                break;
            line += "\t" + Platform::Utf16ToUtf8(name) + "=" +
                    Escape(Platform::Utf16ToUtf8(Normalised(doc.GetAttributeAt(f.node, name.c_str()))));
        }
        lines.push_back(std::move(line));
        std::vector<Frame> children;
        for (std::int32_t c = doc.Node(f.node).firstChild; c; c = doc.Node(c).next)
            children.push_back({c, f.depth + 1});
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return lines;
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MarkupCorpus, AgreesWithAnotherParserOnFilesOfThisMachine)
{
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const fs::path script = fs::path(QV_SOURCE_DIR) / "tests/fixtures/foundation/markup/corpus_dump.py";
    const fs::path cache = fs::path(QV_BINARY_DIR) / "markup_corpus";
    fs::create_directories(cache);

    int compared = 0;
    for (const char* file : kCorpus) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0)
            continue;
        // Expectations are made once per file and kept until the file or the script changes.
        const fs::path expected = cache / (fs::path(file).filename().string() + ".txt");
        if (!fs::exists(expected) || fs::last_write_time(expected) < fs::last_write_time(file) ||
            fs::last_write_time(expected) < fs::last_write_time(script)) {
            const std::string command =
                "python3 '" + script.string() + "' '" + expected.string() + "' '" + std::string(file) + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        const std::vector<std::string> reference = ReadLines(expected);
        if (reference.size() == 1 && reference[0] == "ERROR")
            continue;  // not well-formed for the other parser either: nothing to compare

        Markup doc;
        ASSERT_TRUE(doc.Load(Platform::Utf8ToUtf16(file))) << file << ": " << Platform::Utf16ToUtf8(doc.m_result);
        const std::vector<std::string> ours = MarkupLines(doc);
        ASSERT_EQ(ours.size(), reference.size()) << file;
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], reference[i]) << file << " element " << i;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "none of the corpus files is on this machine";
    RecordProperty("files_compared", compared);
}

}  // namespace

}  // namespace MarkupCorpusTestLocal
