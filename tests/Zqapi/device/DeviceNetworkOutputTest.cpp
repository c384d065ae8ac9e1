// A network device's display name and flash through its device service. Its output port through
// the public transmit channel: a transport stream written to it arrives whole in the simulated
// port's file (resends included), and an underflow the device reports is handled as the device
// layer does it: the load reads 0, the next write goes out after a cleared FIFO in the hold state
// and the send state comes back; leaving the idle state after an underflow clears the FIFO first.

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqOutpChannel.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/Zqapi/device/NetworkListGuard.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace DeviceNetworkOutputTest {
namespace {

using namespace Zqapi;
using NetworkListGuardLocal::NetworkListGuard;
using Platform::Devices::SimNetworkDevices;

constexpr std::int64_t kSender = 3137000057;  // an input and an output port at 127.77.0.57

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

class NetworkOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::string(::testing::TempDir()) + "netout-" + std::to_string(::getpid());
        std::system(("mkdir -p '" + m_dir + "'").c_str());
        m_file = m_dir + "/taken.ts";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
            "<catalogue><device family=\"network\" host=\"57\" type=\"3137\" serial=\"3137000057\" firmware=\"4\">"
            "<port/><port><output file=\"" + m_file + "\"" + (m_resend.empty() ? "" : " resend=\"" + m_resend + "\"") +
                "/></port></device></catalogue>",
            catalogue, error))
            << error;
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;
        ZqeDeviceInfo record;
        record.m_Serial = kSender;
        record.m_TypeNumber = 3137;
        record.m_FirmwareVersion = 4;
        const std::uint8_t ip[4] = {127, 77, 0, 57};
        std::memcpy(record.m_Ip, ip, 4);
        record.m_Port = 8000;
        m_list = std::make_unique<NetworkListGuard>(std::vector<ZqeDeviceInfo>{record});
        ASSERT_TRUE(m_list->Started());
        ASSERT_EQ(m_device.AttachToSerial(kSender), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_device.Detach();
        m_list.reset();
        SimNetworkDevices::Instance().Clear();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    Platform::Devices::SimNetworkDevice& Sim() { return *SimNetworkDevices::Instance().Find(kSender); }
    // The output-channel operations the device served since `from`.
    std::vector<std::string> OutputOps(std::size_t from)
    {
        const auto ops = Sim().Operations();
        std::vector<std::string> out;
        for (std::size_t i = from; i < ops.size(); ++i)
            if (ops[i].rfind("ZqOutp:", 0) == 0) out.push_back(ops[i]);
        return out;
    }
    // Waits until the port took `bytes` into its file (ten seconds at most).
    bool WaitForTaken(std::uint64_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Sim().OutTaken(2) < bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Sim().OutTaken(2) >= bytes;
    }
    // The blocks the device takes as lost at their first arrival and asks for again.
    std::string m_resend = "3,10,11";
    std::string m_dir;
    std::string m_file;
    std::unique_ptr<NetworkListGuard> m_list;
    ZqDeviceInt m_device;
};

TEST_F(NetworkOutput, AttachChecks)
{
    ZqOutpChannel channel;
    std::int32_t load = 0;
    EXPECT_EQ(channel.GetFifoLoad(load), ZQAPI_E_NOT_ATTACHED);
    const std::uint8_t byte = 0x47;
    EXPECT_EQ(channel.Write(&byte, 1), ZQAPI_E_NOT_ATTACHED);
    ZqDeviceInt detached;
    EXPECT_EQ(channel.AttachToPort(&detached, 2), ZQAPI_E_DEVICE);
    EXPECT_EQ(channel.AttachToPort(&m_device, 0), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(channel.AttachToPort(&m_device, 3), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(channel.AttachToPort(&m_device, 1), ZQAPI_E_NO_ZQ_OUTPUT);  // the input port
    EXPECT_EQ(channel.AttachToPort(&m_device, 2, true), ZQAPI_OK);      // a probe attaches nothing
    EXPECT_FALSE(channel.IsAttached());
    ASSERT_EQ(channel.AttachToPort(&m_device, 2), ZQAPI_OK);
    EXPECT_EQ(channel.AttachToPort(&m_device, 2), ZQAPI_E_ATTACHED);
    // Idle: writes are refused; the FIFO size may change only now.
    EXPECT_EQ(channel.Write(&byte, 1), ZQAPI_E_IDLE);
    const auto sizes = [&] {
        const auto ops = OutputOps(0);
        return std::count(ops.begin(), ops.end(), std::string("ZqOutp:SetFifoSize"));
    };
    EXPECT_EQ(channel.SetFifoSize(1000), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(sizes(), 0);  // refused before the device is asked
    EXPECT_EQ(channel.SetFifoSize(1 << 20), ZQAPI_OK);
    EXPECT_EQ(sizes(), 1);
    std::int32_t size = 0;
    ASSERT_EQ(channel.GetFifoSize(size), ZQAPI_OK);
    EXPECT_EQ(size, 1 << 20);
    ASSERT_EQ(channel.SetTsRateBps(1000000), ZQAPI_OK);
    ASSERT_EQ(channel.SetTxControl(3), ZQAPI_OK);
    EXPECT_EQ(channel.SetFifoSize(2 << 20), ZQAPI_E_IN_USE);
    EXPECT_EQ(channel.Write(nullptr, 4), ZQAPI_E_INVALID_BUF);
    ASSERT_EQ(channel.Detach(), ZQAPI_OK);
    EXPECT_EQ(channel.Detach(), ZQAPI_E_NOT_ATTACHED);
}

// The display of a network device is its device service's: the name it keeps comes back in both
// text forms, a new one reaches the device, a flash is asked of it; a name the device keeps that
// is too long for the caller's 16 bytes is refused rather than cut.
// A reset goes idle on the device first, then resets it; the polarity reaches the device; values
// the device has no code for are refused without a request.
TEST_F(NetworkOutput, ResetAndPolarity)
{
    ZqOutpChannel channel;
    EXPECT_EQ(channel.Reset(0), ZQAPI_E_NOT_ATTACHED);
    ASSERT_EQ(channel.AttachToPort(&m_device, 2), ZQAPI_OK);
    ASSERT_EQ(channel.SetTxControl(2), ZQAPI_OK);
    std::size_t mark = Sim().Operations().size();
    const auto since = [&] {
        std::vector<std::string> ops = Sim().Operations();
        ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(mark));
        mark = Sim().Operations().size();
        return ops;
    };
    EXPECT_EQ(channel.Reset(2), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(channel.SetTxPolarity(2), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(since(), std::vector<std::string>{});
    ASSERT_EQ(channel.SetTxPolarity(1), ZQAPI_OK);
    EXPECT_EQ(since(), std::vector<std::string>{"ZqOutp:SetTxPolarity"});
    ASSERT_EQ(channel.Reset(1), ZQAPI_OK);
    EXPECT_EQ(since(), (std::vector<std::string>{"ZqOutp:SetTxControl", "ZqOutp:Reset"}));
    EXPECT_EQ(Sim().OutTxControl(2), 0);
    std::int32_t control = 0;
    ASSERT_EQ(channel.GetTxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 1);
    ASSERT_EQ(channel.Detach(), ZQAPI_OK);
}

TEST_F(NetworkOutput, TheDisplayNameIsTheDeviceServices)
{
    char name[16] = "x";
    ASSERT_EQ(m_device.GetDisplayName(name), ZQAPI_OK);
    EXPECT_STREQ(name, "ZQE-3137");
    ASSERT_EQ(m_device.SetDisplayName("Studio B"), ZQAPI_OK);
    wchar_t wide[16] = {};
    ASSERT_EQ(m_device.GetDisplayName(wide), ZQAPI_OK);
    EXPECT_EQ(std::wstring(wide), L"Studio B");
    // The wide form keeps 15 characters.
    ASSERT_EQ(m_device.SetDisplayName(L"Control room number 4"), ZQAPI_OK);
    ASSERT_EQ(m_device.GetDisplayName(name), ZQAPI_OK);
    EXPECT_STREQ(name, "Control room nu");
    ASSERT_EQ(m_device.SetDisplayName("Control room number 4"), ZQAPI_OK);
    EXPECT_EQ(m_device.GetDisplayName(name), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(m_device.GetDisplayName(static_cast<char*>(nullptr)), ZQAPI_E_INVALID_BUF);

    const std::size_t before = Sim().Operations().size();
    ASSERT_EQ(m_device.FlashDisplay(3, 200, 100), ZQAPI_OK);
    const auto ops = Sim().Operations();
    EXPECT_NE(std::find(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end(), "ZqDev:FlashDisplay"), ops.end());

    ZqDeviceInt detached;
    EXPECT_EQ(detached.GetDisplayName(name), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(detached.FlashDisplay(3, 200, 100), ZQAPI_E_NOT_ATTACHED);
}

// An ffmpeg stream written in pieces that are no whole blocks arrives whole, the blocks the device
// asked for again included; only the bytes short of a last whole block stay staged. As a sender
// does it, the FIFO is filled in the hold state and then sent: sending from an empty FIFO would
// underflow at once.
TEST_F(NetworkOutput, AStreamArrivesWholeInThePortsFile)
{
    const std::string ts = m_dir + "/in.ts";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=25 -c:v mpeg2video "
                           "-b:v 2000k -f mpegts '" + ts + "'").c_str()),
              0);
    const std::vector<std::uint8_t> original = FileBytes(ts);
    ASSERT_GT(original.size(), 16u * 1024);  // past the blocks the device asks for again
    ZqOutpChannel channel;
    ASSERT_EQ(channel.AttachToPort(&m_device, 2), ZQAPI_OK);
    ASSERT_EQ(channel.SetTsRateBps(2000000), ZQAPI_OK);
    ASSERT_EQ(channel.SetTxControl(2), ZQAPI_OK);
    for (std::size_t at = 0; at < original.size();) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(188 * 7, original.size() - at));
        std::int32_t taken = 0;
        ASSERT_EQ(channel.Write(original.data() + at, n, &taken), ZQAPI_OK) << at;
        ASSERT_EQ(taken, n);
        at += static_cast<std::size_t>(n);
    }
    const std::size_t whole = original.size() / 1024 * 1024;
    ASSERT_TRUE(WaitForTaken(whole)) << Sim().OutTaken(2) << " of " << whole;
    EXPECT_GT(Sim().OutResendRequests(2), 0);
    ASSERT_EQ(channel.SetTxControl(3), ZQAPI_OK);
    EXPECT_EQ(Sim().OutTxControl(2), 3);
    std::int32_t control = 0;
    ASSERT_EQ(channel.GetTxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 3);
    ASSERT_EQ(channel.Detach(), ZQAPI_OK);
    const std::vector<std::uint8_t> file = FileBytes(m_file);
    ASSERT_EQ(file.size(), whole);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), original.begin()));
}

// A device that loses no block. A block asked for again and not yet sent again when the device has
// played out what it holds is dropped with the clear that follows the underflow, as the device's
// FIFO starts afresh; on a busy machine that can be any time.
class NetworkOutputInOrder : public NetworkOutput {
protected:
    NetworkOutputInOrder() { m_resend.clear(); }
};

// The device plays its FIFO empty at 1 Mbit/s and says so; the channel then reads a load of 0, and
// its next write clears the FIFO (idle, the device's FIFO), goes out in the hold state and puts the
// send state back, device first. Bytes staged short of a block survive the clear: the file holds
// every whole block of what was written, in order.
TEST_F(NetworkOutputInOrder, AnUnderflowClearsTheFifoAndTheWriteGoesOutInHold)
{
    std::vector<std::uint8_t> stream(16 * 1024);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 31 + i / 1024);
    ZqOutpChannel channel;
    ASSERT_EQ(channel.AttachToPort(&m_device, 2), ZQAPI_OK);
    ASSERT_EQ(channel.SetTsRateBps(1000000), ZQAPI_OK);
    ASSERT_EQ(channel.SetTxControl(3), ZQAPI_OK);
    std::size_t written = 0;
    auto write = [&](std::size_t n) {
        ASSERT_EQ(channel.Write(stream.data() + written, static_cast<std::int32_t>(n)), ZQAPI_OK);
        written += n;
    };
    write(4 * 1024 + 100);  // four blocks sent, 100 bytes staged
    // 4 KiB play in 33 ms; the device's answers to the keep-alives then report it empty.
    std::int32_t status = 0, latched = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((latched & 2) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(channel.GetFlags(status, latched), ZQAPI_OK);
    }
    ASSERT_NE(latched & 2, 0) << "the device never reported an underflow";
    std::int32_t load = -1;
    ASSERT_EQ(channel.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);  // the 100 staged bytes are not counted while the underflow stands

    const std::size_t mark = Sim().Operations().size();
    write(2000);
    EXPECT_EQ(OutputOps(mark), (std::vector<std::string>{"ZqOutp:SetTxControl", "ZqOutp:ClearFifo",
                                                          "ZqOutp:SetTxControl", "ZqOutp:SetTxControl"}));
    std::int32_t control = 0;
    ASSERT_EQ(channel.GetTxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 3);
    EXPECT_EQ(Sim().OutTxControl(2), 3);  // the device's own control, its send code

    // Leaving idle after an underflow: the FIFO is cleared before the send state.
    ASSERT_EQ(channel.SetTxControl(1), ZQAPI_OK);
    ASSERT_EQ(channel.SetTxControl(3), ZQAPI_OK);
    write(1024);
    latched = 0;
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((latched & 2) == 0 && std::chrono::steady_clock::now() < again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(channel.GetFlags(status, latched), ZQAPI_OK);
    }
    ASSERT_NE(latched & 2, 0);
    ASSERT_EQ(channel.SetTxControl(1), ZQAPI_OK);
    const std::size_t idleMark = Sim().Operations().size();
    ASSERT_EQ(channel.SetTxControl(3), ZQAPI_OK);
    EXPECT_EQ(OutputOps(idleMark), (std::vector<std::string>{"ZqOutp:SetTxControl", "ZqOutp:ClearFifo",
                                                              "ZqOutp:SetTxControl"}));
    // Up to the next whole block.
    write(1024 - written % 1024);
    ASSERT_EQ(written % 1024, 0u);
    ASSERT_TRUE(WaitForTaken(written)) << Sim().OutTaken(2) << " of " << written;
    ASSERT_EQ(channel.Detach(), ZQAPI_OK);
    const std::vector<std::uint8_t> file = FileBytes(m_file);
    ASSERT_EQ(file.size(), written);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), stream.begin()));
}

}  // namespace
}  // namespace DeviceNetworkOutputTest
