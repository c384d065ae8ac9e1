// The simulated-device guide (docs/devices.md) and what it promises: every worked catalogue is
// cut from the page, read, installed, and each of its ports attached through the public objects;
// a port a catalogue leaves without what its attach needs is named with the element to add.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimCatalogueCheck.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace DeviceGuideTestLocal {
namespace {

using namespace Platform::Devices;
using Zqapi::ZqDeviceInt;
using Zqapi::ZqInpChannel;

struct GuideExample {
    // Blocks that share a heading share a title, and a block with no "### " heading above it gets
    // an empty one. The test uses it to label failures.
    std::string m_Title;  // the heading above it
    std::string m_Xml;
};

// The ```xml blocks of the page, each with the "###" heading before it.
std::vector<GuideExample> CutExamples(const std::string& page)
{
    std::vector<GuideExample> out;
    std::istringstream in(page);
    std::string line, title;
    bool inBlock = false;
    GuideExample current;
    while (std::getline(in, line)) {
        // Headings count only outside a block, so a line of XML text starting with "### " cannot
        // change the title. The 4 skips the three signs and the space: "### Two ports" gives "Two
        // ports".
        if (!inBlock && line.rfind("### ", 0) == 0) title = line.substr(4);
        // The fence must be the whole line. Blocks in another language, or a fence with trailing
        // characters, are passed over.
        if (!inBlock && line == "```xml") {
            inBlock = true;
            current = {title, {}};
        } else if (inBlock && line == "```") {
            inBlock = false;
            // A block is kept only when its closing fence is reached, so one cut short by the end
            // of the page is not returned.
            out.push_back(current);
        } else if (inBlock) {
            // getline drops the line end, so it is put back to keep attributes on neighbouring
            // lines apart.
            current.m_Xml += line + "\n";
        }
    }
    return out;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that itself contains the
    // searched text is not replaced again. The searched text must not be empty: an empty one is
    // found at each position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool HasCap(const SimPortConfig& port, int cap)
{
    return std::find(port.m_Caps.begin(), port.m_Caps.end(), cap) != port.m_Caps.end();
}

// Points the pipe directory at a scratch folder before a test installs devices, and empties both
// device registries afterwards. The registries are shared instances, so an ASSERT that leaves a
// test halfway would otherwise leave its devices for the next one.
class DeviceGuide : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        std::filesystem::create_directories(m_Scratch / "run");
        std::filesystem::create_directories(m_Scratch / "work");
    }
    void TearDown() override
    {
        SimDevices::Instance().Clear();
        SimNetworkDevices::Instance().Clear();
    }

    // The page's paths made absolute: the shared captures, the committed fixtures, and the
    // reader's own folder ($WORK), where every file an example names is made (a second of zeros).
    std::string Resolve(std::string xml)
    {
        // The opening quote is part of the searched text, so a path is changed only where it
        // begins an attribute value. With a shared folder of /data, "../shared/testdata/peer/a.ts"
        // becomes "/data/peer/a.ts".
        Replace(xml, "\"../shared/testdata/", "\"" + std::string(QV_SHARED_TESTDATA) + "/");
        Replace(xml, "\"tests/fixtures/", "\"" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/");
        std::smatch m;
        // The search eats its way through a copy, because the whole text is still needed for the
        // replacement below. The files must be made before that replacement, since it removes the
        // $WORK marks the pattern looks for.
        std::string scan = xml;
        while (std::regex_search(scan, m, std::regex(R"(\$WORK/([A-Za-z0-9_.-]+))"))) {
            // 1 << 20 is 1048576 bytes. The stream is a temporary, so the file is closed by the
            // end of this statement; a name that occurs twice is just written again with the same
            // content. The pattern has no slash, so names lie directly in the work folder.
            std::ofstream(m_Scratch / "work" / m[1].str(), std::ios::binary) << std::string(1 << 20, '\0');
            scan = m.suffix();
        }
        Replace(xml, "$WORK/", (m_Scratch / "work").string() + "/");
        return xml;
    }

    // Declared before the environment guard and so destroyed after it: the folder outlives the
    // guard that names it.
    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
};

TEST_F(DeviceGuide, EveryWorkedCatalogueOpensItsPorts)
{
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/docs/devices.md");
    ASSERT_TRUE(file) << "docs/devices.md";
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<GuideExample> examples = CutExamples(page);
    // Without this, a page whose fences changed would yield no examples and the loop below would
    // pass having checked nothing. It stands before the skip, so a missing or empty page fails
    // even where the captures are absent.
    ASSERT_FALSE(examples.empty());
    if (!std::filesystem::exists(std::filesystem::path(QV_SHARED_TESTDATA) / "peer"))
        GTEST_SKIP() << "the shared captures are not there (" << QV_SHARED_TESTDATA << ")";

    for (const GuideExample& example : examples) {
        SCOPED_TRACE(example.m_Title);
        const std::string xml = Resolve(example.m_Xml);
        // Every file the example reads is there: a path that went stale fails here, not in a reader's hands.
        std::smatch m;
        std::string scan = xml;
        // Only values starting with a slash match, which is what Resolve makes of the page's
        // paths. The raw string needs its own delimiter because the pattern contains a parenthesis
        // followed by a quote.
        while (std::regex_search(scan, m, std::regex(R"re((ts|baseband|pcap|iq|picture|file)="(/[^"]+)")re"))) {
            // An <output> anywhere in the example exempts all its file= values, since such a file
            // may be one to be written. The other attributes are still checked.
            if (m[1].str() != "file" || xml.find("<output") == std::string::npos) {
                EXPECT_TRUE(std::filesystem::exists(m[2].str())) << m[2].str();
            }
            scan = m.suffix();
        }
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
        EXPECT_TRUE(catalogue.m_ZqeService) << "every worked catalogue lists the network devices (no Probe)";
        // Calling front() is fine here: the message is evaluated only when the expectation fails,
        // and then the list has an entry.
        EXPECT_TRUE(SimCatalogueProblems(catalogue).empty()) << SimCatalogueProblems(catalogue).front();
        SimDevices::Instance().Install(catalogue);
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;

        int opened = 0;
        for (const SimDeviceConfig& device : catalogue.m_Devices) {
            // The family decides the last argument of the attach below, and also lets a port
            // through without capability 52.
            const bool network = device.m_Family == "network";
            ZqDeviceInt card;
            ASSERT_EQ(card.AttachToSerialInt(device.m_Serial, false, network), Zqapi::ZQAPI_OK) << device.m_Serial;
            // The library counts ports from 1 and the catalogue's vector from 0, so port 1 is
            // m_Ports[0].
            for (int p = 1; p <= static_cast<int>(device.m_Ports.size()); ++p) {
                SCOPED_TRACE("port " + std::to_string(p));
                const SimPortConfig& port = device.m_Ports[static_cast<std::size_t>(p - 1)];
                Zqapi::ZQAPI_RESULT r = Zqapi::ZQAPI_OK;
                // A negative standard means the port has no SDI frame buffer and takes the receive
                // path below; 0 and above takes the matrix path.
                if (port.m_SdiFb.m_Standard >= 0) {
                    // An SDI port of the matrix framework: a row's port in the port's standard.
                    Zqapi::ZqMxPort row(Zqapi::ZqVideoStandard{port.m_SdiFb.m_Standard, 0}, -1);
                    r = row.AddPort(&card, p);
                    EXPECT_TRUE(Zqapi::ZqSuccess(r)) << Zqapi::ZqResultToString(r);
                    EXPECT_NE(row.Impl(), nullptr);
                } else {
                    // Receive ports: of the classic and function-block cards those with the input
                    // capability, every port of a network or second-generation device here.
                    ASSERT_TRUE(network || device.m_Family == "bb2" || HasCap(port, 52)) << "a port of no known kind";
                    ZqInpChannel channel;
                    r = channel.AttachToPort(&card, p, true, false);
                    EXPECT_TRUE(Zqapi::ZqSuccess(r)) << Zqapi::ZqResultToString(r);
                    // A failed attach leaves nothing to detach. The channel, like the row above,
                    // is finished with inside the port loop, before the card it was given is
                    // detached.
                    if (channel.IsAttached()) channel.Detach(1);
                }
                opened += Zqapi::ZqSuccess(r) ? 1 : 0;
            }
            card.Detach();
        }
        // Catches an example that lists no devices or no ports, for which the loops above check
        // nothing.
        EXPECT_GT(opened, 0);
        // Each example starts with empty registries, so a serial number used by two examples does
        // not meet itself.
        SimNetworkDevices::Instance().Clear();
        SimDevices::Instance().Clear();
    }
}

// The catalogue's refusals and what it says of a port left without what its attach needs.
TEST(DeviceGuideRefusals, APortLeftWithoutWhatItsAttachNeedsIsNamedWithTheElementToAdd)
{
    struct Case {
        // The port's XML, placed as the single port of one PCIe device. The serial 2144000777 in
        // that wrapper recurs in the expected texts and in the lookups below, so they change
        // together.
        const char* m_Port;
        const char* m_Expected;  // empty: nothing to say
    };
    // The capabilities pick the kind of port and the io items present are taken off what that kind
    // needs. The first row gives groups 0 and 1, so only group 16 is named; the second gives none,
    // so all three are. The third row has 80 as the ASI rows do, but 89 makes it a demodulator:
    // group 1 wants 37 instead of 34, and no genlock is asked for.
    const Case cases[] = {
        {R"(<port caps="52 80 86"><io group="0" value="21"/><io group="1" value="34"/></port>)",
         R"(port 1 of 2144000777: an ASI port needs the genlock item <io group="16" value="19" sub="-1"/>)"},
        {R"(<port caps="52 80 86"/>)",
         R"(port 1 of 2144000777: an ASI port needs the direction item <io group="0" value="21" sub="-1"/>, )"
         R"(the standard item <io group="1" value="34" sub="-1"/> and the genlock item <io group="16" value="19" sub="-1"/>)"},
        {R"(<port caps="52 89 80 201"><io group="0" value="21"/></port>)",
         R"(port 1 of 2144000777: a demodulator port needs the standard item <io group="1" value="37" sub="-1"/>)"},
        {R"(<port caps="52 99"><io group="0" value="21"/><io group="1" value="47"/></port>)",
         R"(port 1 of 2144000777: an SDI port needs the genlock item <io group="16" value="19" sub="-1"/>)"},
        // An SDI port with a frame buffer is read through the frame channels; an output port and
        // a complete ASI port need nothing more.
        {R"(<port caps="52 99"><sdi standard="67"/></port>)", ""},
        {R"(<port caps="56 80 86"/>)", ""},
        {R"(<port caps="52 80 86"><io group="0" value="21"/><io group="1" value="34"/><io group="16" value="19"/></port>)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Port);
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(ParseSimCatalogue(std::string(R"(<catalogue><device family="pcie" type="2144" serial="2144000777">)") +
                                          c.m_Port + "</device></catalogue>",
                                      catalogue, error))
            << error;
        // The index is 0 for the port that the text calls port 1.
        EXPECT_EQ(SimPortProblems(catalogue.m_Devices.at(0), 0), c.m_Expected);
        const std::vector<std::string> all = SimCatalogueProblems(catalogue);
        // Problems are counted per port, not per missing item: the second row lacks three items
        // and still gives one entry.
        EXPECT_EQ(all.size(), *c.m_Expected ? 1u : 0u);

        // The installed device says the same, and the attach it predicts does fail.
        PlatformTest::ScratchFolder scratch;
        PlatformTest::EnvGuard pipes("ZQAPI_PIPE_DIR");
        pipes.Set(scratch.Path().string());
        SimDevices::Instance().Install(catalogue);
        EXPECT_EQ(SimDevices::Instance().PortProblems(2144000777, 0), c.m_Expected);
        // Rows with an empty expectation stop at the texts; their attach is not tried here.
        if (*c.m_Expected) {
            ZqDeviceInt card;
            ASSERT_EQ(card.AttachToSerialInt(2144000777, false, false), Zqapi::ZQAPI_OK);
            ZqInpChannel channel;
            EXPECT_TRUE(Zqapi::ZqFailed(channel.AttachToPort(&card, 1, true, false)));
            card.Detach();
        }
        SimDevices::Instance().Clear();
    }
}

TEST(DeviceGuideRefusals, AReadersRefusalNamesTheDeviceAndThePort)
{
    // A device is named by its serial if it has one, otherwise by its place counted from 1, as
    // "device 2" in the second row shows; there the first device is accepted without a serial.
    // Ports also count from 1: in the first row the empty port is port 1 and the doubled input is
    // on port 2.
    const struct {
        const char* m_Xml;
        const char* m_Expected;
    } cases[] = {
        {R"(<catalogue><device family="pcie" serial="2180000001"><port/><port><input ts="a" rate="1"/><input ts="b" rate="1"/></port></device></catalogue>)",
         "device 2180000001: port 2: a port has one <input>"},
        {R"(<catalogue><device family="pcie"/><device family="disk"/></catalogue>)",
         "device 2: unknown device family \"disk\""},
        {R"(<catalogue><device family="pcie" serial="7" type="x"/></catalogue>)",
         "device 7: attribute type of <device> is not a 32-bit number"},
        {R"(<catalogue><device family="pcie" serial="2191000001" blocks="1"><port caps="80 94"><input pcap="c" latency="-1"/></port></device></catalogue>)",
         "device 2191000001: port 1: a pipe's latency lies between 0 and 1000000 microseconds"},
    };
    for (const auto& c : cases) {
        SimCatalogue catalogue;
        std::string error;
        EXPECT_FALSE(ParseSimCatalogue(c.m_Xml, catalogue, error)) << c.m_Xml;
        EXPECT_EQ(error, c.m_Expected);
    }
}

// What the device library can do without, the catalogue may leave out.
TEST(DeviceGuideDefaults, AScriptedDemodulatorGetsItsBandsTuningLimitsAndPcieCardsADriverTheLibraryAccepts)
{
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(R"(<catalogue><device family="pcie" type="2139" serial="1">
        <port caps="52 89 201"><demod freq="474000000" mod="11"/></port>
        <port caps="52 89 198"><demod freq="1550000000" mod="33"/></port>
        <port caps="52 89 198 200"><demod freq="1550000000" mod="33"/></port>
        <port caps="52 89 201"/>
        <port caps="52 89 201"><property name="MOD_FREQ_MAX" value="700"/><demod freq="474000000" mod="11"/></port>
      </device></catalogue>)",
                                  catalogue, error))
        << error;
    // The limits checked below are read from this result, not from the catalogue as parsed.
    const SimDeviceConfig device = SimWithPortDefaults(catalogue.m_Devices.at(0));
    // Takes a port index from 0 and returns the first property of that name. -1 stands for a
    // missing property and differs from all the limits expected here.
    const auto limit = [&](int port, const char* name) -> long long {
        for (const SimPortProperty& p : device.m_Ports.at(static_cast<std::size_t>(port)).m_Properties)
            if (p.m_Name == name) return p.m_Value;
        return -1;
    };
    // The limits are a millionth of the scale of freq: 474000000 lies as 474 between 50 and 862,
    // and 1550000000 as 1550 between 950 and 2150.
    EXPECT_EQ(limit(0, "MOD_FREQ_MIN"), 50);
    EXPECT_EQ(limit(0, "MOD_FREQ_ABSMAX"), 862);
    EXPECT_EQ(limit(1, "MOD_FREQ_MIN"), 950);
    EXPECT_EQ(limit(1, "MOD_FREQ_MAX"), 2150);
    // The capabilities choose the range, not the scripted frequency. This port has the same
    // <demod> line as the one before it, but the added 200 gives it 862 instead of 2150.
    EXPECT_EQ(limit(2, "MOD_FREQ_MAX"), 862) << "a port of both bands keeps the terrestrial range";
    // It has the capabilities of the first port, so the missing <demod> line alone makes the
    // difference.
    EXPECT_EQ(limit(3, "MOD_FREQ_MAX"), -1) << "a bare demodulator port stays as the catalogue gives it";
    EXPECT_EQ(limit(4, "MOD_FREQ_MAX"), 700) << "a limit the catalogue gives is kept";
    // Defaults are filled in property by property: giving MOD_FREQ_MAX does not stop
    // MOD_FREQ_ABSMAX from being added.
    EXPECT_EQ(limit(4, "MOD_FREQ_ABSMAX"), 862);

    // A function-block card's IP port without a <driver> line gets past the network function's
    // version check (an older driver named in the catalogue is refused there).
    PlatformTest::ScratchFolder scratch;
    PlatformTest::EnvGuard pipes("ZQAPI_PIPE_DIR");
    pipes.Set(scratch.Path().string());
    for (const char* driver : {"", R"(<driver name="ZqPcie" version="1.3.1.0"/>)"}) {
        SCOPED_TRACE(driver);
        // Both variants must parse: the older driver is refused at the attach, not by the reader.
        ASSERT_TRUE(ParseSimCatalogue(std::string("<catalogue>") + driver +
                                          R"(<device family="pcie" type="2191" serial="2191000009" blocks="1">
            <port caps="52 80 94" mac="02:00:5e:10:00:09"/></device></catalogue>)",
                                      catalogue, error))
            << error;
        SimDevices::Instance().Install(catalogue);
        ZqDeviceInt card;
        ASSERT_EQ(card.AttachToSerialInt(2191000009, false, false), Zqapi::ZQAPI_OK);
        ZqInpChannel channel;
        const Zqapi::ZQAPI_RESULT r = channel.AttachToPort(&card, 1, true, false);
        // An empty string is the run without a <driver> line, which must attach. The exact code is
        // compared for the other, so that a failure for some different reason does not pass as the
        // version check.
        if (*driver)
            EXPECT_EQ(r, Zqapi::ZQAPI_E_DRIVER_INCOMP);
        else
            EXPECT_TRUE(Zqapi::ZqSuccess(r)) << Zqapi::ZqResultToString(r);
        if (channel.IsAttached()) channel.Detach(1);
        card.Detach();
        SimDevices::Instance().Clear();
    }
}

}  // namespace
}  // namespace DeviceGuideTestLocal
