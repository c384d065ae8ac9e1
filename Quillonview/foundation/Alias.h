#pragma once
// A URL alias: a friendly name for one or more source addresses of a network input, read from and
// written to the alias files as
//     <FriendlyName name="..."><Url>udp://239.1.1.1:1234</Url>...</FriendlyName>
// The first URL entry is the alias's address; it may hold two source URLs separated by a comma
// (inputs made of two streams). Further entries are carried along unchanged.
//
// The record lives in the foundation because the lookups from a received source to its alias are
// here; the alias file and its editor build on it.

#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/foundation/XmlObject.h"

#include <string>
#include <string_view>
#include <vector>

class Alias : public WritableXmlObject {
public:
    // One URL entry: element "Url" whose text is the URL.
    class Url : public WritableXmlObject {
    public:
        // The empty URL.
        Url();
        // The text without leading and trailing white space.
        explicit Url(std::u16string_view url);
        // A parsed "Url" element, taken as it stands.
        explicit Url(const XmlObject& element);

        const std::u16string& GetUrl() const { return text; }
    };

    // The empty name and no URLs.
    Alias();
    // One URL made from the text.
    Alias(std::u16string_view name, std::u16string_view url);
    Alias(std::u16string_view name, const std::vector<Url>& urls);
    Alias(const Alias& other);
    // Copies the XML part and, unless it is the same object, the URL list.
    Alias& operator=(const Alias& other);

    // The "name" attribute, empty when absent.
    std::u16string GetName() const;
    const std::vector<Url>& GetUrls() const { return m_urls; }
    std::vector<Url>& GetUrls() { return m_urls; }

    // The same alias: equal names (case counts) and equal first URLs. An alias without URLs is
    // equal to none, itself included; further URLs are not compared.
    bool operator==(const Alias& other) const;

    // Keeps a parsed child element tagged exactly "Url" as a URL; ignores every other child.
    void CreateChild(const XmlObject& child) override;

    // The first URL's text split at its first comma (no trimming); an alias without URLs counts
    // as having one empty URL.
    void SplitUrl(std::u16string& first, std::u16string& second) const;
    // Both parts parsed as endpoints; hasSecond tells whether there is a second part. True when
    // the first part parsed and, when there is a second, that one too.
    bool GetEndpoints(IpEndpoint& first, IpEndpoint& second, bool& hasSecond) const;

    // ---- as written to the alias file ----
    std::u16string GetElementName() const override { return u"FriendlyName"; }
    std::int32_t GetAttributeCount() const override { return 1; }
    // The only attribute, whatever the index: "name".
    std::u16string GetAttributeName(std::int32_t) const override { return u"name"; }
    std::u16string GetAttributeValue(std::int32_t) const override { return GetName(); }
    std::int32_t GetChildCount() const override { return static_cast<std::int32_t>(m_urls.size()); }
    const IWritableXmlObject* GetChild(std::int32_t index) const override;

private:
    std::vector<Url> m_urls;
};

// The first alias whose name equals `name` exactly is copied to `result`; false (and `result`
// untouched) when there is none.
bool FindAliasByName(std::u16string_view name, const std::vector<Alias>& aliases, Alias& result);

// The first alias whose addresses parse, that has a single URL, and whose address equals
// `endpoint`; copied to `result`.
bool FindAliasByEndpoint(const IpEndpoint& endpoint, const std::vector<Alias>& aliases, Alias& result);

// The first alias whose addresses parse, that has a second URL, and whose two addresses equal the
// two endpoints in that order; copied to `result`.
bool FindAliasByEndpointPair(const IpEndpoint& firstEndpoint, const IpEndpoint& secondEndpoint,
                             const std::vector<Alias>& aliases, Alias& result);
