#include "DabInputTestSupport.h"

#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/dab/input/DabReader.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/SimDabPort.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace DabReaderTest {

using namespace std::chrono_literals;
using DabInputTest::Eventually;
using DabInputTest::Posted;
using DabInputTest::Recorder;
using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimDevices;
using Platform::Devices::SimPortConfig;

// Receiver capabilities of the port: advanced reception (37), IQ samples (203), DAB (193).

constexpr std::int64_t kSerial = 2139000457;
constexpr std::int64_t kDabFreq = 225648000;
const std::string kData = QV_SHARED_TESTDATA;
const std::string kEti = kData + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
const std::string kFibs = kData + "/dab/t3_ensemble_fic_fibs.bin";

std::uint64_t Url(const std::u16string& u)
{
    return reinterpret_cast<uintptr_t>(&u);
}

class DabReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::ifstream(kEti) || !std::ifstream(kFibs))
            GTEST_SKIP() << "no DAB recording";
        Dab::FicDefinition::Instance().Load();
        m_PipeDir.Set((m_Scratch / "run").string());
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2139;
        d.m_Serial = kSerial;
        SimPortConfig dab = SimDabPortTest::SimDabPort(kEti, kDabFreq);
        d.m_Ports.push_back(dab);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
    }
    void TearDown() override { SimDevices::Instance().Clear(); }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
};

// The last service list posted (the first ones may name services by SId until their labels come).
std::vector<Dab::DabServiceEntry> ListedServices(const std::vector<Posted>& posted)
{
    std::vector<Dab::DabServiceEntry> last;
    for (const Posted& p : posted)
        if (p.id == Dab::kDabServiceListMessage) {
            const auto* m = reinterpret_cast<const Dab::DabServiceListMsg*>(static_cast<uintptr_t>(p.lParam));
            if (m->entriesPresent)
                last = m->entries;
        }
    return last;
}

TEST_F(DabReaderTest, OpenAndTuneCases)
{
    Recorder control;
    Dab::DabInputAnalyzer analyzer(&control);
    Dab::DabReader reader(&control, &analyzer);
    const std::u16string file = u"file:///tmp/x.eti", udp = u"udp://239.1.1.1:1234", unknown = u"hw://2139000999:1";
    const std::u16string port = u"hw://" + std::u16string(u"2139000457") + u":1";
    InputParamsRecord params;
    params.rf.frequency = kDabFreq;
    EXPECT_EQ(reader.Send(Dab::kDabTuneMessage, 0, reinterpret_cast<uintptr_t>(&params)), -1);  // not open
    EXPECT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(file)), -1);
    EXPECT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(udp)), -1);
    EXPECT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(unknown)), -1);
    EXPECT_EQ(reader.Send(Dab::kDabTuneMessage, 0, reinterpret_cast<uintptr_t>(&params)), -1);
    EXPECT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(port)), 0);
    EXPECT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(port)), 0);  // the same port: nothing to do
    EXPECT_EQ(reader.Send(Dab::kDabTuneMessage, 0, reinterpret_cast<uintptr_t>(&params)), 0);
    EXPECT_EQ(reader.Send(0x8099, 0, 0), 0);
    control.Clear();
}

// The shared recording through the port: the FIBs reach the analyzer and give the same services
// as the recording's FIC read directly; the automatic selection's sub-channel, once opened,
// delivers DAB+ super frames that pass the checks; the status carries the lock and no rate.
TEST_F(DabReaderTest, TheRecordingThroughAPort)
{
    std::vector<Dab::DabServiceEntry> direct;
    {
        Recorder r;
        Dab::DabInputAnalyzer a(&r);
        const std::vector<std::uint8_t> fibs = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(kFibs);
        for (std::size_t at = 0; at + 32 <= fibs.size(); at += 32)
            a.OnFibs(&fibs[at], 30);
        a.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest));
        const std::vector<Posted> posted = r.Take();
        direct = ListedServices(posted);
        for (const Posted& p : posted)
            DabInputTest::Free(p);
    }
    ASSERT_EQ(direct.size(), 3u);
    EXPECT_EQ(direct[0], (Dab::DabServiceEntry{"Alpha DAB+", 0x4A01, 1}));

    struct Counter : Dab::PcmSink {
        std::atomic<std::size_t> bytes{0};
        std::atomic<int> opens{0};
        std::atomic<int> rate{0};
        std::atomic<int> clears{0};
        void OpenAudio(std::int32_t r, std::int32_t, std::int32_t) override
        {
            rate = r;
            ++opens;
        }
        void QueueAudio(const std::uint8_t*, std::size_t n) override { bytes += n; }
        void ClearAudio() override { ++clears; }
    } sink;
    Recorder control;
    Dab::DabInputAnalyzer analyzer(&control);
    analyzer.SetAudioOutput(&sink);
    Dab::DabReader reader(&control, &analyzer);
    const std::u16string port = u"hw://2139000457:1";
    InputParamsRecord params;
    params.rf.frequency = kDabFreq;
    params.rf.spectralInversion = 1;
    ASSERT_EQ(reader.Send(Dab::kDabEnableMessage, 1, 0), 0);  // only noted: not tuned yet
    ASSERT_EQ(reader.Send(Dab::kDabSelectSourceMessage, 0, Url(port)), 0);
    ASSERT_EQ(reader.Send(Dab::kDabTuneMessage, 0, reinterpret_cast<uintptr_t>(&params)), 0);

    std::vector<Dab::DabServiceEntry> listed;
    std::vector<Posted> posted;
    ASSERT_TRUE(Eventually(
        [&] {
            analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest));
            for (const Posted& p : control.Take())
                posted.push_back(p);
            listed = ListedServices(posted);
            return listed == direct && analyzer.SelectionState() == 2;
        },
        30s));
    EXPECT_EQ(listed, direct);
    // The selection asks for its sub-channel; the control thread would route this to the reader.
    std::int32_t opened = -1;
    for (const Posted& p : posted)
        if (p.id == Dab::kDabSubChannelMessage && p.wParam == 1)
            opened = static_cast<std::int32_t>(p.lParam);
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(reader.Send(Dab::kDabSubChannelMessage, 1, 1), 0);
    ASSERT_TRUE(Eventually([&] { return analyzer.Slot(1).AccessUnits() >= 3 * 4; }, 30s));
    EXPECT_EQ(analyzer.Slot(1).DroppedSuperFrames(), 0u);
    const Dab::SubChannelAudioStatus status = analyzer.Slot(1).Status();
    EXPECT_TRUE(status.format.dabPlusPresent);
    EXPECT_EQ(status.format.spectralBandReplication, 1);  // the HE-AAC service
    // Its sound reaches the output, opened once at 48 kHz; with the audio off decoding goes on
    // and nothing more is queued.
    ASSERT_TRUE(Eventually([&] { return sink.bytes > 0; }, 10s));
    EXPECT_EQ(sink.opens.load(), 1);
    EXPECT_EQ(sink.rate.load(), 48000);
    // The message returns once a unit being decoded as the flag changed is out: from then on
    // nothing is queued, and what was queued is cleared.
    analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(false)));
    const std::size_t queued = sink.bytes;
    EXPECT_EQ(sink.clears.load(), 1);
    const std::uint64_t decoded = analyzer.Slot(1).DecodedFrames();
    ASSERT_TRUE(Eventually([&] { return analyzer.Slot(1).DecodedFrames() >= decoded + 10; }, 10s));
    EXPECT_EQ(sink.bytes.load(), queued);

    ASSERT_TRUE(Eventually(
        [&] {
            for (const Posted& p : control.Take())
                posted.push_back(p);
            for (const Posted& p : posted)
                if (p.id == WM_APP_INPUT_STATUS &&
                    reinterpret_cast<const InputStatusMsg*>(static_cast<uintptr_t>(p.lParam))->lock)
                    return true;
            return false;
        },
        10s));
    for (const Posted& p : posted)
        if (p.id == WM_APP_INPUT_STATUS) {
            const auto* s = reinterpret_cast<const InputStatusMsg*>(static_cast<uintptr_t>(p.lParam));
            EXPECT_TRUE(s->flags & InputStatusMsg::kLockChanged);
            EXPECT_FALSE(s->flags & InputStatusMsg::kRateChanged);
            EXPECT_EQ(s->rate, 0u);
        }
    // Closing the sub-channel forgets its format.
    EXPECT_EQ(reader.Send(Dab::kDabSubChannelMessage, 0, 1), 0);
    EXPECT_EQ(analyzer.Slot(1).Status().format.state, 2);
    for (const Posted& p : posted)
        DabInputTest::Free(p);
}

// The pair as the program's control thread makes it from the DAB factory: selecting the port and
// tuning it is all it takes (the factory's reader receives once tuned); snapshots asked through
// the control thread bring the service list and both trees to the window, the analyzer's
// sub-channel request goes to the reader, and the chosen service's sound reaches the output the
// factory made.
TEST_F(DabReaderTest, TheControlThreadRunsTheFactoryPair)
{
    struct Window : IMessageTarget {
        Recorder recorder;
        bool PostMessage(uint32_t id, uint64_t wParam, int64_t lParam) override
        {
            return recorder.Post(id, wParam, static_cast<uint64_t>(lParam));
        }
    } window;
    struct Sink : Dab::PcmSink {
        std::atomic<std::size_t>* bytes;
        explicit Sink(std::atomic<std::size_t>* b) : bytes(b) {}
        void OpenAudio(std::int32_t, std::int32_t, std::int32_t) override {}
        void QueueAudio(const std::uint8_t*, std::size_t n) override { *bytes += n; }
        void ClearAudio() override {}
    };
    std::atomic<std::size_t> bytes{0};
    std::atomic<int> outputs{0};
    {
        ControlThread control(&window, [&](int32_t kind) -> std::unique_ptr<InputFactory> {
            if (kind != kInputKindDab)
                return nullptr;
            return std::make_unique<Dab::DabInputFactory>([&] {
                ++outputs;
                return std::unique_ptr<Dab::PcmSink>(std::make_unique<Sink>(&bytes));
            });
        });
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        const std::u16string port = u"hw://2139000457:1";
        ASSERT_EQ(control.Send(WM_APP_SELECT_INPUT, kInputKindDab, Url(port)), 0);
        EXPECT_EQ(outputs.load(), 1);
        InputParamsRecord params;
        params.rf.frequency = kDabFreq;
        params.rf.spectralInversion = 1;
        ASSERT_EQ(control.Send(WM_APP_SET_TUNING, 0, reinterpret_cast<uintptr_t>(&params)), 0);

        std::vector<Posted> posted;
        auto seen = [&](std::uint32_t id) {
            for (const Posted& p : posted)
                if (p.id == id)
                    return true;
            return false;
        };
        // A snapshot asked for every quarter second, as the program's timer asks: one asked for at
        // each look would keep a busy machine's control thread building snapshots (each the whole
        // model and both trees) and fill its queue. A minute only guards against a hang.
        auto asked = std::chrono::steady_clock::now() - 1s;
        ASSERT_TRUE(Eventually(
            [&] {
                if (std::chrono::steady_clock::now() - asked >= 250ms) {
                    asked = std::chrono::steady_clock::now();
                    // A full queue refuses the post: the request is then ours to free.
                    auto* request = new SnapshotRequest;
                    if (!control.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(request)))
                        delete request;
                }
                for (const Posted& p : window.recorder.Take())
                    posted.push_back(p);
                return ListedServices(posted).size() == 3 && seen(Dab::kDabTreesMessage) && bytes > 0;
            },
            60s))
            << ListedServices(posted).size() << " services listed, trees " << (seen(Dab::kDabTreesMessage) ? "" : "not ")
            << "posted, " << bytes << " bytes of sound";
        for (const Posted& p : posted)
            if (p.id == Dab::kDabTreesMessage) {
                const auto* trees = reinterpret_cast<const Dab::DabTreesMsg*>(static_cast<uintptr_t>(p.lParam));
                EXPECT_TRUE(trees->fic && trees->fic->GetRoot());
                EXPECT_TRUE(trees->ensemble && trees->ensemble->GetRoot());
            }
        for (const Posted& p : posted)
            DabInputTest::Free(p);
        control.Stop();
    }
    window.recorder.Clear();
}

// A Send still queued when the reader goes away is answered -1, never left waiting.
TEST_F(DabReaderTest, ASendDiscardedAtDestructionAnswersMinusOne)
{
    // The analyzer's clock, read by the reader thread's expiry, holds that thread while the gate
    // is shut, so that the message stays queued.
    std::mutex m;
    std::condition_variable cv;
    bool shut = true;
    std::atomic<bool> held{false};
    Recorder control;
    Dab::DabInputAnalyzer analyzer(&control, Dab::FicDefinition::Instance(), [&] {
        std::unique_lock lock(m);
        if (shut)
            held = true;
        cv.wait(lock, [&] { return !shut; });
        return std::int64_t{0};
    });
    auto* reader = new Dab::DabReader(&control, &analyzer);
    ASSERT_TRUE(Eventually([&] { return held.load(); }, 10s));
    std::atomic<int32_t> result{7};
    std::thread sender([&] { result = reader->Send(0x8099, 0, 0); });
    ASSERT_TRUE(Eventually([&] { return reader->PendingMessages() == 1; }, 10s));
    std::thread destroyer([&] { delete reader; });
    ASSERT_TRUE(Eventually([&] { return reader->Closed(); }, 10s));
    {
        std::lock_guard lock(m);
        shut = false;
    }
    cv.notify_all();
    destroyer.join();
    sender.join();
    EXPECT_EQ(result.load(), -1);
    control.Clear();
}

std::string ReadText(const std::string& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// Every line but the clock's and the reading's own counts.
std::string WithoutVaryingLines(const std::string& json)
{
    std::string out;
    std::size_t at = 0;
    while (at < json.size()) {
        std::size_t end = json.find('\n', at);
        if (end == std::string::npos)
            end = json.size();
        const std::string line = json.substr(at, end - at);
        at = end + 1;
        static const char* const varying[] = {"\"date_time\"", "\"frames\"", "\"bad_frames\"", "\"bad_fibs\"",
                                              "\"source\"", "\"invalid_figs\""};
        bool skip = false;
        for (const char* v : varying)
            skip = skip || line.find(v) != std::string::npos;
        if (!skip)
            out += line + "\n";
    }
    return out;
}

void WriteCatalogue(const std::string& catalogue)
{
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2139" serial="2139000998">
    <port caps="52 89 80 37 203 193">
      <io group="0" value="21"/>
      <io group="1" value="37"/>
      <input baseband=")" << kEti << R"(" rate="16000000" loop="1"/>
      <property name="MOD_FREQ_ABSMAX" value="862"/>
      <property name="MOD_FREQ_ABSMIN" value="50"/>
      <property name="MOD_FREQ_MAX" value="858"/>
      <property name="MOD_FREQ_MIN" value="51"/>
      <property name="REGISTERS_IQD" value="1"/>
      <property name="REGISTERS_SRC" value="1"/>
      <table name="DEMOD_LPF_SCALEFACTOR"><entry key="1700000" value="20000"/></table>
      <table name="DEMOD_LPF_1700000HZ"><entry key="0" value="5"/><entry key="1" value="6"/></table>
      <demod freq="225648000" mod="15" lockms="50">
        <ZqDemodPars mod="15"><Iq bw="1700000"/></ZqDemodPars>
      </demod>
    </port>
  </device>
</catalogue>
)";
}

// qv-dabdump --device on a catalogue port playing the recording writes the recording's ensemble.
TEST_F(DabReaderTest, TheDumpToolReadsACataloguePort)
{
    const std::string catalogue = (m_Scratch / "catalogue.xml").string();
    WriteCatalogue(catalogue);
    const std::string env = "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue + "' ZQAPI_PIPE_DIR='" + (m_Scratch / "toolrun").string() + "' ";
    const std::string tool = std::string("'") + QV_DABDUMP_TOOL + "'";
    const std::string fromPort = (m_Scratch / "port.json").string();
    const std::string fromFile = (m_Scratch / "file.json").string();
    ASSERT_EQ(std::system((env + tool + " --device 2139000998:1 --seconds 30 > '" + fromPort + "'").c_str()), 0);
    ASSERT_EQ(std::system((tool + " '" + kEti + "' > '" + fromFile + "'").c_str()), 0);
    const std::string port = ReadText(fromPort);
    EXPECT_NE(port.find("\"source\": \"hw://2139000998:1\""), std::string::npos) << port;
    EXPECT_NE(port.find("\"invalid_figs\": 0"), std::string::npos) << port;
    EXPECT_NE(port.find("Gamma DAB MP2"), std::string::npos) << port;
    EXPECT_EQ(WithoutVaryingLines(port), WithoutVaryingLines(ReadText(fromFile)));

    // Refusals: a port that does not exist, a malformed device, a device with a file, an amount of
    // sound with nothing played.
    EXPECT_NE(std::system((env + tool + " --device 2139000997:1 --seconds 1 > /dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((tool + " --device 2139000998 > /dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((tool + " --device 2139000998:1 x.eti > /dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((tool + " --device 2139000998:1 --sound 2 > /dev/null 2>&1").c_str()), 0);  // sound without a service
}

std::vector<std::int16_t> ReadPcm16(const std::string& path)
{
    const std::string bytes = ReadText(path);
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    if (!pcm.empty())
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

std::vector<float> ReadPcmFloat(const std::string& path)
{
    const std::string bytes = ReadText(path);
    std::vector<float> pcm(bytes.size() / 4);
    if (!pcm.empty())
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
    return pcm;
}

// The sound of the three services of the shared recording, played from the port through the
// reader, the analyzer and the audio slot, against the peer decoder's output for the recording
// (32-bit float stereo): aligned on a window one second in, the difference stays below -60 dBFS.
TEST_F(DabReaderTest, SoundMatchesThePeerDecoder)
{
    if (std::system("command -v dablin > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no dablin";
    const std::string catalogue = (m_Scratch / "catalogue.xml").string();
    WriteCatalogue(catalogue);
    // The peer plays in real time: all the runs go in parallel. Ours run until each has written eight
    // seconds of sound, more than the recording's six seconds and the second compared, however long
    // a busy machine takes to decode them (the snapshots they take every 250 ms build the whole
    // model and both trees); two minutes only guard against a hang.
    const std::vector<std::string> sids = {"0x4A01", "0x4A02", "0x4A03"};  // HE-AAC (SBR, 48 kHz), AAC-LC, MPEG Layer II
    std::string command = "status=0\n";
    for (const std::string& sid : sids) {
        const std::string ours = (m_Scratch / (sid + ".pcm")).string();
        const std::string peer = (m_Scratch / (sid + ".f32")).string();
        // Each run its own pipe folder: two programs on one port's services would meet there.
        command += "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue + "' ZQAPI_PIPE_DIR='" + (m_Scratch / ("run" + sid)).string() +
                   "' '" + QV_DABDUMP_TOOL + "' --device 2139000998:1 --seconds 120 --sound 8 --play " + sid + " --pcm '" + ours +
                   "' > /dev/null &\npids=\"$pids $!\"\n";
        command += "timeout 60 dablin -f eti -p -s " + sid + " '" + kEti + "' > '" + peer + "' 2> /dev/null &\npids=\"$pids $!\"\n";
    }
    command += "for p in $pids; do wait $p || status=1; done\nexit $status\n";
    const std::string script = (m_Scratch / "runs.sh").string();
    std::ofstream(script) << command;
    ASSERT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
    for (const std::string& sid : sids) {
        SCOPED_TRACE(sid);
        const std::string ours = (m_Scratch / (sid + ".pcm")).string();
        const std::string peer = (m_Scratch / (sid + ".f32")).string();
        const std::vector<std::int16_t> a = ReadPcm16(ours);
        const std::vector<float> b = ReadPcmFloat(peer);
        constexpr std::size_t kStart = 48000 * 2, kWindow = 512, kCompare = 48000 * 2;
        ASSERT_GT(b.size(), kStart + kCompare);
        ASSERT_GE(a.size(), std::size_t{8 * 48000 * 2}) << "eight seconds of sound";
        // Where the peer's window lies in ours (stereo frames; ours starts wherever the port was).
        const double tolerance = kWindow * std::pow(32768.0 * 0.01, 2);
        double best = tolerance;
        std::size_t at = a.size();
        for (std::size_t off = 0; off + kCompare <= a.size(); off += 2) {
            double s = 0;
            for (std::size_t i = 0; i < kWindow && s < best; ++i) {
                const double d = a[off + i] - b[kStart + i] * 32768.0;
                s += d * d;
            }
            if (s < best) {
                best = s;
                at = off;
            }
        }
        ASSERT_LT(at, a.size()) << "no alignment";
        double diff = 0, signal = 0;
        for (std::size_t i = 0; i < kCompare; ++i) {
            const double p = b[kStart + i] * 32768.0;
            diff += (a[at + i] - p) * (a[at + i] - p);
            signal += p * p;
        }
        const double diffDbfs = 10 * std::log10(diff / kCompare / (32768.0 * 32768.0) + 1e-30);
        const double signalDbfs = 10 * std::log10(signal / kCompare / (32768.0 * 32768.0) + 1e-30);
        EXPECT_LT(diffDbfs, -60.0);
        EXPECT_GT(signalDbfs, -40.0);  // the test tones, not silence
    }
}

}  // namespace DabReaderTest
