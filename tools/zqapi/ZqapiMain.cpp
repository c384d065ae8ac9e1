// qv-zqapi names results|capabilities|statistics
//     one line per named number: the number, a blank, the name.
// qv-zqapi adapters
//     one JSON object a line per Ethernet adapter of the host: index, name, mac, up, ipv4, ipv6
//     (addresses with their prefix lengths).
// qv-zqapi join LOCAL GROUP[:PORT] [SOURCE]      (IPv6: [GROUP]:PORT)
//     joins the multicast group (from the source only, when given) on the adapter that has the
//     local address, prints "joined GROUP on NAME" and then a line per datagram arriving on the
//     port ("datagram N bytes from ADDR") until standard input closes, and leaves the group.
//     Without a port only the membership is made.
// qv-zqapi svc global|zqe|demod REQUEST [ARGUMENTS]
//     one request to a device service; prints what it returns and the result code's name (see
//     ZqapiService.cpp).
// qv-zqapi scan [--nic] [--network [--devices]]
//     a line per port of the port scan, sorted by serial number: serial number, port number and
//     the port's seven texts (model, model and port, model and location, kind, short kind, model
//     and port always, serial text), tab-separated. The maker's devices are those of the catalogue
//     that QUILLONVIEW_SIMULATED_DEVICES names; --nic adds the host's network-card ports;
//     --network adds the network devices' ports (what the device's channel services admit to,
//     inputs and outputs) and their "at a.b.c.d" texts.
//     --network --devices prints instead one JSON object a line per record of the network-device
//     enumeration (serial, type, ip, port, mac, opmode): the network-device service's list when it
//     runs, else what a discovery Probe on each Ethernet adapter finds; standard error says which.
// qv-zqapi cid SERIAL PORT FREQ [--seconds N] [--demod]
// qv-zqapi cid --file IQFILE [FREQ] [--seconds N] [--demod] [--fast] [--loop]
//     attaches the carrier-ID acquisition to a receiver port (or plays an IQ file as a port would,
//     in real time unless --fast), searches at FREQ Hz, starts each new signal's demodulator with
//     --demod and prints the events as they come, then "info" per signal (ZqapiCid.cpp). The search
//     reads the first 0.9 s of signal and does not search again: a carrier that starts later is
//     not found.
// qv-zqapi describe SERIAL
//     what a second-generation device says about itself, as one JSON document (ZqapiDescribe.cpp).
// qv-zqapi recv SERIAL PORT [--mode M] [--bytes N] [--ip ADDR:PORT[@SOURCE]] [--vlan ID] [--fec] [--stats]
//     [--demod FORM] [--freq HZ] [--isi N]
//     (a serial number 3100000000 to 3199999999 is looked for among the network devices, whose
//     input ports receive through their RTXP channel) attaches to the port exclusively, sets the IP parameters when given (IPv4, or
//     IPv6 in brackets: [ff15::1]:5004; the source filters the sender; --vlan the VLAN the stream
//     comes on; --fec switches SMPTE 2022-1 FEC recovery on, its matrix taken from the FEC
//     packets), on a demodulator port the tuning (--demod a "ZqDemodPars" form tuned at
//     --freq HZ, or --freq alone setting the tuner) and the DVB-S2 input stream (--isi, -2 to
//     255), and the receive mode when given, clears the FIFO, starts reception and
//     writes N bytes (188000 when not given) read from the port to standard output, in one read
//     while N fits the channel's largest read; then "rate R status A B C flags S L", with --stats
//     "ipstat TOTAL MISSING LOST" (the IP port's datagrams received, missing from the stream and
//     lost; "ipstat" and the result's name on a port without them), and the name of the result
//     on standard error.
// qv-zqapi demod SERIAL PORT TYPE FREQ [--stream TYPE VALUES...] [--stats] [--seconds N]
//     attaches the advanced demodulator to the port, sets the tuner frequency (Hz) and the
//     modulation type TYPE (its parameters at their defaults), opens stream 1 of the stream type
//     with up to six selection values when given, receives, and writes the stream's data to
//     standard output: N seconds long, or until two seconds after the last data once the port
//     locked (at most a minute). --stats writes the supported statistics' "zqstat" forms to
//     standard error at the end.
// qv-zqapi t2mi PID PLP < IN > OUT
//     decodes the T2-MI on PID of the transport stream on standard input with the device-less
//     advanced demodulator and writes the PLP's transport stream, every packet of the input,
//     once it ended.
// qv-zqapi form < FORM
//     reads one XML form (or a list of "zqstat" or "strselpar") from standard input, chosen by its
//     root element, and writes the record read back; for "ZqDemodPars" the name of
//     CheckValidity's result goes to standard error. A form that cannot be read prints the result
//     code's name on standard error and exits with 1.
// qv-zqapi convert FROM TO W H < FRAMES > FRAMES
//     raw frames of W x H pixels from the matrix pixel format FROM ("Uyvy10", "V210",
//     "Yuv422P16", ...) to TO, through Uyvy10 when neither side is it.
// qv-zqapi transform OP W H < FRAMES > FRAMES
//     one transform operation by name ("SplitSquareUyvy10", "FrameToFieldsUyvy8", ...); the links
//     or fields of a list are read and written one after the other.
// qv-zqapi mx row STD in|out KEY=VALUE...: a matrix row configuration checked as the stages
//     check it and printed completed for the standard (ZqapiMxRow.cpp).
// qv-zqapi mx send SERIAL:PORT STD N and mx loop IN OUT STD N [options]: an output row and a row
//     with an input and an output of a matrix process, memoryless or DMA-based by the device
//     (ZqapiMxSend.cpp).
// qv-zqapi sdi detect ... and anc embed|deembed|list ...
//     video-standard detection and the classic ancillary-data builder and parser on word files
//     (see ZqapiSdi.cpp); sdi read|write ... frames through an SDI port's frame buffer
//     (ZqapiSdiFrames.cpp); anc mx-embed|mx-deembed and vbi ...: the matrix builder and parser and
//     the SD VBI line codecs (see ZqapiMxAnc.cpp); avstatus SERIAL:PORT: what an input port's
//     receiver reports (ZqapiAvStatus.cpp); framebuf SERIAL:PORT read|write ...: frames through
//     ZqFrameBuffer (ZqapiFrameBuf.cpp).
// qv-zqapi mx fill FORMAT WIDTH LINES COLOUR
//     a picture painted by the matrix frame's fill (see ZqapiMxFrames.cpp).
// qv-zqapi mx receive SERIAL:PORT STD N DIR [--video FMT] [--raw FMT] [--audio] [--anc] ...
//     one input row of a public matrix process, its frames written into DIR (ZqapiMxReceive.cpp).
// qv-zqapi zqe ADDR describe|call SERVICE:OPERATION [NAME=VALUE]...|read PORT [--mode N] --bytes N
//     a network device reached by its IPv4 address (see ZqapiZqe.cpp).

#include "Zqapi/os/OstroStructDescr.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/posix/XpNetworkPosix.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/net/ZqIpNet.h"
#include "Zqapi/inpchannel/Md5DigestText.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/StatisticTable.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Quillonview/foundation/TextConversions.h"
#include "tools/zqapi/ZqapiPixels.h"
#include "tools/zqapi/ZqapiService.h"
#include "tools/zqapi/ZqapiCid.h"
#include "tools/zqapi/ZqapiDemod.h"
#include "tools/zqapi/ZqapiRecv.h"
#include "tools/zqapi/ZqapiRxFifo.h"
#include "tools/zqapi/ZqapiDescribe.h"
#include "tools/zqapi/ZqapiMod.h"
#include "tools/zqapi/ZqapiMxRow.h"
#include "tools/zqapi/ZqapiMxSend.h"
#include "tools/zqapi/ZqapiPeriph.h"
#include "tools/zqapi/ZqapiScan.h"
#include "tools/zqapi/ZqapiFrameBuf.h"
#include "tools/zqapi/ZqapiSdi.h"
#include "tools/zqapi/ZqapiZqe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace Zqapi;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024 * 1024;

int Usage()
{
    std::fprintf(stderr, "usage: qv-zqapi names results|capabilities|statistics|encoders\n"
                         "       qv-zqapi scan [--nic] [--network [--devices]]\n"
                         "       qv-zqapi describe SERIAL\n"
                         "       qv-zqapi recv SERIAL PORT [--mode M] [--bytes N] [--ip ADDR:PORT[@SOURCE]] [--vlan ID] [--fec] [--stats]\n"
                         "            [--demod FORM] [--freq HZ] [--isi N]\n"
                         "       qv-zqapi rxfifo SERIAL PORT video|audio DST:PORT [--format N] [--frames N] [--seconds S] [--data FILE]\n"
                         "       qv-zqapi cid SERIAL PORT FREQ [--seconds N] [--demod]\n"
                         "       qv-zqapi cid --file IQFILE [FREQ] [--seconds N] [--demod] [--fast] [--loop]\n"
                         "       qv-zqapi demod SERIAL PORT TYPE FREQ [--stream TYPE VALUES...] [--stats] [--seconds N]\n"
                         "       qv-zqapi t2mi PID PLP < IN > OUT\n"
                         "       qv-zqapi modcheck TYPE E0 E1 E2\n"
                         "       qv-zqapi modlimit SERIAL PORT CODE [TYPE E0 E1 E2 FREQ]\n"
                         "       qv-zqapi flash SERIAL write FILE [--offset BYTES]\n"
                         "       qv-zqapi digest < FILE\n"
                         "       qv-zqapi zqe ADDR describe|call SERVICE:OPERATION [NAME=VALUE]...|read PORT [--mode N] --bytes N\n"
                         "       qv-zqapi zqe ADDR write PORT [--rate BPS] < FILE\n"
                         "       qv-zqapi form < FORM\n"
                         "       qv-zqapi adapters\n"
                         "       qv-zqapi join LOCAL GROUP [SOURCE]\n"
                         "       qv-zqapi svc global|zqe|demod REQUEST [ARGUMENTS] (qv-zqapi svc: the list)\n"
                         "       qv-zqapi convert FROM TO W H < FRAMES > FRAMES\n"
                         "       qv-zqapi transform OP W H < FRAMES > FRAMES\n"
                         "       qv-zqapi sdi detect F1 F2 BLANK ACTIVE RATE LEVELB PID LINKKIND\n"
                         "       qv-zqapi sdi read|write SERIAL:PORT ... (qv-zqapi sdi: the forms)\n"
                         "       qv-zqapi anc embed|deembed|list|mx-embed|mx-deembed ... (qv-zqapi anc: the forms)\n"
                         "       qv-zqapi vbi vitc|teletext|index|line21|wss ... (qv-zqapi vbi: the forms)\n"
                         "       qv-zqapi mx fill FORMAT WIDTH LINES COLOUR\n"
                         "       qv-zqapi avstatus SERIAL:PORT\n"
                         "       qv-zqapi framebuf SERIAL:PORT read|write N ... (qv-zqapi framebuf: the forms)\n"
                         "       qv-zqapi mx row STD[/LINK] in|out KEY=VALUE...\n"
                         "       qv-zqapi mx send SERIAL:PORT STD N | mx loop IN OUT STD N   [RUN OPTIONS]\n"
                         "       qv-zqapi mx receive SERIAL:PORT STD N DIR [--video FMT] [--raw FMT] [--audio] [--anc]\n"
                         "                          [--workers N] [RUN OPTIONS]\n"
                         "         RUN OPTIONS: --linkstd 0|1 --phases N --delay D --callback-ms MS --report\n"
                         "         (a 2160-line row's four ports: SERIAL:P1,P2,P3,P4)\n");
    return 2;
}

// digest: the MD5 digest text of standard input.
int Digest()
{
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        data.insert(data.end(), buffer, buffer + n);
    std::printf("%s\n", Md5DigestText(data.data(), data.size()).c_str());
    return 0;
}

int Names(const std::string& what)
{
    if (what == "results") {
        ZqForEachResultName([](const ZqResultName& n, void*) { std::printf("%u %s\n", n.code, n.name); }, nullptr);
    } else if (what == "encoders") {
        int count = 0;
        const OstroDescrEntry* entries = OstroDescriptors(count);
        for (int e = 0; e < count; ++e) {
            const OstroStructDescrBase& d = *entries[e].m_Descr;
            for (int i = 0; i < d.GetNumFields(); ++i) {
                const OstroFieldDescr& f = d.GetFields()[i];
                std::string values;
                for (int v = 0; v < f.m_NumValues; ++v)
                    values += (v ? "," : "") + std::to_string(f.m_Values[v]);
                const std::string min = f.m_Kind == 0 ? std::to_string(static_cast<std::uint32_t>(f.m_Min)) : std::to_string(f.m_Min);
                const std::string max = f.m_Kind == 0 ? std::to_string(static_cast<std::uint32_t>(f.m_Max)) : std::to_string(f.m_Max);
                std::printf("%s %s %d %d %d %s %s %s\n", entries[e].m_Name, d.GetFieldNames()[i], f.m_Offset, f.m_Flags,
                            f.m_Kind, min.c_str(), max.c_str(), values.empty() ? "-" : values.c_str());
            }
        }
    } else if (what == "capabilities") {
        for (int n = 0; n < kCapabilityCount; ++n) {
            if (CapabilityTable[n].m_Name)
                std::printf("%d %s\n", n, CapabilityTable[n].m_Name);
        }
    } else if (what == "statistics") {
        for (int i = 0; i < kStatisticCount; ++i)
            std::printf("%d %s\n", StatisticTable[i].m_Id, StatisticTable[i].m_Name);
    } else {
        return Usage();
    }
    return 0;
}

void Write(const std::u16string& text)
{
    const std::string utf8 = WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int Failed(ZQAPI_RESULT result)
{
    std::fprintf(stderr, "%s\n", ZqResultToString(result));
    return 1;
}

template <class Record>
int Echo(const std::u16string& text)
{
    Record record;
    const ZQAPI_RESULT result = record.FromXml(text);
    if (ZqFailed(result))
        return Failed(result);
    std::u16string out;
    const ZQAPI_RESULT written = record.ToXml(out);
    if (ZqFailed(written))
        return Failed(written);
    Write(out);
    return 0;
}

int Form()
{
    std::string input;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (input.size() + n > kMaxInput) {
            std::fprintf(stderr, "input larger than %zu bytes\n", kMaxInput);
            return 2;
        }
        input.append(buffer, n);
    }
    const std::u16string text = Utf8ToWide(input.data(), static_cast<std::int32_t>(input.size()));
    std::u16string root;
    {
        const ZqXmlReader reader(text);
        const int first = reader.FirstChild(0);
        if (!first) {
            std::fprintf(stderr, "no well-formed element in the input\n");
            return Failed(ZQAPI_E_INTERNAL);
        }
        root = reader.Name(first);
    }

    if (root == u"ZqDemodPars") {
        ZqDemodPars pars;
        const ZQAPI_RESULT result = pars.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        const ZQAPI_RESULT written = pars.ToXml(out);
        if (ZqFailed(written))
            return Failed(written);
        Write(out);
        std::fprintf(stderr, "%s\n", ZqResultToString(pars.CheckValidity()));
        return 0;
    }
    if (root == u"zqstat") {
        ZqStatistic* array = nullptr;
        int count = 0;
        const ZQAPI_RESULT result = StatisticsFromXml(text, &array, count);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        const ZQAPI_RESULT written = StatisticsToXml(array, count, out);
        delete[] array;
        if (ZqFailed(written))
            return Failed(written);
        Write(out);
        return 0;
    }
    if (root == u"strselpar") {
        std::vector<ZqStreamSelPars> list;
        const ZQAPI_RESULT result = StreamSelParsFromXml(text, list);
        if (ZqFailed(result))
            return Failed(result);
        for (const ZqStreamSelPars& sel : list) {
            std::u16string out;
            const ZQAPI_RESULT written = sel.ToXml(out);
            if (ZqFailed(written))
                return Failed(written);
            Write(out);
        }
        return 0;
    }
    if (root == u"s2sel") {
        std::int32_t isi = 0;
        const ZQAPI_RESULT result = S2IsiSelFromXml(isi, text);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        S2IsiSelToXml(isi, out);
        Write(out);
        return 0;
    }
    if (root == u"BSprog") {
        ZqBlindScanProgress p;
        const ZQAPI_RESULT result = p.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::printf("BSprog evnt=%d chf=%d res=%d frq=%lld\n", p.m_Event, p.m_ChannelFound ? 1 : 0, p.m_Result,
                    static_cast<long long>(p.m_FreqHz));
        std::u16string out;
        if (ZqSuccess(p.m_DemodPars.ToXml(out)))
            Write(out);
        return 0;
    }
    if (root == u"SPSprog") {
        ZqSpectrumScanProgress p;
        const ZQAPI_RESULT result = p.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::printf("SPSprog evnt=%d res=%d frq=%lld lvl=%d\n", p.m_Event, p.m_Result,
                    static_cast<long long>(p.m_FreqHz), p.m_Level);
        return 0;
    }
    if (root == u"atsc3l1")
        return Echo<ZqAtsc3L1Data>(text);
    if (root == u"t2datal1")
        return Echo<ZqDvbT2L1Data>(text);
    if (root == u"c2l1p2")
        return Echo<ZqDvbC2L1Part2Data>(text);
    if (root == u"c2psd")
        return Echo<ZqDvbC2PlpSigData>(text);
    if (root == u"isdbtpars")
        return Echo<ZqIsdbtParsData>(text);
    if (root == u"ttpsinfo")
        return Echo<ZqTpsInfo>(text);
    if (root == u"t2c2madata")
        return Echo<ZqMaData>(text);
    if (root == u"t2plpblocks")
        return Echo<ZqPlpNumBlocks>(text);
    if (root == u"s2Isi")
        return Echo<ZqS2IsiList>(text);
    if (root == u"s2isidata")
        return Echo<ZqS2IsiSigData>(text);
    std::fprintf(stderr, "no form has the root element %s\n",
                 WideToUtf8(root.data(), static_cast<std::int32_t>(root.size())).c_str());
    return 2;
}

}  // namespace

std::string AddressText(const std::uint8_t* a, bool v6)
{
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, a, buf, sizeof buf);
    return buf;
}

int Adapters()
{
    std::vector<XpAdapterFacts> adapters;
    if (!XpGatherAdapters(adapters)) {
        std::fprintf(stderr, "the links cannot be read\n");
        return 1;
    }
    for (const auto& a : adapters) {
        if (a.m_Link.m_Mac.size() != 6 || (a.m_Link.m_Flags & IFF_LOOPBACK) != 0) continue;
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.m_Link.m_Mac[0], a.m_Link.m_Mac[1],
                      a.m_Link.m_Mac[2], a.m_Link.m_Mac[3], a.m_Link.m_Mac[4], a.m_Link.m_Mac[5]);
        std::string line = "{\"index\":" + std::to_string(a.m_Link.m_Index) + ",\"name\":\"" + a.m_Link.m_Name +
                           "\",\"mac\":\"" + mac + "\",\"up\":" + ((a.m_Link.m_Flags & IFF_UP) ? "true" : "false") +
                           ",\"ipv4\":[";
        for (std::size_t i = 0; i < a.m_V4.size(); ++i) {
            int prefix = 0;
            for (auto b : a.m_V4Mask[i]) prefix += __builtin_popcount(b);
            line += (i ? ",\"" : "\"") + AddressText(a.m_V4[i].data(), false) + "/" + std::to_string(prefix) + "\"";
        }
        line += "],\"ipv6\":[";
        for (std::size_t i = 0; i < a.m_V6.size(); ++i)
            line += (i ? ",\"" : "\"") + AddressText(a.m_V6[i].data(), true) + "/" + std::to_string(a.m_V6Prefix[i]) + "\"";
        line += "]}";
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int Join(const char* localText, const char* groupArgument, const char* sourceText)
{
    std::uint8_t local[16] = {}, group[16] = {};
    // GROUP, GROUP:PORT, or [GROUP]:PORT for IPv6.
    std::string groupString = groupArgument;
    std::uint16_t port = 0;
    if (groupString.size() > 1 && groupString[0] == '[') {
        const auto close = groupString.find(']');
        if (close != std::string::npos && close + 1 < groupString.size() && groupString[close + 1] == ':')
            port = static_cast<std::uint16_t>(std::atoi(groupString.c_str() + close + 2));
        groupString = groupString.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (std::count(groupString.begin(), groupString.end(), ':') == 1) {
        const auto colon = groupString.find(':');
        port = static_cast<std::uint16_t>(std::atoi(groupString.c_str() + colon + 1));
        groupString.resize(colon);
    }
    const char* groupText = groupString.c_str();
    const bool v6 = std::strchr(groupText, ':') != nullptr;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, localText, local) != 1 || inet_pton(v6 ? AF_INET6 : AF_INET, groupText, group) != 1) {
        std::fprintf(stderr, "not addresses of one family: %s %s\n", localText, groupText);
        return 2;
    }
    std::vector<ZqIpSrcFlt> sources;
    if (sourceText != nullptr) {
        ZqIpSrcFlt s{};
        if (inet_pton(v6 ? AF_INET6 : AF_INET, sourceText, s.m_SrcFltIp) != 1) {
            std::fprintf(stderr, "not a source address: %s\n", sourceText);
            return 2;
        }
        sources.push_back(s);
    }
    // The adapter that has the local address.
    std::vector<XpAdapterFacts> adapters;
    XpGatherAdapters(adapters);
    const XpAdapterFacts* adapter = nullptr;
    for (const auto& a : adapters) {
        for (const auto& x : a.m_V4)
            if (!v6 && std::memcmp(x.data(), local, 4) == 0) adapter = &a;
        for (const auto& x : a.m_V6)
            if (v6 && std::memcmp(x.data(), local, 16) == 0) adapter = &a;
    }
    if (adapter == nullptr || adapter->m_Link.m_Mac.size() != 6) {
        std::fprintf(stderr, "no Ethernet adapter has %s\n", localText);
        return 1;
    }
    std::uint8_t used[16] = {};
    if (v6) std::memcpy(used, local, 16);
    IXpSocket* raw = nullptr;
    std::uint32_t index = 0;
    ZQAPI_RESULT r = OpenIpRxSocket(v6, adapter->m_Link.m_Mac.data(), 0, used, group, port, &raw, &index);
    std::unique_ptr<IXpSocket> socket(raw);
    if (r == ZQAPI_OK && socket) r = JoinMulticastGroups(v6, index, socket.get(), local, group, sources);
    if (r != ZQAPI_OK || !socket) {
        std::fprintf(stderr, "%s\n", ZqResultToString(r != ZQAPI_OK ? r : ZQAPI_E_BIND));
        return 1;
    }
    std::printf("joined %s on %s\n", groupText, adapter->m_Link.m_Name.c_str());
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {socket->NativeHandle(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) break;
        if (fds[0].revents != 0) {
            char drop[256];
            if (read(0, drop, sizeof drop) <= 0) break;
        }
        if (fds[1].revents != 0) {
            std::uint8_t buf[65536];
            int n = sizeof buf;
            sockaddr_storage from{};
            int fromLength = sizeof from;
            if (socket->RecvFrom(buf, &n, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) != ZQAPI_OK) continue;
            const void* a = v6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr)
                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&from)->sin_addr);
            std::printf("datagram %d bytes from %s\n", n, AddressText(static_cast<const std::uint8_t*>(a), v6).c_str());
            std::fflush(stdout);
        }
    }
    LeaveMulticastGroups(v6, index, socket.get(), local, group, sources);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "adapters")
        return Adapters();
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "join")
        return Join(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (argc >= 2 && std::string(argv[1]) == "svc")
        return ZqapiTool::Service(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "names")
        return Names(argv[2]);
    if (argc >= 2 && std::string(argv[1]) == "cid")
        return ZqapiTool::Cid(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "recv")
        return ZqapiTool::Recv(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "rxfifo")
        return ZqapiTool::RxFifo(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "demod")
        return ZqapiTool::Demod(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "t2mi")
        return ZqapiTool::T2Mi(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "scan")
        return ZqapiTool::Scan(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "describe")
        return ZqapiTool::Describe(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "form")
        return Form();
    if (argc == 6 && std::string(argv[1]) == "convert")
        return ZqapiTool::Convert(argv[2], argv[3], argv[4], argv[5]);
    if (argc >= 2 && std::string(argv[1]) == "sdi")
        return ZqapiTool::Sdi(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "mx" &&
        (std::string(argv[2]) == "fill" || std::string(argv[2]) == "rx" || std::string(argv[2]) == "tx"))
        return ZqapiTool::MxFrames(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "anc")
        return ZqapiTool::Anc(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "vbi")
        return ZqapiTool::Vbi(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "avstatus")
        return ZqapiTool::AvStatus(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "framebuf")
        return ZqapiTool::FrameBuf(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "transform")
        return ZqapiTool::Transform(argv[2], argv[3], argv[4]);
    if (argc == 2 && std::string(argv[1]) == "digest")
        return Digest();
    if (argc >= 2 && std::string(argv[1]) == "modcheck")
        return ZqapiTool::ModCheck(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "mx" && std::string(argv[2]) == "receive")
        return ZqapiTool::MxReceive(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "mx" && std::string(argv[2]) == "row")
        return ZqapiTool::MxRow(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "mx" && std::string(argv[2]) == "send")
        return ZqapiTool::MxSend(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "mx" && std::string(argv[2]) == "loop")
        return ZqapiTool::MxLoop(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "flash")
        return ZqapiTool::Flash(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "modlimit")
        return ZqapiTool::ModLimit(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "zqe")
        return ZqapiTool::Zqe(argc, argv);
    return Usage();
}
