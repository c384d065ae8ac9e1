#include "Quillonview/atsc3/Slt.h"

#include "Quillonview/foundation/Markup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace Atsc3 {
namespace {

// Narrow copy for the C number readers: anything outside basic Latin becomes '?', which no
// reader takes as part of a number.
std::string Narrow(std::u16string_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text)
        narrow.push_back(c < 0x80 && c != 0 ? static_cast<char>(c) : '?');
    return narrow;
}

bool IsBlank(char16_t c) noexcept
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::vector<std::u16string_view> SplitAtBlanks(std::u16string_view text)
{
    std::vector<std::u16string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// The current element's attribute, nullopt when the element has none of that name.
std::optional<std::u16string> Attribute(const Markup& document, std::u16string_view name)
{
    return document.FindAttributeValue(document.m_element, name);
}

template <class T>
void ReadNumber(const Markup& document, std::u16string_view name, T& member)
{
    if (const auto value = Attribute(document, name))
        member = static_cast<T>(ReadCStyleNumber(*value));
}

template <class T>
void ReadNumber(const Markup& document, std::u16string_view name, std::optional<T>& member)
{
    if (const auto value = Attribute(document, name))
        member = static_cast<T>(ReadCStyleNumber(*value));
}

void ReadBool(const Markup& document, const char16_t* name, std::optional<bool>& member)
{
    bool value = false;
    if (ParseBoolAttribute(document, name, value))
        member = value;
}

void ReadNonEmptyText(const Markup& document, std::u16string_view name, std::optional<std::u16string>& member)
{
    auto value = Attribute(document, name);
    if (value && !value->empty())
        member = std::move(*value);
}

SltInetUrl ReadInetUrl(const Markup& document)
{
    SltInetUrl url;
    url.url = document.GetNodeData(document.m_element);
    ReadNumber(document, u"urlType", url.urlType);
    return url;
}

SltBroadcastSignaling ReadBroadcastSignaling(const Markup& document)
{
    SltBroadcastSignaling signaling;
    ReadNumber(document, u"slsProtocol", signaling.slsProtocol);
    ReadNumber(document, u"slsMajorProtocolVersion", signaling.slsMajorProtocolVersion);
    ReadNumber(document, u"slsMinorProtocolVersion", signaling.slsMinorProtocolVersion);
    if (const auto value = Attribute(document, u"slsDestinationIpAddress"))
        signaling.slsDestinationIpAddress = ParseDottedNumbers(*value);
    ReadNumber(document, u"slsDestinationUdpPort", signaling.slsDestinationUdpPort);
    if (const auto value = Attribute(document, u"slsSourceIpAddress"))
        signaling.slsSourceIpAddress = ParseDottedNumbers(*value);
    return signaling;
}

SltService ReadService(Markup& document)
{
    SltService service;
    ReadNumber(document, u"serviceId", service.serviceId);
    ReadNonEmptyText(document, u"globalServiceID", service.globalServiceId);
    ReadNumber(document, u"sltSvcSeqNum", service.sltSvcSeqNum);
    ReadBool(document, u"protected", service.isProtected);
    ReadNumber(document, u"majorChannelNo", service.majorChannelNo);
    ReadNumber(document, u"minorChannelNo", service.minorChannelNo);
    ReadNumber(document, u"serviceCategory", service.serviceCategory);
    ReadNonEmptyText(document, u"shortServiceName", service.shortServiceName);
    ReadBool(document, u"hidden", service.hidden);
    ReadBool(document, u"broadbandAccessRequired", service.broadbandAccessRequired);
    ReadBool(document, u"essential", service.essential);

    if (!document.IntoElement())
        return service;
    while (document.FindElement()) {
        const std::u16string tag = document.GetTagName();
        if (tag == u"SimulcastTSID") {
            SltSimulcast simulcast;
            try {
                simulcast.tsid = static_cast<std::uint16_t>(ReadStrictDecimal(document.GetNodeData(document.m_element)));
            } catch (const std::exception&) {
                simulcast.tsid = 0;
            }
            ReadNumber(document, u"simulcastMajorChannelNo", simulcast.majorChannelNo);
            ReadNumber(document, u"simulcastMinorChannelNo", simulcast.minorChannelNo);
            service.simulcast = simulcast;
        } else if (tag == u"SvcCapabilities") {
            service.svcCapabilities = 0;
        } else if (tag == u"BroadcastSvcSignaling") {
            service.broadcastSignaling = ReadBroadcastSignaling(document);
        } else if (tag == u"svcInetUrl") {
            service.svcInetUrls.push_back(ReadInetUrl(document));
        } else if (tag == u"Service") {
            SltOtherBsid other;
            const std::u16string list = document.GetNodeData(document.m_element);
            for (const auto token : SplitAtBlanks(list))
                other.bsids.push_back(static_cast<std::uint16_t>(ReadStrictDecimal(token)));
            if (const auto type = Attribute(document, u"type"))
                other.type = static_cast<std::uint32_t>(ReadStrictDecimal(*type));
            service.otherBsids.push_back(std::move(other));
        }
    }
    document.OutOfElement();
    return service;
}

}  // namespace

std::int32_t ReadCStyleNumber(std::u16string_view text) noexcept
{
    const std::string narrow = Narrow(text);
    errno = 0;
    const long long value = std::strtoll(narrow.c_str(), nullptr, 0);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<std::int32_t>(value);
}

std::int32_t ReadStrictDecimal(std::u16string_view text)
{
    return std::stoi(Narrow(text), nullptr, 10);
}

bool ParseBoolAttribute(const Markup& document, const char16_t* name, bool& out)
{
    const auto value = Attribute(document, name);
    if (!value)
        return false;
    if (*value == u"true" || *value == u"TRUE") {
        out = true;
        return true;
    }
    if (*value == u"false" || *value == u"FALSE") {
        out = false;
        return true;
    }
    return false;
}

std::optional<Slt> ParseSlt(std::u16string_view text)
{
    Markup document;
    if (!document.SetDocumentString(text) || !document.FindElement(u"SLT"))
        return std::nullopt;
    Slt slt;
    if (const auto bsid = Attribute(document, u"bsid")) {
        for (const auto token : SplitAtBlanks(*bsid)) {
            try {
                slt.bsids.push_back(static_cast<std::uint16_t>(ReadStrictDecimal(token)));
            } catch (const std::exception&) {
                // a token that is no number is left out
            }
        }
    }
    if (!document.IntoElement())
        return slt;
    while (document.FindElement()) {
        const std::u16string tag = document.GetTagName();
        if (tag == u"SLTCapabilities")
            slt.sltCapabilities = 0;
        else if (tag == u"SLTInetUrl")
            slt.sltInetUrls.push_back(ReadInetUrl(document));
        else if (tag == u"Service")
            slt.services.push_back(ReadService(document));
    }
    document.OutOfElement();
    return slt;
}

}  // namespace Atsc3
