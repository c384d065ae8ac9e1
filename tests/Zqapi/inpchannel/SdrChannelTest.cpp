// An SDR port of a simulated second-generation receiver through the public input channel: IQ
// parameters tuned through the demodulation service, the samples of the port's IQ file read back
// as they stand (16 bits), a read longer than what waits served chunk by chunk, a port that plays
// nothing ending its read with a time-out; what a channel without exclusive access offers, the
// frequency limits, the deferred tuning result and the statistics of the IQ source; DAB through
// the software demodulator, a sub-channel chosen through the public channel against the peer's
// audio, and negative counts refused at each layer.
#include "Zqapi/bb2/Bb2SdrRxChannel.h"
#include "Zqapi/bb2/SdrRxFwItf.h"
#include "Zqapi/public/ZqDemodEvent.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/inpchannel/ZqPar.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatRecords.h"
#include "Zqapi/values/ZqStatistic.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace SdrChannelTest {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSerial = 2178000041;

ZqDemodPars IqPars(std::int32_t bw, std::int32_t samp)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_IQ);
    *p.GetIqPars() = {bw, 0, samp};
    return p;
}

class SdrChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The demodulation service's pipes in a folder of this test's own, so that copies of it
        // can run side by side.
        m_pipeDir.Set((m_dir / "run").string());
        m_file = (m_dir / "ramp.iq").string();
        std::ofstream out(m_file, std::ios::binary);
        for (int i = 0; i < 8192 * 4 * 3; ++i) {
            m_samples.push_back(static_cast<std::uint8_t>((i * 31) ^ (i >> 8)));
            out.put(static_cast<char>(m_samples.back()));
        }
        out.close();
        const std::string text = R"(<catalogue><device family="bb2" type="2178" serial=")" + std::to_string(kSerial) +
                                 R"("><bb2 version="6.5.0"/>
          <port><sdr file=")" + m_file + R"(" rffreq="47000000-862000000" samplerate="156250-40000000" traits="RX_DVBT"/></port>
          <port><sdr/></port>
          <port><trait name="RX_ASI"/></port>
        </device></catalogue>)";
        Attach(text);
    }
    void TearDown() override
    {
        JoinPeer();
        m_device.Detach();
        SimDevices::Instance().Clear();
    }

    // Port 1 of a DAB receiver plays the shared ETI-NI recording; skips the test when the
    // recording or the peer (dablin) is missing.
    void UseDabRecording()
    {
        const char* env = std::getenv("QV_SHARED_TESTDATA");
        m_eti = std::string(env && *env ? env : QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
        if (!std::ifstream(m_eti).good()) GTEST_SKIP() << "shared DAB data absent";
        if (std::system("command -v dablin >/dev/null 2>&1") != 0) GTEST_SKIP() << "dablin is not installed";
        Attach(R"(<catalogue><device family="bb2" type="2178" serial=")" + std::to_string(kSerial) +
               R"("><bb2 version="6.5.0"/><port><sdr file=")" + m_eti + R"(" traits="RX_DAB"/></port>
            </device></catalogue>)");
    }
    // The catalogue's devices in place of those there were, and the device attached.
    void Attach(const std::string& text)
    {
        m_device.Detach();
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_device.AttachToSerial(kSerial), ZQAPI_OK);
    }
    // The peer plays the recording in real time, beside the receiver: `options` name the service
    // and the redirections.
    void StartPeer(const std::string& options)
    {
        m_peer = std::thread([this, options] {
            const int ignored = std::system(("dablin -f eti -u " + options + " '" + m_eti + "'").c_str());
            (void)ignored;
        });
    }
    void JoinPeer()
    {
        if (m_peer.joinable()) m_peer.join();
    }
    // Attached with exclusive access and tuned to DAB, the ensemble's frames as they come.
    void TuneDab(ZqInpChannel& ch)
    {
        ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
        ZqDemodPars dab;
        dab.SetModType(ZQ_MOD_DAB);
        ASSERT_EQ(ch.Tune(227360000, &dab), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
    }

    PlatformTest::ScratchFolder m_dir;
    PlatformTest::EnvGuard m_pipeDir{"ZQAPI_PIPE_DIR"};
    std::string m_file;
    Bytes m_samples;
    ZqDeviceInt m_device;
    std::string m_eti;
    std::thread m_peer;
};

TEST_F(SdrChannel, IqSamplesReadBackAsTheyStand)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, true), ZQAPI_OK);  // the probe holds nothing
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    // The port's description is the device's record of port 1.
    EXPECT_EQ(ch.m_PortDesc.m_Port, 1);
    EXPECT_EQ(ch.m_PortDesc.m_Caps, m_device.PortTable()[0].m_Caps);
    EXPECT_FALSE(ch.m_PortDesc.m_Caps.IsEmpty());
    ZqInpChannel rival;
    EXPECT_NE(rival.AttachToPort(&m_device, 1, true, true), ZQAPI_OK);  // the chain is taken
    // Fresh: nothing tuned yet.
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_NOT_INITIALIZED);
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    EXPECT_EQ(ch.GetStatus(a, b, c, d, e, f), ZQAPI_E_NOT_INITIALIZED);

    const ZqDemodPars pars = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(600000000, &pars), ZQAPI_OK);
    const auto log = SimDevices::Instance().DemodLog(kSerial, 0);
    ASSERT_FALSE(log.empty());
    const auto tune = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) { return l.rfind("63 ", 0) == 0; });
    ASSERT_NE(tune, log.rend());
    for (const char* part : {"<FreqHz>600000000</FreqHz>", "<TunBw>8000000</TunBw>", "<TunStd>4</TunStd>",
                             "<IqBw>8000000</IqBw>", "<IqSr>10000000</IqSr>"})
        EXPECT_NE(tune->find(part), std::string::npos) << *tune;
    ZqDemodPars back;
    ASSERT_EQ(ch.GetDemodControl(&back), ZQAPI_OK);
    EXPECT_TRUE(back == pars);

    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.GetStatus(a, b, c, d, e, f), ZQAPI_OK);
    EXPECT_EQ(a, 2);  // an IQ source is always "locked"
    EXPECT_EQ(c, 1);
    // 3 MiB: more than the chain holds at first, read chunk by chunk.
    const std::int32_t n = 3 << 20;
    Bytes got(static_cast<std::size_t>(n));
    ASSERT_EQ(ch.Read(got.data(), n), ZQAPI_OK);
    for (std::size_t i = 0; i < got.size(); i += m_samples.size()) {
        const std::size_t k = std::min(m_samples.size(), got.size() - i);
        ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(i),
                               got.begin() + static_cast<std::ptrdiff_t>(i + k), m_samples.begin()))
            << "at byte " << i;
    }

    ZqStatistic stats[3] = {ZqStatistic(512), ZqStatistic(262), ZqStatistic(5)};
    ASSERT_EQ(ch.GetStatistics(3, stats), ZQAPI_OK);
    bool locked = false;
    EXPECT_EQ(stats[0].m_Result, 0u);
    EXPECT_EQ(stats[0].GetValueBool(locked), ZQAPI_OK);
    EXPECT_TRUE(locked);
    EXPECT_EQ(stats[1].m_Result, static_cast<std::uint32_t>(ZQAPI_E_NOT_SUPPORTED));
    std::int32_t count = 8;
    ZqStatistic supported[8];
    ASSERT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(supported[0].m_StatId, 512);
    EXPECT_EQ(supported[1].m_StatId, 5);
    EXPECT_EQ(supported[2].m_StatId, 7);

    // Parameters change only while idle; a frequency outside the port's range changes nothing.
    EXPECT_EQ(ch.SetDemodControl(&pars), ZQAPI_E_NOT_IDLE);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(ch.SetTunerFrequency(900000000, -1), ZQAPI_E_INVALID_FREQ);
    EXPECT_EQ(ch.SetTunerFrequency(862000000, -1), ZQAPI_OK);
    EXPECT_EQ(ch.Read(got.data(), 4), ZQAPI_E_IDLE);
    // A sample rate outside the port's range, and standards this channel does not demodulate.
    const ZqDemodPars fast = IqPars(8000000, 50000000);
    EXPECT_EQ(ch.SetDemodControl(&fast), ZQAPI_E_INVALID_SAMPRATE);
    ZqDemodPars dvbt;
    dvbt.SetModType(ZQ_MOD_DVBT);
    *dvbt.GetDvbTPars() = ZqDemodParsDvbT{2, 4, 0x30, 0x100, 0x1000, 0x30000};
    ASSERT_EQ(dvbt.CheckValidity(), ZQAPI_OK);
    // DVB-T goes to the software demodulator, whose kit cannot demodulate it: accepted while
    // idle, the error kept for the start, the status and the statistics.
    EXPECT_EQ(ch.SetDemodControl(&dvbt), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.GetStatus(a, b, c, d, e, f), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.GetStatistics(1, stats), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    // Back to IQ: the samples flow again.
    ASSERT_EQ(ch.SetDemodControl(&pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.Read(got.data(), 65536), ZQAPI_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 65536, m_samples.begin()));
}

// A DAB port whose IQ file is the shared ETI-NI recording: the kit's stand-in takes the samples
// the chain delivers (16 bits: byte for byte what the port plays) as the recording, and the
// ensemble it finds is the one the peer (dablin) prints for the file.
TEST_F(SdrChannel, DabThroughTheSoftwareDemodulator)
{
    UseDabRecording();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string peerText = (m_dir / "dablin.txt").string();
    StartPeer("-s 0x4a02 >/dev/null 2>'" + peerText + "'");

    ZqInpChannel ch;
    TuneDab(ch);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ZqStatistic ens(776);
    // A guard against a hang only: the ensemble's frames come as fast as the peer decodes them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        ens = ZqStatistic(776);
        if (ch.GetStatistics(1, &ens) == ZQAPI_OK && ens.m_Result == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(ens.m_Result, 0u);
    const ZqDabEnsembleInfo* info = ens.Record<ZqDabEnsembleInfo>();
    ASSERT_NE(info, nullptr);
    bool locked = false;
    EXPECT_EQ(ch.GetStatistic(512, locked), ZQAPI_OK);
    EXPECT_TRUE(locked);
    std::int32_t load = 0;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 0);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    JoinPeer();

    std::ifstream in(peerText);
    const std::string said = std::regex_replace(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                                                std::regex("\x1b\\[[0-9;]*m"), "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("EId 0x([0-9A-F]{4}): ensemble label '([^']*)'"))) << said;
    const int eid = std::stoi(m[1].str(), nullptr, 16);
    EXPECT_EQ((eid >> 12) & 0xF, info->m_CountryId);
    EXPECT_EQ(eid & 0xFFF, info->m_EnsembleRef);
    const std::string label = m[2].str();
    EXPECT_EQ(std::u16string(label.begin(), label.end()), info->m_Label);
}

namespace {

// The DAB+ superframe's fire code (a CRC of 16 bits over its bytes 2 to 10, polynomial 0x782F).
bool FireCodeHolds(const std::uint8_t* sf)
{
    std::uint16_t crc = 0;
    for (int i = 2; i < 11; ++i) {
        crc ^= static_cast<std::uint16_t>(sf[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x782F : crc << 1);
    }
    return crc == (sf[0] << 8 | sf[1]);
}

// The access units of an error-free DAB+ superframe of `bytes` (five logical frames, the last
// tenth parity): the header's rate and SBR flags give their number, its 12-bit fields their
// starts; each ends with a CRC of two bytes, left out.
std::vector<Bytes> AccessUnits(const std::uint8_t* sf, std::size_t bytes)
{
    const int dacRate = (sf[2] >> 6) & 1, sbr = (sf[2] >> 5) & 1;
    const int count = dacRate ? (sbr ? 3 : 6) : (sbr ? 2 : 4);
    std::vector<std::size_t> starts{0};
    for (int k = 1; k < count; ++k) {
        const std::size_t bit = 24 + static_cast<std::size_t>(k - 1) * 12;
        const unsigned v = (sf[bit / 8] << 8 | sf[bit / 8 + 1]) >> (bit % 8 == 0 ? 4 : 0);
        starts.push_back(v & 0xFFF);
    }
    starts[0] = 3 + (static_cast<std::size_t>(count - 1) * 12 + 7) / 8;
    starts.push_back(bytes / 120 * 110);
    std::vector<Bytes> units;
    for (int k = 0; k < count; ++k)
        if (starts[k] + 2 < starts[k + 1] && starts[k + 1] <= bytes)
            units.emplace_back(sf + starts[k], sf + starts[k + 1] - 2);
    return units;
}

// A byte stream shifted left by 0 to 7 bits: LATM carries its payloads at any bit position.
std::vector<std::string> BitShifts(const std::string& in)
{
    std::vector<std::string> out(8);
    for (int b = 0; b < 8; ++b)
        for (std::size_t i = 0; i + 1 < in.size(); ++i)
            out[b] += static_cast<char>(((static_cast<std::uint8_t>(in[i]) << b) |
                                         (b ? static_cast<std::uint8_t>(in[i + 1]) >> (8 - b) : 0)) & 0xFF);
    return out;
}

}  // namespace

// A DAB sub-channel chosen through the public channel (the three-value selection: 64 kbit/s,
// protection 2, EEP; the sub-channel at start 0, the HE-AAC service 0x4A01) gives that
// sub-channel's data; the access units of its superframes are the ones the peer (dablin) plays
// for that service, found in its LATM stream.
TEST_F(SdrChannel, ADabSubChannelChosenThroughThePublicChannel)
{
    UseDabRecording();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string peerAudio = (m_dir / "alpha.latm").string();
    StartPeer("-s 0x4a01 >'" + peerAudio + "' 2>/dev/null");

    ZqInpChannel ch;
    TuneDab(ch);
    if (HasFatalFailure()) return;
    // Tuned to DAB the ensemble is selected; the sub-channel takes its place.
    EXPECT_EQ(ch.CheckStreamKind5(), ZQAPI_OK);
    const std::int32_t choice[3] = {64, 2, 1};
    ASSERT_EQ(ch.SelectStreamKind4(choice), ZQAPI_OK);
    std::int32_t back[3] = {};
    ASSERT_EQ(ch.GetStreamKind4Selection(back), ZQAPI_OK);
    EXPECT_EQ(std::vector<std::int32_t>(back, back + 3), std::vector<std::int32_t>(choice, choice + 3));
    EXPECT_EQ(ch.CheckStreamKind5(), ZQAPI_E_INVALID_MODE);
    std::int32_t isi = 0;
    EXPECT_EQ(ch.GetIsiSelection(isi), ZQAPI_E_INVALID_MODE);
    // The other selections reach the demodulator too, which refuses what a DAB signal does not
    // carry and keeps the sub-channel.
    EXPECT_EQ(ch.SetT2PlpSelection(ZqDvbT2PlpSel{0, -1}), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SetT2MiSelection(0x40, -1), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SetIsiSelection(3), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SelectStreamKind15(), ZQAPI_E_INVALID_MODE);
    std::int32_t pid = 0, rate = 0;
    EXPECT_EQ(ch.GetT2MiSelection(pid, rate), ZQAPI_E_INVALID_MODE);
    std::fill(std::begin(back), std::end(back), 0);
    ASSERT_EQ(ch.GetStreamKind4Selection(back), ZQAPI_OK);
    EXPECT_EQ(back[0], 64);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // The software demodulator sizes its list from the count: a negative one never reaches it.
    ZqStatistic ensemble(776);
    EXPECT_EQ(ch.GetStatistics(-1, &ensemble), ZQAPI_E_INVALID_ARG);

    // 64 kbit/s: 192 bytes a 24 ms frame; 200 frames are 40 superframes.
    constexpr std::size_t kFrame = 192, kWanted = 200 * kFrame;
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < kWanted && std::chrono::steady_clock::now() < deadline) {
        std::int32_t load = 0;
        ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
        if (load > 0) {
            const std::size_t at = got.size();
            got.resize(at + static_cast<std::size_t>(load));
            ASSERT_EQ(ch.Read(got.data() + at, load), ZQAPI_OK);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    ASSERT_GE(got.size(), kWanted);
    ASSERT_EQ(got.size() % kFrame, 0u) << "whole logical frames";
    JoinPeer();

    // The superframes begin where the fire code holds, five frames apart.
    std::size_t first = got.size();
    for (std::size_t at = 0; at < 5 * kFrame && first == got.size(); at += kFrame)
        if (FireCodeHolds(got.data() + at) && FireCodeHolds(got.data() + at + 5 * kFrame)) first = at;
    ASSERT_LT(first, got.size()) << "no superframe";
    std::ifstream in(peerAudio, std::ios::binary);
    const auto shifted = BitShifts(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_GT(shifted[0].size(), 10000u) << "the peer played nothing";
    // The first 200 frames: the port plays the recording's 251 frames over again.
    std::vector<bool> played;
    for (std::size_t at = first; at + 5 * kFrame <= kWanted; at += 5 * kFrame) {
        ASSERT_TRUE(FireCodeHolds(got.data() + at)) << "superframe at " << at;
        for (const Bytes& au : AccessUnits(got.data() + at, 5 * kFrame)) {
            const std::string wanted(au.begin(), au.end());
            played.push_back(std::any_of(shifted.begin(), shifted.end(),
                                         [&](const std::string& s) { return s.find(wanted) != std::string::npos; }));
        }
    }
    // The peer starts playing some superframes in: from its first unit on, every unit is one it
    // played.
    ASSERT_GT(played.size(), 100u);
    const auto start = std::find(played.begin(), played.end(), true);
    ASSERT_NE(start, played.end()) << "the peer played none of our units";
    EXPECT_LT(start - played.begin(), 30);
    EXPECT_EQ(std::count(start, played.end(), false), 0);
}

// A negative count is refused by every form that takes a count and an array, at the public
// channel and at the SDR channel below it, whatever its source would make of it.
TEST_F(SdrChannel, ANegativeCountIsRefusedAtEveryLayer)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    const ZqDemodPars iq = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(600000000, &iq), ZQAPI_OK);
    ZqStatistic stats[2] = {ZqStatistic(512), ZqStatistic(5)};
    ZqPar pars[2];
    std::int32_t count = -1;
    EXPECT_EQ(ch.GetStatistics(-1, stats), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.GetSupportedStatistics(count, stats), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ch.GetPars(-1, pars), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.SetPars(-1, pars), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.GetSupportedPars(count, pars), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(count, -1);
    // A count of 0 is no error.
    EXPECT_EQ(ch.GetStatistics(0, stats), ZQAPI_OK);
    ASSERT_EQ(ch.Detach(1), ZQAPI_OK);

    Bb2SdrRxChannel sdr(0);
    ASSERT_EQ(sdr.AttachBb2(*m_device.GetBb2Device(), true), ZQAPI_OK);
    ASSERT_EQ(sdr.Tune(600000000, iq), ZQAPI_OK);
    EXPECT_EQ(sdr.GetStatistics(-1, stats), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(sdr.GetPars(-1, pars), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(sdr.SetPars(-1, pars), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(sdr.GetStatistics(2, nullptr), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(sdr.GetStatistics(2, stats), ZQAPI_OK);
}

// The settings are the software demodulator's: an IQ source has none, but what is set meanwhile
// is kept and handed to the demodulator when the parameters call for one.
TEST_F(SdrChannel, SettingsFollowTheIqSource)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    const ZqDemodPars iq = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(600000000, &iq), ZQAPI_OK);
    ZqPar supported[16];
    std::int32_t count = 16;
    ASSERT_EQ(ch.GetSupportedPars(count, supported), ZQAPI_OK);
    EXPECT_EQ(count, 0) << "IQ samples: no settings";
    // Nor a stream selection: no input stream is selected, which is the wrong mode for the query.
    std::int32_t isi = 0;
    EXPECT_EQ(ch.GetIsiSelection(isi), ZQAPI_E_INVALID_MODE);
    ZqPar threads;
    ASSERT_EQ(threads.SetId(1), ZQAPI_OK);
    ASSERT_EQ(ch.GetPars(1, &threads), ZQAPI_OK);
    EXPECT_EQ(threads.m_Result, ZQAPI_E_NOT_SUPPORTED);
    ASSERT_EQ(threads.SetId(1), ZQAPI_OK);
    ASSERT_EQ(threads.SetValueInt(2), ZQAPI_OK);
    ASSERT_EQ(ch.SetPars(1, &threads), ZQAPI_OK);

    // DVB-T: a software demodulator behind the channel (the stand-in kit builds none for it, so
    // the tuning's failure stays deferred while idle), with the setting set before.
    ZqDemodPars dvbt;
    dvbt.SetModType(ZQ_MOD_DVBT);
    *dvbt.GetDvbTPars() = {15, 4, 0xF0, 0xF00, 0xF000, 0xF0000};  // 8 MHz, the rest found
    ASSERT_EQ(ch.Tune(600000000, &dvbt), ZQAPI_OK);
    count = 2;
    EXPECT_EQ(ch.GetSupportedPars(count, supported), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_GT(count, 2);
    ZqPar read;
    ASSERT_EQ(read.SetId(1), ZQAPI_OK);
    ASSERT_EQ(ch.GetPars(1, &read), ZQAPI_OK);
    ASSERT_EQ(read.m_Result, ZQAPI_OK);
    std::int32_t value = 0;
    ASSERT_EQ(read.GetValueInt(value), ZQAPI_OK);
    EXPECT_EQ(value, 2) << "the setting made while the source was IQ";
}

// The LNB goes to the demodulation service as its commands 16 (power), 18 (tone) and 17
// (voltage), with or without exclusive access.
TEST_F(SdrChannel, TheLnbIsTheServices)
{
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_device, 1, exclusive, false), ZQAPI_OK);
        const std::size_t before = SimDevices::Instance().DemodLog(kSerial, 0).size();
        ASSERT_EQ(ch.LnbEnable(true), ZQAPI_OK);
        ASSERT_EQ(ch.LnbEnableTone(false), ZQAPI_OK);
        ASSERT_EQ(ch.LnbSetVoltage(2), ZQAPI_OK);
        const auto log = SimDevices::Instance().DemodLog(kSerial, 0);
        std::vector<std::string> codes;
        for (std::size_t i = before; i < log.size(); ++i)
            codes.push_back(log[i].substr(0, log[i].find(' ')));
        EXPECT_EQ(codes, (std::vector<std::string>{"16", "18", "17"}));
    }
}

// The error-statistics mode goes to the demodulation service as its command 32 with both values.
TEST_F(SdrChannel, TheErrorStatisticsModeIsTheServices)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    const std::size_t before = SimDevices::Instance().DemodLog(kSerial, 0).size();
    ASSERT_EQ(ch.SetErrorStatMode(12, 3), ZQAPI_OK);
    const auto log = SimDevices::Instance().DemodLog(kSerial, 0);
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().substr(0, log.back().find(' ')), "32") << log.back();
}

// The service's tuning-change reports reach the handler registered on the public channel (its
// registration, command 26, names the event pipe), with or without exclusive access, and stop
// once it is removed.
TEST_F(SdrChannel, TuningChangesReachTheRegisteredHandler)
{
    struct Changes : IZqDemodEvent {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::int64_t> freqs;
        void DemodEvent(std::int64_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int64_t newFreq,
                        std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            freqs.push_back(newFreq);
            changed.notify_all();
        }
        bool Saw(std::int64_t freq)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), [&] {
                return std::find(freqs.begin(), freqs.end(), freq) != freqs.end();
            });
        }
    };
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    Changes changes;
    ASSERT_EQ(ch.RegisterCallback(&changes, 2), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(610000000, &pars), ZQAPI_OK);
    EXPECT_TRUE(changes.Saw(610000000));
    ASSERT_EQ(ch.RegisterCallback(nullptr, 2), ZQAPI_OK);
    ASSERT_EQ(ch.Tune(620000000, &pars), ZQAPI_OK);
    // The service reports the second tune before it answers it; a handler still registered would
    // have it soon after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(changes.mutex);
    EXPECT_EQ(std::count(changes.freqs.begin(), changes.freqs.end(), 620000000), 0) << "no handler any more";
}

// DiSEqC messages through the service (command 20): a message that asks for a reply gets the
// slave's, cut to its length; no room for it is a failure with no reply; a message sent without
// a reply buffer goes as it is.
TEST_F(SdrChannel, MessagesGoThroughTheService)
{
    Bb2SdrRxChannel ch(0);
    ASSERT_NE(m_device.GetBb2Device(), nullptr);
    ASSERT_EQ(ch.AttachBb2(*m_device.GetBb2Device(), false), ZQAPI_OK);
    const std::vector<std::uint8_t> query{0xE2, 0x10, 0x38, 0xF0}, command{0xE0, 0x10, 0x38, 0xF1};
    std::vector<std::uint8_t> reply{1, 2, 3};
    ASSERT_EQ(ch.TransactMessage(query, reply, 8), ZQAPI_OK);
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0xE4}));
    reply = {1, 2, 3};
    EXPECT_EQ(ch.TransactMessage(query, reply, 0), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_TRUE(reply.empty());
    ASSERT_EQ(ch.TransactMessage(command, reply, 8), ZQAPI_OK);
    EXPECT_TRUE(reply.empty()) << "a command without a reply";
    const std::size_t before = SimDevices::Instance().DemodLog(kSerial, 0).size();
    ASSERT_EQ(ch.SendMessage(command), ZQAPI_OK);
    const auto log = SimDevices::Instance().DemodLog(kSerial, 0);
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().rfind("20 0 4 ", 0), 0u) << log.back() << ": no reply room, four bytes";
}

// The same receiver on USB: its register batches go through the bridge's buffers, and its
// samples arrive as they do on PCIe.
TEST_F(SdrChannel, OnUsbTheSamplesArriveAsOnPcie)
{
    Attach(R"(<catalogue><device family="bb2" type="2178" usbspeed="0" serial=")" + std::to_string(kSerial) +
           R"("><bb2 version="6.5.0" bus="USB"/>
      <port><sdr file=")" + m_file + R"(" rffreq="47000000-862000000" samplerate="156250-40000000"/></port>
    </device></catalogue>)");
    if (HasFatalFailure()) return;
    std::int32_t speed = -1;
    ASSERT_EQ(m_device.GetUsbValue(speed), ZQAPI_OK);
    EXPECT_EQ(speed, 0);

    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(600000000, &pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    Bytes got(1 << 16);
    ASSERT_EQ(ch.Read(got.data(), static_cast<std::int32_t>(got.size())), ZQAPI_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m_samples.begin()));
    EXPECT_FALSE(SimDevices::Instance().Bb2Batches(kSerial).empty()) << "the chain was set up through register batches";
}

TEST_F(SdrChannel, WithoutExclusiveAccess)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, false, false), ZQAPI_OK);
    // Room for fewer than the list holds: the count and the array stay as they were.
    std::int32_t count = 1;
    ZqStatistic supported[8] = {ZqStatistic(262)};
    EXPECT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(supported[0].m_StatId, 262);
    count = 8;
    ASSERT_EQ(ch.GetSupportedStatistics(count, supported), ZQAPI_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(supported[0].m_StatId, 5);
    EXPECT_EQ(supported[1].m_StatId, 7);
    std::uint8_t byte[4];
    EXPECT_EQ(ch.Read(byte, 4), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
    // The chain stays free for an exclusive user.
    ZqInpChannel owner;
    EXPECT_EQ(owner.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    // Ports that are no SDR receiver, and one that is not there.
    ZqInpChannel other;
    EXPECT_EQ(other.AttachToPort(&m_device, 3, true, false), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(other.AttachToPort(&m_device, 4, true, false), ZQAPI_E_NO_SUCH_PORT);
}

// An exclusive attach that fails at the port's chain (another user holds it) keeps no device
// events; the same channel attaches once the chain is free, and its watcher goes with it.
TEST_F(SdrChannel, AFailedAttachKeepsNoDeviceEvents)
{
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(kSerial, opened), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> bb2(opened);
    auto holder = std::make_unique<SdrRxFwItf>();
    ASSERT_EQ(holder->Init(bb2.get(), 1, true, 1 << 22), ZQAPI_OK);
    ASSERT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    ZqInpChannel ch;
    EXPECT_NE(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    holder.reset();
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 1);
    ASSERT_EQ(ch.Detach(0), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
}

// A device event raised the moment Subscribe returns reaches the subscriber, however late the
// watcher's thread first runs; each round starts the device's watcher anew.
TEST_F(SdrChannel, AnEventRightAfterTheSubscriptionReachesIt)
{
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(kSerial, opened), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> bb2(opened);
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::uint64_t> codes;
    } seen;
    const ZqEventCallback callback = [](std::uint32_t, const ZqEventArgs* args) {
        auto* s = static_cast<Seen*>(args->m_Context);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->codes.push_back(args->m_Value3);
        s->changed.notify_all();
    };
    for (std::size_t round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        ZqEventSubscription* handle = nullptr;
        ASSERT_EQ(GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, nullptr, bb2.get(), callback, 4, &seen,
                                                    &handle),
                  ZQAPI_OK);
        ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kSerial, 2, 0, 0));
        {
            // A guard against a hang only.
            std::unique_lock<std::mutex> lock(seen.mutex);
            seen.changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.codes.size() >= round; });
            ASSERT_EQ(seen.codes.size(), round);
            EXPECT_EQ(seen.codes.back(), 2u);
        }
        ASSERT_EQ(GetEventSubscriptions().Unsubscribe(handle), ZQAPI_OK);
        EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    }
}

// The device's power events reach the channel: a failure stops every operation until the power
// is back. The failure is raised the moment the attach returns, before the channel's watcher
// thread may have run: the device keeps it for the watcher. The wait for the event to arrive
// is only a guard against a hang.
TEST_F(SdrChannel, PowerEventsComeAndGo)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 1, true, false), ZQAPI_OK);
    std::int32_t state = 0;
    EXPECT_EQ(ch.GetRxControl(state), ZQAPI_OK);
    auto waitFor = [&](ZQAPI_RESULT wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        ZQAPI_RESULT r = ch.GetRxControl(state);
        while (r != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r = ch.GetRxControl(state);
        }
        return r;
    };
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kSerial, 2, 0, 0));
    EXPECT_EQ(waitFor(ZQAPI_E_EVENT_POWER), ZQAPI_E_EVENT_POWER);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kSerial, 1, 0, 0));
    EXPECT_EQ(waitFor(ZQAPI_OK), ZQAPI_OK);
}

TEST_F(SdrChannel, ReadEndsWhenNothingComes)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_device, 2, true, false), ZQAPI_OK);
    const ZqDemodPars pars = IqPars(8000000, 10000000);
    ASSERT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::uint8_t buffer[4096];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ch.Read(buffer, sizeof buffer), ZQAPI_E_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace SdrChannelTest
