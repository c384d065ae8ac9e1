// The USB bridge object of a USB device's HAL: it keeps the register base and the HAL it was made
// with, reachable until it is destroyed (the leak checker sees a record left behind).

#include <gtest/gtest.h>

#include <memory>

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/hal/Zqu3xxFx3.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/device/DeviceTestCatalogue.h"

namespace Zqu3xxFx3TestLocal {

using namespace Zqapi;
using namespace DeviceTestCatalogue;

TEST(Zqu3xxFx3, KeepsTheRegisterBaseAndTheHalOfItsDevice)
{
    Platform::Devices::SimCatalogue catalogue;
    catalogue.m_Devices = {Usb()};
    Platform::Devices::SimDevices::Instance().Install(catalogue);
    {
        ZqDevice usb;
        ASSERT_EQ(usb.AttachToSerial(kUsbSerial), ZQAPI_OK);
        ASSERT_NE(usb.GetDevice(), nullptr);
        ZqHal* hal = usb.GetDevice()->GetHal();
        ASSERT_NE(hal, nullptr);
        auto bridge = std::make_unique<Zqu3xxFx3>(0xE0001000u, hal);
        EXPECT_EQ(bridge->RegisterBase(), 0xE0001000u);
        EXPECT_EQ(bridge->Hal(), hal);
        bridge.reset();
        usb.Detach();
    }
    Platform::Devices::SimDevices::Instance().Clear();
}

}  // namespace Zqu3xxFx3TestLocal
