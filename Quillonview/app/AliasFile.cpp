/*
 * Reads alias lists from XML files and writes them back. Load parses the file into a TreeNode tree
 * and picks the aliases from it, reporting failures by exception. Read wraps Load with a check for
 * existence and size and turns its failures into a Refused result with a message. Save goes the
 * other way, through ConfigWriter and XmlWriter.
 */
#include "Quillonview/app/AliasFile.h"

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/XmlObject.h"
#include "Quillonview/foundation/XmlWriter.h"
#include "platform/os/Utf8.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// Holds an element of whatever name, so Load can pass over those it does not know.
struct TreeNode {
    std::u16string name;
    std::u16string text;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<TreeNode> children;
    void SetAttribute(const std::u16string& a, const std::u16string& v) { attributes.emplace_back(a, v); }
    std::u16string Attribute(std::u16string_view a) const
    {
        // The first attribute of the name wins; a missing one gives an empty text.
        for (const auto& [k, v] : attributes)
            if (k == a)
                return v;
        return {};
    }
};

// The root element of a file with its aliases as children.
class ConfigWriter : public IWritableXmlObject {
public:
    // Keeps a reference only, so the aliases must outlive the writer; Save uses it as a temporary
    // within one statement.
    explicit ConfigWriter(const std::vector<Alias>& aliases) : m_aliases(aliases) {}
    std::u16string GetElementName() const override { return u"FriendlyNameConfig"; }
    std::int32_t GetAttributeCount() const override { return 0; }
    std::u16string GetAttributeName(std::int32_t) const override { return {}; }
    std::u16string GetAttributeValue(std::int32_t) const override { return {}; }
    std::int32_t GetChildCount() const override { return static_cast<std::int32_t>(m_aliases.size()); }
    const IWritableXmlObject* GetChild(std::int32_t index) const override { return &m_aliases[size_t(index)]; }
    std::u16string GetText() const override { return {}; }

private:
    const std::vector<Alias>& m_aliases;
};

}  // namespace

namespace AliasFile {

std::u16string FileNameForKind(int32_t kind)
{
    if (kind == 4)
        return u"FriendlyNames.xml";
    if (kind == 5 || kind == 6)
        return u"Atsc3Aliases.xml";
    // The empty name stands for no file; kinds 0 to 3 and 7 share the name below.
    if (kind == 8)
        return {};
    return u"Aliases.xml";
}

std::vector<Alias> Load(const std::u16string& path)
{
    {
        // Opened once just to tell a file that cannot be opened from one that is not valid XML;
        // the block closes it before the document is loaded.
        std::ifstream probe(Platform::Utf16ToUtf8(path), std::ios::binary);
        if (!probe.is_open())
            throw std::runtime_error("Error: Can't open file");
    }
    Markup document;
    if (!document.Load(path))
        throw std::runtime_error("Error: XML File not valid");
    if (!document.FindElement(u"FriendlyNameConfig"))
        throw std::runtime_error("Error: Can't find root node.");
    TreeNode root;
    FillXmlObjectFromMarkup(document, root);
    std::vector<Alias> aliases;
    for (const TreeNode& child : root.children) {
        // Other elements are skipped, while an alias without a name or URL is kept as read.
        if (child.name != u"FriendlyName")
            continue;
        std::vector<Alias::Url> urls;
        for (const TreeNode& url : child.children)
            if (url.name == u"Url")
                urls.emplace_back(url.text);   // trimmed by the record
        aliases.emplace_back(child.Attribute(u"name"), urls);
    }
    return aliases;
}

ReadResult Read(const std::u16string& path)
{
    ReadResult result;
    std::error_code error;
    const std::filesystem::path file(Platform::Utf16ToUtf8(path));
    // A missing file is not refused: the result goes back as constructed.
    if (!std::filesystem::exists(file, error))
        return result;
    const auto refuse = [&](std::u16string_view reason) {
        result.status = ReadResult::Status::Refused;
        result.message = u"The alias file " + path + u" was not read (" + std::u16string(reason) +
                         u"); the alias list stays as it was.";
        return result;
    };
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return refuse(u"Error: Can't open file");
    // Checked before parsing, so an oversized file is not loaded; a file of exactly kMaxReadSize
    // bytes passes.
    if (size > static_cast<std::uintmax_t>(kMaxReadSize))
        return refuse(u"Error: file larger than 1 MB");
    try {
        result.aliases = Load(path);
    } catch (const std::exception& e) {
        return refuse(Platform::Utf8ToUtf16(e.what()));
    }
    result.status = ReadResult::Status::Loaded;
    return result;
}

bool Save(const std::u16string& path, const std::vector<Alias>& aliases, std::u16string* error)
{
    XmlWriter writer;
    writer.WriteObject(ConfigWriter(aliases));
    std::u16string report;
    std::int32_t flags = 0;
    const bool written = Markup::WriteTextFile(path, writer.m_document.m_document, &report, &flags);
    // On success the caller's error text is left alone.
    if (!written && error)
        *error = report;
    return written;
}

}  // namespace AliasFile
