// qv-zqapi demod: a demodulator port through the public advanced demodulator; qv-zqapi t2mi: the
// T2-MI decoder of the device-less advanced demodulator on standard input.

#include "tools/zqapi/ZqapiDemod.h"
#include "tools/zqapi/ZqapiPortNote.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/swdemod/SoftDemodulation.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

bool DemodNumber(const char* text, long long low, long long high, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 0);
    return end != text && *end == 0 && out >= low && out <= high;
}

// Writes what the demodulator delivers to standard output, counting it.
struct DemodSink {
    std::mutex m_Mutex;
    std::atomic<long long> m_Bytes{0};
    std::atomic<long long> m_LastAt{0};

    static long long Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    static void OnData(void* context, std::int64_t, const std::uint8_t* data, std::int32_t length)
    {
        auto* self = static_cast<DemodSink*>(context);
        if (length <= 0) return;
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        std::fwrite(data, 1, static_cast<std::size_t>(length), stdout);
        self->m_Bytes += length;
        self->m_LastAt = Now();
    }
};

int Fail(const char* what, ZQAPI_RESULT r)
{
    std::fprintf(stderr, "%s: %s\n", what, ZqResultToString(r));
    return 1;
}

void PrintStatistics(ZqAdvDemod& demod)
{
    std::vector<ZqStatistic> supported(64);
    std::int32_t count = static_cast<std::int32_t>(supported.size());
    if (ZqFailed(demod.GetSupportedStatistics(count, supported.data()))) return;
    supported.resize(static_cast<std::size_t>(count));
    if (supported.empty() || ZqFailed(demod.GetStatistics(count, supported.data()))) return;
    const auto narrow = [](const std::u16string& text) {
        std::string n;
        for (char16_t c : text) n.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return n;
    };
    for (const auto& st : supported) {
        std::u16string form;
        if (ZqSuccess(st.ToXml(form))) {
            std::fprintf(stderr, "%s\n", narrow(form).c_str());
        } else if (const auto* e = st.Record<ZqDabEnsembleInfo>()) {
            // The ensemble has no XML form: a line of its own.
            std::string services, subchannels;
            for (const auto& sv : e->m_Services) {
                char id[16];
                std::snprintf(id, sizeof id, "0x%04X", static_cast<unsigned>((sv.m_CountryId << 12) | sv.m_ServiceRef));
                services += std::string(services.empty() ? "" : "|") + id + "=" + narrow(sv.m_Label);
            }
            for (const auto& [id, sub] : e->m_SubChannels)
                subchannels += (subchannels.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(sub.m_BitRate);
            std::fprintf(stderr, "<dabensemble res=\"%u\" sid=\"%d\" eid=\"0x%04X\" label=\"%s\" services=\"%s\" subch=\"%s\"/>\n",
                         st.m_Result, st.m_StatId, static_cast<unsigned>((e->m_CountryId << 12) | e->m_EnsembleRef),
                         narrow(e->m_Label).c_str(), services.c_str(), subchannels.c_str());
        } else {
            std::fprintf(stderr, "<nozqform res=\"%u\" sid=\"%d\" vt=\"%d\"/>\n", st.m_Result, st.m_StatId, st.m_ValueType);
        }
    }
}

// ---- t2mi -------------------------------------------------------------------------------------------

// Standard input as the demodulator's samples; once it ends, null packets push the last of it
// through the demodulator's blocks. The demodulator takes more only while its ring has room, and
// empties the ring a block at a time: more padding than the ring and a block holds has all been
// taken only once every byte of the input was demodulated.
struct StdinSource {
    static constexpr long long kPadding =
        (SoftDemodulation::kIqRingSize + 2LL * SoftDemodulation::kBlockSize + 187) / 188 * 188;
    // Nothing is given before the stream is open and reception on: the demodulator reads as soon
    // as it is configured, and what it demodulated before the stream was open would be lost (a
    // short input then gave nothing at all on a busy machine).
    std::atomic<bool> m_Open{false};
    std::atomic<bool> m_Ended{false};
    std::atomic<bool> m_PaddingTaken{false};
    long long m_PaddingLeft = kPadding;

    static void Read(void* context, std::uint8_t* buffer, std::int32_t wanted, std::int32_t* delivered)
    {
        auto* self = static_cast<StdinSource*>(context);
        *delivered = 0;
        if (!self->m_Open) return;
        if (!self->m_Ended) {
            const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(wanted), stdin);
            if (n > 0) {
                *delivered = static_cast<std::int32_t>(n);
                return;
            }
            self->m_Ended = true;
        }
        const long long n = std::min<long long>(self->m_PaddingLeft, wanted) / 188 * 188;
        if (n <= 0) {
            self->m_PaddingTaken = self->m_PaddingLeft < 188;
            return;
        }
        for (long long at = 0; at < n; at += 188) {
            std::uint8_t* p = buffer + at;
            p[0] = 0x47;
            p[1] = 0x1F;
            p[2] = 0xFF;
            p[3] = 0x10;
            std::fill(p + 4, p + 188, 0xFF);
        }
        self->m_PaddingLeft -= n;
        *delivered = static_cast<std::int32_t>(n);
    }
};

}  // namespace

int T2Mi(int argc, char** argv)
{
    long long pid = 0, plp = 0;
    if (argc != 4 || !DemodNumber(argv[2], 0, 8190, pid) || !DemodNumber(argv[3], 0, 255, plp)) {
        std::fprintf(stderr, "usage: qv-zqapi t2mi PID PLP < IN > OUT\n");
        return 2;
    }
    ZqDevice marker;
    marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
    StdinSource source;
    DemodSink sink;
    ZqAdvDemod demod;
    ZQAPI_RESULT r = demod.AttachToPort(&marker, &StdinSource::Read, &source);
    if (ZqFailed(r)) return Fail("AttachToPort", r);
    r = demod.RegisterCallback(&DemodSink::OnData, &sink);
    if (ZqFailed(r)) return Fail("RegisterCallback", r);
    ZqDemodPars pars;
    pars.SetModType(ZQ_MOD_T2MI);
    ZqDemodParsType51* t = pars.GetModType51Pars();
    t->m_Bandwidth = 4;
    t->m_UsePid2 = 0;
    t->m_Pid = static_cast<std::int32_t>(pid);
    t->m_Pid2 = -1;
    r = demod.SetDemodControl(pars);
    if (ZqFailed(r)) return Fail("SetDemodControl", r);
    ZqStreamSelPars selection;
    selection.m_Id = 1;
    selection.m_StreamType = 16;
    selection.m_T2Plp.m_PlpId = static_cast<std::int32_t>(plp);
    selection.m_T2Plp.m_CommonPlpId = -1;
    r = demod.OpenStream(selection);
    if (ZqFailed(r)) return Fail("OpenStream", r);
    r = demod.SetRxControl(1);
    if (ZqFailed(r)) return Fail("SetRxControl", r);
    source.m_Open = true;
    // Done once the input and its padding were taken, however long the machine takes for them.
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!source.m_PaddingTaken && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!source.m_PaddingTaken) {
        std::fprintf(stderr, "the demodulator did not take the whole input in ten minutes\n");
        demod.Detach(1);
        return 1;
    }
    demod.SetRxControl(0);
    demod.Detach(1);
    std::fflush(stdout);
    return 0;
}

int Demod(int argc, char** argv)
{
    const auto usage = [] {
        std::fprintf(stderr, "usage: qv-zqapi demod SERIAL PORT TYPE FREQ [--stream TYPE VALUES...] [--stats] "
                             "[--seconds N] [--bytes N]\n");
        return 2;
    };
    long long serial = 0, port = 0, type = 0, freq = 0, seconds = -1, bytes = -1;
    if (argc < 6 || !DemodNumber(argv[2], 0, INT64_MAX, serial) || !DemodNumber(argv[3], 1, 64, port) ||
        !DemodNumber(argv[4], -1, 0x7FFFFFFF, type) || !DemodNumber(argv[5], 0, INT64_MAX, freq))
        return usage();
    bool stats = false, haveStream = false;
    ZqStreamSelPars selection;
    selection.m_Id = 1;
    for (int i = 6; i < argc; ++i) {
        const std::string a = argv[i];
        long long v = 0;
        if (a == "--stats") {
            stats = true;
        } else if (a == "--seconds" && i + 1 < argc && DemodNumber(argv[i + 1], 1, 3600, seconds)) {
            ++i;
        } else if (a == "--bytes" && i + 1 < argc && DemodNumber(argv[i + 1], 1, INT64_MAX, bytes)) {
            ++i;
        } else if (a == "--stream" && i + 1 < argc && DemodNumber(argv[i + 1], 0, 29, v)) {
            haveStream = true;
            selection.m_StreamType = static_cast<std::int32_t>(v);
            ++i;
            // The selection values that follow, in the order of the stream type's record.
            for (int k = 1; k <= 6 && i + 1 < argc && DemodNumber(argv[i + 1], -2, 0x7FFFFFFF, v); ++k, ++i)
                SetStreamSelValue(selection, k, static_cast<std::int32_t>(v));
        } else {
            return usage();
        }
    }

    ZqDeviceInt device;
    ZQAPI_RESULT r = device.AttachToSerialInt(serial, false, false);
    if (ZqFailed(r)) return Fail("attach the device", r);
    DemodSink sink;
    ZqAdvDemod demod;
    r = demod.AttachToPort(&device, static_cast<std::int32_t>(port), true, false);
    if (ZqFailed(r)) {
        PrintPortProblems(serial, port);
        return Fail("AttachToPort", r);
    }
    ZqDemodPars pars;
    r = pars.SetModType(static_cast<std::int32_t>(type));
    if (ZqSuccess(r)) r = demod.SetTunerFrequency(freq);
    if (ZqSuccess(r)) r = demod.RegisterCallback(&DemodSink::OnData, &sink);
    if (ZqSuccess(r)) r = demod.ClearFlags(-1);
    if (ZqSuccess(r)) r = demod.SetDemodControl(pars);
    if (ZqSuccess(r) && haveStream) r = demod.OpenStream(selection);
    if (ZqSuccess(r)) r = demod.SetRxControl(1);
    if (ZqFailed(r)) {
        demod.Detach(1);
        return Fail("tune", r);
    }
    // With --bytes: until that much data came (--seconds, else a minute, the bound); with --seconds
    // alone: that long; else until the port has been quiet for two seconds after it locked (at
    // most a minute).
    const auto start = Clock::now();
    const auto limit = seconds > 0 ? std::chrono::seconds(seconds) : std::chrono::seconds(60);
    long long lockedAt = 0;
    while (Clock::now() - start < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (bytes > 0) {
            if (sink.m_Bytes >= bytes) break;
            continue;
        }
        if (seconds > 0) continue;
        bool lock = false;
        if (lockedAt == 0 && demod.GetStatistic(512, lock) == ZQAPI_OK && lock) lockedAt = DemodSink::Now();
        const long long last = std::max(sink.m_LastAt.load(), lockedAt);
        if (lockedAt != 0 && DemodSink::Now() - last > 2000) break;
    }
    if (stats) PrintStatistics(demod);
    demod.SetRxControl(0);
    demod.Detach(1);
    device.Detach();
    std::fflush(stdout);
    return 0;
}

}  // namespace ZqapiTool
