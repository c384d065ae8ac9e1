#pragma once
// The demodulator side of a simulated classic card's port, and the demodulation service that
// serves it. A port with a <demod> script in the catalogue locks when it is tuned to the script's
// frequency and modulation, a given time after the tune; while it is locked its receive side plays
// its <input>, and the service answers the statistics of the script (RF level, MER, BER, L1 records,
// whatever "zqstat" forms it holds) as they change over time from the lock on. A blind scan reports
// the script's carriers inside the scanned range.
//
//   <port caps="52 89 200 201" ...>
//     <io group="1" value="37"/>                                     the DEMOD standard
//     <input ts="FILE" rate="BITS_PER_S"/>                           played while locked
//     <demod freq="474000000" tolerance="0" mod="11" lockms="100" unlockms="-1">   version="3.1.9.0":
//                                                                    the service version its sessions see
//       <ZqDemodPars mod="11"><T2 bw="3"/></ZqDemodPars>            optional: attributes the tune must carry
//       <zqstat at="0" res="0" sid="262" vt="3" int="310"/>           a value from `at` ms after the lock
//       <zqstat at="-1" res="0" sid="5" vt="3" int="-350"/>           at="-1": from the tune on, lock or not
//       <zqstat at="0" sid="785" xid0="7" ...>...</zqstat>             xid0 other than -1: for that stream only
//       <BSprog evnt="0" chf="1" res="0" frq="474000000">...</BSprog> a blind scan's carrier
//     </demod>
//     <table name="DEMOD_LPF_SCALEFACTOR"><entry key="8000000" value="30000"/></table>
//     <property name="REGISTERS_IQD" value="1"/>                     register blocks, tuner limits
//   </port>
//
// The service listens on the pipe "DemodRecvPipe" (SimDeviceService.h tells where) while a
// catalogue with such ports is installed, and logs every request it gets for a port, readable:
// "<code> <text of a text request>" or "<code> <the request's 32-bit fields in decimal>" (a tune's
// 64-bit frequency as one field).
//
// A demodulator port of a card driven through function blocks has this state also without a
// <demod> script: it then locks at once when tuned, to any frequency and modulation.
//
// A spectrum scan reports one level per step from the start to the end frequency (at most
// kSpectrumMaxSteps steps), then its end; a cancel ends it early. The levels are not measured: the
// port's signal (within 4 MHz of the script's frequency) stands at kSpectrumSignalLevel, the rest
// at kSpectrumNoiseLevel. A constellation is the asked number of points on the corners of QPSK.
//
// What it cannot do: demodulate or measure anything; its front end answers the rate it is given;
// the demodulation parameters it reports are the last ones set.

#include "platform/devices/SimPipeServer.h"

#include <atomic>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::Devices {

struct SimDemodStat {
    int m_AtMs = 0;      // from this time after the lock; -1: from the tune on
    std::string m_Form;  // the "zqstat" element
    bool operator==(const SimDemodStat&) const = default;
};

// A port's <demod> script.
struct SimPortDemod {
    bool m_Present = false;
    std::int64_t m_FreqHz = 0;
    std::int64_t m_ToleranceHz = 0;
    std::int32_t m_ModType = -1;
    std::string m_Pars;  // a "ZqDemodPars" element whose attributes a tune must carry; empty: none
    int m_LockMs = 0;
    int m_UnlockMs = -1;  // the lock is lost this long after it came; -1: never
    std::vector<SimDemodStat> m_Stats;
    std::vector<std::string> m_Carriers;  // "BSprog" elements
    // A scan goes silent after reporting this many carriers, as a service that hangs or dies
    // mid-scan: no further progress, no end, and a cancel changes nothing (scanstall="2"); -1: never.
    int m_ScanStallAfter = -1;
    // The port's <attribute> elements, which the service's attribute request answers (ids 4-7:
    // upper and lower tuning limit, upper and lower RF limit in MHz; 2150 and 42 when not given).
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Attributes;
    // The service version a session of this port is told (version="3.1.9.0").
    std::array<std::int32_t, 4> m_ServiceVersion{3, 2, 0, 0};
    bool operator==(const SimPortDemod&) const = default;
};

// A named table of a port: <table name="..."><entry key="..." value="..."/></table>.
struct SimPortTable {
    std::string m_Name;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_Entries;
    bool operator==(const SimPortTable&) const = default;
};

// The demodulator state of one port: what it was tuned to and when, and the service's log.
class SimDemodPort {
public:
    explicit SimDemodPort(SimPortDemod script);

    const SimPortDemod& Script() const { return m_script; }
    // Locked now: tuned to the script's frequency and modulation, and the lock time has passed.
    bool Locked() const;
    // Milliseconds since the lock came (negative before it, or without a lock).
    std::int64_t SinceLockMs() const;
    // A tune: the frequency (-1 keeps the last) and the "ZqDemodPars" form (empty keeps the last).
    void Tune(std::int64_t freqHz, const std::string& pars);
    std::int64_t FreqHz() const;
    std::string Pars() const;
    // The front end's sample rate of the last SDR tune (Hz; 0 before one): the rate at which an
    // IQ port's ADC runs.
    void SetFrontEndRate(std::int64_t hz);
    std::int64_t FrontEndRate() const;

    void Log(std::string line);
    std::vector<std::string> LogLines() const;

private:
    bool MatchesLocked() const;

    const SimPortDemod m_script;
    mutable std::mutex m_mutex;
    std::int64_t m_freqHz = -1;
    std::string m_pars;
    std::chrono::steady_clock::time_point m_tunedAt;
    bool m_tuned = false;
    std::int64_t m_feRate = 0;
    std::vector<std::string> m_log;
};

// The L1 record an ATSC 3.0 port reports by default once locked (statistic 781, from the lock
// on): one subframe carrying the one PLP the port's recording is tagged with (PLP 0 when none).
SimDemodStat SimDefaultAtsc3L1(std::int32_t plp);

// Finds the demodulator state of a port (0-based) of the device with the serial number; null
// when there is none.
using SimDemodLookup = std::shared_ptr<SimDemodPort> (*)(std::int64_t serial, int portIndex);

class SimDemodService : private SimPipeServer {
public:
    static constexpr std::int64_t kSpectrumMaxSteps = 100000;
    static constexpr std::int64_t kSpectrumSignalHalfWidthHz = 4000000;
    static constexpr std::int32_t kSpectrumSignalLevel = -300;
    static constexpr std::int32_t kSpectrumNoiseLevel = -900;

    explicit SimDemodService(SimDemodLookup lookup);
    ~SimDemodService() override;
    SimDemodService(const SimDemodService&) = delete;
    SimDemodService& operator=(const SimDemodService&) = delete;

    bool Start();
    void Stop();

private:
    struct Session;
    void Serve(int fd) override;
    bool Answer(const std::shared_ptr<Session>& s, const std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& reply);
    void ConnectBack(Session& s, const std::string& name);
    void SendEvent(Session& s, const std::vector<std::uint8_t>& event);
    void BlindScan(const std::shared_ptr<Session>& s, const std::string& request);
    // Starts the scan the request asks for; false for a range or step it cannot scan.
    bool SpectrumScan(const std::shared_ptr<Session>& s, const std::string& request);

    const SimDemodLookup m_lookup;
};

}  // namespace Platform::Devices
