// IQ ports of a simulated card driven through function blocks: the IQ receive chain's block
// settings on attach, start and stop compared whole, its guards and down-sampler ratio, a Python
// tone through the chain and through the public input channel (the file's pairs come back as they
// are, and inverted with the inverter on), the pace the chain was set to, the IQ and carrier-ID
// variants' choice, probe, tuning and status, and a read that ends when nothing comes.

#include "Zqapi/bb2/BasicSwDemodRoute.h"
#include "Zqapi/bb2/Bb2SdrRxUtils.h"
#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/IqDemodRxChannel.h"
#include "Zqapi/public/ZqConstelPoint.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqStatistic.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace FbIqChainTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The serials are the keys into the simulation: SetUp attaches by them, and the command and
// service logs are looked up by them, so a log read with the wrong serial describes the other
// card.
constexpr std::int64_t kIqSerial = 2131000654;
constexpr std::int64_t kIq2132Serial = 2132000655;
// Ports: IQ with the tone; carrier ID with the tone; IQ without input; IQ playing a DAB recording.
constexpr int kIqTone = 1, kIqCid = 2, kIqSilent = 3, kIqDab = 4;
// The recording serves twice: port 4 plays its raw bytes as samples, and the DAB test cuts it into
// 6144-byte frames to recognise what comes back.
const std::string kEti = std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
constexpr int kPairs = 60000;

Bytes ReadAll(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// The bandwidth goes first and the sample rate last, both in Hz; the value between them stays 0
// here. ZQ_MOD_IQ_2 is set before the IQ parameters are filled in.
ZqDemodPars IqPars(std::int32_t bw, std::int32_t samp)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_IQ_2);
    *p.GetIqPars() = {bw, 0, samp};
    return p;
}

// The settings Stop makes, in its order.
const Lines kStop = {"DATAC:RAW_ADC_COUPLER 1 0 0", "DATAC:IQ_COUPLER 1 0 0", "IQINV 3 0 0",   "IQDOWNSRC 3 0 0",
                     "SWITCH:RAW_ADC_SELECT 5 0 0", "BURSTFIFO 1 0 0",        "CDMAC 3 0 0"};

// Blocks are configured first and then switched on from the CDMAC end back to RAW_ADC_COUPLER, the
// exact reverse of the order in kStop. The ratio string carries both down-sampler arguments,
// bypass flag and ratio word: "0 1073741824" divides by four, "1 0" bypasses. The inversion is 0
// or 1.
Lines Start(const std::string& ratio, int inversion)
{
    return {"CDMAC 5 0 0",          "SWITCH:RAW_ADC_SELECT 2 0 0", "IQDOWNSRC 2 " + ratio, "IQINV 2 " + std::to_string(inversion) + " 0",
            "CDMAC 3 1 0",          "BURSTFIFO 1 2 0",             "SWITCH:RAW_ADC_SELECT 5 2 0", "IQDOWNSRC 3 2 0",
            "IQINV 3 2 0",          "DATAC:IQ_COUPLER 1 2 0",      "DATAC:RAW_ADC_COUPLER 1 2 0"};
}

// Joins command lists in call order, so an expected log reads as the sequence of operations that
// produced it and can be compared whole, which also catches extra or reordered commands.
Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each test gets a freshly installed catalogue of two cards and two attached handles, so command
// and service logs begin empty of other tests' traffic. Only the tone file is shared by the suite.
class FbIq : public ::testing::Test {
protected:
    // The tone is generated once for the suite since it is only read afterwards. A non-zero result
    // from the shell, for instance without python3, leaves s_HaveTone false, and SetUp then skips
    // each test instead of failing it.
    static void SetUpTestSuite()
    {
        s_Files = new PlatformTest::ScratchFolder();
        s_Tone = (*s_Files / "tone.iq").string();
        s_HaveTone = std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/bb2/iq_packets.py' tone '" +
                                  s_Tone + "' " + std::to_string(kPairs)).c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        // The folder is held by a raw static pointer, so it has to be deleted here; clearing the
        // pointer keeps a later use from reaching a dead object.
        delete s_Files;
        s_Files = nullptr;
    }

    void SetUp() override
    {
        // GoogleTest calls TearDown even after a skipped or failed SetUp, so the cleanup there
        // also runs on handles that were never attached, and its results are left unchecked.
        if (!s_HaveTone) GTEST_SKIP() << "python3 is needed for the tone";
        // The pipe directory must point into this test's own folder before a card is installed or
        // attached.
        m_PipeDir.Set((m_Scratch / "run").string());
        m_File = ReadAll(s_Tone);
        ASSERT_EQ(m_File.size(), std::size_t{kPairs} * 4);
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2131;
        d.m_Serial = kIqSerial;
        const std::vector<int> caps = {kInput, kDemod, ZQCAP_RX_IQ, ZQCAP_RX_DVBT};
        // The first port is the template: the carrier-ID and DAB ports are copies of it with
        // capabilities added, so a change here reaches them and, through the last copy below, the
        // second card as well.
        SimPortConfig iq = Port(caps, {});
        iq.m_Input.m_TsFile = s_Tone;
        iq.m_Input.m_Baseband = true;
        // The tuning test depends on these numbers: it expects 99,999,999 Hz to be refused,
        // 900,000,000 Hz to be taken and the tuner to start at 50,000,000 Hz. Change both
        // together.
        iq.m_Attributes = {{4, 900}, {5, 100}, {6, 950}, {7, 50}};
        // The order of the push_back calls fixes the port numbers: the first port pushed is port
        // 1, so the order must match kIqTone, kIqCid, kIqSilent and kIqDab.
        d.m_Ports.push_back(iq);
        SimPortConfig cid = iq;
        cid.m_Caps.push_back(ZQCAP_RX_CID);
        d.m_Ports.push_back(cid);
        // Built anew rather than copied from the tone port, so that it has neither an input file
        // nor the baseband flag and no samples ever arrive on it.
        SimPortConfig silent = Port(caps, {});
        silent.m_Attributes = iq.m_Attributes;
        d.m_Ports.push_back(silent);
        SimPortConfig dab = iq;
        dab.m_Caps.push_back(ZQCAP_RX_DAB);
        dab.m_Caps.push_back(kTs);
        // The baseband flag copied from the tone port stays set, so the recording's bytes are
        // played as IQ samples. That is why the DAB test can later read the same bytes back in IQ
        // mode.
        dab.m_Input.m_TsFile = kEti;
        d.m_Ports.push_back(dab);
        // A card of type 2132 with one IQ port that takes DVB-S.
        SimDeviceConfig other = d;
        // The copy keeps the family and the function-block setting of the first card; type, serial
        // and the whole port list are replaced, leaving port 1 as the one port.
        other.m_TypeNumber = 2132;
        other.m_Serial = kIq2132Serial;
        SimPortConfig s = iq;
        s.m_Caps = {kInput, kDemod, ZQCAP_RX_IQ, ZQCAP_RX_DVBS, ZQCAP_RX_DVBT};
        s.m_Attributes = {{4, 2150}, {5, 950}, {6, 2150}, {7, 950}};
        other.m_Ports = {s};
        SimCatalogue c;
        c.m_Devices = {d, other};
        // The catalogue has to be installed before the attaches, which find their cards in it by
        // serial.
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kIqSerial), ZQAPI_OK);
        ASSERT_EQ(m_Other.AttachToSerial(kIq2132Serial), ZQAPI_OK);
    }
    void TearDown() override
    {
        // The handles let go of their devices before the catalogue behind them is cleared.
        m_Card.Detach();
        m_Other.Detach();
        SimDevices::Instance().Clear();
    }

    // Tests and the public interface count ports from 1, the simulation from 0; the subtraction
    // happens here once so callers pass the kIq constants unchanged.
    Lines Commands(int port) const { return SimDevices::Instance().FbCommands(kIqSerial, port - 1); }

    // Waits (generously) until the chain's ring holds n bytes.
    static bool WaitLoad(IqDemodRxChannel& chain, std::int32_t n)
    {
        // The deadline uses the steady clock, so a change of the system time cannot shorten or
        // stretch it. A GetFifoLoad call that fails counts as not loaded yet and is tried again.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::int32_t load = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (ZqSuccess(chain.GetFifoLoad(load)) && load >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Running out of time is reported as false, which the caller asserts on; the test then
        // fails instead of hanging when the chain delivers nothing.
        return false;
    }

    static inline PlatformTest::ScratchFolder* s_Files = nullptr;
    static inline std::string s_Tone;
    static inline bool s_HaveTone = false;
    PlatformTest::ScratchFolder m_Scratch;
    // Members are destroyed in reverse order of declaration, so this guard ends before m_Scratch,
    // the folder its value points into. Keep it below that member.
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    Bytes m_File;
    ZqDeviceInt m_Card;
    ZqDeviceInt m_Other;
};

// ---- The chain ------------------------------------------------------------------------------------

TEST(FbIqRatio, RatioWordAndBypass)
{
    // The ratio word is out / in as a 32-bit fraction, that is out * 2^32 / in rounded to nearest:
    // 2 MHz out of 8 MHz is 0.25 * 4294967296 = 1073741824. Equal rates would need 2^32, which
    // does not fit in 32 bits, and are reported as a bypass instead.
    struct Case {
        std::int32_t out, in;
        bool ok, bypass;
        std::uint32_t ratio;
    };
    const Case cases[] = {
        {2000000, 8000000, true, false, 1073741824u},
        {10000000, 10000000, true, true, 0},
        {1, 3, true, false, 1431655765u},   // 2^32 / 3 = 1431655765.33
        {2, 3, true, false, 2863311531u},   // 2863311530.67 rounds up
        {0, 8000000, false, false, 0},
        {2000000, 0, false, false, 0},
        {-5, 8000000, false, false, 0},
        {8000001, 8000000, false, false, 0},  // up-sampling: no ratio word for it
    };
    for (const Case& c : cases) {
        bool bypass = false;
        std::uint32_t ratio = 0;
        ASSERT_EQ(IqDemodRxChannel::RatioFor(c.out, c.in, bypass, ratio), c.ok) << c.out << "/" << c.in;
        // For a refusal or a bypass the ratio is not compared, as it has no meaning there. On a
        // refusal the bypass flag must still read false, the value it was preset to.
        if (!c.ok || c.bypass) {
            EXPECT_EQ(bypass, c.bypass) << c.out << "/" << c.in;
            continue;
        }
        EXPECT_FALSE(bypass) << c.out << "/" << c.in;
        EXPECT_EQ(ratio, c.ratio) << c.out << "/" << c.in;
    }
}

// The test keeps extending one expected command list and compares the port's whole log against it
// at several points, so a refused or repeated call that touched a block would show up as an extra
// line.
TEST_F(FbIq, AttachStartAndStopSettingsComparedWhole)
{
    Device* d = m_Card.GetDevice();
    ASSERT_NE(d, nullptr);
    IqDemodRxChannel chain;
    std::int32_t v = 0, w = 0;
    // Detached: nothing is touched.
    EXPECT_EQ(chain.SetRxControl(1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(chain.GetFlags(v, w), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(chain.SetSampleRate(1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(chain.GetReadPointer(v, w), nullptr);
    EXPECT_EQ(chain.Detach(), ZQAPI_E_NOT_INITIALIZED);
    // The third argument asks for exclusive access. The chain sets up hardware blocks, so an
    // attach without it is refused, and the empty log after it proves that the refusal came before
    // the first block command.
    EXPECT_EQ(chain.Attach(d, kIqTone, false, 1 << 20), ZQAPI_E_EXCL_MANDATORY);
    EXPECT_TRUE(Commands(kIqTone).empty());

    ASSERT_EQ(chain.Attach(d, kIqTone, true, 1 << 20), ZQAPI_OK);
    // A second attach of the same object is refused without disturbing the first. The log
    // comparison below holds a single attach sequence, so the refused call added nothing to it.
    EXPECT_EQ(chain.Attach(d, kIqTone, true, 1 << 20), ZQAPI_E_INIT_ERROR);
    EXPECT_TRUE(chain.HasDownSampler());
    EXPECT_TRUE(chain.HasSpectralInverter());
    // The ring handed over, then every block idle in Stop's order.
    const Lines attach = Concat({{"CDMAC 1 0 1048576"}, kStop});
    // 1 << 20 is 1,048,576 bytes, the ring size that appears as the last number of the CDMAC 1
    // command. Reset to idle follows it, so blocks left running by an earlier user do not stay on.
    EXPECT_EQ(Commands(kIqTone), attach);

    // Rates: both needed; 2 MHz out of 8 MHz is a quarter.
    EXPECT_EQ(chain.SetRxControl(1), ZQAPI_E_INVALID_PARS);
    // A start that fails must leave the state at idle; otherwise the later start would be taken
    // for a repeat and do nothing.
    EXPECT_EQ(chain.RxControl(), 0);
    ASSERT_EQ(chain.SetSampleRate(2000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetInputRate(8000000), ZQAPI_OK);
    // The control takes 0 or 1. The log snapshot is taken after this call and must end with the
    // earlier failed start, which shows that a wrong value is rejected before any block is
    // touched.
    EXPECT_EQ(chain.SetRxControl(2), ZQAPI_E_INVALID_ARG);
    Lines failed = Commands(kIqTone);
    ASSERT_EQ(chain.SetRxControl(1), ZQAPI_OK);
    // The expected log holds one start sequence for the two calls, so a repeated start succeeds
    // without sending commands to the running blocks.
    ASSERT_EQ(chain.SetRxControl(1), ZQAPI_OK);  // once only
    // The failed start got as far as the selector before the missing rates stopped it.
    const Lines firstStart = Concat({attach, {"CDMAC 5 0 0", "SWITCH:RAW_ADC_SELECT 2 0 0"}});
    EXPECT_EQ(failed, firstStart);
    const Lines started = Concat({firstStart, Start("0 1073741824", 0)});
    EXPECT_EQ(Commands(kIqTone), started);

    // While receiving the rates stay; the same value is no change.
    EXPECT_EQ(chain.SetSampleRate(2000000), ZQAPI_OK);
    // The ratio word was computed from both rates at the start, so a new value for either one is
    // refused until the chain is stopped.
    EXPECT_EQ(chain.SetSampleRate(4000000), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(chain.SetInputRate(9000000), ZQAPI_E_NOT_IDLE);

    ASSERT_EQ(chain.SetRxControl(0), ZQAPI_OK);
    std::uint8_t four[4] = {};
    // Reading from a stopped chain answers at once with ZQAPI_E_IDLE instead of waiting for
    // samples that cannot come.
    EXPECT_EQ(chain.Read(four, 4), ZQAPI_E_IDLE);
    // Equal rates bypass the down-sampler; the inverter's setting goes at once and at the start.
    ASSERT_EQ(chain.SetSampleRate(8000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetSpectralInversion(true), ZQAPI_OK);
    // Asking for the same inversion again sends nothing: the expected list has one IQINV 2 1 0
    // between the stop and the next start, whose own sequence repeats the setting.
    ASSERT_EQ(chain.SetSpectralInversion(true), ZQAPI_OK);
    ASSERT_EQ(chain.SetRxControl(1), ZQAPI_OK);
    // The chain is still receiving here, so Detach itself has to run the full stop sequence before
    // it idles the DMA block again and gives up the ring. Taking the ring away first would leave
    // running blocks without their buffer.
    ASSERT_EQ(chain.Detach(), ZQAPI_OK);
    // Detach: idle, then the ring taken back.
    const Lines all =
        Concat({started, kStop, {"IQINV 2 1 0"}, Start("1 0", 1), kStop, {"CDMAC 3 0 0", "CDMAC 2 0 0"}});
    EXPECT_EQ(Commands(kIqTone), all);
    EXPECT_EQ(chain.Detach(), ZQAPI_E_NOT_INITIALIZED);
    // Both functions are free again: another handle takes the port.
    EXPECT_EQ(IqDemodRxChannel::ProbeAccess(d, kIqTone), ZQAPI_OK);
}

// The attach needs two exclusive functions, DMA and IQ processing. When one is taken elsewhere,
// the other must not stay claimed by the failed attach, or the port would be blocked for everyone.
TEST_F(FbIq, AFunctionTakenElsewhereFailsTheAttachAndFreesTheOther)
{
    Device* d = m_Card.GetDevice();
    std::unique_ptr<ZqPcieProxyCORE> other;
    // A second proxy core on the same device plays the other user; access taken through it
    // competes with the access the chain asks for.
    ASSERT_EQ(d->GetDal()->CreateProxyCore(other), ZQAPI_OK);
    // Someone else holds the IQ processing function.
    ZqAf held;
    ASSERT_EQ(held.Init(ZQ_AF_IQDEMODRX, other.get(), kIqTone - 1), ZQAPI_OK);
    // In this test ExclusiveAccess is called with 1 to take a function, 2 to give it back and 3 to
    // ask without taking it.
    ASSERT_EQ(held.ExclusiveAccess(1), ZQAPI_OK);
    EXPECT_EQ(IqDemodRxChannel::ProbeAccess(d, kIqTone), ZQAPI_E_IN_USE);
    IqDemodRxChannel chain;
    EXPECT_EQ(chain.Attach(d, kIqTone, true, 1 << 20), ZQAPI_E_IN_USE);
    EXPECT_FALSE(chain.IsAttached());
    // The DMA function was given back.
    ZqAf dma;
    ASSERT_EQ(dma.Init(ZQ_AF_DMA, other.get(), kIqTone - 1), ZQAPI_OK);
    EXPECT_EQ(dma.ExclusiveAccess(1), ZQAPI_OK);
    // Both functions must be given back before the retry, because the DMA function taken just
    // above to prove that it was free would otherwise make the attach fail.
    dma.ExclusiveAccess(2);
    held.ExclusiveAccess(2);
    // The same chain object is used again, so a failed attach must leave it in a state from which
    // a new attach works.
    ASSERT_EQ(chain.Attach(d, kIqTone, true, 1 << 20), ZQAPI_OK);
    ZqAf probe;
    ASSERT_EQ(probe.Init(ZQ_AF_DMA, other.get(), kIqTone - 1), ZQAPI_OK);
    // The counterpart of the check above: once the attach has succeeded, the DMA function does
    // belong to the chain and the other user is refused.
    EXPECT_EQ(probe.ExclusiveAccess(3), ZQAPI_E_IN_USE);
}

// The simulated port thins nothing out at a ratio of one half: the pairs arrive consecutively as
// they stand in the file, and the down-sampling shows in the pace alone.
TEST_F(FbIq, ChainDeliversTheFilesPairsInvertedAndAtItsPace)
{
    Device* d = m_Card.GetDevice();
    IqDemodRxChannel chain;
    // The ring of 4 MiB, 4,194,304 bytes, has room for all 360,000 bytes the test waits for, so
    // nothing needs to be read while it fills.
    ASSERT_EQ(chain.Attach(d, kIqTone, true, 4 << 20), ZQAPI_OK);
    // Half the ADC's rate (no SDR tune: 1,792,000 pairs/s): 896,000 pairs/s.
    ASSERT_EQ(chain.SetSampleRate(896000), ZQAPI_OK);
    ASSERT_EQ(chain.SetInputRate(1792000), ZQAPI_OK);
    ASSERT_EQ(chain.SetSpectralInversion(true), ZQAPI_OK);
    // The clock is read before the start, so the measured time includes the start itself and
    // cannot come out shorter than the delivery took.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(chain.SetRxControl(1), ZQAPI_OK);
    // 1.5 times the file: the loop starts again from the file's first pair.
    const std::int32_t n = kPairs * 6;
    // 360,000 bytes are 90,000 pairs, and 90,000 / 896,000 per second is about 100 ms; the 90 ms
    // bound below leaves some margin. At the full 1,792,000 pairs per second they would arrive in
    // about 50 ms, so a chain that ignored the ratio would fail the bound.
    ASSERT_TRUE(WaitLoad(chain, n));
    const auto took = std::chrono::steady_clock::now() - start;
    // 90,000 pairs cannot come sooner than the rate allows (about 100 ms).
    EXPECT_GE(took, std::chrono::milliseconds(90));
    // The buffer is made of 32-bit words, one per pair, which gives the byte pointer passed to
    // Read a 4-byte alignment.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(n / 4));
    ASSERT_EQ(chain.Read(reinterpret_cast<std::uint8_t*>(words.data()), n), ZQAPI_OK);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    for (std::int32_t k = 0; k < n / 4; ++k) {
        // The index wraps at the file's length: pair 60,000 is compared with pair 0, so a sample
        // lost or doubled where the file starts again shifts the remaining pairs and is noticed.
        const std::uint8_t* want = m_File.data() + static_cast<std::size_t>(k % kPairs) * 4;
        std::int16_t i = 0, q = 0, wi = 0, wq = 0;
        std::memcpy(&i, got + 4 * k, 2);
        std::memcpy(&q, got + 4 * k + 2, 2);
        std::memcpy(&wi, want, 2);
        std::memcpy(&wq, want + 2, 2);
        ASSERT_EQ(i, wi) << "pair " << k;
        ASSERT_EQ(q, static_cast<std::int16_t>(-wq)) << "pair " << k;
    }
    std::int32_t cur = -1, lat = -1;
    EXPECT_EQ(chain.GetFlags(cur, lat), ZQAPI_OK);
    EXPECT_EQ(cur & 2, 0);
}

// ---- The channel variants --------------------------------------------------------------------------

TEST_F(FbIq, IqAndCarrierIdPortsGetTheirVariants)
{
    Device* d = m_Card.GetDevice();
    for (int port : {kIqTone, kIqCid, kIqSilent}) {
        // The ports list ZQCAP_RX_DVBT, yet no hardware demodulator kinds are reported for them;
        // the IQ variant is what the factory then creates.
        EXPECT_TRUE(PortDemodKinds(d, port - 1).empty()) << port;
        // The factory returns a plain pointer whose ownership passes to the caller, hence the
        // unique_ptr around it.
        std::unique_ptr<DemodInpChannel_Bb2> ch(CreateDemodChannel_Bb2(d, port - 1));
        ASSERT_NE(ch, nullptr) << port;
        EXPECT_NE(dynamic_cast<DemodInpChannelIq_Bb2*>(ch.get()), nullptr) << port;
        // The carrier-ID variant derives from the IQ one, so the cast above succeeds for it too.
        // This check tells them apart: it must match on the carrier-ID port and on neither of the
        // others.
        EXPECT_EQ(dynamic_cast<DemodInpChannelCid_Bb2*>(ch.get()) != nullptr, port == kIqCid) << port;
        EXPECT_EQ(ProbeDemodPortAccess(d, port - 1), ZQAPI_OK) << port;
    }
    ZqInpChannel holder;
    // The holder is attached exclusively. The probe then reports that port as in use and the
    // neighbouring port as free, so the claim is per port and not per card.
    ASSERT_EQ(holder.AttachToPort(&m_Card, kIqCid, true, false), ZQAPI_OK);
    EXPECT_EQ(ProbeDemodPortAccess(d, kIqCid - 1), ZQAPI_E_IN_USE);
    EXPECT_EQ(ProbeDemodPortAccess(d, kIqTone - 1), ZQAPI_OK);
    ZqInpChannel second;
    EXPECT_EQ(second.AttachToPort(&m_Card, kIqCid, true, false), ZQAPI_E_IN_USE);
    holder.Detach(0);
    EXPECT_EQ(ProbeDemodPortAccess(d, kIqCid - 1), ZQAPI_OK);
    // Shared, the carrier-ID port claims nothing: an exclusive attach still gets it, and after
    // both detach the port is free.
    ZqInpChannel shared;
    ASSERT_EQ(shared.AttachToPort(&m_Card, kIqCid, false, false), ZQAPI_OK);
    EXPECT_EQ(ProbeDemodPortAccess(d, kIqCid - 1), ZQAPI_OK);
    // The shared handle is still attached at this point. It holds no claim, so the exclusive
    // attach succeeds beside it, and detaching the shared handle last must not upset the port.
    ASSERT_EQ(second.AttachToPort(&m_Card, kIqCid, true, false), ZQAPI_OK);
    second.Detach(0);
    shared.Detach(0);
    EXPECT_EQ(ProbeDemodPortAccess(d, kIqCid - 1), ZQAPI_OK);
}

// The channel is built directly, without the public wrapper, so that the tuning function can be
// set by hand and the chain behind it inspected. Its constructor takes the port counted from 0.
TEST_F(FbIq, TuningStatusAndStatisticsOfAnIqPort)
{
    Device* d = m_Card.GetDevice();
    DemodInpChannelIq_Bb2 ch(kIqTone - 1);
    ch.SetIqTuningFunction(&FbDemodPortIqTuning);
    ZqDemodPars iq = IqPars(7000000, 2000000);
    EXPECT_EQ(ch.Tune(474000000, iq), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(ch.AttachToPortEx(d, true, 0), ZQAPI_OK);
    // The tuner starts at the lower RF limit.
    EXPECT_EQ(ch.TunerFrequency(), 50000000);
    struct Case {
        std::int64_t freq;
        std::int32_t bw, samp;
        ZQAPI_RESULT expected;
    };
    // The rows run in order on one channel. The refused ones must leave no trace, and the last
    // row, 900 MHz with 1.7 MHz bandwidth and 156,250 samples per second, sets the state the
    // checks after the loop expect.
    const Case cases[] = {
        {474000000, 7000000, 2000000, ZQAPI_OK},
        {474000000, 7500000, 2000000, ZQAPI_E_INVALID_BANDWIDTH},
        {474000000, 8000000, 100000, ZQAPI_E_INVALID_SAMPRATE},
        {474000000, 8000000, 40000001, ZQAPI_E_INVALID_SAMPRATE},
        {99999999, 8000000, 2000000, ZQAPI_E_INVALID_FREQ},
        {900000000, 1700000, 156250, ZQAPI_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(ch.Tune(c.freq, IqPars(c.bw, c.samp)), c.expected) << c.bw << " " << c.samp;
    EXPECT_EQ(ch.TunerFrequency(), 900000000);
    // The chain got the service's front-end rate as its input rate.
    ASSERT_NE(ch.Chain(), nullptr);
    // Both rates are equal after the tune, so a start from here would bypass the down-sampler
    // instead of programming a ratio.
    EXPECT_EQ(ch.Chain()->SampleRate(), 156250);
    EXPECT_EQ(ch.Chain()->InputRate(), 156250);
    // Standards would need the software demodulator.
    ZqDemodPars dvbt;
    dvbt.SetModType(ZQ_MOD_DVBT);
    ZqDemodParsDvbT* t = dvbt.GetDvbTPars();
    t->m_Bandwidth = 3;
    t->m_Constellation = 0x10;
    t->m_GuardInterval = 0x100;
    t->m_Interleaving = 0x1000;
    t->m_TransmissionMode = 0x10000;
    // No software demodulator factory was set on this channel, so a broadcast standard has nowhere
    // to go and is refused, even though the port lists the DVB-T capability.
    EXPECT_EQ(ch.Tune(474000000, dvbt), ZQAPI_E_NOT_SUPPORTED);
    ZqDemodPars dvbs;
    dvbs.SetModType(ZQ_MOD_DVBS);
    EXPECT_EQ(ch.Tune(474000000, dvbs), ZQAPI_E_NOT_SUPPORTED);
    // The two refused tunes must not replace what was stored: the parameters of the last
    // successful row are still there.
    EXPECT_TRUE(ch.StoredPars() == IqPars(1700000, 156250));
    // SetDemodControl takes new parameters without a frequency, so the tuner stays at the 900 MHz
    // of the last successful tune.
    ASSERT_EQ(ch.SetDemodControl(iq), ZQAPI_OK);
    EXPECT_EQ(ch.TunerFrequency(), 900000000);
    EXPECT_EQ(ch.SetTunerFrequency(950000000, 0), ZQAPI_E_INVALID_FREQ);
    // The frequency can also be changed alone; the check that follows would still see 900 MHz if
    // the call merely returned success.
    ASSERT_EQ(ch.SetTunerFrequency(600000000, 0), ZQAPI_OK);
    EXPECT_EQ(ch.TunerFrequency(), 600000000);

    std::int32_t s[6] = {};
    ASSERT_EQ(ch.GetStatus(s[0], s[1], s[2], s[3], s[4], s[5]), ZQAPI_OK);
    // The six status values are compared as a fixed set, so a change to any one of them, including
    // the -1 entries, fails here.
    EXPECT_EQ(std::vector<std::int32_t>(s, s + 6), (std::vector<std::int32_t>{2, -1, 1, -1, 1, -1}));
    std::int32_t rate = 0;
    EXPECT_EQ(ch.GetTsRateBps(rate), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SetRxMode(19), ZQAPI_E_NOT_SUPPORTED);
    // Reset answers with a different code from its neighbours: not implemented rather than not
    // supported. Callers that tell the two apart depend on it.
    EXPECT_EQ(ch.Reset(0), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(ch.SetIsiSelection(1), ZQAPI_E_NOT_SUPPORTED);
    std::int32_t size = 0;
    ASSERT_EQ(ch.GetMaxFifoSize(size), ZQAPI_OK);
    // 67,108,864 is 64 * 1024 * 1024, so the largest ring is 64 MiB.
    EXPECT_EQ(size, 67108864);
    // The RF levels of a hardware port, and room for them.
    ZqStatistic stats[3];
    // The count goes in as the room in the array and comes out as the number of entries written.
    // Room for one is too little for the two supported statistics; room for three gives back 2.
    std::int32_t count = 1;
    EXPECT_EQ(ch.GetSupportedStatistics(count, stats), ZQAPI_E_BUF_TOO_SMALL);
    count = 3;
    ASSERT_EQ(ch.GetSupportedStatistics(count, stats), ZQAPI_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(stats[0].m_StatId, 5);
    EXPECT_EQ(stats[1].m_StatId, 7);
}

// A shared attach succeeds, but it must leave the blocks alone, since another handle may be
// receiving on them. Operations that need the chain answer that exclusive access is required.
TEST_F(FbIq, WithoutExclusiveAccessNothingIsSetUp)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kIqTone, false, false), ZQAPI_OK);
    EXPECT_TRUE(Commands(kIqTone).empty());
    std::uint32_t word = 0;
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(&word), 4), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
    // Another handle can still take the port.
    EXPECT_EQ(ProbeDemodPortAccess(m_Card.GetDevice(), kIqTone - 1), ZQAPI_OK);
}

TEST_F(FbIq, ToneThroughThePublicChannelComesBackAsTheFile)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kIqTone, true, false), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(8000000, 2000000);
    ASSERT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
    // The service was asked for an SDR tune at the parameters' rates.
    const Lines log = SimDevices::Instance().DemodLog(kIqSerial, kIqTone - 1);
    // Both values must stand in the same log line, which ties the sample rate and the frequency to
    // one request; where they stand in the line does not matter.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("<IqSr>2000000</IqSr>") != std::string::npos && l.find("474000000") != std::string::npos;
    })) << ::testing::PrintToString(log);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // Two and a half times the file, read in pieces that do not divide it.
    const std::size_t total = m_File.size() * 5 / 2;
    std::vector<std::uint32_t> words(total / 4);
    auto* buffer = reinterpret_cast<std::uint8_t*>(words.data());
    for (std::size_t at = 0; at < total;) {
        // A piece of 52,428 bytes is 13,107 whole pairs. Eleven of them make 576,708 bytes and the
        // last read takes the remaining 23,292, so the reads cross the file's end at uneven
        // places.
        const std::size_t piece = std::min<std::size_t>(total - at, 52428);
        ASSERT_EQ(ch.Read(buffer + at, static_cast<std::int32_t>(piece)), ZQAPI_OK) << at;
        at += piece;
    }
    // Comparing every byte across the separate reads shows that nothing is lost or repeated
    // between two Read calls, nor where the file starts over.
    for (std::size_t k = 0; k < total; ++k)
        ASSERT_EQ(buffer[k], m_File[k % m_File.size()]) << "byte " << k;
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(ch.Read(buffer, 4), ZQAPI_E_IDLE);
    // The equal rates bypassed the down-sampler.
    const Lines c = Commands(kIqTone);
    // The command log has to be searched because the tests of the public channel have no access to
    // the chain's own rates; this line appears when the start found them equal.
    EXPECT_NE(std::find(c.begin(), c.end(), "IQDOWNSRC 2 1 0"), c.end()) << ::testing::PrintToString(c);
}

// The carrier-ID port has one more block, IOSERIN, that must follow the receive state. It is
// switched on after the chain has started and off after the chain has stopped.
TEST_F(FbIq, CarrierIdInputRunsExactlyWhileReceiving)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kIqCid, true, false), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(1700000, 1792000);
    ASSERT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
    // The log length is taken after attach and tune, so the comparison below covers just the one
    // start and the one stop.
    const std::size_t before = Commands(kIqCid).size();
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    Lines c = Commands(kIqCid);
    // Erasing from the front is valid only if the log still has at least that many entries, so
    // this is asserted and not merely expected.
    ASSERT_GE(c.size(), before);
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(before));
    // Sample rate and front-end rate are both 1,792,000, hence the bypass "1 0" in the start
    // sequence, and the inversion was never switched on.
    const Lines expected = Concat({Start("1 0", 0), {"IOSERIN 1 2 0"}, kStop, {"IOSERIN 1 0 0"}});
    EXPECT_EQ(c, expected);
    std::vector<std::uint32_t> words(1024);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 4096), ZQAPI_OK);
    // The data begins with the file's first pair even though the port was started and stopped
    // before: a new start must not deliver samples left over from the previous run.
    EXPECT_EQ(std::memcmp(words.data(), m_File.data(), 4096), 0);
}

TEST_F(FbIq, AReadWhileNothingComesEndsWithATimeOut)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kIqSilent, true, false), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(8000000, 2000000);
    ASSERT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint32_t> words(1024);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 4096), ZQAPI_E_TIMEOUT);
    // Only the lower bound is checked: the read must wait the full stall time before giving up. An
    // upper bound would depend on how busy the machine is.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DemodInpChannel_Bb2::kReadStallMs));
}

// DAB parameters put the software demodulator over the chain: the kit's stand-in takes the port's
// samples as the recording's ETI-NI frames, which come back in receive mode 20.
TEST_F(FbIq, DabIsDemodulatedInSoftwareOverTheChain)
{
    const Bytes recording = ReadAll(kEti);
    // Eight frames are 49,152 bytes, enough for the six frames compared below. An absent or
    // shortened recording skips the test instead of failing it.
    if (recording.size() < 6144 * 8) GTEST_SKIP() << "no " << kEti;
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kIqDab, true, false), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(ch.Tune(225648000, &dab), ZQAPI_OK);
    const Lines log = SimDevices::Instance().DemodLog(kIqSerial, kIqDab - 1);
    // The line must begin with request 63, the SDR tune, and carry a tuner bandwidth of 1.7 MHz:
    // the caller's parameters name nothing but DAB, so the channel has to supply this itself.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("63 <FreqHz>225648000</FreqHz>", 0) == 0 && l.find("<TunBw>1700000</TunBw>") != std::string::npos;
    })) << ::testing::PrintToString(log);
    ZqDemodPars back;
    ASSERT_EQ(ch.GetDemodControl(&back), ZQAPI_OK);
    EXPECT_EQ(back.GetModType(), ZQ_MOD_DAB);
    // The four-value form is the software demodulator's parameters converted: DAB has none.
    std::int32_t type = -1, p0 = 0, p1 = 0, p2 = 0;
    EXPECT_EQ(ch.GetDemodControl(type, p0, p1, p2), ZQAPI_E_INVALID_MODTYPE);
    // The receive mode is chosen before reception starts, so the first bytes read are already
    // whole ETI-NI frames.
    ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // Six frames of 6144 bytes are 36,864 bytes, which is 9,216 words of buffer.
    constexpr std::size_t kFrame = 6144, kFrames = 6;
    std::vector<std::uint32_t> words(kFrame * kFrames / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(words.size() * 4)),
              ZQAPI_OK);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    // Whole frames of the recording, one after the other, from wherever the stand-in started.
    const std::size_t frames = recording.size() / kFrame;
    // The number of frames serves as the mark for not found: the search stops at the first match,
    // and the assertion after it fails if the mark is still there.
    std::size_t first = frames;
    for (std::size_t f = 0; f < frames && first == frames; ++f)
        if (std::memcmp(recording.data() + f * kFrame, got, kFrame) == 0) first = f;
    ASSERT_LT(first, frames) << "the first frame read is none of the recording's";
    // The frame index wraps, since the recording plays in a loop: if the first match were the last
    // of 250 frames, the next one expected would be frame 0.
    for (std::size_t k = 0; k < kFrames; ++k)
        EXPECT_EQ(std::memcmp(recording.data() + ((first + k) % frames) * kFrame, got + k * kFrame, kFrame), 0) << k;
    // The standards' statistics, and the RF levels of the port behind them.
    ZqStatistic stats[64];
    std::int32_t count = 64;
    ASSERT_EQ(ch.GetSupportedStatistics(count, stats), ZQAPI_OK);
    // The two RF level entries come last, after those of the standards. At least three in all
    // means that the software demodulator contributed one or more, and it also keeps count - 2 a
    // valid index.
    ASSERT_GE(count, 3);
    EXPECT_EQ(stats[count - 2].m_StatId, 5);
    EXPECT_EQ(stats[count - 1].m_StatId, 7);
    // Reception is stopped before the retune because a running chain answers a changed rate with
    // ZQAPI_E_NOT_IDLE.
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    // Back to IQ: the software demodulator steps aside and the chain's pairs come again.
    const ZqDemodPars iq = IqPars(8000000, 2000000);
    ASSERT_EQ(ch.Tune(225648000, &iq), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 4096), ZQAPI_OK);
    // In IQ mode the port's samples are the recording's raw bytes, so the read must equal the file
    // from its start, without any frame search.
    EXPECT_EQ(std::memcmp(words.data(), recording.data(), 4096), 0);
}

// The IQ rate for DVB-S is the smallest available one above 1.35 times the symbol rate. The rows
// sit on both sides of the limits, where a rounding mistake would pick the wrong rate.
TEST(FbIqDvbsRate, FirstRateAboveOnePointThreeFiveTimesTheSymbolRate)
{
    struct Case {
        std::int32_t symbolRate;
        ZQAPI_RESULT expected;
        std::int32_t rate;
    };
    // For example, 14,814,814 * 1.35 is 19,999,998.9 and still fits below 20 MHz, while one symbol
    // per second more gives 20,000,000.25 and moves up to 40 MHz. A symbol rate of 0 gets the
    // lowest rate, 5 MHz, and a negative one is refused.
    const Case cases[] = {
        {27500000, ZQAPI_OK, 40000000},  // 37,125,000 lies between 20 and 40 MHz
        {3000000, ZQAPI_OK, 5000000},
        {14814815, ZQAPI_OK, 40000000},  // 20,000,000.25 is not below 20 MHz
        {14814814, ZQAPI_OK, 20000000},
        {0, ZQAPI_OK, 5000000},
        {59259259, ZQAPI_OK, 80000000},
        {59259260, ZQAPI_E_INVALID_SYMRATE, 0},  // 80,000,001: none above
        {-1, ZQAPI_E_INVALID_SYMRATE, 0},
    };
    for (const Case& c : cases) {
        std::int32_t rate = 0;
        EXPECT_EQ(DemodInpChannelIq_Bb2::DvbsIqRate(c.symbolRate, rate), c.expected) << c.symbolRate;
        // The output is compared on success alone; after a refusal it carries no rate to rely on.
        if (c.expected == ZQAPI_OK) {
            EXPECT_EQ(rate, c.rate) << c.symbolRate;
        }
    }
}

// On device type 2132 only DVB-S goes to the software demodulator; the symbol rate is checked
// before it, and the kit's stand-in, which demodulates no DVB-S, refuses it when it is set up.
TEST_F(FbIq, SoftwareTuningOnType2132)
{
    DemodInpChannelIq_Bb2 ch(0);
    // The factory is set before the attach, as in the other tests that give a channel a software
    // demodulator.
    ch.SetSwDemodFactory(&MakeIqChainSwDemodRoute);
    ASSERT_EQ(ch.AttachToPortEx(m_Other.GetDevice(), true, 0), ZQAPI_OK);
    ZqDemodPars dvbs;
    dvbs.SetModType(ZQ_MOD_DVBS);
    // 60,000,000 * 1.35 is 81,000,000, above the highest rate of 80 MHz, so the symbol rate itself
    // is named as the error. The next value, 27,500,000, passes that check and fails later with a
    // different code.
    dvbs.GetDvbSPars()->m_SymRate = 60000000;
    EXPECT_EQ(ch.Tune(1200000000, dvbs), ZQAPI_E_INVALID_SYMRATE);
    dvbs.GetDvbSPars()->m_SymRate = 27500000;
    EXPECT_EQ(ch.Tune(1200000000, dvbs), ZQAPI_E_NOT_SUPPORTED);
    ZqDemodPars dvbt;
    dvbt.SetModType(ZQ_MOD_DVBT);
    *dvbt.GetDvbTPars() = {2, 3, 0x10, 0x100, 0x1000, 0x10000};
    // DVB-T is refused with the same code as the valid DVB-S tune but for another reason: on this
    // type it is not passed to the software demodulator at all, although the port lists the
    // capability.
    EXPECT_EQ(ch.Tune(1200000000, dvbt), ZQAPI_E_NOT_SUPPORTED);
    // None of them reached the service.
    const Lines log = SimDevices::Instance().DemodLog(kIq2132Serial, 0);
    // Entries starting with 37 are the service's own tune requests; finding none shows that a
    // refused standard did not fall through to the hardware route.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("37 ", 0) == 0; }))
        << ::testing::PrintToString(log);
    // None of the three tunes succeeded, so there must be no stored parameters either.
    EXPECT_EQ(ch.StoredPars().GetModType(), ZQ_MOD_NONE);
}

// Device type 2132 tunes IQ through the service alone, which sets the front end to the
// parameters' sample rate: the chain passes that rate through, and reception starts and delivers
// the port's samples.
TEST_F(FbIq, IqOnType2132ReceivesAtTheParametersRate)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Other, 1, true, false), ZQAPI_OK);
    ZqDemodPars iq;
    iq.SetModType(ZQ_MOD_IQ_2);
    *iq.GetIqPars() = {80000000, 1, 2000000};
    ASSERT_EQ(ch.Tune(1200000000, &iq), ZQAPI_OK);
    // The service's own tune with the parameters, no SDR tune.
    const Lines log = SimDevices::Instance().DemodLog(kIq2132Serial, 0);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("63 ", 0) == 0; }))
        << ::testing::PrintToString(log);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint32_t> words(4096);
    // 16,384 bytes are the 4,096 words of the buffer and lie within the 240,000-byte file, so a
    // plain comparison without wrapping is enough.
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 16384), ZQAPI_OK);
    EXPECT_EQ(std::memcmp(words.data(), m_File.data(), 16384), 0);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    // Equal rates: the down-sampler is bypassed.
    const Lines c = SimDevices::Instance().FbCommands(kIq2132Serial, 0);
    EXPECT_NE(std::find(c.begin(), c.end(), "IQDOWNSRC 2 1 0"), c.end()) << ::testing::PrintToString(c);
    // A sample rate of 0 gives the chain nothing to run at: the start is refused and stays idle.
    *iq.GetIqPars() = {80000000, 1, 0};
    // The tune itself accepts a rate of 0; the error appears at the start, when the chain finds it
    // has no usable rates. A successful tune is therefore no promise that reception can begin.
    ASSERT_EQ(ch.Tune(1200000000, &iq), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_INVALID_PARS);
    std::int32_t state = -1;
    ASSERT_EQ(ch.GetRxControl(state), ZQAPI_OK);
    EXPECT_EQ(state, 0);
}

// ---- What an IQ port has no hardware demodulator for -----------------------------------------------

// A software demodulator that says whether it is active as the test wants, logs which of its
// selection operations were asked, and answers them with a success code the channel never makes
// itself.
constexpr ZQAPI_RESULT kSwAnswer = 77;

// The channel creates and owns the route through the factory, so the test never holds the object.
// Its switch and its call log are static for that reason, and are shared by every instance in the
// process.
class FakeSwRoute : public ISwDemodRoute {
public:
    // The flag is atomic and the call list is guarded by the mutex, so they can be read and
    // changed from different threads.
    static inline std::atomic<bool> s_Active{false};
    static inline std::mutex s_Mutex;
    static inline std::vector<std::string> s_Calls;

    static std::unique_ptr<ISwDemodRoute> Make(IqDemodRxChannel*) { return std::make_unique<FakeSwRoute>(); }
    // Returns the calls logged so far and empties the list under one lock, so each check sees just
    // the calls made since the previous one.
    static std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return std::exchange(s_Calls, {});
    }

    bool IsActive() const override { return s_Active; }
    // All parameters count as supported, which leaves IsActive as the one thing that decides
    // whether operations are routed here.
    bool IsSupported(const ZqDemodPars&) const override { return true; }
    ZQAPI_RESULT Deactivate() override { return ZQAPI_OK; }
    ZQAPI_RESULT Configure(const ZqDemodPars&, bool, double, double) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetTunerFrequency(std::int64_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT ClearFlags(std::int32_t) override { return ZQAPI_OK; }
    // This and the other operations outside the selections answer with neutral values and log
    // nothing, so the channel may call them at any time without disturbing the comparison of the
    // call log.
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return bytes = 0, ZQAPI_OK; }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        status = latched = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override { return bytes = 0, ZQAPI_OK; }
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override { return rate = 0, ZQAPI_OK; }
    ZQAPI_RESULT Read(std::uint8_t*, std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT Reset(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override { return value = 0, ZQAPI_OK; }
    ZQAPI_RESULT SetRxControl(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override { return mode = 17, ZQAPI_OK; }
    ZQAPI_RESULT SetRxMode(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetSpectralInversion(bool) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetStatus(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                           std::int32_t&) override
    {
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetDemodControl(ZqDemodPars&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetStatistics(std::int32_t, ZqStatistic*) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic*) override { return count = 0, ZQAPI_OK; }

    // From here on the selection operations log their name and arguments. The expected strings in
    // the test's table must match this text exactly, spaces included.
    ZQAPI_RESULT SetT2Plp(std::int32_t plp, std::int32_t common) override
    {
        return Log("SetT2Plp " + std::to_string(plp) + " " + std::to_string(common));
    }
    ZQAPI_RESULT GetT2Plp(std::int32_t& plp, std::int32_t& common) override
    {
        // The getters hand out different numbers for each output, here 3 and 4, so that swapped or
        // dropped values are noticed by the checks in the test's table.
        plp = 3;
        common = 4;
        return Log("GetT2Plp");
    }
    ZQAPI_RESULT SetC2Plp(std::int32_t slice, std::int32_t plp, std::int32_t common) override
    {
        return Log("SetC2Plp " + std::to_string(slice) + " " + std::to_string(plp) + " " + std::to_string(common));
    }
    ZQAPI_RESULT GetC2Plp(std::int32_t& slice, std::int32_t& plp, std::int32_t& common) override
    {
        slice = 5;
        plp = 6;
        common = 7;
        return Log("GetC2Plp");
    }
    ZQAPI_RESULT SetAtsc3Plp(std::int32_t plp) override { return Log("SetAtsc3Plp " + std::to_string(plp)); }
    ZQAPI_RESULT GetAtsc3Plp(std::int32_t& plp) override
    {
        plp = 8;
        return Log("GetAtsc3Plp");
    }
    ZQAPI_RESULT CheckIsdbt() override { return Log("CheckIsdbt"); }
    // Only the count is logged and the pointer is never followed, which is what allows the test to
    // pass nullptr for the parameters.
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar*) override { return Log("GetPars " + std::to_string(count)); }
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar*) override { return Log("SetPars " + std::to_string(count)); }
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar*) override
    {
        count = 9;
        return Log("GetSupportedPars");
    }
    ZQAPI_RESULT GetT2Mi(std::int32_t& pid, std::int32_t& rate) override
    {
        pid = 21;
        rate = 22;
        return Log("GetT2Mi");
    }
    ZQAPI_RESULT SetT2Mi(std::int32_t pid, std::int32_t rate) override
    {
        return Log("SetT2Mi " + std::to_string(pid) + " " + std::to_string(rate));
    }
    ZQAPI_RESULT CheckKind15() override { return Log("CheckKind15"); }
    ZQAPI_RESULT SelectKind15() override { return Log("SelectKind15"); }
    ZQAPI_RESULT CheckKind5() override { return Log("CheckKind5"); }
    ZQAPI_RESULT SelectKind5() override { return Log("SelectKind5"); }
    ZQAPI_RESULT GetKind4(std::int32_t (&values)[3]) override
    {
        values[0] = 1;
        values[1] = 2;
        values[2] = 3;
        return Log("GetKind4");
    }
    ZQAPI_RESULT SelectKind4(const std::int32_t (&values)[3]) override
    {
        return Log("SelectKind4 " + std::to_string(values[0]) + " " + std::to_string(values[1]) + " " +
                   std::to_string(values[2]));
    }

private:
    // Every logged operation ends here, so all of them return kSwAnswer; seeing that code at the
    // channel's surface proves that the answer came from this route unaltered.
    static ZQAPI_RESULT Log(std::string call)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Calls.push_back(std::move(call));
        return kSwAnswer;
    }
};

// Every selection, stream, scan-side and switch operation of an IQ (and carrier-ID) channel, in
// four situations: detached; attached without a software demodulator; with one that is not active
// for the parameters; with an active one. The selections go to an active software demodulator
// (its answer and outputs returned unchanged) and are otherwise refused with ZQAPI_E_NOT_SUPPORTED;
// the rest is refused once attached (ZQAPI_E_NOT_INITIALIZED before), whatever the software
// demodulator's state. None of them reaches the demodulation service.
TEST_F(FbIq, OperationsWithoutAHardwareDemodulatorGoToSoftwareOrAreRefused)
{
    using Op = std::function<ZQAPI_RESULT(DemodInpChannelIq_Bb2&)>;
    // One row is one operation: how to call it, and the log line expected if an active software
    // demodulator should receive it. An empty swCall marks an operation the channel refuses by
    // itself in all situations.
    struct Case {
        const char* name;
        Op call;
        // The software demodulator's log line when it answers; empty: it never does.
        std::string swCall;
    };
    const Case cases[] = {
        {"T2 PLP get",
         [](DemodInpChannelIq_Bb2& c) {
             ZqDvbT2PlpSel s{};
             const ZQAPI_RESULT r = c.GetT2PlpSelection(s);
             // Wrong outputs are turned into ZQAPI_E_INTERNAL, so the single result comparison in
             // the loop covers the output values too. They are judged only when the software
             // answered; after a refusal they mean nothing.
             return r == kSwAnswer && (s.m_PlpId != 3 || s.m_CommonPlpId != 4) ? ZQAPI_E_INTERNAL : r;
         },
         "GetT2Plp"},
        {"T2 PLP set",
         [](DemodInpChannelIq_Bb2& c) {
             ZqDvbT2PlpSel s{};
             s.m_PlpId = 12;
             s.m_CommonPlpId = 13;
             return c.SetT2PlpSelection(s);
         },
         "SetT2Plp 12 13"},
        {"C2 PLP get",
         [](DemodInpChannelIq_Bb2& c) {
             ZqDvbC2PlpSel s{};
             const ZQAPI_RESULT r = c.GetC2PlpSelection(s);
             return r == kSwAnswer && (s.m_DataSliceId != 5 || s.m_PlpId != 6 || s.m_CommonPlpId != 7)
                        ? ZQAPI_E_INTERNAL
                        : r;
         },
         "GetC2Plp"},
        {"C2 PLP set",
         [](DemodInpChannelIq_Bb2& c) {
             ZqDvbC2PlpSel s{};
             s.m_DataSliceId = 1;
             s.m_PlpId = 2;
             // A negative value has to pass through as it is: the log line expects -2, so the
             // channel may neither reject nor replace it.
             s.m_CommonPlpId = -2;
             return c.SetC2PlpSelection(s);
         },
         "SetC2Plp 1 2 -2"},
        {"ATSC 3.0 PLP get",
         [](DemodInpChannelIq_Bb2& c) {
             std::int32_t plp = -1;
             const ZQAPI_RESULT r = c.GetAtsc3PlpSelection(plp);
             return r == kSwAnswer && plp != 8 ? ZQAPI_E_INTERNAL : r;
         },
         "GetAtsc3Plp"},
        // 64 would be refused by the hardware path's bounds: the software demodulator judges it.
        {"ATSC 3.0 PLP set", [](DemodInpChannelIq_Bb2& c) { return c.SetAtsc3PlpSelection(64); }, "SetAtsc3Plp 64"},
        {"ISDB-T check", [](DemodInpChannelIq_Bb2& c) { return c.CheckIsdbtMode(); }, "CheckIsdbt"},
        {"second ISDB-T check", [](DemodInpChannelIq_Bb2& c) { return c.CheckIsdbtMode2(); }, "CheckIsdbt"},
        {"parameters", [](DemodInpChannelIq_Bb2& c) { return c.GetPars(2, nullptr); }, "GetPars 2"},
        {"parameter set", [](DemodInpChannelIq_Bb2& c) { return c.SetPars(1, nullptr); }, "SetPars 1"},
        {"supported parameters",
         [](DemodInpChannelIq_Bb2& c) {
             // The count goes in as 4 and must come back as the 9 the route sets, which shows that
             // the caller's variable is really passed on.
             std::int32_t n = 4;
             const ZQAPI_RESULT r = c.GetSupportedPars(n, nullptr);
             return r == kSwAnswer && n != 9 ? ZQAPI_E_INTERNAL : r;
         },
         "GetSupportedPars"},
        {"T2-MI get",
         [](DemodInpChannelIq_Bb2& c) {
             std::int32_t pid = 0, rate = 0;
             const ZQAPI_RESULT r = c.GetT2MiSelection(pid, rate);
             return r == kSwAnswer && (pid != 21 || rate != 22) ? ZQAPI_E_INTERNAL : r;
         },
         "GetT2Mi"},
        {"T2-MI set", [](DemodInpChannelIq_Bb2& c) { return c.SetT2MiSelection(100, -1); }, "SetT2Mi 100 -1"},
        {"stream kind 15 check", [](DemodInpChannelIq_Bb2& c) { return c.CheckStreamKind15(); }, "CheckKind15"},
        {"stream kind 15 select", [](DemodInpChannelIq_Bb2& c) { return c.SelectStreamKind15(); }, "SelectKind15"},
        {"stream kind 5 check", [](DemodInpChannelIq_Bb2& c) { return c.CheckStreamKind5(); }, "CheckKind5"},
        {"stream kind 5 select", [](DemodInpChannelIq_Bb2& c) { return c.SelectStreamKind5(); }, "SelectKind5"},
        {"stream kind 4 get",
         [](DemodInpChannelIq_Bb2& c) {
             std::int32_t v[3] = {};
             const ZQAPI_RESULT r = c.GetStreamKind4Selection(v);
             return r == kSwAnswer && (v[0] != 1 || v[1] != 2 || v[2] != 3) ? ZQAPI_E_INTERNAL : r;
         },
         "GetKind4"},
        {"stream kind 4 select",
         [](DemodInpChannelIq_Bb2& c) {
             const std::int32_t v[3] = {7, 8, 9};
             return c.SelectStreamKind4(v);
         },
         "SelectKind4 7 8 9"},
        {"blind scan",
         [](DemodInpChannelIq_Bb2& c) {
             return c.BlindScanAsync(nullptr, nullptr, ZqDemodPars(), 1000000, 470000000, 490000000);
         },
         ""},
        {"blind scan cancel", [](DemodInpChannelIq_Bb2& c) { return c.CancelBlindScan(); }, ""},
        {"two-value setting", [](DemodInpChannelIq_Bb2& c) { return c.SetErrorStatMode(3, 9); }, ""},
        {"stream constellation",
         [](DemodInpChannelIq_Bb2& c) {
             ZqConstelPoint points[4];
             std::int32_t count = 4;
             const ZQAPI_RESULT r = c.GetStreamConstellationPoints(1, count, points);
             // A refused constellation request must set the count to 0, otherwise the caller would
             // take the four points it offered room for as filled in. The same holds for the
             // second constellation row below.
             return count != 0 ? ZQAPI_E_INTERNAL : r;
         },
         ""},
        {"ISI get",
         [](DemodInpChannelIq_Bb2& c) {
             std::int32_t isi = 0;
             return c.GetIsiSelection(isi);
         },
         ""},
        {"ISI set", [](DemodInpChannelIq_Bb2& c) { return c.SetIsiSelection(1); }, ""},
        {"constellation",
         [](DemodInpChannelIq_Bb2& c) {
             ZqConstelPoint points[4];
             std::int32_t count = 4;
             const ZQAPI_RESULT r = c.GetConstellationPoints(count, points);
             return count != 0 ? ZQAPI_E_INTERNAL : r;
         },
         ""},
        {"demodulator enable", [](DemodInpChannelIq_Bb2& c) { return c.SetDemodEnable(true); }, ""},
        {"demodulator switch", [](DemodInpChannelIq_Bb2& c) { return c.SetDemodSwitch(1); }, ""},
        {"open stream",
         [](DemodInpChannelIq_Bb2& c) {
             ZqStreamSelPars s;
             s.m_Id = 1;
             s.m_StreamType = 1;
             return c.OpenStream(s);
         },
         ""},
        {"close stream", [](DemodInpChannelIq_Bb2& c) { return c.CloseStream(1); }, ""},
        {"stream list",
         [](DemodInpChannelIq_Bb2& c) {
             // The list starts with two entries so that a refusal which forgets to clear it is
             // caught; the call must hand back an empty list along with the error.
             std::vector<ZqStreamSelPars> list(2);
             const ZQAPI_RESULT r = c.GetStreamSelections(list);
             return !list.empty() ? ZQAPI_E_INTERNAL : r;
         },
         ""},
    };
    // The order gives the number printed in failure messages: 0 detached, 1 no software
    // demodulator, 2 one that is inactive, 3 an active one.
    enum class Sw { Detached, None, Inactive, Active };
    struct Variant {
        const char* name;
        int port;
        std::function<std::unique_ptr<DemodInpChannelIq_Bb2>(int)> make;
    };
    const Variant variants[] = {
        {"IQ", kIqSilent, [](int p) { return std::make_unique<DemodInpChannelIq_Bb2>(p - 1); }},
        {"carrier ID", kIqCid, [](int p) { return std::make_unique<DemodInpChannelCid_Bb2>(p - 1); }},
    };
    for (const Variant& v : variants) {
        for (Sw sw : {Sw::Detached, Sw::None, Sw::Inactive, Sw::Active}) {
            // A new channel is made for each situation and destroyed at the end of the pass, which
            // frees the port for the next exclusive attach on it.
            auto ch = v.make(v.port);
            if (sw == Sw::Inactive || sw == Sw::Active) ch->SetSwDemodFactory(&FakeSwRoute::Make);
            // The flag is set before the attach so that the route already gives the right answer
            // if the channel asks while it is setting up.
            FakeSwRoute::s_Active = sw == Sw::Active;
            if (sw != Sw::Detached) {
                ASSERT_EQ(ch->AttachToPortEx(m_Card.GetDevice(), true, 0), ZQAPI_OK) << v.name;
            }
            // The service's log length is taken after the attach, so requests made by attaching do
            // not count against the operations.
            const std::size_t served = SimDevices::Instance().DemodLog(kIqSerial, v.port - 1).size();
            // Discards whatever was logged before, so that the first row is not blamed for earlier
            // calls.
            FakeSwRoute::TakeCalls();
            for (const Case& c : cases) {
                const bool toSw = sw == Sw::Active && !c.swCall.empty();
                // Three results are possible: the software's own answer if it is active and the
                // row has a log line, ZQAPI_E_NOT_INITIALIZED for rows without one on a detached
                // channel, and ZQAPI_E_NOT_SUPPORTED otherwise. A selection on a detached channel
                // thus counts as not supported, not as uninitialised.
                ZQAPI_RESULT expected = ZQAPI_E_NOT_SUPPORTED;
                if (toSw)
                    expected = kSwAnswer;
                else if (sw == Sw::Detached && c.swCall.empty())
                    expected = ZQAPI_E_NOT_INITIALIZED;
                EXPECT_EQ(c.call(*ch), expected) << v.name << ", " << c.name << ", situation " << static_cast<int>(sw);
                // The log must hold exactly the one expected call or nothing at all, so an
                // operation sent to the route twice, or to an inactive route, fails here.
                EXPECT_EQ(FakeSwRoute::TakeCalls(), toSw ? std::vector<std::string>{c.swCall} : std::vector<std::string>{})
                    << v.name << ", " << c.name << ", situation " << static_cast<int>(sw);
            }
            EXPECT_EQ(SimDevices::Instance().DemodLog(kIqSerial, v.port - 1).size(), served)
                << v.name << ", situation " << static_cast<int>(sw);
        }
    }
    // The flag is static and outlives the test, so it is put back to its initial value.
    FakeSwRoute::s_Active = false;
}

// The kit's stand-in behind the same operations: demodulating DAB, it has no ATSC 3.0 or ISDB-T
// selection open and says so, where the channel alone would answer that it cannot.
TEST_F(FbIq, SelectionsOfTheStandInWhileItDemodulates)
{
    if (ReadAll(kEti).size() < 6144 * 8) GTEST_SKIP() << "no " << kEti;
    // Unlike the previous test, this one uses the real factory and tuning function, so the route
    // becomes active through a DAB tune and not through a switch.
    DemodInpChannelIq_Bb2 ch(kIqDab - 1);
    ch.SetIqTuningFunction(&FbDemodPortIqTuning);
    ch.SetSwDemodFactory(&MakeIqChainSwDemodRoute);
    ASSERT_EQ(ch.AttachToPortEx(m_Card.GetDevice(), true, 0), ZQAPI_OK);
    std::int32_t plp = -1;
    // Before the tune the route exists but is not active, so the channel answers by itself. The
    // same two calls are repeated after the tune, and the changed code shows who is answering.
    EXPECT_EQ(ch.GetAtsc3PlpSelection(plp), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.CheckIsdbtMode(), ZQAPI_E_NOT_SUPPORTED);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(ch.Tune(225648000, dab), ZQAPI_OK);
    ASSERT_TRUE(ch.SoftwareActive());
    EXPECT_EQ(ch.GetAtsc3PlpSelection(plp), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.CheckIsdbtMode(), ZQAPI_E_INVALID_MODE);
    // Enabling the demodulator and listing streams are not handed to the software even while it is
    // active; the channel's own refusal stays the same as before the tune.
    EXPECT_EQ(ch.SetDemodEnable(true), ZQAPI_E_NOT_SUPPORTED);
    std::vector<ZqStreamSelPars> list;
    EXPECT_EQ(ch.GetStreamSelections(list), ZQAPI_E_NOT_SUPPORTED);
}

}  // namespace
}  // namespace FbIqChainTestLocal
