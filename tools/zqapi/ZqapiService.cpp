// qv-zqapi svc: one request to a device service on its pipe in $ZQAPI_PIPE_DIR. What the request
// returns is printed first (values as "name value" lines, records in their XML forms, bytes as
// hex), the result code's name last; the exit status is 0 for a success.
//
//   svc global version | set-device-state PATH FLAG
//   svc zqe version | attach-rx IPV4 DEVICE PORT | detach-rx DEVICE PORT HANDLE
//         | exclusive DEVICE PORT COMMAND HANDLE | property NAME PORT [A B C]
//         | property-text NAME PORT [A B C] | device-list-names | refresh-device-list
//         | clear-vpd DEVICE | vpd DEVICE KEYWORD [FLAGS] | events MASK
//   svc demod REQUEST SERIAL PORT [ARGUMENTS]   (the client attaches to port PORT of device SERIAL)
//
// Requests that report events ("zqe events", the demodulation scans) print each event as it comes
// until standard input closes. Files of forms ("ZqDemodPars", "strselpar") are read whole; "-" is
// standard input.

#include "tools/zqapi/ZqapiService.h"

#include "Quillonview/foundation/TextConversions.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/os/services/ZqGlobalSvcClient.h"
#include "Zqapi/os/services/ZqeSvcClient.h"
#include "Zqapi/public/ZqResult.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace Zqapi;

namespace ZqapiTool {

namespace {

constexpr std::size_t kSvcMaxForm = 1024 * 1024;

int SvcUsage()
{
    std::fprintf(stderr,
                 "usage: qv-zqapi svc global version|set-device-state PATH FLAG\n"
                 "       qv-zqapi svc zqe version|attach-rx IPV4 DEVICE PORT|detach-rx DEVICE PORT HANDLE\n"
                 "            |exclusive DEVICE PORT COMMAND HANDLE|property NAME PORT [A B C]\n"
                 "            |property-text NAME PORT [A B C]|device-list-names|refresh-device-list\n"
                 "            |clear-vpd DEVICE|vpd DEVICE KEYWORD [FLAGS]|events MASK\n"
                 "       qv-zqapi svc demod REQUEST SERIAL PORT [ARGUMENTS], REQUEST one of\n"
                 "            version, attribute ID, ant-power V, lnb-enable 0|1, lnb-tone 0|1, lnb-voltage V,\n"
                 "            lnb-burst V, diseqc HEX [CAPACITY], equaliser V, enable 0|1, mode47 V, value34 V,\n"
                 "            error-stat-mode A B, tune FREQ TYPE P0 P1 P2, tune-pars FREQ FILE, demod-control,\n"
                 "            set-demod-control TYPE P0 P1 P2, demod-pars, set-demod-pars FILE, statistics ID...,\n"
                 "            supported-statistics [N], tuner-frequency TUNER, set-tuner-frequency FREQ TUNER,\n"
                 "            tuner-iq FREQ TUNBW TUNSTD IQBW IQSR FLAG, constellation N STREAM, open-stream FILE,\n"
                 "            close-stream ID, stream-selections, s2-selection, set-s2-selection ISI,\n"
                 "            t2-selection, set-t2-selection PID CID, c2-selection, set-c2-selection DID PID CID,\n"
                 "            settings36, set-settings36 HEX, blind-scan FILE STEP START END,\n"
                 "            spectrum-scan TYPE STEP START END, cancel-blind-scan, cancel-spectrum-scan\n");
    return 2;
}

// A decimal number, or a hexadecimal one after "0x"; false for anything else.
bool SvcNumber(const char* text, long long& value)
{
    if (text == nullptr || *text == '\0') return false;
    const bool hex = std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0;
    char* end = nullptr;
    errno = 0;
    value = hex ? static_cast<long long>(std::strtoull(text + 2, &end, 16)) : std::strtoll(text, &end, 10);
    return errno == 0 && end != nullptr && *end == '\0' && end != (hex ? text + 2 : text);
}

// The arguments from `first` on, as texts or as numbers of 32 or 64 bits (false when one is not).
class SvcArgs {
public:
    SvcArgs(int argc, char** argv, int first) : m_argc(argc), m_argv(argv), m_first(first) {}
    int Count() const { return m_argc - m_first; }
    const char* Text(int i) const { return m_first + i < m_argc ? m_argv[m_first + i] : nullptr; }
    bool Int(int i, std::int32_t& v) const
    {
        long long n = 0;
        if (!SvcNumber(Text(i), n) || n < INT32_MIN || n > 0xFFFFFFFFLL) return false;
        v = static_cast<std::int32_t>(n);
        return true;
    }
    bool Int64(int i, std::int64_t& v) const
    {
        long long n = 0;
        if (!SvcNumber(Text(i), n)) return false;
        v = n;
        return true;
    }

private:
    int m_argc;
    char** m_argv;
    int m_first;
};

void SvcWrite(const std::u16string& text)
{
    const std::string utf8 = WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    if (!utf8.empty() && utf8.back() != '\n') std::fputc('\n', stdout);
}

std::string SvcHex(const std::uint8_t* bytes, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

bool SvcFromHex(const char* text, std::vector<std::uint8_t>& bytes)
{
    const std::size_t n = std::strlen(text);
    if (n % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < n; i += 2) {
        const std::string pair(text + i, 2);
        char* end = nullptr;
        const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return false;
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// A form from a file ("-": standard input); false when it cannot be read or is too large.
bool SvcReadForm(const char* path, std::u16string& form)
{
    std::string text;
    if (std::strcmp(path, "-") == 0) {
        text.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.size() > kSvcMaxForm) return false;
    form = Utf8ToWide(text.data(), static_cast<std::int32_t>(text.size()));
    return true;
}

// Waits until standard input closes (or fails).
void SvcWaitForInputEnd()
{
    char buffer[4096];
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

int SvcDone(ZQAPI_RESULT result)
{
    std::printf("%s\n", ZqResultToString(result));
    return ZqSuccess(result) ? 0 : 1;
}

void SvcPrintVersion(const std::int32_t (&v)[4])
{
    std::printf("version %d.%d.%d.%d\n", v[0], v[1], v[2], v[3]);
}

int SvcGlobal(const std::string& what, const SvcArgs& a)
{
    ZqGlobalSvcClient client;
    if (!(what == "version" && a.Count() == 0) && !(what == "set-device-state" && a.Count() == 2)) return SvcUsage();
    std::int32_t flag = 0;
    if (what == "set-device-state" && !a.Int(1, flag)) return SvcUsage();
    ZQAPI_RESULT r = client.Open();
    if (r != ZQAPI_OK) return SvcDone(r);
    if (what == "version") {
        std::int32_t v[4] = {};
        r = client.GetVersion(&v[0], &v[1], &v[2], &v[3]);
        if (ZqSuccess(r)) SvcPrintVersion(v);
    } else {
        r = client.SetDeviceState(a.Text(0), flag != 0);
    }
    return SvcDone(r);
}

int SvcZqe(const std::string& what, const SvcArgs& a)
{
    ZqeSvcClient client;
    std::int64_t device = 0;
    std::int32_t port = 0, handle = 0, command = 0, mask = 0, flags = 0;
    std::int32_t abc[3] = {0, 0, 0};
    const int n = a.Count();
    // Check the arguments before the service is asked anything.
    bool ok = false;
    if (what == "version" || what == "device-list-names" || what == "refresh-device-list") {
        ok = n == 0;
    } else if (what == "attach-rx") {
        in_addr ip{};
        ok = n == 3 && inet_pton(AF_INET, a.Text(0), &ip) == 1 && a.Int64(1, device) && a.Int(2, port);
    } else if (what == "detach-rx") {
        ok = n == 3 && a.Int64(0, device) && a.Int(1, port) && a.Int(2, handle);
    } else if (what == "exclusive") {
        ok = n == 4 && a.Int64(0, device) && a.Int(1, port) && a.Int(2, command) && a.Int(3, handle);
    } else if (what == "property" || what == "property-text") {
        ok = (n == 2 || n == 5) && a.Int(1, port);
        for (int i = 0; ok && n == 5 && i < 3; ++i) ok = a.Int(2 + i, abc[i]);
    } else if (what == "clear-vpd") {
        ok = n == 1 && a.Int64(0, device);
    } else if (what == "vpd") {
        ok = (n == 2 || n == 3) && a.Int64(0, device) && (n == 2 || a.Int(2, flags));
    } else if (what == "events") {
        ok = n == 1 && a.Int(0, mask);
    }
    if (!ok) return SvcUsage();

    ZQAPI_RESULT r = client.Open();
    if (r != ZQAPI_OK) return SvcDone(r);
    if (what == "version") {
        std::int32_t v[4] = {};
        r = client.GetVersion(&v[0], &v[1], &v[2], &v[3]);
        if (ZqSuccess(r)) SvcPrintVersion(v);
    } else if (what == "attach-rx") {
        std::uint8_t ip[4];
        inet_pton(AF_INET, a.Text(0), ip);
        std::int32_t channel = 0;
        r = client.AttachRxChannel(ip, device, port, &channel, &handle);
        if (ZqSuccess(r)) std::printf("channel %d\nhandle %d\n", channel, handle);
    } else if (what == "detach-rx") {
        r = client.DetachRxChannel(device, port, handle);
    } else if (what == "exclusive") {
        r = client.ExclusiveAccess(device, port, command, handle);
    } else if (what == "property") {
        std::int64_t value = 0;
        std::int32_t extra1 = 0, extra2 = 0;
        r = client.GetPropertyValue(a.Text(0), abc[0], abc[1], abc[2], port, &value, &extra1, &extra2);
        if (ZqSuccess(r)) std::printf("value %lld\nextra %d %d\n", static_cast<long long>(value), extra1, extra2);
    } else if (what == "property-text") {
        char text[256] = {};
        int size = sizeof text;
        std::int32_t value = 0;
        r = client.GetPropertyText(abc[0], abc[1], abc[2], a.Text(0), port, text, &size, &value);
        if (ZqSuccess(r)) std::printf("text %s\nvalue %d\n", text, value);
    } else if (what == "device-list-names") {
        char mutexName[100] = {}, memoryName[100] = {};
        r = client.GetDeviceListNames(mutexName, memoryName);
        if (ZqSuccess(r)) std::printf("mutex %s\nmemory %s\n", mutexName, memoryName);
    } else if (what == "refresh-device-list") {
        r = client.RefreshDeviceList();
    } else if (what == "clear-vpd") {
        r = client.ClearVpdCache(device);
    } else if (what == "vpd") {
        std::uint8_t item[256] = {};
        int length = 0;
        r = client.GetCachedVpdItem(device, flags, a.Text(1), item, &length);
        if (ZqSuccess(r)) std::printf("item %s\n", SvcHex(item, static_cast<std::size_t>(length)).c_str());
    } else if (what == "events") {
        r = client.EnableEvents(mask);
        if (r != ZQAPI_OK) return SvcDone(r);
        std::fflush(stdout);
        // Events are waited for on this thread; the end of standard input aborts the wait.
        std::thread reader([&client] {
            for (;;) {
                std::int32_t value = 0;
                ZqeSvcEventRecord record{};
                const ZQAPI_RESULT w = client.WaitForEvent(&value, &record);
                if (w == ZQAPI_E_CANCELLED || w == ZQAPI_E_NOT_INITIALIZED) return;
                if (w != ZQAPI_OK) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                std::printf("event %d value %lld\n", value, static_cast<long long>(record.m_Value));
                std::fflush(stdout);
            }
        });
        SvcWaitForInputEnd();
        client.Abort();
        reader.join();
        r = client.EnableEvents(0);
    }
    return SvcDone(r);
}

void SvcOnBlindScan(const ZqBlindScanProgress* p, void*)
{
    std::printf("BSprog evnt=%d chf=%d res=%d frq=%lld\n", p->m_Event, p->m_ChannelFound ? 1 : 0, p->m_Result,
                static_cast<long long>(p->m_FreqHz));
    std::fflush(stdout);
}

void SvcOnSpectrumScan(const ZqSpectrumScanProgress* p, void*)
{
    std::printf("SPSprog evnt=%d res=%d frq=%lld lvl=%d\n", p->m_Event, p->m_Result, static_cast<long long>(p->m_FreqHz),
                p->m_Level);
    std::fflush(stdout);
}

// The requests that send one 32-bit value and return only their result.
struct SvcValueRequest {
    const char* m_Name;
    ZQAPI_RESULT (*m_Call)(DemodSvcClient&, std::int32_t);
};

const SvcValueRequest kSvcValueRequests[] = {
    {"ant-power", [](DemodSvcClient& c, std::int32_t v) { return c.SetAntPower(v); }},
    {"lnb-enable", [](DemodSvcClient& c, std::int32_t v) { return c.LnbEnable(v != 0); }},
    {"lnb-tone", [](DemodSvcClient& c, std::int32_t v) { return c.LnbEnableTone(v != 0); }},
    {"lnb-voltage", [](DemodSvcClient& c, std::int32_t v) { return c.LnbSetVoltage(v); }},
    {"lnb-burst", [](DemodSvcClient& c, std::int32_t v) { return c.LnbSendBurst(v); }},
    {"equaliser", [](DemodSvcClient& c, std::int32_t v) { return c.SetEqualiserSetting(v); }},
    {"enable", [](DemodSvcClient& c, std::int32_t v) { return c.SetEnable(v != 0); }},
    {"mode47", [](DemodSvcClient& c, std::int32_t v) { return c.SetMode47(v); }},
    {"value34", [](DemodSvcClient& c, std::int32_t v) { return c.SetValue34(v); }},
    {"close-stream", [](DemodSvcClient& c, std::int32_t v) { return c.CloseStream(v); }},
    {"set-s2-selection", [](DemodSvcClient& c, std::int32_t v) { return c.SetS2Selection(v); }},
};

// The arguments each of the other requests takes after SERIAL PORT, one letter each: n a 32-bit
// number, w a 64-bit one, h bytes in hex, f a file of a form ("-" standard input); a trailing '*'
// repeats the letter before it (one or more).
struct SvcShape {
    const char* m_Name;
    const char* m_Kinds;
};

const SvcShape kSvcShapes[] = {
    {"version", ""},          {"attribute", "n"},         {"diseqc", "h"},         {"diseqc", "hn"},
    {"error-stat-mode", "nn"}, {"tune", "wnnnn"},         {"tune-pars", "wf"},     {"demod-control", ""},
    {"set-demod-control", "nnnn"}, {"demod-pars", ""},    {"set-demod-pars", "f"}, {"statistics", "n*"},
    {"supported-statistics", ""}, {"supported-statistics", "n"}, {"tuner-frequency", "n"},
    {"set-tuner-frequency", "wn"}, {"tuner-iq", "wnnnnn"}, {"constellation", "nn"}, {"open-stream", "f"},
    {"stream-selections", ""}, {"s2-selection", ""},      {"t2-selection", ""},    {"set-t2-selection", "nn"},
    {"c2-selection", ""},      {"set-c2-selection", "nnn"}, {"settings36", ""},    {"set-settings36", "h"},
    {"blind-scan", "fwww"},    {"spectrum-scan", "nwww"}, {"cancel-blind-scan", ""}, {"cancel-spectrum-scan", ""},
};

// Whether the arguments fit the shape.
bool SvcFits(const SvcArgs& a, const char* kinds)
{
    const std::size_t n = std::strlen(kinds);
    const bool repeats = n >= 2 && kinds[n - 1] == '*';
    const int fixed = static_cast<int>(repeats ? n - 2 : n);
    if (repeats ? a.Count() <= fixed : a.Count() != fixed) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const char kind = i < fixed ? kinds[i] : kinds[fixed];
        std::int32_t number = 0;
        std::int64_t wide = 0;
        std::vector<std::uint8_t> bytes;
        if (kind == 'n' && !a.Int(i, number)) return false;
        if (kind == 'w' && !a.Int64(i, wide)) return false;
        if (kind == 'h' && !SvcFromHex(a.Text(i), bytes)) return false;
        if (kind == 'f' && std::strcmp(a.Text(i), "-") != 0 && access(a.Text(i), R_OK) != 0) return false;
    }
    return true;
}

// Every argument from `from` on as a 32-bit number.
bool SvcInts(const SvcArgs& a, int from, std::vector<std::int32_t>& out)
{
    out.clear();
    for (int i = from; i < a.Count(); ++i) {
        std::int32_t v = 0;
        if (!a.Int(i, v)) return false;
        out.push_back(v);
    }
    return true;
}

// The request with its arguments checked, on an opened client.
ZQAPI_RESULT SvcDemodRequest(DemodSvcClient& client, const std::string& what, const SvcArgs& a, bool& usage)
{
    usage = false;
    std::vector<std::int32_t> v;
    std::int64_t freq = 0, step = 0, start = 0, end = 0;
    auto bad = [&usage] {
        usage = true;
        return ZQAPI_E_INVALID_ARG;
    };
    for (const SvcValueRequest& row : kSvcValueRequests) {
        if (what != row.m_Name) continue;
        if (!SvcInts(a, 0, v) || v.size() != 1) return bad();
        return row.m_Call(client, v[0]);
    }
    if (what == "version") {
        std::int32_t n[4] = {};
        const ZQAPI_RESULT r = client.GetVersion(&n[0], &n[1], &n[2], &n[3]);
        if (ZqSuccess(r)) SvcPrintVersion(n);
        return r;
    }
    if (what == "attribute") {
        if (!SvcInts(a, 0, v)) return bad();
        std::int32_t value = 0;
        const ZQAPI_RESULT r = client.GetAttribute(v[0], &value);
        if (ZqSuccess(r)) std::printf("value %d\n", value);
        return r;
    }
    if (what == "diseqc") {
        std::vector<std::uint8_t> message;
        std::int32_t capacity = 0;
        if (!SvcFromHex(a.Text(0), message) || (a.Count() == 2 && (!a.Int(1, capacity) || capacity < 0))) return bad();
        std::vector<std::uint8_t> reply(static_cast<std::size_t>(capacity) + 1);
        int length = capacity;
        const ZQAPI_RESULT r =
            client.LnbSendDiseqcMsg(message.data(), static_cast<int>(message.size()), reply.data(), &length);
        if (ZqSuccess(r)) std::printf("reply %s\n", SvcHex(reply.data(), static_cast<std::size_t>(length)).c_str());
        return r;
    }
    if (what == "error-stat-mode") {
        if (!SvcInts(a, 0, v)) return bad();
        return client.SetErrorStatMode(v[0], v[1]);
    }
    if (what == "tune") {
        if (!a.Int64(0, freq) || !SvcInts(a, 1, v)) return bad();
        return client.Tune(freq, v[0], v[1], v[2], v[3]);
    }
    if (what == "tune-pars" || what == "set-demod-pars" || what == "blind-scan") {
        const int file = what == "tune-pars" ? 1 : 0;
        std::u16string form;
        if ((what == "tune-pars" && !a.Int64(0, freq)) ||
            (what == "blind-scan" && (!a.Int64(1, step) || !a.Int64(2, start) || !a.Int64(3, end))))
            return bad();
        if (!SvcReadForm(a.Text(file), form)) {
            std::fprintf(stderr, "cannot read %s\n", a.Text(file));
            return bad();
        }
        ZqDemodPars pars;
        if (const ZQAPI_RESULT r = pars.FromXml(form); ZqFailed(r)) return r;
        if (what == "tune-pars") return client.Tune(freq, pars);
        if (what == "set-demod-pars") return client.SetDemodControl(pars);
        const ZQAPI_RESULT r = client.BlindScan(&SvcOnBlindScan, nullptr, pars, step, start, end);
        if (ZqSuccess(r)) SvcWaitForInputEnd();
        return r;
    }
    if (what == "demod-control") {
        std::int32_t t = 0, p0 = 0, p1 = 0, p2 = 0;
        const ZQAPI_RESULT r = client.GetDemodControl(&t, &p0, &p1, &p2);
        if (ZqSuccess(r)) std::printf("type %d\nparameters %d %d %d\n", t, p0, p1, p2);
        return r;
    }
    if (what == "set-demod-control") {
        if (!SvcInts(a, 0, v)) return bad();
        return client.SetDemodControl(v[0], v[1], v[2], v[3]);
    }
    if (what == "demod-pars") {
        ZqDemodPars pars;
        ZQAPI_RESULT r = client.GetDemodControl(pars);
        std::u16string form;
        if (ZqSuccess(r) && ZqSuccess(pars.ToXml(form))) SvcWrite(form);
        return r;
    }
    if (what == "statistics" || what == "supported-statistics") {
        if (!SvcInts(a, 0, v)) return bad();
        std::vector<ZqStatistic> stats;
        ZQAPI_RESULT r = ZQAPI_OK;
        int count = 0;
        if (what == "statistics") {
            for (std::int32_t id : v) {
                stats.emplace_back(id);
                stats.back().m_StatId = id;  // also one the table does not name
            }
            count = static_cast<int>(stats.size());
            r = client.GetStatistics(count, stats.data());
        } else {
            count = v.empty() ? 256 : v[0];
            if (count < 0 || count > 4096) return bad();
            stats.resize(static_cast<std::size_t>(count));
            r = client.GetSupportedStatistics(count, stats.data());
        }
        std::u16string forms;
        if (ZqSuccess(r) && ZqSuccess(StatisticsToXml(stats.data(), count, forms))) SvcWrite(forms);
        return r;
    }
    if (what == "tuner-frequency") {
        if (!SvcInts(a, 0, v)) return bad();
        std::int64_t hz = 0;
        const ZQAPI_RESULT r = client.GetTunerFrequency(&hz, v[0]);
        if (ZqSuccess(r)) std::printf("frequency %lld\n", static_cast<long long>(hz));
        return r;
    }
    if (what == "set-tuner-frequency") {
        if (!a.Int64(0, freq) || !SvcInts(a, 1, v)) return bad();
        return client.SetTunerFrequency(freq, v[0]);
    }
    if (what == "tuner-iq") {
        if (!a.Int64(0, freq) || !SvcInts(a, 1, v)) return bad();
        std::int32_t rate = 0;
        const ZQAPI_RESULT r = client.SetTunerIq(freq, v[0], v[1], v[2], v[3], &rate, v[4] != 0);
        if (ZqSuccess(r)) std::printf("fe-rate %d\n", rate);
        return r;
    }
    if (what == "constellation") {
        if (!SvcInts(a, 0, v) || v[0] < 0 || v[0] > 65536) return bad();
        std::vector<ZqConstPoint> points(static_cast<std::size_t>(v[0]));
        const ZQAPI_RESULT r = client.GetConstellationPoints(v[0], points.data(), v[1]);
        if (ZqSuccess(r))
            for (const ZqConstPoint& p : points) std::printf("%d %d\n", p.m_X, p.m_Y);
        return r;
    }
    if (what == "open-stream") {
        std::u16string form;
        if (!SvcReadForm(a.Text(0), form)) {
            std::fprintf(stderr, "cannot read %s\n", a.Text(0));
            return bad();
        }
        ZqStreamSelPars selection;
        if (const ZQAPI_RESULT r = selection.FromXml(form); ZqFailed(r)) return r;
        return client.OpenStream(selection);
    }
    if (what == "stream-selections") {
        std::vector<ZqStreamSelPars> list;
        const ZQAPI_RESULT r = client.GetStreamSelections(list);
        for (const ZqStreamSelPars& s : list) {
            std::u16string form;
            if (ZqSuccess(s.ToXml(form))) SvcWrite(form);
        }
        return r;
    }
    if (what == "s2-selection") {
        std::int32_t isi = 0;
        const ZQAPI_RESULT r = client.GetS2Selection(isi);
        if (ZqSuccess(r)) std::printf("isi %d\n", isi);
        return r;
    }
    if (what == "t2-selection" || what == "c2-selection") {
        std::u16string form;
        ZQAPI_RESULT r;
        if (what == "t2-selection") {
            ZqDvbT2PlpSel sel{};
            r = client.GetT2Selection(sel);
            if (ZqSuccess(r)) sel.ToXml(form);
        } else {
            ZqDvbC2PlpSel sel{};
            r = client.GetC2Selection(sel);
            if (ZqSuccess(r)) sel.ToXml(form);
        }
        if (ZqSuccess(r)) SvcWrite(form);
        return r;
    }
    if (what == "set-t2-selection") {
        if (!SvcInts(a, 0, v)) return bad();
        return client.SetT2Selection(ZqDvbT2PlpSel{v[0], v[1]});
    }
    if (what == "set-c2-selection") {
        if (!SvcInts(a, 0, v)) return bad();
        return client.SetC2Selection(ZqDvbC2PlpSel{v[0], v[1], v[2]});
    }
    if (what == "settings36" || what == "set-settings36") {
        std::uint8_t record[36] = {};
        std::vector<std::uint8_t> in;
        if (what == "set-settings36") {
            if (!SvcFromHex(a.Text(0), in) || in.size() != sizeof record) return bad();
            std::memcpy(record, in.data(), sizeof record);
        }
        const ZQAPI_RESULT r = what == "settings36" ? client.GetSettings36(record) : client.SetSettings36(record);
        std::printf("record %s\n", SvcHex(record, sizeof record).c_str());
        return r;
    }
    if (what == "spectrum-scan") {
        std::int32_t type = 0;
        if (!a.Int(0, type) || !a.Int64(1, step) || !a.Int64(2, start) || !a.Int64(3, end)) return bad();
        const ZQAPI_RESULT r = client.SpectrumScan(&SvcOnSpectrumScan, nullptr, type, step, start, end);
        if (ZqSuccess(r)) SvcWaitForInputEnd();
        return r;
    }
    if (what == "cancel-blind-scan") return client.CancelBlindScan();
    if (what == "cancel-spectrum-scan") return client.CancelSpectrumScan();
    return bad();
}

int SvcDemod(const std::string& what, int argc, char** argv)
{
    const SvcArgs session(argc, argv, 4);
    const SvcArgs a(argc, argv, 6);
    std::int64_t serial = 0;
    std::int32_t port = 0;
    if (session.Count() < 2 || !session.Int64(0, serial) || !session.Int(1, port)) return SvcUsage();
    // The number of arguments before the service is asked anything.
    bool known = false;
    for (const SvcValueRequest& row : kSvcValueRequests)
        if (what == row.m_Name) known = SvcFits(a, "n");
    for (const SvcShape& shape : kSvcShapes)
        if (what == shape.m_Name && SvcFits(a, shape.m_Kinds)) known = true;
    // Values out of the requests' ranges.
    std::int32_t n = 0;
    std::vector<std::uint8_t> bytes;
    if ((what == "diseqc" && a.Count() == 2 && (!a.Int(1, n) || n < 0)) ||
        (what == "constellation" && (!a.Int(0, n) || n < 0 || n > 65536)) ||
        (what == "supported-statistics" && a.Count() == 1 && (!a.Int(0, n) || n < 0 || n > 4096)) ||
        (what == "set-settings36" && (!SvcFromHex(a.Text(0), bytes) || bytes.size() != 36)))
        known = false;
    if (!known) return SvcUsage();

    DemodSvcClient client;
    const ZQAPI_RESULT opened = client.Open(serial, port, 0);
    if (opened != ZQAPI_OK) return SvcDone(opened);
    bool usage = false;
    const ZQAPI_RESULT r = SvcDemodRequest(client, what, a, usage);
    if (usage) return SvcUsage();
    std::fflush(stdout);
    return SvcDone(r);
}

}  // namespace

int Service(int argc, char** argv)
{
    if (argc < 4) return SvcUsage();
    const std::string which = argv[2];
    const std::string what = argv[3];
    if (which == "global") return SvcGlobal(what, SvcArgs(argc, argv, 4));
    if (which == "zqe") return SvcZqe(what, SvcArgs(argc, argv, 4));
    if (which == "demod") return SvcDemod(what, argc, argv);
    return SvcUsage();
}

}  // namespace ZqapiTool
