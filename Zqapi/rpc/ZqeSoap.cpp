#include "Zqapi/rpc/ZqeSoap.h"

#include "Zqapi/public/ZqResult.h"

#include "soapH.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

// The runtime looks for a default table under this name; every context of ours is bound to its
// own table before its first message, so the default is the device service's.
SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"Zqapi", "http://www.morvik.example/ws/v1/zqapi", "http://www.morvik.example/ws/*/zqapi", nullptr},
    {"ZqDev", "http://www.morvik.example/ws/v1/zqapi/ZqDevice", "http://www.morvik.example/ws/*/zqapi/ZqDevice",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace Zqapi {

namespace {

#define ZQE_NS_ENV                                                                                         \
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://www.w3.org/*/soap-envelope", nullptr}, \
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://www.w3.org/*/soap-encoding", nullptr}, \
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr}, \
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr}
#define ZQE_NS(prefix, path) \
    {prefix, "http://www.morvik.example/ws/v1" path, "http://www.morvik.example/ws/*" path, nullptr}
#define ZQE_NS_END {nullptr, nullptr, nullptr, nullptr}

const Namespace kNsDevice[] = {ZQE_NS_ENV, ZQE_NS("Zqapi", "/zqapi"), ZQE_NS("ZqDev", "/zqapi/ZqDevice"), ZQE_NS_END};
const Namespace kNsInp[] = {ZQE_NS_ENV, ZQE_NS("ZqInp", "/zqapi/ZqInpChannel"), ZQE_NS_END};
const Namespace kNsOutp[] = {ZQE_NS_ENV, ZQE_NS("ZqOutp", "/zqapi/ZqOutpChannel"), ZQE_NS_END};
const Namespace kNsDebug[] = {ZQE_NS_ENV, ZQE_NS("ZqDbg", "/ZqDebug"), ZQE_NS_END};
const Namespace kNsManuf[] = {ZQE_NS_ENV, ZQE_NS("Zqapi", "/zqapi"), ZQE_NS("ZqManuf", "/ZqManuf"), ZQE_NS_END};
const Namespace kNsDiscovery[] = {
    ZQE_NS_ENV,
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr, nullptr},
    {"wsd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", nullptr, nullptr},
    ZQE_NS("Zqapi", "/zqapi"),
    ZQE_NS_END,
};
const Namespace kNsServer[] = {
    ZQE_NS_ENV,
    ZQE_NS("Zqapi", "/zqapi"),
    ZQE_NS("ZqDev", "/zqapi/ZqDevice"),
    ZQE_NS("ZqInp", "/zqapi/ZqInpChannel"),
    ZQE_NS("ZqOutp", "/zqapi/ZqOutpChannel"),
    ZQE_NS("ZqDbg", "/ZqDebug"),
    ZQE_NS("ZqManuf", "/ZqManuf"),
    ZQE_NS_END,
};

#undef ZQE_NS_ENV
#undef ZQE_NS
#undef ZQE_NS_END

}  // namespace

const Namespace* ZqeNamespaces(ZqeService service)
{
    switch (service) {
    case ZqeService::Device: return kNsDevice;
    case ZqeService::InpChannel: return kNsInp;
    case ZqeService::OutpChannel: return kNsOutp;
    case ZqeService::Debug: return kNsDebug;
    case ZqeService::Manuf: return kNsManuf;
    case ZqeService::Discovery: return kNsDiscovery;
    case ZqeService::Server: return kNsServer;
    }
    return kNsDevice;
}

std::uint64_t ZqeMaxMessage(ZqeService service)
{
    switch (service) {
    case ZqeService::OutpChannel:
    case ZqeService::Discovery: return 64u << 10;
    case ZqeService::Device:
    case ZqeService::Manuf: return 1u << 20;
    case ZqeService::InpChannel: return 4u << 20;
    case ZqeService::Debug:
    case ZqeService::Server: return 16u << 20;
    }
    return 64u << 10;
}

// ---- The receive guard ----
//
// Sits between the runtime and its receive function. Each message read gets a deadline for the
// whole of it (a peer that drips a byte now and then restarts the per-receive time-out, never the
// deadline), and the bytes are scanned as they come for an element with more attributes than any
// message has: the runtime compares each attribute with those before it, so thousands of them
// would cost minutes of parsing. Either ends the message as if the peer had closed it.

namespace {

constexpr const char* kZqeGuardId = "ZqeReceiveGuard";

class ZqeReceiveGuard {
public:
    ZqeReceiveGuard(int deadlineMs, std::uint32_t maxAttributes)
        : m_deadlineMs(deadlineMs), m_maxAttributes(maxAttributes)
    {
    }

    // A message starts: its deadline runs from now and the scan from its first byte.
    void Begin()
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_deadlineMs);
        m_state = State::Text;
        m_attributes = 0;
        m_cut = false;
    }

    // The message was ended here (too many attributes, or the deadline).
    void Cut() { m_cut = true; }
    bool WasCut() const { return m_cut; }

    // The receive time-out for the next read (the runtime's units: seconds, or negative
    // microseconds), shortened to what is left before the deadline; false when none is left.
    bool Timeout(int configured, int& timeout) const
    {
        timeout = configured;
        if (m_deadlineMs <= 0) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        const long long configuredUs =
            configured > 0 ? configured * 1000000LL : configured < 0 ? -static_cast<long long>(configured) : 0;
        const long long us = configuredUs > 0 ? std::min<long long>(configuredUs, left) : left;
        timeout = -static_cast<int>(std::min<long long>(us, 2000000000LL));
        return true;
    }

    // False at the first element with too many attributes. What is counted is attribute names,
    // as the runtime's lenient reading takes them: a name ends at `=`, white space (any byte up to
    // 0x20, as the runtime takes it), `/` or `>`, so names without a value count as well; a value
    // is quoted only when its quote comes right after the `=` (white space between allowed), else
    // it runs to the next white space, quotes, `/` and `>` included, and a stray quote hides
    // nothing behind it.
    // What the runtime passes over is passed over here exactly as far, never further (else a tag
    // could hide behind it): white space after `<`; a comment from `<!--` to its first `--`, then
    // to the `>` that closes it; a CDATA section from `<![` to the next `[`, then to `]]>` (text,
    // whatever it holds); a processing instruction from `<?` to its first `?`, then to the `>`
    // that closes it; any other `<!` or `<%` to the `>` that closes it. "Closes" counts a `<`
    // met on the way as opening one more, as the runtime does. End tags end at their first `>`.
    bool Scan(const char* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            const bool blank = static_cast<unsigned char>(c) <= 0x20;
            switch (m_state) {
            case State::Text:
                if (c == '<') m_state = State::TagStart;
                break;
            case State::TagStart:
                m_attributes = 0;
                if (blank) break;
                if (c == '!') m_state = State::Bang;
                else if (c == '?') m_state = State::Instruction;
                else if (c == '%') Declaration();
                else if (c == '/') m_state = State::EndTag;
                else if (c == '>') m_state = State::Text;
                else m_state = State::TagName;
                break;
            case State::TagName:
                if (c == '>') m_state = State::Text;
                else if (blank || c == '/') m_state = State::Between;
                break;
            case State::Between:
            case State::AfterName:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c == '/') {
                    m_state = State::Between;
                } else if (c == '=' && m_state == State::AfterName) {
                    m_state = State::AfterEquals;
                } else if (!blank) {
                    // A new name (an `=` with none before it counts as one).
                    if (++m_attributes > m_maxAttributes) return false;
                    m_state = c == '=' ? State::AfterEquals : State::Name;
                }
                break;
            case State::Name:
                if (c == '>') m_state = State::Text;
                else if (c == '=') m_state = State::AfterEquals;
                else if (c == '/') m_state = State::Between;
                else if (blank) m_state = State::AfterName;
                break;
            case State::AfterEquals:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (!blank) {
                    m_state = State::Unquoted;
                }
                break;
            case State::Quoted:
                if (c == m_quote) m_state = State::Between;
                break;
            case State::Unquoted:
                if (blank) m_state = State::Between;
                break;
            case State::EndTag:
                if (c == '>') m_state = State::Text;
                break;
            case State::Bang:
                if (c == '-') m_state = State::BangDash;
                else if (c == '[') m_state = State::CdataOpen;
                else Declaration(c);
                break;
            case State::BangDash:
                if (c == '-') {
                    m_dash = false;
                    m_state = State::Comment;
                } else {
                    Declaration(c);
                }
                break;
            case State::Comment:
                if (c != '-') m_dash = false;
                else if (m_dash) Declaration();
                else m_dash = true;
                break;
            case State::CdataOpen:
                if (c == '[') {
                    m_brackets = 0;
                    m_state = State::Cdata;
                }
                break;
            case State::Cdata:
                if (c == ']') m_brackets = std::min(m_brackets + 1, 2);
                else if (c == '>' && m_brackets == 2) m_state = State::Text;
                else m_brackets = 0;
                break;
            case State::Instruction:
                if (c == '?') Declaration();
                break;
            case State::Declaration:
                Declaration(c);
                break;
            }
        }
        return true;
    }

    size_t (*m_recv)(soap*, char*, size_t) = nullptr;  // the runtime's own
    int (*m_initRecv)(soap*) = nullptr;

private:
    enum class State {
        Text, TagStart, TagName, Between, Name, AfterName, AfterEquals, Quoted, Unquoted, EndTag,
        Bang, BangDash, Comment, CdataOpen, Cdata, Instruction, Declaration
    };

    // Enters the part that runs to its closing `>` (one open), or takes one byte of it.
    void Declaration()
    {
        m_state = State::Declaration;
        m_depth = 1;
    }
    void Declaration(char c)
    {
        if (m_state != State::Declaration) Declaration();
        if (c == '<') ++m_depth;
        else if (c == '>' && --m_depth == 0) m_state = State::Text;
    }

    int m_deadlineMs;
    std::uint32_t m_maxAttributes;
    std::chrono::steady_clock::time_point m_deadline{};
    State m_state = State::Text;
    char m_quote = '"';
    bool m_dash = false;        // a comment's last byte was `-`
    int m_brackets = 0;         // the `]` just before, at most 2, in a CDATA section
    std::uint32_t m_depth = 0;  // `<` still open in a declaration
    std::uint32_t m_attributes = 0;
    bool m_cut = false;
};

ZqeReceiveGuard* ZqeGuardOf(soap* context)
{
    return static_cast<ZqeReceiveGuard*>(soap_lookup_plugin(context, kZqeGuardId));
}

int ZqeGuardInitRecv(soap* context)
{
    ZqeReceiveGuard* guard = ZqeGuardOf(context);
    if (guard == nullptr) return SOAP_OK;
    guard->Begin();
    return guard->m_initRecv != nullptr ? guard->m_initRecv(context) : SOAP_OK;
}

size_t ZqeGuardRecv(soap* context, char* buffer, size_t length)
{
    ZqeReceiveGuard* guard = ZqeGuardOf(context);
    if (guard == nullptr || guard->m_recv == nullptr) return 0;
    const int configured = context->recv_timeout;
    int timeout = configured;
    if (!guard->Timeout(configured, timeout)) {
        guard->Cut();
        return 0;
    }
    context->recv_timeout = timeout;
    const size_t n = guard->m_recv(context, buffer, length);
    context->recv_timeout = configured;
    if (n > 0 && !guard->Scan(buffer, n)) {
        guard->Cut();
        return 0;
    }
    return n;
}

int ZqeGuardCopy(soap*, soap_plugin* to, soap_plugin* from)
{
    to->data = new (std::nothrow) ZqeReceiveGuard(*static_cast<ZqeReceiveGuard*>(from->data));
    return to->data != nullptr ? SOAP_OK : SOAP_EOM;
}

void ZqeGuardDelete(soap*, soap_plugin* plugin) { delete static_cast<ZqeReceiveGuard*>(plugin->data); }

int ZqeGuardCreate(soap* context, soap_plugin* plugin, void* arg)
{
    const auto* limits = static_cast<const ZqeSoapLimits*>(arg);
    auto* guard = new (std::nothrow) ZqeReceiveGuard(limits->m_DeadlineMs, limits->m_MaxAttributes);
    if (guard == nullptr) return SOAP_EOM;
    guard->m_recv = context->frecv;
    guard->m_initRecv = context->fprepareinitrecv;
    guard->Begin();
    plugin->id = kZqeGuardId;
    plugin->data = guard;
    plugin->fcopy = ZqeGuardCopy;
    plugin->fdelete = ZqeGuardDelete;
    context->frecv = ZqeGuardRecv;
    context->fprepareinitrecv = ZqeGuardInitRecv;
    return SOAP_OK;
}

}  // namespace

soap* ZqeNewSoap(ZqeService service, const ZqeSoapLimits& limits)
{
    soap* context = soap_new();
    if (context == nullptr) return nullptr;
    soap_set_imode(context, limits.m_Strict ? SOAP_XML_STRICT : 0);
    if (soap_set_namespaces(context, ZqeNamespaces(service)) != SOAP_OK ||
        soap_register_plugin_arg(context, ZqeGuardCreate, const_cast<ZqeSoapLimits*>(&limits)) != SOAP_OK) {
        ZqeFreeSoap(context);
        return nullptr;
    }
    context->connect_timeout = limits.m_TimeoutS;
    context->send_timeout = limits.m_TimeoutS;
    context->recv_timeout = limits.m_TimeoutS;
    context->recv_maxlength = limits.m_MaxMessage != 0 ? limits.m_MaxMessage : ZqeMaxMessage(service);
    context->maxlength = limits.m_MaxText;
    context->maxlevel = limits.m_MaxDepth;
    context->maxoccurs = limits.m_MaxItems;
    return context;
}

void ZqeFreeSoap(soap* context)
{
    if (context == nullptr) return;
    soap_destroy(context);
    soap_end(context);
    soap_free(context);  // soap_done and the context's memory
}

void ZqeReleaseAnswer(soap* context)
{
    if (context == nullptr) return;
    context->header = nullptr;
    if (context->fault != nullptr) return;  // the fault's memory stays until the next exchange
    soap_destroy(context);
    soap_end(context);
}

void ZqeBeginExchange(soap* context)
{
    if (context == nullptr) return;
    soap_destroy(context);
    soap_end(context);
    context->header = nullptr;
    context->fault = nullptr;
}

int ZqeReadStatus(soap* context, int status)
{
    if (context == nullptr) return status;
    // Wherever the runtime stood when the guard ended the message (in the HTTP header or the
    // envelope), the status is that of a peer that closed the connection.
    const ZqeReceiveGuard* guard = ZqeGuardOf(context);
    if (status != SOAP_OK && guard != nullptr && guard->WasCut()) return SOAP_EOF;
    // The runtime matches a fault's code by the prefix it is spelt with, so a device that binds
    // the envelope namespace to a prefix of its own ("env:Receiver") would always give the plain
    // fault. The reader has already resolved that prefix against the namespaces in scope and
    // spelt the code with our table's prefix: the code is matched as that qualified name.
    if (status == SOAP_FAULT && context->fault != nullptr) {
        const SOAP_ENV__Fault* fault = context->fault;
        const char* code = fault->SOAP_ENV__Code != nullptr ? fault->SOAP_ENV__Code->SOAP_ENV__Value : nullptr;
        if (code == nullptr) code = fault->faultcode;
        if (code != nullptr && std::strncmp(code, "SOAP-ENV:", 9) == 0) {
            const char* name = code + 9;
            if (std::strcmp(name, "Server") == 0 || std::strcmp(name, "Receiver") == 0) return SOAP_SVR_FAULT;
            if (std::strcmp(name, "Client") == 0 || std::strcmp(name, "Sender") == 0) return SOAP_CLI_FAULT;
            if (std::strcmp(name, "MustUnderstand") == 0) return SOAP_MUSTUNDERSTAND;
            if (std::strcmp(name, "VersionMismatch") == 0) return SOAP_VERSIONMISMATCH;
        }
    }
    if (status == SOAP_TAG_MISMATCH && context->level == 0 && context->version == 0) {
        const char* tag = context->tag;
        const char* colon = std::strchr(tag, ':');
        const char* name = colon != nullptr ? colon + 1 : tag;
        if (std::strcmp(name, "html") != 0) return SOAP_VERSIONMISMATCH;
        // An HTTP error page: the runtime stopped at its first tag and recorded nothing, so its
        // fault is made here, in the form of the version the table writes ("SOAP-ENV:Receiver"
        // for SOAP 1.2), with what arrived of the page after that tag as the detail.
        const Namespace* table = context->namespaces;
        const bool soap11 = table != nullptr && table[0].ns != nullptr &&
                            std::strcmp(table[0].ns, "http://schemas.xmlsoap.org/soap/envelope/") == 0;
        context->version = soap11 ? 1 : 2;
        const std::size_t from = std::min(context->bufidx, context->buflen);
        const std::string page(context->buf + from, context->buflen - from);
        soap_set_receiver_error(context, "HTTP Error", soap_strdup(context, page.c_str()), SOAP_HTTP_ERROR);
        return SOAP_HTTP_ERROR;
    }
    if (status >= 200 && status < 300) return SOAP_TAG_MISMATCH;
    return status;
}

double ZqeWireDouble(double host)
{
    if (std::isnan(host)) return host;
    if (host >= DBL_MAX) return HUGE_VAL;
    if (host <= -DBL_MAX) return -HUGE_VAL;
    return host;
}

double ZqeHostDouble(double wire)
{
    if (std::isinf(wire)) return wire > 0 ? DBL_MAX : -DBL_MAX;
    return wire;
}

namespace {

// Host receive modes 17..25 by compact code; -1 where a code has none.
constexpr std::int32_t kCompactModes[8] = {17, 18, 19, 20, -1, 23, -1, 25};
constexpr std::int32_t kStampFlag = 0x1000000;

}  // namespace

std::uint32_t ZqeRxModeToDevice(std::int32_t mode, std::int32_t& compact)
{
    const std::int32_t base = mode & ~kStampFlag;
    for (std::int32_t code = 0; code < 8; code++) {
        if (kCompactModes[code] == base) {
            compact = code | ((mode & kStampFlag) != 0 ? 8 : 0);
            return ZQAPI_OK;
        }
    }
    return ZQAPI_E_DEV_DRIVER;
}

std::uint32_t ZqeRxModeFromDevice(std::int32_t compact, std::int32_t& mode)
{
    const std::int32_t base = kCompactModes[compact & 7];
    if (base < 0) return ZQAPI_E_DEV_DRIVER;
    mode = base | ((compact & 8) != 0 ? kStampFlag : 0);
    return ZQAPI_OK;
}

namespace {
// The wire's packet-mode code of each transmit mode 17 to 23 (-1: none).
constexpr std::int32_t kTxModeCodes[7] = {0, 4, 1, 2, 6, -1, 3};
}  // namespace

std::uint32_t ZqeTxControlToDevice(std::int32_t control, std::int32_t& wire)
{
    switch (control) {
    case 1: wire = 0; return ZQAPI_OK;
    case 2: wire = 1; return ZQAPI_OK;
    case 3: wire = 3; return ZQAPI_OK;
    default: return ZQAPI_E_DEV_DRIVER;
    }
}

std::uint32_t ZqeTxModeToDevice(std::int32_t mode, std::int32_t stuffing, std::int32_t& wireMode,
                                std::int32_t& wireStuffing)
{
    const std::int32_t base = mode & 0x1F;
    if ((mode & ~0x7F) != 0 || base < 17 || base > 23 || kTxModeCodes[base - 17] < 0) return ZQAPI_E_DEV_DRIVER;
    if (stuffing != 0 && stuffing != 1) return ZQAPI_E_DEV_DRIVER;
    wireMode = kTxModeCodes[base - 17] | ((mode & 0x20) != 0 ? 0x10 : 0) | ((mode & 0x40) != 0 ? 0x400 : 0);
    wireStuffing = stuffing;
    return ZQAPI_OK;
}

std::uint32_t ZqeTxModeFromDevice(std::int32_t wireMode, std::int32_t wireStuffing, std::int32_t& mode,
                                  std::int32_t& stuffing)
{
    const std::int32_t code = wireMode & 0xF;
    std::int32_t base = -1;
    for (std::int32_t i = 0; i < 7; ++i)
        if (kTxModeCodes[i] == code) base = 17 + i;
    if (base < 0 || (wireStuffing != 0 && wireStuffing != 1)) return ZQAPI_E_DEV_DRIVER;
    mode = base | ((wireMode & 0x10) != 0 ? 0x20 : 0) | ((wireMode & 0x400) != 0 ? 0x40 : 0);
    stuffing = wireStuffing;
    return ZQAPI_OK;
}

std::uint32_t ZqeIoDirectionFromDevice(std::int32_t code, std::int32_t parXtra, std::int32_t& value,
                                       std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2)
{
    par1 = -1;
    par2 = -1;
    switch (code) {
    case 0: value = 20; subValue = -1; return ZQAPI_OK;
    case 1: value = 21; subValue = 21; return ZQAPI_OK;
    case 2: value = 25; subValue = 25; return ZQAPI_OK;
    case 3: value = 25; subValue = 27; par1 = parXtra; return ZQAPI_OK;
    case 7: value = 25; subValue = 30; par1 = parXtra; return ZQAPI_OK;
    default: return ZQAPI_E_DEV_DRIVER;
    }
}

std::uint32_t ZqeIoDirectionToDevice(std::int32_t subValue, std::int64_t par1, std::int32_t& code,
                                     std::int32_t& parXtra)
{
    switch (subValue) {
    case 20: code = 0; break;
    case 21: code = 1; break;
    case 25: code = 2; break;
    case 27: code = 3; break;
    case 30: code = 7; break;
    default: return ZQAPI_E_DEV_DRIVER;
    }
    parXtra = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(par1)));
    return ZQAPI_OK;
}

namespace {

// {device id, library id}, the 26 statistics a network device numbers itself.
constexpr std::int32_t kZqeStatIds[][2] = {
    {2, 3},     {3, 1},     {4, 2},     {5, 5},     {7, 7},     {8, 8},     {256, 260}, {257, 258}, {258, 263},
    {259, 262}, {260, 259}, {261, 261}, {262, 256}, {263, 257}, {269, 269}, {270, 270}, {271, 271}, {272, 272},
    {273, 273}, {274, 274}, {275, 275}, {512, 512}, {514, 514}, {515, 515}, {516, 516}, {517, 517},
};

}  // namespace

std::int32_t ZqeStatIdToDevice(std::int32_t id)
{
    for (const auto& pair : kZqeStatIds)
        if (pair[1] == id) return pair[0];
    return 0;
}

std::int32_t ZqeStatIdFromDevice(std::int32_t deviceId)
{
    for (const auto& pair : kZqeStatIds)
        if (pair[0] == deviceId) return pair[1];
    return 0;
}

}  // namespace Zqapi
