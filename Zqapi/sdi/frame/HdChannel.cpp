/*
 * Binds one port of a device to a HAL object and gives every kind of frame channel its common
 * base. Attach checks the device and port, takes a device reference, creates the HAL and may claim
 * the port exclusively; Detach undoes this in reverse. A non-null m_Hal is what marks the channel
 * as attached, and the I/O configuration and reference clock calls refuse to run without it. Most
 * transfer, status and matrix operations are defaults that report ZQAPI_E_NOT_IMPLEMENTED until a
 * derived channel overrides them.
 */
#include "Zqapi/sdi/frame/HdChannel.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/os/IoConfigTable.h"

namespace Zqapi {

HdChannel::HdChannel(bool direction) : m_Direction(direction) {}

HdChannel::~HdChannel()
{
    // Names the base Detach because derived parts are already destroyed here and no override could
    // run. Cleanup that a derived class needs while the HAL exists belongs in its own destructor.
    if (m_Hal)
        HdChannel::Detach();
}

// ---- Attachment ----

ZQAPI_RESULT HdChannel::Attach(Device* device, std::int32_t port, std::int32_t pairedPort, const HdAttachOptions& options)
{
    if (m_Hal)
        return ZQAPI_E_ATTACHED;
    if (device == nullptr || device->Category() != Category())
        return ZQAPI_E_DEVICE;
    ZQAPI_RESULT r = device->CheckFirmwareState();
    if (ZqFailed(r))
        return r;
    // Ports count from 1 here but from 0 in the device calls below: with 4 ports, 1 to 4 pass and
    // port 4 becomes index 3.
    if (port < 1 || port > device->NumPorts())
        return ZQAPI_E_NO_SUCH_PORT;
    // Stored before AttachCheck, which takes no arguments and so can learn the port only from the
    // member. The paired port, delay and device are not yet set at that point.
    m_Port = port;
    if (ZqFailed(r = AttachCheck()))
        return r;
    m_PairedPort = pairedPort;
    m_OutputDelay = m_Direction ? options.m_OutputDelay : -1;
    m_Device = device;
    // This reference lasts until Detach. If no HAL results, the branch below gives it back, so a
    // failure there leaves the channel unattached.
    device->AddRef();
    r = device->CreateHal(port - 1, HalFlag(), m_Hal);
    // Success without a HAL object also counts as failure and becomes ZQAPI_E_INTERNAL.
    if (ZqFailed(r) || !m_Hal) {
        m_Hal.reset();
        m_Device = nullptr;
        device->Release();
        return ZqFailed(r) ? r : ZQAPI_E_INTERNAL;
    }
    if (!options.m_SkipExclusiveAccess) {
        // A refusal leaves the HAL in place; Detach cleans up.
        if (ZqFailed(r = m_Hal->ExclusiveAccess(1)))
            return r;
        // Set only once access is granted, so Detach releases only what this channel claimed. With
        // m_SkipExclusiveAccess the claim is left to whoever holds it.
        m_ExclusiveAccess = true;
    }
    m_PortCaps = device->GetPortCaps(port - 1);
    m_DevCategory = device->Category();
    m_DeviceValue = device->SubType();
    m_TypeNumber = device->TypeNumber();
    // A failure here also leaves the HAL and the device reference held, so the caller must Detach
    // before another Attach; until then Attach returns ZQAPI_E_ATTACHED.
    return AttachDone();
}

ZQAPI_RESULT HdChannel::Detach()
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // Access is given back through the HAL, so this must come before the reset. The device
    // reference goes last, keeping the device referenced while its HAL is destroyed.
    if (m_ExclusiveAccess)
        m_Hal->ExclusiveAccess(2);
    m_ExclusiveAccess = false;
    m_Hal.reset();
    if (m_Device)
        m_Device->Release();
    m_Device = nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannel::SetIoConfig(HdIoConfig& config)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (config.m_Group == 0)
        return ZQAPI_E_NOT_SUPPORTED;
    const IoConfigTable& table = IoConfigTable::Instance();
    ZQAPI_RESULT r = table.IsValidCombination(config.m_Group, config.m_Value, config.m_SubValue);
    if (ZqFailed(r))
        return r;
    ZqCapSet caps;
    if (ZqFailed(r = table.CapSetOf(config.m_Group, config.m_Value, config.m_SubValue, caps)))
        return r;
    // Every capability the setting needs must be present on the port. If it needs bits 0110 and
    // the port has 0010, the intersection is 0010, which differs from 0110, and the setting is
    // refused.
    if ((caps & m_PortCaps) != caps)
        return ZQAPI_E_NOT_SUPPORTED;
    // Written back to the caller's config, replacing any port it held.
    config.m_Port = m_Port;
    ZqHalIoItem item{config.m_Port, config.m_Group, config.m_Value, config.m_SubValue, -1, -1};
    return m_Hal->SetIoConfig(&item, 1);
}

// ---- Matrix mode ----

ZQAPI_RESULT HdChannel::StartMatrix(std::int64_t, std::int32_t, bool, std::int32_t, std::uint32_t, std::uint32_t, bool)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::StopMatrix() { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::SetNextFrame(std::int64_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t&, std::int64_t&, std::int64_t&,
                                           std::int32_t&)
{
    frameIndex = -1;
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::GetFrameTime(std::int64_t, std::int64_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetDmaStats(std::int64_t[3]) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetVidStd(ZqVideoStandard& standard)
{
    standard = ZqVideoStandard{};
    std::int64_t detected = -1;
    // The base DetectVidStd is not implemented, so this works only for channels that override it.
    // When nothing is detected the result is still ZQAPI_OK, with the standard left at its
    // defaults.
    const ZQAPI_RESULT r = DetectVidStd(detected);
    if (ZqFailed(r))
        return r;
    // The code in the low half, its variant in the high half; -1: no standard.
    if (detected != -1) {
        // For example, 0x0000000200000005 gives code 5 and variant 2. The unsigned casts keep the
        // shift from copying a sign bit into the variant.
        standard.m_VidStd = static_cast<std::int32_t>(static_cast<std::uint64_t>(detected) & 0xFFFFFFFFu);
        standard.m_Variant = static_cast<std::int32_t>(static_cast<std::uint64_t>(detected) >> 32);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannel::GetRefClockFreq(std::int32_t& frequency)
{
    frequency = 0;
    if (!m_Hal || m_Device == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Device->GetRefClkFreq(frequency);
}

ZQAPI_RESULT HdChannel::GetRefClockCount(std::int64_t& count)
{
    count = 0;
    if (!m_Hal || m_Device == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    std::uint64_t ticks = 0;
    const ZQAPI_RESULT r = m_Device->GetRefClkCnt(ticks);
    count = static_cast<std::int64_t>(ticks);
    return r;
}

ZQAPI_RESULT HdChannel::ReadIoConfig(HdIoConfig& config)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    std::int64_t par1 = -1, par2 = -1;
    config.m_Port = m_Port;
    // m_Group selects what is read; the value and sub-value are filled in. The HAL takes a port
    // index from 0 here, but the port number from 1 in a ZqHalIoItem. The two parameters are
    // dropped.
    return m_Hal->GetIoConfig(m_Port - 1, config.m_Group, config.m_Value, config.m_SubValue, par1, par2);
}

ZQAPI_RESULT HdChannel::WriteIoConfig(const HdIoConfig& config)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // Unlike SetIoConfig, this passes the setting on without consulting the table or the port's
    // capabilities, and uses m_Port whatever port the config names.
    const ZqHalIoItem item{m_Port, config.m_Group, config.m_Value, config.m_SubValue, -1, -1};
    return m_Hal->SetIoConfig(&item, 1);
}

// ---- What a variant does not offer ----

ZQAPI_RESULT HdChannel::ReadAnc(ZqFrameBufTrParsAnc2&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::WriteAnc(ZqFrameBufTrParsAnc2&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::ClearFlags(std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
// Succeeds by default, so a channel with nothing to configure need not override it.
ZQAPI_RESULT HdChannel::Configure() { return ZQAPI_OK; }
ZQAPI_RESULT HdChannel::DetectVidStd(std::int64_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
std::int32_t HdChannel::GetNumFrames() { return 0; }
ZQAPI_RESULT HdChannel::GetCurFrame(std::int64_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetFlags(std::int32_t&, std::int32_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetFrameInfo(std::int64_t, std::int32_t&, std::int32_t&, std::int64_t&, std::int64_t&)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::GetPortInfo(std::int64_t[3]) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetRawSize(const ZqFrameBufTrParsRaw&, std::int32_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::GetAncSize(const ZqFrameBufTrParsAnc2&, std::int32_t&, std::int32_t&)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::GetVideoSize(const ZqFrameBufTrParsVideo&, std::int32_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::ReadRaw(ZqFrameBufTrParsRaw&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::ReadFrame(ZqFrameBufTrPars&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::ReadVideo(ZqFrameBufTrParsVideo&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::SkipFrame() { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::SetPortRouting() { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::SetRxMode(std::int32_t, std::int64_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::Start(std::int64_t, bool, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::SetFillSlot(std::int64_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::Stop() { return ZQAPI_E_NOT_IMPLEMENTED; }
// As in the other defaults of this group, the reference arguments stay unwritten; callers must
// test the result before reading them.
ZQAPI_RESULT HdChannel::WaitFrame(std::int32_t&, std::int64_t&, std::int64_t&, std::int64_t&, std::int32_t&)
{
    return ZQAPI_E_NOT_IMPLEMENTED;
}
ZQAPI_RESULT HdChannel::GetFrameRange(std::int64_t&, std::int64_t&) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::WriteFrame(ZqFrameBufTrPars&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::WriteRaw(ZqFrameBufTrParsRaw&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT HdChannel::WriteVideo(ZqFrameBufTrParsVideo&, std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }

}  // namespace Zqapi
