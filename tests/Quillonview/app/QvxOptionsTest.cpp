#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/SettingsFile.h"
#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/ZqExc.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/res/Resources.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace QvxOptionsTestLocal {

namespace fs = std::filesystem;
using namespace WideText;

namespace {

std::string DefaultText()
{
    const Platform::Resource* r = Platform::FindResource("XML", 316);
    EXPECT_NE(r, nullptr);
    return r ? std::string(reinterpret_cast<const char*>(r->data), r->size) : std::string();
}

// The default document with one piece of text replaced (the piece must be there).
std::string Edited(const std::string& from, const std::string& to, std::string text = DefaultText())
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A second source record inserted after the default one.
std::string WithDevice(const std::string& device, std::string text = DefaultText())
{
    return Edited("    </Device>\n  </DeviceOptions>", "    </Device>\n" + device + "\n  </DeviceOptions>", text);
}

std::string Device(const std::string& path, const std::string& standard = "dvb", const std::string& hw = "<HwSettings/>",
                   const std::string& mgb = "short_term", const std::string& codeTables = "")
{
    return "<Device path=\"" + path + "\" last_used=\"2020-01-02T03:04:05Z\"><BitRate><Mgb active_profile=\"" + mgb +
           "\"><LongTerm gate_ms=\"1\" time_slice_ms=\"2\"/><ShortTerm gate_ms=\"3\" time_slice_ms=\"4\"/>"
           "<User gate_ms=\"5\" time_slice_ms=\"6\"/></Mgb></BitRate><Standard mode=\"" + standard + "\">" + codeTables +
           "</Standard>" + hw +
           "<Recording><File path=\"/rec/a.ts\" always_ask_for_new_file=\"true\"/><Mode mode=\"max_time\">"
           "<MaxSize size_mb=\"7\"/><MaxTime time_sec=\"8\"/></Mode></Recording><Tr101290><Logging>"
           "<BaseFileName name=\"B\"/><File path=\"/log/l.txt\"/><FileFormat format=\"xml\"/>"
           "<LogDirectory path=\"/log\"/></Logging><Profiles><Atsc name=\"PA\"/><Dvb name=\"PD\"/><Isdb name=\"\"/>"
           "</Profiles></Tr101290></Device>";
}

bool Read(const std::string& text, CQvxOptions& options, Markup& doc)
{
    return doc.SetDocumentString(FromUtf8(text)) && options.Serialize(doc, true);
}

bool Read(const std::string& text, CQvxOptions& options)
{
    Markup doc;
    return Read(text, options, doc);
}

// Writes the options into the document, reads the result back into fresh options.
CQvxOptions RoundTrip(CQvxOptions& options, Markup& doc, std::string* written = nullptr)
{
    EXPECT_TRUE(options.Serialize(doc, false));
    const std::string text = ToUtf8(doc.m_document);
    if (written)
        *written = text;
    CQvxOptions back;
    EXPECT_TRUE(Read(text, back)) << text;
    return back;
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        char tmpl[] = "/tmp/qv-settings-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& p)
{
    return QvTest::ReadFileBytes<std::string>(p);
}

// ---- reading --------------------------------------------------------------------------------

TEST(QvxOptions, TheBuiltInDefaultReads)
{
    CQvxOptions o;
    ASSERT_TRUE(Read(DefaultText(), o));
    EXPECT_EQ(o.file_version, 310);
    EXPECT_FALSE(o.pidsHex);
    EXPECT_EQ(o.pcrAcUpdateMs, 5000);
    EXPECT_EQ(o.screenUpdateMs, 2000);
    EXPECT_EQ(o.volume, 80);
    EXPECT_EQ(o.brightness, 50);
    EXPECT_FALSE(o.hwAcceleration);
    EXPECT_EQ(o.ccStream, 0);
    EXPECT_EQ(o.fullScreenMonitor, -1);
    EXPECT_EQ(o.m_currentKey, u"hw://0:0");
    const DeviceSettings& d = o.GetDeviceSettings();
    EXPECT_EQ(d.sourceUrl, u"hw://0:0");
    EXPECT_EQ(d.lastUsed, ParseLastUsed(u"2016-08-04T10:33:00Z"));
    EXPECT_EQ(d.bitRate.activeProfile, 1);
    EXPECT_EQ(d.bitRate.profiles[0].gateMs, 60000);
    EXPECT_EQ(d.bitRate.profiles[2].timeSliceMs, 500);
    EXPECT_EQ(d.standard, 0);
    EXPECT_EQ(d.CodeTableFor(0), 22);
    EXPECT_EQ(d.CodeTableFor(3), 21);
    EXPECT_EQ(d.recording.maxSizeMb, 10);
    EXPECT_EQ(d.recording.maxTimeSec, 30);
    EXPECT_EQ(d.tr101290.dvbProfile, u"Default_DVB_Profile");
    EXPECT_EQ(d.tr101290.baseFileName, u"Tr101290");
    EXPECT_FALSE(d.tr101290.xmlFormat);
    EXPECT_TRUE(o.recentIp.empty());
}

TEST(QvxOptions, RequiredElementsAndOrder)
{
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const std::string hwFirst = Edited("<Standard mode=\"dvb\">", "<HwSettings/><Standard mode=\"dvb\">",
                                       Edited("      <HwSettings/>\n", ""));
    const Case cases[] = {
        {"default", DefaultText(), true},
        {"no file_version", Edited(" file_version=\"310\"", ""), false},
        {"no Screen", Edited("<Screen update_rate_ms=\"2000\"/>", ""), false},
        {"Screen without rate", Edited("<Screen update_rate_ms=\"2000\"/>", "<Screen/>"), true},
        {"no FullScreen", Edited("<FullScreen monitor=\"-1\"/>", ""), false},
        {"HwSettings before Standard", hwFirst, false},
        {"Device with empty path", WithDevice(Device("")), false},
        {"no DeviceOptions", Edited("<DeviceOptions>", "<DeviceOptionsX>", Edited("</DeviceOptions>", "</DeviceOptionsX>")), false},
        {"empty DeviceOptions", Edited("<DeviceOptions>", "<DeviceOptions/><Unused>", Edited("</DeviceOptions>", "</Unused>")), true},
        {"no MruSettings", Edited("<MruSettings>", "<Mru>", Edited("</MruSettings>", "</Mru>")), false},
        {"Modulation without TunerFrequency",
         WithDevice(Device("udp://1.2.3.4:5", "dvb", "<HwSettings><Modulation standard=\"dvbs\"/></HwSettings>")), false},
        {"Ip without Url", WithDevice(Device("udp://1.2.3.4:5", "dvb", "<HwSettings><Ip mode=\"normal\"/></HwSettings>")), false},
    };
    for (const Case& c : cases) {
        CQvxOptions o;
        EXPECT_EQ(Read(c.text, o), c.valid) << c.name;
    }
}

TEST(QvxOptions, WordsAndTheirFallbacks)
{
    struct Case {
        const char* name;
        std::string device;
        std::function<void(const DeviceSettings&)> check;
    };
    const Case cases[] = {
        {"User with a capital reads as short term", Device("file:///a.ts", "dvb", "<HwSettings/>", "User"),
         [](const DeviceSettings& d) { EXPECT_EQ(d.bitRate.activeProfile, 1); }},
        {"user", Device("file:///a.ts", "dvb", "<HwSettings/>", "user"),
         [](const DeviceSettings& d) { EXPECT_EQ(d.bitRate.activeProfile, 2); }},
        {"missing code tables", Device("file:///a.ts"),
         [](const DeviceSettings& d) {
             EXPECT_EQ(d.CodeTableFor(3), 21);
             EXPECT_EQ(d.CodeTableFor(0), 22);
             EXPECT_EQ(d.CodeTableFor(1), 22);
         }},
        {"unknown code table word", Device("file:///a.ts", "dvb", "<HwSettings/>", "long_term", "<Dvb code_table=\"latin\"/><Isdb code_table=\"char_table_utf8\"/>"),
         [](const DeviceSettings& d) {
             EXPECT_EQ(d.CodeTableFor(0), 22);
             EXPECT_EQ(d.CodeTableFor(3), 20);
             EXPECT_EQ(d.bitRate.activeProfile, 0);
         }},
        {"unknown standard", Device("file:///a.ts", "dvb-t"), [](const DeviceSettings& d) { EXPECT_EQ(d.standard, 0); }},
        {"modulation", Device("hw://7:1", "dvb",
                              "<HwSettings><Modulation standard=\"dvbs2\" constellation=\"apsk_16\" sym_rate_bd=\"0x10\" "
                              "sym_rate_auto=\"TRUE\" Spectral_Inversion=\"notinverted\"><TunerFrequency "
                              "freq_hz=\"11836000000\" plp_id=\"3\"/><LnbControl enable=\"true\" horz_polarity=\"yes\"/>"
                              "</Modulation></HwSettings>"),
         [](const DeviceSettings& d) {
             EXPECT_TRUE(d.hw.hasModulation);
             EXPECT_EQ(d.hw.modStandard, 5);
             EXPECT_EQ(d.hw.constellation, 11);
             EXPECT_EQ(d.hw.symRateBd, 16) << "base 0: hexadecimal";
             EXPECT_TRUE(d.hw.hasSymRateAuto);
             EXPECT_TRUE(d.hw.symRateAuto);
             EXPECT_EQ(d.hw.spectralInversion, 3);
             EXPECT_EQ(d.hw.freqHz, 11836000000LL);
             EXPECT_EQ(d.hw.plpId, 3);
             EXPECT_EQ(d.hw.bandwidthMhz, -1);
             EXPECT_FALSE(d.hw.hasAntennaPower);
             EXPECT_TRUE(d.hw.hasLnbControl);
             EXPECT_TRUE(d.hw.lnbEnable);
             EXPECT_FALSE(d.hw.lnbHorizontalPolarity) << "an unknown boolean word leaves the value";
         }},
        {"seamless ip", Device("udp://239.1.1.1:5000", "dvb",
                               "<HwSettings><Ip mode=\"seamless\" vlan_id=\"12\"><Url url=\"a\" url2=\"b\"/></Ip>"
                               "<Atsc3InputMode mode=\"stltp_alp\" stltp_bandwidth=\"6\"/></HwSettings>"),
         [](const DeviceSettings& d) {
             EXPECT_TRUE(d.hw.hasIp);
             EXPECT_EQ(d.hw.ipMode, 2);
             EXPECT_EQ(d.hw.vlanId, 12);
             EXPECT_EQ(d.hw.vlanId2, -1);
             EXPECT_EQ(d.hw.url2, u"b");
             EXPECT_EQ(d.hw.atsc3InputMode, 2);
             EXPECT_EQ(d.hw.stltpBandwidth, 6);
         }},
        {"empty profile name keeps the stored one", Device("file:///a.ts"),
         [](const DeviceSettings& d) {
             EXPECT_EQ(d.tr101290.isdbProfile, u"");
             EXPECT_EQ(d.tr101290.dvbProfile, u"PD");
             EXPECT_TRUE(d.tr101290.xmlFormat);
             EXPECT_EQ(d.recording.mode, 1);
             EXPECT_TRUE(d.recording.alwaysAskForNewFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQvxOptions o;
        ASSERT_TRUE(Read(WithDevice(c.device), o));
        ASSERT_EQ(o.m_deviceSettings.size(), 2u);
        for (const auto& [key, d] : o.m_deviceSettings)
            if (key != u"hw://0:0")
                c.check(d);
    }
}

TEST(QvxOptions, TheLaterOfTwoEqualDevicesWins)
{
    std::string a = Device("file:///a.ts");
    std::string b = Edited("<BaseFileName name=\"B\"/>", "<BaseFileName name=\"Second\"/>", Device("file:///a.ts"));
    CQvxOptions o;
    ASSERT_TRUE(Read(WithDevice(a + b), o));
    ASSERT_EQ(o.m_deviceSettings.size(), 2u);
    EXPECT_EQ(o.FindDeviceSettings(u"file:///a.ts", 0)->tr101290.baseFileName, u"Second");
}

TEST(QvxOptions, CcStreamsAndGlobalWords)
{
    struct Case {
        const char* value;
        int32_t stream;
        const char16_t* written;
    };
    for (Case c : {Case{"stream1", 1, u"stream1"}, Case{"stream4", 4, u"stream4"}, Case{"stream5", 0, u"off"},
                   Case{"Stream1", 0, u"off"}}) {
        CQvxOptions o;
        Markup doc;
        ASSERT_TRUE(Read(Edited("<CC stream=\"off\"/>", std::string("<CC stream=\"") + c.value + "\"/>"), o, doc));
        EXPECT_EQ(o.ccStream, c.stream) << c.value;
        std::string written;
        RoundTrip(o, doc, &written);
        EXPECT_NE(written.find("<CC stream=\"" + ToUtf8(c.written) + "\""), std::string::npos) << written;
    }
}

// ---- writing ----------------------------------------------------------------------------------

TEST(QvxOptions, ReadWriteReadKeepsEverySetting)
{
    CQvxOptions o;
    Markup doc;
    ASSERT_TRUE(Read(DefaultText(), o, doc));
    o.pidsHex = true;
    o.screenUpdateMs = 750;
    o.ccStream = 2;
    o.fullScreenMonitor = 1;
    o.SelectDevice(u"udp://239.1.1.1:5000", 5);
    DeviceSettings& d = o.GetDeviceSettings();
    d.hw.hasIp = true;
    d.hw.ipMode = 2;
    d.hw.url = u"239.1.1.1:5000";
    d.hw.url2 = u"239.1.1.2:5000";
    d.hw.vlanId = 7;
    d.hw.hasAtsc3InputMode = true;
    d.hw.atsc3InputMode = 0;
    d.hw.hasModulation = true;
    d.hw.modStandard = 13;
    d.hw.constellation = 7;
    d.hw.freqHz = 474000000;
    d.hw.bandwidthMhz = 8;
    d.hw.plpId = 2;
    d.hw.hasAntennaPower = true;
    d.hw.antennaPower = true;
    d.codeTables = {{0, 5}, {1, 22}, {3, 21}};
    d.recording = {2, 100, 60, u"/rec/x & y.ts", true};
    d.tr101290.lastLogFile = u"/log/\u00e9t\u00e9.xml";
    d.lastUsed = ParseLastUsed(u"2024-02-29T23:59:58Z");
    o.SelectDevice(u"file:///streams/a.ts", 0);
    o.AddRecentIp(u"239.1.1.1:5000", 0);
    o.AddRecentIp(u"239.1.1.3:5000", 0);
    o.AddRecentIp(u"10.0.0.1:1234", 1);
    o.AddRecentOtt(u"https://example.invalid/a.mpd");
    o.AddRecentAtsc3(u"239.0.0.1:4937");
    o.AddRecentSmpte2110(u"239.2.2.2:20000", 1);

    std::string written;
    CQvxOptions back = RoundTrip(o, doc, &written);
    EXPECT_EQ(back.pidsHex, true);
    EXPECT_EQ(back.screenUpdateMs, 750);
    EXPECT_EQ(back.ccStream, 2);
    EXPECT_EQ(back.fullScreenMonitor, 1);
    EXPECT_EQ(back.m_currentKey, u"file:///streams/a.ts");
    auto stored = o.m_deviceSettings;
    stored.erase(u"hw://0:0");   // the template record is never written
    EXPECT_EQ(back.m_deviceSettings, stored) << written;
    EXPECT_EQ(back.recentIp, o.recentIp);
    EXPECT_EQ(back.recentIp2, o.recentIp2);
    EXPECT_EQ(back.recentOtt, o.recentOtt);
    EXPECT_EQ(back.recentAtsc3, o.recentAtsc3);
    EXPECT_EQ(back.recentSmpteAudio, o.recentSmpteAudio);
    EXPECT_TRUE(back.recentSmpteVideo.empty());
    // The schema attributes of the document that was read stay.
    EXPECT_NE(written.find("xsi:noNamespaceSchemaLocation=\"QuillonviewConfig.xsd\""), std::string::npos);
    EXPECT_EQ(written.find("path=\"hw://0:0\" last_used"), std::string::npos) << "the template record is not written";

    // Writing a second time gives the same text.
    std::string again;
    RoundTrip(back, doc, &again);
    EXPECT_EQ(again, written);
}

TEST(QvxOptions, OptionalPartsAreWrittenOnlyWhenPresent)
{
    CQvxOptions o;
    Markup doc;
    ASSERT_TRUE(Read(DefaultText(), o, doc));
    o.SelectDevice(u"hw://5:0", 0);
    DeviceSettings& d = o.GetDeviceSettings();
    d.hw.hasModulation = true;
    d.hw.modStandard = 3;   // DVB-S: the bandwidth is written even when unknown
    d.hw.freqHz = 11000000000LL;
    std::string written;
    CQvxOptions back = RoundTrip(o, doc, &written);
    EXPECT_NE(written.find("bandwidth_mhz=\"-1\""), std::string::npos) << written;
    EXPECT_EQ(written.find("AntennaPower"), std::string::npos);
    EXPECT_EQ(written.find("plp_id"), std::string::npos);
    EXPECT_EQ(written.find("<Ip"), written.find("<Ip/>")) << "no IP settings in the device";
    EXPECT_FALSE(back.FindDeviceSettings(u"hw://5:0", 0)->hw.hasAntennaPower);
}

TEST(QvxOptions, OnlyTheDefaultSourceWritesAnEmptyDeviceListThatReadsBack)
{
    CQvxOptions o;
    Markup doc;
    ASSERT_TRUE(Read(DefaultText(), o, doc));
    std::string written;
    CQvxOptions back = RoundTrip(o, doc, &written);
    EXPECT_EQ(written.find("<Device path=\"hw://0:0\" last_used"), std::string::npos);
    EXPECT_TRUE(back.m_deviceSettings.empty());
}

TEST(QvxOptions, LastUsedTimesRoundTripToTheSecond)
{
    for (int64_t t : {int64_t(0), int64_t(1470306780), int64_t(1709251198), int64_t(4102444799)})
        EXPECT_EQ(ParseLastUsed(FormatLastUsed(t)), t) << t;
    EXPECT_EQ(FormatLastUsed(1470306780), u"2016-08-04T10:33:00Z");
    EXPECT_EQ(ParseLastUsed(u"2000"), ParseLastUsed(u"1975-03-24T00:00:00Z")) << "no separators: the defaults";
}

// ---- sources ----------------------------------------------------------------------------------

TEST(QvxOptions, SelectingASourceMakesItsKeyFromTheStandard)
{
    CQvxOptions o;
    ASSERT_TRUE(Read(DefaultText(), o));
    o.SelectDevice(u"239.1.1.1:5000", 5);
    EXPECT_EQ(o.m_currentKey, u"atsc3$239.1.1.1:5000");
    o.SelectDevice(u"239.1.1.1:5000", 1);
    EXPECT_EQ(o.m_currentKey, u"239.1.1.1:5000");
    EXPECT_EQ(o.GetDeviceSettings().standard, 1);
    o.SelectDevice(u"x", -1);
    EXPECT_EQ(o.m_currentKey, u"unknown$x");
    EXPECT_NE(o.FindDeviceSettings(u"239.1.1.1:5000", -1), nullptr) << "-1 looks up the plain URL";
    EXPECT_EQ(o.FindDeviceSettings(u"239.1.1.1:5000", 7), nullptr);
    // A new source starts as a copy of the current one.
    o.GetDeviceSettings().recording.maxSizeMb = 77;
    o.SelectDevice(u"file:///b.ts", 0);
    EXPECT_EQ(o.GetDeviceSettings().recording.maxSizeMb, 77);
}

TEST(QvxOptions, PruningKeepsTheNewestAndNeverTheCurrentOrDefault)
{
    int64_t clock = 1'700'000'000;
    auto savedNow = CQvxOptions::s_now;
    CQvxOptions::s_now = [&] { return clock; };
    CQvxOptions o;
    ASSERT_TRUE(Read(DefaultText(), o));
    o.SelectDevice(u"file:///first.ts", 0);
    for (int i = 0; i < 200; ++i) {
        ++clock;
        o.SelectDevice(u"file:///s" + Int32ToText(i) + u".ts", 0);
    }
    // 201 sources and the default: the two oldest sources went.
    EXPECT_EQ(o.m_deviceSettings.size(), 200u);
    EXPECT_EQ(o.FindDeviceSettings(u"file:///first.ts", 0), nullptr);
    EXPECT_EQ(o.FindDeviceSettings(u"file:///s0.ts", 0), nullptr);
    EXPECT_NE(o.FindDeviceSettings(u"file:///s1.ts", 0), nullptr);
    EXPECT_EQ(o.m_currentKey, u"file:///s199.ts");
    o.m_currentKey = u"file:///s1.ts";   // the oldest left is the current source at exit
    o.PruneDeviceSettings(CQvxOptions::kPruneLimitExit, o.m_currentKey);
    EXPECT_EQ(o.m_deviceSettings.size(), 50u);
    EXPECT_NE(o.FindDeviceSettings(u"file:///s1.ts", 0), nullptr);
    EXPECT_NE(o.FindDeviceSettings(u"hw://0:0", 0), nullptr);
    EXPECT_NE(o.FindDeviceSettings(u"file:///s199.ts", 0), nullptr);
    EXPECT_EQ(o.FindDeviceSettings(u"file:///s150.ts", 0), nullptr);
    CQvxOptions::s_now = savedNow;
}

TEST(QvxOptions, AnAbsentHardwareSourceUnusedFor30DaysGoesFirst)
{
    const int64_t now = 1'700'000'000;
    auto savedNow = CQvxOptions::s_now;
    auto savedAttach = CQvxOptions::s_deviceAttachable;
    CQvxOptions::s_now = [&] { return now; };
    for (bool present : {false, true}) {
        CQvxOptions::s_deviceAttachable = [&](uint64_t serial) { return present && serial == 42; };
        CQvxOptions o;
        auto add = [&](std::u16string url, int64_t lastUsed) {
            DeviceSettings d;
            d.sourceUrl = url;
            d.standard = 0;
            d.lastUsed = lastUsed;
            o.StoreDeviceSettings(d, true);
        };
        add(u"file:///old.ts", now - 100 * 86400);
        add(u"hw://42:1", now - 31 * 86400);
        add(u"file:///new.ts", now);
        o.PruneDeviceSettings(2, u"");
        if (present) {
            EXPECT_EQ(o.FindDeviceSettings(u"file:///old.ts", 0), nullptr) << "a present device is kept";
            EXPECT_NE(o.FindDeviceSettings(u"hw://42:1", 0), nullptr);
        } else {
            EXPECT_EQ(o.FindDeviceSettings(u"hw://42:1", 0), nullptr) << "the absent device goes first";
            EXPECT_NE(o.FindDeviceSettings(u"file:///old.ts", 0), nullptr);
        }
    }
    CQvxOptions::s_now = savedNow;
    CQvxOptions::s_deviceAttachable = savedAttach;
}

// The program's own test of presence: the device library attaches to the serial number.
TEST(QvxOptions, PruningAsksTheDeviceLibraryWhetherAHardwareSourceIsPresent)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::string xml = R"(<catalogue><zqeservice/><driver name="ZqPcie" version="2.1.0.0"/>
      <device family="pcie" type="2180" serial="2180000001" firmware="7" bus="3" slot="2">
        <port caps="52 86" mac="00:14:f4:00:00:01"/></device></catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    const int64_t now = 1'700'000'000;
    auto savedNow = CQvxOptions::s_now;
    CQvxOptions::s_now = [&] { return now; };
    CQvxOptions o;
    for (const auto& [url, age] : {std::pair<std::u16string, int64_t>{u"file:///old.ts", 100},
                                   {u"hw://2180000001:1", 40}, {u"hw://2180000002:1", 31},
                                   {u"file:///new.ts", 0}}) {
        DeviceSettings d;
        d.sourceUrl = url;
        d.standard = 0;
        d.lastUsed = now - age * 86400;
        o.StoreDeviceSettings(d, true);
    }
    o.PruneDeviceSettings(3, u"");
    EXPECT_EQ(o.FindDeviceSettings(u"hw://2180000002:1", 0), nullptr) << "the absent card's record goes first";
    o.PruneDeviceSettings(2, u"");
    EXPECT_NE(o.FindDeviceSettings(u"hw://2180000001:1", 0), nullptr) << "the present card is kept";
    EXPECT_EQ(o.FindDeviceSettings(u"file:///old.ts", 0), nullptr) << "then the oldest goes";
    SimDevices::Instance().Clear();
    CQvxOptions::s_now = savedNow;
}

TEST(QvxOptions, RecentListsKeepTenNewestFirst)
{
    CQvxOptions o;
    for (int i = 0; i < 10; ++i)
        o.AddRecentIp(u"10.0.0." + Int32ToText(i), 0);
    EXPECT_EQ(o.recentIp.front(), u"10.0.0.9");
    o.AddRecentIp(u"10.0.0.10", 0);
    EXPECT_EQ(o.recentIp.size(), 10u);
    EXPECT_EQ(o.recentIp.front(), u"10.0.0.10");
    EXPECT_EQ(o.recentIp.back(), u"10.0.0.1") << "the oldest was dropped";
    o.AddRecentIp(u"10.0.0.5", 0);
    EXPECT_EQ(o.recentIp.size(), 10u);
    EXPECT_EQ(o.recentIp.front(), u"10.0.0.5");
    EXPECT_EQ(std::count(o.recentIp.begin(), o.recentIp.end(), u"10.0.0.5"), 1);
}

TEST(QvxOptions, PasswordsTypedIntoUrlsNeverReachTheSettingsFile)
{
    CQvxOptions o;
    Markup doc;
    ASSERT_TRUE(Read(DefaultText(), o, doc));
    o.AddRecentOtt(u"https://anna:secret@cdn.example/live.mpd");
    o.AddRecentOtt(u"https://anna:other@cdn.example/live.mpd");   // the same address: one entry
    o.AddRecentIp(u"udp://10.0.0.1@239.1.1.1:1234", 0);             // a source address is no secret
    o.SelectDevice(u"https://bob:hunter2@cdn.example/b.mpd", 4);
    // The addresses of the input parameters stored for a source.
    o.GetDeviceSettings().hw.hasIp = true;
    o.GetDeviceSettings().hw.ipMode = 2;
    o.GetDeviceSettings().hw.url = u"udp://carl:letmein@239.1.1.1:1234";
    o.GetDeviceSettings().hw.url2 = u"udp://carl:opensesame@239.1.1.2:1234";
    EXPECT_EQ(o.recentOtt.front(), u"https://anna@cdn.example/live.mpd");
    EXPECT_EQ(o.recentOtt.size(), 1u);
    std::string written;
    const CQvxOptions back = RoundTrip(o, doc, &written);
    EXPECT_EQ(written.find("secret"), std::string::npos);
    EXPECT_EQ(written.find("hunter2"), std::string::npos);
    EXPECT_EQ(written.find("letmein"), std::string::npos);
    EXPECT_EQ(written.find("opensesame"), std::string::npos);
    EXPECT_NE(written.find("carl@239.1.1.2"), std::string::npos);
    EXPECT_NE(written.find("bob@cdn.example"), std::string::npos);
    EXPECT_EQ(back.recentIp.front(), u"udp://10.0.0.1@239.1.1.1:1234");
    // A settings file written by an older build with a password in it is read without it.
    CQvxOptions old;
    ASSERT_TRUE(Read(Edited("<Ott/>", "<Ott><Url url=\"https://x:pw@h/a.mpd\"/></Ott>"), old));
    ASSERT_FALSE(old.recentOtt.empty());
    EXPECT_EQ(old.recentOtt.front(), u"https://x@h/a.mpd");
}

// ---- the settings file ------------------------------------------------------------------------

TEST(SettingsFile, TheWrittenFileIsWellFormedXmlAndReadsBack)
{
    ScratchFolder dir;
    const fs::path user = dir.Path() / "Quillonview.qxc";
    auto cp = SettingsFile::Load({}, user);
        SettingsChoice& c = *cp;
    EXPECT_EQ(c.source, SettingsChoice::Source::BuiltIn);
    CQvxOptions options = c.options;
    options.SelectDevice(u"file:///a.ts", 3);
    options.pcrAcUpdateMs = 1234;
    ASSERT_TRUE(SettingsFile::Save(c, options));
    ASSERT_TRUE(fs::exists(user));
    EXPECT_FALSE(fs::exists(dir.Path() / "Quillonview.qxc.tmp"));
    const std::string text = ReadFile(user);
    EXPECT_NE(text.substr(0, 5), "\xEF\xBB\xBF<?") << "no byte-order mark";
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + user.string() + "'").c_str()), 0);
    }
    auto againP = SettingsFile::Load({}, user);
    SettingsChoice& again = *againP;
    EXPECT_EQ(again.source, SettingsChoice::Source::UserFile);
    EXPECT_EQ(again.options.pcrAcUpdateMs, 1234);
    EXPECT_EQ(again.options.m_currentKey, u"file:///a.ts");
    EXPECT_EQ(again.options.GetDeviceSettings().standard, 3);
}

TEST(SettingsFile, AnotherVersionIsIgnoredButKeptAsABackup)
{
    ScratchFolder dir;
    const fs::path user = dir.Path() / "Quillonview.qxc";
    const std::string old = Edited("file_version=\"310\"", "file_version=\"309\"", Edited("\"5000\"", "\"1111\""));
    WriteFile(user, old);
    auto cp = SettingsFile::Load({}, user);
        SettingsChoice& c = *cp;
    EXPECT_EQ(c.source, SettingsChoice::Source::BuiltIn);
    EXPECT_EQ(c.options.pcrAcUpdateMs, 5000);
    ASSERT_TRUE(c.backupOfOtherVersion.has_value());
    EXPECT_EQ(c.otherVersion, 309);
    EXPECT_EQ(ReadFile(*c.backupOfOtherVersion), old);
    CQvxOptions options = c.options;
    ASSERT_TRUE(SettingsFile::Save(c, options));
    EXPECT_NE(ReadFile(user).find("file_version=\"310\""), std::string::npos) << "replaced at exit";
    EXPECT_EQ(ReadFile(*c.backupOfOtherVersion), old) << "the backup stays";
}

TEST(SettingsFile, CommandLineSettingsWinButAreNeverWrittenOverTheUsersFile)
{
    ScratchFolder dir;
    const fs::path user = dir.Path() / "Quillonview.qxc";
    const fs::path cf = dir.Path() / "lab.qxc";
    WriteFile(user, WithDevice(Device("file:///user.ts")));
    WriteFile(cf, Edited("\"2000\"", "\"900\"", WithDevice(Device("file:///lab.ts"))));
    const std::string userBefore = ReadFile(user);
    auto cp = SettingsFile::Load(cf, user);
        SettingsChoice& c = *cp;
    EXPECT_EQ(c.source, SettingsChoice::Source::CommandLine);
    EXPECT_EQ(c.options.screenUpdateMs, 900);
    EXPECT_NE(c.options.FindDeviceSettings(u"file:///user.ts", 0), nullptr) << "the user's sources are added";
    EXPECT_NE(c.options.FindDeviceSettings(u"file:///lab.ts", 0), nullptr);
    CQvxOptions options = c.options;
    options.screenUpdateMs = 901;
    ASSERT_TRUE(SettingsFile::Save(c, options));
    EXPECT_EQ(ReadFile(user), userBefore);
    EXPECT_EQ(c.writePath, dir.Path() / SettingsFile::kCommandLineFileName);
    EXPECT_NE(ReadFile(c.writePath).find("\"901\""), std::string::npos);
    EXPECT_EQ(ReadFile(cf).find("\"901\""), std::string::npos) << "the -cf file itself is left alone";

    // A -cf file of another version is ignored: the user's file is chosen.
    WriteFile(cf, Edited("file_version=\"310\"", "file_version=\"1\""));
    EXPECT_EQ(SettingsFile::Load(cf, user)->source, SettingsChoice::Source::UserFile);
}

TEST(SettingsFile, AFailedWriteLeavesTheOldFile)
{
    ScratchFolder dir;
    const fs::path user = dir.Path() / "Quillonview.qxc";
    WriteFile(user, DefaultText());
    fs::create_directory(dir.Path() / "Quillonview.qxc.tmp");   // the temporary file cannot be made
    Markup doc;
    ASSERT_TRUE(doc.SetDocumentString(u"<QuillonviewConfig file_version=\"1\"/>"));
    EXPECT_FALSE(WriteXmlFileAtomically(user, doc));
    EXPECT_EQ(ReadFile(user), DefaultText());
}

TEST(SettingsFile, UnreadableFilesAreIgnored)
{
    ScratchFolder dir;
    const fs::path user = dir.Path() / "Quillonview.qxc";
    for (const std::string& text : {std::string("<QuillonviewConfig"), std::string(""), std::string("\xEF\xBB\xBF") + DefaultText()}) {
        WriteFile(user, text);
        auto cp = SettingsFile::Load(dir.Path() / "missing.qxc", user);
        SettingsChoice& c = *cp;
        EXPECT_EQ(c.source, text.size() > 100 ? SettingsChoice::Source::UserFile : SettingsChoice::Source::BuiltIn);
        EXPECT_FALSE(c.backupOfOtherVersion.has_value());
    }
}

}  // namespace

}  // namespace QvxOptionsTestLocal
