// Ports and configuration of an attached device: the port table, the port direction, the
// I/O-configuration checks, the SFP module's memory, VPD items, and the drivers' versions.

#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/public/device/ZqDrivers.h"
#include "tests/Zqapi/device/DeviceTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace DevicePortsTestLocal {
namespace {

using namespace Zqapi;
using namespace DeviceTestCatalogue;
using Platform::Devices::ParseSimCatalogue;
using Platform::Devices::SimDevices;

// Runs device calls against the simulated devices held by the SimDevices singleton: a catalogue is
// installed, a device is attached by serial number, and results, filled buffers and the
// simulator's own logs are compared with expected ones. Tests on this fixture start from the
// Small() catalogue with one card attached, while the plain tests install a catalogue themselves
// where they need one. The singleton outlives a single test, so a catalogue has to be installed
// before the attach and cleared after the last use, or the next test would still find its devices.
class DevicePorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The attach looks for the serial number among the installed devices, so the catalogue has
        // to come first.
        SimDevices::Instance().Install(Small());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an
        // unattached card; TearDown still runs.
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        // The card is released while its simulated device still exists; only then is the catalogue
        // emptied.
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    ZqDevice m_Card;
};

// Calls the same query with room for 0, 2 and 4 entries. A short buffer is filled as far as it
// goes, and the count reports the full number of ports whatever the room.
TEST_F(DevicePorts, PortDescriptionsAndDirectionIndexes)
{
    std::vector<ZqPortDesc> descs(4);
    // 99 is no port of this four-port card, so finding it again after the call proves that the
    // entry was not touched.
    descs[0].m_Port = 99;
    // Starts at a value the call cannot return as a count, so that the 4 below is known to have
    // been written by the failing call.
    std::int32_t count = -1;
    EXPECT_EQ(m_Card.GetPortDescs(0, &count, descs.data()), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(descs[0].m_Port, 99);  // nothing written

    EXPECT_EQ(m_Card.GetPortDescs(2, &count, descs.data()), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(descs[1].m_Port, 2);
    // With room for two, the third entry keeps its default port number 0 although the buffer
    // itself has four elements.
    EXPECT_EQ(descs[2].m_Port, 0);

    ASSERT_EQ(m_Card.GetPortDescs(4, &count, descs.data()), ZQAPI_OK);
    const std::int32_t ports[] = {1, 2, 3, 4};
    const std::int32_t directions[] = {1, 2, 1, 3};
    // The index counts from 0 within one direction: inputs 1 and 3 get 0 and 1, output 2 starts
    // again at 0, and the IP port has no index, hence -1.
    const std::int32_t indexes[] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(descs[i].m_Port, ports[i]);
        EXPECT_EQ(descs[i].m_Direction, directions[i]);
        EXPECT_EQ(descs[i].m_DirectionIndex, indexes[i]);
        EXPECT_EQ(descs[i].m_DeviceDesc.m_Serial, kCardSerial);
    }
    EXPECT_TRUE(descs[3].m_Caps.Has(kIp));
    EXPECT_TRUE(descs[0].m_Caps.Has(kAsi));
    // The IP port's MAC address; no host adapter has it, so no address is found.
    const std::uint8_t mac[8] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01, 0, 0};
    // The field is eight bytes wide; the six address bytes come first and the last two must be
    // zero.
    EXPECT_EQ(std::memcmp(descs[3].m_MacAddr, mac, 8), 0);
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(descs[3].m_IpAddr, zero, 4), 0);
    EXPECT_EQ(std::memcmp(descs[3].m_IpV6Addr[0], zero, 16), 0);
}

// Puts one port per case on a single card, so the case at index i is port i + 1. Capabilities
// decide the direction where they leave no choice; a port that can be both input and output takes
// it from its group 0 setting.
TEST(DevicePortDirection, FromCapabilitiesAndTheIoDirectionGroup)
{
    SimDeviceConfig d;
    d.m_Family = "pci";
    d.m_TypeNumber = 2111;
    d.m_Serial = 2111000001;
    struct Case {
        SimPortConfig port;
        std::int32_t direction;
    };
    // The inner braces begin with group, value and sub-value. Plain output 0, 25, 25 gives 2, but
    // the same value with sub-value 27 (double buffer) gives 4 and with 30 (loop-through) gives 8.
    // A disabled port gives 0, although it has the input capability.
    const Case cases[] = {
        {Port({kInput, kAsi}), 1},
        {Port({kOutput, kAsi}), 2},
        {Port({kIp}), 3},
        {Port({kAsi}), 0},
        {Port({kInput, kOutput}, {{0, 21, 21, -1, -1}}), 1},
        {Port({kInput, kOutput}, {{0, 25, 25, -1, -1}}), 2},
        {Port({kInput, kOutput, kDblBuf}, {{0, 25, 27, -1, -1}}), 4},
        {Port({kOutput, kLoopThr}, {{0, 25, 30, -1, -1}}), 8},
        {Port({kInput, kDisabled}, {{0, 20, -1, -1, -1}}), 0},
        {Port({kInput, kOutput}), -1},  // configurable, but the card cannot tell its direction
    };
    // The order of insertion sets the port numbers, which the loop below relies on.
    for (const Case& c : cases) d.m_Ports.push_back(c.port);
    Platform::Devices::SimCatalogue catalogue;
    catalogue.m_Devices = {d};
    SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(d.m_Serial), ZQAPI_OK);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(device.GetPortDirection(static_cast<std::int32_t>(i + 1)), cases[i].direction) << "port " << i + 1;
    // Port numbers start at 1, so 0 and 11 lie just outside the ten ports. Both give -1, the same
    // answer as a port whose direction cannot be told.
    EXPECT_EQ(device.GetPortDirection(0), -1);
    EXPECT_EQ(device.GetPortDirection(static_cast<std::int32_t>(std::size(cases) + 1)), -1);
    // Inputs: ports 1, 3 (IP), 5 (configured) and 9; outputs: 2, 3 (IP), 6, 7 (configured) and 8.
    // Port 10 cannot tell and counts as neither.
    EXPECT_EQ(device.m_DvcDesc.m_NumInputPorts, 4);
    // The two counts overlap: IP port 3 is in both, ports 4 and 10 are in neither, so ten ports
    // give 4 + 5 = 9.
    EXPECT_EQ(device.m_DvcDesc.m_NumOutputPorts, 5);
    device.Detach();
    SimDevices::Instance().Clear();
}

// What a card answers for a port passes through the capability table's probes: a
// sub-capability without its parent and a number the table does not name are not the port's.
TEST(DevicePortCaps, OnlyWhatTheTableProbesReachesThePort)
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2112;
    d.m_Serial = 2112000001;
    // A case lists what the simulated card reports and what may remain of it. The first reports
    // six numbers and keeps kInput, 57 and kAsi: 58 needs kOutput, 108 needs its own standard, and
    // 3 is unnamed. In the second, kOutput lets 58 and 61 through, and kSdi lets 140 through but
    // not 142.
    struct Case {
        std::vector<int> answers;
        std::vector<int> kept;
    };
    // 57 shared antenna, 58 double buffer, 61 loop-through: under INPUT or OUTPUT; 108 a 3GSDI
    // standard, 140 one of SDI, 142 one of SPISDI; 3 and 160 have no name.
    const Case cases[] = {
        {{kInput, 57, kAsi, 58, 108, 3}, {kInput, 57, kAsi}},
        {{kOutput, 58, 61, kSdi, 140, 142}, {kOutput, 58, 61, kSdi, 140}},
        {{kIp, 160, 57}, {kIp}},
    };
    for (const Case& c : cases) d.m_Ports.push_back(Port(c.answers));
    Platform::Devices::SimCatalogue catalogue;
    catalogue.m_Devices = {d};
    SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(d.m_Serial), ZQAPI_OK);
    std::vector<ZqPortDesc> descs(std::size(cases));
    std::int32_t count = 0;
    ASSERT_EQ(device.GetPortDescs(static_cast<std::int32_t>(descs.size()), &count, descs.data()), ZQAPI_OK);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ZqCapSet kept;
        // The expected set is built number by number, so it does not pass through the filtering
        // under test.
        for (int cap : cases[i].kept) kept |= ZqCapSet(cap);
        // Comparing the texts first gives a readable mismatch; the next check compares the sets
        // themselves.
        EXPECT_EQ(descs[i].m_Caps.ToString(), kept.ToString()) << "port " << i + 1;
        EXPECT_EQ(descs[i].m_Caps, kept) << "port " << i + 1;
        EXPECT_TRUE(device.HasCaps(static_cast<std::int32_t>(i + 1), kept));
    }
    // The card did answer 58 for port 1, so this shows that HasCaps uses the filtered set and not
    // the raw answers.
    EXPECT_FALSE(device.HasCaps(1, ZqCapSet(58)));
    device.Detach();
    SimDevices::Instance().Clear();
}

// The (group, value, sub-value) rules of the I/O-configuration table.
TEST(IoConfigTableRules, Triples)
{
    // The numbers are codes of one common table for groups, values and sub-values; -1 stands for
    // no sub-value.
    struct Case {
        const char* what;
        std::int32_t group, value, sub;
        bool valid;
    };
    // A triple is valid only if each code stands in the right place under the one before it. Value
    // 47 (SDI) accepts 89 but not 67, and 21 exists as a value but not as a group. Some values
    // demand a sub-value, others forbid one: 0, 21 needs it, 0, 20 must not have it. Code 113 is
    // refused, while 112 is still a known entry.
    const Case cases[] = {
        {"IODIR INPUT without a sub-value", 0, 21, -1, false},
        {"IODIR INPUT INPUT", 0, 21, 21, true},
        {"IODIR INPUT SHAREDANT", 0, 21, 26, true},
        {"IODIR INPUT DBLBUF", 0, 21, 27, false},
        {"IODIR DISABLED", 0, 20, -1, true},
        {"IODIR DISABLED with a sub-value", 0, 20, 21, false},
        {"IODIR OUTPUT LOOPTHR", 0, 25, 30, true},
        {"FAILSAFE TRUE", 13, 18, -1, true},
        {"FAILSAFE TRUE TRUE", 13, 18, 18, false},
        {"FAILSAFE INPUT", 13, 21, 21, false},
        {"IOSTD SDI 625I50", 1, 47, 89, true},
        {"IOSTD SDI 1080I50", 1, 47, 67, false},
        {"IOSTD ASI", 1, 34, -1, true},
        {"IOSTD 3GSDI 1080P50", 1, 32, 56, true},
        {"IOSTD 12GSDI 2160P60B", 1, 31, 55, true},
        {"IOSTD IOSTD", 1, 1, -1, false},
        {"INPUT as a group", 21, 21, 21, false},
        {"a code beyond the table", 0, 113, -1, false},
        {"a negative group", -1, 21, 21, false},
        {"TSRATESEL LOCK2INP", 8, 110, -1, true},
        {"TODREFSEL TODREF_STEADYCLOCK", 9, 112, -1, true},
    };
    const IoConfigTable& table = IoConfigTable::Instance();
    for (const Case& c : cases)
        EXPECT_EQ(table.IsValidCombination(c.group, c.value, c.sub), c.valid ? ZQAPI_OK : ZQAPI_E_INVALID_ARG) << c.what;

    // A triple is translated into capability numbers, which differ from the table's codes: value
    // 25 becomes 56 and sub-value 27 becomes 58, joined in one set. FAILSAFE TRUE, without a
    // sub-value, gives the single capability 30.
    ZqCapSet caps;
    ASSERT_EQ(table.CapSetOf(0, 25, 27, caps), ZQAPI_OK);
    EXPECT_EQ(caps, ZqCapSet(56) | ZqCapSet(58));
    ASSERT_EQ(table.CapSetOf(13, 18, -1, caps), ZQAPI_OK);
    EXPECT_EQ(caps, ZqCapSet(30));
    // The names pin the numbering at several places, so codes that have shifted show up as wrong
    // names.
    EXPECT_STREQ(table.Find(0)->m_Name, "IODIR");
    EXPECT_STREQ(table.Find(47)->m_Name, "SDI");
    EXPECT_STREQ(table.Find(91)->m_Name, "SPI625I50");
    EXPECT_STREQ(table.Find(96)->m_Name, "RFCLKEXT");
    EXPECT_STREQ(table.Find(112)->m_Name, "TODREF_STEADYCLOCK");
}

// A list of items is applied as a whole or not at all: items are checked first, and only a fully
// valid list is sent to the card.
TEST_F(DevicePorts, SetIoConfigChecksEveryItemBeforeTheCardSeesAny)
{
    // Counts the configuration requests that reached the simulated card, which tells a refusal by
    // the library from one by the card.
    auto requests = [] { return SimDevices::Instance().SetIoConfigRequests(kCardSerial); };
    struct Case {
        const char* what;
        std::vector<ZqIoConfigItem> items;
        ZQAPI_RESULT result;
    };
    // An item begins with port, group, value and sub-value. In the first two lists a valid item
    // stands before the bad one, so applying items one at a time would leave a trace on port 1.
    const Case refused[] = {
        {"second item invalid", {{1, 0, 21, 21, -1, -1}, {2, 0, 21, -1, -1, -1}}, ZQAPI_E_INVALID_ARG},
        {"second item beyond the ports", {{1, 0, 21, 26, -1, -1}, {5, 0, 21, 21, -1, -1}}, ZQAPI_E_NO_SUCH_PORT},
        {"port 0", {{0, 0, 21, 21, -1, -1}}, ZQAPI_E_NO_SUCH_PORT},
        {"a boolean group with a sub-value", {{1, 13, 18, 18, -1, -1}}, ZQAPI_E_INVALID_ARG},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_Card.SetIoConfig(c.items.data(), static_cast<std::int32_t>(c.items.size())), c.result);
        // The count has to stay 0 over all the cases, since nothing resets it between them.
        EXPECT_EQ(requests(), 0);
    }
    std::int32_t value = 0, sub = 0;
    ASSERT_EQ(m_Card.GetIoConfig(1, 0, value, sub), ZQAPI_OK);
    // The second refused list asked for sub-value 26 on port 1; still reading 21 proves that its
    // valid first item was not applied.
    EXPECT_EQ(sub, 21);

    const ZqIoConfigItem good[] = {{1, 0, 21, 26, -1, -1}, {3, 0, 21, 26, -1, -1}};
    EXPECT_EQ(m_Card.SetIoConfig(good, 2), ZQAPI_OK);
    EXPECT_EQ(requests(), 1);  // both in one request
    ASSERT_EQ(m_Card.GetIoConfig(3, 0, value, sub), ZQAPI_OK);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(sub, 26);
    ASSERT_EQ(m_Card.PortTableSize(), 4);  // refilled after the change

    // The reading side: port range, and a group whose capabilities the port lacks.
    std::int64_t p1 = 0, p2 = 0;
    EXPECT_EQ(m_Card.GetIoConfig(5, 0, value, sub, p1, p2), ZQAPI_E_NO_SUCH_PORT);
    // A failed read overwrites the output with -1, so the 21 from the earlier read does not
    // linger.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(m_Card.GetIoConfig(1, 13, value, sub), ZQAPI_E_NOT_SUPPORTED);  // no FAILSAFE capability
    // An unknown group is an argument error, whereas group 13 above is a known group that this
    // port cannot do.
    EXPECT_EQ(m_Card.GetIoConfig(1, 200, value, sub), ZQAPI_E_INVALID_ARG);
}

// The module's memory is addressed as one range of 512 bytes: 0 to 255 lie in two-wire device
// 0x50, 256 to 511 in device 0x51 at the offset less 256. A read across the border becomes one
// transfer per device.
TEST_F(DevicePorts, SfpSerialIdReadsSplitAtTheTwoWireDevices)
{
    // The texts have to equal those the catalogue gives the module in port 4, since the whole
    // image is compared.
    const auto image = Platform::Devices::MakeSfpImage("QUILLON OPTICS", "QSFP-10G-SR", "QV26121700042");
    std::array<std::uint8_t, 512> all{};
    // Reads of at most 256 bytes from each device.
    ASSERT_EQ(m_Card.ReadSfpSerialId(4, 0, 256, all.data()), ZQAPI_OK);
    ASSERT_EQ(m_Card.ReadSfpSerialId(4, 256, 256, all.data() + 256), ZQAPI_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.end()), image);
    // The identifying fields at their SFF-8472 places in device 0x50.
    auto field = [&](int at, int n) { return std::string(reinterpret_cast<const char*>(all.data()) + at, static_cast<std::size_t>(n)); };
    EXPECT_EQ(all[0], 0x03);  // SFP
    // Text fields are filled up with spaces to 16 characters: 14 letters here, then two spaces.
    EXPECT_EQ(field(20, 16), "QUILLON OPTICS  ");
    EXPECT_EQ(field(40, 16), "QSFP-10G-SR     ");
    EXPECT_EQ(field(68, 16), "QV26121700042   ");
    // Adds bytes 0 to 62 in a type wider than a byte; the mask at the comparison keeps the low
    // eight bits.
    unsigned sum = 0;
    for (int i = 0; i < 63; ++i) sum += all[static_cast<std::size_t>(i)];
    EXPECT_EQ(all[63], sum & 0xFF);  // the base check code

    struct Case {
        std::int32_t start, length;
        std::vector<std::array<int, 3>> transfers;  // device, offset, bytes
    };
    // Start 250 with length 10 takes 256 - 250 = 6 bytes from 0x50 and the other 4 from 0x51 at
    // offset 0. Start 300 becomes offset 300 - 256 = 44. Start 255 with length 257 ends exactly at
    // byte 511, the last one there is.
    const Case cases[] = {
        {250, 10, {{0x50, 250, 6}, {0x51, 0, 4}}},
        {300, 4, {{0x51, 44, 4}}},
        {0, 1, {{0x50, 0, 1}}},
        {255, 257, {{0x50, 255, 1}, {0x51, 0, 256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // The log keeps growing over the reads, so its length is noted and only the entries added
        // after it are compared.
        const auto before = SimDevices::Instance().I2cTransfers(kCardSerial).size();
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.length));
        ASSERT_EQ(m_Card.ReadSfpSerialId(4, c.start, c.length, buffer.data()), ZQAPI_OK);
        const auto log = SimDevices::Instance().I2cTransfers(kCardSerial);
        const std::vector<std::array<int, 3>> seen(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
        EXPECT_EQ(seen, c.transfers);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(image.begin() + c.start, image.begin() + c.start + c.length));
    }

    std::uint8_t byte = 0;
    // Noted again so that the last check can prove that none of the refused reads below caused a
    // transfer.
    const auto before = SimDevices::Instance().I2cTransfers(kCardSerial).size();
    // 510 + 3 = 513 runs past the 512 bytes, which is a size error, as is a length of 0. A start
    // outside 0 to 511 is an argument error instead.
    EXPECT_EQ(m_Card.ReadSfpSerialId(4, 510, 3, &byte), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_Card.ReadSfpSerialId(4, 0, 0, &byte), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_Card.ReadSfpSerialId(4, 512, 1, &byte), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Card.ReadSfpSerialId(4, -1, 1, &byte), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Card.ReadSfpSerialId(4, 0, 1, nullptr), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Card.ReadSfpSerialId(5, 0, 1, &byte), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(m_Card.ReadSfpSerialId(1, 0, 1, &byte), ZQAPI_E_NOT_SUPPORTED);  // no SFP cage
    EXPECT_EQ(SimDevices::Instance().I2cTransfers(kCardSerial).size(), before);
}

// Items are reached by keyword through narrow and wide text alike: XT is written with one form and
// deleted with the other.
TEST_F(DevicePorts, VpdKeywordsAndTexts)
{
    char text[64];
    ASSERT_EQ(m_Card.VpdReadText("PN", text), ZQAPI_OK);
    EXPECT_STREQ(text, "ZQA-2180");
    wchar_t wide[64];
    ASSERT_EQ(m_Card.VpdReadText(L"PN", wide), ZQAPI_OK);
    EXPECT_EQ(std::wstring(wide), L"ZQA-2180");

    std::uint8_t small[4];
    // Goes in as the room in the buffer and comes back as the size needed: 4 in, 8 out for
    // ZQA-2180, with no terminator counted.
    std::int32_t length = 4;
    EXPECT_EQ(m_Card.VpdRead("PN", small, length), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(length, 8);  // the item's size

    EXPECT_EQ(m_Card.VpdWriteText("XT", "custom"), ZQAPI_OK);
    ASSERT_EQ(m_Card.VpdReadText("XT", text), ZQAPI_OK);
    EXPECT_STREQ(text, "custom");
    EXPECT_EQ(m_Card.VpdDelete(L"XT"), ZQAPI_OK);
    EXPECT_EQ(m_Card.VpdReadText("XT", text), ZQAPI_E_NOT_FOUND);

    struct Case {
        const wchar_t* keyword;
        ZQAPI_RESULT result;
    };
    // A keyword has 1 to 15 characters. The 15-character one passes that check and fails only
    // because no such item exists, which places the limit exactly.
    const Case keywords[] = {
        {L"ABCDEFGHIJKLMNOP", ZQAPI_E_KEYWORD},  // 16 characters
        {L"ABCDEFGHIJKLMNO", ZQAPI_E_NOT_FOUND},  // 15: a keyword, not present
        {L"", ZQAPI_E_KEYWORD},
    };
    for (const Case& c : keywords) EXPECT_EQ(m_Card.VpdDelete(c.keyword), c.result);
    // The cast picks the wide-character form, as a bare nullptr has no character type. A null
    // keyword is refused like a malformed one.
    EXPECT_EQ(m_Card.VpdDelete(static_cast<const wchar_t*>(nullptr)), ZQAPI_E_KEYWORD);
    EXPECT_EQ(m_Card.VpdWriteText("ABCDEFGHIJKLMNOP", "x"), ZQAPI_E_KEYWORD);
}

TEST_F(DevicePorts, CapabilityTestsAndLed)
{
    EXPECT_TRUE(m_Card.HasCaps(1, ZqCapSet()));
    EXPECT_TRUE(m_Card.HasCaps(99, ZqCapSet()));  // the empty set, any port
    EXPECT_TRUE(m_Card.HasCaps(1, ZqCapSet(kInput) | ZqCapSet(kAsi)));
    // All the asked capabilities must be present: port 1 has kInput, but that does not make up for
    // the absent kOutput.
    EXPECT_FALSE(m_Card.HasCaps(1, ZqCapSet(kInput) | ZqCapSet(kOutput)));
    EXPECT_FALSE(m_Card.HasCaps(99, ZqCapSet(kInput)));
    // The modes 6 and -1 are refused, while 5 below is still accepted.
    EXPECT_EQ(m_Card.LedControl(6), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(m_Card.LedControl(-1), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(m_Card.LedControl(5), ZQAPI_OK);
}

// The scan joins the ports of all installed devices into one list, with the port number starting
// again at 1 for each device.
TEST_F(DevicePorts, PortScanListsEveryPortOfEveryDevice)
{
    std::vector<ZqPortDesc> descs(16);
    std::int32_t count = 0;
    ASSERT_EQ(ScanPortDescs(16, &count, descs.data(), false, false, 1), ZQAPI_OK);
    ASSERT_EQ(count, 6);
    // Sorted by serial: the obsolete card (1 port), the card (4), the USB device (1).
    const std::int64_t serials[] = {kObsoleteSerial, kCardSerial, kCardSerial, kCardSerial, kCardSerial, kUsbSerial};
    const std::int32_t ports[] = {1, 1, 2, 3, 4, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(descs[i].m_DeviceDesc.m_Serial, serials[i]) << i;
        EXPECT_EQ(descs[i].m_Port, ports[i]) << i;
    }
    // Clears what the full scan left behind, so that entries the short scan does not write read as
    // port 0.
    std::fill(descs.begin(), descs.end(), ZqPortDesc{});
    EXPECT_EQ(ScanPortDescs(3, &count, descs.data(), false, false, 1), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 6);
    // Room for three holds the obsolete card's only port and then ports 1 and 2 of the card, so
    // the last entry is port 2.
    EXPECT_EQ(descs[2].m_Port, 2);
    EXPECT_EQ(descs[3].m_Port, 0);
    // A null buffer is allowed with room for 0, which makes the call a pure count query; with room
    // for 2 it is a buffer error.
    EXPECT_EQ(ScanPortDescs(0, &count, nullptr, false, false, 0), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(ScanPortDescs(2, &count, nullptr, false, false, 0), ZQAPI_E_INVALID_BUF);
}

// A NIC port's description carries its adapter's addresses; "any local address" carries none.
TEST(DeviceNicPorts, TheNetworkPartComesFromTheHostAdapter)
{
    // No catalogue is installed: the entries come from the adapters of the host that runs the
    // test, so their number is not fixed and at least one is required.
    std::vector<ZqDeviceDesc> devices(64);
    std::int32_t count = 0;
    ASSERT_EQ(DeviceScanEx(64, &count, devices.data(), false, true, false, 0), ZQAPI_OK);
    ASSERT_GE(count, 1);
    for (std::int32_t i = 0; i < count; ++i) {
        const ZqDeviceDesc& d = devices[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        ZqDeviceInt nic;
        ASSERT_EQ(nic.AttachToSerial(d.m_Serial), ZQAPI_OK);
        ZqPortDesc port;
        std::int32_t ports = 0;
        ASSERT_EQ(nic.GetPortDescs(1, &ports, &port), ZQAPI_OK);
        EXPECT_EQ(ports, 1);
        EXPECT_EQ(port.m_Direction, 3);
        EXPECT_EQ(port.m_DirectionIndex, -1);
        EXPECT_TRUE(port.m_Caps.Has(kIp));
        const std::uint8_t zero[16] = {};
        // Subtype 2 is the entry for any local address. It belongs to no single adapter, so its
        // MAC address is all ones and its IP addresses are zero.
        if (d.m_SubType == 2) {
            const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            EXPECT_EQ(std::memcmp(port.m_MacAddr, broadcast, 6), 0);
            EXPECT_EQ(std::memcmp(port.m_IpAddr, zero, 4), 0);
            EXPECT_EQ(std::memcmp(port.m_IpV6Addr, zero, 16), 0);
        } else {
            EXPECT_EQ(std::memcmp(port.m_IpAddr, d.m_IpAddr, 4), 0);  // the adapter's own address
            EXPECT_NE(std::memcmp(port.m_MacAddr, zero, 6), 0);
        }
    }
}

// ---- drivers ----

TEST(DeviceDrivers, TheClassicDriversMustBeRecentEnough)
{
    // Pairs a version of the Zqa driver with the result expected from the driver checks and from
    // the calls that depend on them.
    struct Case {
        std::array<std::int32_t, 4> zqa;
        ZQAPI_RESULT check;
    };
    const Case cases[] = {
        {{4, 20, 0, 0}, ZQAPI_E_DRIVER_INCOMP},
        {{4, 20, 1, 0}, ZQAPI_OK},
        {{4, 21, 0, 0}, ZQAPI_OK},
        {{4, 19, 9, 9}, ZQAPI_E_DRIVER_INCOMP},
        {{5, 0, 0, 0}, ZQAPI_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zqa[2]);
        auto catalogue = Small();
        // Only the PCI family's driver is changed, so differences between the cases come from that
        // one version.
        catalogue.m_DriverVersions["Zqa"] = c.zqa;
        SimDevices::Instance().Install(catalogue);
        EXPECT_EQ(CheckDriverVersions(0), c.check);
        EXPECT_EQ(CheckClassicDrivers(), c.check);
        std::vector<ZqDriverEntry> list;
        ASSERT_EQ(GetDriverList(0, list), ZQAPI_OK);
        ASSERT_EQ(list.size(), 2u);  // "Zqa" for the PCI card, "ZqPcie" for the PCIe card
        EXPECT_EQ(list[0].m_Name, L"Zqa");
        EXPECT_EQ(list[0].m_DriverId, 0);
        // The extra parentheses keep the macro from taking the commas in the template arguments
        // and the braces as argument separators.
        EXPECT_EQ((std::array<std::int32_t, 4>{list[0].m_Major, list[0].m_Minor, list[0].m_Micro, list[0].m_Build}), c.zqa);
        EXPECT_EQ(list[1].m_Name, L"ZqPcie");
        // With the PCI family's driver too old no attach gets past that family, which comes
        // first; a scan leaves the family out.
        ZqDevice device;
        // This card is in the PCI family. Its normal result is a success code that also reports
        // obsolete firmware, not plain ZQAPI_OK.
        EXPECT_EQ(device.AttachToSerial(kObsoleteSerial),
                  c.check == ZQAPI_OK ? ZQAPI_OK_OBSOLETE_FW : ZQAPI_E_DRIVER_INCOMP);
        ZqDevice usbDevice;
        // The USB device does not use the old driver, yet its attach fails too, because the search
        // meets the PCI family before it.
        EXPECT_EQ(usbDevice.AttachToSerial(kUsbSerial), c.check);
        std::int32_t count = 0;
        std::vector<ZqDeviceDesc> devices(8);
        EXPECT_EQ(DeviceScan(8, &count, devices.data(), false, 0), ZQAPI_OK);
        // The device scan still succeeds with an old driver and merely lists 2 of the 3 devices.
        EXPECT_EQ(count, c.check == ZQAPI_OK ? 3 : 2);
        std::vector<ZqPortDesc> descs(8);
        EXPECT_EQ(ScanPortDescs(8, &count, descs.data(), false, false, 0), c.check);
        // The port scan behaves differently from the device scan: it fails as a whole and reports
        // 0 ports, not the 5 of the remaining devices.
        EXPECT_EQ(count, c.check == ZQAPI_OK ? 6 : 0);
    }
    std::vector<ZqDriverEntry> usb;
    EXPECT_EQ(GetDriverList(1, usb), ZQAPI_OK);
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].m_Name, L"Zqu");
    EXPECT_EQ(CheckDriverVersions(2), ZQAPI_E_INVALID_ARG);
    SimDevices::Instance().Clear();

    std::int32_t major = 0, minor = 0, micro = 0, build = 0;
    EXPECT_EQ(GetLibraryVersion(major, minor, micro, build), ZQAPI_OK);
    // Pins the library's own version, so this line has to change together with it.
    EXPECT_EQ((std::array<std::int32_t, 4>{major, minor, micro, build}), (std::array<std::int32_t, 4>{6, 5, 0, 229}));
}

// Each part of a dotted address is read like a C number, so a leading 0 means octal and 0x means
// hexadecimal: 010 is 8 and 0x0a is 10. There must be exactly four parts, each from 0 to 255.
TEST(DeviceTexts, ParseIpAddressText)
{
    struct Case {
        const wchar_t* text;
        ZQAPI_RESULT result;
        std::array<std::uint8_t, 4> v4;
    };
    const Case cases[] = {
        {L"192.168.1.20", ZQAPI_OK, {192, 168, 1, 20}},
        {L"010.0.0.1", ZQAPI_OK, {8, 0, 0, 1}},  // octal
        {L"0x0a.0.0.0xff", ZQAPI_OK, {10, 0, 0, 255}},
        {L"10.0.0.1.5", ZQAPI_E_INVALID_ARG, {}},
        {L"10.0.1", ZQAPI_E_INVALID_ARG, {}},
        {L"256.0.0.1", ZQAPI_E_INVALID_ARG, {}},
        {L"10.0.0.300", ZQAPI_E_INVALID_ARG, {}},
        {L"4294967297.0.0.1", ZQAPI_E_INVALID_ARG, {}},  // would wrap to 1
        {L"-1.0.0.1", ZQAPI_E_INVALID_ARG, {}},
        {L"host.example", ZQAPI_E_INVALID_ARG, {}},
    };
    for (const Case& c : cases) {
        std::uint8_t address[16] = {};
        // Starts with the opposite of the expected answer, so the check below shows that the call
        // set it.
        bool v6 = true;
        EXPECT_EQ(ParseIpAddressText(c.text, address, v6), c.result);
        if (c.result == ZQAPI_OK) {
            EXPECT_FALSE(v6);
            EXPECT_EQ((std::array<std::uint8_t, 4>{address[0], address[1], address[2], address[3]}), c.v4);
        }
    }
    std::uint8_t address[16] = {};
    bool v6 = false;
    ASSERT_EQ(ParseIpAddressText(L"ff02::1", address, v6), ZQAPI_OK);
    EXPECT_TRUE(v6);
    // The bytes are stored in the order they are written: ff02::1 begins with 0xff, and its final
    // 1 lands in byte 15.
    EXPECT_EQ(address[0], 0xff);
    EXPECT_EQ(address[15], 1);
}

// ---- the catalogue's XML form ----

TEST(DeviceUsbSpeed, AUsbDeviceReportsItsBusSpeed)
{
    // Describes one catalogue entry, whether it gets attached, and the speed expected afterwards.
    struct Case {
        const char* what;
        std::string family;
        std::int32_t catalogueSpeed;
        bool attach;
        ZQAPI_RESULT result;
        std::int32_t speed;  // -7: left as it was
    };
    const std::vector<Case> cases = {
        {"full speed", "usb", 0, true, ZQAPI_OK, 0},
        {"high speed", "usb", 1, true, ZQAPI_OK, 1},
        {"super speed", "usb", 2, true, ZQAPI_OK, 2},
        {"a PCIe card has no USB bus", "pcie", 1, true, ZQAPI_E_NOT_SUPPORTED, -7},
        {"a PCI card neither", "pci", 0, true, ZQAPI_E_NOT_SUPPORTED, -7},
        {"not attached", "usb", 0, false, ZQAPI_E_NOT_ATTACHED, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::Devices::SimCatalogue catalogue;
        // Every case starts from the USB entry and keeps its serial number, so the same attach
        // finds the device whatever family it is given.
        Platform::Devices::SimDeviceConfig d = Usb();
        d.m_Family = c.family;
        d.m_UsbSpeed = c.catalogueSpeed;
        catalogue.m_Devices = {d};
        SimDevices::Instance().Install(catalogue);
        ZqDevice device;
        if (c.attach) {
            ASSERT_EQ(device.AttachToSerial(kUsbSerial), ZQAPI_OK);
        }
        // -7 is no bus speed, so it shows whether a failing call left the output alone.
        std::int32_t speed = -7;
        EXPECT_EQ(device.GetUsbValue(speed), c.result);
        EXPECT_EQ(speed, c.speed);
        // Released before the next round installs another catalogue; in the last case nothing was
        // attached.
        device.Detach();
    }
    SimDevices::Instance().Clear();
}

// Update compares the new catalogue with the present one. Equal entries keep their attached users,
// while changed or absent ones are unplugged, and a user has to attach again to reach the new
// entry.
TEST(SimCatalogueUpdate, UnchangedDevicesStayAttachedAndChangedOnesAreReplugged)
{
    Platform::Devices::SimCatalogue before = Small();
    SimDevices::Instance().Install(before);
    ZqDevice card, usb, obsolete;
    ASSERT_EQ(card.AttachToSerial(kCardSerial), ZQAPI_OK);
    ASSERT_EQ(usb.AttachToSerial(kUsbSerial), ZQAPI_OK);
    ASSERT_EQ(obsolete.AttachToSerial(kObsoleteSerial), ZQAPI_OK_OBSOLETE_FW);
    std::int32_t value = 0, sub = 0;

    // The card stays as it was, the USB device gets another speed, the PCI card is taken out and
    // a device with a new serial number comes.
    Platform::Devices::SimCatalogue after;
    Platform::Devices::SimDeviceConfig slower = Usb();
    slower.m_UsbSpeed = 0;
    Platform::Devices::SimDeviceConfig fresh = Usb();
    fresh.m_Serial = kUsbSerial + 1;
    // Card() is the same description as in Small(), so it counts as unchanged. The USB entry keeps
    // its serial number but differs in speed, which is enough to replace it.
    after.m_Devices = {Card(), slower, fresh};
    SimDevices::Instance().Update(after);

    EXPECT_EQ(card.GetIoConfig(1, 0, value, sub), ZQAPI_OK) << "an unchanged device keeps its users";
    EXPECT_EQ(value, 21);
    EXPECT_TRUE(ZqFailed(usb.GetIoConfig(1, 0, value, sub))) << "a changed device was unplugged";
    EXPECT_TRUE(ZqFailed(obsolete.GetIoConfig(1, 0, value, sub))) << "a device taken out was unplugged";
    ZqDevice again, added, gone;
    ASSERT_EQ(again.AttachToSerial(kUsbSerial), ZQAPI_OK);
    std::int32_t speed = -1;
    EXPECT_EQ(again.GetUsbValue(speed), ZQAPI_OK);
    EXPECT_EQ(speed, 0) << "the changed device is the new entry";
    EXPECT_EQ(added.AttachToSerial(kUsbSerial + 1), ZQAPI_OK);
    EXPECT_NE(gone.AttachToSerial(kObsoleteSerial), ZQAPI_OK);
    // A device taken out never comes back by a test's (or a schedule's) arrival.
    EXPECT_FALSE(SimDevices::Instance().Arrive(kObsoleteSerial));
    // The handles of unplugged devices are released as well; gone is left out because its attach
    // failed.
    for (ZqDevice* d : {&card, &usb, &obsolete, &again, &added}) d->Detach();
    SimDevices::Instance().Clear();
}

// Parses one card that uses most of the form, checks the resulting fields, and then feeds in texts
// that must be refused.
TEST(SimCatalogueForm, ReadsDevicesPortsAndEvents)
{
    const std::string text = R"(<?xml version="1.0"?>
<catalogue>
  <!-- one card -->
  <driver name="Zqa" version="4.20.1.3"/>
  <device family="pci" type="2145" subtype="1" serial="2145000001" firmware="3" firmwarestate="4" bus="2" slot="6">
    <vpd keyword="PN" text="ZQA-2145 &amp; more"/>
    <port caps="52 86">
      <io group="0" value="21" sub="21"/>
    </port>
    <port caps="94 75" mac="00:14:f4:aa:bb:cc"><sfp vendor="V" part="P" serial="S"/></port>
    <event at="40" kind="removal"/>
    <event at="80" kind="arrival"/>
    <event at="10" id="8" value1="3"/>
  </device>
</catalogue>)";
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(text, c, error)) << error;
    EXPECT_EQ(c.m_DriverVersions["Zqa"], (std::array<std::int32_t, 4>{4, 20, 1, 3}));
    ASSERT_EQ(c.m_Devices.size(), 1u);
    const auto& d = c.m_Devices[0];
    EXPECT_EQ(d.m_Family, "pci");
    EXPECT_EQ(d.m_TypeNumber, 2145);
    EXPECT_EQ(d.m_SubType, 1);
    EXPECT_EQ(d.m_Serial, 2145000001);
    EXPECT_EQ(d.m_FirmwareState, 4);
    EXPECT_EQ(d.m_SlotNumber, 6);
    const std::string pn(d.m_Vpd.at("PN").begin(), d.m_Vpd.at("PN").end());
    // The entity in the attribute has been decoded to a plain ampersand before the text is stored
    // as bytes.
    EXPECT_EQ(pn, "ZQA-2145 & more");
    ASSERT_EQ(d.m_Ports.size(), 2u);
    EXPECT_EQ(d.m_Ports[0].m_Caps, (std::vector<int>{52, 86}));
    ASSERT_EQ(d.m_Ports[0].m_Io.size(), 1u);
    EXPECT_EQ(d.m_Ports[0].m_Io[0].m_SubValue, 21);
    EXPECT_TRUE(d.m_Ports[1].m_HasMac);
    EXPECT_EQ(d.m_Ports[1].m_Mac[5], 0xcc);
    // The three short attributes of the sfp element are expanded into a full 512-byte memory
    // image.
    EXPECT_EQ(d.m_Ports[1].m_Sfp.size(), 512u);
    // Events stay in the order of the text and are not sorted by time: the one at 10 is third,
    // behind those at 40 and 80.
    ASSERT_EQ(d.m_Events.size(), 3u);
    EXPECT_EQ(d.m_Events[0].m_Kind, Platform::Devices::SimEventKind::Removal);
    EXPECT_EQ(d.m_Events[2].m_Id, 8u);
    EXPECT_EQ(d.m_Events[2].m_Value1, 3u);
    // The text gives no usbspeed, so this is the default, which is set even for a PCI card.
    EXPECT_EQ(d.m_UsbSpeed, 1);

    // Among the faults are an unknown family, a serial number with a letter, a capability out of
    // range, a MAC address cut short, an unclosed element, a driver without a version and a wrong
    // root element.
    const char* bad[] = {
        "<catalogue><device family=\"isa\"/></catalogue>",
        "<catalogue><device serial=\"12x\"/></catalogue>",
        "<catalogue><device><port caps=\"300\"/></device></catalogue>",
        "<catalogue><device><port mac=\"00:11\"/></device></catalogue>",
        "<catalogue><device></catalogue>",
        "<catalogue><driver name=\"Zqa\"/></catalogue>",
        "<devices/>",
        "",
    };
    for (const char* b : bad) EXPECT_FALSE(ParseSimCatalogue(b, c, error)) << b;
    // The USB speed: 1 unless given, 0 to 2 only.
    ASSERT_TRUE(ParseSimCatalogue(R"(<catalogue><device family="usb" usbspeed="0"/></catalogue>)", c, error));
    EXPECT_EQ(c.m_Devices[0].m_UsbSpeed, 0);
    for (const char* b : {R"(<catalogue><device family="usb" usbspeed="3"/></catalogue>)",
                          R"(<catalogue><device family="usb" usbspeed="-1"/></catalogue>)"})
        EXPECT_FALSE(ParseSimCatalogue(b, c, error)) << b;
    std::string deep;
    // Forty elements, each opened inside the one before and none closed, must end in an ordinary
    // refusal.
    for (int i = 0; i < 40; ++i) deep += "<a>";
    EXPECT_FALSE(ParseSimCatalogue("<catalogue>" + deep + "</catalogue>", c, error));
}

// The catalogue file is read in pieces: devices far past the first piece arrive, a file over
// 16 MB is refused without being parsed.
TEST(SimCatalogueForm, ReadsALongFileAndRefusesOneOverTheLimit)
{
    PlatformTest::ScratchFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is handed on. Binary mode keeps the size on disk equal to the
        // text's length.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    std::string text = "<catalogue>";
    // 100000 spaces stand before each device, so the third begins beyond byte 300000. The serial
    // numbers are larger than 32 bits can hold.
    for (int i = 0; i < 3; ++i)
        text += std::string(100000, ' ') + "<device family=\"usb\" serial=\"" + std::to_string(4500000001 + i) +
                "\"/>";
    text += "</catalogue>";
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(SimDevices::ReadCatalogueFile(write("long.xml", text), c, error)) << error;
    ASSERT_EQ(c.m_Devices.size(), 3u);
    EXPECT_EQ(c.m_Devices[2].m_Serial, 4500000003);

    // The opening tag has 11 characters, so tag and spaces make exactly 16 MB, and the closing
    // tag's 12 characters take the file over the limit.
    const std::string huge = write("huge.xml", "<catalogue>" + std::string((16u << 20) - 11, ' ') + "</catalogue>");
    EXPECT_FALSE(SimDevices::ReadCatalogueFile(huge, c, error));
    EXPECT_EQ(error, huge + " is larger than 16 MB");

    const std::string missing = (folder / "missing.xml").string();
    EXPECT_FALSE(SimDevices::ReadCatalogueFile(missing, c, error));
    // An unreadable file gives a different message from an oversized one, and both messages name
    // the path.
    EXPECT_EQ(error, "cannot read " + missing);
}

}  // namespace
}  // namespace DevicePortsTestLocal
