#include "tools/zqapi/ZqapiScan.h"

#include "Zqapi/public/ZqDescriptionTexts.h"
#include "Zqapi/public/device/ZqDeviceScan.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

// A port's description text of one kind, as the device library makes it; empty when it has none.
std::string ScanPortText(const ZqPortDesc& p, int kind)
{
    char text[256] = {};
    return ZqSuccess(GetPortDescription(&p, kind, text, sizeof text)) ? std::string(text) : std::string();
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
