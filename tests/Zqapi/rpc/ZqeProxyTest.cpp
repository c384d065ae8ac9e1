// The proxies against the Python fake device: each operation's request and the copying of its
// answer, the bounds of every copy into a caller's buffer, the blind scan's polling, statistics,
// the time-outs of a silent device and the manufacturing session's tokens.

#include "FakeZqeDevice.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqManufRpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Zqapi;
using namespace ZqeTest;

namespace ZqeProxyTest {

class ZqeProxies : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fake = new FakeZqeDevice("127.77.0.251"); }
    static void TearDownTestSuite()
    {
        delete s_fake;
        s_fake = nullptr;
    }
    void SetUp() override
    {
        m_fake = s_fake;
        ASSERT_TRUE(m_fake->Started()) << "the fake device did not start (python3 needed)";
        m_fake->SetPlan("{}");
        m_fake->ClearLog();
        for (ZqRpcProxy* p : std::vector<ZqRpcProxy*>{&m_dev, &m_dbg, &m_inp, &m_outp})
            p->SetEndpoint(m_fake->Endpoint());
    }
    std::string Fields(const std::string& fields, const std::string& result = "0")
    {
        return "{\"fields\": " + JsonText(fields) + ", \"result\": " + JsonText(result) + "}";
    }

    static FakeZqeDevice* s_fake;
    FakeZqeDevice* m_fake = nullptr;
    ZqDeviceRpc m_dev;
    ZqDebugRpc m_dbg;
    ZqInpChannelRpc m_inp;
    ZqOutpChannelRpc m_outp;
};

FakeZqeDevice* ZqeProxies::s_fake = nullptr;

struct SlotCase {
    const char* op;                       // the request element
    std::vector<std::string> children;    // logged children the request must hold
    std::string answer;                   // fields of the answer (after ZqapiResult 0)
    std::function<int(std::uint32_t&)> call;  // the proxy call; checks its outputs after
    std::function<void()> check;
};

TEST_F(ZqeProxies, EachOperationSendsItsFieldsAndCopiesItsAnswer)
{
    std::uint32_t id = 0, u = 0;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    std::int64_t big = 0;
    double dbl = 0;
    char name[32];
    std::uint8_t bytes[16] = {};
    int length = 0;
    ZqIpPars pars;
    ZqTransmitter tx[2];
    ZqConstelPoint points[2];
    const std::vector<SlotCase> cases = {
        {"ZqDev:Attach", {}, "<DeviceId>41</DeviceId>", [&](auto& r) { return m_dev.Attach(r, id); },
         [&] { EXPECT_EQ(id, 41u); }},
        {"ZqDev:Detach", {Child("DeviceId", "41")}, "", [&](auto& r) { return m_dev.Detach(41, r); }, [] {}},
        {"ZqDev:FlashDisplay", {Child("NumFlashes", "3"), Child("OnTime", "100"), Child("OffTime", "50")}, "",
         [&](auto& r) { return m_dev.FlashDisplay(41, 3, 100, 50, r); }, [] {}},
        {"ZqDev:GetDisplayName", {Child("DeviceId", "41")}, "<Name>Lab &amp; rack 3</Name>",
         [&](auto& r) { return m_dev.GetDisplayName(41, r, name, sizeof name); },
         [&] { EXPECT_STREQ(name, "Lab & rack 3"); }},
        {"ZqDev:GetFirmwareVersion", {}, "<Version>12</Version>",
         [&](auto& r) { return m_dev.GetFirmwareVersion(41, r, a); }, [&] { EXPECT_EQ(a, 12); }},
        {"ZqDev:GetIoConfig", {Child("Port", "2")}, "<ParXtra>7</ParXtra><IoConfig>5</IoConfig>",
         [&](auto& r) { return m_dev.GetIoConfig(41, 2, r, a, b); }, [&] { EXPECT_EQ(a * 10 + b, 57); }},
        {"ZqDev:GetRefClkCnt", {}, "<RefClkCnt>-5</RefClkCnt>", [&](auto& r) { return m_dev.GetRefClkCnt(41, r, a); },
         [&] { EXPECT_EQ(a, -5); }},
        {"ZqDev:GetRefClkFreq", {}, "<RefClkFreq>54000000</RefClkFreq>",
         [&](auto& r) { return m_dev.GetRefClkFreq(41, r, a); }, [&] { EXPECT_EQ(a, 54000000); }},
        {"ZqDev:I2CRead", {Child("DvcAddr", "80"), Child("NumBytesToRead", "4")}, "<Buffer>AB</Buffer>",
         [&](auto& r) {
             std::memset(bytes, 0xEE, sizeof bytes);
             return m_dev.I2CRead(41, 80, 4, r, bytes);
         },
         [&] {
             const std::uint8_t want[5] = {'A', 'B', 0, 0, 0xEE};
             EXPECT_EQ(std::memcmp(bytes, want, 5), 0);
         }},
        {"ZqDev:I2CWrite", {Child("NumBytesToWrite", "2"), Child("Buffer", "xy")}, "",
         [&](auto& r) { return m_dev.I2CWrite(41, 80, 2, "xy", r); }, [] {}},
        {"ZqDev:LedControl", {Child("LedControl", "2")}, "", [&](auto& r) { return m_dev.LedControl(41, 2, r); },
         [] {}},
        {"ZqDev:SetDisplayName", {Child("Name", "A<B")}, "", [&](auto& r) { return m_dev.SetDisplayName(41, "A<B", r); },
         [] {}},
        {"ZqDev:SetIoConfig", {Child("Port", "1"), Child("IoConfig", "6"), Child("ParXtra", "-1")}, "",
         [&](auto& r) { return m_dev.SetIoConfig(41, 1, 6, -1, r); }, [] {}},
        {"ZqDev:VpdDelete", {Child("Keyword", "PN")}, "", [&](auto& r) { return m_dev.VpdDelete(41, "PN", r); }, [] {}},
        {"ZqDev:VpdRead", {Child("Keyword", "PN"), Child("ItemSize", "0")}, "<VpdItem>AQID</VpdItem>",
         [&](auto& r) {
             length = 16;
             return m_dev.VpdRead(41, "PN", r, bytes, length);
         },
         [&] {
             EXPECT_EQ(length, 3);
             EXPECT_EQ(bytes[0] * 100 + bytes[1] * 10 + bytes[2], 123);
         }},
        {"ZqDbg:ReadRegister", {Child("Type", "0"), Child("Offset", "64")}, "<Value>4294967295</Value>",
         [&](auto& r) { return m_dbg.ReadRegister(0, 64, r, u); }, [&] { EXPECT_EQ(u, 0xFFFFFFFFu); }},
        {"ZqDbg:WriteRegister", {Child("Offset", "64"), Child("Value", "9")}, "",
         [&](auto& r) { return m_dbg.WriteRegister(0, 64, 9, r); }, [] {}},
        {"ZqInp:Attach", {Child("PortIdx", "2"), Child("ProbeOnly", "false")}, "<ChannelId>77</ChannelId>",
         [&](auto& r) { return m_inp.Attach(2, false, r, id); }, [&] { EXPECT_EQ(id, 77u); }},
        {"ZqInp:ClearFifo", {Child("ChannelId", "77")}, "", [&](auto& r) { return m_inp.ClearFifo(77, r); }, [] {}},
        {"ZqInp:ClearFlags", {Child("Latched", "130")}, "", [&](auto& r) { return m_inp.ClearFlags(77, 130, r); },
         [] {}},
        {"ZqInp:Detach", {Child("ChannelId", "77")}, "", [&](auto& r) { return m_inp.Detach(77, r); }, [] {}},
        {"ZqInp:GetConnectionParams", {Child("ChannelId", "77")},
         "<MaxTxIdleTime>100</MaxTxIdleTime><MaxRxTime>200</MaxRxTime><MaxTxErrorBurst>16</MaxTxErrorBurst>",
         [&](auto& r) { return m_inp.GetConnectionParams(77, r, a, b, c); },
         [&] { EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({100, 200, 16})); }},
        {"ZqInp:GetConstellationPoints", {Child("NumPoints", "2")},
         "<Points><item><m-X>1</m-X><m-Y>-2</m-Y></item><item><m-X>3</m-X><m-Y>4</m-Y></item>"
         "<item><m-X>5</m-X><m-Y>6</m-Y></item></Points>",
         [&](auto& r) { return m_inp.GetConstellationPoints(77, 2, r, points); },
         [&] { EXPECT_EQ(points[0].m_Y * 10 + points[1].m_X, -17); }},
        {"ZqInp:GetDemodControl", {}, "<ModType>32</ModType><ParXtra0>1</ParXtra0><ParXtra1>2</ParXtra1><ParXtra2>3</ParXtra2>",
         [&](auto& r) { return m_inp.GetDemodControl(77, r, a, b, c, d); },
         [&] { EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({32, 1, 2, 3})); }},
        {"ZqInp:GetDemodStatus", {}, "<FLock>1</FLock><RLock>0</RLock><MER>345</MER>",
         [&](auto& r) { return m_inp.GetDemodStatus(77, r, a, b, c); },
         [&] { EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 0, 345})); }},
        {"ZqInp:GetIpPars", {},
         "<TsIpPars><m-Port>5000</m-Port><m-Ip><item>239</item><item>1</item><item>2</item><item>3</item></m-Ip>"
         "<m-Flags>4</m-Flags><m-FecNumCols>10</m-FecNumCols></TsIpPars>",
         [&](auto& r) { return m_inp.GetIpPars(77, r, pars); },
         [&] {
             EXPECT_EQ(pars.m_Port, 5000);
             EXPECT_EQ(pars.m_Ip[0], 239);
             EXPECT_EQ(pars.m_Ip[3], 3);
             EXPECT_EQ(pars.m_Flags, 4);
             EXPECT_EQ(pars.m_FecNumCols, 10);
         }},
        {"ZqInp:GetFifoLoad", {}, "<FifoLoad>1024</FifoLoad>", [&](auto& r) { return m_inp.GetFifoLoad(77, r, a); },
         [&] { EXPECT_EQ(a, 1024); }},
        {"ZqInp:GetFlags", {}, "<Flags>5</Flags><Latched>1</Latched>",
         [&](auto& r) { return m_inp.GetFlags(77, r, a, b); }, [&] { EXPECT_EQ(a * 10 + b, 51); }},
        {"ZqInp:GetMaxFifoSize", {}, "<MaxFifoSize>8388608</MaxFifoSize>",
         [&](auto& r) { return m_inp.GetMaxFifoSize(77, r, a); }, [&] { EXPECT_EQ(a, 8388608); }},
        {"ZqInp:GetReceiveByteCount", {}, "<ByteCount>940</ByteCount>",
         [&](auto& r) { return m_inp.GetReceiveByteCount(77, r, a); }, [&] { EXPECT_EQ(a, 940); }},
        {"ZqInp:GetRfLevel", {Child("Bandwidth", "8")}, "<LeveldBmV>-300</LeveldBmV>",
         [&](auto& r) { return m_inp.GetRfLevel(77, 8, r, a); }, [&] { EXPECT_EQ(a, -300); }},
        {"ZqInp:GetRxControl", {}, "<RxControl>1</RxControl>", [&](auto& r) { return m_inp.GetRxControl(77, r, a); },
         [&] { EXPECT_EQ(a, 1); }},
        {"ZqInp:GetRxMode", {}, "<RxMode>13</RxMode>", [&](auto& r) { return m_inp.GetRxMode(77, r, a); },
         [&] { EXPECT_EQ(a, 13); }},
        {"ZqInp:GetStatisticsD", {Child("Type", "257"), Child("UseCache", "1")}, "<Statistic>2.5E-7</Statistic>",
         [&](auto& r) { return m_inp.GetStatisticsD(77, 257, 0x101, r, dbl); }, [&] { EXPECT_DOUBLE_EQ(dbl, 2.5e-7); }},
        {"ZqInp:GetStatisticsI", {Child("Type", "262")}, "<Statistic>315</Statistic>",
         [&](auto& r) { return m_inp.GetStatisticsI(77, 262, 0, r, a); }, [&] { EXPECT_EQ(a, 315); }},
        {"ZqInp:GetStatus", {},
         "<PacketSize>3</PacketSize><NumInv>0</NumInv><ClkDet>1</ClkDet><AsiLock>1</AsiLock><RateOk>1</RateOk>"
         "<AsiInv>0</AsiInv>",
         [&](auto& r) { return m_inp.GetStatus(77, r, a, b, c, d, e, f); },
         [&] { EXPECT_EQ(std::vector<int>({a, b, c, d, e, f}), std::vector<int>({3, 0, 1, 1, 1, 0})); }},
        {"ZqInp:GetTsRateBps", {}, "<TsRate>38000000</TsRate>", [&](auto& r) { return m_inp.GetTsRateBps(77, r, a); },
         [&] { EXPECT_EQ(a, 38000000); }},
        {"ZqInp:GetTunerFrequency", {}, "<FreqHz>12000000000</FreqHz>",
         [&](auto& r) { return m_inp.GetTunerFrequency(77, r, big); }, [&] { EXPECT_EQ(big, 12000000000); }},
        {"ZqInp:LedControl", {Child("LedControl", "1")}, "", [&](auto& r) { return m_inp.LedControl(77, 1, r); }, [] {}},
        {"ZqInp:LnbEnable", {Child("Enable", "true")}, "", [&](auto& r) { return m_inp.LnbEnable(77, true, r); },
         [] {}},
        {"ZqInp:LnbEnableTone", {Child("Enable", "false")}, "",
         [&](auto& r) { return m_inp.LnbEnableTone(77, false, r); }, [] {}},
        {"ZqInp:LnbSetVoltage", {Child("Level", "18")}, "", [&](auto& r) { return m_inp.LnbSetVoltage(77, 18, r); },
         [] {}},
        {"ZqInp:LnbSendBurst", {Child("BurstType", "1")}, "", [&](auto& r) { return m_inp.LnbSendBurst(77, 1, r); },
         [] {}},
        {"ZqInp:PolarityControl", {Child("Polarity", "2")}, "",
         [&](auto& r) { return m_inp.PolarityControl(77, 2, r); }, [] {}},
        {"ZqInp:Reset", {Child("ResetMode", "1")}, "", [&](auto& r) { return m_inp.Reset(77, 1, r); }, [] {}},
        {"ZqInp:SetAntPower", {Child("AntPower", "1")}, "", [&](auto& r) { return m_inp.SetAntPower(77, 1, r); },
         [] {}},
        {"ZqInp:SetDemodControl", {Child("ModType", "32"), Child("ParXtra2", "-1")}, "",
         [&](auto& r) { return m_inp.SetDemodControl(77, 32, 0, 0, -1, r); }, [] {}},
        {"ZqInp:SetErrorStatMode", {Child("Mode", "2")}, "",
         [&](auto& r) { return m_inp.SetErrorStatMode(77, 32, 2, r); }, [] {}},
        {"ZqInp:SetRxControl", {Child("RxControl", "1")}, "", [&](auto& r) { return m_inp.SetRxControl(77, 1, r); },
         [] {}},
        {"ZqInp:SetRxMode", {Child("RxMode", "13")}, "", [&](auto& r) { return m_inp.SetRxMode(77, 13, r); }, [] {}},
        {"ZqInp:SetTunerFrequency", {Child("FreqHz", "12000000000")}, "",
         [&](auto& r) { return m_inp.SetTunerFrequency(77, 12000000000, r); }, [] {}},
        {"ZqInp:Tune", {Child("FreqHz", "474000000"), Child("ModType", "7"), Child("ParXtra1", "2")}, "",
         [&](auto& r) { return m_inp.Tune(77, 474000000, 7, 1, 2, 3, r); }, [] {}},
        {"ZqOutp:Attach", {Child("PortIdx", "1"), Child("ProbeOnly", "true")}, "<ChannelId>9</ChannelId>",
         [&](auto& r) { return m_outp.Attach(1, true, r, id); }, [&] { EXPECT_EQ(id, 9u); }},
        {"ZqOutp:GetConnectionParams", {}, "<MaxRxIdleTime>100</MaxRxIdleTime><MaxRxTime>250</MaxRxTime>"
         "<MaxRxErrorBurst>16</MaxRxErrorBurst>",
         [&](auto& r) { return m_outp.GetConnectionParams(9, r, a, b, c); },
         [&] { EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({100, 250, 16})); }},
        {"ZqOutp:GetFifoSize", {}, "<FifoSize>4096</FifoSize>", [&](auto& r) { return m_outp.GetFifoSize(9, r, a); },
         [&] { EXPECT_EQ(a, 4096); }},
        {"ZqOutp:GetTransmitByteCount", {}, "<ByteCount>77</ByteCount>",
         [&](auto& r) { return m_outp.GetTransmitByteCount(9, r, a); }, [&] { EXPECT_EQ(a, 77); }},
        {"ZqOutp:GetTxMode", {}, "<TxMode>2</TxMode><StuffMode>1</StuffMode>",
         [&](auto& r) { return m_outp.GetTxMode(9, r, a, b); }, [&] { EXPECT_EQ(a * 10 + b, 21); }},
        {"ZqOutp:SetTxMode", {Child("TxPacketMode", "2"), Child("TxStuffMode", "1")}, "",
         [&](auto& r) { return m_outp.SetTxMode(9, 2, 1, r); }, [] {}},
        {"ZqOutp:SetTsRateBps", {Child("TsRate", "1000000")}, "",
         [&](auto& r) { return m_outp.SetTsRateBps(9, 1000000, r); }, [] {}},
        {"ZqOutp:SetTxPolarity", {Child("Polarity", "1")}, "", [&](auto& r) { return m_outp.SetTxPolarity(9, 1, r); },
         [] {}},
        {"ZqOutp:SetFifoSize", {Child("FifoSize", "4096")}, "", [&](auto& r) { return m_outp.SetFifoSize(9, 4096, r); },
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        m_fake->SetPlan(PlanOf(c.op, {Fields(c.answer, "4118")}));
        std::uint32_t result = 0;
        ASSERT_EQ(c.call(result), 0);
        EXPECT_EQ(result, 4118u);
        const std::string line = m_fake->LastRequest();
        EXPECT_NE(line.find("\"op\": \"" + std::string(c.op) + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
        for (const auto& child : c.children) EXPECT_NE(line.find(child), std::string::npos) << child << "\n" << line;
        // With result 0 the outputs are copied.
        m_fake->SetPlan(PlanOf(c.op, {Fields(c.answer)}));
        ASSERT_EQ(c.call(result), 0);
        EXPECT_EQ(result, 0u);
        c.check();
    }
    (void)tx;
}

TEST_F(ZqeProxies, WithoutAContextEveryProxyReturnsTwenty)
{
    ZqDeviceRpc dev({}, false);
    ZqDebugRpc dbg({}, false);
    ZqInpChannelRpc inp({}, false);
    ZqOutpChannelRpc outp({}, false);
    ZqManufRpc manuf({}, false);
    std::uint32_t result = 9, id = 5, value = 3;
    int flags = 4, latched = 4;
    EXPECT_EQ(dev.Attach(result, id), 20);
    EXPECT_EQ(dbg.ReadRegister(0, 0, result, value), 20);
    EXPECT_EQ(inp.GetFlags(1, result, flags, latched), 20);
    EXPECT_EQ(outp.GetFlags(1, result, flags, latched), 20);
    EXPECT_EQ(manuf.Attach(1, result, id), 20);
    EXPECT_EQ(result, 9u);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(flags, 4);
    // Nor do the operations that prepare an output or check their arguments before the exchange.
    char name[8] = "kept";
    EXPECT_EQ(dev.GetDisplayName(1, result, name, sizeof name), 20);
    EXPECT_STREQ(name, "kept");
    int outCount = 6;
    std::uint8_t block[4] = {};
    EXPECT_EQ(dbg.RegisterCmd(0, block, 4, result, block, sizeof block, outCount), 20);
    EXPECT_EQ(outCount, 6);
    EXPECT_EQ(dev.I2CRead(1, 80, ZQE_I2C_MAX_BYTES + 1, result, block), 20);
    EXPECT_EQ(dev.I2CWrite(1, 80, ZQE_I2C_MAX_BYTES + 1, "x", result), 20);
    EXPECT_EQ(result, 9u);
}

// A manufacturing call that sends nothing (no endpoint) takes no counter value: the next
// request carries the next one.
TEST_F(ZqeProxies, ACallThatSendsNothingTakesNoToken)
{
    ZqeManufSession session;
    const std::uint8_t ip[4] = {192, 168, 1, 20};
    m_fake->SetPlan(PlanOf("ZqManuf:Attach", {Fields("<DeviceId>9</DeviceId>")}));
    ASSERT_EQ(session.AttachEndpoint(m_fake->Endpoint(), ip), 0u);
    std::uint32_t application = 0;
    session.Proxy().SetEndpoint("");
    EXPECT_EQ(session.GetApplication(application), ZQAPI_E_COMMUNICATION);
    session.Proxy().SetEndpoint(m_fake->Endpoint());
    EXPECT_EQ(session.GetApplication(application), 0u);
    const auto log = m_fake->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("\"token\": [9, 0, 1]"), std::string::npos) << log[1];
}

TEST_F(ZqeProxies, CopiesStayInsideTheCallersBuffers)
{
    // A display name longer than the buffer: nothing copied, the buffer empty.
    m_fake->SetPlan(PlanOf("ZqDev:GetDisplayName", {Fields("<Name>0123456789</Name>")}));
    char name[8] = "xxxxxxx";
    std::uint32_t result = 0;
    ASSERT_EQ(m_dev.GetDisplayName(1, result, name, sizeof name), 0);
    EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_STREQ(name, "");
    // A failed call leaves the buffer the empty text too.
    m_fake->SetPlan(PlanOf("ZqDev:GetDisplayName", {Fields("<Name>abc</Name>", "4118")}));
    std::strcpy(name, "old");
    ASSERT_EQ(m_dev.GetDisplayName(1, result, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    // A successful answer without a name, or with a nil one, gives the empty name too.
    for (const char* fields : {"", "<Name xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>"}) {
        m_fake->SetPlan(PlanOf("ZqDev:GetDisplayName", {Fields(fields)}));
        std::strcpy(name, "old");
        result = 77;
        ASSERT_EQ(m_dev.GetDisplayName(1, result, name, sizeof name), 0) << fields;
        EXPECT_EQ(result, 0u) << fields;
        EXPECT_STREQ(name, "") << fields;
    }

    // A VPD item larger than the buffer reports its length and copies nothing.
    m_fake->SetPlan(PlanOf("ZqDev:VpdRead", {Fields("<VpdItem>AQIDBAUGBwgJ</VpdItem>")}));
    std::uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    int length = 4;
    ASSERT_EQ(m_dev.VpdRead(1, "SN", result, buffer, length), 0);
    EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(buffer[0], 0xAA);
    // A result other than 0 (an error, or the warning 1) hands no bytes back; the length is the
    // count that came (the network-device layer above takes it only with result 0).
    for (const char* code : {"4118", "1"}) {
        SCOPED_TRACE(code);
        m_fake->SetPlan(PlanOf("ZqDev:VpdRead", {Fields("<VpdItem>AQID</VpdItem>", code)}));
        length = 8;
        ASSERT_EQ(m_dev.VpdRead(1, "SN", result, buffer, length), 0);
        EXPECT_EQ(result, static_cast<std::uint32_t>(std::stoul(code)));
        EXPECT_EQ(length, 3);
        EXPECT_EQ(buffer[0], 0xAA);
    }
    // Answered "not found" without an item: the length is 0, the buffer untouched.
    m_fake->SetPlan(PlanOf("ZqDev:VpdRead", {Fields("", "4118")}));
    length = 8;
    ASSERT_EQ(m_dev.VpdRead(1, "SN", result, buffer, length), 0);
    EXPECT_EQ(result, 4118u);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0xAA);
    // An answer of 0 without an item: no bytes.
    m_fake->SetPlan(PlanOf("ZqDev:VpdRead", {Fields("")}));
    length = 8;
    ASSERT_EQ(m_dev.VpdRead(1, "SN", result, buffer, length), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0xAA);

    // A register block: result 1 copies, result 2 copies nothing, a block too large is refused.
    const std::uint8_t cmd[3] = {1, 2, 3};
    int outCount = -1;
    m_fake->SetPlan(PlanOf("ZqDbg:RegisterCmd", {Fields("<CmdOut>BwgJ</CmdOut>", "1"),
                                                  Fields("<CmdOut>BwgJ</CmdOut>", "2"),
                                                  Fields("<CmdOut>AQIDBAUGBwgJ</CmdOut>", "0")}));
    ASSERT_EQ(m_dbg.RegisterCmd(0, cmd, 3, result, buffer, sizeof buffer, outCount), 0);
    EXPECT_EQ(outCount, 3);
    EXPECT_EQ(buffer[0] * 100 + buffer[1] * 10 + buffer[2], 789);
    ASSERT_EQ(m_dbg.RegisterCmd(0, cmd, 3, result, buffer, sizeof buffer, outCount), 0);
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(outCount, 0);
    ASSERT_EQ(m_dbg.RegisterCmd(0, cmd, 3, result, buffer, sizeof buffer, outCount), 0);
    EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(outCount, 0);
    const std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find("[\"CmdIn\", {\"chars\": 4"), std::string::npos) << line;

    // A DiSEqC reply: copied when it fits; with no reply buffer the length stays 0.
    m_fake->SetPlan(PlanOf("ZqInp:LnbSendDiseqcMsg", {Fields("<MsgIn>4BAA</MsgIn>")}));
    int replyLength = -1;
    ASSERT_EQ(m_inp.LnbSendDiseqcMsg(7, cmd, 3, result, buffer, sizeof buffer, replyLength), 0);
    EXPECT_EQ(replyLength, 3);
    EXPECT_EQ(buffer[0], 0xE0);
    ASSERT_EQ(m_inp.LnbSendDiseqcMsg(7, cmd, 3, result, nullptr, 0, replyLength), 0);
    EXPECT_EQ(replyLength, 0);
}

// A register command of no bytes is an empty CmdIn; one without a buffer leaves CmdIn out.
TEST_F(ZqeProxies, AnEmptyRegisterCommandIsAnEmptyElement)
{
    const std::uint8_t none[1] = {0};
    std::uint8_t out[4];
    std::uint32_t result = 1;
    int outCount = -1;
    ASSERT_EQ(m_dbg.RegisterCmd(3, none, 0, result, out, sizeof out, outCount), 0);
    std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
    EXPECT_NE(line.find("[\"CmdIn\", {\"chars\": 0, \"newline\": false, \"bytes\": 0"), std::string::npos) << line;
    EXPECT_NE(line.find(Child("Type", "3")), std::string::npos) << line;
    ASSERT_EQ(m_dbg.RegisterCmd(3, nullptr, 0, result, out, sizeof out, outCount), 0);
    line = m_fake->LastRequest();
    EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"CmdIn\""), std::string::npos) << line;
}

// A DiSEqC request without a message buffer leaves MsgOut out; a buffer of no bytes is an empty
// element.
TEST_F(ZqeProxies, DiseqcMessageWithoutABufferIsLeftOut)
{
    m_fake->SetPlan(PlanOf("ZqInp:LnbSendDiseqcMsg", {Fields(""), Fields("")}));
    std::uint32_t result = 1;
    int replyLength = -1;
    ASSERT_EQ(m_inp.LnbSendDiseqcMsg(7, nullptr, 0, result, nullptr, 0, replyLength), 0);
    std::string line = m_fake->LastRequest();
    EXPECT_EQ(line.find("\"MsgOut\""), std::string::npos) << line;
    EXPECT_NE(line.find(Child("ChannelId", "7")), std::string::npos) << line;
    EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
    const std::uint8_t none[1] = {0};
    ASSERT_EQ(m_inp.LnbSendDiseqcMsg(7, none, 0, result, nullptr, 0, replyLength), 0);
    line = m_fake->LastRequest();
    EXPECT_NE(line.find("[\"MsgOut\", {\"chars\": 0"), std::string::npos) << line;
}

TEST_F(ZqeProxies, BlindScanAsksAgainWhileTheDeviceIsBusy)
{
    std::string five;
    for (int i = 1; i <= 5; i++)
        five += "<item><m-FreqHz>" + std::to_string(10700000000LL + i) + "</m-FreqHz><m-ModType>32</m-ModType>"
                "<m-SymbolRate>" + std::to_string(27500000 + i) + "</m-SymbolRate></item>";
    m_fake->SetPlan(PlanOf("ZqInp:BlindScan", {Fields("", "4104"), Fields("", "4104"),
                                                Fields("<Transmitter>" + five + "</Transmitter>")}));
    ZqTransmitter found[3];
    int count = 0;
    std::uint32_t result = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m_inp.BlindScan(7, 3, result, count, found, 1000000, 10700000000, 12750000000), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(600));
    EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(found[2].m_FreqHz, 10700000003);
    EXPECT_EQ(found[2].m_SymbolRate, 27500003);
    const auto log = m_fake->Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find(Child("EndFreqHz", "12750000000")), std::string::npos) << log[0];

    // A final answer with an error of the device's and more transmitters than room: nothing is
    // copied, the count is the full one, and the overflow is what is reported.
    m_fake->SetPlan(PlanOf("ZqInp:BlindScan", {Fields("<Transmitter>" + five + "</Transmitter>", "4126")}));
    found[0].m_FreqHz = -1;
    ASSERT_EQ(m_inp.BlindScan(7, 3, result, count, found, 1, 2, 3), 0);
    EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(found[0].m_FreqHz, -1);
    // Within the room the device's error stands.
    ASSERT_EQ(m_inp.BlindScan(7, 5, result, count, found, 1, 2, 3), 0);
    EXPECT_EQ(result, 4126u);
    EXPECT_EQ(found[0].m_FreqHz, -1);

    // A device that never stops scanning is given up at the deadline.
    m_fake->SetPlan(PlanOf("ZqInp:BlindScan", {Fields("", "4104")}));
    m_inp.SetBlindScanDeadline(500);
    ASSERT_EQ(m_inp.BlindScan(7, 3, result, count, found, 1, 2, 3), 0);
    EXPECT_EQ(result, ZQAPI_E_TIMEOUT);

    // Another thread cancels a scan: it ends at its next wait, long before the deadline, and a
    // cancel with no scan running does not end the next one.
    m_inp.CancelBlindScan();
    m_inp.SetBlindScanDeadline(60000);
    m_fake->ClearLog();
    std::uint32_t cancelled = 0;
    std::thread scan([&] { m_inp.BlindScan(7, 3, cancelled, count, found, 1, 2, 3); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_fake->Log().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_inp.CancelBlindScan();
    scan.join();
    EXPECT_EQ(cancelled, ZQAPI_E_CANCELLED);
    EXPECT_GE(m_fake->Log().size(), 2u);
}

TEST_F(ZqeProxies, StatisticsTravelByValueType)
{
    ZqStatistic stats[4];
    stats[0].m_StatId = 512;
    stats[0].m_ValueType = ZqStatistic::kBool;
    stats[0].m_ValueBool = true;
    stats[1].m_StatId = 262;
    stats[1].m_ValueType = ZqStatistic::kInt;
    stats[1].m_ValueInt = -4;
    stats[2].m_StatId = 257;
    stats[2].m_ValueType = ZqStatistic::kDouble;
    stats[3].m_StatId = 400;
    stats[3].m_ValueType = ZqStatistic::kC2L1Part2;  // value type 4: no wire form
    const int xtra[4] = {1, -1, 0, 7};
    std::memcpy(stats[1].m_XtraId, xtra, sizeof xtra);
    auto item = [](int result, const std::string& data) {
        return "<item><m-ZqapiResult>" + std::to_string(result) + "</m-ZqapiResult><m-Data>" + data +
               "</m-Data></item>";
    };
    m_fake->SetPlan(PlanOf("ZqInp:GetStatistics",
                           {Fields("<Statistics>" + item(0, "<m-ValueBool>false</m-ValueBool>") +
                                   item(0, "<m-ValueInt>315</m-ValueInt>") +
                                   item(4119, "<m-ValueDouble>1E-6</m-ValueDouble>") +
                                   item(0, "<m-ValueInt>5</m-ValueInt>") + "</Statistics>")}));
    std::uint32_t result = 1;
    ASSERT_EQ(m_inp.GetStatistics(7, 4, result, stats), 0);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(stats[0].m_ValueBool);
    EXPECT_EQ(stats[1].m_ValueInt, 315);
    EXPECT_EQ(stats[2].m_Result, 4119u);
    EXPECT_DOUBLE_EQ(stats[2].m_ValueDouble, 1e-6);
    EXPECT_EQ(stats[3].m_Result, ZQAPI_E_NOT_SUPPORTED);
    const std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find(Child("m-ValueBool", "true")), std::string::npos) << line;
    // The ids in the device's numbering (MER 262 is its 259, 257 its 263, 400 it has none for),
    // the extra ids not sent.
    EXPECT_NE(line.find("[\"m-IdXtra\", [[\"item\", \"0\"], [\"item\", \"0\"], [\"item\", \"0\"], [\"item\", \"0\"]]]"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("[\"item\", \"7\"]"), std::string::npos) << line;
    EXPECT_NE(line.find(Child("m-StatisticId", "259")), std::string::npos) << line;
    EXPECT_NE(line.find(Child("m-StatisticId", "263")), std::string::npos) << line;
    EXPECT_NE(line.find(Child("m-StatisticId", "0")), std::string::npos) << line;  // still sent
    EXPECT_EQ(line.find(Child("m-StatisticId", "400")), std::string::npos) << line;
    EXPECT_EQ(line.find(Child("m-StatisticId", "262")), std::string::npos) << line;

    // Supported statistics: at most as many as the array holds; an error leaves the count.
    m_fake->SetPlan(PlanOf("ZqInp:GetSupportedStatistics",
                           {Fields("<Statistics><item><m-StatisticId>1</m-StatisticId><m-ValueType>3</m-ValueType></item>"
                                   "<item><m-StatisticId>512</m-StatisticId><m-ValueType>1</m-ValueType></item>"
                                   "<item><m-StatisticId>259</m-StatisticId><m-ValueType>3</m-ValueType></item>"
                                   "</Statistics>"),
                            Fields("", "4126")}));
    ZqStatistic supported[2];
    int count = 2;
    ASSERT_EQ(m_inp.GetSupportedStatistics(7, count, result, supported), 0);
    EXPECT_EQ(count, 3);
    // Back in the library's numbering: the device's 1 stands for none, its 512 is Lock.
    EXPECT_EQ(supported[0].m_StatId, 0);
    EXPECT_EQ(supported[1].m_StatId, 512);
    EXPECT_EQ(supported[1].m_ValueType, 1);
    count = 2;
    ASSERT_EQ(m_inp.GetSupportedStatistics(7, count, result, supported), 0);
    EXPECT_EQ(result, 4126u);
    EXPECT_EQ(count, 2);
}

TEST_F(ZqeProxies, SetIpParsSendsOnlyTheIpv4Part)
{
    ZqIpPars pars;
    const std::uint8_t ip[16] = {127, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    std::memcpy(pars.m_Ip, ip, 16);
    pars.m_Port = 43210;
    pars.m_NumTpPerIp = 7;
    std::uint32_t result = 1;
    ASSERT_EQ(m_inp.SetIpPars(5, result, pars), 0);
    const std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find("[\"m-Ip\", [[\"item\", \"127\"], [\"item\", \"0\"], [\"item\", \"0\"], [\"item\", \"1\"]]]"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(Child("m-NumTpPerIp", "7")), std::string::npos) << line;
    // An answer without the record leaves the caller's as it was.
    ZqIpPars kept;
    kept.m_Port = 1111;
    ASSERT_EQ(m_inp.GetIpPars(5, result, kept), 0);
    EXPECT_EQ(kept.m_Port, 1111);
}

TEST_F(ZqeProxies, ASilentDeviceIsGivenUpAfterFiveSeconds)
{
    m_fake->SetPlan("{\"*\": [{\"silent\": 9}]}");
    ZqManufRpc manuf;
    manuf.SetEndpoint(m_fake->Endpoint());
    std::vector<std::function<int()>> calls;
    std::uint32_t r[5], id = 0, value = 0;
    int flags[2] = {}, latched[2] = {};
    calls.push_back([&] { return m_dev.Attach(r[0], id); });
    calls.push_back([&] { return m_dbg.ReadRegister(0, 0, r[1], value); });
    calls.push_back([&] { return m_inp.GetFlags(1, r[2], flags[0], latched[0]); });
    calls.push_back([&] { return m_outp.GetFlags(1, r[3], flags[1], latched[1]); });
    calls.push_back([&] { std::uint32_t d = 0; return manuf.Attach(1, r[4], d); });
    std::vector<int> status(calls.size(), 0);
    std::vector<double> seconds(calls.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); i++)
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            status[i] = calls[i]();
            seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < calls.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(status[i], 0);
        // Given up after its own 5 s, each call on its own: not after the device's 9 s silence,
        // nor one after another.
        EXPECT_GE(seconds[i], 4.5);
        EXPECT_LE(seconds[i], 8.5);
    }
}

TEST_F(ZqeProxies, ManufacturingTokensCountFromOneAfterEachAttach)
{
    ZqeManufSession session;
    const std::uint8_t ip[4] = {192, 168, 1, 20};
    m_fake->SetPlan(PlanOf("ZqManuf:Attach", {Fields("<DeviceId>4660</DeviceId>")}));
    ASSERT_EQ(session.AttachEndpoint(m_fake->Endpoint(), ip), 0u);
    EXPECT_TRUE(session.IsAttached());
    EXPECT_EQ(session.AttachEndpoint(m_fake->Endpoint(), ip), ZQAPI_E_ATTACHED);
    std::uint32_t application = 0, code = 0;
    EXPECT_EQ(session.GetApplication(application), 0u);
    EXPECT_EQ(session.ExecuteTest(1, 2, 3, code), 0u);
    EXPECT_EQ(session.Detach(), 0u);
    EXPECT_EQ(session.GetApplication(application), ZQAPI_E_NOT_ATTACHED);
    ASSERT_EQ(session.AttachEndpoint(m_fake->Endpoint(), ip), 0u);
    EXPECT_EQ(session.VpdDelete(2, "PN"), 0u);
    const auto log = m_fake->Log();
    ASSERT_EQ(log.size(), 6u);
    // The key: the address's first octet in the lowest byte, its last in the highest.
    EXPECT_NE(log[0].find(Child("Key", std::to_string(0x1401A8C0u))), std::string::npos) << log[0];
    // The fake decodes each token with its own copy of the permutation: id, sub-value, counter.
    EXPECT_NE(log[1].find("\"token\": [4660, 0, 1]"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("\"token\": [4660, 0, 2]"), std::string::npos) << log[2];
    EXPECT_NE(log[3].find("\"token\": [4660, 0, 3]"), std::string::npos) << log[3];
    EXPECT_NE(log[5].find("\"token\": [4660, 0, 1]"), std::string::npos) << log[5];
    EXPECT_EQ(log[1].find(Child("DeviceId", "4660")), std::string::npos);  // never the plain id

    // An upload of no bytes from an image: Data an empty element, Flags as given.
    m_fake->ClearLog();
    std::uint32_t progress = 0;
    const std::uint8_t image[1] = {0};
    EXPECT_EQ(session.UploadFirmware(image, 0, 1, progress), 0u);
    const auto uploads = m_fake->Log();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("[\"Data\", {\"chars\": 0"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find(Child("Flags", "1")), std::string::npos) << uploads[0];
    // A VPD read of the manufacturing service: the item's size goes as 0, whatever the buffer.
    m_fake->ClearLog();
    std::uint8_t item[16];
    int itemLength = sizeof item;
    EXPECT_EQ(session.VpdRead(10, "VPDID", item, itemLength), 0u);
    const auto reads = m_fake->Log();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].find(Child("ItemSize", "0")), std::string::npos) << reads[0];
    EXPECT_NE(reads[0].find(Child("SectionType", "10")), std::string::npos) << reads[0];

    // No image at all: Data left out.
    m_fake->ClearLog();
    EXPECT_EQ(session.UploadFirmware(nullptr, 0, 1, progress), 0u);
    const auto bare = m_fake->Log();
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].find("\"Data\""), std::string::npos) << bare[0];
    EXPECT_NE(bare[0].find(Child("Flags", "1")), std::string::npos) << bare[0];

    // An attach the device refuses leaves the session detached.
    ZqeManufSession refused;
    m_fake->SetPlan(PlanOf("ZqManuf:Attach", {Fields("<DeviceId>1</DeviceId>", "4225")}));
    EXPECT_EQ(refused.AttachEndpoint(m_fake->Endpoint(), ip), 4225u);
    EXPECT_FALSE(refused.IsAttached());
}

TEST_F(ZqeProxies, ManufacturingVpdReadsHandBytesOnlyOnSuccessAndNoMoreThanAsked)
{
    ZqeManufSession session;
    const std::uint8_t ip[4] = {192, 168, 1, 20};
    m_fake->SetPlan(PlanOf("ZqManuf:Attach", {Fields("<DeviceId>7</DeviceId>")}));
    ASSERT_EQ(session.AttachEndpoint(m_fake->Endpoint(), ip), 0u);
    std::uint8_t buffer[8];

    // Nine bytes where four were asked for: four copied, the count four, the result kept.
    m_fake->SetPlan(PlanOf("ZqManuf:VpdReadRaw", {Fields("<VpdData>AQIDBAUGBwgJ</VpdData>")}));
    std::memset(buffer, 0xAA, sizeof buffer);
    int length = 4;
    EXPECT_EQ(session.VpdReadRaw(4, 0, buffer, length), 0u);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(buffer[4], 0xAA);

    // A result other than 0: the count of what came, no bytes (as the device service's VpdRead).
    m_fake->SetPlan(PlanOf("ZqManuf:VpdReadRaw", {Fields("<VpdData>AQID</VpdData>", "1")}));
    std::memset(buffer, 0xAA, sizeof buffer);
    length = 8;
    EXPECT_EQ(session.VpdReadRaw(4, 0, buffer, length), 1u);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], 0xAA);
    m_fake->SetPlan(PlanOf("ZqManuf:VpdRead", {Fields("<VpdItem>AQID</VpdItem>", "1")}));
    length = 8;
    EXPECT_EQ(session.VpdRead(10, "VPDID", buffer, length), 1u);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], 0xAA);
    // Not found, with no item: the count 0, the buffer untouched.
    m_fake->SetPlan(PlanOf("ZqManuf:VpdRead", {Fields("", "4118")}));
    length = 8;
    EXPECT_EQ(session.VpdRead(10, "VPDID", buffer, length), 4118u);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0xAA);
    // Success: the item and its count.
    m_fake->SetPlan(PlanOf("ZqManuf:VpdRead", {Fields("<VpdItem>AQID</VpdItem>")}));
    length = 8;
    EXPECT_EQ(session.VpdRead(10, "VPDID", buffer, length), 0u);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[2], 3);
}

TEST(ZqeManufToken, APermutationOfAllThirtyTwoBits)
{
    std::uint32_t seen = 0;
    for (int bit = 0; bit < 32; bit++) {
        const std::uint32_t token = ZqeManufToken(1u << bit);
        EXPECT_EQ(__builtin_popcount(token), 1);
        seen |= token;
        EXPECT_EQ(ZqeManufTokenDecode(token), 1u << bit);
    }
    EXPECT_EQ(seen, 0xFFFFFFFFu);
    const std::uint8_t ip[4] = {192, 168, 1, 20};
    EXPECT_EQ(ZqeManufKey(ip) & 0xFF, 192u);
    EXPECT_EQ(ZqeManufKey(ip) >> 24, 20u);
    // A permutation of one's own, as a setting.
    ZqeTokenPermutation swapped = ZqeDefaultTokenPermutation();
    std::swap(swapped[0], swapped[1]);
    EXPECT_NE(ZqeManufToken(8, swapped), ZqeManufToken(8));
    EXPECT_EQ(ZqeManufTokenDecode(ZqeManufToken(5, swapped), swapped), 5u);
}

}  // namespace ZqeProxyTest
