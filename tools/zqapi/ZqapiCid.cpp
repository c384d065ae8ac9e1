// qv-zqapi cid: carrier-ID acquisition seen from outside. Attaches to a receiver port (or plays an
// IQ file as a port would), starts a search at FREQ Hz, starts each new signal's demodulator when
// asked, and prints the events as they come, then a line per signal. The search reads the first
// 0.9 s of signal and does not search again, so a carrier that starts later is not found (the
// operator runs the command again):
//   signal ID HZ
//   state 1|2
//   frame ID COUNT ID64 TYPE1 CONTENT1 TYPE2 CONTENT2 CRC1 CRC2 BCH VALID
//   combined ID COUNT ID64 TYPE1 CONTENT1 TYPE2 CONTENT2 CRC1 CRC2 BCH VALID
//   hwoverflow
//   sampleslost N     (a loss the FIFO's flags did not report as an overflow; N losses so far)
//   queueoverflow N
//   info ID STATE HZ SNR MARGIN LNB
// (the identifier as 16 hex digits, the contents as 6; BCH 4294967295: not correctable).
#include "tools/zqapi/ZqapiCid.h"

#include "Zqapi/demod/CidAcqImpl.h"
#include "Zqapi/demod/ZqCidAcq.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

using namespace Zqapi;

namespace ZqapiTool {

namespace {

void PrintCheck(const char* what, int id, int count, const CidFrameCheck& c)
{
    const CidFrameFields& f = c.m_Fields;
    std::printf("%s %d %d %016" PRIX64 " %u %06X %u %06X %u %u %u %u\n", what, id, count, f.Identifier(),
                unsigned{f.m_Half1Type}, f.m_Half1Content, unsigned{f.m_Half2Type}, f.m_Half2Content,
                unsigned{c.m_Crc1}, unsigned{c.m_Crc2}, c.m_Bch, unsigned{c.m_Valid});
}

int CidUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi cid SERIAL PORT FREQ [--seconds N] [--demod]\n"
                         "       qv-zqapi cid --file IQFILE [FREQ] [--seconds N] [--demod] [--fast] [--loop]\n"
                         "The carrier search reads the first 0.9 s of signal after it starts (1,638,400 samples) and\n"
                         "does not search again: a carrier that starts later (in a recording, later in the file) is\n"
                         "not found. Run the command again to search again.\n");
    return 2;
}

// The operations the tool needs, on the public object (a port) or the working parts (a file).
struct CidRunner {
    ZqCidEventQueue* m_pQueue = nullptr;
    std::function<ZQAPI_RESULT(std::int64_t)> m_StartSearch;
    std::function<ZQAPI_RESULT(int)> m_StartDemod;
    std::function<void(std::vector<int>&)> m_Signals;
    std::function<void(int, CidSignalInfo&)> m_Info;
};

int Run(CidRunner& acq, std::int64_t frequency, double seconds, bool demod)
{
    ZQAPI_RESULT r = acq.m_StartSearch(frequency);
    if (r >= ZQAPI_E_ATTACHED) {
        std::fprintf(stderr, "%s\n", ZqResultToString(r));
        return 1;
    }
    ZqCidEventQueue& queue = *acq.m_pQueue;
    std::set<int> started;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        while (!queue.IsEmpty()) {
            const std::shared_ptr<ZqCidEvent> e = queue.Front();
            queue.Pop();
            switch (e->m_Kind) {
            case kCidEventNewSignal: {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                std::printf("signal %d %.4f\n", s.m_SignalId, s.m_FrequencyHz);
                if (demod && started.insert(s.m_SignalId).second) {
                    r = acq.m_StartDemod(s.m_SignalId);
                    if (r >= ZQAPI_E_ATTACHED)
                        std::fprintf(stderr, "demod %d: %s\n", s.m_SignalId, ZqResultToString(r));
                }
                break;
            }
            case kCidEventStateUpdate:
                std::printf("state %d\n", static_cast<const ZqCidAcqStateUpdate&>(*e).m_State);
                break;
            case kCidEventNewFrame: {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                PrintCheck("frame", f.m_SignalId, f.m_FrameCount, f.m_Frame);
                PrintCheck("combined", f.m_SignalId, f.m_FrameCount, f.m_Combined);
                break;
            }
            case kCidEventHwFifoOverflow:
                std::printf("hwoverflow\n");
                break;
            case kCidEventSamplesLost:
                std::printf("sampleslost %d\n", static_cast<const ZqCidSamplesLost&>(*e).m_Losses);
                break;
            case kCidEventQueueOverflow:
                std::printf("queueoverflow %d\n", static_cast<const ZqCidQueueOverFlow&>(*e).m_Lost);
                break;
            default:
                break;
            }
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<int> ids;
    acq.m_Signals(ids);
    for (int id : ids) {
        CidSignalInfo info;
        acq.m_Info(id, info);
        std::printf("info %d %d %.4f %.2f %.2f %d\n", id, info.m_State, info.m_FrequencyOffset, info.m_Snr,
                    info.m_LinkMargin, info.m_LnbStatus);
    }
    return 0;
}

}  // namespace

int Cid(int argc, char** argv)
{
    std::string file;
    std::int64_t frequency = 1000000000;
    double seconds = 10.0;
    bool demod = false, fast = false, loop = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--file" && i + 1 < argc)
            file = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--demod")
            demod = true;
        else if (a == "--fast")
            fast = true;
        else if (a == "--loop")
            loop = true;
        else if (!a.empty() && a[0] != '-' && file.empty())
            continue;  // SERIAL PORT FREQ, read below
        else if (!a.empty() && a[0] != '-')
            frequency = std::strtoll(a.c_str(), nullptr, 10);
        else
            return CidUsage();
    }
    if (file.empty()) {
        // SERIAL PORT FREQ: the public object on a receiver port.
        std::vector<std::string> plain;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--seconds")
                ++i;
            else if (a[0] != '-')
                plain.push_back(a);
        }
        if (plain.size() != 3)
            return CidUsage();
        ZqDeviceInt device;
        ZQAPI_RESULT r = device.AttachToSerialInt(std::strtoll(plain[0].c_str(), nullptr, 0), false, false);
        if (r >= ZQAPI_E_ATTACHED) {
            std::fprintf(stderr, "device %s: %s\n", plain[0].c_str(), ZqResultToString(r));
            return 1;
        }
        int status = 1;
        {
            ZqCidAcq acq;
            r = acq.AttachToPort(&device, std::atoi(plain[1].c_str()), true);
            if (r >= ZQAPI_E_ATTACHED) {
                std::fprintf(stderr, "port %s: %s\n", plain[1].c_str(), ZqResultToString(r));
            } else {
                CidRunner runner;
                runner.m_pQueue = acq.m_EventQueue.get();
                runner.m_StartSearch = [&](std::int64_t hz) { return acq.StartSearch(hz); };
                runner.m_StartDemod = [&](int id) { return acq.StartDemod(id); };
                runner.m_Signals = [&](std::vector<int>& ids) { acq.GetSignals(ids); };
                runner.m_Info = [&](int id, CidSignalInfo& info) { acq.GetSignalInfo(id, info); };
                status = Run(runner, std::strtoll(plain[2].c_str(), nullptr, 10), seconds, demod);
                acq.Detach();
            }
        }
        device.Detach();
        return status;
    }
    auto source = std::make_unique<CidIqFileSource>();
    ZQAPI_RESULT r = source->Open(file.c_str(), loop, !fast);
    if (r != ZQAPI_OK) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), ZqResultToString(r));
        return 1;
    }
    ZqCidEventQueue queue;
    CidAcqImpl acq;
    acq.Init(std::move(source), &queue, fast ? 0 : 100);
    CidRunner runner;
    runner.m_pQueue = &queue;
    runner.m_StartSearch = [&](std::int64_t hz) { return acq.StartSearch(hz); };
    runner.m_StartDemod = [&](int id) { return acq.StartDemod(id); };
    runner.m_Signals = [&](std::vector<int>& ids) { acq.GetSignals(ids); };
    runner.m_Info = [&](int id, CidSignalInfo& info) { acq.GetSignalInfo(id, info); };
    const int status = Run(runner, frequency, seconds, demod);
    acq.StopAll();
    return status;
}

}  // namespace ZqapiTool
