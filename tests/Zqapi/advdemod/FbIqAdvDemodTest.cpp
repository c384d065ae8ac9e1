// The advanced demodulator on an IQ port of a simulated card driven through function blocks: the
// public advanced demodulator chooses it and probes the IQ chain; device type 2131's receive
// limits and rates from the service's RF limits; no tuning without them; the sticky power event;
// attaching without exclusive access; and the DAB recording the port plays as its IQ coming back
// through the IQ chain as its FIBs byte for byte.

#include "Zqapi/bb2/AdvDemod_Bb2.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FbIqAdvDemodTestLocal {
namespace {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimDevices;
using Platform::Devices::SimPortConfig;

constexpr std::int64_t kSerial = 2131000777;
constexpr std::int64_t kOtherSerial = 2191000778;

std::string SharedEti()
{
    const char* env = std::getenv("QV_SHARED_TESTDATA");
    return std::string(env && *env ? env : QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
}

ZqDemodPars DvbT(std::int32_t bandwidthCode)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DVBT);
    *p.GetDvbTPars() = {2, bandwidthCode, 0x30, 0x100, 0x1000, 0x30000};
    return p;
}

class FbIqAdv : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        SimPortConfig iq;
        iq.m_Caps = {52, 89, ZQCAP_RX_IQ, ZQCAP_RX_ADV, ZQCAP_RX_DVBT, ZQCAP_RX_DVBT2, ZQCAP_RX_DAB};
        iq.m_Input.m_TsFile = SharedEti();
        iq.m_Input.m_Baseband = true;
        iq.m_Attributes = {{4, 900}, {5, 40}, {6, 860}, {7, 50}};
        iq.m_Io = {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}};  // input, demodulation
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2131;
        d.m_Serial = kSerial;
        d.m_Ports = {iq};
        SimDeviceConfig other = d;
        other.m_TypeNumber = 2191;
        other.m_Serial = kOtherSerial;
        SimCatalogue c;
        c.m_Devices = {d, other};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(m_Other.AttachToSerial(kOtherSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        m_Other.Detach();
        SimDevices::Instance().Clear();
    }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    ZqDeviceInt m_Card;
    ZqDeviceInt m_Other;
};

TEST_F(FbIqAdv, PublicAdvancedDemodulatorTakesTheIqChain)
{
    ZqAdvDemod adv;
    EXPECT_EQ(adv.AttachToPort(&m_Card, 1, true, true), ZQAPI_OK);  // probe: nothing held
    ASSERT_EQ(adv.AttachToPort(&m_Card, 1, true, false), ZQAPI_OK);
    // The chain is held now: a probe from elsewhere fails, and so does a second attach.
    ZqAdvDemod second;
    EXPECT_EQ(second.AttachToPort(&m_Card, 1, true, true), ZQAPI_E_IN_USE);
    EXPECT_EQ(second.AttachToPort(&m_Card, 1, true, false), ZQAPI_E_IN_USE);
    adv.Detach(0);
    EXPECT_EQ(second.AttachToPort(&m_Card, 1, true, true), ZQAPI_OK);
}

TEST_F(FbIqAdv, LimitsAndRatesOfDeviceType2131)
{
    AdvDemod_Bb2 adv;
    ASSERT_EQ(adv.Attach(*m_Card.GetDevice(), 1, true), ZQAPI_OK);
    EXPECT_EQ(adv.Attach(*m_Card.GetDevice(), 1, true), ZQAPI_E_INIT_ERROR);
    ASSERT_NE(adv.IqChain(), nullptr);
    EXPECT_EQ(adv.TunerFrequency(), 500000000);
    // The service's RF limits, 50 to 860 MHz, both ends included.
    EXPECT_EQ(adv.SetTunerFrequency(50000000, -1), ZQAPI_OK);
    EXPECT_EQ(adv.SetTunerFrequency(860000000, -1), ZQAPI_OK);
    EXPECT_EQ(adv.SetTunerFrequency(860000001, -1), ZQAPI_E_INVALID_FREQ);
    EXPECT_EQ(adv.SetTunerFrequency(49999999, -1), ZQAPI_E_INVALID_FREQ);
    EXPECT_EQ(adv.TunerFrequency(), 860000000);
    // DVB-T 7 MHz: a 7 MHz tuner and 8,000,000 samples per second asked of the service.
    EXPECT_EQ(adv.SetDemodControl(DvbT(3)), ZQAPI_OK);
    const auto log = SimDevices::Instance().DemodLog(kSerial, 0);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("63 ", 0) == 0 && l.find("<TunBw>7000000</TunBw>") != std::string::npos &&
               l.find("<IqSr>8000000</IqSr>") != std::string::npos;
    })) << ::testing::PrintToString(log);
    // No listed bandwidth reaches 10 MHz: accepted now, refused at the start.
    ZqDemodPars t2;
    t2.SetModType(ZQ_MOD_DVBT2);
    t2.GetT2Pars()->m_Bandwidth = 5;  // 10 MHz
    ASSERT_EQ(t2.CheckValidity(), ZQAPI_OK);
    EXPECT_EQ(adv.SetDemodControl(t2), ZQAPI_OK);
    EXPECT_EQ(adv.SetRxControl(1), ZQAPI_E_NOT_SUPPORTED);
}

TEST_F(FbIqAdv, WithoutLimitsNothingTunes)
{
    AdvDemod_Bb2 adv;
    ASSERT_EQ(adv.Attach(*m_Other.GetDevice(), 1, true), ZQAPI_OK);
    EXPECT_EQ(adv.SetDemodControl(DvbT(3)), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(adv.SetTunerFrequency(474000000, -1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(adv.Tune(474000000, DvbT(3)), ZQAPI_E_NOT_SUPPORTED);
}

TEST_F(FbIqAdv, OnePowerEventStaysAndSharedAttachHoldsNothing)
{
    AdvDemod_Bb2 adv;
    ASSERT_EQ(adv.Attach(*m_Card.GetDevice(), 1, true), ZQAPI_OK);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_OK);
    adv.OnDeviceEvent(4, kSerial + 1, 2);  // another device
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_OK);
    adv.OnDeviceEvent(4, kSerial, 1);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_POWER);
    adv.OnDeviceEvent(4, kSerial, 1);  // "back" does not clear it
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_POWER);
    adv.OnDeviceEvent(2, kSerial, 0);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_REMOVAL);

    AdvDemod_Bb2 shared;
    ASSERT_EQ(shared.Attach(*m_Other.GetDevice(), 1, false), ZQAPI_OK);
    EXPECT_EQ(shared.IqChain(), nullptr);
    EXPECT_FALSE(shared.HasExclusiveAccess());
    ZqCapSet caps;
    EXPECT_TRUE(shared.GetPortCaps(caps).Has(ZQCAP_RX_IQ));
    std::vector<ZqIoConfigItem> items(1);
    items[0] = {1, ZQIO_IODIR, -1, -1, -1, -1};
    ASSERT_EQ(shared.GetIoConfig(items), ZQAPI_OK);
    EXPECT_EQ(items[0].m_Value, 21);
    EXPECT_EQ(shared.RegisterCallback(nullptr, nullptr), ZQAPI_E_EXCL_ACCESS_REQD);
    std::int32_t state = 0;
    EXPECT_EQ(shared.GetRxControl(state), ZQAPI_E_EXCL_ACCESS_REQD);
    // Nothing of the port is held.
    EXPECT_EQ(AdvDemod_Bb2::ProbeIqChainAccess(*m_Other.GetDevice(), 1), ZQAPI_OK);
}

// Collects the FIB stream until it has `enough` bytes.
struct FibCollector {
    std::mutex lock;
    std::vector<std::uint8_t> fibs;
    std::size_t enough = 0;
    static void OnData(void* self, std::int64_t stream, const std::uint8_t* data, std::int32_t length, std::int64_t)
    {
        auto* me = static_cast<FibCollector*>(self);
        std::lock_guard<std::mutex> g(me->lock);
        if (stream != 2 || me->fibs.size() >= me->enough) return;
        me->fibs.insert(me->fibs.end(), data, data + length);
    }
};

TEST_F(FbIqAdv, DabFibsThroughTheIqChain)
{
    const std::string eti = SharedEti();
    const std::string fibFile = eti.substr(0, eti.rfind('/')) + "/t3_ensemble_fic_fibs.bin";
    if (!std::ifstream(eti).good() || !std::ifstream(fibFile).good()) GTEST_SKIP() << "shared DAB data absent";
    const std::vector<std::uint8_t> ref = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(fibFile);
    std::vector<std::uint8_t> want;  // the 30 FIG bytes of each 32-byte FIB, one pass of the file
    for (std::size_t at = 0; at + 32 <= ref.size() && want.size() < 250 * 3 * 30; at += 32)
        want.insert(want.end(), ref.begin() + static_cast<long>(at), ref.begin() + static_cast<long>(at) + 30);

    // The collector outlives the demodulator: its thread may deliver FIBs until it is detached.
    FibCollector out;
    out.enough = want.size();
    AdvDemod_Bb2 adv;
    ASSERT_EQ(adv.Attach(*m_Card.GetDevice(), 1, true), ZQAPI_OK);
    ASSERT_EQ(adv.RegisterCallbackWithTime(&FibCollector::OnData, &out), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(adv.Tune(227360000, dab), ZQAPI_OK);
    ASSERT_EQ(adv.TuneResult(), ZQAPI_OK);
    ZqStreamSelPars fibs;
    fibs.m_Id = 2;
    fibs.m_StreamType = 6;
    ASSERT_EQ(adv.OpenStream(fibs), ZQAPI_OK);
    ASSERT_EQ(adv.SetRxControl(1), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(out.lock);
            if (out.fibs.size() >= out.enough) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "FIBs so far: " << out.fibs.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(adv.SetRxControl(0), ZQAPI_OK);
    // The chain ran at the rate the software demodulator set.
    ASSERT_NE(adv.IqChain(), nullptr);
    EXPECT_GT(adv.IqChain()->SampleRate(), 0);
    std::lock_guard<std::mutex> g(out.lock);
    ASSERT_GE(out.fibs.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.fibs.begin()));
}

}  // namespace
}  // namespace FbIqAdvDemodTestLocal
