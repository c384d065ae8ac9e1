#include "Zqapi/rpc/soap/ZqeRecordRules.h"

#include <cstring>
#include <string>

int ZqeFixedArrayBegin(struct soap* soap, const char* tag, int id, const char* type, const char* offset)
{
    // type is the generated array type, such as "xsd:int[4]".
    const char* open = type != nullptr ? std::strchr(type, '[') : nullptr;
    const char* close = open != nullptr ? std::strchr(open, ']') : nullptr;
    if (soap->version != 2 || open == nullptr || close == nullptr || close == open + 1)
        return soap_array_begin_out(soap, tag, id, type, offset);
    const std::string item(type, static_cast<std::size_t>(open - type));
    const std::string size(open + 1, static_cast<std::size_t>(close - open - 1));
    if (soap_element(soap, tag, id, "SOAP-ENC:Array") != SOAP_OK ||
        soap_attribute(soap, "SOAP-ENC:itemType", item.c_str()) != SOAP_OK ||
        soap_attribute(soap, "SOAP-ENC:arraySize", size.c_str()) != SOAP_OK)
        return soap->error;
    return soap_element_start_end_out(soap, nullptr);
}

namespace {

const char* LocalPart(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// Whether the context's table binds the prefix of a qualified name.
bool PrefixKnown(const struct soap* soap, const char* name)
{
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr || soap->namespaces == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(colon - name);
    for (const Namespace* ns = soap->namespaces; ns->id != nullptr; ++ns)
        if (std::strlen(ns->id) == n && std::strncmp(ns->id, name, n) == 0) return true;
    return false;
}

}  // namespace

bool ZqeRecordTypeFits(struct soap* soap, const char* type)
{
    if (*soap->type == '\0' || type == nullptr || *type == '\0') return true;
    if (soap_match_tag(soap, soap->type, type) == SOAP_OK) return true;
    if (PrefixKnown(soap, type)) return false;
    return std::strcmp(LocalPart(soap->type), LocalPart(type)) == 0;
}
