#pragma once
// The runtime contexts of the network devices' services: the namespace table of each service
// (with the patterns accepted on input), a context bound to one of them with its time-outs and
// the limits that bound what an answer may make us allocate, and the small conversions that the
// proxies share.

#include <cstdint>

struct soap;
struct Namespace;

namespace Zqapi {

enum class ZqeService { Device, InpChannel, OutpChannel, Debug, Manuf, Discovery, Server };

// Our namespace URIs all start with this base, then "/ws/v1/...".
inline constexpr const char* ZQE_NS_BASE = "http://www.morvik.example";

// The table of a service, ending with an empty entry. Server: every prefix of the five services,
// for the simulated devices that answer all of them on one context.
const Namespace* ZqeNamespaces(ZqeService service);

// What bounds one context. An answer larger or deeper than this, an element with more attributes
// (namespace declarations among them), or one still arriving at the deadline fails to read.
struct ZqeSoapLimits {
    int m_TimeoutS = 5;                      // connect, send and each receive; 0: none
    std::uint64_t m_MaxMessage = 0;          // bytes of one received message; 0: the service's own
    int m_DeadlineMs = 30000;                // receiving one whole message; 0: none
    std::uint32_t m_MaxAttributes = 32;      // of one element, counted in the bytes as they come
    long m_MaxText = 8l << 20;               // characters of one text or base64 block
    std::uint32_t m_MaxDepth = 32;           // element nesting
    std::size_t m_MaxItems = 65536;          // items of one array
    bool m_Strict = false;                   // strict reading (the discovery probe's mode)
};

// The largest message a service's context reads: 64 KiB for the output channels, 1 MiB for the
// device and manufacturing services (VPD, I2C blocks), 4 MiB for the input channels (statistics
// and constellation lists), 16 MiB for the debug service's register blocks and for a server
// (firmware uploads), 64 KiB for discovery datagrams.
std::uint64_t ZqeMaxMessage(ZqeService service);

// A new context bound to the service's table, or null when the runtime cannot make one.
soap* ZqeNewSoap(ZqeService service, const ZqeSoapLimits& limits = {});
// Releases everything the context holds and the context itself; null is fine.
void ZqeFreeSoap(soap* context);
// Frees what the last answer made (texts, blocks, lists, a header) and forgets any header it
// carried, so that it is never written into the next request. A fault that the answer carried is
// kept, with its code and text, for the caller to read until ZqeBeginExchange.
void ZqeReleaseAnswer(soap* context);
// Frees whatever an earlier answer left (a kept fault too), before the next exchange.
void ZqeBeginExchange(soap* context);

// The status of a finished exchange as this layer reports it: a reply cut short by the limits
// (too many attributes, the deadline) gives SOAP_EOF (-1), as a closed connection does; a reply
// whose first element is not an envelope of an accepted version gives 39 (SOAP_VERSIONMISMATCH),
// one that is an HTML page 29 (SOAP_HTTP_ERROR) with a fault recorded: code Receiver, text "HTTP
// Error", the page as its detail; a body that holds neither the expected answer
// nor a fault gives 3 (SOAP_TAG_MISMATCH) rather than the HTTP status the runtime leaves; a fault
// whose code is the envelope namespace's Server or Receiver gives 2, Client or Sender 1,
// MustUnderstand 8 and VersionMismatch 39, whatever prefix the device spelt it with. Others pass
// unchanged.
int ZqeReadStatus(soap* context, int status);

// Doubles travel with the largest finite value written and read as "INF": the runtime writes an
// infinity as "INF", so the value is turned into one on the way out and back on the way in.
double ZqeWireDouble(double host);
double ZqeHostDouble(double wire);

// The compact receive mode of the input-channel messages: bits 2-0 the mode (0 for receive mode
// 17, 1: 18, 2: 19, 3: 20, 5: 23, 7: 25), bit 3 the 4-byte time-stamp flag 0x1000000.
// ZQAPI_E_DEV_DRIVER for a mode without a compact form, or a compact value 4 or 6.
std::uint32_t ZqeRxModeToDevice(std::int32_t mode, std::int32_t& compact);
std::uint32_t ZqeRxModeFromDevice(std::int32_t compact, std::int32_t& mode);

// A port's I/O direction as the device codes it (IoConfig, ParXtra) and as the I/O-configuration
// group IODIR holds it: 0 DISABLED (20); 1 INPUT (21, 21); 2 OUTPUT (25, 25); 3 OUTPUT with
// DBLBUF (25, 27) and 7 OUTPUT with LOOPTHR (25, 30), whose ParXtra is the first extra parameter
// (sign-extended). What the table does not set is -1. ZQAPI_E_DEV_DRIVER for another code or
// sub-value.
std::uint32_t ZqeIoDirectionFromDevice(std::int32_t code, std::int32_t parXtra, std::int32_t& value,
                                       std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2);
std::uint32_t ZqeIoDirectionToDevice(std::int32_t subValue, std::int64_t par1, std::int32_t& code,
                                     std::int32_t& parXtra);

// The output channel's transmit control on the wire: 1 idle -> 0, 2 hold -> 1, 3 send -> 3;
// ZQAPI_E_DEV_DRIVER for any other value.
std::uint32_t ZqeTxControlToDevice(std::int32_t control, std::int32_t& wire);
// The transmit mode on the wire: the mode (low five bits: 17 -> 0, 18 -> 4, 19 -> 1, 20 -> 2,
// 21 -> 6, 23 -> 3) with flag 0x20 as bit 0x10 and flag 0x40 as bit 0x400, and the stuffing (0 or
// 1). ZQAPI_E_DEV_DRIVER for another mode or stuffing value, or a wire code of 5 or above 6;
// other wire bits are ignored.
std::uint32_t ZqeTxModeToDevice(std::int32_t mode, std::int32_t stuffing, std::int32_t& wireMode,
                                std::int32_t& wireStuffing);
std::uint32_t ZqeTxModeFromDevice(std::int32_t wireMode, std::int32_t wireStuffing, std::int32_t& mode,
                                  std::int32_t& stuffing);

// The device's own numbering of the receiver statistics: a library statistic id to the device's
// (0 for one the device does not know) and back (0 for a device id without a library statistic).
std::int32_t ZqeStatIdToDevice(std::int32_t id);
std::int32_t ZqeStatIdFromDevice(std::int32_t deviceId);

}  // namespace Zqapi
