#include "Zqapi/rpc/soap/ZqeLenientNumbers.h"

#include "soapH.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// After the runtime's reader failed with SOAP_EMPTY, the element has been read to its end (the
// runtime reads the end tag before it reports the value's error).
template <class T, class Read>
T* ReadNumber(struct soap* soap, const char* tag, T* p, const char* type, int t, Read read)
{
    T* got = read(soap, tag, p, type, t);
    if (got != nullptr || soap->error != SOAP_EMPTY) return got;
    if ((soap->mode & SOAP_XML_STRICT) != 0) {
        soap->error = SOAP_TYPE;
        return nullptr;
    }
    if (p == nullptr) p = static_cast<T*>(soap_malloc(soap, sizeof(T)));
    if (p == nullptr) return nullptr;  // the runtime has set SOAP_EOM
    soap->error = SOAP_OK;
    *p = 0;
    return p;
}

}  // namespace

unsigned short* ZqeLenientIn_unsignedShort(struct soap* soap, const char* tag, unsigned short* p, const char* type,
                                           int t)
{
    unsigned short* got = soap_inunsignedShort(soap, tag, p, type, t);
    if (got == nullptr && soap->error == SOAP_EMPTY) soap->error = SOAP_TYPE;
    return got;
}

int ZqeBoolFromText(struct soap* soap, const char* text, bool* value)
{
    const int error = soap_s2bool(soap, text, value);
    if (error == SOAP_EMPTY) return soap->error = SOAP_TYPE;
    return error;
}

int* ZqeLenientIn_int(struct soap* soap, const char* tag, int* p, const char* type, int t)
{
    return ReadNumber(soap, tag, p, type, t, soap_inint);
}

unsigned int* ZqeLenientIn_unsignedInt(struct soap* soap, const char* tag, unsigned int* p, const char* type, int t)
{
    return ReadNumber(soap, tag, p, type, t, soap_inunsignedInt);
}

int ZqeNoSurplusItem(struct soap* soap)
{
    const int peeked = soap_peek_element(soap);
    if (peeked == SOAP_OK) return soap->error = SOAP_IOB;
    if (peeked != SOAP_NO_TAG) return peeked;  // the runtime's own error (a cut message)
    soap->error = SOAP_OK;
    return SOAP_OK;
}

namespace {

// White space and a plus sign before the number are passed over (std::from_chars takes neither).
template <class T, class... Format>
bool LeadingNumber(const char* text, T& value, Format... format)
{
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    if (*text == '+' && text[1] != '-') ++text;
    T got{};
    const auto [stop, ec] = std::from_chars(text, text + std::strlen(text), got, format...);
    if (ec != std::errc() || stop == text) return false;
    value = got;
    return true;
}

}  // namespace

bool ZqeLeadingLong(const char* text, LONG64& value) { return LeadingNumber(text, value, 10); }

bool ZqeLeadingDouble(const char* text, double& value) { return LeadingNumber(text, value, std::chars_format::general); }

namespace {

// The local part of a qualified name.
const char* LocalName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// One number element read by its leading number: the element's xsi:type, when it has one, must be
// the expected type or carry one of the accepted local names; a reference is resolved as the
// runtime resolves every other one.
template <class T, class Convert>
T* ReadLeading(struct soap* soap, const char* tag, T* p, const char* type, int t,
               std::initializer_list<const char*> accepted, Convert convert)
{
    if (soap_element_begin_in(soap, tag, 0, nullptr) != SOAP_OK) return nullptr;
    if (*soap->type != '\0' && (type == nullptr || soap_match_tag(soap, soap->type, type) != SOAP_OK)) {
        bool known = false;
        for (const char* name : accepted) known = known || std::strcmp(LocalName(soap->type), name) == 0;
        if (!known) {
            soap->error = SOAP_TYPE;
            soap_revert(soap);
            return nullptr;
        }
    }
    p = static_cast<T*>(soap_id_enter(soap, soap->id, p, t, sizeof(T), nullptr, nullptr, nullptr, nullptr));
    if (p == nullptr) return nullptr;
    if (*soap->href == '#') {
        p = static_cast<T*>(soap_id_forward(soap, soap->href, p, 0, t, t, sizeof(T), 0, nullptr, nullptr));
        if (p == nullptr || (soap->body && soap_element_end_in(soap, tag) != SOAP_OK)) return nullptr;
        return p;
    }
    const bool nil = soap->null != 0;
    const char* text = soap->body ? soap_value(soap) : "";
    if (text == nullptr) return nullptr;  // the runtime has set its error
    int error = SOAP_OK;
    if (nil && *text == '\0') {
        *p = 0;  // only a lenient context gets here: a strict one refused the nil above
    } else if (!convert(text, *p)) {
        error = SOAP_TYPE;
    }
    if (soap->body && soap_element_end_in(soap, tag) != SOAP_OK) return nullptr;
    if (error != SOAP_OK) {
        soap->error = error;
        return nullptr;
    }
    return p;
}

}  // namespace

LONG64* ZqeLenientIn_LONG64(struct soap* soap, const char* tag, LONG64* p, const char* type, int t)
{
    return ReadLeading(soap, tag, p, type, t,
                       {"integer", "positiveInteger", "negativeInteger", "nonPositiveInteger", "nonNegativeInteger",
                        "long", "int", "short", "byte"},
                       ZqeLeadingLong);
}

double* ZqeLenientIn_double(struct soap* soap, const char* tag, double* p, const char* type, int t)
{
    return ReadLeading(soap, tag, p, type, t, {"double", "float", "decimal"}, ZqeLeadingDouble);
}
