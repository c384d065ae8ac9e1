// The registers of an input port of a simulated classic card through the channel, and its
// loop-back path: loop-back mode is bit 8 of register 28, and the bytes written as loop-back data
// (to register 32, byte by byte) are what the port then receives, in place of its input.

#include "Zqapi/inpchannel/AsiSdiInpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace RegisterAccessTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;

class RegisterAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string ts = (m_Scratch / "a188.ts").string();
        WriteFile(ts, MakeTs(300, 188));
        SimCatalogue c;
        c.m_Devices = {Card(ts, ts)};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    PlatformTest::ScratchFolder m_Scratch;
    ZqDeviceInt m_Card;
};

TEST_F(RegisterAccess, RegistersAndFieldsOfThePort)
{
    AsiSdiInpChannel ch(kPortSilent - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    std::uint32_t value = 1;
    ASSERT_EQ(ch.ReadRegister(0x40, value), ZQAPI_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(ch.WriteRegister(0x40, 0xCAFE1234u), ZQAPI_OK);
    ASSERT_EQ(ch.WriteRegisterField(0x40, 0x0000FF00u, 8, 0xABu), ZQAPI_OK);
    ASSERT_EQ(ch.ReadRegister(0x40, value), ZQAPI_OK);
    EXPECT_EQ(value, 0xCAFEAB34u);
    // A field value wider than its mask keeps to the mask.
    ASSERT_EQ(ch.WriteRegisterField(0x40, 0x000000F0u, 4, 0x1Fu), ZQAPI_OK);
    ASSERT_EQ(ch.ReadRegisterField(0x40, 0xFFFF0000u, 16, value), ZQAPI_OK);
    EXPECT_EQ(value, 0xCAFEu);
    ASSERT_EQ(ch.ReadRegisterField(0x40, 0x000000FFu, 0, value), ZQAPI_OK);
    EXPECT_EQ(value, 0xF4u);

    // The registers are the port's own.
    AsiSdiInpChannel other(kPort188 - 1);
    ASSERT_EQ(other.Attach(m_Card.GetDevice(), false), ZQAPI_OK);
    ASSERT_EQ(other.ReadRegister(0x40, value), ZQAPI_OK);
    EXPECT_EQ(value, 0u);

    struct Bad {
        std::int32_t offset, shift;
    };
    for (const Bad b : {Bad{2, 0}, Bad{-4, 0}, Bad{4096, 0}, Bad{0x40, 32}, Bad{0x40, -1}}) {
        SCOPED_TRACE(std::to_string(b.offset) + " " + std::to_string(b.shift));
        EXPECT_EQ(ch.ReadRegisterField(b.offset, 0xFFu, b.shift, value), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(ch.WriteRegisterField(b.offset, 0xFFu, b.shift, 1), ZQAPI_E_INVALID_ARG);
    }
}

TEST_F(RegisterAccess, LoopBackDataAreWhatThePortReceives)
{
    // A port with a signal of its own: in loop-back it receives the written bytes and nothing else.
    AsiSdiInpChannel ch(kPort188 - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    std::vector<std::uint8_t> data(188 * 2);
    std::iota(data.begin(), data.end(), std::uint8_t{0x47});
    EXPECT_EQ(ch.WriteLoopBackData(data.data(), 4), ZQAPI_E_NO_LOOPBACK) << "loop-back mode is off after attach";
    EXPECT_EQ(ch.SetLoopBackMode(2), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(ch.SetLoopBackMode(1), ZQAPI_OK);
    std::uint32_t mode = 0;
    ASSERT_EQ(ch.ReadRegisterField(28, 0x100u, 8, mode), ZQAPI_OK);
    EXPECT_EQ(mode, 1u);

    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFifo(), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.WriteLoopBackData(data.data(), static_cast<std::int32_t>(data.size())), ZQAPI_OK);
    // The port's own input stays out, however long it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::int32_t load = 0;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, static_cast<std::int32_t>(data.size()));
    std::vector<std::uint32_t> words(data.size() / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(data.size())), ZQAPI_OK);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + data.size()), data);

    // Out of loop-back the data are refused and the port's input plays again.
    ASSERT_EQ(ch.SetLoopBackMode(0), ZQAPI_OK);
    EXPECT_EQ(ch.WriteLoopBackData(data.data(), 4), ZQAPI_E_NO_LOOPBACK);
    std::vector<std::uint32_t> packet(188 / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(packet.data()), 188), ZQAPI_OK);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(packet.data())[0], 0x47);
    EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
}

TEST_F(RegisterAccess, AChannelWithoutAPortHalHasNoRegisters)
{
    AsiSdiInpChannel ch(kPortSilent - 1);
    std::uint32_t value = 0;
    const std::uint8_t byte = 0;
    EXPECT_EQ(ch.ReadRegister(0, value), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.ReadRegisterField(0, 1, 0, value), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.WriteRegister(0, 1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.WriteRegisterField(0, 1, 0, 1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.WriteLoopBackData(&byte, 1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.SetLoopBackMode(1), ZQAPI_E_NOT_ATTACHED);
}

}  // namespace
}  // namespace RegisterAccessTestLocal
