// The slave receive ports of a multi-link SDI input on a simulated card driven through function
// blocks, whose PHY-only receivers log every mode and rate request: the receive function each
// port's direction picks, the rate and modes the receivers get, what Init takes and gives back on
// success and on failure, and the I/O configuration of several ports in one request.

#include "Zqapi/device/AsiSdiRxSlavePorts_Bb2.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace RxSlavePortsTestLocal {

using namespace Zqapi;
using namespace Platform::Devices;

namespace {

constexpr std::int64_t kSerial = 2190000947;
constexpr int kInputCap = 52, kIntInputCap = 53, kSdiCap = 99, kAsiCap = 86;
constexpr std::int32_t kIoDir = 0, kIoStd = 1, kInput = 21, kIntInput = 22, k3gSdi = 32, k1080p50 = 56;

SimPortConfig RxPort(std::vector<int> caps, std::int32_t value, std::int32_t sub)
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    if (value != -1) p.m_Io = {{kIoDir, value, sub, -1, -1}};
    return p;
}

using Log = std::vector<std::string>;

}  // namespace

class RxSlavePorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2190;
        d.m_Serial = kSerial;
        d.m_Ports = {
            RxPort({kInputCap, kSdiCap}, kInput, kInput),                           // 1: the main port
            RxPort({kInputCap, kSdiCap}, kInput, kInput),                           // 2: an input
            RxPort({kIntInputCap, kSdiCap}, kIntInput, kIntInput),                  // 3: an internal input
            RxPort({kInputCap, kIntInputCap, kSdiCap}, kIntInput, kIntInput),       // 4: either, set internal
            RxPort({kInputCap, kSdiCap}, kIntInput, kIntInput),                     // 5: no PHY-only function
            RxPort({kIntInputCap, kSdiCap}, kInput, kInput),                        // 6: no input function
            RxPort({kInputCap, kAsiCap}, kInput, kInput),                           // 7: ASI only, no SDI receiver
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

// An input's receiver is reached through its ASI/SDI receive function, any other direction's
// through the PHY-only receive function: a port whose direction names a function it does not
// have fails the Init, which then holds nothing.
TEST_F(RxSlavePorts, TheDirectionPicksTheReceiveFunction)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> ports;
        ZQAPI_RESULT result;
        Log requests;
    } const cases[] = {
        {"an input", {2}, ZQAPI_OK, {"2 RXPHY rate 2"}},
        {"an internal input", {3}, ZQAPI_OK, {"3 RXPHY rate 2"}},
        {"a port that can be either, set internal", {4}, ZQAPI_OK, {"4 RXPHY rate 2"}},
        {"three links", {2, 3, 4}, ZQAPI_OK, {"2 RXPHY rate 2", "3 RXPHY rate 2", "4 RXPHY rate 2"}},
        {"internal without the function", {2, 5}, ZQAPI_E_NOT_FOUND, {"2 RXPHY rate 2", "2 RXPHY 0"}},
        {"input without the function", {6}, ZQAPI_E_NOT_FOUND, {}},
        {"an ASI port", {7}, ZQAPI_E_NOT_FOUND, {}},
        {"no such port", {9}, ZQAPI_E_NO_SUCH_PORT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsiSdiRxSlavePorts_Bb2 slaves(Card());
        Requests();
        EXPECT_EQ(slaves.Init(c.ports, 2, true), c.result);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(slaves.Empty(), ZqFailed(c.result));
    }
}

TEST_F(RxSlavePorts, ModesFollowTheChannelWithStandbyAsRun)
{
    AsiSdiRxSlavePorts_Bb2 slaves(Card());
    ASSERT_EQ(slaves.Init({3, 2}, 4, false), ZQAPI_OK);
    EXPECT_EQ(Requests(), (Log{"3 RXPHY rate 4", "2 RXPHY rate 4"}));
    EXPECT_EQ(slaves.Ports(), (std::vector<std::int32_t>{3, 2}));
    const ZqIoConfigItem dir = slaves.IoDirOf(3);
    EXPECT_EQ(dir.m_Port, 3);
    EXPECT_EQ(dir.m_Group, kIoDir);
    EXPECT_EQ(dir.m_Value, kIntInput);
    EXPECT_EQ(dir.m_SubValue, kIntInput);
    EXPECT_EQ(slaves.IoDirOf(5).m_Value, -1);
    for (const auto& [mode, sent] : {std::pair{2, "2"}, std::pair{1, "2"}, std::pair{0, "0"}}) {
        ASSERT_EQ(slaves.SetOperationalMode(mode), ZQAPI_OK) << mode;
        EXPECT_EQ(Requests(), (Log{std::string("3 RXPHY ") + sent, std::string("2 RXPHY ") + sent})) << mode;
    }
    // A mode the receivers do not know reaches none of them.
    EXPECT_EQ(slaves.SetOperationalMode(3), ZQAPI_E_INVALID_ARG);
    EXPECT_TRUE(Requests().empty());
    // Clear puts every receiver to idle.
    slaves.Clear();
    EXPECT_EQ(Requests(), (Log{"2 RXPHY 0", "3 RXPHY 0"}));
    EXPECT_TRUE(slaves.Empty());
    EXPECT_EQ(slaves.SetOperationalMode(2), ZQAPI_OK);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RxSlavePorts, InitTakesTheReceiversAndClearGivesThemBack)
{
    AsiSdiRxSlavePorts_Bb2 none(Card());
    EXPECT_EQ(none.Init({}, 2, true), ZQAPI_OK);
    EXPECT_TRUE(none.Empty());

    AsiSdiRxSlavePorts_Bb2 slaves(Card());
    ASSERT_EQ(slaves.Init({2, 3}, 2, true), ZQAPI_OK);
    EXPECT_EQ(slaves.Init({4}, 2, true), ZQAPI_E_IN_USE);
    // Another user meets the receivers in use while they are held, exclusively or not, and its
    // settings are refused; a port nobody holds it may take.
    AsiSdiRxSlavePorts_Bb2 other(m_Other.GetDevice());
    EXPECT_EQ(other.Init({4, 3}, 2, true), ZQAPI_E_IN_USE);
    EXPECT_TRUE(other.Empty());
    EXPECT_EQ(other.Init({2}, 2, false), ZQAPI_E_IN_USE);
    EXPECT_TRUE(other.Empty());
    // The failed Init gave port 4 back.
    AsiSdiRxSlavePorts_Bb2 third(Card());
    EXPECT_EQ(third.Init({4}, 2, true), ZQAPI_OK);
    third.Clear();
    slaves.Clear();
    ASSERT_EQ(other.Init({4, 3, 2}, 2, true), ZQAPI_OK);
    other.Clear();

    // A rate code the receivers do not know: nothing stays taken.
    EXPECT_EQ(slaves.Init({2, 3}, 5, true), ZQAPI_E_INVALID_RATE);
    EXPECT_TRUE(slaves.Empty());
    EXPECT_EQ(slaves.Init({2, 3}, -1, true), ZQAPI_E_INVALID_RATE);
    EXPECT_TRUE(slaves.Empty());
    EXPECT_EQ(other.Init({2, 3}, 0, true), ZQAPI_OK);
}

TEST_F(RxSlavePorts, TheDestructorGivesTheReceiversBack)
{
    {
        AsiSdiRxSlavePorts_Bb2 slaves(Card());
        ASSERT_EQ(slaves.Init({2, 3}, 2, true), ZQAPI_OK);
        ASSERT_EQ(slaves.SetOperationalMode(2), ZQAPI_OK);
        Requests();
    }
    EXPECT_EQ(Requests(), (Log{"2 RXPHY 0", "3 RXPHY 0"}));
    AsiSdiRxSlavePorts_Bb2 other(m_Other.GetDevice());
    EXPECT_EQ(other.Init({2, 3}, 2, true), ZQAPI_OK);
}

// One request for every port; a port that can only be an internal input asked to be an input
// becomes an internal input, and nothing else is changed.
TEST_F(RxSlavePorts, IoConfigurationOnSeveralPortsInOneRequest)
{
    const int before = SimDevices::Instance().SetIoConfigRequests(kSerial);
    EXPECT_EQ(SetSlavePortsIoConfig(Card(), {}, ZqIoConfigItem{-1, kIoDir, kInput, kInput, -1, -1}), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kSerial), before);
    ASSERT_EQ(SetSlavePortsIoConfig(Card(), {2, 3, 4}, ZqIoConfigItem{1, kIoDir, kInput, kInput, -1, -1}), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kSerial), before + 1);
    struct Want {
        std::int32_t port, value, sub;
    };
    for (const Want& w : {Want{2, kInput, kInput}, Want{3, kIntInput, kIntInput}, Want{4, kInput, kInput}}) {
        std::int32_t value = -1, sub = -1;
        std::int64_t x0 = 0, x1 = 0;
        ASSERT_EQ(Card()->GetIoConfig(w.port - 1, kIoDir, value, sub, x0, x1), ZQAPI_OK);
        EXPECT_EQ(value, w.value) << w.port;
        EXPECT_EQ(sub, w.sub) << w.port;
    }
    std::int32_t value = -1, sub = -1;
    std::int64_t x0 = 0, x1 = 0;
    ASSERT_EQ(Card()->GetIoConfig(0, kIoDir, value, sub, x0, x1), ZQAPI_OK);
    EXPECT_EQ(value, kInput) << "the item's own port is not one of the list";
    // Another group goes to every port as it stands.
    ASSERT_EQ(SetSlavePortsIoConfig(Card(), {3, 4}, ZqIoConfigItem{-1, kIoStd, k3gSdi, k1080p50, 7, 8}), ZQAPI_OK);
    ASSERT_EQ(Card()->GetIoConfig(2, kIoStd, value, sub, x0, x1), ZQAPI_OK);
    EXPECT_EQ(value, k3gSdi);
    EXPECT_EQ(sub, k1080p50);
    EXPECT_EQ(x0, 7);
    EXPECT_EQ(x1, 8);
}

}  // namespace RxSlavePortsTestLocal
