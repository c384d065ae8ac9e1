#include "Zqapi/rpc/ZqeDiscovery.h"

#include "Zqapi/os/IXpNetwork.h"
#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/services/ZqeListEnum.h"
#include "Zqapi/rpc/ZqeSoap.h"

#include "soapH.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace Zqapi {

namespace {

constexpr const char* kAnonymous = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr const char* kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
constexpr int kDatagramMax = 65536;

// A decimal number of at most `digits` digits; false when none.
bool DiscoveryNumber(const char*& p, unsigned long limit, unsigned long& value)
{
    if (*p < '0' || *p > '9') return false;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > limit) return false;
        ++p;
    }
    return true;
}

struct DiscoverySoap {
    explicit DiscoverySoap()
    {
        ZqeSoapLimits limits;
        limits.m_Strict = true;
        limits.m_MaxMessage = kDatagramMax;
        limits.m_MaxText = kDatagramMax;
        m_soap = ZqeNewSoap(ZqeService::Discovery, limits);
    }
    ~DiscoverySoap() { ZqeFreeSoap(m_soap); }
    soap* m_soap;
};

std::uint32_t DiscoverySeconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

std::uint32_t DiscoveryTick()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

std::string ZqeProbeMessageId(std::uint32_t seconds, std::uint32_t tickMs, unsigned counter)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x%02x", seconds, tickMs & 0xFFFFu, tickMs >> 16, counter);
    return text;
}

std::string ZqeProbeEnvelope(const std::string& messageId)
{
    DiscoverySoap s;
    soap* ctx = s.m_soap;
    if (ctx == nullptr) return {};
    std::ostringstream out;
    soap_begin(ctx);
    ctx->encodingStyle = nullptr;
    SOAP_ENV__Header* header = soap_new_SOAP_ENV__Header(ctx);
    wsa__EndpointReferenceType* replyTo = soap_new_wsa__EndpointReferenceType(ctx);
    if (header == nullptr || replyTo == nullptr) return {};
    soap_default_SOAP_ENV__Header(ctx, header);
    soap_default_wsa__EndpointReferenceType(ctx, replyTo);
    replyTo->wsa__Address = soap_strdup(ctx, kAnonymous);
    header->wsa__MessageID = soap_strdup(ctx, messageId.c_str());
    header->wsa__ReplyTo = replyTo;
    header->wsa__To = soap_strdup(ctx, kDiscoveryTo);
    header->wsa__Action = soap_strdup(ctx, kProbeAction);
    ctx->header = header;
    wsd__ProbeType type;
    soap_default_wsd__ProbeType(ctx, &type);
    type.wsd__Types = soap_strdup(ctx, "Zqapi:ZQE");
    wsd__ProbeMessage probe;
    soap_default_wsd__ProbeMessage(ctx, &probe);
    probe.wsd__ProbeType = &type;
    ctx->os = &out;
    soap_serializeheader(ctx);
    soap_serialize_wsd__ProbeMessage(ctx, &probe);
    const bool ok = soap_begin_send(ctx) == SOAP_OK && soap_envelope_begin_out(ctx) == SOAP_OK &&
                    soap_putheader(ctx) == SOAP_OK && soap_body_begin_out(ctx) == SOAP_OK &&
                    soap_out_wsd__ProbeMessage(ctx, "wsd:Probe", -1, &probe, "") == SOAP_OK &&
                    soap_body_end_out(ctx) == SOAP_OK && soap_envelope_end_out(ctx) == SOAP_OK &&
                    soap_end_send(ctx) == SOAP_OK;
    ctx->os = nullptr;
    ctx->header = nullptr;
    ZqeReleaseAnswer(ctx);
    return ok ? out.str() : std::string();
}

bool ZqeParseXAddrs(const char* text, std::uint8_t ip[4], std::int32_t& port)
{
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (std::strncmp(p, "http://", 7) != 0) return false;
    p += 7;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        unsigned long v = 0;
        if (!DiscoveryNumber(p, 255, v)) return false;
        bytes[i] = static_cast<std::uint8_t>(v);
        if (i < 3 && *p++ != '.') return false;
    }
    unsigned long v = 0;
    if (*p++ != ':' || !DiscoveryNumber(p, 65535, v) || v == 0) return false;
    if (*p != '\0' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    std::memcpy(ip, bytes, 4);
    port = static_cast<std::int32_t>(v);
    return true;
}

bool ZqeReadProbeMatch(const std::string& datagram, const std::string& messageId, ZqeDeviceInfo& device)
{
    DiscoverySoap s;
    soap* ctx = s.m_soap;
    if (ctx == nullptr) return false;
    std::istringstream in(datagram);
    ctx->is = &in;
    wsd__ProbeMatchesMessage matches;
    soap_default_wsd__ProbeMatchesMessage(ctx, &matches);
    bool ok = soap_begin_recv(ctx) == SOAP_OK && soap_envelope_begin_in(ctx) == SOAP_OK &&
              soap_recv_header(ctx) == SOAP_OK && soap_body_begin_in(ctx) == SOAP_OK &&
              soap_in_wsd__ProbeMatchesMessage(ctx, "wsd:ProbeMatches", &matches, "") != nullptr &&
              soap_body_end_in(ctx) == SOAP_OK && soap_envelope_end_in(ctx) == SOAP_OK &&
              soap_end_recv(ctx) == SOAP_OK;
    ctx->is = nullptr;
    const wsd__ProbeMatchType* match = matches.wsd__ProbeMatch;
    ok = ok && match != nullptr && ctx->header != nullptr && ctx->header->wsa__RelatesTo != nullptr &&
         ctx->header->wsa__RelatesTo->__item != nullptr && messageId == ctx->header->wsa__RelatesTo->__item;
    ZqeDeviceInfo info;
    ok = ok && ZqeParseXAddrs(match->wsd__XAddrs, info.m_Ip, info.m_Port);
    if (ok) {
        const Zqapi__ZqeDeviceInfoShort& d = match->Zqapi__DeviceInfoShort;
        info.m_Serial = d.Serial;
        info.m_TypeNumber = d.TypeNumber;
        info.m_FirmwareVersion = d.FirmwareVersion;
        info.m_FirmwareVariant = d.FirmwareVariant;
        const auto mac = static_cast<std::uint64_t>(d.Mac);
        for (int i = 0; i < 6; ++i) info.m_Mac[i] = static_cast<std::uint8_t>(mac >> (40 - 8 * i));
        info.m_OpMode = d.OpMode;
        device = info;
    }
    ctx->header = nullptr;
    ZqeReleaseAnswer(ctx);
    return ok;
}

int ZqeDiscoverDevices(ZqeDeviceInfo* out, int capacity, const ZqeDiscoveryOptions& options, bool* listed)
{
    if (listed != nullptr) *listed = true;
    if (out == nullptr || capacity <= 0) return 0;
    std::vector<std::array<std::uint8_t, 4>> adapters = options.m_Adapters;
    if (adapters.empty()) {
        // At most as many adapters as the caller has room for devices; a query that fails, or
        // finds more of them than that, leaves the search without a list.
        std::vector<XpIpv4Address> addresses(static_cast<std::size_t>(capacity));
        int n = 0;
        IXpNetwork* network = Xp::Instance().Network();
        if (network == nullptr || network->GetIpv4Addresses(capacity, &n, addresses.data()) != ZQAPI_OK) {
            if (listed != nullptr) *listed = false;
            return 0;
        }
        for (int i = 0; i < n && i < capacity; ++i) {
            std::array<std::uint8_t, 4> a;
            std::memcpy(a.data(), addresses[static_cast<std::size_t>(i)].m_Address, 4);
            adapters.push_back(a);
        }
    }
    using Clock = std::chrono::steady_clock;
    // Each adapter's answers could be read until a second of silence, however long they keep
    // coming; a sender that never falls silent (junk every half second is enough) would then hold
    // the caller's thread for ever. The whole search ends at a deadline: a second per adapter and
    // two more.
    const int deadlineMs = options.m_DeadlineMs > 0 ? options.m_DeadlineMs
                                                    : options.m_ReceiveTimeoutMs * (static_cast<int>(adapters.size()) + 2);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    const auto seconds = options.m_Seconds ? options.m_Seconds : std::function<std::uint32_t()>(DiscoverySeconds);
    const auto tick = options.m_TickMs ? options.m_TickMs : std::function<std::uint32_t()>(DiscoveryTick);

    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(static_cast<std::uint16_t>(options.m_Port));
    std::memcpy(&group.sin_addr, options.m_Group.data(), 4);
    std::vector<char> buffer(kDatagramMax);
    unsigned counter = 208;
    int found = 0;
    for (const auto& adapter : adapters) {
        if (found >= capacity || Clock::now() >= deadline) break;
        const std::string id = ZqeProbeMessageId(seconds(), tick(), counter++);
        const std::string probe = ZqeProbeEnvelope(id);
        std::unique_ptr<IXpSocket> socket(Xp::Instance().CreateSocket());
        if (probe.empty() || !socket || socket->CreateIpv4(SOCK_DGRAM, IPPROTO_UDP) != ZQAPI_OK) continue;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        std::memcpy(&local.sin_addr, adapter.data(), 4);
        in_addr outgoing{};
        std::memcpy(&outgoing, adapter.data(), 4);
        const int on = 1;
        if (socket->Bind(reinterpret_cast<const sockaddr*>(&local), sizeof local) != ZQAPI_OK ||
            socket->SetSockOpt(SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != ZQAPI_OK ||
            socket->SetSockOpt(IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != ZQAPI_OK)
            continue;
        // A Probe that cannot be sent: nothing from this adapter.
        if (socket->SendToTimeout(probe.data(), static_cast<int>(probe.size()), 0,
                                  reinterpret_cast<const sockaddr*>(&group), sizeof group,
                                  options.m_ReceiveTimeoutMs) != ZQAPI_OK)
            continue;
        while (found < capacity) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            int length = static_cast<int>(buffer.size());
            const ZQAPI_RESULT r = socket->RecvFromTimeout(buffer.data(), &length, 0, nullptr, nullptr,
                                                           std::min<long long>(left, options.m_ReceiveTimeoutMs));
            if (r != ZQAPI_OK) continue;  // a failed receive is a dropped answer
            if (length == 0) break;       // silence: this adapter is done
            ZqeDeviceInfo device;
            if (!ZqeReadProbeMatch(std::string(buffer.data(), static_cast<std::size_t>(length)), id, device)) continue;
            // Duplicates could be removed after the last adapter, and only when more than one was
            // probed; but a device may repeat its answer on one adapter (answers over UDP are sent
            // more than once), which would list it twice, and every copy would take the caller's
            // room. So an answer with the IPv4 and MAC address of a device already found is
            // dropped as it comes: the first answer's data stay, as with duplicates over adapters.
            bool seen = false;
            for (int i = 0; i < found && !seen; ++i)
                seen = std::memcmp(out[i].m_Ip, device.m_Ip, 4) == 0 && std::memcmp(out[i].m_Mac, device.m_Mac, 6) == 0;
            if (!seen) out[found++] = device;
        }
    }
    return found;
}

int ZqeEnumerateDevices(ZqeDeviceInfo* out, int capacity, bool refresh, ZqeListSource* source,
                        const ZqeDiscoveryOptions& options)
{
    ZqapiService::ZqeListEnum list;
    if (list.Open(refresh)) {
        if (source != nullptr) *source = ZqeListSource::Service;
        list.Reset();
        int n = 0;
        while (out != nullptr && n < capacity && list.Next(out[n])) ++n;
        list.Close();
        return n;
    }
    bool listed = true;
    const int n = ZqeDiscoverDevices(out, capacity, options, &listed);
    if (source != nullptr) *source = listed ? ZqeListSource::Discovery : ZqeListSource::None;
    return n;
}

}  // namespace Zqapi
