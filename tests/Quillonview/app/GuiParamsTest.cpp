// The input parameter records: which record an adapter and mode give, the choice lists, validity
// and normalisation against the adapter's capabilities, the settings round trip, and T2-MI.
#include "Quillonview/app/GuiParams.h"

#include <gtest/gtest.h>

namespace GuiParamsTestLocal {

namespace {

using Hw = Adapter::DescriptionHw;

// Builds a hardware description with just the given capabilities; the defaults describe a 47 to
// 862 MHz tuner. The records are handed the raw pointer, so each test keeps the shared pointer in
// a local while its record is in use.
std::shared_ptr<Hw> Device(std::initializer_list<int32_t> caps, int32_t type = 100, double minMhz = 47, double maxMhz = 862)
{
    auto d = std::make_shared<Hw>();
    for (int32_t c : caps)
        d->SetCap(c);
    d->m_typeNumber = type;
    d->m_minFrequencyMhz = minMhz;
    d->m_maxFrequencyMhz = maxMhz;
    return d;
}

// Only the path is filled in, which is enough here: for a file in mode 0 the ending decides
// between a capture record and a plain file record.
std::shared_ptr<Adapter::DescriptionFile> File(const char16_t* path)
{
    auto f = Adapter::DescriptionFile::Create();
    f->m_path = path;
    return f;
}

// Drops the texts but keeps the order, so a comparison checks the sequence of the entries as well
// as their codes.
std::vector<int32_t> Codes(const ChoiceList& list)
{
    std::vector<int32_t> codes;
    for (const auto& e : list)
        codes.push_back(e.code);
    return codes;
}

TEST(GuiParamsFactory, TheRecordFollowsAdapterAndMode)
{
    // Having both capabilities shows which one wins: in mode 0 this adapter gives the IP record,
    // while in mode 8 it gives the DAB RF record.
    const auto ipAndDemod = Device({Hw::kCapIp, Hw::kCapDemod});
    const auto demod = Device({Hw::kCapDemod});
    const auto bare = Device({});
    const auto pcapng = File(u"/c/a.pcapng");
    const auto upper = File(u"/c/a.PCAP");
    const auto ts = File(u"/c/a.ts");
    struct Case {
        const Adapter::Description* adapter;
        int32_t mode;
        int32_t kind;   // -1: no record
    };
    const Case cases[] = {
        {nullptr, 0, -1},
        {ipAndDemod.get(), 0, GuiParams::kIp},
        {demod.get(), 1, GuiParams::kRf},
        {bare.get(), 3, -1},
        {pcapng.get(), 0, GuiParams::kPcap},
        {upper.get(), 0, GuiParams::kPcap},   // in any letter case, as the input side opens it
        {ts.get(), 2, GuiParams::kFile},
        {bare.get(), 4, GuiParams::kOtt},
        {ipAndDemod.get(), 5, GuiParams::kAtsc3Ip},
        {demod.get(), 6, GuiParams::kAtsc3Rf},
        {ts.get(), 5, GuiParams::kAtsc3File},
        {bare.get(), 5, -1},
        {ts.get(), 7, GuiParams::kSmpte2110},
        {ipAndDemod.get(), 8, GuiParams::kDabRf},   // DAB: RF whatever the capabilities
        {ts.get(), 8, -1},
        {ts.get(), 9, -1},
    };
    for (const Case& c : cases) {
        const auto record = CreateGuiParams(c.adapter, c.mode);
        // A missing record is mapped to -1, so "no record" and a wrong kind are caught by the same
        // comparison.
        EXPECT_EQ(record ? record->Kind() : -1, c.kind) << "mode " << c.mode;
    }
}

TEST(GuiParamsRfLists, BandwidthConstellationStandardSegments)
{
    auto d = Device({Hw::kCapDemod, Hw::kCapRxDvbS, Hw::kCapRxDvbS2, Hw::kCapRxDvbT2, Hw::kCapRxIsdbT13});
    GuiParamsRf rf(d.get(), GuiParams::kRf);
    ChoiceList list;
    rf.m_standard = 13;
    // The list functions fill the list and return the code to preselect, not the number of
    // entries. The segments list below shows it: three entries, but 13 is returned.
    EXPECT_EQ(rf.GetBandwidthList(list), 8);
    EXPECT_EQ(list.back(), (ChoiceEntry{u"1.7 MHz", 1}));
    rf.m_standard = 7;
    EXPECT_EQ(rf.GetBandwidthList(list), 6);
    EXPECT_EQ(rf.GetSegmentsList(list), 13);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{13, 3, 1}));
    rf.m_segments = 3;
    EXPECT_EQ(rf.GetSubChannelList(list), 22);
    // The list has 42 entries although 22 is returned as the preselected code. The texts are
    // padded to three characters, so entry 5 reads "  5".
    EXPECT_EQ(list.size(), 42u);
    EXPECT_EQ(list[5].text, u"  5");

    // Satellite: one combined entry unless the device type lists them apart.
    EXPECT_EQ(GetRfStandardList(rf, list), 5);
    EXPECT_EQ(list.front(), (ChoiceEntry{u"DVB-S/S2/S2X", 5}));
    // Type 331 is a device that lists the satellite standards apart: codes 3 and 5 instead of one
    // combined entry. Code 5 is preselected either way.
    auto d331 = Device({Hw::kCapDemod, Hw::kCapRxDvbS, Hw::kCapRxDvbS2}, 331);
    GuiParamsRf rf331(d331.get(), GuiParams::kRf);
    EXPECT_EQ(GetRfStandardList(rf331, list), 5);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{3, 5}));

    rf.m_standard = 9;
    EXPECT_EQ(rf.GetConstellationList(list), 5);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{5, 7}));
    // With automatic symbol rate and QAM-B reception the preselected constellation is 13, where
    // the adapter above gets 5.
    auto qamAuto = Device({Hw::kCapDemod, Hw::kCapAutoSymbolRate, Hw::kCapRxQamB});
    GuiParamsRf auto9(qamAuto.get(), GuiParams::kRf);
    auto9.m_standard = 9;
    EXPECT_EQ(auto9.GetConstellationList(list), 13);
    EXPECT_EQ(GetInversionList(list), 1);
    EXPECT_EQ(GetAtsc3BandwidthList(list), 0);
    // The preselected code 0 is the last entry here, so a caller has to look the returned code up
    // and cannot take the front of the list.
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{2, 1, 0}));
}

TEST(GuiParamsRfNormalise, InvalidValuesTakeTheAdapterDefaults)
{
    auto dvbt = Device({Hw::kCapDemod, Hw::kCapRxDvbT, Hw::kCapLnb});
    GuiParamsRf rf(dvbt.get(), GuiParams::kRf);
    rf.m_standard = 6;
    rf.m_bandwidth = 8;
    rf.m_frequency = 10.0;   // outside 47-862
    rf.m_lnb = 2;
    EXPECT_FALSE(rf.IsValid());
    rf.Normalise();
    // The middle of 47 and 862 is 454.5, and 56 steps of 8 MHz make 448.
    EXPECT_DOUBLE_EQ(rf.m_frequency, 448.0);   // middle 454, down to a multiple of 8
    EXPECT_EQ(rf.m_lnb, 0);
    EXPECT_TRUE(rf.IsValid());
    // Normalise resets only values that do not fit. The 2 above became 0, while these odd values
    // come through unchanged.
    for (int32_t kept : {1, 3, 5, 7}) {
        rf.m_lnb = kept;
        rf.Normalise();
        EXPECT_EQ(rf.m_lnb, kept);
    }

    auto qamb = Device({Hw::kCapDemod, Hw::kCapRxQamB, Hw::kCapManualSymbolRate});
    GuiParamsRf b(qamb.get(), GuiParams::kRf);
    b.m_standard = 9;
    b.m_constellation = 5;
    b.m_symbolRate = 5.0;   // valid, but reset without automatic detection
    b.m_frequency = 500;
    b.Normalise();
    EXPECT_DOUBLE_EQ(b.m_symbolRate, 5.056941);
    // The symbol rate follows the constellation, so changing the constellation needs another
    // Normalise: code 5 gives 5.056941 and code 7 gives 5.360537.
    b.m_constellation = 7;
    b.Normalise();
    EXPECT_DOUBLE_EQ(b.m_symbolRate, 5.360537);

    GuiParamsRf none(nullptr, GuiParams::kRf);
    none.m_frequency = -1;
    EXPECT_TRUE(none.IsValid());   // no adapter, no demodulator: any frequency
    EXPECT_TRUE(none.IsValidFrequency(1e9));

    // A receiver port whose range the scan did not learn takes the library's default range (a
    // DAB port tuned to a Band III channel); a known range is still kept.
    auto dab = Device({Hw::kCapDemod, Hw::kCapRxDab});
    GuiParamsRf d(dab.get(), GuiParams::kDabRf);
    EXPECT_TRUE(d.IsValidFrequency(225.648));
    EXPECT_FALSE(d.IsValidFrequency(0.0));
    auto ranged = Device({Hw::kCapDemod, Hw::kCapRxDab});
    ranged->m_minFrequencyMhz = 170;
    ranged->m_maxFrequencyMhz = 240;
    GuiParamsRf r(ranged.get(), GuiParams::kDabRf);
    EXPECT_TRUE(r.IsValidFrequency(225.648));
    // 500 MHz lies inside the 47 to 862 MHz that Device sets by default, so its refusal shows that
    // the narrower range of 170 to 240 MHz is the one applied.
    EXPECT_FALSE(r.IsValidFrequency(500.0));
    // A scanned receiver port whose description carries no tuner range: the library's default
    // range of 50 to 860 MHz, not the single frequency 0.
    auto scanned = Device({Hw::kCapDemod, Hw::kCapRxDvbT2}, 2139, 0, 0);
    GuiParamsRf t2(scanned.get(), GuiParams::kRf);
    t2.m_frequency = 0.0;
    EXPECT_FALSE(t2.IsValidFrequency(0.0));
    EXPECT_TRUE(t2.IsValidFrequency(474.0));
    // 861 MHz would pass a limit of 862, so this value tells the library's range apart from the
    // one Device uses by default.
    EXPECT_FALSE(t2.IsValidFrequency(861.0));
    t2.Normalise();
    EXPECT_DOUBLE_EQ(t2.m_frequency, 448.0);   // middle 455, down to a multiple of 8
    // A scanned satellite or carrier-ID port without a range: the L-band, 950 to 2150 MHz, and
    // its middle on the raster for a new record.
    for (const int32_t cap : {Hw::kCapRxDvbS, Hw::kCapRxDvbS2, Hw::kCapRxCid}) {
        SCOPED_TRACE(cap);
        auto satellite = Device({Hw::kCapDemod, cap}, 376, 0, 0);
        GuiParamsRf s(satellite.get(), GuiParams::kRf);
        // 474 MHz is valid for the terrestrial port above. Refusing it here shows that the
        // capability picks a different default range.
        EXPECT_FALSE(s.IsValidFrequency(474.0));
        EXPECT_TRUE(s.IsValidFrequency(950.0));
        EXPECT_TRUE(s.IsValidFrequency(2150.0));
        // The limits themselves are valid, 950 and 2150 alike; half a megahertz above the upper
        // one is not.
        EXPECT_FALSE(s.IsValidFrequency(2150.5));
        s.m_frequency = 0.0;
        s.Normalise();
        EXPECT_DOUBLE_EQ(s.m_frequency, 1544.0);   // middle 1550, down to a multiple of 8
    }
}

TEST(GuiParamsRfSettings, SavedValuesLoadBack)
{
    auto d = Device({Hw::kCapDemod, Hw::kCapRxDvbT2, Hw::kCapAntennaPower});
    GuiParamsRf rf(d.get(), GuiParams::kRf);
    rf.m_standard = 13;
    rf.m_bandwidth = 7;
    rf.m_plpId = 3;
    rf.m_frequency = 506.0;
    rf.m_antennaPower = true;
    rf.Normalise();
    HwSettings s;
    rf.SaveSettings(s);
    EXPECT_TRUE(s.hasModulation);
    // The record holds MHz as a floating-point number, the settings hold whole Hz: 506.0 becomes
    // 506000000 and loads back as 506.0.
    EXPECT_EQ(s.freqHz, 506000000);
    EXPECT_EQ(s.plpId, 3);
    GuiParamsRf back(d.get(), GuiParams::kRf);
    back.LoadSettings(s);
    EXPECT_EQ(back.m_standard, 13);
    EXPECT_EQ(back.m_bandwidth, 7);
    EXPECT_EQ(back.m_plpId, 3);
    EXPECT_TRUE(back.m_antennaPower);
    EXPECT_DOUBLE_EQ(back.m_frequency, 506.0);
    EXPECT_TRUE(back.SetPlpId(200));
    // A PLP id has eight bits, so 255 is the highest. A value outside the range is refused with a
    // false return.
    EXPECT_FALSE(back.SetPlpId(256));
}

// The saved inversion is marked present only where the receiver takes it: not on a port that finds
// the inversion itself, nor for carrier-ID reception.
TEST(GuiParamsRfSettings, TheInversionIsPresentWhereTheReceiverTakesIt)
{
    const struct {
        const char* name;
        // The array behind each initializer list lives as long as `cases`, because it is bound
        // inside the braces of the declaration. A copy of an entry that outlived `cases` would
        // refer to a dead array.
        std::initializer_list<int32_t> caps;
        int32_t standard;
        bool present;
        int32_t saved;
    } cases[] = {
        {"manual inversion", {Hw::kCapDemod, Hw::kCapRxDvbT2}, 13, true, 2},
        {"automatic inversion", {Hw::kCapDemod, Hw::kCapRxDvbT2, Hw::kCapAutoInversion}, 13, false, 0},
        {"carrier ID", {Hw::kCapDemod, Hw::kCapRxCid}, 12, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Device(c.caps);
        GuiParamsRf rf(d.get(), GuiParams::kRf);
        rf.m_standard = c.standard;
        rf.m_frequency = 506.0;
        rf.Normalise();
        // Set after Normalise, so that the save meets a value of 2 in every case. The two cases
        // that expect 0 then show that the save does not pass the record's value on.
        rf.m_spectralInversion = 2;
        HwSettings s;
        // The flag starts as the opposite of what is expected, so the save has to write it in both
        // directions; leaving it untouched fails the case.
        s.hasSpectralInversion = !c.present;
        rf.SaveSettings(s);
        ASSERT_TRUE(s.hasModulation);
        EXPECT_EQ(s.hasSpectralInversion, c.present);
        EXPECT_EQ(s.spectralInversion, c.saved);
    }
}

TEST(GuiParamsIpSettings, ModeZeroLeavesTheSecondAddressAlone)
{
    auto nic = Device({Hw::kCapIp});
    GuiParamsIp ip(nic.get());
    ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.1.1.1:1234", ip.m_address));
    ip.m_vlanId = 100;
    HwSettings s;
    // Values that the record does not hold: if a save in mode 0 wrote the second address, they
    // would be overwritten and the checks below would fail.
    s.url2 = u"udp://239.9.9.9:9";
    s.vlanId2 = 9;
    ip.SaveSettings(s);
    EXPECT_EQ(s.url, u"udp://239.1.1.1:1234");
    EXPECT_EQ(s.url2, u"udp://239.9.9.9:9");
    EXPECT_EQ(s.vlanId2, 9);
    // Seamless needs the IP-pair capability on an odd port.
    s.ipMode = 2;
    GuiParamsIp back(nic.get());
    back.LoadSettings(s);
    EXPECT_EQ(back.m_ipMode, 0);
    auto pair = Device({Hw::kCapIp, Hw::kCapIpPair});
    // Port 1 is odd. The IP-pair capability on its own would not be enough for mode 2.
    pair->m_port = 1;
    GuiParamsIp seamless(pair.get());
    seamless.LoadSettings(s);
    EXPECT_EQ(seamless.m_ipMode, 2);
    EXPECT_TRUE(seamless.UsesSecondAddress());
    EXPECT_FALSE(back == seamless);
}

TEST(GuiParamsIp, VlanIdsNeedTheAccessPointDriverAndTheIpCapability)
{
    auto nic = Device({Hw::kCapIp});
    auto asi = Device({});
    const GuiParamsIp ip(nic.get());
    const GuiParamsIp other(asi.get());
    // The driver version is static and shared by all records, so the two records built above see
    // each change at once. Version 1 is the lowest that allows VLAN ids.
    GuiParamsHw::SetVlanDriverVersion(-1);
    EXPECT_FALSE(ip.SupportsVlan()) << "no driver";
    GuiParamsHw::SetVlanDriverVersion(0);
    EXPECT_FALSE(ip.SupportsVlan()) << "a driver of version 0";
    GuiParamsHw::SetVlanDriverVersion(1);
    EXPECT_TRUE(ip.SupportsVlan());
    EXPECT_FALSE(other.SupportsVlan()) << "a port without the IP capability";
    // Puts "no driver" back, since the static value would otherwise carry over into tests that run
    // later in the same process.
    GuiParamsHw::SetVlanDriverVersion(-1);
}

TEST(GuiParamsAtsc3, FileLayerThreeIsInvalid)
{
    GuiParamsAtsc3File file(nullptr);
    file.m_layer = 3;
    EXPECT_FALSE(file.IsValid());
    // One value is changed at a time: with the layer now valid, the next refusal can come only
    // from the bandwidth.
    file.m_layer = 2;
    file.m_stltpBandwidth = 5;
    EXPECT_FALSE(file.IsValid());
    file.m_stltpBandwidth = 2;
    EXPECT_TRUE(file.IsValid());
}

TEST(GuiParamsT2MiTest, NormaliseKeepsWhatIsWithinLimits)
{
    GuiParamsT2Mi t;
    // Decoding is switched on with nothing to decode, which is invalid. Normalise fills in PID 100
    // with bandwidth 4 and PLP 0 and leaves decoding on, rather than switching it off.
    t.decode = true;
    EXPECT_FALSE(t.IsValid());
    t.Normalise();
    EXPECT_EQ(t.pids, (std::vector<std::pair<int32_t, int32_t>>{{100, 4}}));
    EXPECT_EQ(t.pid, 100);
    EXPECT_EQ(t.bandwidth, 4);
    EXPECT_EQ(t.plps, (std::vector<int32_t>{0}));
    EXPECT_EQ(t.plp, 0);
    EXPECT_TRUE(t.decode);
    EXPECT_TRUE(t.IsValid());

    // Two of the four pairs go: 8191 is the null-packet PID, and 300 has a negative bandwidth. The
    // selected PID 400 is among those kept, so the selection stays.
    t.pids = {{8191, 1}, {200, 2}, {300, -1}, {400, 3}};
    t.pid = 400;
    t.bandwidth = 3;
    // 300 does not fit the eight bits of a PLP id, so it leaves the list, and the selection that
    // points at it has to change too.
    t.plps = {1, 300, 2};
    t.plp = 300;
    t.Normalise();
    EXPECT_EQ(t.pids, (std::vector<std::pair<int32_t, int32_t>>{{200, 2}, {400, 3}}));
    EXPECT_EQ(t.pid, 400);
    EXPECT_EQ(t.plps, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(t.plp, 0);   // not among the kept ids
}

}  // namespace

}  // namespace GuiParamsTestLocal
