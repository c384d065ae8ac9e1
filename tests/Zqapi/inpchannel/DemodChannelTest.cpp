// A demodulator port of a simulated card through the public input channel: tuning reaches the
// demodulation service (its request log), the port locks where its script says and plays its
// input only then, the script's statistics and L1 record come back, the change report reaches the
// handler, blind scans fill the caller's array; an IQ port's register blocks get the rate and
// converter words and the low-pass filter of its table. The IQ path's table of rates per standard
// is checked as a table of its own.

#include "Zqapi/bb2/BasicSwDemodRoute.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/ZqPar.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/ZqConstelPoint.h"
#include "Zqapi/public/ZqDemodEvent.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/Zqapi/inpchannel/RefusingHugeAllocations.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace DemodChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDemodStat;
using Platform::Devices::SimDevices;
using Platform::Devices::SimPortProperty;
using Platform::Devices::SimPortTable;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int64_t kDemodSerial = 2139000123;
constexpr int kPortT = 1;     // DVB-T, locks at 474 MHz, 7 MHz
constexpr int kPortIq = 2;    // IQ samples through its IQ demodulator
constexpr int kPortBare = 3;  // a demodulator without a script or tuner limits
constexpr int kPortRpm = 4;   // an RF power meter of its own
constexpr int kPortDab = 5;   // DAB through its IQ demodulator and the software demodulator
constexpr int kPortSat = 6;   // DVB-S2 in the satellite IF band (950-2150 MHz), two input streams
constexpr int kPortStall = 7; // a demodulation service whose scan goes silent after two carriers
constexpr int kPortI2c = 8;   // a module with two memory pages (addresses 0x50, 0x51) on its I2C bus
const std::string kEti = std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
constexpr std::int64_t kFreq = 474000000;
constexpr std::int64_t kSatFreq = 2150000000;  // above 2^31 Hz

// The statistics of the DVB-T port's script: RF level from the tune on, MER from the lock, and
// the MER 300 ms after the lock.
std::string Stat(std::int32_t id, std::int32_t value)
{
    ZqStatistic st(id);
    st.SetValueInt(value);
    std::u16string form;
    st.ToXml(form);
    return std::string(form.begin(), form.end());
}

std::string T2L1Form()
{
    ZqStatistic st(770);
    ZqDvbT2L1Data l1;
    l1.m_FftMode = 3;
    ZqDvbT2L1Plp plp;
    plp.m_PlpId = 7;
    plp.m_PlpMod = 2;
    l1.m_Plps.push_back(plp);
    st.SetValueT2L1(l1);
    std::u16string form;
    st.ToXml(form);
    return std::string(form.begin(), form.end());
}

ZqDemodPars DvbT(std::int32_t bandwidthCode)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DVBT);
    ZqDemodParsDvbT* t = p.GetDvbTPars();
    t->m_Bandwidth = bandwidthCode;
    t->m_Constellation = 0x10;
    t->m_GuardInterval = 0x100;
    t->m_Interleaving = 0x1000;
    t->m_TransmissionMode = 0x10000;
    return p;
}

ZqDemodPars Iq(std::int32_t bandwidth, std::int32_t sampleRate)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_IQ);
    p.GetIqPars()->m_Bandwidth = bandwidth;
    p.GetIqPars()->m_SampleRate = sampleRate;
    return p;
}

SimPortConfig DemodPort(std::vector<int> caps)
{
    SimPortConfig p = Port(std::move(caps), {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}});
    p.m_Properties = {{"MOD_FREQ_ABSMAX", 862}, {"MOD_FREQ_ABSMIN", 50}, {"MOD_FREQ_MAX", 858}, {"MOD_FREQ_MIN", 51}};
    return p;
}

class Changes : public IZqDemodEvent {
public:
    void DemodEvent(std::int64_t oldFreq, std::int32_t oldType, std::int32_t, std::int32_t, std::int32_t,
                    std::int64_t newFreq, std::int32_t newType, std::int32_t newP0, std::int32_t, std::int32_t) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Seen.push_back({oldFreq, oldType, newFreq, newType, newP0});
    }
    std::vector<std::array<std::int64_t, 5>> Seen()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::array<std::int64_t, 5>> m_Seen;
};

bool Eventually(const std::function<bool()>& done)
{
    // A guard against a hang only: the condition is what the test asserts.
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class DemodChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        m_Ts = (m_Scratch / "in.ts").string();
        m_Packets = MakeTs(400, 188);
        WriteFile(m_Ts, m_Packets);

        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2139;
        d.m_Serial = kDemodSerial;
        SimPortConfig t = Fed(DemodPort({kInput, kDemod, kTs, 200, 201}), m_Ts, 20000000);
        t.m_Demod.m_Present = true;
        t.m_Demod.m_FreqHz = kFreq;
        t.m_Demod.m_ToleranceHz = 50000;
        t.m_Demod.m_ModType = ZQ_MOD_DVBT;
        t.m_Demod.m_Pars = "<ZqDemodPars mod=\"9\"><T bw=\"3\"/></ZqDemodPars>";
        t.m_Demod.m_LockMs = 100;
        t.m_Demod.m_Stats = {{-1, Stat(5, -350)}, {0, Stat(262, 310)}, {300, Stat(262, 280)}, {0, T2L1Form()}};
        for (int k = 0; k < 5; ++k)
            m_Carriers.push_back("<BSprog evnt=\"0\" chf=\"1\" res=\"0\" frq=\"" + std::to_string(474000000 + 8000000 * k) +
                                           "\"><ZqDemodPars mod=\"0\"><S cr=\"0\" inv=\"0\" symb=\"2750000" +
                                           std::to_string(k) + "\"/></ZqDemodPars></BSprog>");
        t.m_Demod.m_Carriers = m_Carriers;
        d.m_Ports.push_back(t);

        SimPortConfig iq = DemodPort({kInput, kDemod, kTs, 203});
        iq.m_Demod.m_Present = true;
        iq.m_Demod.m_FreqHz = kFreq;
        iq.m_Demod.m_ModType = ZQ_MOD_IQ;
        iq.m_Properties.push_back({"REGISTERS_IQD", 1});
        iq.m_Properties.push_back({"REGISTERS_SRC", 1});
        iq.m_Tables = {{"DEMOD_LPF_SCALEFACTOR", {{8000000, 30000}, {10000000, 31000}}},
                       {"DEMOD_LPF_8000000HZ", {{0, 11}, {1, -22}, {2, 33}}},
                       {"DEMOD_LPF_10000000HZ", {}}};
        d.m_Ports.push_back(iq);

        d.m_Ports.push_back(Port({kInput, kDemod, kTs}, {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}}));
        SimPortConfig rpm = DemodPort({kInput, kDemod, kTs, 200});
        rpm.m_Properties.push_back({"REGISTERS_RPM", 1});
        rpm.m_Demod.m_Present = true;
        rpm.m_Demod.m_FreqHz = kFreq;
        rpm.m_Demod.m_ModType = ZQ_MOD_DVBT;
        rpm.m_Demod.m_Stats = {{-1, Stat(7, 600)}, {-1, Stat(9, 41)}, {-1, Stat(5, -999)}};
        d.m_Ports.push_back(rpm);
        SimPortConfig dab = DemodPort({kInput, kDemod, kTs, 193, 211});
        dab.m_Properties.push_back({"REGISTERS_IQD", 1});
        dab.m_Properties.push_back({"REGISTERS_SRC", 1});
        dab.m_Tables = {{"DEMOD_LPF_SCALEFACTOR", {{1700000, 20000}}}, {"DEMOD_LPF_1700000HZ", {{0, 5}}}};
        dab.m_Input.m_TsFile = kEti;
        dab.m_Input.m_Baseband = true;
        dab.m_Input.m_RateBps = 16000000;
        dab.m_Demod.m_Present = true;
        dab.m_Demod.m_FreqHz = 225648000;
        dab.m_Demod.m_ModType = ZQ_MOD_IQ;
        d.m_Ports.push_back(dab);
        SimPortConfig sat = Fed(DemodPort({kInput, kDemod, kTs, 198, 199}), m_Ts, 20000000);
        sat.m_Properties = {{"MOD_FREQ_ABSMAX", 2150}, {"MOD_FREQ_ABSMIN", 950}, {"MOD_FREQ_MAX", 2150}, {"MOD_FREQ_MIN", 950}};
        sat.m_Demod.m_Present = true;
        sat.m_Demod.m_FreqHz = kSatFreq;
        sat.m_Demod.m_ModType = ZQ_MOD_S2_8PSK;
        sat.m_Demod.m_LockMs = 50;
        d.m_Ports.push_back(sat);
        SimPortConfig stall = DemodPort({kInput, kDemod, kTs, 197});
        stall.m_Demod.m_Present = true;
        stall.m_Demod.m_FreqHz = kFreq;
        stall.m_Demod.m_ModType = ZQ_MOD_DVBS;
        stall.m_Demod.m_Carriers = m_Carriers;
        stall.m_Demod.m_ScanStallAfter = 2;
        d.m_Ports.push_back(stall);
        SimPortConfig i2c = DemodPort({kInput, kDemod, kTs, 200});
        i2c.m_Properties.push_back({"REGISTERS_I2C", 1});
        i2c.m_Demod.m_Present = true;
        i2c.m_Demod.m_FreqHz = kFreq;
        i2c.m_Demod.m_ModType = ZQ_MOD_DVBT;
        for (int k = 0; k < 512; ++k) i2c.m_Sfp.push_back(static_cast<std::uint8_t>(k * 7 + 3));
        d.m_Ports.push_back(i2c);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kDemodSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    std::vector<std::string> Log(int port) { return SimDevices::Instance().DemodLog(kDemodSerial, port - 1); }

    // The DVB-T port tuned in hardware, and the DAB port with its software demodulator tuned.
    void AttachHardwareAndSoftware(DemodInpChannel& hw, DemodInpChannel& sw)
    {
        ASSERT_EQ(hw.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
        ASSERT_EQ(hw.Tune(kFreq, DvbT(3)), ZQAPI_OK);
        sw.SetSwDemodFactory(&MakeBasicSwDemodRoute);
        ASSERT_EQ(sw.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
        ZqDemodPars dab;
        dab.SetModType(ZQ_MOD_DAB);
        ASSERT_EQ(sw.Tune(225648000, dab), ZQAPI_OK);
    }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    std::string m_Ts;
    std::vector<std::uint8_t> m_Packets;
    std::vector<std::string> m_Carriers;
    ZqDeviceInt m_Card;
};

TEST_F(DemodChannel, TunedAndLockedThePortPlaysItsInputAndReportsTheChange)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    Changes changes;
    ASSERT_EQ(ch.RegisterCallback(&changes, 2), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFifo(), ZQAPI_OK);

    // Before any tune: no lock, and reception cannot start without parameters the port supports.
    bool lock = true;
    EXPECT_EQ(ch.GetStatistic(512, lock), ZQAPI_OK);
    EXPECT_FALSE(lock);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_INVALID_MODTYPE);

    const ZqDemodPars pars = DvbT(3);
    ASSERT_EQ(ch.Tune(kFreq, &pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] { return ch.GetStatistic(512, lock) == ZQAPI_OK && lock; }));

    std::vector<std::uint32_t> words(188 * 50 / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188 * 50), ZQAPI_OK);
    EXPECT_TRUE(std::equal(m_Packets.begin(), m_Packets.begin() + 188 * 50, reinterpret_cast<std::uint8_t*>(words.data())));
    std::int32_t size = -1, second, locked = -1, b0, b1, b2;
    ASSERT_EQ(ch.GetStatus(size, second, locked, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(locked, 1);

    // The service saw the port attached and the tune in the parameters' XML form.
    const auto log = Log(kPortT);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "1 " + std::to_string(kDemodSerial) + " 1 2139");
    const auto tune = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("37 ", 0) == 0; });
    ASSERT_NE(tune, log.end());
    EXPECT_NE(tune->find("<FreqHz>474000000</FreqHz>"), std::string::npos);
    EXPECT_NE(tune->find("<T cr=\"0\" bw=\"3\""), std::string::npos) << *tune;

    ASSERT_TRUE(Eventually([&] { return !changes.Seen().empty(); }));
    const auto seen = changes.Seen().front();
    EXPECT_EQ(seen[0], -1);
    EXPECT_EQ(seen[2], kFreq);
    EXPECT_EQ(seen[3], ZQ_MOD_DVBT);
    EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

TEST_F(DemodChannel, AnLBandFrequencyAbove31BitsTunesLocksAndPlays)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortSat, true, false), ZQAPI_OK);
    Changes changes;
    ASSERT_EQ(ch.RegisterCallback(&changes, 2), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    // The parameters' form carries the frequency as text, the four-value form as 64 bits.
    ZqDemodPars s2;
    ASSERT_EQ(s2.SetModType(ZQ_MOD_S2_QPSK), ZQAPI_OK);
    ASSERT_EQ(ch.Tune(kSatFreq - 1000000, &s2), ZQAPI_OK);
    // The port's limits in MHz bound the 64-bit frequency: one hertz above is refused.
    EXPECT_EQ(ch.Tune(kSatFreq + 1, ZQ_MOD_S2_8PSK, 0, 0, 27500000), ZQAPI_E_INVALID_FREQ);
    EXPECT_EQ(ch.Tune(std::int64_t{949999999}, ZQ_MOD_S2_8PSK, 0, 0, 27500000), ZQAPI_E_INVALID_FREQ);
    ASSERT_EQ(ch.Tune(kSatFreq, ZQ_MOD_S2_8PSK, 0, 0, 27500000), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    bool lock = false;
    ASSERT_TRUE(Eventually([&] { return ch.GetStatistic(512, lock) == ZQAPI_OK && lock; }));
    std::vector<std::uint32_t> words(188 * 20 / 4);
    ASSERT_TRUE(Eventually([&] {
        std::int32_t load = 0;
        return ch.GetFifoLoad(load) == ZQAPI_OK && load >= 188 * 20;
    }));
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188 * 20), ZQAPI_OK);
    EXPECT_TRUE(std::equal(m_Packets.begin(), m_Packets.begin() + 188 * 20, reinterpret_cast<std::uint8_t*>(words.data())));
    const auto log = Log(kPortSat);
    EXPECT_NE(std::find(log.begin(), log.end(), "27 " + std::to_string(kSatFreq) + " 33 0 0 27500000"), log.end());
    const auto form = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("37 ", 0) == 0; });
    ASSERT_NE(form, log.end());
    EXPECT_NE(form->find("<FreqHz>2149000000</FreqHz>"), std::string::npos) << *form;
    // The change reports carry both frequencies whole.
    ASSERT_TRUE(Eventually([&] { return changes.Seen().size() >= 2; }));
    const auto seen = changes.Seen();
    EXPECT_EQ(seen[0][2], kSatFreq - 1000000);
    EXPECT_EQ(seen[1][0], kSatFreq - 1000000);
    EXPECT_EQ(seen[1][2], kSatFreq);
    EXPECT_EQ(seen[1][3], ZQ_MOD_S2_8PSK);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

TEST_F(DemodChannel, NoLockNoInput)
{
    struct Case {
        const char* what;
        std::int64_t freq;
        std::int32_t bandwidthCode;
    };
    const Case cases[] = {
        {"a frequency off by more than the tolerance", kFreq + 100000, 3},
        {"another bandwidth", kFreq, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
        const ZqDemodPars pars = DvbT(c.bandwidthCode);
        ASSERT_EQ(ch.Tune(c.freq, &pars), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        // Well past the script's lock time: still no lock and nothing received.
        std::this_thread::sleep_for(300ms);
        bool lock = true;
        EXPECT_EQ(ch.GetStatistic(512, lock), ZQAPI_OK);
        EXPECT_FALSE(lock);
        std::int32_t load = -1;
        EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
        EXPECT_EQ(load, 0);
        EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
    }
}

TEST_F(DemodChannel, TheScriptsStatisticsAndL1RecordFollowTheLock)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    const ZqDemodPars pars = DvbT(3);
    ASSERT_EQ(ch.Tune(kFreq, &pars), ZQAPI_OK);

    ZqStatistic st[4] = {ZqStatistic(5), ZqStatistic(262), ZqStatistic(770), ZqStatistic(258)};
    ASSERT_TRUE(Eventually([&] {
        ZqStatistic probe[1] = {ZqStatistic(262)};
        return ch.GetStatistics(1, probe) == ZQAPI_OK && probe[0].m_Result == ZQAPI_OK;
    }));
    ASSERT_EQ(ch.GetStatistics(4, st), ZQAPI_OK);
    std::int32_t level = 0, mer = 0;
    EXPECT_EQ(st[0].GetValueInt(level), ZQAPI_OK);
    EXPECT_EQ(level, -350);
    EXPECT_EQ(st[1].GetValueInt(mer), ZQAPI_OK);
    EXPECT_TRUE(mer == 310 || mer == 280);
    ZqDvbT2L1Data* l1 = nullptr;
    ASSERT_EQ(st[2].GetValueT2L1(l1), ZQAPI_OK);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->m_FftMode, 3);
    ASSERT_EQ(l1->m_Plps.size(), 1u);
    EXPECT_EQ(l1->m_Plps[0].m_PlpId, 7);
    EXPECT_EQ(st[3].m_Result, ZQAPI_E_NOT_SUPPORTED);  // not in the script
    // The later value of the script replaces the first.
    ASSERT_TRUE(Eventually([&] {
        ZqStatistic probe[1] = {ZqStatistic(262)};
        std::int32_t v = 0;
        return ch.GetStatistics(1, probe) == ZQAPI_OK && probe[0].GetValueInt(v) == ZQAPI_OK && v == 280;
    }));

    ZqStatistic supported[8];
    std::int32_t count = 8;
    ASSERT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_OK);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(supported[i].m_StatId);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{512, 5, 262, 770}));
    count = 2;
    EXPECT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_E_BUF_TOO_SMALL);

    bool value = false;
    EXPECT_EQ(ch.GetStatistic(262, value), ZQAPI_E_INVALID_ARG);  // not a bool
}

// The card's own tuner-limit query reads the port's named properties, kinds 4 to 7 only.
TEST_F(DemodChannel, TheCardReadsATunerLimitOfAPortByKind)
{
    ZqHal* hal = m_Card.GetDevice()->GetHal();
    ASSERT_NE(hal, nullptr);
    const std::pair<std::int32_t, std::int32_t> kinds[] = {{4, 862}, {5, 50}, {6, 858}, {7, 51}};
    for (const auto& [kind, mhz] : kinds) {
        std::int32_t got = -1;
        ASSERT_EQ(hal->GetModFreqLimit(kPortT - 1, kind, got), ZQAPI_OK) << kind;
        EXPECT_EQ(got, mhz) << kind;
    }
    for (const std::int32_t kind : {3, 8}) {
        std::int32_t got = -1;
        EXPECT_EQ(hal->GetModFreqLimit(kPortT - 1, kind, got), ZQAPI_E_NOT_SUPPORTED) << kind;
        EXPECT_EQ(got, -1);
    }
}

TEST_F(DemodChannel, TuningChecksBeforeTheService)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    const ZqDemodPars pars = DvbT(3);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ZqDemodPars invalid = DvbT(3);
    invalid.GetDvbTPars()->m_Bandwidth = 9;
    struct Case {
        const char* what;
        std::int64_t freq;
        const ZqDemodPars* pars;
        ZQAPI_RESULT expected;
    };
    const Case cases[] = {
        {"49 MHz, below the absolute minimum", 49000000, &pars, ZQAPI_E_INVALID_FREQ},
        {"exactly the absolute minimum", 50000000, &pars, ZQAPI_OK},
        {"exactly the absolute maximum", 862000000, &pars, ZQAPI_OK},
        {"above it", 862000001, &pars, ZQAPI_E_INVALID_FREQ},
        {"a standard the port lacks", kFreq, &dab, ZQAPI_E_NOT_SUPPORTED},
        {"parameters out of range", kFreq, &invalid, ZQAPI_E_INVALID_BANDWIDTH},
    };
    std::size_t tunes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ch.Tune(c.freq, c.pars), c.expected);
        if (c.expected == ZQAPI_OK) ++tunes;
    }
    const auto log = Log(kPortT);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(log.begin(), log.end(),
                                                     [](const std::string& l) { return l.rfind("37 ", 0) == 0; })),
              tunes);

    const ZqDvbT2PlpSel t2[] = {{-2, -1}, {256, 0}, {0, 256}, {0, -3}};
    const ZQAPI_RESULT t2Expected[] = {ZQAPI_OK, ZQAPI_E_PLP_ID, ZQAPI_E_PLP_ID, ZQAPI_E_PLP_ID};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.SetT2PlpSelection(t2[i]), t2Expected[i]) << i;
    const ZqDvbC2PlpSel c2[] = {{-2, -2, -2}, {256, 0, 0}, {0, 256, 0}};
    const ZQAPI_RESULT c2Expected[] = {ZQAPI_OK, ZQAPI_E_DSLICE_ID, ZQAPI_E_PLP_ID};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ch.SetC2PlpSelection(c2[i]), c2Expected[i]) << i;
}

// A port with its own RF power meter computes the channel's RF level from the uncalibrated level
// (less 488, or 523 between 144.9 and 146 MHz) instead of taking the service's.
TEST_F(DemodChannel, AnRfPowerMeterGivesTheChannelLevel)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortRpm, true, false), ZQAPI_OK);
    // The meter set up at attach: control bits 16-19, 20-23 and 24-31, then bit 0 off.
    const auto writes = SimDevices::Instance().BlockWrites(kDemodSerial, kPortRpm - 1);
    EXPECT_EQ(writes, (std::vector<std::string>{"RPM 0 983040 16 6", "RPM 0 15728640 20 4", "RPM 0 4278190080 24 7",
                                                "RPM 0 1 0 0"}));
    struct Case {
        std::int64_t freq;
        std::int32_t level;
    };
    for (const Case c : {Case{kFreq, 600}, Case{145500000, 600 - 35}, Case{146000000, 600}}) {
        SCOPED_TRACE(c.freq);
        const ZqDemodPars pars = DvbT(3);
        ASSERT_EQ(ch.Tune(c.freq, &pars), ZQAPI_OK);
        ZqStatistic st[1] = {ZqStatistic(5)};
        ASSERT_EQ(ch.GetStatistics(1, st), ZQAPI_OK);
        std::int32_t level = 0;
        EXPECT_EQ(st[0].GetValueInt(level), ZQAPI_OK);
        EXPECT_EQ(level, c.level);
    }
    // The channel's level is in the supported list once more than the service's.
    ZqStatistic supported[8];
    std::int32_t count = 8;
    ASSERT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_OK);
    EXPECT_EQ(supported[count - 1].m_StatId, 5);
    count = 4;  // the service's four fill it
    EXPECT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_E_BUF_TOO_SMALL);
    // A full reset sets the meter up again.
    ASSERT_EQ(ch.Reset(1), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().BlockWrites(kDemodSerial, kPortRpm - 1).size(), 8u);
}

// A port with an IQ demodulator demodulates in software: DAB parameters set the port to IQ
// samples and the channel reads the ensemble (the recording's ETI-NI frames) from the software
// demodulator's FIFO.
TEST_F(DemodChannel, AnIqPortDemodulatesInSoftware)
{
    std::ifstream eti(kEti, std::ios::binary);
    if (!eti) GTEST_SKIP() << "no " << kEti;
    const std::vector<std::uint8_t> recording((std::istreambuf_iterator<char>(eti)), std::istreambuf_iterator<char>());
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortDab, true, false), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(ch.Tune(225648000, &dab), ZQAPI_OK);
    const auto log = Log(kPortDab);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.rfind("37 <FreqHz>225648000</FreqHz>", 0) == 0 &&
                                      l.find("<Iq bw=\"1700000\" iqdt=\"0\" samp=\"7380281\"/>") != std::string::npos;
                           }),
              log.end());
    ZqDemodPars back;
    ASSERT_EQ(ch.GetDemodControl(&back), ZQAPI_OK);
    EXPECT_EQ(back.GetModType(), ZQ_MOD_DAB);
    // The ensemble is no transport stream: it is received raw.
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_INVALID_MODE);
    ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFifo(), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint32_t> words(6144 * 4 / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 6144 * 4), ZQAPI_OK);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    EXPECT_TRUE(std::equal(got, got + 6144 * 4, recording.begin()));
    bool lock = false;
    EXPECT_EQ(ch.GetStatistic(512, lock), ZQAPI_OK);
    EXPECT_TRUE(lock);
    EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

TEST_F(DemodChannel, APortWithoutTunerLimitsCannotBeAttached)
{
    ZqInpChannel ch;
    EXPECT_EQ(ch.AttachToPort(&m_Card, kPortBare, true, false), ZQAPI_E_NOT_FOUND);
    EXPECT_FALSE(ch.IsAttached());
}

TEST_F(DemodChannel, BlindScanFillsTheArrayOrEndsCancelled)
{
    DemodInpChannel ch(kPortT - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    struct Case {
        const char* what;
        std::int32_t maximum;
        std::int64_t start, end;
        ZQAPI_RESULT expected;
        std::int32_t count;
    };
    const Case cases[] = {
        {"three carriers in range", 8, 474000000, 490000000, ZQAPI_OK, 3},
        {"none", 8, 100000000, 200000000, ZQAPI_OK, 0},
        {"more than the array holds", 2, 400000000, 600000000, ZQAPI_E_CANCELLED, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BlindScanResult> results(static_cast<std::size_t>(c.maximum));
        std::int32_t count = -1;
        EXPECT_EQ(ch.BlindScan(c.maximum, count, results.data(), 1000000, c.start, c.end), c.expected);
        EXPECT_EQ(count, c.count);
        for (std::int32_t i = 0; i < std::min(count, c.maximum); ++i) {
            EXPECT_EQ(results[static_cast<std::size_t>(i)].m_Frequency, 474000000 + 8000000 * i);
            EXPECT_EQ(results[static_cast<std::size_t>(i)].m_ModType, ZQ_MOD_DVBS);
            EXPECT_EQ(results[static_cast<std::size_t>(i)].m_Par2, 27500000 + i);
        }
    }
}

// The public scan reaches the demodulation service: each carrier, then the end.
TEST_F(DemodChannel, TheScanOfThePublicChannelReportsEachCarrierAndItsEnd)
{
    struct Seen {
        std::mutex m_Mutex;
        std::vector<std::array<std::int64_t, 3>> m_Events;  // kind, frequency, found
    } seen;
    const auto onEvent = [](const ZqBlindScanProgress* p, void* context) {
        auto* s = static_cast<Seen*>(context);
        std::lock_guard<std::mutex> lock(s->m_Mutex);
        s->m_Events.push_back({p->m_Event, p->m_FreqHz, p->m_ChannelFound ? 1 : 0});
    };
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    const ZqDemodPars none;
    ASSERT_EQ(ch.BlindScanAsync(onEvent, &seen, none, 1000000, 474000000, 490000000), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(seen.m_Mutex);
        return !seen.m_Events.empty() && seen.m_Events.back()[0] == 1;
    }));
    EXPECT_EQ(ch.CancelBlindScan(), ZQAPI_E_IDLE) << "nothing left to cancel";
    ASSERT_EQ(ch.Detach(0), ZQAPI_OK);
    const std::vector<std::array<std::int64_t, 3>> expected = {
        {0, 474000000, 1}, {0, 482000000, 1}, {0, 490000000, 1}, {1, 490000000, 0}};
    EXPECT_EQ(seen.m_Events, expected);
}

// The spectrum scan of the public channel reaches the port's demodulation service: a level at each
// step (the port's signal at 474 MHz stands out), then the end; a cancel ends a long scan early.
TEST_F(DemodChannel, TheSpectrumScanOfThePublicChannelReportsEachStepAndItsEnd)
{
    struct Seen {
        std::mutex m_Mutex;
        std::vector<std::array<std::int64_t, 3>> m_Events;  // kind, frequency, level
        bool Ended()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return !m_Events.empty() && m_Events.back()[0] == 1;
        }
    };
    const auto onEvent = [](const ZqSpectrumScanProgress* p, void* context) {
        auto* s = static_cast<Seen*>(context);
        std::lock_guard<std::mutex> lock(s->m_Mutex);
        s->m_Events.push_back({p->m_Event, p->m_FreqHz, p->m_Level});
    };
    // Declared before the channel: no late event can reach a record that is gone.
    Seen whole, cancelled, none;
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);

    ASSERT_EQ(ch.SpectrumScan(onEvent, &whole, 2, 2000000, 466000000, 486000000), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] { return whole.Ended(); }));
    std::vector<std::array<std::int64_t, 3>> expected;
    for (std::int64_t f = 466000000; f <= 486000000; f += 2000000)
        expected.push_back({0, f, f >= 470000000 && f <= 478000000 ? -300 : -900});
    expected.push_back({1, 486000000, 0});
    EXPECT_EQ(whole.m_Events, expected);
    const auto log = Log(kPortT);
    const auto request = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("52 ", 0) == 0; });
    ASSERT_NE(request, log.end());
    EXPECT_NE(request->find("<ScanType>2</ScanType>"), std::string::npos) << *request;
    EXPECT_NE(request->find("<FreqHzSteps>2000000</FreqHzSteps>"), std::string::npos) << *request;

    // 81,200 steps of 10 kHz: the cancel after the first level ends the scan long before its end.
    ASSERT_EQ(ch.SpectrumScan(onEvent, &cancelled, 0, 10000, 50000000, 862000000), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(cancelled.m_Mutex);
        return !cancelled.m_Events.empty();
    }));
    EXPECT_EQ(ch.CancelSpectrumScan(), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] { return cancelled.Ended(); }));
    {
        std::lock_guard<std::mutex> lock(cancelled.m_Mutex);
        EXPECT_LT(cancelled.m_Events.back()[1], 862000000);
        EXPECT_LT(cancelled.m_Events.size(), 81201u);
    }
    std::int32_t cancels = 0;
    for (const auto& l : Log(kPortT)) cancels += l == "53" || l.rfind("53 ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(cancels, 1) << "the cancel reached the service";

    // A range the service cannot scan is its refusal.
    EXPECT_EQ(ch.SpectrumScan(onEvent, &none, 0, 0, 466000000, 486000000), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.SpectrumScan(onEvent, &none, 0, 466000000, 486000000, 466000000), ZQAPI_E_INVALID_ARG);
    // A last step beyond the largest frequency there is.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ch.SpectrumScan(onEvent, &none, 0, 1000000000, top - 5000000000, top), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
    EXPECT_TRUE(none.m_Events.empty());
}

// The constellation of the public channel, in both forms, is the service's: the points asked for
// (here on the corners of QPSK) of no stream in particular or of the stream given.
TEST_F(DemodChannel, TheConstellationOfThePublicChannelComesFromTheService)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    struct Case {
        const char* what;
        std::int32_t stream;  // -2: the form without a stream
        std::int32_t count;
        const char* streamAsked;
    };
    const Case cases[] = {
        {"no stream", -2, 8, "<StreamId>-1</StreamId>"},
        {"stream 1", 1, 5, "<StreamId>1</StreamId>"},
        {"none wanted", -2, 0, "<StreamId>-1</StreamId>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZqConstelPoint> points(8, ZqConstelPoint{7, 7});
        std::int32_t count = c.count;
        const ZQAPI_RESULT r = c.stream == -2 ? ch.GetConstellationPoints(count, points.data())
                                              : ch.GetConstellationPoints(c.stream, count, points.data());
        ASSERT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(count, c.count);
        for (std::int32_t i = 0; i < 8; ++i) {
            const ZqConstelPoint& p = points[static_cast<std::size_t>(i)];
            const ZqConstelPoint want = i < c.count ? ZqConstelPoint{(i & 1) != 0 ? 1000 : -1000, (i & 2) != 0 ? 1000 : -1000}
                                                    : ZqConstelPoint{7, 7};
            EXPECT_EQ(p.m_X, want.m_X) << i;
            EXPECT_EQ(p.m_Y, want.m_Y) << i;
        }
        const std::string last = Log(kPortT).back();
        EXPECT_EQ(last.rfind("56 ", 0), 0u) << last;
        EXPECT_NE(last.find("<NumPoints>" + std::to_string(c.count) + "</NumPoints>"), std::string::npos) << last;
        EXPECT_NE(last.find(c.streamAsked), std::string::npos) << last;
    }
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
}

// A count above what one reply of the demodulation service can hold (up to the largest there is)
// is refused before the service is asked, as a reply that holds fewer points than asked is: no
// copy is made room for, no exception leaves the public channel, and no point is given.
TEST_F(DemodChannel, TheConstellationRefusesACountNoReplyCanHold)
{
    QV_SKIP_UNLESS_HUGE_ALLOCATIONS_REFUSED();
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortT, true, false), ZQAPI_OK);
    const std::size_t logged = Log(kPortT).size();
    for (const std::int32_t wanted : {std::numeric_limits<std::int32_t>::max(), DemodSvcClient::kMaxConstellationPoints + 1}) {
        for (const std::int32_t stream : {-2, 1}) {
            SCOPED_TRACE(std::to_string(wanted) + " points, stream " + std::to_string(stream));
            // The caller's array is as large as it says; the points it would hold are never written.
            std::vector<ZqConstelPoint> points(4, ZqConstelPoint{7, 7});
            std::int32_t count = wanted;
            ZQAPI_RESULT r = ZQAPI_OK;
            EXPECT_NO_THROW(r = stream == -2 ? ch.GetConstellationPoints(count, points.data())
                                             : ch.GetConstellationPoints(stream, count, points.data()));
            EXPECT_EQ(r, ZQAPI_E_INTERNAL);
            EXPECT_EQ(count, 0);
            for (const ZqConstelPoint& p : points) EXPECT_EQ(p.m_X, 7);
        }
    }
    EXPECT_EQ(Log(kPortT).size(), logged) << "nothing reached the service";
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
}

// The channel sizes its copy of the points from the count: a negative one, or points wanted
// without an array, is refused before the service is asked, and no point is given.
TEST_F(DemodChannel, TheConstellationRefusesACountItCannotCopy)
{
    DemodInpChannel ch(kPortT - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    InpChannel& c = ch;
    const std::size_t logged = Log(kPortT).size();
    std::vector<ZqConstelPoint> points(4);
    for (const std::int32_t stream : {-2, 1}) {
        SCOPED_TRACE(stream);
        const auto get = [&](std::int32_t& count, ZqConstelPoint* array) {
            return stream == -2 ? c.GetConstellationPoints(count, array)
                                : c.GetStreamConstellationPoints(stream, count, array);
        };
        std::int32_t count = -1;
        EXPECT_EQ(get(count, points.data()), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(count, 0);
        count = 4;
        EXPECT_EQ(get(count, nullptr), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(Log(kPortT).size(), logged) << "nothing reached the service";
}

// A negative count of parameters is refused at the demodulator channel, on a port with a software
// demodulator (which would size its copy from it) and on one without.
TEST_F(DemodChannel, ANegativeParameterCountIsRefused)
{
    DemodInpChannel hw(kPortT - 1);
    DemodInpChannel sw(kPortDab - 1);
    ASSERT_NO_FATAL_FAILURE(AttachHardwareAndSoftware(hw, sw));
    for (DemodInpChannel* ch : {&hw, &sw}) {
        SCOPED_TRACE(ch == &sw ? "software" : "hardware");
        InpChannel& c = *ch;
        ZqPar pars[2];
        EXPECT_EQ(c.GetPars(-1, pars), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(c.SetPars(-1, pars), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(c.GetPars(2, nullptr), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(c.SetPars(2, nullptr), ZQAPI_E_INVALID_ARG);
        std::int32_t count = -1;
        EXPECT_EQ(c.GetSupportedPars(count, pars), ZQAPI_E_INVALID_ARG);
    }
    // A count of none is no error of the caller's: the port without one still refuses the operation.
    std::int32_t none = 0;
    EXPECT_EQ(static_cast<InpChannel&>(hw).GetSupportedPars(none, nullptr), ZQAPI_E_NOT_SUPPORTED);
}

// A service that goes silent mid-scan does not hold the caller: the scan ends with what it found.
TEST_F(DemodChannel, AScanWhoseServiceGoesSilentEndsWithATimeOut)
{
    DemodInpChannel ch(kPortStall - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    ch.SetBlindScanStallMs(2000);  // far beyond the service's pace between two carriers
    EXPECT_EQ(static_cast<InpChannel&>(ch).PolarityControl(2), ZQAPI_E_NOT_SUPPORTED) << "a demodulator has none";
    std::vector<BlindScanResult> results(8);
    std::int32_t count = -1;
    EXPECT_EQ(ch.BlindScan(8, count, results.data(), 1000000, 400000000, 600000000), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(results[1].m_Frequency, 482000000);
    // The port scans again after a scan given up.
    count = -1;
    EXPECT_EQ(ch.BlindScan(8, count, results.data(), 1000000, 474000000, 474000000), ZQAPI_OK);
    EXPECT_EQ(count, 1);
}

// What only the software demodulator knows reaches it while it demodulates the port, and is
// refused where the port has none.
TEST_F(DemodChannel, TheSoftwareDemodulatorsSelectionsReachIt)
{
    DemodInpChannel hw(kPortT - 1);
    DemodInpChannel sw(kPortDab - 1);
    ASSERT_NO_FATAL_FAILURE(AttachHardwareAndSoftware(hw, sw));
    for (DemodInpChannel* ch : {&hw, &sw}) {
        InpChannel& c = *ch;
        SCOPED_TRACE(ch == &sw ? "software" : "hardware");
        const bool soft = ch == &sw;
        // A DAB ensemble is selected once DAB is tuned; no DVB-T stream.
        EXPECT_EQ(c.CheckStreamKind5(), soft ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED);
        if (soft)
            EXPECT_NE(c.CheckStreamKind15(), ZQAPI_OK);
        else
            EXPECT_EQ(c.CheckStreamKind15(), ZQAPI_E_NOT_SUPPORTED);
        std::int32_t count = 0;
        const ZQAPI_RESULT pars = c.GetSupportedPars(count, nullptr);
        if (soft)
            EXPECT_NE(pars, ZQAPI_E_NOT_SUPPORTED);
        else
            EXPECT_EQ(pars, ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(c.SetT2MiSelection(8192, -1), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(c.SetT2MiSelection(4096, 0), ZQAPI_E_INVALID_ARG);
    }
    // The DVB-T port has no T2-MI capability; on the DAB port (which has it) the selection reaches
    // the software demodulator, which answers that a DAB signal carries no T2-MI.
    EXPECT_EQ(static_cast<InpChannel&>(hw).SetT2MiSelection(4096, -1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(static_cast<InpChannel&>(sw).SetT2MiSelection(4096, -1), ZQAPI_E_INVALID_MODE);
}

// The port's I2C bus: one user at a time, transfers to the module's two pages, nothing at an
// address where no device answers.
TEST_F(DemodChannel, TheI2cBusIsTakenAndReadAndWritten)
{
    DemodInpChannel ch(kPortI2c - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    DemodInpChannel other(kPortI2c - 1);
    ASSERT_EQ(other.Attach(m_Card.GetDevice(), false), ZQAPI_OK);
    ASSERT_EQ(ch.I2cLock(100), ZQAPI_OK);
    EXPECT_EQ(other.I2cLock(20), ZQAPI_E_TIMEOUT) << "the bus is taken";
    EXPECT_EQ(ch.I2cLock(-1), ZQAPI_E_INVALID_ARG);

    const auto at = [](int k) { return static_cast<std::uint8_t>(k * 7 + 3); };
    const std::uint8_t offset = 0x10;
    ASSERT_EQ(ch.I2cWrite(0x50, &offset, 1), ZQAPI_OK);
    std::uint8_t got[4] = {};
    ASSERT_EQ(ch.I2cRead(0x50, got, 4), ZQAPI_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), (std::vector<std::uint8_t>{at(0x10), at(0x11), at(0x12), at(0x13)}));
    // One transfer at one address; a write to one page and a read from the other at two.
    const std::uint8_t second = 0x02;
    ASSERT_EQ(ch.I2cWriteRead(0x51, &second, 1, 0x51, got, 2), ZQAPI_OK);
    EXPECT_EQ(got[0], at(256 + 2));
    EXPECT_EQ(got[1], at(256 + 3));
    const std::uint8_t first = 0x20;
    ASSERT_EQ(ch.I2cWriteRead(0x51, &first, 1, 0x50, got, 1), ZQAPI_OK);
    EXPECT_EQ(got[0], at(0x14)) << "page 0x50 goes on where it stopped";
    EXPECT_TRUE(ZqFailed(ch.I2cRead(0x30, got, 1)));
    EXPECT_EQ(ch.I2cRead(0x50, nullptr, 1), ZQAPI_E_INVALID_ARG);
    // A transfer of up to 512 bytes reaches the bus (where the module's page of 256 refuses it); a
    // longer one is refused before it.
    std::vector<std::uint8_t> large(513);
    for (const std::int32_t length : {300, 512}) {
        const ZQAPI_RESULT r = ch.I2cRead(0x50, large.data(), length);
        EXPECT_TRUE(ZqFailed(r) && r != ZQAPI_E_INVALID_SIZE && r != ZQAPI_E_INVALID_ARG) << length << ": " << r;
        EXPECT_TRUE(ZqSuccess(ch.I2cWrite(0x50, large.data(), length))) << length;
    }
    EXPECT_EQ(ch.I2cRead(0x50, large.data(), 513), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(ch.I2cWrite(0x50, large.data(), 513), ZQAPI_E_INVALID_SIZE);

    ASSERT_EQ(ch.I2cUnlock(), ZQAPI_OK);
    EXPECT_EQ(other.I2cLock(20), ZQAPI_OK);
    EXPECT_EQ(other.I2cUnlock(), ZQAPI_OK);
}

// A port without an I2C master of its own uses the device's bus, which it shares with the card's
// other such ports and with the RF power meter's set-up; a port with its own master is apart.
TEST_F(DemodChannel, PortsWithoutAnI2cMasterShareTheDevicesBus)
{
    DemodInpChannel t(kPortT - 1);
    ASSERT_EQ(t.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    DemodInpChannel stall(kPortStall - 1);
    ASSERT_EQ(stall.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    DemodInpChannel own(kPortI2c - 1);
    ASSERT_EQ(own.Attach(m_Card.GetDevice(), true), ZQAPI_OK);

    ASSERT_EQ(t.I2cLock(100), ZQAPI_OK);
    EXPECT_EQ(stall.I2cLock(20), ZQAPI_E_TIMEOUT) << "the device's bus is taken";
    EXPECT_EQ(own.I2cLock(20), ZQAPI_OK) << "a bus of its own";
    EXPECT_EQ(own.I2cUnlock(), ZQAPI_OK);
    // The meter's set-up at attach waits briefly for the device's bus, then gives up.
    {
        DemodInpChannel rpm(kPortRpm - 1);
        EXPECT_EQ(rpm.Attach(m_Card.GetDevice(), true), ZQAPI_E_TIMEOUT);
    }
    // No module answers on the simulated device's bus, where the port's own one (kPortI2c) does.
    std::uint8_t got[2] = {};
    EXPECT_TRUE(ZqFailed(t.I2cRead(0x50, got, 2)));

    ASSERT_EQ(t.I2cUnlock(), ZQAPI_OK);
    EXPECT_EQ(stall.I2cLock(20), ZQAPI_OK);
    EXPECT_EQ(stall.I2cUnlock(), ZQAPI_OK);
    DemodInpChannel rpm(kPortRpm - 1);
    EXPECT_EQ(rpm.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
}

TEST_F(DemodChannel, IqParametersSetTheRateConverterAndFilterOfTheTable)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortIq, true, false), ZQAPI_OK);
    // Attach: the IQ demodulator off, the converter at the ADC's rate.
    std::uint64_t word = 0;
    ASSERT_EQ(SrcRatioWord(20647059.0, word), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kDemodSerial, kPortIq - 1, "SRC", 16), word);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kDemodSerial, kPortIq - 1, "SRC", 0), 1u);

    const ZqDemodPars iq = Iq(8000000, 9142857);
    ASSERT_EQ(ch.SetDemodControl(&iq), ZQAPI_OK);
    // The simulated front end runs at its filter clock of 10 MHz.
    std::uint32_t rateWord = 0;
    ASSERT_EQ(IqRateWord(10000000.0, rateWord), ZQAPI_OK);
    EXPECT_EQ(rateWord, 65536u);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kDemodSerial, kPortIq - 1, "IQD", 4), rateWord);
    ASSERT_EQ(SrcRatioWord(9142857.0, word), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kDemodSerial, kPortIq - 1, "SRC", 16), word);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kDemodSerial, kPortIq - 1, "IQD", 8), 0x10000u | 30000u);
    const auto writes = SimDevices::Instance().BlockWrites(kDemodSerial, kPortIq - 1);
    std::vector<std::string> taps;
    for (const auto& w : writes)
        if (w.rfind("IQD 20 ", 0) == 0) taps.push_back(w.substr(w.rfind(' ') + 1));
    EXPECT_EQ(taps, (std::vector<std::string>{"11", std::to_string(static_cast<std::uint32_t>(-22)), "33"}));

    // 10 MHz is in the table without taps, 5 MHz not at all.
    const ZqDemodPars tenMHz = Iq(10000000, 11428571);
    EXPECT_EQ(ch.SetDemodControl(&tenMHz), ZQAPI_E_INVALID_BANDWIDTH);
    const ZqDemodPars fiveMHz = Iq(5000000, 5714285);
    EXPECT_EQ(ch.SetDemodControl(&fiveMHz), ZQAPI_E_INVALID_BANDWIDTH);
    ZqDemodPars back;
    ASSERT_EQ(ch.GetDemodControl(&back), ZQAPI_OK);
    EXPECT_EQ(back, iq);
}

// The IQ path's table: bandwidth, filter clock and sample rate per standard, with the rate and
// converter words of the registers.
TEST(DemodIqRates, PerStandard)
{
    const auto make = [](std::int32_t type, const std::function<void(ZqDemodPars&)>& set) {
        ZqDemodPars p;
        p.SetModType(type);
        set(p);
        return p;
    };
    struct Case {
        const char* what;
        ZqDemodPars pars;
        bool advanced;
        ZQAPI_RESULT expected;
        std::int32_t bandwidth, clock;
        double rate;
    };
    const auto qam = [&](std::int32_t type, std::int32_t annex, std::int32_t symb) {
        return make(type, [=](ZqDemodPars& p) {
            p.GetQamPars()->m_Annex = annex;
            p.GetQamPars()->m_SymRate = symb;
        });
    };
    const auto t2 = [&](std::int32_t code) { return make(ZQ_MOD_DVBT2, [=](ZqDemodPars& p) { p.GetT2Pars()->m_Bandwidth = code; }); };
    const auto a3 = [&](std::int32_t type, std::int32_t code) {
        return make(type, [=](ZqDemodPars& p) {
            (type == ZQ_MOD_ATSC3 ? p.GetAtsc3Pars() : p.GetModType72Pars())->m_Bandwidth = code;
        });
    };
    const std::vector<Case> cases = {
        {"ATSC", make(ZQ_MOD_ATSC, [](ZqDemodPars&) {}), false, ZQAPI_OK, 6000000, 10000000, 7174825.0},
        {"ATSC 3.0, 6 MHz", a3(ZQ_MOD_ATSC3, 0), false, ZQAPI_OK, 6000000, 8000000, 6912000.0},
        {"ATSC 3.0, 8 MHz", a3(ZQ_MOD_ATSC3, 2), false, ZQAPI_OK, 8000000, 10000000, 9216000.0},
        {"ATSC 3.0, code 3", a3(ZQ_MOD_ATSC3, 3), false, ZQAPI_E_INVALID_MODPARS, 0, 0, 0},
        {"type 72 only when advanced", a3(ZQ_MOD_ATSC3_STLTP, 1), false, ZQAPI_E_INVALID_MODE, 0, 0, 0},
        {"type 72 advanced, 7 MHz", a3(ZQ_MOD_ATSC3_STLTP, 1), true, ZQAPI_OK, 7000000, 10000000, 8064000.0},
        {"DAB", make(ZQ_MOD_DAB, [](ZqDemodPars&) {}), false, ZQAPI_OK, 1700000, 10000000, 524000000.0 / 71},
        {"QAM annex B 64-QAM at 5,360,537 Bd", qam(ZQ_MOD_QAM64, 3, 5360537), false, ZQAPI_OK, 7000000, 10000000,
         7000000 * 4.0 / 3},
        {"QAM annex A 6,900,000 Bd", qam(ZQ_MOD_QAM64, 2, 6900000), false, ZQAPI_OK, 8000000, 10000000, 8000000 * 4.0 / 3},
        {"QAM annex C 1,500,000 Bd", qam(ZQ_MOD_QAM256, 1, 1500000), false, ZQAPI_OK, 1700000, 10000000, 1700000 * 4.0 / 3},
        {"QAM without a symbol rate", qam(ZQ_MOD_QAM64, 2, -1), false, ZQAPI_E_INVALID_SYMRATE, 0, 0, 0},
        {"QAM too wide", qam(ZQ_MOD_QAM64, 2, 9000000), false, ZQAPI_E_INVALID_MODPARS, 0, 0, 0},
        {"DVB-C2 6 MHz", make(ZQ_MOD_DVBC2, [](ZqDemodPars& p) { p.GetC2Pars()->m_Bandwidth = 6; }), false, ZQAPI_OK,
         6000000, 10000000, 6000000 * 8.0 / 7},
        {"DVB-S 27,500,000 Bd", make(ZQ_MOD_DVBS, [](ZqDemodPars& p) { p.GetDvbSPars()->m_SymRate = 27500000; }), false,
         ZQAPI_OK, 37125000, 10000000, 37125000 * 4.0 / 3},
        {"DVB-T 7 MHz", DvbT(3), false, ZQAPI_OK, 7000000, 10000000, 8000000.0},
        {"DVB-T2 1.7 MHz", t2(0), false, ZQAPI_OK, 1700000, 10000000, 524000000.0 / 71},
        {"DVB-T2 10 MHz", t2(5), false, ZQAPI_OK, 10000000, 10000000, 10000000 * 8.0 / 7},
        {"type 51 only when advanced", make(ZQ_MOD_T2MI, [](ZqDemodPars& p) { p.GetModType51Pars()->m_Bandwidth = 4; }),
         false, ZQAPI_E_INVALID_MODE, 0, 0, 0},
        {"type 51 advanced, 8 MHz",
         make(ZQ_MOD_T2MI, [](ZqDemodPars& p) { p.GetModType51Pars()->m_Bandwidth = 4; }), true, ZQAPI_OK, 8000000,
         10000000, 8000000 * 8.0 / 7},
        {"ISDB-T 6 MHz", make(ZQ_MOD_ISDBT, [](ZqDemodPars& p) { p.GetIsdbtPars()->m_Bandwidth = 32; }), false,
         ZQAPI_OK, 6000000, 10000000, 6000000 * 8.0 / 7},
        {"ISDB-T code 17", make(ZQ_MOD_ISDBT, [](ZqDemodPars& p) { p.GetIsdbtPars()->m_Bandwidth = 17; }), false,
         ZQAPI_E_INVALID_MODPARS, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t b = 0, f = 0;
        double r = 0;
        ASSERT_EQ(DeriveIqRates(c.pars, c.advanced, b, f, r), c.expected);
        if (c.expected != ZQAPI_OK) continue;
        EXPECT_EQ(b, c.bandwidth);
        EXPECT_EQ(f, c.clock);
        EXPECT_NEAR(r, c.rate, 1e-3);
    }

    // The words: (floor(rate x 2^18 / 20 MHz) + 1) / 2 and (floor(rate x 2^32 / 20 MHz) + 1) / 2.
    std::uint32_t rw = 0;
    EXPECT_EQ(IqRateWord(20647059.0, rw), ZQAPI_OK);
    EXPECT_EQ(rw, 135313u);  // floor(270625.13) = 270625 -> 135313
    EXPECT_EQ(IqRateWord(0.0, rw), ZQAPI_E_INVALID_RATE);
    EXPECT_EQ(IqRateWord(40000000.0, rw), ZQAPI_E_INVALID_RATE);  // 0x40000
    std::uint64_t sw = 0;
    EXPECT_EQ(SrcRatioWord(524000000.0 / 71, sw), ZQAPI_OK);
    EXPECT_EQ(sw, 792451712u);  // floor(1584903424.72) = 1584903424 -> 792451712
    EXPECT_EQ(SrcRatioWord(40000000.0, sw), ZQAPI_OK);
    EXPECT_EQ(sw, std::uint64_t{1} << 32);  // the converter bypassed
    EXPECT_EQ(SrcRatioWord(40000010.0, sw), ZQAPI_E_INVALID_RATE);
}

}  // namespace
}  // namespace DemodChannelTestLocal
