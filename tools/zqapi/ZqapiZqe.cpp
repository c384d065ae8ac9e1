// qv-zqapi zqe ADDR describe
//     attaches to the network device at the IPv4 address ADDR (device service on TCP port 8000),
//     reads its descriptor and display name, detaches, and prints one JSON object: serial, type,
//     firmware, variant, ip, mac, opmode, port, name, result (the name of the first failing
//     result, "ZQAPI_OK" when none).
// qv-zqapi zqe ADDR call SERVICE:OPERATION [NAME=VALUE]...
//     sends one request of the service (ZqDev, ZqInp, ZqOutp on port 8000; ZqDbg, ZqManuf on
//     8001) through the library's own client: the fields given (plain values; a record as its
//     XML) are read into the operation's request record, and the answer is read as the proxies
//     read it. Prints {"status": S, "response": {NAME: TEXT, ...}}: S is the status the library
//     gives (0 for an answer, 1, 2, 8, 12 or 39 for a fault, 3 for another element, 4 for a
//     value that does not fit its type, 44 for an answer without ZqapiResult, the HTTP status for
//     another page, 28 when the device cannot be reached); the response holds the response
//     record's members as the library's writer writes them (a record as its inner XML). A field
//     the request does not have, or a request the services do not know, is refused (exit 2)
//     before anything is sent. The manufacturing service's tokens are not made here.
// qv-zqapi zqe ADDR read PORT [--mode N] --bytes N
//     attaches input port PORT (from 1) with its data path, sets the receive mode when given,
//     starts reception, writes N bytes read from the port to standard output (waiting at most
//     10 s), then "rate R status A B C D flags F L" and the result's name on standard error.
// qv-zqapi zqe ADDR write PORT [--rate BPS] < FILE
//     attaches output port PORT (from 1) with its transmit path, sets the rate (20,000,000 bit/s
//     unless given) and the hold state, writes standard input paced by the FIFO load, the send
//     state once a quarter of a second of the stream is queued (or the input ended), waits until
//     the device acknowledged every block, goes idle and detaches; then "written N flags F L" and
//     the result's name on standard error. A last part shorter than one 1024-byte block is not
//     sent (said on standard error).
// The network devices of the catalogue that QUILLONVIEW_SIMULATED_DEVICES names run in this
// process, on their loopback addresses.

#include "tools/zqapi/ZqapiZqe.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqRpcProxy.h"
#include "Zqapi/rpc/ZqeInputPort.h"
#include "Zqapi/rpc/ZqeOutputPort.h"
#include "Zqapi/rpc/ZqeSoap.h"
#include "platform/devices/network/SimNetworkDevices.h"

#include "soapH.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zqapi;

namespace ZqapiTool {

namespace {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string XmlUnescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        static const std::pair<const char*, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto& [name, c] : entities)
            if (text.compare(i, std::strlen(name), name) == 0) {
                out += c;
                i += std::strlen(name) - 1;
                done = true;
                break;
            }
        if (!done) out += '&';
    }
    return out;
}

bool ParseAddress(const char* text, std::uint8_t ip[4])
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    std::memcpy(ip, &a, 4);
    return true;
}

// ---- describe ----

int Describe(const std::uint8_t ip[4])
{
    ZqDeviceRpc dev;
    dev.SetEndpoint(ZqeEndpoint(ip, 8000));
    std::uint32_t failure = ZQAPI_OK;
    auto check = [&](int status, const std::uint32_t& result) {
        const std::uint32_t r = status != 0 ? ZQAPI_E_COMMUNICATION : result;
        if (failure == ZQAPI_OK && r >= 0x1000) failure = r;
        return r < 0x1000;
    };
    std::uint32_t result = 0, id = 0;
    ZqeDeviceInfo info;
    char name[256] = "";
    if (check(dev.Attach(result, id), result)) {
        check(dev.GetDescriptor(result, info), result);
        check(dev.GetDisplayName(id, result, name, sizeof name), result);
        check(dev.Detach(id, result), result);
    }
    char mac[32];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", info.m_Mac[0], info.m_Mac[1], info.m_Mac[2],
                  info.m_Mac[3], info.m_Mac[4], info.m_Mac[5]);
    char address[32];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", info.m_Ip[0], info.m_Ip[1], info.m_Ip[2], info.m_Ip[3]);
    std::printf("{\"serial\": %lld, \"type\": %d, \"firmware\": %d, \"variant\": %d, \"ip\": \"%s\", \"mac\": \"%s\", "
                "\"opmode\": %d, \"port\": %d, \"name\": %s, \"result\": \"%s\"}\n",
                static_cast<long long>(info.m_Serial), info.m_TypeNumber, info.m_FirmwareVersion,
                info.m_FirmwareVariant, address, mac, info.m_OpMode, info.m_Port, JsonString(name).c_str(),
                ZqResultToString(failure));
    return failure == ZQAPI_OK ? 0 : 1;
}

// ---- call ----
//
// The request and its answer go through the library's own runtime: the fields given are read into
// the operation's request record by the generated reader, the record is written and sent as every
// proxy sends one, and the answer is read by the same rules as the proxies read theirs (the
// response element that the operation names, lenient reading, a fault's status, an unknown element
// after the response, ZqapiResult required). What is printed is the response record as the library
// holds it, written out again by its writer.

// The members of the element inside the body of a message that our writer wrote: name and text
// (inner XML for one with children).
bool ReadMembers(const std::string& xml, std::vector<std::pair<std::string, std::string>>& out)
{
    std::size_t at = xml.find('>');
    if (at == std::string::npos) return false;
    if (xml[at - 1] == '/') return true;
    const std::size_t last = xml.rfind("</");
    for (int guard = 0; guard < 10000; guard++) {
        at = xml.find('<', at);
        if (at == std::string::npos || at >= last) return true;
        const std::size_t e = xml.find_first_of(" />", at + 1);
        const std::size_t tagEnd = xml.find('>', at);
        if (e == std::string::npos || tagEnd == std::string::npos) return false;
        const std::string name = xml.substr(at + 1, e - at - 1);
        if (xml[tagEnd - 1] == '/') {
            out.emplace_back(name, "");
            at = tagEnd + 1;
            continue;
        }
        // Our writer nests no element in one of the same name.
        const std::size_t stop = xml.find("</" + name + ">", tagEnd);
        if (stop == std::string::npos) return false;
        out.emplace_back(name, XmlUnescape(xml.substr(tagEnd + 1, stop - tagEnd - 1)));
        at = stop + name.size() + 3;
    }
    return false;
}

// The response element of an operation: "P:OpResponse", but SetIpPars of the channel services is
// answered under "P:ChannelSetIpParsResponse".
std::string ResponseElement(const std::string& operation)
{
    const std::size_t colon = operation.find(':');
    const std::string prefix = operation.substr(0, colon);
    if ((prefix == "ZqInp" || prefix == "ZqOutp") && operation.substr(colon + 1) == "SetIpPars")
        return prefix + ":ChannelSetIpParsResponse";
    return operation + "Response";
}

// Reads one element of the text through the runtime's dispatch by type or tag: the record and its
// type, or null with the context's error.
void* ReadElement(soap* ctx, const std::string& xml, int& type)
{
    std::istringstream in(xml);
    ctx->is = &in;
    void* object = nullptr;
    if (soap_begin_recv(ctx) == SOAP_OK && soap_envelope_begin_in(ctx) == SOAP_OK && soap_recv_header(ctx) == SOAP_OK &&
        soap_body_begin_in(ctx) == SOAP_OK)
        object = soap_getelement(ctx, nullptr, &type);
    ctx->is = nullptr;
    return object;
}

// The element written by the runtime's writer.
std::string WriteElement(soap* ctx, const void* object, const char* tag, int type)
{
    std::ostringstream out;
    ctx->os = &out;
    soap_begin_send(ctx);
    soap_putelement(ctx, object, tag, 0, type);
    soap_end_send(ctx);
    ctx->os = nullptr;
    // From the element on (without the XML declaration before it).
    const std::string text = out.str();
    const std::size_t at = text.find("<" + std::string(tag));
    return at == std::string::npos ? std::string() : text.substr(at);
}

int Call(const std::uint8_t ip[4], const std::string& operation, const std::vector<std::string>& fields)
{
    const std::size_t colon = operation.find(':');
    const std::string prefix = operation.substr(0, colon);
    ZqeService service;
    if (prefix == "ZqDev") service = ZqeService::Device;
    else if (prefix == "ZqInp") service = ZqeService::InpChannel;
    else if (prefix == "ZqOutp") service = ZqeService::OutpChannel;
    else if (prefix == "ZqDbg") service = ZqeService::Debug;
    else if (prefix == "ZqManuf") service = ZqeService::Manuf;
    else {
        std::fprintf(stderr, "unknown service \"%s\"\n", prefix.c_str());
        return 2;
    }
    if (colon == std::string::npos || colon + 1 >= operation.size()) return 2;
    std::string envelope = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope";
    for (const Namespace* n = ZqeNamespaces(service); n->id != nullptr; n++)
        envelope += std::string(" xmlns:") + n->id + "=\"" + n->ns + "\"";
    envelope += "><SOAP-ENV:Body><" + operation + ">";
    std::vector<std::string> names;
    for (const auto& f : fields) {
        const std::size_t eq = f.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "a field is NAME=VALUE: \"%s\"\n", f.c_str());
            return 2;
        }
        names.push_back(f.substr(0, eq));
        envelope += "<" + names.back() + ">" + XmlEscape(f.substr(eq + 1)) + "</" + names.back() + ">";
    }
    envelope += "</" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

    std::unique_ptr<soap, void (*)(soap*)> ctx(ZqeNewSoap(service), ZqeFreeSoap);
    if (!ctx) return 2;
    // Written as the proxies write theirs: no type attributes.
    soap_set_omode(ctx.get(), SOAP_XML_NOTYPE);
    // The request record, as the library's reader makes it of the fields.
    int requestType = 0;
    void* request = ReadElement(ctx.get(), envelope, requestType);
    if (request == nullptr) {
        std::fprintf(stderr, "\"%s\" with these fields is no request of the services (status %d)\n", operation.c_str(),
                     ctx->error);
        return 2;
    }
    const std::string written = WriteElement(ctx.get(), request, operation.c_str(), requestType);
    if (written.compare(0, operation.size() + 1, "<" + operation) != 0) {
        std::fprintf(stderr, "\"%s\" is no request of the services\n", operation.c_str());
        return 2;
    }
    for (const std::string& name : names)
        if (written.find("<" + name + ">") == std::string::npos && written.find("<" + name + "/>") == std::string::npos) {
            std::fprintf(stderr, "\"%s\" has no field \"%s\"\n", operation.c_str(), name.c_str());
            return 2;
        }

    // The exchange, step by step as a proxy's call runs it.
    soap* c = ctx.get();
    const int port = service == ZqeService::Debug || service == ZqeService::Manuf ? 8001 : 8000;
    const std::string endpoint = ZqeEndpoint(ip, port);
    c->encodingStyle = nullptr;
    c->header = nullptr;
    soap_markelement(c, request, requestType);
    int status = soap_begin_count(c);
    if (status == SOAP_OK && (c->mode & SOAP_IO_LENGTH) != 0)
        status = soap_envelope_begin_out(c) || soap_putheader(c) || soap_body_begin_out(c) ||
                         soap_putelement(c, request, operation.c_str(), 0, requestType) || soap_body_end_out(c) ||
                         soap_envelope_end_out(c)
                     ? c->error
                     : SOAP_OK;
    if (status == SOAP_OK) status = soap_end_count(c);
    void* response = nullptr;
    int responseType = 0;
    if (status == SOAP_OK) {
        if (soap_connect(c, endpoint.c_str(), "") || soap_envelope_begin_out(c) || soap_putheader(c) ||
            soap_body_begin_out(c) || soap_putelement(c, request, operation.c_str(), 0, requestType) ||
            soap_body_end_out(c) || soap_envelope_end_out(c) || soap_end_send(c)) {
            status = soap_closesock(c);
        } else if (soap_begin_recv(c) || soap_envelope_begin_in(c) || soap_recv_header(c) || soap_body_begin_in(c)) {
            status = soap_closesock(c);
        } else {
            // Only the operation's response element is its answer, as for the generated reader.
            const std::string expected = ResponseElement(operation);
            if (soap_peek_element(c) == SOAP_OK && soap_match_tag(c, c->tag, expected.c_str()) == SOAP_OK) {
                response = soap_getelement(c, nullptr, &responseType);
                if (response != nullptr) soap_getindependent(c);
            } else if (c->error == SOAP_OK) {
                c->error = SOAP_TAG_MISMATCH;
            }
            if (c->error == SOAP_TAG_MISMATCH && c->level == 2) {
                response = nullptr;
                status = soap_recv_fault(c, 0);
            } else if (c->error != SOAP_OK) {
                response = nullptr;
                status = soap_closesock(c);
            } else {
                if (soap_body_end_in(c) == SOAP_OK && soap_envelope_end_in(c) == SOAP_OK) soap_end_recv(c);
                status = soap_closesock(c);
            }
        }
    }
    status = ZqeReadStatus(c, status);
    std::vector<std::pair<std::string, std::string>> members;
    if (status == SOAP_OK && response != nullptr) {
        ReadMembers(WriteElement(c, response, ResponseElement(operation).c_str(), responseType), members);
        // An answer must carry ZqapiResult, as for the proxies (the writer writes an absent one as an
        // empty element; one that was read always has its digits).
        const bool result = std::any_of(members.begin(), members.end(),
                                        [](const auto& m) { return m.first == "ZqapiResult" && !m.second.empty(); });
        if (!result) {
            status = ZQE_SOAP_OCCURS;
            members.clear();
        }
    }
    std::string json = "{\"status\": " + std::to_string(status) + ", \"response\": {";
    for (std::size_t i = 0; i < members.size(); i++)
        json += (i ? ", " : "") + JsonString(members[i].first) + ": " + JsonString(members[i].second);
    std::printf("%s}}\n", json.c_str());
    return status == 0 ? 0 : 1;
}

// ---- read ----

int Read(const std::uint8_t ip[4], int port, int mode, long long bytes)
{
    if (bytes <= 0 || bytes > (1ll << 30)) {
        std::fprintf(stderr, "--bytes is 1 to 2^30\n");
        return 2;
    }
    ZqeInputPort input;
    std::uint32_t r = input.Attach(ip, port);
    if (r == ZQAPI_OK && mode >= 0) r = input.SetRxMode(mode);
    if (r == ZQAPI_OK) r = input.SetRxControl(1);
    std::vector<std::uint8_t> data;
    if (r == ZQAPI_OK) {
        data.resize(static_cast<std::size_t>(bytes));
        r = input.Read(data.data(), static_cast<int>(bytes), 10000);
        if (r == ZQAPI_OK) std::fwrite(data.data(), 1, data.size(), stdout);
        std::fflush(stdout);
    }
    if (input.IsAttached()) {
        int rate = 0;
        ZqeInpStatus status;
        std::uint32_t flags = 0, latched = 0;
        input.Handler().GetTsRate(rate);
        input.Handler().GetStatus(status);
        input.Handler().GetFlags(flags, latched);
        std::fprintf(stderr, "rate %d status %d %d %d %d flags %u %u\n", rate, status.m_PacketSize, status.m_ClkDet,
                     status.m_AsiLock, status.m_RateOk, flags, latched);
        input.Detach();
    }
    std::fprintf(stderr, "%s\n", ZqResultToString(r));
    return r == ZQAPI_OK ? 0 : 1;
}

// ---- write ----

int Write(const std::uint8_t ip[4], int port, int rate)
{
    using Clock = std::chrono::steady_clock;
    ZqeOutputPort output;
    std::uint32_t r = output.Attach(ip, port);
    if (r == ZQAPI_OK) r = output.SetTsRate(rate);
    // Filled in the hold state first: a device sent from an empty FIFO runs empty at once.
    if (r == ZQAPI_OK) r = output.SetTxControl(ZQE_TX_HOLD);
    bool sending = false;
    const long long preload = std::min(static_cast<long long>(rate) / 8 / 4, 4LL << 20);  // within the 8 MiB FIFO
    long long written = 0;
    int tail = 0;
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (r == ZQAPI_OK) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin);
        if (n == 0) break;
        std::size_t at = 0;
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (r == ZQAPI_OK && at < n) {
            // Paced by the load: a chunk goes out when it fits the FIFO.
            int load = 0;
            output.Handler().GetFifoLoad(load);
            int capacity = 0;
            output.Handler().GetFifoSize(capacity);
            if (load + static_cast<int>(n - at) > capacity) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (Clock::now() > deadline) r = ZQAPI_E_TIMEOUT;
                continue;
            }
            int taken = 0;
            r = output.Write(chunk.data() + at, static_cast<int>(n - at), &taken);
            at += static_cast<std::size_t>(taken);
            written += taken;
            if (r == ZQAPI_E_BUF_TOO_SMALL) {  // the resend ring is full of unacknowledged blocks
                r = ZQAPI_OK;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (Clock::now() > deadline) r = ZQAPI_E_TIMEOUT;
            } else {
                deadline = Clock::now() + std::chrono::seconds(30);
            }
            if (r == ZQAPI_OK && !sending && written >= preload) {
                r = output.SetTxControl(ZQE_TX_SEND);
                sending = true;
            }
        }
    }
    if (r == ZQAPI_OK && !sending && output.IsAttached()) r = output.SetTxControl(ZQE_TX_SEND);
    if (output.IsAttached()) {
        tail = output.Handler().Staged();
        // Everything sent is acknowledged before the port goes idle.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (r == ZQAPI_OK && output.Handler().Unacknowledged() > 0) {
            if (Clock::now() > deadline) r = ZQAPI_E_TIMEOUT;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::uint32_t flags = 0, latched = 0;
        output.Handler().GetFlags(flags, latched);
        std::fprintf(stderr, "written %lld flags %u %u\n", written - tail, flags, latched);
        if (tail > 0) std::fprintf(stderr, "a last part of %d bytes (less than one 1024-byte block) not sent\n", tail);
        output.Detach();
    }
    std::fprintf(stderr, "%s\n", ZqResultToString(r));
    return r == ZQAPI_OK ? 0 : 1;
}

}  // namespace

int Zqe(int argc, char** argv)
{
    Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    std::uint8_t ip[4];
    if (argc < 4 || !ParseAddress(argv[2], ip)) {
        std::fprintf(stderr, "usage: qv-zqapi zqe ADDR describe|call SERVICE:OPERATION [NAME=VALUE]...|"
                             "read PORT [--mode N] --bytes N|write PORT [--rate BPS]\n");
        return 2;
    }
    const std::string what = argv[3];
    if (what == "describe" && argc == 4) return Describe(ip);
    if (what == "call" && argc >= 5) return Call(ip, argv[4], std::vector<std::string>(argv + 5, argv + argc));
    if (what == "read" && argc >= 5) {
        int mode = -1;
        long long bytes = 0;
        for (int i = 5; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--mode") == 0) mode = std::atoi(argv[i + 1]);
            else if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::atoll(argv[i + 1]);
            else return 2;
        }
        return Read(ip, std::atoi(argv[4]), mode, bytes);
    }
    if (what == "write" && argc >= 5) {
        int rate = 20000000;
        for (int i = 5; i < argc; i += 2) {
            if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
                rate = std::atoi(argv[i + 1]);
            else
                return 2;
        }
        return Write(ip, std::atoi(argv[4]), rate);
    }
    std::fprintf(stderr, "usage: qv-zqapi zqe ADDR describe|call SERVICE:OPERATION [NAME=VALUE]...|"
                         "read PORT [--mode N] --bytes N|write PORT [--rate BPS]\n");
    return 2;
}

}  // namespace ZqapiTool
