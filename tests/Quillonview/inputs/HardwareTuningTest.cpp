// A demodulator port of a simulated card tuned through the hardware TS channel: each tuning
// record's calls as the demodulation service logs them, the change report, the inversion search,
// the overflow kinds, and through the input thread the script's MER and RF level in the input
// status and its DVB-T2 L1 record in the receiver values.

#include "Quillonview/inputs/AdapterHw.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"
#include "Zqapi/values/ZqS2Isi.h"
#include "Zqapi/values/ZqStatistic.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/modkit/KitDemod.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace HardwareTuningTestLocal {

namespace {

using namespace ChannelTestCatalogue;
using namespace std::chrono_literals;
using Platform::Devices::SimDevices;

constexpr int64_t kSerial = 2139000456;
constexpr int kPortTuned = 1;    // DVB-T/T2/C/C2/S/S2 with LNB; locks at 474 MHz as DVB-T2
constexpr int kPortNoInvert = 2; // DVB-T2 without its own inversion handling; never locks
constexpr int kPortMis = 3;      // DVB-S2 multistream: ISIs 3 and 7 listed, the signalling of each
constexpr int kPortMisBare = 4;  // DVB-S2 multistream: the ISI list alone
constexpr int kPortIqInverted = 5;  // DVB-T in software through an IQ demodulator, no inversion handling
                                    // of its own; its samples come with the spectrum inverted
constexpr int64_t kFreq = 474000000;
constexpr int64_t kSatFreq = 2150000000;  // the top of the satellite IF band, above 2^31 Hz
constexpr int kLnb = 36, kAutoSpecInv = 41, kRxDvbC2 = 195, kRxDvbS = 197, kRxDvbS2 = 198, kRxDvbT = 200,
              kRxDvbT2 = 201, kRxQamA = 208, kRxDvbS2Mis = 199, kRxIq = 203;

std::string Form(const Zqapi::ZqStatistic& st)
{
    std::u16string form;
    st.ToXml(form);
    return std::string(form.begin(), form.end());
}

std::string Stat(int32_t id, int32_t value)
{
    Zqapi::ZqStatistic st(id);
    st.SetValueInt(value);
    return Form(st);
}

std::string IsiList(std::vector<int32_t> isis)
{
    Zqapi::ZqStatistic st(784);
    Zqapi::ZqS2IsiList list;
    list.m_Isis = std::move(isis);
    st.SetValueS2Isi(list);
    return Form(st);
}

// The PL signalling seen on one ISI: its first element is what the list shows.
std::string IsiSignalling(int32_t isi, int32_t modType, int32_t codeRate, int32_t fecFrame, int32_t pilots)
{
    Zqapi::ZqStatistic st(785);
    st.m_XtraId[0] = isi;
    Zqapi::ZqS2IsiSigData data;
    data.m_Isi = isi;
    Zqapi::ZqS2PlsData first;
    first.m_FrameCount = 100;
    first.m_ModType = modType;
    first.m_CodeRate = codeRate;
    first.m_FecFrame = fecFrame;
    first.m_Pilots = pilots;
    Zqapi::ZqS2PlsData later = first;
    later.m_ModType = 99;
    data.m_Pls = {first, later};
    st.SetValueS2IsiSig(data);
    return Form(st);
}

std::string T2L1()
{
    Zqapi::ZqStatistic st(770);
    Zqapi::ZqDvbT2L1Data l1;
    l1.m_FftMode = 3;
    Zqapi::ZqDvbT2L1Plp plp;
    plp.m_PlpId = 3;
    plp.m_PlpMod = 2;
    l1.m_Plps.push_back(plp);
    st.SetValueT2L1(l1);
    return Form(st);
}

SimPortConfig DemodPort(std::vector<int> caps, const std::string& ts)
{
    SimPortConfig p = Fed(Port(std::move(caps), {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}}), ts, 20000000);
    p.m_Properties = {{"MOD_FREQ_ABSMAX", 2200}, {"MOD_FREQ_ABSMIN", 50}, {"MOD_FREQ_MAX", 2150}, {"MOD_FREQ_MIN", 51}};
    p.m_Demod.m_Present = true;
    p.m_Demod.m_FreqHz = kFreq;
    p.m_Demod.m_ModType = Zqapi::ZQ_MOD_DVBT2;
    p.m_Demod.m_LockMs = 50;
    return p;
}

// DVB-T "demodulated" from the port's samples by a demodulator of the test's own behind the kit's
// test hook: the samples are a transport stream, found when whole packets line up; it is locked
// while the last block held packets and hands them on as its stream.
class PacketFinder final : public Modkit::KitDemodulator {
public:
    explicit PacketFinder(const Modkit::KitConfig& c) : KitDemodulator(c) {}
    void ReadStatus(Modkit::KitStatus& st) override
    {
        st = Modkit::KitStatus{};
        st.locked = m_locked.load();
    }
    Modkit::KitOutput* OpenStreamOutput(std::int64_t id, std::int32_t, std::int32_t) override { return AddOutput(id, 1); }

protected:
    void ProcessBlock(const std::uint8_t* data, std::size_t length) override
    {
        m_carry.insert(m_carry.end(), data, data + length);
        size_t start = 0;
        while (start < 188 && start + 188 * 4 < m_carry.size() &&
               !(m_carry[start] == 0x47 && m_carry[start + 188] == 0x47 && m_carry[start + 376] == 0x47 &&
                 m_carry[start + 564] == 0x47))
            ++start;
        const bool found = start < 188 && start + 188 * 4 < m_carry.size();
        m_locked = found;
        if (!found) {
            m_carry.clear();
            return;
        }
        const size_t whole = (m_carry.size() - start) / 188 * 188;
        for (size_t i = 0; i < OutputCount(); ++i)
            if (Modkit::KitOutput* o = OutputAt(i))
                m_Config.callbacks.data(m_Config.callbacks.context, o->streamId, m_carry.data() + start,
                                        static_cast<std::int32_t>(whole), 0, nullptr);
        m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(start + whole));
    }

private:
    std::vector<std::uint8_t> m_carry;
    std::atomic<int32_t> m_locked{0};
};

std::unique_ptr<Modkit::KitDemodulator> MakePacketFinder(const Modkit::KitConfig& c)
{
    return std::make_unique<PacketFinder>(c);
}

RfParams Record(int32_t standard)
{
    RfParams p = ZqTsInputChannel::InitialRfParams();
    p.standard = standard;
    p.frequency = kFreq;
    return p;
}

class HardwareTuning : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pipeDir.Set((m_scratch / "run").string());
        const std::string ts = (m_scratch / "in.ts").string();
        WriteFile(ts, MakeTs(400, 188));
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2139;
        d.m_Serial = kSerial;
        SimPortConfig tuned = DemodPort(
            {kInput, kDemod, kTs, kRxDvbC2, kRxDvbS, kRxDvbS2, kRxDvbT, kRxDvbT2, kRxQamA, kLnb, kAutoSpecInv}, ts);
        tuned.m_Demod.m_Stats = {{-1, Stat(5, -350)}, {0, Stat(262, 315)}, {0, T2L1()}};
        d.m_Ports.push_back(tuned);
        d.m_Ports.push_back(DemodPort({kInput, kDemod, kTs, kRxDvbT2}, ts));
        d.m_Ports.back().m_Demod.m_FreqHz = kFreq + 8000000;
        for (const bool signalling : {true, false}) {
            SimPortConfig mis = DemodPort({kInput, kDemod, kTs, kRxDvbS2, kRxDvbS2Mis, kAutoSpecInv}, ts);
            mis.m_Demod.m_FreqHz = kSatFreq;
            mis.m_Demod.m_ModType = Zqapi::ZQ_MOD_S2_QPSK;
            mis.m_Demod.m_Stats = {{0, IsiList({3, 7})}};
            if (signalling)
                mis.m_Demod.m_Stats.insert(mis.m_Demod.m_Stats.end(),
                                           {{0, IsiSignalling(3, 33, 5, 0, 1)}, {0, IsiSignalling(7, 35, 9, 1, 0)}});
            d.m_Ports.push_back(mis);
        }
        // The recording's "samples" are a transport stream whose I values (the first 16-bit word of
        // every four bytes) are negated, as an inverted spectrum gives them: only a demodulator that
        // inverts them back finds the packets.
        std::vector<uint8_t> inverted = MakeTs(16 * 400, 188);
        for (size_t i = 0; i + 1 < inverted.size(); i += 4) {
            const auto v = static_cast<int16_t>(inverted[i] | (inverted[i + 1] << 8));
            const auto n = static_cast<uint16_t>(-v);
            inverted[i] = static_cast<uint8_t>(n);
            inverted[i + 1] = static_cast<uint8_t>(n >> 8);
        }
        const std::string baseband = (m_scratch / "inverted.iq").string();
        WriteFile(baseband, inverted);
        SimPortConfig iq = DemodPort({kInput, kDemod, kTs, kRxDvbT, kRxIq}, baseband);
        iq.m_Input.m_Baseband = true;
        iq.m_Input.m_RateBps = 80000000;
        iq.m_Demod.m_ModType = Zqapi::ZQ_MOD_IQ;
        iq.m_Demod.m_LockMs = 0;
        iq.m_Properties.push_back({"REGISTERS_IQD", 1});
        iq.m_Properties.push_back({"REGISTERS_SRC", 1});
        iq.m_Tables = {{"DEMOD_LPF_SCALEFACTOR", {{8000000, 30000}}}, {"DEMOD_LPF_8000000HZ", {{0, 11}, {1, -22}}}};
        d.m_Ports.push_back(iq);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
    }
    void TearDown() override { SimDevices::Instance().Clear(); }

    std::vector<std::string> Log(int port) { return SimDevices::Instance().DemodLog(kSerial, port - 1); }

    PlatformTest::ScratchFolder m_scratch;
    PlatformTest::EnvGuard m_pipeDir{"ZQAPI_PIPE_DIR"};
};

TEST_F(HardwareTuning, EachStandardsCallsReachTheService)
{
    ZqTsInputChannel channel;
    ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortTuned)), 0);
    struct Row {
        const char* what;
        RfParams p;
        std::vector<std::string> calls;   // the service's log lines, the supported statistics' query left out
        bool changed = true;
    };
    auto with = [](int32_t standard, auto edit) {
        RfParams p = Record(standard);
        edit(p);
        return p;
    };
    const std::string f = std::to_string(kFreq);
    const Row rows[] = {
        {"DVB-T, 7 MHz", with(6, [](RfParams& p) { p.bandwidth = 7; }), {"27 " + f + " 9 15 1048563 -1", "16 0"}},
        {"DVB-C, 64-QAM at 6,900,000 Bd",
         with(8, [](RfParams& p) { p.constellation = 5; p.symbolRate = 6900000; }), {"27 " + f + " 6 2 0 6900000", "16 0"}},
        {"DVB-C, 64-QAM, automatic symbol rate",
         with(8, [](RfParams& p) { p.constellation = 5; p.symbolRate = 6900000; p.symbolRateAuto = 1; }),
         {"27 " + f + " 6 2 0 -1", "16 0"},
         false},   // the automatic flag is not compared, the stored rate is the same
        {"DVB-T2, 8 MHz, PLP 3", with(13, [](RfParams& p) { p.bandwidth = 8; p.plp = 3; }),
         {"37 <FreqHz>" + f + "</FreqHz>  <ZqDemodPars mod=\"11\">  <T2 bw=\"4\" prof=\"0\"/>  </ZqDemodPars>  ",
          "42 <t2sel pid=\"3\" cid=\"-2\"/>  ", "16 0"}},
        {"DVB-C2, 8 MHz, PLP 2", with(11, [](RfParams& p) { p.bandwidth = 8; p.plp = 2; }),
         {"37 <FreqHz>" + f + "</FreqHz>  <ZqDemodPars mod=\"52\">  <C2 bw=\"8\" sl1p2=\"0\"/>  </ZqDemodPars>  ",
          "40 <c2sel did=\"-2\" pid=\"2\" cid=\"-2\"/>  ", "16 0"}},
        // The LNB: voltage, power, then the tone.
        {"DVB-S, LNB horizontal with the tone",
         with(3, [](RfParams& p) { p.symbolRate = 27500000; p.lnbEnable = 1; p.lnbHorizontal = 1; p.lnbTone = 1; }),
         {"27 " + f + " 0 15 48 27500000", "17 1", "16 1", "18 1"}},
        {"DVB-S2 16APSK, LNB vertical without the tone",
         with(5, [](RfParams& p) { p.constellation = 11; p.symbolRate = 30000000; p.lnbEnable = 1; }),
         {"27 " + f + " 34 15 63 30000000", "17 0", "16 1", "18 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = Log(kPortTuned).size();
        RfParams p = row.p;
        bool changed = false;
        ASSERT_EQ(channel.SetDemodParams(p, changed), 0);
        EXPECT_EQ(changed, row.changed);
        std::vector<std::string> calls;
        const auto log = Log(kPortTuned);
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].rfind("54 ", 0) != 0)
                calls.push_back(log[i]);
        EXPECT_EQ(calls, row.calls);
        // The script reports both, and the record says so.
        EXPECT_TRUE(p.rfLevelAvailable);
        EXPECT_TRUE(p.merAvailable);
    }
    // A standard the channel does not tune.
    RfParams other = Record(12);
    bool changed = false;
    EXPECT_NE(channel.SetDemodParams(other, changed), 0);
}

TEST_F(HardwareTuning, ChangeReport)
{
    ZqTsInputChannel channel;
    ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortTuned)), 0);
    RfParams t2 = Record(13);
    t2.bandwidth = 8;
    t2.plp = 1;
    struct Step {
        const char* what;
        void (*edit)(RfParams&);
        bool changed;
    };
    const Step steps[] = {
        {"first tuning", [](RfParams&) {}, true},
        {"the same record", [](RfParams&) {}, false},
        {"a field DVB-T2 does not use", [](RfParams& p) { p.symbolRate = 1000; }, false},
        {"another PLP", [](RfParams& p) { p.plp = 2; }, true},
        {"another bandwidth", [](RfParams& p) { p.bandwidth = 7; }, true},
        {"another frequency", [](RfParams& p) { p.frequency += 8000000; }, true},
        {"another standard", [](RfParams& p) { p.standard = 6; }, true},
        {"DVB-T: the same again", [](RfParams&) {}, false},
    };
    RfParams p = t2;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit(p);
        RfParams sent = p;
        bool changed = !step.changed;
        ASSERT_EQ(channel.SetDemodParams(sent, changed), 0);
        EXPECT_EQ(changed, step.changed);
    }
    // Reset forgets the cache: the same record counts as new.
    channel.Reset();
    ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortTuned)), 0);
    bool changed = false;
    ASSERT_EQ(channel.SetDemodParams(p, changed), 0);
    EXPECT_TRUE(changed);
}

TEST_F(HardwareTuning, InversionIsTriedAtMostEveryHalfSecondWhileUnlocked)
{
    std::atomic<uint64_t> now{10000};
    ZqTsInputChannel channel(nullptr, [&] { return now.load(); });
    ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortNoInvert)), 0);
    // (ms after the first poll, the inversion tried then)
    const std::pair<uint64_t, bool> polls[] = {{0, false},   {300, false},  {500, false}, {501, true},
                                               {900, true},  {1001, true},  {1002, false}, {1400, false},
                                               {1503, true}, {1600, true}};
    const uint64_t start = now;
    for (const auto& [at, inverted] : polls) {
        SCOPED_TRACE(at);
        now = start + at;
        int32_t lock = -1;
        ASSERT_EQ(channel.GetLockState(lock), 0);
        EXPECT_EQ(lock, 0);
        EXPECT_EQ(channel.AutoInverted(), inverted);
    }
}

// A classic demodulator without inversion handling of its own and without an inversion setting:
// tuned with every choice, without the inversion it does not take, and nothing is searched.
TEST_F(HardwareTuning, APortWithoutAnInversionSettingIsTunedWithoutIt)
{
    std::atomic<uint64_t> now{10000};
    for (const int32_t choice : {1, 2, 3}) {
        SCOPED_TRACE(choice);
        ZqTsInputChannel channel(nullptr, [&] { return now.load(); });
        ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortNoInvert)), 0);
        ASSERT_NE(channel.Channel().SetSpectralInversion(true), Zqapi::ZQAPI_OK);
        RfParams p = Record(13);
        p.bandwidth = 8;
        p.spectralInversion = choice;
        bool changed = false;
        ASSERT_EQ(channel.SetDemodParams(p, changed), 0);
        EXPECT_TRUE(changed);
        EXPECT_FALSE(channel.TakesInversion());
        EXPECT_EQ(channel.CachedRf().frequency, kFreq);
        for (int poll = 0; poll < 4; ++poll) {
            now += 600;
            int32_t lock = -1;
            ASSERT_EQ(channel.GetLockState(lock), 0);
            EXPECT_EQ(lock, 0);
            EXPECT_FALSE(channel.AutoInverted());
        }
    }
}

// A multistream DVB-S2 signal: the receiver values list every ISI the simulated receiver finds,
// each with the modulation, code rate, FEC frame and pilots of its first PL signalling; a receiver
// that lists the ISIs without their signalling gives the tuned values for the stream asked for and
// nothing for the others; one that lists nothing gives the stream asked for. The port is tuned
// above 2^31 Hz through the device library's channel: choosing an ISI is not an operation of this
// card's channel (only of the second-generation receivers), so the hardware TS channel cannot tune
// it as a multistream port, and the list is read here through the same channel.
TEST_F(HardwareTuning, AMultistreamSignalListsItsStreams)
{
    using Entries = std::vector<std::pair<int32_t, std::array<int32_t, 4>>>;
    struct Case {
        const char* what;
        int port;
        bool listed, signalled;
        Entries streams;
    };
    const std::array<int32_t, 4> tuned = {Zqapi::ZQ_MOD_S2_QPSK, 15, 12, 3};
    const Case cases[] = {
        {"with the signalling of each stream", kPortMis, true, true, {{3, {33, 5, 0, 1}}, {7, {35, 9, 1, 0}}}},
        {"the list alone", kPortMisBare, true, false, {{3, {-1, -1, -1, -1}}, {7, tuned}}},
        {"signalling for no stream listed", kPortMisBare, true, true, {{3, {-1, -1, -1, -1}}, {7, {-1, -1, -1, -1}}}},
        {"no list", kPortMis, false, false, {{7, tuned}}},
    };
    Zqapi::ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kSerial), Zqapi::ZQAPI_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zqapi::ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&card, c.port, true, false), Zqapi::ZQAPI_OK);
        ASSERT_EQ(ch.Tune(kSatFreq, Zqapi::ZQ_MOD_S2_QPSK, 15, 63, 27500000), Zqapi::ZQAPI_OK);
        bool lock = false;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while ((ch.GetStatistic(512, lock) != Zqapi::ZQAPI_OK || !lock) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(lock);
        Zqapi::ZqDemodPars pars;
        ASSERT_EQ(ch.GetDemodControl(&pars), Zqapi::ZQAPI_OK);
        const Zqapi::ZqDemodParsDvbS2* s2 = pars.GetS2Pars();
        ASSERT_NE(s2, nullptr);
        EXPECT_EQ((std::array<int32_t, 4>{pars.GetModType(), s2->m_CodeRate, s2->m_FecFrame, s2->m_Pilots}), tuned);
        const auto read = [&](Zqapi::ZqStatistic& st) { return ch.GetStatistics(1, &st); };
        Entries got;
        for (const S2StreamInfo& e : ZqTsInputChannel::MultistreamList(read, c.listed, c.signalled, 7, tuned))
            got.emplace_back(e.isi, std::array<int32_t, 4>{e.modType, e.codeRate, e.fecFrame, e.pilots});
        EXPECT_EQ(got, c.streams);
        EXPECT_EQ(ch.Detach(1), Zqapi::ZQAPI_OK);
    }
    card.Detach();
}

// A port without inversion handling of its own whose software demodulator takes the inversion:
// a fixed choice is set as it is (the inverted spectrum locks, the other not), and the automatic
// choice is found by the search of the hardware TS channel, against the simulated port's samples.
TEST_F(HardwareTuning, TheInversionSearchFindsAnInvertedSpectrum)
{
    Modkit::KitSetTestFactory(Modkit::kKitDvbT, &MakePacketFinder);
    struct Restore {
        ~Restore() { Modkit::KitSetTestFactory(Modkit::kKitDvbT, nullptr); }
    } restore;
    auto lockWithin = [](ZqTsInputChannel& channel, std::chrono::milliseconds limit) {
        int32_t lock = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (channel.GetLockState(lock) == 0 && lock == 1)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    struct Case {
        const char* what;
        int32_t choice;   // 1 automatic, 2 inverted, 3 not inverted
        bool locks;
    };
    const Case cases[] = {{"inverted", 2, true}, {"not inverted", 3, false}, {"automatic", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZqTsInputChannel channel;
        ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortIqInverted)), 0);
        RfParams p = Record(6);
        p.bandwidth = 8;
        p.spectralInversion = c.choice;
        bool changed = false;
        ASSERT_EQ(channel.SetDemodParams(p, changed), 0);
        // The samples went to the software demodulator through the IQ path.
        const auto log = Log(kPortIqInverted);
        EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("<Iq bw=\"8000000\"") != std::string::npos; }),
                  log.end());
        EXPECT_EQ(lockWithin(channel, c.locks ? 10s : 1500ms), c.locks);
        if (c.choice == 1) {
            EXPECT_TRUE(channel.AutoInverted());   // found by the search, not set at the start
        }
        if (c.locks) {
            // What is read is the transport stream again.
            std::vector<uint8_t> ts(188 * 16);
            const auto until = std::chrono::steady_clock::now() + 10s;
            uint32_t available = 0;
            while ((channel.GetAvailable(available) != 0 || available < ts.size()) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(channel.Read(ts.data(), static_cast<uint32_t>(ts.size())));
            int synced = 0;
            for (size_t k = 0; k < 16; ++k)
                synced += ts[k * 188] == 0x47;
            EXPECT_EQ(synced, 16);
        }
        channel.Reset();
    }
}

TEST(HardwareOverflow, KindsOfTheLatchedFlags)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {0x500, ZqTsInputChannel::kOverflowUsb}, {0x100, ZqTsInputChannel::kOverflowUsb},
        {0x400, ZqTsInputChannel::kOverflowCpu}, {0x402, ZqTsInputChannel::kOverflowCpu},
        {0x2, ZqTsInputChannel::kOverflowOther}, {0x1, 0}, {0, 0},
    };
    for (const auto& [latched, kind] : cases)
        EXPECT_EQ(ZqTsInputChannel::OverflowKind(latched), kind) << std::hex << latched;
}

// The input thread's view: what it posts to the control thread.
class StatusEar : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == WM_APP_INPUT_STATUS) {
            const auto* s = reinterpret_cast<const InputStatusMsg*>(lParam);
            if (s->flags & InputStatusMsg::kMerChanged)
                mer = s->mer;
            if (s->flags & InputStatusMsg::kRfLevelChanged)
                level = s->rfLevel;
            if ((s->flags & InputStatusMsg::kReceiverValuesChanged) && s->receiver.m_modType == 11)
                receiver = s->receiver;
        } else if (id == WM_APP_DEMOD_EVENT) {
            demodEvents.push_back(*reinterpret_cast<const DemodEventRecord*>(lParam));
        }
        FreeMessagePayload(id, lParam);
        m_cv.notify_all();
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    template <class F>
    bool WaitFor(F done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 10s, done);
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    float mer = -1.0f;
    float level = -1.0f;
    ReceiverValues receiver;
    std::vector<DemodEventRecord> demodEvents;
};

TEST_F(HardwareTuning, TheScriptsValuesReachTheInputStatus)
{
    StatusEar ear;
    RawByteBuffer ring(1024 * 1024);
    InputThread thread(ring, &ear);
    ASSERT_TRUE(thread.Start(kThreadPriorityAboveNormal, 5));
    const std::u16string url = SourceUrl::MakeHardware(kSerial, kPortTuned);
    ASSERT_EQ(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord tuning;
    tuning.kind = InputParamsRecord::kRf;
    tuning.rf = Record(13);
    tuning.rf.bandwidth = 8;
    tuning.rf.plp = 3;
    ASSERT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), 0);
    EXPECT_TRUE(tuning.rf.merAvailable);
    EXPECT_TRUE(tuning.rf.rfLevelAvailable);
    // MER value / 10 in dB, RF level value / 10 - 48.8 in dBm.
    EXPECT_TRUE(ear.WaitFor([&] { return std::fabs(ear.mer - 31.5f) < 1e-4f && std::fabs(ear.level + 83.8f) < 1e-4f; }))
        << ear.mer << " " << ear.level;
    ASSERT_TRUE(ear.WaitFor([&] { return ear.receiver.m_modType == 11 && ear.receiver.m_t2L1.m_FftMode == 3; }));
    {
        std::lock_guard<std::mutex> lock(ear.m_mutex);
        ASSERT_EQ(ear.receiver.m_t2L1.m_Plps.size(), 1u);
        EXPECT_EQ(ear.receiver.m_t2L1.m_Plps[0].m_PlpId, 3);
        EXPECT_EQ(ear.receiver.m_selectedStreamId, 3);   // the PLP asked for
    }
    // The tuning's change came back from the device library as a demodulator event: DVB-T2
    // has no code of the application's, the frequency is new.
    ASSERT_TRUE(ear.WaitFor([&] { return !ear.demodEvents.empty(); }));
    {
        std::lock_guard<std::mutex> lock(ear.m_mutex);
        EXPECT_EQ(ear.demodEvents.front().frequency, kFreq);
        EXPECT_EQ(ear.demodEvents.front().standard, -1);
    }
    thread.Stop();
}

// What failed, with the device library's answer: a port the card does not have, a card that is
// not there, a frequency beyond the tuner; the input thread tells the last of them when asked.
TEST_F(HardwareTuning, AFailureSaysWhatFailedAndTheDeviceLibrarysAnswer)
{
    auto startsWith = [](const std::u16string& text, std::u16string_view start) { return text.rfind(start, 0) == 0; };
    {
        ZqTsInputChannel channel;
        EXPECT_NE(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, 9)), 0);
        EXPECT_TRUE(startsWith(channel.LastFailure(), u"attaching the port: ZQAPI_E_")) << std::string(channel.LastFailure().begin(), channel.LastFailure().end());
        EXPECT_NE(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial + 1, 1)), 0);
        EXPECT_TRUE(startsWith(channel.LastFailure(), u"attaching the device: ZQAPI_E_")) << std::string(channel.LastFailure().begin(), channel.LastFailure().end());
        ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kSerial, kPortTuned)), 0);
        EXPECT_EQ(channel.LastFailure(), u"");
    }
    StatusEar ear;
    RawByteBuffer ring(1024 * 1024);
    InputThread thread(ring, &ear);
    ASSERT_TRUE(thread.Start(kThreadPriorityAboveNormal, 5));
    const std::u16string url = SourceUrl::MakeHardware(kSerial, kPortTuned);
    ASSERT_EQ(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord tuning;
    tuning.kind = InputParamsRecord::kRf;
    tuning.rf = Record(13);
    tuning.rf.frequency = 3000000000;   // the port's tuner ends at 2200 MHz
    EXPECT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), -1);
    std::u16string failure;
    ASSERT_EQ(thread.Send(WM_APP_INPUT_FAILURE, 0, AsParam(&failure)), 0);
    EXPECT_EQ(failure, u"tuning: ZQAPI_E_INVALID_FREQ");
    tuning.rf.frequency = kFreq;
    EXPECT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), 0);
    ASSERT_EQ(thread.Send(WM_APP_INPUT_FAILURE, 0, AsParam(&failure)), 0);
    EXPECT_EQ(failure, u"");
    const std::u16string missing = SourceUrl::MakeHardware(kSerial, 9);
    EXPECT_NE(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&missing)), 0);
    ASSERT_EQ(thread.Send(WM_APP_INPUT_FAILURE, 0, AsParam(&failure)), 0);
    EXPECT_TRUE(startsWith(failure, u"attaching the port: ZQAPI_E_"));
    thread.Stop();
}

TEST(HardwareDemodEvents, RecordsOfTheApplicationsCodes)
{
    struct Case {
        int32_t type, p0, p1, p2;
        int32_t standard, subType, bandwidth, parameter;
    };
    const Case cases[] = {
        {0, 0, 0, 27500000, 3, 8, -1, 27500000},   // DVB-S
        {6, 0x12, 0, 6900000, 8, 5, -1, 6900000},  // 64-QAM, annex A
        {8, 3, 0, 5360537, 9, 7, -1, 5360537},     // 256-QAM, annex B
        {4, 1, 0, 6000000, 10, 3, -1, 6000000},    // 16-QAM, annex C
        {9, 15, 0xFFFF3, -1, 6, -1, 7, -1},        // DVB-T, 7 MHz
        {9, 15, 0xFFFF0, -1, 6, -1, -1, -1},       // DVB-T, bandwidth not given
        {10, 1, -1, -1, 0, 10, -1, -1},            // ATSC 16-VSB
        {34, 15, 63, 30000000, 5, 8, -1, 30000000},
        {69, -1, -1, -1, 14, -1, -1, -1},
        {11, 0, 0, 0, -1, -1, -1, -1},             // DVB-T2: no code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const DemodEventRecord r = InputThread::MakeDemodEventRecord(c.type, c.p0, c.p1, c.p2);
        EXPECT_EQ(r.frequency, -1);
        EXPECT_EQ(r.standard, c.standard);
        EXPECT_EQ(r.subType, c.subType);
        EXPECT_EQ(r.bandwidth, c.bandwidth);
        EXPECT_EQ(r.parameter, c.parameter);
    }
}

// Carrier-ID mode: a tuning to standard 12 gives the port a receiver (from the program's factory)
// that is told the frequency in 64 bits; the receiver takes the window's events; another
// standard takes the receiver away and the port is a TS input again.
struct FakeCidReceiver : ICidReceiverHost {
    explicit FakeCidReceiver(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
    ~FakeCidReceiver() override { --m_alive; }
    void PostEvent(std::shared_ptr<CidWinEvent> event) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto* valued = dynamic_cast<const CidWinEventValue*>(event.get());
        events.emplace_back(event->GetKind(), valued ? valued->GetValue() : -1);
    }
    std::mutex m_lock;
    std::vector<std::pair<int32_t, int64_t>> events;
    std::atomic<int>& m_alive;
};

TEST_F(HardwareTuning, CarrierIdModeHandsTheTuningToTheReceiver)
{
    std::atomic<int> alive{0};
    FakeCidReceiver* made = nullptr;
    int64_t madeSerial = 0;
    int32_t madePort = 0;
    SetCidReceiverFactory([&](IMessageHandler*, int64_t serial, int32_t port) -> std::unique_ptr<ICidReceiverHost> {
        auto r = std::make_unique<FakeCidReceiver>(alive);
        made = r.get();
        madeSerial = serial;
        madePort = port;
        return r;
    });
    {
        StatusEar ear;
        RawByteBuffer ring(1024 * 1024);
        InputThread thread(ring, &ear);
        ASSERT_TRUE(thread.Start(kThreadPriorityAboveNormal, 5));
        const std::u16string url = SourceUrl::MakeHardware(kSerial, kPortTuned);
        ASSERT_EQ(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
        InputParamsRecord tuning;
        tuning.kind = InputParamsRecord::kRf;
        tuning.rf = Record(12);
        tuning.rf.frequency = 2'148'000'000;   // above 2^31 Hz
        ASSERT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), 0);
        ASSERT_EQ(alive.load(), 1);
        EXPECT_EQ(madeSerial, kSerial);
        EXPECT_EQ(madePort, kPortTuned);
        tuning.rf.frequency = 2'150'000'000;
        ASSERT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), 0);
        EXPECT_EQ(alive.load(), 1) << "the same mode keeps its receiver";
        ASSERT_EQ(thread.Send(WM_APP_CID_EVENT, 0, AsParam(new CidWinEvent(2))), 0);
        ASSERT_EQ(thread.Send(WM_APP_CID_EVENT, 0, AsParam(new CidWinEventValue(3, 1))), 0);
        {
            std::lock_guard<std::mutex> lock(made->m_lock);
            EXPECT_EQ(made->events, (std::vector<std::pair<int32_t, int64_t>>{
                                        {8, 2'148'000'000}, {8, 2'150'000'000}, {2, -1}, {3, 1}}));
        }
        // Back to DVB-T2: the receiver goes, the port is a TS input that tunes and locks again.
        tuning.rf = Record(13);
        tuning.rf.bandwidth = 8;
        ASSERT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&tuning)), 0);
        EXPECT_EQ(alive.load(), 0);
        EXPECT_TRUE(ear.WaitFor([&] { return ear.receiver.m_modType == 11; }));
        ASSERT_EQ(thread.Send(WM_APP_CID_EVENT, 0, AsParam(new CidWinEvent(2))), 0) << "freed without a receiver";
        thread.Stop();
    }
    SetCidReceiverFactory(nullptr);
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace

}  // namespace HardwareTuningTestLocal
