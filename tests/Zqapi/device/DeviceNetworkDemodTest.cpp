// A network receiver's demodulator ports through the input channel of network devices: tuned in
// two steps, locked on the script's carrier, its statistics in the device's numbering, a blind
// scan that keeps the device busy twice, the LNB and DiSEqC; against a simulated device whose
// demodulator port answers from its script.

#include "Zqapi/device/Device.h"
#include "Zqapi/inpchannel/ZqeInpChannel.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/ZqDescriptionTexts.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/Zqapi/device/NetworkListGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DeviceNetworkDemodTest {
namespace {

using namespace Zqapi;
using NetworkListGuardLocal::NetworkListGuard;
using Platform::Devices::SimNetworkDevices;

constexpr std::int64_t kReceiver = 3210000056;  // at 127.77.0.56
constexpr std::int64_t kCarrier = 1210000000;

ZqeDeviceInfo ReceiverRecord()
{
    ZqeDeviceInfo r;
    r.m_Serial = kReceiver;
    r.m_TypeNumber = 3210;
    r.m_FirmwareVersion = 3;
    const std::uint8_t ip[4] = {127, 77, 0, 56};
    std::memcpy(r.m_Ip, ip, 4);
    r.m_Port = 8000;
    return r;
}

class NetworkDemod : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream the port plays while locked: whole blocks of a pattern of TS packets.
        m_ts.resize(188 * 256);
        for (std::size_t i = 0; i < m_ts.size(); ++i) m_ts[i] = i % 188 == 0 ? 0x47 : static_cast<std::uint8_t>(i * 7);
        m_file = std::string(::testing::TempDir()) + "netdemod-" + std::to_string(::getpid()) + ".ts";
        std::ofstream(m_file, std::ios::binary).write(reinterpret_cast<const char*>(m_ts.data()),
                                                      static_cast<std::streamsize>(m_ts.size()));
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
            "<catalogue>"
            "<device family=\"network\" host=\"56\" type=\"3210\" serial=\"3210000056\" firmware=\"3\">"
            "<port><input ts=\"" + m_file + "\" rate=\"8000000\"/>"
            "<demod freq=\"1210000000\" tolerance=\"2000000\" mod=\"0\" lockms=\"100\">"
            "<zqstat at=\"0\" res=\"0\" sid=\"262\" vt=\"3\" int=\"125\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"5\" vt=\"3\" int=\"-452\"/>"
            "<zqstat at=\"0\" res=\"0\" sid=\"258\" vt=\"2\" dbl=\"2.5E-7\"/>"
            "<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"1210000000\"><ZqDemodPars mod=\"0\"/></BSprog>"
            "<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"1350000000\"><ZqDemodPars mod=\"32\"/></BSprog>"
            "<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"2100000000\"><ZqDemodPars mod=\"0\"/></BSprog>"
            "</demod></port>"
            "<port/></device>"
            "<device family=\"network\" host=\"59\" type=\"3137\" serial=\"3137000059\"><port/></device>"
            // A model that is no receiver, with a demodulator port: locked, its Lock statistic
            // stays clear while the FEC lock follows the lock.
            "<device family=\"network\" host=\"57\" type=\"3140\" serial=\"3140000057\" firmware=\"3\">"
            "<port><input ts=\"" + m_file + "\" rate=\"8000000\"/>"
            "<demod freq=\"1210000000\" tolerance=\"2000000\" mod=\"0\" lockms=\"100\">"
            "<zqstat at=\"0\" res=\"0\" sid=\"512\" vt=\"1\" bl=\"0\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"262\" vt=\"3\" int=\"125\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"5\" vt=\"3\" int=\"-452\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"6\" vt=\"3\" int=\"-480\"/>"
            "<zqstat at=\"-1\" res=\"0\" sid=\"258\" vt=\"2\" dbl=\"2.5E-7\"/>"
            "</demod></port></device>"
            "</catalogue>",
            catalogue, error))
            << error;
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;
        m_list = std::make_unique<NetworkListGuard>(std::vector<ZqeDeviceInfo>{ReceiverRecord()});
        ASSERT_TRUE(m_list->Started());
        ASSERT_EQ(Device::OpenNetwork(ReceiverRecord(), &m_device), ZQAPI_OK);
    }
    void TearDown() override
    {
        if (m_device != nullptr) m_device->Release();
        m_list.reset();
        SimNetworkDevices::Instance().Clear();
        std::remove(m_file.c_str());
    }
    std::vector<std::string> Operations() const { return SimNetworkDevices::Instance().Find(kReceiver)->Operations(); }
    Platform::Devices::SimNetworkPortView View(int port) const
    {
        return SimNetworkDevices::Instance().Find(kReceiver)->PortView(port);
    }
    // The Lock statistic, asked until it is set (5 s at most).
    static bool WaitForLock(ZqeInpChannel& channel)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            ZqStatistic lock(512);
            if (channel.GetStatistics(1, &lock) == ZQAPI_OK && lock.m_Result == ZQAPI_OK && lock.m_ValueBool) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<std::uint8_t> m_ts;
    std::string m_file;
    std::unique_ptr<NetworkListGuard> m_list;
    Device* m_device = nullptr;
};

ZqDemodPars DvbS(std::int32_t symbolRate)
{
    ZqDemodPars pars;
    EXPECT_EQ(pars.FromLegacyDemodControl(ZQ_MOD_DVBS, 2, 0, symbolRate), ZQAPI_OK);
    return pars;
}

// The receiver's input ports are demodulators: their kind, their I/O standard.
TEST_F(NetworkDemod, TheReceiversInputsAreDemodulators)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kReceiver), ZQAPI_OK);
    ZqPortDesc ports[4];
    std::int32_t count = 0;
    ASSERT_EQ(device.GetPortDescs(4, &count, ports), ZQAPI_OK);
    ASSERT_EQ(count, 2);
    for (const ZqPortDesc& p : ports) {
        if (p.m_Port == 0) continue;
        char text[64] = {};
        EXPECT_EQ(GetPortDescription(&p, ZQAPI_PORTTXT_KIND_LONG, text, sizeof text), ZQAPI_OK);
        EXPECT_STREQ(text, "Demodulator");
        EXPECT_EQ(GetPortDescription(&p, ZQAPI_PORTTXT_KIND_SHORT, text, sizeof text), ZQAPI_OK);
        EXPECT_STREQ(text, "DEMOD");
        EXPECT_EQ(GetPortDescription(&p, ZQAPI_PORTTXT_MODEL, text, sizeof text), ZQAPI_OK);
        EXPECT_STREQ(text, "ZQE-3210");
    }
    std::int32_t value = 0, sub = 0;
    EXPECT_EQ(device.GetIoConfig(1, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
    EXPECT_EQ(value, ZQAPI_IOCONFIG_DEMOD);
    EXPECT_EQ(device.SetIoConfig(1, ZQAPI_IOCONFIG_IOSTD, ZQAPI_IOCONFIG_ASI, -1, -1, -1), ZQAPI_E_NOT_SUPPORTED);
}

// What the program tunes by: the receiver's demodulator ports carry the standards of the classic
// demodulation form, a symbol rate, LNB and antenna power, and find the inversion themselves (the
// program then never asks for one); the program's DVB-S tune and LNB settings through the public
// channel reach the device as the frequency, the demodulation and the LNB operations.
TEST_F(NetworkDemod, TheProgramsTuningReachesTheReceiver)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kReceiver), ZQAPI_OK);
    for (const int cap : {35, 36, 41, 43, 89, 189, 197, 198, 200, 208, 209, 210})
        EXPECT_TRUE(device.HasCaps(1, ZqCapSet(cap))) << cap;
    EXPECT_FALSE(device.HasCaps(1, ZqCapSet(201))) << "DVB-T2 needs a PLP selection the protocol lacks";
    ZqInpChannel channel;
    ASSERT_EQ(channel.AttachToPort(&device, 1), ZQAPI_OK);
    const std::size_t mark = Operations().size();
    // As the program's DVB-S record goes out: automatic code rate, the symbol rate, the LNB
    // vertical with the tone.
    ASSERT_EQ(channel.Tune(kCarrier, ZQ_MOD_DVBS, 15, 48, 27500000), ZQAPI_OK);
    ASSERT_EQ(channel.LnbSetVoltage(0), ZQAPI_OK);
    ASSERT_EQ(channel.LnbEnable(true), ZQAPI_OK);
    ASSERT_EQ(channel.LnbEnableTone(true), ZQAPI_OK);
    std::vector<std::string> ops = Operations();
    ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(mark));
    EXPECT_EQ(ops, (std::vector<std::string>{"ZqInp:SetTunerFrequency", "ZqInp:SetDemodControl",
                                             "ZqInp:LnbSetVoltage", "ZqInp:LnbEnable", "ZqInp:LnbEnableTone"}));
    bool locked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!locked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(channel.GetStatistic(512, locked), ZQAPI_OK);
    }
    EXPECT_TRUE(locked);
    EXPECT_EQ(channel.Detach(0), ZQAPI_OK);
}

// The constellation of the locked demodulator, as many points as asked and the device gives; the
// error-statistics mode reaches the port. A port that is no demodulator refuses; a device that is
// no receiver is not asked at all.
TEST_F(NetworkDemod, ConstellationAndErrorStatisticsMode)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kReceiver), ZQAPI_OK);
    ZqInpChannel channel;
    ASSERT_EQ(channel.AttachToPort(&device, 1), ZQAPI_OK);
    ZqConstelPoint points[8];
    std::int32_t count = 8;
    ASSERT_EQ(channel.GetConstellationPoints(count, points), ZQAPI_OK);
    EXPECT_EQ(count, 0);  // no lock, no points
    const ZqDemodPars dvbs = DvbS(27500000);
    ASSERT_EQ(channel.Tune(kCarrier, &dvbs), ZQAPI_OK);
    bool locked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!locked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(channel.GetStatistic(512, locked), ZQAPI_OK);
    }
    ASSERT_TRUE(locked);
    count = 8;
    ASSERT_EQ(channel.GetConstellationPoints(count, points), ZQAPI_OK);
    ASSERT_EQ(count, 8);
    EXPECT_EQ(points[0].m_X, -1000);
    EXPECT_EQ(points[0].m_Y, -1000);
    EXPECT_EQ(points[3].m_X, 1003);
    EXPECT_EQ(points[3].m_Y, 997);
    count = 0;
    EXPECT_EQ(channel.GetConstellationPoints(count, points), ZQAPI_OK);
    EXPECT_EQ(count, 0);
    count = 2;
    EXPECT_EQ(channel.GetConstellationPoints(count, nullptr), ZQAPI_E_INVALID_ARG);

    EXPECT_EQ(channel.SetErrorStatMode(ZQ_MOD_DVBS, 1), ZQAPI_OK);
    EXPECT_EQ(View(1).m_ErrorStatMode, (std::array<int, 2>{ZQ_MOD_DVBS, 1}));
    ZqInpChannel plain;
    ASSERT_EQ(plain.AttachToPort(&device, 2), ZQAPI_OK);
    EXPECT_EQ(plain.SetErrorStatMode(ZQ_MOD_DVBS, 1), ZQAPI_E_NOT_SUPPORTED);

    // A gateway model: its input port is asked none of the receivers' questions.
    ZqeDeviceInfo gateway = ReceiverRecord();
    gateway.m_Serial = 3137000059;
    gateway.m_TypeNumber = 3137;
    gateway.m_Ip[3] = 59;
    Device* other = nullptr;
    ASSERT_EQ(Device::OpenNetwork(gateway, &other), ZQAPI_OK);
    {
        ZqeInpChannel asi(0);
        ASSERT_EQ(asi.Attach(other, true), ZQAPI_OK);
        EXPECT_EQ(asi.SetErrorStatMode(ZQ_MOD_DVBS, 1), ZQAPI_E_NOT_SUPPORTED);
        // Its statistics are asked one by one, and its port, no demodulator, refuses them.
        ZqStatistic lock(512);
        EXPECT_EQ(asi.GetStatistics(1, &lock), ZQAPI_OK);
        EXPECT_EQ(lock.m_Result, ZQAPI_E_NOT_SUPPORTED);
        std::int32_t n = 4;
        ZqStatistic supported[4];
        EXPECT_EQ(asi.GetSupportedStatistics(n, supported), ZQAPI_OK);
        EXPECT_EQ(n, 0);
        ZqTransmitter found[2];
        EXPECT_EQ(asi.BlindScan(2, n, found, 1000000, 950000000, 2000000000), ZQAPI_E_NOT_SUPPORTED);
        const auto ops = SimNetworkDevices::Instance().Find(3137000059)->Operations();
        for (const char* op : {"ZqInp:SetErrorStatMode", "ZqInp:GetStatistics", "ZqInp:GetSupportedStatistics",
                               "ZqInp:BlindScan"})
            EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string(op)), 0) << op;
    }
    other->Release();
}

// A tune is the tuner frequency, then the demodulation (never the one-message tune); the port
// locks on the script's carrier, streams from then on, and answers its statistics.
TEST_F(NetworkDemod, TuneLockAndStatistics)
{
    ZqeInpChannel channel(0);
    ASSERT_EQ(channel.Attach(m_device, true), ZQAPI_OK);
    ZqStatistic before(512);
    ASSERT_EQ(channel.GetStatistics(1, &before), ZQAPI_OK);
    EXPECT_FALSE(before.m_ValueBool);

    ASSERT_EQ(channel.Tune(kCarrier + 500000, DvbS(27500000)), ZQAPI_OK);
    const auto ops = Operations();
    const auto tuner = std::find(ops.begin(), ops.end(), "ZqInp:SetTunerFrequency");
    ASSERT_NE(tuner, ops.end());
    EXPECT_NE(std::find(tuner, ops.end(), "ZqInp:SetDemodControl"), ops.end()) << "the demodulation after the frequency";
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "ZqInp:Tune"), 0);
    ASSERT_TRUE(WaitForLock(channel));

    std::int64_t frequency = 0;
    EXPECT_EQ(channel.GetTunerFrequency(frequency), ZQAPI_OK);
    EXPECT_EQ(frequency, kCarrier + 500000);
    ZqDemodPars pars;
    ASSERT_EQ(channel.GetDemodControl(pars), ZQAPI_OK);
    std::int32_t type = -1, p0 = -1, p1 = -1, p2 = -1;
    ASSERT_EQ(pars.ToLegacyDemodControl(type, p0, p1, p2), ZQAPI_OK);
    EXPECT_EQ(type, ZQ_MOD_DVBS);
    EXPECT_EQ(p0, 2);
    EXPECT_EQ(p2, 27500000);

    // The script's values in the library's numbering, whatever the device calls them.
    ZqStatistic stats[5] = {ZqStatistic(262), ZqStatistic(5), ZqStatistic(258), ZqStatistic(514), ZqStatistic(273)};
    ASSERT_EQ(channel.GetStatistics(5, stats), ZQAPI_OK);
    EXPECT_EQ(stats[0].m_Result, ZQAPI_OK);
    EXPECT_EQ(stats[0].m_ValueInt, 125);
    EXPECT_EQ(stats[1].m_ValueInt, -452);
    EXPECT_DOUBLE_EQ(stats[2].m_ValueDouble, 2.5e-7);
    EXPECT_TRUE(stats[3].m_ValueBool);
    EXPECT_EQ(stats[4].m_Result, ZQAPI_E_NOT_SUPPORTED);  // not in the script

    ZqStatistic supported[8];
    std::int32_t count = 8;
    ASSERT_EQ(channel.GetSupportedStatistics(count, supported), ZQAPI_OK);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(supported[i].m_StatId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 258, 262, 512}));
    count = 2;
    EXPECT_EQ(channel.GetSupportedStatistics(count, supported), ZQAPI_OK);  // the device gives what fits
    EXPECT_EQ(count, 2);

    // Locked, the port plays its stream.
    ASSERT_EQ(channel.SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint8_t> got(188 * 64);
    ASSERT_EQ(channel.Read(got.data(), static_cast<std::int32_t>(got.size())), ZQAPI_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m_ts.begin()));
    EXPECT_EQ(channel.SetRxControl(0), ZQAPI_OK);
}

// A device that is no receiver does not know the statistics in one message: each statistic is
// asked alone, Lock and FECLock from the demodulator status (the FEC lock is FLock, the lock
// FLock and RLock), the RF levels from the RF level, the rest by the device's number, always
// from the device's cache; its supported statistics are those it does not refuse.
TEST_F(NetworkDemod, ANonReceiversStatisticsOneByOne)
{
    constexpr std::int64_t kSerial = 3140000057;
    ZqeDeviceInfo record = ReceiverRecord();
    record.m_Serial = kSerial;
    record.m_TypeNumber = 3140;
    record.m_Ip[3] = 57;
    Device* device = nullptr;
    ASSERT_EQ(Device::OpenNetwork(record, &device), ZQAPI_OK);
    const auto ops = [&] { return SimNetworkDevices::Instance().Find(kSerial)->Operations(); };
    const auto count = [](const std::vector<std::string>& list, const char* op) {
        return std::count(list.begin(), list.end(), std::string(op));
    };
    {
        ZqeInpChannel channel(0);
        ASSERT_EQ(channel.Attach(device, true), ZQAPI_OK);
        ASSERT_EQ(channel.Tune(kCarrier, DvbS(27500000)), ZQAPI_OK);
        bool fec = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fec && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ZqStatistic s(514);
            ASSERT_EQ(channel.GetStatistics(1, &s), ZQAPI_OK);
            fec = s.m_Result == ZQAPI_OK && s.m_ValueBool;
        }
        ASSERT_TRUE(fec);

        const std::size_t mark = ops().size();
        ZqStatistic stats[7] = {ZqStatistic(512), ZqStatistic(514), ZqStatistic(5),  ZqStatistic(6),
                                ZqStatistic(258), ZqStatistic(262), ZqStatistic(21)};
        ASSERT_EQ(channel.GetStatistics(7, stats), ZQAPI_OK);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(stats[i].m_Result, ZQAPI_OK) << stats[i].m_StatId;
        EXPECT_FALSE(stats[0].m_ValueBool) << "RLock is 0: no general lock";
        EXPECT_TRUE(stats[1].m_ValueBool);
        EXPECT_EQ(stats[2].m_ValueInt, -452);
        EXPECT_EQ(stats[3].m_ValueInt, -480);
        EXPECT_DOUBLE_EQ(stats[4].m_ValueDouble, 2.5e-7);
        EXPECT_EQ(stats[5].m_ValueInt, 125);
        EXPECT_EQ(stats[6].m_Result, ZQAPI_E_NOT_SUPPORTED) << "the device does not number it";
        std::vector<std::string> asked = ops();
        asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(mark));
        EXPECT_EQ(asked, (std::vector<std::string>{"ZqInp:GetDemodStatus", "ZqInp:GetRfLevel", "ZqInp:GetRfLevel",
                                                   "ZqInp:GetStatisticsD", "ZqInp:GetStatisticsI"}));
        EXPECT_EQ(SimNetworkDevices::Instance().Find(kSerial)->PortView(1).m_UseCache, 1);

        ZqStatistic supported[8];
        std::int32_t n = 8;
        ASSERT_EQ(channel.GetSupportedStatistics(n, supported), ZQAPI_OK);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back(supported[i].m_StatId);
            EXPECT_EQ(supported[i].m_Result, ZQAPI_OK);
            EXPECT_EQ(supported[i].m_ValueType, ZqStatistic(supported[i].m_StatId).m_ValueType);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 6, 258, 262, 512, 514}));
        n = 2;
        EXPECT_EQ(channel.GetSupportedStatistics(n, supported), ZQAPI_E_BUF_TOO_SMALL);
        EXPECT_EQ(n, 6);
        const auto all = ops();
        EXPECT_EQ(count(all, "ZqInp:GetStatistics"), 0);
        EXPECT_EQ(count(all, "ZqInp:GetSupportedStatistics"), 0);
    }
    // Asked the statistics in one message all the same, the device answers with a fault.
    ZqInpChannelRpc rpc;
    rpc.SetEndpoint(ZqeEndpoint(record.m_Ip, 8000));
    std::uint32_t result = 1, ch = 0;
    ASSERT_EQ(rpc.Attach(1, false, result, ch), 0);
    ASSERT_EQ(result, 0u);
    ZqStatistic one(262);
    EXPECT_NE(rpc.GetStatistics(ch, 1, result, &one), 0);
    ZqStatistic list[4];
    std::int32_t m = 4;
    EXPECT_NE(rpc.GetSupportedStatistics(ch, m, result, list), 0);
    double value = 0;
    EXPECT_EQ(rpc.GetStatisticsD(ch, 257, 1, result, value), 0);
    EXPECT_EQ(result, 0u);
    rpc.Detach(ch, result);
    device->Release();
}

// Flags are the host end's and cleared there; a reset goes idle first (the device's receive
// control 0, then the reset); the polarity and reset values the device has no code for are
// refused without a request.
TEST_F(NetworkDemod, ResetPolarityAndFlagsInTheServicesOrder)
{
    ZqeInpChannel channel(1);
    ASSERT_EQ(channel.Attach(m_device, true), ZQAPI_OK);
    ASSERT_EQ(channel.SetRxControl(1), ZQAPI_OK);
    std::size_t mark = Operations().size();
    const auto since = [&] {
        std::vector<std::string> ops = Operations();
        ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(mark));
        mark = Operations().size();
        return ops;
    };
    EXPECT_EQ(channel.ClearFlags(-1), ZQAPI_OK);
    EXPECT_EQ(since(), std::vector<std::string>{});
    EXPECT_EQ(channel.Reset(2), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(channel.PolarityControl(1), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(since(), std::vector<std::string>{});
    EXPECT_EQ(channel.PolarityControl(3), ZQAPI_OK);
    EXPECT_EQ(since(), std::vector<std::string>{"ZqInp:PolarityControl"});
    ASSERT_EQ(channel.Reset(1), ZQAPI_OK);
    EXPECT_EQ(since(), (std::vector<std::string>{"ZqInp:SetRxControl", "ZqInp:Reset"}));
    EXPECT_EQ(View(2).m_RxControl, 0);
    std::int32_t control = -1;
    EXPECT_EQ(channel.GetRxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 0);
}

// A port off the carrier stays unlocked and plays nothing; a port without a script refuses.
TEST_F(NetworkDemod, OffTheCarrierAndWithoutAScript)
{
    ZqeInpChannel channel(0);
    ASSERT_EQ(channel.Attach(m_device, true), ZQAPI_OK);
    ASSERT_EQ(channel.Tune(kCarrier + 5000000, DvbS(27500000)), ZQAPI_OK);
    ASSERT_EQ(channel.SetRxControl(1), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ZqStatistic lock(512);
    ASSERT_EQ(channel.GetStatistics(1, &lock), ZQAPI_OK);
    EXPECT_FALSE(lock.m_ValueBool);
    std::int32_t load = -1;
    EXPECT_EQ(channel.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
    EXPECT_EQ(View(1).m_Sent, 0);

    ZqeInpChannel plain(1);
    ASSERT_EQ(plain.Attach(m_device, true), ZQAPI_OK);
    EXPECT_EQ(plain.Tune(kCarrier, DvbS(27500000)), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(plain.LnbEnable(true), ZQAPI_E_NOT_SUPPORTED);
    ZqStatistic mer(262);
    EXPECT_EQ(plain.GetStatistics(1, &mer), ZQAPI_E_NOT_SUPPORTED);
}

// The blind scan asks again every 200 ms while the device is busy and keeps what fits; the LNB,
// antenna and DiSEqC requests reach the port, a reply only when the message asks for one.
TEST_F(NetworkDemod, BlindScanLnbAndDiseqc)
{
    ZqeInpChannel channel(0);
    ASSERT_EQ(channel.Attach(m_device, true), ZQAPI_OK);
    ZqTransmitter found[2];
    std::int32_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.BlindScan(1, count, found, 1000000, 950000000, 2000000000), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));  // two busy answers
    EXPECT_EQ(View(1).m_BlindScanAsks, 3);
    EXPECT_EQ(count, 2);  // the third carrier lies above the range
    EXPECT_EQ(found[0].m_FreqHz, kCarrier);
    EXPECT_EQ(found[0].m_ModType, ZQ_MOD_DVBS);
    EXPECT_EQ(found[1].m_FreqHz, 0);  // past the caller's one entry: untouched
    ASSERT_EQ(channel.BlindScan(2, count, found, 1000000, 950000000, 2000000000), ZQAPI_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(found[1].m_FreqHz, 1350000000);
    EXPECT_EQ(found[1].m_ModType, 32);

    EXPECT_EQ(channel.LnbEnable(true), ZQAPI_OK);
    EXPECT_EQ(channel.LnbEnableTone(true), ZQAPI_OK);
    EXPECT_EQ(channel.LnbSetVoltage(2), ZQAPI_OK);
    EXPECT_EQ(channel.LnbSendBurst(1), ZQAPI_OK);
    EXPECT_EQ(channel.SetAntPower(1), ZQAPI_OK);
    Platform::Devices::SimNetworkPortView view = View(1);
    EXPECT_TRUE(view.m_LnbOn);
    EXPECT_TRUE(view.m_LnbTone);
    EXPECT_EQ(view.m_LnbVoltage, 2);
    EXPECT_EQ(view.m_LnbBurst, 1);
    EXPECT_EQ(view.m_AntPower, 1);

    const struct {
        std::vector<std::uint8_t> message;
        std::int32_t capacity;
        ZQAPI_RESULT result;
        std::int32_t replyLength;
    } diseqc[] = {
        {{0xE2, 0x10, 0x38, 0xF0}, 4, ZQAPI_OK, 1},               // asks for a reply
        {{0xE0, 0x10, 0x38, 0xF3}, 4, ZQAPI_OK, 0},               // does not
        {{0xE3, 0x10, 0x38, 0xF0}, 0, ZQAPI_E_BUF_TOO_SMALL, 0},  // a reply that does not fit
    };
    for (const auto& c : diseqc) {
        SCOPED_TRACE(c.message[0]);
        std::uint8_t reply[4] = {};
        std::int32_t length = -1;
        EXPECT_EQ(channel.LnbSendDiseqcMsg(c.message.data(), static_cast<std::int32_t>(c.message.size()), reply,
                                           c.capacity, length),
                  c.result);
        EXPECT_EQ(length, c.replyLength);
        if (c.replyLength == 1) {
            EXPECT_EQ(reply[0], 0xE4);
        }
        EXPECT_EQ(View(1).m_Diseqc, c.message);
    }
}

}  // namespace
}  // namespace DeviceNetworkDemodTest
