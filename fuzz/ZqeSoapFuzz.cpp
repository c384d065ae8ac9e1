// What a network device sends back, read as its proxies read it: SOAP answers (HTTP framing and
// all) through the runtime in lenient or strict mode, each as the answer of the operation the
// input's first byte selects among all of them; WS-Discovery ProbeMatches datagrams; and RTXP
// datagrams (data, status and acknowledgement packets) decoded and their data blocks put through
// an input port's receive FIFO.

#include "fuzz/FuzzInput.h"
#include "fuzz/ZqeAnswers.h"

#include "Zqapi/rpc/RtxpChannel.h"
#include "Zqapi/rpc/RtxpPckRcvFifo.h"
#include "Zqapi/rpc/ZqeDiscovery.h"
#include "Zqapi/rpc/ZqeSoap.h"

#include "soapH.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// The identifier of the probe the answers relate to (the seeds carry it).
constexpr const char* kZqeFuzzMessageId = "6a2b1c9e-d0d0-000000d0";

using ZqeAnswerReader = int (*)(soap*);

#define ZQE_READER(name, response)                       \
    [](soap* s) {                                        \
        response r;                                      \
        return soap_recv_##name(s, r);                   \
    },
const ZqeAnswerReader kZqeReaders[] = {ZQE_ANSWERS(ZQE_READER)};
#undef ZQE_READER

}  // namespace

int QvFuzz_ZqeSoap(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t count = sizeof kZqeReaders / sizeof kZqeReaders[0];
    Zqapi::ZqeSoapLimits limits;
    limits.m_Strict = (data[0] & 0x80) != 0;
    limits.m_TimeoutS = 0;
    soap* context = Zqapi::ZqeNewSoap(Zqapi::ZqeService::Server, limits);
    if (context == nullptr) return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    context->is = &in;
    const int status = kZqeReaders[(data[0] & 0x7F) % count](context);
    (void)Zqapi::ZqeReadStatus(context, status);
    Zqapi::ZqeReleaseAnswer(context);
    Zqapi::ZqeFreeSoap(context);
    return 0;
}

int QvFuzz_ZqeProbeMatch(const std::uint8_t* data, std::size_t size)
{
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    Zqapi::ZqeDeviceInfo device{};
    (void)Zqapi::ZqeReadProbeMatch(datagram, kZqeFuzzMessageId, device);
    std::uint8_t ip[4];
    std::int32_t port = 0;
    (void)Zqapi::ZqeParseXAddrs(datagram.c_str(), ip, port);
    return 0;
}

int QvFuzz_Rtxp(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte: the receive mode's packet form (188, 204, 208 bytes, with time stamps).
    static const std::int32_t kModes[] = {17, 18, 25, 17 | 0x1000000, 18 | 0x2000000, 20};
    Zqapi::RtxpPckRcvFifo fifo;
    if (fifo.Init(64 * Zqapi::RTXP_BLOCK, 16, 20, kModes[data[0] % 6]) != Zqapi::ZQAPI_OK) return 0;
    QvFuzz::Records records(data + 1, size - 1);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    std::int32_t now = 0;
    std::uint8_t out[Zqapi::RTXP_BLOCK * 4];
    while (records.Next(r, n)) {
        now += 7;
        Zqapi::RtxpPacket packet;
        const auto length = static_cast<int>(std::min<std::size_t>(n, Zqapi::RTXP_MAX_DATAGRAM));
        if (!Zqapi::RtxpDecode(r, length, packet)) continue;
        if ((packet.Flags & Zqapi::RTXP_FLAG_PAYLOAD) != 0 && packet.PayloadLength >= Zqapi::RTXP_BLOCK) {
            std::uint16_t first = 0;
            int missing = 0;
            fifo.Push(packet.SeqNum, now, packet.Payload, first, missing);
        }
        fifo.Release(now);
        const int available = fifo.Available();
        if (available > 0) fifo.Copy(out, std::min<int>(available, sizeof out));
        if ((packet.Flags & Zqapi::RTXP_FLAG_EXTENDED) != 0) fifo.ClearFlags(fifo.Flags());
    }
    fifo.Free();
    return 0;
}
