// The IQ receive chain of a second-generation SDR receiver on a simulated device: the register
// batches of set-up, start, stop and release compared whole with what the device received (by
// block role and field name), rates and widths, overflow flags from the burst FIFO's counter, and
// a Python tone played through the port at 16, 12 and 10 bits coming back as the tone's values
// cut to that width.
#include "Zqapi/bb2/SdrRxFwItf.h"
#include "Zqapi/device/ZqBb2Device.h"

#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace SdrChainTest {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// The catalogue text is built from this number and the batch log is looked up by it, so both
// follow when it changes.
constexpr std::int64_t kSerial = 2178000031;

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// Port 1 a whole chain, port 2 without the optional test-mode switch, port 3 without the IQ
// coupler.
std::string Catalogue(const std::string& iqFile)
{
    return R"(<catalogue><device family="bb2" type="2178" serial=")" + std::to_string(kSerial) +
           R"("><bb2 bus="USB"/>
      <property name="Usb.ReadBufferSize" value="16384"/><property name="Usb.WriteBufferSize" value="16384"/>
      <port><sdr file=")" + iqFile + R"(" traits="RX_DVBT"/></port>
      <port><sdr file=")" + iqFile + R"(" omit="TestModeSelect"/></port>
      <port><sdr omit="IqCoupler"/></port>
    </device></catalogue>)";
}

// The simulated devices are shared by the whole process, so each test installs its own catalogue
// and TearDown removes it. A chain is a local of the test body and is therefore destroyed before
// TearDown frees the device it was given as a plain pointer.
class SdrChain : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE; without that they would go on with a null m_device.
    void Install(const std::string& iqFile)
    {
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(Catalogue(iqFile), catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ZqBb2Device* opened = nullptr;
        ASSERT_EQ(OpenBb2BySerial(kSerial, opened), ZQAPI_OK);
        m_device.reset(opened);
    }
    void TearDown() override
    {
        // The device object goes first, while the simulated device behind it is still installed.
        m_device.reset();
        SimDevices::Instance().Clear();
    }
    // The log only grows during a test, so a count taken before a call serves as a mark for
    // BatchesSince after it.
    std::size_t BatchCount() const { return SimDevices::Instance().Bb2Batches(kSerial).size(); }
    // The batches sent since `from`.
    std::vector<Lines> BatchesSince(std::size_t from) const
    {
        auto all = SimDevices::Instance().Bb2Batches(kSerial);
        // The cap on `from` gives an empty list for a mark beyond the end instead of an iterator
        // outside the vector.
        return std::vector<Lines>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    std::unique_ptr<ZqBb2Device> m_device;
};

// Makes one expected line per role in the order given, for example "W IqInvert
// Control.OperationalMode 2". The tests use 2 for the start and 0 for the stop.
Lines Modes(const std::vector<std::string>& roles, int value)
{
    Lines out;
    for (const auto& r : roles) out.push_back("W " + r + " Control.OperationalMode " + std::to_string(value));
    return out;
}

// Lines read "W role field value" for writes and "R role field" for reads, and the comparison
// covers their order too. Each block is enabled before its mode is written, and all stay in mode 0
// except RawAdcSelect, which is already put in mode 2 here. The down-sampler starts bypassed with
// ratio 0, the same setting that equal rates produce later.
const Lines kInitBatch = {
    "W Fx3DataBridgeIn Control.BlockEnable 1", "W Fx3DataBridgeIn Control.OperationalMode 0",
    "W IqBurstFifo Control.BlockEnable 1", "W IqBurstFifo Control.OperationalMode 0",
    "W IqBurstFifo Control.RxOrTx 0", "W IqBurstFifo Control.RxInputFlowControl 1",
    "W IqBurstFifo LoadMax.Clear 1", "W IqBurstFifo FreeSpaceMax.Clear 1",
    "R IqBurstFifo Config.RxTxCapability", "R IqBurstFifo Config.DataWidth", "R IqBurstFifo Config.FifoSize",
    "R IqBurstFifo OverUnderflowCnt",
    "W TestModeSelect Control.BlockEnable 1", "W TestModeSelect Control.OperationalMode 0",
    "W TestModeSelect Control.SwitchPos 0",
    "W ConstRateSource Control.BlockEnable 1", "W ConstRateSource Control.OperationalMode 0",
    "W ConstRateSource Control.DataPattern 0", "W ConstRateSource DataRatePhaseIncr 2071261",
    "W IqPacker Control.BlockEnable 1", "W IqPacker Control.OperationalMode 0", "W IqPacker Control.SampleSize 16",
    "W IqPacker Control.NumIqSamples 8192", "W IqPacker Control.Bypass 0",
    "W RawAdcSelect Control.BlockEnable 1", "W RawAdcSelect Control.OperationalMode 0",
    "W RawAdcSelect Control.SwitchPos 0", "W RawAdcSelect Control.OperationalMode 2",
    "W RawAdcCoupler Control.BlockEnable 1", "W RawAdcCoupler Control.OperationalMode 0",
    "W IqDownsampler Control.BlockEnable 1", "W IqDownsampler Control.OperationalMode 0",
    "W IqDownsampler Control.Bypass 1", "W IqDownsampler Ratio 0",
    "W IqInvert Control.BlockEnable 1", "W IqInvert Control.OperationalMode 0", "W IqInvert Control.Invert 0",
    "W IqCoupler Control.BlockEnable 1", "W IqCoupler Control.OperationalMode 0",
};

// Start walks this list forwards and stop walks it backwards, so the bridge to the host is the
// first block on and the last one off. A change of the order here changes the expected start, stop
// and release batches together.
const std::vector<std::string> kRunOrder = {"Fx3DataBridgeIn", "IqBurstFifo",   "TestModeSelect", "IqPacker",
                                            "RawAdcSelect",    "RawAdcCoupler", "IqDownsampler",  "IqInvert",
                                            "IqCoupler",       "ConstRateSource"};

Lines Without(Lines lines, const std::string& role)
{
    // The blanks on both sides make the role match as a whole word, so a role whose name is
    // contained in a longer one does not remove the other's lines.
    std::erase_if(lines, [&](const std::string& l) { return l.find(" " + role + " ") != std::string::npos; });
    return lines;
}

TEST_F(SdrChain, BatchesOfSetUpStartStopAndRelease)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    SdrRxFwItf chain;
    EXPECT_EQ(chain.SetStreaming(1), ZQAPI_E_NOT_INITIALIZED);
    // Access that is not exclusive is refused, and the refusal leaves the object usable: the next
    // Init on it succeeds.
    EXPECT_EQ(chain.Init(m_device.get(), 1, false, 1 << 20), ZQAPI_E_EXCL_MANDATORY);
    // The mark is taken before both of the following Init calls, so the single batch found
    // afterwards also proves that the refused second call sent nothing.
    std::size_t mark = BatchCount();
    ASSERT_EQ(chain.Init(m_device.get(), 1, true, 1 << 20), ZQAPI_OK);
    EXPECT_EQ(chain.Init(m_device.get(), 1, true, 1 << 20), ZQAPI_E_INIT_ERROR);
    auto sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], kInitBatch);

    // No rate set yet: refused, nothing sent, the stream not started.
    mark = BatchCount();
    EXPECT_EQ(chain.SetStreaming(1), ZQAPI_E_INVALID_PARS);
    EXPECT_EQ(BatchCount(), mark);
    EXPECT_EQ(chain.Streaming(), 0);
    EXPECT_EQ(chain.SetStreaming(2), ZQAPI_E_INVALID_ARG);

    // Both rates are needed before a start. 2 MHz out of 8 MHz is a quarter, and a quarter of 2^32
    // is the ratio word 1073741824 expected below.
    ASSERT_EQ(chain.SetIqSampleRate(2000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetFrontEndRate(8000000), ZQAPI_OK);
    mark = BatchCount();
    ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
    EXPECT_EQ(chain.SetStreaming(1), ZQAPI_OK);  // already running: nothing sent
    // Settings that depend on the rates, and the clearing of the FIFO's two maxima, come ahead of
    // the mode writes in the same batch, so no block is switched to mode 2 before the down-sampler
    // and packer are configured.
    Lines start = {"W IqDownsampler Control.Bypass 0",    "W IqDownsampler Ratio 1073741824",
                   "W IqPacker Control.SampleSize 16",     "W IqPacker Control.NumIqSamples 8192",
                   "W IqPacker Control.Bypass 0",          "W IqBurstFifo LoadMax.Clear 1",
                   "W IqBurstFifo FreeSpaceMax.Clear 1"};
    for (const auto& l : Modes(kRunOrder, 2)) start.push_back(l);
    sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], start);
    EXPECT_EQ(chain.Stream().Rate(), 64000000);  // 16 bits x 2 x 2 MHz

    // Setting the rate already in force is accepted while streaming; a different one is refused
    // and the old value stays, as the FrontEndRate check shows.
    EXPECT_EQ(chain.SetFrontEndRate(8000000), ZQAPI_OK);
    EXPECT_EQ(chain.SetFrontEndRate(9000000), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(chain.SetIqSampleRate(1000000), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(chain.FrontEndRate(), 8000000);

    const std::vector<std::string> stopOrder(kRunOrder.rbegin(), kRunOrder.rend());
    mark = BatchCount();
    ASSERT_EQ(chain.SetStreaming(0), ZQAPI_OK);
    sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Modes(stopOrder, 0));

    // Release sends two batches even though the chain is already stopped: the stop batch once
    // more, then the one that disables the blocks.
    mark = BatchCount();
    ASSERT_EQ(chain.Release(), ZQAPI_OK);
    Lines disable;
    for (const auto& role : kRunOrder) {
        // ConstRateSource gets its mode 0 in the stop batch, but the disable batch has no lines
        // for it.
        if (role == "ConstRateSource") continue;
        disable.push_back("W " + role + " Control.OperationalMode 0");
        disable.push_back("W " + role + " Control.BlockEnable 0");
    }
    sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Modes(stopOrder, 0));
    EXPECT_EQ(sent[1], disable);
    EXPECT_FALSE(chain.IsInitialised());
    // The state is checked ahead of the arguments: even a read of zero bytes reports that the
    // chain is not set up.
    EXPECT_EQ(chain.Read(nullptr, 0), ZQAPI_E_NOT_INITIALIZED);
    // Given back: another claim of the function succeeds.
    EXPECT_EQ(ProbeSdrRxAccess(*m_device, 1), ZQAPI_OK);
}

TEST_F(SdrChain, OptionalAndMissingBlocks)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    SdrRxFwItf chain;
    std::size_t mark = BatchCount();
    // Ports count from 1 in the order of the catalogue, so 2 is the one declared with
    // omit="TestModeSelect". The missing block is no error; its lines just drop out of the batch.
    ASSERT_EQ(chain.Init(m_device.get(), 2, true, 1 << 20), ZQAPI_OK);
    auto sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Without(kInitBatch, "TestModeSelect"));
    ASSERT_EQ(chain.SetIqSampleRate(1000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetFrontEndRate(1000000), ZQAPI_OK);
    mark = BatchCount();
    ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
    sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], "W IqDownsampler Control.Bypass 1");  // equal rates bypass the down-sampler
    EXPECT_EQ(sent[0][1], "W IqDownsampler Ratio 0");
    // The start batch must skip the absent block as well, not only the set-up batch.
    EXPECT_EQ(std::count_if(sent[0].begin(), sent[0].end(),
                            [](const std::string& l) { return l.find("TestModeSelect") != std::string::npos; }),
              0);

    // Without the IQ coupler the set-up fails with the bind's error and gives the function back.
    SdrRxFwItf broken;
    EXPECT_EQ(broken.Init(m_device.get(), 3, true, 1 << 20), ZQAPI_E_NOT_FOUND);
    EXPECT_FALSE(broken.IsInitialised());
    // After the failed Init the object behaves like one that was never set up.
    EXPECT_EQ(broken.SetIqSampleRate(1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ProbeSdrRxAccess(*m_device, 3), ZQAPI_OK);
    // A port without the function at all.
    EXPECT_EQ(broken.Init(m_device.get(), 9, true, 1 << 20), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(ProbeSdrRxAccess(*m_device, 9), ZQAPI_E_NOT_FOUND);

    // Held through another handle, the function cannot be had.
    ZqBb2Device* other = nullptr;
    // The clone is a second handle on the same simulated device, so the claim made by chain
    // through m_device has to be visible through it.
    ASSERT_EQ(m_device->Clone(other), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> second(other);
    SdrRxFwItf rival;
    // Only the refusal matters here, so the test does not tie itself to a particular error code.
    EXPECT_NE(rival.Init(second.get(), 2, true, 1 << 20), ZQAPI_OK);
    EXPECT_NE(ProbeSdrRxAccess(*second, 2), ZQAPI_OK);
    ASSERT_EQ(chain.Release(), ZQAPI_OK);
    // Once the holder lets go, the second handle sees the function free without being reopened.
    EXPECT_EQ(ProbeSdrRxAccess(*second, 2), ZQAPI_OK);
}

TEST_F(SdrChain, InversionGoesOutAtOnceAndShortReadsMoveNothing)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    SdrRxFwItf chain;
    // Starts as true so that the EXPECT_TRUE further down is preceded by a real change only if the
    // getter works; the call before Init must report an error.
    bool inverted = true;
    EXPECT_EQ(chain.GetSpectralInversion(inverted), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(chain.SetSpectralInversion(1), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(chain.Init(m_device.get(), 1, true, 1 << 20), ZQAPI_OK);
    std::int32_t size = 0;
    ASSERT_EQ(chain.GetBufferSize(size), ZQAPI_OK);
    EXPECT_EQ(size, 1 << 20);

    std::size_t mark = BatchCount();
    // Set-up already wrote Invert 0, so the chain knows the state and has nothing to send.
    EXPECT_EQ(chain.SetSpectralInversion(0), ZQAPI_OK);  // already so: nothing sent
    EXPECT_EQ(BatchCount(), mark);
    EXPECT_EQ(chain.SetSpectralInversion(0x101), ZQAPI_OK);  // the low byte counts
    auto sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Lines{"W IqInvert Control.Invert 1"}));
    ASSERT_EQ(chain.GetSpectralInversion(inverted), ZQAPI_OK);
    EXPECT_TRUE(inverted);
    mark = BatchCount();
    // 0x100 is not zero as an integer, but its low byte is, so this switches the inversion off
    // again. A plain test for non-zero would see no change and send nothing.
    EXPECT_EQ(chain.SetSpectralInversion(0x100), ZQAPI_OK);
    sent = BatchesSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Lines{"W IqInvert Control.Invert 0"}));

    ASSERT_EQ(chain.SetIqSampleRate(1000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetFrontEndRate(1000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
    std::int32_t load = -1;
    ASSERT_EQ(chain.GetLoad(load), ZQAPI_OK);
    // The buffer is four bytes longer than the load and filled with a pattern, while the read asks
    // for 1 MiB more than the load. The read must therefore be refused before it copies, and the
    // last byte must keep 0xAB.
    Bytes out(static_cast<std::size_t>(load) + 4, 0xAB);
    EXPECT_EQ(chain.Read(out.data(), load + (1 << 20)), ZQAPI_E_INVALID_BUF);
    std::int32_t after = -1;
    ASSERT_EQ(chain.GetLoad(after), ZQAPI_OK);
    // The chain is still streaming, so the load may have grown between the two calls; only a
    // smaller one would mean that bytes were taken out.
    EXPECT_GE(after, load);  // nothing was taken out
    EXPECT_EQ(out.back(), 0xAB);
    ASSERT_EQ(chain.SetStreaming(0), ZQAPI_OK);
}

// 10 bits x 2 x 120 MHz is more than 32 bits hold: the stream's rate is computed in 64.
TEST_F(SdrChain, StreamRateBeyondThirtyTwoBits)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    SdrRxFwItf chain;
    ASSERT_EQ(chain.Init(m_device.get(), 1, true, 1 << 20), ZQAPI_OK);
    ASSERT_EQ(chain.SetIqSampleRate(120000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetFrontEndRate(120000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
    // 10 x 2 x 120000000 is 2400000000, above the signed 32-bit limit of 2147483647.
    EXPECT_EQ(chain.Stream().Rate(), 2400000000LL);
    ASSERT_EQ(chain.SetStreaming(0), ZQAPI_OK);
    // The down-sampler only decimates: an output rate above the input rate is refused.
    ASSERT_EQ(chain.SetFrontEndRate(60000000), ZQAPI_OK);
    EXPECT_EQ(chain.SetStreaming(1), ZQAPI_E_INVALID_PARS);
    EXPECT_EQ(chain.Streaming(), 0);
}

// Reads the limits through attributes: ids 4 and 6 give the highest frequency in MHz, 5 and 7 the
// lowest. This is a plain TEST without the fixture, so it installs and clears the simulated
// devices itself.
TEST(SdrPortAttributes, RfLimitsFromTheFrequencyTrait)
{
    SimCatalogue catalogue;
    std::string error;
    // Port 1 lists its high band first, so the lowest limit, 47, has to be searched over all
    // ranges and not taken from the first one. Port 2 has the single value 600500000, which serves
    // as both limits and is cut to 600. Port 3 has the trait with no ranges, and port 4 has
    // neither RX_IQ nor RX_RFFREQ; the two end in different errors.
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(R"(<catalogue><device family="bb2" type="2178" serial="2178000033">
      <bb2 version="6.5.0"/>
      <port><sdr rffreq="950000000-2150000000 47000000-862000000"/></port>
      <port><trait name="RX_IQ"/><trait name="RX_RFFREQ" value="600500000"/></port>
      <port><trait name="RX_IQ"/><trait name="RX_RFFREQ" ranges=""/></port>
      <port><trait name="RX_ASI"/></port>
    </device></catalogue>)", catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(2178000033, opened), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> device(opened);
    struct Case {
        std::int32_t port, id;
        ZQAPI_RESULT result;
        std::int32_t mhz;
    };
    for (const Case& c : {Case{1, 4, ZQAPI_OK, 2150}, Case{1, 6, ZQAPI_OK, 2150}, Case{1, 5, ZQAPI_OK, 47},
                          Case{1, 7, ZQAPI_OK, 47}, Case{2, 4, ZQAPI_OK, 600}, Case{2, 5, ZQAPI_OK, 600},
                          Case{3, 4, ZQAPI_E_NOT_FOUND, -1}, Case{4, 4, ZQAPI_E_NOT_SUPPORTED, -1},
                          Case{1, 8, ZQAPI_E_NOT_SUPPORTED, -1}, Case{1, 20, ZQAPI_OK, 1}}) {
        // The expected -1 of the refused cases means that a failing GetAttribute leaves the output
        // alone.
        std::int32_t value = -1;
        EXPECT_EQ(device->GetAttribute(c.port, c.id, value), c.result) << c.port << " " << c.id;
        EXPECT_EQ(value, c.mhz) << c.port << " " << c.id;
    }
    device.reset();
    SimDevices::Instance().Clear();
}

TEST(SdrChainRates, WidthsAndDecimation)
{
    struct Width {
        std::int32_t rate, bits;
    };
    // The pairs sit on the edges: 16 bits below 50 MHz, 12 from 50 MHz to just below 66 MHz, 10
    // from there on. A pair is two values, so 16 bits at 49999999 stay just under 1.6 Gbit/s, and
    // 12 bits at 65999999 come to about 1.58 Gbit/s.
    for (const Width& c : {Width{40000000, 16}, Width{49999999, 16}, Width{50000000, 12}, Width{60000000, 12},
                           Width{65999999, 12}, Width{66000000, 10}, Width{80000000, 10}})
        EXPECT_EQ(SdrRxFwItf::SampleWidthFor(c.rate), c.bits) << c.rate;
    struct Ratio {
        std::int32_t iq, fe, bypass;
        std::uint32_t word;
    };
    // The word is iq / fe in units of 2^-32, rounded to nearest: 2/3 gives 2863311530.67 and is
    // expected as 2863311531, while 1/3 gives 1431655765.33 and is expected as 1431655765. Only
    // the quotient counts, so 1/4 and 2 MHz out of 8 MHz give the same word. Equal rates would
    // need 2^32, which does not fit, and use the bypass instead.
    for (const Ratio& c : {Ratio{1, 4, 0, 1073741824u}, Ratio{2000000, 8000000, 0, 1073741824u},
                           Ratio{10000000, 10000000, 1, 0}, Ratio{3, 4, 0, 3221225472u},
                           Ratio{1, 3, 0, 1431655765u}, Ratio{2, 3, 0, 2863311531u},
                           Ratio{9142857, 40000000, 0, 981706795u}}) {
        std::int32_t bypass = -1, word = -1;
        SdrRxFwItf::DecimationFor(c.iq, c.fe, bypass, word);
        EXPECT_EQ(bypass, c.bypass) << c.iq << "/" << c.fe;
        // Ratios of one half and more set the top bit, so the signed word is negative there and
        // has to be compared as unsigned; 3/4 is 3221225472.
        EXPECT_EQ(static_cast<std::uint32_t>(word), c.word) << c.iq << "/" << c.fe;
    }
}

// Waits (up to ten seconds) for n bytes of samples and reads them.
Bytes ReadSamples(SdrRxFwItf& chain, std::int32_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::int32_t load = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (chain.GetLoad(load) != ZQAPI_OK) return {};
        if (load >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Bytes out(static_cast<std::size_t>(n));
    // After a timeout the load is still short and this read is refused, so the caller gets an
    // empty result and its size check reports the failure instead of hanging.
    if (chain.Read(out.data(), n) != ZQAPI_OK) return {};
    return out;
}

TEST_F(SdrChain, PythonToneComesBackCutToTheWidth)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder dir;
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/bb2/iq_packets.py";
    const std::string tone = (dir / "tone.iq").string();
    // The script runs before Install because the catalogue names the tone file it writes. It also
    // writes the expected values, one .cut file per width.
    ASSERT_EQ(std::system(("python3 '" + script + "' all '" + dir.Path().string() + "' 16384 8192 0").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(Install(tone));
    struct Case {
        std::int32_t iqRate, feRate, bits;
    };
    SdrRxFwItf chain;
    // One Init serves all three cases, so this also covers starting again after a stop with other
    // rates.
    ASSERT_EQ(chain.Init(m_device.get(), 1, true, 16 << 20), ZQAPI_OK);
    // The rates are chosen for the width they select: 1 MHz gives 16 bits, 60 MHz gives 12 and 80
    // MHz gives 10. Only the first case runs with the down-sampler out of bypass.
    for (const Case& c : {Case{1000000, 4000000, 16}, Case{60000000, 60000000, 12}, Case{80000000, 80000000, 10}}) {
        SCOPED_TRACE(c.bits);
        const std::string cut = (dir / ("tone" + std::to_string(c.bits) + ".cut")).string();
        Bytes expected = ReadFile(cut);
        // Each I/Q pair takes four bytes on the host at every width, so the size does not depend
        // on the bits; only the low bits of the values differ.
        ASSERT_EQ(expected.size(), 16384u * 4);
        expected.insert(expected.end(), expected.begin(), expected.end());  // the file loops

        ASSERT_EQ(chain.SetIqSampleRate(c.iqRate), ZQAPI_OK);
        ASSERT_EQ(chain.SetFrontEndRate(c.feRate), ZQAPI_OK);
        ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
        EXPECT_EQ(chain.Stream().Rate(), std::int64_t{c.bits} * c.iqRate * 2);
        // The comparison starts at the first sample of the tone, so nothing left over from the
        // case before may still be in the ring when a new run begins.
        const Bytes got = ReadSamples(chain, static_cast<std::int32_t>(expected.size()));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        ASSERT_EQ(chain.SetStreaming(0), ZQAPI_OK);
        // A chain that is set up but stopped answers E_IDLE, which differs from the error after
        // Release. The stop is also needed for the next case, since new rates are refused while
        // streaming.
        EXPECT_EQ(chain.Read(nullptr, 0), ZQAPI_E_IDLE);
    }
}

TEST_F(SdrChain, OverflowFlagsFollowTheFifoCounter)
{
    PlatformTest::ScratchFolder dir;
    const std::string samples = (dir / "ramp.iq").string();
    {
        std::ofstream out(samples, std::ios::binary);
        // 8192 pairs of four bytes, exactly the number of pairs in one packet. The inner block
        // closes the file before the device is installed with it.
        for (int i = 0; i < 8192 * 4; ++i) out.put(static_cast<char>(i * 13));
    }
    ASSERT_NO_FATAL_FAILURE(Install(samples));
    SdrRxFwItf chain;
    ASSERT_EQ(chain.Init(m_device.get(), 1, true, 1 << 20), ZQAPI_OK);
    std::int32_t status = -1, latched = -1;
    ASSERT_EQ(chain.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 0);
    // 40 million pairs of four bytes are 160 MB per second, so a 1 MiB ring is full after about 7
    // ms.
    ASSERT_EQ(chain.SetIqSampleRate(40000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetFrontEndRate(40000000), ZQAPI_OK);
    ASSERT_EQ(chain.SetStreaming(1), ZQAPI_OK);
    // Nobody reads: the 1 MiB ring fills within milliseconds and the device loses what follows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait watches the simulated device's own loss count and not GetFlags, because a GetFlags
    // call takes note of the losses so far and would use up the status checked below.
    while (SimDevices::Instance().Bb2StreamLosses(kSerial, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(SimDevices::Instance().Bb2StreamLosses(kSerial, 0), 0);
    ASSERT_EQ(chain.GetFlags(status, latched), ZQAPI_OK);
    // status tells of losses since the previous GetFlags call, latched of losses since the last
    // ClearFlags; both use the value 2 for the overflow.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(latched, 2);
    ASSERT_EQ(chain.SetStreaming(0), ZQAPI_OK);
    // This call absorbs losses that happened between the last check and the stop. With the stream
    // stopped, the next call finds the counter unchanged, so status is 0 while latched stays at 2.
    chain.GetFlags(status, latched);  // losses up to the stop
    ASSERT_EQ(chain.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 2);
    // The argument is the flag value to clear. No new losses can arrive after the stop, so the
    // latched flag stays down.
    ASSERT_EQ(chain.ClearFlags(2), ZQAPI_OK);
    ASSERT_EQ(chain.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 0);
}

}  // namespace SdrChainTest
