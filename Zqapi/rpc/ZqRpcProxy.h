#pragma once
// What the proxies of the network devices' services share: each owns one runtime context, bound
// to its service's table, and the endpoint of the device's service. An operation returns the
// runtime's status (0 when the exchange completed; 20 when the proxy has no context) and hands the
// device's ZqapiResult back through its result out-parameter; outputs are defined only for status
// 0. The owner turns a non-zero status into ZQAPI_E_COMMUNICATION. One call at a time per proxy.

#include "Zqapi/rpc/ZqeSoap.h"

#include <cstdint>
#include <string>

namespace Zqapi {

// "http://a.b.c.d:port".
std::string ZqeEndpoint(const std::uint8_t ip[4], int port);

class ZqRpcProxy {
public:
    // withContext false makes a proxy as one whose context could not be made.
    ZqRpcProxy(ZqeService service, const ZqeSoapLimits& limits, bool withContext);
    virtual ~ZqRpcProxy();
    ZqRpcProxy(const ZqRpcProxy&) = delete;
    ZqRpcProxy& operator=(const ZqRpcProxy&) = delete;

    // The service's URL; until it is set every call fails with 28 without a connection. A proxy
    // is not started on a web URL of this machine (port 80 of the local host): a call made before
    // the owner points it at the device would hand the device's request (a VPD write, a firmware
    // image) to whatever listens there.
    void SetEndpoint(std::string endpoint) { m_endpoint = std::move(endpoint); }
    const std::string& Endpoint() const { return m_endpoint; }
    bool HasContext() const { return m_soap != nullptr; }
    // The context, for its fault text after a failed call (until the next call).
    soap* Context() const { return m_soap; }

protected:
    soap* m_soap = nullptr;
    std::string m_endpoint;
};

// The runtime's statuses the proxies produce themselves.
inline constexpr int ZQE_SOAP_EOM = 20;       // no context
inline constexpr int ZQE_SOAP_OCCURS = 44;    // an answer without ZqapiResult
inline constexpr int ZQE_SOAP_TCP_ERROR = 28; // no endpoint set

}  // namespace Zqapi
