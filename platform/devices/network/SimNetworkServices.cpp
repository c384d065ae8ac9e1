// The operations of a simulated network device's five services, called by the server that
// soapcpp2 generates from the schema. Each finds its device through the context, records the
// operation, and answers from the device's state; a canned reply for the operation goes out in
// place of the answer.

#include "platform/devices/network/SimNetworkDevices.h"

#include "platform/devices/network/SimNetworkPort.h"

#include "Zqapi/rpc/ZqeManufToken.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"

#include "soapH.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <thread>

using Platform::Devices::SimCannedReply;
using Platform::Devices::SimNetworkDevice;

namespace {

constexpr unsigned kOk = 0;
constexpr unsigned kNotAttached = 4117;
constexpr unsigned kNotFound = 4118;
constexpr unsigned kNotSupported = 4119;
constexpr unsigned kInUse = 4104;
constexpr unsigned kNoPermission = 4225;
constexpr int kFirstReceiverType = 3200;  // the receiver models ("ZQM-") from here on

void SimWriteAll(int fd, const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// The device of the request, after the canned reply when there is one (then null: the caller
// returns SOAP_STOP, for which the server sends nothing more).
SimNetworkDevice* SimBegin(soap* s, const char* operation)
{
    auto* device = static_cast<Platform::Devices::SimZqeServer*>(s->user)->m_Device;
    {
        std::lock_guard<std::mutex> lock(device->m_mutex);
        if (device->m_operations.size() < 100000) device->m_operations.emplace_back(operation);
    }
    const SimCannedReply* canned = device->Canned(operation);
    if (canned == nullptr) return device;
    if (canned->m_SilenceMs > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(canned->m_SilenceMs);
        while (std::chrono::steady_clock::now() < until && !device->m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (canned->m_HttpStatus > 0) {
        SimWriteAll(s->socket, "HTTP/1.1 " + std::to_string(canned->m_HttpStatus) +
                                   " Canned\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        std::ifstream in(canned->m_File, std::ios::binary);
        const std::string body(std::istreambuf_iterator<char>(in), {});
        SimWriteAll(s->socket, "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    return nullptr;
}

unsigned* SimResult(soap* s, unsigned value)
{
    auto* r = static_cast<unsigned*>(soap_malloc(s, sizeof(unsigned)));
    *r = value;
    return r;
}

char* SimText(soap* s, const std::string& text)
{
    return soap_strdup(s, text.c_str());
}

unsigned char* SimBytes(soap* s, const std::vector<std::uint8_t>& bytes)
{
    auto* p = static_cast<unsigned char*>(soap_malloc(s, bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// A manufacturing request's token must carry the device's id and the next counter value.
unsigned SimCheckToken(SimNetworkDevice* d, unsigned token)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const std::uint32_t input = Zqapi::ZqeManufTokenDecode(token);
    if (d->m_manufId == 0) return kNotAttached;
    if ((input & 0xFFFF) != (d->m_manufId & 0xFFFF) || (input >> 24) != (d->m_manufCounter & 0xFF)) return kNoPermission;
    d->m_manufCounter++;
    return kOk;
}

#define SIM_BEGIN(op)                          \
    SimNetworkDevice* d = SimBegin(soap, op); \
    if (d == nullptr) return SOAP_STOP;

// An operation that only answers ZqapiResult.
#define SIM_PLAIN(Prefix, Op, Params, Value)                                          \
    int Prefix##__##Op(struct soap* soap, Params, struct Prefix##__##Op##Response& r) \
    {                                                                                 \
        SIM_BEGIN(#Prefix ":" #Op)                                                    \
        r.ZqapiResult = SimResult(soap, Value);                                       \
        return SOAP_OK;                                                               \
    }

#define COMMA ,

}  // namespace

// ---- Device service ----

int ZqDev__Attach(struct soap* soap, struct ZqDev__AttachResponse& r)
{
    SIM_BEGIN("ZqDev:Attach")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->m_deviceId = d->m_nextId++;
    r.ZqapiResult = SimResult(soap, kOk);
    r.DeviceId = d->m_deviceId;
    return SOAP_OK;
}

int ZqDev__Detach(struct soap* soap, unsigned int DeviceId, struct ZqDev__DetachResponse& r)
{
    SIM_BEGIN("ZqDev:Detach")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const bool ok = DeviceId != 0 && DeviceId == d->m_deviceId;
    if (ok) d->m_deviceId = 0;
    r.ZqapiResult = SimResult(soap, ok ? kOk : kNotAttached);
    return SOAP_OK;
}

SIM_PLAIN(ZqDev, FlashDisplay, unsigned int COMMA int COMMA int COMMA int, kOk)
SIM_PLAIN(ZqDev, LedControl, unsigned int COMMA int, kOk)
int ZqDev__SetIoConfig(struct soap* soap, unsigned int, int Port, int IoConfig, int ParXtra,
                       struct ZqDev__SetIoConfigResponse& r)
{
    SIM_BEGIN("ZqDev:SetIoConfig")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    auto it = d->m_ioCodes.find(Port);
    const bool known = it != d->m_ioCodes.end();
    if (known) it->second = {IoConfig, ParXtra};
    r.ZqapiResult = SimResult(soap, known ? kOk : kNotFound);
    return SOAP_OK;
}
int ZqDev__I2CWrite(struct soap* soap, unsigned int, int DvcAddr, int NumBytesToWrite, char* Buffer,
                    struct ZqDev__I2CWriteResponse& r)
{
    SIM_BEGIN("ZqDev:I2CWrite")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const std::string bytes = Buffer != nullptr ? Buffer : "";
    const bool ok = NumBytesToWrite >= 0 && static_cast<std::size_t>(NumBytesToWrite) == bytes.size();
    if (ok && d->m_i2c.size() < 128) d->m_i2c[DvcAddr] = bytes;
    r.ZqapiResult = SimResult(soap, ok ? kOk : 4110);
    return SOAP_OK;
}

int ZqDev__GetDescriptor(struct soap* soap, struct ZqDev__GetDescriptorResponse& r)
{
    SIM_BEGIN("ZqDev:GetDescriptor")
    const auto& c = d->Config();
    r.ZqapiResult = SimResult(soap, kOk);
    r.ZqeDeviceInfo.m_Serial = c.m_Serial;
    r.ZqeDeviceInfo.m_TypeNumber = c.m_TypeNumber;
    r.ZqeDeviceInfo.m_FirmwareVersion = c.m_FirmwareVersion;
    r.ZqeDeviceInfo.m_FirmwareVariant = c.m_FirmwareVariant;
    std::memcpy(r.ZqeDeviceInfo.m_Ip, d->Ip().data(), 4);
    if (!c.m_Ports.empty() && c.m_Ports[0].m_HasMac) std::memcpy(r.ZqeDeviceInfo.m_Mac, c.m_Ports[0].m_Mac.data(), 6);
    r.ZqeDeviceInfo.m_OpMode = 0;
    r.ZqeDeviceInfo.m_Port = d->Ports().m_Service;
    return SOAP_OK;
}

int ZqDev__GetDisplayName(struct soap* soap, unsigned int, struct ZqDev__GetDisplayNameResponse& r)
{
    SIM_BEGIN("ZqDev:GetDisplayName")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    r.ZqapiResult = SimResult(soap, kOk);
    r.Name = SimText(soap, d->m_displayName);
    return SOAP_OK;
}

int ZqDev__SetDisplayName(struct soap* soap, unsigned int, char* Name, struct ZqDev__SetDisplayNameResponse& r)
{
    SIM_BEGIN("ZqDev:SetDisplayName")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->m_displayName = Name != nullptr ? std::string(Name).substr(0, 255) : std::string();
    r.ZqapiResult = SimResult(soap, kOk);
    return SOAP_OK;
}

int ZqDev__GetFirmwareVersion(struct soap* soap, unsigned int, struct ZqDev__GetFirmwareVersionResponse& r)
{
    SIM_BEGIN("ZqDev:GetFirmwareVersion")
    r.ZqapiResult = SimResult(soap, kOk);
    r.Version = d->Config().m_FirmwareVersion;
    return SOAP_OK;
}

int ZqDev__GetIoConfig(struct soap* soap, unsigned int, int Port, struct ZqDev__GetIoConfigResponse& r)
{
    SIM_BEGIN("ZqDev:GetIoConfig")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const auto it = d->m_ioCodes.find(Port);
    const bool known = it != d->m_ioCodes.end();
    r.ZqapiResult = SimResult(soap, known ? kOk : kNotFound);
    if (known) {
        r.IoConfig = it->second.first;
        r.ParXtra = it->second.second;
    }
    return SOAP_OK;
}

int ZqDev__GetRefClkCnt(struct soap* soap, unsigned int, struct ZqDev__GetRefClkCntResponse& r)
{
    SIM_BEGIN("ZqDev:GetRefClkCnt")
    r.ZqapiResult = SimResult(soap, kOk);
    r.RefClkCnt = static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF);
    return SOAP_OK;
}

int ZqDev__GetRefClkFreq(struct soap* soap, unsigned int, struct ZqDev__GetRefClkFreqResponse& r)
{
    SIM_BEGIN("ZqDev:GetRefClkFreq")
    r.ZqapiResult = SimResult(soap, kOk);
    r.RefClkFreq = 54000000;
    return SOAP_OK;
}

int ZqDev__I2CRead(struct soap* soap, unsigned int, int DvcAddr, int NumBytesToRead, struct ZqDev__I2CReadResponse& r)
{
    SIM_BEGIN("ZqDev:I2CRead")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    r.ZqapiResult = SimResult(soap, kOk);
    // What was last written to the address, else 'Z's; a short answer when less was written.
    const auto it = d->m_i2c.find(DvcAddr);
    std::string bytes = it != d->m_i2c.end() ? it->second : std::string(512, 'Z');
    bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(std::clamp(NumBytesToRead, 0, 512))));
    r.Buffer = SimText(soap, bytes);
    return SOAP_OK;
}

int ZqDev__VpdDelete(struct soap* soap, unsigned int, char* Keyword, struct ZqDev__VpdDeleteResponse& r)
{
    SIM_BEGIN("ZqDev:VpdDelete")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const bool found = Keyword != nullptr && d->m_vpd.erase(Keyword) > 0;
    r.ZqapiResult = SimResult(soap, found ? kOk : kNotFound);
    return SOAP_OK;
}

int ZqDev__VpdRead(struct soap* soap, unsigned int, char* Keyword, int, struct ZqDev__VpdReadResponse& r)
{
    SIM_BEGIN("ZqDev:VpdRead")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    auto it = Keyword != nullptr ? d->m_vpd.find(Keyword) : d->m_vpd.end();
    r.ZqapiResult = SimResult(soap, it != d->m_vpd.end() ? kOk : kNotFound);
    if (it != d->m_vpd.end()) {
        r.VpdItem.__ptr = SimBytes(soap, it->second);
        r.VpdItem.__size = static_cast<int>(it->second.size());
    }
    return SOAP_OK;
}

int ZqDev__VpdWrite(struct soap* soap, unsigned int, char* Keyword, struct Zqapi__VpdItem VpdItem,
                    struct ZqDev__VpdWriteResponse& r)
{
    SIM_BEGIN("ZqDev:VpdWrite")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    if (Keyword != nullptr && VpdItem.__ptr != nullptr && VpdItem.__size >= 0 && VpdItem.__size <= 256)
        d->m_vpd[Keyword].assign(VpdItem.__ptr, VpdItem.__ptr + VpdItem.__size);
    r.ZqapiResult = SimResult(soap, kOk);
    return SOAP_OK;
}

// ---- Input-channel service ----

int ZqInp__Attach(struct soap* soap, int PortIdx, bool ProbeOnly, struct ZqInp__AttachResponse& r)
{
    SIM_BEGIN("ZqInp:Attach")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    // An output port is no input port.
    if (PortIdx < 1 || PortIdx > static_cast<int>(d->m_inp.size()) || d->OutByNumber(PortIdx) != nullptr) {
        r.ZqapiResult = SimResult(soap, kNotFound);
        return SOAP_OK;
    }
    auto& port = *d->m_inp[static_cast<std::size_t>(PortIdx - 1)];
    if (port.m_View.m_ChannelId != 0) {
        r.ZqapiResult = SimResult(soap, kInUse);
        return SOAP_OK;
    }
    r.ZqapiResult = SimResult(soap, kOk);
    r.ChannelId = d->m_nextId++;
    // A probe holds the port as an attach does, until its Detach.
    if (!ProbeOnly) {
        port.m_View = {};
        port.m_Streaming = false;
    }
    port.m_View.m_ChannelId = r.ChannelId;
    return SOAP_OK;
}

#define SIM_CHANNEL(Op, Params, Body)                                                   \
    int ZqInp__##Op(struct soap* soap, unsigned int ChannelId, Params,                  \
                    struct ZqInp__##Op##Response& r)                                    \
    {                                                                                   \
        SIM_BEGIN("ZqInp:" #Op)                                                         \
        std::lock_guard<std::mutex> lock(d->m_mutex);                                   \
        SimNetworkDevice::InpPort* port = d->InpByChannel(ChannelId);                   \
        r.ZqapiResult = SimResult(soap, port != nullptr ? kOk : kNotAttached);          \
        if (port != nullptr) {                                                          \
            Body;                                                                       \
        }                                                                               \
        return SOAP_OK;                                                                 \
    }
#define SIM_CHANNEL0(Op, Body)                                                                              \
    int ZqInp__##Op(struct soap* soap, unsigned int ChannelId, struct ZqInp__##Op##Response& r)             \
    {                                                                                                       \
        SIM_BEGIN("ZqInp:" #Op)                                                                             \
        std::lock_guard<std::mutex> lock(d->m_mutex);                                                       \
        SimNetworkDevice::InpPort* port = d->InpByChannel(ChannelId);                                       \
        r.ZqapiResult = SimResult(soap, port != nullptr ? kOk : kNotAttached);                              \
        if (port != nullptr) {                                                                              \
            Body;                                                                                           \
        }                                                                                                   \
        return SOAP_OK;                                                                                     \
    }

SIM_CHANNEL0(ClearFifo, (void)port)
SIM_CHANNEL(ClearFlags, int, (void)port)
SIM_CHANNEL0(Detach, port->m_View.m_ChannelId = 0; port->m_Streaming = false; port->m_View.m_RxControl = 0)
SIM_CHANNEL0(GetFifoLoad, r.FifoLoad = 0)
SIM_CHANNEL0(GetFlags, r.Flags = 0; r.Latched = 0)
SIM_CHANNEL0(GetIpPars,
             r.TsIpPars = soap_new_Zqapi__ZqTsIpPars(soap);
             std::memcpy(r.TsIpPars->m_Ip, port->m_View.m_HostIp.data(), 4);
             r.TsIpPars->m_Port = static_cast<unsigned short>(port->m_View.m_HostPort))
SIM_CHANNEL0(GetMaxFifoSize, r.MaxFifoSize = port->m_Input.m_FifoSize)
SIM_CHANNEL0(GetReceiveByteCount, r.ByteCount = port->m_View.m_Sent * 1024)
SIM_CHANNEL0(GetRxControl, r.RxControl = port->m_View.m_RxControl)
SIM_CHANNEL0(GetRxMode, r.RxMode = port->m_View.m_RxMode)
SIM_CHANNEL0(GetStatus, r.PacketSize = 0; r.NumInv = 0; r.ClkDet = !port->SignalEnded();
             r.AsiLock = (port->StatusWord() >> 3) & 1; r.RateOk = r.AsiLock; r.AsiInv = 0)
SIM_CHANNEL0(GetTsRateBps, r.TsRate = static_cast<int>(port->MeasuredRate()))
SIM_CHANNEL(LedControl, int, (void)port)
SIM_CHANNEL(PolarityControl, int, (void)port)
SIM_CHANNEL(Reset, int, (void)port)
SIM_CHANNEL(SetRxControl, int RxControl,
            port->m_View.m_RxControl = RxControl == 1 ? 1 : 0;
            if (RxControl == 1) d->StartStreaming(*port); else port->m_Streaming = false)
SIM_CHANNEL(SetRxMode, int RxMode, port->m_View.m_RxMode = RxMode)

// ---- A demodulator port: its script's carrier, lock and statistics ----

// A port without a script refuses the demodulator's requests. (The body may hold commas.)
#define SIM_DEMOD(Op, Params, ...)                                                      \
    int ZqInp__##Op(struct soap* soap, unsigned int ChannelId, Params,                  \
                    struct ZqInp__##Op##Response& r)                                    \
    {                                                                                   \
        SIM_BEGIN("ZqInp:" #Op)                                                         \
        std::lock_guard<std::mutex> lock(d->m_mutex);                                   \
        SimNetworkDevice::InpPort* port = d->InpByChannel(ChannelId);                   \
        r.ZqapiResult = SimResult(soap, port == nullptr    ? kNotAttached               \
                                        : !port->m_Demod ? kNotSupported                \
                                                         : kOk);                        \
        if (port != nullptr && port->m_Demod) {                                         \
            __VA_ARGS__;                                                                \
        }                                                                               \
        return SOAP_OK;                                                                 \
    }
#define SIM_DEMOD0(Op, ...)                                                                                 \
    int ZqInp__##Op(struct soap* soap, unsigned int ChannelId, struct ZqInp__##Op##Response& r)             \
    {                                                                                                       \
        SIM_BEGIN("ZqInp:" #Op)                                                                             \
        std::lock_guard<std::mutex> lock(d->m_mutex);                                                       \
        SimNetworkDevice::InpPort* port = d->InpByChannel(ChannelId);                                       \
        r.ZqapiResult = SimResult(soap, port == nullptr ? kNotAttached : !port->m_Demod ? kNotSupported : kOk); \
        if (port != nullptr && port->m_Demod) {                                                             \
            __VA_ARGS__;                                                                                    \
        }                                                                                                   \
        return SOAP_OK;                                                                                     \
    }

// The operations only the receiver models have (type numbers from 3200): the statistics in one
// message, the blind scan and the error-statistics mode. Another model's service does not know
// them and answers with the fault of an unknown operation.
#define SIM_RECEIVERS_ONLY                                                    \
    if (d->Config().m_TypeNumber < kFirstReceiverType) return SOAP_NO_METHOD;

// While locked, the points of a QPSK constellation around (+-1000, +-1000), each a little off by
// its number; unlocked, none.
SIM_DEMOD(GetConstellationPoints, int NumPoints,
          if (NumPoints > 0 && NumPoints <= 4096 && port->m_Demod->Locked()) {
              r.Points.__ptr = static_cast<Zqapi__ZqConstelPoint*>(
                  soap_malloc(soap, sizeof(Zqapi__ZqConstelPoint) * static_cast<std::size_t>(NumPoints)));
              r.Points.__size = NumPoints;
              for (int i = 0; i < NumPoints; ++i) {
                  r.Points.__ptr[i].m_X = ((i & 1) != 0 ? 1000 : -1000) + i % 7;
                  r.Points.__ptr[i].m_Y = ((i & 2) != 0 ? 1000 : -1000) - i % 5;
              }
          })
SIM_DEMOD(SetErrorStatMode, int ModType COMMA int Mode, SIM_RECEIVERS_ONLY port->m_View.m_ErrorStatMode = {ModType, Mode})

namespace {

using Platform::Devices::SimDemodPort;
using Platform::Devices::SimDemodStat;

// The device's own numbering of its statistics, {device id, the script's (library) id}.
constexpr int kSimStatIds[][2] = {
    {2, 3},     {3, 1},     {4, 2},     {5, 5},     {7, 7},     {8, 8},     {256, 260}, {257, 258}, {258, 263},
    {259, 262}, {260, 259}, {261, 261}, {262, 256}, {263, 257}, {269, 269}, {270, 270}, {271, 271}, {272, 272},
    {273, 273}, {274, 274}, {275, 275}, {512, 512}, {514, 514}, {515, 515}, {516, 516}, {517, 517},
};

int SimStatLibraryId(int deviceId)
{
    for (const auto& pair : kSimStatIds)
        if (pair[0] == deviceId) return pair[1];
    return 0;
}

int SimStatDeviceId(int libraryId)
{
    for (const auto& pair : kSimStatIds)
        if (pair[1] == libraryId) return pair[0];
    return 0;
}

// A "zqstat" form of the script; the extra ids it leaves out are -1.
bool SimParseStat(const std::string& form, Zqapi::ZqStatistic& out)
{
    std::string text = form;
    if (text.compare(0, 7, "<zqstat") != 0) return false;
    for (const char* name : {" xid3=", " xid2=", " xid1=", " xid0="})
        if (text.find(name) == std::string::npos) text.insert(7, std::string(name) + "\"-1\"");
    return out.FromXml(std::u16string(text.begin(), text.end())) == 0;
}

// The script's value of a statistic (library id) now: the latest whose time has come (from the
// tune for at="-1", else from the lock). Lock and FECLock follow the lock where the script has
// none. False when there is none.
bool SimDemodValue(const SimDemodPort& demod, int id, Zqapi::ZqStatistic& value)
{
    const std::int64_t since = demod.SinceLockMs();
    const bool locked = demod.Locked();
    int best = -2;
    for (const SimDemodStat& stat : demod.Script().m_Stats) {
        if (stat.m_AtMs >= 0 && (!locked || stat.m_AtMs > since)) continue;
        if (stat.m_AtMs <= best) continue;
        Zqapi::ZqStatistic candidate;
        if (!SimParseStat(stat.m_Form, candidate)) continue;
        if (candidate.m_StatId != id || candidate.m_XtraId[0] != -1) continue;
        value = candidate;
        best = stat.m_AtMs;
    }
    if (best > -2) return true;
    if (id != 512 && id != 514) return false;
    value = Zqapi::ZqStatistic(id);
    value.m_Result = kOk;
    value.m_ValueBool = locked;
    return true;
}

// The statistics of the script that the device numbers, each once, and Lock.
std::vector<Zqapi::ZqStatistic> SimDemodSupported(const SimDemodPort& demod)
{
    std::vector<Zqapi::ZqStatistic> list;
    auto add = [&](const Zqapi::ZqStatistic& s) {
        if (SimStatDeviceId(s.m_StatId) == 0) return;
        for (const auto& have : list)
            if (have.m_StatId == s.m_StatId) return;
        list.push_back(s);
    };
    add(Zqapi::ZqStatistic(512));
    for (const SimDemodStat& stat : demod.Script().m_Stats) {
        Zqapi::ZqStatistic s;
        if (SimParseStat(stat.m_Form, s)) add(s);
    }
    return list;
}

void SimPutStat(Zqapi__ZqStatistic& out, const Zqapi::ZqStatistic& in, unsigned result)
{
    out = Zqapi__ZqStatistic{};
    out.m_ZqapiResult = result;
    out.m_StatisticId = SimStatDeviceId(in.m_StatId);
    out.m_ValueType = in.m_ValueType;
    if (in.m_ValueType == Zqapi::ZqStatistic::kBool) out.m_Data.m_ValueBool = in.m_ValueBool;
    if (in.m_ValueType == Zqapi::ZqStatistic::kDouble) out.m_Data.m_ValueDouble = Zqapi::ZqeWireDouble(in.m_ValueDouble);
    if (in.m_ValueType == Zqapi::ZqStatistic::kInt) out.m_Data.m_ValueInt = in.m_ValueInt;
}

// The value of a single statistic (GetStatisticsD and -I): the device's id in Type.
template <typename T>
unsigned SimSingleValue(const SimDemodPort& demod, int type, T& value)
{
    Zqapi::ZqStatistic s;
    if (!SimDemodValue(demod, SimStatLibraryId(type), s)) return kNotSupported;
    if (s.m_Result >= 0x1000) return s.m_Result;
    if (s.m_ValueType == Zqapi::ZqStatistic::kDouble) value = static_cast<T>(s.m_ValueDouble);
    else if (s.m_ValueType == Zqapi::ZqStatistic::kInt) value = static_cast<T>(s.m_ValueInt);
    else if (s.m_ValueType == Zqapi::ZqStatistic::kBool) value = static_cast<T>(s.m_ValueBool ? 1 : 0);
    else return kNotSupported;
    return kOk;
}

// An attribute's decimal value in an element's start tag; fallback when it is missing.
std::int64_t SimAttribute(const std::string& element, const std::string& name, std::int64_t fallback)
{
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return fallback;
    return std::strtoll(element.c_str() + at + name.size() + 3, nullptr, 10);
}

}  // namespace

SIM_DEMOD(SetTunerFrequency, LONG64 FreqHz, port->m_Demod->Tune(FreqHz, std::string()))
SIM_DEMOD(SetDemodControl, int ModType COMMA int ParXtra0 COMMA int ParXtra1 COMMA int ParXtra2,
          Zqapi::ZqDemodPars pars;
          std::u16string form;
          if (pars.FromLegacyDemodControl(ModType, ParXtra0, ParXtra1, ParXtra2) != 0 || pars.ToXml(form) != 0) {
              r.ZqapiResult = SimResult(soap, kNotSupported);
          } else {
              port->m_Demod->Tune(-1, std::string(form.begin(), form.end()));
              port->m_DemodControl = {ModType, ParXtra0, ParXtra1, ParXtra2};
          })
SIM_DEMOD(Tune, LONG64 FreqHz COMMA int ModType COMMA int ParXtra0 COMMA int ParXtra1 COMMA int ParXtra2,
          Zqapi::ZqDemodPars pars;
          std::u16string form;
          if (pars.FromLegacyDemodControl(ModType, ParXtra0, ParXtra1, ParXtra2) != 0 || pars.ToXml(form) != 0) {
              r.ZqapiResult = SimResult(soap, kNotSupported);
          } else {
              port->m_Demod->Tune(FreqHz, std::string(form.begin(), form.end()));
              port->m_DemodControl = {ModType, ParXtra0, ParXtra1, ParXtra2};
          })
SIM_DEMOD0(GetTunerFrequency, r.FreqHz = std::max<std::int64_t>(port->m_Demod->FreqHz(), 0))
SIM_DEMOD0(GetDemodControl, r.ModType = port->m_DemodControl[0]; r.ParXtra0 = port->m_DemodControl[1];
           r.ParXtra1 = port->m_DemodControl[2]; r.ParXtra2 = port->m_DemodControl[3])
// FLock is the FEC lock, RLock the rest of the general lock: the script's FECLock and Lock, each
// the port's lock where the script has none.
SIM_DEMOD0(GetDemodStatus, Zqapi::ZqStatistic fec, lock;
           r.FLock = SimDemodValue(*port->m_Demod, 514, fec) && fec.m_ValueBool ? 1 : 0;
           r.RLock = SimDemodValue(*port->m_Demod, 512, lock) && lock.m_ValueBool ? 1 : 0;
           Zqapi::ZqStatistic mer;
           r.MER = SimDemodValue(*port->m_Demod, 262, mer) && mer.m_ValueType == Zqapi::ZqStatistic::kInt ? mer.m_ValueInt : 0)
SIM_DEMOD(GetRfLevel, unsigned int Bandwidth,
          Zqapi::ZqStatistic level;
          // Over the channel bandwidth RfLvlChan, narrow band RfLvlNarrow.
          if (SimDemodValue(*port->m_Demod, Bandwidth == 0 ? 5 : 6, level) && level.m_ValueType == Zqapi::ZqStatistic::kInt)
              r.LeveldBmV = level.m_ValueInt;
          else r.ZqapiResult = SimResult(soap, kNotSupported))
SIM_DEMOD(GetStatistics, int Count COMMA struct Zqapi__ZqStatisticAr Statistics,
          SIM_RECEIVERS_ONLY
          // The elements of the request, in its order, each answered from the script.
          const int n = Statistics.__ptr != nullptr ? std::clamp(std::min(Count, Statistics.__size), 0, 256) : 0;
          r.Statistics.__size = n;
          r.Statistics.__ptr = static_cast<Zqapi__ZqStatistic*>(
              soap_malloc(soap, sizeof(Zqapi__ZqStatistic) * static_cast<std::size_t>(n + 1)));
          for (int i = 0; i < n; i++) {
              const Zqapi__ZqStatistic& asked = Statistics.__ptr[i];
              Zqapi::ZqStatistic value;
              if (SimDemodValue(*port->m_Demod, SimStatLibraryId(asked.m_StatisticId), value)) {
                  SimPutStat(r.Statistics.__ptr[i], value, value.m_Result);
              } else {
                  r.Statistics.__ptr[i] = asked;
                  r.Statistics.__ptr[i].m_ZqapiResult = kNotSupported;
              }
          })
SIM_DEMOD(GetStatisticsD, int Type COMMA int UseCache,
          port->m_View.m_UseCache = UseCache;
          double value = 0; const unsigned res = SimSingleValue(*port->m_Demod, Type, value);
          r.ZqapiResult = SimResult(soap, res); r.Statistic = Zqapi::ZqeWireDouble(value))
SIM_DEMOD(GetStatisticsI, int Type COMMA int UseCache,
          port->m_View.m_UseCache = UseCache;
          int value = 0; const unsigned res = SimSingleValue(*port->m_Demod, Type, value);
          r.ZqapiResult = SimResult(soap, res); r.Statistic = value)
SIM_DEMOD(GetSupportedStatistics, int Count,
          SIM_RECEIVERS_ONLY
          // At most Count of them, as the device promises.
          const auto list = SimDemodSupported(*port->m_Demod);
          const int n = std::clamp(static_cast<int>(list.size()), 0, std::max(Count, 0));
          r.Statistics.__size = n;
          r.Statistics.__ptr = static_cast<Zqapi__ZqStatistic*>(
              soap_malloc(soap, sizeof(Zqapi__ZqStatistic) * static_cast<std::size_t>(n + 1)));
          for (int i = 0; i < n; i++) SimPutStat(r.Statistics.__ptr[i], list[static_cast<std::size_t>(i)], kOk))
SIM_DEMOD(BlindScan, int COMMA LONG64 COMMA LONG64 StartFreqHz COMMA LONG64 EndFreqHz,
          SIM_RECEIVERS_ONLY
          port->m_View.m_BlindScanAsks++;
          // Busy for the first two asks of each scan; then every carrier of the range.
          if (!port->m_Scanning) { port->m_Scanning = true; port->m_View.m_BlindScanAsks = 1; }
          if (port->m_View.m_BlindScanAsks <= 2) {
              r.ZqapiResult = SimResult(soap, kInUse);
          } else {
              port->m_Scanning = false;
              std::vector<Zqapi__ZqTransmitter> found;
              for (const std::string& carrier : port->m_Demod->Script().m_Carriers) {
                  const std::int64_t freq = SimAttribute(carrier, "frq", -1);
                  if (freq < StartFreqHz || freq > EndFreqHz) continue;
                  const std::size_t pars = carrier.find("<ZqDemodPars");
                  Zqapi__ZqTransmitter t{};
                  t.m_FreqHz = freq;
                  t.m_ModType = pars == std::string::npos ? -1 : static_cast<int>(SimAttribute(carrier.substr(pars), "mod", -1));
                  found.push_back(t);
              }
              r.Transmitter.__size = static_cast<int>(found.size());
              r.Transmitter.__ptr = static_cast<Zqapi__ZqTransmitter*>(
                  soap_malloc(soap, sizeof(Zqapi__ZqTransmitter) * (found.size() + 1)));
              for (std::size_t i = 0; i < found.size(); i++) r.Transmitter.__ptr[i] = found[i];
          })
SIM_DEMOD(LnbEnable, bool Enable, port->m_View.m_LnbOn = Enable)
SIM_DEMOD(LnbEnableTone, bool Enable, port->m_View.m_LnbTone = Enable)
SIM_DEMOD(LnbSetVoltage, unsigned int Level, port->m_View.m_LnbVoltage = static_cast<int>(Level))
SIM_DEMOD(LnbSendBurst, unsigned int BurstType, port->m_View.m_LnbBurst = static_cast<int>(BurstType))
SIM_DEMOD(SetAntPower, int AntPower, port->m_View.m_AntPower = AntPower)
SIM_DEMOD(LnbSendDiseqcMsg, struct Zqapi__Buffer MsgOut,
          port->m_View.m_Diseqc.assign(MsgOut.__ptr, MsgOut.__ptr + (MsgOut.__ptr != nullptr ? std::max(MsgOut.__size, 0) : 0));
          // A command that asks for a reply gets "OK, no errors".
          const bool asks = !port->m_View.m_Diseqc.empty() && (port->m_View.m_Diseqc[0] == 0xE2 || port->m_View.m_Diseqc[0] == 0xE3);
          r.MsgIn.__size = asks ? 1 : 0;
          r.MsgIn.__ptr = SimBytes(soap, asks ? std::vector<std::uint8_t>{0xE4} : std::vector<std::uint8_t>{}))

// The connection parameters carry the channel as a signed number.
int ZqInp__GetConnectionParams(struct soap* soap, int ChannelId, struct ZqInp__GetConnectionParamsResponse& r)
{
    SIM_BEGIN("ZqInp:GetConnectionParams")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    SimNetworkDevice::InpPort* port = d->InpByChannel(static_cast<unsigned>(ChannelId));
    r.ZqapiResult = SimResult(soap, port != nullptr ? kOk : kNotAttached);
    if (port != nullptr) {
        r.MaxTxIdleTime = port->m_View.m_Connection[0];
        r.MaxRxTime = port->m_View.m_Connection[1];
        r.MaxTxErrorBurst = port->m_View.m_Connection[2];
    }
    return SOAP_OK;
}

int ZqInp__SetConnectionParams(struct soap* soap, int ChannelId, int MaxTxIdleTime, int MaxRxTime, int MaxTxErrorBurst,
                               struct ZqInp__SetConnectionParamsResponse& r)
{
    SIM_BEGIN("ZqInp:SetConnectionParams")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    SimNetworkDevice::InpPort* port = d->InpByChannel(static_cast<unsigned>(ChannelId));
    r.ZqapiResult = SimResult(soap, port != nullptr ? kOk : kNotAttached);
    if (port != nullptr) port->m_View.m_Connection = {MaxTxIdleTime, MaxRxTime, MaxTxErrorBurst};
    return SOAP_OK;
}

int ZqInp__SetIpPars(struct soap* soap, unsigned int ChannelId, struct Zqapi__ZqTsIpPars* TsIpPars,
                     struct ZqInp__ChannelSetIpParsResponse& r)
{
    SIM_BEGIN("ZqInp:SetIpPars")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    SimNetworkDevice::InpPort* port = d->InpByChannel(ChannelId);
    // The data path goes to the host on loopback only.
    const bool loopback = TsIpPars != nullptr && TsIpPars->m_Ip[0] == 127;
    r.ZqapiResult = SimResult(soap, port == nullptr ? kNotAttached : loopback ? kOk : 4273);
    if (port != nullptr && loopback) {
        std::memcpy(port->m_View.m_HostIp.data(), TsIpPars->m_Ip, 4);
        port->m_View.m_HostPort = TsIpPars->m_Port;
    }
    return SOAP_OK;
}

// ---- Output-channel service: the ports with an <output> ----

int ZqOutp__Attach(struct soap* soap, int PortIdx, bool ProbeOnly, struct ZqOutp__AttachResponse& r)
{
    SIM_BEGIN("ZqOutp:Attach")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    SimNetworkDevice::OutPort* port = d->OutByNumber(PortIdx);
    if (port == nullptr) {
        r.ZqapiResult = SimResult(soap, kNotFound);
        return SOAP_OK;
    }
    if (port->m_ChannelId != 0) {
        r.ZqapiResult = SimResult(soap, kInUse);
        return SOAP_OK;
    }
    r.ZqapiResult = SimResult(soap, kOk);
    r.ChannelId = d->m_nextId++;
    // A probe holds the port as an attach does, until its Detach.
    port->m_ChannelId = r.ChannelId;
    if (!ProbeOnly) {
        port->m_Expected = 1;
        port->m_Early.clear();
        port->m_Asked.clear();
        port->m_Taken = port->m_Played = 0;
        port->m_PlayClock = std::chrono::steady_clock::now();
        port->m_TxControl = 0;
        if (port->m_Out != nullptr) std::fclose(port->m_Out);
        port->m_Out = std::fopen(port->m_File.c_str(), "wb");
    }
    return SOAP_OK;
}

namespace {

// The output port of the channel under the device's lock, or the result for none.
#define SIM_OUTP_PORT(op)                                                      \
    SIM_BEGIN(op)                                                              \
    std::lock_guard<std::mutex> lock(d->m_mutex);                              \
    SimNetworkDevice::OutPort* port = d->OutByChannel(ChannelId);              \
    if (port == nullptr) {                                                     \
        r.ZqapiResult = SimResult(soap, kNotAttached);                         \
        return SOAP_OK;                                                        \
    }                                                                          \
    r.ZqapiResult = SimResult(soap, kOk);

}  // namespace

int ZqOutp__Detach(struct soap* soap, unsigned int ChannelId, struct ZqOutp__DetachResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:Detach")
    port->m_ChannelId = 0;
    port->m_HostPort = 0;
    if (port->m_Out != nullptr) std::fclose(port->m_Out);
    port->m_Out = nullptr;
    return SOAP_OK;
}

int ZqOutp__SetIpPars(struct soap* soap, unsigned int ChannelId, struct Zqapi__ZqTsIpPars* TsIpPars,
                      struct ZqOutp__ChannelSetIpParsResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:SetIpPars")
    if (TsIpPars != nullptr && TsIpPars->m_Ip[0] == 127) {  // the simulator answers loopback hosts only
        std::memcpy(port->m_HostIp.data(), TsIpPars->m_Ip, 4);
        port->m_HostPort = TsIpPars->m_Port;
    }
    return SOAP_OK;
}

int ZqOutp__SetTxControl(struct soap* soap, unsigned int ChannelId, int TxControl, struct ZqOutp__SetTxControlResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:SetTxControl")
    port->Advance(std::chrono::steady_clock::now());
    port->m_TxControl = TxControl;
    return SOAP_OK;
}

int ZqOutp__GetTxControl(struct soap* soap, unsigned int ChannelId, struct ZqOutp__GetTxControlResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:GetTxControl")
    r.TxControl = port->m_TxControl;
    return SOAP_OK;
}

int ZqOutp__SetTsRateBps(struct soap* soap, unsigned int ChannelId, int TsRate, struct ZqOutp__SetTsRateBpsResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:SetTsRateBps")
    port->m_RateBps = TsRate;
    return SOAP_OK;
}

int ZqOutp__GetTsRateBps(struct soap* soap, unsigned int ChannelId, struct ZqOutp__GetTsRateBpsResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:GetTsRateBps")
    r.TsRate = port->m_RateBps;
    return SOAP_OK;
}

int ZqOutp__GetTransmitByteCount(struct soap* soap, unsigned int ChannelId,
                                 struct ZqOutp__GetTransmitByteCountResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:GetTransmitByteCount")
    r.ByteCount = static_cast<int>(port->m_Taken & 0x7FFFFFFF);
    return SOAP_OK;
}

#define SIM_OUTP(Op, Params)                                                                      \
    int ZqOutp__##Op(struct soap* soap, Params, struct ZqOutp__##Op##Response& r)                 \
    {                                                                                             \
        SIM_OUTP_PORT("ZqOutp:" #Op)                                                              \
        (void)port;                                                                               \
        return SOAP_OK;                                                                           \
    }

// A cleared FIFO drops what it held and waits for the host's blocks from sequence 1 again.
int ZqOutp__ClearFifo(struct soap* soap, unsigned int ChannelId, struct ZqOutp__ClearFifoResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:ClearFifo")
    port->Advance(std::chrono::steady_clock::now());
    port->m_Played = port->m_Taken;
    port->m_Expected = 1;
    port->m_Early.clear();
    return SOAP_OK;
}

SIM_OUTP(ClearFlags, unsigned int ChannelId COMMA int)
SIM_OUTP(GetFifoLoad, unsigned int ChannelId)
SIM_OUTP(GetFifoSize, unsigned int ChannelId)
SIM_OUTP(GetFlags, unsigned int ChannelId)
SIM_OUTP(GetIpPars, unsigned int ChannelId)
SIM_OUTP(GetMaxFifoSize, unsigned int ChannelId)
SIM_OUTP(Reset, unsigned int ChannelId COMMA int)
SIM_OUTP(SetFifoSize, unsigned int ChannelId COMMA int)
SIM_OUTP(SetTxPolarity, unsigned int ChannelId COMMA int)

int ZqOutp__SetTxMode(struct soap* soap, unsigned int ChannelId, int TxPacketMode, int TxStuffMode,
                      struct ZqOutp__SetTxModeResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:SetTxMode")
    port->m_TxMode = TxPacketMode;
    port->m_StuffMode = TxStuffMode;
    return SOAP_OK;
}

int ZqOutp__GetTxMode(struct soap* soap, unsigned int ChannelId, struct ZqOutp__GetTxModeResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:GetTxMode")
    r.TxMode = port->m_TxMode;
    r.StuffMode = port->m_StuffMode;
    return SOAP_OK;
}

int ZqOutp__GetConnectionParams(struct soap* soap, int ChannelId, struct ZqOutp__GetConnectionParamsResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:GetConnectionParams")
    (void)port;
    return SOAP_OK;
}

int ZqOutp__SetConnectionParams(struct soap* soap, int ChannelId, int, int, int,
                                struct ZqOutp__SetConnectionParamsResponse& r)
{
    SIM_OUTP_PORT("ZqOutp:SetConnectionParams")
    (void)port;
    return SOAP_OK;
}

// ---- Debug service: a register file ----

int ZqDbg__ReadRegister(struct soap* soap, unsigned int, unsigned int Offset, struct ZqDbg__ReadRegisterResponse& r)
{
    SIM_BEGIN("ZqDbg:ReadRegister")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    auto it = d->m_registers.find(Offset);
    r.ZqapiResult = SimResult(soap, kOk);
    r.Value = it != d->m_registers.end() ? it->second : 0;
    return SOAP_OK;
}

int ZqDbg__WriteRegister(struct soap* soap, unsigned int, unsigned int Offset, unsigned int Value,
                         struct ZqDbg__WriteRegisterResponse& r)
{
    SIM_BEGIN("ZqDbg:WriteRegister")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    if (d->m_registers.size() < 4096 || d->m_registers.count(Offset) > 0) d->m_registers[Offset] = Value;
    r.ZqapiResult = SimResult(soap, kOk);
    return SOAP_OK;
}

int ZqDbg__RegisterCmd(struct soap* soap, unsigned int, struct ZqDbg__RegisterAr CmdIn,
                       struct ZqDbg__RegisterCmdResponse& r)
{
    SIM_BEGIN("ZqDbg:RegisterCmd")
    (void)d;
    // The command block comes back reversed.
    const int n = CmdIn.__ptr != nullptr ? std::clamp(CmdIn.__size, 0, 4096) : 0;
    std::vector<std::uint8_t> out(CmdIn.__ptr, CmdIn.__ptr + n);
    std::reverse(out.begin(), out.end());
    r.ZqapiResult = SimResult(soap, kOk);
    r.CmdOut.__ptr = SimBytes(soap, out);
    r.CmdOut.__size = n;
    return SOAP_OK;
}

// ---- Manufacturing service ----

int ZqManuf__Attach(struct soap* soap, unsigned int Key, struct ZqManuf__AttachResponse& r)
{
    SIM_BEGIN("ZqManuf:Attach")
    std::lock_guard<std::mutex> lock(d->m_mutex);
    const bool ok = Key == Zqapi::ZqeManufKey(d->Ip().data());
    r.ZqapiResult = SimResult(soap, ok ? kOk : kNoPermission);
    if (ok) {
        d->m_manufId = 0x1000 + (d->m_nextId++ & 0xFFF);
        d->m_manufCounter = 1;
        r.DeviceId = d->m_manufId;
    }
    return SOAP_OK;
}

#define SIM_MANUF(Op, Params, Body)                                                        \
    int ZqManuf__##Op(struct soap* soap, unsigned int DeviceId, Params,                    \
                      struct ZqManuf__##Op##Response& r)                                   \
    {                                                                                      \
        SIM_BEGIN("ZqManuf:" #Op)                                                          \
        const unsigned check = SimCheckToken(d, DeviceId);                                 \
        r.ZqapiResult = SimResult(soap, check);                                            \
        if (check == kOk) {                                                                \
            Body;                                                                          \
        }                                                                                  \
        return SOAP_OK;                                                                    \
    }

int ZqManuf__Detach(struct soap* soap, unsigned int DeviceId, struct ZqManuf__DetachResponse& r)
{
    SIM_BEGIN("ZqManuf:Detach")
    const unsigned check = SimCheckToken(d, DeviceId);
    r.ZqapiResult = SimResult(soap, check);
    if (check == kOk) {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        d->m_manufId = 0;
    }
    return SOAP_OK;
}

int ZqManuf__GetApplication(struct soap* soap, unsigned int DeviceId, struct ZqManuf__GetApplicationResponse& r)
{
    SIM_BEGIN("ZqManuf:GetApplication")
    const unsigned check = SimCheckToken(d, DeviceId);
    r.ZqapiResult = SimResult(soap, check);
    r.Application = check == kOk ? 1 : 0;
    return SOAP_OK;
}

SIM_MANUF(ExecuteTest, unsigned int Cmd COMMA unsigned int COMMA unsigned int, r.Code = Cmd)
SIM_MANUF(SetApplication, unsigned int COMMA unsigned int, (void)r)
SIM_MANUF(UploadFirmware, struct Zqapi__Buffer* Data COMMA unsigned int Flags,
          std::lock_guard<std::mutex> lock(d->m_mutex);
          d->m_manufLog.push_back("UploadFirmware " + std::to_string(Flags) + " " +
                                  (Data != nullptr ? std::to_string(Data->__size) : std::string("-")));
          r.Progress = Data != nullptr && Data->__ptr != nullptr && Data->__size > 0 ? 100 : 0)
// The VPD items of the sections other than the read-write one, by section (bit 3, which asks for
// the manufacturing service's copy, aside) and keyword.
SIM_MANUF(VpdDelete, unsigned int SectionType COMMA unsigned int COMMA char* Keyword,
          std::lock_guard<std::mutex> lock(d->m_mutex);
          const std::string name = Keyword != nullptr ? Keyword : "-";
          d->m_manufLog.push_back("VpdDelete " + std::to_string(SectionType) + " " + name);
          if (d->m_manufVpd.erase({SectionType & ~8u, name}) == 0) r.ZqapiResult = SimResult(soap, kNotFound))
SIM_MANUF(VpdRead, unsigned int SectionType COMMA unsigned int COMMA char* Keyword COMMA int,
          std::lock_guard<std::mutex> lock(d->m_mutex);
          const std::string name = Keyword != nullptr ? Keyword : "-";
          d->m_manufLog.push_back("VpdRead " + std::to_string(SectionType) + " " + name);
          const auto it = d->m_manufVpd.find({SectionType & ~8u, name});
          if (it == d->m_manufVpd.end()) {
              r.ZqapiResult = SimResult(soap, kNotFound);
          } else {
              r.VpdItem.__ptr = SimBytes(soap, it->second);
              r.VpdItem.__size = static_cast<int>(it->second.size());
          })
SIM_MANUF(VpdReadRaw, unsigned int COMMA unsigned int COMMA unsigned int COMMA int,
          r.VpdData.__ptr = SimBytes(soap, std::vector<std::uint8_t>(16, 0xFF));
          r.VpdData.__size = 16)
SIM_MANUF(VpdWrite, unsigned int SectionType COMMA unsigned int COMMA char* Keyword COMMA struct Zqapi__VpdItem VpdItem,
          std::lock_guard<std::mutex> lock(d->m_mutex);
          const std::string name = Keyword != nullptr ? Keyword : "-";
          d->m_manufLog.push_back("VpdWrite " + std::to_string(SectionType) + " " + name);
          if (VpdItem.__ptr != nullptr && VpdItem.__size >= 0 && VpdItem.__size <= 256)
              d->m_manufVpd[std::make_pair(SectionType & ~8u, name)].assign(VpdItem.__ptr, VpdItem.__ptr + VpdItem.__size))
SIM_MANUF(VpdWriteRaw, unsigned int COMMA unsigned int COMMA unsigned int COMMA struct Zqapi__Buffer, (void)r)
