#include "Quillonview/inputs/ZqTsInputChannel.h"

#include "Quillonview/inputs/SourceUrl.h"

#include <chrono>
#include <cstring>

using namespace Zqapi;

namespace {

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool IsMulticast(uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return b[0] >= 224 && b[0] <= 239;
}

bool IsLoopback(uint32_t networkOrder)
{
    return reinterpret_cast<const uint8_t*>(&networkOrder)[0] == 127;
}

void PutAddress(uint8_t (&out)[16], uint32_t networkOrder)
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, &networkOrder, 4);
}

int32_t VlanOrZero(int32_t id)
{
    return id >= 1 && id <= 4095 ? id : 0;
}

}  // namespace

ZqTsInputChannel::ZqTsInputChannel(MsClock clock)
    : m_clock(clock ? std::move(clock) : MsClock(SteadyMs)), m_ip(InitialIpParams()), m_rf(InitialRfParams())
{
}

ZqTsInputChannel::~ZqTsInputChannel()
{
    Reset();
}

IpParams ZqTsInputChannel::InitialIpParams()
{
    IpParams p;
    p.vlanId = -1;
    p.vlanId2 = -1;
    p.ipMode = -1;
    p.protocol = 0;
    p.atsc3InputMode = 0;
    p.extra = 1;
    return p;
}

RfParams ZqTsInputChannel::InitialRfParams()
{
    RfParams p;
    p.standard = -1;
    p.constellation = -1;
    p.frequency = -1;
    p.bandwidth = -1;
    p.isdbtSegments = -1;
    p.isdbtSubChannel = -1;
    p.symbolRate = -1;
    p.isi = 0;
    p.plp = 0;
    p.spectralInversion = 1;
    return p;
}

// ---- attaching ----

int32_t ZqTsInputChannel::SetSourceUrl(std::u16string_view url)
{
    if (m_channel.IsAttached() || m_device.IsAttached())
        Reset();
    m_url = std::u16string(url);
    m_serial = 0;
    m_port = 0;
    uint64_t serial = 0;
    int32_t port = 0;
    if (!SourceUrl::ParseHardware(url, serial, port))
        return 0;
    m_serial = serial;
    m_port = port;
    const ZQAPI_RESULT attached = m_device.AttachToSerial(static_cast<int64_t>(serial));
    if (attached != ZQAPI_OK)
        return static_cast<int32_t>(attached);
    return AttachPort();
}

int32_t ZqTsInputChannel::AttachPort()
{
    const bool asi = m_device.HasCaps(m_port, ZqCapSet(kCapAsi));
    if (asi)
        m_device.SetIoConfig(m_port, kIoStd, kIoAsi, -1, -1, -1);
    const int32_t type = m_device.TypeNumber();
    if (type == 236 || type == 238) {
        // A two-port card whose ports share one direction setting: the other port is switched off.
        ZqIoConfigItem items[2];
        for (int32_t i = 0; i < 2; ++i) {
            const bool opened = i + 1 == m_port;
            items[i] = {i + 1, kIoDir, opened ? kIoInput : kIoDisabled, opened ? kIoInput : -1, -1, -1};
        }
        const ZQAPI_RESULT r = m_device.SetIoConfig(items, 2);
        if (r != ZQAPI_OK) {
            Reset();
            return static_cast<int32_t>(r);
        }
    }
    if (asi) {
        const ZQAPI_RESULT r = m_device.SetIoConfig(m_port, kIoStd, kIoAsi, -1, -1, -1);
        if (r != ZQAPI_OK) {
            Reset();
            return static_cast<int32_t>(r);
        }
    }
    const ZQAPI_RESULT r = m_channel.AttachToPort(&m_device, m_port, true, false);
    if (r != ZQAPI_OK && r != ZQAPI_OK_FAILSAFE) {
        Reset();
        return static_cast<int32_t>(r);
    }
    m_autoInverted = false;
    return IsOpen() ? 0 : 4096;
}

uint32_t ZqTsInputChannel::Reset()
{
    if (m_channel.IsAttached())
        m_channel.Detach(1);
    if (m_device.IsAttached())
        m_device.Detach();
    m_ip = InitialIpParams();
    m_rf = InitialRfParams();
    m_levelAvailable = false;
    m_merAvailable = false;
    m_searching = false;
    return 0;
}

void ZqTsInputChannel::DetachPort()
{
    if (m_channel.IsAttached())
        m_channel.Detach(1);
}

int32_t ZqTsInputChannel::Reattach()
{
    if (m_serial == 0 || m_port == 0)
        return 4096;
    DetachPort();
    if (m_device.IsAttached()) {
        const ZQAPI_RESULT r = m_channel.AttachToPort(&m_device, m_port, true, false);
        if (r == ZQAPI_OK || r == ZQAPI_OK_FAILSAFE)
            return IsOpen() ? 0 : 4096;
    }
    // The device object still holds the device as it was before it went: it is attached anew.
    // The tuning caches stay, so that the tuning applied again counts as unchanged.
    const IpParams ip = m_ip;
    const RfParams rf = m_rf;
    const std::u16string url = m_url;
    const int32_t result = SetSourceUrl(url);
    m_ip = ip;
    m_rf = rf;
    return result;
}

bool ZqTsInputChannel::IsOpen() const
{
    return m_channel.IsAttached() && m_device.IsAttached();
}

// ---- reading ----

int32_t ZqTsInputChannel::GetAvailable(uint32_t& bytes)
{
    if (!IsOpen())
        return -1;
    int32_t load = 0;
    if (m_channel.GetFifoLoad(load) != ZQAPI_OK)
        return -1;
    bytes = load < 0 ? 0 : static_cast<uint32_t>(load);
    return 0;
}

bool ZqTsInputChannel::Read(uint8_t* destination, uint32_t count)
{
    return IsOpen() && m_channel.Read(destination, static_cast<int32_t>(count)) == ZQAPI_OK;
}

int32_t ZqTsInputChannel::GetRate(uint32_t& bitsPerSecond)
{
    if (!IsOpen())
        return -1;
    int32_t rate = 0;
    if (m_channel.GetTsRateBps(rate) != ZQAPI_OK)
        return -1;
    bitsPerSecond = rate < 0 ? 0 : static_cast<uint32_t>(rate);
    return 0;
}

bool ZqTsInputChannel::Start()
{
    return IsOpen() && m_channel.ClearFifo() == ZQAPI_OK && m_channel.SetRxMode(kRxModeTs) == ZQAPI_OK &&
           m_channel.SetRxControl(1) == ZQAPI_OK;
}

bool ZqTsInputChannel::Stop()
{
    return IsOpen() && m_channel.SetRxControl(0) == ZQAPI_OK;
}

int32_t ZqTsInputChannel::GetErrorValue()
{
    if (!IsOpen())
        return 0;
    int32_t status = 0, latched = 0;
    if (m_channel.GetFlags(status, latched) != ZQAPI_OK)
        return 0;
    m_channel.ClearFlags(latched);
    if (latched & 0x100)
        return kOverflowUsb;
    if (latched & 0x400)
        return kOverflowCpu;
    if (latched & 0x2)
        return kOverflowOther;
    return 0;
}

// ---- state ----

int32_t ZqTsInputChannel::GetLockState(int32_t& state)
{
    if (!IsOpen())
        return -1;
    int32_t packetSize = 0, second = 0, detected = 0, b0 = 0, b1 = 0, b2 = 0;
    if (m_channel.GetStatus(packetSize, second, detected, b0, b1, b2) != ZQAPI_OK)
        return -1;
    state = detected;
    return 0;
}

int32_t ZqTsInputChannel::GetStatusValue(int32_t& value)
{
    // Only a demodulator has a symbol rate to report.
    value = -1;
    return -1;
}

int32_t ZqTsInputChannel::UpdateReceiverValues(ReceiverValues&)
{
    return 0;
}

// ---- tuning ----

int32_t ZqTsInputChannel::OpenNetwork(const IpParams& q, bool& changed)
{
    changed = true;
    if (!IsOpen())
        return -1;
    if (m_channel.SetRxControl(0) != ZQAPI_OK)
        return -1;
    ZqIpPars pars;
    PutAddress(pars.m_Ip, q.destination);
    PutAddress(pars.m_SrcFltIp, q.source);
    pars.m_Port = static_cast<uint16_t>(q.port);
    pars.m_VlanId = VlanOrZero(q.vlanId);
    pars.m_Protocol = 2;
    if (q.ipMode == 2) {
        PutAddress(pars.m_Ip2, q.destination2);
        PutAddress(pars.m_SrcFltIp2, q.source2);
        pars.m_Port2 = static_cast<uint16_t>(q.port2);
        pars.m_VlanId2 = VlanOrZero(q.vlanId2);
        pars.m_Mode = 2;
    } else {
        pars.m_Mode = 0;
        pars.m_VlanId2 = 0;
    }
    // A card receives what is sent to its own address: a unicast destination means "this port".
    if (m_device.Category() == 4) {
        if (!IsMulticast(q.destination) && !IsLoopback(q.destination))
            PutAddress(pars.m_Ip, 0);
    } else {
        if (!IsMulticast(q.destination))
            PutAddress(pars.m_Ip, 0);
        if (!IsMulticast(q.destination2))
            PutAddress(pars.m_Ip2, 0);
    }
    if (m_channel.SetIpPars(&pars) != ZQAPI_OK)
        return -1;
    m_channel.SetRxControl(1);
    const IpParams& c = m_ip;
    const bool same = q.ipMode == 2
                          ? q.destination == c.destination && q.destination2 == c.destination2 && q.source == c.source &&
                                q.source2 == c.source2 && q.port == c.port && q.port2 == c.port2 &&
                                q.vlanId == c.vlanId && q.vlanId2 == c.vlanId2 && q.ipMode == c.ipMode &&
                                q.protocol == c.protocol && q.extra == c.extra
                          : q.destination == c.destination && q.source == c.source && q.port == c.port &&
                                q.vlanId == c.vlanId && q.ipMode == c.ipMode && q.protocol == c.protocol &&
                                q.extra == c.extra;
    changed = !same;
    m_ip = q;
    return 0;
}

int32_t ZqTsInputChannel::SetDemodParams(const RfParams& p, bool& changed)
{
    changed = true;
    if (!IsOpen())
        return -1;
    if (m_channel.SetRxControl(0) != ZQAPI_OK)
        return -1;
    // A port without a demodulator has nothing to tune.
    if (HasCap(kCapDemod))
        return -1;
    m_levelAvailable = false;
    m_merAvailable = false;
    if (m_channel.SetRxControl(1) != ZQAPI_OK)
        return -1;
    changed = !(p.standard == m_rf.standard && p.frequency == m_rf.frequency && p.ttaFlag == m_rf.ttaFlag);
    m_rf = p;
    return 0;
}
