#pragma once
// The calling rule of every proxy operation, for the proxies' sources only (it needs the
// generated records).

#include "Zqapi/rpc/ZqRpcProxy.h"

#include "soapH.h"

#include <cstdint>
#include <cstring>

namespace Zqapi {

// Runs one exchange: no context gives 20 and touches nothing; an unset endpoint fails without
// connecting; what an earlier answer left (its header, a kept fault) is dropped first. With
// status 0 an answer must carry ZqapiResult (else 44); then the result and, through copy, the
// outputs are taken. Whatever the status, the memory the answer made is released before return
// (a fault excepted, whose code and text the context keeps until the next call), so copy must take
// everything it keeps.
//
// Two rules differ from the runtime's plain reading, on purpose:
// - the runtime keeps a header read from an answer and writes it out again, every block marked
//   must-understand, in the next request of the context; here it is dropped, since blocks a
//   device wrote into one answer belong to no later request, and a device that cannot honour a
//   must-understand block would refuse that request;
// - a lenient context reads an answer without ZqapiResult as result 0, which the caller would
//   take for success although the device never said the operation ran; here it is the
//   occurrence status (44), as a strict context reads it.
template <class Response, class Invoke, class Copy>
int ZqRpcRun(soap* context, const std::string& endpoint, std::uint32_t& result, Invoke&& invoke, Copy&& copy)
{
    if (context == nullptr) return ZQE_SOAP_EOM;
    if (endpoint.empty()) return ZQE_SOAP_TCP_ERROR;
    ZqeBeginExchange(context);
    Response response;
    int status = ZqeReadStatus(context, invoke(endpoint.c_str(), response));
    if (status == SOAP_OK && response.ZqapiResult == nullptr) status = ZQE_SOAP_OCCURS;
    if (status == SOAP_OK) {
        result = *response.ZqapiResult;
        copy(response);
    }
    ZqeReleaseAnswer(context);
    return status;
}

template <class Response, class Invoke>
int ZqRpcRun(soap* context, const std::string& endpoint, std::uint32_t& result, Invoke&& invoke)
{
    return ZqRpcRun<Response>(context, endpoint, result, invoke, [](const Response&) {});
}

// Copies a returned byte block into a caller's buffer of the given capacity: the block's length
// into *length, the bytes only when they fit (else ZQAPI_E_BUF_TOO_SMALL into the result and
// nothing copied).
inline void ZqRpcCopyBlock(const unsigned char* bytes, int size, std::uint8_t* buffer, int capacity, int* length,
                           std::uint32_t& result)
{
    const int n = (bytes != nullptr && size > 0) ? size : 0;
    if (length != nullptr) *length = n;
    if (n == 0) return;
    if (buffer == nullptr || n > capacity) {
        result = ZQAPI_E_BUF_TOO_SMALL;
        return;
    }
    std::memcpy(buffer, bytes, static_cast<std::size_t>(n));
}

}  // namespace Zqapi
