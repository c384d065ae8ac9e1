#include "Quillonview/foundation/MarkupResource.h"

#include "platform/os/Utf8.h"
#include "platform/res/Resources.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace {

std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Joins the pieces of a message by appending (operator+ on literals trips a false warning of the
// compiler's optimiser).
std::u16string Message(std::initializer_list<std::u16string_view> parts)
{
    std::u16string text;
    for (std::u16string_view part : parts)
        text.append(part);
    return text;
}

}  // namespace

std::shared_ptr<MarkupResource::Data> MarkupResource::LoadFromResource(std::int32_t resource,
                                                                       const std::u16string& name)
{
    auto data = std::make_shared<Data>();
    data->name = name;
    data->isBuiltIn = true;

    const std::u16string resourceName = Message({u"#", Ascii(std::to_string(static_cast<std::uint32_t>(resource)))});
    const Platform::Resource* found = Platform::FindResource("ZIP", static_cast<std::uint32_t>(resource));
    if (!found)
        throw Message({u"Can't find XML template resource '", resourceName, u"'"});
    if (!found->data)
        throw std::u16string(u"Can't load XML template resource");

    // Left uninitialised: the inflation writes what is read, and a megabyte cleared first would
    // cost as much as a small document's inflation.
    std::unique_ptr<unsigned char[]> inflated(new unsigned char[kMaxInflatedSize]);
    uLongf inflatedLength = static_cast<uLongf>(kMaxInflatedSize);
    if (::uncompress(inflated.get(), &inflatedLength, found->data, static_cast<uLong>(found->size)) != Z_OK)
        throw std::u16string(u"Failed to uncompress XML template resource");
    std::u16string text = Platform::Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(inflated.get()), static_cast<std::size_t>(inflatedLength)));
    inflated.reset();

    if (!data->document.SetDocumentString(text))
        throw Message({u"XML syntax error in (internal)'", name, u"': '", data->document.m_result});
    return data;
}

std::shared_ptr<MarkupResource::Data> MarkupResource::LoadFromFile(const std::u16string& path)
{
    auto data = std::make_shared<Data>();
    data->name = path;
    data->isBuiltIn = false;

    std::FILE* file = std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb");
    if (!file)
        throw Message({u"Can't open '", path, u"'"});
    // The size is 64-bit; a file beyond the bound, an empty one or a short read is a read error.
    struct stat info {};
    std::string bytes;
    bool ok = ::fstat(::fileno(file), &info) == 0 && info.st_size > 0 && info.st_size <= kMaxFileSize;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        ok = std::fread(bytes.data(), bytes.size(), 1, file) == 1;
    }
    std::fclose(file);
    if (!ok)
        throw Message({u"Read error for '", path, u"'"});

    std::u16string text = Platform::Utf8ToUtf16(bytes);
    bytes = {};
    if (!data->document.SetDocumentString(text))
        throw Message({u"XML syntax error in '", path, u"': '", data->document.m_result});
    return data;
}
