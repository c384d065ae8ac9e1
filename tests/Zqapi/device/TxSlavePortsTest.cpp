// The slave ports of an SDI output on a simulated card driven through function blocks, whose
// transmit blocks log every mode and control request: which ports are slaves, the order of the
// mode requests per port (protocol and physical layer), what Init takes and gives back, the
// physical-layer values, the I/O configuration on several ports at once, the probe of an output's
// transmit functions, and the finders of the transmit blocks.

#include "Zqapi/device/AsiSdiTxSlavePorts_Bb2.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TxSlavePortsTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

constexpr std::int64_t kSerial = 2190000941;
constexpr int kIntOutput = 54, kMonitor = 55, kOutput = 56, kInput = 52, kAsi = 86, kSdi = 99;

SimPortConfig TxPort(std::vector<int> caps, std::int32_t value, std::int32_t sub, std::int64_t master)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Io = {{0, value, sub, master, -1}};
    return p;
}

using Log = std::vector<std::string>;

}  // namespace

class TxSlavePorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2190;
        d.m_Serial = kSerial;
        d.m_Ports = {
            TxPort({kOutput, kSdi}, ZQIO_OUTPUT, ZQIO_OUTPUT, -1),          // 1: the master
            TxPort({kOutput, kSdi}, ZQIO_OUTPUT, ZQIO_DBLBUF, 1),           // 2: double-buffered slave
            TxPort({kMonitor, kSdi}, ZQIO_MONITOR, ZQIO_MONITOR, 1),        // 3: monitor slave
            TxPort({kOutput, kSdi}, ZQIO_OUTPUT, ZQIO_OUTPUT, 1),           // 4: an output of its own
            TxPort({kIntOutput, kSdi}, ZQIO_INTOUTPUT, ZQIO_INTOUTPUT, 1),  // 5: PHY only, no protocol block
            TxPort({kOutput, kSdi}, ZQIO_OUTPUT, ZQIO_DBLBUF, 4),           // 6: a slave of port 4
            TxPort({kInput, kAsi}, 21, -1, -1),                             // 7: an input
        };
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(m_Other.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        m_Other.Detach();
        SimDevices::Instance().Clear();
    }
    Device* Card() { return m_Card.GetDevice(); }
    // The requests logged since the last call.
    Log Requests()
    {
        const Log all = SimDevices::Instance().SdiBlockLog(kSerial);
        Log fresh(all.begin() + std::ptrdiff_t(std::min(m_Seen, all.size())), all.end());
        m_Seen = all.size();
        return fresh;
    }

    ZqDeviceInt m_Card, m_Other;
    std::size_t m_Seen = 0;
};

TEST_F(TxSlavePorts, SlavesAreTheDoubleBufferedAndMonitorOutputsNamingTheMaster)
{
    AsiSdiTxSlavePorts_Bb2 slaves(Card());
    std::vector<std::int32_t> ports = {99};
    ASSERT_EQ(slaves.FindSlavePorts(1, ports), ZQAPI_OK);
    EXPECT_EQ(ports, (std::vector<std::int32_t>{2, 3}));
    ASSERT_EQ(slaves.FindSlavePorts(4, ports), ZQAPI_OK);
    EXPECT_EQ(ports, (std::vector<std::int32_t>{6}));
    ASSERT_EQ(slaves.FindSlavePorts(7, ports), ZQAPI_OK);
    EXPECT_TRUE(ports.empty());
}

TEST_F(TxSlavePorts, ModeRequestsReachTheBlocksInTheChainsOrder)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> ports;
        std::int32_t mode;
        Log requests;
    } const cases[] = {
        // Double-buffered and monitor slaves: the physical layer only.
        {"slaves run", {2, 3}, 2, {"2 TXPHY 2", "3 TXPHY 2"}},
        {"slaves standby", {2, 3}, 1, {"2 TXPHY 1", "3 TXPHY 1"}},
        // An output of its own: protocol before the physical layer to run, after it otherwise,
        // and in standby the protocol keeps running. A PHY-only output has no protocol block to
        // step, though its direction asks for one.
        {"outputs run", {4, 5}, 2, {"4 TXP 2", "4 TXPHY 2", "5 TXPHY 2"}},
        {"outputs standby", {4, 5}, 1, {"4 TXPHY 1", "4 TXP 2", "5 TXPHY 1"}},
        {"outputs idle", {4, 5}, 0, {"4 TXPHY 0", "4 TXP 0", "5 TXPHY 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsiSdiTxSlavePorts_Bb2 slaves(Card());
        ASSERT_EQ(slaves.Init(c.ports), ZQAPI_OK);
        Requests();
        ASSERT_EQ(slaves.SetOperationalMode(c.mode), ZQAPI_OK);
        EXPECT_EQ(Requests(), c.requests);
        // A mode the physical layer does not know goes nowhere.
        EXPECT_EQ(slaves.SetOperationalMode(3), ZQAPI_E_INVALID_ARG);
        EXPECT_TRUE(Requests().empty());
    }
    // Clear: every physical layer to idle, then every protocol block, in port order.
    AsiSdiTxSlavePorts_Bb2 outputs(Card());
    ASSERT_EQ(outputs.Init({5, 4}), ZQAPI_OK);
    Requests();
    outputs.Clear();
    EXPECT_EQ(Requests(), (Log{"4 TXPHY 0", "5 TXPHY 0", "4 TXP 0"}));
    EXPECT_TRUE(outputs.Empty());
}

TEST_F(TxSlavePorts, InitTakesEveryFunctionAndClearGivesThemBack)
{
    AsiSdiTxSlavePorts_Bb2 none(Card());
    EXPECT_EQ(none.Init({}), ZQAPI_OK);
    EXPECT_TRUE(none.Empty());

    AsiSdiTxSlavePorts_Bb2 slaves(Card());
    ASSERT_EQ(slaves.Init({2, 3}), ZQAPI_OK);
    EXPECT_EQ(slaves.Init({2, 3}), ZQAPI_E_IN_USE);
    // Another user meets ports in use while they are held.
    AsiSdiTxSlavePorts_Bb2 other(m_Other.GetDevice());
    EXPECT_EQ(other.Init({3}), ZQAPI_E_IN_USE);
    EXPECT_TRUE(other.Empty());
    slaves.Clear();
    EXPECT_TRUE(slaves.Empty());
    ASSERT_EQ(other.Init({2, 3}), ZQAPI_OK);
    other.Clear();

    // A port without a transmit function fails the Init, which gives back what it had taken.
    EXPECT_EQ(slaves.Init({2, 7}), ZQAPI_E_NOT_FOUND);
    EXPECT_TRUE(slaves.Empty());
    EXPECT_EQ(other.Init({2}), ZQAPI_OK);
}

TEST_F(TxSlavePorts, PhysicalLayerValues)
{
    AsiSdiTxSlavePorts_Bb2 slaves(Card());
    ASSERT_EQ(slaves.Init({2, 3}), ZQAPI_OK);
    Requests();
    EXPECT_EQ(slaves.SetPhyControl({{3, 5}, {2, 6}}), ZQAPI_OK);
    EXPECT_EQ(Requests(), (Log{"3 TXPHY control 5", "2 TXPHY control 6"}));
    // A port that is no slave: the pairs before it are applied, none after.
    EXPECT_EQ(slaves.SetPhyControl({{2, 7}, {4, 1}, {3, 8}}), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(Requests(), (Log{"2 TXPHY control 7"}));
    EXPECT_EQ(slaves.SetPhyControlAll(9), ZQAPI_OK);
    EXPECT_EQ(Requests(), (Log{"2 TXPHY control 9", "3 TXPHY control 9"}));
}

TEST_F(TxSlavePorts, IoConfigurationOnSeveralPorts)
{
    // OUTPUT/OUTPUT: an output takes it, a PHY-only output becomes INTOUTPUT, a monitor output
    // MONITOR; all in one request to the device.
    const int before = SimDevices::Instance().SetIoConfigRequests(kSerial);
    ASSERT_EQ(SetIoConfigOnPorts(Card(), {4, 5, 3}, ZqIoConfigItem{99, 0, ZQIO_OUTPUT, ZQIO_OUTPUT, 2, -1}), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kSerial), before + 1);
    struct {
        std::int32_t port, value, sub;
    } const expected[] = {{4, ZQIO_OUTPUT, ZQIO_OUTPUT}, {5, ZQIO_INTOUTPUT, ZQIO_INTOUTPUT}, {3, ZQIO_MONITOR, ZQIO_MONITOR}};
    for (const auto& e : expected) {
        std::int32_t value = -1, sub = -1;
        std::int64_t x0 = -1, x1 = -1;
        ASSERT_EQ(Card()->GetIoConfig(e.port - 1, 0, value, sub, x0, x1), ZQAPI_OK);
        EXPECT_EQ(value, e.value) << e.port;
        EXPECT_EQ(sub, e.sub) << e.port;
        EXPECT_EQ(x0, 2) << e.port;
    }
    EXPECT_EQ(SetIoConfigOnPorts(Card(), {}, ZqIoConfigItem{1, 0, ZQIO_OUTPUT, ZQIO_OUTPUT, -1, -1}), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kSerial), before + 1);

    // ApplyIoConfig keeps the directions read back: a double-buffered slave made a plain output
    // gets the protocol step; the standard group leaves the saved directions as they were.
    AsiSdiTxSlavePorts_Bb2 slaves(Card());
    ASSERT_EQ(slaves.Init({2}), ZQAPI_OK);
    ASSERT_EQ(slaves.ApplyIoConfig(ZqIoConfigItem{0, 1, 47, 67, -1, -1}), ZQAPI_OK);
    Requests();
    ASSERT_EQ(slaves.SetOperationalMode(2), ZQAPI_OK);
    EXPECT_EQ(Requests(), (Log{"2 TXPHY 2"}));
    ASSERT_EQ(slaves.ApplyIoConfig(ZqIoConfigItem{0, 0, ZQIO_OUTPUT, ZQIO_OUTPUT, -1, -1}), ZQAPI_OK);
    ASSERT_EQ(slaves.SetOperationalMode(2), ZQAPI_OK);
    EXPECT_EQ(Requests(), (Log{"2 TXP 2", "2 TXPHY 2"}));
}

// The directions a slave-port set saves: read at Init without the extra parameters, read back
// after a new direction with them; a port the device does not have saves nothing.
TEST_F(TxSlavePorts, SavedDirectionsKeepTheExtrasOnlyWhenAsked)
{
    struct Saved : AsiSdiSlavePorts_Bb2 {
        explicit Saved(Device* device) : AsiSdiSlavePorts_Bb2(device) {}
        using AsiSdiSlavePorts_Bb2::IoDirOf;
        using AsiSdiSlavePorts_Bb2::SaveIoDir;
    } saved(Card());
    ASSERT_EQ(saved.SaveIoDir(2, false), ZQAPI_OK);
    ASSERT_EQ(saved.SaveIoDir(3, true), ZQAPI_OK);
    const ZqIoConfigItem two = saved.IoDirOf(2), three = saved.IoDirOf(3);
    EXPECT_EQ((std::vector<std::int64_t>{two.m_Port, two.m_Group, two.m_Value, two.m_SubValue, two.m_ParXtra0,
                                         two.m_ParXtra1}),
              (std::vector<std::int64_t>{2, 0, ZQIO_OUTPUT, ZQIO_DBLBUF, -1, -1}));
    EXPECT_EQ((std::vector<std::int64_t>{three.m_Port, three.m_Value, three.m_SubValue, three.m_ParXtra0}),
              (std::vector<std::int64_t>{3, ZQIO_MONITOR, ZQIO_MONITOR, 1}));
    EXPECT_NE(saved.SaveIoDir(9, true), ZQAPI_OK);
    EXPECT_EQ(saved.IoDirOf(9).m_Port, -1);
    EXPECT_EQ(saved.IoDirOf(9).m_ParXtra1, -1);
}

TEST_F(TxSlavePorts, ProbeOfAnOutputsTransmitFunctions)
{
    EXPECT_EQ(ProbeTxFunctions(Card(), 0), ZQAPI_OK);
    // The probe takes nothing: another user can have the port afterwards, and then the probe
    // finds it in use.
    AsiSdiTxSlavePorts_Bb2 other(m_Other.GetDevice());
    ASSERT_EQ(other.Init({1}), ZQAPI_OK);
    EXPECT_EQ(ProbeTxFunctions(Card(), 0), ZQAPI_E_IN_USE);
    other.Clear();
    EXPECT_EQ(ProbeTxFunctions(Card(), 0), ZQAPI_OK);
    // A monitor output has no transmit function of an output; an input none at all.
    EXPECT_EQ(ProbeTxFunctions(Card(), 2), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(ProbeTxFunctions(Card(), 6), ZQAPI_E_NOT_FOUND);
}

// The probe of a modulator port's transmit path: the port's DMA function on a card driven through
// function blocks; no such probe on a card with a port HAL.
TEST(ModPortProbe, TheDmaFunctionOfTheCardsWithAnAccessObject)
{
    SimDeviceConfig blocks;
    blocks.m_Family = "pcie";
    blocks.m_FunctionBlocks = true;
    blocks.m_TypeNumber = 2190;
    blocks.m_Serial = kSerial;
    blocks.m_Ports = {TxPort({kOutput, kSdi, 95}, ZQIO_OUTPUT, ZQIO_OUTPUT, -1)};
    SimDeviceConfig classic = blocks;
    classic.m_FunctionBlocks = false;
    classic.m_Serial = kSerial + 1;
    SimCatalogue c;
    c.m_Devices = {blocks, classic};
    SimDevices::Instance().Install(c);
    {
        ZqDeviceInt card, other, plain;
        ASSERT_EQ(card.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(other.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(plain.AttachToSerial(kSerial + 1), ZQAPI_OK);
        EXPECT_EQ(card.GetDevice()->ProbeModPortAccess(0), ZQAPI_OK);
        // The probe takes nothing; a user holding the DMA function makes it fail.
        EXPECT_EQ(card.GetDevice()->ProbeModPortAccess(0), ZQAPI_OK);
        {
            ZqAf dma;
            ASSERT_EQ(dma.InitNamed(ZQ_AF_DMA, "", other.GetDevice()->GetDal(), 0), ZQAPI_OK);
            ASSERT_EQ(dma.ExclusiveAccess(1), ZQAPI_OK);
            EXPECT_EQ(card.GetDevice()->ProbeModPortAccess(0), ZQAPI_E_IN_USE);
            EXPECT_EQ(dma.ExclusiveAccess(2), ZQAPI_OK);
        }
        EXPECT_EQ(card.GetDevice()->ProbeModPortAccess(0), ZQAPI_OK);
        EXPECT_EQ(card.GetDevice()->ProbeModPortAccess(5), ZQAPI_E_NOT_FOUND);
        EXPECT_EQ(plain.GetDevice()->ProbeModPortAccess(0), ZQAPI_E_NOT_IMPLEMENTED);
        card.Detach();
        other.Detach();
        plain.Detach();
    }
    SimDevices::Instance().Clear();
}

TEST_F(TxSlavePorts, TransmitBlockFindersMakeOnePalPerRole)
{
    ZqAf af;
    ASSERT_EQ(af.InitNamed(ZQ_AF_ASISDITX, "", Card()->GetDal(), 3), ZQAPI_OK);
    ZqProxySDITXP* first = nullptr;
    ZqProxySDITXP* second = nullptr;
    ASSERT_EQ(af.GetSdiTxp(first, ""), ZQAPI_OK);
    ASSERT_EQ(af.GetSdiTxp(second, ""), ZQAPI_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(af.Pals().Size(), 1u);
    ZqProxySDITXPHY* phy = nullptr;
    ASSERT_EQ(af.GetSdiTxPhy(phy, ""), ZQAPI_OK);
    EXPECT_EQ(af.Pals().Size(), 2u);
    EXPECT_EQ(af.GetSdiTxp(first, "other"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(first, nullptr);
    // The protocol block knows idle and run only.
    EXPECT_EQ(second->SetOperationalMode(1), ZQAPI_E_INVALID_ARG);
    // A PHY-only output's function has no protocol block.
    ZqAf phyOnly;
    ASSERT_EQ(phyOnly.InitNamed(ZQ_AF_SDIPHYONLYTX, "", Card()->GetDal(), 4), ZQAPI_OK);
    EXPECT_EQ(phyOnly.GetSdiTxp(first, ""), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(phyOnly.GetSdiTxPhy(phy, ""), ZQAPI_OK);
}

}  // namespace TxSlavePortsTestLocal
