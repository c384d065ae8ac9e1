#include "tools/zqapi/ZqapiScan.h"

#include "Zqapi/public/device/ZqDeviceScan.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

// The port texts of kinds 0 to 6, the tool's own short forms until the device library names
// ports itself: model name, model and port where needed, model and location, port kind (long
// and short), model and port, serial number as dddd.ddd.ddd.
std::string ScanModelName(const ZqDeviceDesc& d)
{
    std::string name;
    switch (d.m_Category) {
    case ZQAPI_CAT_PCI: name = "ZQA-" + std::to_string(d.m_TypeNumber); break;
    case ZQAPI_CAT_USB: name = "ZQU-" + std::to_string(d.m_TypeNumber); break;
    case ZQAPI_CAT_NW: name = "ZQE-" + std::to_string(d.m_TypeNumber); break;
    case ZQAPI_CAT_NIC:
        if (d.m_SubType == 2) return "Any-Local-IP";
        return "Local IP: " + std::to_string(d.m_IpAddr[0]) + "." + std::to_string(d.m_IpAddr[1]) + "." +
               std::to_string(d.m_IpAddr[2]) + "." + std::to_string(d.m_IpAddr[3]);
    default: return "???";
    }
    if (d.m_SubType > 0) name += static_cast<char>(d.m_SubType + 64);
    return name;
}

std::string ScanPortKind(const ZqPortDesc& p, bool longForm)
{
    const ZqCapSet& s = p.m_Caps;
    if (s.IsEmpty()) return longForm ? "Not available" : "N/A";
    const bool asi = s.Has(86), sdi = s.Has(99);
    if (asi && sdi) return "ASI/SDI";
    if (sdi) return "SDI";
    if (asi) return longForm ? "DVB-ASI" : "ASI";
    if (s.Has(94)) return "IP";
    return "???";
}

std::string ScanSerialText(std::int64_t serial)
{
    std::string digits = std::to_string(serial);
    if (serial < 0 || digits.size() > 10) return "";
    digits.insert(0, 10 - digits.size(), '0');
    return digits.substr(0, 4) + "." + digits.substr(4, 3) + "." + digits.substr(7, 3);
}

std::string ScanPortText(const ZqPortDesc& p, int kind)
{
    const ZqDeviceDesc& d = p.m_DeviceDesc;
    const std::string model = ScanModelName(d);
    const std::string port = " port " + std::to_string(p.m_Port);
    switch (kind) {
    case 0: return model;
    case 1: {
        const bool both = p.m_Caps.Has(52) && p.m_Caps.Has(56);
        const bool several = (p.m_Direction & 1) != 0 ? d.m_NumInputPorts > 1
                             : (p.m_Direction & 2) != 0 ? d.m_NumOutputPorts > 1
                                                        : d.m_NumPorts > 1;
        return both || several ? model + port : model;
    }
    case 2:
        if (d.m_Category == ZQAPI_CAT_PCI) return model + " in slot " + std::to_string(d.m_SlotNumber);
        if (d.m_Category == ZQAPI_CAT_USB) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(d.m_UsbAddress) & 0xFFu);
            return model + " at 0x" + hex;
        }
        return model;
    case 3: return ScanPortKind(p, true);
    case 4: return ScanPortKind(p, false);
    case 5: return model + port;
    case 6: return ScanSerialText(d.m_Serial);
    default: return "";
    }
}

}  // namespace

int Scan(int argc, char** argv)
{
    bool nic = false, network = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--nic")
            nic = true;
        else if (a == "--network")
            network = true;
        else {
            std::fprintf(stderr, "usage: qv-zqapi scan [--nic] [--network]\n");
            return 2;
        }
    }
    std::int32_t count = 0;
    ZQAPI_RESULT r = ScanPortDescs(0, &count, nullptr, network, nic, 1);
    std::vector<ZqPortDesc> ports(static_cast<std::size_t>(count > 0 ? count : 1));
    if (ZqSuccess(r) || r == ZQAPI_E_BUF_TOO_SMALL)
        r = ScanPortDescs(static_cast<std::int32_t>(ports.size()), &count, ports.data(), network, nic, 1);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "%s\n", ZqResultToString(r));
        return 1;
    }
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(ports.size()); ++i) {
        const ZqPortDesc& p = ports[static_cast<std::size_t>(i)];
        std::printf("%lld\t%d", static_cast<long long>(p.m_DeviceDesc.m_Serial), p.m_Port);
        for (int kind = 0; kind <= 6; ++kind) std::printf("\t%s", ScanPortText(p, kind).c_str());
        std::printf("\n");
    }
    return 0;
}

}  // namespace ZqapiTool
