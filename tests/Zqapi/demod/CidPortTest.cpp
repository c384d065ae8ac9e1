// The public carrier-ID object on a simulated receiver port: the attach's checks in their order,
// and a search over the IQ samples the port plays in real time; the port's IQ input as a
// catalogue gives it.
#include "CidTestSupport.h"

#include "Zqapi/demod/ZqCidAcq.h"
#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimCidPort.h"
#include "tests/platform/os/ScratchFolder.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace CidPortTest {

using namespace Zqapi;
using namespace Platform::Devices;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSerial = 376000123;
constexpr std::int64_t kOtherSerial = 213900456;
// The capability codes given to the simulated ports. Which of them a port lacks decides the check
// its attach fails, and the catalogue text at the end of the file spells four of them as plain
// numbers, so the two must change together.
constexpr int kInput = 52, kAsi = 86, kOutput = 56, kDemod = 89, kRxIq = 203, kRxCid = 196;

const char* const kScenario = R"({"seconds": 2, "noise": 0.02, "seed": 5, "signals": [
{"freq": 31000, "amp": 0.02, "delay": 777, "frames": [
 {"id": "0A0B0C0D0E0F1011", "type1": 4, "content1": "C1D000", "type2": 5, "content2": "000C1D"}]}]})";

// Both I/O entries are the same for each port, so the ports differ in their capabilities and, for
// the first, in its input.
SimPortConfig Port(std::vector<int> caps)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Io = {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}};
    return p;
}

// Clears whatever the caller passed and sets SSE2 alone, then hands the same object back, as the
// real detection does, so it can stand in for it on a machine that has AVX2.
CpuFeatures& NoAvx2(CpuFeatures& f) noexcept
{
    f = CpuFeatures{};
    f.m_HasSse2 = true;
    return f;
}

// Two devices with the same three ports, counted from 1: port 1 has all that reception needs, port
// 2 lacks kRxCid, port 3 has kRxCid but lacks kInput. Only type number and serial tell the devices
// apart.
class CidPort : public testing::Test {
protected:
    void SetUp() override
    {
        CpuFeatures f;
        if (!DetectCpuFeatures(f).m_HasAvx2)
            GTEST_SKIP() << "the processor has no AVX2";
        const std::string python = CidTestSupport::PythonWithNumpy();
        if (python.empty())
            GTEST_SKIP() << "python3 with numpy is not installed";
        m_Iq = CidTestSupport::IqFile(python, "port", kScenario);
        ASSERT_FALSE(m_Iq.empty());
        m_PipeDir.Set((m_Scratch / "run").string());

        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 376;
        d.m_Serial = kSerial;
        SimPortConfig cid = Port({kInput, kDemod, kRxIq, kRxCid});
        std::string error;
        // The input has to be filled in before the port is copied into the device below. Ports 2
        // and 3 get no samples.
        ASSERT_TRUE(SimParseIqInput(m_Iq, nullptr, nullptr, cid.m_Input, error)) << error;
        d.m_Ports.push_back(cid);
        d.m_Ports.push_back(Port({kInput, kDemod, kRxIq}));
        d.m_Ports.push_back(Port({kOutput, kAsi, kRxCid}));
        // Copied once the ports are complete, so a refusal on this device can only come from its
        // type number or serial, not from a missing capability.
        SimDeviceConfig other = d;
        other.m_TypeNumber = 2139;
        other.m_Serial = kOtherSerial;
        SimCatalogue c;
        c.m_Devices = {d, other};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(m_Other.AttachToSerial(kOtherSerial), ZQAPI_OK);
    }
    // Runs also when SetUp skipped or failed half way, so the devices may not be attached; the
    // results of Detach are ignored for that reason.
    void TearDown() override
    {
        ZqCidAcqSetCpuDetectForTest(nullptr);
        m_Device.Detach();
        m_Other.Detach();
        SimDevices::Instance().Clear();
    }

    // Declared first and so destroyed last, after the guard and the devices that depend on the
    // folder.
    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    std::string m_Iq;
    ZqDeviceInt m_Device, m_Other;
};

TEST_F(CidPort, AttachChecksInTheirOrder)
{
    ZqCidAcq acq;
    ZqCidAcqSetCpuDetectForTest(&NoAvx2);
    // The device is null, port 0 does not exist and the access is not exclusive, so any other
    // check coming first would give another result.
    EXPECT_EQ(acq.AttachToPort(nullptr, 0, false), ZQAPI_E_CPU_NO_AVX2) << "before any other check";
    ZqCidAcqSetCpuDetectForTest(nullptr);
    ZqDeviceInt detached;
    struct Case {
        ZqDevice* device;
        int port;
        bool exclusive;
        ZQAPI_RESULT result;
    };
    // Each row fails one check and has the arguments tested before it right. Ports 0 and 4 lie
    // just outside the three that exist.
    const Case cases[] = {
        {nullptr, 1, true, ZQAPI_E_DEVICE},       {&detached, 1, true, ZQAPI_E_DEVICE},
        {&m_Device, 0, true, ZQAPI_E_NO_SUCH_PORT}, {&m_Device, 4, true, ZQAPI_E_NO_SUCH_PORT},
        {&m_Device, 1, false, ZQAPI_E_EXCL_MANDATORY}, {&m_Device, 3, true, ZQAPI_E_NO_ZQ_INPUT},
        {&m_Device, 2, true, ZQAPI_E_NOT_SUPPORTED}, {&m_Other, 1, true, ZQAPI_E_NOT_SUPPORTED},
    };
    // One object takes all the refusals in turn: a refused attach must leave nothing behind, or
    // the successful one further down would report that it is already attached.
    for (const Case& c : cases) {
        EXPECT_EQ(acq.AttachToPort(c.device, c.port, c.exclusive), c.result) << c.port;
        EXPECT_FALSE(acq.IsAttached());
    }
    std::vector<int> ids;
    int percent = 0;
    CidSignalInfo info;
    EXPECT_EQ(acq.GetSignals(ids), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(acq.GetSearchProgress(0, percent), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(acq.GetSignalInfo(1, info), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(acq.StartSearch(1000000000), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(acq.Detach(), ZQAPI_E_NOT_ATTACHED);

    ASSERT_EQ(acq.AttachToPort(&m_Device, 1, true), ZQAPI_OK);
    EXPECT_EQ(acq.m_PortDesc.m_Port, 1);
    EXPECT_EQ(acq.AttachToPort(&m_Device, 1, true), ZQAPI_E_ATTACHED);
    // No search has run, so no signal has this id. After the refusal the record still reads as
    // state 3, the one a given-up signal has, and not as a locked one.
    EXPECT_EQ(acq.GetSignalInfo(9, info), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(info.m_State, 3);
    EXPECT_EQ(info.m_LnbStatus, 2);
    EXPECT_EQ(acq.Detach(), ZQAPI_OK);
    EXPECT_EQ(acq.Detach(), ZQAPI_E_NOT_ATTACHED);
}

TEST_F(CidPort, SearchesThePortsSamplesAndDemodulatesTheSignal)
{
    ZqCidAcq acq;
    ASSERT_EQ(acq.AttachToPort(&m_Device, 1, true), ZQAPI_OK);
    int percent = -1;
    ASSERT_EQ(acq.GetSearchProgress(0, percent), ZQAPI_OK);
    // Progress reads 1 before any search has started, not 0; the check near the end needs more
    // than 1 to show that the search moved.
    EXPECT_EQ(percent, 1);
    // The tuner frequency in 64 bits, checked against the port's range (950 to 2150 MHz) where
    // it enters the device: above 2^31 Hz it is tuned, beyond the range refused.
    for (const std::int64_t refused : {std::int64_t{2150000001}, std::int64_t{6000000000}, std::int64_t{949999999},
                                       std::int64_t{-2100000000}})
        EXPECT_EQ(acq.StartSearch(refused), ZQAPI_E_INVALID_FREQ) << refused;
    // The top of the range is itself above 2^31 - 1 and would turn negative in 32 bits. The
    // refused 6000000000 cut to 32 bits would be 1705032704, inside the range, and wrongly
    // accepted.
    ASSERT_EQ(acq.StartSearch(2150000000), ZQAPI_OK);
    // Starts again with no stop between, which must be accepted. Signal frequencies are offsets
    // from the tuner's, so 31000 Hz is expected below whatever the tuning.
    ASSERT_EQ(acq.StartSearch(2100000000), ZQAPI_OK);
    int id = 0;
    double hz = 0;
    bool running = false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (id == 0 && Clock::now() < deadline) {
        // The queue is emptied even after the signal is found; only the first signal reported is
        // kept.
        while (!acq.m_EventQueue->IsEmpty()) {
            auto e = acq.m_EventQueue->Front();
            acq.m_EventQueue->Pop();
            if (e->m_Kind == kCidEventStateUpdate && static_cast<ZqCidAcqStateUpdate&>(*e).m_State == 1)
                running = true;
            if (e->m_Kind == kCidEventNewSignal && id == 0) {
                id = static_cast<ZqCidAcqNewSignal&>(*e).m_SignalId;
                hz = static_cast<ZqCidAcqNewSignal&>(*e).m_FrequencyHz;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running);
    ASSERT_GT(id, 0);
    EXPECT_NEAR(hz, 31000.0, 55.0);
    ASSERT_EQ(acq.StartDemod(id), ZQAPI_OK);
    // The demodulator's spectrum shows the band around the tuner frequency.
    bool valid = false;
    CidSpectrum spectrum;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!valid && Clock::now() < until) {
        // The call succeeds from the start, with valid false until the demodulator has a spectrum
        // to give.
        ASSERT_EQ(acq.GetSpectrum(id, valid, spectrum), ZQAPI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(valid);
    // 512 bins of 3500 Hz make 1792000 Hz, the whole sample rate, starting half of it below the
    // tuner frequency: 256 bins up is offset zero, and 31000 Hz lies near bin 265.
    EXPECT_EQ(spectrum.m_PowerDb.size(), 512u);
    EXPECT_EQ(spectrum.m_LowHz, -896000.0f);
    EXPECT_EQ(spectrum.m_BinWidthHz, 3500);
    EXPECT_EQ(acq.GetSpectrum(id + 100, valid, spectrum), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(acq.GetSearchProgress(0, percent), ZQAPI_OK);
    EXPECT_GT(percent, 1);
    // Neither the search nor the demodulator has been stopped, so Detach has to end both itself.
    const auto t = Clock::now();
    EXPECT_EQ(acq.Detach(), ZQAPI_OK);
    // Prompt: a detach that waited on a blocked thread would take for ever, a busy machine seconds.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t).count(), 10.0);
}

// A catalogue's IQ input: its sample clock, N times slower with slowdown="N", and the slowdowns
// refused (a zero would divide by nothing, a negative one run backwards).
TEST(CidPortCatalogue, AnIqInputsSlowdownDividesItsSampleClock)
{
    struct Case {
        const char* attribute;
        std::int64_t rateBps;  // 0: refused
    };
    const Case cases[] = {
        {"", kSimCidIqRateBps},
        {R"( slowdown="1")", kSimCidIqRateBps},
        {R"( slowdown="4")", kSimCidIqRateBps / 4},
        {R"( slowdown="1000")", kSimCidIqRateBps / 1000},
        {R"( slowdown="0")", 0},
        {R"( slowdown="-2")", 0},
        {R"( slowdown="2.5")", 0},
        {R"( slowdown="four")", 0},
        {R"( slowdown="")", 0},
        {R"( slowdown="1001")", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // The attribute is spliced into the input tag, hence the leading space in each case. The
        // empty case has no attribute and gives the full rate, unlike slowdown="", which is
        // refused.
        const std::string text = std::string(R"(<catalogue><zqeservice/>
  <device family="pcie" type="376" serial="376000124"><port caps="52 89 196 203">
    <io group="0" value="21" sub="-1"/><io group="1" value="37" sub="-1"/>
    <input iq="/nonexistent/cid.iq" loop="1")") + c.attribute + R"(/></port></device></catalogue>)";
        SimCatalogue catalogue;
        std::string error;
        const bool parsed = ParseSimCatalogue(text, catalogue, error);
        if (c.rateBps == 0) {
            EXPECT_FALSE(parsed);
            // The message must name the attribute, so that a catalogue refused for some other
            // reason does not pass.
            EXPECT_NE(error.find("slowdown"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        ASSERT_EQ(catalogue.m_Devices.size(), 1u);
        ASSERT_EQ(catalogue.m_Devices[0].m_Ports.size(), 1u);
        const SimPortInput& input = catalogue.m_Devices[0].m_Ports[0].m_Input;
        EXPECT_TRUE(input.m_Baseband);
        EXPECT_TRUE(input.m_Loop);
        EXPECT_EQ(input.m_RateBps, c.rateBps);
    }
}

}  // namespace CidPortTest
