// Demodulator ports of a simulated card driven through function blocks: the choice of the channel
// variant, the guards, limits and checks in front of the demodulation service, the stream keys of
// the advanced mode, and reception: a packet stream (made by the Python wrapper, and by the card
// from a transport stream) read in modes 17, 19 and 20 across the 1 MiB ring's wrap, transparent
// units, and the shared ATSC 3.0 capture cut into carrier packets, whose ALP packets come back
// byte for byte, tagged with their PLP in advanced mode.

#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/ZqConstelPoint.h"
#include "Zqapi/public/ZqDemodEvent.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/Zqapi/inpchannel/RefusingHugeAllocations.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FbDemodChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kDmSerial = 2190000456;
// Ports: the Python packet stream as it stands; the card's packet stream of a transport stream;
// transparent units of a transport stream; the ATSC 3.0 capture with PLP 7 named; the capture
// without a PLP; a packet-stream port without input; the Python GSE packet stream as it stands; an
// L3 port playing the Python mode adaptation of two streams; one playing a GSE stream beside a
// transport stream.
constexpr int kDmPsRaw = 1, kDmPsTs = 2, kDmTrpTs = 3, kDmAlp = 4, kDmAlpNoPlp = 5, kDmSilent = 6, kDmGse = 7, kDmL3 = 8,
              kDmL3Gse = 9;
constexpr int kDmRxAtsc3 = 190, kDmRxQamA = 208, kDmRxDvbS = 197, kDmRxDvbT = 200;
const std::string kAlpCapture =
    std::string(QV_SHARED_TESTDATA) + "/atsc3/alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";

Bytes ReadAll(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

ZqDemodPars DvbT()
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DVBT);
    ZqDemodParsDvbT* t = p.GetDvbTPars();
    t->m_Bandwidth = 3;
    t->m_Constellation = 0x10;
    t->m_GuardInterval = 0x100;
    t->m_Interleaving = 0x1000;
    t->m_TransmissionMode = 0x10000;
    return p;
}

ZqDemodPars Atsc3()
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_ATSC3);
    p.GetAtsc3Pars()->m_Bandwidth = 1;
    return p;
}

// ---- The choice over kind lists and capabilities ------------------------------------------------

TEST(FbDemodChoice, KindListsAndCapabilities)
{
    struct Case {
        std::vector<std::int32_t> kinds;
        std::vector<int> caps;
        DemodVariant expected;
    };
    const Case cases[] = {
        {{1, 2}, {}, DemodVariant::L3},
        {{2, 1}, {ZQCAP_RX_CID}, DemodVariant::L3},
        {{6, 3}, {}, DemodVariant::Transparent},
        {{3, 6}, {}, DemodVariant::Transparent},
        {{3}, {ZQCAP_TRPMODE}, DemodVariant::PacketStream},
        {{1}, {ZQCAP_RX_CID}, DemodVariant::CarrierId},
        {{1}, {}, DemodVariant::Iq},
        {{5, 4}, {ZQCAP_RX_IQ}, DemodVariant::None},
        // Empty, or 0 first: one kind from the capabilities, L3 before IQ before transparent.
        {{}, {ZQCAP_L3MODE, ZQCAP_RX_IQ}, DemodVariant::L3},
        {{0, 3}, {ZQCAP_RX_IQ, ZQCAP_TRPMODE}, DemodVariant::Iq},
        {{0}, {ZQCAP_TRPMODE}, DemodVariant::Transparent},
        {{}, {ZQCAP_RX_IQ, ZQCAP_RX_CID}, DemodVariant::CarrierId},
        {{}, {ZQCAP_DEMOD}, DemodVariant::None},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ZqCapSet caps;
        for (int c : cases[i].caps) caps |= ZqCapSet(c);
        EXPECT_EQ(ChooseDemodVariant(cases[i].kinds, caps), cases[i].expected) << "case " << i;
    }
}

// ---- The card --------------------------------------------------------------------------------------

class FbDemod : public ::testing::Test {
protected:
    // The stream files, made once for the whole suite.
    static void SetUpTestSuite()
    {
        s_Files = new PlatformTest::ScratchFolder();
        s_Ts = (*s_Files / "in.ts").string();
        s_Ps = (*s_Files / "in.ps").string();
        s_Raw = (*s_Files / "raw.bin").string();
        s_HaveTools = std::system("command -v ffmpeg >/dev/null 2>&1 && python3 -c pass >/dev/null 2>&1") == 0;
        if (s_HaveTools) {
            s_HaveTools = std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=25 -c:v "
                                       "mpeg2video -f mpegts '" + s_Ts + "'").c_str()) == 0 &&
                          std::system(("python3 '" + std::string(QV_SOURCE_DIR) +
                                       "/tests/Zqapi/inpchannel/ps_wrap.py' '" + s_Ts + "' " + std::to_string(kBad) +
                                       " '" + s_Ps + "' '" + s_Raw + "'").c_str()) == 0;
        }
        if (!s_HaveTools) WriteFile(s_Ts, MakeTs(4000, 188));
        s_Gse = (*s_Files / "gse.ps").string();
        s_GseExpected = (*s_Files / "gse.bin").string();
        s_HaveGse = std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/gse_ps.py' '" +
                                 s_Gse + "' '" + s_GseExpected + "'").c_str()) == 0;
        // Baseband frames of two input streams: the transport stream (null packets deleted, ISSY,
        // one damaged packet CRC) as stream 1, numbered packets as stream 2.
        s_Other = (*s_Files / "other.ts").string();
        WriteFile(s_Other, MakeTs(3000, 188));
        s_L3 = (*s_Files / "frames.l3").string();
        s_L3Expected = (*s_Files / "frames.expected").string();
        s_HaveL3 = std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/s2_mode_adapt.py' '" +
                                s_L3 + "' '" + s_L3Expected + "' '" + s_Ts + ":1:nimb' '" + s_Other + ":2:m'")
                                   .c_str()) == 0;
        // GSE packets as input stream 3 in generic continuous mode, a transport stream as 5.
        s_L3Gse = (*s_Files / "gse.l3").string();
        s_L3GseExpected = (*s_Files / "gse.l3.expected").string();
        s_HaveL3Gse = s_HaveGse && std::system(("python3 '" + std::string(QV_SOURCE_DIR) +
                                                "/tests/Zqapi/inpchannel/s2_mode_adapt.py' '" + s_L3Gse + "' '" +
                                                s_L3GseExpected + "' '" + s_GseExpected + ":3:gm' '" + s_Other + ":5:m'")
                                                   .c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_Files;
        s_Files = nullptr;
    }

    void SetUp() override { Install((m_Scratch / "run").string()); }
    // The card, its services' pipes in `pipeDir`.
    void Install(const std::string& pipeDir)
    {
        m_PipeDir.Set(pipeDir);
        m_Ts = s_Ts;
        m_Ps = s_Ps;
        m_Raw = s_Raw;
        m_HaveTools = s_HaveTools;
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2191;
        d.m_Serial = kDmSerial;
        const std::vector<int> caps = {kInput, kDemod, kTs, kDmRxDvbT, kDmRxQamA};
        SimPortConfig psRaw = Fed(Port(caps, {}), m_Ps, 40000000);
        psRaw.m_Input.m_Baseband = true;
        psRaw.m_Attributes = {{4, 900}, {5, 100}, {6, 950}, {7, 50}};
        d.m_Ports.push_back(psRaw);
        d.m_Ports.push_back(Fed(Port(caps, {}), m_Ts, 30000000));
        std::vector<int> trp = caps;
        trp.push_back(kTrpMode);
        trp.push_back(kDmRxAtsc3);
        d.m_Ports.push_back(Fed(Port(trp, {}), m_Ts, 30000000));
        SimPortConfig alp = Port(trp, {});
        alp.m_Input.m_PcapFile = kAlpCapture;
        alp.m_Input.m_Plp = 7;
        d.m_Ports.push_back(alp);
        alp.m_Input.m_Plp = -1;
        d.m_Ports.push_back(alp);
        // The silent port's blind scan finds three carriers.
        SimPortConfig silent = Port(caps, {});
        for (std::int64_t f : {474000000LL, 482000000LL, 498000000LL})
            silent.m_Demod.m_Carriers.push_back("<BSprog evnt=\"0\" chf=\"1\" res=\"0\" frq=\"" + std::to_string(f) +
                                                "\"><ZqDemodPars mod=\"0\"><S cr=\"0\" inv=\"0\" symb=\"27500000\"/>"
                                                "</ZqDemodPars></BSprog>");
        d.m_Ports.push_back(silent);
        SimPortConfig gse = Fed(Port(caps, {}), s_Gse, 20000000);
        gse.m_Input.m_Baseband = true;
        d.m_Ports.push_back(gse);
        SimPortConfig l3 = Fed(Port({kInput, kDemod, kTs, ZQCAP_L3MODE, ZQCAP_RX_DVBS2}, {}), s_L3, 30000000);
        l3.m_Input.m_Baseband = true;
        d.m_Ports.push_back(l3);
        l3.m_Input.m_TsFile = s_L3Gse;
        d.m_Ports.push_back(l3);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kDmSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    Bytes Receive(ZqInpChannel& ch, const ZqDemodPars& pars, std::int32_t mode, std::size_t bytes)
    {
        EXPECT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
        EXPECT_EQ(ch.SetRxMode(mode), ZQAPI_OK);
        EXPECT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        std::vector<std::uint32_t> words((bytes + 3) / 4);
        EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(words.size() * 4)),
                  ZQAPI_OK);
        EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        const auto* b = reinterpret_cast<const std::uint8_t*>(words.data());
        return Bytes(b, b + bytes);
    }

    static constexpr int kBad = 77;
    static inline PlatformTest::ScratchFolder* s_Files = nullptr;
    static inline std::string s_Ts, s_Ps, s_Raw, s_Gse, s_GseExpected;
    static inline bool s_HaveGse = false;
    static inline std::string s_Other, s_L3, s_L3Expected, s_L3Gse, s_L3GseExpected;
    static inline bool s_HaveL3 = false, s_HaveL3Gse = false;
    static inline bool s_HaveTools = false;
    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    std::string m_Ts, m_Ps, m_Raw;
    bool m_HaveTools = false;
    ZqDeviceInt m_Card;
};

TEST_F(FbDemod, EachPortGetsItsVariant)
{
    Device* d = m_Card.GetDevice();
    ASSERT_NE(d, nullptr);
    const int expected[] = {3, 3, 6, 6, 6, 3, 3};
    for (int port = 1; port <= 7; ++port) {
        const auto kinds = PortDemodKinds(d, port - 1);
        ASSERT_EQ(kinds.size(), 1u) << port;
        EXPECT_EQ(kinds[0], expected[port - 1]) << port;
        std::unique_ptr<DemodInpChannel_Bb2> ch(CreateDemodChannel_Bb2(d, port - 1));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(dynamic_cast<DemodInpChannelTrp_Bb2*>(ch.get()) != nullptr, expected[port - 1] == 6) << port;
    }
    // The L3 port has no function of its own kinds: its capabilities make it an L3 port.
    EXPECT_TRUE(PortDemodKinds(d, kDmL3 - 1).empty());
    std::unique_ptr<DemodInpChannel_Bb2> l3(CreateDemodChannel_Bb2(d, kDmL3 - 1));
    EXPECT_NE(dynamic_cast<DemodInpChannelL3_Bb2*>(l3.get()), nullptr);
    EXPECT_EQ(CreateDemodChannel_Bb2(d, kDmL3Gse), nullptr);
    EXPECT_EQ(CreateDemodChannel_Bb2(d, -1), nullptr);
    EXPECT_EQ(CreateDemodChannel_Bb2(nullptr, 0), nullptr);
    EXPECT_EQ(ProbeDemodPortAccess(d, kDmL3Gse), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ProbeDemodPortAccess(d, kDmL3 - 1), ZQAPI_OK);

    // The probe tells whether the blocks could be taken, and keeps none.
    EXPECT_EQ(ProbeDemodPortAccess(d, 0), ZQAPI_OK);
    ZqInpChannel holder;
    ASSERT_EQ(holder.AttachToPort(&m_Card, kDmPsRaw, true, false), ZQAPI_OK);
    EXPECT_EQ(ProbeDemodPortAccess(d, 0), ZQAPI_E_IN_USE);
    ZqInpChannel second;
    EXPECT_EQ(second.AttachToPort(&m_Card, kDmPsRaw, true, false), ZQAPI_E_IN_USE);
    EXPECT_EQ(second.AttachToPort(&m_Card, kDmPsRaw, true, true), ZQAPI_E_IN_USE);
    EXPECT_EQ(ProbeDemodPortAccess(d, 2), ZQAPI_OK);
    holder.Detach(0);
    EXPECT_EQ(ProbeDemodPortAccess(d, 0), ZQAPI_OK);
}

TEST_F(FbDemod, GuardsLimitsAndChecksBeforeTheService)
{
    Device* d = m_Card.GetDevice();
    DemodInpChannelPs_Bb2 ch(0);
    const ZqDemodPars dvbt = DvbT();
    std::int32_t v = 0;
    // Detached: every guarded operation.
    EXPECT_EQ(ch.Tune(474000000, dvbt), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ch.GetAttribute(4, v), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ch.SetIsiSelection(3), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ch.Reset(2), ZQAPI_E_INVALID_MODE);

    ASSERT_EQ(ch.AttachToPortEx(d, true, 0), ZQAPI_OK);
    EXPECT_EQ(ch.AttachToPortEx(d, true, 0), ZQAPI_E_INIT_ERROR);
    // Nothing tuned yet: reception cannot start.
    EXPECT_TRUE(ZqFailed(ch.SetRxControl(1)));
    EXPECT_EQ(ch.RxControlState(), 0);
    // The limits are the service's attributes 4 to 7.
    const std::pair<int, int> limits[] = {{4, 900}, {5, 100}, {6, 950}, {7, 50}};
    for (const auto& [id, mhz] : limits) {
        ASSERT_EQ(ch.GetAttribute(id, v), ZQAPI_OK);
        EXPECT_EQ(v, mhz) << id;
    }
    EXPECT_EQ(ch.GetAttribute(8, v), ZQAPI_E_NOT_SUPPORTED);
    // Without a channel the device layer asks the port's service itself, for the same answers.
    for (const auto& [id, mhz] : limits) {
        std::int32_t asked = -7;
        ASSERT_EQ(QueryDemodAttribute(d, 0, id, asked), ZQAPI_OK) << id;
        EXPECT_EQ(asked, mhz) << id;
    }
    std::int32_t untouched = -7;
    EXPECT_EQ(QueryDemodAttribute(nullptr, 0, 4, untouched), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(untouched, -7);
    struct Freq {
        std::int64_t hz;
        ZQAPI_RESULT expected;
    };
    const Freq freqs[] = {{100000000, ZQAPI_OK}, {900000000, ZQAPI_OK}, {99999999, ZQAPI_E_INVALID_FREQ},
                          {900000001, ZQAPI_E_INVALID_FREQ}, {std::int64_t{1} << 40, ZQAPI_E_INVALID_FREQ}};
    for (const auto& f : freqs) {
        EXPECT_EQ(ch.SetTunerFrequency(f.hz, 0), f.expected) << f.hz;
        EXPECT_EQ(ch.Tune(f.hz, dvbt), f.expected) << f.hz;
    }

    // The port's capabilities decide which modulations it takes.
    struct Mod {
        std::int32_t type;
        std::int32_t annex;
        bool supported;
    };
    const Mod mods[] = {{ZQ_MOD_DVBT, 0, true},   {ZQ_MOD_DVBS, 0, false},  {ZQ_MOD_ATSC3, 0, false},
                        {ZQ_MOD_IQ, 0, false},    {ZQ_MOD_IQ_2, 0, true},    {5, 2, true},
                        {5, 3, false},            {5, 7, false},             {ZQ_MOD_DAB, 0, false}};
    for (const auto& m : mods) {
        ZqDemodPars p;
        ASSERT_EQ(p.SetModType(m.type), ZQAPI_OK) << m.type;
        if (ZqDemodParsQam* qam = p.GetQamPars()) qam->m_Annex = m.annex;
        EXPECT_EQ(ch.SupportsModulation(p), m.supported) << m.type << " annex " << m.annex;
    }
    // A modulation the port lacks is refused before the service sees it; receiving needs one.
    ZqDemodPars dvbs;
    dvbs.SetModType(ZQ_MOD_DVBS);
    EXPECT_EQ(ch.Tune(474000000, dvbs), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SetDemodControl(dvbs), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(ch.StoredPars() == dvbt);

    // Stream-selection bounds.
    EXPECT_EQ(ch.SetT2PlpSelection({255, 255}), ZQAPI_OK);
    EXPECT_EQ(ch.SetT2PlpSelection({-2, 255}), ZQAPI_OK);
    EXPECT_EQ(ch.SetT2PlpSelection({256, 0}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetT2PlpSelection({0, 256}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetC2PlpSelection({255, 1, 1}), ZQAPI_OK);
    EXPECT_EQ(ch.SetC2PlpSelection({256, 1, 1}), ZQAPI_E_DSLICE_ID);
    EXPECT_EQ(ch.SetC2PlpSelection({1, 256, 1}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetAtsc3PlpSelection(64), ZQAPI_E_PLP_ID);
    // Negative identifiers other than -2 ("any") are out of range too.
    EXPECT_EQ(ch.SetT2PlpSelection({-1, 0}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetT2PlpSelection({0, -3}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetC2PlpSelection({-1, 1, 1}), ZQAPI_E_DSLICE_ID);
    EXPECT_EQ(ch.SetC2PlpSelection({1, -5, 1}), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetAtsc3PlpSelection(-1), ZQAPI_E_PLP_ID);
    ASSERT_EQ(ch.SetAtsc3PlpSelection(63), ZQAPI_OK);
    ASSERT_EQ(ch.GetAtsc3PlpSelection(v), ZQAPI_OK);
    EXPECT_EQ(v, 63);
    ASSERT_EQ(ch.SetAtsc3PlpSelection(12), ZQAPI_OK);  // replaces it
    ASSERT_EQ(ch.GetAtsc3PlpSelection(v), ZQAPI_OK);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(ch.SetIsiSelection(256), ZQAPI_E_PLP_ID);
    ASSERT_EQ(ch.SetIsiSelection(17), ZQAPI_OK);
    ASSERT_EQ(ch.GetIsiSelection(v), ZQAPI_OK);
    EXPECT_EQ(v, 17);
    ASSERT_EQ(ch.SetIsiSelection(-2), ZQAPI_OK);  // any stream
    ASSERT_EQ(ch.GetIsiSelection(v), ZQAPI_OK);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(ch.SetDemodSwitch(2), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.Reset(2), ZQAPI_E_INVALID_MODE);

    // Without exclusive access the data path refuses; the service is still there.
    DemodInpChannelPs_Bb2 shared(0);
    ASSERT_EQ(shared.AttachToPortEx(d, false, 0), ZQAPI_OK);
    EXPECT_EQ(shared.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(shared.GetFifoLoad(v), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(shared.OpenStream(ZqStreamSelPars{}), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(shared.Tune(474000000, dvbt), ZQAPI_OK);
    std::int32_t a, b, lock, x, y, z;
    ASSERT_EQ(shared.GetStatus(a, b, lock, x, y, z), ZQAPI_OK);
    EXPECT_EQ(lock, 1);  // a port without a script locks once tuned
    EXPECT_EQ(a, 2);
}

struct Delivered {
    std::mutex m_Mutex;
    std::vector<std::pair<std::int64_t, Bytes>> m_Items;  // selection id, data
    std::vector<std::uint64_t> m_Ticks;
    std::int32_t m_Plp = -1;
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Items.size();
    }
};

void OnData(void* context, const ZqStreamSelPars& selection, const std::uint8_t* data, std::int32_t length)
{
    auto* d = static_cast<Delivered*>(context);
    std::lock_guard<std::mutex> lock(d->m_Mutex);
    d->m_Items.emplace_back(selection.m_Id, Bytes(data, data + length));
}

void OnDataWithTime(void* context, const ZqStreamSelPars& selection, const std::uint8_t* data, std::int32_t length,
                    std::uint64_t ticks)
{
    auto* d = static_cast<Delivered*>(context);
    std::lock_guard<std::mutex> lock(d->m_Mutex);
    d->m_Items.emplace_back(selection.m_Id, Bytes(data, data + length));
    d->m_Ticks.push_back(ticks);
}

TEST_F(FbDemod, DeliveryKeysPickTheSelection)
{
    DemodInpChannelPs_Bb2 ch(0);
    ASSERT_EQ(ch.AttachToPortEx(m_Card.GetDevice(), true, 1), ZQAPI_OK);
    Delivered got;
    ASSERT_EQ(ch.RegisterCallbackWithTime(&OnDataWithTime, &got), ZQAPI_OK);
    EXPECT_EQ(ch.RegisterCallback(&OnData, &got), ZQAPI_E_IN_USE);
    const std::uint8_t byte = 0x5A;
    const ZqTimeOfDay t{3, 500};
    ch.DeliverStreamData(t, -1, &byte, 1);  // nothing open: nothing delivered
    EXPECT_EQ(got.Count(), 0u);

    ZqStreamSelPars c2;
    c2.m_Id = 10;
    c2.m_StreamType = 7;
    c2.m_C2Plp = {3, 9, 0};
    ZqStreamSelPars t2;
    t2.m_Id = 11;
    t2.m_StreamType = 16;
    t2.m_T2Plp = {4, 0};
    ZqStreamSelPars a3;
    a3.m_Id = 12;
    a3.m_StreamType = 1;
    a3.m_Atsc3Plp.m_PlpId = 2;
    ZqStreamSelPars plain;
    plain.m_Id = 13;
    plain.m_StreamType = 0;
    for (const auto& s : {c2, t2, a3, plain}) ASSERT_EQ(ch.OpenStream(s), ZQAPI_OK) << s.m_StreamType;
    struct Key {
        std::int64_t key;
        std::int64_t id;  // -1: nothing delivered
    };
    const Key keys[] = {{9, 10}, {3, -1}, {4, 11}, {2, 12}, {0, 13}, {-1, 10}, {77, -1}};
    for (const auto& k : keys) {
        const std::size_t before = got.Count();
        ch.DeliverStreamData(t, k.key, &byte, 1);
        std::lock_guard<std::mutex> lock(got.m_Mutex);
        if (k.id < 0) {
            EXPECT_EQ(got.m_Items.size(), before) << k.key;
        } else {
            ASSERT_EQ(got.m_Items.size(), before + 1) << k.key;
            EXPECT_EQ(got.m_Items.back().first, k.id) << k.key;
            EXPECT_EQ(got.m_Ticks.back(), 3u * 54000000u + 27u);  // 500 ns x 54 / 1000, truncated
        }
    }
    ASSERT_EQ(ch.CloseStream(10), ZQAPI_OK);
    const std::size_t before = got.Count();
    ch.DeliverStreamData(t, -1, &byte, 1);  // now the T2 selection is the first
    std::lock_guard<std::mutex> lock(got.m_Mutex);
    ASSERT_EQ(got.m_Items.size(), before + 1);
    EXPECT_EQ(got.m_Items.back().first, 11);
}

// ---- Reception -------------------------------------------------------------------------------------

TEST_F(FbDemod, PacketStreamInModes17_19_20AcrossTheRingsWrap)
{
    if (!m_HaveTools) GTEST_SKIP() << "ffmpeg or python3 is not installed";
    const Bytes file = ReadAll(m_Ts);
    ASSERT_GT(file.size(), 188u * 200);
    Bytes lessBad(file.begin(), file.begin() + 188 * kBad);
    lessBad.insert(lessBad.end(), file.begin() + 188 * (kBad + 1), file.end());
    const Bytes raw = ReadAll(m_Raw);
    // Enough passes of the looping stream to pass the end of the 1 MiB DMA ring; the garbage
    // before each pass is resynchronised.
    const std::size_t passes = 1 + (1 << 20) / lessBad.size() + 1;
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmPsRaw, true, false), ZQAPI_OK);
    for (int mode : {17, 19}) {
        const Bytes got = Receive(ch, DvbT(), mode, passes * lessBad.size());
        for (std::size_t pass = 0; pass < passes; ++pass)
            EXPECT_TRUE(std::equal(lessBad.begin(), lessBad.end(), got.begin() + static_cast<long>(pass * lessBad.size())))
                << "mode " << mode << " pass " << pass;
        std::int32_t status = 0, latched = 0;
        EXPECT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    }
    const Bytes got = Receive(ch, DvbT(), 20, raw.size() / 4 * 4);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin())) << "raw";

    // The card's own packet stream of the file: the file, looping.
    ZqInpChannel card;
    ASSERT_EQ(card.AttachToPort(&m_Card, kDmPsTs, true, false), ZQAPI_OK);
    const Bytes loops = Receive(card, DvbT(), 17, passes * file.size());
    for (std::size_t pass = 0; pass < passes; ++pass)
        EXPECT_TRUE(std::equal(file.begin(), file.end(), loops.begin() + static_cast<long>(pass * file.size()))) << pass;
}

// Receive mode 27: the GSE packets of the Python stream come back as "GSEP" records; a mode 27
// with a time-stamp bit is refused.
TEST_F(FbDemod, GsePacketsComeBackAsRecords)
{
    if (!s_HaveGse) GTEST_SKIP() << "python3 is not installed";
    const Bytes expected = ReadAll(s_GseExpected);
    ASSERT_GT(expected.size(), 100000u);
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmGse, true, false), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(27 | ZQAPI_RXMODE_TIMESTAMP32), ZQAPI_E_NOT_SUPPORTED);
    const Bytes got = Receive(ch, DvbT(), 27, expected.size() / 4 * 4);
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(diff.first, got.end()) << "differs at " << (diff.first - got.begin());
}

ZqDemodPars S2()
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_S2_QPSK);
    p.GetS2Pars()->m_SymRate = 27500000;
    return p;
}

// An L3 port: the transport stream of input stream 1 taken back out of the baseband frames is
// the Python reference (deleted nulls restored, the damaged packet left out); in mode 21 the
// frames of stream 2 alone come, each a whole BBHEADER and data field.
TEST_F(FbDemod, L3PortGivesTheSelectedStream)
{
    if (!s_HaveL3) GTEST_SKIP() << "python3 is not installed";
    const Bytes expected = ReadAll(s_L3Expected);
    ASSERT_GT(expected.size(), 100000u);
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmL3, true, false), ZQAPI_OK);
    const ZqDemodPars s2 = S2();
    ASSERT_EQ(s2.CheckValidity(), ZQAPI_OK);
    EXPECT_EQ(ch.SetIsiSelection(256), ZQAPI_E_PLP_ID);
    EXPECT_EQ(ch.SetIsiSelection(-2), ZQAPI_E_PLP_ID);
    ASSERT_EQ(ch.SetIsiSelection(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(23), ZQAPI_E_NOT_SUPPORTED);
    const Bytes got = Receive(ch, s2, 17, expected.size() / 4 * 4);
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(diff.first, got.end()) << "differs at " << (diff.first - got.begin());

    ASSERT_EQ(ch.SetIsiSelection(2), ZQAPI_OK);
    const Bytes frames = Receive(ch, s2, 21, 400000);
    std::size_t at = 0, records = 0;
    while (at + 14 <= frames.size()) {
        ASSERT_EQ(frames[at], 0xB8) << at;
        const std::uint8_t* bb = frames.data() + at + 4;
        EXPECT_EQ(bb[1], 2) << at;  // MATYPE-2: the input stream
        EXPECT_EQ(Dvbs2Crc8(bb, 9), bb[9]) << at;
        at += 14 + ((static_cast<std::size_t>(bb[4]) << 8 | bb[5]) + 7) / 8;
        ++records;
    }
    EXPECT_GT(records, 10u);
}

// Mode 22: a record for every frame the counter passes over (the other stream's frames and the
// recording's dummy frames), so that the counters of what comes run on without a gap, each record
// stamped later than the one before; where the recording starts again (its time goes back) the
// count starts again without dummy records.
TEST_F(FbDemod, L3DummyRecordsFillTheCounterGaps)
{
    if (!s_HaveL3) GTEST_SKIP() << "python3 is not installed";
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmL3, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetIsiSelection(1), ZQAPI_OK);
    const Bytes records = Receive(ch, S2(), 0x1000016, 400000);
    std::size_t at = 0, frames = 0, dummies = 0, restarts = 0;
    int last = -1;
    std::uint32_t lastTicks = 0;
    while (at + 18 <= records.size()) {
        std::uint32_t ticks = 0;
        std::memcpy(&ticks, records.data() + at, 4);
        ASSERT_EQ(records[at + 4], 0xB8) << at;
        const std::uint8_t* bb = records.data() + at + 8;
        const bool dummy = std::all_of(bb, bb + 10, [](std::uint8_t b) { return b == 0; });
        if (dummy) {
            EXPECT_EQ(records[at + 5], 0) << at;  // the dummy record's PLS byte
            ++dummies;
        } else {
            EXPECT_EQ(bb[1], 1) << at;
            ++frames;
        }
        if (last >= 0 && static_cast<std::int32_t>(ticks - lastTicks) < 0) {
            EXPECT_FALSE(dummy) << at;
            ++restarts;
        } else if (last >= 0) {
            ASSERT_EQ(records[at + 7], static_cast<std::uint8_t>(last + 1)) << "record at " << at;
            EXPECT_GT(ticks, lastTicks) << at;
        }
        last = records[at + 7];
        lastTicks = ticks;
        at += 18 + ((static_cast<std::size_t>(bb[4]) << 8 | bb[5]) + 7) / 8;
    }
    EXPECT_GT(frames, 10u);
    EXPECT_GT(dummies, frames / 2);
    EXPECT_LE(restarts, 2u);
}

// Time-stamped transport packets: each packet its own time, one packet's duration at the measured
// rate after the one before (until a rate is measured, the frame's time).
TEST_F(FbDemod, L3PacketsTakeTheirOwnTimes)
{
    if (!s_HaveL3) GTEST_SKIP() << "python3 is not installed";
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmL3, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetIsiSelection(1), ZQAPI_OK);
    const Bytes records = Receive(ch, S2(), 0x1000011, 192 * 4000);
    std::size_t same = 0, back = 0;
    std::uint32_t last = 0;
    for (std::size_t at = 0; at + 192 <= records.size(); at += 192) {
        std::uint32_t ticks = 0;
        std::memcpy(&ticks, records.data() + at, 4);
        ASSERT_EQ(records[at + 4], 0x47) << at;
        if (at > 0) {
            same += ticks == last ? 1 : 0;
            back += static_cast<std::int32_t>(ticks - last) < 0 ? 1 : 0;
        }
        last = ticks;
    }
    // With the frame's time alone some twenty packets a frame would share one; only those of the
    // first frames of each pass of the recording (before a rate is measured again) do. The times
    // never go back, not even where the recording starts again.
    EXPECT_LT(same, 4000u / 2);
    EXPECT_EQ(back, 0u);
}

// Mode 27: the GSE packets of the selected stream, carried whole in the frames' data fields, come
// as the "GSEP" records of the Python reference; the transport stream beside them is left out.
TEST_F(FbDemod, L3GsePacketsComeAsRecords)
{
    if (!s_HaveL3Gse) GTEST_SKIP() << "python3 is not installed";
    const Bytes expected = ReadAll(s_L3GseExpected);
    ASSERT_GT(expected.size(), 10000u);
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmL3Gse, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetIsiSelection(3), ZQAPI_OK);
    const Bytes got = Receive(ch, S2(), 27, expected.size() / 4 * 4);
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(diff.first, got.end()) << "differs at " << (diff.first - got.begin());
    // With bit 24 the header carries the frame's time.
    const Bytes stamped = Receive(ch, S2(), 0x100001B, 16);
    EXPECT_TRUE(std::equal(stamped.begin(), stamped.begin() + 4, expected.begin()));
    std::uint32_t ticks = 0;
    std::memcpy(&ticks, stamped.data() + 8, 4);
    EXPECT_NE(ticks, 0u);
}

TEST_F(FbDemod, TransparentUnitsGiveTheFile)
{
    const Bytes file = ReadAll(m_Ts);
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmTrpTs, true, false), ZQAPI_OK);
    const std::size_t n = std::min<std::size_t>(file.size(), 188 * 8000);
    const Bytes got = Receive(ch, DvbT(), 17, n);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin()));
    // A transparent port selects no input stream.
    std::int32_t isi = 0;
    EXPECT_EQ(ch.SetIsiSelection(1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.GetIsiSelection(isi), ZQAPI_E_NOT_SUPPORTED);
    std::int32_t rate = 0;
    EXPECT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    // Mode 20 on a transparent port sets the formatter raw; receiving is refused while running.
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(20), ZQAPI_E_NOT_IDLE);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    std::int32_t load = -1;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
}

// The capture's ALP packets as the Python reader of the capture finds them.
Bytes AlpPackets(const std::string& capture, std::vector<std::size_t>& sizes)
{
    Bytes all = ReadAll(capture);
    Bytes out;
    std::size_t at = 24;
    while (at + 16 <= all.size()) {
        std::uint32_t incl = 0;
        std::memcpy(&incl, all.data() + at + 8, 4);
        out.insert(out.end(), all.begin() + static_cast<long>(at + 16), all.begin() + static_cast<long>(at + 16 + incl));
        sizes.push_back(incl);
        at += 16 + incl;
    }
    return out;
}

TEST_F(FbDemod, AtscCaptureComesBackAsItsAlpPackets)
{
    std::vector<std::size_t> sizes;
    const Bytes expected = AlpPackets(kAlpCapture, sizes);
    ASSERT_EQ(sizes.size(), 1296u);
    // Both ports: with PLP carriers before every packet (left out) and without.
    for (int port : {kDmAlp, kDmAlpNoPlp}) {
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, port, true, false), ZQAPI_OK);
        const ZqDemodPars pars = Atsc3();
        ASSERT_EQ(pars.CheckValidity(), ZQAPI_OK);
        const Bytes got = Receive(ch, pars, 17, expected.size() / 4 * 4);
        const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_EQ(diff.first, got.end()) << "port " << port << " differs at " << (diff.first - got.begin());
    }

    // In advanced mode every packet reaches the selection of its carrier's PLP.
    DemodInpChannelTrp_Bb2 adv(kDmAlp - 1);
    ASSERT_EQ(adv.AttachToPortEx(m_Card.GetDevice(), true, 1), ZQAPI_OK);
    Delivered got;
    ASSERT_EQ(adv.RegisterCallback(&OnData, &got), ZQAPI_OK);
    ZqStreamSelPars other;
    other.m_Id = 3;
    other.m_StreamType = 1;
    other.m_Atsc3Plp.m_PlpId = 3;
    ZqStreamSelPars seven = other;
    seven.m_Id = 7;
    seven.m_Atsc3Plp.m_PlpId = 7;
    ASSERT_EQ(adv.OpenStream(other), ZQAPI_OK);
    ASSERT_EQ(adv.OpenStream(seven), ZQAPI_OK);
    ASSERT_EQ(adv.Tune(474000000, Atsc3()), ZQAPI_OK);
    ASSERT_EQ(adv.SetRxControl(1), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);   // a guard against a hang
    while (got.Count() < sizes.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(adv.SetRxControl(0), ZQAPI_OK);
    std::lock_guard<std::mutex> lock(got.m_Mutex);
    ASSERT_GE(got.m_Items.size(), sizes.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(got.m_Items[i].first, 7) << i;
        ASSERT_EQ(got.m_Items[i].second.size(), sizes[i]) << i;
        EXPECT_TRUE(std::equal(got.m_Items[i].second.begin(), got.m_Items[i].second.end(), expected.begin() + static_cast<long>(at)))
            << i;
        at += sizes[i];
    }
}

TEST_F(FbDemod, AServiceOlderThanThreeTwoIsRefused)
{
    m_Card.Detach();
    SimDevices::Instance().Clear();
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_FunctionBlocks = true;
    d.m_TypeNumber = 2191;
    d.m_Serial = kDmSerial + 1;
    struct Row {
        std::array<std::int32_t, 4> version;
        ZQAPI_RESULT result;
    };
    const Row rows[] = {{{3, 1, 9, 0}, ZQAPI_E_SERVICE_INCOMP},
                        {{2, 9, 0, 0}, ZQAPI_E_SERVICE_INCOMP},
                        {{3, 2, 0, 0}, ZQAPI_OK},
                        {{4, 0, 0, 7}, ZQAPI_OK}};
    for (const Row& row : rows) {
        SimPortConfig p = Port({kInput, kDemod, kTs, kDmRxDvbT}, {});
        p.m_Demod.m_Present = true;
        p.m_Demod.m_FreqHz = 474000000;
        p.m_Demod.m_ModType = ZQ_MOD_DVBT;
        p.m_Demod.m_ServiceVersion = row.version;
        d.m_Ports.push_back(p);
    }
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kDmSerial + 1), ZQAPI_OK);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const int port = static_cast<int>(i) + 1;
        ZqInpChannel ch;
        EXPECT_EQ(ch.AttachToPort(&card, port, true, false), rows[i].result) << "port " << port;
        // A refused attach keeps nothing: the port's functions can be taken.
        if (rows[i].result != ZQAPI_OK) {
            EXPECT_EQ(ProbeDemodPortAccess(card.GetDevice(), port - 1), ZQAPI_OK) << port;
        } else {
            const ZqDemodPars pars = DvbT();
            EXPECT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK) << port;
            ch.Detach(0);
        }
    }
    card.Detach();
}

TEST_F(FbDemod, ReadsEndWhenNothingComes)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kDmSilent, true, false), ZQAPI_OK);
    std::vector<std::uint32_t> words(1024);
    auto* buffer = reinterpret_cast<std::uint8_t*>(words.data());
    EXPECT_EQ(ch.Read(buffer, 4096), ZQAPI_E_IDLE);
    EXPECT_EQ(ch.Read(buffer, 6), ZQAPI_E_INVALID_SIZE);
    const ZqDemodPars pars = DvbT();
    ASSERT_EQ(ch.Tune(474000000, &pars), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // Nothing arrives: the read gives up after the stall time instead of waiting for ever.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ch.Read(buffer, 4096), ZQAPI_E_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DemodInpChannel_Bb2::kReadStallMs));
    std::int32_t load = -1;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
}

// ---- Scans, constellation and the service's settings ------------------------------------------------

struct ScanSeen {
    std::mutex m_Mutex;
    std::vector<std::pair<std::int32_t, std::int64_t>> m_Events;  // event, frequency
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events.size();
    }
};

void OnBlindScan(const ZqBlindScanProgress* p, void* context)
{
    auto* seen = static_cast<ScanSeen*>(context);
    std::lock_guard<std::mutex> lock(seen->m_Mutex);
    seen->m_Events.emplace_back(p->m_Event, p->m_FreqHz);
}

void OnSpectrumScan(const ZqSpectrumScanProgress*, void*) {}

// Each operation the hardware demodulator serves reaches the service with its arguments in the
// service's order, and the service's answer comes back unchanged; detached, the service-bound
// ones are refused before any request, the scans' cancels as soon as there is no client.
// The service's tuning changes reach a handler registered on the channel, until it is removed.
// Also under a pipe folder so deep that the event pipe's name no longer fits a socket address
// (a long build folder): the service still connects back to it.
TEST_F(FbDemod, TuningChangesReachTheRegisteredHandler)
{
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep pipe folder" : "plain pipe folder");
        if (deep) {
            m_Card.Detach();
            SimDevices::Instance().Clear();
            // 80 characters: the event pipe's 44-character name passes a socket address's 108 bytes.
            const std::size_t base = (m_Scratch / "run").string().size() + 1;
            ASSERT_LT(base, 70u);
            const std::filesystem::path dir = m_Scratch / std::string(80 - base, 'd') / "run";
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            Install(dir.string());
        }
        struct Seen final : IZqDemodEvent {
            std::mutex m;
            std::vector<std::pair<std::int64_t, std::int64_t>> changes;
            void DemodEvent(std::int64_t oldFreq, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                            std::int64_t newFreq, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
            {
                std::lock_guard<std::mutex> lock(m);
                changes.emplace_back(oldFreq, newFreq);
            }
            std::size_t Count()
            {
                std::lock_guard<std::mutex> lock(m);
                return changes.size();
            }
        } seen;
        const int port = kDmSilent;
        DemodInpChannelPs_Bb2 ch(port - 1);
        ASSERT_EQ(ch.AttachToPortEx(m_Card.GetDevice(), true, 0), ZQAPI_OK);
        ASSERT_EQ(ch.Tune(474000000, DvbT()), ZQAPI_OK);
        ASSERT_EQ(ch.RegisterDemodCallback(&seen), ZQAPI_OK);
        ASSERT_EQ(ch.Tune(498000000, DvbT()), ZQAPI_OK);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto tunedTo498 = [&] {
            std::lock_guard<std::mutex> lock(seen.m);
            return !seen.changes.empty() && seen.changes.back().second == 498000000;
        };
        while (!tunedTo498() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The report of the first tuning can still be on its way when the handler is registered
        // (on a busy machine): it may come first, then the change from 474 to 498 MHz.
        const std::size_t seenBefore = seen.Count();
        ASSERT_TRUE(seenBefore == 1u || seenBefore == 2u) << seenBefore;
        if (seenBefore == 2u) {
            EXPECT_EQ(seen.changes[0].second, std::int64_t{474000000});
        }
        EXPECT_EQ(seen.changes.back(), std::make_pair(std::int64_t{474000000}, std::int64_t{498000000}));
        // Removed: a later change reaches nobody.
        ASSERT_EQ(ch.RegisterDemodCallback(nullptr), ZQAPI_OK);
        ASSERT_EQ(ch.Tune(522000000, DvbT()), ZQAPI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(seen.Count(), seenBefore);
    }
}

TEST_F(FbDemod, ScansConstellationAndSettingsReachTheService)
{
    using Op = std::function<ZQAPI_RESULT(DemodInpChannel_Bb2&)>;
    ScanSeen scans;
    ZqConstelPoint points[6];
    struct Case {
        const char* name;
        Op call;
        ZQAPI_RESULT detached;
        ZQAPI_RESULT attached;
        // What the service's log line starts with and holds, in this order (empty: no request).
        std::string logStart;
        std::vector<std::string> logHas;
    };
    ZqDemodPars dvbs;
    dvbs.SetModType(ZQ_MOD_DVBS);
    const Case cases[] = {
        {"one-value setting", [](DemodInpChannel_Bb2& c) { return c.SetDemodValue(7); }, ZQAPI_E_NOT_INITIALIZED,
         ZQAPI_OK, "34 7", {}},
        {"two-value setting", [](DemodInpChannel_Bb2& c) { return c.SetErrorStatMode(3, 9); },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "32 3 9", {}},
        {"stream constellation",
         [&](DemodInpChannel_Bb2& c) {
             std::int32_t count = 6;
             const ZQAPI_RESULT r = c.GetStreamConstellationPoints(5, count, points);
             return ZqSuccess(r) && count != 6 ? ZQAPI_E_INTERNAL : r;
         },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "56 ", {"<NumPoints>6</NumPoints>", "<StreamId>5</StreamId>"}},
        {"constellation",
         [&](DemodInpChannel_Bb2& c) {
             std::int32_t count = 2;
             return c.GetConstellationPoints(count, points);
         },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "56 ", {"<NumPoints>2</NumPoints>", "<StreamId>-1</StreamId>"}},
        {"spectrum scan",
         [](DemodInpChannel_Bb2& c) { return c.SpectrumScan(&OnSpectrumScan, nullptr, 2, 1000000, 100000000, 200000000); },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "52 <ScanType>2</ScanType>",
         {"<StartFreqHz>100000000</StartFreqHz>", "<FreqHzSteps>1000000</FreqHzSteps>", "<EndFreqHz>200000000</EndFreqHz>"}},
        {"spectrum scan cancel", [](DemodInpChannel_Bb2& c) { return c.CancelSpectrumScan(); }, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_OK, "53", {}},
        // No scan runs: the service says so, and that is the answer.
        {"blind scan cancel", [](DemodInpChannel_Bb2& c) { return c.CancelBlindScan(); }, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_E_IDLE, "51", {}},
        {"blind scan",
         [&](DemodInpChannel_Bb2& c) { return c.BlindScanAsync(&OnBlindScan, &scans, dvbs, 8000000, 470000000, 490000000); },
         ZQAPI_E_NOT_SUPPORTED, ZQAPI_OK, "50 <ZqDemodPars mod=\"0\">",
         {"<StartFreqHz>470000000</StartFreqHz>", "<FreqHzSteps>8000000</FreqHzSteps>", "<EndFreqHz>490000000</EndFreqHz>"}},
        // A hardware demodulator has no tuning parameters, T2-MI or stream kinds: nothing is asked.
        {"parameters", [](DemodInpChannel_Bb2& c) { return c.GetPars(0, nullptr); }, 0xFFFFFFFFu, 0xFFFFFFFFu, "", {}},
        {"parameter set", [](DemodInpChannel_Bb2& c) { return c.SetPars(0, nullptr); }, 0xFFFFFFFFu, 0xFFFFFFFFu, "", {}},
        {"supported parameters",
         [](DemodInpChannel_Bb2& c) {
             std::int32_t n = 0;
             return c.GetSupportedPars(n, nullptr);
         },
         0xFFFFFFFFu, 0xFFFFFFFFu, "", {}},
        {"T2-MI", [](DemodInpChannel_Bb2& c) { return c.SetT2MiSelection(4096, -1); }, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_E_NOT_SUPPORTED, "", {}},
        {"stream kind 15", [](DemodInpChannel_Bb2& c) { return c.SelectStreamKind15(); }, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_E_NOT_SUPPORTED, "", {}},
        // The stored parameters are DVB-T: not ISDB-T. The second check is not this port's.
        {"ISDB-T check", [](DemodInpChannel_Bb2& c) { return c.CheckIsdbtMode(); }, ZQAPI_E_INVALID_MODE,
         ZQAPI_E_INVALID_MODE, "", {}},
        {"second ISDB-T check", [](DemodInpChannel_Bb2& c) { return c.CheckIsdbtMode2(); }, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_E_NOT_SUPPORTED, "", {}},
        // A DiSEqC message with the reply's room, and one without a reply: room, length, the bytes.
        {"DiSEqC message",
         [](DemodInpChannel_Bb2& c) {
             const std::uint8_t message[4] = {0xE0, 0x10, 0x38, 0xF0};
             std::uint8_t reply[8] = {};
             std::int32_t room = 8;
             return c.LnbSendDiseqcMsg(message, 4, reply, &room);
         },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "20 8 4 -264761120", {}},
        {"DiSEqC message without reply",
         [](DemodInpChannel_Bb2& c) {
             const std::uint8_t message[4] = {0xE0, 0x10, 0x38, 0xF0};
             return c.LnbSendDiseqcMsg(message, 4);
         },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "20 0 4 -264761120", {}},
        {"tuning-change handler", [](DemodInpChannel_Bb2& c) { return c.RegisterDemodCallback(nullptr); },
         ZQAPI_E_NOT_INITIALIZED, ZQAPI_OK, "26", {}},
    };
    const int port = kDmSilent;
    DemodInpChannelPs_Bb2 ch(port - 1);
    for (const Case& c : cases) EXPECT_EQ(c.call(ch), c.detached) << "detached: " << c.name;
    ASSERT_EQ(ch.AttachToPortEx(m_Card.GetDevice(), true, 0), ZQAPI_OK);
    ASSERT_EQ(ch.Tune(474000000, DvbT()), ZQAPI_OK);
    for (const Case& c : cases) {
        const std::size_t before = SimDevices::Instance().DemodLog(kDmSerial, port - 1).size();
        EXPECT_EQ(c.call(ch), c.attached) << c.name;
        const auto log = SimDevices::Instance().DemodLog(kDmSerial, port - 1);
        ASSERT_GE(log.size(), before) << c.name;
        const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
        if (c.logStart.empty()) {
            EXPECT_TRUE(added.empty()) << c.name << ": " << ::testing::PrintToString(added);
            continue;
        }
        ASSERT_EQ(added.size(), 1u) << c.name << ": " << ::testing::PrintToString(added);
        EXPECT_EQ(added[0].rfind(c.logStart, 0), 0u) << c.name << ": " << added[0];
        std::size_t at = 0;
        for (const std::string& part : c.logHas) {
            at = added[0].find(part, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << part << " in " << added[0];
            if (at == std::string::npos) break;
        }
    }
    // The service's points, as it gave them (the corners of QPSK).
    EXPECT_EQ(points[0].m_X, -1000);
    EXPECT_EQ(points[0].m_Y, -1000);
    EXPECT_EQ(points[1].m_X, 1000);
    EXPECT_EQ(points[1].m_Y, -1000);
    // The blind scan's carriers within the range, then its end, on the client's thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scans.Count() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> lock(scans.m_Mutex);
        const std::vector<std::pair<std::int32_t, std::int64_t>> expected = {
            {0, 474000000}, {0, 482000000}, {1, 490000000}};
        EXPECT_EQ(scans.m_Events, expected);
    }
    // Reachable from the public channel.
    ch.DetachService();
    ZqInpChannel pub;
    ASSERT_EQ(pub.AttachToPort(&m_Card, port, true, false), ZQAPI_OK);
    EXPECT_EQ(pub.SetDemodValue(11), ZQAPI_OK);
    std::int32_t count = 3;
    EXPECT_EQ(pub.GetConstellationPoints(9, count, points), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pub.SetT2MiSelection(100, -1), ZQAPI_E_NOT_SUPPORTED);
    const auto log = SimDevices::Instance().DemodLog(kDmSerial, port - 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "34 11"), log.end()) << ::testing::PrintToString(log);
}

// A count above what one reply of the demodulation service can hold is refused before the service
// is asked: no copy is made room for, no exception leaves the public channel, no point is given.
TEST_F(FbDemod, TheConstellationRefusesACountNoReplyCanHold)
{
    QV_SKIP_UNLESS_HUGE_ALLOCATIONS_REFUSED();
    const int port = kDmSilent;
    ZqInpChannel pub;
    ASSERT_EQ(pub.AttachToPort(&m_Card, port, true, false), ZQAPI_OK);
    const std::size_t logged = SimDevices::Instance().DemodLog(kDmSerial, port - 1).size();
    for (const std::int32_t wanted : {std::numeric_limits<std::int32_t>::max(), DemodSvcClient::kMaxConstellationPoints + 1}) {
        for (const std::int32_t stream : {-2, 9}) {
            SCOPED_TRACE(std::to_string(wanted) + " points, stream " + std::to_string(stream));
            ZqConstelPoint points[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
            std::int32_t count = wanted;
            ZQAPI_RESULT r = ZQAPI_OK;
            EXPECT_NO_THROW(r = stream == -2 ? pub.GetConstellationPoints(count, points)
                                             : pub.GetConstellationPoints(stream, count, points));
            EXPECT_EQ(r, ZQAPI_E_INTERNAL);
            EXPECT_EQ(count, 0);
            for (const ZqConstelPoint& p : points) EXPECT_EQ(p.m_X, 7);
        }
    }
    EXPECT_EQ(SimDevices::Instance().DemodLog(kDmSerial, port - 1).size(), logged) << "nothing reached the service";
}

}  // namespace
}  // namespace FbDemodChannelTestLocal
