// Register access by name on a simulated second-generation device: blocks bound by role, fields
// and named values resolved in the device's own descriptor, batches compared whole and their
// effect read back from the device's register file.
#include "Zqapi/bb2/Bb2BlockProxy.h"
#include "Zqapi/device/ZqBb2Device.h"

#include "platform/devices/SimCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Bb2BlockProxyTest {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

const char* const kCatalogue = R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000005">
    <registerset id="1">
      <field name="BlockId.Version"/>
      <field name="Control.BlockEnable" values="10"/>
      <field name="Control.OperationalMode" values="11"/>
      <field name="Load"/>
    </registerset>
    <registerset id="2">
      <field name="Control.BlockEnable" values="10"/>
      <field name="Control.OperationalMode" values="11"/>
    </registerset>
    <registerset id="3"><field name="Control.OperationalMode"/></registerset>
    <values id="10"><value name="DISABLED" value="0"/><value name="ENABLED" value="1"/></values>
    <values id="11"><value name="IDLE" value="0"/><value name="STANDBY" value="5"/><value name="RUN" value="7"/></values>
    <port>
      <function name="IqDemodRx" blocks="IqBurstFifo IqInvert Plain"/>
      <block role="RxData" registerset="1"/>
      <block role="IqBurstFifo" registerset="1"/>
      <block role="IqInvert" registerset="2"/>
      <block role="Plain" registerset="3"/>
      <trait name="RX_IQ"/>
    </port>
  </device>
</catalogue>)";

class Bb2BlockProxyOnDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(kCatalogue, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ZqBb2Device* opened = nullptr;
        ASSERT_EQ(OpenBb2BySerial(2178000005, opened), ZQAPI_OK);
        m_device.reset(opened);
        ASSERT_TRUE(m_device->GetBb2Descriptor().FindFunction({1, "IqDemodRx"}, m_function));
    }
    void TearDown() override
    {
        m_device.reset();
        SimDevices::Instance().Clear();
    }
    ZQAPI_RESULT Bind(Bb2BlockProxy& proxy, Bb2BlockType type, const std::string& role)
    {
        return proxy.Bind(type, m_device->GetBb2Descriptor(), m_device->GetDal(), role, m_function);
    }

    std::unique_ptr<ZqBb2Device> m_device;
    std::int32_t m_function = -1;
};

TEST_F(Bb2BlockProxyOnDevice, ABatchByNames)
{
    Bb2BlockProxy fifo;
    ASSERT_EQ(Bind(fifo, Bb2BlockType::IqBurstFifo, "IqBurstFifo"), ZQAPI_OK);
    EXPECT_EQ(fifo.blockPos, 1);
    ASSERT_EQ(fifo.fieldPos.size(), 18u);
    EXPECT_EQ(fifo.fieldPos[3], 0);   // BlockId.Version
    EXPECT_EQ(fifo.fieldPos[7], 1);   // Control.BlockEnable
    EXPECT_EQ(fifo.fieldPos[8], 2);   // Control.OperationalMode
    EXPECT_EQ(fifo.fieldPos[14], 3);  // Load
    EXPECT_EQ(fifo.fieldPos[5], -1);  // Config.FifoSize: not described
    ASSERT_EQ(fifo.values.size(), 13u);
    EXPECT_TRUE(fifo.values[4].valid);
    EXPECT_EQ(fifo.values[4].value, 7);  // RUN
    EXPECT_FALSE(fifo.values[5].valid);  // RX_ONLY: the field is not described

    std::vector<Bb2BrpOp> ops;
    EXPECT_EQ(fifo.QueueWriteNamed(ops, 7, 1), 0);   // ENABLED
    EXPECT_EQ(fifo.QueueWriteNamed(ops, 8, 4), 1);   // RUN
    EXPECT_EQ(fifo.QueueWrite(ops, 5, 99), -1);      // no such field here: left out
    EXPECT_EQ(fifo.QueueWriteNamed(ops, 9, 11), -1); // no such value here: left out
    EXPECT_EQ(fifo.QueueWriteNamed(ops, 8, 13), -1);
    EXPECT_EQ(fifo.QueueRead(ops, 8), 2);
    EXPECT_EQ(fifo.QueueRead(ops, -1), -1);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, 4);
    EXPECT_EQ(ops[0].write64.addressLow, 1);
    EXPECT_EQ(ops[0].write64.addressHigh, 1);
    EXPECT_EQ(ops[0].write64.value, 1);
    EXPECT_FALSE(ops[0].write64.flag);
    EXPECT_EQ(ops[1].write64.addressHigh, 2);
    EXPECT_EQ(ops[1].write64.value, 7);
    EXPECT_EQ(ops[2].kind, 2);
    EXPECT_EQ(ops[2].address64, (std::int64_t{2} << 32) | 1);
    EXPECT_FALSE(ops[2].readFlag);

    std::vector<Bb2BrpResult> results;
    ASSERT_EQ(m_device->GetDal().GetBrpPart()->Execute(ops, results), ZQAPI_OK);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].wideReadValue, 7);  // the batch runs in order: written, then read
    std::int32_t enable = -1;
    ASSERT_EQ(fifo.ReadField(7, enable), ZQAPI_OK);
    EXPECT_EQ(enable, 1);
    // Another block of the same register set keeps its own registers.
    Bb2BlockProxy invert;
    ASSERT_EQ(Bind(invert, Bb2BlockType::IqInvert, "IqInvert"), ZQAPI_OK);
    std::int32_t mode = -1;
    ASSERT_EQ(invert.ReadField(6, mode), ZQAPI_OK);
    EXPECT_EQ(mode, 0);
    // "Control.Invert" is not described: its writes are not sent.
    EXPECT_EQ(invert.WriteField(5, 1), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(invert.ReadField(5, mode), ZQAPI_E_NOT_FOUND);
}

TEST_F(Bb2BlockProxyOnDevice, BindFailures)
{
    Bb2BlockProxy proxy;
    std::vector<Bb2BrpOp> ops;
    EXPECT_EQ(proxy.QueueRead(ops, 3), -1);
    EXPECT_TRUE(ops.empty());
    std::int32_t v = 0;
    EXPECT_EQ(proxy.ReadField(3, v), ZQAPI_E_NOT_FOUND);
    // The block exists but is no member of the function.
    EXPECT_EQ(Bind(proxy, Bb2BlockType::Coupler, "RxData"), ZQAPI_E_CONFIG);
    EXPECT_FALSE(proxy.bound);
    EXPECT_EQ(Bind(proxy, Bb2BlockType::Coupler, "Absent"), ZQAPI_E_NOT_FOUND);
    // A field the type names values of, described without a value set.
    EXPECT_EQ(Bind(proxy, Bb2BlockType::Coupler, "Plain"), ZQAPI_E_NOT_FOUND);
    EXPECT_FALSE(proxy.bound);
    EXPECT_EQ(proxy.Bind(Bb2BlockType::Coupler, m_device->GetBb2Descriptor(), m_device->GetDal(), "IqInvert", 99),
              ZQAPI_E_NOT_FOUND);
    // The device refuses a register it does not have.
    Bb2BrpOp op;
    op.kind = 2;
    op.address64 = (std::int64_t{40} << 32) | 1;
    EXPECT_EQ(m_device->GetDal().GetBrpPart()->Execute({op}), ZQAPI_E_INVALID_ARG);
}

TEST(Bb2BlockProxyTables, FieldAndValueLists)
{
    EXPECT_EQ(Bb2BlockProxy::FieldNames(Bb2BlockType::IqBurstFifo)[17], "OverUnderflowCnt");
    EXPECT_EQ(Bb2BlockProxy::FieldNames(Bb2BlockType::ConstRateSource)[16], "OverflowCnt");
    EXPECT_EQ(Bb2BlockProxy::FieldNames(Bb2BlockType::Switch)[8], "Control.SwitchPos");
    EXPECT_EQ(Bb2BlockProxy::FieldNames(Bb2BlockType::Fx3DataBridgeIn), Bb2BlockProxy::FieldNames(Bb2BlockType::Coupler));
    EXPECT_EQ(Bb2BlockProxy::ValueNames(Bb2BlockType::ConstRateSource).back().second,
              (std::vector<std::string>{"INCREMENTING", "PRBS31"}));
    EXPECT_EQ(Bb2BlockProxy::ValueNames(Bb2BlockType::IqPacker).size(), 2u);
}

}  // namespace Bb2BlockProxyTest
