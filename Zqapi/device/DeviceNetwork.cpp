// The network devices as classic devices: made from the enumeration's records, their ports found
// through the channel services, and the family's scanner.

#include "Zqapi/device/Device.h"

#include "Zqapi/device/ZqeDeviceSession.h"

#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqeDiscovery.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Zqapi {

namespace {

constexpr int kNetCapInput = 52;
constexpr int kNetCapOutput = 56;
constexpr int kNetCapTs = 80;
// The services tell a port's direction, not its interface: the family's ports carry their
// transport streams as DVB-ASI, and are described so; the input ports of the receiver models
// (type numbers from 3200, the "ZQM-" models) are demodulators instead.
constexpr int kNetCapAsi = 86;
constexpr int kNetCapDemod = 89;
constexpr int kNetFirstReceiverType = ZQE_FIRST_RECEIVER_TYPE;
// A receiver's demodulator port is tuned through the classic form of the demodulation
// (modulation type and three packed values) and has LNB and antenna-power control: it is offered
// every standard that form carries, with a symbol rate to enter; the device refuses, when tuned,
// a standard it cannot receive. The form has no inversion of its own apart from the settings, so
// the port finds the spectrum's inversion itself.
constexpr int kNetDemodCaps[] = {
    35,   // antenna power
    36,   // LNB
    41,   // automatic spectral inversion
    43,   // manual symbol rate
    189,  // ATSC
    197,  // DVB-S
    198,  // DVB-S2
    200,  // DVB-T
    208,  // QAM annex A
    209,  // QAM annex B
    210,  // QAM annex C
};

// How a channel service answered a probing attach of a port.
enum class NetPortAnswer { Present, Absent, Silent };

NetPortAnswer NetProbeAnswer(int status, std::uint32_t result)
{
    if (status != 0) return NetPortAnswer::Silent;
    // A port in use by another host is still there.
    return result < 0x1000 || result == ZQAPI_E_IN_USE ? NetPortAnswer::Present : NetPortAnswer::Absent;
}

int NetServicePort(const ZqeDeviceInfo& record) { return record.m_Port > 0 && record.m_Port < 65536 ? record.m_Port : 8000; }

bool NetParseDotted(const char* text, std::uint8_t out[4])
{
    if (text == nullptr) return false;
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    const unsigned v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

}  // namespace

ZQAPI_RESULT Device::OpenNetwork(const ZqeDeviceInfo& record, Device** out)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const std::string endpoint = ZqeEndpoint(record.m_Ip, NetServicePort(record));
    ZqInpChannelRpc inp;
    ZqOutpChannelRpc outp;
    inp.SetEndpoint(endpoint);
    outp.SetEndpoint(endpoint);
    std::vector<ZqCapSet> caps;
    // A probe holds the port on the device as an attach does: each one that was granted is
    // detached at once (its answer changes nothing of what the probe found).
    const auto release = [](auto& rpc, std::uint32_t result, std::uint32_t channel) {
        if (result >= 0x1000) return;
        std::uint32_t detached = 0;
        rpc.Detach(channel, detached);
    };
    for (int port = 1; port <= ZQE_MAX_PORTS; ++port) {
        std::uint32_t result = 0, channel = 0;
        int status = inp.Attach(port, true, result, channel);
        if (status == 0) release(inp, result, channel);
        NetPortAnswer answer = NetProbeAnswer(status, result);
        if (answer == NetPortAnswer::Silent) return ZQAPI_E_COMMUNICATION;
        if (answer == NetPortAnswer::Present) {
            const bool receiver = record.m_TypeNumber >= kNetFirstReceiverType;
            ZqCapSet set =
                ZqCapSet(kNetCapInput) | ZqCapSet(kNetCapTs) | ZqCapSet(receiver ? kNetCapDemod : kNetCapAsi);
            if (receiver)
                for (const int c : kNetDemodCaps) set = set | ZqCapSet(c);
            caps.push_back(set);
            continue;
        }
        result = 0;
        status = outp.Attach(port, true, result, channel);
        if (status == 0) release(outp, result, channel);
        answer = NetProbeAnswer(status, result);
        if (answer == NetPortAnswer::Silent) return ZQAPI_E_COMMUNICATION;
        if (answer == NetPortAnswer::Absent) break;
        caps.push_back(ZqCapSet(kNetCapOutput) | ZqCapSet(kNetCapTs) | ZqCapSet(kNetCapAsi));
    }
    auto* device = new (std::nothrow) Device(ZqFamily::Network);
    if (device == nullptr) return ZQAPI_E_OUT_OF_MEM;
    device->m_zqe = record;
    device->m_zqeSession = std::make_unique<ZqeDeviceSession>(record);
    device->m_info.m_Serial = record.m_Serial;
    device->m_info.m_TypeNumber = record.m_TypeNumber;
    device->m_info.m_FirmwareVersion = record.m_FirmwareVersion;
    device->m_info.m_FirmwareVariant = record.m_FirmwareVariant;
    device->m_info.m_NumPorts = static_cast<std::int32_t>(caps.size());
    device->m_caps = std::move(caps);
    *out = device;
    return ZQAPI_OK;
}

ZQAPI_RESULT ScanNetworkFamily(int mode, int familyFlag, int capacity, int* count, ZqDeviceDesc* array, Device** out,
                               const ZqScanKeys& keys, int* passed)
{
    if (count != nullptr) *count = 0;
    if (passed != nullptr) *passed = 0;
    if (mode < 0 || mode > 4) return ZQAPI_E_INVALID_MODE;
    if (mode == 2) return ZQAPI_E_NO_SUCH_DEVICE;
    if (mode != 0 && out == nullptr) return ZQAPI_E_INVALID_ARG;
    std::vector<ZqeDeviceInfo> records(512);
    ZqeListSource source = ZqeListSource::None;
    const int n = ZqeEnumerateDevices(records.data(), static_cast<int>(records.size()), false, &source);
    // Neither the service's list nor the host's adapters could be read: there is no list at all,
    // which is not the same as an empty one.
    if (source == ZqeListSource::None) return ZQAPI_E_NOT_FOUND;
    records.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    std::uint8_t wanted[4] = {};
    const bool addressOk = mode == 4 && NetParseDotted(keys.m_Address, wanted);
    int found = 0;
    int typeSeen = 0;
    ZQAPI_RESULT result = ZQAPI_E_NO_SUCH_DEVICE;
    for (const ZqeDeviceInfo& record : records) {
        if (record.m_OpMode != 0 && familyFlag != 1) continue;
        bool match = false;
        switch (mode) {
        case 0: {
            // A device that does not answer is not listed.
            Device* d = nullptr;
            if (ZqFailed(Device::OpenNetwork(record, &d))) continue;
            if (found < capacity && array != nullptr) d->GetDescriptor(array[found]);
            d->Release();
            ++found;
            continue;
        }
        case 1: match = record.m_Serial == keys.m_Serial; break;
        case 3:
            if (record.m_TypeNumber == keys.m_TypeNumber) {
                match = typeSeen == keys.m_DeviceIndex;
                ++typeSeen;
            }
            break;
        case 4: match = addressOk && std::memcmp(record.m_Ip, wanted, 4) == 0; break;
        default: break;
        }
        if (!match) continue;
        Device* d = nullptr;
        result = Device::OpenNetwork(record, &d);
        if (ZqSuccess(result)) {
            *out = d;
            found = 1;
        }
        break;
    }
    if (mode == 3 && found == 0 && passed != nullptr) *passed = typeSeen;
    if (count != nullptr) *count = found;
    if (mode == 0) {
        if (found == 0) return ZQAPI_E_NO_DEVICE;
        return array != nullptr && found > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    }
    return result;
}

}  // namespace Zqapi
