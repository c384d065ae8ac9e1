// A network receiver's demodulator port through the program's hardware TS channel: the port's
// description offers the standards the program tunes, and a DVB-S record goes out as the tuner
// frequency, the demodulation and the LNB and antenna settings; the port locks and plays its
// stream. Against a simulated network receiver on its loopback address.

#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/Zqapi/device/NetworkListGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace HardwareNetworkTuningTest {
namespace {

using Hw = Adapter::DescriptionHw;
using NetworkListGuardLocal::NetworkListGuard;
using Platform::Devices::SimNetworkDevices;

constexpr int64_t kReceiver = 3210000058;  // at 127.77.0.58
// The demod element in SetUp repeats this number by hand, with a tolerance of 2000000 beside it;
// change both together, as the wait for a lock at the end of the test rests on their agreeing.
constexpr int64_t kCarrier = 1210000000;

class HardwareNetworkTuning : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side from writing over
        // each other's stream.
        m_file = std::string(::testing::TempDir()) + "nettune-" + std::to_string(::getpid()) + ".ts";
        std::vector<uint8_t> ts(188 * 256);
        // Each 188-byte packet starts with the sync byte 0x47, and the rest is i * 5 cut to eight
        // bits. The filler can hit 0x47 as well: i = 219 gives 1095, which is 4 * 256 + 71, at
        // offset 31 of its packet.
        for (size_t i = 0; i < ts.size(); ++i) ts[i] = i % 188 == 0 ? 0x47 : static_cast<uint8_t>(i * 5);
        // The stream object is a temporary, so the file is flushed and closed at the end of this
        // statement, before the catalogue names it.
        std::ofstream(m_file, std::ios::binary).write(reinterpret_cast<const char*>(ts.data()),
                                                      static_cast<std::streamsize>(ts.size()));
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
            "<catalogue><device family=\"network\" host=\"58\" type=\"3210\" serial=\"3210000058\" firmware=\"3\">"
            "<port><input ts=\"" + m_file + "\" rate=\"8000000\"/>"
            "<demod freq=\"1210000000\" tolerance=\"2000000\" mod=\"0\" lockms=\"100\">"
            "<zqstat at=\"0\" res=\"0\" sid=\"262\" vt=\"3\" int=\"125\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"5\" vt=\"3\" int=\"-452\"/>"
            "</demod></port></device></catalogue>",
            catalogue, error))
            << error;
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;
        Zqapi::ZqeDeviceInfo record;
        // Nothing derives this record from the catalogue: serial, type, firmware version and the
        // last address byte (host 58) must be kept equal to the device element above by hand.
        record.m_Serial = kReceiver;
        record.m_TypeNumber = 3210;
        record.m_FirmwareVersion = 3;
        const uint8_t ip[4] = {127, 77, 0, 58};
        std::memcpy(record.m_Ip, ip, 4);
        record.m_Port = 8000;
        m_list = std::make_unique<NetworkListGuard>(std::vector<Zqapi::ZqeDeviceInfo>{record});
        ASSERT_TRUE(m_list->Started());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the list first, then the receiver, then the file its port
        // plays. It also runs when an assertion ended SetUp early, and resetting an m_list that is
        // still null does nothing.
        m_list.reset();
        SimNetworkDevices::Instance().Clear();
        std::remove(m_file.c_str());
    }
    // Returned by value, so each call is a snapshot that later operations don't change. Find's
    // result is dereferenced at once, so call this only while the catalogue is installed.
    std::vector<std::string> Operations() const { return SimNetworkDevices::Instance().Find(kReceiver)->Operations(); }

    std::string m_file;
    std::unique_ptr<NetworkListGuard> m_list;
};

TEST_F(HardwareNetworkTuning, ADvbSRecordTunesTheReceiversPort)
{
    {
        // What the adapter list makes of the port.
        Zqapi::ZqDeviceInt device;
        // The device object lives in this inner scope only and is destroyed before the channel
        // below opens the same receiver.
        ASSERT_EQ(device.AttachToSerial(kReceiver), Zqapi::ZQAPI_OK);
        Zqapi::ZqPortDesc ports[2];
        int32_t count = 0;
        // There is room for two descriptions although one is expected, so that a surplus port can
        // show up in the count.
        ASSERT_EQ(device.GetPortDescs(2, &count, ports), Zqapi::ZQAPI_OK);
        ASSERT_EQ(count, 1);
        const auto description = Hw::FromPortDesc(ports[0]);
        ASSERT_NE(description, nullptr);
        for (const int32_t cap : {Hw::kCapDemod, Hw::kCapRxDvbS, Hw::kCapRxDvbS2, Hw::kCapRxDvbT, Hw::kCapRxQamA,
                                  Hw::kCapRxAtsc, Hw::kCapLnb, Hw::kCapAutoInversion, Hw::kCapManualSymbolRate})
            EXPECT_TRUE(description->HasCap(cap)) << cap;
    }
    ZqTsInputChannel channel;
    ASSERT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(kReceiver, 1)), 0);
    // Fields not set below keep the channel's own initial values.
    RfParams p = ZqTsInputChannel::InitialRfParams();
    p.standard = 3;  // DVB-S
    p.frequency = kCarrier;
    p.symbolRate = 27500000;
    p.lnbEnable = 1;
    p.lnbHorizontal = 1;
    p.lnbTone = 1;
    // Opening the channel may already have logged operations. Their number is kept here, and that
    // many entries are erased from the front of the later snapshot, so that just what
    // SetDemodParams caused is examined.
    const size_t mark = Operations().size();
    bool changed = false;
    ASSERT_EQ(channel.SetDemodParams(p, changed), 0);
    EXPECT_TRUE(changed);
    std::vector<std::string> ops = Operations();
    ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(mark));
    // Each search starts at the previous hit, so the chain proves the order frequency,
    // demodulation, voltage, tone. Other operations may stand between them, but a voltage logged
    // only before the demodulation would not be found.
    const auto tuner = std::find(ops.begin(), ops.end(), "ZqInp:SetTunerFrequency");
    ASSERT_NE(tuner, ops.end());
    const auto demod = std::find(tuner, ops.end(), "ZqInp:SetDemodControl");
    ASSERT_NE(demod, ops.end()) << "the demodulation after the frequency";
    const auto voltage = std::find(demod, ops.end(), "ZqInp:LnbSetVoltage");
    ASSERT_NE(voltage, ops.end());
    EXPECT_NE(std::find(voltage, ops.end(), "ZqInp:LnbEnableTone"), ops.end());
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "ZqInp:Tune"), 0);
    // The script's statistics are there for the status.
    EXPECT_TRUE(p.merAvailable);
    EXPECT_TRUE(p.rfLevelAvailable);
    // The log shows which calls were made; this view shows what the simulated port holds after
    // them, with voltage 1 as the result of lnbHorizontal.
    const auto view = SimNetworkDevices::Instance().Find(kReceiver)->PortView(1);
    EXPECT_TRUE(view.m_LnbOn);
    EXPECT_TRUE(view.m_LnbTone);
    EXPECT_EQ(view.m_LnbVoltage, 1);

    int32_t state = 0;
    // The lock doesn't have to be there at once, so the state is polled every 20 ms. The 10 s
    // limit is wide against the catalogue's lockms of 100 and is used up only when the port fails
    // to lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(channel.GetLockState(state), 0);
    }
    EXPECT_EQ(state, 1);
}

}  // namespace
}  // namespace HardwareNetworkTuningTest
