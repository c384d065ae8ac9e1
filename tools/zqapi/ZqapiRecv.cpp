#include "tools/zqapi/ZqapiRecv.h"
#include "tools/zqapi/ZqapiPortNote.h"

#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "platform/devices/network/SimNetworkDevices.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

int RecvUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi recv SERIAL PORT [--mode M] [--bytes N] [--ip ADDR:PORT[@SOURCE]] [--vlan ID] [--fec] [--stats]\n"
                         "                       [--demod FORM] [--freq HZ] [--isi N]\n");
    return 2;
}

bool RecvNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0 && out >= low && out <= high;
}

// "ADDR:PORT[@SOURCE]" with IPv4 addresses.
// An address: IPv4 as it stands, IPv6 in brackets. The first IPv6 address sets the flag; the
// source must be of the destination's version.
bool RecvAddress(const std::string& text, ZqIpPars& pars, std::uint8_t* out, bool source)
{
    const bool v6 = !text.empty() && text.front() == '[' && text.back() == ']';
    if (source && v6 != ((pars.m_Flags & 1) != 0)) return false;
    if (v6) {
        if (inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), out) != 1) return false;
        pars.m_Flags |= 1;
        return true;
    }
    return inet_pton(AF_INET, text.c_str(), out) == 1;
}

bool RecvIpPars(const std::string& text, ZqIpPars& pars)
{
    const std::size_t at = text.find('@');
    const std::string destination = text.substr(0, at);
    const std::size_t colon = destination.rfind(':');
    if (colon == std::string::npos) return false;
    long long port = 0;
    if (!RecvNumber(destination.substr(colon + 1).c_str(), 1, 65535, port)) return false;
    if (!RecvAddress(destination.substr(0, colon), pars, pars.m_Ip, false)) return false;
    pars.m_Port = static_cast<std::uint16_t>(port);
    if (at != std::string::npos && !RecvAddress(text.substr(at + 1), pars, pars.m_SrcFltIp, true)) return false;
    pars.m_Protocol = 2;
    return true;
}

}  // namespace

int Recv(int argc, char** argv)
{
    if (argc < 4) return RecvUsage();
    long long serial = 0, port = 0, mode = -1, bytes = 188 * 1000;
    if (!RecvNumber(argv[2], 0, INT64_MAX, serial) || !RecvNumber(argv[3], 1, 1 << 20, port)) return RecvUsage();
    bool haveIp = false;
    ZqIpPars ip;
    bool stats = false, fec = false;
    // A demodulator port: the parameters as a "ZqDemodPars" form, the frequency, the input stream.
    std::string demodForm;
    long long freq = -1, isi = -3;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stats" || a == "--fec") {
            (a == "--stats" ? stats : fec) = true;
            continue;
        }
        if (i + 1 >= argc) return RecvUsage();
        const char* v = argv[++i];
        if (a == "--mode") {
            if (!RecvNumber(v, 0, 0xFFFFFFFFLL, mode)) return RecvUsage();
        } else if (a == "--bytes") {
            if (!RecvNumber(v, 0, 1LL << 31, bytes) || bytes % 4 != 0) return RecvUsage();
        } else if (a == "--demod") {
            demodForm = v;
        } else if (a == "--freq") {
            if (!RecvNumber(v, 0, INT64_MAX, freq)) return RecvUsage();
        } else if (a == "--isi") {
            if (!RecvNumber(v, -2, 255, isi)) return RecvUsage();
        } else if (a == "--ip") {
            if (!RecvIpPars(v, ip)) return RecvUsage();
            haveIp = true;
        } else if (a == "--vlan") {
            long long vlan = 0;
            if (!RecvNumber(v, 1, 4095, vlan)) return RecvUsage();
            ip.m_VlanId = static_cast<std::int32_t>(vlan);
        } else {
            return RecvUsage();
        }
    }
    // Forward error correction of the stream, its matrix from the FEC packets.
    if ((fec || ip.m_VlanId != 0) && !haveIp) return RecvUsage();
    if (fec) ip.m_FecMode = 1;
    // The demodulator is tuned with the parameters; a frequency alone sets the tuner.
    ZqDemodPars pars;
    if (!demodForm.empty()) {
        const std::u16string wide(demodForm.begin(), demodForm.end());
        if (ZqFailed(pars.FromXml(wide))) {
            std::fprintf(stderr, "--demod: not a ZqDemodPars form\n");
            return 2;
        }
        if (freq < 0) return RecvUsage();
    }

    // Network devices have serial numbers of their own range; they are looked for only there.
    const bool network = serial >= 3100000000LL && serial <= 3199999999LL;
    if (network) Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    ZqDeviceInt device;
    ZQAPI_RESULT r = device.AttachToSerialInt(serial, false, network);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "%s\n", ZqResultToString(r));
        return 1;
    }
    ZqInpChannel channel;
    r = channel.AttachToPort(&device, static_cast<std::int32_t>(port), true, false);
    if (ZqFailed(r)) PrintPortProblems(serial, port);
    if (ZqSuccess(r) && haveIp) r = channel.SetIpPars(&ip);
    if (ZqSuccess(r) && !demodForm.empty()) r = channel.Tune(freq, &pars);
    if (ZqSuccess(r) && demodForm.empty() && freq >= 0) r = channel.SetTunerFrequency(freq, 0);
    if (ZqSuccess(r) && isi != -3) r = channel.SetIsiSelection(static_cast<std::int32_t>(isi));
    if (ZqSuccess(r) && mode >= 0) r = channel.SetRxMode(static_cast<std::int32_t>(mode));
    if (ZqSuccess(r)) r = channel.ClearFifo();
    if (ZqSuccess(r)) r = channel.SetRxControl(1);
    if (ZqSuccess(r)) {
        // The largest single read: the receive FIFO's size, within the bound of every channel.
        std::int32_t largest = 0x3FFF00;
        std::int32_t fifo = 0;
        if (ZqSuccess(channel.GetMaxFifoSize(fifo)) && fifo > 0 && fifo < largest) largest = fifo & ~3;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<long long>(bytes, largest)) + 4);
        // 4-byte aligned storage for the reads.
        std::uint8_t* data = buffer.data() + ((4 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 4) % 4);
        long long left = bytes;
        while (left > 0 && ZqSuccess(r)) {
            const auto n = static_cast<std::int32_t>(std::min<long long>(left, largest));
            r = channel.Read(data, n);
            if (ZqSuccess(r)) std::fwrite(data, 1, static_cast<std::size_t>(n), stdout);
            left -= n;
        }
        std::fflush(stdout);
    }
    if (channel.IsAttached()) {
        std::int32_t rate = 0, a = -1, b = -1, c = -1, d, e, f, status = 0, latched = 0;
        channel.GetTsRateBps(rate);
        channel.GetStatus(a, b, c, d, e, f);
        channel.GetFlags(status, latched);
        std::fprintf(stderr, "rate %d status %d %d %d flags %d %d\n", rate, a, b, c, status, latched);
        if (stats) {
            IpRxStatistics s{};
            const ZQAPI_RESULT q = channel.GetIpStat(s);
            if (ZqSuccess(q))
                std::fprintf(stderr, "ipstat %u %u %u\n", s.m_Total, s.m_Missing, s.m_Lost);
            else
                std::fprintf(stderr, "ipstat %s\n", ZqResultToString(q));
        }
        channel.SetRxControl(0);
        channel.Detach(1);
    }
    std::fprintf(stderr, "%s\n", ZqResultToString(r));
    device.Detach();
    return ZqSuccess(r) ? 0 : 1;
}

}  // namespace ZqapiTool
