/*
 * Reads a user service bundle description into one Usbd record. ParseUsbd loads the text, finds
 * the root and hands each matching child to ReadUserServiceDescription, which descends through the
 * delivery methods to the base patterns. The helpers share one Markup document, and its current
 * position is their hidden input: each reads the element the document stands on.
 */
#include "Quillonview/atsc3/route/Usbd.h"

#include "Quillonview/atsc3/route/SignalingAttributes.h"

namespace Atsc3 {

// A status that is unset differs from one set to false, since the optionals themselves are
// compared. The order within the lists counts too.
bool Usbd::operator==(const Usbd& o) const
{
    return serviceId == o.serviceId && serviceStatus == o.serviceStatus && names == o.names &&
           serviceLanguages == o.serviceLanguages && deliveryMethods == o.deliveryMethods;
}

namespace {

// A tag in either of its two spellings: initial lower-case or upper-case letter.
bool UsbdTagIs(const std::u16string& tag, std::u16string_view lower)
{
    // Equal sizes and a tag that is not empty guarantee that both strings have a first letter for
    // the code below.
    if (tag.size() != lower.size() || tag.empty())
        return false;
    if (tag.compare(1, std::u16string::npos, lower.substr(1)) != 0)
        return false;
    const char16_t first = lower.front();
    const char16_t upper = first >= u'a' && first <= u'z' ? static_cast<char16_t>(first - u'a' + u'A') : first;
    // "Name" and "name" both match u"name"; "NAME" has already failed above, where the rest must
    // match exactly.
    return tag.front() == first || tag.front() == upper;
}

std::u16string TrimXmlBlanks(std::u16string text)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    // " News\n" ends with begin 1 and end 5 and gives "News"; a text of blanks gives an empty
    // string.
    return text.substr(begin, end - begin);
}

UsbdDeliveryMethod::AppService ReadUsbdAppService(Markup& document)
{
    UsbdDeliveryMethod::AppService service;
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (UsbdTagIs(tag, u"basePattern"))
            service.push_back(SlsElementText(document));
    });
    return service;
}

UsbdDeliveryMethod ReadUsbdDeliveryMethod(Markup& document)
{
    UsbdDeliveryMethod method;
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (UsbdTagIs(tag, u"broadcastAppService"))
            method.broadcastAppServices.push_back(ReadUsbdAppService(document));
        else if (UsbdTagIs(tag, u"unicastAppService"))
            method.unicastAppServices.push_back(ReadUsbdAppService(document));
    });
    return method;
}

void ReadUserServiceDescription(Markup& document, Usbd& usbd)
{
    ReadSlsText(document, u"globalServiceID", usbd.globalServiceId);
    ReadSlsNumber(document, u"serviceId", usbd.serviceId);
    ReadSlsBool(document, u"serviceStatus", usbd.serviceStatus);
    ReadSlsText(document, u"fullMPDUri", usbd.fullMpdUri);
    ReadSlsText(document, u"sTSIDUri", usbd.stsidUri);
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        if (UsbdTagIs(tag, u"name")) {
            UsbdName name;
            name.text = TrimXmlBlanks(SlsElementText(document));
            ReadSlsText(document, u"lang", name.lang);
            usbd.names.push_back(std::move(name));
        } else if (UsbdTagIs(tag, u"serviceLanguage")) {
            usbd.serviceLanguages.push_back(SlsElementText(document));
        } else if (UsbdTagIs(tag, u"capabilityCode")) {
            // A repeated element replaces the earlier code, whereas the lists around it grow.
            usbd.capabilityCode = SlsElementText(document);
        } else if (UsbdTagIs(tag, u"deliveryMethod")) {
            usbd.deliveryMethods.push_back(ReadUsbdDeliveryMethod(document));
        }
    });
}

}  // namespace

std::optional<Usbd> ParseUsbd(std::u16string_view text)
{
    Markup document;
    document.m_flags = Markup::kFlagIgnoreCase;
    if (!document.SetDocumentString(text))
        return std::nullopt;
    bool found = false;
    for (const char16_t* root : {u"bundleDescription", u"bundleDescriptionROUTE", u"bundleDescriptionMMT"}) {
        // Each try starts from the top again, so the position left by the previous search cannot
        // affect it.
        document.SetPosition(0, 0, 0);
        if (document.FindElement(root)) {
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    // A root without a matching child still yields a record, with service id 0 and empty lists,
    // rather than nullopt.
    Usbd usbd;
    ForEachSlsChild(document, [&](const std::u16string& tag) {
        // ATSC A/331 and the bundles broadcast today write "UserServiceDescription"; bundles of the
        // older lower-case form write "userServiceDescription". Both are read.
        if (UsbdTagIs(tag, u"userServiceDescription"))
            ReadUserServiceDescription(document, usbd);
    });
    return usbd;
}

}  // namespace Atsc3
