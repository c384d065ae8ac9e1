/*
 * Builds aliases from text or from parsed XML, offers their URL entries as children for writing,
 * and finds the alias that belongs to a name or a received source. The URL list is kept beside the
 * XML base part, so copying has to handle both. Address lookups go through GetEndpoints, which
 * splits the first URL with SplitUrl and parses the parts anew on each call.
 */
#include "Quillonview/foundation/Alias.h"

#include "Quillonview/foundation/WideString.h"

namespace {

constexpr char16_t kName[] = u"name";

}  // namespace

// ---- URL entries --------------------------------------------------------------------------------

Alias::Url::Url() : WritableXmlObject(u"Url") {}

Alias::Url::Url(std::u16string_view url) : WritableXmlObject(u"Url")
{
    // Text is trimmed only on this path; operator== and SplitUrl use the stored text as it is.
    text = std::u16string(WideText::Trim(url));
}

Alias::Url::Url(const XmlObject& element) : WritableXmlObject(u"Url")
{
    XmlObject::Assign(element);
}

// ---- the alias ----------------------------------------------------------------------------------

Alias::Alias() : Alias(std::u16string_view(), std::vector<Url>()) {}

// Makes one entry even when the text is empty, so unlike a default alias this one can compare
// equal to another.
Alias::Alias(std::u16string_view name, std::u16string_view url) : Alias(name, std::vector<Url>{Url(url)}) {}

Alias::Alias(std::u16string_view name, const std::vector<Url>& urls) : WritableXmlObject(u"FriendlyName")
{
    attributeDecls = {{kName, kXmlAttributeText}};
    SetTextAttribute(kName, std::u16string(name));
    m_urls = urls;
}

Alias::Alias(const Alias& other) : WritableXmlObject(other), m_urls(other.m_urls) {}

// Assign is given the XML part only; m_urls is a member of this class and needs its own copy.
Alias& Alias::operator=(const Alias& other)
{
    XmlObject::Assign(other);
    if (this != &other)
        m_urls = other.m_urls;
    return *this;
}

std::u16string Alias::GetName() const
{
    return GetAttribute(kName);
}

bool Alias::operator==(const Alias& other) const
{
    // Also keeps front() below from being called on an empty list.
    if (m_urls.empty() || other.m_urls.empty())
        return false;
    // Compares URL text, not parsed endpoints: two spellings of one address differ, and a
    // comma-separated pair is compared as a whole.
    return GetName() == other.GetName() && m_urls.front().GetUrl() == other.m_urls.front().GetUrl();
}

// Entries keep the order in which they arrive, so the first "Url" child added to an empty list
// becomes the alias's address.
void Alias::CreateChild(const XmlObject& child)
{
    if (child.name == u"Url")
        m_urls.emplace_back(child);
}

const IWritableXmlObject* Alias::GetChild(std::int32_t index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    // Points into m_urls, so it is valid only until the list is changed or the alias destroyed.
    return &m_urls[static_cast<std::size_t>(index)];
}

// ---- addresses ------------------------------------------------------------------------------------

void Alias::SplitUrl(std::u16string& first, std::u16string& second) const
{
    const std::u16string url = m_urls.empty() ? std::u16string() : m_urls.front().GetUrl();
    const std::size_t comma = url.find(u',');
    if (comma == std::u16string::npos) {
        first = url;
        second.clear();
        return;
    }
    // Later commas stay in the second part: "a,b,c" gives "a" and "b,c", while "a," gives "a" and
    // an empty second part.
    first = url.substr(0, comma);
    second = url.substr(comma + 1);
}

bool Alias::GetEndpoints(IpEndpoint& first, IpEndpoint& second, bool& hasSecond) const
{
    std::u16string firstText, secondText;
    SplitUrl(firstText, secondText);
    // Judged by the text and not by the comma, so "a," counts as a single source. The parse result
    // of an empty second part is ignored below.
    hasSecond = !secondText.empty();
    const bool firstParsed = IpEndpoint::Parse(firstText, first);
    const bool secondParsed = IpEndpoint::Parse(secondText, second);
    return firstParsed && (!hasSecond || secondParsed);
}

// ---- lookups --------------------------------------------------------------------------------------

bool FindAliasByName(std::u16string_view name, const std::vector<Alias>& aliases, Alias& result)
{
    for (const Alias& alias : aliases) {
        if (alias.GetName() == name) {
            result = alias;
            return true;
        }
    }
    return false;
}

bool FindAliasByEndpoint(const IpEndpoint& endpoint, const std::vector<Alias>& aliases, Alias& result)
{
    for (const Alias& alias : aliases) {
        IpEndpoint first, second;
        bool hasSecond = false;
        // An alias for a pair is passed over even if its first address matches. One whose address
        // does not parse is skipped and the search goes on.
        if (alias.GetEndpoints(first, second, hasSecond) && !hasSecond && first == endpoint) {
            result = alias;
            return true;
        }
    }
    return false;
}

bool FindAliasByEndpointPair(const IpEndpoint& firstEndpoint, const IpEndpoint& secondEndpoint,
                             const std::vector<Alias>& aliases, Alias& result)
{
    for (const Alias& alias : aliases) {
        IpEndpoint first, second;
        bool hasSecond = false;
        // With hasSecond set, a true result means that both parts parsed, so both comparisons use
        // real endpoints. A swapped pair does not match.
        if (alias.GetEndpoints(first, second, hasSecond) && hasSecond && first == firstEndpoint &&
            second == secondEndpoint) {
            result = alias;
            return true;
        }
    }
    return false;
}
