// The public advanced demodulator: attach cases (with the marker device, a device without
// advanced reception, ports and exclusive access), the T2-MI decoder on the device-less path
// against a Python extraction written from the standards, call-backs re-registered, reception
// stopped and the object detached while data flows (meant for ThreadSanitizer as well), and a
// simulated DAB port: the tuning that reaches the card and its service, the ensemble (statistic
// 776) against what dablin reads from the same recording, and the FIBs byte for byte; an ATSC 3.0
// port of a card driven through function blocks playing the shared link-layer capture: its L1
// record and the capture's ALP packets through the data call-back; an SDR port of a
// second-generation receiver playing the DAB recording as IQ: its attach cases, the tuning result
// kept for the start, the supported statistics and the recording's FIBs byte for byte.

#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/SimDabPort.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace AdvDemodTestLocal {
namespace {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimDevices;
using Platform::Devices::SimPortConfig;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSerial = 2139000456;
constexpr int kPortDab = 1;    // DAB through its IQ demodulator, the ETI recording
constexpr int kPortPlain = 2;  // a demodulator without advanced reception
constexpr int kPortIf = 3;     // DAB through an IF ADC
constexpr std::int64_t kDabFreq = 225648000;

const std::string kData = QV_SHARED_TESTDATA;
const std::string kT2Mi = kData + "/peer/input/test-109.ts";
const std::string kEti = kData + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
const std::string kFibs = kData + "/dab/t3_ensemble_fic_fibs.bin";

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// A guard against a hang only: the condition is what the test asserts.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// What the demodulator delivered, per stream.
struct Collected {
    std::mutex m_Mutex;
    std::map<std::int64_t, Bytes> m_Streams;
    std::atomic<long> m_Calls{0};

    static void OnData(void* context, std::int64_t id, const std::uint8_t* data, std::int32_t length)
    {
        auto* self = static_cast<Collected*>(context);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Streams[id].insert(self->m_Streams[id].end(), data, data + length);
        ++self->m_Calls;
    }
    std::size_t Size(std::int64_t id)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Streams[id].size();
    }
    Bytes Get(std::int64_t id)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Streams[id];
    }
};

// A byte source over a file for the sample-source form, looping when asked, in reads of at most
// m_MaxRead bytes.
struct FileSource {
    Bytes m_Data;
    std::size_t m_At = 0;
    bool m_Loop = false;
    std::size_t m_MaxRead = SIZE_MAX;
    // Closed: nothing is delivered yet (the demodulator reads as soon as it is configured).
    std::atomic<bool> m_Open{true};
    std::mutex m_Mutex;

    static void Read(void* context, std::uint8_t* buffer, std::int32_t wanted, std::int32_t* delivered)
    {
        auto* self = static_cast<FileSource*>(context);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        *delivered = 0;
        if (!self->m_Open.load()) return;
        if (self->m_At >= self->m_Data.size() && self->m_Loop) self->m_At = 0;
        const std::size_t n = std::min({static_cast<std::size_t>(wanted), self->m_Data.size() - self->m_At, self->m_MaxRead});
        std::copy_n(self->m_Data.begin() + static_cast<std::ptrdiff_t>(self->m_At), n, buffer);
        self->m_At += n;
        *delivered = static_cast<std::int32_t>(n);
    }
};

ZqDemodPars T2Mi(std::int32_t pid)
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_T2MI);
    p.GetModType51Pars()->m_Bandwidth = 4;
    p.GetModType51Pars()->m_Pid = pid;
    p.GetModType51Pars()->m_Pid2 = -1;
    return p;
}

ZqStreamSelPars Plp(std::int64_t id, std::int32_t plp)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = 16;
    s.m_T2Plp.m_PlpId = plp;
    s.m_T2Plp.m_CommonPlpId = -1;
    return s;
}

class AdvDemodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2139;
        d.m_Serial = kSerial;
        SimPortConfig dab = SimDabPortTest::SimDabPort(kEti, kDabFreq);
        d.m_Ports.push_back(dab);
        SimPortConfig plain = dab;
        plain.m_Caps = {52, 89, 80, ZQCAP_RX_DVBT};
        d.m_Ports.push_back(plain);
        SimPortConfig ifAdc = dab;
        ifAdc.m_Caps = {52, 89, 80, ZQCAP_IFADC, ZQCAP_RX_ADV, ZQCAP_RX_DAB};
        ifAdc.m_Properties = {{"MOD_FREQ_ABSMAX", 862}, {"MOD_FREQ_ABSMIN", 50}, {"MOD_FREQ_MAX", 858},
                              {"MOD_FREQ_MIN", 51},     {"REGISTERS_ADC", 1}};
        ifAdc.m_Tables.clear();
        ifAdc.m_Demod.m_ModType = ZQ_MOD_DVBT;
        ifAdc.m_Demod.m_Pars.clear();
        d.m_Ports.push_back(ifAdc);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    ZqDeviceInt m_Card;
};

TEST_F(AdvDemodTest, AttachCases)
{
    ZqDevice marker;
    marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
    ZqDevice neverAttached;
    FileSource source;
    {
        // The marker device: the six capabilities, no use count, a detach, and a second attach.
        ZqAdvDemod a;
        ASSERT_EQ(a.AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_OK);
        ZqCapSet six;
        for (int cap : {ZQCAP_DEMOD, ZQCAP_RX_ADV, ZQCAP_RX_IQ, ZQCAP_RX_T2MI, ZQCAP_RX_DVBT2, ZQCAP_RX_ATSC3})
            six |= ZqCapSet(cap);
        EXPECT_EQ(a.m_PortDesc.m_Caps, six);
        EXPECT_EQ(a.m_PortDesc.m_Direction, 1);
        EXPECT_EQ(a.UseCount(), -1);
        EXPECT_EQ(a.AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_E_ATTACHED);
        EXPECT_EQ(a.Detach(0), ZQAPI_OK);
        EXPECT_FALSE(a.IsAttached());
        EXPECT_EQ(a.Detach(0), ZQAPI_E_NOT_ATTACHED);
        EXPECT_EQ(a.AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_OK);
    }
    struct Case {
        const char* what;
        std::function<ZQAPI_RESULT(ZqAdvDemod&)> attach;
        ZQAPI_RESULT expected;
    };
    const std::vector<Case> cases = {
        {"no device", [&](ZqAdvDemod& a) { return a.AttachToPort(static_cast<ZqDevice*>(nullptr), &FileSource::Read, &source); },
         ZQAPI_E_DEVICE},
        {"a device not attached", [&](ZqAdvDemod& a) { return a.AttachToPort(&neverAttached, &FileSource::Read, &source); },
         ZQAPI_E_DEVICE},
        {"a device with advanced reception",
         [&](ZqAdvDemod& a) { return a.AttachToPort(&m_Card, &FileSource::Read, &source); }, ZQAPI_OK},
        {"port 0", [&](ZqAdvDemod& a) { return a.AttachToPort(&m_Card, 0, true, false); }, ZQAPI_E_NO_SUCH_PORT},
        {"port 4 of 3", [&](ZqAdvDemod& a) { return a.AttachToPort(&m_Card, 4, true, false); }, ZQAPI_E_NO_SUCH_PORT},
        {"not exclusive", [&](ZqAdvDemod& a) { return a.AttachToPort(&m_Card, kPortDab, false, false); },
         ZQAPI_E_EXCL_MANDATORY},
        {"a probe", [&](ZqAdvDemod& a) { return a.AttachToPort(&m_Card, kPortDab, true, true); }, ZQAPI_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqAdvDemod a;
        EXPECT_EQ(c.attach(a), c.expected);
        EXPECT_EQ(a.IsAttached(), c.expected == ZQAPI_OK && std::string(c.what) != "a probe");
    }

    // A device whose ports have no advanced reception: refused, and the object stays detached.
    SimDevices::Instance().Clear();
    m_Card.Detach();
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2139;
    d.m_Serial = kSerial + 1;
    SimPortConfig plain;
    plain.m_Caps = {52, 89, ZQCAP_RX_DVBT};
    d.m_Ports.push_back(plain);
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt basic;
    ASSERT_EQ(basic.AttachToSerial(kSerial + 1), ZQAPI_OK);
    ZqAdvDemod a;
    EXPECT_EQ(a.AttachToPort(&basic, &FileSource::Read, &source), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_FALSE(a.IsAttached());
    basic.Detach();
}

TEST_F(AdvDemodTest, T2MiOfTheMarkerDeviceEqualsThePythonExtraction)
{
    if (!std::ifstream(kT2Mi)) GTEST_SKIP() << "no " << kT2Mi;
    const std::string ref = (m_Scratch / "plp0.ts").string();
    const std::string out = (m_Scratch / "tool.ts").string();
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod/t2mi_reference.py' '" + kT2Mi +
                           "' 4096 0 '" + ref + "'")
                              .c_str()),
              0);
    const Bytes expected = ReadFile(ref);
    ASSERT_GT(expected.size(), 100u * 188);
    // The tool reads standard input to its end and writes every packet.
    ASSERT_EQ(std::system(("'" + std::string(QV_ZQAPI_TOOL) + "' t2mi 4096 0 < '" + kT2Mi + "' > '" + out + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(out), expected);
    EXPECT_NE(std::system(("'" + std::string(QV_ZQAPI_TOOL) + "' t2mi 8191 0 < /dev/null > /dev/null 2>&1").c_str()), 0);
}

// What the positioned call-back delivered: the bytes, and the input position of every packet.
struct Positioned {
    std::mutex m_Mutex;
    Bytes m_Bytes;
    std::vector<std::int64_t> m_Positions;

    static void OnData(void* context, std::int64_t, const std::uint8_t* data, std::int32_t length, std::int64_t position)
    {
        auto* self = static_cast<Positioned*>(context);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Bytes.insert(self->m_Bytes.end(), data, data + length);
        for (std::int32_t at = 0; at < length; at += 188) self->m_Positions.push_back(position);
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Positions.size();
    }
};

std::vector<std::int64_t> ReadPositions(const std::string& path)
{
    std::vector<std::int64_t> out;
    std::ifstream in(path);
    for (std::int64_t v = 0; in >> v;) out.push_back(v);
    return out;
}

// Each packet of a PLP comes with where in the read call-back's bytes it began: the end of the
// transport packet that completed the T2-MI packet carrying the first byte of its unit (a packet
// held for the next one's CRC-8 keeps its own; a null packet put back takes that of the unit that
// tells it), as the Python extraction reads it, on the shared capture (high-efficiency mode) and on both PLPs of the
// built stream (normal mode with null-packet deletion and a bad T2-MI packet; high-efficiency mode
// with ISSY), in whole reads and in reads of 1000 bytes. Null packets after the carrier push its
// last packets through the demodulator's blocks; they tell positions after it.
TEST_F(AdvDemodTest, EveryT2MiPacketTellsWhereInTheInputItBegan)
{
    const std::string scripts = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod";
    const std::string built = m_Scratch.Path().string();
    ASSERT_EQ(std::system(("cd '" + scripts + "' && python3 t2mi_builder.py '" + built + "' > /dev/null").c_str()), 0);
    struct Case {
        std::string carrier;
        std::int32_t pid;
        std::int32_t plp;
        std::size_t maxRead;
    };
    std::vector<Case> cases = {{built + "/t2mi.ts", 0x40, 0, SIZE_MAX}, {built + "/t2mi.ts", 0x40, 1, 1000}};
    if (std::ifstream(kT2Mi)) {
        cases.push_back({kT2Mi, 4096, 0, SIZE_MAX});
        cases.push_back({kT2Mi, 4096, 0, 1000});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier + " PLP " + std::to_string(c.plp) +
                     (c.maxRead == SIZE_MAX ? " in whole reads" : " in reads of " + std::to_string(c.maxRead)));
        const std::string refTs = (m_Scratch / "ref.ts").string();
        const std::string refPositions = (m_Scratch / "ref.txt").string();
        const std::string args = "'" + c.carrier + "' " + std::to_string(c.pid) + " " + std::to_string(c.plp) + " '";
        ASSERT_EQ(std::system(("python3 '" + scripts + "/t2mi_reference.py' " + args + refTs + "'").c_str()), 0);
        ASSERT_EQ(std::system(("python3 '" + scripts + "/t2mi_reference.py' --positions " + args + refPositions + "'").c_str()), 0);
        const Bytes expected = ReadFile(refTs);
        const std::vector<std::int64_t> positions = ReadPositions(refPositions);
        ASSERT_EQ(positions.size() * 188, expected.size());
        ASSERT_GT(positions.size(), 20u);

        ZqDevice marker;
        marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
        FileSource source;
        source.m_Data = ReadFile(c.carrier);
        const std::int64_t carrier = static_cast<std::int64_t>(source.m_Data.size());
        Bytes null(188, 0xFF);
        null[0] = 0x47, null[1] = 0x1F, null[2] = 0xFF, null[3] = 0x10;
        for (int i = 0; i < 3 * 1048576 / 188; ++i) source.m_Data.insert(source.m_Data.end(), null.begin(), null.end());
        source.m_MaxRead = c.maxRead;
        // The carrier flows once the PLP is chosen and reception is on: read before, its first
        // blocks would be demodulated with no stream open and their packets never told.
        source.m_Open = false;
        Positioned got;
        {
            ZqAdvDemod demod;
            ASSERT_EQ(demod.AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_OK);
            ASSERT_EQ(demod.RegisterCallback(&Positioned::OnData, &got), ZQAPI_OK);
            // One data call-back at a time: the plain one is refused while this one is set.
            EXPECT_EQ(demod.RegisterCallback(&Collected::OnData, nullptr), ZQAPI_E_IN_USE);
            ASSERT_EQ(demod.SetDemodControl(T2Mi(c.pid)), ZQAPI_OK);
            ASSERT_EQ(demod.OpenStream(Plp(1, c.plp)), ZQAPI_OK);
            ASSERT_EQ(demod.SetRxControl(1), ZQAPI_OK);
            source.m_Open = true;
            ASSERT_TRUE(Eventually([&] { return got.Count() >= positions.size(); }));
            std::this_thread::sleep_for(50ms);
            demod.SetRxControl(0);
            demod.Detach(1);
        }
        EXPECT_EQ(got.m_Bytes, expected);
        EXPECT_EQ(got.m_Positions, positions);
        EXPECT_LE(got.m_Positions.back(), carrier);
    }
}

// Call-backs replaced from their own thread and from another, reception stopped and started,
// and the object detached, all while data flows.
TEST_F(AdvDemodTest, CallbacksChangeAndTheObjectGoesWhileDataFlows)
{
    if (!std::ifstream(kT2Mi)) GTEST_SKIP() << "no " << kT2Mi;
    ZqDevice marker;
    marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
    FileSource source;
    source.m_Data = ReadFile(kT2Mi);
    source.m_Loop = true;
    Collected collected;
    struct Rates {
        std::atomic<long> m_Calls{0};
        static void OnRate(void* context, std::int64_t, std::int32_t) { ++static_cast<Rates*>(context)->m_Calls; }
    } rates;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto demod = std::make_unique<ZqAdvDemod>();
        ASSERT_EQ(demod->AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_OK);
        ASSERT_EQ(demod->RegisterCallback(&Collected::OnData, &collected), ZQAPI_OK);
        ASSERT_EQ(demod->RegisterCallback(&Rates::OnRate, &rates), ZQAPI_OK);
        ASSERT_EQ(demod->SetDemodControl(T2Mi(4096)), ZQAPI_OK);
        ASSERT_EQ(demod->OpenStream(Plp(1, 0)), ZQAPI_OK);
        ASSERT_EQ(demod->SetRxControl(1), ZQAPI_OK);
        ASSERT_TRUE(Eventually([&] { return collected.m_Calls.load() > 0; }));

        std::atomic<bool> stop{false};
        std::thread churn([&] {
            while (!stop) {
                demod->RegisterCallback(static_cast<ZqAdvDemodDataCallback>(nullptr), nullptr);
                demod->RegisterCallback(&Collected::OnData, &collected);
                demod->RegisterCallback(&Rates::OnRate, &rates);
                std::this_thread::yield();
            }
        });
        const long before = collected.m_Calls.load();
        ASSERT_TRUE(Eventually([&] { return collected.m_Calls.load() > before + 5; }));
        // Stop and start again under the churn.
        EXPECT_EQ(demod->SetRxControl(0), ZQAPI_OK);
        EXPECT_EQ(demod->SetRxControl(1), ZQAPI_OK);
        const long again = collected.m_Calls.load();
        ASSERT_TRUE(Eventually([&] { return collected.m_Calls.load() > again; }));
        stop = true;
        churn.join();
        if (round == 0) {
            // Detached while receiving.
            EXPECT_EQ(demod->Detach(1), ZQAPI_OK);
        } else {
            // Destroyed while receiving.
            demod.reset();
        }
        const long after = collected.m_Calls.load();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(collected.m_Calls.load(), after);
    }
    // The data were whole packets of the PLP.
    const Bytes plp = collected.Get(1);
    ASSERT_GE(plp.size(), 188u);
    for (std::size_t at = 0; at + 188 <= plp.size(); at += 188) ASSERT_EQ(plp[at], 0x47) << at;
}

// dablin's reading of the ensemble: labels by identifier and sub-channels by number.
struct DablinView {
    std::map<std::int32_t, std::string> m_Labels;  // EId and SIds
    std::map<std::int32_t, std::array<std::int32_t, 2>> m_SubChannels;  // start CU, kbit/s
};

bool RunDablin(const std::string& eti, DablinView& view)
{
    // dablin plays in real time: its reading ends with the ensemble's label, a few frames in.
    const std::string command =
        "SDL_AUDIODRIVER=dummy timeout 20 dablin -f eti -1 '" + eti + "' 2>&1 </dev/null | sed '/ensemble label/q'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    pclose(p);
    text = std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
    const std::regex label("[ES]Id 0x([0-9A-F]+): (?:ensemble|programme service) label '([^']*)'");
    const std::regex sub("SubChId +([0-9]+): start +([0-9]+) CUs.*= *([0-9]+) kBit/s");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), label); it != std::sregex_iterator(); ++it)
        view.m_Labels[std::stoi((*it)[1], nullptr, 16)] = (*it)[2];
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sub); it != std::sregex_iterator(); ++it)
        view.m_SubChannels[std::stoi((*it)[1])] = {std::stoi((*it)[2]), std::stoi((*it)[3])};
    return !view.m_Labels.empty();
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(AdvDemodTest, ADabPortGivesTheEnsembleAndTheRecordingsFibs)
{
    if (!std::ifstream(kEti) || !std::ifstream(kFibs)) GTEST_SKIP() << "no DAB recording";
    Collected collected;  // outlives the demodulator, whose thread delivers until it is detached
    ZqAdvDemod demod;
    ASSERT_EQ(demod.AttachToPort(&m_Card, kPortDab, true, false), ZQAPI_OK);
    ASSERT_EQ(demod.SetTunerFrequency(kDabFreq), ZQAPI_OK);
    ASSERT_EQ(demod.RegisterCallback(&Collected::OnData, &collected), ZQAPI_OK);
    ASSERT_EQ(demod.ClearFlags(-1), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(demod.SetDemodControl(dab), ZQAPI_OK);
    ZqStreamSelPars fibs;
    fibs.m_Id = 6;
    fibs.m_StreamType = 6;
    ASSERT_EQ(demod.OpenStream(fibs), ZQAPI_OK);
    // The AAC-LC service's sub-channel (96 kbit/s, EEP 3-A, from CU 48) as ADTS.
    ZqStreamSelPars beta;
    beta.m_Id = 4;
    beta.m_StreamType = 4;
    const std::int32_t values[6] = {96, 2, 1, 0, 48, 1};
    for (int k = 0; k < 6; ++k) beta.m_Values[k] = values[k];
    ASSERT_EQ(demod.OpenStream(beta), ZQAPI_OK);
    ASSERT_EQ(demod.SetRxControl(1), ZQAPI_OK);

    // The port was set to IQ samples of 1.7 MHz at 524 MHz / 71, its front end to 10 MHz, and
    // its converter, rate word and filter to match.
    const auto log = SimDevices::Instance().DemodLog(kSerial, kPortDab - 1);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.rfind("36 ", 0) == 0 &&
                                      l.find("<Iq bw=\"1700000\" iqdt=\"0\" samp=\"7380281\"/>") != std::string::npos;
                           }),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "46 <FreqHz>225648000</FreqHz>  <TunerId>-1</TunerId>  "), log.end());
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("12 4 10000000 ", 0) == 0; }),
              log.end());
    std::uint64_t src = 0;
    std::uint32_t rate = 0;
    ASSERT_EQ(SrcRatioWord(7380281.0, src), ZQAPI_OK);
    ASSERT_EQ(IqRateWord(10000000.0, rate), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kSerial, kPortDab - 1, "SRC", 16), src);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kSerial, kPortDab - 1, "IQD", 4), rate);
    EXPECT_EQ(SimDevices::Instance().BlockRegister(kSerial, kPortDab - 1, "IQD", 8), 0x10000u | 20000u);

    // The whole recording's FIBs, three of every frame, from its first frame on (the port plays
    // the recording again and again from the lock on). The stream carries each FIB's 30 bytes of
    // data, without its CRC.
    const Bytes recorded = ReadFile(kFibs);
    Bytes reference;
    for (std::size_t at = 0; at + 32 <= recorded.size(); at += 32)
        reference.insert(reference.end(), recorded.begin() + static_cast<std::ptrdiff_t>(at),
                         recorded.begin() + static_cast<std::ptrdiff_t>(at + 30));
    ASSERT_TRUE(Eventually([&] { return collected.Size(6) >= reference.size(); }, 60s)) << collected.Size(6);
    Bytes got = collected.Get(6);
    got.resize(reference.size());
    EXPECT_EQ(got, reference);

    // ffprobe reads the sub-channel's ADTS as the service's AAC-LC stereo at 48 kHz.
    const std::string adts = (m_Scratch / "beta.aac").string();
    {
        const Bytes a = collected.Get(4);
        ASSERT_GT(a.size(), 10000u);
        std::ofstream(adts, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
    }
    FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of csv=p=0 '" +
                         adts + "' 2>&1").c_str(),
                        "r");
    ASSERT_NE(probe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, probe) != nullptr;
    pclose(probe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "aac,LC,48000,2\n");

    bool lock = false;
    EXPECT_EQ(demod.GetStatistic(512, lock), ZQAPI_OK);
    ZqStatistic ensemble[1] = {ZqStatistic(776)};
    ASSERT_EQ(demod.GetStatistics(1, ensemble), ZQAPI_OK);
    ASSERT_EQ(ensemble[0].m_Result, ZQAPI_OK);
    const auto* info = ensemble[0].Record<ZqDabEnsembleInfo>();
    ASSERT_NE(info, nullptr);

    DablinView view;
    if (!RunDablin(kEti, view)) GTEST_SKIP() << "dablin gave nothing";
    EXPECT_EQ(Narrow(info->m_Label), view.m_Labels[(info->m_CountryId << 12) | info->m_EnsembleRef]);
    EXPECT_EQ((info->m_CountryId << 12) | info->m_EnsembleRef, 0x4FFE);
    ASSERT_EQ(info->m_Services.size(), 3u);
    for (const auto& s : info->m_Services) {
        const std::int32_t sid = (s.m_CountryId << 12) | s.m_ServiceRef;
        SCOPED_TRACE(sid);
        ASSERT_EQ(view.m_Labels.count(sid), 1u);
        EXPECT_EQ(Narrow(s.m_Label), view.m_Labels[sid]);
    }
    ASSERT_EQ(info->m_SubChannels.size(), view.m_SubChannels.size());
    for (const auto& [id, sub] : info->m_SubChannels) {
        SCOPED_TRACE(id);
        ASSERT_EQ(view.m_SubChannels.count(id), 1u);
        EXPECT_EQ(sub.m_StartAddress, view.m_SubChannels[id][0]);
        EXPECT_EQ(sub.m_BitRate, view.m_SubChannels[id][1]);
    }
    EXPECT_EQ(demod.Detach(1), ZQAPI_OK);
}

// Without an IQ demodulator the IF ADC samples the signal: the ADC's clock, the IF filter code of
// the bandwidth in the classic demodulation control, and the software demodulator told so.
TEST_F(AdvDemodTest, AnIfAdcPortSamplesTheIf)
{
    if (!std::ifstream(kEti) || !std::ifstream(kFibs)) GTEST_SKIP() << "no DAB recording";
    Collected collected;  // outlives the demodulator, whose thread delivers until it is detached
    ZqAdvDemod demod;
    ASSERT_EQ(demod.AttachToPort(&m_Card, kPortIf, true, false), ZQAPI_OK);
    // The ADC set up at attach: its serial writes end with the control bits switched on.
    const auto attach = SimDevices::Instance().BlockWrites(kSerial, kPortIf - 1);
    ASSERT_FALSE(attach.empty());
    EXPECT_EQ(attach.front(), "ADC 52 4294967295 0 1");
    EXPECT_EQ(attach.back(), "ADC 0 1 0 1");
    ASSERT_EQ(demod.SetTunerFrequency(kDabFreq), ZQAPI_OK);
    ASSERT_EQ(demod.RegisterCallback(&Collected::OnData, &collected), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(demod.SetDemodControl(dab), ZQAPI_OK);
    const auto writes = SimDevices::Instance().BlockWrites(kSerial, kPortIf - 1);
    EXPECT_EQ(writes.back(), "ADC 0 196608 16 2");  // 20,647,059 Hz
    const auto log = SimDevices::Instance().DemodLog(kSerial, kPortIf - 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "15 9 15 1048561 -1"), log.end());  // 1.7 MHz: 0xFFFF1
    ZqStreamSelPars fibs;
    fibs.m_Id = 6;
    fibs.m_StreamType = 6;
    ASSERT_EQ(demod.OpenStream(fibs), ZQAPI_OK);
    ASSERT_EQ(demod.SetRxControl(1), ZQAPI_OK);
    ASSERT_TRUE(Eventually([&] { return collected.Size(6) >= 30 * 9; }, 60s));
    const Bytes recorded = ReadFile(kFibs);
    const Bytes got = collected.Get(6);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(30 * i), got.begin() + static_cast<std::ptrdiff_t>(30 * i + 30),
                               recorded.begin() + static_cast<std::ptrdiff_t>(32 * i)))
            << "FIB " << i;
    EXPECT_EQ(demod.Detach(1), ZQAPI_OK);
}

// qv-zqapi demod on a DAB port of a catalogue file: the FIBs on standard output, the statistics'
// forms (the script's RF level among them) on standard error.
TEST_F(AdvDemodTest, TheDemodToolReadsACatalogueDabPort)
{
    if (!std::ifstream(kEti) || !std::ifstream(kFibs)) GTEST_SKIP() << "no DAB recording";
    const std::string catalogue = (m_Scratch / "catalogue.xml").string();
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2139" serial="2139000999">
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
        <zqstat at="-1" res="0" sid="5" xid0="-1" xid1="-1" xid2="-1" xid3="-1" vt="3" int="-400"/>
      </demod>
    </port>
  </device>
</catalogue>
)";
    const std::string out = (m_Scratch / "fibs.bin").string();
    const std::string err = (m_Scratch / "stats.txt").string();
    const std::string command = "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue + "' ZQAPI_PIPE_DIR='" +
                                (m_Scratch / "toolrun").string() + "' '" + QV_ZQAPI_TOOL +
                                "' demod 2139000999 1 53 225648000 --stream 6 --stats --seconds 3 > '" + out + "' 2> '" +
                                err + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes recorded = ReadFile(kFibs);
    const Bytes got = ReadFile(out);
    ASSERT_GE(got.size(), 30u * 100);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(30 * i), got.begin() + static_cast<std::ptrdiff_t>(30 * i + 30),
                               recorded.begin() + static_cast<std::ptrdiff_t>(32 * i)))
            << "FIB " << i;
    const Bytes stats = ReadFile(err);
    const std::string text(stats.begin(), stats.end());
    EXPECT_NE(text.find("sid=\"5\""), std::string::npos) << text;
    EXPECT_NE(text.find("int=\"-400\""), std::string::npos) << text;
    EXPECT_NE(text.find("<dabensemble res=\"0\" sid=\"776\" eid=\"0x4FFE\" label=\"T3 Test Ensemble\" "
                        "services=\"0x4A01=Alpha DAB+|0x4A02=Beta DAB+ LC|0x4A03=Gamma DAB MP2\" "
                        "subch=\"1:64,2:96,3:128\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(std::system(("'" + std::string(QV_ZQAPI_TOOL) + "' demod 1 1 53 x > /dev/null 2>&1").c_str()), 0);
}

TEST_F(AdvDemodTest, StreamsNeedTheStandardsAdvancedReception)
{
    // A device whose only advanced reception is the basic one: a DVB-T2 stream of type 3 is
    // refused. The marker device has no DAB reception.
    m_Card.Detach();
    SimDevices::Instance().Clear();
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2139;
    d.m_Serial = kSerial + 2;
    SimPortConfig basicPort;
    basicPort.m_Caps = {52, 89, ZQCAP_RX_ADV_BASIC, ZQCAP_RX_DVBT2};
    d.m_Ports.push_back(basicPort);
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt basic;
    ASSERT_EQ(basic.AttachToSerial(kSerial + 2), ZQAPI_OK);
    ZqDevice marker;
    marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
    FileSource source;
    ZqStreamSelPars three;
    three.m_Id = 3;
    three.m_StreamType = 3;
    {
        ZqAdvDemod a;
        ASSERT_EQ(a.AttachToPort(&basic, &FileSource::Read, &source), ZQAPI_OK);
        ASSERT_EQ(a.SetDemodControl(T2Mi(4096)), ZQAPI_OK);
        EXPECT_EQ(a.OpenStream(three), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(a.OpenStream(Plp(1, 0)), ZQAPI_OK);  // other stream types pass the test
    }
    {
        ZqAdvDemod a;
        ASSERT_EQ(a.AttachToPort(&marker, &FileSource::Read, &source), ZQAPI_OK);
        ZqDemodPars dab;
        dab.SetModType(ZQ_MOD_DAB);
        EXPECT_EQ(a.SetDemodControl(dab), ZQAPI_E_NOT_SUPPORTED);  // no DAB reception
        EXPECT_EQ(a.SetDemodControl(T2Mi(4096)), ZQAPI_OK);
    }
    basic.Detach();
}

TEST(AdvDemodBlockPort, AnAtsc3PortDeliversItsCapturesAlpPacketsToTheOpenPlp)
{
    PlatformTest::ScratchFolder scratch;
    PlatformTest::EnvGuard pipeDir{"ZQAPI_PIPE_DIR"};
    pipeDir.Set((scratch / "run").string());
    const std::string capture = kData + "/atsc3/alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";
    // The capture's link-layer packets back to back (pcap records after the 24-byte file header).
    const Bytes file = ReadFile(capture);
    Bytes expected;
    for (std::size_t at = 24; at + 16 <= file.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, file.data() + at + 8, 4);
        expected.insert(expected.end(), file.begin() + static_cast<long>(at + 16),
                        file.begin() + static_cast<long>(at + 16 + length));
        at += 16 + length;
    }
    ASSERT_GT(expected.size(), 100000u);

    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_FunctionBlocks = true;
    d.m_TypeNumber = 2191;
    d.m_Serial = kSerial + 3;
    SimPortConfig port;
    port.m_Caps = {52, 89, 80, 79, ZQCAP_RX_ATSC3};
    port.m_Input.m_PcapFile = capture;
    port.m_Input.m_Plp = 7;
    d.m_Ports.push_back(port);
    // A second demodulator port without IQ and without ATSC 3.0 reception: no advanced reception.
    SimPortConfig dvbt;
    dvbt.m_Caps = {52, 89, 80, 37, ZQCAP_RX_DVBT};
    d.m_Ports.push_back(dvbt);
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kSerial + 3), ZQAPI_OK);
    {
        ZqAdvDemod other;
        EXPECT_EQ(other.AttachToPort(&card, 2), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(other.Detach(0), ZQAPI_E_NOT_ATTACHED);
    }
    {
        Collected got;  // outlives the demodulator, whose thread delivers until it is detached
        ZqAdvDemod a;
        ASSERT_EQ(a.AttachToPort(&card, 1), ZQAPI_OK);
        EXPECT_EQ(a.RegisterCallback(static_cast<ZqAdvDemodStatusCallback>([](void*, std::int64_t, std::int32_t) {}),
                                     nullptr),
                  ZQAPI_E_NOT_SUPPORTED);
        ASSERT_EQ(a.RegisterCallback(&Collected::OnData, &got), ZQAPI_OK);
        ZqStatistic supported[8];
        std::int32_t count = 8;
        ASSERT_EQ(a.GetSupportedStatistics(count, supported), ZQAPI_OK);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < count; ++i) ids.push_back(supported[i].m_StatId);
        EXPECT_NE(std::find(ids.begin(), ids.end(), 781), ids.end());

        ZqDemodPars pars;
        ASSERT_EQ(pars.SetModType(ZQ_MOD_ATSC3), ZQAPI_OK);
        pars.GetAtsc3Pars()->m_Bandwidth = 1;
        ASSERT_EQ(a.SetTunerFrequency(474000000), ZQAPI_OK);
        ASSERT_EQ(a.SetDemodControl(pars), ZQAPI_OK);
        ASSERT_EQ(a.SetRxControl(1), ZQAPI_OK);
        bool locked = false;
        EXPECT_TRUE(Eventually([&] { return a.GetStatistic(512, locked) == ZQAPI_OK && locked; }));
        // The L1 record names the port's PLP; its stream (identifier PLP + 1) gets the packets.
        ZqStatistic l1(781);
        ASSERT_EQ(a.GetStatistics(1, &l1), ZQAPI_OK);
        ASSERT_EQ(l1.m_Result, ZQAPI_OK);
        ZqAtsc3L1Data* record = nullptr;
        ASSERT_EQ(l1.GetValueAtsc3L1(record), ZQAPI_OK);
        ASSERT_EQ(record->m_L1Detail.m_Subframes.size(), 1u);
        ASSERT_EQ(record->m_L1Detail.m_Subframes[0].m_Plps.size(), 1u);
        EXPECT_EQ(record->m_L1Detail.m_Subframes[0].m_Plps[0].m_Id, 7);
        ZqStreamSelPars plp;
        plp.m_Id = 8;
        plp.m_StreamType = 1;
        plp.m_Atsc3Plp.m_PlpId = 7;
        ASSERT_EQ(a.OpenStream(plp), ZQAPI_OK);
        EXPECT_TRUE(Eventually([&] { return got.Size(8) >= expected.size(); }, 60s));
        ASSERT_EQ(a.SetRxControl(0), ZQAPI_OK);
        // Reception began before the stream was opened: what came is a run of whole packets
        // from somewhere in the capture, in order, wrapping to its start.
        const Bytes stream = got.Get(8);
        ASSERT_GE(stream.size(), 1000u);
        const Bytes twice = [&] {
            Bytes b = expected;
            b.insert(b.end(), expected.begin(), expected.end());
            return b;
        }();
        const auto head = std::search(twice.begin(), twice.end(), stream.begin(), stream.begin() + 1000);
        ASSERT_NE(head, twice.end());
        const std::size_t offset = static_cast<std::size_t>(head - twice.begin());
        const std::size_t n = std::min(stream.size(), twice.size() - offset);
        EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<long>(n), head));
        EXPECT_EQ(a.CloseStream(8), ZQAPI_OK);
        EXPECT_EQ(a.Detach(0), ZQAPI_OK);
    }
    card.Detach();
    SimDevices::Instance().Clear();
}


// ---- An SDR port of a second-generation receiver ----------------------------------------------------

constexpr std::int64_t kSdrSerial = 2178000061;

class AdvDemodSdr : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        const std::string text = R"(<catalogue><device family="bb2" type="2178" serial=")" + std::to_string(kSdrSerial) +
                                 R"("><bb2 version="6.5.0"/>
          <port><sdr file=")" + kEti + R"(" rffreq="47000000-862000000" traits="RX_DVBT RX_DAB"/></port>
          <port><sdr/></port>
          <port><trait name="RX_ASI"/></port>
        </device></catalogue>)";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSdrSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Device.Detach();
        SimDevices::Instance().Clear();
    }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    ZqDeviceInt m_Device;
};

TEST_F(AdvDemodSdr, AttachCasesAndTheTuningKeptForTheStart)
{
    ZqAdvDemod demod;
    struct Case {
        std::int32_t port;
        bool exclusive, probe;
        ZQAPI_RESULT expected;
    };
    const Case cases[] = {{4, true, false, ZQAPI_E_NO_SUCH_PORT},
                          {3, true, false, ZQAPI_E_NOT_SUPPORTED},  // no SDR function
                          {1, false, false, ZQAPI_E_EXCL_MANDATORY},
                          {1, true, true, ZQAPI_OK}};                // probed, not attached
    for (const Case& c : cases) {
        EXPECT_EQ(demod.AttachToPort(&m_Device, c.port, c.exclusive, c.probe), c.expected) << c.port;
        EXPECT_FALSE(demod.IsAttached()) << c.port;
    }
    EXPECT_EQ(demod.SetRxControl(1), ZQAPI_E_NOT_ATTACHED);

    ASSERT_EQ(demod.AttachToPort(&m_Device, 1), ZQAPI_OK);
    EXPECT_TRUE(demod.IsAttached());
    EXPECT_EQ(demod.AttachToPort(&m_Device, 2), ZQAPI_E_ATTACHED);
    EXPECT_TRUE(demod.m_PortDesc.m_Caps.Has(ZQCAP_RX_IQ));
    // The port's chain is taken: another demodulator cannot have it.
    ZqAdvDemod other;
    EXPECT_NE(other.AttachToPort(&m_Device, 1), ZQAPI_OK);
    EXPECT_FALSE(other.IsAttached());

    // Outside the port's range: refused at once. DVB-T: the service tunes, the stand-in of the
    // kit cannot demodulate it, and the start says so.
    EXPECT_EQ(demod.SetTunerFrequency(862000001), ZQAPI_E_INVALID_FREQ);
    EXPECT_EQ(demod.SetTunerFrequency(474000000), ZQAPI_OK);
    ZqDemodPars dvbt;
    dvbt.SetModType(ZQ_MOD_DVBT);
    *dvbt.GetDvbTPars() = {2, 4, 0x30, 0x100, 0x1000, 0x30000};
    EXPECT_EQ(demod.SetDemodControl(dvbt), ZQAPI_OK);
    EXPECT_EQ(demod.SetRxControl(1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(demod.SetRxControl(0), ZQAPI_OK);

    // The supported statistics end with the service's two RF levels; a short array says so and
    // is left as it was.
    ZqStatistic one[1] = {ZqStatistic(7)};
    std::int32_t count = 1;
    EXPECT_EQ(demod.GetSupportedStatistics(count, one), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one[0].m_StatId, 7);
    std::vector<ZqStatistic> all(64);
    count = static_cast<std::int32_t>(all.size());
    ASSERT_EQ(demod.GetSupportedStatistics(count, all.data()), ZQAPI_OK);
    ASSERT_GE(count, 3);
    EXPECT_EQ(all[static_cast<std::size_t>(count) - 2].m_StatId, 5);
    EXPECT_EQ(all[static_cast<std::size_t>(count) - 1].m_StatId, 7);

    // Detached, nothing of it stays: no device events, the chain free again.
    EXPECT_GE(GetEventSubscriptions().WatcherCount(), 1);
    EXPECT_EQ(demod.Detach(1), ZQAPI_OK);
    EXPECT_FALSE(demod.IsAttached());
    EXPECT_EQ(demod.Detach(1), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    EXPECT_EQ(other.AttachToPort(&m_Device, 1), ZQAPI_OK);
    EXPECT_EQ(other.Detach(1), ZQAPI_OK);

    // An object that goes while attached and receiving gives the port back as a detach does.
    {
        ZqAdvDemod scoped;
        ASSERT_EQ(scoped.AttachToPort(&m_Device, 1), ZQAPI_OK);
        ASSERT_EQ(scoped.SetTunerFrequency(227360000), ZQAPI_OK);
        ZqDemodPars dab;
        dab.SetModType(ZQ_MOD_DAB);
        ASSERT_EQ(scoped.SetDemodControl(dab), ZQAPI_OK);
        ASSERT_EQ(scoped.SetRxControl(1), ZQAPI_OK);
    }
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    EXPECT_EQ(other.AttachToPort(&m_Device, 1), ZQAPI_OK);
    EXPECT_EQ(other.Detach(1), ZQAPI_OK);
}

TEST_F(AdvDemodSdr, TheRecordingsFibsFromThePortsSamples)
{
    if (!std::ifstream(kEti) || !std::ifstream(kFibs)) GTEST_SKIP() << "no DAB recording";
    Collected collected;  // outlives the demodulator, whose thread delivers until it is detached
    ZqAdvDemod demod;
    ASSERT_EQ(demod.AttachToPort(&m_Device, 1), ZQAPI_OK);
    ASSERT_EQ(demod.SetTunerFrequency(227360000), ZQAPI_OK);
    ASSERT_EQ(demod.RegisterCallback(&Collected::OnData, &collected), ZQAPI_OK);
    ASSERT_EQ(demod.ClearFlags(-1), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(demod.SetDemodControl(dab), ZQAPI_OK);
    ZqStreamSelPars fibs;
    fibs.m_Id = 6;
    fibs.m_StreamType = 6;
    ASSERT_EQ(demod.OpenStream(fibs), ZQAPI_OK);
    ASSERT_EQ(demod.SetRxControl(1), ZQAPI_OK);

    // One pass of the recording: three FIBs a frame, 30 bytes of data each (without the CRC).
    const Bytes recorded = ReadFile(kFibs);
    Bytes reference;
    for (std::size_t at = 0; at + 32 <= recorded.size() && reference.size() < 250 * 3 * 30; at += 32)
        reference.insert(reference.end(), recorded.begin() + static_cast<std::ptrdiff_t>(at),
                         recorded.begin() + static_cast<std::ptrdiff_t>(at + 30));
    ASSERT_TRUE(Eventually([&] { return collected.Size(6) >= reference.size(); }, 60s)) << collected.Size(6);
    bool lock = false;
    EXPECT_EQ(demod.GetStatistic(512, lock), ZQAPI_OK);
    EXPECT_TRUE(lock);
    ASSERT_EQ(demod.SetRxControl(0), ZQAPI_OK);
    Bytes got = collected.Get(6);
    got.resize(reference.size());
    EXPECT_EQ(got, reference);
    EXPECT_EQ(demod.Detach(1), ZQAPI_OK);
}

}  // namespace
}  // namespace AdvDemodTestLocal
