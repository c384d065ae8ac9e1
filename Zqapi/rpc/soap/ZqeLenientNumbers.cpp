#include "Zqapi/rpc/soap/ZqeLenientNumbers.h"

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

int* ZqeLenientIn_int(struct soap* soap, const char* tag, int* p, const char* type, int t)
{
    return ReadNumber(soap, tag, p, type, t, soap_inint);
}

unsigned int* ZqeLenientIn_unsignedInt(struct soap* soap, const char* tag, unsigned int* p, const char* type, int t)
{
    return ReadNumber(soap, tag, p, type, t, soap_inunsignedInt);
}
