/*
 * Prints what a scan finds to stdout, in one of two forms chosen by the options. By default it
 * runs the port scan and writes a tab-separated line per port, with the description texts as
 * columns. With the device option it skips that scan and writes a JSON line per enumerated network
 * device instead. Errors and the device summary go to stderr, so stdout holds nothing but records.
 */
#include "tools/zqapi/ZqapiScan.h"

#include "Zqapi/public/ZqDescriptionTexts.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/rpc/ZqeDiscovery.h"
#include "platform/devices/network/SimNetworkDevices.h"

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

// One JSON object a line per record of the network-device enumeration.
int ScanNetworkRecords()
{
    Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    std::vector<ZqeDeviceInfo> records(512);
    ZqeListSource source = ZqeListSource::Service;
    // At most 512 records are filled in; source reports where the list came from and decides the
    // messages and exit status below.
    const int n = ZqeEnumerateDevices(records.data(), static_cast<int>(records.size()), false, &source);
    for (int i = 0; i < n; ++i) {
        const ZqeDeviceInfo& d = records[static_cast<std::size_t>(i)];
        std::printf("{\"serial\": %lld, \"type\": %d, \"ip\": \"%u.%u.%u.%u\", \"port\": %d, "
                    "\"mac\": \"%02x:%02x:%02x:%02x:%02x:%02x\", \"opmode\": %d}\n",
                    static_cast<long long>(d.m_Serial), d.m_TypeNumber, d.m_Ip[0], d.m_Ip[1], d.m_Ip[2], d.m_Ip[3],
                    d.m_Port, d.m_Mac[0], d.m_Mac[1], d.m_Mac[2], d.m_Mac[3], d.m_Mac[4], d.m_Mac[5], d.m_OpMode);
    }
    // Pushes the records out before the summary goes to stderr, which keeps them in order when
    // both streams share a terminal.
    std::fflush(stdout);
    // Having no source is a failure, unlike an empty list from a working source, which reports 0
    // network devices and returns 0.
    if (source == ZqeListSource::None) {
        std::fprintf(stderr, "no list of network devices: neither the network-device service nor the host's "
                             "adapters could be read\n");
        return 1;
    }
    std::fprintf(stderr, "%d network device%s from %s\n", n, n == 1 ? "" : "s",
                 source == ZqeListSource::Service ? "the network-device service" : "the discovery probe");
    return 0;
}

}  // namespace

int Scan(int argc, char** argv)
{
    bool nic = false, network = false, devices = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--nic")
            nic = true;
        else if (a == "--network")
            network = true;
        else if (a == "--devices")
            devices = true;
        else {
            std::fprintf(stderr, "usage: qv-zqapi scan [--nic] [--network [--devices]]\n");
            return 2;
        }
    }
    // Tested after the loop so that the two options may come in either order.
    if (devices && !network) {
        std::fprintf(stderr, "usage: qv-zqapi scan [--nic] [--network [--devices]]\n");
        return 2;
    }
    if (devices) return ScanNetworkRecords();
    if (network) Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    std::int32_t count = 0;
    // The first call offers no room and only asks for the count; the second fills a vector of that
    // size, at least one element.
    ZQAPI_RESULT r = ScanPortDescs(0, &count, nullptr, network, nic, 1);
    std::vector<ZqPortDesc> ports(static_cast<std::size_t>(count > 0 ? count : 1));
    // A too-small buffer is an expected answer to the size query, so it does not stop the second
    // call.
    if (ZqSuccess(r) || r == ZQAPI_E_BUF_TOO_SMALL)
        r = ScanPortDescs(static_cast<std::int32_t>(ports.size()), &count, ports.data(), network, nic, 1);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "%s\n", ZqResultToString(r));
        return 1;
    }
    // Bounded by the vector as well, in case the second call counts more ports than the first.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(ports.size()); ++i) {
        const ZqPortDesc& p = ports[static_cast<std::size_t>(i)];
        std::printf("%lld\t%d", static_cast<long long>(p.m_DeviceDesc.m_Serial), p.m_Port);
        // A missing text still gets its tab, so each line has nine columns: serial, port and kinds
        // 0 to 6.
        for (int kind = 0; kind <= 6; ++kind) std::printf("\t%s", ScanPortText(p, kind).c_str());
        std::printf("\n");
    }
    return 0;
}

}  // namespace ZqapiTool
