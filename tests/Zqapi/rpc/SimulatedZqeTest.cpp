// The proxies and an input port's data path against the simulated network devices of the
// catalogue (family "network"), which answer from the same schema: every proxy's operations, the
// canned replies, and a stream read back through the whole receive path.

#include "PythonPeer.h"
#include "Zqapi/NetNamespaceSupport.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqManufRpc.h"
#include "Zqapi/rpc/ZqeInputPort.h"
#include "Zqapi/rpc/ZqeOutputPort.h"
#include "Zqapi/rpc/ZqeSoap.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zqapi;
using namespace ZqeTest;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimNetworkDevices;

namespace SimulatedZqeTest {

// A catalogue of the one device given, on 127.77.0.n.
SimCatalogue Catalogue(int n, std::string deviceXml)
{
    deviceXml.insert(std::string("<device").size(), " host=\"" + std::to_string(n) + "\"");
    const std::string xml = "<catalogue>" + deviceXml + "</catalogue>";
    SimCatalogue c;
    std::string error;
    EXPECT_TRUE(Platform::Devices::ParseSimCatalogue(xml, c, error)) << error;
    return c;
}

std::string At(int n, int port)
{
    return "http://127.77.0." + std::to_string(n) + ":" + std::to_string(port);
}

class Simulated : public ::testing::Test {
protected:
    void Install(int n, const std::string& xml)
    {
        std::string error;
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(Catalogue(n, xml), error)) << error;
    }
    void TearDown() override { SimNetworkDevices::Instance().Clear(); }
};

TEST_F(Simulated, TheProxiesTalkToTheDevice)
{
    Install(11, "<device family=\"network\" type=\"3137\" serial=\"3137000042\" firmware=\"5\" variant=\"2\">"
               "<vpd keyword=\"PN\" text=\"ZQE-3137\"/><port mac=\"00:14:f4:00:00:2a\"/><port/></device>");
    ZqDeviceRpc dev;
    dev.SetEndpoint(At(11, 8000));
    std::uint32_t result = 1, id = 0;
    ASSERT_EQ(dev.Attach(result, id), 0);
    EXPECT_EQ(result, 0u);
    ZqeDeviceInfo info;
    ASSERT_EQ(dev.GetDescriptor(result, info), 0);
    EXPECT_EQ(info.m_Serial, 3137000042);
    EXPECT_EQ(info.m_TypeNumber, 3137);
    EXPECT_EQ(info.m_FirmwareVersion, 5);
    EXPECT_EQ(info.m_Ip[3], 11);
    EXPECT_EQ(info.m_Mac[5], 0x2a);
    char name[64];
    ASSERT_EQ(dev.SetDisplayName(id, "rack 3 & 4", result), 0);
    ASSERT_EQ(dev.GetDisplayName(id, result, name, sizeof name), 0);
    EXPECT_STREQ(name, "rack 3 & 4");
    std::uint8_t vpd[256];
    int length = sizeof vpd;
    ASSERT_EQ(dev.VpdRead(id, "PN", result, vpd, length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(vpd), static_cast<std::size_t>(length)), "ZQE-3137");
    length = sizeof vpd;
    ASSERT_EQ(dev.VpdRead(id, "XX", result, vpd, length), 0);
    EXPECT_EQ(result, 4118u);
    ASSERT_EQ(dev.Detach(id, result), 0);
    EXPECT_EQ(result, 0u);

    ZqDebugRpc dbg;
    dbg.SetEndpoint(At(11, 8001));
    std::uint32_t value = 0;
    ASSERT_EQ(dbg.WriteRegister(0, 0x40, 0xCAFE, result), 0);
    ASSERT_EQ(dbg.ReadRegister(0, 0x40, result, value), 0);
    EXPECT_EQ(value, 0xCAFEu);

    // The device checks every token: counters 1, 2, ... after an attach.
    ZqeManufSession session;
    const std::uint8_t ip[4] = {127, 77, 0, 11};
    ASSERT_EQ(session.Attach(ip), 0u);
    std::uint32_t code = 0;
    EXPECT_EQ(session.ExecuteTest(7, 0, 0, code), 0u);
    EXPECT_EQ(code, 7u);
    std::uint32_t application = 0;
    EXPECT_EQ(session.GetApplication(application), 0u);
    EXPECT_EQ(session.Detach(), 0u);
    ASSERT_EQ(session.Attach(ip), 0u);
    EXPECT_EQ(session.GetApplication(application), 0u);  // counter 1 again
    // A key of another address is refused.
    ZqeManufSettings other;
    other.m_Key = 0x01020304;
    ZqeManufSession refused(other);
    EXPECT_EQ(refused.Attach(ip), 4225u);

    ZqInpChannelRpc inp;
    inp.SetEndpoint(At(11, 8000));
    std::uint32_t ch = 0;
    ASSERT_EQ(inp.Attach(2, false, result, ch), 0);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(inp.Attach(2, false, result, ch), 0);
    EXPECT_EQ(result, ZQAPI_E_IN_USE);
    ASSERT_EQ(inp.Attach(3, false, result, ch), 0);
    EXPECT_EQ(result, ZQAPI_E_NOT_FOUND);
    ZqOutpChannelRpc outp;
    outp.SetEndpoint(At(11, 8000));
    ASSERT_EQ(outp.Attach(1, true, result, ch), 0);
    EXPECT_EQ(result, ZQAPI_E_NOT_FOUND);
}

// Every operation of the five services is answered by the simulated device (status 0), which
// records it under its request element.
// I2C transfers travel as text: every byte value but zero goes and comes back unchanged; more than
// 512 bytes, or a zero byte, is refused before any message is sent.
// The manufacturing session finds the service by the device's address alone: port 8001 of it,
// with the key of that address (the simulated device refuses any other key); the tokens that
// follow are the device's to check.
TEST_F(Simulated, TheManufacturingSessionAttachesByTheDevicesAddress)
{
    Install(17, "<device family=\"network\" type=\"3100\" serial=\"3100000017\"><port/></device>");
    const std::uint8_t ip[4] = {127, 77, 0, 17};
    {
        ZqeManufSession session;
        ASSERT_EQ(session.Attach(ip), ZQAPI_OK);
        EXPECT_TRUE(session.IsAttached());
        EXPECT_EQ(session.Proxy().Endpoint(), "http://127.77.0.17:8001");
        std::uint32_t application = 0, code = 0;
        EXPECT_EQ(session.GetApplication(application), ZQAPI_OK);
        EXPECT_EQ(application, 1u);
        EXPECT_EQ(session.ExecuteTest(5, 0, 0, code), ZQAPI_OK);
        EXPECT_EQ(code, 5u);
    }  // the session detaches as it goes
    auto* sim = SimNetworkDevices::Instance().Find(3100000017).get();
    ASSERT_NE(sim, nullptr);
    const auto ops = sim->Operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string("ZqManuf:Detach")), 1) << ops.size();
    // Another address's key is refused: the session stays detached.
    ZqeManufSettings otherKey;
    const std::uint8_t elsewhere[4] = {127, 77, 0, 18};
    otherKey.m_Key = ZqeManufKey(elsewhere);
    ZqeManufSession refused(otherKey);
    EXPECT_GE(refused.Attach(ip), 2u);
    EXPECT_FALSE(refused.IsAttached());
    std::uint32_t application = 0;
    EXPECT_EQ(refused.GetApplication(application), ZQAPI_E_NOT_ATTACHED);
}

TEST_F(Simulated, I2cBytesAndLimits)
{
    Install(12, "<device family=\"network\" type=\"3137\" serial=\"3137000043\"><port/></device>");
    ZqDeviceRpc dev;
    dev.SetEndpoint(At(12, 8000));
    std::uint32_t result = 1, id = 0;
    ASSERT_EQ(dev.Attach(result, id), 0);
    std::string all;
    for (int b = 1; b <= 255; ++b) all.push_back(static_cast<char>(b));
    ASSERT_EQ(dev.I2CWrite(id, 0x50, 255, all.data(), result), 0);
    EXPECT_EQ(result, 0u);
    std::uint8_t back[512] = {};
    ASSERT_EQ(dev.I2CRead(id, 0x50, 255, result, back), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), 255), all);
    // A short answer: the rest stays zero, nothing past the text is read.
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(dev.I2CRead(id, 0x50, 300, result, back), 0);
    EXPECT_EQ(back[254], 255);
    EXPECT_EQ(back[255], 0);
    EXPECT_EQ(back[299], 0);
    EXPECT_EQ(back[300], 0xEE);

    const std::string big(513, 'x');
    struct Row {
        const char* name;
        std::function<int()> call;
        std::uint32_t result;
        bool sent;
    };
    const Row rows[] = {
        {"write 512", [&] { return dev.I2CWrite(id, 0x51, 512, big.data(), result); }, 0, true},
        {"read 512", [&] { return dev.I2CRead(id, 0x51, 512, result, back); }, 0, true},
        {"write 513", [&] { return dev.I2CWrite(id, 0x51, 513, big.data(), result); }, ZQAPI_E_INVALID_SIZE, false},
        {"read 513", [&] { return dev.I2CRead(id, 0x51, 513, result, back); }, ZQAPI_E_INVALID_SIZE, false},
        {"a zero byte", [&] { return dev.I2CWrite(id, 0x51, 3, "a\0b", result); }, ZQAPI_E_INVALID_ARG, false},
    };
    auto device = SimNetworkDevices::Instance().Find(3137000043);
    ASSERT_NE(device, nullptr);
    for (const Row& row : rows) {
        const std::size_t before = device->Operations().size();
        result = 12345;
        EXPECT_EQ(row.call(), 0) << row.name;
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(device->Operations().size() > before, row.sent) << row.name;
    }
}

TEST(ZqeTransmitCodes, ControlAndModeBothWays)
{
    struct Control {
        int control;
        std::uint32_t result;
        int wire;
    };
    for (const Control& c : {Control{1, ZQAPI_OK, 0}, Control{2, ZQAPI_OK, 1}, Control{3, ZQAPI_OK, 3},
                             Control{0, ZQAPI_E_DEV_DRIVER, -1}, Control{4, ZQAPI_E_DEV_DRIVER, -1}}) {
        std::int32_t wire = -1;
        EXPECT_EQ(ZqeTxControlToDevice(c.control, wire), c.result) << c.control;
        EXPECT_EQ(wire, c.wire) << c.control;
    }
    struct Mode {
        int mode;
        int stuffing;
        std::uint32_t result;
        int wireMode;
    };
    const Mode out[] = {
        {0x11, 0, ZQAPI_OK, 0},       {0x12, 1, ZQAPI_OK, 4},         {0x13, 0, ZQAPI_OK, 1},
        {0x14, 0, ZQAPI_OK, 2},       {0x15, 0, ZQAPI_OK, 6},         {0x17, 0, ZQAPI_OK, 3},
        {0x31, 0, ZQAPI_OK, 0x10},    {0x52, 0, ZQAPI_OK, 0x404},     {0x75, 0, ZQAPI_OK, 0x416},
        {0x16, 0, ZQAPI_E_DEV_DRIVER, -1}, {0x10, 0, ZQAPI_E_DEV_DRIVER, -1}, {0x18, 0, ZQAPI_E_DEV_DRIVER, -1},
        {0x11, 2, ZQAPI_E_DEV_DRIVER, -1}, {0x91, 0, ZQAPI_E_DEV_DRIVER, -1},
    };
    for (const Mode& m : out) {
        std::int32_t wireMode = -1, wireStuffing = -1;
        EXPECT_EQ(ZqeTxModeToDevice(m.mode, m.stuffing, wireMode, wireStuffing), m.result) << m.mode;
        if (m.result == ZQAPI_OK) {
            EXPECT_EQ(wireMode, m.wireMode) << m.mode;
            EXPECT_EQ(wireStuffing, m.stuffing) << m.mode;
            std::int32_t mode = -1, stuffing = -1;
            EXPECT_EQ(ZqeTxModeFromDevice(wireMode, wireStuffing, mode, stuffing), ZQAPI_OK);
            EXPECT_EQ(mode, m.mode);
        }
    }
    // Reading: codes 5 and 7 to 15 fail, bits beyond the mapped ones are ignored, stuffing is 0 or 1.
    std::int32_t mode = 0, stuffing = 0;
    for (int code : {5, 7, 8, 15}) EXPECT_EQ(ZqeTxModeFromDevice(code, 0, mode, stuffing), ZQAPI_E_DEV_DRIVER) << code;
    EXPECT_EQ(ZqeTxModeFromDevice(0x416 | 0x8000 | 0x20, 1, mode, stuffing), ZQAPI_OK);
    EXPECT_EQ(mode, 0x75);
    EXPECT_EQ(stuffing, 1);
    EXPECT_EQ(ZqeTxModeFromDevice(0, 2, mode, stuffing), ZQAPI_E_DEV_DRIVER);
}

// The output port drives the device with its codes, and a mode change goes through idle and a
// cleared FIFO first.
TEST_F(Simulated, AnOutputPortsControlAndModeOnTheDevice)
{
    Install(13, "<device family=\"network\" type=\"3137\" serial=\"3137000044\"><port><output file=\"/dev/null\"/>"
                "</port></device>");
    const std::uint8_t ip[4] = {127, 77, 0, 13};
    ZqeOutputPort output;
    ASSERT_EQ(output.Attach(ip, 1), ZQAPI_OK);
    auto device = SimNetworkDevices::Instance().Find(3137000044);
    ASSERT_NE(device, nullptr);
    ZqOutpChannelRpc probe;
    probe.SetEndpoint(At(13, 8000));
    std::uint32_t result = 0;
    int wire = -1;
    ASSERT_EQ(output.SetTxControl(ZQE_TX_HOLD), ZQAPI_OK);
    ASSERT_EQ(probe.GetTxControl(output.ChannelId(), result, wire), 0);
    EXPECT_EQ(wire, 1);  // hold on the wire
    ASSERT_EQ(output.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    ASSERT_EQ(probe.GetTxControl(output.ChannelId(), result, wire), 0);
    EXPECT_EQ(wire, 3);
    const auto ops = device->Operations();
    EXPECT_EQ(output.SetTxControl(5), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(device->Operations().size(), ops.size());  // nothing sent
    ASSERT_EQ(output.SetTxMode(0x52, 1), ZQAPI_OK);
    const auto after = device->Operations();
    ASSERT_GE(after.size(), ops.size() + 3);
    EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
              (std::vector<std::string>{"ZqOutp:SetTxControl", "ZqOutp:ClearFifo", "ZqOutp:SetTxMode"}));
    int mode = 0, stuffing = 0;
    ASSERT_EQ(output.GetTxMode(mode, stuffing), ZQAPI_OK);
    EXPECT_EQ(mode, 0x52);
    EXPECT_EQ(stuffing, 1);
    ASSERT_EQ(probe.GetTxControl(output.ChannelId(), result, wire), 0);
    EXPECT_EQ(wire, 0);  // left idle
    EXPECT_EQ(output.SetTxMode(0x16, 0), ZQAPI_E_DEV_DRIVER);
}

TEST(ZqeIoDirection, CodesBothWays)
{
    struct Row {
        int code;
        int parXtra;
        int value;
        int sub;
        std::int64_t par1;
    };
    const Row rows[] = {{0, -1, 20, -1, -1}, {1, -1, 21, 21, -1}, {2, -1, 25, 25, -1}, {3, 5, 25, 27, 5}, {7, -2, 25, 30, -2}};
    for (const Row& row : rows) {
        std::int32_t value = 0, sub = 0;
        std::int64_t par1 = 0, par2 = 0;
        ASSERT_EQ(ZqeIoDirectionFromDevice(row.code, row.parXtra, value, sub, par1, par2), ZQAPI_OK) << row.code;
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(sub, row.sub);
        EXPECT_EQ(par1, row.par1);
        EXPECT_EQ(par2, -1);
        std::int32_t code = -9, parXtra = 0;
        ASSERT_EQ(ZqeIoDirectionToDevice(row.sub == -1 ? 20 : row.sub, row.par1, code, parXtra), ZQAPI_OK);
        EXPECT_EQ(code, row.code);
    }
    std::int32_t value = 0, sub = 0, code = 0, parXtra = 0;
    std::int64_t par1 = 0, par2 = 0;
    for (int bad : {4, 5, 6, 8, -1}) EXPECT_EQ(ZqeIoDirectionFromDevice(bad, 0, value, sub, par1, par2), ZQAPI_E_DEV_DRIVER);
    for (int bad : {22, 26, 99, -1}) EXPECT_EQ(ZqeIoDirectionToDevice(bad, 0, code, parXtra), ZQAPI_E_DEV_DRIVER);
    // ParXtra is the low 32 bits of the first extra parameter.
    ASSERT_EQ(ZqeIoDirectionToDevice(27, 0x100000007LL, code, parXtra), ZQAPI_OK);
    EXPECT_EQ(parXtra, 7);
}

// Setting the I/O direction reads the port's code first and sends a new one only when it differs.
// A port the device refuses is not attached, and the device's own result is what comes back:
// no port of that number, an output port asked for as an input and the other way round, and a
// port in use.
TEST_F(Simulated, RefusedPortAttachesGiveTheDevicesResult)
{
    Install(16, "<device family=\"network\" type=\"3137\" serial=\"3137000046\"><port/>"
                "<port><output file=\"/dev/null\"/></port></device>");
    const std::uint8_t ip[4] = {127, 77, 0, 16};
    {
        ZqeInputPort input;
        EXPECT_EQ(input.Attach(ip, 3), ZQAPI_E_NOT_FOUND);
        EXPECT_FALSE(input.IsAttached());
        EXPECT_EQ(input.Attach(ip, 2), ZQAPI_E_NOT_FOUND);  // the output port
        EXPECT_FALSE(input.IsAttached());
        ZqeOutputPort output;
        EXPECT_EQ(output.Attach(ip, 1), ZQAPI_E_NOT_FOUND);  // the input port
        EXPECT_EQ(output.Attach(ip, 2), ZQAPI_OK);
    }
    ZqeInputPort first, second;
    ASSERT_EQ(first.Attach(ip, 1), ZQAPI_OK);
    EXPECT_EQ(second.Attach(ip, 1), ZQAPI_E_IN_USE);
    EXPECT_FALSE(second.IsAttached());
}

TEST_F(Simulated, IoDirectionIsSetOnlyWhenItChanges)
{
    Install(14, "<device family=\"network\" type=\"3137\" serial=\"3137000045\"><port><io group=\"0\" value=\"21\" "
                "sub=\"21\"/></port></device>");
    ZqDeviceRpc dev;
    dev.SetEndpoint(At(14, 8000));
    std::uint32_t result = 1, id = 0;
    ASSERT_EQ(dev.Attach(result, id), 0);
    auto device = SimNetworkDevices::Instance().Find(3137000045);
    ASSERT_NE(device, nullptr);
    auto sent = [&](std::size_t from) {
        const auto ops = device->Operations();
        return std::vector<std::string>(ops.begin() + static_cast<std::ptrdiff_t>(from), ops.end());
    };
    std::int32_t value = 0, sub = 0;
    std::int64_t par1 = 0, par2 = 0;
    ASSERT_EQ(ZqeGetIoDirection(dev, id, 1, value, sub, par1, par2), ZQAPI_OK);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(sub, 21);
    struct Row {
        int sub;
        std::int64_t par1;
        std::uint32_t result;
        std::vector<std::string> ops;
    };
    const Row rows[] = {
        {21, -1, ZQAPI_OK, {"ZqDev:GetIoConfig"}},
        {27, 5, ZQAPI_OK, {"ZqDev:GetIoConfig", "ZqDev:SetIoConfig"}},
        {27, 5, ZQAPI_OK, {"ZqDev:GetIoConfig"}},
        {99, -1, ZQAPI_E_DEV_DRIVER, {}},
        {20, -1, ZQAPI_OK, {"ZqDev:GetIoConfig", "ZqDev:SetIoConfig"}},
    };
    for (const Row& row : rows) {
        const std::size_t before = device->Operations().size();
        EXPECT_EQ(ZqeSetIoDirection(dev, id, 1, row.sub, row.par1), row.result) << row.sub;
        EXPECT_EQ(sent(before), row.ops) << row.sub;
    }
    ASSERT_EQ(ZqeSetIoDirection(dev, id, 1, 27, 5), ZQAPI_OK);
    ASSERT_EQ(ZqeGetIoDirection(dev, id, 1, value, sub, par1, par2), ZQAPI_OK);
    EXPECT_EQ(value, 25);
    EXPECT_EQ(sub, 27);
    EXPECT_EQ(par1, 5);
    EXPECT_EQ(ZqeGetIoDirection(dev, id, 2, value, sub, par1, par2), ZQAPI_E_NOT_FOUND);
}

TEST_F(Simulated, EveryOperationIsAnswered)
{
    Install(15, "<device family=\"network\" type=\"3100\" serial=\"3100000015\"><port/></device>");
    ZqDeviceRpc dev;
    ZqDebugRpc dbg;
    ZqInpChannelRpc inp;
    ZqOutpChannelRpc outp;
    ZqManufRpc manuf;
    for (ZqRpcProxy* p : std::vector<ZqRpcProxy*>{&dev, &inp, &outp}) p->SetEndpoint(At(15, 8000));
    for (ZqRpcProxy* p : std::vector<ZqRpcProxy*>{&dbg, &manuf}) p->SetEndpoint(At(15, 8001));
    std::uint32_t r = 0, u = 0, ch = 0;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, len = 0;
    std::int64_t big = 0;
    double dbl = 0;
    char text[64];
    std::uint8_t bytes[64] = {1, 2, 3};
    ZqIpPars pars;
    pars.m_Ip[0] = 127;
    ZqStatistic stats[1];
    stats[0].m_ValueType = ZqStatistic::kInt;
    ZqTransmitter tx[1];
    ZqConstelPoint points[1];
    std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"ZqDev:Attach", [&] { return dev.Attach(r, u); }},
        {"ZqDev:FlashDisplay", [&] { return dev.FlashDisplay(u, 1, 1, 1, r); }},
        {"ZqDev:GetDescriptor", [&] { ZqeDeviceInfo i; return dev.GetDescriptor(r, i); }},
        {"ZqDev:GetDisplayName", [&] { return dev.GetDisplayName(u, r, text, sizeof text); }},
        {"ZqDev:GetFirmwareVersion", [&] { return dev.GetFirmwareVersion(u, r, a); }},
        {"ZqDev:GetIoConfig", [&] { return dev.GetIoConfig(u, 0, r, a, b); }},
        {"ZqDev:GetRefClkCnt", [&] { return dev.GetRefClkCnt(u, r, a); }},
        {"ZqDev:GetRefClkFreq", [&] { return dev.GetRefClkFreq(u, r, a); }},
        {"ZqDev:I2CRead", [&] { return dev.I2CRead(u, 80, 4, r, bytes); }},
        {"ZqDev:I2CWrite", [&] { return dev.I2CWrite(u, 80, 2, "ab", r); }},
        {"ZqDev:LedControl", [&] { return dev.LedControl(u, 1, r); }},
        {"ZqDev:SetDisplayName", [&] { return dev.SetDisplayName(u, "x", r); }},
        {"ZqDev:SetIoConfig", [&] { return dev.SetIoConfig(u, 0, 1, 2, r); }},
        {"ZqDev:VpdWrite", [&] { return dev.VpdWrite(u, "PN", bytes, 3, r); }},
        {"ZqDev:VpdRead", [&] { len = sizeof bytes; return dev.VpdRead(u, "PN", r, bytes, len); }},
        {"ZqDev:VpdDelete", [&] { return dev.VpdDelete(u, "PN", r); }},
        {"ZqDev:Detach", [&] { return dev.Detach(u, r); }},
        {"ZqInp:Attach", [&] { return inp.Attach(1, false, r, ch); }},
        {"ZqInp:BlindScan", [&] { return inp.BlindScan(ch, 1, r, a, tx, 1, 2, 3); }},
        {"ZqInp:ClearFifo", [&] { return inp.ClearFifo(ch, r); }},
        {"ZqInp:ClearFlags", [&] { return inp.ClearFlags(ch, 2, r); }},
        {"ZqInp:GetConnectionParams", [&] { return inp.GetConnectionParams(ch, r, a, b, c); }},
        {"ZqInp:GetConstellationPoints", [&] { return inp.GetConstellationPoints(ch, 1, r, points); }},
        {"ZqInp:GetDemodControl", [&] { return inp.GetDemodControl(ch, r, a, b, c, d); }},
        {"ZqInp:GetDemodStatus", [&] { return inp.GetDemodStatus(ch, r, a, b, c); }},
        {"ZqInp:GetIpPars", [&] { return inp.GetIpPars(ch, r, pars); }},
        {"ZqInp:GetFifoLoad", [&] { return inp.GetFifoLoad(ch, r, a); }},
        {"ZqInp:GetFlags", [&] { return inp.GetFlags(ch, r, a, b); }},
        {"ZqInp:GetMaxFifoSize", [&] { return inp.GetMaxFifoSize(ch, r, a); }},
        {"ZqInp:GetReceiveByteCount", [&] { return inp.GetReceiveByteCount(ch, r, a); }},
        {"ZqInp:GetRfLevel", [&] { return inp.GetRfLevel(ch, 8, r, a); }},
        {"ZqInp:GetRxControl", [&] { return inp.GetRxControl(ch, r, a); }},
        {"ZqInp:GetRxMode", [&] { return inp.GetRxMode(ch, r, a); }},
        {"ZqInp:GetStatistics", [&] { return inp.GetStatistics(ch, 1, r, stats); }},
        {"ZqInp:GetStatisticsD", [&] { return inp.GetStatisticsD(ch, 1, 0, r, dbl); }},
        {"ZqInp:GetStatisticsI", [&] { return inp.GetStatisticsI(ch, 1, 0, r, a); }},
        {"ZqInp:GetSupportedStatistics", [&] { a = 1; return inp.GetSupportedStatistics(ch, a, r, stats); }},
        {"ZqInp:GetStatus", [&] { return inp.GetStatus(ch, r, a, b, c, d, e, f); }},
        {"ZqInp:GetTsRateBps", [&] { return inp.GetTsRateBps(ch, r, a); }},
        {"ZqInp:GetTunerFrequency", [&] { return inp.GetTunerFrequency(ch, r, big); }},
        {"ZqInp:LedControl", [&] { return inp.LedControl(ch, 1, r); }},
        {"ZqInp:LnbEnable", [&] { return inp.LnbEnable(ch, true, r); }},
        {"ZqInp:LnbEnableTone", [&] { return inp.LnbEnableTone(ch, true, r); }},
        {"ZqInp:LnbSetVoltage", [&] { return inp.LnbSetVoltage(ch, 13, r); }},
        {"ZqInp:LnbSendBurst", [&] { return inp.LnbSendBurst(ch, 0, r); }},
        {"ZqInp:LnbSendDiseqcMsg", [&] { return inp.LnbSendDiseqcMsg(ch, bytes, 3, r, bytes, sizeof bytes, a); }},
        {"ZqInp:PolarityControl", [&] { return inp.PolarityControl(ch, 0, r); }},
        {"ZqInp:Reset", [&] { return inp.Reset(ch, 0, r); }},
        {"ZqInp:SetAntPower", [&] { return inp.SetAntPower(ch, 0, r); }},
        {"ZqInp:SetConnectionParams", [&] { return inp.SetConnectionParams(ch, 100, 200, 16, r); }},
        {"ZqInp:SetDemodControl", [&] { return inp.SetDemodControl(ch, 1, 2, 3, 4, r); }},
        {"ZqInp:SetErrorStatMode", [&] { return inp.SetErrorStatMode(ch, 1, 2, r); }},
        {"ZqInp:SetIpPars", [&] { return inp.SetIpPars(ch, r, pars); }},
        {"ZqInp:SetRxControl", [&] { return inp.SetRxControl(ch, 0, r); }},
        {"ZqInp:SetRxMode", [&] { return inp.SetRxMode(ch, 0, r); }},
        {"ZqInp:SetTunerFrequency", [&] { return inp.SetTunerFrequency(ch, 474000000, r); }},
        {"ZqInp:Tune", [&] { return inp.Tune(ch, 474000000, 1, 2, 3, 4, r); }},
        {"ZqInp:Detach", [&] { return inp.Detach(ch, r); }},
        {"ZqOutp:Attach", [&] { return outp.Attach(1, true, r, ch); }},
        {"ZqOutp:ClearFifo", [&] { return outp.ClearFifo(ch, r); }},
        {"ZqOutp:ClearFlags", [&] { return outp.ClearFlags(ch, 1, r); }},
        {"ZqOutp:GetConnectionParams", [&] { return outp.GetConnectionParams(ch, r, a, b, c); }},
        {"ZqOutp:GetFifoLoad", [&] { return outp.GetFifoLoad(ch, r, a); }},
        {"ZqOutp:GetFifoSize", [&] { return outp.GetFifoSize(ch, r, a); }},
        {"ZqOutp:GetFlags", [&] { return outp.GetFlags(ch, r, a, b); }},
        {"ZqOutp:GetIpPars", [&] { return outp.GetIpPars(ch, r, pars); }},
        {"ZqOutp:GetMaxFifoSize", [&] { return outp.GetMaxFifoSize(ch, r, a); }},
        {"ZqOutp:GetTransmitByteCount", [&] { return outp.GetTransmitByteCount(ch, r, a); }},
        {"ZqOutp:GetTsRateBps", [&] { return outp.GetTsRateBps(ch, r, a); }},
        {"ZqOutp:GetTxControl", [&] { return outp.GetTxControl(ch, r, a); }},
        {"ZqOutp:GetTxMode", [&] { return outp.GetTxMode(ch, r, a, b); }},
        {"ZqOutp:Reset", [&] { return outp.Reset(ch, 0, r); }},
        {"ZqOutp:SetConnectionParams", [&] { return outp.SetConnectionParams(ch, 100, 250, 16, r); }},
        {"ZqOutp:SetFifoSize", [&] { return outp.SetFifoSize(ch, 4096, r); }},
        {"ZqOutp:SetIpPars", [&] { return outp.SetIpPars(ch, r, pars); }},
        {"ZqOutp:SetTsRateBps", [&] { return outp.SetTsRateBps(ch, 1, r); }},
        {"ZqOutp:SetTxControl", [&] { return outp.SetTxControl(ch, 1, r); }},
        {"ZqOutp:SetTxMode", [&] { return outp.SetTxMode(ch, 1, 1, r); }},
        {"ZqOutp:SetTxPolarity", [&] { return outp.SetTxPolarity(ch, 1, r); }},
        {"ZqOutp:Detach", [&] { return outp.Detach(ch, r); }},
        {"ZqDbg:ReadRegister", [&] { return dbg.ReadRegister(0, 4, r, u); }},
        {"ZqDbg:WriteRegister", [&] { return dbg.WriteRegister(0, 4, 5, r); }},
        {"ZqDbg:RegisterCmd", [&] { return dbg.RegisterCmd(0, bytes, 3, r, bytes, sizeof bytes, a); }},
        {"ZqManuf:Attach", [&] { return manuf.Attach(0x0F004D7F, r, u); }},
        {"ZqManuf:ExecuteTest", [&] { std::uint32_t code; return manuf.ExecuteTest(u, 1, 2, 3, r, code); }},
        {"ZqManuf:GetApplication", [&] { std::uint32_t app; return manuf.GetApplication(u, r, app); }},
        {"ZqManuf:SetApplication", [&] { return manuf.SetApplication(u, 1, 0, r); }},
        {"ZqManuf:UploadFirmware", [&] { std::uint32_t p; return manuf.UploadFirmware(u, bytes, 3, 0, 0, r, p); }},
        {"ZqManuf:VpdDelete", [&] { return manuf.VpdDelete(u, 1, 0, "PN", 0, r); }},
        {"ZqManuf:VpdRead", [&] { len = sizeof bytes; return manuf.VpdRead(u, 1, 0, "PN", r, bytes, len); }},
        {"ZqManuf:VpdReadRaw", [&] { len = sizeof bytes; return manuf.VpdReadRaw(u, 1, 0, 0, r, bytes, len); }},
        {"ZqManuf:VpdWrite", [&] { return manuf.VpdWrite(u, 1, 0, "PN", bytes, 3, r); }},
        {"ZqManuf:VpdWriteRaw", [&] { return manuf.VpdWriteRaw(u, 1, 0, 0, bytes, 3, r); }},
        {"ZqManuf:Detach", [&] { return manuf.Detach(u, r); }},
    };
    ASSERT_EQ(calls.size(), 94u);
    std::vector<std::string> names;
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), 0);
        // The device took every manufacturing token (the key being that of 127.77.0.15).
        // (The item is not there yet for the read and the delete: not found.)
        if (std::string(name).rfind("ZqManuf:", 0) == 0 && std::string(name) != "ZqManuf:VpdRead" &&
            std::string(name) != "ZqManuf:VpdDelete") {
            EXPECT_EQ(r, 0u);
        }
        names.push_back(name);
    }
    auto device = SimNetworkDevices::Instance().Find(3100000015);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Operations(), names);
}

TEST_F(Simulated, CannedRepliesStandInForAnswers)
{
    const std::string dir = TempDir();
    {
        std::ofstream(dir + "/bad.xml") << "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\""
                                           "http://www.w3.org/2003/05/soap-envelope\"><SOAP-ENV:Body>"
                                           "<unclosed></SOAP-ENV:Body>";
    }
    Install(12, "<device family=\"network\" type=\"3100\" serial=\"3100000077\">"
               "<canned operation=\"ZqDev:GetDisplayName\" file=\"" + dir + "/bad.xml\"/>"
               "<canned operation=\"ZqDev:GetFirmwareVersion\" status=\"404\"/>"
               "<canned operation=\"ZqDev:GetRefClkFreq\" silence=\"30000\"/></device>");
    ZqeSoapLimits quick;
    quick.m_TimeoutS = 1;
    ZqDeviceRpc dev(quick);
    dev.SetEndpoint(At(12, 8000));
    std::uint32_t result = 0;
    char name[16];
    EXPECT_NE(dev.GetDisplayName(1, result, name, sizeof name), 0);
    int version = 0;
    EXPECT_EQ(dev.GetFirmwareVersion(1, result, version), 404);
    const auto start = std::chrono::steady_clock::now();
    int frequency = 0;
    EXPECT_NE(dev.GetRefClkFreq(1, result, frequency), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the 1 s time-out was not kept";
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(Simulated, AnInputPortStreamsItsFileThroughTheReceivePath)
{
    const std::string dir = TempDir();
    const std::string ts = dir + "/in.ts";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=25 -c:v mpeg2video "
                           "-b:v 2000k -f mpegts '" + ts + "'").c_str()),
              0);
    const std::vector<std::uint8_t> original = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(ts);
    Install(13, "<device family=\"network\" type=\"3100\" serial=\"3100000099\"><port><input ts=\"" + ts +
                   "\" rate=\"20000000\" drop=\"5,6,70\" swap=\"30\"/></port></device>");
    ZqeInputPort port;
    const std::uint8_t ip[4] = {127, 77, 0, 13};
    ASSERT_EQ(port.Attach(ip, 1), 0u);
    ASSERT_EQ(port.SetRxMode(17), 0u);
    ASSERT_EQ(port.SetRxControl(1), 0u);
    const int bytes = static_cast<int>(original.size() / 1024 * 1024 / 188 * 188 - 188);
    std::vector<std::uint8_t> got(static_cast<std::size_t>(bytes));
    ASSERT_EQ(port.Read(got.data(), bytes, 10000), 0u);
    EXPECT_EQ(std::memcmp(got.data(), original.data(), got.size()), 0);
    auto device = SimNetworkDevices::Instance().Find(3100000099);
    ASSERT_NE(device, nullptr);
    const auto view = device->PortView(1);
    EXPECT_EQ(view.m_Connection, (std::array<int, 3>{100, 200, 16}));
    EXPECT_EQ(view.m_Resent, 3);
    EXPECT_EQ(view.m_RxMode, 0);  // receive mode 17
    // (The state the packets carry while it plays and after it: the test below.)
    ASSERT_EQ(port.Detach(), 0u);
    // The set-up messages in their order: attach, connection parameters, the host's end, idle;
    // the mode change (idle, clear, mode, the receive control restored); receive; detach.
    std::vector<std::string> ops = device->Operations();
    ops.erase(std::remove_if(ops.begin(), ops.end(), [](const std::string& s) { return s.rfind("ZqInp:", 0) != 0; }),
              ops.end());
    const std::vector<std::string> want = {"ZqInp:Attach",       "ZqInp:SetConnectionParams", "ZqInp:SetIpPars",
                                           "ZqInp:SetRxControl", "ZqInp:SetRxControl",        "ZqInp:ClearFifo",
                                           "ZqInp:SetRxMode",    "ZqInp:SetRxControl",        "ZqInp:SetRxControl",
                                           "ZqInp:Detach"};
    EXPECT_EQ(ops, want);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A port plays its file once, at a rate that takes about two seconds. While it plays, the state in
// its data packets says clock, lock and rate OK at the port's rate. Once it has played out, its
// input has no signal: the device, sending no more data, sends its state alone whenever it has
// been idle for the host's keep-alive time, so the host's status says no clock, no lock and no
// rate, and the host keeps hearing from the device (no "no data" flag).
TEST_F(Simulated, AnInputPortWhoseStreamPlayedOutHasNoSignal)
{
    const std::string dir = TempDir();
    const std::string ts = dir + "/once.ts";
    {
        std::vector<std::uint8_t> bytes(200 * 1024);
        for (std::size_t i = 0; i < bytes.size(); i++) bytes[i] = i % 188 == 0 ? 0x47 : static_cast<std::uint8_t>(i);
        std::ofstream(ts, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
    Install(14, "<device family=\"network\" type=\"3100\" serial=\"3100000098\"><port><input ts=\"" + ts +
                   "\" rate=\"800000\"/></port></device>");
    ZqeInputPort port;
    const std::uint8_t ip[4] = {127, 77, 0, 14};
    ASSERT_EQ(port.Attach(ip, 1), 0u);
    ASSERT_EQ(port.SetRxMode(17), 0u);
    ASSERT_EQ(port.SetRxControl(1), 0u);
    std::vector<std::uint8_t> got(200 * 1024);
    ASSERT_EQ(port.Read(got.data(), 8 * 1024, 10000), 0u);
    ZqeInpStatus status;
    int rate = 0;
    ASSERT_EQ(port.Handler().GetStatus(status), 0u);
    EXPECT_EQ(status.m_ClkDet, 1);
    EXPECT_EQ(status.m_AsiLock, 1);
    EXPECT_EQ(status.m_RateOk, 1);
    ASSERT_EQ(port.Handler().GetTsRate(rate), 0u);
    EXPECT_EQ(rate, 800000);

    // Everything the port played, then its state without a signal.
    ASSERT_EQ(port.Read(got.data() + 8 * 1024, static_cast<int>(got.size()) - 8 * 1024 - 188, 20000), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(port.Handler().GetStatus(status), 0u);
        if (status.m_ClkDet == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status.m_ClkDet, 0);
    EXPECT_EQ(status.m_AsiLock, 0);
    EXPECT_EQ(status.m_RateOk, 0);
    ASSERT_EQ(port.Handler().GetTsRate(rate), 0u);
    EXPECT_EQ(rate, 0);
    // The device goes on telling its state: the host hears from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::uint32_t flags = 0, latched = 0;
    ASSERT_EQ(port.Handler().GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags & 0x40u, 0u);
    ASSERT_EQ(port.Handler().GetStatus(status), 0u);
    EXPECT_EQ(status.m_ClkDet, 0);
    ASSERT_EQ(port.Detach(), 0u);
    std::system(("rm -rf '" + dir + "'").c_str());
}

std::string FileText(const std::string& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// The wire as tshark sees it on the loopback interface: the host sends the device only 8-byte
// keep-alives and resend requests on the data path, each request answered with flag 0x110; the
// set-up messages go as SOAP 1.2 posts in the order of the input-channel service. The device, the
// host's end and tshark run in a network namespace of the test's own, so that other copies of the
// suite talking to the same loopback address are not on this capture.
TEST_F(Simulated, TsharkSeesTheWire)
{
    if (std::system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    const std::string dir = TempDir();
    const std::string capture = dir + "/wire.pcapng";
    const std::string ts = dir + "/in.ts";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=160x120:rate=25 -c:v mpeg2video "
                           "-f mpegts '" + ts + "'").c_str()),
              0);
    const std::string original = FileText(ts);
    std::string inside;
    const std::string skip = ZqapiNetTest::InLoopbackNamespace([&] {
        ChildProgram tshark({"tshark", "-i", "lo", "-f", "host 127.77.0.14", "-w", capture}, dir + "/tshark.err");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (FileText(dir + "/tshark.err").find("Capturing on") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (FileText(dir + "/tshark.err").find("Capturing on") == std::string::npos) {
            inside = "tshark cannot capture on the loopback interface here";
            return;
        }
        // tshark may say so before its filter sees anything: datagrams to the discard port go out
        // until the capture file grows by one (they are left out of the reading below).
        const int marker = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in discard{};
        discard.sin_family = AF_INET;
        discard.sin_port = htons(9);
        discard.sin_addr.s_addr = htonl(0x7F4D000E);  // 127.77.0.14
        auto size = [&] {
            struct stat st;
            return ::stat(capture.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
        };
        long seen = -1;
        bool live = false;
        while (!live && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(15)) {
            ::sendto(marker, "m", 1, 0, reinterpret_cast<const sockaddr*>(&discard), sizeof discard);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const long now = size();
            live = seen > 0 && now > seen;
            if (now > 0 && seen < 0) seen = now;
        }
        ::close(marker);
        if (!live) {
            inside = "tshark's capture file never grew";
            return;
        }
        Install(14, "<device family=\"network\" type=\"3100\" serial=\"3100000014\"><port><input ts=\"" + ts +
                        "\" rate=\"8000000\" drop=\"2,9\"/></port></device>");
        {
            ZqeInputPort port;
            const std::uint8_t ip[4] = {127, 77, 0, 14};
            ASSERT_EQ(port.Attach(ip, 1), 0u);
            ASSERT_EQ(port.SetRxControl(1), 0u);
            const int bytes = static_cast<int>(original.size() / 1024 * 1024 / 188 * 188 - 188);
            std::vector<std::uint8_t> got(static_cast<std::size_t>(bytes));
            ASSERT_EQ(port.Read(got.data(), bytes, 10000), 0u);
            EXPECT_EQ(std::memcmp(got.data(), original.data(), got.size()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a keep-alive or two
            ASSERT_EQ(port.Detach(), 0u);
        }
        SimNetworkDevices::Instance().Clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tshark.Stop();
    });
    if (!skip.empty() || !inside.empty()) {
        std::system(("rm -rf '" + dir + "'").c_str());
        GTEST_SKIP() << skip << inside;
    }
    if (HasFatalFailure()) return;
    // One pass over the capture: source, destination, UDP payload, HTTP media type and body.
    const std::string out = dir + "/fields";
    std::system(("tshark -r '" + capture +
                 "' -Y '(udp || http.request) && !icmp && !(udp.port == 9)' -T fields -e ip.src -e ip.dst "
                 "-e udp.payload -e http.content_type -e http.file_data > '" + out + "' 2>/dev/null")
                    .c_str());
    std::vector<std::string> up, down, types, bodies;
    std::istringstream lines(FileText(out));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (int i = 0; i < 4; i++) {
            const std::size_t tab = std::min(line.find('\t', at), line.size());
            f.push_back(line.substr(at, tab - at));
            at = std::min(tab + 1, line.size());
        }
        f.push_back(line.substr(at));
        if (!f[2].empty()) (f[1] == "127.77.0.14" ? up : down).push_back(f[2]);
        if (!f[3].empty()) types.push_back(f[3]);
        if (!f[4].empty()) bodies.push_back(f[4]);
    }
    int requests = 0, keepAlives = 0;
    for (const auto& p : up) {
        EXPECT_EQ(p.size(), 16u) << p;  // 8 bytes
        requests += p.rfind("20", 0) == 0;
        keepAlives += p == "4000000000000000";
    }
    EXPECT_EQ(requests, 2);
    EXPECT_GE(keepAlives, 1);
    EXPECT_EQ(requests + keepAlives, static_cast<int>(up.size()));
    int answers = 0;
    for (const auto& p : down) answers += p.rfind("9001", 0) == 0;
    EXPECT_EQ(answers, 2);
    ASSERT_FALSE(types.empty());
    for (const auto& t : types) EXPECT_EQ(t, "application/soap+xml; charset=utf-8");
    std::vector<std::string> ops;
    for (const auto& body : bodies) {
        const std::size_t at = body.find("<ZqInp:");
        if (at != std::string::npos) ops.push_back(body.substr(at + 1, body.find_first_of(">/ ", at) - at - 1));
    }
    const std::vector<std::string> want = {"ZqInp:Attach", "ZqInp:SetConnectionParams", "ZqInp:SetIpPars",
                                           "ZqInp:SetRxControl", "ZqInp:SetRxControl", "ZqInp:Detach"};
    EXPECT_EQ(ops, want);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(SimulatedCatalogue, NetworkDevicesAreNoDriverNodes)
{
    SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        "<catalogue><device family=\"network\" type=\"3200\" serial=\"1\" host=\"9\"><port><input ts=\"x.ts\" drop=\"1,2\" "
        "swap=\"4\" lose=\"9\"/></port><canned operation=\"ZqInp:GetFlags\" status=\"500\"/></device></catalogue>",
        c, error))
        << error;
    ASSERT_EQ(c.m_Devices.size(), 1u);
    EXPECT_EQ(c.m_Devices[0].m_Ports[0].m_Input.m_RtxpDrop, (std::vector<int>{1, 2}));
    EXPECT_EQ(c.m_Devices[0].m_Ports[0].m_Input.m_RtxpSwap, 4);
    EXPECT_EQ(c.m_Devices[0].m_Canned[0].m_HttpStatus, 500);
    EXPECT_EQ(c.m_Devices[0].m_LoopbackHost, 9);
    EXPECT_FALSE(Platform::Devices::ParseSimCatalogue(
        "<catalogue><device family=\"network\"><port><input drop=\"1,x\"/></port></device></catalogue>", c, error));
}

}  // namespace SimulatedZqeTest
